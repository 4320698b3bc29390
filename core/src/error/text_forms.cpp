/*
 * Renders floating-point numbers, 128-bit integers, code points and strings as text for messages
 * and debug output. Doubles start from the shortest digits that read back to the same value; the
 * display form lays them out positionally at any magnitude, while the debug form switches to an
 * exponent for very small or large values. Strings have two quoting paths: one takes its input as
 * well-formed UTF-8 and escapes control characters, the other decodes with checks and also escapes
 * whatever a range table lists as non-printable. The functions share no mutable state.
 */
#include "error/text_forms.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "error/non_printable_table.hpp"
#include "format/utf8.hpp"

namespace veldrian_core::error {
namespace {

// Splits the shortest round-trip form into its digits and the decimal
// exponent of the first digit (value = 0.d1d2d3... x 10^(exp + 1)).
struct Digits {
    // Holds no decimal point and no trailing zeros: 0.00125 is stored as "125" with exponent -3.
    std::string digits;
    int exponent = 0;  // power of ten of the first digit
};

// Expects a finite, positive magnitude: the search for 'e' has to succeed, and infinity or NaN
// would print without one. debug_f64 handles those, zero and the sign beforehand.
Digits shortest_digits(double magnitude) {
    char buf[64];
    auto result = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific);
    std::string text(buf, result.ptr);
    auto e = text.find('e');
    Digits out;
    for (std::size_t i = 0; i < e; ++i) {
        if (text[i] != '.') {
            out.digits.push_back(text[i]);
        }
    }
    // atoi accepts the sign that to_chars always writes, so "+16" reads as 16.
    out.exponent = std::atoi(text.c_str() + e + 1);
    while (out.digits.size() > 1 && out.digits.back() == '0') {
        out.digits.pop_back();
    }
    return out;
}

// The three layouts, shown with the digits "125": exponent -3 puts two zeros after the point and
// gives "0.00125", exponent 4 pads to "12500", and exponent 1 splits them into "12.5".
std::string positional(const Digits& d) {
    const int n = static_cast<int>(d.digits.size());
    std::string out;
    if (d.exponent < 0) {
        out = "0.";
        out.append(static_cast<std::size_t>(-d.exponent - 1), '0');
        out += d.digits;
    } else if (d.exponent + 1 >= n) {
        out = d.digits;
        out.append(static_cast<std::size_t>(d.exponent + 1 - n), '0');
    } else {
        out = d.digits.substr(0, static_cast<std::size_t>(d.exponent + 1));
        out += '.';
        out += d.digits.substr(static_cast<std::size_t>(d.exponent + 1));
    }
    return out;
}

// Only the quote character passed in is escaped, so an apostrophe stays plain inside a string and
// a double quote stays plain inside a character literal.
void append_escaped(std::string& out, char32_t c, char quote) {
    switch (c) {
        case U'\t': out += "\\t"; return;
        case U'\r': out += "\\r"; return;
        case U'\n': out += "\\n"; return;
        case U'\0': out += "\\x00"; return;
        case U'\\': out += "\\\\"; return;
        default: break;
    }
    if (c == static_cast<char32_t>(quote)) {
        out += '\\';
        out += quote;
        return;
    }
    if (c < 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0)) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
        out += buf;
        return;
    }
    out += utf8_char(c);
}

}  // namespace

// Expects a Unicode scalar value; the range is not checked here. U+00E9 takes the two-byte branch
// and becomes C3 A9.
std::string utf8_char(char32_t c) {
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

// Digits come out lowest first, so each is inserted at the front. Zero needs its own return
// because the loop would leave the text empty.
std::string u128_text(unsigned __int128 value) {
    if (value == 0) {
        return "0";
    }
    std::string out;
    while (value != 0) {
        out.insert(out.begin(), static_cast<char>('0' + static_cast<int>(value % 10)));
        value /= 10;
    }
    return out;
}

std::string i128_text(__int128 value) {
    if (value < 0) {
        // Negate in unsigned arithmetic so that the minimum value survives.
        return "-" + u128_text(static_cast<unsigned __int128>(0) - static_cast<unsigned __int128>(value));
    }
    return u128_text(static_cast<unsigned __int128>(value));
}

// Never uses an exponent: 1e21 is written as a 1 followed by 21 zeros. NaN is handled before the
// sign, so a negative NaN prints no minus.
void append_display_f64(std::string& out, double value) {
    if (std::isnan(value)) {
        out += "NaN";
        return;
    }
    // Tests the sign bit rather than value < 0, so negative zero prints as "-0". Everything below
    // works on the absolute value.
    if (std::signbit(value)) out += '-';
    if (std::isinf(value)) {
        out += "inf";
        return;
    }
    if (value == 0.0) {
        out += '0';
        return;
    }
    char buf[64];
    // Below 2^52 a double's spacing is under one, so the shortest fixed
    // form spells the whole integer part and has the same digits as the
    // shortest scientific form laid out positionally; it is one call (tiny
    // values too long for the buffer take the general path).
    if (std::fabs(value) < 4503599627370496.0) {
        const auto fixed = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::fixed);
        // Fails when the fixed form exceeds the buffer, as for 1e-300; nothing has been appended
        // yet except the sign, so the path below can start over.
        if (fixed.ec == std::errc()) {
            out.append(buf, fixed.ptr);
            return;
        }
    }
    // The shortest round-trip digits d1.d2d3...e<exp>, laid out positionally.
    const auto result = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific);
    const std::string_view text(buf, static_cast<std::size_t>(result.ptr - buf));
    const std::size_t e = text.find('e');
    int exponent = 0;
    // from_chars does not accept a leading plus, so that sign is skipped, while a minus is left in
    // place for it to parse.
    std::from_chars(text.data() + e + (text[e + 1] == '+' ? 2 : 1), text.data() + text.size(), exponent);
    // A double's shortest form has at most 17 significant digits, so the buffer cannot overflow.
    char digits[32];
    int n = 0;
    for (std::size_t i = 0; i < e; ++i) {
        if (text[i] != '.') digits[n++] = text[i];
    }
    while (n > 1 && digits[n - 1] == '0') --n;
    const std::string_view d(digits, static_cast<std::size_t>(n));
    // The same three layouts as positional, appended directly to the output without temporary
    // strings.
    if (exponent < 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-exponent - 1), '0');
        out += d;
    } else if (exponent + 1 >= n) {
        out += d;
        out.append(static_cast<std::size_t>(exponent + 1 - n), '0');
    } else {
        out += d.substr(0, static_cast<std::size_t>(exponent + 1));
        out += '.';
        out += d.substr(static_cast<std::size_t>(exponent + 1));
    }
}

