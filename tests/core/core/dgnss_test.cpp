// Code DGNSS over a small fake sky that answers through both source
// interfaces: UT1 refusals and departures of base satellites, the service
// errors of the floating form, the group delay of the exact form, and the
// rover solve's doubled covariances and baseline.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "dgnss/dgnss.hpp"
#include "fake_sky.hpp"
#include "spp/policy_solve.hpp"

namespace veldrian_core::dgnss {
// Failures print as their text.
void PrintTo(const DgnssError& error, std::ostream* os) { *os << error.message(); }
}  // namespace veldrian_core::dgnss

namespace {

using namespace veldrian_core;
using astro::time::DegradeReason;
using dgnss::CodeObservation;
using dgnss::DgnssError;
using id::GnssSatelliteId;
using Vec3 = std::array<double, 3>;
namespace ob = observables;
namespace de = dgnss::dgnss_error;

// Dereferences the parse result unchecked, so it is only for tokens known to parse; tests with bad
// tokens pass the text itself.
GnssSatelliteId sat(const char* token) { return *GnssSatelliteId::parse(token); }

constexpr Vec3 kBase{-2703115.0, -4291768.0, 3854248.0};
constexpr double kT = 672908400.0;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Fixed satellites with a per-satellite clock, answering both interfaces.
// Refusals (strict UT1), departures (permissive UT1), missing states,
// non-finite answers and group delays by satellite.
class FakeSky final : public spp::source::EphemerisSource, public ob::ObservableEphemerisSource {
public:
    // Membership here decides whether a satellite exists. position_of uses at(), which throws for
    // an absent key, so the interface methods look here before calling it.
    std::map<GnssSatelliteId, Vec3> positions;
    // A satellite without an entry has a clock offset of zero.
    std::map<GnssSatelliteId, double> clocks_s;
    // Looked up before positions, so an entry refuses even a satellite that has no position.
    std::map<GnssSatelliteId, DegradeReason> refused;
    // An entry does not stop the answer; it only attaches the reason to it.
    std::map<GnssSatelliteId, DegradeReason> departed;
    // No entry means no delay is reported at all, which differs from a reported delay of zero.
    std::map<GnssSatelliteId, double> group_delays_s;
    std::set<GnssSatelliteId> nan_position;
    std::set<GnssSatelliteId> nan_clock;        // every answer
    // Leaves the transmit clock finite, so a caller gets past that check and meets the bad clock
    // only in the state.
    std::set<GnssSatelliteId> nan_state_clock;  // the state answers only

    // ---- positioning interface
    std::optional<spp::source::PositionClock> position_clock_at_j2000_s(GnssSatelliteId s, double) const override {
        // This form has no way to report a reason, and it ignores both refusals and departures.
        const auto it = positions.find(s);
        if (it == positions.end()) return std::nullopt;
        return spp::source::PositionClock{position_of(s), clock_of(s)};
    }
    // The outcome has three cases: an error for a refusal, an empty optional for an unknown
    // satellite, and a result otherwise. The two shorter queries below forward here, so all three
    // follow the same rules.
    spp::source::PositionClockOutcome try_position_clock_group_delay_selected_at_j2000_s(GnssSatelliteId s, double,
                                                                                        double) const override {
        if (const auto it = refused.find(s); it != refused.end()) {
            return std::unexpected(error::Error(error::Ut1OutsideCoverage{it->second}));
        }
        // The empty optional is a successful outcome, which lets callers skip a missing satellite
        // without treating it as a refusal.
        if (!positions.contains(s)) return std::optional<spp::source::PositionClockResult>();
        return spp::source::PositionClockResult{position_of(s), state_clock_of(s), group_delay(s), departure(s)};
    }
    spp::source::PositionClockOutcome try_position_clock_at_j2000_s(GnssSatelliteId s, double t) const override {
        return try_position_clock_group_delay_selected_at_j2000_s(s, t, t);
    }
    spp::source::PositionClockOutcome try_position_clock_group_delay_at_j2000_s(GnssSatelliteId s,
                                                                                double t) const override {
        return try_position_clock_group_delay_selected_at_j2000_s(s, t, t);
    }
    std::optional<double> single_frequency_group_delay_s(GnssSatelliteId s, double) const override {
        return group_delay(s);
    }
    // Agrees with clock_includes_relativity below. modelled_m has no relativity term either, so a
    // caller that added one would no longer match the modelled pseudoranges.
    sp3::interp::ClockRelativity clock_relativity_s(GnssSatelliteId, double) const override {
        return sp3::interp::ClockRelativity::not_applicable();
    }

