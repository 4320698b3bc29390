// The solid-earth pole tide: the centrifugal displacement of a station
// under polar motion, measured from a linear secular pole.
#pragma once

#include <array>
#include <cstdint>
#include <expected>

#include "tides/tide_error.hpp"

namespace veldrian_core::tides::pole {

// Polar motion in arcseconds at the UTC date and fractional hour; the
// displacement in ECEF metres. A finite pole coordinate so large that the
// displacement overflows is refused as a non-finite one (the larger of the
// two).
std::expected<std::array<double, 3>, TideError> solid_earth_pole_tide(const std::array<double, 3>& station_ecef_m,
                                                                      std::int32_t year, std::int32_t month,
                                                                      std::int32_t day, double fhr, double xp_arcsec,
                                                                      double yp_arcsec) noexcept;

}  // namespace veldrian_core::tides::pole
