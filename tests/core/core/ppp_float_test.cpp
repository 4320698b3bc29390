// Static float PPP on exact ionosphere-free observations built from a real
// GRGS orbit (grg21553.sp3): seven GPS satellites seen from SLAC, twelve
// epochs every five minutes from 19:00 GPST.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "error.hpp"
#include "ssr/correction_source.hpp"
#include "estimation/strategies/estimate.hpp"
#include "ppp/checks.hpp"
#include "ppp/float.hpp"
#include "ppp/normal.hpp"
#include "ppp_synthetic.hpp"

namespace ppp = veldrian_core::ppp;
namespace st = veldrian_core::estimation::strategies;
using namespace ppp_synthetic;

namespace {

// Finds the largest residual after multiplying by its weight, which puts code and phase on one
// scale. When asked, it also reports the row it came from. The comparison is strict, so the first
// of equal values is kept, and for empty or all-zero rows the pointer is left untouched: the
// caller must initialise it. The pointer refers into the rows, so they must outlive it.
double largest_normalized(const std::vector<ppp::FloatResidual>& rows, const ppp::FloatResidual** at = nullptr) {
    double best = 0.0;
    for (const auto& r : rows) {
        for (double v : {std::fabs(r.code_m) * r.code_weight, std::fabs(r.phase_m) * r.phase_weight}) {
            if (v > best) {
                best = v;
                if (at) *at = &r;
            }
        }
    }
    return best;
}

}  // namespace

