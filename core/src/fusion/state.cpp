/*
 * Checks and repairs covariances and filter states, and supplies the small dense linear algebra
 * they rest on. Failures come back as FusionError values inside FusionResult, with shape and
 * finiteness tested before any factorisation, because the numeric kernels index rows without
 * bounds checks. Semidefiniteness is decided in two stages: a cheap Cholesky certificate with a
 * margin, then an eigen-decomposition for whatever the certificate does not settle. State
 * validation and covariance repair both go through that pair, so they agree on what counts as
 * semidefinite. Results of the arithmetic helpers are not tested for overflow; a caller that needs
 * finite output tests it afterwards.
 */
#include "fusion/state.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include <fmt/format.h>

namespace veldrian_core::fusion::state {

namespace {

namespace pt = astro::math::portable;
namespace la = astro::math::linear;

// About 2.8e-14, or 128 times the double epsilon 2^-52. Both the symmetry test and the eigenvalue
// tolerance multiply it by the dimension and by a magnitude taken from the matrix, so the tests do
// not depend on the units of the covariance.
constexpr double kTwoPowMinus45 = 0x1p-45;
constexpr std::string_view kMustNotBeEmpty = "must not be empty";

// True for an empty row, so a length check has to come from elsewhere.
bool finite_row(const std::vector<double>& row) {
    return std::all_of(row.begin(), row.end(), [](double x) { return std::isfinite(x); });
}

// Every row as long as the first (all lengths first), then every element finite.
FusionResult<void> check_rectangular(const Matrix& m, std::string_view field) {
    // Reading the first row requires a non-empty matrix; elementwise, matmul and transpose each
    // deal with the empty case before calling.
    const std::size_t width = m.front().size();
    for (const auto& row : m) {
        if (row.size() != width) return fusion_dimension(width, row.size(), field);
    }
    for (const auto& row : m) {
        if (!finite_row(row)) return fusion_nominal();
    }
    return {};
}

// Each operand is checked on its own before the two shapes are compared, so a NaN in either one is
// reported ahead of a size mismatch between them. The result is not tested: adding 1e308 to 1e308
// returns an infinite element, not an error.
template <typename Op>
FusionResult<Matrix> elementwise(const Matrix& a, const Matrix& b, std::string_view label, Op op) {
    if (a.empty() || b.empty()) return fusion_invalid(label, kMustNotBeEmpty);
    if (auto ok = check_rectangular(a, label); !ok) return std::unexpected(ok.error());
    if (auto ok = check_rectangular(b, label); !ok) return std::unexpected(ok.error());
    if (a.size() != b.size()) return fusion_dimension(a.size(), b.size(), label);
    const std::size_t cols = a.front().size();
    if (cols != b.front().size()) return fusion_dimension(cols, b.front().size(), label);
    Matrix out(a.size(), Vector(cols));
    for (std::size_t i = 0; i < a.size(); ++i) {
        for (std::size_t j = 0; j < cols; ++j) out[i][j] = op(a[i][j], b[i][j]);
    }
    return out;
}

// The eigen-decomposition of a finite symmetric matrix.
pt::Eigen<double> decompose(const Matrix& m) { return pt::symmetric_eigen_dynamic(dmatrix_from_rows(m)); }

double max_abs(const Matrix& m) {
    double a = 0.0;
    for (const auto& row : m) {
        for (double x : row) a = std::max(a, std::fabs(x));  // NaN is never the larger
    }
    return a;
}

// Whether a square finite matrix is positive definite with a margin that no
// rounding of the eigen route can bridge: the Cholesky factorisation of
// m - 1e-10 trace(m) I (lower triangle) succeeds. Its backward error is of
// order n eps trace(m) and that of the cyclic Jacobi eigenvalues of order
// n eps |m|, both far below the margin, so every eigenvalue the eigen route
// would compute is positive and its verdict is yes. Used to answer the test
// without the eigen-decomposition for the healthy covariances a filter
// holds; anything not certified this way goes through the eigen route.
bool certainly_positive_definite(const Matrix& m) {
    const std::size_t n = m.size();
    double trace = 0.0;
    for (std::size_t i = 0; i < n; ++i) trace += m[i][i];
    // The negated comparison also turns away NaN. A zero matrix stops here as well and is left to
    // the eigen route, which accepts it; false from this function means "not certified", not
    // "indefinite".
    if (!std::isfinite(trace) || !(trace > 0.0)) return false;
    // For diag(1, 1e-12) the margin is about 1e-10, so the second pivot is negative and the matrix
    // is not certified although it is positive definite. The eigen route then gives the verdict.
    const double margin = 1e-10 * trace;
    // Row-major n x n factor, element (i, j) at i * n + j. One buffer per thread is kept between
    // calls to spare an allocation; assign resizes and clears it, so nothing carries over from a
    // matrix of another size.
    thread_local std::vector<double> l;
    l.assign(n * n, 0.0);
    for (std::size_t j = 0; j < n; ++j) {
        double pivot = m[j][j] - margin;
        for (std::size_t k = 0; k < j; ++k) pivot -= l[j * n + k] * l[j * n + k];
        if (!(pivot > 0.0) || !std::isfinite(pivot)) return false;
        const double root = std::sqrt(pivot);
        l[j * n + j] = root;
        for (std::size_t i = j + 1; i < n; ++i) {
            // Only the lower triangle is read, so the answer speaks for the whole matrix only if
            // it is symmetric. Both callers establish that first, one by the symmetry test and the
            // other by averaging the halves.
            double sum = m[i][j];
            for (std::size_t k = 0; k < j; ++k) sum -= l[i * n + k] * l[j * n + k];
            l[i * n + j] = sum / root;
        }
    }
    return true;
}

// Steps after the shape check: symmetry within n 2^-45 max|m|, then every
// eigenvalue finite and not below minus its tolerance.
bool psd_verdict(const Matrix& m) {
    const std::size_t n = m.size();
    // With n = 2 and a largest element of 4 the allowed difference is about 2.3e-13. A zero matrix
    // gets a tolerance of zero and still passes, since the comparison below is strict.
    const double ts = static_cast<double>(n) * kTwoPowMinus45 * max_abs(m);
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = i + 1; j < n; ++j) {
            if (std::fabs(m[i][j] - m[j][i]) > ts) return false;
        }
    }
    if (certainly_positive_definite(m)) return true;
    const auto eig = decompose(m);
    for (std::size_t k = 0; k < n; ++k) {
        const double lambda = eig.values[k];
        // Needed before the sign test: NaN compares false with everything and would otherwise pass
        // as non-negative.
        if (!std::isfinite(lambda)) return false;
        // A non-negative eigenvalue passes whatever its tolerance.
        if (lambda < 0.0 && lambda < -covariance_eigenvalue_tolerance(m, eig.vectors, k)) return false;
    }
    return true;
}

