/*
 * Pins down the answers of four path helpers by tables of inputs and exact results, without
 * touching the disk. A strict check says whether a path is acceptable at all, an encoder prepares
 * it for a URL, a normaliser turns a name from a list into a local path, and a containment test
 * compares a path with a folder. The strict check and the normaliser differ: "./a" and "a//b" fail
 * the first, while the second repairs such forms to "a" and "a/b".
 */
#include "Main/update/ContentPath.h"

#include <gtest/gtest.h>

#include <optional>

TEST(ContentPath, UnsafePathsAreRefused) {
    struct Case {
        std::string path;
        bool safe;
    } cases[] = {
        {"a.txt", true},
        {"GameRes/hall/x.unity3d", true},
        {"dir/file name #1.txt", true},
        {"", false},
        {"/etc/passwd", false},
        {"../x", false},
        {"a/../../x", false},
        {"a//b", false},
        {"a/b/", false},
        {"a\\b", false},
        {std::string("a\0b", 3), false},
        {"./a", false},
        {"c:/x", false},
        {"..", false},
        {"a/..", false},
    };
    // The entry built with the explicit length 3 keeps its NUL byte; a plain literal would end
    // there and test the acceptable path "a" instead.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(!ContentPath::Problem(c.path).has_value(), c.safe);
    }
}

TEST(ContentPath, OnlyBytesThatCannotStandInAUrlPathAreEncodedAndPercentStaysAsWritten) {
    EXPECT_EQ(ContentPath::EncodeUrlPath("a b/c#d?e%f.txt"), "a%20b/c%23d%3Fe%f.txt");
    EXPECT_EQ(ContentPath::EncodeUrlPath("GameRes/x-y_z~1.unity3d"), "GameRes/x-y_z~1.unity3d");
    // Bytes above ASCII are escaped one by one, in capital hex digits.
    EXPECT_EQ(ContentPath::EncodeUrlPath("\xE5\xA4\xA7.png"), "%E5%A4%A7.png");
    // The percent sign is kept so that a name already escaped is not escaped twice: "%20" must not
    // become "%2520".
    EXPECT_EQ(ContentPath::EncodeUrlPath("already%20escaped+(1)&x=y;z'.txt"), "already%20escaped+(1)&x=y;z'.txt");
    EXPECT_EQ(ContentPath::EncodeUrlPath("q\"<>\\^`{|}\x7f\x01"), "q%22%3C%3E%5C%5E%60%7B%7C%7D%7F%01");
}

TEST(ContentPath, ListPathsAreNormalisedOrRefusedWithinTheCaps) {
    struct Case {
        std::string path;
        std::optional<std::string> local;
    } cases[] = {
        {"a.txt", "a.txt"},
        {"./a.txt", "a.txt"},
        {"a//b", "a/b"},
        {"a/./b/./c", "a/b/c"},
        {"../x", std::nullopt},
        {"a/../b", std::nullopt},
        {"/etc/passwd", std::nullopt},
        {std::string("a\0b", 3), std::nullopt},
        {"a/", std::nullopt},
        {".", std::nullopt},
        {std::string(255, 's'), std::string(255, 's')},
        {std::string(256, 's'), std::nullopt},
        {"d/" + std::string(4094, 'x'), std::nullopt},
    };
    // The cap on one path component lies between the 255 and 256 character cases.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.substr(0, 40));
        std::string why;
        EXPECT_EQ(ContentPath::Normalise(c.path, why), c.local);
        // A reason is given exactly when the path is refused.
        EXPECT_EQ(why.empty(), c.local.has_value());
    }
}

TEST(ContentPath, InsideChecksTheNormalisedPath) {
    EXPECT_TRUE(ContentPath::IsInside("/data/mirto/", "/data/mirto/a/b"));
    EXPECT_FALSE(ContentPath::IsInside("/data/mirto/", "/data/mirto/../x"));
    // A bare prefix comparison would accept this one, since "/data/mirto2/x" begins with
    // "/data/mirto".
    EXPECT_FALSE(ContentPath::IsInside("/data/mirto", "/data/mirto2/x"));
    // The folder does not count as being inside itself.
    EXPECT_FALSE(ContentPath::IsInside("/data/mirto/", "/data/mirto/"));
}
