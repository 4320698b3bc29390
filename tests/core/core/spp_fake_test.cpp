// Single-point inputs, source wrappers, numerics and the tracked solve over
// small fake sources: every refusal path and the memo's bookkeeping.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <numbers>
#include <set>
#include <string>
#include <vector>

#include "estimation/substrate/frames.hpp"
#include "fake_sky.hpp"
#include "spp/inputs.hpp"
#include "spp/sat_model.hpp"
#include "spp/solve.hpp"
#include "spp/transmit_state_memo.hpp"

namespace {

using namespace veldrian_core;
using id::GnssSatelliteId;
using id::GnssSystem;
using spp::SolveInputs;
using spp::SppError;
using spp::SppInputErrorKind;
using spp::source::ClockRelativity;
using spp::source::PositionClock;
using spp::source::PositionClockOutcome;
using spp::source::TransmitClockOutcome;
using Vec3 = std::array<double, 3>;
using astro::time::DegradeReason;
using astro::time::exact::ExactEpoch;
using astro::time::exact::ExactEpochQuery;

// The parse result is dereferenced unchecked, so the token has to be a well-formed satellite name.
GnssSatelliteId sat(const char* token) { return *GnssSatelliteId::parse(token); }

// Earth-fixed metres, about 6370 km from the centre. Ranges are modelled from this point, and
// solutions are compared with it.
constexpr Vec3 kTruth{-2703115.0, -4291768.0, 3854248.0};
constexpr double kT = 672908400.0;

// A satellite at (azimuth, elevation) degrees from the true receiver.
Vec3 place(double az_deg, double el_deg, double r = 2.2e7) {
    return veldrian_test::place_in_sky(kTruth, az_deg, el_deg, r);
}

// Fixed satellites with zero clocks; declines, errors, departures and SSR
// refusals by satellite; counts the questions it is asked.
class FakeSource : public spp::source::EphemerisSource, public spp::source::SsrCorrectionSource {
public:
    // A satellite missing from this map is declined just like one listed in declined.
    std::map<GnssSatelliteId, Vec3> positions;
    std::set<GnssSatelliteId> declined;
    std::map<GnssSatelliteId, DegradeReason> refused;   // strict UT1 errors
    std::map<GnssSatelliteId, DegradeReason> departed;  // permissive departures
    std::set<GnssSatelliteId> ssr_refused;
    // Mutable because the query methods that count are const.
    mutable int asked = 0;

    // The time is ignored, so a satellite stands still whatever transmit time the solver iterates
    // to. Declined questions are counted too.
    std::optional<PositionClock> position_clock_at_j2000_s(GnssSatelliteId s, double) const override {
        ++asked;
        const auto it = positions.find(s);
        if (it == positions.end() || declined.contains(s)) return std::nullopt;
        return PositionClock{it->second, 0.0};
    }
    PositionClockOutcome try_position_clock_group_delay_selected_at_j2000_s(GnssSatelliteId s, double t,
                                                                            double) const override {
        // Refusal is looked up first and outranks an SSR refusal or a decline. It returns before
        // position_clock_at_j2000_s could count the question, so it counts it here.
        if (const auto it = refused.find(s); it != refused.end()) {
            ++asked;
            return std::unexpected(error::Error(error::Ut1OutsideCoverage{it->second}));
        }
        // An oversized SSR correction leaves the clock but withholds the state.
        if (ssr_refused.contains(s)) return std::optional<spp::source::PositionClockResult>();
        // A departure is attached only when there is a state to carry it; a satellite that is both
        // departed and declined stays a plain decline.
        auto answer = from_position_clock(position_clock_at_j2000_s(s, t));
        if (const auto it = departed.find(s); it != departed.end() && *answer) (*answer)->ut1_degraded = it->second;
        return answer;
    }
    PositionClockOutcome try_position_clock_at_j2000_s(GnssSatelliteId s, double t) const override {
        // Passing t as both times makes the three strict queries give the same answer for the same
        // satellite and time.
        return try_position_clock_group_delay_selected_at_j2000_s(s, t, t);
    }
    PositionClockOutcome try_position_clock_group_delay_at_j2000_s(GnssSatelliteId s, double t) const override {
        return try_position_clock_group_delay_selected_at_j2000_s(s, t, t);
    }
    const spp::source::SsrCorrectionSource* ssr_correction_source() const override {
        // The source offers SSR corrections only once some satellite is set to be refused, so the
        // other tests run as if no corrections existed.
        return ssr_refused.empty() ? nullptr : this;
    }
    std::optional<spp::source::SsrSizeRefusal> correction_size_refusal(GnssSatelliteId, double, double) const override {
        // This overload never refuses. Only the exact-epoch overload below reports a size refusal,
        // so a solve that shows one must have asked with exact epochs.
        return std::nullopt;
    }
    std::optional<spp::source::SsrSizeRefusal> correction_size_refusal_at_epoch_query(
        GnssSatelliteId s, const ExactEpochQuery&, const ExactEpochQuery&) const override {
        // The same pair must reappear unchanged in the rejection that
        // DeclinesAndSsrRefusalsBecomeRejections checks.
        if (ssr_refused.contains(s)) return spp::source::SsrSizeRefusal{12.5, 3.0};
        return std::nullopt;
    }
};

using veldrian_test::FakeGrid;

// G07 at 5 degrees is the one satellite the tests expect to fall below the elevation mask; the
// next lowest, G05, stands at 20 degrees. All share the default distance, so only direction shapes
// the geometry.
FakeSource constellation() {
    FakeSource source;
    const std::pair<const char*, std::array<double, 2>> layout[] = {
        {"G01", {0.0, 60.0}},  {"G02", {90.0, 35.0}},  {"G03", {180.0, 45.0}}, {"G04", {270.0, 30.0}},
        {"G05", {45.0, 20.0}}, {"G06", {225.0, 75.0}}, {"G07", {135.0, 5.0}},  {"G08", {315.0, 50.0}},
        {"G09", {20.0, 40.0}}, {"G10", {200.0, 25.0}},
    };
    for (const auto& [token, ae] : layout) source.positions[sat(token)] = place(ae[0], ae[1]);
    return source;
}

// Pseudoranges that place the fake constellation exactly at the truth.
SolveInputs inputs_for(const FakeSource& source, std::vector<const char*> tokens) {
    // The times are set before the loop because the context points at this same object while its
    // observations are still being added. Callers that want a satellite refused or declined change
    // the source after this call, so that its range still comes from the model.
    SolveInputs in;
    in.t_rx_j2000_s = kT;
    in.t_rx_second_of_day_s = 43200.0;
    in.day_of_year = 100.0;
    const spp::SatModelContext context{&source, &in, nullptr, nullptr, spp::RecipeBytes{}, {}};
    for (const char* token : tokens) {
        // Asking the library's own model at the true position with a zero receiver clock makes the
        // residuals vanish there, whatever delays that model includes.
        const auto m = spp::sat_model(context, sat(token), kTruth, spp::IonosphereChoice{}, 0.0, 2.2e7);
        // A satellite the source cannot place still gets an observation, with a nominal range, so
        // it takes part in selection.
        in.observations.push_back({sat(token), m ? m->modelled_pseudorange_m : 2.2e7});
    }
    return in;
}

std::expected<spp::ReceiverSolution, SppError> solve(const spp::source::EphemerisSource& source,
                                                     const SolveInputs& in,
                                                     const spp::source::Ut1Tracked** tracked_out = nullptr) {
    // The tracker outlives the call so that a caller can read its refusal and degradation
    // afterwards. The pointer handed out stays valid only until the next solve on the same thread,
    // which replaces the tracker.
    static thread_local std::unique_ptr<spp::source::Ut1Tracked> keep;
    keep = std::make_unique<spp::source::Ut1Tracked>(source);
    // The pointer is set before the solve runs, so the tracker can be inspected even when the
    // solve fails.
    if (tracked_out) *tracked_out = keep.get();
    return spp::solve_tracked(*keep, in, 0, spp::kReferenceRecipe, false, nullptr, nullptr);
}

// ------------------------------------------------------------ validation

struct ValidationCase {
    const char* name;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*mutate)(SolveInputs&);
    const char* message;  // empty: accepted
};

