// Where a ZIP archive being written goes: a buffer in memory or a file, appended to in order and
// patched behind (a local header gets its sizes once the entry's data is written).
// Thread rule: one thread. Lifetime: a file is open from construction to Close() or destruction.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class ZipOutput {
public:
    // In memory.
    ZipOutput();
    // A file, created or truncated; throws std::runtime_error naming it when it cannot be.
    explicit ZipOutput(const std::string& path);
    ~ZipOutput();
    ZipOutput(const ZipOutput&) = delete;
    ZipOutput& operator=(const ZipOutput&) = delete;

    // The writes throw std::runtime_error naming the file when it cannot be written.
    void Write(const uint8_t* data, size_t size);
    // Overwrites bytes already written.
    void WriteAt(uint64_t offset, const uint8_t* data, size_t size);
    // Drops what was written from size on.
    void Truncate(uint64_t size);
    uint64_t Position() const { return m_Flushed + m_Buffer.size(); }

    // In memory: the bytes written. To a file: flushes and closes it, and returns nothing.
    std::vector<uint8_t> Finish();

private:
    void Flush();
    [[noreturn]] void Fail(const char* what) const;

    std::string m_Path;
    int m_Fd = -1;
    // In memory, all of the archive; for a file, what is not yet written.
    std::vector<uint8_t> m_Buffer;
    uint64_t m_Flushed = 0;
};
