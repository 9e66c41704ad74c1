#include "Main/update/FileListSync.h"

#include "Main/update/ContentFiles.h"
#include "Main/update/ContentPath.h"
#include "Main/update/ContentSettleState.h"
#include "Main/update/DownLoadManager.h"
#include "Main/update/MainListNames.h"
#include "Main/update/PartialDownloadRecord.h"
#include "Main/update/SpaceWait.h"
#include "Main/update/UpdateSettings.h"

#include "Core/config/GameConfig.h"

#include "engine/core/DigestPool.h"
#include "engine/core/FileUtil.h"
#include "engine/core/Log.h"
#include "engine/net/WebRequestManager.h"
#include "engine/runtime/Engine.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <unordered_set>

namespace {

constexpr const char* MAIN_FILE_LIST = "files.txt";

using engine::ParentFolder;
using Action = SyncPlan::Action;

} // namespace

FileListSync::FileListSync(DownLoadManager& host, ContentSettleState& settle, const SignedContentGate& signedContent,
                           MainListNames& mainList)
    : m_Host(host), m_Settle(settle), m_MainList(mainList), m_Fetch(host, signedContent), m_Workers(host.threadDic),
      m_Patches(host, signedContent) {}

engine::Routine FileListSync::RequestFile(std::string fileTxt, Callback onFinsh) {
    try {
        auto text = std::make_shared<std::string>();
        auto entries = std::make_shared<std::optional<FileListMap>>();
        co_await m_Fetch.FetchEntries(fileTxt, entries, text);
        if (m_Host.UpdateFailed() || !*entries) co_return;
        if (fileTxt == MAIN_FILE_LIST) {
            m_MainList.Remember(**entries, GameConfig::DataPath());
            // Once every file arrived the list describes the data folder: later starts (the code
            // check, the repair) compare with this copy, never with the one the app shipped.
            onFinsh = [this, text, onFinsh = std::move(onFinsh)] {
                try {
                    engine::AtomicWriteFile(GameConfig::DataPath() + MAIN_FILE_LIST, *text);
                } catch (const std::exception& e) {
                    m_Host.FailUpdate(std::string("file list ") + MAIN_FILE_LIST +
                                      ": the local copy cannot be written: " + e.what());
                    return;
                }
                if (onFinsh) onFinsh();
            };
        } else {
            text.reset();
        }
        (void)m_Host.StartRoutine(m_Host.UpdateRescesource(fileTxt, std::move(**entries), std::move(onFinsh)),
                                  "UpdateRescesource");
    } catch (const std::exception& e) {
        m_Host.FailUpdate("file list " + fileTxt + ": " + e.what());
    }
}

SyncPlan::Placement FileListSync::Place(const std::string& listName, const FileListMap& entries,
                                        const std::string& dataPath) {
    SyncPlan::Placement placed = SyncPlan::Place(listName, entries, dataPath);
    for (const std::string& line : placed.refused) engine::Log::Error(line);
    return placed;
}

std::vector<SyncPlan::LocalFile> FileListSync::LocalFacts(const SyncPlan::Placement& placed) {
    const std::vector<std::string>& paths = placed.localPaths;
    std::vector<SyncPlan::LocalFile> local(paths.size());
    engine::DigestPool::Md5FilesInto(paths, [&local](size_t i) -> engine::FileDigest& { return local[i].digest; });
    for (size_t i = 0; i < paths.size(); ++i) {
        if (!SyncPlan::NeedsPartialFacts(*placed.infos[i], local[i].digest)) continue;
        if (auto record = PartialDownloadRecord::Read(paths[i]))
            local[i].partial = std::make_unique<const PartialDownloadRecord>(std::move(*record));
        local[i].length = engine::FileLength(paths[i]);
    }
    return local;
}

