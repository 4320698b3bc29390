// The tests that hold a fix against its float, read as the float's errors
// allow: a floor under the baseline that no number of epochs lowers, reaching
// the ambiguities through their covariance with the baseline, and the
// correlation of errors that persist.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "rtk_filter/float_agreement.hpp"

namespace fa = veldrian_core::rtk_filter::float_agreement;
namespace fv = veldrian_core::rtk_filter::fix_validation;

namespace {

std::array<std::array<double, 3>, 3> diagonal(double variance) {
    return {{{variance, 0.0, 0.0}, {0.0, variance, 0.0}, {0.0, 0.0, variance}}};
}

}  // namespace

// Days of static data claim a tenth of a millimetre; the float stays a
// centimetre off. The right fix lies there; a wrong one decimetres away.
TEST(RtkFloatAgreement, TheFloatRegionHasAFloorNoEpochsLower) {
    const fv::ModelTest model;
    const auto tight = diagonal(1e-8);
    EXPECT_FALSE(fa::float_region_gate(tight, {0.0, 0.0, 0.0}, {0.011, 0.0, 0.0}, model));
    EXPECT_FALSE(fa::float_region_gate(tight, {0.0, 0.0, 0.0}, {0.006, -0.006, 0.006}, model));
    EXPECT_TRUE(fa::float_region_gate(tight, {0.0, 0.0, 0.0}, {0.1, 0.0, 0.0}, model));
    // A float of a few epochs is far wider than the floor, which changes
    // nothing there.
    const auto wide = diagonal(0.25);
    EXPECT_FALSE(fa::float_region_gate(wide, {0.0, 0.0, 0.0}, {1.5, 0.0, 0.0}, model));
    EXPECT_TRUE(fa::float_region_gate(wide, {0.0, 0.0, 0.0}, {2.5, 0.0, 0.0}, model));
}

// Ambiguities estimated as phase less geometry times baseline move with the
// baseline as -G: the floor reaches them as G F G^T, however tight the
// baseline's own covariance.
TEST(RtkFloatAgreement, TheFloorReachesTheAmbiguitiesThroughTheBaseline) {
    const double p = 1e-9;
    const auto baseline = diagonal(p);
    const std::vector<std::array<double, 3>> g = {{0.3, -1.2, 2.0}, {-4.0, 0.5, 1.0}};
    std::vector<double> cross;
    for (const auto& row : g) {
        for (double v : row) cross.push_back(-v * p);
    }
    const auto floor = fa::floor_cycles(cross, baseline);
    ASSERT_EQ(floor.size(), 4u);
    for (std::size_t a = 0; a < 2; ++a) {
        for (std::size_t b = 0; b < 2; ++b) {
            const double want =
                fa::kFloorM * fa::kFloorM * (g[a][0] * g[b][0] + g[a][1] * g[b][1] + g[a][2] * g[b][2]);
            EXPECT_NEAR(floor[a * 2 + b], want, 1e-12 * std::abs(want) + 1e-18);
        }
    }
    EXPECT_TRUE(fa::floor_cycles(cross, diagonal(0.0)).empty());
}

// Residuals that stay independent are taken at their word; residuals that
// show an error persisting are read as persisting at least as long as the
// prior assumes, as the float took up part of it.
TEST(RtkFloatAgreement, PersistenceMovesTowardsThePriorAsFarAsTheResidualsShowIt) {
    fv::ModelTest model;
    model.prior_correlation = 19.0;
    model.correlation = 1.0;
    EXPECT_DOUBLE_EQ(model.persistence(), 1.0);
    // Between its own correlation and the prior's, the more of the way the
    // more the residuals show persisting; past the prior, its own.
    double last_share = 0.0;
    for (const double own : {1.5, 4.0, 10.0, 15.0, 18.5}) {
        model.correlation = own;
        const double persistence = model.persistence();
        EXPECT_GT(persistence, own) << own;
        EXPECT_LT(persistence, 19.0) << own;
        const double share = (persistence - own) / (19.0 - own);
        EXPECT_GT(share, last_share) << own;
        last_share = share;
    }
    model.correlation = 25.0;
    EXPECT_DOUBLE_EQ(model.persistence(), 25.0);
    // Without known times there is no prior to lean on.
    model.prior_correlation = 1.0;
    model.correlation = 3.0;
    EXPECT_DOUBLE_EQ(model.persistence(), 3.0);
}

