// Receiver geodetic coordinates and satellite look angles for the
// positioning solvers, by one of two conversions chosen by a frame recipe
// code, and a per-evaluation memo of the receiver's local frame.
#pragma once

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>

#include "astro/math/elementary.hpp"

namespace veldrian_core::estimation::substrate::frames {

using Vec3 = std::array<double, 3>;

// Frame recipe codes.
inline constexpr std::uint8_t kSkyfieldRecipe = 0;
inline constexpr std::uint8_t kCanonicalRecipe = 2;

struct Geodetic {
    double lat_rad = 0.0;
    double lon_rad = 0.0;
    double height_m = 0.0;
};

struct LookAngles {
    double lat_rad = 0.0;
    double lon_rad = 0.0;
    double height_m = 0.0;
    double azimuth_rad = 0.0;  // [0, 2 pi)
    double elevation_rad = 0.0;
};

// The astronomical-unit geodetic conversion: three latitude passes, the
// longitude in [-pi, pi).
Geodetic skyfield_au_geodetic(const Vec3& ecef_m);
Geodetic geodetic_for_recipe(std::uint8_t recipe, const Vec3& ecef_m);
Geodetic geodetic_from_ecef(std::uint8_t recipe, const Vec3& ecef_m);

LookAngles az_el_from_ecef(std::uint8_t recipe, const Vec3& receiver_m, const Vec3& satellite_m);

// The rows of the receiver's ECEF-to-ENU rotation, each product formed as
// the look angles' expressions form it, so that a receiver's products are
// formed once for all its satellites.
struct EnuAxes {
    double e_x = 0.0;  // -sin(lon)
    double e_y = 0.0;  // cos(lon)
    double n_x = 0.0;  // -sin(lat) cos(lon)
    double n_y = 0.0;  // sin(lat) sin(lon), subtracted
    double n_z = 0.0;  // cos(lat)
    double u_x = 0.0;  // cos(lat) cos(lon)
    double u_y = 0.0;  // cos(lat) sin(lon)
    double u_z = 0.0;  // sin(lat)
};
EnuAxes enu_axes(double sin_lat, double cos_lat, double sin_lon, double cos_lon) noexcept;
// Azimuth and elevation of the line of sight from a receiver with these
// axes. Inline: the solvers ask it for every satellite at every receiver
// position they try.
inline LookAngles enu_look(const Geodetic& g, const EnuAxes& a, const Vec3& receiver, const Vec3& satellite) {
    const double dx = satellite[0] - receiver[0];
    const double dy = satellite[1] - receiver[1];
    const double dz = satellite[2] - receiver[2];
    const double e = a.e_x * dx + a.e_y * dy;
    const double n = a.n_x * dx - a.n_y * dy + a.n_z * dz;
    const double u = a.u_x * dx + a.u_y * dy + a.u_z * dz;
    const double elevation = astro::math::asin(u / std::sqrt(u * u + e * e + n * n));
    double azimuth = astro::math::atan2(e, n);
    if (azimuth < 0.0) azimuth = azimuth + 2.0 * 3.141592653589793;
    return {g.lat_rad, g.lon_rad, g.height_m, azimuth, elevation};
}

// The receiver's frame, filled by the first computed position and never
// replaced; a hit needs the same recipe and bit-identical coordinates.
struct ReceiverFrameMemo {
    Vec3 receiver_m{};
    Geodetic geodetic;
    EnuAxes axes;
    std::uint8_t recipe = 255;  // empty

    LookAngles az_el(std::uint8_t call_recipe, const Vec3& rx, const Vec3& satellite_m) {
        if (call_recipe == recipe && same_position(rx)) return enu_look(geodetic, axes, rx, satellite_m);
        return az_el_missed(call_recipe, rx, satellite_m);
    }

private:
    bool same_position(const Vec3& rx) const noexcept {
        return bits(rx[0]) == bits(receiver_m[0]) && bits(rx[1]) == bits(receiver_m[1]) &&
               bits(rx[2]) == bits(receiver_m[2]);
    }
    static std::uint64_t bits(double v) noexcept { return std::bit_cast<std::uint64_t>(v); }
    LookAngles az_el_missed(std::uint8_t call_recipe, const Vec3& rx, const Vec3& satellite_m);
};

// Look angles on the Skyfield frame with a normalised line of sight:
// (azimuth, elevation) in radians.
std::array<double, 2> satazel(const Vec3& receiver_m, const Vec3& satellite_m);

// The receiver's part of `satazel`, for many satellites seen from one
// receiver: a receiver at or near the Earth's centre, or the sines and
// cosines of its geodetic latitude and longitude.
struct SatazelFrame {
    bool centre = false;  // every look angle is (0, pi/2)
    double sin_lat = 0.0;
    double cos_lat = 0.0;
    double sin_lon = 0.0;
    double cos_lon = 0.0;
};
SatazelFrame satazel_frame(const Vec3& receiver_m);
// The same bits as `satazel` of the frame's receiver.
std::array<double, 2> satazel_in(const SatazelFrame& frame, const Vec3& receiver_m, const Vec3& satellite_m);
// Its elevation alone.
double satellite_elevation_in(const SatazelFrame& frame, const Vec3& receiver_m, const Vec3& satellite_m);

}  // namespace veldrian_core::estimation::substrate::frames
