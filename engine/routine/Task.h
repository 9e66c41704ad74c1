// Task<T>: an asynchronous operation as a lazily started C++20 coroutine. co_await starts it;
// when it finishes, the awaiting coroutine resumes through the synchronization context that
// was current when its await began (inline when that context is current, else posted to it).
// Awaiting a completion source (a web request) or Yield() also resumes through that context.
// Errors are stored and rethrown on await. StartTask() runs one fire-and-forget and logs its error.
// Thread rule: resumed on the awaiting context's thread (the main thread for launcher code).
// Lifetime: the Task object owns its frame; destroying it destroys an unfinished frame.
#pragma once

#include "engine/core/Log.h"
#include "engine/routine/SynchronizationContext.h"
#include "engine/routine/Waits.h"

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <utility>

namespace engine {

template <class T>
class Task;

namespace detail {

// Resumes h through ctx: inline when ctx is the current context (or absent), posted otherwise.
inline void ResumeThrough(SynchronizationContext* ctx, std::coroutine_handle<> h, std::shared_ptr<bool> alive) {
    if (!ctx || ctx == SynchronizationContext::Current()) {
        h.resume();
    } else {
        ctx->Post([h, alive] {
            if (*alive) h.resume();
        });
    }
}

template <class A>
concept HasGetAwaiter = requires(A&& a) { GetAwaiter(std::forward<A>(a)); };

struct TaskPromiseBase {
    std::coroutine_handle<> continuation;
    SynchronizationContext* continuationContext = nullptr;
    std::exception_ptr error;

    std::suspend_always initial_suspend() noexcept { return {}; }
    struct FinalAwaiter {
        bool await_ready() const noexcept { return false; }
        template <class P>
        std::coroutine_handle<> await_suspend(std::coroutine_handle<P> h) noexcept {
            auto& p = h.promise();
            if (!p.continuation) return std::noop_coroutine();
            if (!p.continuationContext || p.continuationContext == SynchronizationContext::Current())
                return p.continuation;
            auto c = p.continuation;
            p.continuationContext->Post([c] { c.resume(); });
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
    auto await_transform(A&& a) {
        return GetAwaiter(std::forward<A>(a));
    }

    // A completion source: resume through the context current when the await began.
    template <CompletionSource S>
        requires(!HasGetAwaiter<S&>)
    auto await_transform(S& source) {
        struct Awaiter {
            S& source;
            std::shared_ptr<bool> alive = std::make_shared<bool>(true);
            ~Awaiter() { *alive = false; }
            bool await_ready() const { return source.IsDone(); }
            void await_suspend(std::coroutine_handle<> h) {
                SynchronizationContext* ctx = SynchronizationContext::Current();
                auto flag = alive;
                source.OnCompleted([ctx, h, flag] {
                    if (!*flag) return;
                    if (ctx) {
                        ctx->Post([h, flag] {
                            if (*flag) h.resume();
                        });
                    } else {
                        h.resume();
                    }
                });
            }
            void await_resume() const noexcept {}
        };
        return Awaiter{source};
    }
    template <class A>
        requires(!CompletionSource<std::remove_reference_t<A>> && !HasGetAwaiter<A>)
    decltype(auto) await_transform(A&& a) {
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

    auto operator co_await() && noexcept { return Awaiter{m_Handle}; }
    auto operator co_await() & noexcept { return Awaiter{m_Handle}; }

private:
    friend struct detail::TaskPromise<T>;
    explicit Task(Handle h) : m_Handle(h) {}

    struct Awaiter {
        Handle handle;
        bool await_ready() const noexcept { return !handle || handle.done(); }
        std::coroutine_handle<> await_suspend(std::coroutine_handle<> awaiting) noexcept {
            handle.promise().continuation = awaiting;
            handle.promise().continuationContext = SynchronizationContext::Current();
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
inline Task<void> TaskPromise<void>::get_return_object() {
    return Task<void>(Task<void>::Handle::from_promise(*this));
}
} // namespace detail

// Posts the continuation to the current context once: the rest runs in a later drain.
struct Yield {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) const {
        if (auto* ctx = SynchronizationContext::Current()) ctx->Post([h] { h.resume(); });
        else h.resume();
    }
    void await_resume() const noexcept {}
};

// Runs a task to its end without an awaiter; its error is logged on the main thread's context.
// The frames of tasks still unfinished are destroyed with DestroyDetachedTasks (engine shutdown).
void StartTask(Task<void> task);
size_t DetachedTaskCount();
void DestroyDetachedTasks();

} // namespace engine