// The prior's factor is the variance of the mean of an error persisting
// kPriorCorrelationTimeS, at the arc's mean step.
TEST(RtkFloatAgreement, ThePriorFactorIsThatOfAnErrorPersistingThePriorTime) {
    fv::SerialCorrelation serial;
    std::vector<fv::SerialSample> samples = {{"G01", 0.1}};
    for (int k = 0; k < 200; ++k) serial.add_epoch(samples, 1.0);
    const double rho = std::exp(-1.0 / fv::SerialCorrelation::kPriorCorrelationTimeS);
    for (const std::size_t n : {2u, 30u, 200u}) {
        double sum = 0.0;
        for (std::size_t k = 1; k < n; ++k) {
            sum += (1.0 - static_cast<double>(k) / static_cast<double>(n)) * std::pow(rho, static_cast<double>(k));
        }
        EXPECT_NEAR(serial.prior_variance_factor_over(n), 1.0 + 2.0 * sum, 1e-9) << n;
    }
    fv::SerialCorrelation untimed;
    for (int k = 0; k < 50; ++k) untimed.add_epoch(samples);
    EXPECT_DOUBLE_EQ(untimed.prior_variance_factor_over(50), 1.0);
}

// A fix without held integers against the arc's phases: its phase
// residuals' variance over the arc's, widened as far as the errors persist,
// in the stated model's units whatever ratio the rows were weighted by.
TEST(RtkFloatAgreement, AFixWithoutHoldsIsJudgedAgainstTheArcsPhases) {
    fv::VarianceComponents arc;
    arc.code_chi_square = 200.0;
    arc.code_redundancy = 100.0;
    arc.phase_chi_square = 20.0;
    arc.phase_redundancy = 100.0;
    const double factor = arc.phase_factor();
    ASSERT_NEAR(factor, 0.209, 1e-3);
    fv::ModelTest model;
    const auto judged = [&](double times, double phase_ratio = 1.0) {
        return fv::arc_phase_gate({factor * 2.0 * times / phase_ratio, 2}, phase_ratio, arc, model, 0.003);
    };
    EXPECT_FALSE(judged(1.0));
    EXPECT_FALSE(judged(6.0));
    const auto refused = judged(20.0);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->rfind("fixed residuals: phase variance 20 times the arc's, above 7.", 0), 0u) << *refused;
    EXPECT_TRUE(judged(20.0, 3.0));
    // Errors that persist over four epochs weigh like one.
    model.correlation = model.prior_correlation = 4.0;
    EXPECT_FALSE(judged(20.0));
    EXPECT_TRUE(judged(80.0));
    // Phases without noise: rounding is no misfit, nor is a tenth of a
    // millimetre (what the float took up of the troposphere two receivers
    // kilometres apart see differently, a thirtieth of 3 mm stated); a
    // third of the stated sigma is. With sigmas stated at 15 cm, a
    // millimetre, a hundred-fiftieth of them, still stands out.
    fv::VarianceComponents exact;
    exact.code_chi_square = exact.phase_chi_square = 1e-24;
    exact.code_redundancy = exact.phase_redundancy = 100.0;
    EXPECT_FALSE(fv::arc_phase_gate({1e-18, 2}, 1.0, exact, fv::ModelTest{}, 0.003));
    EXPECT_FALSE(fv::arc_phase_gate({2e-3, 2}, 1.0, exact, fv::ModelTest{}, 0.003));
    EXPECT_TRUE(fv::arc_phase_gate({2e-1, 2}, 1.0, exact, fv::ModelTest{}, 0.003));
    EXPECT_TRUE(fv::arc_phase_gate({2.0 * (0.001 / 0.15) * (0.001 / 0.15), 2}, 1.0, exact, fv::ModelTest{}, 0.15));
    // No phase redundancy, nothing to judge.
    EXPECT_FALSE(fv::arc_phase_gate({1.0, 0}, 1.0, arc, fv::ModelTest{}, 0.003));
}

