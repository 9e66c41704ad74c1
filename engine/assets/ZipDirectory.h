// Random access into a ZIP archive: opening reads only the end record and the central directory;
// reading one entry reads only that entry's local header and data, inflates it (stored or
// deflated) and checks its CRC-32. Names are kept as bytes and never used as file paths.
// Everything is bounded: entry count, name length, directory size, each entry's size, and the
// declared sizes are checked against the archive's real length before any memory is taken.
// Thread rule: one thread at a time. Lifetime: owns its ByteSource.
#pragma once

#include "engine/assets/ByteSource.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace engine {

struct ZipDirectoryEntry {
    std::string name;
    uint16_t method = 0; // 0 stored, 8 deflated
    uint32_t crc32 = 0;
    uint64_t compressedSize = 0;
    uint64_t size = 0;
    uint64_t localHeaderOffset = 0;
};

struct ZipLimits {
    size_t maxEntries = 100000;
    size_t maxNameBytes = 1024;
    uint64_t maxDirectoryBytes = 64ull << 20;
    uint64_t maxEntryBytes = 512ull << 20;
};

class ZipDirectory {
public:
    // Throws std::runtime_error naming the source when it is not a ZIP archive within the limits.
    explicit ZipDirectory(std::unique_ptr<ByteSource> source, const ZipLimits& limits = {});

    const std::vector<ZipDirectoryEntry>& Entries() const { return m_Entries; }
    const ZipDirectoryEntry* Find(std::string_view name) const;
    // The entry's decompressed bytes; throws std::runtime_error naming source and entry when the
    // data is damaged, its size or checksum does not match, or it is larger than maxBytes.
    std::vector<uint8_t> Read(const ZipDirectoryEntry& entry) const;
    std::vector<uint8_t> Read(const ZipDirectoryEntry& entry, uint64_t maxBytes) const;
    const ByteSource& Source() const { return *m_Source; }

private:
    void ReadDirectory();

    std::unique_ptr<ByteSource> m_Source;
    ZipLimits m_Limits;
    std::vector<ZipDirectoryEntry> m_Entries;
    std::unordered_map<std::string, size_t> m_ByName;
};

} // namespace engine
