#include "app/LauncherApp.h"

#include "app/DevReloadWatch.h"
#include "app/LaunchMonitor.h"
#include "app/PreflightChecks.h"
#include "app/SettingsFile.h"
#include "app/TerminalLoadingView.h"
#include "app/TerminalStatus.h"
#include "app/Watchdog.h"

#include "Core/config/GameConfig.h"
#include "Core/utils/Utils.h"
#include "Core/webview/WebViewController.h"
#include "Main/analytics/LoadingBuriedPoint.h"
#include "Main/boot/CodeTrust.h"
#include "Main/boot/GameManager.h"
#include "Main/boot/LoadView.h"
#include "Main/update/DataFolderLock.h"
#include "Main/update/DownLoadManager.h"
#include "Main/update/SignedContentSettings.h"
#include "Main/update/UpdateSettings.h"

#include "engine/core/LogSinks.h"
#include "engine/core/NumberFormat.h"
#include "engine/device/Application.h"
#include "engine/display/PlatformRender.h"
#include "engine/display/PlatformWindow.h"
#include "engine/hotcode/LuaBindings.h"
#include "engine/net/TlsTrust.h"
#include "engine/net/WebRequest.h"
#include "engine/prefs/PlayerPrefs.h"
#include "engine/runtime/Engine.h"
#include "engine/scene/Camera.h"
#include "engine/scene/GameObject.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/UiDump.h"
#include "engine/webview/PlatformWebView.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// How long a run nobody watches waits for free space before the update fails.
constexpr double UNATTENDED_SPACE_WAIT_SECONDS = 20.0;

// A name that is not listed here is no error; it gives Other.
engine::RuntimePlatform PlatformFromName(const std::string& name) {
    if (name == "android") return engine::RuntimePlatform::Android;
    if (name == "ios") return engine::RuntimePlatform::IPhonePlayer;
    if (name == "webgl") return engine::RuntimePlatform::WebGLPlayer;
    if (name == "osx-editor") return engine::RuntimePlatform::OSXEditor;
    return engine::RuntimePlatform::Other;
}

// An absolute folder path without a trailing "/", so that the path rules' own "/" never doubles.
std::string FolderPath(const std::string& path) {
    // Normalizing keeps a trailing slash: "/srv/./game/" becomes "/srv/game/", and the loop then
    // makes it "/srv/game". The root "/" stays as it is.
    std::string out = fs::absolute(fs::path(path)).lexically_normal().string();
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

// True when standard error is the very terminal that standard output is.
bool StderrIsTheTerminal() {
    if (::isatty(STDERR_FILENO) != 1) return false;
    struct stat out {
    }, err{};
    // st_rdev identifies the terminal device, so two different terminals compare unequal. The
    // caller has already found standard output to be a terminal.
    if (::fstat(STDOUT_FILENO, &out) != 0 || ::fstat(STDERR_FILENO, &err) != 0) return false;
    return out.st_rdev == err.st_rdev;
}

int FrameRateFor(int option) {
    // A negative option asks for the platform's default; 0 is passed on as given.
    if (option >= 0) return option;
    return engine::Engine::DefaultFrameRate(engine::Application::IsMobilePlatform());
}

// The file beside a screenshot that tells its layout: "shot.png" gets "shot.ui.txt".
std::string LayoutPath(const std::string& screenshot) {
    return fs::path(screenshot).replace_extension(".ui.txt").string();
}

// The frame as it stands, from the window or drawn off-screen, and beside it the scene's tree with
// every widget's rectangle and every other object's place on the screen; a failure is reported,
// not fatal.
void SaveScreenshot(engine::Engine& engine, const std::string& path) {
    try {
        engine::PlatformRender::SaveScreenshot(engine, path);
        engine::Log::Info("launcher: screenshot written to " + path);
    } catch (const std::exception& e) {
        std::cerr << "mirto-launcher: screenshot: " << e.what() << "\n";
    }
    const std::string layout = LayoutPath(path);
    std::ofstream out(layout, std::ios::trunc);
    for (const auto& root : engine.Roots()) engine::UiDump::Write(out, *root, engine::UiDump::Detail::Layout);
    out.close();
    if (!out) std::cerr << "mirto-launcher: screenshot: cannot write " << layout << "\n";
}

// Every scene of an engine has one: the click animation and the hub's pointer positions convert
// through it. Orthographic, so a screen point maps to a world point under it (a perspective
// camera maps every point at depth 0 to its own position).
void CreateMainCamera() {
    engine::GameObject& object = engine::GameObject::Create("Main Camera");
    object.GetTransform().SetPosition({0.0f, 0.0f, -10.0f});
    auto& camera = object.AddComponent<engine::Camera>();
    camera.SetOrthographic(true);
    camera.SetMainCamera(true);
}

} // namespace

