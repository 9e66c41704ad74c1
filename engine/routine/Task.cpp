/*
 * Runs tasks that nobody awaits by wrapping each in a Detached coroutine that owns it. StartTask
 * registers the wrapper's frame with the current context and then resumes it; the frame removes
 * itself when it finishes. The registry, guarded by one mutex, lets the frames left over for a
 * context be counted or destroyed.
 */
#include "engine/routine/Task.h"

#include <mutex>
#include <unordered_map>
#include <vector>

namespace engine {

namespace {

struct Detached {
    struct promise_type {
        Detached get_return_object() { return {std::coroutine_handle<promise_type>::from_promise(*this)}; }
        // Starts suspended so that StartTask can register the frame first. A task finishing in its
        // first step would otherwise erase its entry before it was added.
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_never final_suspend() noexcept;
        void return_void() noexcept {}
        void unhandled_exception() noexcept {}
    };
    std::coroutine_handle<promise_type> handle;
};

// Every unfinished detached frame, with the context it was started on (null: none).
std::mutex g_Mutex;
std::unordered_map<void*, const SynchronizationContext*> g_Running;

std::suspend_never Detached::promise_type::final_suspend() noexcept {
    std::lock_guard lock(g_Mutex);
    // Erased while the frame still exists; suspend_never then lets the frame free itself.
    g_Running.erase(std::coroutine_handle<promise_type>::from_promise(*this).address());
    return {};
}

// The failure may surface on another thread, so the message is posted to the starting context when
// there is one.
void LogThrough(SynchronizationContext* logContext, std::string message) {
    if (logContext)
        logContext->Post([message = std::move(message)] { Log::Error(message); });
    else
        Log::Error(message);
}

Detached RunDetached(Task<void> task, SynchronizationContext* logContext) {
    try {
        co_await std::move(task);
    } catch (const std::exception& ex) {
        LogThrough(logContext, ex.what());
    } catch (...) {
        LogThrough(logContext, "task failed with an unknown error");
    }
}

} // namespace

void StartTask(Task<void> task) {
    SynchronizationContext* context = SynchronizationContext::Current();
    Detached d = RunDetached(std::move(task), context);
    {
        std::lock_guard lock(g_Mutex);
        g_Running.emplace(d.handle.address(), context);
    }
    d.handle.resume();
}

size_t DetachedTaskCount() {
    std::lock_guard lock(g_Mutex);
    return g_Running.size();
}

size_t DetachedTaskCount(const SynchronizationContext& context) {
    std::lock_guard lock(g_Mutex);
    size_t n = 0;
    // Tasks started without a context are stored with null and so never match here.
    for (auto& [address, owner] : g_Running) n += owner == &context;
    return n;
}

void DestroyDetachedTasks(const SynchronizationContext& context) {
    std::vector<void*> mine;
    {
        std::lock_guard lock(g_Mutex);
        for (auto it = g_Running.begin(); it != g_Running.end();) {
            if (it->second == &context) {
                mine.push_back(it->first);
                it = g_Running.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Destroyed outside the lock, because destructors in a frame may call back into functions that
    // take g_Mutex. Each wrapper owns its Task, so the task's frame goes with it.
    for (void* address : mine) std::coroutine_handle<Detached::promise_type>::from_address(address).destroy();
}

} // namespace engine
