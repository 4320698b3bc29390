// The body-frame kinematics that linearise the error-state model over one
// propagation interval.
#pragma once

#include "fusion/state.hpp"

namespace veldrian_core::fusion::error_state {

struct ErrorStateImuKinematics {
    state::Vec3 specific_force_mps2{};  // corrected velocity increment / interval
    state::Vec3 angular_rate_rps{};     // corrected angle increment / interval

    static state::FusionResult<ErrorStateImuKinematics> make(const state::Vec3& specific_force_mps2,
                                                             const state::Vec3& angular_rate_rps);
    friend bool operator==(const ErrorStateImuKinematics&, const ErrorStateImuKinematics&) = default;
};

}  // namespace veldrian_core::fusion::error_state
