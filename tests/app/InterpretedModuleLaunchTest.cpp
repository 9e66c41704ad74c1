// The real launcher with the interpreted form of the sample game logic.
#include "LauncherHarness.h"

#include <gtest/gtest.h>

#include <filesystem>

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

class InterpretedModuleLaunch : public ::testing::Test {
protected:
    LauncherHarness harness{{MIRTO_LAUNCHER_PATH, MIRTO_PACK_PATH, MIRTO_SERVE_PATH, MIRTO_SAMPLE_LUA_MODULE_PATH}};
};

TEST_F(InterpretedModuleLaunch, AFreshInstallUpdatesAndStartsTheInterpretedGameLogic) {
    harness.Publish(Content(4), 1, -1, 1, false, true);
    harness.Publish(Content(6), 1, -1, 2, true, false);
    DevServer server(harness.Tools().serve, harness.ServerRoot());
    ASSERT_EQ(harness.RunLauncher(server.BaseUrl(), 60), 0) << harness.LastLog();
    const std::string log = harness.LastLog();
    EXPECT_NE(log.find("HotFix: start-up class created"), std::string::npos) << log;
    EXPECT_NE(log.find("HotFix: started with content version 2 (interpreted)"), std::string::npos) << log;
    EXPECT_TRUE(harness.Mismatches("files.txt").empty());
}

TEST_F(InterpretedModuleLaunch, AnInterpretedModuleWithoutItsSignatureNeverStarts) {
    harness.Publish(Content(4), 1, -1, 1, false, true);
    harness.Publish(Content(4), 1, -1, 1, true, false);
    harness.ShipModuleUnsigned();
    DevServer server(harness.Tools().serve, harness.ServerRoot());
    EXPECT_EQ(harness.RunLauncher(server.BaseUrl(), 60), 1) << harness.LastLog();
    EXPECT_EQ(harness.LastLog().find("HotFix: started"), std::string::npos);
}

} // namespace
