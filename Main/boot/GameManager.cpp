#include "Main/boot/GameManager.h"

#include "Core/config/GameConfig.h"
#include "Core/config/Version.h"
#include "Core/utils/Utils.h"
#include "Main/boot/CodeTrust.h"
#include "Main/boot/GameLogicBindings.h"
#include "Main/boot/LoadView.h"
#include "Main/update/DownLoadManager.h"

#include "engine/assets/BuiltinResources.h"
#include "engine/core/Guarded.h"
#include "engine/core/Log.h"
#include "engine/core/NumberFormat.h"
#include "engine/core/ProcessState.h"
#include "engine/hotcode/CodeSignature.h"
#include "engine/hotcode/HotCodeRuntime.h"
#include "engine/runtime/Engine.h"

#include <algorithm>
#include <stdexcept>

namespace {

// The fraction rounded to two decimals as the player reads them (the float's own digits, not its
// binary expansion: 0.145f shows 15%), then scaled in float arithmetic like the display always did.
std::string PercentText(float fraction) {
    const float rounded = engine::ParseFloat(engine::FormatFixedFloat(fraction, 2));
    return engine::FormatFloat(rounded * 100.0f) + "%";
}

// The game logic's hooks in Utils and the objects it keeps run the module's code and outlive any
// component, so a loaded module is never unloaded. Held from a static pointer, never destroyed:
// the process state that holds the hooks is never torn down either, and must not point into
// unloaded code at exit.
void KeepForProcess(std::shared_ptr<void> loaded) {
    static auto* kept = new std::vector<std::shared_ptr<void>>();
    kept->push_back(std::move(loaded));
}

// The boot component's statics with their start values, held by the process-state owner.
struct GameManagerState {
    engine::WeakRef<GameManager> Instance;
    GameManager::OrchestratorResolver ResolveOrchestrator = &InstanceOrchestrator<DownLoadManager>::Current;
    std::vector<std::string> SupplementaryLibraries;
    std::function<void(bool started, const std::string& error)> OnHotCodeStartFinished;
    bool hotCodeStarted = false;
    bool hooksInstalled = false;
};

GameManagerState& State() { return engine::ProcessState::Slot<GameManagerState>(); }

std::runtime_error NotStarted(const std::exception& cause) {
    return std::runtime_error(std::string("the game logic was not started: ") + cause.what());
}

} // namespace

engine::WeakRef<GameManager>& GameManager::Instance = State().Instance;
GameManager::OrchestratorResolver& GameManager::ResolveOrchestrator = State().ResolveOrchestrator;
std::vector<std::string>& GameManager::SupplementaryLibraries = State().SupplementaryLibraries;
std::function<void(bool started, const std::string& error)>& GameManager::OnHotCodeStartFinished =
    State().OnHotCodeStartFinished;
bool& GameManager::s_HotCodeStarted = State().hotCodeStarted;
bool& GameManager::s_HooksInstalled = State().hooksInstalled;

void GameManager::OnAwake() { Instance = this; }

void GameManager::OnStart() {
    engine::Engine& engine = GetEngine();
    engine.SetSleepTimeout(engine::Engine::NEVER_SLEEP);
    engine.SetTargetFrameRate(-1);

    if (!GameConfig::IsUpdate) {
        // Called from a frame step, not from the orchestrator's routine: nothing above logs a throw.
        try {
            OnResourceInited();
        } catch (const std::exception& e) {
            engine::Log::Error(NotStarted(e).what());
            ReportStart(false, NotStarted(e).what());
            return;
        }
        ReportStart(true, {});
        return;
    }

    Utils::IsUpdate = GameConfig::IsUpdate;
    try {
        StartUpdateFlow();
    } catch (const std::exception& e) {
        engine::Log::Error(std::string("the update flow was not started: ") + e.what());
    }
}

