/*
 * Accumulates weighted residual rows into a reduced least-squares system, solves it for the state
 * correction and derives position covariances from the same matrix. Both row types go through a
 * reduce_into overload that checks and weights one row into a scratch, so the templates above it
 * are written once. A solve walks the rows twice, first to build the reduced system and then to
 * rebuild the clock sums, so rows and layout must not change in between. A refused row or a failed
 * numerical step ends the whole operation, as an empty optional or as the singular error.
 */
#include "ppp/normal.hpp"

#include <cmath>

#include "astro/frames/transforms.hpp"
#include "dop/dop.hpp"

namespace veldrian_core::ppp {

namespace {

namespace linear = astro::math::linear;

constexpr double kPi = 3.141592653589793;

// A reduced row as its non-zero weighted values (ascending reduced index)
// and its clock; zero values add exact zeros to every sum, so they are left
// out.
struct ReducedScratch {
    std::vector<std::pair<std::size_t, double>> nonzero;
    // Epoch index and weighted clock coefficient; empty when that product is zero, for example at
    // weight 0.
    std::optional<std::pair<std::size_t, double>> clock;
};

// Dense form: the design holds 3 position columns, one clock per epoch, then the rest. With 2
// epochs and one further column, full is 6 and reduced is 4, so design[5] lands at reduced index
// 3. On false the scratch may be half filled and must not be read.
bool reduce_into(const ResidualRow& row, const ColumnLayout& layout, ReducedScratch& out) {
    const std::size_t n = layout.full();
    if (row.design.size() != n || !std::isfinite(row.prefit_m) || !std::isfinite(row.weight)) return false;
    const double w = row.weight;
    const std::size_t v = layout.reduced();
    out.nonzero.clear();
    out.clock.reset();
    const auto put = [&](std::size_t k, double h) {
        // The weight multiplies the coefficient here and the residual in the callers, so it enters
        // the sums squared: a weight of 0.5 scales a product by 0.25.
        const double u = h * w;
        if (u != 0.0) out.nonzero.emplace_back(k, u);
    };
    for (std::size_t k = 0; k < 3; ++k) {
        if (!std::isfinite(row.design[k])) return false;
        put(k, row.design[k]);
    }
    for (std::size_t e = 0; e < layout.epochs; ++e) {
        const double h = row.design[3 + e];
        if (!std::isfinite(h)) return false;
        const double l = h * w;
        if (l == 0.0) continue;
        // Two clocks in one row would couple two epochs, and the elimination below, which divides
        // by one diagonal per epoch, would no longer be exact.
        if (out.clock) return false;
        out.clock = std::pair{e, l};
    }
    for (std::size_t k = 3; k < v; ++k) {
        // Skips over the clock columns: reduced index k sits at epochs + k in the full row.
        const double h = row.design[layout.epochs + k];
        if (!std::isfinite(h)) return false;
        put(k, h);
    }
    return true;
}

// Sparse form: indices are already reduced and the clock coefficient is an implied 1 at row.epoch.
// Entries are taken in stored order, so the ascending order in the scratch relies on how the row
// was built.
bool reduce_into(const SparseRow& row, const ColumnLayout& layout, ReducedScratch& out) {
    if (!std::isfinite(row.prefit_m) || !std::isfinite(row.weight) || row.epoch >= layout.epochs) return false;
    const double w = row.weight;
    const std::size_t v = layout.reduced();
    out.nonzero.clear();
    out.clock.reset();
    for (std::uint32_t k = 0; k < row.count; ++k) {
        if (!std::isfinite(row.value[k]) || row.index[k] >= v) return false;
        const double u = row.value[k] * w;
        if (u != 0.0) out.nonzero.emplace_back(row.index[k], u);
    }
    // Same product a dense row gives for a clock entry of 1.0; a zero weight leaves the clock
    // empty there too.
    const double l = 1.0 * w;
    if (l != 0.0) out.clock = std::pair{row.epoch, l};
    return true;
}

// Per-epoch clock sums: diagonal, right-hand side and cross row.
struct ClockSums {
    // For epoch e, with weighted clock coefficient l, weighted residual r and weighted values u:
    // diagonal[e] sums l * l, rhs[e] sums l * r and cross[e][j] sums l * u_j.
    Vector diagonal;
    Vector rhs;
    std::vector<Vector> cross;
    ClockSums(std::size_t epochs, std::size_t v) : diagonal(epochs, 0.0), rhs(epochs, 0.0), cross(epochs, Vector(v, 0.0)) {}
};

// Sums the normal matrix without clocks, then subtracts inv * k * k^T for each epoch, with k its
// cross row. For a single column with coefficients 1 and 3 in one epoch at weight 1, the matrix
// sum is 10, the cross sum 4 and the diagonal 2, so 10 - 0.5 * 16 = 2 remains, the squared spread
// around the mean 2.
template <typename Row>
std::optional<ReducedNormal> reduced_normal_impl(std::span<const Row> rows, const ColumnLayout& layout) {
    const std::size_t v = layout.reduced();
    ReducedNormal out{RowMatrix(v, Vector(v, 0.0)), Vector(v, 0.0)};
    ClockSums clocks(layout.epochs, v);
    ReducedScratch s;
    s.nonzero.reserve(v);
    for (const Row& row : rows) {
        if (!reduce_into(row, layout, s)) return std::nullopt;
        const double r = row.prefit_m * row.weight;
        for (const auto& [i, ui] : s.nonzero) {
            out.rhs[i] = r * ui + out.rhs[i];
            Vector& a = out.matrix[i];
            // Fills both triangles, so later code can read the matrix without mirroring it.
            for (const auto& [j, uj] : s.nonzero) a[j] = a[j] + ui * uj;
        }
        // A row without a clock has still added to the matrix and right-hand side above.
        if (s.clock) {
            const auto [e, l] = *s.clock;
            clocks.diagonal[e] = l * l + clocks.diagonal[e];
            clocks.rhs[e] = l * r + clocks.rhs[e];
            Vector& k = clocks.cross[e];
            for (const auto& [j, uj] : s.nonzero) k[j] = k[j] + l * uj;
        }
    }
    for (std::size_t e = 0; e < layout.epochs; ++e) {
        const double inv = 1.0 / clocks.diagonal[e];
        // An epoch with no weighted clock row has diagonal 0 and an infinite inverse, which
        // refuses the whole system. A diagonal that overflowed gives an inverse of 0 and is
        // refused by the second test.
        if (!std::isfinite(inv) || !(inv > 0.0)) return std::nullopt;
        const Vector& k = clocks.cross[e];
        // Reads only the clock sums, which this loop leaves unchanged, so the epochs can be
        // eliminated one after another without affecting each other's terms.
        for (std::size_t j = 0; j < v; ++j) out.rhs[j] = out.rhs[j] - inv * (k[j] * clocks.rhs[e]);
        for (std::size_t i = 0; i < v; ++i) {
            if (k[i] == 0.0) continue;  // subtracts exact zeros
            for (std::size_t j = 0; j < v; ++j) out.matrix[i][j] = out.matrix[i][j] - inv * (k[i] * k[j]);
        }
    }
    // Finite rows can still overflow when multiplied and summed, so the result is checked before
    // it reaches a solver.
    for (const Vector& row : out.matrix) {
        for (double x : row) {
            if (!std::isfinite(x)) return std::nullopt;
        }
    }
    for (double x : out.rhs) {
        if (!std::isfinite(x)) return std::nullopt;
    }
    return out;
}

// Rebuilds the clock sums from the rows and computes each clock as (rhs - cross * x) / diagonal.
// For one column with coefficients 1 and 3, residuals 5 and 9 and x = 2, the sums are rhs 14,
// cross 4 and diagonal 2, so the clock is (14 - 8) / 2 = 3. The rows must be those x was solved
// from.
template <typename Row>
std::optional<Vector> recover_impl(std::span<const Row> rows, const ColumnLayout& layout, std::span<const double> x) {
    const std::size_t v = layout.reduced();
    if (x.size() != v) return std::nullopt;
    ClockSums clocks(layout.epochs, v);
    ReducedScratch s;
    for (const Row& row : rows) {
        if (!reduce_into(row, layout, s)) return std::nullopt;
        if (!s.clock) continue;
        const auto [e, l] = *s.clock;
        clocks.diagonal[e] = l * l + clocks.diagonal[e];
        // The same product as in the reduction but grouped differently, so the last bits may
        // differ.
        clocks.rhs[e] = (l * row.prefit_m) * row.weight + clocks.rhs[e];
        Vector& k = clocks.cross[e];
        for (const auto& [j, uj] : s.nonzero) k[j] = k[j] + l * uj;
    }
    Vector full;
    full.reserve(layout.full());
    // Taking three values is in range: reduced() is at least 3 and the size of x was compared with
    // it.
    full.insert(full.end(), x.begin(), x.begin() + 3);
    for (std::size_t e = 0; e < layout.epochs; ++e) {
        double sum = 0.0;
        for (std::size_t j = 0; j < v; ++j) sum += clocks.cross[e][j] * x[j];
        const double c = (clocks.rhs[e] - sum) / clocks.diagonal[e];
        // An epoch without a clock row divides zero by zero; the NaN is refused here.
        if (!std::isfinite(c)) return std::nullopt;
        full.push_back(c);
    }
    // The remaining states follow the clocks, which restores the full column order.
    full.insert(full.end(), x.begin() + 3, x.end());
    return full;
}

bool finite_matrix(const RowMatrix& m) {
    for (const auto& row : m) {
        for (double x : row) {
            if (!std::isfinite(x)) return false;
        }
    }
    return true;
}

// An empty matrix passes, as it does in finite_matrix.
bool rows_of_length(const RowMatrix& m, std::size_t length) {
    for (const auto& row : m) {
        if (row.size() != length) return false;
    }
    return true;
}

// Reads the leading 3 x 3 block without a size check, so the caller must supply at least that
// much.
Mat3 to_mat3(const RowMatrix& m) {
    Mat3 out{};
    for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t j = 0; j < 3; ++j) out[i][j] = m[i][j];
    }
    return out;
}

