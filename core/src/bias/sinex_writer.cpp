/*
 * Turns a bias set into Bias-SINEX text. A set that was read from this format is restated from its
 * kept source lines, while any other set is generated from its header, mode, time scale and
 * records. Generation checks each piece of metadata and text before it is placed, and the first
 * failure is returned in place of the whole output. Numbers go through a search for the shortest
 * spelling that the reader's arithmetic turns back into the same bits. The column widths used here
 * have to agree with the byte offsets in parse_solution_line_into.
 */
#include "bias/sinex_writer.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include "bias/text.hpp"
#include "validate/numbers.hpp"

namespace veldrian_core::bias {

namespace {

// The asterisk stands where a data row has its leading blank, and each title is as wide as its
// column. A change to the widths in solution_line has to be made here too.
constexpr std::string_view kSolutionHeading =
    "*BIAS SVN_ PRN STATION__ OBS1 OBS2 BIAS_START____ BIAS_END______ UNIT __ESTIMATED_VALUE____ _STD_DEV___ "
    "__ESTIMATED_SLOPE____ _STD_DEV___";
constexpr std::string_view kCannotFit = "cannot fit format";

std::string_view ending_text(LineEnding ending) {
    switch (ending) {
        case LineEnding::Lf: return "\n";
        case LineEnding::CrLf: return "\r\n";
        // A line that had no terminator, such as the last one of an input, gets none when it is
        // restated.
        case LineEnding::None: return "";
    }
    return "";
}

// Text longer than the width is written whole and would push later columns to the right, so
// solution_line checks its texts with check_column_text first. Widths count bytes, not characters.
void pad_left_aligned(std::string& out, std::string_view text, std::size_t width) {
    out += text;
    for (std::size_t n = text.size(); n < width; ++n) out += ' ';
}

void pad_right_aligned(std::string& out, std::string_view text, std::size_t width) {
    for (std::size_t n = text.size(); n < width; ++n) out += ' ';
    out += text;
}

// Code points of valid UTF-8 text (the rows hold decoded text).
template <typename F>
bool any_code_point(std::string_view s, F&& pred) {
    // Testing single bytes would be wrong: É is C3 89, and its second byte alone looks like the
    // control character U+0089. Decoded, it is (0x03 << 6) | 0x09 = 0xC9.
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b0 = static_cast<unsigned char>(s[i]);
        char32_t c = b0;
        std::size_t len = 1;
        if (b0 >= 0xF0) {
            len = 4;
            c = b0 & 0x07u;
        } else if (b0 >= 0xE0) {
            len = 3;
            c = b0 & 0x0Fu;
        } else if (b0 >= 0xC0) {
            len = 2;
            c = b0 & 0x1Fu;
        }
        for (std::size_t k = 1; k < len; ++k) {
            // A sequence cut off by the end of the text is filled with zero bits, so no byte past
            // the end is read.
            c = (c << 6) | (i + k < s.size() ? static_cast<unsigned char>(s[i + k]) & 0x3Fu : 0u);
        }
        if (pred(c)) return true;
        i += len;
    }
    return false;
}

// The length is tested as well as the reading, because the epoch column is exactly 14 bytes wide
// and other text would move what follows it.
bool is_sinex_epoch_field(std::string_view text) {
    return text.size() == 14 && BiasEpoch::parse_sinex(text).has_value();
}

std::expected<void, BiasError> check_agency(const std::optional<std::string>& agency, std::string_view missing_name,
                                            std::string_view field) {
    if (!agency) return std::unexpected(BiasError{BiasError::MissingWriterMetadata{missing_name}});
    // The range starts after the blank, so an agency stays one token in the header line. One or
    // two characters are allowed and padded to three later.
    const bool printable =
        std::all_of(agency->begin(), agency->end(), [](char c) { return c >= '!' && c <= '~'; });
    if (agency->empty() || agency->size() > 3 || !printable) {
        return std::unexpected(BiasError::invalid_input(field, kCannotFit));
    }
    return {};
}

std::expected<void, BiasError> check_time(const std::optional<std::string>& time, std::string_view name) {
    if (!time) return std::unexpected(BiasError{BiasError::MissingWriterMetadata{name}});
    if (!is_sinex_epoch_field(*time)) return std::unexpected(BiasError::invalid_input(name, kCannotFit));
    return {};
}

// A short text field of a solution line.
std::expected<void, BiasError> check_column_text(std::string_view text, std::string_view field, std::size_t width) {
    // Comes first because widths are counted in bytes, which equal columns only for ASCII. It also
    // keeps negative char values away from the control test below, where they would compare as
    // less than 0x20.
    const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (!ascii || text.size() > width) return std::unexpected(BiasError::invalid_input(field, kCannotFit));
    const bool control = std::any_of(text.begin(), text.end(), [](char c) { return c < 0x20 || c == 0x7F; });
    if (control) return std::unexpected(BiasError::invalid_input(field, "contains control character"));
    // The reader trims its columns, so an outer blank would not survive being read back. Empty
    // text passes and leaves the column blank.
    if (!text.empty() && (text.front() == ' ' || text.back() == ' ')) {
        return std::unexpected(BiasError::invalid_input(field, "shifts fixed columns"));
    }
    return {};
}

std::optional<std::string_view> time_system_label(TimeScale scale) {
    switch (scale) {
        case TimeScale::Utc: return "UTC";
        case TimeScale::Tai: return "TAI";
        case TimeScale::Gpst: return "G";
        case TimeScale::Gst: return "E";
        case TimeScale::Bdt: return "C";
        case TimeScale::Qzsst: return "J";
        // A scale without a label here makes write_generated_bias_sinex fail with
        // UnsupportedTimeSystem before it writes a header.
        default: return std::nullopt;
    }
}

std::string epoch_column(const std::string& text, const std::optional<BiasEpoch>& epoch) {
    // The original text wins over the epoch, since the reader moves an end at second 86399 to the
    // next midnight: 2024:031:86399 is thus written back as it was read. With neither text nor
    // epoch the column is all zeros.
    if (!text.empty()) return text;
    if (epoch) return epoch->text();
    return "0000:000:00000";
}

// Called without a precision, std::to_chars picks the fewest digits that read back to the same
// double.
std::string shortest(double value, std::chars_format format) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, format);
    return std::string(buffer, result.ptr);
}

