// Reads a ZIP archive entry by entry in stored order, decompressing the current entry through a
// small window, so memory does not grow with the size of the entries' data.
// Thread rule: one reader is used by one thread at a time; separate readers are independent.
// Lifetime: the archive file is open from construction until the reader is destroyed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct archive;

namespace engine {

enum class ZipEntryType { File, Directory, Symlink, Hardlink, Other };

struct ZipEntry {
    std::string name; // UTF-8, as stored: not normalised and not checked
    ZipEntryType type = ZipEntryType::Other;
    int64_t size = -1; // decompressed size, -1 when the archive does not say
};

class ZipReader {
public:
    // Throws std::runtime_error naming the file when it cannot be opened or is not a ZIP archive.
    explicit ZipReader(const std::string& path);
    ~ZipReader();
    ZipReader(const ZipReader&) = delete;
    ZipReader& operator=(const ZipReader&) = delete;

    // Moves to the next entry (the unread data of the current one is skipped). False at the end.
    // Throws std::runtime_error when the archive's structure is damaged.
    bool NextEntry(ZipEntry& out);

    // Decompressed bytes of the current entry; 0 at its end or before the first entry.
    // Throws std::runtime_error with the decoder's reason on damaged data or a bad checksum.
    size_t Read(void* buffer, size_t size);

    const std::string& Path() const { return m_Path; }

    // The whole content of the file entry named exactly entryName (for "jar:file://" URLs).
    // nullopt when no file entry has that name; throws like the reader on a bad archive.
    static std::optional<std::vector<uint8_t>> ReadEntry(const std::string& archivePath, const std::string& entryName);

private:
    struct archive* m_Archive = nullptr;
    std::string m_Path;
    std::string m_EntryName;
    bool m_InEntry = false;
};

} // namespace engine
