/*
 * Drives the boot component through whole engine frames, with small built modules as the game
 * logic and a fake orchestrator in place of the updater. A test prepares the data folder and the
 * static settings, builds the scene, and runs a frame, in which the component starts. With updates
 * on, the fake keeps the handlers it was given until the test plays the flow's part by calling
 * them. Modules report back through an exported C function into one shared list of events, and log
 * captures show the refusals. Settings and hooks are static, so table tests reset the process
 * state between cases.
 */
#include "Main/boot/GameManager.h"
#include "support/ScopedProcessState.h"
#include "support/ScratchDir.h"

#include "Core/config/GameConfig.h"
#include "Core/utils/Utils.h"
#include "Main/boot/CodeTrust.h"
#include "Main/boot/LoadView.h"
#include "Main/boot/UpdateOrchestrator.h"
#include "Main/update/DownLoadManager.h"

#include "engine/core/Clock.h"
#include "engine/core/LogSinks.h"
#include "engine/device/Application.h"
#include "engine/hotcode/CodeSignature.h"
#include "engine/runtime/Engine.h"
#include "engine/scene/GameObject.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Text.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Shared by the probe function and the tests, and kept for the life of the process, so SetUp has
// to clear it.
std::vector<std::string>& ProbeEvents() {
    static std::vector<std::string> events;
    return events;
}

bool Probed(const std::string& event) {
    const auto& events = ProbeEvents();
    return std::find(events.begin(), events.end(), event) != events.end();
}

} // namespace

// Called by the test modules; exported from this executable.
extern "C" __attribute__((visibility("default"))) void mirto_boot_test_probe(const char* event) {
    // The text is copied into a string, so the module's pointer need not outlive the call; it must
    // not be null. The function stands outside the unnamed namespace, which would give it internal
    // linkage and hide it from the modules.
    ProbeEvents().emplace_back(event);
}

namespace {

namespace fs = std::filesystem;

// The first event expected of a started module, with a 1 for each hook it found in place;
// "StartUp.Start" must come after it.
const std::string ALL_HOOKS = "StartUp() Reflect=1 DownLoadGameFiles=1 OnDownLoadGameFiles=1 MainBehaviour=1";

// Stands in for DownLoadManager: same members, records what the boot component asks of it and
// lets the test play the update flow's part.
class FakeDownLoadManager : public engine::Component {
public:
    using Callback = std::function<void()>;
    using FloatCallback = std::function<void(float)>;

    // The resolver set in SetUp finds the current orchestrator here. A weak reference does not
    // keep a destroyed component alive.
    static inline engine::WeakRef<FakeDownLoadManager> Instance;

    ProgressCallback onDownLoad;
    Callback callBack;
    Callback UpdateCallback;
    FloatCallback strongUpdateCallback;
    int starts = 0;
    int pumps = 0;
    std::vector<std::string> syncs;
    // Completion handlers in the order of syncs. They are kept, not called, so a sync stays
    // pending until the test calls its handler.
    std::vector<Callback> syncDone;

    // Stores the handlers and ends without calling them, so the flow stays open for the test to
    // finish. They are taken by value, as reference parameters of a coroutine can dangle once it
    // is suspended.
    engine::Routine Start(Callback done, Callback appUpdate, FloatCallback packageProgress) {
        ++starts;
        callBack = std::move(done);
        UpdateCallback = std::move(appUpdate);
        strongUpdateCallback = std::move(packageProgress);
        co_return;
    }
    void DownLoadGameFiles(const std::string& fileName, Callback done) {
        syncs.push_back(fileName);
        syncDone.push_back(std::move(done));
    }
    void Update() { ++pumps; }

