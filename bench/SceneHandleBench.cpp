// The cost of a script's scene work per call: a frame hook that moves an object and sets a
// label's text through weak handles, against the native hook doing the same through the engine's
// own types. Each iteration is one hook call from the host, as a frame makes it.
//   build/bench/SceneHandleBench --benchmark_min_time=1
#include "engine/hotcode/LuaBindings.h"
#include "engine/hotcode/LuaRuntime.h"
#include "engine/hotcode/SceneLuaBindings.h"
#include "engine/runtime/Engine.h"
#include "engine/scene/GameObject.h"
#include "engine/ui/Text.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

void NativeSceneHook(benchmark::State& state) {
    engine::Engine engine{std::make_shared<engine::ManualClock>()};
    engine::GameObject& label = engine::GameObject::Create("Label");
    auto& text = label.AddComponent<engine::Text>();
    int64_t frame = 0;
    for (auto _ : state) {
        ++frame;
        label.GetTransform().SetLocalPosition({static_cast<float>(frame % 100), 0, 0});
        text.SetText(frame % 2 == 0 ? "even" : "odd");
    }
    benchmark::DoNotOptimize(text.GetText());
}
BENCHMARK(NativeSceneHook);

void InterpretedSceneHook(benchmark::State& state) {
    engine::Engine engine{std::make_shared<engine::ManualClock>()};
    engine::LuaBindings::Reset();
    engine::SceneLuaBindings::Register();
    {
        engine::LuaRuntime lua("bench.bytes");
        engine::LuaBindings::ApplyAll(lua);
        lua.Load(engine::LuaModuleArchive::Parse(engine::LuaModuleArchive::Build({{"main.lua", R"(
            local S = {}
            local label, text, frame
            function S.Start()
                label = Scene.Create("Label")
                text = label:AddComponent("Text")
                frame = 0
                return function()
                    frame = frame + 1
                    label:SetLocalPosition(frame % 100, 0, 0)
                    text.text = frame % 2 == 0 and "even" or "odd"
                end
            end
            return { S = S }
        )"}}),
                                                 "bench.bytes"));
        // The hook as the script hands it over, called the way the hub calls Utils.OnUpdate.
        const engine::LuaFunctionPtr hook = std::get<engine::LuaFunctionPtr>(lua.CallStatic("S", "Start").at(0));
        for (auto _ : state) hook->Call();
    }
    engine::LuaBindings::Reset();
}
BENCHMARK(InterpretedSceneHook);

} // namespace

BENCHMARK_MAIN();
