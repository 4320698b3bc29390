// The canonical record of a CCSDS Orbit Mean-Elements Message, whatever
// encoding it came from: every reader sorts its syntax into `OmmFields`, and
// `Omm::from_fields` alone decides which keywords are required, how values
// parse and which error wins, so one message gives the same record, or the
// same error, in every encoding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "astro/ndm/input_error.hpp"
#include "astro/ndm/line_span.hpp"
#include "astro/ndm/text.hpp"
#include "error/box.hpp"
#include "format/kvn.hpp"
#include "validate/field_error.hpp"
#include "format/diagnostics.hpp"

namespace veldrian_core::astro::omm {

// The validation kind of `OmmError::InvalidField`.
using OmmInputErrorKind = ndm::InputErrorKind;

std::string_view omm_input_error_kind_text(OmmInputErrorKind kind);

struct OmmError {
    enum class Kind : std::uint8_t {
        MissingField,
        InvalidField,
        Field,
        Epoch,
        DuplicateField,
        UnknownField,
        CsvColumnCount,
        CsvEmptyBlock,
        MalformedLine,
        UnitMismatch,
        MultipleMessages,
        InRecord,
        CsvColumnOrder,
        IncompatibleMetadata,
        UnwritableText,
    };
    Kind kind = Kind::Field;
    // Only the members of `kind` are meaningful.
    std::string field;                       // MissingField, InvalidField, DuplicateField, UnknownField,
                                             // UnitMismatch, IncompatibleMetadata, UnwritableText; Field:
                                             // the keyword of a text refused, where known (not shown)
    OmmInputErrorKind validation_kind = OmmInputErrorKind::Missing;  // InvalidField
    std::string message;                     // Field, Epoch
    std::string first;                       // DuplicateField, CsvColumnOrder
    std::string second;                      // DuplicateField, CsvColumnOrder
    std::size_t found = 0;                   // CsvColumnCount
    std::size_t expected = 0;                // CsvColumnCount
    std::string block;                       // CsvEmptyBlock
    std::size_t line = 0;                    // MalformedLine, 1-based; any other kind but InRecord:
                                             // where an XML reader placed it, 0 for none
    std::string text;                        // MalformedLine
    std::string unit;                        // UnitMismatch
    std::optional<std::string> expected_unit;  // UnitMismatch
    std::size_t count = 0;                   // MultipleMessages
    std::size_t index = 0;                   // InRecord
    std::optional<veldrian_core::error::Box<OmmError>> source;  // InRecord
    std::string value;                       // IncompatibleMetadata, UnwritableText
    ndm::text::TextIssue issue = ndm::text::TextIssue::Empty;  // UnwritableText
    // Where a reader of lines found the fault, for the kinds that carry no
    // line of their own.
    ndm::kvn::LineSpan at;
    // Where a JSON reader found the value refused: " at line {} column {}",
    // or empty.
    std::string json_place;

    static OmmError missing_field(std::string field);
    static OmmError invalid_field(std::string field, OmmInputErrorKind kind);
    static OmmError field_error(std::string message);
    static OmmError epoch_error(std::string message);
    static OmmError duplicate_field(std::string field, std::string first, std::string second);
    static OmmError unknown_field(std::string field);
    static OmmError csv_column_count(std::size_t found, std::size_t expected);
    static OmmError csv_empty_block(std::string block);
    static OmmError malformed_line(std::size_t line, std::string text);
    static OmmError unit_mismatch(std::string field, std::string unit, std::optional<std::string> expected);
    static OmmError multiple_messages(std::size_t count);
    // A KVN text that holds `count` messages; `field` says so.
    static OmmError multiple_kvn_messages(std::size_t count);
    static OmmError in_record(std::size_t index, OmmError source);
    static OmmError csv_column_order(std::string first, std::string second);
    static OmmError incompatible_metadata(std::string field, std::string value);
    static OmmError unwritable_text(std::string field, std::string value, ndm::text::TextIssue issue);