// Shortest digits in exponent form with an upper-case E and a plain exponent:
// 7.34E-1, 5E0.
std::string exponent_form(double value) {
    const std::string s = shortest(value, std::chars_format::scientific);
    // The value must be finite, since the text of an infinity or NaN has no exponent letter to
    // split at. The candidates of spell_sinex_numeric meet this.
    const std::size_t e = s.find('e');
    std::string out = s.substr(0, e);
    out += 'E';
    std::string_view exponent = std::string_view(s).substr(e + 1);
    // std::to_chars writes a sign and at least two exponent digits, as in 5e+00. The plus and the
    // leading zeros are dropped to save width, and the last digit stays, which gives 5E0.
    if (!exponent.empty() && exponent.front() == '+') exponent.remove_prefix(1);
    bool negative = false;
    if (!exponent.empty() && exponent.front() == '-') {
        negative = true;
        exponent.remove_prefix(1);
    }
    while (exponent.size() > 1 && exponent.front() == '0') exponent.remove_prefix(1);
    if (negative) out += '-';
    out += exponent;
    return out;
}

// Offers several ways to write one number and leaves the choice to the caller: 734 gives 734. and
// 7.34E2 and .734E3.
void append_spellings(double c, std::vector<std::string>& out) {
    const std::string d = with_decimal_point(shortest(c, std::chars_format::fixed));
    const std::string e = with_decimal_point(exponent_form(c));
    out.push_back(d);
    out.push_back(e);
    // Dropping the zero before the point saves one character, which can decide whether a number
    // fits the 11-byte columns: 0.734 becomes .734.
    if (d.starts_with("0.")) {
        out.push_back("." + d.substr(2));
    } else if (d.starts_with("-0.")) {
        out.push_back("-." + d.substr(3));
    }
    std::string_view body = e;
    std::string sign;
    if (!body.empty() && body.front() == '-') {
        sign = "-";
        body.remove_prefix(1);
    }
    const std::size_t letter = body.find('E');
    if (letter != std::string_view::npos) {
        const auto n = parse_plain_integer<std::int32_t>(body.substr(letter + 1));
        if (n) {
            // All digits move behind the point, so the exponent grows by one: 7.34E2 becomes
            // .734E3. The sum is made in 64 bits, where adding one to the largest 32-bit exponent
            // cannot overflow.
            std::string shifted = sign + ".";
            for (const char ch : body.substr(0, letter)) {
                if (ch != '.') shifted += ch;
            }
            shifted += 'E';
            shifted += std::to_string(static_cast<std::int64_t>(*n) + 1);
            out.push_back(std::move(shifted));
        }
    }
}

