// Where the almanac sees a body: its apparent geocentric position of date
// and its apparent topocentric place, from a kernel or, for the Sun and the
// Moon, from the analytic series. Observation failures come back as almanac
// errors.
#pragma once

#include <array>
#include <cstdint>
#include <expected>

#include "astro/almanac/error.hpp"
#include "astro/frames/transforms.hpp"
#include "astro/spk/daf.hpp"
#include "astro/time/scales.hpp"

namespace veldrian_core::astro::apparent {

using almanac::AlmanacError;

struct TopocentricApparent {
    double right_ascension_deg = 0.0;
    double declination_deg = 0.0;
    double distance_km = 0.0;
    double hour_angle_deg = 0.0;  // (-180, 180]
    double elevation_deg = 0.0;
};

// Metres, true equator and equinox of date. Without a kernel only the Sun
// (10) and the Moon (301) are known.
std::expected<std::array<double, 3>, AlmanacError> apparent_geocentric(std::int32_t naif_id,
                                                                      const time::scales::TimeScales& ts,
                                                                      const spk::Spk* kernel);

// Observed with no polar motion, no refraction, deflection and aberration on.
std::expected<TopocentricApparent, AlmanacError> topocentric_apparent(
    std::int32_t naif_id, const frames::transforms::GeodeticObserver& station, const time::scales::TimeScales& ts,
    const spk::Spk* kernel);

}  // namespace veldrian_core::astro::apparent
