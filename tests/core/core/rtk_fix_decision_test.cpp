// The one decision every RTK solver asks before it reports integers as
// fixed: the data's own score test stands in for a low success rate, and a
// subset it passes must rest on geometry the session turned through.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "rtk_filter/fix_decision.hpp"

namespace fd = veldrian_core::rtk_filter::fix_decision;
namespace fv = veldrian_core::rtk_filter::fix_validation;
namespace rows = veldrian_core::rtk_filter::rows;

namespace {

constexpr double kL1 = 0.19029367279836487;

// A phase row of `id` whose line-of-sight difference lies at `angle_rad` in
// the x-y plane.
rows::DdRowScratch phase_row(const std::string& id, double angle_rad, std::size_t epoch, bool phase = true) {
    rows::DdRowScratch row;
    row.ambiguity_id = veldrian_core::ambiguity::AmbiguityId(id);
    row.design = {std::cos(angle_rad), std::sin(angle_rad), 0.3, 0.0};
    // The satellite's own line of sight and its reference's, turning alike.
    const double norm = std::hypot(row.design[0], row.design[1], row.design[2]);
    for (std::size_t k = 0; k < 3; ++k) row.line_of_sight[k] = row.design[k] / norm;
    row.reference_line_of_sight = row.line_of_sight;
    row.reference_satellite_id = "reference of " + id;
    row.epoch_index = epoch;
    row.phase = phase;
    return row;
}

// Five differences whose float lies on its integers with a sigma of 0.2
// cycles each: a success rate near 0.94, and a runner-up 25 units of score
// behind, which the data's test takes as sure.
struct Set {
    std::vector<double> covariance;
    std::vector<fv::SearchedDifference> differences;
    std::vector<double> float_cycles;
    std::vector<std::int64_t> fixed;
    Set() : covariance(25, 0.0), differences(5), float_cycles(5, 0.0), fixed(5, 0) {
        for (std::size_t a = 0; a < 5; ++a) {
            covariance[a * 5 + a] = 0.04;
            differences[a] = {kL1, 0.8, 0.9, "G01"};
            float_cycles[a] = 3.0 + static_cast<double>(a);
            fixed[a] = 3 + static_cast<std::int64_t>(a);
        }
    }
    fd::SearchedSet searched(bool subset, std::optional<double> turn) const {
        fd::SearchedSet out;
        out.covariance_cycles = covariance;
        out.differences = differences;
        out.scores = {float_cycles, fixed};
        out.subset = subset;
        out.sets_searched = subset ? 3 : 1;
        out.turn_rad = turn;
        return out;
    }
};

fv::ModelTest sure_model() {
    fv::ModelTest model;
    model.variance_bound = 1.0;  // residuals that confirm the stated sigmas
    return model;
}

}  // namespace

TEST(RtkFixDecision, TheSetTurnsAsMostOfItsDifferencesDo) {
    using veldrian_core::ambiguity::AmbiguityId;
    const std::vector<rows::DdRowScratch> batch = {
        phase_row("a", 0.0, 0),  phase_row("b", 1.0, 0),    phase_row("a", 0.5, 1, false),
        phase_row("c", 2.0, 1),  phase_row("a", 0.02, 1),   phase_row("b", 1.005, 1),
    };
    // "c" has one row and turns nothing; "b" turns 5 mrad in the plane and
    // "a" 20: the set turns as "b" does. The design's fixed z makes the
    // angle of the whole vector a little less than its planar part.
    const std::vector<AmbiguityId> abc = {AmbiguityId("a"), AmbiguityId("b"), AmbiguityId("c")};
    const auto turn = fd::set_turn_rad(batch, abc);
    ASSERT_TRUE(turn);
    EXPECT_LT(*turn, 0.005);
    EXPECT_GT(*turn, 0.9 * 0.005 / std::hypot(1.0, 0.3));
    // The code row of "a" turns nothing of its own.
    const std::vector<AmbiguityId> a = {AmbiguityId("a")};
    EXPECT_GT(*fd::set_turn_rad(batch, a), 0.015);
    // One searched difference without a row leaves the turn unknown.
    const std::vector<AmbiguityId> ad = {AmbiguityId("a"), AmbiguityId("d")};
    EXPECT_FALSE(fd::set_turn_rad(batch, ad));
}

