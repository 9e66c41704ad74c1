// File-list sync: list fetch, comparison pass, the downloads (one at a time, or several at once
// with one worker each), and the check-only pass.
#include "Main/update/ContentPath.h"
#include "Main/update/DownLoadInfo.h"
#include "Main/update/DownLoadManager.h"
#include "Main/update/PartialDownloadRecord.h"
#include "Main/update/RetryBackoff.h"
#include "Main/update/UpdateSettings.h"

#include "Core/config/GameConfig.h"

#include "engine/core/DigestPool.h"
#include "engine/core/FileUtil.h"
#include "engine/core/Log.h"
#include "engine/net/WebFetch.h"
#include "engine/net/WebRequestManager.h"
#include "engine/runtime/Engine.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <set>

namespace {

constexpr const char* MAIN_FILE_LIST = "files.txt";
constexpr const char* VERSION_RECORD = "version.txt";
// Content refused under the signed manifest is fetched again after this pause, not at once.
constexpr double SIGNED_RETRY_SECONDS = 1.0;

using engine::ParentFolder;

std::string ListUrl(const std::string& listName, const std::string& stamp) {
    return GameConfig::WebUrl() + ContentPath::EncodeUrlPath(listName) + "?v=" + stamp;
}

// The file's URL; with the "digest" query its MD5 stands after "?v=", so a cache keeps each
// version of the file once and never serves a stale one.
std::string FileUrl(const std::string& relative, const RomateFileInfo& info, const std::string& stamp) {
    const bool byDigest = UpdateSettings::Current().ContentQuery == "digest" && !info.md5.empty();
    return GameConfig::WebUrl() + ContentPath::EncodeUrlPath(relative) + "?v=" + (byDigest ? info.md5 : stamp);
}

std::string EntryText(const RomateFileInfo& info) {
    return engine::Log::Quote(info.name) + "|" + engine::Log::Quote(info.md5) + "|" + std::to_string(info.size);
}

// The local path of a list entry, or empty (logged) when its name must not be used.
std::string SafeLocalPath(const std::string& listName, const RomateFileInfo& info, const std::string& dataPath) {
    std::string why;
    std::optional<std::string> relative = ContentPath::Normalise(info.name, why);
    if (!relative) {
        engine::Log::Error("file list " + listName + ": entry \"" + EntryText(info) + "\" skipped, " + why);
        return {};
    }
    // The launcher's own record is written only once a whole update is done; a list entry that
    // named it would stamp the data folder current in the middle of a sync.
    if (*relative == VERSION_RECORD) {
        engine::Log::Error("file list " + listName + ": entry \"" + EntryText(info) +
                           "\" refused, it names the launcher's version record");
        return {};
    }
    std::string local = FileListMap::Trim(dataPath + *relative);
    if (!ContentPath::IsInside(dataPath, local)) {
        engine::Log::Error("file list " + listName + ": entry \"" + EntryText(info) +
                           "\" skipped, outside the data folder");
        return {};
    }
    return local;
}

} // namespace

DownLoadManager::ComparePass DownLoadManager::PrepareCompare(const std::string& listName, const FileListMap& entries,
                                                             const std::string& dataPath) {
    // A path cannot be a file and a folder at once ("a" and "a/b"): the later entry is skipped.
    ComparePass pass;
    std::set<std::string> files, folders;
    for (const auto& [key, info] : entries) {
        if (info.name.empty()) continue;
        std::string local = SafeLocalPath(listName, info, dataPath);
        if (local.empty()) continue;
        bool conflict = folders.count(local) > 0 || files.count(local) > 0;
        for (std::string f = ParentFolder(local); !conflict && f.size() > dataPath.size(); f = ParentFolder(f))
            conflict = files.count(f) > 0;
        if (conflict) {
            engine::Log::Error("file list " + listName + ": entry \"" + EntryText(info) +
                               "\" skipped, its path is a file and a folder of the list at once");
            continue;
        }
        files.insert(local);
        for (std::string f = ParentFolder(local); f.size() > dataPath.size(); f = ParentFolder(f))
            if (!folders.insert(f).second) break;
        pass.infos.push_back(&info);
        pass.localPaths.push_back(std::move(local));
    }
    // Digest every listed local file at once across the cores; the passes then make the same
    // decisions, in the same order, as a sequential one.
    pass.digests = engine::DigestPool::Md5Files(pass.localPaths);
    return pass;
}

