/*
 * Implements dense linear algebra on column-major matrices: products, singular values by one-sided
 * Jacobi, symmetric eigenpairs by two-sided Jacobi, and a pivoted solve. Entry points that take
 * portable matrices convert to double, run the double kernel and convert back. The singular value
 * routines share one Jacobi iteration, which leaves the rotated columns where they are and returns
 * their ranking separately, so its readers must index through that ranking. The interleaved forms
 * check the block pattern first, decompose each block alone and merge the rankings, and fall back
 * to the dense path when the pattern is absent.
 */
#include "astro/math/portable.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "astro/math/elementary.hpp"
#include "algorithm/stable.hpp"
#include "interrupt/interrupt.hpp"

namespace veldrian_core::astro::math::portable {

Portable abs(Portable x) { return Portable(std::fabs(x.value)); }
Portable sqrt(Portable x) { return Portable(std::sqrt(x.value)); }
// IEEE 754 requires a correctly rounded square root but C libraries may differ in the last bits of
// std::hypot, so this goes through math::hypot.
Portable hypot(Portable a, Portable b) { return Portable(math::hypot(a.value, b.value)); }

PortableMatrix matrix_from_f64(const Matrix& m) {
    PortableMatrix out(m.rows, m.cols);
    for (std::size_t i = 0; i < m.data.size(); ++i) out.data[i] = Portable(m.data[i]);
    return out;
}

Matrix matrix_to_f64(const PortableMatrix& m) {
    Matrix out(m.rows, m.cols);
    for (std::size_t i = 0; i < m.data.size(); ++i) out.data[i] = m.data[i].value;
    return out;
}

// The portable scalar's operations are exactly the double operations, so the
// double kernels below run the very sequence the portable ones define; the
// portable entry points convert around them.

Matrix product(const Matrix& a, const Matrix& b) {
    const std::size_t r = a.rows;
    const std::size_t k = a.cols;
    const std::size_t c = b.cols;
    Matrix out(r, c);
    // Builds out one column at a time as a combination of the columns of a, which keeps the inner
    // loops on contiguous memory. For a = [[1, 2], [3, 4]] and a column (5, 6) of b, col is first
    // (5, 15) and then (12 + 5, 24 + 15) = (17, 39).
    for (std::size_t j = 0; j < c; ++j) {
        double* col = out.data.data() + j * r;
        if (k == 0) continue;  // already +0.0
        const double b0 = b(0, j);
        // The first product is assigned, not added to 0.0, so a sum made only of negative zeros
        // stays -0.0.
        for (std::size_t i = 0; i < r; ++i) col[i] = a(i, 0) * b0;
        for (std::size_t t = 1; t < k; ++t) {
            const double bt = b(t, j);
            const double* at = a.data.data() + t * r;
            for (std::size_t i = 0; i < r; ++i) col[i] = at[i] * bt + col[i];
        }
    }
    return out;
}

// Column i of a serves as row i of the transpose, so both factors of each dot product are
// contiguous. The stride k is used for a and b alike, hence b.rows must equal a.rows.
Matrix product_transposed(const Matrix& a, const Matrix& b) {
    // (A^T)[i][t] = A[t][i]; entry (i, j) sums A[t][i]*B[t][j] in increasing t.
    const std::size_t r = a.cols;
    const std::size_t k = a.rows;
    const std::size_t c = b.cols;
    Matrix out(r, c);
    // An empty sum is zero, and the loops below read ai[0] and bj[0] without checking.
    if (k == 0) return out;
    for (std::size_t j = 0; j < c; ++j) {
        const double* bj = b.data.data() + j * k;
        for (std::size_t i = 0; i < r; ++i) {
            const double* ai = a.data.data() + i * k;
            double s = ai[0] * bj[0];
            for (std::size_t t = 1; t < k; ++t) s = ai[t] * bj[t] + s;
            out(i, j) = s;
        }
    }
    return out;
}

PortableMatrix product_portable(const PortableMatrix& a, const PortableMatrix& b) {
    return matrix_from_f64(product(matrix_to_f64(a), matrix_to_f64(b)));
}

// Sums the columns of a weighted by x, in the same term order as the matrix product. x needs at
// least a.cols values; nothing here checks that.
std::vector<double> product_vector(const Matrix& a, std::span<const double> x) {
    std::vector<double> y(a.rows, 0.0);
    if (a.cols == 0) return y;
    for (std::size_t i = 0; i < a.rows; ++i) y[i] = a(i, 0) * x[0];
    for (std::size_t t = 1; t < a.cols; ++t) {
        const double* at = a.data.data() + t * a.rows;
        for (std::size_t i = 0; i < a.rows; ++i) y[i] = at[i] * x[t] + y[i];
    }
    return y;
}

// Takes one dot product per column of a, so x needs at least a.rows values and the result has
// a.cols. The terms are added in the same order as in the untransposed kernel.
std::vector<double> product_vector_transposed(const Matrix& a, std::span<const double> x) {
    std::vector<double> y(a.cols, 0.0);
    if (a.rows == 0) return y;
    for (std::size_t i = 0; i < a.cols; ++i) {
        const double* ai = a.data.data() + i * a.rows;
        double s = ai[0] * x[0];
        for (std::size_t t = 1; t < a.rows; ++t) s = ai[t] * x[t] + s;
        y[i] = s;
    }
    return y;
}

std::vector<Portable> product_vector_portable(const PortableMatrix& a, std::span<const Portable> x) {
    std::vector<double> xd(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) xd[i] = x[i].value;
    const auto y = product_vector(matrix_to_f64(a), xd);
    std::vector<Portable> out(y.size());
    for (std::size_t i = 0; i < y.size(); ++i) out[i] = Portable(y[i]);
    return out;
}

Fixed6 product_fixed(const Fixed6& a, const Fixed6& b) {
    Fixed6 c{};
    for (int j = 0; j < 6; ++j) {
        for (int i = 0; i < 6; ++i) {
            // Entry (row i, column j) sits at j * 6 + i. The parentheses pin the additions from
            // left to right; grouping them otherwise could change the last bits.
            c[j * 6 + i] = ((((a[0 * 6 + i] * b[j * 6 + 0] + a[1 * 6 + i] * b[j * 6 + 1]) +
                              a[2 * 6 + i] * b[j * 6 + 2]) +
                             a[3 * 6 + i] * b[j * 6 + 3]) +
                            a[4 * 6 + i] * b[j * 6 + 4]) +
                           a[5 * 6 + i] * b[j * 6 + 5];
        }
    }
    return c;
}

namespace {

constexpr int kMaxSweeps = 80;

// Rows rotated between polls for a stop: a decomposition of a tall matrix
// (a fit over years of samples) takes a second or more, one of a small one
// a few microseconds, which must not pay a poll per column pair.
constexpr std::size_t kRowsPerPoll = std::size_t{1} << 16;

// Only sigma is sorted: the column of w and v that belongs to sigma[c] is order[c]. With column
// norms 2, 5, 3, sigma is 5, 3, 2 and order is 1, 2, 0. v is empty when the rotations were not
// requested.
struct JacobiSvd {
    Matrix w;                   // rotated columns, norms are the singular values
    Matrix v;                   // accumulated rotations
    std::vector<double> sigma;  // decreasing
    std::vector<std::size_t> order;
};

// One-sided (Hestenes) Jacobi on a matrix with rows >= cols: cyclic sweeps
// over the column pairs in fixed order until every pair is orthogonal to
// machine precision.
JacobiSvd one_sided_jacobi(Matrix w, bool want_v) {
    const std::size_t m = w.rows;
    const std::size_t n = w.cols;
    Matrix v;
    // v starts as the identity and receives each rotation applied to w, so the input times v stays
    // equal to w up to rounding. That is what makes the columns of v right singular vectors at the
    // end.
    if (want_v) {
        v = Matrix(n, n);
        for (std::size_t i = 0; i < n; ++i) v(i, i) = 1.0;
    }
    std::size_t since_poll = 0;
    for (int sweep = 0; sweep < kMaxSweeps; ++sweep) {
        bool rotated = false;
        for (std::size_t p = 0; p + 1 < n; ++p) {
            for (std::size_t q = p + 1; q < n; ++q) {
                // Work is counted in rows, one column length per pair, and carries over between
                // sweeps. With m = 1000 the poll comes on every 66th pair, when the count reaches
                // 66000; small matrices may finish without one.
                since_poll += m;
                if (since_poll >= kRowsPerPoll) {
                    since_poll = 0;
                    interrupt::poll();
                }
                double* wp = w.data.data() + p * m;
                double* wq = w.data.data() + q * m;
                double alpha = 0.0;
                double beta = 0.0;
                double gamma = 0.0;
                for (std::size_t i = 0; i < m; ++i) {
                    alpha = alpha + wp[i] * wp[i];
                    beta = beta + wq[i] * wq[i];
                    gamma = gamma + wp[i] * wq[i];
                }
                // The limit is relative to the two column norms, so scaling the matrix does not
                // change which pairs count as orthogonal. The roots are taken separately because
                // alpha * beta could overflow or underflow. Testing gamma for zero first keeps it
                // from ever being the divisor below.
                if (gamma == 0.0 || std::fabs(gamma) <= kEpsilon * (std::sqrt(alpha) * std::sqrt(beta))) {
                    continue;
                }
                rotated = true;
                const double zeta = (beta - alpha) / (gamma + gamma);
                // t is the smaller root of t * t + 2 * zeta * t - 1 = 0, so the angle stays within
                // 45 degrees. For columns (1, 0) and (1, 1), alpha = 1, beta = 2 and gamma = 1
                // give zeta = 0.5 and t = 0.618. The new columns are about (0.325, -0.526) and
                // (1.376, 0.851), whose dot product is zero. When zeta is zero, t is 1.
                const double t = (zeta < 0.0 ? -1.0 : 1.0) / (std::fabs(zeta) + math::hypot(1.0, zeta));
                const double c = 1.0 / std::sqrt(1.0 + t * t);
                const double s = c * t;
                for (std::size_t i = 0; i < m; ++i) {
                    const double x = wp[i];
                    const double y = wq[i];
                    wp[i] = c * x - s * y;
                    wq[i] = s * x + c * y;
                }
                if (want_v) {
                    double* vp = v.data.data() + p * n;
                    double* vq = v.data.data() + q * n;
                    for (std::size_t i = 0; i < n; ++i) {
                        const double x = vp[i];
                        const double y = vq[i];
                        vp[i] = c * x - s * y;
                        vq[i] = s * x + c * y;
                    }
                }
            }
        }
        // A rotation can disturb pairs handled earlier in the same sweep, so only a full sweep
        // without any rotation shows convergence. Otherwise the loop ends at kMaxSweeps.
        if (!rotated) break;
    }
    std::vector<double> norms(n);
    for (std::size_t j = 0; j < n; ++j) {
        // Scaled by the largest entry so that tiny or huge columns neither
        // underflow to a zero singular value nor overflow.
        double big = 0.0;
        for (std::size_t i = 0; i < m; ++i) {
            const double a = std::fabs(w(i, j));
            if (a > big) big = a;
        }
        // A zero column would divide 0 by 0 below and an infinite entry would divide infinity by
        // itself, so both are passed on as the norm.
        if (big == 0.0 || !std::isfinite(big)) {
            norms[j] = big;
            continue;
        }
        double s = 0.0;
        for (std::size_t i = 0; i < m; ++i) {
            const double q = w(i, j) / big;
            s = s + q * q;
        }
        // For entries 3e-200 and 4e-200, big is 4e-200 and s is 0.5625 + 1 = 1.5625, giving 4e-200
        // * 1.25 = 5e-200, although the plain squares would underflow to zero.
        norms[j] = big * std::sqrt(s);
    }
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Ties keep their column order, so equal singular values are always paired with the same
    // vectors.
    veldrian_core::algorithm::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return norms[a] > norms[b]; });
    JacobiSvd out;
    out.sigma.resize(n);
    for (std::size_t j = 0; j < n; ++j) out.sigma[j] = norms[order[j]];
    out.order = std::move(order);
    out.w = std::move(w);
    out.v = std::move(v);
    return out;
}

