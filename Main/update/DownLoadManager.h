// The update orchestrator: a scene component of the first scene that owns every step bringing
// the data folder up to date with the content server: the start routine and version check, the
// first-run extraction, the file-list syncs and their per-frame pump, the module check, the
// package update and the self-repair. Its definitions are split into one source file per flow;
// an error no retry can mend ends the flow once, through FailUpdate.
// Thread rule: main thread only; every routine it starts is hosted by this component and ends
// with it. Lifetime: one per scene; Instance reads as absent once it is destroyed. The statics
// live in the class's slot of engine::ProcessState.
#pragma once

#include "Core/config/Version.h"
#include "Core/utils/ProgressCallback.h"
#include "Main/update/ContentManifest.h"
#include "Main/update/DownLoadInfo.h"
#include "Main/update/FileListMap.h"
#include "Main/update/NotiData.h"
#include "Main/update/ThreadManager.h"

#include "engine/core/DigestPool.h"
#include "engine/routine/Routine.h"
#include "engine/scene/Component.h"
#include "engine/scene/Object.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

class DownLoadManager : public engine::Component {
public:
    using Callback = std::function<void()>;
    using FloatCallback = std::function<void(float)>;
    using BoolCallback = std::function<void(bool)>;

    static engine::WeakRef<DownLoadManager>& Instance;
    static bool& StrongUpdate;
    // Local paths of every file whose download completed during this run; a file queued again
    // leaves it until it arrives anew.
    static std::vector<std::string>& downloadFiles;

    ProgressCallback onDownLoad;
    // Called once when an error that no retry can mend ends the update (the cause in plain words).
    std::function<void(const std::string& cause)> onUpdateFailed;
    // Compare every file of the local list with its digest even when the versions say current.
    bool repairOnStart = false;
    int64_t allSize = 0;
    std::map<std::string, std::unique_ptr<ThreadManager>> threadDic;

    DownLoadManager() = default;
    ~DownLoadManager() override;

    // WebUrl + "version.txt?v=" + a fresh stamp, on every read.
    static std::string versionUrl();
    static std::string localVerPath();

    // --- version check and update flow ---
    engine::Routine Start(Callback callBack, Callback UpdateCallback, FloatCallback strongUpdateCallback);

    // --- file-list sync ---
    void DownLoadGameFiles(const std::string& fileName, Callback callBack);
    engine::Routine RequestFile(std::string fileTxt, Callback onFinsh);
    engine::Routine UpdateRescesource(std::string fileName, FileListMap entries, Callback onFinsh);
    engine::Routine CheckSubGameRequestFile(std::string fileTxt, BoolCallback onFinsh);
    engine::Routine CheckSubGameUpdateRescesource(FileListMap entries, BoolCallback onFinsh);
    // The per-frame pump: one turn for every worker.
    void Update();
    void BeginDownload(ThreadManager& threadManager, const std::string& url, const std::string& file);
    static bool IsDownOK(const std::string& file);
    void OnThreadCompleted(const NotiData& data);
    void ShowMessage(const std::string& fileName, const std::string& msg, float progress);
    // The list entry a queued download of that local path is for, while it is queued.
    const RomateFileInfo* QueuedEntry(const std::string& localPath) const;

    // After the code was refused at load: removes those of the files (names in the data folder)
    // that the main list names, syncs the server's main list again (which fetches them and
    // whatever else differs) and calls then, as the end of the start's flow again. False (then
    // never called) when the main list names none of them or the update already failed.
    bool RepairCode(const std::vector<std::string>& files, Callback then);

    // Ends the update for good: logs "update failed: " + cause, stops the flow's loops and calls
    // onUpdateFailed, once; later calls only log.
    void FailUpdate(const std::string& cause);
    bool UpdateFailed() const { return m_UpdateFailed; }
    // Calls a completion callback; what it raises is logged, never taken for an update failure.
    static void CallBack(const Callback& callBack);
    // The start's flow is done: later failures (of syncs the game logic starts) are logged only.
    void FinishFlow(const Callback& callBack);

    // A content file made ready for writing, or removed, inside the data folder without following
    // links (paths outside the data folder are handled plainly). Throw naming the path.
    static void PrepareContentFile(const std::string& localPath);
    static void RemoveContentFile(const std::string& localPath);
    static void PrepareContentFolder(const std::string& folder);

protected:
    void OnAwake() override;

private:
    // What one version check and the steps finishing it share.
    struct VersionCheckState {
        Callback callBack;
        Callback UpdateCallback;
        FloatCallback strongUpdateCallback;
        std::string romateText;
        Version romateVer;
        std::string localVerPath;
        Version localVer;
    };

