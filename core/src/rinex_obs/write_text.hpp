// Fixed-field formatting of the observation writer: integers and decimals
// right-aligned (a value too wide widens its field), texts padded.
#pragma once

#include <charconv>
#include <cstddef>
#include <string>
#include <string_view>

namespace veldrian_core::rinex_obs::write::text {

// Fw.d: exact decimal rounding of the stored double, right-aligned in w.
inline void fixed(std::string& out, double value, std::size_t width, int decimals) {
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    const std::size_t len = r.ec == std::errc() ? static_cast<std::size_t>(r.ptr - buf) : 0;
    if (len < width) out.append(width - len, ' ');
    out.append(buf, len);
}

// In: right-aligned in n.
inline void int_right(std::string& out, long long value, std::size_t width) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    const std::size_t len = static_cast<std::size_t>(r.ptr - buf);
    if (len < width) out.append(width - len, ' ');
    out.append(buf, len);
}

// In.n: zero-padded to n digits (a sign stays in front).
inline void int_zero(std::string& out, long long value, std::size_t width) {
    char buf[32];
    const bool negative = value < 0;
    unsigned long long magnitude = negative ? 0ULL - static_cast<unsigned long long>(value)
                                            : static_cast<unsigned long long>(value);
    auto r = std::to_chars(buf, buf + sizeof buf, magnitude);
    const std::size_t len = static_cast<std::size_t>(r.ptr - buf);
    if (negative) out += '-';
    const std::size_t digits = negative && width > 0 ? width - 1 : width;
    if (len < digits) out.append(digits - len, '0');
    out.append(buf, len);
}

inline void text_left(std::string& out, std::string_view value, std::size_t width) {
    out.append(value);
    if (value.size() < width) out.append(width - value.size(), ' ');
}

inline void text_right(std::string& out, std::string_view value, std::size_t width) {
    if (value.size() < width) out.append(width - value.size(), ' ');
    out.append(value);
}

}  // namespace veldrian_core::rinex_obs::write::text