    // The display text, e.g. "OMM missing required field EPOCH".
    std::string display() const;
    // The same without `at` or `json_place`.
    std::string unplaced_display() const;
};


// Which second labels an epoch may carry: under Utc a second of 60 exists
// only at 23:59 of a UTC day that ends with a positive leap second; under
// Uniform the second stays below 60.
enum class CivilSecondPolicy : std::uint8_t { Utc, Uniform };

struct OmmEpoch {
    std::int32_t year = 0;
    std::uint32_t month = 0;
    std::uint32_t day = 0;
    std::uint32_t hour = 0;
    std::uint32_t minute = 0;
    std::uint32_t second = 0;
    std::uint32_t microsecond = 0;
    std::uint32_t femtosecond = 0;

    static std::expected<OmmEpoch, OmmError> parse(std::string_view text, CivilSecondPolicy policy);
    // The epoch of an SGP4 two-part Julian date; never fails and checks
    // nothing (the second may come out as 60).
    static OmmEpoch from_sgp4_julian_date(double jd, double jd_fraction);

    friend bool operator==(const OmmEpoch&, const OmmEpoch&) = default;
};

// Utc when the time system is absent, blank, or (trimmed, any ASCII case)
// UTC, GLONASS or GLO; Uniform for every other name.
CivilSecondPolicy omm_civil_second_policy(std::optional<std::string_view> time_system);
// `OmmEpoch::parse` under the Utc policy.
std::expected<OmmEpoch, OmmError> parse_epoch(std::string_view text);
// The checks an epoch passes before it is written.
std::expected<void, OmmError> validate_epoch(const OmmEpoch& epoch, CivilSecondPolicy policy);

struct OmmSpacecraft {
    std::vector<std::string> comments;
    std::optional<double> mass_kg;
    std::optional<double> solar_rad_area_m2;
    std::optional<double> solar_rad_coeff;
    std::optional<double> drag_area_m2;
    std::optional<double> drag_coeff;
    friend bool operator==(const OmmSpacecraft&, const OmmSpacecraft&) = default;
};

struct OmmCovariance {
    std::vector<std::string> comments;
    std::optional<std::string> cov_ref_frame;
    // CX_X, CY_X, ... CZ_DOT_Z_DOT: the lower triangle row by row, as read.
    std::vector<double> lower_triangle = std::vector<double>(21, 0.0);
    friend bool operator==(const OmmCovariance&, const OmmCovariance&) = default;
};

struct OmmUserDefined {
    std::string name;  // after "USER_DEFINED_"; may be empty
    std::string value;
    friend bool operator==(const OmmUserDefined&, const OmmUserDefined&) = default;
};

struct OmmComments {
    std::vector<std::string> header;
    std::vector<std::string> metadata;
    std::vector<std::string> mean_elements;
    std::vector<std::string> tle_parameters;
    std::vector<std::string> user_defined;
    friend bool operator==(const OmmComments&, const OmmComments&) = default;
};

struct OmmHeader {
    std::optional<std::string> ccsds_omm_vers;
    std::optional<std::string> classification;
    std::optional<std::string> creation_date;
    std::optional<std::string> originator;
    std::optional<std::string> message_id;
};

struct OmmMetadata {
    std::optional<std::string> object_name;
    std::optional<std::string> object_id;
    std::optional<std::string> center_name;
    std::optional<std::string> ref_frame;
    std::optional<std::string> ref_frame_epoch;
    std::optional<std::string> time_system;
    std::optional<std::string> mean_element_theory;
};

// The seven blocks of a message.
struct OmmBlock {
    enum Kind : std::uint8_t { Header, Metadata, MeanElements, Spacecraft, TleParameters, Covariance, UserDefined };
    Kind kind = Header;
    constexpr OmmBlock(Kind k) : kind(k) {}  // NOLINT: a block is its kind
    // Exact, case-sensitive keyword catalogue; "USER_DEFINED_" and any longer
    // name with that prefix is UserDefined; COMMENT and unknown names none.
    static std::optional<OmmBlock> of_keyword(std::string_view name);
    friend bool operator==(const OmmBlock&, const OmmBlock&) = default;
};

// The units a keyword accepts (the first is the one errors name as
// expected; an empty list means no unit at all), or none when the keyword
// has no unit rule.
std::optional<std::vector<std::string_view>> omm_unit(std::string_view keyword);

// What a reader collected from one message.
struct OmmFields {
    format::kvn::FieldMap fields;  // catalogue keywords but user-defined ones, source order
    OmmComments comments;
    std::vector<std::string> spacecraft_comments;
    std::vector<std::string> covariance_comments;
    std::vector<std::pair<std::string, std::string>> user_defined;  // first-seen order, names unique
    bool spacecraft_seen = false;
    bool covariance_seen = false;

