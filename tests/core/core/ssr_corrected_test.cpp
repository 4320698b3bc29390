// The SSR-corrected broadcast ephemeris over a real navigation file: the
// correction geometry, freshness, size, provider and fallback rules, the
// antenna offset of centre-of-mass corrections, and the solvers' view.
#include "ssr/corrected.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures.hpp"
#include "rinex_nav_text.hpp"
#include "spp/inputs.hpp"
#include "spp/solve.hpp"
#include "spp/ut1_tracked.hpp"

namespace {

using namespace veldrian_core;
using namespace veldrian_core::ssr;
using astro::time::TimeScale;
using id::GnssSatelliteId;
using id::GnssSystem;
using rtcm::SsrKind;
using rtcm::ssr::SsrMessage;
using Vec3 = std::array<double, 3>;

// A file that cannot be opened yields an empty string and no error here, so a missing fixture
// shows up later, when the caller parses the text.
std::string read_text(const std::string& folder, const char* name) {
    std::ifstream in(veldrian_test::fixtures_dir() / folder / name);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

const BroadcastStore& nav() {
    // Parsed on the first call and then shared by the tests of this process, which is why it is
    // handed out as const.
    static const BroadcastStore store = *BroadcastStore::from_nav(read_text("rinex-nav", "INS_1581.19N"));
    return store;
}

const antex::Antex& igs05() {
    // Static storage also keeps the address valid for the whole run; the tests store a pointer to
    // this product in satellite_antennas.
    static const antex::Antex product = *antex::Antex::parse(read_text("antex", "igs05.atx"));
    return product;
}

// G02's toe, 2019-06-07 22:00 GPS time (week 2056, 424800 s).
constexpr double kT = 613130400.0;
constexpr double kC = 299792458.0;
// A message carries only seconds of the week, so the receiver's week completes them: 424800 s in
// week 2056 is kT.
const SsrWeekTow kReceiver{424800.0, 2056, TimeScale::Gpst};
const GnssSatelliteId kG01 = *GnssSatelliteId::make(GnssSystem::Gps, 1);
const GnssSatelliteId kG02 = *GnssSatelliteId::make(GnssSystem::Gps, 2);

// The defaults describe a zero correction for G02 with the issue of its broadcast record at kT. A
// list written {{}} therefore holds one such correction and is not empty.
struct Correction {
    std::uint8_t satellite = 2;
    std::uint32_t iode = 66;
    std::int32_t radial = 0;  // 0.1 mm, as transmitted
    std::int32_t c0 = 0;      // 0.1 mm
};

// A GPS combined orbit and clock message of provider 7 at `epoch_time`.
SsrMessage combined(std::vector<Correction> corrections, std::uint32_t epoch_time = 424800, bool regional = false) {
    SsrMessage m;
    m.message_number = 1060;
    m.system = GnssSystem::Gps;
    m.kind = SsrKind::CombinedOrbitClock;
    m.header.epoch_time = epoch_time;
    // This flag is what makes the corrections regional, and the corrected source then accepts them
    // only from a provider it has been told to allow.
    m.header.satellite_reference_datum = regional;
    m.header.provider_id = 7;
    m.header.solution_id = 1;
    m.header.iod_ssr = 2;
    for (const auto& c : corrections) {
        // Orbit and clock get one entry per satellite in the same order. Rates and accuracy index
        // are left at their defaults, so the corrections do not change with time.
        m.orbit.push_back({.satellite_id = c.satellite, .iode = c.iode, .iod_crc = {}, .radial = c.radial});
        m.clock.push_back({.satellite_id = c.satellite, .c0 = c.c0});
    }
    m.header.satellite_count = static_cast<std::uint8_t>(corrections.size());
    return m;
}

SsrCorrectionStore store_with(const SsrMessage& m, OrbitReferencePoint point = OrbitReferencePoint::AntennaPhaseCenter) {
    SsrCorrectionStore store(point);
    // EXPECT is needed in place of ASSERT because a fatal assertion returns without a value, which
    // a function returning a store cannot do. The message epoch has to fit kReceiver.
    EXPECT_TRUE(store.ingest_ssr(m, kReceiver));
    return store;
}

// The vector must not be zero, since the length is used as a divisor without a check.
Vec3 unit(const Vec3& v) {
    const double n = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    return {v[0] / n, v[1] / n, v[2] / n};
}
Vec3 minus(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
double norm(const Vec3& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }
double dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

TEST(SsrCorrected, ZeroCorrectionIsTheBroadcastState) {
    const auto store = store_with(combined({{}}));
    const SsrCorrectedEphemeris source(nav(), store);
    const auto corrected = source.position_clock_at_j2000_s(kG02, kT);
    const auto plain = nav().state_with_group_delay_selected(kG02, kT, kT);
    ASSERT_TRUE(corrected && plain);
    // With a zero correction the orbit has to match the broadcast position to within a micrometre,
    // so the correction frame adds nothing of its own.
    EXPECT_LT(norm(minus(corrected->position_ecef_m, plain->position_ecef_m)), 1e-6);
    // The relativistic term comes from the perturbed orbit's r.v here and from
    // the eccentric anomaly there: a few millimetres apart.
    EXPECT_NEAR(corrected->clock_s, plain->clock_s, 3e-11);
    EXPECT_DOUBLE_EQ(*source.single_frequency_group_delay_s(kG02, kT), -2.048909664154e-8);
    // Provider 7 and solution 1 are the values combined writes into the header.
    EXPECT_EQ(source.applied_orbit_clock_solution(kG02, kT), (SsrSolution{SsrSource::RtcmSsr, 7, 1}));
    // The message states no accuracy index, and the variance for that case is 0.15 m squared,
    // 0.0225.
    EXPECT_DOUBLE_EQ(source.ephemeris_variance_m2(kG02, kT), 0.0225);
}

TEST(SsrCorrected, RadialAndClockCorrectionsMoveTheState) {
    const SsrCorrectedEphemeris zero_source(nav(), store_with(combined({{}})));
    const auto base = *zero_source.position_clock_at_j2000_s(kG02, kT);
    // 1 m radial as transmitted: the position moves 1 m towards the Earth.
    const auto radial_store = store_with(combined({{.radial = 10000}}));
    const auto moved = *SsrCorrectedEphemeris(nav(), radial_store).position_clock_at_j2000_s(kG02, kT);
    const Vec3 d = minus(moved.position_ecef_m, base.position_ecef_m);
    // 10000 units of 0.1 mm make 1 m. The length of the shift is checked first, then its
    // direction.
    EXPECT_NEAR(norm(d), 1.0, 1e-6);
    const double cos_angle = dot(unit(d), unit(base.position_ecef_m));
    // The angle between the shift and the outward direction must exceed 178 degrees, so the
    // correction is subtracted from the position, not added to it.
    EXPECT_LT(cos_angle, std::cos(178.0 * M_PI / 180.0));
    EXPECT_DOUBLE_EQ(moved.clock_s, base.clock_s);
    // 0.5 m of clock.
    const auto clock_store = store_with(combined({{.c0 = 5000}}));
    const auto clocked = *SsrCorrectedEphemeris(nav(), clock_store).position_clock_at_j2000_s(kG02, kT);
    // 5000 units of 0.1 mm are 0.5 m, which is about 1.67 ns after division by the speed of light.
    // A positive c0 makes the satellite clock larger, and the position stays identical to the last
    // bit.
    EXPECT_NEAR(clocked.clock_s - base.clock_s, 0.5 / kC, 1e-17);
    EXPECT_EQ(clocked.position_ecef_m, base.position_ecef_m);
}

TEST(SsrCorrected, FreshForNinetySecondsEitherWay) {
    const auto store = store_with(combined({{}}));
    SsrCorrectedEphemeris source(nav(), store);
    for (const double dt : {-90.0, 0.0, 90.0}) EXPECT_TRUE(source.position_clock_at_j2000_s(kG02, kT + dt)) << dt;
    for (const double dt : {-90.5, 90.5}) {
        EXPECT_FALSE(source.position_clock_at_j2000_s(kG02, kT + dt)) << dt;
        // The plain query returns just an empty value; this form also gives the reason. Orbit and
        // clock share one epoch here, and the orbit is the one reported as stale.
        const auto r = source.ssr_corrected_state(kG02, nullptr, nullptr, kT + dt, kT + dt);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind, SsrStateRefusal::Kind::StaleOrbit);
    }
    // A longer limit does not lift the 90 s cap; a shorter one applies.
    source.max_staleness_s = 300.0;
    // 90.5 s is within the 300 s set above and still refused, so the effective limit is the
    // smaller of the two.
    EXPECT_FALSE(source.position_clock_at_j2000_s(kG02, kT + 90.5));
    source.max_staleness_s = 30.0;
    EXPECT_FALSE(source.position_clock_at_j2000_s(kG02, kT + 30.5));
    // Exactly: 90 s after is fresh, the next double after that is not.
    const auto q = [](double t) { return *ExactEpoch::from_binary_j2000_seconds(t); };
    source.max_staleness_s = 90.0;
    // The outer value() would fail on an error, while the inner optional says whether there is a
    // state; a stale correction is an empty optional and not an error.
    EXPECT_TRUE(source.try_position_clock_group_delay_selected_at_epoch_query(kG02, q(kT + 90.0), q(kT)).value());
    // Near kT neighbouring doubles are 2^-23 s apart, about 0.12 microseconds, so the limit is
    // compared without any tolerance.
    EXPECT_FALSE(source
                     .try_position_clock_group_delay_selected_at_epoch_query(
                         kG02, q(std::nextafter(kT + 90.0, 1e10)), q(kT))
                     .value());
}

TEST(SsrCorrected, OversizedCorrectionsAreDeclinedOrRecorded) {
    const auto store = store_with(combined({{.radial = -2000000}}));  // 200 m
    SsrCorrectedEphemeris source(nav(), store);
    EXPECT_FALSE(source.position_clock_at_j2000_s(kG02, kT));
    // The reported size is a magnitude: -2000000 units of 0.1 mm come back as 200 m of orbit and 0
    // m of clock.
    EXPECT_EQ(source.correction_size_refusal(kG02, kT, kT), (SsrCorrectionSize{200.0, 0.0}));
    // The solver's view of the source must give the same two figures, as they end up in its list
    // of rejected satellites.
    EXPECT_EQ(source.ssr_correction_source()->correction_size_refusal(kG02, kT, kT),
              (spp::source::SsrSizeRefusal{200.0, 0.0}));
    // A variance of 0 accompanies a refused state, so it must not be read as perfect accuracy.
    EXPECT_EQ(source.ephemeris_variance_m2(kG02, kT), 0.0);
    // No fallback for an oversized correction.
    const auto fallback = source.with_fallback({std::nullopt, MissingCorrectionAction::FallBackToBroadcast});
    // Falling back is meant for satellites without a usable correction. An oversized one signals
    // trouble with the data, and the satellite stays refused even under that policy.
    EXPECT_FALSE(fallback.position_clock_at_j2000_s(kG02, kT));

    // Lenient applies the correction whatever its size and records it, so the refusal disappears
    // while the evidence is kept.
    source.correction_size_policy = SsrCorrectionSizePolicy::Lenient;
    const auto copy = source;
    EXPECT_FALSE(source.correction_size_refusal(kG02, kT, kT));
    const auto applied = source.position_clock_at_j2000_s(kG02, kT);
    ASSERT_TRUE(applied);
    EXPECT_TRUE(copy.position_clock_at_j2000_s(kG02, kT + 1.0));
    const auto recorded = source.shared().oversized_corrections.entries();
    // Two states were asked for, kT through source and kT + 1 s through its copy, yet there is one
    // entry here and it carries kT. The size has to be asserted before indexing.
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_DOUBLE_EQ(recorded[0].orbit_m, 200.0);
    EXPECT_DOUBLE_EQ(recorded[0].t_j2000_s, kT);

    // Limits: 10 m and one microsecond of light are still plausible.
    EXPECT_FALSE((SsrCorrectionSize{10.0, -299.792458}).exceeds_limit());
    EXPECT_TRUE((SsrCorrectionSize{10.0000001, 0.0}).orbit_exceeds_limit());
    EXPECT_TRUE((SsrCorrectionSize{0.0, -299.8}).clock_exceeds_limit());
    // NaN has to count as too large; a plain greater-than comparison would be false and let it
    // through.
    EXPECT_TRUE((SsrCorrectionSize{0.0, std::nan("")}).clock_exceeds_limit());
}

TEST(SsrCorrected, FieldLimitsGiveAFiniteStateOrASizeRefusal) {
    // The largest magnitudes the signed message fields can carry, in both directions. The radial
    // field has 22 bits, so its extreme is 2097151 units of 0.1 mm, about 209.7 m, far beyond the
    // 10 m limit.
    for (const int sign : {1, -1}) {
        auto m = combined({{}});
        auto& o = m.orbit[0];
        o.radial = sign * ((1 << 21) - 1);
        o.along = o.cross = sign * ((1 << 19) - 1);
        o.radial_rate = sign * ((1 << 20) - 1);
        o.along_rate = o.cross_rate = sign * ((1 << 18) - 1);
        // Replaces the whole clock entry, so the satellite number has to be given again for it to
        // stay paired with the orbit entry.
        m.clock[0] = {.satellite_id = 2, .c0 = sign * ((1 << 21) - 1), .c1 = sign * ((1 << 20) - 1),
                      .c2 = sign * ((1 << 26) - 1)};
        const auto store = store_with(m);
        SsrCorrectedEphemeris source(nav(), store);
        for (const double dt : {-90.0, 0.0, 90.0}) {
            EXPECT_TRUE(source.correction_size_refusal(kG02, kT + dt, kT + dt)) << sign << " " << dt;
        }
        // Strict handling stops at the size check. Only with the lenient policy do the extreme
        // values and rates run through the geometry, where an overflow or a NaN would show.
        source.correction_size_policy = SsrCorrectionSizePolicy::Lenient;
        for (const double dt : {-90.0, 0.0, 90.0}) {
            const auto s = source.position_clock_at_j2000_s(kG02, kT + dt);
            ASSERT_TRUE(s) << sign << " " << dt;
            for (const double x : s->position_ecef_m) EXPECT_TRUE(std::isfinite(x));
            EXPECT_TRUE(std::isfinite(s->clock_s));
        }
    }
}

TEST(SsrCorrected, RegionalCorrectionsNeedAnAllowedProvider) {
    const auto store = store_with(combined({{}}, 424800, true));
    SsrCorrectedEphemeris source(nav(), store);
    EXPECT_FALSE(source.position_clock_at_j2000_s(kG02, kT));
    // An empty set permits nobody and behaves like no set at all. Provider 7, the sender written
    // by combined, has to be listed by number.
    source.fallback.allow_regional_providers = std::set<std::uint16_t>{};
    EXPECT_FALSE(source.position_clock_at_j2000_s(kG02, kT));
    source.fallback.allow_regional_providers = std::set<std::uint16_t>{3, 7};
    EXPECT_TRUE(source.position_clock_at_j2000_s(kG02, kT));
}

TEST(SsrCorrected, UncorrectedSatellitesFallBackByPolicy) {
    const auto store = store_with(combined({{}}));
    const SsrCorrectedEphemeris decline(nav(), store);
    // The message covers G02 only, so G01 is the uncorrected satellite throughout, and a source
    // without a fallback policy declines it.
    EXPECT_FALSE(decline.position_clock_at_j2000_s(kG01, kT));
    EXPECT_EQ(decline.ephemeris_variance_m2(kG01, kT), 0.0);
    // The transmit clock is the broadcast one whatever the corrections.
    EXPECT_EQ(decline.try_transmit_epoch_clock_s(kG01, kT, kT).value()->clock_s,
              *nav().transmit_epoch_clock_s(kG01, kT, kT));
    // Returns a separate source and leaves decline as it was, so both behaviours can be compared
    // over the same store.
    const auto fall_back = decline.with_fallback({std::nullopt, MissingCorrectionAction::FallBackToBroadcast});
    const auto state = fall_back.position_clock_at_j2000_s(kG01, kT);
    const auto plain = nav().position_clock_at_j2000_s(kG01, kT);
    ASSERT_TRUE(state && plain);
    // Exact equality is intended: a fallback state is the broadcast state itself, with no
    // correction arithmetic applied.
    EXPECT_EQ(*state, *plain);
    EXPECT_EQ(fall_back.ephemeris_variance_m2(kG01, kT), nav().ephemeris_variance_m2(kG01, kT));
    // Rules out that the previous comparison merely matched two zeros, the value given when there
    // is no state.
    EXPECT_GT(fall_back.ephemeris_variance_m2(kG01, kT), 0.0);
    EXPECT_EQ(fall_back.velocity_source(kG01, kT, kT).kind, SsrVelocitySource::Kind::Broadcast);
    // The fallback policy acts per satellite: G02 has a correction and keeps its corrected
    // velocity although G01 uses the broadcast one.
    EXPECT_EQ(fall_back.velocity_source(kG02, kT, kT).kind, SsrVelocitySource::Kind::Corrected);
    // A mismatched IODE finds no record and falls back too.
    const auto other_iode = store_with(combined({{.iode = 65}}));
    const SsrCorrectedEphemeris mismatched(nav(), other_iode);
    const auto r = mismatched.ssr_corrected_state(kG02, nullptr, nullptr, kT, kT);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, SsrStateRefusal::Kind::NoBroadcastForIode);
    // The refusal carries the issue the correction asked for, 65, and not the 66 of the available
    // record.
    EXPECT_EQ(r.error().iode, 65u);
}

TEST(SsrCorrected, CentreOfMassCorrectionsMoveToThePhaseCentre) {
    const auto apc_store = store_with(combined({{}}));
    const auto com_store = store_with(combined({{}}), OrbitReferencePoint::CenterOfMass);
    const auto apc = *SsrCorrectedEphemeris(nav(), apc_store).position_clock_at_j2000_s(kG02, kT);
    SsrCorrectedEphemeris com(nav(), com_store);
    // Without antennas or attitude: declined, even with a fallback.
    EXPECT_FALSE(com.position_clock_at_j2000_s(kG02, kT));
    // The requirements are added one at a time, with a query after each step, to show that neither
    // the fallback policy nor the antenna data is enough without an attitude model.
    com.fallback.on_missing_correction = MissingCorrectionAction::FallBackToBroadcast;
    EXPECT_FALSE(com.position_clock_at_j2000_s(kG02, kT));
    com.satellite_antennas = &igs05();
    EXPECT_FALSE(com.position_clock_at_j2000_s(kG02, kT));
    com.satellite_attitude = SsrSatelliteAttitude::NominalSunFixed;
    const auto moved = com.corrected_state_checked(kG02, kT);
    // The pair holds the optional state first and a possible UT1 refusal second. Both the outer
    // result and the state need checking before the dereference below.
    ASSERT_TRUE(moved && moved->first);
    EXPECT_FALSE(moved->second);  // 2019 lies inside the UT1 table
    // G02 (SVN G061) has its phase centre 0.614 m from the centre of mass
    // along the body z axis, which points at the Earth's centre.
    const Vec3 d = minus(moved->first->position_ecef_m, apc.position_ecef_m);
    const Vec3 down = unit(apc.position_ecef_m);
    // The vector down is the unit position vector, which runs from the Earth's centre out to the
    // satellite. A shift towards the Earth therefore projects to -0.614.
    EXPECT_NEAR(dot(d, down), -0.614, 1e-3);
    // The total length equals the projection, so the shift has no notable sideways part.
    EXPECT_NEAR(norm(d), 0.614, 1e-3);
}

TEST(SsrCorrected, UtOneOutsideTheTableRefusesOrLatches) {
    // The same correction forty years on, when the UT1 table has ended.
    const double later = kT + 40.0 * 365.25 * 86400.0;
    const double gps_s = later + 630763200.0;
    // Splits the time by truncation: 2506197600 s give week 4143 and 511200 s. The remainder is a
    // whole number, so the cast to the message's epoch_time loses nothing.
    const auto week = static_cast<std::uint32_t>(gps_s / 604800.0);
    const double tow = gps_s - week * 604800.0;
    SsrCorrectionStore com(OrbitReferencePoint::CenterOfMass);
    auto m = combined({{}}, static_cast<std::uint32_t>(tow));
    // The shared helper cannot be used here, because it takes messages in at kReceiver, forty
    // years before this epoch.
    ASSERT_TRUE(com.ingest_ssr(m, {tow, week, TimeScale::Gpst}));
    SsrCorrectedEphemeris source(nav(), com);
    source.satellite_antennas = &igs05();
    source.satellite_attitude = SsrSatelliteAttitude::NominalSunFixed;
    const auto refused = source.ssr_corrected_state(kG02, nullptr, nullptr, later, later);
    // No broadcast record so far from its toe: the UT1 check is never reached.
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, SsrStateRefusal::Kind::NoBroadcastForIode);
    // The offset conversion on its own meets the end of the table.
    SsrUt1State ut1;
    // A position about 26000 km out on the x axis is passed directly, so this call needs neither a
    // broadcast record nor a correction and gets as far as the UT1 lookup.
    EXPECT_FALSE(source.satellite_pco_to_apc(kG02, {2.6e7, 0.0, 0.0}, ut1, later));
    EXPECT_EQ(ut1.refusal, astro::time::DegradeReason::AfterCoverage);
    source.ut1_validity = ValidityMode::Permissive;
    // A fresh state is needed, since the first one already holds a refusal. In permissive mode the
    // conversion succeeds and notes the departure from the table instead of refusing.
    SsrUt1State lenient;
    EXPECT_TRUE(source.satellite_pco_to_apc(kG02, {2.6e7, 0.0, 0.0}, lenient, later));
    EXPECT_EQ(lenient.departure, astro::time::DegradeReason::AfterCoverage);
    EXPECT_FALSE(lenient.refusal);
}

