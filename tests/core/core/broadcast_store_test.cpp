// The broadcast orbit model, GLONASS integration and the store's record
// choice, where Python cannot reach: iteration counts, validation order,
// integration steps, window bounds and tie-breaks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "broadcast/orbit.hpp"
#include "fixtures.hpp"
#include "glonass/propagate.hpp"
#include "rinex_nav/store/store.hpp"
#include "rinex_nav_text.hpp"

namespace {

namespace bc = veldrian_core::broadcast;
namespace st = veldrian_core::rinex_nav::store;
using veldrian_core::id::GnssSatelliteId;
using veldrian_core::id::GnssSystem;
using namespace veldrian_test::nav_text;

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

// A valid orbit for the tests to copy and spoil. Its reference time is 424800 s of the week, the
// same as that of the clock below, so one instant is the origin of both.
bc::KeplerianElements elements() {
    bc::KeplerianElements e;
    e.sqrt_a = 5153.6;
    e.e = 0.01;
    e.m0 = 1.0;
    e.i0 = 0.96;
    e.omega0 = -3.1;
    e.omega = 0.7;
    e.omega_dot = -7.8e-9;
    e.toe_sow = 424800.0;
    return e;
}

bc::ClockPolynomial clock() { return bc::ClockPolynomial{1e-4, 1e-12, 0.0, 424800.0}; }

// Gives "ok" for a usable state, so one comparison covers both accepted and refused input.
std::string refusal(const std::expected<bc::BroadcastSatelliteState, veldrian_core::error::Error>& r) {
    return r ? std::string("ok") : r.error().display();
}

TEST(BroadcastOrbit, KeplerIterationsAndWeekWrap) {
    auto el = elements();
    el.m0 = 0.0;
    // Evaluated at the reference time itself, so no time has passed and the mean anomaly is
    // exactly m0. With m0 = 0 the eccentric anomaly is 0 as well and no iteration is counted.
    auto s = bc::satellite_state_unchecked(el, clock(), false, 3.986005e14, 7.2921151467e-5, el.toe_sow, 0.0);
    EXPECT_EQ(s.orbit.kepler_iterations, 0U);
    EXPECT_EQ(s.orbit.eccentric_anomaly, 0.0);
    el.m0 = 1.0;
    // A circular orbit has equal eccentric and mean anomalies, yet with m0 = 1 one pass is
    // counted. The count is part of the result, so a different starting value or stopping rule
    // would show here.
    el.e = 0.0;
    s = bc::satellite_state_unchecked(el, clock(), false, 3.986005e14, 7.2921151467e-5, el.toe_sow, 0.0);
    EXPECT_EQ(s.orbit.kepler_iterations, 1U);
    EXPECT_EQ(s.orbit.eccentric_anomaly, s.orbit.mk);
    // Half a week either way is left alone; the correction starts beyond it. 302400.5 becomes
    // -302399.5, the shorter way round to the same time of week.
    EXPECT_EQ(bc::wrap_week(302400.0), 302400.0);
    EXPECT_EQ(bc::wrap_week(-302400.0), -302400.0);
    EXPECT_EQ(bc::wrap_week(302400.5), 302400.5 - 604800.0);
}

TEST(BroadcastOrbit, CheckedEvaluationNamesTheFirstBadField) {
    const auto& g = bc::kGpsConstants;
    // The evaluation time may lie beyond the end of the week, here 700000 s, because the
    // difference from the reference time is wrapped. The reference time itself must stay below
    // 604800, as the next case shows.
    EXPECT_EQ(refusal(bc::satellite_state(elements(), clock(), g, false, 700000.0, 0.0)), "ok");
    auto el = elements();
    el.toe_sow = 604800.0;
    EXPECT_EQ(refusal(bc::satellite_state(el, clock(), g, false, 0.0, 0.0)), "invalid input: elements.toe_sow out of range");
    el = elements();
    // Two bad fields at once: the axis is reported first, and once it is restored the eccentricity
    // is named. An eccentricity of 1 is no longer an ellipse and is refused.
    el.e = 1.0;
    el.sqrt_a = 0.0;
    EXPECT_EQ(refusal(bc::satellite_state(el, clock(), g, false, 0.0, 0.0)), "invalid input: elements.sqrt_a not positive");
    el.sqrt_a = 5153.6;
    EXPECT_EQ(refusal(bc::satellite_state(el, clock(), g, false, 0.0, 0.0)), "invalid input: eccentricity out of range");
    auto zero_gm = g;
    zero_gm.gm_m3_s2 = 0.0;
    EXPECT_EQ(refusal(bc::satellite_state(elements(), clock(), zero_gm, false, 0.0, 0.0)),
              "invalid input: consts.gm_m3_s2 not positive");
    auto negative_rate = g;
    // The rotation rate has to be finite but its sign is free, unlike the gravitational constant,
    // which has to be positive.
    negative_rate.omega_e_rad_s = -1e-5;
    EXPECT_EQ(refusal(bc::satellite_state(elements(), clock(), negative_rate, false, 0.0, 0.0)), "ok");
    EXPECT_EQ(refusal(bc::satellite_state(elements(), clock(), g, false, 0.0, kNan)), "invalid input: tgd_s not finite");
    EXPECT_EQ(refusal(bc::satellite_state_cnav(elements(), {kNan, 0.0}, clock(), g, 0.0, 0.0)),
              "invalid input: rates.adot_m_s not finite");
}

TEST(BroadcastOrbit, GeostationaryBranchChangesOnlyNodeAndRotation) {
    const auto& b = bc::kBeidouConstants;
    // 1000 s after the reference time, so that the terms growing with time are not zero and the
    // two branches can differ.
    const double t = 424800.0 + 1000.0;
    const auto geo = bc::satellite_state_unchecked(elements(), clock(), true, b.gm_m3_s2, b.omega_e_rad_s, t, 0.0);
    const auto meo = bc::satellite_state_unchecked(elements(), clock(), false, b.gm_m3_s2, b.omega_e_rad_s, t, 0.0);
    EXPECT_EQ(geo.orbit.u, meo.orbit.u);
    EXPECT_EQ(geo.orbit.r, meo.orbit.r);
    EXPECT_NE(geo.orbit.omega_k, meo.orbit.omega_k);
    // The branch changes the node and adds rotations about the Earth's centre. Rotations keep
    // length, so the distance from the centre must agree even though the coordinates do not.
    EXPECT_NEAR(std::hypot(geo.orbit.x_m, geo.orbit.y_m, geo.orbit.z_m),
                std::hypot(meo.orbit.x_m, meo.orbit.y_m, meo.orbit.z_m), 1e-6);
}

TEST(BroadcastOrbit, CnavRelativisticTermUsesStatedAxis) {
    const auto& g = bc::kGpsConstants;
    const double t = 424800.0 + 3000.0;
    const auto plain = bc::satellite_state_unchecked(elements(), clock(), false, g.gm_m3_s2, g.omega_e_rad_s, t, 0.0);
    // An axis rate of 100 m/s over 3000 s moves the axis by 300 km, large enough to show any use
    // of the wrong axis. The mean motion n0 still comes from the stated axis.
    const auto cnav =
        bc::satellite_state_cnav_unchecked(elements(), {100.0, 0.0}, clock(), g.gm_m3_s2, g.omega_e_rad_s, t, 0.0);
    EXPECT_NE(cnav.orbit.a, plain.orbit.a);
    EXPECT_EQ(cnav.orbit.n0, plain.orbit.n0);
    // The relativistic term takes the stated square root of the axis, 5153.6, and not the one that
    // has drifted. Only the sine of the anomaly comes from the CNAV orbit.
    EXPECT_EQ(cnav.clock.dt_rel_s,
              bc::relativistic_clock_s(0.01, 5153.6, cnav.orbit.sin_e, g.gm_m3_s2));
}

TEST(GlonassPropagate, StepsAndLimits) {
    const veldrian_core::glonass::State6 s{-2.38e7, -8.9e6, 2.2e6, 228.9, 253.6, 3556.0};
    const std::array<double, 3> acc{-3.7e-9, 9.3e-10, -1.9e-9};
    // A time step too small to matter returns the input state itself, so a query at the reference
    // time reproduces the broadcast numbers bit for bit.
    for (double tk : {0.0, 1e-10}) EXPECT_EQ(*veldrian_core::glonass::propagate(s, acc, tk), s);
    // The integration is limited to 1860 s, the bound included; 1861 s is refused rather than
    // extrapolated.
    EXPECT_TRUE(veldrian_core::glonass::propagate(s, acc, 1860.0).has_value());
    EXPECT_EQ(veldrian_core::glonass::propagate(s, acc, 1861.0).error().display(), "invalid input: tk out of range");
    EXPECT_EQ(veldrian_core::glonass::propagate(s, acc, kNan).error().display(), "invalid input: tk not finite");
    // -125 s is two steps of -60 s and one of -5 s: the same as doing them in turn.
    auto a = *veldrian_core::glonass::propagate(s, acc, -60.0);
    a = *veldrian_core::glonass::propagate(a, acc, -60.0);
    a = *veldrian_core::glonass::propagate(a, acc, -5.0);
    // Exact equality holds because whole 60 s steps are taken first and the remainder last, with
    // the sign of the interval. Taking the 5 s step first would round differently.
    EXPECT_EQ(*veldrian_core::glonass::propagate(s, acc, -125.0), a);
    const veldrian_core::glonass::State6 zero{};
    // The gravity terms divide by the distance from the Earth's centre, so a state of zeros cannot
    // be integrated. It comes back unchanged instead of filled with values that are not numbers.
    EXPECT_EQ(*veldrian_core::glonass::propagate(zero, acc, 600.0), zero);
}

TEST(BroadcastStore, TimeOfWeek) {
    // J2000 is a Saturday noon and the week begins at the following midnight, 43200 s later. A
    // quarter second before that is 604799.75, a quarter second after it 0.25.
    EXPECT_EQ(st::BroadcastStore::time_of_week(43199.75, false), 604799.75);
    EXPECT_EQ(st::BroadcastStore::time_of_week(43200.25, false), 0.25);
    // The flag selects BeiDou time, 14 s behind GPS time: 1000.5 gives 562600.5 in GPS time and
    // 562586.5 here.
    EXPECT_EQ(st::BroadcastStore::time_of_week(1000.5, true), st::BroadcastStore::time_of_week(1000.5, false) - 14.0);
}

// A GPS LNAV record of G01 with the given epoch line, toe and knobs.
std::string gps_record(const std::string& epoch, double toe, double af0, double health = 0.0, double ura = 2.0,
                       double iode = 41.0, double ttm = 417618.0, const std::string& sat = "G01") {
    // Starts from a full set of valid fields and replaces the ones the tests vary. Indices run
    // through the record: three clock terms on the epoch line, then four values per line. Field 11
    // is thus the first value of the third orbit line, the reference time, and field 27 the first
    // of the seventh, the transmission time. The epoch text and toe are passed separately and have
    // to be kept consistent by the caller.
    auto f = gps_fields();
    f[0] = d19(af0);
    f[3] = d19(iode);
    f[11] = d19(toe);
    f[23] = d19(ura);
    f[24] = d19(health);
    f[27] = d19(ttm);
    return join(layout0_lines(sat + " " + epoch, f));
}

// Puts the header in front of the records and parses them as a version 3 file. It uses EXPECT
// because the ASSERT macros need a function that returns void.
st::BroadcastStore store_of(const std::string& body) {
    auto s = st::BroadcastStore::from_nav(v3_header() + body);
    EXPECT_TRUE(s.has_value());
    return std::move(*s);
}

constexpr double kToe = 613130400.0;  // 2019-06-06 22:00 GPS, toe 424800 of week 2056
const GnssSatelliteId kG01{GnssSystem::Gps, 1};

TEST(BroadcastStore, GpsWindowBoundIsInclusive) {
    const auto s = store_of(gps_record("2019 06 06 22 00 00", 424800.0, 1e-4));
    // The window for GPS is 7201 s either side of the reference time, both ends included.
    EXPECT_NE(s.select(kG01, kToe + 7201.0), nullptr);
    EXPECT_NE(s.select(kG01, kToe - 7201.0), nullptr);
    EXPECT_EQ(s.select(kG01, kToe + 7201.5), nullptr);
    // A time that is not a number selects no record and raises no error, so a caller that has to
    // tell the two apart must check its input.
    EXPECT_EQ(s.select(kG01, kNan), nullptr);
    const auto q = [](double t) { return *veldrian_core::astro::time::exact::ExactEpoch::from_binary_j2000_seconds(t); };
    EXPECT_NE(s.select_record_at_epoch_query(kG01, q(kToe + 7201.0)), nullptr);
    // The exact form has the same inclusive bound. A microsecond is still resolved at this size,
    // where neighbouring doubles are about 0.12 microseconds apart.
    EXPECT_EQ(s.select_record_at_epoch_query(kG01, q(kToe + 7201.0 + 1e-6)), nullptr);
}

TEST(BroadcastStore, EqualDistanceGoesToTheLaterTransmission) {
    // The two reference times lie 3600 s before and after the query, so distance cannot decide.
    // The transmission times, 414000 and 421200, do, and the second record wins with its clock of
    // 2e-4.
    const auto s = store_of(gps_record("2019 06 06 21 00 00", 421200.0, 1e-4, 0, 2, 40, 414000.0) +
                            gps_record("2019 06 06 23 00 00", 428400.0, 2e-4, 0, 2, 42, 421200.0));
    const auto* r = s.select(kG01, kToe);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->clock.af0, 2e-4);
}

