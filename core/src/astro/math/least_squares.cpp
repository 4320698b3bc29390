#include "astro/math/least_squares.hpp"

#include <algorithm>
#include <bit>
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

// A double is finite exactly when its exponent field is not all ones;
// adding one unit to that field carries into the sign bit exactly then.
// Four independent integer lanes, no branch per element and no dependent
// floating-point chain.
bool all_finite(std::span<const double> v) {
    constexpr std::uint64_t kExp = 0x7ff0000000000000ULL;
    constexpr std::uint64_t kOne = 0x0010000000000000ULL;
    const double* p = v.data();
    const std::size_t n = v.size();
    std::uint64_t b0 = 0, b1 = 0, b2 = 0, b3 = 0;
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        b0 |= (std::bit_cast<std::uint64_t>(p[i]) & kExp) + kOne;
        b1 |= (std::bit_cast<std::uint64_t>(p[i + 1]) & kExp) + kOne;
        b2 |= (std::bit_cast<std::uint64_t>(p[i + 2]) & kExp) + kOne;
        b3 |= (std::bit_cast<std::uint64_t>(p[i + 3]) & kExp) + kOne;
    }
    for (; i < n; ++i) b0 |= (std::bit_cast<std::uint64_t>(p[i]) & kExp) + kOne;
    return ((b0 | b1 | b2 | b3) >> 63) == 0;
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

// ---- Column dot products ---------------------------------------------------
//
// Every entry of J^T J and J^T r is one dot product of two columns of m
// values, summed in increasing row order with its own accumulator. The
// portable form starts from the first product and adds each later product
// on the left (p + s); the index-order form starts from 0.0 and adds on the
// right (s + p). Running W such accumulators side by side changes no bit
// but hides the latency of the additions.

template <int W, bool kPortable>
void column_dots(const double* const* a, const double* const* b, std::size_t m, double* out) {
    double s[W];
    const double* pa[W];
    const double* pb[W];
#pragma GCC unroll 16
    for (int w = 0; w < W; ++w) {
        pa[w] = a[w];
        pb[w] = b[w];
    }
    std::size_t t = 0;
    if constexpr (kPortable) {
#pragma GCC unroll 16
        for (int w = 0; w < W; ++w) s[w] = pa[w][0] * pb[w][0];
        t = 1;
    } else {
#pragma GCC unroll 16
        for (int w = 0; w < W; ++w) s[w] = 0.0;
    }
    for (; t < m; ++t) {
#pragma GCC unroll 16
        for (int w = 0; w < W; ++w) {
            const double p = pa[w][t] * pb[w][t];
            if constexpr (kPortable) {
                s[w] = p + s[w];
            } else {
                s[w] = s[w] + p;
            }
        }
    }
#pragma GCC unroll 16
    for (int w = 0; w < W; ++w) out[w] = s[w];
}

// Dots of count pairs (a[k], b[k]) into out[k], in blocks of at most nine.
template <bool kPortable>
void column_dots_any(const double* const* a, const double* const* b, std::size_t count, std::size_t m, double* out) {
    constexpr std::size_t kBlock = 9;
    while (count > 0) {
        const std::size_t w = count < kBlock ? count : (count < 2 * kBlock ? (count + 1) / 2 : kBlock);
        switch (w) {
            case 1: column_dots<1, kPortable>(a, b, m, out); break;
            case 2: column_dots<2, kPortable>(a, b, m, out); break;
            case 3: column_dots<3, kPortable>(a, b, m, out); break;
            case 4: column_dots<4, kPortable>(a, b, m, out); break;
            case 5: column_dots<5, kPortable>(a, b, m, out); break;
            case 6: column_dots<6, kPortable>(a, b, m, out); break;
            case 7: column_dots<7, kPortable>(a, b, m, out); break;
            case 8: column_dots<8, kPortable>(a, b, m, out); break;
            default: column_dots<9, kPortable>(a, b, m, out); break;
        }
        a += w;
        b += w;
        out += w;
        count -= w;
    }
}

// Small fixed-capacity scratch space; larger sizes fall back to the heap.
template <typename T, std::size_t N>
struct Scratch {
    T local[N];
    std::vector<T> heap;
    T* get(std::size_t n) {
        if (n <= N) return local;
        heap.resize(n);
        return heap.data();
    }
};

