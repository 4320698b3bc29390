/*
 * Turns a plain position and time of day into one GGA sentence. Checks run first, then the values
 * pass through the NMEA time, the WGS84 geodetic type in radians, the GGA record and the writer.
 * The first step that fails ends the call with its reason, so a caller gets either a full sentence
 * or an error.
 */
#include "ntrip/gga.hpp"

#include <cmath>

#include "astro/frames/frame.hpp"
#include "nmea/fields.hpp"
#include "nmea/sentence.hpp"
#include "nmea/write.hpp"

namespace veldrian_core::ntrip::gga {
namespace {

constexpr double kDegToRad = 0.017453292519943295;

// Failures from later stages are re-wrapped here as invalid input; their display text is what
// survives.
std::unexpected<error::Error> refuse(std::string message) {
    return std::unexpected(error::Error::invalid_input(std::move(message)));
}

}  // namespace

std::expected<std::string, error::Error> format_gga(const GgaPosition& position, double utc_seconds_of_day) {
    // Finiteness is tested first because NaN compares false with everything and would slip through
    // the range checks below.
    if (!std::isfinite(position.lat_deg) || !std::isfinite(position.lon_deg) || !std::isfinite(position.height_m) ||
        !std::isfinite(utc_seconds_of_day) || !std::isfinite(position.hdop)) {
        return refuse("GGA inputs must be finite");
    }
    if (std::fabs(position.lat_deg) > 90.0) return refuse("GGA latitude outside [-90, 90]");
    if (std::fabs(position.lon_deg) > 180.0) return refuse("GGA longitude outside [-180, 180]");
    if (position.hdop < 0.0) return refuse("GGA HDOP must be non-negative");
    // 86400 itself is refused, while 86399.999 passes and is floored to 23:59:59.99, so rounding
    // can't carry into the next day.
    if (utc_seconds_of_day < 0.0 || utc_seconds_of_day >= 86400.0) return refuse("GGA time must be in [0, 86400)");

    auto time = nmea::fields::NmeaTime::from_seconds_of_day_floor_centis(utc_seconds_of_day);
    if (!time) return refuse(time.error().display());
    auto geodetic = frame::Wgs84Geodetic::try_from(position.lat_deg * kDegToRad, position.lon_deg * kDegToRad,
                                                   position.height_m);
    if (!geodetic) return refuse(geodetic.error().display());
    auto record = nmea::sentence::Gga::vrs_position(*geodetic, *time,
                                                    nmea::fields::GgaQuality::from_code(position.fix_quality),
                                                    position.num_satellites, 7, position.hdop);
    if (!record) return refuse(record.error().display());
    auto text = nmea::write::write_gga(nmea::fields::NmeaTalker::read('G', 'P'), *record);
    if (!text) return refuse(text.error().display());
    return std::move(*text);
}

}  // namespace veldrian_core::ntrip::gga
