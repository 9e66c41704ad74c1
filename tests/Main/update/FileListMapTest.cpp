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
    auto map = FileListMap::Parse("ok|d|1\nonly|two\nbad|d|12x\nneg|d|-5\n \n", "mod.txt");
    EXPECT_EQ(map.Count(), 2u) << "a negative size is an integer; a blank-only line has one field";
    EXPECT_TRUE(capture->Contains(engine::LogLevel::Error, "mod.txt line 2"));
    EXPECT_TRUE(capture->Contains(engine::LogLevel::Error, "mod.txt line 3"));
    EXPECT_TRUE(capture->Contains(engine::LogLevel::Error, "mod.txt line 5"));
}

TEST(FileListMap, AnOverlongLineIsQuotedOnlyInAShortPiece) {
    engine::ScopedLogCapture capture;
    auto map = FileListMap::Parse(std::string(20000, 'a') + "\nok|d|1\n", "files.txt");
    EXPECT_EQ(map.Count(), 1u);
    ASSERT_TRUE(capture->Contains(engine::LogLevel::Error, "files.txt line 1"));
    for (const auto& r : capture->Records()) EXPECT_LT(r.message.size(), 1000u);
}
