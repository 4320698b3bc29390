/*
 * Lays out a QC report as plain text in three blocks: header facts, a table with a row per
 * constellation, and findings. render_text drives it: header_facts yields the values that are
 * present, tagged with an index into kFactLabels, and system_rows joins the slip, multipath and
 * SNR data to each system before table_line pads the cells to kColumns. Values become text before
 * they reach the table, so the layout code deals in strings, and "-" stands for a figure that is
 * absent. Widths count bytes, not displayed characters.
 */
#include "observation_qc/report_text.hpp"

#include <cmath>
#include <cstdio>
#include <map>
#include <optional>

namespace veldrian_core::observation_qc {

namespace {

// Indexed by HeaderFact::index, so the order must match the numbers header_facts passes to add:
// entry 5 labels the position, entry 9 the interval.
constexpr const char* kFactLabels[] = {"MARKER NAME", "MARKER NUMBER", "MARKER TYPE", "RECEIVER",
                                       "ANTENNA",     "POSITION XYZ M", "ANTENNA HEN M", "TIME FIRST",
                                       "TIME LAST",   "INTERVAL S",    "DURATION S"};

struct Column {
    const char* heading;
    std::size_t width;
    bool left;
};

// The order here is the order of the cells render_text builds for each row. The count of 13 is
// repeated in table_line and render_text, so a new column means changing those too. With no
// oversized cell a line is 176 bytes of columns plus 12 separating spaces, 188 in all.
constexpr Column kColumns[] = {
    {"SYS", 3, true},     {"NAME", 8, true},    {"SATS", 4, false},  {"EPOCHS", 6, false},
    {"OBS", 8, false},    {"EXPECT", 8, false}, {"COMP", 8, false},  {"SNR MEAN/MIN BY BAND", 96, true},
    {"MP1 RMS", 8, false}, {"MP2 RMS", 8, false}, {"SLIPS", 6, false}, {"GAPS", 4, false},
    {"GAP S", 9, false},
};

void pad(std::string& out, std::string_view cell, std::size_t width, bool left) {
    // A cell that is too long is written whole and pushes the rest of its line to the right;
    // nothing is cut here. The early return also keeps width - cell.size() from wrapping below
    // zero.
    if (cell.size() >= width) {
        out += cell;
        return;
    }
    if (left) {
        out += cell;
        out.append(width - cell.size(), ' ');
    } else {
        out.append(width - cell.size(), ' ');
        out += cell;
    }
}

void table_line(std::string& out, const std::array<std::string, 13>& cells) {
    for (std::size_t c = 0; c < 13; ++c) {
        if (c != 0) out += ' ';
        pad(out, cells[c], kColumns[c].width, kColumns[c].left);
    }
    out += '\n';
}

// NaN and infinity print as "-" just like an absent value, so a bad ratio never shows up as "nan"
// in the table.
std::string optional_fixed(const std::optional<double>& v, int decimals) {
    if (!v || !std::isfinite(*v)) return "-";
    return fixed(*v, decimals);
}

std::string mp_cell(const std::optional<MpStats>& s) {
    return s ? optional_fixed(s->rms_m, 3) : std::string("-");
}

// Running totals for one band. seen marks whether min holds a real value yet; without it the first
// comparison would be against the starting 0.0 and positive minima would be lost.
struct SnrBandAccum {
    bool seen = false;
    double min = 0.0;
    std::uint64_t n = 0;
    double sum = 0.0;
};

// The band of an S code: its second character, whole even when multi-byte.
std::string band_of(const std::string& code) {
    if (code.size() < 2) return "?";
    const auto lead = static_cast<unsigned char>(code[1]);
    // The lead byte gives the UTF-8 length: "S1C" yields "1", while a lead of 0xC3 takes two
    // bytes. A stray continuation byte (0x80 to 0xBF) counts as one, and substr stops at the end
    // of a truncated code.
    std::size_t len = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    return code.substr(1, len);
}

}  // namespace

std::string fixed(double value, int decimals) {
    char buf[512];
    const int n = std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    // snprintf returns the length the full text needs, without the terminator. The largest double
    // has 309 integer digits, so the up to 7 decimals asked for in these functions fit in buf; a
    // far larger count takes the second, exactly sized pass.
    if (n >= 0 && static_cast<std::size_t>(n) < sizeof buf) return std::string(buf, static_cast<std::size_t>(n));
    std::string big(static_cast<std::size_t>(n) + 1, '\0');
    std::snprintf(big.data(), big.size(), "%.*f", decimals, value);
    big.pop_back();
    return big;
}

std::string_view severity_word(rinex_qc::Severity severity) {
    switch (severity) {
        case rinex_qc::Severity::Fatal: return "FATAL";
        case rinex_qc::Severity::Error: return "ERROR";
        case rinex_qc::Severity::Warning: return "WARN";
        case rinex_qc::Severity::Info: return "INFO";
    }
    return "INFO";
}

std::string fit_ascii(std::string_view text, std::size_t width) {
    if (text.size() <= width) return std::string(text);
    // text[cut] is the first byte to be dropped; if it continues a character, the cut lies inside
    // one. With width 3 and "ab" followed by a two-byte character, text[3] is a continuation byte,
    // so cut moves to 2 and "ab" is returned.
    std::size_t cut = width;
    // Step back over continuation bytes so no character is split.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return std::string(text.substr(0, cut));
}

std::string join_non_empty(std::span<const std::string_view> parts) {
    std::string out;
    for (const std::string_view p : parts) {
        if (p.empty()) continue;
        // The separator depends on what has been written, not on position, so "", "A", "", "B"
        // gives "A / B" with no stray slashes.
        if (!out.empty()) out += " / ";
        out += p;
    }
    return out;
}

std::string format_vec3_m(const std::array<double, 3>& v) {
    return fixed(v[0], 4) + " " + fixed(v[1], 4) + " " + fixed(v[2], 4);
}

std::string format_epoch_time(const ObservationQcTime& time) {
    const ObsEpochTime& t = time.epoch;
    char buf[128];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u %02u:%02u:", t.year, unsigned{t.month}, unsigned{t.day},
                  unsigned{t.hour}, unsigned{t.minute});
    std::string out = buf;
    std::string seconds = fixed(t.second, 7);
    const std::size_t point = seconds.find('.');
    const std::size_t sign = !seconds.empty() && seconds[0] == '-' ? 1 : 0;
    // Pads the whole seconds to two digits, after any minus sign. For 5.25 the text is "5.2500000"
    // with the point at 1, so one zero goes in and gives "05.2500000".
    if (point != std::string::npos && point - sign < 2) seconds.insert(sign, 2 - (point - sign), '0');
    out += seconds;
    if (time.time_scale) {
        out += ' ';
        out += *time.time_scale;
    }
    return out;
}

