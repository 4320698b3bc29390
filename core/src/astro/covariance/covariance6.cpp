#include "astro/covariance/covariance6.hpp"

#include <cmath>

#include "validate/covariance.hpp"

namespace veldrian_core::astro::covariance {

std::expected<Covariance6, Covariance6Error> Covariance6::try_from_matrix(const Matrix6& matrix) {
    for (const auto& row : matrix) {
        for (double v : row) {
            if (!std::isfinite(v)) {
                return std::unexpected(Covariance6Error::NonFinite);
            }
        }
    }
    // The shared test folds asymmetry into its one refusal; it is told apart
    // here first, against the very tolerance the test itself applies.
    std::array<double, 36> entries{};
    for (std::size_t i = 0; i < 6; ++i) {
        for (std::size_t j = 0; j < 6; ++j) {
            entries[i * 6 + j] = matrix[i][j];
        }
    }
    const double tol = validate::covariance_tolerance(entries, 6);
    for (std::size_t i = 0; i < 6; ++i) {
        for (std::size_t j = i + 1; j < 6; ++j) {
            if (!(std::fabs(matrix[i][j] - matrix[j][i]) <= tol)) {
                return std::unexpected(Covariance6Error::Asymmetric);
            }
        }
    }
    if (!validate::validate_covariance_psd<6>(matrix, "covariance")) {
        return std::unexpected(Covariance6Error::NotPositiveSemidefinite);
    }
    return Covariance6(matrix);
}

}  // namespace veldrian_core::astro::covariance
