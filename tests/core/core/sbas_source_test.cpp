/*
 * Checks how satellite states are built from a broadcast ephemeris plus the corrections held in an
 * SBAS store, in both solve modes. A fake broadcast source gives predictable states, and message
 * builders fill the store through its normal ingest path, so each expected value can be written
 * out from raw message counts. The mask has to be ingested before the fast and long-term messages
 * that refer to its slots. The tests then vary age, issue number, integrity flags and mode to see
 * when a state is corrected, falls back to plain broadcast, or is withheld. Queries in seconds and
 * at exact epochs are compared where they agree and where they differ.
 */
#include "sbas/source/corrected.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using namespace veldrian_core::sbas;
using namespace veldrian_core::sbas::source;
using veldrian_core::astro::time::TimeScale;
using veldrian_core::astro::time::model::GnssWeekTow;
using veldrian_core::id::GnssSatelliteId;
using veldrian_core::id::GnssSystem;
namespace st = veldrian_core::sbas::store;
namespace sp = veldrian_core::spp::source;

const GnssSatelliteId kGeo{GnssSystem::Sbas, 31};
const GnssSatelliteId kG01{GnssSystem::Gps, 1};
const GnssSatelliteId kG02{GnssSystem::Gps, 2};
const GnssSatelliteId kE11{GnssSystem::Galileo, 11};
constexpr std::uint32_t kWeek = 2300;
constexpr double kC = 299792458.0;

// Times in the tests are seconds of one fixed week, converted with the store's own function so
// that both sides share the same time axis.
double j2000(double tow_s) { return st::gnss_week_axis_j2000_s(kWeek, tow_s); }

// A broadcast store whose every satellite has one record, IODE 73, with a
// state linear in time and a group delay.
class FakeBroadcast final : public IssueAwareBroadcast {
public:
    static sp::PositionClockGroupDelay state(GnssSatelliteId s, double t) {
        // Scaling by PRN keeps satellites apart: G01 sits near x = 1e7 m with a clock of 1e-4 s,
        // G02 near 2e7 m with 2e-4 s. A mix-up of satellites therefore gives a large error.
        const double base = 1.0e7 * s.prn;
        return {{base + t * 1e-3, -base, 2.0e6}, 1.0e-4 * s.prn + 1e-12 * t, 5e-9};
    }
    std::optional<sp::PositionClock> position_clock_at_j2000_s(GnssSatelliteId s, double t) const override {
        const auto x = state(s, t);
        return sp::PositionClock{x.position_ecef_m, x.clock_s};
    }
    sp::PositionClockOutcome try_position_clock_group_delay_selected_at_j2000_s(GnssSatelliteId s, double t,
                                                                               double) const override {
        const auto x = state(s, t);
        // The fake ignores the separate selection time, since each satellite has a single record.
        // The value is wrapped as a present optional inside a successful outcome.
        return std::optional<sp::PositionClockResult>(
            sp::PositionClockResult{x.position_ecef_m, x.clock_s, x.group_delay_s, std::nullopt});
    }
    double ephemeris_variance_m2(GnssSatelliteId, double) const override { return 4.0; }
    std::optional<sp::PositionClock> state_by_iode_at(GnssSatelliteId s, std::uint8_t iode, double t) const override {
        if (iode != 73) return std::nullopt;
        return position_clock_at_j2000_s(s, t);
    }
    std::optional<sp::PositionClockGroupDelay> state_group_delay_by_iode_at(GnssSatelliteId s, std::uint8_t iode,
                                                                            double t) const override {
        return state_group_delay_by_iode_selected_at(s, iode, t, t);
    }
    std::optional<Velocity> velocity_by_iode_at(GnssSatelliteId s, std::uint8_t iode, double t) const override {
        return velocity_by_iode_selected_at(s, iode, t, t);
    }
    std::optional<Velocity> broadcast_velocity_at(GnssSatelliteId, double) const override {
        // This differs on purpose from the 0.1, 0.2, 0.3 returned by the lookup by IODE, so a test
        // can tell which path supplied a velocity.
        return Velocity{1.0, 2.0, 3.0};
    }
    std::optional<sp::PositionClockGroupDelay> state_group_delay_by_iode_selected_at(GnssSatelliteId s,
                                                                                     std::uint8_t iode, double t,
                                                                                     double) const override {
        if (iode != 73) return std::nullopt;
        return state(s, t);
    }
    std::optional<sp::PositionClockGroupDelay> state_group_delay_by_iode_selected_at_epoch_query(
        GnssSatelliteId s, std::uint8_t iode, const ExactEpochQuery& eval, const ExactEpochQuery&) const override {
        if (iode != 73) return std::nullopt;
        return state(s, eval.j2000_seconds());
    }
    std::optional<Velocity> velocity_by_iode_selected_at(GnssSatelliteId, std::uint8_t iode, double,
                                                         double) const override {
        if (iode != 73) return std::nullopt;
        return Velocity{0.1, 0.2, 0.3};
    }
    std::optional<Velocity> broadcast_velocity_selected_at(GnssSatelliteId, double, double) const override {
        return Velocity{1.0, 2.0, 3.0};
    }
};

