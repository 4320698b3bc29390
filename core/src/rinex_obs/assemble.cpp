// Product assembly: the checks only the whole file can show, the union code
// lists built from the code-list segments, the declared lists, and every
// epoch's values re-indexed onto the union lists.
#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <tuple>

#include "format/cut_input.hpp"
#include "format/text_intake.hpp"
#include "interrupt/interrupt.hpp"
#include "rinex_obs/codes_v2.hpp"
#include "rinex_obs/queries.hpp"
#include "rinex_obs/fields.hpp"
#include "rinex_obs/reader.hpp"
#include "rinex_common/free_text.hpp"

namespace veldrian_core::rinex_obs {

namespace detail {

namespace {

// Every epoch's values are re-indexed onto its system's union list, so a
// file whose events keep declaring new codes would grow every epoch with
// them. Real files declare fewer than 60 codes a system.
constexpr std::size_t kMaxCodesPerSystem = 1000;

std::expected<void, Error> check_union_size(GnssSystem system, const std::vector<std::string>& codes) {
    if (codes.size() <= kMaxCodesPerSystem) return {};
    return std::unexpected(Error::parse("RINEX OBS " + std::string(id::system_display_name(system)) +
                                        " declares more than " + std::to_string(kMaxCodesPerSystem) +
                                        " observation codes across its header and events"));
}

}  // namespace

std::expected<RinexObs, Error> Parser::assemble() {
    if (block.glonass_owed && *block.glonass_owed > 0) {
        return std::unexpected(Error::parse("RINEX OBS GLONASS slot table missing " +
                                            std::to_string(*block.glonass_owed) + " declared entries"));
    }
    ObsHeader header = std::move(file_header);
    const double version = header.version;
    CodeLists unions;
    if (major == 2) {
        std::set<GnssSystem> systems = systems_met;
        if (systems.empty()) {
            for (const auto& s : segments) {
                if (!s.rinex2_types.empty()) {
                    systems.insert(header.rinex2_system.value_or(GnssSystem::Gps));
                    break;
                }
            }
        }
        for (GnssSystem system : systems) {
            auto& u = unions[system];
            for (const auto& s : segments) {
                extend_code_union(u, rinex2_system_obs_codes(system, s.rinex2_types, version));
                if (auto bound = check_union_size(system, u); !bound) return std::unexpected(bound.error());
            }
        }
    } else {
        for (const auto& s : segments) {
            for (const auto& [system, codes] : s.codes) {
                extend_code_union(unions[system], codes);
                if (auto bound = check_union_size(system, unions[system]); !bound) return std::unexpected(bound.error());
            }
        }
        if (unions.empty() && !segments.empty() && !segments[0].rinex2_types.empty()) {
            const GnssSystem system = header.rinex2_system.value_or(GnssSystem::Gps);
            unions[system] = rinex2_system_obs_codes(system, segments[0].rinex2_types, version);
        }
    }
    if (unions.empty()) return std::unexpected(Error::parse("RINEX OBS header has no SYS / # / OBS TYPES records"));
    CodeLists declared;
    if (major == 2) {
        for (const auto& [system, codes] : unions) {
            (void)codes;
            declared[system] = rinex2_system_obs_codes(system, header.rinex2_types, version);
        }
    } else if (!segments.empty()) {
        declared = segments[0].codes.empty() ? unions : segments[0].codes;
    }
    header.obs_codes = std::move(unions);
    header.declared_obs_codes = std::move(declared);
    if (segments.size() > 1) {
        std::map<std::pair<std::size_t, GnssSystem>, std::optional<std::vector<std::optional<std::size_t>>>> cache;
        auto positions_for = [&](std::size_t s, GnssSystem system,
                                 const std::vector<std::string>& u) -> const std::optional<std::vector<std::optional<std::size_t>>>& {
            auto key = std::make_pair(s, system);
            auto it = cache.find(key);
            if (it != cache.end()) return it->second;
            std::vector<std::string> list;
            if (major == 2) {
                list = rinex2_system_obs_codes(system, segments[s].rinex2_types, version);
            } else if (auto c = segments[s].codes.find(system); c != segments[s].codes.end()) {
                list = c->second;
            }
            std::optional<std::vector<std::optional<std::size_t>>> positions;
            if (list != u) positions = union_positions(list, u);
            return cache.emplace(key, std::move(positions)).first->second;
        };
        for (std::size_t i = 0; i < epochs.size(); ++i) {
            interrupt::poll();
            const std::size_t s = epoch_segments[i];
            for (SatelliteValues* map : {&epochs[i].sats, &epochs[i].cycle_slips}) {
                for (auto& [sat, values] : *map) {
                    const auto* u = header.obs_codes_of(sat.system);
                    if (!u) continue;
                    const auto& positions = positions_for(s, sat.system, *u);
                    if (!positions) continue;
                    auto moved = values_in_union(std::move(values), *positions, u->size());
                    if (!moved) {
                        return std::unexpected(Error::parse("RINEX OBS epoch " + std::to_string(i) + " " + sat.token() +
                                                            " holds values under codes the union of its code lists "
                                                            "does not hold"));
                    }
                    values = std::move(*moved);
                }
            }
        }
    }
    // A count of satellites its own PRN / # OF OBS list does not bear out
    // says that one of them was changed. Without that list the body is the
    // only measure, and a one-sided one: real files are often excerpts whose
    // bodies hold fewer satellites than the header counts, but never more.
    // Read as written, and named at the count's line.
    if (header.n_satellites && block.n_satellites_line != 0) {
        bool mismatch = false;
        if (!header.prn_obs_counts.empty()) {
            mismatch = header.prn_obs_counts.size() != *header.n_satellites;
        } else {
            std::set<GnssSatelliteId> seen;
            for (const auto& epoch : epochs) {
                for (const auto& entry : epoch.sats) seen.insert(entry.first);
                for (const auto& entry : epoch.cycle_slips) seen.insert(entry.first);
                if (seen.size() > *header.n_satellites) break;
            }
            mismatch = seen.size() > *header.n_satellites;
        }
        format::RecordRef at;
        at.line = block.n_satellites_line;
        format::Warning warning{std::move(at), format::WarningKind::Mismatch};
        // A count off its columns is listed at this line already.
        const auto& listed = block.diagnostics.warnings;
        if (mismatch && std::find(listed.begin(), listed.end(), warning) == listed.end()) {
            block.diagnostics.push_warning(std::move(warning));
        }
    }
    RinexObs out;
    out.header = std::move(header);
    out.epochs = std::move(epochs);
    out.skipped_records = block.diagnostics.skip_count();
    out.diagnostics = std::move(block.diagnostics);
    return out;
}

}  // namespace detail

namespace {

// A civil epoch to the 1e-7 s of its seconds field, in an order that puts
// the earlier instant first.
using EpochOrder = std::tuple<std::int32_t, std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t, long long>;

EpochOrder epoch_order(const ObsEpochTime& t) {
    return {t.year, t.month, t.day, t.hour, t.minute, std::llround(t.second * 1e7)};
}

// A file whose observation epochs all stop short of the TIME OF LAST OBS its
// header states ends short of it: a download cut between two epochs reads
// as a whole shorter file, and only that record shows what is missing. Said
// by a mismatch warning at `end_line`, the line the file ends at, its
// record_index the last observation epoch read (none when the file holds
// none); nothing is dropped or refused. An excerpt that kept its day's
// header is noted too: it does end short of what its header states. A
// stated time in another scale than the epochs' is not compared.
// `end_line()` is asked only for a file that ends short: counting a whole
// file's lines is no cost worth paying on every read.
template <class EndLine>
void note_short_end(RinexObs& obs, EndLine end_line) {
    const ObsHeader& h = obs.header;
    if (!h.time_of_last_obs) return;
    const auto& [stated, scale] = *h.time_of_last_obs;
    if (scale != (h.time_of_first_obs ? h.time_of_first_obs->second : scale)) return;
    const EpochOrder end = epoch_order(stated);
    std::optional<std::size_t> last;
    for (std::size_t i = 0; i < obs.epochs.size(); ++i) {
        const ObsEpoch& e = obs.epochs[i];
        if (e.flag > 1 || !e.epoch) continue;
        // An epoch at or past the stated end shows the file reaches it.
        if (epoch_order(*e.epoch) >= end) return;
        last = i;
    }
    format::RecordRef at;
    at.line = end_line();
    if (last) at.record_index = *last;
    obs.diagnostics.push_warning(format::Warning{std::move(at), format::WarningKind::Mismatch});
}

// The number of the text's last line, where `lines` has read it through:
// only what follows the last line it returned is counted.
std::uint64_t last_line_read_through(const detail::LineSource& lines, std::string_view text,
                                     std::uint64_t header_lines_before) {
    if (header_lines_before != 0 || lines.line_number() == 0) return format::last_line_number(text);
    return lines.line_number() + format::last_line_number(text.substr(format::end_of_line_at(text, lines.line_start())));
}

}  // namespace

std::expected<RinexObs, Error> RinexObs::parse(std::string_view text, std::uint64_t header_lines_before,
                                               std::optional<std::uint64_t> end_line) {
    std::string storage;
    auto taken = format::take_text(text, &rinex_common::header_free_text, storage);
    if (!taken) return std::unexpected(Error::parse(taken.error().message("RINEX OBS")));
    detail::Parser parser;
    detail::LineSource lines(taken->text, header_lines_before);
    if (auto r = parser.read_header(lines); !r) return std::unexpected(r.error());
    auto read = parser.assemble();
    if (read) {
        format::note_text_intake(taken->notes, read->diagnostics);
        note_short_end(*read, [&] {
            return end_line ? *end_line : last_line_read_through(lines, taken->text, header_lines_before);
        });
    }
    return read;
}

std::expected<RinexObs, Error> RinexObs::parse_lossy(std::string_view text, std::uint64_t header_lines_before) {
    std::string storage;
    auto taken = format::take_text(text, &rinex_common::header_free_text, storage);
    if (!taken) return std::unexpected(Error::parse(taken.error().message("RINEX OBS")));
    const std::string_view body = taken->text;
    detail::Parser parser;
    detail::LineSource lines(body, header_lines_before);
    auto read = parser.read_header(lines);
    if (read) {
        auto whole = parser.assemble();
        if (whole) {
            format::note_text_intake(taken->notes, whole->diagnostics);
            note_short_end(*whole, [&] { return last_line_read_through(lines, body, header_lines_before); });
        }
        return whole;
    }
    // Only a file that ends inside its last epoch is read short: a fault
    // with records after it is refused as the strict read refuses it.
    if (!read.error().get_if<error::Parse>() || !parser.epoch_start_offset) return std::unexpected(read.error());
    // Nor is a control byte in a body line: a cut only ends the last line
    // short, it never puts a byte into it.
    if (lines.control_line()) return std::unexpected(read.error());
    const std::uint64_t cut_line = lines.line_number();
    if (!format::only_blank_from(body, format::end_of_line_at(body, lines.line_start()))) {
        return std::unexpected(read.error());
    }
    // The intake already took the text apart; the kept part is read as the
    // intake left it, and what the intake noted is carried over.
    detail::Parser kept_parser;
    detail::LineSource kept_lines(body.substr(0, *parser.epoch_start_offset), header_lines_before);
    if (auto r = kept_parser.read_header(kept_lines); !r) return std::unexpected(read.error());
    auto kept = kept_parser.assemble();
    if (!kept) return std::unexpected(read.error());
    format::note_text_intake(taken->notes, kept->diagnostics);
    // The skip names the cut epoch's lines: a line lost inside it reads as
    // the same cut.
    kept->diagnostics.push_skip(format::file_ends_inside(parser.epoch_line_number, cut_line, kept->epochs.size()));
    kept->skipped_records = kept->diagnostics.skip_count();
    note_short_end(*kept, [&] { return format::last_line_number(body); });
    return kept;
}

}  // namespace veldrian_core::rinex_obs
