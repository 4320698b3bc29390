/*
 * Turns the findings of reading or writing a TDM into stable names and one-line messages, and
 * decides whether a finding is tolerated or becomes an error. A finding starts as a warning or an
 * error; error_of promotes a refused warning, and the two departure_of functions reduce either
 * kind to a departure. forgive_or_refuse and emit_or_refuse apply the caller's choice: a tolerated
 * finding is appended to the caller's list, a refused one is returned as the error to stop on. The
 * name tables are indexed by the numeric value of their enums, so each table has to follow its
 * enum's order.
 */
#include "astro/tdm/diagnostics.hpp"

#include <array>
#include <string>

#include "error/text_forms.hpp"
#include "format/utf8.hpp"

namespace veldrian_core::astro::tdm {

namespace {

using error::quoted_str;

std::string num(std::uint64_t v) { return std::to_string(v); }

// Message wording for each input error, indexed by the enumerator's value. The size comes from the
// enum's count: surplus entries fail to compile, but a count raised without a new entry here
// leaves an empty text at the end with no diagnostic.
constexpr std::array<std::string_view, kTdmInputErrorKindCount> kInputTexts = {
    "missing",        "invalid float",   "not finite",     "not positive", "out of range",
    "invalid index",  "unknown keyword", "unexpected unit", "not an integer", "negative",
    "negative zero",  "unit mismatch",   "decimal mismatch",
};
// Identifier form of the same kinds, parallel to kInputTexts: index 1 is "FloatParse" here and
// "invalid float" there. An insertion or reordering has to be made in both tables.
constexpr std::array<std::string_view, kTdmInputErrorKindCount> kInputNames = {
    "Missing",      "FloatParse",     "NonFinite",      "NotPositive", "OutOfRange",
    "InvalidIndex", "UnknownKeyword", "UnexpectedUnit", "NonInteger",  "Negative",
    "NegativeZero", "UnitMismatch",   "DecimalMismatch",
};
// The size is a literal, so a tenth warning kind needs both a new entry and a new size; otherwise
// its lookup would read past the end.
constexpr std::array<std::string_view, 9> kWarningNames = {
    "non_printable_character", "line_too_long",           "repeated_keyword",
    "missing_keyword",         "empty_data_section",      "records_out_of_order",
    "unterminated_final_line", "keyword_out_of_order",    "duplicate_record",
};
// Same nine names as kWarningNames but in another order: "repeated_keyword" is index 2 there and
// index 6 here. The two tables can't be merged, nor can one kind's number be used to look up the
// other's name.
constexpr std::array<std::string_view, 9> kDepartureNames = {
    "non_printable_character", "line_too_long",    "missing_keyword",
    "empty_data_section",      "records_out_of_order", "duplicate_record",
    "repeated_keyword",        "keyword_out_of_order", "unterminated_final_line",
};
// One entry for each of the 22 kinds that TdmError::display words. A new error kind needs a name
// here, a larger size and a case in that switch.
constexpr std::array<std::string_view, 22> kErrorNames = {
    "no_segments",          "section",          "malformed_line",        "non_printable_character",
    "line_too_long",        "malformed_epoch",  "records_out_of_order",  "duplicate_record",
    "unterminated_final_line", "unwritable",    "keyword_out_of_order",  "undefined_participant",
    "conflicting_keyword",  "repeated_keyword", "undefined_keyword",     "missing_keyword",
    "empty_data_section",   "empty_value",      "invalid_version",       "keyword_not_assignable",
    "malformed_record",     "invalid_field",
};

// The limit as text, converted once and shared by the warning, error and departure messages so
// that all three quote the same number.
const std::string kLimit = std::to_string(kTdmLineLimit);

// Shared by warnings and errors so both read alike. With segment 2 the text ends in " in segment
// 2"; with no segment the keyword stands alone, as for one that belongs to no particular segment.
std::string missing_text(std::string_view keyword, const std::optional<std::uint64_t>& segment) {
    std::string out = "missing TDM " + std::string(keyword);
    if (segment) out += " in segment " + num(*segment);
    return out;
}

// Used when the line is known. In the "data" section the finding is worded as a misplaced comment
// and the keyword is ignored; in other sections the keyword is named.
std::string out_of_order_text(std::string_view section, std::string_view keyword, std::uint64_t line) {
    if (section == "data") {
        return "TDM data comment at line " + num(line) +
               " sat after a record; a comment belongs at the beginning of its section per 4.5.2";
    }
    return "TDM " + std::string(section) + " keyword " + std::string(keyword) + " at line " + num(line) +
           " is out of the order its table fixes";
}

}  // namespace

TdmPolicy TdmPolicy::lenient() {
    constexpr auto f = TdmLeniency::Forgive;
    // The values fill the policy's members by position, so a member added to TdmPolicy isn't set
    // to Forgive until a further f is added here.
    return {f, f, f, f, f, f, f, f};
}

// These five lookups index without a bounds check, so the kind must be a declared enumerator. A
// number cast from outside has to be validated before it gets here.
std::string_view input_error_text(TdmInputErrorKind kind) { return kInputTexts[static_cast<std::size_t>(kind)]; }
std::string_view input_error_name(TdmInputErrorKind kind) { return kInputNames[static_cast<std::size_t>(kind)]; }
std::string_view warning_kind_name(TdmWarningKind kind) { return kWarningNames[static_cast<std::size_t>(kind)]; }
std::string_view departure_kind_name(TdmDepartureKind kind) {
    return kDepartureNames[static_cast<std::size_t>(kind)];
}
std::string_view error_kind_name(TdmErrorKind kind) { return kErrorNames[static_cast<std::size_t>(kind)]; }

// Gives the character in single quotes. The two quote characters are settled first because their
// escaping depends on the delimiter: inside single quotes ' needs a backslash and " doesn't, the
// reverse of a double-quoted string.
std::string quote_char(char32_t c) {
    if (c == U'\'') return "'\\''";
    if (c == U'"') return "'\"'";
    std::string utf8;
    format::append_utf8(utf8, c);
    std::string quoted = quoted_str(utf8);
    // Swaps the delimiters for single quotes and keeps the escaping between them. This relies on
    // quoted_str returning exactly one delimiter character at each end.
    quoted.front() = '\'';
    quoted.back() = '\'';
    return quoted;
}

// Words the finding from the fields its kind uses; the others are ignored. Segment-based kinds
// print segment 0 when no segment was set, so whoever builds such a warning should fill it in.
std::string TdmWarning::display() const {
    const std::string kw(keyword);
    switch (kind) {
        case TdmWarningKind::NonPrintableCharacter:
            return "TDM line " + num(line) + " column " + num(column) + " holds " + quote_char(character) +
                   ", which is not printable ASCII";
        case TdmWarningKind::LineTooLong:
            return "TDM line " + num(line) + " is " + num(length) + " characters, over the " + kLimit + " allowed";
        case TdmWarningKind::RepeatedKeyword:
            return "TDM " + std::string(section) + " keyword " + kw + " repeats at line " + num(line) +
                   " with the same value";
        case TdmWarningKind::MissingKeyword: return missing_text(keyword, segment);
        case TdmWarningKind::EmptyDataSection:
            return "TDM segment " + num(segment.value_or(0)) + " holds no tracking data record";
        case TdmWarningKind::RecordsOutOfOrder:
            return "TDM segment " + num(segment.value_or(0)) + " gives " + kw + " at " + epoch + " after a later one";
        case TdmWarningKind::UnterminatedFinalLine: return "TDM line " + num(line) + " carries no terminator";
        case TdmWarningKind::KeywordOutOfOrder: return out_of_order_text(section, keyword, line);
        case TdmWarningKind::DuplicateRecord:
            return "TDM segment " + num(segment.value_or(0)) + " repeats " + kw + " at " + epoch;
    }
    // Reached only by a value that is no enumerator. With no default in the switch, a compiler can
    // still warn when a new kind has no case.
    return {};
}

// Several kinds have two wordings, chosen by whether line is set: with a line the message points
// into the text that was read, without one it identifies the place by keyword or section. Setting
// or clearing line therefore changes the sentence, not just a number in it.
std::string TdmError::display() const {
    const std::string kw(keyword);
    const std::string sec(section);
    switch (kind) {
        case TdmErrorKind::NoSegments:
            // end_line tells the user how far the text went before it ran out without a segment.
            if (end_line) return "missing TDM segment; the text ends at line " + num(*end_line);
            return "missing TDM segment";
        case TdmErrorKind::Section: return "invalid TDM section at line " + num(line.value_or(0)) + ": " + reason;
        case TdmErrorKind::MalformedLine: return "malformed TDM KVN line " + num(line.value_or(0)) + ": " + text;
        case TdmErrorKind::NonPrintableCharacter:
            if (line) {
                return "TDM line " + num(*line) + " column " + num(column) + " holds " + quote_char(character) +
                       ", which is not printable ASCII";
            }
            return "the TDM " + kw + " line holds " + quote_char(character) + " at column " + num(column) +
                   ", which is not printable ASCII";
        case TdmErrorKind::LineTooLong:
            if (line) {
                return "TDM line " + num(*line) + " is " + num(length) + " characters, over the " + kLimit +
                       " allowed";
            }
            return "the TDM " + kw + " line is " + num(length) + " characters, over the " + kLimit + " allowed";
        case TdmErrorKind::MalformedEpoch:
            if (line) {
                return "TDM record " + kw + " at line " + num(*line) + " has the timetag " + text +
                       ", which is not a form 4.3.9 defines";
            }
            return "TDM record " + kw + " has the timetag " + text + ", which is not a form 4.3.9 defines";
        case TdmErrorKind::RecordsOutOfOrder:
            return "TDM segment " + num(segment.value_or(0)) + " gives " + kw + " at " + epoch + " after a later one";
        case TdmErrorKind::DuplicateRecord:
            return "TDM segment " + num(segment.value_or(0)) + " repeats " + kw + " at " + epoch;
        case TdmErrorKind::UnterminatedFinalLine:
            return "TDM line " + num(line.value_or(0)) + " carries no terminator";
        case TdmErrorKind::Unwritable: return "TDM " + kw + " cannot be written: " + reason;
        case TdmErrorKind::KeywordOutOfOrder:
            if (line) return out_of_order_text(section, keyword, *line);
            // Without a line out_of_order_text can't be used, so the misplaced data comment gets
            // its own wording here. TdmDeparture::display repeats the sentence; keep the two
            // alike.
            if (section == "data") {
                return "TDM data writes a comment after a record; a comment belongs at the beginning of its "
                       "section per 4.5.2";
            }
            return "TDM " + sec + " writes " + kw + " out of the order its table fixes";
        case TdmErrorKind::UndefinedParticipant:
            return "TDM segment " + num(segment.value_or(0)) + " gives " + kw + " naming participant " +
                   std::to_string(participant) + ", which it does not define";
        case TdmErrorKind::ConflictingKeyword:
            if (line) {
                return "TDM " + sec + " keyword " + kw + " at line " + num(*line) + " repeats with " +
                       quoted_str(second) + " after " + quoted_str(first);
            }
            return "TDM " + sec + " keyword " + kw + " carries both " + quoted_str(first) + " and " +
                   quoted_str(second);
        case TdmErrorKind::RepeatedKeyword:
            if (line) {
                return "TDM " + sec + " keyword " + kw + " repeats at line " + num(*line) + " with the same value";
            }
            return "TDM " + sec + " writes " + kw + " twice with the same value";
        case TdmErrorKind::UndefinedKeyword:
            return "TDM " + sec + " keyword " + kw + " at line " + num(line.value_or(0)) +
                   " is not one the standard defines";
        case TdmErrorKind::MissingKeyword:
            if (line) {
                std::string text = missing_text(keyword, segment) + " (block from line " + num(*line) + ")";
                if (end_line && *end_line > *line) text += "; the block ends at line " + num(*end_line);
                return text;
            }
            return missing_text(keyword, segment);
        case TdmErrorKind::EmptyDataSection:
            return "TDM segment " + num(segment.value_or(0)) + " holds no tracking data record";
        case TdmErrorKind::EmptyValue:
            if (line) return "TDM keyword " + kw + " has no value at line " + num(*line);
            return "TDM keyword " + kw + " has no value";
        case TdmErrorKind::InvalidVersion:
            if (line) return "TDM version " + version + " at line " + num(*line) + " is not in the form x.y";
            return "TDM version " + version + " is not in the form x.y";
        case TdmErrorKind::KeywordNotAssignable:
            if (line) return "TDM keyword " + kw + " at line " + num(*line) + " cannot be given a value";
            return "TDM keyword " + kw + " cannot be given a value";
        case TdmErrorKind::MalformedRecord:
            return "malformed TDM data record " + kw + " at line " + num(line.value_or(0));
        case TdmErrorKind::InvalidField:
            if (line) {
                return "invalid TDM field " + kw + " at line " + num(*line) + ": " +
                       std::string(input_error_text(input));
            }
            return "invalid TDM field " + kw + ": " + std::string(input_error_text(input));
    }
    return {};
}

// Leaves line unset, so the message takes the form without a line. A caller that knows the line
// can set it on the result to get the longer form.
TdmError TdmError::invalid_field(std::string_view keyword, TdmInputErrorKind input) {
    TdmError e;
    e.kind = TdmErrorKind::InvalidField;
    e.keyword = keyword;
    e.input = input;
    return e;
}

TdmError TdmError::section_error(std::uint64_t line, std::string_view reason) {
    TdmError e;
    e.kind = TdmErrorKind::Section;
    e.line = line;
    e.reason = reason;
    return e;
}

// The reason is appended as given after "cannot be written: ", so it should read as the end of
// that sentence.
TdmError TdmError::unwritable(std::string_view keyword, std::string_view reason) {
    TdmError e;
    e.kind = TdmErrorKind::Unwritable;
    e.keyword = keyword;
    e.reason = reason;
    return e;
}

// Promotes a warning to the error of the same name, so a finding keeps its details whether it is
// forgiven or refused. Kinds are matched by name because the enums are numbered differently: the
// duplicate record is index 8 among warning names and 7 among error names.
TdmError error_of(const TdmWarning& w) {
    TdmError e;
    switch (w.kind) {
        case TdmWarningKind::NonPrintableCharacter: e.kind = TdmErrorKind::NonPrintableCharacter; break;
        case TdmWarningKind::LineTooLong: e.kind = TdmErrorKind::LineTooLong; break;
        case TdmWarningKind::RepeatedKeyword: e.kind = TdmErrorKind::RepeatedKeyword; break;
        case TdmWarningKind::MissingKeyword: e.kind = TdmErrorKind::MissingKeyword; break;
        case TdmWarningKind::EmptyDataSection: e.kind = TdmErrorKind::EmptyDataSection; break;
        case TdmWarningKind::RecordsOutOfOrder: e.kind = TdmErrorKind::RecordsOutOfOrder; break;
        case TdmWarningKind::UnterminatedFinalLine: e.kind = TdmErrorKind::UnterminatedFinalLine; break;
        case TdmWarningKind::KeywordOutOfOrder: e.kind = TdmErrorKind::KeywordOutOfOrder; break;
        case TdmWarningKind::DuplicateRecord: e.kind = TdmErrorKind::DuplicateRecord; break;
    }
    // Kinds whose errors carry no line keep it absent.
    switch (w.kind) {
        // Dropping the line matters most for a missing keyword, since TdmError::display would
        // otherwise add "(block from line N)". The messages of the other three never use a line.
        case TdmWarningKind::MissingKeyword:
        case TdmWarningKind::EmptyDataSection:
        case TdmWarningKind::RecordsOutOfOrder:
        case TdmWarningKind::DuplicateRecord: break;
        // The remaining five kinds keep the line, which selects the located wording in display. A
        // new warning kind lands here too unless it is listed above.
        default: e.line = w.line;
    }
    e.column = w.column;
    e.character = w.character;
    e.length = w.length;
    e.keyword = w.keyword;
    e.section = w.section;
    e.segment = w.segment;
    e.epoch = w.epoch;
    return e;
}

// No value means the finding was forgiven and recorded, and the caller goes on. A returned error
// means it was refused; the warnings list is then left untouched, and the caller has to pass the
// error on or the refusal is lost.
std::optional<TdmError> forgive_or_refuse(TdmLeniency leniency, TdmWarning warning,
                                          std::vector<TdmWarning>& warnings) {
    if (leniency == TdmLeniency::Forgive) {
        warnings.push_back(std::move(warning));
        return std::nullopt;
    }
    return error_of(warning);
}

// Describes what was written rather than what was read, so no message gives a line or column; the
// place is named by keyword, section or segment.
std::string TdmDeparture::display() const {
    const std::string kw(keyword);
    const std::string seg = std::to_string(segment.value_or(0));
    switch (kind) {
        case TdmDepartureKind::NonPrintableCharacter:
            return "TDM " + kw + " is written with " + quote_char(character) + ", which is not printable ASCII";
        case TdmDepartureKind::LineTooLong:
            return "TDM " + kw + " is written as " + num(length) + " characters, over the " + kLimit + " allowed";
        case TdmDepartureKind::MissingKeyword:
            // The segment is named only when set. Testing it here avoids printing the "0" that seg
            // holds for an absent one.
            if (segment) return "TDM segment " + seg + " is written without " + kw;
            return "TDM written without " + kw;
        case TdmDepartureKind::EmptyDataSection: return "TDM segment " + seg + " is written with no tracking data record";
        case TdmDepartureKind::RecordsOutOfOrder:
            return "TDM segment " + seg + " writes " + kw + " at " + epoch + " after a later one";
        case TdmDepartureKind::DuplicateRecord: return "TDM segment " + seg + " writes " + kw + " at " + epoch + " twice";
        case TdmDepartureKind::RepeatedKeyword:
            return "TDM " + std::string(section) + " writes " + kw + " twice with the same value";
        case TdmDepartureKind::KeywordOutOfOrder:
            if (section == "data") {
                return "TDM data writes a comment after a record; a comment belongs at the beginning of its "
                       "section per 4.5.2";
            }
            return "TDM " + std::string(section) + " writes " + kw + " out of the order its table fixes";
        case TdmDepartureKind::UnterminatedFinalLine: return "TDM is written with no terminator on its last line";
    }
    return {};
}

namespace {

// Maps by name, since the two enums order their kinds differently, as their name tables show. A
// numeric cast would turn a repeated keyword (2) into a missing keyword.
TdmDepartureKind departure_kind(TdmWarningKind kind) {
    switch (kind) {
        case TdmWarningKind::NonPrintableCharacter: return TdmDepartureKind::NonPrintableCharacter;
        case TdmWarningKind::LineTooLong: return TdmDepartureKind::LineTooLong;
        case TdmWarningKind::RepeatedKeyword: return TdmDepartureKind::RepeatedKeyword;
        case TdmWarningKind::MissingKeyword: return TdmDepartureKind::MissingKeyword;
        case TdmWarningKind::EmptyDataSection: return TdmDepartureKind::EmptyDataSection;
        case TdmWarningKind::RecordsOutOfOrder: return TdmDepartureKind::RecordsOutOfOrder;
        case TdmWarningKind::UnterminatedFinalLine: return TdmDepartureKind::UnterminatedFinalLine;
        case TdmWarningKind::KeywordOutOfOrder: return TdmDepartureKind::KeywordOutOfOrder;
        case TdmWarningKind::DuplicateRecord: return TdmDepartureKind::DuplicateRecord;
    }
    return TdmDepartureKind::NonPrintableCharacter;
}

}  // namespace

// Line and column aren't carried over, because a departure's message uses neither. The rest is
// copied whatever the kind, and display picks what it needs.
TdmDeparture departure_of(const TdmWarning& w) {
    TdmDeparture d;
    d.kind = departure_kind(w.kind);
    d.character = w.character;
    d.length = w.length;
    d.keyword = w.keyword;
    d.segment = w.segment;
    d.epoch = w.epoch;
    d.section = w.section;
    return d;
}

// Same reduction as for a warning, but from the wider set of error kinds, of which only some have
// a departure of the same name.
TdmDeparture departure_of(const TdmError& e) {
    TdmDeparture d;
    switch (e.kind) {
        case TdmErrorKind::NonPrintableCharacter: d.kind = TdmDepartureKind::NonPrintableCharacter; break;
        case TdmErrorKind::LineTooLong: d.kind = TdmDepartureKind::LineTooLong; break;
        case TdmErrorKind::MissingKeyword: d.kind = TdmDepartureKind::MissingKeyword; break;
        case TdmErrorKind::EmptyDataSection: d.kind = TdmDepartureKind::EmptyDataSection; break;
        case TdmErrorKind::RecordsOutOfOrder: d.kind = TdmDepartureKind::RecordsOutOfOrder; break;
        case TdmErrorKind::DuplicateRecord: d.kind = TdmDepartureKind::DuplicateRecord; break;
        case TdmErrorKind::RepeatedKeyword: d.kind = TdmDepartureKind::RepeatedKeyword; break;
        case TdmErrorKind::KeywordOutOfOrder: d.kind = TdmDepartureKind::KeywordOutOfOrder; break;
        // The final-line kind has no case of its own and is reached through this default, as is
        // any error kind not listed above. A new kind shared by errors and departures needs its
        // own case, or it will be recorded under this one.
        default: d.kind = TdmDepartureKind::UnterminatedFinalLine; break;
    }
    d.character = e.character;
    d.length = e.length;
    d.keyword = e.keyword;
    d.segment = e.segment;
    d.epoch = e.epoch;
    d.section = e.section;
    return d;
}

// The writing-side counterpart of forgive_or_refuse, with a plain flag in place of a leniency. An
// allowed error is kept as a departure and no value is returned, so writing can go on; a refused
// one comes back unchanged and departures isn't touched.
std::optional<TdmError> emit_or_refuse(bool allowed, TdmError error, std::vector<TdmDeparture>& departures) {
    if (!allowed) return error;
    departures.push_back(departure_of(error));
    return std::nullopt;
}

}  // namespace veldrian_core::astro::tdm
