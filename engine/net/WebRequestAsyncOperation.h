// The pending operation of a sent web request: whether it is done, and a completion event whose
// handlers receive the operation. A handle on the request, not its owner; awaitable through the
// web-request awaiter of the asset services (its handler signature keeps it out of the plain
// completion-source path, so the awaiter decides how the awaiting code resumes).
// Thread rule: main thread. Lifetime: a value; the request must outlive it.
#pragma once

#include <functional>

namespace engine {

class WebRequest;

class WebRequestAsyncOperation {
public:
    WebRequestAsyncOperation() = default;
    explicit WebRequestAsyncOperation(WebRequest* request) : m_Request(request) {}

    // Both throw std::logic_error for an operation without a request.
    bool IsDone() const;
    // Runs once when the request completes, on the main thread; added after completion it runs
    // at once, inside this call.
    void OnCompleted(std::function<void(WebRequestAsyncOperation&)> handler);
    float Progress() const;

    WebRequest* GetWebRequest() const { return m_Request; }

private:
    WebRequest& Require() const;
    WebRequest* m_Request = nullptr;
};

} // namespace engine
