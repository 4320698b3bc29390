// The header stage of the observation reader: line preparation, dispatch by
// label, the records only a file header holds, and the completion checks at
// END OF HEADER.
#include <cmath>
#include <cstdio>

#include "rinex_common/intervals.hpp"
#include "rinex_obs/fields.hpp"
#include "rinex_obs/reader.hpp"
#include "validate/numbers.hpp"

namespace veldrian_core::rinex_obs::detail {

namespace {

// Turns the lines before END OF HEADER into the file header and then carries straight on into the
// body. Parser::read_header cleans a line, takes its label and offers it first to
// parse_layered_record; what that declines is read here, and values gather in the parser's block.
// Satellite count lines are the exception: they are held back until the end, because their meaning
// depends on the observation lists. At END OF HEADER, end_of_header settles counts still owed,
// begin_body copies the block into file_header and seeds the state the epochs start from, and
// read_body takes over, so that order must hold.
Error parse_error(std::string message) { return Error::parse(std::move(message)); }

// False while no version has been read, so a record that stands before the version line takes the
// path of the later versions. The floor makes 2.11 count as major 2.
bool major_is(const std::optional<double>& version, int major) {
    return version && std::floor(*version) == static_cast<double>(major);
}

// Reads the number from its own columns first and falls back to the first word of columns 1 to 60,
// which rescues a number that shares or overruns its field. The block's version is set at the very
// end, after the type and major checks have passed.
std::expected<void, Error> read_version(Parser& p, std::string_view line) {
    double version = 0.0;
    auto first = validate::strict_f64(trim(cols(line, 1, 20)), "version");
    if (first) {
        version = *first;
    } else {
        std::vector<std::string_view> tokens;
        split_tokens(cols(line, 1, 60), tokens);
        if (tokens.empty()) return std::unexpected(parse_error("RINEX OBS bad version field in " + quoted(line)));
        auto v = strict_f64_token(tokens[0], "version", line);
        if (!v) return std::unexpected(v.error());
        version = *v;
    }
    // Versions are kept to two decimals: 3.04 passes, 3.045 does not. The leap second time system
    // check later relies on this spacing of a hundredth.
    if (auto e = exact_in_field(20, 2, "version", line, version); !e) return std::unexpected(e.error());
    const std::string_view type_field = cols(line, 21, 40);
    std::string_view lead = type_field;
    while (!lead.empty() && (lead.front() == ' ' || (lead.front() >= '\t' && lead.front() <= '\r'))) lead.remove_prefix(1);
    // Accepted in order of strictness: a type field starting with O, the word OBSERVATION within
    // that field, then the same word anywhere in columns 1 to 60 for a shifted line.
    bool observation = (!lead.empty() && lead.front() == 'O') ||
                       type_field.find("OBSERVATION") != std::string_view::npos ||
                       cols(line, 1, 60).find("OBSERVATION") != std::string_view::npos;
    if (!observation) {
        // Last resort for a shifted line: a lone O standing as a word of its own.
        std::vector<std::string_view> tokens;
        split_tokens(cols(line, 1, 60), tokens);
        for (auto t : tokens) observation = observation || t == "O";
    }
    if (!observation) return std::unexpected(parse_error("RINEX file is not observation data: " + quoted(line)));
    const double major = std::floor(version);
    if (!(major == 2.0 || major == 3.0 || major == 4.0)) {
        return std::unexpected(parse_error("RINEX OBS parser requires major version 2, 3, or 4, got " + num(version)));
    }
    // The system letter of column 41 matters for major 2, where parse_prn_obs_counts passes it
    // along to read satellite tokens. A blank or M leaves rinex2_system as it was.
    if (major == 2.0) {
        const std::string_view s = trim(cols(line, 41, 41));
        if (!s.empty() && s != "M") {
            auto sys = s.size() == 1 ? id::system_from_letter(s[0]) : std::nullopt;
            p.block.rinex2_system = sys;
        }
    }
    p.block.version = version;
    return {};
}

// The current count is required, while the three fields after it stay absent when blank. The
// result is built in a local and moved into the block once the whole line has passed, so a refused
// line leaves no half-read record.
std::expected<void, Error> read_leap_seconds(Parser& p, std::string_view line) {
    ObsLeapSeconds leap;
    auto current = strict_i64_token(cols(line, 1, 6), "leap_seconds.current", line);
    if (!current) return std::unexpected(current.error());
    leap.current = *current;
    // One optional field: its first and last column, its name for messages, and the member of the
    // local record that receives the value.
    struct Opt {
        std::size_t a, b;
        const char* name;
        std::optional<std::int64_t>* out;
    };
    const Opt opts[] = {{7, 12, "leap_seconds.delta_future", &leap.delta_future},
                        {13, 18, "leap_seconds.week", &leap.week},
                        {19, 24, "leap_seconds.day", &leap.day}};
    for (const auto& o : opts) {
        if (is_blank(cols(line, o.a, o.b))) continue;
        auto v = strict_i64_token(cols(line, o.a, o.b), o.name, line);
        if (!v) return std::unexpected(v.error());
        *o.out = *v;
    }
    const std::string_view ts = trim(cols(line, 25, 27));
    if (!ts.empty()) {
        if (ts != "GPS" && ts != "BDS" && ts != "BDT") {
            return std::unexpected(
                parse_error("RINEX OBS unknown leap_seconds.time_system " + quoted(ts) + " in " + quoted(line)));
        }
        // With no version read yet the value is 0.0, which leaves GPS as the one accepted label.
        const double v = p.block.version.value_or(0.0);
        // The bounds lie half a hundredth off the real versions so that binary rounding cannot tip
        // a comparison. BDS is taken for 3.03 and 3.04, BDT from 3.05 up to below 3.99; under 3.02
        // or 4.00 both are refused.
        const bool allowed = ts == "GPS" || (ts == "BDS" && v >= 3.025 && v < 3.045) ||
                             (ts == "BDT" && v >= 3.045 && v < 3.99);
        if (!allowed) {
            char text[64];
            std::snprintf(text, sizeof text, "%.2f", v);
            return std::unexpected(parse_error("RINEX OBS leap_seconds.time_system " + quoted(ts) +
                                               " not supported in version " + text + " in " + quoted(line)));
        }
        leap.time_system = std::string(ts);
    }
    p.block.leap_seconds = std::move(leap);
    return {};
}

// Indexed in step with the six time fields, so the number of words found is also the index of the
// first missing name.
constexpr const char* kFirstNames[6] = {"time_of_first_obs.year",   "time_of_first_obs.month",
                                        "time_of_first_obs.day",    "time_of_first_obs.hour",
                                        "time_of_first_obs.minute", "time_of_first_obs.second"};
constexpr const char* kLastNames[6] = {"time_of_last_obs.year",   "time_of_last_obs.month",
                                       "time_of_last_obs.day",    "time_of_last_obs.hour",
                                       "time_of_last_obs.minute", "time_of_last_obs.second"};

// A bare sign or an empty text fails. It keeps the column reading of a time to plain whole numbers
// in its first five fields.
bool sign_and_digits(std::string_view t) {
    if (!t.empty() && (t.front() == '+' || t.front() == '-')) t.remove_prefix(1);
    if (t.empty()) return false;
    for (char c : t) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// Tries the fixed columns first and falls back to words, so a time written off its columns still
// reads. A blank scale field means GPS time.
std::expected<ObsTime, Error> parse_time_header(std::string_view line, bool first) {
    const char* const* names = first ? kFirstNames : kLastNames;
    const char* label = first ? "TIME OF FIRST OBS" : "TIME OF LAST OBS";
    TimeScale scale = TimeScale::Gpst;
    const std::string_view ts = trim(cols(line, 49, 51));
    if (!ts.empty()) {
        auto s = rinex_common::time_scale_label(ts);
        if (!s) {
            return std::unexpected(parse_error(std::string("RINEX OBS ") + label + " unknown time scale " + quoted(ts) +
                                               " in " + quoted(line)));
        }
        scale = *s;
    }
    // The lenient leap second policy applies when the line itself names UTC; a blank scale is read
    // strictly.
    const LeapPolicy policy = scale == TimeScale::Utc ? LeapPolicy::AllowUtcLeap : LeapPolicy::Strict;
    std::optional<ObsEpochTime> time;
    const std::string_view head = cols(line, 1, 43);
    // Columns are byte offsets, so a multi-byte character would shift the fields after it; such a
    // line goes straight to the word reading.
    if (is_ascii(head)) {
        std::array<std::string_view, 6> f = {trim(cols(line, 1, 6)),   trim(cols(line, 7, 12)),
                                             trim(cols(line, 13, 18)), trim(cols(line, 19, 24)),
                                             trim(cols(line, 25, 30)), trim(cols(line, 31, 43))};
        bool fast = validate::strict_f64(f[5], names[5]).has_value();
        for (int i = 0; i < 5; ++i) fast = fast && sign_and_digits(f[i]);
        if (fast) {
            // A failure here is dropped on purpose: the word reading below gets its turn and
            // supplies the error if it fails too.
            if (auto t = parse_civil_time_fields(f, names, line, policy, false)) time = *t;
        }
    }
    if (!time) {
        std::vector<std::string_view> tokens;
        split_tokens(head, tokens);
        if (tokens.size() < 6) {
            // With four words present, names[4] is reported, the minute.
            return std::unexpected(field_error(validate::FieldError::missing(names[tokens.size()]), line));
        }
        // Words after the sixth within columns 1 to 43 are ignored.
        auto t = parse_civil_time_fields(std::span(tokens).subspan(0, 6), names, line, policy, false);
        if (!t) return std::unexpected(t.error());
        time = *t;
    }
    if (auto e = exact_in_field(13, 7, names[5], line, time->second); !e) return std::unexpected(e.error());
    return ObsTime{*time, scale};
}

// Counts of I6 fields whose last column is blank or whose digits a blank
// splits, or digits past the last field, stand off their columns: each would
// read as another number.
// Whether a right-aligned field of `width` columns (from column `first`,
// `fields` of them side by side) holds text that ends short of its last
// column or has a blank inside: a number moved off its columns.
bool fields_off_columns(std::string_view line, std::size_t first, std::size_t fields, std::size_t width) {
    // Fields lie side by side: with first 1 and width 6, k = 1 covers columns 7 to 12. A field cut
    // short by the end of the line is not judged. In six columns "    18" is in place, while "
    // 18 " ends early and "  1 8 " is split, so both count as moved.
    for (std::size_t k = 0; k < fields; ++k) {
        const std::string_view f = cols(line, first + width * k, first + width * k + width - 1);
        if (f.size() == width && !is_blank(f) && (f.back() == ' ' || trim(f).find(' ') != std::string_view::npos)) {
            return true;
        }
    }
    return false;
}

// Adds a look at the columns between the last field and column 60. For the nine counts from column
// 7 that rest would begin at column 61, so the range is empty and the field check decides alone.
bool integer_fields_off_columns(std::string_view line, std::size_t first, std::size_t fields) {
    return fields_off_columns(line, first, fields, 6) || !is_blank(cols(line, first + 6 * fields, 60));
}

// The satellites of a wavelength-factor line, each three columns after
// three blank ones: one whose last column is blank was moved left.
bool wavelength_satellites_off_columns(std::string_view line) {
    // Seven slots of six columns, from 19 to 24 up to 55 to 60. Text in the three leading columns,
    // or a satellite whose last column is blank, marks the slot as moved.
    for (std::size_t k = 0; k < 7; ++k) {
        const std::string_view slot = cols(line, 19 + 6 * k, 24 + 6 * k);
        if (slot.size() == 6 && (!is_blank(slot.substr(0, 3)) || (!is_blank(slot.substr(3)) && slot[5] == ' '))) {
            return true;
        }
    }
    return false;
}

// Records a warning and lets reading go on; the value is kept as it was read.
void note_off_columns(HeaderBlock& block, std::uint64_t line_number) {
    format::RecordRef at;
    at.line = line_number;
    block.diagnostics.push_warning(format::Warning{std::move(at), format::WarningKind::Mismatch});
}

}  // namespace

// Fields read as words, which a number moved off its columns still passes
// (the I6 leap seconds, the wavelength factors' satellites): listed at
// their line. (Writers set the position vectors in widths of their own.)
void note_fields_off_columns(HeaderBlock& block, std::string_view label, std::string_view line,
                             std::uint64_t line_number) {
    // Satellite totals and per-satellite counts are checked in read_header instead, after their
    // numbers have been read.
    const bool off = (label == "LEAP SECONDS" && fields_off_columns(line, 1, 4, 6)) ||
                     (label == "WAVELENGTH FACT L1/2" && wavelength_satellites_off_columns(line));
    if (off) note_off_columns(block, line_number);
}

namespace {

// Runs when the line is met, so a bad number is reported at its own line although the counts are
// stored later. The satellite name is left to parse_prn_obs_counts.
std::expected<void, Error> check_prn_line(std::string_view line) {
    for (std::size_t k = 0; k < 9; ++k) {
        const std::string_view f = cols(line, 7 + 6 * k, 12 + 6 * k);
        if (is_blank(f)) continue;
        auto v = strict_size_token(f, "prn_obs_count", line);
        if (!v) return std::unexpected(v.error());
    }
    return {};
}

// Stores the counts of one line under its satellite. A line without a satellite name continues the
// one before it, carried in last_prn. It must run after the observation lists are complete, since
// their length tells how many fields belong to the satellite.
std::expected<void, Error> parse_prn_obs_counts(Parser& p, std::string_view line) {
    const std::string_view token = trim(cols(line, 4, 6));
    if (!token.empty()) {
        std::optional<GnssSatelliteId> sat = major_is(p.block.version, 2)
                                                 ? parse_sv_token_v2(p.block.rinex2_system, token)
                                                 : parse_satellite_token(token);
        if (!sat) {
            // Forgetting the satellite makes the continuation lines of an unreadable one fall out
            // as well, instead of being added to the satellite before it.
            p.last_prn.reset();
            p.block.push_unrepresentable_satellite_skip(token);
            return {};
        }
        p.last_prn = *sat;
    }
    if (!p.last_prn) return {};
    std::size_t expected = 0;
    if (major_is(p.block.version, 2)) {
        expected = p.block.rinex2_types.size();
    } else {
        auto it = p.block.code_lists.find(p.last_prn->system);
        expected = it == p.block.code_lists.end() ? 0 : it->second.size();
    }
    auto& list = p.prn_counts[*p.last_prn];
    // What this satellite still lacks. With 12 types the first line takes 9 fields and leaves 3,
    // so the continuation line takes 3.
    expected = expected > list.size() ? expected - list.size() : 0;
    const std::size_t n = expected < 9 ? expected : 9;
    for (std::size_t k = 0; k < n; ++k) {
        const std::string_view f = cols(line, 7 + 6 * k, 12 + 6 * k);
        if (is_blank(f)) {
            // A blank keeps its place as an absent count; dropping it would shift the later counts
            // onto the wrong observation types.
            list.push_back(std::nullopt);
            continue;
        }
        auto v = strict_size_token(f, "prn_obs_count", line);
        if (!v) return std::unexpected(v.error());
        list.push_back(*v);
    }
    return {};
}

// Refuses a header whose declared lists are still short, then does the work that needs the
// complete header. In the messages the declared total is rebuilt as held plus owed, since the owed
// counter falls with the codes read.
std::expected<void, Error> end_of_header(Parser& p, std::string_view line) {
    auto& b = p.block;
    const std::string declared_at = count_at(b);
    // Reached when such records stood before the version line: once major 2 is known, read_header
    // sets them aside itself. The lists and their owed counter are dropped together, so an
    // unfinished one does not fail the file.
    if (major_is(b.version, 2) && !b.code_lists.empty()) {
        b.code_lists.clear();
        b.current_system.reset();
        b.codes_owed = 0;
        p.unretained.emplace_back("SYS / # / OBS TYPES");
    } else if (b.current_system && b.codes_owed > 0) {
        const std::size_t held = b.code_lists[*b.current_system].size();
        return std::unexpected(parse_error("RINEX OBS " + std::string(id::system_display_name(*b.current_system)) +
                                           " SYS / # / OBS TYPES declares " + std::to_string(held + b.codes_owed) +
                                           " codes but supplies " + std::to_string(held) + " before " + quoted(line) + declared_at));
    }
    if (b.rinex2_owed > 0) {
        const std::size_t held = b.rinex2_types.size();
        return std::unexpected(parse_error("RINEX OBS # / TYPES OF OBSERV declares " +
                                           std::to_string(held + b.rinex2_owed) + " codes but supplies " +
                                           std::to_string(held) + " before " + quoted(line) + declared_at));
    }
    if (b.scale_owed && *b.scale_owed > 0) {
        const std::size_t held = b.scale_factors.empty() ? 0 : b.scale_factors.back().codes.size();
        return std::unexpected(parse_error("RINEX OBS SYS / SCALE FACTOR declares " +
                                           std::to_string(held + *b.scale_owed) + " codes but supplies " +
                                           std::to_string(held) + " before " + quoted(line) + declared_at));
    }
    if (b.phase_owed > 0) {
        const std::size_t held = b.phase_shifts.empty() ? 0 : b.phase_shifts.back().satellite_count();
        return std::unexpected(parse_error(
            "RINEX OBS phase-shift satellite count mismatch: SYS / PHASE SHIFT declares " +
            std::to_string(held + b.phase_owed) + " satellites but supplies " + std::to_string(held) + " before " +
            quoted(line) + declared_at));
    }
    // Contradicting phase shifts are listed as skips and do not fail the header.
    for (auto& s : phase_shift_contradictions(b.phase_shifts, b.phase_shift_lines, b.version.value_or(0.0))) {
        b.diagnostics.push_skip(std::move(s));
    }
    if (auto r = check_block_scale_factors(b.scale_factors); !r) return r;
    for (const auto& [number, prn] : p.pending_prn_lines) {
        // While a held line is interpreted, the block's current line is the one it came from. It
        // is cleared after the loop because no header line is current any more.
        b.line = number;
        if (auto r = parse_prn_obs_counts(p, prn); !r) return r;
    }
    b.line.reset();
    return {};
}

}  // namespace

// Consumes the header and returns the result of reading the body, so success means that the whole
// source was read.
std::expected<void, Error> Parser::read_header(LineSource& lines) {
    while (auto raw = lines.next()) {
        // The label is a view into this string and dies with the loop turn, so whatever outlives
        // the turn has to be copied, as the unretained labels are.
        std::string line = header_line_as_read(*raw);
        const std::string_view label = header_label(line);
        // Set before the line is parsed: the list readers copy it as the line of the declared
        // count, which later messages quote.
        block.line = lines.line_number();
        note_fields_off_columns(block, label, line, lines.line_number());
        if (label == "SYS / # / OBS TYPES" && major_is(block.version, 2)) {
            unretained.emplace_back(label);
            continue;
        }
        auto handled = parse_layered_record(block, label, line);
        if (!handled) return std::unexpected(at_header_line(handled.error(), lines.line_number()));
        if (*handled) {
            // Has to follow the parse, because it compares the value just stored in the block with
            // the one remembered from an earlier record.
            if (auto r = check_single_value(block, label, line); !r) {
                return std::unexpected(at_header_line(r.error(), lines.line_number()));
            }
            continue;
        }
        std::expected<void, Error> r;
        // Cleared for labels that may repeat or that keep no value, which skips the contradiction
        // check below.
        bool single = true;
        if (label == "RINEX VERSION / TYPE") {
            r = read_version(*this, line);
        } else if (label == "PGM / RUN BY / DATE") {
            program = PgmRunByDate{std::string(trim(cols(line, 1, 20))), std::string(trim(cols(line, 21, 40))),
                                   std::string(trim(cols(line, 41, 60)))};
            single = false;
        } else if (label == "COMMENT") {
            comments.emplace_back(trim(cols(line, 1, 60)));
            single = false;
        } else if (label == "LEAP SECONDS") {
            r = read_leap_seconds(*this, line);
        } else if (label == "# OF SATELLITES") {
            auto n = strict_size_token(cols(line, 1, 6), "n_satellites", line);
            if (!n) return std::unexpected(at_value_line(n.error(), lines.line_number()));
            block.n_satellites = *n;
            // Zero means not yet seen, so the line of the first such record is kept when an equal
            // one repeats.
            if (block.n_satellites_line == 0) block.n_satellites_line = lines.line_number();
            if (integer_fields_off_columns(line, 1, 1)) note_off_columns(block, lines.line_number());
        } else if (label == "PRN / # OF OBS") {
            r = check_prn_line(line);
            if (!r) r = std::unexpected(at_value_line(r.error(), lines.line_number()));
            // Kept with its line number until END OF HEADER, since the observation lists may still
            // follow.
            if (r) pending_prn_lines.emplace_back(lines.line_number(), line);
            if (r && integer_fields_off_columns(line, 7, 9)) note_off_columns(block, lines.line_number());
            single = false;
        } else if (label == "TIME OF FIRST OBS" || label == "TIME OF LAST OBS") {
            const bool first = label == "TIME OF FIRST OBS";
            auto t = parse_time_header(line, first);
            if (!t) return std::unexpected(at_header_line(t.error(), lines.line_number()));
            (first ? block.time_of_first_obs : block.time_of_last_obs) = *t;
        } else if (label == "END OF HEADER") {
            if (auto e = end_of_header(*this, line); !e) return e;
            if (auto e = begin_body(); !e) return e;
            lines.header_read();
            lines.watch_controls();
            // Body selection: the first non-blank line decides the layout.
            std::optional<std::string_view> first;
            // Blank lines ahead of the body are consumed here. The first other line is put back so
            // that read_body sees it again.
            while (auto next = lines.next()) {
                if (!is_blank(*next)) {
                    first = next;
                    break;
                }
            }
            if (first) lines.put_back(*first);
            // A major 2 file takes the version 2 layout unless its first body line starts with
            // '>'. An empty body counts as version 2 too, and majors 3 and 4 get the other layout.
            return read_body(lines, major == 2 && (!first || first->front() != '>'));
        } else if (label.empty()) {
            single = false;
        } else {
            // Unknown records survive by label; their content is not kept.
            unretained.emplace_back(label);
            single = false;
        }
        if (!r) return std::unexpected(at_header_line(r.error(), lines.line_number()));
        if (single) {
            if (auto c = check_single_value(block, label, line); !c) {
                return std::unexpected(at_header_line(c.error(), lines.line_number()));
            }
        }
    }
    return std::unexpected(parse_error("RINEX OBS header has no END OF HEADER"));
}

// Copies the finished block into file_header and sets up what the body changes as it goes: the
// active lists and scales, the first code list segment and the header in force.
std::expected<void, Error> Parser::begin_body() {
    if (!block.version) return std::unexpected(parse_error("RINEX OBS missing RINEX VERSION / TYPE"));
    ObsHeader& h = file_header;
    h.version = *block.version;
    major = static_cast<int>(std::floor(h.version));
    h.obs_codes = block.code_lists;
    // Two equal copies at this point: the codes in use and the codes as the header declared them.
    h.declared_obs_codes = block.code_lists;
    if (major == 2) {
        h.rinex2_types = block.rinex2_types;
        h.rinex2_system = block.rinex2_system;
    }
    h.program_run_by_date = program;
    h.comments = comments;
    h.marker_number = block.marker_number;
    h.marker_type = block.marker_type;
    h.observer = block.observer;
    h.agency = block.agency;
    h.receiver = block.receiver;
    h.antenna = block.antenna;
    h.approx_position_m = block.approx_position;
    h.antenna_delta_hen_m = block.antenna_delta;
    h.time_of_first_obs = block.time_of_first_obs;
    h.time_of_last_obs = block.time_of_last_obs;
    h.interval_s = block.interval;
    h.n_satellites = block.n_satellites;
    h.prn_obs_counts = prn_counts;
    h.phase_shifts = block.phase_shifts;
    h.scale_factors = block.scale_factors;
    h.glonass_slots = block.glonass_slots;
    h.glonass_cod_phs_bis = block.glonass_biases;
    h.signal_strength_unit = block.signal_strength_unit;
    h.leap_seconds = block.leap_seconds;
    h.marker_name = block.marker_name;
    h.unretained_header_labels = unretained;
    segments.push_back(CodeListSegment{block.rinex2_types, block.code_lists});
    active_codes = block.code_lists;
    active_v2_types = block.rinex2_types;
    active_scales = block.scale_factors;
    // Taken after file_header is filled, so the header in force starts out equal to it.
    in_force = h;
    const auto scale = h.time_of_first_obs ? h.time_of_first_obs->second : TimeScale::Gpst;
    // Chosen from the scale of the first observation time, GPS time when there is none. UTC and
    // GLONASS time get the lenient leap second policy.
    policy = scale == TimeScale::Utc || scale == TimeScale::Glonasst ? LeapPolicy::AllowUtcLeap : LeapPolicy::Strict;
    return {};
}

}  // namespace veldrian_core::rinex_obs::detail