// Left vectors from the rotated columns, with an orthonormal completion by
// Gram-Schmidt on unit vectors where a singular value is zero.
Matrix left_vectors(const JacobiSvd& j) {
    const std::size_t m = j.w.rows;
    const std::size_t k = j.w.cols;
    Matrix u(m, k);
    std::vector<bool> filled(k, false);
    // All columns with a usable singular value are set before any completion starts, so that a
    // completed column is made orthogonal to every one of them, including those further right.
    for (std::size_t c = 0; c < k; ++c) {
        const double s = j.sigma[c];
        if (s > 0.0 && std::isfinite(s)) {
            for (std::size_t i = 0; i < m; ++i) u(i, c) = j.w(i, j.order[c]) / s;
            filled[c] = true;
        }
    }
    // The position carries over from column to column. A unit vector already tried cannot do
    // better later: each newly filled column only shrinks the part of it that lies outside their
    // span.
    std::size_t unit = 0;
    for (std::size_t c = 0; c < k; ++c) {
        if (filled[c]) continue;
        while (unit < m) {
            std::vector<double> x(m, 0.0);
            x[unit++] = 1.0;
            // The second pass removes the components that rounding leaves behind after the first,
            // which matter when most of x has been cancelled.
            for (int pass = 0; pass < 2; ++pass) {
                for (std::size_t o = 0; o < k; ++o) {
                    if (!filled[o]) continue;
                    double d = 0.0;
                    for (std::size_t i = 0; i < m; ++i) d = d + u(i, o) * x[i];
                    for (std::size_t i = 0; i < m; ++i) x[i] = x[i] - d * u(i, o);
                }
            }
            double nn = 0.0;
            for (double e : x) nn = nn + e * e;
            nn = std::sqrt(nn);
            if (nn > 0.5) {
                for (std::size_t i = 0; i < m; ++i) u(i, c) = x[i] / nn;
                filled[c] = true;
                break;
            }
        }
    }
    return u;
}

