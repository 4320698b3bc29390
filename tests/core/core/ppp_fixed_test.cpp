// Integer-fixed and auto-initialised static PPP on exact ionosphere-free
// observations over a real GRGS orbit (grg21553.sp3): the ambiguities are
// whole narrow-lane wavelengths, so the integers are known.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "estimation/strategies/estimate.hpp"
#include "ppp/auto_init.hpp"
#include "ppp/fixed.hpp"
#include "ppp/float.hpp"
#include "ppp_synthetic.hpp"

namespace ppp = veldrian_core::ppp;
namespace st = veldrian_core::estimation::strategies;
using namespace ppp_synthetic;
using veldrian_core::rtk_filter::search::IntegerStatus;

namespace {

// Solved on the first call and then shared by the tests, which saves repeating the same solve. The
// result is dereferenced unchecked, so the float solve must succeed on the shared arc. A test that
// needs a changed solution has to work on its own copy.
const ppp::FloatSolution& float_solution() {
    static const ppp::FloatSolution s = *ppp::solve_float_epochs(grg_source(), arc().epochs, start(12), arc().config);
    return s;
}

// Builds a fixed-solve configuration that matches the float one in weights, troposphere, options
// and corrections, so both solves model the observations alike. Each arc also gets a wavelength
// and an offset, with the ambiguity in metres read as offset + wavelength * integer.
ppp::FixedSolveConfig fixed_config(double offset_m = 0.0) {
    const ppp::FloatSolveConfig& f = arc().config;
    ppp::FixedSolveConfig c;
    c.weights = f.weights;
    c.tropo = f.tropo;
    c.options = f.options;
    c.corrections = f.corrections;
    for (const std::string& sat : kSats) {
        c.ambiguity.wavelengths_m[arc_of(sat)] = kNarrowLane_m;
        c.ambiguity.offsets_m[arc_of(sat)] = offset_m;
    }
    return c;
}

// The integer expected for a satellite, taken from the digits after the system letter: G06 gives
// 40 + 7 * 6 = 82 and G13 gives 131. It has to agree with the ambiguities built into the synthetic
// observations.
std::int64_t cycles(const std::string& sat) { return 40 + 7 * std::stoi(sat.substr(1)); }

// Returns null when the error holds another alternative. Otherwise the pointer refers into the
// error itself, so the error must stay alive while it is used.
template <typename Variant>
const Variant* fixed_kind(const ppp::FixedSolveError& e) {
    return std::get_if<Variant>(&e.value);
}

}  // namespace

TEST(PppFixed, PinsTheIntegersAndHoldsThemInTheResolve) {
    const ppp::FloatSolution& fl = float_solution();
    // The solve receives the same epochs as the float, because it forms its own residuals from
    // them and takes only the starting values from the float solution.
    auto fixed = ppp::solve_fixed_from_float(grg_source(), arc().epochs, fl, fixed_config());
    ASSERT_TRUE(fixed) << fixed.error().message();
    EXPECT_EQ(fixed->integer_status, IntegerStatus::Fixed);
    EXPECT_GE(fixed->integer_ratio, 3.0);
    EXPECT_EQ(fixed->integer_candidates, 2u);
    EXPECT_EQ(fixed->used_sats, kSats);  // the float's own list, in its order
    ASSERT_EQ(fixed->fixed_ambiguities_cycles.size(), kSats.size());
    for (const std::string& sat : kSats) {
        EXPECT_EQ(fixed->fixed_ambiguities_cycles.at(arc_of(sat)), cycles(sat)) << sat;
        // Compared exactly: with a zero offset the metres must be the plain product of wavelength
        // and integer, not a value that went through the adjustment.
        EXPECT_EQ(fixed->fixed_ambiguities_m.at(arc_of(sat)), kNarrowLane_m * static_cast<double>(cycles(sat)));
    }
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(fixed->position_m[k], kSlac[k], 0.002);
    const ppp::FloatState t = truth(12);
    for (std::size_t k = 0; k < 12; ++k) EXPECT_NEAR(fixed->epoch_clocks_m[k], t.clocks_m[k], 0.005);
    EXPECT_TRUE(fixed->converged);
    EXPECT_EQ(fixed->status, ppp::FloatStatus::StateTolerance);
    // Seven satellites over twelve epochs give 84 entries, one for each observation, with code and
    // phase held together.
    EXPECT_EQ(fixed->residuals_m.size(), 84u);
    // The float solution is carried along unchanged, since its arcs already match those of the
    // epochs.
    EXPECT_EQ(fixed->float_solution, fl);
    EXPECT_TRUE(fixed->residual_ionosphere_m.empty());
    // The scale for correlation in time may widen the covariance but must not shrink it.
    EXPECT_GE(fixed->temporal_position_covariance_scale_factor, 1.0);
    // The fixed position is at least as well determined as the float one.
    EXPECT_LE(fixed->formal_position_covariance_ecef_m2[2][2], fl.formal_position_covariance_ecef_m2[2][2]);
}

