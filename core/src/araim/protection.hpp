// The protection-level equation of solution separation: the fault-free
// term and one term per monitored fault, solved for the level whose
// integrity risk meets a target.
#pragma once

#include <cstddef>
#include <expected>
#include <span>

#include "araim/ism.hpp"

namespace veldrian_core::araim {

struct ProtectionEquationTerm {
    double prior = 0.0;
    double sigma_m = 0.0;
    double bias_m = 0.0;
    double threshold_m = 0.0;

    friend bool operator==(const ProtectionEquationTerm&, const ProtectionEquationTerm&) = default;
};

struct ProtectionLevel {
    double level_m = 0.0;
    bool converged = false;
};

inline constexpr double kHorizontalPlTolerance_m = 0.05;
inline constexpr double kVerticalPlTolerance_m = 0.0001;

// The upper-tail normal quantile of p_fa split over `mode_count` monitors
// (two-sided vertically, two tails of two axes horizontally); 0 with no
// monitor.
std::expected<double, AraimError> k_false_alert(std::size_t mode_count, bool vertical, double p_fa);

std::expected<ProtectionLevel, AraimError> solve_protection_level(const ProtectionEquationTerm& fault_free,
                                                                  std::span<const ProtectionEquationTerm> terms,
                                                                  double target, double tolerance);

}  // namespace veldrian_core::araim