void DownLoadManager::DownLoadGameFiles(const std::string& fileName, Callback callBack) {
    (void)StartRoutine(RequestFile(fileName, std::move(callBack)), "RequestFile");
}

engine::Routine DownLoadManager::FetchList(std::string fileTxt, std::shared_ptr<std::string> text) {
    // Each failed fetch is followed by a fresh attempt with a new stamp, in this one routine (a
    // long outage piles up nothing), spaced by the back-off so a failing server is not hammered.
    RetryBackoff backoff;
    while (!m_UpdateFailed) {
        std::string url = ListUrl(fileTxt, GameConfig::VersionStamp());
        auto fetch = std::make_unique<engine::WebFetch>(url, UpdateSettings::Current().maxFileListBytes);
        co_await *fetch;
        if (fetch->Error().empty()) {
            auto refused = SignedContentRefuses(fileTxt, fetch->Text());
            if (!refused) {
                *text = fetch->Text();
                co_return;
            }
            engine::Log::Error("file list " + fileTxt + " " + *refused);
            fetch.reset();
            co_await engine::WaitSeconds{SIGNED_RETRY_SECONDS};
            continue;
        }
        engine::Log::Error(url + engine::Log::Quote(fetch->Error()));
        fetch.reset();
        const double delay = backoff.NextDelay();
        if (delay > 0)
            co_await engine::WaitSeconds{delay};
        else
            co_await engine::NextFrame{};
    }
}

engine::Routine DownLoadManager::FetchEntries(std::string fileTxt, std::shared_ptr<std::optional<FileListMap>> entries,
                                              std::shared_ptr<std::string> text) {
    co_await StartRoutine(FetchList(fileTxt, text), "FetchList");
    if (m_UpdateFailed) co_return;
    engine::CreateDirectories(GameConfig::DataPath());
    *entries = FileListMap::Parse(*text, fileTxt);
}

engine::Routine DownLoadManager::RequestFile(std::string fileTxt, Callback onFinsh) {
    try {
        auto text = std::make_shared<std::string>();
        auto entries = std::make_shared<std::optional<FileListMap>>();
        co_await FetchEntries(fileTxt, entries, text);
        if (m_UpdateFailed || !*entries) co_return;
        if (fileTxt == MAIN_FILE_LIST) {
            RememberMainList(**entries);
            // Once every file arrived the list describes the data folder: later starts (the code
            // check, the repair) compare with this copy, never with the one the app shipped.
            onFinsh = [this, text, onFinsh = std::move(onFinsh)] {
                try {
                    engine::AtomicWriteFile(GameConfig::DataPath() + MAIN_FILE_LIST, *text);
                } catch (const std::exception& e) {
                    FailUpdate(std::string("file list ") + MAIN_FILE_LIST +
                               ": the local copy cannot be written: " + e.what());
                    return;
                }
                if (onFinsh) onFinsh();
            };
        } else {
            text.reset();
        }
        (void)StartRoutine(UpdateRescesource(fileTxt, std::move(**entries), std::move(onFinsh)), "UpdateRescesource");
    } catch (const std::exception& e) {
        FailUpdate("file list " + fileTxt + ": " + e.what());
    }
}

