// The damped least-squares solve of one prepared selection and the final
// weighted Jacobian.
//
// The Jacobian is formed by forward differences. A clock column moves only
// its own epoch's rows: every other row is evaluated at an unchanged state,
// so its difference is an exact zero (0/h, with h's sign). Only that epoch
// is evaluated for the column, and the normal matrix and gradient sum only
// over rows where both factors can be non-zero. A running sum that starts
// at +0 is unchanged by adding a signed zero, so the results are those of
// the dense form to the bit; `Call::dense_jacobian` runs the dense form.
#include <cmath>
#include <limits>

#include "interrupt/interrupt.hpp"
#include "static_positioning/detail.hpp"

namespace veldrian_core::static_positioning::detail {

namespace ls = astro::math::least_squares;

namespace {

// Fill value for a lost evaluation during the solve. Weighted::weigh rejects non-finite residuals,
// so the NaN ends the solve with an error instead of feeding a bad cost.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Floor for the denominators of the relative cost and step tests, so a start at the origin (x norm
// 0) divides by this value and not by zero.
constexpr double kSmallestNormal = 2.2250738585072014e-308;
// Cap on damping attempts per outer iteration. Each rejected attempt doubles lambda, so 30
// rejections raise it by 2^30, about 1e9, before the solve stops with code 2.
constexpr int kMaxTrials = 30;

// An empty span counts as finite, which is why callers that need at least one value test for
// emptiness separately.
bool all_finite(std::span<const double> v) {
    for (double x : v) {
        if (!std::isfinite(x)) return false;
    }
    return true;
}

// Per-parameter floors handed to the difference-step helper. With n = 5 a multi-epoch call gets
// {0.1, 0.1, 0.1, 0, 0} and a single-epoch call gets five zeros; the i < n test keeps short
// vectors in bounds.
std::vector<double> min_steps_for(std::size_t n, bool multi_epoch) {
    std::vector<double> out(n, 0.0);
    if (multi_epoch) {
        for (std::size_t i = 0; i < 3 && i < n; ++i) out[i] = 0.1;
    }
    return out;
}

// The rows each parameter's column can be non-zero in.
struct RowRange {
    // The range is half-open: rows begin to end - 1. An empty range has begin >= end.
    std::size_t begin = 0;
    std::size_t end = 0;
    // Stays 0 for columns that are not clocks. jacobian_into reads it just for columns whose range
    // is narrower than all rows.
    std::size_t epoch = 0;  // prepared epoch of a clock column
};

// Starts every column at the full range, then narrows the clock columns. With two epochs of 6 and
// 5 used rows starting at rows 0 and 6, the second epoch's clock gets [6, 11) while the position
// columns keep [0, 11). When `dense` is set nothing is narrowed, which by itself sends each column
// down the full-evaluation path.
std::vector<RowRange> column_ranges(const PreparedStatic& p, bool dense) {
    const std::size_t m = p.rows.size();
    std::vector<RowRange> out(p.parameter_count, RowRange{0, m, 0});
    for (std::size_t k = 0; k < p.epochs.size(); ++k) {
        const auto& e = p.epochs[k];
        for (std::size_t c = 0; c < e.clock_systems.size(); ++c) {
            // Here e.offset is an index into the whole parameter vector, so clock c of this epoch
            // is parameter e.offset + c.
            auto& r = out[e.offset + c];
            r.epoch = k;
            if (!dense) {
                r.begin = e.first_row;
                r.end = e.first_row + e.used.size();
            }
        }
    }
    return out;
}

// Weighted residuals of a prepared selection with the first model failure
// of a call kept aside; a failure fills the residual with NaN (the solve) or
// zeros (the final Jacobian).
class Weighted {
public:
    // Takes the square roots once, since each evaluation needs them. The weights and the prepared
    // selection are referenced, not copied, and must outlive this object. A negative weight gives
    // a NaN root here, and weigh reports it later.
    Weighted(Call& call, const PreparedStatic& prepared, std::span<const double> weights, bool zero_on_loss)
        : model_(call, prepared), prepared_(&prepared), weights_(weights), zero_on_loss_(zero_on_loss) {
        sqrt_w_.reserve(weights.size());
        for (double w : weights) sqrt_w_.push_back(std::sqrt(w));
    }
    // Callers look at this before the returned error: in the solve, a lost ephemeris also shows up
    // as a plain "not finite" residual error, and only this record tells the two apart.
    const std::optional<std::pair<Lost, std::vector<double>>>& loss() const noexcept { return loss_; }
    std::size_t rows() const noexcept { return model_.rows(); }