TEST(PppFixed, AFailedRatioTestStillHoldsTheBestCandidate) {
    // Half a cycle of offset on every ambiguity puts the float values midway.
    ppp::FixedSolveConfig c = fixed_config(0.5 * kNarrowLane_m);
    // For G13 the float value is 131 wavelengths and the offset half of one, so the search sees
    // 130.5. The integers 130 and 131 then fit about equally well and the ratio of second best to
    // best stays near one.
    auto fixed = ppp::solve_fixed_from_float(grg_source(), arc().epochs, float_solution(), c);
    ASSERT_TRUE(fixed) << fixed.error().message();
    // A failed ratio test is reported in the status, not as an error, so a caller must look at
    // integer_status before relying on the integers.
    EXPECT_EQ(fixed->integer_status, IntegerStatus::NotFixed);
    EXPECT_LT(fixed->integer_ratio, 3.0);
    ASSERT_EQ(fixed->fixed_ambiguities_cycles.size(), kSats.size());
    // Which neighbour of the half-way point is taken is left open. Only the relation between the
    // integer and its metres is required, and that relation includes the offset.
    for (const auto& [id, z] : fixed->fixed_ambiguities_cycles) {
        EXPECT_EQ(fixed->fixed_ambiguities_m.at(id), 0.5 * kNarrowLane_m + kNarrowLane_m * static_cast<double>(z));
    }
}

TEST(PppFixed, MissingTablesNameTheFirstAmbiguity) {
    ppp::FixedSolveConfig c = fixed_config();
    // Both tables are emptied, yet the message speaks of the wavelength: it is looked up before
    // the offset, and G06 is the first arc in order.
    c.ambiguity.wavelengths_m.clear();
    c.ambiguity.offsets_m.clear();
    auto refused = ppp::solve_fixed_from_float(grg_source(), arc().epochs, float_solution(), c);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "missing PPP wavelength for ambiguity G06");

    c = fixed_config();
    // With every wavelength present the check gets as far as the one missing offset, past the arcs
    // that come before G13.
    c.ambiguity.offsets_m.erase(arc_of("G13"));
    refused = ppp::solve_fixed_from_float(grg_source(), arc().epochs, float_solution(), c);
    ASSERT_FALSE(refused);
    ASSERT_TRUE(fixed_kind<ppp::fixed_error::MissingOffset>(refused.error()));
    EXPECT_EQ(refused.error().message(), "missing PPP offset for ambiguity G13");

    // A copy, because erasing from the shared solution would disturb the other tests.
    ppp::FloatSolution fl = float_solution();
    fl.ambiguities_m.erase(arc_of("G14"));
    // The covariance rows need every float value of the arc.
    refused = ppp::solve_fixed_from_float(grg_source(), arc().epochs, fl, fixed_config());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "missing fixed PPP ambiguity G14");
}

TEST(PppFixed, ANewArcReSolvesTheFloatOnce) {
    // The float never saw G28; the fixed arc holds it.
    const Arc& a = arc();
    std::vector<ppp::FloatEpoch> without = a.epochs;
    // G28 is removed from every epoch of a copy, so the float solution knows six arcs while the
    // fixed solve is later given seven.
    for (auto& e : without) std::erase_if(e.observations, [](const auto& o) { return o.satellite_id == "G28"; });
    auto fl = ppp::solve_float_epochs(grg_source(), without, start(12), a.config);
    ASSERT_TRUE(fl) << fl.error().message();
    ASSERT_EQ(fl->used_sats.size(), 6u);
    auto fixed = ppp::solve_fixed_from_float(grg_source(), a.epochs, *fl, fixed_config());
    ASSERT_TRUE(fixed) << fixed.error().message();
    // The returned float solution is not the one passed in: it was solved again over all seven
    // arcs, which gives the integer search a float value for G28.
    EXPECT_EQ(fixed->float_solution.used_sats, kSats);
    EXPECT_EQ(fixed->used_sats, kSats);
    EXPECT_EQ(fixed->fixed_ambiguities_cycles.at(arc_of("G28")), cycles("G28"));
    EXPECT_EQ(fixed->integer_status, IntegerStatus::Fixed);
}

