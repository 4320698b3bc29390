/*
 * Computes normal gravity, either as a magnitude from latitude and height or as an Earth-fixed
 * vector from a position. Both entry points check their input and then share gravity_at; the
 * vector form first converts the position to geodetic coordinates and afterwards points the
 * magnitude along the downward ellipsoid normal.
 */
#include "inertial/frames.hpp"

#include <cmath>
#include <numbers>

#include "astro/frames/transforms.hpp"
#include "astro/math/elementary.hpp"

namespace veldrian_core::inertial::frames {

namespace {

namespace em = astro::math;

// The constants down to kTwoF feed a single formula in gravity_at and have to stay mutually
// consistent.
constexpr double kSomigliana = 0.0019318526463960595;
constexpr double kE2 = 0.0066943799901413165;
constexpr double kA2 = 40680631590769.0;
constexpr double kTwoOverA = 3.135711885774796e-7;
constexpr double kOnePlusFPlusM = 1.0068025973103913;
constexpr double kTwoF = 0.006705621329494961;
constexpr double kDegToRad = 0.017453292519943295;
constexpr std::string_view kGeodeticReason = "must convert to WGS84 geodetic";

// The formula itself, for a latitude already checked.
InertialResult<double> gravity_at(double sin_lat, double h) {
    const double s2 = sin_lat * sin_lat;
    const double gamma = kEquatorialGravityMps2 * (1.0 + kSomigliana * s2) / std::sqrt(1.0 - kE2 * s2);
    // Surface value scaled by a second-order series in height: the bracket is 1 at h = 0 and about
    // 0.999684 at 1000 m on the equator.
    const double g = gamma * (1.0 - kTwoOverA * (kOnePlusFPlusM - kTwoF * s2) * h + 3.0 * h * h / kA2);
    // A huge finite height overflows h * h and is refused here. The vector form passes this error
    // on unchanged, so its callers can see height_m as the field.
    if (!std::isfinite(g) || !(g > 0.0)) return inertial_invalid("height_m", "outside normal-gravity Taylor domain");
    return g;
}

}  // namespace

InertialResult<double> normal_gravity_mps2(double lat_rad, double height_m) {
    if (!std::isfinite(lat_rad)) return inertial_invalid("lat_rad", reason::kMustBeFinite);
    if (!std::isfinite(height_m)) return inertial_invalid("height_m", reason::kMustBeFinite);
    if (std::fabs(lat_rad) > std::numbers::pi / 2.0) return inertial_invalid("lat_rad", "must be in [-pi/2, pi/2]");
    return gravity_at(em::sin(lat_rad), height_m);
}

InertialResult<Vec3> gravity_ecef_mps2(const Vec3& r) {
    if (!all_finite(r)) return inertial_invalid("position_ecef_m", reason::kMustBeFinite);
    // Without a direction there is no vertical. Components so small that their squares underflow
    // to zero are refused as well.
    if (r[0] * r[0] + r[1] * r[1] + r[2] * r[2] == 0.0) return inertial_invalid("position_ecef_m", "must be nonzero");
    // The conversion works in kilometres and degrees, hence the scaling on both sides.
    const auto geo = astro::frames::transforms::itrs_to_geodetic_compute(r[0] / 1000.0, r[1] / 1000.0, r[2] / 1000.0);
    if (!geo) return inertial_invalid("position_ecef_m", kGeodeticReason);
    const double lat = geo->latitude_deg * kDegToRad;
    const double lon = geo->longitude_deg * kDegToRad;
    const double h = geo->altitude_km * 1000.0;
    if (!std::isfinite(lat) || std::fabs(lat) > std::numbers::pi / 2.0 || !std::isfinite(lon) ||
        std::fabs(lon) > std::numbers::pi || !std::isfinite(h)) {
        return inertial_invalid("position_ecef_m", kGeodeticReason);
    }
    const double sin_lat = em::sin(lat);
    const auto g = gravity_at(sin_lat, h);
    if (!g) return std::unexpected(g.error());
    const double cos_lat = em::cos(lat);
    // Negated outward normal times the magnitude: latitude 0, longitude 0 gives (-g, 0, 0).
    // Geodetic latitude makes this perpendicular to the ellipsoid, not aimed at the Earth's
    // centre.
    return Vec3{-*g * (cos_lat * em::cos(lon)), -*g * (cos_lat * em::sin(lon)), -*g * sin_lat};
}

}  // namespace veldrian_core::inertial::frames
