// The linear closed-loop correction that ends every measurement update of
// the inertial filter: validation against the filter, optional per-row
// innovation screening, the Kalman gain, the Joseph-form covariance and the
// feedback of the estimated error into the nominal state.
#pragma once

#include <cstddef>
#include <optional>

#include "fusion/state.hpp"

namespace veldrian_core::fusion::ekf {

using state::FusionResult;
using state::InsFilterState;
using state::Matrix;
using state::NavState;
using state::Vector;

struct EkfCorrection {
    Vector innovation;              // m values, measurement minus prediction
    Matrix design;                  // m rows of n partial derivatives
    Matrix measurement_covariance;  // m by m, symmetric positive definite

    static FusionResult<EkfCorrection> make(Vector innovation, Matrix design, Matrix measurement_covariance);
    FusionResult<void> validate_for_dimension(std::size_t n) const;

    friend bool operator==(const EkfCorrection&, const EkfCorrection&) = default;
};

struct InnovationGate {
    double threshold_sigma = 0.0;
    std::size_t min_rows = 1;
    friend bool operator==(const InnovationGate&, const InnovationGate&) = default;
};

struct EkfUpdateOptions {
    std::optional<InnovationGate> innovation_gate;
    friend bool operator==(const EkfUpdateOptions&, const EkfUpdateOptions&) = default;
};

struct InnovationGateReport {
    std::size_t input_rows = 0;
    std::size_t accepted_rows = 0;
    std::size_t rejected_rows = 0;
    double threshold_sigma = 0.0;
    std::size_t min_rows = 0;
    bool coasted = false;
    std::optional<double> max_abs_normalized_innovation;
    std::optional<double> max_rejected_abs_normalized_innovation;
    friend bool operator==(const InnovationGateReport&, const InnovationGateReport&) = default;
};

struct EkfCorrectionReport {
    Vector dx;
    Matrix kalman_gain;
    Matrix innovation_covariance;
    double normalized_innovation_squared = 0.0;
    std::size_t accepted_rows = 0;
    std::size_t rejected_rows = 0;
    bool applied = false;
    std::optional<InnovationGateReport> innovation_gate;
    friend bool operator==(const EkfCorrectionReport&, const EkfCorrectionReport&) = default;
};

struct ScreenedCorrection {
    EkfCorrection correction;
    InnovationGateReport report;
};

FusionResult<void> validate_measurement_covariance(const Matrix& r, std::size_t m);
// H P H^T + R, not symmetrised.
FusionResult<Matrix> innovation_covariance(const Matrix& p, const EkfCorrection& correction);
FusionResult<double> normalized_innovation_squared(const Matrix& s, const Vector& innovation);
// Each row judged on |nu_i| / sqrt(S_ii) against the threshold (inclusive).
FusionResult<ScreenedCorrection> screen_correction(const EkfCorrection& correction, const Matrix& s,
                                                   std::size_t min_rows, double threshold_sigma);
FusionResult<Matrix> joseph_covariance_update(const Matrix& p, const Matrix& design, const Matrix& kalman_gain,
                                              const Matrix& r);

// Position and velocity errors are subtracted, the attitude is rotated by
// (I - [phi x]) and re-orthonormalised, the biases gain their errors. Works
// in place and may stop part-way (see the correction functions, which only
// call it on a copy). A dx of fewer than 15 values is refused before any
// change.
FusionResult<void> apply_closed_loop_navigation_error(NavState& nominal, const Vector& dx);
// Components 15-20 onto the scale errors in the 21-state layout; nothing in
// the 15-state layout.
void apply_closed_loop_scale_error(InsFilterState& state, const Vector& dx);

// Feeds dx back, installs the posterior covariance, zeroes the error vector
// and validates, all on a copy: `state` changes only when every step
// succeeds. `posterior_known_psd` skips a repeated positive-semidefinite
// test of a covariance the caller has just reprojected.
FusionResult<void> install_closed_loop_correction(InsFilterState& state, const Vector& dx, Matrix posterior,
                                                  bool posterior_known_psd);

FusionResult<EkfCorrectionReport> apply_correction_with_predicted_covariance(InsFilterState& state,
                                                                             const EkfCorrection& correction,
                                                                             const Matrix& predicted_covariance);
FusionResult<EkfCorrectionReport> apply_correction(InsFilterState& state, const EkfCorrection& correction);
FusionResult<EkfCorrectionReport> ekf_correct_closed_loop(InsFilterState& state, const EkfCorrection& correction,
                                                          const EkfUpdateOptions& options);
FusionResult<EkfCorrectionReport> ekf_correct_closed_loop_with_predicted_covariance_scale(
    InsFilterState& state, const EkfCorrection& correction, const EkfUpdateOptions& options,
    double predicted_covariance_scale);

// K = cross S^-1 row by row (S symmetric): row i is `solve_spd(s, cross[i])`,
// computed with one factorisation of S; errors as the first failing row's.
FusionResult<Matrix> kalman_gain_rows(const Matrix& s, const Matrix& cross);

// Gate threshold check shared by the EKF and UKF front ends and the
// coupling configurations: non-finite is a nominal-state error, not above
// zero is invalid input "threshold_sigma".
FusionResult<void> validate_threshold_sigma(double threshold_sigma);

}  // namespace veldrian_core::fusion::ekf
