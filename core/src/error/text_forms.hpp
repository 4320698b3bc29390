// Text forms shared by the error types of the core: the plain and debug
// renderings of doubles and the quoted form of texts that their debug
// output uses. Kept in one place so that every error prints numbers alike.
#pragma once

#include <string>
#include <string_view>

namespace veldrian_core::error {

// Shortest round-trip decimal written positionally: "-1", "0.5",
// "0.000000005", "1e+300" never appears; "NaN", "inf", "-inf"; -0.0 is "-0".
std::string display_f64(double value);
// Appends the `display_f64` text to `out`, without a temporary.
void append_display_f64(std::string& out, double value);

// Debug form: as `display_f64`, but an integral value keeps ".0" and a
// non-zero magnitude below 1e-4 or at least 1e16 uses exponent form
// ("1e-300", "1e16").
std::string debug_f64(double value);

// A text in double quotes with backslash escapes for quotes, backslashes
// and control characters (\t \r \n, NUL as \x00 since "\0" before a digit
// reads as an octal escape, others as \u{hex}).
std::string debug_str(std::string_view text);

// The quoted form of the value classes' reprs: as `debug_str`, but every
// non-printable code point (controls, format characters, surrogates,
// private use, unassigned, separators other than the space) and every
// combining mark is written as \u{hex}. A byte that does not start well-formed UTF-8 is written as
// \u{fffd}.
std::string quoted_str(std::string_view text);

// A character in single quotes with the same escapes.
std::string debug_char(char32_t c);

// A 128-bit integer in decimal (the standard formatters stop at 64 bits).
std::string i128_text(__int128 value);
std::string u128_text(unsigned __int128 value);

// A code point as UTF-8.
std::string utf8_char(char32_t c);

}  // namespace veldrian_core::error
