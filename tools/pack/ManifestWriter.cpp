/*
 * Builds the content manifest from files already lying in the output folder, then signs it and
 * writes text and signature through PackFiles. PreviousSerial supplies the starting point for the
 * new serial, and its result is handed to Write by the caller. Write reads the clock once, so
 * serial and expiry rest on the same moment.
 */
#include "tools/pack/ManifestWriter.h"
#include "tools/pack/PackFiles.h"

#include "engine/core/Md5.h"
#include "engine/core/WallClock.h"
#include "engine/hotcode/CodeSignature.h"

#include <algorithm>
#include <chrono>
#include <iostream>

namespace fs = std::filesystem;

int64_t ManifestWriter::PreviousSerial(const fs::path& outDir) {
    const fs::path path = outDir / ContentManifest::FILE_NAME;
    if (!fs::exists(path)) return 0;
    try {
        return ContentManifest::Parse(PackFiles::ReadText(path.string())).serial;
    } catch (const std::exception& e) {
        std::cerr << "warning: the previous " << path.string() << " does not read (" << e.what()
                  << "); the serial starts from the clock\n";
        // With 0 the maximum taken in Write falls to the current time, so a damaged manifest does
        // not stop the pack.
        return 0;
    }
}

ContentManifest ManifestWriter::Write(const fs::path& outDir, const std::vector<std::string>& names,
                                      const std::vector<uint8_t>& secretKey, int64_t validSeconds,
                                      int64_t previousSerial) {
    const int64_t now =
        std::chrono::duration_cast<std::chrono::seconds>(engine::WallClock::Now().time_since_epoch()).count();
    ContentManifest manifest;
    // With a previous serial of 2000 and a clock at 1500 this gives 2001; with 1000 and 1500 it
    // gives 1500. The serial therefore rises even if the clock has gone back.
    manifest.serial = std::max(previousSerial + 1, now);
    manifest.expires = now + validSeconds;
    for (const std::string& name : names) {
        const fs::path path = outDir / name;
        // Hash and size come from two separate looks at the file, so it must be complete and
        // unchanging by now.
        manifest.files[name] = {engine::Sha256File(path.string()), static_cast<int64_t>(fs::file_size(path))};
    }
    const std::string text = manifest.ToJson();
    // The same bytes are signed and written; any change to the text between the two would break
    // verification.
    const std::vector<uint8_t> bytes(text.begin(), text.end());
    // The signature first: a server caught between the two writes serves a pair that does not
    // verify, which a launcher refuses and fetches again, never a new text under an old signature
    // that happens to pass.
    PackFiles::Write((outDir / ContentManifest::SIGNATURE_NAME).string(), engine::CodeSignature::Sign(secretKey, bytes),
                     0644, true);
    PackFiles::Write((outDir / ContentManifest::FILE_NAME).string(), bytes, 0644, true);
    return manifest;
}