TEST(RtkFixDecision, ATrackThatTurnedFarKeepsLessOfTheAtmosphere) {
    // A 51 km baseline: the ionosphere's delays are a few tenths of an L1
    // cycle, far more than the float's own 0.01 cycles.
    const fv::UnmodelledAtmosphere far({4.0e6, 1.0e6, 4.8e6}, {51.0e3, 0.0, 0.0}, true);
    const std::vector<rows::DdRowScratch> batch = {
        phase_row("long", 0.0, 0), phase_row("short", 0.0, 0), phase_row("short", 0.5 * fv::kSatelliteTurnRad, 1),
        phase_row("long", 20.0 * fv::kSatelliteTurnRad, 1)};
    const auto variance = [&](const std::string& id) {
        auto d = fv::searched_difference(batch, id, true, kL1);
        d.reference = id;  // a reference of its own: the two stay apart
        const std::vector<double> q = {1e-4};
        return fv::widened_covariance(q, std::span(&d, 1), far, 1.0)[0];
    };
    const double whole = variance("one row");  // no row: the zenith, kept whole
    const double short_track = variance("short");
    const double long_track = variance("long");
    EXPECT_GT(whole, 0.01);
    // A track within two spans of the delay keeps it whole; one through
    // twenty (its turn along the plane shrunk by the design's z) keeps a
    // tenth and a little more.
    EXPECT_NEAR(short_track, whole, 1e-3 * whole);
    EXPECT_GT(long_track, 1e-4 + 0.1 * (whole - 1e-4));
    EXPECT_LT(long_track, 1e-4 + 0.15 * (whole - 1e-4));
    EXPECT_DOUBLE_EQ(fv::atmosphere_kept_share(0.0), 1.0);
    EXPECT_DOUBLE_EQ(fv::atmosphere_kept_share(std::nan("")), 1.0);
}

// Four satellites whose lines of sight turn by different amounts over two
// epochs, differenced against one of them and then against another: the
// atmosphere the searched set is allowed is the single differences' through
// the shared reference, so the second set's covariance is the first's
// carried across by the change of reference. Read off the differences' own
// turns (as much the reference's as the satellite's), it was not.
TEST(RtkFixDecision, TheAtmosphereASetKeepsIsTheSameWhicheverSatelliteIsTheReference) {
    const fv::UnmodelledAtmosphere far({4.0e6, 1.0e6, 4.8e6}, {51.0e3, 0.0, 0.0}, true);
    struct Satellite {
        std::string id;
        double elevation_rad, azimuth_rad, turn_rad;
    };
    const std::vector<Satellite> sats = {
        {"G01", 1.2, 0.3, 1.0}, {"G02", 0.4, 2.0, 0.05}, {"G03", 0.7, 4.0, 0.3}, {"G04", 0.3, 5.5, 2.0}};
    const auto line_of_sight = [&](const Satellite& sat, std::size_t epoch) {
        const double az = sat.azimuth_rad + sat.turn_rad * static_cast<double>(epoch);
        return std::array<double, 3>{std::cos(sat.elevation_rad) * std::cos(az),
                                     std::cos(sat.elevation_rad) * std::sin(az), std::sin(sat.elevation_rad)};
    };
    // The differences against `reference`, in the satellites' order.
    const auto covariance = [&](std::size_t reference) {
        std::vector<rows::DdRowScratch> batch;
        for (std::size_t epoch = 0; epoch < 2; ++epoch) {
            for (std::size_t i = 0; i < sats.size(); ++i) {
                if (i == reference) continue;
                auto& row = batch.emplace_back();
                row.ambiguity_id = veldrian_core::ambiguity::AmbiguityId(sats[i].id + "-" + sats[reference].id);
                row.satellite_id = sats[i].id;
                row.reference_satellite_id = sats[reference].id;
                row.line_of_sight = line_of_sight(sats[i], epoch);
                row.reference_line_of_sight = line_of_sight(sats[reference], epoch);
                row.design = {row.line_of_sight[0] - row.reference_line_of_sight[0],
                              row.line_of_sight[1] - row.reference_line_of_sight[1],
                              row.line_of_sight[2] - row.reference_line_of_sight[2], 0.0};
                row.elevation_sine = std::sin(sats[i].elevation_rad);
                row.reference_elevation_sine = std::sin(sats[reference].elevation_rad);
                row.epoch_index = epoch;
                row.phase = true;
            }
        }
        std::vector<fv::SearchedDifference> differences;
        for (std::size_t i = 0; i < sats.size(); ++i) {
            if (i != reference) {
                differences.push_back(fv::searched_difference(batch, sats[i].id + "-" + sats[reference].id, true, kL1));
            }
        }
        const std::vector<double> none(differences.size() * differences.size(), 0.0);
        return fv::widened_covariance(none, differences, far, 1.0);
    };
    const auto first = covariance(0);   // G02, G03, G04 against G01
    const auto second = covariance(1);  // G01, G03, G04 against G02
    // G01-G02 = -(G02-G01); G0x-G02 = (G0x-G01) - (G02-G01).
    const std::array<std::array<double, 3>, 3> t = {{{-1.0, 0.0, 0.0}, {-1.0, 1.0, 0.0}, {-1.0, 0.0, 1.0}}};
    for (std::size_t a = 0; a < 3; ++a) {
        for (std::size_t b = 0; b < 3; ++b) {
            double carried = 0.0;
            for (std::size_t x = 0; x < 3; ++x) {
                for (std::size_t y = 0; y < 3; ++y) carried += t[a][x] * first[x * 3 + y] * t[b][y];
            }
            EXPECT_NEAR(second[a * 3 + b], carried, 1e-9 * std::abs(first[0])) << a << " " << b;
        }
    }
    // At 51 km the delays are a sizeable share of a cycle.
    EXPECT_GT(first[0], 1e-3);
}

