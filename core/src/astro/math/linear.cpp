#include "astro/math/linear.hpp"

#include "astro/math/lanes.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace veldrian_core::astro::math::linear {

namespace {

constexpr double kPivotFloor = 1e-12;

bool all_finite(std::span<const double> v) { return lanes::all_finite(v.data(), v.size()); }

// A square system: n >= 1, n rows of n finite values, n finite right-hand values.
bool valid_square_system(const RowMatrix& a, const Vector& b) {
    const std::size_t n = a.size();
    if (n == 0 || b.size() != n) return false;
    for (const auto& row : a) {
        if (row.size() != n || !all_finite(row)) return false;
    }
    return all_finite(b);
}

// At least one row, a non-empty first row, equal row lengths, finite values.
bool valid_rows(const RowMatrix& m) {
    if (m.empty() || m.front().empty()) return false;
    const std::size_t c = m.front().size();
    for (const auto& row : m) {
        if (row.size() != c || !all_finite(row)) return false;
    }
    return true;
}

bool checked_mul(std::size_t a, std::size_t b, std::size_t& out) {
    return !__builtin_mul_overflow(a, b, &out);
}

// The total order on non-negative magnitudes, NaN largest.
bool magnitude_less(double a, double b) {
    if (std::isnan(b)) return !std::isnan(a);
    if (std::isnan(a)) return false;
    return a < b;
}

double det3_rows(const double* r0, const double* r1, const double* r2, const int* c) {
    auto m2 = [&](int c1, int c2) { return r1[c1] * r2[c2] - r2[c1] * r1[c2]; };
    return (r0[c[0]] * m2(c[1], c[2]) - r0[c[1]] * m2(c[0], c[2])) + r0[c[2]] * m2(c[0], c[1]);
}

// The first-tie elimination of `solve_augmented_flat_first_tie_in_place`
// split into a factorisation of the n x n row-major matrix and its replay on
// the right-hand sides. The matrix part of the elimination never depends on
// the right-hand side, so factoring once and replaying the same exchanges
// and multipliers in the same order gives the very bits of one full
// elimination per right-hand side, at O(n^2) per extra column.
//
// In place: the upper triangle becomes the reduced matrix and step k's
// multiplier of row r is kept at (r, k), a place the elimination never reads
// again. Exchanges move only the columns from k on, so each stored
// multiplier stays where its step found its row.
//
// With `skip_zero_multipliers` a row whose multiplier is zero is left as it
// is. That is exact when the matrix holds no negative zero: subtraction
// cannot create one, so every entry x of the trailing block is not -0 and
// x - (m * a) with m = +-0 is x. (An infinite a would have made it NaN, but
// a row holding an infinity fails the solve either way.)
bool factor_first_tie_in_place(std::span<double> lu, std::size_t n, std::span<std::size_t> pivot_rows,
                               bool skip_zero_multipliers) {
    auto at = [&](std::size_t r, std::size_t c) -> double& { return lu[r * n + c]; };
    for (std::size_t k = 0; k < n; ++k) {
        std::size_t piv = k;
        double p = std::fabs(at(k, k));
        for (std::size_t r = k + 1; r < n; ++r) {
            const double v = std::fabs(at(r, k));
            if (v > p) {
                piv = r;
                p = v;
            }
        }
        if (!std::isfinite(p) || p <= kPivotFloor) return false;
        pivot_rows[k] = piv;
        if (piv != k) {
            for (std::size_t c = k; c < n; ++c) std::swap(at(k, c), at(piv, c));
        }
        for (std::size_t r = k + 1; r < n; ++r) {
            const double m = at(r, k) / at(k, k);
            at(r, k) = m;
            if (skip_zero_multipliers && m == 0.0) continue;
            lanes::subtract_scaled(&at(r, k + 1), &at(k, k + 1), m, n - k - 1);
        }
    }
    return true;
}

// `out` = a copy of `v`; true when `v` holds a negative zero.
bool copy_noting_negative_zero(std::span<const double> v, std::vector<double>& out) {
    constexpr std::uint64_t kNegativeZero = std::uint64_t{1} << 63;
    out.resize(v.size());
    bool found = false;
    for (std::size_t i = 0; i < v.size(); ++i) {
        out[i] = v[i];
        found |= std::bit_cast<std::uint64_t>(v[i]) == kNegativeZero;
    }
    return found;
}

// The back-substitution of `solve_columns_first_tie` on the reduced
// right-hand sides `reduced` (n x m), into `out`.
bool back_substitute_columns(const std::vector<double>& lu, std::size_t n, const std::vector<double>& reduced,
                             std::size_t m, std::vector<double>& out, std::vector<double>& sums_buffer) {
    out.resize(n * m);
    sums_buffer.resize(m);
    // Distinct buffers: stating so lets the sums stay in registers.
    double* __restrict sums = sums_buffer.data();
    double* __restrict o = out.data();
    const double* __restrict x = reduced.data();
    const double* __restrict u = lu.data();
    for (std::size_t i = n; i-- > 0;) {
        std::fill_n(sums, m, 0.0);
        for (std::size_t c = i + 1; c < n; ++c) {
            const double l = u[i * n + c];
            if (l == 0.0) continue;
            lanes::add_scaled(sums, o + c * m, l, m);
        }
        lanes::difference_divide(o + i * m, x + i * m, sums, u[i * n + i], m);
    }
    return all_finite(out);
}

// X = A^-1 B (B n x m row-major, X likewise) with one factorisation. Each
// column is replayed with exactly the operations the full elimination would
// apply to it as its augmented column (the exchanges, then b_r - m b_k for
// every step, then back-substitution from the last unknown with the sum of
// later terms formed first), in the same order; the columns are only
// interleaved, so that their independent chains of additions and divisions
// overlap instead of waiting on each other.
//
// Terms that are a signed zero are skipped where that cannot change a bit,
// which spares most of the work on sparse matrices. The multipliers of a
// successful factorisation are finite (|m| <= 1), and without a negative
// zero in B none appears in the reduced right-hand sides, so x_r - m * 0
// and x_r - 0 * x_k are x_r. The partial sums of the back-substitution
// start at +0 and so are never -0 either, which makes s + 0 * x equal to s
// for any finite x (a non-finite x fails the solve whatever the sum).
bool solve_columns_first_tie(std::span<const double> a, std::size_t n, std::span<const double> b, std::size_t m,
                             std::vector<double>& out, FlatLinearScratch& scratch) {
    const bool a_negative_zero = copy_noting_negative_zero(a, scratch.augmented);
    scratch.pivots.resize(n);
    if (!factor_first_tie_in_place(scratch.augmented, n, scratch.pivots, !a_negative_zero)) return false;
    const auto& lu = scratch.augmented;
    auto& x = scratch.solution;  // the right-hand sides, reduced in place
    const bool skip_zero_terms = !copy_noting_negative_zero(b, x);
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t p = scratch.pivots[k];
        if (p != k) {
            for (std::size_t j = 0; j < m; ++j) std::swap(x[k * m + j], x[p * m + j]);
        }
        const double* xk = &x[k * m];
        for (std::size_t r = k + 1; r < n; ++r) {
            const double f = lu[r * n + k];
            double* xr = &x[r * m];
            if (!skip_zero_terms) {
                lanes::subtract_scaled(xr, xk, f, m);
            } else if (f != 0.0) {
                for (std::size_t j = 0; j < m; ++j) {
                    if (xk[j] != 0.0) xr[j] = xr[j] - f * xk[j];
                }
            }
        }
    }
    return back_substitute_columns(lu, n, x, m, out, scratch.sums);
}

