#include "app/Watchdog.h"

#include "app/ExitCodes.h"

#include "engine/core/Log.h"
#include "engine/core/NumberFormat.h"
#include "engine/runtime/Engine.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <stdexcept>

namespace {

// What the thread needs of a stack: a wait, a post, a log line.
constexpr size_t STACK_BYTES = 256 * 1024;

// The watchdog thread, for the forwarding handler below.
std::atomic<pthread_t> g_WatchThread{};
std::atomic<bool> g_Watching{false};

// Threads that libraries start before main (the browser engine's script runtime starts one when
// it is loaded) do not block the signals; one that arrives there is handed on to the watchdog,
// where it is blocked and so waits for its sigtimedwait.
extern "C" void ForwardToWatchdog(int sig) {
    if (g_Watching.load()) pthread_kill(g_WatchThread.load(), sig);
}

timespec Until(std::chrono::steady_clock::time_point due) {
    auto left = due - std::chrono::steady_clock::now();
    if (left < std::chrono::steady_clock::duration::zero()) left = {};
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    return timespec{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
}

} // namespace

Watchdog::Watchdog(engine::Engine& engine, std::optional<double> deadlineSeconds) : m_Engine(engine) {
    if (deadlineSeconds)
        m_Deadline = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                            std::chrono::duration<double>(*deadlineSeconds));
    sigemptyset(&m_Set);
    sigaddset(&m_Set, SIGINT);
    sigaddset(&m_Set, SIGTERM);
    sigaddset(&m_Set, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &m_Set, nullptr);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, STACK_BYTES);
    const int rc = pthread_create(&m_Thread, &attr, &Watchdog::ThreadMain, this);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        pthread_sigmask(SIG_UNBLOCK, &m_Set, nullptr);
        throw std::runtime_error(std::string("cannot start the signal and deadline thread: ") + std::strerror(rc));
    }
    g_WatchThread = m_Thread;
    g_Watching = true;
    struct sigaction forward {};
    forward.sa_handler = ForwardToWatchdog;
    sigemptyset(&forward.sa_mask);
    sigaction(SIGINT, &forward, nullptr);
    sigaction(SIGTERM, &forward, nullptr);
}

Watchdog::~Watchdog() {
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    g_Watching = false;
    pthread_kill(m_Thread, SIGUSR1);
    pthread_join(m_Thread, nullptr);
}

void* Watchdog::ThreadMain(void* self) {
    static_cast<Watchdog*>(self)->Watch();
    return nullptr;
}

void Watchdog::Watch() {
    std::optional<std::chrono::steady_clock::time_point> graceEnds;
    for (;;) {
        std::optional<std::chrono::steady_clock::time_point> due = graceEnds ? graceEnds : m_Deadline;
        int sig = 0;
        if (due) {
            const timespec wait = Until(*due);
            sig = sigtimedwait(&m_Set, nullptr, &wait);
            if (sig < 0 && errno == EINTR) continue;
        } else if (sigwait(&m_Set, &sig) != 0) {
            continue;
        }
        if (sig == SIGUSR1) return; // the run ended: the loop stopped by itself
        if (sig < 0) {
            if (graceEnds) Escalate();
            m_Expired = true; // the deadline passed
        } else if (graceEnds) {
            Escalate(); // a second signal while the first one waits: end now
        } else {
            m_Signal = sig;
        }
        graceEnds = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                           std::chrono::duration<double>(GRACE_SECONDS));
        m_Engine.Post([&engine = m_Engine] { engine.Stop(); });
    }
}

void Watchdog::Escalate() {
    const int sig = m_Signal;
    int status = ExitCodes::TIMED_OUT;
    std::string line = "no outcome, and the frame loop did not stop within " + engine::FormatDouble(GRACE_SECONDS) +
                       " s of the deadline";
    if (sig) {
        status = sig == SIGTERM ? ExitCodes::TERMINATED : ExitCodes::INTERRUPTED;
        line = std::string("interrupted by ") + (sig == SIGTERM ? "SIGTERM" : "SIGINT") +
               "; the frame loop did not stop within " + engine::FormatDouble(GRACE_SECONDS) + " s";
    }
    engine::Log::Error("launcher: " + line + ", ending the process");
    engine::Log::Flush();
    const std::string out = "\n" + line + "\n";
    [[maybe_unused]] ssize_t n = ::write(STDOUT_FILENO, out.data(), out.size());
    _exit(status);
}