SbasMessage prn_mask() {
    SbasPrnMask m;
    m.preamble = 0x53;
    // Bit n - 1 stands for mask number n, and number 131 resolves to SBAS satellite 31. Slots
    // follow the order of the set bits, so the GEO itself is slot 3.
    for (unsigned n : {1u, 2u, 131u}) m.mask[n - 1] = true;
    return {m};
}

// Slots: G01, G02, S31.
SbasMessage fast(std::int16_t g01, std::uint8_t g01_udrei, std::int16_t geo) {
    SbasFastCorrections m;
    m.preamble = 0x53;
    // Counts are 0.125 m each: 80 means 10 m for G01 and 16 means 2 m for G02.
    m.prc = {g01, 16, geo};
    m.udrei = {g01_udrei, 3, 2};
    for (std::size_t k = 3; k < 13; ++k) m.udrei[k] = 15;
    return {m};
}

SbasMessage long_term(std::uint8_t index, std::uint8_t iode) {
    SbasLongTermCorrections m;
    m.preamble = 0x53;
    auto& h = m.halves[0];
    h.velocity_code = true;
    // The index is a one-based mask slot. Position counts of 8, -16 and 24 mean 1, -2 and 3 m,
    // followed by the clock offset, the x, y and z rates and the clock rate; 5400 counts of 16 s
    // give the reference time.
    h.records = {{index, iode, 8, -16, 24, 256, 100, 0, -1, 3, std::uint32_t{5400}}};  // t0 86400 s
    auto& e = m.halves[1];
    e.velocity_code = false;
    e.reserved = {{0, 1}};
    // The second half carries two default records, which are there to fill the message and correct
    // no satellite.
    e.records.resize(2);
    return {m};
}

SbasMessage geo_nav(std::uint8_t ura) {
    SbasGeoNav nav;
    nav.preamble = 0x53;
    nav.reserved = {{0, 8}};
    nav.time_of_day_s = 5400;  // 86400 s: day 1 of the week at midnight
    nav.ura = ura;
    // At 0.08 m per count this is 4e7 m. The rate of 1600 counts is 1 m/s and the acceleration of
    // 400 counts is 0.005 m/s^2, with y and z left at their defaults.
    nav.x_m = 500000000;
    nav.x_rate_m_s = 1600;
    nav.x_accel_m_s2 = 400;
    nav.a_gf0_s = 100;
    nav.a_gf1_s_s = 8;
    return {nav};
}