// The choice a thread that has asked nothing before makes: nothing
// remembered from earlier queries can stand in for the walk over records.
const veldrian_core::rinex_nav::BroadcastRecord* fresh_choice(const st::BroadcastStore& s, GnssSatelliteId sat,
                                        const veldrian_core::astro::time::exact::ExactEpochQuery& q) {
    const veldrian_core::rinex_nav::BroadcastRecord* r = nullptr;
    // The join comes before the return, so the references captured by the thread stay alive and
    // its write to r is visible here. The price is a new thread for every call.
    std::thread([&] { r = s.select_record_at_epoch_query(sat, q); }).join();
    return r;
}

// Selection may remember earlier answers, so every answer is compared with one made on a new
// thread. Three satellites with different windows are asked at and around each point where the
// right record can change, in three orders and with two other stores asked in between. Results are
// compared as pointers: a record with equal content at another place in the store would count as a
// wrong choice.
TEST(BroadcastStore, RememberedExactChoiceIsTheFreshChoice) {
    using veldrian_core::astro::time::exact::ExactEpoch;
    using veldrian_core::astro::time::exact::ExactEpochQuery;
    // Half a second in attoseconds. Twice this is one whole second, the first value the fraction
    // may not take.
    constexpr std::uint64_t kHalf = 500'000'000'000'000'000ULL;
    // GPS records two hours apart and a repeat of one with another clock
    // (equal distances), Galileo records (after their toe only) and BeiDou
    // records (BDT, 14 s off GPS).
    const std::string gps = gps_record("2019 06 06 20 00 00", 417600.0, 1e-4, 0, 2, 39, 410400.0) +
                            gps_record("2019 06 06 22 00 00", 424800.0, 2e-4, 0, 2, 40, 417600.0) +
                            gps_record("2019 06 06 22 00 00", 424800.0, 3e-4, 0, 2, 41, 417620.0) +
                            gps_record("2019 06 07 00 30 00", 433800.0, 4e-4, 0, 2, 42, 426600.0);
    std::string galileo = gps_record("2019 06 06 21 10 00", 421800.0, 5e-4, 0, 2, 43, 417600.0, "E11") +
                          gps_record("2019 06 06 21 20 00", 422400.0, 6e-4, 0, 2, 44, 418000.0, "E11");
    auto beidou_fields = gps_fields();
    // BeiDou counts its weeks 1356 later than GPS, so GPS week 2056 is written as 700. The
    // reference times of these records are in BeiDou time.
    beidou_fields[21] = d19(2056.0 - 1356.0);
    const auto beidou = [&](const std::string& epoch, double toe, double af0) {
        auto f = beidou_fields;
        f[0] = d19(af0);
        f[11] = d19(toe);
        return join(layout0_lines("C11 " + epoch, f));
    };
    const std::string bds = beidou("2019 06 06 21 00 00", 421200.0, 7e-4) + beidou("2019 06 06 23 00 00", 428400.0, 8e-4);
    auto store = store_of(gps + galileo + bds);
    // Keeps unusable records in the running, so that the comparison is about time and tie-breaks
    // alone.
    store.exclude_unusable = false;
    // Another store asked in turn, and a third that pushes one of them out.
    auto other = store_of(gps_record("2019 06 06 21 00 00", 421200.0, 9e-4, 0, 2, 45, 414000.0));
    auto third = store_of(gps_record("2019 06 06 23 00 00", 428400.0, 1e-5, 0, 2, 46, 421200.0));
    // Four GPS, two Galileo and two BeiDou records. A record lost in parsing would quietly remove
    // some of the cases below.
    ASSERT_EQ(store.records.size(), 8U);

    // Every window edge, toe and midpoint, one attosecond either side and on it.
    const std::int64_t gps_week = std::int64_t{2056} * 604800 - 630763200;
    const std::int64_t bdt_week = std::int64_t{700} * 604800 + 189345600;
    // toes are in the satellite's own time scale; adding shift, 14 s for BeiDou, gives GPS time.
    // window is the half-width of the selection window in seconds.
    struct Sat {
        GnssSatelliteId id;
        std::vector<std::int64_t> toes;
        std::int64_t shift;
        std::int64_t window;
    };
    const std::vector<Sat> sats = {
        {kG01, {gps_week + 417600, gps_week + 424800, gps_week + 433800}, 0, 7201},
        {{GnssSystem::Galileo, 11}, {gps_week + 421800, gps_week + 422400}, 0, 14400},
        {{GnssSystem::BeiDou, 11}, {bdt_week + 421200, bdt_week + 428400}, 14, 21601},
    };
    for (const Sat& sat : sats) {
        std::vector<std::pair<std::int64_t, std::uint64_t>> instants;  // twice the instant, in seconds and attoseconds
        // Takes an instant in half seconds, so that midpoints between whole seconds stay integers,
        // and adds it together with its two neighbours one attosecond away.
        const auto around = [&](std::int64_t twice) {
            // Integer division rounds towards zero, so negative values need their own form to
            // round down: -3 gives -2 seconds, and the half second left over makes -1.5.
            const std::int64_t seconds = twice >= 0 ? twice / 2 : -((-twice + 1) / 2);
            const std::uint64_t half = (twice - 2 * seconds) != 0 ? kHalf : 0;
            instants.emplace_back(seconds, half);
            // On a whole second the step back has to borrow: the previous second with a fraction
            // of 10^18 - 1. On a half second it is enough to take one from the fraction.
            instants.emplace_back(half == 0 ? seconds - 1 : seconds, half == 0 ? 2 * kHalf - 1 : half - 1);
            instants.emplace_back(seconds, half + 1);
        };
        for (const std::int64_t toe : sat.toes) {
            // Both window edges and the reference time in GPS time, and for BeiDou also the lower
            // edge without the 14 s, where a forgotten shift would move the choice.
            for (const std::int64_t edge : {toe + sat.shift - sat.window, toe + sat.shift, toe + sat.shift + sat.window,
                                            toe - sat.window}) {
                around(2 * edge);
            }
            // The sum of two reference times is already twice their midpoint, so it is not doubled
            // again. A time paired with itself gives the time itself.
            for (const std::int64_t other_toe : sat.toes) around(toe + other_toe);
        }
        std::sort(instants.begin(), instants.end());
        // Forwards, backwards and shuffled. Each order leaves a different earlier answer in memory
        // when a boundary is crossed. The shuffle is seeded with the satellite number, so a
        // failure can be repeated.
        std::vector<std::vector<std::pair<std::int64_t, std::uint64_t>>> walks = {instants, instants, instants};
        std::reverse(walks[1].begin(), walks[1].end());
        std::shuffle(walks[2].begin(), walks[2].end(), std::mt19937_64(sat.id.prn));
        std::size_t found = 0;
        for (const auto& walk : walks) {
            for (const auto& [seconds, atto] : walk) {
                const ExactEpochQuery q(*ExactEpoch::from_parts(seconds, atto));
                const auto* chosen = store.select_record_at_epoch_query(sat.id, q);
                EXPECT_EQ(chosen, fresh_choice(store, sat.id, q)) << sat.id.prn << " at " << seconds << " + " << atto;
                // Asked again, through a query of the same value but not the same object.
                const ExactEpochQuery again(*ExactEpoch::from_parts(seconds, atto));
                EXPECT_EQ(store.select_record_at_epoch_query(sat.id, again), chosen);
                // Asking the other stores between two queries of the first makes an answer
                // remembered for one store a possible wrong answer for the next.
                EXPECT_EQ(other.select_record_at_epoch_query(sat.id, q), fresh_choice(other, sat.id, q));
                EXPECT_EQ(third.select_record_at_epoch_query(sat.id, q), fresh_choice(third, sat.id, q));
                found += chosen != nullptr ? 1 : 0;
            }
        }
        // Two null pointers are equal, so without this the loop would also pass if no query ever
        // found a record.
        EXPECT_GT(found, 0U) << sat.id.prn;
    }
}

