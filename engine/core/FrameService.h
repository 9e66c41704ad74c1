// A subsystem that the frame loop drives once per frame (the network layer is one) and that
// may own the loop's idle wait, so that the loop sleeps on the service's own events.
// Thread rule: OnFrame and WaitForActivity run on the main thread; Wake may be called from any thread.
// Lifetime: owned by the Engine, created on first use through Engine::GetService, destroyed with it.
#pragma once

namespace engine {

class FrameService {
public:
    virtual ~FrameService() = default;
    // Called once per frame on the main thread, in the services phase of the frame.
    virtual void OnFrame() = 0;
    // Late phases of the frame, after repeating timers: first the UI rebuild, then the draw.
    virtual void OnUiRebuild() {}
    virtual void OnDraw() {}
    // True when this service wants to own the idle wait of the frame loop.
    virtual bool OwnsIdleWait() const { return false; }
    // Sleeps up to timeoutSeconds (negative: no limit), returning early on activity or Wake().
    virtual void WaitForActivity(double timeoutSeconds) { (void)timeoutSeconds; }
    // Interrupts WaitForActivity; any thread.
    virtual void Wake() {}
};

} // namespace engine
