/*
 * Feeds literal list texts to FileListMap::Parse and checks both the resulting map and the errors
 * logged. The second argument is the list's name, which an error repeats with a line number
 * counted from 1. Tests that look at errors open their log capture before calling Parse, since it
 * has to be in place when the message is written.
 */
#include "Main/update/FileListMap.h"

#include "engine/core/LogSinks.h"

#include <gtest/gtest.h>

TEST(FileListMap, ReadsEntriesByTheListRules) {
    auto map = FileListMap::Parse("a.txt|0123|10\r\n"
                                  "\n"
                                  " b/c.bin | abcd |20| extra\n"
                                  "a.txt|ffff|30\n",
                                  "files.txt");
    ASSERT_EQ(map.Count(), 2u);
    // The walk follows first appearance, not byte order: a space sorts before 'a', so a sorted map
    // would start with " b/c.bin ". The later a.txt line keeps the first one's place.
    auto it = map.begin();
    EXPECT_EQ(it->first, "a.txt");
    EXPECT_EQ(it->second.md5, "ffff") << "a later duplicate replaces the values";
    EXPECT_EQ(it->second.size, 30);
    ++it;
    EXPECT_EQ(it->first, " b/c.bin ") << "keys are the field as written";
    EXPECT_EQ(it->second.name, "b/c.bin");
    EXPECT_EQ(it->second.md5, "abcd");
    EXPECT_EQ(it->second.size, 20);
}

TEST(FileListMap, AFinalLineBreakMakesNoEntryAndAnEmptyListIsEmpty) {
    EXPECT_EQ(FileListMap::Parse("x|y|1\n", "l").Count(), 1u);
    EXPECT_TRUE(FileListMap::Parse("", "l").Empty());
}

TEST(FileListMap, MalformedLinesAreSkippedWithAnErrorNamingTheLine) {
    engine::ScopedLogCapture capture;
    auto map = FileListMap::Parse("ok|d|1\nonly|two\nbad|d|12x\nneg|d|-5\n \nbig|d|281474976710657\n"
                                  "max|d|281474976710656\nhuge|d|9223372036854775807\n",
                                  "mod.txt");
    EXPECT_EQ(map.Count(), 2u) << "sizes from 0 to 2^48 only; a blank-only line has one field";
    for (int line : {2, 3, 4, 5, 6, 8})
        EXPECT_TRUE(capture->Contains(engine::LogLevel::Error, "mod.txt line " + std::to_string(line)));
    EXPECT_NE(map.Find("max"), nullptr);
}

TEST(FileListMap, AnOverlongLineIsQuotedOnlyInPart) {
    engine::ScopedLogCapture capture;
    std::string line(1 << 20, 'x');
    auto map = FileListMap::Parse(line + "\n", "files.txt");
    EXPECT_TRUE(map.Empty());
    // Stops the test before Records()[0] is read from an empty capture.
    ASSERT_EQ(capture->Records().size(), 1u);
    EXPECT_LT(capture->Records()[0].message.size(), engine::Log::QUOTE_LIMIT + 200);
}

TEST(FileListMap, AnOverlongLineIsQuotedOnlyInAShortPiece) {
    engine::ScopedLogCapture capture;
    auto map = FileListMap::Parse(std::string(20000, 'a') + "\nok|d|1\n", "files.txt");
    EXPECT_EQ(map.Count(), 1u);
    ASSERT_TRUE(capture->Contains(engine::LogLevel::Error, "files.txt line 1"));
    for (const auto& r : capture->Records()) EXPECT_LT(r.message.size(), engine::Log::QUOTE_LIMIT + 200);
}
