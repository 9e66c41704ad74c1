#include "Main/update/DownLoadManager.h"

#include "Main/update/ContentPath.h"
#include "Main/update/ContentRepair.h"
#include "Main/update/ContentSettleState.h"
#include "Main/update/FileListSync.h"
#include "Main/update/FinishedFiles.h"
#include "Main/update/FirstRunExtraction.h"
#include "Main/update/MainListNames.h"
#include "Main/update/ModuleCheck.h"
#include "Main/update/NotiConst.h"
#include "Main/update/PackageUpdate.h"
#include "Main/update/ReleaseRecheck.h"
#include "Main/update/SignedContentGate.h"
#include "Main/update/VersionCheck.h"

#include "Core/config/GameConfig.h"

#include "engine/core/Log.h"
#include "engine/core/ProcessState.h"
#include "engine/runtime/Engine.h"

#include <stdexcept>
#include <variant>

namespace {

// The main list, which a repair after refused code syncs against again.
constexpr const char* MAIN_LIST = "files.txt";

// Beside downloadFiles for the process, as the list is; it follows the list, so a reset of the
// list needs none of its own.
FinishedFiles& Finished() {
    static FinishedFiles finished;
    return finished;
}

} // namespace

DownLoadManager::DownLoadManager()
    : m_Settle(std::make_unique<ContentSettleState>()), m_Signed(std::make_unique<SignedContentGate>()),
      m_MainList(std::make_unique<MainListNames>()),
      m_Sync(std::make_unique<FileListSync>(*this, *m_Settle, *m_Signed, *m_MainList)),
      m_Repair(std::make_unique<ContentRepair>(*this, *m_MainList)), m_Modules(std::make_unique<ModuleCheck>(*this)),
      m_Package(std::make_unique<PackageUpdate>(*this, *m_Settle, *m_Signed)),
      m_Extraction(std::make_unique<FirstRunExtraction>(*this, *m_Settle)),
      m_Version(std::make_unique<VersionCheck>(*this, *m_Settle, *m_Signed, *m_Repair)),
      m_Recheck(std::make_unique<ReleaseRecheck>(*this, *m_Version)) {}

DownLoadManager::~DownLoadManager() {
    // Workers stop their routines through Instance; drop them while it still names us.
    m_Sync->DropAllWorkers();
}

void DownLoadManager::OnAwake() {
    Instance = this;
    // Extraction, sync, package and module check may ask for frames at once while they have work.
    (void)GetEngine().GrantReadyWork(*this);
}

std::string DownLoadManager::versionUrl() {
    return GameConfig::WebUrl() + "version.txt?v=" + GameConfig::VersionStamp();
}

std::string DownLoadManager::localVerPath() { return GameConfig::DataPath() + "version.txt"; }

namespace {

// The orchestrator's statics with their start values, held by the process-state owner.
struct DownLoadManagerState {
    engine::WeakRef<DownLoadManager> Instance;
    bool StrongUpdate = false;
    std::vector<std::string> downloadFiles;
};

DownLoadManagerState& State() { return engine::ProcessState::Slot<DownLoadManagerState>(); }

} // namespace

engine::WeakRef<DownLoadManager>& DownLoadManager::Instance = State().Instance;
bool& DownLoadManager::StrongUpdate = State().StrongUpdate;
std::vector<std::string>& DownLoadManager::downloadFiles = State().downloadFiles;

engine::Routine DownLoadManager::Start(Callback callBack, Callback UpdateCallback, FloatCallback strongUpdateCallback) {
    return m_Version->Start(std::move(callBack), std::move(UpdateCallback), std::move(strongUpdateCallback));
}

engine::Routine DownLoadManager::CheckVersion(Callback callBack, FloatCallback strongUpdateCallback,
                                              Callback UpdateCallback) {
    return m_Version->CheckVersion(std::move(callBack), std::move(strongUpdateCallback), std::move(UpdateCallback));
}

engine::Routine DownLoadManager::OnExtractResource() { return m_Extraction->OnExtractResource(); }

engine::Routine DownLoadManager::CheckSubGame(Version version, Callback action, FloatCallback action2) {
    return m_Modules->CheckSubGame(std::move(version), std::move(action), std::move(action2));
}

engine::Routine DownLoadManager::DownloadZipAndUpdate(std::string gameName, FloatCallback strongUpdateCallback,
                                                      Callback DownLoadcallBack, int zipVersion) {
    return m_Package->DownloadZipAndUpdate(std::move(gameName), std::move(strongUpdateCallback),
                                           std::move(DownLoadcallBack), zipVersion);
}

void DownLoadManager::DownLoadGameFiles(const std::string& fileName, Callback callBack) {
    // The game logic names the list: it is asked for under the content base URL only.
    if (auto why = ContentPath::ListNameProblem(fileName)) {
        const std::string error = "file list \"" + engine::Log::Quote(fileName) + "\" is refused: " + *why;
        engine::Log::Error(error);
        throw std::invalid_argument(error);
    }
    (void)StartRoutine(RequestFile(fileName, std::move(callBack)), "RequestFile");
}

