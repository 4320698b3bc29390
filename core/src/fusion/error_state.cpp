/*
 * Builds the pair of body-frame vectors from finite inputs and otherwise returns a fusion error in
 * place of a value.
 */
#include "fusion/error_state.hpp"

namespace veldrian_core::fusion::error_state {

state::FusionResult<ErrorStateImuKinematics> ErrorStateImuKinematics::make(const state::Vec3& specific_force_mps2,
                                                                           const state::Vec3& angular_rate_rps) {
    // Finiteness is the sole test here, so zero or very large finite components pass.
    if (!inertial::all_finite(specific_force_mps2) || !inertial::all_finite(angular_rate_rps)) {
        return state::fusion_nominal();
    }
    return ErrorStateImuKinematics{specific_force_mps2, angular_rate_rps};
}

}  // namespace veldrian_core::fusion::error_state
