/*
 * Carries a receiver clock bias and drift, with a covariance two rows larger than the inertial
 * filter's error state, through prediction, alignment and restore. In that covariance, indices 0
 * to n-1 are the base error state, n is the clock bias and n+1 the clock drift. The base block
 * also exists in the filter's own state, so callers align the two before an update and copy the
 * block back afterwards. The mutating methods compute into locals and assign members after the
 * last check, so a returned error leaves the object unchanged.
 */
#include <cmath>
#include <cstring>

#include "fusion/tight.hpp"

namespace veldrian_core::fusion::tight {

namespace {

using state::fusion_dimension;
using state::fusion_invalid;
using state::fusion_nominal;
using state::InsFilterState;
using state::Matrix;
using state::Vector;

constexpr std::string_view kAugmented = "tight_augmented_covariance";

// The drift alone can be finite while bias plus drift times step overflows, so prediction repeats
// this test on the propagated bias.
bool clock_finite(double bias, double drift) { return std::isfinite(bias) && std::isfinite(drift); }

// Shared by validate, which tests the members, and restore, which tests a candidate before it is
// taken. The clock test comes first, so a bad clock is reported ahead of a bad matrix.
FusionResult<void> check_clock(double bias, double drift, const Matrix& p, std::size_t n) {
    if (!clock_finite(bias, drift)) return fusion_nominal();
    return state::validate_covariance_matrix(p, n + 2, kAugmented);
}

// Compares representations, not values: 0.0 and -0.0 count as different. Alignment therefore
// accepts only a base block that is an exact copy of the filter's.
bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof(double)) == 0; }

}  // namespace

FusionResult<void> TightFusionState::validate(std::size_t n) const {
    return check_clock(clock_bias_m, clock_drift_m_s, augmented_covariance, n);
}

FusionResult<void> TightFusionState::predict_covariance(const Matrix& phi, const Matrix& q_d,
                                                        const TightCouplingConfig& config, double dt_s) {
    if (auto ok = config.validate(); !ok) return ok;
    // Must precede the sign test, because a NaN step compares false with 0.0 and would slip
    // through it.
    if (!std::isfinite(dt_s)) return fusion_nominal();
    if (dt_s < 0.0) return fusion_invalid("dt_s", "must be non-negative");
    const std::size_t n = phi.size();
    if (auto ok = state::check_rows(phi, n, "phi"); !ok) return ok;
    if (auto ok = state::validate_covariance_matrix(q_d, n, "q_d"); !ok) return ok;
    // Establishes that the stored covariance has n + 2 rows, which the unchecked indexing in
    // predict_checked_inputs depends on.
    if (auto ok = validate(n); !ok) return ok;
    return predict_checked_inputs(phi, q_d, config, dt_s);
}

// Requires inputs already checked as predict_covariance does. It forms Phi P Phi^T + Q on the
// augmented state and advances the bias by the drift.
FusionResult<void> TightFusionState::predict_checked_inputs(const Matrix& phi, const Matrix& q_d,
                                                            const TightCouplingConfig& config, double dt_s) {
    const std::size_t n = phi.size();
    const std::size_t na = n + 2;
    Matrix phi_a = state::identity(na);
    for (std::size_t i = 0; i < n; ++i) std::copy(phi[i].begin(), phi[i].end(), phi_a[i].begin());
    // Couples drift into bias, matching the mean propagation below. The other clock entries stay
    // those of the identity, so the transition adds no direct coupling between clock and base
    // states.
    phi_a[n][n + 1] = dt_s;
    Matrix q_a(na, Vector(na, 0.0));
    for (std::size_t i = 0; i < n; ++i) std::copy(q_d[i].begin(), q_d[i].end(), q_a[i].begin());
    const double qb = config.clock_bias_random_walk_m2_s;
    const double qd = config.clock_drift_random_walk_m2_s3;
    // Integrated noise of a two-state clock: drift noise reaches the bias through the cubic term.
    // With qb = 1, qd = 3 and a step of 2 s, the bias variance is 2 + 8 = 10, the covariance 6 and
    // the drift variance 6.
    q_a[n][n] = qb * dt_s + qd * dt_s * dt_s * dt_s / 3.0;
    q_a[n][n + 1] = q_a[n + 1][n] = qd * dt_s * dt_s / 2.0;
    q_a[n + 1][n + 1] = qd * dt_s;
    if (auto ok = state::reproject_covariance_psd(q_a, "tight_process_noise"); !ok) return ok;
    Matrix predicted = state::congruence(phi_a, augmented_covariance);
    for (std::size_t i = 0; i < na; ++i) {
        for (std::size_t j = 0; j < na; ++j) predicted[i][j] += q_a[i][j];
    }
    // Rounding in the product can leave mirrored entries slightly different, so symmetry is
    // restored before the reprojection.
    state::symmetrize_in_place(predicted);
    if (auto ok = state::reproject_covariance_psd(predicted, kAugmented); !ok) return ok;
    const double bias = clock_bias_m + dt_s * clock_drift_m_s;
    // The reprojection leaves a finite positive-semidefinite matrix of this
    // size: only the clock values are still to be checked.
    if (!clock_finite(bias, clock_drift_m_s)) return fusion_nominal();
    clock_bias_m = bias;
    augmented_covariance = std::move(predicted);
    return {};
}