engine::Routine DownLoadManager::UpdateRescesource(std::string fileName, FileListMap entries, Callback onFinsh) {
    std::vector<DownLoadInfo> queue;
    try {
        const std::string stamp = GameConfig::VersionStamp();
        if (onDownLoad) onDownLoad(fileName, "正在检查资源:", 0.0f);
        const std::string dataPath = GameConfig::DataPath();
        engine::CreateDirectories(dataPath);
        allSize = 0;

        ComparePass pass = PrepareCompare(fileName, entries, dataPath);
        std::set<std::string> deleted;
        std::set<std::string> folders;
        for (size_t i = 0; i < pass.infos.size(); ++i) {
            const RomateFileInfo& info = *pass.infos[i];
            const std::string& local = pass.localPaths[i];
            if (std::string folder = ParentFolder(local); folders.insert(folder).second) PrepareContentFolder(folder);
            const engine::FileDigest& digest = pass.digests[i];
            bool exists = digest.exists && !deleted.count(local);
            if (exists && digest.md5 && *digest.md5 == info.md5) continue;
            // A file of the data folder changes from here on.
            MarkUnsettled();
            if (exists) {
                if (!digest.md5) engine::Log::Error(digest.error);
                // A partial download of this very entry is resumed rather than fetched again.
                auto record = PartialDownloadRecord::Read(local);
                bool keepPartial = record && record->md5 == info.md5 && record->size == info.size &&
                                   engine::FileLength(local) < info.size;
                if (!keepPartial) {
                    RemoveContentFile(local);
                    PartialDownloadRecord::Remove(local);
                    deleted.insert(local);
                }
            }
            DownLoadInfo d;
            d.fileUrl = FileUrl(local.substr(dataPath.size()), info, stamp);
            d.localPath = local;
            d.size = info.size;
            m_QueuedEntries[local] = info;
            // Fetched again in this run (a repair, a second sync of a list): done only once it arrives anew.
            std::erase(downloadFiles, local);
            // Each size is capped, but a long list of them could still overflow the sum.
            allSize = info.size > std::numeric_limits<int64_t>::max() - allSize ? std::numeric_limits<int64_t>::max()
                                                                                : allSize + info.size;
            queue.push_back(std::move(d));
        }
        PartialDownloadRecord::RemoveUnlisted(pass.localPaths, fileName == MAIN_FILE_LIST && threadDic.empty());
    } catch (const std::exception& e) {
        FailUpdate("file list " + fileName + ": " + e.what());
        co_return;
    }

    ThreadManager& w = ListWorker(fileName, 0);
    w.fileName = fileName;
    w.downSize = 0;
    w.allSize = static_cast<double>(allSize);

    const size_t slots =
        std::min(queue.size(), static_cast<size_t>(std::clamp(UpdateSettings::Current().ParallelDownloads,
                                                              UpdateSettings::MIN_PARALLEL_DOWNLOADS,
                                                              UpdateSettings::MAX_PARALLEL_DOWNLOADS)));
    auto shared = std::make_shared<const std::vector<DownLoadInfo>>(std::move(queue));
    auto givenUp = std::make_shared<bool>(false);
    if (slots > 1)
        co_await DownloadAtOnce(fileName, shared, slots, givenUp);
    else
        co_await DownloadInTurn(fileName, shared, givenUp);
    if (m_UpdateFailed) co_return;
    if (*givenUp) {
        // Only after the start (FailUpdate ended the flow otherwise): this list is given up.
        engine::Log::Error("file list " + fileName + " is given up: a file of it cannot be written");
        DropListWorkers(fileName, *shared);
        co_return;
    }
    GetEngine().RequestReadyFrame();
    co_await engine::EndOfFrame{};
    DropListWorkers(fileName, *shared);
    CallBack(onFinsh);
    // A sync the game logic asked for after the start: its files are flushed like the start's.
    if (m_FlowDone) SettleContent();
}