TEST(RtkFixDecision, TheScoreTestPassesAFullSetAndASubsetOnlyWhereTheGeometryTurned) {
    const Set set;
    const fv::UnmodelledAtmosphere none({4.0e6, 1.0e6, 4.8e6}, {0.0, 0.0, 0.0}, true);
    const auto model = sure_model();
    EXPECT_FALSE(fd::integers_pinned(set.searched(false, std::nullopt), none, model));
    EXPECT_FALSE(fd::integers_pinned(set.searched(true, 2.0 * fd::kLeastTurnRad), none, model));
    const auto still = fd::integers_pinned(set.searched(true, 0.3 * fd::kLeastTurnRad), none, model);
    ASSERT_TRUE(still);
    EXPECT_NE(still->find("the geometry turned"), std::string::npos) << *still;
    const auto unknown = fd::integers_pinned(set.searched(true, std::nullopt), none, model);
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->rfind("success rate: ", 0), 0u) << *unknown;
    // Residuals that cannot bound the stated sigmas leave the success rate.
    EXPECT_TRUE(fd::integers_pinned(set.searched(false, std::nullopt), none, fv::ModelTest{}));
}

TEST(RtkFixDecision, ASetPickedAmongManyNeedsALargerGap) {
    EXPECT_NEAR(fd::needed_score_gap(5, 1), 2.0 * std::log(1.0e4), 1e-9);
    EXPECT_NEAR(fd::needed_score_gap(5, 100) - fd::needed_score_gap(5, 1), 2.0 * std::log(100.0), 1e-9);
    EXPECT_EQ(fd::needed_score_gap(5, 0), fd::needed_score_gap(5, 1));
}

// Code or phase the stated sigma never fitted is no evidence against
// integers that leave it as the float left it; residuals the integers add
// beyond the float's own fit still are.
TEST(RtkFixDecision, EachResidualTestReadsWhatTheIntegersAddToTheFloatsOwnFit) {
    for (const bool phase : {false, true}) {
        fd::HeldSolution held;
        for (std::size_t i = 0; i < 3; ++i) {
            held.float_covariance[i][i] = 1e-4;
            held.fixed_covariance[i][i] = 1e-6;
        }
        held.fixed_ambiguities = 8;
        auto& unfit = phase ? held.residuals.phase : held.residuals.code;
        auto& fit = phase ? held.residuals.code : held.residuals.phase;
        auto& own = phase ? held.float_phase : held.float_code;
        unfit = {3800.0, 2100};
        fit = {2000.0, 2100};
        const fv::ModelTest model;
        const auto stated = fd::held_solution(held, model);
        ASSERT_TRUE(stated);
        EXPECT_NE(stated->find(phase ? "phase chi-square" : "code chi-square"), std::string::npos) << *stated;
        // The other kind's own fit moves nothing.
        (phase ? held.float_code : held.float_phase) = fv::ChiSquare{3700.0, 2100};
        EXPECT_TRUE(fd::held_solution(held, model));
        own = fv::ChiSquare{3700.0, 2100};
        EXPECT_FALSE(fd::held_solution(held, model));
        own = fv::ChiSquare{2500.0, 2100};
        EXPECT_TRUE(fd::held_solution(held, model));
        // The atmosphere a long float's ambiguities took up comes back in
        // the phases on right integers; the code sees none of it.
        own.reset();
        held.phase_atmosphere_chi_square = 1700.0;
        EXPECT_EQ(!fd::held_solution(held, model), phase);
        held.phase_atmosphere_chi_square = 0.0;
    }
}

