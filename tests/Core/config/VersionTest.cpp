/*
 * Feeds JSON text to Version::FromJson and files to Version::ReadFile, and pins three outcomes: a
 * filled record, an empty optional for blank input, and a std::runtime_error for bad input.
 * Accepted records are compared with expected values, while rejected ones must name the key, the
 * kind of problem or the file path in the message. The file tests write their input into a scratch
 * directory first and then read it back by path. The last test bounds the cost of hostile shapes:
 * very deep nesting and very long values must end in a short message.
 */
#include "Core/config/Version.h"
#include "support/ScratchDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace {

// Builds the expected list from names alone, so the other state of each entry stays at its
// defaults and equality also covers that state.
std::vector<MoudleVersion> Modules(std::initializer_list<const char*> names) {
    std::vector<MoudleVersion> out;
    for (const char* n : names) {
        MoudleVersion m;
        m.gameName = n;
        out.push_back(m);
    }
    return out;
}

TEST(VersionTest, NewRecordHasZeroGenerationsAndAnEmptyModuleList) {
    Version v;
    EXPECT_EQ(v.largeVersion, 0);
    EXPECT_EQ(v.zipVersion, 0);
    EXPECT_EQ(v.smallVersion, 0);
    // The list starts present but empty, which differs from the absent list that a JSON null
    // produces. ASSERT stops the test before the dereference below.
    ASSERT_TRUE(v.moudleList.has_value());
    EXPECT_TRUE(v.moudleList->empty());
}

TEST(VersionTest, ReadsEveryField) {
    auto v = Version::FromJson(R"({"largeVersion":3,"zipVersion":-7,"smallVersion":2147483647,
        "moudleList":[{"gameName":"Teenpatti"},{"gameName":"Rummy"},{}]})");
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(v->largeVersion, 3);
    EXPECT_EQ(v->zipVersion, -7);
    EXPECT_EQ(v->smallVersion, 2147483647);
    // The third array entry is {}, so it still yields a module, with an empty gameName. Comparing
    // the optional with a plain vector is false when the optional is empty, so no separate
    // presence check is needed.
    EXPECT_EQ(v->moudleList, Modules({"Teenpatti", "Rummy", ""}));
}

TEST(VersionTest, MissingUnknownAndMiscasedKeysLeaveStartValues) {
    struct Case {
        const char* name;
        const char* text;
        Version expected;
    };
    // Expected records start from a default Version and change only what the text sets. In the
    // nested case largeVersion therefore stays 0, although a 1 appears under "x".
    Version onlyLarge;
    onlyLarge.largeVersion = 5;
    Version withModule;
    withModule.smallVersion = 4;
    withModule.moudleList = Modules({"Hall"});
    const Case cases[] = {
        {"only largeVersion", R"({"largeVersion":5})", onlyLarge},
        {"empty object", "{}", Version{}},
        {"miscased keys", R"({"LargeVersion":9,"smallversion":9,"MoudleList":null})", Version{}},
        {"extra keys at every depth",
         R"({"x":{"largeVersion":1,"deep":[[{"moudleList":null}],1.5,"s",null,true]},"smallVersion":4,
             "moudleList":[{"gameName":"Hall","extra":{"gameName":5},"list":[1,2]}],"tail":[]})",
         withModule},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto v = Version::FromJson(c.text);
        ASSERT_TRUE(v.has_value());
        EXPECT_EQ(*v, c.expected);
    }
}

// An explicit null clears the list, whereas leaving the key out keeps the empty list of a new
// record.
TEST(VersionTest, NullModuleListReadsAsAbsent) {
    auto v = Version::FromJson(R"({"smallVersion":2,"moudleList":null})");
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(v->smallVersion, 2);
    EXPECT_FALSE(v->moudleList.has_value());
}

TEST(VersionTest, EmptyOrBlankTextIsNoRecord) {
    EXPECT_FALSE(Version::FromJson("").has_value());
    EXPECT_FALSE(Version::FromJson(" \r\n\t").has_value());
}

