/*
 * Formats numbers with to_chars and reads them back with from_chars, adding the house rules around
 * both. The general form passes through General, while fixed decimals go through SignificantDigits
 * and are then rounded on the decimal text, so binary error in the value does not decide a tie.
 * Parse checks the grammar itself before from_chars sees the text. The templates serve double and
 * float alike, and the public number functions at the end only choose the type and digit count.
 */
#include "engine/core/NumberFormat.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <system_error>

namespace engine {
namespace {

// Fifteen digits hide binary noise: 0.1 + 0.2 prints as 0.3. The text therefore need not parse
// back to the identical double.
constexpr int DOUBLE_DIGITS = 15;
constexpr int FLOAT_DIGITS = 7;
constexpr int MAX_DECIMALS = 99;

const char* NonFinite(double value) {
    // NaN must be tested first: value < 0 is false for it, so it would come out as Infinity.
    if (std::isnan(value)) return "NaN";
    return value < 0 ? "-Infinity" : "Infinity";
}

// to_chars writes the exponent as "e-05"; the house form is "E-05".
template <typename T>
std::string General(T value, int digits) {
    if (!std::isfinite(value)) return NonFinite(static_cast<double>(value));
    // Catches negative zero too, since -0.0 == 0.
    if (value == 0) return "0";
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof(buf), value, std::chars_format::general, digits);
    std::string out(buf, res.ptr);
    if (auto e = out.find('e'); e != std::string::npos) out[e] = 'E';
    return out;
}

// The value's first `digits` significant digits and the count of digits before the point
// (negative or beyond the digits for small or large magnitudes).
struct Digits {
    std::string digits;
    int pointPos = 0;
};

// Expects a finite value, as the exponent mark must be present. Scientific form puts one digit
// before the point, hence digits - 1 as the precision and exponent + 1 as pointPos: 1234.5 gives
// 1.23450000000000e+03 and pointPos 4, while 0.05 gives -1.
template <typename T>
Digits SignificantDigits(T value, int digits) {
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof(buf), value, std::chars_format::scientific, digits - 1);
    std::string text(buf, res.ptr);
    auto e = text.find('e');
    Digits out;
    for (size_t i = 0; i < e; ++i)
        if (text[i] >= '0' && text[i] <= '9') out.digits += text[i];
    out.pointPos = std::stoi(text.substr(e + 1)) + 1;
    return out;
}

// With 1.005 and 2 decimals the digits are 100500000000000 and pointPos is 1, so keep is 3; the
// digit at index 3 is 5, so 100 becomes 101 and the text is 1.01.
template <typename T>
std::string Fixed(T value, int decimals, int significant) {
    if (decimals < 0 || decimals > MAX_DECIMALS)
        throw std::invalid_argument("fixed-point decimals must lie in 0..99, got " + std::to_string(decimals));
    if (!std::isfinite(value)) return NonFinite(static_cast<double>(value));
    bool negative = std::signbit(value) && value != 0;
    Digits d = value == 0 ? Digits{"0", 1} : SignificantDigits(std::fabs(value), significant);

    // Keep the digits up to the last decimal place, rounding the first dropped digit half away
    // from zero.
    long keep = static_cast<long>(d.pointPos) + decimals;
    // When keep reaches past the digits there is nothing to round, and the loops below pad with
    // zeros.
    if (keep < static_cast<long>(d.digits.size())) {
        // A negative keep means the first dropped place is a zero ahead of the stored digits, so
        // nothing rounds up: 0.004 with 1 decimal has keep -1 and gives 0.0.
        bool up = keep >= 0 && d.digits[static_cast<size_t>(keep)] >= '5';
        d.digits.resize(keep > 0 ? static_cast<size_t>(keep) : 0);
        if (up) {
            long i = static_cast<long>(d.digits.size()) - 1;
            for (; i >= 0 && d.digits[static_cast<size_t>(i)] == '9'; --i) d.digits[static_cast<size_t>(i)] = '0';
            if (i >= 0) {
                ++d.digits[static_cast<size_t>(i)];
            } else {
                // The carry ran off the front: 9.99 with 1 decimal turns 99 into 100 and moves the
                // point, giving 10.0. An empty string lands here too, so 0.05 gives 0.1.
                d.digits.insert(d.digits.begin(), '1');
                ++d.pointPos;
            }
        }
        // A value rounded away entirely keeps no digits; restart from a zero at the last place.
        if (d.digits.empty() || d.digits.find_first_not_of('0') == std::string::npos) {
            if (!up) {
                d.digits = "0";
                d.pointPos = 1;
                // Without this, -0.004 with 1 decimal would print as -0.0.
                negative = false;
            }
        }
    }

    std::string intPart, fracPart;
    for (long i = 0; i < d.pointPos; ++i)
        intPart += i < static_cast<long>(d.digits.size()) ? d.digits[static_cast<size_t>(i)] : '0';
    if (intPart.empty()) intPart = "0";
    // A negative i stands for a zero between the point and the first digit.
    for (long i = d.pointPos; i < d.pointPos + decimals; ++i)
        fracPart += (i >= 0 && i < static_cast<long>(d.digits.size())) ? d.digits[static_cast<size_t>(i)] : '0';

    std::string out = negative ? "-" : "";
    out += intPart;
    if (decimals > 0) out += "." + fracPart;
    return out;
}

