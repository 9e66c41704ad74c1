// Makes a synchronization context awaitable: code already running under that very context goes
// on at once; otherwise its continuation is posted to the context and resumes wherever that
// context runs its callbacks (the main thread for the engine's context). Awaiting an empty context
// from a thread that has a current one fails the awaiting task (posting to nothing).
// Thread rule: OnCompleted may be called from any thread. Lifetime: a small value.
#pragma once

#include "engine/routine/SynchronizationContext.h"

#include <coroutine>
#include <functional>

class SynchronizationContextAwaiter {
public:
    explicit SynchronizationContextAwaiter(engine::SynchronizationContext* context) : _context(context) {}

    // True exactly when the calling thread's current context is this very context.
    bool IsCompleted() const { return engine::SynchronizationContext::Current() == _context; }
    // Posts the continuation (never runs it here); throws std::invalid_argument without a context.
    void OnCompleted(std::function<void()> continuation) const;
    void GetResult() const {}

    bool await_ready() const { return IsCompleted(); }
    void await_suspend(std::coroutine_handle<> awaiting) const {
        OnCompleted([awaiting] { awaiting.resume(); });
    }
    void await_resume() const { GetResult(); }

private:
    // The one posted callback: its state is always the continuation, which it invokes.
    static inline const std::function<void(const std::function<void()>&)> _postCallback =
        [](const std::function<void()>& state) {
            if (state) state();
        };

    engine::SynchronizationContext* _context;
};
