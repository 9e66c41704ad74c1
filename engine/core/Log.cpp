/*
 * Passes each log record to the registered sinks on the caller's own thread. Write filters by
 * level, shortens long messages, then calls the sinks under the mutex that also guards their list,
 * so records from several threads arrive one at a time. That mutex is not recursive, so a sink
 * must not log, flush or change the list from inside its own methods. Quote and OneLine only build
 * text and share no state.
 */
#include "engine/core/Log.h"

#include <algorithm>
#include <atomic>

namespace engine {
namespace {

struct LogState {
    std::mutex mutex;
    std::vector<std::shared_ptr<LogSink>> sinks;
    std::atomic<int> minimum{static_cast<int>(LogLevel::Info)};
};

LogState& State() {
    static LogState* state = new LogState(); // never destroyed: logging may happen during static teardown
    return *state;
}

} // namespace

const char* LogLevelName(LogLevel level) {
    switch (level) {
    case LogLevel::Info: return "info";
    case LogLevel::Warning: return "warning";
    case LogLevel::Error: return "error";
    }
    // Reached only by a value cast from outside the enum.
    return "?";
}

namespace {

// The longest prefix of at most limit bytes that does not end inside a UTF-8 sequence.
size_t CharacterBoundary(std::string_view text, size_t limit) {
    if (text.size() <= limit) return text.size();
    // text[cut] is the first byte left out; while it is a continuation byte (10xxxxxx) the cut
    // moves back. For bytes 61 C3 A9 and limit 2, it steps from A9 to C3 and keeps 1 byte.
    size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return cut;
}

std::string Bounded(std::string_view text, size_t limit) {
    size_t keep = CharacterBoundary(text, limit);
    if (keep == text.size()) return std::string(text);
    std::string out(text.substr(0, keep));
    out += "…(" + std::to_string(text.size() - keep) + " more bytes)";
    return out;
}

} // namespace

void Log::Write(LogLevel level, std::string_view message) {
    auto& s = State();
    // Atomic, so dropped records never take the lock.
    if (static_cast<int>(level) < s.minimum.load(std::memory_order_relaxed)) return;
    // Declared out here because message may point into it until the sinks have run.
    std::string bounded;
    if (message.size() > RECORD_LIMIT) {
        bounded = Bounded(message, RECORD_LIMIT);
        message = bounded;
    }
    std::lock_guard lock(s.mutex);
    for (auto& sink : s.sinks) sink->Write(level, message);
}

void Log::Flush() {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    for (auto& sink : s.sinks) sink->Flush();
}

void Log::FlushBuffered() {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    for (auto& sink : s.sinks) sink->FlushBuffered();
}

std::string Log::Quote(std::string_view value, size_t limit) {
    const size_t keep = CharacterBoundary(value, limit);
    std::string out;
    out.reserve(keep + 16);
    for (char ch : value.substr(0, keep)) {
        const auto c = static_cast<unsigned char>(ch);
        // Bytes from 0x80 up pass unchanged, which keeps UTF-8 intact; 0x0A becomes \x0A.
        if (c >= 0x20 && c != 0x7F) {
            out.push_back(ch);
            continue;
        }
        static constexpr char HEX[] = "0123456789ABCDEF";
        out += "\\x";
        out.push_back(HEX[c >> 4]);
        out.push_back(HEX[c & 0xF]);
    }
    if (keep < value.size()) out += "…(" + std::to_string(value.size() - keep) + " more bytes)";
    return out;
}

void Log::AddSink(std::shared_ptr<LogSink> sink) {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    s.sinks.push_back(std::move(sink));
}

void Log::RemoveSink(const std::shared_ptr<LogSink>& sink) {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    // Removes every occurrence of a sink added more than once; an unknown sink changes nothing.
    s.sinks.erase(std::remove(s.sinks.begin(), s.sinks.end(), sink), s.sinks.end());
}

void Log::ClearSinks() {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    s.sinks.clear();
}

void Log::SetMinimumLevel(LogLevel level) { State().minimum = static_cast<int>(level); }

std::string Log::OneLine(std::string_view message) {
    std::string out;
    out.reserve(message.size());
    for (char c : message) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}

} // namespace engine