    // The real flow calls the completion handler from one of its routines; so does this.
    void CompleteFlow() { StartRoutine(CallCompletion(), "complete"); }

protected:
    // The latest component to awake becomes the current one; the test with a second orchestrator
    // relies on this.
    void OnAwake() override { Instance = this; }

private:
    // Start must have run first, since calling an empty std::function throws. The handler is not
    // cleared, so a test can complete the flow twice.
    engine::Routine CallCompletion() {
        callBack();
        co_return;
    }
};

std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    // EXPECT and not ASSERT, because ASSERT returns without a value and so works only in functions
    // returning void.
    EXPECT_TRUE(in) << path;
    // The file was opened at its end, so tellg gives the size. After a failed open it gives -1,
    // which max turns into 0; cast as it is, it would ask for a huge vector.
    std::vector<uint8_t> bytes(static_cast<size_t>(std::max<std::streamoff>(in.tellg(), 0)));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

// Replaces the whole content, so a shortened signature keeps no old tail. The stream closes on
// return, and the bytes are in the file before the next frame reads it.
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void WriteText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::trunc) << text; }

// The members are public because case tables hold lambdas that reach them through a
// GameManagerTest reference, which protected access from a derived test class would not permit.
// Table tests also call TearDown and SetUp themselves, so both must work repeatedly on one object.
class GameManagerTest : public ::testing::Test {
public:
    void SetUp() override {
        ProbeEvents().clear();
        // Set before DataPath is asked for, so that the data folder lies inside the scratch
        // folder.
        engine::Application::SetPersistentDataPath(m_Root.string());
        m_DataPath = GameConfig::DataPath();
        fs::create_directories(m_DataPath);

        m_Keys = engine::CodeSignature::GenerateKeyPair();
        // A new pair at each SetUp: a module signed before it no longer matches the key and has to
        // be installed again.
        CodeTrust::SetCodePublicKey(engine::CodeSignature::ToHex(m_Keys.publicKey));
        GameManager::ResolveOrchestrator = &InstanceOrchestrator<FakeDownLoadManager>::Current;
    }

    void TearDown() override { m_Engine.DestroyAll(); }

    // The first scene: canvas, orchestrator, boot component, and the loading view's template.
    GameManager& BuildScene() {
        LoadView::RegisterTemplate(m_Engine);
        engine::GameObject& canvasObject = engine::GameObject::Create(m_Engine, "Canvas");
        m_Canvas = &canvasObject.AddComponent<engine::Canvas>();
        m_Orchestrator = &engine::GameObject::Create(m_Engine, "DownLoadManager").AddComponent<FakeDownLoadManager>();
        GameManager& gm = engine::GameObject::Create(m_Engine, "GameManager").AddComponent<GameManager>();
        // Late enough to follow AddComponent and still before the first RunFrame, in which the
        // component starts and needs the canvas.
        gm.canvas = m_Canvas;
        return gm;
    }

    // Copies a built module into the data folder as the hot-update file, signed with the trusted key.
    std::string InstallModule(const std::string& builtPath, const std::string& name = GameManager::HOT_UPDATE_FILE) {
        const std::string path = m_DataPath + name;
        const std::vector<uint8_t> bytes = ReadBytes(builtPath);
        WriteBytes(path, bytes);
        // Signs the same bytes that were written, under the module's full name plus ".sig".
        // Calling this again for one name replaces both files, which lets a case swap in another
        // properly signed module.
        WriteBytes(path + ".sig", engine::CodeSignature::Sign(m_Keys.secretKey, bytes));
        return path;
    }

    // Null while no loading view is shown. BuildScene must have run, since m_Canvas is null before
    // it.
    engine::GameObject* LoadViewObject() const {
        engine::GameObject& canvas = m_Canvas->GetGameObject();
        return canvas.FindChild(LoadView::TEMPLATE_NAME);
    }

    // Time stands still unless a test advances this clock.
    engine::Engine m_Engine{std::make_shared<engine::ManualClock>()};
    testsupport::ScratchDir m_Scratch{"mirto-boot"};
    // Initialised from m_Scratch, so it has to be declared after it.
    fs::path m_Root = m_Scratch.Path();
    std::string m_DataPath;
    engine::CodeKeyPair m_Keys;
    engine::Canvas* m_Canvas = nullptr;
    FakeDownLoadManager* m_Orchestrator = nullptr;
};