    // ---- observable interface
    ob::ObservableStateResult observable_state_at_j2000_s(GnssSatelliteId s, double) const override {
        // Same order as in the positioning interface: a refusal wins over a missing position.
        if (const auto it = refused.find(s); it != refused.end()) {
            return std::unexpected(
                ob::ObservablesError{ob::observables_error::Ephemeris{error::Error(error::Ut1OutsideCoverage{it->second})}});
        }
        if (!positions.contains(s)) return std::unexpected(ob::ObservablesError{ob::observables_error::NoEphemeris{}});
        return ob::ObservableState{position_of(s), clock_of(s)};
    }
    std::expected<ob::ObservableStateGroupDelayRemark, ob::ObservablesError>
    try_observable_state_group_delay_selected_at_j2000_s(GnssSatelliteId s, double t, double) const override {
        auto state = observable_state_at_j2000_s(s, t);
        if (!state) return std::unexpected(std::move(state.error()));
        // Only this answer takes the state clock; the plain state above keeps the ordinary one,
        // which is what the transmit clock query then passes on.
        state->clock_s = state_clock_of(s);
        return ob::ObservableStateGroupDelayRemark{*state, group_delay(s), departure(s)};
    }
    std::expected<ob::ObservableTransmitClock, ob::ObservablesError> try_observable_transmit_epoch_clock_s(
        GnssSatelliteId s, double t, double) const override {
        auto state = observable_state_at_j2000_s(s, t);
        if (!state) return std::unexpected(std::move(state.error()));
        // The clock comes from the plain state, so nan_state_clock has no effect here while
        // nan_clock does.
        return ob::ObservableTransmitClock{state->clock_s, departure(s)};
    }
    bool clock_includes_relativity() const override { return true; }

