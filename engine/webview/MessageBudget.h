// How many messages (and logged refusals) a page may cause per second: up to a limit in each
// one-second window, the rest dropped, with one report for the first drop of a window, so a page
// in a loop cannot flood the log or the bridge.
// Thread rule: one owner (the web view, main thread). Lifetime: a value inside the web view.
#pragma once

#include <chrono>

namespace engine {

class MessageBudget {
public:
    using Clock = std::chrono::steady_clock;
    enum class Verdict { Take, DropAndReport, Drop };

    explicit MessageBudget(int perSecond) : m_PerSecond(perSecond) {}
    // The verdict for one more message arriving at now.
    Verdict Next(Clock::time_point now);

private:
    int m_PerSecond;
    Clock::time_point m_WindowStart{};
    int m_Taken = 0;
    bool m_Reported = false;
};

} // namespace engine
