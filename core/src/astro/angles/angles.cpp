/*
 * Computes angles between directions, given as vectors or as longitude and latitude in degrees,
 * and returns either degrees or an error naming the offending input. The vector functions first
 * pass their inputs through a shared length check, whose non-zero finite result makes the later
 * divisions possible. Most then take the arc cosine of a normalised dot product, while the
 * separation uses an arc tangent. Coordinate inputs are range-checked and either turned into unit
 * vectors or used directly in spherical formulas. No state is kept between calls.
 */
#include "astro/angles/angles.hpp"

#include <cmath>

#include "astro/math/elementary.hpp"
#include "astro/math/vec3.hpp"

namespace veldrian_core::astro::angles {

namespace m = veldrian_core::astro::math;
using math::vec3::all_finite;
using math::vec3::clamp_unit;
using math::vec3::cross;
using math::vec3::dot;

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kDegToRad = 0.017453292519943295;
// In kilometres, so earth_angular_radius depends on the unit of its input. The other functions use
// ratios, where any unit common to all the vectors cancels.
constexpr double kEarthRadiusKm = 6378.137;

double degrees(double rad) noexcept { return rad * 180.0 / kPi; }

// Stores the pointers, not copies, so both texts must outlive the error.
std::unexpected<AngleError> fail(const char* field, const char* reason) noexcept {
    return std::unexpected(AngleError{field, reason});
}

// The length of a usable vector.
std::expected<double, AngleError> checked_length(const Vec3& a, const char* field) noexcept {
    if (!all_finite(a)) return fail(field, "not finite");
    const double sum = dot(a, a);
    // Tested on the squared sum, so components whose squares underflow, such as 1e-200, also count
    // as a zero vector. At the other end, 1e200 squares to infinity and is refused below as out of
    // range.
    if (sum == 0.0) return fail(field, "zero vector");
    const double length = std::sqrt(sum);
    if (!std::isfinite(length)) return fail(field, "out of range");
    return length;
}

Vec3 difference(const Vec3& a, const Vec3& b) noexcept { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }

// Rounding can push the cosine of parallel vectors just past 1, where the arc cosine would be NaN;
// the clamp prevents that.
double angle_deg(double cosine) noexcept { return degrees(m::acos(clamp_unit(cosine))); }

// Longitude into [0, 360); a value that lands on 360 is 0.
double normalised_longitude(double lon) noexcept {
    // fmod keeps the sign of its input: -30 stays -30 and becomes 330. A tiny negative such as
    // -1e-20 rounds to exactly 360 when 360 is added, hence the last test, which also turns -0.0
    // into 0.0.
    double l = std::fmod(lon, 360.0);
    if (l < 0.0) l += 360.0;
    if (l == 0.0 || l == 360.0) l = 0.0;
    return l;
}

// Any finite longitude is accepted because it is wrapped later; latitudes of exactly 90 or -90 are
// valid.
std::expected<void, AngleError> check_coordinate(double lon, double lat, const char* field) noexcept {
    if (!std::isfinite(lon) || !std::isfinite(lat)) return fail(field, "not finite");
    if (std::fabs(lat) > 90.0) return fail(field, "latitude out of range");
    return {};
}

Vec3 unit_of_coordinate(double lon, double lat) noexcept {
    const double lam = normalised_longitude(lon) * kDegToRad;
    const double phi = lat * kDegToRad;
    const double cp = m::cos(phi);
    return {cp * m::cos(lam), cp * m::sin(lam), m::sin(phi)};
}

}  // namespace

std::string AngleError::display() const { return std::string("invalid angle input ") + field + ": " + reason; }

// Equals 90 degrees minus the angle between normal and Sun, so it is positive when the Sun is on
// the normal's side. A cosine of 0.5 means 60 degrees between them and a result of 30.
AngleResult beta_angle(const Vec3& n, const Vec3& s) noexcept {
    auto magn = checked_length(n, "orbit_normal");
    if (!magn) return std::unexpected(magn.error());
    auto mags = checked_length(s, "sun");
    if (!mags) return std::unexpected(mags.error());
    const double c = dot(n, s) / (*magn * *mags);
    return degrees(kPi / 2.0 - m::acos(clamp_unit(c)));
}

AngleResult beta_angle_from_state(const Vec3& r, const Vec3& v, const Vec3& s) noexcept {
    // Checked here so that a bad component is reported as r or v. A zero velocity still passes,
    // and its zero cross product is then refused under orbit_normal.
    if (!all_finite(r)) return fail("r", "not finite");
    if (!all_finite(v)) return fail("v", "not finite");
    return beta_angle(cross(r, v), s);
}

// Takes the satellite's position vector as the local vertical and subtracts the Sun's angle from
// it from 90. A satellite at (7000, 0, 0) with the Sun far out on +x gets 90; a Sun below the
// horizontal plane gives a negative value.
AngleResult sun_elevation(const Vec3& sat, const Vec3& sun) noexcept {
    auto magsat = checked_length(sat, "sat_pos");
    if (!magsat) return std::unexpected(magsat.error());
    if (auto ok = checked_length(sun, "sun_pos"); !ok) return std::unexpected(ok.error());
    const Vec3 d = difference(sun, sat);
    // Catches a Sun placed exactly at the satellite, where the direction would have no length to
    // divide by.
    auto magd = checked_length(d, "sun_pos");
    if (!magd) return std::unexpected(magd.error());
    return 90.0 - angle_deg(dot(sat, d) / (*magsat * *magd));
}

