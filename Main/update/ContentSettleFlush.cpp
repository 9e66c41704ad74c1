#include "Main/update/ContentSettleFlush.h"

#include "Main/update/ContentSettleMarker.h"

#include "engine/core/Log.h"
#include "engine/core/NumberFormat.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

// Flushes of this process still running. Never destroyed: a flush let go at the end may still
// count itself out while the process exits.
struct Running {
    std::mutex mutex;
    int count = 0;
    std::condition_variable idle;
};

Running& Flushes() {
    static Running* running = new Running;
    return *running;
}

} // namespace

struct ContentSettleFlush::Progress {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
};

ContentSettleFlush::ContentSettleFlush(const std::string& dataFolder)
    : ContentSettleFlush([folder = dataFolder] { ContentSettleMarker::Settle(folder); }) {}

ContentSettleFlush::ContentSettleFlush(std::function<void()> work) : m_Progress(std::make_shared<Progress>()) {
    {
        std::lock_guard lock(Flushes().mutex);
        ++Flushes().count;
    }
    auto end = [progress = m_Progress] {
        {
            std::lock_guard lock(progress->mutex);
            progress->done = true;
            progress->ended.notify_all();
        }
        std::lock_guard lock(Flushes().mutex);
        --Flushes().count;
        Flushes().idle.notify_all();
    };
    try {
        m_Thread = std::thread([work = std::move(work), end] {
            try {
                work();
            } catch (...) {
                // The marker stays, and the next start of this boot settles it again.
            }
            end();
        });
    } catch (...) {
        end();
        throw;
    }
}

ContentSettleFlush::~ContentSettleFlush() { (void)Finish(END_WAIT_SECONDS); }

bool ContentSettleFlush::Wait(double seconds) const {
    std::unique_lock lock(m_Progress->mutex);
    return m_Progress->ended.wait_for(lock, std::chrono::duration<double>(seconds),
                                      [this] { return m_Progress->done; });
}

bool ContentSettleFlush::Finish(double seconds) {
    if (!m_Thread.joinable()) return m_Joined;
    if (Wait(seconds)) {
        m_Thread.join();
        m_Joined = true;
    } else {
        engine::Log::Warning("the data folder's flush has not ended within " + engine::FormatDouble(seconds) +
                             " s; it is left to end with the process");
        m_Thread.detach();
    }
    return m_Joined;
}

bool ContentSettleFlush::WaitIdle(double seconds) {
    std::unique_lock lock(Flushes().mutex);
    return Flushes().idle.wait_for(lock, std::chrono::duration<double>(seconds), [] { return Flushes().count == 0; });
}