TEST_F(GameManagerTest, WithoutUpdateStartsGameLogicOnFirstFrameWithEveryHookInPlace) {
    GameConfig::IsUpdate = false;
    InstallModule(BOOT_STARTUP_MODULE_PATH);
    GameManager& gm = BuildScene();
    // Set to 30 beforehand so that the -1 expected below shows a change made by the boot
    // component.
    m_Engine.SetTargetFrameRate(30);
    engine::ScopedLogCapture log;

    m_Engine.RunFrame();

    EXPECT_EQ(ProbeEvents(), (std::vector<std::string>{ALL_HOOKS, "StartUp.Start"}));
    // The class name is logged at error level on a successful start too; the events above are what
    // prove that it started.
    EXPECT_TRUE(log->Contains(engine::LogLevel::Error, GameManager::START_UP_CLASS));
    EXPECT_EQ(Utils::MainBehaviour.Get(), &gm);
    EXPECT_EQ(GameManager::Instance.Get(), &gm);
    EXPECT_FALSE(Utils::IsUpdate);
    // No flow has completed, so no version record has been read.
    EXPECT_FALSE(Utils::version.has_value());
    EXPECT_EQ(m_Orchestrator->starts, 0);
    EXPECT_EQ(m_Canvas->GetGameObject().ChildCount(), 0u);
    EXPECT_EQ(m_Engine.SleepTimeout(), engine::Engine::NEVER_SLEEP);
    EXPECT_EQ(m_Engine.TargetFrameRate(), -1);

    // The hub's reflector keeps serving the game logic; the start itself never repeats.
    engine::HotObject other = Utils::Reflect("HotFix.Script.Other");
    EXPECT_TRUE(other);
    EXPECT_EQ(other.type->fullName, "HotFix.Script.Other");
    m_Engine.RunFrame();
    // Still the two events of the first frame.
    EXPECT_EQ(ProbeEvents().size(), 2u);
}

TEST_F(GameManagerTest, UpdateFlowShowsLoadingViewThenStartsOnCompletion) {
    InstallModule(BOOT_STARTUP_MODULE_PATH);
    BuildScene();
    m_Engine.RunFrame();

    EXPECT_TRUE(Utils::IsUpdate);
    EXPECT_EQ(m_Orchestrator->starts, 1);
    EXPECT_TRUE(m_Orchestrator->onDownLoad);
    engine::GameObject* view = LoadViewObject();
    ASSERT_NE(view, nullptr);
    EXPECT_NE(view->FindChild(LoadView::SLIDER)->GetComponent<engine::Slider>(), nullptr);
    EXPECT_NE(view->FindChild(LoadView::PERCENT_TEXT)->GetComponent<engine::Text>(), nullptr);
    // The signed module is already in the folder, yet nothing of it runs until the flow completes.
    EXPECT_TRUE(ProbeEvents().empty());

    // Written after the first frame, so the 7 expected below shows that the record is read at
    // completion and not at the start.
    WriteText(m_DataPath + "version.txt", R"({"largeVersion":1,"zipVersion":2,"smallVersion":7})");
    m_Orchestrator->CompleteFlow();
    m_Engine.RunFrame();

    ASSERT_TRUE(Utils::version.has_value());
    EXPECT_EQ(Utils::version->smallVersion, 7);
    EXPECT_EQ(LoadViewObject(), nullptr);
    EXPECT_EQ(ProbeEvents(), (std::vector<std::string>{ALL_HOOKS, "StartUp.Start"}));

    // A second completion (a flow gone wrong) is refused: the game logic starts once per run.
    {
        engine::ScopedLogCapture log;
        // No frame is run before the log is checked: the routine reaches the handler within this
        // call.
        m_Orchestrator->CompleteFlow();
        EXPECT_TRUE(log->Contains(engine::LogLevel::Error, "only once"));
        EXPECT_EQ(ProbeEvents().size(), 2u);
    }

    // The sync hook reaches the orchestrator that was current at the start.
    bool synced = false;
    Utils::DownLoadGameFiles("Poker.txt", [&] { synced = true; });
    ASSERT_EQ(m_Orchestrator->syncs, std::vector<std::string>{"Poker.txt"});
    // The callback went through the hook to the fake; running the stored copy must reach the
    // test's own lambda.
    m_Orchestrator->syncDone.front()();
    EXPECT_TRUE(synced);
}

