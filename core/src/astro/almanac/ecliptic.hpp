// Ecliptic longitude and latitude of date of a position on the true equator
// and equinox of date.
#pragma once

#include <array>
#include <expected>
#include <utility>

#include "astro/almanac/error.hpp"
#include "astro/time/scales.hpp"

namespace veldrian_core::astro::almanac::ecliptic {

// (longitude in [0, 360), latitude), degrees; any length unit.
std::expected<std::pair<double, double>, AlmanacError> geocentric_ecliptic(const std::array<double, 3>& position,
                                                                           const time::scales::TimeScales& ts);

}  // namespace veldrian_core::astro::almanac::ecliptic
