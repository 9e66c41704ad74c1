// A file's bytes mapped into memory: read-only for a source, shared and writable for an output
// whose blocks are reserved beforehand. The pages belong to the file, so a large file costs page
// cache, not anonymous memory, and nothing is copied.
// Thread rule: one owner at a time; the bytes may be read from any thread while it lives.
// Lifetime: move-only; the mapping goes with the object (the descriptor is the caller's).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace engine {

class MappedFile {
public:
    MappedFile() = default;
    ~MappedFile();
    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&& other) noexcept;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    // Maps bytes [0, length) of the open file fd for reading. what names it in errors.
    static MappedFile ForReading(int fd, uint64_t length, const std::string& what);
    // Sizes the open file fd to length with its blocks allocated (so a full disk fails here, not
    // as a fault on a write into the mapping) and maps it for writing.
    static MappedFile ForWriting(int fd, uint64_t length, const std::string& what);

    std::span<const uint8_t> Bytes() const { return {m_Data, m_Size}; }
    std::span<uint8_t> Writable() const { return {m_Data, m_Size}; }

private:
    MappedFile(uint8_t* data, size_t size) : m_Data(data), m_Size(size) {}
    static MappedFile Map(int fd, uint64_t length, bool writable, const std::string& what);

    uint8_t* m_Data = nullptr;
    size_t m_Size = 0;
};

} // namespace engine
