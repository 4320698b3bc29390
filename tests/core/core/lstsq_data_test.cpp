/*
 * Runs least-squares problems described purely by data (linear, polynomial and exponential models)
 * through the solver and through the variant that re-solves with one row left out at a time. The
 * tests fix the texts and order of validation errors, the exact arithmetic of the residuals, and
 * the rule that a left-out solve equals a separate solve on the shortened data. Errors travel as
 * values: the first failing check, or the lowest failing row, decides what the caller sees.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "kestrum/batch.hpp"
#include "kestrum/data.hpp"

namespace data = kestrum::data;
namespace batch = kestrum::batch;
using kestrum::trf::TrfError;

namespace {

// Checks nothing, so a test can pass data and a starting point that do not fit together and see
// what the solver reports.
data::DataProblem problem(data::BuiltinResidual::Variant v, std::vector<double> x0) {
    return data::DataProblem{data::BuiltinResidual(std::move(v)), std::move(x0)};
}

// The matrix a is given row by row, m rows of n. The sizes are passed separately from the vectors
// so that they can deliberately disagree.
data::LinearData linear(std::vector<double> a, std::vector<double> b, std::size_t m, std::size_t n) {
    return data::LinearData{std::move(a), std::move(b), m, n};
}

}  // namespace

TEST(DataProblems, ValidationOrderAndTexts) {
    // The expected texts spell out this value as 18446744073709551615, which ties the cases to a
    // 64-bit std::size_t.
    constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();
    struct Case {
        data::BuiltinResidual::Variant model;
        std::vector<double> x0;
        std::string text;
    };
    // Several cases break more than one rule, so the text also shows which check runs first. The
    // first has no rows and wrong lengths but reports m == 0. The polynomial with the largest
    // degree also has no samples, yet reports the overflow of degree + 1.
    const Case cases[] = {
        {linear({1.0}, {1.0, 2.0, 3.0}, 0, 2), {1.0, 2.0, 3.0}, "residual vector is empty (m == 0)"},
        {linear({}, {1.0}, 1, 0), {1.0}, "parameter vector x0 is empty (n == 0)"},
        {linear({}, {}, kMax, 2), {}, "problem size m*n overflows usize: m=18446744073709551615, n=2"},
        {linear({1, 2, 3}, {1, 2}, 2, 2), {0, 0}, "matrix has length 3, expected 4"},
        {linear({1, 2, 3, 4}, {1, 2, 3}, 2, 2), {0, 0}, "rhs has length 3, expected 2"},
        {linear({1, 2, 3, 4}, {1, 2}, 2, 2), {0, 0, 0}, "x0 has length 3, expected 2"},
        {data::PolynomialData{{}, {1.0}, kMax}, {},
         "polynomial coefficient count degree+1 overflows usize: degree=18446744073709551615"},
        {data::PolynomialData{{}, {}, 1}, {0, 0}, "residual vector is empty (m == 0)"},
        {data::PolynomialData{{1, 2, 3, 4, 5}, {1, 2, 3, 4}, 1}, {0, 0}, "data y has length 4, expected 5"},
        {data::PolynomialData{{1, 2}, {1, 2}, 1}, {0}, "x0 has length 1, expected 2"},
        {data::ExponentialData{{}, {}}, {0, 0, 0}, "residual vector is empty (m == 0)"},
        {data::ExponentialData{{1, 2}, {1}}, {0, 0, 0}, "data y has length 1, expected 2"},
        {data::ExponentialData{{1, 2, 3}, {1, 2, 3}}, {0, 0}, "x0 has length 2, expected 3"},
        // Validation passes; the solver refuses too few samples.
        {data::ExponentialData{{1, 2}, {1, 2}}, {0, 0, 0}, "m < n: dense exact trust-region requires m >= n, got m=2, n=3"},
        {data::ExponentialData{{1, 2, 3, 4}, {1, std::nan(""), 3, 4}}, {0, 0, 0},
         "residuals are not finite at the initial point"},
    };
    for (const auto& c : cases) {
        auto r = data::solve_data_problem(problem(c.model, c.x0));
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error().text(), c.text);
        // The drop-one variant must report the full problem's error, not that of a shortened one:
        // for two exponential samples the text still says m=2, where a left-out row would give
        // m=1.
        auto d = batch::solve_data_problem_drop_one(problem(c.model, c.x0));
        ASSERT_FALSE(d) << c.text;
        EXPECT_EQ(d.error().text(), c.text);
    }
}

TEST(DataProblems, ResidualArithmetic) {
    std::vector<double> out{7.0, 7.0, 7.0, 7.0};  // stale contents are replaced
    const data::BuiltinResidual lin(linear({-0.0, -0.0, 0.1, 0.2}, {0.0, 0.3}, 2, 2));
    // Row 0 sums two -0.0 products. Starting from +0.0 the sum is +0.0, and subtracting 0.0 keeps
    // it so; starting from -0.0 would leave -0.0.
    lin.eval_residual(std::vector<double>{1.0, 1.0}, out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_FALSE(std::signbit(out[0]));  // a sum of -0.0 products stays +0.0
    EXPECT_EQ(out[1], (0.0 + 0.1 * 1.0 + 0.2 * 1.0) - 0.3);

    // Degree 0 is a constant model that ignores the sample positions. Residuals are model minus
    // data: 3 - 2 = 1 and 3 - 3.5 = -0.5.
    const data::BuiltinResidual constant(data::PolynomialData{{1.0, 5.0}, {2.0, 3.5}, 0});
    constant.eval_residual(std::vector<double>{3.0}, out);
    EXPECT_EQ(out, (std::vector<double>{1.0, -0.5}));

    const data::BuiltinResidual cubic(data::PolynomialData{{2.0}, {0.0}, 3});
    cubic.eval_residual(std::vector<double>{1.0, 2.0, 3.0, 4.0}, out);
    // Coefficients run from the constant term upward: 1 + 4 + 12 + 32 = 49. These are small
    // integers, so the result is exact.
    EXPECT_EQ(out, (std::vector<double>{1.0 + 2.0 * 2 + 3.0 * 4 + 4.0 * 8}));

    const data::BuiltinResidual ex(data::ExponentialData{{0.7}, {0.1}});
    ex.eval_residual(std::vector<double>{2.0, -1.3, 0.5}, out);
    // Parameters are ordered factor, rate, offset. The comparison is exact, so the offset, the
    // exponential term and the data value must be combined in this grouping.
    EXPECT_EQ(out[0], (0.5 + 2.0 * std::exp(0.7 * -1.3)) - 0.1);
}

TEST(DataProblems, PolynomialFitRecoversCoefficients) {
    std::vector<double> t;
    std::vector<double> y;
    for (int i = 0; i < 20; ++i) {
        t.push_back(i * 0.1);
        // The samples lie on the parabola up to rounding, so the best fit is the generating
        // coefficients with a residual near zero.
        y.push_back(1.0 - 2.0 * t.back() + 0.5 * t.back() * t.back());
    }
    auto r = data::solve_data_problem(problem(data::PolynomialData{t, y, 2}, {0.0, 0.0, 0.0}));
    ASSERT_TRUE(r);
    EXPECT_NEAR(r->x[0], 1.0, 1e-9);
    EXPECT_NEAR(r->x[1], -2.0, 1e-9);
    EXPECT_NEAR(r->x[2], 0.5, 1e-9);
    EXPECT_GT(r->status, 0);
}

TEST(DropOne, ReportsEveryMaskedSolveInRowOrder) {
    std::vector<double> t;
    std::vector<double> y;
    for (int i = 0; i < 12; ++i) {
        t.push_back(i * 0.25);
        // Row 4 is shifted by 0.5, while the other rows deviate by at most 0.01, so leaving out
        // row 4 should lower the cost the most.
        y.push_back(2.0 * std::exp(-0.8 * t.back()) + 0.3 + (i == 4 ? 0.5 : 0.01 * std::sin(i)));
    }
    const auto p = problem(data::ExponentialData{t, y}, {1.0, -0.5, 0.0});
    auto report = batch::solve_data_problem_drop_one(p);
    ASSERT_TRUE(report);
    auto base = data::solve_data_problem(p);
    EXPECT_EQ(report->base.x, base->x);
    ASSERT_EQ(report->drops.size(), 12u);
    ASSERT_EQ(report->cost_delta.size(), 12u);
    for (std::size_t i = 0; i < 12; ++i) {
        auto tt = t;
        auto yy = y;
        tt.erase(tt.begin() + static_cast<std::ptrdiff_t>(i));
        yy.erase(yy.begin() + static_cast<std::ptrdiff_t>(i));
        // Solves the eleven remaining rows as a problem of their own, from the same starting
        // point. Exact equality below means that masking a row must follow the same arithmetic as
        // removing it from the data.
        auto alone = data::solve_data_problem(problem(data::ExponentialData{tt, yy}, {1.0, -0.5, 0.0}));
        ASSERT_TRUE(alone);
        EXPECT_EQ(report->drops[i].x, alone->x) << i;
        EXPECT_EQ(report->drops[i].fun, alone->fun) << i;
        // The difference is shortened cost minus full cost, so a strongly negative value marks a
        // row that the fit is better without.
        EXPECT_EQ(report->cost_delta[i], report->drops[i].cost - report->base.cost);
    }
    double lowest = report->cost_delta[0];
    std::size_t arg = 0;
    for (std::size_t i = 1; i < 12; ++i) {
        // The comma joins both assignments under the if, so the index moves together with the
        // minimum. The strict comparison keeps the first row on a tie.
        if (report->cost_delta[i] < lowest) lowest = report->cost_delta[i], arg = i;
    }
    EXPECT_EQ(arg, 4u);  // the outlier
}

TEST(DropOne, SquareAndSingleRowProblemsFailOnRowZero) {
    // Three samples for three parameters pass the m >= n rule, but removing one leaves m=2, and
    // that is the size the error reports.
    auto square = batch::solve_data_problem_drop_one(problem(data::ExponentialData{{0, 1, 2}, {1, 0.5, 0.2}}, {1, -0.5, 0}));
    ASSERT_FALSE(square);
    EXPECT_EQ(square.error().text(), "m < n: dense exact trust-region requires m >= n, got m=2, n=3");
    // Removing the only row leaves no residuals, so the error is the empty-vector one.
    auto single = batch::solve_data_problem_drop_one(problem(data::PolynomialData{{1.0}, {2.0}, 0}, {0.0}));
    ASSERT_FALSE(single);
    EXPECT_EQ(single.error().text(), "residual vector is empty (m == 0)");
}

TEST(DropOne, FirstErrorIsTheLowestFailingIndex) {
    std::vector<batch::Outcome> outcomes(7, kestrum::trf::TrfResult{});
    // The later index is filled first and the two errors differ in kind, so the result shows which
    // index won: 3 must beat 5.
    outcomes[5] = std::unexpected(TrfError::of(TrfError::Kind::NonFiniteX0));
    outcomes[3] = std::unexpected(TrfError::of(TrfError::Kind::EmptyResidual));
    auto r = batch::first_error_in_index_order(std::move(outcomes));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, TrfError::Kind::EmptyResidual);
    std::vector<batch::Outcome> fine(3, kestrum::trf::TrfResult{});
    // Marks one element so that the success path can be checked for keeping results at their
    // original index.
    fine[1]->cost = 2.0;
    auto ok = batch::first_error_in_index_order(std::move(fine));
    ASSERT_TRUE(ok);
    EXPECT_EQ((*ok)[1].cost, 2.0);
}