TEST(BroadcastStore, UnhealthyNearestGivesNothing) {
    const auto s = store_of(gps_record("2019 06 06 21 00 00", 421200.0, 1e-4, 0, 2, 40, 414000.0) +
                            gps_record("2019 06 06 22 00 00", 424800.0, 2e-4, 1.0, 2, 41, 417600.0));
    // The nearest record is the unhealthy one, 60 s away. It is chosen first and rejected
    // afterwards, with no fallback to the healthy record of 21:00, although that one is inside its
    // window.
    EXPECT_EQ(s.select(kG01, kToe + 60.0), nullptr);
    EXPECT_FALSE(s.state_with_group_delay_selected(kG01, kToe, kToe).has_value());
    // At 21:10 the healthy record is 600 s away and the unhealthy one 3000 s, so the choice falls
    // on a usable record.
    EXPECT_NE(s.select(kG01, kToe - 3000.0), nullptr);
}

TEST(BroadcastStore, AccuracyAboveTheUraBoundIsUnusable) {
    // An accuracy of 192 m is the last usable value; 192.1 m makes the record unusable.
    EXPECT_NE(store_of(gps_record("2019 06 06 22 00 00", 424800.0, 1e-4, 0, 192.0)).select(kG01, kToe), nullptr);
    EXPECT_EQ(store_of(gps_record("2019 06 06 22 00 00", 424800.0, 1e-4, 0, 192.1)).select(kG01, kToe), nullptr);
}

