// The per-frame time values the frame loop publishes: scaled game time, its delta, unscaled
// time, frame count, time scale and the fixed step. Thread rule: main thread only.
// Lifetime: a value owned by the Engine, refreshed at the start of every frame.
#pragma once

#include <cstdint>

namespace engine {

struct FrameTime {
    double time = 0.0;         // scaled game time at the start of this frame
    double deltaTime = 0.0;    // scaled seconds since the previous frame
    double unscaledTime = 0.0; // clock time at the start of this frame
    double unscaledDeltaTime = 0.0;
    double fixedTime = 0.0;       // game time of the last fixed step
    double fixedDeltaTime = 0.02; // game seconds per fixed step
    int64_t frameCount = 0;       // frames started so far
    float timeScale = 1.0f;
};

} // namespace engine