// The baseline each case alters in place. Two observations are enough because validation does not
// judge the satellite count, and day 1.0 and second 0.0 are themselves accepted values.
SolveInputs valid_inputs() {
    SolveInputs in;
    in.observations = {{sat("G01"), 2.0e7}, {sat("G02"), 2.1e7}};
    in.t_rx_j2000_s = kT;
    in.t_rx_second_of_day_s = 0.0;
    in.day_of_year = 1.0;
    return in;
}

// Cases sit on both sides of a limit where it matters: day 366.99 passes and 367 does not, second
// 86400 is already the next day. An infinite value is reported as not finite, not as out of range.
const ValidationCase kValidation[] = {
    {"valid", [](SolveInputs&) {}, ""},
    {"t_rx nan", [](SolveInputs& i) { i.t_rx_j2000_s = NAN; }, "invalid SPP input t_rx_j2000_s: not finite"},
    {"sod 86400", [](SolveInputs& i) { i.t_rx_second_of_day_s = 86400.0; },
     "invalid SPP input t_rx_second_of_day_s: out of range"},
    {"sod inf", [](SolveInputs& i) { i.t_rx_second_of_day_s = INFINITY; },
     "invalid SPP input t_rx_second_of_day_s: not finite"},
    {"doy 367", [](SolveInputs& i) { i.day_of_year = 367.0; }, "invalid SPP input day_of_year: out of range"},
    {"doy 366.99", [](SolveInputs& i) { i.day_of_year = 366.99; }, ""},
    {"doy 0.5", [](SolveInputs& i) { i.day_of_year = 0.5; }, "invalid SPP input day_of_year: out of range"},
    {"guess", [](SolveInputs& i) { i.initial_guess[3] = NAN; }, "invalid SPP input initial_guess: not finite"},
    {"klobuchar", [](SolveInputs& i) { i.klobuchar[7] = INFINITY; }, "invalid SPP input klobuchar: not finite"},
    {"beidou", [](SolveInputs& i) { i.beidou_klobuchar = std::array<double, 8>{}; (*i.beidou_klobuchar)[0] = NAN; },
     "invalid SPP input beidou_klobuchar: not finite"},
    {"nequick", [](SolveInputs& i) { i.galileo_nequick = std::array<double, 3>{1.0, NAN, 0.0}; },
     "invalid SPP input galileo_nequick: not finite"},
    {"met ignored with rtklib",
     [](SolveInputs& i) {
         // The troposphere model is left at its default, which does not use the weather values, so
         // a NaN pressure is accepted.
         i.corrections.troposphere = true;
         i.met.pressure_hpa = NAN;
     },
     ""},
    {"met ignored when off",
     [](SolveInputs& i) {
         // The reverse case: this model does use the weather, but the correction is off. The next
         // three cases switch on both, and only then are the values checked.
         i.troposphere_model = spp::TroposphereModel::SaastamoinenNiell;
         i.met.temperature_k = NAN;
     },
     ""},
    {"pressure zero",
     [](SolveInputs& i) {
         i.corrections.troposphere = true;
         i.troposphere_model = spp::TroposphereModel::SaastamoinenNiell;
         i.met.pressure_hpa = 0.0;
     },
     "invalid SPP input met.pressure_hpa: not positive"},
    {"temperature nan",
     [](SolveInputs& i) {
         i.corrections.troposphere = true;
         i.troposphere_model = spp::TroposphereModel::SaastamoinenNiell;
         i.met.temperature_k = NAN;
     },
     "invalid SPP input met.temperature_k: not finite"},
    {"humidity above one",
     [](SolveInputs& i) {
         i.corrections.troposphere = true;
         i.troposphere_model = spp::TroposphereModel::SaastamoinenNiell;
         i.met.relative_humidity = 1.5;
     },
     "invalid SPP input met.relative_humidity: out of range"},
    {"negative zero range", [](SolveInputs& i) { i.observations[1].pseudorange_m = -0.0; },
     "invalid SPP input observation.pseudorange_m: not positive"},
    {"nan range before later zero",
     [](SolveInputs& i) {
         // Both ranges are bad. A sign check over all ranges ahead of the finiteness check would
         // name the later zero, so the text pins down the order.
         i.observations[0].pseudorange_m = NAN;
         i.observations[1].pseudorange_m = 0.0;
     },
     "invalid SPP input observation.pseudorange_m: not finite"},
    {"max_outer zero", [](SolveInputs& i) { i.robust = spp::RobustConfig{1.345, 1.0, 0, 1e-4}; },
     "invalid SPP input robust.max_outer: not positive"},
    {"huber nan", [](SolveInputs& i) { i.robust = spp::RobustConfig{NAN, 1.0, 5, 1e-4}; },
     "invalid SPP input robust.huber_k: not finite"},
    {"floor zero", [](SolveInputs& i) { i.robust = spp::RobustConfig{1.345, 0.0, 5, 1e-4}; },
     "invalid SPP input robust.scale_floor_m: not positive"},
    {"tol negative", [](SolveInputs& i) { i.robust = spp::RobustConfig{1.345, 1.0, 5, -1.0}; },
     "invalid SPP input robust.outer_tol_m: not positive"},
    {"first failure only",
     [](SolveInputs& i) {
         // The day is checked before the observations, and validation stops at the first failure,
         // so the negative range goes unreported.
         i.day_of_year = 400.0;
         i.observations[0].pseudorange_m = -1.0;
     },
     "invalid SPP input day_of_year: out of range"},
};