    // The modelled pseudorange of a receiver at `r`: range with the Earth
    // rotation term, less the satellite clock (the group delay removed).
    double modelled_m(const char* token, const Vec3& r, bool with_group_delay = true) const {
        // The token must name a satellite with a position. Refusals are not consulted, so a
        // refused satellite still gets a pseudorange to observe.
        const Vec3 p = position_of(sat(token));
        // The second term is the first-order correction for the Earth's turning during the
        // signal's travel. It has to match the solver's model, or corrections for a perfect base
        // would not come out at zero.
        const double range = std::sqrt((p[0] - r[0]) * (p[0] - r[0]) + (p[1] - r[1]) * (p[1] - r[1]) +
                                       (p[2] - r[2]) * (p[2] - r[2])) +
                             spp::kEarthRotationRate * (p[0] * r[1] - p[1] * r[0]) / spp::kSpeedOfLight;
        double clock = clock_of(sat(token));
        // A missing delay counts as zero, but a NaN entry passes through value_or and makes the
        // result NaN.
        if (with_group_delay) clock -= group_delay(sat(token)).value_or(0.0);
        // A satellite clock ahead by 1e-5 s shortens the pseudorange by about 2998 m; subtracting
        // the group delay from the clock lengthens it.
        return range - spp::kSpeedOfLight * clock;
    }

private:
    Vec3 position_of(GnssSatelliteId s) const {
        // One NaN coordinate is enough to make any range computed from this position NaN.
        if (nan_position.contains(s)) return {kNaN, 0.0, 0.0};
        return positions.at(s);
    }
    double clock_of(GnssSatelliteId s) const {
        if (nan_clock.contains(s)) return kNaN;
        const auto it = clocks_s.find(s);
        return it == clocks_s.end() ? 0.0 : it->second;
    }
    double state_clock_of(GnssSatelliteId s) const { return nan_state_clock.contains(s) ? kNaN : clock_of(s); }
    std::optional<double> group_delay(GnssSatelliteId s) const {
        const auto it = group_delays_s.find(s);
        return it == group_delays_s.end() ? std::nullopt : std::optional<double>(it->second);
    }
    std::optional<DegradeReason> departure(GnssSatelliteId s) const {
        const auto it = departed.find(s);
        return it == departed.end() ? std::nullopt : std::optional<DegradeReason>(it->second);
    }
};

FakeSky sky() {
    FakeSky source;
    // The number pairs are the two angles handed to place_in_sky. The pair of G01 and the distance
    // 2.2e7 are repeated in the row that puts the base on that satellite, so they must change
    // together.
    const std::pair<const char*, std::array<double, 2>> layout[] = {
        {"G01", {0.0, 60.0}},   {"G02", {90.0, 35.0}},  {"G03", {180.0, 45.0}}, {"G04", {270.0, 30.0}},
        {"G05", {45.0, 20.0}},  {"G06", {225.0, 75.0}}, {"G08", {315.0, 50.0}},
    };
    double clock = 1e-5;
    for (const auto& [token, ae] : layout) {
        source.positions[sat(token)] = veldrian_test::place_in_sky(kBase, ae[0], ae[1], 2.2e7);
        source.clocks_s[sat(token)] = clock;
        // Clocks alternate in sign and grow by half each time: 1e-5, -1.5e-5, 2.25e-5 and so on in
        // layout order. A clock that was skipped would thus differ between satellites and could
        // not hide in the receiver clock.
        clock = -clock * 1.5;
    }
    return source;
}

// Pseudoranges a receiver at `r` would see, each token offset by `bias_m`
// (an error both receivers share).
std::vector<CodeObservation> seen_from(const FakeSky& source, const Vec3& r, std::vector<const char*> tokens,
                                       double bias_m) {
    std::vector<CodeObservation> out;
    // The text is stored as given, since the DGNSS functions do their own parsing.
    for (const char* token : tokens) out.push_back({token, source.modelled_m(token, r) + bias_m});
    return out;
}

spp::SolveInputs inputs_at(double t) {
    // Observations stay empty because the DGNSS solve gets them as separate arguments. The second
    // of day and day of year are fixed and do not follow t.
    spp::SolveInputs in;
    in.t_rx_j2000_s = t;
    in.t_rx_second_of_day_s = 43200.0;
    in.day_of_year = 100.0;
    in.corrections = spp::Corrections{true, true};  // switched off by the DGNSS solve
    return in;
}

TEST(DgnssFloatingCorrections, RefusalWinsAndDepartureIsReported) {
    FakeSky source = sky();
    source.refused[sat("G03")] = DegradeReason::AfterCoverage;
    source.departed[sat("G02")] = DegradeReason::BeforeCoverage;
    const auto base = seen_from(source, kBase, {"G01", "G02"}, 0.0);

    // Other satellites corrected, then a refused one: the call fails, also
    // when a bad pseudorange would follow.
    auto with_refused = base;
    with_refused.push_back({"G03", 2.2e7});
    // Placed after the refused satellite on purpose: checking all pseudoranges up front would
    // report this NaN instead of the refusal.
    with_refused.push_back({"G04", kNaN});
    const auto refused = dgnss::pseudorange_corrections(source, kBase, with_refused, kT);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), DgnssError(de::Ut1OutsideCoverage{DegradeReason::AfterCoverage}));
    EXPECT_EQ(refused.error().message(),
              "the ephemeris source refused a base satellite state: instant follows the UT1 table coverage");
    EXPECT_EQ(refused.error().kind_name(), "ut1_outside_coverage");

    // Without it: the corrections of the modelled ranges are zero, the
    // departure is kept, an unknown satellite and an unparsable token are
    // passed over.
    auto plain = base;
    // G30 parses but has no position, while X01 does not parse at all. The source still refuses
    // G03, which does no harm as this list never observes it.
    plain.push_back({"G30", 2.2e7});
    plain.push_back({"X01", 2.2e7});
    const auto validated = dgnss::pseudorange_corrections_validated(source, kBase, plain, kT);
    ASSERT_TRUE(validated) << validated.error().message();
    // Must hold before the lookups by token below, since at() throws for a missing key.
    ASSERT_EQ(validated->corrections.size(), 2u);
    // The travel time moves nothing in this static sky, so only rounding
    // separates the correction from zero.
    EXPECT_NEAR(validated->corrections.at("G01"), 0.0, 1e-6);
    EXPECT_NEAR(validated->corrections.at("G02"), 0.0, 1e-6);
    // Comes from G02 alone; G01 answers without a departure.
    EXPECT_EQ(validated->ut1_degraded, DegradeReason::BeforeCoverage);
}

