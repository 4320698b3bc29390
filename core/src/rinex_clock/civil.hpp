// Civil clock-record epochs as instants and as GPS seconds.
//
// A record states its epoch as civil fields with a floating second. The
// second is read as the shortest decimal that reads back to the double (as
// the record's text said it), kept to the femtosecond, so that every
// conversion below starts from exact fields and rounds once at the end.
//
// None of these routines fails with a payload: fields that name no epoch
// simply give none.
#pragma once

#include <cstdint>
#include <optional>

#include "astro/time/model.hpp"
#include "astro/time/time_scale.hpp"

namespace veldrian_core::rinex_clock {

// A `JulianDate` instant in `scale`: `jd_whole` is the start of the civil
// day (ending in .5) and `fraction` the time of day over 86400 s, rounded
// once. A 23:59:60.x label passes only in UTC on a day that ends with a
// positive leap second; it splits as the next day's start with the fraction
// (second - 61 s) / 86400 s. None when the fields name no epoch in `scale`
// (non-finite or negative second, a date outside years 1 to 9999, a time of
// day out of range).
std::optional<astro::time::model::Instant> civil_to_clock_instant(astro::time::TimeScale scale,
                                                                  std::int32_t year, std::uint8_t month,
                                                                  std::uint8_t day, std::uint8_t hour,
                                                                  std::uint8_t minute, double second);

// The fields read as continuous GPS time (no leap second): the exact
// seconds since 1980-01-06 00:00:00, rounded once to a double. None when
// the fields name no such epoch.
std::optional<double> civil_to_gps_seconds(std::int32_t year, std::uint8_t month, std::uint8_t day,
                                           std::uint8_t hour, std::uint8_t minute, double second);

// The GPS-seconds projection of an instant that carries no civil label of
// its own: none unless it is a `JulianDate` in GPST or QZSST (the two share
// one alignment to TAI). Otherwise the seconds since Julian date 2444244.5,
// rounded once, from the first of these that applies:
//   - the split read back as civil fields on the 1e-10 s grid, when those
//     fields split back to exactly the same two parts;
//   - the exact difference computed from the binary values of both parts;
//   - plain double arithmetic, for parts too large for the exact form.
std::optional<double> instant_gps_seconds(const astro::time::model::Instant& instant);

}  // namespace veldrian_core::rinex_clock
