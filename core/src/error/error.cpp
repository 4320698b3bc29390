/*
 * Converts RTCM and SBAS failures into the closed set of error cases and renders every case as
 * text. The index of the active variant alternative picks a name from two parallel tables, so
 * table order and variant order have to move together. The display and debug forms instead visit
 * the value with one handler per case and descend into nested errors through their own display and
 * debug methods. File paths pass through a lossy UTF-8 step first, so that arbitrary path bytes
 * still give well-formed text.
 */
#include "error/error.hpp"

#include <array>

#include "error/text_forms.hpp"
#include "rtcm/decode_error.hpp"

namespace veldrian_core::error {
namespace {

using std::to_string;

// Entry k names alternative k of Error::Variant: index 4 is UnknownTerrainElevation in both. The
// compiler checks neither the order nor that each entry is filled, since a short initializer list
// leaves empty views at the end. A new case therefore has to be inserted at the same position
// here, in kKindNames and in the variant.
constexpr std::array<std::string_view, 22> kVariantNames = {
    "Parse",
    "UnknownSatellite",
    "MissingGlonassChannel",
    "MissingTerrainTile",
    "UnknownTerrainElevation",
    "NonWgs84TerrainTile",
    "TerrainTile",
    "TerrainTileOrigin",
    "IonexOutOfCoverage",
    "IonexNodesNotAvailable",
    "IonexSlantUnavailable",
    "IonexEpoch",
    "EpochOutOfRange",
    "InsufficientPreciseNodes",
    "InvalidInput",
    "Sp3EpochInterval",
    "Sp3MergeTolerance",
    "ContinuityOptions",
    "SbasEncode",
    "RtcmEncode",
    "RtcmConversion",
    "Ut1OutsideCoverage",
};

// Same order as kVariantNames and the variant; index 19, for instance, is RtcmEncode there and
// "rtcm_encode" here.
constexpr std::array<std::string_view, 22> kKindNames = {
    "parse",
    "unknown_satellite",
    "missing_glonass_channel",
    "missing_terrain_tile",
    "unknown_terrain_elevation",
    "non_wgs84_terrain_tile",
    "terrain_tile",
    "terrain_tile_origin",
    "ionex_out_of_coverage",
    "ionex_nodes_not_available",
    "ionex_slant_unavailable",
    "ionex_epoch",
    "epoch_out_of_range",
    "insufficient_precise_nodes",
    "invalid_input",
    "sp3_epoch_interval",
    "sp3_merge_tolerance",
    "continuity_options",
    "sbas_encode",
    "rtcm_encode",
    "rtcm_conversion",
    "ut1_outside_coverage",
};

// Latitude comes first and no space follows the comma: latitude 36 and longitude -107 give
// "(36,-107)".
std::string tile(std::int32_t lat, std::int32_t lon) { return "(" + to_string(lat) + "," + to_string(lon) + ")"; }

// Shared by both conversions of OutOfInput, the direct one and the one inside DecodeError, so
// their wording cannot drift apart.
std::string truncated_text(std::size_t needed, std::size_t remaining) {
    return "RTCM body truncated: need " + to_string(needed) + " more bits, " + to_string(remaining) + " remain";
}

// Replaces every byte that does not start or continue a well-formed UTF-8
// sequence by U+FFFD.
std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    std::size_t i = 0;
    // The bounds check comes first, so a sequence cut off by the end of the text counts as having
    // no continuation byte instead of reading past it.
    auto cont = [&](std::size_t k) {
        return k < bytes.size() && (static_cast<unsigned char>(bytes[k]) & 0xC0) == 0x80;
    };
    while (i < bytes.size()) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        std::size_t len = 0;
        if (b < 0x80) {
            len = 1;
        } else if (b >= 0xC2 && b <= 0xDF) {
            // C0 and C1 fall outside this range because they could only begin overlong forms of
            // code points below 0x80.
            len = cont(i + 1) ? 2 : 0;
        } else if (b >= 0xE0 && b <= 0xEF) {
            // A missing second byte is read as 0, which lies in none of the accepted ranges below.
            const auto b1 = i + 1 < bytes.size() ? static_cast<unsigned char>(bytes[i + 1]) : 0;
            // After E0 the second byte starts at A0, which rules out overlong forms of code points
            // below U+0800. After ED it stops at 9F, which rules out the surrogates U+D800 to
            // U+DFFF.
            const bool ok1 = (b == 0xE0) ? (b1 >= 0xA0 && b1 <= 0xBF) : (b == 0xED) ? (b1 >= 0x80 && b1 <= 0x9F)
                                                                                    : cont(i + 1);
            len = ok1 && cont(i + 2) ? 3 : 0;
        } else if (b >= 0xF0 && b <= 0xF4) {
            const auto b1 = i + 1 < bytes.size() ? static_cast<unsigned char>(bytes[i + 1]) : 0;
            // After F0 the second byte starts at 90, again against overlong forms; after F4 it
            // stops at 8F, so nothing above U+10FFFF passes.
            const bool ok1 = (b == 0xF0) ? (b1 >= 0x90 && b1 <= 0xBF) : (b == 0xF4) ? (b1 >= 0x80 && b1 <= 0x8F)
                                                                                    : cont(i + 1);
            len = ok1 && cont(i + 2) && cont(i + 3) ? 4 : 0;
        }
        // A rejected byte is replaced alone and the scan resumes at the very next one, so a valid
        // character after it is kept: E2 41 gives U+FFFD and "A". A cut-off sequence yields one
        // replacement per byte, so E2 82 at the end gives two.
        if (len == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(bytes.substr(i, len));
            i += len;
        }
    }
    return out;
}