std::shared_ptr<SyncQueue> FileListSync::Prepare(const std::shared_ptr<const SyncPlan::Placement>& placed,
                                                 const SyncPlan::Actions& plan,
                                                 const std::vector<SyncPlan::LocalFile>& local,
                                                 const std::vector<PatchPlan::Choice>& routes, const std::string& stamp,
                                                 std::vector<std::string_view>& queued) {
    const std::string dataPath = GameConfig::DataPath();
    auto queue = std::make_shared<SyncQueue>(placed, stamp, dataPath);
    std::unordered_set<std::string> folders;
    for (size_t i = 0; i < placed->infos.size(); ++i) {
        const RomateFileInfo& info = *placed->infos[i];
        const std::string& path = placed->localPaths[i];
        // Also for files that turn out to be current.
        if (std::string folder = ParentFolder(path); folders.insert(folder).second) ContentFiles::PrepareFolder(folder);
        const Action action = plan.actions[i];
        if (action == Action::Keep) continue;
        // A file of the data folder changes from here on.
        m_Settle.MarkUnsettled();
        if (local[i].digest.exists && !local[i].digest.md5) engine::Log::Error(local[i].digest.error);
        queued.push_back(path);
        // A file that comes as a patch keeps its local copy as the patch's base.
        bool keepsBase = false;
        if (routes[i].route != PatchPlan::Route::Whole && routes[i].entry) {
            DownLoadInfo whole;
            whole.fileUrl = SyncQueue::FileUrl(path.substr(dataPath.size()), info, stamp);
            whole.localPath = path;
            whole.size = info.size;
            DownLoadInfo routed = m_Patches.Reroute(whole, info, routes[i], stamp, queued);
            keepsBase = m_Patches.KeepsBase(routed);
            if (routed.localPath != path) {
                queue->AddRerouted(i, std::move(routed));
            } else {
                queue->Add(i);
            }
        } else {
            queue->Add(i);
        }
        if (action == Action::Replace && !keepsBase) {
            ContentFiles::RemoveFile(path);
            PartialDownloadRecord::Remove(path);
        }
    }
    return queue;
}

engine::Routine FileListSync::UpdateRescesource(std::string fileName, FileListMap entries, Callback onFinsh) {
    std::shared_ptr<SyncQueue> queue;
    const std::string dataPath = GameConfig::DataPath();
    int64_t missing = 0;
    try {
        const std::string stamp = GameConfig::VersionStamp();
        if (m_Host.onDownLoad) m_Host.onDownLoad(fileName, "正在检查资源:", 0.0f);
        engine::CreateDirectories(dataPath);
        m_Host.allSize = 0;

        // Held by the queue for the downloads: the placed paths are the queued files' paths.
        auto placed = std::make_shared<const SyncPlan::Placement>(Place(fileName, entries, dataPath));
        const std::vector<SyncPlan::LocalFile> local = LocalFacts(*placed);
        const SyncPlan::Actions plan = SyncPlan::Decide(*placed, local);
        // Asked for only when a file to fetch is large enough to come as a patch.
        if (m_Patches.WorthAsking(*placed, plan)) {
            co_await m_Host.StartRoutine(m_Patches.FetchIndex(), "FetchPatchIndex");
            if (m_Host.UpdateFailed()) co_return;
        }
        const std::vector<PatchPlan::Choice> routes = m_Patches.Choose(*placed, local, plan);
        // Fetched again in this run (a repair, a second sync of a list): done only once it arrives anew.
        std::vector<std::string_view> queued;
        try {
            queue = Prepare(placed, plan, local, routes, stamp, queued);
        } catch (const std::exception&) {
            DownLoadManager::ForgetDownloaded(queued);
            throw;
        }
        DownLoadManager::ForgetDownloaded(queued);
        m_Host.allSize = plan.allSize;
        missing = plan.missingBytes;
        const bool onlySync = fileName == MAIN_FILE_LIST && m_Host.threadDic.empty();
        PartialDownloadRecord::RemoveUnlisted(placed->localPaths, onlySync);
        if (onlySync) PatchDownload::RemoveStale(queue->Rerouted());
    } catch (const std::exception& e) {
        m_Host.FailUpdate("file list " + fileName + ": " + e.what());
        co_return;
    }
    // Nothing is fetched while the disk cannot hold what is missing.
    if (missing > 0) {
        auto enough = std::make_shared<bool>(false);
        co_await SpaceWait::Until(m_Host, dataPath, static_cast<uint64_t>(missing), enough);
        if (!*enough) {
            if (!m_Host.UpdateFailed()) engine::Log::Error("file list " + fileName + " is given up: no space left");
            DropListWorkers(fileName, *queue, {});
            co_return;
        }
    }

    ThreadManager& w = m_Workers.Get(fileName, 0);
    w.fileName = fileName;
    w.downSize = 0;
    w.allSize = static_cast<double>(m_Host.allSize);
    m_Workers.ResetShown(fileName);

    const size_t slots =
        std::min(queue->Size(), static_cast<size_t>(std::clamp(UpdateSettings::Current().ParallelDownloads,
                                                               UpdateSettings::MIN_PARALLEL_DOWNLOADS,
                                                               UpdateSettings::MAX_PARALLEL_DOWNLOADS)));
    auto givenUp = std::make_shared<bool>(false);
    // The files being downloaded when the loop ended early: their entries go with the workers.
    auto running = std::make_shared<std::vector<std::string>>();
    if (slots > 1)
        co_await DownloadAtOnce(fileName, queue, slots, givenUp, running);
    else
        co_await DownloadInTurn(fileName, queue, givenUp, running);
    if (m_Host.UpdateFailed()) co_return;
    if (*givenUp) {
        // Only after the start (FailUpdate ended the flow otherwise): this list is given up.
        engine::Log::Error("file list " + fileName + " is given up: a file of it cannot be written");
        DropListWorkers(fileName, *queue, *running);
        co_return;
    }
    m_Host.GetEngine().RequestReadyFrame();
    co_await engine::EndOfFrame{};
    DropListWorkers(fileName, *queue, {});
    DownLoadManager::CallBack(onFinsh);
    // A sync the game logic asked for after the start: its files are flushed like the start's.
    if (m_Host.FlowDone()) m_Settle.SettleContent();
}

