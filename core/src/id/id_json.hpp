// Serialised (JSON) forms of satellite systems and identifiers. Kept apart
// from id.hpp so that users of the identifier do not pull in the JSON reader.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "format/json.hpp"
#include "id/id.hpp"

namespace veldrian_core::id {

// A refused serialised value; the message names what was expected.
struct IdJsonError {
    std::string message;
    friend bool operator==(const IdJsonError&, const IdJsonError&) = default;
};

// "\"Gps\"" ... "\"Sbas\"".
std::string system_to_json_text(GnssSystem system);
// A string with the serialised name (case-sensitive) or a one-key object
// {"Gps": null}.
std::expected<GnssSystem, IdJsonError> system_from_json(const format::json::Value& value);

// {"system":"Gps","prn":7}: compact, keys in that order.
std::string satellite_to_json_text(const GnssSatelliteId& id);
// An object with "system" and "prn" in any order (other keys ignored) or a
// two-element array [system, prn]. prn is any u8: a stored 0 or 120 is kept.
std::expected<GnssSatelliteId, IdJsonError> satellite_from_json(const format::json::Value& value);

// The same read from JSON text. A key repeated in an object that is not
// itself a member of another object is refused; deeper down the last one
// counts.
std::expected<GnssSystem, IdJsonError> system_from_json_text(std::string_view text);
std::expected<GnssSatelliteId, IdJsonError> satellite_from_json_text(std::string_view text);

}  // namespace veldrian_core::id
