#include "engine/core/MappedFile.h"

#include <cerrno>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <utility>

#include <fcntl.h>
#include <sys/mman.h>

namespace engine {

MappedFile::~MappedFile() {
    if (m_Data) ::munmap(m_Data, m_Size);
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : m_Data(std::exchange(other.m_Data, nullptr)), m_Size(std::exchange(other.m_Size, 0)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
    if (this != &other) {
        if (m_Data) ::munmap(m_Data, m_Size);
        m_Data = std::exchange(other.m_Data, nullptr);
        m_Size = std::exchange(other.m_Size, 0);
    }
    return *this;
}

MappedFile MappedFile::Map(int fd, uint64_t length, bool writable, const std::string& what) {
    // An empty file has nothing to map: an empty span stands for it.
    if (length == 0) return {};
    if (length > std::numeric_limits<size_t>::max() / 2)
        throw std::runtime_error("cannot map '" + what + "': " + std::to_string(length) + " bytes is too large");
    const int protection = writable ? PROT_READ | PROT_WRITE : PROT_READ;
    void* data = ::mmap(nullptr, static_cast<size_t>(length), protection, MAP_SHARED, fd, 0);
    if (data == MAP_FAILED) throw std::runtime_error("cannot map '" + what + "': " + std::strerror(errno));
    // Read once from start to end: the kernel may read ahead and drop pages behind.
    (void)::madvise(data, static_cast<size_t>(length), MADV_SEQUENTIAL);
    return MappedFile(static_cast<uint8_t*>(data), static_cast<size_t>(length));
}

MappedFile MappedFile::ForReading(int fd, uint64_t length, const std::string& what) {
    return Map(fd, length, false, what);
}

MappedFile MappedFile::ForWriting(int fd, uint64_t length, const std::string& what) {
    if (length > static_cast<uint64_t>(std::numeric_limits<off_t>::max()))
        throw std::runtime_error("cannot size '" + what + "' to " + std::to_string(length) + " bytes");
    if (length > 0) {
        // posix_fallocate returns the error instead of setting errno.
        const int error = ::posix_fallocate(fd, 0, static_cast<off_t>(length));
        if (error != 0)
            throw std::runtime_error("cannot reserve " + std::to_string(length) + " bytes for '" + what +
                                     "': " + std::strerror(error));
    }
    MappedFile map = Map(fd, length, true, what);
#ifdef MADV_POPULATE_WRITE
    // Faults every page in for writing in one call instead of one fault per page as the output is
    // written; an older kernel refuses, and the pages then fault in as they are written.
    if (length > 0) (void)::madvise(map.m_Data, map.m_Size, MADV_POPULATE_WRITE);
#endif
    return map;
}

} // namespace engine
