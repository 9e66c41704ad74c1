// The compact path set answers as a set of strings would, through growth past its first table.
#include "Main/update/PathSet.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>

namespace {

TEST(PathSetTest, AnswersAsASetOfStringsWouldAsItGrows) {
    PathSet set;
    std::set<std::string> reference;
    EXPECT_FALSE(set.Contains("")) << "an empty set holds nothing, not even the empty path";
    std::mt19937 rng(7);
    for (int i = 0; i < 5000; ++i) {
        // Names that share prefixes and differ by a character, some repeated, the empty one too.
        const std::string path =
            i % 97 == 0 ? std::string()
                        : "gameres/d" + std::to_string(rng() % 50) + "/f" + std::to_string(rng() % 3000) + ".bin";
        EXPECT_EQ(set.Insert(path), reference.insert(path).second) << path;
    }
    EXPECT_EQ(set.Size(), reference.size());
    for (const std::string& probe :
         {std::string("gameres/d1/f1.bin"), std::string("gameres/d1/f1.bi"), std::string("gameres/d1/f1.bin/"),
          std::string("Gameres/d1/f1.bin"), std::string()})
        EXPECT_EQ(set.Contains(probe), reference.count(probe) > 0) << probe;
    for (const std::string& path : reference) EXPECT_TRUE(set.Contains(path)) << path;
    set.Clear();
    EXPECT_TRUE(set.Empty());
    EXPECT_FALSE(set.Contains("gameres/d1/f1.bin"));
}

} // namespace
