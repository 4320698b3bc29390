/*
 * Tests the trust-region least-squares solver from its summation kernels up to the model
 * interface. Small problems with known answers go through trf_no_bounds together with a numerics
 * backend, and call counters and exact comparisons show which path the solver took. Backends may
 * decline an operation, answer it, or answer with a wrong length, and the tests pin what follows
 * in these cases. Many comparisons are bit-exact, so the order of floating-point operations is
 * part of what is tested.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "kestrum/loss.hpp"
#include "kestrum/model.hpp"
#include "kestrum/numerics.hpp"
#include "kestrum/parity.hpp"
#include "kestrum/trf.hpp"

namespace trf = kestrum::trf;
namespace loss = kestrum::loss;
using trf::LossKind;
using trf::TrfError;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Residuals of y = a*exp(b*t) at five samples, with an analytic Jacobian,
// counting its calls.
struct ExpFit {
    // The samples lie close to 2 * exp(-t), so the fit should end near a = 2 and b = -1.
    std::vector<double> t{0.0, 0.5, 1.0, 1.5, 2.0};
    std::vector<double> y{2.0, 1.2, 0.75, 0.44, 0.27};
    // Mutable because the callbacks come from const methods but still have to count.
    mutable int residual_calls = 0;
    mutable int jacobian_calls = 0;

    trf::ResidualFn fun() const {
        // Captures this, so the object has to outlive the callback, and a later change of y is
        // seen by callbacks made before or after it.
        return [this](std::span<const double> x, std::vector<double>& out) {
            ++residual_calls;
            out.resize(t.size());
            for (std::size_t i = 0; i < t.size(); ++i) out[i] = x[0] * std::exp(x[1] * t[i]) - y[i];
        };
    }
    trf::JacobianFn jac() const {
        return [this](std::span<const double> x, std::span<const double>, std::vector<double>& out) {
            ++jacobian_calls;
            out.resize(t.size() * 2);
            for (std::size_t i = 0; i < t.size(); ++i) {
                // The derivative by a is e itself and the one by b is a * t * e, so the
                // exponential is computed once per row.
                const double e = std::exp(x[1] * t[i]);
                // Row-major with two columns: row i starts at i * 2.
                out[i * 2] = e;
                out[i * 2 + 1] = x[0] * t[i] * e;
            }
        };
    }
};

const trf::NativeThinSvd kNative;

// A backend that answers only the SVD, plus optional misbehaviour.
struct SvdOnly : trf::HostNumerics {
    // When set, the matvec answer is one entry shorter than the cols entries it should have.
    bool short_row_major = false;
    bool short_power = false;
    // Counts requests, including those declined, since it is raised before the decision.
    mutable int power_calls = 0;
    std::expected<trf::SvdOutput, trf::BackendError> svd(std::span<const double> a, std::size_t m,
                                                         std::size_t n) const override {
        // Forwards to the native SVD, so any difference from a native run must come from the other
        // operations.
        return kNative.svd(a, m, n);
    }
    trf::Answer<std::vector<double>> row_major_matvec(std::span<const double> a, std::size_t rows, std::size_t cols,
                                                      std::span<const double> x, bool) const override {
        // An empty answer means the backend declines, and the solver then uses its own kernel.
        if (!short_row_major) return std::nullopt;
        return std::vector<double>(cols - 1, 0.0);
    }
    trf::Answer<std::vector<double>> power(std::span<const double> v, double) const override {
        ++power_calls;
        if (!short_power) return std::nullopt;
        return std::vector<double>(v.size() - 1, 1.0);
    }
};

}  // namespace

// Pins the order in which the values are added, not just the sum, since rounding differs between
// orders.
TEST(PairwiseSum, FollowsNumpyOrder) {
    // Sequentially every 1 would be lost against 1e16; the eight-way tree
    // keeps them.
    const std::vector<double> nine{1e16, 1, 1, 1, 1, 1, 1, 1, -1e16};
    // Doubles near 1e16 are 2 apart. In the tree, 1e16 + 1 rounds back to 1e16, then the pair sums
    // 2 and 4 are added without loss, and the ninth value removes 1e16. Seven ones go in and 6
    // comes out; the exact sum would be 7.
    EXPECT_EQ(kestrum::parity::pairwise_sum(nine), 6.0);
    std::vector<double> sixteen(16, 1.0);
    sixteen[0] = 1e16;
    sixteen[8] = -1e16;
    // Partial sum 0 is 1e16 + -1e16 = 0; the other seven pairs give 2 each.
    EXPECT_EQ(kestrum::parity::pairwise_sum(sixteen), 14.0);
    // One more than the 128 values numpy adds in a single block, so the recursive split is taken.
    // Halves add exactly, so the result has to be 129 / 2.
    std::vector<double> big(129, 0.5);
    EXPECT_EQ(kestrum::parity::pairwise_sum(big), 64.5);
    // An empty input gives zero.
    EXPECT_EQ(kestrum::parity::pairwise_sum({}), 0.0);
    const std::vector<double> few{0.1, 0.2, 0.3};
    // Below eight values the sum runs left to right; grouping 0.2 + 0.3 first would give a
    // different last bit.
    EXPECT_EQ(kestrum::parity::pairwise_sum(few), (0.1 + 0.2) + 0.3);
}

TEST(GradientKernel, FusesInTwoAccumulators) {
    const std::vector<double> j3{0.1, 0.7, 0.3};
    const std::vector<double> f3{0.3, 0.11, 0.9};
    // With three rows one chain takes the products in order, each fused onto the sum before it,
    // starting from zero.
    EXPECT_EQ(kestrum::parity::gradient(j3, f3, 3, 1)[0],
              std::fma(0.3, 0.9, std::fma(0.7, 0.11, std::fma(0.1, 0.3, 0.0))));
    const std::vector<double> j5{0.1, 0.7, 0.3, 1.3, 0.77};
    const std::vector<double> f5{0.3, 0.11, 0.9, 0.01, 3.3};
    // With five rows the first four are split: rows 0 and 2 go to this accumulator, rows 1 and 3
    // to the other.
    const double a = std::fma(0.3, 0.9, std::fma(0.1, 0.3, 0.0));
    const double b = std::fma(1.3, 0.01, std::fma(0.7, 0.11, 0.0));
    // The leftover fifth row is fused onto the sum of the two accumulators, not onto one of them.
    EXPECT_EQ(kestrum::parity::gradient(j5, f5, 5, 1)[0], std::fma(0.77, 3.3, a + b));
}

TEST(Loss, RhoValuesAtTheBreakpoints) {
    struct Case {
        LossKind kind;
        // The loss and its first and second derivatives by z, where z is the squared scaled
        // residual.
        double z, rho0, rho1, rho2;
    };
    // Huber at z = 4 is past its breakpoint at 1: 2 * sqrt(4) - 1 = 3, the slope is 1 / sqrt(4) =
    // 0.5, and the second derivative is -0.5 / 8 = -0.0625. At z = 1 the quadratic branch still
    // applies, giving 1, 1 and 0. Arctan's second derivative is -2z over a square, so at z = 0 it
    // is negative zero.
    const Case cases[] = {
        {LossKind::Huber, 1.0, 1.0, 1.0, 0.0},   {LossKind::Huber, 4.0, 3.0, 0.5, -0.0625},
        {LossKind::SoftL1, 0.0, 0.0, 1.0, -0.5}, {LossKind::Cauchy, 0.0, 0.0, 1.0, -1.0},
        {LossKind::Arctan, 0.0, 0.0, 1.0, -0.0}, {LossKind::Linear, 2.5, 2.5, 1.0, 0.0},
    };
    for (const auto& c : cases) {
        const std::vector<double> z{c.z};
        auto rho = loss::rho_maybe_with(c.kind, z, false, nullptr);
        ASSERT_TRUE(rho);
        EXPECT_EQ(rho->rho0[0], c.rho0);
        EXPECT_EQ(rho->rho1[0], c.rho1);
        EXPECT_EQ(rho->rho2[0], c.rho2);
        // EXPECT_EQ treats 0.0 and -0.0 as equal, so the sign needs its own check.
        EXPECT_EQ(std::signbit(rho->rho2[0]), std::signbit(c.rho2));
    }
    // A NaN fails every ordered comparison, so it could slip into either Huber branch; all three
    // outputs have to stay NaN.
    const std::vector<double> nan{kNaN};
    auto rho = loss::rho_maybe_with(LossKind::Huber, nan, false, nullptr);
    EXPECT_TRUE(std::isnan(rho->rho0[0]) && std::isnan(rho->rho1[0]) && std::isnan(rho->rho2[0]));
}

TEST(Loss, BackendPowerAskedOnlyWithValuesAndLengthChecked) {
    SvdOnly backend;
    // Both values are at most 1, so Huber needs no power for them and the backend must not be
    // asked with an empty list.
    const std::vector<double> small{0.25, 1.0};
    ASSERT_TRUE(loss::rho_maybe_with(LossKind::Huber, small, false, &backend));
    EXPECT_EQ(backend.power_calls, 0);
    backend.short_power = true;
    // SoftL1 needs a power for each of the three values; the backend returns two.
    const std::vector<double> three{0.5, 2.0, 3.0};
    auto err = loss::rho_maybe_with(LossKind::SoftL1, three, false, &backend);
    ASSERT_FALSE(err);
    EXPECT_EQ(err.error().kind, loss::LossError::Kind::HostPowerLength);
    EXPECT_EQ(err.error().to_trf().text(), "host power result has length 2, expected 3");
}

// With f = 100 and scale 1, z is 10000. The first derivative is about 1e-4 and the curvature term
// about -2e-4, so their sum is negative and is replaced by the double epsilon of 2 to the -52. Its
// square root, 2 to the -26, scales the Jacobian.
TEST(Loss, FarOutliersAreScaledWithTheSquareRootOfEpsilon) {
    const loss::LossFunction cauchy{1.0, LossKind::Cauchy};
    std::vector<double> f{100.0};
    std::vector<double> j{2.0};
    auto rho = cauchy.evaluate_with(f, nullptr);
    ASSERT_TRUE(loss::scale_for_robust_loss(j, f, *rho, 1));
    EXPECT_EQ(j[0], 2.0 * 0x1p-26);
    // One residual and one parameter call for a single entry, so two entries are refused.
    std::vector<double> short_jac{1.0, 2.0};
    auto bad = loss::scale_for_robust_loss(short_jac, f, *rho, 1);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().to_trf().text(), "jac has length 2, expected 1");
    EXPECT_EQ(short_jac[0], 1.0);  // nothing applied
}

TEST(TrfErrors, TextsOfTheSetUpChecks) {
    struct Case {
        std::vector<double> x0;
        std::optional<std::size_t> max_nfev;
        LossKind loss;
        double f_scale;
        int m;            // residuals returned
        double bad = 0.0; // value put in the first residual
        // Empty means the solve has to succeed.
        std::string text;
        // Tells checks made before the first residual call from those that need its result.
        bool fun_called;
    };
    // The linear loss ignores f_scale, which is why -2.0 passes there but not with Huber. An
    // infinite scale is refused, while a tiny positive one such as 1e-5 is accepted. Size errors
    // and non-finite residuals can only be seen after the callback has run.
    const Case cases[] = {
        {{}, std::nullopt, LossKind::Linear, 1.0, 3, 0.0, "parameter vector x0 is empty (n == 0)", false},
        {{1.0, kNaN}, std::nullopt, LossKind::Linear, 1.0, 3, 0.0, "x0 contains a non-finite (NaN/Inf) entry", false},
        {{1.0, 2.0}, 0, LossKind::Linear, 1.0, 3, 0.0, "max_nfev must be None or a positive integer, got Some(0)", false},
        {{1.0, 2.0}, std::nullopt, LossKind::SoftL1, 0.0, 3, 0.0, "f_scale must be finite and > 0 for a robust loss, got 0.0", false},
        {{1.0, 2.0}, std::nullopt, LossKind::Huber, -2.0, 3, 0.0, "f_scale must be finite and > 0 for a robust loss, got -2.0", false},
        {{1.0, 2.0}, std::nullopt, LossKind::Cauchy, 1e-5, 3, 0.0, "", true},
        {{1.0, 2.0}, std::nullopt, LossKind::Arctan, kInf, 3, 0.0, "f_scale must be finite and > 0 for a robust loss, got inf", false},
        {{1.0, 2.0, 3.0}, std::nullopt, LossKind::Linear, 1.0, 2, 0.0, "m < n: dense exact trust-region requires m >= n, got m=2, n=3", true},
        {{1.0, 2.0}, std::nullopt, LossKind::Linear, 1.0, 0, 0.0, "residual vector is empty (m == 0)", true},
        {{1.0, 2.0}, std::nullopt, LossKind::Linear, 1.0, 3, kNaN, "residuals are not finite at the initial point", true},
        {{1.0, 2.0}, std::nullopt, LossKind::Linear, -2.0, 3, 0.0, "", true},
    };
    for (const auto& c : cases) {
        int calls = 0;
        const trf::ResidualFn fun = [&](std::span<const double> x, std::vector<double>& out) {
            ++calls;
            // Gives x[0], 1 + x[1] and then ones when bad is 0. With a NaN in the first entry,
            // adding x[0] below leaves it NaN.
            out.assign(static_cast<std::size_t>(c.m), 1.0);
            if (c.m > 0) out[0] = c.bad;
            for (std::size_t i = 0; i < out.size() && i < x.size(); ++i) out[i] = out[i] + x[i];
        };
        const trf::JacobianFn jac = [&](std::span<const double> x, std::span<const double> f, std::vector<double>& out) {
            out.assign(f.size() * x.size(), 0.0);
            // The residuals are x plus constants, so the derivative is ones on the diagonal and
            // zeros elsewhere.
            for (std::size_t i = 0; i < f.size() && i < x.size(); ++i) out[i * x.size() + i] = 1.0;
        };
        trf::TrfOptions o;
        o.max_nfev = c.max_nfev;
        o.loss = c.loss;
        o.f_scale = c.f_scale;
        auto r = trf::trf_no_bounds(fun, jac, c.x0, kNative, o);
        if (c.text.empty()) {
            EXPECT_TRUE(r) << r.error().text();
        } else {
            ASSERT_FALSE(r) << c.text;
            EXPECT_EQ(r.error().text(), c.text);
        }
        EXPECT_EQ(calls > 0, c.fun_called) << c.text;
    }
}

TEST(TrfErrors, CallbackLengthsAndScalesAfterFirstEvaluation) {
    ExpFit fit;
    const std::vector<double> x0{1.0, -0.5};
    // Five samples and two parameters need ten entries; this returns five.
    trf::JacobianFn short_jac = [](std::span<const double>, std::span<const double>, std::vector<double>& out) {
        out.assign(5, 0.0);
    };
    auto r = trf::trf_no_bounds(fit.fun(), short_jac, x0, kNative, {});
    EXPECT_EQ(r.error().text(), "Jacobian has length 5, expected m*n = 10");

    trf::TrfOptions o;
    o.x_scale = trf::XScale::array({1.0, 2.0, 3.0});
    // Cleared so that the counts below cover the next solve alone.
    fit.residual_calls = fit.jacobian_calls = 0;
    r = trf::trf_no_bounds(fit.fun(), fit.jac(), x0, kNative, o);
    // The length of x_scale is checked only after the start point has been evaluated once, as the
    // two counters show.
    EXPECT_EQ(r.error().text(), "x_scale has length 3, expected 2");
    EXPECT_EQ(fit.residual_calls, 1);
    EXPECT_EQ(fit.jacobian_calls, 1);
    o.x_scale = trf::XScale::array({1.0, 0.0});
    r = trf::trf_no_bounds(fit.fun(), fit.jac(), x0, kNative, o);
    EXPECT_EQ(r.error().text(), "x_scale[1] must be finite and > 0, got 0.0");
    // The small but positive first entry is accepted, so the message names index 1.
    o.x_scale = trf::XScale::array({1e-5, kNaN});
    r = trf::trf_no_bounds(fit.fun(), fit.jac(), x0, kNative, o);
    EXPECT_EQ(r.error().text(), "x_scale[1] must be finite and > 0, got NaN");

    // A residual that changes length at the first trial point.
    int calls = 0;
    // The first call returns five residuals and fixes m; from the second call on one is missing.
    const trf::ResidualFn shrinking = [&](std::span<const double> x, std::vector<double>& out) {
        fit.fun()(x, out);
        if (++calls > 1) out.pop_back();
    };
    r = trf::trf_no_bounds(shrinking, fit.jac(), x0, kNative, {});
    EXPECT_EQ(r.error().text(), "residual callback returned length 4, expected m = 5");
}

TEST(Trf, SolvesAndStopsOnTheRightTests) {
    ExpFit fit;
    const std::vector<double> x0{1.0, -0.5};
    auto r = trf::trf_no_bounds(fit.fun(), fit.jac(), x0, kNative, {});
    ASSERT_TRUE(r);
    EXPECT_GT(r->status, 0);
    // The data are rounded samples, so the tolerance only asks for the right neighbourhood.
    EXPECT_NEAR(r->x[0], 1.99, 0.05);
    EXPECT_NEAR(r->x[1], -1.0, 0.05);
    EXPECT_EQ(r->fun.size(), 5u);
    EXPECT_EQ(r->jac.size(), 10u);
    // The optimality is the largest absolute gradient entry, recomputed here from the returned
    // gradient.
    double largest = 0.0;
    for (double g : r->grad) largest = std::max(largest, std::fabs(g));
    EXPECT_EQ(r->optimality, largest);
    // Every Jacobian call made by the solver has to show up in njev.
    EXPECT_EQ(static_cast<std::size_t>(fit.jacobian_calls), r->njev);

    // Budget of one: the start point, no SVD, status 0.
    trf::TrfOptions one;
    // The evaluation of the start point uses up the whole budget, so no trial step is possible and
    // x stays at x0.
    one.max_nfev = 1;
    r = trf::trf_no_bounds(fit.fun(), fit.jac(), x0, kNative, one);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->x, x0);
    EXPECT_EQ((std::tuple{r->nfev, r->njev, r->status}), (std::tuple{1u, 1u, 0}));

    // A start point with zero gradient stops at once with status 1.
    fit.y = {1.0, 1.0, 1.0, 1.0, 1.0};
    // a = 1 and b = 0 give exactly 1 at each sample, so residuals, gradient and cost are exactly
    // zero.
    const std::vector<double> exact{1.0, 0.0};
    r = trf::trf_no_bounds(fit.fun(), fit.jac(), exact, kNative, {});
    ASSERT_TRUE(r);
    EXPECT_EQ((std::tuple{r->nfev, r->njev, r->status, r->cost}), (std::tuple{1u, 1u, 1, 0.0}));
}

TEST(Trf, GradientEqualToGtolDoesNotStop) {
    // r(x) = x - 1 from x = 1 + gtol: the gradient equals gtol exactly.
    const double gtol = 0.25;
    const trf::ResidualFn fun = [](std::span<const double> x, std::vector<double>& out) { out = {x[0] - 1.0}; };
    const trf::JacobianFn jac = [](std::span<const double>, std::span<const double>, std::vector<double>& out) {
        out = {1.0};
    };
    trf::TrfOptions o;
    o.gtol = gtol;
    const std::vector<double> x0{1.25};
    auto r = trf::trf_no_bounds(fun, jac, x0, kNative, o);
    ASSERT_TRUE(r);
    // A second evaluation shows that the test is strictly less than; with less or equal the solver
    // would stop at the start point.
    EXPECT_GT(r->nfev, 1u);
    // The Gauss-Newton step is -0.25 and lands exactly on the solution.
    EXPECT_EQ(r->x[0], 1.0);
}

TEST(Trf, NonFiniteTrialResidualsShrinkTheRadiusUntilTheBudgetEnds) {
    // Every trial point is infinite: x stays, the budget is spent.
    int calls = 0;
    const trf::ResidualFn fun = [&](std::span<const double> x, std::vector<double>& out) {
        // The gradient at 0.5 is -2.5 + 1.5 = -1, so the solver has a reason to move.
        out = {x[0] - 3.0, x[0] + 1.0};
        // The start point has to be finite, since a non-finite one is refused at once; only later
        // calls return infinity.
        if (calls++ > 0) out[1] = kInf;
    };
    const trf::JacobianFn jac = [](std::span<const double>, std::span<const double>, std::vector<double>& out) {
        out = {1.0, 1.0};
    };
    trf::TrfOptions o;
    o.max_nfev = 6;
    const std::vector<double> x0{0.5};
    auto r = trf::trf_no_bounds(fun, jac, x0, kNative, o);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->x, x0);
    // Six evaluations but one Jacobian: no step was accepted, so there was no new point at which
    // to compute it again.
    EXPECT_EQ((std::tuple{r->nfev, r->njev, r->status}), (std::tuple{6u, 1u, 0}));
}

TEST(Trf, NonFiniteJacobianEndsWithAnErrorInsteadOfHangingOrConverging) {
    ExpFit fit;
    const std::vector<double> x0{1.0, -0.5};
    // All-NaN (gradient entirely NaN) and partly NaN Jacobians: neither may
    // pass the gradient test; the SVD refuses the matrix.
    for (std::size_t bad : {10u, 1u}) {
        const trf::JacobianFn nan_jac = [&](std::span<const double> x, std::span<const double> f,
                                            std::vector<double>& out) {
            fit.jac()(x, f, out);
            // Ten replaces the full matrix. One replaces only the first row's entry for a, so one
            // gradient component is NaN and the other stays finite.
            for (std::size_t k = 0; k < bad; ++k) out[k] = kNaN;
        };
        auto r = trf::trf_no_bounds(fit.fun(), nan_jac, x0, kNative, {});
        ASSERT_FALSE(r) << bad;
        EXPECT_EQ(r.error().kind, TrfError::Kind::Backend);
        // Finding the prefix at position 0 checks only how the text starts; the remainder comes
        // from the backend.
        EXPECT_EQ(r.error().text().rfind("host numerics backend error: host numerics backend failed: ", 0), 0u);
    }
}

TEST(Numerics, DecliningBackendEqualsNative) {
    ExpFit fit;
    const std::vector<double> x0{1.0, -0.5};
    // Both flags stay false, so it declines the two operations and supplies just the SVD.
    SvdOnly declining;
    for (auto kind : {LossKind::Linear, LossKind::SoftL1, LossKind::Huber, LossKind::Arctan}) {
        for (auto scale : {trf::XScale::one(), trf::XScale::jac()}) {
            trf::TrfOptions o;
            o.loss = kind;
            // At x0 the first residual is -1, which is ten times this scale, so z is 100 and the
            // robust branches with their powers are reached.
            o.f_scale = 0.1;
            o.x_scale = scale;
            auto a = trf::trf_no_bounds(fit.fun(), fit.jac(), x0, kNative, o);
            auto b = trf::trf_no_bounds(fit.fun(), fit.jac(), x0, declining, o);
            ASSERT_TRUE(a && b);
            // Exact equality: declining must lead to the same arithmetic as the native backend,
            // not merely to a close result.
            EXPECT_EQ(a->x, b->x);
            EXPECT_EQ(a->cost, b->cost);
            EXPECT_EQ(a->nfev, b->nfev);
        }
    }
    const veldrian_core::astro::math::portable::PortableNumerics portable;
    auto p = trf::trf_no_bounds(fit.fun(), fit.jac(), x0, portable, {});
    ASSERT_TRUE(p);
    // Only convergence is asked of this backend; its last bits may differ from the native ones.
    EXPECT_GT(p->status, 0);
}

TEST(Numerics, WrongLengthAnswersAreInvalidSvdOutput) {
    ExpFit fit;
    const std::vector<double> x0{1.0, -0.5};
    SvdOnly bad;
    // With two parameters the matvec should return two entries and returns one.
    bad.short_row_major = true;
    auto r = trf::trf_no_bounds(fit.fun(), fit.jac(), x0, bad, {});
    EXPECT_EQ(r.error().text(), "invalid SVD output: BLAS U transpose matvec returned length 1, expected 2");

    SvdOnly short_power;
    short_power.short_power = true;
    trf::TrfOptions o;
    // A robust loss is needed here because the linear loss would not ask for powers.
    o.loss = LossKind::SoftL1;
    r = trf::trf_no_bounds(fit.fun(), fit.jac(), x0, short_power, o);
    EXPECT_EQ(r.error().text(), "host power result has length 4, expected 5");

    // A 3 by 2 matrix needs six values.
    const std::vector<double> five(5, 1.0);
    auto svd = kNative.svd(five, 3, 2);
    ASSERT_FALSE(svd);
    EXPECT_EQ(svd.error().text(), "SVD input has length 5, expected 3x2 = 6");
}

TEST(Subproblem, GaussNewtonStepInsideTheRegionIsTakenAsIs) {
    // J = diag(2, 1): U = I, s = (2, 1), V^T = I.
    const std::vector<double> uf{1.0, 0.5};
    // The Gauss-Newton step is -uf / s = (-0.5, -0.5) with length about 0.71, well inside the
    // radius 10. The initial alpha of 3 is then ignored and 0 is returned.
    const std::vector<double> s{2.0, 1.0};
    const std::vector<double> vt{1.0, 0.0, 0.0, 1.0};
    auto step = trf::solve_lsq_trust_region_impl(2, 2, uf, s, vt, 10.0, 3.0, nullptr);
    ASSERT_TRUE(step);
    EXPECT_EQ(step->alpha, 0.0);
    EXPECT_EQ(step->p, (std::vector<double>{-0.5, -0.5}));
    // A small radius puts the step on the boundary.
    step = trf::solve_lsq_trust_region_impl(2, 2, uf, s, vt, 0.1, 0.0, nullptr);
    ASSERT_TRUE(step);
    EXPECT_GT(step->alpha, 0.0);
    // The step is scaled to the radius at the end, which is why the tolerance can be this tight.
    EXPECT_NEAR(std::hypot(step->p[0], step->p[1]), 0.1, 1e-15);
}

TEST(Subproblem, RankDeficientStartsFromAThousandthOfTheUpperBound) {
    const std::vector<double> uf{1.0, 0.5};
    // The zero singular value rules out a Gauss-Newton step, so the search over alpha has to run.
    const std::vector<double> s{2.0, 0.0};
    const std::vector<double> vt{1.0, 0.0, 0.0, 1.0};
    const std::vector<double> suf{2.0, 0.0};
    // alpha_upper = |suf| / delta = 4, so the first alpha is 0.004, where phi
    // already lies within 1 % of delta: one Newton update is still applied.
    const double delta = 0.5;
    // The step length at 0.004 is 2 / (4 + 0.004), about 0.4995, so phi is about -0.0005, well
    // within the limit of 0.005.
    auto pd = trf::phi_and_derivative(0.004, suf, s, delta, nullptr);
    ASSERT_TRUE(pd);
    ASSERT_LT(std::fabs(pd->phi), 0.01 * delta);
    auto step = trf::solve_lsq_trust_region_impl(2, 2, uf, s, vt, delta, 0.0, nullptr);
    ASSERT_TRUE(step);
    // The Newton update written out with the same grouping as the solver, so that the comparison
    // can be exact. It brings alpha close to zero, where 2 / 4 equals delta.
    EXPECT_EQ(step->alpha, 0.004 - ((delta + pd->phi) * (pd->phi / pd->derivative)) / delta);
    EXPECT_NEAR(std::hypot(step->p[0], step->p[1]), delta, 1e-15);
    // suf is zero in the second direction, so the step has no part there.
    EXPECT_EQ(step->p[1], 0.0);
}

TEST(JacScale, ZeroColumnsAndMonotoneUpdates) {
    const std::vector<double> j{3.0, 0.0, 4.0, 0.0};  // 2 x 2, second column zero
    auto first = trf::compute_jac_scale(j, 2, 2, std::nullopt);
    ASSERT_TRUE(first);
    // The second part holds the column norms: sqrt(9 + 16) = 5, and 1 in place of the zero norm to
    // avoid a division by zero. The first part holds their reciprocals.
    EXPECT_EQ(first->second, (std::vector<double>{5.0, 1.0}));
    EXPECT_EQ(first->first, (std::vector<double>{0.2, 1.0}));
    const std::vector<double> smaller{0.3, 0.0, 0.4, 0.0};
    const std::vector<double> old{5.0, kNaN};
    auto next = trf::compute_jac_scale(smaller, 2, 2, std::span<const double>(old));
    ASSERT_TRUE(next);
    // The new norm is 0.5 but the larger old value wins, so scale_inv does not shrink between
    // calls.
    EXPECT_EQ(next->second[0], 5.0);
    EXPECT_EQ(next->second[1], 0.0);  // NaN ignored, zero kept
    // A previous scale of the wrong length is refused before it is used.
    auto bad = trf::compute_jac_scale(j, 2, 2, std::span<const double>(std::vector<double>{1.0}));
    EXPECT_EQ(bad.error().text(), "scale_inv_old has length 1, expected 2");
}

TEST(Jacobian2Point, StepFollowsTheSignAndDividesByTheRepresentedStep) {
    std::vector<double> seen;
    const trf::ResidualFn fun = [&](std::span<const double> x, std::vector<double>& out) {
        // Keeps the last point evaluated, which is the one with the second parameter moved.
        seen.assign(x.begin(), x.end());
        out = {x[0] * x[0], x[1]};
    };
    const std::vector<double> x{-3.0, 0.5};
    const std::vector<double> f0{9.0, 0.5};
    std::vector<double> out;
    std::vector<double> scratch;
    ASSERT_TRUE(trf::jacobian_2point(fun, x, f0, out, scratch));
    // The relative step is 2 to the -26, times the larger of 1 and |x|, with the sign of x. For -3
    // that moves further away from zero.
    const double h0 = -3.0 * 0x1p-26;
    // The step is measured again after the addition, because rounding can make it differ from the
    // one requested.
    const double dx0 = (-3.0 + h0) - -3.0;
    EXPECT_EQ(out[0], ((-3.0 + h0) * (-3.0 + h0) - 9.0) / dx0);
    // |0.5| is below 1, so the step is the plain 2 to the -26.
    EXPECT_EQ(seen[1], 0.5 + 0x1p-26);
    EXPECT_EQ(out[3], ((0.5 + 0x1p-26) - 0.5) / ((0.5 + 0x1p-26) - 0.5));

    // Switches the length depending on the buffer it gets: a buffer of two comes back with three
    // entries.
    const trf::ResidualFn varying = [&](std::span<const double>, std::vector<double>& out2) {
        out2.assign(out2.size() == 2 ? 3 : 2, 0.0);
    };
    // Sets the buffer to two entries, so that the first perturbed call returns three.
    scratch.assign(2, 0.0);
    auto r = trf::jacobian_2point(varying, x, f0, out, scratch);
    EXPECT_EQ(r.error().text(), "residual callback returned length 3, expected m = 2");
}

namespace {
// A model without its own Jacobian whose residual length drifts away from x0.
struct Drifting : kestrum::model::ResidualModel {
    void residual(std::span<const double> x, std::vector<double>& out) const override {
        // Four residuals at exactly x = 1, three anywhere else, so the point moved by the
        // difference step no longer matches the start.
        out.assign(x[0] == 1.0 ? 4 : 3, x[0]);
    }
};
}  // namespace

TEST(Model, FailedDefaultJacobianIsReportedAsEmpty) {
    const Drifting model;
    const std::vector<double> x0{1.0};
    auto r = kestrum::model::solve_model_with(model, x0, kNative, {});
    ASSERT_FALSE(r);
    // The length error inside the default Jacobian is not passed on. The solver sees an empty
    // matrix and compares 0 with 4 residuals times 1 parameter.
    EXPECT_EQ(r.error().text(), "Jacobian has length 0, expected m*n = 4");
}