TEST(PppFixed, SeedClocksComeFromTheNearestSolvedEpoch) {
    ppp::FloatSolution s;
    // Without any solved epoch the seeds are zeros, one for each requested epoch.
    EXPECT_EQ(ppp::fixed_seed_clocks(s, 2), (std::vector<double>{0.0, 0.0}));
    // Indices and clocks are parallel lists: the clock at position k belongs to the epoch named at
    // position k.
    s.solved_epoch_indices = {1, 3, 6};
    s.epoch_clocks_m = {10.0, 30.0, 60.0};
    // 2 is as near 1 as 3: the earlier wins; 4 nearest 3; 5 nearest 6.
    EXPECT_EQ(ppp::fixed_seed_clocks(s, 8), (std::vector<double>{10, 10, 10, 30, 30, 60, 60, 60}));
    s.epoch_clocks_m.pop_back();  // only the shorter length counts
    // Epoch 6 has lost its clock, which leaves epochs 1 and 3. The last of seven epochs is nearest
    // to 3 and so takes 30.
    EXPECT_EQ(ppp::fixed_seed_clocks(s, 7).back(), 30.0);
}

TEST(PppFixed, TheBoundaryRefusesBeforeSolving) {
    ppp::FixedSolveConfig c = fixed_config();
    // An iteration limit of zero breaks a rule of the float solve options, which is why the
    // refusal arrives as the float kind.
    c.options.max_iterations = 0;
    auto refused = ppp::solve_fixed_from_float(grg_source(), arc().epochs, float_solution(), c);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind_name(), "float");
}

TEST(PppFixed, DispatcherRunsTheFixedArmOnlyUnderThePppFamily) {
    const ppp::FloatSolution& fl = float_solution();
    const ppp::FixedSolveConfig c = fixed_config();
    // The request points at the source, the float solution and the configuration, so these must
    // outlive the call.
    st::estimate_request::PppFixed request{&grg_source(), arc().epochs, &fl, &c};
    auto out = st::estimate(st::EstimateRequest{request}, st::kPppReference);
    ASSERT_TRUE(out);
    EXPECT_TRUE(std::holds_alternative<st::estimate_output::PppFixed>(out->value));
    // The same request is refused here, so the outcome depends on the family of the strategy and
    // not on the contents of the request.
    auto mismatch = st::estimate(st::EstimateRequest{request}, st::kSppReference);
    ASSERT_FALSE(mismatch);
    EXPECT_TRUE(std::holds_alternative<st::estimate_error::FamilyMismatch>(mismatch.error().value));
}

// ---- auto-initialisation ----------------------------------------------------

TEST(PppAutoInit, SeedsFromSinglePointSolvesAndMatchesTheGivenStart) {
    const Arc& a = arc();
    // Without an initial position each epoch is first solved from its codes alone, and the results
    // seed the float solve.
    ppp::AutoInitOptions options;
    auto seeded = ppp::solve_ppp_auto_init_float(grg_source(), a.epochs, options, a.config);
    ASSERT_TRUE(seeded) << seeded.error().message();
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(seeded->position_m[k], kSlac[k], 0.002);

    // A given position skips the seeds: the same as the float solve started there.
    options.initial_guess_position_m = start(1).position_m;
    options.initial_guess_clock_m = 2.5;
    auto given = ppp::solve_ppp_auto_init_float(grg_source(), a.epochs, options, a.config);
    ASSERT_TRUE(given);
    // Rebuilds by hand the state that auto-initialisation should form: the given position, the
    // given clock at each of the twelve epochs, and ambiguities from the observations. Exact
    // equality then shows that no other input enters.
    ppp::FloatState s = start(12);
    s.clocks_m.assign(12, 2.5);
    s.ambiguities_m = ppp::initial_ambiguities(a.epochs);
    EXPECT_EQ(*given, *ppp::solve_float_epochs(grg_source(), a.epochs, s, a.config));

    auto fixed = ppp::solve_ppp_auto_init_fixed(grg_source(), a.epochs, ppp::AutoInitOptions{}, a.config, fixed_config());
    ASSERT_TRUE(fixed) << fixed.error().message();
    EXPECT_EQ(fixed->integer_status, IntegerStatus::Fixed);
    // The fixed route must run through the same seeds and float solve, so the solution it carries
    // equals the separate one bit for bit.
    EXPECT_EQ(fixed->float_solution, *seeded);
}