std::vector<HeaderFact> header_facts(const ObservationQcReport& report) {
    const ObservationQcHeader& h = report.header;
    std::vector<HeaderFact> facts;
    // Drops empty values, so a receiver or antenna whose parts are all blank leaves no row rather
    // than a bare label.
    auto add = [&](std::size_t index, std::string value) {
        if (!value.empty()) facts.push_back({index, std::move(value)});
    };
    if (h.marker_name) add(0, *h.marker_name);
    if (h.marker_number) add(1, *h.marker_number);
    if (h.marker_type) add(2, *h.marker_type);
    if (h.receiver) {
        const std::string_view parts[] = {h.receiver->number, h.receiver->receiver_type, h.receiver->version};
        add(3, join_non_empty(parts));
    }
    if (h.antenna) {
        const std::string_view parts[] = {h.antenna->number, h.antenna->antenna_type};
        add(4, join_non_empty(parts));
    }
    if (h.approx_position_m) add(5, format_vec3_m(*h.approx_position_m));
    if (h.antenna_delta_hen_m) add(6, format_vec3_m(*h.antenna_delta_hen_m));
    if (h.time_of_first_obs) add(7, format_epoch_time(*h.time_of_first_obs));
    if (h.time_of_last_obs) add(8, format_epoch_time(*h.time_of_last_obs));
    if (report.interval_s) {
        add(9, fixed(*report.interval_s, 3) + " (" + std::string(interval_source_label(report.interval_source)) + ")");
    }
    if (h.duration_s) add(10, fixed(*h.duration_s, 1));
    return facts;
}

