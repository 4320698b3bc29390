/*
 * Applies the header records carried by event epochs to the header in force, and answers which
 * header holds at a given epoch. One event's lines are normalized, filtered by label and version,
 * parsed into a fresh HeaderBlock and checked for unfinished counts; then single values replace
 * the header's and tables are merged by the lay_*_over functions. RinexObs uses this in two ways:
 * header_in_effect walks the epochs with a cached cursor, while header_timeline keeps a snapshot
 * per effective event and leaves the cursor alone. Events have to be applied in epoch order,
 * because each builds on the header left by the one before.
 */
#include "rinex_obs/events.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "rinex_obs/block.hpp"
#include "rinex_obs/codes_v2.hpp"
#include "rinex_obs/fields.hpp"
#include "rinex_obs/reader.hpp"

namespace veldrian_core::rinex_obs {

namespace {

// Labels that change the header whatever the file's version. The two observation code labels are
// absent because they depend on the version; label_takes_effect handles them. A label in neither
// place, such as "TIME OF FIRST OBS", is ignored inside an event.
constexpr std::array<std::string_view, 14> kAlwaysEffective = {
    "INTERVAL",          "MARKER NAME",          "MARKER NUMBER",        "MARKER TYPE",
    "OBSERVER / AGENCY", "REC # / TYPE / VERS",  "ANT # / TYPE",         "APPROX POSITION XYZ",
    "ANTENNA: DELTA H/E/N", "SIGNAL STRENGTH UNIT", "SYS / PHASE SHIFT", "SYS / SCALE FACTOR",
    "GLONASS SLOT / FRQ #", "GLONASS COD/PHS/BIS",
};

// Compares the whole part only, so 2.11 counts as version 2 and 3.05 does not.
bool major_is_2(double version) { return std::floor(version) == 2.0; }

bool label_takes_effect(std::string_view label, double version) {
    for (auto l : kAlwaysEffective) {
        if (label == l) return true;
    }
    // The two code list labels exclude each other: version 2 files use the common type list, later
    // ones a list per system. The wrong one for the version is ignored rather than reported as an
    // error.
    if (label == "SYS / # / OBS TYPES") return !major_is_2(version);
    if (label == "# / TYPES OF OBSERV") return major_is_2(version);
    return false;
}

std::string place() { return "\"the end of the event's records\""; }

Error parse_error(std::string message) { return Error::parse(std::move(message)); }

}  // namespace

// Line ends go first because header_line_as_read would take a left-over one for a control byte and
// so fall back to the text with its non-ASCII characters blanked.
std::string event_record_line(std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    return header_line_as_read(line);
}

// Copied into a string because the normalized line is a temporary that ends with this expression;
// a view of the label would dangle.
std::string event_record_label(std::string_view line) { return std::string(header_label(event_record_line(line))); }

bool event_record_takes_effect(std::string_view line, double version) {
    return label_takes_effect(event_record_label(line), version);
}

// Answers false for a label that has no effect in this version even when a record carries it.
// Records are compared by their normalized label, so one with its label off its column still
// counts.
bool event_declares_label(const std::vector<std::string>& records, std::string_view label, double version) {
    if (!label_takes_effect(label, version)) return false;
    for (const auto& r : records) {
        if (event_record_label(r) == label) return true;
    }
    return false;
}

// Works in two stages. The records are first filtered and parsed into a block of their own, and
// the header is written only after the block has passed its checks. Without first_line no line
// numbers are attached and fields off their columns are not noted.
std::expected<EventApplication, Error> apply_event_records_detailed(ObsHeader& header,
                                                                    const std::vector<std::string>& records,
                                                                    std::optional<std::uint64_t> first_line) {
    EventApplication out;
    std::vector<std::string> lines;
    std::vector<std::optional<std::uint64_t>> numbers;
    // Every record's fields off their columns are listed, whether or not
    // its label changes what the header holds.
    HeaderBlock noted;
    for (std::size_t k = 0; k < records.size(); ++k) {
        std::string line = event_record_line(records[k]);
        if (first_line) detail::note_fields_off_columns(noted, header_label(line), line, *first_line + k);
        if (!label_takes_effect(header_label(line), header.version)) continue;
        lines.push_back(std::move(line));
        // k counts the records as given, not the lines kept: with first_line 40 and only records 0
        // and 2 effective, the numbers are 40 and 42.
        numbers.push_back(first_line ? std::optional<std::uint64_t>(*first_line + k) : std::nullopt);
    }
    out.warnings = std::move(noted.diagnostics.warnings);
    // With nothing effective the header stays as it was, but the layout warnings gathered so far
    // are still returned.
    if (lines.empty()) return out;
    HeaderBlock block;
    // Single values start from the header's own, so a value the event does not restate is written
    // back unchanged further down. The tables are not copied in: they must hold only what this
    // event says, since they are merged by their own rules.
    block.version = header.version;
    block.approx_position = header.approx_position_m;
    block.antenna_delta = header.antenna_delta_hen_m;
    block.interval = header.interval_s;
    block.marker_name = header.marker_name;
    block.marker_number = header.marker_number;
    block.marker_type = header.marker_type;
    block.observer = header.observer;
    block.agency = header.agency;
    block.receiver = header.receiver;
    block.antenna = header.antenna;
    block.signal_strength_unit = header.signal_strength_unit;
    bool held_v2_types = false;
    bool held_scale = false;
    bool held_bias = false;
    for (std::size_t k = 0; k < lines.size(); ++k) {
        const std::string& line = lines[k];
        // Set before parsing, so that what the block reports about this record can carry its line
        // number.
        block.line = numbers[k];
        const std::string_view label = header_label(line);
        auto handled = parse_layered_record(block, label, line);
        if (!handled) return std::unexpected(handled.error());
        // These marks record that a label was present at all. The tables alone could not tell a
        // record with no entries, which may clear something, from no record.
        if (label == "# / TYPES OF OBSERV") held_v2_types = true;
        if (label == "SYS / SCALE FACTOR") held_scale = true;
        if (label == "GLONASS COD/PHS/BIS") held_bias = true;
        if (auto r = check_single_value(block, label, line); !r) return std::unexpected(r.error());
    }
    // A list still open after the last record is an error. The declared count is rebuilt from both
    // parts: 13 codes held and 5 still owed reads as "declares 18 codes but supplies 13".
    if (block.current_system && block.codes_owed > 0) {
        const std::size_t held = block.code_lists[*block.current_system].size();
        return std::unexpected(parse_error("RINEX OBS " + std::string(id::system_display_name(*block.current_system)) +
                                           " SYS / # / OBS TYPES declares " + std::to_string(held + block.codes_owed) +
                                           " codes but supplies " + std::to_string(held) + " before " + place()));
    }
    if (block.rinex2_owed > 0) {
        const std::size_t held = block.rinex2_types.size();
        return std::unexpected(parse_error("RINEX OBS # / TYPES OF OBSERV declares " +
                                           std::to_string(held + block.rinex2_owed) + " codes but supplies " +
                                           std::to_string(held) + " before " + place()));
    }
    if (block.scale_owed && *block.scale_owed > 0) {
        const std::size_t held = block.scale_factors.empty() ? 0 : block.scale_factors.back().codes.size();
        return std::unexpected(parse_error("RINEX OBS SYS / SCALE FACTOR declares " +
                                           std::to_string(held + *block.scale_owed) + " codes but supplies " +
                                           std::to_string(held) + " before " + place()));
    }
    if (block.phase_owed > 0) {
        const std::size_t held = block.phase_shifts.empty() ? 0 : block.phase_shifts.back().satellite_count();
        return std::unexpected(parse_error(
            "RINEX OBS phase-shift satellite count mismatch: SYS / PHASE SHIFT declares " +
            std::to_string(held + block.phase_owed) + " satellites but supplies " + std::to_string(held) + " before " +
            place()));
    }
    // Contradictory phase shifts are only reported as skips and do not fail the event. The
    // header's version is passed along with the record lines.
    for (auto& s : phase_shift_contradictions(block.phase_shifts, block.phase_shift_lines, header.version)) {
        block.diagnostics.push_skip(std::move(s));
    }
    if (auto r = check_block_scale_factors(block.scale_factors); !r) return std::unexpected(r.error());
    if (block.glonass_owed && *block.glonass_owed > 0) {
        return std::unexpected(
            parse_error("RINEX OBS GLONASS slot table missing " + std::to_string(*block.glonass_owed) + " declared entries"));
    }
    // The error returns all lie above this line, so the header is first written once the whole
    // event has been accepted.
    header.approx_position_m = block.approx_position;
    header.antenna_delta_hen_m = block.antenna_delta;
    header.interval_s = block.interval;
    header.marker_name = block.marker_name;
    header.marker_number = block.marker_number;
    header.marker_type = block.marker_type;
    header.observer = block.observer;
    header.agency = block.agency;
    header.receiver = block.receiver;
    header.antenna = block.antenna;
    header.signal_strength_unit = block.signal_strength_unit;
    if (!major_is_2(header.version)) {
        // A system's list is replaced as a whole, not extended, and systems the event does not
        // name keep theirs.
        for (auto& [system, codes] : block.code_lists) {
            header.declared_obs_codes[system] = std::move(codes);
            out.code_lists_changed = true;
        }
    } else if (held_v2_types) {
        // Version 2 has one type list for the file, so the codes of each system are derived again
        // from the new list. The systems come from header.obs_codes, and the old declared lists
        // are cleared first so that none outlives the change.
        header.rinex2_types = block.rinex2_types;
        header.declared_obs_codes.clear();
        for (const auto& [system, codes] : header.obs_codes) {
            (void)codes;
            header.declared_obs_codes[system] = rinex2_system_obs_codes(system, header.rinex2_types, header.version);
        }
        out.code_lists_changed = true;
    }
    // Set by the presence of the record, even if its factors equal those already in force.
    out.scale_factors_changed = held_scale;
    lay_scale_factors_over(header.scale_factors, std::move(block.scale_factors));
    lay_phase_shifts_over(header.phase_shifts, std::move(block.phase_shifts));
    // Merged by slot: a restated slot takes the new channel and the others stay.
    for (const auto& [slot, channel] : block.glonass_slots) header.glonass_slots[slot] = channel;
    // The optional table is dereferenced only when the event held the record, which is why the
    // mark is tested first.
    if (held_bias) lay_glonass_biases_over(header.glonass_cod_phs_bis, std::move(*block.glonass_biases));
    out.skips = std::move(block.diagnostics.skips);
    for (auto& w : block.diagnostics.warnings) out.warnings.push_back(std::move(w));
    return out;
}

// Short form that drops the warnings and change marks and gives no line numbers.
std::expected<std::vector<format::Skip>, Error> apply_event_records(ObsHeader& header,
                                                                    const std::vector<std::string>& records) {
    auto r = apply_event_records_detailed(header, records);
    if (!r) return std::unexpected(r.error());
    return std::move(r->skips);
}

// A record without a code replaces the system's records, one covering every satellite replaces
// those of its system and code, and one with a satellite list takes over just those satellites. If
// the header lists G01 and G02 for a code and the event lists G02, the old record keeps G01 and
// the new one is added.
void lay_phase_shifts_over(std::vector<ObsPhaseShift>& header_records, std::vector<ObsPhaseShift> block_records) {
    for (const auto& b : block_records) {
        if (!b.code) {
            std::erase_if(header_records, [&](const ObsPhaseShift& h) { return h.system == b.system; });
            continue;
        }
        if (b.covers_every_satellite()) {
            std::erase_if(header_records,
                          [&](const ObsPhaseShift& h) { return h.system == b.system && h.code == b.code; });
            continue;
        }
        std::erase_if(header_records, [&](ObsPhaseShift& h) {
            // A header record for every satellite is kept beside the event's narrower one, which
            // is appended behind it.
            if (h.system != b.system || h.code != b.code || h.covers_every_satellite()) return false;
            std::erase_if(h.satellites, [&](const GnssSatelliteId& s) {
                return std::find(b.satellites.begin(), b.satellites.end(), s) != b.satellites.end();
            });
            std::erase_if(h.unrepresentable_satellites, [&](const std::string& s) {
                return std::find(b.unrepresentable_satellites.begin(), b.unrepresentable_satellites.end(), s) !=
                       b.unrepresentable_satellites.end();
            });
            // A record whose lists have both been emptied would now read as covering every
            // satellite, so it has to be removed.
            return h.covers_every_satellite();
        });
    }
    // Appended only after the removals, so records of the same event never remove one another.
    for (auto& b : block_records) header_records.push_back(std::move(b));
}

// Here an empty code list stands for the whole system and replaces its records. Otherwise only the
// named codes move: {C1C, L1C} in the header and {L1C} in the event leave {C1C} plus the new
// record.
void lay_scale_factors_over(std::vector<ObsScaleFactor>& header_records, std::vector<ObsScaleFactor> block_records) {
    for (const auto& b : block_records) {
        if (b.codes.empty()) {
            std::erase_if(header_records, [&](const ObsScaleFactor& h) { return h.system == b.system; });
            continue;
        }
        std::erase_if(header_records, [&](ObsScaleFactor& h) {
            if (h.system != b.system || h.codes.empty()) return false;
            std::erase_if(h.codes, [&](const std::string& c) {
                return std::find(b.codes.begin(), b.codes.end(), c) != b.codes.end();
            });
            // Left in place, an emptied record would change meaning and apply to the whole system.
            return h.codes.empty();
        });
    }
    for (auto& b : block_records) header_records.push_back(std::move(b));
}

void lay_glonass_biases_over(std::optional<std::vector<GlonassBiasEntry>>& header_table,
                             std::vector<GlonassBiasEntry> block_entries) {
    if (!header_table) {
        header_table = std::move(block_entries);
        return;
    }
    // An empty record blanks the table but leaves it present, which differs from a header that
    // never had one.
    if (block_entries.empty()) {
        header_table->clear();
        return;
    }
    // Entries are matched by their first member alone, so a restated one takes the new value and
    // the rest stay.
    std::erase_if(*header_table, [&](const GlonassBiasEntry& h) {
        return std::any_of(block_entries.begin(), block_entries.end(),
                           [&](const GlonassBiasEntry& b) { return b.first == h.first; });
    });
    for (auto& b : block_entries) header_table->push_back(std::move(b));
}

HeaderCursor::HeaderCursor() = default;
// The state is a cache that can be rebuilt, so copies and moves start with an empty one and need
// not lock the source. Assignment resets the target, whose state was built from the data it held
// before.
HeaderCursor::HeaderCursor(const HeaderCursor&) noexcept {}
HeaderCursor::HeaderCursor(HeaderCursor&&) noexcept {}
HeaderCursor& HeaderCursor::operator=(const HeaderCursor&) noexcept {
    reset();
    return *this;
}
HeaderCursor& HeaderCursor::operator=(HeaderCursor&&) noexcept {
    reset();
    return *this;
}
HeaderCursor::~HeaderCursor() = default;

void HeaderCursor::reset() noexcept {
    std::lock_guard lock(mutex_);
    state_ = HeaderCursorState{};
}

namespace {

// Only parse errors gain the epoch prefix; other kinds pass through unchanged.
Error event_failure(std::size_t epoch_index, Error error) {
    if (auto p = error.get_if<error::Parse>()) {
        return Error::parse("RINEX OBS epoch " + std::to_string(epoch_index) + " event records: " + p->message);
    }
    return error;
}

bool is_event(const ObsEpoch& e) { return e.flag >= 2 && e.flag <= 5; }

}  // namespace

// The result points either at the object's own header, when no event has been laid, or at storage,
// so it is valid only as long as the one it points to. An event at epoch_index itself is already
// included.
std::expected<const ObsHeader*, Error> RinexObs::header_in_effect(std::size_t epoch_index, ObsHeader& storage) const {
    if (epoch_index >= epochs.size()) {
        return std::unexpected(Error::invalid_input("RINEX OBS epoch index " + std::to_string(epoch_index) +
                                                    " is past the product's " + std::to_string(epochs.size()) +
                                                    " epochs"));
    }
    return header_cursor.with_state([&](HeaderCursorState& c) -> std::expected<const ObsHeader*, Error> {
        // A failed event blocks its own epoch and the later ones, not the earlier: after a failure
        // at 7, epoch 5 is still answered and epoch 9 gets the stored error without another walk.
        if (c.failure && c.failure->first <= epoch_index) return std::unexpected(c.failure->second);
        // A cursor past the epoch holds its header only when no event came in
        // between; otherwise walk again from the file header.
        if (epoch_index < c.next_epoch && c.events_laid > 0) {
            // With next_epoch at 10 and epoch 6 asked for, an event at 8 forces a restart, while
            // one at 4 leaves the cached header usable.
            bool event_between = false;
            for (std::size_t i = epoch_index + 1; i < c.next_epoch && !event_between; ++i) {
                event_between = is_event(epochs[i]);
            }
            if (event_between) {
                c.next_epoch = 0;
                c.events_laid = 0;
                c.header.reset();
            }
        }
        for (std::size_t i = c.next_epoch; i <= epoch_index; ++i) {
            if (!is_event(epochs[i])) continue;
            if (!c.header) c.header = std::make_unique<ObsHeader>(header);
            auto r = apply_event_records(*c.header, epochs[i].special_records);
            if (!r) {
                // The cursor's header is partly changed: start again next time.
                c.failure.emplace(i, event_failure(i, std::move(r.error())));
                c.next_epoch = 0;
                c.events_laid = 0;
                c.header.reset();
                return std::unexpected(c.failure->second);
            }
            ++c.events_laid;
        }
        // Going back to an earlier epoch must not pull the cursor back, or epochs already walked
        // would be scanned again.
        c.next_epoch = std::max(c.next_epoch, epoch_index + 1);
        if (c.events_laid == 0) return &header;
        // Copied out because later calls go on changing the cached header.
        storage = *c.header;
        return &storage;
    });
}

// Comparing addresses tells whether storage was filled; it is left untouched when the file header
// still holds.
std::expected<ObsHeader, Error> RinexObs::header_at(std::size_t epoch_index) const {
    ObsHeader storage;
    auto in_effect = header_in_effect(epoch_index, storage);
    if (!in_effect) return std::unexpected(std::move(in_effect.error()));
    if (*in_effect == &header) return header;
    return storage;
}

// Builds every snapshot in one pass, each from the one before. The first failing event fails the
// whole timeline, whereas header_in_effect still answers for earlier epochs.
std::expected<ObsHeaderTimeline, Error> RinexObs::header_timeline() const {
    std::vector<std::pair<std::size_t, ObsHeader>> changes;
    for (std::size_t i = 0; i < epochs.size(); ++i) {
        const auto& e = epochs[i];
        if (!is_event(e) || e.special_records.empty()) continue;
        const bool effective = std::any_of(e.special_records.begin(), e.special_records.end(),
                                           [&](const std::string& r) { return event_record_takes_effect(r, header.version); });
        if (!effective) continue;
        ObsHeader copy = changes.empty() ? header : changes.back().second;
        auto r = apply_event_records(copy, e.special_records);
        if (!r) return std::unexpected(event_failure(i, std::move(r.error())));
        changes.emplace_back(i, std::move(copy));
    }
    return ObsHeaderTimeline(header, std::move(changes));
}

}  // namespace veldrian_core::rinex_obs
