// Random access into a ZIP archive by entry name, as a bundle is read: opening reads the end record
// and the central directory (ZipCentralDirectory) and refuses duplicate names and encrypted
// entries; reading an entry reads only its local header and data, inflates it and checks its
// CRC-32. Names are bytes, never paths; everything is bounded before any memory is taken.
// Thread rule: one thread at a time. Lifetime: owns its ByteSource.
#pragma once

#include "engine/assets/ByteSource.h"
#include "engine/assets/ZipCentralDirectory.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace engine {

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
    void IndexEntries();

    std::unique_ptr<ByteSource> m_Source;
    ZipLimits m_Limits;
    std::vector<ZipDirectoryEntry> m_Entries;
    std::unordered_map<std::string, size_t> m_ByName;
};

} // namespace engine
