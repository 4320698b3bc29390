/*
 * Turns a DTED tile error into text in two styles, a readable sentence and a debug dump that names
 * the case and its fields, and does the same for a horizontal datum. The error is a variant: its
 * index picks the case's name from two parallel tables, while its payload is rendered by a visitor
 * that chooses a branch by type at compile time. The debug form joins both routes, the name from a
 * table followed by the fields from the visitor. No state is kept and there is no order of calls
 * to respect, but the tables, the variant and both visitors have to change together.
 */
#include "terrain/dted_error.hpp"

#include <array>
#include <type_traits>

#include "error/text_forms.hpp"

namespace veldrian_core::terrain {
namespace {

using namespace dted_tile_error;
using error::debug_char;
using error::debug_f64;
using error::debug_str;
using error::display_f64;
using error::utf8_char;
using std::to_string;

// Indexed by the variant's index, so the entries must stand in the order of the variant's
// alternatives; nothing here checks that order. An extra entry does not compile, but one left out
// does: later names move up a place and the last slot becomes an empty string_view.
constexpr std::array<std::string_view, 21> kKindNames = {
    "io",
    "too_short",
    "missing_uhl1",
    "invalid_encoding",
    "invalid_field",
    "invalid_dimensions",
    "truncated",
    "outside",
    "posting_index_out_of_bounds",
    "missing_data_sentinel",
    "checksum",
    "empty_coordinate",
    "invalid_hemisphere",
    "negative_posting_index",
    "coordinate_out_of_range",
    "wrong_hemisphere",
    "origin_not_whole_degree",
    "interval_count_mismatch",
    "profile_longitude_count_mismatch",
    "unsupported_partial_profile",
    "null_posting",
};

// Kept entry for entry in step with kKindNames, since the same index reads both: index 2 gives
// "missing_uhl1" there and "MissingUhl1" here. These spellings also open the text of debug().
constexpr std::array<std::string_view, 21> kVariantNames = {
    "Io",
    "TooShort",
    "MissingUhl1",
    "InvalidEncoding",
    "InvalidField",
    "InvalidDimensions",
    "Truncated",
    "Outside",
    "PostingIndexOutOfBounds",
    "MissingDataSentinel",
    "Checksum",
    "EmptyCoordinate",
    "InvalidHemisphere",
    "NegativePostingIndex",
    "CoordinateOutOfRange",
    "WrongHemisphere",
    "OriginNotWholeDegree",
    "IntervalCountMismatch",
    "ProfileLongitudeCountMismatch",
    "UnsupportedPartialProfile",
    "NullPosting",
};

// " { a: 1, b: 2 }" from name/value pairs already rendered.
std::string fields(std::initializer_list<std::pair<const char*, std::string>> items) {
    // The leading space lets the result be appended straight to a variant name. With no items the
    // text would be an opening and a closing brace with two spaces between them, so a case without
    // fields must not come through here.
    std::string out = " { ";
    bool first = true;
    for (const auto& [name, value] : items) {
        // The separator goes before every item but the first, so no comma trails before the
        // closing brace.
        if (!first) {
            out += ", ";
        }
        first = false;
        out += name;
        out += ": ";
        out += value;
    }
    return out + " }";
}

}  // namespace

std::string DtedHorizontalDatum::display() const {
    // There is no default label, which lets a compiler that checks enum switches point out a Kind
    // added without a case.
    switch (kind) {
        case Kind::Wgs84: return "WGS84";
        case Kind::Wgs72: return "WGS72";
        case Kind::Unstated: return "unstated";
        // The three known kinds print as fixed words; free text goes through debug_str even in the
        // readable form.
        case Kind::Other: return debug_str(other);
    }
    // Reached only when kind holds a value outside the four enumerators; it keeps control from
    // running off the end of a function that must return a string.
    return "";
}

std::string DtedHorizontalDatum::debug() const {
    switch (kind) {
        case Kind::Wgs84: return "Wgs84";
        case Kind::Wgs72: return "Wgs72";
        case Kind::Unstated: return "Unstated";
        // Wrapping the text in Other(...) keeps a datum whose free text happens to be "Wgs84"
        // distinct from the real Wgs84 kind.
        case Kind::Other: return "Other(" + debug_str(other) + ")";
    }
    return "";
}

// The lookup is unchecked, so the variant must hold a value and its index must be below 21. The
// view points at a string literal and stays valid after the error object is gone.
std::string_view DtedTileError::kind_name() const { return kKindNames[value.index()]; }
std::string_view DtedTileError::variant_name() const { return kVariantNames[value.index()]; }

std::string DtedTileError::display() const {
    // The lambda spells out its return type because std::visit needs one type for all
    // alternatives, while some branches return a string and one returns a bare literal.
    return std::visit(
        [](const auto& e) -> std::string {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, Io>) {
                return e.path + ": " + e.message;
            } else if constexpr (std::is_same_v<T, TooShort>) {
                return e.path + " is too short for DTED headers";
            } else if constexpr (std::is_same_v<T, MissingUhl1>) {
                return e.path + " missing UHL1 header";
            } else if constexpr (std::is_same_v<T, InvalidEncoding> || std::is_same_v<T, InvalidField>) {
                // Both cases carry their complete message, so nothing is added, not even a path.
                return e.text;
            } else if constexpr (std::is_same_v<T, InvalidDimensions>) {
                return e.path + " has invalid DTED dimensions lon_count=" + to_string(e.lon_count) +
                       " lat_count=" + to_string(e.lat_count) + "; both must be at least 2";
            } else if constexpr (std::is_same_v<T, Truncated>) {
                return e.path + " has " + to_string(e.actual) + " bytes but expected at least " +
                       to_string(e.expected);
            } else if constexpr (std::is_same_v<T, Outside>) {
                // Longitude comes before latitude in both pairs, the point first and then the
                // tile's origin.
                return "point (" + display_f64(e.longitude) + "," + display_f64(e.latitude) +
                       ") is outside DTED tile (" + display_f64(e.origin_longitude) + "," +
                       display_f64(e.origin_latitude) + ")";
            } else if constexpr (std::is_same_v<T, PostingIndexOutOfBounds>) {
                return "posting index out of bounds lon=" + to_string(e.longitude_index) +
                       " lat=" + to_string(e.latitude_index);
            } else if constexpr (std::is_same_v<T, MissingDataSentinel>) {
                return "DTED block " + to_string(e.longitude_index) + " missing data sentinel";
            } else if constexpr (std::is_same_v<T, Checksum>) {
                return "DTED checksum failed for block " + to_string(e.longitude_index) + ": expected " +
                       to_string(e.expected) + ", found " + to_string(e.sum);
            } else if constexpr (std::is_same_v<T, EmptyCoordinate>) {
                return "empty DTED coordinate";
            } else if constexpr (std::is_same_v<T, InvalidHemisphere>) {
                return "invalid DTED hemisphere " + utf8_char(e.hemisphere);
            } else if constexpr (std::is_same_v<T, NegativePostingIndex>) {
                return "cannot round negative posting index " + to_string(e.index);
            } else if constexpr (std::is_same_v<T, CoordinateOutOfRange>) {
                // field is turned into a std::string first so that + concatenates whatever text
                // type it has; the offending text goes through debug_str to set it apart from the
                // sentence around it.
                return "DTED " + std::string(e.field) + " " + debug_str(e.text) + " is out of range";
            } else if constexpr (std::is_same_v<T, WrongHemisphere>) {
                return "DTED " + std::string(e.field) + " has hemisphere " + utf8_char(e.hemisphere) +
                       ", expected " + e.expected;
            } else if constexpr (std::is_same_v<T, OriginNotWholeDegree>) {
                return "DTED " + std::string(e.field) + " " + debug_str(e.text) + " is not a whole degree";
            } else if constexpr (std::is_same_v<T, IntervalCountMismatch>) {
                // A degree is 36000 tenths of an arc second, and count postings have count - 1
                // gaps between them. An interval of 10 therefore fits 3601 postings (3600 * 10 =
                // 36000), while 3600 postings reach only 35990.
                return "DTED " + std::string(e.field) + " of " + to_string(e.interval_tenths_arcsec) +
                       " tenths of an arc second over " + to_string(e.count) +
                       " postings does not span one degree";
            } else if constexpr (std::is_same_v<T, ProfileLongitudeCountMismatch>) {
                return "DTED block " + to_string(e.longitude_index) + " declares longitude count " +
                       to_string(e.declared);
            } else if constexpr (std::is_same_v<T, UnsupportedPartialProfile>) {
                return "DTED block " + to_string(e.longitude_index) +
                       " is a partial profile starting at latitude count " + to_string(e.first_latitude_index);
            } else {
                // Makes the final else stand for NullPosting alone: a new alternative without its
                // own branch stops the build here instead of being printed as a null posting.
                static_assert(std::is_same_v<T, NullPosting>);
                return "DTED posting lon=" + to_string(e.longitude_index) + " lat=" + to_string(e.latitude_index) +
                       " is a null (unknown) elevation";
            }
        },
        value);
}