TEST_F(GameManagerTest, ProgressHandlersShowFractionAsPercent) {
    BuildScene();
    m_Engine.RunFrame();
    engine::GameObject* view = LoadViewObject();
    ASSERT_NE(view, nullptr);
    auto& slider = *view->FindChild(LoadView::SLIDER)->GetComponent<engine::Slider>();
    auto& text = *view->FindChild(LoadView::PERCENT_TEXT)->GetComponent<engine::Text>();

    struct Case {
        float fraction;
        bool package;
        float slider;
        const char* text;
    };
    // Update progress stops at 0.97, so 1.0 shows 97%, while package progress goes on to 100%. The
    // text is rounded, not cut: 0.456 shows 46%, and the half percents of 0.985 and 0.145 go up to
    // 99% and 15%.
    const Case cases[] = {
        {0.456f, false, 0.456f, "46%"}, {0.97f, false, 0.97f, "97%"},  {1.0f, false, 0.97f, "97%"},
        {1.0f, true, 1.0f, "100%"},     {0.0f, false, 0.0f, "0%"},     {0.15f, false, 0.15f, "15%"},
        {0.27f, false, 0.27f, "27%"},   {0.53f, false, 0.53f, "53%"},  {0.60f, false, 0.60f, "60%"},
        {0.53f, true, 0.53f, "53%"},    {0.985f, true, 0.985f, "99%"}, {0.145f, false, 0.145f, "15%"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.fraction) + (c.package ? " package" : " update"));
        // A value that no case expects, so a handler that left the slider alone would fail.
        slider.SetValue(0.5f);
        if (c.package) {
            m_Orchestrator->strongUpdateCallback(c.fraction);
        } else {
            // File name and message (an error text, say) never reach the view.
            m_Orchestrator->onDownLoad("files.txt", "connection refused", c.fraction);
        }
        EXPECT_FLOAT_EQ(slider.Value(), c.slider);
        EXPECT_EQ(text.GetText(), c.text);
    }
}

TEST_F(GameManagerTest, AppUpdateHandlerOnlyLogsAndKeepsTheLoadingView) {
    InstallModule(BOOT_STARTUP_MODULE_PATH);
    BuildScene();
    m_Engine.RunFrame();
    engine::ScopedLogCapture log;

    m_Orchestrator->UpdateCallback();
    m_Engine.RunFrame();

    // Compares the whole list, so a second error line would fail the test as well.
    EXPECT_EQ(log->Messages(engine::LogLevel::Error),
              std::vector<std::string>{"==============需要强更新================下载Zip============"});
    EXPECT_NE(LoadViewObject(), nullptr);
    EXPECT_TRUE(ProbeEvents().empty());
}

TEST_F(GameManagerTest, GameLogicProgressCallbackReplacesLoadingViewHandlerOnCurrentOrchestrator) {
    // Without the update flow no loading view installs a handler first, so the one found below
    // came through the hook.
    GameConfig::IsUpdate = false;
    InstallModule(BOOT_STARTUP_MODULE_PATH);
    BuildScene();
    m_Engine.RunFrame();
    ASSERT_TRUE(Utils::OnDownLoadGameFiles);

    std::vector<float> seen;
    Utils::OnDownLoadGameFiles([&](const std::string&, const std::string&, float f) { seen.push_back(f); });
    ASSERT_TRUE(m_Orchestrator->onDownLoad);
    m_Orchestrator->onDownLoad("a.unity3d", "", 0.25f);
    EXPECT_EQ(seen, std::vector<float>{0.25f});

    // A new orchestrator instance receives the next callback; the old one keeps what it had.
    auto& second = engine::GameObject::Create(m_Engine, "DownLoadManager2").AddComponent<FakeDownLoadManager>();
    std::vector<float> seenBySecond;
    // The hook looks the orchestrator up at each call: adding the second component was enough to
    // send this callback to it.
    Utils::OnDownLoadGameFiles([&](const std::string&, const std::string&, float f) { seenBySecond.push_back(f); });
    second.onDownLoad("b.unity3d", "", 0.5f);
    m_Orchestrator->onDownLoad("a.unity3d", "", 0.75f);
    EXPECT_EQ(seenBySecond, std::vector<float>{0.5f});
    EXPECT_EQ(seen, (std::vector<float>{0.25f, 0.75f}));
}