Matrix transposed(const Matrix& a) {
    Matrix t(a.cols, a.rows);
    for (std::size_t j = 0; j < a.cols; ++j) {
        for (std::size_t i = 0; i < a.rows; ++i) t(j, i) = a(i, j);
    }
    return t;
}

bool finite_matrix(const Matrix& a) {
    return std::all_of(a.data.begin(), a.data.end(), [](double x) { return std::isfinite(x); });
}

}  // namespace

// Returns min(rows, cols) values, or none for an empty matrix. A wide matrix is transposed first
// because the iteration expects rows >= cols, and transposing does not change the singular values.
std::vector<Portable> svd(const Matrix& m) {
    if (m.rows == 0 || m.cols == 0) return {};
    auto j = m.rows >= m.cols ? one_sided_jacobi(m, false) : one_sided_jacobi(transposed(m), false);
    std::vector<Portable> out(j.sigma.size());
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = Portable(j.sigma[i]);
    return out;
}

std::optional<RightSvd> svd_right(const Matrix& a) {
    // Only tall or square inputs have a full basis of right vectors among
    // the rotated columns; every caller has at least as many rows as columns.
    if (a.rows == 0 || a.cols == 0 || a.rows < a.cols || !finite_matrix(a)) return std::nullopt;
    const std::size_t n = a.cols;
    RightSvd out;
    {
        auto j = one_sided_jacobi(a, true);
        out.s = j.sigma;
        out.v = Matrix(n, n);
        for (std::size_t c = 0; c < n; ++c) {
            // The rotations are still in the iteration's column order; reading through j.order
            // lines column c up with s[c].
            for (std::size_t i = 0; i < n; ++i) out.v(i, c) = j.v(i, j.order[c]);
        }
    }
    return out;
}

