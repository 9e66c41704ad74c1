// Bookkeeping of one started routine: its frame, host, name, wait state and error, shared by
// the scheduler's wait lists, the host's routine list and the handles that observe it.
// Thread rule: main thread only. Lifetime: shared; the frame is destroyed when the routine ends.
#pragma once

#include "engine/routine/Routine.h"

#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace engine {

class RoutineHost;
class RoutineScheduler;

struct RoutineState : std::enable_shared_from_this<RoutineState> {
    Routine::Handle frame;
    RoutineScheduler* scheduler = nullptr;
    RoutineHost* host = nullptr;
    std::string name;
    size_t hostIndex = 0;
    bool done = false;
    bool running = false;
    bool stopRequested = false;
    int64_t waitFrame = 0; // frame in which the current frame wait was registered
    double dueTime = 0.0;  // game time at which a seconds wait ends
    std::exception_ptr error;
    std::vector<std::shared_ptr<RoutineState>> waiters;
};

} // namespace engine
