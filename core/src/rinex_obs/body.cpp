// The RINEX 3/4 body layout, and the operations both body layouts share:
// value reading, event application, special records and epoch storing.
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "format/columns.hpp"
#include "interrupt/interrupt.hpp"
#include "rinex_obs/codes_v2.hpp"
#include "rinex_obs/events.hpp"
#include "rinex_obs/fields.hpp"
#include "rinex_obs/reader.hpp"

namespace veldrian_core::rinex_obs::detail {

namespace {

Error parse_error(std::string message) { return Error::parse(std::move(message)); }

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Tests only the shape: a letter, then one or two digits in columns 2-3, so "G05" and "G 5" both
// pass, and so does a letter no system uses. parse_body relies on it twice, to accept a record and
// to notice that the next one has begun while it collects continuation lines.
bool looks_like_satellite_record(std::string_view line) {
    if (line.size() < 3 || !is_letter(line[0])) return false;
    const std::string_view n = trim(line.substr(1, 2));
    if (n.empty() || n.size() > 2) return false;
    for (char c : n) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// The number of 16-column value fields after column 3; a last partial field
// counts when it has at least 14 columns.
std::size_t counted_fields(std::size_t length) {
    // Lengths are counted from column 4 on: 35 columns leave 32, two whole fields; 33 leave 30,
    // which is one field and 14 columns more, so two again, the second without indicators; 30
    // leave 27, so one field, and the 11 columns over are left to check_record_piece.
    if (length <= 3) return 0;
    const std::size_t rest = length - 3;
    return rest / 16 + (rest % 16 >= 14 ? 1 : 0);
}

// A view of the line with every non-ASCII character as one blank.
std::string_view ascii_view(std::string_view line, std::string& storage) {
    // The result views either the caller's line or `storage`, so it lasts only until `storage` is
    // written again. Two lines held at the same time need two storage strings.
    if (is_ascii(line)) return line;
    storage = ascii_fixed_columns(line);
    return storage;
}


// Indexed by the number of decimals read, 0 to 3. fast_fixed_value gives up at a fourth decimal,
// before the index could leave the table.
constexpr double kPow10[4] = {1.0, 10.0, 100.0, 1000.0};

// The usual F14.3 text (optional minus, digits, at most three decimals)
// read exactly without the general parser; none when the text is anything
// else, which the general path then reads.
std::optional<double> fast_fixed_value(std::string_view t) {
    bool negative = false;
    std::size_t i = 0;
    if (i < t.size() && t[i] == '-') {
        negative = true;
        ++i;
    }
    // All digits are gathered into one integer and divided once at the end: "-1234.567" gives m =
    // 1234567 with 3 decimals, then 1234567 / 1000, negated. With at most 15 significant digits
    // both operands are exact doubles, so the one division rounds to the nearest double, as a
    // correctly rounding general parser would.
    std::int64_t m = 0;
    std::size_t int_digits = 0, frac_digits = 0, significant = 0;
    bool point = false;
    std::int64_t int_part = 0;
    for (; i < t.size(); ++i) {
        const char c = t[i];
        if (c == '.') {
            if (point) return std::nullopt;
            point = true;
            continue;
        }
        if (c < '0' || c > '9') return std::nullopt;
        if (point) {
            if (++frac_digits > 3) return std::nullopt;
        } else {
            ++int_digits;
            int_part = int_part * 10 + (c - '0');
            // Bounds a run of leading zeros too, which the significant-digit count does not see.
            // The test follows the multiplication, so int_part can reach 16 digits, still well
            // inside 64 bits.
            if (int_digits > 15) return std::nullopt;
        }
        m = m * 10 + (c - '0');
        // Counting starts at the first nonzero digit and then takes in zeros as well: "0.001" has
        // one significant digit, "100.5" has four.
        if (m != 0 && ++significant > 15) return std::nullopt;
    }
    // A lone minus sign or a lone point gets this far and holds no number.
    if (int_digits + frac_digits == 0) return std::nullopt;
    // Written with three decimals the value must fit the 14-column field.
    std::size_t printed_int = 1;
    // Digits are counted as printing would give them, so leading zeros drop out and zero still
    // takes one.
    for (std::int64_t v = int_part; v >= 10; v /= 10) ++printed_int;
    // The 4 stands for the point and three decimals. Ten integer digits fit without a sign (10 + 4
    // = 14) and nine with a minus; a longer number goes to the general path, whose own
    // 14-character test decides.
    if ((negative ? 1 : 0) + printed_int + 4 > 14) return std::nullopt;
    double v = static_cast<double>(m) / kPow10[frac_digits];
    return negative ? -v : v;
}

// One physical line of a satellite record, of which `taken` value fields
// are read while `owed` are still wanted (the first being code
// `first_field` of `codes`): text after the fields read is past the
// record's last field where none is owed, else a value cut short. A
// continuation line names no satellite in its first columns.
std::expected<void, Error> check_record_piece(std::string_view text, std::size_t taken, std::size_t owed,
                                              std::size_t first_field, const std::vector<std::string>& codes,
                                              bool continuation, std::uint64_t line_number) {
    // The first three columns of a continuation are dropped when it is joined to its record, so
    // anything written there has to be refused here or it would be lost.
    if (continuation && !is_blank(text.substr(0, std::min<std::size_t>(3, text.size())))) {
        return std::unexpected(parse_error("RINEX OBS line " + std::to_string(line_number) +
                                           " does not read as a satellite record: " + quoted(text)));
    }
    // First column index after the fields taken, and also the one-based number of the last column
    // they fill: two fields end at 3 + 32 = 35.
    const std::size_t end = 3 + 16 * taken;
    if (text.size() <= end || is_blank(text.substr(end))) return {};
    // In range for `codes` in the cut-value branch: there `taken` is below `owed`, and parse_body
    // passes as `owed` the codes left from `first_field` on.
    const std::size_t field = first_field + taken;
    if (taken == owed) return std::unexpected(past_last_field_error(line_number, end, text));
    // A continuation's part field is not taken into the record at all.
    if (continuation || cut_value(text, end)) {
        return std::unexpected(cut_value_error(line_number, field, codes[field], text));
    }
    return {};
}

}  // namespace

std::expected<void, Error> check_repeated_satellite(const SatelliteValues& values, const GnssSatelliteId& sat,
                                                    std::uint64_t line_number, std::string_view line) {
    // Has to run before the record is stored, since parse_body stores with insert_or_assign and a
    // second record would replace the first without a trace.
    if (!values.contains(sat)) return {};
    return std::unexpected(parse_error("RINEX OBS line " + std::to_string(line_number) +
                                       " is a second record of satellite " + sat.token() + " in one epoch, in " +
                                       quoted(line)));
}

namespace {

// The decimals of a value's text: none without a point.
std::optional<std::size_t> decimals_of(std::string_view value) {
    // "12.345" gives 3 and "12." gives 0, which cut_value tells apart from no point at all only to
    // treat both as cut.
    const std::size_t point = value.find('.');
    if (point == std::string_view::npos) return std::nullopt;
    return value.size() - point - 1;
}

// Whether a value field before `start` (fields every 16 columns) holds a
// value written with fewer than three decimals.
bool writes_short_decimals(std::string_view line, std::size_t start) {
    // The remainder finds the column of the line's first field from any later one: a field at 35
    // gives 3, so the loop looks at 3 and 19 and stops before 35. Where fields start at multiples
    // of 16 the remainder is 0.
    for (std::size_t at = start % 16; at + 14 <= start; at += 16) {
        const std::string_view t = trim(line.substr(at, 14));
        if (t.empty()) continue;
        if (auto d = decimals_of(t); d && *d < 3) return true;
    }
    return false;
}

}  // namespace

// Whether a value field of the line other than the one at `start` holds
// three decimals with its point in the field's eleventh column.
bool writes_full_decimals(std::string_view line, std::size_t start) {
    for (std::size_t at = start % 16; at + 14 <= line.size(); at += 16) {
        if (at == start) continue;
        const char* f = line.data() + at;
        // The loop condition keeps at least 14 columns in view, so index 13, the last decimal, can
        // be read.
        if (f[10] == '.' && f[13] >= '0' && f[13] <= '9' && f[11] != ' ' && f[12] != ' ') return true;
    }
    return false;
}

bool cut_value(std::string_view line, std::size_t start) {
    if (!format::columns::cut_inside(line, start, start + 14)) return false;
    const auto decimals = decimals_of(trim(line.substr(start)));
    // Text that stops before its point, or right on it, counts as cut whatever the rest of the
    // line looks like.
    if (!decimals || *decimals == 0) return true;
    // One or two decimals are ambiguous, so the earlier fields decide. A line ending in "1234.5"
    // is cut after a "2000.125", but is taken as written after a "2000.5", because that writer
    // leaves decimals off.
    return *decimals < 3 && !writes_short_decimals(line, start);
}

// `field` counts from zero and is printed from one: field 0 with code C1C reads "observation field
// 1 (C1C)". An empty code leaves the brackets out.
Error cut_value_error(std::uint64_t line_number, std::size_t field, std::string_view code, std::string_view line) {
    return parse_error("RINEX OBS line " + std::to_string(line_number) + " ends inside observation field " +
                       std::to_string(field + 1) + (code.empty() ? "" : " (" + std::string(code) + ")") +
                       ", whose number lost its last digits, in " + quoted(line));
}

namespace {

// Whether a value field of the line other than the one at `start` carries a
// signal-strength digit.
bool carries_strength_elsewhere(std::string_view line, std::size_t start) {
    for (std::size_t at = start % 16; at + 16 <= line.size(); at += 16) {
        if (at != start && line[at + 15] >= '0' && line[at + 15] <= '9') return true;
    }
    return false;
}

}  // namespace

std::expected<void, Error> check_value_columns(std::string_view line, std::size_t start, std::uint64_t line_number,
                                               std::size_t field, std::string_view code, bool full_elsewhere) {
    // A start past the line's end gives an empty text, which holds nothing to check. Text shorter
    // than 14 columns skips both column tests below, since a line ending inside a value is for
    // cut_value to judge.
    const std::string_view text = line.substr(std::min(start, line.size()), 14);
    const std::string_view t = trim(text);
    const auto refuse = [&](const std::string& what) {
        return std::unexpected(parse_error("RINEX OBS line " + std::to_string(line_number) + " observation field " +
                                           std::to_string(field + 1) +
                                           (code.empty() ? "" : " (" + std::string(code) + ")") + " " + what +
                                           ": a value off its columns, whose digits and flags would read as "
                                           "others, in " +
                                           quoted(line)));
    };
    // A writer may leave off trailing decimals, keeping the point in the
    // field's eleventh column or the number right-aligned; one that writes
    // three decimals in the line's other fields shows that a short value
    // right-aligned among them was moved.
    if (!t.empty() && text.size() == 14) {
        // Index 10 is the field's eleventh column. For "        1234.5" the point is at index 12
        // and the last column is filled, so it passes as a short right-aligned number, unless
        // another field of the line, or `full_elsewhere`, shows three decimals; then it is refused
        // with its point in column 13.
        const std::size_t point = text.find('.');
        const bool short_right_aligned = point != std::string_view::npos && point > 10 && text[13] != ' ' &&
                                         !full_elsewhere && !writes_full_decimals(line, start);
        if (point == std::string_view::npos ? text[13] == ' ' : point != 10 && !short_right_aligned) {
            return refuse("holds " + quoted(t) + " with " +
                          (point == std::string_view::npos ? std::string("no point, short of its last column")
                                                           : "its point in column " + std::to_string(point + 1)) +
                          " of its F14.3 field, not 11");
        }
    }
    // Needs a field before this one, which the comparison on `start` ensures. A number that begins
    // in its first column, after a value with both indicators blank, on a line where other values
    // do carry a strength, has the shape of an indicator pushed right into this field.
    if (text.size() == 14 && text[0] != ' ' && start >= 16 + start % 16) {
        const std::string_view before = line.substr(start - 16, 16);
        if (!is_blank(before.substr(0, 14)) && before[14] == ' ' && before[15] == ' ' &&
            carries_strength_elsewhere(line, start - 16)) {
            return refuse("holds " + quoted(t) + " from its first column, after a value with neither indicator");
        }
    }
    for (std::size_t k = 0; k < 2; ++k) {
        const std::size_t at = start + 14 + k;
        // Lines may end before the indicators; columns not there count as blank.
        if (at >= line.size()) break;
        const char c = line[at];
        if (c == ' ' || (c >= '0' && c <= '9')) continue;
        return refuse(std::string(k == 0 ? "has loss-of-lock indicator " : "has signal-strength indicator ") +
                      quoted(std::string_view(&line[at], 1)) + ", not a digit");
    }
    return {};
}

void Parser::note_undefined_lli(std::uint8_t lli, std::uint64_t line_number) {
    // An LLI of 8 or 9 sets a bit no version defines: kept as read, as the
    // lint reports it, and named at its line.
    if (lli != 8 && lli != 9) return;
    format::RecordRef at;
    at.line = line_number;
    // The epoch being read is stored only after its records, so the present size is the index it
    // will have.
    at.record_index = epochs.size();
    block.diagnostics.push_warning(format::Warning{std::move(at), format::WarningKind::Mismatch});
}

// Looks for values whose strength digit seems to stand in the loss-of-lock column. The same
// satellite in the epoch before is the first witness: if its value at this position carried a
// strength alone, the change is noted. Without such a value, other values of the same kind in this
// record decide. It only adds warnings; the values stay as read. `lines` must not be empty and
// `per_line` must not be zero.
void Parser::note_moved_strengths(const GnssSatelliteId& sat, const std::vector<ObsValue>& values,
                                  const std::vector<std::string>& codes, std::span<const std::uint64_t> lines,
                                  std::size_t per_line) {
    const auto strength_only = [](const ObsValue& v) { return v.value && v.ssi && !v.lli; };
    const auto lock_only = [](const ObsValue& v) { return v.value && v.lli && !v.ssi; };
    // Per type letter (C, L, D, S): how many values carry a strength
    // alone, and how many a loss of lock alone.
    const auto kind = [&](std::size_t i) -> std::size_t {
        // Codes of another letter, and positions without a code, share slot 4, which the
        // comparison within one record leaves out because its members need not be alike.
        const char c = i < codes.size() && !codes[i].empty() ? codes[i][0] : ' ';
        return c == 'C' ? 0 : c == 'L' ? 1 : c == 'D' ? 2 : c == 'S' ? 3 : 4;
    };
    std::array<std::size_t, 5> strength{};
    std::array<std::size_t, 5> lock{};
    for (std::size_t i = 0; i < values.size(); ++i) {
        strength[kind(i)] += strength_only(values[i]) ? 1 : 0;
        lock[kind(i)] += lock_only(values[i]) ? 1 : 0;
    }
    const std::vector<ObsValue>* last = nullptr;
    bool looked = false;
    for (std::size_t i = 0; i < values.size(); ++i) {
        // A writer that sets a loss of lock alone on other values of the
        // kind writes this shape; a shift moves one value.
        if (!lock_only(values[i]) || lock[kind(i)] > 1) continue;
        // The satellite is looked up at most once, and only when a candidate turns up. The sizes
        // must agree because values are compared by position, and an event between the epochs may
        // have changed the code list.
        if (!looked) {
            looked = true;
            const auto it = epochs.empty() ? SatelliteValues::const_iterator{} : epochs.back().sats.find(sat);
            if (!epochs.empty() && it != epochs.back().sats.end() && it->second.size() == values.size()) {
                last = &it->second;
            }
        }
        // The condition is the whole of `last != nullptr && (*last)[i].value`. A previous epoch
        // that has no value here says nothing, so the record's own values are asked instead.
        const bool moved = last != nullptr && (*last)[i].value ? strength_only((*last)[i])
                                                               : kind(i) != 4 && strength[kind(i)] > 0;
        // Value i stands on physical line i / per_line: with five to a line, value 7 is on the
        // second. The minimum keeps the index inside `lines`.
        if (moved) note_mismatch(lines[std::min(i / per_line, lines.size() - 1)]);
    }
}

void Parser::note_mismatch(std::uint64_t line_number) {
    format::RecordRef at;
    at.line = line_number;
    at.record_index = epochs.size();
    block.diagnostics.push_warning(format::Warning{std::move(at), format::WarningKind::Mismatch});
}

// Adds " (line N)" only to a parse error that names no line yet, so passing an error through twice
// changes nothing the second time. Errors of other kinds keep their type and text.
Error at_header_line(const Error& error, std::uint64_t line_number) {
    const auto* p = error.get_if<error::Parse>();
    if (p == nullptr || !p->message.starts_with("RINEX OBS ") || p->message.starts_with("RINEX OBS line ") ||
        p->message.find(" (line ") != std::string::npos) {
        return error;
    }
    return parse_error(p->message + " (line " + std::to_string(line_number) + ")");
}

Error at_value_line(const Error& error, std::uint64_t line_number) {
    const auto* p = error.get_if<error::Parse>();
    constexpr std::string_view kHead = "RINEX OBS ";
    if (p == nullptr || !p->message.starts_with(kHead) || p->message.starts_with("RINEX OBS line ")) return error;
    return parse_error("RINEX OBS line " + std::to_string(line_number) + ": " + p->message.substr(kHead.size()));
}

Error past_last_field_error(std::uint64_t line_number, std::size_t last_column, std::string_view line) {
    return parse_error("RINEX OBS line " + std::to_string(line_number) + " holds text past column " +
                       std::to_string(last_column) + " that no field reads, in " + quoted(line));
}

std::expected<void, Error> check_last_column(std::string_view line, std::uint64_t line_number) {
    if (line.size() <= 80 || is_blank(line.substr(80))) return {};
    return std::unexpected(past_last_field_error(line_number, 80, line));
}

// Asked of lines outside any epoch. Without it a second header would be passed over as stray
// lines, and the epochs after it would be read under the first header's code lists.
std::expected<void, Error> check_second_header(std::string_view line, std::uint64_t line_number) {
    if (line.size() <= 60 || header_label(line) != "RINEX VERSION / TYPE") return {};
    return std::unexpected(parse_error("RINEX OBS line " + std::to_string(line_number) +
                                       " begins a second header, so the file is two files joined: the records "
                                       "after it are not the first header's; read each file on its own, in " +
                                       quoted(line)));
}

std::expected<void, Error> check_epoch_field_cut(std::string_view line, std::uint64_t line_number,
                                                 const EpochField& field) {
    // `start` counts from zero and `end` is exclusive, so a field from 2 to 6 is named as columns
    // 3-6.
    if (!format::columns::cut_inside(line, field.start, field.end)) return {};
    return std::unexpected(parse_error("RINEX OBS line " + std::to_string(line_number) + " ends inside its " +
                                       field.name + " field, columns " + std::to_string(field.start + 1) + "-" +
                                       std::to_string(field.end) + ", in " + quoted(line)));
}

// Call it only once the declared records have been taken, and only when `count_columns` is set,
// since the message reads it. A count of 12 cut to 1 takes one record, and the next line is then
// another record rather than a blank, an epoch line or the end of the file.
std::expected<void, Error> check_count_runs_on(LineSource& lines, std::string_view line, std::uint64_t line_number,
                                               const EpochHeader& head) {
    const auto next = lines.next();
    if (!next) return {};
    // The line was only looked at; the caller's loop still has to read it.
    lines.put_back(*next);
    if (is_blank(*next) || next->front() == '>') return {};
    return std::unexpected(parse_error("RINEX OBS line " + std::to_string(line_number) + " ends inside its " +
                                       "satellite count field, columns " + std::to_string(head.count_columns->first + 1) +
                                       "-" + std::to_string(head.count_columns->second) + ", and records run on past the " +
                                       std::to_string(head.count) + " it declares, in " + quoted(line)));
}

void Parser::note_repeated_epoch(const EpochHeader& head, std::uint64_t line_number) {
    // Events are left out: several may share one instant, or have none.
    if (!head.time || (head.flag != 0 && head.flag != 1)) return;
    const ObsEpochTime& t = *head.time;
    // The set spans the whole body, so a repeat is found however far apart the two epochs are.
    // Missing picoseconds count as 0, and epochs that differ in picoseconds alone are separate
    // instants. The repeated epoch is still read and stored; only a warning marks it.
    if (observed_instants.emplace(t.year, t.month, t.day, t.hour, t.minute, t.second, head.picoseconds.value_or(0))
            .second) {
        return;
    }
    format::RecordRef at;
    at.line = line_number;
    at.record_index = epochs.size();
    block.diagnostics.push_warning(format::Warning{std::move(at), format::WarningKind::Overlap});
}

std::expected<void, Error> Parser::read_body(LineSource& lines, bool rinex2_layout) {
    auto read = rinex2_layout ? parse_body_v2(lines) : parse_body(lines);
    if (!read) {
        // A refusal names the line the reader stopped at, where its message
        // does not name one itself.
        const auto* p = read.error().get_if<error::Parse>();
        const std::uint64_t at = lines.line_number();
        // A line stopped at that is no epoch line, where one was due,
        // follows an epoch whose records ran out of step.
        const std::uint64_t first =
            at == epoch_line_number && !epoch_line_plausible ? previous_epoch_line_number : epoch_line_number;
        const std::string span = first > 0 && first < at
                                     ? "in the epoch of lines " + std::to_string(first) + "-" + std::to_string(at)
                                     : std::string();
        if (p && at > 0 && !p->message.starts_with("RINEX OBS line ") &&
            !p->message.starts_with("RINEX OBS epoch line at line ")) {
            // `p` points into the error being replaced; the new message is built in full before
            // the assignment ends that error's life.
            read = std::unexpected(
                parse_error(p->message + " (line " + std::to_string(at) + (span.empty() ? "" : ", " + span) + ")"));
        } else if (p && !span.empty() && p->message.starts_with("RINEX OBS line ")) {
            // The line named is where the epoch stopped reading; a line lost
            // or glued before it is inside the span.
            read = std::unexpected(parse_error(p->message + " (" + span + ")"));
        }
    }
    // Takes precedence over whatever the body reader returned, success included, because the
    // columns after such a byte cannot be relied on and any other error may only follow from it.
    if (const auto at = lines.control_line()) {
        const std::string_view text = lines.control_text();
        std::size_t column = 0;
        // The casts matter where char is signed: a byte of 0x80 or more would compare as negative
        // and be taken for a control byte.
        while (column < text.size() && static_cast<unsigned char>(text[column]) >= 0x20 &&
               static_cast<unsigned char>(text[column]) != 0x7F) {
            ++column;
        }
        char byte[8];
        std::snprintf(byte, sizeof byte, "0x%02X", static_cast<unsigned>(static_cast<unsigned char>(text[column])));
        return std::unexpected(parse_error("RINEX OBS line " + std::to_string(*at) + " holds the control byte " +
                                           byte + " at column " + std::to_string(column + 1) +
                                           ", which moves the columns after it, in " + quoted(text)));
    }
    return read;
}

void Parser::push_stray_lines_skip(std::string_view first, std::uint64_t line_number) {
    format::RecordRef at;
    at.line = line_number;
    const std::string_view text = trim(first);
    // One skip stands for a whole stretch of stray lines, named by the first of them, trimmed and
    // held to 80 characters.
    block.diagnostics.push_skip(
        format::Skip{std::move(at), format::SkipReason::unknown_block(text.substr(0, std::min<std::size_t>(text.size(), 80)))});
}

// An entry that names the code wins over one for the whole system, wherever each stands in the
// list. With 10 for all GPS codes and 100 for L1C, L1C gets 100 and C1C gets 10; a system with no
// entry gets 1.
double Parser::scale_factor(GnssSystem system, std::string_view code) const {
    if (active_scales.empty()) return 1.0;
    for (const auto& s : active_scales) {
        if (s.system != system) continue;
        for (const auto& c : s.codes) {
            if (c == code) return s.factor;
        }
    }
    // Runs only after every entry has been searched for the code itself; an empty code list means
    // the whole system.
    for (const auto& s : active_scales) {
        if (s.system == system && s.codes.empty()) return s.factor;
    }
    return 1.0;
}

// Three outcomes: an error, an empty optional for a blank field, or the value divided by its scale
// factor. Errors here name no line; the caller adds it.
std::expected<std::optional<double>, Error> Parser::read_value(std::string_view field, double factor,
                                                               std::string_view line, bool check_place) const {
    const std::string_view t = trim(field);
    if (t.empty()) return std::optional<double>{};
    // A writer may leave off trailing decimals, never move the point: it
    // stands in the field's eleventh column, or a number without one ends
    // in the field's last. The caller names the field that breaks it.
    if (check_place && field.size() == 14 && field[10] != '.' &&
        (t.find('.') != std::string_view::npos || field[13] == ' ')) {
        return std::unexpected(parse_error("RINEX OBS observation value " + quoted(t) + " off its F14.3 columns"));
    }
    // The fast path makes the same promises as the slow one only for an unscaled value: at most
    // three decimals and a fit in 14 columns.
    if (factor == 1.0) {
        if (auto v = fast_fixed_value(t)) return std::optional<double>(*v);
    }
    auto v = strict_f64_token(t, "observation.value", line);
    if (!v) return std::unexpected(v.error());
    // The stored value must give its field back: it is scaled, printed with three decimals and
    // read again. With factor 10, "1234.567" is stored as 123.4567 and prints as it was. With
    // factor 1, "1.23456" prints as "1.235", reads back as another number and is refused.
    const double stored = *v / factor;
    char text[64];
    const int n = std::snprintf(text, sizeof text, "%.3f", stored * factor);
    // snprintf returns the full length even when the buffer is too small, so a text cut off by the
    // buffer fails here and is not read back.
    bool ok = n > 0 && n <= 14;
    if (ok) {
        const double back = std::strtod(text, nullptr) / factor;
        ok = back == stored;
    }
    if (!ok) {
        return std::unexpected(parse_error("RINEX OBS observation value " + num(stored) +
                                           " is not representable in its F14.3 field in " + quoted(line)));
    }
    return std::optional<double>(stored);
}

std::expected<std::vector<std::string>, Error> take_special_records(LineSource& lines, std::size_t count,
                                                                   bool header_records) {
    std::vector<std::string> out;
    // `count` comes from the file, so nothing is reserved for it; a count far too large simply
    // runs into the end of the text.
    for (std::size_t k = 0; k < count; ++k) {
        auto line = lines.next();
        if (!line) return std::unexpected(parse_error("RINEX OBS event record truncated"));
        if (header_records) {
            if (auto r = check_last_column(*line, lines.line_number()); !r) return std::unexpected(r.error());
            if (header_label(event_record_line(*line)).empty()) {
                return std::unexpected(parse_error("RINEX OBS line " + std::to_string(lines.line_number()) +
                                                   " is an event's header record without its label in columns "
                                                   "61-80, in " + quoted(*line)));
            }
        }
        out.emplace_back(*line);
    }
    return out;
}

std::expected<void, Error> Parser::store_event(ObsEpoch epoch, std::uint64_t line_number) {
    // `last_event_line` is set only while the last stored epoch is an event, so `epochs.back()`
    // exists and is that event. The same event after an observation epoch is accepted.
    if (last_event_line && epochs.back() == epoch) {
        return std::unexpected(parse_error("RINEX OBS line " + std::to_string(line_number) + " repeats the event of line " +
                                           std::to_string(*last_event_line) + ", records and all"));
    }
    // Storing clears `last_event_line`, so the line has to be set afterwards.
    store_epoch(std::move(epoch));
    last_event_line = line_number;
    return {};
}

void Parser::store_epoch(ObsEpoch epoch) {
    last_event_line.reset();
    epochs.push_back(std::move(epoch));
    // `epochs` and `epoch_segments` run in step; assemble uses the index to find the code list
    // each epoch was read under. At least one segment must exist before the first epoch is stored.
    epoch_segments.push_back(segments.size() - 1);
}

std::expected<void, Error> Parser::apply_event(const std::vector<std::string>& records, std::uint64_t first_line) {
    // `in_force` carries the header state from event to event, and the lists used for reading are
    // refreshed from it below, only where the event changed them.
    auto applied = apply_event_records_detailed(in_force, records, first_line);
    if (!applied) {
        if (auto p = applied.error().get_if<error::Parse>()) {
            return std::unexpected(
                parse_error("RINEX OBS epoch " + std::to_string(epochs.size()) + " event records: " + p->message));
        }
        return std::unexpected(applied.error());
    }
    if (applied->scale_factors_changed) active_scales = in_force.scale_factors;
    if (applied->code_lists_changed) {
        if (major == 2) {
            active_v2_types = in_force.rinex2_types;
            // The per-system lists were derived from the old types; emptying them makes
            // ensure_rinex2_system_obs_codes derive each anew when its next satellite comes.
            active_codes.clear();
        } else {
            active_codes = in_force.declared_obs_codes;
        }
        // Epochs already stored keep their earlier segment. The event itself is stored after this,
        // so it belongs to the new one.
        segments.push_back(CodeListSegment{active_v2_types, active_codes});
    }
    for (auto& s : applied->skips) block.diagnostics.push_skip(std::move(s));
    for (auto& w : applied->warnings) block.diagnostics.push_warning(std::move(w));
    return {};
}

std::expected<void, Error> Parser::ensure_rinex2_system_obs_codes(GnssSystem system) {
    // Recorded before the early return, since assemble builds its union lists for the systems in
    // this set.
    systems_met.insert(system);
    if (active_codes.contains(system)) return {};
    // RINEX 2 types name no system, so each system's codes are worked out when its first satellite
    // appears and kept until an event changes the types. A block without a version is read as
    // 2.11.
    active_codes.emplace(system, rinex2_system_obs_codes(system, active_v2_types, block.version.value_or(2.11)));
    return {};
}

std::expected<void, Error> Parser::parse_body(LineSource& lines) {
    // Three buffers because views overlap: `rec` may look into `storage` or `record` while the
    // line after it is examined through `cont_storage`.
    std::string storage;
    std::string record;
    std::string cont_storage;
    // Whether the lines since the last epoch already opened a stray stretch.
    bool stray = false;
    while (auto raw = lines.next()) {
        const std::string_view line = *raw;
        if (line.empty() || line.front() != '>') {
            if (auto r = check_second_header(line, lines.line_number()); !r) return r;
            // Blank lines are passed over and do not open a stretch.
            if (!stray && !is_blank(line)) {
                push_stray_lines_skip(line, lines.line_number());
                stray = true;
            }
            continue;
        }
        stray = false;
        interrupt::poll();
        // Kept because reading the records moves the line source on.
        const std::uint64_t epoch_line = lines.line_number();
        begin_epoch(lines);
        // The epoch line's fields end before column 80; a number past it
        // would read as the receiver clock offset.
        if (auto r = check_last_column(line, lines.line_number()); !r) return r;
        auto head = read_epoch_line_v3(line, policy);
        if (!head) return std::unexpected(head.error());
        note_repeated_epoch(*head, epoch_line);
        // A count the line ends inside is read as written (writers set one
        // digit a column short) unless records run on past it.
        const bool count_cut = head->count_columns &&
                               format::columns::cut_inside(line, head->count_columns->first, head->count_columns->second);
        if (head->clock_columns) {
            const EpochField clock{head->clock_columns->first, head->clock_columns->second, "receiver clock offset"};
            if (auto r = check_epoch_field_cut(line, epoch_line, clock); !r) return r;
        }
        ObsEpoch epoch;
        epoch.flag = head->flag;
        epoch.epoch = head->time;
        epoch.rcv_clock_offset_s = head->clock_offset;
        epoch.epoch_picoseconds = head->picoseconds;
        // The file's own count is kept, as the epoch may hold fewer satellites: skipped records
        // count towards it too.
        epoch.declared_record_count = head->count;
        // Flags 0, 1 and 6 are followed by satellite records and go on below; the others take
        // `count` lines as they stand, and only flags 2 to 5 are applied to the header in force.
        if (head->flag != 0 && head->flag != 1 && head->flag != 6) {
            auto special = take_special_records(lines, head->count, head->flag >= 2 && head->flag <= 5);
            if (!special) return std::unexpected(special.error());
            // An epoch line is never an event's record: the count ran past
            // the event's records (one deleted, or glued onto another).
            for (std::size_t k = 0; k < special->size(); ++k) {
                if ((*special)[k].starts_with('>')) {
                    return std::unexpected(parse_error(
                        "RINEX OBS line " + std::to_string(epoch_line + 1 + k) + " is an epoch line read as one of the " +
                        std::to_string(head->count) + " records of the event at line " + std::to_string(epoch_line)));
                }
            }
            if (head->flag >= 2 && head->flag <= 5) {
                if (auto r = apply_event(*special, epoch_line + 1); !r) return r;
            }
            // Moved out only after apply_event has read the records.
            epoch.special_records = std::move(*special);
            if (count_cut) {
                if (auto r = check_count_runs_on(lines, line, epoch_line, *head); !r) return r;
            }
            if (auto r = store_event(std::move(epoch), epoch_line); !r) return r;
            continue;
        }
        SatelliteValues values;
        for (std::size_t k = 0; k < head->count; ++k) {
            auto next = lines.next();
            if (!next) return std::unexpected(parse_error("RINEX OBS epoch truncated: missing satellite line"));
            std::string_view rec = ascii_view(*next, storage);
            if (!looks_like_satellite_record(rec)) {
                return std::unexpected(parse_error("RINEX OBS epoch truncated: expected satellite record"));
            }
            const std::uint64_t record_line = lines.line_number();
            // A blank after the letter and a digit in column 4, where the
            // first value's blank stands: the number moved a column right.
            if (rec.size() > 3 && rec[1] == ' ' && rec[2] >= '0' && rec[2] <= '9' && rec[3] >= '0' && rec[3] <= '9') {
                return std::unexpected(parse_error("RINEX OBS line " + std::to_string(record_line) +
                                                   " holds its satellite " + quoted(rec.substr(0, 4)) +
                                                   " a column off columns 1-3, in " + quoted(rec)));
            }
            auto sat = parse_satellite_token(rec.substr(0, 3));
            if (!sat) {
                // The token has the right shape but names no known satellite. Its continuation
                // lines go with it, up to the next epoch line or satellite record, which is put
                // back for the loop. The record still uses up one of the declared count.
                block.push_unrepresentable_satellite_skip(rec.substr(0, 3), record_line);
                while (auto after = lines.next()) {
                    std::string_view a = ascii_view(*after, cont_storage);
                    if ((!a.empty() && a.front() == '>') || looks_like_satellite_record(a)) {
                        lines.put_back(*after);
                        break;
                    }
                }
                continue;
            }
            if (major == 2) {
                if (active_v2_types.empty()) {
                    return std::unexpected(parse_error("RINEX OBS header has no # / TYPES OF OBSERV records"));
                }
                if (auto r = ensure_rinex2_system_obs_codes(sat->system); !r) return r;
            }
            auto codes_it = active_codes.find(sat->system);
            if (codes_it == active_codes.end()) {
                return std::unexpected(
                    parse_error("RINEX OBS satellite " + sat->token() + " uses undeclared observation system"));
            }
            // The reference stays good for the whole record, as nothing below changes
            // `active_codes`.
            const auto& codes = codes_it->second;
            const std::size_t n = codes.size();
            if (auto bad = check_record_piece(rec, std::min(counted_fields(rec.size()), n), n, 0, codes, false,
                                              record_line);
                !bad) {
                return std::unexpected(bad.error());
            }
            std::size_t f = counted_fields(rec.size());
            std::uint64_t piece_line = record_line;
            if (f < n) {
                record.assign(rec);
                rec = record;
                // Ends when every code has its field, the text ends, or another record or epoch
                // line follows. In the last two cases the fields still missing are simply empty,
                // as writers may leave off trailing blanks.
                while (f < n) {
                    auto after = lines.next();
                    if (!after) break;
                    std::string_view a = ascii_view(*after, cont_storage);
                    if ((!a.empty() && a.front() == '>') || looks_like_satellite_record(a)) {
                        lines.put_back(*after);
                        break;
                    }
                    // A part field the record ends in would be lost under the continuation.
                    if (record.size() > 3 + 16 * f && !is_blank(std::string_view(record).substr(3 + 16 * f))) {
                        return std::unexpected(cut_value_error(piece_line, f, codes[f], record));
                    }
                    piece_line = lines.line_number();
                    // Brings the record to the exact end of its last counted field, so the next
                    // one starts on its column. Two fields without the last indicators make 33
                    // columns and are padded to 35; blanks beyond are dropped.
                    record.resize(3 + 16 * f, ' ');
                    const std::size_t g = counted_fields(a.size());
                    const std::size_t take = std::min(g, n - f);
                    if (auto bad = check_record_piece(a, take, n - f, f, codes, true, lines.line_number()); !bad) {
                        return std::unexpected(bad.error());
                    }
                    // With 13 codes, 8 of them on the first line, up to 5 fields are taken here
                    // without the three leading columns, and they join at index 3 + 128 = 131.
                    if (take > 0 && a.size() > 3) record.append(a.substr(3, 16 * take));
                    f = counted_fields(record.size());
                    // Appending may have moved the string's memory, so the view is taken again.
                    rec = record;
                }
            }
            if (auto r = check_repeated_satellite(values, *sat, record_line, rec); !r) return r;
            // One entry for each code, in list order, whatever the line holds; assemble moves
            // values by these positions.
            std::vector<ObsValue> out(n);
            // Values written with a loss of lock and no strength: a strength
            // moved a column left makes one.
            unsigned lock_alone = 0;
            for (std::size_t i = 0; i < n; ++i) {
                const std::size_t start = 16 * i + 3;
                if (start >= rec.size()) break;
                ObsValue& v = out[i];
                auto value = read_value(columns_within(rec, start, 14), scale_factor(sat->system, codes[i]), rec);
                const std::uint8_t lli = indicator_code(rec, start + 14);
                const std::uint8_t ssi = indicator_code(rec, start + 15);
                // Both tests give 0 or 1, so this adds one for a lock digit beside a blank
                // strength.
                lock_alone += static_cast<unsigned>(lli != kBlankIndicator) & static_cast<unsigned>(ssi == kBlankIndicator);
                // A point off the field's eleventh column, or a digit in its
                // first: the shapes of a value moved a column.
                const bool moved_shape =
                    rec.size() >= start + 14 && ((rec[start + 10] >= '0' && rec[start + 10] <= '9') || rec[start] != ' ');
                // Most fields skip the column checks. One that failed to read or looks moved is
                // checked first, so a refusal names its line and field; if its columns are
                // accepted, a value that failed is read again without the place check, and an
                // error left after that is final.
                if (!value || !usual_indicators(lli, ssi) || moved_shape) {
                    if (auto r = check_value_columns(rec, start, record_line, i, codes[i]); !r) return r;
                    note_undefined_lli(lli, record_line);
                    // A short value right-aligned where the line's others are too.
                    if (!value) value = read_value(rec.substr(start, 14), scale_factor(sat->system, codes[i]), rec, false);
                    if (!value) return std::unexpected(at_value_line(value.error(), record_line));
                }
                v.value = *value;
                v.lli = indicator_of(lli);
                v.ssi = indicator_of(ssi);
            }
            // One such value is the trace of a single shift; several are taken as the writer's
            // habit. A count of one also means `n` is not zero, which the division by `per_line`
            // needs.
            if (lock_alone == 1) note_moved_strengths(*sat, out, codes, std::span(&record_line, 1), n);
            values.insert_or_assign(*sat, std::move(out));
        }
        if (count_cut) {
            if (auto r = check_count_runs_on(lines, line, epoch_line, *head); !r) return r;
        }
        (head->flag == 6 ? epoch.cycle_slips : epoch.sats) = std::move(values);
        // Stored even when no satellite was kept, so the epoch and its flag still appear in the
        // product.
        store_epoch(std::move(epoch));
    }
    return {};
}

}  // namespace veldrian_core::rinex_obs::detail