void FileListSync::BeginFile(ThreadManager& worker, const SyncQueue& queue, size_t i, const DownLoadInfo& d) {
    engine::Log::Error("开始下载:" + engine::Log::Quote(d.fileUrl));
    // The worker checks what arrives against the entry, and records it for resuming.
    QueuedFile& queued = m_QueuedEntries[queue.Target(i)];
    queued.info = queue.Entry(i);
    ++queued.holds;
    m_Patches.Begin(worker, d);
}

void FileListSync::EndFile(const std::string& target) {
    auto it = m_QueuedEntries.find(target);
    if (it != m_QueuedEntries.end() && --it->second.holds == 0) m_QueuedEntries.erase(it);
}

engine::Routine FileListSync::DownloadInTurn(std::string fileName, std::shared_ptr<const SyncQueue> queue,
                                             std::shared_ptr<bool> givenUp,
                                             std::shared_ptr<std::vector<std::string>> running) {
    for (size_t i = 0; i < queue->Size(); ++i) {
        const DownLoadInfo d = queue->At(i);
        BeginFile(m_Workers.Get(fileName, 0), *queue, i, d);
        // The worker takes the file up in the next frame; the wait for the transfer itself is paced.
        m_Host.GetEngine().RequestReadyFrame();
        while (!m_Patches.Poll(m_Workers.Get(fileName, 0), d)) {
            if (m_Host.UpdateFailed()) co_return;
            if (m_Workers.Get(fileName, 0).Failed()) {
                *givenUp = true;
                running->push_back(queue->Target(i));
                co_return;
            }
            co_await engine::EndOfFrame{};
        }
        EndFile(queue->Target(i));
    }
}

engine::Routine FileListSync::DownloadAtOnce(std::string fileName, std::shared_ptr<const SyncQueue> queue, size_t slots,
                                             std::shared_ptr<bool> givenUp,
                                             std::shared_ptr<std::vector<std::string>> running) {
    // Every worker counts the bytes of the files it took up; the list's progress sums them.
    const double total = m_Workers.Get(fileName, 0).allSize;
    for (size_t s = 1; s < slots; ++s) {
        ThreadManager& w = m_Workers.Get(fileName, s);
        w.fileName = fileName;
        w.downSize = 0;
        w.allSize = total;
    }
    // Each transfer may hold a connection of its own (HTTP/1.1) or share one (HTTP/2).
    m_Host.GetEngine().GetService<engine::WebRequestManager>().SetMaxHostConnections(static_cast<long>(slots));

    // The queue index each worker downloads, with its download as handed over.
    std::vector<std::optional<std::pair<size_t, DownLoadInfo>>> busy(slots);
    auto keepRunning = [&] {
        for (const auto& b : busy)
            if (b) running->push_back(queue->Target(b->first));
    };
    size_t next = 0, done = 0;
    while (done < queue->Size()) {
        if (m_Host.UpdateFailed()) co_return;
        for (size_t s = 0; s < slots; ++s) {
            if (m_Workers.Get(fileName, s).Failed()) {
                *givenUp = true;
                keepRunning();
                co_return;
            }
            if (busy[s] && m_Patches.Poll(m_Workers.Get(fileName, s), busy[s]->second)) {
                EndFile(queue->Target(busy[s]->first));
                busy[s].reset();
                ++done;
            }
        }
        // Free workers take the next files in list order, the lowest worker first: the pump
        // serves the workers in that order, so the files also start in list order.
        bool started = false;
        for (size_t s = 0; s < slots && next < queue->Size(); ++s) {
            if (busy[s]) continue;
            busy[s].emplace(next, queue->At(next));
            BeginFile(m_Workers.Get(fileName, s), *queue, next, busy[s]->second);
            ++next;
            started = true;
        }
        if (started) m_Host.GetEngine().RequestReadyFrame();
        if (done < queue->Size()) co_await engine::EndOfFrame{};
    }
}