TEST(SsrCorrected, HugeAndNonFiniteEpochsNeverConvert) {
    const auto store = store_with(combined({{}}));
    SsrCorrectedEphemeris source(nav(), store);
    source.satellite_antennas = &igs05();
    source.satellite_attitude = SsrSatelliteAttitude::NominalSunFixed;
    // Covers huge, NaN and infinite times. 9.3e18 is just above 2^63, about 9.22e18, so it no
    // longer fits a signed 64-bit count of seconds.
    for (const double t : {1e300, -1e300, std::nan(""), HUGE_VAL, 9.3e18}) {
        EXPECT_FALSE(source.position_clock_at_j2000_s(kG02, t)) << t;
        EXPECT_EQ(source.ephemeris_variance_m2(kG02, t), 0.0) << t;
        SsrUt1State ut1;
        // Called directly because the store holds phase-centre corrections, for which the position
        // query above has no antenna offset to convert.
        EXPECT_FALSE(source.satellite_pco_to_apc(kG02, {2.6e7, 0.0, 0.0}, ut1, t)) << t;
    }
    // The exact epoch is valid and only the last argument is NaN. This form reports an error,
    // where the plain query would return an empty value.
    const auto r = source.try_position_clock_group_delay_selected_at_exact_epoch(
        kG02, *astro::time::exact::ExactEpoch::from_parts(0, 0), std::nan(""));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), "epoch out of range");
    // The tow of a time half a second before J2000.
    EXPECT_DOUBLE_EQ(BroadcastStore::time_of_week(-0.5, false), 561600.0 - 0.5);
}

