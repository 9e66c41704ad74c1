/*
 * Passes the handle's calls on to the request it points at, through one shared null check that
 * throws std::logic_error.
 */
#include "engine/net/WebRequestAsyncOperation.h"

#include "engine/net/WebRequest.h"

#include <stdexcept>

namespace engine {

WebRequest& WebRequestAsyncOperation::Require() const {
    if (!m_Request) throw std::logic_error("web request operation without a request");
    return *m_Request;
}

bool WebRequestAsyncOperation::IsDone() const { return Require().IsDone(); }

float WebRequestAsyncOperation::Progress() const { return Require().DownloadProgress(); }

void WebRequestAsyncOperation::OnCompleted(std::function<void(WebRequestAsyncOperation&)> handler) {
    WebRequest& request = Require();
    if (!handler) return;
    // The stored handler works on its own copy of the handle, so the operation it was added
    // through may be gone by then.
    WebRequestAsyncOperation self = *this;
    request.OnCompleted([self, handler = std::move(handler)]() mutable { handler(self); });
}

} // namespace engine
