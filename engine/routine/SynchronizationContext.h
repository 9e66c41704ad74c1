// Where continuations run: a context accepts callbacks from any thread and runs them on its
// own thread. Each thread has a current context (the main thread's is the engine's
// MainThreadContext); task awaits resume through the context current when the await began.
// Thread rule: Post from any thread. Lifetime: the main context is owned by the Engine.
#pragma once

#include <functional>
#include <mutex>
#include <vector>

namespace engine {

class SynchronizationContext {
public:
    virtual ~SynchronizationContext() = default;
    virtual void Post(std::function<void()> callback) = 0;

    static SynchronizationContext* Current();
    static void SetCurrent(SynchronizationContext* context);
};

// Queue drained once per frame on the main thread; posting wakes the frame loop's idle wait.
class MainThreadContext final : public SynchronizationContext {
public:
    explicit MainThreadContext(std::function<void()> wake) : m_Wake(std::move(wake)) {}
    void Post(std::function<void()> callback) override;
    // Runs what was posted before the call; posts made while running wait for the next drain.
    size_t RunPending();
    bool HasPending() const;
    void DropPending();

private:
    std::function<void()> m_Wake;
    mutable std::mutex m_Mutex;
    std::vector<std::function<void()>> m_Queue;
};

} // namespace engine
