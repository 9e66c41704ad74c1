// The per-frame cost of the game logic's OnUpdate hook: a native hook (a function object set by a
// native module) against the same hook set by an interpreted module through the hub's bindings.
// Each iteration is one call from the host, as the boot component makes it every frame.
//   build/bench/HotHookBench --benchmark_min_time=1
#include "Core/utils/Utils.h"
#include "Core/utils/UtilsLuaBindings.h"
#include "engine/hotcode/HotCodeRuntime.h"
#include "engine/hotcode/LuaBindings.h"
#include "engine/hotcode/LuaModuleArchive.h"

#include <benchmark/benchmark.h>

namespace {

int g_Frames = 0;

void NativeOnUpdate(benchmark::State& state) {
    Utils::Reset();
    Utils::OnUpdate = [](float) { ++g_Frames; };
    for (auto _ : state) Utils::OnUpdate(0);
    benchmark::DoNotOptimize(g_Frames);
    Utils::Reset();
}
BENCHMARK(NativeOnUpdate);

void InterpretedOnUpdate(benchmark::State& state) {
    Utils::Reset();
    engine::LuaBindings::Reset();
    UtilsLuaBindings::Register();
    const char* main = R"(
        local S = {}
        local frames = 0
        function S.Start() Utils.OnUpdate = function(dt) frames = frames + 1 end end
        return { ["HotFix.Script.StartUp"] = S }
    )";
    auto assembly =
        engine::HotCodeRuntime::LoadAssembly(engine::LuaModuleArchive::Build({{"main.lua", main}}), "HotFix.dll.bytes");
    assembly->InvokeStatic("HotFix.Script.StartUp", "Start");
    for (auto _ : state) Utils::OnUpdate(0);
    Utils::Reset();
    assembly.reset();
    engine::LuaBindings::Reset();
}
BENCHMARK(InterpretedOnUpdate);

} // namespace

BENCHMARK_MAIN();
