// One entry's data as it is read: stored bytes copied, deflated ones inflated through fixed
// windows, so memory stays the same whatever the entry's size. When Read returns 0 the size and
// CRC-32 have been checked: against the declared values, or against the descriptor that follows
// the data when the local header could not give them. Errors name the source and the entry.
// Thread rule: one thread. Lifetime: refers to its source, which must outlive the stream.
#pragma once

#include "engine/assets/ByteSource.h"
#include "engine/assets/ZipCentralDirectory.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace engine {

class ZipEntryStream {
public:
    // How the entry's data is laid out behind its local header.
    struct Layout {
        uint64_t dataOffset = 0;
        // False when the sizes and CRC-32 follow the data in a descriptor (an entry met by its
        // local header alone); the entry's values are then not trusted.
        bool sizesKnown = true;
        // The descriptor holds 64-bit sizes (the local header carried a ZIP64 field).
        bool zip64Descriptor = false;
    };

    // An entry of the central directory: its local header says where the data begins.
    static std::unique_ptr<ZipEntryStream> Open(const ByteSource& source, const ZipDirectoryEntry& entry,
                                                uint64_t maxBytes);

    // Throws std::runtime_error when the entry cannot be read at all: encrypted, an unsupported
    // method, a declared size beyond maxBytes or beyond what its compressed data can hold, or data
    // outside the source.
    ZipEntryStream(const ByteSource& source, const ZipDirectoryEntry& entry, const Layout& layout, uint64_t maxBytes);
    ~ZipEntryStream();
    ZipEntryStream(const ZipEntryStream&) = delete;
    ZipEntryStream& operator=(const ZipEntryStream&) = delete;

    // Up to size decompressed bytes; 0 only at the end, once the checks passed. Throws
    // std::runtime_error on damaged data, a size or checksum that does not match, or more data
    // than maxBytes.
    size_t Read(void* buffer, size_t size);
    // Where the entry's record ends (data and descriptor); known once Read has returned 0.
    uint64_t EndOffset() const { return m_EndOffset; }

    // The CRC-32 of ZIP records (this file is the readers' one user of zlib).
    static uint32_t Crc32(const void* data, size_t size);

private:
    struct Inflater;

    size_t ReadStored(uint8_t* out, size_t size);
    size_t ReadDeflated(uint8_t* out, size_t size);
    void InflateWindow();
    void CheckLimit() const;
    void Finish();
    void CheckDescriptor(uint64_t compressedSize);
    [[noreturn]] void Fail(const std::string& why) const;

    const ByteSource& m_Source;
    std::string m_What;
    uint16_t m_Method;
    Layout m_Layout;
    uint64_t m_ExpectedSize;
    uint32_t m_ExpectedCrc;
    uint64_t m_Limit;
    uint64_t m_InputPos;
    uint64_t m_InputLeft;
    uint64_t m_Produced = 0;
    uint32_t m_Crc = 0;
    bool m_Finished = false;
    uint64_t m_EndOffset = 0;
    std::unique_ptr<Inflater> m_Inflater;
};

} // namespace engine
