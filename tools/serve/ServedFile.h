// One file opened for an answer: its descriptor and size. Reads go by offset, so the answers that
// share nothing but the file never share a position. Thread rule: one answer at a time.
// Lifetime: held by the answer that sends it (shared with its body's provider); closes the descriptor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

class ServedFile {
public:
    ServedFile(int fd, uint64_t size) : m_Fd(fd), m_Size(size) {}
    ~ServedFile();
    ServedFile(const ServedFile&) = delete;
    ServedFile& operator=(const ServedFile&) = delete;

    uint64_t Size() const { return m_Size; }
    // Up to length bytes from offset into buffer: the count, 0 at the end of the file, -1 on an error.
    ssize_t Read(uint64_t offset, char* buffer, size_t length) const;

private:
    int m_Fd;
    uint64_t m_Size;
};
