/*
 * Turns doubles, texts and named fields into the pieces of a repr string. The shortest forms of a
 * finite double start from its absolute value: `shortest_digits` splits it into digits and a
 * decimal exponent, `positional` or `debug_float` lays these out, and the sign goes on last.
 * `fixed` and `exponent` take their digits from `snprintf` instead and leave non-finite values to
 * `shortest_decimal`. `Repr` only joins texts that are already formatted.
 */
#include "kit/repr.hpp"
#include "kit/repr_list.hpp"
#include "kit/repr_numbers.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace veldrian::bind {
namespace {

// Shortest round-trip digits of a finite, non-negative double and its
// decimal exponent p with value = 0.d1d2...dk * 10^p.
struct Digits {
    std::string digits;
    int point = 0;
};

// For 1234.5, `to_chars` writes "1.2345e+03", which gives digits "12345" and point 4. Zero gives
// "0" and point 1. The buffer has room to spare: the longest result is 17 digits, a point and a
// three-digit exponent.
Digits shortest_digits(double magnitude) {
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::scientific);
    std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
    std::size_t e = text.find('e');
    Digits out;
    for (char c : text.substr(0, e)) {
        if (c != '.') {
            out.digits.push_back(c);
        }
    }
    int exponent = 0;
    std::string_view exp_text = text.substr(e + 1);
    // `from_chars` refuses a leading plus sign and would leave the exponent at 0.
    if (!exp_text.empty() && exp_text.front() == '+') {
        exp_text.remove_prefix(1);
    }
    std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);
    out.point = exponent + 1;
    return out;
}

std::string positional(const Digits& d) {
    const int k = static_cast<int>(d.digits.size());
    if (d.digits == "0") {
        return "0";
    }
    // Digits "12" with point -3 become "0.00012".
    if (d.point <= 0) {
        return "0." + std::string(static_cast<std::size_t>(-d.point), '0') + d.digits;
    }
    if (d.point < k) {
        return d.digits.substr(0, static_cast<std::size_t>(d.point)) + "." +
               d.digits.substr(static_cast<std::size_t>(d.point));
    }
    // The point lies at or past the last digit, so zeros fill the gap: "12" with point 4 is
    // "1200".
    return d.digits + std::string(static_cast<std::size_t>(d.point - k), '0');
}

void append_code_point_escape(std::string& out, unsigned code_point) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "\\u{%x}", code_point);
    out += buffer;
}

}  // namespace

std::string shortest_decimal(double value) {
    if (std::isnan(value)) {
        return "NaN";
    }
    if (std::isinf(value)) {
        return value < 0 ? "-inf" : "inf";
    }
    std::string text = positional(shortest_digits(std::fabs(value)));
    // `signbit` rather than `value < 0`, so negative zero prints as "-0".
    return std::signbit(value) ? "-" + text : text;
}

std::string plain(double value) { return shortest_decimal(value); }
std::string plain(bool value) { return value ? "true" : "false"; }
std::string plain(std::string_view text) { return std::string(text); }
std::string plain(const char* text) { return std::string(text); }

std::string debug_float(double value) {
    if (std::isnan(value)) {
        return "NaN";
    }
    if (std::isinf(value)) {
        return value < 0 ? "-inf" : "inf";
    }
    const double magnitude = std::fabs(value);
    std::string text;
    // Zero is kept out of the exponent form and prints as "0.0".
    if (magnitude != 0.0 && (magnitude < 1e-4 || magnitude >= 1e16)) {
        Digits d = shortest_digits(magnitude);
        text = d.digits.substr(0, 1);
        if (d.digits.size() > 1) {
            text += "." + d.digits.substr(1);
        }
        // `point` counts from before the first digit, the printed exponent from after it: 1.5e-5
        // has point -4 and prints "1.5e-5".
        text += "e" + std::to_string(d.point - 1);
    } else {
        text = positional(shortest_digits(magnitude));
        if (text.find('.') == std::string::npos) {
            text += ".0";
        }
    }
    return std::signbit(value) ? "-" + text : text;
}

std::string fixed(double value, int digits) {
    if (!std::isfinite(value)) {
        return shortest_decimal(value);
    }
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, "%.*f", digits, value);
    return buffer;
}

// `snprintf` pads the exponent to at least two digits, so it is parsed and written again:
// "2.5e-03" becomes "2.5e-3".
std::string exponent(double value, int digits) {
    if (!std::isfinite(value)) {
        return shortest_decimal(value);
    }
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*e", digits, value);
    std::string text(buffer);
    const std::size_t e = text.find('e');
    int power = 0;
    std::string_view exp_text(text.data() + e + 1, text.size() - e - 1);
    if (!exp_text.empty() && exp_text.front() == '+') {
        exp_text.remove_prefix(1);
    }
    std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), power);
    return text.substr(0, e + 1) + std::to_string(power);
}

std::string debug_text(std::string_view text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        switch (byte) {
            // `continue` moves on to the next byte of the text, past the checks below the switch.
            case '"': out += "\\\""; continue;
            case '\\': out += "\\\\"; continue;
            case '\n': out += "\\n"; continue;
            case '\r': out += "\\r"; continue;
            case '\t': out += "\\t"; continue;
            case '\0': out += "\\x00"; continue;
            default: break;
        }
        if (byte < 0x20 || byte == 0x7f) {
            append_code_point_escape(out, byte);
        } else if (byte == 0xc2 && i + 1 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
            // C1 control characters, U+0080 to U+009F.
            append_code_point_escape(out, static_cast<unsigned char>(text[i + 1]));
            // The second byte equals the code point (C2 85 is U+0085) and is already written, so
            // it is skipped.
            ++i;
        } else {
            // Other UTF-8 sequences pass through byte by byte, unchanged.
            out.push_back(static_cast<char>(byte));
        }
    }
    out += "\"";
    return out;
}

Repr::Repr(std::string_view class_name) : text_(class_name) { text_ += "("; }

// `value` goes in as given, so quoting and escaping must be done beforehand, as by `debug_text`.
Repr& Repr::field(std::string_view name, std::string_view value) {
    if (!first_) {
        text_ += ", ";
    }
    first_ = false;
    text_ += name;
    text_ += "=";
    text_ += value;
    return *this;
}

// The closing bracket goes on a copy, so fields can still be added after a call.
std::string Repr::str() const { return text_ + ")"; }

std::string debug_float_list(std::span<const double> values) {
    std::string out = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) out += ", ";
        out += debug_float(values[i]);
    }
    return out + "]";
}

}  // namespace veldrian::bind
