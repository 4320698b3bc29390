/*
 * Predicts a range rate by projecting the satellite's velocity relative to the receiver onto the
 * unit vector from receiver to satellite, then adding the receiver clock rate and subtracting the
 * satellite's. Input that is not finite gives nullopt.
 */
#include "ppp/velocity.hpp"

#include <cmath>

namespace veldrian_core::ppp {

namespace {

bool finite(const KinematicPoint& p) {
    for (int k = 0; k < 3; ++k) {
        if (!std::isfinite(p.position_ecef_m[k]) || !std::isfinite(p.velocity_ecef_m_s[k])) return false;
    }
    return std::isfinite(p.clock_rate_m_s);
}

}  // namespace

std::optional<RangeRate> predict_range_rate_m_s(const KinematicPoint& sat, const KinematicPoint& rx) {
    if (!finite(sat) || !finite(rx)) return std::nullopt;
    std::array<double, 3> d{};
    for (int k = 0; k < 3; ++k) d[k] = sat.position_ecef_m[k] - rx.position_ecef_m[k];
    const double r2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    // Coincident points have no direction, and the division below would be by zero.
    if (!(r2 > 0.0)) return std::nullopt;
    const double inverse = 1.0 / std::sqrt(r2);
    RangeRate out;
    for (int k = 0; k < 3; ++k) out.line_of_sight[k] = d[k] * inverse;
    const auto& u = out.line_of_sight;
    out.range_rate_m_s = ((u[0] * (sat.velocity_ecef_m_s[0] - rx.velocity_ecef_m_s[0]) +
                           u[1] * (sat.velocity_ecef_m_s[1] - rx.velocity_ecef_m_s[1])) +
                          u[2] * (sat.velocity_ecef_m_s[2] - rx.velocity_ecef_m_s[2])) +
                         rx.clock_rate_m_s - sat.clock_rate_m_s;
    // Finite inputs can still overflow: coordinates of 1e308 and -1e308 differ by infinity, and
    // infinity times an inverse of zero is NaN.
    if (!std::isfinite(out.range_rate_m_s) || !std::isfinite(u[0]) || !std::isfinite(u[1]) || !std::isfinite(u[2])) {
        return std::nullopt;
    }
    return out;
}

}  // namespace veldrian_core::ppp
