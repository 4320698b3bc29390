// How every navigation record and frame reads its lines: epoch columns per
// layout, value fields and the presence rule, integer fields held as
// numbers, and the error each refusal becomes.
//
// Layout codes: 0 RINEX 3 and 4 (4-column indent), 1 RINEX 2 numbered
// records (3-column indent, two-digit year), 2 RINEX 2 records with a
// lettered token (epoch read as words).
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "rinex_nav/mod.hpp"
#include "validate/field_error.hpp"

namespace veldrian_core::rinex_nav {

using Departures = std::vector<NavParseError>;
using Lines = std::span<const std::string_view>;

// The decimal exponent of |value| written with twelve fraction digits
// (correctly rounded, so a mantissa rounding up to 10 carries).
int d19_12_exponent(double value) noexcept;
// A number counts as present only when that exponent fits two digits.
bool passes_presence_rule(double value) noexcept;

// The strict number rule (D or d exponent allowed) on trimmed text; none on
// any refusal. Same values as validate::strict_f64, without its allocation
// on the common path.
std::optional<double> read_number(std::string_view trimmed) noexcept;
// White space trimmed as validate::trim_white_space does, without decoding
// pure ASCII text.
std::string_view trim_field(std::string_view s) noexcept;
// Blank is none; a readable number passing the presence rule is present.
std::optional<double> present_number(std::string_view raw) noexcept;

std::expected<NavEpoch, NavParseError> parse_record_epoch(std::string_view line, std::uint8_t layout,
                                                          std::string_view token, const char* name,
                                                          bool forbid_leap_second);

struct WeekSow {
    std::uint32_t week = 0;
    double sow = 0.0;
};
std::expected<WeekSow, NavParseError> epoch_week_tow(const NavEpoch& epoch, TimeScale scale, std::string_view token);

// The flat field list of up to 10 lines: 4*count-1 values.
struct FieldList {
    std::array<std::optional<double>, 39> values{};
    std::size_t size = 0;
    const std::optional<double>& operator[](std::size_t i) const { return values[i]; }
};
FieldList record_fields(Lines lines, std::size_t count, std::uint8_t layout) noexcept;

// The raw text of flat field `index` (empty when the line is missing or short).
std::string_view raw_record_field(Lines lines, std::uint8_t layout, std::size_t index) noexcept;
// Field f (0 to 3) of an orbit line in layout-0 columns, raw.
std::string_view raw_orbit_field(std::string_view line, std::size_t f) noexcept;
std::array<std::optional<double>, 4> orbit_row(std::string_view line) noexcept;
std::optional<double> parse_f64(std::string_view line, std::size_t start, std::size_t end) noexcept;
// The value field (from 0, in line order) inside whose columns the line
// ends with text in them, a number that lost its last digits; none when
// every field is whole or wholly absent. `first_line`: the three fields
// after a record's epoch, else the four of an orbit line.
std::optional<std::size_t> cut_value_field(std::string_view line, std::uint8_t layout, bool first_line) noexcept;
// The value field (from 0) whose number is off its columns: D19.12 sets a
// number right-aligned to its field's last column with a two-digit
// exponent, so one that ends short of it, runs on into the next field, or
// ends in an exponent of one digit was moved and reads as another number;
// none when every field holds its number in place.
std::optional<std::size_t> off_column_field(std::string_view line, std::uint8_t layout, bool first_line) noexcept;

std::optional<double> stated_field(std::string_view text, const char* name, std::string_view token,
                                   Departures& departures);
std::expected<double, NavParseError> required_field(const FieldList& fields, std::size_t index, const char* name,
                                                    std::string_view token);
std::expected<std::optional<double>, NavParseError> optional_keplerian_delay(std::string_view text,
                                                                             const char* name,
                                                                             std::string_view token);

std::expected<std::uint32_t, NavParseError> finite_integral_u32(double value, const char* name,
                                                                std::string_view token);
std::expected<std::uint8_t, NavParseError> finite_integral_u8(double value, const char* name, std::uint8_t max,
                                                              std::string_view token);
std::expected<std::int8_t, NavParseError> finite_integral_i8(double value, const char* name,
                                                             std::string_view token);
std::expected<std::optional<std::uint32_t>, NavParseError> optional_integral_u32(std::string_view text,
                                                                                 std::string_view token);

std::expected<std::int64_t, NavParseError> strict_record_int(std::string_view line, std::size_t start,
                                                             std::size_t end, const char* name,
                                                             std::string_view token);
NavParseError map_record_field_error(const validate::FieldError& error, std::string_view token);

// One ExtraLines departure when a line at `expected` or later is not blank.
void check_extra_lines(Lines lines, std::size_t expected, std::string_view token, Departures& departures);

// White space only (or empty).
bool is_blank(std::string_view line) noexcept;

}  // namespace veldrian_core::rinex_nav
