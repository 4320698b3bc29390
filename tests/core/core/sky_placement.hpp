// A fake satellite at an azimuth and elevation (degrees) from a receiver,
// for the fake constellations of the positioning tests.
#pragma once

#include <array>
#include <cmath>
#include <numbers>

#include "estimation/substrate/frames.hpp"

namespace veldrian_test {

inline std::array<double, 3> place_in_sky(const std::array<double, 3>& receiver, double az_deg, double el_deg,
                                          double r) {
    const auto g = veldrian_core::estimation::substrate::frames::skyfield_au_geodetic(receiver);
    const double az = az_deg * std::numbers::pi / 180.0, el = el_deg * std::numbers::pi / 180.0;
    const double e = std::cos(el) * std::sin(az), n = std::cos(el) * std::cos(az), u = std::sin(el);
    const double sl = std::sin(g.lat_rad), cl = std::cos(g.lat_rad), so = std::sin(g.lon_rad), co = std::cos(g.lon_rad);
    const std::array<double, 3> d{-so * e - sl * co * n + cl * co * u, co * e - sl * so * n + cl * so * u,
                                  cl * n + sl * u};
    return {receiver[0] + r * d[0], receiver[1] + r * d[1], receiver[2] + r * d[2]};
}

}  // namespace veldrian_test
