// scripts/run-demo as a newcomer runs it, on the tools this build made (--no-build) and without a
// display: both starts run the game logic and show the sample UI tour in either module form, and
// the logs, pictures and layouts stay in the folder it names at the end; with --clean that folder
// goes, and a bad argument is a usage error.
#include "ChildProcess.h"
#include "ScopedEnv.h"
#include "ScratchDir.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Demo {
    int status;
    std::string output;
};

Demo RunDemo(const testsupport::ScratchDir& dir, std::vector<std::string> args) {
    testsupport::ScopedEnv build("BUILD", MIRTO_BUILD_DIR);
    testsupport::ScopedEnv x("DISPLAY", nullptr);
    testsupport::ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
    args.insert(args.begin(), std::string(MIRTO_SOURCE_DIR) + "/scripts/run-demo");
    const fs::path out = dir / "demo.out";
    fs::remove(out);
    auto status = testsupport::ChildProcess::Run(args, 300, out.string());
    return {status.value_or(-1), testsupport::ReadFile(out)};
}

} // namespace

TEST(RunDemo, KeepsItsLogsAndPicturesInTheFolderItNamesAndShowsTheUiTourInBothForms) {
    testsupport::ScratchDir dir("rundemo");
    const fs::path kept = dir / "interpreted";
    const Demo lua = RunDemo(dir, {"--no-build", "--out", kept.string()});
    ASSERT_EQ(lua.status, 0) << lua.output;
    EXPECT_NE(lua.output.find("run-demo: logs and pictures are in " + kept.string()), std::string::npos) << lua.output;
    for (const char* file : {"run1.log", "run1.png", "run1.ui.txt", "run2.log", "run2.png", "run2.ui.txt", "serve.log"})
        EXPECT_TRUE(fs::is_regular_file(kept / file)) << file;
    for (const char* line : {"HotFix: ui Banner shown (interpreted)", "HotFix: ui Label shown (interpreted)",
                             "HotFix: ui ScrollList shown (interpreted)", "HotFix: ui Score shown (interpreted)"})
        EXPECT_NE(lua.output.find(line), std::string::npos) << line << "\n" << lua.output;
    EXPECT_NE(testsupport::ReadFile(kept / "run1.ui.txt").find("PromoLabel ["), std::string::npos);

    const fs::path cleaned = dir / "native";
    const Demo native = RunDemo(dir, {"--no-build", "--native", "--clean", "--out", cleaned.string()});
    ASSERT_EQ(native.status, 0) << native.output;
    EXPECT_NE(native.output.find("HotFix: ui Banner shown\n"), std::string::npos) << native.output;
    EXPECT_NE(native.output.find("run-demo: removed " + cleaned.string() + " (--clean)"), std::string::npos);
    EXPECT_FALSE(fs::exists(cleaned));
}

TEST(RunDemo, ABadArgumentOrAFolderInUseIsAUsageError) {
    testsupport::ScratchDir dir("rundemo-usage");
    testsupport::WriteFile(dir / "used/file.txt", "someone's");
    const struct {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {{{"--no-build", "--bogus"}, "unknown argument --bogus"},
                 {{"--no-build", "--out"}, "--out needs a folder"},
                 {{"--no-build", "--out", (dir / "used").string()}, "is not empty"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        const Demo d = RunDemo(dir, c.args);
        EXPECT_EQ(d.status, 64);
        EXPECT_NE(d.output.find(c.says), std::string::npos) << d.output;
    }
    EXPECT_EQ(testsupport::ReadFile(dir / "used/file.txt"), "someone's") << "a folder in use is left alone";
}