TEST(PppFloat, RecoversTheStateFromExactObservations) {
    const Arc& a = arc();
    // The start is off the true state on purpose, so the solve has to iterate to reach it. The
    // observations are exact, which leaves only numerical error in the result.
    auto solved = ppp::solve_float_epochs(grg_source(), a.epochs, start(12), a.config);
    ASSERT_TRUE(solved) << solved.error().message();
    const ppp::FloatState truth_state = truth(12);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(solved->position_m[k], kSlac[k], 0.002);
    ASSERT_EQ(solved->epoch_clocks_m.size(), 12u);
    for (std::size_t k = 0; k < 12; ++k) EXPECT_NEAR(solved->epoch_clocks_m[k], truth_state.clocks_m[k], 0.005);
    ASSERT_EQ(solved->ambiguities_m.size(), 7u);
    for (const auto& [id, value] : solved->ambiguities_m) EXPECT_NEAR(value, ambiguity_m(id.text), 0.005) << id.text;
    EXPECT_EQ(solved->residuals_m.size(), 84u);
    // Code and phase count as separate samples: 2 * 84 = 168.
    EXPECT_EQ(solved->temporal_correlation.nominal_sample_count, 168u);
    ASSERT_TRUE(solved->temporal_correlation.decorrelation_time_s);
    // The epochs are 300 s apart, so the time in seconds is the time in epochs multiplied by 300,
    // compared without tolerance.
    EXPECT_EQ(*solved->temporal_correlation.decorrelation_time_s,
              300.0 * solved->temporal_correlation.decorrelation_time_epochs);
    EXPECT_TRUE(solved->converged);
    EXPECT_EQ(solved->status, ppp::FloatStatus::StateTolerance);
    EXPECT_EQ(solved->used_sats, kSats);
    // Indices refer to the input epochs. They run without gaps because no epoch was dropped.
    EXPECT_EQ(solved->solved_epoch_indices, (std::vector<std::uint64_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
    EXPECT_EQ(solved->solve_options, a.config.options);
    // Parameters that were not estimated are absent, not zero, so a caller can tell a missing
    // estimate from one that came out as zero.
    EXPECT_FALSE(solved->ztd_residual_m);
    EXPECT_FALSE(solved->tropo_gradient_north_m);
    EXPECT_TRUE(solved->residual_ionosphere_m.empty());
    EXPECT_GE(solved->temporal_position_covariance_scale_factor, 1.0);
}

TEST(PppFloat, SparseAndDenseRowsGiveTheSameBits) {
    // A fresh arc instead of the shared one, because its configuration is changed below. The same
    // holds for the other tests that build their own.
    Arc a;
    a.config.tropo.estimate_ztd = true;
    a.config.tropo.estimate_tropo_gradients = true;
    a.config.estimate_residual_ionosphere = true;
    ppp::FloatState state = start(12);
    // The ambiguities start 0.3 m off, so the rows carry residuals clearly different from zero.
    // Agreement on zeros would show little.
    for (const std::string& sat : kSats) state.ambiguities_m[arc_of(sat)] = ambiguity_m(sat) + 0.3;
    // The order of these ids sets the order of the ambiguity columns, and both row builders are
    // given the same one.
    std::vector<ppp::AmbiguityId> ids;
    for (const std::string& sat : kSats) ids.push_back(arc_of(sat));
    // The context and the layout below hold pointers to local objects, which must stay in place
    // until the rows are built.
    const ppp::ModelContext model{&grg_source(), &a.config.tropo, &a.config.weights, &a.config.corrections, true, {},
                                  nullptr};
    const ppp::AmbiguityLayout layout{&ids, &state.ambiguities_m};
    auto dense = ppp::build_rows(model, a.epochs, 12, layout, state);
    auto sparse = ppp::build_sparse_rows(model, a.epochs, 12, layout, state);
    ASSERT_TRUE(dense && sparse);
    // Seven satellites, twelve epochs, and one row each for code and phase: 7 * 12 * 2 = 168.
    ASSERT_EQ(dense->size(), 168u);
    // Twelve clocks, one zenith delay, two gradients, and seven each for the ambiguities and the
    // residual ionosphere. The counts must match the switches set above, or the columns shift.
    const ppp::ColumnLayout columns{12, 1, 2, 7, 7};
    EXPECT_EQ((*dense)[1].design.size(), columns.full());
    for (std::size_t i = 0; i < dense->size(); ++i) {
        // Each sparse row is expanded and compared whole and exactly. The row number is printed
        // because one wrong column is hard to find among 168 rows.
        ASSERT_EQ(ppp::dense_row((*sparse)[i], 12, columns.reduced()), (*dense)[i]) << i;
    }
    // The explicit spans choose between the overloads for dense and sparse rows.
    auto x_dense = ppp::solve_normal_equations(std::span<const ppp::ResidualRow>(*dense), columns);
    auto x_sparse = ppp::solve_normal_equations(std::span<const ppp::SparseRow>(*sparse), columns);
    ASSERT_TRUE(x_dense && x_sparse);
    // Bit equality needs more than equal rows: both versions must also add up the products in the
    // same order, since floating-point sums depend on it. Skipping zeros is harmless, but
    // regrouping the sums would break this test.
    EXPECT_EQ(*x_dense, *x_sparse);
    auto c_dense = ppp::ppp_position_covariance(std::span<const ppp::ResidualRow>(*dense), columns, state.position_m);
    auto c_sparse = ppp::ppp_position_covariance(std::span<const ppp::SparseRow>(*sparse), columns, state.position_m);
    ASSERT_TRUE(c_dense && c_sparse);
    EXPECT_EQ(c_dense->formal_ecef_m2, c_sparse->formal_ecef_m2);
    EXPECT_EQ(c_dense->gradient_m2, c_sparse->gradient_m2);
}

TEST(PppFloat, SolvesTheTroposphereAndGradientsWhenAsked) {
    Arc a;
    // The switches are set after the arc has built its observations, so the data still follow the
    // troposphere model alone and the estimated extras should come out near zero.
    a.config.tropo.estimate_ztd = true;
    a.config.tropo.estimate_tropo_gradients = true;
    auto solved = ppp::solve_float_epochs(grg_source(), a.epochs, start(12), a.config);
    ASSERT_TRUE(solved) << solved.error().message();
    ASSERT_TRUE(solved->ztd_residual_m && solved->tropo_gradient_north_m && solved->tropo_gradient_east_m);
    EXPECT_NEAR(*solved->ztd_residual_m, 0.0, 0.005);
    EXPECT_NEAR(*solved->tropo_gradient_north_m, 0.0, 0.005);
    // The gradient covariance comes in two forms, the formal one and one beside it, and both must
    // be present when gradients are estimated.
    ASSERT_TRUE(solved->tropo_gradient_covariance_m2 && solved->formal_tropo_gradient_covariance_m2);
    EXPECT_GT((*solved->formal_tropo_gradient_covariance_m2)[0][0], 0.0);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(solved->position_m[k], kSlac[k], 0.002);
}

TEST(PppFloat, ResidualIonosphereAndObservationOrder) {
    Arc a;
    a.config.estimate_residual_ionosphere = true;
    // The column order follows the ambiguity ids, not the observations.
    for (auto& e : a.epochs) std::ranges::reverse(e.observations);
    auto solved = ppp::solve_float_epochs(grg_source(), a.epochs, start(12), a.config);
    ASSERT_TRUE(solved) << solved.error().message();
    // The satellites come back in their usual order although every epoch was reversed.
    EXPECT_EQ(solved->used_sats, kSats);
    ASSERT_EQ(solved->residual_ionosphere_m.size(), 7u);
    // A delay common to every arc is indistinguishable from the clocks: only
    // the differences between arcs are determined, and they are zero here.
    const double common = solved->residual_ionosphere_m.begin()->second;
    // Each value is compared with the first instead of with zero. A shift of, say, 0.4 m in all
    // seven would be absorbed by the clocks and must not fail the test.
    for (const auto& [id, value] : solved->residual_ionosphere_m) EXPECT_NEAR(value, common, 0.005) << id.text;
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(solved->position_m[k], kSlac[k], 0.002);
}

TEST(PppFloat, TroposphereOffLeavesItsFieldsAbsentWhateverIsEstimated) {
    ppp::FloatSolveConfig config = base_config();
    config.tropo.enabled = false;
    // The observations are built with the troposphere already switched off, so data and model
    // agree. Only afterwards are the estimation switches turned on, and they must have no effect
    // while the model is off.
    const auto epochs = exact_epochs(12, 300.0, config);
    config.tropo.estimate_ztd = true;
    config.tropo.estimate_tropo_gradients = true;
    config.options.max_iterations = 1;
    auto solved = ppp::solve_float_epochs(grg_source(), epochs, start(12), config);
    ASSERT_TRUE(solved) << solved.error().message();
    EXPECT_FALSE(solved->ztd_residual_m);
    EXPECT_FALSE(solved->tropo_gradient_north_m);
    EXPECT_FALSE(solved->tropo_gradient_covariance_m2);
    // One correction from five metres off cannot meet the tolerances.
    EXPECT_EQ(solved->iterations, 1u);
    EXPECT_FALSE(solved->converged);
    // Running out of iterations still returns a solution. Callers have to read converged or status
    // to notice it.
    EXPECT_EQ(solved->status, ppp::FloatStatus::MaxIterations);
}

TEST(PppFloat, AHighCutoffLeavesTooFewObservations) {
    Arc a;
    a.config.elevation_cutoff_deg = 70.0;
    // Starting from the true state makes the elevations exact from the outset, so the number of
    // retained observations depends on the sky alone and not on an offset start.
    auto solved = ppp::solve_float_epochs(grg_source(), a.epochs, truth(12), a.config);
    ASSERT_FALSE(solved);
    const auto* e = std::get_if<ppp::float_error::InsufficientObservationsAfterElevationCutoff>(&solved.error().value);
    ASSERT_NE(e, nullptr) << solved.error().message();
    // Both numbers count observations. Ten are more than seven, yet the solve is refused, so the
    // total alone does not decide the outcome.
    EXPECT_EQ(e->retained_observations, 10u);
    EXPECT_EQ(e->required_observations, 7u);
    EXPECT_EQ(solved.error().message(), "PPP elevation cutoff 70 deg retained 10 observations; at least 7 are required");
}

TEST(PppFloat, ScreenRemovesTheOneBadCode) {
    Arc a;
    // The result of the search is dereferenced unchecked, which relies on G14 being observed in
    // epoch 3.
    auto& bad = *std::ranges::find_if(a.epochs[3].observations, [](const auto& o) { return o.satellite_id == "G14"; });
    bad.code_m += 25.0;

    auto unscreened = ppp::solve_float_epochs(grg_source(), a.epochs, start(12), a.config);
    ASSERT_TRUE(unscreened) << unscreened.error().message();
    const ppp::FloatResidual* worst = nullptr;
    // With 168 values in the adjustment one bad code can hardly pull the solution, so nearly all
    // of its 25 m remains in its own residual. The phase of the same observation stays small.
    EXPECT_NEAR(largest_normalized(unscreened->residuals_m, &worst), 24.7, 0.05);
    ASSERT_NE(worst, nullptr);
    EXPECT_EQ(worst->epoch_index, 3u);
    EXPECT_EQ(worst->satellite_id, "G14");
    std::vector<ppp::FloatResidual> others;
    for (const auto& r : unscreened->residuals_m) {
        // The worst row is recognised by its address, so the loop has to take rows by reference. A
        // copy would never match and the bad row would stay in.
        if (&r != worst) others.push_back(r);
    }
    // Without the bad row the largest value falls from about 24.7 to below 0.4, so the error has
    // not spread enough to make other observations look bad.
    EXPECT_LT(largest_normalized(others), 0.4);
    EXPECT_TRUE(unscreened->residual_screen_removals.empty());

    a.config.residual_screen = true;
    auto screened = ppp::solve_float_epochs(grg_source(), a.epochs, start(12), a.config);
    ASSERT_TRUE(screened) << screened.error().message();
    // Exactly one removal: the screen must stop once the remaining residuals are acceptable.
    ASSERT_EQ(screened->residual_screen_removals.size(), 1u);
    EXPECT_EQ(screened->residual_screen_removals[0].epoch_index, 3u);
    EXPECT_EQ(screened->residual_screen_removals[0].ambiguity_id.text, "G14");
    EXPECT_TRUE(screened->residual_screen);
    // The removal takes the whole observation, phase included, so 84 entries become 83.
    EXPECT_EQ(screened->residuals_m.size(), 83u);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(screened->position_m[k], kSlac[k], 0.002);
}

TEST(PppFloat, ScreenOnCleanDataChangesNothing) {
    Arc a;
    a.config.residual_screen = true;
    auto screened = ppp::solve_float_epochs(grg_source(), a.epochs, start(12), a.config);
    a.config.residual_screen = false;
    auto plain = ppp::solve_float_epochs(grg_source(), a.epochs, start(12), a.config);
    ASSERT_TRUE(screened && plain);
    EXPECT_TRUE(screened->residual_screen_removals.empty());
    // Compared without tolerance: when nothing is removed, the screen must hand back the ordinary
    // solution and not one that was perturbed by a further step.
    EXPECT_EQ(screened->position_m, plain->position_m);
    // The flag tells that the screen was switched on, not that it removed something. The list of
    // removals answers that.
    EXPECT_TRUE(screened->residual_screen);
}

TEST(PppFloat, ScreenRemovesAtMostEightObservations) {
    // Epochs 0 to 9 each receive one error of 40 + k metres. The remainder k % 7 keeps the index
    // within the seven satellites, so epochs 7 to 9 use satellites 0 to 2 again.
    Arc a;
    // Ten bad codes, each far above the threshold.
    for (std::size_t k = 0; k < 10; ++k) a.epochs[k].observations[k % 7].code_m += 40.0 + static_cast<double>(k);
    a.config.residual_screen = true;
    auto screened = ppp::solve_float_epochs(grg_source(), a.epochs, start(12), a.config);
    ASSERT_TRUE(screened) << screened.error().message();
    // The limit leaves two of the ten errors in the data and the solve still succeeds. A full list
    // of eight therefore means that bad observations may remain.
    EXPECT_EQ(screened->residual_screen_removals.size(), 8u);
}

TEST(PppFloat, FiltersLeaveOutUnplacedObservationsAndEmptiedEpochs) {
    Arc a;
    auto epochs = a.epochs;
    // Negative zero equals zero in comparisons, so a test for negative values alone would let it
    // pass. The code has to be strictly positive.
    for (auto& o : epochs[2].observations) o.code_m = -0.0;
    // The start state still has twelve clocks. It must match the epochs as given, before any are
    // filtered out.
    auto solved = ppp::solve_float_epochs(grg_source(), epochs, start(12), a.config);
    ASSERT_TRUE(solved) << solved.error().message();
    EXPECT_EQ(solved->unplaced_observations.size(), 7u);
    EXPECT_EQ(solved->unplaced_observations[0].reason_label(), "code_not_positive");
    // An epoch that loses all its observations is dropped from the solve, because nothing would
    // determine its clock.
    EXPECT_EQ(solved->solved_epoch_indices.size(), 11u);
    EXPECT_EQ(std::ranges::count(solved->solved_epoch_indices, 2u), 0);
    // The clocks list has no gap for the dropped epoch: from position 2 on, a clock belongs to the
    // next input epoch, as told by solved_epoch_indices.
    EXPECT_EQ(solved->epoch_clocks_m.size(), 11u);

    // A seed whose arc no observation carries leaves no ambiguity behind.
    ppp::FloatState seeded = start(12);
    seeded.ambiguities_m[ppp::AmbiguityId("G99")] = 1.0;
    auto without = ppp::solve_float_epochs(grg_source(), epochs, seeded, a.config);
    ASSERT_TRUE(without);
    // An arc without observations would add a column of zeros and make the equations singular, so
    // it has to be removed before solving.
    EXPECT_FALSE(without->ambiguities_m.contains(ppp::AmbiguityId("G99")));
    EXPECT_EQ(without->ambiguities_m.size(), 7u);

    for (auto& e : epochs) {
        for (auto& o : e.observations) o.code_m = -1.0;
    }
    auto none = ppp::solve_float_epochs(grg_source(), epochs, start(12), a.config);
    // When nothing at all is left the result is an error and not an empty solution.
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message(), "invalid PPP input ppp epochs: no epoch has an observation");
}

TEST(PppFloat, BoundaryRefusalsComeFirstAndKeepTheirText) {
    Arc a;
    // Eleven clocks for twelve epochs. The count is checked before any clock is used, since the
    // rows index the clocks by epoch.
    ppp::FloatState short_state = start(11);
    auto refused = ppp::solve_float_epochs(grg_source(), a.epochs, short_state, a.config);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "invalid PPP clock vector length: expected 12, got 11");
    EXPECT_EQ(refused.error().kind_name(), "invalid_clock_count");

    // The iteration limit has an upper bound as well, so a mistyped option is refused and not run.
    a.config.options.max_iterations = 10001;
    refused = ppp::solve_float_epochs(grg_source(), a.epochs, start(12), a.config);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "invalid PPP solve option max_iterations: exceeds the PPP iteration cap");
}

