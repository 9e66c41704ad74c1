// A holder for the synchronization context of the main thread, for game logic that wants to hop
// back to it after work elsewhere (co_await AsyncUtility::UnitySyncContext). The launcher itself
// neither writes nor reads it: store the context there from the main thread before using it.
// Thread rule: written on the main thread, read anywhere. Lifetime: the field lives in the class's
// slot of engine::ProcessState, for the process.
#pragma once

#include "engine/routine/SynchronizationContext.h"

class AsyncUtility {
public:
    static engine::SynchronizationContext*& UnitySyncContext;
};
