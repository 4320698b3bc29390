// Satellite attitude, nominal-yaw wind-up and satellite antenna models:
// degenerate geometries yield nothing, the wind-up continues within half a
// cycle, windows compare to the microsecond, the first antenna wins, and
// the no-azimuth samples interpolate in any order.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

#include "estimation/substrate/frames.hpp"
#include "ppp_corrections/attitude.hpp"

namespace {

namespace pc = veldrian_core::ppp_corrections;
using pc::Vec3;
using veldrian_core::id::GnssSatelliteId;
using veldrian_core::id::GnssSystem;

// Earth's rotation rate in rad/s. It serves the radial case of the wind-up tests, where it cancels
// the rotation term that turns an Earth-fixed velocity into an inertial one.
constexpr double kOmega = 7.2921151467e-5;
constexpr double kDeg = 0.017453292519943295;

// Dereferences the result of make without testing it, so a caller must pass a number that is valid
// for GPS.
GnssSatelliteId sat(unsigned prn) { return *GnssSatelliteId::make(GnssSystem::Gps, prn); }

double dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double norm(const Vec3& a) { return std::sqrt(dot(a, a)); }

pc::WindupGeometry geometry() {
    pc::WindupGeometry g;
    g.satellite_ecef_m = {15600e3, 7540e3, 20140e3};
    g.satellite_velocity_m_s = {-1100.0, 2900.0, 320.0};
    g.sun_ecef_m = {1.21e11, -8.3e10, 2.9e10};
    g.receiver_ecef_m = {4075580.0, 931854.0, 4801568.0};
    // Latitude and longitude are derived from the Cartesian position, so the two descriptions of
    // the receiver cannot disagree if the position is changed.
    const auto geo = veldrian_core::estimation::substrate::frames::skyfield_au_geodetic(g.receiver_ecef_m);
    g.receiver_lat_rad = geo.lat_rad;
    g.receiver_lon_rad = geo.lon_rad;
    return g;
}

TEST(PppAttitude, SunFixedAxesAreRightHandedWithXOnTheSunSide) {
    const Vec3 r{15600e3, 7540e3, 20140e3};
    const Vec3 sun{1.21e11, -8.3e10, 2.9e10};
    const auto axes = pc::satellite_sun_fixed_axes(r, sun);
    ASSERT_TRUE(axes);
    for (const Vec3* v : {&axes->x, &axes->y, &axes->z}) EXPECT_NEAR(norm(*v), 1.0, 1e-15);
    EXPECT_NEAR(dot(axes->x, axes->y), 0.0, 1e-15);
    EXPECT_NEAR(dot(axes->y, axes->z), 0.0, 1e-15);
    EXPECT_GT(dot(axes->x, {sun[0] - r[0], sun[1] - r[1], sun[2] - r[2]}), 0.0);
    // The tolerance is absolute on a vector of about 1.5e11 m, so 1e-3 m still means perpendicular
    // to within roughly 7e-15 rad.
    EXPECT_NEAR(dot(axes->y, {sun[0] - r[0], sun[1] - r[1], sun[2] - r[2]}), 0.0, 1e-3);

    // A unit offset along body z points from the satellite to the Earth's centre.
    const auto z = pc::satellite_body_pco_to_ecef({0.0, 0.0, 1.0}, r, sun);
    ASSERT_TRUE(z);
    // Exact equality holds because the zero x and y offsets contribute nothing to the sum and z is
    // multiplied by one.
    for (int i = 0; i < 3; ++i) EXPECT_EQ((*z)[i], axes->z[i]);
    EXPECT_NEAR(dot(*z, r) / norm(r), -1.0, 1e-15);
}

TEST(PppAttitude, DegenerateAxesYieldNothing) {
    const Vec3 r{15600e3, 7540e3, 20140e3};
    // The Sun along the satellite's radius leaves no plane.
    EXPECT_FALSE(pc::satellite_sun_fixed_axes(r, {2 * r[0], 2 * r[1], 2 * r[2]}));
    // A satellite at the Earth's centre has no nadir direction, so there is nothing to normalise.
    EXPECT_FALSE(pc::satellite_sun_fixed_axes({0.0, 0.0, 0.0}, {1e11, 0.0, 0.0}));
    // With the Sun at the satellite the direction towards it has zero length.
    EXPECT_FALSE(pc::satellite_sun_fixed_axes(r, r));
    // NaN makes every ordered comparison false, so a length check has to be phrased in a way that
    // NaN fails it.
    EXPECT_FALSE(pc::satellite_sun_fixed_axes({NAN, 0.0, 1.0}, {1e11, 0.0, 0.0}));
    EXPECT_FALSE(pc::satellite_body_pco_to_ecef({0.0, 0.0, 1.0}, r, {2 * r[0], 2 * r[1], 2 * r[2]}));
}

TEST(PppWindup, RawAngleAndContinuity) {
    const auto g = geometry();
    const auto raw = pc::nominal_yaw_windup_cycles(g, std::nullopt);
    ASSERT_TRUE(raw);
    // With no remembered angle there is nothing to continue, so the result is the bare angle, at
    // most half a cycle either way.
    EXPECT_LE(std::fabs(*raw), 0.5);
    // Continued angles stay within half a cycle of the remembered one.
    struct Case {
        double previous_offset;
        double whole_cycles;
    };
    // The whole cycles added are the integer nearest to the distance between the remembered and
    // the raw angle: 0.49 gives 0, -0.51 gives -1, 7.2 gives 7 and -3.6 gives -4.
    for (const Case c : {Case{0.99, 1.0}, Case{0.49, 0.0}, Case{-0.51, -1.0}, Case{7.2, 7.0}, Case{-3.6, -4.0}}) {
        const auto continued = pc::nominal_yaw_windup_cycles(g, *raw + c.previous_offset);
        ASSERT_TRUE(continued);
        EXPECT_EQ(*continued, *raw + c.whole_cycles) << c.previous_offset;
    }
}

TEST(PppWindup, DegenerateGeometriesYieldNothing) {
    auto g = geometry();
    auto zero_sun = g;
    // Seen from the satellite, a Sun at the Earth's centre lies along the radius, which again
    // leaves no plane for the body axes.
    zero_sun.sun_ecef_m = {0.0, 0.0, 0.0};
    auto zero_sat = g;
    zero_sat.satellite_ecef_m = {0.0, 0.0, 0.0};
    // An inertial velocity along the radius leaves no orbit normal.
    auto radial = g;
    const Vec3& r = radial.satellite_ecef_m;
    // The inertial velocity is v + omega x r. In x that is kOmega*y + 1e-4*x - kOmega*y = 1e-4*x,
    // and y and z work out alike, so the sum is 1e-4 times r and its cross product with r vanishes
    // up to rounding.
    radial.satellite_velocity_m_s = {kOmega * r[1] + 1e-4 * r[0], -kOmega * r[0] + 1e-4 * r[1], 1e-4 * r[2]};
    auto on_satellite = g;
    // The line of sight then has zero length and no direction.
    on_satellite.receiver_ecef_m = g.satellite_ecef_m;
    for (const auto& bad : {zero_sun, zero_sat, radial, on_satellite}) {
        EXPECT_FALSE(pc::nominal_yaw_windup_cycles(bad, std::nullopt));
        // A remembered angle must not stand in for one that cannot be computed.
        EXPECT_FALSE(pc::nominal_yaw_windup_cycles(bad, 0.25));
    }
}

// Takes the samples before the offset so that most callers can leave the offset at its default.
// The samples are stored in the order given, which lets a test hand over unsorted ones.
pc::SatelliteAntennaFrequency block(const char* label, std::vector<pc::NadirSample> samples, Vec3 pco = {0, 0, 1}) {
    return {label, pco, std::move(samples)};
}

TEST(PppAntenna, NoAzimuthInterpolation) {
    pc::SatelliteAntenna a;
    a.sat = sat(7);
    // The padded label and the descending angles are deliberate: lookups must ignore surrounding
    // blanks and order the samples by angle first.
    a.frequencies = {block(" L1 ", {{10.0, 2.0}, {0.0, 1.0}}), block("L2", {}),
                     block("L5", {{0.0, 1.0}, {5.0, 3.0}, {5.0, 4.0}, {10.0, 6.0}})};
    // Between (0, 1) and (10, 2) the value at 2.5 is 1 + 0.25 * 1 = 1.25.
    EXPECT_EQ(a.pcv_noazi("L1", 2.5), 1.25);
    // Outside the sampled range the nearest end value is held, not extrapolated: 1.0 below zero
    // here, 2.0 at 40 degrees.
    EXPECT_EQ(a.pcv_noazi("  L1", -1.0), 1.0);
    EXPECT_EQ(a.pcv_noazi("L1", 10.0), 2.0);
    EXPECT_EQ(a.pcv_noazi("L1", 40.0), 2.0);
    // On a repeated nadir angle the later sample of the stable order.
    EXPECT_EQ(a.pcv_noazi("L5", 5.0), 4.0);
    // The segment starts at the later of the two samples at 5 degrees: 4 + 0.5 * (6 - 4) = 5.
    EXPECT_EQ(a.pcv_noazi("L5", 7.5), 5.0);
    EXPECT_FALSE(a.pcv_noazi("L2", 3.0));
    EXPECT_FALSE(a.pcv_noazi("L7", 3.0));
}

TEST(PppAntenna, SelectionByWindowToTheMicrosecond) {
    const pc::CivilInstant start{2010, 7, 1, 0, 0, 0.0};
    const pc::CivilInstant until{2010, 7, 1, 12, 30, 15.0000004};  // 15.000000 s
    pc::SatelliteAntenna first{sat(7), {block("L1", {{0, 0.1}})}, start, until};
    pc::SatelliteAntenna second{sat(7), {block("L1", {{0, 0.2}})}, std::nullopt, std::nullopt};
    pc::SatelliteAntenna other{sat(8), {block("L1", {{0, 0.3}})}, std::nullopt, std::nullopt};
    // Satellite 8 has no window and stands first, so a selection that ignored the satellite would
    // return index 0.
    const std::vector<pc::SatelliteAntenna> list{other, first, second};

    const pc::CivilInstant at_end{2010, 7, 1, 12, 30, 15.0};
    const pc::CivilInstant after_end{2010, 7, 1, 12, 30, 15.000001};
    const pc::CivilInstant before_start{2010, 6, 30, 23, 59, 59.999999};
    // Both entries of satellite 7 cover this instant and the earlier one in the list wins. The
    // result is a pointer into the list, so the list must outlive it.
    EXPECT_EQ(pc::select_satellite_antenna(list, sat(7), at_end), &list[1]);
    EXPECT_EQ(pc::select_satellite_antenna(list, sat(7), start), &list[1]);
    // One microsecond past the end the windowed entry drops out and the unbounded one takes over.
    EXPECT_EQ(pc::select_satellite_antenna(list, sat(7), after_end), &list[2]);
    EXPECT_EQ(pc::select_satellite_antenna(list, sat(7), before_start), &list[2]);
    EXPECT_EQ(pc::select_satellite_antenna(list, sat(9), at_end), nullptr);
}

TEST(PppAntenna, IonosphereFreeOffsetAndVariation) {
    // The line of sight runs 10 degrees off the satellite's nadir.
    const Vec3 r{0.0, 0.0, 26560e3};
    const Vec3 los{std::sin(10 * kDeg), 0.0, std::cos(10 * kDeg)};
    const Vec3 sun{1.4e11, 2e10, 1e10};
    const double f1 = 1575.42e6, f2 = 1227.6e6;
    // The combination weights are gamma and -(gamma - 1), which sum to one. For these frequencies
    // gamma is about 2.5457.
    const double gamma = f1 * f1 / (f1 * f1 - f2 * f2);

    pc::SatelliteAntenna a{sat(3),
                           {block("L1", {{0.0, 0.0}, {20.0, 0.02}}, {0.1, -0.2, 1.5}),
                            block("L2", {{20.0, 0.04}, {0.0, 0.0}}, {0.1, -0.2, 0.5})},
                           std::nullopt,
                           std::nullopt};
    const auto c = pc::satellite_antenna_correction(a, r, sun, los, "L1", "L2", gamma);
    ASSERT_TRUE(c);
    // Halfway between the samples at 0 and 20 degrees, L1 gives 0.01 and L2 gives 0.02, so the
    // result is about -0.0055 m.
    EXPECT_NEAR(c->pcv_m, gamma * 0.01 - (gamma - 1.0) * 0.02, 1e-14);
    const auto axes = pc::satellite_sun_fixed_axes(r, sun);
    // Equal x and y offsets survive the combination; z becomes 1.5 g - 0.5 (g - 1).
    const double z = 1.5 * gamma - 0.5 * (gamma - 1.0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(c->pco_ecef_m[i], 0.1 * axes->x[i] - 0.2 * axes->y[i] + z * axes->z[i], 1e-12);
    }
    EXPECT_FALSE(pc::satellite_antenna_correction(a, r, sun, los, "L1", "L5", gamma));
    EXPECT_FALSE(pc::satellite_antenna_correction(a, r, sun, {0.0, 0.0, 0.0}, "L1", "L2", gamma));
    EXPECT_FALSE(pc::satellite_antenna_correction(a, r, {2 * r[0], 2 * r[1], 2 * r[2]}, los, "L1", "L2", gamma));
}

}  // namespace
