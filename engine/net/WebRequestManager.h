// Drives every WebRequest of one engine on a single curl multi handle, so connections to a host are
// kept alive and reused (and multiplexed over HTTP/2 where offered). The frame loop sleeps in
// WaitForActivity on curl's sockets and the other services' descriptors, and transfers move on
// inside that wait, so a paced loop does not slow them; a finished transfer asks for a frame and
// completes in it. Transfers sent by the update flow's routines ask for that frame at once (ready
// work), all others for the next paced one.
// Thread rule: main thread, except Wake (any thread). Lifetime: an engine service; requests still
// running when it goes away end as ConnectionError without raising their handlers.
#pragma once

#include "engine/runtime/FrameService.h"

#include <cstddef>
#include <memory>
#include <unordered_set>
#include <utility>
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
    IdleActivity WaitForActivity(double timeoutSeconds, WaitSet& others) override;
    void Wake() override;

    size_t ActiveCount() const { return m_Active.size(); }
    // Caps the connections to one host (0: no cap, the default); more transfers wait or multiplex.
    void SetMaxHostConnections(long count);

private:
    friend class WebRequest;
    void AddTransfer(WebRequest& request);
    // Completes on the next frame without a transfer (jar entries, requests that could not start).
    void AddLocal(WebRequest& request);
    void Forget(WebRequest& request);
    void RaiseAll(std::vector<WebRequest*> finished);
    // Moves every transfer on; finished ones wait in m_Finished for the next frame to raise them.
    IdleActivity Perform();

    Engine& m_Engine;
    std::unique_ptr<CurlMulti> m_Multi;
    std::unordered_set<WebRequest*> m_Active;
    std::unordered_set<WebRequest*> m_ReadyWork; // sent by the update flow
    // Transfers that ended, with curl's result: they finish (IsDone) and complete in the next frame.
    std::vector<std::pair<WebRequest*, int>> m_Finished;
    std::vector<WebRequest*> m_Local;
    std::vector<WebRequest*> m_Raising;
};

} // namespace engine