struct Fixture {
    st::SbasCorrectionStore store;
    FakeBroadcast broadcast;
    // Messages received at tow 86400 + 10 (day 1).
    static constexpr double kTow = 86410.0;
    explicit Fixture(std::uint8_t g01_udrei = 5, bool with_geo_fast = false, std::uint8_t ura = 3) {
        // The mask goes first because the store cannot assign fast or long-term slots without it.
        ingest(prn_mask(), kTow);
        ingest(fast(80, g01_udrei, with_geo_fast ? 40 : 0), kTow);
        // By default the GEO first gets a valid fast entry and then, at the same time tag, a
        // do-not-use indicator. The G01 correction is repeated unchanged, so no range rate arises
        // from it.
        if (!with_geo_fast) ingest(fast_without_geo(g01_udrei), kTow);
        ingest(long_term(1, 73), kTow);
        ingest(geo_nav(ura), kTow);
    }
    static SbasMessage fast_without_geo(std::uint8_t g01_udrei) {
        auto m = fast(80, g01_udrei, 0);
        std::get<SbasFastCorrections>(m.value).udrei[2] = 15;  // the GEO's own slot: do not use
        return m;
    }
    void ingest(const SbasMessage& m, double tow) {
        // A failed ASSERT leaves just this helper, so the constructor would go on with the
        // remaining messages.
        ASSERT_TRUE(store.ingest(m, kGeo, GnssWeekTow{tow, kWeek, TimeScale::Gpst}));
    }
    // The source works on the live store: tests ingest more messages after creating it and expect
    // its answers to change. The fixture must therefore outlive the source.
    SbasCorrectedEphemeris source(SbasSolveMode mode) const { return {broadcast, store, kGeo, mode}; }
};

TEST(SbasCorrected, GpsStateSumsBroadcastLongTermAndFast) {
    Fixture f;
    const double t = j2000(Fixture::kTow + 5.0);
    for (auto mode : {SbasSolveMode::MixedAugmentation, SbasSolveMode::SbasOnly}) {
        const auto s = f.source(mode).corrected_state_with_group_delay_selected(kG01, t, t);
        ASSERT_TRUE(s);
        const auto b = FakeBroadcast::state(kG01, t);
        // The query is at 86415 s of the week and the reference time at 86400 s, so dt is 15 s.
        // The x rate then adds 100 / 2048 * 15, about 0.73 m, to the 1 m offset.
        const double dt = t - j2000(86400.0);
        EXPECT_DOUBLE_EQ(s->position_ecef_m[0], b.position_ecef_m[0] + 1.0 + 100 * 0x1p-11 * dt);
        EXPECT_DOUBLE_EQ(s->position_ecef_m[1], b.position_ecef_m[1] - 2.0);
        EXPECT_DOUBLE_EQ(s->position_ecef_m[2], b.position_ecef_m[2] + 3.0 - 0x1p-11 * dt);
        // The fast correction is a range, so it enters through the clock: 10 m divided by the
        // speed of light is about 33 ns. The positions above contain no part of it.
        EXPECT_DOUBLE_EQ(s->clock_s, b.clock_s + 256 * 0x1p-31 + 3 * 0x1p-39 * dt + (80 * 0.125) / kC);
        EXPECT_EQ(s->group_delay_s, 5e-9);
        const auto exact = f.source(mode).corrected_state_with_group_delay_selected_at_epoch_query(
            kG01, *ExactEpoch::from_binary_j2000_seconds(t), *ExactEpoch::from_binary_j2000_seconds(t));
        ASSERT_TRUE(exact);
        EXPECT_DOUBLE_EQ(exact->clock_s, s->clock_s);
        EXPECT_DOUBLE_EQ(exact->position_ecef_m[0], s->position_ecef_m[0]);
    }
}

TEST(SbasCorrected, FallbacksByMode) {
    Fixture f;
    const double t = j2000(Fixture::kTow + 5.0);
    const auto mixed = f.source(SbasSolveMode::MixedAugmentation);
    const auto only = f.source(SbasSolveMode::SbasOnly);
    // G02 has a fast correction but no long-term one; E11 has nothing.
    for (auto sat : {kG02, kE11}) {
        const auto s = mixed.corrected_state_with_group_delay_selected(sat, t, t);
        ASSERT_TRUE(s);
        EXPECT_EQ(s->position_ecef_m, FakeBroadcast::state(sat, t).position_ecef_m);
        // G02's 2 m fast correction is not applied on its own: without a long-term correction,
        // mixed mode returns the untouched broadcast clock.
        EXPECT_EQ(s->clock_s, FakeBroadcast::state(sat, t).clock_s);
        EXPECT_FALSE(only.corrected_state_with_group_delay_selected(sat, t, t));
        // In SBAS-only mode the variance is zero where the state itself is refused, so a zero here
        // does not mean a perfect orbit.
        EXPECT_EQ(only.state_variance_m2(sat, t, t), 0.0);
        EXPECT_EQ(mixed.state_variance_m2(sat, t, t), 4.0);
    }
    // An IODE no record carries: unavailable whatever the mode.
    f.ingest(long_term(1, 74), Fixture::kTow);
    // A correction whose issue cannot be matched is not treated like a missing one, so mixed mode
    // does not fall back to broadcast.
    EXPECT_FALSE(mixed.corrected_state_with_group_delay_selected(kG01, t, t));
    EXPECT_FALSE(only.position_clock_at_j2000_s(kG01, t));
}

