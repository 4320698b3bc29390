// The SP3 reader: text checks, line cutting, the EOF record, header lines and
// the body records. A defect in a line it reads aborts the read with one
// Parse message; a few records are passed over and counted; structural facts
// that only exact validation judges are recorded, never refused.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "astro/time/civil.hpp"
#include "format/columns.hpp"
#include "format/cut_input.hpp"
#include "format/diagnostics.hpp"
#include "format/text_intake.hpp"
#include "format/utf8.hpp"
#include "interrupt/interrupt.hpp"
#include "sp3/fields.hpp"
#include "sp3/reader.hpp"
#include "sp3/sp3.hpp"
#include "sp3/text.hpp"
#include "validate/civil.hpp"
#include "validate/numbers.hpp"

namespace veldrian_core::sp3 {

namespace {

namespace fc = format::columns;
using astro::time::model::Instant;
using error::Error;
using format::RecordRef;
using format::Skip;
using format::SkipReason;

using Status = std::expected<void, Error>;

constexpr std::string_view kNoPositionForVelocity =
    "velocity record with no position record for its satellite at this epoch";

Error parse_error(std::string message) { return Error::parse(std::move(message)); }

// A decimal floating-point number in the standard syntax: optional sign,
// digits with an optional point and exponent, or the words for infinity and
// not-a-number.
std::optional<double> std_f64(std::string_view t) {
    if (t.empty()) return std::nullopt;
    std::string_view body = t;
    if (body.front() == '+') {
        body.remove_prefix(1);
        if (body.empty() || body.front() == '-' || body.front() == '+') return std::nullopt;
    }
    if (body.find('(') != std::string_view::npos) return std::nullopt;
    double value = 0.0;
    auto r = std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range) {
        // Out-of-range decimals round to infinity or zero like any reader.
        std::string copy(body);
        value = std::strtod(copy.c_str(), nullptr);
        return value;
    }
    if (r.ec != std::errc() || r.ptr != body.data() + body.size()) return std::nullopt;
    return value;
}

// A signed integer of the epoch and start fields: optional sign, digits.
template <class T>
std::optional<T> signed_int(std::string_view t) {
    if (t.empty()) return std::nullopt;
    std::string_view digits = t;
    bool negative = false;
    if (digits.front() == '+' || digits.front() == '-') {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty()) return std::nullopt;
    for (char c : digits) {
        if (!is_digit(c)) return std::nullopt;
    }
    // Parse the magnitude with the sign so that the minimum value fits.
    T value = 0;
    std::string text;
    if (negative) {
        text.reserve(digits.size() + 1);
        text.push_back('-');
        text.append(digits);
        auto r = std::from_chars(text.data(), text.data() + text.size(), value);
        if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return std::nullopt;
        return value;
    }
    auto r = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (r.ec != std::errc() || r.ptr != digits.data() + digits.size()) return std::nullopt;
    return value;
}

// An unsigned integer: optional "+", digits, no overflow.
template <class T>
std::optional<T> unsigned_int(std::string_view t) {
    auto v = validate::strict_int<T>(t, "");
    if (!v) return std::nullopt;
    return *v;
}

struct CivilFields {
    std::int64_t year = 0, month = 0, day = 0, hour = 0, minute = 0;
    double second = 0.0;
};

// Columns [start, end) of a line, clamped to its end. The reader's text is
// ASCII throughout, so this is the cut fc::raw_field makes.
std::string_view cut(std::string_view line, std::size_t start, std::size_t end) {
    const std::size_t s = start < line.size() ? start : line.size();
    const std::size_t e = end < line.size() ? end : line.size();
    if (s >= e) return {};
    return line.substr(s, e - s);
}

class Parser {
public:
    Status line(std::string_view line, std::size_t number);
    // `last_line`: the line the text ends in, where a file without its EOF
    // line is listed as ending short.
    // `first_line`: the first line of an epoch dropped by a cut, or 0.
    std::expected<Sp3, Error> finish(std::size_t last_line, std::size_t first_line = 0) &&;
    bool eof_seen() const { return p_.eof_seen; }
    // What the text intake passed over or converted, noted ahead of the
    // reader's own warnings.
    void note(const format::TextNotes& notes) { notes_ = notes; }

    // Body lines and the "%f" line. A position record is read out of line:
    // taken into line() it slows every line's dispatch.
    Status parse_epoch_line(std::string_view line, std::size_t number);
    [[gnu::noinline]] Status parse_position_line(std::string_view line, std::size_t number);
    Status parse_velocity_line(std::string_view line, std::size_t number);
    Status parse_pf_line(std::string_view line);

private:
    Status parse_line1(std::string_view line);
    Status parse_line2(std::string_view line);
    Status parse_satellite_line(std::string_view line, std::size_t number);
    Status parse_accuracy_line(std::string_view line);
    Status parse_pc_line(std::string_view line);
    Status parse_comment(std::string_view line, std::size_t number);
    void skip(std::size_t number, std::string_view token, SkipReason reason);
    void close_epoch();
    // parse_sv_token, with the usual "G07" form read here.
    std::optional<GnssSatelliteId> record_satellite(std::string_view t) const {
        if (t.size() == 3 && !is_digit(t[0]) && is_digit(t[1]) && is_digit(t[2])) {
            const auto system = id::system_from_letter(t[0]);
            const unsigned prn = static_cast<unsigned>(t[1] - '0') * 10 + static_cast<unsigned>(t[2] - '0');
            if (!system || prn == 0) return std::nullopt;
            return GnssSatelliteId{*system, static_cast<std::uint8_t>(prn)};
        }
        return parse_sv_token(t, version_);
    }
    bool listed(GnssSatelliteId s) const {
        return listed_[static_cast<std::size_t>(s.system)][s.prn];
    }
    // Refuses a second record of one kind for a satellite in the current
    // epoch: stored over the first it would hide it, and it is the trace a
    // lost epoch line leaves, the next epoch's records landing in this one.
    Status refuse_repeated_record(char record, GnssSatelliteId s, std::size_t number);
    // The same for a satellite whose records are skipped unread: a lost
    // epoch line leaves the same trace there, and an epoch of nothing but
    // skipped records would vanish without it.
    Status refuse_repeated_skipped(char record, std::string_view token, std::size_t number);
    Error repeated_record_error(char record, std::string_view token, std::size_t first, std::size_t number) const;
    Status refuse_repeated_epoch(double j2000, std::size_t number) const;

