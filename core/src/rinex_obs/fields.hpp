// Strict field tokens and header-line preparation of the observation reader.
// Every number the reader keeps goes through these readers, so a refusal
// always names the field and quotes the line it came from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.hpp"
#include "validate/field_error.hpp"

namespace veldrian_core::rinex_obs {

using error::Error;

// Columns a..b (1-based, inclusive) of a line; the part that exists.
inline std::string_view cols(std::string_view line, std::size_t a, std::size_t b) {
    if (a == 0) a = 1;
    if (a > line.size() || b < a) return {};
    const std::size_t end = b < line.size() ? b : line.size();
    return line.substr(a - 1, end - (a - 1));
}
// Columns a.. to the end of the line.
inline std::string_view cols_from(std::string_view line, std::size_t a) {
    if (a == 0) a = 1;
    if (a > line.size()) return {};
    return line.substr(a - 1);
}

// ASCII-and-Unicode white-space trimming (the shared validator's rule).
std::string_view trim(std::string_view text);
inline bool is_blank(std::string_view text) { return trim(text).empty(); }
bool is_ascii(std::string_view text);

// The whitespace tokens of a text, appended to `out` (cleared first).
void split_tokens(std::string_view text, std::vector<std::string_view>& out);

// "RINEX OBS invalid {field}: {error} in {line}".
Error field_error(const validate::FieldError& error, std::string_view line);
inline Error map_field_error(const validate::FieldError& error, std::string_view line) {
    return field_error(error, line);
}
// "RINEX OBS invalid {field}: {value} is not representable in its F{w}.{d} field in {line}".
Error fixed_field_error(std::string_view field, double value, unsigned width, unsigned decimals,
                        std::string_view line);

std::expected<std::uint8_t, Error> strict_flag_token(std::string_view token, std::string_view line);
std::expected<std::size_t, Error> strict_size_token(std::string_view token, const char* field, std::string_view line);
std::expected<std::int32_t, Error> strict_i32_token(std::string_view token, const char* field, std::string_view line);
std::expected<std::uint32_t, Error> strict_u32_token(std::string_view token, const char* field, std::string_view line);
std::expected<std::int64_t, Error> strict_i64_token(std::string_view token, const char* field, std::string_view line);
std::expected<double, Error> strict_f64_token(std::string_view token, const char* field, std::string_view line);

// The value when it survives an F{width}.{decimals} field (non-finite values
// pass), else the fixed-field error.
std::expected<double, Error> exact_in_field(unsigned width, unsigned decimals, std::string_view field,
                                            std::string_view line, double value);

// Every byte outside printable ASCII replaced by as many spaces as its
// character's encoded length, so columns keep their places.
std::string printable_ascii_header_columns(std::string_view line);
// A misplaced known label moved to column 61; otherwise the line unchanged.
std::string normalize_header_line(std::string line);
// A header line as the reader takes it: its label in place, and printable
// ASCII in its data columns; the free text of a line that carries no
// control byte keeps its characters as written (a name in UTF-8).
std::string header_line_as_read(std::string_view raw);
// Every character of code 128 or above replaced by one space.
std::string ascii_fixed_columns(std::string_view text);

// The header label: columns 61 onward, trimmed.
inline std::string_view header_label(std::string_view line) {
    return line.size() > 60 ? trim(line.substr(60)) : std::string_view{};
}

// The quoted form of a text in messages.
std::string quoted(std::string_view text);
// Shortest decimal of a number in messages (2 for 2.0).
std::string num(double value);

}  // namespace veldrian_core::rinex_obs
