#pragma once

// What a caller fits with the trust-region solver: a map from parameters to
// residuals and, optionally, their Jacobian.
//
// A model is only read during a solve and may be shared by concurrent
// solves (the drop-one sweep), so both operations must be safe to call from
// several threads at once.

#include <cstddef>
#include <expected>
#include <span>
#include <vector>

#include "numerics.hpp"
#include "trf.hpp"
#include "types.hpp"

namespace kestrum::model {

class ResidualModel {
public:
    virtual ~ResidualModel() = default;

    // Replaces the contents of `out` with the m residuals at x.
    virtual void residual(std::span<const double> x, std::vector<double>& out) const = 0;

    // Replaces the contents of `out` with the m x n row-major Jacobian at x;
    // f is the residual at x. The default differences `residual` forward;
    // when that fails `out` is left empty, which the solver reports as a
    // Jacobian of the wrong length.
    virtual void jacobian(std::span<const double> x, std::span<const double> f, std::vector<double>& out) const;
};

// Solves `model` from x0 with the trust-region-reflective solver.
std::expected<trf::TrfResult, trf::TrfError> solve_model_with(const ResidualModel& model, std::span<const double> x0,
                                                              const trf::HostNumerics& numerics,
                                                              const trf::TrfOptions& options);

}  // namespace kestrum::model