TEST(SsrCorrected, UraIndexGivesTheVariance) {
    EXPECT_DOUBLE_EQ(ssr_ura_variance_m2(std::nullopt), 0.0225);
    EXPECT_DOUBLE_EQ(ssr_ura_variance_m2(0), 0.0225);
    // The upper three bits of the index are a class and the lower three a value: 9 is class 1,
    // value 1, so 3 * (1 + 1/4) - 1 = 2.75 mm, squared in metres.
    EXPECT_DOUBLE_EQ(ssr_ura_variance_m2(9), 7.5625e-6);
    // The top index is 5.4665 m squared, the figure of class 7 with value 6: 2187 * 2.5 - 1 =
    // 5466.5 mm. Indexes 0 and none share the default of 0.15 m squared.
    EXPECT_DOUBLE_EQ(ssr_ura_variance_m2(63), 29.88262225);
}

TEST(SsrCorrected, FreshnessRules) {
    const auto q = [](double t) { return *ExactEpoch::from_binary_j2000_seconds(t); };
    // High-rate clocks: strictly within 10 s.
    EXPECT_FALSE(correction_fresh(SsrSource::RtcmSsr, nullptr, true, 90.0, 10.0, 0.0, 0.0, 5.0));
    EXPECT_TRUE(correction_fresh(SsrSource::RtcmSsr, nullptr, true, 90.0, 9.999, 0.0, 0.0, 5.0));
    const auto at10 = q(10.0);
    EXPECT_FALSE(correction_fresh(SsrSource::RtcmSsr, &at10, true, 90.0, 10.0, 0.0, 0.0, 5.0));
    // Galileo HAS: from the reference epoch through min(limit, validity).
    EXPECT_TRUE(correction_fresh(SsrSource::GalileoHas, nullptr, false, 90.0, 100.0, 100.0, 0.0, 50.0));
    EXPECT_TRUE(correction_fresh(SsrSource::GalileoHas, nullptr, false, 90.0, 150.0, 100.0, 0.0, 50.0));
    EXPECT_FALSE(correction_fresh(SsrSource::GalileoHas, nullptr, false, 90.0, 99.999999, 100.0, 0.0, 50.0));
    // The limit of 30 s is shorter than the validity of 50 s, so the window ends at 130 and 131 is
    // outside.
    EXPECT_FALSE(correction_fresh(SsrSource::GalileoHas, nullptr, false, 30.0, 131.0, 100.0, 0.0, 50.0));
    // A validity of zero, here with a negative sign, still leaves the reference instant itself
    // usable; a negative validity leaves nothing.
    EXPECT_TRUE(correction_fresh(SsrSource::GalileoHas, nullptr, false, 90.0, 100.0, 100.0, 0.0, -0.0));
    EXPECT_FALSE(correction_fresh(SsrSource::GalileoHas, nullptr, false, 90.0, 100.0, 100.0, 0.0, -1.0));
    const auto before = q(std::nextafter(100.0, 0.0));
    // The double argument says 100.0 while the exact epoch lies just before it. The result is
    // stale, so the exact epoch decides when it is given.
    EXPECT_FALSE(correction_fresh(SsrSource::GalileoHas, &before, false, 90.0, 100.0, 100.0, 0.0, 50.0));
    // A NaN limit is never fresh.
    EXPECT_FALSE(exact_symmetric_interval_fresh(&at10, true, 10.0, 10.0, std::nan("")));
}