// A^-1: `solve_columns_first_tie` on the identity, with its zeros laid out
// so that none is visited. A unit column stays a single 1, moved by the
// exchanges, until the step whose pivot row holds it; from then on it takes
// part in the elimination. Exactly one column joins at each step, so with
// the columns stored in the order they join, the columns taking part at
// step k are the first k + 1, and the exchanges and the elimination run on
// those alone: the columns left out hold zeros there, which the
// elimination leaves unchanged (x - m * 0 = x, x never -0). The back-
// substitution is dense; the columns go back to their places at the end.
bool invert_columns_first_tie(std::span<const double> a, std::size_t n, std::vector<double>& out,
                              FlatLinearScratch& scratch) {
    const bool a_negative_zero = copy_noting_negative_zero(a, scratch.augmented);
    scratch.pivots.resize(n);
    if (!factor_first_tie_in_place(scratch.augmented, n, scratch.pivots, !a_negative_zero)) return false;
    const auto& lu = scratch.augmented;
    auto& x = scratch.solution;
    x.assign(n * n, 0.0);
    // joined[k]: the identity column that joins at step k; unit[r]: the
    // column whose 1 sits in row r before it joins.
    auto& joined = scratch.order;
    auto& unit = scratch.unit_rows;
    joined.resize(n);
    unit.resize(n);
    for (std::size_t r = 0; r < n; ++r) unit[r] = r;
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t p = scratch.pivots[k];
        if (p != k) {
            for (std::size_t j = 0; j < k; ++j) std::swap(x[k * n + j], x[p * n + j]);
            std::swap(unit[k], unit[p]);
        }
        joined[k] = unit[k];
        x[k * n + k] = 1.0;
        const double* xk = &x[k * n];
        for (std::size_t r = k + 1; r < n; ++r) {
            const double f = lu[r * n + k];
            double* xr = &x[r * n];
            lanes::subtract_scaled(xr, xk, f, k + 1);
        }
    }
    auto& reordered = scratch.identity;
    if (!back_substitute_columns(lu, n, x, n, reordered, scratch.sums)) return false;
    out.resize(n * n);
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t k = 0; k < n; ++k) out[i * n + joined[k]] = reordered[i * n + k];
    }
    return true;
}

}  // namespace