std::expected<ThinSvd, std::string> thin_svd(std::span<const double> data, std::size_t m, std::size_t n) {
    std::size_t len = 0;
    // The product is checked for overflow before it is compared, because a wrapped m * n could
    // match the data length by chance and let the copy below read out of range.
    if (__builtin_mul_overflow(m, n, &len) || len != data.size()) {
        return std::unexpected("SVD input has length " + std::to_string(data.size()) + ", expected " +
                               std::to_string(m) + "x" + std::to_string(n));
    }
    if (m == 0 || n == 0) return std::unexpected(std::string("SVD input is empty"));
    Matrix a(m, n);
    for (std::size_t i = 0; i < m; ++i) {
        // Converts row-major input to column-major storage. In a 2 x 3 input, entry (1, 0) is
        // data[3] and lands at a.data[1].
        for (std::size_t j = 0; j < n; ++j) a(i, j) = data[i * n + j];
    }
    if (!finite_matrix(a)) return std::unexpected(std::string("SVD input is not finite"));
    const std::size_t k = std::min(m, n);
    ThinSvd out;
    out.u.resize(m * k);
    out.vt.resize(k * n);
    if (m >= n) {
        auto j = one_sided_jacobi(std::move(a), true);
        const Matrix u = left_vectors(j);
        out.s = j.sigma;
        for (std::size_t i = 0; i < m; ++i) {
            for (std::size_t c = 0; c < k; ++c) out.u[i * k + c] = u(i, c);
        }
        for (std::size_t r = 0; r < k; ++r) {
            // Row r of vt is a column of v, so the indices are swapped as well as reordered.
            for (std::size_t c = 0; c < n; ++c) out.vt[r * n + c] = j.v(c, j.order[r]);
        }
    } else {
        // A^T = U' S V'^T, so A = V' S U'^T.
        auto j = one_sided_jacobi(transposed(a), true);
        const Matrix up = left_vectors(j);  // n x k
        out.s = j.sigma;
        for (std::size_t i = 0; i < m; ++i) {
            for (std::size_t c = 0; c < k; ++c) out.u[i * k + c] = j.v(i, j.order[c]);
        }
        for (std::size_t r = 0; r < k; ++r) {
            for (std::size_t c = 0; c < n; ++c) out.vt[r * n + c] = up(c, r);
        }
    }
    return out;
}