void GameManager::StartUpdateFlow() {
    engine::GameObject& view = GetEngine().GetService<engine::BuiltinResources>().Instantiate(
        LoadView::TEMPLATE_NAME, &canvas.Require().GetGameObject());
    m_LoadView = &view;
    if (engine::GameObject* slider = view.FindChild(LoadView::SLIDER))
        m_Slider = slider->GetComponent<engine::Slider>();
    if (engine::GameObject* text = view.FindChild(LoadView::PERCENT_TEXT))
        m_PercentText = text->GetComponent<engine::Text>();

    std::shared_ptr<UpdateOrchestrator> orchestrator = RequireOrchestrator();
    // The orchestrator keeps these handlers after this component is gone; they must not reach it then.
    const engine::WeakRef<GameManager> self(this);
    orchestrator->SetOnDownLoad([self](const std::string&, const std::string&, float fraction) {
        if (GameManager* gm = self.Get()) gm->ShowProgress(std::min(fraction, UPDATE_PROGRESS_CAP));
    });
    StartRoutine(orchestrator->Start(
                     [self] {
                         if (GameManager* gm = self.Get()) gm->OnContentReady();
                     },
                     [] { engine::Log::Error("==============需要强更新================下载Zip============"); },
                     [self](float fraction) {
                         if (GameManager* gm = self.Get()) gm->ShowProgress(fraction);
                     }),
                 "Start");
}

void GameManager::OnContentReady() { StartAfterUpdate(true); }

void GameManager::StartAfterUpdate(bool firstAttempt) {
    // Raised, not logged here: the orchestrator calls this from its routine, which logs the error.
    try {
        Utils::version = Version::ReadFile(GameConfig::DataPath() + "version.txt");
        if (firstAttempt) ClaimStart();
    } catch (const std::exception& e) {
        ReportStart(false, NotStarted(e).what());
        throw NotStarted(e);
    }
    try {
        InstallHooks();
        LoadModule();
    } catch (const std::exception& e) {
        if (firstAttempt && RepairRefusedCode(e)) return;
        EndLoadingView();
        ReportStart(false, NotStarted(e).what());
        throw NotStarted(e);
    }
    EndLoadingView();
    try {
        RunStartUp();
    } catch (const std::exception& e) {
        ReportStart(false, NotStarted(e).what());
        throw NotStarted(e);
    }
    ReportStart(true, {});
}

bool GameManager::RepairRefusedCode(const std::exception& refusal) {
    // Without a key every signed module is refused again, whatever is fetched.
    if (!CodeTrust::AllowUnsignedCode && CodeTrust::CodePublicKey().empty()) return false;
    std::shared_ptr<UpdateOrchestrator> orchestrator = ResolveOrchestrator ? ResolveOrchestrator() : nullptr;
    if (!orchestrator) return false;
    const engine::WeakRef<GameManager> self(this);
    const bool repairing = orchestrator->RepairCode(CodeFiles(), [self] {
        if (GameManager* gm = self.Get()) gm->StartAfterUpdate(false);
    });
    if (repairing) {
        engine::Log::Error(std::string("the code module was refused at load (") + refusal.what() +
                           "); its files are fetched again and the start is tried once more");
    }
    return repairing;
}

void GameManager::EndLoadingView() {
    if (engine::GameObject* view = m_LoadView.Get()) engine::GameObject::Destroy(view);
}

std::vector<std::string> GameManager::CodeFiles() {
    std::vector<std::string> files;
    for (const std::string& name : SupplementaryLibraries) {
        files.push_back(name);
        files.push_back(name + engine::CodeSignature::SIGNATURE_SUFFIX);
    }
    files.emplace_back(HOT_UPDATE_FILE);
    files.push_back(std::string(HOT_UPDATE_FILE) + engine::CodeSignature::SIGNATURE_SUFFIX);
    return files;
}

void GameManager::ReportStart(bool started, const std::string& error) {
    if (OnHotCodeStartFinished) OnHotCodeStartFinished(started, error);
}

void GameManager::ShowProgress(float fraction) {
    if (engine::Slider* slider = m_Slider.Get()) slider->SetValue(fraction);
    if (engine::Text* text = m_PercentText.Get()) text->SetText(PercentText(fraction));
}

std::shared_ptr<UpdateOrchestrator> GameManager::RequireOrchestrator() {
    if (!ResolveOrchestrator)
        throw std::runtime_error("no update orchestrator: GameManager::ResolveOrchestrator is not set");
    std::shared_ptr<UpdateOrchestrator> orchestrator = ResolveOrchestrator();
    if (!orchestrator) throw std::runtime_error("no update orchestrator exists in the scene");
    return orchestrator;
}

