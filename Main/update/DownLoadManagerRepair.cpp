// Self-repair: when the versions say the content is current but the code module is missing or
// damaged (or the launcher was asked with --repair), every file of the data folder's list is
// compared with its digest and what differs is fetched again before the start. After the boot
// component found the code refused at load, the code files go and the main list is synced again.
#include "Main/update/DownLoadManager.h"
#include "Main/update/UpdateSettings.h"

#include "Core/config/GameConfig.h"

#include "engine/core/FileUtil.h"
#include "engine/core/Log.h"
#include "engine/core/Md5.h"

namespace {

constexpr const char* LOCAL_LIST = "files.txt";
// The server's main list, which a repair after refused code syncs against again.
constexpr const char* MAIN_LIST = "files.txt";
// The code module and its signature: either one damaged and the module is refused at the start.
constexpr const char* CODE_FILES[] = {"HotFix.dll.bytes", "HotFix.dll.bytes.sig"};

} // namespace

std::optional<FileListMap> DownLoadManager::ReadLocalList() {
    const std::string path = GameConfig::DataPath() + LOCAL_LIST;
    const int64_t length = engine::FileLength(path);
    if (length < 0) return std::nullopt;
    if (static_cast<uint64_t>(length) > UpdateSettings::Current().maxFileListBytes) {
        engine::Log::Error("local file list \"" + path + "\" is larger than the list cap; it is not read");
        return std::nullopt;
    }
    return FileListMap::Parse(engine::ReadFileBytes(path), LOCAL_LIST);
}

bool DownLoadManager::CodeModuleDamaged() {
    std::optional<FileListMap> list = ReadLocalList();
    if (!list) return false; // nothing to compare with, and nothing a repair could fetch
    for (const char* name : CODE_FILES) {
        const RomateFileInfo* entry = nullptr;
        for (const auto& [key, info] : *list)
            if (info.name == name) entry = &info;
        if (!entry) continue;
        const std::string path = GameConfig::DataPath() + name;
        if (!engine::FileExists(path)) {
            engine::Log::Error("the code file \"" + path + "\" is missing; the content is repaired");
            return true;
        }
        std::string digest;
        try {
            digest = engine::Md5File(path);
        } catch (const std::exception& e) {
            digest = e.what();
        }
        if (digest == entry->md5) continue;
        engine::Log::Error("the code file \"" + path + "\" does not match its list (md5 " + digest.substr(0, 64) +
                           ", listed " + entry->md5.substr(0, 64) + "); the content is repaired");
        return true;
    }
    return false;
}

void DownLoadManager::RepairThen(Callback then) {
    std::optional<FileListMap> list = ReadLocalList();
    if (!list) {
        engine::Log::Error("repair: the data folder has no file list to compare with");
        if (then) then();
        return;
    }
    engine::Log::Error("repair: every file of the local list is compared with its digest");
    (void)StartRoutine(UpdateRescesource(LOCAL_LIST, std::move(*list), std::move(then)), "Repair");
}

bool DownLoadManager::RepairCode(const std::vector<std::string>& files, Callback then) {
    if (m_UpdateFailed) return false;
    const std::string dataPath = GameConfig::DataPath();
    // Only what the main list names can be fetched again: anything else is left as it is.
    const std::set<std::string>& listed = MainListNames(dataPath);
    std::vector<std::string> named;
    for (const std::string& name : files)
        if (listed.count(dataPath + name)) named.push_back(dataPath + name);
    if (named.empty()) return false;
    // Removed, not only compared: bytes that match the list may still be refused (a signature of
    // another key), and a fresh copy is the one thing a repair can offer.
    for (const std::string& path : named) RemoveContentFile(path);
    engine::Log::Error("repair: the code files are fetched again with whatever else differs from the main list");
    // The start's flow is open again until the repair ends: what cannot be mended fails the update.
    m_FlowDone = false;
    DownLoadGameFiles(MAIN_LIST, [this, then = std::move(then)] { FinishFlow(then); });
    return true;
}
