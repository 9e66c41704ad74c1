// Each mesh effect on a 2,000-glyph mesh (one quad per glyph, 40 glyphs per line, 50 lines), as the
// UI rebuild hands it over: the time per rebuild, copying the generated mesh included.
#include "Core/ui/TextVerticalGradientTwoColor.h"
#include "engine/runtime/Engine.h"
#include "engine/scene/GameObject.h"
#include "engine/ui/Text.h"
#include "engine/ui/VertexHelper.h"
#include "ui/OutlineEx.h"
#include "ui/TextSpacing.h"
#include "ui/TextSpacingEx.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

engine::VertexHelper GlyphMesh() {
    engine::VertexHelper vh;
    for (int line = 0; line < 50; ++line)
        for (int i = 0; i < 40; ++i) {
            const float x = static_cast<float>(i) * 14.0f, y = -static_cast<float>(line) * 24.0f;
            engine::UIVertex q[4];
            // Corners go top left, top right, bottom right, bottom left, and the uv0 values below
            // follow the same order.
            q[0].position = {x, y, 0};
            q[1].position = {x + 12, y, 0};
            q[2].position = {x + 12, y - 20, 0};
            q[3].position = {x, y - 20, 0};
            q[0].uv0 = {0.1f, 0.4f, 0, 0};
            q[1].uv0 = {0.2f, 0.4f, 0, 0};
            q[2].uv0 = {0.2f, 0.2f, 0, 0};
            q[3].uv0 = {0.1f, 0.2f, 0, 0};
            vh.AddUIVertexQuad(q);
        }
    return vh;
}

template <class Effect>
void BM_Effect(benchmark::State& state) {
    engine::Engine engine(std::make_shared<engine::ManualClock>());
    engine::GameObject& o = engine::GameObject::Create("Label");
    o.AddComponent<engine::Text>();
    Effect& effect = o.AddComponent<Effect>();
    // Branches for other effects are discarded at compile time, so each member need exist only in
    // the type named beside it. The gradient matches none and runs with its defaults.
    if constexpr (std::is_same_v<Effect, TextSpacing>) effect.fSpacing = 2;
    if constexpr (std::is_same_v<Effect, TextSpacingEx>) effect.SetSpacingX(2);
    if constexpr (std::is_same_v<Effect, OutlineEx>) effect.OutlineWidth = 2;
    const engine::VertexHelper mesh = GlyphMesh();
    for (auto _ : state) {
        // A fresh copy per iteration keeps the effect from working on its own previous output.
        engine::VertexHelper vh = mesh;
        effect.ModifyMesh(vh);
        benchmark::DoNotOptimize(vh.Vertices().data());
    }
    // Items are glyphs, 50 x 40 from GlyphMesh, so this number must change with its loops.
    state.SetItemsProcessed(state.iterations() * 2000);
}

// The baseline: subtract its time from an effect's to get the effect's own cost.
void BM_CopyOnly(benchmark::State& state) {
    const engine::VertexHelper mesh = GlyphMesh();
    for (auto _ : state) {
        engine::VertexHelper vh = mesh;
        benchmark::DoNotOptimize(vh.Vertices().data());
    }
    state.SetItemsProcessed(state.iterations() * 2000);
}

} // namespace

BENCHMARK(BM_CopyOnly);
BENCHMARK(BM_Effect<TextSpacing>)->Name("BM_TextSpacing");
BENCHMARK(BM_Effect<TextSpacingEx>)->Name("BM_TextSpacingEx");
BENCHMARK(BM_Effect<TextVerticalGradientTwoColor>)->Name("BM_TextVerticalGradientTwoColor");
BENCHMARK(BM_Effect<OutlineEx>)->Name("BM_OutlineEx");
BENCHMARK_MAIN();
