// Content that may not be on the disk yet, as this run sees it: a marker of an earlier boot asks
// for every file to be checked; the marker goes down before the run's first write into the data
// folder and is settled in the background once a flow wrote its record (see ContentSettleMarker).
// Thread rule: main thread; the flushes run on threads of their own. Lifetime: owned by the
// orchestrator; its end waits for the running flushes, END_WAIT_SECONDS in all at most.
#pragma once

#include "Main/update/ContentSettleFlush.h"

#include <memory>
#include <vector>

class ContentSettleState {
public:
    static constexpr double END_WAIT_SECONDS = ContentSettleFlush::END_WAIT_SECONDS;
    // More flushes than this still running (a file system that does not answer) start no other.
    static constexpr size_t MAX_RUNNING_FLUSHES = 4;

    ContentSettleState() = default;
    ~ContentSettleState();
    ContentSettleState(const ContentSettleState&) = delete;
    ContentSettleState& operator=(const ContentSettleState&) = delete;

    // At the flow's start.
    void CheckSettled();
    // Before this run's first write into the data folder.
    void MarkUnsettled();
    // After the version record (or a later sync) was written.
    void SettleContent();
    // The marker was left before a restart: the versions alone cannot say the content is current.
    bool RestartedUnsettled() const { return m_RestartedUnsettled; }

private:
    // This run wrote the marker (or found one) and has not settled it since.
    bool m_Unsettled = false;
    bool m_RestartedUnsettled = false;
    std::vector<std::unique_ptr<ContentSettleFlush>> m_Flushes;
};
