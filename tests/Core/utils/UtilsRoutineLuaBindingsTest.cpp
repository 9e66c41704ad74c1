/*
 * Runs Lua scripts through the hot-code runtime and checks how routines and delayed calls started
 * from Lua behave over frames of a manual clock. Start wraps a test's Lua body into an in-memory
 * module and invokes it, Step then moves the clock and runs one frame, and the captured log shows
 * what the script did. The log capture has to exist before Start, because a routine's first step
 * already runs and logs inside that call. Utils holds its state in statics, so SetUp points the
 * routines' host at an object of the test's own engine.
 */
#include "Core/utils/UtilsRoutineLuaBindings.h"

#include "Core/utils/Utils.h"
#include "Core/utils/UtilsLuaBindings.h"
#include "engine/core/LogSinks.h"
#include "engine/hotcode/HotCodeRuntime.h"
#include "engine/hotcode/LuaBindings.h"
#include "engine/hotcode/LuaModuleArchive.h"
#include "engine/runtime/Engine.h"
#include "engine/scene/GameObject.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

struct Host : engine::Component {};

class UtilsRoutineLuaBindingsTest : public ::testing::Test {
protected:
    // Declared before the engine, which takes it in its initialiser. Time moves only when Step
    // advances this clock.
    std::shared_ptr<engine::ManualClock> clock = std::make_shared<engine::ManualClock>();
    engine::Engine engine{clock};
    Host& host = engine::GameObject::Create("host").AddComponent<Host>();
    std::unique_ptr<engine::HotAssembly> assembly;

    void SetUp() override {
        Utils::MainBehaviour = &host;
        UtilsLuaBindings::Register();
        UtilsRoutineLuaBindings::Register();
    }
    // Drops the script side while the host object and the engine still exist.
    void TearDown() override { assembly.reset(); }
    // The module returns a table keyed by the full class name, which is the name InvokeStatic asks
    // for. The assembly stays in the member so that routines started by the script can go on after
    // this call returns.
    void Start(const std::string& startBody) {
        const std::string main =
            "local S = {}\nfunction S.Start()\n" + startBody + "\nend\nreturn { ['HotFix.Script.StartUp'] = S }";
        assembly = engine::HotCodeRuntime::LoadAssembly(engine::LuaModuleArchive::Build({{"main.lua", main}}),
                                                        "HotFix.dll.bytes");
        assembly->InvokeStatic("HotFix.Script.StartUp", "Start");
    }
    // The clock moves first, so the frame that follows already sees the new time.
    void Step(double dt) {
        clock->Advance(dt);
        engine.RunFrame();
    }
};

TEST_F(UtilsRoutineLuaBindingsTest, ALuaRoutineWaitsFramesAndGameSecondsThenEnds) {
    engine::ScopedLogCapture log;
    Start(R"(
        Utils.StartCoroutine(function(greeting)
            Log.Info(greeting, " step 1")
            coroutine.yield()
            Log.Info("step 2")
            coroutine.yield(1.5)
            Log.Info("step 3")
        end, nil, "hello")
    )");
    EXPECT_TRUE(log->Contains(engine::LogLevel::Info, "hello step 1")) << "the first step runs at the start";
    EXPECT_FALSE(log->Contains(engine::LogLevel::Info, "step 2"));
    // A bare yield waits one frame, so this frame logs step 2 and begins the 1.5 second wait at
    // time 0.1.
    Step(0.1);
    EXPECT_TRUE(log->Contains(engine::LogLevel::Info, "step 2"));
    for (int i = 0; i < 14; ++i) Step(0.1);
    EXPECT_FALSE(log->Contains(engine::LogLevel::Info, "step 3")) << "1.4 of the 1.5 seconds have passed";
    // The fifteenth frame nominally completes the 1.5 seconds, but a sum of 0.1 steps can land
    // just short of it. The second frame gives that rounding room.
    Step(0.1);
    Step(0.1);
    EXPECT_TRUE(log->Contains(engine::LogLevel::Info, "step 3"));
    EXPECT_EQ(host.GetEngine().Routines().RunningCount(), 0u);
}

TEST_F(UtilsRoutineLuaBindingsTest, StoppingByIdOrNameEndsTheRoutineAndTheScriptSeesIt) {
    engine::ScopedLogCapture log;
    Start(R"(
        local function ticker(label)
            return function() while true do Log.Info(label); coroutine.yield() end end
        end
        byId = Utils.StartCoroutine(ticker("tick a"))
        Utils.StartCoroutine(ticker("tick b"), "b")
        Utils.OnUpdate = function()
            Log.Info("running ", tostring(Utils.IsCoroutineRunning(byId)))
            Utils.StopCoroutine(byId)
            Utils.StopCoroutine("b")
        end
    )");
    Step(0.1);
    // The script assigned Utils.OnUpdate in Lua; this shows that the assignment reached the C++
    // static, which the test then calls by hand.
    ASSERT_TRUE(Utils::OnUpdate);
    // The script asks whether the routine runs before it stops it, so this first call logs
    // "running true".
    Utils::OnUpdate(0);
    // Both counts are taken after the stops. Two more frames must leave them unchanged, whatever
    // number of ticks came before.
    const size_t a = log->Count(engine::LogLevel::Info, "tick a");
    const size_t b = log->Count(engine::LogLevel::Info, "tick b");
    Step(0.1);
    Step(0.1);
    EXPECT_EQ(log->Count(engine::LogLevel::Info, "tick a"), a);
    EXPECT_EQ(log->Count(engine::LogLevel::Info, "tick b"), b);
    EXPECT_TRUE(log->Contains(engine::LogLevel::Info, "running true"));
    // The id now belongs to a stopped routine, and asking about it answers false.
    Utils::OnUpdate(0);
    EXPECT_TRUE(log->Contains(engine::LogLevel::Info, "running false"));
}

