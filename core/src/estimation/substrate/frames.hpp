// Receiver geodetic coordinates and satellite look angles for the
// positioning solvers, by one of two conversions chosen by a frame recipe
// code, and a per-evaluation memo of the receiver's local frame.
#pragma once

#include <array>
#include <cstdint>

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

// The receiver's frame, filled by the first computed position and never
// replaced; a hit needs the same recipe and bit-identical coordinates.
struct ReceiverFrameMemo {
    Vec3 receiver_m{};
    Geodetic geodetic;
    double sin_lat = 0.0;
    double cos_lat = 0.0;
    double sin_lon = 0.0;
    double cos_lon = 0.0;
    std::uint8_t recipe = 255;  // empty

    LookAngles az_el(std::uint8_t recipe, const Vec3& receiver_m, const Vec3& satellite_m);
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
