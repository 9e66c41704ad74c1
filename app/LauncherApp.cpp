#include "app/LauncherApp.h"

#include "app/LaunchMonitor.h"
#include "app/TerminalLoadingView.h"

#include "Core/config/GameConfig.h"
#include "Core/utils/Utils.h"
#include "Core/webview/WebViewController.h"
#include "Main/analytics/LoadingBuriedPoint.h"
#include "Main/boot/CodeTrust.h"
#include "Main/boot/GameManager.h"
#include "Main/boot/LoadView.h"
#include "Main/update/DataFolderLock.h"
#include "Main/update/DownLoadManager.h"

#include "engine/core/Application.h"
#include "engine/core/Engine.h"
#include "engine/core/LogSinks.h"
#include "engine/net/WebRequest.h"
#include "engine/prefs/PlayerPrefs.h"
#include "engine/render/RenderService.h"
#include "engine/scene/GameObject.h"
#include "engine/ui/Canvas.h"
#include "engine/webview/PlatformWebView.h"
#include "engine/window/PlatformWindow.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace {

engine::RuntimePlatform PlatformFromName(const std::string& name) {
    if (name == "android") return engine::RuntimePlatform::Android;
    if (name == "ios") return engine::RuntimePlatform::IPhonePlayer;
    if (name == "webgl") return engine::RuntimePlatform::WebGLPlayer;
    if (name == "osx-editor") return engine::RuntimePlatform::OSXEditor;
    return engine::RuntimePlatform::Other;
}

// The thread that takes SIGINT and SIGTERM, for the forwarding handler below.
pthread_t g_SignalThread;

// Threads that libraries start before main (the browser engine's script runtime starts one when
// it is loaded) do not block the signals; one that arrives there is handed on to the signal thread,
// where it is blocked and so waits for sigwait.
extern "C" void ForwardToSignalThread(int sig) { pthread_kill(g_SignalThread, sig); }

// Turns SIGINT and SIGTERM into a stop posted to the frame loop; the signals are blocked in every
// thread and taken here with sigwait, so no handler runs in signal context beyond the forwarding.
class SignalStopper {
public:
    explicit SignalStopper(engine::Engine& engine) {
        sigemptyset(&m_Set);
        sigaddset(&m_Set, SIGINT);
        sigaddset(&m_Set, SIGTERM);
        sigaddset(&m_Set, SIGUSR1);
        pthread_sigmask(SIG_BLOCK, &m_Set, nullptr);
        m_Thread = std::thread([this, &engine] {
            int sig = 0;
            sigwait(&m_Set, &sig);
            if (sig != SIGUSR1) engine.Post([&engine] { engine.Stop(); });
        });
        g_SignalThread = m_Thread.native_handle();
        struct sigaction forward {};
        forward.sa_handler = ForwardToSignalThread;
        sigemptyset(&forward.sa_mask);
        sigaction(SIGINT, &forward, nullptr);
        sigaction(SIGTERM, &forward, nullptr);
    }
    ~SignalStopper() {
        std::signal(SIGINT, SIG_DFL);
        std::signal(SIGTERM, SIG_DFL);
        pthread_kill(m_Thread.native_handle(), SIGUSR1);
        m_Thread.join();
    }

private:
    sigset_t m_Set;
    std::thread m_Thread;
};

// Posts a stop after the given real time unless cancelled first.
class Deadline {
public:
    Deadline(engine::Engine& engine, double seconds, std::atomic<bool>& expired) {
        m_Thread = std::thread([this, &engine, seconds, &expired] {
            std::unique_lock lock(m_Mutex);
            if (!m_Cv.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return m_Cancel; })) {
                expired = true;
                engine.Post([&engine] { engine.Stop(); });
            }
        });
    }
    ~Deadline() {
        {
            std::lock_guard lock(m_Mutex);
            m_Cancel = true;
        }
        m_Cv.notify_all();
        m_Thread.join();
    }

private:
    std::mutex m_Mutex;
    std::condition_variable m_Cv;
    bool m_Cancel = false;
    std::thread m_Thread;
};

// The frame as it stands, from the window or drawn off-screen; a failure is reported, not fatal.
void SaveScreenshot(engine::Engine& engine, const std::string& path) {
    try {
        engine.GetService<engine::RenderService>().SaveScreenshot(path);
        engine::Log::Info("launcher: screenshot written to " + path);
    } catch (const std::exception& e) {
        std::cerr << "mirto-launcher: screenshot: " << e.what() << "\n";
    }
}

} // namespace