// The floating form meets the observable service's own checks, the exact
// form its own; a base on the satellite is refused only by the service.
TEST(DgnssCorrections, ComputedValuesAreCheckedInBothForms) {
    struct Row {
        const char* name;
        // A plain function pointer, so the lambdas in the table cannot capture anything.
        void (*spoil)(FakeSky&);
        double pseudorange_m;
        Vec3 base;
        DgnssError floating;
        std::optional<DgnssError> exact;  // none: the base is corrected
    };
    // Each row breaks one stage of the calculation. In the overflow rows, 1e301 s times the speed
    // of light is about 3e309, beyond the range of a double. A clock of 1.7e308 m stays finite in
    // the model, but subtracting a model near -1.7e308 from a pseudorange of 1.7e308 exceeds that
    // range.
    const Row rows[] = {
        {"nan clock", [](FakeSky& s) { s.nan_clock.insert(sat("G01")); }, 2.2e7, kBase,
         DgnssError::invalid("transmit epoch clock_s", "not finite"),
         DgnssError::invalid("transmit epoch clock_s", "not finite")},
        {"nan state clock", [](FakeSky& s) { s.nan_state_clock.insert(sat("G01")); }, 2.2e7, kBase,
         DgnssError::invalid("observable state clock_s", "not finite"),
         DgnssError::invalid("predicted.sat_clock_s", "not finite")},
        {"nan position", [](FakeSky& s) { s.nan_position.insert(sat("G01")); }, 2.2e7, kBase,
         DgnssError::invalid("observable state position_ecef_m", "not finite"),
         DgnssError::invalid("predicted.geometric_range_m", "not finite")},
        {"base on the satellite", [](FakeSky&) {}, 2.2e7, veldrian_test::place_in_sky(kBase, 0.0, 60.0, 2.2e7),
         DgnssError::invalid("geometric_range_m", "not positive"), std::nullopt},
        {"clock overflows the model", [](FakeSky& s) { s.clocks_s[sat("G01")] = 1e301; }, 2.2e7, kBase,
         DgnssError::invalid("modeled_base_m", "not finite"), DgnssError::invalid("modeled_base_m", "not finite")},
        {"correction overflows", [](FakeSky& s) { s.clocks_s[sat("G01")] = 1.7e308 / spp::kSpeedOfLight; }, 1.7e308,
         kBase, DgnssError::invalid("pseudorange_correction_m", "not finite"),
         DgnssError::invalid("pseudorange_correction_m", "not finite")},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // A fresh sky for every row keeps one row's damage from reaching the next.
        FakeSky source = sky();
        r.spoil(source);
        const std::vector<CodeObservation> base{{"G01", r.pseudorange_m}};
        const auto floating = dgnss::pseudorange_corrections(source, r.base, base, kT);
        ASSERT_FALSE(floating);
        EXPECT_EQ(floating.error(), r.floating);
        // No rover: a corrected base ends in the solver.
        const auto exact = dgnss::solve_position(source, r.base, base, {}, inputs_at(kT), false);
        ASSERT_FALSE(exact);
        if (r.exact) {
            EXPECT_EQ(exact.error(), *r.exact);
        } else {
            // Only the kind is checked: reaching the solver at all proves that the base correction
            // went through.
            EXPECT_TRUE(exact.error().get_if<de::Spp>()) << exact.error().message();
        }
    }
}