// Merges several lambdas into one visitor by inheriting the call operator of each. The visitors
// below have no catch-all handler, so a variant case left without one fails to compile.
template <typename... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
// Lets Overloaded{...} deduce the lambda types, which cannot be spelled out.
template <typename... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

}  // namespace

// Needs a native path string made of bytes, as on POSIX, where a file name carries no guaranteed
// encoding.
std::string path_display(const std::filesystem::path& path) { return utf8_lossy(path.native()); }

// The error is moved into a fresh Box, and the resulting case then becomes an Error through the
// implicit template constructor.
Error Error::from(rtcm::RtcmEncodeError error) { return RtcmEncode{Box<rtcm::RtcmEncodeError>(std::move(error))}; }

// Stays a case of its own: display gives it the same "invalid input: " prefix as RtcmEncode, but
// kind_name and index still tell the two apart.
Error Error::from(rtcm::RtcmConversionError error) {
    return RtcmConversion{Box<rtcm::RtcmConversionError>(std::move(error))};
}

Error Error::from(sbas::SbasEncodeError error) { return SbasEncode{Box<sbas::SbasEncodeError>(std::move(error))}; }

// The two counts survive only inside the message. With 12 needed and 3 remaining it reads "RTCM
// body truncated: need 12 more bits, 3 remain".
Error Error::from(const rtcm::OutOfInput& error) { return Parse{truncated_text(error.needed, error.remaining)}; }

// Taken by value so that the handlers can bind mutable references and move a carried Error out
// without copying it. Each handler states Error as its return type because std::visit needs the
// same type from all of them.
Error Error::from(rtcm::DecodeError error) {
    return std::visit(Overloaded{
                          [](rtcm::OutOfInput& e) -> Error { return Parse{truncated_text(e.needed, e.remaining)}; },
                          [](Error& e) -> Error { return std::move(e); },
                          [](rtcm::RtcmDeparture& d) -> Error {
                              // Only the departure's display text is kept; its structure is not
                              // recoverable from the resulting Parse.
                              return Parse{d.display() + " (refused under the strict policy)"};
                          },
                      },
                      error.value);
}

// The lookup is unchecked and relies on the variant holding a value, whose index is then below the
// table size.
std::string_view Error::variant_name() const { return kVariantNames[value_.index()]; }
std::string_view Error::kind_name() const { return kKindNames[value_.index()]; }

// Every handler must return std::string, which is why the bare literals are wrapped explicitly. A
// nested error contributes its own display text after the prefix, so messages chain from the
// general to the specific.
std::string Error::display() const {
    return std::visit(
        Overloaded{
            [](const Parse& e) { return "parse error: " + e.message; },
            [](const UnknownSatellite& e) { return "unknown satellite: " + e.satellite.token(); },
            [](const MissingGlonassChannel&) { return std::string("missing GLONASS FDMA channel"); },
            [](const MissingTerrainTile& e) { return "missing terrain tile " + tile(e.lat_index, e.lon_index); },
            [](const UnknownTerrainElevation& e) {
                // The posting is written longitude first, while the tile that follows is latitude
                // first.
                return "unknown terrain elevation at posting lon=" + to_string(e.longitude_posting) +
                       " lat=" + to_string(e.latitude_posting) + " of tile " + tile(e.lat_index, e.lon_index);
            },
            [](const NonWgs84TerrainTile& e) {
                return "terrain tile " + tile(e.lat_index, e.lon_index) + " states horizontal datum " +
                       e.datum.display() + ", not WGS84";
            },
            [](const TerrainTile& e) {
                // Reads through the Box, which must still own its value; a moved-from Box holds a
                // null pointer.
                return "terrain tile " + tile(e.lat_index, e.lon_index) + ": " + e.error->display();
            },
            [](const TerrainTileOrigin& e) {
                return path_display(e.path) + ": DTED origin " + tile(e.origin_latitude, e.origin_longitude) +
                       " does not match tile " + tile(e.lat_index, e.lon_index) + " named by the file";
            },
            [](const IonexOutOfCoverage& e) {
                return "IONEX out of coverage: " + std::string(ionex::coverage_error_text(e.error));
            },
            [](const IonexNodesNotAvailable& e) { return "IONEX nodes not available: " + e.gap->display(); },
            [](const IonexSlantUnavailable& e) { return "IONEX slant delay unavailable: " + e.refusal.display(); },
            [](const IonexEpoch& e) { return "invalid input: " + e.error.display(); },
            [](const EpochOutOfRange&) { return std::string("epoch out of range"); },
            [](const InsufficientPreciseNodes& e) {
                // With 4 nodes where 8 are required, the text after the satellite token reads "4
                // precise orbit nodes serve the query, 8 are needed".
                return e.sat.token() + ": " + to_string(e.nodes) + " precise orbit nodes serve the query, " +
                       to_string(e.required) + " are needed";
            },
            [](const InvalidInput& e) { return "invalid input: " + e.message; },
            [](const Sp3EpochInterval& e) { return "invalid input: " + e.error.display(); },
            [](const Sp3MergeTolerance& e) { return "invalid input: " + e.error.display(); },
            [](const ContinuityOptions& e) { return "invalid input: " + e.error.display(); },
            [](const SbasEncode& e) { return "SBAS encode error: " + e.error->display(); },
            [](const RtcmEncode& e) { return "invalid input: " + e.error->display(); },
            [](const RtcmConversion& e) { return "invalid input: " + e.error->display(); },
            [](const Ut1OutsideCoverage& e) {
                return "UT1 outside the table: " + std::string(astro::time::degrade_reason_text(e.reason));
            },
        },
        value_);
}

