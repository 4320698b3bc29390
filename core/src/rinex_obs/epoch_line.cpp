/*
 * Reads the epoch lines of RINEX 2 and 3 observation bodies into an EpochHeader, and the satellite
 * tokens of the RINEX 2 list. Both readers try the fixed columns first, then fall back to
 * blank-separated tokens, and last to splitting a flag and count that ran together; when that
 * fails too, the error of the unsplit reading is reported. Both end in the same field parsers, so
 * time, count and clock obey the same limits on each path. The satellite tokens are views into the
 * caller's line and are turned into identifiers in a separate step.
 */
#include "rinex_obs/epoch_line.hpp"

#include <array>
#include <span>
#include <string>

#include "format/columns.hpp"
#include "rinex_obs/fields.hpp"
#include "validate/civil.hpp"
#include "validate/numbers.hpp"

namespace veldrian_core::rinex_obs {

namespace {

using format::columns::ColumnRange;

Error parse_error(std::string message) { return Error::parse(std::move(message)); }

bool five_digits(std::string_view t) {
    if (t.size() != 5) return false;
    for (char c : t) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// Tells a clock offset from a plain integer such as a count, by a decimal point or an exponent
// letter.
bool looks_float(std::string_view t) { return t.find_first_of(".DEde") != std::string_view::npos; }

Error blank_epoch_error(std::uint8_t flag, std::string_view line) {
    return parse_error("RINEX OBS epoch record with flag " + std::to_string(flag) +
                       " leaves its epoch fields blank, which only an event may, in " + quoted(line));
}

// Flags 0, 1 and 6 head satellite observations, which need a time; other flags pass with a blank
// one.
std::expected<void, Error> blank_epoch_line(std::uint8_t flag, std::string_view line) {
    if (flag == 0 || flag == 1 || flag == 6) return std::unexpected(blank_epoch_error(flag, line));
    return {};
}

std::expected<double, Error> epoch_clock_offset(std::string_view token, std::string_view line) {
    auto v = strict_f64_token(token, "epoch.rcv_clock_offset_s", line);
    if (!v) return std::unexpected(v.error());
    return exact_in_field(15, 12, "epoch.rcv_clock_offset_s", line, *v);
}

// The width is checked as well as the value: "0012" is only 12 but cannot stand in a three-column
// field.
std::expected<std::size_t, Error> parse_epoch_record_count(std::string_view token, std::string_view line) {
    auto c = strict_size_token(token, "epoch.satellite_count", line);
    if (!c) return std::unexpected(c.error());
    if (trim(token).size() > 3 || *c > 999) {
        return std::unexpected(
            parse_error("RINEX OBS epoch satellite count exceeds the I3 field maximum of 999 in " + quoted(line)));
    }
    return *c;
}

// The clock runs from column 69, past the satellite list, to the line's end. Blank gives an empty
// optional, which keeps an absent offset apart from a written zero.
std::expected<std::optional<double>, Error> rinex2_epoch_clock_offset(std::string_view line) {
    std::string_view t = trim(cols_from(line, 69));
    if (t.empty()) return std::optional<double>{};
    auto v = epoch_clock_offset(t, line);
    if (!v) return std::unexpected(v.error());
    return std::optional<double>(*v);
}

constexpr const char* kEpochNames[6] = {"epoch.year", "epoch.month", "epoch.day",
                                        "epoch.hour", "epoch.minute", "epoch.second"};

std::expected<ObsEpochTime, Error> epoch_time_fields(std::span<const std::string_view> t, std::string_view line,
                                                     LeapPolicy policy, bool two_digit_years) {
    auto time = parse_civil_time_fields(t, kEpochNames, line, policy, two_digit_years);
    if (!time) return std::unexpected(time.error());
    // Used only as a check: the returned time keeps the seconds as they were parsed.
    auto exact = exact_in_field(11, 7, "epoch.second", line, time->second);
    if (!exact) return std::unexpected(exact.error());
    return *time;
}

}  // namespace

// `t` and `names` must each hold six entries in the order year to second; this is not checked
// here, and the callers in this namespace test their token count first.
std::expected<ObsEpochTime, Error> parse_civil_time_fields(std::span<const std::string_view> t,
                                                            const char* const* names, std::string_view line,
                                                            LeapPolicy policy, bool two_digit_years) {
    auto year = strict_i32_token(t[0], names[0], line);
    if (!year) return std::unexpected(year.error());
    std::int64_t y = *year;
    // The pivot is 80: 80 becomes 1980 and 79 becomes 2079, while a year written in full, such as
    // 2005, stays as it is.
    if (two_digit_years && y <= 99) y += y >= 80 ? 1900 : 2000;
    std::int64_t mdhm[4];
    for (int i = 0; i < 4; ++i) {
        auto v = strict_i64_token(t[i + 1], names[i + 1], line);
        if (!v) return std::unexpected(v.error());
        mdhm[i] = *v;
    }
    auto s = strict_f64_token(t[5], names[5], line);
    if (!s) return std::unexpected(s.error());
    auto civil = validate::civil_datetime_with_second_policy(y, mdhm[0], mdhm[1], mdhm[2], mdhm[3], *s,
                                                             policy == LeapPolicy::Strict);
    if (!civil) return std::unexpected(map_field_error(civil.error(), line));
    ObsEpochTime out;
    // Narrowing waits until the 64-bit values have passed the civil check; cast earlier, a month
    // of 257 would turn into 1.
    out.year = static_cast<std::int32_t>(y);
    out.month = static_cast<std::uint8_t>(mdhm[0]);
    out.day = static_cast<std::uint8_t>(mdhm[1]);
    out.hour = static_cast<std::uint8_t>(mdhm[2]);
    out.minute = static_cast<std::uint8_t>(mdhm[3]);
    out.second = *s;
    return out;
}

// Expects six time fields, perhaps picoseconds, then flag, count and perhaps a clock. The second
// member of the result is how many tokens were used, from which a caller can tell that some were
// left over.
std::expected<std::pair<EpochHeader, std::size_t>, Error> interpret_epoch_tokens(
    const std::vector<std::string_view>& tokens, std::string_view line, LeapPolicy policy) {
    if (tokens.size() < 8) {
        return std::unexpected(parse_error("RINEX OBS epoch line has too few fields in " + quoted(line)));
    }
    EpochHeader out;
    bool untimed = true;
    // Empty tokens come from the fixed columns only. All six must be empty for an untimed record;
    // with one filled, the whole time is parsed.
    for (int i = 0; i < 6; ++i) {
        if (!tokens[i].empty()) untimed = false;
    }
    if (!untimed) {
        auto time = epoch_time_fields(std::span(tokens).subspan(0, 6), line, policy, false);
        if (!time) return std::unexpected(time.error());
        out.time = *time;
    }
    std::size_t k = 6;
    // With just eight tokens the seventh must be the flag, so five digits are read as picoseconds
    // only when a ninth token exists; flag and count then move up to positions 7 and 8.
    if (five_digits(tokens[6]) && tokens.size() > 8) {
        auto ps = strict_u32_token(tokens[6], "epoch.picoseconds", line);
        if (!ps) return std::unexpected(ps.error());
        out.picoseconds = *ps;
        k = 7;
    }
    if (k + 1 >= tokens.size()) {
        return std::unexpected(parse_error("RINEX OBS epoch line has too few fields in " + quoted(line)));
    }
    auto flag = strict_flag_token(tokens[k], line);
    if (!flag) return std::unexpected(flag.error());
    out.flag = *flag;
    auto count = parse_epoch_record_count(tokens[k + 1], line);
    if (!count) return std::unexpected(count.error());
    out.count = *count;
    // Waits for the flag, as only the flag decides whether a blank time is acceptable.
    if (untimed) {
        if (auto r = blank_epoch_line(out.flag, line); !r) return std::unexpected(r.error());
        if (out.picoseconds) {
            return std::unexpected(
                parse_error("RINEX OBS epoch record carries picoseconds with blank epoch fields in " + quoted(line)));
        }
    }
    std::size_t used = k + 2;
    if (k + 2 < tokens.size()) {
        auto clock = epoch_clock_offset(tokens[k + 2], line);
        if (!clock) return std::unexpected(clock.error());
        out.clock_offset = *clock;
        ++used;
    }
    return std::make_pair(out, used);
}

// Undoes a flag and a three-digit count written without a gap: "0123" becomes flag 0 and count
// 123. The returned views point into `storage`, which must outlive them and stay unchanged.
std::optional<std::vector<std::string_view>> split_merged_epoch_flag_and_count(
    const std::vector<std::string_view>& tokens, std::vector<std::string>& storage) {
    std::size_t at = 6;
    // A five-digit token after the time is taken as picoseconds, so the merged pair is looked for
    // one place further on.
    if (tokens.size() > 6 && five_digits(tokens[6])) at = 7;
    if (at >= tokens.size()) return std::nullopt;
    std::string_view t = tokens[at];
    if (t.size() != 4) return std::nullopt;
    for (char c : t) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    // A right-aligned count below 100 leaves a blank after the flag, so "0012" is not a flag
    // joined to a count.
    if (t[1] == '0') return std::nullopt;
    storage.assign({std::string(t.substr(0, 1)), std::string(t.substr(1))});
    std::vector<std::string_view> out(tokens.begin(), tokens.begin() + static_cast<std::ptrdiff_t>(at));
    out.push_back(storage[0]);
    out.push_back(storage[1]);
    out.insert(out.end(), tokens.begin() + static_cast<std::ptrdiff_t>(at) + 1, tokens.end());
    return out;
}

std::expected<EpochHeader, Error> read_epoch_line_v3(std::string_view raw, LeapPolicy policy) {
    std::string_view line = raw;
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    if (line.empty() || line.front() != '>') {
        return std::unexpected(parse_error("RINEX OBS epoch line lacks '>': " + quoted(line)));
    }
    std::vector<std::string_view> tokens;
    // Layouts A, B, C: marker, six time fields, picoseconds, flag, count, clock.
    static constexpr std::array<std::array<ColumnRange, 11>, 3> kLayouts = {{
        {{{0, 1}, {2, 6}, {7, 9}, {10, 12}, {13, 15}, {16, 18}, {18, 29}, {0, 0}, {31, 32}, {32, 35}, {41, 56}}},
        {{{0, 1}, {2, 6}, {7, 9}, {10, 12}, {13, 15}, {16, 18}, {18, 29}, {57, 62}, {31, 32}, {32, 35}, {41, 56}}},
        {{{0, 1}, {2, 6}, {7, 9}, {10, 12}, {13, 15}, {16, 18}, {18, 29}, {30, 35}, {37, 38}, {38, 41}, {47, 62}}},
    }};
    // A layout that does not fit passes the turn to the next. One that fits but fails to parse
    // ends the loop, and the line is read again as tokens.
    for (std::size_t layout = 0; layout < kLayouts.size(); ++layout) {
        auto f = format::columns::fixed_record(line, kLayouts[layout]);
        if (!f || (*f)[0] != ">") continue;
        if (layout == 1 && !five_digits((*f)[7])) continue;
        // The time fields are passed on even when blank, which is how an untimed record is
        // recognised; blank picoseconds or clock are left out, since later tokens are found by
        // position.
        tokens.assign(f->begin() + 1, f->begin() + 7);
        if (!(*f)[7].empty()) tokens.push_back((*f)[7]);
        tokens.push_back((*f)[8]);
        tokens.push_back((*f)[9]);
        if (!(*f)[10].empty()) tokens.push_back((*f)[10]);
        if (auto r = interpret_epoch_tokens(tokens, line, policy)) {
            // Zero-based, end-exclusive columns, set only when a fixed layout matched; the token
            // readings below do not set them.
            r->first.count_columns = std::pair{kLayouts[layout][9].start, kLayouts[layout][9].end};
            r->first.clock_columns = std::pair{kLayouts[layout][10].start, kLayouts[layout][10].end};
            return r->first;
        }
        break;
    }
    split_tokens(line.substr(1), tokens);
    // Ten tokens with the picoseconds last, after the clock: they are moved to just behind the
    // time, so flag, count and clock become tokens 7, 8 and 9 as interpret_epoch_tokens expects.
    if (tokens.size() == 10 && tokens[6].size() == 1 && tokens[6][0] >= '0' && tokens[6][0] <= '9' &&
        looks_float(tokens[8]) && five_digits(tokens[9])) {
        std::string_view ps = tokens[9];
        tokens.erase(tokens.begin() + 9);
        tokens.insert(tokens.begin() + 6, ps);
    }
    // Too few tokens for a time, so they are flag, count and perhaps clock: "> 4 2" is flag 4 with
    // two records.
    if (tokens.size() == 2 || tokens.size() == 3) {
        EpochHeader out;
        auto flag = strict_flag_token(tokens[0], line);
        if (!flag) return std::unexpected(flag.error());
        out.flag = *flag;
        auto count = parse_epoch_record_count(tokens[1], line);
        if (!count) return std::unexpected(count.error());
        out.count = *count;
        if (tokens.size() == 3) {
            auto clock = epoch_clock_offset(tokens[2], line);
            if (!clock) return std::unexpected(clock.error());
            out.clock_offset = *clock;
        }
        if (auto r = blank_epoch_line(out.flag, line); !r) return std::unexpected(r.error());
        return out;
    }
    auto first = interpret_epoch_tokens(tokens, line, policy);
    if (first) return first->first;
    std::vector<std::string> storage;
    if (auto split = split_merged_epoch_flag_and_count(tokens, storage)) {
        auto second = interpret_epoch_tokens(*split, line, policy);
        // A split reading must use up its tokens, and a clock must look like a decimal number.
        // Otherwise "0123 1" would pass as flag 0, count 123 and a clock offset of 1.
        if (second && second->second == split->size() &&
            (!second->first.clock_offset || looks_float(split->back()))) {
            return second->first;
        }
    }
    return std::unexpected(first.error());
}

// The tokens cover the first 32 columns only, so the clock is read from the line itself: the
// satellite list stands between.
std::expected<EpochHeader, Error> interpret_epoch_tokens_v2(const std::vector<std::string_view>& tokens,
                                                            std::string_view line, LeapPolicy policy) {
    if (tokens.size() < 8) {
        return std::unexpected(parse_error("RINEX OBS v2 epoch line has too few fields in " + quoted(line)));
    }
    auto time = epoch_time_fields(std::span(tokens).subspan(0, 6), line, policy, true);
    if (!time) return std::unexpected(time.error());
    EpochHeader out;
    out.time = *time;
    auto flag = strict_flag_token(tokens[6], line);
    if (!flag) return std::unexpected(flag.error());
    out.flag = *flag;
    auto count = parse_epoch_record_count(tokens[7], line);
    if (!count) return std::unexpected(count.error());
    out.count = *count;
    auto clock = rinex2_epoch_clock_offset(line);
    if (!clock) return std::unexpected(clock.error());
    out.clock_offset = *clock;
    return out;
}

std::expected<EpochHeader, Error> read_epoch_line_v2(std::string_view line, LeapPolicy policy) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    const std::string_view head = cols(line, 1, 32);
    // Zero-based and end-exclusive, so {28, 29} is the same flag column that `cols(line, 29, 29)`
    // reads below.
    static constexpr std::array<ColumnRange, 8> kFixed = {
        {{1, 3}, {4, 6}, {7, 9}, {10, 12}, {13, 15}, {15, 26}, {28, 29}, {29, 32}}};
    std::vector<std::string_view> tokens;
    if (auto f = format::columns::fixed_record(head, kFixed)) {
        bool all = true;
        for (auto t : *f) all = all && !t.empty();
        // A blank field or a failed parse is not final here; the line goes on to the looser
        // readings.
        if (all) {
            tokens.assign(f->begin(), f->end());
            if (auto r = interpret_epoch_tokens_v2(tokens, line, policy)) return r;
        }
    }
    // Builds a header without a time from flag and count, and refuses flags 0, 1 and 6.
    auto untimed = [&](std::string_view flag_text, std::string_view count_text,
                       bool whole_tail) -> std::expected<EpochHeader, Error> {
        EpochHeader out;
        auto flag = strict_flag_token(flag_text, line);
        if (!flag) return std::unexpected(flag.error());
        out.flag = *flag;
        auto count = parse_epoch_record_count(count_text, line);
        if (!count) return std::unexpected(count.error());
        out.count = *count;
        if (auto r = blank_epoch_line(out.flag, line); !r) return std::unexpected(r.error());
        (void)whole_tail;
        auto clock = rinex2_epoch_clock_offset(line);
        if (!clock) return std::unexpected(clock.error());
        out.clock_offset = *clock;
        return out;
    };
    // Flag and count in their own columns behind a blank time; two tokens standing elsewhere are
    // caught after the split below.
    if (is_blank(cols(line, 1, 28)) && !is_blank(cols(line, 29, 29)) && !is_blank(cols(line, 30, 32))) {
        return untimed(cols(line, 29, 29), cols(line, 30, 32), true);
    }
    split_tokens(head, tokens);
    if (tokens.size() == 2) return untimed(tokens[0], tokens[1], false);
    auto first = interpret_epoch_tokens_v2(tokens, line, policy);
    if (first) return first;
    std::vector<std::string> storage;
    // Exactly eight tokens means seven were found, with flag and count joined in the last.
    if (auto split = split_merged_epoch_flag_and_count(tokens, storage); split && split->size() == 8) {
        if (auto second = interpret_epoch_tokens_v2(*split, line, policy)) return second;
    }
    return std::unexpected(first.error());
}

// Adds at most twelve satellites per line and never goes beyond `declared`, so the caller repeats
// it on continuation lines: 14 satellites take 12 from the first and 2 from the next. The fields
// stay untrimmed views, so the line's text must outlive `tokens`.
void append_epoch_sv_tokens_v2(std::string_view line, std::size_t declared, std::vector<std::string_view>& tokens) {
    for (std::size_t k = 0; k < 12 && tokens.size() < declared; ++k) {
        const std::string_view field = cols(line, 33 + 3 * k, 35 + 3 * k);
        // The first blank field ends this line's list, even if more text follows.
        if (is_blank(field)) return;
        tokens.push_back(field);
    }
}

bool satellite_list_cut(std::string_view line) {
    if (line.size() <= 32 || line.size() >= 68) return false;
    // Finds the three-column field in which the line ends: at 40 characters that is offset 38, of
    // which only two columns are present.
    const std::size_t start = 32 + 3 * ((line.size() - 32) / 3);
    return format::columns::cut_inside(line, start, start + 3);
}

// An empty result makes parse_body_v2 skip the satellite, whose observation lines it has already
// read, so the next satellite still starts on its own line.
std::optional<GnssSatelliteId> parse_sv_token_v2(std::optional<GnssSystem> default_system, std::string_view token) {
    std::string_view t = trim(token);
    if (t.empty()) return std::nullopt;
    // A token without a system letter takes the header's system, or GPS when there is none: " 5"
    // is then GPS 5.
    GnssSystem system = default_system.value_or(GnssSystem::Gps);
    if (auto s = id::system_from_letter(t[0])) {
        system = *s;
        // Trimmed again because a one-digit number leaves a gap after the letter, as in "G 5".
        t = trim(t.substr(1));
    }
    if (!t.empty() && t[0] == '+') t.remove_prefix(1);
    if (t.empty() || t.size() > 2) {
        // More than two digits can only be a number beyond 99 (or leading zeros
        // of one that is not), which no identifier holds; check digits anyway.
        if (t.empty()) return std::nullopt;
    }
    unsigned n = 0;
    for (char c : t) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<unsigned>(c - '0');
        // Stopping at the first value above 99 keeps `n` from overflowing however long the token
        // is, while leading zeros still pass: "005" is 5.
        if (n > 99) return std::nullopt;
    }
    if (n < 1) return std::nullopt;
    auto id = GnssSatelliteId::make(system, n);
    if (!id) return std::nullopt;
    return *id;
}

}  // namespace veldrian_core::rinex_obs