// The atmosphere's allowance is measured track by track with each row at its
// own variance, while the phase chi-square weighs an epoch's rows with their
// shared reference's covariance, where the same raise reads larger: the
// allowance is its share of the tracks' raise, taken of the raise the
// chi-square itself shows. Right integers whose raise the prior covers pass;
// a track raised far beyond its prior is still refused.
TEST(RtkFixDecision, TheAtmosphereAllowanceIsReadInThePhaseChiSquaresMetric) {
    struct Case {
        double fixed_phase;  // at the fixed solution; the float's is 2000 over 2100 rows
        double allowance;    // within the prior, tracks' own metric
        double raised;       // the tracks' raise, the same metric (0: not known)
        bool refused;
    };
    for (const auto& c : {Case{3000.0, 600.0, 0.0, true},        // read as it was: 2400 left
                          Case{3000.0, 600.0, 700.0, false},     // 6/7 of the 1000 raised: 2143 left
                          Case{3000.0, 200.0, 700.0, true}}) {   // a track far past its prior
        fd::HeldSolution held;
        for (std::size_t i = 0; i < 3; ++i) {
            held.float_covariance[i][i] = 1e-4;
            held.fixed_covariance[i][i] = 1e-6;
        }
        held.fixed_ambiguities = 8;
        held.residuals.code = {2000.0, 2100};
        held.residuals.phase = {c.fixed_phase, 2100};
        held.float_phase = fv::ChiSquare{2000.0, 2100};
        held.phase_atmosphere_chi_square = c.allowance;
        held.phase_atmosphere_raised = c.raised;
        const auto reason = fd::held_solution(held, fv::ModelTest{});
        EXPECT_EQ(reason.has_value(), c.refused) << c.fixed_phase << " " << c.allowance << " " << c.raised;
        if (reason) {
            EXPECT_NE(reason->find("phase chi-square"), std::string::npos) << *reason;
        }
    }
}

// A fixed baseline a few centimetres from a float of millimetre sigmas lies
// outside its region, unless the atmosphere the float keeps (which no
// residual shows) puts it inside.
TEST(RtkFixDecision, TheFloatRegionHoldsTheAtmosphereTheFloatKeeps) {
    fd::HeldSolution held;
    for (std::size_t i = 0; i < 3; ++i) {
        held.float_covariance[i][i] = 4e-6;
        held.fixed_covariance[i][i] = 1e-6;
    }
    held.fixed_baseline_m = {0.03, 0.0, 0.0};
    held.fixed_ambiguities = 8;
    const fv::ModelTest model;
    const auto apart = fd::held_solution(held, model);
    ASSERT_TRUE(apart);
    EXPECT_EQ(apart->rfind("float region: ", 0), 0u) << *apart;
    const fv::UnmodelledAtmosphere far({4.0e6, 1.0e6, 4.8e6}, {51.0e3, 0.0, 0.0}, true);
    held.float_atmosphere_m2 = far.float_position_covariance_m2();
    EXPECT_FALSE(fd::held_solution(held, model));
    // At a tenth of the prior's size the same delays leave it outside.
    held.float_atmosphere_m2 = far.with_amplitude(0.1).float_position_covariance_m2();
    EXPECT_TRUE(fd::held_solution(held, model));
}

