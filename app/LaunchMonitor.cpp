#include "app/LaunchMonitor.h"

#include "app/ExitCodes.h"
#include "Core/utils/Utils.h"
#include "Main/boot/GameManager.h"
#include "Main/update/DownLoadManager.h"

#include "engine/core/Engine.h"
#include "engine/core/Log.h"

void LaunchMonitor::OnAwake() {
    // A halted flow waits for nothing, so the loop would sleep; a light timer keeps watching.
    InvokeRepeating("watch", [this] { OnFrame(); }, 0.1, 0.1);
    GameManager::OnHotCodeStartFinished = [this](bool started, const std::string& error) {
        if (started) Decide({ExitCodes::STARTED, StartedLine()}, m_StopWhenStarted);
        else Decide({ExitCodes::START_FAILED, FailedLine(error)}, true);
    };
}

void LaunchMonitor::OnDestroy() { GameManager::OnHotCodeStartFinished = nullptr; }

void LaunchMonitor::OnFrame() {
    if (!m_Outcome && DownLoadManager::StrongUpdate)
        Decide({ExitCodes::HALTED, "update halted: a new app version is required"}, true);
}

void LaunchMonitor::UpdateFailed(const std::string& cause) {
    Decide({ExitCodes::UPDATE_FAILED, "update failed: " + engine::Log::Quote(cause)}, true);
}

std::string LaunchMonitor::StartedLine() {
    if (!Utils::version) return "game logic started";
    return "game logic started (content version " + std::to_string(Utils::version->smallVersion) + ")";
}

std::string LaunchMonitor::FailedLine(const std::string& error) {
    // Refused code is told apart from code that is missing or failed while starting.
    const bool refused = error.find("refused") != std::string::npos || error.find("signature") != std::string::npos;
    return (refused ? "code refused: " : "start failed: ") + engine::Log::Quote(error);
}

void LaunchMonitor::Decide(LaunchOutcome outcome, bool endRun) {
    if (m_Outcome) return;
    m_Outcome = outcome;
    if (outcome.status == ExitCodes::STARTED) engine::Log::Info("launcher: " + outcome.line);
    else engine::Log::Error("launcher: " + outcome.line);
    if (OnDecided) OnDecided(outcome);
    if (endRun) GetEngine().Stop();
}
