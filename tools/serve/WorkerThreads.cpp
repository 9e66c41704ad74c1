/*
 * Enqueue puts a job in a queue and adds a thread when the queue outgrows the idle workers; each
 * worker loops in Work, taking the oldest job. One mutex guards the queue, the thread list, the
 * idle count and the stop flag, while jobs and the saturation callback run outside it.
 */
#include "tools/serve/WorkerThreads.h"

#include "engine/core/Log.h"

#include <cstdio>
#include <exception>

WorkerThreads::WorkerThreads(size_t maxThreads, std::function<void()> onSaturated)
    : m_Max(maxThreads == 0 ? 1 : maxThreads), m_OnSaturated(std::move(onSaturated)) {}

WorkerThreads::~WorkerThreads() { Shutdown(); }

// The caller holds m_Mutex.
bool WorkerThreads::SaturatedLocked() const { return m_Jobs.size() > m_Idle && m_Threads.size() >= m_Max; }

void WorkerThreads::Enqueue(std::function<void()> job) {
    bool saturated = false;
    {
        std::lock_guard lock(m_Mutex);
        if (m_Stopping) return;
        m_Jobs.push_back(std::move(job));
        // A woken worker counts as idle until it retakes the lock, so the queue's length is
        // compared: with one idle worker, a second queued job gets its own thread.
        if (m_Jobs.size() > m_Idle && m_Threads.size() < m_Max) m_Threads.emplace_back([this] { Work(); });
        saturated = SaturatedLocked();
    }
    m_Wake.notify_one();
    if (saturated && m_OnSaturated) m_OnSaturated();
}

void WorkerThreads::Work() {
    while (true) {
        std::function<void()> job;
        bool saturated = false;
        {
            std::unique_lock lock(m_Mutex);
            ++m_Idle;
            m_Wake.wait(lock, [this] { return !m_Jobs.empty() || m_Stopping; });
            --m_Idle;
            // Stopping ends a worker only once the queue is empty, so queued jobs still run.
            if (m_Jobs.empty()) return;
            job = std::move(m_Jobs.front());
            m_Jobs.pop_front();
            saturated = SaturatedLocked();
        }
        if (saturated && m_OnSaturated) m_OnSaturated();
        // An exception leaving a thread's function would terminate the process.
        try {
            job();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "mirto-serve: a connection ended with an error: %s\n",
                         engine::Log::Quote(e.what(), 256).c_str());
        } catch (...) {
            std::fprintf(stderr, "mirto-serve: a connection ended with an unknown error\n");
        }
    }
}

void WorkerThreads::Shutdown() {
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(m_Mutex);
        m_Stopping = true;
        // The swap leaves nothing to join for a second call, such as the destructor's. Joining
        // waits until the lock is released, because the workers need it to finish.
        threads.swap(m_Threads);
    }
    m_Wake.notify_all();
    for (std::thread& t : threads)
        if (t.joinable()) t.join();
}
