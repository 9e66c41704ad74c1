// The idle wait of a frame loop that has no owning service but has descriptors to sleep on:
// poll(2) on them plus an eventfd that Wake() signals, so a post from another thread still ends
// the sleep. A wake that comes before the wait starts is kept until the next wait.
// Thread rule: Wait on the main thread; Wake from any thread. Lifetime: owned by the Engine.
#pragma once

#include "engine/runtime/WaitSet.h"

namespace engine {

class PollWait {
public:
    PollWait();
    ~PollWait();
    PollWait(const PollWait&) = delete;
    PollWait& operator=(const PollWait&) = delete;

    // Sleeps up to timeoutSeconds (negative: no limit) until a descriptor of set is ready or
    // Wake() is called; fills in each descriptor's revents.
    void Wait(double timeoutSeconds, WaitSet& set);
    void Wake();

private:
    int m_WakeFd = -1;
};

} // namespace engine
