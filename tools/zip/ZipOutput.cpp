/*
 * Collects appended bytes in m_Buffer, which is the whole archive when m_Fd is negative and
 * otherwise the tail not yet in the file. Position() adds that tail to m_Flushed, so patches and
 * truncation use the same offsets in both modes.
 */
#include "tools/zip/ZipOutput.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace {
// A file's writes are gathered into calls of about this size.
constexpr size_t FLUSH_BYTES = 1 << 20;
} // namespace

ZipOutput::ZipOutput() = default;

ZipOutput::ZipOutput(const std::string& path) : m_Path(path) {
    m_Fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (m_Fd < 0) Fail("cannot create");
}

ZipOutput::~ZipOutput() {
    // Does not flush; only Finish writes out the remaining tail.
    if (m_Fd >= 0) ::close(m_Fd);
}

// Reads errno, so call it right after the system call that failed.
void ZipOutput::Fail(const char* what) const {
    throw std::runtime_error(std::string(what) + " " + m_Path + ": " + std::strerror(errno));
}

void ZipOutput::Write(const uint8_t* data, size_t size) {
    m_Buffer.insert(m_Buffer.end(), data, data + size);
    if (m_Fd >= 0 && m_Buffer.size() >= FLUSH_BYTES) Flush();
}

void ZipOutput::Flush() {
    const uint8_t* p = m_Buffer.data();
    size_t left = m_Buffer.size();
    while (left > 0) {
        // Writes at an explicit offset, so patches made by WriteAt do not move the place where
        // appending goes on. A partial write advances all three counters and the loop sends the
        // rest.
        const ssize_t n = ::pwrite(m_Fd, p, left, static_cast<off_t>(m_Flushed));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) Fail("cannot write");
        p += n;
        left -= static_cast<size_t>(n);
        m_Flushed += static_cast<uint64_t>(n);
    }
    m_Buffer.clear();
}

void ZipOutput::WriteAt(uint64_t offset, const uint8_t* data, size_t size) {
    // Testing offset first keeps the subtraction from wrapping. At position 100, 20 bytes at
    // offset 90 are refused, as only 10 remain.
    if (offset > Position() || size > Position() - offset) throw std::logic_error("patch beyond the archive's end");
    if (m_Fd < 0) {
        std::memcpy(m_Buffer.data() + offset, data, size);
        return;
    }
    // The range may lie partly in the buffer; after this it is all in the file.
    Flush();
    while (size > 0) {
        const ssize_t n = ::pwrite(m_Fd, data, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) Fail("cannot write");
        data += n;
        size -= static_cast<size_t>(n);
        offset += static_cast<uint64_t>(n);
    }
}

void ZipOutput::Truncate(uint64_t size) {
    if (size > Position()) throw std::logic_error("truncation beyond the archive's end");
    if (m_Fd < 0) {
        m_Buffer.resize(static_cast<size_t>(size));
        return;
    }
    Flush();
    if (::ftruncate(m_Fd, static_cast<off_t>(size)) != 0) Fail("cannot truncate");
    // The buffer is empty after the flush, so Position() now equals size.
    m_Flushed = size;
}

std::vector<uint8_t> ZipOutput::Finish() {
    if (m_Fd < 0) return std::move(m_Buffer);
    Flush();
    const int fd = m_Fd;
    // Cleared before closing, so the destructor does not close the descriptor again if Fail
    // throws.
    m_Fd = -1;
    if (::close(fd) != 0) Fail("cannot write");
    return {};
}
