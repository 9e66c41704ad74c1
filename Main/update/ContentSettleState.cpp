#include "Main/update/ContentSettleState.h"

#include "Main/update/ContentSettleMarker.h"

#include "Core/config/GameConfig.h"

#include "engine/core/Log.h"

#include <algorithm>
#include <chrono>

ContentSettleState::~ContentSettleState() {
    // One bound for all of them: an exit is held up by a few seconds at most.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(END_WAIT_SECONDS);
    for (auto& flush : m_Flushes) {
        const std::chrono::duration<double> left = deadline - std::chrono::steady_clock::now();
        (void)flush->Finish(std::max(0.0, left.count()));
    }
}

void ContentSettleState::CheckSettled() {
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

void ContentSettleState::MarkUnsettled() {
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

void ContentSettleState::SettleContent() {
    if (!m_Unsettled) return;
    m_Unsettled = false;
    // Ended flushes are joined at once; only the running ones stay.
    std::erase_if(m_Flushes, [](const std::unique_ptr<ContentSettleFlush>& flush) { return flush->Done(); });
    if (m_Flushes.size() >= MAX_RUNNING_FLUSHES) {
        // The marker stays: the next start of this boot flushes again, after a restart every file is checked.
        engine::Log::Warning(
            "the data folder is not flushed now: earlier flushes have not ended; the next start does it");
        return;
    }
    try {
        m_Flushes.push_back(std::make_unique<ContentSettleFlush>(GameConfig::DataPath()));
    } catch (const std::exception& e) {
        engine::Log::Warning(std::string("the data folder is not flushed now: ") + e.what() +
                             "; the next start does it");
    }
}
