// Saastamoinen zenith delays, the Niell (1996) mapping function and the
// one-call slant model single-point positioning uses. No checks here: the
// checked operations of tropo.hpp validate first, and positioning calls
// these directly once per satellite and iteration.
#pragma once

#include <utility>

#include "astro/frames/frame.hpp"
#include "astro/math/elementary.hpp"

namespace veldrian_core::tropo::saastamoinen {

// 0.0022768 P / (1 - 0.00266 cos 2phi - 0.00028 h / 1000) in metres.
double zenith_hydrostatic_m(double pressure_hpa, double lat_rad, double height_m) noexcept;

// 0.002277 (1255 / T + 0.05) e, with the water-vapour pressure e from the
// temperature (K) and relative humidity (fraction).
double zenith_wet_m(double temperature_k, double relative_humidity) noexcept;

// The standard atmosphere at a height (negative heights as 0): pressure in
// hPa and temperature in K.
struct StandardAtmosphere {
    double pressure_hpa = 0.0;
    double temperature_k = 0.0;
};
StandardAtmosphere standard_atmosphere(double height_m) noexcept;

// (hydrostatic factor with the height correction, wet factor). `day_of_year`
// is fractional, 1.0 at 00:00 on 1 January.
std::pair<double, double> niell_mapping(double elevation_rad, double lat_rad, double height_m,
                                        double day_of_year) noexcept;

// Slant delay in metres from the standard atmosphere with 1 / cos z as the
// only mapping; 0 for an elevation <= 0 or a height outside [-100, 10000] m.
double rtklib_tropmodel_m(const frame::Wgs84Geodetic& receiver, double elevation_rad,
                          double relative_humidity) noexcept;

// The same in two steps, for many satellites seen from one receiver: the
// zenith terms of the receiver, then the slant delay of one elevation, to
// the bit what the one-call form gives.
struct RtklibZenithTerms {
    double hydrostatic_m = 0.0;
    double wet_m = 0.0;
    bool height_in_range = false;
};
RtklibZenithTerms rtklib_zenith_terms(const frame::Wgs84Geodetic& receiver, double relative_humidity) noexcept;
// Inline: positioning asks it for every satellite at every receiver
// position it tries.
inline double rtklib_slant_m(const RtklibZenithTerms& zenith, double elevation_rad) noexcept {
    if (elevation_rad <= 0.0 || !zenith.height_in_range) return 0.0;
    const double cos_z = astro::math::cos(1.5707963267948966 - elevation_rad);
    return zenith.hydrostatic_m / cos_z + zenith.wet_m / cos_z;
}

}  // namespace veldrian_core::tropo::saastamoinen
