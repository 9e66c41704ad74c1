/*
 * Drives the download manager from a Lua script, through the bindings a real script would use. The
 * fixture adds the orchestrator, registers the bindings, applies them to a fresh runtime and loads
 * a small module whose functions each make one kind of call. Scripts report back through
 * Host.Take, which appends to a list the tests watch while frames run. Refused calls come back as
 * exceptions whose text is checked.
 */
#include "UpdateFlowFixture.h"

#include "Main/update/DownLoadManagerLuaBindings.h"
#include "engine/core/LogSinks.h"
#include "engine/hotcode/LuaBindings.h"
#include "engine/hotcode/LuaRuntime.h"

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace updatetest;

class DownLoadLuaTest : public UpdateFlowFixture {
protected:
    DownLoadLuaTest() : UpdateFlowFixture(Time::Real) {}
    void SetUp() override {
        UpdateFlowFixture::SetUp();
        AddOrchestrator();
        // Registration comes first, since ApplyAll can only give the runtime bindings that are
        // already known.
        DownLoadManagerLuaBindings::Register();
        m_Lua = std::make_unique<engine::LuaRuntime>("test.bytes");
        engine::LuaBindings::ApplyAll(*m_Lua);
        // The function captures the fixture, so the runtime must not outlive it. Arguments have to
        // be strings; std::get throws for another type.
        m_Lua->SetFunction("Host.Take", [this](const engine::LuaValues& args) {
            for (const auto& v : args) taken.push_back(std::get<std::string>(v));
            return engine::LuaValues{};
        });
        // Sync calls with a colon, which passes Instance as a hidden first argument, and Failing
        // with a dot, which does not; the binding has to accept both.
        m_Lua->Load(engine::LuaModuleArchive::Parse(engine::LuaModuleArchive::Build({{"main.lua", R"(
            local C = {}
            function C.Sync() DownLoadManager.Instance:DownLoadGameFiles("files.txt", function() Host.Take("done") end) end
            function C.Failing()
                DownLoadManager.DownLoadGameFiles("files.txt", function() Host.Take("failing"); error("callback fails") end)
            end
            function C.NoList() DownLoadManager.Instance:DownLoadGameFiles(nil) end
            function C.Outside() DownLoadManager.Instance:DownLoadGameFiles("../../../../tmp/x.txt") end
            return { C = C }
        )"}}),
                                                    "t"));
    }
    void TearDown() override {
        // The runtime goes before the base fixture takes down what the script's calls reach.
        m_Lua.reset();
        UpdateFlowFixture::TearDown();
    }
    // Returns the error's text, or an empty string if the call raised nothing; a search in that
    // finds nothing, so the expectation fails.
    std::string CallError(const std::string& method) {
        try {
            m_Lua->CallStatic("C", method);
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }

    std::unique_ptr<engine::LuaRuntime> m_Lua;
    std::vector<std::string> taken;
};

TEST_F(DownLoadLuaTest, ASyncTheScriptStartsBringsTheFilesAndCallsItBack) {
    // Cleared so that the counts below cover this test's own messages only.
    log->Clear();
    const std::string data = Pattern(5000, 4);
    Publish("sub/game.bin", data);
    Publish("files.txt", ListLine("sub/game.bin", data));
    m_Lua->CallStatic("C", "Sync");
    // The script's call returns before the files have arrived; the callback comes while frames
    // run.
    ASSERT_TRUE(RunUntil([&] { return !taken.empty(); }));
    EXPECT_EQ(taken, std::vector<std::string>{"done"});
    EXPECT_EQ(ReadFile(DataFolder() / "sub/game.bin"), data);

    m_Lua->CallStatic("C", "Failing");
    // Host.Take runs before the script raises its error, so the second entry shows that the
    // callback was entered.
    ASSERT_TRUE(RunUntil([&] { return taken.size() == 2; }));
    // One more frame gives a repeated report the chance to show up in the count of 1.
    engine.RunFrame();
    EXPECT_EQ(log->Count(engine::LogLevel::Error, "callback fails"), 1u) << "logged once, with its trace";
    EXPECT_TRUE(log->Contains(engine::LogLevel::Error, "stack traceback"));
    EXPECT_TRUE(log->Contains(engine::LogLevel::Error, "DownLoadManager.DownLoadGameFiles callback"));
}

TEST_F(DownLoadLuaTest, ACallWithoutAListOrWithoutTheOrchestratorRaises) {
    EXPECT_NE(CallError("NoList").find("argument 1 must be a string"), std::string::npos);
    EXPECT_NE(CallError("Outside").find("file list \"../../../../tmp/x.txt\" is refused: the path climbs out"),
              std::string::npos);
    // Frames are run so that a request merely queued by a refused call would have time to reach
    // the server.
    RunFrames(5);
    EXPECT_TRUE(server->Requests().empty());
    engine::GameObject::Destroy(orchestratorObject);
    engine.RunFrame();
    // Sync is the function that succeeds in the test above, so here the error comes from the
    // orchestrator's absence and not from the script.
    EXPECT_NE(CallError("Sync").find("the update orchestrator is gone"), std::string::npos);
}

} // namespace
