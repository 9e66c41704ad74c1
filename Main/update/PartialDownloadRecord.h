// The small record kept beside a file whose download is under way ("<path>.part"): the list
// entry's digest and size and the validator (ETag, else Last-Modified) of the bytes already on
// disk, so that a partial file survives a restart and is resumed only while it is still the same
// file on the server. Thread rule: main thread. Lifetime: removed when the file completes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

class PartialDownloadRecord {
public:
    static constexpr const char* SUFFIX = ".part";
    // Smaller files are fetched again rather than resumed: a record would cost more than it saves.
    static constexpr int64_t MIN_RESUMABLE_SIZE = 256 * 1024;

    std::string md5;
    int64_t size = 0;
    std::string validator;

    static std::string PathFor(const std::string& localPath) { return localPath + SUFFIX; }
    // Absent when there is no record or it cannot be read (a damaged record is ignored).
    static std::optional<PartialDownloadRecord> Read(const std::string& localPath);
    // Replaces the record atomically; failures are logged, never raised: the record only saves data.
    void Write(const std::string& localPath) const;
    static void Remove(const std::string& localPath);
};
