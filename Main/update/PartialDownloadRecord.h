// The small record of a file whose download is under way: the list entry's digest and size and
// the validator (ETag, else Last-Modified) of the bytes already on disk, so that a partial file
// survives a restart and is resumed only while it is still the same file on the server. Records
// live in a folder of the launcher's own beside the data folder ("<data folder>.resume/<path>.part"),
// so they never meet a listed file. Thread rule: main thread. Lifetime: removed when the file
// completes, and with the files no longer listed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class PartialDownloadRecord {
public:
    static constexpr const char* SUFFIX = ".part";
    // A transfer of a smaller file is recorded only once it was cut: a record written for every
    // small file would cost more than it saves.
    static constexpr int64_t MIN_RESUMABLE_SIZE = 256 * 1024;

    std::string md5;
    int64_t size = 0;
    std::string validator;

    // The record's path for a file of the data folder (a file elsewhere keeps it beside itself).
    static std::string PathFor(const std::string& localPath);
    // The folder holding the records of the data folder's files.
    static std::string Folder();
    // When allowed, removes every record whose file is not among listedPaths (local paths).
    static void RemoveUnlisted(const std::vector<std::string>& listedPaths, bool allowed);
    // Absent when there is no record or it cannot be read (a damaged record is ignored).
    static std::optional<PartialDownloadRecord> Read(const std::string& localPath);
    // Replaces the record atomically; failures are logged, never raised: the record only saves data.
    void Write(const std::string& localPath) const;
    static void Remove(const std::string& localPath);
};
