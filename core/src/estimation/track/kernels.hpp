// The error of the track module and the checked small-matrix kernels the
// constant-velocity filter and its smoother are assembled from. Matrices
// are lists of rows; every kernel checks all its operands before computing
// and names the offending one, so a failure deep inside an update says
// which matrix was at fault. Sums run from 0.0 in increasing index order
// with one multiplication and one addition per term, so results are
// reproducible bit for bit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace veldrian_core::estimation::track {

using Vector = std::vector<double>;
using Matrix = std::vector<Vector>;

struct TrackError {
    enum class Kind : std::uint8_t {
        InvalidInput = 0,       // field, reason
        DimensionMismatch = 1,  // name, expected, actual
        NotPositiveSemidefinite = 2,
        NotPositiveDefinite = 3,
    };

    Kind kind = Kind::InvalidInput;
    const char* name = "";    // the field of InvalidInput, else the matrix's name
    const char* reason = "";  // InvalidInput only
    std::size_t expected = 0;
    std::size_t actual = 0;

    static TrackError invalid_input(const char* field, const char* reason);
    static TrackError dimension_mismatch(const char* name, std::size_t expected, std::size_t actual);
    static TrackError not_positive_semidefinite(const char* name);
    static TrackError not_positive_definite(const char* name);

    std::string display() const;
    friend bool operator==(const TrackError& a, const TrackError& b);
};

template <typename T>
using TrackResult = std::expected<T, TrackError>;

inline std::unexpected<TrackError> invalid_input(const char* field, const char* reason) {
    return std::unexpected(TrackError::invalid_input(field, reason));
}
inline std::unexpected<TrackError> dimension_mismatch(const char* name, std::size_t expected, std::size_t actual) {
    return std::unexpected(TrackError::dimension_mismatch(name, expected, actual));
}

// Element-wise a + b and a - b. The results are not checked: an overflow
// leaves an infinite entry for the next validation to refuse.
TrackResult<Matrix> matrix_add(const Matrix& a, const Matrix& b);
TrackResult<Matrix> matrix_sub(const Matrix& a, const Matrix& b);
TrackResult<Matrix> matmul(const Matrix& a, const Matrix& b);
// matmul(a, transpose(b)) and matrix_add(a, b) with the same checks, errors
// and bits, without the intermediate transpose or a new sum matrix (the sum
// is written over b).
TrackResult<Matrix> matmul_transposed(const Matrix& a, const Matrix& b);
TrackResult<void> matrix_add_into(const Matrix& a, Matrix& b);
TrackResult<Vector> matvec(const Matrix& a, const Vector& v);
TrackResult<Matrix> transpose(const Matrix& a);
// The rows concatenated (row-major).
TrackResult<Vector> flatten(const Matrix& a);
// a[i][j] := a[j][i] for i < j. `a` must be square.
void copy_lower_to_upper(Matrix& a);

// An n by n finite matrix, symmetric and positive semidefinite within the
// shared covariance tolerance.
TrackResult<void> validate_covariance_matrix(const Matrix& rows, std::size_t n, const char* name);
// The same, and a Cholesky factor exists.
TrackResult<void> validate_spd_matrix(const Matrix& rows, std::size_t n, const char* name);

// The factorisation step of validate_spd_matrix alone, for a matrix that
// has already passed validate_covariance_matrix at size n (the repeated
// test could only agree).
TrackResult<void> validate_spd_of_covariance(const Matrix& rows, std::size_t n, const char* name);

// The normalised innovation squared nu' S^-1 nu.
TrackResult<double> nis_from_innovation(const Vector& innovation, const Matrix& innovation_covariance);
// G = C S^-1 for a cross covariance C and a positive-definite S, one
// Cholesky solve per row of C.
TrackResult<Matrix> gain_from_cross(const Matrix& cross_covariance, const Matrix& innovation_covariance);
// The same for an S that has already passed `validate_spd_matrix` at its
// size: the repeated check could only agree.
TrackResult<Matrix> gain_from_cross_validated(const Matrix& cross_covariance, const Matrix& innovation_covariance);

}  // namespace veldrian_core::estimation::track
