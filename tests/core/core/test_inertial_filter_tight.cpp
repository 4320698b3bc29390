/*
 * Feeds synthetic and SP3 satellites to the inertial filter's tight GNSS update and checks the
 * receiver clock it estimates, the errors it refuses with and its replay of late measurements.
 * LinearSky supplies satellite states, epoch_for turns such states into pseudoranges with a chosen
 * receiver clock, and the filter must find that clock again while its position stays at kSlac.
 * Observations and configuration have to share one signal model: epoch_for uses the geometry at
 * the receive epoch, so the tests that check estimates from it use plain_config, while the
 * light-time test iterates its own emission epochs. Refusal tests copy the filter first and
 * compare the whole object afterwards.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <vector>

#include "fixtures.hpp"
#include "fusion/clock_source.hpp"
#include "fusion/smoother.hpp"
#include "fusion/tight_model.hpp"
#include "inertial_filter_support.hpp"
#include "observables/predict.hpp"
#include "sp3/interp/precise_source.hpp"
#include "sp3/sp3.hpp"

using namespace filter_test;
namespace tight = veldrian_core::fusion::tight;
namespace obs = veldrian_core::observables;
using veldrian_core::id::GnssSatelliteId;
using veldrian_core::id::GnssSystem;

namespace {

// Metres per second. It turns clock seconds into metres of range, so a satellite clock of 1e-5 s
// counts for about 2998 m.
constexpr double kC = 299792458.0;

// The result of make is dereferenced unchecked, so prn has to be a valid GPS number.
GnssSatelliteId gps(unsigned prn) { return *GnssSatelliteId::make(GnssSystem::Gps, prn); }

// Satellites on straight lines about SLAC with constant clocks; one
// satellite may refuse every state for lack of UT1 coverage.
class LinearSky final : public obs::ObservableEphemerisSource {
public:
    // Position in ECEF metres at kT0, velocity in metres per second, and a clock offset in seconds
    // that does not change with time.
    struct Sat {
        Vec3 position;
        Vec3 velocity;
        double clock_s;
    };
    std::map<unsigned, Sat> sats;
    // PRN whose states are refused with a UT1 coverage error; empty means that none is.
    std::optional<unsigned> ut1_refused;

    // The refusal is tested before the lookup, so a refused PRN reports the UT1 error even when it
    // is not in the map. The two failures carry different error kinds, which lets the tests tell a
    // coverage refusal from a missing ephemeris.
    obs::ObservableStateResult observable_state_at_j2000_s(GnssSatelliteId s, double t) const override {
        if (ut1_refused && s.prn == *ut1_refused) {
            return std::unexpected(obs::ObservablesError{obs::observables_error::Ephemeris{
                veldrian_core::error::Ut1OutsideCoverage{veldrian_core::astro::time::DegradeReason::AfterCoverage}}});
        }
        const auto it = sats.find(s.prn);
        if (it == sats.end()) return std::unexpected(obs::ObservablesError{obs::observables_error::NoEphemeris{}});
        const Sat& a = it->second;
        // Positions are anchored at kT0, so a query at exactly kT0 returns the stored position
        // unchanged.
        const double dt = t - kT0;
        return obs::ObservableState{{a.position[0] + a.velocity[0] * dt, a.position[1] + a.velocity[1] * dt,
                                     a.position[2] + a.velocity[2] * dt},
                                    a.clock_s};
    }
    // The motion is linear, so the epoch does not matter. Unlike the state lookup, at() throws for
    // a PRN outside the map.
    obs::VelocityResult velocity_at_j2000_s(GnssSatelliteId s, double) const override {
        return std::optional<std::array<double, 3>>(sats.at(s.prn).velocity);
    }
    // The constant clocks need no separate relativistic term, so this answer and the
    // not-applicable result below have to agree.
    bool clock_includes_relativity() const override { return true; }
    veldrian_core::sp3::interp::ClockRelativity clock_relativity_s(GnssSatelliteId, double) const override {
        return veldrian_core::sp3::interp::ClockRelativity::not_applicable();
    }
};

// Seven satellites give more rows than the four unknowns of a code-only fix, position and clock,
// need.
LinearSky sky() {
    LinearSky s;
    // The directions need not have unit length, since the loop divides by the norm. They are
    // spread out because a receiver clock shifts all pseudoranges alike, and with similar
    // directions it would be hard to tell from a position shift.
    const Vec3 dirs[] = {{0.3, -0.5, 0.8}, {-0.6, -0.3, 0.7}, {0.1, -0.9, 0.4}, {-0.2, -0.2, 0.95},
                         {-0.8, -0.5, 0.3}, {0.6, -0.7, 0.3}, {-0.1, -0.6, -0.1}};
    unsigned prn = 3;
    for (const auto& d : dirs) {
        const double norm = std::hypot(d[0], d[1], d[2]);
        Vec3 p;
        for (int i = 0; i < 3; ++i) p[i] = kSlac[i] + 2.2e7 * d[i] / norm;
        s.sats[prn] = {p, {1000.0 * d[1], -1000.0 * d[0], 500.0}, 1e-5 * prn};
        // This yields the odd PRNs 3 to 15, so 7 exists for the UT1 tests and 30 is free to stand
        // for a satellite without an ephemeris.
        prn += 2;
    }
    return s;
}

// Code (and optionally Doppler) consistent with the satellites at the
// receive epoch for a receiver clock of `clock_m`.
tight::TightGnssEpoch epoch_for(const LinearSky& s, double t, double clock_m, bool rates = false,
                                const Vec3& rx = kSlac) {
    // The map iterates in PRN order, so observations[0] belongs to PRN 3 in the tests that edit
    // single entries.
    std::vector<tight::TightGnssObservation> out;
    for (const auto& [prn, sat] : s.sats) {
        const auto st = *s.observable_state_at_j2000_s(gps(prn), t);
        const double rho = std::hypot(st.position_ecef_m[0] - rx[0], st.position_ecef_m[1] - rx[1],
                                      st.position_ecef_m[2] - rx[2]);
        // A satellite clock that runs ahead shortens the pseudorange, and a receiver clock that
        // runs ahead lengthens it.
        tight::TightGnssObservation o{gps(prn), rho - kC * sat.clock_s + clock_m, 3.0, std::nullopt, std::nullopt,
                                      0.0, 0.0};
        if (rates) {
            Vec3 u;
            for (int i = 0; i < 3; ++i) u[i] = (st.position_ecef_m[i] - rx[i]) / rho;
            // The receiver is at rest and its clock has no drift, so the rate is the satellite
            // velocity along the line of sight. For PRN 3 seen from kSlac at kT0 the horizontal
            // parts cancel and 500 * 0.8 / 0.98995 leaves about 404 m/s.
            const double rate = u[0] * sat.velocity[0] + u[1] * sat.velocity[1] + u[2] * sat.velocity[2];
            o.range_rate = tight::TightRangeRateObservation{rate, 0.1, 0.0};
        }
        out.push_back(o);
    }
    return *tight::TightGnssEpoch::make(t, out);
}

// Light time and Sagnac are off because epoch_for measures straight to the satellite's place at
// the receive epoch. With about 0.073 s of travel at 570 to 1030 m/s, light time alone would put
// the satellites tens of metres away from where the observations have them.
loose::InertialFilterConfig plain_config(loose::FusionFilterKind kind = loose::FusionFilterKind::EKF) {
    auto c = default_config();
    c.tight.light_time = false;
    c.tight.sagnac = false;
    c.filter_kind = kind;
    return c;
}

}  // namespace

TEST(TightModel, RowsAndCovariance) {
    const Vec3 u{0.6, 0.0, 0.8};
    // A row of 17 columns with the clock bias in column 15. The line of sight enters the position
    // columns with a plus sign, the drift column 16 stays zero, and a zero lever arm leaves the
    // attitude columns 6 to 8 empty.
    const auto code = tight::pseudorange_design_row(17, 15, u, {0, 0, 0});
    EXPECT_EQ(code[0], 0.6);
    EXPECT_EQ(code[15], 1.0);
    EXPECT_EQ(code[16], 0.0);
    for (std::size_t j = 6; j < 9; ++j) EXPECT_EQ(code[j], 0.0);
    const veldrian_core::inertial::Mat3 jac{{{1, 0, 0}, {0, 2, 0}, {0, 0, 3}}};
    // A range rate sees velocity and clock drift but not position or clock bias, so columns 0 to 2
    // are zero and column 22 holds the one. Columns 12 to 14 hold minus the line of sight times
    // the Jacobian: -0.6 * 1 and, in column 14, -0.8 * 3 = -2.4.
    const auto rate = tight::range_rate_design_row(23, 22, u, {0, 1, 0}, jac);
    EXPECT_EQ(rate[22], 1.0);
    EXPECT_EQ(rate[0], 0.0);
    EXPECT_EQ(rate[3], 0.6);
    EXPECT_EQ(rate[12], -0.6);
    EXPECT_DOUBLE_EQ(rate[14], -2.4);
    EXPECT_EQ(rate[6], 0.8);  // (0, 1, 0) x u

    EXPECT_EQ(tight::diagonal_covariance({}).error(), invalid("measurement_covariance", "must not be empty"));
    EXPECT_EQ(tight::diagonal_covariance({1.0, 0.0}).error(), invalid("measurement_variance", "must be positive"));
    // NaN is reported as a bad nominal state and not as a variance that must be positive, so
    // callers can tell the two apart.
    EXPECT_EQ(tight::diagonal_covariance({1.0, NAN}).error(), FusionError::nominal_state());
    // The inputs are variances and land on the diagonal as given; they are not squared.
    EXPECT_EQ((*tight::diagonal_covariance({1.0, 4.0}))[1][1], 4.0);

    // With a zero lever arm the antenna sits at the nominal position, and the nonzero third
    // argument adds no velocity.
    const auto ant = tight::antenna_kinematics(rest_state().nominal, {0, 0, 0}, {0.1, 0.2, 0.3}, identity3());
    EXPECT_EQ(ant.antenna_position_ecef_m, kSlac);
    EXPECT_EQ(ant.lever_arm_velocity_ecef_mps, (Vec3{0, 0, 0}));
}

TEST(TightClock, PredictCovariance) {
    // Unit covariance, a bias of 5 m and a drift of 2 m/s keep the expected values below easy to
    // work out by hand.
    tight::TightFusionState t{fs::identity(17), 5.0, 2.0};
    const auto config = default_config().tight;
    ASSERT_TRUE(t.predict_covariance(fs::identity(15), Matrix(15, fs::Vector(15, 0.0)), config, 0.0));
    EXPECT_EQ(t.clock_bias_m, 5.0);
    EXPECT_EQ(t.augmented_covariance, fs::identity(17));
    // A negative step has to be refused before the bias or the covariance is touched.
    const auto before = t;
    EXPECT_EQ(t.predict_covariance(fs::identity(15), Matrix(15, fs::Vector(15, 0.0)), config, -1.0).error(),
              invalid("dt_s", "must be non-negative"));
    EXPECT_EQ(t, before);
    // Over 2 s the bias moves by the drift, 5 + 2 * 2 = 9.
    ASSERT_TRUE(t.predict_covariance(fs::identity(15), Matrix(15, fs::Vector(15, 0.0)), config, 2.0));
    EXPECT_EQ(t.clock_bias_m, 9.0);
    // The prior variance 1, the drift variance carried into the bias as 2 * 2 * 1 = 4, then
    // process noise: 2 from the bias and 1e-2 * dt^3 / 3 from the drift, about 7.0267 in all.
    EXPECT_DOUBLE_EQ(t.augmented_covariance[15][15], 1.0 + 4.0 + 2.0 + 1e-2 * 8.0 / 3.0);
    // The covariance of bias and drift grows by dt times the drift variance, 2, plus 1e-2 * dt^2 /
    // 2 = 0.02.
    EXPECT_DOUBLE_EQ(t.augmented_covariance[15][16], 2.0 + 1e-2 * 2.0);
}

TEST(InertialFilterTight, EstimatesTheReceiverClock) {
    // Both filter kinds must meet the same tolerances and report results of the same shape.
    for (const auto kind : {loose::FusionFilterKind::EKF, loose::FusionFilterKind::UKF}) {
        const auto s = sky();
        auto f = make_filter(plain_config(kind));
        const auto u = f.update_tight(s, epoch_for(s, kT0, 1000.0, true));
        ASSERT_TRUE(u) << u.error().display();
        EXPECT_TRUE(u->applied);
        // Seven satellites with a code row and a range-rate row each.
        EXPECT_EQ(u->rows, 14u);
        // Fifteen inertial error states followed by clock bias and clock drift.
        EXPECT_EQ(u->ekf.dx.size(), 17u);
        EXPECT_EQ(u->ekf.kalman_gain.size(), 17u);
        EXPECT_EQ(u->ekf.kalman_gain[0].size(), 14u);
        EXPECT_FALSE(u->ut1_degraded);
        const auto clock = f.tight_clock_state();
        ASSERT_TRUE(clock);
        EXPECT_NEAR(clock->bias_m, 1000.0, 1e-3);
        EXPECT_NEAR(clock->drift_m_s, 0.0, 1e-6);
        EXPECT_LT(clock->covariance[0][0], 100.0);
        EXPECT_EQ(clock->covariance[0][1], clock->covariance[1][0]);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(f.state().nominal.position_ecef_m[i], kSlac[i], 1e-3);
        // The base block follows the corrected covariance.
        EXPECT_EQ(f.tight_state().augmented_covariance[0][0], f.state().covariance[0][0]);
        // An ordinary update is also recorded as a measurement, so that a later replay can apply
        // it again.
        EXPECT_EQ(f.time_sync_history().measurements.size(), 1u);
        ASSERT_TRUE(f.time_sync_history().measurements.back().as_tight());
    }
}

TEST(InertialFilterTight, RowsPerObservation) {
    const auto s = sky();
    auto base = epoch_for(s, kT0, 0.0, true);
    base.observations.resize(2);
    // The carrier takes the pseudorange's own value, so it agrees with the code and brings no
    // conflicting residual.
    base.observations[0].carrier_phase = tight::TightCarrierPhaseObservation{base.observations[0].pseudorange_m, 0.01,
                                                                             0.0};
    base.observations[1].range_rate.reset();
    auto f = make_filter(plain_config());
    const auto u = f.update_tight(s, base);
    ASSERT_TRUE(u) << u.error().display();
    EXPECT_EQ(u->rows, 4u);  // code, carrier and range rate; then code alone
}

TEST(InertialFilterTight, RefusalsLeaveTheFilterUnchanged) {
    auto s = sky();
    auto f = make_filter(plain_config());
    // This fix makes kT0 the last measurement epoch, so a tight epoch at kT0 is no longer strictly
    // later and update_tight refuses it.
    ASSERT_TRUE(f.update_loose(fix_at(kT0, kSlac)));
    const auto before = f;
    struct Case {
        tight::TightGnssEpoch epoch;
        FusionError error;
    };
    auto other = epoch_for(s, kT0, 0.0);
    // The observations stay as they were; the epoch alone leaves the nominal state by 1 ms.
    other.t_j2000_s = kT0 + 1e-3;
    auto unknown = epoch_for(s, kT0, 0.0);
    // One satellite without an ephemeris refuses the whole epoch, although the other six are
    // usable.
    unknown.observations[0].satellite_id = gps(30);
    const Case cases[] = {
        {epoch_for(s, kT0, 0.0), invalid("t_j2000_s", "GNSS measurement epochs must be strictly increasing")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(f.update_tight(s, c.epoch).error(), c.error);
        EXPECT_EQ(f, before);
    }
    // These go through update_tight_core, which does not answer with the ordering error although
    // the unknown-satellite epoch is at kT0 again. That exposes the checks on state epoch and
    // ephemeris.
    const Case core_cases[] = {
        {other, invalid("t_j2000_s", "must equal nominal state epoch")},
        {unknown, invalid("ephemeris", "no usable satellite state")},
    };
    for (const auto& c : core_cases) {
        EXPECT_EQ(f.update_tight_core(s, c.epoch).error(), c.error);
        EXPECT_EQ(f, before);
    }
    // A satellite at the antenna itself: no line of sight.
    auto here = s;
    // The epoch still comes from the original sky; the moved satellite has zero range, so no unit
    // vector can be formed.
    here.sats[3].position = kSlac;
    here.sats[3].velocity = {0, 0, 0};
    EXPECT_EQ(f.update_tight_core(here, epoch_for(s, kT0, 0.0)).error(),
              invalid("observable_state", "must be finite and in range"));
    // A UT1 refusal anywhere restores everything.
    auto refusing = s;
    // PRN 7 is third in the epoch, so two satellites with usable states come before the refusal.
    refusing.ut1_refused = 7;
    EXPECT_EQ(f.update_tight_core(refusing, epoch_for(s, kT0, 0.0)).error(),
              FusionError::ut1_outside_coverage(veldrian_core::astro::time::DegradeReason::AfterCoverage));
    EXPECT_EQ(f, before);
    EXPECT_EQ(f.update_tight_core(refusing, epoch_for(s, kT0, 0.0)).error().display(),
              "fusion satellite state refused: instant follows the UT1 table coverage");
}

TEST(InertialFilterTight, LightTimeModelMatchesTheEmissionEpoch) {
    // With light time on, the satellite is taken where the pseudorange says
    // the signal left it: the prediction of a consistent pseudorange meets
    // it within the model's own approximation.
    auto s = sky();
    auto config = default_config();
    // The pseudoranges below contain no earth-rotation term, so the model must not add one.
    config.tight.sagnac = false;
    auto f = make_filter(config);
    std::vector<tight::TightGnssObservation> obs_list;
    for (const auto& [prn, sat] : s.sats) {
        // The receiver clock runs 300 m ahead: the signal left the
        // satellite range / c before the true receive epoch.
        double range = 2.2e7;
        // A fixed-point iteration: the range sets the emission epoch and the emission epoch sets
        // the range. The satellites move at about 1 km/s or less, so each pass shrinks the error
        // by a factor near 3e-6 and five passes are ample.
        for (int k = 0; k < 5; ++k) {
            const auto st = *s.observable_state_at_j2000_s(gps(prn), kT0 - 300.0 / kC - range / kC);
            range = std::hypot(st.position_ecef_m[0] - kSlac[0], st.position_ecef_m[1] - kSlac[1],
                               st.position_ecef_m[2] - kSlac[2]);
        }
        obs_list.push_back({gps(prn), range - kC * sat.clock_s + 300.0, 3.0, std::nullopt, std::nullopt, 0.0, 0.0});
    }
    const auto u = f.update_tight(s, *tight::TightGnssEpoch::make(kT0, obs_list));
    ASSERT_TRUE(u) << u.error().display();
    // Epochs near 6.7e8 s are 1.2e-7 s apart: the satellites (1 km/s here)
    // are placed to about 0.1 mm.
    EXPECT_NEAR(f.tight_clock_state()->bias_m, 300.0, 1e-3);
    auto bad = obs_list;
    // A negative pseudorange would put the emission after the reception, and the update is refused
    // as having no usable state.
    bad[0].pseudorange_m = -1.0;
    EXPECT_EQ(make_filter(config).update_tight_core(s, *tight::TightGnssEpoch::make(kT0, bad)).error(),
              invalid("ephemeris", "no usable satellite state"));
}

TEST(InertialFilterTight, TimeSyncAndRecording) {
    auto s = sky();
    auto f = make_filter(plain_config());
    // Leaves a tight measurement and a checkpoint at kT0, from which the late update further down
    // can restart.
    ASSERT_TRUE(f.update_tight(s, epoch_for(s, kT0, 0.0)));
    for (int k = 1; k <= 3; ++k) ASSERT_TRUE(f.propagate(rest_sample(kT0 + 0.01 * k)));
    ASSERT_TRUE(f.update_tight(s, epoch_for(s, kT0 + 0.03, 0.0)));
    ASSERT_TRUE(f.propagate(rest_sample(kT0 + 0.04)));
    const auto before = f;
    // A late loose fix whose replay meets a tight epoch.
    EXPECT_EQ(f.update_loose_time_sync(fix_at(kT0 + 0.02, kSlac)).error(),
              invalid("gnss_measurements", "tight replay needs update_tight_time_sync"));
    EXPECT_EQ(f, before);
    const auto late = f.update_tight_time_sync(s, epoch_for(s, kT0 + 0.02, 0.0));
    ASSERT_TRUE(late) << late.error().display();
    EXPECT_TRUE(late->late_measurement);
    // The samples at 0.01, 0.02, 0.03 and 0.04 s after kT0. The late epoch falls on a sample
    // boundary, so none is split.
    EXPECT_EQ(late->replayed_imu_segments, 4u);
    EXPECT_EQ(f.time_sync_history().measurements.size(), 3u);

    auto g = make_filter(plain_config());
    auto b = *veldrian_core::fusion::smoother::FusionRtsHistoryBuilder::from_filter(g);
    ASSERT_TRUE(g.update_tight_recorded(s, epoch_for(s, kT0, 0.0), b));
    // The builder starts with the filter's initial epoch and the recorded update adds the second.
    // No time passes between them, so the transition is the identity.
    ASSERT_EQ(b.epochs().size(), 2u);
    EXPECT_EQ(*b.epochs()[1].transition_from_previous, fs::identity(15));
}

TEST(InertialFilterTight, Sp3AtSlac) {
    std::ifstream in(veldrian_test::sp3_fixtures() / "grg21553.sp3", std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    const auto product = veldrian_core::sp3::Sp3::parse(std::string_view(text));
    ASSERT_TRUE(product);
    const veldrian_core::sp3::interp::Sp3Source source(*product);
    std::vector<tight::TightGnssObservation> list;
    for (unsigned prn : {6u, 13u, 14u, 17u, 19u, 24u, 28u}) {
        const auto st = obs::transmit_time_satellite_state(source, gps(prn), kSlac, false, false, kT0);
        ASSERT_TRUE(st) << prn;
        const auto rel = source.clock_relativity_s(gps(prn), kT0);
        // The relativistic term is added where the source reports one, and zero stands in where it
        // does not apply.
        const double clock = *st->sat_clock_s + rel.value().value_or(0.0);
        list.push_back({gps(prn), st->range_m - kC * clock + 1000.0, 3.0, std::nullopt, std::nullopt, 0.0, 0.0});
    }
    auto f = make_filter(plain_config());
    const auto u = f.update_tight(source, *tight::TightGnssEpoch::make(kT0, list));
    ASSERT_TRUE(u) << u.error().display();
    // The tolerance of 1e-6 m is far wider than the last digits of the expected value; 1000 would
    // pass as well.
    EXPECT_NEAR(f.tight_state().clock_bias_m, 999.9999999974, 1e-6);
    for (int i = 0; i < 3; ++i) EXPECT_LT(std::fabs(f.state().nominal.position_ecef_m[i] - kSlac[i]), 1e-6);
}

// The adapter has two layers of answer: the outer result fails for a UT1 refusal, while the inner
// optional is empty when there is simply no state.
TEST(ObservableClockSource, PassesAnswersAndOnlyUt1Refusals) {
    auto s = sky();
    s.ut1_refused = 7;
    const tight::ObservableClockSource adapter(s);
    const auto direct = *s.observable_state_at_j2000_s(gps(3), kT0 + 1.0);
    const auto pc = adapter.position_clock_at_j2000_s(gps(3), kT0 + 1.0);
    ASSERT_TRUE(pc);
    EXPECT_EQ(pc->position_ecef_m, direct.position_ecef_m);
    EXPECT_EQ(pc->clock_s, *direct.clock_s);
    // The extra epoch that this call takes must not change the position.
    const auto selected = adapter.try_position_clock_group_delay_selected_at_j2000_s(gps(3), kT0 + 1.0, kT0);
    ASSERT_TRUE(selected && *selected);
    EXPECT_EQ((*selected)->position_ecef_m, direct.position_ecef_m);
    const auto clock = adapter.try_transmit_epoch_clock_s(gps(3), kT0, kT0);
    ASSERT_TRUE(clock && *clock);
    EXPECT_EQ((*clock)->clock_s, s.sats[3].clock_s);
    // A UT1 refusal stays a refusal in every fallible operation; plain
    // failures give no answer.
    const veldrian_core::error::Error ut1{
        veldrian_core::error::Ut1OutsideCoverage{veldrian_core::astro::time::DegradeReason::AfterCoverage}};
    EXPECT_EQ(adapter.try_position_clock_at_j2000_s(gps(7), kT0).error(), ut1);
    EXPECT_EQ(adapter.try_position_clock_group_delay_at_j2000_s(gps(7), kT0).error(), ut1);
    EXPECT_EQ(adapter.try_transmit_epoch_clock_s(gps(7), kT0, kT0).error(), ut1);
    // The operations without a try prefix cannot carry a reason, so the refusal becomes an empty
    // answer.
    EXPECT_FALSE(adapter.position_clock_at_j2000_s(gps(7), kT0));
    EXPECT_FALSE(adapter.position_clock_group_delay_at_j2000_s(gps(7), kT0));
    // PRN 30 is unknown rather than refused, so the call succeeds and holds nothing.
    const auto missing = adapter.try_position_clock_at_j2000_s(gps(30), kT0);
    ASSERT_TRUE(missing);
    EXPECT_FALSE(*missing);
    EXPECT_FALSE(*adapter.try_transmit_epoch_clock_s(gps(30), kT0, kT0));
    EXPECT_EQ(adapter.ephemeris_variance_m2(gps(3), kT0), 0.0);
    EXPECT_EQ(adapter.ssr_correction_source(), nullptr);
}

TEST(InertialFilterTight, LightTimeUt1RefusalIsReportedThoughTheModelOnlyExcluded) {
    auto s = sky();
    s.ut1_refused = 7;
    // default_config keeps light time on, so satellite states are asked for at emission epochs.
    auto f = make_filter(default_config());
    const auto before = f;
    EXPECT_EQ(f.update_tight(s, epoch_for(s, kT0, 0.0)).error(),
              FusionError::ut1_outside_coverage(veldrian_core::astro::time::DegradeReason::AfterCoverage));
    EXPECT_EQ(f, before);
}