FusionResult<void> TightFusionState::align_with_filter_state(const InsFilterState& base) {
    if (auto ok = base.validate(); !ok) return ok;
    return align_with_valid_state(base);
}

// Assumes base was validated by the caller. One differing entry is enough to take the filter's
// whole block and drop the clock correlations, since they belonged to the old block.
FusionResult<void> TightFusionState::align_with_valid_state(const InsFilterState& base) {
    const std::size_t n = base.dimension();
    if (auto ok = validate(n); !ok) return ok;
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) {
            if (!same_bits(augmented_covariance[i][j], base.covariance[i][j])) {
                return replace_base_covariance_and_clear_cross(base.covariance, n);
            }
        }
    }
    return {};
}

FusionResult<void> TightFusionState::copy_base_covariance_to_state(InsFilterState& base) const {
    const std::size_t n = base.dimension();
    if (auto ok = validate(n); !ok) return ok;
    Matrix block(n);
    for (std::size_t i = 0; i < n; ++i) block[i].assign(augmented_covariance[i].begin(), augmented_covariance[i].begin() + n);
    // Built on a copy so that base keeps its old covariance if the combined state fails
    // validation.
    InsFilterState next = base;
    next.covariance = std::move(block);
    if (auto ok = next.validate(); !ok) return ok;
    base = std::move(next);
    return {};
}

FusionResult<void> TightFusionState::replace_base_covariance_and_clear_cross(const Matrix& base_covariance,
                                                                             std::size_t n) {
    if (base_covariance.size() != n) return fusion_dimension(n, base_covariance.size(), "covariance");
    if (auto ok = state::check_rows(base_covariance, n, "covariance"); !ok) return ok;
    if (auto ok = state::require_positive_semidefinite(base_covariance, "covariance"); !ok) return ok;
    return replace_valid_base_covariance_and_clear_cross(base_covariance, n);
}

// Expects a base block that is already n by n, and does not test its shape before copying. The
// clock's own 2 by 2 block is kept.
FusionResult<void> TightFusionState::replace_valid_base_covariance_and_clear_cross(const Matrix& base_covariance,
                                                                                   std::size_t n) {
    if (auto ok = validate(n); !ok) return ok;
    Matrix next = augmented_covariance;
    for (std::size_t i = 0; i < n; ++i) {
        std::copy(base_covariance[i].begin(), base_covariance[i].end(), next[i].begin());
        // Old cross terms could be too large for the new base variances and make the matrix
        // indefinite. With them zeroed, the matrix is block diagonal.
        next[i][n] = next[i][n + 1] = 0.0;
        next[n][i] = next[n + 1][i] = 0.0;
    }
    if (auto ok = state::validate_covariance_matrix(next, n + 2, kAugmented); !ok) return ok;
    augmented_covariance = std::move(next);
    return {};
}

FusionResult<void> TightFusionState::restore(const TightFilterSnapshot& snapshot, std::size_t n) {
    if (auto ok = check_clock(snapshot.clock_bias_m, snapshot.clock_drift_m_s, snapshot.augmented_covariance, n);
        !ok) {
        return ok;
    }
    // Reached only after the whole snapshot passed, so the three members change together or not at
    // all.
    augmented_covariance = snapshot.augmented_covariance;
    clock_bias_m = snapshot.clock_bias_m;
    clock_drift_m_s = snapshot.clock_drift_m_s;
    return {};
}

FusionResult<TightClockState> TightFusionState::clock_state(std::size_t n) const {
    if (auto ok = validate(n); !ok) return std::unexpected(ok.error());
    const Matrix& p = augmented_covariance;
    return TightClockState{clock_bias_m, clock_drift_m_s, {{{p[n][n], p[n][n + 1]}, {p[n + 1][n], p[n + 1][n + 1]}}}};
}

}  // namespace veldrian_core::fusion::tight
