// Content that may not be on the disk yet: an update marks the data folder before its first write
// and settles it after the version record, so that a system that goes down in between is noticed
// on its next start (see ContentSettleMarker) and every file is checked against the local list.
#include "Main/update/ContentSettleMarker.h"
#include "Main/update/DownLoadManager.h"

#include "Core/config/GameConfig.h"

#include "engine/core/Log.h"

void DownLoadManager::CheckSettled() {
    const std::string folder = GameConfig::DataPath();
    const ContentSettleMarker::State state = ContentSettleMarker::Read(folder);
    if (state == ContentSettleMarker::State::None) return;
    // Flushed once this start's flow ends, whatever the check below finds: a marker of this boot
    // means the content is in the system's cache at least.
    m_Unsettled = true;
    if (state == ContentSettleMarker::State::EarlierBoot) {
        engine::Log::Error("the last update of \"" + folder +
                           "\" may not have reached the disk before the system restarted: every file is checked");
        m_RestartedUnsettled = true;
    }
}

void DownLoadManager::MarkUnsettled() {
    if (m_Unsettled) return;
    try {
        ContentSettleMarker::Mark(GameConfig::DataPath());
        m_Unsettled = true;
    } catch (const std::exception& e) {
        // The update goes on (its own writes fail where the disk does); only the check after a
        // restart is lost.
        engine::Log::Warning(std::string("the update's marker is not written: ") + e.what());
    }
}

void DownLoadManager::SettleContent() {
    if (!m_Unsettled) return;
    m_Unsettled = false;
    try {
        ContentSettleMarker::SettleInBackground(GameConfig::DataPath());
    } catch (const std::exception& e) {
        engine::Log::Warning(std::string("the data folder is not flushed now: ") + e.what() +
                             "; the next start does it");
    }
}
