/*
 * Exercises a nonlinear least-squares solver together with its finite-difference Jacobian, linear
 * subproblem, covariance and rank diagnostics. A residual callback, optionally weighted, feeds a
 * forward-difference Jacobian; the solver tries steps from it and returns either a report or a
 * SolveError, which the tests compare by value. Small builders supply the problems and
 * column-major matrices, and several tests repeat a solve with the scalar flag off and on. Many
 * comparisons are exact, so the order of floating-point operations and the order of input checks
 * are part of what is pinned here.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "astro/math/least_squares.hpp"
#include "astro/math/linear.hpp"

namespace ls = veldrian_core::astro::math::least_squares;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The positions are gtol, ftol, xtol and max_nfev, as the invalid-input table below shows.
const ls::LeastSquaresOptions kOptions{1e-10, 1e-12, 1e-12, 200};

// y = a + b t + c t^2 sampled at 100 points, plus a small deterministic wiggle.
struct QuadraticData {
    // Samples run from t = 0 to 0.99. The wiggle of amplitude 1e-3 is not a quadratic, so the best
    // fit keeps a nonzero residual and the solver cannot finish by reaching zero cost.
    std::vector<double> t;
    std::vector<double> y;
    QuadraticData() {
        for (int i = 0; i < 100; ++i) {
            const double ti = 0.01 * i;
            t.push_back(ti);
            y.push_back(1.5 - 2.0 * ti + 0.75 * ti * ti + 1e-3 * std::sin(37.0 * ti));
        }
    }
};

// The closure holds the shared pointer, so the samples live as long as any copy of the function.
// It reads p[0] to p[2] without checking, which means a shorter parameter vector has to be refused
// before the call.
ls::ResidualFn quadratic_model(std::shared_ptr<QuadraticData> d) {
    return [d](std::span<const double> p) {
        std::vector<double> r(d->t.size());
        // The sign is model minus data.
        for (std::size_t i = 0; i < r.size(); ++i) r[i] = p[0] + p[1] * d->t[i] + p[2] * d->t[i] * d->t[i] - d->y[i];
        return r;
    };
}

// Leaves every optional input out; tests that need residual_into or accepted set them on the
// returned value.
ls::LeastSquaresProblem problem(ls::ResidualFn fn, std::vector<double> x0) {
    return ls::LeastSquaresProblem{std::move(fn), std::move(x0), std::nullopt, std::nullopt, std::nullopt, nullptr};
}

// Weight 1e250 on one residual, x0 - 0.5 near the start x0 = 1 (the first
// point and its Jacobian column) and `at_trial` anywhere else.
ls::LeastSquaresProblem weighted_at_trial(std::vector<double> at_trial) {
    auto fn = [at_trial](std::span<const double> p) {
        // The forward difference moves 1 by only 2^-26, about 1.5e-8, which is inside the 1e-6
        // window, so the start and its Jacobian see the ordinary residual. The first trial heads
        // for 0.5, far outside, and gets at_trial.
        if (std::fabs(p[0] - 1.0) < 1e-6) return std::vector<double>{p[0] - 0.5};
        return at_trial;
    };
    return ls::LeastSquaresProblem::with_weights_and_fd_min_steps(fn, {1.0}, std::vector<double>{1e250},
                                                                  std::nullopt);
}

// Values are given column by column: a 3 by 2 matrix from {1, 0, 1, 0, 2, 1} has columns (1, 0, 1)
// and (0, 2, 1). The vector replaces the storage without a size check, so it must hold m * n
// values.
ls::Matrix cols(std::size_t m, std::size_t n, std::vector<double> col_major) {
    ls::Matrix j(m, n);
    j.data = std::move(col_major);
    return j;
}

}  // namespace

// Pins both renderings character for character: message() is a sentence, while debug() spells out
// the variant and its fields. Changing the wording of either breaks this test.
TEST(SolveError, Texts) {
    EXPECT_EQ(ls::SolveError::singular_jacobian().message(),
              "singular or rank-deficient Jacobian: no usable descent direction");
    EXPECT_EQ(ls::SolveError::invalid("gtol", "not positive").message(), "invalid least-squares gtol: not positive");
    EXPECT_EQ(ls::SolveError::singular_jacobian().debug(), "SingularJacobian");
    EXPECT_EQ(ls::SolveError::invalid("residual", "empty").debug(),
              "InvalidInput { field: \"residual\", reason: \"empty\" }");
}

// The allocation-free residual form reaches the same report, bit for bit,
// weighted or not, and is refused by the same checks.
TEST(GaussNewton, ResidualIntoMatchesTheResidualFunction) {
    auto data = std::make_shared<QuadraticData>();
    // Captures nothing; the samples arrive through the context pointer, and the output length is
    // set by the caller.
    const auto into = [](const void* context, std::span<const double> p, std::span<double> out) {
        const auto& d = *static_cast<const QuadraticData*>(context);
        // Keeps the same terms in the same order as quadratic_model, because regrouping them could
        // change the last bits and fail the exact comparisons below.
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = p[0] + p[1] * d.t[i] + p[2] * d.t[i] * d.t[i] - d.y[i];
    };
    std::vector<double> weights(data->t.size());
    // Weights rise from 1.00 to 1.99, so a weight applied to the wrong row would show up.
    for (std::size_t i = 0; i < weights.size(); ++i) weights[i] = 1.0 + 0.01 * static_cast<double>(i);
    for (bool weighted : {false, true}) {
        for (bool scalar : {false, true}) {
            auto by_fn = problem(quadratic_model(data), {0.0, 0.0, 0.0});
            if (weighted) {
                by_fn = ls::LeastSquaresProblem::with_weights_and_fd_min_steps(quadratic_model(data), {0.0, 0.0, 0.0},
                                                                               weights, std::nullopt);
            }
            auto by_into = by_fn;
            by_into.residual_fn = nullptr;
            // The raw pointer does not keep the samples alive; the local shared pointer does, for
            // longer than both solves. The last member is the residual length, which the function
            // form conveys through the size of its vector.
            by_into.residual_into = ls::ResidualInto{data.get(), into, data->t.size()};
            const auto a = ls::solve_trf_with(by_fn, kOptions, scalar);
            const auto b = ls::solve_trf_with(by_into, kOptions, scalar);
            ASSERT_TRUE(a);
            ASSERT_TRUE(b);
            EXPECT_EQ(a->solution, b->solution);
            EXPECT_EQ(a->residual, b->residual);
            EXPECT_EQ(a->jacobian.data, b->jacobian.data);
            EXPECT_EQ(a->iterations, b->iterations);
            EXPECT_EQ(a->status, b->status);
            // Evaluates both forms once more outside the solver, so the weighting itself is
            // compared and not only the finished report.
            EXPECT_EQ(*by_fn.weighted_residual(a->solution), *by_into.weighted_residual(a->solution));
        }
    }
    auto empty = problem(nullptr, {0.0});
    // A declared length of 0 gets the same refusal as a function returning an empty vector.
    empty.residual_into = ls::ResidualInto{data.get(), into, 0};
    const auto refused = ls::solve_trf(empty, kOptions);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), ls::SolveError::invalid("residual", "empty"));
}

// Recovers the coefficients 1.5, -2 and 0.75 from a start at zero. The tolerances leave room for
// the part of the wiggle that a quadratic can absorb.
TEST(GaussNewton, FitsAQuadraticInBothModes) {
    auto data = std::make_shared<QuadraticData>();
    const auto p = problem(quadratic_model(data), {0.0, 0.0, 0.0});
    for (bool scalar : {false, true}) {
        auto report = ls::solve_trf_with(p, kOptions, scalar);
        ASSERT_TRUE(report) << report.error().message();
        EXPECT_NEAR(report->solution[0], 1.5, 2e-3);
        EXPECT_NEAR(report->solution[1], -2.0, 1e-2);
        EXPECT_NEAR(report->solution[2], 0.75, 1e-2);
        // Statuses 0 to 2 are the convergence tests; 3 would mean the evaluation budget ran out.
        EXPECT_LE(report->status, 2);
        EXPECT_GE(report->iterations, 1u);
        EXPECT_EQ(report->residual.size(), 100u);
        EXPECT_EQ(report->jacobian.rows, 100u);
        EXPECT_EQ(report->jacobian.cols, 3u);
        double sum = 0.0;
        for (double r : report->residual) sum = sum + r * r;
        // Adds the squares in index order, as a plain running sum. Exact equality holds only while
        // the solver's cost rounds the same way, in either mode.
        EXPECT_EQ(report->cost, 0.5 * sum);
    }
}

// Each row loosens or cuts one option so that one stopping rule decides: 0 for the gradient, 1 for
// the cost reduction, 2 for the step and 3 for the budget.
TEST(GaussNewton, StatusTable) {
    auto data = std::make_shared<QuadraticData>();
    struct Case {
        const char* name;
        ls::LeastSquaresOptions options;
        std::uint8_t status;
        std::size_t iterations;
    };
    // With a budget of 1 the starting residual uses it up, so no step is taken. A cost cannot fall
    // by more than its whole value, so ftol = 2 is met by the first accepted step. The xtol row
    // sets ftol to 1e-300 to keep the cost test from ending the solve first. The gradient is
    // tested before any step, hence 0 iterations in the last row.
    const Case cases[] = {
        {"budget of one evaluation", {1e-10, 1e-12, 1e-12, 1}, 3, 0},
        {"ftol above any reduction", {1e-10, 2.0, 1e-12, 100}, 1, 1},
        // From x = 0 the first step is measured against the smallest normal
        // double, so only the second accepted step meets the step test.
        {"xtol above any step", {1e-10, 1e-300, 1e300, 100}, 2, 2},
        {"gtol above the gradient", {1e300, 1e-12, 1e-12, 100}, 0, 0},
    };
    for (const auto& c : cases) {
        auto report = ls::solve_trf(problem(quadratic_model(data), {0.0, 0.0, 0.0}), c.options);
        ASSERT_TRUE(report) << c.name;
        EXPECT_EQ(report->status, c.status) << c.name;
        EXPECT_EQ(report->iterations, c.iterations) << c.name;
    }
}

// Both residuals are exactly 0 at the start, so the gradient is 0 and its test ends the solve
// before a step. The solution must then equal the starting point exactly.
TEST(GaussNewton, ZeroResidualStopsAtOnce) {
    const std::vector<double> x0 = {0.25, -3.0};
    auto report = ls::solve_trf(problem([](std::span<const double> p) { return std::vector<double>{p[0] - 0.25, p[1] + 3.0}; }, x0),
                                kOptions);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->status, 0);
    EXPECT_EQ(report->iterations, 0u);
    EXPECT_EQ(report->solution, x0);
}

TEST(GaussNewton, ThirtyFailedTrialsKeepTheLastAcceptedPoint) {
    // The forward difference sees a steep rise above x = 1, so every trial
    // steps down; below 1 the cost is either higher or exactly equal, and an
    // equal cost is a failed trial too.
    struct Case {
        const char* name;
        double below;  // residual for x < 1
    };
    const Case cases[] = {{"higher cost", 3.0}, {"equal cost", 1.0}};
    // The residual is 1 at the start and about 3 just above it, so the difference quotient is near
    // 2 / 1.5e-8 = 1.3e8. The resulting step is about -7.5e-9: tiny, but enough to land below 1.
    for (const auto& c : cases) {
        // Captured by reference, so copies of the function made on the way into the solver still
        // count in one place.
        int calls = 0;
        auto fn = [&calls, &c](std::span<const double> p) {
            ++calls;
            if (p[0] == 1.0) return std::vector<double>{1.0};
            return std::vector<double>{p[0] < 1.0 ? c.below : 2.0 + p[0]};
        };
        auto report = ls::solve_trf(problem(fn, {1.0}), kOptions);
        ASSERT_TRUE(report) << c.name;
        EXPECT_EQ(report->status, 2) << c.name;
        // Iterations count accepted steps, so thirty rejected trials leave it at 0, and the
        // residual and cost below are still those of the start.
        EXPECT_EQ(report->iterations, 0u) << c.name;
        EXPECT_EQ(report->solution, std::vector<double>{1.0}) << c.name;
        EXPECT_EQ(report->residual, std::vector<double>{1.0}) << c.name;
        EXPECT_EQ(report->cost, 0.5) << c.name;
        EXPECT_EQ(calls, 1 + 1 + 30) << c.name;  // initial residual, one Jacobian column, the trials
    }
}

// Covers refusals at the start and at a later trial point. Expected errors name both field and
// reason, so the table also fixes which check speaks first when an input breaks two rules.
TEST(GaussNewton, InvalidInputTable) {
    auto data = std::make_shared<QuadraticData>();
    const auto good = problem(quadratic_model(data), {0.0, 0.0, 0.0});
    struct Case {
        const char* name;
        ls::LeastSquaresProblem problem;
        ls::LeastSquaresOptions options;
        ls::SolveError error;
    };
    // Options are checked before parameters, and parameters before the model runs; the
    // empty-parameter rows rely on that, since the model would read p[0]. A residual of 1e200 has
    // a square of 1e400, beyond the double limit of about 1.8e308. Even under the root of the
    // weight, 1e125, it becomes 1e325. At a trial, a non-finite residual is reported ahead of a
    // wrong length.
    std::vector<Case> cases = {
        {"gtol zero", good, {0.0, 1e-8, 1e-8, 10}, ls::SolveError::invalid("gtol", "not positive")},
        {"ftol infinite", good, {1e-8, kInf, 1e-8, 10}, ls::SolveError::invalid("ftol", "not finite")},
        {"xtol NaN", good, {1e-8, 1e-8, kNaN, 10}, ls::SolveError::invalid("xtol", "not finite")},
        {"max_nfev zero", good, {1e-8, 1e-8, 1e-8, 0}, ls::SolveError::invalid("max_nfev", "not positive")},
        {"option before parameters", problem(quadratic_model(data), {}), {0.0, 1e-8, 1e-8, 10},
         ls::SolveError::invalid("gtol", "not positive")},
        {"empty parameters", problem(quadratic_model(data), {}), kOptions,
         ls::SolveError::invalid("initial parameters", "empty")},
        {"non-finite parameters", problem(quadratic_model(data), {0.0, kInf, 0.0}), kOptions,
         ls::SolveError::invalid("initial parameters", "not finite")},
        {"empty residual", problem([](std::span<const double>) { return std::vector<double>{}; }, {1.0}), kOptions,
         ls::SolveError::invalid("residual", "empty")},
        {"weights one short",
         ls::LeastSquaresProblem::with_weights_and_fd_min_steps(quadratic_model(data), {0.0, 0.0, 0.0},
                                                                std::vector<double>(99, 1.0), std::nullopt),
         kOptions, ls::SolveError::invalid("weights", "length mismatch")},
        {"negative weight",
         ls::LeastSquaresProblem::with_weights_and_fd_min_steps(
             quadratic_model(data), {0.0, 0.0, 0.0},
             [] {
                 std::vector<double> w(100, 1.0);
                 // A single bad weight in the middle, so looking at the first entry alone would
                 // not find it. Negative weights share the "not finite" reason.
                 w[7] = -1.0;
                 return w;
             }(),
             std::nullopt),
         kOptions, ls::SolveError::invalid("weights", "not finite")},
        {"weighted residual overflows",
         ls::LeastSquaresProblem::with_weights_and_fd_min_steps(
             [](std::span<const double>) { return std::vector<double>{1e200}; }, {1.0}, std::vector<double>{1e250},
             std::nullopt),
         kOptions, ls::SolveError::invalid("weighted residual", "not finite")},
        {"cost overflows", problem([](std::span<const double>) { return std::vector<double>{1e200}; }, {1.0}),
         kOptions, ls::SolveError::invalid("cost", "not finite")},
        // The weights pass their checks at the first point; what a later
        // trial point brings is still refused.
        {"weighted residual overflows at a trial", weighted_at_trial({1e200}), kOptions,
         ls::SolveError::invalid("weighted residual", "not finite")},
        {"residual longer at a trial", weighted_at_trial({1.0, 2.0}), kOptions,
         ls::SolveError::invalid("weights", "length mismatch")},
        {"longer and not finite at a trial", weighted_at_trial({kNaN, 2.0}), kOptions,
         ls::SolveError::invalid("residual", "not finite")},
        {"not finite at a trial", weighted_at_trial({kInf}), kOptions,
         ls::SolveError::invalid("residual", "not finite")},
    };
    for (const auto& c : cases) {
        for (bool scalar : {false, true}) {
            auto r = ls::solve_trf_with(c.problem, c.options, scalar);
            ASSERT_FALSE(r) << c.name;
            EXPECT_EQ(r.error(), c.error) << c.name << ": " << r.error().message();
        }
    }
}

// Shows how a caller recovers the real cause: the solver reports only a non-finite residual, and
// the cell holds the message and the point.
TEST(GaussNewton, ModelFailureInsideTheResidualEndsTheSolve) {
    // The caller's contract: a model that cannot evaluate keeps its failure
    // in a cell of its own and hands back NaN rows of the expected length.
    struct Cell {
        std::optional<std::string> error;
        std::vector<double> at;
    };
    auto cell = std::make_shared<Cell>();
    auto fn = [cell](std::span<const double> p) {
        if (p[0] < 0.5) {
            // Only the first failure is stored, so a later call could not overwrite the point that
            // caused it.
            if (!cell->error) {
                cell->error = "model failed";
                cell->at.assign(p.begin(), p.end());
            }
            return std::vector<double>(3, kNaN);
        }
        // The least-squares minimum is the mean of 0, 0.1 and 0.2, which is 0.1. Starting from 2,
        // the solver therefore steps into the failing region below 0.5.
        return std::vector<double>{p[0] - 0.0, p[0] - 0.1, p[0] - 0.2};
    };
    auto r = ls::solve_trf(problem(fn, {2.0}), kOptions);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), ls::SolveError::invalid("residual", "not finite"));
    // Must stop the test when no failure was recorded, because the point read next would be an
    // empty vector.
    ASSERT_TRUE(cell->error);
    EXPECT_LT(cell->at[0], 0.5);
}

TEST(GaussNewton, AcceptedPointFollowsTheSolve) {
    // Seen from inside the residual, the accepted point is empty before the
    // first evaluation and the starting point at the first Jacobian column;
    // after a solve it is the solution. A model failing at evaluation k
    // leaves the point the solve stood at then.
    auto data = std::make_shared<QuadraticData>();
    // Serves as callback context and as the target of the solver's accepted pointer, so the
    // callback can see which point the solver currently stands on.
    struct Run {
        std::size_t fail_at = 0;  // 0: never
        std::size_t calls = 0;
        std::vector<double> accepted;
        std::vector<std::vector<double>> seen;
        const QuadraticData* data = nullptr;
    };
    const auto into = [](const void* context, std::span<const double> p, std::span<double> out) {
        // Casting const away is allowed here because the Run objects behind the pointer are not
        // themselves const.
        auto& run = *static_cast<Run*>(const_cast<void*>(context));
        // Recorded before the counter rises and before a failure can return, so seen[k - 1] always
        // belongs to evaluation k.
        run.seen.push_back(run.accepted);
        // The counter is at least 1 when compared, so fail_at = 0 never matches.
        if (++run.calls == run.fail_at) {
            for (double& v : out) v = kNaN;
            return;
        }
        const auto& d = *run.data;
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = p[0] + p[1] * d.t[i] + p[2] * d.t[i] * d.t[i] - d.y[i];
    };
    const std::vector<double> start{0.0, 0.0, 0.0};
    for (bool scalar : {false, true}) {
        Run whole;
        whole.data = data.get();
        auto p = problem(nullptr, start);
        p.residual_into = ls::ResidualInto{&whole, into, data->t.size()};
        p.accepted = &whole.accepted;
        const auto report = ls::solve_trf_with(p, kOptions, scalar);
        ASSERT_TRUE(report);
        EXPECT_EQ(whole.accepted, report->solution);
        // Guarantees that the fixed evaluation numbers tried below, up to 6, occur in the complete
        // run.
        ASSERT_GT(whole.seen.size(), 8u);
        EXPECT_TRUE(whole.seen[0].empty());
        EXPECT_EQ(whole.seen[1], start);
        // With three parameters, evaluation 1 is the start, 2 to 4 are the Jacobian columns and 5
        // is the first trial. The list covers these stages, the evaluation after the first trial
        // and the very last one.
        for (std::size_t k : {std::size_t{1}, std::size_t{2}, std::size_t{5}, std::size_t{6}, whole.seen.size()}) {
            Run failing;
            failing.data = data.get();
            failing.fail_at = k;
            // Context and accepted pointer must move to the same fresh Run; otherwise the callback
            // would record a point that this solve does not update.
            p.residual_into = ls::ResidualInto{&failing, into, data->t.size()};
            p.accepted = &failing.accepted;
            const auto r = ls::solve_trf_with(p, kOptions, scalar);
            ASSERT_FALSE(r) << k;
            EXPECT_EQ(r.error(), ls::SolveError::invalid("residual", "not finite")) << k;
            // The solve is deterministic, so it repeats the complete run up to evaluation k, and
            // the accepted point must be the one seen there. For k = 1 that is still empty.
            EXPECT_EQ(failing.accepted, whole.seen[k - 1]) << k;
        }
    }
}

TEST(GaussNewton, SubproblemSingularInBothModes) {
    // The second column is twice the first, so the determinant is 1 * 4 - 2 * 2 = 0 and no unique
    // solution exists.
    const auto a = cols(2, 2, {1.0, 2.0, 2.0, 4.0});
    const std::vector<double> b = {1.0, 1.0};
    EXPECT_FALSE(ls::solve_subproblem(a, b, false));
    EXPECT_FALSE(ls::solve_subproblem(a, b, true));
    const auto ok = cols(2, 2, {2.0, 0.0, 0.0, 4.0});
    // The diagonal system gives 1/2 and 1/4, both exact in binary, which is why equality is used
    // instead of a tolerance.
    EXPECT_EQ(*ls::solve_subproblem(ok, b, false), (std::vector<double>{0.5, 0.25}));
    EXPECT_EQ(*ls::solve_subproblem(ok, b, true), (std::vector<double>{0.5, 0.25}));
}

// The step is x times 2^-26 and keeps the sign of x; at either zero it is +2^-26. A larger minimum
// replaces it, as 0.5 does at x = 2. The delta is what x really moved after rounding.
TEST(FiniteDifference, StepRule) {
    struct Case {
        double x;
        std::optional<double> min_step;
        double step;
        double delta;
    };
    // Doubles near 1e16 are 2 apart. The nominal step is about 149011611.94, but the realised move
    // is 149011612.
    const double h16 = 1.0e16 * 0x1p-26;
    const Case cases[] = {
        {0.0, std::nullopt, 0x1p-26, 0x1p-26},
        {-0.0, std::nullopt, 0x1p-26, 0x1p-26},
        {-3.0, std::nullopt, -3.0 * 0x1p-26, (-3.0 + -3.0 * 0x1p-26) - -3.0},
        {1.0e300, std::nullopt, 1.0e300 * 0x1p-26, (1.0e300 + 1.0e300 * 0x1p-26) - 1.0e300},
        {1.0e16, std::nullopt, h16, (1.0e16 + h16) - 1.0e16},
        {2.0, 0.5, 0.5, 0.5},
    };
    for (const auto& c : cases) {
        std::optional<std::vector<double>> mins;
        if (c.min_step) mins = std::vector<double>{*c.min_step};
        const std::vector<double> x = {c.x};
        auto steps = ls::fd_steps_checked_with_min_steps(x, mins, ls::kRelativeStep);
        ASSERT_TRUE(steps) << c.x;
        const auto& s = (*steps)[0];
        EXPECT_EQ(s.step, c.step) << c.x;
        EXPECT_EQ(s.delta, c.delta) << c.x;
        EXPECT_EQ(s.perturbed[0], c.x + c.step) << c.x;
    }
    EXPECT_NE(h16, (1.0e16 + h16) - 1.0e16);  // the realised difference is what divides

    struct Bad {
        std::vector<double> x;
        std::optional<std::vector<double>> mins;
        ls::SolveError error;
    };
    // The second row of minimum steps is too short and also NaN, and the length is reported. In
    // the overflow row the minimum step of 1e308 takes 1.7e308 past the largest double.
    const Bad bad[] = {
        {{}, std::nullopt, ls::SolveError::invalid("parameters", "empty")},
        {{kNaN}, std::nullopt, ls::SolveError::invalid("parameters", "not finite")},
        {{1.0, 2.0}, std::vector<double>{kNaN}, ls::SolveError::invalid("fd_min_steps", "length mismatch")},
        {{1.0}, std::vector<double>{kInf}, ls::SolveError::invalid("fd_min_steps", "not finite")},
        {{1.0}, std::vector<double>{-1.0}, ls::SolveError::invalid("fd_min_steps", "negative")},
        {{1.7e308}, std::vector<double>{1e308}, ls::SolveError::invalid("fd_step", "not finite")},
        {{1.0}, std::vector<double>{0.0}, ls::SolveError{}},  // zero minimum allowed
    };
    for (const auto& b : bad) {
        auto r = ls::fd_steps_checked_with_min_steps(b.x, b.mins, ls::kRelativeStep);
        // A default-constructed error marks a row that is expected to succeed.
        if (b.error == ls::SolveError{}) {
            EXPECT_TRUE(r);
            continue;
        }
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), b.error) << r.error().message();
    }
    // A step too small to move x_j.
    auto zero = ls::fd_steps_checked_with_min_steps(std::vector<double>{1.0}, std::nullopt, 1e-20);
    ASSERT_FALSE(zero);
    // 1 + 1e-20 rounds back to 1, so the delta is 0 and could not serve as a divisor.
    EXPECT_EQ(zero.error(), ls::SolveError::invalid("fd_step", "zero"));
}

// At 1e16 the first residual changes by exactly the realised delta, so dividing by it gives
// exactly 1, while dividing by the nominal step would leave a small error.
TEST(FiniteDifference, JacobianDividesByTheRealisedDelta) {
    const auto p = problem([](std::span<const double> x) { return std::vector<double>{x[0], 2.0 * x[1]}; }, {1.0e16, 0.0});
    const std::vector<double> x = {1.0e16, 0.0};
    const auto r0 = *p.weighted_residual(x);
    auto j = p.jacobian(x, r0);
    ASSERT_TRUE(j);
    EXPECT_EQ((*j)(0, 0), 1.0);
    EXPECT_EQ((*j)(1, 1), 2.0);
    EXPECT_EQ((*j)(0, 1), 0.0);

    int calls = 0;
    const auto growing = problem(
        [&calls](std::span<const double>) { return std::vector<double>(static_cast<std::size_t>(++calls), 1.0); }, {0.0});
    // The base residual has two rows, but the first call returns one, so the column cannot be
    // formed.
    auto mismatch = growing.jacobian(std::vector<double>{0.0}, std::vector<double>{1.0, 1.0});
    ASSERT_FALSE(mismatch);
    EXPECT_EQ(mismatch.error(), ls::SolveError::invalid("residual", "length mismatch"));
}

TEST(Covariance, NormalCovariance) {
    // J = [[1, 0], [0, 2], [1, 1]]: J^T J = [[2, 1], [1, 5]], inverse [[5, -1], [-1, 2]] / 9.
    const auto j = cols(3, 2, {1.0, 0.0, 1.0, 0.0, 2.0, 1.0});
    // A scale of 9 cancels the ninth in the inverse, leaving the whole numbers 5, -1 and 2.
    auto c = ls::normal_covariance(j, 9.0);
    ASSERT_TRUE(c);
    EXPECT_NEAR((*c)(0, 0), 5.0, 1e-13);
    EXPECT_NEAR((*c)(0, 1), -1.0, 1e-13);
    EXPECT_NEAR((*c)(1, 0), -1.0, 1e-13);
    EXPECT_NEAR((*c)(1, 1), 2.0, 1e-13);
    // A variance scale of zero is accepted and gives a zero matrix; only negative or non-finite
    // scales are refused.
    auto zero = ls::normal_covariance(j, 0.0);
    ASSERT_TRUE(zero);
    EXPECT_EQ(zero->data, std::vector<double>(4, 0.0));

    struct Bad {
        ls::Matrix j;
        double scale;
        ls::SolveError error;
    };
    // The first row has a zero column, so it is singular. In the last row the columns are
    // independent, but the inverse would need entries near 1e400, so the overflow is reported
    // instead of singularity.
    const Bad bad[] = {
        {cols(3, 2, {1.0, 2.0, 3.0, 0.0, 0.0, 0.0}), 1.0, ls::SolveError::singular_jacobian()},
        {cols(2, 3, {1.0, 0.0, 0.0, 1.0, 1.0, 1.0}), 1.0, ls::SolveError::invalid("jacobian", "fewer rows than columns")},
        {cols(3, 2, {1.0, kNaN, 1.0, 0.0, 2.0, 1.0}), 1.0, ls::SolveError::invalid("jacobian", "not finite")},
        {ls::Matrix(0, 2), 1.0, ls::SolveError::invalid("jacobian", "empty")},
        {j, kInf, ls::SolveError::invalid("variance_scale", "not finite")},
        {j, -1.0, ls::SolveError::invalid("variance_scale", "negative")},
        {cols(3, 2, {1e-200, 0.0, 0.0, 0.0, 1e-200, 0.0}), 1.0, ls::SolveError::invalid("covariance", "not finite")},
    };
    for (const auto& b : bad) {
        auto r = ls::normal_covariance(b.j, b.scale);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), b.error) << r.error().message();
    }
}

// Scales the inverse normal matrix by twice the cost over rows minus columns. Two rows and two
// columns leave no degrees of freedom, and that is reported before the NaN in the matrix.
TEST(Covariance, FromJacobianUsesTheReducedChiSquare) {
    const auto square_nan = cols(2, 2, {kNaN, 0.0, 0.0, 1.0});
    EXPECT_EQ(ls::covariance_from_jacobian(square_nan, 1.0).error(),
              ls::SolveError::invalid("degrees_of_freedom", "not positive"));
    const auto j = cols(3, 2, {1.0, 0.0, 1.0, 0.0, 2.0, 1.0});
    EXPECT_EQ(ls::covariance_from_jacobian(j, kInf).error(),
              ls::SolveError::invalid("reduced_chi_square", "not finite"));
    // A cost is half the sum of squares, so 4.5 stands for 9 over 3 - 2 = 1 degree of freedom, the
    // same scale as in the test above.
    auto c = ls::covariance_from_jacobian(j, 4.5);  // s^2 = 9 / 1
    ASSERT_TRUE(c);
    EXPECT_NEAR((*c)(1, 1), 2.0, 1e-13);
}

// The rank counts singular values above a threshold, so 1e-300 beside 3 is treated as zero. The
// condition number is largest over smallest at full rank, here 3 / 1, and infinite otherwise,
// including for an empty list.
TEST(Diagnostics, SingularValuesAndTrace) {
    struct Case {
        std::vector<double> s;
        std::size_t rows;
        std::size_t cols;
        std::size_t rank;
        double condition;
    };
    const Case cases[] = {
        {{3.0, 1.0}, 4, 2, 2, 3.0},
        {{3.0, 0.0}, 4, 2, 1, kInf},
        {{}, 4, 2, 0, kInf},
        {{0.0, 0.0}, 4, 2, 0, kInf},
        {{3.0, 1e-300}, 4, 2, 1, kInf},
    };
    for (const auto& c : cases) {
        const auto [rank, cond] = ls::singular_value_diagnostics(c.s, c.rows, c.cols);
        EXPECT_EQ(rank, c.rank);
        EXPECT_EQ(cond, c.condition);
    }
    // The trace of J^T J is the sum of squared entries: 1 + 9 + 4 + 16 = 30. Without rows the sum
    // is 0.
    EXPECT_EQ(ls::hessian_trace(cols(2, 2, {1.0, 3.0, 2.0, 4.0})), 30.0);
    EXPECT_EQ(ls::hessian_trace(ls::Matrix(0, 3)), 0.0);
}
