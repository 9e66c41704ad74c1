/*
 * Takes each rerouted file from a queued frame download to a finished target. Reroute turns a
 * choice made by Choose into an item of m_Items, keyed by the frame's local path; Begin, Poll and
 * the lookups find it by that path and treat a path without an item as a plain download. Poll
 * moves an item from Downloading to Applying, then to Done through Finish, or to Whole through
 * FallBack when either step fails. The worker's byte count is corrected on both ways out, so
 * progress stays in terms of the listed sizes. Forget drops the items when the sync is over.
 */
#include "Main/update/PatchDownload.h"

#include "Main/update/ContentFiles.h"
#include "Main/update/ContentPath.h"
#include "Main/update/DownLoadManager.h"
#include "Main/update/NotiConst.h"
#include "Main/update/PartialDownloadRecord.h"
#include "Main/update/SignedContentGate.h"
#include "Main/update/UpdateSettings.h"

#include "Core/config/GameConfig.h"

#include "engine/core/FileUtil.h"
#include "engine/core/Log.h"
#include "engine/core/Zstd.h"
#include "engine/net/WebFetch.h"

#include <chrono>
#include <filesystem>
#include <set>
#include <system_error>

namespace {

const char* Noun(PatchPlan::Route route) { return route == PatchPlan::Route::Patch ? "patch" : "compressed form"; }

// The frame's name in the patch folder comes from the digests, never from the server's path.
std::string FrameName(const PatchIndex::Entry& e) {
    // The name is the same in every run for the same pair of versions, which lets a frame cut
    // short earlier be found and resumed. A patch also carries its base's digest, as patches from
    // different bases give different bytes.
    return e.kind == PatchIndex::Kind::Patch ? e.target + "." + e.base + ".patch" : e.target + ".zst";
}

} // namespace

// Only a future with a state may be waited on: one not yet started, or already read by Poll, has
// none, hence the valid() test.
PatchDownload::~PatchDownload() {
    // An apply still running owns a temporary file beside its target: let it finish and clean up.
    for (auto& [path, item] : m_Items)
        if (item.applying.valid()) item.applying.wait();
}

// Each failure resets m_Index, so an index from an earlier sync is not used with a newer list. The
// signature check sees the raw text before the parser does.
engine::Routine PatchDownload::FetchIndex() {
    if (!UpdateSettings::Current().UsePatches) co_return;
    const std::string url = GameConfig::WebUrl() + PatchIndex::FILE_NAME + "?v=" + GameConfig::VersionStamp();
    auto fetch = std::make_unique<engine::WebFetch>(url, PatchIndex::MAX_BYTES);
    co_await *fetch;
    const std::string whole = ": changed files come whole";
    if (!fetch->Error().empty()) {
        engine::Log::Info(std::string(PatchIndex::FILE_NAME) + " not used (" + engine::Log::Quote(fetch->Error()) +
                          ")" + whole);
        m_Index.reset();
        co_return;
    }
    const std::string text = fetch->Text();
    fetch.reset();
    if (auto refused = m_Signed.Refuses(PatchIndex::FILE_NAME, text)) {
        engine::Log::Error(std::string(PatchIndex::FILE_NAME) + " " + *refused + whole);
        m_Index.reset();
        co_return;
    }
    try {
        // Parse throws on the first bad line, so the index is replaced by a complete one or, in
        // the handler, by none.
        m_Index = std::make_shared<const PatchIndex>(PatchIndex::Parse(text));
        engine::Log::Info(std::string(PatchIndex::FILE_NAME) + ": " + std::to_string(m_Index->Count()) + " entries");
    } catch (const std::exception& e) {
        engine::Log::Error(e.what() + whole);
        m_Index.reset();
    }
}

