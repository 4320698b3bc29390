/*
 * Builds OMM errors and puts them into words, checks texts, names and sizes for readers and
 * writers, and gathers the records of a multi-record document with the conflicts between them. An
 * error factory fills the members that belong to its kind, and unplaced_display reads them back by
 * kind, so a factory and its case in the switch have to change together. push_record files a
 * result under omms or skipped. record_conflicts later works out the original record numbers from
 * the two lists, which requires that records were pushed in ascending index order.
 */
#include <algorithm>
#include <cstdio>
#include <tuple>

#include "astro/omm/omm.hpp"
#include "astro/xml/escape.hpp"
#include "error/text_forms.hpp"
#include "interrupt/interrupt.hpp"

namespace veldrian_core::astro::omm {

std::string_view omm_input_error_kind_text(OmmInputErrorKind kind) { return ndm::input_error_kind_text(kind); }

namespace {

// Starting point of the factories: members that a factory does not set keep their defaults, and
// the wording relies on that, for instance on an empty field in MultipleMessages.
OmmError with_kind(OmmError::Kind kind) {
    OmmError e;
    e.kind = kind;
    return e;
}

}  // namespace

OmmError OmmError::missing_field(std::string field) {
    OmmError e = with_kind(Kind::MissingField);
    e.field = std::move(field);
    return e;
}
OmmError OmmError::invalid_field(std::string field, OmmInputErrorKind kind) {
    OmmError e = with_kind(Kind::InvalidField);
    e.field = std::move(field);
    e.validation_kind = kind;
    return e;
}
// Leaves field empty, as the message is already complete. xml_text_value fills it in afterwards
// for callers that look for the place of the text.
OmmError OmmError::field_error(std::string message) {
    OmmError e = with_kind(Kind::Field);
    e.message = std::move(message);
    return e;
}
OmmError OmmError::epoch_error(std::string message) {
    OmmError e = with_kind(Kind::Epoch);
    e.message = std::move(message);
    return e;
}
// Here first and second are the two differing values of one keyword; csv_column_order uses the
// same members for parameter names.
OmmError OmmError::duplicate_field(std::string field, std::string first, std::string second) {
    OmmError e = with_kind(Kind::DuplicateField);
    e.field = std::move(field);
    e.first = std::move(first);
    e.second = std::move(second);
    return e;
}
OmmError OmmError::unknown_field(std::string field) {
    OmmError e = with_kind(Kind::UnknownField);
    e.field = std::move(field);
    return e;
}
OmmError OmmError::csv_column_count(std::size_t found, std::size_t expected) {
    OmmError e = with_kind(Kind::CsvColumnCount);
    e.found = found;
    e.expected = expected;
    return e;
}
OmmError OmmError::csv_empty_block(std::string block) {
    OmmError e = with_kind(Kind::CsvEmptyBlock);
    e.block = std::move(block);
    return e;
}
OmmError OmmError::malformed_line(std::size_t line, std::string text) {
    OmmError e = with_kind(Kind::MalformedLine);
    e.line = line;
    e.text = std::move(text);
    return e;
}
// Units are given without brackets, which the message adds. An absent expected unit is worded as
// "no unit".
OmmError OmmError::unit_mismatch(std::string field, std::string unit, std::optional<std::string> expected) {
    OmmError e = with_kind(Kind::UnitMismatch);
    e.field = std::move(field);
    e.unit = std::move(unit);
    e.expected_unit = std::move(expected);
    return e;
}
OmmError OmmError::multiple_messages(std::size_t count) {
    OmmError e = with_kind(Kind::MultipleMessages);
    e.count = count;
    return e;
}
// The field is not a keyword here. Being non-empty, it selects the wording that leaves out the
// advice to call the XML, JSON and CSV array readers.
OmmError OmmError::multiple_kvn_messages(std::size_t count) {
    OmmError e = multiple_messages(count);
    e.field = "KVN text";
    return e;
}
OmmError OmmError::in_record(std::size_t index, OmmError source) {
    OmmError e = with_kind(Kind::InRecord);
    e.index = index;
    e.source.emplace(std::move(source));
    return e;
}
// Takes the bare parameter names: the message adds USER_DEFINED_ itself, so a prefixed name would
// show the prefix twice.
OmmError OmmError::csv_column_order(std::string first, std::string second) {
    OmmError e = with_kind(Kind::CsvColumnOrder);
    e.first = std::move(first);
    e.second = std::move(second);
    return e;
}
OmmError OmmError::incompatible_metadata(std::string field, std::string value) {
    OmmError e = with_kind(Kind::IncompatibleMetadata);
    e.field = std::move(field);
    e.value = std::move(value);
    return e;
}
OmmError OmmError::unwritable_text(std::string field, std::string value, ndm::text::TextIssue issue) {
    OmmError e = with_kind(Kind::UnwritableText);
    e.field = std::move(field);
    e.value = std::move(value);
    e.issue = issue;
    return e;
}

// The places in at and json_place are appended here, after the text, and so also follow a nested
// record error that was already shown with its own places.
std::string OmmError::display() const { return unplaced_display() + at.text() + json_place; }

// Leaves out at and json_place, but a number held in line is still passed to placed_display for
// most kinds.
std::string OmmError::unplaced_display() const {
    using error::debug_str;
    std::string shown = [&]() -> std::string {
        switch (kind) {
            case Kind::MissingField: return "OMM missing required field " + field;
            case Kind::InvalidField:
                return "invalid OMM field " + field + ": " + std::string(omm_input_error_kind_text(validation_kind));
            case Kind::Field: return "OMM field error: " + message;
            case Kind::Epoch: return "OMM epoch error: " + message;
            case Kind::DuplicateField:
                return "OMM keyword " + field + " occurs with different values " + debug_str(first) + " and " +
                       debug_str(second);
            case Kind::UnknownField: return "OMM has no keyword " + field;
            case Kind::CsvColumnCount:
                return "GP CSV row holds " + std::to_string(found) + " fields; the header names " +
                       std::to_string(expected);
            case Kind::CsvEmptyBlock:
                return "GP CSV cannot state an empty " + block + " block; an empty cell reads back as absent";
            case Kind::MalformedLine:
                return "OMM line " + std::to_string(line) + " is not a comment or keyword assignment: " + debug_str(text);
            case Kind::UnitMismatch:
                return "OMM keyword " + field + " states unit [" + unit + "], expected " +
                       (expected_unit ? "[" + *expected_unit + "]" : std::string("no unit"));
            case Kind::MultipleMessages:
                if (!field.empty()) {
                    return field + " holds " + std::to_string(count) + " OMM messages; the reader reads one";
                }
                return "document holds " + std::to_string(count) +
                       " OMM records; parse_xml_all, parse_json_array and parse_csv_array read all of them";
            case Kind::InRecord:
                return "OMM record " + std::to_string(index) + ": " + (source ? (*source)->display() : std::string());
            case Kind::CsvColumnOrder:
                return "GP CSV record gives USER_DEFINED_" + first + " before USER_DEFINED_" + second +
                       ", which an earlier record orders the other way";
            case Kind::IncompatibleMetadata: {
                // The theory wording is the fallback: a field other than the three below is shown
                // with it, so a further checked field needs its own line here.
                std::string wanted = "SGP4, SGP/SGP4 or SDP4 theory";
                if (field == "REF_FRAME") wanted = "TEME";
                if (field == "CENTER_NAME") wanted = "EARTH";
                if (field == "TIME_SYSTEM") wanted = "UTC";
                return "OMM " + field + " = " + debug_str(value) + " is not the " + wanted +
                       " that SGP4 propagation requires (CCSDS 502.0-B-3 4.2.4.6)";
            }
            case Kind::UnwritableText:
                return "OMM " + field + " value " + debug_str(value) + " " + std::string(ndm::text::text_issue_text(issue));
        }
        return "";
    }();
    // These two already tell where they are: the malformed line by its number, the record through
    // the display of its inner error. Placing them again would state it twice.
    if (kind == Kind::MalformedLine || kind == Kind::InRecord) return shown;
    // A missing field can arrive as MissingField or as InvalidField with the kind Missing, and
    // both have to be passed on as missing.
    return ndm::placed_display(std::move(shown), line,
                              kind == Kind::MissingField ||
                                  (kind == Kind::InvalidField && validation_kind == OmmInputErrorKind::Missing));
}

// Returns the very view it was given, so the result lives no longer than the caller's text. An
// empty text has no illegal character and passes.
std::expected<std::string_view, OmmError> xml_text_value(std::string_view text, std::string_view keyword) {
    const auto bad = xml::first_illegal_xml_1_0_char(text);
    if (!bad) return text;
    char code[16];
    // At least four hexadecimal digits, so character 11 is shown as U+000B. A 32-bit value needs
    // at most eight digits and the terminator, which fits the buffer.
    std::snprintf(code, sizeof code, "%04X", static_cast<unsigned>(*bad));
    OmmError refused = OmmError::field_error("field " + std::string(keyword) + " contains XML-illegal character U+" + code);
    // Not shown: a reader that knows where the text stands names it there.
    refused.field = std::string(keyword);
    return std::unexpected(std::move(refused));
}

// Keeps absent and empty apart: no text gives an empty optional, an empty text gives a present,
// empty string. The result is a copy, independent of the source view.
std::expected<std::optional<std::string>, OmmError> xml_text(std::optional<std::string_view> text,
                                                             std::string_view keyword) {
    if (!text) return std::optional<std::string>();
    auto checked = xml_text_value(*text, keyword);
    if (!checked) return std::unexpected(std::move(checked.error()));
    return std::optional<std::string>(std::string(*checked));
}

// Stops at the first refused comment. The error names COMMENT, not which of the comments it was.
std::expected<void, OmmError> validate_texts(const std::vector<std::string>& comments) {
    for (const auto& c : comments) {
        if (auto ok = xml_text_value(c, "COMMENT"); !ok) return std::unexpected(std::move(ok.error()));
    }
    return {};
}

// Compares a name with those before it, exactly and with case, and reports the first name that
// repeats an earlier one. The cost grows with the square of the count: 4 different names take 6
// comparisons, 100 take 4950.
std::expected<void, OmmError> check_user_defined_names(const std::vector<OmmUserDefined>& user_defined) {
    for (std::size_t i = 0; i < user_defined.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            if (user_defined[j].name == user_defined[i].name) {
                return std::unexpected(OmmError::unwritable_text("USER_DEFINED_" + user_defined[i].name,
                                                                 user_defined[i].name,
                                                                 ndm::text::TextIssue::RepeatedParameter));
            }
        }
    }
    return {};
}

