// The scale-tagged instant, the two-part Julian date and the GNSS week with
// time of week. Plain values: they are copied freely and never shared.
#pragma once

#include <cstdint>
#include <expected>
#include <variant>

#include "astro/time/time_model_error.hpp"
#include "astro/time/time_scale.hpp"

namespace veldrian_core::astro::time::model {

// A Julian date kept as a day boundary and a remainder. The two parts are
// never summed here: summing would throw away the precision the split keeps.
struct JulianDateSplit {
    double jd_whole = 0.0;
    double fraction = 0.0;

    // Both parts finite and |fraction| <= 1; checked jd_whole first, then the
    // fraction's finiteness, then its size.
    static std::expected<JulianDateSplit, TimeModelError> make(double jd_whole, double fraction);

    friend bool operator==(const JulianDateSplit&, const JulianDateSplit&) = default;
};

// Signed nanoseconds since J2000 in the instant's own scale.
struct Nanos {
    __int128 count = 0;
    friend bool operator==(const Nanos&, const Nanos&) = default;
};

using InstantRepr = std::variant<Nanos, JulianDateSplit>;

// Equal only for the same scale and the same representation holding the same
// numbers: one moment held two ways is deliberately not equal, because the
// representations round differently. No ordering.
struct Instant {
    InstantRepr repr;
    TimeScale scale = TimeScale::Utc;

    // A UTC civil reading held as a Julian date. A second of 60 at the end of
    // the day gives a fraction of exactly 1 and passes; anything later in the
    // minute is more than one residual day and is refused.
    static std::expected<Instant, TimeModelError> from_utc_civil(std::int32_t year, std::int32_t month,
                                                                 std::int32_t day, std::int32_t hour,
                                                                 std::int32_t minute, double second);

    friend bool operator==(const Instant&, const Instant&) = default;
};

inline constexpr double kSecondsPerWeek = 604800.0;

struct GnssWeekTow {
    double tow_s = 0.0;
    std::uint32_t week = 0;
    TimeScale system = TimeScale::Gpst;

    // Carries whole weeks out of tow_s so that it lands in [0, 604800); a time
    // before week 0 clamps to week 0, time of week 0.
    std::expected<GnssWeekTow, TimeModelError> normalized() const;

    friend bool operator==(const GnssWeekTow&, const GnssWeekTow&) = default;
};

}  // namespace veldrian_core::astro::time::model
