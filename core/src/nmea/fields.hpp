// The value types of NMEA 0183 sentences and the error of NMEA reading and
// writing. Values are held exactly as written: a time keeps its nanoseconds
// and the number of fraction digits, a coordinate its minutes as a scaled
// integer, so that a sentence read and written back loses nothing.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "id/id.hpp"
#include "validate/field_error.hpp"

namespace veldrian_core::nmea::fields {

using id::GnssSatelliteId;
using id::GnssSystem;
using validate::FieldError;

// ------------------------------------------------------------------ NmeaError

// The one error of NMEA framing, reading and writing. Fixed texts are static
// strings; addresses and sentence types read from input are owned copies.
class NmeaError {
public:
    enum class Kind : std::uint8_t {
        NotNmea = 0,
        ChecksumMismatch = 1,
        UnsupportedSentence = 2,
        ProprietarySentence = 3,
        Field = 4,
        InvalidInput = 5,
    };

    struct NotNmea {
        const char* reason;
        friend bool operator==(const NotNmea& a, const NotNmea& b) {
            return std::string_view(a.reason) == b.reason;
        }
    };
    struct ChecksumMismatch {
        std::uint8_t computed;
        std::uint8_t stated;
        friend bool operator==(const ChecksumMismatch&, const ChecksumMismatch&) = default;
    };
    struct UnsupportedSentence {
        std::string sentence;
        friend bool operator==(const UnsupportedSentence&, const UnsupportedSentence&) = default;
    };
    struct ProprietarySentence {
        std::string address;
        friend bool operator==(const ProprietarySentence&, const ProprietarySentence&) = default;
    };
    struct InvalidInput {
        const char* field;
        const char* reason;
        friend bool operator==(const InvalidInput& a, const InvalidInput& b) {
            return std::string_view(a.field) == b.field && std::string_view(a.reason) == b.reason;
        }
    };
    // Alternatives in the order of Kind, so index() is the kind.
    using Value = std::variant<NotNmea, ChecksumMismatch, UnsupportedSentence, ProprietarySentence, FieldError,
                               InvalidInput>;

    NmeaError(Value value) : value_(std::move(value)) {}
    NmeaError(FieldError error) : value_(std::move(error)) {}

    static NmeaError not_nmea(const char* reason) { return {NotNmea{reason}}; }
    static NmeaError invalid_input(const char* field, const char* reason) { return {InvalidInput{field, reason}}; }

    Kind kind() const { return static_cast<Kind>(value_.index()); }
    const Value& value() const { return value_; }
    Value release() && { return std::move(value_); }
    // "not an NMEA sentence: {}", "checksum mismatch: computed {:02X}, stated
    // {:02X}", "unsupported sentence type {}", "proprietary sentence {}",
    // "malformed field: {}", "invalid input {}: {}".
    std::string display() const;

    friend bool operator==(const NmeaError&, const NmeaError&) = default;

private:
    Value value_;
};

// The reasons of NotNmea; the last refuses a whole log.
inline constexpr const char* kNoStartDelimiter = "no NMEA start delimiter";
inline constexpr const char* kNonAsciiByte = "non-ASCII byte";
inline constexpr const char* kMalformedChecksum = "malformed checksum";
inline constexpr const char* kOverLengthCap = "sentence over length cap";
// The delimiters are reserved: never inside a sentence's fields, so one
// there is a second sentence run onto this one (a lost line end).
inline constexpr const char* kSecondStartDelimiter = "a second start delimiter inside the sentence: two sentences run together";
inline constexpr const char* kLeadingByteOrderMark = "line 1: text starts with a UTF-8 byte-order mark";

// ------------------------------------------------------------------ text helpers

// Trims the ASCII white space of NMEA text (tab, LF, VT, FF, CR, space).
std::string_view trim_ascii(std::string_view text);

// ------------------------------------------------------------------ time and date

// A UTC time of day as written: second 60 admits a leap second; `decimals`
// is the number of fraction digits written (0 to 9).
struct NmeaTime {
    std::uint8_t hour = 0;
    std::uint8_t minute = 0;
    std::uint8_t second = 0;
    std::uint32_t nanosecond = 0;
    std::uint8_t decimals = 0;

    // hhmmss with an optional fraction of up to nine digits.
    static std::expected<NmeaTime, FieldError> parse(std::string_view text);
    // The time of a second of day in [0, 86400), floored to whole
    // centiseconds (never carried into the next second), with 2 decimals.
    static std::expected<NmeaTime, NmeaError> from_seconds_of_day_floor_centis(double seconds);

    // Nanoseconds since the start of the day.
    std::uint64_t nanos_of_day() const {
        return (std::uint64_t{hour} * 3600 + std::uint64_t{minute} * 60 + second) * 1'000'000'000ull + nanosecond;
    }
    // The same instant, whatever the written precision.
    bool same_instant(const NmeaTime& other) const { return nanos_of_day() == other.nanos_of_day(); }

