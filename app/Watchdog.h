// The launcher's one helper thread: it takes SIGINT, SIGTERM and the --exit-after-start deadline,
// asks the frame loop to stop, and ends the process itself should the loop not stop in time.
// Thread rule: made and destroyed on the main thread, before and after the loop runs.
// Lifetime: one per run of the scene; its destructor ends the thread.
#pragma once

#include <atomic>
#include <chrono>
#include <optional>
#include <pthread.h>
#include <signal.h>
#include <string>

namespace engine {
class Engine;
}

class Watchdog {
public:
    // Should the loop not have stopped this long after being asked (the main thread held by a script
    // that never yields, say), the watchdog flushes the log, prints the outcome line and ends the
    // process itself with that ending's status.
    static constexpr double GRACE_SECONDS = 2.0;

    // deadlineSeconds: real seconds until the deadline, if there is one. Throws when the thread
    // cannot be started (the system refuses even its small stack).
    Watchdog(engine::Engine& engine, std::optional<double> deadlineSeconds);
    ~Watchdog();
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    // The signal that interrupted the run, or 0.
    int Signal() const { return m_Signal; }
    bool Expired() const { return m_Expired; }

private:
    static void* ThreadMain(void* self);
    void Watch();
    // Ends the process when the loop did not stop in time.
    [[noreturn]] void Escalate();

    engine::Engine& m_Engine;
    std::optional<std::chrono::steady_clock::time_point> m_Deadline;
    // SIGINT and SIGTERM: blocked in every other thread and waited for here, so no handler runs in
    // signal context beyond forwarding.
    sigset_t m_Set;
    pthread_t m_Thread{};
    std::atomic<int> m_Signal{0};
    std::atomic<bool> m_Expired{false};
};
