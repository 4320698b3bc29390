// The single-point solve over a real precise product, and its refusal paths
// over small fake sources.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "compression.hpp"
#include "error.hpp"
#include "fixtures.hpp"
#include "sp3/interp/precise_source.hpp"
#include "sp3/sp3.hpp"
#include "estimation/strategies/estimate.hpp"
#include "spp/inputs.hpp"
#include "spp/policy_solve.hpp"
#include "spp/solve.hpp"

namespace {

using namespace veldrian_core;
using spp::SolveInputs;

// The parse result is dereferenced unchecked, so the token must be a valid satellite name.
id::GnssSatelliteId sat(const char* token) { return *id::GnssSatelliteId::parse(token); }

// Returns null both when the file can't be read and when it doesn't parse, so callers need a
// single check before building a source on it.
std::shared_ptr<const sp3::Sp3> load_sp3(const char* name) {
    const auto bytes = veldrian::read_maybe_gzip(veldrian_test::sp3_fixtures() / name);
    if (!bytes) return nullptr;
    auto parsed = sp3::Sp3::parse(std::span<const std::uint8_t>(bytes->data(), bytes->size()));
    if (!parsed) return nullptr;
    return std::make_shared<const sp3::Sp3>(std::move(*parsed));
}

// First epoch of the SLAC observation file, 2021-04-28 19:00:00 GPS time:
// the C1 pseudoranges as recorded.
SolveInputs slac_first_epoch(bool with_galileo) {
    // Builds the shared input: twelve GPS satellites, plus six Galileo ones on request. The
    // observations keep the order of the tables, GPS first.
    SolveInputs in;
    const std::pair<const char*, double> gps[] = {
        {"G15", 23332073.875}, {"G19", 20087880.078}, {"G01", 23997373.680}, {"G17", 20856676.719},
        {"G02", 24757245.625}, {"G12", 24876415.758}, {"G30", 23322776.570}, {"G13", 22581807.156},
        {"G28", 21708016.938}, {"G06", 22915242.211}, {"G14", 22002342.031}, {"G24", 22242537.742},
    };
    for (const auto& [token, pr] : gps) in.observations.push_back({sat(token), pr});
    if (with_galileo) {
        const std::pair<const char*, double> gal[] = {
            {"E07", 28221722.273}, {"E30", 24413877.055}, {"E13", 26353786.563},
            {"E21", 26620734.320}, {"E27", 23656261.148}, {"E15", 23962510.719},
        };
        for (const auto& [token, pr] : gal) in.observations.push_back({sat(token), pr});
    }
    // The epoch is given three ways that must stay in step: J2000 seconds, second of day and day
    // of year. Change one and the others have to follow.
    in.t_rx_j2000_s = astro::time::exact::ExactEpoch::from_civil(2021, 4, 28, 19, 0, 0.0)->j2000_seconds();
    // 19 h * 3600 = 68400.
    in.t_rx_second_of_day_s = 68400.0;
    // 31 + 28 + 31 days up to the end of March, plus 28, gives 118.
    in.day_of_year = 118.0;
    in.corrections = {true, true};
    // The four alpha terms come first, then the four beta terms.
    in.klobuchar = {0.9313e-08, 0.1490e-07, -0.5960e-07, -0.1192e-06, 0.8806e+05, 0.4915e+05, -0.1311e+06, -0.3277e+06};
    return in;
}

// Earth-fixed coordinates in metres that serve only as a yardstick. They are never put into the
// solve inputs, so closeness to them isn't built in.
constexpr double kApprox[3] = {-2703115.2660, -4291768.3440, 3854247.9550};

// Straight-line distance in metres; the tests accept anything below 15.
double distance_to_approx(const spp::ReceiverSolution& s) {
    const double dx = s.position_m[0] - kApprox[0], dy = s.position_m[1] - kApprox[1], dz = s.position_m[2] - kApprox[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

TEST(SppRealData, GpsEpochOverGrgProduct) {
    const auto product = load_sp3("grg21553.sp3");
    ASSERT_TRUE(product);
    const sp3::interp::Sp3Source source(product);
    // The tracker wraps the source and keeps its UT1 record during the solve, so it is queried
    // only afterwards.
    const spp::source::Ut1Tracked tracked(source);
    spp::SolveStats stats;
    // The third argument is 1 here and the geodetic position is present below; the Galileo test
    // passes 0 and expects none. The last argument collects counters and may be left out.
    const auto solution =
        spp::solve_tracked(tracked, slac_first_epoch(false), 1, spp::kReferenceRecipe, false, nullptr, nullptr, &stats);
    ASSERT_TRUE(solution) << solution.error().message();
    // Twelve observations go in and two are rejected for low elevation, which leaves ten.
    EXPECT_EQ(solution->used_count, 10u);
    // Fatal on purpose: the next checks index both elements.
    ASSERT_EQ(solution->rejected_sats.size(), 2u);
    EXPECT_EQ(solution->rejected_sats[0], (spp::RejectedSat{spp::RejectionReason::LowElevation, {}, sat("G02")}));
    EXPECT_EQ(solution->rejected_sats[1], (spp::RejectedSat{spp::RejectionReason::LowElevation, {}, sat("G12")}));
    ASSERT_TRUE(solution->dop);
    // The two values also fix the clock part: sqrt(1.8652^2 - 1.6368^2) is about 0.894.
    EXPECT_NEAR(solution->dop->gdop, 1.8652, 1e-3);
    EXPECT_NEAR(solution->dop->pdop, 1.6368, 1e-3);
    EXPECT_LT(distance_to_approx(*solution), 15.0);
    EXPECT_TRUE(solution->converged);
    EXPECT_EQ(solution->status, spp::TerminationStatus::SelectionSettled);
    // Ten used satellites minus four unknowns, three coordinates and one clock, gives 6.
    EXPECT_EQ(solution->redundancy, 6);
    EXPECT_EQ(solution->geometry_quality.tier, quality::ObservabilityTier::Nominal);
    EXPECT_EQ(solution->clock_systems, std::vector<id::GnssSystem>{id::GnssSystem::Gps});
    ASSERT_TRUE(solution->geodetic);
    EXPECT_FALSE(tracked.refusal());
    EXPECT_FALSE(tracked.degradation());
    // Printed for information only; no limit is set on the evaluation or selection counts.
    std::printf("position error %.3f m, evaluations %llu, selections %llu\n", distance_to_approx(*solution),
                static_cast<unsigned long long>(stats.residual_evaluations),
                static_cast<unsigned long long>(stats.selections));
}

TEST(SppRealData, GpsAndGalileoGiveTwoClocks) {
    const auto product = load_sp3("COD0MGXFIN_20211180000_01D_05M_ORB.SP3");
    ASSERT_TRUE(product);
    const sp3::interp::Sp3Source source(product);
    const spp::source::Ut1Tracked tracked(source);
    const auto solution =
        spp::solve_tracked(tracked, slac_first_epoch(true), 0, spp::kReferenceRecipe, false, nullptr, nullptr);
    ASSERT_TRUE(solution) << solution.error().message();
    // Each system adds its own clock unknown, and the list has GPS before Galileo. The clock and
    // time-dilution lists below must have one entry per system too.
    EXPECT_EQ(solution->clock_systems, (std::vector<id::GnssSystem>{id::GnssSystem::Gps, id::GnssSystem::Galileo}));
    ASSERT_EQ(solution->system_clocks_s.size(), 2u);
    EXPECT_EQ(solution->system_tdops.size(), 2u);
    EXPECT_FALSE(solution->geodetic);
    EXPECT_LT(distance_to_approx(*solution), 15.0);
}

// Every placement recipe, the rotated satellite position, the canonical frame, the other
// inner-solve arithmetic and the other troposphere reach the same fix.
TEST(SppRealData, RecipesAgree) {
    const auto product = load_sp3("grg21553.sp3");
    ASSERT_TRUE(product);
    const sp3::interp::Sp3Source source(product);
    struct Case {
        const char* name;
        // Packs the three recipe choices into one word; the inner arithmetic is not part of it and
        // travels separately in c4.
        std::uint32_t recipe;
        bool c4;
        spp::TroposphereModel tropo;
    };
    // The reference recipe is recipe_word(1, 0, 0). The third row therefore changes only the first
    // choice, the other recipe_word rows change that one and one more, and the last two rows keep
    // the reference word and change only the arithmetic or the troposphere.
    const Case cases[] = {
        {"two-evaluation placement", spp::recipe_word(0, 0, 1), false, spp::TroposphereModel::Rtklib},
        {"iterated light time", spp::recipe_word(0, 0, 4), false, spp::TroposphereModel::Rtklib},
        {"rotated satellite position", spp::recipe_word(0, 0, 0), false, spp::TroposphereModel::Rtklib},
        {"canonical frame", spp::recipe_word(0, 2, 0), false, spp::TroposphereModel::Rtklib},
        {"scalar kernels", spp::kReferenceRecipe, true, spp::TroposphereModel::Rtklib},
        {"saastamoinen niell", spp::kReferenceRecipe, false, spp::TroposphereModel::SaastamoinenNiell},
    };
    const spp::source::Ut1Tracked reference_tracked(source);
    const auto reference = spp::solve_tracked(reference_tracked, slac_first_epoch(false), 0, spp::kReferenceRecipe,
                                              false, nullptr, nullptr);
    ASSERT_TRUE(reference);
    for (const auto& c : cases) {
        SolveInputs in = slac_first_epoch(false);
        in.troposphere_model = c.tropo;
        // A fresh tracker per solve keeps the record of one case out of the next.
        const spp::source::Ut1Tracked tracked(source);
        const auto s = spp::solve_tracked(tracked, in, 0, c.recipe, c.c4, nullptr, nullptr);
        ASSERT_TRUE(s) << c.name << ": " << s.error().message();
        // Checked along with the position because a different satellite set would shift the fix by
        // itself and blur the comparison of recipes.
        EXPECT_EQ(s->used_sats, reference->used_sats) << c.name;
        EXPECT_LT(distance_to_approx(*s), 15.0) << c.name;
        // Sum of the absolute axis differences, which is never less than the straight-line
        // distance. Staying under 5 therefore also keeps the fix within 5 m of the reference.
        double moved = 0.0;
        for (int i = 0; i < 3; ++i) moved += std::fabs(s->position_m[i] - reference->position_m[i]);
        EXPECT_LT(moved, 5.0) << c.name;
    }
}

// The dispatcher runs the single-point body with the recipe of the
// identifier it is given: the alternative single-point strategy rotates the
// satellite position, uses the canonical frame, the iterated light time and
// the other inner arithmetic, exactly as a tracked solve with those bytes.
TEST(SppDispatcher, StrategyRecipeReachesTheSolve) {
    namespace st = estimation::strategies;
    const auto product = load_sp3("grg21553.sp3");
    ASSERT_TRUE(product);
    const sp3::interp::Sp3Source source(product);
    const SolveInputs in = slac_first_epoch(false);
    const spp::SolvePolicy policy;
    // The request holds pointers to the policy, source and inputs, which must outlive the call;
    // here they are locals of the test.
    const auto run = [&](st::StrategyId id) {
        return st::estimate(st::EstimateRequest{st::estimate_request::Spp{&policy, &source, &in, true}}, id);
    };
    // Returns a copy of the solution. The result must hold a value, hence the fatal checks before
    // each use; another output alternative would make std::get throw.
    const auto solution_of = [](const std::expected<st::EstimateOutput, st::EstimateError>& out) {
        return *std::get<st::estimate_output::Spp>(out->value).solution;
    };

    const auto reference = run(st::kSppReference);
    ASSERT_TRUE(reference);
    const auto through_entry = spp::solve_with_policy(source, in, true, policy);
    ASSERT_TRUE(through_entry);
    // Exact equality, not a tolerance: the dispatcher and the policy entry have to run the same
    // arithmetic on the same input.
    EXPECT_EQ(solution_of(reference).position_m, through_entry->position_m);
    const spp::source::Ut1Tracked reference_tracked(source);
    // The recipe is spelled out instead of using the named constant, so the test pins the choice
    // itself.
    const auto reference_direct =
        spp::solve_tracked(reference_tracked, in, 1, spp::recipe_word(1, 0, 0), false, nullptr, nullptr);
    ASSERT_TRUE(reference_direct);
    EXPECT_EQ(solution_of(reference).position_m, reference_direct->position_m);

    const auto alternative = run(st::StrategyId{3, 0});
    ASSERT_TRUE(alternative);
    const spp::source::Ut1Tracked tracked(source);
    // These are the low bytes of the first, second and fourth recipe words of strategy {3, 0}:
    // 0x0100, 0x0002 and 0x0304 give 0, 2 and 4. The true selects the other inner arithmetic.
    const auto direct = spp::solve_tracked(tracked, in, 1, spp::recipe_word(0, 2, 4), true, nullptr, nullptr);
    ASSERT_TRUE(direct);
    EXPECT_EQ(solution_of(alternative).position_m, direct->position_m);
    // Gives the equalities above their meaning: if both recipes landed on the same position, they
    // could not show which one had run.
    EXPECT_NE(solution_of(alternative).position_m, solution_of(reference).position_m);
}

TEST(SppDispatcher, RefusesStrategiesOfOtherFamiliesAndUnknownOnes) {
    namespace st = estimation::strategies;
    // Refused before any body runs: the borrowed payload is never read.
    const spp::SolvePolicy policy;
    const auto run = [&](st::StrategyId id) {
        return st::estimate(st::EstimateRequest{st::estimate_request::Spp{&policy, nullptr, nullptr, false}}, id);
    };
    struct Case {
        st::StrategyId id;
        st::EstimateError expected;
    };
    // A mismatch carries the family the identifier resolves to, then the requested family 0. So
    // {3, 1} reports 1 and not its kind 3. An unsupported identifier comes back whole, whether its
    // kind is unknown, as in {4, 0}, or only its variant, as in {0, 1}.
    const Case cases[] = {
        {{1, 1}, {st::estimate_error::FamilyMismatch{1, 0}}},
        {{2, 3}, {st::estimate_error::FamilyMismatch{2, 0}}},
        {{3, 1}, {st::estimate_error::FamilyMismatch{1, 0}}},
        {{0, 1}, {st::estimate_error::UnsupportedStrategy{{0, 1}}}},
        {{1, 0}, {st::estimate_error::UnsupportedStrategy{{1, 0}}}},
        {{2, 2}, {st::estimate_error::UnsupportedStrategy{{2, 2}}}},
        {{3, 3}, {st::estimate_error::UnsupportedStrategy{{3, 3}}}},
        {{4, 0}, {st::estimate_error::UnsupportedStrategy{{4, 0}}}},
    };
    for (const auto& c : cases) {
        const auto out = run(c.id);
        ASSERT_FALSE(out) << int(c.id.kind) << "," << int(c.id.variant);
        EXPECT_EQ(out.error(), c.expected) << int(c.id.kind) << "," << int(c.id.variant);
    }
    // A failure of the body comes back in the single-point variant.
    SolveInputs empty;
    // The identifier is valid this time, so the body runs and fails on an input without
    // observations. The source is still null, so this refusal has to come before any ephemeris
    // lookup.
    const auto refused =
        st::estimate(st::EstimateRequest{st::estimate_request::Spp{&policy, nullptr, &empty, false}}, st::kSppReference);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(std::holds_alternative<st::estimate_error::Spp>(refused.error().value));
}

TEST(SppDispatcher, RecipeTable) {
    namespace st = estimation::strategies;
    struct Row {
        st::StrategyId id;
        st::StrategyRecipe recipe;
        std::uint8_t family;
    };
    // Kinds 0 to 2 resolve to the family of the same number. For kind 3 the variant picks the
    // family: {3, 0} gives 0, {3, 1} gives 1 and {3, 2} gives 2.
    const Row rows[] = {
        {{0, 0}, {0x0001, 0x0000, 0x0000, 0x0000, 0}, 0}, {{0, 4}, {0x0001, 0x0000, 0x0400, 0x0000, 5}, 0},
        {{1, 1}, {0x0001, 0x0000, 0x0101, 0x0003, 1}, 1}, {{2, 3}, {0x0001, 0x0000, 0x0302, 0x0000, 2}, 2},
        {{3, 0}, {0x0100, 0x0002, 0x0300, 0x0304, 5}, 0}, {{3, 1}, {0x0101, 0x0000, 0x0303, 0x0003, 4}, 1},
        {{3, 2}, {0x0001, 0x0000, 0x0003, 0x0000, 4}, 2},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(st::recipe_of(r.id), r.recipe) << int(r.id.kind) << "," << int(r.id.variant);
        EXPECT_EQ(st::resolve_family(r.id), r.family) << int(r.id.kind) << "," << int(r.id.variant);
    }
    // The compact form keeps the low bytes, then C4 and the family.
    EXPECT_EQ(*st::compact_recipe_of({3, 0}), (st::CompactRecipe{{0x00, 0x02, 0x00, 0x04, 5, 0}}));
    // The solve's word takes bytes 0, 1 and 3 of the compact form; byte 2 is not among its three
    // choices.
    EXPECT_EQ(spp::recipe_word_of(*st::compact_recipe_of({3, 0})), spp::recipe_word(0, 2, 4));
    // The C4 value 5 of this strategy turns the flag on.
    EXPECT_TRUE(spp::c4_flag_of(*st::compact_recipe_of({3, 0})));
    // Ties the constants used by the direct solves to the table: row {0, 0} has low bytes 1, 0 and
    // 0 in those places and a C4 of 0.
    EXPECT_EQ(spp::kReferenceRecipe, spp::recipe_word(1, 0, 0));
    EXPECT_FALSE(spp::kReferenceC4);
}

}  // namespace