TEST(DgnssSolvePosition, RefusedBaseSatelliteWinsOverLaterInputError) {
    FakeSky source = sky();
    source.refused[sat("G03")] = DegradeReason::BeforeCoverage;
    auto base = seen_from(source, kBase, {"G01", "G02", "G03"}, 0.0);
    // Follows G03 in the list, so the refusal is met first; in the opposite order the negative
    // pseudorange could be reported instead.
    base.push_back({"G04", -1.0});
    // The rover data are good, leaving the base list as the only source of an error.
    const auto rover = seen_from(source, kBase, {"G01", "G02", "G04", "G05", "G06"}, 0.0);
    const auto solved = dgnss::solve_position(source, kBase, base, rover, inputs_at(kT), false);
    ASSERT_FALSE(solved);
    EXPECT_EQ(solved.error(), DgnssError(de::Ut1OutsideCoverage{DegradeReason::BeforeCoverage}));
}

TEST(DgnssSolvePosition, SharedErrorsCancelAndCovariancesDouble) {
    FakeSky source = sky();
    // A base-only satellite answers in a degraded way: the solution carries
    // that departure since the solver meets none.
    source.departed[sat("G08")] = DegradeReason::AfterCoverage;
    // About 1736 m from the base, far enough that a solution stuck at the base would fail the 1 mm
    // check.
    const Vec3 rover_truth{kBase[0] + 1500.0, kBase[1] - 800.0, kBase[2] + 350.0};
    const std::vector<const char*> tokens{"G01", "G02", "G03", "G04", "G05", "G06"};
    std::vector<const char*> base_tokens = tokens;
    // G08 is never seen by the rover, so its departure can reach the solution only through the
    // base corrections.
    base_tokens.push_back("G08");
    // 35 m of error shared by both receivers; the rover's unparsable token
    // and its satellite without a correction are set aside.
    const auto base = seen_from(source, kBase, base_tokens, 35.0);
    // Each correction is measured minus modelled, here 35 m, and is subtracted from the rover's
    // pseudorange, which takes the shared error out again.
    auto rover = seen_from(source, rover_truth, tokens, 35.0);
    rover.push_back({"G30", 2.1e7});
    rover.push_back({"bad", 2.1e7});
    const auto solved = dgnss::solve_position(source, kBase, base, rover, inputs_at(kT), true);
    ASSERT_TRUE(solved) << solved.error().message();
    const auto& s = solved->solution;
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(s.position_m[i], rover_truth[i], 1e-3);
    // Both reasons for setting a satellite aside end in the same list, under the token text as
    // observed.
    EXPECT_EQ(solved->dropped_sats, (std::vector<std::string>{"G30", "bad"}));
    EXPECT_EQ(s.ut1_degraded, DegradeReason::AfterCoverage);
    EXPECT_TRUE(s.geodetic.has_value());
    // Exact equality is intended: the baseline is rover minus base, computed from the very
    // position returned. Changing the order of the operations could break it in the last bit.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(solved->baseline_vector_m[i], s.position_m[i] - kBase[i]);
    const auto& b = solved->baseline_vector_m;
    EXPECT_EQ(solved->baseline_m, std::sqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2]));

    // The same corrected pseudoranges solved directly: same fix, half the
    // covariances.
    const auto prcs = dgnss::pseudorange_corrections(source, kBase, base, kT);
    ASSERT_TRUE(prcs);
    auto direct_inputs = inputs_at(kT);
    direct_inputs.corrections = spp::Corrections{false, false};
    spp::PlacementMap transmit;
    for (const auto& o : rover) {
        const auto parsed = GnssSatelliteId::parse(o.satellite);
        if (!parsed) continue;
        // Placement takes the raw pseudorange, which reflects the actual travel time, while the
        // observation takes the corrected one. G30 gets a placement entry but no observation, as
        // it has no correction.
        transmit[*parsed] = o.pseudorange_m;
        if (prcs->contains(o.satellite)) {
            direct_inputs.observations.push_back({*parsed, o.pseudorange_m - prcs->at(o.satellite)});
        }
    }
    const auto direct = spp::solve_placed(source, direct_inputs, transmit, true);
    ASSERT_TRUE(direct);
    // A relative comparison, because the covariance entries differ in size; an expected value of
    // zero would demand exactly zero.
    const auto close = [](double got, double want) { return std::fabs(got - want) <= 1e-9 * std::fabs(want); };
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(s.position_m[i], direct->position_m[i], 1e-6);
        for (int j = 0; j < 3; ++j) {
            // Both receivers contribute independent errors of equal variance, and the variance of
            // a difference is the sum of the two, hence twice the single-receiver covariance.
            EXPECT_PRED2(close, s.position_covariance_ecef_m2[i][j], 2.0 * direct->position_covariance_ecef_m2[i][j]);
            EXPECT_PRED2(close, s.position_covariance_enu_m2[i][j], 2.0 * direct->position_covariance_enu_m2[i][j]);
        }
    }
}

