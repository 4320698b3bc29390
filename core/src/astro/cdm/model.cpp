/*
 * Builds the errors of the CDM code and turns them into text. The factories set the kind and the
 * members that belong to it, and the display functions later choose their wording by that same
 * kind. Apart from malformed_line, the factories leave the line unset, so a caller that knows the
 * place fills in `line` or `at` afterwards. Display first forms the sentence, then adds the place.
 */
#include "astro/cdm/model.hpp"

#include <utility>

#include "error/text_forms.hpp"

namespace veldrian_core::astro::cdm {
namespace {

// Members the kind does not use keep their defaults. Equality compares all members, so two errors
// of one kind match only if the unused ones agree too.
CdmError with_kind(CdmError::Kind kind) {
    CdmError e;
    e.kind = kind;
    return e;
}

}  // namespace

CdmError CdmError::incomplete_state_vector() { return with_kind(Kind::IncompleteStateVector); }

CdmError CdmError::invalid_field(std::string field, CdmInputErrorKind kind) {
    CdmError e = with_kind(Kind::InvalidField);
    e.field = std::move(field);
    e.validation_kind = kind;
    return e;
}

// Translates the validator's kind through ndm::input_error_kind, so the result is an ordinary
// InvalidField error.
CdmError CdmError::from_field_error(const validate::FieldError& error) {
    return invalid_field(error.field, ndm::input_error_kind(error.kind));
}

CdmError CdmError::malformed_xml(std::string message) {
    CdmError e = with_kind(Kind::MalformedXml);
    e.message = std::move(message);
    return e;
}

CdmError CdmError::duplicate_field(std::string field, std::string first, std::string second) {
    CdmError e = with_kind(Kind::DuplicateField);
    e.field = std::move(field);
    e.first = std::move(first);
    e.second = std::move(second);
    return e;
}

// An empty `expected` means the keyword takes no unit, and the display then says "expected no
// unit".
CdmError CdmError::unit_mismatch(std::string field, std::string unit, std::optional<std::string> expected) {
    CdmError e = with_kind(Kind::UnitMismatch);
    e.field = std::move(field);
    e.unit = std::move(unit);
    e.expected = std::move(expected);
    return e;
}

CdmError CdmError::unexpected_object_count(std::size_t count) {
    CdmError e = with_kind(Kind::UnexpectedObjectCount);
    e.count = count;
    return e;
}

CdmError CdmError::multiple_messages(std::size_t count) {
    CdmError e = with_kind(Kind::MultipleMessages);
    e.count = count;
    return e;
}

// Reuses `field` as the name of the source. For a count of 2 the display begins "KVN text holds 2
// CDM messages"; multiple_messages leaves `field` empty, which is shown as "XML".
CdmError CdmError::multiple_kvn_messages(std::size_t count) {
    CdmError e = multiple_messages(count);
    e.field = "KVN text";
    return e;
}

CdmError CdmError::unknown_field(std::string field) {
    CdmError e = with_kind(Kind::UnknownField);
    e.field = std::move(field);
    return e;
}

CdmError CdmError::malformed_line(std::size_t line, std::string text) {
    CdmError e = with_kind(Kind::MalformedLine);
    e.line = line;
    e.text = std::move(text);
    return e;
}

CdmError CdmError::unknown_object(std::string value) {
    CdmError e = with_kind(Kind::UnknownObject);
    e.value = std::move(value);
    return e;
}

CdmError CdmError::repeated_object(std::string value) {
    CdmError e = with_kind(Kind::RepeatedObject);
    e.value = std::move(value);
    return e;
}

CdmError CdmError::unwritable_text(std::string field, std::string value, ndm::text::TextIssue issue) {
    CdmError e = with_kind(Kind::UnwritableText);
    e.field = std::move(field);
    e.value = std::move(value);
    e.issue = issue;
    return e;
}

// The comment is kept in `text`, the member that malformed_line uses for its source line, and not
// in `value` or `message`.
CdmError CdmError::hard_body_radius_comment(std::string comment) {
    CdmError e = with_kind(Kind::HardBodyRadiusComment);
    e.text = std::move(comment);
    return e;
}

const char* CdmError::kind_name() const {
    // There is no default label, so a compiler that warns about unhandled enumerators will point
    // here when a kind is added. The return after the switch serves only values outside the
    // enumeration.
    switch (kind) {
        case Kind::IncompleteStateVector: return "IncompleteStateVector";
        case Kind::InvalidField: return "InvalidField";
        case Kind::MalformedXml: return "MalformedXml";
        case Kind::DuplicateField: return "DuplicateField";
        case Kind::UnitMismatch: return "UnitMismatch";
        case Kind::UnexpectedObjectCount: return "UnexpectedObjectCount";
        case Kind::MultipleMessages: return "MultipleMessages";
        case Kind::UnknownField: return "UnknownField";
        case Kind::MalformedLine: return "MalformedLine";
        case Kind::UnknownObject: return "UnknownObject";
        case Kind::RepeatedObject: return "RepeatedObject";
        case Kind::UnwritableText: return "UnwritableText";
        case Kind::HardBodyRadiusComment: return "HardBodyRadiusComment";
    }
    return "IncompleteStateVector";
}

std::string CdmError::display() const { return unplaced_display() + at.text(); }

// Works in two steps: the lambda picks the sentence for the kind, then the line is added for those
// kinds whose sentence does not deal with it already.
std::string CdmError::unplaced_display() const {
    using error::debug_str;
    std::string shown = [&]() -> std::string {
        switch (kind) {
            case Kind::IncompleteStateVector:
                return line == 0 ? std::string("incomplete state vector")
                                 : "incomplete state vector in the object block at line " + std::to_string(line);
            case Kind::InvalidField:
                return "invalid CDM field " + field + ": " + std::string(ndm::input_error_kind_text(validation_kind));
            case Kind::MalformedXml: return "malformed XML: " + message;
            case Kind::DuplicateField:
                // Values taken from the input go through debug_str, while keyword names are
                // inserted as they are.
                return "CDM keyword " + field + " occurs with different values " + debug_str(first) + " and " +
                       debug_str(second);
            case Kind::UnitMismatch:
                // With field TCA, unit s and no expected unit this reads "CDM keyword TCA states
                // unit [s], expected no unit".
                return "CDM keyword " + field + " states unit [" + unit + "], expected " +
                       (expected ? "[" + *expected + "]" : std::string("no unit"));
            case Kind::UnexpectedObjectCount:
                return "CDM holds " + std::to_string(count) + " objects; a CDM describes two";
            case Kind::MultipleMessages:
                return (field.empty() ? std::string("XML") : field) + " holds " + std::to_string(count) +
                       " CDM messages; the reader reads one";
            case Kind::UnknownField: return "CDM has no keyword " + field;
            case Kind::MalformedLine:
                return "CDM line " + std::to_string(line) + " is not a comment or keyword assignment: " + debug_str(text);
            case Kind::UnknownObject: return "CDM OBJECT " + debug_str(value) + " is neither OBJECT1 nor OBJECT2";
            case Kind::RepeatedObject: return "CDM describes " + value + " in more than one block";
            case Kind::UnwritableText:
                return "CDM " + field + " value " + debug_str(value) + " " +
                       std::string(ndm::text::text_issue_text(issue));
            case Kind::HardBodyRadiusComment:
                return "CDM comment " + debug_str(text) + " would read back as a hard-body radius the message does not hold";
        }
        return {};
    }();
    // These two sentences handle the line themselves, so adding it again would state it twice.
    if (kind == Kind::MalformedLine || kind == Kind::IncompleteStateVector) return shown;
    return ndm::placed_display(std::move(shown), line,
                              kind == Kind::InvalidField && validation_kind == CdmInputErrorKind::Missing);
}

}  // namespace veldrian_core::astro::cdm
