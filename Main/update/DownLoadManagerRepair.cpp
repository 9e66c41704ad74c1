// Self-repair: when the versions say the content is current but the code module is missing or
// damaged (or the launcher was asked with --repair), every file of the data folder's list is
// compared with its digest and what differs is fetched again before the start.
#include "Main/update/DownLoadManager.h"
#include "Main/update/UpdateSettings.h"

#include "Core/config/GameConfig.h"

#include "engine/core/FileUtil.h"
#include "engine/core/Log.h"
#include "engine/core/Md5.h"

namespace {

constexpr const char* LOCAL_LIST = "files.txt";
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