// The angle has its vertex at the satellite: 0 with Sun and observer in the same direction, 180
// with them on opposite sides. Positions are also checked on their own, so an observer at the
// origin is refused.
AngleResult phase_angle(const Vec3& sat, const Vec3& sun, const Vec3& obs) noexcept {
    if (auto ok = checked_length(sat, "sat_pos"); !ok) return std::unexpected(ok.error());
    if (auto ok = checked_length(sun, "sun_pos"); !ok) return std::unexpected(ok.error());
    if (auto ok = checked_length(obs, "observer_pos"); !ok) return std::unexpected(ok.error());
    const Vec3 d1 = difference(sun, sat);
    auto mag1 = checked_length(d1, "sun_pos");
    if (!mag1) return std::unexpected(mag1.error());
    const Vec3 d2 = difference(obs, sat);
    auto mag2 = checked_length(d2, "observer_pos");
    if (!mag2) return std::unexpected(mag2.error());
    return angle_deg(dot(d1, d2) / (*mag1 * *mag2));
}

AngleResult nadir_body_angle(const Vec3& sat, const Vec3& body, const char* name) noexcept {
    auto magsat = checked_length(sat, "sat_pos");
    if (!magsat) return std::unexpected(magsat.error());
    if (auto ok = checked_length(body, name); !ok) return std::unexpected(ok.error());
    const Vec3 d = difference(body, sat);
    auto magd = checked_length(d, name);
    if (!magd) return std::unexpected(magd.error());
    const Vec3 nadir{-sat[0], -sat[1], -sat[2]};
    // Negating the position leaves its length unchanged, so magsat serves for nadir too. With the
    // satellite at (7000, 0, 0) and the body at (0, 7000, 0) the cosine is 0.7071 and the angle
    // 45.
    return angle_deg(dot(nadir, d) / (*magsat * *magd));
}

AngleResult moon_angle(const Vec3& sat, const Vec3& moon) noexcept { return nadir_body_angle(sat, moon, "moon_pos"); }

AngleResult sun_angle(const Vec3& sat, const Vec3& sun) noexcept { return nadir_body_angle(sat, sun, "sun_pos"); }

AngleResult earth_angular_radius(const Vec3& sat) noexcept {
    auto mag = checked_length(sat, "sat_pos");
    if (!mag) return std::unexpected(mag.error());
    const double ratio = kEarthRadiusKm / *mag;
    // At or below the Earth radius the ratio is held at 1, giving 90 degrees instead of a NaN. At
    // twice the radius it is 0.5, giving 30.
    return degrees(m::asin(ratio < 1.0 ? ratio : 1.0));
}

AngleResult angular_separation(const Vec3& a, const Vec3& b) noexcept {
    auto maga = checked_length(a, "a");
    if (!maga) return std::unexpected(maga.error());
    auto magb = checked_length(b, "b");
    if (!magb) return std::unexpected(magb.error());
    // Scaling to unit length first keeps the squared cross product in range; for raw vectors of
    // length 1e150 it would overflow.
    const double ia = 1.0 / *maga;
    const double ib = 1.0 / *magb;
    const Vec3 ua{a[0] * ia, a[1] * ia, a[2] * ia};
    const Vec3 ub{b[0] * ib, b[1] * ib, b[2] * ib};
    const Vec3 c = cross(ua, ub);
    // The arc tangent stays accurate for tiny angles. At 1e-9 radians the cosine rounds to 1, and
    // an arc cosine would return 0.
    return degrees(m::atan2(std::sqrt(dot(c, c)), dot(ua, ub)));
}

// Going through unit vectors removes special cases at the poles and at the 360 wrap: longitudes
// 359 and 1 on the equator are 2 degrees apart.
AngleResult angular_separation_coords(double lon1, double lat1, double lon2, double lat2) noexcept {
    if (auto ok = check_coordinate(lon1, lat1, "a"); !ok) return std::unexpected(ok.error());
    if (auto ok = check_coordinate(lon2, lat2, "b"); !ok) return std::unexpected(ok.error());
    return angular_separation(unit_of_coordinate(lon1, lat1), unit_of_coordinate(lon2, lat2));
}

AngleResult position_angle(double lon1, double lat1, double lon2, double lat2) noexcept {
    if (auto ok = check_coordinate(lon1, lat1, "from"); !ok) return std::unexpected(ok.error());
    if (auto ok = check_coordinate(lon2, lat2, "to"); !ok) return std::unexpected(ok.error());
    const double dlam = (normalised_longitude(lon2) - normalised_longitude(lon1)) * kDegToRad;
    const double phi1 = lat1 * kDegToRad;
    const double phi2 = lat2 * kDegToRad;
    // y is the eastward and x the northward part of the direction to the second point. From (0, 0)
    // to longitude 10 on the equator, y is 0.1736 and x is 0, so the angle is 90; a westward
    // target gives -90, which the wrap turns into 270.
    const double y = m::cos(phi2) * m::sin(dlam);
    const double x = m::cos(phi1) * m::sin(phi2) - m::sin(phi1) * m::cos(phi2) * m::cos(dlam);
    return normalised_longitude(degrees(m::atan2(y, x)));
}

}  // namespace veldrian_core::astro::angles