// Where the dry standard atmosphere came off, the wet delay between the
// receivers' heights stays in every row and goes into the float's height:
// 511 m of height (the 51 km pair's) leave some 22 mm at the zenith, some
// 6-7 cm in the height; a pair of a few kilometres and tens of metres
// next to nothing. It lies along the base's up alone, the amplitude the
// residuals show does not shrink it, and rows that keep the whole
// troposphere carry it path by path instead.
TEST(RtkFixDecision, TheFloatsHeightHoldsTheWetDelayBetweenTheReceiversHeights) {
    // The 51 km pair's base, 635 m up.
    const std::array<double, 3> base{4796983.617, 160309.119, 4187340.413};
    const double lat = std::atan2(base[2], std::hypot(base[0], base[1]) * (1.0 - 0.00669438));
    const double lon = std::atan2(base[1], base[0]);
    const std::array<double, 3> up{std::cos(lat) * std::cos(lon), std::cos(lat) * std::sin(lon), std::sin(lat)};
    const std::array<double, 3> east{-std::sin(lon), std::cos(lon), 0.0};
    struct Case {
        double across_m;
        double below_m;
        bool troposphere_removed;
        double least_up_sigma_m;
        double most_up_sigma_m;
    };
    for (const auto& c : {Case{51.0e3, 511.0, true, 0.05, 0.08}, Case{51.0e3, 0.0, true, 0.0, 0.002},
                          Case{5.0e3, 20.0, true, 0.0, 0.004}, Case{51.0e3, 511.0, false, 0.0, 1e-9}}) {
        std::array<double, 3> baseline{};
        // Along the base's horizon the ground falls away by d^2 / 2R.
        const double drop_m = c.across_m * c.across_m / (2.0 * 6371.0e3);
        for (std::size_t i = 0; i < 3; ++i) baseline[i] = c.across_m * east[i] - (c.below_m + drop_m) * up[i];
        const fv::UnmodelledAtmosphere atmosphere(base, baseline, c.troposphere_removed);
        const auto height = atmosphere.troposphere_height_covariance_m2();
        double along_up = 0.0, whole = 0.0;
        for (std::size_t i = 0; i < 3; ++i) {
            for (std::size_t j = 0; j < 3; ++j) along_up += up[i] * height[i][j] * up[j];
            whole += height[i][i];
        }
        const double sigma = std::sqrt(along_up);
        EXPECT_GE(sigma, c.least_up_sigma_m) << c.across_m << " m, " << c.below_m << " m below";
        EXPECT_LE(sigma, c.most_up_sigma_m) << c.across_m << " m, " << c.below_m << " m below";
        EXPECT_NEAR(whole, along_up, 1e-12);
        // The residuals' amplitude scales the ionosphere's part alone.
        const auto quiet = atmosphere.with_amplitude(0.0).float_position_covariance_m2();
        for (std::size_t i = 0; i < 3; ++i) {
            for (std::size_t j = 0; j < 3; ++j) EXPECT_NEAR(quiet[i][j], height[i][j], 1e-15);
        }
        const auto all = atmosphere.float_position_covariance_m2();
        EXPECT_NEAR(all[0][0] - height[0][0], atmosphere.float_position_variance_m2(), 1e-15);
    }
}

// The atmosphere's size as the float's own phase residuals put it: tracks
// of minutes leave the prior's; tracks of hours whose residuals hold part
// of the prior's delays put it at that part, a little more for the
// confidence of few spans; residuals of noise alone leave the least; the
// noise stated nowhere is measured by the steps from epoch to epoch.
TEST(RtkFixDecision, TheAtmosphereIsAsLargeAsTheTurnedTracksResidualsShow) {
    const fv::UnmodelledAtmosphere prior({4.0e6, 1.0e6, 4.8e6}, {51.0e3, 0.0, 0.0}, true);
    struct Case {
        double turn_rad;
        double delay_share;  // of the prior's sigma left in the residuals
        double noise_m;
        double least;
        double most;
    };
    constexpr std::size_t kEpochs = 720;  // six hours at 30 s
    for (const auto& c : {Case{0.05, 0.4, 0.003, 1.0, 1.0}, Case{3.0, 0.4, 0.003, 0.38, 0.5},
                          Case{3.0, 0.0, 0.003, fv::AtmosphereEvidence::kLeastAmplitude,
                               fv::AtmosphereEvidence::kLeastAmplitude},
                          Case{3.0, 2.0, 0.003, 1.0, 1.0}, Case{3.0, 0.4, 0.0, 0.38, 0.5}}) {
        constexpr std::size_t kTracks = 8;
        fv::AtmosphereEvidence evidence(kTracks);
        std::uint64_t seed = 12345;
        const auto uniform = [&] {
            seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
            return static_cast<double>(seed >> 11) * 0x1.0p-53;
        };
        for (std::size_t t = 0; t < kTracks; ++t) {
            rows::DdRowScratch row = phase_row("t", 0.0, 0);
            row.elevation_sine = 0.5;
            row.reference_elevation_sine = 0.9;
            const double sigma = std::hypot(prior.sigma_m(row.elevation_sine, kL1),
                                            prior.sigma_m(row.reference_elevation_sine, kL1));
            // A delay that holds for a tenth of a radian of the track (one
            // independent value a span, smooth between), less its mean,
            // and white noise of two receivers' phases.
            const double spans = c.turn_rad / fv::kAtmosphereTurnRad;
            const double per_span = static_cast<double>(kEpochs) / std::max(spans, 1.0);
            std::vector<double> knots(static_cast<std::size_t>(spans) + 2);
            for (auto& k : knots) k = (uniform() - 0.5) * std::sqrt(12.0) * c.delay_share * sigma;
            std::vector<double> delay(kEpochs);
            double mean = 0.0;
            for (std::size_t e = 0; e < kEpochs; ++e) {
                const double at = static_cast<double>(e) / per_span;
                const auto i = static_cast<std::size_t>(at);
                const double f = at - static_cast<double>(i);
                // Cosine steps keep the delay's variance near the knots'.
                const double w = 0.5 - 0.5 * std::cos(3.141592653589793 * f);
                delay[e] = (1.0 - w) * knots[i] + w * knots[std::min(i + 1, knots.size() - 1)];
                mean += delay[e] / static_cast<double>(kEpochs);
            }
            for (std::size_t e = 0; e < kEpochs; ++e) {
                row.epoch_index = e;
                const double noise = (uniform() - 0.5) * std::sqrt(12.0) * std::sqrt(2.0) * c.noise_m;
                evidence.add(t, row, delay[e] - mean + noise, kL1, prior);
            }
        }
        const std::vector<double> turns(kTracks, c.turn_rad);
        const double amplitude = evidence.amplitude(turns);
        EXPECT_GE(amplitude, c.least) << c.turn_rad << " rad, share " << c.delay_share << ", noise " << c.noise_m;
        EXPECT_LE(amplitude, c.most) << c.turn_rad << " rad, share " << c.delay_share << ", noise " << c.noise_m;
        const auto scaled = prior.with_amplitude(amplitude);
        EXPECT_NEAR(scaled.sigma_m(0.5, kL1), amplitude * prior.sigma_m(0.5, kL1), 1e-12);
    }
}

