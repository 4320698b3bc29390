// The error-state container of the closed-loop inertial filter, the error
// of the whole fusion core and the small validated dense-matrix toolkit the
// fusion corrections are built from.
//
// Matrices are lists of rows of doubles; nothing in the type forces equal
// row lengths, so every validating operation checks shape first. A NaN or
// infinite number anywhere is refused as an invalid nominal state, never as
// invalid input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "astro/math/linear.hpp"
#include "astro/math/portable.hpp"
#include "astro/time/degrade_reason.hpp"
#include "inertial/state.hpp"

namespace veldrian_core::fusion::state {

using Vector = std::vector<double>;
using Matrix = std::vector<std::vector<double>>;
using inertial::Vec3;
using inertial::state::NavState;
// The reusable work space of `solve_spd` (the square-root solver's own).
using astro::math::linear::FlatCholeskySolveScratch;

struct FusionError {
    enum class Kind : std::uint8_t {
        InvalidInput = 0,
        DimensionMismatch = 1,
        SingularInnovation = 2,
        NonPositiveSemidefinite = 3,
        NonPositiveDefinite = 4,
        NominalState = 5,
        Ut1OutsideCoverage = 6,
    };

    Kind kind = Kind::InvalidInput;
    std::string_view field;   // InvalidInput, DimensionMismatch, the two covariance kinds
    std::string_view reason;  // InvalidInput
    std::size_t expected = 0;
    std::size_t actual = 0;
    astro::time::DegradeReason degrade_reason = astro::time::DegradeReason::BeforeCoverage;

    static FusionError invalid_input(std::string_view field, std::string_view reason) {
        return FusionError{Kind::InvalidInput, field, reason, 0, 0, {}};
    }
    static FusionError dimension_mismatch(std::size_t expected, std::size_t actual, std::string_view field) {
        return FusionError{Kind::DimensionMismatch, field, {}, expected, actual, {}};
    }
    static FusionError singular_innovation() { return FusionError{Kind::SingularInnovation, {}, {}, 0, 0, {}}; }
    static FusionError non_positive_semidefinite(std::string_view field) {
        return FusionError{Kind::NonPositiveSemidefinite, field, {}, 0, 0, {}};
    }
    static FusionError non_positive_definite(std::string_view field) {
        return FusionError{Kind::NonPositiveDefinite, field, {}, 0, 0, {}};
    }
    static FusionError nominal_state() { return FusionError{Kind::NominalState, {}, {}, 0, 0, {}}; }
    static FusionError ut1_outside_coverage(astro::time::DegradeReason reason) {
        return FusionError{Kind::Ut1OutsideCoverage, {}, {}, 0, 0, reason};
    }

    std::string display() const;
    std::string_view kind_label() const;

    friend bool operator==(const FusionError& a, const FusionError& b);
};

template <typename T>
using FusionResult = std::expected<T, FusionError>;

inline std::unexpected<FusionError> fusion_invalid(std::string_view field, std::string_view reason) {
    return std::unexpected(FusionError::invalid_input(field, reason));
}
inline std::unexpected<FusionError> fusion_dimension(std::size_t expected, std::size_t actual,
                                                     std::string_view field) {
    return std::unexpected(FusionError::dimension_mismatch(expected, actual, field));
}
inline std::unexpected<FusionError> fusion_nominal() { return std::unexpected(FusionError::nominal_state()); }

enum class ErrorStateLayout : std::uint8_t { FIFTEEN = 0, TWENTY_ONE = 1 };

constexpr std::size_t layout_dimension(ErrorStateLayout layout) {
    return layout == ErrorStateLayout::FIFTEEN ? 15 : 21;
}
constexpr std::string_view layout_label(ErrorStateLayout layout) {
    return layout == ErrorStateLayout::FIFTEEN ? "fifteen" : "twenty_one";
}

struct ErrorStateVector {
    Vector values;
    ErrorStateLayout layout = ErrorStateLayout::FIFTEEN;

    static FusionResult<ErrorStateVector> from_vec(ErrorStateLayout layout, Vector values);
    friend bool operator==(const ErrorStateVector&, const ErrorStateVector&) = default;
};

struct InsFilterState {
    ErrorStateVector error_state;
    Matrix covariance;
    NavState nominal;
    Vec3 accel_scale_error{};
    Vec3 gyro_scale_error{};

    // The error vector and both scale-error triples start at zero.
    static FusionResult<InsFilterState> make(const NavState& nominal, ErrorStateLayout layout, Matrix covariance);
    static FusionResult<InsFilterState> from_diagonal(const NavState& nominal, ErrorStateLayout layout,
                                                      const Vector& covariance_diagonal);
    FusionResult<void> validate() const;

    ErrorStateLayout layout() const { return error_state.layout; }
    std::size_t dimension() const { return layout_dimension(error_state.layout); }

    friend bool operator==(const InsFilterState&, const InsFilterState&) = default;
};

// `InsFilterState::validate` for a state whose covariance has just been
// shown positive semidefinite by the caller: every other check runs, the
// covariance's eigen-decomposition is not repeated (the verdict could only
// agree).
FusionResult<void> validate_with_known_psd_covariance(const InsFilterState& state);

// ---- matrix toolkit ------------------------------------------------------

FusionResult<Matrix> matrix_add(const Matrix& a, const Matrix& b);
FusionResult<Matrix> matrix_sub(const Matrix& a, const Matrix& b);
FusionResult<Matrix> matmul(const Matrix& a, const Matrix& b);
FusionResult<Vector> matvec(const Matrix& m, const Vector& v);
FusionResult<Matrix> transpose(const Matrix& m);
Matrix identity(std::size_t n);
Vector flatten(const Matrix& rows);
// rows x (length of the first row), column by column; 0 x 0 without rows.
astro::math::portable::Matrix dmatrix_from_rows(const Matrix& rows);
// m[i][j] and m[j][i] both become their mean; m must be square.
void symmetrize_in_place(Matrix& m);

// Row by row: length `width` (else DimensionMismatch {width, length, field}),
// then every element finite (else NominalState).
FusionResult<void> check_rows(const Matrix& m, std::size_t width, std::string_view field);
// The positive-semidefinite test with its error as is; a negative verdict is
// NonPositiveSemidefinite {field}.
FusionResult<void> require_positive_semidefinite(const Matrix& m, std::string_view field);
bool all_finite(const Vector& v);

FusionResult<void> validate_covariance_matrix(const Matrix& m, std::size_t n, std::string_view field);
FusionResult<bool> covariance_is_positive_semidefinite(const Matrix& m);
// max(n, 1) 2^-45 sum_ij |v_i m_ij v_j| for v the k-th eigenvector column.
double covariance_eigenvalue_tolerance(const Matrix& m, const astro::math::portable::Matrix& eigenvectors,
                                       std::size_t k);
// Symmetrises, clips eigenvalues that are negative within their tolerance
// and refuses larger ones; m is rewritten in place, also on failure.
FusionResult<void> reproject_covariance_psd(Matrix& m, std::string_view field);
FusionResult<Vector> solve_spd(const Matrix& a, const Vector& b, FlatCholeskySolveScratch& scratch);

// The lower-triangular Cholesky factor (upper triangle zero) read from the
// lower triangle of a square matrix; nothing when a pivot is not strictly
// positive.
std::optional<Matrix> cholesky_lower(const Matrix& a);

}  // namespace veldrian_core::fusion::state
