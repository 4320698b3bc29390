#include "astro/math/least_squares.hpp"

#include <cmath>
#include <limits>

#include "astro/math/linear.hpp"

namespace veldrian_core::astro::math::least_squares {

namespace {

constexpr double kSmallestNormal = 2.2250738585072014e-308;
constexpr int kMaxTrials = 30;

using Err = std::unexpected<SolveError>;

Err invalid(std::string_view field, std::string_view reason) {
    return Err(SolveError::invalid(field, reason));
}

// x * 0 is NaN exactly when x is infinite or NaN, and the sum of the signed
// zeros is zero: one branch-free pass instead of a test per element.
bool all_finite(std::span<const double> v) {
    double acc = 0.0;
    for (double x : v) acc = acc + x * 0.0;
    return acc == 0.0;
}

double max_abs(std::span<const double> v) {
    double m = 0.0;
    for (double x : v) {
        const double a = std::fabs(x);
        if (a > m) m = a;
    }
    return m;
}

double squared_norm(std::span<const double> v) {
    double s = 0.0;
    for (double x : v) s = s + x * x;
    return s;
}

// J^T J and J^T r in the portable product's order (portable.hpp); the
// transposed forms read the columns of J in place.
Matrix normal_matrix_portable(const Matrix& j) { return portable::product_transposed(j, j); }

std::vector<double> gradient_portable(const Matrix& j, std::span<const double> r) {
    return portable::product_vector_transposed(j, r);
}

Matrix normal_matrix(const Matrix& j, bool scalar_mode) {
    return scalar_mode ? normal_matrix_scalar(j) : normal_matrix_portable(j);
}

std::vector<double> gradient(const Matrix& j, std::span<const double> r, bool scalar_mode) {
    return scalar_mode ? gradient_scalar(j, r) : gradient_portable(j, r);
}

std::expected<double, SolveError> mode_cost(std::span<const double> r, bool scalar_mode) {
    if (!scalar_mode) return cost(r);
    const double c = 0.5 * dot_scalar(r, r);
    if (!std::isfinite(c)) return invalid("cost", "not finite");
    return c;
}

}  // namespace

std::string SolveError::message() const {
    if (kind == Kind::SingularJacobian) {
        return "singular or rank-deficient Jacobian: no usable descent direction";
    }
    return "invalid least-squares " + std::string(field) + ": " + std::string(reason);
}

std::string SolveError::debug() const {
    if (kind == Kind::SingularJacobian) return "SingularJacobian";
    return "InvalidInput { field: \"" + std::string(field) + "\", reason: \"" + std::string(reason) + "\" }";
}

LeastSquaresProblem LeastSquaresProblem::with_weights_and_fd_min_steps(ResidualFn residual_fn,
                                                                       std::vector<double> initial,
                                                                       std::span<const double> weights,
                                                                       std::optional<std::vector<double>> fd_min_steps) {
    std::vector<double> roots(weights.size());
    for (std::size_t i = 0; i < weights.size(); ++i) roots[i] = std::sqrt(weights[i]);
    return LeastSquaresProblem{std::move(residual_fn), std::move(initial), std::move(roots), std::move(fd_min_steps)};
}

std::expected<std::vector<double>, SolveError> LeastSquaresProblem::weighted_residual(std::span<const double> x) const {
    if (x.empty()) return invalid("parameters", "empty");
    if (!all_finite(x)) return invalid("parameters", "not finite");
    std::vector<double> r = residual_fn(x);
    if (r.empty()) return invalid("residual", "empty");
    if (!all_finite(r)) return invalid("residual", "not finite");
    if (!sqrt_weights) return r;
    const auto& w = *sqrt_weights;
    if (w.empty()) return invalid("weights", "empty");
    if (!all_finite(w)) return invalid("weights", "not finite");
    if (w.size() != r.size()) return invalid("weights", "length mismatch");
    for (std::size_t i = 0; i < r.size(); ++i) {
        r[i] = r[i] * w[i];
        if (!std::isfinite(r[i])) return invalid("weighted residual", "not finite");
    }
    return r;
}

std::vector<FdStep> fd_steps_unchecked(std::span<const double> x, const std::optional<std::vector<double>>& min_steps,
                                       double rel_step) {
    std::vector<FdStep> steps;
    steps.reserve(x.size());
    for (std::size_t j = 0; j < x.size(); ++j) {
        const double xj = x[j];
        const double mag = std::fabs(xj) > 1.0 ? std::fabs(xj) : 1.0;
        const double rel = rel_step * mag;
        const double floor = min_steps ? (*min_steps)[j] : 0.0;
        const double h = rel > floor ? rel : floor;
        FdStep s;
        s.index = j;
        s.sign = xj < 0.0 ? -1.0 : 1.0;
        s.step = s.sign * h;
        const double moved = xj + s.step;
        s.perturbed.assign(x.begin(), x.end());
        s.perturbed[j] = moved;
        s.delta = moved - xj;
        steps.push_back(std::move(s));
    }
    return steps;
}

std::expected<std::vector<FdStep>, SolveError> fd_steps_checked_with_min_steps(
    std::span<const double> x, const std::optional<std::vector<double>>& min_steps, double rel_step) {
    if (x.empty()) return invalid("parameters", "empty");
    if (!all_finite(x)) return invalid("parameters", "not finite");
    if (min_steps) {
        if (min_steps->size() != x.size()) return invalid("fd_min_steps", "length mismatch");
        for (double v : *min_steps) {
            if (!std::isfinite(v)) return invalid("fd_min_steps", "not finite");
            if (v < 0.0) return invalid("fd_min_steps", "negative");
        }
    }
    auto steps = fd_steps_unchecked(x, min_steps, rel_step);
    for (const auto& s : steps) {
        if (!std::isfinite(s.step) || !std::isfinite(s.delta)) return invalid("fd_step", "not finite");
        if (s.delta == 0.0) return invalid("fd_step", "zero");
        if (!all_finite(s.perturbed)) return invalid("perturbed parameters", "not finite");
    }
    return steps;
}

std::expected<Matrix, SolveError> LeastSquaresProblem::jacobian(std::span<const double> x,
                                                                std::span<const double> r0) const {
    if (x.empty()) return invalid("parameters", "empty");
    if (!all_finite(x)) return invalid("parameters", "not finite");
    if (r0.empty()) return invalid("residual", "empty");
    if (!all_finite(r0)) return invalid("residual", "not finite");
    auto steps = fd_steps_checked_with_min_steps(x, fd_min_steps, kRelativeStep);
    if (!steps) return Err(steps.error());
    const std::size_t m = r0.size();
    Matrix j(m, x.size());
    for (const auto& s : *steps) {
        auto rj = weighted_residual(s.perturbed);
        if (!rj) return Err(rj.error());
        if (rj->empty()) return invalid("residual", "empty");
        if (!all_finite(*rj)) return invalid("residual", "not finite");
        if (rj->size() != m) return invalid("residual", "length mismatch");
        double* __restrict col = j.data.data() + s.index * m;
        const double* __restrict moved = rj->data();
        const double* __restrict base = r0.data();
        const double delta = s.delta;
        for (std::size_t i = 0; i < m; ++i) col[i] = (moved[i] - base[i]) / delta;
    }
    if (!all_finite(j.data)) return invalid("jacobian", "not finite");
    return j;
}

std::expected<double, SolveError> cost(std::span<const double> r) {
    if (r.empty()) return invalid("residual", "empty");
    if (!all_finite(r)) return invalid("residual", "not finite");
    double s = 0.0;
    for (double v : r) s = s + v * v;
    const double c = 0.5 * s;
    if (!std::isfinite(c)) return invalid("cost", "not finite");
    return c;
}

std::vector<double> add_scalar(std::span<const double> a, std::span<const double> b) {
    std::vector<double> out(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) out[i] = a[i] + b[i];
    return out;
}

double dot_scalar(std::span<const double> a, std::span<const double> b) {
    double s = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) s = s + a[i] * b[i];
    return s;
}

