// The patch index ("patches.idx") a content server publishes beside its lists: for a file's
// digest and size, the patches that make it from an older version (named by that version's
// digest) and its compressed whole form, each with its path on the server, size and MD5. Our own
// line format, written by the packer and read by the launcher, which takes it from the server, so
// Parse bounds everything and refuses the whole index at the first line it cannot trust.
//   MIRTO-PATCH-INDEX 1
//   patch|<file md5>|<file size>|<base md5>|patches/<file md5>.<base md5>.patch|<size>|<md5>
//   whole|<file md5>|<file size>|-|patches/<file md5>.zst|<size>|<md5>
// Thread rule: a value, any thread. Lifetime: a value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

class PatchIndex {
public:
    static constexpr const char* FILE_NAME = "patches.idx";
    static constexpr const char* FOLDER = "patches/";
    static constexpr const char* HEADER = "MIRTO-PATCH-INDEX 1";
    static constexpr size_t MAX_BYTES = 32u << 20;
    static constexpr size_t MAX_ENTRIES = 200000;
    // Older versions one file can be patched from (one per earlier release kept).
    static constexpr size_t MAX_BASES = 16;
    static constexpr int64_t MAX_SIZE = int64_t{1} << 48;

    enum class Kind { Patch, Whole };
    struct Entry {
        Kind kind = Kind::Patch;
        std::string target; // the file's MD5, as its list names it
        int64_t targetSize = 0;
        std::string base; // the older version's MD5 (patches only)
        std::string path; // below the content base URL
        int64_t size = 0;
        std::string md5;
        bool operator==(const Entry&) const = default;
    };

    // Throws std::runtime_error starting "patches.idx" naming the line and the reason (quoting at
    // most a short piece of it).
    static PatchIndex Parse(std::string_view text);
    // Sorted by file digest, kind and base: the same entries give the same bytes.
    std::string ToText() const;
    // Throws std::invalid_argument for an entry Parse would refuse (the packer's own check).
    void Add(Entry entry);

    // The patch that makes the file (digest and size as listed) from the version with digest base.
    const Entry* FindPatch(const std::string& target, int64_t targetSize, const std::string& base) const;
    const Entry* FindWhole(const std::string& target, int64_t targetSize) const;
    size_t Count() const { return m_Count; }

    static std::string PatchPath(const std::string& target, const std::string& base);
    static std::string WholePath(const std::string& target);

private:
    // Why the entry cannot stand in an index beside these, or empty.
    std::string Problem(const Entry& entry) const;
    const Entry* Find(Kind kind, const std::string& target, int64_t targetSize, const std::string& base) const;

    std::map<std::string, std::vector<Entry>> m_ByTarget;
    size_t m_Count = 0;
};