TEST_F(UtilsRoutineLuaBindingsTest, AnErrorEndsThatRoutineOnlyLoggedOnceWithItsTrace) {
    engine::ScopedLogCapture log;
    Start(R"(
        Utils.StartCoroutine(function() coroutine.yield(); error("the routine breaks") end)
        Utils.StartCoroutine(function() for i = 1, 3 do coroutine.yield(); Log.Info("still going ", tostring(i)) end end)
        Utils.StartCoroutine(function() coroutine.yield("soon") end)
        Utils.StartCoroutine(function() coroutine.yield(-1) end)
    )");
    // The counting routine logs i = 1, 2 and 3 on the first three frames and ends in the third.
    // The two further frames would show a broken routine being resumed and logging its error
    // again.
    for (int i = 0; i < 5; ++i) Step(0.1);
    EXPECT_EQ(log->Count(engine::LogLevel::Error, "the routine breaks"), 1u);
    EXPECT_TRUE(log->Contains(engine::LogLevel::Error, "stack traceback"));
    // The string "soon" is neither nothing nor a number, while -1 is a number outside the range,
    // so the two bad waits give different messages.
    EXPECT_EQ(log->Count(engine::LogLevel::Error, "yield nothing to wait one frame, or a number of seconds"), 1u);
    EXPECT_EQ(log->Count(engine::LogLevel::Error, "a wait must be 0 to 86400 seconds"), 1u);
    EXPECT_TRUE(log->Contains(engine::LogLevel::Info, "still going 3"));
    EXPECT_EQ(host.GetEngine().Routines().RunningCount(), 0u);
}

TEST_F(UtilsRoutineLuaBindingsTest, ARunawayRoutineStepEndsAtTheBudgetAndAStartWithoutAFunctionIsAnError) {
    engine::LuaLimits limits;
    limits.instructionsPerCall = 100'000;
    // Set before Start loads the script, so the endless loop runs under the small budget.
    engine::LuaBindings::SetLimits(limits);
    engine::ScopedLogCapture log;
    // The yield before the loop lets Start return, so the budget is met in a later routine step
    // and not in the script's own Start. The pcall turns the refusal of 42 into text the script
    // can log.
    Start(R"(
        Utils.StartCoroutine(function() coroutine.yield(); while true do end end)
        local ok, err = pcall(Utils.StartCoroutine, 42)
        Log.Info("refused: ", tostring(err))
    )");
    Step(0.1);
    EXPECT_EQ(log->Count(engine::LogLevel::Error, "instruction budget of 100000 instructions exceeded"), 1u);
    EXPECT_TRUE(log->Contains(engine::LogLevel::Info, "refused: Utils.StartCoroutine: argument 1 must be a function"));
}

TEST_F(UtilsRoutineLuaBindingsTest, TheDelayedCallRunsOnceAfterItsGameTimeAndANewOneReplacesIt) {
    engine::ScopedLogCapture log;
    // The 0.5 second call takes the place of the 1 second one. The refused call with -1 leaves the
    // pending one alone, since that still runs below.
    Start(R"(
        Utils.DelayToCall(1, function() Log.Info("replaced call ran") end)
        Utils.DelayToCall(0.5, function() Log.Info("delayed call ran"); error("after the log") end)
        local ok, err = pcall(Utils.DelayToCall, -1, function() end)
        Log.Info("negative: ", tostring(err))
    )");
    // Four frames make 0.4 seconds, short of the 0.5 second delay.
    for (int i = 0; i < 4; ++i) Step(0.1);
    EXPECT_FALSE(log->Contains(engine::LogLevel::Info, "delayed call ran"));
    // This reaches 1.6 seconds, past the replaced call's 1 second too, so it would have logged by
    // now had it survived.
    for (int i = 0; i < 12; ++i) Step(0.1);
    EXPECT_EQ(log->Count(engine::LogLevel::Info, "delayed call ran"), 1u);
    EXPECT_FALSE(log->Contains(engine::LogLevel::Info, "replaced call ran"));
    EXPECT_EQ(log->Count(engine::LogLevel::Error, "Utils.DelayToCall callback: "), 1u);
    EXPECT_TRUE(log->Contains(engine::LogLevel::Error, "after the log"));
    EXPECT_TRUE(log->Contains(engine::LogLevel::Info,
                              "negative: Utils.DelayToCall: argument 1 (the delay) must be 0 to 86400"));
}

} // namespace