void FileListSync::DropListWorkers(const std::string& fileName, const SyncQueue& queue,
                                   const std::vector<std::string>& running) {
    // The last parallel sync gone: other requests to the host are no longer held to its cap.
    if (m_Workers.Drop(fileName) && !m_Workers.AnyParallel())
        m_Host.GetEngine().GetService<engine::WebRequestManager>().SetMaxHostConnections(0);
    for (const std::string& target : running) EndFile(target);
    m_Patches.Forget(queue.Rerouted());
}

void FileListSync::Abandon() {
    m_Workers.Clear();
    m_QueuedEntries.clear();
    m_Host.GetEngine().GetService<engine::WebRequestManager>().SetMaxHostConnections(0);
}

void FileListSync::Pump() {
    // A turn may end a sync and drop its workers: the order is a snapshot, each worker checked.
    for (ThreadManager* w : m_Workers.InTurnOrder())
        if (w && m_Workers.Holds(w)) w->OnUpdate();
}

const RomateFileInfo* FileListSync::QueuedEntry(const std::string& localPath) const {
    auto it = m_QueuedEntries.find(localPath);
    return it == m_QueuedEntries.end() ? m_Patches.QueuedEntry(localPath) : &it->second.info;
}

engine::Routine FileListSync::CheckSubGameRequestFile(std::string fileTxt, BoolCallback onFinsh) {
    try {
        auto entries = std::make_shared<std::optional<FileListMap>>();
        co_await m_Fetch.FetchEntries(fileTxt, entries, std::make_shared<std::string>());
        if (m_Host.UpdateFailed() || !*entries) co_return;
        co_await m_Host.CheckSubGameUpdateRescesource(std::move(**entries), std::move(onFinsh));
    } catch (const std::exception& e) {
        m_Host.FailUpdate("module list " + fileTxt + ": " + e.what());
    }
}

engine::Routine FileListSync::CheckSubGameUpdateRescesource(FileListMap entries, BoolCallback onFinsh) {
    bool needUpdate = false;
    try {
        const std::string dataPath = GameConfig::DataPath();
        engine::CreateDirectories(dataPath);
        const SyncPlan::Placement placed = Place("module list", entries, dataPath);
        const SyncPlan::Check check = SyncPlan::DecideCheck(placed, engine::DigestPool::Md5Files(placed.localPaths));
        const size_t seen = check.stale ? *check.stale + 1 : placed.localPaths.size();
        for (size_t i = 0; i < seen; ++i) {
            const std::string& local = placed.localPaths[i];
            std::string folder = ParentFolder(local);
            engine::Log::Error("localfile======================" + local);
            engine::Log::Error("path======================" + folder);
            ContentFiles::PrepareFolder(folder);
        }
        if (check.stale) {
            const std::string& local = placed.localPaths[*check.stale];
            // The main list owns the files it names: a module list that disagrees with it must not
            // delete one (the next main sync would fetch it back, and the two would take turns).
            if (check.exists) {
                if (m_MainList.Names(dataPath, local))
                    engine::Log::Error("module list and main list disagree about \"" + local +
                                       "\": the module check does not delete it (conflict)");
                else
                    ContentFiles::RemoveFile(local);
            }
            needUpdate = true;
        }
    } catch (const std::exception& e) {
        m_Host.FailUpdate(std::string("module check: ") + e.what());
        co_return;
    }
    if (onFinsh) onFinsh(needUpdate);
    m_Host.GetEngine().RequestReadyFrame();
    co_await engine::NextFrame{};
}
