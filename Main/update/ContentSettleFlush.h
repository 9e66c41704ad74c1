// One settle of the data folder in the background: the flush of its file system may take seconds,
// so it runs on a thread of its own and nothing waits for it while the launcher runs; the marker
// goes once the flush ended (ContentSettleMarker::Settle).
// Thread rule: made, waited for and destroyed on one thread; the flush thread shares only a done
// flag (and the process's count of running flushes) under a mutex. Lifetime: its owner's; the
// destruction waits at most END_WAIT_SECONDS, then joins. A flush still running then (a file
// system that does not answer) is let go, with a warning, to end with the process.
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
