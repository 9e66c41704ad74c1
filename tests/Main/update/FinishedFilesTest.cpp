// The index beside the list of finished downloads answers as a search of the list would, through
// additions, removals and changes made to the list behind its back.
#include "Main/update/FinishedFiles.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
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

TEST(FinishedFilesTest, TakingPathsBackAnywhereInTheListKeepsTheRestInOrderAndFound) {
    // As a sync does: many files finished, then a few taken back, recent ones (a patch's frame) or
    // early ones (a second sync of a list), again and again.
    std::mt19937 rng(11);
    std::vector<std::string> list, reference;
    FinishedFiles index;
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        for (int i = 0; i < 200; ++i) {
            const std::string path = "/d/f" + std::to_string(rng() % 1500);
            index.Add(list, path);
            reference.push_back(path);
        }
        std::vector<std::string> gone;
        for (int k = 0; k < 3; ++k)
            gone.push_back(round % 2 ? reference[reference.size() - 1 - rng() % 5]
                                     : reference[rng() % reference.size()]);
        index.Remove(list, std::vector<std::string_view>(gone.begin(), gone.end()));
        for (const std::string& g : gone) std::erase(reference, g);
        ASSERT_EQ(list, reference);
        for (int probe = 0; probe < 1500; probe += 7) {
            const std::string path = "/d/f" + std::to_string(probe);
            EXPECT_EQ(index.Contains(list, path), Search(reference, path)) << path;
        }
    }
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
