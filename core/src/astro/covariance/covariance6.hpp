// A validated 6x6 position-velocity covariance, rows and columns in state
// order. Only `try_from_matrix` builds one, so every value held is finite,
// symmetric and positive semidefinite within the tests of checks.hpp
// (relative to the largest variance). Copied freely.
#pragma once

#include <array>
#include <cstdint>
#include <expected>

namespace veldrian_core::astro::covariance {

using Matrix6 = std::array<std::array<double, 6>, 6>;

// Why a 6x6 covariance was refused. `try_from_matrix` gives the first three;
// the other two belong to the covariance operations (factorisation,
// interpolation) that share this error type.
enum class Covariance6Error : std::uint8_t {
    NonFinite,
    Asymmetric,
    NotPositiveSemidefinite,
    NotFactorizable,
    InvalidInterpolationParameter,
};

class Covariance6 {
public:
    // Checks, in this order: every entry finite (NonFinite), pairs within
    // 1e-12 of the largest |diagonal| (Asymmetric), no eigenvalue below
    // -1e-10 of it (NotPositiveSemidefinite); the tests of checks.hpp.
    static std::expected<Covariance6, Covariance6Error> try_from_matrix(const Matrix6& matrix);

    // Element [i][j] as given, not symmetrised.
    const Matrix6& matrix() const { return matrix_; }

    friend bool operator==(const Covariance6&, const Covariance6&) = default;

private:
    explicit Covariance6(const Matrix6& matrix) : matrix_(matrix) {}

    Matrix6 matrix_{};
};

}  // namespace veldrian_core::astro::covariance