bool LauncherApp::ApplySettings() {
    engine::Application::SetPlatform(PlatformFromName(m_Options.platform));
    if (!m_Options.dataRoot.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(m_Options.dataRoot, ec);
        engine::Application::SetPersistentDataPath(std::filesystem::absolute(m_Options.dataRoot).string());
    }
    if (!m_Options.appDir.empty()) engine::Application::SetDataPath(std::filesystem::absolute(m_Options.appDir).string());
    if (!m_Options.server.empty()) GameConfig::SetServerBaseUrl(m_Options.server);
    try {
        if (!m_Options.publicKey.empty()) CodeTrust::SetCodePublicKey(m_Options.publicKey);
    } catch (const std::exception& e) {
        std::cerr << "mirto-launcher: --public-key: " << e.what() << "\n";
        return false;
    }
    CodeTrust::AllowUnsignedCode = m_Options.allowUnsignedCode;
    engine::WebRequest::SetDefaultStallSeconds(m_Options.stallSeconds);
    engine::WebRequest::SetDefaultConnectTimeoutSeconds(m_Options.connectTimeout);
    return true;
}

int LauncherApp::Run() {
    if (!ApplySettings()) return EXIT_BAD_SETTINGS;
    // Before any step touches the data folder: a second launcher on it would corrupt it for good.
    std::unique_ptr<DataFolderLock> dataLock;
    try {
        dataLock = DataFolderLock::Acquire(GameConfig::DataPath());
    } catch (const DataFolderInUse& e) {
        std::cerr << "mirto-launcher: " << e.what() << "\n";
        return EXIT_DATA_FOLDER_IN_USE;
    } catch (const std::exception& e) {
        std::cerr << "mirto-launcher: " << e.what() << "\n";
        return EXIT_BAD_SETTINGS;
    }

    const bool terminal = ::isatty(STDOUT_FILENO) == 1;
    engine::Log::ClearSinks();
    std::string logFile = m_Options.logFile;
    if (terminal && logFile.empty()) logFile = engine::Application::PersistentDataPath() + "/mirto-launcher.log";
    try {
        if (!logFile.empty()) engine::Log::AddSink(std::make_shared<engine::FileSink>(logFile));
    } catch (const std::exception& e) {
        std::cerr << "mirto-launcher: " << e.what() << "\n";
        return EXIT_BAD_SETTINGS;
    }
    // On a terminal the loading view owns the screen; log lines go there only when asked for.
    if (!terminal || m_Options.verbose) engine::Log::AddSink(std::make_shared<engine::StderrSink>());

    engine::Engine engine;
    engine.SetPlatformFrameRate(m_Options.frameRate);
    SignalStopper stopper(engine);
    engine::Log::Info("launcher: content server " + GameConfig::ServerBaseUrl() + ", data folder " + GameConfig::DataPath());

    engine::PlatformWebView::Install(m_Options.headless);
    // Closing the window stops the run as SIGTERM does.
    engine::PlatformWindow::Open(engine, m_Options.headless, m_Options.windowWidth, m_Options.windowHeight, "Mirto");
    LoadView::RegisterTemplate(engine);
    GameManager::ResolveOrchestrator = InstanceOrchestrator<DownLoadManager>::Current;

    // The first scene.
    engine::GameObject& canvasObject = engine::GameObject::Create("Canvas");
    engine::Canvas& canvas = canvasObject.AddComponent<engine::Canvas>();
    engine::GameObject& main = engine::GameObject::Create("Main");
    auto& monitor = main.AddComponent<LaunchMonitor>(m_Options.exitAfterStart.has_value());
    auto& orchestrator = main.AddComponent<DownLoadManager>();
    orchestrator.repairOnStart = m_Options.repair;
    std::optional<std::string> updateFailure;
    orchestrator.onUpdateFailed = [&updateFailure, &engine](const std::string& cause) {
        updateFailure = cause;
        engine.Stop();
    };
    main.AddComponent<WebViewController>();
    GameManager& boot = main.AddComponent<GameManager>();
    boot.canvas = &canvas;
    engine::GameObject::Create("Analytics").AddComponent<LoadingBuriedPoint>();
    TerminalLoadingView* view = nullptr;
    if (terminal) view = &engine::GameObject::Create("TerminalView").AddComponent<TerminalLoadingView>(stdout, &canvasObject);

    std::atomic<bool> expired{false};
    std::optional<Deadline> deadline;
    if (m_Options.exitAfterStart) deadline.emplace(engine, *m_Options.exitAfterStart, expired);
    engine.Run();
    deadline.reset();
    if (view) view->Finish();
    if (!m_Options.screenshot.empty()) SaveScreenshot(engine, m_Options.screenshot);

    int status = EXIT_STARTED;
    if (updateFailure) {
        std::cerr << "mirto-launcher: update failed: " << updateFailure->substr(0, 500) << "\n";
        status = EXIT_UPDATE_FAILED;
    } else if (m_Options.exitAfterStart) {
        if (auto outcome = monitor.Outcome()) status = *outcome;
        else status = expired ? EXIT_TIMED_OUT : EXIT_START_FAILED;
        if (!monitor.Outcome() && expired)
            engine::Log::Error("launcher: no outcome within " + std::to_string(*m_Options.exitAfterStart) + " s");
    }
    GameManager::OnHotCodeStartFinished = nullptr;
    // The game logic's hooks are the module's code; drop them before the scene goes.
    Utils::Reset();
    engine.DestroyAll();
    engine::PlayerPrefs::Close();
    return status;
}
