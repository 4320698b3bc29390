// The code and the phase each judged by their own residuals. A caller's
// sigmas are rarely right, and seldom wrong by the same factor for both: a
// phase sigma stated ten times too small against the code lets the float's
// integers look certain along directions the phases cannot really pin, and
// no single factor on the whole covariance repairs the ratio. The variance
// of each kind is therefore estimated from its own weighted squared
// residuals over its own redundancy (its share of the rows less what the
// solution takes from them), summed over the epochs so far.
#pragma once

#include <algorithm>
#include <cmath>

namespace veldrian_core::rtk_filter::fix_validation {

struct VarianceComponents {
    // Weighted squared residuals in the stated model's units, and their
    // redundancy.
    double code_chi_square = 0.0;
    double code_redundancy = 0.0;
    double phase_chi_square = 0.0;
    double phase_redundancy = 0.0;

    // One pseudo-observation for each kind at the variance factor of both
    // kinds together: the first epoch has no phase redundancy at all, a
    // handful of rows must not swing the weights by orders of magnitude, and
    // sigmas stated twice as large must give the same ratio.
    static constexpr double kPriorRedundancy = 1.0;
    double code_factor() const { return factor(code_chi_square, code_redundancy); }
    double phase_factor() const { return factor(phase_chi_square, phase_redundancy); }
    // The phase's variance relative to the code's, as the residuals show it
    // against the stated model: what the stated phase variance is multiplied
    // by so that code and phase are weighted as the data say.
    double phase_ratio() const {
        const double r = phase_factor() / code_factor();
        return std::isfinite(r) && r > 0.0 ? r : 1.0;
    }

    // Residuals that vanish outright (a receiver against itself) say the
    // data are far better than stated, as residuals a rounding away from
    // zero do: they take the least factor a yardstick takes, not the stated
    // model, which would judge a perfect fit as if it showed nothing.
    static constexpr double kLeastFactor = 1e-6;
    // Both kinds together: the prior each kind's own estimate starts from.
    double pooled() const {
        const double r = code_redundancy + phase_redundancy;
        const double f = (code_chi_square + phase_chi_square) / r;
        if (!(r > 0.0) || !std::isfinite(f)) return 1.0;
        return f > 0.0 ? f : kLeastFactor;
    }
    friend bool operator==(const VarianceComponents&, const VarianceComponents&) = default;

private:
    double factor(double chi_square, double redundancy) const {
        const double prior = pooled();
        const double f = (chi_square + kPriorRedundancy * prior) / (redundancy + kPriorRedundancy);
        return std::isfinite(f) && f > 0.0 ? f : prior;
    }
};

}  // namespace veldrian_core::rtk_filter::fix_validation
