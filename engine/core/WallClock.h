// Wall-clock time for version stamps and event times, local and UTC, settable by tests.
// Thread rule: any thread; a fixed time is set by tests before the code under test runs.
// Lifetime: process-wide; Reset() returns to the system clock and the system's time zone.
#pragma once

#include <chrono>
#include <ctime>
#include <optional>

namespace engine {

class WallClock {
public:
    using TimePoint = std::chrono::system_clock::time_point;

    static TimePoint Now();
    static std::tm LocalNow();
    static std::tm UtcNow();
    // Freezes the clock at t. With localOffsetSeconds the local time is t plus that offset,
    // whatever the system's time zone; without it the system's time zone applies.
    static void SetFixed(TimePoint t, std::optional<int> localOffsetSeconds = std::nullopt);
    static void Reset();
};

} // namespace engine
