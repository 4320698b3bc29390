// Classical reliability of a least-squares design: redundancy numbers,
// minimal detectable biases, bias-to-noise ratios and external reliability,
// with the w-test constants behind them.
#pragma once

#include <array>
#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "araim/ism.hpp"
#include "astro/math/linear.hpp"
#include "quality/error.hpp"

namespace veldrian_core::araim {

using quality::QualityError;

// One range measurement. Rows analysed together must have design rows of equal length, and sigma_m
// must be positive; the 0.0 default is rejected as an invalid weight.
struct RangeReliabilityRow {
    std::string id;
    std::vector<double> design_row;  // one entry per parameter
    double sigma_m = 0.0;

    friend bool operator==(const RangeReliabilityRow&, const RangeReliabilityRow&) = default;
};

struct ReliabilityOptions {
    // When set, must be finite and positive, and is used in place of the value derived from alpha
    // and beta.
    std::optional<double> lambda0_override;
    double alpha = 0.001;  // two-sided w-test significance
    double beta = 0.2;     // 1 - power
    // Rows below this are reported as uncheckable. It must be positive, because it keeps the
    // divisions by redundancy away from zero.
    double min_redundancy = 1e-9;

    friend bool operator==(const ReliabilityOptions&, const ReliabilityOptions&) = default;
};

// Figures for one row, in input order within the report. The optional fields stay empty for an
// uncheckable row.
struct ObservationReliability {
    std::string id;
    double redundancy = 0.0;
    bool uncheckable = false;
    std::optional<double> mdb_m;
    std::optional<double> bias_to_noise;
    // Position shift caused by an undetected bias of size mdb_m; also empty when the design has
    // fewer than three parameters.
    std::optional<std::array<double, 3>> external_enu_m;

    friend bool operator==(const ObservationReliability&, const ObservationReliability&) = default;
};

struct ReliabilitySummary {
    std::size_t n_obs = 0;
    std::size_t n_params = 0;
    std::size_t dof = 0;
    double sum_redundancy = 0.0;
    double lambda0 = 0.0;
    std::size_t n_uncheckable = 0;
    // Id and value of the least redundant row, uncheckable ones included.
    std::pair<std::string, double> min_redundancy;
    // Id and value of the largest detectable bias among checkable rows; empty if there are none.
    std::optional<std::pair<std::string, double>> max_mdb_m;

    friend bool operator==(const ReliabilitySummary&, const ReliabilitySummary&) = default;
};

struct ReliabilityReport {
    ReliabilitySummary summary;
    std::vector<ObservationReliability> per_observation;

    friend bool operator==(const ReliabilityReport&, const ReliabilityReport&) = default;
};

// delta0 is the shift of the test statistic in standard deviations, and lambda0 is its square.
struct WtestNoncentrality {
    double delta0 = 0.0;
    double lambda0 = 0.0;

    friend bool operator==(const WtestNoncentrality&, const WtestNoncentrality&) = default;
};

std::expected<WtestNoncentrality, QualityError> wtest_noncentrality_components(double alpha, double beta);
std::expected<double, QualityError> reliability_lambda0(const ReliabilityOptions& options);
// Requires positive sigmas, which it does not check itself.
std::expected<astro::math::linear::RowMatrix, QualityError> design_covariance(std::span<const RangeReliabilityRow> rows,
                                                                             std::size_t n_params);
// q must have one row and column per entry of the design row; a different row count gives
// InvalidDesign.
std::expected<double, QualityError> redundancy_number(const RangeReliabilityRow& row,
                                                      const astro::math::linear::RowMatrix& q);
std::expected<ReliabilityReport, QualityError> reliability_design(std::span<const RangeReliabilityRow> rows,
                                                                  const ReliabilityOptions& options);
// Needs at least three rows more than there are clock systems, and at least one clock system.
std::expected<ReliabilityReport, AraimError> reliability_araim(const AraimGeometry& geometry,
                                                               const ProtectionModel& model,
                                                               const ReliabilityOptions& options);

}  // namespace veldrian_core::araim
