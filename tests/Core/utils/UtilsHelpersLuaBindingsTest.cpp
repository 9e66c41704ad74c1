#include "Core/utils/UtilsHelpersLuaBindings.h"

#include "Core/utils/Utils.h"
#include "engine/hotcode/LuaBindings.h"
#include "engine/hotcode/LuaRuntime.h"
#include "engine/runtime/Engine.h"
#include "engine/scene/GameObject.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

struct Host : engine::Component {};

class UtilsHelpersLuaTest : public ::testing::Test {
protected:
    // Declaration order matters: the engine is built from the clock and the host object is created
    // once the engine exists. Destruction runs in reverse.
    std::shared_ptr<engine::ManualClock> clock = std::make_shared<engine::ManualClock>();
    engine::Engine engine{clock};
    Host& host = engine::GameObject::Create("host").AddComponent<Host>();
    std::unique_ptr<engine::LuaRuntime> lua;
    std::vector<std::string> taken;

    void SetUp() override {
        Utils::MainBehaviour = &host;
        UtilsHelpersLuaBindings::Register();
        lua = std::make_unique<engine::LuaRuntime>("test.bytes");
        engine::LuaBindings::ApplyAll(*lua);
        lua->SetFunction("Host.Take", [this](const engine::LuaValues& args) {
            for (const auto& v : args) {
                if (auto* s = std::get_if<std::string>(&v)) taken.push_back(*s);
                if (auto* i = std::get_if<int64_t>(&v)) taken.push_back(std::to_string(*i));
            }
            return engine::LuaValues{};
        });
        lua->Load(engine::LuaModuleArchive::Parse(engine::LuaModuleArchive::Build({{"main.lua", R"(
            local C = {}
            function C.Values()
                Host.Take(Utils._GMoneyFormatDouble(12.349), Utils.VersionValue(1, 2, 3, 4),
                          Utils.GetCardSpriteValue(0x21), Utils.GetCardSpriteValue(0x7f), Utils.GetCardSpritePath())
            end
            function C.Negative() Utils.VersionValue(1, -2, 3, 4) end
            function C.Fraction() Utils.GetCardSpriteValue(1.5) end
            function C.Huge() Utils.VersionValue(4294967296, 0, 0, 0) end
            return { C = C }
        )"}}),
                                                  "t"));
    }
    void TearDown() override { lua.reset(); }
    std::string CallError(const std::string& method) {
        try {
            lua->CallStatic("C", method);
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }
};

TEST_F(UtilsHelpersLuaTest, TheHubsConversionsAnswerTheScript) {
    lua->CallStatic("C", "Values");
    // 0x21 is 33, the third suit's first card; 0x7f is 127, beyond the table, and its empty name
    // still takes a place in the list.
    EXPECT_EQ(taken, (std::vector<std::string>{Utils::_GMoneyFormatDouble(12.349), "16909060", "Card301", "",
                                               "Hall/Textures/GameCard"}));
}

TEST_F(UtilsHelpersLuaTest, ArgumentsOutsideTheirRangeAreRefusedNamingTheCall) {
    struct Case {
        const char* method;
        const char* message;
    } cases[] = {
        {"Negative", "Utils.VersionValue: argument 2 must be an integer from 0 to 4294967295"},
        {"Fraction", "Utils.GetCardSpriteValue: argument 1 must be an integer"},
        {"Huge", "Utils.VersionValue: argument 1 must be an integer from 0 to 4294967295"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        EXPECT_NE(CallError(c.method).find(c.message), std::string::npos) << CallError(c.method);
    }
}

} // namespace
