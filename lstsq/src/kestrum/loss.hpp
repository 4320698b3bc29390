#pragma once

// Robust losses: rho(z) and its first two derivatives for z = (f/f_scale)^2,
// the robust cost, and the rescaling of residuals and Jacobian that lets the
// trust-region solver treat a robust problem as an ordinary one.

#include <cstddef>
#include <expected>
#include <span>
#include <vector>

#include "numerics.hpp"
#include "types.hpp"

namespace kestrum::loss {

using trf::LossKind;

struct Rho {
    std::vector<double> rho0;
    std::vector<double> rho1;
    std::vector<double> rho2;
};

struct LossError {
    enum class Kind : std::uint8_t { LengthMismatch, HostPowerLength, Backend };
    Kind kind = Kind::LengthMismatch;
    const char* what = "";  // LengthMismatch
    std::size_t expected = 0;
    std::size_t got = 0;
    trf::BackendError backend;  // Backend

    // The solver's form of this error.
    trf::TrfError to_trf() const;
};

std::expected<std::vector<double>, LossError> host_power(std::span<const double> values, double exponent,
                                                         const trf::HostNumerics* numerics);

// rho for z; with `cost_only` only rho0 is computed (rho1, rho2 stay 0.0).
std::expected<Rho, LossError> rho_maybe_with(LossKind kind, std::span<const double> z, bool cost_only,
                                             const trf::HostNumerics* numerics);

struct LossFunction {
    double f_scale = 1.0;
    LossKind kind = LossKind::Linear;

    std::expected<Rho, LossError> eval_z_rho(std::span<const double> f, bool cost_only,
                                             const trf::HostNumerics* numerics) const;
    // rho0 scaled by f_scale^2 and rho2 divided by it.
    std::expected<Rho, LossError> evaluate_with(std::span<const double> f, const trf::HostNumerics* numerics) const;
    // The robust cost of a trial point, computed without any backend.
    double cost_only(std::span<const double> f) const;
};

// Rescales the m residuals f and the row-major m x n Jacobian in place;
// every length is checked before anything changes.
std::expected<void, LossError> scale_for_robust_loss(std::vector<double>& jac, std::vector<double>& f, const Rho& rho,
                                                     std::size_t n);

double pairwise_sum(std::span<const double> values);

}  // namespace kestrum::loss