engine::Routine DownLoadManager::RequestFile(std::string fileTxt, Callback onFinsh) {
    return m_Sync->RequestFile(std::move(fileTxt), std::move(onFinsh));
}

engine::Routine DownLoadManager::UpdateRescesource(std::string fileName, FileListMap entries, Callback onFinsh) {
    return m_Sync->UpdateRescesource(std::move(fileName), std::move(entries), std::move(onFinsh));
}

engine::Routine DownLoadManager::CheckSubGameRequestFile(std::string fileTxt, BoolCallback onFinsh) {
    return m_Sync->CheckSubGameRequestFile(std::move(fileTxt), std::move(onFinsh));
}

engine::Routine DownLoadManager::CheckSubGameUpdateRescesource(FileListMap entries, BoolCallback onFinsh) {
    return m_Sync->CheckSubGameUpdateRescesource(std::move(entries), std::move(onFinsh));
}

void DownLoadManager::Update() {
    // Runs every frame: nothing to do, and nothing to allocate, while no list is syncing.
    if (threadDic.empty()) return;
    m_Sync->Pump();
}

void DownLoadManager::BeginDownload(ThreadManager& threadManager, const std::string& url, const std::string& file,
                                    uint32_t attemptLimit) {
    ThreadEvent ev;
    ev.Key = NotiConst::UPDATE_DOWNLOAD;
    ev.evParams = {url, file};
    ev.attemptLimit = attemptLimit;
    threadManager.AddEvent(std::move(ev), [this](const NotiData& d) { OnThreadCompleted(d); });
}

bool DownLoadManager::IsDownOK(const std::string& file) { return Finished().Contains(downloadFiles, file); }

void DownLoadManager::ForgetDownloaded(const std::vector<std::string_view>& files) {
    Finished().Remove(downloadFiles, files);
}

void DownLoadManager::OnThreadCompleted(const NotiData& data) {
    if (data.evName == NotiConst::UPDATE_EXTRACT) return;
    if (data.evName == NotiConst::UPDATE_PROGRESS) {
        if (onDownLoad) {
            double fraction = m_Sync->ListFraction(*data.threadManager);
            const char* caption = m_Sync->DownloadsPatch(*data.threadManager) ? "正在下载补丁:" : "正在下载资源:";
            onDownLoad(data.threadManager->fileName, caption, static_cast<float>(fraction));
        }
        return;
    }
    if (data.evName == NotiConst::UPDATE_DOWNLOAD) {
        engine::Log::Error("文件下载完成");
        const std::string* path = std::get_if<std::string>(&data.evParam);
        if (!path) throw std::runtime_error("UpdateDownload notification without the downloaded file's path");
        Finished().Add(downloadFiles, *path);
    }
}

const RomateFileInfo* DownLoadManager::QueuedEntry(const std::string& localPath) const {
    return m_Sync->QueuedEntry(localPath);
}

std::string DownLoadManager::ShownName(const std::string& localPath) const { return m_Sync->ShownName(localPath); }

void DownLoadManager::ShowMessage(const std::string& fileName, const std::string& msg, float progress) {
    if (onDownLoad) onDownLoad(fileName, msg, progress);
}

bool DownLoadManager::RepairCode(const std::vector<std::string>& files, Callback then) {
    if (m_UpdateFailed) return false;
    if (!m_Repair->RemoveRefusedCode(files)) return false;
    engine::Log::Error("repair: the code files are fetched again with whatever else differs from the main list");
    // The start's flow is open again until the repair ends: what cannot be mended fails the update.
    m_FlowDone = false;
    DownLoadGameFiles(MAIN_LIST, [this, then = std::move(then)] { FinishFlow(then); });
    return true;
}

void DownLoadManager::SuspectStaleList(const std::string& localPath) { m_Recheck->Suspect(localPath); }

void DownLoadManager::AbandonSyncs() { m_Sync->Abandon(); }

void DownLoadManager::ReportRetry(const UpdateRetry& retry) {
    if (onRetry) onRetry(retry);
}

void DownLoadManager::FailUpdate(const std::string& cause) {
    engine::Log::Error("update failed: " + cause);
    // Once the game logic runs, a sync it started must not end the app; its worker has stopped.
    if (m_UpdateFailed || m_FlowDone) return;
    m_UpdateFailed = true;
    if (onUpdateFailed) onUpdateFailed(cause);
}

void DownLoadManager::FinishFlow(const Callback& callBack) {
    m_FlowDone = true;
    m_Version->EndFlow();
    m_Settle->SettleContent();
    CallBack(callBack);
}

void DownLoadManager::CallBack(const Callback& callBack) {
    if (!callBack) return;
    // What runs after the update (the hot-code start, the game logic's own callback) reports its
    // own failures; the update itself has succeeded.
    try {
        callBack();
    } catch (const std::exception& e) {
        engine::Log::Error(std::string("after the update: ") + e.what());
    }
}
