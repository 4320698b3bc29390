// Two-line element sets: reading the two fixed-width lines into their
// fields, and writing fields back as two checksummed 69-column lines.
//
// Reading is strict about the layout (prefixes, fixed blanks and points,
// matching catalogue columns) and tolerant of what surrounds it (trailing
// blanks, text past column 69). The two assumed-decimal fields keep their
// texts as read, so that the writer can reproduce a line exactly.
// Columns in comments are 1-based, as the format counts them.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace veldrian_core::validate {
struct FieldError;
}

namespace veldrian_core::astro::tle {

enum class TlePolicy : std::uint8_t { Strict = 0, Lenient = 1 };

enum class ChecksumWarningKind : std::uint8_t { Mismatch = 0, NotDigit = 1, Missing = 2 };
// "mismatch", "not_digit", "missing"
std::string_view checksum_warning_kind_label(ChecksumWarningKind kind);

struct ChecksumWarning {
    ChecksumWarningKind kind = ChecksumWarningKind::Missing;
    const char* line_label = "line 1";  // "line 1" or "line 2"
    std::uint8_t computed = 0;
    std::uint8_t expected = 0;  // Mismatch: the digit in column 69
    char found = '\0';          // NotDigit: the character in column 69

    // Label, computed digit, kind and the kind's own payload.
    friend bool operator==(const ChecksumWarning& a, const ChecksumWarning& b);
};

struct TleElements {
    std::string catalog_number;
    std::string classification;
    std::string international_designator;
    std::optional<std::string> mean_motion_double_dot_text;
    std::optional<std::string> bstar_text;
    std::optional<std::int32_t> ephemeris_type;
    std::optional<std::int32_t> elset_number;
    std::optional<std::int32_t> rev_number;
    double epoch_day_of_year = 0.0;
    double mean_motion_dot = 0.0;
    double mean_motion_double_dot = 0.0;
    double bstar = 0.0;
    double inclination_deg = 0.0;
    double raan_deg = 0.0;
    double eccentricity = 0.0;
    double arg_perigee_deg = 0.0;
    double mean_anomaly_deg = 0.0;
    double mean_motion = 0.0;
    std::int32_t epoch_year = 0;
};

struct ParsedTle {
    TleElements elements;
    std::vector<ChecksumWarning> checksum_warnings;  // line 1's first
};

struct TleError {
    enum class Kind : std::uint8_t {
        NonAscii,
        Format,
        SatelliteNumberMismatch,
        InvalidCatalogNumber,
        CatalogNumberUnencodable,
        InvalidField,
        Parse,
        ChecksumMismatch,
        ChecksumNotDigit,
    };
    TleError() = default;
    explicit TleError(Kind k) : kind(k) {}

    Kind kind = Kind::Format;
    // Only the members of `kind` are meaningful.
    std::string text;             // InvalidCatalogNumber: the number text; Parse: the message
    const char* field = "";       // InvalidField (static)
    const char* reason = "";      // InvalidCatalogNumber, InvalidField (static)
    std::uint32_t number = 0;     // CatalogNumberUnencodable
    const char* line_label = "";  // ChecksumMismatch, ChecksumNotDigit
    std::uint8_t stated = 0;      // ChecksumMismatch
    std::uint8_t computed = 0;    // ChecksumMismatch, ChecksumNotDigit
    char found = '\0';            // ChecksumNotDigit

    static TleError non_ascii();
    static TleError format();
    static TleError satellite_number_mismatch();
    static TleError invalid_catalog_number(std::string text, const char* reason);
    static TleError catalog_number_unencodable(std::uint32_t number);
    static TleError invalid_field(const char* field, const char* reason);
    static TleError parse(std::string message);
    static TleError checksum_mismatch(const char* line_label, std::uint8_t stated, std::uint8_t computed);
    static TleError checksum_not_digit(const char* line_label, char found, std::uint8_t computed);

    std::string display() const;
    friend bool operator==(const TleError& a, const TleError& b);
};

// An assumed-decimal field: a sign column, five mantissa digits after an
// implied point and a signed one-digit power of ten.
struct AssumedDecimalSpec {
    const char* field;
    const char* zero_exponent_text;
    bool blanks_tolerated;
};
inline constexpr AssumedDecimalSpec kMeanMotionDoubleDotSpec{"mean_motion_double_dot", "-0", true};
inline constexpr AssumedDecimalSpec kBstarSpec{"bstar", "+0", false};

// ---- reading

std::expected<ParsedTle, TleError> parse_with_policy(std::string_view line1, std::string_view line2,
                                                     TlePolicy policy);

// The warning of one cleaned line, if any.
std::optional<ChecksumWarning> checksum_warning(const char* line_label, std::string_view line);
std::vector<ChecksumWarning> checksum_warnings(std::string_view line1, std::string_view line2);
// The digit sum of the first 68 characters (a minus sign counts 1), mod 10.
std::uint8_t checksum_digit(std::string_view line);

// Trailing white space removed, then at most 69 characters kept.
std::string_view clean_line(std::string_view line);
// At least `length` characters, the line digit and a blank first, and
// every (column, character) pair of `fixed` present.
std::expected<void, TleError> validate_line(std::string_view line, char digit, std::size_t length,
                                            std::initializer_list<std::pair<std::size_t, char>> fixed);
// Columns first..last, cut short at the end of the line.
std::string_view slice_inclusive(std::string_view line, std::size_t first, std::size_t last);

std::expected<std::int32_t, TleError> parse_int(std::string_view text);
std::expected<double, TleError> parse_float(std::string_view text);
std::expected<double, TleError> parse_float_raw(std::string_view text);
std::expected<double, TleError> parse_eccentricity(std::string_view text);
std::expected<double, TleError> decode_assumed_decimal_text(std::string_view text, const AssumedDecimalSpec& spec);
std::expected<std::uint32_t, TleError> decode_catalog_number(std::string_view text);

// ---- writing

std::expected<std::pair<std::string, std::string>, TleError> encode(const TleElements& elements);

std::expected<std::string, TleError> encode_fixed(double value, int decimals, std::size_t width, const char* field);
std::expected<std::string, TleError> encode_ndot(double value);
std::expected<std::string, TleError> encode_assumed_decimal(const std::optional<std::string>& kept,
                                                            const AssumedDecimalSpec& spec, double value);
std::expected<std::pair<std::string, int>, TleError> round_assumed_decimal(const AssumedDecimalSpec& spec,
                                                                           double value);
std::string assumed_decimal_exponent(int exponent, std::string_view zero_text);
std::expected<std::string, TleError> encode_eccentricity(double value);
std::expected<std::string, TleError> encode_catalog_number(std::uint32_t number);
std::expected<std::string, TleError> encode_optional_integer(const std::optional<std::int32_t>& value,
                                                             std::size_t width, const char* field);
std::string pad_leading_with(std::string_view text, std::size_t width, char fill);
std::expected<std::string, TleError> checksummed_line(std::string_view line);

// The value a B* (or second-derivative) field written and read back holds.
std::expected<double, TleError> quantize_bstar(double value);
std::expected<double, TleError> quantize_mean_motion_double_dot(double value);

// A field error of the validation helpers as an invalid field of the same
// name, with the kind's reason phrase.
TleError map_tle_field(const validate::FieldError& error);

}  // namespace veldrian_core::astro::tle