Mat3 averaged_off_diagonals(Mat3 m) {
    for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t j = i + 1; j < 3; ++j) {
            const double mean = (m[i][j] + m[j][i]) * 0.5;
            m[i][j] = mean;
            m[j][i] = mean;
        }
    }
    return m;
}

Mat2 scaled(const Mat2& m, double f) { return {{{m[0][0] * f, m[0][1] * f}, {m[1][0] * f, m[1][1] * f}}}; }

std::unexpected<FloatSolveError> singular() { return std::unexpected(FloatSolveError::singular()); }

}  // namespace

// Spreads the scratch back to full reduced length; entries dropped for being zero come back as
// 0.0.
std::optional<ReducedRow> weighted_reduced_row(const ResidualRow& row, const ColumnLayout& layout) {
    ReducedScratch s;
    if (!reduce_into(row, layout, s)) return std::nullopt;
    ReducedRow out{Vector(layout.reduced(), 0.0), s.clock};
    for (const auto& [k, u] : s.nonzero) out.values[k] = u;
    return out;
}

std::optional<ReducedNormal> reduced_normal_equations(std::span<const ResidualRow> rows, const ColumnLayout& layout) {
    return reduced_normal_impl(rows, layout);
}
std::optional<ReducedNormal> reduced_normal_equations(std::span<const SparseRow> rows, const ColumnLayout& layout) {
    return reduced_normal_impl(rows, layout);
}
std::optional<Vector> recover_clock_states(std::span<const ResidualRow> rows, const ColumnLayout& layout,
                                           std::span<const double> x) {
    return recover_impl(rows, layout, x);
}
std::optional<Vector> recover_clock_states(std::span<const SparseRow> rows, const ColumnLayout& layout,
                                           std::span<const double> x) {
    return recover_impl(rows, layout, x);
}