// A record of the given families, written as a version 4 file writes them.
std::string v4_record(const std::string& marker, const std::string& first22, double issue, double field20,
                      double week) {
    using namespace veldrian_test::nav_text;
    // Starts from the GPS field set and overwrites the slots that differ between families: slot 3
    // holds the issue and slot 21 the week. The other orbit values are shared by the records.
    auto f = gps_fields();
    f[3] = d19(issue);
    f[20] = d19(field20);
    f[21] = d19(week);
    f[26] = d19(0.0);
    return "> EPH " + marker + "\n" + join(layout0_lines(first22, f));
}

SsrMessage one_satellite(std::uint16_t number, GnssSystem system, std::uint8_t id, std::uint32_t iode,
                         std::uint32_t epoch_time, std::optional<std::uint8_t> igs = std::nullopt) {
    // combined labels its message as GPS with number 1060, so number, system and IGS version have
    // to be overwritten afterwards. The correction itself stays zero.
    SsrMessage m = combined({{.satellite = id, .iode = iode}}, epoch_time);
    m.message_number = number;
    m.system = system;
    m.igs_ssr_version = igs;
    return m;
}

TEST(SsrCorrected, EachSystemMatchesItsOwnMessageAndIssue) {
    using veldrian_test::nav_text::v4_header;
    // BeiDou toe 424800 s of BDT week 700 is IOD (424800 / 720) mod 240 = 110.
    const std::string bdt = "2019 06 07 22 00 00";
    const auto nav4 = *BroadcastStore::from_nav(
        v4_header() + v4_record("C03 D1", "C03 " + bdt, 1.0, 0.0, 700.0) +
        v4_record("C04 D2", "C04 " + bdt, 1.0, 0.0, 700.0) + v4_record("C06 D1", "C06 " + bdt, 1.0, 0.0, 700.0) +
        v4_record("C07 D2", "C07 " + bdt, 1.0, 0.0, 700.0) +
        v4_record("E05 INAV", "E05 2019 06 07 22 00 00", 261.0, 517.0, 2056.0));
    // BeiDou time runs 14 s behind GPS time, so a toe of 424800 s BDT is 424814 s on the GPS scale
    // used for queries.
    const double bdt_t = kT + 14.0;
    const auto kind_at = [&](const SsrMessage& m, GnssSatelliteId sat, double t) {
        SsrCorrectionStore store(OrbitReferencePoint::AntennaPhaseCenter);
        // Recovers the GPS seconds of the week from the query time; adding 14 s or 60 s to kT does
        // not leave week 2056, so the week can stay fixed.
        EXPECT_TRUE(store.ingest_ssr(m, {std::fmod(t + 630763200.0, 604800.0), 2056, TimeScale::Gpst}));
        const auto r = SsrCorrectedEphemeris(nav4, store).ssr_corrected_state(sat, nullptr, nullptr, t, t);
        // An empty result means a corrected state was found; otherwise the result names the
        // refusal.
        return r ? std::optional<SsrStateRefusal::Kind>() : std::optional(r.error().kind);
    };
    const auto bds = [](unsigned prn) { return *GnssSatelliteId::make(GnssSystem::BeiDou, prn); };
    const std::uint32_t bds_epoch = 424800 + 14;
    const auto no_record = std::optional(SsrStateRefusal::Kind::NoBroadcastForIode);
    // GEO numbers take D2 records only, the others D1 only; the IOD's low 8
    // bits name the record.
    EXPECT_EQ(kind_at(one_satellite(1258, GnssSystem::BeiDou, 3, 110, bds_epoch), bds(3), bdt_t), no_record);
    EXPECT_EQ(kind_at(one_satellite(1258, GnssSystem::BeiDou, 4, 110, bds_epoch), bds(4), bdt_t), std::nullopt);
    // 110 + 256 = 366, whose low 8 bits are 110 again, so the record is still found.
    EXPECT_EQ(kind_at(one_satellite(1258, GnssSystem::BeiDou, 6, 110 + 256, bds_epoch), bds(6), bdt_t),
              std::nullopt);
    EXPECT_EQ(kind_at(one_satellite(1258, GnssSystem::BeiDou, 7, 110, bds_epoch), bds(7), bdt_t), no_record);
    EXPECT_EQ(kind_at(one_satellite(1258, GnssSystem::BeiDou, 6, 111, bds_epoch), bds(6), bdt_t), no_record);
    // Galileo: IGS SSR names IODnav 261 by its low 8 bits, RTCM SSR in full.
    const auto e05 = *GnssSatelliteId::make(GnssSystem::Galileo, 5);
    // 261 = 256 + 5, so an issue of 5 is enough under IGS SSR. The same 5 in an RTCM message is
    // compared with the full 261 and finds nothing.
    EXPECT_EQ(kind_at(one_satellite(4076, GnssSystem::Galileo, 5, 5, 424860, 1), e05, kT + 60.0), std::nullopt);
    EXPECT_EQ(kind_at(one_satellite(1243, GnssSystem::Galileo, 5, 5, 424860), e05, kT + 60.0), no_record);
    EXPECT_EQ(kind_at(one_satellite(1243, GnssSystem::Galileo, 5, 261, 424860), e05, kT + 60.0), std::nullopt);
    // The exact forms choose the same records.
    SsrCorrectionStore store(OrbitReferencePoint::AntennaPhaseCenter);
    ASSERT_TRUE(store.ingest_ssr(one_satellite(4076, GnssSystem::Galileo, 5, 5, 424860, 1),
                                 {424860.0, 2056, TimeScale::Gpst}));
    const SsrCorrectedEphemeris source(nav4, store);
    const auto q = *ExactEpoch::from_binary_j2000_seconds(kT + 60.0);
    const auto exact = source.try_position_clock_group_delay_selected_at_epoch_query(e05, q, q);
    const auto plain = source.position_clock_at_j2000_s(e05, kT + 60.0);
    // The exact form wraps its answer twice: the result may be an error, and a successful result
    // may still hold no state.
    ASSERT_TRUE(exact && *exact && plain);
    EXPECT_LT(norm(minus((*exact)->position_ecef_m, plain->position_ecef_m)), 1e-6);
}

