/*
 * Turns each co_await in a routine into an entry the scheduler can resume later. The
 * await_transform overloads build an awaiter, and its await_suspend reads the routine's state from
 * the promise and registers it, either in a scheduler list or among the waiters of another
 * routine. Errors go into the shared state, so handles and waiting routines can still read them
 * after the frame is gone.
 */
#include "engine/routine/Routine.h"

#include "engine/routine/RoutineScheduler.h"

namespace engine {

bool RoutineHandle::IsRunning() const {
    auto& s = m_State;
    return s && !s->done;
}

std::string RoutineHandle::Name() const {
    auto& s = m_State;
    return s ? s->name : std::string();
}

std::exception_ptr RoutineHandle::Error() const {
    auto& s = m_State;
    return s ? s->error : nullptr;
}

void RoutinePromise::unhandled_exception() noexcept {
    if (state) state->error = std::current_exception();
}

detail::RoutineAwaiter RoutinePromise::await_transform(const RoutineHandle& h) {
    detail::RoutineAwaiter a{h.m_State};
    a.promise = this;
    return a;
}

detail::RoutineAwaiter RoutinePromise::await_transform(Routine&& nested) {
    detail::RoutineAwaiter a;
    a.promise = this;
    if (state && state->host) {
        // Start runs the nested routine's first step before it returns. If that step already
        // finishes it, or Start returns an empty handle, await_ready is true and the outer routine
        // goes on without suspending.
        RoutineHandle h = state->scheduler->Start(*state->host, std::move(nested), {});
        a.target = h.m_State;
    }
    return a;
}

namespace detail {

void FrameAwaiter::await_suspend(RoutineCoroutine h) {
    auto* s = h.promise().state;
    if (endOfFrame)
        s->scheduler->WaitEndOfFrame(*s);
    else
        s->scheduler->WaitFrame(*s);
}

void SecondsAwaiter::await_suspend(RoutineCoroutine h) {
    auto* s = h.promise().state;
    s->scheduler->WaitUntil(*s, s->scheduler->GameTime() + seconds);
}

bool RoutineAwaiter::await_ready() const noexcept { return !target || target->done; }

bool RoutineAwaiter::await_suspend(RoutineCoroutine h) {
    auto* s = h.promise().state;
    target->waiters.push_back(s->shared_from_this());
    return true;
}

void RoutineAwaiter::await_resume() {
    if (target && target->error) {
        // Remembered so that Finish can tell this error from one the routine raised itself, and
        // does not log it again.
        promise->propagated = target->error;
        std::rethrow_exception(target->error);
    }
}

void ScheduleWhenDone(RoutineCoroutine h, std::function<void(std::function<void()>)> subscribe) {
    // Weak, so that a completion arriving after the routine has ended finds nothing to resume.
    std::weak_ptr<RoutineState> weak = h.promise().state->shared_from_this();
    subscribe([weak] {
        if (auto s = weak.lock(); s && !s->done) s->scheduler->MakeReady(s);
    });
}

} // namespace detail
} // namespace engine
