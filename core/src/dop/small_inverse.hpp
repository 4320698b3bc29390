// Inverses of the small normal matrices of the DOP paths, which run once per
// solve and per exclusion candidate. Each performs the same operations on
// the same values as its linear-algebra kernel (`invert_4x4_cofactor`,
// `invert_symmetric_pd`), so it gives the same bits and refuses the same
// matrices, without the kernel's per-call allocations and index
// bookkeeping.
#pragma once

#include <cstddef>
#include <optional>
#include <span>

#include "astro/math/linear.hpp"

namespace veldrian_core::dop {

using Mat4 = astro::math::linear::Mat4;

// The 3x3 minors are built from 2x2 determinants computed once each.
// Nothing when the determinant is zero or not finite, or an element of the
// inverse is not finite.
std::optional<Mat4> cofactor_inverse_4x4(const Mat4& a);

// The n x n row-major symmetric positive-definite `a` inverted into `out`
// (n x n) through its Cholesky factor, with `factor` and `factor_inverse`
// (n x n each) as work space. False, with `out` unspecified, for a non-finite
// element, an asymmetry beyond n 2^-45 max(1, max |a_ij|), a matrix that is
// not positive definite or a non-finite element of the inverse.
bool symmetric_pd_inverse_into(std::span<const double> a, std::size_t n, std::span<double> out,
                               std::span<double> factor, std::span<double> factor_inverse);

}  // namespace veldrian_core::dop
