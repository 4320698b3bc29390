/*
 * Bends a drifted trajectory so that its last state meets a known position and velocity while its
 * first state stays as it was. The fix-based entry point turns a GNSS fix into an endpoint state
 * and hands over to the state-based one, which checks the epochs, measures the mismatch at the end
 * and spreads it over the span with a cubic in time. The input states are left untouched and
 * corrected copies are returned.
 */
#include "fusion/velocity_match.hpp"

#include <cmath>

#include "inertial/state.hpp"

namespace veldrian_core::fusion::loose {

namespace {

using state::fusion_invalid;
using state::fusion_nominal;

bool finite(const VelocityMatchState& s) {
    return std::isfinite(s.t_j2000_s) && inertial::all_finite(s.position_ecef_m) &&
           inertial::all_finite(s.velocity_ecef_mps);
}

}  // namespace

FusionResult<VelocityMatchState> VelocityMatchState::make(const Vec3& position, const Vec3& velocity, double t) {
    VelocityMatchState s{t, position, velocity};
    if (!finite(s)) return fusion_nominal();
    return s;
}

FusionResult<VelocityMatchedTrajectory> velocity_match_outage(const std::vector<VelocityMatchState>& states,
                                                              const GnssFixMeasurement& fix,
                                                              const VelocityMatchingConfig& config) {
    if (auto ok = fix.validate(); !ok) return std::unexpected(ok.error());
    // The velocity is optional in a fix but required here, because the cubic needs an end slope as
    // well as an end position.
    if (!fix.velocity_ecef_mps) return fusion_invalid("velocity_ecef_mps", "return fix must include velocity");
    auto endpoint = VelocityMatchState::make(fix.position_ecef_m, *fix.velocity_ecef_mps, fix.t_j2000_s);
    if (!endpoint) return std::unexpected(endpoint.error());
    return velocity_match_outage_to_state(states, *endpoint, config.max_outage_duration_s);
}

FusionResult<VelocityMatchedTrajectory> velocity_match_outage_to_state(const std::vector<VelocityMatchState>& states,
                                                                       const VelocityMatchState& endpoint,
                                                                       double max_outage_duration_s) {
    if (auto ok = require_positive(max_outage_duration_s, "max_outage_duration_s"); !ok) {
        return std::unexpected(ok.error());
    }
    if (states.size() < 2) return fusion_invalid("velocity_match_states", "must contain at least two states");
    for (const auto& s : states) {
        if (!finite(s)) return fusion_nominal();
    }
    // The test is written as a negated "greater than", so duplicate epochs are refused along with
    // reversed ones.
    for (std::size_t k = 1; k < states.size(); ++k) {
        if (!(states[k].t_j2000_s > states[k - 1].t_j2000_s)) {
            return fusion_invalid("velocity_match_states", "epochs must be strictly increasing");
        }
    }
    if (!finite(endpoint)) return fusion_nominal();
    const VelocityMatchState& first = states.front();
    const VelocityMatchState& last = states.back();
    // Exact equality is intended: the mismatch is a difference of two states at one epoch, and any
    // time offset would mix motion into it.
    if (endpoint.t_j2000_s != last.t_j2000_s) {
        return fusion_invalid("t_j2000_s", "endpoint state must match the last state epoch");
    }
    const double span = last.t_j2000_s - first.t_j2000_s;
    // Two finite epochs of opposite sign can still overflow when subtracted.
    if (!std::isfinite(span)) return fusion_nominal();
    if (!(span > 0.0)) return fusion_invalid("velocity_match_duration_s", "must be positive");
    if (span > max_outage_duration_s) return fusion_invalid("velocity_match_duration_s", "exceeds configured maximum");

    VelocityMatchedTrajectory out;
    for (std::size_t i = 0; i < 3; ++i) {
        out.endpoint_position_correction_ecef_m[i] = endpoint.position_ecef_m[i] - last.position_ecef_m[i];
        out.endpoint_velocity_correction_ecef_mps[i] = endpoint.velocity_ecef_mps[i] - last.velocity_ecef_mps[i];
    }
    const Vec3& dr = out.endpoint_position_correction_ecef_m;
    const Vec3& dv = out.endpoint_velocity_correction_ecef_mps;
    out.states.reserve(states.size());
    for (const auto& s : states) {
        // Runs from exactly 0 at the first state to exactly 1 at the last, where h = 1, g = 0, dh
        // = 0 and dg = 1, so the full correction lands there.
        const double tau = (s.t_j2000_s - first.t_j2000_s) / span;
        const double tau2 = tau * tau;
        const double tau3 = tau2 * tau;
        // Cubic Hermite basis with zero value and zero slope at the start.
        const double h = 3.0 * tau2 - 2.0 * tau3;
        const double g = span * (tau3 - tau2);
        const double dh = 6.0 * tau - 6.0 * tau2;
        const double dg = 3.0 * tau2 - 2.0 * tau;
        Vec3 p = s.position_ecef_m;
        Vec3 vel = s.velocity_ecef_mps;
        // The velocity term is the time derivative of the position term, which keeps the two
        // consistent. With span = 10, dr = 4 and dv = 0.8, at tau = 0.5 the position gains 4 * 0.5
        // - 0.8 * 1.25 = 1 and the velocity gains -0.8 * 0.25 + 4 * 1.5 / 10 = 0.4.
        for (std::size_t i = 0; i < 3; ++i) {
            p[i] += dr[i] * h + dv[i] * g;
            vel[i] += dv[i] * dg + dr[i] * dh / span;
        }
        // Finite inputs can still overflow in the sums above, so each corrected state is checked
        // again; one failure discards the whole trajectory.
        auto corrected = VelocityMatchState::make(p, vel, s.t_j2000_s);
        if (!corrected) return std::unexpected(corrected.error());
        out.states.push_back(*corrected);
    }
    return out;
}

}  // namespace veldrian_core::fusion::loose
