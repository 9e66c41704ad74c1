#include "app/LaunchMonitor.h"

#include "Core/utils/Utils.h"
#include "Main/boot/GameManager.h"
#include "Main/update/DownLoadManager.h"
#include "app/ExitCodes.h"

#include "engine/core/Log.h"
#include "engine/runtime/Engine.h"

void LaunchMonitor::OnAwake() {
    // A halted flow waits for nothing, so the loop would sleep; a light timer keeps watching.
    InvokeRepeating(
        "watch", [this] { OnFrame(); }, 0.1, 0.1);
    GameManager::OnHotCodeStartFinished = [this](bool started, const std::string& error) {
        if (started)
            Decide({ExitCodes::STARTED, StartedLine()}, m_StopWhenStarted);
        else
            Decide({ExitCodes::START_FAILED, FailedLine(error)}, true);
    };
}

// The callback captures this component, so it must not outlive it.
void LaunchMonitor::OnDestroy() { GameManager::OnHotCodeStartFinished = nullptr; }

void LaunchMonitor::OnFrame() {
    if (m_StopAfterFrame > 0) {
        if (GetEngine().Time().frameCount > m_StopAfterFrame)
            GetEngine().Stop();
        else
            GetEngine().RequestFrame(); // the one more frame comes a frame period on, not at the next watch
    }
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

namespace {

// Paths in error texts as a user would type them: one "/" between names (a URL's "//" stays).
std::string SingleSlashes(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '/' && !out.empty() && out.back() == '/' && !(out.size() >= 2 && out[out.size() - 2] == ':'))
            continue;
        out += text[i];
    }
    return out;
}

} // namespace

std::string LaunchMonitor::FailedLine(const std::string& error) {
    std::string why = SingleSlashes(error);
    const std::string notStarted = "the game logic was not started: ";
    if (why.rfind(notStarted, 0) == 0) why.erase(0, notStarted.size());
    // Refused code is told apart from code that is missing or failed while starting; the line
    // says "refused" once.
    const std::string refused = " refused: ";
    // Keeps only the text after the marker: "module refused: bad hash" becomes "code refused: bad
    // hash".
    if (size_t at = why.find(refused); at != std::string::npos)
        return "code refused: " + engine::Log::Quote(why.substr(at + refused.size()));
    if (why.find("signature") != std::string::npos) return "code refused: " + engine::Log::Quote(why);
    return "start failed: " + engine::Log::Quote(why);
}

void LaunchMonitor::Decide(LaunchOutcome outcome, bool endRun) {
    if (m_Outcome) return;
    m_Outcome = outcome;
    if (outcome.status == ExitCodes::STARTED)
        engine::Log::Info("launcher: " + outcome.line);
    else
        engine::Log::Error("launcher: " + outcome.line);
    if (OnDecided) OnDecided(outcome);
    if (!endRun || m_KeepRunning) return;
    if (outcome.status == ExitCodes::STARTED) {
        m_StopAfterFrame = GetEngine().Time().frameCount;
        GetEngine().RequestFrame();
    } else
        GetEngine().Stop();
}
