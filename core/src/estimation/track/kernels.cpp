/*
 * Supplies the checked dense linear algebra of the track filter, on matrices held as vectors of
 * rows. The functions test shape and finiteness before they index or compute, and report a refusal
 * as a TrackError. Sums, products and covariance tests work on the rows directly, while solves and
 * positive-definite tests first flatten the matrix row by row and run a Cholesky solve in a work
 * space shared within the thread. Systems of size one skip the solver and divide.
 */
#include "estimation/track/kernels.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>

#include <fmt/format.h>

#include "astro/math/linear.hpp"
#include "validate/covariance.hpp"

namespace veldrian_core::estimation::track {

namespace {

namespace la = astro::math::linear;

// The work space of the Cholesky solves, kept per thread: every solve
// overwrites what it uses, so only the allocations are saved.
la::FlatCholeskySolveScratch& cholesky_scratch() {
    thread_local la::FlatCholeskySolveScratch scratch;
    return scratch;
}

constexpr const char* kNotFinite = "not finite";
constexpr const char* kEmpty = "must not be empty";

bool all_finite(const Vector& v) {
    return std::all_of(v.begin(), v.end(), [](double x) { return std::isfinite(x); });
}

// Every row of `m` has `width` entries (else a dimension mismatch named
// `name`) and finite entries (else `name` not finite), row by row.
TrackResult<void> check_rows(const Matrix& m, std::size_t width, const char* name) {
    // A matrix with no rows passes, so callers that cannot accept one test for it first. Within a
    // row the width is checked ahead of the values.
    for (const auto& row : m) {
        if (row.size() != width) return dimension_mismatch(name, width, row.size());
        if (!all_finite(row)) return invalid_input(name, kNotFinite);
    }
    return {};
}

TrackResult<void> elementwise_checks(const Matrix& a, const Matrix& b, const char* name) {
    if (a.empty() || b.empty()) return invalid_input(name, kEmpty);
    if (a.size() != b.size()) return dimension_mismatch(name, a.size(), b.size());
    if (a.front().empty()) return invalid_input(name, kEmpty);
    // The first row of `a` sets the width for both matrices, which also refuses ragged input: a 2
    // by 3 matrix with a 2 by 2 one reports expected 3 and actual 2.
    const std::size_t width = a.front().size();
    if (auto ok = check_rows(a, width, name); !ok) return ok;
    return check_rows(b, width, name);
}

template <typename Op>
TrackResult<Matrix> elementwise(const Matrix& a, const Matrix& b, const char* name, Op op) {
    if (auto ok = elementwise_checks(a, b, name); !ok) return std::unexpected(ok.error());
    const std::size_t width = a.front().size();
    Matrix out(a.size(), Vector(width));
    for (std::size_t i = 0; i < a.size(); ++i) {
        // The inputs are finite, but the results are not tested, so an overflowing sum comes back
        // as infinity. The filter catches that when it validates the result as a covariance.
        for (std::size_t j = 0; j < width; ++j) out[i][j] = op(a[i][j], b[i][j]);
    }
    return out;
}

// Solves G S = C for the gain G, one row at a time: as S is symmetric, each row g of G satisfies S
// g = c for the matching row c of C. S must be k by k and already known to be positive definite.
TrackResult<Matrix> solve_rows(const Matrix& cross, const Matrix& s) {
    const std::size_t k = s.size();
    if (cross.empty()) return invalid_input("cross_covariance", kEmpty);
    if (auto ok = check_rows(cross, k, "cross_covariance"); !ok) return std::unexpected(ok.error());
    Matrix gain(cross.size(), Vector(k));
    // A single observed component needs only a division: cross terms 4 and 2 over a variance of 5
    // give gains 0.8 and 0.4. The divisor is not tested here, so it must have been validated
    // earlier.
    if (k == 1) {
        for (std::size_t i = 0; i < cross.size(); ++i) gain[i][0] = cross[i][0] / s[0][0];
        return gain;
    }
    const auto flat = flatten(s);
    if (!flat) return std::unexpected(flat.error());
    // One factorisation serves every row: each solution is the one the
    // row's own solve would give.
    const auto rhs = flatten(cross);
    if (!rhs) return std::unexpected(rhs.error());
    Vector solved(rhs->size());
    if (!la::solve_flat_normal_square_root_rows_into(*flat, k, *rhs, solved, cholesky_scratch())) {
        return std::unexpected(TrackError::not_positive_definite("innovation_covariance"));
    }
    // Solutions lie end to end in the order of the right-hand sides, so row i starts at i * k:
    // with k = 3, row 2 occupies entries 6 to 8.
    for (std::size_t i = 0; i < cross.size(); ++i) {
        std::copy_n(solved.begin() + static_cast<std::ptrdiff_t>(i * k), k, gain[i].begin());
    }
    return gain;
}

}  // namespace

TrackError TrackError::invalid_input(const char* field, const char* reason) {
    return TrackError{Kind::InvalidInput, field, reason, 0, 0};
}

TrackError TrackError::dimension_mismatch(const char* name, std::size_t expected, std::size_t actual) {
    // Unused text is an empty string and not null, because equality and `display` read both
    // strings whatever the kind.
    return TrackError{Kind::DimensionMismatch, name, "", expected, actual};
}

TrackError TrackError::not_positive_semidefinite(const char* name) {
    return TrackError{Kind::NotPositiveSemidefinite, name, "", 0, 0};
}

TrackError TrackError::not_positive_definite(const char* name) {
    return TrackError{Kind::NotPositiveDefinite, name, "", 0, 0};
}

std::string TrackError::display() const {
    switch (kind) {
        case Kind::InvalidInput: return fmt::format("invalid track input {}: {}", name, reason);
        case Kind::DimensionMismatch:
            return fmt::format("invalid track dimension {}: expected {}, got {}", name, expected, actual);
        case Kind::NotPositiveSemidefinite: return fmt::format("track covariance {} is not positive semidefinite", name);
        case Kind::NotPositiveDefinite: return fmt::format("track covariance {} is not positive definite", name);
    }
    return {};
}

// Compares the text and not the pointers, so errors built from equal literals in different source
// files are equal.
bool operator==(const TrackError& a, const TrackError& b) {
    return a.kind == b.kind && std::strcmp(a.name, b.name) == 0 && std::strcmp(a.reason, b.reason) == 0 &&
           a.expected == b.expected && a.actual == b.actual;
}

TrackResult<Matrix> matrix_add(const Matrix& a, const Matrix& b) {
    return elementwise(a, b, "matrix_add", [](double x, double y) { return x + y; });
}

TrackResult<Matrix> matrix_sub(const Matrix& a, const Matrix& b) {
    return elementwise(a, b, "matrix_sub", [](double x, double y) { return x - y; });
}

TrackResult<Matrix> matmul(const Matrix& a, const Matrix& b) {
    if (a.empty() || b.empty() || a.front().empty()) return invalid_input("matrix", kEmpty);
    const std::size_t inner = a.front().size();
    if (auto ok = check_rows(a, inner, "matrix_a"); !ok) return std::unexpected(ok.error());
    // The rows of `b` must match the columns of `a`; checking this first keeps the index `b[t]`
    // below within range.
    if (b.size() != inner) return dimension_mismatch("matrix_b", inner, b.size());
    if (b.front().empty()) return invalid_input("matrix_b", kEmpty);
    const std::size_t cols = b.front().size();
    if (auto ok = check_rows(b, cols, "matrix_b"); !ok) return std::unexpected(ok.error());
    Matrix out(a.size(), Vector(cols));
    for (std::size_t i = 0; i < a.size(); ++i) {
        for (std::size_t j = 0; j < cols; ++j) {
            double sum = 0.0;
            for (std::size_t t = 0; t < inner; ++t) sum = sum + a[i][t] * b[t][j];
            // Finite factors can still overflow, as 1e200 times 1e200 does. The product is refused
            // at the first such entry and no partial matrix is returned.
            if (!std::isfinite(sum)) return invalid_input("matrix_product", kNotFinite);
            out[i][j] = sum;
        }
    }
    return out;
}

// Computes a times the transpose of b without building the transpose, by pairing rows of both.
// Their column counts must agree, and the result has one column per row of b: 2 by 3 with 4 by 3
// gives 2 by 4.
TrackResult<Matrix> matmul_transposed(const Matrix& a, const Matrix& b) {
    // The checks of transpose(b), then those of matmul against b's columns.
    if (b.empty() || b.front().empty()) return invalid_input("matrix", kEmpty);
    const std::size_t b_cols = b.front().size();
    if (auto ok = check_rows(b, b_cols, "matrix"); !ok) return std::unexpected(ok.error());
    if (a.empty() || a.front().empty()) return invalid_input("matrix", kEmpty);
    const std::size_t inner = a.front().size();
    if (auto ok = check_rows(a, inner, "matrix_a"); !ok) return std::unexpected(ok.error());
    if (b_cols != inner) return dimension_mismatch("matrix_b", inner, b_cols);
    Matrix out(a.size(), Vector(b.size()));
    for (std::size_t i = 0; i < a.size(); ++i) {
        for (std::size_t j = 0; j < b.size(); ++j) {
            double sum = 0.0;
            for (std::size_t t = 0; t < inner; ++t) sum = sum + a[i][t] * b[j][t];
            if (!std::isfinite(sum)) return invalid_input("matrix_product", kNotFinite);
            out[i][j] = sum;
        }
    }
    return out;
}

TrackResult<void> matrix_add_into(const Matrix& a, Matrix& b) {
    // All checks come before the first write, so a refusal leaves `b` untouched. As in
    // `matrix_add`, the sums themselves are not tested for overflow.
    if (auto ok = elementwise_checks(a, b, "matrix_add"); !ok) return ok;
    for (std::size_t i = 0; i < a.size(); ++i) {
        for (std::size_t j = 0; j < b[i].size(); ++j) b[i][j] = a[i][j] + b[i][j];
    }
    return {};
}

TrackResult<Vector> matvec(const Matrix& a, const Vector& v) {
    if (a.empty()) return invalid_input("matrix", kEmpty);
    if (v.empty()) return invalid_input("vector", kEmpty);
    if (auto ok = check_rows(a, v.size(), "matrix"); !ok) return std::unexpected(ok.error());
    if (!all_finite(v)) return invalid_input("vector", kNotFinite);
    Vector out(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        double sum = 0.0;
        for (std::size_t j = 0; j < v.size(); ++j) sum = sum + a[i][j] * v[j];
        if (!std::isfinite(sum)) return invalid_input("matrix_vector_product", kNotFinite);
        out[i] = sum;
    }
    return out;
}

TrackResult<Matrix> transpose(const Matrix& a) {
    if (a.empty() || a.front().empty()) return invalid_input("matrix", kEmpty);
    const std::size_t cols = a.front().size();
    // Ragged rows are refused here because the loop below reads every row up to the width of the
    // first.
    if (auto ok = check_rows(a, cols, "matrix"); !ok) return std::unexpected(ok.error());
    Matrix out(cols, Vector(a.size()));
    for (std::size_t i = 0; i < a.size(); ++i) {
        for (std::size_t j = 0; j < cols; ++j) out[j][i] = a[i][j];
    }
    return out;
}

// Entry (i, j) lands at i * cols + j, the layout in which `solve_rows` reads its solutions back.
TrackResult<Vector> flatten(const Matrix& a) {
    if (a.empty()) return invalid_input("matrix", kEmpty);
    const std::size_t cols = a.front().size();
    if (auto ok = check_rows(a, cols, "matrix"); !ok) return std::unexpected(ok.error());
    Vector out;
    out.reserve(a.size() * cols);
    for (const auto& row : a) out.insert(out.end(), row.begin(), row.end());
    return out;
}

// Needs a square matrix. The lower triangle wins and the diagonal is kept: [[1, 9], [2, 3]]
// becomes [[1, 2], [2, 3]].
void copy_lower_to_upper(Matrix& a) {
    for (std::size_t i = 0; i < a.size(); ++i) {
        for (std::size_t j = i + 1; j < a.size(); ++j) a[i][j] = a[j][i];
    }
}

// Size, then row widths and values, then definiteness, so the numerical test only sees a finite n
// by n matrix. Its own error detail is dropped and only `name` is reported.
TrackResult<void> validate_covariance_matrix(const Matrix& rows, std::size_t n, const char* name) {
    if (rows.size() != n) return dimension_mismatch(name, n, rows.size());
    if (auto ok = check_rows(rows, n, name); !ok) return ok;
    if (!validate::validate_covariance_psd_rows(std::span<const Vector>(rows), name)) {
        return std::unexpected(TrackError::not_positive_semidefinite(name));
    }
    return {};
}

TrackResult<void> validate_spd_matrix(const Matrix& rows, std::size_t n, const char* name) {
    // The weaker test runs first, so a matrix that fails it is reported as not positive
    // semidefinite, and only one that passes it can be reported as not positive definite.
    if (auto ok = validate_covariance_matrix(rows, n, name); !ok) return ok;
    return validate_spd_of_covariance(rows, n, name);
}

TrackResult<void> validate_spd_of_covariance(const Matrix& rows, std::size_t n, const char* name) {
    const auto flat = flatten(rows);
    if (!flat) return std::unexpected(flat.error());
    // The right-hand side is irrelevant and its solution is discarded; what counts is whether the
    // solver accepts the matrix. The caller must already have run the covariance test at size n.
    const Vector zeros(n, 0.0);
    if (!la::solve_flat_normal_square_root_into(*flat, zeros, cholesky_scratch())) {
        return std::unexpected(TrackError::not_positive_definite(name));
    }
    return {};
}

// Computes nu' S^-1 nu by solving S y = nu and summing nu times y, without inverting S. For one
// component this is a plain quotient: an innovation of 3 with a variance of 4.5 gives 9 / 4.5 = 2.
TrackResult<double> nis_from_innovation(const Vector& innovation, const Matrix& s) {
    double value = 0.0;
    if (innovation.size() == 1 && s.size() == 1 && s.front().size() == 1) {
        const double variance = s[0][0];
        // This branch bypasses the solver, so it must itself refuse a variance that cannot be
        // divided by.
        if (!std::isfinite(variance)) return invalid_input("innovation_covariance", kNotFinite);
        if (variance <= 0.0) return invalid_input("innovation_covariance", "must be positive");
        value = (innovation[0] * innovation[0]) / variance;
    } else {
        const auto flat = flatten(s);
        if (!flat) return std::unexpected(flat.error());
        const auto solved = la::solve_flat_normal_square_root_into(*flat, innovation, cholesky_scratch());
        if (!solved) return std::unexpected(TrackError::not_positive_definite("innovation_covariance"));
        const std::size_t count = std::min(innovation.size(), solved->size());
        for (std::size_t i = 0; i < count; ++i) value = value + innovation[i] * (*solved)[i];
    }
    // Covers both branches: squaring a very large innovation can overflow even though each input
    // is finite.
    if (!std::isfinite(value)) return invalid_input("nis", kNotFinite);
    return value;
}

TrackResult<Matrix> gain_from_cross(const Matrix& cross_covariance, const Matrix& innovation_covariance) {
    // The matrix's own row count is the expected size, so this also establishes that it is square.
    if (auto ok = validate_spd_matrix(innovation_covariance, innovation_covariance.size(), "innovation_covariance");
        !ok) {
        return std::unexpected(ok.error());
    }
    return solve_rows(cross_covariance, innovation_covariance);
}

TrackResult<Matrix> gain_from_cross_validated(const Matrix& cross_covariance, const Matrix& innovation_covariance) {
    // Goes straight to the solve, for an innovation covariance that has already passed
    // `validate_spd_matrix`, as the one formed in `innovation_of` has. Use `gain_from_cross` for a
    // matrix without that history.
    return solve_rows(cross_covariance, innovation_covariance);
}

}  // namespace veldrian_core::estimation::track
