// NMEA 0183 sentences: the eight sentence bodies that are read, the framing
// of one line (delimiter, length cap, ASCII, checksum), the address and
// dispatch, and the tolerant reading of a whole text into a log whose
// diagnostics carry line numbers. Field texts are views into the caller's
// line; only the records own their data.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "astro/frames/frame.hpp"
#include "format/diagnostics.hpp"
#include "nmea/fields.hpp"

namespace veldrian_core::nmea::sentence {

using fields::GgaQuality;
using fields::GnssSystem;
using fields::GsvSatellite;
using fields::NmeaCoordinate;
using fields::NmeaDate;
using fields::NmeaError;
using fields::NmeaSatNumber;
using fields::NmeaSignalId;
using fields::NmeaTalker;
using fields::NmeaTime;
using format::Diagnostics;
using validate::FieldError;

// The field texts after the address; a position past the end reads empty.
using FieldList = std::span<const std::string_view>;

// ------------------------------------------------------------------ optional-field readers
//
// Each trims its field of ASCII white space; an empty or missing field is
// absent, otherwise the value or the field error.

template <typename T>
using OptField = std::expected<std::optional<T>, FieldError>;

OptField<double> parse_opt_f64(std::string_view field, const char* label);
OptField<char> parse_opt_char(std::string_view field, const char* label);
OptField<NmeaDate> parse_opt_date_rmc(std::string_view field);
OptField<std::int8_t> parse_opt_i8_range(std::string_view field);
OptField<std::uint8_t> parse_opt_u8_range(std::string_view field, const char* label, std::uint8_t max);
OptField<std::uint16_t> parse_opt_u16_range(std::string_view field);
// A value with its unit letter "M" (GGA altitude and geoid separation).
OptField<double> parse_opt_unit_f64(std::string_view value_field, std::string_view unit_field, const char* label);
// A GSV signal id; values outside the system's known signals are kept with a
// "degraded" warning.
OptField<NmeaSignalId> parse_opt_signal_id(std::string_view field, std::optional<GnssSystem> system,
                                           Diagnostics& diagnostics);

// ------------------------------------------------------------------ records

struct Gga {
    std::optional<NmeaTime> time;
    std::optional<NmeaCoordinate> latitude;
    std::optional<NmeaCoordinate> longitude;
    std::optional<GgaQuality> quality;
    std::optional<std::uint8_t> satellites_used;
    std::optional<double> hdop;
    std::optional<double> altitude_msl_m;
    std::optional<double> geoid_separation_m;
    std::optional<double> differential_age_s;
    std::optional<std::uint16_t> differential_station_id;

    // The record of a position report: coordinates rounded to
    // `minute_decimals` decimals of minutes, the height as altitude with a
    // zero geoid separation.
    static std::expected<Gga, NmeaError> vrs_position(const frame::Wgs84Geodetic& position, const NmeaTime& time,
                                                      GgaQuality quality, std::uint8_t satellites_used,
                                                      std::uint8_t minute_decimals, double hdop);

