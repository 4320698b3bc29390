/*
 * Turns an ECEF receiver position into geodetic coordinates, then rotates receiver-to-satellite
 * vectors into east, north and up for azimuth and elevation. The recipe-driven path goes through
 * geodetic_checked, then enu_axes and enu_look. The satazel path reduces the receiver to a
 * SatazelFrame that serves many satellites. That frame must be used with the receiver it was built
 * from, since the line of sight is formed from the position passed beside it.
 */
#include "estimation/substrate/frames.hpp"

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>

#include "astro/frames/transforms.hpp"
#include "astro/math/elementary.hpp"

namespace veldrian_core::estimation::substrate::frames {

namespace {

namespace em = astro::math;

constexpr double kAuKm = 149597870.7;
constexpr double kAAu = 4.26352124542639e-5;
constexpr double kA = 6378137.0;
constexpr double kE2 = 0.0066943799901413165;
constexpr double kPi = std::numbers::pi;

[[noreturn]] void broken(const char* what) {
    std::fputs(what, stderr);
    std::fputc('\n', stderr);
    std::abort();
}

// Callers have no error path: a recipe code other than the two handled here ends the process with
// the caller's message, and so does a projection that yields no result.
Geodetic geodetic_checked(std::uint8_t recipe, const Vec3& p, const char* invariant) {
    if (recipe == kSkyfieldRecipe) return skyfield_au_geodetic(p);
    if (recipe == kCanonicalRecipe) {
        const auto g = astro::frames::transforms::geodetic_from_ecef_proj(p[0], p[1], p[2]);
        if (!g) broken("valid ECEF coordinates");
        // The transform reports degrees while Geodetic holds radians.
        return {g->latitude_deg * 0.017453292519943295, g->longitude_deg * 0.017453292519943295, g->height_m};
    }
    broken(invariant);
}

constexpr const char* kGeodeticInvariant =
    "the geodetic receiver frame is selected only by the SPP Skyfield and canonical recipes";
constexpr const char* kLookInvariant =
    "the geodetic ENU azimuth/elevation is selected only by the SPP Skyfield and canonical recipes";

}  // namespace

Geodetic skyfield_au_geodetic(const Vec3& ecef_m) {
    // Metres become astronomical units to match kAAu, which is kA in that unit: 6378.137 /
    // 149597870.7 is about 4.26352e-5.
    const double x = ecef_m[0] / 1000.0 / kAuKm;
    const double y = ecef_m[1] / 1000.0 / kAuKm;
    const double z = ecef_m[2] / 1000.0 / kAuKm;
    const double lon0 = em::atan2(y, x);
    const double r = std::sqrt(x * x + y * y);
    double lat = em::atan2(z, r);
    double c = 0.0;
    double hyp = 0.0;
    // The pass count is fixed, with no convergence test. After the loop c and hyp still hold the
    // third pass's values, and the height below is built from them.
    for (int i = 0; i < 3; ++i) {
        const double s = em::sin(lat);
        c = kAAu / std::sqrt(1.0 - kE2 * s * s);
        hyp = z + c * kE2 * s;
        lat = em::atan2(hyp, r);
    }
    // fmod keeps the sign of its dividend, so a negative remainder needs a full turn added. A lon0
    // of pi/2 goes to -pi/2, then 3 pi/2, and returns as pi/2; a lon0 of pi comes out as -pi.
    double wrapped = std::fmod(lon0 - kPi, 2.0 * kPi);
    if (wrapped < 0.0) wrapped = wrapped + 2.0 * kPi;
    const double lon = wrapped - kPi;
    // Nothing is divided by the cosine of the latitude, so the height also works at the poles,
    // where r is zero.
    const double height = (std::sqrt(r * r + hyp * hyp) - c) * kAuKm * 1000.0;
    return {lat, lon, height};
}

EnuAxes enu_axes(double sin_lat, double cos_lat, double sin_lon, double cos_lon) noexcept {
    return {-sin_lon, cos_lon, -sin_lat * cos_lon, sin_lat * sin_lon, cos_lat, cos_lat * cos_lon, cos_lat * sin_lon,
            sin_lat};
}

Geodetic geodetic_for_recipe(std::uint8_t recipe, const Vec3& ecef_m) {
    return geodetic_checked(recipe, ecef_m, kGeodeticInvariant);
}

Geodetic geodetic_from_ecef(std::uint8_t recipe, const Vec3& ecef_m) {
    return geodetic_checked(recipe, ecef_m, kGeodeticInvariant);
}

LookAngles az_el_from_ecef(std::uint8_t recipe, const Vec3& receiver_m, const Vec3& satellite_m) {
    const Geodetic g = geodetic_checked(recipe, receiver_m, kLookInvariant);
    return enu_look(g, enu_axes(em::sin(g.lat_rad), em::cos(g.lat_rad), em::sin(g.lon_rad), em::cos(g.lon_rad)),
                    receiver_m, satellite_m);
}

LookAngles ReceiverFrameMemo::az_el_missed(std::uint8_t call_recipe, const Vec3& rx, const Vec3& satellite_m) {
    const Geodetic g = geodetic_checked(call_recipe, rx, kLookInvariant);
    const EnuAxes a = enu_axes(em::sin(g.lat_rad), em::cos(g.lat_rad), em::sin(g.lon_rad), em::cos(g.lon_rad));
    // Only an empty memo is filled; a miss at a later position is computed in full and leaves the
    // stored frame alone. geodetic_checked has already aborted on other codes, so the stored
    // recipe is 0 or 2.
    if (recipe == 255) {
        receiver_m = rx;
        geodetic = g;
        axes = a;
        recipe = call_recipe;
    }
    return enu_look(g, a, rx, satellite_m);
}

SatazelFrame satazel_frame(const Vec3& receiver_m) {
    const double x = receiver_m[0], y = receiver_m[1], z = receiver_m[2];
    const double r2 = x * x + y * y + z * z;
    // Only a receiver within one metre of the origin needs the height test; NaN coordinates fail
    // this comparison and go on to the conversion.
    if (r2 <= 1.0) {
        double height = 0.0;
        // At the origin the iteration below would divide zero by zero. Here the height becomes 0 -
        // 6378137, which marks the frame as centre.
        if (std::fabs(z) < 1e-4) {
            height = std::sqrt(r2) - kA;
        } else {
            double zk = z;
            double v = kA;
            double zn = z;
            while (true) {
                const double sinp = zk / std::sqrt(x * x + y * y + zk * zk);
                v = kA / std::sqrt(1.0 - kE2 * sinp * sinp);
                zn = z + v * kE2 * sinp;
                if (std::fabs(zn - zk) < 1e-4) break;
                zk = zn;
            }
            height = std::sqrt(x * x + y * y + zn * zn) - v;
        }
        if (std::isnan(height) || height <= -6378137.0) return SatazelFrame{true};
    }
    const Geodetic g = skyfield_au_geodetic(receiver_m);
    return SatazelFrame{false, em::sin(g.lat_rad), em::cos(g.lat_rad), em::sin(g.lon_rad), em::cos(g.lon_rad)};
}

namespace {

// The unit line of sight in east, north, up with up clamped to [-1, 1].
std::array<double, 3> enu_unit(const SatazelFrame& f, const Vec3& receiver_m, const Vec3& satellite_m) {
    const double dx = satellite_m[0] - receiver_m[0], dy = satellite_m[1] - receiver_m[1],
                 dz = satellite_m[2] - receiver_m[2];
    const double norm = std::sqrt(dx * dx + dy * dy + dz * dz);
    const double ex = dx / norm, ey = dy / norm, ez = dz / norm;
    const double sl = f.sin_lat, cl = f.cos_lat, so = f.sin_lon, co = f.cos_lon;
    const double e = -so * ex + co * ey;
    const double n = -sl * co * ex - sl * so * ey + cl * ez;
    const double u = cl * co * ex + cl * so * ey + sl * ez;
    // Rounding can push a unit component just past 1, where asin would return NaN.
    return {e, n, u < -1.0 ? -1.0 : (u > 1.0 ? 1.0 : u)};
}

}  // namespace

std::array<double, 2> satazel_in(const SatazelFrame& frame, const Vec3& receiver_m, const Vec3& satellite_m) {
    if (frame.centre) return {0.0, 1.5707963267948966};
    const auto [e, n, u] = enu_unit(frame, receiver_m, satellite_m);
    double azimuth = 0.0;
    // Within about 1e-6 rad of straight up or down there is no usable horizontal direction, so the
    // azimuth stays 0. The negated test sends NaN on to atan2 instead of reporting it as 0.
    if (!(e * e + n * n < 1e-12)) {
        azimuth = em::atan2(e, n);
        // East is the first argument, so angles run clockwise from north: due west gives -pi/2,
        // which becomes 3 pi/2.
        if (azimuth < 0.0) azimuth = azimuth + 2.0 * kPi;
    }
    return {azimuth, em::asin(u)};
}

double satellite_elevation_in(const SatazelFrame& frame, const Vec3& receiver_m, const Vec3& satellite_m) {
    if (frame.centre) return 1.5707963267948966;
    return em::asin(enu_unit(frame, receiver_m, satellite_m)[2]);
}

std::array<double, 2> satazel(const Vec3& receiver_m, const Vec3& satellite_m) {
    return satazel_in(satazel_frame(receiver_m), receiver_m, satellite_m);
}

}  // namespace veldrian_core::estimation::substrate::frames
