/*
 * Pins down the geodesic and geofence code with exact values, mostly compared bit for bit. The
 * geodesic tests work in degrees: they walk one prepared line to many distances and hold each
 * point against a separate direct call, then check refusals and the angle range. The geofence
 * tests work in radians, so their points pass through a degree converter first. They cover merging
 * of sorted distances, the signed winding sum around a ring, and how a geodesic refusal travels up
 * through a fence as its own error kind.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "geodesic/geodesic.hpp"
#include "geofence/geofence.hpp"

namespace geo = veldrian_core::geodesic;
namespace gf = veldrian_core::geofence;

namespace {

// Comparing the bit patterns tells -0.0 from 0.0, which == treats as equal, and lets a NaN match a
// NaN with the same bits.
bool same_bits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

constexpr double kDegree = 0.017453292519943295;

gf::Wgs84Geodetic at(double lat_deg, double lon_deg) { return {lat_deg * kDegree, lon_deg * kDegree, 0.0}; }

}  // namespace

// The fence searches walk one line to many distances; each point must be the
// very point a full direct call gives.
TEST(GeodesicLine, PositionsHaveTheBitsOfFullDirectCalls) {
    // The fixed seed makes a failing case come back on the next run.
    std::mt19937_64 rng(12345);
    std::uniform_real_distribution<double> lat(-90.0, 90.0);
    std::uniform_real_distribution<double> lon(-540.0, 540.0);
    std::uniform_real_distribution<double> azi(-720.0, 720.0);
    std::uniform_real_distribution<double> dist(-4.5e7, 4.5e7);
    for (int i = 0; i < 200; ++i) {
        // The first three rounds pin special starts: the pole, the equator and a due-east heading.
        // The other rounds draw at random, with longitudes and azimuths beyond one full turn.
        const double lat1 = i == 0 ? 90.0 : (i == 1 ? 0.0 : lat(rng));
        const double lon1 = lon(rng);
        const double azi1 = i == 2 ? 90.0 : azi(rng);
        const auto line = geo::GeodesicLine::start(lat1, lon1, azi1);
        ASSERT_TRUE(line);
        for (int k = 0; k < 10; ++k) {
            // Each line is first walked by zero, then by distances of either sign, so walking
            // backwards is covered too.
            const double s12 = k == 0 ? 0.0 : dist(rng);
            const auto walked = line->position(s12);
            const auto full = geo::geodesic_direct(lat1, lon1, azi1, s12);
            ASSERT_TRUE(walked && full);
            EXPECT_TRUE(same_bits(walked->lat2_deg, full->lat2_deg)) << lat1 << " " << lon1 << " " << azi1 << " " << s12;
            EXPECT_TRUE(same_bits(walked->lon2_deg, full->lon2_deg)) << lat1 << " " << lon1 << " " << azi1 << " " << s12;
            EXPECT_TRUE(same_bits(walked->azi2_deg, full->azi2_deg)) << lat1 << " " << lon1 << " " << azi1 << " " << s12;
        }
    }
}

TEST(GeodesicLine, ChecksTheStartThenTheDistance) {
    EXPECT_EQ(geo::GeodesicLine::start(90.5, 0.0, 0.0).error(),
              (geo::GeodesicError{"lat1_deg", "must be in [-90, 90] degrees"}));
    EXPECT_EQ(geo::GeodesicLine::start(0.0, 0.0, std::numeric_limits<double>::infinity()).error(),
              (geo::GeodesicError{"azi1_deg", "must be finite"}));
    // A valid start is needed here, so that the distance is the one thing left to refuse.
    const auto line = geo::GeodesicLine::start(0.0, 0.0, 0.0);
    ASSERT_TRUE(line);
    EXPECT_EQ(line->position(std::nan("")).error(), (geo::GeodesicError{"s12_m", "must be finite"}));
}

TEST(GeodesicAngles, Atan2DegreesLiesInTheHalfOpenRange) {
    struct Case {
        double y, x, expected;
    };
    // The range is (-180, 180]. With y = -0.0 and x = -1.0 a plain atan2 gives -180, which has to
    // come out as 180.
    const Case cases[] = {
        {0.0, -1.0, 180.0}, {-0.0, -1.0, 180.0}, {0.0, 1.0, 0.0}, {1.0, 0.0, 90.0},
        {-1.0, 0.0, -90.0}, {1.0, 1.0, 45.0},    {-1.0, -1.0, -135.0},
    };
    for (const Case& c : cases) EXPECT_EQ(geo::atan2_deg(c.y, c.x), c.expected) << c.y << " " << c.x;
}

TEST(GeofenceCore, SortDedupMergesWithinANanometreOfTheLastKept) {
    // Here 1.0 + 5e-10 is dropped as too near 1.0, while 1.0 + 1.5e-9 stays because it is measured
    // from the kept 1.0. The two zeros merge into the first one, -0.0.
    const std::vector<double> got = gf::sort_dedup({3.0, 1.0, 1.0 + 5e-10, 2.0, 1.0 + 1.5e-9, 2.0 + 2e-9, -0.0, 0.0});
    const std::vector<double> expected = {-0.0, 1.0, 1.0 + 1.5e-9, 2.0, 2.0 + 2e-9, 3.0};
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(same_bits(got[i], expected[i])) << i;
    EXPECT_TRUE(gf::sort_dedup({}).empty());
}

TEST(GeofenceCore, WindingSumOfTheSquare) {
    const std::vector<gf::Wgs84Geodetic> square = {at(0.0, 0.0), at(0.0, 0.01), at(0.01, 0.01), at(0.01, 0.0)};
    const double two_pi = 6.283185307179586;
    // Azimuths turn clockwise, so a counter-clockwise ring winds negatively.
    EXPECT_NEAR(*gf::winding_sum(square, 0.005 * kDegree, 0.005 * kDegree), -two_pi, 1e-9);
    // For a point outside the ring the turns cancel, so the sum is zero and not a full circle.
    EXPECT_NEAR(*gf::winding_sum(square, 0.02 * kDegree, 0.005 * kDegree), 0.0, 1e-9);
    const std::vector<gf::Wgs84Geodetic> reversed(square.rbegin(), square.rend());
    EXPECT_NEAR(*gf::winding_sum(reversed, 0.005 * kDegree, 0.005 * kDegree), two_pi, 1e-9);
    // A vertex within 1e-4 m answers at once.
    EXPECT_EQ(*gf::winding_sum(reversed, 0.0, 5e-10 * kDegree), two_pi);
    EXPECT_EQ(*gf::winding_sum({}, 0.0, 0.0), 0.0);
}

// Positions outside the geodesic domain reach the core only from C++; they
// come back as the geodesic variant, never as a wrong answer.
TEST(GeofenceCore, GeodesicFailuresArePassedOn) {
    const std::vector<gf::Wgs84Geodetic> square = {at(0.0, 0.0), at(0.0, 0.01), at(0.01, 0.01), at(0.01, 0.0)};
    const auto fence = gf::Fence::build(square);
    ASSERT_TRUE(fence);
    const auto d = fence->boundary_distance_geodesic(std::nan(""), 0.0);
    ASSERT_FALSE(d);
    EXPECT_EQ(d.error().kind, gf::GeofenceError::Kind::Geodesic);
    EXPECT_EQ(d.error().display(), "invalid geodesic input lat1_deg: must be finite");
    EXPECT_FALSE(fence->planar_fast_path_applies({0.0, std::nan(""), 0.0}));
    // Building already runs geodesics between vertices, so a NaN vertex is refused at that stage,
    // with the geodesic field name in the message.
    const std::vector<gf::Wgs84Geodetic> bad = {at(0.0, 0.0), {0.0, std::nan(""), 0.0}, at(0.01, 0.01)};
    EXPECT_EQ(gf::Fence::build(bad).error().display(), "invalid geodesic input lon1_deg: must be finite");
}
