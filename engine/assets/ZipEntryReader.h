// Reads a ZIP archive's entries one after another in stored order and streams the current one's
// data (ZipEntryStream), so memory does not grow with the size of the entries' data.
// Thread rule: one reader is used by one thread at a time. Lifetime: owns its ByteSource.
#pragma once

#include "engine/assets/ByteSource.h"
#include "engine/assets/ZipCentralDirectory.h"
#include "engine/assets/ZipEntryStream.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace engine {

struct ZipEntry {
    // The stored bytes (the package tools write UTF-8, flagged or not); a name with backslashes and
    // no slash, as some Windows tools write it, has them turned into slashes. Duplicate names are
    // handed over as they come.
    std::string name;
    ZipEntryType type = ZipEntryType::File;
    // The decompressed size, when the archive says it before the data.
    std::optional<uint64_t> size;
};

// The central directory gives the entries when the archive has one; an archive cut short (no end
// record) is read by its local headers up to the damage.
class ZipEntryReader {
public:
    // Throws std::runtime_error naming the source when it is not a ZIP archive within the limits.
    explicit ZipEntryReader(std::unique_ptr<ByteSource> source, const ZipLimits& limits = {});
    explicit ZipEntryReader(const std::string& path, const ZipLimits& limits = {});

    // Moves to the next entry (the unread data of the current one is skipped). False at the end.
    // Throws std::runtime_error when the archive's structure is damaged.
    bool NextEntry(ZipEntry& out);
    // Decompressed bytes of the current entry; 0 at its end (once its size and CRC-32 have been
    // checked) or before the first entry. Throws std::runtime_error on damaged data, a size or
    // checksum that does not match, or an entry beyond limits.maxEntryBytes.
    size_t Read(void* buffer, size_t size);

    const ByteSource& Source() const { return *m_Source; }

    // The content of the first file entry named exactly entryName; nullopt when there is none.
    // Throws like the reader, and when the entry holds more than maxBytes.
    static std::optional<std::vector<uint8_t>> ReadEntry(const std::string& archivePath, const std::string& entryName,
                                                         uint64_t maxBytes = 64ull << 20);

private:
    bool NextFromDirectory(ZipEntry& out);
    bool NextFromLocalHeaders(ZipEntry& out);
    void SkipCurrent();
    void OpenCurrent();
    [[noreturn]] void Fail(const std::string& what) const;

    std::unique_ptr<ByteSource> m_Source;
    ZipLimits m_Limits;
    // With a central directory: its entries in the order their data is stored.
    std::optional<std::vector<ZipDirectoryEntry>> m_Directory;
    size_t m_NextIndex = 0;
    // Without one: where the next local header begins, and how many came before it.
    uint64_t m_NextOffset = 0;
    size_t m_Count = 0;
    // The current entry and, once its data is read, its stream.
    bool m_InEntry = false;
    ZipDirectoryEntry m_Current;
    ZipEntryStream::Layout m_Layout;
    bool m_LayoutKnown = false;
    std::unique_ptr<ZipEntryStream> m_Stream;
    bool m_StreamDone = false;
};

} // namespace engine