void GameManager::OnResourceInited() {
    ClaimStart();
    InstallHooks();
    LoadModule();
    RunStartUp();
}

void GameManager::ClaimStart() {
    if (s_HotCodeStarted) throw std::runtime_error("the hot-code start runs only once per run of the app");
    s_HotCodeStarted = true;
}

void GameManager::InstallHooks() {
    if (s_HooksInstalled) return;
    s_HooksInstalled = true;
    const engine::WeakRef<GameManager> self(this);
    Utils::Reflect += [self](const std::string& className) { return self.Require().Reflect(className); };
    std::shared_ptr<UpdateOrchestrator> orchestrator = RequireOrchestrator();
    Utils::DownLoadGameFiles = [orchestrator](const std::string& fileName, std::function<void()> onComplete) {
        orchestrator->DownLoadGameFiles(fileName, std::move(onComplete));
    };
    Utils::OnDownLoadGameFiles = [](ProgressCallback onDownLoad) {
        RequireOrchestrator()->SetOnDownLoad(std::move(onDownLoad));
    };
    Utils::MainBehaviour = this;
    GameLogicBindings::RegisterAll();
}

void GameManager::LoadModule() {
    if (CodeTrust::AllowUnsignedCode) {
        engine::Log::Warning(
            "unsigned code is allowed: signatures of the game logic are not checked (development builds only)");
    }
    const engine::VerifiedCodeLoader loader = CodeTrust::Loader();
    const std::string dataPath = GameConfig::DataPath();
    for (const std::string& name : SupplementaryLibraries) {
        const engine::SupplementaryMode mode = engine::SupplementaryMode::SuperSet;
        const int code = loader.LoadSupplementary(dataPath + name, name, mode);
        engine::Log::Info("supplementary library " + name + " mode:" + engine::SupplementaryModeName(mode) +
                          " result:" + std::to_string(code) + " (" + engine::HotCodeRuntime::ResultName(code) + ")");
    }

    // The data folder already ends in "/": the doubled slash is harmless on every file system we run on.
    hotUpdateAss = loader.LoadAssembly(dataPath + "/" + HOT_UPDATE_FILE, HOT_UPDATE_FILE);
    KeepForProcess(hotUpdateAss);
}

void GameManager::RunStartUp() {
    // No protocol-buffer warm-up here: modules are native code compiled ahead of time with every
    // container type they use, so the runtime has nothing to instantiate for them at start.

    engine::HotObject startUp = Utils::Reflect(START_UP_CLASS);
    if (!startUp || !startUp.type)
        throw std::runtime_error(std::string("no instance of ") + START_UP_CLASS + " was created");
    KeepForProcess(startUp.instance);
    const auto start = startUp.type->staticMethods.find(START_METHOD);
    if (start == startUp.type->staticMethods.end()) {
        throw std::runtime_error(std::string("hot-code class ") + START_UP_CLASS + " has no public static method " +
                                 START_METHOD);
    }
    start->second();
}

engine::HotObject GameManager::Reflect(const std::string& className) {
    engine::Log::Error(className);
    if (!hotUpdateAss) throw std::runtime_error("cannot create " + className + ": no hot-update module is loaded");
    return hotUpdateAss->CreateInstance(className);
}

void GameManager::OnFrame() {
    // The game logic's fault must not stop the pump that keeps its own syncs moving.
    if (Utils::OnUpdate) engine::Guarded([] { Utils::OnUpdate(0.0f); });
    // A scene without an orchestrator has nothing to pump; the update flow already said so.
    // Resolved again only when the one found last is gone, so the pump costs no allocation a frame.
    if ((!m_Pump || !m_Pump->IsAlive()) && ResolveOrchestrator) m_Pump = ResolveOrchestrator();
    if (m_Pump) m_Pump->Update();
}

void GameManager::OnFixedUpdate() {
    if (Utils::OnFixUpdate) Utils::OnFixUpdate();
}

void GameManager::OnApplicationPause(bool paused) {
    if (Utils::OnApplicationPauseCallBack) Utils::OnApplicationPauseCallBack(paused);
}

void GameManager::OnDestroy() {
    fs.reset();
    p.reset();
}