// Everything a state must satisfy except semidefiniteness, which costs far more and which some
// callers have already established. The first failing check decides the reported error, and the
// covariance comes last.
FusionResult<void> validate_state_parts(const InsFilterState& s) {
    if (!s.nominal.validate()) return fusion_nominal();
    const std::size_t n = s.dimension();
    const auto& values = s.error_state.values;
    if (values.size() != n) return fusion_dimension(n, values.size(), "error_state");
    if (!finite_row(values)) return fusion_nominal();
    if (!inertial::all_finite(s.accel_scale_error) || !inertial::all_finite(s.gyro_scale_error)) {
        return fusion_nominal();
    }
    // The 15-entry error state has no slots for scale errors, so a nonzero value could never be
    // estimated or corrected. The comparison with zero is exact, without tolerance.
    if (s.layout() == ErrorStateLayout::FIFTEEN) {
        for (int i = 0; i < 3; ++i) {
            if (s.accel_scale_error[i] != 0.0 || s.gyro_scale_error[i] != 0.0) {
                return fusion_invalid("scale_factor", "requires the 21-state layout");
            }
        }
    }
    // check_rows tests only the width of the rows it finds, so the row count has to be compared
    // here for the matrix to be known square.
    if (s.covariance.size() != n) return fusion_dimension(n, s.covariance.size(), "covariance");
    return check_rows(s.covariance, n, "covariance");
}

}  // namespace

