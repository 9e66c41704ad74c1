/*
 * Pins down the exact text produced for numbers and booleans, and which texts are accepted back as
 * numbers. Formatting first reduces a value to 15 significant digits for double or 7 for float,
 * and fixed-decimal rounding then works on those digits, not on the binary value. Parsing accepts
 * the general form and throws on anything else. The percentage test chains the three steps, so a
 * change in one of them can alter its result.
 */
#include "engine/core/NumberFormat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace engine {
namespace {

TEST(NumberFormatTest, DoubleGeneralFormSwitchesToExponentOutsideMinus4To14) {
    struct Case {
        double value;
        const char* text;
    };
    // The decimal exponent picks the form: 0.0001 has exponent -4 and stays plain, while 0.00001
    // has -5 and becomes 1E-05. At the upper end 1e14 still fits in 15 digits and 1e15 does not.
    // Exponents are padded to at least two digits, and negative zero loses its sign.
    const Case cases[] = {
        {0, "0"},
        {-0.0, "0"},
        {2.50, "2.5"},
        {100, "100"},
        {-0.99, "-0.99"},
        {0.0001234, "0.0001234"},
        {0.0001, "0.0001"},
        {0.00001, "1E-05"},
        {0.000015, "1.5E-05"},
        {-0.000015, "-1.5E-05"},
        {1e14, "100000000000000"},
        {1e15, "1E+15"},
        {1.5e15, "1.5E+15"},
        {1e100, "1E+100"},
        {1e-300, "1E-300"},
        {0.1 + 0.7, "0.8"}, // 0.7999999999999999 shown with 15 digits
        {1234.5678, "1234.5678"},
        {123456789012345.6, "123456789012346"},
        {1.0 / 3.0, "0.333333333333333"},
        {1234567.0, "1234567"}, // no group separators
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {std::numeric_limits<double>::infinity(), "Infinity"},
        {-std::numeric_limits<double>::infinity(), "-Infinity"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(FormatDouble(c.value), c.text);
    }
}

TEST(NumberFormatTest, FloatGeneralFormKeepsSevenDigits) {
    struct Case {
        float value;
        const char* text;
    };
    // Seven digits turn 15.000001 into 15.00000, and the trailing zeros are dropped. 12345678 has
    // eight digits, so it is rounded to 1.234568 and takes an exponent.
    const Case cases[] = {
        {15.000001f, "15"},  {52.9999962f, "53"},     {0.1f, "0.1"},
        {0.456f, "0.456"},   {1234567.8f, "1234568"}, {12345678.0f, "1.234568E+07"},
        {0.00001f, "1E-05"}, {-2.5f, "-2.5"},         {std::numeric_limits<float>::infinity(), "Infinity"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(FormatFloat(c.value), c.text);
    }
}

TEST(NumberFormatTest, FixedRoundsShownDigitsHalfAwayFromZero) {
    struct Case {
        double value;
        int decimals;
        const char* text;
    };
    // Rounding happens twice. 2.675 is stored slightly low, but its 15-digit form is
    // 2.67500000000000, a tie that goes away from zero to 2.68. Rounding the stored value directly
    // would give 2.67.
    const Case cases[] = {
        {0.456, 2, "0.46"},
        {0.97, 2, "0.97"},
        {0, 2, "0.00"},
        {-0.0, 2, "0.00"},
        {1.005, 2, "1.01"}, // stored just below 1.005, shown as 1.005
        {2.675, 2, "2.68"},
        {0.125, 2, "0.13"}, // an exact tie goes away from zero
        {-0.125, 2, "-0.13"},
        {2.5, 0, "3"},
        {-2.5, 0, "-3"},
        {0.5, 0, "1"},
        {0.4, 0, "0"},
        {9.995, 2, "10.00"}, // carry into a new leading digit
        {99.999, 2, "100.00"},
        {0.005, 2, "0.01"},
        {0.004, 2, "0.00"},
        {-0.004, 2, "0.00"}, // rounds to zero: no sign
        {0.0004, 2, "0.00"},
        {1e-10, 3, "0.000"},
        {12.3, 5, "12.30000"},
        {1e20, 2, "100000000000000000000.00"},
        {1234567.891, 1, "1234567.9"},
        {std::numeric_limits<double>::quiet_NaN(), 2, "NaN"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " decimals " + std::to_string(c.decimals));
        EXPECT_EQ(FormatFixed(c.value, c.decimals), c.text);
    }
}

TEST(NumberFormatTest, FixedFloatStartsFromSevenDigits) {
    // 0.145f is stored as 0.14499999582..., which fifteen digits would round down.
    EXPECT_EQ(FormatFixed(0.145f, 2), "0.14");
    // At seven digits the same float reads 0.1450000, a tie that rounds up, so floats need their
    // own function instead of being widened to double.
    EXPECT_EQ(FormatFixedFloat(0.145f, 2), "0.15");
    EXPECT_EQ(FormatFixedFloat(0.456f, 2), "0.46");
    EXPECT_EQ(FormatFixedFloat(1.0f, 2), "1.00");
}

TEST(NumberFormatTest, FixedRejectsDecimalsOutOfRange) {
    // Too few or too many decimals are an error and are not clamped to the nearest accepted count.
    EXPECT_THROW(FormatFixed(1.0, -1), std::invalid_argument);
    EXPECT_THROW(FormatFixed(1.0, 100), std::invalid_argument);
}

TEST(NumberFormatTest, PercentTextComposesFixedParseAndGeneralForm) {
    // The loading view's percentage: two decimals, read back, times 100, general form.
    auto percent = [](float f) { return FormatDouble(ParseDouble(FormatFixedFloat(f, 2)) * 100) + "%"; };
    EXPECT_EQ(percent(0.456f), "46%");
    EXPECT_EQ(percent(0.97f), "97%");
    EXPECT_EQ(percent(0.0f), "0%");
    EXPECT_EQ(percent(0.07f), "7%"); // 0.07 * 100 is 7.000000000000001 before the 15-digit cut
    EXPECT_EQ(percent(1.0f), "100%");
}

TEST(NumberFormatTest, ParseReadsTheGeneralFormBack) {
    struct Case {
        const char* text;
        double value;
    };
    // Surrounding blanks, leading zeros, a plus sign and a missing digit group on one side of the
    // point are accepted. A value too small for a double, such as 1e-400, becomes 0, whereas one
    // too large is refused.
    const Case cases[] = {
        {"0", 0},         {"12.34", 12.34},    {"-0.99", -0.99}, {"+5", 5},     {"12.", 12}, {".5", 0.5},
        {"1E-05", 1e-05}, {"1.5e+15", 1.5e15}, {"  42\t", 42},   {"1e-400", 0}, {"007", 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_DOUBLE_EQ(ParseDouble(c.text), c.value);
    }
    // NaN never compares equal, not even to itself, so isnan is needed here.
    EXPECT_TRUE(std::isnan(ParseDouble("NaN")));
    EXPECT_EQ(ParseDouble("Infinity"), std::numeric_limits<double>::infinity());
    EXPECT_EQ(ParseDouble("-Infinity"), -std::numeric_limits<double>::infinity());
    EXPECT_FLOAT_EQ(ParseFloat("52.9999962"), 52.9999962f);

    // Every finite value survives a trip through its 15-digit form up to that rounding.
    for (double v : {1234.5678, -0.000015, 1e15, 0.1 + 0.7, 123456789.123}) {
        SCOPED_TRACE(v);
        // Texts are compared because the numbers may differ: 0.1 + 0.7 prints as "0.8", which
        // reads back as 0.8 and not as the original 0.7999999999999999.
        EXPECT_EQ(FormatDouble(ParseDouble(FormatDouble(v))), FormatDouble(v));
    }
}

TEST(NumberFormatTest, ParseRejectsWhatIsNotTheGeneralForm) {
    // NaN and infinity are accepted in the spelling the formatter writes, so the lower-case
    // variants fail here. Commas are refused both as decimal point and as group separator.
    for (const char* text : {"",   "   ", "abc",  "1,5", "1,000", "1.2.3",    "--1", "+",     ".",     "e5",
                             "1e", "1e+", "0x10", "inf", "nan",   "infinity", "1 2", "12abc", "1e400", "-1e400"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(ParseDouble(text), std::invalid_argument);
    }
    // 1e39 fits in a double but exceeds the largest float, about 3.4e38, so the range check must
    // use the target type.
    EXPECT_THROW(ParseFloat("1e39"), std::invalid_argument);
    try {
        ParseDouble("12abc");
        FAIL();
    } catch (const std::invalid_argument& e) {
        EXPECT_NE(std::string(e.what()).find("\"12abc\""), std::string::npos);
    }
}

TEST(NumberFormatTest, BoolTexts) {
    EXPECT_EQ(FormatBool(true), "True");
    EXPECT_EQ(FormatBool(false), "False");
}

} // namespace
} // namespace engine