// A fix promises its position to centimetres beyond what the ionosphere
// between the receivers leaves on right integers: a kinematic epoch 51 km
// from its base, 4 cm in each coordinate, is fixed; the same epoch a few
// kilometres out, or one twice as loose, is not.
TEST(RtkFixDecision, TheFixedPositionAllowsForTheIonosphereOfTheBaseline) {
    const std::array<double, 3> base{4696989.7, 723994.2, 4239678.3};
    struct Case {
        double baseline_km;
        double sigma_m;
        bool fixed;
    };
    for (const auto& c : {Case{51.0, 0.04, true}, Case{5.0, 0.04, false}, Case{51.0, 0.08, false},
                          Case{5.0, 0.02, true}, Case{0.0, 0.024, true}}) {
        const fv::UnmodelledAtmosphere atmosphere(base, {c.baseline_km * 1000.0, 0.0, 0.0}, true);
        fd::HeldSolution held;
        for (std::size_t i = 0; i < 3; ++i) {
            held.float_covariance[i][i] = 1.0;
            held.fixed_covariance[i][i] = c.sigma_m * c.sigma_m;
        }
        held.fixed_ambiguities = 8;
        held.position_allowance_m = atmosphere.fixed_position_allowance_m();
        const auto reason = fd::held_solution(held, fv::ModelTest{});
        EXPECT_EQ(!reason, c.fixed) << c.baseline_km << " km, " << c.sigma_m << " m: " << reason.value_or("fixed");
        if (reason) {
            EXPECT_EQ(reason->rfind("fixed position: ", 0), 0u) << *reason;
        }
    }
}

