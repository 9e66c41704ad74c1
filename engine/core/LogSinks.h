// The log sinks: standard error, an appended file that collapses repeats and rotates (each record
// written at once, or buffered: see LogFlush), and an in-memory capture that tests read.
// Thread rule: Write is called by Log under its lock; CaptureSink's readers lock on their own.
// Lifetime: a sink lives as long as Log or its holder keeps the shared pointer; going, a file sink
// writes the count of a pending run of repeats and a buffered sink what it holds.
#pragma once

#include "engine/core/Log.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace engine {

// What a buffered text sink holds before it writes, whatever the frame: a frame that logs a
// line per file of a long list still writes in pieces of this size.
constexpr size_t LOG_BUFFER_BYTES = 64 * 1024;

class StderrSink final : public LogSink {
public:
    // Records below minimum are not written here.
    explicit StderrSink(LogLevel minimum = LogLevel::Info, LogFlush flush = LogFlush::EachRecord);
    ~StderrSink() override;
    StderrSink(const StderrSink&) = delete;
    StderrSink& operator=(const StderrSink&) = delete;
    void Write(LogLevel level, std::string_view message) override;
    void Flush() override { FlushBuffered(); }
    void FlushBuffered() override;

private:
    LogLevel m_Minimum;
    LogFlush m_Flush;
    std::string m_Pending;
};

// Appends one line per record. A run of identical lines is written once, followed by the line
// with " (repeated N times)" when the run ends (or every REPEAT_REPORT_SECONDS while it lasts), so
// nothing is dropped without a trace. When the file would grow past maxBytes it is renamed to
// path.1 (path.1 to path.2, and so on) and a new one begun; files beyond `files` in all are removed.
class FileSink final : public LogSink {
public:
    static constexpr uint64_t DEFAULT_MAX_BYTES = 10ull << 20;
    static constexpr int DEFAULT_FILES = 3;
    static constexpr double REPEAT_REPORT_SECONDS = 10.0;

    // Throws std::runtime_error naming the file when it cannot be opened for appending.
    explicit FileSink(const std::string& path, uint64_t maxBytes = DEFAULT_MAX_BYTES, int files = DEFAULT_FILES,
                      LogFlush flush = LogFlush::EachRecord);
    ~FileSink() override;
    FileSink(const FileSink&) = delete;
    FileSink& operator=(const FileSink&) = delete;
    void Write(LogLevel level, std::string_view message) override;
    void Flush() override;
    void FlushBuffered() override;

private:
    void Emit(const std::string& line);
    void ReportRepeats();
    void Rotate();
    void Open();

    std::string m_Path;
    uint64_t m_MaxBytes;
    int m_Files;
    LogFlush m_Flush;
    // The stream's buffer while buffered (stdio's own is smaller than a frame's lines may be).
    std::unique_ptr<char[]> m_Buffer;
    std::FILE* m_File = nullptr;
    uint64_t m_Size = 0;
    std::string m_LastLine;
    uint64_t m_Repeats = 0;
    std::chrono::steady_clock::time_point m_RepeatsSince{};
};

struct LogRecord {
    LogLevel level;
    std::string message;
};

class CaptureSink final : public LogSink {
public:
    void Write(LogLevel level, std::string_view message) override;
    std::vector<LogRecord> Records() const;
    std::vector<std::string> Messages(LogLevel level) const;
    // True when some record of that level contains the text.
    bool Contains(LogLevel level, std::string_view text) const;
    bool ContainsAny(std::string_view text) const;
    size_t Count(LogLevel level, std::string_view text) const;
    void Clear();

private:
    mutable std::mutex m_Mutex;
    std::vector<LogRecord> m_Records;
};

// Adds a capture sink for the scope of a test and removes it again.
class ScopedLogCapture {
public:
    ScopedLogCapture();
    ~ScopedLogCapture();
    ScopedLogCapture(const ScopedLogCapture&) = delete;
    ScopedLogCapture& operator=(const ScopedLogCapture&) = delete;
    CaptureSink& operator*() { return *m_Sink; }
    CaptureSink* operator->() { return m_Sink.get(); }

private:
    std::shared_ptr<CaptureSink> m_Sink;
};

} // namespace engine
