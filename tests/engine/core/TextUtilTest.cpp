/*
 * Checks strict parsing of unsigned decimal text and the trimming of blanks. The parser neither
 * skips blanks nor accepts signs, so callers with padded text have to trim it first.
 */
#include "engine/core/TextUtil.h"

#include <gtest/gtest.h>

#include <string>

namespace engine {
namespace {

TEST(TextUtilTest, ParseUnsignedTakesPlainDigitsWithin64BitsOnly) {
    struct Case {
        const char* text;
        // An empty optional marks rejected text, which keeps a failure distinct from a parsed 0.
        std::optional<uint64_t> value;
    };
    const Case cases[] = {
        {"0", 0},
        {"007", 7},
        {"18446744073709551615", UINT64_MAX},
        {"18446744073709551616", std::nullopt}, // one past the limit
        {"", std::nullopt},
        {"+5", std::nullopt},
        {"-5", std::nullopt},
        {" 5", std::nullopt},
        {"5 ", std::nullopt},
        {"0x10", std::nullopt},
        {"1e3", std::nullopt},
        {"12a", std::nullopt},
    };
    for (const Case& c : cases) {
        // The quotes make leading and trailing blanks visible in a failure message.
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        EXPECT_EQ(ParseUnsigned(c.text), c.value);
    }
}

TEST(TextUtilTest, TrimDropsAsciiBlanksAtBothEndsOnly) {
    EXPECT_EQ(Trim(" \t\r\n\v\fa b\t \r\n"), "a b");
    EXPECT_EQ(Trim("   "), "");
    EXPECT_EQ(Trim(""), "");
    EXPECT_EQ(Trim("\xc2\xa0x"), "\xc2\xa0x") << "only ASCII blanks: a UTF-8 no-break space stays";
}

} // namespace
} // namespace engine