TEST(BroadcastStore, RepeatedRecordIsHeldTwiceOrderedOnce) {
    const std::string rec = gps_record("2019 06 06 22 00 00", 424800.0, 1e-4);
    const auto s = store_of(rec + rec);
    // Parsing keeps both copies in records, while the order used for selection lists one of them.
    // The two sizes must therefore not be assumed equal.
    EXPECT_EQ(s.records.size(), 2U);
    EXPECT_EQ(s.keplerian_order.size(), 1U);
}

TEST(BroadcastStore, IssueMatchedSelection) {
    const auto s = store_of(gps_record("2019 06 06 21 00 00", 421200.0, 1e-4, 0, 2, 40, 414000.0) +
                            gps_record("2019 06 06 22 00 00", 424800.0, 2e-4, 0, 2, 41, 417600.0));
    ASSERT_NE(s.select_by_iode_at(kG01, 40, kToe), nullptr);
    // At kToe the 22:00 record is the nearest, but the issue number asks for the 21:00 one, and
    // the number decides. An issue that no record carries gives a null pointer and not the nearest
    // record.
    EXPECT_EQ(s.select_by_iode_at(kG01, 40, kToe)->clock.af0, 1e-4);
    EXPECT_EQ(s.select_by_iode_at(kG01, 43, kToe), nullptr);
    EXPECT_EQ(s.select_by_iode_at(kG01, 40, kNan), nullptr);
    const auto state = s.state_by_iode_at(kG01, 40, kToe);
    ASSERT_TRUE(state.has_value());
    // The clock also contains drift and relativistic terms, so it is compared with the offset to
    // within a microsecond. That still tells it clearly from the 2e-4 of the other record.
    EXPECT_NEAR(state->clock_s, 1e-4, 1e-6);
}

