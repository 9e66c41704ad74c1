/*
 * Sends a GET on construction and keeps its body in memory, with a tighter cap for answers of
 * status 300 and up.
 */
#include "engine/net/WebFetch.h"

#include <algorithm>
#include <limits>

namespace engine {

WebFetch::WebFetch(std::string url) : m_Request(WebRequest::Get(std::move(url))) {
    Start(std::numeric_limits<uint64_t>::max());
}

WebFetch::WebFetch(std::string url, uint64_t maxBodyBytes) : m_Request(WebRequest::Get(std::move(url))) {
    Start(maxBodyBytes);
}

void WebFetch::Start(uint64_t maxBodyBytes) {
    WebRequest* request = m_Request.get();
    request->SetMaxBodyBytes(maxBodyBytes);
    // The request stores this callback, so the raw pointer lives as long as it does. It runs
    // before any body byte is stored.
    request->OnResponseHeaders([request, maxBodyBytes](const WebRequest& answer) {
        if (answer.ResponseCode() >= 300) request->SetMaxBodyBytes(std::min(maxBodyBytes, MAX_ERROR_BODY_BYTES));
        return BodyDisposition::Discard; // no handler: the body stays in memory either way
    });
    request->Send();
}

} // namespace engine
