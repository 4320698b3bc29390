// The fast lane of the decimal field readers.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace veldrian_core::validate {

// [+-]digits[.digits] (the point may lead or end) with 1 to 15 digits: the
// digits and the power of ten are then exact doubles, so one division gives
// the correctly rounded value `strict_f64` gives for the same text. None for
// anything else (blanks, an exponent, more digits), which callers hand to
// their full reader.
inline std::optional<double> short_decimal(std::string_view text) {
    static constexpr double kPow10[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    std::size_t i = 0;
    bool negative = false;
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
        negative = text[0] == '-';
        i = 1;
    }
    std::uint64_t mantissa = 0;
    int digits = 0;
    int decimals = 0;
    bool point = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            if (++digits > 15) return std::nullopt;
            mantissa = mantissa * 10 + static_cast<std::uint64_t>(c - '0');
            if (point) ++decimals;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            return std::nullopt;
        }
    }
    if (digits == 0) return std::nullopt;
    const double v = static_cast<double>(mantissa) / kPow10[decimals];
    return negative ? -v : v;
}

}  // namespace veldrian_core::validate
