#include "astro/math/symmetric_eigen.hpp"
#include "algorithm/stable.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <vector>

namespace veldrian_core::astro::math::portable {

namespace {

// Two doubles operated on element by element: the same IEEE operations as
// the scalar loops they replace (no contraction, no reassociation), two at
// a time.
using Pair = double __attribute__((vector_size(16)));

Pair load(const double* p) {
    Pair v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void store(double* p, Pair v) { std::memcpy(p, &v, sizeof v); }

// x[k] -= a * y[k] + b * z[k] for k < count.
void subtract_two_scaled(double* x, double a, const double* y, double b, const double* z, std::size_t count) {
    std::size_t k = 0;
    for (; k + 1 < count; k += 2) store(x + k, load(x + k) - (a * load(y + k) + b * load(z + k)));
    for (; k < count; ++k) x[k] -= a * y[k] + b * z[k];
}

// Sum of x[k] y[k], accumulated in two interleaved partial sums.
double dot(const double* x, const double* y, std::size_t count) {
    Pair acc = {0.0, 0.0};
    std::size_t k = 0;
    for (; k + 1 < count; k += 2) acc += load(x + k) * load(y + k);
    double sum = acc[0] + acc[1];
    for (; k < count; ++k) sum += x[k] * y[k];
    return sum;
}

// (x, y) <- (c x - s y, s x + c y), element by element.
void rotate(double* x, double* y, double c, double s, std::size_t count) {
    std::size_t k = 0;
    for (; k + 1 < count; k += 2) {
        const Pair a = load(x + k);
        const Pair b = load(y + k);
        store(y + k, s * a + c * b);
        store(x + k, c * a - s * b);
    }
    for (; k < count; ++k) {
        const double a = x[k];
        const double b = y[k];
        y[k] = s * a + c * b;
        x[k] = c * a - s * b;
    }
}

// sqrt(a^2 + b^2), scaled only where a square could overflow or underflow.
double pythag(double a, double b) {
    const double x = std::fabs(a);
    const double y = std::fabs(b);
    const double big = std::max(x, y);
    if (big < 0x1p500 && big > 0x1p-500) return std::sqrt(x * x + y * y);
    if (big == 0.0) return 0.0;
    const double r = std::min(x, y) / big;
    return big * std::sqrt(1.0 + r * r);
}

// Householder reduction of the symmetric n x n row-major matrix a (both
// triangles held) to tridiagonal form, from the last row upwards: diagonal
// d, sub-diagonal e[1..n-1] (e[i] couples d[i-1] and d[i]). On return vt
// holds the transpose of the orthogonal basis Q with a = Q T Q^T, so row k
// of vt is column k of Q (not formed without vt). Every inner loop runs over
// contiguous rows.
void tridiagonalize(std::vector<double>& a, std::size_t n, std::vector<double>& d, std::vector<double>& e,
                    std::vector<double>* vt_out) {
    // The reflector of step i is I - u u^T / hs[i], u held in row i of a
    // (columns 0..i-1); hs[i] = 0 marks a step with nothing to reflect.
    std::vector<double> p(n);
    std::vector<double> hs(n, 0.0);
    for (std::size_t i = n - 1; i > 0; --i) {
        double* u = &a[i * n];
        d[i] = u[i];
        hs[i] = 0.0;
        if (i == 1) {
            e[1] = u[0];
            continue;
        }
        double scale = 0.0;
        for (std::size_t k = 0; k < i; ++k) scale += std::fabs(u[k]);
        if (scale == 0.0) {
            e[i] = u[i - 1];
            continue;
        }
        double sigma = 0.0;
        for (std::size_t k = 0; k < i; ++k) {
            u[k] /= scale;
            sigma += u[k] * u[k];
        }
        const double f = u[i - 1];
        const double g = f >= 0.0 ? -std::sqrt(sigma) : std::sqrt(sigma);
        e[i] = scale * g;
        const double hh = sigma - f * g;
        u[i - 1] = f - g;
        hs[i] = hh;
        // p = B u / h over the leading i x i block B, K = u^T p / 2h,
        // q = p - K u, then B <- B - u q^T - q u^T.
        double upk = 0.0;
        for (std::size_t j = 0; j < i; ++j) {
            p[j] = dot(&a[j * n], u, i) / hh;
            upk += u[j] * p[j];
        }
        const double kk = upk / (hh + hh);
        for (std::size_t j = 0; j < i; ++j) p[j] -= kk * u[j];
        for (std::size_t j = 0; j < i; ++j) subtract_two_scaled(&a[j * n], u[j], p.data(), p[j], u, i);
    }
    d[0] = a[0];
    e[0] = 0.0;
    if (vt_out == nullptr) return;
    std::vector<double>& vt = *vt_out;
    // vt = P_last ... P_first, built from the smallest reflector up: the
    // reflector of step i touches columns 0..i-1 only, and rows i.. of the
    // partial product are still unit rows there.
    std::fill(vt.begin(), vt.end(), 0.0);
    for (std::size_t k = 0; k < n; ++k) vt[k * n + k] = 1.0;
    for (std::size_t i = 2; i < n; ++i) {
        if (hs[i] == 0.0) continue;
        const double* u = &a[i * n];
        for (std::size_t r = 0; r < i; ++r) {
            double* row = &vt[r * n];
            const double w = dot(row, u, i) / hs[i];
            subtract_two_scaled(row, w, u, 0.0, u, i);
        }
    }
}

// Implicit-shift QL on the tridiagonal (d, e[1..n-1]); v, when given, holds
// the basis transposed (row k is the vector of column k) and is rotated
// along. The rotations never read v, so the eigenvalues are the same bits
// with or without it. False when an eigenvalue does not converge.
bool tridiagonal_ql(std::vector<double>& d, std::vector<double>& e, std::vector<double>* v, std::size_t n) {
    for (std::size_t i = 1; i < n; ++i) e[i - 1] = e[i];
    e[n - 1] = 0.0;
    constexpr int kMaxIterations = 60;
    for (std::size_t l = 0; l < n; ++l) {
        int iterations = 0;
        std::size_t m = l;
        do {
            for (m = l; m + 1 < n; ++m) {
                const double dd = std::fabs(d[m]) + std::fabs(d[m + 1]);
                if (std::fabs(e[m]) <= kEpsilon * dd) break;
            }
            if (m == l) break;
            if (++iterations > kMaxIterations) return false;
            double g = (d[l + 1] - d[l]) / (2.0 * e[l]);
            double r = pythag(g, 1.0);
            g = d[m] - d[l] + e[l] / (g + (g >= 0.0 ? std::fabs(r) : -std::fabs(r)));
            double s = 1.0;
            double c = 1.0;
            double p = 0.0;
            bool deflated = false;
            for (std::size_t i = m; i-- > l;) {
                double f = s * e[i];
                const double b = c * e[i];
                r = pythag(f, g);
                e[i + 1] = r;
                if (r == 0.0) {
                    // Underflow: split the matrix here and start again.
                    d[i + 1] -= p;
                    e[m] = 0.0;
                    deflated = true;
                    break;
                }
                s = f / r;
                c = g / r;
                g = d[i + 1] - p;
                r = (d[i] - g) * s + 2.0 * c * b;
                p = s * r;
                d[i + 1] = g + p;
                g = c * r - b;
                if (v != nullptr) rotate(&(*v)[i * n], &(*v)[(i + 1) * n], c, s, n);
            }
            if (deflated) continue;
            d[l] -= p;
            e[l] = g;
            e[m] = 0.0;
        } while (m != l);
    }
    return true;
}

// The symmetric matrix m with rows and columns reordered by increasing
// diagonal magnitude, row-major, with that order.
std::vector<double> graded_copy(const Matrix& m, std::vector<std::size_t>& order) {
    const std::size_t n = m.rows;
    // Smallest diagonal first: the reduction and the QL sweep both work from
    // the bottom-right corner, where the large elements then sit.
    order.resize(n);
    std::iota(order.begin(), order.end(), std::size_t{0});
    veldrian_core::algorithm::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return std::fabs(m(a, a)) < std::fabs(m(b, b)); });
    std::vector<double> a(n * n);
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) a[i * n + j] = m(order[i], order[j]);
    }
    return a;
}

