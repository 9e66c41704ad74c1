// What a script makes the host hold counts against the host memory cap: the objects and components
// it makes (their names and texts), the values its calls carry across, each while it lives; past
// the cap the call ends with the cap's error, and the account stays within it.
#include "engine/hotcode/LuaHostMemory.h"

#include "engine/hotcode/LuaBindings.h"
#include "engine/hotcode/SceneLuaBindings.h"
#include "engine/runtime/Engine.h"
#include "engine/scene/GameObject.h"
#include "engine/ui/Text.h"

#include "support/LuaScriptRun.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace engine {
namespace {

// Start loads one script under a chosen cap, ErrorOf runs one of its functions and gives the error
// text, empty on success, and Frame lets the engine carry out pending destruction. Scripts report
// back through two host functions: Made stores a progress number and Take counts how often it was
// reached.
class LuaHostMemoryTest : public ::testing::Test {
protected:
    // Declared before the engine, whose initializer uses it.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    Engine engine{clock};
    std::unique_ptr<LuaRuntime> lua;
    // The last number a script passed to Made, and so the count of rounds it completed.
    int64_t made = 0;
    int hostCalls = 0;

    void Start(const std::string& source, size_t hostCap = LuaLimits{}.hostMemoryBytes) {
        SceneLuaBindings::Register();
        LuaLimits limits;
        limits.hostMemoryBytes = hostCap;
        lua = std::make_unique<LuaRuntime>("memory.bytes", limits);
        LuaBindings::ApplyAll(*lua);
        // These callbacks capture the fixture, so the runtime must not outlive it.
        lua->SetFunction("Made", [this](const LuaValues& args) {
            made = std::get<int64_t>(args.at(0));
            return LuaValues{};
        });
        lua->SetFunction("Take", [this](const LuaValues&) {
            ++hostCalls;
            return LuaValues{};
        });
        lua->Load(testsupport::LuaTableModule(source, "memory.bytes"));
    }
    // Ends the runtime while the engine and clock still exist.
    void TearDown() override { lua.reset(); }
    std::string ErrorOf(const std::string& fn) { return testsupport::LuaErrorOf(*lua, fn); }
    void Frame() {
        // The clock is moved by hand, so frames do not depend on real time.
        clock->Advance(0.1);
        engine.RunFrame();
    }
    // What the scene's texts hold in fact, beside what the account says.
    size_t TextBytes() const {
        size_t bytes = 0;
        for (const auto& root : engine.Roots())
            for (Text* text : root->GetComponentsInChildren<Text>(true)) bytes += text->GetText().size();
        return bytes;
    }
};

TEST_F(LuaHostMemoryTest, ManyBigTextsEndAtTheCapAndTheHostHoldsNoMore) {
    Start(R"(
        function T.Run()
            local text = string.rep("x", 256 * 1024)
            for i = 1, 9999 do
                local label = Scene.Create("label " .. i)
                label:AddComponent("Text").text = text
                Made(i)
            end
        end
    )");
    const std::string error = ErrorOf("Run");
    EXPECT_NE(error.find("Text.text: host memory cap of 67108864 bytes exceeded"), std::string::npos) << error;
    const size_t cap = LuaLimits{}.hostMemoryBytes;
    EXPECT_LE(lua->HostMemoryInUse(), cap);
    // The slack of 1 MiB is four of these texts, so the script was not stopped long before the
    // cap.
    EXPECT_GT(lua->HostMemoryInUse(), cap - (1u << 20)) << "the account filled up to the cap";
    EXPECT_LE(TextBytes(), cap);
    EXPECT_GT(made, 200);
    // 64 MiB / 256 KiB is exactly 256, and the objects and their names take a share too, so the
    // last round cannot complete.
    EXPECT_LT(made, 256) << "a text of 256 KiB each: 64 MiB hold fewer than 256";
}

TEST_F(LuaHostMemoryTest, ATextAssignedAgainReplacesWhatItCounted) {
    // Added up, the 1000 texts come to 250 MiB, almost four times the default cap, so the loop
    // finishes only if each assignment gives back the text it replaces. The changing digit makes
    // each text differ from the one before.
    Start(R"(
        function T.Run()
            local label = Scene.Create("label"):AddComponent("Text")
            for i = 1, 1000 do label.text = string.rep(tostring(i % 10), 256 * 1024) end
            label.text = "short"
        end
    )");
    EXPECT_EQ(ErrorOf("Run"), "");
    EXPECT_LT(lua->HostMemoryInUse(), 16u << 10);
}

TEST_F(LuaHostMemoryTest, WhatIsDestroyedGivesItsShareBackAfterTheFrame) {
    // One hundred texts take 25 MiB of the 32 MiB cap, so a second hundred would need 50. Each
    // label enters the list before its text is set, so Clear also reaches the one whose text was
    // refused.
    Start(R"(
        local labels = {}
        function T.Fill()
            local text = string.rep("y", 256 * 1024)
            for i = 1, 100 do
                local label = Scene.Create("label " .. i)
                labels[#labels + 1] = label
                label:AddComponent("Text").text = text
            end
        end
        function T.Clear()
            for _, label in ipairs(labels) do Scene.Destroy(label) end
            labels = {}
        end
    )",
          32u << 20);
    EXPECT_EQ(ErrorOf("Fill"), "");
    EXPECT_NE(ErrorOf("Fill").find("host memory cap of 33554432 bytes exceeded"), std::string::npos)
        << "a second hundred does not fit beside the first";
    EXPECT_EQ(ErrorOf("Clear"), "");
    // Scene.Destroy marks the objects; they and their share go when the frame runs, so filling
    // again has to wait for it.
    Frame();
    EXPECT_EQ(ErrorOf("Fill"), "") << "the destroyed ones' texts are gone, and so is their share";
}

TEST_F(LuaHostMemoryTest, ACallThatCarriesMoreThanTheCapIsRefusedBeforeTheHostTakesIt) {
    // The cap is 1 MiB. Many passes one 1 KiB string 4000 times, which Lua holds once but which
    // counts for each entry, nearly 4 MiB; Long passes a single string of 2 MiB.
    Start(R"(
        function T.Many()
            local text = string.rep("z", 1024)
            local list = {}
            for i = 1, 4000 do list[i] = text end
            Take(list)
        end
        function T.Long() Take(string.rep("z", 2 * 1024 * 1024)) end
        function T.Small() Take(string.rep("z", 1024)) end
    )",
          1u << 20);
    for (const char* fn : {"Many", "Long"}) {
        SCOPED_TRACE(fn);
        const std::string error = ErrorOf(fn);
        EXPECT_NE(error.find("Take: argument 1: host memory cap of 1048576 bytes exceeded"), std::string::npos)
            << error;
    }
    // The count is still zero, so both calls were refused before the host function ran.
    EXPECT_EQ(hostCalls, 0);
    EXPECT_EQ(ErrorOf("Small"), "") << "what a call carried is given back when it ends";
    // Take keeps nothing and the script makes no objects, so nothing may remain on the account.
    EXPECT_EQ(lua->HostMemoryInUse(), 0u);
}

TEST_F(LuaHostMemoryTest, ACallWhoseObjectsGoPastTheCapEndsWithItsErrorAndTheyGoAgain) {
    Start(R"(
        function T.Run()
            for i = 1, 1000 do
                Scene.Create("n")
                Made(i)
            end
        end
    )",
          64u << 10);
    const std::string error = ErrorOf("Run");
    EXPECT_NE(error.find("Scene.Create: host memory cap of 65536 bytes exceeded"), std::string::npos) << error;
    Frame();
    // Made runs after Scene.Create returns, so it never counts the object that failed. If the
    // 101st went past the cap, made is 100 and 100 roots must be left after the frame.
    EXPECT_EQ(engine.Roots().size(), static_cast<size_t>(made)) << "the object past the cap was destroyed";
    EXPECT_LE(lua->HostMemoryInUse(), 64u << 10);
}

} // namespace
} // namespace engine
