/*
 * Turns a recorded message fault into its variant name or into a sentence for display. The
 * sentence is built in two steps: unplaced_display picks the wording by kind and reads the fields
 * that kind fills, then display_as adds where the fault lies. The acronym and unit subject come
 * from the caller, so the message types share one set of sentences.
 */
#include "astro/ndm/message_error.hpp"

#include "error/text_forms.hpp"

namespace veldrian_core::astro::ndm {

std::string_view MessageErrorData::kind_name() const {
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
    // Reached when kind holds a value outside the listed enumerators.
    return "";
}

// A line reader places the fault by its span; an XML reader by the line of
// its element, where a missing keyword is placed at the block that lacks it.
std::string MessageErrorData::display_as(std::string_view acronym, std::string_view unit_subject) const {
    std::string text = unplaced_display(acronym, unit_subject);
    // A MalformedLine sentence already states its line, so placing it again would print the number
    // twice.
    if (kind == Kind::MalformedLine || line == 0) return text + at.text();
    // An XML reader gives a missing keyword's block its span as well.
    const std::string span = at.first == line && at.last > line ? at.text() : std::string();
    return placed_display(std::move(text), line,
                          kind == Kind::MissingField ||
                              (kind == Kind::InvalidField && validation_kind == InputErrorKind::Missing)) +
           span;
}

std::string MessageErrorData::unplaced_display(std::string_view acronym, std::string_view unit_subject) const {
    const std::string a(acronym);
    switch (kind) {
        case Kind::MissingField: return a + " missing required field " + field;
        case Kind::InvalidField:
            return "invalid " + a + " field " + field + ": " + std::string(input_error_kind_text(validation_kind));
        case Kind::Field: return a + " field error: " + message;
        case Kind::DuplicateField:
            return a + " keyword " + field + " occurs with different values " + error::debug_str(first) + " and " +
                   error::debug_str(second);
        // An absent expected unit prints as "no unit", without brackets.
        case Kind::UnitMismatch:
            return a + " " + std::string(unit_subject) + " " + field + " states unit [" + unit + "], expected " +
                   (expected ? "[" + *expected + "]" : std::string("no unit"));
        // For acronym OEM and count 2, an empty field gives "XML holds 2 OEM messages; the reader
        // reads one".
        case Kind::MultipleMessages:
            return (field.empty() ? std::string("XML") : field) + " holds " + std::to_string(count) + " " + a +
                   " messages; the reader reads one";
        case Kind::UnknownField: return a + " has no keyword " + field;
        case Kind::MalformedLine:
            return a + " line " + std::to_string(line) + " is not a comment or keyword assignment: " +
                   error::debug_str(text);
        case Kind::UnwritableText:
            // Before "::" the name text finds the namespace, not the data member text.
            return a + " " + field + " value " + error::debug_str(value) + " " +
                   std::string(text::text_issue_text(issue));
    }
    return "";
}

}  // namespace veldrian_core::astro::ndm
