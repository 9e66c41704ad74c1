// The update orchestrator: a scene component of the first scene that brings the data folder up to
// date with the content server. A facade over plain classes it owns, one per job (version check,
// extraction, list sync, module check, package, repair, settle marker, signed content); an error
// no retry can mend ends the flow once, through FailUpdate. Thread rule: main thread only; its
// routines are hosted by this component. Lifetime: one per scene; Instance is absent once it goes;
// the statics live in the class's slot of engine::ProcessState.
#pragma once

#include "Core/config/Version.h"
#include "Core/utils/ProgressCallback.h"
#include "Main/update/FileListMap.h"
#include "Main/update/NotiData.h"
#include "Main/update/RomateFileInfo.h"
#include "Main/update/ThreadManager.h"
#include "Main/update/UpdateRetry.h"

#include "engine/routine/Routine.h"
#include "engine/scene/Component.h"
#include "engine/scene/Object.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class ContentRepair;
class ContentSettleState;
class FileListSync;
class FirstRunExtraction;
class MainListNames;
class ModuleCheck;
class PackageUpdate;
class ReleaseRecheck;
class SignedContentGate;
class VersionCheck;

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
    // Called after every failed attempt that the flow will make again, and at every check of a
    // wait for free space: what it waits on, for a view to show.
    std::function<void(const UpdateRetry& retry)> onRetry;
    // Compare every file of the local list with its digest even when the versions say current.
    bool repairOnStart = false;
    int64_t allSize = 0;
    std::map<std::string, std::unique_ptr<ThreadManager>> threadDic;

    DownLoadManager();
    ~DownLoadManager() override;

    // WebUrl + "version.txt?v=" + a fresh stamp, on every read.
    static std::string versionUrl();
    static std::string localVerPath();

    // --- version check and update flow ---
    engine::Routine Start(Callback callBack, Callback UpdateCallback, FloatCallback strongUpdateCallback);

    // --- file-list sync ---
    // Throws std::invalid_argument, requesting nothing, for a name that would leave the content
    // base path ("..", a leading "/", a backslash, a NUL, empty or "." segments).
    void DownLoadGameFiles(const std::string& fileName, Callback callBack);
    engine::Routine RequestFile(std::string fileTxt, Callback onFinsh);
    engine::Routine UpdateRescesource(std::string fileName, FileListMap entries, Callback onFinsh);
    engine::Routine CheckSubGameRequestFile(std::string fileTxt, BoolCallback onFinsh);
    engine::Routine CheckSubGameUpdateRescesource(FileListMap entries, BoolCallback onFinsh);
    // The per-frame pump: one turn for every worker.
    void Update();
    // attemptLimit: failed attempts in a row after which the worker gives the file up (0: none).
    void BeginDownload(ThreadManager& threadManager, const std::string& url, const std::string& file,
                       uint32_t attemptLimit = 0);
    static bool IsDownOK(const std::string& file);
    // The paths are fetched again in this run: each counts as downloaded only once it arrives anew.
    static void ForgetDownloaded(const std::vector<std::string_view>& files);
    void OnThreadCompleted(const NotiData& data);
    void ShowMessage(const std::string& fileName, const std::string& msg, float progress);
    // The list entry of the file a worker downloads at that local path, while it downloads.
    const RomateFileInfo* QueuedEntry(const std::string& localPath) const;
    // What a worker's local path stands for, as a view shows it: the path in the data folder, with
    // " (patch)" or " (compressed)" while the file comes in that form.
    std::string ShownName(const std::string& localPath) const;

    // After the code was refused at load: removes those of the files (names in the data folder)
    // that the main list names, syncs the server's main list again (which fetches them and
    // whatever else differs) and calls then, as the end of the start's flow again. False (then
    // never called) when the main list names none of them or the update already failed.
    bool RepairCode(const std::vector<std::string>& files, Callback then);

    // A downloaded file did not match its list entry: during the start's flow the list may be
    // stale, so the server's version record is read again (ReleaseRecheck).
    void SuspectStaleList(const std::string& localPath);
    // Drops every list sync (workers, queued entries) without finishing it; their routines must
    // have been stopped.
    void AbandonSyncs();
    // Hands the retry to onRetry, when set.
    void ReportRetry(const UpdateRetry& retry);

    // Ends the update for good: logs "update failed: " + cause, stops the flow's loops and calls
    // onUpdateFailed, once; later calls only log.
    void FailUpdate(const std::string& cause);
    bool UpdateFailed() const { return m_UpdateFailed; }
    // The start's flow has ended (its completion was called); syncs after it are the game logic's.
    bool FlowDone() const { return m_FlowDone; }
    // Calls a completion callback; what it raises is logged, never taken for an update failure.
    static void CallBack(const Callback& callBack);
    // The start's flow is done: later failures (of syncs the game logic starts) are logged only.
    void FinishFlow(const Callback& callBack);

protected:
    void OnAwake() override;

private:
    // The version check drives the flow's other steps through the members below.
    friend class VersionCheck;

    engine::Routine CheckVersion(Callback callBack, FloatCallback strongUpdateCallback, Callback UpdateCallback);
    engine::Routine OnExtractResource();
    engine::Routine CheckSubGame(Version version, Callback action, FloatCallback action2);
    // zipVersion: the server's archive generation, which stamps the archive URL.
    engine::Routine DownloadZipAndUpdate(std::string gameName, FloatCallback strongUpdateCallback,
                                         Callback DownLoadcallBack, int zipVersion);

    bool m_UpdateFailed = false;
    bool m_FlowDone = false;

    // The parts, in the order they are made: each one's helpers come before it.
    std::unique_ptr<ContentSettleState> m_Settle;
    std::unique_ptr<SignedContentGate> m_Signed;
    std::unique_ptr<MainListNames> m_MainList;
    std::unique_ptr<FileListSync> m_Sync;
    std::unique_ptr<ContentRepair> m_Repair;
    std::unique_ptr<ModuleCheck> m_Modules;
    std::unique_ptr<PackageUpdate> m_Package;
    std::unique_ptr<FirstRunExtraction> m_Extraction;
    std::unique_ptr<VersionCheck> m_Version;
    std::unique_ptr<ReleaseRecheck> m_Recheck;
};
