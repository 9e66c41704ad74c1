// The file-list sync: fetches a list, compares it with the data folder (SyncPlan), carries the plan
// out and downloads the queue through the list's workers, one file after another or several at
// once, reporting progress; and the module check's check-only pass.
// Thread rule: main thread; its routines are hosted by the orchestrator. Lifetime: owned by the
// orchestrator, which drops the workers (DropAllWorkers) while Instance still names it.
#pragma once

#include "Main/update/DownLoadInfo.h"
#include "Main/update/FileListMap.h"
#include "Main/update/ListFetch.h"
#include "Main/update/PatchDownload.h"
#include "Main/update/PatchPlan.h"
#include "Main/update/RomateFileInfo.h"
#include "Main/update/SyncPlan.h"
#include "Main/update/SyncQueue.h"
#include "Main/update/SyncWorkers.h"

#include "engine/routine/Routine.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class ContentSettleState;
class DownLoadManager;
class MainListNames;
class SignedContentGate;

class FileListSync {
public:
    using Callback = std::function<void()>;
    using BoolCallback = std::function<void(bool)>;

    FileListSync(DownLoadManager& host, ContentSettleState& settle, const SignedContentGate& signedContent,
                 MainListNames& mainList);

    engine::Routine RequestFile(std::string fileTxt, Callback onFinsh);
    engine::Routine UpdateRescesource(std::string fileName, FileListMap entries, Callback onFinsh);
    engine::Routine CheckSubGameRequestFile(std::string fileTxt, BoolCallback onFinsh);
    engine::Routine CheckSubGameUpdateRescesource(FileListMap entries, BoolCallback onFinsh);

    // One turn for every worker still held, in the pump's order.
    void Pump();
    double ListFraction(const ThreadManager& worker) { return m_Workers.ListFraction(worker); }
    // The list entry of the file a worker downloads at that local path, while it downloads.
    const RomateFileInfo* QueuedEntry(const std::string& localPath) const;
    void DropAllWorkers() { m_Workers.Clear(); }
    // The worker downloads a patch or a compressed form instead of its file.
    bool DownloadsPatch(const ThreadManager& worker) const { return m_Patches.IsRerouted(worker); }
    std::string ShownName(const std::string& localPath) const { return m_Patches.ShownName(localPath); }
    // Forgets every sync in flight (their routines stopped): workers, queued entries, the cap.
    void Abandon();

private:
    // The placed entries of a list, their refusals logged.
    static SyncPlan::Placement Place(const std::string& listName, const FileListMap& entries,
                                     const std::string& dataPath);
    // What the data folder holds at each placed path; every digest made at once across the cores.
    static std::vector<SyncPlan::LocalFile> LocalFacts(const SyncPlan::Placement& placed);
    // Carries the plan out; returns the queue in list order, the local paths queued in queued.
    // routes: which files come as a patch or compressed (PatchDownload::Choose).
    std::shared_ptr<SyncQueue> Prepare(const std::shared_ptr<const SyncPlan::Placement>& placed,
                                       const SyncPlan::Actions& plan, const std::vector<SyncPlan::LocalFile>& local,
                                       const std::vector<PatchPlan::Choice>& routes, const std::string& stamp,
                                       std::vector<std::string_view>& queued);
    // Downloads the queue one file after another through the list's worker; sets givenUp when a
    // file of it cannot be written (running then names the file it was on).
    engine::Routine DownloadInTurn(std::string fileName, std::shared_ptr<const SyncQueue> queue,
                                   std::shared_ptr<bool> givenUp, std::shared_ptr<std::vector<std::string>> running);
    // Downloads the queue with up to slots files at once, one worker each, started in list order.
    engine::Routine DownloadAtOnce(std::string fileName, std::shared_ptr<const SyncQueue> queue, size_t slots,
                                   std::shared_ptr<bool> givenUp, std::shared_ptr<std::vector<std::string>> running);
    // Hands the queue's i-th file (its download d) to the worker; its entry is known from now on.
    void BeginFile(ThreadManager& worker, const SyncQueue& queue, size_t i, const DownLoadInfo& d);
    // The file at target is in place: its entry goes (unless another sync still downloads it).
    void EndFile(const std::string& target);
    // running: the files still being downloaded when the sync ended early.
    void DropListWorkers(const std::string& fileName, const SyncQueue& queue, const std::vector<std::string>& running);

    DownLoadManager& m_Host;
    ContentSettleState& m_Settle;
    MainListNames& m_MainList;
    ListFetch m_Fetch;
    SyncWorkers m_Workers;
    PatchDownload m_Patches;
    // List entries of the files being downloaded, by local path: the worker checks what arrives
    // against them and records them for resuming once its HEAD answer gave a validator. Held from
    // a file's turn to its arrival (by each sync downloading it), not for the whole queue.
    struct QueuedFile {
        RomateFileInfo info;
        uint32_t holds = 0;
    };
    std::unordered_map<std::string, QueuedFile> m_QueuedEntries;
};
