// What the terminal view shows below its bar, gathered from the log: while a request keeps failing
// (the update flow retries it), what is retried and since when ("server unreachable for 12 s:
// http://host/.../version.txt"); otherwise the last warning or error. The flow's trace lines,
// which go out at error level, are not problems and are left out.
// Thread rule: Write is called by Log under its lock from any thread; readers lock on their own.
// Lifetime: added to Log by the launcher for the run.
#pragma once

#include "engine/core/Log.h"

#include <chrono>
#include <mutex>
#include <optional>
#include <string>

class TerminalStatus final : public engine::LogSink {
public:
    using Clock = std::chrono::steady_clock;
    // A failing request that has not failed again for this long is no longer retried.
    static constexpr double RETRY_GONE_SECONDS = 40.0;

    void Write(engine::LogLevel level, std::string_view message) override;
    // The status line at the time now, at most width characters; empty when there is nothing to say.
    std::string Line(Clock::time_point now, size_t width) const;
    // The last warning or error (not a trace line), for the end of the run.
    std::string LastProblem() const;
    // Forgets a retry (the flow moved on).
    void ClearRetry();

    // True for the update flow's own progress and trace lines, which are logged at error level.
    static bool IsTraceLine(std::string_view message);
    struct FailedRequest {
        std::string url; // without its "?v=" query
        std::string error;
    };
    // A record of the flow's "<url><error>" form, or nothing.
    static std::optional<FailedRequest> ParseFailure(std::string_view message);

private:
    mutable std::mutex m_Mutex;
    std::string m_LastProblem;
    std::string m_RetryUrl;
    std::string m_RetryError;
    Clock::time_point m_RetrySince{};
    Clock::time_point m_RetryLast{};
};
