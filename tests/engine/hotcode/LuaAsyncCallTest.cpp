/*
 * Drives Lua coroutines through host calls whose outcome arrives later. Each test loads a small
 * script, obtains a routine from one of its class functions and resumes it by hand, playing the
 * part of the frame loop. Between resumes it settles the LuaPending that the host function handed
 * out, and Host.Take carries the script's results back into the fixture. A routine has to be
 * resumed up to its wait first, because the pending outcome is created only by that call.
 */
#include "engine/hotcode/LuaPending.h"

#include "engine/hotcode/LuaRuntime.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace engine {
namespace {

// The registered lambdas capture this, so a Fixture must stay at the address where it was
// constructed.
struct Fixture {
    explicit Fixture(const std::string& mainSource) {
        runtime.SetFunction("Host.Take", [this](const LuaValues& args) {
            taken = args;
            return LuaValues{};
        });
        runtime.SetAsyncMethod("Host.Instance.Wait", [this](const LuaValues& args) {
            // Only the first argument is kept, with an empty string standing for a call without
            // arguments. A first argument of another type makes std::get throw.
            waited.push_back(args.empty() ? "" : std::get<std::string>(args[0]));
            // Each wait replaces the stored outcome, so a test can settle only the latest one
            // through this member.
            pending = std::make_shared<LuaPending>();
            return pending;
        });
        runtime.SetAsyncMethod("Host.Instance.Ready", [](const LuaValues&) {
            auto ready = std::make_shared<LuaPending>();
            // The outcome is resolved before it is returned, which gives the tests a call that has
            // nothing to wait for.
            ready->Resolve({std::string("at once")});
            return ready;
        });
        runtime.Load(LuaModuleArchive::Parse(LuaModuleArchive::Build({{"main.lua", mainSource}}), "test.bytes"));
    }
    // Calls the method, which must return a function as its first value, and wraps that function
    // in a coroutine. Nothing of the routine itself runs until the first Resume.
    std::shared_ptr<LuaCoroutine> Routine(const std::string& cls, const std::string& method) {
        return runtime.NewCoroutine(std::get<LuaFunctionPtr>(runtime.CallStatic(cls, method).at(0)));
    }
    // An empty result means that the call raised nothing, so a search for expected text in it
    // fails the test.
    std::string CallError(const std::string& cls, const std::string& method) {
        try {
            runtime.CallStatic(cls, method);
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }

    // Declared first and therefore destroyed last, after the values and the pending outcome that
    // came from its scripts.
    LuaRuntime runtime{"test.bytes"};
    LuaValues taken;
    std::vector<std::string> waited;
    LuaPendingPtr pending;
};

TEST(LuaAsyncCallTest, AnAsynchronousCallYieldsTheCoroutineUntilItsOutcomeIsSettled) {
    Fixture f(R"(
        local C = {}
        function C.Routine()
            return function()
                local now = Host.Instance:Ready()
                local a, b = Host.Instance:Wait("first")
                Host.Take(now, a, b)
                return "end"
            end
        end
        return { C = C }
    )");
    auto co = f.Routine("C", "Routine");
    // This one resume passes straight through Ready and stops at Wait, which is why the step is
    // unfinished and carries no values.
    auto step = co->Resume();
    EXPECT_FALSE(step.finished);
    EXPECT_TRUE(step.values.empty());
    EXPECT_EQ(f.waited, std::vector<std::string>{"first"}) << "the receiver table is not an argument";
    for (int frame = 0; frame < 3; ++frame) EXPECT_FALSE(co->Resume().finished) << "still waiting";
    EXPECT_TRUE(f.taken.empty());
    // The two resolved values become a and b in the script. The routine goes on only with the next
    // Resume.
    f.pending->Resolve({int64_t{4}, std::string("four")});
    step = co->Resume();
    ASSERT_TRUE(step.finished);
    EXPECT_EQ(std::get<std::string>(step.values.at(0)), "end");
    ASSERT_EQ(f.taken.size(), 3u);
    EXPECT_EQ(std::get<std::string>(f.taken[0]), "at once") << "a settled outcome returns without yielding";
    EXPECT_EQ(std::get<int64_t>(f.taken[1]), 4);
    EXPECT_EQ(std::get<std::string>(f.taken[2]), "four");
    EXPECT_EQ(f.waited.size(), 1u) << "the host function runs once however often the coroutine is resumed";
}

TEST(LuaAsyncCallTest, AFailedAsynchronousCallRaisesInTheCoroutineWhichMayCatchIt) {
    Fixture f(R"(
        local C = {}
        function C.Caught()
            return function()
                local ok, err = pcall(function() return Host.Instance:Wait("caught") end)
                Host.Take(ok, err)
            end
        end
        function C.Uncaught() return function() Host.Instance:Wait("uncaught") end end
        return { C = C }
    )");
    auto caught = f.Routine("C", "Caught");
    caught->Resume();
    f.pending->Reject("the bundle file is unreadable");
    // The pcall inside the routine absorbs the failure, so the routine runs to its normal end and
    // passes false and the message to Host.Take.
    EXPECT_TRUE(caught->Resume().finished);
    ASSERT_EQ(f.taken.size(), 2u);
    EXPECT_FALSE(std::get<bool>(f.taken[0]));
    EXPECT_NE(std::get<std::string>(f.taken[1]).find("Host.Instance.Wait: the bundle file is unreadable"),
              std::string::npos);

    auto uncaught = f.Routine("C", "Uncaught");
    uncaught->Resume();
    f.pending->Reject("no such bundle");
    try {
        // Without a pcall the rejection leaves through Resume as a LuaError. The next line is
        // reached only if nothing was thrown.
        uncaught->Resume();
        ADD_FAILURE() << "the routine should have ended with the error";
    } catch (const LuaError& e) {
        const std::string text = e.what();
        EXPECT_NE(text.find("no such bundle"), std::string::npos) << text;
        EXPECT_NE(text.find("stack traceback"), std::string::npos) << text;
    }
    // A routine that ended with an error counts as finished, just like one that returned.
    EXPECT_TRUE(uncaught->Finished());
}

TEST(LuaAsyncCallTest, AnAsynchronousCallOutsideACoroutineRaisesAClearError) {
    Fixture f(R"(
        local C = {}
        function C.Direct() Host.Instance:Wait("direct") end
        return { C = C }
    )");
    // CallStatic runs the function directly, with no coroutine that could yield. The error comes
    // before the host function is entered, as the empty waited list shows.
    const std::string error = f.CallError("C", "Direct");
    EXPECT_NE(error.find("Host.Instance.Wait waits for an engine task"), std::string::npos) << error;
    EXPECT_NE(error.find("inside a routine"), std::string::npos) << error;
    EXPECT_TRUE(f.waited.empty()) << "nothing was started";
}

} // namespace
} // namespace engine