// Spares the index request when nothing could use it. The actions run parallel to placed.infos,
// index by index, and both size limits are inclusive: a file of exactly minPatchFileSize counts.
bool PatchDownload::WorthAsking(const SyncPlan::Placement& placed, const SyncPlan::Actions& plan) {
    const UpdateSettings& settings = UpdateSettings::Current();
    if (!settings.UsePatches) return false;
    for (size_t i = 0; i < placed.infos.size(); ++i) {
        const SyncPlan::Action a = plan.actions[i];
        const int64_t size = placed.infos[i]->size;
        if ((a == SyncPlan::Action::Fetch || a == SyncPlan::Action::Replace) && size >= settings.minPatchFileSize &&
            size <= settings.maxPatchFileSize)
            return true;
    }
    return false;
}

std::vector<PatchPlan::Choice> PatchDownload::Choose(const SyncPlan::Placement& placed,
                                                     const std::vector<SyncPlan::LocalFile>& local,
                                                     const SyncPlan::Actions& plan) const {
    const UpdateSettings& settings = UpdateSettings::Current();
    return PatchPlan::Decide(placed, local, plan, m_Index.get(),
                             {settings.UsePatches, settings.minPatchFileSize, settings.maxPatchFileSize});
}

// Returns whole unchanged on each path that makes no item, so the caller can queue the result
// either way. The entry's path, digest and size are copied into the item, which therefore does not
// depend on the index staying loaded.
DownLoadInfo PatchDownload::Reroute(const DownLoadInfo& whole, const RomateFileInfo& info,
                                    const PatchPlan::Choice& choice, const std::string& stamp,
                                    std::vector<std::string_view>& queued) {
    if (choice.route == PatchPlan::Route::Whole || !choice.entry) return whole;
    const PatchIndex::Entry& e = *choice.entry;
    const std::string local = ContentFiles::PatchFolder() + FrameName(e);
    // Two entries of one file version and base share a frame: the later comes whole.
    if (m_Items.count(local)) return whole;
    Item item;
    item.route = choice.route;
    item.target = whole.localPath;
    item.wholeUrl = whole.fileUrl;
    item.info = info;
    item.frame.name = e.path;
    item.frame.md5 = e.md5;
    item.frame.size = e.size;
    if (choice.route == PatchPlan::Route::Patch) {
        // The stamp is taken now and checked again by the apply, which may run much later. Without
        // a regular file there is no base, and the file comes whole.
        item.base = PatchApplier::FileStamp::Of(whole.localPath);
        if (!item.base) return whole;
    }
    const bool byDigest = UpdateSettings::Current().ContentQuery == "digest";
    DownLoadInfo d;
    // The query names the frame's version, not the file's: with digests it is the MD5 of the patch
    // or compressed form itself.
    d.fileUrl = GameConfig::WebUrl() + ContentPath::EncodeUrlPath(e.path) + "?v=" + (byDigest ? e.md5 : stamp);
    d.localPath = local;
    d.size = e.size;
    // The item's key stays where it is while the item lives: the view of it does not dangle.
    queued.push_back(m_Items.emplace(local, std::move(item)).first->first);
    return d;
}

// A compressed form needs no base, so only the patch route answers true.
bool PatchDownload::KeepsBase(const DownLoadInfo& queued) const {
    auto it = m_Items.find(queued.localPath);
    return it != m_Items.end() && it->second.route == PatchPlan::Route::Patch;
}

// Only a rerouted download is given ATTEMPTS, since only it has the whole file to fall back on.
void PatchDownload::Begin(ThreadManager& worker, const DownLoadInfo& queued) {
    const bool rerouted = m_Items.count(queued.localPath) > 0;
    m_Host.BeginDownload(worker, queued.fileUrl, queued.localPath, rerouted ? ATTEMPTS : 0);
}