// Which members carry meaning depends on the kind: field and reason for invalid input, field,
// expected and actual for a dimension mismatch. The switch has no default, which lets a compiler
// warn when a new kind is added; the final return covers a value outside the enumerators.
std::string FusionError::display() const {
    switch (kind) {
        case Kind::InvalidInput: return fmt::format("invalid fusion input {}: {}", field, reason);
        case Kind::DimensionMismatch:
            return fmt::format("invalid fusion dimension {}: expected {}, got {}", field, expected, actual);
        case Kind::SingularInnovation: return "fusion innovation covariance is singular";
        case Kind::NonPositiveSemidefinite: return fmt::format("fusion covariance {} is not positive semidefinite", field);
        case Kind::NonPositiveDefinite: return fmt::format("fusion covariance {} is not positive definite", field);
        case Kind::NominalState: return "invalid nominal inertial state";
        case Kind::Ut1OutsideCoverage:
            return fmt::format("fusion satellite state refused: {}", astro::time::degrade_reason_text(degrade_reason));
    }
    return {};
}

// The views refer to string literals, so they stay valid after the error object is gone.
std::string_view FusionError::kind_label() const {
    switch (kind) {
        case Kind::InvalidInput: return "invalid_input";
        case Kind::DimensionMismatch: return "dimension_mismatch";
        case Kind::SingularInnovation: return "singular_innovation";
        case Kind::NonPositiveSemidefinite: return "non_positive_semidefinite";
        case Kind::NonPositiveDefinite: return "non_positive_definite";
        case Kind::NominalState: return "nominal_state";
        case Kind::Ut1OutsideCoverage: return "ut1_outside_coverage";
    }
    return {};
}

// Compares just the members that the kind gives meaning to, so leftovers in the others do not
// matter: two singular-innovation errors are equal whatever their field says. A new kind with a
// payload needs its own case, or it falls through to true.
bool operator==(const FusionError& a, const FusionError& b) {
    if (a.kind != b.kind) return false;
    switch (a.kind) {
        case FusionError::Kind::InvalidInput: return a.field == b.field && a.reason == b.reason;
        case FusionError::Kind::DimensionMismatch:
            return a.field == b.field && a.expected == b.expected && a.actual == b.actual;
        case FusionError::Kind::NonPositiveSemidefinite:
        case FusionError::Kind::NonPositiveDefinite: return a.field == b.field;
        case FusionError::Kind::Ut1OutsideCoverage: return a.degrade_reason == b.degrade_reason;
        case FusionError::Kind::SingularInnovation:
        case FusionError::Kind::NominalState: return true;
    }
    return true;
}

FusionResult<ErrorStateVector> ErrorStateVector::from_vec(ErrorStateLayout layout, Vector values) {
    const std::size_t n = layout_dimension(layout);
    if (values.size() != n) return fusion_dimension(n, values.size(), "error_state");
    if (!finite_row(values)) return fusion_nominal();
    return ErrorStateVector{std::move(values), layout};
}

// Starts with a zero error state. The covariance is stored as given: asymmetry within the
// tolerance is accepted and not averaged away.
FusionResult<InsFilterState> InsFilterState::make(const NavState& nominal, ErrorStateLayout layout,
                                                  Matrix covariance) {
    if (!nominal.validate()) return fusion_nominal();
    const std::size_t n = layout_dimension(layout);
    if (covariance.size() != n) return fusion_dimension(n, covariance.size(), "covariance");
    if (auto ok = check_rows(covariance, n, "covariance"); !ok) return std::unexpected(ok.error());
    if (auto ok = require_positive_semidefinite(covariance, "covariance"); !ok) return std::unexpected(ok.error());
    return InsFilterState{ErrorStateVector{Vector(n, 0.0), layout}, std::move(covariance), nominal, {}, {}};
}

