// Header records of written observation files, in the writer's fixed order,
// each line cut at column 60 and labelled from column 61.
#include <charconv>
#include <cmath>
#include <limits>

#include "rinex_common/intervals.hpp"
#include "rinex_obs/write.hpp"
#include "rinex_obs/write_text.hpp"

namespace veldrian_core::rinex_obs::write {

using namespace text;

// Builds one record without a newline. Widths are counted in bytes, not characters, and a label
// shorter than its 20 columns is not padded, so lines carry no trailing blanks after it.
std::string header_line(std::string_view content, std::string_view label) {
    std::string line;
    line.reserve(60 + label.size());
    if (content.size() > 60) {
        // content[cut] is the first byte to be dropped. If it is a continuation byte, a character
        // straddles the limit and must go entirely: a two-byte character in bytes 59 and 60 moves
        // cut from 60 to 59, and one blank fills the gap.
        std::size_t cut = 60;
        // Back off to the start of a UTF-8 character.
        while (cut > 0 && (static_cast<unsigned char>(content[cut]) & 0xC0) == 0x80) --cut;
        content = content.substr(0, cut);
    }
    line.append(content);
    // The cut above guarantees at most 60 bytes here, so the unsigned subtraction cannot wrap.
    line.append(60 - content.size(), ' ');
    line.append(label);
    return line;
}

void push_header_line(std::string& out, std::string_view content, std::string_view label) {
    out += header_line(content, label);
    out += '\n';
}

// Nine types of 6 columns after a 6-column count fill the 60 columns exactly. The total stands on
// the first line only. Ten names give two lines, nine and one; no names give a single line with a
// count of 0.
std::vector<std::string> obs_types_v2_lines(const Names& names) {
    std::vector<std::string> lines;
    std::string content;
    int_right(content, static_cast<long long>(names.size()), 6);
    std::size_t on_line = 0;
    for (const auto& name : names) {
        // Flushing before the tenth name, not after the ninth, avoids an empty continuation line
        // when the total is a multiple of nine.
        if (on_line == 9) {
            lines.push_back(header_line(content, "# / TYPES OF OBSERV"));
            content.assign(6, ' ');
            on_line = 0;
        }
        content.append(4, ' ');
        text_right(content, name, 2);
        ++on_line;
    }
    lines.push_back(header_line(content, "# / TYPES OF OBSERV"));
    return lines;
}

// Columns used: letter, blank, code of 3, blank, correction of 8, two blanks and a two-digit count
// make 18, then 4 per satellite. Ten satellites reach column 58.
void write_phase_shift(std::string& out, const ObsPhaseShift& shift) {
    std::string content(1, id::system_letter(shift.system));
    if (shift.code) {
        content += ' ';
        text_left(content, *shift.code, 3);
        content += ' ';
        if (shift.correction_cycles) {
            fixed(content, *shift.correction_cycles, 8, 5);
        } else {
            // A missing correction stays blank, which keeps it distinct from a stated 0.00000 and
            // leaves the satellite count in its columns.
            content.append(8, ' ');
        }
    }
    std::vector<std::string> tokens;
    for (const auto& s : shift.satellites) tokens.push_back(s.token());
    // Satellites kept only as text are written after the parsed ones and are included in the
    // count, so they are not lost on output.
    for (const auto& s : shift.unrepresentable_satellites) tokens.push_back(s);
    // With no satellites even the count is left out, and the record ends after the correction.
    if (!tokens.empty()) {
        content.append(2, ' ');
        int_zero(content, static_cast<long long>(tokens.size()), 2);
        for (std::size_t i = 0; i < tokens.size(); ++i) {
            // With 25 satellites this flushes at i = 10 and i = 20, giving lines of 10, 10 and 5.
            if (i > 0 && i % 10 == 0) {
                push_header_line(out, content, "SYS / PHASE SHIFT");
                // 18 blanks stand in for the leading fields, so continued satellites line up under
                // the first line's.
                content.assign(18, ' ');
            }
            content += ' ';
            content += tokens[i];
        }
    }
    push_header_line(out, content, "SYS / PHASE SHIFT");
}

void write_glonass_cod_phs_bis(std::string& out, const std::vector<GlonassBiasEntry>& entries) {
    // A present but empty list still writes a blank record. write_header omits the record only
    // when the optional is unset, so the two states stay different in the text.
    if (entries.empty()) {
        push_header_line(out, "", "GLONASS COD/PHS/BIS");
        return;
    }
    std::string content;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Each entry takes 13 columns: blank, code of 3, blank, value of 8. Four make 52, and a
        // fifth would pass column 60.
        if (i > 0 && i % 4 == 0) {
            push_header_line(out, content, "GLONASS COD/PHS/BIS");
            content.clear();
        }
        content += ' ';
        text_right(content, entries[i].first, 3);
        content += ' ';
        if (entries[i].second) {
            fixed(content, *entries[i].second, 8, 3);
        } else {
            content.append(8, ' ');
        }
    }
    push_header_line(out, content, "GLONASS COD/PHS/BIS");
}

