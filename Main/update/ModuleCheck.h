// The module check: after every update of the main content, asks for each game module in turn
// whether its files are current (the check-only pass of the file-list sync), records the current
// ones in the preference store and moves the progress from 0.97 to 1. It downloads nothing.
// Thread rule: main thread; the check runs as a routine hosted by the orchestrator. Lifetime:
// owned by the orchestrator.
#pragma once

#include "Core/config/Version.h"

#include "engine/routine/Routine.h"

#include <functional>

class DownLoadManager;

class ModuleCheck {
public:
    explicit ModuleCheck(DownLoadManager& host) : m_Host(host) {}

    engine::Routine CheckSubGame(Version version, std::function<void()> action, std::function<void(float)> action2);

private:
    DownLoadManager& m_Host;
};