bool solve_augmented_flat_first_tie_in_place(std::span<double> aug, std::size_t n,
                                             std::span<double> x) {
    if (n == 0 || x.size() != n) return false;
    std::size_t w = 0;
    std::size_t len = 0;
    if (__builtin_add_overflow(n, std::size_t{1}, &w) || !checked_mul(n, w, len) || aug.size() != len) {
        return false;
    }
    if (!all_finite(aug)) return false;
    auto at = [&](std::size_t r, std::size_t c) -> double& { return aug[r * w + c]; };
    for (std::size_t k = 0; k < n; ++k) {
        std::size_t piv = k;
        double p = std::fabs(at(k, k));
        for (std::size_t r = k + 1; r < n; ++r) {
            const double v = std::fabs(at(r, k));
            if (v > p) {
                piv = r;
                p = v;
            }
        }
        if (!std::isfinite(p) || p <= kPivotFloor) return false;
        if (piv != k) {
            for (std::size_t c = 0; c < w; ++c) std::swap(at(k, c), at(piv, c));
        }
        for (std::size_t r = k + 1; r < n; ++r) {
            const double f = at(r, k) / at(k, k);
            for (std::size_t c = 0; c < w; ++c) at(r, c) = at(r, c) - f * at(k, c);
        }
    }
    for (std::size_t i = n; i-- > 0;) {
        double s = 0.0;
        for (std::size_t c = i + 1; c < n; ++c) s = s + at(i, c) * x[c];
        x[i] = (at(i, n) - s) / at(i, i);
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (!std::isfinite(x[i])) return false;
    }
    return true;
}

std::optional<Vector> solve_linear_first_tie(const RowMatrix& a, const Vector& b) {
    if (!valid_square_system(a, b)) return std::nullopt;
    const std::size_t n = a.size();
    std::vector<double> aug(n * (n + 1));
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t c = 0; c < n; ++c) aug[i * (n + 1) + c] = a[i][c];
        aug[i * (n + 1) + n] = b[i];
    }
    Vector x(n);
    if (!solve_augmented_flat_first_tie_in_place(aug, n, x)) return std::nullopt;
    return x;
}

std::optional<Vector> solve_linear_last_tie(RowMatrix a, Vector b) {
    if (!valid_square_system(a, b)) return std::nullopt;
    const std::size_t n = a.size();
    for (std::size_t i = 0; i < n; ++i) a[i].push_back(b[i]);
    for (std::size_t k = 0; k < n; ++k) {
        std::size_t piv = k;
        double p = std::fabs(a[k][k]);
        for (std::size_t r = k + 1; r < n; ++r) {
            const double v = std::fabs(a[r][k]);
            if (!magnitude_less(v, p)) {
                piv = r;
                p = v;
            }
        }
        if (p <= kPivotFloor || !std::isfinite(p)) return std::nullopt;
        if (piv != k) std::swap(a[k], a[piv]);
        for (std::size_t r = k + 1; r < n; ++r) {
            const double f = a[r][k] / a[k][k];
            for (std::size_t c = k; c <= n; ++c) a[r][c] = a[r][c] - f * a[k][c];
        }
    }
    Vector x(n);
    for (std::size_t i = n; i-- > 0;) {
        double s = -0.0;
        for (std::size_t c = i + 1; c < n; ++c) s = s + a[i][c] * x[c];
        x[i] = (a[i][n] - s) / a[i][i];
    }
    for (double v : x) {
        if (!std::isfinite(v)) return std::nullopt;
    }
    return x;
}

