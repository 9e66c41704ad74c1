// A download worker of one file list (a list downloading several files at once has one per file
// in flight): a request queue that the orchestrator's per-frame pump serves one request per turn,
// and a download routine (hosted by the orchestrator) that fetches a file with a HEAD for its
// length and an appending range GET, resuming partial files, checks the result against the list
// entry and reports progress and completion through its notification channel. Failed attempts are
// retried inside the routine, spaced by a back-off, never recursively; a body the disk did not take
// waits for free space instead (SpaceWait). No thread is created:
// everything runs on the main thread, notifications are synchronous calls.
// Lifetime: owned by the orchestrator (threadDic, or beside it for the further workers of a list);
// destroying it stops its download routine.
#pragma once

#include "Main/update/NotiData.h"
#include "Main/update/ThreadEvent.h"

#include "engine/net/DownloadHandler.h"
#include "engine/net/FileDownloadHandler.h"
#include "engine/routine/Routine.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace engine {
class WebRequest;
}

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
    // Attempts to download the file until one succeeds and, when its list entry is known,
    // the bytes match the entry's digest; an error that no retry can mend ends the update.
    engine::Routine DownLoad(std::string listedUrl, std::string localPath);

    const ThreadEvent& CurrentEvent() const { return m_CurrentEvent; }
    bool IsDownloading() const { return cor.IsRunning(); }
    size_t QueuedCount() const { return events.size(); }
    // Attempts started so far (for progress views and tests).
    uint64_t AttemptCount() const { return m_Attempts; }
    // A download of this worker met an error that no retry can mend; its list is given up.
    bool Failed() const { return m_Failed; }
    // The current request reached its attempt limit and was given up; why says what failed last.
    bool GaveUp() const { return m_GaveUp; }
    const std::string& GaveUpWhy() const { return m_GaveUpWhy; }

private:
    // What the HEAD answer said about the file.
    struct Probe {
        std::optional<uint64_t> length;
        std::string validator;
    };
    // How the next GET meets the bytes on disk.
    struct ResumePlan {
        uint64_t localLength = 0;
        std::optional<uint64_t> expected; // the list's size, else the HEAD's length
        std::string ifRange;
        bool sendGet = true;
        bool recorded = false;
    };
    enum class Verdict { Done, Retry };
    struct Expected {
        std::string md5;
        std::optional<uint64_t> size;
    };

    void Notify(const char* name, NotiParam param);
    void StartAttempt(const std::string& fileUrl, const std::string& localPath);
    Expected ExpectedFor(const std::string& localPath) const;
    std::optional<Probe> ReadProbe(const engine::WebRequest& head) const;
    ResumePlan PlanResume(const std::string& localPath, const Probe& probe, const Expected& expected);
    // digest: the file's MD5 is computed while the body is written; the handler that does it is
    // handed back in handler (owned by the request).
    std::unique_ptr<engine::WebRequest> StartTransfer(const std::string& fileUrl, const std::string& localPath,
                                                      const ResumePlan& plan, const Probe& probe, bool digest,
                                                      engine::FileDownloadHandler*& handler);
    // The request's file now holds bytes of its content (at most its expected size): downSize
    // counts exactly that for it, whatever earlier attempts counted.
    void Recount(uint64_t bytes);
    void CountReceived(const engine::WebRequest& get, const ResumePlan& plan);
    Verdict JudgeTransfer(const engine::WebRequest& get, const ResumePlan& plan, std::string& error) const;
    // A transfer that was cut, of a file that had no record: the bytes on disk are recorded now.
    void RecordCut(const std::string& localPath, const ResumePlan& plan);
    // written: the digest of the file as the transfer left it, when one was made; else the file is read.
    Verdict Verify(const std::string& localPath, const Expected& expected, const std::optional<std::string>& written,
                   std::string& error);
    void Complete(const std::string& localPath, bool recorded);
    // A failed attempt: the next one asks the next mirror (named in the log when not the first).
    void NextMirror(const std::string& localPath);
    // "file <path in the data folder>", as the view names it.
    static std::string What(const std::string& localPath);
    static uint64_t DiskLength(const std::string& localPath);

    Consumer func;
    std::string currDownFile;
    std::deque<ThreadEvent> events;
    ThreadSyncEvent m_SyncEvent;
    ThreadEvent m_CurrentEvent;
    bool first = false;
    engine::RoutineHandle cor;
    uint64_t m_Attempts = 0;
    // The mirror the next attempt of the current request asks.
    size_t m_Mirror = 0;
    bool m_Failed = false;
    bool m_GaveUp = false;
    std::string m_GaveUpWhy;
    // Validator (ETag, else Last-Modified) of the file version whose bytes are on disk.
    std::string m_DiskValidator;
    // The most bytes an attempt of this request found on disk to resume from.
    uint64_t m_ResumedFrom = 0;
    // Bytes of this request's file counted in downSize, and the size they are capped at.
    uint64_t m_Counted = 0;
    std::optional<uint64_t> m_CountCap;
    // How the running GET's body meets the file, as its header callback decided.
    engine::BodyDisposition m_Disposition = engine::BodyDisposition::Discard;
};
