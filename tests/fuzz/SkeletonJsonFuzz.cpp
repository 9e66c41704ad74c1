// Skeleton descriptions as a bundle or the disk may deliver them: any bytes must give skeleton
// data or a SkeletonJsonError, never a crash, a hang or unbounded memory; data that reads must
// also pose and play without fault.
#include "engine/skeleton/AnimationState.h"
#include "engine/skeleton/Skeleton.h"
#include "engine/skeleton/SkeletonJson.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::shared_ptr<const engine::SkeletonData> skeletonData;
    try {
        skeletonData = engine::SkeletonJson::Read(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz");
    } catch (const engine::SkeletonJsonError&) {
        return 0;
    }
    engine::Skeleton skeleton(skeletonData);
    engine::AnimationState state(skeletonData);
    int track = 0;
    for (const engine::Animation& animation : skeletonData->animations) {
        state.SetAnimation(track, animation.name, track % 2 == 0);
        track = (track + 1) % engine::AnimationState::MAX_TRACKS;
    }
    for (double dt : {0.0, 0.016, 0.5, 7.0, 1e7}) {
        state.Update(dt);
        state.Apply(skeleton);
        skeleton.UpdateWorldTransform();
    }
    return 0;
}
