// The angle functions the Python module does not expose: Sun elevation,
// phase angle, nadir-to-body angles and the apparent Earth radius.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "astro/angles/angles.hpp"

namespace {

namespace ang = veldrian_core::astro::angles;
using ang::Vec3;

constexpr double kInf = std::numeric_limits<double>::infinity();
// Kilometres, like the satellite positions: a distance of the order of the Sun's.
constexpr double kFar = 1.5e8;

// The first check is an ASSERT, which returns from this helper alone; it keeps error() from being
// read on a success, and the calling test carries on.
void expect_error(const ang::AngleResult& r, const std::string& message) {
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().display(), message);
}

TEST(ObservationAngles, SunElevationAboveLocalHorizontal) {
    const Vec3 sat{7000.0, 0.0, 0.0};
    EXPECT_NEAR(*ang::sun_elevation(sat, {kFar, 0.0, 0.0}), 90.0, 1e-12);
    EXPECT_NEAR(*ang::sun_elevation(sat, {-kFar, 0.0, 0.0}), -90.0, 1e-12);
    // A Sun far along +y sits just above the satellite's horizontal plane.
    EXPECT_NEAR(*ang::sun_elevation(sat, {0.0, kFar, 0.0}), std::atan(-7000.0 / kFar) * 180.0 / M_PI, 1e-9);
    // From the satellite the Sun lies along (0, 7000, 0), at right angles to the vertical.
    // Measured from the Earth's centre the direction would be 45 degrees off, so this fixes the
    // satellite as the origin.
    EXPECT_NEAR(*ang::sun_elevation(sat, {7000.0, 7000.0, 0.0}), 0.0, 1e-12);
    expect_error(ang::sun_elevation(sat, sat), "invalid angle input sun_pos: zero vector");
    expect_error(ang::sun_elevation({0.0, 0.0, 0.0}, sat), "invalid angle input sat_pos: zero vector");
    // Each component is finite, but its square overflows a double, so the length cannot be formed.
    // That is reported as out of range, apart from the not finite case.
    expect_error(ang::sun_elevation(sat, {1e308, -1e308, 0.0}), "invalid angle input sun_pos: out of range");
}

TEST(ObservationAngles, PhaseAngle) {
    const Vec3 sat{7000.0, 0.0, 0.0};
    // The angle has its vertex at the satellite: an observer on the Sun's side sees 0 degrees, one
    // on the opposite side 180.
    EXPECT_NEAR(*ang::phase_angle(sat, {kFar, 0.0, 0.0}, {8000.0, 0.0, 0.0}), 0.0, 1e-12);
    EXPECT_NEAR(*ang::phase_angle(sat, {kFar, 0.0, 0.0}, {6000.0, 0.0, 0.0}), 180.0, 1e-12);
    EXPECT_NEAR(*ang::phase_angle(sat, {7000.0, kFar, 0.0}, {7000.0, 0.0, 500.0}), 90.0, 1e-12);
    expect_error(ang::phase_angle(sat, {kFar, 0.0, 0.0}, sat), "invalid angle input observer_pos: zero vector");
    expect_error(ang::phase_angle(sat, {kInf, 0.0, 0.0}, {1.0, 0.0, 0.0}), "invalid angle input sun_pos: not finite");
    // Two inputs are bad here, the zero observer and a Sun at the satellite's own position. The
    // observer is named, and the Sun only once the observer is valid.
    expect_error(ang::phase_angle(sat, sat, {0.0, 0.0, 0.0}), "invalid angle input observer_pos: zero vector");
    expect_error(ang::phase_angle(sat, sat, {1.0, 0.0, 0.0}), "invalid angle input sun_pos: zero vector");
}

TEST(ObservationAngles, NadirBodyAngles) {
    const Vec3 sat{7000.0, 0.0, 0.0};
    // A body on the far side of the origin is straight down.
    EXPECT_NEAR(*ang::nadir_body_angle(sat, {-384400.0, 0.0, 0.0}, "body"), 0.0, 1e-12);
    EXPECT_NEAR(*ang::moon_angle(sat, {384400.0, 0.0, 0.0}), 180.0, 1e-12);
    EXPECT_NEAR(*ang::sun_angle(sat, {7000.0, kFar, 0.0}), 90.0, 1e-9);
    expect_error(ang::moon_angle(sat, sat), "invalid angle input moon_pos: zero vector");
    expect_error(ang::sun_angle(sat, {0.0, 0.0, 0.0}), "invalid angle input sun_pos: zero vector");
    // The last argument is used just as the field name in the error, so the caller decides what
    // the message calls the body.
    expect_error(ang::nadir_body_angle(sat, {0.0, 0.0, 0.0}, "jupiter_pos"),
                 "invalid angle input jupiter_pos: zero vector");
}

TEST(ObservationAngles, EarthAngularRadius) {
    // This is twice the equatorial radius of 6378.137 km, so the sine of the angle is 1/2 and the
    // angle 30 degrees.
    EXPECT_NEAR(*ang::earth_angular_radius({12756.274, 0.0, 0.0}), 30.0, 1e-12);
    EXPECT_EQ(*ang::earth_angular_radius({6378.137, 0.0, 0.0}), 90.0);
    // At 100 km from the centre the ratio would be about 64, which has no arcsine. The function
    // holds the result at 90 degrees, the value it has on the surface.
    EXPECT_EQ(*ang::earth_angular_radius({0.0, 100.0, 0.0}), 90.0);
    expect_error(ang::earth_angular_radius({0.0, 0.0, 0.0}), "invalid angle input sat_pos: zero vector");
    expect_error(ang::earth_angular_radius({std::nan(""), 0.0, 0.0}), "invalid angle input sat_pos: not finite");
}

}  // namespace