// out (n x n, column by column) = J^T J; every entry computed, none mirrored.
template <bool kPortable>
void normal_matrix_into(const Matrix& j, double* out) {
    const std::size_t n = j.cols;
    const std::size_t m = j.rows;
    if (n == 0) return;
    if (m == 0) {
        for (std::size_t k = 0; k < n * n; ++k) out[k] = 0.0;
        return;
    }
    Scratch<const double*, 64> sa;
    Scratch<const double*, 64> sb;
    const double** a = sa.get(n * n);
    const double** b = sb.get(n * n);
    const double* base = j.data.data();
    for (std::size_t c = 0; c < n; ++c) {
        for (std::size_t r = 0; r < n; ++r) {
            a[c * n + r] = base + r * m;  // entry (r, c): column r times column c
            b[c * n + r] = base + c * m;
        }
    }
    column_dots_any<kPortable>(a, b, n * n, m, out);
}

// out (n) = J^T r.
template <bool kPortable>
void gradient_into(const Matrix& j, std::span<const double> r, double* out) {
    const std::size_t n = j.cols;
    const std::size_t m = j.rows;
    if (m == 0) {
        for (std::size_t k = 0; k < n; ++k) out[k] = 0.0;
        return;
    }
    Scratch<const double*, 16> sa;
    Scratch<const double*, 16> sb;
    const double** a = sa.get(n);
    const double** b = sb.get(n);
    for (std::size_t c = 0; c < n; ++c) {
        a[c] = j.data.data() + c * m;
        b[c] = r.data();
    }
    column_dots_any<kPortable>(a, b, n, m, out);
}

// The LU solve of portable::lu_solve (partial pivoting, the first largest
// magnitude wins, nothing on an exactly zero pivot), on caller-owned
// storage: a (n x n, column by column) and b are overwritten, x receives
// the solution. N, when not 0, is n fixed at compile time: the loops unroll
// and every operation stays the one of the run-time size, in its order.
template <std::size_t N>
bool lu_solve_sized(double* __restrict a, double* __restrict b, std::size_t n_run, double* __restrict x) {
    const std::size_t n = N != 0 ? N : n_run;
    auto at = [=](std::size_t i, std::size_t j) -> double& { return a[j * n + i]; };
#pragma GCC unroll 8
    for (std::size_t k = 0; k < n; ++k) {
        std::size_t piv = k;
        double p = std::fabs(at(k, k));
#pragma GCC unroll 8
        for (std::size_t i = k + 1; i < n; ++i) {
            const double v = std::fabs(at(i, k));
            if (v > p) {
                piv = i;
                p = v;
            }
        }
        if (at(piv, k) == 0.0) return false;
        if (piv != k) {
#pragma GCC unroll 8
            for (std::size_t j = 0; j < n; ++j) std::swap(at(k, j), at(piv, j));
            std::swap(b[k], b[piv]);
        }
        const double d = at(k, k);
#pragma GCC unroll 8
        for (std::size_t i = k + 1; i < n; ++i) {
            const double l = at(i, k) / d;
            at(i, k) = l;
#pragma GCC unroll 8
            for (std::size_t j = k + 1; j < n; ++j) at(i, j) = at(i, j) - l * at(k, j);
            b[i] = b[i] - l * b[k];
        }
    }
    for (std::size_t i = n; i-- > 0;) {
        double s = b[i];
#pragma GCC unroll 8
        for (std::size_t j = i + 1; j < n; ++j) s = s - at(i, j) * x[j];
        x[i] = s / at(i, i);
    }
    return true;
}

// True when every one of the n values is finite (see all_finite).
template <std::size_t N>
bool all_finite_sized(const double* v, std::size_t n_run) {
    if constexpr (N == 0) {
        return all_finite(std::span<const double>(v, n_run));
    } else {
        std::uint64_t bad = 0;
#pragma GCC unroll 8
        for (std::size_t i = 0; i < N; ++i) {
            bad |= (std::bit_cast<std::uint64_t>(v[i]) & 0x7ff0000000000000ULL) + 0x0010000000000000ULL;
        }
        return (bad >> 63) == 0;
    }
}