    void push_comment(OmmBlock block, std::string text);
    // Same name and value again changes nothing; same name, other value is a
    // DuplicateField and the recorded value stays.
    std::expected<void, OmmError> push_user_defined(std::string name, std::string value);
    // The flat form of GP JSON and CSV: user-defined prefixes, at most one
    // (header) COMMENT, catalogue keywords kept (empty values included),
    // every other name dropped silently.
    static std::expected<OmmFields, OmmError> from_flat_pairs(std::vector<std::pair<std::string, std::string>> pairs);
};

// The members of the flat forms that are not catalogue keywords, taken in
// document order: user-defined parameters (a name again with another value
// is a DuplicateField) and the one header COMMENT.
class FlatExtras {
public:
    // A "USER_DEFINED_" name or COMMENT.
    static bool claims(std::string_view key);
    std::expected<void, OmmError> add(OmmFields& out, std::string key, std::string value);

private:
    // Name to position in `user_defined`, so a record of many parameters is
    // still one pass.
    std::unordered_map<std::string, std::size_t> user_index_;
};

// A shared field-validation error as InvalidField with the same field and
// kind; any carried text is dropped.
OmmError map_omm_field_error(const validate::FieldError& error);

struct Omm {
    // Header
    std::optional<std::string> ccsds_omm_vers;
    std::optional<std::string> classification;
    std::optional<std::string> creation_date;  // not parsed
    std::optional<std::string> originator;
    std::optional<std::string> message_id;
    // Metadata
    std::optional<std::string> object_name;
    std::optional<std::string> object_id;
    std::optional<std::string> center_name;
    std::optional<std::string> ref_frame;
    std::optional<std::string> ref_frame_epoch;
    std::optional<std::string> time_system;
    std::optional<std::string> mean_element_theory;
    // Mean elements
    OmmEpoch epoch;
    std::optional<double> semi_major_axis_km;
    std::optional<double> mean_motion;  // rev/day
    double eccentricity = 0.0;
    double inclination_deg = 0.0;
    double ra_of_asc_node_deg = 0.0;
    double arg_of_pericenter_deg = 0.0;
    double mean_anomaly_deg = 0.0;
    std::optional<double> gm_km3_s2;
    std::optional<OmmSpacecraft> spacecraft;
    // TLE parameters
    std::optional<std::int32_t> ephemeris_type;
    std::optional<std::string> classification_type;
    std::optional<std::uint32_t> norad_cat_id;
    std::optional<std::int32_t> element_set_no;
    std::optional<std::int64_t> rev_at_epoch;
    std::optional<double> bstar;             // 1/Earth radii
    std::optional<double> bterm_m2_kg;
    std::optional<double> mean_motion_dot;   // rev/day**2
    std::optional<double> mean_motion_ddot;  // rev/day**3
    std::optional<double> agom_m2_kg;
    std::optional<OmmCovariance> covariance;
    std::vector<OmmUserDefined> user_defined;
    OmmComments comments;
    // Written by no encoding: the exact SGP4 epoch (whole Julian date, day
    // fraction) of a fitted element set, and whether TLE-derived fields are
    // quantized (false only for a fitted element set).
    std::optional<std::pair<double, double>> exact_sgp4_epoch;
    bool quantize_tle_derived_fields = true;
    // What the text intake read past.
    format::Diagnostics diagnostics;

    static std::expected<Omm, OmmError> from_fields(OmmFields fields);

