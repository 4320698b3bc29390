// Small text helpers of the bias module: the struct-like text form of
// departures and notices, and the plain decimal integer that epochs and
// exponents are written in.
#pragma once

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "error/text_forms.hpp"
#include "interrupt/interrupt.hpp"
#include "validate/numbers.hpp"

namespace veldrian_core::bias {

// The ASCII members of Unicode White_Space: tab to carriage return, space.
inline bool is_ascii_unicode_white_space(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Trims white space at both ends, as validate::trim_white_space does, with
// the common all-ASCII edges settled without decoding the text.
inline std::string_view trim_white(std::string_view s) {
    while (!s.empty() && is_ascii_unicode_white_space(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && is_ascii_unicode_white_space(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    if (!s.empty() && (static_cast<unsigned char>(s.front()) >= 0x80 || static_cast<unsigned char>(s.back()) >= 0x80)) {
        return validate::trim_white_space(s);
    }
    return s;
}

// Whether every byte is ASCII, eight bytes at a time.
inline bool is_ascii(std::string_view s) {
    std::size_t i = 0;
    for (; i + 8 <= s.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, s.data() + i, 8);
        if ((word & 0x8080808080808080ULL) != 0) return false;
    }
    for (; i < s.size(); ++i) {
        if (static_cast<unsigned char>(s[i]) >= 0x80) return false;
    }
    return true;
}

// Name { field: value, ... }, or the bare name when no field was added.
class StructText {
public:
    explicit StructText(std::string_view name) : out_(name) {}
    StructText& text(std::string_view field, std::string_view value) {
        return raw(field, error::debug_str(value));
    }
    template <typename T>
    StructText& number(std::string_view field, T value) {
        return raw(field, std::to_string(value));
    }
    StructText& raw(std::string_view field, std::string_view value) {
        out_ += first_ ? " { " : ", ";
        first_ = false;
        out_ += field;
        out_ += ": ";
        out_ += value;
        return *this;
    }
    std::string str() const { return first_ ? out_ : out_ + " }"; }

private:
    std::string out_;
    bool first_ = true;
};

// An optional sign (a minus only for signed T), then ASCII digits only, the
// whole text; no blanks. Out of range or anything else gives nothing.
template <typename T>
std::optional<T> parse_plain_integer(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        if (negative && !std::is_signed_v<T>) return std::nullopt;
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    // The magnitude in unsigned 64 bits, refused past the type's limit (one
    // more for a negative signed value, so that its minimum is reachable).
    using U = std::make_unsigned_t<T>;
    const std::uint64_t limit =
        static_cast<std::uint64_t>(std::numeric_limits<U>::max() >> (std::is_signed_v<T> ? 1 : 0)) + (negative ? 1 : 0);
    std::uint64_t magnitude = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (magnitude > (limit - digit) / 10) return std::nullopt;
        magnitude = magnitude * 10 + digit;
    }
    if (negative && magnitude != 0) return static_cast<T>(static_cast<T>(0) - static_cast<T>(magnitude - 1) - static_cast<T>(1));
    return static_cast<T>(magnitude);
}

// A decimal number of the plain form [sign] digits [. digits] [exponent
// letter E, e, D or d, sign, digits], read as validate::strict_f64 reads it;
// nothing for any other text (a caller then asks strict_f64 itself, which
// settles blanks, words, underflow and every refusal).
inline std::optional<double> plain_decimal(std::string_view text) {
    char buffer[64];
    if (text.empty() || text.size() >= sizeof buffer) return std::nullopt;
    std::size_t n = 0;
    std::size_t i = 0;
    if (text[i] == '+' || text[i] == '-') {
        if (text[i] == '-') buffer[n++] = '-';
        ++i;
    }
    std::size_t digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') buffer[n++] = text[i++], ++digits;
    if (i < text.size() && text[i] == '.') {
        buffer[n++] = text[i++];
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') buffer[n++] = text[i++], ++digits;
    }
    if (digits == 0) return std::nullopt;
    if (i < text.size() && (text[i] == 'E' || text[i] == 'e' || text[i] == 'D' || text[i] == 'd')) {
        buffer[n++] = 'e';
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) buffer[n++] = text[i++];
        std::size_t exponent_digits = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') buffer[n++] = text[i++], ++exponent_digits;
        if (exponent_digits == 0) return std::nullopt;
    }
    if (i != text.size()) return std::nullopt;
    double value = 0.0;
    const auto [end, ec] = std::from_chars(buffer, buffer + n, value);
    if (ec != std::errc() || end != buffer + n || !std::isfinite(value)) return std::nullopt;
    return value;
}

}  // namespace veldrian_core::bias