TEST(SbasCorrected, FreshnessUnusableAndDoNotUse) {
    Fixture f;
    const auto mixed = f.source(SbasSolveMode::MixedAugmentation);
    const auto only = f.source(SbasSolveMode::SbasOnly);
    const double stamp = j2000(Fixture::kTow);
    // The age limit of 360 s is inclusive. One millisecond later the corrections no longer count
    // and the outcome depends on the mode.
    EXPECT_TRUE(only.position_clock_at_j2000_s(kG01, stamp + 360.0));
    EXPECT_FALSE(only.position_clock_at_j2000_s(kG01, stamp + 360.001));
    EXPECT_TRUE(mixed.position_clock_at_j2000_s(kG01, stamp + 360.001));  // plain broadcast then

    Fixture bad(15);
    // A UDREI of 15 on G01 blocks it even in mixed mode, whereas an expired correction still
    // allows plain broadcast.
    EXPECT_FALSE(bad.source(SbasSolveMode::MixedAugmentation).position_clock_at_j2000_s(kG01, stamp + 1.0));

    f.ingest(SbasMessage{SbasDoNotUse{0x53, std::vector<std::uint8_t>(27)}}, Fixture::kTow + 20.0);
    // The message arrives 20 s after the others and disables the GEO for 60 s, with the end
    // instant still inside the window.
    const double until = j2000(Fixture::kTow + 80.0);
    const auto at = [](double s) { return *ExactEpoch::from_binary_j2000_seconds(s); };
    EXPECT_FALSE(mixed.position_clock_at_j2000_s(kG02, until));
    EXPECT_TRUE(mixed.position_clock_at_j2000_s(kG02, until + 0.001));
    EXPECT_FALSE(mixed.corrected_state_with_group_delay_selected_at_epoch_query(kG02, at(until), at(until)));
    // The evaluation epoch is past the window while the second epoch is still in it, which shows
    // that the window is judged on the first argument.
    EXPECT_TRUE(mixed.corrected_state_with_group_delay_selected_at_epoch_query(kG02, at(until + 0.001), at(until)));
    // The GEO's transmit clock ignores the window in seconds, not exactly.
    const auto seconds = mixed.try_transmit_epoch_clock_s(kGeo, until, until);
    ASSERT_TRUE(seconds && *seconds);
    const auto exact = mixed.try_transmit_epoch_clock_at_epoch_query(kGeo, at(until), at(until));
    ASSERT_TRUE(exact);
    // The call succeeds but holds no clock; the outer result reports errors and the inner optional
    // reports availability.
    EXPECT_FALSE(*exact);
    EXPECT_FALSE(*mixed.try_transmit_epoch_clock_at_exact_epoch(kGeo, at(until).epoch(), until));
    // Here the outer result is tested, so the NaN time has to give an error and not merely an
    // empty value.
    EXPECT_FALSE(mixed.try_position_clock_group_delay_selected_at_exact_epoch(kG02, at(until).epoch(), std::nan("")));
}

