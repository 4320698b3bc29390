// The sequential RTK filter on exact double differences built from a real
// GRGS orbit (grg21553.sp3): epoch updates, search and hold, geometry
// quality and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "rtk_filter/update.hpp"
#include "rtk_synthetic.hpp"

namespace rtk = veldrian_core::rtk_filter;
namespace up = veldrian_core::rtk_filter::update;
namespace st = veldrian_core::rtk_filter::state;
using rtk::AmbiguityId;
using rtk::Vec3;
using Tier = veldrian_core::quality::ObservabilityTier;

namespace {

using rtk_synthetic::cycles;
using rtk_synthetic::kBase;
using rtk_synthetic::kBaseline;
using rtk_synthetic::kL1;
using rtk_synthetic::range;
// The reference is kept out of kSats: its own ambiguity enters the state, but the fixes are double
// differences of the other five against it.
const char* kReference = "G19";
const std::vector<std::string> kSats = {"G06", "G13", "G17", "G24", "G28"};

std::vector<std::map<std::string, Vec3>> load_nodes() { return rtk_synthetic::load_nodes(12, 24); }

// The true integer is the satellite's single difference minus the reference's, in the same order
// as the filter forms its ambiguities. Swapping either pair would flip signs against fixed_cycles.
std::int64_t dd_cycles(const std::string& sat) {
    return (cycles(sat, true) - cycles(sat, false)) - (cycles(kReference, true) - cycles(kReference, false));
}

// The rover position is the base plus the true baseline, component by component, so kBaseline is
// what the filter has to recover.
rtk::model::SatMeas meas(const std::string& sat, const Vec3& pos) {
    return rtk_synthetic::meas(sat, pos, kBase,
                               {kBase[0] + kBaseline[0], kBase[1] + kBaseline[1], kBase[2] + kBaseline[2]});
}

// Everything an update needs apart from the state, the options and the scratch. Tests that spoil
// an input copy the epoch or the map concerned, or build an arc of their own.
struct Arc {
    std::vector<rtk::model::Epoch> epochs;
    std::map<AmbiguityId, double> wavelengths;
    std::map<AmbiguityId, double> offsets;
    rtk::model::RtkMeasurementModel model{0.3, 0.003, rtk::model::StochasticModel::Rtklib, false};
};

Arc make_arc() {
    Arc arc;
    for (const auto& node : load_nodes()) {
        rtk::model::Epoch e;
        e.troposphere_removed = true;  // exact ranges: no troposphere between the receivers
        // The reference goes into its own list. Placed among the others, it would leave the
        // constellation without the reference the state names.
        e.references.push_back(meas(kReference, node.at(kReference)));
        for (const auto& sat : kSats) e.nonref.push_back(meas(sat, node.at(sat)));
        e.dt_s = 300.0;
        arc.epochs.push_back(std::move(e));
    }
    for (const auto& sat : kSats) {
        // Wavelengths and offsets are given for the five satellites that can be fixed, none for
        // the reference. With offset 0, a held value in metres is simply cycles times wavelength.
        arc.wavelengths[AmbiguityId(sat)] = kL1;
        arc.offsets[AmbiguityId(sat)] = 0.0;
    }
    return arc;
}

// The start is a zero baseline with a sigma of 100 m, so the prior says little and the solution
// has to come from the measurements.
st::FilterState fresh_state() {
    return *st::FilterState::create({{"G", kReference}}, {0.0, 0.0, 0.0}, 100.0, 30.0);
}

// The state after the arc's first epoch: every ambiguity observed once, so
// that the next epoch searches.
st::FilterState warmed(const Arc& arc) {
    up::RtkFilterScratch scratch;
    // The default options are used here, so tests that vary options on the second epoch all start
    // from the same state.
    return up::update_epoch_with_scratch(fresh_state(), arc.epochs[0], kBase, arc.model, arc.wavelengths, arc.offsets,
                                         {}, scratch)
        ->state;
}

// Runs the arc; a fresh scratch per epoch unless one is given.
std::vector<up::EpochUpdate> run(const Arc& arc, const up::UpdateOpts& options, up::RtkFilterScratch* shared) {
    std::vector<up::EpochUpdate> out;
    auto state = fresh_state();
    for (const auto& epoch : arc.epochs) {
        up::RtkFilterScratch own;
        auto& scratch = shared ? *shared : own;
        auto u = up::update_epoch_with_scratch(state, epoch, kBase, arc.model, arc.wavelengths, arc.offsets, options,
                                               scratch);
        // ASSERT macros need a function returning void, so a failure is recorded here and the loop
        // left by hand. The result is then shorter than the arc, which the caller can see from its
        // size.
        EXPECT_TRUE(u) << u.error().message();
        if (!u) break;
        // The state is copied out before the update is moved into the list. In the other order the
        // next epoch would start from a moved-from state.
        state = u->state;
        out.push_back(std::move(*u));
    }
    return out;
}

double distance(const Vec3& a, const Vec3& b) { return range(a, b); }

}  // namespace