std::optional<RowMatrix> transpose(const RowMatrix& m) {
    if (!valid_rows(m)) return std::nullopt;
    const std::size_t r = m.size();
    const std::size_t c = m.front().size();
    RowMatrix t(c, std::vector<double>(r));
    for (std::size_t i = 0; i < r; ++i) {
        for (std::size_t j = 0; j < c; ++j) t[j][i] = m[i][j];
    }
    return t;
}

std::optional<RowMatrix> invert_matrix_first_tie(const RowMatrix& a) {
    if (a.empty()) return std::nullopt;
    const std::size_t n = a.size();
    std::vector<double> flat(n * n);
    for (std::size_t i = 0; i < n; ++i) {
        if (a[i].size() != n || !all_finite(a[i])) return std::nullopt;
        std::copy(a[i].begin(), a[i].end(), flat.begin() + static_cast<std::ptrdiff_t>(i * n));
    }
    FlatLinearScratch scratch;
    std::vector<double> out;
    if (!invert_flat_first_tie_into(flat, n, out, scratch)) return std::nullopt;
    RowMatrix inv(n);
    for (std::size_t i = 0; i < n; ++i) {
        inv[i].assign(out.begin() + static_cast<std::ptrdiff_t>(i * n),
                      out.begin() + static_cast<std::ptrdiff_t>((i + 1) * n));
    }
    return inv;
}

std::optional<RowMatrix> invert_matrix_last_tie(const RowMatrix& a) {
    if (a.empty()) return std::nullopt;
    const std::size_t n = a.size();
    RowMatrix columns;
    columns.reserve(n);
    for (std::size_t j = 0; j < n; ++j) {
        Vector e(n, 0.0);
        e[j] = 1.0;
        auto x = solve_linear_last_tie(a, std::move(e));
        if (!x) return std::nullopt;
        columns.push_back(std::move(*x));
    }
    return transpose(columns);
}

std::optional<RowMatrix> solve_matrix_last_tie(const RowMatrix& a, const RowMatrix& b) {
    auto bt = transpose(b);
    if (!bt) return std::nullopt;
    RowMatrix columns;
    columns.reserve(bt->size());
    for (auto& col : *bt) {
        auto x = solve_linear_last_tie(a, std::move(col));
        if (!x) return std::nullopt;
        columns.push_back(std::move(*x));
    }
    return transpose(columns);
}

namespace {

// Cholesky factor of the lower triangle after the symmetry test; `at(i, j)`
// reads the input, `l` receives the n x n row-major factor (upper part untouched).
template <typename At>
bool cholesky_checked(std::size_t n, At at, double* l) {
    double largest = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) {
            const double v = std::fabs(at(i, j));
            if (v > largest) largest = v;
        }
    }
    const double scale = largest > 1.0 ? largest : 1.0;
    const double tol = (static_cast<double>(n) * 0x1p-45) * scale;
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = i + 1; j < n; ++j) {
            if (std::fabs(at(i, j) - at(j, i)) > tol) return false;
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t t = 0; t <= i; ++t) {
            double x = at(i, t);
            for (std::size_t k = 0; k < t; ++k) x = x - l[i * n + k] * l[t * n + k];
            if (t < i) {
                l[i * n + t] = x / l[t * n + t];
            } else {
                if (!(x > 0.0) || !std::isfinite(x)) return false;
                l[i * n + i] = std::sqrt(x);
            }
        }
    }
    return true;
}

}  // namespace

std::optional<RowMatrix> invert_symmetric_pd(const RowMatrix& a) {
    const std::size_t n = a.size();
    if (n == 0) return std::nullopt;
    for (const auto& row : a) {
        if (row.size() != n || !all_finite(row)) return std::nullopt;
    }
    std::vector<double> flat(n * n);
    for (std::size_t i = 0; i < n; ++i) std::copy(a[i].begin(), a[i].end(), flat.begin() + i * n);
    std::vector<double> inverse(n * n);
    if (!invert_symmetric_pd_into(flat, n, inverse)) return std::nullopt;
    RowMatrix inv(n, std::vector<double>(n));
    for (std::size_t i = 0; i < n; ++i) std::copy_n(inverse.begin() + i * n, n, inv[i].begin());
    return inv;
}

