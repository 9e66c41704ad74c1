// The boot component of the first scene: it takes the run from the update flow to the game
// logic's own code.
// Thread rule: main thread only. Lifetime: one per run, owned by its scene object; a loaded module
// stays mapped for the whole process, because the game logic's hooks in Utils run its code. The
// statics live in the class's slot of engine::ProcessState.
#pragma once

#include "Main/boot/UpdateOrchestrator.h"

#include "engine/hotcode/HotAssembly.h"
#include "engine/hotcode/HotObject.h"
#include "engine/scene/Component.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/Object.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Text.h"

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

// Shows the loading view while the update flow runs, then installs the launcher's hooks in Utils,
// loads the signed hot-update module and calls its start-up class; afterwards it forwards frame,
// fixed-step and pause callbacks to the game logic. A module refused at load after an update has its
// code files fetched again and is tried once more.
class GameManager : public engine::Component {
public:
    using shopUpda = std::function<void()>;
    // Yields the orchestrator instance current at the time of the call, or null when there is none.
    using OrchestratorResolver = std::function<std::shared_ptr<UpdateOrchestrator>()>;

    static engine::WeakRef<GameManager>& Instance;

    // How the boot component finds the update orchestrator: DownLoadManager::Instance unless a
    // test points it at a stand-in.
    static OrchestratorResolver& ResolveOrchestrator;
    // Libraries that the game logic's module links against, by file name in the data folder. Each
    // must be signed like the module and is loaded, in this order, before it. Empty by default.
    static std::vector<std::string>& SupplementaryLibraries;

    // Told once whether the hot-code start ran the game logic's "Start" to its end, or why not;
    // the host program uses it to report the start's outcome.
    static std::function<void(bool started, const std::string& error)>& OnHotCodeStartFinished;

    static constexpr const char* HOT_UPDATE_FILE = "HotFix.dll.bytes";
    static constexpr const char* START_UP_CLASS = "HotFix.Script.StartUp";
    static constexpr const char* START_METHOD = "Start";
    static constexpr float UPDATE_PROGRESS_CAP = 0.97f;

    // The parent of the loading view; set when the scene is built.
    engine::WeakRef<engine::Canvas> canvas;
    // Open to the game logic; the launcher never calls these two.
    std::function<void(float)> OnUpdate;
    shopUpda MethodField;

    // A new instance of the hot-update module's class of that full name. Throws
    // std::runtime_error when no module is loaded or it has no such class.
    engine::HotObject Reflect(const std::string& className);

    void OnFrame() override;
    void OnApplicationPause(bool paused) override;

protected:
    void OnAwake() override;
    void OnStart() override;
    void OnFixedUpdate() override;
    void OnDestroy() override;

private:
    void StartUpdateFlow();
    // The completion handler of the update flow.
    void OnContentReady();
    // The start after an update; firstAttempt allows the one repair of refused code.
    void StartAfterUpdate(bool firstAttempt);
    // Asks the orchestrator to fetch the code files again and to call the start once more; false
    // when it cannot (no orchestrator, nothing of the code in the local list, no key to check with).
    bool RepairRefusedCode(const std::exception& refusal);
    // The hot-code start. Throws on any failure; the game logic then never runs.
    void OnResourceInited();
    // Its steps: claim the once-per-run start, install the hooks (once), load the module (what a
    // repair can mend), run the start-up class (the game logic's own code: never tried twice).
    static void ClaimStart();
    void InstallHooks();
    void LoadModule();
    void RunStartUp();
    void EndLoadingView();
    // The code files as named in the data folder: supplementary libraries, the module, signatures.
    static std::vector<std::string> CodeFiles();
    void ShowProgress(float fraction);
    static void ReportStart(bool started, const std::string& error);
    static std::shared_ptr<UpdateOrchestrator> RequireOrchestrator();

    std::unique_ptr<std::stringstream> fs;
    std::unique_ptr<std::stringstream> p;
    std::shared_ptr<engine::HotAssembly> hotUpdateAss;
    std::shared_ptr<UpdateOrchestrator> m_Pump;

    engine::WeakRef<engine::GameObject> m_LoadView;
    engine::WeakRef<engine::Slider> m_Slider;
    engine::WeakRef<engine::Text> m_PercentText;

    // The once-per-run guards of the hot-code start and of the hooks.
    static bool& s_HotCodeStarted;
    static bool& s_HooksInstalled;
};