// The index-order kernels keep one accumulator per entry, started at 0 and
// fed in increasing row order; the rows run outermost only so that the
// independent accumulators advance together.
std::vector<double> gradient_scalar(const Matrix& j, std::span<const double> r) {
    std::vector<double> g(j.cols, 0.0);
    for (std::size_t i = 0; i < j.rows; ++i) {
        for (std::size_t c = 0; c < j.cols; ++c) g[c] = g[c] + j(i, c) * r[i];
    }
    return g;
}

Matrix normal_matrix_scalar(const Matrix& j) {
    Matrix n(j.cols, j.cols);  // all +0.0
    for (std::size_t k = 0; k < j.rows; ++k) {
        for (std::size_t b = 0; b < j.cols; ++b) {
            const double jb = j(k, b);
            for (std::size_t a = 0; a < j.cols; ++a) n(a, b) = n(a, b) + j(k, a) * jb;
        }
    }
    return n;
}

std::optional<std::vector<double>> solve_subproblem(const Matrix& a, std::span<const double> b, bool scalar_mode) {
    if (!scalar_mode) return portable::lu_solve(a, b);
    linear::RowMatrix rows(a.rows, std::vector<double>(a.cols));
    for (std::size_t i = 0; i < a.rows; ++i) {
        for (std::size_t c = 0; c < a.cols; ++c) rows[i][c] = a(i, c);
    }
    return linear::solve_linear_first_tie(rows, std::vector<double>(b.begin(), b.end()));
}

