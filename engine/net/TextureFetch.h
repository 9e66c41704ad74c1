// The plain fetch of a picture: a GET whose body (bounded) is decoded as a texture once the fetch
// succeeded (lazily, like every texture: bytes that are no picture give the 8x8 placeholder and
// a warning naming the URL). Error() is empty on success. Sent on construction; awaitable.
// Thread rule: main thread. Lifetime: owned by the caller; destroying it cancels the fetch.
#pragma once

#include "engine/net/WebRequest.h"

#include <functional>
#include <memory>
#include <string>

namespace engine {

class Texture;

class TextureFetch {
public:
    static constexpr uint64_t MAX_BYTES = 64ull << 20;

    // Needs a running engine (throws like WebRequest::Send).
    explicit TextureFetch(std::string url);
    ~TextureFetch();

    bool IsDone() const { return m_Request->IsDone(); }
    void OnCompleted(std::function<void()> handler) { m_Request->OnCompleted(std::move(handler)); }
    float Progress() const { return m_Request->DownloadProgress(); }
    const std::string& Error() const { return m_Request->Error(); }
    const std::string& Url() const { return m_Request->Url(); }
    const std::vector<uint8_t>& Bytes() const { return m_Request->Bytes(); }

    // A new texture of the fetched picture (named after the URL's last part), each call its own;
    // null before completion or after a failure.
    std::unique_ptr<Texture> MakeTexture() const;

private:
    std::unique_ptr<WebRequest> m_Request;
};

} // namespace engine