// a = normal + lambda*I and b = -g, n x n and n; false when the diagonal is
// not finite. Off the diagonal a is the normal matrix, found finite, and b is
// the negated finite gradient: only the diagonal can fail.
template <std::size_t N>
bool damped_into(const double* normal, const double* g, double lambda, std::size_t n_run, double* a, double* b) {
    const std::size_t n = N != 0 ? N : n_run;
    std::copy_n(normal, n * n, a);
    bool diagonal_finite = true;
#pragma GCC unroll 8
    for (std::size_t i = 0; i < n; ++i) {
        const double v = a[i * n + i] + lambda;
        a[i * n + i] = v;
        diagonal_finite = diagonal_finite & std::isfinite(v);
    }
#pragma GCC unroll 8
    for (std::size_t i = 0; i < n; ++i) b[i] = -g[i];
    return diagonal_finite;
}

// The step's and the trial point's checks, x_trial = x + step between them.
template <std::size_t N>
detail::TrialFault step_and_point(const double* step, const double* x, std::size_t n_run, double* x_trial) {
    const std::size_t n = N != 0 ? N : n_run;
    if (!all_finite_sized<N>(step, n)) return detail::TrialFault::Step;
#pragma GCC unroll 8
    for (std::size_t i = 0; i < n; ++i) x_trial[i] = x[i] + step[i];
    if (!all_finite_sized<N>(x_trial, n)) return detail::TrialFault::Parameters;
    return detail::TrialFault::None;
}

// One trial of the portable solve: a = N + lambda*I, b = -g, the step s of
// a*s = b and x_trial = x + s, refused in the order of the checks of the
// separate passes. a (n x n) and b (n) are scratch.
template <std::size_t N>
detail::TrialFault portable_trial_sized(const double* normal, const double* g, const double* x, double lambda,
                                        std::size_t n_run, double* a, double* b, double* step, double* x_trial) {
    const std::size_t n = N != 0 ? N : n_run;
    if (!damped_into<N>(normal, g, lambda, n, a, b)) return detail::TrialFault::Diagonal;
    if (!lu_solve_sized<N>(a, b, n, step)) return detail::TrialFault::Singular;
    return step_and_point<N>(step, x, n, x_trial);
}

detail::TrialFault portable_trial_any(const double* normal, const double* g, const double* x, double lambda,
                                      std::size_t n, double* a, double* b, double* step, double* x_trial,
                                      bool general) {
    if (!general) {
        switch (n) {
            case 4: return portable_trial_sized<4>(normal, g, x, lambda, n, a, b, step, x_trial);
            case 5: return portable_trial_sized<5>(normal, g, x, lambda, n, a, b, step, x_trial);
            case 6: return portable_trial_sized<6>(normal, g, x, lambda, n, a, b, step, x_trial);
            default: break;
        }
    }
    return portable_trial_sized<0>(normal, g, x, lambda, n, a, b, step, x_trial);
}

// The same trial through the index-order solver; a is scratch of n x n.
detail::TrialFault scalar_trial(const Matrix& normal, const double* g, const double* x, double lambda, Matrix& a,
                                double* b, double* step, double* x_trial) {
    const std::size_t n = normal.cols;
    if (!damped_into<0>(normal.data.data(), g, lambda, n, a.data.data(), b)) return detail::TrialFault::Diagonal;
    const auto s = solve_subproblem(a, std::span<const double>(b, n), true);
    if (!s) return detail::TrialFault::Singular;
    std::copy_n(s->begin(), n, step);
    return step_and_point<0>(step, x, n, x_trial);
}

// N = J^T J into n (already n x n) in the mode's summation order.
void normal_matrix(const Matrix& j, bool scalar_mode, Matrix& n) {
    if (scalar_mode) {
        normal_matrix_into<false>(j, n.data.data());
    } else {
        normal_matrix_into<true>(j, n.data.data());
    }
}

