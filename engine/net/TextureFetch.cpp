/*
 * Sends a size-capped GET on construction and turns its finished body into a texture named after
 * the URL.
 */
#include "engine/net/TextureFetch.h"

#include "engine/assets/Texture.h"

namespace engine {

TextureFetch::TextureFetch(std::string url) : m_Request(WebRequest::Get(std::move(url))) {
    m_Request->SetMaxBodyBytes(MAX_BYTES);
    m_Request->Send();
}

TextureFetch::~TextureFetch() = default;

std::unique_ptr<Texture> TextureFetch::MakeTexture() const {
    if (!m_Request->IsDone() || !m_Request->Error().empty()) return nullptr;
    std::string name = m_Request->Url();
    // The query goes first because it may hold slashes: ".../a/cat.png?x=1/2" must give "cat.png",
    // not "2".
    if (size_t q = name.find_first_of("?#"); q != std::string::npos) name.resize(q);
    if (size_t slash = name.rfind('/'); slash != std::string::npos) name = name.substr(slash + 1);
    return Texture::FromEncoded(name, m_Request->Bytes(), m_Request->Url());
}

} // namespace engine