namespace {

// One-sided Jacobi over each interleaved block, with the columns ordered as
// the dense iteration orders them (by decreasing norm, stably).
struct InterleavedJacobi {
    std::size_t groups = 0;
    std::size_t block_cols = 0;
    std::vector<JacobiSvd> blocks;
    std::vector<double> sigma;       // decreasing
    std::vector<std::size_t> order;  // global column of each singular value

    // Reads the full n x n matrix of right vectors, which is block diagonal, from the per-block
    // rotations. Both indices are global and unsorted. With block_cols = 2, v(3, 2) is
    // blocks[1].v(1, 0), and v(1, 2) is zero because row 1 belongs to block 0.
    double v(std::size_t row, std::size_t col) const {
        const std::size_t g = col / block_cols;
        if (row / block_cols != g) return 0.0;
        return blocks[g].v(row % block_cols, col % block_cols);
    }
};

template <typename At>
std::optional<InterleavedJacobi> interleaved_jacobi(At at, std::size_t m, std::size_t n, std::size_t groups,
                                                    bool want_v) {
    // Testing groups < 2 first also keeps zero away from the remainders. Since both dimensions
    // divide evenly and m >= n, each block has rows >= cols, as the iteration needs.
    if (groups < 2 || m % groups != 0 || n % groups != 0 || m < n) return std::nullopt;
    const std::size_t rows = m / groups;
    const std::size_t cols = n / groups;
    for (std::size_t i = 0; i < m; ++i) {
        // Row i may be nonzero only in columns own to own + cols - 1. With m = 6, n = 4 and groups
        // = 2, rows 0, 2 and 4 own columns 0 and 1, and rows 1, 3 and 5 own columns 2 and 3. One
        // nonzero elsewhere, or a NaN, rejects the whole matrix.
        const std::size_t own = (i % groups) * cols;
        bool zero = true;
        for (std::size_t j = 0; j < own; ++j) zero = zero && at(i, j) == 0.0;
        for (std::size_t j = own + cols; j < n; ++j) zero = zero && at(i, j) == 0.0;
        if (!zero) return std::nullopt;
    }
    InterleavedJacobi out;
    out.groups = groups;
    out.block_cols = cols;
    std::vector<double> norms(n);
    for (std::size_t g = 0; g < groups; ++g) {
        Matrix block(rows, cols);
        for (std::size_t j = 0; j < cols; ++j) {
            // Gathers every groups-th row starting at g, so local row i is global row i * groups +
            // g.
            for (std::size_t i = 0; i < rows; ++i) block(i, j) = at(i * groups + g, g * cols + j);
        }
        JacobiSvd b = one_sided_jacobi(std::move(block), want_v);
        // Undoes the block's own sort and stores each norm at its global column. The sort below
        // then breaks ties between blocks by global column, just as the dense iteration would.
        for (std::size_t k = 0; k < cols; ++k) norms[g * cols + b.order[k]] = b.sigma[k];
        out.blocks.push_back(std::move(b));
    }
    out.order.resize(n);
    std::iota(out.order.begin(), out.order.end(), std::size_t{0});
    veldrian_core::algorithm::stable_sort(out.order.begin(), out.order.end(), [&](std::size_t a, std::size_t b) { return norms[a] > norms[b]; });
    out.sigma.resize(n);
    for (std::size_t k = 0; k < n; ++k) out.sigma[k] = norms[out.order[k]];
    return out;
}

}  // namespace

