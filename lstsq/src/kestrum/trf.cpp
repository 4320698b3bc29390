/*
 * Minimises a sum of squares, optionally through a robust loss, by a trust-region iteration
 * without bounds on the parameters. The outer loop tests the gradient and decomposes the scaled
 * Jacobian once per accepted point; the inner loop then asks the subproblem solver for steps,
 * adjusting the radius until a trial lowers the cost, a tolerance is met or the evaluation budget
 * is spent. The damping value alpha and the radius carry over from one subproblem to the next.
 * Norms, products and powers go through the backend first, and its failures travel up as TrfError.
 * At the end, a model's residual and Jacobian are wrapped as callbacks for this solver.
 */
#include "trf.hpp"

#include <cmath>
#include <limits>

#include "interrupt/interrupt.hpp"
#include "validate/numbers.hpp"

#include "loss.hpp"
#include "model.hpp"
#include "parity.hpp"

namespace kestrum::trf {

namespace {

// 2^-52 is the gap between 1.0 and the next double and scales the rank threshold; 2^-26 is its
// exact square root and scales the finite-difference step.
constexpr double kEps = 0x1p-52;
constexpr double kSqrtEps = 0x1p-26;

// Serves as an overflow probe for the Jacobian at the start, so the plain summation order does not
// affect any result.
double sum_of_squares(std::span<const double> v) {
    double total = 0.0;
    for (double x : v) total = total + x * x;
    return total;
}

bool all_finite(std::span<const double> v) {
    for (double x : v) {
        if (!std::isfinite(x)) return false;
    }
    return true;
}

// Maximum that ignores a NaN operand (the other value wins).
double max_ignoring_nan(double a, double b) { return std::fmax(a, b); }

// A NaN fails the comparison and is skipped, so an all-NaN gradient yields 0.0 and looks converged
// unless any_nan is asked as well.
double largest_abs(std::span<const double> g) {
    double best = 0.0;
    for (double v : g) {
        const double a = std::fabs(v);
        if (a > best) best = a;
    }
    return best;
}

bool any_nan(std::span<const double> g) {
    for (double v : g) {
        if (std::isnan(v)) return true;
    }
    return false;
}

std::expected<double, TrfError> subproblem_norm(std::span<const double> v, const HostNumerics* numerics) {
    return norm_with_host(v, numerics);
}

}  // namespace

// Returns the scale and its inverse, in that order. The inverse is each column's Euclidean norm: a
// column (3, 4) gives 5 and a scale of 0.2. If the previous inverse was 10, the result stays at 10
// and 0.1.
std::expected<std::pair<std::vector<double>, std::vector<double>>, TrfError> compute_jac_scale(
    std::span<const double> j, std::size_t m, std::size_t n, std::optional<std::span<const double>> scale_inv_old) {
    std::size_t mn = 0;
    if (__builtin_mul_overflow(m, n, &mn)) return std::unexpected(TrfError::sizes(TrfError::Kind::SizeOverflow, m, n));
    if (j.size() != mn) return std::unexpected(TrfError::length_mismatch("jac", mn, j.size()));
    if (scale_inv_old && scale_inv_old->size() != n) {
        return std::unexpected(TrfError::length_mismatch("scale_inv_old", n, scale_inv_old->size()));
    }
    // The reference keeps the Jacobian in column order, so NumPy reduces each
    // column along contiguous memory, which it sums pairwise.
    std::vector<double> scale_inv(n, 0.0);
    std::vector<double> squares(m);
    for (std::size_t c = 0; c < n; ++c) {
        for (std::size_t i = 0; i < m; ++i) squares[i] = j[i * n + c] * j[i * n + c];
        scale_inv[c] = std::sqrt(parity::pairwise_sum(squares));
    }
    for (std::size_t c = 0; c < n; ++c) {
        // Taking the larger value means a column's inverse scale does not fall between iterations.
        // A column that becomes zero keeps its earlier weight, so the replacement by 1.0 is needed
        // only on the first call.
        if (scale_inv_old) {
            scale_inv[c] = max_ignoring_nan(scale_inv[c], (*scale_inv_old)[c]);
        } else if (scale_inv[c] == 0.0) {
            scale_inv[c] = 1.0;
        }
    }
    std::vector<double> scale(n);
    for (std::size_t c = 0; c < n; ++c) scale[c] = 1.0 / scale_inv[c];
    return std::pair{std::move(scale), std::move(scale_inv)};
}

// Forward differences, one call of fun per parameter. x1 differs from x in one coordinate at a
// time and is restored after each column. On a length error, out is left partly filled, so the
// caller must discard it.
std::expected<void, TrfError> jacobian_2point(const ResidualFn& fun, std::span<const double> x,
                                              std::span<const double> f0, std::vector<double>& out,
                                              std::vector<double>& scratch) {
    const std::size_t n = x.size();
    const std::size_t m = f0.size();
    std::size_t mn = 0;
    if (__builtin_mul_overflow(m, n, &mn)) return std::unexpected(TrfError::sizes(TrfError::Kind::SizeOverflow, m, n));
    out.assign(mn, 0.0);
    if (n == 0) return {};
    std::vector<double> x1(x.begin(), x.end());
    for (std::size_t c = 0; c < n; ++c) {
        const double xj = x[c];
        const double sign = xj >= 0.0 ? 1.0 : -1.0;
        // The step points away from zero and has a floor for small parameters: xj = 4 gives 2^-24,
        // xj = -4 gives -2^-24, and xj = 0.5 or 0 gives 2^-26.
        const double h = (sign * kSqrtEps) * max_ignoring_nan(std::fabs(xj), 1.0);
        x1[c] = xj + h;
        fun(x1, scratch);
        if (scratch.size() != m) {
            return std::unexpected(TrfError::lengths(TrfError::Kind::ResidualLength, m, scratch.size()));
        }
        // xj + h is rounded when stored, so the divisor is the distance actually moved rather than
        // h itself.
        const double dx = x1[c] - xj;
        for (std::size_t i = 0; i < m; ++i) out[i * n + c] = (scratch[i] - f0[i]) / dx;
        x1[c] = xj;
    }
    return {};
}

// Evaluates phi = ||suf / (s^2 + alpha)|| - delta and its slope in alpha. A positive phi means the
// step is longer than the radius. With s = 1, suf = 2, alpha = 0 and delta = 1, the norm is 2, phi
// is 1, the weighted sum is 4 and the derivative is -2.
std::expected<PhiAndDerivative, TrfError> phi_and_derivative(double alpha, std::span<const double> suf,
                                                             std::span<const double> s, double delta,
                                                             const HostNumerics* numerics) {
    const std::size_t n = s.size();
    std::vector<double> denom(n);
    std::vector<double> y(n);
    for (std::size_t i = 0; i < n; ++i) {
        denom[i] = alpha + s[i] * s[i];
        y[i] = suf[i] / denom[i];
    }
    std::vector<double> denom3;
    Answer<std::vector<double>> answer;
    // A null backend and one that declines both leave the answer empty and lead to std::pow; a
    // supplied result is checked for length before it is indexed.
    if (numerics) answer = numerics->power(denom, 3.0);
    if (answer) {
        if (!*answer) return std::unexpected(TrfError::from_backend(std::move(answer->error())));
        if ((*answer)->size() != n) {
            return std::unexpected(TrfError::length_mismatch("host power result", n, (*answer)->size()));
        }
        denom3 = std::move(**answer);
    } else {
        denom3.resize(n);
        for (std::size_t i = 0; i < n; ++i) denom3[i] = std::pow(denom[i], 3.0);
    }
    std::vector<double> w(n);
    for (std::size_t i = 0; i < n; ++i) w[i] = (suf[i] * suf[i]) / denom3[i];
    const double sum = parity::pairwise_sum(w);
    auto p_norm = subproblem_norm(y, numerics);
    if (!p_norm) return std::unexpected(std::move(p_norm.error()));
    return PhiAndDerivative{*p_norm - delta, (-sum) / *p_norm};
}

// Finds the step p = -V (suf / (s^2 + alpha)) whose length does not exceed delta, up to rounding.
// uf holds U^T f and s is in descending order. Needs n >= 1, because s[n - 1] and s[0] are read,
// and a positive delta, because it is a divisor. A returned alpha of 0 from the first branch means
// the undamped step already fitted.
std::expected<TrustRegionStep, TrfError> solve_lsq_trust_region_impl(std::size_t n, std::size_t m,
                                                                      std::span<const double> uf,
                                                                      std::span<const double> s,
                                                                      std::span<const double> vt, double delta,
                                                                      double alpha_init,
                                                                      const HostNumerics* numerics) {
    std::vector<double> suf(n);
    for (std::size_t i = 0; i < n; ++i) suf[i] = s[i] * uf[i];

    // The smallest singular value must exceed m * 2^-52 times the largest; for m = 100 that is
    // about 2.2e-14 relative. A NaN in either makes the test false and sends the solve down the
    // damped path.
    const bool full_rank = m >= n && s[n - 1] > (static_cast<double>(m) * kEps) * s[0];
    if (full_rank) {
        std::vector<double> t(n);
        // The undamped Gauss-Newton step. With descending, non-negative singular values, the rank
        // test has ruled out a zero divisor here.
        for (std::size_t i = 0; i < n; ++i) t[i] = uf[i] / s[i];
        auto p = neg_v_dot_maybe(t, vt, n, numerics);
        if (!p) return std::unexpected(std::move(p.error()));
        auto p_norm = subproblem_norm(*p, numerics);
        if (!p_norm) return std::unexpected(std::move(p_norm.error()));
        if (*p_norm <= delta) return TrustRegionStep{std::move(*p), 0.0};
    }

    auto suf_norm = subproblem_norm(suf, numerics);
    if (!suf_norm) return std::unexpected(std::move(suf_norm.error()));
    // The step at a given alpha is no longer than ||suf|| / alpha, so at this value it already
    // fits within delta and the root cannot lie above it.
    double alpha_upper = *suf_norm / delta;

    // Picks a new alpha inside the bracket: the geometric mean of the bounds, but at least a
    // thousandth of the upper one. Bounds 0.4 and 10 give 2; bounds 0 and 10 give 0.01, where the
    // mean alone would give 0.
    auto reset = [&](double lower, double upper) -> std::expected<double, TrfError> {
        const double product = upper * lower;
        double r = 0.0;
        Answer<double> answer;
        if (numerics) answer = numerics->power_scalar(product, 0.5);
        if (answer) {
            if (!*answer) return std::unexpected(TrfError::from_backend(std::move(answer->error())));
            r = **answer;
        } else {
            r = std::sqrt(product);
        }
        return max_ignoring_nan(0.001 * upper, r);
    };

    double alpha_lower = 0.0;
    double alpha = alpha_init;
    if (full_rank) {
        auto pd = phi_and_derivative(0.0, suf, s, delta, numerics);
        if (!pd) return std::unexpected(std::move(pd.error()));
        // One Newton step from alpha = 0. phi is convex and decreasing, so this does not overshoot
        // the root: with phi = 1 and derivative = -2 the bound is 0.5, while the root for s = 1,
        // suf = 2, delta = 1 is 1.
        alpha_lower = -pd->phi / pd->derivative;
    } else if (alpha_init == 0.0) {
        auto r = reset(alpha_lower, alpha_upper);
        if (!r) return std::unexpected(std::move(r.error()));
        alpha = *r;
    }

    for (int iteration = 0; iteration < 10; ++iteration) {
        // The second test is negated so that a NaN alpha is also replaced.
        if (alpha < alpha_lower || !(alpha <= alpha_upper)) {
            auto r = reset(alpha_lower, alpha_upper);
            if (!r) return std::unexpected(std::move(r.error()));
            alpha = *r;
        }
        auto pd = phi_and_derivative(alpha, suf, s, delta, numerics);
        if (!pd) return std::unexpected(std::move(pd.error()));
        const double phi = pd->phi;
        const double ratio = phi / pd->derivative;
        // delta + phi is the current step length. With s = 1, suf = 2, delta = 1 and alpha = 0.5,
        // phi is 1/3, the derivative -8/9 and the ratio -0.375, so alpha_next = 0.5 + (4/3) *
        // 0.375 = 1, the exact root.
        const double alpha_next = alpha - ((delta + phi) * ratio) / delta;
        // A length within one percent of delta is close enough, because the final rescaling
        // removes the rest. The update just computed is still taken.
        if (std::fabs(phi) < 0.01 * delta) {
            alpha = alpha_next;
            break;
        }
        // The Newton point raises the lower bound, and a step that is too short (phi < 0) makes
        // this alpha the new upper bound. alpha_next is not clamped here; the next pass checks it
        // against the bracket.
        alpha_lower = max_ignoring_nan(alpha_lower, alpha - ratio);
        if (phi < 0.0) alpha_upper = alpha;
        alpha = alpha_next;
    }

    std::vector<double> t(n);
    for (std::size_t i = 0; i < n; ++i) t[i] = suf[i] / (alpha + s[i] * s[i]);
    auto p = neg_v_dot_maybe(t, vt, n, numerics);
    if (!p) return std::unexpected(std::move(p.error()));
    auto p_norm = subproblem_norm(*p, numerics);
    if (!p_norm) return std::unexpected(std::move(p_norm.error()));
    // The search stops near the boundary or after ten passes, so the step is stretched or shrunk
    // to length delta: a norm of 1.005 with delta = 1 is multiplied by about 0.995.
    const double factor = delta / *p_norm;
    for (double& v : *p) v = v * factor;
    return TrustRegionStep{std::move(*p), alpha};
}

// Runs the whole fit. Invalid options, wrong lengths and non-finite starting values come back as
// errors; running out of evaluations is a normal result with status 0. nfev counts this function's
// own calls of fun, not those that jac makes for finite differences.
std::expected<TrfResult, TrfError> trf_no_bounds(const ResidualFn& fun, const JacobianFn& jac,
                                                 std::span<const double> x0, const HostNumerics& numerics_ref,
                                                 const TrfOptions& options) {
    using K = TrfError::Kind;
    const HostNumerics* numerics = &numerics_ref;
    const std::size_t n = x0.size();
    if (n == 0) return std::unexpected(TrfError::of(K::EmptyParameters));
    if (!all_finite(x0)) return std::unexpected(TrfError::of(K::NonFiniteX0));
    if (options.max_nfev && *options.max_nfev == 0) return std::unexpected(TrfError::of(K::ZeroMaxNfev));
    const bool robust = options.loss != LossKind::Linear;
    if (robust && !(std::isfinite(options.f_scale) && options.f_scale > 0.0)) {
        TrfError e = TrfError::of(K::InvalidFScale);
        e.value = options.f_scale;
        return std::unexpected(std::move(e));
    }
    const loss::LossFunction loss_fn{options.f_scale, options.loss};

    std::vector<double> x(x0.begin(), x0.end());
    std::vector<double> f;
    fun(x, f);
    const std::size_t m = f.size();
    if (m == 0) return std::unexpected(TrfError::of(K::EmptyResidual));
    // From here on m >= n >= 1, which the subproblem solver relies on when it reads the last
    // singular value.
    if (m < n) return std::unexpected(TrfError::sizes(K::Underdetermined, m, n));
    std::size_t mn = 0;
    if (__builtin_mul_overflow(m, n, &mn)) return std::unexpected(TrfError::sizes(K::SizeOverflow, m, n));
    if (!all_finite(f)) return std::unexpected(TrfError::of(K::NonFiniteInitialResiduals));

    // The robust path rewrites f in place, so the raw residuals are copied first; they are what
    // the result reports.
    std::vector<double> f_true = f;
    std::vector<double> j;
    jac(x, f, j);
    if (j.size() != mn) return std::unexpected(TrfError::lengths(K::JacobianLength, mn, j.size()));

    // Brings f and J into the rescaled robust system.
    auto apply_loss = [&](std::vector<double>& fv, std::vector<double>& jv) -> std::expected<double, TrfError> {
        // The loss must be evaluated on the raw residuals, before the scaling below changes them.
        // The returned cost is half the sum of rho0.
        auto rho = loss_fn.evaluate_with(fv, numerics);
        if (!rho) return std::unexpected(rho.error().to_trf());
        const double c = loss::pairwise_sum(rho->rho0) * 0.5;
        auto scaled = loss::scale_for_robust_loss(jv, fv, *rho, n);
        if (!scaled) return std::unexpected(scaled.error().to_trf());
        return c;
    };

    double cost = 0.0;
    if (robust) {
        auto c = apply_loss(f, j);
        if (!c) return std::unexpected(std::move(c.error()));
        cost = *c;
    } else {
        auto c = half_dot_with_host(f, f, numerics);
        if (!c) return std::unexpected(std::move(c.error()));
        cost = *c;
    }
    auto g = compute_grad_with_host(j, f, m, n, numerics);
    if (!g) return std::unexpected(std::move(g.error()));
    // Finite residuals and Jacobian entries can still carry the cost, the
    // gradient or the Jacobian's squared column norms (its scale and the
    // step's systems) past the doubles. Such a start is refused as one with
    // non-finite residuals is, before any step is tried; a Jacobian that is
    // not finite itself goes on to the decomposition, which refuses it.
    if (all_finite(j) && (veldrian_core::validate::overflowed(cost) || veldrian_core::validate::overflowed(*g) ||
                          veldrian_core::validate::overflowed(sum_of_squares(j)))) {
        return std::unexpected(TrfError::of(K::NonFiniteInitialResiduals));
    }

    std::vector<double> scale;
    std::vector<double> scale_inv;
    switch (options.x_scale.kind) {
        case XScale::Kind::One:
            scale.assign(n, 1.0);
            scale_inv.assign(n, 1.0);
            break;
        case XScale::Kind::Array: {
            const auto& v = options.x_scale.values;
            if (v.size() != n) return std::unexpected(TrfError::lengths(K::XScaleLength, n, v.size()));
            for (std::size_t i = 0; i < n; ++i) {
                // The entries are divided into 1.0 below, so zero is refused, along with negative
                // and non-finite values.
                if (!(std::isfinite(v[i]) && v[i] > 0.0)) {
                    TrfError e = TrfError::of(K::InvalidXScale);
                    e.index = i;
                    e.value = v[i];
                    return std::unexpected(std::move(e));
                }
            }
            scale = v;
            scale_inv.resize(n);
            for (std::size_t i = 0; i < n; ++i) scale_inv[i] = 1.0 / scale[i];
            break;
        }
        case XScale::Kind::Jac: {
            // No earlier scale exists yet, so a zero column gets a scale of 1.0.
            auto sc = compute_jac_scale(j, m, n, std::nullopt);
            if (!sc) return std::unexpected(std::move(sc.error()));
            scale = std::move(sc->first);
            scale_inv = std::move(sc->second);
            break;
        }
    }

    double delta = 0.0;
    {
        std::vector<double> xs(n);
        for (std::size_t i = 0; i < n; ++i) xs[i] = x0[i] * scale_inv[i];
        auto d = norm_with_host(xs, numerics);
        if (!d) return std::unexpected(std::move(d.error()));
        // The first radius is the length of x0 in scaled variables: (3, 4) with unit scale gives
        // 5. A start at the origin gets 1.0, since a radius of zero would allow no movement.
        delta = *d == 0.0 ? 1.0 : *d;
    }

    const std::size_t max_nfev = options.max_nfev ? *options.max_nfev : 100 * n;
    std::size_t nfev = 1;
    std::size_t njev = 1;
    // Zero tells the subproblem solver that there is no earlier damping value to start from.
    double alpha = 0.0;
    std::optional<std::int32_t> status;
    double g_norm = 0.0;

    std::vector<double> g_h(n);
    std::vector<double> j_h(mn);
    std::vector<double> step(n);
    std::vector<double> x_new(n);
    std::vector<double> f_new;

    for (;;) {
        g_norm = largest_abs(*g);
        // A NaN component is left out of the reported optimality, but it
        // must not let an unusable gradient pass as converged: the SVD of
        // the same Jacobian then reports the failure.
        if (g_norm < options.gtol && !any_nan(*g)) status = 1;
        // The test stands ahead of the decomposition, so g_norm describes the gradient that is
        // returned. After an accepted step, a small gradient can replace a status of 2, 3 or 4
        // with 1.
        if (status || nfev == max_nfev) break;

        const std::vector<double>& d = scale;
        // The subproblem works in scaled variables: the gradient becomes D g and the Jacobian J D,
        // with D the diagonal of scale. A scaled step is multiplied by d again before it is added
        // to x.
        for (std::size_t c = 0; c < n; ++c) g_h[c] = d[c] * (*g)[c];
        for (std::size_t i = 0; i < m; ++i) {
            for (std::size_t c = 0; c < n; ++c) j_h[i * n + c] = j[i * n + c] * d[c];
        }
        // Rejected trials leave J and f unchanged, so one decomposition serves all retries of the
        // inner loop.
        auto svd = numerics->svd(j_h, m, n);
        if (!svd) return std::unexpected(TrfError::from_backend(std::move(svd.error())));
        if (auto ok = validate_svd_output(*svd, m, n); !ok) return std::unexpected(std::move(ok.error()));
        auto uf = u_transpose_dot_f_with_host(svd->u, f, m, n, numerics);
        if (!uf) return std::unexpected(std::move(uf.error()));

        // Stays negative if no trial gives finite residuals, so the acceptance test below then
        // leaves x where it is.
        double actual_reduction = -1.0;
        double cost_new = cost;
        while (nfev < max_nfev) {
            // A budget of millions of evaluations is the caller's to give.
            veldrian_core::interrupt::poll();
            auto tr = solve_lsq_trust_region_impl(n, m, *uf, svd->s, svd->vt, delta, alpha, numerics);
            if (!tr) return std::unexpected(std::move(tr.error()));
            alpha = tr->alpha;
            const std::vector<double>& step_h = tr->p;
            // The change in cost that the quadratic model predicts for this step; a useful step
            // makes it negative.
            auto q = evaluate_quadratic_with_host(j_h, g_h, step_h, m, n, numerics);
            if (!q) return std::unexpected(std::move(q.error()));
            for (std::size_t c = 0; c < n; ++c) {
                step[c] = d[c] * step_h[c];
                x_new[c] = x[c] + step[c];
            }
            fun(x_new, f_new);
            nfev += 1;
            if (f_new.size() != m) return std::unexpected(TrfError::lengths(K::ResidualLength, m, f_new.size()));
            auto step_h_norm = norm_with_host(step_h, numerics);
            if (!step_h_norm) return std::unexpected(std::move(step_h_norm.error()));

            // A trial with non-finite residuals has no usable cost. The radius drops to a quarter
            // of the step's length, say from 2 to 0.5, and the trial still counts against the
            // budget.
            if (!all_finite(f_new)) {
                delta = 0.25 * *step_h_norm;
                continue;
            }

            if (robust) {
                cost_new = loss_fn.cost_only(f_new);
            } else {
                auto c = half_dot_with_host(f_new, f_new, numerics);
                if (!c) return std::unexpected(std::move(c.error()));
                cost_new = *c;
            }
            actual_reduction = cost - cost_new;

            double ratio = 0.0;
            // Compares the achieved reduction with the predicted one: a cost falling from 10 to 6
            // with q = -4 gives 1. No change predicted and none found also counts as full
            // agreement; other cases leave 0 and shrink the radius.
            if (*q < 0.0) {
                ratio = actual_reduction / (-*q);
            } else if (*q == 0.0 && actual_reduction == 0.0) {
                ratio = 1.0;
            }
            double delta_new = delta;
            if (ratio < 0.25) {
                // Shrinking starts from the step's length, not from delta: with delta = 8 and a
                // step of 4 the new radius is 1, so a step that ended well inside the region is
                // also cut short.
                delta_new = 0.25 * *step_h_norm;
            } else if (ratio > 0.75 && *step_h_norm > 0.95 * delta) {
                delta_new = delta + delta;
            }

            auto step_norm = norm_with_host(step, numerics);
            if (!step_norm) return std::unexpected(std::move(step_norm.error()));
            auto x_norm = norm_with_host(x, numerics);
            if (!x_norm) return std::unexpected(std::move(x_norm.error()));
            const bool ftol_ok = actual_reduction < options.ftol * cost && ratio > 0.25;
            // The added xtol keeps the threshold above zero at x = 0: xtol = 1e-8 gives 1e-16
            // there and about 5e-8 when x has norm 5.
            const bool xtol_ok = *step_norm < options.xtol * (options.xtol + *x_norm);
            if (ftol_ok && xtol_ok) {
                status = 4;
            } else if (ftol_ok) {
                status = 2;
            } else if (xtol_ok) {
                status = 3;
            }
            // Leaving here does not discard the trial: if it lowered the cost, the block after the
            // loop still accepts it and refreshes the Jacobian and gradient.
            if (status) break;

            // Damping moves inversely to the radius, so going from 8 to 2 multiplies alpha by 4.
            // This must come before delta is overwritten.
            alpha = alpha * (delta / delta_new);
            delta = delta_new;
            if (actual_reduction > 0.0) break;
        }

        if (actual_reduction > 0.0) {
            x.swap(x_new);
            f.swap(f_new);
            // The order matters: raw residuals are saved and passed to jac, whose finite
            // differences need them, and only then does apply_loss rescale f and J. The cost comes
            // from the trial, so the value apply_loss returns is dropped.
            f_true = f;
            cost = cost_new;
            jac(x, f, j);
            if (j.size() != mn) return std::unexpected(TrfError::lengths(K::JacobianLength, mn, j.size()));
            if (robust) {
                auto c = apply_loss(f, j);
                if (!c) return std::unexpected(std::move(c.error()));
            }
            g = compute_grad_with_host(j, f, m, n, numerics);
            if (!g) return std::unexpected(std::move(g.error()));
            if (options.x_scale.kind == XScale::Kind::Jac) {
                auto sc = compute_jac_scale(j, m, n, std::span<const double>(scale_inv));
                if (!sc) return std::unexpected(std::move(sc.error()));
                scale = std::move(sc->first);
                scale_inv = std::move(sc->second);
            }
            njev += 1;
        }
    }

    TrfResult result;
    // fun holds the raw residuals, while under a robust loss jac and grad belong to the rescaled
    // system.
    result.x = std::move(x);
    result.fun = std::move(f_true);
    result.jac = std::move(j);
    result.grad = std::move(*g);
    result.cost = cost;
    result.optimality = g_norm;
    result.nfev = nfev;
    result.njev = njev;
    result.status = status.value_or(0);
    return result;
}

}  // namespace kestrum::trf

namespace kestrum::model {

// Finite-difference Jacobian at the cost of one residual call per parameter. A failure is
// signalled by an empty out, which the solver's length check turns into a JacobianLength error.
void ResidualModel::jacobian(std::span<const double> x, std::span<const double> f, std::vector<double>& out) const {
    std::vector<double> scratch;
    const trf::ResidualFn fun = [this](std::span<const double> p, std::vector<double>& r) { residual(p, r); };
    if (!trf::jacobian_2point(fun, x, f, out, scratch)) out.clear();
}

// Both callbacks hold the model by reference and are used only during this call, so the model has
// to live until it returns.
std::expected<trf::TrfResult, trf::TrfError> solve_model_with(const ResidualModel& model, std::span<const double> x0,
                                                              const trf::HostNumerics& numerics,
                                                              const trf::TrfOptions& options) {
    const trf::ResidualFn fun = [&model](std::span<const double> x, std::vector<double>& out) {
        model.residual(x, out);
    };
    const trf::JacobianFn jac = [&model](std::span<const double> x, std::span<const double> f,
                                         std::vector<double>& out) { model.jacobian(x, f, out); };
    return trf::trf_no_bounds(fun, jac, x0, numerics, options);
}

}  // namespace kestrum::model