// A symmetric 6 by 6 matrix has 6 * 7 / 2 = 21 values in its lower triangle. The KVN writer
// indexes the values by keyword number right after this check.
std::expected<void, OmmError> check_covariance_size(const OmmCovariance& covariance) {
    if (covariance.lower_triangle.size() == 21) return {};
    return std::unexpected(OmmError::field_error("covariance holds " +
                                                 std::to_string(covariance.lower_triangle.size()) +
                                                 " lower-triangle values, expected 21"));
}

// The pointers refer to elements of the caller's vector and dangle once it is destroyed or
// reallocates, so it has to stay unchanged while they are in use.
std::vector<const Omm*> pointers_to(const std::vector<Omm>& omms) {
    std::vector<const Omm*> out;
    out.reserve(omms.size());
    for (const Omm& m : omms) out.push_back(&m);
    return out;
}

// Polls at records 0, 64, 128 and so on, so a long run is interruptible without a poll for each
// record.
void poll_at_record(std::size_t index) {
    if (index % 64 == 0) interrupt::poll();
}

// A record that was read keeps no index of its own, while a skipped one stores it. Calls must
// therefore come in ascending index with none left out, or record_conflicts assigns wrong numbers.
// The line is stored for skipped records alone.
void push_record(OmmArray& array, std::size_t index, std::size_t line, std::expected<Omm, OmmError> record) {
    poll_at_record(index);
    if (record) {
        array.omms.push_back(std::move(*record));
    } else {
        array.skipped.push_back(OmmSkippedRecord{index, std::move(record.error()), line});
    }
}