bool LauncherApp::ApplySettings() {
    engine::Application::SetPlatform(PlatformFromName(m_Options.platform));
    if (!m_Options.dataRoot.empty()) engine::Application::SetPersistentDataPath(FolderPath(m_Options.dataRoot));
    if (!m_Options.appDir.empty()) engine::Application::SetDataPath(FolderPath(m_Options.appDir));
    if (!m_Options.server.empty()) GameConfig::SetServerBaseUrl(m_Options.server);
    // The content server is the first mirror; the others serve the update flow's transfers.
    UpdateSettings::Current().Mirrors = m_Options.servers.size() > 1 ? m_Options.servers : std::vector<std::string>{};
    if (!m_Options.pageUrl.empty()) WebViewController::SetPageUrl(m_Options.pageUrl);
    if (!m_Options.deviceInfoUrl.empty()) WebViewController::SetDeviceInfoUrl(m_Options.deviceInfoUrl);
    if (!m_Options.analyticsUrl.empty()) LoadingBuriedPoint::SetEndpointUrl(m_Options.analyticsUrl);
    UpdateSettings::Current().ContentQuery = m_Options.contentQuery;
    UpdateSettings::Current().ParallelDownloads = m_Options.parallelDownloads;
    UpdateSettings::Current().UsePatches = m_Options.patches;
    // A development run trusts its development key in place of the release key.
    const bool devKey = !m_Options.devKey.empty();
    try {
        const std::string& key = devKey ? m_Options.devKey : m_Options.publicKey;
        if (!key.empty()) CodeTrust::SetCodePublicKey(key);
    } catch (const std::exception& e) {
        std::cerr << "mirto-launcher: " << (devKey ? "--dev-key" : "--public-key") << ": " << e.what() << "\n";
        return false;
    }
    CodeTrust::AllowUnsignedCode = m_Options.allowUnsignedCode;
    try {
        SignedContentSettings::SetManifestPublicKey(m_Options.contentKey);
    } catch (const std::exception& e) {
        std::cerr << "mirto-launcher: --content-key: " << e.what() << "\n";
        return false;
    }
    if (m_Options.requireSignedContent && SignedContentSettings::ManifestPublicKey().empty()) {
        std::cerr << "mirto-launcher: --require-signed-content needs --content-key\n";
        return false;
    }
    SignedContentSettings::RequireSignedContent = m_Options.requireSignedContent;
    engine::LuaLimits luaLimits;
    luaLimits.instructionsPerCall = m_Options.luaInstructionBudget;
    luaLimits.memoryBytes = static_cast<size_t>(m_Options.luaMemoryBytes);
    luaLimits.hostMemoryBytes = static_cast<size_t>(m_Options.luaHostMemoryBytes);
    engine::LuaBindings::SetLimits(luaLimits);
    engine::WebRequest::SetDefaultStallSeconds(m_Options.stallSeconds);
    engine::WebRequest::SetDefaultConnectTimeoutSeconds(m_Options.connectTimeout);
    try {
        engine::TlsTrust::Install(
            engine::TlsTrust::Make(m_Options.caFile, m_Options.pinnedPublicKey, GameConfig::ServerBaseUrl()));
    } catch (const std::exception& e) {
        std::cerr << "mirto-launcher: " << e.what() << "\n";
        return false;
    }
    // Nobody at the screen can let a portal through or set the clock: a refused server ends the run.
    const bool unattended = m_Options.exitAfterStart.has_value() || m_Options.headless;
    UpdateSettings::Current().EndOnRefusedServer = unattended;
    // Nor free space on the disk: such a run waits a while, then ends saying how much it needs,
    // early enough for its own deadline; a player at the screen may free some, however long it takes.
    if (unattended)
        UpdateSettings::Current().spaceWaitSeconds = std::min(
            UNATTENDED_SPACE_WAIT_SECONDS, m_Options.exitAfterStart.value_or(UNATTENDED_SPACE_WAIT_SECONDS * 2) / 2);
    return true;
}

