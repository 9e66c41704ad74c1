#include "Core/utils/UtilsPrefsLuaBindings.h"

#include "engine/device/Application.h"
#include "engine/hotcode/LuaBindings.h"
#include "engine/hotcode/LuaModuleArchive.h"
#include "engine/hotcode/LuaRuntime.h"
#include "engine/prefs/PlayerPrefs.h"

#include "support/LuaScriptRun.h"
#include "support/ScratchDir.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using engine::LuaValues;
using engine::PlayerPrefs;

// An interpreter with the preference wrappers over a store of the test's own.
class UtilsPrefsLuaTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Application::SetPersistentDataPath(dir.Path().string());
        PlayerPrefs::Open((dir / "prefs.sqlite3").string());
        UtilsPrefsLuaBindings::Register();
        lua = std::make_unique<engine::LuaRuntime>("prefs.bytes");
        engine::LuaBindings::ApplyAll(*lua);
        lua->SetFunction("Check", [this](const LuaValues& args) {
            for (const auto& v : args)
                if (auto* s = std::get_if<std::string>(&v)) seen += *s + "\n";
            return LuaValues{};
        });
    }
    void TearDown() override {
        lua.reset();
        PlayerPrefs::Close();
    }
    std::string Run(const std::string& body) {
        lua->Load(engine::LuaModuleArchive::Parse(
            engine::LuaModuleArchive::Build({{"main.lua", testsupport::LuaRunModule(body)}}), "t"));
        try {
            lua->CallStatic("T", "Run");
        } catch (const std::exception& e) {
            return e.what();
        }
        return {};
    }

    testsupport::ScratchDir dir{"luaprefs"};
    std::unique_ptr<engine::LuaRuntime> lua;
    std::string seen;
};

TEST_F(UtilsPrefsLuaTest, ValuesGoStraightToTheStoreUnderTheirKeysWithTheNativeDefaults) {
    PlayerPrefs::SetString("native", "from C++");
    EXPECT_EQ(Run(R"(
        Utils.SetString("name", "Ana")
        Utils.SetInt("chips", -2147483648)
        Utils.SetFloat("volume", 0.75)
        Check(Utils.GetString("native"), tostring(Utils.GetString("missing")), Utils.GetString("missing", "fallback"))
        Check(tostring(Utils.GetInt("missing")), tostring(Utils.GetInt("missing", 7)), tostring(Utils.GetFloat("missing")))
        Check(tostring(Utils.GetInt("name")), tostring(Utils.GetString("chips")), tostring(Utils.HasKey("chips")))
        Utils.DeleteKey("native")
    )"),
              "");
    EXPECT_EQ(seen, "from C++\nnil\nfallback\n0\n7\n0.0\n0\nnil\ntrue\n") << "another type reads as missing";
    EXPECT_EQ(PlayerPrefs::GetString("name"), "Ana");
    EXPECT_EQ(PlayerPrefs::GetInt("chips"), -2147483647 - 1);
    EXPECT_FLOAT_EQ(PlayerPrefs::GetFloat("volume"), 0.75f);
    EXPECT_FALSE(PlayerPrefs::HasKey("native"));
}

TEST_F(UtilsPrefsLuaTest, WhatAScriptMayNotWriteIsRefusedNamingTheCallAndTheStoreStaysAsItWas) {
    PlayerPrefs::SetString(UtilsPrefsLuaBindings::PROTECTED_KEY, "1700000000");
    const struct {
        const char* call;
        const char* error;
    } cases[] = {
        {R"(Utils.SetString("ContentManifestSerial", "0"))",
         "Utils.SetString: \"ContentManifestSerial\" is the launcher's"},
        {R"(Utils.DeleteKey("ContentManifestSerial"))", "Utils.DeleteKey: \"ContentManifestSerial\""},
        {R"(Utils.SetInt(string.rep("k", 1025), 1))", "Utils.SetInt: argument 1 must be a key of at most 1024 bytes"},
        {R"(Utils.SetString("big", string.rep("v", 262145)))", "argument 2 must be a value of at most 262144 bytes"},
        {R"(Utils.SetInt("n", 2147483648))", "Utils.SetInt: argument 2 must be an integer from -2147483648"},
        {R"(Utils.SetFloat("n", "loud"))", "Utils.SetFloat: argument 2 must be a number"},
        {R"(Utils.GetString("k", 3))", "Utils.GetString: argument 2 must be a string"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        EXPECT_NE(Run(c.call).find(c.error), std::string::npos) << Run(c.call);
    }
    EXPECT_EQ(PlayerPrefs::GetString(UtilsPrefsLuaBindings::PROTECTED_KEY), "1700000000");
    EXPECT_FALSE(PlayerPrefs::HasKey("big"));
    EXPECT_EQ(Run(R"(Check(Utils.GetString("ContentManifestSerial")))"), "") << "reading it is allowed";
}

TEST_F(UtilsPrefsLuaTest, AFullStoreRefusesAScriptsNewKeyButTakesAnOverwriteThatFits) {
    PlayerPrefs::SetString("filler", std::string(UtilsPrefsLuaBindings::MAX_STORE_BYTES - 64, 'f'));
    PlayerPrefs::SetInt("level", 1);
    EXPECT_NE(Run(R"(Utils.SetString("newkey", string.rep("x", 100)))").find("would hold more than 16777216 bytes"),
              std::string::npos);
    EXPECT_EQ(Run(R"(Utils.SetInt("level", 2))"), "");
    EXPECT_EQ(PlayerPrefs::GetInt("level"), 2);
    EXPECT_FALSE(PlayerPrefs::HasKey("newkey"));
}

} // namespace
