// Residual-based RAIM: the weighted sum of squared post-fit residuals of a
// finished position against the chi-square quantile at the false-alarm
// probability, with the satellite of the largest normalised residual.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "quality/error.hpp"

namespace veldrian_core::quality {

inline constexpr double RAIM_DEFAULT_P_FA = 0.001;

struct RaimInput {
    std::vector<std::string> used_sats;  // in residual order
    std::vector<double> residuals_m;
    // The variances the estimator weighted each residual by.
    std::optional<std::vector<double>> variances_m2;
};

// How residuals are weighted.
struct RaimWeights {
    // Divide each residual by the square root of its variance; the
    // variances are then required. The default.
    struct Solution {
        friend bool operator==(const Solution&, const Solution&) = default;
    };
    // Every sigma is 1 m.
    struct Unit {
        friend bool operator==(const Unit&, const Unit&) = default;
    };
    // Inverse-variance weight per satellite; a satellite missing from the
    // map weighs 1.
    struct BySatellite {
        std::map<std::string, double, std::less<>> weights;
        friend bool operator==(const BySatellite&, const BySatellite&) = default;
    };

    std::variant<Solution, Unit, BySatellite> kind;

    friend bool operator==(const RaimWeights&, const RaimWeights&) = default;
};

struct RaimOptions {
    // Receiver clock parameters; when given it must be at least 1.
    std::optional<std::int64_t> n_systems;
    RaimWeights weights;
    double p_fa = RAIM_DEFAULT_P_FA;
};

struct RaimResult {
    double test_statistic = 0.0;  // weighted sum of squared residuals
    // Satellites minus (clock parameters + 3); may be zero or negative.
    std::int64_t dof = 0;
    std::optional<double> threshold;  // absent when not testable
    bool fault_detected = false;      // statistic strictly above the threshold
    bool testable = false;            // dof > 0
    std::optional<std::string> worst_sat;  // absent only without satellites
    std::map<std::string, double> normalized_residuals;

    friend bool operator==(const RaimResult&, const RaimResult&) = default;
};

// What RAIM needs of a solver's solution.
class RaimSolution {
public:
    virtual ~RaimSolution() = default;
    // Satellite tokens ("G07") in residual order.
    virtual std::vector<std::string> raim_used_sats() const = 0;
    virtual std::span<const double> raim_residuals_m() const = 0;
    // The variances the solve weighted each residual by.
    virtual std::span<const double> raim_pseudorange_variances_m2() const = 0;
    // One clock per satellite system used.
    virtual std::size_t raim_receiver_clock_count() const = 0;
};

// The number of distinct first characters among the non-empty texts.
std::size_t distinct_systems(std::span<const std::string> satellites);

std::expected<RaimResult, QualityError> raim_checked(std::span<const std::string> used_sats,
                                                     std::span<const double> residuals_m,
                                                     std::optional<std::span<const double>> variances_m2,
                                                     const RaimOptions& options,
                                                     std::optional<std::int64_t> clock_count_override);
// The clock count comes from `options.n_systems` when given, else from the
// distinct systems of the satellites.
std::expected<RaimResult, QualityError> raim(const RaimInput& input, const RaimOptions& options);
// The clock count comes from `options.n_systems` when given, else from the
// solution's own receiver clock count.
std::expected<RaimResult, QualityError> raim_for_solution(const RaimSolution& solution, const RaimOptions& options);

}  // namespace veldrian_core::quality