TEST(BroadcastStore, VarianceAndGroupDelay) {
    const auto s = store_of(gps_record("2019 06 06 22 00 00", 424800.0, 1e-4, 0, 2.0));
    // 5.76 is 2.4 squared, although the record states 2.0 m: the variance comes from a larger
    // bound and not from the stated value itself.
    EXPECT_EQ(s.ephemeris_variance_m2(kG01, kToe), 5.76);
    // A satellite without a record gives a variance of 0, which must not be read as a perfect
    // orbit.
    EXPECT_EQ(s.ephemeris_variance_m2(GnssSatelliteId{GnssSystem::Gps, 2}, kToe), 0.0);
    EXPECT_EQ(*s.single_frequency_group_delay_s(kG01, kToe), 5.587935447693E-09);
    EXPECT_EQ(s.clock_relativity_s(kG01, kToe).kind, veldrian_core::sp3::interp::ClockRelativity::Kind::Unavailable);
    EXPECT_TRUE(s.clock_includes_relativity());
    const auto v = s.velocity_at_j2000_s(kG01, kToe);
    // There are two layers: the outer one tells whether the call failed, the inner one whether
    // there is a velocity. Both are tested before the double dereference below.
    ASSERT_TRUE(v.has_value() && v->has_value());
    EXPECT_NEAR(std::hypot((**v)[0], (**v)[1], (**v)[2]), 3000.0, 1000.0);
    // Exact-epoch forms refuse an unrepresentable selection time.
    const auto epoch = *veldrian_core::astro::time::exact::ExactEpoch::from_parts(613130400, 0);
    // The epoch is valid and equals kToe; it is the separate selection time that is not a number.
    // Unlike select, which returns null for it, this form reports an error.
    const auto out = s.try_position_clock_group_delay_selected_at_exact_epoch(kG01, epoch, kNan);
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(out.error().display(), "epoch out of range");
}

