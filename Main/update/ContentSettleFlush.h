// One settle of the data folder on a thread of its own (ContentSettleMarker::Settle: the flush may
// take seconds, so nothing waits for it while the launcher runs).
// Thread rule: made, waited for and destroyed on one thread; the flush shares only its done flag
// and the process's count of flushes. Lifetime: its owner's, whose end waits END_WAIT_SECONDS at
// most and joins; a flush still running then (a file system that does not answer) is let go.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>

class ContentSettleFlush {
public:
    static constexpr double END_WAIT_SECONDS = 5.0;

    // Starts settling dataFolder; throws std::system_error when the system refuses a thread.
    explicit ContentSettleFlush(const std::string& dataFolder);
    // Runs work in place of the settle (tests); what it raises is dropped, as the settle's is.
    explicit ContentSettleFlush(std::function<void()> work);
    ~ContentSettleFlush();
    ContentSettleFlush(const ContentSettleFlush&) = delete;
    ContentSettleFlush& operator=(const ContentSettleFlush&) = delete;

    // Waits at most seconds for the flush; true once it has ended.
    bool Wait(double seconds) const;
    bool Done() const { return Wait(0); }
    // Waits at most seconds, then joins the thread, or lets it go when it is still running; true
    // when it was joined. Later calls do nothing and return whether it was.
    bool Finish(double seconds);

    // Waits until no flush of this process runs, at most seconds; false on time-out.
    static bool WaitIdle(double seconds);

private:
    struct Progress;
    std::shared_ptr<Progress> m_Progress;
    std::thread m_Thread;
    bool m_Joined = false;
};