TEST(SppValidation, ChecksInOrderWithTexts) {
    for (const auto& c : kValidation) {
        // Each case starts from fresh inputs, so no change leaks into the next one.
        SolveInputs in = valid_inputs();
        c.mutate(in);
        const auto r = spp::validate_solve_inputs(in);
        // The comparison goes through std::string because comparing two const char pointers would
        // compare addresses.
        if (std::string(c.message).empty()) {
            // The streamed text is evaluated only when the expectation fails, so error() is not
            // called on a successful result.
            EXPECT_TRUE(r) << c.name << ": " << r.error().message();
        } else {
            ASSERT_FALSE(r) << c.name;
            EXPECT_EQ(r.error().message(), c.message) << c.name;
            // Every validation refusal must be the first alternative of SppError, whatever field
            // it names.
            EXPECT_EQ(r.error().index(), 0u) << c.name;
        }
    }
}

TEST(SppErrors, Texts) {
    using namespace spp::spp_error;
    // In the first case 5 is three position unknowns plus two receiver clocks, as with two
    // satellite systems.
    const std::pair<SppError, const char*> cases[] = {
        {TooFewSatellites{4, 5}, "only 4 usable satellites; need at least 5 (3 position + 1 clock per GNSS)"},
        {SppError::degenerate(), "degenerate geometry: singular or rank-deficient Jacobian: no usable descent direction"},
        {DuplicateObservation{sat("G07")}, "satellite G07 observed more than once"},
        {EphemerisLost{sat("E11")}, "satellite E11 lost ephemeris during the solve"},
        {SelectionUnsettled{10}, "the satellite selection did not settle in 10 passes"},
        {SourceRefused{DegradeReason::AfterCoverage},
         "the ephemeris source refused a satellite state: instant follows the UT1 table coverage"},
    };
    for (const auto& [e, text] : cases) EXPECT_EQ(e.message(), text);
    const spp::SolvePolicyError unsettled{spp::solve_policy_error::Solve{SelectionUnsettled{10}}};
    EXPECT_EQ(unsettled.message(), "SPP solve failed: the satellite selection did not settle in 10 passes");
    EXPECT_EQ((spp::SolvePolicyError{spp::solve_policy_error::NoCoarseSolution{}}.message()),
              "coarse search found no converged SPP solution");
    // An error raised by the general field checks keeps its field name and gains the solver's own
    // wording.
    validate::FieldError field;
    field.field = "epoch";
    field.kind = validate::FieldErrorKind::InvalidCivilTime;
    EXPECT_EQ(spp::map_input_error(field).message(), "invalid SPP input epoch: invalid civil time");
    // No residuals give zero and not the NaN of 0 / 0. For 3 and 4 the mean square is (9 + 16) / 2
    // = 12.5.
    EXPECT_EQ(spp::residual_rms({}), 0.0);
    const double r[] = {3.0, 4.0};
    EXPECT_EQ(spp::residual_rms(r), std::sqrt(12.5));
}

// ------------------------------------------------------------ UT1 tracking