// Every text, epoch and number is checked or spelled before the line is begun, so a failure never
// leaves part of a row.
std::expected<std::string, BiasError> solution_line(const BiasRecord& r) {
    const std::string svn = r.svn.value_or(std::string());
    std::string prn;
    // A target without a satellite is written as its system letter alone, the one-character form
    // that parse_bias_target reads as a whole system.
    if (const auto satellite = r.target.satellite()) {
        prn = satellite->token();
    } else {
        prn = std::string(1, id::system_letter(r.target.system()));
    }
    const std::string* station_ptr = r.target.station();
    const std::string station = station_ptr ? *station_ptr : std::string();
    const std::string obs2 = r.obs2.value_or(std::string());
    const std::string start = epoch_column(r.start_text, r.valid_from);
    const std::string end = epoch_column(r.end_text, r.valid_until);

    // The widths repeat those of the layout table below, and the order decides which of several
    // bad texts is reported.
    const std::pair<std::string_view, std::pair<std::string_view, std::size_t>> texts[] = {
        {svn, {"svn", 4}}, {prn, {"prn", 3}}, {station, {"station", 9}}, {r.obs1, {"obs1", 4}}, {obs2, {"obs2", 4}},
    };
    for (const auto& [text, column] : texts) {
        if (auto ok = check_column_text(text, column.first, column.second); !ok) return std::unexpected(ok.error());
    }
    // Applies to kept text as well as to text made from an epoch, so a record whose start or end
    // was written in another form is refused.
    if (!is_sinex_epoch_field(start)) return std::unexpected(BiasError::invalid_input("bias start", kCannotFit));
    if (!is_sinex_epoch_field(end)) return std::unexpected(BiasError::invalid_input("bias end", kCannotFit));

    std::string numbers[4];
    // The order matters: k also selects the name and the width inside spell_sinex_numeric and the
    // column below.
    const std::optional<double> values[4] = {r.value, r.sigma, r.slope, r.slope_sigma};
    for (unsigned k = 0; k < 4; ++k) {
        // An absent number leaves an empty string, which is later padded to a blank column so that
        // the numbers after it keep their places.
        if (!values[k]) continue;
        auto spelled = spell_sinex_numeric(r.unit, k, *values[k]);
        if (!spelled) return std::unexpected(spelled.error());
        numbers[k] = std::move(*spelled);
    }

    std::string line;
    line.reserve(140);
    const std::pair<std::string_view, std::size_t> left[] = {
        {bias_kind_text(r.kind), 4}, {svn, 4}, {prn, 3}, {station, 9}, {r.obs1, 4},
        {obs2, 4}, {start, 14}, {end, 14}, {bias_unit_text(r.unit), 4},
    };
    for (const auto& [text, width] : left) {
        line += ' ';
        pad_left_aligned(line, text, width);
    }
    // The nine texts with their leading blanks fill 69 bytes, so the numbers end at 91, 103, 125
    // and 137, the offsets at which the reader cuts them.
    const std::size_t widths[4] = {21, 11, 21, 11};
    for (unsigned k = 0; k < 4; ++k) {
        line += ' ';
        pad_right_aligned(line, numbers[k], widths[k]);
    }
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
    // With the trailing blanks gone, a row that has only a value ends at byte 91, the shortest
    // length the reader accepts.
    line += '\n';
    return line;
}

}  // namespace