TEST(PppFloat, MissingSatelliteClockSeriesIsRefused) {
    Arc a;
    // A correction set that is present but empty is different from none. Once it is given, the
    // clocks must come from it, and the solve does not fall back on the clock of the orbit source.
    // G06 is the first satellite to be looked up.
    a.config.corrections.satellite_clock = ppp::SatelliteClockCorrections{};
    auto refused = ppp::solve_float_epochs(grg_source(), a.epochs, start(12), a.config);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "missing PPP ephemeris for satellite G06: satellite clock is unavailable");
}

namespace {

// The GRGS source, counting the satellite states it is asked for, with an
// SSR side when one is given.
class CountingSource : public veldrian_core::observables::ObservableEphemerisSource {
public:
    using Sat = veldrian_core::id::GnssSatelliteId;
    // Mutable because the overridden calls are const. It is a plain counter without
    // synchronisation, so the count holds only for calls from one thread.
    mutable std::size_t states = 0;
    // Not owned: the object pointed to must outlive the source. Null means that the source has no
    // SSR side.
    const veldrian_core::ssr::SsrCorrectionSource* ssr = nullptr;

    const veldrian_core::ssr::SsrCorrectionSource* ssr_corrections() const override { return ssr; }

    veldrian_core::observables::ObservableStateResult observable_state_at_j2000_s(Sat s, double t) const override {
        ++states;
        return grg_source().observable_state_at_j2000_s(s, t);
    }
    std::expected<veldrian_core::observables::ObservableStateGroupDelayRemark,
                  veldrian_core::observables::ObservablesError>
    try_observable_state_group_delay_selected_at_j2000_s(Sat s, double t, double selection) const override {
        // Each of the three state lookups counts, whichever one the solver prefers. A switch
        // between them cannot hide repeated fetching.
        ++states;
        return grg_source().try_observable_state_group_delay_selected_at_j2000_s(s, t, selection);
    }
    std::expected<veldrian_core::observables::ObservableTransmitClock, veldrian_core::observables::ObservablesError>
    try_observable_transmit_epoch_clock_s(Sat s, double t, double selection) const override {
        ++states;
        return grg_source().try_observable_transmit_epoch_clock_s(s, t, selection);
    }
    veldrian_core::observables::VelocityResult velocity_selected_at_j2000_s(Sat s, double t,
                                                                             double selection) const override {
        // Velocities are passed on without being counted, so the counter speaks of states and
        // clocks only.
        return grg_source().velocity_selected_at_j2000_s(s, t, selection);
    }
    bool clock_includes_relativity() const override { return grg_source().clock_includes_relativity(); }
    veldrian_core::sp3::interp::ClockRelativity clock_relativity_s(Sat s, double t) const override {
        return grg_source().clock_relativity_s(s, t);
    }
};

namespace ssr = veldrian_core::ssr;

// An SSR side with an empty store, a chosen applied solution and one
// satellite whose corrections are refused as too large.
class FakeSsr : public ssr::SsrCorrectionSource {
public:
    using Sat = veldrian_core::id::GnssSatelliteId;
    ssr::SsrCorrectionStore store{ssr::OrbitReferencePoint::CenterOfMass};
    // Holds one of three outcomes: a solution, no solution, or an error. It starts as no solution,
    // and tests overwrite it between solves.
    std::expected<std::optional<ssr::SsrSolution>, veldrian_core::error::Error> applied =
        std::optional<ssr::SsrSolution>{};
    std::optional<Sat> too_large;