    friend bool operator==(const NmeaTime&, const NmeaTime&) = default;
};

// A valid proleptic Gregorian date.
struct NmeaDate {
    std::uint16_t year = 2000;
    std::uint8_t month = 1;
    std::uint8_t day = 1;

    static std::expected<NmeaDate, FieldError> make(std::uint16_t year, std::uint8_t month, std::uint8_t day);
    // ddmmyy; years 80 to 99 are 1980 to 1999, 00 to 79 are 2000 to 2079.
    static std::expected<NmeaDate, FieldError> parse_rmc(std::string_view text);

    // The following calendar day (the year saturates at 65535).
    NmeaDate next_day() const;

    friend bool operator==(const NmeaDate&, const NmeaDate&) = default;
};

// ------------------------------------------------------------------ coordinate

// Degrees and minutes as written: the minutes are minutes_scaled / 10^decimals
// exactly; `negative` is south or west.
struct NmeaCoordinate {
    std::uint16_t degrees = 0;
    std::uint64_t minutes_scaled = 0;
    std::uint8_t decimals = 0;
    bool negative = false;

    // ddmm.mmm (latitude) or dddmm.mmm (longitude) with its hemisphere letter.
    static std::expected<NmeaCoordinate, FieldError> parse(std::string_view value, std::string_view hemisphere,
                                                           bool is_latitude);
    // Signed degrees in double precision.
    double to_degrees() const;

    friend bool operator==(const NmeaCoordinate&, const NmeaCoordinate&) = default;
};

// ------------------------------------------------------------------ talker

struct NmeaTalker {
    enum class Kind : std::uint8_t { System = 0, Gnss = 1, Other = 2 };

    Kind kind = Kind::Other;
    GnssSystem system = GnssSystem::Gps;  // System only
    std::array<char, 2> other{'?', '?'};  // Other only

    static NmeaTalker of_system(GnssSystem system) { return {Kind::System, system, {'?', '?'}}; }
    static NmeaTalker gnss() { return {Kind::Gnss, GnssSystem::Gps, {'?', '?'}}; }
    static NmeaTalker of_other(char a, char b) { return {Kind::Other, GnssSystem::Gps, {a, b}}; }
    // The talker of an address's first two characters: BD, QZ, GP, GL, GA,
    // GB, GQ, GI name one system, GN the combined talker, the rest Other.
    static NmeaTalker read(char a, char b);

    // The system a single-system talker names.
    std::optional<GnssSystem> single_system() const {
        return kind == Kind::System ? std::optional<GnssSystem>(system) : std::nullopt;
    }
    // Two letters as written: 'G' and the system letter (SBAS as GP), GN, or
    // the Other bytes when both are ASCII (else InvalidInput "talker").
    std::expected<std::array<char, 2>, NmeaError> code() const;

    friend bool operator==(const NmeaTalker& a, const NmeaTalker& b) {
        if (a.kind != b.kind) return false;
        if (a.kind == Kind::System) return a.system == b.system;
        if (a.kind == Kind::Other) return a.other == b.other;
        return true;
    }
};

// ------------------------------------------------------------------ GGA quality

// The GGA fix-quality indicator: codes 0 to 8 are named, 9 to 255 are Other.
struct GgaQuality {
    enum class Kind : std::uint8_t {
        Invalid = 0,
        GpsFix = 1,
        DgpsFix = 2,
        PpsFix = 3,
        RtkFixed = 4,
        RtkFloat = 5,
        Estimated = 6,
        Manual = 7,
        Simulation = 8,
        Other = 9,
    };

    std::uint8_t code = 0;

    static GgaQuality from_code(std::uint8_t code) { return GgaQuality{code}; }
    static std::expected<GgaQuality, FieldError> parse(std::string_view text);
    Kind kind() const { return code > 8 ? Kind::Other : static_cast<Kind>(code); }

    friend bool operator==(const GgaQuality&, const GgaQuality&) = default;
};

// ------------------------------------------------------------------ satellites

// A satellite number as transmitted and the satellite it denotes, if any.
struct NmeaSatNumber {
    std::uint16_t number = 0;
    std::optional<GnssSatelliteId> satellite;
    friend bool operator==(const NmeaSatNumber&, const NmeaSatNumber&) = default;
};

// The signal identifier of a GSV sentence and the talker's system.
struct NmeaSignalId {
    std::optional<GnssSystem> system;
    std::uint8_t id = 0;
    friend bool operator==(const NmeaSignalId&, const NmeaSignalId&) = default;
};

// One four-field block of a GSV sentence; absent fields stay absent.
struct GsvSatellite {
    std::optional<NmeaSatNumber> satellite;
    std::optional<std::int16_t> elevation_deg;
    std::optional<std::uint16_t> azimuth_deg;
    std::optional<std::uint8_t> cn0_dbhz;
    friend bool operator==(const GsvSatellite&, const GsvSatellite&) = default;
};

// The satellite a transmitted number denotes under a sentence's system
// (none: the combined or another talker, or no system id).
std::optional<GnssSatelliteId> resolve_sat_number(std::optional<GnssSystem> system, std::uint16_t number);

}  // namespace veldrian_core::nmea::fields
