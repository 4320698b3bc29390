#pragma once

// Symmetric eigen-decomposition by Householder reduction to tridiagonal
// form and implicit-shift QL, for the small dense matrices (a few dozen
// rows) that are decomposed many times per second, such as filter
// covariances. About six times cheaper than the cyclic Jacobi of
// `symmetric_eigen_dynamic` at 15 rows. Its eigenvalues are accurate to
// about n eps |m| in absolute terms; it does not share the Jacobi method's
// high relative accuracy on strongly graded matrices, though reordering rows
// and columns so the diagonal grows towards the bottom-right corner (the
// order in which both stages keep small elements accurate) recovers most of
// it for typical covariances.
//
// Only plain IEEE operations and square roots, so the results are the same
// bits on every platform.

#include <vector>

#include "astro/math/portable.hpp"

namespace veldrian_core::astro::math::portable {

// Eigenvalues in increasing order, the unit eigenvector of values[k] in
// column k. A finite symmetric input is expected. Should the QL iteration
// not converge, the cyclic Jacobi result is returned instead.
Eigen<double> symmetric_eigen_tridiagonal(const Matrix& m);

// The eigenvalues of `symmetric_eigen_tridiagonal`, the same bits in the same
// order, without forming the eigenvectors.
std::vector<double> symmetric_eigenvalues_tridiagonal(const Matrix& m);

}  // namespace veldrian_core::astro::math::portable
