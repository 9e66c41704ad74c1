#include "engine/net/FileDownloadHandler.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace engine {

namespace {
std::runtime_error FileError(const char* what, const std::string& path, int err) {
    return std::runtime_error(std::string(what) + " " + path + ": " + std::strerror(err));
}
} // namespace

FileDownloadHandler::FileDownloadHandler(std::string path, bool append) : m_Path(std::move(path)), m_Append(append) {}

FileDownloadHandler::~FileDownloadHandler() {
    if (m_Fd < 0) return;
    try {
        Flush();
    } catch (const std::exception&) {
        // Destruction cannot report; the request already ended with its own result.
    }
    m_Digest.reset();
    ::close(m_Fd);
}

BodyDisposition FileDownloadHandler::DefaultDisposition() const {
    return m_Append ? BodyDisposition::Append : BodyDisposition::Truncate;
}

void FileDownloadHandler::Open(BodyDisposition disposition) {
    if (m_Fd >= 0) return;
    // A link at the target is refused rather than followed out of the folder it was meant for.
    // Read access too when digesting: the bytes kept in front are read back through this file.
    int flags = (m_WantDigest ? O_RDWR : O_WRONLY) | O_CREAT | O_CLOEXEC | O_NOFOLLOW;
    flags |= disposition == BodyDisposition::Truncate ? O_TRUNC : O_APPEND;
    m_Fd = ::open(m_Path.c_str(), flags, 0644);
    if (m_Fd < 0) throw FileError("Cannot open file for writing", m_Path, errno);
    m_Used = 0;
    m_Md5.reset();
    if (m_WantDigest) StartDigest(disposition);
}

void FileDownloadHandler::StartDigest(BodyDisposition disposition) {
    m_Digest = std::make_unique<BackgroundMd5>();
    if (disposition == BodyDisposition::Truncate) return;
    struct stat st {};
    if (::fstat(m_Fd, &st) != 0) throw FileError("Cannot examine file", m_Path, errno);
    if (st.st_size > 0) m_Digest->FeedFilePrefix(m_Fd, static_cast<uint64_t>(st.st_size), m_Path);
}

void FileDownloadHandler::Write(const uint8_t* data, size_t size) {
    if (m_Fd < 0) throw std::runtime_error("File " + m_Path + " is not open for writing");
    // Every byte passes the buffer, so the digest sees whole blocks in the order they were written.
    while (size > 0) {
        if (m_Used == WRITE_BUFFER_BYTES) Flush();
        Grow(m_Used + size);
        const size_t n = std::min(size, m_Buffer.size() - m_Used);
        std::memcpy(m_Buffer.data() + m_Used, data, n);
        m_Used += n;
        data += n;
        size -= n;
    }
}

void FileDownloadHandler::Grow(size_t wanted) {
    wanted = std::min(wanted, WRITE_BUFFER_BYTES);
    if (m_Buffer.size() >= wanted) return;
    size_t next = std::max(m_Buffer.size(), FIRST_BUFFER_BYTES);
    while (next < wanted) next *= 2;
    m_Buffer.resize(std::min(next, WRITE_BUFFER_BYTES));
}

void FileDownloadHandler::Close() {
    if (m_Fd < 0) return;
    int fd = m_Fd;
    std::optional<std::string> md5;
    try {
        // The last block is written, then digested here with whatever the thread has left.
        const size_t used = m_Used;
        m_Used = 0;
        if (used) WriteAll(m_Buffer.data(), used);
        if (m_Digest) md5 = m_Digest->Finish(m_Buffer.data(), used);
    } catch (...) {
        m_Digest.reset();
        ::close(fd);
        m_Fd = -1;
        throw;
    }
    m_Digest.reset();
    m_Fd = -1;
    if (::close(fd) != 0) throw FileError("Cannot write file", m_Path, errno);
    m_Md5 = std::move(md5);
}

void FileDownloadHandler::Flush() {
    size_t used = m_Used;
    m_Used = 0;
    if (!used) return;
    WriteAll(m_Buffer.data(), used);
    if (!m_Digest) return;
    // The written block goes to the digest thread; the next one fills another buffer meanwhile.
    BackgroundMd5::Block next;
    try {
        next = m_Digest->Feed(std::move(m_Buffer), used);
    } catch (const std::exception&) {
        m_Digest.reset(); // the block may be lost to the digest, never to the file
    }
    m_Buffer = std::move(next);
    // A body past one block is a large one: the next block is a whole one at once.
    Grow(WRITE_BUFFER_BYTES);
}

void FileDownloadHandler::WriteAll(const uint8_t* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(m_Fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            // The file now lacks bytes the digest would count: no digest is better than a wrong one.
            m_Digest.reset();
            throw FileError("Cannot write file", m_Path, err);
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
}

} // namespace engine