TEST(SsrCorrected, GlonassAndSbasRecordsByTheirIssues) {
    const auto glo_nav = *BroadcastStore::from_nav(read_text("rinex-nav", "brdc3050.12g"));
    // Time, satellite and issue all come from the file's first record, so the expectations do not
    // depend on numbers typed in here.
    const auto& record = glo_nav.glonass_records.front();
    const double t = record.toe_gpst_j2000_s();
    const double gps_s = t + 630763200.0;
    const auto week = static_cast<std::uint32_t>(gps_s / 604800.0);
    const double tow = gps_s - week * 604800.0;
    const std::uint32_t iod = BroadcastStore::glonass_iod(record);
    const auto sat_kind = [&](const BroadcastStore& nav, GnssSystem system, std::uint8_t id, std::uint32_t issue,
                              GnssSatelliteId sat, double at, std::uint32_t w, double s) {
        SsrCorrectionStore store(OrbitReferencePoint::AntennaPhaseCenter);
        // The cast drops a fraction of a second, so the record time should fall on a whole second
        // for the message and query epochs to agree.
        EXPECT_TRUE(store.ingest_ssr(one_satellite(4076, system, id, issue, static_cast<std::uint32_t>(s), 1),
                                     {s, w, TimeScale::Gpst}));
        const auto r = SsrCorrectedEphemeris(nav, store).ssr_corrected_state(sat, nullptr, nullptr, at, at);
        return r ? std::optional<SsrStateRefusal::Kind>() : std::optional(r.error().kind);
    };
    EXPECT_EQ(sat_kind(glo_nav, GnssSystem::Glonass, record.satellite.prn, iod, record.satellite, t, week, tow),
              std::nullopt);
    // One issue further on names no record of this satellite at the queried time, which shows that
    // the match above rests on the issue and not on time alone.
    EXPECT_EQ(sat_kind(glo_nav, GnssSystem::Glonass, record.satellite.prn, iod + 1, record.satellite, t, week, tow),
              SsrStateRefusal::Kind::NoBroadcastForIode);
    // A GLONASS state carries no group delay.
    SsrCorrectionStore store(OrbitReferencePoint::AntennaPhaseCenter);
    ASSERT_TRUE(store.ingest_ssr(
        one_satellite(4076, GnssSystem::Glonass, record.satellite.prn, iod, static_cast<std::uint32_t>(tow), 1),
        {tow, week, TimeScale::Gpst}));
    const SsrCorrectedEphemeris glonass(glo_nav, store);
    // Needed beside the next check: the state exists, so the absent group delay is not the result
    // of a refused satellite.
    EXPECT_TRUE(glonass.position_clock_at_j2000_s(record.satellite, t));
    EXPECT_FALSE(glonass.single_frequency_group_delay_s(record.satellite, t));

    // An SBAS GEO record by its IODN under IGS SSR: found, but a GEO that
    // stands still in the Earth-fixed frame gives no orbit frame.
    const auto sbas_nav = *BroadcastStore::from_nav(read_text("rinex-nav", "Allo223mA.22h"));
    const auto& geo = sbas_nav.sbas_records.front();
    const double geo_t = BroadcastStore::sbas_frame_key(geo);
    const double geo_gps = geo_t + 630763200.0;
    const auto geo_week = static_cast<std::uint32_t>(geo_gps / 604800.0);
    const double geo_tow = geo_gps - geo_week * 604800.0;
    // SBAS numbers start at 1 in the message, so 19 is taken off the satellite number: 20 becomes
    // 1.
    const auto id = static_cast<std::uint8_t>(geo.satellite.prn - 19);
    // A record without an IODN is treated as issue 0.
    const std::uint32_t iodn = static_cast<std::uint32_t>(geo.iodn.value_or(0.0));
    // This refusal can arise only after the record was found, so it also confirms the issue match.
    // The next issue fails earlier, with no record.
    EXPECT_EQ(sat_kind(sbas_nav, GnssSystem::Sbas, id, iodn, geo.satellite, geo_t, geo_week, geo_tow),
              SsrStateRefusal::Kind::DegenerateOrbitFrame);
    EXPECT_EQ(sat_kind(sbas_nav, GnssSystem::Sbas, id, iodn + 1, geo.satellite, geo_t, geo_week, geo_tow),
              SsrStateRefusal::Kind::NoBroadcastForIode);
}

