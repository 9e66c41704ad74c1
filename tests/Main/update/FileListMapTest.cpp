/*
 * Feeds short list texts to FileListMap::Parse and checks which lines become entries, which key
 * and values they get, and which are reported. A line holds name, digest and size between bars.
 * The second argument labels the list in its error messages, and an optional third one filters by
 * name. Where errors matter, a ScopedLogCapture is opened before Parse runs, since the messages
 * are read back from it by label and line number.
 */
#include "Main/update/FileListMap.h"

#include "engine/core/LogSinks.h"

#include <gtest/gtest.h>

namespace {

// Well-formed digests: the reader checks the field's form, never its value.
const std::string D1 = "0123456789abcdef0123456789abcdef";
// Differs from D1, so a test can tell which of two duplicate lines supplied the digest.
const std::string D2 = "ffffffffffffffffffffffffffffffff";

} // namespace

TEST(FileListMap, ReadsEntriesByTheListRules) {
    // Four lines make two entries: the empty line adds none, and the last line goes into the entry
    // the first one made. The fourth field of the third line is ignored.
    auto map = FileListMap::Parse("a.txt|" + D1 +
                                      "|10\r\n"
                                      "\n"
                                      " b/c.bin | " +
                                      D1 +
                                      " |20| extra\n"
                                      "a.txt|" +
                                      D2 + "|30\n",
                                  "files.txt");
    ASSERT_EQ(map.Count(), 2u);
    // A space sorts before the letter a, so finding a.txt first shows that entries come in order
    // of first appearance and that a duplicate keeps its place.
    auto it = map.begin();
    EXPECT_EQ(it->first, "a.txt");
    EXPECT_EQ(it->second.md5, D2) << "a later duplicate replaces the values";
    EXPECT_EQ(it->second.size, 30);
    ++it;
    EXPECT_EQ(it->first, " b/c.bin ") << "keys are the field as written";
    EXPECT_EQ(it->second.name, "b/c.bin");
    EXPECT_EQ(it->second.md5, D1);
    EXPECT_EQ(it->second.size, 20);
}

TEST(FileListMap, AFilteredReadingKeepsTheAcceptedNamesByTheSameRulesAndStillReportsMalformedLines) {
    engine::ScopedLogCapture capture;
    const std::string text = "a.txt|" + D1 + "|10\n b.bin |" + D1 + "|20\nbad|" + D1 + "|x\na.txt|" + D2 + "|30\n";
    auto map = FileListMap::Parse(text, "files.txt", [](std::string_view name) { return name != "a.txt"; });
    ASSERT_EQ(map.Count(), 1u);
    EXPECT_EQ(map.begin()->first, " b.bin ") << "the name is trimmed for the filter, the key kept as written";
    EXPECT_EQ(map.Find("a.txt"), nullptr);
    EXPECT_TRUE(capture->Contains(engine::LogLevel::Error, "files.txt line 3"));
    auto kept = FileListMap::Parse(text, "files.txt", [](std::string_view name) { return name == "a.txt"; });
    ASSERT_NE(kept.Find("a.txt"), nullptr);
    EXPECT_EQ(kept.Find("a.txt")->md5, D2) << "a later duplicate still replaces the values";
}

TEST(FileListMap, AFinalLineBreakMakesNoEntryAndAnEmptyListIsEmpty) {
    EXPECT_EQ(FileListMap::Parse("x|" + D1 + "|1\n", "l").Count(), 1u);
    EXPECT_TRUE(FileListMap::Parse("", "l").Empty());
}

TEST(FileListMap, MalformedLinesAreSkippedWithAnErrorNamingTheLine) {
    engine::ScopedLogCapture capture;
    auto map = FileListMap::Parse("ok|" + D1 + "|1\nonly|two\nbad|" + D1 + "|12x\nneg|" + D1 + "|-5\n \nbig|" + D1 +
                                      "|281474976710657\nmax|" + D1 + "|281474976710656\nhuge|" + D1 +
                                      "|9223372036854775807\n",
                                  "mod.txt");
    EXPECT_EQ(map.Count(), 2u) << "sizes from 0 to 2^48 only; a blank-only line has one field";
    for (int line : {2, 3, 4, 5, 6, 8})
        EXPECT_TRUE(capture->Contains(engine::LogLevel::Error, "mod.txt line " + std::to_string(line)));
    EXPECT_NE(map.Find("max"), nullptr);
}

TEST(FileListMap, ADigestFieldThatIsNotThirtyTwoHexadecimalDigitsIsSkippedAsMalformed) {
    // The cases with g and with NUL still have 32 characters (16 + 1 + 15 for the NUL), so a check
    // of the length alone would let them through.
    const struct {
        const char* name;
        std::string digest;
        bool kept;
    } cases[] = {
        {"lower case", D1, true},
        {"capitals, which never match a file but name one", "0123456789ABCDEF0123456789ABCDEF", true},
        {"white space around it is trimmed", "  " + D1 + "\r", true},
        {"empty", "", false},
        {"one digit short", D1.substr(1), false},
        {"one digit more", D1 + "0", false},
        {"a letter past f", "g" + D1.substr(1), false},
        {"ten megabytes of z", std::string(10 << 20, 'z'), false},
        {"a NUL inside", D1.substr(0, 16) + std::string(1, '\0') + D1.substr(17), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        engine::ScopedLogCapture capture;
        const FileListMap map = FileListMap::Parse("a.bin|" + c.digest + "|5\n", "files.txt");
        EXPECT_EQ(map.Count(), c.kept ? 1u : 0u);
        EXPECT_EQ(capture->Contains(engine::LogLevel::Error, "files.txt line 1"), !c.kept);
        // The 200 leaves room for the words around the quotation; the ten-megabyte digest would
        // burst the bound if it were quoted whole.
        for (const auto& r : capture->Records()) EXPECT_LT(r.message.size(), engine::Log::QUOTE_LIMIT + 200);
    }
}

TEST(FileListMap, AnOverlongLineIsQuotedOnlyInPart) {
    engine::ScopedLogCapture capture;
    std::string line(1 << 20, 'x');
    auto map = FileListMap::Parse(line + "\n", "files.txt");
    EXPECT_TRUE(map.Empty());
    // One record, not two: what follows the final line break is not taken for another malformed
    // line.
    ASSERT_EQ(capture->Records().size(), 1u);
    EXPECT_LT(capture->Records()[0].message.size(), engine::Log::QUOTE_LIMIT + 200);
}

TEST(FileListMap, AnOverlongLineIsQuotedOnlyInAShortPiece) {
    engine::ScopedLogCapture capture;
    auto map = FileListMap::Parse(std::string(20000, 'a') + "\nok|" + D1 + "|1\n", "files.txt");
    EXPECT_EQ(map.Count(), 1u);
    ASSERT_TRUE(capture->Contains(engine::LogLevel::Error, "files.txt line 1"));
    for (const auto& r : capture->Records()) EXPECT_LT(r.message.size(), engine::Log::QUOTE_LIMIT + 200);
}