std::string DtedTileError::debug() const {
    // Copied out of the string_view so that it can be joined with + to the std::string from the
    // visitor. A NullPosting with longitude index 3 and latitude index 7 gives "NullPosting {
    // longitude_index: 3, latitude_index: 7 }".
    const std::string name(variant_name());
    return name + std::visit(
                      [](const auto& e) -> std::string {
                          using T = std::decay_t<decltype(e)>;
                          if constexpr (std::is_same_v<T, Io>) {
                              // The field names are plain literals, not tied to the members, so
                              // renaming a member leaves the printed text as it was unless the
                              // literal is changed too.
                              return fields({{"path", debug_str(e.path)}, {"message", debug_str(e.message)}});
                          } else if constexpr (std::is_same_v<T, TooShort> || std::is_same_v<T, MissingUhl1>) {
                              return fields({{"path", debug_str(e.path)}});
                          } else if constexpr (std::is_same_v<T, InvalidEncoding> ||
                                               std::is_same_v<T, InvalidField>) {
                              // These cases print in tuple form, with the text in parentheses
                              // directly after the name and no field label, hence no call to
                              // fields().
                              return "(" + debug_str(e.text) + ")";
                          } else if constexpr (std::is_same_v<T, InvalidDimensions>) {
                              return fields({{"path", debug_str(e.path)},
                                             {"lon_count", to_string(e.lon_count)},
                                             {"lat_count", to_string(e.lat_count)}});
                          } else if constexpr (std::is_same_v<T, Truncated>) {
                              return fields({{"path", debug_str(e.path)},
                                             {"actual", to_string(e.actual)},
                                             {"expected", to_string(e.expected)}});
                          } else if constexpr (std::is_same_v<T, Outside>) {
                              return fields({{"longitude", debug_f64(e.longitude)},
                                             {"latitude", debug_f64(e.latitude)},
                                             {"origin_longitude", debug_f64(e.origin_longitude)},
                                             {"origin_latitude", debug_f64(e.origin_latitude)}});
                          } else if constexpr (std::is_same_v<T, PostingIndexOutOfBounds> ||
                                               std::is_same_v<T, NullPosting>) {
                              // Cases with the same members share a branch; the variant name in
                              // front is what tells them apart in the output.
                              return fields({{"longitude_index", to_string(e.longitude_index)},
                                             {"latitude_index", to_string(e.latitude_index)}});
                          } else if constexpr (std::is_same_v<T, MissingDataSentinel>) {
                              return fields({{"longitude_index", to_string(e.longitude_index)}});
                          } else if constexpr (std::is_same_v<T, Checksum>) {
                              return fields({{"longitude_index", to_string(e.longitude_index)},
                                             {"expected", to_string(e.expected)},
                                             {"sum", to_string(e.sum)}});
                          } else if constexpr (std::is_same_v<T, EmptyCoordinate>) {
                              // Prints the name alone, "EmptyCoordinate", with no braces after it.
                              return "";
                          } else if constexpr (std::is_same_v<T, InvalidHemisphere>) {
                              return fields({{"hemisphere", debug_char(e.hemisphere)}});
                          } else if constexpr (std::is_same_v<T, NegativePostingIndex>) {
                              return fields({{"index", to_string(e.index)}});
                          } else if constexpr (std::is_same_v<T, CoordinateOutOfRange> ||
                                               std::is_same_v<T, OriginNotWholeDegree>) {
                              return fields({{"field", debug_str(e.field)}, {"text", debug_str(e.text)}});
                          } else if constexpr (std::is_same_v<T, WrongHemisphere>) {
                              // The hemisphere uses debug_char here and utf8_char in display(),
                              // just as numbers in Outside use debug_f64 here and display_f64
                              // there.
                              return fields({{"field", debug_str(e.field)},
                                             {"hemisphere", debug_char(e.hemisphere)},
                                             {"expected", debug_str(e.expected)}});
                          } else if constexpr (std::is_same_v<T, IntervalCountMismatch>) {
                              return fields({{"field", debug_str(e.field)},
                                             {"interval_tenths_arcsec", to_string(e.interval_tenths_arcsec)},
                                             {"count", to_string(e.count)}});
                          } else if constexpr (std::is_same_v<T, ProfileLongitudeCountMismatch>) {
                              return fields({{"longitude_index", to_string(e.longitude_index)},
                                             {"declared", to_string(e.declared)}});
                          } else {
                              // The same compile-time guard as in display(), but on a different
                              // last case, because NullPosting has already been taken by a shared
                              // branch above. A new alternative needs a branch in both visitors.
                              static_assert(std::is_same_v<T, UnsupportedPartialProfile>);
                              return fields({{"longitude_index", to_string(e.longitude_index)},
                                             {"first_latitude_index", to_string(e.first_latitude_index)}});
                          }
                      },
                      value);
}

}  // namespace veldrian_core::terrain