    // r_w(x) of every row.
    std::expected<void, ls::SolveError> full(std::span<const double> x, std::vector<double>& out) {
        interrupt::poll();
        if (x.empty()) return std::unexpected(ls::SolveError::invalid("parameters", "empty"));
        if (!all_finite(x)) return std::unexpected(ls::SolveError::invalid("parameters", "not finite"));
        // Sized before the model runs because evaluate writes through a span and cannot grow the
        // buffer. Reused buffers of another size are corrected here too.
        out.resize(model_.rows());
        if (out.empty()) return std::unexpected(ls::SolveError::invalid("residual", "empty"));
        // A loss does not return at once. weigh still runs and decides: NaN rows turn into an
        // error, zero rows pass and the caller carries on.
        if (const auto lost = model_.evaluate(x, out)) fail(*lost, x, out);
        return weigh(out, 0);
    }

    // r_w of prepared epoch k's rows with x[column] = value, into `out` at
    // those rows.
    std::expected<void, ls::SolveError> epoch(std::size_t k, std::span<const double> x, std::size_t column,
                                              double value, std::vector<double>& out) {
        const auto& e = prepared_->epochs[k];
        // No resize happens here, so `out` must already hold all rows; jacobian_into sees to that.
        // Only this epoch's slice is written.
        std::span<double> rows(out.data() + e.first_row, e.used.size());
        if (const auto lost = model_.evaluate_epoch(k, x, column, value, rows)) {
            // The record must hold the parameters at which the model failed, including the moved
            // clock, because solve_prepared hands them to static_coverage_lost.
            std::vector<double> moved(x.begin(), x.end());
            moved[column] = value;
            fail(*lost, moved, rows);
        }
        return weigh(rows, e.first_row);
    }

private:
    void fail(const Lost& lost, std::span<const double> x, std::span<double> out) {
        // Only the first loss is kept; later ones still fill their rows but do not replace it. The
        // parameters are copied because the caller's buffers change as the solve goes on.
        if (!loss_) loss_.emplace(lost, std::vector<double>(x.begin(), x.end()));
        std::fill(out.begin(), out.end(), zero_on_loss_ ? 0.0 : kNaN);
    }
    std::expected<void, ls::SolveError> weigh(std::span<double> r, std::size_t first) const {
        if (!all_finite(r)) return std::unexpected(ls::SolveError::invalid("residual", "not finite"));
        // Must precede the loop below, which indexes sqrt_w_ by absolute row and would run past
        // its end if there were fewer weights than rows.
        if (weights_.size() != model_.rows()) {
            if (weights_.empty()) return std::unexpected(ls::SolveError::invalid("weights", "empty"));
            return std::unexpected(ls::SolveError::invalid("weights", "length mismatch"));
        }
        for (std::size_t i = 0; i < r.size(); ++i) {
            // `first` turns a row of the slice into a row of the selection: for an epoch starting
            // at row 6, r[2] takes weight 8.
            const double w = sqrt_w_[first + i];
            if (!std::isfinite(w)) return std::unexpected(ls::SolveError::invalid("weights", "not finite"));
            r[i] = w * r[i];
            // Two finite factors can still overflow to infinity, so the product needs its own
            // test.
            if (!std::isfinite(r[i])) return std::unexpected(ls::SolveError::invalid("weighted_residual", "not finite"));
        }
        return {};
    }

