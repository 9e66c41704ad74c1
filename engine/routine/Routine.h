// A routine: a C++20 coroutine hosted by a component and driven by the frame loop. Waits are
// awaiters that register with the engine's scheduler; every resumption happens on the main
// thread, in the routine phase of a frame (or at once when an awaited routine ends).
// Lifetime: the Routine object owns its frame until started; then the scheduler owns it, and
// the frame is destroyed when the routine ends, is stopped, or its host is destroyed.
#pragma once

#include "engine/routine/Waits.h"

#include <coroutine>
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace engine {

class Component;
class Engine;
struct RoutineState;

// Observes a started routine; reads as not running once it ended or was stopped.
class RoutineHandle {
public:
    RoutineHandle() = default;
    bool IsRunning() const;
    explicit operator bool() const { return IsRunning(); }
    std::string Name() const;
    // The error the routine ended with, if any.
    std::exception_ptr Error() const;

private:
    friend class RoutineScheduler;
    friend struct RoutinePromise;
    friend class Component;
    explicit RoutineHandle(std::shared_ptr<RoutineState> s) : m_State(std::move(s)) {}
    // Shared so that a finished routine's error stays readable; the frame itself is gone by then.
    std::shared_ptr<RoutineState> m_State;
};

class Routine;
struct RoutinePromise;
using RoutineCoroutine = std::coroutine_handle<RoutinePromise>;

namespace detail {
struct FrameAwaiter {
    bool await_ready() const noexcept { return false; }
    void await_suspend(RoutineCoroutine h);
    void await_resume() const noexcept {}
    bool endOfFrame = false;
};
struct SecondsAwaiter {
    double seconds;
    bool await_ready() const noexcept { return false; }
    void await_suspend(RoutineCoroutine h);
    void await_resume() const noexcept {}
};
struct RoutineAwaiter {
    std::shared_ptr<RoutineState> target;
    bool await_ready() const noexcept;
    bool await_suspend(RoutineCoroutine h);
    void await_resume();
    RoutinePromise* promise = nullptr;
};
// Schedules the awaiting routine to resume in the routine phase once the source completes.
void ScheduleWhenDone(RoutineCoroutine h, std::function<void(std::function<void()>)> subscribe);
} // namespace detail

struct RoutinePromise {
    RoutineState* state = nullptr;
    std::exception_ptr propagated;

    Routine get_return_object();
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    void return_void() noexcept {}
    void unhandled_exception() noexcept;

    detail::FrameAwaiter await_transform(NextFrame) { return {}; }
    detail::FrameAwaiter await_transform(EndOfFrame) { return {true}; }
    detail::SecondsAwaiter await_transform(WaitSeconds w) { return {w.seconds}; }
    detail::RoutineAwaiter await_transform(const RoutineHandle& h);
    // Starts the nested routine on the same host and waits for it.
    detail::RoutineAwaiter await_transform(Routine&& nested);

    template <CompletionSource T>
    auto await_transform(T& source) {
        struct Awaiter {
            T& source;
            bool await_ready() const { return source.IsDone(); }
            void await_suspend(RoutineCoroutine h) {
                detail::ScheduleWhenDone(h, [this](std::function<void()> fn) { source.OnCompleted(std::move(fn)); });
            }
            void await_resume() const noexcept {}
        };
        return Awaiter{source};
    }
};

class [[nodiscard]] Routine {
public:
    using promise_type = RoutinePromise;
    using Handle = std::coroutine_handle<RoutinePromise>;

    Routine(Routine&& o) noexcept : m_Handle(std::exchange(o.m_Handle, {})) {}
    Routine& operator=(Routine&& o) noexcept {
        if (this != &o) {
            if (m_Handle) m_Handle.destroy();
            m_Handle = std::exchange(o.m_Handle, {});
        }
        return *this;
    }
    Routine(const Routine&) = delete;
    Routine& operator=(const Routine&) = delete;
    ~Routine() {
        if (m_Handle) m_Handle.destroy();
    }
    Handle Release() { return std::exchange(m_Handle, {}); }
    explicit operator bool() const { return static_cast<bool>(m_Handle); }

private:
    friend struct RoutinePromise;
    explicit Routine(Handle h) : m_Handle(h) {}
    Handle m_Handle;
};

inline Routine RoutinePromise::get_return_object() { return Routine(Routine::Handle::from_promise(*this)); }

} // namespace engine
