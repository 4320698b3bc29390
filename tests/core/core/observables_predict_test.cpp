// Prediction and Doppler velocity over a synthetic circular orbit whose
// state is known in closed form.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <variant>

#include "observables/predict.hpp"
#include "observables/status.hpp"
#include "velocity/solve.hpp"

namespace obs = veldrian_core::observables;
namespace vel = veldrian_core::velocity;
using veldrian_core::id::GnssSatelliteId;

namespace {

// The parse result is dereferenced unchecked, so a token has to be a well-formed satellite name;
// one that doesn't parse leaves no value to read.
GnssSatelliteId sat(const char* token) { return *GnssSatelliteId::parse(token); }

// Satellites on circles of 26,560 km radius, each in its own plane; G99 is
// unknown to the source, G98 is refused as bad input, G97 has no clock.
class CircleSource final : public obs::ObservableEphemerisSource {
public:
    // The state depends on nothing but the satellite and t, so two reads at the same t agree to
    // the last bit. The exact comparisons in the tests below rely on that.
    obs::ObservableStateResult observable_state_at_j2000_s(GnssSatelliteId s, double t) const override {
        if (s == sat("G99")) return std::unexpected(obs::ObservablesError{obs::observables_error::NoEphemeris{}});
        if (s == sat("G98")) {
            return std::unexpected(obs::ObservablesError{
                obs::observables_error::Ephemeris{veldrian_core::error::Error::invalid_input("x bad")}});
        }
        // Phase and tilt both grow with the satellite number, which spreads the lines of sight
        // enough for a velocity solution. G05 starts at 2.0 rad on a plane tilted by 0.3 + 0.85 =
        // 1.15 rad.
        const double phase = 0.4 * s.prn;
        const double incl = 0.3 + 0.17 * s.prn;
        // Angular rate in radians a second: one turn takes about 43,080 s, and the speed along the
        // circle is r * n, about 3,874 m/s.
        const double n = 1.4585e-4;
        const double a = n * t + phase;
        const double r = 26560e3;
        const double x = r * std::cos(a), y = r * std::sin(a);
        // The clock offset is one microsecond per satellite number, so G05 runs 5e-6 s. G97 still
        // returns a position and lacks only the clock, which is a different case from G99, where
        // the whole call fails.
        const std::optional<double> clock = s == sat("G97") ? std::nullopt : std::optional<double>(1e-6 * s.prn);
        // The circle is tilted about the x axis. Since cos² + sin² of the tilt is 1, the distance
        // from the origin stays r at every epoch.
        return obs::ObservableState{{x, y * std::cos(incl), y * std::sin(incl)}, clock};
    }
    bool clock_includes_relativity() const override { return false; }
    veldrian_core::sp3::interp::ClockRelativity clock_relativity_s(GnssSatelliteId, double) const override {
        return {};
    }
};

// An Earth-fixed point about 6,365 km from the origin. The distance to a satellite therefore stays
// above 26,560 - 6,366 km, a little over 20,000 km.
const obs::Vec3 kReceiver = {4027894.0, 307045.0, 4919474.0};

TEST(ObservablesPredict, NoLightTimeIgnoresSagnac) {
    CircleSource src;
    for (bool sagnac : {false, true}) {
        // The options are carrier, light time and Sagnac, in that order. With light time off the
        // satellite is read at the reception epoch itself, so the offset is zero and the position
        // comes back unrotated, bit for bit, whichever way the last flag is set.
        auto p = obs::predict(src, sat("G05"), kReceiver, {1575.42e6, false, sagnac}, 1000.0);
        ASSERT_TRUE(p);
        EXPECT_EQ(p->transmit_offset_us, 0);
        EXPECT_EQ(p->transmit_time_j2000_s, 1000.0);
        EXPECT_EQ(p->sat_pos_ecef_m, src.observable_state_at_j2000_s(sat("G05"), 1000.0)->position_ecef_m);
    }
}

TEST(ObservablesPredict, LightTimeSolvesTravelAndDopplerSign) {
    CircleSource src;
    auto p = obs::predict(src, sat("G05"), kReceiver, {1575.42e6, true, true}, 1000.0);
    ASSERT_TRUE(p);
    const double tau = 1000.0 - p->transmit_time_j2000_s;
    // The emission epoch is a double near 1000 s, where neighbouring values lie about 1.1e-13 s
    // apart, or 0.03 mm of range. The 1 mm tolerance leaves room for that and still shows that the
    // travel time and the range belong together.
    EXPECT_NEAR(tau * obs::kSpeedOfLight_m_s, p->geometric_range_m, 1e-3);
    EXPECT_EQ(p->transmit_offset_us, std::llround(tau * 1e6));
    // A growing range lowers the received frequency, hence the minus sign: a satellite receding at
    // 100 m/s gives about -525.5 Hz on this carrier.
    EXPECT_NEAR(p->doppler_hz, -p->range_rate_m_s * 1575.42e6 / obs::kSpeedOfLight_m_s, 1e-6);
    EXPECT_GE(p->azimuth_deg, 0.0);
    EXPECT_LT(p->azimuth_deg, 360.0);
    // Range rate against a finite difference of light-time ranges.
    auto a = obs::predict(src, sat("G05"), kReceiver, {1575.42e6, true, true}, 1000.5);
    // The two receptions are exactly one second apart and centred on 1000 s, so the difference of
    // the ranges in metres is already the rate in metres a second and needs no division.
    auto b = obs::predict(src, sat("G05"), kReceiver, {1575.42e6, true, true}, 999.5);
    EXPECT_NEAR(a->geometric_range_m - b->geometric_range_m, p->range_rate_m_s, 0.05);
}

TEST(ObservablesPredict, OffsetRoundsAndSaturates) {
    // 0.0674999 s is 67,499.9 microseconds and goes up to 67,500. Halves move away from zero, so
    // -2.5 gives -3, where rounding to even would give -2.
    EXPECT_EQ(obs::round_half_away_i64(0.0674999 * 1e6), 67500);
    EXPECT_EQ(obs::round_half_away_i64(-2.5), -3);
    // 1e300 is far beyond the 64-bit limit of about 9.2e18, and converting such a double directly
    // is undefined in C++. The function has to clamp to the nearest end of the range first.
    EXPECT_EQ(obs::round_half_away_i64(1e300), INT64_MAX);
    EXPECT_EQ(obs::round_half_away_i64(-1e300), INT64_MIN);
}

// One refused call to predict. The field text serves both as the expected name in the error and as
// the label printed when a row fails.
struct BadInputCase {
    obs::Vec3 receiver;
    double t;
    double carrier;
    const char* field;
    veldrian_core::validate::FieldErrorKind kind;
};

TEST(ObservablesPredict, BadInputsNameTheirField) {
    using K = veldrian_core::validate::FieldErrorKind;
    CircleSource src;
    const double nan = std::nan("");
    // Putting the receiver on the satellite makes the range exactly zero. This works because the
    // loop runs with light time off and the row uses the same epoch, 0.0, so predict reads this
    // very position.
    const auto at_sat = src.observable_state_at_j2000_s(sat("G05"), 0.0)->position_ecef_m;
    // Rows three and four spoil the same field in two ways, which pins the kind apart from the
    // name: zero is finite but not positive, NaN is not finite. The last row is finite too, yet
    // the Earth's centre is refused as a receiver before any range is judged.
    const BadInputCase cases[] = {
        {{nan, 0, 0}, 0.0, 1e9, "receiver_ecef_m", K::NonFinite},
        {kReceiver, nan, 1e9, "t_rx_j2000_s", K::NonFinite},
        {kReceiver, 0.0, 0.0, "options.carrier_hz", K::NotPositive},
        {kReceiver, 0.0, nan, "options.carrier_hz", K::NonFinite},
        {at_sat, 0.0, 1e9, "geometric_range_m", K::NotPositive},
        {{0, 0, 0}, 0.0, 1e9, "receiver_ecef_m", K::OutOfRange},
    };
    for (const auto& c : cases) {
        auto p = obs::predict(src, sat("G05"), c.receiver, {c.carrier, false, true}, c.t);
        ASSERT_FALSE(p) << c.field;
        auto* e = std::get_if<obs::observables_error::InvalidInput>(&p.error().value);
        // get_if returns null when the error holds another alternative, so this has to stop the
        // test before e is dereferenced.
        ASSERT_NE(e, nullptr) << c.field;
        EXPECT_STREQ(e->field, c.field);
        EXPECT_EQ(e->kind, c.kind) << c.field;
    }
}

TEST(ObservablesPredict, ParallelBatchIsBitIdenticalAndKeepsFailures) {
    CircleSource src;
    std::vector<obs::PredictionRequest> reqs;
    for (int i = 0; i < 500; ++i) {
        // Of the 500 requests, ten ask for G99 and ten for G98, at positions 7 and 9 of every
        // block of fifty. The failures are thus spread over the whole batch and not gathered in
        // one stretch.
        const char* token = i % 50 == 7 ? "G99" : (i % 50 == 9 ? "G98" : "G12");
        // The integer division moves the receiver by one metre every hundred requests, and each
        // request has its own epoch. A result stored in the wrong slot would therefore differ from
        // the serial one.
        reqs.push_back({sat(token), {kReceiver[0] + (i / 100), kReceiver[1], kReceiver[2]}, 30.0 * i});
    }
    const obs::ObservableOptions o{1575.42e6, true, true};
    auto serial = obs::predict_batch(src, reqs, o);
    auto parallel = obs::predict_batch_parallel(src, reqs, o);
    ASSERT_EQ(serial.size(), reqs.size());
    // Exact equality over values and errors alike, with no tolerance: the order of the results and
    // every bit of them must not depend on how the work is divided.
    EXPECT_EQ(serial, parallel);
    // An absent ephemeris counts as a gap, whereas the refused input of G98 is a real error.
    // Request 8 lies between the two and still has to succeed.
    EXPECT_EQ(obs::is_gap(serial[7].error()), true);
    EXPECT_EQ(obs::is_gap(serial[9].error()), false);
    EXPECT_TRUE(serial[8]);
}

TEST(ObservablesPredict, RangesCheckOutputLengthFirstAndStopAtFirstFailure) {
    CircleSource src;
    std::vector<obs::RangePredictionRequest> reqs = {
        {sat("G01"), kReceiver, 0.0}, {sat("G99"), kReceiver, 0.0}, {sat("G02"), kReceiver, 0.0}};
    // Two output rows for three requests. The second request would fail with NoEphemeris, so
    // getting InvalidInput here shows that the length is compared before any request is evaluated.
    std::vector<obs::RangePredictionRow> out(2);
    auto r = obs::predict_ranges(src, reqs, {1.0, true, true}, out);
    ASSERT_FALSE(r);
    EXPECT_EQ(std::get<obs::observables_error::InvalidInput>(r.error().value).kind,
              veldrian_core::validate::FieldErrorKind::OutOfRange);
    // The rows are reset to their initial state, so that a row the call never reached can be told
    // by its zero range.
    out.assign(3, {});
    r = obs::predict_ranges(src, reqs, {1.0, true, true}, out);
    ASSERT_FALSE(r);
    EXPECT_TRUE(obs::is_gap(r.error()));
    // The row written before the failure keeps its result, and the one after it is untouched even
    // though G02 is available. After an error a caller can use only the rows ahead of the failing
    // request.
    EXPECT_GT(out[0].geometric_range_m, 2e7);
    EXPECT_EQ(out[2].geometric_range_m, 0.0);
}

TEST(ObservablesStatus, GapRuleAndEmissionErrorRows) {
    using namespace obs::observables_error;
    using veldrian_core::error::Error;
    EXPECT_TRUE(obs::is_gap({NoEphemeris{}}));
    // The same epoch error is judged by its wrapper: from the ephemeris it means there is no data
    // at that time and is a gap, from the media model it is not.
    EXPECT_TRUE(obs::is_gap({Ephemeris{Error(veldrian_core::error::EpochOutOfRange{})}}));
    EXPECT_FALSE(obs::is_gap({Ephemeris{Error::invalid_input("a b")}}));
    EXPECT_FALSE(obs::is_gap({Media{Error(veldrian_core::error::EpochOutOfRange{})}}));
    auto fe = veldrian_core::validate::FieldError::float_parse("lat", "x");
    auto mapped = obs::map_input_error(fe);
    EXPECT_EQ(mapped.display(), "invalid observable input lat: invalid float");
    auto batch = obs::EmissionMediaBatch::with_capacity(2);
    // An error row may still carry the position reached before the failure. The batch stores that
    // position but leaves the troposphere empty, and a row pushed with nullopt has neither. Each
    // push adds one entry to every column, so one index reads the same row in all of them.
    batch.push_error(obs::EmissionMediaBatch::Partial{{1, 2, 3}, 0.5}, mapped);
    batch.push_error(std::nullopt, {NoEphemeris{}});
    ASSERT_EQ(batch.size(), 2u);
    EXPECT_EQ(batch.positions_ecef_m()[0], (obs::Vec3{1, 2, 3}));
    EXPECT_FALSE(batch.positions_ecef_m()[1]);
    EXPECT_FALSE(batch.troposphere_m()[0]);
    EXPECT_EQ(batch.statuses()[1], obs::EmissionMediaStatus::Error);
}

std::vector<vel::VelocityObservation> predicted_rates(const CircleSource& src, const obs::Vec3& v, double drift,
                                                      std::initializer_list<const char*> tokens) {
    std::vector<vel::VelocityObservation> out;
    for (const char* t : tokens) {
        auto p = obs::predict(src, sat(t), kReceiver, {1575.42e6, true, true}, 500.0);
        // predict gives the rate for a receiver at rest. Motion along the line of sight shortens
        // the range and is subtracted, while a receiver clock drift appears as a range rate of
        // drift * c: 2e-9 adds about 0.6 m/s. The epoch is fixed at 500.0 above, so solves that
        // are to recover v must use it too.
        const double moving = p->range_rate_m_s - (p->los_unit[0] * v[0] + p->los_unit[1] * v[1] +
                                                   p->los_unit[2] * v[2]) + drift * obs::kSpeedOfLight_m_s;
        out.push_back({moving, 1575.42e6, 0.0, sat(t)});
    }
    return out;
}

TEST(Velocity, RecoversChosenVelocityAndDrift) {
    CircleSource src;
    const obs::Vec3 v = {12.5, -3.0, 7.25};
    // Six satellites for four unknowns, three velocity components and the drift, so the solution
    // is overdetermined and must still return the values put in.
    auto obsv = predicted_rates(src, v, 2e-9, {"G01", "G03", "G05", "G07", "G09", "G11"});
    auto s = vel::solve(src, obsv, kReceiver, {}, 500.0);
    ASSERT_TRUE(s) << s.error().message();
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(s->velocity_m_s[i], v[i], 1e-6);
    EXPECT_NEAR(s->clock_drift_s_s, 2e-9, 1e-15);
    EXPECT_EQ(s->used_sats.size(), 6u);
    auto still = vel::solve(src, predicted_rates(src, {0, 0, 0}, 0.0, {"G01", "G03", "G05", "G07"}), kReceiver, {},
                            500.0);
    ASSERT_TRUE(still);
    // Exact zeros are possible because an observation made without motion or drift equals the
    // predicted rate bit for bit. The solver then has nothing to explain, provided it predicts at
    // the same epoch and with the same settings.
    EXPECT_EQ(still->speed_m_s, 0.0);
    EXPECT_EQ(still->clock_drift_s_s, 0.0);
    for (const auto& [sv, r] : still->residuals) EXPECT_EQ(r, 0.0);
}

TEST(Velocity, RefusalsInOrder) {
    CircleSource src;
    const double nan = std::nan("");
    auto base = predicted_rates(src, {0, 0, 0}, 0.0, {"G01", "G03", "G05", "G07"});
    // This call breaks two rules at once, an empty list and a NaN receiver, and the empty list is
    // reported first. The next line keeps the receiver and shows its own refusal.
    EXPECT_EQ(vel::solve(src, {}, {nan, 0, 0}, {}, 0.0).error().kind(), "no_observations");
    EXPECT_EQ(vel::solve(src, base, {nan, 0, 0}, {}, 0.0).error().kind(), "invalid_receiver_state");
    auto dup = base;
    // The second G05 also carries a NaN rate and a zero carrier, yet the duplicate is what gets
    // named, so repeated satellites are looked for before the values are checked.
    dup.push_back({nan, 0, 0, sat("G05")});
    EXPECT_EQ(vel::solve(src, dup, kReceiver, {}, 500.0).error().message(), "duplicate observation for G05");
    auto three = base;
    three.pop_back();
    EXPECT_EQ(vel::solve(src, three, kReceiver, {}, 500.0).error().message(), "too few satellites: 3, required 4");
    auto gap = base;
    // The list still holds four observations, but G99 has no ephemeris and is dropped without an
    // error of its own. The count is taken afterwards, so three remain and the solve is refused.
    gap[3].satellite = sat("G99");
    EXPECT_EQ(vel::solve(src, gap, kReceiver, {}, 500.0).error().kind(), "too_few_satellites");
    auto carrier = base;
    // The carrier is needed to turn a Doppler shift into a range rate, so zero is refused there
    // and the satellite named. The same list read as range rates is accepted.
    carrier[1].carrier_hz = 0.0;
    EXPECT_EQ(vel::solve(src, carrier, kReceiver, {vel::VelocityObservable::Doppler}, 500.0).error().message(),
              "invalid carrier for G03");
    EXPECT_TRUE(vel::solve(src, carrier, kReceiver, {}, 500.0));
    std::vector<vel::VelocityRow> flat;
    // The third component is zero in every row, so nothing observes motion along that axis. Four
    // rows are enough by count, but the normal matrix has no inverse.
    for (int i = 0; i < 4; ++i) flat.push_back({{std::cos(i * 1.0), std::sin(i * 1.0), 0.0, 1.0}, 1.0, sat("G01")});
    EXPECT_EQ(vel::solve_rows(flat).error().message(), "singular geometry");
}

TEST(Velocity, DopplerConvertsToNegativeRangeRate) {
    CircleSource src;
    auto rates = predicted_rates(src, {0, 0, 0}, 0.0, {"G01", "G03", "G05", "G07"});
    // The inverse of the solver's conversion, D = -rate * f / c. The trip there and back rounds,
    // which is why the speed is only held under 1e-6 and not compared with zero.
    for (auto& o : rates) o.value = o.value * 1575.42e6 / (-obs::kSpeedOfLight_m_s);
    auto s = vel::solve(src, rates, kReceiver, {vel::VelocityObservable::Doppler}, 500.0);
    ASSERT_TRUE(s);
    EXPECT_LT(s->speed_m_s, 1e-6);
    // The covariance's corner is the drift term scaled twice by 1/c.
    std::vector<vel::VelocityRow> rows;
    for (int i = 0; i < 5; ++i) rows.push_back({{std::cos(i * 1.3), std::sin(i * 1.3), 0.2 * i, 1.0}, 0.0, sat("G01")});
    auto r = vel::solve_rows(rows);
    ASSERT_TRUE(r);
    // Element 15 is the last of the 4 by 4 matrix, the drift variance. Five rows with a drift
    // coefficient of 1 leave it at least 1/5 in metre units; one division by c gives about 7e-10,
    // still over the bound below, so both divisions are needed to pass.
    EXPECT_GT(r->covariance[15], 0.0);
    EXPECT_LT(r->covariance[15], 1e-15);
}

struct PseudorangeCase {
    double t_rx;
    double pseudorange_m;
    const char* field;
    veldrian_core::validate::FieldErrorKind kind;
};

TEST(ObservablesPlacement, TransmitEpochFromPseudorange) {
    using K = veldrian_core::validate::FieldErrorKind;
    CircleSource src;
    const double nan = std::nan("");
    // t_tx = t_rx - P / c - clock, the clock read once near the emission.
    auto t = obs::pseudorange_transmit_epoch_j2000_s(src, sat("G05"), 1000.0, 2.2e7);
    ASSERT_TRUE(t);
    // With these numbers P / c is about 0.0733841 s and the clock of G05 is 5e-6 s, which puts the
    // emission near 999.9266109 s.
    EXPECT_NEAR(*t, 1000.0 - 2.2e7 / obs::kSpeedOfLight_m_s - 5e-6, 1e-12);
    const PseudorangeCase cases[] = {
        {nan, 2.2e7, "t_rx_j2000_s", K::NonFinite},
        {1000.0, nan, "pseudorange_m", K::NonFinite},
        {1000.0, 0.0, "pseudorange_m", K::NotPositive},
    };
    for (const auto& c : cases) {
        auto r = obs::pseudorange_transmit_epoch_j2000_s(src, sat("G05"), c.t_rx, c.pseudorange_m);
        ASSERT_FALSE(r) << c.field;
        const auto& e = std::get<obs::observables_error::InvalidInput>(r.error().value);
        EXPECT_STREQ(e.field, c.field);
        EXPECT_EQ(e.kind, c.kind);
    }
    // G97 has a position but no clock. Without the clock the epoch cannot be corrected, and this
    // is reported as an absent ephemeris, not as a value uncorrected for the clock.
    auto no_clock = obs::pseudorange_transmit_epoch_j2000_s(src, sat("G97"), 1000.0, 2.2e7);
    ASSERT_FALSE(no_clock);
    EXPECT_EQ(no_clock.error().display(), "no ephemeris");
}

TEST(ObservablesPlacement, PlacedStateAddsTheSagnacTermOnly) {
    CircleSource src;
    // The travel time is simply the difference of the two given epochs, 0.07 s, and becomes the
    // 70,000 microseconds checked below. It is not solved from the range.
    const double t_tx = 999.93;
    const auto p = src.observable_state_at_j2000_s(sat("G05"), t_tx)->position_ecef_m;
    auto plain = obs::pseudorange_placed_state(src, sat("G05"), kReceiver, false, 1000.0, t_tx);
    auto rotating = obs::pseudorange_placed_state(src, sat("G05"), kReceiver, true, 1000.0, t_tx);
    ASSERT_TRUE(plain && rotating);
    EXPECT_EQ(plain->position_ecef_m, p);
    EXPECT_EQ(plain->range_m, plain->geometric_range_m);
    EXPECT_NEAR(plain->travel_time_s, 0.07, 1e-12);
    // The Sagnac term in metres, about -10 m for this geometry. It is added to range_m alone: the
    // geometric range is the same with and without rotation. The later check that it isn't zero
    // keeps the comparison from passing on an empty term.
    const double sagnac =
        obs::kEarthRotation_rad_s * (kReceiver[1] * p[0] - kReceiver[0] * p[1]) / obs::kSpeedOfLight_m_s;
    EXPECT_EQ(rotating->geometric_range_m, plain->geometric_range_m);
    EXPECT_NEAR(rotating->range_m - plain->range_m, sagnac, 1e-9);
    EXPECT_NE(sagnac, 0.0);
    auto geometry = obs::pseudorange_transmit_geometry(src, sat("G05"), kReceiver, true, 1000.0, t_tx);
    ASSERT_TRUE(geometry);
    EXPECT_EQ(geometry->transmit_offset_us, 70000);
    EXPECT_EQ(geometry->range_m, rotating->range_m);
    // The source has no velocity of its own: one-second central difference.
    auto state = obs::pseudorange_transmit_satellite_state(src, sat("G05"), kReceiver, true, 1000.0, t_tx);
    ASSERT_TRUE(state);
    // Half a second to each side makes the step one second, so the plain difference is the
    // velocity. The comparison is exact, hence the epochs must be formed just as the function
    // forms them.
    const auto ahead = src.observable_state_at_j2000_s(sat("G05"), t_tx + 0.5)->position_ecef_m;
    const auto behind = src.observable_state_at_j2000_s(sat("G05"), t_tx - 0.5)->position_ecef_m;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(state->sat_velocity_m_s[i], ahead[i] - behind[i]);
    EXPECT_EQ(state->sat_pos_ecef_m, state->emission_position_ecef_m);
    // The receiver sits on the satellite's emission position, so the geometric range is zero and
    // no line of sight exists.
    auto at_satellite = obs::pseudorange_placed_state(src, sat("G05"), p, true, 1000.0, t_tx);
    ASSERT_FALSE(at_satellite);
    EXPECT_EQ(at_satellite.error().display(), "invalid observable input geometric_range_m: not positive");
}

// Pseudoranges that place each satellite at its light-time emission epoch.
vel::PseudorangeMap light_time_pseudoranges(const CircleSource& src, std::initializer_list<const char*> tokens) {
    vel::PseudorangeMap out;
    for (const char* t : tokens) {
        auto p = obs::predict(src, sat(t), kReceiver, {1575.42e6, true, true}, 500.0);
        const double tau = 500.0 - p->transmit_time_j2000_s;
        // Chosen so that t_rx - P / c - clock gives back 500 - tau, the light-time emission epoch.
        // For G05 the clock shortens the pseudorange by about 1,499 m. The clock is dereferenced,
        // so G97 cannot be used here.
        out[sat(t)] = (tau - *p->sat_clock_s) * obs::kSpeedOfLight_m_s;
    }
    return out;
}

TEST(Velocity, PlacedGeometryAgreesWithPredictedGeometry) {
    CircleSource src;
    const obs::Vec3 v = {12.5, -3.0, 7.25};
    const auto tokens = {"G01", "G03", "G05", "G07", "G09", "G11"};
    auto rates = predicted_rates(src, v, 2e-9, tokens);
    auto pseudoranges = light_time_pseudoranges(src, tokens);
    // The placed rows carry the Earth rotation as a range term, the predictor
    // rotates the state (and leaves out the angle's change over the travel
    // time): the two agree to a millimetre a second.
    auto placed = vel::solve_placed(src, rates, kReceiver, {}, pseudoranges, 500.0);
    ASSERT_TRUE(placed) << placed.error().message();
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(placed->velocity_m_s[i], v[i], 1e-3);
    EXPECT_NEAR(placed->clock_drift_s_s, 2e-9, 1e-12);
    // A satellite without a pseudorange is left out.
    pseudoranges.erase(sat("G05"));
    auto fewer = vel::solve_placed(src, rates, kReceiver, {}, pseudoranges, 500.0);
    ASSERT_TRUE(fewer);
    EXPECT_EQ(fewer->used_sats.size(), 5u);
    EXPECT_EQ(std::count(fewer->used_sats.begin(), fewer->used_sats.end(), sat("G05")), 0);
    // Without light time the map is not used.
    const vel::VelocitySolveOptions no_light_time{vel::VelocityObservable::RangeRate, false, true};
    // With light time off an empty map is harmless and the results match exactly. With it on, as
    // in the next check, the empty map drops every satellite and the count falls to zero.
    EXPECT_EQ(vel::solve_placed(src, rates, kReceiver, no_light_time, {}, 500.0),
              vel::solve(src, rates, kReceiver, no_light_time, 500.0));
    EXPECT_EQ(vel::solve_placed(src, rates, kReceiver, {}, {}, 500.0).error().message(),
              "too few satellites: 0, required 4");
}

}  // namespace