// Looks for two kinds of conflict: records of one object, epoch and element set number whose
// values differ, and records that give one catalogue number different designators. Records are
// named by their index in the document, not by their position in omms.
std::vector<OmmRecordConflict> record_conflicts(const OmmArray& array) {
    std::vector<OmmRecordConflict> out;
    if (array.omms.size() < 2) return out;
    // The record index of each record read: the skipped ones, in index
    // order, fill the gaps.
    std::vector<std::size_t> index(array.omms.size());
    // With records 1 and 2 skipped and three read, next steps over both after position 0, and the
    // positions 0, 1, 2 get the indices 0, 3, 4.
    std::size_t next = 0;
    std::size_t s = 0;
    for (std::size_t p = 0; p < array.omms.size(); ++p, ++next) {
        while (s < array.skipped.size() && array.skipped[s].index == next) ++s, ++next;
        index[p] = next;
    }
    // The object is its catalogue number where given, else its designator.
    using Key = std::tuple<bool, std::uint32_t, std::string_view, std::int32_t, std::uint32_t, std::uint32_t,
                           std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, bool,
                           std::int32_t>;
    // Dereferences object_id when there is no catalogue number, so one of the two must be present;
    // the loop that fills keys checks this. The flags keep an absent number apart from a stated 0.
    // The designator is left out where a number exists, so that differing designators do not split
    // one object into two keys. The key holds a view into array, which must outlive it.
    const auto key_of = [&](std::size_t p) {
        const Omm& o = array.omms[p];
        const OmmEpoch& e = o.epoch;
        return Key{o.norad_cat_id.has_value(), o.norad_cat_id.value_or(0),
                   o.norad_cat_id ? std::string_view() : std::string_view(*o.object_id), e.year, e.month, e.day,
                   e.hour, e.minute, e.second, e.microsecond, e.femtosecond, o.element_set_no.has_value(),
                   o.element_set_no.value_or(0)};
    };
    // Positions in omms, to be sorted by key. Records with neither number nor designator are left
    // out, and their default keys are not read.
    std::vector<std::size_t> order;
    order.reserve(array.omms.size());
    // Each record's key is built once, not at every comparison of the sort.
    std::vector<Key> keys(array.omms.size());
    for (std::size_t p = 0; p < array.omms.size(); ++p) {
        if (array.omms[p].norad_cat_id || array.omms[p].object_id) {
            order.push_back(p);
            keys[p] = key_of(p);
        }
    }
    // Files mostly list their records in key order already, which a stable
    // sort would leave as it is: one walk tells.
    const auto key_before = [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; };
    if (!std::is_sorted(order.begin(), order.end(), key_before)) std::stable_sort(order.begin(), order.end(), key_before);
    // The first of each run of one key, in file order (the sort is stable).
    std::size_t first = 0;
    // Compares with the start of the run, not with the neighbour: for values A, B, A under one key
    // the second record conflicts with the first, and the third does not.
    for (std::size_t k = 1; k < order.size(); ++k) {
        if (keys[order[k]] != keys[order[k - 1]]) {
            first = k;
            continue;
        }
        // What the intake noted is no value of the set; records noted alike
        // (nearly all) compare whole, without copies.
        const Omm& earlier = array.omms[order[first]];
        const Omm& later = array.omms[order[k]];
        bool other_values = false;
        if (earlier.diagnostics == later.diagnostics) {
            other_values = earlier != later;
        } else {
            // Copies are needed because array is const and the diagnostics have to be cleared
            // before the comparison.
            Omm a = earlier;
            Omm b = later;
            a.diagnostics = b.diagnostics = {};
            other_values = a != b;
        }
        if (other_values) out.push_back({OmmRecordConflict::Kind::OtherValues, index[order[k]], index[order[first]]});
    }
    // The first designator given for each catalogue number, in file order.
    std::unordered_map<std::uint32_t, std::size_t> designator;
    for (std::size_t p = 0; p < array.omms.size(); ++p) {
        const Omm& o = array.omms[p];
        if (!o.norad_cat_id || !o.object_id) continue;
        // try_emplace leaves an existing entry alone, so later records are compared with the first
        // one. Designators A, B, B under one number give two conflicts, both against the first
        // record.
        const auto [at, fresh] = designator.try_emplace(*o.norad_cat_id, p);
        if (!fresh && *array.omms[at->second].object_id != *o.object_id) {
            out.push_back({OmmRecordConflict::Kind::OtherDesignator, index[p], index[at->second]});
        }
    }
    // Merges the results of the two passes by line. Being stable, the sort keeps OtherValues
    // before OtherDesignator where both have the same line.
    std::stable_sort(out.begin(), out.end(),
                     [](const OmmRecordConflict& a, const OmmRecordConflict& b) { return a.line < b.line; });
    return out;
}

// Tests presence, not value: a BSTAR of 0 counts, and so does an empty classification type, which
// the KVN writer puts out as an empty assignment. The list has to match the parameters written
// there, since the writer uses it to decide whether the block's comments need an anchor line.
bool has_tle_parameters(const Omm& omm) {
    return omm.ephemeris_type || omm.classification_type || omm.norad_cat_id || omm.element_set_no ||
           omm.rev_at_epoch || omm.bstar || omm.bterm_m2_kg || omm.mean_motion_dot || omm.mean_motion_ddot ||
           omm.agom_m2_kg;
}

}  // namespace veldrian_core::astro::omm
