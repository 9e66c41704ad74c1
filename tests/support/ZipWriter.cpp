/*
 * Writes zip archives for tests through libarchive, and finds or replaces bytes in finished ones.
 * File, Folder and Symlink each fill in an entry and give it to Add, so entries land in the
 * archive in call order. Close completes the archive and must come before EntryDataOffset, which
 * parses the file on disk; the offset it returns can go to Overwrite to change an entry's stored
 * data.
 */
#include "support/ZipWriter.h"

#include <archive.h>
#include <archive_entry.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

namespace testsupport {
namespace {

// Reads a little-endian number of up to 4 bytes, highest byte first: the bytes 34 12 (hex) give
// 0x1234. The cast to uint8_t keeps a negative char from spreading its sign into the upper bits.
// Throws instead of reading past the end.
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

// libarchive gives null when it has no message, and a string must not be built from null.
std::string Reason(archive* a) {
    const char* message = archive_error_string(a);
    return message ? message : "unknown error";
}

} // namespace

ZipWriter::ZipWriter(const std::string& path, ZipNames names) : m_Names(names), m_Path(path) {
    m_Archive = archive_write_new();
    if (archive_write_set_format_zip(m_Archive) != ARCHIVE_OK ||
        archive_write_open_filename(m_Archive, path.c_str()) != ARCHIVE_OK) {
        // Copied before the free, since the message belongs to the archive object. The free has to
        // happen here because the destructor does not run when a constructor throws.
        std::string reason = Reason(m_Archive);
        archive_write_free(m_Archive);
        throw std::runtime_error("cannot create test archive '" + path + "': " + reason);
    }
}

// Ignores the result of closing, as a destructor must not throw; call Close() to learn of a
// failure.
ZipWriter::~ZipWriter() {
    if (m_Archive) {
        archive_write_close(m_Archive);
        archive_write_free(m_Archive);
    }
}

// A second call does nothing.
void ZipWriter::Close() {
    if (!m_Archive) {
        return;
    }
    int r = archive_write_close(m_Archive);
    std::string reason = Reason(m_Archive);
    archive_write_free(m_Archive);
    // Cleared before the throw, so the destructor does not free the archive again.
    m_Archive = nullptr;
    if (r != ARCHIVE_OK) {
        throw std::runtime_error("cannot finish test archive '" + m_Path + "': " + reason);
    }
}

void ZipWriter::SetName(archive_entry* entry, const std::string& name) {
    // The first call declares the name to be UTF-8; the second passes it as text in the current
    // locale's encoding.
    if (m_Names == ZipNames::Utf8Flagged) {
        archive_entry_update_pathname_utf8(entry, name.c_str());
    } else {
        archive_entry_set_pathname(entry, name.c_str());
    }
}

ZipWriter& ZipWriter::File(const std::string& name, std::string_view data, ZipMethod method) {
    // Unlike the option strings, these may be switched between entries.
    int r = method == ZipMethod::Store ? archive_write_zip_set_compression_store(m_Archive)
                                       : archive_write_zip_set_compression_deflate(m_Archive);
    if (r != ARCHIVE_OK) {
        throw std::runtime_error("cannot choose the method in test archive '" + m_Path + "': " + Reason(m_Archive));
    }
    archive_entry* entry = archive_entry_new();
    SetName(entry, name);
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_perm(entry, 0644);
    // Must be set before Add writes the header, because libarchive takes no more data than the
    // entry declares.
    archive_entry_set_size(entry, static_cast<la_int64_t>(data.size()));
    Add(entry, data);
    return *this;
}

ZipWriter& ZipWriter::Folder(const std::string& name) {
    archive_entry* entry = archive_entry_new();
    SetName(entry, name);
    archive_entry_set_filetype(entry, AE_IFDIR);
    archive_entry_set_perm(entry, 0755);
    Add(entry, {});
    return *this;
}

// The target is only stored as text, so it may name something that does not exist or lies outside
// the archive.
ZipWriter& ZipWriter::Symlink(const std::string& name, const std::string& target) {
    archive_entry* entry = archive_entry_new();
    SetName(entry, name);
    archive_entry_set_filetype(entry, AE_IFLNK);
    archive_entry_set_perm(entry, 0777);
    archive_entry_set_symlink(entry, target.c_str());
    Add(entry, {});
    return *this;
}

// Takes ownership of the entry and frees it before looking at the result, so a throw does not leak
// it.
void ZipWriter::Add(archive_entry* entry, std::string_view data) {
    int r = archive_write_header(m_Archive, entry);
    archive_entry_free(entry);
    if (r != ARCHIVE_OK) {
        throw std::runtime_error("cannot add to test archive '" + m_Path + "': " + Reason(m_Archive));
    }
    if (!data.empty() && archive_write_data(m_Archive, data.data(), data.size()) < 0) {
        throw std::runtime_error("cannot write to test archive '" + m_Path + "': " + Reason(m_Archive));
    }
}

uint64_t ZipWriter::EntryDataOffset(const std::string& archivePath, const std::string& entryName) {
    std::ifstream in(archivePath, std::ios::binary);
    std::vector<char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The end record is the last "PK\5\6"; the test archives carry no comment.
    if (b.size() < 22) {
        throw std::runtime_error("test archive is too short");
    }
    // The end record is 22 bytes when it has no comment, so it starts exactly that far from the
    // end.
    size_t end = b.size() - 22;
    if (Le(b, end, 4) != 0x06054b50) {
        throw std::runtime_error("test archive has no end record");
    }
    // The end record holds the entry count at offset 10 and the start of the central directory at
    // offset 16.
    size_t count = Le(b, end + 10, 2);
    size_t at = Le(b, end + 16, 4);
    for (size_t i = 0; i < count; ++i) {
        size_t nameLen = Le(b, at + 28, 2), extraLen = Le(b, at + 30, 2), commentLen = Le(b, at + 32, 2);
        std::string name(b.data() + at + 46, nameLen);
        if (name == entryName) {
            // The local header has 30 fixed bytes, then name and extra field. Their lengths are
            // read from the local header itself, as its extra field can differ from the central
            // one. A header at 0 with a 5-byte name and no extra field puts the data at 35.
            size_t local = Le(b, at + 42, 4);
            return local + 30 + Le(b, local + 26, 2) + Le(b, local + 28, 2);
        }
        // A central record is 46 fixed bytes followed by name, extra field and comment.
        at += 46 + nameLen + extraLen + commentLen;
    }
    throw std::runtime_error("test archive has no entry '" + entryName + "'");
}

void ZipWriter::Overwrite(const std::string& path, uint64_t offset, std::string_view bytes) {
    // Opening for both reading and writing keeps the existing content, where writing alone would
    // empty the file. A missing file is not created.
    std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(static_cast<std::streamoff>(offset));
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A failed open or seek leaves the stream in a failed state, so this one test covers those
    // steps too.
    if (!f) {
        throw std::runtime_error("cannot damage test archive '" + path + "'");
    }
}

} // namespace testsupport