TEST(SsrCorrected, SolverReportsAnOversizedCorrection) {
    // A day of GPS records: zero corrections for every satellite in view of a
    // receiver under the first record's satellite, and 200 m on that one.
    const auto day = *BroadcastStore::from_nav(read_text("rinex-nav", "brdc1180.21n"));
    const auto& first = day.records.front();
    const double t = first.toe.week * 604800.0 + first.toe.tow_s - 630763200.0;
    const SsrWeekTow receiver{first.toe.tow_s, first.toe.week, TimeScale::Gpst};
    const GnssSatelliteId big = first.satellite;
    const Vec3 up = unit(day.position_clock_at_j2000_s(big, t)->position_ecef_m);
    // Placing the receiver on a 6371 km sphere along the satellite's direction puts that satellite
    // straight overhead, so it is sure to be in view.
    const Vec3 truth{up[0] * 6371000.0, up[1] * 6371000.0, up[2] * 6371000.0};
    std::vector<Correction> corrections;
    for (unsigned prn = 1; prn <= 32; ++prn) {
        const auto sat = *GnssSatelliteId::make(GnssSystem::Gps, prn);
        const auto* record = day.select(sat, t);
        const auto state = day.position_clock_at_j2000_s(sat, t);
        if (!record || !record->issue || !state) continue;
        // The dot product is the sine of the elevation, because up is the local vertical at the
        // receiver. 0.2 keeps satellites above about 11.5 degrees.
        if (dot(unit(minus(state->position_ecef_m, truth)), up) < 0.2) continue;
        // Each correction takes the issue of the record selected at t; with another issue the
        // satellite would be refused for that reason and not for its size.
        corrections.push_back(
            {static_cast<std::uint8_t>(prn), record->issue->value, sat == big ? -2000000 : 0, 0});
    }
    // With one satellite rejected at least five remain, one more than the four needed for position
    // and clock.
    ASSERT_GE(corrections.size(), 6u);
    SsrCorrectionStore store(OrbitReferencePoint::AntennaPhaseCenter);
    ASSERT_TRUE(store.ingest_ssr(combined(corrections, static_cast<std::uint32_t>(first.toe.tow_s)), receiver));
    const SsrCorrectedEphemeris source(day, store);

    spp::SolveInputs in;
    // Reception is set 0.07 s after t, roughly the travel time of a signal over 2.2e7 m.
    in.t_rx_j2000_s = t + 0.07;
    // J2000 seconds count from noon, so 43200 s are added to obtain the second of the day.
    in.t_rx_second_of_day_s = std::fmod(t + 0.07 + 43200.0, 86400.0);
    in.day_of_year = 118.0;
    const spp::SatModelContext context{&source, &in, nullptr, nullptr, spp::RecipeBytes{}, {}};
    for (const auto& c : corrections) {
        const auto sat = *GnssSatelliteId::make(GnssSystem::Gps, c.satellite);
        const auto m = spp::sat_model(context, sat, truth, spp::IonosphereChoice{}, 0.0, 2.2e7);
        // Pseudoranges come from the solver's own model at the true position, so they fit without
        // noise. Where the model gives nothing, a nominal range keeps the satellite among the
        // inputs, and the solver has to reject it itself.
        in.observations.push_back({sat, m ? m->modelled_pseudorange_m : 2.2e7});
    }
    const spp::source::Ut1Tracked tracked(source);
    const auto s = spp::solve_tracked(tracked, in, 0, spp::kReferenceRecipe, false, nullptr, nullptr);
    ASSERT_TRUE(s) << s.error().message();
    // Exactly one rejection shows that the zero-corrected satellites were all kept; it also guards
    // the index below.
    ASSERT_EQ(s->rejected_sats.size(), 1u);
    // The entry keeps the reason, the orbit and clock sizes in metres and the satellite, so the
    // 200 m reach the user unchanged.
    EXPECT_EQ(s->rejected_sats[0],
              (spp::RejectedSat{spp::RejectionReason::SsrCorrectionExceedsLimit, {200.0, 0.0}, big}));
}

}  // namespace
