/*
 * Checks that metadata can be written as keyword lines and read back unchanged.
 * validate_and_build_metadata drives the work: comments and single fields first, then the building
 * of the metadata, then the order and repeats of the whole section, and last, on request, the
 * finished lines. Faults that would alter the meaning of the text are refused outright. Others go
 * with a forgive flag to emit_or_refuse, and the same departures list is handed through the later
 * steps.
 */
#include "astro/tdm/write_checks.hpp"

#include <string>
#include <utility>

#include "astro/ndm/text.hpp"
#include "astro/tdm/keywords.hpp"
#include "astro/tdm/line_text.hpp"
#include "validate/numbers.hpp"

namespace veldrian_core::astro::tdm {

namespace {

bool has_surrounding_white_space(std::string_view s) { return ndm::text::has_surrounding_white_space(s); }

}  // namespace

std::optional<TdmError> check_field(const TdmField& field) {
    const std::string_view key = field.key;
    // Trimmed for this comparison only, so " META_START " is named as a block marker and not as a
    // whitespace fault. COMMENT is refused too because comments travel in their own list.
    const std::string_view trimmed = validate::trim_white_space(key);
    if (trimmed == "META_START" || trimmed == "META_STOP" || trimmed == "DATA_START" || trimmed == "DATA_STOP" ||
        trimmed == "COMMENT") {
        TdmError e;
        e.kind = TdmErrorKind::KeywordNotAssignable;
        e.keyword = key;
        return e;
    }
    // Tested before the empty keyword, so a field with both parts empty is reported for its value.
    if (field.value.empty()) {
        TdmError e;
        e.kind = TdmErrorKind::EmptyValue;
        e.keyword = key;
        return e;
    }
    if (key.empty()) return TdmError::unwritable(key, "the keyword is empty");
    // Only the keyword is tested. An equals sign inside the value comes after the one that
    // separates the two and may stay.
    if (key.find('=') != std::string_view::npos) {
        return TdmError::unwritable(key, "an equals sign in the keyword would split the line elsewhere");
    }
    if (has_surrounding_white_space(key)) {
        return TdmError::unwritable(key, "whitespace around the keyword, which 4.2.7 drops on the way back");
    }
    if (has_surrounding_white_space(field.value)) {
        return TdmError::unwritable(key, "whitespace around the value, which 4.2.8 and 4.2.9 drop on the way back");
    }
    if (ndm::text::has_line_break(key) || ndm::text::has_line_break(field.value)) {
        return TdmError::unwritable(key, "a line terminator, which would write a second line");
    }
    return std::nullopt;
}

// Only the end of the text is tested for whitespace; leading spaces are let through.
std::optional<TdmError> check_comment(std::string_view text) {
    if (ndm::text::ends_in_white_space(text)) {
        return TdmError::unwritable("COMMENT", "whitespace at the end of the text, which 4.2.9 drops on the way back");
    }
    if (ndm::text::has_line_break(text)) {
        return TdmError::unwritable("COMMENT", "a line terminator, which would write a second line");
    }
    return std::nullopt;
}

std::optional<TdmError> validate_comment_positions(std::span<const TdmComment> comments, std::size_t count) {
    for (const TdmComment& c : comments) {
        // A position equal to count is valid and means after the last entry.
        if (c.before_record > count) return TdmError::unwritable("COMMENT", "comment position is out of bounds");
    }
    for (std::size_t i = 1; i < comments.size(); ++i) {
        // Equal positions are fine, and such comments keep their list order. A falling position is
        // refused because output by position would swap the two.
        if (comments[i].before_record < comments[i - 1].before_record) {
            return TdmError::unwritable("COMMENT", "comment order cannot be emitted unchanged");
        }
    }
    return std::nullopt;
}

// Expects the line without its terminator. One line can depart in both ways; the character fault
// is handled first, so if it is refused the length is not reported.
std::optional<TdmError> check_written_line(std::string_view line, bool forgive_non_printable, bool forgive_long,
                                           std::vector<TdmDeparture>& departures) {
    const LineScan scan = scan_line(line);
    if (!scan.non_printable && scan.length <= kTdmLineLimit) return std::nullopt;
    const std::string_view word = first_word(line);
    if (scan.non_printable) {
        TdmError e;
        e.kind = TdmErrorKind::NonPrintableCharacter;
        e.keyword = word;
        e.column = scan.non_printable->first;
        e.character = scan.non_printable->second;
        if (auto refused = emit_or_refuse(forgive_non_printable, std::move(e), departures)) return refused;
    }
    if (scan.length > kTdmLineLimit) {
        TdmError e;
        e.kind = TdmErrorKind::LineTooLong;
        e.keyword = word;
        e.length = scan.length;
        if (auto refused = emit_or_refuse(forgive_long, std::move(e), departures)) return refused;
    }
    return std::nullopt;
}

// Walks the entries once for order and compares each with those before it for repeats. Conflicting
// values are refused whatever the flags say, since a reader could not tell which one holds.
std::optional<TdmError> check_written_section(std::string_view section, std::span<const std::string_view> table,
                                              std::span<const TdmField> entries, bool forgive_order,
                                              bool forgive_repeats, std::vector<TdmDeparture>& departures) {
    std::size_t highest = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const TdmField& entry = entries[i];
        if (const auto place = order_place(table, entry.key)) {
            // A forgiven entry does not lower the mark. Places 0, 2, 1, 2 report only the 1, and
            // the last 2 is in order again. A keyword without a place in the table is not judged.
            if (*place < highest) {
                TdmError e;
                e.kind = TdmErrorKind::KeywordOutOfOrder;
                e.keyword = entry.key;
                e.section = section;
                if (auto refused = emit_or_refuse(forgive_order, std::move(e), departures)) return refused;
            } else {
                highest = *place;
            }
        }
        // Comments may occur many times, so they skip the repeat test, though not the order test
        // above.
        if (entry.key == "COMMENT") continue;
        for (std::size_t j = 0; j < i; ++j) {
            if (entries[j].key != entry.key) continue;
            TdmError e;
            e.keyword = entry.key;
            e.section = section;
            if (entries[j].value != entry.value) {
                e.kind = TdmErrorKind::ConflictingKeyword;
                e.first = entries[j].value;
                e.second = entry.value;
                return e;
            }
            e.kind = TdmErrorKind::RepeatedKeyword;
            if (auto refused = emit_or_refuse(forgive_repeats, std::move(e), departures)) return refused;
            // One match is enough: a third equal copy gives one departure more, not two. No
            // conflict is missed by stopping, as an earlier entry with another value would already
            // have ended the check.
            break;
        }
    }
    return std::nullopt;
}