namespace {

// Reduces, solves and recovers the clocks. All three failures become the same singular error, so a
// caller cannot tell a malformed row from a rank-deficient system.
template <typename Row>
std::expected<Vector, FloatSolveError> solve_impl(std::span<const Row> rows, const ColumnLayout& layout) {
    auto normal = reduced_normal_equations(rows, layout);
    if (!normal) return singular();
    // The matrix and right-hand side are moved out, so normal must not be read after this.
    auto x = linear::solve_linear_last_tie(std::move(normal->matrix), std::move(normal->rhs));
    if (!x) return singular();
    auto full = recover_clock_states(rows, layout, *x);
    if (!full) return singular();
    return std::move(*full);
}

}  // namespace

std::expected<Vector, FloatSolveError> solve_normal_equations(std::span<const ResidualRow> rows,
                                                              const ColumnLayout& layout) {
    return solve_impl(rows, layout);
}
std::expected<Vector, FloatSolveError> solve_normal_equations(std::span<const SparseRow> rows,
                                                              const ColumnLayout& layout) {
    return solve_impl(rows, layout);
}

// Takes the row count as both dimensions, so the matrix must be square. Afterwards mirrored
// entries are exactly equal.
void symmetrize_square(RowMatrix& m) {
    for (std::size_t i = 0; i < m.size(); ++i) {
        for (std::size_t j = i + 1; j < m.size(); ++j) {
            const double mean = (m[i][j] + m[j][i]) * 0.5;
            m[i][j] = mean;
            m[j][i] = mean;
        }
    }
}

