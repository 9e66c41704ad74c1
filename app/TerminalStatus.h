// What the terminal view shows below its bar, and the cause the last line of a run names: the retry
// under way, else the last warning or error of the log.
// Thread rule: Write is called by Log under its lock from any thread; the rest from the main
// thread; all of it locks. Lifetime: added to Log by the launcher for the run.
#pragma once

#include "Main/update/UpdateRetry.h"

#include "engine/core/Log.h"

#include <chrono>
#include <mutex>
#include <optional>
#include <string>

class TerminalStatus final : public engine::LogSink {
public:
    using Clock = std::chrono::steady_clock;
    // A retry that was due this long ago and never reported again is over.
    static constexpr double RETRY_GONE_SECONDS = 40.0;
    // Quoted outside text is kept to these many bytes: the whole of any sensible address.
    static constexpr size_t URL_LIMIT = 512;
    static constexpr size_t ERROR_LIMIT = 300;

    // The flow's trace lines, which go out at error level, and the launcher's own outcome lines are
    // not problems and are left out.
    void Write(engine::LogLevel level, std::string_view message) override;
    // The flow failed an attempt (it reports every one) and will try again (or is waiting for free
    // space).
    void Retrying(const UpdateRetry& retry, Clock::time_point now = Clock::now());
    // The status as it stands at now: the whole text, which may be longer than a terminal's row;
    // empty when there is nothing to say.
    std::string Line(Clock::time_point now) const;
    // The latest real cause, for the end of the run: the retry going on, else the last problem.
    std::string LastProblem(Clock::time_point now = Clock::now()) const;
    // Forgets a retry (the flow moved on).
    void ClearRetry();

    // True for the update flow's own progress and trace lines, which are logged at error level.
    static bool IsTraceLine(std::string_view message);
    // The retry in words, failing since failingFor seconds, the next attempt in nextIn seconds: what
    // it is, its address, how it failed, the attempt and when the next one comes ("version record
    // not found: "http://host/.../version.txt" (HTTP/1.1 404 Not Found); attempt 3 for 2 s, next
    // retry in 1.0 s").
    static std::string Describe(const UpdateRetry& retry, double failingFor, double nextIn);

private:
    bool RetryShown(Clock::time_point now) const;

    mutable std::mutex m_Mutex;
    std::string m_LastProblem;
    std::optional<UpdateRetry> m_Retry;
    Clock::time_point m_RetryAt{};    // when it was reported
    Clock::time_point m_RetrySince{}; // when its item started failing
    std::string m_SinceKey;           // that item
};
