// The error of a CCSDS navigation data message reader or writer: one set of
// variants and fields for every message type, each type supplying only the
// words its texts use ("OEM", "OPM"; what states a unit).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "astro/ndm/input_error.hpp"
#include "astro/ndm/line_span.hpp"
#include "astro/ndm/text.hpp"

namespace veldrian_core::astro::ndm {

enum class MessageErrorKind : std::uint8_t {
    MissingField,
    InvalidField,
    Field,
    DuplicateField,
    UnitMismatch,
    MultipleMessages,
    UnknownField,
    MalformedLine,
    UnwritableText,
};

struct MessageErrorData {
    using Kind = MessageErrorKind;
    Kind kind = Kind::Field;
    // Only the members of `kind` are meaningful.
    std::string field;  // MissingField, InvalidField, DuplicateField, UnitMismatch, UnknownField, UnwritableText;
                        // MultipleMessages: what holds them ("KVN text"), XML when empty
    InputErrorKind validation_kind = InputErrorKind::Missing;  // InvalidField
    std::string message;                                        // Field
    std::string first;                                          // DuplicateField
    std::string second;                                         // DuplicateField
    std::string unit;                                           // UnitMismatch
    std::optional<std::string> expected;                        // UnitMismatch
    std::size_t count = 0;                                      // MultipleMessages
    std::size_t line = 0;                                       // MalformedLine, 1-based; any other kind:
                                                                // where an XML reader placed it, 0 for none
    std::string text;                                           // MalformedLine
    std::string value;                                          // UnwritableText
    text::TextIssue issue = text::TextIssue::Empty;             // UnwritableText
    // Any kind but MalformedLine: where the reader found the fault, if it
    // reads lines.
    kvn::LineSpan at;

    // "MissingField", "InvalidField", ...
    std::string_view kind_name() const;
    // The display text for message type `acronym`; `unit_subject` names
    // what states a unit ("element", "keyword").
    std::string display_as(std::string_view acronym, std::string_view unit_subject) const;
    // The same without `at`.
    std::string unplaced_display(std::string_view acronym, std::string_view unit_subject) const;

    friend bool operator==(const MessageErrorData&, const MessageErrorData&) = default;
};

// `Texts` holds `kAcronym` and `kUnitSubject`.
template <typename Texts>
struct MessageError : MessageErrorData {
    static MessageError missing_field(std::string field) {
        MessageError e = of(Kind::MissingField);
        e.field = std::move(field);
        return e;
    }
    static MessageError invalid_field(std::string field, InputErrorKind kind) {
        MessageError e = of(Kind::InvalidField);
        e.field = std::move(field);
        e.validation_kind = kind;
        return e;
    }
    static MessageError field_error(std::string message) {
        MessageError e = of(Kind::Field);
        e.message = std::move(message);
        return e;
    }
    static MessageError duplicate_field(std::string field, std::string first, std::string second) {
        MessageError e = of(Kind::DuplicateField);
        e.field = std::move(field);
        e.first = std::move(first);
        e.second = std::move(second);
        return e;
    }
    static MessageError unit_mismatch(std::string field, std::string unit, std::optional<std::string> expected) {
        MessageError e = of(Kind::UnitMismatch);
        e.field = std::move(field);
        e.unit = std::move(unit);
        e.expected = std::move(expected);
        return e;
    }
    static MessageError multiple_messages(std::size_t count) {
        MessageError e = of(Kind::MultipleMessages);
        e.count = count;
        return e;
    }
    // A KVN text that holds `count` messages: the reader reads one, and
    // keywords of the second would read as the first one's.
    static MessageError multiple_kvn_messages(std::size_t count) {
        MessageError e = multiple_messages(count);
        e.field = "KVN text";
        return e;
    }
    static MessageError unknown_field(std::string field) {
        MessageError e = of(Kind::UnknownField);
        e.field = std::move(field);
        return e;
    }
    static MessageError malformed_line(std::size_t line, std::string text) {
        MessageError e = of(Kind::MalformedLine);
        e.line = line;
        e.text = std::move(text);
        return e;
    }
    static MessageError unwritable_text(std::string field, std::string value, text::TextIssue issue) {
        MessageError e = of(Kind::UnwritableText);
        e.field = std::move(field);
        e.value = std::move(value);
        e.issue = issue;
        return e;
    }

    // The display text, e.g. "OEM missing required field OBJECT_ID".
    std::string display() const { return display_as(Texts::kAcronym, Texts::kUnitSubject); }

    friend bool operator==(const MessageError&, const MessageError&) = default;

private:
    static MessageError of(Kind kind) {
        MessageError e;
        e.kind = kind;
        return e;
    }
};

}  // namespace veldrian_core::astro::ndm