// Residuals that vanish outright (a receiver against itself) are judged as
// those a rounding above zero are: far better than stated. Before, they were
// taken for no information and judged at the stated sigmas, so that every
// fix of a perfect fit waited on the stated model's precision.
TEST(RtkFloatAgreement, ResidualsThatVanishAreAsGoodAsTheyShow) {
    for (const double chi_square : {0.0, 1e-24}) {
        fv::VarianceComponents arc;
        arc.code_chi_square = arc.phase_chi_square = chi_square;
        arc.code_redundancy = arc.phase_redundancy = 90.0;
        EXPECT_LE(arc.pooled(), fv::VarianceComponents::kLeastFactor) << chi_square;
        EXPECT_LT(arc.code_factor(), 1e-7) << chi_square;
        EXPECT_DOUBLE_EQ(arc.phase_ratio(), 1.0) << chi_square;
    }
    // No redundancy yet: nothing shown, the stated model holds.
    EXPECT_DOUBLE_EQ(fv::VarianceComponents{}.pooled(), 1.0);
    EXPECT_DOUBLE_EQ(fv::VarianceComponents{}.code_factor(), 1.0);
}

// A piece a restart took out of the epoch, correlated 0.9 with one found
// integer: given that integer its float moves by 0.9 of the found residual.
// Where that lands on a whole number the piece agrees; a quarter cycle off,
// against the conditional variance of 0.19, it does not, and a wavelength
// of two metres halves the cycles.
TEST(RtkFloatAgreement, APieceARestartTookOutIsJudgedGivenTheFoundIntegers) {
    // Baseline columns 0-2, the found difference's piece 3, the restarted
    // piece 4, their reference 5 (the datum, no variance).
    constexpr std::size_t n = 6;
    std::vector<double> covariance(n * n, 0.0);
    for (std::size_t i = 0; i < 3; ++i) covariance[i * n + i] = 1.0;
    covariance[3 * n + 3] = covariance[4 * n + 4] = 1.0;
    covariance[3 * n + 4] = covariance[4 * n + 3] = 0.9;
    const std::vector<fa::DifferenceColumns> columns{{3, 5, 1.0}, {4, 5, 1.0}};
    veldrian_core::astro::math::linear::FlatLinearScratch linear;
    const auto misfit = [&](double residual, double piece) {
        return fa::conditional_misfit(columns, std::vector<double>{residual, piece}, 1, covariance, n, linear);
    };
    EXPECT_NEAR(misfit(0.5, 3.45), 0.0, 1e-9);
    EXPECT_NEAR(misfit(0.5, 3.2), 0.25 * 0.25 / 0.19, 1e-9);
    EXPECT_NEAR(misfit(-0.5, 3.2), 0.35 * 0.35 / 0.19, 1e-9);
    EXPECT_NEAR(misfit(0.0, -7.5), 0.5 * 0.5 / 0.19, 1e-9);
    const std::vector<fa::DifferenceColumns> long_wave{{3, 5, 2.0}, {4, 5, 2.0}};
    EXPECT_NEAR(fa::conditional_misfit(long_wave, std::vector<double>{0.25, 3.2}, 1, covariance, n, linear),
                0.025 * 0.025 / (0.19 / 4.0), 1e-9);
    // Nothing to judge, or no covariance to judge it in.
    EXPECT_TRUE(std::isinf(fa::conditional_misfit(columns, std::vector<double>{0.5, 3.2}, 2, covariance, n, linear)));
    std::vector<double> singular(n * n, 0.0);
    EXPECT_TRUE(std::isinf(fa::conditional_misfit(columns, std::vector<double>{0.5, 3.2}, 1, singular, n, linear)));
}