TEST(RtkFilterUpdate, ExactArcFixesAndHoldsTheTrueIntegers) {
    const auto arc = make_arc();
    up::UpdateOpts options;
    // Without this option the residual count tested below could not be relied on.
    options.report_residuals = true;
    const auto updates = run(arc, options, nullptr);
    ASSERT_EQ(updates.size(), arc.epochs.size());
    const auto& first = updates.front();
    EXPECT_EQ(first.state.epoch_count, 1u);
    EXPECT_EQ(first.state.sd_ambiguity_ids.front(), kReference);  // references enter first
    // Five satellites give a code and a phase difference each, 10 rows, against 3 baseline
    // components and 5 double-difference ambiguities.
    EXPECT_EQ(first.geometry_quality.redundancy, 10 - 8);
    EXPECT_EQ(first.residuals.size(), kSats.size());
    // Once accepted, every satellite is held at its true integer and stays held.
    std::size_t fixed_at = updates.size();
    // The epoch of the fix is found, not assumed. An index left at the size of the list means no
    // fix, and the assertion after the loop stops the test before it is used.
    for (std::size_t i = 0; i < updates.size(); ++i) {
        if (updates[i].integer_fixed) {
            fixed_at = i;
            break;
        }
    }
    ASSERT_LT(fixed_at, updates.size());
    const auto& fix = updates[fixed_at];
    // All five are accepted in the same epoch, so on this first fix the new ids and the whole set
    // of fixed ids agree.
    EXPECT_EQ(fix.newly_fixed.size(), kSats.size());
    EXPECT_EQ(fix.fixed_ids, fix.newly_fixed);
    ASSERT_TRUE(fix.search);
    EXPECT_GE(fix.integer_ratio, 3.0);
    ASSERT_TRUE(fix.held_sd_ambiguities_m);
    EXPECT_LT(distance(fix.reported_baseline_m, kBaseline), 1e-4);
    // The integers themselves are compared with those built into the measurements. A small
    // baseline error alone would not prove every one of them right.
    for (const auto& sat : kSats) EXPECT_EQ(fix.state.fixed_cycles.at(sat), dd_cycles(sat)) << sat;
    // Each later epoch tests the holds again; the exact data keep them, and
    // the held solution is reported while the state carries the float one.
    for (std::size_t i = fixed_at + 1; i < updates.size(); ++i) {
        EXPECT_TRUE(updates[i].integer_fixed);
        EXPECT_TRUE(updates[i].newly_fixed.empty());
        EXPECT_FALSE(updates[i].search);  // nothing left to search
        // With no search there is no ratio, and 0 stands for that. It must not be read as a failed
        // ratio test, since integer_fixed is still true.
        EXPECT_EQ(updates[i].integer_ratio, 0.0);
        EXPECT_TRUE(updates[i].held_sd_ambiguities_m);
        EXPECT_LT(distance(updates[i].reported_baseline_m, kBaseline), 1e-4);
        // The held metres are compared exactly: later epochs keep the values and do not round them
        // anew.
        EXPECT_TRUE(updates[i].state.fixed_m == updates[fixed_at].state.fixed_m);
    }
    // This is the float solution kept in the state. On exact data it reaches the truth as well,
    // without the holds being folded into it for good.
    EXPECT_LT(distance(updates.back().state.baseline_m, kBaseline), 1e-4);
    EXPECT_EQ(updates.back().state.epoch_count, arc.epochs.size());
}

