// The whitespace text grid.
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "error/text_forms.hpp"
#include "geoid/loaders.hpp"
#include "validate/decimal_token.hpp"
#include "validate/numbers.hpp"

namespace veldrian_core::geoid {

namespace {

// Length of the UTF-8 white-space character at text[i], or 0. Bytes that
// are not valid UTF-8 are never white space.
std::size_t white_space_at(std::string_view text, std::size_t i) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    if (b0 < 0x80) return validate::is_unicode_white_space(b0) ? 1 : 0;
    if (b0 == 0xC2 && i + 1 < text.size()) {
        const auto b1 = static_cast<unsigned char>(text[i + 1]);
        return b1 == 0x85 || b1 == 0xA0 ? 2 : 0;  // U+0085, U+00A0
    }
    if ((b0 & 0xF0) == 0xE0 && i + 2 < text.size()) {
        const auto b1 = static_cast<unsigned char>(text[i + 1]);
        const auto b2 = static_cast<unsigned char>(text[i + 2]);
        if ((b1 & 0xC0) != 0x80 || (b2 & 0xC0) != 0x80) return 0;
        const char32_t cp = (char32_t(b0 & 0x0F) << 12) | (char32_t(b1 & 0x3F) << 6) | (b2 & 0x3F);
        return cp >= 0x800 && validate::is_unicode_white_space(cp) ? 3 : 0;
    }
    return 0;
}

// The token stream of the text: comments removed, line structure ignored.
class Tokens {
public:
    explicit Tokens(std::string_view text) : text_(text) {}

    // The next token, or nothing at the end of the text.
    std::optional<std::string_view> next() {
        skip_separators();
        if (pos_ >= text_.size()) return std::nullopt;
        const std::size_t start = pos_;
        while (pos_ < text_.size() && text_[pos_] != '#' && white_space_at(text_, pos_) == 0) ++pos_;
        return text_.substr(start, pos_ - start);
    }

    // Bytes not yet read; every further token takes at least two of them
    // (itself and a separator), but the last.
    std::size_t remaining() const { return text_.size() - pos_; }

private:
    void skip_separators() {
        while (pos_ < text_.size()) {
            if (text_[pos_] == '#') {
                const std::size_t end = text_.find('\n', pos_);
                pos_ = end == std::string_view::npos ? text_.size() : end;
                continue;
            }
            const std::size_t n = white_space_at(text_, pos_);
            if (n == 0) return;
            pos_ += n;
        }
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

std::unexpected<GeoidError> parse_error(std::string reason) {
    return std::unexpected(GeoidError::parse(std::move(reason)));
}

std::expected<double, GeoidError> header_field(Tokens& tokens, const char* name) {
    const auto token = tokens.next();
    if (!token) return parse_error(std::string("missing header field ") + name);
    const auto value = validate::decimal_token(*token);
    if (!value) {
        return parse_error(std::string("header field ") + name + " is not a number: " + error::debug_str(*token));
    }
    return *value;
}

// A count: whole, finite and at least 1; counts beyond the 64-bit range
// are taken as its largest value and fail the overflow or sample tests.
std::expected<std::size_t, GeoidError> count_field(Tokens& tokens, const char* name) {
    auto value = header_field(tokens, name);
    if (!value) return std::unexpected(std::move(value.error()));
    const double v = *value;
    if (!std::isfinite(v) || v != std::floor(v) || v < 1.0) {
        return parse_error(std::string(name) + " must be a positive integer, got " + error::display_f64(v));
    }
    if (v >= 18446744073709551616.0) return std::numeric_limits<std::size_t>::max();
    return static_cast<std::size_t>(v);
}

}  // namespace

std::expected<GeoidGrid, GeoidError> from_text(std::string_view text) {
    Tokens tokens(text);
    double header[4];
    constexpr const char* kNames[4] = {"lat_min", "lon_min", "dlat", "dlon"};
    for (int k = 0; k < 4; ++k) {
        auto value = header_field(tokens, kNames[k]);
        if (!value) return std::unexpected(std::move(value.error()));
        header[k] = *value;
    }
    auto n_lat = count_field(tokens, "n_lat");
    if (!n_lat) return std::unexpected(std::move(n_lat.error()));
    auto n_lon = count_field(tokens, "n_lon");
    if (!n_lon) return std::unexpected(std::move(n_lon.error()));
    std::size_t expected = 0;
    if (__builtin_mul_overflow(*n_lat, *n_lon, &expected)) return parse_error("n_lat * n_lon overflows");

    // A header alone may claim any number of samples: reserve no more than
    // the rest of the text could hold.
    std::vector<double> samples;
    samples.reserve(std::min(expected, tokens.remaining() / 2 + 1));
    while (const auto token = tokens.next()) {
        const auto value = validate::decimal_token(*token);
        if (!value) return parse_error("sample is not a number: " + error::debug_str(*token));
        samples.push_back(*value);
    }
    return GeoidGrid::make(header[0], header[1], header[2], header[3], *n_lat, *n_lon, std::move(samples));
}

}  // namespace veldrian_core::geoid
