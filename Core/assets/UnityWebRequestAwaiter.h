// Makes the pending operation of a sent web request awaitable: a finished operation goes on at
// once; otherwise the continuation runs from the request's completion event, on the main thread.
// The result is the request itself, failed or not: its error text is the caller's to read.
// Thread rule: main thread. Lifetime: the request must outlive the await.
#pragma once

#include "engine/net/WebRequestAsyncOperation.h"

#include <coroutine>
#include <functional>

namespace engine {
class WebRequest;
}

class UnityWebRequestAwaiter {
public:
    explicit UnityWebRequestAwaiter(engine::WebRequestAsyncOperation asyncOperation)
        : _asyncOperation(asyncOperation) {}

    // Each throws std::logic_error for an operation without a request.
    bool IsCompleted() const { return _asyncOperation.IsDone(); }
    // The handler is never unsubscribed; the request raises its completion once.
    void OnCompleted(std::function<void()> continuation);
    engine::WebRequest& GetResult() const;

    bool await_ready() const { return IsCompleted(); }
    void await_suspend(std::coroutine_handle<> awaiting) {
        OnCompleted([awaiting] { awaiting.resume(); });
    }
    engine::WebRequest& await_resume() const { return GetResult(); }

private:
    engine::WebRequestAsyncOperation _asyncOperation;
};