TEST(RtkFilterUpdate, WarmScratchGivesTheResultsOfAFreshOne) {
    const auto arc = make_arc();
    up::UpdateOpts options;
    options.report_residuals = true;
    // Process noise brings the time update into the run from the second epoch on, so its use of
    // the scratch is covered too.
    options.process_noise_baseline_sigma_m = 0.5;
    up::RtkFilterScratch shared;
    const auto warm = run(arc, options, &shared);
    const auto cold = run(arc, options, nullptr);
    ASSERT_EQ(warm.size(), cold.size());
    // Whole updates are compared for equality, with no tolerance. Anything left in the scratch by
    // an earlier epoch that leaked into a result would show here.
    for (std::size_t i = 0; i < warm.size(); ++i) EXPECT_TRUE(warm[i] == cold[i]) << i;
}

TEST(RtkFilterUpdate, FirstEpochSkipsTimeUpdateAndPropagation) {
    auto arc = make_arc();
    // The epoch lasts 300 s, so propagating with this velocity would move the starting baseline by
    // 300, 600 and 900 m. The second run would then not match the first.
    arc.epochs[0].velocity_mps = Vec3{1.0, 2.0, 3.0};
    up::UpdateOpts plain;
    up::UpdateOpts noisy;
    noisy.process_noise_baseline_sigma_m = 1.0;
    noisy.dynamics = up::Dynamics::VelocityPropagated;
    up::RtkFilterScratch s;
    auto a = up::update_epoch_with_scratch(fresh_state(), arc.epochs[0], kBase, arc.model, arc.wavelengths,
                                           arc.offsets, plain, s);
    auto b = up::update_epoch_with_scratch(fresh_state(), arc.epochs[0], kBase, arc.model, arc.wavelengths,
                                           arc.offsets, noisy, s);
    ASSERT_TRUE(a && b);
    // Only what each states of its float differs: a baseline free to move
    // takes the atmosphere through the epoch's geometry, one held still also
    // what any float of it keeps.
    ASSERT_TRUE(a->float_baseline_covariance_m2 && b->float_baseline_covariance_m2);
    // These two fields must differ, because they depend on whether the options let the baseline
    // move, even though no time update has run.
    EXPECT_FALSE(*a->float_baseline_covariance_m2 == *b->float_baseline_covariance_m2);
    ASSERT_TRUE(a->float_atmosphere_m2 && b->float_atmosphere_m2);
    EXPECT_FALSE(*a->float_atmosphere_m2 == *b->float_atmosphere_m2);
    // Copying over the two fields that may differ lets one comparison cover everything else,
    // including fields added to the equality later.
    b->float_baseline_covariance_m2 = a->float_baseline_covariance_m2;
    b->float_atmosphere_m2 = a->float_atmosphere_m2;
    EXPECT_TRUE(*a == *b);
}