// Starts from the options and replaces those that may be empty with what their owners now hold, so
// the printed settings show real values instead of blanks. It is meaningful only after
// ApplySettings.
LauncherOptions LauncherApp::SettingsInForce() const {
    LauncherOptions o = m_Options;
    o.server = GameConfig::ServerBaseUrl();
    o.dataRoot = engine::Application::PersistentDataPath();
    o.appDir = engine::Application::DataPath();
    o.pageUrl = WebViewController::PageUrl();
    o.deviceInfoUrl = WebViewController::DeviceInfoUrl();
    o.analyticsUrl = LoadingBuriedPoint::EndpointUrl();
    return o;
}

bool LauncherApp::PassesChecks() {
    std::vector<std::string> problems = PreflightChecks::Run();
    // Prints every problem rather than the first, so that a user can mend them all in one go.
    for (const std::string& p : problems) std::cerr << "mirto-launcher: " << p << "\n";
    return problems.empty();
}

bool LauncherApp::OpenLogs(bool terminal) {
    engine::Log::ClearSinks();
    std::string logFile = m_Options.logFile;
    if (terminal && logFile.empty()) logFile = engine::Application::PersistentDataPath() + "/mirto-launcher.log";
    try {
        // Buffered: the frame loop writes each frame's lines together, and the run's end the rest.
        if (!logFile.empty())
            engine::Log::AddSink(std::make_shared<engine::FileSink>(logFile, m_Options.logMaxBytes, m_Options.logFiles,
                                                                    engine::LogFlush::Buffered));
    } catch (const std::exception& e) {
        std::cerr << "mirto-launcher: " << e.what() << ": pass --log-file with a file this user can write\n";
        return false;
    }
    // On a terminal the loading view owns the screen and shows the last problem itself; errors
    // still reach standard error whenever it is somewhere else.
    if (!terminal || m_Options.verbose)
        engine::Log::AddSink(std::make_shared<engine::StderrSink>(engine::LogLevel::Info, engine::LogFlush::Buffered));
    else if (!StderrIsTheTerminal())
        engine::Log::AddSink(
            std::make_shared<engine::StderrSink>(engine::LogLevel::Warning, engine::LogFlush::Buffered));
    return true;
}

int LauncherApp::Run() {
    if (!ApplySettings()) return ExitCodes::BAD_COMMAND_LINE;
    if (m_Options.printConfig) {
        std::cout << SettingsFile::Print(SettingsInForce());
        return ExitCodes::STARTED;
    }
    if (!PassesChecks()) return ExitCodes::BAD_COMMAND_LINE;
    // Before any step touches the data folder: a second launcher on it would corrupt it for good.
    std::unique_ptr<DataFolderLock> dataLock;
    try {
        dataLock = DataFolderLock::Acquire(GameConfig::DataPath());
    } catch (const DataFolderInUse& e) {
        std::cerr << "mirto-launcher: " << e.what() << "\n";
        return ExitCodes::DATA_FOLDER_IN_USE;
    } catch (const std::exception& e) {
        std::cerr << "mirto-launcher: " << e.what() << "\n";
        return ExitCodes::BAD_COMMAND_LINE;
    }
    // Opened now, beside the lock: a store that cannot be used (a link at its place, a file that
    // is not a store) ends the run before any work, as the lock file does.
    try {
        engine::PlayerPrefs::Open(engine::PlayerPrefs::DefaultPath());
    } catch (const std::exception& e) {
        std::cerr << "mirto-launcher: " << e.what() << "\n";
        return ExitCodes::BAD_COMMAND_LINE;
    }
    const bool terminal = ::isatty(STDOUT_FILENO) == 1;
    if (!OpenLogs(terminal)) return ExitCodes::BAD_COMMAND_LINE;
    int status = RunScene(terminal);
    engine::Log::ClearSinks();
    return status;
}

