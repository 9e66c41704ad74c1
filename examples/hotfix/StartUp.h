// The sample game logic's start-up class: the launcher creates one instance, then calls Start.
// Start installs the frame, fixed-step and pause hooks and synchronises the first game module;
// the frame hook signs in a demo user once the information page has posted its browser record.
// Thread rule: main thread only, like every launcher service it calls. Lifetime: the launcher
// keeps the instance and the module loaded for the rest of the process.
#pragma once

namespace HotFix::Script {

class StartUp {
public:
    StartUp();
    static void Start();

    // What the installed hooks have seen so far.
    static inline long frames = 0;
    static inline long fixedSteps = 0;
    static inline bool signedIn = false;
};

} // namespace HotFix::Script
