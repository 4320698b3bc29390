// Relations between the time scales: the leap-second history, the fixed
// offsets of the atomic scales, UTC input rules, calendar-label conversion
// into UTC, the TDB-TT series, and the resolution of one instant into
// `TimeScales` with UT1 from the embedded table or the long-term delta-T
// model.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "astro/time/degrade_reason.hpp"
#include "astro/time/eop/coverage_error.hpp"
#include "astro/time/leap_seconds.hpp"
#include "astro/time/time_scale.hpp"
#include "astro/time/ut1_data.hpp"

namespace veldrian_core::astro::time::scales {

using eop::CoverageError;
using eop::TimeScaleInputErrorKind;

// The Julian day number of a civil date; fields are not checked.
std::int64_t julian_day_number(std::int32_t year, std::int32_t month, std::int32_t day) noexcept;

// ---- leap seconds and offsets ------------------------------------------

using time::find_leap_seconds;
using time::find_leap_seconds_in_table;

// TAI - UTC at a UTC Julian date (NaN for a non-finite date).
double tai_utc_offset_s(double utc_jd) noexcept;
// GPS - UTC = TAI - UTC - 19.
double gps_utc_offset_s(double utc_jd) noexcept;

// TAI - UTC for a UTC label whose date starts at Julian date `jd0`. A
// leap-second label is looked up in the second before it.
double utc_label_tai_minus_utc(std::int32_t hour, std::int32_t minute, double jd0, double second) noexcept;

struct TimeOffsetError {
    enum class Code : std::uint8_t { EpochRequired = 0, Unsupported = 1, NonFiniteEpoch = 2 };
    Code code = Code::EpochRequired;
    std::string_view scale;  // "UTC", "TCG", "TDB", "TCB" or "GLONASST"

    std::string display() const;
    friend bool operator==(const TimeOffsetError&, const TimeOffsetError&) = default;
};

// Python-facing label of a code: "epoch_required", "unsupported",
// "non_finite_epoch".
std::string_view time_offset_code_label(TimeOffsetError::Code code) noexcept;

// to - from in seconds for scales with a constant offset.
std::expected<double, TimeOffsetError> timescale_offset_s(TimeScale from, TimeScale to) noexcept;
// to - from with UTC and GLONASST resolved at `utc_jd`.
std::expected<double, TimeOffsetError> timescale_offset_at_s(TimeScale from, TimeScale to,
                                                             double utc_jd) noexcept;

// ---- UTC input and calendar labels -------------------------------------

std::expected<void, CoverageError> validate_utc_input_embedded(std::int32_t year, std::int32_t month,
                                                               std::int32_t day, std::int32_t hour,
                                                               std::int32_t minute, double second);

struct CalendarLabels {
    std::int32_t year = 0;
    std::int32_t month = 0;
    std::int32_t day = 0;
    std::int32_t hour = 0;
    std::int32_t minute = 0;
    double second = 0.0;
    friend bool operator==(const CalendarLabels&, const CalendarLabels&) = default;
};

// Sets the second to `second` and carries it (by less than a day) into the
// minute, hour, day, month and year.
CalendarLabels normalize_calendar_seconds(CalendarLabels labels, double second) noexcept;
CalendarLabels tai_calendar_to_utc(const CalendarLabels& tai) noexcept;
CalendarLabels scale_calendar_to_utc(TimeScale scale, const CalendarLabels& labels) noexcept;
// TT - scale at a label of a coordinate scale (TCG, TDB, TCB); 0 otherwise.
double coordinate_label_tt_minus_scale_seconds(TimeScale scale, const CalendarLabels& labels);
double tdb_to_tt_jd_for_tdb_input(double tdb_jd) noexcept;
// TDB - TT in seconds at T Julian centuries of TT since J2000.
double tdb_minus_tt_s(double centuries) noexcept;

// ---- UT1, delta-T and coverage ----------------------------------------

struct TimeScales {
    double jd_whole = 0.0;
    double ut1_fraction = 0.0;
    double tt_fraction = 0.0;
    double tdb_fraction = 0.0;
    double jd_ut1 = 0.0;
    double jd_tt = 0.0;
    double jd_tdb = 0.0;
    std::optional<DegradeReason> ut1_status;

    static std::expected<TimeScales, CoverageError> from_utc(std::int32_t year, std::int32_t month,
                                                             std::int32_t day, std::int32_t hour,
                                                             std::int32_t minute, double second);
    static std::expected<TimeScales, CoverageError> from_scale(TimeScale scale, std::int32_t year,
                                                               std::int32_t month, std::int32_t day,
                                                               std::int32_t hour, std::int32_t minute,
                                                               double second);
};

struct Ut1Provenance {
    std::string_view source;
    double first_jd_tt = 0.0;
    double last_jd_tt = 0.0;
    std::uint64_t entries = 0;
    std::int32_t first_mjd = 0;
    std::int32_t last_mjd = 0;
};

inline constexpr std::string_view kEmbeddedUt1Source = "IERS Earth Orientation Parameters (UT1-UTC), bundled";

// The coverage of the embedded table (a copy of the value built once).
Ut1Provenance ut1_coverage();
std::expected<Ut1Provenance, CoverageError> ut1_coverage_for(std::span<const data::iers::Ut1Row> rows,
                                                             std::span<const LeapSecondStep> leap_rows,
                                                             std::string_view source);

struct DeltaTRow {
    double jd_tt = 0.0;
    double delta_t_s = 0.0;
};

// The recent delta-T table derived from the embedded UT1 table, built once.
std::span<const DeltaTRow> recent_delta_t_table();

struct SplineSegment {
    std::vector<double> coefficients;  // highest power first
    double lower = 0.0;
    double upper = 0.0;
};

struct Splines {
    std::vector<SplineSegment> segments;  // ascending `lower`

    double evaluate(double x) const noexcept;
    Splines derivative() const;
};

// The 58-segment historical delta-T table on its knots.
Splines s15_splines();

struct LongTermDeltaT {
    // The long-term model joined to the given recent rows.
    static std::expected<Splines, CoverageError> around(std::span<const DeltaTRow> rows);
};

// The long-term model around the embedded table, built once.
const Splines& long_term_delta_t();

// Delta-T = TT - UT1 in seconds at a TT Julian date: interpolated inside the
// embedded table, from the long-term model outside it. The first call
// builds the table, and may run out of memory doing so.
double interpolate_delta_t(double jd_tt);

}  // namespace veldrian_core::astro::time::scales
