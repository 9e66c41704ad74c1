/*
 * Starts a bundle download on construction and turns the received body into a bundle when the
 * transfer completes. The request owns the handler; m_Handler only points to it, so it is usable
 * as long as m_Request lives.
 */
#include "engine/net/BundleRequest.h"

#include "engine/assets/AssetBundle.h"
#include "engine/net/BundleDownloadHandler.h"

namespace engine {

std::string BundleRequest::ToUrl(const std::string& location) {
    if (location.empty() || location.front() != '/') return location;
    static const char* HEX = "0123456789ABCDEF";
    std::string url = "file://";
    for (unsigned char c : location) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            url += static_cast<char>(c);
        } else {
            url += '%';
            url += HEX[c >> 4];
            url += HEX[c & 15];
        }
    }
    return url;
}

BundleRequest::BundleRequest(std::string location) : m_Request(WebRequest::Get(ToUrl(location))) {
    auto handler = std::make_unique<BundleDownloadHandler>(location);
    m_Handler = handler.get();
    m_Request->SetDownloadHandler(std::move(handler));
    m_Request->SetMaxBodyBytes(BundleDownloadHandler::DEFAULT_MAX_BYTES);
    m_Request->Send();
    m_Request->OnCompleted([this] { OnDone(); });
}

// Defined here because the header only declares AssetBundle, and unique_ptr needs the full type to
// delete it.
BundleRequest::~BundleRequest() = default;

void BundleRequest::OnDone() {
    if (m_Finished) return;
    m_Finished = true;
    // A failed transfer's partial body is never opened as a bundle.
    if (!m_Request->Error().empty()) {
        m_Error = m_Request->Error();
        return;
    }
    m_Bundle = m_Handler->Finish();
    if (!m_Bundle) m_Error = m_Handler->Error();
}

const std::string& BundleRequest::Error() const { return m_Error; }

std::unique_ptr<AssetBundle> BundleRequest::TakeBundle() { return std::move(m_Bundle); }

} // namespace engine
