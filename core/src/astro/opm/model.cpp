#include <string>
#include <unordered_set>
#include <utility>

#include "astro/ndm/covariance_block.hpp"
#include "astro/opm/opm.hpp"
#include "error/text_forms.hpp"

namespace veldrian_core::astro::opm {

namespace {

OpmError with_kind(OpmError::Kind kind) {
    OpmError e;
    e.kind = kind;
    return e;
}

constexpr std::string_view kHeaderKeywords[] = {"CCSDS_OPM_VERS", "CLASSIFICATION", "CREATION_DATE", "ORIGINATOR",
                                                "MESSAGE_ID"};
constexpr std::string_view kMetadataKeywords[] = {"OBJECT_NAME", "OBJECT_ID",       "CENTER_NAME",
                                                  "REF_FRAME",   "REF_FRAME_EPOCH", "TIME_SYSTEM"};
constexpr std::string_view kStateKeywords[] = {"EPOCH", "X", "Y", "Z", "X_DOT", "Y_DOT", "Z_DOT"};
constexpr std::string_view kKeplerianKeywords[] = {"SEMI_MAJOR_AXIS",   "ECCENTRICITY", "INCLINATION",
                                                   "RA_OF_ASC_NODE",    "ARG_OF_PERICENTER",
                                                   "TRUE_ANOMALY",      "MEAN_ANOMALY", "GM"};
constexpr std::string_view kSpacecraftKeywords[] = {"MASS", "SOLAR_RAD_AREA", "SOLAR_RAD_COEFF", "DRAG_AREA",
                                                    "DRAG_COEFF"};
constexpr std::string_view kManeuverKeywords[] = {"MAN_EPOCH_IGNITION", "MAN_DURATION", "MAN_DELTA_MASS",
                                                  "MAN_REF_FRAME",      "MAN_DV_1",     "MAN_DV_2",
                                                  "MAN_DV_3"};

bool listed(std::span<const std::string_view> keywords, std::string_view key) {
    for (const std::string_view k : keywords) {
        if (k == key) return true;
    }
    return false;
}

constexpr std::string_view kKm[] = {"km"};
constexpr std::string_view kKmS[] = {"km/s"};
constexpr std::string_view kDeg[] = {"deg"};
constexpr std::string_view kGm[] = {"km**3/s**2"};
constexpr std::string_view kKg[] = {"kg"};
constexpr std::string_view kM2[] = {"m**2"};
constexpr std::string_view kS[] = {"s"};
constexpr std::string_view kKm2[] = {"km**2"};
constexpr std::string_view kKm2S[] = {"km**2/s"};
constexpr std::string_view kKm2S2[] = {"km**2/s**2"};

struct UnitRow {
    std::string_view keyword;
    std::span<const std::string_view> units;
};

constexpr UnitRow kUnitRows[] = {
    {"X", kKm},
    {"Y", kKm},
    {"Z", kKm},
    {"SEMI_MAJOR_AXIS", kKm},
    {"X_DOT", kKmS},
    {"Y_DOT", kKmS},
    {"Z_DOT", kKmS},
    {"MAN_DV_1", kKmS},
    {"MAN_DV_2", kKmS},
    {"MAN_DV_3", kKmS},
    {"INCLINATION", kDeg},
    {"RA_OF_ASC_NODE", kDeg},
    {"ARG_OF_PERICENTER", kDeg},
    {"TRUE_ANOMALY", kDeg},
    {"MEAN_ANOMALY", kDeg},
    {"GM", kGm},
    {"MASS", kKg},
    {"MAN_DELTA_MASS", kKg},
    {"SOLAR_RAD_AREA", kM2},
    {"DRAG_AREA", kM2},
    {"MAN_DURATION", kS},
    {"ECCENTRICITY", {}},
    {"SOLAR_RAD_COEFF", {}},
    {"DRAG_COEFF", {}},
};

}  // namespace

OpmError OpmError::missing_field(std::string field) {
    OpmError e = with_kind(Kind::MissingField);
    e.field = std::move(field);
    return e;
}

OpmError OpmError::invalid_field(std::string field, OpmInputErrorKind kind) {
    OpmError e = with_kind(Kind::InvalidField);
    e.field = std::move(field);
    e.validation_kind = kind;
    return e;
}

OpmError OpmError::field_error(std::string message) {
    OpmError e = with_kind(Kind::Field);
    e.message = std::move(message);
    return e;
}

OpmError OpmError::duplicate_field(std::string field, std::string first, std::string second) {
    OpmError e = with_kind(Kind::DuplicateField);
    e.field = std::move(field);
    e.first = std::move(first);
    e.second = std::move(second);
    return e;
}

OpmError OpmError::unit_mismatch(std::string field, std::string unit, std::optional<std::string> expected) {
    OpmError e = with_kind(Kind::UnitMismatch);
    e.field = std::move(field);
    e.unit = std::move(unit);
    e.expected = std::move(expected);
    return e;
}

OpmError OpmError::multiple_messages(std::size_t count) {
    OpmError e = with_kind(Kind::MultipleMessages);
    e.count = count;
    return e;
}

OpmError OpmError::unknown_field(std::string field) {
    OpmError e = with_kind(Kind::UnknownField);
    e.field = std::move(field);
    return e;
}

OpmError OpmError::malformed_line(std::size_t line, std::string text) {
    OpmError e = with_kind(Kind::MalformedLine);
    e.line = line;
    e.text = std::move(text);
    return e;
}

OpmError OpmError::unwritable_text(std::string field, std::string value, ndm::text::TextIssue issue) {
    OpmError e = with_kind(Kind::UnwritableText);
    e.field = std::move(field);
    e.value = std::move(value);
    e.issue = issue;
    return e;
}

std::string_view OpmError::kind_name() const {
    switch (kind) {
        case Kind::MissingField: return "MissingField";
        case Kind::InvalidField: return "InvalidField";
        case Kind::Field: return "Field";
        case Kind::DuplicateField: return "DuplicateField";
        case Kind::UnitMismatch: return "UnitMismatch";
        case Kind::MultipleMessages: return "MultipleMessages";
        case Kind::UnknownField: return "UnknownField";
        case Kind::MalformedLine: return "MalformedLine";
        case Kind::UnwritableText: return "UnwritableText";
    }
    return "";
}

std::string OpmError::display() const {
    switch (kind) {
        case Kind::MissingField: return "OPM missing required field " + field;
        case Kind::InvalidField:
            return "invalid OPM field " + field + ": " + std::string(input_error_kind_text(validation_kind));
        case Kind::Field: return "OPM field error: " + message;
        case Kind::DuplicateField:
            return "OPM keyword " + field + " occurs with different values " + error::debug_str(first) + " and " +
                   error::debug_str(second);
        case Kind::UnitMismatch:
            return "OPM keyword " + field + " states unit [" + unit + "], expected " +
                   (expected ? "[" + *expected + "]" : std::string("no unit"));
        case Kind::MultipleMessages:
            return "XML holds " + std::to_string(count) + " OPM messages; the reader reads one";
        case Kind::UnknownField: return "OPM has no keyword " + field;
        case Kind::MalformedLine:
            return "OPM line " + std::to_string(line) + " is not a comment or keyword assignment: " +
                   error::debug_str(text);
        case Kind::UnwritableText:
            return "OPM " + field + " value " + error::debug_str(value) + " " +
                   std::string(ndm::text::text_issue_text(issue));
    }
    return "";
}

std::optional<OpmBlock> opm_block_of_keyword(std::string_view keyword) {
    if (keyword.size() > 12 && keyword.starts_with("USER_DEFINED_")) return OpmBlock::UserDefined;
    if (listed(kHeaderKeywords, keyword)) return OpmBlock::Header;
    if (listed(kMetadataKeywords, keyword)) return OpmBlock::Metadata;
    if (listed(kStateKeywords, keyword)) return OpmBlock::StateVector;
    if (listed(kKeplerianKeywords, keyword)) return OpmBlock::Keplerian;
    if (listed(kSpacecraftKeywords, keyword)) return OpmBlock::Spacecraft;
    if (keyword == "COV_REF_FRAME" || ndm::covariance_block::covariance6_unit(keyword)) return OpmBlock::Covariance;
    if (listed(kManeuverKeywords, keyword)) return OpmBlock::Maneuver;
    return std::nullopt;
}

std::optional<std::span<const std::string_view>> opm_unit(std::string_view keyword) {
    for (const UnitRow& row : kUnitRows) {
        if (row.keyword == keyword) return row.units;
    }
    if (auto unit = ndm::covariance_block::covariance6_unit(keyword)) {
        if (*unit == "km**2") return std::span<const std::string_view>(kKm2);
        if (*unit == "km**2/s") return std::span<const std::string_view>(kKm2S);
        return std::span<const std::string_view>(kKm2S2);
    }
    return std::nullopt;
}

std::expected<covariance::Covariance6, covariance::Covariance6Error> OpmCovariance::to_covariance6() const {
    return ndm::covariance_block::full_covariance6(lower_triangle);
}

std::expected<void, OpmError> check_user_defined_names(const std::vector<OpmUserDefined>& user_defined) {
    std::unordered_set<std::string_view> seen;
    seen.reserve(user_defined.size());
    for (const OpmUserDefined& pair : user_defined) {
        if (!seen.insert(pair.parameter).second) {
            return std::unexpected(OpmError::unwritable_text("USER_DEFINED_" + pair.parameter, pair.parameter,
                                                             ndm::text::TextIssue::RepeatedParameter));
        }
    }
    return {};
}

}  // namespace veldrian_core::astro::opm
