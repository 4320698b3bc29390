// Fakes of the positioning tests: a satellite placed at an azimuth and
// elevation (degrees) from a receiver, and an SBAS ionosphere grid that
// stops covering after a number of answers.
#pragma once

#include <array>
#include <cmath>
#include <numbers>
#include <optional>

#include "estimation/substrate/frames.hpp"
#include "sbas/iono_grid.hpp"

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

// Zero delays with variance 0.25 m^2 until it has answered `budget` delays,
// then no coverage anywhere.
class FakeGrid : public veldrian_core::sbas::SbasIonoGrid {
public:
    mutable int budget = 1 << 30;
    std::optional<double> slant_delay_m(const veldrian_core::sbas::IonoLookPosition&, double, double,
                                        double) const override {
        if (budget <= 0) return std::nullopt;
        --budget;
        return 0.0;
    }
    std::optional<double> slant_variance_m2(const veldrian_core::sbas::IonoLookPosition&, double, double, double,
                                            double) const override {
        return 0.25;
    }
    std::optional<double> variance_at_ipp(double, double) const override { return std::nullopt; }
};

}  // namespace veldrian_test
