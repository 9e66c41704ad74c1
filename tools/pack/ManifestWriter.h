// Writes the signed manifest of a content folder: "manifest.json" with the SHA-256 and size of
// the named files and "manifest.json.sig", its detached Ed25519 signature. The serial grows with
// every pack: it is above the folder's previous manifest and never below the current time in
// seconds, so packs made on another machine or into a fresh folder still count as newer.
// Thread rule: single-threaded tool. Lifetime: stateless.
#pragma once

#include "Main/update/ContentManifest.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

class ManifestWriter {
public:
    // previousSerial: the serial of the folder's manifest before this pack (PreviousSerial, read
    // before the folder was emptied).
    static ContentManifest Write(const std::filesystem::path& outDir, const std::vector<std::string>& names,
                                 const std::vector<uint8_t>& secretKey, int64_t validSeconds, int64_t previousSerial);
    // The serial of the folder's current manifest, or 0 when there is none that reads.
    static int64_t PreviousSerial(const std::filesystem::path& outDir);
};