TEST(BroadcastStore, ObservableBatchLengthMismatch) {
    const auto s = store_of(gps_record("2019 06 06 22 00 00", 424800.0, 1e-4));
    const GnssSatelliteId sats[] = {kG01, kG01, kG01};
    const double epochs[] = {kToe, kToe};
    // Three satellites against two epochs. The call is refused as a whole, and the message has to
    // name the argument whose length is wrong.
    const auto r = s.observable_states_at_j2000_s(sats, epochs);
    ASSERT_FALSE(r.has_value());
    EXPECT_NE(r.error().display().find("epochs_j2000_s"), std::string::npos);
}

// Reads a whole navigation file from the fixture directory into memory. A file that cannot be
// opened gives empty text rather than an exception.
std::string fixture(const char* name) {
    std::ifstream in(veldrian_test::fixtures_dir() / "rinex-nav" / name);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST(BroadcastStore, GlonassIssueOfDataIsMoscowQuarterHours) {
    veldrian_core::rinex_nav::GlonassRecord r;
    // The issue is the Moscow time of day, UTC plus three hours, in units of 900 s, rounded to the
    // nearest. 03:07:29 is 11249 s, or 12.499 units, and gives 12; one second later it is exactly
    // 12.5 and gives 13.
    r.toe_utc_j2000_s = 404913600.0 + 449.0;  // 2012-10-31 00:07:29 UTC
    EXPECT_EQ(st::BroadcastStore::glonass_iod(r), 12U);
    r.toe_utc_j2000_s += 1.0;
    EXPECT_EQ(st::BroadcastStore::glonass_iod(r), 13U);
}

TEST(BroadcastStore, SsrStatesMatchTheirIssueOfData) {
    const auto s = st::BroadcastStore::from_nav(fixture("Allo223mA.22h"));
    ASSERT_TRUE(s.has_value());
    const GnssSatelliteId s36{GnssSystem::Sbas, 36};
    const double t = 713491184.0;  // 2022-08-11 11:59:44, GPS second of week 388784
    // The issue number is the record's second of week in units of 16 s, modulo 512: 388784 / 16 =
    // 24299, which leaves 235.
    const auto by_time = s->sbas_ssr_state(s36, (388784 / 16) % 512, false, t + 10.0, t);
    ASSERT_TRUE(by_time.has_value());
    EXPECT_NEAR(by_time->position_m[0], 42003688.0, 1.0);
    // A number one higher matches no record, and the answer is empty instead of the nearest state.
    // The value 512 further down cannot come out of a modulo 512 and has no match either.
    EXPECT_FALSE(s->sbas_ssr_state(s36, (388784 / 16) % 512 + 1, false, t, t).has_value());
    EXPECT_FALSE(s->sbas_ssr_state(s36, 256, true, t, t).has_value());
    EXPECT_FALSE(s->sbas_ssr_state(s36, 512, false, t, t).has_value());
    EXPECT_FALSE(s->sbas_ssr_state(s36, (388784 / 16) % 512, false, t, kNan).has_value());
    const auto q = *veldrian_core::astro::time::exact::ExactEpoch::from_binary_j2000_seconds(t);
    const auto exact = s->sbas_ssr_state_at_query(s36, (388784 / 16) % 512, false, q, q);
    ASSERT_TRUE(exact.has_value());
    // The double and the exact query must choose the same record and evaluate it identically, so
    // the positions are compared without tolerance.
    EXPECT_EQ(exact->position_m, s->sbas_ssr_state(s36, (388784 / 16) % 512, false, t, t)->position_m);

    const auto g = st::BroadcastStore::from_nav(fixture("brdc3050.12g"));
    ASSERT_TRUE(g.has_value());
    const auto& r = g->glonass_records.front();
    const double toe = r.toe_gpst_j2000_s();
    const auto state = g->glonass_ssr_state(r.satellite, st::BroadcastStore::glonass_iod(r), toe, toe);
    ASSERT_TRUE(state.has_value());
    // At the record's own reference time the propagation interval is zero, so the broadcast
    // position comes back exactly. The velocity is allowed a small difference of 1 mm/s.
    EXPECT_EQ(state->position_m, r.position_m);
    EXPECT_NEAR(state->velocity_m_s[0], r.velocity_m_s[0], 1e-3);
    EXPECT_FALSE(g->glonass_ssr_state(r.satellite, st::BroadcastStore::glonass_iod(r) + 1, toe, toe).has_value());
}

// The GLONASS or SBAS choice a thread that has asked nothing before makes.
template <class Ask>
auto fresh_nearest(Ask ask) {
    // Value-initialised before the thread writes it, so the type returned by ask has to have a
    // default value. The join below makes the result visible to the caller.
    decltype(ask()) r{};
    std::thread([&] { r = ask(); }).join();
    return r;
}

// Queries around every record epoch of the satellite: on it, on the window
// edges and on the midpoints to the neighbouring epochs, with a microsecond
// either side. Each is an offset of one epoch, so that queries of different
// values share their epoch.
std::vector<veldrian_core::astro::time::exact::ExactEpochQuery> queries_around(std::vector<double> epochs,
                                                                               double window) {
    using veldrian_core::astro::time::exact::ExactEpoch;
    using veldrian_core::astro::time::exact::ExactEpochQuery;
    // The midpoints are taken between neighbours in the vector, so it must be in time order. It
    // must not be empty either, since the first epoch is the base of all offsets.
    std::sort(epochs.begin(), epochs.end());
    std::vector<double> offsets;
    for (std::size_t i = 0; i < epochs.size(); ++i) {
        // Offsets count from the earliest epoch. For epochs 0 and 1800 with a window of 1800 they
        // are -1800, 0, 1800 and the midpoint 900, then 0, 1800 and 3600: seven offsets, and 21
        // queries with the microsecond neighbours.
        const double e = epochs[i] - epochs.front();
        for (const double at : {e - window, e, e + window}) offsets.push_back(at);
        if (i + 1 < epochs.size()) offsets.push_back(0.5 * (e + (epochs[i + 1] - epochs.front())));
    }
    const ExactEpochQuery base(*ExactEpoch::from_binary_j2000_seconds(epochs.front()));
    std::vector<ExactEpochQuery> out;
    for (const double o : offsets) {
        // The sum is added to one base query, so the stored epoch stays the same and only the
        // offset changes. A memory that compared epochs alone would return a stale choice here.
        for (const double d : {-1e-6, 0.0, 1e-6}) out.push_back(*base.checked_add_binary_seconds(o + d));
    }
    return out;
}

TEST(BroadcastStore, RememberedGlonassAndSbasChoicesAreTheFreshChoices) {
    using veldrian_core::astro::time::exact::ExactEpochQuery;
    for (const char* name : {"brdc3050.12g", "Allo223mA.22h"}) {
        auto store = *st::BroadcastStore::from_nav(fixture(name));
        // A second store of the same records asked in turn.
        auto other = *st::BroadcastStore::from_nav(fixture(name));
        // Each fixture is treated as one kind: GLONASS if it holds any such records, otherwise
        // SBAS. The kind decides both the selection function and the window.
        const bool glonass = !store.glonass_records.empty();
        ASSERT_TRUE(glonass || !store.sbas_records.empty()) << name;
        std::vector<GnssSatelliteId> sats;
        for (const auto& r : store.glonass_records) sats.push_back(r.satellite);
        for (const auto& r : store.sbas_records) sats.push_back(r.satellite);
        std::sort(sats.begin(), sats.end());
        // unique removes only neighbouring duplicates, which is why the list is sorted first.
        sats.erase(std::unique(sats.begin(), sats.end()), sats.end());
        std::size_t found = 0;
        for (const GnssSatelliteId sat : sats) {
            std::vector<double> epochs;
            for (const auto& r : store.glonass_records) {
                if (r.satellite == sat) epochs.push_back(r.toe_gpst_j2000_s());
            }
            for (const auto& r : store.sbas_records) {
                if (r.satellite != sat) continue;
                epochs.push_back(st::BroadcastStore::exact_sbas_epoch_query(r)->j2000_seconds());
            }
            // Returns the place of the chosen record in its store, or -1 for none. Pointers from
            // two stores with the same records would differ, while their indices can be compared.
            const auto position = [&](const st::BroadcastStore& s, const ExactEpochQuery& q) -> std::ptrdiff_t {
                if (glonass) {
                    const auto* r = s.select_glonass_at_epoch_query(sat, q);
                    return r == nullptr ? -1 : r - s.glonass_records.data();
                }
                const auto* r = s.select_sbas_at_epoch_query(sat, q);
                return r == nullptr ? -1 : r - s.sbas_records.data();
            };
            // The window is 1800 s for GLONASS and 360 s for SBAS; both have to follow the store's
            // own limits, or the queries would miss the edges.
            for (const auto& q : queries_around(epochs, glonass ? 1800.0 : 360.0)) {
                for (const bool exclude : {true, false}) {
                    // Switching the setting between two otherwise equal queries checks that a
                    // choice remembered under one setting is not returned under the other. Both
                    // stores are switched, since their answers are compared below.
                    store.exclude_unusable = exclude;
                    other.exclude_unusable = exclude;
                    const auto fresh = fresh_nearest([&] { return position(store, q); });
                    EXPECT_EQ(position(store, q), fresh) << name << " " << sat.prn << " at " << q.j2000_seconds();
                    // The same query again, then one of the same value that is another object.
                    EXPECT_EQ(position(store, q), fresh);
                    // Rebuilt from the same epoch and offset, so it is equal in value but lies at
                    // another address.
                    const ExactEpochQuery again(q.epoch(), q.offset());
                    EXPECT_EQ(position(store, again), fresh);
                    EXPECT_EQ(position(other, q), fresh);
                    found += fresh >= 0 ? 1 : 0;
                }
            }
        }
        // Guards against a run in which every answer was -1 and the comparisons agreed on nothing.
        EXPECT_GT(found, 0U) << name;
    }
}

TEST(BroadcastStore, GlonassChannelsLastRecordWins) {
    const auto s = st::BroadcastStore::from_nav(fixture("brdc3050.12g"));
    ASSERT_TRUE(s.has_value());
    // One channel per satellite, although a satellite has many records in the file; a later record
    // replaces an earlier one. Channel numbers are signed, as satellite 14 shows.
    const auto channels = s->glonass_frequency_channels();
    EXPECT_EQ(channels.at(3), 5);
    EXPECT_EQ(channels.at(14), -7);
    EXPECT_FALSE(s->glonass_order.empty());
    EXPECT_EQ(s->message_preference, st::NavMessagePreference::PreferLegacy);
}

}  // namespace
