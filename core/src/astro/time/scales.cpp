/*
 * Turns a civil reading in some time scale into TT, TDB and UT1 Julian dates sharing one whole-day
 * part. A non-UTC label is shifted to TAI labels, or for GLONASST straight to UTC, and then takes
 * the same path as UTC input: validation, leap-second lookup, TT, then delta-T and the TDB series.
 * Delta-T comes from a table derived from the embedded UT1 rows while the date lies inside it, and
 * otherwise from a piecewise cubic model joined to that table. Table, coverage and model are
 * function-local statics built on first use, the model from the table, and read-only afterwards.
 */
#include "astro/time/scales.hpp"

#include "astro/math/integer.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "astro/math/elementary.hpp"
#include "astro/time/civil.hpp"
#include "validate/civil.hpp"

namespace veldrian_core::astro::time::scales {
namespace {

// JD = MJD + 2400000.5, so a whole MJD is a midnight.
constexpr double kMjdOffset = 2400000.5;
constexpr double kTtMinusTai = 32.184;
// The double nearest to 32.184 / 86400.
constexpr double kTtMinusTaiDays = 0.00037249999999999995;
// MJD 41317 is 1 January 1972 and MJD 37300 is 1 January 1961. From the first on, one offset
// serves the whole UTC day; between the two the offset drifts linearly within a segment; before
// the second it is constant.
constexpr std::int64_t kFirstStepMjd = 41317;
constexpr std::int64_t kFirstRateMjd = 37300;

// Coordinate-time constants.
constexpr double kT0 = 2443144.5003725;
constexpr double kLg = 6.969290134e-10;
constexpr double kLb = 1.550519768e-8;
constexpr double kOneMinusLb = 0.9999999844948023;
constexpr double kTdb0 = -6.55e-5;

// Maps a Julian date to a decimal year for the splines: (2451545 - 1721045) / 365.25 = 2000.
constexpr double kYearJdOrigin = 1721045.0;
constexpr double kDaysPerYear = 365.25;

// Converts by numeric value, so the two enums must keep matching enumerator values; reordering one
// of them would silently report the wrong kind.
TimeScaleInputErrorKind kind_from_field_error(validate::FieldErrorKind kind) noexcept {
    return static_cast<TimeScaleInputErrorKind>(static_cast<std::uint8_t>(kind));
}

bool is_leap_year(std::int64_t year) noexcept {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// Month numbers outside 1 to 12 fall into the default and give 31, so callers must bring the month
// into range first.
std::int32_t days_in_month(std::int64_t year, std::int64_t month) noexcept {
    switch (month) {
        case 4: case 6: case 9: case 11: return 30;
        case 2: return is_leap_year(year) ? 29 : 28;
        default: return 31;
    }
}

using astro::math::floor_div;

// TAI - UTC in force at a UTC label: the leap-second label itself counts as
// the second before it.
double tai_minus_utc_at_labels(const CalendarLabels& x) noexcept {
    // The day number belongs to noon, hence n - 0.5 for the midnight that starts the date. Capping
    // the second at 59 keeps 23:59:60 from spilling into the next day, where the new offset would
    // already apply.
    const double n = static_cast<double>(civil::day_number(x.year, x.month, x.day));
    const double sec = std::min(x.second, 59.0);
    return find_leap_seconds_in_table(n - 0.5 + (sec + x.hour * 3600.0 + x.minute * 60.0) / 86400.0);
}

// The offset from TAI of an atomic scale, or none.
std::optional<double> atomic_minus_tai(TimeScale scale) noexcept {
    // Offsets are scale minus TAI: GPST reads 19 s behind TAI, TT 32.184 s ahead. UTC, GLONASST
    // and the coordinate scales have no constant offset and give none, which callers use to tell
    // the groups apart.
    switch (scale) {
        case TimeScale::Tai: return 0.0;
        case TimeScale::Tt: return kTtMinusTai;
        case TimeScale::Gpst:
        case TimeScale::Gst:
        case TimeScale::Qzsst: return -19.0;
        case TimeScale::Bdt: return -33.0;
        default: return std::nullopt;
    }
}

bool is_coordinate_scale(TimeScale scale) noexcept {
    return scale == TimeScale::Tcg || scale == TimeScale::Tdb || scale == TimeScale::Tcb;
}

// GLONASST is UTC plus three hours, so its offset from TAI changes with each leap second just as
// UTC's does.
bool is_utc_based(TimeScale scale) noexcept { return scale == TimeScale::Utc || scale == TimeScale::Glonasst; }

// Cubic in t = (x - lower) / (upper - lower) with value y0 and slope d0 at t = 0, and value y1 and
// slope d1 at t = 1. The slopes are per unit of t, so callers multiply a per-year slope by the
// segment's width in years.
SplineSegment hermite(double y0, double d0, double d1, double y1, double lower, double upper) {
    return SplineSegment{{2 * y0 + (d0 + d1) - 2 * y1, 3 * y1 + (-2 * d0 - d1 - 3 * y0), d0, y0}, lower, upper};
}

// Represents -320 + 32.5 t² with t = (x - 1825) / 100. With a single segment, evaluate applies it
// at any x: year 2025 has t = 2 and gives -190 s.
Splines parabola() { return Splines{{SplineSegment{{0.0, 32.5, 0.0, -320.0}, 1825.0, 1925.0}}}; }

struct S15Row {
    double c3, c2, c1, c0;
};

// The historical delta-T spline: rows on consecutive knots, cubic in the
// normalised abscissa, highest power first.
constexpr double kS15Knots[59] = {
    -720, -100, 400,  1000, 1150, 1300, 1500, 1600, 1650, 1720, 1800, 1810, 1820, 1830, 1840,
    1850, 1855, 1860, 1865, 1870, 1875, 1880, 1885, 1890, 1895, 1900, 1905, 1910, 1915, 1920,
    1925, 1930, 1935, 1940, 1945, 1950, 1953, 1956, 1959, 1962, 1965, 1968, 1971, 1974, 1977,
    1980, 1983, 1986, 1989, 1992, 1995, 1998, 2001, 2004, 2007, 2010, 2013, 2016, 2019,
};
// Row i covers knots i to i + 1, so there is one row fewer than knots. The last number of a row is
// the value at its lower knot: 68.109 s at 2016.
constexpr S15Row kS15Rows[58] = {
    {409.16, 776.247, -9999.586, 20371.848}, {-503.433, 1303.151, -5822.27, 11557.668},
    {1085.087, -298.291, -5671.519, 6535.116}, {-25.346, 184.811, -753.21, 1650.393},
    {-24.641, 108.771, -459.628, 1056.647},  {-29.414, 61.953, -421.345, 681.149},
    {16.197, -6.572, -192.841, 292.343},     {3.018, 10.505, -78.697, 109.127},
    {-2.127, 38.333, -68.089, 43.952},       {-37.939, 41.731, 2.507, 12.068},
    {1.918, -1.126, -3.481, 18.367},         {-3.812, 4.629, 0.021, 15.678},
    {3.25, -6.806, -2.157, 16.516},          {-0.096, 2.944, -6.018, 10.804},
    {-0.539, 2.658, -0.416, 7.634},          {-0.883, 0.261, 1.642, 9.338},
    {1.558, -2.389, -0.486, 10.357},         {-2.477, 2.284, -0.591, 9.04},
    {2.72, -5.148, -3.456, 8.255},           {-0.914, 3.011, -5.593, 2.371},
    {-0.039, 0.269, -2.314, -1.126},         {0.563, 0.152, -1.893, -3.21},
    {-1.438, 1.842, 0.101, -4.388},          {1.871, -2.474, -0.531, -3.884},
    {-0.232, 3.138, 0.134, -5.017},          {-1.257, 2.443, 5.715, -1.977},
    {0.72, -1.329, 6.828, 4.923},            {-0.825, 0.831, 6.33, 11.142},
    {0.262, -1.643, 5.518, 17.479},          {0.008, -0.856, 3.02, 21.617},
    {0.127, -0.831, 1.333, 23.789},          {0.142, -0.449, 0.052, 24.418},
    {0.702, -0.022, -0.419, 24.164},         {-1.106, 2.086, 1.645, 24.426},
    {0.614, -1.232, 2.499, 27.05},           {-0.277, 0.22, 1.127, 28.932},
    {0.631, -0.61, 0.737, 30.002},           {-0.799, 1.282, 1.409, 30.76},
    {0.507, -1.115, 1.577, 32.652},          {0.199, 0.406, 0.868, 33.621},
    {-0.414, 1.002, 2.275, 35.093},          {0.202, -0.242, 3.035, 37.956},
    {-0.229, 0.364, 3.157, 40.951},          {0.172, -0.323, 3.199, 44.244},
    {-0.192, 0.193, 3.069, 47.291},          {0.081, -0.384, 2.878, 50.361},
    {-0.165, -0.14, 2.354, 52.936},          {0.448, -0.637, 1.577, 54.984},
    {-0.276, 0.708, 1.648, 56.373},          {0.11, -0.121, 2.235, 58.453},
    {-0.313, 0.21, 2.324, 60.678},           {0.109, -0.729, 1.804, 62.898},
    {0.199, -0.402, 0.674, 64.083},          {-0.017, 0.194, 0.466, 64.553},
    {-0.084, 0.144, 0.804, 65.197},          {0.128, -0.109, 0.839, 66.061},
    {-0.095, 0.277, 1.007, 66.92},           {-0.139, -0.007, 1.277, 68.109},
};

// Delta-T is (TAI - UTC) + 32.184 - (UT1 - UTC): with 37 and -0.1 it is 69.284 s. Rounding to
// seven decimals removes the binary noise of that sum. Output keeps the order of the input rows,
// and interpolate_delta_t needs them ascending.
std::vector<DeltaTRow> build_recent_delta_t() {
    const auto rows = data::iers::ut1_data();
    std::vector<DeltaTRow> out;
    out.reserve(rows.size());
    for (const auto& row : rows) {
        const double jd_utc = static_cast<double>(row.mjd) + kMjdOffset;
        const double tai_utc = find_leap_seconds(jd_utc);
        const double jd_tt = jd_utc + (tai_utc + kTtMinusTai) / 86400.0;
        const double delta_t = std::round((tai_utc + kTtMinusTai - row.ut1_minus_utc_s) * 1e7) / 1e7;
        out.push_back(DeltaTRow{jd_tt, delta_t});
    }
    return out;
}

// The vector lives until the program ends and isn't modified after it is built, so references and
// spans to it stay valid.
const std::vector<DeltaTRow>& recent_table() {
    static const std::vector<DeltaTRow> table = build_recent_delta_t();
    return table;
}

const Ut1Provenance& embedded_ut1_coverage() {
    // Every covered row has a leap-table value with the embedded data, so the
    // fallback of zeros is unreachable; it keeps a broken build from aborting.
    static const Ut1Provenance coverage = [] {
        const auto& leap = leap_second_table();
        auto built = ut1_coverage_for(data::iers::ut1_data(), leap.steps, kEmbeddedUt1Source);
        return built ? *built : Ut1Provenance{kEmbeddedUt1Source, 0.0, 0.0, 0, 0, 0};
    }();
    return coverage;
}

}  // namespace

std::int64_t julian_day_number(std::int32_t year, std::int32_t month, std::int32_t day) noexcept {
    return civil::day_number(year, month, day);
}

// ---- leap seconds and offsets ------------------------------------------

double tai_utc_offset_s(double utc_jd) noexcept { return find_leap_seconds(utc_jd); }

double gps_utc_offset_s(double utc_jd) noexcept { return find_leap_seconds(utc_jd) - 19.0; }

// Works from the start of the day, not the instant, to choose the rule. That way a leap-second
// label keeps the offset of the day it ends. A non-finite date or second gives NaN.
double utc_label_tai_minus_utc(std::int32_t hour, std::int32_t minute, double jd0, double second) noexcept {
    const double m0 = jd0 - kMjdOffset;
    if (!std::isfinite(m0)) return std::numeric_limits<double>::quiet_NaN();
    // A label of 60.5 is read as 59.0, which matters for the drifting segments below, where the
    // offset depends on the time of day.
    const double s = second >= 60.0 ? 59.0 : second;
    const double j = jd0 + (hour * 3600.0 + (minute * 60.0 + s)) / 86400.0;
    if (!std::isfinite(j)) return std::numeric_limits<double>::quiet_NaN();
    if (m0 >= static_cast<double>(kFirstStepMjd)) return find_leap_seconds(jd0);
    const double m = j - kMjdOffset;
    if (m0 < static_cast<double>(kFirstRateMjd)) return leap_second_table().before_rate_segments_s;
    const auto& segments = leap_second_table().rate_segments;
    // Searched from the newest segment back, so the first one starting on or before this day is
    // the one in force. The segment is picked by the day start m0, but the drift is evaluated at
    // the label's own time m.
    for (auto it = segments.rbegin(); it != segments.rend(); ++it) {
        if (static_cast<double>(it->first_mjd) <= m0) {
            return it->offset_s + (m - static_cast<double>(it->reference_mjd)) * it->rate_s_per_day;
        }
    }
    return leap_second_table().before_rate_segments_s;
}

std::string TimeOffsetError::display() const {
    const std::string label(scale);
    switch (code) {
        case Code::EpochRequired:
            return "time-scale " + label + " is UTC-based; its offset is epoch-dependent, use timescale_offset_at_s";
        case Code::Unsupported:
            return "time-scale " + label + " has no fixed/constant offset; resolve it through TimeScales";
        case Code::NonFiniteEpoch:
            return "utc_jd must be finite to resolve leap seconds for scale " + label;
    }
    return {};
}

std::string_view time_offset_code_label(TimeOffsetError::Code code) noexcept {
    switch (code) {
        case TimeOffsetError::Code::EpochRequired: return "epoch_required";
        case TimeOffsetError::Code::Unsupported: return "unsupported";
        case TimeOffsetError::Code::NonFiniteEpoch: return "non_finite_epoch";
    }
    return "epoch_required";
}

// UTC-based scales are reported before coordinate scales, and the source is checked first in the
// former case but the target first in the latter. When both arguments are unusable, this order
// decides which name the error carries.
std::expected<double, TimeOffsetError> timescale_offset_s(TimeScale from, TimeScale to) noexcept {
    using Code = TimeOffsetError::Code;
    if (is_utc_based(from)) return std::unexpected(TimeOffsetError{Code::EpochRequired, time_scale_name(from)});
    if (is_utc_based(to)) return std::unexpected(TimeOffsetError{Code::EpochRequired, time_scale_name(to)});
    if (is_coordinate_scale(to)) return std::unexpected(TimeOffsetError{Code::Unsupported, time_scale_name(to)});
    if (is_coordinate_scale(from)) {
        return std::unexpected(TimeOffsetError{Code::Unsupported, time_scale_name(from)});
    }
    // The dereferences rely on the checks above having turned away every scale for which
    // atomic_minus_tai gives none; a new scale must be added to one of those helpers. GPST to BDT
    // is -33 - (-19) = -14 s.
    return *atomic_minus_tai(to) - *atomic_minus_tai(from);
}

// Each scale is resolved to its offset from TAI and the two are subtracted. With TAI - UTC at 37,
// UTC to GPST is -19 - (-37) = 18 s.
std::expected<double, TimeOffsetError> timescale_offset_at_s(TimeScale from, TimeScale to,
                                                             double utc_jd) noexcept {
    using Code = TimeOffsetError::Code;
    auto offset = [utc_jd](TimeScale scale) -> std::expected<double, TimeOffsetError> {
        if (auto atomic = atomic_minus_tai(scale)) return *atomic;
        if (is_coordinate_scale(scale)) return std::unexpected(TimeOffsetError{Code::Unsupported, time_scale_name(scale)});
        // The epoch is looked at only once a UTC-based scale needs it, so GPST to TT still gives
        // 51.184 s with a NaN date.
        if (!std::isfinite(utc_jd)) {
            return std::unexpected(TimeOffsetError{Code::NonFiniteEpoch, time_scale_name(scale)});
        }
        const double utc_minus_tai = -find_leap_seconds(utc_jd);
        return scale == TimeScale::Glonasst ? 10800.0 + utc_minus_tai : utc_minus_tai;
    };
    // The target is resolved before the source, so its error wins when both fail.
    const auto to_off = offset(to);
    if (!to_off) return std::unexpected(to_off.error());
    const auto from_off = offset(from);
    if (!from_off) return std::unexpected(from_off.error());
    return *to_off - *from_off;
}

// ---- UTC input and calendar labels -------------------------------------

std::expected<void, CoverageError> validate_utc_input_embedded(std::int32_t year, std::int32_t month,
                                                               std::int32_t day, std::int32_t hour,
                                                               std::int32_t minute, double second) {
    // Tested ahead of the civil check so that the error names the second itself rather than the
    // whole date and time.
    if (!std::isfinite(second)) {
        return std::unexpected(CoverageError::invalid_input("second", TimeScaleInputErrorKind::NonFinite));
    }
    const auto checked =
        validate::civil_datetime_with_second_policy(year, month, day, hour, minute, second, false);
    if (!checked) {
        return std::unexpected(
            CoverageError::invalid_input(validate::kCivilDatetimeField, kind_from_field_error(checked.error().kind)));
    }
    // A second of 60 or more is accepted only at 23:59 of a day whose offset grows before the next
    // midnight. n - 0.5 is this day's midnight and n + 0.5 the next one, so the two lookups stand
    // on either side of the step.
    if (second >= 60.0) {
        const double n = static_cast<double>(civil::day_number(year, month, day));
        const bool leap_day = hour == 23 && minute == 59 &&
                              find_leap_seconds_in_table(n + 0.5) > find_leap_seconds_in_table(n - 0.5);
        if (!leap_day) {
            return std::unexpected(CoverageError::invalid_input(validate::kCivilDatetimeField,
                                                                TimeScaleInputErrorKind::InvalidCivilTime));
        }
    }
    return {};
}

// Carries downward as well as upward. A second of -1 at 00:00 on 1 January becomes 59 with minute
// -1, then 23:59 on day 0, and finally 31 December of the year before. A non-finite second is
// stored and the other fields stay as they were.
CalendarLabels normalize_calendar_seconds(CalendarLabels labels, double second) noexcept {
    labels.second = second;
    if (!std::isfinite(second)) return labels;
    std::int64_t minute = labels.minute;
    double s = second;
    if (std::fabs(s) > 4.0 * 86400.0) {
        // Far beyond what callers shift by: carry in one step rather than
        // minute by minute.
        const double k = std::floor(s / 60.0);
        s -= k * 60.0;
        // The clamp keeps the conversion to an integer defined for huge inputs, whose minute count
        // would not fit in 64 bits.
        minute += static_cast<std::int64_t>(std::clamp(k, -1e15, 1e15));
    }
    while (s < 0.0) {
        s += 60.0;
        minute -= 1;
    }
    while (s >= 60.0) {
        s -= 60.0;
        minute += 1;
    }
    // Floor division, unlike plain division, rounds toward minus infinity: minute -1 gives hour -1
    // and minute 59, where truncation would leave the minute negative.
    std::int64_t hour = labels.hour + floor_div(minute, 60);
    minute -= 60 * floor_div(minute, 60);
    std::int64_t day = labels.day + floor_div(hour, 24);
    hour -= 24 * floor_div(hour, 24);
    std::int64_t month = labels.month;
    std::int64_t year = labels.year;
    if (day <= 0) {
        // Callers shift by less than a day: at most one step back.
        month -= 1;
        if (month < 1) {
            month = 12;
            year -= 1;
        }
        day += days_in_month(year, month);
    }
    // The month test must come first, because days_in_month answers 31 for a month out of range
    // and the loop would otherwise keep walking through invalid months.
    while (month >= 1 && month <= 12 && day > days_in_month(year, month)) {
        day -= days_in_month(year, month);
        month += 1;
        if (month > 12) {
            month = 1;
            year += 1;
        }
    }
    labels.second = s;
    labels.minute = static_cast<std::int32_t>(minute);
    labels.hour = static_cast<std::int32_t>(hour);
    labels.day = static_cast<std::int32_t>(day);
    labels.month = static_cast<std::int32_t>(month);
    labels.year = static_cast<std::int32_t>(year);
    return labels;
}

// UTC labels depend on the offset, and the offset is looked up by UTC label. The leap second is
// handled first as a special case, and other labels are solved by iteration.
CalendarLabels tai_calendar_to_utc(const CalendarLabels& tai) noexcept {
    CalendarLabels midnight = tai;
    midnight.hour = 0;
    midnight.minute = 0;
    midnight.second = 0.0;
    const CalendarLabels previous = normalize_calendar_seconds(midnight, -1.0);
    const double g = tai_minus_utc_at_labels(previous);
    const double f = tai_minus_utc_at_labels(midnight);
    const double s = tai.second + tai.hour * 3600.0 + tai.minute * 60.0;
    // g and f are the offsets just before and just after the midnight that starts the TAI date. If
    // the offset grows, TAI times of day from g up to f fall in the inserted interval. With g = 36
    // and f = 37, TAI 00:00:36.5 becomes 23:59:60.5 on the previous day, a label the iteration
    // below cannot produce.
    if (g < f && g <= s && s < f) {
        CalendarLabels inside = previous;
        inside.second = s - g + 60.0;
        return inside;
    }
    // The first guess treats the TAI label as if it were UTC. With an offset going from 36 to 37
    // at midnight, TAI 00:00:20 first gives 23:59:43; the lookup there says 36, so the second pass
    // gives 23:59:44 and the loop stops. Each pass restarts from the TAI label, so no rounding
    // builds up.
    double used = tai_minus_utc_at_labels(tai);
    CalendarLabels utc = normalize_calendar_seconds(tai, tai.second - used);
    for (int i = 0; i < 3; ++i) {
        const double next = tai_minus_utc_at_labels(utc);
        if (next == used) break;
        used = next;
        utc = normalize_calendar_seconds(tai, tai.second - used);
    }
    return utc;
}

// Labels other than UTC and GLONASST are moved to TAI first, since the leap-second logic sits in
// tai_calendar_to_utc. GPST adds 19 s, TT subtracts 32.184 s, and TAI itself reaches the default
// branch with a shift of 0.
CalendarLabels scale_calendar_to_utc(TimeScale scale, const CalendarLabels& labels) noexcept {
    switch (scale) {
        case TimeScale::Utc: return labels;
        case TimeScale::Glonasst: return normalize_calendar_seconds(labels, labels.second - 10800.0);
        case TimeScale::Tcg:
        case TimeScale::Tdb:
        case TimeScale::Tcb: {
            const double d = coordinate_label_tt_minus_scale_seconds(scale, labels);
            const CalendarLabels tt = normalize_calendar_seconds(labels, labels.second + d);
            return tai_calendar_to_utc(normalize_calendar_seconds(tt, tt.second - kTtMinusTai));
        }
        default: {
            double a = 0.0;
            if (scale == TimeScale::Tt) a = -kTtMinusTai;
            if (scale == TimeScale::Gpst || scale == TimeScale::Gst || scale == TimeScale::Qzsst) a = 19.0;
            if (scale == TimeScale::Bdt) a = 33.0;
            return tai_calendar_to_utc(normalize_calendar_seconds(labels, labels.second + a));
        }
    }
}

double tdb_minus_tt_s(double t) noexcept {
    using math::sin;
    // Angles are in radians and t in centuries, so 628.3076 is about one turn a year. The leading
    // term has an amplitude of 1.657 ms; the last one grows in proportion to t.
    const double g = 628.3076 * t;
    return 0.001657 * sin(g + 6.2401) + 0.000022 * sin(575.3385 * t + 4.2970) +
           0.000014 * sin(1256.6152 * t + 6.1969) + 0.000005 * sin(606.9777 * t + 4.0212) +
           0.000005 * sin(52.9691 * t + 0.4444) + 0.000002 * sin(21.3299 * t + 5.5431) +
           (0.00001 * t) * sin(g + 4.2490);
}

// The series wants TT but only TDB is known, so TT is found by fixed-point iteration starting from
// TDB. The two differ by about 2 ms at most for dates near J2000, which hardly moves the argument,
// so four passes are ample.
double tdb_to_tt_jd_for_tdb_input(double tdb_jd) noexcept {
    double tt = tdb_jd;
    for (int k = 0; k < 4; ++k) tt = tdb_jd - tdb_minus_tt_s((tt - civil::kJ2000Jd) / 36525.0) / 86400.0;
    return tt;
}

double coordinate_label_tt_minus_scale_seconds(TimeScale scale, const CalendarLabels& labels) {
    if (!is_coordinate_scale(scale)) return 0.0;
    const std::int64_t n = civil::day_number(labels.year, labels.month, labels.day);
    // Whole seconds are gathered as an integer and the fractional second is passed separately, so
    // no precision is lost in the sum. Subtracting 43200 moves from the day number's noon back to
    // midnight.
    const double jd = civil::days_from_seconds(
        n * 86400 - 43200 + std::int64_t{labels.hour} * 3600 + std::int64_t{labels.minute} * 60, labels.second);
    const double h = jd - kT0;
    switch (scale) {
        // The rate difference accumulates from kT0: 10000 days after it, TT - TCG is about -0.602
        // s.
        case TimeScale::Tcg: return h * (-kLg) * 86400.0;
        case TimeScale::Tdb: {
            const double tt = tdb_to_tt_jd_for_tdb_input(jd);
            return -tdb_minus_tt_s((tt - civil::kJ2000Jd) / 36525.0);
        }
        default: {
            // TCB is first scaled to TDB, because the series needs a date on that side. The
            // returned value is then TDB - TCB, made of the rate term and the constant kTdb0, plus
            // TT - TDB.
            const double jd_tdb = (h * 86400.0 * kOneMinusLb - 6.55e-5) / 86400.0 + kT0;
            const double tt = tdb_to_tt_jd_for_tdb_input(jd_tdb);
            return h * (-kLb) * 86400.0 + kTdb0 - tdb_minus_tt_s((tt - civil::kJ2000Jd) / 36525.0);
        }
    }
}

// ---- UT1, delta-T and coverage ----------------------------------------

std::expected<TimeScales, CoverageError> TimeScales::from_utc(std::int32_t year, std::int32_t month,
                                                              std::int32_t day, std::int32_t hour,
                                                              std::int32_t minute, double second) {
    if (auto valid = validate_utc_input_embedded(year, month, day, hour, minute, second); !valid) {
        return std::unexpected(valid.error());
    }
    const double jd0 = static_cast<double>(civil::day_number(year, month, day)) - 0.5;
    const double leap = utc_label_tai_minus_utc(hour, minute, jd0, second);
    const double s = second + (hour * 3600.0 + minute * 60.0);
    // The fractional second is set aside before the whole seconds join a sum near 2e11, where a
    // double resolves only about 3e-5 s. It is added back once the whole days have been removed.
    const double whole_s = std::trunc(s);
    const double tai_s = whole_s + (jd0 * 86400.0 + leap);
    TimeScales out;
    // The day boundary is taken in TAI and falls at noon. For 2000-01-01 12:00:00 UTC with an
    // offset of 32 s, jd_whole is 2451545 and tt_fraction is 64.184 / 86400. As the TT offset is
    // added after the floor, tt_fraction can slightly exceed 1.
    out.jd_whole = std::floor(tai_s / 86400.0);
    out.tt_fraction = ((s - whole_s) + (tai_s - out.jd_whole * 86400.0)) / 86400.0 + kTtMinusTaiDays;
    out.jd_tt = out.jd_whole + out.tt_fraction;
    const double delta_t = interpolate_delta_t(out.jd_tt);
    // J2000 is subtracted from the whole day before the fraction is added, so the small part isn't
    // rounded against a number in the millions.
    const double centuries = (out.jd_whole - civil::kJ2000Jd + out.tt_fraction) / 36525.0;
    out.tdb_fraction = out.tt_fraction + tdb_minus_tt_s(centuries) / 86400.0;
    out.jd_tdb = out.jd_whole + out.tdb_fraction;
    out.ut1_fraction = out.tt_fraction - delta_t / 86400.0;
    out.jd_ut1 = out.jd_whole + out.ut1_fraction;
    const Ut1Provenance& coverage = embedded_ut1_coverage();
    // A date outside the coverage is not an error: UT1 is still filled in, and the status tells
    // the caller on which side the date fell. Inside the coverage the status stays empty.
    if (out.jd_tt < coverage.first_jd_tt) {
        out.ut1_status = DegradeReason::BeforeCoverage;
    } else if (out.jd_tt > coverage.last_jd_tt) {
        out.ut1_status = DegradeReason::AfterCoverage;
    }
    return out;
}

std::expected<TimeScales, CoverageError> TimeScales::from_scale(TimeScale scale, std::int32_t year,
                                                                std::int32_t month, std::int32_t day,
                                                                std::int32_t hour, std::int32_t minute,
                                                                double second) {
    if (scale == TimeScale::Utc) return from_utc(year, month, day, hour, minute, second);
    if (!std::isfinite(second)) {
        return std::unexpected(CoverageError::invalid_input("second", TimeScaleInputErrorKind::NonFinite));
    }
    const auto checked = validate::civil_datetime_with_second_policy(year, month, day, hour, minute, second, true);
    if (!checked) {
        return std::unexpected(
            CoverageError::invalid_input(validate::kCivilDatetimeField, kind_from_field_error(checked.error().kind)));
    }
    // An instant inside a leap second comes back as 23:59:60.x and passes the check in from_utc.
    // GPST 00:00:17.5 is TAI 00:00:36.5, hence 23:59:60.5 UTC when the offset goes from 36 to 37.
    const CalendarLabels utc = scale_calendar_to_utc(scale, CalendarLabels{year, month, day, hour, minute, second});
    return from_utc(utc.year, utc.month, utc.day, utc.hour, utc.minute, utc.second);
}

// First and last are taken by position, so the rows must be in ascending MJD order. Rows before
// the first leap step are skipped, and if none remain the result is zeros, not an error. The
// result keeps a view of source, so that text must outlive it.
std::expected<Ut1Provenance, CoverageError> ut1_coverage_for(std::span<const data::iers::Ut1Row> rows,
                                                             std::span<const LeapSecondStep> leap_rows,
                                                             std::string_view source) {
    if (leap_rows.empty()) {
        return std::unexpected(CoverageError::invalid_input("leap_seconds", TimeScaleInputErrorKind::Missing));
    }
    const std::int64_t first_leap_mjd = leap_rows.front().mjd;
    Ut1Provenance out{source, 0.0, 0.0, 0, 0, 0};
    bool any = false;
    for (const auto& row : rows) {
        if (row.mjd < first_leap_mjd) continue;
        if (!any) out.first_mjd = row.mjd;
        out.last_mjd = row.mjd;
        out.entries += 1;
        any = true;
    }
    if (!any) return out;
    auto tt_of = [&](std::int32_t mjd) {
        double tai_utc = leap_rows.front().tai_minus_utc_s;
        // The last step at or before the day wins, which needs ascending steps. MJD 41317 with an
        // offset of 10 s gives 2441317.5 + 42.184 / 86400.
        for (const auto& step : leap_rows) {
            if (step.mjd <= mjd) tai_utc = step.tai_minus_utc_s;
        }
        return static_cast<double>(mjd) + kMjdOffset + (tai_utc + kTtMinusTai) / 86400.0;
    };
    out.first_jd_tt = tt_of(out.first_mjd);
    out.last_jd_tt = tt_of(out.last_mjd);
    return out;
}

Ut1Provenance ut1_coverage() { return embedded_ut1_coverage(); }

std::span<const DeltaTRow> recent_delta_t_table() { return recent_table(); }

// Uses the last segment whose lower bound is at or below x, so at a shared knot the later one
// answers. The upper bound serves just to scale t and does not end a segment: x beyond either end
// is extrapolated from the first or last one. No segments, or a NaN x, gives NaN.
double Splines::evaluate(double x) const noexcept {
    if (segments.empty()) return std::numeric_limits<double>::quiet_NaN();
    const SplineSegment* chosen = &segments.front();
    if (segments.size() > 1 && !(x < segments.front().lower)) {
        if (x > segments.back().lower) {
            chosen = &segments.back();
        } else {
            for (const auto& segment : segments) {
                if (segment.lower <= x) chosen = &segment;
            }
        }
    }
    const double t = (x - chosen->lower) / (chosen->upper - chosen->lower);
    double value = 0.0;
    bool first = true;
    for (const double c : chosen->coefficients) {
        value = first ? c : value * t + c;
        first = false;
    }
    return value;
}

// Dividing by the width turns a slope per unit of t into one per unit of x. The parabola's
// derivative is 0.65 t, so its slope at 1925 is 0.65 s a year. A constant segment ends up with no
// coefficients, which evaluate reads as 0.
Splines Splines::derivative() const {
    Splines out;
    out.segments.reserve(segments.size());
    for (const auto& segment : segments) {
        SplineSegment d{{}, segment.lower, segment.upper};
        const std::size_t n = segment.coefficients.size();
        const double width = segment.upper - segment.lower;
        for (std::size_t k = 0; k + 1 < n; ++k) {
            d.coefficients.push_back(segment.coefficients[k] * static_cast<double>(n - 1 - k) / width);
        }
        out.segments.push_back(std::move(d));
    }
    return out;
}

Splines s15_splines() {
    Splines out;
    out.segments.reserve(58);
    for (std::size_t i = 0; i < 58; ++i) {
        const S15Row& r = kS15Rows[i];
        out.segments.push_back(SplineSegment{{r.c3, r.c2, r.c1, r.c0}, kS15Knots[i], kS15Knots[i + 1]});
    }
    return out;
}

// Joins, from past to future, the parabola, a blend into the historical spline, that spline up to
// the first recent row, a blend out from the last recent row, and the parabola again. Rows must be
// in ascending date order. No rows, or a first row at or before year -720, is an error.
std::expected<Splines, CoverageError> LongTermDeltaT::around(std::span<const DeltaTRow> rows) {
    const Splines q = parabola();
    const Splines dq = q.derivative();
    const Splines s = s15_splines();
    const Splines ds = s.derivative();
    const double o = s.segments.front().lower;
    const double t = o - 800.0;
    const double c = t - 100.0;
    if (rows.empty()) {
        return std::unexpected(CoverageError::invalid_input("ut1_utc", TimeScaleInputErrorKind::OutOfRange));
    }
    const double y1 = (rows.front().jd_tt - kYearJdOrigin) / kDaysPerYear;
    std::size_t count = 0;
    for (const auto& segment : s.segments) {
        // The strict comparison puts y1 beyond the lower knot of the last counted segment, so
        // position below is above 0 and can be divided by.
        if (segment.lower < y1) ++count;
    }
    if (count == 0) {
        return std::unexpected(CoverageError::invalid_input("ut1_utc", TimeScaleInputErrorKind::OutOfRange));
    }
    Splines out;
    // Taking values and slopes from the parabola at both ends reproduces the parabola itself. As
    // evaluate extends the first segment backwards, years before -1620 follow it too.
    out.segments.push_back(hermite(q.evaluate(c), (t - c) * dq.evaluate(c), (t - c) * dq.evaluate(t),
                                   q.evaluate(t), c, t));
    out.segments.push_back(hermite(q.evaluate(t), (o - t) * dq.evaluate(t), (o - t) * ds.evaluate(o),
                                   s.evaluate(o), t, o));
    for (std::size_t i = 0; i < count; ++i) out.segments.push_back(s.segments[i]);
    {
        SplineSegment& last = out.segments.back();
        const double position = (y1 - last.lower) / (last.upper - last.lower);
        // Raising the linear coefficient by the gap divided by position shifts the value at y1 by
        // exactly the gap, while the value at the segment's lower knot, where t = 0, is unchanged.
        // The model thus meets the first recent row without a jump.
        last.coefficients[2] += (rows.front().delta_t_s - s.evaluate(y1)) / position;
    }
    const double yn = (rows.back().jd_tt - kYearJdOrigin) / kDaysPerYear;
    const double dtn = rows.back().delta_t_s;
    // The blend ends on a century 700 to 800 years ahead: 2025.3 gives floor(28.253) * 100 = 2800.
    const double x = 100.0 * std::floor((yn + 800.0) / 100.0);
    const std::size_t u = std::min<std::size_t>(rows.size(), 366);
    const double slope = (dtn - rows[rows.size() - u].delta_t_s) * static_cast<double>(u) / 365.0;
    // Nothing here follows the rows between the first and the last; years in that span fall on the
    // adjusted historical segment. interpolate_delta_t answers them from the table instead, so
    // evaluating the model directly there gives different numbers.
    out.segments.push_back(
        hermite(dtn, (x - yn) * slope, (x - yn) * dq.evaluate(x), q.evaluate(x), yn, x));
    // The closing piece is the parabola over one century, extended without limit by evaluate for
    // later years.
    out.segments.push_back(hermite(q.evaluate(x), 100.0 * dq.evaluate(x), 100.0 * dq.evaluate(x + 100.0),
                                   q.evaluate(x + 100.0), x, x + 100.0));
    return out;
}

const Splines& long_term_delta_t() {
    // The embedded table starts after year -720, so the build cannot fail;
    // an empty model (evaluating to NaN) would mark a broken build rather
    // than bring the process down.
    static const Splines model = [] {
        auto built = LongTermDeltaT::around(recent_table());
        return built ? std::move(*built) : Splines{};
    }();
    return model;
}

// A NaN date fails the range test and comes out of the long-term model as NaN.
double interpolate_delta_t(double jd_tt) {
    const auto& rows = recent_table();
    if (!rows.empty() && jd_tt >= rows.front().jd_tt && jd_tt <= rows.back().jd_tt) {
        const auto it = std::lower_bound(rows.begin(), rows.end(), jd_tt,
                                         [](const DeltaTRow& row, double value) { return row.jd_tt < value; });
        if (it->jd_tt == jd_tt) return it->delta_t_s;
        const DeltaTRow& hi = *it;
        // A previous row exists here: the date is not below the first row, and an exact match has
        // already returned, so the search cannot have stopped at the first one. A quarter of the
        // way from 69.1 to 69.2 gives 69.125.
        const DeltaTRow& lo = *(it - 1);
        return lo.delta_t_s + ((jd_tt - lo.jd_tt) * (hi.delta_t_s - lo.delta_t_s)) / (hi.jd_tt - lo.jd_tt);
    }
    return long_term_delta_t().evaluate((jd_tt - kYearJdOrigin) / kDaysPerYear);
}

}  // namespace veldrian_core::astro::time::scales