bool invert_symmetric_pd_into(std::span<const double> a, std::size_t n, std::span<double> out) {
    if (n == 0 || a.size() != n * n || out.size() != n * n || !all_finite(a)) return false;
    // The factor and its inverse, zero above the diagonal; small sizes stay
    // off the heap.
    constexpr std::size_t kLocal = 8 * 8;
    double local[2 * kLocal];
    std::vector<double> heap;
    double* l = local;
    if (n * n > kLocal) {
        heap.resize(2 * n * n);
        l = heap.data();
    }
    double* li = l + (n * n > kLocal ? n * n : kLocal);
    std::fill_n(l, n * n, 0.0);
    std::fill_n(li, n * n, 0.0);
    if (!cholesky_checked(n, [&](std::size_t i, std::size_t j) { return a[i * n + j]; }, l)) return false;
    for (std::size_t o = 0; o < n; ++o) {
        li[o * n + o] = 1.0 / l[o * n + o];
        for (std::size_t k = 0; k < o; ++k) {
            double s = 0.0;
            for (std::size_t m = k; m < o; ++m) s = s - l[o * n + m] * li[m * n + k];
            li[o * n + k] = s / l[o * n + o];
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) {
            double s = 0.0;
            for (std::size_t k = 0; k < n; ++k) s = s + li[k * n + i] * li[k * n + j];
            if (!std::isfinite(s)) return false;
            out[i * n + j] = s;
        }
    }
    return true;
}

namespace {

// Forward and back substitution against the factor in `scratch`; false when
// a value is not finite. The solution is left in `scratch.solution`.
bool substitute_cholesky(std::size_t n, std::span<const double> b, FlatCholeskySolveScratch& scratch) {
    const auto& l = scratch.factor;
    scratch.forward.resize(n);
    auto& y = scratch.forward;
    for (std::size_t k = 0; k < n; ++k) {
        double v = b[k];
        for (std::size_t j = 0; j < k; ++j) v = v - l[k * n + j] * y[j];
        y[k] = v / l[k * n + k];
        if (!std::isfinite(y[k])) return false;
    }
    scratch.solution.resize(n);
    auto& x = scratch.solution;
    for (std::size_t e = n; e-- > 0;) {
        double z = y[e];
        for (std::size_t i = e + 1; i < n; ++i) z = z - l[i * n + e] * x[i];
        x[e] = z / l[e * n + e];
    }
    for (double v : x) {
        if (!std::isfinite(v)) return false;
    }
    return true;
}

bool factor_flat_normal(std::span<const double> nm, std::size_t n, FlatCholeskySolveScratch& scratch) {
    scratch.factor.assign(n * n, 0.0);
    return cholesky_checked(n, [&](std::size_t i, std::size_t j) { return nm[i * n + j]; }, scratch.factor.data());
}

}  // namespace

std::optional<std::span<const double>> solve_flat_normal_square_root_into(
    std::span<const double> nm, std::span<const double> b, FlatCholeskySolveScratch& scratch) {
    const std::size_t n = b.size();
    std::size_t len = 0;
    if (n == 0 || !checked_mul(n, n, len) || nm.size() != len) return std::nullopt;
    if (!all_finite(nm) || !all_finite(b)) return std::nullopt;
    if (!factor_flat_normal(nm, n, scratch)) return std::nullopt;
    if (!substitute_cholesky(n, b, scratch)) return std::nullopt;
    return std::span<const double>(scratch.solution);
}

bool solve_flat_normal_square_root_rows_into(std::span<const double> nm, std::size_t n,
                                             std::span<const double> rhs_rows, std::span<double> out,
                                             FlatCholeskySolveScratch& scratch) {
    std::size_t len = 0;
    if (n == 0 || !checked_mul(n, n, len) || nm.size() != len) return false;
    if (rhs_rows.size() % n != 0 || out.size() != rhs_rows.size()) return false;
    if (!all_finite(nm) || !all_finite(rhs_rows)) return false;
    if (!factor_flat_normal(nm, n, scratch)) return false;
    for (std::size_t offset = 0; offset < rhs_rows.size(); offset += n) {
        if (!substitute_cholesky(n, rhs_rows.subspan(offset, n), scratch)) return false;
        std::copy(scratch.solution.begin(), scratch.solution.end(), out.begin() + static_cast<std::ptrdiff_t>(offset));
    }
    return true;
}

