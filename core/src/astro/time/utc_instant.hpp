// The UTC instant of the astrodynamics code and of the Python layer: signed
// microseconds since 1970-01-01 00:00:00 UTC with every day 86400 s long, so
// an inserted leap second has no instant of its own.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>

#include "astro/time/scales.hpp"

namespace veldrian_core::astro::passes {

struct UtcCivilFields {
    std::int64_t year = 0;
    std::int64_t month = 0;
    std::int64_t day = 0;
    std::int64_t hour = 0;
    std::int64_t minute = 0;
    std::int64_t second = 0;
    std::int64_t microsecond = 0;
    friend bool operator==(const UtcCivilFields&, const UtcCivilFields&) = default;
};

struct Sgp4JulianDate {
    double jd_whole = 0.0;
    double jd_fraction = 0.0;
};

struct UtcInstant {
    std::int64_t unix_us = 0;

    // None for a microsecond above 999999, for fields the civil check
    // refuses, and for a second of 60 (not representable).
    static std::optional<UtcInstant> from_utc(std::int64_t year, std::int64_t month, std::int64_t day,
                                              std::int64_t hour, std::int64_t minute, std::int64_t second,
                                              std::uint32_t microsecond);

    // Floor division throughout, so instants before 1970 fall on earlier
    // days. Defined for every 64-bit count.
    UtcCivilFields civil() const noexcept;

    // The time scales of the instant. Counts whose civil year lies outside 0
    // to 9999 are refused with the civil check's error rather than treated
    // as unreachable.
    std::expected<astro::time::scales::TimeScales, astro::time::eop::CoverageError> time_scales() const;

    // The UTC Julian date SGP4 compares with an element epoch.
    Sgp4JulianDate sgp4_julian_date() const noexcept;

    friend bool operator==(const UtcInstant&, const UtcInstant&) = default;
    friend auto operator<=>(const UtcInstant&, const UtcInstant&) = default;
};

std::expected<astro::time::scales::TimeScales, astro::time::eop::CoverageError> time_scales_from_instant(
    UtcInstant instant);

}  // namespace veldrian_core::astro::passes
