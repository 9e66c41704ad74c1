// Writes the package archive: a ZIP of files given in order, deflated, with fixed times and
// modes so that the same input always gives the same bytes. The only file of the packer that
// talks to libarchive. Thread rule: single-threaded tool. Lifetime: one archive per object.
#pragma once

#include <memory>
#include <string>

class ZipPackWriter {
public:
    // Throws std::runtime_error naming the archive when it cannot be created.
    explicit ZipPackWriter(const std::string& archivePath);
    ~ZipPackWriter();
    ZipPackWriter(const ZipPackWriter&) = delete;
    ZipPackWriter& operator=(const ZipPackWriter&) = delete;

    // Adds the file at sourcePath under entryName ("/"-separated, UTF-8).
    void Add(const std::string& entryName, const std::string& sourcePath);
    // Finishes the central directory; throws on failure.
    void Close();

private:
    struct Impl;
    std::unique_ptr<Impl> m_Impl;
};
