// The checks every 6x6 state covariance passes and the operations that make
// new covariances from old: scaling and unit conversion, block rotations and
// transport through a state-transition matrix. Tolerances are relative to
// the scale (the largest |diagonal entry|): pairs within 1e-12 of it,
// eigenvalues not below -1e-10 of it. `Covariance6::try_from_matrix` applies
// these same three tests.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string_view>

#include "astro/covariance/covariance6.hpp"

namespace veldrian_core::astro::covariance {

using Matrix3 = std::array<std::array<double, 3>, 3>;

// The variant identifier ("NotPositiveSemidefinite"), the error's printed form.
std::string_view covariance6_error_name(Covariance6Error error);

// The largest |diagonal entry|, from 0, NaN entries passed over: the scale
// every relative tolerance of these covariances is taken against.
double covariance6_scale(const Matrix6& matrix);

// Every entry neither NaN nor infinite.
bool finite6(const Matrix6& matrix);
// No off-diagonal pair differs by more than 1e-12 times the scale (a NaN
// difference passes: finiteness is the other test's concern).
bool symmetric6(const Matrix6& matrix);
// Finite, symmetric, and no eigenvalue below -1e-10 times the scale.
bool positive_semidefinite6(const Matrix6& matrix);
// Every entry compares equal to zero (negative zero included).
bool is_all_zero6(const Matrix6& matrix);

// Phi P Phi^T, symmetrised and validated. A non-finite Phi is refused
// (NonFinite) before any arithmetic.
std::expected<Covariance6, Covariance6Error> propagate_with_stm(const Covariance6& covariance, const Matrix6& phi);

// Every entry times `factor` (one rounding each), then validated as
// `try_from_matrix`: a non-finite factor gives NonFinite, a negative one
// NotPositiveSemidefinite unless the covariance is zero.
std::expected<Covariance6, Covariance6Error> scale_covariance6(const Covariance6& covariance, double factor);
// km, km/s based units to m, m/s (factor 1e6 in every block) and back
// (factor 1e-6, a multiplication, not a division).
std::expected<Covariance6, Covariance6Error> covariance6_km_to_m(const Covariance6& covariance);
std::expected<Covariance6, Covariance6Error> covariance6_m_to_km(const Covariance6& covariance);

// B P B^T with B = diag(M, M): the same axes change for the position and the
// velocity rows, without a frame-rate term. Symmetrised, then validated; M
// itself is not checked.
std::expected<Covariance6, Covariance6Error> covariance_congruence6_checked(const Covariance6& covariance,
                                                                            const Matrix3& rotation);

// The axes a 6x6 covariance is given in: the inertial axes of its state, or
// the radial-transverse-normal axes at that state.
enum class CovarianceFrame : std::uint8_t { Inertial = 0, Rtn = 1 };

// A covariance with the frame it is expressed in.
struct LabeledCovariance6 {
    Covariance6 covariance;
    CovarianceFrame frame = CovarianceFrame::Inertial;

    friend bool operator==(const LabeledCovariance6&, const LabeledCovariance6&) = default;
};

// Averages every off-diagonal pair in place; the diagonal is kept.
void symmetrise6(Matrix6& matrix);

}  // namespace veldrian_core::astro::covariance