namespace {

veldrian_core::rtk_filter::rows::DdRowScratch phase_row(const std::string& sat, std::array<double, 3> line_of_sight) {
    veldrian_core::rtk_filter::rows::DdRowScratch row;
    row.satellite_id = sat;
    row.reference_satellite_id = "G01";
    row.sd_ambiguity_id = veldrian_core::ambiguity::AmbiguityId(sat);
    row.design = {line_of_sight[0], line_of_sight[1], line_of_sight[2]};
    row.phase = true;
    return row;
}

}  // namespace

// A moving rover's position is each epoch's phases: the atmosphere of each
// double difference goes into it whole, and the reference's delay, shared
// by every row, moves it along the rows' common direction. Three rows along
// the axes, every satellite overhead: the covariance is the rows' own, the
// reference's share off the diagonal, and it grows with the baseline's
// square. Rows too few to set a position, or left out, give none.
TEST(RtkFloatAgreement, OneEpochsPhasesCarryTheAtmosphereIntoTheirPosition) {
    using veldrian_core::ambiguity::AmbiguityId;
    const std::map<AmbiguityId, double> wavelengths = {
        {AmbiguityId("G02"), 0.19}, {AmbiguityId("G03"), 0.19}, {AmbiguityId("G04"), 0.19}};
    std::vector<veldrian_core::rtk_filter::rows::DdRowScratch> rows = {
        phase_row("G02", {1.0, 0.0, 0.0}), phase_row("G03", {0.0, 1.0, 0.0}), phase_row("G04", {0.0, 0.0, 1.0})};
    const auto covariance_at = [&](double length_m) {
        const fv::UnmodelledAtmosphere atmosphere({6.4e6, 0.0, 0.0}, {0.0, length_m, 0.0}, true);
        return fa::epoch_atmosphere_covariance(rows, atmosphere, wavelengths);
    };
    const double delay_m = fv::kIonosphereGradient * 50000.0 * (0.19 / (299792458.0 / 1575.42e6)) *
                           (0.19 / (299792458.0 / 1575.42e6));
    const auto at_50km = covariance_at(50000.0);
    for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t j = 0; j < 3; ++j) {
            const double want = (i == j ? 2.0 : 1.0) * delay_m * delay_m;
            EXPECT_NEAR(at_50km[i][j], want, 1e-9 * want) << i << j;
        }
    }
    const auto at_25km = covariance_at(25000.0);
    EXPECT_NEAR(at_25km[0][0] * 4.0, at_50km[0][0], 1e-9 * at_50km[0][0]);
    EXPECT_EQ(covariance_at(0.0), diagonal(0.0));
    rows[2].excluded = true;
    EXPECT_EQ(covariance_at(50000.0), diagonal(0.0));
    rows[2].excluded = false;
    rows[2].phase = false;
    EXPECT_EQ(covariance_at(50000.0), diagonal(0.0));
}

// Minutes of 1 Hz code multipath: the float lies where its codes put it,
// and its rows' mixture, whose phases fit to a millimetre, shows a third of
// the codes' variance. Read at the mixture's, the float sits at chi-square
// 27 from its right integers and the fixed baseline as far from the float
// one; read at the codes', both agree. An integer a cycle from the float
// stays refused, and residuals that stay independent are not read at the
// codes' bound.
TEST(RtkFloatAgreement, AFloatOfPersistingCodeErrorsIsReadAtTheCodesVariance) {
    const veldrian_core::rtk_filter::fix_validation::UnmodelledAtmosphere none({0.0, 0.0, 0.0}, {0.0, 0.0, 0.0},
                                                                               true);
    const std::vector<double> covariance = {0.01, 0.0, 0.0, 0.0, 0.01, 0.0, 0.0, 0.0, 0.01};
    const std::vector<fv::SearchedDifference> differences(3, fv::SearchedDifference{0.19});
    const std::vector<double> float_cycles = {4.3, -2.3, 7.3};
    const std::vector<std::int64_t> right = {4, -2, 7};
    const std::vector<std::int64_t> wrong = {4, -2, 8};
    const auto misclosed = [&](const fv::ModelTest& model, const std::vector<std::int64_t>& integers) {
        return fa::misclosure_gate(covariance, differences, none, model, {float_cycles, integers}).has_value();
    };
    const auto apart = [&](const fv::ModelTest& model) {
        return fa::float_region_gate(diagonal(0.01), {0.0, 0.0, 0.0}, {0.3, -0.3, 0.3}, model).has_value();
    };
    fv::ModelTest model;
    model.correlation = model.prior_correlation = 10.0;
    model.float_variance_factor = 0.05;
    model.correlated_bound = 0.1;
    EXPECT_TRUE(misclosed(model, right));
    EXPECT_TRUE(apart(model));
    model.code_correlated_bound = 0.3;
    EXPECT_DOUBLE_EQ(fa::covariance_scale(model), 3.0);
    EXPECT_FALSE(misclosed(model, right));
    EXPECT_FALSE(apart(model));
    EXPECT_TRUE(misclosed(model, wrong));
    model.correlation = model.prior_correlation = 1.0;
    EXPECT_TRUE(misclosed(model, right));
    EXPECT_TRUE(apart(model));
}

