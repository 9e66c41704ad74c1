#include "Core/utils/Utils.h"

#include "UtilsTestAccess.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

TEST(UtilsFormatTest, MoneyIsCutToTwoDecimalsWithoutRoundingOrPadding) {
    struct Case {
        double num;
        const char* text;
    };
    const Case cases[] = {
        {1234.5678, "1234.56"},
        {2.5, "2.5"},
        {100, "100"},
        {1.005, "1"},
        {99999.999, "99999.99"},
        {-0.999, "-0.99"},
        {0.0001234, "0"},
        {-3.999, "-3.99"},
        {12.3456, "12.34"},
        {0.1 + 0.7, "0.8"},
        {-0.001, "0"},
        {0, "0"},
        {1e14, "100000000000000"},
        {1e15, "1E+15"},
        {1e-5, "1E-05"},
        // Exponent forms with a point come back as they are.
        {0.000015, "1.5E-05"},
        {1.5e15, "1.5E+15"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Utils::_GMoneyFormatDouble(c.num), c.text);
    }
}

TEST(UtilsFormatTest, DevcimalKeepsAtMostScaleDecimals) {
    struct Case {
        double num;
        int scale;
        double expected;
    };
    const Case cases[] = {
        {12.3456, 0, 12},
        {12.3, 5, 12.3},
        {12.3456, 5, 12.3456},
        {-0.999, 0, 0},
        {-7.25, 0, -7},
        {1234.5678, 2, 1234.56},
        {7, 3, 7},
        {0.000015, 2, 0.000015},
        {-12.98765, 5, -12.98765},
        {-12.987654, 5, -12.98765},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.num << " scale " << c.scale);
        EXPECT_DOUBLE_EQ(UtilsTestAccess::DevcimalToString(c.num, c.scale), c.expected);
    }
    EXPECT_TRUE(std::isnan(UtilsTestAccess::DevcimalToString(std::nan(""), 2)));
    EXPECT_TRUE(std::isinf(UtilsTestAccess::DevcimalToString(INFINITY, 2)));
}

TEST(UtilsFormatTest, VersionValuePacksFourPartsWithoutMasking) {
    EXPECT_EQ(Utils::VersionValue(1, 2, 3, 4), 16909060u);
    EXPECT_EQ(Utils::VersionValue(1, 2, 3, 4), 0x01020304u);
    EXPECT_EQ(Utils::VersionValue(0, 1, 256, 0), 65536u);        // the third part overlaps the second
    EXPECT_EQ(Utils::VersionValue(0x1FF, 0, 0, 0), 0xFF000000u); // a's high bits are lost
    EXPECT_EQ(Utils::VersionValue(0, 0, 0, 0x10000), 0x10000u);
}

TEST(UtilsFormatTest, CardNamesFollowSuitAndValueAndGapsAreEmpty) {
    struct Case {
        int key;
        const char* name;
    };
    const Case cases[] = {
        {1, "Card101"},  {10, "Card110"}, {13, "Card113"}, {17, "Card201"}, {29, "Card213"}, {33, "Card301"},
        {45, "Card313"}, {49, "Card401"}, {61, "Card413"}, {0, ""},         {14, ""},        {15, ""},
        {16, ""},        {30, ""},        {32, ""},        {46, ""},        {48, ""},        {62, ""},
        {64, ""},        {-1, ""},        {-15, ""},       {1000, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(Utils::GetCardSpriteValue(c.key), c.name);
    }
    // The table is built once with its 52 entries; misses add nothing.
    EXPECT_EQ(UtilsTestAccess::ServerCardValueSprite().size(), 52u);
    EXPECT_EQ(Utils::GetCardSpritePath(), "Hall/Textures/GameCard");
}

} // namespace