[[noreturn]] void Bad(std::string_view text, const char* why) {
    throw std::invalid_argument("not a number (" + std::string(why) + "): \"" + std::string(text) + "\"");
}

template <typename T>
T Parse(std::string_view original) {
    std::string_view text = original;
    while (!text.empty() &&
           (text.front() == ' ' || text.front() == '\t' || text.front() == '\r' || text.front() == '\n'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    if (text.empty()) Bad(original, "empty");
    if (text == "NaN") return std::numeric_limits<T>::quiet_NaN();
    if (text == "Infinity" || text == "+Infinity") return std::numeric_limits<T>::infinity();
    if (text == "-Infinity") return -std::numeric_limits<T>::infinity();

    // from_chars would also take "inf", "nan" and hex forms; check the grammar first.
    bool negative = false;
    size_t i = 0;
    if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
    std::string_view body = text.substr(i);
    size_t intDigits = 0, fracDigits = 0, leadingZeros = 0, pointAt = std::string_view::npos;
    bool seenNonZero = false;
    for (; i < text.size(); ++i) {
        char c = text[i];
        if (c >= '0' && c <= '9') {
            (pointAt == std::string_view::npos ? intDigits : fracDigits)++;
            if (c != '0')
                seenNonZero = true;
            else if (!seenNonZero)
                ++leadingZeros;
        } else if (c == '.' && pointAt == std::string_view::npos) {
            pointAt = i;
        } else {
            break;
        }
    }
    if (intDigits + fracDigits == 0) Bad(original, "no digits");
    long exponent = 0;
    if (i < text.size()) {
        if (text[i] != 'e' && text[i] != 'E') Bad(original, "unexpected character");
        ++i;
        bool expNegative = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) expNegative = text[i++] == '-';
        size_t expStart = i;
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
            if (exponent < 100000) exponent = exponent * 10 + (text[i] - '0');
        if (i == expStart || i != text.size()) Bad(original, "malformed exponent");
        if (expNegative) exponent = -exponent;
    }

    T value{};
    // The sign is left out of body because from_chars rejects a leading plus; it is applied on
    // return.
    auto res = std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
    if (res.ec == std::errc::result_out_of_range) {
        // Tell overflow from underflow by the decimal exponent of the first non-zero digit.
        if (!seenNonZero) return negative ? -T(0) : T(0);
        // For 1e400 this is 400 + 1 = 401, an overflow that throws; for 0.001e-400 it is -400 - 2
        // = -402, which reads as zero.
        long magnitude = exponent + (leadingZeros < intDigits ? static_cast<long>(intDigits - leadingZeros)
                                                              : -static_cast<long>(leadingZeros - intDigits));
        if (magnitude > 0) Bad(original, "out of range");
        return negative ? -T(0) : T(0);
    }
    if (res.ec != std::errc{} || res.ptr != body.data() + body.size()) Bad(original, "malformed");
    return negative ? -value : value;
}

} // namespace

std::string FormatDouble(double value) { return General(value, DOUBLE_DIGITS); }
std::string FormatFloat(float value) { return General(value, FLOAT_DIGITS); }
std::string FormatFixed(double value, int decimals) { return Fixed(value, decimals, DOUBLE_DIGITS); }
std::string FormatFixedFloat(float value, int decimals) { return Fixed(value, decimals, FLOAT_DIGITS); }
double ParseDouble(std::string_view text) { return Parse<double>(text); }
float ParseFloat(std::string_view text) { return Parse<float>(text); }
std::string FormatBool(bool value) { return value ? "True" : "False"; }

} // namespace engine