// A set held for twenty epochs on a pair 50 km apart: on right integers
// each held phase keeps a delay of the atmosphere between the receivers,
// the same every epoch, a few times its noise. Summed against the noise
// alone the epochs reject the set; with the delays in the covariance they
// keep it, and on a pair a few metres apart, where no delay is allowed,
// they still reject it. A set a cycle off on one phase is rejected within
// its first epochs either way.
TEST(RtkFloatAgreement, TheEpochsAHeldSetHeldWeighTheAtmosphereItsPhasesKeep) {
    using veldrian_core::ambiguity::AmbiguityId;
    const std::map<AmbiguityId, double> wavelengths = {
        {AmbiguityId("G02"), 0.19}, {AmbiguityId("G03"), 0.19}, {AmbiguityId("G04"), 0.19}};
    std::vector<veldrian_core::rtk_filter::rows::DdRowScratch> rows = {
        phase_row("G02", {1.0, 0.0, 0.0}), phase_row("G03", {0.0, 1.0, 0.0}), phase_row("G04", {0.0, 0.0, 1.0})};
    for (auto& row : rows) {
        row.variance_m2 = 9e-6;
        row.reference_variance_m2 = 9e-6;
    }
    const std::vector<double> delays_m = {0.010, -0.008, 0.005};
    // The first epoch the sum rejects the set, or 0 when none of twenty does.
    const auto rejected_at = [&](double length_m, double cycles_off) {
        const fv::UnmodelledAtmosphere atmosphere({6.4e6, 0.0, 0.0}, {0.0, length_m, 0.0}, true);
        veldrian_core::rtk_filter::state::FilterState::HeldEvidence evidence;
        fv::ResidualScratch scratch;
        for (std::size_t epoch = 1; epoch <= 20; ++epoch) {
            std::vector<double> residuals = delays_m;
            residuals[0] += cycles_off * 0.19;
            fv::DdChiSquares judged;
            judged.phase = {fa::held_phase_chi_square(rows, residuals, atmosphere, wavelengths, scratch), rows.size()};
            if (fa::held_evidence_reason(evidence, 7, judged, fv::ModelTest{})) return epoch;
        }
        return std::size_t{0};
    };
    EXPECT_EQ(rejected_at(50000.0, 0.0), 0U);
    EXPECT_GT(rejected_at(5.0, 0.0), 0U);
    EXPECT_GT(rejected_at(50000.0, 1.0), 0U);
    EXPECT_LE(rejected_at(50000.0, 1.0), 2U);
    // Residuals that do not match the rows give no value to sum.
    fv::ResidualScratch scratch;
    const fv::UnmodelledAtmosphere atmosphere({6.4e6, 0.0, 0.0}, {0.0, 50000.0, 0.0}, true);
    EXPECT_TRUE(std::isnan(fa::held_phase_chi_square(rows, std::vector<double>{0.01}, atmosphere, wavelengths, scratch)));
}
