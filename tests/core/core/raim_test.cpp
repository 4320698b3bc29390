/*
 * Checks the statistics behind residual-based fault detection, from distribution quantiles through
 * pseudorange variances and weights to the final test. The parts build on each other: a chi-square
 * quantile supplies the threshold, weights normalize the residuals, and their squared sum is
 * compared with that threshold. Redundancy is the satellite count minus three position unknowns
 * and one clock per system, unless a clock count is given explicitly. Refusals are compared by
 * error code, and several cases hold more than one bad input to pin the order of the checks.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "quality/chi_square.hpp"
#include "quality/raim.hpp"
#include "quality/weights.hpp"

namespace q = veldrian_core::quality;
using q::QualityError;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

using Sats = std::vector<std::string>;
using Values = std::vector<double>;

// With no arguments this selects weighting by the variances passed with the residuals, so a call
// without variances is refused. An empty n_systems leaves the clock count to be derived from the
// satellite names or taken from the solution.
q::RaimOptions options(q::RaimWeights weights = {}, std::optional<std::int64_t> n_systems = std::nullopt,
                       double p_fa = q::RAIM_DEFAULT_P_FA) {
    return q::RaimOptions{n_systems, std::move(weights), p_fa};
}

q::RaimWeights unit() { return {q::RaimWeights::Unit{}}; }
// Builds weights that multiply squared residuals, so they act as inverse variances. Satellites
// absent from the map weigh 1.
q::RaimWeights by_sat(std::map<std::string, double, std::less<>> w) { return {q::RaimWeights::BySatellite{std::move(w)}}; }

}  // namespace

TEST(ChiSquare, QuantilesAndDistribution) {
    struct Case {
        std::uint64_t dof;
        double p;
        double expected;
    };
    // The third case can be checked by hand: with two degrees of freedom the median solves 1 -
    // e^(-x/2) = 0.5, so x = 2 ln 2 = 1.386.
    for (const auto& c : {Case{1, 0.95, 3.8414588206941245}, Case{4, 0.999, 18.466826952903048},
                          Case{2, 0.5, 1.3862943611198906}, Case{30, 0.01, 14.953456528455435}}) {
        const auto x = q::chi2_inv(c.dof, c.p);
        ASSERT_TRUE(x) << c.dof;
        EXPECT_NEAR(*x, c.expected, 1e-12 * c.expected) << c.dof << " " << c.p;
        // Feeding the quantile back into the distribution checks that the two functions agree with
        // each other, not just with the table.
        EXPECT_NEAR(q::chi2_cdf(*x, static_cast<double>(c.dof)), c.p, 1e-12);
    }
    EXPECT_NEAR(q::chi2_cdf(3.841459, 1.0), 0.95, 1e-7);
    // Two degrees of freedom have the closed form 1 - e^(-x/2), on both branches.
    for (double x : {0.5, 3.0, 7.0, 40.0}) EXPECT_NEAR(q::chi2_cdf(x, 2.0), 1.0 - std::exp(-x / 2.0), 1e-14) << x;
    // Zero and negative arguments lie at or below the support and give exactly 0, while a far tail
    // saturates at exactly 1.
    EXPECT_EQ(q::chi2_cdf(0.0, 3.0), 0.0);
    EXPECT_EQ(q::chi2_cdf(-1.0, 3.0), 0.0);
    EXPECT_EQ(q::chi2_cdf(1e6, 3.0), 1.0);
}

TEST(ChiSquare, QuantileRefusals) {
    // Doubles just below 1 are about 1.1e-16 apart, so 1.0 - 1e-17 rounds to 1.0 and is refused
    // like p = 1 itself.
    for (double p : {0.0, 1.0, -0.1, 1.5, kNaN, kInf, 1.0 - 1e-17}) {
        EXPECT_EQ(q::chi2_inv(3, p).error(), QualityError::InvalidProbability) << p;
    }
    EXPECT_EQ(q::chi2_inv(0, 0.5).error(), QualityError::InvalidDof);
    // The probability is checked before the degrees of freedom.
    EXPECT_EQ(q::chi2_inv(0, kNaN).error(), QualityError::InvalidProbability);
}

TEST(StudentT, TwoSidedQuantiles) {
    // Fractional and very small or large degrees of freedom: the screens
    // pass pooled redundancies, rarely whole.
    struct Case {
        double dof, alpha, t;
    };
    for (const auto& c : {Case{1.0, 0.05, 12.706204736174705}, Case{2.0, 0.05, 4.302652729749464},
                          Case{10.0, 0.05, 2.2281388519862753}, Case{30.0, 0.05, 2.042272456301238},
                          Case{5.0, 0.001, 6.86882662588111}, Case{2.5, 0.01, 7.163728138948786},
                          Case{0.7, 0.05, 36.611415031588706}, Case{400.3, 1e-4, 3.930154944515848},
                          Case{1e5, 0.05, 1.95998770753461}, Case{3.2, 1e-6, 101.74214993457397}}) {
        // The tolerance scales with the expected value, since the quantiles range from about 2 to
        // over 100.
        EXPECT_NEAR(q::student_t_two_sided(c.dof, c.alpha), c.t, 1e-10 * c.t) << c.dof << " " << c.alpha;
    }
    // With alpha = 1 the two tails cover the whole distribution, so the quantile is exactly 0.
    EXPECT_EQ(q::student_t_two_sided(3.0, 1.0), 0.0);
    // Unusable degrees of freedom give infinity instead of an error. No finite statistic exceeds
    // it, so a caller that compares against the quantile rejects nothing. Infinite degrees of
    // freedom are treated the same way, not as the normal limit.
    for (double dof : {0.0, -1.0, std::numeric_limits<double>::infinity()}) {
        EXPECT_TRUE(std::isinf(q::student_t_two_sided(dof, 0.05))) << dof;
    }
}

TEST(FisherF, UpperQuantiles) {
    // Fractional and lopsided degrees of freedom, as pooled redundancies give.
    struct Case {
        double n, d, alpha, f;
    };
    for (const auto& c : {Case{2.0, 101.0, 0.001, 7.402500462568896}, Case{1.0, 1.0, 0.001, 405284.0679028482},
                          Case{4.0, 19.1, 0.001, 7.247499844775022}, Case{2.5, 7.3, 0.05, 4.417589999800339},
                          Case{30.0, 1000.0, 1e-6, 2.8095387557422193}, Case{1.0, 200.0, 0.5, 0.4565953715106427}}) {
        const double f = q::f_upper_quantile(c.alpha, c.n, c.d);
        EXPECT_NEAR(f, c.f, 1e-9 * c.f) << c.n << " " << c.d << " " << c.alpha;
        // The tail is compared relative to alpha: for alpha = 1e-6 a fixed tolerance of 1e-9 would
        // accept an error a thousand times larger in proportion.
        EXPECT_NEAR(q::f_upper_tail(f, c.n, c.d), c.alpha, 1e-9 * c.alpha);
    }
    // The limits follow the upper tail: all the probability lies above 0, and none lies above
    // infinity. Zero degrees of freedom on either side also give infinity, not an error.
    EXPECT_EQ(q::f_upper_quantile(1.0, 2.0, 3.0), 0.0);
    EXPECT_TRUE(std::isinf(q::f_upper_quantile(0.0, 2.0, 3.0)));
    EXPECT_TRUE(std::isinf(q::f_upper_quantile(0.05, 0.0, 3.0)));
    EXPECT_TRUE(std::isinf(q::f_upper_quantile(0.05, 2.0, 0.0)));
}

TEST(LogGamma, KnownValues) {
    // The logarithm is zero at 1 and 2, so these two need an absolute tolerance; a relative one
    // would shrink to nothing.
    EXPECT_NEAR(q::log_gamma(1.0), 0.0, 1e-14);
    EXPECT_NEAR(q::log_gamma(2.0), 0.0, 1e-14);
    EXPECT_NEAR(q::log_gamma(0.5), 0.5723649429247001, 1e-14);  // ln sqrt(pi)
    EXPECT_NEAR(q::log_gamma(10.0), 12.801827480081469, 1e-12);  // ln 9!
    EXPECT_NEAR(q::log_gamma(0.1), 2.252712651734206, 1e-13);
    EXPECT_NEAR(q::log_gamma(150.5), std::lgamma(150.5), 1e-11);
}

TEST(PseudorangeVariance, ModelValues) {
    const q::PseudorangeVarianceOptions defaults;
    // The expected values fit a^2 + b^2 / sin^2(elevation) with a^2 = b^2 = 0.09: at 30 degrees
    // 0.09 + 0.09 / 0.25 = 0.45, and at 90 degrees 0.09 + 0.09 = 0.18. The sign of the elevation
    // does not matter.
    EXPECT_NEAR(*q::pseudorange_variance(30.0, defaults), 0.45, 1e-15);
    EXPECT_EQ(*q::pseudorange_variance(-30.0, defaults), *q::pseudorange_variance(30.0, defaults));
    EXPECT_NEAR(*q::pseudorange_variance(90.0, defaults), 0.18, 1e-15);
    EXPECT_NEAR(*q::pseudorange_variance(-90.0, defaults), 0.18, 1e-15);

    q::PseudorangeVarianceOptions flat;
    flat.b_m = 0.0;
    // Elevation 0 is accepted once b is 0, because the term that would divide by a zero sine is
    // gone. With the default b the same elevation is refused.
    EXPECT_EQ(*q::pseudorange_variance(0.0, flat), 0.09);

    q::PseudorangeVarianceOptions cn0;
    cn0.model = q::PseudorangeVarianceModel::ElevationCn0;
    cn0.cn0_dbhz = 45.0;
    // The C/N0 term is scale * 10^(-C/N0 / 10), so 45 dB-Hz adds 10^-4.5, about 3.2e-5, at the
    // default scale of 1.
    EXPECT_NEAR(*q::pseudorange_variance(30.0, cn0) - *q::pseudorange_variance(30.0, defaults), std::pow(10.0, -4.5),
                1e-15);
    // C/N0 alone can carry the whole variance.
    cn0.a_m = 0.0;
    cn0.b_m = 0.0;
    cn0.cn0_scale_m2 = 100.0;
    EXPECT_NEAR(*q::pseudorange_variance(0.0, cn0), 100.0 * std::pow(10.0, -4.5), 1e-15);
}

TEST(PseudorangeVariance, RefusalsInCheckOrder) {
    // Starts from the defaults and applies one edit, so each case differs from a valid set only in
    // the fields it names.
    auto with = [](auto edit) {
        q::PseudorangeVarianceOptions o;
        edit(o);
        return o;
    };
    struct Case {
        const char* name;
        double elevation;
        q::PseudorangeVarianceOptions options;
        QualityError expected;
    };
    // Elevation comes before the parameters, as the 90.5 case with a NaN a_m shows. A C/N0 value
    // is demanded only by the model that uses it. Finite inputs can still be refused for their
    // result: all-zero terms give no variance to invert, and 1e200 overflows when squared.
    const std::vector<Case> cases = {
        {"elevation 0", 0.0, {}, QualityError::InvalidElevation},
        {"elevation -0", -0.0, {}, QualityError::InvalidElevation},
        {"elevation 90.5 before parameters", 90.5, with([](auto& o) { o.a_m = kNaN; }), QualityError::InvalidElevation},
        {"nan elevation", kNaN, {}, QualityError::InvalidElevation},
        {"infinite elevation", -kInf, {}, QualityError::InvalidElevation},
        {"negative a", 30.0, with([](auto& o) { o.a_m = -0.1; }), QualityError::InvalidParameter},
        {"infinite b", 30.0, with([](auto& o) { o.b_m = kInf; }), QualityError::InvalidParameter},
        {"nan scale", 30.0, with([](auto& o) { o.cn0_scale_m2 = kNaN; }), QualityError::InvalidParameter},
        {"missing cn0", 30.0, with([](auto& o) { o.model = q::PseudorangeVarianceModel::ElevationCn0; }),
         QualityError::MissingCn0},
        {"negative cn0", 30.0,
         with([](auto& o) {
             o.model = q::PseudorangeVarianceModel::ElevationCn0;
             o.cn0_dbhz = -1.0;
         }),
         QualityError::InvalidParameter},
        {"all zero", 30.0,
         with([](auto& o) {
             o.a_m = 0.0;
             o.b_m = 0.0;
         }),
         QualityError::InvalidParameter},
        {"overflowing a", 30.0, with([](auto& o) { o.a_m = 1e200; }), QualityError::InvalidParameter},
    };
    for (const auto& c : cases) {
        const auto got = q::pseudorange_variance(c.elevation, c.options);
        ASSERT_FALSE(got) << c.name;
        EXPECT_EQ(got.error(), c.expected) << c.name;
    }
}

TEST(WeightTables, DropRefusedEntriesAndKeepTheLaterDuplicate) {
    // G07 appears twice, at 30 and then 90 degrees, and E11 and R05 have elevations the variance
    // model refuses. That leaves C20, G02 and G07.
    const std::vector<q::WeightEntry> entries = {
        {"G07", 30.0, std::nullopt}, {"E11", 95.0, std::nullopt}, {"G02", 90.0, std::nullopt},
        {"R05", 0.0, std::nullopt},  {"G07", 90.0, std::nullopt}, {"C20", 90.0, 45.0},
    };
    const q::PseudorangeVarianceOptions defaults;
    const auto weights = q::weight_vector(entries, defaults);
    const auto sig = q::sigmas(entries, defaults);
    ASSERT_EQ(weights.size(), 3u);
    EXPECT_EQ(weights.begin()->first, "C20");  // ordered by satellite text
    // The later G07 entry wins: its variance is 0.18, weight about 5.56, where the first entry
    // would have given 0.45 and 2.22.
    EXPECT_NEAR(weights.at("G07"), 1.0 / 0.18, 1e-12);
    EXPECT_NEAR(sig.at("G02"), std::sqrt(0.18), 1e-15);
    // An entry's own C/N0 switches the C/N0 term on for that entry alone.
    EXPECT_NEAR(sig.at("C20"), std::sqrt(0.18 + std::pow(10.0, -4.5)), 1e-15);
    EXPECT_FALSE(weights.contains("E11"));
    EXPECT_FALSE(sig.contains("R05"));
    // Without a C/N0 anywhere, the C/N0 model refuses every entry.
    q::PseudorangeVarianceOptions cn0;
    cn0.model = q::PseudorangeVarianceModel::ElevationCn0;
    // The options carry no C/N0 of their own, so only C20, which brings 45 dB-Hz, can be
    // evaluated. The others are dropped without failing the whole table.
    const auto only_c20 = q::weight_vector(entries, cn0);
    ASSERT_EQ(only_c20.size(), 1u);
    EXPECT_TRUE(only_c20.contains("C20"));
}

TEST(Raim, DistinctSystems) {
    // G01 with G02 and E11 with E12 count once each; the empty and lower-case names together add
    // just one more.
    EXPECT_EQ(q::distinct_systems(Sats{"G01", "G02", "E11", "", "g03", "E12"}), 3u);
    EXPECT_EQ(q::distinct_systems(Sats{}), 0u);
}

TEST(Raim, SolutionWeightingDetectsAFault) {
    const Sats sats = {"G01", "G05", "G09", "G12", "G17", "G23", "G30"};
    const Values variances = {4.0, 4.0, 1.0, 4.0, 4.0, 4.0, 9.0};
    Values residuals = {0.5, -1.0, 0.25, 2.0, -0.5, 1.0, 3.0};
    const auto clean = q::raim(q::RaimInput{sats, residuals, variances}, options());
    ASSERT_TRUE(clean);
    // Seven satellites of one system leave 7 - (3 + 1) = 3.
    EXPECT_EQ(clean->dof, 3);
    ASSERT_TRUE(clean->threshold);
    EXPECT_NEAR(*clean->threshold, 16.26623619623813, 1e-10);
    EXPECT_TRUE(clean->testable);
    EXPECT_FALSE(clean->fault_detected);
    // Each residual is divided by the square root of its variance: 2 / sqrt(4) = 1 for G12 and 3 /
    // sqrt(9) = 1 for G30.
    EXPECT_EQ(clean->normalized_residuals.at("G12"), 1.0);
    EXPECT_EQ(clean->normalized_residuals.at("G30"), 1.0);
    // G12 and G30 tie at |z| = 1; the earlier one is named.
    EXPECT_EQ(clean->worst_sat, "G12");
    EXPECT_NEAR(clean->test_statistic, 0.0625 + 0.25 + 0.0625 + 1.0 + 0.0625 + 0.25 + 1.0, 1e-15);

    // G09 has variance 1, so its term grows from 0.0625 to 25 and the statistic from 2.6875 to
    // 27.625, past the threshold of 16.27.
    residuals[2] = 5.0;  // a 5-sigma error on G09
    const auto faulty = q::raim(q::RaimInput{sats, residuals, variances}, options());
    ASSERT_TRUE(faulty);
    EXPECT_TRUE(faulty->fault_detected);
    EXPECT_EQ(faulty->worst_sat, "G09");
}

TEST(Raim, WeightingModes) {
    const Sats sats = {"G01", "E02", "G03", "E04", "G05", "E06"};
    const Values residuals = {1.0, -2.0, 0.5, 0.0, 1.0, -1.0};
    // Unit weighting ignores variances, even of the wrong length.
    const auto u = q::raim_checked(sats, residuals, Values{1.0}, options(unit()), std::nullopt);
    ASSERT_TRUE(u);
    // The plain sum of squares: 1 + 4 + 0.25 + 0 + 1 + 1.
    EXPECT_EQ(u->test_statistic, 7.25);
    EXPECT_EQ(u->dof, 1);  // two systems: 6 - (2 + 3)
    EXPECT_EQ(u->normalized_residuals.at("E02"), -2.0);

    // Per-satellite inverse-variance weights; missing satellites weigh 1.
    const auto b = q::raim_checked(sats, residuals, std::nullopt, options(by_sat({{"E02", 0.25}, {"X99", 3.0}})),
                                   std::nullopt);
    ASSERT_TRUE(b);
    // The residual is scaled by the square root of the weight: -2 * sqrt(0.25) = -1. E02's term
    // falls from 4 to 1, which lowers the sum to 4.25. The weight for X99, which is not in use,
    // changes nothing.
    EXPECT_EQ(b->normalized_residuals.at("E02"), -1.0);
    EXPECT_EQ(b->test_statistic, 4.25);
    // Four satellites now tie at magnitude 1, with signs ignored, and the first in input order is
    // named.
    EXPECT_EQ(b->worst_sat, "G01");
}

TEST(Raim, RedundancyAndClockCounts) {
    const auto four = q::raim_checked(Sats{"G01", "G02", "G03", "G04"}, Values{1, 2, 3, 4}, std::nullopt,
                                      options(unit()), std::nullopt);
    ASSERT_TRUE(four);
    // Four satellites against four unknowns leave nothing to test, so there is no threshold and no
    // fault flag. This is still a successful result, and the worst satellite is reported.
    EXPECT_EQ(four->dof, 0);
    EXPECT_FALSE(four->testable);
    EXPECT_FALSE(four->fault_detected);
    EXPECT_FALSE(four->threshold);
    EXPECT_EQ(four->worst_sat, "G04");

    const Sats mixed = {"G01", "E02", "G03", "E04", "G05"};
    const Values r(5, 1.0);
    // Two systems need two clocks: 5 - (3 + 2) = 0. Forcing a single clock below frees one degree
    // of freedom and makes the same data testable.
    EXPECT_EQ(q::raim_checked(mixed, r, std::nullopt, options(unit()), std::nullopt)->dof, 0);
    const auto one = q::raim(q::RaimInput{mixed, r, std::nullopt}, options(unit(), 1));
    ASSERT_TRUE(one);
    EXPECT_EQ(one->dof, 1);
    EXPECT_TRUE(one->testable);

    // No satellites means no systems, so the redundancy is 0 - (3 + 0) = -3. Empty input is a
    // valid call, and the variances match its length of zero.
    const auto none = q::raim_checked(Sats{}, Values{}, Values{}, options(), std::nullopt);
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->worst_sat);
    EXPECT_EQ(none->dof, -3);
    // A huge clock count gives a very negative redundancy, not a wrapped one.
    const auto huge = q::raim_checked(mixed, r, std::nullopt, options(unit()), std::numeric_limits<std::int64_t>::max());
    ASSERT_TRUE(huge);
    EXPECT_LT(huge->dof, 0);
}

TEST(Raim, ThresholdEqualToStatisticIsNoFault) {
    // One degree of freedom; a weight equal to the quantile on a unit
    // residual puts the statistic exactly on the threshold.
    const double threshold = *q::chi2_inv(1, 1.0 - q::RAIM_DEFAULT_P_FA);
    const Sats sats = {"G01", "G02", "G03", "G04", "G05"};
    const Values residuals = {1.0, 0, 0, 0, 0};
    const auto at = q::raim_checked(sats, residuals, std::nullopt, options(by_sat({{"G01", threshold}})), std::nullopt);
    ASSERT_TRUE(at);
    // Guards the premise of the test: if the two differed by one rounding step, the check below
    // would no longer exercise the equal case.
    ASSERT_EQ(at->test_statistic, *at->threshold);
    EXPECT_FALSE(at->fault_detected);
    // The next double above the threshold is the smallest possible increase, and it must already
    // raise the flag. The comparison is therefore strictly greater.
    const auto above = q::raim_checked(sats, residuals, std::nullopt,
                                       options(by_sat({{"G01", std::nextafter(threshold, 100.0)}})), std::nullopt);
    EXPECT_TRUE(above->fault_detected);
}

TEST(Raim, RefusalsInCheckOrder) {
    const Sats sats = {"G01", "G02", "G03", "G04", "G05"};
    const Values r(5, 1.0);
    const Values v(5, 1.0);
    struct Case {
        const char* name;
        Values residuals;
        std::optional<Values> variances;
        q::RaimOptions options;
        std::optional<std::int64_t> clocks;
        QualityError expected;
    };
    // Extra faults pin the order. The first case also has a NaN residual, a wrong length and a
    // zero clock count, yet the probability is reported; the zero weight likewise wins over its
    // bad residuals, and residuals win over missing variances. The infinite weight belongs to a
    // satellite not in the list, so the whole map is validated, not just the entries used.
    const std::vector<Case> cases = {
        {"p_fa zero", {kNaN}, std::nullopt, options({}, std::nullopt, 0.0), 0, QualityError::InvalidProbability},
        {"p_fa one", r, v, options({}, std::nullopt, 1.0), std::nullopt, QualityError::InvalidProbability},
        {"p_fa nan", r, v, options({}, std::nullopt, kNaN), std::nullopt, QualityError::InvalidProbability},
        // 1 - p_fa rounds to 1: the quantile refuses.
        {"p_fa tiny", r, v, options({}, std::nullopt, 1e-17), std::nullopt, QualityError::InvalidProbability},
        {"weight zero", {kNaN}, std::nullopt, options(by_sat({{"G01", 0.0}})), std::nullopt, QualityError::InvalidWeight},
        {"weight inf", r, std::nullopt, options(by_sat({{"Q", kInf}})), std::nullopt, QualityError::InvalidWeight},
        {"residual length", {1.0}, v, options(), std::nullopt, QualityError::InvalidResiduals},
        {"nan residual before variances", {1, kNaN, 1, 1, 1}, std::nullopt, options(), std::nullopt,
         QualityError::InvalidResiduals},
        {"missing variances", r, std::nullopt, options(), std::nullopt, QualityError::MissingVariances},
        {"variance length", r, Values{1, 1}, options(), std::nullopt, QualityError::InvalidVariance},
        {"zero variance", r, Values{1, 1, 0, 1, 1}, options(), std::nullopt, QualityError::InvalidVariance},
        {"negative zero variance", r, Values{1, 1, -0.0, 1, 1}, options(), std::nullopt, QualityError::InvalidVariance},
        {"infinite variance", r, Values{1, 1, kInf, 1, 1}, options(), std::nullopt, QualityError::InvalidVariance},
        {"clock override 0", r, v, options(), 0, QualityError::InvalidSystemCount},
        {"clock override -1", r, v, options(unit()), -1, QualityError::InvalidSystemCount},
    };
    for (const auto& c : cases) {
        std::optional<std::span<const double>> variances;
        // The span views the vector held in the case, which outlives the call. An empty optional
        // stays empty, so that missing variances remain distinct from variances of length zero.
        if (c.variances) variances = std::span<const double>(*c.variances);
        const auto got = q::raim_checked(sats, c.residuals, variances, c.options, c.clocks);
        ASSERT_FALSE(got) << c.name;
        EXPECT_EQ(got.error(), c.expected) << c.name;
    }
    // A zero clock count from the options is refused just like one passed as the override.
    EXPECT_EQ(q::raim(q::RaimInput{sats, r, v}, options({}, 0)).error(), QualityError::InvalidSystemCount);
}

namespace {

// Stands in for a real solve with freely settable fields. The residual and variance spans view the
// member vectors, so the object must outlive them and the vectors must not be resized while they
// are in use.
class FakeSolution : public q::RaimSolution {
public:
    Sats sats;
    Values residuals;
    Values variances;
    std::size_t clocks = 1;

    Sats raim_used_sats() const override { return sats; }
    std::span<const double> raim_residuals_m() const override { return residuals; }
    std::span<const double> raim_pseudorange_variances_m2() const override { return variances; }
    std::size_t raim_receiver_clock_count() const override { return clocks; }
};

}  // namespace

TEST(Raim, ForSolutionUsesTheSolutionsClockCount) {
    FakeSolution s;
    s.sats = {"G01", "E02", "G03", "E04", "G05", "E06", "G07"};
    s.residuals = {1, -1, 0.5, 0.5, 2, -0.25, 0};
    s.variances = {1, 1, 1, 1, 4, 1, 1};
    s.clocks = 1;  // say, a solve that estimated one common clock
    const auto own = q::raim_for_solution(s, options());
    ASSERT_TRUE(own);
    // The names show two systems, which would give 7 - (3 + 2) = 2. The result of 3 proves that
    // the solution's single clock is used instead.
    EXPECT_EQ(own->dof, 3);
    EXPECT_EQ(own->normalized_residuals.at("G05"), 1.0);
    // The options' clock count takes precedence.
    EXPECT_EQ(q::raim_for_solution(s, options({}, 2))->dof, 2);
    // With no count in the options, the solution's zero is used and refused; it does not fall back
    // to counting the names.
    s.clocks = 0;
    EXPECT_EQ(q::raim_for_solution(s, options()).error(), QualityError::InvalidSystemCount);
}
