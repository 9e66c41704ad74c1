// The index beside the list of finished downloads answers as a search of the list would, through
// additions, removals and changes made to the list behind its back.
#include "Main/update/FinishedFiles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// What a search of the list says.
bool Search(const std::vector<std::string>& list, const std::string& path) {
    for (const std::string& p : list)
        if (p == path) return true;
    return false;
}

TEST(FinishedFilesTest, AnswersAsASearchOfTheListWouldThroughAdditionsAndRemovals) {
    const std::vector<std::string> probes = {"/d/a", "/d/b", "/d/c", "/d/a/", "/d/", "/D/a", ""};
    std::vector<std::string> list;
    FinishedFiles index;
    auto agree = [&](const char* step) {
        SCOPED_TRACE(step);
        for (const std::string& probe : probes) EXPECT_EQ(index.Contains(list, probe), Search(list, probe)) << probe;
    };
    agree("empty");
    index.Add(list, "/d/a");
    index.Add(list, "/d/b");
    index.Add(list, "/d/a");
    agree("added, one twice: an exact match only");
    index.Remove(list, {"/d/a", "/d/x"});
    EXPECT_EQ(list, std::vector<std::string>{"/d/b"}) << "every occurrence goes, the others stay in order";
    agree("removed");
    index.Add(list, "/d/c");
    agree("added after a removal");
}

TEST(FinishedFilesTest, FollowsAListChangedBehindItsBack) {
    std::vector<std::string> list;
    FinishedFiles index;
    index.Add(list, "/d/a");
    list.clear();
    EXPECT_FALSE(index.Contains(list, "/d/a")) << "cleared, as a reset of the run does";
    list.push_back("/d/b");
    EXPECT_TRUE(index.Contains(list, "/d/b")) << "grown without the index";
    std::vector<std::string> other = {"/d/c"};
    EXPECT_TRUE(index.Contains(other, "/d/c")) << "another list";
    EXPECT_FALSE(index.Contains(other, "/d/b"));
}

} // namespace