    friend bool operator==(const Gga&, const Gga&) = default;
};

// The status letter of RMC and GLL: A active, V void, anything else kept.
struct RmcStatus {
    enum class Kind : std::uint8_t { Active = 0, Void = 1, Other = 2 };
    char letter = 'V';
    Kind kind() const { return letter == 'A' ? Kind::Active : letter == 'V' ? Kind::Void : Kind::Other; }
    friend bool operator==(const RmcStatus&, const RmcStatus&) = default;
};

struct Rmc {
    std::optional<NmeaTime> time;
    std::optional<RmcStatus> status;
    std::optional<NmeaCoordinate> latitude;
    std::optional<NmeaCoordinate> longitude;
    std::optional<double> speed_over_ground_knots;
    std::optional<double> course_over_ground_deg;
    std::optional<NmeaDate> date;
    std::optional<double> magnetic_variation_deg;  // east positive
    std::optional<char> faa_mode;
    std::optional<char> navigation_status;
    friend bool operator==(const Rmc&, const Rmc&) = default;
};

// GSA selection letter: M manual, A automatic, anything else kept.
struct GsaSelection {
    enum class Kind : std::uint8_t { Manual = 0, Automatic = 1, Other = 2 };
    char letter = 'A';
    Kind kind() const { return letter == 'M' ? Kind::Manual : letter == 'A' ? Kind::Automatic : Kind::Other; }
    friend bool operator==(const GsaSelection&, const GsaSelection&) = default;
};

// GSA fix mode: 1 no fix, 2 2D, 3 3D, any other value kept.
struct GsaFixMode {
    enum class Kind : std::uint8_t { NoFix = 0, Fix2d = 1, Fix3d = 2, Other = 3 };
    std::uint8_t value = 1;
    Kind kind() const {
        return value >= 1 && value <= 3 ? static_cast<Kind>(value - 1) : Kind::Other;
    }
    friend bool operator==(const GsaFixMode&, const GsaFixMode&) = default;
};

struct Gsa {
    std::optional<GsaSelection> selection;
    std::optional<GsaFixMode> fix_mode;
    std::vector<NmeaSatNumber> satellites;
    std::optional<double> pdop;
    std::optional<double> hdop;
    std::optional<double> vdop;
    std::optional<std::uint8_t> system_id;
    std::optional<GnssSystem> system;  // the system the satellite numbers were resolved with
    friend bool operator==(const Gsa&, const Gsa&) = default;
};

struct Gsv {
    std::uint8_t total_messages = 1;
    std::uint8_t message_number = 1;
    std::optional<std::uint16_t> satellites_in_view;
    std::vector<GsvSatellite> satellites;
    std::optional<NmeaSignalId> signal_id;
    friend bool operator==(const Gsv&, const Gsv&) = default;
};

struct Gst {
    std::optional<NmeaTime> time;
    std::optional<double> range_residual_rms;
    std::optional<double> semi_major_error;
    std::optional<double> semi_minor_error;
    std::optional<double> error_orientation;
    std::optional<double> latitude_sigma;
    std::optional<double> longitude_sigma;
    std::optional<double> altitude_sigma;
    friend bool operator==(const Gst&, const Gst&) = default;
};

struct Vtg {
    std::optional<double> course_true_deg;
    std::optional<double> course_magnetic_deg;
    std::optional<double> speed_knots;
    std::optional<double> speed_kmh;
    std::optional<char> faa_mode;
    friend bool operator==(const Vtg&, const Vtg&) = default;
};

struct Gll {
    std::optional<NmeaCoordinate> latitude;
    std::optional<NmeaCoordinate> longitude;
    std::optional<NmeaTime> time;
    std::optional<RmcStatus> status;
    std::optional<char> faa_mode;
    friend bool operator==(const Gll&, const Gll&) = default;
};

struct Zda {
    std::optional<NmeaTime> time;
    std::optional<NmeaDate> date;
    std::optional<std::int8_t> zone_hours;
    std::optional<std::uint8_t> zone_minutes;
    friend bool operator==(const Zda&, const Zda&) = default;
};

// Sentence readers over the fields after the address. The first field that
// fails, in each type's evaluation order, refuses the whole sentence.
std::expected<Gga, NmeaError> parse_gga(FieldList fields);
std::expected<Rmc, NmeaError> parse_rmc(FieldList fields);
std::expected<Gsa, NmeaError> parse_gsa(const NmeaTalker& talker, FieldList fields, Diagnostics& diagnostics);
std::expected<Gsv, NmeaError> parse_gsv(const NmeaTalker& talker, FieldList fields, Diagnostics& diagnostics);
std::expected<Gst, NmeaError> parse_gst(FieldList fields);
std::expected<Vtg, NmeaError> parse_vtg(FieldList fields);
std::expected<Gll, NmeaError> parse_gll(FieldList fields);
std::expected<Zda, NmeaError> parse_zda(FieldList fields);

// ------------------------------------------------------------------ sentences

// Alternatives in the order GGA, RMC, GSA, GSV, GST, VTG, GLL, ZDA.
using SentenceBody = std::variant<Gga, Rmc, Gsa, Gsv, Gst, Vtg, Gll, Zda>;

struct NmeaSentence {
    SentenceBody body;
    NmeaTalker talker;

    // "GGA", "RMC", "GSA", "GSV", "GST", "VTG", "GLL" or "ZDA".
    std::string_view kind() const;

    friend bool operator==(const NmeaSentence&, const NmeaSentence&) = default;
};

// One framed line: its warnings, the payload between the start delimiter and
// the checksum delimiter (a view into the line), and the delimiter.
struct FramedSentence {
    Diagnostics diagnostics;
    std::string_view payload;
    char delimiter = '$';
};

struct NmeaLog {
    std::vector<NmeaSentence> sentences;
    Diagnostics diagnostics;
};

// The longest span from the start delimiter to the end of a line.
inline constexpr std::size_t kMaxSentenceBytes = 1024;

std::expected<FramedSentence, NmeaError> frame_sentence(std::string_view text);
std::expected<std::pair<NmeaSentence, Diagnostics>, NmeaError> parse_framed(FramedSentence framed);
std::expected<std::pair<NmeaSentence, Diagnostics>, NmeaError> parse_sentence(std::string_view text);
// Reads every line; a refused line becomes a skip at its line number. Only
// a log that starts with a byte-order mark is refused as a whole.
std::expected<NmeaLog, NmeaError> parse_nmea(std::string_view bytes);

// One skip for `error` at `at`, its reason derived from the error.
void push_error_skip_at(Diagnostics& diagnostics, NmeaError error, format::RecordRef at);
// Appends the skips, then the warnings, of `from` to `into`; empties `from`.
void merge_diagnostics(Diagnostics& into, Diagnostics& from);
// Gives every entry without a line number the line `line`.
void set_missing_lines(Diagnostics& diagnostics, std::uint64_t line);

}  // namespace veldrian_core::nmea::sentence