TEST(Ut1Tracked, KeepsFirstRefusalAndDeparture) {
    FakeSource source = constellation();
    // The reasons differ within each pair, so the checks below can tell which of two events was
    // kept: G01 is asked before G02, and G03 before G04.
    source.refused[sat("G01")] = DegradeReason::BeforeCoverage;
    source.refused[sat("G02")] = DegradeReason::AfterCoverage;
    source.departed[sat("G03")] = DegradeReason::AfterCoverage;
    source.departed[sat("G04")] = DegradeReason::BeforeCoverage;
    const spp::source::Ut1Tracked tracked(source);
    EXPECT_TRUE(tracked.position_clock_at_j2000_s(sat("G05"), kT));
    // The tracker sees this change because it forwards to the source and holds no copy. A plain
    // decline must leave both records empty.
    source.declined.insert(sat("G05"));
    EXPECT_FALSE(tracked.position_clock_at_j2000_s(sat("G05"), kT));
    EXPECT_FALSE(tracked.refusal());
    EXPECT_FALSE(tracked.degradation());
    // An error through operation 1 becomes none and is still recorded.
    EXPECT_FALSE(tracked.position_clock_at_j2000_s(sat("G01"), kT));
    // On the strict query the error itself reaches the caller, but as the second refusal it does
    // not replace the reason recorded for G01.
    EXPECT_FALSE(tracked.try_position_clock_group_delay_selected_at_j2000_s(sat("G02"), kT, kT));
    EXPECT_EQ(tracked.refusal(), DegradeReason::BeforeCoverage);
    const auto a = tracked.try_position_clock_group_delay_at_j2000_s(sat("G03"), kT);
    ASSERT_TRUE(a && *a);
    // The departed state is passed on with its mark intact; recording it does not consume it.
    EXPECT_EQ((*a)->ut1_degraded, DegradeReason::AfterCoverage);
    (void)tracked.try_position_clock_at_j2000_s(sat("G04"), kT);
    EXPECT_EQ(tracked.degradation(), DegradeReason::AfterCoverage);
}

TEST(Ut1Tracked, SolveRecordsRefusalAndDepartureWhateverTheOutcome) {
    FakeSource source = constellation();
    SolveInputs in = inputs_for(source, {"G01", "G02", "G03", "G04", "G05", "G06"});
    // Set after the inputs are built, since inputs_for asks the same source and would otherwise
    // fall back to the nominal range for G05.
    source.refused[sat("G05")] = DegradeReason::AfterCoverage;
    source.departed[sat("G06")] = DegradeReason::BeforeCoverage;
    const spp::source::Ut1Tracked* tracked = nullptr;
    const auto s = solve(source, in, &tracked);
    ASSERT_TRUE(s) << s.error().message();
    EXPECT_EQ(s->used_count, 5u);
    // A UT1 refusal costs one satellite and not the solve: five remain for four unknowns. The
    // rejection itself says only that there was no ephemeris, so the cause must be read from the
    // tracker.
    EXPECT_EQ(s->rejected_sats.at(0).reason, spp::RejectionReason::NoEphemeris);
    EXPECT_EQ(tracked->refusal(), DegradeReason::AfterCoverage);
    EXPECT_EQ(tracked->degradation(), DegradeReason::BeforeCoverage);
}

// ------------------------------------------------------------ transmit-state memo

class CountingSource : public spp::source::EphemerisSource {
public:
    // Counts only questions that get past the memo, so the difference between asks and this number
    // is the number of hits.
    mutable int asked = 0;
    mutable int relativity_asked = 0;
    bool fail = false;
    bool decline = false;
    std::optional<PositionClock> position_clock_at_j2000_s(GnssSatelliteId, double) const override {
        return PositionClock{{1.0, 2.0, 3.0}, 0.0};
    }
    PositionClockOutcome try_position_clock_group_delay_selected_at_j2000_s(GnssSatelliteId, double, double) const override {
        ++asked;
        // fail is tested before decline, so a test has to clear it before declines can show.
        if (fail) return std::unexpected(error::Error(error::Ut1OutsideCoverage{DegradeReason::BeforeCoverage}));
        if (decline) return std::optional<spp::source::PositionClockResult>();
        return from_position_clock(PositionClock{{1.0, 2.0, 3.0}, 0.0});
    }
    // Forwards with equal times, so it is counted by the same counter.
    PositionClockOutcome try_position_clock_group_delay_at_j2000_s(GnssSatelliteId s, double t) const override {
        return try_position_clock_group_delay_selected_at_j2000_s(s, t, t);
    }
    ClockRelativity clock_relativity_for_state_s(GnssSatelliteId, double, const Vec3&) const override {
        ++relativity_asked;
        // The term is constant; the tests look only at how often it is asked for, not at its
        // value.
        return ClockRelativity::term(1e-9);
    }
};

TEST(TransmitStateMemo, KeepsSixMostRecentKeysPerSatellite) {
    CountingSource inner;
    spp::source::TransmitStateMemo memo(inner, 2);
    const auto g1 = sat("G01");
    const auto ask = [&](double t) { (void)memo.try_position_clock_group_delay_selected_at_j2000_s(g1, t, 0.0); };
    for (int k = 0; k < 7; ++k) ask(k);  // key 0 is evicted by the seventh
    EXPECT_EQ(inner.asked, 7);
    // Keys 1 to 6 are still held, so six more asks leave the count at seven. Asking for key 0
    // afterwards reaches the source as the eighth question.
    for (int k = 1; k < 7; ++k) ask(k);
    EXPECT_EQ(inner.asked, 7);
    ask(0);
    EXPECT_EQ(inner.asked, 8);

    // A hit moves its entry to the front: after A, B, C and A again, four
    // new keys evict B and keep A.
    spp::source::TransmitStateMemo fresh(inner, 1);
    inner.asked = 0;
    const auto ask2 = [&](double t) { (void)fresh.try_position_clock_group_delay_selected_at_j2000_s(g1, t, 0.0); };
    // Eight asks with one hit make seven questions. After the second 10 the order is 10, 12, 11;
    // then 20, 21 and 22 fill the six places and 23 pushes out 11.
    for (double t : {10.0, 11.0, 12.0, 10.0, 20.0, 21.0, 22.0, 23.0}) ask2(t);
    EXPECT_EQ(inner.asked, 7);
    // Without the move to the front, 10 would have been the oldest entry and would be gone by now.
    ask2(10.0);
    EXPECT_EQ(inner.asked, 7);
    ask2(11.0);
    EXPECT_EQ(inner.asked, 8);
}