TEST(VersionTest, BadTextIsAnErrorNamingTheProblem) {
    struct Case {
        const char* text;
        const char* mentions;
    };
    // Numbers are judged by how they are written as well as by value: 2.0 is refused although it
    // is whole. 2147483648 and -2147483649 lie one step outside int32, and 18446744073709551615
    // would turn into -1 if it were simply narrowed. List errors carry the zero-based index, so a
    // null in second place reports [1].
    const Case cases[] = {
        {"not json", "not JSON"},
        {R"({"largeVersion":1)", "not JSON"},
        {"[1,2]", "object"},
        {"null", "object"},
        {"42", "object"},
        {R"({"largeVersion":"3"})", "\"largeVersion\""},
        {R"({"zipVersion":1.5})", "\"zipVersion\""},
        {R"({"zipVersion":2.0})", "\"zipVersion\""},
        {R"({"smallVersion":null})", "\"smallVersion\""},
        {R"({"smallVersion":true})", "\"smallVersion\""},
        {R"({"largeVersion":2147483648})", "\"largeVersion\""},
        {R"({"largeVersion":-2147483649})", "\"largeVersion\""},
        {R"({"largeVersion":18446744073709551615})", "\"largeVersion\""},
        {R"({"moudleList":"Hall"})", "\"moudleList\""},
        {R"({"moudleList":{"gameName":"Hall"}})", "\"moudleList\""},
        {R"({"moudleList":[1]})", "\"moudleList\"[0]"},
        {R"({"moudleList":[{"gameName":"a"},null]})", "\"moudleList\"[1]"},
        {R"({"moudleList":[{"gameName":5}]})", "\"gameName\""},
        {R"({"moudleList":[{"gameName":null}]})", "\"gameName\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            Version::FromJson(c.text);
            // Reached only when nothing was thrown. An exception of another type passes the
            // handler below and fails the test through the framework.
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.mentions), std::string::npos) << e.what();
        }
    }
}

TEST(VersionTest, Int32BoundariesAreAccepted) {
    auto v = Version::FromJson(R"({"largeVersion":-2147483648,"zipVersion":2147483647,"smallVersion":-0})");
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(v->largeVersion, INT32_MIN);
    EXPECT_EQ(v->zipVersion, INT32_MAX);
    EXPECT_EQ(v->smallVersion, 0);
}

class VersionFileTest : public ::testing::Test {
protected:
    std::string Write(const std::string& name, const std::string& bytes) {
        auto path = (m_Dir / name).string();
        // Binary mode keeps the bytes exactly as given. The temporary stream is destroyed at the
        // end of this statement, which flushes and closes the file before the path is handed to a
        // reader.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    testsupport::ScratchDir m_Scratch{"version-test"};
    // Must stay declared after m_Scratch, because members are initialised in declaration order and
    // this one reads the other.
    std::filesystem::path m_Dir = m_Scratch.Path();
};

TEST_F(VersionFileTest, ReadsTheFileIncludingOneWithAByteOrderMark) {
    auto plain = Version::ReadFile(Write("version.txt", R"({"largeVersion":1,"smallVersion":8})"));
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(plain->smallVersion, 8);
    // The brace ends the last hex escape. A hex digit in its place would be absorbed into the
    // escape and change the bytes.
    auto bom = Version::ReadFile(Write("bom.txt", "\xEF\xBB\xBF{\"zipVersion\":4}"));
    ASSERT_TRUE(bom.has_value());
    EXPECT_EQ(bom->zipVersion, 4);
    EXPECT_FALSE(Version::ReadFile(Write("empty.txt", "")).has_value());
}

TEST_F(VersionFileTest, MissingOrBadFileIsAnErrorNamingThePath) {
    const std::string missing = (m_Dir / "absent.txt").string();
    for (const std::string& path : {missing, Write("bad.txt", "{\"largeVersion\":\"x\"}")}) {
        SCOPED_TRACE(path);
        try {
            Version::ReadFile(path);
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
        }
    }
}

} // namespace

TEST(VersionTest, DeepNestingAndHugeValuesGiveShortErrorsNotACrash) {
    // The brackets balance, so the depth of 70000 is the only unusual thing about the array, apart
    // from its being no integer.
    const std::string deep = "{\"largeVersion\":" + std::string(70000, '[') + std::string(70000, ']') + "}";
    // Here the depth sits under a key the reader otherwise ignores, so skipped values need the
    // depth limit too.
    const std::string deepIgnored = "{\"x\":" + std::string(70000, '{') + "}";
    const std::string longValue = "{\"largeVersion\":\"" + std::string(100000, 'v') + "\"}";
    for (const std::string& text : {deep, deepIgnored, longValue}) {
        // Only a prefix is traced, which keeps a failure report readable and still tells the three
        // texts apart.
        SCOPED_TRACE(text.substr(0, 30));
        try {
            Version::FromJson(text);
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            // The 100000-character value must not be quoted in full in the message.
            EXPECT_LT(std::string(e.what()).size(), 400u);
        }
    }
    EXPECT_TRUE(Version::FromJson(R"({"a":[[[["]]]]]]]]"]]]],"largeVersion":3})").has_value())
        << "brackets inside strings do not count";
}
