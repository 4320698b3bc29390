// The GGA report an NTRIP client sends so a network caster can compute
// corrections for the rover's approximate position.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "error/error.hpp"

namespace veldrian_core::ntrip::gga {

// Not validated when built, only when formatted.
struct GgaPosition {
    double lat_deg = 0.0;
    double lon_deg = 0.0;
    double height_m = 0.0;
    double hdop = 1.0;
    std::uint8_t fix_quality = 1;
    std::uint8_t num_satellites = 10;
};

// One complete "$GPGGA" sentence through CR LF; the time of day is floored
// to hundredths.
std::expected<std::string, error::Error> format_gga(const GgaPosition& position, double utc_seconds_of_day);

}  // namespace veldrian_core::ntrip::gga
