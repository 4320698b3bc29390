#include "astro/sgp4/file.hpp"

#include <algorithm>
#include <optional>
#include <tuple>
#include <utility>

#include "astro/tle/text.hpp"
#include "format/text_intake.hpp"
#include "interrupt/interrupt.hpp"

namespace veldrian_core::astro::sgp4 {

namespace {

bool begins_with(std::string_view line, char digit) { return line.size() >= 2 && line[0] == digit && line[1] == ' '; }

// An element line ends at column 69; what follows it, in files that carry
// more (test cases with their time span), is set off by a blank. Text right
// at column 70 is the next line run on, a name most often, which would be
// lost unread. So is a carriage return left inside the line: lines are
// split at line feeds only, and a line of a CRLF file that lost its line
// feed carries the next line past its own carriage return, whatever the
// blank-separated tail before it.
bool runs_on(std::string_view line) {
    return (line.size() > 69 && line[69] != ' ' && line[69] != '\t') || line.find('\r') != std::string_view::npos;
}

// The one field whose decimal point the element-set reader leaves free is
// the mean motion's: the format sets it in column 55 of line 2, and a field
// moved across the blank before it reads other digits (the last one joins
// the revolution number) while the checksum, a sum of digits, still holds.
bool mean_motion_off_columns(std::string_view line2) { return line2.size() > 54 && line2[54] != '.'; }

// Every value of two sets; a field written otherwise (a sign, a blank for a
// zero) that reads the same is the same value.
bool same_elements(const tle::TleElements& a, const tle::TleElements& b) {
    const auto values = [](const tle::TleElements& e) {
        return std::tie(e.catalog_number, e.classification, e.international_designator, e.ephemeris_type,
                        e.elset_number, e.rev_number, e.epoch_day_of_year,
                        e.mean_motion_dot, e.mean_motion_double_dot, e.bstar, e.inclination_deg, e.raan_deg,
                        e.eccentricity, e.arg_perigee_deg, e.mean_anomaly_deg, e.mean_motion, e.epoch_year);
    };
    return values(a) == values(b);
}

// A file holds many sets of one satellite, but one set is one epoch and one
// element set number: given again with other values (or under another
// name), the later is listed at its line 1. Both are kept as written.
void note_repeated_sets(TleFile& out) {
    const auto key = [&](std::size_t k) {
        const tle::TleElements& e = out.satellites[k].elements;
        return std::tie(e.catalog_number, e.epoch_year, e.epoch_day_of_year, e.elset_number);
    };
    std::vector<std::size_t> order(out.satellites.size());
    for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return key(a) < key(b); });
    bool any = false;
    std::size_t first = 0;
    for (std::size_t k = 1; k < order.size(); ++k) {
        if (key(order[k]) != key(order[k - 1])) {
            first = k;
            continue;
        }
        const NamedSatellite& a = out.satellites[order[first]];
        const NamedSatellite& b = out.satellites[order[k]];
        // A set without a name line names nothing another could contradict.
        const bool same_name = a.name == b.name || a.name.empty() || b.name.empty();
        if (same_name && same_elements(a.elements, b.elements)) continue;
        out.rejected.push_back({std::string(), TleRecordIssue{TleRecordIssue::Kind::Repeated, {}}, b.line_number});
        any = true;
    }
    // The rejections stay in file order.
    if (any) {
        std::stable_sort(out.rejected.begin(), out.rejected.end(),
                         [](const RejectedTleRecord& a, const RejectedTleRecord& b) { return a.line_number < b.line_number; });
    }
}

struct PendingName {
    std::string text;
    std::size_t line_number;
};

}  // namespace

std::string TleRecordIssue::display() const {
    switch (kind) {
        case Kind::Invalid: return error.display();
        case Kind::MissingLine2: return "line 1 is not followed by a line 2";
        case Kind::OrphanLine2: return "line 2 is not preceded by a line 1";
        case Kind::OrphanName: return "name line is not followed by an element set";
        case Kind::RunOn: return "text runs on from column 70 of an element line, a line glued onto it";
        case Kind::OffColumns: return "the mean motion's decimal point is not in column 55 of line 2";
        case Kind::Repeated:
            return "an element set given again (one catalogue number, epoch and element set number) with other "
                   "values; both are kept";
    }
    return {};
}

