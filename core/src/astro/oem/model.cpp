#include <string>
#include <utility>

#include "astro/ndm/covariance_block.hpp"
#include "astro/oem/oem.hpp"
#include "error/text_forms.hpp"

namespace veldrian_core::astro::oem {

OemError OemError::missing_field(std::string field) {
    OemError e;
    e.kind = Kind::MissingField;
    e.field = std::move(field);
    return e;
}

OemError OemError::invalid_field(std::string field, OemInputErrorKind kind) {
    OemError e;
    e.kind = Kind::InvalidField;
    e.field = std::move(field);
    e.validation_kind = kind;
    return e;
}

OemError OemError::field_error(std::string message) {
    OemError e;
    e.kind = Kind::Field;
    e.message = std::move(message);
    return e;
}

OemError OemError::duplicate_field(std::string field, std::string first, std::string second) {
    OemError e;
    e.kind = Kind::DuplicateField;
    e.field = std::move(field);
    e.first = std::move(first);
    e.second = std::move(second);
    return e;
}

OemError OemError::unit_mismatch(std::string field, std::string unit, std::optional<std::string> expected) {
    OemError e;
    e.kind = Kind::UnitMismatch;
    e.field = std::move(field);
    e.unit = std::move(unit);
    e.expected = std::move(expected);
    return e;
}

OemError OemError::multiple_messages(std::size_t count) {
    OemError e;
    e.kind = Kind::MultipleMessages;
    e.count = count;
    return e;
}

OemError OemError::unknown_field(std::string field) {
    OemError e;
    e.kind = Kind::UnknownField;
    e.field = std::move(field);
    return e;
}

OemError OemError::malformed_line(std::size_t line, std::string text) {
    OemError e;
    e.kind = Kind::MalformedLine;
    e.line = line;
    e.text = std::move(text);
    return e;
}

OemError OemError::unwritable_text(std::string field, std::string value, ndm::text::TextIssue issue) {
    OemError e;
    e.kind = Kind::UnwritableText;
    e.field = std::move(field);
    e.value = std::move(value);
    e.issue = issue;
    return e;
}

std::string_view OemError::kind_name() const {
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

std::string OemError::display() const {
    switch (kind) {
        case Kind::MissingField: return "OEM missing required field " + field;
        case Kind::InvalidField:
            return "invalid OEM field " + field + ": " + std::string(input_error_kind_text(validation_kind));
        case Kind::Field: return "OEM field error: " + message;
        case Kind::DuplicateField:
            return "OEM keyword " + field + " occurs with different values " + error::debug_str(first) + " and " +
                   error::debug_str(second);
        case Kind::UnitMismatch:
            return "OEM element " + field + " states unit [" + unit + "], expected " +
                   (expected ? "[" + *expected + "]" : std::string("no unit"));
        case Kind::MultipleMessages:
            return "XML holds " + std::to_string(count) + " OEM messages; the reader reads one";
        case Kind::UnknownField: return "OEM has no keyword " + field;
        case Kind::MalformedLine:
            return "OEM line " + std::to_string(line) + " is not a comment or keyword assignment: " +
                   error::debug_str(text);
        case Kind::UnwritableText:
            return "OEM " + field + " value " + error::debug_str(value) + " " +
                   std::string(ndm::text::text_issue_text(issue));
    }
    return "";
}

std::expected<covariance::Covariance6, covariance::Covariance6Error> OemCovariance::to_covariance6() const {
    return ndm::covariance_block::full_covariance6(lower_triangle);
}

}  // namespace veldrian_core::astro::oem