    // A file whose header lists its satellites out of satellite order
    // writes its records in that order too, and each record put in its place
    // among the epoch's sorted ones would move all those after it. Such a
    // file's records are held in file order and put in satellite order once,
    // when their epoch closes. A satellite has at most one record of each
    // kind in an epoch (a second is refused), so the lists come out as
    // placing each record in turn makes them.
    template <class T>
    using Held = std::vector<std::pair<GnssSatelliteId, T>>;
    static constexpr std::uint32_t kNotHeld = ~std::uint32_t{0};
    struct HeldAt {
        std::size_t epoch = 0;  // counted from 1; another epoch's entry holds nothing
        std::uint32_t state = kNotHeld;
        std::uint32_t clock = kNotHeld;
        std::uint32_t codes = kNotHeld;
    };
    HeldAt& held_at(GnssSatelliteId s) {
        HeldAt& at = held_at_[static_cast<std::size_t>(s.system)][s.prn];
        if (at.epoch != p_.epochs.size()) at = HeldAt{p_.epochs.size()};
        return at;
    }
    template <class T>
    static std::uint32_t hold(Held<T>& held, GnssSatelliteId s, T value) {
        held.emplace_back(s, std::move(value));
        return static_cast<std::uint32_t>(held.size() - 1);
    }
    template <class T>
    void put_in_order(Held<T>& held, SatelliteMap<T>& into);
    // Out of line, so that the reading of files in satellite order keeps
    // its shape.
    [[gnu::noinline]] void hold_state(GnssSatelliteId s, const std::array<double, 3>& position_m,
                                      std::optional<double> clock_s, Sp3Flags flags, Sp3AccuracyCodeGroup group,
                                      RawNode node);
    [[gnu::noinline]] void hold_clock(GnssSatelliteId s, Sp3ClockRecord record, Sp3AccuracyCodeGroup group);

