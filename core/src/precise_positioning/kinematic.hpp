// The kinematic epoch record: one epoch's Earth-fixed position and its
// position covariance. Held plain here; the error metrics read only these
// two members.
#pragma once

#include <array>

namespace veldrian_core::precise_positioning {

struct KinematicEpochSolution {
    std::array<double, 3> position_m{};                              // ECEF
    std::array<std::array<double, 3>, 3> position_covariance_m2{};  // ECEF, row-major

    friend bool operator==(const KinematicEpochSolution&, const KinematicEpochSolution&) = default;
};

}  // namespace veldrian_core::precise_positioning
