#include "engine/net/WebFetch.h"

namespace engine {

WebFetch::WebFetch(std::string url) : m_Request(WebRequest::Get(std::move(url))) {
    m_Request->Send();
}

} // namespace engine
