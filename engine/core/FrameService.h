// A subsystem that the frame loop drives once per frame (the network layer is one) and that
// may own the loop's idle wait, so that the loop sleeps on the service's own events. Any service
// may also add descriptors and a time limit to every idle wait (PrepareWait), which the owner's
// wait includes, and hear what happened on them (FinishWait).
// Thread rule: OnFrame, PrepareWait, WaitForActivity and FinishWait run on the main thread; Wake
// may be called from any thread.
// Lifetime: owned by the Engine, created on first use through Engine::GetService, destroyed with it.
#pragma once

#include "engine/core/WaitSet.h"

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
    // Sleeps up to timeoutSeconds (negative: no limit), returning early on activity, on a ready
    // descriptor of others (whose revents it fills in) or on Wake().
    virtual void WaitForActivity(double timeoutSeconds, WaitSet& others) {
        (void)timeoutSeconds;
        (void)others;
    }
    // Before each idle wait: adds what this service must wake on; a service with work ready
    // limits the wait to 0.
    virtual void PrepareWait(WaitSet& set) { (void)set; }
    // After each idle wait that PrepareWait was called for, with the revents filled in.
    virtual void FinishWait(const WaitSet& set) { (void)set; }
    // Interrupts WaitForActivity; any thread.
    virtual void Wake() {}
};

} // namespace engine
