// Writes a ZIP archive entry by entry, in memory or streamed to a file, with fixed times and
// attributes, so that the same entries always give the same bytes (the packers rely on it). Used by
// the tools and the tests only. Thread rule: one thread. Lifetime: Finish() completes the archive;
// a file writer destroyed before that leaves an incomplete file behind.
#pragma once

#include "tools/zip/ZipOutput.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

enum class ZipCompression { Store, Deflate, DeflateIfSmaller };

struct ZipWriterOptions {
    // Names are marked UTF-8 unless this is off; without the flag they are plain bytes, as many tools
    // write them.
    bool utf8Names = true;
    // Test archives hold the same name twice; a packer's never do.
    bool allowDuplicateNames = false;
};

class ZipArchiveWriter {
public:
    // In memory: Finish() hands out the bytes.
    explicit ZipArchiveWriter(ZipWriterOptions options = {});
    // Streamed to the file at path, created or truncated (throws std::runtime_error naming it).
    explicit ZipArchiveWriter(const std::string& path, ZipWriterOptions options = {});
    ~ZipArchiveWriter();
    ZipArchiveWriter(const ZipArchiveWriter&) = delete;
    ZipArchiveWriter& operator=(const ZipArchiveWriter&) = delete;

    // Each entry is stored or deflated with its sizes in its local header, so a reader that meets it
    // by that header alone can read it. Each throws std::runtime_error on an empty, over-long or
    // duplicate name, when the archive grows too large (no ZIP64: past 65,535 entries or 4 GiB), or
    // when a file cannot be read or written.
    void Add(const std::string& name, std::span<const uint8_t> data,
             ZipCompression compression = ZipCompression::DeflateIfSmaller);
    void Add(const std::string& name, std::string_view text,
             ZipCompression compression = ZipCompression::DeflateIfSmaller);
    // The file's content, read in pieces: it is never held whole.
    void AddFile(const std::string& name, const std::string& sourcePath,
                 ZipCompression compression = ZipCompression::DeflateIfSmaller);
    // A folder entry; a "/" is added to the name when it lacks one.
    void AddFolder(std::string name);
    void AddSymlink(const std::string& name, const std::string& target);

    // Writes the central directory. In memory, returns the archive's bytes; for a file, closes
    // it and returns nothing.
    std::vector<uint8_t> Finish();
    size_t EntryCount() const { return m_Central.size(); }

    class EntrySource;

private:
    struct Record {
        std::string name;
        uint16_t method = 0;
        uint32_t crc = 0;
        uint64_t compressed = 0;
        uint64_t size = 0;
        uint64_t offset = 0;
        uint32_t mode = 0;
    };

    void AddEntry(const std::string& name, EntrySource& source, ZipCompression compression, uint32_t mode);
    void CheckName(const std::string& name);
    void WriteData(EntrySource& source, bool deflate, Record& record);
    void Deflate(EntrySource& source, Record& record);
    void CheckSize() const;
    std::vector<uint8_t> LocalHeader(const Record& record) const;
    uint16_t Flags() const;

    ZipOutput m_Out;
    ZipWriterOptions m_Options;
    std::vector<Record> m_Central;
    std::unordered_set<std::string> m_Names;
    bool m_Finished = false;
};
