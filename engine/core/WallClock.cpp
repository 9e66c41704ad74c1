/*
 * Serves the system time or a fixed one, with one mutex guarding both the fixed time and the local
 * offset. LocalNow copies the pair under a single lock, so they belong to the same SetFixed call,
 * and converts after releasing it.
 */
#include "engine/core/WallClock.h"

#include <mutex>

namespace engine {
namespace {
std::mutex g_Mutex;
std::optional<WallClock::TimePoint> g_Fixed;
std::optional<int> g_Offset;
} // namespace

WallClock::TimePoint WallClock::Now() {
    std::lock_guard lock(g_Mutex);
    return g_Fixed ? *g_Fixed : std::chrono::system_clock::now();
}

std::tm WallClock::LocalNow() {
    TimePoint t;
    std::optional<int> offset;
    {
        std::lock_guard lock(g_Mutex);
        t = g_Fixed ? *g_Fixed : std::chrono::system_clock::now();
        offset = g_Offset;
    }
    std::time_t secs = std::chrono::system_clock::to_time_t(t);
    std::tm out{};
    if (offset) {
        // Shifting first lets gmtime_r yield local fields: 12:00 UTC with offset 3600 reads 13:00.
        secs += *offset;
        gmtime_r(&secs, &out);
    } else {
        localtime_r(&secs, &out);
    }
    return out;
}

std::tm WallClock::UtcNow() {
    // Now takes the non-recursive mutex itself, so it must not be held here.
    std::time_t secs = std::chrono::system_clock::to_time_t(Now());
    std::tm out{};
    gmtime_r(&secs, &out);
    return out;
}

void WallClock::SetFixed(TimePoint t, std::optional<int> localOffsetSeconds) {
    std::lock_guard lock(g_Mutex);
    g_Fixed = t;
    g_Offset = localOffsetSeconds;
}

void WallClock::Reset() {
    std::lock_guard lock(g_Mutex);
    g_Fixed.reset();
    g_Offset.reset();
}

} // namespace engine