// No identifier is accepted for any version, and so is GPS. BDS passes from 3.03 to 3.04 and BDT
// from 3.05 up to below 3.99: BDS in 3.04 is accepted, BDS in 3.05 gives
// LeapSecondsTimeSystemNotInVersion.
Result<void> validate_leap_seconds(const ObsLeapSeconds& leap_seconds, double version) {
    if (!leap_seconds.time_system) return {};
    const std::string& ts = *leap_seconds.time_system;
    // Tested before the version, so that an unknown identifier is reported as invalid and not as
    // unsupported by the version.
    if (ts != "GPS" && ts != "BDS" && ts != "BDT") return std::unexpected(InvalidLeapSecondsTimeSystem{ts});
    bool allowed = ts == "GPS";
    // The limits lie halfway between two-decimal versions, so a small floating-point error in 3.03
    // or 3.05 cannot move a version to the wrong side.
    if (version >= 3.025 && version < 3.045) allowed = allowed || ts == "BDS";
    if (version >= 3.045 && version < 3.99) allowed = allowed || ts == "BDT";
    if (!allowed) return std::unexpected(LeapSecondsTimeSystemNotInVersion{ts, version});
    return {};
}

namespace {

// Writes nothing when the time is unset or when its time system has no label. Five 6-column
// integers, 13 for the seconds, 5 blanks and the 3-column label end at column 51.
void write_time(std::string& out, const std::optional<ObsTime>& time, std::string_view label) {
    if (!time) return;
    const auto tl = rinex_common::time_system_label(time->second);
    if (!tl) return;
    const ObsEpochTime& t = time->first;
    std::string content;
    int_right(content, t.year, 6);
    int_right(content, t.month, 6);
    int_right(content, t.day, 6);
    int_right(content, t.hour, 6);
    int_right(content, t.minute, 6);
    fixed(content, t.second, 13, 7);
    content.append(5, ' ');
    text_right(content, *tl, 3);
    push_header_line(out, content, label);
}

void write_version(const RinexObs& p, std::string& out) {
    const double version = p.header.version;
    std::string content;
    // Older versions right-align the number in 9 columns, so 2.11 starts at column 6, and name a
    // satellite system from the product. From 3.0 on the number starts at column 1 and the file is
    // declared mixed whatever systems it holds.
    if (version < 3.0) {
        fixed(content, version, 9, 2);
        content.append(11, ' ');
        text_left(content, "OBSERVATION DATA", 20);
        text_left(content, rinex2_system_field(p), 20);
    } else {
        std::string v;
        // Formatted into its own string first because the number is left-aligned here, and
        // text_left does the padding to 20.
        fixed(v, version, 0, 2);
        text_left(content, v, 20);
        text_left(content, "OBSERVATION DATA    M (MIXED)", 40);
    }
    push_header_line(out, content, "RINEX VERSION / TYPE");
}

// A 6-column prefix and 13 codes of 4 columns end at column 58. The count is on a system's first
// line only: 15 codes give lines of 13 and 2. A system with an empty list still gets a line with a
// count of 0.
void write_code_lists(const CodeLists& lists, std::string& out) {
    for (const auto& [system, codes] : lists) {
        std::string content(1, id::system_letter(system));
        content.append(2, ' ');
        int_right(content, static_cast<long long>(codes.size()), 3);
        for (std::size_t i = 0; i < codes.size(); ++i) {
            if (i > 0 && i % 13 == 0) {
                push_header_line(out, content, "SYS / # / OBS TYPES");
                content.assign(6, ' ');
            }
            content += ' ';
            text_right(content, codes[i], 3);
        }
        push_header_line(out, content, "SYS / # / OBS TYPES");
    }
}

void write_scale_factor(std::string& out, const ObsScaleFactor& sf) {
    std::string content(1, id::system_letter(sf.system));
    content += ' ';
    // Truncated toward zero; a factor that is no whole positive number is
    // written as what truncation gives and the proof refuses the text.
    long long factor = 0;
    // The range test must come before the cast, since converting NaN, an infinity or a double too
    // large for long long is undefined. Those and negative factors become 0, while 2.7 becomes 2.
    if (std::isfinite(sf.factor) && sf.factor >= 0 && sf.factor < 1e15) factor = static_cast<long long>(sf.factor);
    int_right(content, factor, 4);
    content.append(2, ' ');
    int_right(content, static_cast<long long>(sf.codes.size()), 2);
    for (std::size_t i = 0; i < sf.codes.size(); ++i) {
        // The prefix takes 10 columns and twelve codes take 48, ending at column 58; continuation
        // lines start with 10 blanks to match.
        if (i > 0 && i % 12 == 0) {
            push_header_line(out, content, "SYS / SCALE FACTOR");
            content.assign(10, ' ');
        }
        content += ' ';
        text_right(content, sf.codes[i], 3);
    }
    push_header_line(out, content, "SYS / SCALE FACTOR");
}

void write_glonass_slots(std::string& out, const std::map<std::uint8_t, std::int8_t>& slots) {
    std::string content;
    int_right(content, static_cast<long long>(slots.size()), 3);
    content += ' ';
    std::size_t i = 0;
    for (const auto& [slot, channel] : slots) {
        // Each slot takes 7 columns, for example "R01 -4 ", so eight after the 4-column prefix
        // reach column 60 exactly.
        if (i > 0 && i % 8 == 0) {
            push_header_line(out, content, "GLONASS SLOT / FRQ #");
            content.assign(4, ' ');
        }
        content += 'R';
        int_zero(content, slot, 2);
        content += ' ';
        int_right(content, channel, 2);
        content += ' ';
        ++i;
    }
    push_header_line(out, content, "GLONASS SLOT / FRQ #");
}

// Fields are positional, so a later one forces the earlier ones to be written, blank if unset.
// Trailing unset fields are dropped.
void write_leap_seconds(std::string& out, const ObsLeapSeconds& ls) {
    std::string content;
    int_right(content, ls.current, 6);
    int shown = 0;
    if (ls.day || ls.time_system) {
        // The identifier comes after all three optional numbers, so it needs them as filler even
        // when they are unset; it then starts at column 25.
        shown = 3;
    } else if (ls.week) {
        shown = 2;
    } else if (ls.delta_future) {
        shown = 1;
    }
    // Pointers to the optionals in column order let the loop write a prefix of them. With week set
    // and delta_future unset, shown is 2 and the line has 6 blanks before the week.
    const std::optional<std::int64_t>* fields[3] = {&ls.delta_future, &ls.week, &ls.day};
    for (int i = 0; i < shown; ++i) {
        if (*fields[i]) {
            int_right(content, **fields[i], 6);
        } else {
            content.append(6, ' ');
        }
    }
    if (ls.time_system) content += *ls.time_system;
    push_header_line(out, content, "LEAP SECONDS");
}

// Three blanks, a 3-column satellite and nine 6-column counts fill the 60 columns; ten counts need
// a second line, indented by 6.
void write_prn_counts(std::string& out, GnssSatelliteId sat, const std::vector<std::optional<std::size_t>>& counts) {
    std::string content(3, ' ');
    text_left(content, sat.token(), 3);
    for (std::size_t i = 0; i < counts.size(); ++i) {
        if (i > 0 && i % 9 == 0) {
            push_header_line(out, content, "PRN / # OF OBS");
            content.assign(6, ' ');
        }
        // An unset count stays blank rather than 0 and still takes its 6 columns, because a count
        // is matched to its code by position.
        if (counts[i]) {
            int_right(content, static_cast<long long>(*counts[i]), 6);
        } else {
            content.append(6, ' ');
        }
    }
    push_header_line(out, content, "PRN / # OF OBS");
}

void write_triple(std::string& out, const std::array<double, 3>& v, std::string_view label) {
    std::string content;
    // Three fields of 14 columns with four decimals; finer digits of the coordinates are rounded
    // away.
    for (double x : v) fixed(content, x, 14, 4);
    push_header_line(out, content, label);
}

}  // namespace