// Puts the point where the digits end: 12 becomes 12. and 5E0 becomes 5.E0. Text that already has
// a point is returned as it is.
std::string with_decimal_point(std::string s) {
    if (s.find('.') != std::string::npos) return s;
    const std::size_t e = s.find_first_of("Ee");
    if (e != std::string::npos) {
        s.insert(e, 1, '.');
    } else {
        s += '.';
    }
    return s;
}

// The kind counts value, sigma, slope and slope sigma from 0 to 3, and the mask keeps it inside
// the tables. The result is the shortest spelling that fits the column and reads back to exactly
// x.
std::expected<std::string, BiasError> spell_sinex_numeric(BiasUnit unit, unsigned kind, double x) {
    static constexpr std::string_view kNames[] = {"bias value", "bias sigma", "bias slope", "bias slope sigma"};
    static constexpr std::size_t kWidths[] = {21, 11, 21, 11};
    const std::string_view name = kNames[kind & 3u];
    const std::size_t width = kWidths[kind & 3u];
    constexpr double kNanosecond = 1e-9;

    if (!std::isfinite(x)) return std::unexpected(BiasError::invalid_input(name, "not finite"));
    // This division rounds, so multiplying t by 1e-9 again may miss x by a last bit. That is why
    // the neighbours of t are tried too.
    const double t = unit == BiasUnit::Ns ? x / kNanosecond : x;
    // Dividing by 1e-9 can overflow although x is finite: 1e300 would need 1e309, beyond the
    // largest double.
    if (!std::isfinite(t)) return std::unexpected(BiasError::invalid_input(name, kCannotFit));

    // Room for t and up to four doubles on either side of it, 1 + 4 + 4 = 9. Steps that reach
    // infinity are not stored.
    double candidates[9];
    std::size_t count = 0;
    candidates[count++] = t;
    double up = t;
    double down = t;
    for (int step = 0; step < 4; ++step) {
        up = std::nextafter(up, std::numeric_limits<double>::infinity());
        down = std::nextafter(down, -std::numeric_limits<double>::infinity());
        if (std::isfinite(up)) candidates[count++] = up;
        if (std::isfinite(down)) candidates[count++] = down;
    }

    // The reader's field name, so that the spelling is read exactly as a
    // reader would read it back.
    static constexpr const char* kFieldNames[] = {"bias value", "bias sigma", "bias slope", "bias slope sigma"};
    std::vector<std::string> spellings;
    std::optional<std::string> best;
    bool too_long = false;
    // Bits are compared instead of values, so that -0.0 and 0.0 count as different and the sign of
    // a zero is kept.
    const std::uint64_t target = std::bit_cast<std::uint64_t>(x);
    for (std::size_t i = 0; i < count; ++i) {
        spellings.clear();
        append_spellings(candidates[i], spellings);
        for (std::string& s : spellings) {
            const auto read = validate::strict_f64(s, kFieldNames[kind & 3u]);
            if (!read) continue;
            // Has to be the same single multiplication the reader does. Another formula could
            // accept a spelling that the reader turns into a neighbouring double.
            const double back = unit == BiasUnit::Ns ? *read * kNanosecond : *read;
            if (std::bit_cast<std::uint64_t>(back) != target) continue;
            if (s.size() > width) {
                // Remembers that an exact spelling exists but is too wide, which makes the final
                // error say that it cannot fit and not that the precision is excessive.
                too_long = true;
                continue;
            }
            // Only a strictly shorter spelling replaces the best one, so on a tie the earlier
            // candidate wins, which begins with t itself.
            if (!best || s.size() < best->size()) best = std::move(s);
        }
    }
    if (best) return *best;
    return std::unexpected(BiasError::invalid_input(name, too_long ? kCannotFit : "excessive precision"));
}

