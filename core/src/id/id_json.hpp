// Serialised (JSON) forms of satellite systems and identifiers. Kept apart
// from id.hpp so that users of the identifier do not pull in the JSON library.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "id/id.hpp"

namespace veldrian_core::id {

// A refused serialised value; the message names what was expected.
struct IdJsonError {
    std::string message;
    friend bool operator==(const IdJsonError&, const IdJsonError&) = default;
};

// "Gps" ... "Sbas".
nlohmann::json system_to_json(GnssSystem system);
// A string with the serialised name (case-sensitive) or a one-key object
// {"Gps": null}.
std::expected<GnssSystem, IdJsonError> system_from_json(const nlohmann::json& value);

// {"system": "Gps", "prn": 7}, keys in that order.
nlohmann::ordered_json satellite_to_json(const GnssSatelliteId& id);
// An object with "system" and "prn" in any order (other keys ignored) or a
// two-element array [system, prn]. prn is any u8: a stored 0 or 120 is kept.
std::expected<GnssSatelliteId, IdJsonError> satellite_from_json(const nlohmann::json& value);
// Compact text of satellite_to_json: {"system":"Gps","prn":7}.
std::string satellite_to_json_text(const GnssSatelliteId& id);

// The same read from JSON text. Unlike an already built value, the text can
// show a repeated key, which is refused.
std::expected<GnssSystem, IdJsonError> system_from_json_text(std::string_view text);
std::expected<GnssSatelliteId, IdJsonError> satellite_from_json_text(std::string_view text);

}  // namespace veldrian_core::id
