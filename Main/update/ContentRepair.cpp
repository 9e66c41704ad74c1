#include "Main/update/ContentRepair.h"

#include "Main/update/ContentFiles.h"
#include "Main/update/DownLoadManager.h"
#include "Main/update/MainListNames.h"
#include "Main/update/UpdateSettings.h"

#include "Core/config/GameConfig.h"

#include "engine/core/FileUtil.h"
#include "engine/core/Log.h"
#include "engine/core/Md5.h"

#include <algorithm>
#include <array>

namespace {

constexpr const char* LOCAL_LIST = "files.txt";
// The code module and its signature: either one damaged and the module is refused at the start.
constexpr std::array<const char*, 2> CODE_FILES = {"HotFix.dll.bytes", "HotFix.dll.bytes.sig"};

} // namespace

std::optional<FileListMap> ContentRepair::ReadLocalList(const std::function<bool(std::string_view name)>& keep) {
    const std::string path = GameConfig::DataPath() + LOCAL_LIST;
    const int64_t length = engine::FileLength(path);
    if (length < 0) return std::nullopt;
    if (static_cast<uint64_t>(length) > UpdateSettings::Current().maxFileListBytes) {
        engine::Log::Error("local file list \"" + path + "\" is larger than the list cap; it is not read");
        return std::nullopt;
    }
    return FileListMap::Parse(engine::ReadFileBytes(path), LOCAL_LIST, keep);
}

bool ContentRepair::CodeModuleDamaged() {
    // Every start looks: of a long list only the two entries are kept.
    std::optional<FileListMap> list = ReadLocalList([](std::string_view name) {
        return std::find(CODE_FILES.begin(), CODE_FILES.end(), name) != CODE_FILES.end();
    });
    if (!list) return false; // nothing to compare with, and nothing a repair could fetch
    // One pass over the list for both files; the last entry of a name counts.
    std::array<const RomateFileInfo*, CODE_FILES.size()> entries{};
    for (const auto& [key, info] : *list)
        for (size_t i = 0; i < CODE_FILES.size(); ++i)
            if (info.name == CODE_FILES[i]) entries[i] = &info;
    for (size_t i = 0; i < CODE_FILES.size(); ++i) {
        const RomateFileInfo* entry = entries[i];
        if (!entry) continue;
        const std::string path = GameConfig::DataPath() + CODE_FILES[i];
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

void ContentRepair::RepairThen(std::function<void()> then) {
    std::optional<FileListMap> list = ReadLocalList();
    if (!list) {
        engine::Log::Error("repair: the data folder has no file list to compare with");
        if (then) then();
        return;
    }
    engine::Log::Error("repair: every file of the local list is compared with its digest");
    (void)m_Host.StartRoutine(m_Host.UpdateRescesource(LOCAL_LIST, std::move(*list), std::move(then)), "Repair");
}

bool ContentRepair::RemoveRefusedCode(const std::vector<std::string>& files) {
    const std::string dataPath = GameConfig::DataPath();
    // Only what the main list names can be fetched again: anything else is left as it is.
    std::vector<std::string> named;
    for (const std::string& name : files)
        if (m_MainList.Names(dataPath, dataPath + name)) named.push_back(dataPath + name);
    if (named.empty()) return false;
    // Removed, not only compared: bytes that match the list may still be refused (a signature of
    // another key), and a fresh copy is the one thing a repair can offer.
    for (const std::string& path : named) ContentFiles::RemoveFile(path);
    return true;
}
