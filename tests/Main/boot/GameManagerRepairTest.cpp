// The boot component's one repair of code refused at load, against the real update flow and a
// content server on 127.0.0.1: the module is damaged after the sync verified it and before the
// load, or the server itself holds a signature the key refuses.
#include "../update/UpdateFlowFixture.h"
#include "Main/boot/GameManager.h"

#include "Main/boot/CodeTrust.h"
#include "Main/boot/LoadView.h"
#include "Main/boot/UpdateOrchestrator.h"

#include "engine/hotcode/CodeSignature.h"
#include "engine/ui/Canvas.h"
#include "support/ScopedProcessState.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace updatetest;

std::string BytesText(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }
std::vector<uint8_t> TextBytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// The real orchestrator, with a step of the test's between the end of the flow and the start.
class BeforeStart final : public UpdateOrchestrator {
public:
    BeforeStart(std::shared_ptr<UpdateOrchestrator> inner, std::function<void()> step)
        : m_Inner(std::move(inner)), m_Step(std::move(step)) {}

    void SetOnDownLoad(ProgressCallback onDownLoad) override { m_Inner->SetOnDownLoad(std::move(onDownLoad)); }
    engine::Routine Start(Callback callBack, Callback appUpdate, FloatCallback packageProgress) override {
        return m_Inner->Start(
            [step = m_Step, callBack = std::move(callBack)] {
                step();
                callBack();
            },
            std::move(appUpdate), std::move(packageProgress));
    }
    void DownLoadGameFiles(const std::string& fileName, Callback callBack) override {
        m_Inner->DownLoadGameFiles(fileName, std::move(callBack));
    }
    void Update() override { m_Inner->Update(); }
    bool RepairCode(const std::vector<std::string>& files, Callback then) override {
        return m_Inner->RepairCode(files, std::move(then));
    }
    bool IsAlive() const override { return m_Inner->IsAlive(); }

private:
    std::shared_ptr<UpdateOrchestrator> m_Inner;
    std::function<void()> m_Step;
};

class GameManagerRepair : public UpdateFlowFixture {
protected:
    void SetUp() override {
        UpdateFlowFixture::SetUp();
        failures.clear();
        outcomes.clear();
        keys = engine::CodeSignature::GenerateKeyPair();
        CodeTrust::SetCodePublicKey(engine::CodeSignature::ToHex(keys.publicKey));
        GameManager::OnHotCodeStartFinished = [this](bool started, const std::string& error) {
            outcomes.push_back(started ? "started" : "failed: " + error);
        };
    }

    // The server's version 2 names the module and its signature; the data folder holds version 1.
    void Publish(const std::string& module, const std::string& signature) {
        const std::string v1 = VersionJson(1, 5, 1), v2 = VersionJson(1, 5, 2);
        Package({}, v1);
        Local({}, v1);
        engine::PlayerPrefs::SetInt("ZipVersion", 5);
        ServeVersion(v2);
        ServeList("files.txt", {{"a.txt", "alpha"}, {"HotFix.dll.bytes", module}, {"HotFix.dll.bytes.sig", signature}});
    }

    // The first scene as the launcher builds it, with step run after the flow, before the load.
    void Boot(std::function<void()> step) {
        GameManager::ResolveOrchestrator = [step]() -> std::shared_ptr<UpdateOrchestrator> {
            auto inner = InstanceOrchestrator<DownLoadManager>::Current();
            return inner ? std::make_shared<BeforeStart>(inner, step) : nullptr;
        };
        LoadView::RegisterTemplate(engine);
        auto& canvas = engine::GameObject::Create(engine, "Canvas").AddComponent<engine::Canvas>();
        auto& manager = engine::GameObject::Create(engine, "DownLoadManager").AddComponent<DownLoadManager>();
        manager.onUpdateFailed = [this](const std::string& cause) { failures.push_back(cause); };
        auto& gm = engine::GameObject::Create(engine, "GameManager").AddComponent<GameManager>();
        gm.canvas = &canvas;
    }

    engine::CodeKeyPair keys;
    std::vector<std::string> outcomes;
};

TEST_F(GameManagerRepair, CodeRefusedAtLoadIsFetchedAgainAndStartedOnceMore) {
    const std::string module = testsupport::ReadFile(BOOT_STARTUP_MODULE_PATH);
    const std::vector<uint8_t> built = TextBytes(module);
    const engine::CodeKeyPair other = engine::CodeSignature::GenerateKeyPair();
    struct Case {
        const char* name;
        bool foreignSignature; // the server holds (and its list describes) a signature of another key
        bool damageModule;     // after the sync verified it, before the load
        const char* outcome;   // the only outcome reported
        const char* error;     // in the error lines
    };
    const Case cases[] = {
        {"module damaged after the sync", false, true, "started", "refused at load"},
        {"the server's signature is of another key", true, false, "failed: ", "does not match"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case in a fresh process.
        TearDown();
        testsupport::ResetProcessState();
        SetUp();
        // Signed here: SetUp made this case's key.
        Publish(module,
                BytesText(engine::CodeSignature::Sign(c.foreignSignature ? other.secretKey : keys.secretKey, built)));
        const fs::path local = DataFolder() / "HotFix.dll.bytes";
        engine::ScopedLogCapture caseLog;
        Boot([&] {
            if (c.damageModule) Spit(local, Slurp(local).substr(0, 1000) + "damaged");
        });

        ASSERT_TRUE(engine.RunUntil([&] { return !outcomes.empty(); }, 20.0));
        RunFrames(5);

        ASSERT_EQ(outcomes.size(), 1u) << "one outcome, after the second attempt";
        EXPECT_EQ(outcomes[0].rfind(c.outcome, 0), 0u) << outcomes[0];
        EXPECT_TRUE(caseLog->Contains(engine::LogLevel::Error, c.error));
        EXPECT_EQ(caseLog->Count(engine::LogLevel::Error, "its files are fetched again"), 1u);
        // The list and both code files fetched by the sync and again by the repair; the rest only
        // compared.
        EXPECT_EQ(Requests("files.txt"), 2);
        EXPECT_EQ(Requests("HotFix.dll.bytes"), 2);
        EXPECT_EQ(Requests("HotFix.dll.bytes.sig"), 2);
        EXPECT_EQ(Requests("a.txt"), 1);
        EXPECT_TRUE(Slurp(local) == module) << "the module is whole again";
        EXPECT_TRUE(failures.empty());
    }
}

} // namespace
