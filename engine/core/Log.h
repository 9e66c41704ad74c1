// Process-wide logging: info, warning and error records, each exactly one record per call.
// Thread rule: callable from any thread; sinks are called under one lock, in the order added.
// Lifetime: sinks are shared; a test's capture sink is removed by its guard at scope end.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

enum class LogLevel { Info, Warning, Error };

const char* LogLevelName(LogLevel level);

class LogSink {
public:
    virtual ~LogSink() = default;
    virtual void Write(LogLevel level, std::string_view message) = 0;
    // Everything written so far reaches its destination (a run of repeats included).
    virtual void Flush() {}
    // The lines a buffering sink holds reach their destination; a run of repeats still being
    // counted stays open. The frame loop calls it once per frame.
    virtual void FlushBuffered() {}
};

// How a text sink hands its lines to the system: each at once, or gathered in a buffer that goes
// out when full and whenever Log::FlushBuffered or Log::Flush runs (a process that uses it flushes
// once per frame and before it ends, so a small file's five lines cost no write of their own).
enum class LogFlush { EachRecord, Buffered };

class Log {
public:
    static void Info(std::string_view message) { Write(LogLevel::Info, message); }
    static void Warning(std::string_view message) { Write(LogLevel::Warning, message); }
    static void Error(std::string_view message) { Write(LogLevel::Error, message); }
    static void Write(LogLevel level, std::string_view message);

    static void AddSink(std::shared_ptr<LogSink> sink);
    static void RemoveSink(const std::shared_ptr<LogSink>& sink);
    static void ClearSinks();
    // Every sink's Flush, under the sinks' lock: before a process ends without unwinding.
    static void Flush();
    // Every sink's FlushBuffered, under the sinks' lock: once per frame.
    static void FlushBuffered();
    // Records below this level are dropped before reaching any sink.
    static void SetMinimumLevel(LogLevel level);

    // Text sinks write one line per record: CR and LF inside a message become "\r" and "\n".
    static std::string OneLine(std::string_view message);

    // A value from outside (a server's text, a page's message, a path from a list) as it may appear
    // in a record, and the one way such text enters a record: at most limit bytes, cut on a
    // character boundary and marked with the bytes left out; control characters (line breaks
    // included, as the text may also end up in an exception shown on a terminal) become \xHH, so
    // the value can neither forge a line nor hide what it is.
    static std::string Quote(std::string_view value, size_t limit = QUOTE_LIMIT);
    static constexpr size_t QUOTE_LIMIT = 1024;
    // No record is longer than this, whatever its callers put in it; the cut is marked like Quote's.
    static constexpr size_t RECORD_LIMIT = 4096;
};

} // namespace engine