    const ssr::SsrCorrectionStore& ssr_store() const override { return store; }
    std::optional<ssr::SsrSolution> applied_orbit_clock_solution(Sat, double) const override {
        // This form of the query has no room for an error, so an error looks like no solution
        // here. The try_ form below passes all three outcomes on.
        return applied ? *applied : std::nullopt;
    }
    std::expected<std::optional<ssr::SsrSolution>, veldrian_core::error::Error> try_applied_orbit_clock_solution(
        Sat, double) const override {
        return applied;
    }
    std::optional<ssr::SsrCorrectionSize> correction_size_refusal(Sat s, double, double) const override {
        // Refuses the chosen satellite at any time. The first number comes back as orbit_m in the
        // unplaced observation.
        if (too_large && s == *too_large) return ssr::SsrCorrectionSize{12.0, 0.5};
        return std::nullopt;
    }
    std::optional<ssr::SsrCorrectionSize> correction_size_refusal_at_epoch_query(
        Sat, const veldrian_core::astro::time::exact::ExactEpochQuery&,
        const veldrian_core::astro::time::exact::ExactEpochQuery&) const override {
        return std::nullopt;
    }
};

// Used both in the bias records and as the applied solution, so that the two agree when a test
// wants them to.
const ssr::SsrSolution kSolution{ssr::SsrSource::IgsSsr, 3, 1};

// Code-bias records of every G13 observation, as an SSR application would
// have left them.
ppp::FloatSolveConfig with_g13_code_bias_records(ppp::FloatSolveConfig config,
                                                 const std::vector<ppp::FloatEpoch>& epochs) {
    // The configuration was taken by value, so the changes go into a copy and the shared one keeps
    // its state.
    auto& lookup = config.corrections.ppp;
    lookup.ssr_code_bias_enabled = true;
    const ppp::SsrBiasRecord record{672908000.0, {veldrian_core::id::GnssSystem::Gps, {'1', 'C'}}, kSolution, 7};
    for (std::uint64_t k = 0; k < epochs.size(); ++k) {
        for (const auto& o : epochs[k].observations) {
            // The key combines satellite, epoch index and arc, so the epochs must be passed in the
            // same order as they are later solved.
            const ppp::SatEpochAmbiguityKey key{o.satellite, k, o.ambiguity_id};
            // Every observation gets a bias, here zero. With the biases enabled, an observation
            // without an entry would be excluded as missing and blur what the tests look at.
            lookup.ssr_code_bias_m[key] = 0.0;
            // Only G13 carries records, so only its observations have to be confirmed again at
            // solve time.
            if (o.satellite_id == "G13") lookup.ssr_code_bias_records[key] = {record, record};
        }
    }
    return config;
}

}  // namespace

