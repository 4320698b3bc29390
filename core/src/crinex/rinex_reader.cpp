/*
 * Reads plain RINEX observation text into a header and epoch records, with every observation and
 * clock held as a scaled integer. read_header must run first: it settles which column layout
 * applies and passes the header lines to decoder_, which later tells how many observations each
 * satellite has. next_epoch then fills one record per call until it returns false, sharing the
 * line source lines_ with the header. Text that the compact form could not carry is refused with
 * an error that quotes it. parse_rinex_obs runs the whole sequence and collects the epochs in a
 * stream.
 */
#include "crinex/rinex_reader.hpp"

#include <fmt/format.h>

#include "crinex/decode.hpp"
#include "format/text_intake.hpp"
#include "rinex_common/free_text.hpp"
#include "format/columns.hpp"
#include "rinex_obs/reader.hpp"
#include "validate/field_error.hpp"
#include "validate/numbers.hpp"

namespace veldrian_core::crinex {

namespace {

namespace columns = veldrian_core::format::columns;

using Err = std::unexpected<error::Error>;

std::string quote_text(std::string_view text) { return validate::quoted_text(text); }
std::string_view trim(std::string_view text) { return trim_ws(text); }

// Puts the field name and the whole line into the message, since the token alone would not show
// where it stood. T sets the range: the epoch flag is read as eight bits, the counts as 64.
template <class T>
std::expected<T, error::Error> strict_int_token(std::string_view token, const char* field, std::string_view line) {
    auto value = validate::strict_int<T>(token, field);
    if (!value) {
        return Err(crinex_error(
            fmt::format("CRINEX invalid {}: {} in {}", field, value.error().message(), quote_text(line))));
    }
    return *value;
}

bool digits_only(std::string_view text) {
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// A satellite token as the stream carries it: exactly three ASCII bytes, a
// token cut short by the end of its line filled with the blanks the line
// left out, so that later tokens keep their columns.
std::expected<std::string, error::Error> stream_token(std::string_view token, std::string_view line) {
    if (!is_ascii(token)) {
        return Err(crinex_error(fmt::format("RINEX satellite token {} is not ASCII, which CRINEX cannot hold: {}",
                                            quote_text(token), quote_text(line))));
    }
    std::string out(token);
    // "G1" at the end of a line becomes "G1 ". The ASCII test comes first so that three bytes are
    // also three columns.
    out.resize(3, ' ');
    return out;
}

// The usual observation field read without the general path: blanks, an
// optional minus, digits, a point and at most three decimals (zeros beyond
// them allowed), blanks. Anything else goes the general way, which gives the
// same value or the refusal.
struct QuickValue {
    // Blank means no observation and Value a finished number. Other is no refusal: it only sends
    // the text on to parse_scaled_decimal.
    enum Kind { Blank, Value, Other } kind = Other;
    std::int64_t value = 0;
};

QuickValue quick_observation(std::string_view text) {
    const char* s = text.data();
    const std::size_t n = text.size();
    // At most 14 digits can follow, so whole * 1000 stays below 10^17 and the arithmetic needs no
    // overflow checks.
    if (n > 14) return {};
    std::size_t i = 0;
    while (i < n && s[i] == ' ') ++i;
    if (i == n) return {QuickValue::Blank, 0};
    bool negative = false;
    if (s[i] == '-') {
        negative = true;
        ++i;
    }
    std::int64_t whole = 0;
    std::size_t digits = 0;
    while (i < n && s[i] >= '0' && s[i] <= '9') {
        whole = whole * 10 + (s[i] - '0');
        ++i;
        ++digits;
    }
    std::int64_t fraction = 0;
    std::size_t decimals = 0;
    if (i < n && s[i] == '.') {
        ++i;
        while (i < n && s[i] >= '0' && s[i] <= '9') {
            // Zeros beyond the third decimal are skipped but still counted: "1.5000" is read here,
            // while "1.5001" goes the general way and is refused there.
            if (decimals < 3) {
                fraction = fraction * 10 + (s[i] - '0');
            } else if (s[i] != '0') {
                return {};
            }
            ++decimals;
            ++i;
        }
    }
    while (i < n && s[i] == ' ') ++i;
    // Text left over after the closing blanks, as in "1 2", or a field with no digit, such as "-"
    // or ".", is not decided here.
    if (i != n || digits + decimals == 0) return {};
    // Fills the fraction up to thousandths. For "-1.5", whole is 1 and fraction 5 with one
    // decimal; two rounds make it 500, and the result is -1500.
    for (std::size_t k = decimals; k < 3; ++k) fraction *= 10;
    const std::int64_t value = whole * 1000 + fraction;
    return {QuickValue::Value, negative ? -value : value};
}

// Nothing for an epoch or observation line without control bytes; else the
// refusal naming the first one and its column.
std::expected<void, error::Error> no_control_byte(std::string_view line, std::string_view what) {
    const std::size_t at = control_byte_at(line);
    if (at == std::string_view::npos) return {};
    return Err(crinex_error(fmt::format("{} holds control byte {} at column {}, which CRINEX cannot hold: {}", what,
                                        quote_text(line.substr(at, 1)), at + 1, quote_text(line))));
}

void collect_sv_tokens_v1(std::string_view line, std::size_t k, std::vector<std::string_view>& out) {
    // Twelve tokens of three columns fill bytes 32 to 67, so the last one ends just where the
    // clock field of the epoch line begins. The tokens are views into the line and need its text
    // to stay in place.
    for (std::size_t i = 0; i < k; ++i) out.push_back(columns::raw_field(line, 32 + 3 * i, 35 + 3 * i));
}

// Resets what an earlier epoch may have left in a reused record. The satellites stay, so that
// next_sat can reuse their buffers, and the caller sets epoch_text.
void start_data_epoch(EpochRecord& out) {
    out.is_event = false;
    out.clock.reset();
    out.picoseconds.reset();
    out.lines.clear();
}

// A satellite record slot of `out`, its buffers kept from earlier epochs.
SatRecord& next_sat(EpochRecord& out, std::size_t& used) {
    // The returned reference holds only until the next call, because growing the vector may move
    // its elements. `used` counts the slots filled so far. After the last one the caller must
    // shrink the vector to that count, or satellites of an earlier, larger epoch would remain in
    // the record. The satellite name is left for the caller to set.
    if (used == out.satellites.size()) out.satellites.emplace_back();
    SatRecord& sat = out.satellites[used++];
    sat.values.clear();
    sat.flags.clear();
    return sat;
}

// A field the line ends inside lost its last digits: compressed, it would
// come back as another number, which the observation reader refuses alike.
std::expected<void, error::Error> not_cut(bool cut, std::size_t line_number, std::string_view what,
                                          std::string_view line) {
    if (!cut) return {};
    return Err(crinex_error(fmt::format("RINEX line {} ends inside its {}: {}", line_number, what, quote_text(line))));
}

}  // namespace

// Reads a decimal text as an integer in units of 10^-decimals without going through floating
// point, so no digit is rounded. "-1.5" with 3 decimals gives -1500, and "0.000123456789" with 12
// gives 123456789. Callers handle blank fields themselves, since an empty text is refused here.
std::expected<std::int64_t, error::Error> parse_scaled_decimal(std::string_view text, unsigned decimals,
                                                               const char* field) {
    auto invalid = [&] {
        return Err(crinex_error(fmt::format("CRINEX invalid {}: {}", field, quote_text(text))));
    };
    std::string_view t = trim(text);
    bool negative = false;
    if (!t.empty() && t.front() == '-') {
        negative = true;
        t.remove_prefix(1);
    } else if (!t.empty() && t.front() == '+') {
        t.remove_prefix(1);
    }
    const std::size_t point = t.find('.');
    // Without a point, find gives npos and the whole text is the integer part. "5." and ".5" are
    // both accepted, as one side may be empty; a second point ends up in the fraction and fails
    // the digit test.
    const std::string_view whole = t.substr(0, point);
    const std::string_view fraction = point == std::string_view::npos ? std::string_view() : t.substr(point + 1);
    // The sign has been taken once; a text with no digit at all, a second
    // sign or a non-zero digit beyond the kept decimals would not come back
    // from the integer written in its place.
    if (whole.empty() && fraction.empty()) return invalid();
    if (!digits_only(whole) || !digits_only(fraction)) return invalid();
    const std::string_view kept = fraction.substr(0, std::min<std::size_t>(decimals, fraction.size()));
    if (fraction.size() > decimals && fraction.substr(decimals).find_first_not_of('0') != std::string_view::npos) {
        return invalid();
    }
    std::int64_t integer = 0;
    for (char c : whole) {
        if (__builtin_mul_overflow(integer, 10, &integer) || __builtin_add_overflow(integer, c - '0', &integer)) {
            return invalid();
        }
    }
    std::int64_t scaled_fraction = 0;
    // Runs once per kept decimal and fills missing digits with zeros, so "0.5" with 3 decimals
    // gives 500.
    for (unsigned i = 0; i < decimals; ++i) {
        scaled_fraction = scaled_fraction * 10 + (i < kept.size() ? kept[i] - '0' : 0);
        if (scaled_fraction < 0) return invalid();
    }
    std::int64_t scale = 1;
    for (unsigned i = 0; i < decimals; ++i) scale *= 10;
    std::int64_t result = 0;
    // The scale limits the integer part. With 12 decimals 9223372 still fits, while 9223373 times
    // 10^12 exceeds 64 bits and is reported as an arithmetic overflow.
    if (__builtin_mul_overflow(integer, scale, &result) || __builtin_add_overflow(result, scaled_fraction, &result)) {
        return Err(crinex_error("CRINEX " + validate::ArithmeticError{field}.message()));
    }
    // The result was built as a non-negative magnitude, so negating it cannot overflow.
    return negative ? -result : result;
}

// Appends to header_lines without clearing it, so the caller passes an empty vector. is_v3 is set
// only on success; after an error header_lines may hold the lines read so far.
std::expected<void, error::Error> ObsReader::read_header(std::vector<std::string>& header_lines, bool& is_v3) {
    bool seen_version = false;
    for (;;) {
        const std::optional<std::string_view> line = lines_.next();
        if (!line) {
            return Err(crinex_error(seen_version ? "plain RINEX observation header has no END OF HEADER"
                                                 : "plain RINEX header missing RINEX VERSION / TYPE"));
        }
        const std::string_view label = header_label(*line);
        if (label == "RINEX VERSION / TYPE") {
            const std::string_view version = trim(columns::raw_field(*line, 0, 9));
            // Only the first character decides, so "2.11", "3.04" and "4.02" all pass. Versions 3
            // and 4 share one layout here, and is_v3_ is true for both.
            if (version.empty() || (version[0] != '2' && version[0] != '3' && version[0] != '4')) {
                return Err(crinex_error(
                    fmt::format("unsupported RINEX version {} (expected 2, 3 or 4)", quote_text(version))));
            }
            is_v3_ = version[0] != '2';
            seen_version = true;
        }
        // decoder_ sees each header line as it is read, because obs_count_for is asked about
        // satellites as soon as the epochs begin.
        if (auto r = decoder_.classify_header_label(*line, label); !r) return r;
        // Stored before the test for the end, so END OF HEADER itself is among the lines and is
        // written out again with them.
        header_lines.emplace_back(*line);
        if (label == "END OF HEADER") {
            if (!seen_version) return Err(crinex_error("plain RINEX header missing RINEX VERSION / TYPE"));
            is_v3 = is_v3_;
            return {};
        }
    }
}

// Returns true with a record in `out` and false at the end of the text. After false or an error,
// `out` may still hold earlier or partly filled data and must not be used as an epoch.
std::expected<bool, error::Error> ObsReader::next_epoch(EpochRecord& out) { return is_v3_ ? next_v3(out) : next_v2(out); }

// Takes over an epoch whose flag is 2 or more, where the count gives the number of lines that
// follow instead of observations to parse. Each field of the record is set or cleared, since `out`
// may come from a data epoch and records are later compared whole.
std::expected<void, error::Error> ObsReader::read_event(std::string_view epoch_line, std::uint64_t count,
                                                        std::string_view what, EpochRecord& out) {
    out.is_event = true;
    out.clock.reset();
    out.picoseconds.reset();
    out.satellites.clear();
    out.lines.clear();
    // An event keeps its complete epoch line, while a data epoch keeps only the leading columns
    // and rebuilds the rest.
    out.epoch_text.assign(epoch_line);
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::optional<std::string_view> line = lines_.next();
        if (!line) return Err(crinex_error(fmt::format("{} event record truncated", what)));
        out.lines.emplace_back(*line);
    }
    // The lines also go to decoder_, the same object that is asked for the observation counts of
    // later epochs.
    return decoder_.classify_event_lines(out.lines);
}

// One 16-column observation slot at byte `p`.
std::expected<void, error::Error> ObsReader::read_obs_field(std::string_view line, std::size_t p, bool is_v3,
                                                            SatRecord& sat) {
    const std::string_view value_text = columns::raw_field(line, p, p + 14);
    // A line may end before its flag columns, as trailing blanks are often left out; a missing
    // flag reads as a blank.
    const char lli = p + 14 < line.size() ? line[p + 14] : ' ';
    const char ssi = p + 15 < line.size() ? line[p + 15] : ' ';
    if ((static_cast<unsigned char>(lli) | static_cast<unsigned char>(ssi)) & 0x80) {
        return Err(crinex_error(fmt::format("RINEX observation flags {} are not ASCII, which CRINEX cannot hold: {}",
                                            quote_text(columns::raw_field(line, p + 14, p + 16)),
                                            quote_text(line))));
    }
    if (auto r = not_cut(rinex_obs::detail::cut_value(line, p), lines_.number(), "observation value", line); !r) {
        return r;
    }
    const QuickValue quick = quick_observation(value_text);
    // A text of kind Other that trims to nothing counts as missing, just like Blank, and falls to
    // the branch below.
    if (quick.kind == QuickValue::Value || (quick.kind == QuickValue::Other && !trim(value_text).empty())) {
        std::int64_t value = quick.value;
        if (quick.kind == QuickValue::Other) {
            auto parsed = parse_scaled_decimal(value_text, 3, "observation");
            if (!parsed) return Err(std::move(parsed.error()));
            value = *parsed;
        }
        // A value the decoder could not write back in its 14 columns.
        if (!value_fits_columns(value)) {
            return Err(crinex_error(fmt::format("CRINEX invalid observation: {}", quote_text(value_text))));
        }
        sat.values.emplace_back(value);
    } else {
        // Version 3 lets flags stand beside an empty value; in version 2 that combination is
        // refused.
        if (!is_v3 && (lli != ' ' || ssi != ' ')) {
            return Err(crinex_error(
                fmt::format("RINEX-2 observation field carries flags but no value, which CRINEX 1 cannot hold: {}",
                            quote_text(line))));
        }
        // A missing observation still takes its place in the list, because later values are known
        // only by their position.
        sat.values.emplace_back(std::nullopt);
    }
    // Two flag bytes are added for each slot, with or without a value, so flags stays exactly
    // twice as long as values: three observations give six bytes.
    sat.flags.push_back(lli);
    sat.flags.push_back(ssi);
    return {};
}

std::expected<bool, error::Error> ObsReader::next_v3(EpochRecord& out) {
    // Blank lines are skipped only between epochs. Inside an epoch next() is used, so every line
    // there counts as a record line.
    const std::optional<std::string_view> next = lines_.next_nonblank();
    if (!next) return false;
    const std::string_view line = *next;
    if (auto r = no_control_byte(line, "RINEX-3 epoch line"); !r) return Err(std::move(r.error()));
    if (line.front() != '>') {
        return Err(crinex_error(fmt::format("RINEX-3 epoch line must start with '>': {}", quote_text(line))));
    }
    auto flag = strict_int_token<std::uint8_t>(columns::raw_field(line, 31, 32), "v3.epoch.flag", line);
    if (!flag) return Err(std::move(flag.error()));
    auto count =
        strict_int_token<std::uint64_t>(columns::raw_field(line, 32, 35), "v3.epoch.satellite_count", line);
    if (!count) return Err(std::move(count.error()));
    // This branch must come before the clock and satellite checks, because for an event the count
    // means lines and the rest of the epoch line is not split into fields.
    if (*flag >= 2) {
        if (auto r = read_event(line, *count, "RINEX-3", out); !r) return Err(std::move(r.error()));
        return true;
    }
    start_data_epoch(out);
    // The stream keeps columns 1-35 of the epoch line and the clock; text in
    // the reserved columns between them would be lost.
    const std::string_view reserved = columns::raw_field(line, 35, 41);
    if (!trim(reserved).empty()) {
        return Err(crinex_error(
            fmt::format("RINEX-3 epoch line carries {} in columns 36-41, which CRINEX cannot hold: {}",
                        quote_text(reserved), quote_text(line))));
    }
    if (auto r = not_cut(columns::cut_inside(line, 41, 56), lines_.number(), "receiver clock offset", line); !r) {
        return Err(std::move(r.error()));
    }
    const std::string_view clock_text = columns::raw_field(line, 41, 56);
    // A blank clock field leaves the optional empty, which the encoder writes differently from a
    // clock of zero: an empty field against "1&0".
    if (!trim(clock_text).empty()) {
        // The clock is kept in units of 10^-12, so "0.000000000001" becomes 1. The check below
        // refuses a number that would not fit back into its 15 columns.
        auto clock = parse_scaled_decimal(clock_text, 12, "v3.epoch.clock");
        if (!clock) return Err(std::move(clock.error()));
        if (!clock_fits_columns(*clock, 12, 15)) {
            return Err(crinex_error(fmt::format("CRINEX invalid v3.epoch.clock: {}", quote_text(clock_text))));
        }
        out.clock = *clock;
    }
    const std::string_view tail = columns::raw_field_from(line, 56);
    // Five digits after the clock are the picosecond field, whatever version
    // the header names: the decoder writes them for any Compact RINEX 3.1
    // stream, so the encoder carries them back the same way.
    if (!trim(tail).empty()) {
        // The length test comes first because it makes the byte access and both substr calls
        // valid. At exactly 62 bytes the last substr is empty and passes. The field is one blank
        // and five digits, with nothing but blanks after it.
        const bool picoseconds = line.size() >= 62 && line[56] == ' ' &&
                                 digits_only(line.substr(57, 5)) &&
                                 line.substr(62).find_first_not_of(' ') == std::string_view::npos;
        if (!picoseconds) {
            return Err(crinex_error(fmt::format("RINEX epoch line carries {} after the clock offset, which is not "
                                                "a five-digit picosecond field: {}",
                                                quote_text(tail), quote_text(line))));
        }
        out.picoseconds = std::string(line.substr(57, 5));
    }
    out.epoch_text.assign(columns::raw_field(line, 0, 35));
    // Blanks fill the text up to column 41, so the satellite list starts at column 42. A plain
    // version 3 epoch line has no such list; it is gathered from the satellite lines below. With
    // G01 and G23 the text grows to 47 bytes.
    out.epoch_text.resize(std::max<std::size_t>(out.epoch_text.size(), 41), ' ');
    std::size_t used = 0;
    for (std::uint64_t i = 0; i < *count; ++i) {
        const std::optional<std::string_view> sat_line = lines_.next();
        if (!sat_line) return Err(crinex_error("RINEX-3 epoch truncated: missing satellite line"));
        if (auto r = no_control_byte(*sat_line, "RINEX-3 observation line"); !r) return Err(std::move(r.error()));
        auto token = stream_token(columns::raw_field(*sat_line, 0, 3), *sat_line);
        if (!token) return Err(std::move(token.error()));
        // The number of fields comes from the header's declarations and not from the line's
        // length, so a line that stops early still gives a slot for each declared observation.
        auto n = decoder_.obs_count_for(*token);
        if (!n) return Err(std::move(n.error()));
        SatRecord& sat = next_sat(out, used);
        sat.satellite = std::move(*token);
        for (std::size_t k = 0; k < *n; ++k) {
            // The slots follow the three-column satellite name: the first starts at byte 3, the
            // second at byte 19.
            if (auto r = read_obs_field(*sat_line, 3 + 16 * k, true, sat); !r) return Err(std::move(r.error()));
        }
        // Appended in the order of the satellite lines, so the n-th name in the epoch text belongs
        // to the n-th record.
        out.epoch_text.append(sat.satellite);
    }
    // Drops the slots left over from an earlier epoch with more satellites.
    out.satellites.resize(used);
    return true;
}

std::expected<bool, error::Error> ObsReader::next_v2(EpochRecord& out) {
    const std::optional<std::string_view> next = lines_.next_nonblank();
    if (!next) return false;
    const std::string_view line = *next;
    if (auto r = no_control_byte(line, "RINEX-2 epoch line"); !r) return Err(std::move(r.error()));
    // The version 2 layout has the flag in columns 27 to 29 and the count in columns 30 to 32.
    auto flag = strict_int_token<std::uint8_t>(columns::raw_field(line, 26, 29), "v1.epoch.flag", line);
    if (!flag) return Err(std::move(flag.error()));
    auto count =
        strict_int_token<std::uint64_t>(columns::raw_field(line, 29, 32), "v1.epoch.satellite_count", line);
    if (!count) return Err(std::move(count.error()));
    // Checked before read_event, which would take exactly `count` lines and, if the epoch occupied
    // more or fewer, leave the reader in the wrong place for the next epoch.
    if (*flag == 6) {
        if (auto r = check_cycle_slip_lines(line, *count); !r) return Err(std::move(r.error()));
    }
    if (*flag >= 2) {
        if (auto r = read_event(line, *count, "RINEX-2", out); !r) return Err(std::move(r.error()));
        return true;
    }
    start_data_epoch(out);
    if (auto r = not_cut(columns::cut_inside(line, 68, 80), lines_.number(), "receiver clock offset", line); !r) {
        return Err(std::move(r.error()));
    }
    const std::string_view clock_text = columns::raw_field(line, 68, 80);
    if (!trim(clock_text).empty()) {
        // Version 2 keeps the clock to nine decimals in 12 columns, so its integer is in units of
        // 10^-9, not 10^-12 as in version 3.
        auto clock = parse_scaled_decimal(clock_text, 9, "v1.epoch.clock");
        if (!clock) return Err(std::move(clock.error()));
        if (!clock_fits_columns(*clock, 9, 12)) {
            return Err(crinex_error(fmt::format("CRINEX invalid v1.epoch.clock: {}", quote_text(clock_text))));
        }
        out.clock = *clock;
    }
    tokens_.clear();
    collect_sv_tokens_v1(line, std::min<std::uint64_t>(*count, 12), tokens_);
    // Each continuation line adds up to twelve names in the same columns as the epoch line: 30
    // satellites take 12, 12 and 6, and so two more lines. The earlier tokens are still used after
    // these reads, so the views from lines_ must stay valid while it moves on.
    while (tokens_.size() < *count) {
        const std::optional<std::string_view> more = lines_.next();
        if (!more) return Err(crinex_error("RINEX-2 epoch SV continuation truncated"));
        if (auto r = no_control_byte(*more, "RINEX-2 epoch line"); !r) return Err(std::move(r.error()));
        collect_sv_tokens_v1(*more, std::min<std::uint64_t>(*count - tokens_.size(), 12), tokens_);
    }
    out.epoch_text.assign(columns::raw_field(line, 0, 32));
    // Keeps the first 32 columns and then adds the names without a break. The line ends of the
    // continuation lines disappear, and the clock, already read, is left out: 30 satellites give
    // 32 + 90 = 122 bytes.
    out.epoch_text.resize(std::max<std::size_t>(out.epoch_text.size(), 32), ' ');
    std::size_t used = 0;
    for (std::string_view raw : tokens_) {
        auto token = stream_token(raw, line);
        if (!token) return Err(std::move(token.error()));
        out.epoch_text.append(*token);
        next_sat(out, used).satellite = std::move(*token);
    }
    // Must come before the loop below, which would otherwise read observation lines for satellites
    // of an earlier epoch.
    out.satellites.resize(used);
    // A second pass is needed because version 2 lists all names before the first observation line.
    for (SatRecord& sat : out.satellites) {
        auto n = decoder_.obs_count_for(sat.satellite);
        if (!n) return Err(std::move(n.error()));
        std::string_view obs_line;
        for (std::size_t k = 0; k < *n; ++k) {
            // A line holds five observations, so a new one is read at k = 0, 5, 10 and so on. With
            // seven observations, the last two stand at bytes 0 and 16 of the second line. A
            // satellite with no declared observations reads no line.
            if (k % 5 == 0) {
                const std::optional<std::string_view> l = lines_.next();
                if (!l) return Err(crinex_error("RINEX-2 epoch truncated: missing observation line"));
                if (auto r = no_control_byte(*l, "RINEX-2 observation line"); !r) return Err(std::move(r.error()));
                obs_line = *l;
            }
            if (auto r = read_obs_field(obs_line, 16 * (k % 5), false, sat); !r) return Err(std::move(r.error()));
        }
    }
    return true;
}

// A version 1 reader copies exactly `count` lines after an event epoch line,
// so a cycle-slip epoch travels only when it occupies that many.
std::expected<void, error::Error> ObsReader::check_cycle_slip_lines(std::string_view line, std::uint64_t count) {
    auto lines = decoder_.cycle_slip_lines(line, count);
    if (!lines) return Err(std::move(lines.error()));
    const std::uint64_t c = lines->continuation;
    const std::uint64_t r = lines->records;
    // With no continuation line and 12 record lines, a count of 12 matches. One continuation line
    // and 14 record lines make 15 and do not match a count of 14, so that epoch is refused.
    if (c + r != count) {
        return Err(crinex_error(fmt::format(
            "RINEX-2 cycle slip epoch for {} satellites occupies {} lines after its epoch line ({} satellite list "
            "continuation lines and {} record lines), but CRINEX 1 copies exactly {} lines after an event epoch, so "
            "this flag 6 epoch cannot be carried: {}",
            count, c + r, c, r, count, quote_text(line))));
    }
    return {};
}

std::expected<ObsStream, error::Error> parse_rinex_obs(std::string_view given) {
    // Declared ahead of the reader so that it outlives it: the lines the reader hands out are
    // views, and the text taken in may lie in this buffer.
    std::string storage;
    auto taken = format::take_text(given, &rinex_common::header_free_text, storage);
    if (!taken) return Err(crinex_error(taken.error().message("RINEX")));
    ObsReader reader(taken->text);
    ObsStream stream;
    if (auto r = reader.read_header(stream.header_lines, stream.is_v3); !r) return Err(std::move(r.error()));
    for (;;) {
        // A new record for each round, because it is moved into the stream; encode_crinex reuses a
        // single record instead, as it writes each epoch out at once.
        EpochRecord epoch;
        auto more = reader.next_epoch(epoch);
        if (!more) return Err(std::move(more.error()));
        if (!*more) return stream;
        stream.epochs.push_back(std::move(epoch));
    }
}

}  // namespace veldrian_core::crinex