std::vector<std::size_t> increasing(const std::vector<double>& d) {
    std::vector<std::size_t> rank(d.size());
    std::iota(rank.begin(), rank.end(), std::size_t{0});
    veldrian_core::algorithm::stable_sort(rank.begin(), rank.end(), [&](std::size_t a, std::size_t b) { return d[a] < d[b]; });
    return rank;
}

}  // namespace

Eigen<double> symmetric_eigen_tridiagonal(const Matrix& m) {
    const std::size_t n = m.rows;
    Eigen<double> out;
    out.vectors = Matrix(n, n);
    out.values.assign(n, 0.0);
    if (n == 0) return out;

    std::vector<std::size_t> order;
    std::vector<double> a = graded_copy(m, order);
    std::vector<double> d(n);
    std::vector<double> e(n);
    std::vector<double> v(n * n);
    tridiagonalize(a, n, d, e, &v);
    if (!tridiagonal_ql(d, e, &v, n)) return symmetric_eigen_dynamic(m);

    const auto rank = increasing(d);
    for (std::size_t k = 0; k < n; ++k) {
        const double* row = &v[rank[k] * n];
        double norm2 = 0.0;
        for (std::size_t i = 0; i < n; ++i) norm2 += row[i] * row[i];
        const double norm = std::sqrt(norm2);
        out.values[k] = d[rank[k]];
        for (std::size_t i = 0; i < n; ++i) out.vectors(order[i], k) = row[i] / norm;
    }
    return out;
}

std::vector<double> symmetric_eigenvalues_tridiagonal(const Matrix& m) {
    const std::size_t n = m.rows;
    if (n == 0) return {};
    std::vector<std::size_t> order;
    std::vector<double> a = graded_copy(m, order);
    std::vector<double> d(n);
    std::vector<double> e(n);
    tridiagonalize(a, n, d, e, nullptr);
    if (!tridiagonal_ql(d, e, nullptr, n)) return symmetric_eigen_tridiagonal(m).values;
    std::sort(d.begin(), d.end());
    return d;
}

}  // namespace veldrian_core::astro::math::portable
