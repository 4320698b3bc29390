/*
 * Answers what TAI-UTC is at a UTC Julian date, by one of three routes chosen by date. From MJD
 * 41317 on, a short search over compile-time step days gives whole seconds; between MJD 37300 and
 * that day a linear rate segment is evaluated; earlier dates get a constant. Only the last two
 * touch the lazily built table, so the common modern lookup needs no initialisation.
 */
#include "astro/time/leap_seconds.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace veldrian_core::astro::time {
namespace {

constexpr double kMjdOffset = 2400000.5;
constexpr std::int64_t kFirstStepMjd = 41317;  // 1972-01-01
constexpr std::int64_t kFirstRateMjd = 37300;  // 1961-01-01

// The step days again, as plain constants for the hot lookup; each step adds
// one second to the 10 s of 1972-01-01. build_table() holds the same rows,
// and a test checks the two agree.
constexpr std::size_t kStepCount = 28;
// The lookup adds the index of the step to this value, so it relies on consecutive rows differing
// by exactly one second.
constexpr std::int64_t kFirstStepOffset = 10;
constexpr std::int64_t kStepMjd[kStepCount] = {
    41317, 41499, 41683, 42048, 42413, 42778, 43144, 43509, 43874, 44239, 44786, 45151, 45516, 46247,
    47161, 47892, 48257, 48804, 49169, 49534, 50083, 50630, 51179, 53736, 54832, 56109, 57204, 57754,
};

// The lookup reads the rate segments from here but takes whole-second steps from kStepMjd, so a
// new step has to go into both lists.
LeapSecondTable build_table() {
    return LeapSecondTable{
        .steps = {{
            {10.0, 41317}, {11.0, 41499}, {12.0, 41683}, {13.0, 42048}, {14.0, 42413},
            {15.0, 42778}, {16.0, 43144}, {17.0, 43509}, {18.0, 43874}, {19.0, 44239},
            {20.0, 44786}, {21.0, 45151}, {22.0, 45516}, {23.0, 46247}, {24.0, 47161},
            {25.0, 47892}, {26.0, 48257}, {27.0, 48804}, {28.0, 49169}, {29.0, 49534},
            {30.0, 50083}, {31.0, 50630}, {32.0, 51179}, {33.0, 53736}, {34.0, 54832},
            {35.0, 56109}, {36.0, 57204}, {37.0, 57754},
        }},
        .rate_segments = {{
            {37300, 1.422818, 37300, 0.001296},
            {37512, 1.372818, 37300, 0.001296},
            {37665, 1.845858, 37665, 0.0011232},
            {38334, 1.945858, 37665, 0.0011232},
            {38395, 3.24013, 38761, 0.001296},
            {38486, 3.34013, 38761, 0.001296},
            {38639, 3.44013, 38761, 0.001296},
            {38761, 3.54013, 38761, 0.001296},
            {38820, 3.64013, 38761, 0.001296},
            {38942, 3.74013, 38761, 0.001296},
            {39004, 3.84013, 38761, 0.001296},
            {39126, 4.31317, 39126, 0.002592},
            {39887, 4.21317, 39126, 0.002592},
        }},
        .before_rate_segments_s = 1.422818,
        .provenance = "IERS Bulletin C (TAI-UTC), bundled in veldrian-core",
    };
}

// Truncation towards zero into 32 bits, saturating at both ends.
std::int32_t saturating_trunc_i32(double value) {
    // Converting an out-of-range double to an integer is undefined, hence the clamps before the
    // cast. NaN would pass both comparisons, so the caller must filter it out first.
    if (value >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
        return std::numeric_limits<std::int32_t>::max();
    }
    if (value <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
        return std::numeric_limits<std::int32_t>::min();
    }
    return static_cast<std::int32_t>(value);
}

}  // namespace

const LeapSecondTable& leap_second_table() {
    // Built once, even with concurrent first callers, and the returned reference stays valid until
    // static destruction.
    static const LeapSecondTable table = build_table();
    return table;
}

double find_leap_seconds(double utc_jd) {
    if (!std::isfinite(utc_jd)) return std::numeric_limits<double>::quiet_NaN();
    const double mjd = utc_jd - kMjdOffset;
    // Truncation equals floor for positive dates, so a step holds for its whole day; for negative
    // dates the difference is harmless, as they lie far below the first step.
    const std::int64_t day = saturating_trunc_i32(mjd);
    if (day >= kFirstStepMjd) {
        // This runs for every epoch of every product: a fixed five-step
        // search over the compiled step days, no table guard on the way.
        std::size_t lo = 0;  // kStepMjd[lo] <= day always holds
        // The strides add up to 31, enough for 32 rows; a longer list needs a larger first stride.
        // For day 44300 the probes 16, 12 and 10 fail while 8 and 9 succeed, so lo ends at 9 and
        // the result is 19 s.
        for (std::size_t half = 16; half > 0; half /= 2) {
            const std::size_t probe = lo + half;
            if (probe < kStepCount && kStepMjd[probe] <= day) lo = probe;
        }
        return static_cast<double>(kFirstStepOffset + static_cast<std::int64_t>(lo));
    }
    const LeapSecondTable& table = leap_second_table();
    if (mjd < static_cast<double>(kFirstRateMjd)) return table.before_rate_segments_s;
    // Walking backwards makes the first match the latest segment already begun. The reference day
    // may lie after the date, giving a negative term: at MJD 38395 the result is 3.24013 - 366 *
    // 0.001296 = 2.765794 s.
    for (auto it = table.rate_segments.rbegin(); it != table.rate_segments.rend(); ++it) {
        if (static_cast<double>(it->first_mjd) <= mjd) {
            return it->offset_s + (mjd - static_cast<double>(it->reference_mjd)) * it->rate_s_per_day;
        }
    }
    return table.before_rate_segments_s;
}

double find_leap_seconds_in_table(double utc_jd) { return find_leap_seconds(utc_jd); }

}  // namespace veldrian_core::astro::time