    // Field by field; doubles by ==, so a NaN is never equal.
    friend bool operator==(const Omm&, const Omm&) = default;
};

// Whether the message states at least one TLE parameter (EPHEMERIS_TYPE to
// AGOM); comments alone do not count.
bool has_tle_parameters(const Omm& omm);

struct OmmSkippedRecord {
    std::size_t index = 0;  // 0-based position in the document
    OmmError error;
    std::size_t line = 0;   // 1-based line where the record begins; in XML, for a
                            // missing keyword, where its block begins
};

// A name a flat reader (a GP CSV header cell, a GP JSON member) does not
// read: no OMM keyword, USER_DEFINED_ parameter or COMMENT. Catalogue
// exports carry such columns, so its values are passed over, not refused;
// listed once, at the first line that gives it (the header's, or the
// opening brace of the first object naming it).
struct OmmPassedOverName {
    std::string name;
    std::size_t line = 0;
};

// A record that contradicts an earlier one; both are kept as written, and
// which holds is the caller's to judge. A catalogue holds many element sets
// of one object, but one set is one epoch and one number (OtherValues: the
// same object, EPOCH and ELEMENT_SET_NO with other values), and an object's
// catalogue number names one international designator (OtherDesignator:
// the same NORAD_CAT_ID with another OBJECT_ID).
struct OmmRecordConflict {
    enum class Kind : std::uint8_t { OtherValues, OtherDesignator };
    Kind kind = Kind::OtherValues;
    std::size_t line = 0;        // 1-based line where the later record begins
    std::size_t first_line = 0;  // and where the earlier one does
};

struct OmmArray {
    std::vector<Omm> omms;
    std::vector<OmmSkippedRecord> skipped;
    std::vector<OmmPassedOverName> passed_over;
    // What the text intake read past.
    format::Diagnostics diagnostics;
    std::vector<OmmRecordConflict> conflicts;
};

// A conflict between records read, by record index: `line` and
// `first_line` hold the later and the earlier record's index, for the
// reader to turn into lines. Records without NORAD_CAT_ID or OBJECT_ID name
// no object and are never paired. In order of the later record.
std::vector<OmmRecordConflict> record_conflicts(const OmmArray& array);
// Adds the conflicts to `array`, each index turned into its line by
// `line_of`.
template <class LineOf>
void note_record_conflicts(OmmArray& array, LineOf&& line_of) {
    for (OmmRecordConflict c : record_conflicts(array)) {
        c.line = line_of(c.line);
        c.first_line = line_of(c.first_line);
        array.conflicts.push_back(c);
    }
}

// Whether a flat reader reads a value given under `name`.
bool flat_name_read(std::string_view name);
// Lists `name` at `line` unless it is listed already.
void note_passed_over(OmmArray& array, std::string_view name, std::size_t line);

// The addresses of the messages, for the writers' pointer forms.
std::vector<const Omm*> pointers_to(const std::vector<Omm>& omms);

// Appends a record read, or the refusal of the record at `index`.
void push_record(OmmArray& array, std::size_t index, std::size_t line, std::expected<Omm, OmmError> record);

// Polls the caller's interrupt check at every few dozenth record: a
// catalogue holds tens of thousands, its history millions.
void poll_at_record(std::size_t index);

// The text unchanged when every character is an XML 1.0 character, else
// Field "field {} contains XML-illegal character U+{:04X}".
std::expected<std::string_view, OmmError> xml_text_value(std::string_view text, std::string_view keyword);
std::expected<std::optional<std::string>, OmmError> xml_text(std::optional<std::string_view> text,
                                                             std::string_view keyword);
// Each comment under the keyword COMMENT, in order.
std::expected<void, OmmError> validate_texts(const std::vector<std::string>& comments);
// Refuses the first name that repeats an earlier one.
std::expected<void, OmmError> check_user_defined_names(const std::vector<OmmUserDefined>& user_defined);

// A covariance built from Python may hold another count than 21; the
// writers refuse it as a Field error naming the count.
std::expected<void, OmmError> check_covariance_size(const OmmCovariance& covariance);

// Runs the two steps the writers share: `validate_epoch` under the policy
// of the message's own time system, then the ISO text.
std::expected<std::string, OmmError> epoch_text(const Omm& omm);

// Header, metadata and block steps of `Omm::from_fields`, in its order.
std::expected<OmmHeader, OmmError> parse_header(const format::kvn::FieldMap& entries);
std::expected<OmmMetadata, OmmError> parse_metadata(const format::kvn::FieldMap& entries,
                                                    std::optional<std::string> time_system);
std::expected<std::optional<double>, OmmError> opt_num(std::optional<std::string_view> value, const char* keyword);
std::expected<double, OmmError> req_num(std::optional<std::string_view> value, const char* keyword);

}  // namespace veldrian_core::astro::omm
