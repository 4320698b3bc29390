#pragma once

// Damped Gauss-Newton (Levenberg-Marquardt) least squares over a residual
// function supplied by the caller, with forward-difference Jacobians, the
// parameter covariance of a fit and rank diagnostics.
//
// The damping value alone plays the part of the trust region: a trial step
// is accepted exactly when it lowers the cost; the damping doubles after a
// failed trial and halves after an accepted step. Matrices are dense and
// stored column by column (m rows of residuals, n parameter columns).

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "astro/math/portable.hpp"

namespace veldrian_core::astro::math::least_squares {

using Matrix = portable::Matrix;

struct SolveError {
    enum class Kind : std::uint8_t { SingularJacobian, InvalidInput };

    Kind kind = Kind::SingularJacobian;
    std::string_view field;   // InvalidInput only
    std::string_view reason;  // InvalidInput only

    static SolveError singular_jacobian() { return SolveError{}; }
    static SolveError invalid(std::string_view field, std::string_view reason) {
        return SolveError{Kind::InvalidInput, field, reason};
    }

    // "singular or rank-deficient Jacobian: ..." or "invalid least-squares {field}: {reason}".
    std::string message() const;
    // "SingularJacobian" or InvalidInput { field: "...", reason: "..." }.
    std::string debug() const;

    friend bool operator==(const SolveError&, const SolveError&) = default;
};

// Maps a parameter vector (length n, all finite) to the unweighted residual
// vector (length m >= 1, the same on every call). A function that cannot
// evaluate its model returns non-finite values and keeps its own failure aside.
using ResidualFn = std::function<std::vector<double>(std::span<const double>)>;

// The allocation-free form of a residual function: writes the `count`
// unweighted residuals of x into `out`, through a plain function pointer
// over a caller-owned context. A solve over it allocates nothing per
// evaluation.
struct ResidualInto {
    const void* context = nullptr;
    void (*call)(const void* context, std::span<const double> x, std::span<double> out) = nullptr;
    std::size_t count = 0;
};

struct LeastSquaresProblem {
    ResidualFn residual_fn;
    std::vector<double> initial;
    std::optional<std::vector<double>> sqrt_weights;
    std::optional<std::vector<double>> fd_min_steps;
    // Used instead of residual_fn when set.
    std::optional<ResidualInto> residual_into;
    // When set, holds the parameters a solve last accepted: the initial
    // point once its residual is evaluated, then each accepted step. A
    // solve ended by a failed evaluation leaves the point it stood at.
    std::vector<double>* accepted = nullptr;

    // Stores the element-wise square roots of `weights` unchecked: a
    // negative or non-finite weight is refused at the first evaluation.
    static LeastSquaresProblem with_weights_and_fd_min_steps(ResidualFn residual_fn, std::vector<double> initial,
                                                             std::span<const double> weights,
                                                             std::optional<std::vector<double>> fd_min_steps);

    std::expected<std::vector<double>, SolveError> weighted_residual(std::span<const double> x) const;
    // Forward-difference Jacobian of the weighted residual; r0 = weighted_residual(x).
    std::expected<Matrix, SolveError> jacobian(std::span<const double> x, std::span<const double> r0) const;
};

struct LeastSquaresOptions {
    double gtol = 0.0;
    double ftol = 0.0;
    double xtol = 0.0;
    std::size_t max_nfev = 0;
};

struct LeastSquaresReport {
    std::vector<double> solution;
    std::vector<double> residual;
    Matrix jacobian;
    double cost = 0.0;
    double optimality = 0.0;
    std::size_t iterations = 0;
    // 0 gradient test, 1 cost reduction, 2 step test or 30 failed trials,
    // 3 evaluation budget reached.
    std::uint8_t status = 0;
};

std::expected<double, SolveError> cost(std::span<const double> r);

std::expected<LeastSquaresReport, SolveError> solve_trf(const LeastSquaresProblem& problem,
                                                        const LeastSquaresOptions& options);
std::expected<LeastSquaresReport, SolveError> solve_trf_with(const LeastSquaresProblem& problem,
                                                             const LeastSquaresOptions& options, bool scalar_mode);

// Solves the n x n system A*s = b for the step; nothing when it has no solution.
std::optional<std::vector<double>> solve_subproblem(const Matrix& a, std::span<const double> b, bool scalar_mode);

std::expected<LeastSquaresReport, SolveError> finish(std::vector<double> solution, std::vector<double> residual,
                                                     Matrix jacobian, std::size_t iterations, std::uint8_t status,
                                                     bool scalar_mode, double cost);

// Index-order kernels: one accumulator from 0, terms in increasing index.
std::vector<double> add_scalar(std::span<const double> a, std::span<const double> b);
double dot_scalar(std::span<const double> a, std::span<const double> b);
std::vector<double> gradient_scalar(const Matrix& j, std::span<const double> r);
Matrix normal_matrix_scalar(const Matrix& j);

namespace detail {

// How one trial of the portable solve ended before its residual: a
// non-finite damped diagonal, a zero pivot, a non-finite step or trial point.
enum class TrialFault : std::uint8_t { None, Diagonal, Singular, Step, Parameters };

// One trial of the portable solve on n = x.size() parameters: the step of
// (normal + lambda*I) * step = -g (normal n x n, column by column) into
// `step` and x + step into `x_trial`. `general` takes the run-time-size code
// for every n, which small n otherwise leave for fixed-size code; the two
// must agree bit for bit.
TrialFault portable_trial(std::span<const double> normal, std::span<const double> g, std::span<const double> x,
                          double lambda, std::span<double> step, std::span<double> x_trial, bool general);

}  // namespace detail

// ---- Finite differences, covariance and diagnostics ---------------------

// The relative step of the Jacobian, 2^-26.
inline constexpr double kRelativeStep = 0x1p-26;

struct FdStep {
    std::vector<double> perturbed;
    std::size_t index = 0;
    double sign = 1.0;
    double step = 0.0;
    double delta = 0.0;  // (x_j + step) - x_j, what the Jacobian divides by
};

std::vector<FdStep> fd_steps_unchecked(std::span<const double> x, const std::optional<std::vector<double>>& min_steps,
                                       double rel_step);
std::expected<std::vector<FdStep>, SolveError> fd_steps_checked_with_min_steps(
    std::span<const double> x, const std::optional<std::vector<double>>& min_steps, double rel_step);

// variance_scale * (J^T J)^-1 from the SVD of J, with a numerical-rank test.
std::expected<Matrix, SolveError> normal_covariance(const Matrix& j, double variance_scale);
// The same from the right singular vectors of a J with `rows` rows, which
// the caller has checked as normal_covariance checks J.
std::expected<Matrix, SolveError> normal_covariance_from_svd(const portable::RightSvd& svd, std::size_t rows,
                                                             double variance_scale);
// The covariance scaled by the reduced chi-square 2*cost / (m - n).
std::expected<Matrix, SolveError> covariance_from_jacobian(const Matrix& j, double cost);

// (rank, condition); the condition is +inf when the rank is below `cols`.
std::pair<std::size_t, double> singular_value_diagnostics(std::span<const double> singular_values, std::size_t rows,
                                                          std::size_t cols);
double hessian_trace(const Matrix& j);

}  // namespace veldrian_core::astro::math::least_squares
