// Drives every WebRequest of one engine on a single curl multi handle, so connections to a host are
// kept alive and reused (and multiplexed over HTTP/2 where offered). The frame loop sleeps in
// WaitForActivity on curl's sockets and the other services' descriptors; a finished transfer
// wakes it and completes in the next frame.
// Thread rule: main thread, except Wake (any thread). Lifetime: an engine service; requests still
// running when it goes away end as ConnectionError without raising their handlers.
#pragma once

#include "engine/core/FrameService.h"

#include <cstddef>
#include <memory>
#include <unordered_set>
#include <vector>

namespace engine {

class CurlMulti;
class Engine;
class WebRequest;

class WebRequestManager final : public FrameService {
public:
    explicit WebRequestManager(Engine& engine);
    ~WebRequestManager() override;
    WebRequestManager(const WebRequestManager&) = delete;
    WebRequestManager& operator=(const WebRequestManager&) = delete;

    void OnFrame() override;
    bool OwnsIdleWait() const override { return true; }
    void WaitForActivity(double timeoutSeconds, WaitSet& others) override;
    void Wake() override;

    size_t ActiveCount() const { return m_Active.size(); }

private:
    friend class WebRequest;
    void AddTransfer(WebRequest& request);
    // Completes on the next frame without a transfer (jar entries, requests that could not start).
    void AddLocal(WebRequest& request);
    void Forget(WebRequest& request);
    void RaiseAll(std::vector<WebRequest*> finished);

    Engine& m_Engine;
    std::unique_ptr<CurlMulti> m_Multi;
    std::unordered_set<WebRequest*> m_Active;
    std::vector<WebRequest*> m_Local;
    std::vector<WebRequest*> m_Raising;
};

} // namespace engine