// Portable-order J^T r and J^T J together, in one pass over the rows of a
// Jacobian with N <= 4 columns. Only for a finite J (the solve's Jacobians
// are checked): each entry below the diagonal is then its mirror above, the
// products col_a*col_b and col_b*col_a being the same bits when neither is
// NaN, and the sums being the same sequence.
template <int N>
void gradient_and_normal_small(const Matrix& j, const double* r, double* g, double* nm) {
    const std::size_t m = j.rows;
    const double* col[N];
#pragma GCC unroll 4
    for (int c = 0; c < N; ++c) col[c] = j.data.data() + static_cast<std::size_t>(c) * m;
    double gs[N];
    double ns[N][N];
#pragma GCC unroll 4
    for (int a = 0; a < N; ++a) {
        gs[a] = col[a][0] * r[0];
#pragma GCC unroll 4
        for (int b = a; b < N; ++b) ns[a][b] = col[a][0] * col[b][0];
    }
    for (std::size_t t = 1; t < m; ++t) {
        double v[N];
#pragma GCC unroll 4
        for (int c = 0; c < N; ++c) v[c] = col[c][t];
        const double rt = r[t];
#pragma GCC unroll 4
        for (int a = 0; a < N; ++a) {
            gs[a] = v[a] * rt + gs[a];
#pragma GCC unroll 4
            for (int b = a; b < N; ++b) ns[a][b] = v[a] * v[b] + ns[a][b];
        }
    }
#pragma GCC unroll 4
    for (int a = 0; a < N; ++a) {
        g[a] = gs[a];
#pragma GCC unroll 4
        for (int b = a; b < N; ++b) {
            nm[b * N + a] = ns[a][b];
            nm[a * N + b] = ns[a][b];
        }
    }
}

// True when it handled the size (1 to 4 columns, at least one row).
bool gradient_and_normal_portable(const Matrix& j, std::span<const double> r, double* g, double* nm) {
    if (j.rows == 0) return false;
    switch (j.cols) {
        case 1: gradient_and_normal_small<1>(j, r.data(), g, nm); return true;
        case 2: gradient_and_normal_small<2>(j, r.data(), g, nm); return true;
        case 3: gradient_and_normal_small<3>(j, r.data(), g, nm); return true;
        case 4: gradient_and_normal_small<4>(j, r.data(), g, nm); return true;
        default: return false;
    }
}

// The cost of a weighted residual known to be non-empty and finite, from
// its sum of squares: what cost() and the index-order cost return for it.
std::expected<double, SolveError> cost_of_sum(double s) {
    const double c = 0.5 * s;
    if (!std::isfinite(c)) return invalid("cost", "not finite");
    return c;
}

std::expected<double, SolveError> mode_cost(std::span<const double> r, bool scalar_mode) {
    if (!scalar_mode) return cost(r);
    return cost_of_sum(dot_scalar(r, r));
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
    return LeastSquaresProblem{std::move(residual_fn), std::move(initial), std::move(roots), std::move(fd_min_steps),
                               std::nullopt, nullptr};
}

namespace {

// What a caller of weighted_residual_into already knows, so that the checks
// it fixes are not repeated on every evaluation of a solve.
struct Known {
    bool x_finite = false;        // x is non-empty and finite
    bool weights_checked = false;  // the weights passed their checks before
};

// The weighted residual of x into `r`, whose storage is reused. With
// `sum_of_squares` set and weights given, it receives the sum of the
// squared weighted residuals in index order (the sum of cost()).
std::expected<void, SolveError> weighted_residual_into(const LeastSquaresProblem& problem, std::span<const double> x,
                                                       std::vector<double>& r, Known known = {},
                                                       double* sum_of_squares = nullptr) {
    if (!known.x_finite) {
        if (x.empty()) return invalid("parameters", "empty");
        if (!all_finite(x)) return invalid("parameters", "not finite");
    }
    if (problem.residual_into) {
        r.resize(problem.residual_into->count);
        problem.residual_into->call(problem.residual_into->context, x, r);
    } else {
        r = problem.residual_fn(x);
    }
    if (r.empty()) return invalid("residual", "empty");
    if (!problem.sqrt_weights) {
        if (!all_finite(r)) return invalid("residual", "not finite");
        return {};
    }
    const auto& w = *problem.sqrt_weights;
    if (!known.weights_checked || w.size() != r.size()) {
        if (!all_finite(r)) return invalid("residual", "not finite");
        if (w.empty()) return invalid("weights", "empty");
        if (!all_finite(w)) return invalid("weights", "not finite");
        if (w.size() != r.size()) return invalid("weights", "length mismatch");
    }
    // One pass: the weighted values, their finiteness and the sum of
    // squares. The weights are finite, so a non-finite residual gives a
    // non-finite weighted value (inf * 0 is NaN): a residual is looked at
    // only there, and refused before any weighted value, as the separate
    // checks would.
    constexpr std::uint64_t kExp = 0x7ff0000000000000ULL;
    bool bad_r = false;
    bool bad_v = false;
    double s = 0.0;
    double* __restrict rp = r.data();
    const double* __restrict wp = w.data();
    const std::size_t m = r.size();
    for (std::size_t i = 0; i < m; ++i) {
        const double v = rp[i] * wp[i];
        if ((std::bit_cast<std::uint64_t>(v) & kExp) == kExp) [[unlikely]] {
            if (std::isfinite(rp[i])) {
                bad_v = true;
            } else {
                bad_r = true;
            }
        }
        rp[i] = v;
        s = s + v * v;
    }
    if (bad_r) return invalid("residual", "not finite");
    if (bad_v) return invalid("weighted residual", "not finite");
    if (sum_of_squares) *sum_of_squares = s;
    return {};
}

}  // namespace

