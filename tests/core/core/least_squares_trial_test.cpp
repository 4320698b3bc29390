// One damped trial of the portable least-squares solve: the fixed-size code
// small parameter counts take against the run-time-size code, and both
// against the portable LU solve of the damped system, bit for bit, over
// random systems and the edges where a trial is refused.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "astro/math/least_squares.hpp"
#include "astro/math/portable.hpp"

namespace {

namespace ls = veldrian_core::astro::math::least_squares;
namespace portable = veldrian_core::astro::math::portable;
using Fault = ls::detail::TrialFault;

constexpr double kMax = std::numeric_limits<double>::max();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kTiny = std::numeric_limits<double>::denorm_min();

struct Trial {
    std::vector<double> normal;  // n x n, column by column
    std::vector<double> g;
    std::vector<double> x;
    double lambda = 0.0;
};

struct Outcome {
    Fault fault = Fault::None;
    std::vector<double> step;
    std::vector<double> x_trial;
};

Outcome run(const Trial& t, bool general) {
    Outcome o;
    o.step.assign(t.x.size(), 0.0);
    o.x_trial.assign(t.x.size(), 0.0);
    o.fault = ls::detail::portable_trial(t.normal, t.g, t.x, t.lambda, o.step, o.x_trial, general);
    return o;
}

std::vector<std::uint64_t> bits(const std::vector<double>& v) {
    std::vector<std::uint64_t> out;
    for (double e : v) out.push_back(std::bit_cast<std::uint64_t>(e));
    return out;
}

// The two paths agree, and a step they accept is the one the portable LU
// solve gives for (normal + lambda*I) s = -g.
void expect_paths_agree(const Trial& t) {
    const Outcome fixed = run(t, false);
    const Outcome general = run(t, true);
    ASSERT_EQ(fixed.fault, general.fault);
    if (fixed.fault == Fault::Diagonal) return;
    const std::size_t n = t.x.size();
    portable::Matrix a(n, n);
    a.data = t.normal;
    for (std::size_t i = 0; i < n; ++i) a(i, i) = a(i, i) + t.lambda;
    std::vector<double> b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = -t.g[i];
    const auto reference = portable::lu_solve(a, b);
    ASSERT_EQ(fixed.fault == Fault::Singular, !reference.has_value());
    if (fixed.fault == Fault::Singular) return;
    EXPECT_EQ(bits(fixed.step), bits(*reference));
    EXPECT_EQ(bits(fixed.step), bits(general.step));
    if (fixed.fault == Fault::None) {
        EXPECT_EQ(bits(fixed.x_trial), bits(general.x_trial));
    }
}

Trial random_trial(std::mt19937_64& rng, std::size_t n, bool symmetric) {
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::uniform_int_distribution<int> exponent(-30, 30);
    const auto value = [&] { return std::ldexp(unit(rng), exponent(rng)); };
    Trial t;
    t.normal.assign(n * n, 0.0);
    if (symmetric) {
        // J^T J of a random tall J, as the solver forms it.
        const std::size_t m = n + 3;
        std::vector<double> j(m * n);
        for (double& e : j) e = value();
        for (std::size_t r = 0; r < n; ++r) {
            for (std::size_t c = 0; c < n; ++c) {
                double s = j[r * m] * j[c * m];
                for (std::size_t k = 1; k < m; ++k) s = j[r * m + k] * j[c * m + k] + s;
                t.normal[c * n + r] = s;
            }
        }
    } else {
        for (double& e : t.normal) e = value();
    }
    for (std::size_t i = 0; i < n; ++i) {
        t.g.push_back(value());
        t.x.push_back(std::ldexp(unit(rng), 22));
    }
    t.lambda = std::ldexp(std::fabs(unit(rng)), exponent(rng));
    return t;
}

TEST(LeastSquaresTrial, FixedSizeCodeAgreesWithRunTimeSizeOnRandomSystems) {
    std::mt19937_64 rng(20261220);
    for (std::size_t n = 1; n <= 8; ++n) {
        for (int k = 0; k < 400; ++k) {
            SCOPED_TRACE(testing::Message() << "n=" << n << " case=" << k);
            expect_paths_agree(random_trial(rng, n, k % 2 == 0));
        }
    }
}

// Every refusal, a pivot tie and values at the ends of the range, at each
// size that has its own code and at the sizes around them.
struct EdgeCase {
    const char* name;
    double diagonal;
    double off_diagonal;
    double g;
    double x;
    double lambda;
    Fault fault;
};

class LeastSquaresTrialEdges : public testing::TestWithParam<EdgeCase> {};

TEST_P(LeastSquaresTrialEdges, BothPathsEndAlike) {
    const EdgeCase& e = GetParam();
    for (std::size_t n = 3; n <= 7; ++n) {
        SCOPED_TRACE(testing::Message() << "n=" << n);
        Trial t;
        t.normal.assign(n * n, e.off_diagonal);
        for (std::size_t i = 0; i < n; ++i) t.normal[i * n + i] = e.diagonal;
        t.g.assign(n, e.g);
        t.x.assign(n, e.x);
        t.lambda = e.lambda;
        EXPECT_EQ(run(t, false).fault, e.fault);
        expect_paths_agree(t);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Edges, LeastSquaresTrialEdges,
    testing::Values(EdgeCase{"well_posed", 4.0, 1.0, 0.5, 10.0, 1e-3, Fault::None},
                    // Every entry of a column has the same magnitude: the first row keeps the pivot.
                    EdgeCase{"pivot_ties", -1.0, 1.0, 1.0, 0.0, 0.0, Fault::None},
                    EdgeCase{"zero_pivot", 0.0, 0.0, 1.0, 0.0, 0.0, Fault::Singular},
                    EdgeCase{"negative_zero_pivot", -0.0, 0.0, 1.0, 0.0, -0.0, Fault::Singular},
                    EdgeCase{"diagonal_overflows", kMax, 0.0, 1.0, 0.0, kMax, Fault::Diagonal},
                    EdgeCase{"lambda_not_a_number", 1.0, 0.0, 1.0, 0.0, kNaN, Fault::Diagonal},
                    EdgeCase{"lambda_infinite", 1.0, 0.0, 1.0, 0.0, kInf, Fault::Diagonal},
                    EdgeCase{"step_overflows", kTiny, 0.0, 1.0, 0.0, 0.0, Fault::Step},
                    EdgeCase{"trial_point_overflows", 1.0, 0.0, -kMax, kMax, 0.0, Fault::Parameters},
                    EdgeCase{"subnormal_system", kTiny, 0.0, kTiny, 0.0, 0.0, Fault::None}),
    [](const testing::TestParamInfo<EdgeCase>& info) { return std::string(info.param.name); });

}  // namespace
