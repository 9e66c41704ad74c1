/*
 * Streams files into a ZIP through libarchive, one entry at a time. The constructor opens the
 * archive, each Add writes a header and then the file's data, and Close finishes it. All three
 * work on the one handle in Impl and turn libarchive errors into exceptions. Call Close after the
 * last Add, since the destructor finishes an open archive without reporting failure.
 */
#include "tools/pack/ZipPackWriter.h"

#include <archive.h>
#include <archive_entry.h>

#include <fstream>
#include <stdexcept>
#include <vector>

namespace {
// 2020-01-01T00:00:00Z: a fixed time keeps the archive's bytes independent of the build machine.
constexpr time_t FIXED_TIME = 1577836800;

// libarchive may have no text for an error and then returns null, which must not be appended to a
// string.
std::string Message(archive* a, const std::string& what) {
    const char* m = archive_error_string(a);
    return what + ": " + (m ? m : "unknown archive error");
}
} // namespace

// Defined here so that the header needs no libarchive types.
struct ZipPackWriter::Impl {
    archive* a = nullptr;
    std::string path;
    bool closed = false;
};

ZipPackWriter::ZipPackWriter(const std::string& archivePath) : m_Impl(std::make_unique<Impl>()) {
    m_Impl->path = archivePath;
    m_Impl->a = archive_write_new();
    archive_write_set_format_zip(m_Impl->a);
    archive_write_set_options(m_Impl->a, "zip:compression=deflate,zip:hdrcharset=UTF-8");
    if (archive_write_open_filename(m_Impl->a, archivePath.c_str()) != ARCHIVE_OK) {
        std::string m = Message(m_Impl->a, "cannot create " + archivePath);
        // The destructor does not run when the constructor throws, so the handle has to be freed
        // here.
        archive_write_free(m_Impl->a);
        m_Impl->a = nullptr;
        throw std::runtime_error(m);
    }
}

ZipPackWriter::~ZipPackWriter() {
    if (m_Impl->a) {
        if (!m_Impl->closed) archive_write_close(m_Impl->a);
        archive_write_free(m_Impl->a);
    }
}

void ZipPackWriter::Add(const std::string& entryName, const std::string& sourcePath) {
    std::ifstream in(sourcePath, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + sourcePath);
    in.seekg(0, std::ios::end);
    // The size goes into the entry header, which is written before any data, so it is measured by
    // seeking to the end and back.
    auto size = static_cast<la_int64_t>(in.tellg());
    in.seekg(0);
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname_utf8(e, entryName.c_str());
    archive_entry_set_size(e, size);
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_perm(e, 0644);
    archive_entry_set_mtime(e, FIXED_TIME, 0);
    if (archive_write_header(m_Impl->a, e) != ARCHIVE_OK) {
        archive_entry_free(e);
        throw std::runtime_error(Message(m_Impl->a, "cannot add " + entryName + " to " + m_Impl->path));
    }
    archive_entry_free(e);
    std::vector<char> buf(1 << 16);
    // The last read comes up short and ends the loop, but gcount still tells how much arrived:
    // 70000 bytes go out as 65536 and then 4464. An empty file writes no data.
    while (in) {
        in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
        std::streamsize n = in.gcount();
        if (n > 0 && archive_write_data(m_Impl->a, buf.data(), static_cast<size_t>(n)) < 0)
            throw std::runtime_error(Message(m_Impl->a, "cannot write " + entryName + " to " + m_Impl->path));
    }
}

void ZipPackWriter::Close() {
    // Set before the attempt, so that after a failed close the destructor only frees the handle.
    m_Impl->closed = true;
    if (archive_write_close(m_Impl->a) != ARCHIVE_OK)
        throw std::runtime_error(Message(m_Impl->a, "cannot finish " + m_Impl->path));
}