TEST(DgnssSolvePosition, GroupDelayOnlyForSingleFrequencyCode) {
    FakeSky source = sky();
    // The NaN acts as a probe: a path that reads the delay must fail, and a path that ignores it
    // is unaffected.
    source.group_delays_s[sat("G01")] = kNaN;
    const std::vector<const char*> tokens{"G01", "G02", "G03", "G04", "G05", "G06"};
    std::vector<CodeObservation> base;
    // Modelled without the group delay, since otherwise the NaN would already be in the
    // pseudorange of G01 and fail both solves.
    for (const char* t : tokens) base.push_back({t, source.modelled_m(t, kBase, false)});
    // The pseudorange code stays at the default of SolveInputs, which is expected to count as
    // single frequency.
    const auto single = dgnss::solve_position(source, kBase, base, base, inputs_at(kT), false);
    ASSERT_FALSE(single);
    EXPECT_EQ(single.error(), DgnssError::invalid("single_frequency_group_delay_s", "not finite"));
    // An ionosphere-free code has no group delay to remove: the base is
    // corrected and the rover lands on it.
    auto iono_free_inputs = inputs_at(kT);
    iono_free_inputs.pseudorange_code = spp::PseudorangeCode::IonosphereFree;
    const auto iono_free = dgnss::solve_position(source, kBase, base, base, iono_free_inputs, false);
    ASSERT_TRUE(iono_free) << iono_free.error().message();
    // Base and rover share the same observations, so the baseline should vanish apart from
    // rounding and solver convergence.
    EXPECT_LT(iono_free->baseline_m, 1e-3);
}

TEST(DgnssApplyCorrections, EveryValueIsCheckedBeforeTheRover) {
    // G09 has no rover observation and the rover's own pseudorange is negative, yet the NaN
    // correction must be the error reported. That holds only if the whole map is checked before
    // the first observation.
    dgnss::PseudorangeCorrections prc{{"G01", 5.0}, {"G09", kNaN}};
    const std::vector<CodeObservation> rover{{"G01", -3.0}};
    const auto got = dgnss::apply_corrections(rover, prc);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), DgnssError::invalid("pseudorange_correction_m", "not finite"));
    EXPECT_EQ(got.error().message(), "invalid DGNSS input pseudorange_correction_m: not finite");
}

}  // namespace