// Held integers place the baseline by the phases: a low-cost receiver's
// codes, several times their stated variance and persisting for minutes,
// widen the fixed position only as far as their information reaches it.
// The same codes placing the baseline, or phases that misfit, still refuse;
// without the codes' information the position is read at the float's scale.
TEST(RtkFixDecision, TheFixedPositionReadsEachKindAtItsOwnFit) {
    constexpr double kSigmaM = 0.005;
    struct Case {
        const char* name;
        double code_per_row;
        double phase_per_row;
        double code_share;  // of the baseline's information; < 0: none given
        bool fixed;
    };
    for (const auto& c : {Case{"phases place it", 4.0, 0.5, 0.01, true}, Case{"codes place it", 4.0, 0.5, 1.0, false},
                          Case{"phases misfit", 4.0, 3.0, 0.01, false}, Case{"no code information", 4.0, 0.5, -1.0, false}}) {
        constexpr std::size_t kRows = 1000;
        fd::HeldSolution held;
        for (std::size_t i = 0; i < 3; ++i) {
            held.float_covariance[i][i] = 1.0;
            held.fixed_covariance[i][i] = kSigmaM * kSigmaM;
        }
        held.fixed_ambiguities = 8;
        held.residuals.code = {c.code_per_row * kRows, kRows};
        held.residuals.phase = {c.phase_per_row * kRows, kRows};
        held.float_code = held.residuals.code;
        held.float_phase = held.residuals.phase;
        if (c.code_share >= 0.0) {
            held.code_information.emplace();
            for (std::size_t i = 0; i < 3; ++i) (*held.code_information)[i][i] = c.code_share / (kSigmaM * kSigmaM);
        }
        fv::ModelTest model;
        model.variance_factor = model.scale = model.float_variance_factor = 3.0;
        model.correlation = model.prior_correlation = 28.0;
        const auto reason = fd::held_solution(held, model);
        EXPECT_EQ(!reason, c.fixed) << c.name << ": " << reason.value_or("fixed");
        if (reason) {
            EXPECT_EQ(reason->rfind("fixed position: ", 0), 0u) << c.name << ": " << *reason;
        }
    }
}

// Each epoch's code rows under one reference share its error: two rows of
// unit variance beside a reference of unit variance weigh as the inverse
// of [[2, 1], [1, 2]]; phase rows and rows of another reference add their
// own blocks or nothing.
TEST(RtkFixDecision, TheCodesInformationReadsTheSharedReference) {
    const auto row = [](std::array<double, 3> h, std::size_t epoch, const char* reference, bool phase) {
        rows::DdRowScratch r;
        r.design = {h[0], h[1], h[2], 0.0};
        r.epoch_index = epoch;
        r.reference_satellite_id = reference;
        r.variance_m2 = 1.0;
        r.reference_variance_m2 = 1.0;
        r.phase = phase;
        return r;
    };
    const std::vector<rows::DdRowScratch> block{row({1, 0, 0}, 0, "G01", false), row({0, 1, 0}, 0, "G01", false),
                                                row({0, 0, 1}, 0, "G01", true), row({0, 0, 1}, 1, "G01", false)};
    std::array<std::array<double, 3>, 3> information{};
    fv::add_code_baseline_information(information, block);
    const std::array<std::array<double, 3>, 3> expected{
        {{2.0 / 3.0, -1.0 / 3.0, 0.0}, {-1.0 / 3.0, 2.0 / 3.0, 0.0}, {0.0, 0.0, 0.5}}};
    for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t j = 0; j < 3; ++j) EXPECT_NEAR(information[i][j], expected[i][j], 1e-12) << i << j;
    }
}

// What right integers raise the fixed phases by, track by track, is taken
// off them up to the prior's delay over each track's rows: a delay held on
// every track is allowed whole; a cycle wrong on one track is allowed only
// that track's delay, never what the other tracks leave unused; a session
// whose tracks never turned allows nothing.
TEST(RtkFixDecision, EachTrackIsAllowedTheDelayItsOwnRowsShow) {
    const fv::UnmodelledAtmosphere prior({4.0e6, 1.0e6, 4.8e6}, {51.0e3, 0.0, 0.0}, true);
    constexpr std::size_t kTracks = 3;
    constexpr std::size_t kEpochs = 120;
    constexpr double kStatedM2 = 9e-6;
    struct Case {
        double turn_rad;
        double wrong_cycles;  // on track 1
        bool allowed_whole;
    };
    for (const auto& c : {Case{3.0, 0.0, true}, Case{3.0, 1.0, false}, Case{0.05, 0.0, false}}) {
        fv::AtmosphereEvidence evidence(kTracks);
        std::array<double, kTracks> raised{};
        double delay_chi = 0.0;  // the prior's delay over track 1's rows
        for (std::size_t t = 0; t < kTracks; ++t) {
            rows::DdRowScratch row = phase_row("t" + std::to_string(t), 0.0, 0);
            row.elevation_sine = 0.5;
            row.reference_elevation_sine = 0.9;
            row.variance_m2 = row.reference_variance_m2 = kStatedM2 / 2.0;
            const double delay_m2 = std::pow(prior.sigma_m(row.elevation_sine, kL1), 2) +
                                    std::pow(prior.sigma_m(row.reference_elevation_sine, kL1), 2);
            // Half the delay's sigma held over the track: the float took
            // it up, the fixed solution shows it.
            const double held_m = 0.5 * std::sqrt(delay_m2) + (t == 1 ? c.wrong_cycles * kL1 : 0.0);
            for (std::size_t e = 0; e < kEpochs; ++e) {
                row.epoch_index = e;
                const double noise_m = (e % 2 == 0 ? 1.0 : -1.0) * 0.002;
                evidence.add(t, row, noise_m, kL1, prior);
                evidence.add_fixed(t, row, noise_m + held_m);
                raised[t] += (std::pow(noise_m + held_m, 2) - noise_m * noise_m) / kStatedM2;
                if (t == 1) delay_chi += delay_m2 / kStatedM2;
            }
        }
        std::vector<double> turns(kTracks, 0.05);
        turns[0] = c.turn_rad;
        const double kept = evidence.kept_chi_square(turns);
        const double whole = raised[0] + raised[1] + raised[2];
        if (c.allowed_whole) {
            EXPECT_NEAR(kept, whole, 1e-9 * whole);
        } else if (c.wrong_cycles != 0.0) {
            // The others' raises whole, the wrong track its delay alone:
            // the cycle stands against the fix.
            EXPECT_GT(raised[1], 10.0 * delay_chi);
            EXPECT_NEAR(kept, raised[0] + raised[2] + delay_chi, 1e-9 * whole);
        } else {
            EXPECT_EQ(kept, 0.0);
        }
    }
}

