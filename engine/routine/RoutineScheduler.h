// Runs every routine of one engine: starts them (first step at once), keeps the wait lists
// (next frame, end of frame, seconds of game time, ready after a completion), resumes them in
// the frame phases the Engine calls, and ends them on stop, error or host destruction.
// Thread rule: main thread only. Lifetime: owned by the Engine; destroys leftover frames.
#pragma once

#include "engine/routine/RoutineState.h"

#include <optional>
#include <queue>
#include <string_view>

namespace engine {

class RoutineScheduler {
public:
    RoutineScheduler() = default;
    ~RoutineScheduler();
    RoutineScheduler(const RoutineScheduler&) = delete;
    RoutineScheduler& operator=(const RoutineScheduler&) = delete;

    RoutineHandle Start(RoutineHost& host, Routine routine, std::string name);
    void Stop(const std::shared_ptr<RoutineState>& state);
    void Stop(const RoutineHandle& handle);
    void StopByName(RoutineHost& host, std::string_view name);
    void StopAll(RoutineHost& host);

    // Frame phases, called by the Engine.
    void BeginFrame(int64_t frame, double gameTime);
    void RunRoutinePhase();
    void RunEndOfFramePhase();

    bool HasImmediateWork() const;
    std::optional<double> NextDueTime() const;
    size_t RunningCount() const { return m_Running; }
    // The host of the routine whose step is running now, or null between routine steps.
    const RoutineHost* RunningHost() const { return m_Current ? m_Current->host : nullptr; }

    // Used by the awaiters.
    void WaitFrame(RoutineState& s);
    void WaitEndOfFrame(RoutineState& s);
    void WaitUntil(RoutineState& s, double dueGameTime);
    void MakeReady(const std::shared_ptr<RoutineState>& s);
    double GameTime() const { return m_GameTime; }

private:
    void Resume(const std::shared_ptr<RoutineState>& s);
    void Finish(const std::shared_ptr<RoutineState>& s);
    void Detach(RoutineState& s);

    struct Timed {
        double due;
        uint64_t seq;
        std::shared_ptr<RoutineState> state;
        bool operator>(const Timed& o) const { return due != o.due ? due > o.due : seq > o.seq; }
    };

    int64_t m_Frame = 0;
    double m_GameTime = 0.0;
    uint64_t m_Seq = 0;
    size_t m_Running = 0;
    RoutineState* m_Current = nullptr;
    std::vector<std::shared_ptr<RoutineState>> m_FrameWaiters;
    std::vector<std::shared_ptr<RoutineState>> m_FrameDue;
    std::vector<std::shared_ptr<RoutineState>> m_EndOfFrame;
    std::vector<std::shared_ptr<RoutineState>> m_Ready;
    std::priority_queue<Timed, std::vector<Timed>, std::greater<Timed>> m_Timed;
};

} // namespace engine
