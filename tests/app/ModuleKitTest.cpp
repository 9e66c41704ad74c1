// The installed launcher as a studio uses it: `cmake --install` into a prefix, the sample game
// logic built outside the tree against that prefix's module kit, signed with the installed
// mirto-pack, and started by the installed launcher.
#include "LauncherHarness.h"

#include "support/ModuleKitBuild.h"
#include "support/ScratchDir.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

TEST(ModuleKit, AModuleBuiltOutsideTheTreeAgainstTheInstalledKitStartsUnderTheInstalledLauncher) {
    testsupport::ScratchDir dir;
    const fs::path prefix = dir / "prefix";
    ASSERT_TRUE(testsupport::RunStep({MIRTO_CMAKE_COMMAND, "--install", MIRTO_BUILD_DIR, "--prefix", prefix.string()},
                                     dir / "install.log"));
    for (const char* file :
         {"bin/mirto-launcher", "bin/mirto-pack", "bin/mirto-serve", "include/mirto/Core/utils/Utils.h",
          "include/mirto/engine/hotcode/HotModuleApi.h", "lib/cmake/MirtoLauncher/MirtoLauncherConfig.cmake"})
        EXPECT_TRUE(fs::exists(prefix / file)) << file;

    const fs::path module = testsupport::BuildSampleModule(
        {MIRTO_CMAKE_COMMAND, MIRTO_CMAKE_GENERATOR, MIRTO_SOURCE_DIR}, prefix, dir / "hotfix-build", dir.Path());
    ASSERT_FALSE(module.empty());

    testsupport::LauncherHarness harness({(prefix / "bin/mirto-launcher").string(),
                                          (prefix / "bin/mirto-pack").string(), (prefix / "bin/mirto-serve").string(),
                                          module.string()});
    testsupport::ContentSource content;
    content.main["config/game.json"] = "{}";
    harness.Publish(content, 1, -1, 1, false, true);
    content.main["config/game.json"] = R"({"tables":2})";
    harness.Publish(content, 1, -1, 2, true, false);
    testsupport::DevServer server(harness.Tools().serve, harness.ServerRoot());
    ASSERT_EQ(harness.RunLauncher(server.BaseUrl(), 60), 0) << harness.LastLog();
    EXPECT_NE(harness.LastLog().find("HotFix: started with content version 2"), std::string::npos) << harness.LastLog();
}