// A false code is named in the arc's first epoch as in a later one: with no
// epoch before it the stated sigmas are the yardstick, where the first
// epoch's own two degrees of freedom of code would let it pass and start
// every ambiguity off by its share of the error.
TEST(RtkFilterUpdate, AFalseCodeIsNamedInTheFirstEpochAsInALaterOne) {
    const auto arc = make_arc();
    // Index 0 has no epoch before it, and index 3 follows three clean ones. The loop below does
    // nothing in the first case.
    for (const std::size_t at : {std::size_t{0}, std::size_t{3}}) {
        auto state = fresh_state();
        up::RtkFilterScratch scratch;
        for (std::size_t k = 0; k < at; ++k) {
            auto u = up::update_epoch_with_scratch(state, arc.epochs[k], kBase, arc.model, arc.wavelengths,
                                                   arc.offsets, {}, scratch);
            ASSERT_TRUE(u) << u.error().message();
            state = u->state;
        }
        // The fault goes into a copy, so the arc stays exact for the second pass.
        auto epoch = arc.epochs[at];
        // Entry 1 is kSats[1], G13. Its rover code alone is 20 m off and its phase stays exact, so
        // naming a phase slip as well would be a false alarm.
        epoch.nonref[1].rover_code_m += 20.0;
        auto u = up::update_epoch_with_scratch(state, epoch, kBase, arc.model, arc.wavelengths, arc.offsets, {},
                                               scratch);
        ASSERT_TRUE(u) << u.error().message();
        // Six satellites of codes alone cannot always tell which is false:
        // the companions the data cannot tell it from go with it.
        EXPECT_NE(std::find(u->code_outliers.begin(), u->code_outliers.end(), kSats[1]), u->code_outliers.end())
            << "epoch " << at;
        EXPECT_TRUE(u->phase_slips.empty()) << "epoch " << at;
    }
}

TEST(RtkFilterUpdate, MeanPropagationNeedsAPositiveInterval) {
    const auto arc = make_arc();
    auto state = fresh_state();
    // A count above zero makes this a later epoch, so an unmoved baseline cannot be put down to
    // the first-epoch skip.
    state.epoch_count = 4;
    state.baseline_m = {1.0, 1.0, 1.0};
    auto epoch = arc.epochs[0];
    epoch.velocity_mps = Vec3{0.5, 0.0, -1.0};
    // A zero interval must leave the mean as it is even though a velocity is given and propagation
    // is chosen.
    epoch.dt_s = 0.0;
    auto moved = state;
    up::propagate_baseline_mean(moved, epoch, up::Dynamics::VelocityPropagated);
    EXPECT_EQ(moved.baseline_m, state.baseline_m);
    epoch.dt_s = 2.0;
    // Now the interval is positive, but constant position ignores the velocity. The same object is
    // used on, which works because neither call has moved it.
    up::propagate_baseline_mean(moved, epoch, up::Dynamics::ConstantPosition);
    EXPECT_EQ(moved.baseline_m, state.baseline_m);
    up::propagate_baseline_mean(moved, epoch, up::Dynamics::VelocityPropagated);
    // Two seconds at (0.5, 0, -1) from (1, 1, 1): 1 + 1 = 2, 1 + 0 = 1 and 1 - 2 = -1.
    EXPECT_EQ(moved.baseline_m, (Vec3{2.0, 1.0, -1.0}));
}

TEST(RtkFilterUpdate, TimeUpdateAddsNoiseToTheBaselineCovariance) {
    // Information 4 is variance 0.25 per axis. Noise adds to variances, not to information, so the
    // matrix has to be inverted and inverted back, and the result replaces the input.
    std::vector<double> info{4, 0, 0, 0, 4, 0, 0, 0, 4};
    std::vector<double> out;
    veldrian_core::astro::math::linear::FlatLinearScratch scratch;
    ASSERT_TRUE(up::time_update_information(info, 3, 0.5, out, scratch));
    // Variance 0.25 + 0.25 = 0.5: information 2.
    for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(info[i * 3 + i], 2.0, 1e-12);
}

