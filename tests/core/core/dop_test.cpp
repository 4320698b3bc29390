/*
 * Tests the dilution-of-precision functions, from building a line of sight out of azimuth and
 * elevation to the covariance rotation and the error ellipse. The helpers make skies of unit
 * vectors, which go with weights and a receiver into the DOP functions; results are checked
 * against closed forms, against identities between the DOPs, or against a second path to the same
 * value. Tables of bad input fix both the error and the order of the checks, often by giving one
 * case two faults and expecting the error of the one checked first. Reordering checks in the
 * library can therefore break these tests.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "dop/dop.hpp"

namespace d = veldrian_core::dop;
using d::DopError;
using d::EnuConvention;
using d::LineOfSight;
using d::Wgs84Geodetic;
using veldrian_core::id::GnssSystem;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kPi = 3.141592653589793;

// At this point East is the y axis, North the z axis and Up the x axis, which lets several tests
// write rows and expected matrices by hand.
const Wgs84Geodetic kOrigin{0.0, 0.0, 0.0};

// Zenith plus three satellites at 30 degrees elevation, 120 degrees apart,
// seen from latitude 0, longitude 0.
std::vector<LineOfSight> designed_sky() {
    std::vector<LineOfSight> out;
    // Naming the first pair's type is enough: it fixes the element type of the list, and the other
    // braces convert to it.
    for (auto [az, el] : {std::pair{0.0, 90.0}, {0.0, 30.0}, {120.0, 30.0}, {240.0, 30.0}}) {
        out.push_back({*d::line_of_sight_from_az_el_deg(kOrigin, az, el)});
    }
    return out;
}

// A spread sky of `n` rows for general-position cases.
std::vector<LineOfSight> spread_sky(const Wgs84Geodetic& rx, int n) {
    std::vector<LineOfSight> out;
    for (int i = 0; i < n; ++i) {
        const double az = 37.0 * i + 11.0;
        // The remainder keeps elevations between 15 and 84 degrees and scatters them: i = 3 gives
        // 69, so 84 degrees, and i = 4 gives 92 % 70 = 22, so 37 degrees. Azimuths simply grow and
        // may pass 360.
        const double el = 15.0 + (i * 23) % 70;
        out.push_back({*d::line_of_sight_from_az_el_deg(rx, az, el)});
    }
    return out;
}

DopError invalid(const char* field, const char* reason) { return DopError::invalid(field, reason); }

}  // namespace

TEST(DopError, DisplayTexts) {
    EXPECT_EQ(invalid("los", "not unit length").display(), "invalid DOP input los: not unit length");
    EXPECT_EQ(DopError::rank_deficient().display(), "fewer satellites than parameters: geometry is rank-deficient");
    EXPECT_EQ(DopError::singular().display(), "singular or ill-conditioned geometry: no finite DOP");
}

// The expected values follow by hand in East, North, Up and clock. The three low satellites give a
// sum of 1.125 for East and for North, so HDOP squared is 2 / 1.125 = 16/9. For Up and clock the
// sums are 1.75, 2.5 and 4, with determinant 1.75 * 4 - 2.5 * 2.5 = 0.75, so VDOP squared is 4 /
// 0.75 = 16/3 and TDOP squared is 1.75 / 0.75 = 7/3. PDOP squared is then 64/9 and GDOP squared
// 85/9.
TEST(Dop, DesignedSkyClosedForms) {
    const auto sky = designed_sky();
    const std::vector<double> w(4, 1.0);
    const auto dop = d::dop(sky, w, kOrigin);
    ASSERT_TRUE(dop) << dop.error().display();
    EXPECT_NEAR(dop->hdop, 4.0 / 3.0, 1e-12);
    EXPECT_NEAR(dop->vdop, std::sqrt(16.0 / 3.0), 1e-12);
    EXPECT_NEAR(dop->pdop, 8.0 / 3.0, 1e-12);
    EXPECT_NEAR(dop->tdop, std::sqrt(7.0 / 3.0), 1e-12);
    EXPECT_NEAR(dop->gdop, std::sqrt(85.0) / 3.0, 1e-12);
    EXPECT_TRUE(dop->system_tdops.empty());
    // Four rows: the geometry is exactly determined, and all of it is position or clock.
    EXPECT_NEAR(dop->gdop * dop->gdop, dop->pdop * dop->pdop + dop->tdop * dop->tdop, 1e-12);
}

// Both identities split the trace of one cofactor matrix, so they hold for unequal weights and a
// general receiver as well. The tolerances scale with the squared DOP, since rounding errors grow
// with it.
TEST(Dop, GdopSquaredIsPdopSquaredPlusTdopSquared) {
    const Wgs84Geodetic rx{0.7, -1.9, 250.0};
    const auto sky = spread_sky(rx, 4);
    const std::vector<double> w = {1.0, 0.5, 2.0, 0.25};
    const auto dop = d::dop(sky, w, rx);
    ASSERT_TRUE(dop) << dop.error().display();
    EXPECT_NEAR(dop->gdop * dop->gdop, dop->pdop * dop->pdop + dop->tdop * dop->tdop,
                1e-10 * dop->gdop * dop->gdop);
    EXPECT_NEAR(dop->pdop * dop->pdop, dop->hdop * dop->hdop + dop->vdop * dop->vdop, 1e-10 * dop->pdop * dop->pdop);
}

TEST(Dop, GeocentricConventionChangesOnlyTheSplit) {
    const Wgs84Geodetic rx{0.8, 0.3, 100.0};
    const auto sky = spread_sky(rx, 9);
    const std::vector<double> w(sky.size(), 1.0);
    const auto normal = d::dop_with_convention(sky, w, rx, EnuConvention::GeodeticNormal);
    const auto radial = d::dop_with_convention(sky, w, rx, EnuConvention::GeocentricRadial);
    ASSERT_TRUE(normal && radial);
    // GDOP and TDOP must match to the bit, as the convention only affects the local axes. PDOP
    // gets a tolerance: a rotation keeps the trace of the position block, but not its rounding.
    EXPECT_EQ(normal->gdop, radial->gdop);
    EXPECT_EQ(normal->tdop, radial->tdop);
    EXPECT_NEAR(normal->pdop, radial->pdop, 1e-12);
    // At latitude 0.8 rad the normal and the radius differ by about 0.19 degrees.
    EXPECT_GT(std::fabs(normal->vdop - radial->vdop), 1e-6);
    // Plain dop has to behave exactly as the GeodeticNormal convention.
    EXPECT_EQ(*d::dop(sky, w, rx), *normal);
}

TEST(Dop, WeightsScaleTheDops) {
    // Doubling every weight divides every DOP by the square root of two.
    const auto sky = spread_sky(kOrigin, 7);
    // The normal matrix is linear in the weights, so its inverse is halved when they double, and a
    // DOP is the root of a sum of diagonal elements of that inverse.
    const auto one = d::dop(sky, std::vector<double>(7, 1.0), kOrigin);
    const auto two = d::dop(sky, std::vector<double>(7, 2.0), kOrigin);
    ASSERT_TRUE(one && two);
    EXPECT_NEAR(two->pdop * std::sqrt(2.0), one->pdop, 1e-12);
    EXPECT_NEAR(two->gdop * std::sqrt(2.0), one->gdop, 1e-12);
}

// One refused call to dop: its inputs and the exact error it must return.
struct DopCase {
    const char* name;
    std::vector<LineOfSight> los;
    std::vector<double> weights;
    Wgs84Geodetic receiver;
    DopError expected;
};

TEST(Dop, RefusalsInCheckOrder) {
    const auto ok = designed_sky();
    // Returns a copy of the good sky with row i replaced; the sky itself stays intact for the
    // other cases.
    auto with_row = [&](std::size_t i, d::Vec3 u) {
        auto rows = ok;
        rows[i].unit_ecef = u;
        return rows;
    };
    const std::vector<double> w(4, 1.0);
    // Rows are judged before weights, and all weights are tested for being finite before any is
    // tested for its sign, so {-1, NaN, 1, 1} gives "not finite". Components of 1e200 are finite,
    // but their squares overflow, so that row counts as not finite and not as a wrong length. The
    // latitude and longitude are each one double beyond pi/2 and -pi. Two weights of 1e308 are
    // valid on their own, but their sum in the clock element exceeds the largest double, which is
    // reported as a bad normal matrix.
    const std::vector<DopCase> cases = {
        {"short weights", ok, {1.0, 1.0, 1.0}, kOrigin, invalid("weights", "length must match los")},
        {"nan row", with_row(1, {kNaN, 0.0, 1.0}), w, kOrigin, invalid("los", "not finite")},
        {"inf row", with_row(1, {kInf, 0.0, 0.0}), w, kOrigin, invalid("los", "not finite")},
        {"overflowing norm", with_row(1, {1e200, 1e200, 0.0}), w, kOrigin, invalid("los", "not finite")},
        {"norm 1.0011", with_row(2, {1.0011, 0.0, 0.0}), w, kOrigin, invalid("los", "not unit length")},
        {"zero row", with_row(2, {0.0, -0.0, 0.0}), w, kOrigin, invalid("los", "not unit length")},
        {"bad row before nan weight", with_row(0, {2.0, 0.0, 0.0}), {kNaN, 1, 1, 1}, kOrigin,
         invalid("los", "not unit length")},
        {"negative then nan weight", ok, {-1.0, kNaN, 1, 1}, kOrigin, invalid("weights", "not finite")},
        {"infinite weight", ok, {1.0, kInf, 1, 1}, kOrigin, invalid("weights", "not finite")},
        {"negative weight", ok, {1.0, -0.5, 1, 1}, kOrigin, invalid("weights", "negative")},
        {"nan height", ok, w, {0.0, 0.0, kNaN}, invalid("receiver", "not finite")},
        {"latitude", ok, w, {1.5707963267948968, 0.0, 0.0}, invalid("receiver.lat_rad", "out of range")},
        {"longitude", ok, w, {0.0, -3.1415926535897936, 0.0}, invalid("receiver.lon_rad", "out of range")},
        {"three rows", {ok.begin(), ok.begin() + 3}, {1, 1, 1}, kOrigin, DopError::rank_deficient()},
        {"no rows", {}, {}, kOrigin, DopError::rank_deficient()},
        {"four identical rows", std::vector<LineOfSight>(4, ok[0]), w, kOrigin, DopError::singular()},
        {"all weights zero", ok, {0.0, 0.0, 0.0, 0.0}, kOrigin, DopError::singular()},
        {"normal matrix overflows", ok, {1e308, 1e308, 1.0, 1.0}, kOrigin, invalid("normal matrix", "not finite")},
    };
    for (const auto& c : cases) {
        const auto got = d::dop(c.los, c.weights, c.receiver);
        // Has to stop the test here, since error() on the next line is only meaningful for a
        // refused result.
        ASSERT_FALSE(got) << c.name;
        EXPECT_EQ(got.error(), c.expected) << c.name << ": " << got.error().display();
    }
}

TEST(Dop, AcceptedEdgeInputs) {
    auto sky = designed_sky();
    // Stretches a unit row by 0.0009, just inside the length tolerance of 0.001; the refusal table
    // has 1.0011 just outside it.
    sky[1].unit_ecef = {sky[1].unit_ecef[0] * 1.0009, sky[1].unit_ecef[1] * 1.0009, sky[1].unit_ecef[2] * 1.0009};
    EXPECT_TRUE(d::dop(sky, std::vector<double>(4, 1.0), kOrigin));
    // A zero weight (of either sign) is accepted and still counts towards the rank.
    auto five = spread_sky(kOrigin, 5);
    // Four rows keep a positive weight, just enough for three coordinates and one clock. Negative
    // zero must not be taken for a negative weight.
    EXPECT_TRUE(d::dop(five, std::vector<double>{1, 1, 1, 1, -0.0}, kOrigin));
    EXPECT_TRUE(d::dop(five, std::vector<double>{1, 1, 1, 1, 0.0}, kOrigin));
    // The receiver at the limits of its ranges.
    EXPECT_TRUE(d::dop(spread_sky(kOrigin, 5), std::vector<double>(5, 1.0), {kPi / 2, -kPi, -1e7}));
}

TEST(Dop, NearlySingularGeometryGivesLargeFiniteValues) {
    // Four rows that almost coincide: no conditioning threshold refuses them.
    const Wgs84Geodetic rx = kOrigin;
    std::vector<LineOfSight> sky;
    // Azimuth and elevation move together by at most 0.0035 degrees, so the rows differ in their
    // last few digits but are not identical. Exact repeats, by contrast, are refused as singular
    // in the table above.
    for (double az : {0.0, 0.001, 0.002, 0.0035}) sky.push_back({*d::line_of_sight_from_az_el_deg(rx, az, 45.0 + az)});
    const auto dop = d::dop(sky, std::vector<double>(4, 1.0), rx);
    ASSERT_TRUE(dop) << dop.error().display();
    EXPECT_TRUE(std::isfinite(dop->gdop));
    EXPECT_GT(dop->gdop, 1e3);
}

TEST(DopMulti, OneTdopPerClock) {
    // Ten rows face six parameters: three coordinates and three clocks, seen by four, three and
    // three satellites.
    const Wgs84Geodetic rx{0.6, 0.2, 50.0};
    const auto sky = spread_sky(rx, 10);
    const std::vector<std::size_t> clock = {0, 0, 0, 1, 1, 1, 2, 2, 2, 0};
    const std::vector<GnssSystem> systems = {GnssSystem::Gps, GnssSystem::Galileo, GnssSystem::BeiDou};
    const std::vector<double> w(10, 1.0);
    const auto dop = d::dop_multi(sky, clock, systems, 3, w, rx);
    ASSERT_TRUE(dop) << dop.error().display();
    ASSERT_EQ(dop->system_tdops.size(), 3u);
    EXPECT_EQ(dop->system_tdops[0].first, GnssSystem::Gps);
    EXPECT_EQ(dop->system_tdops[2].first, GnssSystem::BeiDou);
    // With several clocks, tdop is that of clock 0; it does not combine the clocks.
    EXPECT_EQ(dop->system_tdops[0].second, dop->tdop);
    // Each clock adds its own variance to the trace, so GDOP covers the position and all three
    // clocks.
    EXPECT_NEAR(dop->gdop * dop->gdop,
                dop->pdop * dop->pdop + dop->system_tdops[0].second * dop->system_tdops[0].second +
                    dop->system_tdops[1].second * dop->system_tdops[1].second +
                    dop->system_tdops[2].second * dop->system_tdops[2].second,
                1e-10 * dop->gdop * dop->gdop);

    // One clock over the same rows is the single-clock DOP.
    const auto single = d::dop_multi(sky, std::vector<std::size_t>(10, 0), std::span(systems).subspan(0, 1), 1, w, rx);
    const auto plain = d::dop(sky, w, rx);
    ASSERT_TRUE(single && plain);
    EXPECT_NEAR(single->pdop, plain->pdop, 1e-12);
    EXPECT_NEAR(single->gdop, plain->gdop, 1e-12);
    EXPECT_NEAR(single->hdop, plain->hdop, 1e-12);
}

TEST(DopMulti, RankAndRefusals) {
    const auto sky = spread_sky(kOrigin, 5);
    const std::vector<GnssSystem> two = {GnssSystem::Gps, GnssSystem::Galileo};
    const std::vector<double> w(5, 1.0);
    // Exactly as many rows as parameters is enough.
    EXPECT_TRUE(d::dop_multi(sky, std::vector<std::size_t>{0, 0, 1, 0, 1}, two, 2, w, kOrigin));

    // Like DopCase, with the clock of each row, the system of each clock and the clock count
    // added.
    struct Case {
        const char* name;
        std::vector<LineOfSight> los;
        std::vector<std::size_t> clock;
        std::vector<GnssSystem> systems;
        std::size_t n_clocks;
        std::vector<double> weights;
        DopError expected;
    };
    // The clock indices are tested before the rows: with clock 5 and a NaN row in one call, the
    // clock error wins. Valid indices run from 0 to n_clocks - 1, so 2 is refused for two clocks.
    // Four rows cannot fix the five parameters, which is a rank error found by counting. A clock
    // that no row uses passes that count, but leaves a zero column in the design, so it only shows
    // up as a singular matrix.
    const std::vector<Case> cases = {
        {"short weights", sky, {0, 0, 1, 0, 1}, two, 2, {1, 1}, invalid("weights", "length must match los")},
        {"short clocks", sky, {0, 0}, two, 2, w, invalid("clock_index", "length must match los")},
        {"no clocks", sky, {0, 0, 0, 0, 0}, {}, 0, w, invalid("n_clocks", "not positive")},
        {"systems", sky, {0, 0, 1, 0, 1}, {GnssSystem::Gps}, 2, w, invalid("systems", "length must match n_clocks")},
        {"clock equal to count", sky, {0, 0, 2, 0, 1}, two, 2, w, invalid("clock_index", "out of range")},
        {"clock before rows", {sky[0], {{kNaN, 0, 0}}, sky[2], sky[3], sky[4]}, {0, 0, 5, 0, 1}, two, 2, w,
         invalid("clock_index", "out of range")},
        {"row", {sky[0], {{kNaN, 0, 0}}, sky[2], sky[3], sky[4]}, {0, 0, 1, 0, 1}, two, 2, w,
         invalid("los", "not finite")},
        {"weight", sky, {0, 0, 1, 0, 1}, two, 2, {1, 1, -1, 1, 1}, invalid("weights", "negative")},
        {"too few rows", {sky.begin(), sky.begin() + 4}, {0, 0, 1, 0}, two, 2, {1, 1, 1, 1},
         DopError::rank_deficient()},
        {"unused clock", sky, {0, 0, 0, 0, 0}, two, 2, w, DopError::singular()},
    };
    for (const auto& c : cases) {
        const auto got = d::dop_multi(c.los, c.clock, c.systems, c.n_clocks, c.weights, kOrigin);
        ASSERT_FALSE(got) << c.name;
        EXPECT_EQ(got.error(), c.expected) << c.name << ": " << got.error().display();
    }
    // The table runs at kOrigin throughout, so a bad receiver needs a call of its own.
    EXPECT_EQ(d::dop_multi(sky, std::vector<std::size_t>{0, 0, 1, 0, 1}, two, 2, w, {kNaN, 0, 0}).error(),
              invalid("receiver", "not finite"));
}

TEST(LineOfSight, ZenithAndRefusals) {
    const Wgs84Geodetic rx{0.9, -2.1, 10.0};
    const auto up = d::ecef_to_enu_rotation(rx.lat_rad, rx.lon_rad)[2];
    // At 90 degrees elevation the horizontal part shrinks to rounding size, so the azimuth must
    // not matter. The values 720 and -300 also show that azimuths are not limited to one turn.
    for (double az : {0.0, 45.0, 720.0, -300.0}) {
        const auto u = d::line_of_sight_from_az_el_deg(rx, az, 90.0);
        ASSERT_TRUE(u);
        // Row 2 of the rotation is the Up direction, written in Earth-fixed axes.
        for (int k = 0; k < 3; ++k) EXPECT_NEAR((*u)[k], up[k], 1e-15);
    }
    // East at the horizon of latitude 0, longitude 0 is the y axis.
    const auto east = d::line_of_sight_from_az_el_deg(kOrigin, 90.0, 0.0);
    ASSERT_TRUE(east);
    EXPECT_NEAR((*east)[1], 1.0, 1e-15);

    struct Case {
        const char* name;
        Wgs84Geodetic rx;
        double az, el;
        DopError expected;
    };
    // The first case has two NaN angles and must name the azimuth. Elevation is limited to 90
    // degrees either way, while an infinite longitude counts as not finite before its range
    // matters.
    const std::vector<Case> cases = {
        {"azimuth before elevation", kOrigin, kNaN, kNaN, invalid("azimuth_deg", "not finite")},
        {"infinite azimuth", kOrigin, -kInf, 10.0, invalid("azimuth_deg", "not finite")},
        {"elevation", kOrigin, 0.0, kInf, invalid("elevation_deg", "not finite")},
        {"elevation 90.5", kOrigin, 0.0, 90.5, invalid("elevation_deg", "out of range")},
        {"elevation -90.5", kOrigin, 0.0, -90.5, invalid("elevation_deg", "out of range")},
        {"receiver", {0.0, kInf, 0.0}, 0.0, 10.0, invalid("receiver", "not finite")},
        {"latitude", {-2.0, 0.0, 0.0}, 0.0, 10.0, invalid("receiver.lat_rad", "out of range")},
        {"longitude", {0.0, 4.0, 0.0}, 0.0, 10.0, invalid("receiver.lon_rad", "out of range")},
    };
    for (const auto& c : cases) {
        const auto got = d::line_of_sight_from_az_el_deg(c.rx, c.az, c.el);
        ASSERT_FALSE(got) << c.name;
        EXPECT_EQ(got.error(), c.expected) << c.name;
    }
}

TEST(EnuRotation, GeocentricBasis) {
    // On the equator the geocentric and geodetic bases coincide.
    const auto eq = d::enu_rotation({0.0, 0.4, 0.0}, EnuConvention::GeocentricRadial);
    const auto ref = d::ecef_to_enu_rotation(0.0, 0.4);
    ASSERT_TRUE(eq);
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) EXPECT_NEAR((*eq)[i][j], ref[i][j], 1e-15);
    }
    // At the pole the position keeps a tiny x from cos(pi/2), so East still
    // follows the meridian (the (1, 0, 0) fallback needs x = y = 0 exactly).
    const auto pole = d::enu_rotation({kPi / 2, 0.0, 0.0}, EnuConvention::GeocentricRadial);
    ASSERT_TRUE(pole);
    const auto& r = *pole;
    // Doubles compare -0.0 equal to 0.0, so this check accepts either sign of zero but is exact
    // for the other components.
    EXPECT_EQ(r[0], (d::Vec3{-0.0, 1.0, 0.0}));
    EXPECT_NEAR(r[1][0], -1.0, 1e-15);
    EXPECT_NEAR(r[2][2], 1.0, 1e-15);
    // The centre of the Earth has no radial up.
    EXPECT_EQ(d::enu_rotation({0.0, 0.0, -6378137.0}, EnuConvention::GeocentricRadial).error(),
              invalid("receiver", "geocentric up undefined at zero radius"));
    // A NaN height gets a message of its own here, unlike dop, which calls such a receiver "not
    // finite".
    EXPECT_EQ(d::enu_rotation({0.0, 0.0, kNaN}, EnuConvention::GeocentricRadial).error(),
              invalid("receiver", "geocentric basis unavailable"));
}

TEST(RotateCovariance, EcefToEnu) {
    // At latitude 0, longitude 0: East = y, North = z, Up = x.
    const d::Mat3 c = {{{9.0, 0.5, 0.25}, {0.5, 4.0, 0.125}, {0.25, 0.125, 1.0}}};
    const auto enu = d::rotate_covariance_ecef_to_enu_m2(c, kOrigin);
    ASSERT_TRUE(enu);
    const d::Mat3 expected = {{{4.0, 0.125, 0.5}, {0.125, 1.0, 0.25}, {0.5, 0.25, 9.0}}};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) EXPECT_NEAR((*enu)[i][j], expected[i][j], 1e-15) << i << j;
    }
    d::Mat3 bad = c;
    // Spoils one element below the diagonal while its mirror stays finite, so both halves of the
    // matrix have to be checked.
    bad[2][1] = kNaN;
    // The receiver is bad too, so this also fixes that the covariance is checked first.
    EXPECT_EQ(d::rotate_covariance_ecef_to_enu_m2(bad, {kNaN, 0, 0}).error(), invalid("covariance_ecef_m2", "not finite"));
    EXPECT_EQ(d::rotate_covariance_ecef_to_enu_m2(c, {0, 0, kInf}).error(), invalid("receiver", "not finite"));
    EXPECT_EQ(d::rotate_covariance_ecef_to_enu_m2(c, {0, 3.5, 0}).error(), invalid("receiver.lon_rad", "out of range"));
    // The caller supplies the field name that appears in the error.
    EXPECT_EQ(d::validate_matrix3(bad, "m").error(), invalid("m", "not finite"));
}

TEST(DesignRows, MatchesTheLineOfSightDop) {
    const Wgs84Geodetic rx{0.5, 1.1, 0.0};
    const auto sky = spread_sky(rx, 8);
    std::vector<std::vector<double>> rows;
    // A design row holds the negated line of sight and a 1 for the clock, which is the layout that
    // makes both paths solve the same problem.
    for (const auto& s : sky) rows.push_back({-s.unit_ecef[0], -s.unit_ecef[1], -s.unit_ecef[2], 1.0});
    const std::vector<double> w = {1, 2, 1, 0.5, 1, 1, 3, 1};
    const auto r = d::ecef_to_enu_rotation(rx.lat_rad, rx.lon_rad);
    const auto from_rows = d::dop_from_design_rows(rows, w, 3, r);
    const auto from_los = d::dop(sky, w, rx);
    ASSERT_TRUE(from_rows && from_los);
    // The line-of-sight path sums and inverts as the general kernels do:
    // the same bits.
    EXPECT_EQ(*from_rows, *from_los);

    // The full cofactor has one row per parameter, three coordinates and the clock.
    const auto cof = d::geometry_cofactor_from_design_rows(rows, w, 3, r);
    ASSERT_TRUE(cof);
    EXPECT_EQ(cof->cofactor.size(), 4u);
    // The position block is still in the axes of the design rows, even though a rotation was
    // passed in.
    EXPECT_EQ(cof->position_cofactor[1][2], cof->cofactor[1][2]);
}

TEST(DesignRows, TwoDimensionalDesign) {
    // x, y and a clock from four rows; the identity rotation keeps the block.
    const std::vector<std::vector<double>> rows = {{1, 0, 1}, {0, 1, 1}, {-1, 0, 1}, {0, -1, 1}};
    // The columns are orthogonal, so the normal matrix is diagonal with 2, 2 and 4, and its
    // inverse has 0.5, 0.5 and 0.25.
    const std::vector<double> w(4, 1.0);
    const d::Mat3 identity = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    const auto cof = d::geometry_cofactor_from_design_rows(rows, w, 2, identity);
    ASSERT_TRUE(cof) << cof.error().display();
    ASSERT_EQ(cof->cofactor.size(), 3u);
    EXPECT_NEAR(cof->cofactor[0][0], 0.5, 1e-15);
    EXPECT_NEAR(cof->cofactor[2][2], 0.25, 1e-15);
    // In two dimensions the 3x3 block is filled up with exact zeros, which is also why VDOP is
    // exactly zero further down.
    EXPECT_EQ(cof->position_cofactor[2], (d::Vec3{0.0, 0.0, 0.0}));
    const auto dop = d::dop_from_design_rows(rows, w, 2, identity);
    ASSERT_TRUE(dop);
    // The two position variances add up to 0.5 + 0.5 = 1, and the clock adds 0.25 to that for
    // GDOP.
    EXPECT_NEAR(dop->hdop, 1.0, 1e-15);
    EXPECT_EQ(dop->vdop, 0.0);
    EXPECT_NEAR(dop->gdop, std::sqrt(1.25), 1e-15);
}

TEST(DesignRows, RefusalsInCheckOrder) {
    const std::vector<std::vector<double>> rows = {{1, 0, 1}, {0, 1, 1}, {-1, 0, 1}, {0, -1, 1}};
    const std::vector<double> w(4, 1.0);
    const d::Mat3 identity = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    d::Mat3 bad_rotation = identity;
    bad_rotation[1][1] = kInf;
    struct Case {
        const char* name;
        std::vector<std::vector<double>> rows;
        std::vector<double> weights;
        std::size_t dim;
        d::Mat3 rotation;
        DopError expected;
    };
    // The first case is wrong in every argument, yet must report the dimension. In "nan entry" the
    // NaN in the second row wins over the wrong length of the third, so entries are not left until
    // all lengths have been checked. The rotation is tested even for two dimensions. A row count
    // below dim + 1 is a rank error, whereas repeated rows pass that count and end as singular.
    // Squaring 1e200 overflows, which is blamed on the normal matrix, as the entry itself is
    // finite.
    const std::vector<Case> cases = {
        {"dimension 4 first", {{kNaN}}, {}, 4, bad_rotation, invalid("position_dimension", "must be 2 or 3")},
        {"dimension 1", rows, w, 1, identity, invalid("position_dimension", "must be 2 or 3")},
        {"weights", rows, {1.0}, 2, identity, invalid("weights", "length must match rows")},
        {"long row", {{1, 0, 1, 0}, {0, 1, 1}, {-1, 0, 1}}, {1, 1, 1}, 2, identity,
         invalid("rows", "length must match state dimension")},
        {"empty row", {{1, 0, 1}, {}}, {1, 1}, 2, identity, invalid("rows", "length must match state dimension")},
        {"nan entry", {{1, 0, 1}, {0, kNaN, 1}, {}}, {1, 1, 1}, 2, identity, invalid("rows", "not finite")},
        {"nan weight", rows, {1, kNaN, 1, 1}, 2, identity, invalid("weights", "not finite")},
        {"negative weight", rows, {1, 1, -2, 1}, 2, identity, invalid("weights", "negative")},
        {"rotation", rows, w, 2, bad_rotation, invalid("position_rotation", "not finite")},
        {"rank", {rows.begin(), rows.begin() + 2}, {1, 1}, 2, identity, DopError::rank_deficient()},
        {"rank 3d", {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}}, {1, 1, 1}, 3, identity, DopError::rank_deficient()},
        {"singular 2d", {{1, 0, 1}, {1, 0, 1}, {1, 0, 1}, {1, 0, 1}}, w, 2, identity, DopError::singular()},
        {"singular 3d", {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 0, 0, 1}}, w, 3, identity,
         DopError::singular()},
        {"normal matrix overflows", {{1e200, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 1, 1}}, w, 3, identity,
         invalid("normal matrix", "not finite")},
    };
    for (const auto& c : cases) {
        const auto got = d::geometry_cofactor_from_design_rows(c.rows, c.weights, c.dim, c.rotation);
        ASSERT_FALSE(got) << c.name;
        EXPECT_EQ(got.error(), c.expected) << c.name << ": " << got.error().display();
        // The DOP function must pass on the same error as the cofactor function, for each case.
        EXPECT_EQ(d::dop_from_design_rows(c.rows, c.weights, c.dim, c.rotation).error(), c.expected) << c.name;
    }
}

TEST(ErrorEllipse2x2, ConfidenceScaleAndRefusals) {
    const veldrian_core::integrity::Mat2 iso = {{{4.0, 0.0}, {0.0, 4.0}}};
    const auto e95 = d::error_ellipse_2x2(iso, 0.95);
    ASSERT_TRUE(e95);
    // For two degrees of freedom the chi-square quantile has a closed form, -2 ln(1 - p), which is
    // about 5.99 for p = 0.95. A semi-axis is the root of the eigenvalue times this scale, here 2
    // * sqrt(5.99), or about 4.9.
    EXPECT_NEAR(e95->chi_square_scale, 5.991464547107979, 1e-13);
    EXPECT_NEAR(e95->semi_major, 2.0 * std::sqrt(5.991464547107979), 1e-13);
    // Equal variances make a circle, and the two axes must agree exactly.
    EXPECT_EQ(e95->semi_major, e95->semi_minor);
    EXPECT_EQ(e95->confidence, 0.95);

    // Confidence zero is accepted and shrinks the ellipse to a point (+0, not -0).
    const auto zero = d::error_ellipse_2x2(iso, 0.0);
    ASSERT_TRUE(zero);
    EXPECT_EQ(zero->semi_major, 0.0);
    // The sign needs a check of its own, because EXPECT_EQ treats -0.0 and 0.0 as equal. The
    // closed form -2 ln(1 - p) yields -0.0 at p = 0, and a square root keeps that sign.
    EXPECT_FALSE(std::signbit(zero->semi_major));
    EXPECT_FALSE(std::signbit(zero->chi_square_scale));

    struct Case {
        const char* name;
        veldrian_core::integrity::Mat2 cov;
        double confidence;
        DopError expected;
    };
    // Confidence lies in the range from 0 up to but not including 1, where the scale would become
    // infinite. The indefinite matrix has finite entries but eigenvalues 3 and -1, so one axis
    // would have no real length.
    const std::vector<Case> cases = {
        {"confidence 1", iso, 1.0, invalid("confidence", "out of range")},
        {"negative confidence", iso, -0.1, invalid("confidence", "out of range")},
        {"nan confidence before covariance", {{{kNaN, 0}, {0, 1}}}, kNaN, invalid("confidence", "not finite")},
        {"covariance", {{{1, kInf}, {0, 1}}}, 0.5, invalid("covariance", "not finite")},
        {"indefinite", {{{1, 2}, {2, 1}}}, 0.5, invalid("covariance", "not positive semidefinite")},
    };
    for (const auto& c : cases) {
        const auto got = d::error_ellipse_2x2(c.cov, c.confidence);
        ASSERT_FALSE(got) << c.name;
        EXPECT_EQ(got.error(), c.expected) << c.name;
    }
}

TEST(DopMulti, ManyClocksBeyondTheStackWorkSpace) {
    // Ten clocks (a 13-parameter normal matrix); relabelling the clocks
    // permutes the per-clock TDOPs and leaves the position DOPs alone.
    const Wgs84Geodetic rx{-0.4, 2.0, 0.0};
    const auto sky = spread_sky(rx, 16);
    std::vector<std::size_t> clock(16), reversed(16);
    for (std::size_t i = 0; i < 16; ++i) {
        // Clocks 0 to 5 get two satellites each and clocks 6 to 9 only one. A lone satellite
        // merely fixes its own clock, so the position rests on the six pairs, which is enough for
        // three coordinates.
        clock[i] = i < 10 ? i : i - 10;
        reversed[i] = 9 - clock[i];
    }
    // All ten clocks carry the same system, so they can only be told apart by their position in
    // the list.
    const std::vector<GnssSystem> systems(10, GnssSystem::Gps);
    const std::vector<double> w(16, 1.0);
    const auto a = d::dop_multi(sky, clock, systems, 10, w, rx);
    const auto b = d::dop_multi(sky, reversed, systems, 10, w, rx);
    // Prints the error of whichever call failed; error() must not be read from one that succeeded.
    ASSERT_TRUE(a && b) << (a ? b.error().display() : a.error().display());
    EXPECT_NEAR(a->pdop, b->pdop, 1e-9);
    EXPECT_NEAR(a->gdop, b->gdop, 1e-9);
    // Clock k of the first run is clock 9 - k of the second. The tolerance is needed because the
    // reordered parameters are eliminated in a different order and round differently.
    for (std::size_t k = 0; k < 10; ++k) EXPECT_NEAR(a->system_tdops[k].second, b->system_tdops[9 - k].second, 1e-9);
}

TEST(Dop, UnitToleranceMatchesTheRootAtItsEnds) {
    // Rows (s, 0, 0) with s stepping one unit in the last place at a time
    // across both ends of the tolerance: a row is accepted exactly when
    // |sqrt(s^2) - 1| <= 0.001.
    auto sky = designed_sky();
    const std::vector<double> w(4, 1.0);
    for (double edge : {0.999, 1.001}) {
        double s = edge;
        // Backs off 40 steps below the edge, so the 80 steps that follow cover both sides of it.
        for (int k = 0; k < 40; ++k) s = std::nextafter(s, 0.0);
        for (int k = 0; k < 80; ++k, s = std::nextafter(s, 2.0)) {
            sky[1].unit_ecef = {s, 0.0, 0.0};
            const double n2 = s * s;
            // Uses the squared length and its root just as the rule is stated, since writing |s -
            // 1| instead could round to the other side right at the edge.
            const bool expected = std::fabs(std::sqrt(n2) - 1.0) <= 0.001;
            const auto got = d::dop(sky, w, kOrigin);
            // Only this one error counts as a refusal for length; the test makes no demand on what
            // else dop returns for an accepted row.
            const bool refused_for_length = !got && got.error() == invalid("los", "not unit length");
            // Hexadecimal output shows s exactly; neighbouring doubles would look the same in the
            // default decimal format.
            EXPECT_EQ(refused_for_length, !expected) << std::hexfloat << s;
        }
    }
}