std::optional<std::span<const double>> solve_flat_normal_first_tie_into(
    std::span<const double> nm, std::span<const double> b, FlatNormalSolveScratch& scratch) {
    const std::size_t n = b.size();
    std::size_t len = 0;
    if (n == 0 || !checked_mul(n, n, len) || nm.size() != len) return std::nullopt;
    if (!all_finite(nm) || !all_finite(b)) return std::nullopt;
    scratch.matrix.assign(nm.begin(), nm.end());
    scratch.rhs.assign(b.begin(), b.end());
    auto& a = scratch.matrix;
    auto& r = scratch.rhs;
    for (std::size_t k = 0; k < n; ++k) {
        std::size_t g = k;
        double p = std::fabs(a[k * n + k]);
        for (std::size_t i = k + 1; i < n; ++i) {
            const double v = std::fabs(a[i * n + k]);
            if (v > p) {
                g = i;
                p = v;
            }
        }
        if (!std::isfinite(p) || p <= kPivotFloor) return std::nullopt;
        if (g != k) {
            for (std::size_t c = 0; c < n; ++c) std::swap(a[k * n + c], a[g * n + c]);
            std::swap(r[k], r[g]);
        }
        for (std::size_t i = k + 1; i < n; ++i) {
            const double f = a[i * n + k] / a[k * n + k];
            a[i * n + k] = 0.0;
            for (std::size_t c = k + 1; c < n; ++c) a[i * n + c] = a[i * n + c] - f * a[k * n + c];
            r[i] = r[i] - f * r[k];
        }
    }
    scratch.solution.resize(n);
    auto& x = scratch.solution;
    for (std::size_t i = n; i-- > 0;) {
        double s = 0.0;
        for (std::size_t c = i + 1; c < n; ++c) s = s + a[i * n + c] * x[c];
        x[i] = (r[i] - s) / a[i * n + i];
    }
    for (double v : x) {
        if (!std::isfinite(v)) return std::nullopt;
    }
    return std::span<const double>(x);
}

bool invert_flat_first_tie_into(std::span<const double> a, std::size_t n, std::vector<double>& out,
                                FlatLinearScratch& scratch) {
    std::size_t len = 0;
    if (n == 0 || !checked_mul(n, n, len) || a.size() != len || !all_finite(a)) return false;
    return invert_columns_first_tie(a, n, out, scratch);
}

bool solve_matrix_flat_first_tie_into(std::span<const double> a, std::size_t n,
                                      std::span<const double> b, std::size_t m,
                                      std::vector<double>& out, FlatLinearScratch& scratch) {
    std::size_t len = 0;
    std::size_t blen = 0;
    if (n == 0 || !checked_mul(n, n, len) || a.size() != len || !all_finite(a)) return false;
    if (m == 0 || !checked_mul(n, m, blen) || b.size() != blen || !all_finite(b)) return false;
    return solve_columns_first_tie(a, n, b, m, out, scratch);
}

std::optional<Mat3> invert_3x3_adjugate(const Mat3& a) {
    auto m = [&](int r1, int r2, int c1, int c2) { return a[r1][c1] * a[r2][c2] - a[r2][c1] * a[r1][c2]; };
    const double det = (a[0][0] * m(1, 2, 1, 2) - a[0][1] * m(1, 2, 0, 2)) + a[0][2] * m(1, 2, 0, 1);
    if (!std::isfinite(det) || std::fabs(det) <= kPivotFloor) return std::nullopt;
    const double r = 1.0 / det;
    Mat3 inv{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            // Rows other than j, columns other than i, in increasing order.
            const int r1 = j == 0 ? 1 : 0;
            const int r2 = j == 2 ? 1 : 2;
            const int c1 = i == 0 ? 1 : 0;
            const int c2 = i == 2 ? 1 : 2;
            double minor = m(r1, r2, c1, c2);
            if ((i + j) % 2 != 0) minor = -minor;
            inv[i][j] = minor * r;
            if (!std::isfinite(inv[i][j])) return std::nullopt;
        }
    }
    return inv;
}

