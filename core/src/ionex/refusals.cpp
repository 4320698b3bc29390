/*
 * Turns the refusal and gap values of the IONEX code into text, and defines equality for two of
 * them. The kinds of refusal have up to three forms: a snake_case name, a sentence for people, and
 * a debug form that spells out the enumerator and the fields it uses. Which fields count depends
 * on the kind, so the text functions and the equality operators must agree on that choice. The
 * functions read their values and change nothing, so they can be called in any order. A new
 * enumerator needs a case in each switch over its type, since a value that matches no case falls
 * through to an empty string.
 */
#include "ionex/refusals.hpp"

#include "error/text_forms.hpp"

namespace veldrian_core::ionex {

namespace header {
// Only Other prints a payload, the contents of the other field; for the remaining kinds that field
// is ignored.
std::string IonexMappingFunction::debug() const {
    switch (kind) {
        case Kind::NoMapping: return "NoMapping";
        case Kind::CosZ: return "CosZ";
        case Kind::QFactor: return "QFactor";
        case Kind::Other: return "Other(" + error::debug_str(other) + ")";
    }
    return "";
}
}  // namespace header

namespace {

// The views returned here point at string literals, so they stay valid for the whole run of the
// program.
std::string_view epoch_kind_debug_name(IonexEpochError::Kind kind) {
    switch (kind) {
        case IonexEpochError::Kind::NotWholeSecond: return "NotWholeSecond";
        case IonexEpochError::Kind::FractionalUtcSecond: return "FractionalUtcSecond";
        case IonexEpochError::Kind::NoExactUtcOffset: return "NoExactUtcOffset";
        case IonexEpochError::Kind::InsertedLeapSecond: return "InsertedLeapSecond";
        case IonexEpochError::Kind::BeforeIntegerLeapSeconds: return "BeforeIntegerLeapSeconds";
        case IonexEpochError::Kind::OutOfRange: return "OutOfRange";
        case IonexEpochError::Kind::YearOutOfField: return "YearOutOfField";
    }
    return "";
}

// Indices are printed as stored, latitude first: cell(3, 72) gives "[3][72]".
std::string cell(std::size_t lat, std::size_t lon) {
    return "[" + std::to_string(lat) + "][" + std::to_string(lon) + "]";
}

// The leading space lets a caller put the variant name directly in front: "VaryingHeights" with
// map 1, latitude 0 and longitude 4 becomes "VaryingHeights { map_number: 1, lat_index: 0,
// lon_index: 4 }".
std::string node_fields(std::size_t map, std::size_t lat, std::size_t lon) {
    return " { map_number: " + std::to_string(map) + ", lat_index: " + std::to_string(lat) +
           ", lon_index: " + std::to_string(lon) + " }";
}

}  // namespace

std::string_view IonexEpochError::kind_name() const {
    switch (kind) {
        case Kind::NotWholeSecond: return "not_whole_second";
        case Kind::FractionalUtcSecond: return "fractional_utc_second";
        case Kind::NoExactUtcOffset: return "no_exact_utc_offset";
        case Kind::InsertedLeapSecond: return "inserted_leap_second";
        case Kind::BeforeIntegerLeapSeconds: return "before_integer_leap_seconds";
        case Kind::OutOfRange: return "out_of_range";
        case Kind::YearOutOfField: return "year_out_of_field";
    }
    return "";
}

std::string IonexEpochError::display() const {
    // Built before the switch, so the scale is looked up for YearOutOfField too, although that
    // message reports seconds and leaves the scale out.
    const std::string head = "IONEX map epoch in " + std::string(astro::time::time_scale_name(scale));
    switch (kind) {
        case Kind::NotWholeSecond: return head + " is not a whole J2000 second";
        case Kind::FractionalUtcSecond: return head + " is not a whole UTC second";
        case Kind::NoExactUtcOffset: return head + " has no exact offset to UTC";
        case Kind::InsertedLeapSecond: return head + " falls inside an inserted UTC leap second";
        case Kind::BeforeIntegerLeapSeconds: return head + " is before 1972, where TAI - UTC is not whole seconds";
        case Kind::OutOfRange: return head + " is outside the i64 J2000 seconds";
        // I6 is Fortran notation for an integer field six characters wide; a year such as 1000000
        // needs seven.
        case Kind::YearOutOfField:
            return "IONEX epoch " + std::to_string(utc_j2000_s) +
                   " s from J2000 has a civil year that does not fit I6";
    }
    return "";
}

std::string IonexEpochError::debug() const {
    // This kind is described by its seconds and the others by their time scale, so it has to leave
    // before the common form below.
    if (kind == Kind::YearOutOfField) {
        return "YearOutOfField { utc_j2000_s: " + std::to_string(utc_j2000_s) + " }";
    }
    return std::string(epoch_kind_debug_name(kind)) + " { scale: " +
           std::string(astro::time::time_scale_debug_name(scale)) + " }";
}

// Compares only the field that the kind uses. Two YearOutOfField values with the same seconds are
// equal even if their scales differ, and for the other kinds a difference in utc_j2000_s is
// ignored.
bool operator==(const IonexEpochError& a, const IonexEpochError& b) {
    if (a.kind != b.kind) {
        return false;
    }
    return a.kind == IonexEpochError::Kind::YearOutOfField ? a.utc_j2000_s == b.utc_j2000_s : a.scale == b.scale;
}

std::string_view coverage_error_text(IonexCoverageError error) {
    switch (error) {
        case IonexCoverageError::EpochBeforeFirstMap: return "epoch precedes first map";
        case IonexCoverageError::EpochAfterLastMap: return "epoch follows last map";
        case IonexCoverageError::LatitudeOutOfRange: return "latitude outside grid";
        case IonexCoverageError::LongitudeOutOfRange: return "longitude outside grid";
    }
    return "";
}

std::string_view coverage_error_debug_name(IonexCoverageError error) {
    switch (error) {
        case IonexCoverageError::EpochBeforeFirstMap: return "EpochBeforeFirstMap";
        case IonexCoverageError::EpochAfterLastMap: return "EpochAfterLastMap";
        case IonexCoverageError::LatitudeOutOfRange: return "LatitudeOutOfRange";
        case IonexCoverageError::LongitudeOutOfRange: return "LongitudeOutOfRange";
    }
    return "";
}

std::string_view coverage_error_kind_name(IonexCoverageError error) {
    switch (error) {
        case IonexCoverageError::EpochBeforeFirstMap: return "epoch_before_first_map";
        case IonexCoverageError::EpochAfterLastMap: return "epoch_after_last_map";
        case IonexCoverageError::LatitudeOutOfRange: return "latitude_out_of_range";
        case IonexCoverageError::LongitudeOutOfRange: return "longitude_out_of_range";
    }
    return "";
}

// Names the cell by its first corner, then lists the missing corners. With map 2, latitude 3,
// longitude 72, next longitude 0 and flags {false, true, false, true}, the result is "map 2 cell
// [3][72] missing [3][0] [4][0]".
std::string IonexMissingNodes::display() const {
    std::string out = "map " + std::to_string(map_number) + " cell " + cell(lat_index, lon_index) + " missing";
    // These two arrays fix the meaning of the flag order: both longitudes at lat_index, then both
    // at lat_index + 1. The second longitude comes from its own field because it need not be
    // lon_index + 1.
    const std::size_t lats[4] = {lat_index, lat_index, lat_index + 1, lat_index + 1};
    const std::size_t lons[4] = {lon_index, lon_index_next, lon_index, lon_index_next};
    for (int corner = 0; corner < 4; ++corner) {
        if (missing[static_cast<std::size_t>(corner)]) {
            out += " " + cell(lats[corner], lons[corner]);
        }
    }
    return out;
}

std::string IonexMissingNodes::debug() const {
    std::string flags;
    for (std::size_t i = 0; i < 4; ++i) {
        // The std::string conversion is needed, as two C string pointers cannot be joined with +.
        flags += (i ? ", " : "") + std::string(missing[i] ? "true" : "false");
    }
    return "IonexMissingNodes { map_number: " + std::to_string(map_number) + ", lat_index: " +
           std::to_string(lat_index) + ", lon_index: " + std::to_string(lon_index) +
           ", lon_index_next: " + std::to_string(lon_index_next) + ", missing: [" + flags + "] }";
}

// Joins the two sides with "; " only when both are present. With one side the text is that side
// alone, and with neither it is empty.
std::string IonexNodeGap::display() const {
    std::string out;
    if (earlier) {
        out = earlier->display();
    }
    if (later) {
        // A present earlier side always yields text starting with "map ", so a non-empty string
        // here means that side was written.
        if (!out.empty()) {
            out += "; ";
        }
        out += later->display();
    }
    return out;
}

std::string IonexNodeGap::debug() const {
    auto opt = [](const std::optional<IonexMissingNodes>& n) {
        return n ? "Some(" + n->debug() + ")" : std::string("None");
    };
    return "IonexNodeGap { earlier: " + opt(earlier) + ", later: " + opt(later) + " }";
}

std::string_view IonexSlantRefusal::kind_name() const {
    switch (kind) {
        case Kind::VaryingHeights: return "varying_heights";
        case Kind::HeightNotAvailable: return "height_not_available";
        case Kind::MappingFunction: return "mapping_function";
    }
    return "";
}

std::string IonexSlantRefusal::display() const {
    switch (kind) {
        case Kind::VaryingHeights:
            return "height map " + std::to_string(map_number) + " gives node " + cell(lat_index, lon_index) +
                   " another single-layer height than the first node; the slant delay uses one shell height";
        case Kind::HeightNotAvailable:
            return "height map " + std::to_string(map_number) + " gives the height of node " +
                   cell(lat_index, lon_index) + " as non-available";
        case Kind::MappingFunction:
            // An engaged declaration means the product named a mapping function, whose code goes
            // into the message; otherwise the text says that none was given. Both branches return,
            // so this case cannot run on past the switch.
            if (declaration) {
                return "MAPPING FUNCTION " + declaration->code() +
                       " defines no factor the slant delay applies; IonexMappingPolicy::SingleLayer, the "
                       "default, applies 1/cos(z')";
            }
            return "the product gives no MAPPING FUNCTION; IonexMappingPolicy::SingleLayer, the default, "
                   "applies 1/cos(z')";
    }
    return "";
}

std::string IonexSlantRefusal::debug() const {
    switch (kind) {
        case Kind::VaryingHeights: return "VaryingHeights" + node_fields(map_number, lat_index, lon_index);
        case Kind::HeightNotAvailable:
            return "HeightNotAvailable" + node_fields(map_number, lat_index, lon_index);
        case Kind::MappingFunction:
            // Keeps the same two cases apart as display(), as "MappingFunction(Declared(...))" or
            // "MappingFunction(Absent)".
            return "MappingFunction(" + (declaration ? "Declared(" + declaration->debug() + ")" : std::string("Absent")) +
                   ")";
    }
    return "";
}

// Mapping refusals compare by declaration alone, where an absent one equals only another absent
// one. The two height kinds compare by map and node, so the declaration plays no part in them.
bool operator==(const IonexSlantRefusal& a, const IonexSlantRefusal& b) {
    if (a.kind != b.kind) {
        return false;
    }
    if (a.kind == IonexSlantRefusal::Kind::MappingFunction) {
        return a.declaration == b.declaration;
    }
    return a.map_number == b.map_number && a.lat_index == b.lat_index && a.lon_index == b.lon_index;
}

}  // namespace veldrian_core::ionex
