#pragma once

// Built-in data-fitting models whose residuals are computed natively, so
// no caller code runs inside the trust-region loop, and the problem record
// that bundles a model with its start vector and solver options.

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "model.hpp"
#include "numerics.hpp"
#include "types.hpp"

namespace kestrum::data {

struct LinearData {
    std::vector<double> a;  // m x n, row-major
    std::vector<double> b;  // m
    std::size_t m = 0;
    std::size_t n = 0;
};

struct PolynomialData {
    std::vector<double> t;
    std::vector<double> y;
    std::size_t degree = 0;  // x[k] multiplies t^k
};

// amp * exp(rate * t) + offset, parameters (amp, rate, offset).
struct ExponentialData {
    std::vector<double> t;
    std::vector<double> y;
};

class BuiltinResidual final : public model::ResidualModel {
public:
    using Variant = std::variant<LinearData, PolynomialData, ExponentialData>;

    explicit BuiltinResidual(Variant v) : data_(std::move(v)) {}

    const Variant& variant() const { return data_; }

    // Empties `out`, then appends one residual per row. Only for a model
    // that `validate` accepted for a vector of x's length.
    void eval_residual(std::span<const double> x, std::vector<double>& out) const;
    // Sizes of the model against the start vector.
    std::expected<void, trf::TrfError> validate(std::span<const double> x0) const;

    void residual(std::span<const double> x, std::vector<double>& out) const override { eval_residual(x, out); }

private:
    Variant data_;
};

struct DataProblem {
    BuiltinResidual residual;
    std::vector<double> x0;
    trf::LossKind loss = trf::LossKind::Linear;
    double f_scale = 1.0;
    trf::XScale x_scale{};
    double ftol = 1e-8;
    double xtol = 1e-8;
    double gtol = 1e-10;
    std::optional<std::size_t> max_nfev{};

    trf::TrfOptions options() const;
};

std::expected<trf::TrfResult, trf::TrfError> solve_data_problem(const DataProblem& problem);
std::expected<trf::TrfResult, trf::TrfError> solve_data_problem_with(const DataProblem& problem,
                                                                     const trf::HostNumerics& numerics);

}  // namespace kestrum::data