engine::Routine DownLoadManager::DownloadInTurn(std::string fileName,
                                                std::shared_ptr<const std::vector<DownLoadInfo>> queue,
                                                std::shared_ptr<bool> givenUp) {
    for (const DownLoadInfo& d : *queue) {
        engine::Log::Error("开始下载:" + engine::Log::Quote(d.fileUrl));
        BeginDownload(ListWorker(fileName, 0), d.fileUrl, d.localPath);
        // The worker takes the file up in the next frame; the wait for the transfer itself is paced.
        GetEngine().RequestReadyFrame();
        while (!IsDownOK(d.localPath)) {
            if (m_UpdateFailed) co_return;
            if (ListWorker(fileName, 0).Failed()) {
                *givenUp = true;
                co_return;
            }
            co_await engine::EndOfFrame{};
        }
    }
}

engine::Routine DownLoadManager::DownloadAtOnce(std::string fileName,
                                                std::shared_ptr<const std::vector<DownLoadInfo>> queue, size_t slots,
                                                std::shared_ptr<bool> givenUp) {
    // Every worker counts the bytes of the files it took up; the list's progress sums them.
    const double total = ListWorker(fileName, 0).allSize;
    m_Parallel[fileName].shown = 0.0;
    for (size_t s = 1; s < slots; ++s) {
        ThreadManager& w = ListWorker(fileName, s);
        w.fileName = fileName;
        w.downSize = 0;
        w.allSize = total;
    }
    // Each transfer may hold a connection of its own (HTTP/1.1) or share one (HTTP/2).
    GetEngine().GetService<engine::WebRequestManager>().SetMaxHostConnections(static_cast<long>(slots));

    std::vector<std::optional<size_t>> running(slots); // queue index each worker downloads
    size_t next = 0, done = 0;
    while (done < queue->size()) {
        if (m_UpdateFailed) co_return;
        for (size_t s = 0; s < slots; ++s) {
            if (ListWorker(fileName, s).Failed()) {
                *givenUp = true;
                co_return;
            }
            if (running[s] && IsDownOK((*queue)[*running[s]].localPath)) {
                running[s].reset();
                ++done;
            }
        }
        // Free workers take the next files in list order, the lowest worker first: the pump
        // serves the workers in that order, so the files also start in list order.
        bool started = false;
        for (size_t s = 0; s < slots && next < queue->size(); ++s) {
            if (running[s]) continue;
            const DownLoadInfo& d = (*queue)[next];
            engine::Log::Error("开始下载:" + engine::Log::Quote(d.fileUrl));
            BeginDownload(ListWorker(fileName, s), d.fileUrl, d.localPath);
            running[s] = next++;
            started = true;
        }
        if (started) GetEngine().RequestReadyFrame();
        if (done < queue->size()) co_await engine::EndOfFrame{};
    }
}

ThreadManager& DownLoadManager::ListWorker(const std::string& fileName, size_t index) {
    std::unique_ptr<ThreadManager>* slot = &threadDic[fileName];
    if (index > 0) {
        auto& extra = m_Parallel[fileName].extra;
        if (extra.size() < index) extra.resize(index);
        slot = &extra[index - 1];
    }
    if (!*slot) *slot = std::make_unique<ThreadManager>();
    return **slot;
}

void DownLoadManager::DropListWorkers(const std::string& fileName, const std::vector<DownLoadInfo>& queue) {
    threadDic.erase(fileName);
    // The last parallel sync gone: other requests to the host are no longer held to its cap.
    if (m_Parallel.erase(fileName) && m_Parallel.empty())
        GetEngine().GetService<engine::WebRequestManager>().SetMaxHostConnections(0);
    for (const DownLoadInfo& d : queue) m_QueuedEntries.erase(d.localPath);
}

bool DownLoadManager::HoldsWorker(const ThreadManager* worker) const {
    for (const auto& [name, w] : threadDic)
        if (w.get() == worker) return true;
    for (const auto& [name, pool] : m_Parallel)
        for (const auto& w : pool.extra)
            if (w.get() == worker) return true;
    return false;
}