TEST(PppFloat, SsrCorrectionsRefusedForSizeLeaveTheirObservationsOut) {
    const Arc& a = arc();
    FakeSsr side;
    // Dereferenced unchecked, as the text is a valid satellite name.
    side.too_large = *veldrian_core::id::GnssSatelliteId::parse("G14");
    CountingSource source;
    source.ssr = &side;
    auto solved = ppp::solve_float_epochs(source, a.epochs, start(12), a.config);
    ASSERT_TRUE(solved) << solved.error().message();
    // One entry for each of the twelve epochs. They are listed in epoch order, so entry 3 belongs
    // to epoch 3.
    ASSERT_EQ(solved->unplaced_observations.size(), 12u);
    EXPECT_EQ(solved->unplaced_observations[3].epoch_index, 3u);
    EXPECT_EQ(solved->unplaced_observations[3].reason_label(), "ssr_correction_exceeds_limit");
    EXPECT_EQ(solved->unplaced_observations[3].orbit_m, 12.0);
    // The satellite loses all its observations and so disappears from the list. The other six
    // still give the position.
    EXPECT_EQ(std::ranges::count(solved->used_sats, std::string("G14")), 0);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(solved->position_m[k], kSlac[k], 0.002);
}

TEST(PppFloat, SsrBiasRecordsThatNoLongerHoldExcludeTheirObservations) {
    const Arc& a = arc();
    const auto config = with_g13_code_bias_records(a.config, a.epochs);
    FakeSsr side;
    CountingSource source;
    source.ssr = &side;
    // No solution applied: no record can hold.
    auto solved = ppp::solve_float_epochs(source, a.epochs, start(12), config);
    // Records that fail to hold are not an error: the observations concerned are left out and the
    // rest is solved.
    ASSERT_TRUE(solved) << solved.error().message();
    ASSERT_EQ(solved->ssr_bias_exclusions.size(), 12u);
    const auto& first = solved->ssr_bias_exclusions.front();
    EXPECT_EQ(first.satellite_id, "G13");
    // The bias value itself is there, as zero. What failed is the confirmation of its record,
    // which is reported separately.
    EXPECT_FALSE(first.code_bias_missing);
    ASSERT_TRUE(first.transmit_time_failure);
    EXPECT_TRUE(std::holds_alternative<ppp::transmit_failure::OrbitClockSolution>(first.transmit_time_failure->value));
    EXPECT_EQ(std::ranges::count(solved->used_sats, std::string("G13")), 0);

    // The records' solution applied, but the store no longer has the biases.
    side.applied = std::optional<ssr::SsrSolution>{kSolution};
    // The source reaches the SSR side through its pointer, so the new applied solution takes
    // effect without rebuilding the source.
    solved = ppp::solve_float_epochs(source, a.epochs, start(12), config);
    ASSERT_TRUE(solved) << solved.error().message();
    ASSERT_EQ(solved->ssr_bias_exclusions.size(), 12u);
    const auto* bias = std::get_if<ppp::transmit_failure::BiasRecord>(
        &solved->ssr_bias_exclusions.front().transmit_time_failure->value);
    ASSERT_NE(bias, nullptr);
    // The exact reason is left open. It is enough that an empty store does not report the bias as
    // available.
    EXPECT_NE(bias->status, ssr::SsrBiasStatus::Available);

    // A source without an SSR side cannot confirm the records either.
    solved = ppp::solve_float_epochs(grg_source(), a.epochs, start(12), config);
    ASSERT_TRUE(solved);
    EXPECT_TRUE(std::holds_alternative<ppp::transmit_failure::SourceWithoutSsrCorrections>(
        solved->ssr_bias_exclusions.front().transmit_time_failure->value));

    // A UT1 refusal of the applied solution ends the solve.
    side.applied = std::unexpected(veldrian_core::error::Error{
        veldrian_core::error::Ut1OutsideCoverage{veldrian_core::astro::time::DegradeReason::AfterCoverage}});
    auto refused = ppp::solve_float_epochs(source, a.epochs, start(12), config);
    ASSERT_FALSE(refused);
    // Unlike a missing solution, this error is passed up under its own kind and not turned into a
    // list of exclusions.
    EXPECT_EQ(refused.error().kind_name(), "ut1_outside_coverage");
}

