/*
 * Turns the bytes of a Bias-SINEX text into a BiasSet plus its diagnostics. The first line is read
 * as the header; Reader::body_line then gives every later line a role and passes block starts,
 * block ends and rows to handlers that share the currently open block. Breaches of the format
 * collect in Reader::departures: a strict read returns the first as an error, any other read goes
 * on and turns them into warnings and notices at the end. Declarations such as the bias mode and
 * time system are worked out only after the last line, from the stored description rows.
 */
#include "bias/sinex_reader.hpp"

#include <algorithm>
#include <array>
#include <set>
#include <string>
#include <vector>

#include "bias/text.hpp"
#include "format/text_intake.hpp"
#include "validate/numbers.hpp"

namespace veldrian_core::bias {

namespace {

using format::RecordRef;
using format::SkipReason;
using format::WarningKind;
using Tag = SourceLineRole::Tag;

constexpr std::string_view kFileReference = "FILE/REFERENCE";
constexpr std::string_view kBiasDescription = "BIAS/DESCRIPTION";
constexpr std::string_view kBiasSolution = "BIAS/SOLUTION";
// Used both to recognise a glued-on line within a comment and to report unknown blocks, so a name
// added here changes both checks.
constexpr std::array<std::string_view, 6> kKnownBlocks = {
    kFileReference, "FILE/COMMENT", "INPUT/ACKNOWLEDGMENTS", kBiasDescription, kBiasSolution,
    "BIAS/RECEIVER_INFORMATION",
};

bool is_ascii_white_space(unsigned char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

// Declared ahead because ends_in_structure_line needs it before its definition.
bool all_ascii_digits(std::string_view s);

// Whether a comment ends in a structure line of its own: the start or end
// of a known block, or the footer. A line that lost its line end carries
// the next one glued on, and a block start taken for comment text leaves
// every row of the block outside any block, the damage out of sight.
bool ends_in_structure_line(std::string_view comment) {
    // The footer mark alone is 8 bytes, so the size test demands that some comment text stands
    // before it.
    if (comment.ends_with("%=ENDBIA") && comment.size() > 8) return true;
    // Starts at 1 to step over the comment's own leading '*', and stops one short of the end
    // because the byte after the sign is read too.
    for (std::size_t i = 1; i + 1 < comment.size(); ++i) {
        const char c = comment[i];
        // A hyphen in ordinary prose is dropped cheaply here: a block name must follow the sign
        // directly with a capital letter.
        if ((c != '+' && c != '-') || comment[i + 1] < 'A' || comment[i + 1] > 'Z') continue;
        std::string_view rest = comment.substr(i + 1);
        const std::size_t end = rest.find_first_of(" \t");
        const std::string_view name = rest.substr(0, end);
        if (std::find(kKnownBlocks.begin(), kKnownBlocks.end(), name) == kKnownBlocks.end()) continue;
        // The name runs to the end of the comment, as in "* some text+BIAS/SOLUTION", so nothing
        // marks it as part of a sentence.
        if (end == std::string_view::npos) return true;
        // A block start may carry the solution's row count; an end carries
        // nothing, and a block named in the words of a comment goes on.
        std::string_view suffix = validate::trim_white_space(rest.substr(end));
        // Both "+BIAS/SOLUTION 120" and "+BIAS/SOLUTION +120" match. The emptiness test is
        // repeated after the plus is removed because all_ascii_digits accepts an empty string, and
        // a lone '+' must not count as a number.
        if (c == '+' && !suffix.empty() && suffix.front() == '+') suffix.remove_prefix(1);
        if (c == '+' && !suffix.empty() && all_ascii_digits(suffix)) return true;
    }
    return false;
}

// Works on raw bytes, so it can be used on the header before anything is known to be valid UTF-8.
std::string_view trim_ascii_end(std::string_view s) {
    while (!s.empty() && is_ascii_white_space(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// The code point at i of valid UTF-8 text and its length in bytes.
char32_t code_point_at(std::string_view s, std::size_t i, std::size_t& len) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        len = 1;
        return b0;
    }
    const auto cont = [&](std::size_t k) -> char32_t {
        // A continuation byte past the end reads as 0 rather than beyond the view.
        return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) & 0x3Fu : 0u;
    };
    if (b0 < 0xE0) {
        len = 2;
        return (static_cast<char32_t>(b0 & 0x1F) << 6) | cont(1);
    }
    if (b0 < 0xF0) {
        len = 3;
        return (static_cast<char32_t>(b0 & 0x0F) << 12) | (cont(1) << 6) | cont(2);
    }
    len = 4;
    return (static_cast<char32_t>(b0 & 0x07) << 18) | (cont(1) << 12) | (cont(2) << 6) | cont(3);
}

// Unicode white space at i of valid UTF-8 text: its length, or 0.
std::size_t white_space_at(std::string_view s, std::size_t i) {
    std::size_t len = 0;
    const char32_t c = code_point_at(s, i, len);
    return validate::is_unicode_white_space(c) ? len : 0;
}

// The text with trailing (Unicode) white space removed.
std::string_view trim_end(std::string_view s) {
    while (!s.empty() && is_ascii_unicode_white_space(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    // The ASCII loop settles most endings; only a last byte of 0x80 or more can belong to wider
    // white space and needs the full trim.
    if (s.empty() || static_cast<unsigned char>(s.back()) < 0x80) return s;
    const std::string_view t = validate::trim_white_space(s);
    if (t.empty()) return s.substr(0, 0);
    // The full trim cuts both ends, so the result is rebuilt from the start of s to the end of t.
    // Leading white space must survive: body_line picks the kind of line by its first character,
    // and an indented '-' is not a block end.
    return s.substr(0, static_cast<std::size_t>(t.data() - s.data()) + t.size());
}

// The next white-space-separated token from pos (valid UTF-8); empty at the end.
std::string_view next_token(std::string_view s, std::size_t& pos) {
    while (pos < s.size()) {
        const std::size_t n = white_space_at(s, pos);
        if (n == 0) break;
        pos += n;
    }
    const std::size_t start = pos;
    while (pos < s.size()) {
        if (white_space_at(s, pos) != 0) break;
        std::size_t len = 0;
        code_point_at(s, pos, len);
        // Steps by whole characters, so a token is never cut inside a multi-byte sequence.
        pos += len;
    }
    return s.substr(start, pos - start);
}

// Tokens of bytes split at ASCII white space.
std::vector<std::string_view> ascii_tokens(std::string_view s) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && is_ascii_white_space(static_cast<unsigned char>(s[i]))) ++i;
        const std::size_t start = i;
        while (i < s.size() && !is_ascii_white_space(static_cast<unsigned char>(s[i]))) ++i;
        if (i > start) out.push_back(s.substr(start, i - start));
    }
    return out;
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so a two-byte letter counts
// once.
std::size_t char_count(std::string_view s) {
    return static_cast<std::size_t>(
        std::count_if(s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Whether a byte at 0-based position p (from 5 on) may hold header text.
bool in_header_field_column(std::size_t p) {
    // The gaps left out are 5, 10, 14, 29, 33, 48, 63, 65 and everything from 74 on. These ranges
    // must agree with kRanges in read_header_line.
    return (p >= 6 && p <= 9) || (p >= 11 && p <= 13) || (p >= 15 && p <= 28) || (p >= 30 && p <= 32) ||
           (p >= 34 && p <= 47) || (p >= 49 && p <= 62) || p == 64 || (p >= 66 && p <= 73);
}

// The length is checked apart from the parse, in characters rather than bytes, so a time that
// parses but does not fill its 14 columns is still refused.
bool is_time_field(const std::optional<std::string>& field) {
    if (!field || char_count(*field) != 14) return false;
    return BiasEpoch::parse_sinex(*field).has_value();
}

// True for an empty string; callers that need a number must rule that out themselves.
bool all_ascii_digits(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// What the header line yields short of an outright error. parse_bias_sinex_input turns
// layout_reason and other_version into departures, so the policy decides whether they end the
// read.
struct HeaderReadout {
    BiasSinexHeader header;
    std::optional<std::string_view> layout_reason;
    bool other_version = false;
};

// Fails only when the marker or the version is missing, and does so under either policy. All other
// trouble is noted in the readout, with the fields filled as far as they can be.
std::expected<HeaderReadout, BiasError> read_header_line(std::string_view bytes) {
    const std::string_view line = trim_ascii_end(bytes);
    const std::vector<std::string_view> tokens = ascii_tokens(line);
    // The header is the first line, whatever stands there.
    if (tokens.empty() || decode_utf8_lossy(tokens[0]) != "%=BIA") {
        return std::unexpected(BiasError::invalid_input("line 1", "missing %=BIA marker"));
    }
    if (tokens.size() < 2) return std::unexpected(BiasError::invalid_input("line 1", "missing version"));

    HeaderReadout out;
    BiasSinexHeader& h = out.header;
    h.version = decode_utf8_lossy(tokens[1]);
    out.other_version = h.version != "1.00";

    bool in_columns = line.size() < 6;
    if (!in_columns) {
        in_columns = true;
        // One character in a gap column is enough to give up on columns. With a second space after
        // the marker, "1.00" covers positions 7 to 10, and 10 is a gap, so the fields are taken by
        // token order instead.
        for (std::size_t p = 5; p < line.size(); ++p) {
            if (line[p] != ' ' && !in_header_field_column(p)) {
                in_columns = false;
                break;
            }
        }
    }
    // The order here is shared by kRanges and by the token fallback; changing one without the
    // others would put values into the wrong fields.
    std::optional<std::string>* fields[] = {&h.file_agency,  &h.creation_time, &h.data_agency,   &h.solution_start,
                                            &h.solution_end, &h.bias_mode,     &h.estimate_count};
    if (in_columns) {
        static constexpr std::pair<std::size_t, std::size_t> kRanges[] = {{11, 14}, {15, 29}, {30, 33}, {34, 48},
                                                                          {49, 63}, {64, 65}, {66, 74}};
        for (std::size_t k = 0; k < 7; ++k) *fields[k] = byte_field(line, kRanges[k].first, kRanges[k].second);
    } else {
        // Tokens 0 and 1 are the marker and the version, so field k takes token k + 2. Fields
        // beyond the last token stay unset.
        for (std::size_t k = 0; k < 7 && k + 2 < tokens.size(); ++k) *fields[k] = decode_utf8_lossy(tokens[k + 2]);
    }

    const std::string_view version_columns = line.size() >= 10 ? line.substr(6, 4) : std::string_view();
    // Only the first failing test is reported, from the overall shape down to single fields; the
    // later tests mean little when the line has the wrong length or its fields are displaced.
    if (line.size() != 74) {
        out.layout_reason = "header line is not 74 columns";
    } else if (!in_columns || tokens[1].size() != 4 || version_columns != tokens[1]) {
        out.layout_reason = "header fields are not in their columns";
    } else if (!h.file_agency || !h.data_agency) {
        out.layout_reason = "missing agency code";
    } else if (!is_time_field(h.creation_time) || !is_time_field(h.solution_start) ||
               !is_time_field(h.solution_end)) {
        out.layout_reason = "malformed time field";
    } else if (!h.bias_mode || (*h.bias_mode != "A" && *h.bias_mode != "R")) {
        out.layout_reason = "bias mode is not A or R";
    } else if (!h.estimate_count || h.estimate_count->size() != 8 || !all_ascii_digits(*h.estimate_count)) {
        out.layout_reason = "number of estimates is not eight digits";
    }
    return out;
}

// Matches the whole value, case included. Several codes share a scale: "G", "I" and "S" all give
// Gpst.
std::optional<TimeScale> standard_time_system(std::string_view v) {
    if (v == "G" || v == "I" || v == "S") return TimeScale::Gpst;
    if (v == "R" || v == "UTC") return TimeScale::Utc;
    if (v == "E") return TimeScale::Gst;
    if (v == "C") return TimeScale::Bdt;
    if (v == "J") return TimeScale::Qzsst;
    if (v == "TAI") return TimeScale::Tai;
    return std::nullopt;
}

// Asked only after standard_time_system has found nothing. A match still gives a usable scale, but
// the caller records a departure for it.
std::optional<TimeScale> non_standard_time_system(std::string_view v) {
    if (v == "TT") return TimeScale::Tt;
    if (v == "GPS" || v == "GPST") return TimeScale::Gpst;
    if (v == "GLO") return TimeScale::Utc;
    if (v == "GAL" || v == "GST") return TimeScale::Gst;
    if (v == "BDT") return TimeScale::Bdt;
    if (v == "QZS" || v == "QZSST") return TimeScale::Qzsst;
    if (v == "TCG") return TimeScale::Tcg;
    if (v == "TCB") return TimeScale::Tcb;
    if (v == "TDB") return TimeScale::Tdb;
    return std::nullopt;
}

// Only the first character decides, so "G" and "G01" both give Gps.
std::optional<GnssSystem> clock_reference_system(std::string_view token) {
    if (token.empty()) return std::nullopt;
    switch (token.front()) {
        case 'C': return GnssSystem::BeiDou;
        case 'E': return GnssSystem::Galileo;
        case 'G': return GnssSystem::Gps;
        case 'I': return GnssSystem::Navic;
        case 'J': return GnssSystem::Qzss;
        case 'R': return GnssSystem::Glonass;
        case 'S': return GnssSystem::Sbas;
        default: return std::nullopt;
    }
}

// One declared value across repeated rows: the first readable value, unless
// a row was unreadable or contradicted it.
template <typename T>
struct Declaration {
    // Set by the caller for every row with the keyword, readable or not, so that an unreadable row
    // is not also reported as a missing declaration.
    bool counted = false;
    // Once set it is never cleared: no later row can restore a result.
    bool problem = false;
    std::optional<T> value;
    std::uint64_t line = 0;  // of the value

    // The first value and its line stay in place whatever follows. An equal repeat only leaves a
    // notice; a different one leaves a notice and withdraws the result.
    void declare(const T& v, std::uint64_t at, std::string_view keyword, std::vector<BiasNotice>& notices) {
        if (!value) {
            value = v;
            line = at;
        } else if (*value == v) {
            notices.push_back({BiasNotice::RepeatedDeclaration{at, keyword}});
        } else {
            notices.push_back({BiasNotice::ConflictingDeclaration{at, keyword}});
            problem = true;
        }
    }
    std::optional<T> result() const { return problem ? std::nullopt : value; }
};

// State carried from line to line while the body is read. The handlers only append departures; the
// strict policy is applied by the caller after each line.
struct Reader {
    std::vector<BiasDeparture> departures;
    std::vector<BiasNotice> notices;
    format::Diagnostics diagnostics;
    std::vector<BiasRecord> records;
    BiasSetHeader header;
    std::optional<std::pair<std::string, std::uint64_t>> open;  // name, start line
    // Names of all blocks started, kept after they close so that missing blocks can be told at the
    // end. The transparent comparator allows lookup by string_view.
    std::set<std::string, std::less<>> met;
    bool footer = false;
    // Counts each row of the solution block, including those that fail to parse and leave no
    // record.
    std::uint64_t solution_rows = 0;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> declared;  // line, count
    std::optional<std::uint64_t> description_end;                      // the -BIAS/DESCRIPTION line

    void depart(BiasDeparture::Value d) { departures.push_back(BiasDeparture{std::move(d)}); }
    // Adds a diagnostic but no departure, so a skip by itself does not stop a strict read.
    void skip(std::uint64_t line, SkipReason reason) {
        diagnostics.push_skip(format::Skip{RecordRef{line, std::nullopt, std::nullopt}, std::move(reason)});
    }

    // Expects text that begins with '+'; reading starts at position 1 to leave the sign out of the
    // name.
    void block_start(std::string_view trimmed, std::uint64_t number) {
        std::size_t pos = 1;
        const std::string name(next_token(trimmed, pos));
        if (open) depart(BiasDeparture::NestedBlock{open->first, name, number});
        std::size_t after = pos;
        const std::string_view suffix = next_token(trimmed, after);
        if (!suffix.empty()) {
            depart(BiasDeparture::BlockStartSuffix{number});
            if (name == kBiasSolution) {
                std::string_view digits = suffix;
                if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
                if (!digits.empty() && all_ascii_digits(digits)) {
                    // A count that does not fit 64 bits is left out rather than failing the read;
                    // the suffix departure above has been recorded already.
                    if (const auto count = parse_plain_integer<std::uint64_t>(digits)) {
                        declared.emplace(number, *count);
                    }
                }
            }
        }
        // An unknown block is reported but still opened below, so its rows become OtherBlockLine
        // instead of each raising DataOutsideBlock.
        if (std::find(kKnownBlocks.begin(), kKnownBlocks.end(), name) == kKnownBlocks.end()) {
            skip(number, SkipReason::unknown_block(name));
            depart(BiasDeparture::UnknownBlock{name, number});
        }
        met.insert(name);
        // Blocks are not stacked: the new one replaces an outer block still open. After a nested
        // start, the inner end closes the inner block and a later end of the outer one is reported
        // as unopened.
        open.emplace(name, number);
    }

    void block_end(std::string_view trimmed, std::uint64_t number) {
        std::size_t pos = 1;
        const std::string name(next_token(trimmed, pos));
        if (!open) {
            depart(BiasDeparture::UnopenedBlockEnd{name, number});
            return;
        }
        // An end with the wrong name still closes the open block, so one mistyped name does not
        // pull the following blocks into this one.
        if (open->first != name) depart(BiasDeparture::MismatchedBlockEnd{open->first, name, number});
        if (open->first == kBiasDescription) description_end = number;
        open.reset();
    }

    // The number in the returned role is the row's index in the container it was added to, which
    // links the source line to its parsed form; it is 0 where there is none.
    SourceLineRole data_line(const BiasSourceLine& line) {
        if (!open) {
            depart(BiasDeparture::DataOutsideBlock{line.number});
            return {Tag::DepartureLine, 0};
        }
        const std::string& block = open->first;
        if (block == kBiasSolution) {
            ++solution_rows;
            // The record is parsed in place at the back of the vector and removed again on
            // failure, so a half-filled record never stays and the index of the next one remains
            // right.
            BiasRecord& record = records.emplace_back();
            if (auto reason = parse_solution_line_into(line.bytes(), record)) {
                records.pop_back();
                skip(line.number, std::move(*reason));
                return {Tag::SkippedRecord, 0};
            }
            record.line = line.number;
            return {Tag::Record, records.size() - 1};
        }
        if (block == kFileReference) {
            header.reference.push_back(parse_info_row(line.bytes(), line.number));
            return {Tag::ReferenceRow, header.reference.size() - 1};
        }
        if (block == kBiasDescription) {
            header.description.push_back(parse_info_row(line.bytes(), line.number));
            return {Tag::DescriptionRow, header.description.size() - 1};
        }
        // Rows of blocks that are not interpreted, such as FILE/COMMENT or an unknown block, leave
        // nothing but this role.
        return {Tag::OtherBlockLine, 0};
    }

    SourceLineRole body_line(const BiasSourceLine& line) {
        // Tested before anything else, so after the footer even a blank line or a comment counts
        // as content.
        if (footer) {
            depart(BiasDeparture::ContentAfterFooter{line.number});
            return {Tag::DepartureLine, 0};
        }
        const std::string_view trimmed = trim_end(line.text);
        if (trimmed.empty()) return {Tag::Blank, 0};
        if (trimmed == "%=ENDBIA") {
            if (open) {
                depart(BiasDeparture::UnclosedBlock{open->first, open->second});
                // Cleared so that the check after the last line does not report the same unclosed
                // block twice.
                open.reset();
            }
            footer = true;
            return {Tag::Footer, 0};
        }
        switch (trimmed.front()) {
            case '*':
                // No line of the format runs past column 137, the heading
                // of the solution rows included: a comment that does holds
                // the next line glued on.
                if (trimmed.size() > 137) {
                    skip(line.number, SkipReason::inconsistent_record("text past column 137"));
                } else if (ends_in_structure_line(trimmed)) {
                    // The line keeps its Comment role either way; the skip is what tells the user
                    // that data may be hidden in it.
                    skip(line.number, SkipReason::inconsistent_record("a structure line glued onto a comment"));
                }
                return {Tag::Comment, 0};
            case '%':
                depart(BiasDeparture::UnexpectedControlLine{line.number});
                // A second header line opens a second file joined after this
                // one: no row after it is this header's, so none is read.
                if (trimmed.starts_with("%=BIA")) footer = true;
                return {Tag::DepartureLine, 0};
            case '+': block_start(trimmed, line.number); return {Tag::BlockStart, 0};
            case '-': block_end(trimmed, line.number); return {Tag::BlockEnd, 0};
            // Any other first character makes a data line, not only the usual leading space.
            default: return data_line(line);
        }
    }
};

}  // namespace

// Splits a row at its first run of white space: " TIME_SYSTEM   G " gives the keyword
// "TIME_SYSTEM" and the value "G". A row with a keyword alone gets an empty value. Both parts are
// copied because the decoded text is local.
BiasInfoRow parse_info_row(std::string_view line, std::uint64_t line_number) {
    const std::string decoded = decode_utf8_lossy(line);
    const std::string_view row = validate::trim_white_space(decoded);
    std::size_t pos = 0;
    while (pos < row.size() && white_space_at(row, pos) == 0) {
        std::size_t len = 0;
        code_point_at(row, pos, len);
        pos += len;
    }
    return BiasInfoRow{std::string(row.substr(0, pos)), std::string(validate::trim_white_space(row.substr(pos))),
                       line_number};
}

// The order of the stages matters: header, body lines, checks for what is missing, declarations,
// then cross-checks against the header. Only after the last strict check are departures turned
// into diagnostics and the set built.
std::expected<std::pair<BiasSet, format::Diagnostics>, BiasError> parse_bias_sinex_input(
    std::span<const std::uint8_t> input, BiasReadPolicy policy) {
    // A byte-order mark carries no data: read past and noted
    // (format/text_intake.hpp).
    format::TextNotes notes;
    {
        std::string_view text(reinterpret_cast<const char*>(input.data()), input.size());
        notes.byte_order_mark = format::skip_byte_order_mark(text);
        // The size difference is the length of what was skipped, or 0, so the first line starts
        // directly at the header marker.
        input = input.subspan(input.size() - text.size());
    }
    std::vector<BiasSourceLine> lines = split_source_lines(input);
    if (lines.empty()) return std::unexpected(BiasError::invalid_input("input", "empty"));

    auto head = read_header_line(lines.front().bytes());
    if (!head) return std::unexpected(std::move(head.error()));
    lines.front().role = {Tag::Header, 0};

    Reader r;
    // A solution row reaches column 91, so the input bounds the record count.
    r.records.reserve(std::min(lines.size(), input.size() / 91 + 1));
    // Copied rather than moved, since the version is still needed for the departure below.
    r.header.sinex = head->header;
    if (head->other_version) r.depart(BiasDeparture::OtherVersion{head->header.version, 1});
    if (head->layout_reason) r.depart(BiasDeparture::HeaderLayout{*head->layout_reason, 1});
    const bool strict = policy == BiasReadPolicy::Strict;
    // Departures are raised in the order STRICT reports them, so a strict
    // read can stop at the first one.
    auto refuse = [&]() -> BiasError {
        const BiasDeparture& first = r.departures.front();
        if (const auto* v = std::get_if<BiasDeparture::OtherVersion>(&first.value)) {
            return BiasError{BiasError::UnsupportedVersion{v->version, v->line}};
        }
        return BiasError{BiasError::Departure{first}};
    };
    if (strict && !r.departures.empty()) return std::unexpected(refuse());

    for (std::size_t i = 1; i < lines.size(); ++i) {
        interrupt::poll_at_line(i);
        lines[i].role = r.body_line(lines[i]);
        if (strict && !r.departures.empty()) return std::unexpected(refuse());
    }
    // Still open here means that no footer line closed the block, for example in a text cut off
    // midway.
    if (r.open) r.depart(BiasDeparture::UnclosedBlock{r.open->first, r.open->second});
    // What is missing shows at the end of the text.
    const std::uint64_t last_line = lines.back().number;
    if (!r.footer) r.depart(BiasDeparture::MissingFooter{last_line});
    for (const std::string_view name : {kFileReference, kBiasDescription, kBiasSolution}) {
        if (!r.met.contains(name)) r.depart(BiasDeparture::MissingBlock{name, last_line});
    }

    for (const BiasSourceLine& line : lines) {
        // Bytes that are not valid UTF-8 leave a notice, not a departure, so they do not make a
        // strict read fail.
        if (line.raw) r.notices.push_back({BiasNotice::InvalidUtf8{line.number}});
    }

    Declaration<BiasMode> mode;
    Declaration<TimeScale> scale;
    ClockReferenceMap clock_reference;
    // Systems whose rows disagreed. Without this memory a third row would find no entry and be
    // accepted: "G A B", "G C B", "G A B" would end with a value for G although the rows conflict.
    std::set<GnssSystem> contradictory;
    for (const BiasInfoRow& row : r.header.description) {
        if (row.keyword == "BIAS_MODE") {
            mode.counted = true;
            std::size_t pos = 0;
            // Only the first word counts here, so text after it is ignored; TIME_SYSTEM below
            // compares its whole value.
            const std::string_view word = next_token(row.value, pos);
            if (word == "ABSOLUTE" || word == "RELATIVE") {
                mode.declare(word == "ABSOLUTE" ? BiasMode::Absolute : BiasMode::Relative, row.line, "BIAS_MODE",
                             r.notices);
            } else {
                r.skip(row.line, SkipReason::unsupported_record_type("BIAS_MODE"));
                r.depart(BiasDeparture::UnsupportedBiasMode{row.line, row.value});
                // An unreadable row voids the mode of the whole set, even if another row states it
                // clearly.
                mode.problem = true;
            }
        } else if (row.keyword == "TIME_SYSTEM") {
            scale.counted = true;
            std::optional<TimeScale> s = standard_time_system(row.value);
            if (!s) {
                s = non_standard_time_system(row.value);
                // Raised before the result of the second lookup is known: "GPST" departs and still
                // gives Gpst, while a value in neither table departs, is skipped and leaves the
                // set without a time scale.
                r.depart(BiasDeparture::NonStandardTimeSystem{row.line, row.value});
                if (!s) {
                    r.skip(row.line, SkipReason::unsupported_record_type("TIME_SYSTEM"));
                    scale.problem = true;
                }
            }
            if (s) scale.declare(*s, row.line, "TIME_SYSTEM", r.notices);
        } else if (row.keyword == "SATELLITE_CLOCK_REFERENCE_OBSERVABLES") {
            constexpr std::string_view kKeyword = "SATELLITE_CLOCK_REFERENCE_OBSERVABLES";
            std::size_t pos = 0;
            const std::string_view system_token = next_token(row.value, pos);
            std::pair<std::string, std::string> pair{std::string(next_token(row.value, pos)), std::string()};
            // Taken in a statement of its own after the first, as each call moves pos on.
            // Observables missing from the row become empty strings.
            pair.second = std::string(next_token(row.value, pos));
            const std::optional<GnssSystem> system = clock_reference_system(system_token);
            if (!system) {
                r.skip(row.line, SkipReason::malformed_field(validate::FieldError::int_parse("system", system_token)));
                continue;
            }
            if (contradictory.contains(*system)) {
                r.notices.push_back({BiasNotice::ConflictingDeclaration{row.line, kKeyword}});
            } else if (const auto it = clock_reference.find(*system); it == clock_reference.end()) {
                clock_reference.emplace(*system, std::move(pair));
            } else if (it->second == pair) {
                r.notices.push_back({BiasNotice::RepeatedDeclaration{row.line, kKeyword}});
            } else {
                r.notices.push_back({BiasNotice::ConflictingDeclaration{row.line, kKeyword}});
                // Neither of two conflicting values is preferred: the system loses its entry, and
                // all its later rows are reported as conflicts.
                clock_reference.erase(it);
                contradictory.insert(*system);
            }
        }
    }
    // A missing declaration has no line of its own, so it is placed at the end of the description
    // block, or at the last line if that block was never closed.
    const std::uint64_t declarations_end = r.description_end.value_or(last_line);
    if (!mode.counted) r.depart(BiasDeparture::MissingDeclaration{"BIAS_MODE", declarations_end});
    if (!scale.counted) r.depart(BiasDeparture::MissingDeclaration{"TIME_SYSTEM", declarations_end});
    const std::optional<BiasMode> set_mode = mode.result();

    const BiasSinexHeader& h = *r.header.sinex;
    if (h.estimate_count && !h.estimate_count->empty() && all_ascii_digits(*h.estimate_count)) {
        const auto declared = parse_plain_integer<std::uint64_t>(*h.estimate_count);
        if (declared && *declared != r.solution_rows) {
            r.depart(BiasDeparture::EstimateCountMismatch{*declared, r.solution_rows, 1});
        }
    }
    // Compared only if both sides state a readable mode; the departure is placed at the line of
    // the first BIAS_MODE row.
    if (h.bias_mode && (*h.bias_mode == "A" || *h.bias_mode == "R") && set_mode) {
        const BiasMode header_mode = *h.bias_mode == "A" ? BiasMode::Absolute : BiasMode::Relative;
        if (header_mode != *set_mode) {
            r.depart(BiasDeparture::HeaderModeMismatch{*h.bias_mode, *set_mode, mode.line});
        }
    }

    // The last point at which a strict read can refuse: nothing below adds a departure.
    if (strict && !r.departures.empty()) return std::unexpected(refuse());
    for (BiasDeparture& d : r.departures) {
        const bool missing = std::holds_alternative<BiasDeparture::MissingFooter>(d.value) ||
                             std::holds_alternative<BiasDeparture::MissingBlock>(d.value) ||
                             std::holds_alternative<BiasDeparture::MissingDeclaration>(d.value);
        // The line is read from d here, before d is moved into the notice below.
        r.diagnostics.push_warning(format::Warning{RecordRef{d.line(), std::nullopt, std::nullopt},
                                                   missing ? WarningKind::MissingMetadata : WarningKind::Mismatch});
        r.notices.push_back({BiasNotice::Departure{std::move(d)}});
    }

    // This compares the records kept, whereas the header count was compared with all rows, skipped
    // ones included. With 10 rows of which one is skipped, a count of 10 agrees with the header
    // check but warns here.
    if (r.declared && r.declared->second != r.records.size()) {
        r.diagnostics.push_warning(
            format::Warning{RecordRef{r.declared->first, std::nullopt, std::nullopt}, WarningKind::Mismatch});
    }
    if (set_mode) {
        for (const BiasRecord& rec : r.records) {
            const bool osb = rec.kind == BiasKind::Osb;
            // An absolute set is expected to hold Osb records and a relative one the other kinds.
            // A record that does not fit is kept and only warned about.
            if ((*set_mode == BiasMode::Absolute) != osb) {
                r.diagnostics.push_warning(
                    format::Warning{RecordRef{rec.line, std::nullopt, std::nullopt}, WarningKind::Mismatch});
            }
        }
    }

    BiasSet set = BiasSet::make(std::move(r.records), set_mode, scale.result(), std::move(clock_reference),
                                std::move(r.header), std::move(r.diagnostics));
    // Notices already in the set are taken out first because the next line overwrites them; they
    // are then appended, so those of the reader come first.
    std::vector<BiasNotice> overlaps = std::move(set.notices);
    set.notices = std::move(r.notices);
    set.notices.insert(set.notices.end(), std::make_move_iterator(overlaps.begin()),
                       std::make_move_iterator(overlaps.end()));
    set.source_lines = std::move(lines);
    set.source_format = BiasSourceFormat::BiasSinex;
    format::note_text_intake(notes, set.diagnostics);
    // Copied after the text notes are added and before the set is moved away, so that the set and
    // the returned diagnostics agree.
    format::Diagnostics copy = set.diagnostics;
    return std::pair<BiasSet, format::Diagnostics>{std::move(set), std::move(copy)};
}

std::expected<std::pair<BiasSet, format::Diagnostics>, BiasError> BiasSet::parse_bias_sinex_with_policy(
    std::span<const std::uint8_t> input, BiasReadPolicy policy) {
    return parse_bias_sinex_input(input, policy);
}

}  // namespace veldrian_core::bias
