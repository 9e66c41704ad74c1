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
#include "Main/update/SyncWorkers.h"

#include "engine/routine/Routine.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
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
    // The list entry a queued download of that local path is for, while it is queued.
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
    std::vector<DownLoadInfo> Prepare(const SyncPlan::Placement& placed, const SyncPlan::Actions& plan,
                                      const std::vector<SyncPlan::LocalFile>& local,
                                      const std::vector<PatchPlan::Choice>& routes, const std::string& stamp,
                                      std::vector<std::string>& queued);
    // Downloads the queue one file after another through the list's worker; sets givenUp when a
    // file of it cannot be written.
    engine::Routine DownloadInTurn(std::string fileName, std::shared_ptr<const std::vector<DownLoadInfo>> queue,
                                   std::shared_ptr<bool> givenUp);
    // Downloads the queue with up to slots files at once, one worker each, started in list order.
    engine::Routine DownloadAtOnce(std::string fileName, std::shared_ptr<const std::vector<DownLoadInfo>> queue,
                                   size_t slots, std::shared_ptr<bool> givenUp);
    void DropListWorkers(const std::string& fileName, const std::vector<DownLoadInfo>& queue);

    DownLoadManager& m_Host;
    ContentSettleState& m_Settle;
    MainListNames& m_MainList;
    ListFetch m_Fetch;
    SyncWorkers m_Workers;
    PatchDownload m_Patches;
    // List entries of queued downloads by local path: the worker checks what arrives against them
    // and records them for resuming once its HEAD answer gave a validator.
    std::unordered_map<std::string, RomateFileInfo> m_QueuedEntries;
};
