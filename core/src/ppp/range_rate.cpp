/*
 * Predicts the range rate between two moving points, clock rates included, and gives no result for
 * non-finite input or output.
 */
#include "ppp/range_rate.hpp"

#include <cmath>

namespace veldrian_core::ppp {

namespace {

bool finite_point(const KinematicPoint& p) {
    for (int i = 0; i < 3; ++i) {
        if (!std::isfinite(p.position_ecef_m[i]) || !std::isfinite(p.velocity_ecef_m_s[i])) return false;
    }
    return std::isfinite(p.clock_rate_m_s);
}

}  // namespace

std::optional<RangeRate> predict_range_rate_m_s(const KinematicPoint& s, const KinematicPoint& r) {
    if (!finite_point(s) || !finite_point(r)) return std::nullopt;
    const std::array<double, 3> d{s.position_ecef_m[0] - r.position_ecef_m[0],
                                  s.position_ecef_m[1] - r.position_ecef_m[1],
                                  s.position_ecef_m[2] - r.position_ecef_m[2]};
    const double r2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    // Coincident points have no line of sight, and the division below would fail on them.
    if (!(r2 > 0.0)) return std::nullopt;
    const double inv = 1.0 / std::sqrt(r2);
    const std::array<double, 3> u{d[0] * inv, d[1] * inv, d[2] * inv};
    // Relative velocity along the unit vector from r to s, plus the clock rate of r minus that of
    // s. With u = (1, 0, 0), s moving at 100 along x, r at rest and clock rates of 2 for r and 5
    // for s, the rate is 97.
    const double rate = ((u[0] * (s.velocity_ecef_m_s[0] - r.velocity_ecef_m_s[0]) +
                          u[1] * (s.velocity_ecef_m_s[1] - r.velocity_ecef_m_s[1])) +
                         u[2] * (s.velocity_ecef_m_s[2] - r.velocity_ecef_m_s[2])) +
                        r.clock_rate_m_s - s.clock_rate_m_s;
    if (!std::isfinite(u[0]) || !std::isfinite(u[1]) || !std::isfinite(u[2]) || !std::isfinite(rate)) {
        return std::nullopt;
    }
    return RangeRate{u, rate};
}

}  // namespace veldrian_core::ppp