FusionResult<InsFilterState> InsFilterState::from_diagonal(const NavState& nominal, ErrorStateLayout layout,
                                                           const Vector& diagonal) {
    const std::size_t n = layout_dimension(layout);
    if (diagonal.size() != n) return fusion_dimension(n, diagonal.size(), "covariance_diagonal");
    // NaN has to be caught before the sign test, which it would pass. A zero variance is allowed,
    // so the resulting covariance may be singular.
    for (double d : diagonal) {
        if (!std::isfinite(d)) return fusion_nominal();
        if (d < 0.0) return fusion_invalid("covariance_diagonal", "must be non-negative");
    }
    Matrix covariance(n, Vector(n, 0.0));
    for (std::size_t i = 0; i < n; ++i) covariance[i][i] = diagonal[i];
    return make(nominal, layout, std::move(covariance));
}

// The semidefinite test runs last because it needs the square, finite matrix that the earlier
// checks establish.
FusionResult<void> InsFilterState::validate() const {
    if (auto ok = validate_state_parts(*this); !ok) return ok;
    return require_positive_semidefinite(covariance, "covariance");
}

// Precondition: the caller has already shown the covariance to be semidefinite, since an
// indefinite one passes here unnoticed. The smoother qualifies because it takes the leading block
// of a matrix it has just reprojected, and such a block of a semidefinite matrix is semidefinite
// too.
FusionResult<void> validate_with_known_psd_covariance(const InsFilterState& state) {
    return validate_state_parts(state);
}

FusionResult<Matrix> matrix_add(const Matrix& a, const Matrix& b) {
    return elementwise(a, b, "matrix_add", [](double x, double y) { return x + y; });
}

FusionResult<Matrix> matrix_sub(const Matrix& a, const Matrix& b) {
    return elementwise(a, b, "matrix_sub", [](double x, double y) { return x - y; });
}

// The columns of the left operand must match the rows of the right one: 2 x 3 times 3 x 4 gives 2
// x 4, while 2 x 3 times 2 x 3 is refused with expected 3, got 2.
FusionResult<Matrix> matmul(const Matrix& a, const Matrix& b) {
    if (a.empty() || b.empty()) return fusion_invalid("matrix", kMustNotBeEmpty);
    if (auto ok = check_rectangular(a, "matrix_a"); !ok) return std::unexpected(ok.error());
    const std::size_t inner = a.front().size();
    if (b.size() != inner) return fusion_dimension(inner, b.size(), "matrix_b");
    if (auto ok = check_rectangular(b, "matrix_b"); !ok) return std::unexpected(ok.error());
    const std::size_t cols = b.front().size();
    // Row-wise accumulation: every element still sums its products in k
    // order from 0.0, so the bits are those of the plain triple loop.
    Matrix out(a.size(), Vector(cols, 0.0));
    for (std::size_t i = 0; i < a.size(); ++i) {
        double* oi = out[i].data();
        for (std::size_t k = 0; k < inner; ++k) {
            const double aik = a[i][k];
            const double* bk = b[k].data();
            for (std::size_t j = 0; j < cols; ++j) oi[j] += aik * bk[j];
        }
    }
    return out;
}

// The product itself may overflow even when both inputs are finite, which is why the smoother
// tests its correction vector after this call.
FusionResult<Vector> matvec(const Matrix& m, const Vector& v) {
    if (m.empty()) return fusion_invalid("matrix", kMustNotBeEmpty);
    for (const auto& row : m) {
        if (row.size() != v.size()) return fusion_dimension(v.size(), row.size(), "matrix");
    }
    for (const auto& row : m) {
        if (!finite_row(row)) return fusion_nominal();
    }
    if (!finite_row(v)) return fusion_nominal();
    Vector out(m.size());
    for (std::size_t i = 0; i < m.size(); ++i) {
        double sum = 0.0;
        for (std::size_t k = 0; k < v.size(); ++k) sum += m[i][k] * v[k];
        out[i] = sum;
    }
    return out;
}

// An empty matrix is its own transpose here, whereas matmul and the elementwise operations refuse
// one.
FusionResult<Matrix> transpose(const Matrix& m) {
    if (m.empty()) return Matrix{};
    if (auto ok = check_rectangular(m, "matrix"); !ok) return std::unexpected(ok.error());
    const std::size_t cols = m.front().size();
    Matrix out(cols, Vector(m.size()));
    for (std::size_t i = 0; i < m.size(); ++i) {
        for (std::size_t j = 0; j < cols; ++j) out[j][i] = m[i][j];
    }
    return out;
}