int LauncherApp::RunScene(bool terminal) {
    engine::Engine engine;
    engine.SetPlatformFrameRate(FrameRateFor(m_Options.frameRate));
    Watchdog watchdog(engine, m_Options.exitAfterStart);
    engine::Log::Info("launcher: content server " + GameConfig::ServerBaseUrl() + ", data folder " +
                      GameConfig::DataPath() + ", " + std::to_string(engine.FrameRate()) + " frames per second");

    engine::PlatformWebView::Install(m_Options.headless);
    // Closing the window stops the run as SIGTERM does.
    const bool windowShown = engine::PlatformWindow::Open(engine, m_Options.headless, m_Options.windowWidth,
                                                          m_Options.windowHeight, "Mirto");
    LoadView::RegisterTemplate(engine);
    GameManager::ResolveOrchestrator = InstanceOrchestrator<DownLoadManager>::Current;
    auto status = std::make_shared<TerminalStatus>();
    engine::Log::AddSink(status);

    // The first scene.
    CreateMainCamera();
    engine::GameObject& canvasObject = engine::GameObject::Create("Canvas");
    engine::Canvas& canvas = canvasObject.AddComponent<engine::Canvas>();
    engine::GameObject& main = engine::GameObject::Create("Main");
    auto& monitor = main.AddComponent<LaunchMonitor>(m_Options.exitAfterStart.has_value(), m_Options.devReload);
    auto& orchestrator = main.AddComponent<DownLoadManager>();
    orchestrator.repairOnStart = m_Options.repair;
    orchestrator.onUpdateFailed = [&monitor](const std::string& cause) { monitor.UpdateFailed(cause); };
    orchestrator.onRetry = [status](const UpdateRetry& retry) { status->Retrying(retry); };
    main.AddComponent<WebViewController>();
    GameManager& boot = main.AddComponent<GameManager>();
    boot.canvas = &canvas;
    engine::GameObject::Create("Analytics").AddComponent<LoadingBuriedPoint>();
    engine::WeakRef<TerminalLoadingView> view;
    if (terminal)
        view = &engine::GameObject::Create("TerminalView")
                    .AddComponent<TerminalLoadingView>(stdout, &canvasObject, status);

    auto printOutcome = [&view](const std::string& line) {
        // The lines that led to the outcome come before it wherever both outputs go.
        engine::Log::FlushBuffered();
        if (TerminalLoadingView* v = view.Get()) v->Finish();
        std::fprintf(stdout, "%s\n", line.c_str());
        std::fflush(stdout);
    };
    monitor.OnDecided = [&](const LaunchOutcome& outcome) { printOutcome(outcome.line); };
    if (m_Options.devReload) {
        engine::Log::Warning("launcher: development run (--dev-reload): starting again whenever the content "
                             "server's version record changes");
        auto& reload = main.AddComponent<DevReloadWatch>();
        reload.OnChanged = [this, &engine] {
            m_RestartRequested = true;
            engine.Stop();
        };
        // Whatever the start's outcome, the next change is what the developer waits for.
        monitor.OnDecided = [&printOutcome, &reload](const LaunchOutcome& outcome) {
            printOutcome(outcome.line);
            if (outcome.status != ExitCodes::STARTED) printOutcome("waiting for the next change (--dev-reload)");
            reload.Watch(Utils::version);
        };
    }

    engine.Run();
    // How much the window showed, so a run on a display can tell a drawn window from a blank one.
    if (windowShown)
        if (std::optional<engine::DrawFigures> figures = engine::PlatformRender::Figures(engine))
            engine::Log::Info("window: " + std::to_string(figures->framesDrawn) + " frames drawn, " +
                              engine::FormatDouble(figures->drawSeconds) + " s drawing, " +
                              engine::FormatDouble(figures->presentSeconds) + " s presenting");
    if (!m_Options.screenshot.empty()) SaveScreenshot(engine, m_Options.screenshot);

    std::optional<LaunchOutcome> outcome = monitor.Outcome();
    int exitStatus = ExitCodes::STARTED;
    // Read before the launcher's own line: the cause is what the run met, not how it ended.
    const std::string problem = status->LastProblem();
    const std::string lastProblem = problem.empty() ? std::string() : "; last problem: " + problem;
    // A signal ends a development run too: it does not start again.
    if (watchdog.Signal()) m_RestartRequested = false;
    if (m_RestartRequested) {
        printOutcome("the content changed: starting again (--dev-reload)");
    } else if (int sig = watchdog.Signal()) {
        exitStatus = sig == SIGTERM ? ExitCodes::TERMINATED : ExitCodes::INTERRUPTED;
        engine::Log::Error(std::string("launcher: interrupted by ") + (sig == SIGTERM ? "SIGTERM" : "SIGINT"));
        printOutcome("interrupted" + (outcome ? std::string() : lastProblem));
    } else if (outcome) {
        exitStatus = outcome->status;
    } else if (watchdog.Expired()) {
        exitStatus = ExitCodes::TIMED_OUT;
        const std::string line = "no outcome within " + engine::FormatDouble(*m_Options.exitAfterStart) + " s";
        engine::Log::Error("launcher: " + line + lastProblem);
        printOutcome(line + lastProblem);
    }
    monitor.OnDecided = nullptr;
    GameManager::OnHotCodeStartFinished = nullptr;
    // The game logic's hooks are the module's code; drop them before the scene goes.
    Utils::Reset();
    engine.DestroyAll();
    engine::PlayerPrefs::Close();
    return exitStatus;
}
