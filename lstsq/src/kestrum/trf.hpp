#pragma once

// The trust-region-reflective least-squares solver for problems without
// bounds, with the exact trust-region subproblem solved from one thin SVD of
// the scaled Jacobian per outer iteration.
//
// The order of every floating-point operation is fixed (down to operand
// order) so that, on a backend that runs the same LAPACK and BLAS routines
// as NumPy, a solve repeats the reference implementation bit for bit.

#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "numerics.hpp"
#include "types.hpp"

namespace kestrum::trf {

// Overwrites `out` with the m residuals at x.
using ResidualFn = std::function<void(std::span<const double> x, std::vector<double>& out)>;
// Overwrites `out` with the m x n row-major Jacobian at x; f is the residual
// vector at x just returned by the residual callback.
using JacobianFn =
    std::function<void(std::span<const double> x, std::span<const double> f, std::vector<double>& out)>;

std::expected<TrfResult, TrfError> trf_no_bounds(const ResidualFn& fun, const JacobianFn& jac,
                                                 std::span<const double> x0, const HostNumerics& numerics,
                                                 const TrfOptions& options);

// Column norms of J as (scale, scale_inv); with `scale_inv_old` the norms
// never fall below the previous ones.
std::expected<std::pair<std::vector<double>, std::vector<double>>, TrfError> compute_jac_scale(
    std::span<const double> j, std::size_t m, std::size_t n,
    std::optional<std::span<const double>> scale_inv_old);

// Forward-difference Jacobian at x from the residual f0 already known there.
std::expected<void, TrfError> jacobian_2point(const ResidualFn& fun, std::span<const double> x,
                                              std::span<const double> f0, std::vector<double>& out,
                                              std::vector<double>& scratch);

// ---- Exact trust-region subproblem -----------------------------------------

struct PhiAndDerivative {
    double phi = 0.0;
    double derivative = 0.0;
};

std::expected<PhiAndDerivative, TrfError> phi_and_derivative(double alpha, std::span<const double> suf,
                                                             std::span<const double> s, double delta,
                                                             const HostNumerics* numerics);

struct TrustRegionStep {
    std::vector<double> p;
    double alpha = 0.0;
};

std::expected<TrustRegionStep, TrfError> solve_lsq_trust_region_impl(std::size_t n, std::size_t m,
                                                                      std::span<const double> uf,
                                                                      std::span<const double> s,
                                                                      std::span<const double> vt, double delta,
                                                                      double alpha_init,
                                                                      const HostNumerics* numerics);

}  // namespace kestrum::trf
