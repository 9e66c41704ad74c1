// The one text form of numbers and booleans that every log line and display text uses: the
// general form with 15 (double) or 7 (float) significant digits, fixed decimals, and parsing back.
// Thread rule: pure functions, callable from any thread; they never consult the C locale.
// Lifetime: stateless.
#pragma once

#include <string>
#include <string_view>

namespace engine {

// General form, at most 15 significant digits: plain notation for decimal exponents -4..14,
// otherwise "1E-05" / "1.5E+15" (no trailing zeros, sign and at least two exponent digits).
// Non-finite values are "NaN", "Infinity", "-Infinity". Negative zero prints as "0": a sign on
// a zero amount only confuses the player.
std::string FormatDouble(double value);

// Same rules with at most 7 significant digits, so 15.000001f reads "15".
std::string FormatFloat(float value);

// Exactly `decimals` digits after the point ("F2" for 2). The value is first taken to its 15
// significant digits (the digits FormatDouble shows) and those are rounded half away from zero,
// so 1.005 gives "1.01" and 2.675 gives "2.68", as the player reads them.
// Throws std::invalid_argument when decimals is negative or above 99.
std::string FormatFixed(double value, int decimals);

// As FormatFixed, starting from the float's 7 significant digits: 0.145f gives "0.15".
std::string FormatFixedFloat(float value, int decimals);

// Reads the general form back: optional surrounding blanks, optional sign, digits with at most
// one ".", optional exponent ("e" or "E", optional sign, digits); "NaN", "Infinity",
// "-Infinity" and "+Infinity". A magnitude beyond the type's range throws; one below its
// smallest value reads as zero. Any other text throws std::invalid_argument quoting it.
double ParseDouble(std::string_view text);
float ParseFloat(std::string_view text);

// "True" / "False".
std::string FormatBool(bool value);

} // namespace engine
