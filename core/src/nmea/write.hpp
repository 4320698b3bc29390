// Writing GGA sentences: the fix report a network RTK caster expects from a
// rover. The record comes from a reader or from Gga::vrs_position.
#pragma once

#include <expected>
#include <string>

#include "nmea/fields.hpp"
#include "nmea/sentence.hpp"

namespace veldrian_core::nmea::write {

// "$<talker>GGA,<14 fields>*<checksum>\r\n"; refuses a time not written with
// exactly two decimals, a position with one coordinate, a non-ASCII talker.
std::expected<std::string, fields::NmeaError> write_gga(const fields::NmeaTalker& talker, const sentence::Gga& gga);

// ddmm.mmmm (latitude) or dddmm.mmmm (longitude) with the coordinate's own
// number of minute decimals.
std::string format_coordinate(const fields::NmeaCoordinate& coordinate, bool is_latitude);

}  // namespace veldrian_core::nmea::write
