// The range rate between a satellite and a moving receiver, with the line of
// sight it was projected on.
#pragma once

#include <array>
#include <optional>

namespace veldrian_core::ppp {

struct KinematicPoint {
    std::array<double, 3> position_ecef_m{};
    std::array<double, 3> velocity_ecef_m_s{};
    double clock_rate_m_s = 0.0;
};

struct RangeRate {
    std::array<double, 3> line_of_sight{};  // unit, receiver to satellite
    double range_rate_m_s = 0.0;
};

// None for a non-finite input, coincident positions or a non-finite result.
std::optional<RangeRate> predict_range_rate_m_s(const KinematicPoint& satellite, const KinematicPoint& receiver);

}  // namespace veldrian_core::ppp
