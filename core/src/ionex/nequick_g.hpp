// The Galileo broadcast ionosphere models driven by the three effective-
// ionisation coefficients: the compact single-layer approximation used per
// satellite by positioning, and the full NeQuick G electron density
// integrated along the receiver-to-satellite ray.
//
// Both are pure functions of their arguments; the full model builds its
// per-call state once and reads the compiled tables of nequick_g_data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>

#include "error/error.hpp"

namespace veldrian_core::ionex {

struct NequickGCoefficients {
    double ai0 = 0.0;  // solar flux units
    double ai1 = 0.0;  // per degree of modified dip
    double ai2 = 0.0;  // per degree squared
};

// Input of the compact model, in its native units.
struct NequickGNativeInput {
    double lat_deg = 0.0;
    double lon_deg = 0.0;
    double el_deg = 0.0;
    double t_gal_s = 0.0;       // second of day
    double day_of_year = 1.0;   // fractional, 1.0 at 00:00 on 1 January
    double frequency_hz = 0.0;
};

// Group delay in metres on `frequency_hz`; no checks (the caller validated).
double galileo_nequick_g_native_unchecked(const NequickGCoefficients& coefficients,
                                          const NequickGNativeInput& input) noexcept;

// The same after checking every input; refusals are InvalidInput texts
// "{field} {reason}".
std::expected<double, error::Error> galileo_nequick_g_native(const NequickGCoefficients& coefficients,
                                                             const NequickGNativeInput& input);

namespace nequick_g {

// Input of the full model: the UTC hour, the station and satellite in
// degrees and metres, and the month (1 to 12).
struct NequickGInput {
    double utc_hours = 0.0;
    double station_lon_deg = 0.0;
    double station_lat_deg = 0.0;
    double station_height_m = 0.0;
    double satellite_lon_deg = 0.0;
    double satellite_lat_deg = 0.0;
    double satellite_height_m = 0.0;
    std::uint8_t month = 1;
};

// A point of the ionosphere with the trigonometry the profile reads.
struct Point {
    double lon_deg = 0.0;
    double lon_rad = 0.0;
    double sin_lon = 0.0;
    double cos_lon = 1.0;
    double lat_deg = 0.0;
    double lat_rad = 0.0;
    double sin_lat = 0.0;
    double cos_lat = 1.0;

    static Point from_degrees(double lon_deg, double lat_deg) noexcept;
};

// The E, F1 and F2 layer parameters at a point (heights and thicknesses in
// km, amplitudes in 1e11 electrons per cubic metre).
struct Profile {
    double hm_e = 120.0;
    double be_bot = 5.0;
    double be_top = 0.0;
    double hm_f1 = 0.0;
    double b1_top = 0.0;
    double b1_bot = 0.0;
    double hm_f2 = 0.0;
    double b2_bot = 0.0;
    double a1 = 0.0;  // F2
    double a2 = 0.0;  // F1
    double a3 = 0.0;  // E
    double h0 = 0.0;  // topside thickness
};

inline constexpr std::size_t kF2Coefficients = 76;
inline constexpr std::size_t kFm3Coefficients = 49;

// What depends only on the call: the ionisation level, the sunspot number,
// the solar declination and the map coefficients evaluated at the hour.
struct NequickModel {
    double az = 0.0;
    double r12 = 0.0;
    double sin_declination = 0.0;
    double cos_declination = 1.0;
    double utc_hours = 0.0;
    std::uint8_t month = 1;
    double f2[kF2Coefficients] = {};
    double fm3[kFm3Coefficients] = {};

    // Builds the model for the given coefficients at the station's modified
    // dip; inputs are not checked here.
    static NequickModel build(const NequickGCoefficients& coefficients, double station_modip_deg,
                              double utc_hours, std::uint8_t month) noexcept;

    Profile profile_at(const Point& point) const noexcept;
};

// Modified dip latitude in degrees at a point, by four-point interpolation
// on the published grid; any number of longitude turns.
double modip_degree(double lon_deg, double lat_deg) noexcept;

// A CCIR map value: `count` coefficients in orders of `order_list[0..orders)`
// terms, with the powers of sin(modip) (12), the longitude harmonics for
// k = 1..8 at index k - 1, and cos(latitude).
double legendre_expansion(const double* coefficients, std::size_t count, const int* order_list,
                          std::size_t orders, const double* sin_mu_powers, const double* sin_k_lon,
                          const double* cos_k_lon, double cos_lat) noexcept;

// The natural logarithm with the bits of astro::math::special::portable_log,
// at a small fraction of its cost (the profile takes every logarithm here).
double profile_log(double x) noexcept;

// Electron density (per cubic metre) at or below the F2 peak.
double bottom_side(const Profile& profile, double height_km) noexcept;
// Electron density (per cubic metre) above the F2 peak.
double top_side(const Profile& profile, double height_km) noexcept;
// Either side, by the height.
double electron_density(const Profile& profile, double height_km) noexcept;

// Slant TEC in TECU along the straight ray from the station to the satellite.
std::expected<double, error::Error> nequick_g_stec_tecu(const NequickGCoefficients& coefficients,
                                                        const NequickGInput& input);

// Group delay in metres on `frequency_hz` from the slant TEC.
std::expected<double, error::Error> nequick_g_delay_m(const NequickGCoefficients& coefficients,
                                                      const NequickGInput& input, double frequency_hz);

}  // namespace nequick_g
}  // namespace veldrian_core::ionex
