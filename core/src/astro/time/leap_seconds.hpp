// The embedded TAI-UTC history: whole-second steps from 1972 and the rate
// formulae of 1961 to 1971. The table is compiled in; it is assembled on
// first use and never read from disk. A new leap second is a change to the
// rows in leap_seconds.cpp.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace veldrian_core::astro::time {

// TAI-UTC in force from 00:00 UTC of the day `mjd` on.
struct LeapSecondStep {
    double tai_minus_utc_s = 0.0;
    std::int64_t mjd = 0;
};

// Before 1972: TAI-UTC = offset_s + (MJD - reference_mjd) * rate_s_per_day,
// from `first_mjd` up to the next segment's first MJD.
struct LeapRateSegment {
    std::int64_t first_mjd = 0;
    double offset_s = 0.0;
    std::int64_t reference_mjd = 0;
    double rate_s_per_day = 0.0;
};

struct LeapSecondTable {
    std::array<LeapSecondStep, 28> steps;          // ascending MJD
    std::array<LeapRateSegment, 13> rate_segments;  // ascending first MJD
    double before_rate_segments_s = 0.0;           // constant before MJD 37300
    std::string_view provenance;
};

// The table, built once on first use.
const LeapSecondTable& leap_second_table();

// TAI-UTC in seconds at a UTC Julian date; NaN for a non-finite date. From
// MJD 41317 the step in force at the date's day; before it the rate segment
// applied at the fractional MJD; before MJD 37300 a constant.
double find_leap_seconds(double utc_jd);

// The same lookup, under the name the leap-second label rule uses.
double find_leap_seconds_in_table(double utc_jd);

}  // namespace veldrian_core::astro::time
