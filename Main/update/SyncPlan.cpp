#include "Main/update/SyncPlan.h"

#include "Main/update/ContentPath.h"

#include "engine/core/FileUtil.h"
#include "engine/core/Log.h"

#include <algorithm>
#include <limits>
#include <unordered_set>

namespace {

constexpr const char* VERSION_RECORD = "version.txt";

using engine::ParentFolder;

std::string EntryText(const RomateFileInfo& info) {
    return engine::Log::Quote(info.name) + "|" + engine::Log::Quote(info.md5) + "|" + std::to_string(info.size);
}

std::string Refusal(std::string_view listName, const RomateFileInfo& info, const std::string& why) {
    return "file list " + std::string(listName) + ": entry \"" + EntryText(info) + "\" " + why;
}

// The local path of a list entry, or empty with the refusal line when its name must not be used.
std::string SafeLocalPath(std::string_view listName, const RomateFileInfo& info, const std::string& dataPath,
                          std::string& refusal) {
    std::string why;
    std::optional<std::string> relative = ContentPath::Normalise(info.name, why);
    if (!relative) {
        refusal = Refusal(listName, info, "skipped, " + why);
        return {};
    }
    // The launcher's own record is written only once a whole update is done; a list entry that
    // named it would stamp the data folder current in the middle of a sync.
    if (*relative == VERSION_RECORD) {
        refusal = Refusal(listName, info, "refused, it names the launcher's version record");
        return {};
    }
    std::string local = FileListMap::Trim(dataPath + *relative);
    if (!ContentPath::IsInside(dataPath, local)) {
        refusal = Refusal(listName, info, "skipped, outside the data folder");
        return {};
    }
    return local;
}

int64_t CappedSum(int64_t sum, int64_t size) {
    // Each size is capped, but a long list of them could still overflow the sum.
    return size > std::numeric_limits<int64_t>::max() - sum ? std::numeric_limits<int64_t>::max() : sum + size;
}

} // namespace

SyncPlan::Placement SyncPlan::Place(std::string_view listName, const FileListMap& server, const std::string& dataPath) {
    // A path cannot be a file and a folder at once ("a" and "a/b"), nor two entries' file: the
    // later entry is skipped.
    Placement placement;
    // Reserved, so the placed paths never move: the set of files holds views of them, not copies.
    placement.infos.reserve(server.Count());
    placement.localPaths.reserve(server.Count());
    std::unordered_set<std::string_view> files;
    std::unordered_set<std::string> folders;
    for (const auto& [key, info] : server) {
        if (info.name.empty()) continue;
        std::string refusal;
        std::string local = SafeLocalPath(listName, info, dataPath, refusal);
        if (local.empty()) {
            placement.refused.push_back(std::move(refusal));
            continue;
        }
        bool conflict = folders.count(local) > 0 || files.count(local) > 0;
        for (std::string f = ParentFolder(local); !conflict && f.size() > dataPath.size(); f = ParentFolder(f))
            conflict = files.count(f) > 0;
        if (conflict) {
            placement.refused.push_back(
                Refusal(listName, info, "skipped, its path is a file and a folder of the list at once"));
            continue;
        }
        for (std::string f = ParentFolder(local); f.size() > dataPath.size(); f = ParentFolder(f))
            if (!folders.insert(f).second) break;
        placement.infos.push_back(&info);
        placement.localPaths.push_back(std::move(local));
        files.insert(placement.localPaths.back());
    }
    return placement;
}

bool SyncPlan::IsCurrent(const RomateFileInfo& info, const engine::FileDigest& digest) {
    return digest.exists && digest.md5 && *digest.md5 == info.md5;
}

bool SyncPlan::NeedsPartialFacts(const RomateFileInfo& info, const engine::FileDigest& digest) {
    return digest.exists && !IsCurrent(info, digest);
}

SyncPlan::Actions SyncPlan::Decide(const Placement& placed, const std::vector<LocalFile>& local) {
    Actions out;
    out.actions.reserve(placed.infos.size());
    for (size_t i = 0; i < placed.infos.size(); ++i) {
        const RomateFileInfo& info = *placed.infos[i];
        const LocalFile& here = local[i];
        Action action = Action::Fetch;
        if (IsCurrent(info, here.digest)) {
            action = Action::Keep;
        } else if (here.digest.exists) {
            const auto& partial = here.partial;
            const bool sameEntry = partial && partial->md5 == info.md5 && partial->size == info.size;
            action = sameEntry && here.length < info.size ? Action::Resume : Action::Replace;
        }
        if (action != Action::Keep) out.allSize = CappedSum(out.allSize, info.size);
        if (action == Action::Fetch || action == Action::Replace)
            out.missingBytes = CappedSum(out.missingBytes, info.size);
        else if (action == Action::Resume)
            out.missingBytes = CappedSum(out.missingBytes, info.size - std::max<int64_t>(0, here.length));
        out.actions.push_back(action);
    }
    return out;
}

SyncPlan::Check SyncPlan::DecideCheck(const Placement& placed, const std::vector<engine::FileDigest>& local) {
    Check check;
    for (size_t i = 0; i < placed.infos.size(); ++i) {
        if (IsCurrent(*placed.infos[i], local[i])) continue;
        check.stale = i;
        check.exists = local[i].exists;
        break;
    }
    return check;
}
