// Cost of playing skeletons: 1,000 skeletons of 30 bones (a root with six limbs, each a chain),
// each looping an animation that rotates and moves every bone, advanced by one frame: the
// animation state's update, posing and the world transforms. Reported per frame (µs) for all
// 1,000, once through the scene component in the frame loop and once driven directly.
#include "engine/runtime/Engine.h"
#include "engine/scene/GameObject.h"
#include "engine/skeleton/SkeletonAnimation.h"
#include "engine/skeleton/SkeletonJson.h"

#include <benchmark/benchmark.h>

#include <string>

using namespace engine;

namespace {

constexpr int BONES = 30;
constexpr int SKELETONS = 1000;

std::string Description() {
    std::string bones = R"({"name":"b0"})";
    std::string timelines;
    for (int i = 1; i < BONES; ++i) {
        const int parent = i <= 6 ? 0 : i - 6; // six limbs of a root, each a chain
        bones += R"(,{"name":"b)" + std::to_string(i) + R"(","parent":"b)" + std::to_string(parent) +
                 R"(","x":4,"length":4,"rotation":)" + std::to_string(i * 7) + "}";
    }
    for (int i = 0; i < BONES; ++i) {
        if (i) timelines += ",";
        const std::string bone = "\"b" + std::to_string(i) + "\"";
        timelines +=
            R"({"type":"rotate","bone":)" + bone +
            R"(,"keys":[{"time":0,"value":[0]},{"time":0.5,"value":[30],"curve":[0.25,0,0.75,1]},{"time":1,"value":[0]}]},)" +
            R"({"type":"translate","bone":)" + bone + R"(,"keys":[{"time":0,"value":[0,0]},{"time":1,"value":[2,1]}]})";
    }
    return R"({"bones":[)" + bones + R"(],"animations":[{"name":"idle","timelines":[)" + timelines + "]}]}";
}

void BM_AdvanceSkeletonsOneFrame(benchmark::State& state) {
    auto data = SkeletonJson::Read(Description(), "bench");
    auto clock = std::make_shared<ManualClock>();
    Engine e(clock);
    for (int i = 0; i < SKELETONS; ++i) {
        auto& anim = GameObject::Create("spine").AddComponent<SkeletonAnimation>();
        anim.skeletonDataAsset = data;
        anim.Initialize(true);
        anim.GetAnimationState().SetAnimation(0, "idle", true);
        // Spread the skeletons over the loop so they do not all sit on the same key.
        anim.Advance(i * 0.001);
    }
    e.RunFrame();
    for (auto _ : state) {
        clock->Advance(1.0 / 60);
        e.RunFrame();
    }
    state.counters["bones_per_frame"] = SKELETONS * BONES;
}

void BM_AdvanceSkeletonsDirectly(benchmark::State& state) {
    auto data = SkeletonJson::Read(Description(), "bench");
    Engine e(std::make_shared<ManualClock>());
    std::vector<SkeletonAnimation*> anims;
    for (int i = 0; i < SKELETONS; ++i) {
        auto& anim = GameObject::Create("spine").AddComponent<SkeletonAnimation>();
        anim.skeletonDataAsset = data;
        anim.Initialize(true);
        anim.GetAnimationState().SetAnimation(0, "idle", true);
        anim.Advance(i * 0.001);
        anims.push_back(&anim);
    }
    for (auto _ : state)
        for (SkeletonAnimation* anim : anims) anim->Advance(1.0 / 60);
    benchmark::DoNotOptimize(anims.front()->GetSkeleton().Bones().back().worldX);
}

} // namespace

BENCHMARK(BM_AdvanceSkeletonsOneFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AdvanceSkeletonsDirectly)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
