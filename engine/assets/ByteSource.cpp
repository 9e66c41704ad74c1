/*
 * Supplies the two kinds of byte source behind the factories at the end, one over an open
 * descriptor and one over an owned buffer. Both check the requested range against their size
 * first, so a bad range throws before a byte is written to the caller's buffer. The file size is
 * taken once at opening, so a file that shrinks later is noticed only while reading.
 */
#include "engine/assets/ByteSource.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace engine {

namespace {

class FileSource final : public ByteSource {
public:
    FileSource(int fd, uint64_t size, std::string path) : ByteSource(std::move(path)), m_Fd(fd), m_Size(size) {}
    ~FileSource() override { ::close(m_Fd); }
    uint64_t Size() const override { return m_Size; }
    void ReadAt(uint64_t offset, void* out, size_t size) const override {
        // Written as a subtraction so that a huge offset plus size cannot wrap around. With 100
        // bytes, offset 90 and size 20 fail because 20 > 10, while offset 100 with size 0 passes.
        if (offset > m_Size || size > m_Size - offset)
            throw std::runtime_error(Name() + ": read past the end of the file");
        auto* p = static_cast<uint8_t*>(out);
        while (size > 0) {
            // pread may deliver fewer bytes than asked, so the loop advances by what arrived; a
            // call interrupted by a signal is simply repeated.
            ssize_t n = ::pread(m_Fd, p, size, static_cast<off_t>(offset));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) throw std::runtime_error(Name() + ": cannot read: " + std::strerror(errno));
            if (n == 0) throw std::runtime_error(Name() + ": the file is shorter than it was");
            p += n;
            size -= static_cast<size_t>(n);
            offset += static_cast<uint64_t>(n);
        }
    }

private:
    int m_Fd;
    uint64_t m_Size;
};

class MemorySource final : public ByteSource {
public:
    MemorySource(std::vector<uint8_t> bytes, std::string name)
        : ByteSource(std::move(name)), m_Bytes(std::move(bytes)) {}
    uint64_t Size() const override { return m_Bytes.size(); }
    void ReadAt(uint64_t offset, void* out, size_t size) const override {
        if (offset > m_Bytes.size() || size > m_Bytes.size() - offset)
            throw std::runtime_error(Name() + ": read past the end of the data");
        // An empty vector may have a null data pointer, which memcpy must not get even for zero
        // bytes.
        if (size) std::memcpy(out, m_Bytes.data() + offset, size);
    }

private:
    std::vector<uint8_t> m_Bytes;
};

} // namespace

std::unique_ptr<ByteSource> ByteSource::OpenFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw std::runtime_error("cannot open " + path + ": not a regular file");
    }
    return std::make_unique<FileSource>(fd, static_cast<uint64_t>(st.st_size), path);
}

std::unique_ptr<ByteSource> ByteSource::FromMemory(std::vector<uint8_t> bytes, std::string name) {
    return std::make_unique<MemorySource>(std::move(bytes), std::move(name));
}

} // namespace engine
