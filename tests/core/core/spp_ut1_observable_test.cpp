// The UT1 watch over observable-prediction sources: refusals carried inside
// observable errors and departures of the state and clock answers are
// recorded, first reason kept; the plain forms lose the departure; batches
// pass every element through the recording.
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "compression.hpp"
#include "error.hpp"
#include "fixtures.hpp"
#include "sp3/sp3.hpp"
#include "spp/ut1_tracked.hpp"

namespace {

using namespace veldrian_core;
using astro::time::DegradeReason;
using id::GnssSatelliteId;
namespace ob = observables;

GnssSatelliteId sat(const char* token) { return *GnssSatelliteId::parse(token); }

// G01 answers with an after-coverage departure, G02 is refused before
// coverage, G03 refused after coverage, G04 fails for another reason;
// everything else answers plainly. Counts the calls of the batch forms.
class FakeObservable final : public ob::ObservableEphemerisSource {
public:
    ob::ObservableStateResult observable_state_at_j2000_s(GnssSatelliteId s, double t) const override {
        auto r = try_observable_state_at_j2000_s(s, t);
        if (!r) return std::unexpected(r.error());
        return r->state;
    }
    std::expected<ob::ObservableStateRemark, ob::ObservablesError> try_observable_state_at_j2000_s(
        GnssSatelliteId s, double t) const override {
        if (s == sat("G02")) return std::unexpected(refused(DegradeReason::BeforeCoverage));
        if (s == sat("G03")) return std::unexpected(refused(DegradeReason::AfterCoverage));
        if (s == sat("G04")) return std::unexpected(ob::ObservablesError{ob::observables_error::NoEphemeris{}});
        std::optional<DegradeReason> departure;
        if (s == sat("G01")) departure = DegradeReason::AfterCoverage;
        return ob::ObservableStateRemark{{{t, 2.0, 3.0}, 1e-6}, departure};
    }
    bool clock_includes_relativity() const override { return true; }
    sp3::interp::ClockRelativity clock_relativity_s(GnssSatelliteId, double) const override {
        return sp3::interp::ClockRelativity::not_applicable();
    }
    std::expected<ob::ObservableStateBatch, ob::ObservablesError> observable_states_at_j2000_s(
        std::span<const GnssSatelliteId> s, std::span<const double> t) const override {
        ++batch_calls;
        return ObservableEphemerisSource::observable_states_at_j2000_s(s, t);
    }
    mutable int batch_calls = 0;

private:
    static ob::ObservablesError refused(DegradeReason r) {
        return ob::ObservablesError{ob::observables_error::Ephemeris{error::Error(error::Ut1OutsideCoverage{r})}};
    }
};

TEST(ObservableUt1Tracked, RecordsFirstRefusalAndDeparture) {
    const FakeObservable inner;
    const spp::source::ObservableUt1Tracked tracked(inner);
    // A plain answer and another failure record nothing.
    EXPECT_TRUE(tracked.try_observable_state_at_j2000_s(sat("G05"), 1.0));
    EXPECT_FALSE(tracked.observable_state_at_j2000_s(sat("G04"), 1.0));
    EXPECT_FALSE(tracked.refusal());
    EXPECT_FALSE(tracked.degradation());

    // The plain form drops the departure but still records it.
    const auto plain = tracked.observable_state_at_j2000_s(sat("G01"), 5.0);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->position_ecef_m[0], 5.0);
    EXPECT_EQ(tracked.degradation(), DegradeReason::AfterCoverage);

    // The error is passed on unchanged; the first refusal is kept.
    const auto refused = tracked.try_observable_state_group_delay_at_j2000_s(sat("G02"), 1.0);
    ASSERT_FALSE(refused);
    EXPECT_EQ(tracked.refusal(), DegradeReason::BeforeCoverage);
    EXPECT_FALSE(tracked.try_observable_transmit_epoch_clock_s(sat("G03"), 1.0, 1.0));
    EXPECT_EQ(tracked.refusal(), DegradeReason::BeforeCoverage);
}