// Appends the complete header to out. The first line follows header.version, but the type records
// follow rinex2_types, so the caller must pass names exactly when the version is below 3. Nothing
// is checked here: validate_leap_seconds and check_counts_declared are separate calls that can
// refuse.
void write_header(const RinexObs& p, std::string& out, const Names* rinex2_types) {
    const ObsHeader& h = p.header;
    write_version(p, out);
    if (h.program_run_by_date) {
        std::string content;
        text_left(content, h.program_run_by_date->program, 20);
        text_left(content, h.program_run_by_date->run_by, 20);
        text_left(content, h.program_run_by_date->date, 20);
        push_header_line(out, content, "PGM / RUN BY / DATE");
    }
    for (const auto& c : h.comments) push_header_line(out, c, "COMMENT");
    if (h.marker_name) push_header_line(out, *h.marker_name, "MARKER NAME");
    if (h.marker_number) push_header_line(out, *h.marker_number, "MARKER NUMBER");
    if (h.marker_type) push_header_line(out, *h.marker_type, "MARKER TYPE");
    // Observer and agency share a record, so one of them being set is enough to write it; the
    // other is left blank.
    if (h.observer || h.agency) {
        std::string content;
        text_left(content, h.observer.value_or(""), 20);
        text_left(content, h.agency.value_or(""), 40);
        push_header_line(out, content, "OBSERVER / AGENCY");
    }
    if (h.receiver) {
        std::string content;
        text_left(content, h.receiver->number, 20);
        text_left(content, h.receiver->receiver_type, 20);
        text_left(content, h.receiver->version, 20);
        push_header_line(out, content, "REC # / TYPE / VERS");
    }
    if (h.antenna) {
        std::string content;
        text_left(content, h.antenna->number, 20);
        text_left(content, h.antenna->antenna_type, 20);
        push_header_line(out, content, "ANT # / TYPE");
    }
    if (h.approx_position_m) write_triple(out, *h.approx_position_m, "APPROX POSITION XYZ");
    if (h.antenna_delta_hen_m) write_triple(out, *h.antenna_delta_hen_m, "ANTENNA: DELTA H/E/N");
    // A non-null pointer selects the single version 2 list; otherwise there is one list per
    // constellation.
    if (rinex2_types) {
        for (const auto& line : obs_types_v2_lines(*rinex2_types)) {
            out += line;
            out += '\n';
        }
    } else {
        // Uses the lists declared by the header itself, the same ones check_counts_declared
        // measures the counts against.
        write_code_lists(h.declared_obs_codes, out);
    }
    if (h.signal_strength_unit) push_header_line(out, *h.signal_strength_unit, "SIGNAL STRENGTH UNIT");
    if (h.interval_s) {
        std::string content;
        // Three decimals are kept: 30 becomes 30.000, and an interval of 0.0004 would read 0.000.
        fixed(content, *h.interval_s, 10, 3);
        push_header_line(out, content, "INTERVAL");
    }
    write_time(out, h.time_of_first_obs, "TIME OF FIRST OBS");
    write_time(out, h.time_of_last_obs, "TIME OF LAST OBS");
    for (const auto& s : h.phase_shifts) write_phase_shift(out, s);
    for (const auto& s : h.scale_factors) write_scale_factor(out, s);
    // An empty map writes no record, unlike the bias record below, which is blank when present but
    // empty.
    if (!h.glonass_slots.empty()) write_glonass_slots(out, h.glonass_slots);
    if (h.glonass_cod_phs_bis) write_glonass_cod_phs_bis(out, *h.glonass_cod_phs_bis);
    if (h.leap_seconds) write_leap_seconds(out, *h.leap_seconds);
    if (h.n_satellites) {
        std::string content;
        int_right(content, static_cast<long long>(*h.n_satellites), 6);
        push_header_line(out, content, "# OF SATELLITES");
    }
    for (const auto& [sat, counts] : h.prn_obs_counts) write_prn_counts(out, sat, counts);
    push_header_line(out, "", "END OF HEADER");
}

// Stops at the first satellite with more counts than its system has declared codes. Fewer counts
// are accepted: against 4 codes, 3 counts pass and 5 are refused.
Result<void> check_counts_declared(const RinexObs& p) {
    for (const auto& [sat, counts] : p.header.prn_obs_counts) {
        auto it = p.header.declared_obs_codes.find(sat.system);
        // A system without a declared list counts as having 0 codes, so a single count for it is
        // already refused, while an empty count list passes.
        const std::size_t n = it == p.header.declared_obs_codes.end() ? 0 : it->second.size();
        if (counts.size() > n) return std::unexpected(CountsWithoutCodes{sat, n, counts.size()});
    }
    return {};
}

}  // namespace veldrian_core::rinex_obs::write