// Ranges are half open, so {0, 3} and {3, v} split a matrix without overlap. Bounds are not
// checked here.
RowMatrix submatrix(const RowMatrix& rows, std::pair<std::size_t, std::size_t> r,
                    std::pair<std::size_t, std::size_t> c) {
    RowMatrix out;
    out.reserve(r.second - r.first);
    for (std::size_t i = r.first; i < r.second; ++i) {
        out.emplace_back(rows[i].begin() + static_cast<std::ptrdiff_t>(c.first),
                         rows[i].begin() + static_cast<std::ptrdiff_t>(c.second));
    }
    return out;
}

// The index lists set the order of the output, and an index may repeat. They must be within the
// matrix.
RowMatrix indexed_submatrix(const RowMatrix& rows, std::span<const std::size_t> ri, std::span<const std::size_t> ci) {
    RowMatrix out;
    out.reserve(ri.size());
    for (std::size_t i : ri) {
        Vector row;
        row.reserve(ci.size());
        for (std::size_t j : ci) row.push_back(rows[i][j]);
        out.push_back(std::move(row));
    }
    return out;
}

// Gives one diagonal block of the inverse of the normal matrix by inverting N_ii - N_ij * N_jj^-1
// * N_ji, where i is the block and j the rest. For [[4, 2], [2, 2]] with start 0 and size 1 that
// is 4 - 2 * 2 / 2 = 2, so the result is 0.5. The input must be symmetric, because N_ij is taken
// as the transpose of N_ji.
std::optional<RowMatrix> covariance_block_from_normal(const RowMatrix& normal, std::size_t start, std::size_t size) {
    const std::size_t dim = normal.size();
    if (size == 0 || start + size > dim || !rows_of_length(normal, dim)) return std::nullopt;
    std::vector<std::size_t> block;
    std::vector<std::size_t> others;
    for (std::size_t k = 0; k < dim; ++k) (k >= start && k < start + size ? block : others).push_back(k);
    const RowMatrix n_ii = indexed_submatrix(normal, block, block);
    // With nothing to eliminate the block is the whole matrix and is inverted directly.
    if (others.empty()) return linear::invert_matrix_last_tie(n_ii);
    const RowMatrix n_jj = indexed_submatrix(normal, others, others);
    const RowMatrix n_ji = indexed_submatrix(normal, others, block);
    auto x = linear::solve_matrix_last_tie(n_jj, n_ji);
    if (!x || !finite_matrix(n_ji) || !rows_of_length(n_ji, size)) return std::nullopt;
    auto n_ij = linear::transpose(n_ji);
    if (!n_ij) return std::nullopt;
    auto product = linear::matmul(*n_ij, *x);
    if (!product) return std::nullopt;
    auto s = linear::matrix_sub(n_ii, *product);
    if (!s) return std::nullopt;
    // Rounding in the product can leave the two halves slightly different, so they are averaged
    // before the inversion.
    symmetrize_square(*s);
    return linear::invert_matrix_last_tie(*s);
}

namespace {

// Sum of squared weighted prefit residuals divided by the redundancy, rows minus all columns
// including clocks. With 10 rows, 6 columns and a sum of 8 the factor is 2. The residuals are used
// as they stand in the rows, with no correction applied.
template <typename Row>
std::expected<double, FloatSolveError> posterior_impl(std::span<const Row> rows, const ColumnLayout& layout) {
    const std::size_t p = layout.full();
    // Equality would divide by zero, and fewer rows than columns would wrap the unsigned
    // subtraction below.
    if (rows.size() <= p) return singular();
    double s = 0.0;
    for (const auto& row : rows) {
        const double t = row.prefit_m * row.weight;
        const double sq = t * t;
        if (!std::isfinite(sq)) return singular();
        s += sq;
    }
    const double sigma2 = s / static_cast<double>(rows.size() - p);
    if (!std::isfinite(sigma2) || sigma2 < 0.0) return singular();
    return sigma2;
}

}  // namespace

std::expected<double, FloatSolveError> posterior_variance_factor(std::span<const ResidualRow> rows,
                                                                 const ColumnLayout& layout) {
    return posterior_impl(rows, layout);
}
std::expected<double, FloatSolveError> posterior_variance_factor(std::span<const SparseRow> rows,
                                                                 const ColumnLayout& layout) {
    return posterior_impl(rows, layout);
}

std::pair<Mat3, Mat3> scale_position_covariance(const Mat3& ecef, const Mat3& enu, double factor) {
    std::pair<Mat3, Mat3> out{ecef, enu};
    for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t j = 0; j < 3; ++j) {
            out.first[i][j] *= factor;
            out.second[i][j] *= factor;
        }
    }
    return out;
}

