/*
 * Passes each entry on to a ZipArchiveWriter and finishes the archive on Close() or, at the
 * latest, in the destructor. The static functions work on the file itself: one walks the central
 * directory to find where an entry's data begins, the other writes bytes over a given place, so a
 * test can combine them once the archive is closed.
 */
#include "support/ZipWriter.h"

#include "tools/zip/ZipArchiveWriter.h"

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

namespace testsupport {
namespace {

// Reads a little-endian number of up to 4 bytes, highest byte first: 50 4b 05 06 gives 0x06054b50.
// A read past the end throws.
uint32_t Le(const std::vector<char>& b, size_t at, int bytes) {
    if (at + static_cast<size_t>(bytes) > b.size()) {
        throw std::runtime_error("test archive is too short");
    }
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) {
        v = (v << 8) | static_cast<uint8_t>(b[at + static_cast<size_t>(i)]);
    }
    return v;
}

} // namespace

ZipWriter::ZipWriter(const std::string& path, ZipNames names) : m_Path(path) {
    ZipWriterOptions options;
    options.utf8Names = names == ZipNames::Utf8Flagged;
    options.allowDuplicateNames = true;
    try {
        m_Writer = std::make_unique<ZipArchiveWriter>(path, options);
    } catch (const std::exception& e) {
        throw std::runtime_error("cannot create test archive '" + path + "': " + e.what());
    }
}

ZipWriter::~ZipWriter() {
    try {
        Close();
    } catch (const std::exception&) {
        // A test that cares about a complete archive calls Close() itself.
    }
}

void ZipWriter::Close() {
    if (!m_Writer) {
        return;
    }
    // Taking the writer out first leaves m_Writer null even if Finish() throws, so the destructor
    // does not try a second time.
    std::unique_ptr<ZipArchiveWriter> writer = std::move(m_Writer);
    writer->Finish();
}

// Entries can be added just until Close(), since m_Writer is null afterwards; the same holds for
// Folder() and Symlink().
ZipWriter& ZipWriter::File(const std::string& name, std::string_view data, ZipMethod method) {
    m_Writer->Add(name, data, method == ZipMethod::Store ? ZipCompression::Store : ZipCompression::Deflate);
    return *this;
}

ZipWriter& ZipWriter::Folder(const std::string& name) {
    m_Writer->AddFolder(name);
    return *this;
}

ZipWriter& ZipWriter::Symlink(const std::string& name, const std::string& target) {
    m_Writer->AddSymlink(name, target);
    return *this;
}

uint64_t ZipWriter::EntryDataOffset(const std::string& archivePath, const std::string& entryName) {
    std::ifstream in(archivePath, std::ios::binary);
    std::vector<char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The end record is the last "PK\5\6"; the test archives carry no comment.
    if (b.size() < 22) {
        throw std::runtime_error("test archive is too short");
    }
    size_t end = b.size() - 22;
    if (Le(b, end, 4) != 0x06054b50) {
        throw std::runtime_error("test archive has no end record");
    }
    // The end record holds the number of entries at offset 10 and the start of the central
    // directory at offset 16.
    size_t count = Le(b, end + 10, 2);
    size_t at = Le(b, end + 16, 4);
    for (size_t i = 0; i < count; ++i) {
        size_t nameLen = Le(b, at + 28, 2), extraLen = Le(b, at + 30, 2), commentLen = Le(b, at + 32, 2);
        std::string name(b.data() + at + 46, nameLen);
        // With duplicate names the first one in the directory is taken.
        if (name == entryName) {
            size_t local = Le(b, at + 42, 4);
            // The local header has its own name and extra lengths, and its extra field may differ
            // from the directory's. A header at 0 with a 5-byte name and no extra field puts the
            // data at 0 + 30 + 5 = 35.
            return local + 30 + Le(b, local + 26, 2) + Le(b, local + 28, 2);
        }
        // A directory entry is 46 fixed bytes followed by its name, extra field and comment.
        at += 46 + nameLen + extraLen + commentLen;
    }
    throw std::runtime_error("test archive has no entry '" + entryName + "'");
}

void ZipWriter::Overwrite(const std::string& path, uint64_t offset, std::string_view bytes) {
    // Opening for both reading and writing keeps the existing contents; writing alone would empty
    // the file.
    std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(static_cast<std::streamoff>(offset));
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!f) {
        throw std::runtime_error("cannot damage test archive '" + path + "'");
    }
}

} // namespace testsupport
