/*
 * Runs whole simulations from a supplied satellite source and checks the errors, the
 * reproducibility and the output forms of the result. overhead() and synthetic() build a small GPS
 * scenario, and Faulty wraps the Kepler source so that one chosen answer fails while the rest pass
 * through. The later tests fill the term and observation containers by hand, which reaches edge
 * cases such as short columns, huge counts and infinite values without a simulation. The
 * fingerprint ties these together: it works on the bits of the values, so equal fingerprints stand
 * for equal runs.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "error/error.hpp"
#include "scenario/kepler_source.hpp"
#include "scenario/simulate.hpp"

namespace sc = veldrian_core::scenario;
namespace obs = veldrian_core::observables;
namespace src = veldrian_core::spp::source;
using veldrian_core::astro::time::DegradeReason;
using veldrian_core::id::GnssSatelliteId;
using veldrian_core::id::GnssSystem;

namespace {

constexpr GnssSatelliteId kG01{GnssSystem::Gps, 1};
constexpr GnssSatelliteId kG02{GnssSystem::Gps, 2};

// On a circular polar orbit the mean anomaly is also the latitude, and at the epoch the frames
// coincide. Latitude 0.0 at second 1000 therefore puts the satellite straight above the receiver
// that synthetic() places at latitude and longitude zero.
sc::SyntheticKeplerOrbit overhead(GnssSatelliteId id, double latitude_rad) {
    sc::SyntheticKeplerOrbit o;
    o.satellite_id = id;
    o.semi_major_axis_m = 26560000.0;
    o.inclination_rad = 1.5707963267948966;
    o.mean_anomaly_rad = latitude_rad;
    o.epoch_j2000_s = 1000.0;
    o.clock_bias_s = 1e-5;
    return o;
}

// Three epochs one second apart and a single GPS signal, so each visible satellite contributes
// three rows. Ionosphere and troposphere start switched off, and a test that needs them turns them
// on.
sc::Scenario synthetic(std::vector<sc::SyntheticKeplerOrbit> orbits) {
    sc::Scenario s;
    s.seed = 7;
    s.epochs = {1000.0, 3, 1.0};
    s.receiver = sc::receiver::StaticGeodetic{{0.0, 0.0, 0.0}};
    s.constellation = sc::constellation::SyntheticKeplerian{std::move(orbits)};
    s.signals.push_back({GnssSystem::Gps, "C1C", "L1C", "D1C", 1575420000.0, 0.25});
    s.error_budget.ionosphere = sc::ionosphere::Off{};
    s.error_budget.troposphere = sc::troposphere::Off{};
    return s;
}

// The Keplerian satellites, except for one answer that fails: the
// transmit clock (refused for UT1 coverage) or the observable state.
struct Faulty final : src::EphemerisSource, obs::ObservableEphemerisSource {
    enum class Fault { Ut1, Observable };
    // Held by reference, so the wrapped source has to outlive this object.
    const sc::SyntheticKeplerSource& inner;
    Fault fault;

    Faulty(const sc::SyntheticKeplerSource& source, Fault f) : inner(source), fault(f) {}

    std::optional<src::PositionClock> position_clock_at_j2000_s(GnssSatelliteId s, double t) const override {
        return inner.position_clock_at_j2000_s(s, t);
    }
    src::TransmitClockOutcome try_transmit_epoch_clock_at_epoch_query(GnssSatelliteId s,
                                                                      const src::ExactEpochQuery& epoch,
                                                                      const src::ExactEpochQuery& select) const override {
        // The refusal travels as the error of the outcome. An empty clock would mean something
        // else, namely that the satellite has none.
        if (fault == Fault::Ut1) {
            return std::unexpected(veldrian_core::error::Error(
                veldrian_core::error::Ut1OutsideCoverage{DegradeReason::AfterCoverage}));
        }
        return inner.try_transmit_epoch_clock_at_epoch_query(s, epoch, select);
    }
    veldrian_core::sp3::interp::ClockRelativity clock_relativity_s(GnssSatelliteId s, double t) const override {
        return inner.clock_relativity_s(s, t);
    }
    std::optional<double> single_frequency_group_delay_s(GnssSatelliteId, double) const override {
        return std::nullopt;
    }
    obs::ObservableStateResult observable_state_at_j2000_s(GnssSatelliteId s, double t) const override {
        // Just the state lookup fails here. The transmit clock still answers, so the simulation
        // gets as far as asking for the state.
        if (fault == Fault::Observable) {
            return std::unexpected(obs::ObservablesError{obs::observables_error::NoEphemeris{}});
        }
        return inner.observable_state_at_j2000_s(s, t);
    }
    bool clock_includes_relativity() const override { return false; }
};

}  // namespace

TEST(ScenarioSimulate, SourceRefusalsBecomeTheirErrors) {
    const auto scenario = synthetic({overhead(kG01, 0.0)});
    // A named copy that lives to the end of the test, since both Faulty objects refer to it.
    const auto kepler = *sc::SyntheticKeplerSource::make({overhead(kG01, 0.0)});

    const Faulty ut1(kepler, Faulty::Fault::Ut1);
    const auto refused = sc::simulate_resolved_scenario(scenario, sc::ExternalSource::of(ut1), false, {});
    ASSERT_FALSE(refused);
    // The error keeps the satellite and the reason for the refusal, so a caller can tell missing
    // UT1 coverage from a missing satellite.
    EXPECT_EQ(refused.error(), (sc::ScenarioError{sc::scenario_error::EphemerisRefused{kG01, DegradeReason::AfterCoverage}}));

    const Faulty observable(kepler, Faulty::Fault::Observable);
    const auto failed = sc::simulate_resolved_scenario(scenario, sc::ExternalSource::of(observable), false, {});
    ASSERT_FALSE(failed);
    // No state where the signal left is the satellite's missing state, as
    // at its arrival.
    EXPECT_EQ(failed.error(), (sc::ScenarioError{sc::scenario_error::NoEphemerisState{kG01}}));
    EXPECT_EQ(failed.error().display(), "no ephemeris state for G01");

    // The same satellites through the healthy source simulate.
    EXPECT_TRUE(sc::simulate_resolved_scenario(scenario, sc::ExternalSource::of(kepler), false, {}));
}

TEST(ScenarioSimulate, MemoisedAndPlainModelsAgreeToTheBit) {
    auto scenario = synthetic({overhead(kG01, 0.0), overhead(kG02, 0.2)});
    // Troposphere and thermal noise are on so that the comparison covers modelled delays as well
    // as random draws, which have to come in the same order in both runs.
    scenario.error_budget.troposphere = sc::troposphere::SaastamoinenNiell{1010.0, 290.0, 0.6};
    scenario.error_budget.thermal_noise = {true, 0.3, 0.003, 0.05};
    const auto kepler = *sc::SyntheticKeplerSource::make(std::get<sc::constellation::SyntheticKeplerian>(
                                                             scenario.constellation)
                                                             .satellites);
    // The third argument chooses between the memoised model and the plain one. It may change the
    // cost but not a bit of the result.
    const auto memo = sc::simulate_resolved_scenario(scenario, sc::ExternalSource::of(kepler), true, {});
    const auto plain = sc::simulate_resolved_scenario(scenario, sc::ExternalSource::of(kepler), false, {});
    ASSERT_TRUE(memo && plain);
    // Two satellites, three epochs and one signal make six rows.
    EXPECT_EQ(memo->observation_count(), 6u);
    EXPECT_EQ(memo->determinism_fingerprint(), plain->determinism_fingerprint());
}

TEST(ScenarioSimulate, SumsAreAbsentPastAnyColumn) {
    sc::SyntheticTermArrays terms;
    std::array<double, sc::kTermCount> row{};
    // Column k holds k + 1, so a sum shows which columns went into it: the first nine give 45, and
    // columns 18 to 24 give 154.
    for (std::size_t k = 0; k < sc::kTermCount; ++k) row[k] = 1.0 + static_cast<double>(k);
    terms.push(row);
    EXPECT_EQ(terms.pseudorange_sum_m(0), 1.0 + 3 + 2 + 4 + 5 + 6 + 7 + 8 + 9);
    EXPECT_EQ(terms.doppler_sum_hz(0), 19.0 + 20 + 21 + 22 + 23 + 24 + 25);
    // One row was pushed, so index 1 is past the end. The result is empty, not zero, which could
    // pass for a real sum.
    EXPECT_FALSE(terms.pseudorange_sum_m(1));
    // A shortened code column hides the code sum only.
    terms.columns[8].clear();
    EXPECT_FALSE(terms.pseudorange_sum_m(0));
    EXPECT_TRUE(terms.carrier_phase_sum_cycles(0));
}

TEST(ScenarioSimulate, ReservationsStayBoundedForTheLargestCount) {
    // Adding one to this count would wrap to zero, and reserving the full amount could not
    // succeed. The reservation is therefore capped, here at 65537 entries, and the list still
    // starts empty.
    const auto arrays = sc::SyntheticObservableArrays::make(std::numeric_limits<std::uint64_t>::max());
    EXPECT_TRUE(arrays.epoch_offsets.empty());
    EXPECT_LE(arrays.epoch_offsets.capacity(), (std::size_t{1} << 16) + 1);
}

TEST(ScenarioSimulate, OutputsOfAHandBuiltSet) {
    sc::SyntheticObservationSet set;
    set.receiver_truth.push_back({100.0, {1.0, 2.0, 3.0}, {}, 0.0, 0.0});
    auto& o = set.observations;
    // Offsets mark where an epoch's rows begin and end, so there is one more of them than epochs:
    // epoch 0 owns rows 0 and 1.
    o.epoch_offsets = {0, 2};
    for (const double pr : {0.0625, -0.0625}) {
        // The columns are parallel, so a row takes one push into each of them and one into
        // truth_terms.
        o.epoch_index.push_back(0);
        o.satellite_id.push_back(kG01);
        o.code_observable.push_back(pr > 0 ? "C1C" : "C2W");
        o.phase_observable.push_back("L1C");
        o.doppler_observable.push_back("D1C");
        o.carrier_hz.push_back(1.0);
        o.pseudorange_m.push_back(pr);
        o.carrier_phase_cycles.push_back(2.0);
        o.doppler_hz.push_back(std::numeric_limits<double>::infinity());
        set.truth_terms.push({});
    }
    const auto model = set.to_rinex_observation_file();
    // The two rows share their phase and Doppler codes. A code is listed once, at its first use,
    // which puts C2W in the fourth place, read below as values[3].
    EXPECT_EQ(model.header.obs_codes.at(GnssSystem::Gps), (std::vector<std::string>{"C1C", "L1C", "D1C", "C2W"}));
    ASSERT_EQ(model.epochs.size(), 1u);
    const auto& values = model.epochs[0].sats.at(kG01);
    // 0.0625 is exact in binary and lies halfway between 0.062 and 0.063, so this pins rounding to
    // three decimals with ties going away from zero. The negative value mirrors it.
    EXPECT_EQ(values[0].value, 0.063);
    EXPECT_EQ(values[3].value, -0.063);
    // A single epoch has no spacing from which an interval could be derived.
    EXPECT_FALSE(model.header.interval_s);
    EXPECT_EQ(model.header.n_satellites, 1u);
    // Two signals of one satellite: the first row's pseudorange.
    const auto spp = set.spp_observations_for_epoch(0);
    ASSERT_EQ(spp.size(), 1u);
    EXPECT_EQ(spp[0].pseudorange_m, 0.0625);
    // An epoch index past the end gives an empty list and no error.
    EXPECT_TRUE(set.spp_observations_for_epoch(1).empty());

    std::string json;
    set.append_json(json);
    // JSON has no notation for infinity, so such values are written as null.
    EXPECT_NE(json.find("\"doppler_hz\":[null,null]"), std::string::npos);
    // An infinite value still reaches the fingerprint by its bits.
    const auto before = set.determinism_fingerprint();
    o.doppler_hz[0] = -std::numeric_limits<double>::infinity();
    // Both infinities print as null in the JSON, so a fingerprint taken from that text would miss
    // this change of sign.
    EXPECT_NE(set.determinism_fingerprint(), before);
}
