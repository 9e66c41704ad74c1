// Makes a content file from what came instead of it: a patch applied to the local copy (its base)
// or a compressed whole form decoded, into a temporary file beside the target; the result replaces
// the target (one rename) only once its MD5 is the listed one. The base, the downloaded frame and
// the new file are mapped, not read into memory, and the decoder's window is capped, so the
// anonymous memory of an apply stays small whatever the files' sizes.
// Thread rule: Apply runs on any thread (the sync runs it on one of its own); calls share nothing.
// Lifetime: static functions; the temporary file never outlives a call.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

class PatchApplier {
public:
    // What identifies the version of a file the comparison saw, so a change since is noticed.
    struct FileStamp {
        uint64_t device = 0, inode = 0;
        int64_t size = 0, modifiedNs = 0, changedNs = 0;
        bool operator==(const FileStamp&) const = default;
        // Absent when path is not a regular file (links are not followed).
        static std::optional<FileStamp> Of(const std::string& path);
    };
    struct Job {
        std::string root;   // the data folder: folders on the way to the target are walked link-safely
        std::string target; // the file's local path
        std::string frame;  // the downloaded patch or compressed form
        std::string md5;    // the listed digest and size of the file
        int64_t size = 0;
        std::optional<FileStamp> base; // a patch: the target as the comparison saw it
        int windowLogMax = 0;
    };

    // Throws std::runtime_error saying why the file could not be made (the base changed, the frame
    // is damaged or gives other bytes, the disk is full); the target is then as it was.
    static void Apply(const Job& job);
};
