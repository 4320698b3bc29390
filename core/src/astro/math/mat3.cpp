/*
 * Multiplies 3x3 matrices in one fixed floating-point order: the two-factor form sums plainly, the
 * three-factor form carries a running correction.
 */
#include "astro/math/mat3.hpp"

namespace veldrian_core::astro::math::mat3 {

Mat3 inline_rxr(const Mat3& a, const Mat3& b) {
    Mat3 out{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            // The leading 0.0 turns a first product of -0.0 into +0.0, so an entry never comes out
            // as negative zero.
            out[i][j] = ((0.0 + a[i][0] * b[0][j]) + a[i][1] * b[1][j]) + a[i][2] * b[2][j];
        }
    }
    return out;
}

Mat3 inline_mxmxm(const Mat3& a, const Mat3& b, const Mat3& c) {
    Mat3 out{};
    for (int i = 0; i < 3; ++i) {
        for (int l = 0; l < 3; ++l) {
            double s = 0.0;
            double comp = 0.0;
            for (int k = 0; k < 3; ++k) {
                for (int j = 0; j < 3; ++j) {
                    const double p = (a[i][k] * b[k][j]) * c[j][l];
                    const double y = p - comp;
                    const double t = s + y;
                    // Recovers what rounding added to s, for the next term to subtract; algebraic
                    // simplification would reduce it to zero.
                    comp = (t - s) - y;
                    s = t;
                }
            }
            out[i][l] = s;
        }
    }
    return out;
}

}  // namespace veldrian_core::astro::math::mat3
