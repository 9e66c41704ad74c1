// File-list sync: list fetch, comparison pass, one download at a time, and the check-only pass.
#include "Main/update/ContentPath.h"
#include "Main/update/DownLoadInfo.h"
#include "Main/update/DownLoadManager.h"
#include "Main/update/PartialDownloadRecord.h"

#include "Core/config/GameConfig.h"

#include "engine/core/Engine.h"
#include "engine/core/DigestPool.h"
#include "engine/core/FileUtil.h"
#include "engine/core/Log.h"
#include "engine/net/WebFetch.h"

#include <cstdio>
#include <set>

namespace {

std::string ParentFolder(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string ListUrl(const std::string& listName, const std::string& stamp) {
    return GameConfig::WebUrl() + ContentPath::EncodeUrlPath(listName) + "?v=" + stamp;
}

// The local path of a list entry, or empty (logged) when its name must not be used.
std::string SafeLocalPath(const std::string& listName, const RomateFileInfo& info, const std::string& dataPath) {
    std::string line = info.name + "|" + info.md5 + "|" + std::to_string(info.size);
    if (auto why = ContentPath::Problem(info.name)) {
        engine::Log::Error("file list " + listName + ": entry \"" + line + "\" skipped, " + *why);
        return {};
    }
    std::string local = FileListMap::Trim(dataPath + info.name);
    if (!ContentPath::IsInside(dataPath, local)) {
        engine::Log::Error("file list " + listName + ": entry \"" + line + "\" skipped, outside the data folder");
        return {};
    }
    return local;
}

} // namespace

void DownLoadManager::DownLoadGameFiles(const std::string& fileName, Callback callBack) {
    (void)StartRoutine(RequestFile(fileName, std::move(callBack)), "RequestFile");
}

engine::Routine DownLoadManager::RequestFile(std::string fileTxt, Callback onFinsh) {
    std::string url = ListUrl(fileTxt, GameConfig::VersionStamp());
    auto fetch = std::make_unique<engine::WebFetch>(url);
    co_await *fetch;
    if (!fetch->Error().empty()) {
        engine::Log::Error(url + fetch->Error());
        (void)StartRoutine(RequestFile(fileTxt, onFinsh), "RequestFile");
        co_return;
    }
    engine::CreateDirectories(GameConfig::DataPath());
    FileListMap entries = FileListMap::Parse(fetch->Text(), fileTxt);
    (void)StartRoutine(UpdateRescesource(fileTxt, std::move(entries), std::move(onFinsh)), "UpdateRescesource");
}

engine::Routine DownLoadManager::UpdateRescesource(std::string fileName, FileListMap entries, Callback onFinsh) {
    const std::string stamp = GameConfig::VersionStamp();
    if (onDownLoad) onDownLoad(fileName, "正在检查资源:", 0.0f);
    const std::string dataPath = GameConfig::DataPath();
    engine::CreateDirectories(dataPath);
    allSize = 0;

    // Digest every listed local file at once across the cores; the pass below then makes the
    // same decisions, in the same order, as a sequential one.
    std::vector<const RomateFileInfo*> infos;
    std::vector<std::string> localPaths;
    for (const auto& [key, info] : entries) {
        if (info.name.empty()) continue;
        std::string local = SafeLocalPath(fileName, info, dataPath);
        if (local.empty()) continue;
        infos.push_back(&info);
        localPaths.push_back(std::move(local));
    }
    std::vector<engine::FileDigest> digests = engine::DigestPool::Md5Files(localPaths);

    std::vector<DownLoadInfo> queue;
    std::set<std::string> deleted;
    std::set<std::string> folders;
    for (size_t i = 0; i < infos.size(); ++i) {
        const RomateFileInfo& info = *infos[i];
        const std::string& local = localPaths[i];
        if (std::string folder = ParentFolder(local); folders.insert(folder).second) engine::CreateDirectories(folder);
        bool exists = digests[i].exists && !deleted.count(local);
        bool keepPartial = false;
        if (exists) {
            if (digests[i].md5 && *digests[i].md5 == info.md5) continue;
            if (!digests[i].md5) engine::Log::Error(digests[i].error);
            // A partial download of this very entry is resumed rather than fetched again.
            auto record = PartialDownloadRecord::Read(local);
            keepPartial = record && record->md5 == info.md5 && record->size == info.size &&
                          engine::FileLength(local) < info.size;
            if (!keepPartial) {
                std::remove(local.c_str());
                PartialDownloadRecord::Remove(local);
                deleted.insert(local);
            }
        }
        DownLoadInfo d;
        d.fileUrl = GameConfig::WebUrl() + ContentPath::EncodeUrlPath(info.name) + "?v=" + stamp;
        d.localPath = local;
        d.size = info.size;
        m_QueuedEntries[local] = info;
        allSize += info.size;
        queue.push_back(std::move(d));
    }

    auto worker = [&]() -> ThreadManager& {
        auto& slot = threadDic[fileName];
        if (!slot) slot = std::make_unique<ThreadManager>();
        return *slot;
    };
    ThreadManager& w = worker();
    w.fileName = fileName;
    w.downSize = 0;
    w.allSize = static_cast<double>(allSize);

    for (const DownLoadInfo& d : queue) {
        engine::Log::Error("开始下载:" + d.fileUrl);
        BeginDownload(worker(), d.fileUrl, d.localPath);
        // The worker takes the file up in the next frame; the wait for the transfer itself is paced.
        GetEngine().RequestReadyFrame();
        while (!IsDownOK(d.localPath)) co_await engine::EndOfFrame{};
    }
    GetEngine().RequestReadyFrame();
    co_await engine::EndOfFrame{};
    threadDic.erase(fileName);
    for (const DownLoadInfo& d : queue) m_QueuedEntries.erase(d.localPath);
    if (onFinsh) onFinsh();
}

engine::Routine DownLoadManager::CheckSubGameRequestFile(std::string fileTxt, BoolCallback onFinsh) {
    // Each failed fetch is followed by a fresh attempt with a new stamp; looping here instead of
    // nesting a routine per attempt keeps a long outage from piling up frames.
    std::string text;
    while (true) {
        std::string url = ListUrl(fileTxt, GameConfig::VersionStamp());
        auto fetch = std::make_unique<engine::WebFetch>(url);
        co_await *fetch;
        if (fetch->Error().empty()) {
            text = fetch->Text();
            break;
        }
        engine::Log::Error(url + fetch->Error());
    }
    engine::CreateDirectories(GameConfig::DataPath());
    co_await CheckSubGameUpdateRescesource(FileListMap::Parse(text, fileTxt), std::move(onFinsh));
}

engine::Routine DownLoadManager::CheckSubGameUpdateRescesource(FileListMap entries, BoolCallback onFinsh) {
    const std::string dataPath = GameConfig::DataPath();
    engine::CreateDirectories(dataPath);
    std::vector<const RomateFileInfo*> infos;
    std::vector<std::string> localPaths;
    for (const auto& [key, info] : entries) {
        if (info.name.empty()) continue;
        std::string local = SafeLocalPath("module list", info, dataPath);
        if (local.empty()) continue;
        infos.push_back(&info);
        localPaths.push_back(std::move(local));
    }
    std::vector<engine::FileDigest> digests = engine::DigestPool::Md5Files(localPaths);
    bool needUpdate = false;
    for (size_t i = 0; i < infos.size(); ++i) {
        const std::string& local = localPaths[i];
        std::string folder = ParentFolder(local);
        engine::Log::Error("localfile======================" + local);
        engine::Log::Error("path======================" + folder);
        engine::CreateDirectories(folder);
        if (digests[i].exists && digests[i].md5 && *digests[i].md5 == infos[i]->md5) continue;
        if (digests[i].exists) std::remove(local.c_str());
        needUpdate = true;
        break;
    }
    if (onFinsh) onFinsh(needUpdate);
    GetEngine().RequestReadyFrame();
    co_await engine::NextFrame{};
}
