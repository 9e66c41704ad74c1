#include "engine/net/WebFetch.h"

namespace engine {

WebFetch::WebFetch(std::string url) : m_Request(WebRequest::Get(std::move(url))) {
    m_Request->Send();
}

WebFetch::WebFetch(std::string url, uint64_t maxBodyBytes) : m_Request(WebRequest::Get(std::move(url))) {
    m_Request->SetMaxBodyBytes(maxBodyBytes);
    m_Request->Send();
}

} // namespace engine
