/*
 * Answers time queries from one optional frozen instant, or from the system clock when none is
 * set, with a mutex guarding state held in a ProcessState slot.
 */
#include "engine/core/WallClock.h"

#include "engine/core/ProcessState.h"

#include <mutex>

namespace engine {
namespace {
std::mutex g_Mutex;
struct ClockState {
    std::optional<WallClock::TimePoint> fixed;
    std::optional<int> offset;
};
ClockState& State() { return ProcessState::Slot<ClockState>(); }
} // namespace

WallClock::TimePoint WallClock::Now() {
    std::lock_guard lock(g_Mutex);
    return State().fixed ? *State().fixed : std::chrono::system_clock::now();
}

std::tm WallClock::LocalNow() {
    TimePoint t;
    std::optional<int> offset;
    {
        // Time and offset are copied under one lock, so a concurrent SetFixed cannot pair a new
        // time with an old offset.
        std::lock_guard lock(g_Mutex);
        t = State().fixed ? *State().fixed : std::chrono::system_clock::now();
        offset = State().offset;
    }
    std::time_t secs = std::chrono::system_clock::to_time_t(t);
    std::tm out{};
    if (offset) {
        // Shifting the seconds and then splitting them as UTC bypasses the system's zone: 23:30
        // UTC with an offset of 3600 gives 00:30 the next day.
        secs += *offset;
        gmtime_r(&secs, &out);
    } else {
        localtime_r(&secs, &out);
    }
    return out;
}

std::tm WallClock::UtcNow() {
    std::time_t secs = std::chrono::system_clock::to_time_t(Now());
    std::tm out{};
    gmtime_r(&secs, &out);
    return out;
}

void WallClock::SetFixed(TimePoint t, std::optional<int> localOffsetSeconds) {
    std::lock_guard lock(g_Mutex);
    State().fixed = t;
    State().offset = localOffsetSeconds;
}

void WallClock::Reset() {
    std::lock_guard lock(g_Mutex);
    State().fixed.reset();
    State().offset.reset();
}

} // namespace engine