TEST(SppModelCache, PositionsAreSharedAndATakenSlotForgetsItsModels) {
    spp::SatModelCache cache(2);
    // The references must stay valid while further satellites are added; g1 is compared with a
    // fresh lookup after G02 has been created.
    auto& g1 = cache.of(sat("G01"));
    auto& g2 = cache.of(sat("G02"));
    EXPECT_EQ(&cache.of(sat("G01")), &g1);
    const auto at = [](double x) { return Vec3{x, -4291768.0, 3854248.0}; };
    spp::SatModel model;
    // The modelled pseudorange is left unset on purpose of the check: the cache has to rebuild it
    // from these four parts for each clock asked.
    model.geometric_range_m = 2.0e7;
    model.satellite_clock_s = 1.0e-4;
    model.ionosphere_delay_m = 3.0;
    model.troposphere_delay_m = 2.5;

    // The position's slot is found by its exact bits; a model answers only
    // for the satellite that stored it, re-summed for the asked clock.
    const auto a = cache.place(at(-2703115.0));
    // Models are stored per satellite under a place obtained from the shared cache, so the
    // position has to be placed before anything can be stored for it.
    g1.store(a, model);
    // The neighbouring double, one last bit away, is a different position.
    EXPECT_FALSE(cache.find(at(std::nextafter(-2703115.0, 0.0))));
    ASSERT_TRUE(cache.find(at(-2703115.0)));
    EXPECT_EQ(cache.find(at(-2703115.0))->stamp, a.stamp);
    const double clock_m = 1234.5;
    // The terms are added in a fixed order because the checks below want bit equality and
    // floating-point addition is not associative. The sum is about 20001234.5 - 29979.2 + 5.5 =
    // 19971260.8 m.
    const double summed =
        ((clock_m + model.geometric_range_m) + (-spp::kSpeedOfLight) * model.satellite_clock_s) + 3.0 + 2.5;
    EXPECT_EQ(g1.find_pseudorange(a, clock_m), summed);
    EXPECT_EQ(g1.find(a, clock_m)->modelled_pseudorange_m, summed);
    // G02 uses the same place but has stored nothing there, so G01's model must not answer for it.
    EXPECT_FALSE(g2.find_pseudorange(a, clock_m));
    // No cache, no place: nothing is held and nothing is stored.
    EXPECT_FALSE(g1.find_pseudorange(spp::SatModelCache::Place{}, clock_m));
    // Storing under an empty place is silently ignored, as the lookup after it shows.
    g2.store(spp::SatModelCache::Place{}, model);
    EXPECT_FALSE(g2.find_pseudorange(spp::SatModelCache::Place{}, clock_m));

    // Three more positions fill the slots; A used again is kept when a
    // fifth takes over the least recently used slot, which is B's.
    const auto b = cache.place(at(1.0));
    g1.store(b, model);
    (void)cache.place(at(2.0));
    (void)cache.place(at(3.0));
    // Placing A again returns its old stamp, so its models stay usable, and marks it as recently
    // used. That leaves B as the oldest of the four.
    EXPECT_EQ(cache.place(at(-2703115.0)).stamp, a.stamp);
    const auto e = cache.place(at(5.0));
    // The slot number is reused, so the slot alone cannot tell whether a stored model belongs to
    // the position now in it.
    EXPECT_EQ(e.slot, b.slot);
    EXPECT_FALSE(cache.find(at(1.0)));
    EXPECT_TRUE(g1.find_pseudorange(a, clock_m));
    // B's model still sits in the slot E took: it does not answer for E.
    EXPECT_FALSE(g1.find_pseudorange(e, clock_m));
}

TEST(TransmitStateMemo, ErrorsAreAskedAgainDeclinesOnce) {
    CountingSource inner;
    spp::source::TransmitStateMemo memo(inner);
    const auto g1 = sat("G01");
    inner.fail = true;
    EXPECT_FALSE(memo.try_position_clock_group_delay_selected_at_j2000_s(g1, 1.0, 1.0));
    // An error is not kept, so both asks reach the source and the count is two. A later ask can
    // therefore succeed once the cause is gone.
    EXPECT_FALSE(memo.try_position_clock_group_delay_selected_at_j2000_s(g1, 1.0, 1.0));
    EXPECT_EQ(inner.asked, 2);
    inner.fail = false;
    inner.decline = true;
    // The star opens the outer result, which holds a value; what is empty is the optional inside
    // it. That answer is kept, so the next line adds no question and the total is 2 + 1 = 3.
    EXPECT_FALSE(*memo.try_position_clock_group_delay_selected_at_j2000_s(g1, 2.0, 2.0));
    EXPECT_FALSE(*memo.try_position_clock_group_delay_at_j2000_s(g1, 2.0));  // shares the (t, t) entry
    EXPECT_EQ(inner.asked, 3);
    // Relativity is asked again when the position differs in the last bit.
    const Vec3 p{1.0, 2.0, 3.0};
    Vec3 q = p;
    // The smallest possible change in one coordinate, at the same satellite and time, must miss
    // the stored term.
    q[2] = std::nextafter(3.0, 4.0);
    (void)memo.clock_relativity_for_state_s(g1, 5.0, p);
    (void)memo.clock_relativity_for_state_s(g1, 5.0, p);
    EXPECT_EQ(inner.relativity_asked, 1);
    (void)memo.clock_relativity_for_state_s(g1, 5.0, q);
    EXPECT_EQ(inner.relativity_asked, 2);
}

// ------------------------------------------------------------ numerics