    ResidualModel model_;
    const PreparedStatic* prepared_;
    std::span<const double> weights_;
    std::vector<double> sqrt_w_;
    bool zero_on_loss_ = false;
    std::optional<std::pair<Lost, std::vector<double>>> loss_;
};

// The forward-difference Jacobian at x with r0 = r_w(x).
std::expected<void, ls::SolveError> jacobian_into(Weighted& weighted, const std::vector<RowRange>& ranges, bool multi_epoch,
                                                  std::span<const double> x, std::span<const double> r0,
                                                  ls::Matrix& j, std::vector<double>& work) {
    const std::size_t m = r0.size();
    const std::size_t n = x.size();
    auto steps = ls::fd_steps_checked_with_min_steps(x, min_steps_for(n, multi_epoch), ls::kRelativeStep);
    if (!steps) return std::unexpected(steps.error());
    j.rows = m;
    j.cols = n;
    // Storage is column by column: row i of column c sits at c * m + i. normal_into and
    // gradient_into index the data the same way.
    j.data.assign(m * n, 0.0);
    for (const auto& s : *steps) {
        const std::size_t c = s.index;
        const RowRange& range = ranges[c];
        double* col = j.data.data() + c * m;
        // Also true for a clock column when one epoch holds all the rows, so a single-epoch
        // selection goes through full() for every column.
        if (range.begin == 0 && range.end == m) {
            if (auto ok = weighted.full(s.perturbed, work); !ok) return ok;
            if (work.size() != m) return std::unexpected(ls::SolveError::invalid("residual", "length mismatch"));
            for (std::size_t i = 0; i < m; ++i) col[i] = (work[i] - r0[i]) / s.delta;
        } else {
            // Rows outside the epoch may hold values left over from an earlier column. They are
            // never read, as the loop below writes `zero` for them.
            work.resize(m);
            if (auto ok = weighted.epoch(range.epoch, x, c, s.perturbed[c], work); !ok) return ok;
            // Keeps the sign the dense form would give: with a negative delta, (r - r) / delta is
            // -0.0, and so is this.
            const double zero = 0.0 / s.delta;
            for (std::size_t i = 0; i < m; ++i) {
                col[i] = (i >= range.begin && i < range.end) ? (work[i] - r0[i]) / s.delta : zero;
            }
        }
        for (std::size_t i = range.begin; i < range.end; ++i) {
            if (!std::isfinite(col[i])) return std::unexpected(ls::SolveError::invalid("jacobian", "not finite"));
        }
    }
    return {};
}

// J^T J over the rows both columns can be non-zero in, row order.
void normal_into(const ls::Matrix& j, const std::vector<RowRange>& ranges, ls::Matrix& a) {
    const std::size_t n = j.cols;
    const std::size_t m = j.rows;
    a.rows = n;
    a.cols = n;
    a.data.assign(n * n, 0.0);
    for (std::size_t c = 0; c < n; ++c) {
        const double* jc = j.data.data() + c * m;
        for (std::size_t d = c; d < n; ++d) {
            // Intersection of the two ranges. Clocks of different epochs, say [0, 6) and [6, 11),
            // give begin = 6 and end = 6, so the loop is skipped and the entry is 0.
            const std::size_t begin = std::max(ranges[c].begin, ranges[d].begin);
            const std::size_t end = std::min(ranges[c].end, ranges[d].end);
            const double* jd = j.data.data() + d * m;
            double sum = 0.0;
            for (std::size_t i = begin; i < end; ++i) sum = sum + jc[i] * jd[i];
            a(c, d) = sum;
            // The product is symmetric, so the upper triangle is summed once and mirrored.
            a(d, c) = sum;
        }
    }
}

// Forms J^T r with the same row limits as the normal matrix. The sign is left positive; the solver
// negates it for the right-hand side of the step.
void gradient_into(const ls::Matrix& j, const std::vector<RowRange>& ranges, std::span<const double> r,
                   std::vector<double>& g) {
    g.assign(j.cols, 0.0);
    for (std::size_t c = 0; c < j.cols; ++c) {
        const double* jc = j.data.data() + c * j.rows;
        double sum = 0.0;
        for (std::size_t i = ranges[c].begin; i < ranges[c].end; ++i) sum = sum + jc[i] * r[i];
        g[c] = sum;
    }
}

// Maps the codes that levenberg_marquardt puts in Finished. Code 3, the evaluation cap, is covered
// by the default.
StaticSolveStatus status_of(int code) {
    switch (code) {
        case 0: return StaticSolveStatus::GradientTolerance;
        case 1: return StaticSolveStatus::CostTolerance;
        case 2: return StaticSolveStatus::StepTolerance;
        default: return StaticSolveStatus::MaxEvaluations;
    }
}

struct Finished {
    std::vector<double> x;
    std::uint64_t iterations = 0;
    int status = 0;
};

// Each outer pass tests the gradient, then raises lambda until a trial step lowers the cost, then
// moves there and rebuilds the Jacobian. `best` is written on each accepted step and so survives
// an error return, which lets the caller fall back on it.
std::expected<Finished, ls::SolveError> levenberg_marquardt(Weighted& weighted, const PreparedStatic& p,
                                                            const Tolerances& t, bool multi_epoch, bool dense,
                                                            std::optional<std::vector<double>>& best) {
    using E = ls::SolveError;
    const std::pair<std::string_view, double> checks[] = {{"gtol", t.gtol}, {"ftol", t.ftol}, {"xtol", t.xtol}};
    for (const auto& [name, value] : checks) {
        if (!std::isfinite(value)) return std::unexpected(E::invalid(name, "not finite"));
        // Written as a negated comparison, so zero and negative values are both refused.
        if (!(value > 0.0)) return std::unexpected(E::invalid(name, "not positive"));
    }
    if (t.max_nfev == 0) return std::unexpected(E::invalid("max_nfev", "not positive"));
    std::vector<double> x = p.initial_parameters;
    if (x.empty()) return std::unexpected(E::invalid("initial parameters", "empty"));
    if (!all_finite(x)) return std::unexpected(E::invalid("initial parameters", "not finite"));
    const std::size_t n = x.size();
    const auto ranges = column_ranges(p, dense);

    std::vector<double> r, work;
    if (auto ok = weighted.full(x, r); !ok) return std::unexpected(ok.error());
    ls::Matrix j;
    if (auto ok = jacobian_into(weighted, ranges, multi_epoch, x, r, j, work); !ok) {
        return std::unexpected(ok.error());
    }
    auto c0 = ls::cost(r);
    if (!c0) return std::unexpected(c0.error());
    double cost = *c0;
    ls::Matrix normal;
    normal_into(j, ranges, normal);
    if (!all_finite(normal.data)) return std::unexpected(E::invalid("normal matrix", "not finite"));
    double largest = 0.0;
    for (std::size_t i = 0; i < n; ++i) largest = normal(i, i) > largest ? normal(i, i) : largest;
    // Initial damping scales with the largest diagonal entry but never drops below 0.001: a
    // largest entry of 40000 gives 40, while 0.2 is raised to 1 and gives 0.001.
    double lambda = 0.001 * (largest > 1.0 ? largest : 1.0);
    // Counts the starting residual. The evaluations behind the first Jacobian are not added; later
    // Jacobians add n each.
    std::size_t nfev = 1;
    std::uint64_t accepted = 0;
    bool normal_current = true;

    std::vector<double> g, b(n), x_trial(n), r_trial;
    ls::Matrix a;
    while (true) {
        gradient_into(j, ranges, r, g);
        if (!all_finite(g)) return std::unexpected(E::invalid("gradient", "not finite"));
        // Largest absolute gradient component, the value compared with gtol.
        double opt = 0.0;
        for (double v : g) opt = std::fabs(v) > opt ? std::fabs(v) : opt;
        if (!std::isfinite(opt)) return std::unexpected(E::invalid("optimality", "not finite"));
        if (opt < t.gtol) return Finished{std::move(x), accepted, 0};
        // Comes after the gradient test, so a point that meets gtol at the cap still reports code
        // 0. The cap is not tested inside the trial loop, so nfev can end above max_nfev.
        if (nfev >= t.max_nfev) return Finished{std::move(x), accepted, 3};
        // The matrix is rebuilt here and not right after the step, so a solve that stops on a
        // convergence test does not pay for it.
        if (!normal_current) {
            normal_into(j, ranges, normal);
            if (!all_finite(normal.data)) return std::unexpected(E::invalid("normal matrix", "not finite"));
        }
        double cost_trial = 0.0;
        bool ok = false;
        std::vector<double> dx;
        for (int trial = 1; trial <= kMaxTrials; ++trial) {
            // Starts from the undamped matrix on each trial; adding to the previous copy would
            // pile up the earlier lambdas.
            a = normal;
            for (std::size_t i = 0; i < n; ++i) a(i, i) = a(i, i) + lambda;
            for (std::size_t i = 0; i < n; ++i) b[i] = -g[i];
            if (!all_finite(a.data)) return std::unexpected(E::invalid("subproblem matrix", "not finite"));
            if (!all_finite(b)) return std::unexpected(E::invalid("subproblem rhs", "not finite"));
            auto step = ls::solve_subproblem(a, b, false);
            if (!step) return std::unexpected(E::singular_jacobian());
            if (!all_finite(*step)) return std::unexpected(E::invalid("step", "not finite"));
            for (std::size_t i = 0; i < n; ++i) x_trial[i] = x[i] + (*step)[i];
            // A model failure at the trial point ends the solve; it is not treated as a rejected
            // step to be retried with more damping.
            if (auto okr = weighted.full(x_trial, r_trial); !okr) return std::unexpected(okr.error());
            auto ct = ls::cost(r_trial);
            if (!ct) return std::unexpected(ct.error());
            nfev = nfev + 1;
            // Strictly lower: an equal cost is a rejection and doubles lambda.
            if (*ct < cost) {
                cost_trial = *ct;
                dx = std::move(*step);
                ok = true;
                break;
            }
            lambda = lambda * 2.0;
        }
        // No trial lowered the cost, so x is still the last accepted point and is returned as a
        // step-tolerance stop.
        if (!ok) return Finished{std::move(x), accepted, 2};
        double step_sq = 0.0, x_sq = 0.0;
        for (double v : dx) step_sq = step_sq + v * v;
        // Has to be summed before the swap below, because the step test compares against the norm
        // of the point the step started from.
        for (double v : x) x_sq = x_sq + v * v;
        std::swap(x, x_trial);
        std::swap(r, r_trial);
        // Recorded before the Jacobian is built, since that evaluation can itself lose an
        // ephemeris and this accepted point would then be missing from the fallback.
        best = x;
        if (auto okj = jacobian_into(weighted, ranges, multi_epoch, x, r, j, work); !okj) {
            return std::unexpected(okj.error());
        }
        normal_current = false;
        accepted = accepted + 1;
        // Relative drop in cost: going from 200 to 150 gives 0.25. `cost` must still be the old
        // value here, which is why it is updated at the very end of the pass.
        const double rho = (cost - cost_trial) / (cost > kSmallestNormal ? cost : kSmallestNormal);
        if (rho < t.ftol) return Finished{std::move(x), accepted, 1};
        const double x_norm = std::sqrt(x_sq);
        if (std::sqrt(step_sq) / (x_norm > kSmallestNormal ? x_norm : kSmallestNormal) < t.xtol) {
            return Finished{std::move(x), accepted, 2};
        }
        // Eases the damping after a success. One rejection followed by an acceptance brings lambda
        // back to where it began.
        lambda = lambda * 0.5;
        // Charges one evaluation per column, also for clock columns that evaluated just one epoch.
        nfev = nfev + n;
        cost = cost_trial;
    }
}

}  // namespace

std::expected<SolvePreparedAnswer, StaticSolveError> solve_prepared(Call& call, const PreparedStatic& prepared,
                                                                    const Tolerances& tolerances, bool multi_epoch,
                                                                    std::span<const double> weights) {
    Weighted weighted(call, prepared, weights, false);
    std::optional<std::vector<double>> best;
    auto finished = levenberg_marquardt(weighted, prepared, tolerances, multi_epoch, call.dense_jacobian, best);
    // Checked ahead of `finished` because a loss in the solve also makes it fail, and would
    // otherwise be reported as Singular.
    if (const auto& loss = weighted.loss()) {
        const Lost& lost = loss->first;
        // The fallback needs both an accepted step and a loss that counts as lost coverage at the
        // recorded parameters. If either is absent, the loss is returned as an error.
        if (best && static_coverage_lost(call, prepared, lost, loss->second)) {
            return SolvePreparedAnswer(BestIterate{std::move(*best)});
        }
        return std::unexpected(StaticSolveError(static_error::EphemerisLost{lost.epoch_index, lost.satellite}));
    }
    if (!finished) return std::unexpected(StaticSolveError(static_error::Singular{finished.error()}));
    return SolvePreparedAnswer(TrustReport{std::move(finished->x), finished->iterations, status_of(finished->status)});
}

std::expected<Jacobian, StaticSolveError> static_jacobian(Call& call, const PreparedStatic& prepared,
                                                          bool multi_epoch, std::span<const double> x,
                                                          std::span<const double> weights) {
    const auto singular = [](ls::SolveError e) { return std::unexpected(StaticSolveError(static_error::Singular{e})); };
    // With zeros in place of lost rows the finite checks pass and the build can run on; the loss
    // is picked up afterwards.
    Weighted weighted(call, prepared, weights, true);
    const auto ranges = column_ranges(prepared, call.dense_jacobian);
    std::vector<double> r0, work;
    if (auto ok = weighted.full(x, r0); !ok) return singular(ok.error());
    Jacobian j;
    auto built = jacobian_into(weighted, ranges, multi_epoch, x, r0, j, work);
    // Must come before `j` is returned: after a loss the build can succeed, but with columns
    // computed from zeroed rows.
    if (const auto& loss = weighted.loss()) {
        return std::unexpected(
            StaticSolveError(static_error::EphemerisLost{loss->first.epoch_index, loss->first.satellite}));
    }
    if (!built) return singular(built.error());
    return j;
}

}  // namespace veldrian_core::static_positioning::detail
