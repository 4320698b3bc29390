// The unscented closed-loop correction of the error-state filter: sigma
// points drawn around a zero error mean from the error covariance, their
// mapped measurements, and the gain from the sample statistics. One front
// end corrects a filter state with a linear EkfCorrection and feeds the
// estimate back; the other takes a caller's measurement function and returns
// the update for the caller to install.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include "fusion/ekf.hpp"

namespace veldrian_core::fusion::ukf {

using ekf::EkfCorrection;
using ekf::EkfCorrectionReport;
using ekf::InnovationGate;
using ekf::InnovationGateReport;
using state::FusionResult;
using state::InsFilterState;
using state::Matrix;
using state::Vector;

struct UnscentedTransformOptions {
    double alpha = 0.5;
    double beta = 2.0;
    double kappa = 0.0;
    friend bool operator==(const UnscentedTransformOptions&, const UnscentedTransformOptions&) = default;
};

struct UkfUpdateOptions {
    UnscentedTransformOptions transform;
    std::optional<InnovationGate> innovation_gate;

    FusionResult<void> validate_for_dimension(std::size_t n) const;
    friend bool operator==(const UkfUpdateOptions&, const UkfUpdateOptions&) = default;
};

struct SigmaSet {
    Matrix points;  // 2n + 1 points of n values: 0, +gamma S_i, -gamma S_i
    Vector mean_weights;
    Vector covariance_weights;
};

struct MeasurementPrediction {
    Matrix sigma_measurements;  // one row of m values per sigma point
    Vector mean;
    Matrix cross_covariance;  // n by m
    Vector covariance_weights;
};

struct InternalUkfReport {
    Vector dx;
    Matrix kalman_gain;
    Matrix innovation_covariance;
    double normalized_innovation_squared = 0.0;
    Matrix posterior_covariance;
    std::size_t accepted_rows = 0;
    std::size_t rejected_rows = 0;
    bool applied = false;
    std::optional<InnovationGateReport> innovation_gate;

    EkfCorrectionReport into_public_report() &&;
};

struct ScreenedRows {
    std::vector<std::size_t> accepted;
    InnovationGateReport report;
};

// Maps one sigma point to m predicted values, or fails.
using MeasurementFunction = std::function<FusionResult<Vector>(const Vector&)>;

FusionResult<SigmaSet> sigma_points(const Matrix& covariance, std::size_t n, const UnscentedTransformOptions& transform);
FusionResult<MeasurementPrediction> measurement_statistics(const SigmaSet& sigma, std::size_t m,
                                                           const MeasurementFunction& h);
FusionResult<Vector> select_vector(const Vector& values, const std::vector<std::size_t>& indices);
FusionResult<Vector> innovation_residual(const Vector& innovation, const Vector& mean);
FusionResult<ScreenedRows> screen_rows(const Vector& innovation, const Vector& mean, const Matrix& innovation_covariance,
                                       std::size_t min_rows, double threshold_sigma);
// `selected_rows` absent means every row.
FusionResult<InternalUkfReport> predicted_update(const Matrix& covariance, std::size_t n, const Vector& innovation,
                                                 const Matrix& measurement_covariance,
                                                 const MeasurementPrediction& prediction,
                                                 const std::optional<std::vector<std::size_t>>& selected_rows);
// Changes `state` only when a correction is applied and every step succeeds.
FusionResult<EkfCorrectionReport> ukf_correct_closed_loop(InsFilterState& state, const EkfCorrection& correction,
                                                          const UkfUpdateOptions& options);
FusionResult<InternalUkfReport> ukf_measurement_update(const Matrix& covariance, std::size_t n,
                                                       const Vector& innovation, const Matrix& measurement_covariance,
                                                       const UkfUpdateOptions& options, const MeasurementFunction& h);

}  // namespace veldrian_core::fusion::ukf