std::expected<ThinSvd, std::string> thin_svd_interleaved(std::span<const double> data, std::size_t m, std::size_t n,
                                                         std::size_t groups) {
    std::size_t len = 0;
    if (__builtin_mul_overflow(m, n, &len) || len != data.size() || m == 0 || n == 0 ||
        !std::all_of(data.begin(), data.end(), [](double x) { return std::isfinite(x); })) {
        // Bad input is handed to the dense routine, which produces the error text, so both entry
        // points report it alike.
        return thin_svd(data, m, n);
    }
    auto j = interleaved_jacobi([&](std::size_t i, std::size_t c) { return data[i * n + c]; }, m, n, groups, true);
    // A zero singular value has no left vector of its own and needs the Gram-Schmidt completion,
    // which only the dense path performs.
    if (!j || !std::all_of(j->sigma.begin(), j->sigma.end(), [](double s) { return s > 0.0 && std::isfinite(s); })) {
        return thin_svd(data, m, n);
    }
    ThinSvd out;
    out.s = j->sigma;
    // Rows outside a column's own group are never written below, so they must start at zero.
    out.u.assign(m * n, 0.0);
    out.vt.resize(n * n);
    for (std::size_t c = 0; c < n; ++c) {
        const std::size_t col = j->order[c];
        const std::size_t g = col / j->block_cols;
        const JacobiSvd& b = j->blocks[g];
        const std::size_t local = col % j->block_cols;
        const double s = j->sigma[c];
        // local indexes the block's unsorted columns directly, because j->order holds global
        // column positions; applying b.order here as well would permute twice. Global row i is row
        // i / groups of the block.
        for (std::size_t i = g; i < m; i += groups) out.u[i * n + c] = b.w(i / groups, local) / s;
        for (std::size_t r = 0; r < n; ++r) out.vt[c * n + r] = j->v(r, col);
    }
    return out;
}

std::optional<RightSvd> svd_right_interleaved(const Matrix& a, std::size_t groups) {
    if (a.rows == 0 || a.cols == 0 || a.rows < a.cols || !finite_matrix(a)) return std::nullopt;
    auto j = interleaved_jacobi([&](std::size_t i, std::size_t c) { return a(i, c); }, a.rows, a.cols, groups, true);
    // Unlike the thin form, this one accepts zero singular values: v comes from the rotations
    // alone and needs no completion. The dense path is taken only when the block pattern does not
    // hold.
    if (!j) return svd_right(a);
    const std::size_t n = a.cols;
    RightSvd out;
    out.s = j->sigma;
    out.v = Matrix(n, n);
    for (std::size_t c = 0; c < n; ++c) {
        for (std::size_t i = 0; i < n; ++i) out.v(i, c) = j->v(i, j->order[c]);
    }
    return out;
}

namespace {

// Cyclic Jacobi on a symmetric matrix held column by column (both triangles).
void cyclic_jacobi(Matrix& a, Matrix& v) {
    const std::size_t n = a.rows;
    v = Matrix(n, n);
    for (std::size_t i = 0; i < n; ++i) v(i, i) = 1.0;
    for (int sweep = 0; sweep < kMaxSweeps; ++sweep) {
        bool rotated = false;
        for (std::size_t p = 0; p + 1 < n; ++p) {
            for (std::size_t q = p + 1; q < n; ++q) {
                const double apq = a(p, q);
                if (apq == 0.0 ||
                    std::fabs(apq) <= kEpsilon * (std::sqrt(std::fabs(a(p, p))) * std::sqrt(std::fabs(a(q, q))))) {
                    continue;
                }
                rotated = true;
                const double theta = (a(q, q) - a(p, p)) / (apq + apq);
                // The smaller root is chosen as in the one-sided iteration. For [[2, 1], [1, 2]],
                // theta is 0 and t is 1, so the diagonal becomes 2 - 1 = 1 and 2 + 1 = 3, with
                // vectors (0.707, -0.707) and (0.707, 0.707).
                const double t = (theta < 0.0 ? -1.0 : 1.0) / (std::fabs(theta) + math::hypot(1.0, theta));
                const double c = 1.0 / std::sqrt(t * t + 1.0);
                const double s = t * c;
                for (std::size_t r = 0; r < n; ++r) {
                    // Entries in rows p and q are left for the closed formulas below, which need
                    // the old diagonal. The others are written to both triangles to keep the
                    // matrix symmetric.
                    if (r == p || r == q) continue;
                    const double arp = a(r, p);
                    const double arq = a(r, q);
                    const double np = c * arp - s * arq;
                    const double nq = s * arp + c * arq;
                    a(r, p) = np;
                    a(p, r) = np;
                    a(r, q) = nq;
                    a(q, r) = nq;
                }
                a(p, p) = a(p, p) - t * apq;
                a(q, q) = a(q, q) + t * apq;
                // Stored as exact zeros, because a computed value would carry rounding residue and
                // could make the next sweep rotate the same pair again.
                a(p, q) = 0.0;
                a(q, p) = 0.0;
                for (std::size_t r = 0; r < n; ++r) {
                    const double vp = v(r, p);
                    const double vq = v(r, q);
                    v(r, p) = c * vp - s * vq;
                    v(r, q) = s * vp + c * vq;
                }
            }
        }
        if (!rotated) break;
    }
}

}  // namespace

