#include "engine/routine/Task.h"

#include <mutex>
#include <unordered_set>

namespace engine {

namespace {

struct Detached {
    struct promise_type {
        Detached get_return_object() { return {std::coroutine_handle<promise_type>::from_promise(*this)}; }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_never final_suspend() noexcept;
        void return_void() noexcept {}
        void unhandled_exception() noexcept {}
    };
    std::coroutine_handle<promise_type> handle;
};

std::mutex g_Mutex;
std::unordered_set<void*> g_Running;

std::suspend_never Detached::promise_type::final_suspend() noexcept {
    std::lock_guard lock(g_Mutex);
    g_Running.erase(std::coroutine_handle<promise_type>::from_promise(*this).address());
    return {};
}

Detached RunDetached(Task<void> task, SynchronizationContext* logContext) {
    try {
        co_await std::move(task);
    } catch (const std::exception& ex) {
        std::string message = ex.what();
        if (logContext) logContext->Post([message] { Log::Error(message); });
        else Log::Error(message);
    } catch (...) {
        if (logContext) logContext->Post([] { Log::Error("task failed with an unknown error"); });
    }
}

} // namespace

void StartTask(Task<void> task) {
    Detached d = RunDetached(std::move(task), SynchronizationContext::Current());
    {
        std::lock_guard lock(g_Mutex);
        g_Running.insert(d.handle.address());
    }
    d.handle.resume();
}

size_t DetachedTaskCount() {
    std::lock_guard lock(g_Mutex);
    return g_Running.size();
}

void DestroyDetachedTasks() {
    std::unordered_set<void*> running;
    {
        std::lock_guard lock(g_Mutex);
        running.swap(g_Running);
    }
    for (void* address : running) std::coroutine_handle<Detached::promise_type>::from_address(address).destroy();
}

} // namespace engine
