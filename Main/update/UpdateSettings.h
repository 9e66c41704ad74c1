// The bounds and knobs of the content update: how much a server may make the launcher hold in
// memory or on disk, how fast it retries, and how content URLs are made cacheable. The launcher's
// command line and settings file set the fields before the flow starts; the flow reads Current().
// Thread rule: main thread (set before the engine runs). Lifetime: one process-wide value, held by
// engine::ProcessState.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct UpdateSettings {
    // Fetches kept in memory.
    uint64_t maxVersionRecordBytes = 1ull << 20;
    uint64_t maxFileListBytes = 64ull << 20;
    // Any other body kept in memory (error pages, refused answers).
    uint64_t maxMemoryBodyBytes = 64ull << 10;
    // List entries: a longer path or segment is skipped with an error; a larger size is refused.
    size_t maxPathBytes = 4096;
    size_t maxSegmentBytes = 255;
    int64_t maxFileSize = int64_t{1} << 48;
    // The package archive and what its extraction may write.
    uint64_t maxArchiveBytes = 4ull << 30;
    uint64_t maxCompressionRatio = 1000;
    // Free space kept beyond what a download or an extraction needs.
    uint64_t freeSpaceMargin = 16ull << 20;
    // A sync short of free space waits for it, checking again after a pause that doubles from the
    // first to the last; a run nobody watches gives up (the update fails) once it has waited this
    // long, while one somebody watches (unset) waits as long as it takes.
    double spaceCheckFirstSeconds = 0.5;
    double spaceCheckMaxSeconds = 8.0;
    std::optional<double> spaceWaitSeconds;
    // Spacing of the retries of one file or list: the first at once, then full jitter between 0
    // and a bound that doubles from retryBaseSeconds up to retryMaxSeconds.
    double retryBaseSeconds = 0.25;
    double retryMaxSeconds = 30.0;
    // What follows "?v=" in list and file URLs: "stamp" (a fresh version stamp) or "digest" (the
    // file's MD5 from its list, so a cache keeps each version of a file once).
    std::string ContentQuery = "stamp";
    // Files one sync downloads at once, each through its own worker; 1 downloads them one after
    // another. The transfers share the engine's connections to the server (at most this many).
    static constexpr int MIN_PARALLEL_DOWNLOADS = 1;
    static constexpr int MAX_PARALLEL_DOWNLOADS = 64;
    int ParallelDownloads = 1;
    // Where the server publishes a patch index: a changed file comes as a patch from the local
    // copy, a missing one in its compressed form, when the index lists one. Files outside the size
    // limits always come whole (the index is not even asked for when only smaller files changed:
    // keep the packer's --patch-min-size at or above the minimum); the decoder's window is bounded
    // by the maximum.
    bool UsePatches = true;
    int64_t minPatchFileSize = 64 * 1024;
    int64_t maxPatchFileSize = int64_t{128} << 20;
    // Mirrors: base addresses (scheme, host, port) serving the same content as the content server,
    // in order of preference; the first is always GameConfig's server (ContentMirrors reads them).
    // Empty: the content server alone.
    static constexpr size_t MAX_MIRRORS = 16;
    std::vector<std::string> Mirrors;
    // A version record refused for the server's identity (its certificate, host name or key, the
    // device clock, an https address sent on to plain http) ends the update at once instead of
    // being retried: for runs nobody watches, where no one can mend the network or the clock.
    bool EndOnRefusedServer = false;

    static UpdateSettings& Current();
};
