/*
 * Answers whether a local path belongs to the main list by cutting off the data folder and looking
 * up the rest in a set of normalised names. Remember replaces the whole set; a lookup that comes
 * first fills it from disk through the same method.
 */
#include "Main/update/MainListNames.h"

#include "Main/update/ContentPath.h"
#include "Main/update/UpdateSettings.h"

#include "engine/core/FileUtil.h"

#include <cstdint>

namespace {

constexpr const char* MAIN_FILE_LIST = "files.txt";

} // namespace

void MainListNames::Remember(const FileListMap& entries, const std::string& dataPath) {
    m_Names.Clear();
    m_DataPath = dataPath;
    size_t bytes = 0;
    for (const auto& [key, info] : entries) bytes += info.name.size();
    m_Names.Reserve(entries.Count(), bytes);
    std::string why;
    // A name that Normalise refuses is left out, so its file later counts as not named.
    for (const auto& [key, info] : entries)
        if (auto relative = ContentPath::Normalise(info.name, why)) m_Names.Insert(*relative);
    m_Known = true;
}

bool MainListNames::Names(const std::string& dataPath, const std::string& localPath) {
    if (!m_Known) {
        m_DataPath = dataPath;
        // After a package update the data folder's own list is the main list.
        const std::string path = dataPath + MAIN_FILE_LIST;
        if (engine::FileLength(path) >= 0 &&
            static_cast<uint64_t>(engine::FileLength(path)) <= UpdateSettings::Current().maxFileListBytes) {
            Remember(FileListMap::Parse(engine::ReadFileBytes(path), MAIN_FILE_LIST), dataPath);
        }
        // Set even when no list could be used: later lookups then answer false without reading the
        // disk again, until Remember is called.
        m_Known = true;
    }
    // With "/d/" stored, "/d/a.txt" is looked up as "a.txt", while "/d/" itself is refused.
    if (localPath.size() <= m_DataPath.size() || localPath.compare(0, m_DataPath.size(), m_DataPath) != 0) return false;
    return m_Names.Contains(std::string_view(localPath).substr(m_DataPath.size()));
}