TEST(RtkFilterUpdate, Refusals) {
    const auto arc = make_arc();
    up::RtkFilterScratch s;
    // The state is taken by value, so a refused update leaves the caller's copy alone. One scratch
    // serves the whole series of refusals and the search case at the end.
    const auto update = [&](st::FilterState state, const rtk::model::Epoch& epoch, const up::UpdateOpts& o) {
        return up::update_epoch_with_scratch(std::move(state), epoch, kBase, arc.model, arc.wavelengths, arc.offsets,
                                             o, s);
    };
    const up::UpdateOpts defaults;
    // A hold sigma of 1e-200 squares to 0, which makes the weight infinite, hence "not finite".
    // For the process noise and the arming sigma the text says "negative" where others say "not
    // positive".
    const struct {
        void (*mutate)(up::UpdateOpts&);
        const char* text;
    } option_cases[] = {
        {[](up::UpdateOpts& o) { o.hold_sigma_m = 0.0; }, "invalid RTK update input rtk.update.hold_sigma_m: not positive"},
        {[](up::UpdateOpts& o) { o.hold_sigma_m = 1e-200; }, "invalid RTK update input rtk.update.hold_sigma_m: not finite"},
        {[](up::UpdateOpts& o) { o.position_tol_m = std::nan(""); }, "invalid RTK update input rtk.update.position_tol_m: not finite"},
        {[](up::UpdateOpts& o) { o.ambiguity_tol_m = -1.0; }, "invalid RTK update input rtk.update.ambiguity_tol_m: not positive"},
        {[](up::UpdateOpts& o) { o.max_iterations = 0; }, "invalid RTK update input rtk.update.max_iterations: not positive"},
        {[](up::UpdateOpts& o) { o.process_noise_baseline_sigma_m = -1.0; },
         "invalid RTK update input rtk.update.process_noise_baseline_sigma_m: negative"},
        {[](up::UpdateOpts& o) { o.ar_arming_sigma_m = -0.1; }, "invalid RTK update input rtk.update.ar_arming_sigma_m: negative"},
        {[](up::UpdateOpts& o) { o.ratio_threshold = std::numeric_limits<double>::infinity(); },
         "invalid RTK update input rtk.update.search.ratio_threshold: not finite"},
    };
    for (const auto& c : option_cases) {
        auto o = defaults;
        c.mutate(o);
        auto u = update(fresh_state(), arc.epochs[0], o);
        ASSERT_FALSE(u) << c.text;
        EXPECT_EQ(u.error().kind_name(), "invalid_input");
        EXPECT_EQ(u.error().message(), c.text);
    }

    // The state is checked before the options.
    auto broken = fresh_state();
    // A fresh state has no ambiguities, so its matrix has 3 × 3 = 9 entries and 8 are left. The
    // zero iteration limit set below is a second fault that must not be the one reported.
    broken.information.pop_back();
    auto o = defaults;
    o.max_iterations = 0;
    auto u = update(broken, arc.epochs[0], o);
    EXPECT_EQ(u.error().kind_name(), "invalid_state");
    EXPECT_EQ(u.error().message(), "invalid RTK filter state state.information: length is 8, expected 9");

    // A changed reference.
    auto epoch = arc.epochs[0];
    // After the swap G06 stands as reference and G19 among the others, while the state still names
    // G19. The ambiguities are tied to their reference, so the update refuses and does not switch
    // by itself.
    std::swap(epoch.references[0], epoch.nonref[0]);
    u = update(fresh_state(), epoch, defaults);
    EXPECT_EQ(u.error().kind_name(), "reference_changed");
    EXPECT_EQ(u.error().message(), "RTK reference changed for constellation G: expected G19, got G06");

    // A reference of a system the state does not know.
    epoch = arc.epochs[0];
    // The constellation is taken from the first letter of the satellite. The state has a reference
    // for G alone, so E is unknown, which is a different refusal from a changed reference.
    epoch.references[0].sat = "E11";
    u = update(fresh_state(), epoch, defaults);
    EXPECT_EQ(u.error().message(), "unknown RTK reference constellation E");

    // GPS satellites with only a Galileo reference.
    auto two = *st::FilterState::create({{"E", "E11"}, {"G", kReference}}, {0, 0, 0}, 100.0, 30.0);
    // The state knows references for both systems, so E11 is accepted. The five GPS satellites
    // then have nothing to be differenced against.
    epoch = arc.epochs[0];
    epoch.references[0].sat = "E11";
    epoch.references[0].sd_ambiguity_id.assign("E11");
    u = update(two, epoch, defaults);
    EXPECT_EQ(u.error().kind_name(), "missing_system_reference");
    EXPECT_EQ(u.error().message(), "missing RTK reference satellite for constellation G");

    // A missing wavelength fails the search whatever its outcome (from the
    // second epoch: the first searches nothing its phases alone would give).
    auto wavelengths = arc.wavelengths;
    // The entry is removed from a copy of the map, and the arc keeps its own.
    wavelengths.erase(AmbiguityId("G13"));
    auto missing = up::update_epoch_with_scratch(warmed(arc), arc.epochs[1], kBase, arc.model, wavelengths,
                                                 arc.offsets, defaults, s);
    EXPECT_EQ(missing.error().message(), "missing RTK wavelength for ambiguity G13");
}

