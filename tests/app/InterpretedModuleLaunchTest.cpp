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

// A module whose Start runs about a million instructions and holds a 4 MiB string: well within
// the default limits.
std::string BusyModule(const testsupport::ScratchDir& dir) {
    LauncherHarness::WriteFile(dir / "src/main.lua", "return { [\"HotFix.Script.StartUp\"] = require(\"StartUp\") }\n");
    LauncherHarness::WriteFile(dir / "src/StartUp.lua", R"(local StartUp = {}
function StartUp.Start()
    local sum = 0
    for i = 1, 250000 do sum = sum + i % 7 end
    local held = string.rep("x", 4 * 1024 * 1024)
    Log.Info("HotFix: busy start done ", tostring(sum + #held))
end
return StartUp
)");
    const std::string out = (dir / "HotFix.dll.bytes").string();
    auto status = testsupport::ChildProcess::Run(
        {MIRTO_PACK_PATH, "lua", "--src", (dir / "src").string(), "--out", out}, 30, (dir / "pack.log").string());
    if (!status || *status != 0)
        throw std::runtime_error("mirto-pack lua failed: " + LauncherHarness::ReadFile(dir / "pack.log"));
    return out;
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

} // namespace
