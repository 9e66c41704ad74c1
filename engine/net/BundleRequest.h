// A GET of a bundle: from a file path, a "file://" or "jar:file://" location or over http(s),
// with the body going to a BundleDownloadHandler. Sent on construction; awaitable. Once done,
// TakeBundle() hands over the bundle; Error() is empty on success and otherwise holds the
// transfer's error text or why the bytes are not a bundle.
// Thread rule: main thread. Lifetime: owned by the caller; destroying it cancels the transfer.
#pragma once

#include "engine/net/WebRequest.h"

#include <functional>
#include <memory>
#include <string>

namespace engine {

class AssetBundle;
class BundleDownloadHandler;

class BundleRequest {
public:
    // Needs a running engine (throws like WebRequest::Send).
    explicit BundleRequest(std::string location);
    ~BundleRequest();
    BundleRequest(const BundleRequest&) = delete;
    BundleRequest& operator=(const BundleRequest&) = delete;

    bool IsDone() const { return m_Request->IsDone(); }
    void OnCompleted(std::function<void()> handler) { m_Request->OnCompleted(std::move(handler)); }
    float Progress() const { return m_Request->DownloadProgress(); }
    const std::string& Error() const;
    // The bundle, once; null before completion, after a failure and on the second call.
    std::unique_ptr<AssetBundle> TakeBundle();
    WebRequest& Request() { return *m_Request; }

    // A plain absolute path as a "file://" URL (percent-encoding what a URL cannot hold); other
    // locations are returned unchanged.
    static std::string ToUrl(const std::string& location);

private:
    void OnDone();
    std::unique_ptr<WebRequest> m_Request;
    BundleDownloadHandler* m_Handler = nullptr;
    std::unique_ptr<AssetBundle> m_Bundle;
    std::string m_Error;
    bool m_Finished = false;
};

} // namespace engine
