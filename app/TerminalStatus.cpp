/*
 * Keeps the latest retry and the latest problem text, and words them for the terminal. Log lines
 * arrive through Write and failed attempts through Retrying; Line picks the retry while it is
 * current, else the stored text. One mutex guards this state. Write runs with Log's own lock held,
 * so code holding m_Mutex must not log, or the two locks could deadlock.
 */
#include "app/TerminalStatus.h"

#include "engine/core/NumberFormat.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// A text shorter than the prefix is simply unequal, since substr stops at its end.
bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

std::string Seconds(double seconds) {
    // Tenths while it is short, so a quick retry does not read as "in 0 s".
    if (seconds < 10.0) return engine::FormatFixed(seconds, 1) + " s";
    return std::to_string(std::lround(seconds)) + " s";
}

std::string Head(const UpdateRetry& retry) {
    switch (retry.kind) {
    case UpdateRetry::Kind::Unreachable: return retry.what + " unreachable";
    case UpdateRetry::Kind::NotFound: return retry.what + " not found";
    case UpdateRetry::Kind::Refused: return retry.what + " refused by the server";
    case UpdateRetry::Kind::Unusable: return retry.what + " not usable";
    case UpdateRetry::Kind::Failing: return retry.what + " failing";
    // Describe words this kind without a heading, so there is none to give.
    case UpdateRetry::Kind::NoSpace: return {};
    }
    return retry.what;
}

} // namespace

bool TerminalStatus::IsTraceLine(std::string_view message) {
    // The flow's own trace lines are worded in Chinese, or are one of a few fixed ASCII forms.
    if (!message.empty() && static_cast<unsigned char>(message[0]) >= 0xE0) return true;
    static constexpr std::array<std::string_view, 9> ASCII_TRACES = {
        "curSize:",  "CheckVersion-",         "localfile=",      "path=",           "version.largeVersion=",
        "www.text=", "HotFix.Script.StartUp", "Thread evParams", "================"};
    return std::any_of(ASCII_TRACES.begin(), ASCII_TRACES.end(),
                       [&](std::string_view p) { return StartsWith(message, p); });
}

std::string TerminalStatus::Describe(const UpdateRetry& retry, double failingFor, double nextIn) {
    const std::string error = engine::Log::Quote(engine::Log::OneLine(retry.error), ERROR_LIMIT);
    std::string text;
    if (retry.kind == UpdateRetry::Kind::NoSpace)
        text = error + "; check " + std::to_string(retry.attempt);
    else if (retry.url.empty())
        text = Head(retry) + ": " + error + "; attempt " + std::to_string(retry.attempt);
    else
        text = Head(retry) + ": \"" + engine::Log::Quote(retry.url, URL_LIMIT) + "\" (" + error + "); attempt " +
               std::to_string(retry.attempt);
    // A first report has failed for 0 s, so the duration is left out until it reaches a second.
    if (failingFor >= 1.0) text += " for " + std::to_string(std::lround(failingFor)) + " s";
    const char* next = retry.kind == UpdateRetry::Kind::NoSpace ? "next check" : "next retry";
    // Anything shorter would round to "0.0 s" at one decimal.
    if (nextIn > 0.05)
        text += std::string(", ") + next + " in " + Seconds(nextIn);
    else
        text += retry.kind == UpdateRetry::Kind::NoSpace ? ", checking now" : ", retrying now";
    return text;
}

void TerminalStatus::Write(engine::LogLevel level, std::string_view message) {
    if (level == engine::LogLevel::Info) return;
    // The launcher's own lines tell the outcome; the cause is what came before them.
    if (IsTraceLine(message) || StartsWith(message, "launcher: ")) return;
    std::lock_guard lock(m_Mutex);
    m_LastProblem = engine::Log::Quote(engine::Log::OneLine(message));
    // A later problem is the latest cause; the retry shows again with its next report.
    m_Retry.reset();
}

void TerminalStatus::Retrying(const UpdateRetry& retry, Clock::time_point now) {
    // The attempt number alone cannot tell items apart, so what and url together form the key.
    // Reports of one item at 0, 2 and 5 s leave m_RetrySince at 0, and the third says "for 5 s";
    // attempt 1 restarts the count even for the same key.
    std::lock_guard lock(m_Mutex);
    // The same item failing again keeps the time it started failing.
    std::string key = retry.what + "\n" + retry.url;
    if (retry.attempt <= 1 || key != m_SinceKey) {
        m_SinceKey = std::move(key);
        m_RetrySince = now;
    }
    m_Retry = retry;
    m_RetryAt = now;
    // Stored as text as well, so the cause remains once the retry has been cleared or has expired.
    m_LastProblem = Describe(retry, std::chrono::duration<double>(now - m_RetrySince).count(), retry.nextRetrySeconds);
}

// The caller holds m_Mutex. A retry due in 5 s counts as current until 45 s after its report.
bool TerminalStatus::RetryShown(Clock::time_point now) const {
    return m_Retry &&
           std::chrono::duration<double>(now - m_RetryAt).count() <= m_Retry->nextRetrySeconds + RETRY_GONE_SECONDS;
}

std::string TerminalStatus::Line(Clock::time_point now) const {
    std::lock_guard lock(m_Mutex);
    if (!RetryShown(now)) return m_LastProblem;
    const double since = std::chrono::duration<double>(now - m_RetryAt).count();
    // The wait counts down between reports: 3 s into a 5 s wait it says "in 2.0 s", and an overdue
    // retry stays at 0, worded as "retrying now".
    return Describe(*m_Retry, std::chrono::duration<double>(now - m_RetrySince).count(),
                    std::max(0.0, m_Retry->nextRetrySeconds - since));
}

// Takes no lock itself, because Line does and the mutex is not recursive.
std::string TerminalStatus::LastProblem(Clock::time_point now) const { return Line(now); }

// The stored text, the key and the start of failing stay, so the same item failing again at a
// later attempt continues its count.
void TerminalStatus::ClearRetry() {
    std::lock_guard lock(m_Mutex);
    m_Retry.reset();
}