std::expected<TleFile, tle::TleError> parse_tle_file_with_policy(std::string_view text, OpsMode opsmode,
                                                                 tle::TlePolicy policy) {
    // A byte-order mark carries no data: read past and noted (format/text_intake.hpp).
    const bool marked = format::skip_byte_order_mark(text);
    // An element-set line is about 70 bytes, so this is room enough for a
    // plain file; a file of short lines grows the list a few times.
    std::vector<std::string_view> lines;
    lines.reserve(text.size() / 64 + 4);
    std::size_t line1_count = 0;
    while (!text.empty()) {
        const std::size_t lf = text.find('\n');
        std::string_view line = text.substr(0, lf);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        line = tle::detail::trim(line);
        line1_count += begins_with(line, '1') ? 1 : 0;
        lines.push_back(line);
        if (lf == std::string_view::npos) break;
        text.remove_prefix(lf + 1);
    }

    TleFile out;
    format::note_text_intake(format::TextNotes{marked, {}}, out.diagnostics);
    // Sized once: a satellite is large, and regrowing the list would move
    // every satellite read so far.
    out.satellites.reserve(line1_count);
    std::optional<PendingName> pending;
    // A rejection takes the pending name (and its line number) with it.
    auto reject = [&](TleRecordIssue issue, std::size_t own_line) {
        if (pending) {
            out.rejected.push_back({std::move(pending->text), std::move(issue), pending->line_number});
            pending.reset();
        } else {
            out.rejected.push_back({std::string(), std::move(issue), own_line});
        }
    };

    std::size_t i = 0;
    while (i < lines.size()) {
        // Each element set initialises a propagator; a catalogue's history
        // holds millions of them.
        interrupt::poll();
        const std::string_view line = lines[i];
        const std::size_t number = i + 1;
        if (line.empty()) {
            ++i;
        } else if (line.size() != 1 && begins_with(line, '1')) {
            std::size_t j = i + 1;
            while (j < lines.size() && lines[j].empty()) ++j;
            if (j < lines.size() && begins_with(lines[j], '2')) {
                auto built = Satellite::from_tle_keeping_parsed(line, lines[j], opsmode, policy);
                if (built) {
                    std::string name = pending ? std::move(pending->text) : std::string();
                    pending.reset();
                    tle::ParsedTle& parsed = built->second;
                    out.satellites.emplace_back(std::move(built->first), std::move(parsed.checksum_warnings),
                                                std::move(parsed.elements), std::move(name), number);
                    for (const std::size_t k : {i, j}) {
                        if (runs_on(lines[k])) {
                            out.rejected.push_back({std::string(), TleRecordIssue{TleRecordIssue::Kind::RunOn, {}}, k + 1});
                        }
                    }
                    if (mean_motion_off_columns(lines[j])) {
                        out.rejected.push_back({std::string(), TleRecordIssue{TleRecordIssue::Kind::OffColumns, {}}, j + 1});
                    }
                } else {
                    reject(TleRecordIssue{TleRecordIssue::Kind::Invalid, built.error()}, number);
                }
                i = j + 1;
            } else {
                reject(TleRecordIssue{TleRecordIssue::Kind::MissingLine2, {}}, number);
                i = i + 1;
            }
        } else if (line.size() != 1 && begins_with(line, '2')) {
            reject(TleRecordIssue{TleRecordIssue::Kind::OrphanLine2, {}}, number);
            ++i;
        } else {
            if (pending) {
                out.rejected.push_back({std::move(pending->text),
                                        TleRecordIssue{TleRecordIssue::Kind::OrphanName, {}}, pending->line_number});
            }
            std::string_view name = line;
            if (name.size() >= 2 && name[0] == '0' && name[1] == ' ') name = tle::detail::trim(name.substr(2));
            pending = PendingName{std::string(name), number};
            ++i;
        }
    }
    if (pending) {
        out.rejected.push_back(
            {std::move(pending->text), TleRecordIssue{TleRecordIssue::Kind::OrphanName, {}}, pending->line_number});
    }
    note_repeated_sets(out);
    return out;
}

}  // namespace veldrian_core::astro::sgp4
