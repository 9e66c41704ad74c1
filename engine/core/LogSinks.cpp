/*
 * Turns log records into text lines for standard error or a size-limited file, or keeps them in
 * memory for tests. In the file sink a record first passes the check for repeats, then the size
 * check with its rotation, and only then reaches stdio; the last line and the byte count carry
 * state from one record to the next. The capture sink stores level and message unformatted under
 * its own mutex, and the scoped helper ties its place in Log to a block.
 */
#include "engine/core/LogSinks.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace engine {

namespace {
std::string Line(LogLevel level, std::string_view message) {
    return std::string("[") + LogLevelName(level) + "] " + Log::OneLine(message);
}
} // namespace

StderrSink::StderrSink(LogLevel minimum, LogFlush flush) : m_Minimum(minimum), m_Flush(flush) {}

StderrSink::~StderrSink() { FlushBuffered(); }

void StderrSink::Write(LogLevel level, std::string_view message) {
    // Relies on the numeric order of LogLevel, where a higher value is more severe.
    if (static_cast<int>(level) < static_cast<int>(m_Minimum)) return;
    std::string line = Line(level, message) + "\n";
    if (m_Flush == LogFlush::EachRecord) {
        std::fwrite(line.data(), 1, line.size(), stderr);
        return;
    }
    // Makes room before appending: with 65,000 bytes pending, a 600-byte line would pass 65,536,
    // so the 65,000 go out and the 600 wait. A single line above the limit is still held whole.
    if (m_Pending.size() + line.size() > LOG_BUFFER_BYTES) FlushBuffered();
    m_Pending += line;
}

void StderrSink::FlushBuffered() {
    if (m_Pending.empty()) return;
    // Standard error is unbuffered: the whole piece goes out in one write.
    std::fwrite(m_Pending.data(), 1, m_Pending.size(), stderr);
    m_Pending.clear();
}

// Limits are raised to a workable minimum: maxBytes 100 becomes 1024 and files 0 becomes 1.
FileSink::FileSink(const std::string& path, uint64_t maxBytes, int files, LogFlush flush)
    : m_Path(path), m_MaxBytes(std::max<uint64_t>(maxBytes, 1024)), m_Files(std::max(files, 1)), m_Flush(flush) {
    Open();
}

FileSink::~FileSink() {
    // Null after a rotation that could not reopen the file.
    if (!m_File) return;
    ReportRepeats();
    std::fclose(m_File);
}

void FileSink::Open() {
    m_File = std::fopen(m_Path.c_str(), "ae");
    if (!m_File) throw std::runtime_error("cannot open log file " + m_Path + ": " + std::strerror(errno));
    if (m_Flush == LogFlush::Buffered) {
        // Kept across rotations and handed over before the first write, as setvbuf requires. It
        // must outlive the stream, so the destructor closes the file before the members go.
        if (!m_Buffer) m_Buffer = std::make_unique<char[]>(LOG_BUFFER_BYTES);
        std::setvbuf(m_File, m_Buffer.get(), _IOFBF, LOG_BUFFER_BYTES);
    }
    std::error_code ec;
    auto size = std::filesystem::file_size(m_Path, ec);
    // Bytes from earlier runs count towards the limit, as the file is opened for appending.
    m_Size = ec ? 0 : size;
}

void FileSink::Write(LogLevel level, std::string_view message) {
    std::string line = Line(level, message);
    auto now = std::chrono::steady_clock::now();
    if (line == m_LastLine) {
        // The clock starts at the first suppressed repeat and is looked at only when another one
        // arrives.
        if (m_Repeats++ == 0) m_RepeatsSince = now;
        if (std::chrono::duration<double>(now - m_RepeatsSince).count() >= REPEAT_REPORT_SECONDS) ReportRepeats();
        return;
    }
    // Must come before m_LastLine changes, as the report quotes it: A, A, A, B gives "A", "A
    // (repeated 2 times)", "B".
    ReportRepeats();
    Emit(line);
    m_LastLine = std::move(line);
}

void FileSink::Flush() {
    ReportRepeats();
    FlushBuffered();
}

void FileSink::FlushBuffered() {
    if (m_File) std::fflush(m_File);
}

void FileSink::ReportRepeats() {
    if (m_Repeats == 0) return;
    std::string line = m_LastLine + " (repeated " + std::to_string(m_Repeats) + " times)";
    // m_LastLine stays, so a run that goes on after a report is counted afresh from zero.
    m_Repeats = 0;
    Emit(line);
}

void FileSink::Emit(const std::string& line) {
    if (!m_File) return;
    // The 1 is the newline: at 1000 of 1024 bytes a 23-byte line fits and a 24-byte one rotates.
    // An empty file takes a line of any length, since rotating would not help.
    if (m_Size > 0 && m_Size + line.size() + 1 > m_MaxBytes) Rotate();
    if (!m_File) return;
    std::fwrite(line.data(), 1, line.size(), m_File);
    std::fputc('\n', m_File);
    if (m_Flush == LogFlush::EachRecord) std::fflush(m_File);
    m_Size += line.size() + 1;
}

void FileSink::Rotate() {
    std::fclose(m_File);
    m_File = nullptr;
    std::error_code ec;
    auto numbered = [this](int n) { return m_Path + "." + std::to_string(n); };
    std::filesystem::remove(numbered(m_Files - 1), ec);
    // Highest number first, so no rename overwrites a file still to be moved. With three files,
    // path.1 becomes path.2, then path becomes path.1.
    for (int n = m_Files - 2; n >= 1; --n) std::filesystem::rename(numbered(n), numbered(n + 1), ec);
    if (m_Files > 1)
        std::filesystem::rename(m_Path, numbered(1), ec);
    else
        std::filesystem::remove(m_Path, ec);
    // A log that cannot be reopened stops logging to this file; the other sinks go on.
    try {
        Open();
    } catch (const std::exception& e) {
        // Not sent through Log, which holds its lock while it calls Write.
        std::fprintf(stderr, "%s\n", e.what());
    }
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

// Takes no lock itself: Count does, and std::mutex cannot be locked twice by one thread.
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