std::string snr_by_band(const ObservationQcReport& report, GnssSystem system) {
    std::map<std::string, SnrBandAccum> bands;
    for (const SystemSignalQc& s : report.system_signals) {
        if (s.system != system || s.code.empty() || s.code[0] != 'S' || !s.snr) continue;
        SnrBandAccum& b = bands[band_of(s.code)];
        b.n += s.snr->n;
        // Multiplying by n turns each mean back into a sum, so signals weigh by their sample
        // counts. Means of 40 over 10 samples and 44 over 30 in band 1 give 1720 / 40, printed as
        // "43.0".
        b.sum += s.snr->mean * static_cast<double>(s.snr->n);
        b.min = b.seen ? std::fmin(b.min, s.snr->min) : s.snr->min;
        b.seen = true;
    }
    std::string out;
    for (const auto& [band, b] : bands) {
        // A band whose signals hold no samples is left out, which also avoids dividing by zero.
        if (b.n == 0) continue;
        if (!out.empty()) out += ' ';
        out += band + ":" + fixed(b.sum / static_cast<double>(b.n), 1) + "/" + fixed(b.min, 1);
    }
    return out.empty() ? "-" : out;
}

std::vector<SystemRenderRow> system_rows(const ObservationQcReport& report) {
    std::map<GnssSystem, std::uint64_t> slips;
    for (const auto& s : report.cycle_slips.by_system) slips[s.system] = s.slips;
    std::map<GnssSystem, const SystemMultipathQc*> multipath;
    for (const auto& s : report.multipath.systems) multipath[s.system] = &s;

    std::vector<SystemRenderRow> rows;
    for (const SystemObservationQc& s : report.systems) {
        SystemRenderRow row;
        row.letter = id::system_letter(s.system);
        row.name = std::string(id::system_display_name(s.system));
        row.sats = s.satellites_seen;
        row.epochs = s.epochs_with_observations;
        row.obs = s.value_observations;
        row.expect = s.expected_observations;
        row.comp = optional_fixed(s.completeness_ratio, 3);
        // Cut to the width of the SNR column, so many bands cannot shift the columns after it.
        row.snr = fit_ascii(snr_by_band(report, s.system), 96);
        const auto mp = multipath.find(s.system);
        row.mp1 = mp == multipath.end() ? "-" : mp_cell(mp->second->mp1);
        row.mp2 = mp == multipath.end() ? "-" : mp_cell(mp->second->mp2);
        const auto slip = slips.find(s.system);
        // "-" means the slip section has no entry for this system; "0" means it has one that
        // counted none.
        row.slips = slip == slips.end() ? "-" : std::to_string(slip->second);
        row.gaps = s.gap_count;
        row.gap_s = fixed(s.total_gap_s, 1);
        rows.push_back(std::move(row));
    }
    return rows;
}

std::string render_text(const ObservationQcReport& report) {
    std::string out = "RINEX OBSERVATION QC +QC SUMMARY\n\nHEADER\n";
    for (const HeaderFact& f : header_facts(report)) {
        out += "  ";
        pad(out, kFactLabels[f.index], 18, true);
        out += ' ';
        out += f.value;
        out += '\n';
    }
    out += "\nPER-CONSTELLATION\n";
    std::array<std::string, 13> cells;
    for (std::size_t c = 0; c < 13; ++c) cells[c] = kColumns[c].heading;
    table_line(out, cells);
    for (std::size_t c = 0; c < 13; ++c) cells[c] = std::string(kColumns[c].width, '-');
    table_line(out, cells);
    const auto rows = system_rows(report);
    if (rows.empty()) out += "  NONE\n";
    for (const SystemRenderRow& r : rows) {
        table_line(out, {std::string(1, r.letter), r.name, std::to_string(r.sats), std::to_string(r.epochs),
                         std::to_string(r.obs), std::to_string(r.expect), r.comp, r.snr, r.mp1, r.mp2, r.slips,
                         std::to_string(r.gaps), r.gap_s});
    }
    out += "\nFINDINGS\n";
    out += "CODE     SEVERITY SPEC REF\n";
    out += "-------- -------- ";
    out.append(48, '-');
    out += '\n';
    if (report.lint_findings.empty()) out += "NONE\n";
    for (const ObservationQcFinding& f : report.lint_findings) {
        pad(out, f.code, 8, true);
        out += ' ';
        pad(out, severity_word(f.severity), 8, true);
        out += ' ';
        out += f.spec_ref;
        out += '\n';
    }
    return out;
}

}  // namespace veldrian_core::observation_qc
