// What hosts routines and repeating timers: the scheduler and the timer queue keep each host's
// lists here and ask it whether it still takes new ones. Scene components are the hosts; the
// routine layer knows them only through this base, so it never depends on the scene.
// Thread rule: main thread only. Lifetime: a host's routines and timers end before it is gone.
#pragma once

#include <memory>
#include <vector>

namespace engine {

struct RoutineState;
struct TimerRecord;

class RoutineHost {
public:
    RoutineHost() = default;
    // A copy hosts nothing.
    RoutineHost(const RoutineHost&) {}
    RoutineHost& operator=(const RoutineHost&) = delete;

    // False once the host is being torn down: nothing new starts on it then.
    virtual bool AcceptsRoutines() const = 0;

protected:
    ~RoutineHost() = default;

private:
    friend class RoutineScheduler;
    friend class TimerQueue;
    friend class Component;

    std::vector<std::shared_ptr<RoutineState>> m_Routines;
    std::vector<std::shared_ptr<TimerRecord>> m_Timers;
};

} // namespace engine
