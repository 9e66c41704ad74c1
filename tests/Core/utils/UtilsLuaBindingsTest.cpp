#include "Core/utils/UtilsLuaBindings.h"

#include "Core/utils/Utils.h"
#include "engine/core/LogSinks.h"
#include "engine/hotcode/HotCodeRuntime.h"
#include "engine/hotcode/LuaBindings.h"
#include "engine/hotcode/LuaModuleArchive.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

class UtilsLuaBindingsTest : public ::testing::Test {
protected:
    void SetUp() override { UtilsLuaBindings::Register(); }
    void TearDown() override { m_Assembly.reset(); }
    void Start(const std::string& startBody) {
        const std::string main =
            "local S = {}\nfunction S.Start()\n" + startBody + "\nend\nreturn { ['HotFix.Script.StartUp'] = S }";
        m_Assembly = engine::HotCodeRuntime::LoadAssembly(engine::LuaModuleArchive::Build({{"main.lua", main}}),
                                                          "HotFix.dll.bytes");
        m_Assembly->InvokeStatic("HotFix.Script.StartUp", "Start");
    }
    std::unique_ptr<engine::HotAssembly> m_Assembly;
};

TEST_F(UtilsLuaBindingsTest, TheScriptFillsTheFrameHooksAndReadsTheSwitch) {
    engine::ScopedLogCapture log;
    Utils::IsUpdate = true;
    Start(R"(
        local frames = 0
        Utils.OnUpdate = function(dt) frames = frames + 1; Log.Info("frame ", tostring(frames), " ", tostring(dt)) end
        Utils.OnFixUpdate = function() Log.Info("fixed") end
        Utils.OnViewUpdate = function() Log.Info("view") end
        Utils.OnApplicationPauseCallBack = function(paused) Log.Warning("paused ", tostring(paused)) end
        Log.Info("switch ", tostring(Utils.IsUpdate), " ", tostring(Utils.OnUpdate ~= nil))
    )");
    ASSERT_TRUE(Utils::OnUpdate && Utils::OnFixUpdate && Utils::OnApplicationPauseCallBack && Utils::OnViewUpdate);
    Utils::OnViewUpdate();
    Utils::OnUpdate(0);
    Utils::OnUpdate(0);
    Utils::OnFixUpdate();
    Utils::OnApplicationPauseCallBack(true);
    EXPECT_TRUE(log->Contains(engine::LogLevel::Info, "switch true true"));
    EXPECT_TRUE(log->Contains(engine::LogLevel::Info, "frame 2 0.0"));
    EXPECT_TRUE(log->Contains(engine::LogLevel::Info, "fixed"));
    EXPECT_TRUE(log->Contains(engine::LogLevel::Info, "view"));
    EXPECT_TRUE(log->Contains(engine::LogLevel::Warning, "paused true"));
}

TEST_F(UtilsLuaBindingsTest, AFailingHookIsLoggedWithItsTraceAndEndsOnlyThatCall) {
    engine::ScopedLogCapture log;
    Start(R"(
        local calls = 0
        Utils.OnUpdate = function() calls = calls + 1; if calls == 1 then error("first frame fails") end; Log.Info("frame ", tostring(calls)) end
    )");
    // The script raises its count before it fails, so the second call sees 2 and logs normally.
    // The error is caught and logged at the hook, so the C++ caller sees no exception and the hook
    // stays set.
    EXPECT_NO_THROW(Utils::OnUpdate(0));
    EXPECT_NO_THROW(Utils::OnUpdate(0));
    // Exactly one entry: the failing call is logged once and the good call adds none.
    EXPECT_EQ(log->Count(engine::LogLevel::Error, "Utils.OnUpdate:"), 1u);
    EXPECT_TRUE(log->Contains(engine::LogLevel::Error, "first frame fails"));
    EXPECT_TRUE(log->Contains(engine::LogLevel::Error, "stack traceback"));
    EXPECT_TRUE(log->Contains(engine::LogLevel::Info, "frame 2"));
}

