// What a DTED tile states as its horizontal datum, and why a tile could not
// be read or a posting not be given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace veldrian_core::terrain {

struct DtedHorizontalDatum {
    enum class Kind : std::uint8_t { Wgs84 = 0, Wgs72 = 1, Unstated = 2, Other = 3 };
    Kind kind = Kind::Unstated;
    std::string other;  // the whole field as read, for Other only

    // "WGS84", "WGS72", "unstated", or the Other text quoted.
    std::string display() const;
    // "Wgs84", "Wgs72", "Unstated", Other("...")
    std::string debug() const;
    // The text counts only when both sides are Other, so text left over in another kind cannot
    // make two equal datums differ.
    friend bool operator==(const DtedHorizontalDatum& a, const DtedHorizontalDatum& b) {
        return a.kind == b.kind && (a.kind != Kind::Other || a.other == b.other);
    }
};

namespace dted_tile_error {
struct Io { std::string path; std::string message; bool operator==(const Io&) const = default; };
// Fewer bytes than the fixed headers take. A file with whole headers but missing profiles is
// Truncated instead.
struct TooShort { std::string path; bool operator==(const TooShort&) const = default; };
struct MissingUhl1 { std::string path; bool operator==(const MissingUhl1&) const = default; };
struct InvalidEncoding { std::string text; bool operator==(const InvalidEncoding&) const = default; };
struct InvalidField { std::string text; bool operator==(const InvalidField&) const = default; };
// Fewer than two postings along an axis, which leaves no interval between postings to work with.
struct InvalidDimensions {
    std::string path; std::size_t lon_count = 0; std::size_t lat_count = 0;
    bool operator==(const InvalidDimensions&) const = default;
};
struct Truncated {
    // Byte counts: actual is the larger of the file's length and the bytes held, expected is the
    // headers plus every profile the counts announce.
    std::string path; std::size_t actual = 0; std::size_t expected = 0;
    bool operator==(const Truncated&) const = default;
};
struct Outside {
    double longitude = 0, latitude = 0, origin_longitude = 0, origin_latitude = 0;
    bool operator==(const Outside&) const = default;
};
struct PostingIndexOutOfBounds {
    std::size_t longitude_index = 0; std::size_t latitude_index = 0;
    bool operator==(const PostingIndexOutOfBounds&) const = default;
};
struct MissingDataSentinel { std::size_t longitude_index = 0; bool operator==(const MissingDataSentinel&) const = default; };
struct Checksum {
    // The expected value is the one stored in the record, sum the one added up from its bytes.
    // Both are unsigned 32-bit totals shown as signed, so a stored FF FF FF FF appears as -1.
    std::size_t longitude_index = 0; std::int32_t expected = 0; std::int32_t sum = 0;
    bool operator==(const Checksum&) const = default;
};
struct EmptyCoordinate { bool operator==(const EmptyCoordinate&) const = default; };
// Holds a whole code point, because the last character of the field may take several bytes.
struct InvalidHemisphere { char32_t hemisphere = 0; bool operator==(const InvalidHemisphere&) const = default; };
struct NegativePostingIndex { std::int64_t index = 0; bool operator==(const NegativePostingIndex&) const = default; };
struct CoordinateOutOfRange {
    // The field name is only a pointer, so its text must outlive the error; dted_tile.cpp passes
    // string literals.
    const char* field = ""; std::string text;
    // Compares characters, since a defaulted operator would compare the addresses of the names.
    bool operator==(const CoordinateOutOfRange& o) const { return std::string_view(field) == o.field && text == o.text; }
};
struct WrongHemisphere {
    const char* field = ""; char32_t hemisphere = 0; const char* expected = "";
    bool operator==(const WrongHemisphere& o) const {
        return std::string_view(field) == o.field && hemisphere == o.hemisphere && std::string_view(expected) == o.expected;
    }
};
// The coordinate is well formed and in range but has minutes or seconds. Tiles are keyed by whole
// degrees, so such an origin fits no key.
struct OriginNotWholeDegree {
    const char* field = ""; std::string text;
    bool operator==(const OriginNotWholeDegree& o) const { return std::string_view(field) == o.field && text == o.text; }
};
struct IntervalCountMismatch {
    // The interval is in tenths of an arc second: 30 means 3 arc seconds.
    const char* field = ""; std::uint32_t interval_tenths_arcsec = 0; std::size_t count = 0;
    bool operator==(const IntervalCountMismatch& o) const {
        return std::string_view(field) == o.field && interval_tenths_arcsec == o.interval_tenths_arcsec && count == o.count;
    }
};
struct ProfileLongitudeCountMismatch {
    // The declared count is signed because the record stores sign and magnitude, so a negative one
    // can be reported as read.
    std::size_t longitude_index = 0; std::int32_t declared = 0;
    bool operator==(const ProfileLongitudeCountMismatch&) const = default;
};
// A profile whose first latitude index is not 0. Readers take word j as latitude posting j, which
// holds only when the profile starts at 0.
struct UnsupportedPartialProfile {
    std::size_t longitude_index = 0; std::int32_t first_latitude_index = 0;
    bool operator==(const UnsupportedPartialProfile&) const = default;
};
// The record passed its checks, but this one posting holds no elevation.
struct NullPosting {
    std::size_t longitude_index = 0; std::size_t latitude_index = 0;
    bool operator==(const NullPosting&) const = default;
};
}  // namespace dted_tile_error

// Holds one alternative at a time. A default-constructed error is an Io with empty texts, as Io
// comes first.
struct DtedTileError {
    using Variant = std::variant<dted_tile_error::Io, dted_tile_error::TooShort, dted_tile_error::MissingUhl1,
                                 dted_tile_error::InvalidEncoding, dted_tile_error::InvalidField,
                                 dted_tile_error::InvalidDimensions, dted_tile_error::Truncated,
                                 dted_tile_error::Outside, dted_tile_error::PostingIndexOutOfBounds,
                                 dted_tile_error::MissingDataSentinel, dted_tile_error::Checksum,
                                 dted_tile_error::EmptyCoordinate, dted_tile_error::InvalidHemisphere,
                                 dted_tile_error::NegativePostingIndex, dted_tile_error::CoordinateOutOfRange,
                                 dted_tile_error::WrongHemisphere, dted_tile_error::OriginNotWholeDegree,
                                 dted_tile_error::IntervalCountMismatch,
                                 dted_tile_error::ProfileLongitudeCountMismatch,
                                 dted_tile_error::UnsupportedPartialProfile, dted_tile_error::NullPosting>;
    Variant value;

    // "io", "too_short", ..., "null_posting"
    std::string_view kind_name() const;
    // The variant name: "Io", "TooShort", ...
    std::string_view variant_name() const;
    std::string display() const;
    std::string debug() const;
    // Errors of different alternatives are unequal; within one alternative its own operator==
    // decides, so a new alternative needs one too.
    friend bool operator==(const DtedTileError&, const DtedTileError&) = default;
};

}  // namespace veldrian_core::terrain
