// Writes small ZIP archives for tests through the tools' writer: stored or deflated files, folders,
// symbolic links, and any name at all ("../x", "/abs", the same name twice), written as given so
// readers can be tried on hostile archives. Also finds and damages an entry's data.
// Thread rule: one writer per test thread. Lifetime: the archive is complete after Close() or
// destruction; the file stays for the test to read.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class ZipArchiveWriter;

namespace testsupport {

enum class ZipMethod { Store, Deflate };

// Raw: names are written as their bytes with no UTF-8 flag, as many tools do.
// Utf8Flagged: names carry the ZIP flag that marks them as UTF-8.
enum class ZipNames { Raw, Utf8Flagged };

class ZipWriter {
public:
    // Throws std::runtime_error when the file cannot be created.
    explicit ZipWriter(const std::string& path, ZipNames names = ZipNames::Raw);
    ~ZipWriter();
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    ZipWriter& File(const std::string& name, std::string_view data, ZipMethod method = ZipMethod::Deflate);
    ZipWriter& Folder(const std::string& name);
    ZipWriter& Symlink(const std::string& name, const std::string& target);
    void Close();

    // Where the stored (possibly compressed) data of the named entry begins in a finished
    // archive, found through its central directory; lets tests damage or cut one entry.
    static uint64_t EntryDataOffset(const std::string& archivePath, const std::string& entryName);
    // Overwrites bytes of the file at offset (the first bytes of deflated data then form an
    // invalid block; in stored data they break the checksum).
    static void Overwrite(const std::string& path, uint64_t offset, std::string_view bytes);

private:
    std::unique_ptr<ZipArchiveWriter> m_Writer;
    std::string m_Path;
};

} // namespace testsupport
