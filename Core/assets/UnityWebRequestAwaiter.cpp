/*
 * Hands a web request's completion over to a coroutine: await_suspend passes OnCompleted a
 * callback that resumes the coroutine, and await_resume then fetches the request through
 * GetResult.
 */
#include "Core/assets/UnityWebRequestAwaiter.h"

#include "engine/net/WebRequest.h"

#include <stdexcept>
#include <utility>

void UnityWebRequestAwaiter::OnCompleted(std::function<void()> continuation) {
    _asyncOperation.OnCompleted([continuation = std::move(continuation)](engine::WebRequestAsyncOperation&) {
        if (continuation) continuation();
    });
}

engine::WebRequest& UnityWebRequestAwaiter::GetResult() const {
    engine::WebRequest* request = _asyncOperation.GetWebRequest();
    if (!request) throw std::logic_error("web request operation without a request");
    return *request;
}