    // The listed entries whose names may be used, their local paths and their digests.
    struct ComparePass {
        std::vector<const RomateFileInfo*> infos;
        std::vector<std::string> localPaths;
        std::vector<engine::FileDigest> digests;
    };
    static ComparePass PrepareCompare(const std::string& listName, const FileListMap& entries,
                                      const std::string& dataPath);
    // Fetches a list into text, retrying with the back-off until it arrives or the update failed.
    engine::Routine FetchList(std::string fileTxt, std::shared_ptr<std::string> text);
    // Fetches a list and reads its entries (the data folder made first); entries stays unset when
    // the update failed meanwhile. Throws when the list cannot be read.
    engine::Routine FetchEntries(std::string fileTxt, std::shared_ptr<std::optional<FileListMap>> entries,
                                 std::shared_ptr<std::string> text);
    // Downloads the queue one file after another through the list's worker; sets givenUp when a
    // file of it cannot be written.
    engine::Routine DownloadInTurn(std::string fileName, std::shared_ptr<const std::vector<DownLoadInfo>> queue,
                                   std::shared_ptr<bool> givenUp);
    // Downloads the queue with up to slots files at once, one worker each, started in list order.
    engine::Routine DownloadAtOnce(std::string fileName, std::shared_ptr<const std::vector<DownLoadInfo>> queue,
                                   size_t slots, std::shared_ptr<bool> givenUp);
    // Worker index of a list: 0 is the list's entry in threadDic, the others its parallel workers.
    ThreadManager& ListWorker(const std::string& fileName, size_t index);
    bool HoldsWorker(const ThreadManager* worker) const;
    void DropListWorkers(const std::string& fileName, const std::vector<DownLoadInfo>& queue);
    // The list's progress as a worker reports it: with several workers, the bytes of all of them
    // over the list's total, never below what was shown before.
    double ListFraction(const ThreadManager& worker);
    void RememberMainList(const FileListMap& entries);
    // Local paths the main list names (from this run's sync, else the data folder's list).
    const std::set<std::string>& MainListNames(const std::string& dataPath);

    // --- content that may not be on the disk yet (DownLoadManagerSettle.cpp) ---
    // At the flow's start: a marker from an earlier boot asks for the repair's check of every file.
    void CheckSettled();
    // Before this run's first write into the data folder.
    void MarkUnsettled();
    // After the version record (or a later sync) was written: flushed in the background.
    void SettleContent();

    // --- self-repair ---
    static std::optional<FileListMap> ReadLocalList();
    // True when the local list names the code module or its signature and that file is missing or differs.
    static bool CodeModuleDamaged();
    // Brings every file of the local list in line with its digest, then calls then.
    void RepairThen(Callback then);

    // The packaged record sits behind a web address on Android and in the browser build.
    static bool FetchesPackagedRecord();
    // The packaged record read from its text; throws naming the path when it is empty or unreadable.
    static Version ParsePackagedRecord(const std::string& path, std::string_view text);

    engine::Routine CheckVersion(Callback callBack, FloatCallback strongUpdateCallback, Callback UpdateCallback);
    void AfterPackage(std::shared_ptr<VersionCheckState> state);
    void PackageDone(std::shared_ptr<VersionCheckState> state);
    void AfterSync(std::shared_ptr<VersionCheckState> state);
    void SyncDone(std::shared_ptr<VersionCheckState> state);

    // The workers beyond the first of a list downloading several files at once, and the progress
    // last shown for it.
    struct ParallelWorkers {
        std::vector<std::unique_ptr<ThreadManager>> extra;
        double shown = 0.0;
    };
    std::map<std::string, ParallelWorkers> m_Parallel;

    // List entries of queued downloads by local path: the worker records them for resuming once
    // its HEAD answer gave a validator.
    std::map<std::string, RomateFileInfo> m_QueuedEntries;
    bool m_UpdateFailed = false;
    bool m_FlowDone = false;
    // This run wrote the marker (or found one) and has not settled it since.
    bool m_Unsettled = false;
    // The marker was left before a restart: the versions alone cannot say the content is current.
    bool m_RestartedUnsettled = false;
    std::set<std::string> m_MainListNames;
    bool m_MainListKnown = false;

    // Signed content (DownLoadManagerManifest.cpp): the manifest the newest version check trusted.
    std::optional<ContentManifest> m_SignedManifest;
    engine::Routine AcceptSignedManifest(std::string versionText, std::string& error);
    // Why bytes fetched as name must not be used; nullopt when they may (always with signing off).
    std::optional<std::string> SignedContentRefuses(const std::string& name, std::string_view bytes) const;
    std::optional<std::string> SignedContentRefusesFile(const std::string& name, const std::string& path) const;

    engine::Routine OnExtractResource();
    engine::Routine ExtractPackagedList(std::string source, std::string target);
    engine::Routine ExtractListedFiles(std::string source, std::string target);
    engine::Routine ExtractPackagedRecord(std::string source, std::string target);
    engine::Routine CheckSubGame(Version version, Callback action, FloatCallback action2);
    // zipVersion: the server's archive generation, which stamps the archive URL.
    engine::Routine DownloadZipAndUpdate(std::string gameName, FloatCallback strongUpdateCallback,
                                         Callback DownLoadcallBack, int zipVersion);
    // One attempt at the archive: sets m_ArchiveDone once "temp.zip" holds it whole.
    engine::Routine DownloadArchiveOnce(std::string gameName, std::string url, std::string tempZip,
                                        FloatCallback strongUpdateCallback);
    bool m_ArchiveDone = false;
};
