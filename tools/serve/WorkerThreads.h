// The server's workers: each connection is served on a thread of its own, made when no thread is
// free, up to a cap; connections past the cap wait in order. While one waits, onSaturated is
// called each time a job is queued or started, so the server can end a connection that only waits.
// Thread rule: Enqueue from the accepting thread; jobs run on the workers; Shutdown once, from the
// thread that owns the pool. Lifetime: Shutdown (or the destructor) runs what is queued and joins.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class WorkerThreads {
public:
    WorkerThreads(size_t maxThreads, std::function<void()> onSaturated);
    ~WorkerThreads();
    WorkerThreads(const WorkerThreads&) = delete;
    WorkerThreads& operator=(const WorkerThreads&) = delete;

    void Enqueue(std::function<void()> job);
    void Shutdown();

private:
    void Work();
    bool SaturatedLocked() const;

    const size_t m_Max;
    const std::function<void()> m_OnSaturated;
    std::mutex m_Mutex;
    std::condition_variable m_Wake;
    std::deque<std::function<void()>> m_Jobs;
    std::vector<std::thread> m_Threads;
    size_t m_Idle = 0;
    bool m_Stopping = false;
};
