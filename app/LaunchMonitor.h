// Decides how the run ends: the game logic's Start returned, the hot-code start failed (code
// refused or missing), the flow halted for an app update, or the update failed; each outcome is
// decided once, with its exit status and the one line that tells it.
// Thread rule: main thread (a component). Lifetime: lives in the first scene.
#pragma once

#include "engine/scene/Component.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

struct LaunchOutcome {
    int status = 0;
    std::string line; // "game logic started (content version 2)", "update halted: ...", ...
};

class LaunchMonitor : public engine::Component {
public:
    // A failed or halted start ends the run at once. A started one ends only with stopWhenStarted
    // (--exit-after-start), as a game keeps running, and then after one more frame, so that the game
    // logic's frame hooks have run once. With keepRunning (a development run with --dev-reload) no
    // outcome ends the run: it waits for the next change.
    explicit LaunchMonitor(bool stopWhenStarted, bool keepRunning = false)
        : m_StopWhenStarted(stopWhenStarted), m_KeepRunning(keepRunning) {}
    std::optional<LaunchOutcome> Outcome() const { return m_Outcome; }
    // Called once, when the outcome is decided (the launcher prints its line).
    std::function<void(const LaunchOutcome&)> OnDecided;

    // The update flow ended with an error it cannot retry.
    void UpdateFailed(const std::string& cause);
    // Records the outcome unless one is known; stops the frame loop when the run should end.
    void Decide(LaunchOutcome outcome, bool endRun);

    static std::string StartedLine();
    static std::string FailedLine(const std::string& error);

protected:
    void OnAwake() override;
    void OnFrame() override;
    void OnDestroy() override;

private:
    bool m_StopWhenStarted;
    bool m_KeepRunning;
    // The frame after which a started run ends (0: none pending).
    int64_t m_StopAfterFrame = 0;
    std::optional<LaunchOutcome> m_Outcome;
};