TEST(SppNumerics, StepNormRelativeToGps) {
    // Both clocks step by 5 m while the position stays still.
    const double dx[] = {0.0, 0.0, 0.0, 5.0, 5.0};
    const spp::ClockGroup with_gps{3, {GnssSystem::Gps, GnssSystem::Galileo}};
    const spp::ClockGroup without{3, {GnssSystem::Galileo, GnssSystem::BeiDou}};
    // With GPS in the group the Galileo clock counts relative to it, 5 - 5 = 0, so only the GPS
    // step remains. Without GPS there is no reference and both count in full: sqrt(25 + 25).
    EXPECT_DOUBLE_EQ(spp::rtklib_step_norm(dx, std::span(&with_gps, 1)), 5.0);
    EXPECT_DOUBLE_EQ(spp::rtklib_step_norm(dx, std::span(&without, 1)), std::sqrt(50.0));
}

TEST(SppNumerics, ClockColumnsAndIterate) {
    // One satellite each from GPS, QZSS, SBAS and Galileo.
    const std::vector<GnssSatelliteId> used{sat("G01"), sat("J02"), sat("S20"), sat("E05")};
    const auto systems = spp::clock_systems(used, spp::QzssClock::Gps);
    EXPECT_EQ(systems, (std::vector<GnssSystem>{GnssSystem::Gps, GnssSystem::Galileo}));
    // Columns 0 to 2 hold the position, so clocks start at 3. QZSS and SBAS share the GPS column
    // here, which is why four satellites need only two clocks.
    EXPECT_EQ(spp::clock_columns(used, systems, spp::QzssClock::Gps), (std::vector<std::size_t>{3, 3, 3, 4}));
    // Only QZSS gains a clock of its own; the SBAS satellite still adds no system.
    const auto separate = spp::clock_systems(used, spp::QzssClock::Separate);
    EXPECT_EQ(separate, (std::vector<GnssSystem>{GnssSystem::Gps, GnssSystem::Galileo, GnssSystem::Qzss}));
    auto it = spp::IterateState::from_guess({1.0, 2.0, 3.0, 7.0});
    // The single guessed clock, 7, starts every system that has no value of its own yet.
    EXPECT_EQ(it.parameters(systems), (std::vector<double>{1.0, 2.0, 3.0, 7.0, 7.0}));
    const double p[] = {4.0, 5.0, 6.0, 8.0, 9.0};
    it.update(systems, p);
    EXPECT_EQ(it.default_clock, 8.0);
    EXPECT_EQ(it.clock_for(GnssSystem::Galileo), 9.0);
    // BeiDou was not part of the update, so it gets the default clock, which has moved from 7 to
    // the 8 of column 3.
    EXPECT_EQ(it.clock_for(GnssSystem::BeiDou), 8.0);
    // Three unknowns or fewer rows than unknowns: no normal matrix.
    const Vec3 rows[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const std::size_t cols[] = {3, 3, 3};
    const double w[] = {1, 1, 1};
    EXPECT_FALSE(spp::weighted_normal_matrix(rows, cols, 3, w));
    EXPECT_FALSE(spp::weighted_normal_matrix(rows, cols, 4, w));
}

TEST(SppNumerics, OuterCycleDetector) {
    using Sample = spp::OuterCycleSample<std::vector<GnssSatelliteId>>;
    const spp::OuterClocks gps{{spp::OuterClockKey{spp::OuterClockKey::System{GnssSystem::Gps}}, 1.0}};
    spp::OuterClocks two = gps;
    two.push_back({spp::OuterClockKey{spp::OuterClockKey::System{GnssSystem::Galileo}}, 1.0});
    // The positions agree, but the two states carry different sets of clocks. An infinite step
    // keeps them from ever passing as converged.
    EXPECT_TRUE(std::isinf(spp::outer_state_step_m(gps, {0, 0, 0}, {0, 0, 0}, two)));
    const Sample a{gps, {sat("G01")}, {0.5}, {1.0, 2.0, 3.0}, 2.0};
    spp::OuterCycleDetector<std::vector<GnssSatelliteId>> detector(a);
    EXPECT_FALSE(detector.closes_cycle(a, 0.5, 1e-4));  // the first state has no step
    Sample b = a;
    b.position[0] = 1.0 + 1e-6;
    // b lies 1e-6 m from a stored state, inside the 1e-4 tolerance, with the same satellites and
    // weights, so it counts as a return to that state.
    EXPECT_TRUE(detector.closes_cycle(b, 0.5, 1e-4));
    EXPECT_FALSE(detector.closes_cycle(b, 0.4, 1e-4));  // earlier steps above d
    EXPECT_FALSE(detector.closes_cycle(b, NAN, 1e-4));
    Sample c = a;
    c.weights = {std::nextafter(0.5, 1.0)};
    EXPECT_FALSE(detector.closes_cycle(c, 1.0, 1e-4));  // a weight differs in its last bit
    // The seed plus five calls: every state is recorded, whether or not it closed a cycle and even
    // with a NaN step.
    EXPECT_EQ(detector.history().size(), 6u);
}

TEST(SppGeometryQuality, Tiers) {
    using quality::ObservabilityTier;
    EXPECT_EQ(spp::geometry_quality_for(4, 10.0, 2.0, 0).tier, ObservabilityTier::ZeroRedundancy);
    EXPECT_FALSE(spp::geometry_quality_for(4, 10.0, 2.0, 0).covariance_validated);
    // The limit of 1e8 is inclusive; the next double above it, in the following check, is already
    // Weak.
    EXPECT_EQ(spp::geometry_quality_for(4, 1e8, 10.0, 1).tier, ObservabilityTier::Nominal);
    EXPECT_EQ(spp::geometry_quality_for(4, std::nextafter(1e8, 1e9), 2.0, 1).tier, ObservabilityTier::Weak);
    // A NaN must not slip through as Nominal just because comparisons with it are false.
    EXPECT_EQ(spp::geometry_quality_for(4, 10.0, NAN, 1).tier, ObservabilityTier::Weak);
    EXPECT_TRUE(spp::geometry_quality_for(4, 10.0, 11.0, 2).raim_checkable);
}

// ------------------------------------------------------------ frames

TEST(SppFrames, SkyfieldGeodeticAndMemo) {
    namespace fr = estimation::substrate::frames;
    // The equatorial radius of WGS84 along the X axis, so latitude, longitude and height are all
    // zero.
    const auto east = fr::skyfield_au_geodetic({6378137.0, 0.0, 0.0});
    EXPECT_NEAR(east.lat_rad, 0.0, 1e-12);
    EXPECT_NEAR(east.lon_rad, 0.0, 1e-12);
    EXPECT_NEAR(east.height_m, 0.0, 1e-6);
    // atan2 gives plus pi for this point; the result is wrapped so that the half-turn meridian is
    // minus pi.
    EXPECT_EQ(fr::skyfield_au_geodetic({-6378137.0, 0.0, 0.0}).lon_rad, -std::numbers::pi);
    // At the Earth's centre there is no local vertical. The fixed answer is azimuth zero and
    // elevation pi / 2, which matters because a solve may start from there.
    const auto centre = fr::satazel({0.0, 0.0, 0.0}, {0.0, 0.0, 2e7});
    EXPECT_EQ(centre[0], 0.0);
    EXPECT_EQ(centre[1], 1.5707963267948966);
    fr::ReceiverFrameMemo memo;
    const Vec3 p{kTruth[0], kTruth[1], 0.0};
    (void)memo.az_el(0, p, {0.0, 0.0, 2e7});
    EXPECT_EQ(memo.recipe, 0);
    (void)memo.az_el(2, {kTruth[0], kTruth[1], -0.0}, {0.0, 0.0, 2e7});
    // Rebuilding the frame would have stored recipe 2 and a negative zero. Both checks show that
    // the second call left the first frame in place.
    EXPECT_EQ(memo.recipe, 0);
    EXPECT_EQ(std::signbit(memo.receiver_m[2]), false);
    const auto zenith = fr::az_el_from_ecef(0, {6378137.0, 0.0, 0.0}, {2e7, 0.0, 0.0});
    EXPECT_NEAR(zenith.elevation_rad, std::numbers::pi / 2, 1e-9);
}

// ------------------------------------------------------------ tracked solve

TEST(SppSolve, FakeConstellationFromTheCentre) {
    FakeSource source = constellation();
    const SolveInputs in = inputs_for(source, {"G01", "G02", "G03", "G04", "G05", "G06", "G07"});
    const auto s = solve(source, in);
    ASSERT_TRUE(s) << s.error().message();
    // The ranges fit the truth exactly, so what is left is the solver's own convergence error. The
    // clock bound of 1e-11 s is about 3 mm of range.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(s->position_m[i], kTruth[i], 1e-3);
    EXPECT_NEAR(s->rx_clock_s, 0.0, 1e-11);
    // Seven satellites were observed and G07 is below the mask. Six ranges against three
    // coordinates and one clock leave a redundancy of two.
    EXPECT_EQ(s->used_count, 6u);
    ASSERT_EQ(s->rejected_sats.size(), 1u);
    EXPECT_EQ(s->rejected_sats[0], (spp::RejectedSat{spp::RejectionReason::LowElevation, {}, sat("G07")}));
    EXPECT_EQ(s->redundancy, 2);
    EXPECT_TRUE(s->raim_checkable);
    EXPECT_EQ(s->raim_used_sats().front(), "G01");
    EXPECT_EQ(s->weights.size(), 6u);
    EXPECT_GT(s->position_covariance_enu_m2[2][2], 0.0);
}

TEST(SppSolve, DuplicateRefusedBeforeAnyQuery) {
    FakeSource source = constellation();
    SolveInputs in = inputs_for(source, {"G03", "G01", "G02", "G04", "G05"});
    // This repeats G04 first and G01 second, yet the error must name G01: the report follows
    // satellite order and not the order in which the duplicates appear.
    in.observations.push_back(in.observations[3]);
    in.observations.push_back(in.observations[1]);
    // Building the inputs already asked the source, so the counter is reset to see only the solve.
    source.asked = 0;
    const auto s = solve(source, in);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error(), SppError(spp::spp_error::DuplicateObservation{sat("G01")}));
    EXPECT_EQ(source.asked, 0);
}

