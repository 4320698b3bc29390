// Bridging a GNSS outage after the fact: the disagreement between the
// inertial trajectory and the first good fix after the outage is spread back
// over the outage span with a cubic Hermite blend, so the corrected
// trajectory leaves its first state untouched, ends on the fix, and its
// velocity corrections are the time derivative of its position corrections.
#pragma once

#include <vector>

#include "fusion/loose.hpp"

namespace veldrian_core::fusion::loose {

struct VelocityMatchState {
    double t_j2000_s = 0.0;
    Vec3 position_ecef_m{};
    Vec3 velocity_ecef_mps{};

    // Refuses any non-finite value.
    static FusionResult<VelocityMatchState> make(const Vec3& position_ecef_m, const Vec3& velocity_ecef_mps,
                                                 double t_j2000_s);
    friend bool operator==(const VelocityMatchState&, const VelocityMatchState&) = default;
};

struct VelocityMatchedTrajectory {
    std::vector<VelocityMatchState> states;
    Vec3 endpoint_position_correction_ecef_m{};
    Vec3 endpoint_velocity_correction_ecef_mps{};
    friend bool operator==(const VelocityMatchedTrajectory&, const VelocityMatchedTrajectory&) = default;
};

// The fix must carry a velocity; its covariance plays no part.
FusionResult<VelocityMatchedTrajectory> velocity_match_outage(const std::vector<VelocityMatchState>& states,
                                                              const GnssFixMeasurement& first_good_fix,
                                                              const VelocityMatchingConfig& config);
FusionResult<VelocityMatchedTrajectory> velocity_match_outage_to_state(const std::vector<VelocityMatchState>& states,
                                                                       const VelocityMatchState& endpoint,
                                                                       double max_outage_duration_s);

}  // namespace veldrian_core::fusion::loose
