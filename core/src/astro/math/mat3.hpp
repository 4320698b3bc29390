#pragma once

// Fixed-order 3x3 products for the frame chain.

#include <array>

namespace veldrian_core::astro::math::mat3 {

using Mat3 = std::array<std::array<double, 3>, 3>;

// out[i][j] = ((0 + A[i][0]B[0][j]) + A[i][1]B[1][j]) + A[i][2]B[2][j].
Mat3 inline_rxr(const Mat3& a, const Mat3& b);

// A*B*C with every entry summed over its nine triple products with Kahan
// compensation, so the chained rotation keeps the accuracy of a single product.
Mat3 inline_mxmxm(const Mat3& a, const Mat3& b, const Mat3& c);

}  // namespace veldrian_core::astro::math::mat3
