// Small text helpers of the SP3 reader. The reader has already refused any
// byte outside ASCII, so white space is the ASCII set (tab to carriage
// return, and the blank).
#pragma once

#include <string_view>

namespace veldrian_core::sp3 {

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

constexpr std::string_view trim_ascii(std::string_view t) {
    std::size_t b = 0;
    std::size_t e = t.size();
    while (b < e && is_ascii_space(t[b])) ++b;
    while (e > b && is_ascii_space(t[e - 1])) --e;
    return t.substr(b, e - b);
}

constexpr std::string_view trim_ascii_end(std::string_view t) {
    std::size_t e = t.size();
    while (e > 0 && is_ascii_space(t[e - 1])) --e;
    return t.substr(0, e);
}

}  // namespace veldrian_core::sp3