std::optional<Mat4> invert_4x4_cofactor(const Mat4& a) {
    // Minor deleting row `dr` and column `dc`, expanded along its first row.
    auto minor = [&](int dr, int dc) {
        int rows[3];
        int cols[3];
        for (int i = 0, k = 0; i < 4; ++i) {
            if (i != dr) rows[k++] = i;
        }
        for (int i = 0, k = 0; i < 4; ++i) {
            if (i != dc) cols[k++] = i;
        }
        return det3_rows(a[rows[0]].data(), a[rows[1]].data(), a[rows[2]].data(), cols);
    };
    const double det =
        ((a[0][0] * minor(0, 0) - a[0][1] * minor(0, 1)) + a[0][2] * minor(0, 2)) - a[0][3] * minor(0, 3);
    if (det == 0.0 || !std::isfinite(det)) return std::nullopt;
    Mat4 inv{};
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            double c = minor(j, i);
            if ((i + j) % 2 != 0) c = -c;
            inv[i][j] = c / det;
            if (!std::isfinite(inv[i][j])) return std::nullopt;
        }
    }
    return inv;
}

std::optional<RowMatrix> matmul(const RowMatrix& a, const RowMatrix& b) {
    auto bt = transpose(b);
    if (!bt) return std::nullopt;
    const std::size_t k = b.size();
    if (a.empty()) return std::nullopt;
    for (const auto& row : a) {
        if (row.size() != k || !all_finite(row)) return std::nullopt;
    }
    const std::size_t m = bt->size();
    RowMatrix c(a.size(), std::vector<double>(m));
    for (std::size_t i = 0; i < a.size(); ++i) {
        for (std::size_t j = 0; j < m; ++j) {
            double s = 0.0;
            for (std::size_t t = 0; t < k; ++t) s = s + a[i][t] * (*bt)[j][t];
            if (!std::isfinite(s)) return std::nullopt;
            c[i][j] = s;
        }
    }
    return c;
}

std::optional<RowMatrix> matrix_sub(const RowMatrix& a, const RowMatrix& b) {
    if (!valid_rows(a) || !valid_rows(b) || a.size() != b.size() ||
        a.front().size() != b.front().size()) {
        return std::nullopt;
    }
    RowMatrix c(a.size(), std::vector<double>(a.front().size()));
    for (std::size_t i = 0; i < a.size(); ++i) {
        for (std::size_t j = 0; j < a[i].size(); ++j) {
            c[i][j] = a[i][j] - b[i][j];
            if (!std::isfinite(c[i][j])) return std::nullopt;
        }
    }
    return c;
}

std::optional<NormalEquations> normal_equations_weighted(std::span<const WeightedRow> rows,
                                                         std::size_t n) {
    if (n == 0) return std::nullopt;
    NormalEquations out{RowMatrix(n, std::vector<double>(n, 0.0)), Vector(n, 0.0)};
    std::vector<double> w(n);
    for (const auto& row : rows) {
        if (row.row.size() != n || !all_finite(row.row) || !std::isfinite(row.residual) ||
            !std::isfinite(row.scale)) {
            return std::nullopt;
        }
        for (std::size_t k = 0; k < n; ++k) w[k] = row.scale * row.row[k];
        const double t = row.residual * row.scale;
        for (std::size_t i = 0; i < n; ++i) {
            out.rhs[i] = out.rhs[i] + t * w[i];
            for (std::size_t j = 0; j < n; ++j) out.matrix[i][j] = out.matrix[i][j] + w[i] * w[j];
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (!std::isfinite(out.rhs[i]) || !all_finite(out.matrix[i])) return std::nullopt;
    }
    return out;
}

std::expected<Mat4, NormalInputError> normal_matrix_4_weighted_column_outer(
    std::span<const std::array<double, 4>> rows, std::span<const double> weights) {
    if (weights.size() != rows.size()) {
        return std::unexpected(NormalInputError{"weights", "length must match rows"});
    }
    if (!all_finite(weights)) return std::unexpected(NormalInputError{"weights", "not finite"});
    for (const auto& row : rows) {
        if (!all_finite(row)) return std::unexpected(NormalInputError{"rows", "not finite"});
    }
    Mat4 n{};
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            double s = 0.0;
            for (std::size_t k = 0; k < rows.size(); ++k) s = s + (rows[k][i] * weights[k]) * rows[k][j];
            if (!std::isfinite(s)) {
                return std::unexpected(NormalInputError{"normal matrix", "not finite"});
            }
            n[i][j] = s;
        }
    }
    return n;
}

}  // namespace veldrian_core::astro::math::linear
