#include "app/LaunchMonitor.h"

#include "app/LauncherApp.h"
#include "Main/boot/GameManager.h"
#include "Main/update/DownLoadManager.h"

#include "engine/core/Engine.h"
#include "engine/core/Log.h"

void LaunchMonitor::OnAwake() {
    // A halted flow waits for nothing, so the loop would sleep; a light timer keeps watching.
    InvokeRepeating("watch", [this] { OnFrame(); }, 0.1, 0.1);
    GameManager::OnHotCodeStartFinished = [this](bool started, const std::string& error) {
        if (started) engine::Log::Info("launcher: the game logic has started");
        else engine::Log::Error("launcher: the game logic did not start: " + error);
        Decide(started ? LauncherApp::EXIT_STARTED : LauncherApp::EXIT_START_FAILED);
    };
}

void LaunchMonitor::OnFrame() {
    if (!m_Outcome && DownLoadManager::StrongUpdate) {
        engine::Log::Error("launcher: the content needs a newer app; the start halts here");
        Decide(LauncherApp::EXIT_HALTED);
    }
}

void LaunchMonitor::Decide(int status) {
    if (m_Outcome) return;
    m_Outcome = status;
    if (m_StopWhenDecided) GetEngine().Stop();
}