std::string display_f64(double value) {
    std::string out;
    append_display_f64(out, value);
    return out;
}

// Always shows that the value is floating point, by a decimal point or an exponent: 1 prints as
// "1.0", 1e16 as "1e16" and 0.00000015 as "1.5e-7". The exponent carries no plus sign and no
// padding.
std::string debug_f64(double value) {
    if (std::isnan(value)) {
        return "NaN";
    }
    std::string sign = std::signbit(value) ? "-" : "";
    if (std::isinf(value)) {
        return sign + "inf";
    }
    if (value == 0.0) {
        return sign + "0.0";
    }
    const double magnitude = std::fabs(value);
    Digits d = shortest_digits(magnitude);
    if (magnitude < 1e-4 || magnitude >= 1e16) {
        std::string out = sign + d.digits.substr(0, 1);
        if (d.digits.size() > 1) {
            out += '.';
            out += d.digits.substr(1);
        }
        return out + "e" + std::to_string(d.exponent);
    }
    std::string out = sign + positional(d);
    // A whole number comes back from positional without a point, so ".0" is added.
    if (out.find('.') == std::string::npos) {
        out += ".0";
    }
    return out;
}

// Expects well-formed UTF-8: the lead byte alone decides the length, and continuation bytes are
// masked but not verified.
std::string debug_str(std::string_view text) {
    std::string out = "\"";
    std::size_t i = 0;
    while (i < text.size()) {
        unsigned char b = static_cast<unsigned char>(text[i]);
        char32_t c = b;
        std::size_t len = 1;
        if (b >= 0xF0 && i + 3 < text.size()) {
            len = 4;
            c = ((b & 0x07u) << 18) | ((text[i + 1] & 0x3Fu) << 12) | ((text[i + 2] & 0x3Fu) << 6) |
                (text[i + 3] & 0x3Fu);
        } else if (b >= 0xE0 && i + 2 < text.size()) {
            len = 3;
            c = ((b & 0x0Fu) << 12) | ((text[i + 1] & 0x3Fu) << 6) | (text[i + 2] & 0x3Fu);
        } else if (b >= 0xC0 && i + 1 < text.size()) {
            len = 2;
            c = ((b & 0x1Fu) << 6) | (text[i + 1] & 0x3Fu);
        }
        if (len > 1) {
            // Multi-byte sequences are printable text: copy them unchanged
            // unless they encode a C1 control.
            if (c >= 0x80 && c < 0xa0) {
                append_escaped(out, c, '"');
            } else {
                out.append(text.substr(i, len));
            }
        } else {
            append_escaped(out, c, '"');
        }
        i += len;
    }
    out += '"';
    return out;
}

namespace {

// Binary search for the first range whose inclusive end is not below c; c is covered if that range
// also starts at or before it. The table must stay sorted and free of overlaps for this to hold.
bool non_printable(char32_t c) {
    std::size_t lo = 0;
    std::size_t hi = kNonPrintableRanges.size();
    while (lo < hi) {
        const std::size_t mid = (lo + hi) / 2;
        if (kNonPrintableRanges[mid].second < c) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return lo < kNonPrintableRanges.size() && kNonPrintableRanges[lo].first <= c;
}

}  // namespace

std::string quoted_str(std::string_view text) {
    std::string out = "\"";
    std::size_t i = 0;
    while (i < text.size()) {
        auto [c, length] = format::decode_utf8_at(text, i);
        if (length == 0) {
            // Writes the escape as text, not the replacement character itself, and moves on by a
            // single byte so that decoding can resume at the next one.
            out += "\\u{fffd}";
            ++i;
            continue;
        }
        switch (c) {
            case U'\t': out += "\\t"; break;
            case U'\r': out += "\\r"; break;
            case U'\n': out += "\\n"; break;
            case U'\0': out += "\\x00"; break;
            case U'\\': out += "\\\\"; break;
            case U'"': out += "\\\""; break;
            default:
                // The table decides for every character without a short escape above, so a
                // printable one is copied as its original bytes.
                if (non_printable(c)) {
                    char buf[16];
                    std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
                    out += buf;
                } else {
                    out.append(text.substr(i, length));
                }
        }
        i += length;
    }
    out += '"';
    return out;
}

// Passing the single quote makes an apostrophe come out escaped, as '\''.
std::string debug_char(char32_t c) {
    std::string out = "'";
    append_escaped(out, c, '\'');
    out += '\'';
    return out;
}

}  // namespace veldrian_core::error