TEST(SbasCorrected, GeoRangesOnItsNavigationMessage) {
    const double t = j2000(Fixture::kTow + 5.0);
    const double dt = t - j2000(86400.0);
    Fixture f;  // the GEO's own fast slot says do not use: unusable
    EXPECT_FALSE(f.source(SbasSolveMode::MixedAugmentation).position_clock_at_j2000_s(kGeo, t));

    st::SbasCorrectionStore store;
    FakeBroadcast broadcast;
    // This store holds a navigation message but no mask or fast data, so mixed mode can range on
    // the GEO while SBAS-only mode refuses it.
    ASSERT_TRUE(store.ingest(geo_nav(15), kGeo, {Fixture::kTow, kWeek, TimeScale::Gpst}));
    const SbasCorrectedEphemeris mixed(broadcast, store, kGeo, SbasSolveMode::MixedAugmentation);
    const SbasCorrectedEphemeris only(broadcast, store, kGeo, SbasSolveMode::SbasOnly);
    const auto s = mixed.corrected_state_with_group_delay_selected(kGeo, t, t);
    ASSERT_TRUE(s);
    // With dt = 15 s the sum is 4e7 + 15 + 0.5625 m.
    EXPECT_DOUBLE_EQ(s->position_ecef_m[0], 500000000 * 0.08 + 1.0 * dt + 0.5 * 0.005 * dt * dt);
    EXPECT_DOUBLE_EQ(s->clock_s, 100 * 0x1p-31 + 8 * 0x1p-40 * dt);
    EXPECT_FALSE(s->group_delay_s);
    EXPECT_FALSE(only.corrected_state_with_group_delay_selected(kGeo, t, t));
    // URA index 15 maps to 6144 m, and its square is the expected variance.
    EXPECT_EQ(mixed.state_variance_m2(kGeo, t, t), 37748736.0);
    const auto v = mixed.corrected_velocity(kGeo, t, t);
    ASSERT_TRUE(v && *v);
    // A 1 ms difference of positions near 4e7 m keeps about 1e-5 m/s.
    EXPECT_NEAR((**v)[0], 1.0 + 0.005 * (dt + 0.0005), 1e-4);

    // With a usable fast slot for the GEO, SBAS-only mode accepts it, and 40 counts add 5 m of
    // range to the clock.
    Fixture with_fast(5, true);
    const auto g = with_fast.source(SbasSolveMode::SbasOnly).corrected_state_with_group_delay_selected(kGeo, t, t);
    ASSERT_TRUE(g);
    EXPECT_DOUBLE_EQ(g->clock_s, 100 * 0x1p-31 + 8 * 0x1p-40 * dt + 40 * 0.125 / kC);
}

TEST(SbasCorrected, VelocityVarianceAndObservables) {
    Fixture f;
    const double t = j2000(Fixture::kTow + 5.0);
    const auto mixed = f.source(SbasSolveMode::MixedAugmentation);
    // The velocity comes from the record matching the long-term IODE, without adding the long-term
    // rates. G02 has no long-term correction and takes the plain broadcast velocity.
    EXPECT_EQ(**mixed.corrected_velocity(kG01, t, t), (Velocity{0.1, 0.2, 0.3}));
    EXPECT_EQ(**mixed.corrected_velocity(kG02, t, t), (Velocity{1.0, 2.0, 3.0}));
    // The fast correction is 5 s old, so 0.0725 of aging is added to the base variance, giving
    // 0.904 m^2.
    const double expected = 0.8315 + 0.0058 * 5.0 * 5.0 / 2.0;  // UDREI 5, no type 7
    EXPECT_DOUBLE_EQ(mixed.state_variance_m2(kG01, t, t), expected);
    const auto q = *ExactEpoch::from_binary_j2000_seconds(t);
    EXPECT_DOUBLE_EQ(mixed.state_variance_at_epoch_query(kG01, q, q), expected);
    EXPECT_EQ(mixed.single_frequency_group_delay_s(kG01, t), 5e-9);
    const auto obs = mixed.observable_state_at_j2000_s(kG01, t);
    ASSERT_TRUE(obs);
    EXPECT_EQ(obs->clock_s, mixed.position_clock_at_j2000_s(kG01, t)->clock_s);
    const auto only = f.source(SbasSolveMode::SbasOnly);
    EXPECT_FALSE(only.observable_state_at_j2000_s(kE11, t));
    EXPECT_FALSE(only.corrected_velocity(kE11, t, t));
    EXPECT_EQ(mixed.try_observable_transmit_epoch_clock_s(kG02, t, t)->clock_s,
              FakeBroadcast::state(kG02, t).clock_s);
}

}  // namespace
