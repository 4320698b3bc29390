// Residual RAIM with fault exclusion over any linearised range design: the
// caller hands in one row per measurement (design row, residual, weight);
// the weighted least-squares correction is tested against the chi-square
// quantile and, on a fault, rows are left out one at a time, by the same
// choice as the single-point search (exclusion_choice.hpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "quality/error.hpp"
#include "quality/exclusion_choice.hpp"

namespace veldrian_core::quality {

struct RangeFdeRow {
    std::string id;
    std::vector<double> design_row;
    double residual_m = 0.0;
    double weight = 1.0;  // inverse variance
};

struct RangeFdeOptions {
    double p_fa = 0.001;
    std::uint64_t max_exclusions = 1;
    std::uint64_t min_redundancy = 1;
    double max_exclusion_rms_m = 100.0;
};

struct WlsFit {
    std::vector<double> dx;
    std::vector<std::vector<double>> covariance;  // (H^T W H)^-1, row-major
};

struct RangeChiSquareTest {
    double weighted_sum_squares = 0.0;
    std::int64_t dof = 0;
    std::optional<double> threshold;
    bool testable = false;
    bool fault_detected = false;
};

struct RangeMeasurementDiagnostic {
    std::string id;
    double post_fit_residual_m = 0.0;
    double normalized_residual = 0.0;
    bool excluded = false;
};

struct RangeFdeResult {
    RangeChiSquareTest global_test;
    std::vector<double> state_correction;
    std::vector<std::vector<double>> state_covariance;
    std::vector<std::string> excluded;
    std::vector<RangeMeasurementDiagnostic> diagnostics;
    std::uint64_t iterations = 0;
};

std::expected<RangeFdeResult, QualityError> raim_fde_design(std::span<const RangeFdeRow> rows,
                                                            const RangeFdeOptions& options);

std::expected<WlsFit, QualityError> solve_range_wls(std::span<const RangeFdeRow> rows,
                                                    std::span<const std::size_t> active, std::size_t n);

struct RangeExclusion {
    ExclusionVerdict verdict = ExclusionVerdict::NoneAdmissible;
    // The position in `active` to leave out and the fit without it (ties go
    // to the later position); absent only when none was admissible.
    std::optional<std::pair<std::size_t, WlsFit>> chosen;
};

// `candidate_threshold` is the chi-square quantile for the redundancy of a
// set one row smaller than `active`, absent when that set is not testable
// (every such set then passes); `separation` as in ExclusionChoice.
RangeExclusion best_range_exclusion(std::span<const RangeFdeRow> rows, std::span<const std::size_t> active,
                                    std::size_t n, double rms_limit_m, std::uint64_t min_active,
                                    std::optional<double> candidate_threshold, double separation);

}  // namespace veldrian_core::quality
