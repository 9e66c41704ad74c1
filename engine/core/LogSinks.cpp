#include "engine/core/LogSinks.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace engine {

void StderrSink::Write(LogLevel level, std::string_view message) {
    std::string line = std::string("[") + LogLevelName(level) + "] " + Log::OneLine(message) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
}

FileSink::FileSink(const std::string& path) {
    m_File = std::fopen(path.c_str(), "ae");
    if (!m_File) throw std::runtime_error("cannot open log file " + path + ": " + std::strerror(errno));
}

FileSink::~FileSink() {
    if (m_File) std::fclose(m_File);
}

void FileSink::Write(LogLevel level, std::string_view message) {
    std::string line = std::string("[") + LogLevelName(level) + "] " + Log::OneLine(message) + "\n";
    std::fwrite(line.data(), 1, line.size(), m_File);
    std::fflush(m_File);
}

void CaptureSink::Write(LogLevel level, std::string_view message) {
    std::lock_guard lock(m_Mutex);
    m_Records.push_back({level, std::string(message)});
}

std::vector<LogRecord> CaptureSink::Records() const {
    std::lock_guard lock(m_Mutex);
    return m_Records;
}

std::vector<std::string> CaptureSink::Messages(LogLevel level) const {
    std::lock_guard lock(m_Mutex);
    std::vector<std::string> out;
    for (auto& r : m_Records)
        if (r.level == level) out.push_back(r.message);
    return out;
}

bool CaptureSink::Contains(LogLevel level, std::string_view text) const { return Count(level, text) > 0; }

bool CaptureSink::ContainsAny(std::string_view text) const {
    std::lock_guard lock(m_Mutex);
    for (auto& r : m_Records)
        if (r.message.find(text) != std::string::npos) return true;
    return false;
}

size_t CaptureSink::Count(LogLevel level, std::string_view text) const {
    std::lock_guard lock(m_Mutex);
    size_t n = 0;
    for (auto& r : m_Records)
        if (r.level == level && r.message.find(text) != std::string::npos) ++n;
    return n;
}

void CaptureSink::Clear() {
    std::lock_guard lock(m_Mutex);
    m_Records.clear();
}

ScopedLogCapture::ScopedLogCapture() : m_Sink(std::make_shared<CaptureSink>()) { Log::AddSink(m_Sink); }

ScopedLogCapture::~ScopedLogCapture() { Log::RemoveSink(m_Sink); }

} // namespace engine