TEST(RtkFilterUpdate, SearchIsSkippedWhenUnarmedOrFloatOnly) {
    const auto arc = make_arc();
    up::RtkFilterScratch s;
    up::UpdateOpts o;
    // One micrometre is more than the float solution can reach here, so the search is never armed.
    // The update itself still succeeds and returns the float result.
    o.ar_arming_sigma_m = 1e-6;
    auto u = up::update_epoch_with_scratch(warmed(arc), arc.epochs[1], kBase, arc.model, arc.wavelengths,
                                           arc.offsets, o, s);
    ASSERT_TRUE(u);
    EXPECT_FALSE(u->search);
    EXPECT_FALSE(u->integer_fixed);
    // Resetting the options drops the arming limit, so a missing search in the next update comes
    // from the float-only list.
    o = {};
    o.float_only_systems = {"G"};
    u = up::update_epoch_with_scratch(warmed(arc), arc.epochs[1], kBase, arc.model, arc.wavelengths, arc.offsets, o,
                                      s);
    ASSERT_TRUE(u);
    EXPECT_FALSE(u->search);
    EXPECT_EQ(u->integer_ratio, 0.0);
    // A name instead of a letter is ignored: GPS is searched.
    o.float_only_systems = {"GPS", "g"};
    // Neither the word GPS nor a small g matches the letter G. The state is warmed again so that
    // earlier calls have no part in the result.
    u = up::update_epoch_with_scratch(warmed(arc), arc.epochs[1], kBase, arc.model, arc.wavelengths, arc.offsets, o,
                                      s);
    ASSERT_TRUE(u);
    EXPECT_TRUE(u->search);
}

TEST(RtkFilterUpdate, HoldsAndFixedMaps) {
    // With wavelength 0.2 and offset 0.01, a value of 0.51 gives (0.51 - 0.01) / 0.2 = 2.5 cycles.
    // The offset has to come off before the division.
    const std::map<AmbiguityId, double> wl{{AmbiguityId("G06"), 0.2}, {AmbiguityId("G13"), 0.2}};
    const std::map<AmbiguityId, double> off{{AmbiguityId("G06"), 0.01}, {AmbiguityId("G13"), 0.01}};
    const std::vector<up::Hold> holds{{"G06", "G19", 0.01 + 0.5}, {"G13", "G19", 0.01 - 0.5}};
    auto maps = up::fixed_maps_from_holds(holds, rtk::model::Epoch{}, wl, off);
    ASSERT_TRUE(maps);
    EXPECT_EQ(maps->first.at("G06"), 3);  // 2.5 cycles: halves away from zero
    EXPECT_EQ(maps->first.at("G13"), -3);
    // The metres are passed on as they came, -0.49, and are not rebuilt from the rounded cycles,
    // which would give -3 × 0.2 + 0.01 = -0.59.
    EXPECT_EQ(maps->second.at("G13"), 0.01 - 0.5);
    const std::vector<up::Hold> stray{{"G99", "G19", 0.0}};
    EXPECT_EQ(up::fixed_maps_from_holds(stray, rtk::model::Epoch{}, wl, off).error().message(), "missing RTK wavelength for ambiguity G99");

    auto state = fresh_state();
    // The state has a reference for G only, so the entry for E05 cannot be turned into a hold. One
    // such entry fails the whole conversion.
    state.fixed_m = {{"E05", 1.0}, {"G06", 2.0}};
    EXPECT_EQ(up::held_from_state(state).error().message(), "missing RTK reference satellite for constellation E");
    state.fixed_m.erase("E05");
    auto held = up::held_from_state(state);
    ASSERT_TRUE(held);
    // The fixed map stores no reference, so the hold takes it from the state's references by
    // constellation.
    EXPECT_EQ(*held, (std::vector<up::Hold>{{"G06", kReference, 2.0}}));
}

