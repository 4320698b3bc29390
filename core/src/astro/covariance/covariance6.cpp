/*
 * Decides whether a 6x6 matrix may become a covariance, and derives new covariances from existing
 * ones. Each derivation works on a plain matrix and hands it to try_from_matrix, so a result that
 * overflowed or lost definiteness comes back as an error, not as a value. Propagation and axis
 * rotation share sandwich_checked, and the two unit conversions share scale_covariance6. The
 * tolerances follow the largest diagonal magnitude, so the verdict keeps its meaning when the
 * units change.
 */
#include "astro/covariance/covariance6.hpp"

#include "astro/covariance/checks.hpp"
#include "astro/covariance/interpolate.hpp"

#include <cmath>

#include "astro/math/portable.hpp"

namespace veldrian_core::astro::covariance {

namespace {

namespace pm = veldrian_core::astro::math::portable;

constexpr double kSymmetryTolerance = 1e-12;
constexpr double kEigenTolerance = 1e-10;
// A Cholesky factor of P + 0.9e-10 scale I proves every eigenvalue of P above
// -1e-10 scale with room for the rounding of the factorisation and for the
// asymmetry the symmetry test lets through; only a matrix it cannot factor
// needs the eigenvalues themselves.
constexpr double kCholeskyShift = 0.9e-10;

// W = A B, then W C, each entry summed in increasing k from zero.
Matrix6 product6(const Matrix6& a, const Matrix6& b) {
    Matrix6 out{};
    for (std::size_t i = 0; i < 6; ++i) {
        for (std::size_t j = 0; j < 6; ++j) {
            double s = 0.0;
            for (std::size_t k = 0; k < 6; ++k) s += a[i][k] * b[k][j];
            out[i][j] = s;
        }
    }
    return out;
}

// A B^T.
Matrix6 product6_transposed(const Matrix6& a, const Matrix6& b) {
    Matrix6 out{};
    for (std::size_t i = 0; i < 6; ++i) {
        for (std::size_t j = 0; j < 6; ++j) {
            double s = 0.0;
            for (std::size_t k = 0; k < 6; ++k) s += a[i][k] * b[j][k];
            out[i][j] = s;
        }
    }
    return out;
}

// Computes left * p * left^T. Rounding can leave mirrored entries slightly different, so the
// product is averaged before validation; otherwise a sound result could be refused as Asymmetric.
std::expected<Covariance6, Covariance6Error> sandwich_checked(const Matrix6& left, const Matrix6& p) {
    Matrix6 s = product6_transposed(product6(left, p), left);
    symmetrise6(s);
    return Covariance6::try_from_matrix(s);
}

}  // namespace

std::string_view covariance6_error_name(Covariance6Error error) {
    switch (error) {
        case Covariance6Error::NonFinite: return "NonFinite";
        case Covariance6Error::Asymmetric: return "Asymmetric";
        case Covariance6Error::NotPositiveSemidefinite: return "NotPositiveSemidefinite";
        case Covariance6Error::NotFactorizable: return "NotFactorizable";
        case Covariance6Error::InvalidInterpolationParameter: return "InvalidInterpolationParameter";
    }
    // Reached only by a value outside the enumerators, since each of them returns above.
    return "NonFinite";
}

double covariance6_scale(const Matrix6& matrix) {
    double scale = 0.0;
    for (std::size_t i = 0; i < 6; ++i) {
        const double d = std::fabs(matrix[i][i]);
        if (d > scale) scale = d;
    }
    return scale;
}

bool finite6(const Matrix6& matrix) {
    for (const auto& row : matrix) {
        for (double v : row) {
            if (!std::isfinite(v)) return false;
        }
    }
    return true;
}

bool symmetric6(const Matrix6& matrix) {
    // With a largest diagonal of 4 the tolerance is 4e-12. With a zero diagonal it is 0, so
    // mirrored entries must then match exactly.
    const double tol = kSymmetryTolerance * covariance6_scale(matrix);
    for (std::size_t i = 0; i < 6; ++i) {
        for (std::size_t j = i + 1; j < 6; ++j) {
            if (std::fabs(matrix[i][j] - matrix[j][i]) > tol) return false;
        }
    }
    return true;
}

bool positive_semidefinite6(const Matrix6& matrix) {
    if (!finite6(matrix) || !symmetric6(matrix)) return false;
    const double scale = covariance6_scale(matrix);
    Matrix6 shifted = matrix;
    // For a scale of 4 this adds 3.6e-10 to each diagonal entry, just inside the eigenvalue bound
    // of -4e-10 used below.
    for (std::size_t i = 0; i < 6; ++i) shifted[i][i] += kCholeskyShift * scale;
    // The cheap path, which settles clearly definite matrices. Failure here is not a refusal: an
    // all-zero matrix has scale 0, gets no shift, stops at its first zero pivot and goes on to the
    // eigenvalue test.
    if (cholesky_lower(shifted)) return true;
    pm::PortableMatrix m(6, 6);
    for (std::size_t i = 0; i < 6; ++i) {
        for (std::size_t j = 0; j < 6; ++j) m(i, j) = pm::Portable(matrix[i][j]);
    }
    const double bound = -kEigenTolerance * scale;
    for (const pm::Portable& value : pm::symmetric_eigen6(m).values) {
        // Written as a negated comparison so that a NaN eigenvalue is refused too.
        if (!(value.value >= bound)) return false;
    }
    return true;
}

bool is_all_zero6(const Matrix6& matrix) {
    for (const auto& row : matrix) {
        for (double v : row) {
            if (v != 0.0) return false;
        }
    }
    return true;
}

void symmetrise6(Matrix6& matrix) {
    for (std::size_t i = 0; i < 6; ++i) {
        for (std::size_t j = i + 1; j < 6; ++j) {
            // Both entries get the same stored value, so the pair matches bit for bit afterwards.
            // If the sum overflows, the mean is infinite and the finiteness test of
            // try_from_matrix catches it.
            const double mean = (matrix[i][j] + matrix[j][i]) * 0.5;
            matrix[i][j] = mean;
            matrix[j][i] = mean;
        }
    }
}

std::expected<Covariance6, Covariance6Error> Covariance6::try_from_matrix(const Matrix6& matrix) {
    // Finiteness must come first because a NaN difference slips through symmetric6. The
    // definiteness test repeats both earlier checks, but running them separately here is what lets
    // the caller learn which one failed.
    if (!finite6(matrix)) return std::unexpected(Covariance6Error::NonFinite);
    if (!symmetric6(matrix)) return std::unexpected(Covariance6Error::Asymmetric);
    if (!positive_semidefinite6(matrix)) return std::unexpected(Covariance6Error::NotPositiveSemidefinite);
    return Covariance6(matrix);
}

std::expected<Covariance6, Covariance6Error> propagate_with_stm(const Covariance6& covariance, const Matrix6& phi) {
    if (!finite6(phi)) return std::unexpected(Covariance6Error::NonFinite);
    return sandwich_checked(phi, covariance.matrix());
}

std::expected<Covariance6, Covariance6Error> scale_covariance6(const Covariance6& covariance, double factor) {
    Matrix6 m = covariance.matrix();
    for (auto& row : m) {
        // Symmetric pairs stay within tolerance because entries and scale grow together. A factor
        // of 0 gives the zero matrix, and an overflow is reported as NonFinite by the validation.
        for (double& v : row) v *= factor;
    }
    return Covariance6::try_from_matrix(m);
}

std::expected<Covariance6, Covariance6Error> covariance6_km_to_m(const Covariance6& covariance) {
    return scale_covariance6(covariance, 1000000.0);
}

std::expected<Covariance6, Covariance6Error> covariance6_m_to_km(const Covariance6& covariance) {
    return scale_covariance6(covariance, 0.000001);
}

std::expected<Covariance6, Covariance6Error> covariance_congruence6_checked(const Covariance6& covariance,
                                                                            const Matrix3& rotation) {
    // The position-velocity blocks of b stay zero, so position and velocity are rotated separately
    // while their cross-covariance is still rotated on both sides.
    Matrix6 b{};
    for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t j = 0; j < 3; ++j) {
            b[i][j] = rotation[i][j];
            b[i + 3][j + 3] = rotation[i][j];
        }
    }
    return sandwich_checked(b, covariance.matrix());
}

}  // namespace veldrian_core::astro::covariance