// Cases with a single payload print it in parentheses, cases with several fields print them in
// braces in declaration order, and cases without fields print the bare name. The handlers capture
// the local name by reference, which holds because the visit finishes before this method returns.
std::string Error::debug() const {
    const std::string name(variant_name());
    auto unnamed = [&](const std::string& payload) { return name + "(" + payload + ")"; };
    return std::visit(
        Overloaded{
            [&](const Parse& e) { return unnamed(debug_str(e.message)); },
            [&](const UnknownSatellite& e) { return unnamed(e.satellite.debug()); },
            [&](const MissingGlonassChannel&) { return name; },
            [&](const MissingTerrainTile& e) {
                return name + " { lat_index: " + to_string(e.lat_index) + ", lon_index: " + to_string(e.lon_index) +
                       " }";
            },
            [&](const UnknownTerrainElevation& e) {
                // The postings follow the struct's field order here, latitude first, the reverse
                // of the display message.
                return name + " { lat_index: " + to_string(e.lat_index) + ", lon_index: " + to_string(e.lon_index) +
                       ", latitude_posting: " + to_string(e.latitude_posting) +
                       ", longitude_posting: " + to_string(e.longitude_posting) + " }";
            },
            [&](const NonWgs84TerrainTile& e) {
                return name + " { lat_index: " + to_string(e.lat_index) + ", lon_index: " + to_string(e.lon_index) +
                       ", datum: " + e.datum.debug() + " }";
            },
            [&](const TerrainTile& e) {
                return name + " { lat_index: " + to_string(e.lat_index) + ", lon_index: " + to_string(e.lon_index) +
                       ", error: " + e.error->debug() + " }";
            },
            [&](const TerrainTileOrigin& e) {
                // The path is made valid UTF-8 before it is quoted, because debug_str masks
                // continuation bytes without checking them.
                return name + " { path: " + debug_str(path_display(e.path)) + ", lat_index: " +
                       to_string(e.lat_index) + ", lon_index: " + to_string(e.lon_index) +
                       ", origin_latitude: " + to_string(e.origin_latitude) +
                       ", origin_longitude: " + to_string(e.origin_longitude) + " }";
            },
            [&](const IonexOutOfCoverage& e) {
                return unnamed(std::string(ionex::coverage_error_debug_name(e.error)));
            },
            [&](const IonexNodesNotAvailable& e) { return unnamed(e.gap->debug()); },
            [&](const IonexSlantUnavailable& e) { return unnamed(e.refusal.debug()); },
            [&](const IonexEpoch& e) { return unnamed(e.error.debug()); },
            [&](const EpochOutOfRange&) { return name; },
            [&](const InsufficientPreciseNodes& e) {
                // Uses the satellite's debug form, whereas display uses its token.
                return name + " { sat: " + e.sat.debug() + ", nodes: " + to_string(e.nodes) +
                       ", required: " + to_string(e.required) + " }";
            },
            [&](const InvalidInput& e) { return unnamed(debug_str(e.message)); },
            [&](const Sp3EpochInterval& e) { return unnamed(e.error.debug()); },
            [&](const Sp3MergeTolerance& e) { return unnamed(e.error.debug()); },
            [&](const ContinuityOptions& e) { return unnamed(e.error.debug()); },
            [&](const SbasEncode& e) { return unnamed(e.error->debug()); },
            [&](const RtcmEncode& e) { return unnamed(e.error->debug()); },
            [&](const RtcmConversion& e) { return unnamed(e.error->debug()); },
            [&](const Ut1OutsideCoverage& e) {
                return unnamed(std::string(astro::time::degrade_reason_debug_name(e.reason)));
            },
        },
        value_);
}

}  // namespace veldrian_core::error
