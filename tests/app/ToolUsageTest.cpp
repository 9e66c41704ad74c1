// A usage error (an unknown flag, a missing argument) ends every program of the kit with 64, the
// status the launcher's help lists for it, so scripts can tell a mistyped call from a failure.
#include "ChildProcess.h"
#include "ScratchDir.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(ToolUsage, EveryProgramExits64OnAnUnknownFlagOrAMissingArgument) {
    testsupport::ScratchDir dir("toolusage");
    const struct {
        const char* name;
        std::vector<std::string> argv;
    } cases[] = {
        {"launcher, unknown flag", {MIRTO_LAUNCHER_PATH, "--bogus"}},
        {"launcher, flag without its value", {MIRTO_LAUNCHER_PATH, "--server"}},
        {"pack, unknown flag", {MIRTO_PACK_PATH, "keygen", "--secret", "s", "--public", "p", "--bogus"}},
        {"pack, no subcommand", {MIRTO_PACK_PATH}},
        {"serve, unknown flag", {MIRTO_SERVE_PATH, "--root", dir.Path().string(), "--bogus"}},
        {"serve, no root", {MIRTO_SERVE_PATH}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = (dir / "out.txt").string();
        EXPECT_EQ(testsupport::ChildProcess::Run(c.argv, 60, out), 64) << testsupport::ReadFile(out);
    }
}
