/*
 * Reads the header lines of a RINEX clock file into typed fields and settles the file's version,
 * layout and time system. A label gives a line its numeric kind, which selects both a table of
 * column spans and the case that builds the field, so the tables and the switches must agree. A
 * line is tried in the expected layout, then in the other one, then as whitespace-separated
 * tokens, and keeps its text even when none of them reads. The whole-header pass must find the
 * version first, because that decides the layout the other lines are tried in; time system,
 * diagnostics and notices are then worked out from the finished records.
 */
#include "rinex_clock/header.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "format/columns.hpp"
#include "format/tokens.hpp"
#include "validate/numbers.hpp"

namespace veldrian_core::rinex_clock::header {
namespace {

using Field = ClockHeaderField;
using Texts = std::vector<std::string_view>;

// ------------------------------------------------------------ span tables

struct SpanTable {
    // Sixteen is the most a kind uses: two leading spans and 14 repeats for kind 3, or 16 repeats
    // for kind 18. The fill loops do not check the limit, so a longer table needs a larger array
    // here and in columns().
    std::array<Span, 16> spans{};
    std::size_t count = 0;

    std::span<const Span> view() const noexcept { return {spans.data(), count}; }
};

SpanTable table(std::initializer_list<Span> list) {
    SpanTable t;
    for (const Span& s : list) t.spans[t.count++] = s;
    return t;
}

// Appends equally spaced spans after the head. With first 8, width 3, stride 4 and 14 repeats they
// run [8, 11), [12, 15) and so on up to [60, 63), leaving one column between neighbours.
SpanTable strided(std::initializer_list<Span> head, std::size_t first, std::size_t width, std::size_t stride,
                  std::size_t repeats) {
    SpanTable t = table(head);
    for (std::size_t k = 0; k < repeats; ++k) t.spans[t.count++] = Span{first + stride * k, first + stride * k + width};
    return t;
}

struct LayoutTables {
    std::array<SpanTable, kHeaderLabelCount> by_kind{};
};

// Kinds 2, 11 and 19 take no spans: they never fail and make no column test.
LayoutTables build_tables(ClockLayout layout) {
    // Spans are half-open column ranges. Their order within a table is the index order that
    // build_from_columns uses, so a span cannot be moved or inserted without changing the matching
    // case there.
    const bool v304 = layout == ClockLayout::V304;
    LayoutTables t;
    t.by_kind[0] = v304 ? table({{0, 9}, {9, 42}, {42, 65}}) : table({{0, 9}, {9, 40}, {40, 60}});
    t.by_kind[1] = v304 ? table({{0, 19}, {21, 40}, {42, 63}}) : table({{0, 20}, {20, 40}, {40, 60}});
    // V304 has room for 14 descriptors and V300 for 13, whose last span is [55, 58). Together with
    // the system and count spans, the V304 table fills SpanTable completely.
    t.by_kind[3] = v304 ? strided({{0, 1}, {3, 6}}, 8, 3, 4, 14) : strided({{0, 1}, {3, 6}}, 7, 3, 4, 13);
    t.by_kind[4] = table({{3, 6}});
    t.by_kind[5] = table({{0, 6}});
    t.by_kind[6] = table({{0, 6}});
    t.by_kind[7] = v304 ? table({{0, 1}, {3, 20}, {22, 65}}) : table({{0, 1}, {2, 19}, {20, 60}});
    t.by_kind[8] = t.by_kind[7];
    // Kinds 7 and 8 share their columns, so this copy has to come after entry 7 is set.
    t.by_kind[9] = strided({{0, 6}}, 10, 2, 6, 5);
    t.by_kind[10] = v304 ? table({{0, 9}, {10, 30}}) : table({{0, 4}, {5, 25}});
    t.by_kind[12] = v304 ? table({{0, 3}, {5, 65}}) : table({{0, 3}, {5, 60}});
    t.by_kind[13] = v304 ? table({{0, 6}, {7, 11}, {12, 14}, {15, 17}, {18, 20}, {21, 23}, {24, 34}, {36, 40},
                                  {41, 43}, {44, 46}, {47, 49}, {50, 52}, {53, 63}})
                         : table({{0, 6}, {7, 11}, {11, 14}, {14, 17}, {17, 20}, {20, 23}, {23, 33}, {34, 38},
                                  {38, 41}, {41, 44}, {44, 47}, {47, 50}, {50, 60}});
    t.by_kind[14] = v304 ? table({{0, 9}, {10, 30}, {45, 64}}) : table({{0, 4}, {5, 25}, {40, 59}});
    t.by_kind[15] = v304 ? table({{0, 6}, {10, 65}}) : table({{0, 6}, {10, 60}});
    t.by_kind[16] = v304 ? table({{0, 9}, {10, 30}, {30, 41}, {42, 53}, {54, 65}})
                         : table({{0, 4}, {5, 25}, {25, 36}, {37, 48}, {49, 60}});
    t.by_kind[17] = table({{0, 6}});
    t.by_kind[18] = v304 ? strided({}, 0, 3, 4, 16) : strided({}, 0, 3, 4, 15);
    return t;
}

const LayoutTables& tables(ClockLayout layout) {
    // Both tables are built on the first call and then reused; the language makes that first
    // initialization happen once even with several threads.
    static const LayoutTables v300 = build_tables(ClockLayout::V300);
    static const LayoutTables v304 = build_tables(ClockLayout::V304);
    return layout == ClockLayout::V304 ? v304 : v300;
}

// ------------------------------------------------------------ small readers

std::optional<double> strict_float(std::string_view text, const char* field) {
    // The reason for a failure is dropped, here and in strict below. A field that does not read
    // only tells the caller to try another reading, so the field name passed in never reaches a
    // message.
    auto value = validate::strict_f64(text, field);
    return value ? std::optional<double>(*value) : std::nullopt;
}

template <class T>
std::optional<T> strict(std::string_view text, const char* field) {
    auto value = validate::strict_int<T>(text, field);
    return value ? std::optional<T>(*value) : std::nullopt;
}

// Removes trailing white space only. The trimmed view lies inside text, so the pointer difference
// is the number of leading blanks: for "  ab " it is 2, and adding the trimmed size of 2 keeps "
// ab". An all-blank text returns early and takes no part in the pointer arithmetic.
std::string_view trim_right(std::string_view text) {
    const std::string_view trimmed = validate::trim_white_space(text);
    if (trimmed.empty()) return {};
    return text.substr(0, static_cast<std::size_t>(trimmed.data() - text.data()) + trimmed.size());
}

std::string_view trim_left(std::string_view text) {
    const std::string_view trimmed = validate::trim_white_space(text);
    if (trimmed.empty()) return {};
    return text.substr(static_cast<std::size_t>(trimmed.data() - text.data()));
}

// Blank columns are skipped, not stored as empty entries, so a value's place in the result need
// not be its column's place on the line.
std::vector<std::string> non_empty(const Texts& texts, std::size_t from) {
    std::vector<std::string> out;
    for (std::size_t k = from; k < texts.size(); ++k) {
        if (!texts[k].empty()) out.emplace_back(texts[k]);
    }
    return out;
}

// Needs six entries from `from` onward, unchecked here: callers pass 1 or 7 after making sure
// there are 7 or 13 texts. An empty outer optional means the date does not read, while an empty
// inner one means all six texts are blank.
std::optional<std::optional<ClockEpoch>> epoch_of(const Texts& texts, std::size_t from) {
    const std::array<std::string_view, 6> six{texts[from],     texts[from + 1], texts[from + 2],
                                              texts[from + 3], texts[from + 4], texts[from + 5]};
    return epoch_fields(six);
}

// Turns cut columns into the field of this kind. The texts must come from the span table of the
// same kind, as the cases index them without a size check. An empty result means that this layout
// does not fit, and read_header_line goes on to its next reading.
std::optional<Field> build_from_columns(std::size_t kind, const Texts& t) {
    switch (kind) {
        case 0: {
            auto version = strict_float(t[0], "version");
            if (!version) return std::nullopt;
            return Field{Field::VersionType{*version, std::string(t[1]), std::string(t[2])}};
        }
        case 1: return Field{Field::ProgramRunByDate{std::string(t[0]), std::string(t[1]), std::string(t[2])}};
        case 3: {
            Field::ObservationTypes f;
            if (!t[0].empty()) {
                if (t[0].size() != 1) return std::nullopt;
                f.system = t[0][0];
            }
            if (!t[1].empty()) {
                // A blank count is accepted and stays unset, but one that is present and does not
                // read refuses the whole line.
                f.count = parse_usize(t[1]);
                if (!f.count) return std::nullopt;
            }
            f.descriptors = non_empty(t, 2);
            return Field{std::move(f)};
        }
        case 4: return Field{Field::TimeSystem{std::string(t[0])}};
        case 5:
        case 6: {
            auto seconds = strict<std::int64_t>(t[0], "value");
            if (!seconds) return std::nullopt;
            if (kind == 5) return Field{Field::LeapSeconds{*seconds}};
            return Field{Field::LeapSecondsGnss{*seconds}};
        }
        case 7: return Field{Field::DcbsApplied{std::string(t[0]), std::string(t[1]), std::string(t[2])}};
        case 8: return Field{Field::PcvsApplied{std::string(t[0]), std::string(t[1]), std::string(t[2])}};
        case 9: {
            auto count = strict<std::uint64_t>(t[0], "count");
            if (!count) return std::nullopt;
            // The declared count is kept as written and not compared with the number of types
            // found on the line.
            return Field{Field::TypesOfData{static_cast<std::size_t>(*count), non_empty(t, 1)}};
        }
        case 10: return Field{Field::StationNameNum{std::string(t[0]), std::string(t[1])}};
        case 12: return Field{Field::AnalysisCenter{std::string(t[0]), std::string(t[1])}};
        case 13: {
            auto count = strict<std::uint64_t>(t[0], "count");
            if (!count) return std::nullopt;
            // A blank start or stop is accepted and stored as absent; only one that is filled in
            // and does not read refuses the record.
            auto start = epoch_of(t, 1);
            if (!start) return std::nullopt;
            auto stop = epoch_of(t, 7);
            if (!stop) return std::nullopt;
            return Field{Field::ClockRefCount{static_cast<std::size_t>(*count), *start, *stop}};
        }
        case 14: {
            Field::AnalysisClockRef f{std::string(t[0]), std::string(t[1]), std::nullopt};
            if (!t[2].empty()) {
                // A blank constraint never gets here and stays unset. Testing the result keeps a
                // constraint that does not read from passing as a missing one.
                f.constraint_s = strict_float(t[2], "constraint");
                if (!f.constraint_s) return std::nullopt;
            }
            return Field{std::move(f)};
        }
        case 15: {
            auto count = strict<std::uint64_t>(t[0], "count");
            if (!count) return std::nullopt;
            return Field{Field::SolutionStationCount{static_cast<std::size_t>(*count), std::string(t[1])}};
        }
        case 16: {
            auto x = strict<std::int64_t>(t[2], "value");
            auto y = parse_i64(t[3]);
            auto z = parse_i64(t[4]);
            if (!x || !y || !z) return std::nullopt;
            return Field{Field::SolutionStation{std::string(t[0]), std::string(t[1]), {*x, *y, *z}}};
        }
        case 17: {
            auto count = strict<std::uint64_t>(t[0], "count");
            if (!count) return std::nullopt;
            return Field{Field::SolutionSatelliteCount{static_cast<std::size_t>(*count)}};
        }
        case 18: return Field{Field::PrnList{non_empty(t, 0)}};
        // Kinds 2, 11 and 19 are answered in read_columns before this switch is reached.
        default: return std::nullopt;
    }
}

Texts tokens_of(std::string_view content) {
    Texts out;
    format::tokens::Tokenizer walk(content);
    while (auto token = walk.next_str()) out.push_back(*token);
    return out;
}

// Puts one space between tokens, so the original spacing is lost. Where spacing matters,
// after_first_token is used instead.
std::string join(const Texts& tokens, std::size_t from) {
    std::string out;
    for (std::size_t k = from; k < tokens.size(); ++k) {
        if (k > from) out += ' ';
        out += tokens[k];
    }
    return out;
}

// What follows the first token, as the line spells it.
std::string_view after_first_token(std::string_view content, std::string_view first) {
    // `first` has to be the first token of content. For "ABC  Some  Centre" and "ABC" the result
    // is "Some  Centre", with its inner spacing kept. The min keeps substr within range.
    const std::string_view rest = trim_left(content);
    return validate::trim_white_space(rest.substr(std::min(first.size(), rest.size())));
}

bool is_capital(std::string_view token) { return token.size() == 1 && token[0] >= 'A' && token[0] <= 'Z'; }

// Reads values by token position, without regard to columns. A blank field leaves no trace here
// and would shift the ones after it, so most cases insist on a token count or give the remainder
// to one free-text field. Kinds 1, 7, 8 and 14 have no case and are not read this way.
std::optional<Field> read_whitespace(std::size_t kind, std::string_view content) {
    const Texts t = tokens_of(content);
    switch (kind) {
        case 0: {
            if (t.empty()) return std::nullopt;
            auto version = strict_float(t[0], "version");
            if (!version) return std::nullopt;
            return Field{Field::VersionType{*version, t.size() > 1 ? std::string(t[1]) : std::string(), join(t, 2)}};
        }
        case 3: {
            Field::ObservationTypes f;
            // A lone capital letter marks a line that states its system, and a count must then
            // follow. Without one, all tokens are taken as descriptors, and system and count stay
            // unset.
            if (!t.empty() && is_capital(t[0])) {
                if (t.size() < 2) return std::nullopt;
                f.count = parse_usize(t[1]);
                if (!f.count) return std::nullopt;
                f.system = t[0][0];
                for (std::size_t k = 2; k < t.size(); ++k) f.descriptors.emplace_back(t[k]);
            } else {
                for (std::string_view token : t) f.descriptors.emplace_back(token);
            }
            return Field{std::move(f)};
        }
        case 4: return Field{Field::TimeSystem{t.empty() ? std::string() : std::string(t[0])}};
        case 5:
        case 6: {
            if (t.size() != 1) return std::nullopt;
            auto seconds = strict<std::int64_t>(t[0], "value");
            if (!seconds) return std::nullopt;
            if (kind == 5) return Field{Field::LeapSeconds{*seconds}};
            return Field{Field::LeapSecondsGnss{*seconds}};
        }
        case 9: {
            if (t.empty()) return std::nullopt;
            auto count = strict<std::uint64_t>(t[0], "count");
            if (!count) return std::nullopt;
            Field::TypesOfData f{static_cast<std::size_t>(*count), {}};
            for (std::size_t k = 1; k < t.size(); ++k) f.types.emplace_back(t[k]);
            return Field{std::move(f)};
        }
        case 10: {
            // With three or more tokens it is unclear where the name ends and the number begins,
            // so the line is refused.
            if (t.size() == 1) return Field{Field::StationNameNum{std::string(t[0]), std::string()}};
            if (t.size() == 2) return Field{Field::StationNameNum{std::string(t[0]), std::string(t[1])}};
            return std::nullopt;
        }
        case 12: {
            if (t.empty()) return std::nullopt;
            return Field{Field::AnalysisCenter{std::string(t[0]), std::string(after_first_token(content, t[0]))}};
        }
        case 13: {
            if (t.empty()) return std::nullopt;
            auto count = strict<std::uint64_t>(t[0], "count");
            if (!count) return std::nullopt;
            Field::ClockRefCount f{static_cast<std::size_t>(*count), std::nullopt, std::nullopt};
            if (t.size() == 1) return Field{std::move(f)};
            // The count alone is 1 token, with a start epoch 1 + 6 = 7, and with a stop as well 7
            // + 6 = 13. Other totals mean an incomplete epoch, and this test also keeps the
            // indexing in epoch_of within range.
            if (t.size() != 7 && t.size() != 13) return std::nullopt;
            auto start = epoch_of(t, 1);
            if (!start) return std::nullopt;
            f.start = *start;
            if (t.size() == 13) {
                auto stop = epoch_of(t, 7);
                if (!stop) return std::nullopt;
                f.stop = *stop;
            }
            return Field{std::move(f)};
        }
        case 15: {
            if (t.empty()) return std::nullopt;
            auto count = strict<std::uint64_t>(t[0], "count");
            if (!count) return std::nullopt;
            return Field{Field::SolutionStationCount{static_cast<std::size_t>(*count),
                                                     std::string(after_first_token(content, t[0]))}};
        }
        case 16: {
            // Name, number and three coordinates make five tokens. A blank or multi-word number
            // changes the total and refuses the line, so no coordinate is taken from the wrong
            // place.
            if (t.size() != 5) return std::nullopt;
            auto x = strict<std::int64_t>(t[2], "value");
            auto y = parse_i64(t[3]);
            auto z = parse_i64(t[4]);
            if (!x || !y || !z) return std::nullopt;
            return Field{Field::SolutionStation{std::string(t[0]), std::string(t[1]), {*x, *y, *z}}};
        }
        case 17: {
            if (t.size() != 1) return std::nullopt;
            auto count = strict<std::uint64_t>(t[0], "count");
            if (!count) return std::nullopt;
            return Field{Field::SolutionSatelliteCount{static_cast<std::size_t>(*count)}};
        }
        case 18: {
            Field::PrnList f;
            for (std::string_view token : t) f.prns.emplace_back(token);
            return Field{std::move(f)};
        }
        default: return std::nullopt;
    }
}

// Tells whether a UTF-8 text can be cut at pos. Continuation bytes have the bits 10xxxxxx, so in
// the pair C3 A9 a cut before A9 is refused. The range tests come first because text[pos] may only
// be read below the size.
bool is_char_boundary(std::string_view text, std::size_t pos) noexcept {
    if (pos == 0 || pos == text.size()) return true;
    if (pos > text.size()) return false;
    return (static_cast<unsigned char>(text[pos]) & 0xC0) != 0x80;
}

}  // namespace

std::string_view header_reading_name(ClockHeaderReading reading) noexcept {
    switch (reading) {
        case ClockHeaderReading::Columns: return "Columns";
        case ClockHeaderReading::OtherVersionColumns: return "OtherVersionColumns";
        case ClockHeaderReading::Whitespace: return "Whitespace";
        case ClockHeaderReading::Uninterpreted: return "Uninterpreted";
        case ClockHeaderReading::UnknownLabel: return "UnknownLabel";
    }
    // Reached only for a value that is none of the enumerators.
    return "UnknownLabel";
}

// Returns the part before the label as a view into this record's text, valid only while the record
// lives unchanged. If the label column lies past the end or inside a multi-byte character, the
// whole text is returned instead of a broken cut.
std::string_view ClockHeaderRecord::payload() const noexcept {
    const std::string_view all = text;
    if (label_column > all.size() || !is_char_boundary(all, label_column)) return all;
    return all.substr(0, label_column);
}

std::optional<std::vector<std::string_view>> columns(std::string_view content, std::span<const Span> spans) {
    std::array<format::columns::ColumnRange, 16> ranges{};
    std::array<std::string_view, 16> out{};
    // The limit matches the capacity of SpanTable and protects the two fixed arrays. An empty span
    // list, by contrast, is accepted and passed on.
    if (spans.size() > ranges.size()) return std::nullopt;
    for (std::size_t k = 0; k < spans.size(); ++k) ranges[k] = {spans[k].start, spans[k].end};
    if (!format::columns::cut_fixed_record(content, std::span(ranges.data(), spans.size()),
                                           std::span(out.data(), spans.size()))) {
        return std::nullopt;
    }
    return std::vector<std::string_view>(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(spans.size()));
}

// All six texts blank is a valid "no epoch", returned as a filled outer optional around an empty
// inner one. Otherwise all six parts must read, and one failure empties the outer optional. Only
// the number types are checked here, not whether the date exists in the calendar.
std::optional<std::optional<ClockEpoch>> epoch_fields(std::span<const std::string_view, 6> texts) {
    if (std::all_of(texts.begin(), texts.end(), [](std::string_view t) { return t.empty(); })) {
        return std::optional<ClockEpoch>{};
    }
    auto year = strict<std::int32_t>(texts[0], "year");
    auto month = strict<std::uint8_t>(texts[1], "month");
    auto day = strict<std::uint8_t>(texts[2], "day");
    auto hour = strict<std::uint8_t>(texts[3], "hour");
    auto minute = strict<std::uint8_t>(texts[4], "minute");
    auto second = strict_float(texts[5], "second");
    if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
    return std::optional<ClockEpoch>(ClockEpoch{*year, *month, *day, *hour, *minute, *second});
}

std::optional<std::size_t> parse_usize(std::string_view text) {
    auto value = strict<std::uint64_t>(text, "count");
    return value ? std::optional<std::size_t>(static_cast<std::size_t>(*value)) : std::nullopt;
}

std::optional<std::int64_t> parse_i64(std::string_view text) { return strict<std::int64_t>(text, "value"); }

std::optional<ClockHeaderField> read_columns(std::size_t kind, std::string_view content, ClockLayout layout) {
    switch (kind) {
        // Comments lose only trailing blanks, so their indentation survives. This kind and the
        // next two are handled before the table lookup because they have no columns to cut.
        case 2: return Field{Field::Comment{std::string(trim_right(content))}};
        case 11: return Field{Field::StationClockRef{std::string(validate::trim_white_space(content))}};
        case 19: return Field{Field::EndOfHeader{}};
        default: break;
    }
    // Guards the array index below against a kind outside the label list.
    if (kind >= kHeaderLabelCount) return std::nullopt;
    auto texts = columns(content, tables(layout).by_kind[kind].view());
    if (!texts) return std::nullopt;
    return build_from_columns(kind, *texts);
}

// Builds a record that keeps the full line whether or not it can be interpreted. The readings are
// tried from strictest fit to loosest, the first that succeeds wins, and `reading` records which
// one it was.
ClockHeaderRecord read_header_line(std::optional<std::size_t> line, std::string_view text,
                                   std::optional<ClockLayout> layout) {
    ClockHeaderRecord record;
    record.line = line;
    record.text = std::string(text);
    if (const auto found = identify_label(text)) {
        const auto [kind, start] = *found;
        // Cutting at the label's start keeps the label itself from being read as data.
        const std::string_view content = text.substr(0, start);
        // Until the version is known no layout is given, and V300 is tried first with V304 as the
        // second choice.
        const ClockLayout first = layout.value_or(ClockLayout::V300);
        record.label = std::string(label_text(kind));
        record.label_column = start;
        if (auto field = read_columns(kind, content, first)) {
            record.field = std::move(field);
            record.reading = ClockHeaderReading::Columns;
        } else if (auto other = read_columns(kind, content, other_layout(first))) {
            record.field = std::move(other);
            record.reading = ClockHeaderReading::OtherVersionColumns;
        } else if (auto spaced = read_whitespace(kind, content)) {
            record.field = std::move(spaced);
            record.reading = ClockHeaderReading::Whitespace;
        } else {
            record.reading = ClockHeaderReading::Uninterpreted;
        }
        return record;
    }
    // Without a known label the usual label column is assumed, limited to the line's length. A
    // line of 40 bytes gets column 40 and an empty label.
    const std::size_t column = std::min(layout == ClockLayout::V304 ? std::size_t{65} : std::size_t{60}, text.size());
    record.label_column = column;
    // If the assumed column falls inside a multi-byte character, the label stays empty, and
    // payload() then returns the whole line.
    if (is_char_boundary(text, column)) record.label = std::string(validate::trim_white_space(text.substr(column)));
    record.reading = ClockHeaderReading::UnknownLabel;
    return record;
}

// Makes two passes over the lines: one to find the version, one to read all records in its layout.
// The time system is then resolved from those records, and the notices are added last.
ClockHeaderReadout read_header(std::span<const HeaderLine> entries) {
    ClockHeaderReadout out;

    for (const HeaderLine& entry : entries) {
        const auto found = identify_label(entry.text);
        if (!found || found->first != kVersionTypeKind) continue;
        const ClockHeaderRecord first = read_header_line(entry.line, entry.text, std::nullopt);
        if (first.field) {
            if (const auto* vt = std::get_if<ClockHeaderField::VersionType>(&first.field->value)) {
                out.version = vt->version;
                out.layout = layout_for_version(vt->version);
                // The letter is kept because it chooses the default time system further down; text
                // that does not start with a capital leaves it unset.
                if (!vt->satellite_system.empty() && vt->satellite_system[0] >= 'A' &&
                    vt->satellite_system[0] <= 'Z') {
                    out.satellite_system = vt->satellite_system[0];
                }
            }
        }
        // Only the first version line counts. The search ends here even if that line did not read,
        // so a later one cannot set the layout.
        break;
    }

    out.records.reserve(entries.size());
    // The version line is read again here, now in the layout it declared, so its own reading can
    // differ from the first pass.
    for (const HeaderLine& entry : entries) out.records.push_back(read_header_line(entry.line, entry.text, out.layout));

    struct Declared {
        std::size_t line;
        // A view into a field held by out.records, so that vector must not be changed while
        // `labels` is in use.
        std::string_view label;
    };
    std::vector<Declared> labels;
    for (const ClockHeaderRecord& record : out.records) {
        if (!record.field) continue;
        const auto* ts = std::get_if<ClockHeaderField::TimeSystem>(&record.field->value);
        if (ts != nullptr && !ts->label.empty()) labels.push_back({record.line.value_or(0), ts->label});
    }

    std::optional<ClockTimeSystem> defaulted;
    if (labels.empty()) {
        // E selects Galileo time and R GLONASS time; other letters, or no letter at all, select
        // GPS.
        const ClockTimeSystem system = out.satellite_system == 'E'   ? ClockTimeSystem::Gal
                                       : out.satellite_system == 'R' ? ClockTimeSystem::Glo
                                                                     : ClockTimeSystem::Gps;
        defaulted = system;
        out.time_system = ClockTimeSystemStatus{ClockTimeSystemStatus::Defaulted{}};
        out.system = system;
        out.time_scale = time_system_scale(system);
    } else {
        const auto differing = std::find_if(labels.begin(), labels.end(),
                                            [&](const Declared& d) { return d.label != labels.front().label; });
        if (differing == labels.end()) {
            if (const auto system = time_system_from_label(labels.front().label)) {
                out.time_system = ClockTimeSystemStatus{ClockTimeSystemStatus::Declared{}};
                out.system = *system;
                out.time_scale = time_system_scale(*system);
            } else {
                // System and scale are not assigned for an unknown label, nor in the conflict
                // below: the default is used only when nothing was declared.
                out.time_system =
                    ClockTimeSystemStatus{ClockTimeSystemStatus::Unrecognized{std::string(labels.front().label)}};
                const std::size_t line = labels.front().line;
                out.diagnostics.push_back(RinexClockDiagnostic{
                    RinexClockError::bad_field(line, "time_system", std::string(labels.front().label)), line});
            }
        } else {
            ClockTimeSystemStatus::Conflicting conflict;
            for (const Declared& d : labels) {
                // Keeps distinct labels in order of appearance, so GPS, UTC, GPS becomes GPS, UTC.
                if (std::find(conflict.labels.begin(), conflict.labels.end(), d.label) == conflict.labels.end()) {
                    conflict.labels.emplace_back(d.label);
                }
            }
            out.time_system = ClockTimeSystemStatus{std::move(conflict)};
            out.diagnostics.push_back(RinexClockDiagnostic{
                RinexClockError::bad_field(differing->line, "time_system", std::string(differing->label)),
                differing->line});
        }
    }

    for (const ClockHeaderRecord& record : out.records) {
        // Notices point at a line, so a record without one produces none.
        if (!record.line) continue;
        const std::size_t line = *record.line;
        switch (record.reading) {
            case ClockHeaderReading::OtherVersionColumns:
            case ClockHeaderReading::Whitespace:
                out.notices.push_back({RinexClockNotice::HeaderRecordNonconforming{line}});
                break;
            case ClockHeaderReading::Uninterpreted:
                out.notices.push_back({RinexClockNotice::HeaderRecordUninterpreted{line}});
                break;
            case ClockHeaderReading::UnknownLabel:
                out.notices.push_back({RinexClockNotice::HeaderRecordUnknownLabel{line}});
                break;
            case ClockHeaderReading::Columns: break;
        }
    }
    // The default is reported for both layouts, but the missing record is a separate finding only
    // for V304, whose files must carry it. Both follow the per-line notices in the output.
    if (defaulted) {
        out.notices.push_back({RinexClockNotice::TimeSystemDefaulted{*defaulted}});
        if (out.layout == ClockLayout::V304) out.notices.push_back({RinexClockNotice::TimeSystemMissing{}});
    }
    // Limited to declared systems: unrecognized and conflicting labels already have a diagnostic,
    // and a default has its own notice above.
    if (std::holds_alternative<ClockTimeSystemStatus::Declared>(out.time_system.value) && out.system &&
        !out.time_scale) {
        out.notices.push_back({RinexClockNotice::TimeSystemWithoutScale{*out.system}});
    }
    return out;
}

}  // namespace veldrian_core::rinex_clock::header