TEST(ObservableUt1Tracked, BatchesPassEveryElementThroughTheRecording) {
    const FakeObservable inner;
    const spp::source::ObservableUt1Tracked tracked(inner);
    const GnssSatelliteId three[] = {sat("G05"), sat("G03"), sat("G01")};
    const double two[] = {1.0, 2.0};
    const auto mismatch = tracked.observable_states_at_j2000_s(three, two);
    ASSERT_FALSE(mismatch);
    EXPECT_EQ(mismatch.error(), ob::batch_length_mismatch());
    EXPECT_FALSE(tracked.refusal());

    const double epochs[] = {1.0, 2.0, 3.0};
    const auto batch = tracked.observable_states_at_j2000_s(three, epochs);
    ASSERT_TRUE(batch);
    ASSERT_EQ(batch->size(), 3u);
    EXPECT_TRUE(batch->ok(0));
    EXPECT_FALSE(batch->ok(1));
    EXPECT_EQ(batch->positions_ecef_m()[2][0], 3.0);
    EXPECT_EQ(inner.batch_calls, 0);
    EXPECT_EQ(tracked.refusal(), DegradeReason::AfterCoverage);
    EXPECT_EQ(tracked.degradation(), DegradeReason::AfterCoverage);

    const spp::source::ObservableUt1Tracked shared(inner);
    EXPECT_EQ(shared.observable_states_at_shared_j2000_s(three, 4.0).size(), 3u);
    EXPECT_EQ(shared.refusal(), DegradeReason::AfterCoverage);
}

// Over an SP3 product both interfaces answer as the product does and the
// record stays empty: SP3 answers need no UT1.
TEST(Sp3Ut1Tracked, AnswersThroughBothInterfacesAndRecordsNothing) {
    const auto bytes = veldrian::read_maybe_gzip(veldrian_test::sp3_fixtures() / "grg21553.sp3");
    ASSERT_TRUE(bytes);
    auto parsed = sp3::Sp3::parse(std::span<const std::uint8_t>(bytes->data(), bytes->size()));
    ASSERT_TRUE(parsed);
    const sp3::interp::Sp3Source direct(*parsed);
    const spp::source::Sp3Ut1Tracked tracked(*parsed);
    const double t = astro::time::exact::ExactEpoch::from_civil(2021, 4, 28, 19, 0, 0.0)->j2000_seconds();
    const auto state = tracked.observable_state_at_j2000_s(sat("G15"), t);
    ASSERT_TRUE(state);
    EXPECT_EQ(*state, *direct.observable_state_at_j2000_s(sat("G15"), t));
    const spp::source::EphemerisSource& as_ephemeris = tracked;
    const auto pc = as_ephemeris.position_clock_at_j2000_s(sat("G15"), t);
    ASSERT_TRUE(pc);
    EXPECT_EQ(pc->position_ecef_m, state->position_ecef_m);
    EXPECT_EQ(tracked.clock_relativity_s(sat("G15"), t), direct.clock_relativity_s(sat("G15"), t));
    EXPECT_FALSE(tracked.refusal());
    EXPECT_FALSE(tracked.degradation());

    // No broadcast side information, and no ionosphere coefficients in effect.
    const positioning::RinexSppAssemblySource& assembly = tracked;
    const auto side = assembly.rinex_spp_broadcast_corrections();
    EXPECT_TRUE(side.glonass_frequency_channels.empty());
    EXPECT_EQ(side.gps_klobuchar, (std::array<double, 8>{}));
    EXPECT_FALSE(side.beidou_klobuchar);
    EXPECT_FALSE(side.nequick_g);
    const auto iono = assembly.rinex_spp_ionosphere_at(t);
    EXPECT_EQ(iono.gps_klobuchar, (std::array<double, 8>{}));
    EXPECT_FALSE(iono.beidou_klobuchar);
    EXPECT_FALSE(iono.nequick_g);
}

}  // namespace