TEST(RtkFilterUpdate, GeometryQuality) {
    const auto arc = make_arc();
    const rtk::rows::RowContext context{arc.model, kBase, nullptr};
    up::GeometryScratch s;
    const auto state = fresh_state();
    constexpr double inf = std::numeric_limits<double>::infinity();

    auto epoch = arc.epochs[0];
    // Without satellites there are no rows, but the three baseline components still count as
    // unknowns, which makes the redundancy 0 - 3 = -3.
    epoch.nonref.clear();
    auto g = up::filter_geometry_quality(context, state, epoch, true, s);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->rank, 0u);
    EXPECT_EQ(g->tier, Tier::RankDeficient);
    EXPECT_EQ(g->condition_number, inf);
    EXPECT_EQ(g->gdop, inf);
    EXPECT_EQ(g->redundancy, -3);
    // The flag stays false although the call passes true, as a rank-deficient geometry has no
    // covariance to validate.
    EXPECT_FALSE(g->covariance_validated);

    // Three satellites: six rows, six unknowns.
    epoch = arc.epochs[0];
    epoch.nonref.resize(3);
    // Redundancy is 0 both times, so nothing can be cross-checked. At full rank without
    // redundancy, covariance_validated follows the flag passed in.
    for (bool prior : {true, false}) {
        g = up::filter_geometry_quality(context, state, epoch, prior, s);
        ASSERT_TRUE(g);
        EXPECT_EQ(g->rank, 6u);
        EXPECT_EQ(g->tier, Tier::ZeroRedundancy);
        EXPECT_FALSE(g->raim_checkable);
        EXPECT_EQ(g->covariance_validated, prior);
    }

    // Two satellites sharing one ambiguity id are one unknown.
    epoch = arc.epochs[0];
    // The rows stay at 10 while the unknowns fall to 3 + 4 = 7, because ambiguities are counted by
    // id and not by satellite entry.
    epoch.nonref[1].sd_ambiguity_id = epoch.nonref[0].sd_ambiguity_id;
    epoch.nonref[1].sat = epoch.nonref[0].sat;
    g = up::filter_geometry_quality(context, state, epoch, true, s);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->redundancy, 10 - 7);

    g = up::filter_geometry_quality(context, state, arc.epochs[0], true, s);
    ASSERT_TRUE(g);
    // The full set has 3 + 5 = 8 unknowns at full rank, with two rows to spare for the integrity
    // check.
    EXPECT_EQ(g->rank, 8u);
    EXPECT_TRUE(g->raim_checkable);
    EXPECT_TRUE(std::isfinite(g->gdop));

    // Either measure alone makes a geometry weak: a GDOP of 10.5 with a condition number of 10, or
    // a condition number of 2e8 with a GDOP of 1. At 1e7 and 9.9 both are still within bounds.
    EXPECT_EQ(up::classify_geometry(6, 10.0, 10.5, 2, false).tier, Tier::Weak);
    EXPECT_EQ(up::classify_geometry(6, 1e7, 9.9, 2, false).tier, Tier::Nominal);
    EXPECT_EQ(up::classify_geometry(6, 2e8, 1.0, 2, false).tier, Tier::Weak);
}
