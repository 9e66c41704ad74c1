// Reads a ZIP archive's end record and central directory into its entries, in directory order.
// Counts, lengths and sizes are bounded and checked before any memory is taken.
// Thread rule: pure function over a source used by one thread. Lifetime: none.
#pragma once

#include "engine/assets/ByteSource.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace engine {

enum class ZipEntryType { File, Directory, Symlink, Other };

// Names as stored bytes, sizes and offsets as declared (ZIP64 included), the kind of the entry from
// its name and attributes.
struct ZipDirectoryEntry {
    std::string name;
    ZipEntryType type = ZipEntryType::File;
    uint16_t method = 0; // 0 stored, 8 deflated
    uint16_t flags = 0;
    uint32_t crc32 = 0;
    uint64_t compressedSize = 0;
    uint64_t size = 0;
    uint64_t localHeaderOffset = 0;
};

struct ZipLimits {
    size_t maxEntries = 100000;
    size_t maxNameBytes = 1024;
    uint64_t maxDirectoryBytes = 64ull << 20;
    // The most one entry may expand to, read into memory or streamed.
    uint64_t maxEntryBytes = 512ull << 20;
};

class ZipCentralDirectory {
public:
    // nullopt when the source has no end record (it is no ZIP archive, or one cut short). Throws
    // std::runtime_error naming the source when the end record or the directory is damaged or
    // beyond the limits. Duplicate names and encrypted entries are kept: whether they are acceptable
    // is the reader's rule (a bundle refuses both, a package extraction meets them entry by entry).
    static std::optional<std::vector<ZipDirectoryEntry>> Read(const ByteSource& source, const ZipLimits& limits);

    // What an entry is, from its name and the attributes of the system that wrote it.
    static ZipEntryType TypeOf(const std::string& name, uint16_t versionMadeBy, uint32_t externalAttributes);
};

} // namespace engine