TEST(PppAutoInit, RefusalsCarryTheirStage) {
    const Arc& a = arc();
    ppp::AutoInitOptions options;
    options.initial_guess_position_m = kSlac;  // still refused: nothing to solve
    auto empty = ppp::solve_ppp_auto_init_float(grg_source(), {}, options, a.config);
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().message(), "PPP auto-init requires at least one epoch");

    std::vector<ppp::FloatEpoch> epochs = a.epochs;
    // Two codes cannot determine three coordinates and a clock, so the seed for this epoch must
    // fail while those before it succeed.
    epochs[2].observations.resize(2);  // too few for a single-point solve
    auto seed = ppp::solve_ppp_auto_init_float(grg_source(), epochs, ppp::AutoInitOptions{}, a.config);
    ASSERT_FALSE(seed);
    const auto* failed = std::get_if<ppp::auto_init_error::CodeSeedFailed>(&seed.error().value);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->epoch_index, 2u);
    // Only the prefix is compared, because the rest of the text comes from the single-point
    // solver.
    EXPECT_TRUE(seed.error().message().starts_with("PPP code seed failed at epoch 2: "));
    // With a given position the thin epoch is no obstacle to seeding.
    EXPECT_TRUE(ppp::solve_ppp_auto_init_float(grg_source(), epochs, options, a.config));

    ppp::FloatSolveConfig bad = a.config;
    // The options hold a position by now, so seeding is skipped and the refusal comes from the
    // float stage.
    bad.options.max_iterations = 0;
    auto floated = ppp::solve_ppp_auto_init_float(grg_source(), a.epochs, options, bad);
    ASSERT_FALSE(floated);
    EXPECT_EQ(floated.error().kind_name(), "float");
    ppp::FixedSolveConfig no_tables = fixed_config();
    no_tables.ambiguity.wavelengths_m.clear();
    // The float stage succeeds and the fixed stage refuses. The kind names the stage, while the
    // message is that of the inner error.
    auto fixed = ppp::solve_ppp_auto_init_fixed(grg_source(), a.epochs, options, a.config, no_tables);
    ASSERT_FALSE(fixed);
    EXPECT_EQ(fixed.error().kind_name(), "fixed");
    EXPECT_EQ(fixed.error().message(), "missing PPP wavelength for ambiguity G06");
}

TEST(PppAutoInit, SeedInputsAndAmbiguities) {
    ppp::FloatEpoch e;
    e.civil = {2020, 12, 31, 12, 0, 0.0};
    e.t_rx_j2000_s = 5.0;
    ppp::FloatObservation r1;
    r1.satellite = {veldrian_core::id::GnssSystem::Glonass, 3};
    r1.glonass_channel = 5;
    r1.ambiguity_id = ppp::AmbiguityId("R03_a");
    r1.code_m = 100.0;
    r1.phase_m = 110.0;
    // The same satellite appears twice with different channels and phases, to show which entry
    // wins in the channel table and which in the ambiguity seeds.
    ppp::FloatObservation r2 = r1;
    r2.glonass_channel = -4;
    r2.phase_m = 130.0;
    e.observations = {r1, r2};
    ppp::AutoInitOptions options;
    options.spp_troposphere = true;
    options.pressure_hpa = 900.0;
    const auto in = ppp::spp_seed_inputs(e, options);
    // 2020 is a leap year, so 31 December is day 366, and noon adds one half.
    EXPECT_EQ(in.day_of_year, 366.5);
    // Twelve hours are 43200 s. The value follows the civil time and not t_rx_j2000_s, which is
    // 5.0 here.
    EXPECT_EQ(in.t_rx_second_of_day_s, 43200.0);
    // For a repeated satellite the later channel replaces the earlier one, though both
    // observations stay in the list.
    EXPECT_EQ(in.glonass_channels.at(3), -4);
    EXPECT_EQ(in.observations.size(), 2u);
    EXPECT_EQ(in.pseudorange_code, veldrian_core::spp::PseudorangeCode::IonosphereFree);
    EXPECT_EQ(in.troposphere_model, veldrian_core::spp::TroposphereModel::SaastamoinenNiell);
    EXPECT_TRUE(in.corrections.troposphere);
    // The codes are already free of the first-order ionosphere, so applying an ionosphere model
    // would put a delay back in.
    EXPECT_FALSE(in.corrections.ionosphere);
    EXPECT_EQ(in.met.pressure_hpa, 900.0);
    e.civil = {2021, 1, 1, 0, 0, 0.0};
    // Days count from one, so midnight on 1 January is 1.0 and not 0.0.
    EXPECT_EQ(ppp::spp_seed_inputs(e, options).day_of_year, 1.0);

    ppp::FloatEpoch later = e;
    ppp::FloatObservation other = r1;
    other.ambiguity_id = ppp::AmbiguityId("R03_b");
    other.phase_m = 150.0;
    later.observations = {r1, other};
    const auto seeds = ppp::initial_ambiguities(std::vector<ppp::FloatEpoch>{e, later});
    EXPECT_EQ(seeds.at(ppp::AmbiguityId("R03_a")), 10.0);  // first observation of the first epoch
    // The seed is phase minus code, 150 - 100 = 50, taken from the first epoch that carries the
    // arc.
    EXPECT_EQ(seeds.at(ppp::AmbiguityId("R03_b")), 50.0);
}
