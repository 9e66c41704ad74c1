/*
 * Reduces log records to one line of status text. Write drops Info records, tries ParseFailure
 * first, then discards trace lines, and keeps what remains as the last problem. Line chooses
 * between the current retry and that problem and fits the text to the width. Elapsed times are
 * worked out when Line is called, so the seconds count on between failures, and one mutex guards
 * all the fields.
 */
#include "app/TerminalStatus.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>

namespace {

bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// Only the text is lowered, so word must be given in lower case.
bool ContainsNoCase(std::string_view s, std::string_view word) {
    auto it = std::search(s.begin(), s.end(), word.begin(), word.end(),
                          [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
    return it != s.end();
}

// Cuts to at most width bytes on a character boundary, marking the cut.
std::string Fit(std::string text, size_t width) {
    // Widths under 4 return the text uncut, as there is no room for a character and the dots, and
    // width - 3 could wrap around.
    if (text.size() <= width || width < 4) return text;
    size_t cut = width - 3;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return text.substr(0, cut) + "...";
}

// A URL shortened in its middle, so that the host and the file's name both stay in sight.
std::string FitUrl(const std::string& url, size_t width) {
    if (url.size() <= width) return url;
    size_t scheme = url.find("://");
    size_t hostEnd = url.find('/', scheme == std::string::npos ? 0 : scheme + 3);
    // Falls back to a plain cut unless at least four bytes of the tail would fit.
    if (hostEnd == std::string::npos || hostEnd + 8 > width) return Fit(url, width);
    // The four bytes are "/...": with a width of 40 and the host ending at 19, the tail gets 17,
    // and 19 + 4 + 17 = 40.
    size_t tail = width - hostEnd - 4;
    size_t from = url.size() - tail;
    while (from < url.size() && (static_cast<unsigned char>(url[from]) & 0xC0) == 0x80) ++from;
    return url.substr(0, hostEnd) + "/..." + url.substr(from);
}

std::string Kind(const std::string& error) {
    // Tested first, so that a status line whose wording mentions a connection or a timeout still
    // counts as an answer.
    if (StartsWith(error, "HTTP/")) return "the server answers " + error;
    if (ContainsNoCase(error, "connect") || ContainsNoCase(error, "resolve") || ContainsNoCase(error, "timed out"))
        return "server unreachable";
    return "request failing (" + error + ")";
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

std::optional<TerminalStatus::FailedRequest> TerminalStatus::ParseFailure(std::string_view message) {
    if (!StartsWith(message, "http://") && !StartsWith(message, "https://")) return std::nullopt;
    // "<url>?v=<query><error>": the query is a 14-digit stamp or a 32-digit hex digest.
    size_t query = message.find("?v=");
    if (query == std::string_view::npos) return std::nullopt;
    size_t end = query + 3;
    size_t hex = end;
    while (hex < message.size() && hex - end < 32 && std::isxdigit(static_cast<unsigned char>(message[hex]))) ++hex;
    // Only a full run of 32 counts as a digest. In "12345678901234connect" the hex run is 15 long
    // because it takes in the "c", so the digits are counted again and the error keeps its first
    // letter.
    if (hex - end == 32)
        end = hex;
    else
        while (end < message.size() && std::isdigit(static_cast<unsigned char>(message[end]))) ++end;
    std::string_view error = message.substr(end);
    if (StartsWith(error, "下载失败 重新下载")) error.remove_prefix(std::string_view("下载失败 重新下载").size());
    // A URL with nothing after its query reports no failure.
    if (error.empty()) return std::nullopt;
    return FailedRequest{std::string(message.substr(0, query)), std::string(error)};
}

void TerminalStatus::Write(engine::LogLevel level, std::string_view message) {
    if (level == engine::LogLevel::Info) return;
    auto now = Clock::now();
    std::lock_guard lock(m_Mutex);
    if (auto failure = ParseFailure(message)) {
        // The start time survives repeated failures of one URL; another URL, a long silence or a
        // ClearRetry starts the count afresh.
        if (failure->url != m_RetryUrl ||
            std::chrono::duration<double>(now - m_RetryLast).count() > RETRY_GONE_SECONDS) {
            m_RetryUrl = failure->url;
            m_RetrySince = now;
        }
        m_RetryError = engine::Log::Quote(failure->error);
        m_RetryLast = now;
        // Kept as well, so the failure still shows as the last problem once the retry has lapsed.
        m_LastProblem = engine::Log::Quote(message);
        return;
    }
    if (IsTraceLine(message)) return;
    m_LastProblem = engine::Log::Quote(engine::Log::OneLine(message));
}

std::string TerminalStatus::Line(Clock::time_point now, size_t width) const {
    std::lock_guard lock(m_Mutex);
    if (!m_RetryUrl.empty() && std::chrono::duration<double>(now - m_RetryLast).count() <= RETRY_GONE_SECONDS) {
        long seconds = std::lround(std::chrono::duration<double>(now - m_RetrySince).count());
        std::string head = Kind(m_RetryError) + " for " + std::to_string(seconds) + " s: ";
        // Keeps at least 20 columns for the URL and stops the subtraction below from wrapping.
        // "server unreachable for 12 s: " takes 29, which leaves 50 of 79.
        if (head.size() + 20 > width) return Fit(head + m_RetryUrl, width);
        return head + FitUrl(m_RetryUrl, width - head.size());
    }
    return Fit(m_LastProblem, width);
}

std::string TerminalStatus::LastProblem() const {
    std::lock_guard lock(m_Mutex);
    return m_LastProblem;
}

void TerminalStatus::ClearRetry() {
    std::lock_guard lock(m_Mutex);
    // An empty URL alone marks that there is no retry; the last problem stays.
    m_RetryUrl.clear();
}
