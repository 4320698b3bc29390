// Cholesky factors of 6x6 covariances and the interpolation between two
// covariances through them: off-diagonal factor entries linearly, diagonal
// entries geometrically, the result rebuilt as L L^T so that it stays
// positive semidefinite for every fraction.
#pragma once

#include <expected>
#include <optional>

#include "astro/covariance/checks.hpp"
#include "astro/covariance/covariance6.hpp"

namespace veldrian_core::astro::covariance {

// The lower factor (zeros above the diagonal) from the entries on and below
// the diagonal; nothing when a pivot is zero, negative or NaN.
std::optional<Matrix6> cholesky_lower(const Matrix6& matrix);

// `cholesky_lower`, or, when that fails, the factor of the matrix rebuilt
// with its eigenvalues raised to at least 1e-9 times its scale.
// NotFactorizable when even that fails (an all-zero diagonal, for one).
std::expected<Matrix6, Covariance6Error> cholesky_lower_with_floor(const Covariance6& covariance);

// u = 0 gives a and u = 1 gives b unchanged; in between the factors are
// blended. Refusals: u not finite or outside [0, 1]
// (InvalidInterpolationParameter), an all-zero or unfactorable input
// (NotFactorizable), then the validation of the rebuilt matrix.
std::expected<Covariance6, Covariance6Error> interpolate_covariance_psd(const Covariance6& a, const Covariance6& b,
                                                                        double u);

}  // namespace veldrian_core::astro::covariance