std::expected<std::vector<double>, SolveError> LeastSquaresProblem::weighted_residual(std::span<const double> x) const {
    std::vector<double> r;
    if (auto ok = weighted_residual_into(*this, x, r); !ok) return Err(ok.error());
    return r;
}

detail::TrialFault detail::portable_trial(std::span<const double> normal, std::span<const double> g,
                                          std::span<const double> x, double lambda, std::span<double> step,
                                          std::span<double> x_trial, bool general) {
    const std::size_t n = x.size();
    std::vector<double> a(n * n);
    std::vector<double> b(n);
    return portable_trial_any(normal.data(), g.data(), x.data(), lambda, n, a.data(), b.data(), step.data(),
                              x_trial.data(), general);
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

namespace {

// Storage a solve reuses for every Jacobian.
struct JacobianWork {
    std::vector<double> perturbed;
    std::vector<double> column;
};

// The Jacobian into `j` (resized to m x n), with the checks of x and r0
// done, or known to pass (r0 just returned by weighted_residual, which gives
// only non-empty, finite vectors).
// `weights_checked`: the weights already passed weighted_residual's checks.
std::expected<void, SolveError> jacobian_checked(const LeastSquaresProblem& problem, std::span<const double> x,
                                                 std::span<const double> r0, Matrix& j, JacobianWork& work,
                                                 bool weights_checked);

}  // namespace

std::expected<Matrix, SolveError> LeastSquaresProblem::jacobian(std::span<const double> x,
                                                                std::span<const double> r0) const {
    if (x.empty()) return invalid("parameters", "empty");
    if (!all_finite(x)) return invalid("parameters", "not finite");
    if (r0.empty()) return invalid("residual", "empty");
    if (!all_finite(r0)) return invalid("residual", "not finite");
    Matrix j;
    JacobianWork work;
    if (auto ok = jacobian_checked(*this, x, r0, j, work, false); !ok) return Err(ok.error());
    return j;
}

namespace {

std::expected<void, SolveError> jacobian_checked(const LeastSquaresProblem& problem, std::span<const double> x,
                                                 std::span<const double> r0, Matrix& j, JacobianWork& work,
                                                 bool weights_checked) {
    const auto& fd_min_steps = problem.fd_min_steps;
    // The checks and steps of fd_steps_checked_with_min_steps, without a
    // perturbed copy of x per parameter: one copy is moved and restored.
    const std::size_t n = x.size();
    if (fd_min_steps) {
        if (fd_min_steps->size() != n) return invalid("fd_min_steps", "length mismatch");
        for (double v : *fd_min_steps) {
            if (!std::isfinite(v)) return invalid("fd_min_steps", "not finite");
            if (v < 0.0) return invalid("fd_min_steps", "negative");
        }
    }
    Scratch<double, 32> moved_scratch;
    Scratch<double, 32> delta_scratch;
    double* moved = moved_scratch.get(n);
    double* deltas = delta_scratch.get(n);
    for (std::size_t k = 0; k < n; ++k) {
        const double xk = x[k];
        const double mag = std::fabs(xk) > 1.0 ? std::fabs(xk) : 1.0;
        const double rel = kRelativeStep * mag;
        const double floor = fd_min_steps ? (*fd_min_steps)[k] : 0.0;
        const double h = rel > floor ? rel : floor;
        const double sign = xk < 0.0 ? -1.0 : 1.0;
        const double step = sign * h;
        moved[k] = xk + step;
        deltas[k] = moved[k] - xk;
        if (!std::isfinite(step) || !std::isfinite(deltas[k])) return invalid("fd_step", "not finite");
        if (deltas[k] == 0.0) return invalid("fd_step", "zero");
        // The other components are x's own, checked above.
        if (!std::isfinite(moved[k])) return invalid("perturbed parameters", "not finite");
    }
    const std::size_t m = r0.size();
    j.rows = m;
    j.cols = n;
    j.data.resize(m * n);
    std::vector<double>& perturbed = work.perturbed;
    perturbed.assign(x.begin(), x.end());
    constexpr std::uint64_t kExp = 0x7ff0000000000000ULL;
    constexpr std::uint64_t kOne = 0x0010000000000000ULL;
    std::uint64_t bad = 0;  // top bit set once an entry of J is not finite
    for (std::size_t k = 0; k < n; ++k) {
        perturbed[k] = moved[k];
        // x is finite (checked by every caller) and its moved component too.
        auto rj = weighted_residual_into(problem, perturbed, work.column, Known{true, weights_checked});
        perturbed[k] = x[k];
        if (!rj) return Err(rj.error());
        // weighted_residual returns only non-empty, finite vectors.
        if (work.column.size() != m) return invalid("residual", "length mismatch");
        double* __restrict col = j.data.data() + k * m;
        const double* __restrict after = work.column.data();
        const double* __restrict base = r0.data();
        const double delta = deltas[k];
        const std::uint64_t dbits = std::bit_cast<std::uint64_t>(delta);
        const std::uint64_t dexp = dbits & kExp;
        if ((dbits & 0x000fffffffffffffULL) == 0 && dexp != 0) {
            // delta = +-2^e, a normal number: its reciprocal 2^-e is exact
            // (at worst subnormal), and q*2^-e is the same correctly rounded
            // value as q/2^e, so the product replaces the division bit for bit.
            const double inv = 1.0 / delta;
            for (std::size_t i = 0; i < m; ++i) {
                const double v = (after[i] - base[i]) * inv;
                col[i] = v;
                bad |= (std::bit_cast<std::uint64_t>(v) & kExp) + kOne;
            }
        } else {
            // Two independent quotients per step: the divisions are the cost
            // here and the processor overlaps them.
            std::size_t i = 0;
            for (; i + 2 <= m; i += 2) {
                const double d0 = after[i] - base[i];
                const double d1 = after[i + 1] - base[i + 1];
                const double v0 = d0 / delta;
                const double v1 = d1 / delta;
                col[i] = v0;
                col[i + 1] = v1;
                bad |= ((std::bit_cast<std::uint64_t>(v0) & kExp) + kOne) |
                       ((std::bit_cast<std::uint64_t>(v1) & kExp) + kOne);
            }
            if (i < m) {
                const double v = (after[i] - base[i]) / delta;
                col[i] = v;
                bad |= (std::bit_cast<std::uint64_t>(v) & kExp) + kOne;
            }
        }
    }
    if ((bad >> 63) != 0) return invalid("jacobian", "not finite");
    return {};
}

}  // namespace

std::expected<double, SolveError> cost(std::span<const double> r) {
    if (r.empty()) return invalid("residual", "empty");
    double s = 0.0;
    for (double v : r) s = s + v * v;
    // A finite sum of squares has only finite terms, so the residual is
    // scanned only when the sum is not finite, to tell the two errors apart.
    if (!std::isfinite(s) && !all_finite(r)) return invalid("residual", "not finite");
    return cost_of_sum(s);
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
// fed in increasing row order; several accumulators advance together.
std::vector<double> gradient_scalar(const Matrix& j, std::span<const double> r) {
    std::vector<double> g(j.cols, 0.0);
    gradient_into<false>(j, r, g.data());
    return g;
}

Matrix normal_matrix_scalar(const Matrix& j) {
    Matrix n(j.cols, j.cols);
    normal_matrix_into<false>(j, n.data.data());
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

namespace {

// finish() for a solution, residual, cost and Jacobian known to be
// non-empty and finite. `known_gradient`, when set, is J^T r of exactly
// this Jacobian and residual in the mode's order, already found finite.
std::expected<LeastSquaresReport, SolveError> finish_checked(std::vector<double> solution,
                                                             std::vector<double> residual, Matrix jacobian,
                                                             std::size_t iterations, std::uint8_t status,
                                                             bool scalar_mode, double cost_value,
                                                             const double* known_gradient) {
    double opt = 0.0;
    if (known_gradient) {
        opt = max_abs(std::span<const double>(known_gradient, jacobian.cols));
    } else {
        Scratch<double, 32> g_scratch;
        double* g_data = g_scratch.get(jacobian.cols);
        if (scalar_mode) {
            gradient_into<false>(jacobian, residual, g_data);
        } else {
            gradient_into<true>(jacobian, residual, g_data);
        }
        const std::span<const double> g(g_data, jacobian.cols);
        opt = max_abs(g);  // starts at 0; a NaN never wins
        bool any_nan = false;
        if (!scalar_mode) {
            for (double v : g) any_nan = any_nan || std::isnan(v);
        }
        if (any_nan || !std::isfinite(opt)) return invalid("optimality", "not finite");
    }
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

}  // namespace

std::expected<LeastSquaresReport, SolveError> finish(std::vector<double> solution, std::vector<double> residual,
                                                     Matrix jacobian, std::size_t iterations, std::uint8_t status,
                                                     bool scalar_mode, double cost_value) {
    if (solution.empty()) return invalid("solution", "empty");
    if (!all_finite(solution)) return invalid("solution", "not finite");
    if (residual.empty()) return invalid("residual", "empty");
    if (!all_finite(residual)) return invalid("residual", "not finite");
    if (!std::isfinite(cost_value)) return invalid("cost", "not finite");
    if (!all_finite(jacobian.data)) return invalid("jacobian", "not finite");
    return finish_checked(std::move(solution), std::move(residual), std::move(jacobian), iterations, status,
                          scalar_mode, cost_value, nullptr);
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

    // Weighted residuals come with their sum of squares; without weights
    // the cost is summed apart.
    const bool weighted = problem.sqrt_weights.has_value();
    const auto residual_cost = [&](std::span<const double> rv, double sum) {
        return weighted ? cost_of_sum(sum) : mode_cost(rv, scalar_mode);
    };
    std::vector<double> r;
    double r_sum = 0.0;
    if (auto r0 = weighted_residual_into(problem, x, r, Known{true, false}, &r_sum); !r0) return Err(r0.error());
    if (problem.accepted) problem.accepted->assign(x.begin(), x.end());
    // x was checked above and r comes from weighted_residual: the checks of
    // the public jacobian() would pass, and those of the weights passed.
    Matrix j;
    JacobianWork jacobian_work;
    if (auto j0 = jacobian_checked(problem, x, r, j, jacobian_work, true); !j0) return Err(j0.error());
    auto c0 = residual_cost(r, r_sum);
    if (!c0) return Err(c0.error());
    double c = *c0;

    Matrix normal(n, n);
    normal_matrix(j, scalar_mode, normal);
    if (!all_finite(normal.data)) return invalid("normal matrix", "not finite");
    double d = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        if (normal(i, i) > d) d = normal(i, i);
    }
    double lambda = 0.001 * (d > 1.0 ? d : 1.0);
    std::size_t nfev = 1;
    std::size_t iterations = 0;
    bool normal_current = true;  // `normal` already holds J^T J of the current J

    // Work space of the whole solve, on the stack for the usual sizes:
    // nothing below allocates per trial.
    Scratch<double, 64> a_scratch;
    Scratch<double, 8> b_scratch;
    Scratch<double, 8> g_scratch;
    Scratch<double, 8> step_scratch;
    double* a_data = a_scratch.get(n * n);
    double* b_data = b_scratch.get(n);
    double* g_data = g_scratch.get(n);
    double* step_data = step_scratch.get(n);
    const std::span<double> g(g_data, n);
    const std::span<const double> step(step_data, n);
    std::optional<Matrix> scalar_a;
    if (scalar_mode) scalar_a.emplace(n, n);
    std::vector<double> x_trial(n);
    std::vector<double> r_trial;
    r_trial.reserve(r.size());
    while (true) {
        // With few columns the portable J^T J of the new Jacobian comes in
        // the gradient's pass; it is checked where it would be formed.
        const bool fused = !scalar_mode && !normal_current &&
                           gradient_and_normal_portable(j, r, g_data, normal.data.data());
        if (!fused) {
            if (scalar_mode) {
                gradient_into<false>(j, r, g_data);
            } else {
                gradient_into<true>(j, r, g_data);
            }
        }
        if (!all_finite(g)) return invalid("gradient", "not finite");
        const double opt = max_abs(g);
        if (!std::isfinite(opt)) return invalid("optimality", "not finite");
        // From here on x, r, c and J are the checked ones of the current
        // point, and g is J^T r in the mode's order.
        if (opt < options.gtol) {
            return finish_checked(std::move(x), std::move(r), std::move(j), iterations, 0, scalar_mode, c, g_data);
        }
        if (nfev >= options.max_nfev) {
            return finish_checked(std::move(x), std::move(r), std::move(j), iterations, 3, scalar_mode, c, g_data);
        }
        if (!normal_current) {
            if (!fused) normal_matrix(j, scalar_mode, normal);
            if (!all_finite(normal.data)) return invalid("normal matrix", "not finite");
        }

        double c_trial = 0.0;
        bool accepted = false;
        for (int t = 1; t <= kMaxTrials; ++t) {
            const detail::TrialFault fault =
                scalar_mode ? scalar_trial(normal, g_data, x.data(), lambda, *scalar_a, b_data, step_data,
                                           x_trial.data())
                            : portable_trial_any(normal.data.data(), g_data, x.data(), lambda, n, a_data, b_data,
                                                 step_data, x_trial.data(), false);
            switch (fault) {
                case detail::TrialFault::None: break;
                case detail::TrialFault::Diagonal: return invalid("subproblem matrix", "not finite");
                case detail::TrialFault::Singular: return Err(SolveError::singular_jacobian());
                case detail::TrialFault::Step: return invalid("step", "not finite");
                case detail::TrialFault::Parameters: return invalid("parameters", "not finite");
            }
            double trial_sum = 0.0;
            // x_trial was found finite with the step.
            if (auto rt = weighted_residual_into(problem, x_trial, r_trial, Known{true, true}, &trial_sum); !rt) {
                return Err(rt.error());
            }
            auto ct = residual_cost(r_trial, trial_sum);
            if (!ct) return Err(ct.error());
            nfev = nfev + 1;
            if (*ct < c) {
                c_trial = *ct;
                accepted = true;
                break;
            }
            lambda = lambda * 2.0;
        }
        if (!accepted) {
            return finish_checked(std::move(x), std::move(r), std::move(j), iterations, 2, scalar_mode, c, g_data);
        }

        const double step_sq = squared_norm(step);
        const double x_sq = squared_norm(x);
        std::swap(x, x_trial);
        std::swap(r, r_trial);
        if (problem.accepted) problem.accepted->assign(x.begin(), x.end());
        // x = x + s was evaluated, so finite.
        if (auto jn = jacobian_checked(problem, x, r, j, jacobian_work, true); !jn) return Err(jn.error());
        normal_current = false;
        iterations = iterations + 1;
        const double rho = (c - c_trial) / (c > kSmallestNormal ? c : kSmallestNormal);
        if (rho < options.ftol) {
            return finish_checked(std::move(x), std::move(r), std::move(j), iterations, 1, scalar_mode, c_trial,
                                  nullptr);
        }
        const double x_norm = std::sqrt(x_sq);
        if (std::sqrt(step_sq) / (x_norm > kSmallestNormal ? x_norm : kSmallestNormal) < options.xtol) {
            return finish_checked(std::move(x), std::move(r), std::move(j), iterations, 2, scalar_mode, c_trial,
                                  nullptr);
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
    return normal_covariance_from_svd(*svd, j.rows, variance_scale);
}

std::expected<Matrix, SolveError> normal_covariance_from_svd(const portable::RightSvd& svd, std::size_t rows,
                                                             double variance_scale) {
    const std::size_t n = svd.s.size();
    double s_max = 0.0;
    for (double s : svd.s) {
        if (s > s_max) s_max = s;
    }
    std::size_t rank = 0;
    if (s_max != 0.0) {
        const double tol = (s_max * static_cast<double>(rows)) * 0x1p-52;
        for (double s : svd.s) {
            if (s > tol) ++rank;
        }
    }
    if (rank < n) return Err(SolveError::singular_jacobian());
    Matrix out(n, n);
    const Matrix& v = svd.v;
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t c = 0; c < n; ++c) {
            double sum = 0.0;
            for (std::size_t k = 0; k < n; ++k) {
                const double sk = svd.s[k];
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
