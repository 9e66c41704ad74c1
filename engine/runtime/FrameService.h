// A subsystem that the frame loop drives once per frame (the network layer is one) and that
// may own the loop's idle wait, so that the loop sleeps on the service's own events.
// Thread rule: OnFrame, PrepareWait, WaitForActivity and FinishWait run on the main thread; Wake
// may be called from any thread.
// Lifetime: owned by the Engine, created on first use through Engine::GetService, destroyed with it.
#pragma once

#include "engine/runtime/WaitSet.h"

namespace engine {

// What a service's idle wait left for the frame loop.
enum class IdleActivity {
    None,        // nothing for the next frame (a wake-up, or work done inside the wait)
    FrameWanted, // something completed: the next paced frame should come
    ReadyWork,   // something the update flow waits for completed: the next frame at once
};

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
    // descriptor of others (whose revents it fills in) or on Wake(). The service may move its own
    // work on inside the wait (transfers keep flowing between paced frames); what it reports says
    // whether that work left something for a frame.
    virtual IdleActivity WaitForActivity(double timeoutSeconds, WaitSet& others) {
        (void)timeoutSeconds;
        (void)others;
        return IdleActivity::None;
    }
    // Before each idle wait: adds what this service must wake on, descriptors and a time limit,
    // which the owner's wait includes (any service may, owning the wait or not); a service with work
    // ready limits the wait to 0.
    virtual void PrepareWait(WaitSet& set) { (void)set; }
    // After each idle wait that PrepareWait was called for, with the revents filled in.
    virtual void FinishWait(const WaitSet& set) { (void)set; }
    // Interrupts WaitForActivity; any thread.
    virtual void Wake() {}
};

} // namespace engine
