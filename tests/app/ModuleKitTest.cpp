// The installed launcher as a studio uses it: `cmake --install` into a prefix, the sample game
// logic built outside the tree against that prefix's module kit, signed with the installed
// mirto-pack, and started by the installed launcher.
#include "LauncherHarness.h"

#include "support/ChildProcess.h"
#include "support/ScratchDir.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using testsupport::ChildProcess;

namespace {

// Runs one build step and, if it fails, shows the step's whole output. The ASSERT ends this helper
// and not the calling test, so the caller goes on to its next line; args must hold at least the
// program.
void MustRun(const std::vector<std::string>& args, const fs::path& log, double seconds = 300) {
    auto status = ChildProcess::Run(args, seconds, log.string());
    ASSERT_EQ(status, 0) << args[0] << " " << (args.size() > 1 ? args[1] : "") << ":\n"
                         << testsupport::LauncherHarness::ReadFile(log);
}

} // namespace

TEST(ModuleKit, AModuleBuiltOutsideTheTreeAgainstTheInstalledKitStartsUnderTheInstalledLauncher) {
    testsupport::ScratchDir dir;
    const fs::path prefix = dir / "prefix";
    MustRun({MIRTO_CMAKE_COMMAND, "--install", MIRTO_BUILD_DIR, "--prefix", prefix.string()}, dir / "install.log");
    for (const char* file :
         {"bin/mirto-launcher", "bin/mirto-pack", "bin/mirto-serve", "include/mirto/Core/utils/Utils.h",
          "include/mirto/engine/hotcode/HotModuleApi.h", "lib/cmake/MirtoLauncher/MirtoLauncherConfig.cmake"})
        EXPECT_TRUE(fs::exists(prefix / file)) << file;

    // The build folder is fresh and outside the source tree. CMAKE_PREFIX_PATH is what lets CMake
    // find the package configuration installed under the prefix, and the generator is passed on
    // explicitly.
    const fs::path build = dir / "hotfix-build";
    MustRun({MIRTO_CMAKE_COMMAND, "-S", std::string(MIRTO_SOURCE_DIR) + "/examples/hotfix", "-B", build.string(), "-G",
             MIRTO_CMAKE_GENERATOR, "-DCMAKE_PREFIX_PATH=" + prefix.string(), "-DCMAKE_BUILD_TYPE=Release"},
            dir / "configure.log");
    MustRun({MIRTO_CMAKE_COMMAND, "--build", build.string()}, dir / "build.log");
    // Stops the test here if configuring or building has failed, since without the module there is
    // nothing to publish.
    ASSERT_TRUE(fs::exists(build / "hotfix.so"));

    // The three tools come from the prefix and the module from the outside build, so nothing is
    // taken from the main build folder directly.
    testsupport::LauncherHarness harness({(prefix / "bin/mirto-launcher").string(),
                                          (prefix / "bin/mirto-pack").string(), (prefix / "bin/mirto-serve").string(),
                                          (build / "hotfix.so").string()});
    testsupport::ContentSource content;
    content.main["config/game.json"] = "{}";
    harness.Publish(content, 1, -1, 1, false, true);
    // The content differs between the two publishes, and the log line checked at the end must name
    // version 2, the later one.
    content.main["config/game.json"] = R"({"tables":2})";
    harness.Publish(content, 1, -1, 2, true, false);
    testsupport::DevServer server(harness.Tools().serve, harness.ServerRoot());
    ASSERT_EQ(harness.RunLauncher(server.BaseUrl(), 60), 0) << harness.LastLog();
    EXPECT_NE(harness.LastLog().find("HotFix: started with content version 2"), std::string::npos) << harness.LastLog();
}
