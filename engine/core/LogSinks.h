// The log sinks: standard error, an appended file, and an in-memory capture that tests read.
// Thread rule: Write is called by Log under its lock; CaptureSink's readers lock on their own.
// Lifetime: a sink lives as long as Log or its holder keeps the shared pointer.
#pragma once

#include "engine/core/Log.h"

#include <cstdio>
#include <string>
#include <vector>

namespace engine {

class StderrSink final : public LogSink {
public:
    void Write(LogLevel level, std::string_view message) override;
};

class FileSink final : public LogSink {
public:
    // Throws std::runtime_error naming the file when it cannot be opened for appending.
    explicit FileSink(const std::string& path);
    ~FileSink() override;
    FileSink(const FileSink&) = delete;
    FileSink& operator=(const FileSink&) = delete;
    void Write(LogLevel level, std::string_view message) override;

private:
    std::FILE* m_File = nullptr;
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
