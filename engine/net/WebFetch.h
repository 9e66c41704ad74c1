// The plain fetch of a URL: a GET whose body is kept in memory, sent on construction, read as
// text or bytes, with an error text that is empty when the fetch succeeded. Awaitable.
// Thread rule: main thread. Lifetime: owned by the caller; destroying it cancels the fetch.
#pragma once

#include "engine/net/WebRequest.h"

#include <memory>
#include <string>

namespace engine {

class WebFetch {
public:
    // An error answer's body (a status of 300 or more) is kept only this far: it is no content.
    static constexpr uint64_t MAX_ERROR_BODY_BYTES = WebRequest::MAX_ERROR_BODY_BYTES;

    // Needs a running engine (throws like WebRequest::Send).
    explicit WebFetch(std::string url);
    // The fetch fails (DataProcessingError) rather than hold more than maxBodyBytes.
    WebFetch(std::string url, uint64_t maxBodyBytes);

    bool IsDone() const { return m_Request->IsDone(); }
    void OnCompleted(std::function<void()> handler) { m_Request->OnCompleted(std::move(handler)); }
    float Progress() const { return m_Request->DownloadProgress(); }

    std::string Text() const { return m_Request->Text(); }
    const std::vector<uint8_t>& Bytes() const { return m_Request->Bytes(); }
    const std::string& Error() const { return m_Request->Error(); }
    const std::string& Url() const { return m_Request->Url(); }
    WebRequest& Request() { return *m_Request; }

private:
    void Start(uint64_t maxBodyBytes);
    std::unique_ptr<WebRequest> m_Request;
};

} // namespace engine
