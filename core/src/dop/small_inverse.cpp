#include "dop/small_inverse.hpp"

#include <algorithm>
#include <cmath>

namespace veldrian_core::dop {

std::optional<Mat4> cofactor_inverse_4x4(const Mat4& a) {
    // The three rows left when one is deleted, in order.
    static constexpr int kRest[4][3] = {{1, 2, 3}, {0, 2, 3}, {0, 1, 3}, {0, 1, 2}};
    // Column pairs (p < q) indexed as pair_index[p][q].
    static constexpr int kPairIndex[4][4] = {{-1, 0, 1, 2}, {0, -1, 3, 4}, {1, 3, -1, 5}, {2, 4, 5, -1}};
    static constexpr int kPairs[6][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};
    double minor[4][4];
#pragma GCC unroll 4
    for (int dr = 0; dr < 4; ++dr) {
        const double* r0 = a[kRest[dr][0]].data();
        const double* r1 = a[kRest[dr][1]].data();
        const double* r2 = a[kRest[dr][2]].data();
        double m2[6];
#pragma GCC unroll 6
        for (int k = 0; k < 6; ++k) {
            const int p = kPairs[k][0];
            const int q = kPairs[k][1];
            m2[k] = r1[p] * r2[q] - r2[p] * r1[q];
        }
#pragma GCC unroll 4
        for (int dc = 0; dc < 4; ++dc) {
            const int* c = kRest[dc];
            minor[dr][dc] = (r0[c[0]] * m2[kPairIndex[c[1]][c[2]]] - r0[c[1]] * m2[kPairIndex[c[0]][c[2]]]) +
                            r0[c[2]] * m2[kPairIndex[c[0]][c[1]]];
        }
    }
    const double det =
        ((a[0][0] * minor[0][0] - a[0][1] * minor[0][1]) + a[0][2] * minor[0][2]) - a[0][3] * minor[0][3];
    if (det == 0.0 || !std::isfinite(det)) return std::nullopt;
    Mat4 inv{};
    bool finite = true;
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
#pragma GCC unroll 4
        for (int j = 0; j < 4; ++j) {
            const double c = (i + j) % 2 != 0 ? -minor[j][i] : minor[j][i];
            inv[i][j] = c / det;
            finite = finite && std::isfinite(inv[i][j]);
        }
    }
    if (!finite) return std::nullopt;
    return inv;
}


bool symmetric_pd_inverse_into(std::span<const double> a, std::size_t n, std::span<double> out,
                               std::span<double> l, std::span<double> li) {
    if (n == 0) return false;
    const std::size_t len = n * n;
    double largest = 0.0;
    for (std::size_t k = 0; k < len; ++k) {
        if (!std::isfinite(a[k])) return false;
        const double v = std::fabs(a[k]);
        if (v > largest) largest = v;
    }
    const double scale = largest > 1.0 ? largest : 1.0;
    const double tol = (static_cast<double>(n) * 0x1p-45) * scale;
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = i + 1; j < n; ++j) {
            if (std::fabs(a[i * n + j] - a[j * n + i]) > tol) return false;
        }
    }
    // Only the lower triangles of the factor and its inverse are written and
    // read.
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t t = 0; t <= i; ++t) {
            double x = a[i * n + t];
            for (std::size_t k = 0; k < t; ++k) x = x - l[i * n + k] * l[t * n + k];
            if (t < i) {
                l[i * n + t] = x / l[t * n + t];
            } else {
                if (!(x > 0.0) || !std::isfinite(x)) return false;
                l[i * n + i] = std::sqrt(x);
            }
        }
    }
    for (std::size_t o = 0; o < n; ++o) {
        li[o * n + o] = 1.0 / l[o * n + o];
        for (std::size_t k = 0; k < o; ++k) {
            double s = 0.0;
            for (std::size_t m = k; m < o; ++m) s = s - l[o * n + m] * li[m * n + k];
            li[o * n + k] = s / l[o * n + o];
        }
    }
    // The kernel sums li[k][i] li[k][j] over every k. A non-finite element of
    // the triangular inverse makes a diagonal sum non-finite, which the
    // kernel refuses; with all of them finite, the terms above the triangle
    // (zeros in the kernel, never written here) leave every sum as it is,
    // and the two products of a mirrored pair are the same numbers in the
    // same order.
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t k = 0; k <= i; ++k) {
            if (!std::isfinite(li[i * n + k])) return false;
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = i; j < n; ++j) {
            double s = 0.0;
            for (std::size_t k = j; k < n; ++k) s = s + li[k * n + i] * li[k * n + j];
            if (!std::isfinite(s)) return false;
            out[i * n + j] = s;
            out[j * n + i] = s;
        }
    }
    return true;
}

}  // namespace veldrian_core::dop
