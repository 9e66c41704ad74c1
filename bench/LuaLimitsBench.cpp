// What the interpreted game logic's limits cost and what they hold: the sandbox's own pattern
// matching on ordinary work (each call metered step by step), and the reported bloat (9,999 text
// objects of 256 KiB each) against the host memory cap, with the resident memory it left.
//   build/bench/LuaLimitsBench --benchmark_min_time=1
#include "engine/hotcode/LuaBindings.h"
#include "engine/hotcode/LuaRuntime.h"
#include "engine/hotcode/SceneLuaBindings.h"
#include "engine/runtime/Engine.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <string>

namespace {

// The resident set now, from /proc (bytes).
size_t ResidentBytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
    return 0;
}

// One call per iteration, on a 64 KiB subject of words and numbers.
void PatternCall(benchmark::State& state, const std::string& body) {
    engine::LuaRuntime lua("bench.bytes");
    lua.Load(engine::LuaModuleArchive::Parse(engine::LuaModuleArchive::Build({{"main.lua", R"(
            local subject = string.rep("card 12 table 7 player 3456 ", 2300)
            return { S = { Run = function() )" + body + R"( end } })"}}),
                                             "bench.bytes"));
    for (auto _ : state) benchmark::DoNotOptimize(lua.CallStatic("S", "Run"));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 64 * 1024);
}
BENCHMARK_CAPTURE(PatternCall, FindAbsent, std::string(R"(return string.find(subject, "%d+x"))"));
BENCHMARK_CAPTURE(PatternCall, GsubWords, std::string(R"(return (select(2, string.gsub(subject, "%a+", "%0!"))))"));
BENCHMARK_CAPTURE(PatternCall, GmatchNumbers,
                  std::string(R"(local n = 0 for d in string.gmatch(subject, "%d+") do n = n + #d end return n)"));
BENCHMARK_CAPTURE(PatternCall, PlainFind, std::string(R"(return string.find(subject, "player 3456 x", 1, true))"));

// The reported script, each run in a fresh engine and interpreter: it ends at the host memory cap.
void TextsPastTheHostCap(benchmark::State& state) {
    size_t counted = 0;
    size_t grown = 0;
    for (auto _ : state) {
        engine::Engine engine{std::make_shared<engine::ManualClock>()};
        engine::LuaBindings::Reset();
        engine::SceneLuaBindings::Register();
        const size_t before = ResidentBytes();
        {
            engine::LuaRuntime lua("bench.bytes");
            engine::LuaBindings::ApplyAll(lua);
            lua.Load(engine::LuaModuleArchive::Parse(engine::LuaModuleArchive::Build({{"main.lua", R"(
                return { S = { Run = function()
                    local text = string.rep("x", 256 * 1024)
                    for i = 1, 9999 do Scene.Create("label " .. i):AddComponent("Text").text = text end
                end } })"}}),
                                                     "bench.bytes"));
            try {
                lua.CallStatic("S", "Run");
            } catch (const engine::LuaError&) {
            }
            counted = lua.HostMemoryInUse();
            grown = ResidentBytes() - before;
        }
        engine.DestroyAll();
        engine::LuaBindings::Reset();
    }
    state.counters["host_counted_MiB"] = static_cast<double>(counted) / (1 << 20);
    state.counters["resident_grown_MiB"] = static_cast<double>(grown) / (1 << 20);
}
BENCHMARK(TextsPastTheHostCap)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