double DownLoadManager::ListFraction(const ThreadManager& worker) {
    auto pool = m_Parallel.find(worker.fileName);
    if (pool == m_Parallel.end() || !HoldsWorker(&worker))
        return worker.allSize != 0 ? worker.downSize / worker.allSize : 0.0;
    // A worker takes back bytes it refused (a wrong digest, another version on disk); the view
    // holds its place meanwhile instead of jumping back.
    double received = 0.0;
    if (auto first = threadDic.find(worker.fileName); first != threadDic.end() && first->second)
        received += first->second->downSize;
    for (const auto& w : pool->second.extra)
        if (w) received += w->downSize;
    const double fraction = worker.allSize != 0 ? received / worker.allSize : 0.0;
    pool->second.shown = std::max(pool->second.shown, fraction);
    return pool->second.shown;
}

engine::Routine DownLoadManager::CheckSubGameRequestFile(std::string fileTxt, BoolCallback onFinsh) {
    try {
        auto entries = std::make_shared<std::optional<FileListMap>>();
        co_await FetchEntries(fileTxt, entries, std::make_shared<std::string>());
        if (m_UpdateFailed || !*entries) co_return;
        co_await CheckSubGameUpdateRescesource(std::move(**entries), std::move(onFinsh));
    } catch (const std::exception& e) {
        FailUpdate("module list " + fileTxt + ": " + e.what());
    }
}

engine::Routine DownLoadManager::CheckSubGameUpdateRescesource(FileListMap entries, BoolCallback onFinsh) {
    bool needUpdate = false;
    try {
        const std::string dataPath = GameConfig::DataPath();
        engine::CreateDirectories(dataPath);
        ComparePass pass = PrepareCompare("module list", entries, dataPath);
        for (size_t i = 0; i < pass.infos.size(); ++i) {
            const std::string& local = pass.localPaths[i];
            std::string folder = ParentFolder(local);
            engine::Log::Error("localfile======================" + local);
            engine::Log::Error("path======================" + folder);
            PrepareContentFolder(folder);
            const engine::FileDigest& digest = pass.digests[i];
            if (digest.exists && digest.md5 && *digest.md5 == pass.infos[i]->md5) continue;
            // The main list owns the files it names: a module list that disagrees with it must not
            // delete one (the next main sync would fetch it back, and the two would take turns).
            if (digest.exists) {
                if (MainListNames(dataPath).count(local))
                    engine::Log::Error("module list and main list disagree about \"" + local +
                                       "\": the module check does not delete it (conflict)");
                else
                    RemoveContentFile(local);
            }
            needUpdate = true;
            break;
        }
    } catch (const std::exception& e) {
        FailUpdate(std::string("module check: ") + e.what());
        co_return;
    }
    if (onFinsh) onFinsh(needUpdate);
    GetEngine().RequestReadyFrame();
    co_await engine::NextFrame{};
}

void DownLoadManager::RememberMainList(const FileListMap& entries) {
    const std::string dataPath = GameConfig::DataPath();
    m_MainListNames.clear();
    std::string why;
    for (const auto& [key, info] : entries)
        if (auto relative = ContentPath::Normalise(info.name, why)) m_MainListNames.insert(dataPath + *relative);
    m_MainListKnown = true;
}

const std::set<std::string>& DownLoadManager::MainListNames(const std::string& dataPath) {
    if (!m_MainListKnown) {
        // After a package update the data folder's own list is the main list.
        const std::string path = dataPath + MAIN_FILE_LIST;
        if (engine::FileLength(path) >= 0 &&
            static_cast<uint64_t>(engine::FileLength(path)) <= UpdateSettings::Current().maxFileListBytes) {
            RememberMainList(FileListMap::Parse(engine::ReadFileBytes(path), MAIN_FILE_LIST));
        }
        m_MainListKnown = true;
    }
    return m_MainListNames;
}
