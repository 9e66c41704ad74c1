// The signed manifest of one content release ("manifest.json", signed by "manifest.json.sig"):
// a serial that grows with every pack, an expiry time, and the SHA-256 and size of the version
// record, every file list and the package archive. The packer writes it; the launcher reads it
// from the content server, so Parse bounds everything it accepts.
// Thread rule: a value, any thread. Lifetime: a value.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

struct ManifestEntry {
    std::string sha256; // 64 lower-case hex digits
    int64_t size = 0;

    static ManifestEntry Of(std::string_view bytes);
    bool operator==(const ManifestEntry&) const = default;
};

class ContentManifest {
public:
    static constexpr const char* FILE_NAME = "manifest.json";
    static constexpr const char* SIGNATURE_NAME = "manifest.json.sig";
    static constexpr int FORMAT = 1;
    static constexpr size_t MAX_BYTES = 1024 * 1024;
    static constexpr size_t MAX_FILES = 10000;
    static constexpr size_t MAX_NAME = 4096;

    int64_t serial = 0;
    int64_t expires = 0; // seconds since 1970-01-01 UTC; not valid from then on
    std::map<std::string, ManifestEntry> files;

    // Throws std::runtime_error starting "manifest.json: " with the reason (quoting at most a
    // short piece of the text) when the text is not a manifest of this format.
    static ContentManifest Parse(std::string_view text);
    std::string ToJson() const;

    // Why bytes received as name must not be used (not listed, another size or digest), or
    // nullopt when they are the listed ones.
    std::optional<std::string> Mismatch(const std::string& name, std::string_view bytes) const;
    // The same for a file on disk, streamed; an unreadable file is a mismatch.
    std::optional<std::string> FileMismatch(const std::string& name, const std::string& path) const;
};