TEST_F(GameManagerTest, LoadingViewHandlerIsSilencedOnceTheGameLogicStoresItsOwn) {
    InstallModule(BOOT_STARTUP_MODULE_PATH);
    BuildScene();
    m_Engine.RunFrame();
    // A copy, because the hook call below replaces the handler in the orchestrator itself.
    const ProgressCallback viewHandler = m_Orchestrator->onDownLoad;
    // Without this record the completion handler would stop before it removes the view.
    WriteText(m_DataPath + "version.txt", R"({"smallVersion":3})");
    m_Orchestrator->CompleteFlow();
    m_Engine.RunFrame();

    int calls = 0;
    Utils::OnDownLoadGameFiles([&](const std::string&, const std::string&, float) { ++calls; });
    m_Orchestrator->onDownLoad("files.txt", "", 0.4f);
    EXPECT_EQ(calls, 1);
    // The view's own handler, still held by whoever copied it, finds its view gone and does nothing.
    EXPECT_NO_THROW(viewHandler("files.txt", "", 0.4f));
}

TEST_F(GameManagerTest, ForwardsFrameFixedStepAndPauseToHubHooks) {
    // Updates are left on and the fake does not finish its flow, so no module loads and the hooks
    // set below stay the test's own.
    BuildScene();
    std::vector<float> frames;
    int fixedSteps = 0;
    std::vector<bool> pauses;
    Utils::OnUpdate = [&](float v) { frames.push_back(v); };
    Utils::OnFixUpdate = [&] { ++fixedSteps; };
    Utils::OnApplicationPauseCallBack = [&](bool paused) { pauses.push_back(paused); };
    m_Engine.SetFixedDeltaTime(0.25);
    // The cast holds because the fixture builds its engine on a ManualClock.
    auto& clock = static_cast<engine::ManualClock&>(m_Engine.GetClock());

    // Each frame moves the clock by 0.5 with fixed steps of 0.25, which is two steps a frame and
    // six in three frames. The first two are not forwarded, leaving four.
    for (int i = 0; i < 3; ++i) {
        clock.Advance(0.5);
        m_Engine.RunFrame();
    }
    m_Engine.SetPaused(true);
    m_Engine.SetPaused(false);

    // The hook runs once a frame and is given 0, not the 0.5 by which the clock moved.
    EXPECT_EQ(frames, (std::vector<float>{0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(m_Orchestrator->pumps, 3);
    // Fixed steps of the first frame come before the component has started.
    EXPECT_EQ(fixedSteps, 4);
    EXPECT_EQ(pauses, (std::vector<bool>{true, false}));
}

TEST_F(GameManagerTest, AFaultOfTheGameLogicsFrameHookIsLoggedAndTheFrameGoesOn) {
    BuildScene();
    struct After : engine::Component {
        int frames = 0;
        void OnFrame() override { ++frames; }
    };
    // Added after the boot component, so that its count shows the frame going on to later
    // components.
    After& after = engine::GameObject::Create(m_Engine, "After").AddComponent<After>();
    Utils::OnUpdate = [](float) { throw 7; }; // not even a std::exception
    engine::ScopedLogCapture log;
    m_Engine.SetPlatformFrameRate(60);

    EXPECT_TRUE(m_Engine.RunFrame());

    EXPECT_TRUE(log->Contains(engine::LogLevel::Error, "not a std::exception"));
    // The orchestrator is still pumped in the very frame whose hook threw.
    EXPECT_EQ(m_Orchestrator->pumps, 1);
    EXPECT_EQ(after.frames, 1);
    m_Engine.SetPlatformFrameRate(30);
    // The boot component leaves the target rate at -1, and the platform's rate then applies, so
    // the change from 60 to 30 shows here.
    EXPECT_EQ(m_Engine.FrameRate(), 30);
}

TEST_F(GameManagerTest, RefusesToStartGameLogicThatCannotBeTrusted) {
    struct Case {
        const char* name;
        // Prepares the data folder; the good module is installed signed before it runs.
        std::function<void(GameManagerTest&, const std::string& modulePath)> prepare;
        const char* error;
    };
    const std::vector<Case> cases = {
        {"missing module", [](GameManagerTest&, const std::string& p) { fs::remove(p); }, "is missing"},
        {"missing signature", [](GameManagerTest&, const std::string& p) { fs::remove(p + ".sig"); },
         "signature file "},
        {"wrong signature",
         [](GameManagerTest&, const std::string& p) {
             std::vector<uint8_t> sig = ReadBytes(p + ".sig");
             // One flipped bit keeps the length right, so the signature passes the size check and
             // fails at verification.
             sig[10] ^= 0x01;
             WriteBytes(p + ".sig", sig);
         },
         "does not match"},
        {"truncated signature",
         [](GameManagerTest&, const std::string& p) {
             std::vector<uint8_t> sig = ReadBytes(p + ".sig");
             // An Ed25519 signature has 64 bytes; one less gives the 63 named in the error.
             sig.pop_back();
             WriteBytes(p + ".sig", sig);
         },
         "holds 63 bytes"},
        {"module changed after signing",
         [](GameManagerTest&, const std::string& p) {
             std::vector<uint8_t> bytes = ReadBytes(p);
             bytes.push_back(0);
             WriteBytes(p, bytes);
         },
         "does not match"},
        {"signed by another key",
         [](GameManagerTest&, const std::string& p) {
             const engine::CodeKeyPair other = engine::CodeSignature::GenerateKeyPair();
             WriteBytes(p + ".sig", engine::CodeSignature::Sign(other.secretKey, ReadBytes(p)));
         },
         "does not match"},
        {"no key configured", [](GameManagerTest&, const std::string&) { CodeTrust::SetCodePublicKey(""); },
         "no public key is configured"},
        {"start-up class missing",
         [](GameManagerTest& t, const std::string&) { t.InstallModule(BOOT_NOSTARTUP_MODULE_PATH); },
         "HotFix.Script.StartUp"},
        {"start-up class without Start",
         [](GameManagerTest& t, const std::string&) { t.InstallModule(BOOT_NOSTART_MODULE_PATH); },
         "has no public static method Start"},
        {"newer module interface",
         [](GameManagerTest& t, const std::string&) { t.InstallModule(BOOT_NEWERAPI_MODULE_PATH); },
         "interface version"},
        {"unsigned supplementary library",
         [](GameManagerTest& t, const std::string&) {
             // The main module stays properly signed, so the refusal has to come from the library.
             GameManager::SupplementaryLibraries = {"mscorlib.dll.bytes"};
             WriteBytes(t.m_DataPath + "mscorlib.dll.bytes", ReadBytes(BOOT_NOSTARTUP_MODULE_PATH));
         },
         "mscorlib.dll.bytes.sig is missing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case in a fresh process.
        TearDown();
        // Runs after the old scene is gone and before SetUp, which then sets the key and the
        // resolver on a clean state.
        testsupport::ResetProcessState();
        SetUp();
        GameConfig::IsUpdate = false;
        // The argument is evaluated first, so the module and its signature are in place before the
        // case spoils them. Reinstalling also mends what the previous case did to these two files.
        c.prepare(*this, InstallModule(BOOT_STARTUP_MODULE_PATH));
        BuildScene();
        // Starts after the preparation, so the lines checked below come from the frame alone.
        engine::ScopedLogCapture log;

        m_Engine.RunFrame();

        EXPECT_TRUE(log->Contains(engine::LogLevel::Error, "the game logic was not started")) << c.name;
        EXPECT_TRUE(log->Contains(engine::LogLevel::Error, c.error)) << c.name;
        EXPECT_FALSE(Probed("StartUp.Start"));
    }
}

TEST_F(GameManagerTest, CompletionHandlerFailuresEndTheFlowWithAnErrorLine) {
    struct Case {
        const char* name;
        bool writeVersion;
        bool signModule;
        const char* error;
        bool viewGone;
    };
    // The view tells how far the handler got: it reads the version record, then removes the view,
    // then loads the code. The fixture keeps its folder between cases, so the case without
    // version.txt has to come before the one that writes it.
    const Case cases[] = {
        {"no version record", false, true, "version.txt", false},
        {"unsigned module", true, false, "HotFix.dll.bytes.sig", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case in a fresh process.
        TearDown();
        testsupport::ResetProcessState();
        SetUp();
        const std::string module = InstallModule(BOOT_STARTUP_MODULE_PATH);
        if (!c.signModule) fs::remove(module + ".sig");
        if (c.writeVersion) WriteText(m_DataPath + "version.txt", R"({"smallVersion":1})");
        BuildScene();
        m_Engine.RunFrame();
        engine::ScopedLogCapture log;

        m_Orchestrator->CompleteFlow();
        m_Engine.RunFrame();

        EXPECT_TRUE(log->Contains(engine::LogLevel::Error, "the game logic was not started"));
        EXPECT_TRUE(log->Contains(engine::LogLevel::Error, c.error));
        EXPECT_EQ(LoadViewObject() == nullptr, c.viewGone);
        EXPECT_TRUE(ProbeEvents().empty());
    }
}

TEST_F(GameManagerTest, SupplementaryLibrariesLoadBeforeTheModuleAndFailureCodesAreOnlyLogged) {
    GameConfig::IsUpdate = false;
    InstallModule(BOOT_STARTUP_MODULE_PATH);
    // Any properly built and signed library will do here; this one needs no start-up class, since
    // it is not started.
    InstallModule(BOOT_NOSTARTUP_MODULE_PATH, "mscorlib.dll.bytes");
    // Signed, but not a library at all: the loader reports a failure code.
    const std::vector<uint8_t> junk = {'n', 'o', 't', ' ', 'E', 'L', 'F'};
    WriteBytes(m_DataPath + "System.dll.bytes", junk);
    // With a good signature the junk passes the trust check and gets as far as the loader, whose
    // failure code is what this test is after.
    WriteBytes(m_DataPath + "System.dll.bytes.sig", engine::CodeSignature::Sign(m_Keys.secretKey, junk));
    GameManager::SupplementaryLibraries = {"mscorlib.dll.bytes", "System.dll.bytes"};
    BuildScene();
    engine::ScopedLogCapture log;

    m_Engine.RunFrame();

    const std::vector<std::string> info = log->Messages(engine::LogLevel::Info);
    const auto line = [&](const std::string& name) {
        // A position of 0 means that the line begins with this text. The iterators point into
        // info, which must stay unchanged while they are used.
        return std::find_if(info.begin(), info.end(),
                            [&](const std::string& m) { return m.find("supplementary library " + name) == 0; });
    };
    ASSERT_NE(line("mscorlib.dll.bytes"), info.end());
    ASSERT_NE(line("System.dll.bytes"), info.end());
    EXPECT_NE(line("mscorlib.dll.bytes")->find("result:0"), std::string::npos) << *line("mscorlib.dll.bytes");
    // Some code other than 0 is logged, without naming it, and the start below still goes ahead.
    EXPECT_EQ(line("System.dll.bytes")->find("result:0"), std::string::npos) << *line("System.dll.bytes");
    EXPECT_NE(line("System.dll.bytes")->find("mode:"), std::string::npos);
    EXPECT_TRUE(Probed("StartUp.Start"));
}

TEST_F(GameManagerTest, UnsignedCodeIsAllowedOnlyWithAWarningAtEveryStart) {
    GameConfig::IsUpdate = false;
    CodeTrust::SetCodePublicKey("");
    // The blank key alone is refused, as the case "no key configured" shows; this switch is what
    // lets the module through, at the price of the warning.
    CodeTrust::AllowUnsignedCode = true;
    const std::string module = InstallModule(BOOT_STARTUP_MODULE_PATH);
    fs::remove(module + ".sig");
    BuildScene();
    engine::ScopedLogCapture log;

    m_Engine.RunFrame();

    EXPECT_TRUE(log->Contains(engine::LogLevel::Warning, "unsigned code is allowed"));
    EXPECT_TRUE(Probed("StartUp.Start"));
}

TEST_F(GameManagerTest, UpdateFlowWithoutOrchestratorIsReportedNotCrashed) {
    // Back to the default, DownLoadManager::Instance, of which this scene has none.
    GameManager::ResolveOrchestrator = &InstanceOrchestrator<DownLoadManager>::Current;
    BuildScene();
    engine::ScopedLogCapture log;

    m_Engine.RunFrame();
    // A second frame, so that a report repeated on each frame would be counted.
    m_Engine.RunFrame();

    EXPECT_TRUE(log->Contains(engine::LogLevel::Error, "no update orchestrator"));
    EXPECT_EQ(log->Count(engine::LogLevel::Error, "no update orchestrator"), 1u);
}

TEST_F(GameManagerTest, HooksReachTheSceneDownLoadManagerByDefault) {
    GameManager::ResolveOrchestrator = &InstanceOrchestrator<DownLoadManager>::Current;
    GameConfig::IsUpdate = false;
    InstallModule(BOOT_STARTUP_MODULE_PATH);
    auto& manager = engine::GameObject::Create(m_Engine, "DownLoadManager").AddComponent<DownLoadManager>();
    // Built by hand, because BuildScene would add the fake. No canvas is needed, as no loading
    // view is shown with updates off.
    engine::GameObject::Create(m_Engine, "GameManager").AddComponent<GameManager>();
    m_Engine.RunFrame();
    ASSERT_TRUE(Probed("StartUp.Start"));

    // Starts at a value that is not passed below, so a handler that was not called would show.
    float seen = -1.0f;
    Utils::OnDownLoadGameFiles([&](const std::string&, const std::string&, float f) { seen = f; });
    ASSERT_TRUE(manager.onDownLoad);
    manager.onDownLoad("", "", 0.5f);
    EXPECT_EQ(seen, 0.5f);
}

#ifdef MIRTO_EXAMPLE_HOTFIX_DIR
TEST_F(GameManagerTest, SampleGameLogicStartsAndSyncsItsFirstModule) {
    const std::string dir = MIRTO_EXAMPLE_HOTFIX_DIR;
    std::ifstream keyFile(MIRTO_EXAMPLE_HOTFIX_KEY);
    // Reads the whole file, line end included; the setter accepts hex followed by a newline.
    const std::string key((std::istreambuf_iterator<char>(keyFile)), std::istreambuf_iterator<char>());
    // The sample is signed with its own key, so this replaces the one from SetUp.
    CodeTrust::SetCodePublicKey(key);
    fs::copy_file(dir + "/HotFix.dll.bytes", m_DataPath + "HotFix.dll.bytes");
    fs::copy_file(dir + "/HotFix.dll.bytes.sig", m_DataPath + "HotFix.dll.bytes.sig");
    WriteText(
        m_DataPath + "version.txt",
        R"({"largeVersion":1,"zipVersion":0,"smallVersion":12,"moudleList":[{"gameName":"Poker"},{"gameName":"Rummy"}]})");
    BuildScene();
    m_Engine.RunFrame();
    engine::ScopedLogCapture log;

    m_Orchestrator->CompleteFlow();
    m_Engine.RunFrame();

    EXPECT_TRUE(log->Contains(engine::LogLevel::Info, "HotFix: started with content version 12"));
    // The sample asks for the first entry of the list, "Poker", with ".txt" added. Its "is
    // current" line comes once the stored handler has been called.
    ASSERT_EQ(m_Orchestrator->syncs, std::vector<std::string>{"Poker.txt"});
    m_Orchestrator->syncDone.front()();
    EXPECT_TRUE(log->Contains(engine::LogLevel::Info, "HotFix: Poker.txt is current"));
    // The boot tests above set these hooks themselves; here the sample game logic has filled them
    // in.
    EXPECT_TRUE(Utils::OnUpdate && Utils::OnFixUpdate && Utils::OnApplicationPauseCallBack);
    m_Engine.SetPaused(true);
    EXPECT_TRUE(log->Contains(engine::LogLevel::Info, "HotFix: paused"));
}
#endif

} // namespace
