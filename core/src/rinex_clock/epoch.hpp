// Clock epochs in their three spellings (civil fields, a split Julian date
// in a time scale, GPS seconds) and the exact arithmetic between them, with
// the ordering, differencing and sampling of clock points built on it.
//
// Every conversion starts from exact values (civil fields carry
// femtoseconds, doubles count at their exact binary value) and rounds once;
// a conversion back is accepted only when it reproduces the stored bits. A
// UTC "23:59:60" label is an instant of its own, held against the next
// day's midnight with a small negative fraction, and UTC elapsed time adds
// TAI-UTC so that differences run straight across leap seconds.
//
// Nothing here raises: a conversion that names no epoch returns nothing (or,
// for the two split constructors, the field error of the refused fields).
#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <variant>

#include "astro/time/exact_seconds.hpp"
#include "astro/time/model.hpp"
#include "astro/time/time_scale.hpp"
#include "rinex_clock/clock_epoch.hpp"
#include "validate/civil.hpp"
#include "validate/field_error.hpp"

namespace veldrian_core::rinex_clock {

struct ClockPoint;

using astro::time::TimeScale;
using astro::time::exact::ExactSeconds;
using astro::time::model::Instant;
using astro::time::model::JulianDateSplit;
using validate::ValidCivilFemtosecond;

// The GPS epoch 1980-01-06 00:00:00 as seconds after Julian date 0, and J2000
// as seconds after the GPS epoch.
inline constexpr std::int64_t kGpsEpochJdSeconds = 211182724800;
inline constexpr std::int64_t kGpsEpochToJ2000S = 630763200;
// GPS seconds of 0001-01-01 00:00:00 and of 10000-01-01 00:00:00: a point's
// GPS seconds lie in [first, end).
inline constexpr double kFirstCivilGpsSeconds = -62451561600.0;
inline constexpr double kEndCivilGpsSeconds = 253086336000.0;

// The exact spelling a point's instant came from.
struct PointEpochSource {
    struct None { friend bool operator==(const None&, const None&) = default; };
    struct Civil { ValidCivilFemtosecond fields; friend bool operator==(const Civil&, const Civil&) = default; };
    struct GpsSeconds { double seconds = 0.0; friend bool operator==(const GpsSeconds&, const GpsSeconds&) = default; };

    using Value = std::variant<None, Civil, GpsSeconds>;
    Value value;

    static PointEpochSource none() { return {None{}}; }
    static PointEpochSource civil(const ValidCivilFemtosecond& fields) { return {Civil{fields}}; }
    static PointEpochSource gps_seconds(double seconds) { return {GpsSeconds{seconds}}; }

    friend bool operator==(const PointEpochSource&, const PointEpochSource&) = default;
};

// An instant with the spelling it came from.
struct PointEpochRef {
    const Instant& instant;
    const PointEpochSource& source;
};

// ------------------------------------------------- civil fields and splits

// The record's second read as the decimal it prints as, to 15 decimals (half
// up on the 16th), and validated as civil time; a 23:59:60 label only when
// leap labels are not refused and the day ends with a positive leap second.
std::optional<ValidCivilFemtosecond> clock_epoch_to_civil(const ClockEpoch& epoch, bool refuse_leap_label);

// Midnight of the date and the exact time of day over 86400 s, rounded once.
// A UTC second-60 label: the next midnight and (second - 61 s) / 86400 s.
// InvalidCivilDate on "civil datetime" for a year below 1 or a result that
// is not finite or has |fraction| > 1.
std::expected<JulianDateSplit, validate::FieldError> civil_to_julian_split(const ValidCivilFemtosecond& civil,
                                                                           TimeScale scale);
// The same split in plain double arithmetic, as other code built instants.
std::optional<JulianDateSplit> civil_to_julian_split_2x(const ValidCivilFemtosecond& civil, TimeScale scale);
std::expected<Instant, validate::FieldError> civil_to_instant(TimeScale scale, const ValidCivilFemtosecond& civil);
// Leap labels pass only in UTC.
std::optional<Instant> civil_to_clock_instant(TimeScale scale, const ClockEpoch& epoch);
// A split read back as civil fields on the 0.1 ns grid, kept only when they
// split back to exactly the same two parts.
std::optional<ValidCivilFemtosecond> civil_read_as_split(double whole, double fraction, TimeScale scale);

// ----------------------------------------------------------- GPS seconds

// The fields counted as GPS time from 1980-01-06, exact, rounded once;
// whatever scale the product is in. None outside years 1 to 9999.
std::optional<double> gps_seconds_from_civil(const ValidCivilFemtosecond& civil);
// A leap-second label has no GPS seconds.
std::optional<double> civil_to_gps_seconds(const ClockEpoch& epoch);
// GPS seconds of a point: only split instants in GPST or QZSST have any.
std::optional<double> point_gps_seconds(const Instant& instant, const PointEpochSource& source);
// g - 630763200 s exactly, for a finite g.
std::optional<ExactSeconds> gps_exact_j2000_seconds(double gps_seconds);
// The GPST split of GPS seconds: whole = floor(g / 86400) + 2444244.5, the
// fraction in [0, 1) of that day. None when the parts are not finite or the
// fraction exceeds 1 in magnitude.
std::optional<JulianDateSplit> gps_seconds_split(double gps_seconds);

// ----------------------------------------------------- restating epochs

// The civil fields of an instant at the nearest microsecond (femtoseconds
// 0), with 23:59:60 inside a UTC leap second. None for parts that are not
// finite or lie beyond any representable day.
std::optional<ValidCivilFemtosecond> instant_to_valid_civil(const Instant& instant);
// The fields rounded to the microsecond (half up) with the carry run through
// the calendar; none past year 9999.
std::optional<ValidCivilFemtosecond> nearest_microsecond_civil(const ValidCivilFemtosecond& civil);
// Whether writing the fields reproduces the instant exactly, by any of the
// ways instants are built from civil fields.
bool civil_restates_instant(const ValidCivilFemtosecond& civil, const Instant& instant);

// ---------------------------------------------- elapsed time and ordering

// TAI-UTC in force on the UTC day that holds the instant; NaN when it
// cannot be found.
double utc_leap_count(double whole, double fraction);
// Exact seconds since J2000 along the instant's scale (UTC made continuous
// by TAI-UTC); none for a nanosecond instant.
std::optional<ExactSeconds> elapsed_seconds(const Instant& instant, const PointEpochSource& source);
// Only split instants of one scale (QZSST counting as GPST) compare.
std::optional<std::weak_ordering> compare_elapsed(PointEpochRef a, PointEpochRef b);
// a - b in seconds, exactly and rounded once.
std::optional<double> seconds_between(PointEpochRef a, PointEpochRef b);
// A total order: scale, then split before nanoseconds, then time.
std::weak_ordering epoch_cmp(const Instant& a, const Instant& b);

// ------------------------------------------------------------- sampling

// Linear interpolation of the bias between the points around the query, or
// the bias of a point equal to it; never extrapolates. The points must be in
// time order on one scale: the bracket is found by bisection.
std::optional<double> interpolate(std::span<const ClockPoint> points, PointEpochRef query);
// The bias of the single point whose GPS seconds equal `gps_seconds`; none
// for no point or several.
std::optional<double> sample_at_gps_seconds(std::span<const ClockPoint> points, const Instant& query,
                                            double gps_seconds);

}  // namespace veldrian_core::rinex_clock