Matrix identity(std::size_t n) {
    Matrix out(n, Vector(n, 0.0));
    for (std::size_t i = 0; i < n; ++i) out[i][i] = 1.0;
    return out;
}

// Rows are joined in order without a length check, so index i * n + j is valid only after the
// caller has verified the shape, as solve_spd does.
Vector flatten(const Matrix& rows) {
    Vector out;
    for (const auto& row : rows) out.insert(out.end(), row.begin(), row.end());
    return out;
}

// The column count comes from the first row, hence the early return for no rows. A shorter later
// row would be read past its end, so callers check the shape beforehand.
pt::Matrix dmatrix_from_rows(const Matrix& rows) {
    if (rows.empty()) return pt::Matrix(0, 0);
    pt::Matrix out(rows.size(), rows.front().size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        for (std::size_t j = 0; j < out.cols; ++j) out(i, j) = rows[i][j];
    }
    return out;
}

// Expects a square matrix. Both halves receive the same double, so the result is symmetric to the
// last bit: 2.0 and 3.0 both become 2.5.
void symmetrize_in_place(Matrix& m) {
    for (std::size_t i = 0; i < m.size(); ++i) {
        for (std::size_t j = i + 1; j < m.size(); ++j) {
            const double mean = (m[i][j] + m[j][i]) * 0.5;
            m[i][j] = mean;
            m[j][i] = mean;
        }
    }
}

// Length and finiteness are tested row by row, so a NaN in the first row is reported before a
// wrong length in the second, unlike check_rectangular. The number of rows is not checked, and an
// empty matrix passes.
FusionResult<void> check_rows(const Matrix& m, std::size_t width, std::string_view field) {
    for (const auto& row : m) {
        if (row.size() != width) return fusion_dimension(width, row.size(), field);
        if (!finite_row(row)) return fusion_nominal();
    }
    return {};
}

// Keeps two failures apart: a malformed matrix passes on its own error, while a well-formed but
// indefinite one is reported under the caller's field name.
FusionResult<void> require_positive_semidefinite(const Matrix& m, std::string_view field) {
    const auto psd = covariance_is_positive_semidefinite(m);
    if (!psd) return std::unexpected(psd.error());
    if (!*psd) return std::unexpected(FusionError::non_positive_semidefinite(field));
    return {};
}

bool all_finite(const Vector& v) { return finite_row(v); }

FusionResult<void> validate_covariance_matrix(const Matrix& m, std::size_t n, std::string_view field) {
    if (m.size() != n) return fusion_dimension(n, m.size(), field);
    if (auto ok = check_rows(m, m.size(), field); !ok) return ok;
    return require_positive_semidefinite(m, field);
}

// False means a well-formed matrix that fails the test; an error means the question could not be
// asked because of shape or non-finite elements. An empty matrix counts as semidefinite.
FusionResult<bool> covariance_is_positive_semidefinite(const Matrix& m) {
    if (m.empty()) return true;
    if (auto ok = check_rows(m, m.size(), "covariance"); !ok) return std::unexpected(ok.error());
    return psd_verdict(m);
}

// The eigenvalue equals the sum of v_i m_ij v_j, so the sum of the absolute terms measures how
// much rounding can enter when they cancel. For [[1, -1], [-1, 1]] and v = (1, 1) / sqrt 2 the
// eigenvalue is 0, the sum is 2 and the tolerance is 2 * 2^-45 * 2, about 1.1e-13: -1e-16 is taken
// as rounding, -1e-12 is not.
double covariance_eigenvalue_tolerance(const Matrix& m, const pt::Matrix& v, std::size_t k) {
    const std::size_t n = m.size();
    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double vi = v(i, k);
        for (std::size_t j = 0; j < n; ++j) sum += std::fabs(vi * m[i][j] * v(j, k));
    }
    return static_cast<double>(std::max<std::size_t>(n, 1)) * kTwoPowMinus45 * sum;
}