std::expected<std::string, BiasError> restate_source_text(std::span<const BiasSourceLine> lines) {
    std::size_t size = 0;
    // Two bytes extra cover the longest line ending, so the string does not have to grow while it
    // is filled.
    for (const BiasSourceLine& line : lines) size += line.text.size() + 2;
    std::string out;
    out.reserve(size);
    for (const BiasSourceLine& line : lines) {
        // A line that carries raw bytes cannot be given as text, so the call fails with that
        // line's number. The byte version below restates such lines.
        if (line.raw) return std::unexpected(BiasError{BiasError::InvalidUtf8Line{line.number}});
        out += line.text;
        out += ending_text(line.ending);
    }
    return out;
}

std::vector<std::uint8_t> restate_source_bytes(std::span<const BiasSourceLine> lines) {
    std::size_t size = 0;
    for (const BiasSourceLine& line : lines) size += line.bytes().size() + 2;
    std::vector<std::uint8_t> out;
    out.reserve(size);
    for (const BiasSourceLine& line : lines) {
        // Uses the bytes of each line and not its text, so this function has no failure to report.
        const std::string_view bytes = line.bytes();
        out.insert(out.end(), bytes.begin(), bytes.end());
        const std::string_view ending = ending_text(line.ending);
        out.insert(out.end(), ending.begin(), ending.end());
    }
    return out;
}

std::expected<std::string, BiasError> format_sinex_header_line(const BiasSinexHeader& h, char mode_letter,
                                                               std::size_t record_count) {
    if (h.version != "1.00") return std::unexpected(BiasError{BiasError::UnsupportedVersion{h.version, std::nullopt}});
    // The count is printed with eight digits, and 100000000 would be the first to need nine and
    // lengthen the header line.
    if (record_count >= 100000000) return std::unexpected(BiasError::invalid_input("estimate count", kCannotFit));
    // These checks also guard the code below, which dereferences all five optionals without
    // testing them again.
    if (auto ok = check_agency(h.file_agency, "file agency", "file agency"); !ok) return std::unexpected(ok.error());
    if (auto ok = check_time(h.creation_time, "creation time"); !ok) return std::unexpected(ok.error());
    if (auto ok = check_agency(h.data_agency, "data agency", "data agency"); !ok) return std::unexpected(ok.error());
    if (auto ok = check_time(h.solution_start, "solution start"); !ok) return std::unexpected(ok.error());
    if (auto ok = check_time(h.solution_end, "solution end"); !ok) return std::unexpected(ok.error());

    std::string line = "%=BIA ";
    line += h.version;
    line += ' ';
    pad_left_aligned(line, *h.file_agency, 3);
    line += ' ';
    line += *h.creation_time;
    line += ' ';
    pad_left_aligned(line, *h.data_agency, 3);
    line += ' ';
    line += *h.solution_start;
    line += ' ';
    line += *h.solution_end;
    line += ' ';
    line += mode_letter;
    char count[16];
    // A count of 42 is written as 00000042 after a blank. The limit above keeps this at nine
    // characters and a terminator, within the buffer.
    std::snprintf(count, sizeof count, " %08zu", record_count);
    line += count;
    return line;
}

std::expected<std::string, BiasError> format_info_row(const BiasInfoRow& row, std::size_t keyword_width) {
    const auto control = [](char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); };
    // A line break inside a keyword or value would split the row into two lines, so control
    // characters are refused before anything else.
    if (any_code_point(row.keyword, control) || any_code_point(row.value, control)) {
        return std::unexpected(BiasError::invalid_input("header row", "contains control character"));
    }
    // The reader ends the keyword at the first white space, so a keyword containing some would
    // lose its tail to the value. Refusing empty text here also makes the front() below valid.
    if (row.keyword.empty() || any_code_point(row.keyword, validate::is_unicode_white_space)) {
        return std::unexpected(BiasError::invalid_input("header row", "keyword is not one token"));
    }
    const char first = row.keyword.front();
    if (first == '*' || first == '+' || first == '%' || first == '-') {
        return std::unexpected(BiasError::invalid_input("header row", "keyword reads as a control line"));
    }
    std::string line = " ";
    // Without a value the keyword is not padded, so the row has no trailing blanks.
    if (row.value.empty()) {
        line += row.keyword;
        return line;
    }
    // A keyword longer than the width is not cut; its value then follows after a single blank.
    pad_left_aligned(line, row.keyword, keyword_width);
    line += ' ';
    line += row.value;
    return line;
}

