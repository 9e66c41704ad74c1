#include "Main/update/ContentPath.h"

#include <gtest/gtest.h>

TEST(ContentPath, UnsafePathsAreRefused) {
    struct Case {
        std::string path;
        bool safe;
    } cases[] = {
        {"a.txt", true},           {"GameRes/hall/x.unity3d", true}, {"dir/file name #1.txt", true},
        {"", false},               {"/etc/passwd", false},           {"../x", false},
        {"a/../../x", false},      {"a//b", false},                  {"a/b/", false},
        {"a\\b", false},           {std::string("a\0b", 3), false},  {"./a", false},
        {"c:/x", false},           {"..", false},                    {"a/..", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(!ContentPath::Problem(c.path).has_value(), c.safe);
    }
}

TEST(ContentPath, EachSegmentIsPercentEncoded) {
    EXPECT_EQ(ContentPath::EncodeUrlPath("a b/c#d?e%f.txt"), "a%20b/c%23d%3Fe%25f.txt");
    EXPECT_EQ(ContentPath::EncodeUrlPath("GameRes/x-y_z~1.unity3d"), "GameRes/x-y_z~1.unity3d");
    EXPECT_EQ(ContentPath::EncodeUrlPath("\xE5\xA4\xA7.png"), "%E5%A4%A7.png");
}

TEST(ContentPath, InsideChecksTheNormalisedPath) {
    EXPECT_TRUE(ContentPath::IsInside("/data/mirto/", "/data/mirto/a/b"));
    EXPECT_FALSE(ContentPath::IsInside("/data/mirto/", "/data/mirto/../x"));
    EXPECT_FALSE(ContentPath::IsInside("/data/mirto", "/data/mirto2/x"));
    EXPECT_FALSE(ContentPath::IsInside("/data/mirto/", "/data/mirto/"));
}
