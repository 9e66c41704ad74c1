#include "support/ScratchDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace testsupport {
namespace {

namespace fs = std::filesystem;

TEST(ScratchDirTest, TheFolderGoesWithEverythingInIt) {
    fs::path path;
    {
        ScratchDir dir("scratch-test");
        path = dir.Path();
        fs::create_directories(dir / "a/b");
        std::ofstream(dir / "a/b/c.txt") << "c";
    }
    EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(ScratchDir::TakeUnremoved().empty());
}

// A folder holding a subfolder its owner may not write cannot be emptied. Root may write anywhere,
// so the removal runs in a child as an unprivileged user (in the shared temporary folder, which that
// user may write); the child's exit status tells the outcome.
TEST(ScratchDirTest, AFolderThatCannotBeRemovedIsNamedForTheTestToFail) {
    const bool root = ::geteuid() == 0;
    const fs::path parent = root ? fs::path("/tmp") : fs::temp_directory_path();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (root && ::setuid(65534) != 0) ::_exit(2);
        int status = 3;
        try {
            auto dir = std::make_unique<ScratchDir>("scratch-locked", parent);
            fs::create_directories(*dir / "locked");
            std::ofstream(*dir / "locked/file") << "x";
            ::chmod((*dir / "locked").c_str(), 0500);
            const std::string path = dir->Path().string();
            dir.reset();
            const auto unremoved = ScratchDir::TakeUnremoved();
            status = unremoved.size() == 1 && unremoved[0].rfind(path + " (", 0) == 0 && fs::exists(path) ? 0 : 1;
            ::chmod((fs::path(path) / "locked").c_str(), 0700);
            std::error_code ec;
            fs::remove_all(path, ec);
        } catch (...) {
            status = 4;
        }
        ::_exit(status);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: not reported as unremoved; 2: no unprivileged user; 4: no folder made";
}

} // namespace
} // namespace testsupport