// Repairs rounding damage only: an eigenvalue below its tolerance is refused, not clipped, since
// it points to a real error in the covariance. The matrix is changed in place and has already been
// symmetrised when a refusal is returned, so a caller should not go on using it after an error.
FusionResult<void> reproject_covariance_psd(Matrix& m, std::string_view field) {
    const std::size_t n = m.size();
    if (auto ok = check_rows(m, n, field); !ok) return ok;
    symmetrize_in_place(m);
    // No eigenvalue can be below zero: nothing to clip, and the final test
    // of this very matrix passes.
    if (certainly_positive_definite(m)) return {};
    const auto eig = decompose(m);
    bool clipped = false;
    for (std::size_t k = 0; k < n; ++k) {
        const double lambda = eig.values[k];
        if (!std::isfinite(lambda)) return std::unexpected(FusionError::non_positive_semidefinite(field));
        if (lambda < 0.0) {
            if (lambda < -covariance_eigenvalue_tolerance(m, eig.vectors, k)) {
                return std::unexpected(FusionError::non_positive_semidefinite(field));
            }
            clipped = true;
        }
    }
    if (!clipped) {
        // The final test would decompose this very matrix again: exactly
        // symmetric, every eigenvalue finite and non-negative, so it passes.
        return {};
    }
    // Rebuilds V D V^T with negative eigenvalues set to zero. Scaling column k of V by its
    // eigenvalue gives V D without forming D: eigenvalues -1e-16 and 2 become 0 and 2, and the
    // eigenvectors stay as they are.
    pt::Matrix vd = eig.vectors;
    for (std::size_t k = 0; k < n; ++k) {
        const double d = std::max(eig.values[k], 0.0);
        for (std::size_t i = 0; i < n; ++i) vd(i, k) = eig.vectors(i, k) * d;
    }
    pt::Matrix vt(n, n);
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) vt(i, j) = eig.vectors(j, i);
    }
    const pt::Matrix rebuilt = pt::product(vd, vt);
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) m[i][j] = rebuilt(i, j);
    }
    // Rounding in the product can leave the halves slightly unequal and a clipped eigenvalue
    // slightly negative again. Hence the second averaging and the full test, which accepts such a
    // remainder within its tolerance.
    symmetrize_in_place(m);
    if (auto ok = check_rows(m, n, field); !ok) return ok;
    return require_positive_semidefinite(m, field);
}

// Every refusal by the solver is reported as a singular innovation, whatever the matrix stood for.
// The solution is copied into a Vector of its own, so it does not depend on later use of the
// scratch.
FusionResult<Vector> solve_spd(const Matrix& a, const Vector& b, FlatCholeskySolveScratch& scratch) {
    const std::size_t n = a.size();
    if (n != b.size()) return fusion_dimension(b.size(), n, "spd_matrix");
    if (auto ok = check_rows(a, n, "spd_matrix"); !ok) return std::unexpected(ok.error());
    if (!finite_row(b)) return fusion_nominal();
    const Vector flat = flatten(a);
    const auto solved = la::solve_flat_normal_square_root_into(flat, b, scratch);
    if (!solved) return std::unexpected(FusionError::singular_innovation());
    return Vector(solved->begin(), solved->end());
}

// Checks no shape and reads only the lower triangle, so the caller must supply a square symmetric
// matrix. [[4, 2], [2, 5]] gives rows (2, 0) and (1, 2), the second pivot being 5 - 1 = 4. No
// margin is applied, but a pivot of exactly zero is refused: [[1, 1], [1, 1]] is semidefinite and
// still yields nullopt.
std::optional<Matrix> cholesky_lower(const Matrix& a) {
    const std::size_t n = a.size();
    Matrix l(n, Vector(n, 0.0));
    for (std::size_t j = 0; j < n; ++j) {
        double pivot = a[j][j];
        for (std::size_t k = 0; k < j; ++k) pivot -= l[j][k] * l[j][k];
        if (!(pivot > 0.0) || !std::isfinite(pivot)) return std::nullopt;
        const double root = std::sqrt(pivot);
        l[j][j] = root;
        for (std::size_t i = j + 1; i < n; ++i) {
            double s = a[i][j];
            for (std::size_t k = 0; k < j; ++k) s -= l[i][k] * l[j][k];
            l[i][j] = s / root;
        }
    }
    return l;
}

}  // namespace veldrian_core::fusion::state
