// Watches the start-up's outcome for --exit-after-start: the game logic's Start returned, the
// hot-code start failed, or the flow halted for an app update; then stops the frame loop.
// Thread rule: main thread (a component). Lifetime: lives in the first scene.
#pragma once

#include "engine/scene/Component.h"

#include <optional>

class LaunchMonitor : public engine::Component {
public:
    explicit LaunchMonitor(bool stopWhenDecided) : m_StopWhenDecided(stopWhenDecided) {}
    // The exit status once the outcome is known.
    std::optional<int> Outcome() const { return m_Outcome; }

protected:
    void OnAwake() override;
    void OnFrame() override;

private:
    void Decide(int status);
    bool m_StopWhenDecided;
    std::optional<int> m_Outcome;
};
