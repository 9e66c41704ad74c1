// The real launcher with interpreted game logic: the limits of the interpreter as settings, and the
// sample's tour of the asset services against the sample bundles. The cases both runtimes share
// (fresh install, update, refusal) run for each in LauncherIntegrationTest.
#include "LauncherHarness.h"
#include "support/ScratchDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

using testsupport::ContentSource;
using testsupport::DevServer;
using testsupport::LauncherHarness;

namespace {

ContentSource Content(int tables) {
    ContentSource s;
    s.main["config/game.json"] = "{\"tables\":" + std::to_string(tables) + "}";
    s.modules["Poker"]["Poker/rules.txt"] = "two hole cards";
    return s;
}

// A module whose StartUp.Start has the given body, packed by the real packer.
std::string PackModule(const testsupport::ScratchDir& dir, const std::string& startBody) {
    LauncherHarness::WriteFile(dir / "src/main.lua", "return { [\"HotFix.Script.StartUp\"] = require(\"StartUp\") }\n");
    LauncherHarness::WriteFile(dir / "src/StartUp.lua", "local StartUp = {}\nfunction StartUp.Start()\n" + startBody +
                                                            "\nend\nreturn StartUp\n");
    const std::string out = (dir / "HotFix.dll.bytes").string();
    auto status = testsupport::ChildProcess::Run(
        {MIRTO_PACK_PATH, "lua", "--src", (dir / "src").string(), "--out", out}, 30, (dir / "pack.log").string());
    if (!status || *status != 0)
        throw std::runtime_error("mirto-pack lua failed: " + LauncherHarness::ReadFile(dir / "pack.log"));
    return out;
}

// A module whose Start runs about a million instructions and holds a 4 MiB string: well within
// the default limits.
std::string BusyModule(const testsupport::ScratchDir& dir) {
    return PackModule(dir, R"(
    local sum = 0
    for i = 1, 250000 do sum = sum + i % 7 end
    local held = string.rep("x", 4 * 1024 * 1024)
    Log.Info("HotFix: busy start done ", tostring(sum + #held)))");
}

TEST(InterpretedModuleLimits, EachLimitFromTheSettingsFileOrItsFlagEndsAStartThatGoesPastIt) {
    testsupport::ScratchDir moduleDir{"busymodule"};
    LauncherHarness harness{{MIRTO_LAUNCHER_PATH, MIRTO_PACK_PATH, MIRTO_SERVE_PATH, BusyModule(moduleDir)}};
    harness.Publish(Content(4), 1, -1, 1, false, true);
    harness.Publish(Content(4), 1, -1, 2, true, false);
    DevServer server(harness.Tools().serve, harness.ServerRoot());
    const auto settings = harness.Root() / "launcher.json";
    LauncherHarness::WriteFile(settings, R"({"lua-instruction-budget": 100000})");

    const struct {
        const char* name;
        std::vector<std::string> args;
        const char* error;
    } cases[] = {
        {"budget from the settings file",
         {"--config", settings.string()},
         "instruction budget of 100000 instructions exceeded"},
        {"memory cap from its flag", {"--lua-memory-bytes", "2097152"}, "memory cap of 2097152 bytes exceeded"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(harness.RunLauncher(server.BaseUrl(), 60, c.args), 1) << harness.LastLog();
        const std::string log = harness.LastLog();
        EXPECT_NE(log.find(c.error), std::string::npos) << log;
        EXPECT_EQ(log.find("HotFix: busy start done"), std::string::npos);
    }
    ASSERT_EQ(harness.RunLauncher(server.BaseUrl(), 60), 0) << harness.LastLog();
    EXPECT_NE(harness.LastLog().find("HotFix: busy start done"), std::string::npos) << "the default limits suffice";
}

// Work that the library does in C, where the interpreter's count hook never fires: each must still
// end at the instruction budget rather than hold the main thread for good.
TEST(InterpretedModuleLimits, LibraryLoopsInCEndAtTheInstructionBudget) {
    const struct {
        const char* name;
        const char* body;
        // Work with an answer that needs no loop ends at once instead.
        bool returns = false;
    } cases[] = {
        {"find backtracking", R"(string.find(string.rep("a", 5000), string.rep(".-", 12) .. "b"))"},
        {"gsub backtracking", R"(string.gsub(string.rep("a", 5000), string.rep(".-", 12) .. "b", "x"))"},
        {"match in a protected call", R"(pcall(string.match, string.rep("a", 5000), string.rep(".-", 12) .. "b")
    Log.Info("HotFix: went on after the budget"))"},
        {"move of a huge range", R"(table.move({}, 1, 1 << 50, 1))"},
        {"insert under a huge length",
         R"(table.insert(setmetatable({}, {__len = function() return 1 << 50 end}), 1, "x"))"},
        {"remove under a huge length", R"(table.remove(setmetatable({}, {__len = function() return 1 << 50 end}), 1))"},
        {"rep of nothing", R"(string.rep("", 1 << 50))", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::ScratchDir moduleDir{"cloopmodule"};
        LauncherHarness harness{
            {MIRTO_LAUNCHER_PATH, MIRTO_PACK_PATH, MIRTO_SERVE_PATH,
             PackModule(moduleDir, std::string(c.body) + "\n    Log.Info(\"HotFix: loop returned\")")}};
        harness.Publish(Content(4), 1, -1, 1, false, true);
        harness.Publish(Content(4), 1, -1, 2, true, false);
        DevServer server(harness.Tools().serve, harness.ServerRoot());
        EXPECT_EQ(harness.RunLauncher(server.BaseUrl(), 20, {"--lua-instruction-budget", "1000000"}), c.returns ? 0 : 1)
            << harness.LastLog();
        const std::string log = harness.LastLog();
        EXPECT_EQ(log.find("instruction budget of 1000000 instructions exceeded") != std::string::npos, !c.returns)
            << log;
        EXPECT_EQ(log.find("HotFix: loop returned") != std::string::npos, c.returns);
        EXPECT_EQ(log.find("HotFix: went on after the budget"), std::string::npos);
    }
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool SANITIZED = true; // the sanitizers reserve terabytes of shadow: no address-space limit fits
#else
constexpr bool SANITIZED = false;
#endif

// The reported case, and both caps full at once: a headless start still fits a small device's
// 256 MiB of address space, and the script is told it went past the host's cap.
TEST(InterpretedModuleLimits, ScriptsThatFillBothCapsEndAtTheHostCapWithin256MiBOfAddressSpace) {
    if (SANITIZED) GTEST_SKIP() << "no address-space limit fits a sanitized build";
    testsupport::ScratchDir moduleDir{"fullcapsmodule"};
    const std::string module = PackModule(moduleDir, R"(
    local held = {}
    for i = 1, 56 do held[i] = string.rep(string.char(64 + i % 26), 1024 * 1024) end
    Log.Info("HotFix: interpreter holds ", collectgarbage("count") // 1024, " MiB")
    local text = string.rep("x", 256 * 1024)
    for i = 1, 9999 do
        local label = Scene.Create("label " .. i)
        label:AddComponent("Text").text = text
    end
    Log.Info("HotFix: all texts made"))");
    const auto launcher = moduleDir / "launcher-256m";
    LauncherHarness::WriteFile(launcher, "#!/bin/sh\nexec prlimit --as=" + std::to_string(256u << 20) + " -- '" +
                                             std::string(MIRTO_LAUNCHER_PATH) + "' \"$@\"\n");
    std::filesystem::permissions(launcher, std::filesystem::perms::owner_all);
    LauncherHarness harness{{launcher.string(), MIRTO_PACK_PATH, MIRTO_SERVE_PATH, module}};
    harness.Publish(Content(4), 1, -1, 1, false, true);
    harness.Publish(Content(4), 1, -1, 2, true, false);
    DevServer server(harness.Tools().serve, harness.ServerRoot());
    EXPECT_EQ(harness.RunLauncher(server.BaseUrl(), 60, {"--headless"}), 1) << harness.LastLog();
    const std::string log = harness.LastLog();
    EXPECT_NE(log.find("HotFix: interpreter holds 5"), std::string::npos) << log;
    EXPECT_NE(log.find("Text.text: host memory cap of 67108864 bytes exceeded"), std::string::npos) << log;
    EXPECT_EQ(log.find("HotFix: all texts made"), std::string::npos);
    EXPECT_EQ(log.find("out of memory"), std::string::npos) << log;
}

// The interpreted sample tours what the native one does: the asset services and, once the
// registry is up, the UI from the promotion bundle.
TEST(InterpretedAssetTour, TheSampleRoutineLoadsFromTheBundlesShowsTheUiAndTheMaterialCacheServesTheSecondRequest) {
    LauncherHarness harness{{MIRTO_LAUNCHER_PATH, MIRTO_PACK_PATH, MIRTO_SERVE_PATH, MIRTO_SAMPLE_LUA_MODULE_PATH}};
    ContentSource content = Content(4);
    harness.AddBundles(content, MIRTO_SAMPLE_BUNDLES_SRC);
    harness.Publish(content, 1, -1, 1, false, true);
    harness.Publish(content, 1, -1, 2, true, false);
    DevServer server(harness.Tools().serve, harness.ServerRoot());

    ASSERT_EQ(harness.RunLauncher(server.BaseUrl(), 60), 0) << harness.LastLog();
    const std::string log = harness.LastLog();
    // In the order the routine runs them: the registry's start and the texture load yield.
    const char* lines[] = {
        "HotFix: asset registry in bundle mode: ok (interpreted)",
        "HotFix: ui Banner shown (interpreted)",
        "HotFix: ui Label shown (interpreted)",
        "HotFix: ui ScrollList shown (interpreted)",
        "HotFix: ui Score shown (interpreted)",
        "HotFix: ui ClickEffect shown (interpreted)",
        "HotFix: asset sprite Hall/btn_ok: ok (interpreted)",
        "HotFix: asset texture Hall/bg: ok (interpreted)",
        "HotFix: asset material ImageGray_mat: ok (interpreted)",
        "HotFix: asset material second request served from the cache",
    };
    size_t at = 0;
    for (const char* line : lines) {
        SCOPED_TRACE(line);
        const size_t found = log.find(line, at);
        ASSERT_NE(found, std::string::npos) << log;
        at = found;
    }
    // The synchronous loads run within Start; the texture load yields the routine, which the frame
    // loop resumes once Start has returned.
    const size_t started = log.find("launcher: game logic started");
    EXPECT_LT(log.find("HotFix: asset sprite Hall/btn_ok"), started);
    EXPECT_GT(log.find("HotFix: asset texture Hall/bg"), started);
    EXPECT_EQ(log.find(": missing (interpreted)"), std::string::npos) << log;
    EXPECT_EQ(log.find("asset tour is skipped"), std::string::npos);
    EXPECT_EQ(log.find("tour failed"), std::string::npos) << log;
}

// The preference wrappers of both forms reach one store under the same keys: what the interpreted
// form sets (and deletes) the native form reads in the next run, and the other way round.
TEST(InterpretedModulePreferences, ValuesSetByAScriptAreReadByANativeModuleAndTheOtherWayRound) {
    testsupport::ScratchDir moduleDir{"prefsmodule"};
    const std::string lua = PackModule(moduleDir, R"(
    Log.Info("prefs lua read: ", tostring(Utils.GetString("native.string")), " ", Utils.GetInt("native.int", -1), " ",
             Utils.GetFloat("native.float", -1), " ", Utils.HasKey("native.deleted") and "kept" or "gone")
    Utils.DeleteKey("native.deleted")
    Utils.SetString("lua.string", "dealt by Lua")
    Utils.SetInt("lua.int", 42)
    Utils.SetFloat("lua.float", 1.5)
    Utils.SetString("lua.deleted", "gone before the native form looks")
    Utils.DeleteKey("lua.deleted"))");
    LauncherHarness harness{{MIRTO_LAUNCHER_PATH, MIRTO_PACK_PATH, MIRTO_SERVE_PATH, lua}};
    harness.Publish(Content(4), 1, -1, 1, false, true);
    DevServer server(harness.Tools().serve, harness.ServerRoot());
    const struct {
        const std::string module;
        const char* line;
    } runs[] = {
        {lua, "prefs lua read: nil -1 -1.0 gone"},
        {MIRTO_PREFS_MODULE_PATH, "prefs native read: dealt by Lua 42 1.500000 gone mine absent"},
        {lua, "prefs lua read: dealt natively -7 0.25 kept"},
        // The interpreted form deleted what the native form had stored for it.
        {MIRTO_PREFS_MODULE_PATH, "prefs native read: dealt by Lua 42 1.500000 gone mine absent"},
    };
    int small = 2;
    for (const auto& run : runs) {
        SCOPED_TRACE(run.line);
        harness.UseModule(run.module);
        harness.Publish(Content(small), 1, -1, small, true, false);
        ++small;
        ASSERT_EQ(harness.RunLauncher(server.BaseUrl(), 60), 0) << harness.LastLog();
        EXPECT_NE(harness.LastLog().find(run.line), std::string::npos) << harness.LastLog();
    }
}

} // namespace