TEST(PppFloat, MissingSsrCodeBiasesAreExcludedAndCounted) {
    Arc a;
    // The switch is on while the table is empty, so each of the 84 observations lacks its bias and
    // none remains. The refusal gives both counts, which shows the cause at once.
    a.config.corrections.ppp.ssr_code_bias_enabled = true;
    auto solved = ppp::solve_float_epochs(grg_source(), a.epochs, start(12), a.config);
    ASSERT_FALSE(solved);
    EXPECT_EQ(solved.error().message(),
              "PPP SSR bias exclusion left out 84 observations and retained 0; at least 4 are required");
}

TEST(PppFloat, SatelliteStatesAreFetchedOncePerSolve) {
    const Arc& a = arc();
    CountingSource once;
    ppp::FloatSolveConfig config = a.config;
    // One iteration gives the number of fetches for a single pass over the data, as the measure
    // for the full solve.
    config.options.max_iterations = 1;
    ASSERT_TRUE(ppp::solve_float_epochs(once, a.epochs, start(12), config));
    CountingSource converged;
    auto solved = ppp::solve_float_epochs(converged, a.epochs, start(12), a.config);
    ASSERT_TRUE(solved);
    EXPECT_GT(solved->iterations, 1u);
    // More iterations must not fetch more states. If the model asked the source again in each
    // pass, the converged solve would show a multiple of the first count.
    EXPECT_EQ(converged.states, once.states);
    // Without this the equality above would also hold if neither solve had reached a counted call.
    EXPECT_GT(once.states, 0u);
}

