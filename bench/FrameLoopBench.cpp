// Cost of the frame loop: one frame with N live routines each waiting one frame, and one frame
// with N components that have a per-frame step. Reported per routine / per component.
#include "engine/runtime/Engine.h"
#include "engine/scene/GameObject.h"

#include <benchmark/benchmark.h>

using namespace engine;

namespace {

// Adds nothing to Component; it exists to have an object on which StartRoutine can be called.
struct Host : Component {};

struct Empty : Component {
    int n = 0;
    void OnFrame() override { benchmark::DoNotOptimize(++n); }
};

// Never returns, so the number of live routines stays at N however many frames are run.
Routine Forever() {
    for (;;) co_await NextFrame{};
}

void BM_FrameWithWaitingRoutines(benchmark::State& state) {
    Engine e(std::make_shared<ManualClock>());
    auto& host = GameObject::Create("host").AddComponent<Host>();
    const auto n = state.range(0);
    for (int64_t i = 0; i < n; ++i) (void)host.StartRoutine(Forever());
    // Runs one frame before timing, so each routine's first step is not counted.
    e.RunFrame();
    for (auto _ : state) e.RunFrame();
    state.SetItemsProcessed(state.iterations() * n);
    // kIsRate divides the count by the elapsed seconds and kInvert flips the result into seconds
    // per routine. With 10,000 routines and a frame of 200 us that is 20 ns, printed as 20n.
    state.counters["ns_per_routine"] = benchmark::Counter(static_cast<double>(state.iterations() * n),
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_FrameWithUpdatingComponents(benchmark::State& state) {
    Engine e(std::make_shared<ManualClock>());
    const auto n = state.range(0);
    // Gives each component its own object, so N objects are live as well.
    for (int64_t i = 0; i < n; ++i) GameObject::Create("c").AddComponent<Empty>();
    e.RunFrame();
    for (auto _ : state) e.RunFrame();
    state.SetItemsProcessed(state.iterations() * n);
    state.counters["ns_per_component"] = benchmark::Counter(static_cast<double>(state.iterations() * n),
                                                            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

} // namespace

// The argument arrives as state.range(0). The time column is for a whole frame; the counter holds
// the share of one routine.
BENCHMARK(BM_FrameWithWaitingRoutines)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameWithUpdatingComponents)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
