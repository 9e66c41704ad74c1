// Cost of drawing the UI off-screen (OpenGL ES 3 on Mesa's llvmpipe here): a 1080 x 1920 canvas
// of 500 images (half simple, half nine-sliced; one sprite sheet, and in the second case two
// sheets alternating, which defeats batching) and a 2,000-glyph text. Meshes are built once; each
// iteration draws the frame and waits for the GPU. Reported per frame, with the draw calls.
#include "engine/device/Screen.h"
#include "engine/render/GlesDevice.h"
#include "engine/render/RenderService.h"
#include "engine/runtime/Engine.h"
#include "engine/scene/GameObject.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Text.h"
#include "engine/ui/UIRebuildRegistry.h"

#include <benchmark/benchmark.h>

#include <string>

using namespace engine;

namespace {

constexpr int IMAGES = 500;
constexpr int GLYPHS = 2000;

std::string Letters(int glyphs) {
    std::string s;
    for (int i = 0; i < glyphs; ++i) {
        s += static_cast<char>('a' + i % 26);
        if (i % 5 == 4) s += ' ';
    }
    return s;
}

void DrawCanvas(benchmark::State& state, bool twoSheets) {
    Texture a("sheet-a", 256, 256, std::vector<uint8_t>(256 * 256 * 4, 200));
    Texture b("sheet-b", 256, 256, std::vector<uint8_t>(256 * 256 * 4, 120));
    Sprite sa("card-a", AssetRef<Texture>(&a), {0, 0, 64, 64}, {0.5f, 0.5f}, {8, 8, 8, 8});
    Sprite sb("card-b", AssetRef<Texture>(&b), {0, 0, 64, 64}, {0.5f, 0.5f}, {8, 8, 8, 8});
    Screen::SetResolution(1080, 1920);
    Engine e(std::make_shared<ManualClock>());
    GameObject& canvas = GameObject::Create("Canvas");
    canvas.AddComponent<Canvas>();
    for (int i = 0; i < IMAGES; ++i) {
        GameObject& o = GameObject::Create("Image", &canvas);
        auto& rect = o.AddComponent<RectTransform>();
        rect.SetSizeDelta({80, 100});
        rect.SetAnchoredPosition({float(i % 20 * 50 - 500), float(i / 20 * 70 - 900)});
        Image& image = o.AddComponent<Image>();
        image.SetSprite(AssetRef<Sprite>(twoSheets && i % 2 ? &sb : &sa));
        if (i % 2 == 0) image.SetType(ImageType::Sliced);
    }
    GameObject& label = GameObject::Create("Text", &canvas);
    label.AddComponent<RectTransform>().SetSizeDelta({1000, 1800});
    Text& text = label.AddComponent<Text>();
    text.SetFontSize(20);
    text.SetText(Letters(GLYPHS));
    e.GetService<UIRebuildRegistry>().RebuildNow();
    auto& render = e.GetService<RenderService>();
    try {
        render.DrawOffscreen();
    } catch (const std::exception& ex) {
        state.SkipWithError(ex.what());
        return;
    }
    for (auto _ : state) {
        render.DrawOffscreen();
        render.Device().Finish();
    }
    state.counters["draw_calls"] = render.LastStats().drawCalls;
    state.counters["vertices"] = static_cast<double>(render.LastStats().vertices);
    state.counters["widgets"] = render.LastStats().widgets;
    e.DestroyAll();
    Screen::Reset();
}

void BM_Draw500ImagesAnd2000GlyphsOneSheet(benchmark::State& state) { DrawCanvas(state, false); }
void BM_Draw500ImagesAnd2000GlyphsTwoSheetsAlternating(benchmark::State& state) { DrawCanvas(state, true); }

} // namespace

BENCHMARK(BM_Draw500ImagesAnd2000GlyphsOneSheet)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Draw500ImagesAnd2000GlyphsTwoSheetsAlternating)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
