// Cost of the UI rebuild step: a 2,000-glyph text (a bitmap font, and the default dynamic font
// once its glyphs are in the atlas) and a canvas of 500 images (half simple, half nine-sliced),
// each marked dirty and rebuilt
// once per iteration. Reported per rebuild (the iteration time) and per glyph or per widget.
#include "engine/device/Screen.h"
#include "engine/runtime/Engine.h"
#include "engine/scene/GameObject.h"
#include "engine/ui/BitmapFontReader.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Text.h"
#include "engine/ui/UIFont.h"
#include "engine/ui/UIRebuildRegistry.h"

#include <benchmark/benchmark.h>

#include <string>

using namespace engine;

namespace {

constexpr int GLYPHS = 2000;

// Writes a font descriptor in memory: the letters a to z sit in a grid of 16 columns, 30 units
// apart across and 34 down. For 'r', i is 17, so its cell starts at x=30, y=34. The space has an
// advance of 8 but no size, so words are separated without adding quads to the mesh.
std::shared_ptr<UIFont> BitmapFontOfLetters() {
    std::string desc = "info face=\"Bench\" size=32\ncommon lineHeight=36 base=28 scaleW=512 scaleH=512 pages=1\n";
    desc += "char id=32 x=0 y=0 width=0 height=0 xoffset=0 yoffset=0 xadvance=8\n";
    for (int c = 'a'; c <= 'z'; ++c) {
        int i = c - 'a';
        desc += "char id=" + std::to_string(c) + " x=" + std::to_string(i % 16 * 30) +
                " y=" + std::to_string(i / 16 * 34) + " width=18 height=24 xoffset=1 yoffset=4 xadvance=20\n";
    }
    return UIFont::FromBitmapFont("bench", BitmapFontReader::Read("bench.fnt", desc));
}

// 2,000 visible letters in words of five, wrapped in a 1000-unit wide box.
std::string TextOfGlyphs(int glyphs) {
    std::string s;
    for (int i = 0; i < glyphs; ++i) {
        s += static_cast<char>('a' + i % 26);
        if (i % 5 == 4) s += ' ';
    }
    return s;
}

// Builds a canvas with one text object, rebuilds it once untimed, then times repeated rebuilds of
// the same text. A null font leaves the text on the font it starts with.
void RunTextRebuild(benchmark::State& state, std::shared_ptr<UIFont> font) {
    Screen::SetResolution(1080, 1920);
    Engine e(std::make_shared<ManualClock>());
    GameObject& canvas = GameObject::Create("Canvas");
    canvas.AddComponent<Canvas>();
    GameObject& o = GameObject::Create("Text", &canvas);
    o.AddComponent<RectTransform>().SetSizeDelta({1000, 1800});
    Text& text = o.AddComponent<Text>();
    if (font) text.SetFont(font);
    text.SetFontSize(20);
    text.SetText(TextOfGlyphs(GLYPHS));
    auto& registry = e.GetService<UIRebuildRegistry>();
    // This first rebuild stays outside the timed loop so that one-off work, such as putting a
    // dynamic font's glyphs in the atlas, is not counted.
    registry.RebuildNow();
    // Each letter is one quad, so 2,000 letters must give 8,000 vertices; the 400 spaces add none.
    // On a mismatch the benchmark is marked as failed and the loop below runs no iterations.
    if (text.Mesh().vertices.size() != GLYPHS * 4) state.SkipWithError("unexpected glyph count");
    for (auto _ : state) {
        // The text itself does not change between iterations, so the mark is what gives RebuildNow
        // work to do.
        text.SetVerticesDirty();
        registry.RebuildNow();
        benchmark::DoNotOptimize(text.Mesh().vertices.data());
    }
    // A rate that is inverted gives seconds per glyph: a rebuild of 100 microseconds shows as 50
    // nanoseconds.
    state.counters["per_glyph"] = benchmark::Counter(static_cast<double>(state.iterations()) * GLYPHS,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Text2000GlyphsBitmapFont(benchmark::State& state) { RunTextRebuild(state, BitmapFontOfLetters()); }
void BM_Text2000GlyphsDynamicFont(benchmark::State& state) { RunTextRebuild(state, nullptr); }

void BM_Canvas500Images(benchmark::State& state) {
    constexpr int WIDGETS = 500;
    // The texture and the sprite live on the stack and are declared before the engine, so they are
    // destroyed after it.
    Texture texture("atlas", 64, 64, std::vector<uint8_t>(64 * 64 * 4, 255));
    Sprite sprite("card", AssetRef<Texture>(&texture), {0, 0, 64, 64}, {0.5f, 0.5f}, {8, 8, 8, 8});
    Screen::SetResolution(1080, 1920);
    Engine e(std::make_shared<ManualClock>());
    GameObject& canvas = GameObject::Create("Canvas");
    canvas.AddComponent<Canvas>();
    std::vector<Graphic*> widgets;
    for (int i = 0; i < WIDGETS; ++i) {
        GameObject& o = GameObject::Create("W" + std::to_string(i), &canvas);
        auto& r = o.AddComponent<RectTransform>();
        r.SetSizeDelta({40, 40});
        // Lays the widgets out in 20 columns and 25 rows with a step of 50, which leaves a gap of
        // 10 between them. Widget 21 lands at x=-450, y=-550.
        r.SetAnchoredPosition({static_cast<float>(i % 20 * 50 - 500), static_cast<float>(i / 20 * 50 - 600)});
        Image& image = o.AddComponent<Image>();
        image.SetSprite(AssetRef<Sprite>(&sprite));
        image.SetType(i % 2 ? ImageType::Sliced : ImageType::Simple);
        widgets.push_back(&image);
    }
    auto& registry = e.GetService<UIRebuildRegistry>();
    registry.RebuildNow();
    for (auto _ : state) {
        // Marks the whole set before the single RebuildNow, so one iteration is one pass over 500
        // dirty widgets.
        for (Graphic* g : widgets) g->SetVerticesDirty();
        registry.RebuildNow();
    }
    state.counters["per_widget"] = benchmark::Counter(static_cast<double>(state.iterations()) * WIDGETS,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK(BM_Text2000GlyphsBitmapFont)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Text2000GlyphsDynamicFont)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Canvas500Images)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
