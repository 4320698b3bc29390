// Small text helpers of the bias module: the struct-like text form of
// departures and notices, and the plain decimal integer that epochs and
// exponents are written in.
#pragma once

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "error/text_forms.hpp"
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
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    if (negative) {
        // Read with the sign so that the type's minimum is reachable.
        std::string signed_text = "-";
        signed_text += text;
        T value{};
        const auto [end, ec] = std::from_chars(signed_text.data(), signed_text.data() + signed_text.size(), value);
        if (ec != std::errc() || end != signed_text.data() + signed_text.size()) return std::nullopt;
        return value;
    }
    T value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace veldrian_core::bias
