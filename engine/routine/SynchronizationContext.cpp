/*
 * Keeps one current context pointer per thread, and a locked callback queue that any thread can
 * fill and RunPending empties in batches.
 */
#include "engine/routine/SynchronizationContext.h"

#include "engine/core/Guarded.h"

namespace engine {

namespace {
thread_local SynchronizationContext* t_Current = nullptr;
}

SynchronizationContext* SynchronizationContext::Current() { return t_Current; }
void SynchronizationContext::SetCurrent(SynchronizationContext* context) { t_Current = context; }

void MainThreadContext::Post(std::function<void()> callback) {
    {
        std::lock_guard lock(m_Mutex);
        m_Queue.push_back(std::move(callback));
    }
    // Called after the lock is released, so a woken thread can take the queue at once.
    if (m_Wake) m_Wake();
}

size_t MainThreadContext::RunPending() {
    std::vector<std::function<void()>> batch;
    {
        std::lock_guard lock(m_Mutex);
        // Callbacks run without the lock, so they can call Post themselves without deadlocking.
        batch.swap(m_Queue);
    }
    for (auto& fn : batch) Guarded(fn);
    return batch.size();
}

bool MainThreadContext::HasPending() const {
    std::lock_guard lock(m_Mutex);
    return !m_Queue.empty();
}

void MainThreadContext::DropPending() {
    std::lock_guard lock(m_Mutex);
    m_Queue.clear();
}

} // namespace engine
