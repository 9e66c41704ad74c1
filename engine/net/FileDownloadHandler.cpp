#include "engine/net/FileDownloadHandler.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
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
    ::close(m_Fd);
}

BodyDisposition FileDownloadHandler::DefaultDisposition() const {
    return m_Append ? BodyDisposition::Append : BodyDisposition::Truncate;
}

void FileDownloadHandler::Open(BodyDisposition disposition) {
    if (m_Fd >= 0) return;
    // A link at the target is refused rather than followed out of the folder it was meant for.
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW;
    flags |= disposition == BodyDisposition::Truncate ? O_TRUNC : O_APPEND;
    m_Fd = ::open(m_Path.c_str(), flags, 0644);
    if (m_Fd < 0) throw FileError("Cannot open file for writing", m_Path, errno);
    if (!m_Buffer) m_Buffer = std::make_unique<uint8_t[]>(WRITE_BUFFER_BYTES);
    m_Used = 0;
}

void FileDownloadHandler::Write(const uint8_t* data, size_t size) {
    if (m_Fd < 0) throw std::runtime_error("File " + m_Path + " is not open for writing");
    if (m_Used + size > WRITE_BUFFER_BYTES) Flush();
    if (size >= WRITE_BUFFER_BYTES) {
        WriteAll(data, size);
        return;
    }
    std::memcpy(m_Buffer.get() + m_Used, data, size);
    m_Used += size;
}

void FileDownloadHandler::Close() {
    if (m_Fd < 0) return;
    int fd = m_Fd;
    try {
        Flush();
    } catch (...) {
        ::close(fd);
        m_Fd = -1;
        throw;
    }
    m_Fd = -1;
    if (::close(fd) != 0) throw FileError("Cannot write file", m_Path, errno);
}

void FileDownloadHandler::Flush() {
    size_t used = m_Used;
    m_Used = 0;
    if (used) WriteAll(m_Buffer.get(), used);
}

void FileDownloadHandler::WriteAll(const uint8_t* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(m_Fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw FileError("Cannot write file", m_Path, errno);
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
}

} // namespace engine