TEST_F(UtilsLuaBindingsTest, FileSyncsStartedByTheScriptCallItBackWithProgress) {
    engine::ScopedLogCapture log;
    std::string requested;
    std::function<void()> finish;
    ProgressCallback progress;
    // Both lambdas just store what the script hands over, so the test decides when the callbacks
    // run, after Start has returned.
    Utils::DownLoadGameFiles = [&](const std::string& list, std::function<void()> done) {
        requested = list;
        finish = std::move(done);
    };
    Utils::OnDownLoadGameFiles = [&](ProgressCallback cb) { progress = std::move(cb); };
    Start(R"(
        Utils.OnDownLoadGameFiles(function(file, message, fraction) Log.Info("progress ", file, " ", tostring(fraction)) end)
        Utils.DownLoadGameFiles("Poker", function() Log.Info("synced") end)
    )");
    EXPECT_EQ(requested, "Poker");
    ASSERT_TRUE(progress && finish);
    // 0.5 is exact in binary, so it prints as 0.5 after passing from float to Lua.
    progress("a.bytes", "", 0.5f);
    finish();
    EXPECT_TRUE(log->Contains(engine::LogLevel::Info, "progress a.bytes 0.5"));
    EXPECT_TRUE(log->Contains(engine::LogLevel::Info, "synced"));
}

TEST_F(UtilsLuaBindingsTest, TheScriptReadsTheLocalVersionRecord) {
    engine::ScopedLogCapture log;
    // No version is set yet, so the script must see nil rather than an empty record.
    Start("Log.Info('before ', tostring(Utils.version))");
    Version version;
    version.smallVersion = 7;
    // The list needs a value before front() can be reached through it.
    version.moudleList = std::vector<MoudleVersion>(1);
    version.moudleList->front().gameName = "Poker";
    Utils::version = version;
    // Runs the first script again now that a record is set. Its output is not checked, so this
    // covers just that the read does not fail.
    m_Assembly->InvokeStatic("HotFix.Script.StartUp", "Start");
    // Lua lists count from 1, so moudleList[1] is the element that front() filled.
    Start("local v = Utils.version; Log.Info('content ', tostring(v.smallVersion), ' ', v.moudleList[1].gameName)");
    EXPECT_TRUE(log->Contains(engine::LogLevel::Info, "before nil"));
    EXPECT_TRUE(log->Contains(engine::LogLevel::Info, "content 7 Poker"));
}

TEST_F(UtilsLuaBindingsTest, WrongArgumentsFailTheCallWithTheBindingsName) {
    try {
        // Lua's own string conversion accepts numbers, so the refusal has to come from the
        // binding's type check.
        Start("Utils.md5file(42)");
        ADD_FAILURE() << "a number was taken as a file name";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("Utils.md5file: argument 1 must be a string"), std::string::npos)
            << e.what();
    }
}

} // namespace

TEST_F(UtilsLuaBindingsTest, LogLinesShowEveryArgumentAsTostringWould) {
    engine::ScopedLogCapture log;
    Start(R"(
        local named = setmetatable({}, { __tostring = function() return "<named>" end })
        local cyclic = {}
        cyclic[cyclic] = cyclic
        Log.Info("x ", 5, " ", 2.5, " ", 1e100, " ", 3.0, " ", true, " ", nil, " ", named, " ", math.huge, " ", -0.0)
        Log.Warning("t ", cyclic)
        Log.Error("f ", print, " ", Scene)
        Log.Info(string.rep("y", 100000), "tail")
    )");
    EXPECT_TRUE(log->Contains(engine::LogLevel::Info, "x 5 2.5 1e+100 3.0 true nil <named> inf -0.0"));
    EXPECT_TRUE(log->Contains(engine::LogLevel::Warning, "t table: 0x"));
    EXPECT_TRUE(log->Contains(engine::LogLevel::Error, "f function: "));
    EXPECT_TRUE(log->Contains(engine::LogLevel::Info, "yyyy"));
    EXPECT_FALSE(log->Contains(engine::LogLevel::Info, "tail"));
}