TEST(SppSolve, DeclinesAndSsrRefusalsBecomeRejections) {
    FakeSource source = constellation();
    const SolveInputs in = inputs_for(source, {"G01", "G02", "G03", "G04", "G05", "G06"});
    // Both are set after the inputs are built, so each satellite still has a modelled range and is
    // lost only during the solve.
    source.declined.insert(sat("G02"));
    source.ssr_refused.insert(sat("G04"));
    const auto s = solve(source, in);
    ASSERT_TRUE(s) << s.error().message();
    // Four satellites for four unknowns can be solved but leave nothing to check the result with.
    EXPECT_EQ(s->used_count, 4u);
    EXPECT_EQ(s->geometry_quality.tier, quality::ObservabilityTier::ZeroRedundancy);
    EXPECT_FALSE(s->raim_checkable);
    ASSERT_EQ(s->rejected_sats.size(), 2u);
    EXPECT_EQ(s->rejected_sats[0], (spp::RejectedSat{spp::RejectionReason::NoEphemeris, {}, sat("G02")}));
    // The source gives G04 no state, just as for G02. The separate size refusal is what turns the
    // reason from NoEphemeris into this one, with the two numbers attached.
    EXPECT_EQ(s->rejected_sats[1],
              (spp::RejectedSat{spp::RejectionReason::SsrCorrectionExceedsLimit, {12.5, 3.0}, sat("G04")}));
    // A third loss leaves three satellites where four are needed.
    source.declined.insert(sat("G06"));
    const auto few = solve(source, in);
    ASSERT_FALSE(few);
    EXPECT_EQ(few.error(), SppError(spp::spp_error::TooFewSatellites{3, 4}));
}