// Called again and again until it returns true, and never blocks on the apply. A fall back returns
// false, and later calls then ask after the target instead of the frame.
bool PatchDownload::Poll(ThreadManager& worker, const DownLoadInfo& queued) {
    auto it = m_Items.find(queued.localPath);
    if (it == m_Items.end()) return DownLoadManager::IsDownOK(queued.localPath);
    Item& item = it->second;
    const std::string& framePath = it->first;
    try {
        switch (item.stage) {
        case Item::Stage::Downloading:
            if (DownLoadManager::IsDownOK(framePath)) {
                StartApply(item, framePath);
            } else if (worker.GaveUp()) {
                // The worker is shared by the downloads, so its giving up counts here only if the
                // event's second parameter is this item's frame.
                const auto& params = worker.CurrentEvent().evParams;
                if (params.size() > 1 && params[1] == framePath)
                    FallBack(worker, item, framePath,
                             std::string("the ") + Noun(item.route) + " could not be downloaded (" +
                                 engine::Log::Quote(worker.GaveUpWhy().substr(0, 200)) + ")");
            }
            return false;
        case Item::Stage::Applying: {
            // A zero wait only asks whether the apply has ended. The get() after it empties the
            // future, so the result is read once.
            if (item.applying.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return false;
            const std::string why = item.applying.get();
            if (why.empty()) {
                Finish(worker, item, framePath);
                return true;
            }
            FallBack(worker, item, framePath, why);
            return false;
        }
        case Item::Stage::Whole: return DownLoadManager::IsDownOK(item.target);
        case Item::Stage::Done: return true;
        }
    } catch (const std::exception& e) {
        // A local fault (a file that cannot be removed or written): no retry would mend it.
        m_Host.FailUpdate("\"" + item.target + "\": " + e.what());
    }
    return false;
}

// The job is a copy, captured by value, so the thread never touches the item or m_Items while the
// main thread goes on using them.
void PatchDownload::StartApply(Item& item, const std::string& framePath) {
    PatchApplier::Job job;
    job.root = GameConfig::DataPath();
    job.target = item.target;
    job.frame = framePath;
    job.md5 = item.info.md5;
    job.size = item.info.size;
    job.base = item.base;
    // The decoder's window limit follows from the settings, at twice the largest file that may be
    // patched, and not from anything the frame claims.
    job.windowLogMax =
        engine::Zstd::WindowLogFor(2 * static_cast<uint64_t>(UpdateSettings::Current().maxPatchFileSize));
    auto run = [job] {
        try {
            PatchApplier::Apply(job);
            return std::string();
        } catch (const std::exception& e) {
            return std::string(e.what());
        }
    };
    // Set before the launch, so both the threaded and the inline apply are picked up by the
    // Applying case at the next Poll.
    item.stage = Item::Stage::Applying;
    try {
        item.applying = std::async(std::launch::async, run);
    } catch (const std::system_error&) {
        // No thread to be had: the apply runs here, in this frame.
        std::promise<std::string> done;
        done.set_value(run());
        item.applying = done.get_future();
    }
}

// The frame's length must be read before the frame is removed. With a listed size of 1000 and a
// frame of 300, 700 is added to the 300 already counted; a negative length counts as 0.
void PatchDownload::Finish(ThreadManager& worker, Item& item, const std::string& framePath) {
    // The list's progress counts the file's listed size once it is in place, not the frame's bytes.
    const int64_t counted = std::max<int64_t>(engine::FileLength(framePath), 0);
    worker.downSize += static_cast<double>(item.info.size - counted);
    ContentFiles::RemoveFile(framePath);
    PartialDownloadRecord::Remove(framePath);
    DownLoadManager::ForgetDownloaded({framePath});
    engine::Log::Error("\"" + engine::Log::Quote(Relative(item.target)) + "\" came as a " +
                       (item.route == PatchPlan::Route::Patch ? "patch" : "compressed file") + ": " +
                       std::to_string(counted) + " bytes instead of " + std::to_string(item.info.size));
    item.stage = Item::Stage::Done;
    // As a download reports its last bytes before it reports the file complete.
    m_Host.OnThreadCompleted(
        NotiData(NotiConst::UPDATE_PROGRESS, worker.allSize > 0 ? worker.downSize / worker.allSize : 0.0, &worker));
    m_Host.OnThreadCompleted(NotiData(NotiConst::UPDATE_DOWNLOAD, item.target, &worker));
}

// Takes the frame's bytes back out of the progress, then clears its file, record and completion
// mark. The target's mark goes too, or the Whole stage could take an older completion for this
// download's.
void PatchDownload::FallBack(ThreadManager& worker, Item& item, const std::string& framePath, const std::string& why) {
    engine::Log::Error("\"" + engine::Log::Quote(Relative(item.target)) + "\" is fetched whole: " + why);
    const int64_t counted = std::max<int64_t>(engine::FileLength(framePath), 0);
    worker.downSize -= static_cast<double>(counted);
    ContentFiles::RemoveFile(framePath);
    PartialDownloadRecord::Remove(framePath);
    DownLoadManager::ForgetDownloaded({framePath, item.target});
    // The base is stale: it goes as any changed file does before its download.
    if (item.route == PatchPlan::Route::Patch) {
        // Only the patch route removes the target here, because KeepsBase made the sync leave it
        // in place.
        ContentFiles::RemoveFile(item.target);
        PartialDownloadRecord::Remove(item.target);
    }
    item.stage = Item::Stage::Whole;
    m_Host.BeginDownload(worker, item.wholeUrl, item.target);
}

// Null for a path that is no frame's, which includes the target after a fall back, so that
// download is checked against the file's own entry. The pointer holds until Forget erases the
// item.
const RomateFileInfo* PatchDownload::QueuedEntry(const std::string& localPath) const {
    auto it = m_Items.find(localPath);
    return it == m_Items.end() ? nullptr : &it->second.frame;
}

bool PatchDownload::IsRerouted(const ThreadManager& worker) const {
    const auto& params = worker.CurrentEvent().evParams;
    return params.size() > 1 && m_Items.count(params[1]) > 0;
}

std::string PatchDownload::Relative(const std::string& localPath) {
    const std::string data = GameConfig::DataPath();
    // Searching backwards from position 0 tests the prefix only: with the data folder "/d/",
    // "/d/a/b.bin" becomes "a/b.bin" and other paths stay as they are.
    return localPath.rfind(data, 0) == 0 ? localPath.substr(data.size()) : localPath;
}

std::string PatchDownload::ShownName(const std::string& localPath) const {
    auto it = m_Items.find(localPath);
    if (it == m_Items.end()) return Relative(localPath);
    return Relative(it->second.target) + (it->second.route == PatchPlan::Route::Patch ? " (patch)" : " (compressed)");
}

// Erasing an item whose apply still runs blocks until it ends, as a future from std::async does
// when destroyed. The views Reroute added to queued point at these keys and end here.
void PatchDownload::Forget(const std::vector<DownLoadInfo>& rerouted) {
    for (const DownLoadInfo& d : rerouted) m_Items.erase(d.localPath);
}

void PatchDownload::RemoveStale(const std::vector<DownLoadInfo>& rerouted) {
    namespace fs = std::filesystem;
    std::set<std::string> keep;
    for (const DownLoadInfo& d : rerouted) {
        keep.insert(d.localPath);
        keep.insert(PartialDownloadRecord::PathFor(d.localPath));
    }
    std::error_code ec;
    const fs::path folder = ContentFiles::PatchFolder();
    // A link in the folder's place is removed, never followed into whatever it points at.
    if (fs::is_symlink(fs::symlink_status(folder.parent_path(), ec))) {
        fs::remove(folder.parent_path(), ec);
        return;
    }
    // Names are gathered first and removed afterwards, since removing entries during the walk
    // leaves it unspecified what the iterator still sees. A missing folder sets ec and the loop
    // does not start.
    std::vector<std::string> stale;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (!keep.count(it->path().string())) stale.push_back(it->path().string());
    // Only the launcher writes there; a folder or link in it is removed without being followed.
    for (const std::string& path : stale) fs::remove_all(path, ec);
}
