#include "Main/update/DownLoadManager.h"

#include "Core/config/GameConfig.h"
#include "Main/update/LinkSafeFiles.h"
#include "Main/update/NotiConst.h"

#include "engine/core/FileUtil.h"
#include "engine/core/Log.h"
#include "engine/core/ProcessState.h"
#include "engine/runtime/Engine.h"

#include <algorithm>
#include <cstdio>

DownLoadManager::~DownLoadManager() {
    // Workers stop their routines through Instance; drop them while it still names us.
    threadDic.clear();
    m_Parallel.clear();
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

void DownLoadManager::Update() {
    // Runs every frame: nothing to do, and nothing to allocate, while no list is syncing.
    if (threadDic.empty()) return;
    // A turn may end a sync and remove its worker: iterate over a snapshot of the names.
    std::vector<ThreadManager*> workers;
    workers.reserve(threadDic.size());
    for (auto& [name, worker] : threadDic) {
        workers.push_back(worker.get());
        // A list downloading several files at once: its other workers, in their order.
        if (auto pool = m_Parallel.find(name); pool != m_Parallel.end())
            for (auto& extra : pool->second.extra) workers.push_back(extra.get());
    }
    for (ThreadManager* w : workers)
        if (w && HoldsWorker(w)) w->OnUpdate();
}

void DownLoadManager::BeginDownload(ThreadManager& threadManager, const std::string& url, const std::string& file) {
    ThreadEvent ev;
    ev.Key = NotiConst::UPDATE_DOWNLOAD;
    ev.evParams = {url, file};
    threadManager.AddEvent(std::move(ev), [this](const NotiData& d) { OnThreadCompleted(d); });
}

bool DownLoadManager::IsDownOK(const std::string& file) {
    return std::find(downloadFiles.begin(), downloadFiles.end(), file) != downloadFiles.end();
}

void DownLoadManager::OnThreadCompleted(const NotiData& data) {
    if (data.evName == NotiConst::UPDATE_EXTRACT) return;
    if (data.evName == NotiConst::UPDATE_PROGRESS) {
        if (onDownLoad) {
            double fraction = ListFraction(*data.threadManager);
            onDownLoad(data.threadManager->fileName, "正在下载资源:", static_cast<float>(fraction));
        }
        return;
    }
    if (data.evName == NotiConst::UPDATE_DOWNLOAD) {
        engine::Log::Error("文件下载完成");
        const std::string* path = std::get_if<std::string>(&data.evParam);
        if (!path) throw std::runtime_error("UpdateDownload notification without the downloaded file's path");
        downloadFiles.push_back(*path);
    }
}

const RomateFileInfo* DownLoadManager::QueuedEntry(const std::string& localPath) const {
    auto it = m_QueuedEntries.find(localPath);
    return it == m_QueuedEntries.end() ? nullptr : &it->second;
}

void DownLoadManager::ShowMessage(const std::string& fileName, const std::string& msg, float progress) {
    if (onDownLoad) onDownLoad(fileName, msg, progress);
}

void DownLoadManager::FailUpdate(const std::string& cause) {
    engine::Log::Error("update failed: " + cause);
    // Once the game logic runs, a sync it started must not end the app; its worker has stopped.
    if (m_UpdateFailed || m_FlowDone) return;
    m_UpdateFailed = true;
    if (onUpdateFailed) onUpdateFailed(cause);
}

void DownLoadManager::PrepareContentFile(const std::string& localPath) {
    const std::string root = GameConfig::DataPath();
    if (LinkSafeFiles::IsBelow(root, localPath)) {
        LinkSafeFiles::PrepareFile(root, localPath);
        return;
    }
    // Outside the data folder (tests point a worker anywhere): a plain create.
    if (std::FILE* f = std::fopen(localPath.c_str(), "ab"))
        std::fclose(f);
    else
        throw std::runtime_error("cannot write file '" + localPath + "'");
}

void DownLoadManager::PrepareContentFolder(const std::string& folder) {
    const std::string root = GameConfig::DataPath();
    // folder + "/x" lies below the root when the folder is the root itself or inside it.
    if (LinkSafeFiles::IsBelow(root, folder + "/x"))
        LinkSafeFiles::PrepareFolder(root, folder);
    else
        engine::CreateDirectories(folder);
}

void DownLoadManager::RemoveContentFile(const std::string& localPath) {
    const std::string root = GameConfig::DataPath();
    if (LinkSafeFiles::IsBelow(root, localPath))
        LinkSafeFiles::RemoveFile(root, localPath);
    else
        std::remove(localPath.c_str());
}

void DownLoadManager::FinishFlow(const Callback& callBack) {
    m_FlowDone = true;
    SettleContent();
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
