// Task<T>: an asynchronous operation as a lazily started C++20 coroutine; co_await starts it.
// StartTask() runs one fire-and-forget and logs its error.
// Thread rule: resumed on the awaiting context's thread (the main thread for launcher code).
// Lifetime: the Task object owns its frame; destroying it destroys an unfinished frame.
#pragma once

#include "engine/core/Log.h"
#include "engine/routine/SynchronizationContext.h"
#include "engine/routine/Waits.h"

#include <atomic>
#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <utility>

namespace engine {

template <class T>
class Task;

namespace detail {

// Cleared when an await ends or its frame is destroyed: a posted resumption checks it first, so a
// frame destroyed while its resumption waits in a queue is never resumed. Atomic: the post may run
// on another thread than the one that destroys the frame.
using AliveFlag = std::shared_ptr<std::atomic<bool>>;
inline AliveFlag MakeAliveFlag() { return std::make_shared<std::atomic<bool>>(true); }

// Posts the resumption of h to ctx, guarded by alive (none: unguarded).
inline void PostResume(SynchronizationContext& ctx, std::coroutine_handle<> h, const AliveFlag& alive) {
    ctx.Post([h, alive] {
        if (!alive || alive->load()) h.resume();
    });
}

template <class A>
concept HasGetAwaiter = requires(A&& a) {
    GetAwaiter(std::forward<A>(a));
};

struct TaskPromiseBase {
    std::coroutine_handle<> continuation;
    SynchronizationContext* continuationContext = nullptr;
    AliveFlag continuationAlive;
    std::exception_ptr error;

    std::suspend_always initial_suspend() noexcept { return {}; }
    struct FinalAwaiter {
        bool await_ready() const noexcept { return false; }
        template <class P>
        std::coroutine_handle<> await_suspend(std::coroutine_handle<P> h) noexcept {
            auto& p = h.promise();
            if (!p.continuation || (p.continuationAlive && !p.continuationAlive->load())) return std::noop_coroutine();
            if (!p.continuationContext || p.continuationContext == SynchronizationContext::Current())
                return p.continuation;
            PostResume(*p.continuationContext, p.continuation, p.continuationAlive);
            return std::noop_coroutine();
        }
        void await_resume() const noexcept {}
    };
    FinalAwaiter final_suspend() noexcept { return {}; }
    void unhandled_exception() noexcept { error = std::current_exception(); }

    // A value with a GetAwaiter found by argument-dependent look-up (the asset services' context
    // and web-request awaiters) is awaited through what GetAwaiter returns.
    template <class A>
    requires HasGetAwaiter<A>
    auto await_transform(A&& a) { return GetAwaiter(std::forward<A>(a)); }

    // A completion source: resume through the context current when the await began.
    template <CompletionSource S>
    requires(!HasGetAwaiter<S&>) auto await_transform(S& source) {
        struct Awaiter {
            S& source;
            AliveFlag alive = MakeAliveFlag();
            ~Awaiter() { alive->store(false); }
            bool await_ready() const { return source.IsDone(); }
            void await_suspend(std::coroutine_handle<> h) {
                SynchronizationContext* ctx = SynchronizationContext::Current();
                auto flag = alive;
                source.OnCompleted([ctx, h, flag] {
                    if (!flag->load()) return;
                    if (ctx)
                        PostResume(*ctx, h, flag);
                    else
                        h.resume();
                });
            }
            void await_resume() const noexcept {}
        };
        return Awaiter{source};
    }
    template <class A>
    requires(!CompletionSource<std::remove_reference_t<A>> && !HasGetAwaiter<A>) decltype(auto) await_transform(A&& a) {
        return std::forward<A>(a);
    }
};

template <class T>
struct TaskPromise : TaskPromiseBase {
    std::optional<T> value;
    Task<T> get_return_object();
    template <class U>
    void return_value(U&& v) {
        value.emplace(std::forward<U>(v));
    }
};

template <>
struct TaskPromise<void> : TaskPromiseBase {
    Task<void> get_return_object();
    void return_void() noexcept {}
};

} // namespace detail

// When a task finishes, the awaiting coroutine resumes through the synchronization context that was
// current when its await began (inline when that context is current, else posted to it). Awaiting a
// completion source (a web request) or Yield() also resumes through that context. Errors are stored
// and rethrown on await.
template <class T = void>
class [[nodiscard]] Task {
public:
    using promise_type = detail::TaskPromise<T>;
    using Handle = std::coroutine_handle<promise_type>;

    Task(Task&& o) noexcept : m_Handle(std::exchange(o.m_Handle, {})) {}
    Task& operator=(Task&& o) noexcept {
        if (this != &o) {
            if (m_Handle) m_Handle.destroy();
            m_Handle = std::exchange(o.m_Handle, {});
        }
        return *this;
    }
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task() {
        if (m_Handle) m_Handle.destroy();
    }

    bool IsDone() const { return !m_Handle || m_Handle.done(); }

    auto operator co_await() && { return Awaiter{m_Handle}; }
    auto operator co_await() & { return Awaiter{m_Handle}; }

private:
    friend struct detail::TaskPromise<T>;
    explicit Task(Handle h) : m_Handle(h) {}

    struct Awaiter {
        Handle handle;
        detail::AliveFlag alive = detail::MakeAliveFlag();
        ~Awaiter() { alive->store(false); }
        bool await_ready() const noexcept { return !handle || handle.done(); }
        std::coroutine_handle<> await_suspend(std::coroutine_handle<> awaiting) noexcept {
            handle.promise().continuation = awaiting;
            handle.promise().continuationContext = SynchronizationContext::Current();
            handle.promise().continuationAlive = alive;
            return handle;
        }
        T await_resume() {
            if (!handle) throw std::logic_error("awaiting an empty task");
            auto& p = handle.promise();
            if (p.error) std::rethrow_exception(p.error);
            if constexpr (!std::is_void_v<T>) return std::move(*p.value);
        }
    };

    Handle m_Handle;
};

namespace detail {
template <class T>
Task<T> TaskPromise<T>::get_return_object() {
    return Task<T>(Task<T>::Handle::from_promise(*this));
}
inline Task<void> TaskPromise<void>::get_return_object() { return Task<void>(Task<void>::Handle::from_promise(*this)); }
} // namespace detail

// Posts the continuation to the current context once: the rest runs in a later drain. A frame
// destroyed before that drain is not resumed.
struct Yield {
    ~Yield() {
        if (m_Alive) m_Alive->store(false);
    }
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) const {
        if (auto* ctx = SynchronizationContext::Current()) {
            // Made here, on the awaiter the frame keeps, not on a copy made before the await.
            m_Alive = detail::MakeAliveFlag();
            detail::PostResume(*ctx, h, m_Alive);
        } else {
            h.resume();
        }
    }
    void await_resume() const noexcept {}

    mutable detail::AliveFlag m_Alive;
};

// Runs a task to its end without an awaiter; its error is logged on the context current at the
// start. A task belongs to that context: DestroyDetachedTasks(context) destroys the frames of
// its tasks still unfinished (an engine does so for its main context when it shuts down), and
// leaves every other context's tasks alone.
void StartTask(Task<void> task);
size_t DetachedTaskCount();
size_t DetachedTaskCount(const SynchronizationContext& context);
void DestroyDetachedTasks(const SynchronizationContext& context);

} // namespace engine
