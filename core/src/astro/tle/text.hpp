// Small text and number helpers shared by the element-set reader and
// writer (and by the element-set file reader, which trims the same way).
#pragma once

#include <string_view>

namespace veldrian_core::astro::tle::detail {

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

constexpr std::string_view trim_end(std::string_view s) {
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}
constexpr std::string_view trim(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    return trim_end(s);
}

// 10^exponent by square-and-multiply over the bits of |exponent|, the
// reciprocal taken once at the end: the writer compares decoded values bit
// for bit, so this exact sequence of operations is part of the format.
constexpr double power_of_ten(int exponent) {
    unsigned k = exponent < 0 ? 0u - static_cast<unsigned>(exponent) : static_cast<unsigned>(exponent);
    double result = 1.0;
    double base = 10.0;
    while (k != 0) {
        if (k & 1u) result *= base;
        base *= base;
        k >>= 1;
    }
    return exponent < 0 ? 1.0 / result : result;
}

}  // namespace veldrian_core::astro::tle::detail