// Puts each comment before the field its position names. Fields A and B with comments at 0 and 2
// come out as comment, A, B, comment.
std::vector<TdmField> interleave_comments(std::span<const TdmField> fields, std::span<const TdmComment> comments) {
    std::vector<TdmField> out;
    out.reserve(fields.size() + comments.size());
    for (std::size_t k = 0; k < fields.size(); ++k) {
        for (const TdmComment& comment : comments) {
            if (comment.before_record == k) out.push_back(TdmField{"COMMENT", comment.text});
        }
        out.push_back(fields[k]);
    }
    for (const TdmComment& comment : comments) {
        // Takes the comments placed after the last field, and all of them when there are no
        // fields.
        if (comment.before_record >= fields.size()) out.push_back(TdmField{"COMMENT", comment.text});
    }
    return out;
}

void append_comment_line(std::string& out, std::string_view text) {
    out += "COMMENT";
    // An empty comment is the bare keyword. A space after it would be trailing whitespace.
    if (!text.empty()) {
        out += ' ';
        out += text;
    }
}

std::expected<TdmMetadata, TdmError> validate_and_build_metadata(std::vector<TdmField> fields,
                                                                 std::vector<TdmComment> comments,
                                                                 std::uint64_t segment, const TdmPolicy& policy,
                                                                 bool forgive_repeats, bool check_lines,
                                                                 std::vector<TdmDeparture>& departures) {
    // Comes first because interleave_comments relies on positions that are in range and in order.
    if (auto e = validate_comment_positions(comments, fields.size())) return std::unexpected(std::move(*e));
    for (const TdmComment& c : comments) {
        if (auto e = check_comment(c.text)) return std::unexpected(std::move(*e));
    }
    for (const TdmField& f : fields) {
        if (auto e = check_field(f)) return std::unexpected(std::move(*e));
        auto known = known_metadata_keyword(f.key);
        // The lookup can itself fail, and that error is passed on. A plain "not known" becomes an
        // unwritable keyword below.
        if (!known) return std::unexpected(std::move(known.error()));
        if (!*known) {
            return std::unexpected(TdmError::unwritable(f.key, "table 3-3 does not define it for a metadata section"));
        }
    }
    // Must be built before the fields and comments are moved into the metadata block on the way to
    // build_metadata.
    const std::vector<TdmField> entries = interleave_comments(fields, comments);
    std::vector<TdmWarning> warnings;
    auto built = build_metadata(MetadataBlock{std::move(comments), std::move(fields)}, segment, policy, warnings);
    if (!built) return std::unexpected(std::move(built.error()));
    if (auto e = check_written_section("metadata", metadata_order_table(), entries,
                                       policy.keyword_order == TdmLeniency::Forgive, forgive_repeats, departures)) {
        return std::unexpected(std::move(*e));
    }
    // The build warnings join the list after the departures of the section check, although the
    // build ran earlier.
    for (const TdmWarning& w : warnings) departures.push_back(departure_of(w));
    if (check_lines) {
        std::string line;
        for (const TdmField& entry : entries) {
            line.clear();
            // The line is put together here only to be measured and scanned; it is not returned.
            // The spacing around the equals sign counts towards its length.
            if (entry.key == "COMMENT") {
                append_comment_line(line, entry.value);
            } else {
                line += entry.key;
                line += " = ";
                line += entry.value;
            }
            if (auto e = check_written_line(line, policy.non_printable == TdmLeniency::Forgive,
                                            policy.long_lines == TdmLeniency::Forgive, departures)) {
                return std::unexpected(std::move(*e));
            }
        }
    }
    return std::move(*built);
}

}  // namespace veldrian_core::astro::tdm