std::expected<std::string, BiasError> write_generated_bias_sinex(const BiasSet& set) {
    // Missing metadata is reported before any text is built, in the order header, mode, time
    // system.
    if (!set.header.sinex) return std::unexpected(BiasError{BiasError::MissingWriterMetadata{"sinex header"}});
    if (!set.mode) return std::unexpected(BiasError{BiasError::MissingWriterMetadata{"mode"}});
    if (!set.time_scale) return std::unexpected(BiasError{BiasError::MissingWriterMetadata{"time system"}});
    const std::optional<std::string_view> label = time_system_label(*set.time_scale);
    if (!label) return std::unexpected(BiasError{BiasError::UnsupportedTimeSystem{set.time_scale}});
    const bool absolute = *set.mode == BiasMode::Absolute;

    std::string out;
    // The count in the header matches the rows below, because each record gives one row or the
    // whole call fails.
    auto head = format_sinex_header_line(*set.header.sinex, absolute ? 'A' : 'R', set.records.size());
    if (!head) return std::unexpected(head.error());
    out += *head;
    out += '\n';

    out += "+FILE/REFERENCE\n";
    for (const BiasInfoRow& row : set.header.reference) {
        auto line = format_info_row(row, 18);
        if (!line) return std::unexpected(line.error());
        out += *line;
        out += '\n';
    }
    out += "-FILE/REFERENCE\n";

    out += "+BIAS/DESCRIPTION\n";
    bool has_mode = false;
    bool has_time_system = false;
    for (const BiasInfoRow& row : set.header.description) {
        auto line = format_info_row(row, 39);
        if (!line) return std::unexpected(line.error());
        out += *line;
        out += '\n';
        // Remembers whether the set has its own mode and time system rows. Those are written as
        // they stand, and a row is made from the set's fields only where one is absent, so neither
        // keyword is added twice.
        has_mode = has_mode || row.keyword == "BIAS_MODE";
        has_time_system = has_time_system || row.keyword == "TIME_SYSTEM";
    }
    if (!has_mode) {
        out += ' ';
        pad_left_aligned(out, "BIAS_MODE", 39);
        out += ' ';
        out += absolute ? "ABSOLUTE" : "RELATIVE";
        out += '\n';
    }
    if (!has_time_system) {
        out += ' ';
        pad_left_aligned(out, "TIME_SYSTEM", 39);
        out += ' ';
        out += *label;
        out += '\n';
    }
    out += "-BIAS/DESCRIPTION\n";

    out += "+BIAS/SOLUTION\n";
    out += kSolutionHeading;
    out += '\n';
    for (const BiasRecord& record : set.records) {
        auto line = solution_line(record);
        if (!line) return std::unexpected(line.error());
        // No line break is added here, unlike after the header rows, because solution_line ends
        // its row itself.
        out += *line;
    }
    out += "-BIAS/SOLUTION\n";
    out += "%=ENDBIA\n";
    return out;
}

std::expected<std::string, BiasError> write_bias_sinex(const BiasSet& set) {
    // For a set read from this format the kept lines decide the output, so changes made to its
    // records do not show in it.
    if (set.source_format == BiasSourceFormat::BiasSinex) return restate_source_text(set.source_lines);
    return write_generated_bias_sinex(set);
}

std::expected<std::vector<std::uint8_t>, BiasError> write_bias_sinex_bytes(const BiasSet& set) {
    // Takes the byte version, so lines that are not valid UTF-8 come back unchanged where
    // write_bias_sinex would fail.
    if (set.source_format == BiasSourceFormat::BiasSinex) return restate_source_bytes(set.source_lines);
    auto text = write_generated_bias_sinex(set);
    if (!text) return std::unexpected(text.error());
    return std::vector<std::uint8_t>(text->begin(), text->end());
}

}  // namespace veldrian_core::bias