// Against a reference whose phase the screen left out, an epoch's
// differences share an unknown offset the float leaves where it will: over
// hours that offset, not the delay, fills their residuals, and read as
// delay it put the atmosphere at the prior's size (the 51 km pair over a
// day, 6-7 cm on every difference against such a reference). Those rows
// tell nothing of the delays, at the float or held on integers; the same
// rows with their reference whole are read as before.
TEST(RtkFixDecision, RowsAgainstAReferenceLeftOutAreNoEvidenceOfTheAtmosphere) {
    const fv::UnmodelledAtmosphere prior({4.0e6, 1.0e6, 4.8e6}, {51.0e3, 0.0, 0.0}, true);
    constexpr std::size_t kTracks = 6;  // 0-2 against a whole reference, 3-5 against one left out
    constexpr std::size_t kEpochs = 720;
    constexpr double kStatedM2 = 9e-6;
    constexpr double kOffsetM = 0.065;
    const auto evidence_of = [&](bool flagged) {
        fv::AtmosphereEvidence evidence(kTracks);
        for (std::size_t t = 0; t < kTracks; ++t) {
            rows::DdRowScratch row = phase_row("t" + std::to_string(t), 0.0, 0);
            row.elevation_sine = 0.5;
            row.reference_elevation_sine = 0.9;
            row.variance_m2 = row.reference_variance_m2 = kStatedM2 / 2.0;
            const bool left_out = t >= 3;
            row.reference_excluded = flagged && left_out;
            const double sigma = std::hypot(prior.sigma_m(row.elevation_sine, kL1),
                                            prior.sigma_m(row.reference_elevation_sine, kL1));
            for (std::size_t e = 0; e < kEpochs; ++e) {
                row.epoch_index = e;
                // Four-tenths of the prior's delay, one period every two
                // spans of a track that turns 3 rad over the session.
                const double delay = 0.4 * sigma * std::sqrt(2.0) *
                                     std::sin(2.0 * 3.141592653589793 * 15.0 * static_cast<double>(e) / kEpochs +
                                              static_cast<double>(t));
                const double noise = (e % 2 == 0 ? 1.0 : -1.0) * 0.002;
                const double float_m = delay + noise + (left_out ? kOffsetM : 0.0);
                evidence.add(t, row, float_m, kL1, prior);
                evidence.add_fixed(t, row, float_m + (left_out ? kOffsetM : 0.0));
            }
        }
        return evidence;
    };
    const std::vector<double> turns(kTracks, 3.0);
    const auto flagged = evidence_of(true);
    const auto unflagged = evidence_of(false);
    // Unflagged, the offset reads as a delay beyond the prior's.
    EXPECT_EQ(unflagged.amplitude(turns), 1.0);
    EXPECT_GT(unflagged.raised_chi_square(turns), flagged.raised_chi_square(turns));
    // Flagged, the whole tracks alone speak: their delay at four-tenths,
    // a little more for the confidence of their spans, and nothing raised
    // on the rows left out.
    EXPECT_GE(flagged.amplitude(turns), 0.38);
    EXPECT_LE(flagged.amplitude(turns), 0.6);
    EXPECT_EQ(flagged.raised_chi_square(turns), 0.0);
}