std::expected<LeastSquaresReport, SolveError> finish(std::vector<double> solution, std::vector<double> residual,
                                                     Matrix jacobian, std::size_t iterations, std::uint8_t status,
                                                     bool scalar_mode, double cost_value) {
    if (solution.empty()) return invalid("solution", "empty");
    if (!all_finite(solution)) return invalid("solution", "not finite");
    if (residual.empty()) return invalid("residual", "empty");
    if (!all_finite(residual)) return invalid("residual", "not finite");
    if (!std::isfinite(cost_value)) return invalid("cost", "not finite");
    if (!all_finite(jacobian.data)) return invalid("jacobian", "not finite");
    const auto g = gradient(jacobian, residual, scalar_mode);
    const double opt = max_abs(g);  // starts at 0; a NaN never wins
    bool any_nan = false;
    if (!scalar_mode) {
        for (double v : g) any_nan = any_nan || std::isnan(v);
    }
    if (any_nan || !std::isfinite(opt)) return invalid("optimality", "not finite");
    LeastSquaresReport report;
    report.solution = std::move(solution);
    report.residual = std::move(residual);
    report.jacobian = std::move(jacobian);
    report.cost = cost_value;
    report.optimality = opt;
    report.iterations = iterations;
    report.status = status;
    return report;
}

std::expected<LeastSquaresReport, SolveError> solve_trf(const LeastSquaresProblem& problem,
                                                        const LeastSquaresOptions& options) {
    return solve_trf_with(problem, options, false);
}

std::expected<LeastSquaresReport, SolveError> solve_trf_with(const LeastSquaresProblem& problem,
                                                             const LeastSquaresOptions& options, bool scalar_mode) {
    const std::pair<std::string_view, double> tolerances[] = {
        {"gtol", options.gtol}, {"ftol", options.ftol}, {"xtol", options.xtol}};
    for (const auto& [name, value] : tolerances) {
        if (!std::isfinite(value)) return invalid(name, "not finite");
        if (!(value > 0.0)) return invalid(name, "not positive");
    }
    if (options.max_nfev == 0) return invalid("max_nfev", "not positive");

    std::vector<double> x = problem.initial;
    if (x.empty()) return invalid("initial parameters", "empty");
    if (!all_finite(x)) return invalid("initial parameters", "not finite");
    const std::size_t n = x.size();

    auto r0 = problem.weighted_residual(x);
    if (!r0) return Err(r0.error());
    std::vector<double> r = std::move(*r0);
    auto j0 = problem.jacobian(x, r);
    if (!j0) return Err(j0.error());
    Matrix j = std::move(*j0);
    auto c0 = mode_cost(r, scalar_mode);
    if (!c0) return Err(c0.error());
    double c = *c0;

    Matrix normal = normal_matrix(j, scalar_mode);
    if (!all_finite(normal.data)) return invalid("normal matrix", "not finite");
    double d = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        if (normal(i, i) > d) d = normal(i, i);
    }
    double lambda = 0.001 * (d > 1.0 ? d : 1.0);
    std::size_t nfev = 1;
    std::size_t iterations = 0;
    bool normal_current = true;  // `normal` already holds J^T J of the current J

    Matrix a(n, n);
    std::vector<double> b(n);
    while (true) {
        const auto g = gradient(j, r, scalar_mode);
        if (!all_finite(g)) return invalid("gradient", "not finite");
        const double opt = max_abs(g);
        if (!std::isfinite(opt)) return invalid("optimality", "not finite");
        if (opt < options.gtol) return finish(std::move(x), std::move(r), std::move(j), iterations, 0, scalar_mode, c);
        if (nfev >= options.max_nfev) {
            return finish(std::move(x), std::move(r), std::move(j), iterations, 3, scalar_mode, c);
        }
        if (!normal_current) {
            normal = normal_matrix(j, scalar_mode);
            if (!all_finite(normal.data)) return invalid("normal matrix", "not finite");
        }

        std::vector<double> step;
        std::vector<double> x_trial;
        std::vector<double> r_trial;
        double c_trial = 0.0;
        bool accepted = false;
        for (int t = 1; t <= kMaxTrials; ++t) {
            a.data = normal.data;
            for (std::size_t i = 0; i < n; ++i) a(i, i) = a(i, i) + lambda;
            for (std::size_t i = 0; i < n; ++i) b[i] = -g[i];
            if (!all_finite(a.data)) return invalid("subproblem matrix", "not finite");
            if (!all_finite(b)) return invalid("subproblem rhs", "not finite");
            auto s = solve_subproblem(a, b, scalar_mode);
            if (!s) return Err(SolveError::singular_jacobian());
            if (!all_finite(*s)) return invalid("step", "not finite");
            x_trial = add_scalar(x, *s);
            auto rt = problem.weighted_residual(x_trial);
            if (!rt) return Err(rt.error());
            auto ct = mode_cost(*rt, scalar_mode);
            if (!ct) return Err(ct.error());
            nfev = nfev + 1;
            if (*ct < c) {
                step = std::move(*s);
                r_trial = std::move(*rt);
                c_trial = *ct;
                accepted = true;
                break;
            }
            lambda = lambda * 2.0;
        }
        if (!accepted) return finish(std::move(x), std::move(r), std::move(j), iterations, 2, scalar_mode, c);

        const double step_sq = squared_norm(step);
        const double x_sq = squared_norm(x);
        x = std::move(x_trial);
        r = std::move(r_trial);
        auto jn = problem.jacobian(x, r);
        if (!jn) return Err(jn.error());
        j = std::move(*jn);
        normal_current = false;
        iterations = iterations + 1;
        const double rho = (c - c_trial) / (c > kSmallestNormal ? c : kSmallestNormal);
        if (rho < options.ftol) {
            return finish(std::move(x), std::move(r), std::move(j), iterations, 1, scalar_mode, c_trial);
        }
        const double x_norm = std::sqrt(x_sq);
        if (std::sqrt(step_sq) / (x_norm > kSmallestNormal ? x_norm : kSmallestNormal) < options.xtol) {
            return finish(std::move(x), std::move(r), std::move(j), iterations, 2, scalar_mode, c_trial);
        }
        nfev = nfev + n;
        lambda = lambda / 2.0;
        c = c_trial;
    }
}

