// The decisions of a file-list sync, apart from disk and server: which entries of the server's
// list may be used and where they live (and the line refusing each other one); then, from what the
// data folder holds there, which files are kept, fetched, replaced or resumed, and where the
// check-only pass stops. FileListSync gathers the facts and carries the actions out.
// Thread rule: pure functions, any thread. Lifetime: values; a placement points into its list.
#pragma once

#include "Main/update/FileListMap.h"
#include "Main/update/PartialDownloadRecord.h"
#include "Main/update/RomateFileInfo.h"

#include "engine/core/DigestPool.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class SyncPlan {
public:
    // The listed entries that may be used, in list order, and their local paths (apart, so that
    // the digests are made from the paths as they are).
    struct Placement {
        std::vector<const RomateFileInfo*> infos;
        std::vector<std::string> localPaths;
        std::vector<std::string> refused; // one error line per refused entry, in list order
    };

    // What the data folder holds at a placed entry's path. The record of a partial download and
    // the file's length are needed only where a file exists and is not current (the record, rare,
    // is held apart: a list of many files keeps a pointer each, not a record).
    struct LocalFile {
        engine::FileDigest digest;
        std::unique_ptr<const PartialDownloadRecord> partial;
        int64_t length = -1;
    };
    enum class Action {
        Keep,    // current: the digest matches exactly
        Fetch,   // missing
        Replace, // another digest (or unreadable): deleted with its record, then fetched
        Resume,  // a partial download of this very entry: kept and resumed
    };
    struct Actions {
        std::vector<Action> actions; // one per placed entry
        int64_t allSize = 0;         // listed sizes of what is fetched, replaced or resumed (capped sum)
        int64_t missingBytes = 0;    // what those still have to write: allSize less the resumed bytes
    };

    // The check-only pass stops at the first placed entry that is not current; a file there goes
    // unless the main list names it, and a missing one stays missing.
    struct Check {
        std::optional<size_t> stale;
        bool exists = false;
    };

    static Placement Place(std::string_view listName, const FileListMap& server, const std::string& dataPath);
    static bool IsCurrent(const RomateFileInfo& info, const engine::FileDigest& digest);
    // The facts beyond the digest matter for this entry (it exists and is not current).
    static bool NeedsPartialFacts(const RomateFileInfo& info, const engine::FileDigest& digest);
    // local is aligned with the placed entries.
    static Actions Decide(const Placement& placed, const std::vector<LocalFile>& local);
    static Check DecideCheck(const Placement& placed, const std::vector<engine::FileDigest>& local);
};
