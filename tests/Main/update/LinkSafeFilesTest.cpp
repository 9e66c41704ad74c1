/*
 * Checks that preparing, removing and wiping paths below a root folder never reaches through a
 * symbolic link. Each test plants links from the data folder, or beside it, to an outside folder
 * and then compares the outside files with what they held before. A path that leaves the root is
 * refused with an exception.
 */
#include "Main/update/LinkSafeFiles.h"

#include "support/ScratchDir.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

class LinkSafeFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::WriteFile(outside / "victim.txt", "keep");
        fs::create_directories(data);
    }
    // Must stay declared ahead of data and outside, whose initialisers use it; members are
    // initialised in declaration order.
    testsupport::ScratchDir scratch{"linksafe"};
    fs::path data = scratch / "data";
    fs::path outside = scratch / "outside";
};

TEST_F(LinkSafeFilesTest, LinksOnTheWayOrAtTheLeafAreRemovedNeverFollowed) {
    fs::create_directory_symlink(outside, data / "dir");
    fs::create_symlink(outside / "victim.txt", data / "leaf.txt");
    LinkSafeFiles::PrepareFile(data.string(), (data / "dir/new.txt").string());
    LinkSafeFiles::PrepareFile(data.string(), (data / "leaf.txt").string());
    EXPECT_FALSE(fs::is_symlink(data / "dir"));
    EXPECT_TRUE(fs::is_regular_file(data / "dir/new.txt"));
    EXPECT_FALSE(fs::is_symlink(data / "leaf.txt"));
    // The link has given way to a new, empty regular file. The four bytes of "keep" would show up
    // here if the link were still followed.
    EXPECT_EQ(fs::file_size(data / "leaf.txt"), 0u);
    EXPECT_FALSE(fs::exists(outside / "new.txt"));
    EXPECT_EQ(testsupport::ReadFile(outside / "victim.txt"), "keep");

    fs::create_directory_symlink(outside, data / "gone");
    LinkSafeFiles::RemoveFile(data.string(), (data / "gone/victim.txt").string());
    EXPECT_EQ(testsupport::ReadFile(outside / "victim.txt"), "keep") << "the link goes, not what it names";
    EXPECT_FALSE(fs::exists(data / "gone"));
}

TEST_F(LinkSafeFilesTest, AFolderThatIsALinkIsWipedAsALink) {
    const fs::path linked = scratch / "linked";
    fs::create_directory_symlink(outside, linked);
    // The trailing slash is the point: POSIX resolves "linked/" to the folder behind the link, so
    // a wipe that used the path as given would work on outside.
    LinkSafeFiles::RemoveTree(linked.string() + "/");
    EXPECT_FALSE(fs::exists(linked));
    EXPECT_EQ(testsupport::ReadFile(outside / "victim.txt"), "keep");
    testsupport::WriteFile(data / "a/b.txt", "x");
    fs::create_directory_symlink(outside, data / "a/inner");
    LinkSafeFiles::RemoveTree(data.string() + "/");
    EXPECT_FALSE(fs::exists(data));
    EXPECT_EQ(testsupport::ReadFile(outside / "victim.txt"), "keep");
}

TEST_F(LinkSafeFilesTest, PathsOutsideTheRootAreRefused) {
    EXPECT_THROW(LinkSafeFiles::PrepareFile(data.string(), (outside / "x").string()), std::runtime_error);
    // This path begins with the root's own text and leaves it only through "..", so a plain prefix
    // comparison would let it pass.
    EXPECT_THROW(LinkSafeFiles::PrepareFile(data.string(), (data / "../outside/x").string()), std::runtime_error);
    EXPECT_FALSE(fs::exists(outside / "x"));
}