std::expected<Matrix, SolveError> normal_covariance(const Matrix& j, double variance_scale) {
    if (!all_finite(j.data)) return invalid("jacobian", "not finite");
    if (j.rows == 0 || j.cols == 0) return invalid("jacobian", "empty");
    if (j.rows < j.cols) return invalid("jacobian", "fewer rows than columns");
    if (!std::isfinite(variance_scale)) return invalid("variance_scale", "not finite");
    if (variance_scale < 0.0) return invalid("variance_scale", "negative");
    auto svd = portable::svd_right(j);
    if (!svd) return Err(SolveError::singular_jacobian());
    const std::size_t n = j.cols;
    double s_max = 0.0;
    for (double s : svd->s) {
        if (s > s_max) s_max = s;
    }
    std::size_t rank = 0;
    if (s_max != 0.0) {
        const double tol = (s_max * static_cast<double>(j.rows)) * 0x1p-52;
        for (double s : svd->s) {
            if (s > tol) ++rank;
        }
    }
    if (rank < n) return Err(SolveError::singular_jacobian());
    Matrix out(n, n);
    const Matrix& v = svd->v;
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t c = 0; c < n; ++c) {
            double sum = 0.0;
            for (std::size_t k = 0; k < n; ++k) {
                const double sk = svd->s[k];
                sum = sum + (1.0 / (sk * sk)) * (v(i, k) * v(c, k));
            }
            const double e = sum * variance_scale;
            if (!std::isfinite(e)) return invalid("covariance", "not finite");
            out(i, c) = e;
        }
    }
    return out;
}

std::expected<Matrix, SolveError> covariance_from_jacobian(const Matrix& j, double cost_value) {
    if (j.rows <= j.cols) return invalid("degrees_of_freedom", "not positive");
    const double s2 = (cost_value + cost_value) / static_cast<double>(j.rows - j.cols);
    if (!std::isfinite(s2)) return invalid("reduced_chi_square", "not finite");
    return normal_covariance(j, s2);
}

std::pair<std::size_t, double> singular_value_diagnostics(std::span<const double> singular_values, std::size_t rows,
                                                          std::size_t cols) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    double s_max = 0.0;
    for (double s : singular_values) {
        if (s > s_max) s_max = s;
    }
    if (singular_values.empty() || s_max == 0.0) return {0, kInf};
    const double tol = (s_max * static_cast<double>(rows > cols ? rows : cols)) * 0x1p-52;
    std::size_t rank = 0;
    double s_min = kInf;
    for (double s : singular_values) {
        if (s > tol) ++rank;
        if (s < s_min) s_min = s;
    }
    if (rank < cols) return {rank, kInf};
    return {rank, s_max / s_min};
}

double hessian_trace(const Matrix& j) {
    double total = 0.0;
    for (std::size_t c = 0; c < j.cols; ++c) {
        double s = 0.0;
        for (std::size_t i = 0; i < j.rows; ++i) s = s + j(i, c) * j(i, c);
        total = total + s;
    }
    return total;
}

}  // namespace veldrian_core::astro::math::least_squares