namespace {

// Eliminates the non-position states from the reduced matrix, inverts what is left for the formal
// ECEF covariance, rotates that to ENU and scales both by the posterior variance factor. The
// gradient block comes from the same reduced matrix.
template <typename Row>
std::expected<PositionCovariance, FloatSolveError> covariance_impl(std::span<const Row> rows,
                                                                   const ColumnLayout& layout,
                                                                   const Vec3& position) {
    auto normal = reduced_normal_equations(rows, layout);
    if (!normal) return singular();
    const RowMatrix& a = normal->matrix;
    const std::size_t v = a.size();
    if (v < 3) return singular();
    RowMatrix s;
    // With position as the sole state the reduced matrix already is the one to invert.
    if (v == 3) {
        s = a;
    } else {
        const RowMatrix p0 = submatrix(a, {0, 3}, {0, 3});
        const RowMatrix b = submatrix(a, {0, 3}, {3, v});
        const RowMatrix c = submatrix(a, {3, v}, {3, v});
        if (!finite_matrix(b) || !rows_of_length(b, v - 3)) return singular();
        auto bt = linear::transpose(b);
        if (!bt) return singular();
        // Solves c * X = b^T, so that p0 - b * X removes the other states without forming an
        // inverse of c.
        auto x = linear::solve_matrix_last_tie(c, *bt);
        if (!x) return singular();
        auto bx = linear::matmul(b, *x);
        if (!bx) return singular();
        auto difference = linear::matrix_sub(p0, *bx);
        if (!difference) return singular();
        s = std::move(*difference);
    }
    symmetrize_square(s);
    // A matrix that is not positive definite has no valid covariance and ends as singular.
    auto inverse = linear::invert_symmetric_pd(s);
    if (!inverse) return singular();
    symmetrize_square(*inverse);
    const Mat3 formal = to_mat3(*inverse);

    PositionCovariance out;
    if (layout.gradients != 0 && layout.gradients != 2) return singular();
    if (layout.gradients == 2) {
        // The gradient pair follows position and the optional zenith column: it starts at 4 when
        // ztd is 1 and at 3 when it is 0.
        auto g = covariance_block_from_normal(a, layout.ztd + 3, 2);
        if (!g) return singular();
        const double off = ((*g)[0][1] + (*g)[1][0]) * 0.5;
        out.formal_gradient_m2 = Mat2{{{(*g)[0][0], off}, {off, (*g)[1][1]}}};
    }

    for (double x : position) {
        if (!std::isfinite(x)) return singular();
    }
    // The position serves to orient the local axes; the transform takes kilometres, while the
    // rotation below takes radians and metres.
    auto geo = astro::frames::transforms::itrs_to_geodetic_compute(position[0] / 1000.0, position[1] / 1000.0,
                                                                   position[2] / 1000.0);
    if (!geo) return singular();
    const double lat = geo->latitude_deg * (kPi / 180.0);
    const double lon = geo->longitude_deg * (kPi / 180.0);
    const double height = geo->altitude_km * 1000.0;
    if (!std::isfinite(lat) || std::fabs(lat) > kPi / 2.0 || !std::isfinite(lon) || std::fabs(lon) > kPi ||
        !std::isfinite(height)) {
        return singular();
    }
    auto enu = dop::rotate_covariance_ecef_to_enu_m2(averaged_off_diagonals(formal), frame::Wgs84Geodetic{lat, lon, height});
    if (!enu) return singular();

    // Needs more rows than full columns, so a system that is solvable but has no redundancy still
    // gets no covariance.
    auto sigma2 = posterior_variance_factor(rows, layout);
    if (!sigma2) return std::unexpected(std::move(sigma2.error()));
    out.formal_ecef_m2 = formal;
    out.formal_enu_m2 = *enu;
    std::tie(out.ecef_m2, out.enu_m2) = scale_position_covariance(formal, *enu, *sigma2);
    if (out.formal_gradient_m2) out.gradient_m2 = scaled(*out.formal_gradient_m2, *sigma2);
    out.posterior_variance_factor = *sigma2;
    out.scale_factor = *sigma2;
    return out;
}

}  // namespace

std::expected<PositionCovariance, FloatSolveError> ppp_position_covariance(std::span<const ResidualRow> rows,
                                                                           const ColumnLayout& layout,
                                                                           const Vec3& position_ecef_m) {
    return covariance_impl(rows, layout, position_ecef_m);
}
std::expected<PositionCovariance, FloatSolveError> ppp_position_covariance(std::span<const SparseRow> rows,
                                                                           const ColumnLayout& layout,
                                                                           const Vec3& position_ecef_m) {
    return covariance_impl(rows, layout, position_ecef_m);
}

}  // namespace veldrian_core::ppp