Eigen<double> symmetric_eigen_dynamic(const Matrix& m) {
    // The iteration destroys its matrix, so it runs on a copy. values[i] belongs to column i of
    // vectors; a caller that needs them sorted must move both together.
    Matrix a = m;
    Eigen<double> out;
    cyclic_jacobi(a, out.vectors);
    out.values.resize(a.rows);
    for (std::size_t i = 0; i < a.rows; ++i) out.values[i] = a(i, i);
    return out;
}

// The size is taken from the matrix itself, and the sweeps run in double.
Eigen<Portable> symmetric_eigen6(const PortableMatrix& m) {
    auto e = symmetric_eigen_dynamic(matrix_to_f64(m));
    Eigen<Portable> out;
    out.vectors = matrix_from_f64(e.vectors);
    out.values.resize(e.values.size());
    for (std::size_t i = 0; i < e.values.size(); ++i) out.values[i] = Portable(e.values[i]);
    return out;
}

// Eliminates on copies of both inputs. For [[1, 2], [2, 2]] and b = (5, 6), the rows swap, l is
// 0.5, and the second row becomes 1 * x1 = 5 - 3 = 2. Back substitution then gives x1 = 2 and x0 =
// (6 - 4) / 2 = 1. An empty system yields an empty solution.
std::optional<std::vector<double>> lu_solve(const Matrix& a_in, std::span<const double> b_in) {
    const std::size_t n = a_in.rows;
    if (a_in.cols != n || b_in.size() != n) return std::nullopt;
    Matrix a = a_in;
    std::vector<double> b(b_in.begin(), b_in.end());
    for (std::size_t k = 0; k < n; ++k) {
        std::size_t piv = k;
        double p = std::fabs(a(k, k));
        for (std::size_t i = k + 1; i < n; ++i) {
            const double v = std::fabs(a(i, k));
            // The strict comparison keeps the topmost row among equal magnitudes, which fixes the
            // sequence of row swaps.
            if (v > p) {
                piv = i;
                p = v;
            }
        }
        if (a(piv, k) == 0.0) return std::nullopt;
        if (piv != k) {
            for (std::size_t j = 0; j < n; ++j) std::swap(a(k, j), a(piv, j));
            std::swap(b[k], b[piv]);
        }
        const double d = a(k, k);
        for (std::size_t i = k + 1; i < n; ++i) {
            const double l = a(i, k) / d;
            a(i, k) = l;
            for (std::size_t j = k + 1; j < n; ++j) a(i, j) = a(i, j) - l * a(k, j);
            // The right-hand side is reduced along with the matrix, so no separate forward
            // substitution follows.
            b[i] = b[i] - l * b[k];
        }
    }
    std::vector<double> x(n);
    // Testing before decrementing lets the unsigned index run from n - 1 down to 0 without
    // wrapping, and skips the loop when n is 0.
    for (std::size_t i = n; i-- > 0;) {
        double s = b[i];
        for (std::size_t j = i + 1; j < n; ++j) s = s - a(i, j) * x[j];
        x[i] = s / a(i, i);
    }
    return x;
}

}  // namespace veldrian_core::astro::math::portable
