#include "Main/update/MainListNames.h"

#include "Main/update/ContentPath.h"
#include "Main/update/UpdateSettings.h"

#include "engine/core/FileUtil.h"

#include <cstdint>

namespace {

constexpr const char* MAIN_FILE_LIST = "files.txt";

} // namespace

void MainListNames::Remember(const FileListMap& entries, const std::string& dataPath) {
    m_Names.clear();
    std::string why;
    for (const auto& [key, info] : entries)
        if (auto relative = ContentPath::Normalise(info.name, why)) m_Names.insert(dataPath + *relative);
    m_Known = true;
}

const std::unordered_set<std::string>& MainListNames::Get(const std::string& dataPath) {
    if (!m_Known) {
        // After a package update the data folder's own list is the main list.
        const std::string path = dataPath + MAIN_FILE_LIST;
        if (engine::FileLength(path) >= 0 &&
            static_cast<uint64_t>(engine::FileLength(path)) <= UpdateSettings::Current().maxFileListBytes) {
            Remember(FileListMap::Parse(engine::ReadFileBytes(path), MAIN_FILE_LIST), dataPath);
        }
        m_Known = true;
    }
    return m_Names;
}