    Sp3Parts p_;
    bool line1_seen_ = false;
    bool line2_seen_ = false;
    std::optional<Sp3Version> version_;
    std::optional<Sp3DataType> data_type_;
    std::optional<Sp3TimeSystem> time_system_;
    bool have_epoch_ = false;
    bool satellite_line_seen_ = false;
    std::size_t counted_slots_ = 0;
    std::size_t code_index_ = 0;
    std::vector<std::size_t> unreadable_slots_;
    std::vector<std::uint16_t> codes_;
    std::array<std::array<bool, 100>, 7> listed_{};
    // Per record kind and satellite, the epoch (counted from 1) and line of
    // its last record; an epoch other than the current one is no record.
    struct RecordSeen {
        std::size_t epoch = 0;
        std::size_t line = 0;
    };
    std::array<std::array<std::array<RecordSeen, 100>, 7>, 2> seen_{};
    struct SkippedSeen {
        char record;
        std::size_t epoch;
        std::size_t line;
        std::string token;
    };
    std::vector<SkippedSeen> skipped_seen_;
    std::vector<std::size_t> epoch_lines_;
    bool hold_records_ = false;
    Held<Sp3State> held_states_;
    Held<Sp3ClockRecord> held_clocks_;
    Held<Sp3RecordAccuracyCodes> held_codes_;
    Held<RawNode> held_nodes_;
    std::array<std::array<HeldAt, 100>, 7> held_at_{};
    // Each listed satellite's place in satellite order, and per place the
    // held record there: the epoch's records are put in order by one pass
    // over the places, without comparing satellites.
    std::array<std::array<std::uint32_t, 100>, 7> rank_{};
    std::vector<std::uint32_t> places_;
    double latest_epoch_j2000_ = 0.0;
    format::Diagnostics diagnostics_;
    format::TextNotes notes_;
};

inline Status Parser::refuse_repeated_record(char record, GnssSatelliteId s, std::size_t number) {
    RecordSeen& seen = seen_[record == 'P' ? 0 : 1][static_cast<std::size_t>(s.system)][s.prn];
    const std::size_t epoch = p_.epochs.size();
    if (seen.epoch == epoch) [[unlikely]] {
        return std::unexpected(repeated_record_error(record, s.token(), seen.line, number));
    }
    seen = RecordSeen{epoch, number};
    return {};
}

Status Parser::refuse_repeated_skipped(char record, std::string_view token, std::size_t number) {
    const std::size_t epoch = p_.epochs.size();
    if (!skipped_seen_.empty() && skipped_seen_.front().epoch != epoch) skipped_seen_.clear();
    for (const SkippedSeen& seen : skipped_seen_) {
        if (seen.record == record && seen.token == token) {
            return std::unexpected(repeated_record_error(record, token, seen.line, number));
        }
    }
    skipped_seen_.push_back(SkippedSeen{record, epoch, number, std::string(token)});
    return {};
}

Error Parser::repeated_record_error(char record, std::string_view token, std::size_t first, std::size_t number) const {
    return parse_error(std::string("SP3 ") + (record == 'P' ? "position" : "velocity") + " record for satellite " +
                       std::string(token) + " written twice in the epoch of line " + std::to_string(epoch_lines_.back()) +
                       ", at lines " + std::to_string(first) + " and " + std::to_string(number));
}

// Epochs nearly always ascend, so only one at or before the latest is
// looked for among those read.
Status Parser::refuse_repeated_epoch(double j2000, std::size_t number) const {
    if (p_.epochs_j2000_seconds.empty() || j2000 > latest_epoch_j2000_) return {};
    for (std::size_t k = 0; k < p_.epochs_j2000_seconds.size(); ++k) {
        if (p_.epochs_j2000_seconds[k] != j2000) continue;
        return std::unexpected(parse_error("SP3 epoch line at line " + std::to_string(number) +
                                           " repeats the epoch of line " + std::to_string(epoch_lines_[k])));
    }
    return {};
}

void Parser::skip(std::size_t number, std::string_view token, SkipReason reason) {
    RecordRef at;
    at.line = number;
    if (!token.empty() || reason.kind() != format::SkipReasonKind::UnsupportedRecordType) {
        at = std::move(at).with_satellite(token);
    }
    diagnostics_.push_skip(Skip{std::move(at), std::move(reason)});
}

// No field of any line reaches past column 80. Text there is a line whose
// break was lost: a record that no column reads, an epoch line whose
// records would land in the epoch before, a header line whose values would
// go unread. Correlation lines are skipped unread, so a record glued to one
// would vanish with it. A comment is kept whole, so it alone may run on. Either is refused where
// it stands rather than lost without a trace.
Status refuse_text_past_column_80(std::string_view line, std::size_t number) {
    if (line.size() <= 80 || trim_ascii(line.substr(80)).empty()) return {};
    return std::unexpected(parse_error("SP3 text past column 80 at line " + std::to_string(number) + ": " +
                                       quote_line(line)));
}

// The numbers after a record's vectors stand right-aligned in fixed
// columns; a line that ends inside one with text there lost its last digits
// and would read as another number. Lines of the usual lengths (60 columns,
// or 73 and more) end inside none.
Status refuse_cut_record_at(std::string_view line, std::size_t number, const char* record);
inline Status refuse_cut_record(std::string_view line, std::size_t number, const char* record) {
    if (line.size() == 60 || line.size() >= 73) return {};
    return refuse_cut_record_at(line, number, record);
}

Status refuse_cut_record_at(std::string_view line, std::size_t number, const char* record) {
    struct Field {
        std::size_t start, end;
        const char* name;
    };
    static constexpr Field kFields[] = {{46, 60, "clock"},
                                        {61, 63, "x accuracy exponent"},
                                        {64, 66, "y accuracy exponent"},
                                        {67, 69, "z accuracy exponent"},
                                        {70, 73, "clock accuracy exponent"}};
    for (const Field& f : kFields) {
        // Only a line that ends inside a field can be cut there.
        if (line.size() <= f.start || line.size() >= f.end || !fc::cut_inside(line, f.start, f.end)) continue;
        return std::unexpected(parse_error(std::string("SP3 ") + record + " record cut short inside its " + f.name +
                                           " field at line " + std::to_string(number) + ": " + quote_line(line)));
    }
    return {};
}

// A header line among the epochs: a second file joined after the first,
// whose header would replace the first one's under records it never
// described (the line-1 epoch count, the satellite list, the time system).
Error second_header_error(std::string_view line, std::size_t number) {
    return parse_error("SP3 header line after the epochs at line " + std::to_string(number) +
                       ": a second header, so the file is two files joined; read each on its own: " +
                       quote_line(line));
}

Status Parser::line(std::string_view line, std::size_t number) {
    // The first byte decides most tests below, without a call each.
    const char first = line.empty() ? '\0' : line[0];
    if (p_.eof_seen) {
        // An EOF record before the last epoch would leave every record after
        // it unread.
        if (!line.empty() && line[0] == '#' && !line.starts_with("##")) {
            return std::unexpected(second_header_error(line, number));
        }
        if (!line.empty() && (line[0] == '*' || line[0] == 'P' || line[0] == 'V')) {
            return std::unexpected(parse_error("SP3 record after the EOF record at line " + std::to_string(number) +
                                               ": " + quote_line(line)));
        }
        for (char c : line) {
            if (c != ' ') {
                p_.content_after_eof = true;
                break;
            }
        }
        return {};
    }
    if (first == 'E' && line.starts_with("EOF")) {
        bool blanks = line.size() <= 80;
        for (std::size_t i = 3; blanks && i < line.size(); ++i) blanks = line[i] == ' ';
        if (blanks) {
            p_.eof_seen = true;
        } else if (!p_.malformed_eof) {
            p_.malformed_eof = Sp3MalformedEof{number, line.size()};
        }
        return {};
    }
    if (!line.empty() && (line[0] == ' ' || line[0] == '\t' || line[0] == '\f' || line[0] == '\r')) {
        std::size_t i = 0;
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\f' || line[i] == '\r')) ++i;
        if (line.substr(i).starts_with("EOF")) {
            if (!p_.malformed_eof) p_.malformed_eof = Sp3MalformedEof{number, line.size()};
            return {};
        }
    }
    if (line.empty()) return {};
    const bool comment = first == '/' && line.starts_with("/*");
    if (!comment) {
        // Nearly every line ends by column 80, and is passed without a call.
        if (line.size() > 80) {
            if (auto refused = refuse_text_past_column_80(line, number); !refused) return refused;
        }
    }
    // Epoch and state records are read by column: a tab in one moves every
    // field after it, and the fields may still read, as other numbers.
    if (line[0] == 'P' || line[0] == 'V' || line[0] == '*') {
        if (const std::size_t tab = line.find('\t'); tab != std::string_view::npos) {
            return std::unexpected(parse_error("SP3 tab in a fixed-column record at line " + std::to_string(number) +
                                               ", column " + std::to_string(tab + 1) + ": " + quote_line(line)));
        }
    }
    switch (line[0]) {
        case 'P': return parse_position_line(line, number);
        case 'V': return parse_velocity_line(line, number);
        case '*': return parse_epoch_line(line, number);
        default: break;
    }
    if (comment) return parse_comment(line, number);
    if (!p_.epochs.empty() && (line[0] == '#' || line[0] == '+' || line.starts_with("%c") ||
                               line.starts_with("%f") || line.starts_with("%i"))) {
        return std::unexpected(second_header_error(line, number));
    }
    if (line.starts_with("##")) return parse_line2(line);
    if (line[0] == '#') return parse_line1(line);
    if (line.starts_with("++")) return parse_accuracy_line(line);
    if (line[0] == '+') return parse_satellite_line(line, number);
    if (line.starts_with("%c")) return parse_pc_line(line);
    if (line.starts_with("%f")) {
        ++p_.float_descriptor_count;
        if (p_.float_descriptor_count == 1) return parse_pf_line(line);
        return {};
    }
    if (line.starts_with("%i")) {
        ++p_.int_descriptor_count;
        return {};
    }
    if (line.starts_with("EP") || line.starts_with("EV")) {
        // Correlation records are not modelled.
        skip(number, {}, SkipReason::unsupported_record_type(line[1] == 'P' ? "EP" : "EV"));
        return {};
    }
    if (line.starts_with("%/")) return {};
    for (char c : line) {
        if (!is_ascii_space(c)) {
            return std::unexpected(parse_error("unrecognized SP3 line at line " + std::to_string(number) + ": " +
                                               quote_line(line)));
        }
    }
    return {};
}

// The line-1 start epoch as J2000 seconds, or none when any step fails.
std::optional<double> declared_start_seconds(std::string_view line) {
    auto f = [&](std::size_t a, std::size_t b) { return trim_ascii(fc::raw_field(line, a, b)); };
    auto year = signed_int<std::int64_t>(f(3, 7));
    auto month = signed_int<std::int64_t>(f(8, 10));
    auto day = signed_int<std::int64_t>(f(11, 13));
    auto hour = signed_int<std::int64_t>(f(14, 16));
    auto minute = signed_int<std::int64_t>(f(17, 19));
    auto second = std_f64(f(20, 31));
    if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
    auto civil = validate::civil_datetime_with_second_policy(*year, *month, *day, *hour, *minute, *second, false);
    if (!civil) return std::nullopt;
    return astro::time::civil::j2000_seconds(static_cast<std::int32_t>(civil->year),
                                             static_cast<std::int32_t>(civil->month),
                                             static_cast<std::int32_t>(civil->day),
                                             static_cast<std::int32_t>(civil->hour),
                                             static_cast<std::int32_t>(civil->minute), civil->second);
}

std::optional<__int128> declared_start_ticks(std::string_view line) {
    auto f = [&](std::size_t a, std::size_t b) { return trim_ascii(fc::raw_field(line, a, b)); };
    auto year = signed_int<std::int32_t>(f(3, 7));
    auto month = signed_int<std::int32_t>(f(8, 10));
    auto day = signed_int<std::int32_t>(f(11, 13));
    auto hour = signed_int<std::int32_t>(f(14, 16));
    auto minute = signed_int<std::int32_t>(f(17, 19));
    const std::string_view seconds_text = f(20, 31);
    auto second = std_f64(seconds_text);
    if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
    auto civil = validate::civil_datetime_with_second_policy(*year, *month, *day, *hour, *minute, *second, false);
    if (!civil) return std::nullopt;
    auto ticks = decimal_seconds_to_ticks(seconds_text);
    if (!ticks) return std::nullopt;
    const __int128 jdn = astro::time::civil::day_number(civil->year, civil->month, civil->day);
    return (jdn - 2451545) * static_cast<__int128>(kTicksPerDay) + static_cast<__int128>(civil->hour) * 360000000000 +
           static_cast<__int128>(civil->minute) * 6000000000 + *ticks - static_cast<__int128>(4320000000000);
}

Status Parser::parse_line1(std::string_view line) {
    if (line.size() < 55) return std::unexpected(parse_error("SP3 header line 1 too short: " + quote_line(line)));
    switch (line[1]) {
        case 'a': case 'A': version_ = Sp3Version::A; break;
        case 'b': case 'B': version_ = Sp3Version::B; break;
        case 'c': case 'C': version_ = Sp3Version::C; break;
        case 'd': case 'D': version_ = Sp3Version::D; break;
        default: return std::unexpected(parse_error(std::string("unknown SP3 version '") + line[1] + "'"));
    }
    switch (line[2]) {
        case 'P': data_type_ = Sp3DataType::Position; break;
        case 'V': data_type_ = Sp3DataType::Velocity; break;
        default: return std::unexpected(parse_error(std::string("unknown SP3 data type '") + line[2] + "'"));
    }
    if (*version_ == Sp3Version::A) time_system_ = Sp3TimeSystem::Gps;
    auto count = unsigned_int<std::uint64_t>(trim_ascii(fc::raw_field(line, 32, 40)));
    if (!count) return std::unexpected(parse_error("SP3 num_epochs unparsable in " + quote_line(line)));
    // The start's date and time, the epoch count, data used, frame, orbit
    // type and agency stand one blank column apart: a character there is a
    // field moved over its neighbour, and the frame, orbit type or agency
    // read from their columns would be other texts. A count that does not
    // read is refused as such first.
    static constexpr std::size_t kGaps[] = {7, 10, 13, 16, 19, 31, 39, 45, 51, 55};
    if (const auto gap = fc::filled_gap(line, kGaps)) {
        return std::unexpected(
            parse_error(off_columns_refusal("SP3 header line 1 holds", "its", "another value", line, *gap)));
    }
    p_.declared_epoch_count = *count;
    p_.declared_start_j2000_s = declared_start_seconds(line);
    p_.declared_start_ticks = declared_start_ticks(line);
    std::string_view used = trim_ascii(fc::raw_field(line, 40, 45));
    p_.header.data_used = used.empty() ? std::nullopt : std::optional<std::string>(std::string(used));
    p_.header.coordinate_system = std::string(trim_ascii(fc::raw_field(line, 45, 51)));
    p_.header.orbit_type = std::string(trim_ascii(fc::raw_field(line, 51, 55)));
    p_.header.agency = std::string(trim_ascii(fc::raw_field_from(line, 55)));
    line1_seen_ = true;
    return {};
}

Status Parser::parse_line2(std::string_view line) {
    auto f = [&](std::size_t a, std::size_t b) { return trim_ascii(fc::raw_field(line, a, b)); };
    // Week, seconds, interval, MJD and fraction stand one blank column
    // apart: a digit there is a number moved over its neighbour's column,
    // which both would read as other numbers.
    static constexpr std::size_t kGaps[] = {2, 7, 23, 38, 44};
    if (const auto gap = fc::filled_gap(line, kGaps)) {
        return std::unexpected(
            parse_error(off_columns_refusal("SP3 header line 2 holds", "its", "another number", line, *gap)));
    }
    auto week = unsigned_int<std::uint32_t>(f(3, 7));
    if (!week) return std::unexpected(parse_error("SP3 GNSS week unparsable in " + quote_line(line)));
    auto sow = std_f64(f(8, 23));
    if (!sow) return std::unexpected(parse_error("SP3 seconds-of-week unparsable in " + quote_line(line)));
    if (auto r = exact_in_field(true, 15, 8, "seconds-of-week", line, *sow); !r) return std::unexpected(r.error());
    auto interval = std_f64(f(24, 38));
    if (!interval) return std::unexpected(parse_error("SP3 epoch interval unparsable in " + quote_line(line)));
    if (auto r = exact_in_field(true, 14, 8, "epoch interval", line, *interval); !r) {
        return std::unexpected(r.error());
    }
    auto mjd = unsigned_int<std::uint32_t>(f(39, 44));
    if (!mjd) return std::unexpected(parse_error("SP3 MJD unparsable in " + quote_line(line)));
    auto fraction = validate::strict_f64(fc::raw_field_from(line, 45), "mjd_fraction");
    if (!fraction) return std::unexpected(map_field_error(fraction.error(), line));
    if (auto r = exact_in_field(false, 0, 13, "MJD fraction", line, *fraction); !r) return std::unexpected(r.error());
    p_.header.gnss_week = *week;
    p_.header.seconds_of_week = *sow;
    p_.header.epoch_interval_s = *interval;
    p_.header.mjd = *mjd;
    p_.header.mjd_fraction = *fraction;
    line2_seen_ = true;
    return {};
}

Status Parser::parse_satellite_line(std::string_view line, std::size_t number) {
    ++p_.satellite_line_count;
    if (!satellite_line_seen_) {
        satellite_line_seen_ = true;
        p_.declared_satellite_count = unsigned_int<std::uint64_t>(trim_ascii(fc::raw_field(line, 3, 6)));
    }
    if (line.size() < 12) return {};
    for (std::size_t start = 9; start + 3 <= line.size(); start += 3) {
        std::string_view slot = trim_ascii(line.substr(start, 3));
        if (slot.empty() || slot.find_first_not_of('0') == std::string_view::npos) continue;
        // A blank inside a slot is a satellite moved off its 3-column grid:
        // its halves would read as two other satellites.
        if (slot.find(' ') != std::string_view::npos) {
            return std::unexpected(parse_error("SP3 satellite list slot, columns " + std::to_string(start + 1) + "-" +
                                               std::to_string(start + 3) + ", holds " + quote_line(slot) +
                                               ": a satellite off its 3-column slots, in " + quote_line(line)));
        }
        const std::size_t slot_index = counted_slots_++;
        p_.header_satellite_tokens.emplace_back(slot);
        auto sat = parse_sv_token(slot, version_);
        if (!sat) {
            skip(number, slot, SkipReason::unrepresentable_satellite());
            unreadable_slots_.push_back(slot_index);
            continue;
        }
        if (!listed(*sat)) {
            listed_[static_cast<std::size_t>(sat->system)][sat->prn] = true;
            p_.header.satellites.push_back(*sat);
        }
    }
    return {};
}

Status Parser::parse_accuracy_line(std::string_view line) {
    ++p_.accuracy_line_count;
    if (line.size() < 12) return {};
    for (std::size_t start = 9; start + 3 <= line.size() && code_index_ < counted_slots_; start += 3) {
        std::string_view slot = trim_ascii(line.substr(start, 3));
        // Seventeen codes fill columns 10-60. Blanks after them pad the line
        // to its width; read as codes of 0 they would take the places of the
        // next line's satellites.
        if (slot.empty() && start >= 60) continue;
        std::uint16_t code = 0;
        if (!slot.empty()) {
            auto v = validate::strict_int<std::uint16_t>(slot, "satellite_accuracy_code");
            if (!v) return std::unexpected(map_field_error(v.error(), line));
            code = *v;
        }
        bool unreadable = false;
        for (std::size_t u : unreadable_slots_) unreadable = unreadable || u == code_index_;
        if (!unreadable) codes_.push_back(code);
        ++code_index_;
    }
    return {};
}

Status Parser::parse_pc_line(std::string_view line) {
    ++p_.time_descriptor_count;
    if (p_.time_descriptor_count != 1) return {};
    if (version_ && *version_ == Sp3Version::A) {
        time_system_ = Sp3TimeSystem::Gps;
    } else {
        if (line.size() <= 11) {
            return std::unexpected(parse_error("SP3 %c descriptor too short to carry a time system: " +
                                               quote_line(line)));
        }
        std::string_view label = trim_ascii(fc::raw_field(line, 9, 12));
        if (label.empty()) return std::unexpected(parse_error("SP3 %c time system is blank in " + quote_line(line)));
        auto system = label.size() == 3 ? sp3_time_system_from_label(label) : std::nullopt;
        if (!system) {
            return std::unexpected(parse_error("unsupported SP3 time system '" + std::string(label) + "'"));
        }
        time_system_ = *system;
    }
    std::string_view type = trim_ascii(fc::raw_field(line, 3, 5));
    p_.header.file_type = type.empty() ? std::nullopt : std::optional<std::string>(std::string(type));
    return {};
}

Status Parser::parse_pf_line(std::string_view line) {
    auto pv = parse_pf_base(line, 3, 13, "pos_vel_base");
    if (!pv) return std::unexpected(pv.error());
    auto cr = parse_pf_base(line, 14, 26, "clock_rate_base");
    if (!cr) return std::unexpected(cr.error());
    p_.header.bases.pos_vel_base = *pv;
    p_.header.bases.clock_rate_base = *cr;
    return {};
}

Status Parser::parse_comment(std::string_view line, std::size_t number) {
    if (p_.int_descriptor_count >= 2 && !have_epoch_) ++p_.header_comment_count;
    if (line.size() <= 3) return {};
    std::string_view text = trim_ascii_end(line.substr(3));
    // A kept comment is written back in its fixed columns, where a control
    // character has no place; refusing it here keeps every read product
    // writable.
    if (const std::size_t i = format::control_byte_at(text); i != std::string_view::npos) {
        return std::unexpected(parse_error("SP3 comment at line " + std::to_string(number) + ", column " +
                                           std::to_string(4 + i) + " holds a control character: " +
                                           quote_line(line)));
    }
    if (!text.empty()) p_.comments.emplace_back(text);
    return {};
}

template <class T>
void Parser::put_in_order(Held<T>& held, SatelliteMap<T>& into) {
    if (held.empty()) return;
    places_.assign(p_.header.satellites.size(), kNotHeld);
    for (std::size_t i = 0; i < held.size(); ++i) {
        const GnssSatelliteId s = held[i].first;
        places_[rank_[static_cast<std::size_t>(s.system)][s.prn]] = static_cast<std::uint32_t>(i);
    }
    into.reserve(held.size());
    for (const std::uint32_t i : places_) {
        if (i != kNotHeld) into.emplace_or_assign(held[i].first, std::move(held[i].second));
    }
    held.clear();
}

void Parser::hold_state(GnssSatelliteId s, const std::array<double, 3>& position_m, std::optional<double> clock_s,
                        Sp3Flags flags, Sp3AccuracyCodeGroup group, RawNode node) {
    HeldAt& at = held_at(s);
    at.state = hold(held_states_, s,
                    Sp3State(position_m, clock_s, std::optional<std::array<double, 3>>(), std::optional<double>(),
                             flags));
    Sp3RecordAccuracyCodes codes{};
    codes.p = group;
    at.codes = hold(held_codes_, s, std::move(codes));
    hold(held_nodes_, s, std::move(node));
}

void Parser::hold_clock(GnssSatelliteId s, Sp3ClockRecord record, Sp3AccuracyCodeGroup group) {
    HeldAt& at = held_at(s);
    at.clock = hold(held_clocks_, s, std::move(record));
    at.codes = hold(held_codes_, s, Sp3RecordAccuracyCodes{group, std::nullopt});
}

// Drops the spare capacity an epoch's lists were reserved with, so that a
// parsed product stays a small multiple of its text.
void Parser::close_epoch() {
    if (!have_epoch_) return;
    if (hold_records_) {
        put_in_order(held_states_, p_.states.back());
        put_in_order(held_clocks_, p_.clock_records.back());
        put_in_order(held_codes_, p_.record_accuracy_codes.back());
        put_in_order(held_nodes_, p_.raw_nodes.back());
    }
    auto fit = [](auto& v) {
        if (v.capacity() != v.size()) v.shrink_to_fit();
    };
    p_.states.back().shrink_to_fit();
    p_.raw_nodes.back().shrink_to_fit();
    p_.record_accuracy_codes.back().shrink_to_fit();
    p_.clock_records.back().shrink_to_fit();
    fit(p_.raw_state_records.back());
}

Status Parser::parse_epoch_line(std::string_view line, std::size_t number) {
    if (!time_system_) {
        return std::unexpected(parse_error("SP3 epoch encountered with no time system (missing %c descriptor)"));
    }
    static constexpr const char* kNames[6] = {"epoch year", "epoch month", "epoch day",
                                              "epoch hour", "epoch minute", "epoch seconds"};
    static constexpr std::size_t kStart[6] = {3, 8, 11, 14, 17, 20};
    static constexpr std::size_t kEnd[6] = {7, 10, 13, 16, 19, 31};
    bool fixed = true;
    for (std::size_t i = 1; i < line.size() && fixed; ++i) {
        if (line[i] == ' ') continue;
        bool inside = false;
        for (int k = 0; k < 6; ++k) inside = inside || (i >= kStart[k] && i < kEnd[k]);
        fixed = inside;
    }
    std::array<std::string_view, 6> texts{};
    if (fixed) {
        for (int k = 0; k < 6; ++k) texts[k] = trim_ascii(fc::raw_field(line, kStart[k], kEnd[k]));
        // A line that ends inside a field lost its last digits there: a
        // minute of 15 cut to 1. Seconds are written with their point in
        // column 24, so only seconds without one were cut before it.
        for (int k = 0; k < 6; ++k) {
            if (!fc::cut_inside(line, kStart[k], kEnd[k])) continue;
            if (k == 5 && texts[5].find('.') != std::string_view::npos) continue;
            return std::unexpected(parse_error("SP3 epoch line cut short inside its " + std::string(kNames[k]) +
                                               " field at line " + std::to_string(number) + ": " +
                                               quote_line(line)));
        }
    } else {
        std::string_view rest = line.substr(1);
        int found = 0;
        std::size_t i = 0;
        while (found < 6) {
            while (i < rest.size() && is_ascii_space(rest[i])) ++i;
            if (i >= rest.size()) break;
            std::size_t j = i;
            while (j < rest.size() && !is_ascii_space(rest[j])) ++j;
            texts[found++] = rest.substr(i, j - i);
            i = j;
        }
        if (found < 6) return std::unexpected(parse_error("SP3 missing " + std::string(kNames[found])));
    }
    std::array<std::int64_t, 5> ints{};
    for (int k = 0; k < 5; ++k) {
        auto v = signed_int<std::int64_t>(texts[k]);
        if (!v) {
            return std::unexpected(
                parse_error("SP3 " + std::string(kNames[k]) + " " + quote_line(texts[k]) + " unparsable"));
        }
        ints[k] = *v;
    }
    auto second = std_f64(texts[5]);
    if (!second) return std::unexpected(parse_error("SP3 epoch seconds " + quote_line(texts[5]) + " unparsable"));
    if (auto r = exact_in_field(true, 11, 8, "epoch seconds", line, *second); !r) return std::unexpected(r.error());
    const bool leap_allowed = *time_system_ == Sp3TimeSystem::Glonass || *time_system_ == Sp3TimeSystem::Utc;
    auto civil = validate::civil_datetime_with_second_policy(ints[0], ints[1], ints[2], ints[3], ints[4], *second,
                                                             !leap_allowed);
    if (!civil) return std::unexpected(map_field_error(civil.error(), line));
    auto split = civil_to_julian_split(*civil);
    if (!split) return std::unexpected(parse_error("invalid SP3 epoch Julian date: " + split.error().display()));
    const double j2000 = astro::time::civil::j2000_seconds(
        static_cast<std::int32_t>(civil->year), static_cast<std::int32_t>(civil->month),
        static_cast<std::int32_t>(civil->day), static_cast<std::int32_t>(civil->hour),
        static_cast<std::int32_t>(civil->minute), civil->second);
    if (auto repeated = refuse_repeated_epoch(j2000, number); !repeated) return repeated;

    close_epoch();
    if (p_.epochs.empty()) {
        const std::vector<GnssSatelliteId>& listed = p_.header.satellites;
        hold_records_ = !std::is_sorted(listed.begin(), listed.end());
        if (hold_records_) {
            std::vector<GnssSatelliteId> sorted = listed;
            std::sort(sorted.begin(), sorted.end());
            for (std::size_t i = 0; i < sorted.size(); ++i) {
                rank_[static_cast<std::size_t>(sorted[i].system)][sorted[i].prn] = static_cast<std::uint32_t>(i);
            }
        }
    }
    p_.epochs.push_back(Instant{*split, sp3_time_system_scale(*time_system_)});
    p_.epochs_j2000_seconds.push_back(j2000);
    if (p_.epochs_j2000_seconds.size() == 1 || j2000 > latest_epoch_j2000_) latest_epoch_j2000_ = j2000;
    epoch_lines_.push_back(number);
    const std::size_t expected = p_.header.satellites.size();
    const bool velocities = data_type_ && *data_type_ == Sp3DataType::Velocity;
    p_.states.emplace_back().reserve(expected);
    p_.clock_records.emplace_back();
    p_.record_accuracy_codes.emplace_back().reserve(expected);
    p_.raw_nodes.emplace_back().reserve(expected);
    p_.raw_state_records.emplace_back().reserve(velocities ? 2 * expected : expected);
    have_epoch_ = true;
    return {};
}

namespace {

Error non_finite_vector(const char* record, const char* field) {
    return Error::parse(std::string("SP3 invalid ") + record + " record: invalid frame value " + field +
                        ": must be finite");
}

Sp3AccuracyCodeGroup code_group(const std::array<std::optional<std::int16_t>, 4>& codes) {
    return Sp3AccuracyCodeGroup({codes[0], codes[1], codes[2]}, codes[3], 0);
}

}  // namespace

Status Parser::parse_position_line(std::string_view line, std::size_t number) {
    if (!have_epoch_) return std::unexpected(parse_error("SP3 position record before any epoch line"));
    if (line.size() < 46) {
        return std::unexpected(parse_error("SP3 position record truncated before vector fields in " +
                                           quote_line(line)));
    }
    if (auto refused = refuse_cut_record(line, number, "position"); !refused) return refused;
    const std::string_view raw_token = cut(line, 1, 4);
    // At most three ASCII characters: the token's own text.
    const std::string_view token = trim_ascii(raw_token);
    // Written in place: a record or token assembled on the stack byte by
    // byte stalls when it is reloaded as a word.
    Sp3RawStateRecord& raw = p_.raw_state_records.back().emplace_back();
    raw.record = 'P';
    ::new (&raw.token) Sp3Token(token);
    auto sat = record_satellite(token);
    if (!sat) {
        if (auto repeated = refuse_repeated_skipped('P', token, number); !repeated) return repeated;
        skip(number, token, SkipReason::unrepresentable_satellite());
        return {};
    }
    if (!listed(*sat)) {
        return std::unexpected(parse_error("SP3 position record for satellite " + quote_line(raw_token) +
                                           " not in the header satellite list"));
    }
    if (auto repeated = refuse_repeated_record('P', *sat, number); !repeated) return repeated;
    std::array<double, 3> km{};
    std::optional<double> clock_us;
    if (std::array<double, 4> usual; read_usual_record_numbers(line, usual)) {
        km = {usual[0], usual[1], usual[2]};
        if (std::fabs(usual[3]) < kBadClockMagnitude) clock_us = usual[3];
    } else {
        static constexpr std::size_t kStart[3] = {4, 18, 32};
        for (int k = 0; k < 3; ++k) {
            auto v = parse_coord(line, kStart[k], kStart[k] + 14);
            if (!v) return std::unexpected(v.error());
            km[k] = *v;
        }
        auto clock = parse_clock_us(line);
        if (!clock) return std::unexpected(clock.error());
        clock_us = *clock;
        if (auto columns = check_record_columns(line, clock_us.has_value(), 'P'); !columns) {
            return std::unexpected(columns.error());
        }
    }
    const bool orbit = km[0] != 0.0 || km[1] != 0.0 || km[2] != 0.0;
    if (!orbit && !clock_us) return {};
    const Sp3Flags flags = parse_flags(line);
    if (orbit) {
        static constexpr const char* kFields[3] = {"x_m", "y_m", "z_m"};
        const std::array<double, 3> position_m = {km[0] * kKmToM, km[1] * kKmToM, km[2] * kKmToM};
        for (int k = 0; k < 3; ++k) {
            if (!std::isfinite(position_m[k])) return std::unexpected(non_finite_vector("position", kFields[k]));
        }
        // A line ending before the exponent columns holds none.
        Sp3AccuracyCodeGroup group;
        if (line.size() > 61) {
            auto codes = parse_accuracy_codes(line);
            if (!codes) return std::unexpected(codes.error());
            group = code_group(*codes);
        }
        // Each value is made in its list's own storage.
        std::optional<double> clock_s;
        if (clock_us) clock_s = *clock_us * kUsToS;
        if (hold_records_) {
            hold_state(*sat, position_m, clock_s, flags, group,
                       RawNode(clock_us, km[0], km[1], km[2], flags.clock_event));
            return {};
        }
        p_.states.back().emplace_or_assign(*sat, position_m, clock_s, std::optional<std::array<double, 3>>(),
                                           std::optional<double>(), flags);
        p_.record_accuracy_codes.back().emplace_or_assign(*sat).p = group;
        p_.raw_nodes.back().emplace_or_assign(*sat, clock_us, km[0], km[1], km[2], flags.clock_event);
        return {};
    }
    Sp3ClockRecord record;
    record.clock_s = *clock_us * kUsToS;
    record.clock_us = *clock_us;
    record.flags = flags;
    auto codes = parse_accuracy_codes(line);
    if (!codes) return std::unexpected(codes.error());
    if (hold_records_) {
        hold_clock(*sat, std::move(record), code_group(*codes));
        return {};
    }
    p_.clock_records.back().insert_or_assign(*sat, std::move(record));
    p_.record_accuracy_codes.back().insert_or_assign(*sat, Sp3RecordAccuracyCodes{code_group(*codes), std::nullopt});
    return {};
}

Status Parser::parse_velocity_line(std::string_view line, std::size_t number) {
    if (!have_epoch_) return std::unexpected(parse_error("SP3 velocity record before any epoch line"));
    if (line.size() < 46) {
        return std::unexpected(parse_error("SP3 velocity record truncated before vector fields in " +
                                           quote_line(line)));
    }
    if (auto refused = refuse_cut_record(line, number, "velocity"); !refused) return refused;
    const std::string_view token = trim_ascii(cut(line, 1, 4));
    Sp3RawStateRecord& raw = p_.raw_state_records.back().emplace_back();
    raw.record = 'V';
    ::new (&raw.token) Sp3Token(token);
    auto sat = record_satellite(token);
    if (!sat) {
        if (auto repeated = refuse_repeated_skipped('V', token, number); !repeated) return repeated;
        skip(number, token, SkipReason::unrepresentable_satellite());
        return {};
    }
    static constexpr std::size_t kStart[3] = {4, 18, 32};
    static constexpr const char* kFields[3] = {"vx_m_s", "vy_m_s", "vz_m_s"};
    std::array<double, 3> velocity{};
    bool moving = false;
    std::optional<double> rate_raw;  // 1e-4 us/s, absent when blank or bad
    if (std::array<double, 4> usual; read_usual_record_numbers(line, usual)) {
        // Usual fields are finite and stay so when scaled.
        for (int k = 0; k < 3; ++k) {
            moving = moving || usual[k] != 0.0;
            velocity[k] = usual[k] * kDmPerSToMPerS;
        }
        if (std::fabs(usual[3]) < kBadClockMagnitude) rate_raw = usual[3];
    } else {
        for (int k = 0; k < 3; ++k) {
            auto v = parse_coord(line, kStart[k], kStart[k] + 14);
            if (!v) return std::unexpected(v.error());
            moving = moving || *v != 0.0;
            velocity[k] = *v * kDmPerSToMPerS;
            if (!std::isfinite(velocity[k])) return std::unexpected(non_finite_vector("velocity", kFields[k]));
        }
        auto parsed = parse_clock_us(line);
        if (!parsed) return std::unexpected(parsed.error());
        rate_raw = *parsed;
        if (auto columns = check_record_columns(line, rate_raw.has_value(), 'V'); !columns) {
            return std::unexpected(columns.error());
        }
    }
    HeldAt* at = hold_records_ ? &held_at(*sat) : nullptr;
    Sp3State* state = nullptr;
    Sp3ClockRecord* clock = nullptr;
    if (at) {
        if (at->state != kNotHeld) state = &held_states_[at->state].second;
        if (!state && at->clock != kNotHeld) clock = &held_clocks_[at->clock].second;
    } else {
        state = p_.states.back().find_mut(*sat);
        clock = state ? nullptr : p_.clock_records.back().find_mut(*sat);
    }
    if (!state && !clock) {
        if (moving || rate_raw) skip(number, token, SkipReason::inconsistent_record(kNoPositionForVelocity));
        return {};
    }
    // Only a velocity stored with its satellite's record counts: one before
    // that record is passed over above, counted when it holds a value.
    if (auto repeated = refuse_repeated_record('V', *sat, number); !repeated) return repeated;
    auto codes = parse_accuracy_codes(line);
    if (!codes) return std::unexpected(codes.error());
    if (state) {
        if (moving) state->velocity_m_s = velocity;
        if (rate_raw) state->clock_rate_s_s = *rate_raw * kClockRateToSPerS;
    } else {
        if (moving) clock->velocity_m_s = velocity;
        if (rate_raw) {
            clock->clock_rate_s_s = *rate_raw * kClockRateToSPerS;
            clock->clock_rate_raw = *rate_raw;
        }
    }
    if (at) {
        if (at->codes == kNotHeld) at->codes = hold(held_codes_, *sat, Sp3RecordAccuracyCodes{});
        held_codes_[at->codes].second.v = code_group(*codes);
        return {};
    }
    p_.record_accuracy_codes.back().get_or_insert(*sat).v = code_group(*codes);
    return {};
}

std::expected<Sp3, Error> Parser::finish(std::size_t last_line, std::size_t first_line) && {
    if (!line1_seen_) return std::unexpected(parse_error("SP3 missing header line 1"));
    if (!line2_seen_) return std::unexpected(parse_error("SP3 missing header line 2"));
    if (!version_) return std::unexpected(parse_error("SP3 version not determined"));
    if (!data_type_) return std::unexpected(parse_error("SP3 data type not determined"));
    if (!time_system_) {
        return std::unexpected(parse_error("SP3 time system not determined (missing/short/blank %c descriptor)"));
    }
    close_epoch();
    Sp3Header& h = p_.header;
    h.version = *version_;
    h.data_type = *data_type_;
    h.time_system = *time_system_;
    h.time_scale = sp3_time_system_scale(*time_system_);
    h.num_epochs = p_.epochs.size();
    codes_.resize(h.satellites.size(), 0);
    h.satellite_accuracy_codes = std::move(codes_);
    p_.accuracy_bases = {h.bases};
    p_.interpolation_options = Sp3InterpolationOptions{};
    // Without its EOF line the file may have been cut at a line end, after
    // any epoch: the epochs read are all there is, and the line-1 count
    // may promise more. A cut inside an epoch names the epoch's lines.
    if (!p_.eof_seen && !p_.malformed_eof) {
        diagnostics_.push_skip(format::file_ends_inside(first_line, last_line, p_.epochs.size()));
    }
    p_.skipped_records = diagnostics_.skip_count();
    format::note_text_intake(notes_, diagnostics_);
    p_.diagnostics = std::move(diagnostics_);
    return Sp3::from_parts(std::move(p_));
}

// A refusal of one line names that line, so that a field that does not read
// is found without searching for the quoted text.
Error at_line(Error error, std::size_t number) {
    const auto* parse = error.get_if<error::Parse>();
    if (parse == nullptr || parse->message.find(" at line ") != std::string::npos) return error;
    return parse_error(parse->message + " at line " + std::to_string(number));
}

// The free text of SP3: the agency that ends the first line, and comments.
constexpr format::FreeTextField kAgency[] = {{55, format::kToLineEnd}};
constexpr format::FreeTextField kComment[] = {{2, format::kToLineEnd}};

std::span<const format::FreeTextField> free_text(std::string_view line, std::uint64_t number) {
    if (line.starts_with("/*")) return kComment;
    if (number == 1 && line.starts_with("#") && !line.starts_with("##")) return kAgency;
    return {};
}

// The reader proper, on text whose data columns are known to be ASCII. A
// lossy read of a file that ends inside its last epoch (a download cut
// short, with nothing but blank lines after the refused line) keeps the
// epochs before that one and lists the cut at the refused line; `cut_line`
// is that line when the kept text is read, and `cut_first_line` the line of
// the dropped epoch's epoch record.
std::expected<Sp3, Error> parse_ascii(std::string_view text, const format::TextNotes& notes, bool lossy,
                                      std::optional<std::size_t> cut_line = {}, std::size_t cut_first_line = 0) {
    Parser parser;
    parser.note(notes);
    std::size_t number = 0;
    std::size_t pos = 0;
    std::optional<std::size_t> epoch_start;
    std::size_t epoch_line = 0;
    while (pos < text.size()) {
        const std::size_t start = pos;
        const std::size_t nl = text.find('\n', pos);
        std::string_view line;
        if (nl == std::string_view::npos) {
            line = text.substr(pos);
            pos = text.size();
        } else {
            line = text.substr(pos, nl - pos);
            pos = nl + 1;
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        }
        // Weeks of 30 s orbits hold millions of lines.
        interrupt::poll_at_line(++number);
        if (!line.empty() && line[0] == '*') {
            epoch_start = start;
            epoch_line = number;
        }
        if (auto r = parser.line(line, number); !r) {
            Error refused = at_line(std::move(r.error()), number);
            if (!lossy || !epoch_start || parser.eof_seen() || !refused.get_if<error::Parse>() ||
                !format::only_blank_from(text, pos)) {
                return std::unexpected(std::move(refused));
            }
            auto kept = parse_ascii(text.substr(0, *epoch_start), notes, false, number, epoch_line);
            if (!kept) return std::unexpected(std::move(refused));
            return kept;
        }
    }
    return std::move(parser).finish(cut_line.value_or(number), cut_line ? cut_first_line : 0);
}

// Data columns are ASCII alone; free text may hold any UTF-8.
std::expected<Sp3, Error> parse_taken(std::string_view text, const format::TextNotes& notes, bool lossy) {
    if (auto line = format::non_ascii_outside_free_text(text, &free_text)) {
        return std::unexpected(parse_error("SP3 product text must be ASCII at line " + std::to_string(*line)));
    }
    return parse_ascii(text, notes, lossy);
}

std::expected<Sp3, Error> parse_bytes(std::string_view bytes, bool lossy) {
    std::string storage;
    auto taken = format::take_text(bytes, &free_text, storage);
    if (!taken) return std::unexpected(parse_error(taken.error().message("SP3")));
    if (taken->ascii) return parse_ascii(taken->text, taken->notes, lossy);
    return parse_taken(taken->text, taken->notes, lossy);
}

}  // namespace

std::expected<Sp3, Error> Sp3::parse(std::string_view bytes) { return parse_bytes(bytes, false); }

std::expected<Sp3, Error> Sp3::parse_lossy(std::string_view bytes) { return parse_bytes(bytes, true); }

std::expected<Sp3, Error> Sp3::parse_lossy(std::span<const std::uint8_t> bytes) {
    return parse_bytes(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), true);
}

std::expected<Sp3, Error> Sp3::parse(std::span<const std::uint8_t> bytes) {
    return parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::expected<Sp3, Error> Sp3::parse_str(std::string_view text) {
    format::TextNotes notes;
    notes.byte_order_mark = format::skip_byte_order_mark(text);
    return parse_taken(text, notes, false);
}

std::optional<double> parse_declared_start_j2000_s(std::string_view line) { return declared_start_seconds(line); }

}  // namespace veldrian_core::sp3
