/*
 * Computes one MD5 digest from jobs taken in order, on a worker thread started by the first queued
 * job. The worker digests outside the lock and passes emptied blocks back through a spare list.
 * The mutex guards the queue, the spares and the busy and stopping flags. Finish waits for the
 * queue to drain and joins the worker before it touches the digest itself.
 */
#include "engine/core/BackgroundMd5.h"

#include "engine/core/Log.h"

#include <system_error>
#include <utility>

namespace engine {

BackgroundMd5::BackgroundMd5()
    : BackgroundMd5([](std::function<void()> work) { return std::jthread(std::move(work)); }) {}

BackgroundMd5::BackgroundMd5(ThreadStarter startThread) : m_StartThread(std::move(startThread)) {}

BackgroundMd5::~BackgroundMd5() { Stop(); }

void BackgroundMd5::FeedFilePrefix(int fd, uint64_t length, std::string what) {
    Job job;
    job.fd = fd;
    job.length = length;
    job.what = std::move(what);
    // Nothing was queued before a prefix, so digesting it here keeps the order.
    if (!m_Worker.joinable() && length <= INLINE_PREFIX_BYTES)
        Run(std::move(job));
    else
        Enqueue(std::move(job));
}

BackgroundMd5::Block BackgroundMd5::Feed(Block block, size_t used) {
    Job job;
    job.bytes = std::move(block);
    job.used = used;
    Enqueue(std::move(job));
    std::lock_guard lock(m_Mutex);
    if (m_Spare.empty()) return {};
    Block spare = std::move(m_Spare.back());
    m_Spare.pop_back();
    return spare;
}

std::optional<std::string> BackgroundMd5::Finish(const uint8_t* tail, size_t size) {
    if (m_Finished) throw std::runtime_error("md5 digest used after it finished");
    if (m_Worker.joinable()) {
        std::unique_lock lock(m_Mutex);
        // An empty queue is not enough: the last job leaves it before it is digested, and m_Busy
        // covers that gap.
        m_Changed.wait(lock, [&] { return m_Queue.empty() && !m_Busy; });
        lock.unlock();
        Stop();
    }
    m_Finished = true;
    if (!m_Error.empty()) return std::nullopt;
    m_Digest.Update(tail, size);
    return m_Digest.Finish();
}

void BackgroundMd5::Run(Job job) {
    // After a failure the remaining jobs are taken but skipped, so a waiting producer still gets
    // room.
    if (!m_Error.empty()) return;
    try {
        // Only file prefixes carry a descriptor; for blocks fd stays -1.
        if (job.fd >= 0)
            m_Digest.UpdateFromFile(job.fd, job.length, job.what);
        else
            m_Digest.Update(job.bytes.data(), job.used);
    } catch (const std::exception& e) {
        m_Error = e.what();
    }
    if (!job.bytes.empty()) {
        std::lock_guard lock(m_Mutex);
        // Up to nine spares are kept; a further block is freed.
        if (m_Spare.size() <= MAX_QUEUED) m_Spare.push_back(std::move(job.bytes));
    }
}

void BackgroundMd5::Enqueue(Job job) {
    if (m_Finished) throw std::runtime_error("md5 digest used after it finished");
    // A refused start sets m_Inline for good, so it is not tried again for each block.
    if (!m_Worker.joinable() && !m_Inline) {
        try {
            m_Worker = m_StartThread([this] { WorkerLoop(); });
        } catch (const std::system_error& e) {
            Log::Warning(std::string("digesting a download on its own thread: ") + e.what() +
                         "; it is digested as it arrives instead");
            m_Inline = true;
        }
    }
    if (m_Inline) {
        Run(std::move(job));
        return;
    }
    std::unique_lock lock(m_Mutex);
    // With eight jobs waiting, the producer sleeps until the worker has finished one and notifies.
    m_Changed.wait(lock, [&] { return m_Queue.size() < MAX_QUEUED; });
    m_Queue.push_back(std::move(job));
    m_Changed.notify_all();
}

void BackgroundMd5::WorkerLoop() {
    std::unique_lock lock(m_Mutex);
    for (;;) {
        m_Changed.wait(lock, [&] { return m_Stopping || !m_Queue.empty(); });
        if (m_Stopping) return;
        Job job = std::move(m_Queue.front());
        m_Queue.pop_front();
        // Set under the same lock as the removal, so Finish cannot see an empty queue and an idle
        // worker in between.
        m_Busy = true;
        lock.unlock();
        Run(std::move(job));
        lock.lock();
        m_Busy = false;
        m_Changed.notify_all();
    }
}

void BackgroundMd5::Stop() {
    // Makes the destructor's call do nothing after Finish has joined the worker.
    if (!m_Worker.joinable()) return;
    {
        std::lock_guard lock(m_Mutex);
        // What is still queued is dropped: the digest is given up (Finish drained the queue first).
        m_Stopping = true;
        m_Queue.clear();
    }
    m_Changed.notify_all();
    m_Worker.join();
}

} // namespace engine