TEST(SppSolve, SbasGridThatStopsCoveringRejectsAsUncovered) {
    FakeSource source = constellation();
    SolveInputs in = inputs_for(source, {"G01", "G02", "G03", "G04", "G05", "G06", "G07"});
    in.corrections.ionosphere = true;
    auto grid = std::make_shared<FakeGrid>();
    // The inputs share the grid with the test, so changing its budget later also changes what the
    // solver sees.
    in.sbas_iono_grid = grid;
    grid->budget = 0;
    // Selecting at the true position keeps elevations as laid out, so only the grid and the mask
    // decide.
    const auto iterate = spp::IterateState::from_guess({kTruth[0], kTruth[1], kTruth[2], 0.0});
    const auto set = spp::select_at_with_query_memo(source, in, spp::kReferenceRecipe, nullptr, kTruth,
                                                    spp::ClockLookup{&iterate}, nullptr, nullptr);
    EXPECT_TRUE(set.used.empty());
    ASSERT_EQ(set.rejected.size(), 7u);
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(set.rejected[i].reason, spp::RejectionReason::SbasIonoUncovered);
    // G07 is uncovered as well, but the mask is applied first and gives the reason.
    EXPECT_EQ(set.rejected[6].reason, spp::RejectionReason::LowElevation);

    // Coverage lost part-way through the solve: the inner solve hands back
    // the parameters it had reached and the next selection finds nothing.
    grid->budget = 40;
    const auto lost = solve(source, in);
    ASSERT_FALSE(lost);
    // All satellites are gone in the selection after coverage ends, so the failure is a satellite
    // count of zero and not a grid error of its own.
    EXPECT_EQ(lost.error(), SppError(spp::spp_error::TooFewSatellites{0, 4}));
    // The same refusal without a grid loses the satellite.
    in.sbas_iono_grid.reset();
    source.declined.clear();
    const auto fine = solve(source, in);
    EXPECT_TRUE(fine) << fine.error().message();
}

TEST(SppSolve, RobustWithOneOuterEqualsPlainSolve) {
    FakeSource source = constellation();
    SolveInputs in = inputs_for(source, {"G01", "G02", "G03", "G04", "G05", "G06", "G08", "G09", "G10"});
    // A 100 m outlier on G03. With nine satellites and four unknowns there is enough redundancy
    // for the others to expose it.
    in.observations[2].pseudorange_m += 100.0;
    const auto plain = solve(source, in);
    ASSERT_TRUE(plain);
    // One allowed outer pass is the plain solve itself, with no reweighting after it. The position
    // must match to the last bit, no scale is reported and no outer iteration is counted.
    in.robust = spp::RobustConfig{1.345, 1.0, 1, 1e-4};
    const auto one = solve(source, in);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->position_m, plain->position_m);
    EXPECT_EQ(one->status, spp::TerminationStatus::SelectionSettled);
    EXPECT_FALSE(one->robust_scale_m);
    EXPECT_EQ(one->outer_iterations, 0u);
    in.robust->max_outer = 50;
    const auto robust = solve(source, in);
    ASSERT_TRUE(robust) << robust.error().message();
    EXPECT_GT(robust->outer_iterations, 0u);
    EXPECT_TRUE(robust->robust_scale_m);
    // Some residual lies beyond the Huber threshold and is down-weighted.
    bool reduced = false;
    // A weight that was not reduced is the inverse of its variance, so anything smaller shows the
    // Huber factor at work. One such satellite is enough.
    for (std::size_t i = 0; i < robust->weights.size(); ++i) {
        reduced = reduced || robust->weights[i] < 1.0 / robust->pseudorange_variances_m2[i];
    }
    EXPECT_TRUE(reduced) << spp::termination_status_label(robust->status) << " scale " << *robust->robust_scale_m;
}

// A low, close satellite with a biased range: with it the solution moves
// far enough to drop it below the mask, without it the solution returns to
// where it is above the mask, so the selection flips every pass.
TEST(SppSolve, AlternatingSelectionNeverSteps) {
    FakeSource source = constellation();
    // At 20 km a shift of 100 m across the line of sight turns the direction by about 0.29
    // degrees; at 2.2e7 m it would be about 0.00026 degrees. Only a satellite this close can cross
    // the mask when the solution moves.
    source.positions[sat("G11")] = place(0.0, 10.3, 20000.0);
    SolveInputs in = inputs_for(source, {"G01", "G03", "G04", "G05", "G06", "G11"});
    // Index 5 is G11. The other five satellites keep exact ranges, so the solution without it
    // falls back to the truth.
    in.observations[5].pseudorange_m += 1000.0;
    // The solver is called directly because the helper passes no statistics object.
    const spp::source::Ut1Tracked tracked(source);
    spp::SolveStats stats;
    const auto s = spp::solve_tracked(tracked, in, 0, spp::kReferenceRecipe, false, nullptr, nullptr, &stats);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error(), SppError(spp::spp_error::SelectionUnsettled{10}));
    // One initial selection and one more after each of the ten passes.
    EXPECT_EQ(stats.selections, 11u);
    EXPECT_EQ(stats.gauss_newton_steps, 0u);
    // Unbiased, the same geometry settles.
    in.observations[5].pseudorange_m -= 1000.0;
    EXPECT_TRUE(solve(source, in));
}

}  // namespace
