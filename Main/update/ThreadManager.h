// The download worker of one file list: a request queue that the orchestrator's per-frame pump
// serves one request per turn, and a download routine (one attempt per routine, hosted by the
// orchestrator) that fetches a file with a HEAD for its length and an appending range GET,
// resuming partial files and reporting progress and completion through its notification channel.
// No thread is created: everything runs on the main thread, notifications are synchronous calls.
// Lifetime: owned by the orchestrator's threadDic; destroying it stops its download routine.
#pragma once

#include "Main/update/NotiData.h"
#include "Main/update/ThreadEvent.h"

#include "engine/routine/Routine.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

class ThreadManager {
public:
    using Consumer = std::function<void(const NotiData&)>;

    ThreadManager();
    ~ThreadManager();
    ThreadManager(const ThreadManager&) = delete;
    ThreadManager& operator=(const ThreadManager&) = delete;

    std::string fileName;
    double allSize = 0.0;
    double downSize = 0.0;

    // Stores func as the consumer (replacing the earlier one) and queues ev for the next turn.
    void AddEvent(ThreadEvent ev, Consumer func);
    // One turn: takes at most one request from the queue.
    void OnUpdate();
    void OnSyncEvent(const NotiData& data);
    void OnDownloadFile(const std::vector<std::string>& evParams);
    void OnExtractFile(const std::vector<std::string>& evParams);
    // One download attempt; a failed attempt starts the next one itself.
    engine::Routine DownLoad(std::string fileUrl, std::string localPath);

    const ThreadEvent& CurrentEvent() const { return m_CurrentEvent; }
    bool IsDownloading() const { return cor.IsRunning(); }
    size_t QueuedCount() const { return events.size(); }
    // Attempts started so far (for progress views and tests).
    uint64_t AttemptCount() const { return m_Attempts; }

private:
    void Notify(const char* name, NotiParam param);
    void StartAttempt(const std::string& fileUrl, const std::string& localPath);

    Consumer func;
    std::string currDownFile;
    std::deque<ThreadEvent> events;
    ThreadSyncEvent m_SyncEvent;
    ThreadEvent m_CurrentEvent;
    bool first = false;
    engine::RoutineHandle cor;
    uint64_t m_Attempts = 0;
    // Validator (ETag, else Last-Modified) of the file version whose bytes are on disk.
    std::string m_DiskValidator;
};