TEST(PppFloat, DispatcherRefusesAPppRequestUnderAnotherFamily) {
    const Arc& a = arc();
    const ppp::FloatState state = start(12);
    // The request refers to the state, the configuration and the source by pointer, so all three
    // must stay alive until the estimate returns.
    st::estimate_request::PppFloat request{&grg_source(), a.epochs, &state, &a.config};
    auto out = st::estimate(st::EstimateRequest{request}, st::kSppReference);
    ASSERT_FALSE(out);
    const auto* mismatch = std::get_if<st::estimate_error::FamilyMismatch>(&out.error().value);
    ASSERT_NE(mismatch, nullptr);
    // The error names both families, so a caller can see which side was chosen wrongly.
    EXPECT_EQ(mismatch->strategy_family, st::kSppFamily);
    EXPECT_EQ(mismatch->request_family, st::kPppFamily);

    auto solved = st::estimate(st::EstimateRequest{request}, st::kPppReference);
    ASSERT_TRUE(solved);
    EXPECT_TRUE(std::holds_alternative<st::estimate_output::PppFloat>(solved->value));
}

TEST(PppFloat, FacadeCasesNameTheirStage) {
    const veldrian::Error float_case{veldrian::error_case::PppFloatSolve{ppp::FloatSolveError::singular()}};
    // The outer case adds the name of the stage in front of the inner message and leaves that
    // message unchanged.
    EXPECT_EQ(float_case.display(), "PPP float solve failed: PPP float geometry is singular");
    // The debug form nests the case name, the inner kind and the quoted message. Tools may match
    // this text, so its punctuation is pinned as well.
    EXPECT_EQ(float_case.debug(), "PppFloatSolve(singular_geometry(\"PPP float geometry is singular\"))");
    const veldrian::Error fixed_case{veldrian::error_case::PppFixedSolve{
        ppp::FixedSolveError{ppp::fixed_error::MissingWavelength{ppp::AmbiguityId("G07")}}}};
    // The same prefixing applies to the fixed stage, and the arc's id survives through both
    // layers.
    EXPECT_EQ(fixed_case.display(), "PPP fixed solve failed: missing PPP wavelength for ambiguity G07");
}
