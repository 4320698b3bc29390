// Field decoders of the SP3 text: coordinates, clocks, flags, accuracy
// exponents, bases, satellite tokens, the fixed-field representability test,
// epoch conversions and accuracy decoding. Shared by the reader, the writer's
// epoch restatement and the record-accuracy queries.
//
// Columns in the comments are 1-based; the functions take 0-based
// half-open byte ranges.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "astro/time/model.hpp"
#include "error/error.hpp"
#include "sp3/model.hpp"
#include "validate/civil.hpp"
#include "validate/field_error.hpp"

namespace veldrian_core::sp3 {

// Ten-nanosecond ticks per second and per day.
inline constexpr std::int64_t kTicksPerSecond = 100000000;
inline constexpr std::int64_t kTicksPerDay = 8640000000000;

// Sentinel exponents and unit scales of the accuracy decoding.
inline constexpr std::uint16_t kAxisTooLargeCode = 99;
inline constexpr std::uint16_t kClockTooLargeCode = 999;
inline constexpr double kPositionSigmaScale = 0.001;           // mm -> m
inline constexpr double kClockSigmaScale = 0.000299792458;     // ps -> m
inline constexpr double kVelocitySigmaScale = 1e-7;            // 1e-4 mm/s -> m/s
inline constexpr double kClockRateSigmaScale = 2.99792458e-8;  // 1e-4 ps/s -> m/s

// "SP3 {field error} in {line quoted}".
error::Error map_field_error(const validate::FieldError& field_error, std::string_view line);

// The value unchanged when writing it with `decimals` fixed decimals (within
// `width` characters when has_width) reads back as the same double; else
// "SP3 {name} {value} is not representable in its F{w}.{d} field in {line}".
// Non-finite values pass.
std::expected<double, error::Error> exact_in_field(bool has_width, unsigned width, unsigned decimals,
                                                   const char* name, std::string_view line, double value);

// Columns start..end of a record, a strict "coordinate" field that must fit
// F14.6 exactly.
std::expected<double, error::Error> parse_coord(std::string_view line, std::size_t start, std::size_t end);

// Columns 47-60: absent for a short line, a blank field or the bad-clock
// magnitude; otherwise a strict "clock" field that must fit F14.6 exactly.
std::expected<std::optional<double>, error::Error> parse_clock_us(std::string_view line);

// The four numbers of a position or velocity record (columns 5-18, 19-32,
// 33-46, 47-60) when each is in its usual form: blanks, an optional sign,
// one to seven digits, the point in the field's eighth place and six
// decimals. They are then the values parse_coord reads, and the fourth is
// the value parse_clock_us reads before its bad-clock rule. False when the
// line is shorter or any field takes another form; nothing is judged then.
bool read_usual_record_numbers(std::string_view line, std::array<double, 4>& out);

// The record's value fields against their F14.6 columns, for a line whose
// numbers read but not all in the usual form: a plain decimal of one to six
// decimals must hold its point in the field's eighth place, or stand
// right-aligned with fewer decimals where no other field of the line is in
// the usual form; else the value was moved off its columns and is refused
// ("SP3 {position|velocity} record {field} field, columns {a}-{b}, holds
// ..."). Other texts (no point, an exponent, seven decimals) and a clock
// read as absent are not judged here. `record` is 'P' or 'V'.
std::expected<void, error::Error> check_record_columns(std::string_view line, bool clock_present, char record);

// Columns 75, 76, 79, 80 (upper-case letters only).
Sp3Flags parse_flags(std::string_view line);

// Columns 62-63, 65-66, 68-69, 71-73: x, y, z, clock exponents.
std::expected<std::array<std::optional<std::int16_t>, 4>, error::Error> parse_accuracy_codes(std::string_view line);

// A "%f" base field: blank is absent, otherwise a strict finite number.
std::expected<std::optional<double>, error::Error> parse_pf_base(std::string_view line, std::size_t start,
                                                                std::size_t end, const char* name);

// A record or header satellite token. Digits alone name a GPS satellite only
// while the version is a or not yet known.
std::optional<GnssSatelliteId> parse_sv_token(std::string_view text, std::optional<Sp3Version> version);

// Split Julian date of a validated civil reading: the whole part at 0 h, the
// time of day as the fraction; a leap second counts from the next midnight
// (slightly negative fraction).
std::expected<astro::time::model::JulianDateSplit, astro::time::TimeModelError> civil_to_julian_split(
    const validate::ValidCivilSecond& civil);
// The same by one floating division of the day's seconds, for checking a
// restated epoch.
std::optional<astro::time::model::JulianDateSplit> civil_to_julian_split_2x(const validate::ValidCivilSecond& civil);

// Plain decimal seconds ("12.5", "0.123456780") as 10 ns ticks; absent for
// a sign, exponent, other character or a ninth non-zero decimal.
std::optional<__int128> decimal_seconds_to_ticks(std::string_view text);

// base^exponent * scale as an accuracy value.
Sp3AccuracyValue decode_accuracy(std::optional<std::int16_t> exponent, std::uint16_t too_large_code,
                                 std::optional<double> base, double scale);

// "\"text\"" with string-literal escapes, as messages quote lines.
std::string quote_line(std::string_view line);

// The refusal of a line whose blank column `gap` between fixed fields holds
// a character: a value moved over its neighbour's column, which both would
// read as other values. `holds` opens the text ("SP3 header line 2 holds"),
// `their` names whose fields ("its", "their"), `read_as` what the moved
// value would pass for ("another number").
std::string off_columns_refusal(std::string_view holds, std::string_view their, std::string_view read_as,
                                std::string_view line, std::size_t gap);

}  // namespace veldrian_core::sp3
