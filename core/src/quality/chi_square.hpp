// The chi-square distribution and its quantile, shared by the RAIM test,
// range exclusion and the gates of the tracking and inertial filters.
#pragma once

#include <cstdint>
#include <expected>

#include "quality/error.hpp"

namespace veldrian_core::quality {

// ln Gamma(x), Lanczos (g = 7, nine coefficients) with reflection below 1/2.
double log_gamma(double x);

// Lower-tail probability: the regularised lower incomplete gamma function
// P(dof/2, x/2). Never fails; 0 for x <= 0. Callers pass a positive `dof`.
double chi2_cdf(double x, double dof);

// The x with chi2_cdf(x, dof) = p, by 120 bisection steps. Refuses a p
// outside (0, 1) (InvalidProbability) and dof 0 (InvalidDof).
std::expected<double, QualityError> chi2_inv(std::uint64_t dof, double p);

// The t with P(|T| > t) = alpha for Student's t with `dof` degrees of
// freedom (any positive real), by bisection on the regularised incomplete
// beta function. Infinite for alpha <= 0 or no degrees of freedom.
double student_t_two_sided(double dof, double alpha);

// P(F > f) for Fisher's F with `numerator_dof` and `denominator_dof` degrees
// of freedom (any positive reals): a variance ratio's upper tail when the
// denominator's variance is itself an estimate. 1 for f <= 0, and for no
// degrees of freedom on either side.
double f_upper_tail(double f, double numerator_dof, double denominator_dof);

// The f with f_upper_tail(f, numerator_dof, denominator_dof) = alpha.
// Infinite for alpha <= 0 or no degrees of freedom on either side; 0 for
// alpha >= 1.
double f_upper_quantile(double alpha, double numerator_dof, double denominator_dof);

}  // namespace veldrian_core::quality
