// The checks that make the writer's promise hold: values sit under codes the
// list in force declares, and the written text reads back as the product.
// Also the write sequence itself.
#include <algorithm>
#include <cmath>

#include "error/text_forms.hpp"
#include "interrupt/interrupt.hpp"
#include "rinex_obs/codes_v2.hpp"
#include "rinex_obs/debug_text.hpp"
#include "rinex_obs/events.hpp"
#include "rinex_obs/write.hpp"

namespace veldrian_core::rinex_obs::write {

namespace {

using debug_text::d;


// Picks the satellite map that an epoch's flag puts in use: sats for flags 0 and 1, cycle_slips
// for 6. Null means the epoch carries special_records instead, and callers branch on that. The
// pointer refers into e, so it must not outlive it.
const SatelliteValues* epoch_records(const ObsEpoch& e) {
    if (e.flag == 0 || e.flag == 1) return &e.sats;
    if (e.flag == 6) return &e.cycle_slips;
    return nullptr;
}

// Derives the count from the contents rather than from declared_record_count, so a stale stored
// count never reaches a comparison. A flag 4 epoch with three special records gives 3, whatever
// its satellite maps hold.
std::size_t written_count(const ObsEpoch& e) {
    if (const auto* r = epoch_records(e)) return r->size();
    return e.special_records.size();
}

// An indicator without a measured value still counts as content, so dropping it for want of a
// declared code would lose data.
bool has_content(const ObsValue& v) { return v.value || v.lli || v.ssi; }

}  // namespace

// Bounds error text, which can quote whole lists, to 400 bytes plus the three dots.
std::string clipped(std::string text) {
    if (text.size() <= 400) return text;
    // text[cut] is the first byte to be dropped. While it is a UTF-8 continuation byte, the cut
    // moves back to the start of that character. With a three-byte character at bytes 399 to 401,
    // cut goes from 400 to 399 and the whole character is left out.
    std::size_t cut = 400;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text.resize(cut);
    return text + "...";
}

// Works epoch by epoch, because the list in force can change at an event while values stay indexed
// by the union list. Fails on the first offending satellite. The layouts prepared here are the
// ones write_body is later given.
Result<void> check_values_declared(const RinexObs& p, const std::vector<ObsEpoch>& epochs, EpochLayouts& layouts) {
    for (std::size_t i = 0; i < epochs.size(); ++i) {
        interrupt::poll();
        const SatelliteValues* records = epoch_records(epochs[i]);
        // Epochs that carry special records have no satellite values to check.
        if (!records) continue;
        for (const auto& [sat, values] : *records) {
            const std::size_t n = layouts.union_list(sat.system).size();
            // This bound must come first: it keeps every k below values.size() inside the union
            // list when the error further down looks up the code.
            if (values.size() > n) return std::unexpected(ValuesWithoutCodes{i, sat, n, values.size()});
            const std::size_t key = layouts.prepare(i, sat.system);
            const Layout* layout = layouts.layout(key, sat.system);
            // No layout for the system at this epoch rejects the satellite even if all its values
            // are blank, so there is no single code to name and the error carries nullopt.
            if (!layout) return std::unexpected(ValueOutsideDeclaredList{i, sat, std::nullopt});
            if (layout->equals_union) continue;
            // positions holds indexes into the union list, and an empty entry matches nothing.
            // With three union codes and positions 0 and 2, content at k = 1 is an error naming
            // union code 1, while a blank there passes.
            for (std::size_t k = 0; k < values.size(); ++k) {
                if (!has_content(values[k])) continue;
                const bool declared = std::any_of(layout->positions.begin(), layout->positions.end(),
                                                  [&](const auto& at) { return at && *at == k; });
                if (!declared) {
                    return std::unexpected(ValueOutsideDeclaredList{i, sat, layouts.union_list(sat.system)[k]});
                }
            }
        }
    }
    (void)p;
    return {};
}

namespace {

// The header steps of as_written, given the systems the epochs observe and
// the type-name lists events declare.
void normalise_header(ObsHeader& h, const std::set<GnssSystem>& observed, const EventNames& events,
                      const Names* rinex2_types) {
    h.unretained_header_labels.clear();
    if (h.version < 3.0) {
        // A null list keeps the types the header already has. The replacement has to come first,
        // since the lists rebuilt below are derived from h.rinex2_types.
        if (rinex2_types) h.rinex2_types = *rinex2_types;
        const std::string field = rinex2_system_field_of(h, observed);
        std::optional<GnssSystem> system;
        // Starts from an empty system, so a field that is not exactly one character, or a letter
        // none of the seven systems has, resets rinex2_system instead of leaving the old value.
        if (field.size() == 1) {
            for (GnssSystem s : {GnssSystem::Gps, GnssSystem::Glonass, GnssSystem::Galileo, GnssSystem::BeiDou,
                                 GnssSystem::Qzss, GnssSystem::Navic, GnssSystem::Sbas}) {
                if (id::system_letter(s) == field[0]) system = s;
            }
        }
        h.rinex2_system = system;
        if (!h.rinex2_types.empty()) {
            std::set<GnssSystem> systems = observed;
            // With no satellite observed, the fallback system stands in, so the type names still
            // yield one code list rather than none.
            if (systems.empty()) systems.insert(rinex2_fallback_system(h));
            CodeLists rebuilt;
            for (GnssSystem s : systems) rebuilt[s] = rinex2_union_read_of(h.version, s, h.rinex2_types, events);
            // Replaces the map outright, so lists for systems that no epoch observes disappear
            // from the normalised header.
            h.obs_codes = std::move(rebuilt);
        }
        h.declared_obs_codes = rinex2_rebuilt_declared_of(h, observed, h.rinex2_types);
    } else {
        // From version 3 on these two fields are emptied on both sides of the read-back
        // comparison, so they cannot cause a mismatch there.
        h.rinex2_types.clear();
        h.rinex2_system.reset();
    }
}

// Reports the first field that differs, in the order listed, or nullopt when all match. The
// version 2 type names and system are not in the list; check_reads_back compares them itself at
// the end.
std::optional<std::string> describe_header(const ObsHeader& e, const ObsHeader& a) {
// The one argument serves as both the member to compare and the name shown in the message, so the
// two cannot drift apart. The return inside it leaves the enclosing function.
#define VELDRIAN_FIELD(name)                                                                            \
    if (!(e.name == a.name)) {                                                                          \
        return "header " #name ": " + d(e.name) + " reads back as " + d(a.name);                        \
    }
    VELDRIAN_FIELD(version)
    VELDRIAN_FIELD(program_run_by_date)
    VELDRIAN_FIELD(comments)
    VELDRIAN_FIELD(marker_name)
    VELDRIAN_FIELD(marker_number)
    VELDRIAN_FIELD(marker_type)
    VELDRIAN_FIELD(observer)
    VELDRIAN_FIELD(agency)
    VELDRIAN_FIELD(receiver)
    VELDRIAN_FIELD(antenna)
    VELDRIAN_FIELD(approx_position_m)
    VELDRIAN_FIELD(antenna_delta_hen_m)
    VELDRIAN_FIELD(obs_codes)
    VELDRIAN_FIELD(declared_obs_codes)
    VELDRIAN_FIELD(signal_strength_unit)
    VELDRIAN_FIELD(interval_s)
    VELDRIAN_FIELD(time_of_first_obs)
    VELDRIAN_FIELD(time_of_last_obs)
    VELDRIAN_FIELD(phase_shifts)
    VELDRIAN_FIELD(scale_factors)
    VELDRIAN_FIELD(glonass_slots)
    VELDRIAN_FIELD(glonass_cod_phs_bis)
    VELDRIAN_FIELD(leap_seconds)
    VELDRIAN_FIELD(n_satellites)
    VELDRIAN_FIELD(prn_obs_counts)
#undef VELDRIAN_FIELD
    return std::nullopt;
}

// A cheap test that builds no text, so describe_epoch runs just for epochs that differ. Record
// counts come from written_count on both sides.
bool epochs_equal_as_written(const ObsEpoch& e, const ObsEpoch& a) {
    return e.flag == a.flag && e.epoch == a.epoch && e.rcv_clock_offset_s == a.rcv_clock_offset_s &&
           e.epoch_picoseconds == a.epoch_picoseconds && written_count(e) == written_count(a) &&
           e.special_records == a.special_records && e.sats == a.sats && e.cycle_slips == a.cycle_slips;
}

// Must cover every field epochs_equal_as_written compares. If it finds nothing to describe it
// returns nullopt, and check_reads_back then moves on to the next epoch without an error.
std::optional<std::string> describe_epoch(std::size_t i, const ObsEpoch& e, const ObsEpoch& a) {
    const std::string at = "epoch " + std::to_string(i) + " ";
    if (!(e.epoch == a.epoch)) return at + "epoch: " + d(e.epoch) + " reads back as " + d(a.epoch);
    if (e.flag != a.flag) return at + "flag: " + d(e.flag) + " reads back as " + d(a.flag);
    if (!(e.rcv_clock_offset_s == a.rcv_clock_offset_s)) {
        return at + "rcv_clock_offset_s: " + d(e.rcv_clock_offset_s) + " reads back as " + d(a.rcv_clock_offset_s);
    }
    if (e.epoch_picoseconds != a.epoch_picoseconds) {
        return at + "epoch_picoseconds: " + d(e.epoch_picoseconds) + " reads back as " + d(a.epoch_picoseconds);
    }
    // Comes before the satellite comparison, so for a flag 0 epoch eight satellites read back as
    // seven are reported as a count, not as two lists.
    if (written_count(e) != written_count(a)) {
        return at + "declared_record_count: " + d(written_count(e)) + " reads back as " + d(written_count(a));
    }
    if (e.special_records != a.special_records) {
        return at + "special_records: " + d(e.special_records) + " reads back as " + d(a.special_records);
    }
    if (auto s = describe_records_difference(i, "satellites", e.sats, a.sats)) return s;
    return describe_records_difference(i, "cycle slip satellites", e.cycle_slips, a.cycle_slips);
}

std::string satellite_list(const SatelliteValues& m) {
    std::string out = "[";
    bool first = true;
    for (const auto& [sat, values] : m) {
        if (!first) out += ", ";
        first = false;
        out += sat.token();
    }
    return out + "]";
}

}  // namespace

// Gives the form in which a product is expected to come back from its own text. It works on a full
// copy and leaves p untouched; skipped records and diagnostics are reset because they describe an
// earlier read, not the content.
RinexObs as_written(const RinexObs& p, const Names* rinex2_types) {
    RinexObs copy = p;
    for (auto& e : copy.epochs) e.declared_record_count = written_count(e);
    copy.skipped_records = 0;
    copy.diagnostics = {};
    normalise_header(copy.header, rinex2_observed_systems(p), rinex2_event_names(p), rinex2_types);
    return copy;
}

// Narrows the difference in three stages: which satellites are present, how many values each
// holds, then the first unequal value. Each stage relies on the one before having matched.
std::optional<std::string> describe_records_difference(std::size_t epoch_index, std::string_view label,
                                                       const SatelliteValues& expected,
                                                       const SatelliteValues& actual) {
    const std::string at = "epoch " + std::to_string(epoch_index) + " ";
    bool same_keys = expected.size() == actual.size();
    // The sizes must agree before this walk, since it advances an iterator over actual once per
    // expected entry with no end check of its own.
    if (same_keys) {
        auto it = actual.begin();
        for (const auto& [sat, values] : expected) {
            if (!(sat == (it++)->first)) {
                same_keys = false;
                break;
            }
        }
    }
    if (!same_keys) {
        return clipped(at + std::string(label) + " " + satellite_list(expected) + " read back as " +
                       satellite_list(actual));
    }
    for (const auto& [sat, values] : expected) {
        auto it = actual.find(sat);
        if (it == actual.end()) return clipped(at + sat.token() + " does not read back");
        const auto& got = it->second;
        // Equal lengths are established here so that got[k] below stays in range.
        if (got.size() != values.size()) {
            return clipped(at + std::string(label) + " " + sat.token() + " holds " + std::to_string(values.size()) +
                           " values and reads back with " + std::to_string(got.size()));
        }
        for (std::size_t k = 0; k < values.size(); ++k) {
            if (!(values[k] == got[k])) {
                return clipped(at + std::string(label) + " " + sat.token() + " value " + std::to_string(k) + ": " +
                               debug(values[k]) + " reads back as " + debug(got[k]));
            }
        }
    }
    return std::nullopt;
}

// Parses the text again and compares it with the product, header first, then epochs, stopping at
// the first mismatch.
Result<void> check_reads_back(const RinexObs& p, std::string_view text, const Names* rinex2_types) {
    auto parsed = RinexObs::parse(text);
    if (!parsed) {
        return std::unexpected(ReadBackMismatch{clipped("the written text does not parse: " + parsed.error().display())});
    }
    // The epochs are compared as written (record counts as the writer states
    // them) in place; only the headers are normalised copies.
    ObsHeader expected = p.header;
    normalise_header(expected, rinex2_observed_systems(p), rinex2_event_names(p), rinex2_types);
    // Both of these read the whole parsed product, so they must run before its header is moved out
    // below.
    const std::set<GnssSystem> read_observed = rinex2_observed_systems(*parsed);
    const EventNames read_events = rinex2_event_names(*parsed);
    ObsHeader actual = std::move(parsed->header);
    const std::vector<ObsEpoch>& read_epochs = parsed->epochs;
    // Null here makes the read side use the type names found in the text itself, so a wrongly
    // written list shows up instead of being overwritten by the expected one.
    normalise_header(actual, read_observed, read_events, nullptr);
    if (auto s = describe_header(expected, actual)) {
        return std::unexpected(ReadBackMismatch{clipped(*s)});
    }
    // Besides reporting lost or extra epochs, this keeps read_epochs[i] in range in the loop
    // below.
    if (p.epochs.size() != read_epochs.size()) {
        return std::unexpected(ReadBackMismatch{clipped(std::to_string(p.epochs.size()) + " epochs read back as " +
                                                        std::to_string(read_epochs.size()))});
    }
    for (std::size_t i = 0; i < p.epochs.size(); ++i) {
        interrupt::poll();
        if (epochs_equal_as_written(p.epochs[i], read_epochs[i])) continue;
        if (auto s = describe_epoch(i, p.epochs[i], read_epochs[i])) return std::unexpected(ReadBackMismatch{clipped(*s)});
    }
    // Compared last, so a difference that can be described in more detail is reported in
    // preference to this general message.
    if (expected.rinex2_types != actual.rinex2_types || expected.rinex2_system != actual.rinex2_system) {
        return std::unexpected(ReadBackMismatch{"the product reads back differently"});
    }
    return {};
}

// Removes the union lists of the given systems and stores the type names in their place.
// declared_obs_codes is not touched, and a system without a list is passed over.
void leave_implied(RinexObs& p, const std::vector<GnssSystem>& systems, Names names) {
    for (GnssSystem s : systems) p.header.obs_codes.erase(s);
    p.header.rinex2_types = std::move(names);
}

namespace {

// Compares in both directions. Every list rebuilt from the names must be in the header unchanged,
// and every further list in the header must equal what the names give for its system in this
// version.
Result<void> check_rinex2_declared(const RinexObs& p, const Names& names) {
    const CodeLists rebuilt = rinex2_rebuilt_declared(p, names);
    for (const auto& [system, list] : rebuilt) {
        auto it = p.header.declared_obs_codes.find(system);
        if (it == p.header.declared_obs_codes.end() || it->second != list) {
            return std::unexpected(DeclaredListNotStated{system});
        }
    }
    for (const auto& [system, list] : p.header.declared_obs_codes) {
        if (rebuilt.contains(system)) continue;
        if (rinex2_system_obs_codes(system, names, p.header.version) != list) {
            return std::unexpected(DeclaredListNotStated{system});
        }
    }
    return {};
}

// A parse error contributes its bare message, because the caller wraps the text in an error of its
// own; other kinds use their full display form.
std::string timeline_failure_text(const error::Error& e) {
    if (const auto* parse = e.get_if<error::Parse>()) return parse->message;
    return e.display();
}

}  // namespace

}  // namespace veldrian_core::rinex_obs::write

namespace veldrian_core::rinex_obs {

// Checks everything that can be judged from the product first, then writes, then proves the text
// by reading it back. The string is returned only if all of that succeeds; otherwise the first
// failure is.
std::expected<std::string, write::RinexObsWriteError> RinexObs::to_rinex_string() const {
    using namespace write;
    const double version = header.version;
    // Keeps the flag to a single digit. Being a separate pass, it reports a flag of 12 at epoch 5
    // ahead of a missing time at epoch 0.
    for (std::size_t i = 0; i < epochs.size(); ++i) {
        if (epochs[i].flag > 9) return std::unexpected(EpochFlagTooWide{i, epochs[i].flag});
    }
    for (std::size_t i = 0; i < epochs.size(); ++i) {
        const auto f = epochs[i].flag;
        // Epochs that hold observations or cycle slips need a time; those with other flags may go
        // without.
        if (!epochs[i].epoch && (f == 0 || f == 1 || f == 6)) return std::unexpected(EpochTimeMissing{i, f});
    }
    // Written as a negation so that a version that is not a number also counts as too old for
    // picoseconds.
    if (!(version >= 4.02)) {
        for (std::size_t i = 0; i < epochs.size(); ++i) {
            if (epochs[i].epoch_picoseconds) return std::unexpected(EpochPicosecondsNotInVersion{i, version});
        }
    }
    if (header.leap_seconds) {
        if (auto r = validate_leap_seconds(*header.leap_seconds, version); !r) return std::unexpected(r.error());
    }
    auto timeline = header_timeline();
    if (!timeline) return std::unexpected(EventRecordsUnreadable{timeline_failure_text(timeline.error())});
    std::optional<Names> names;
    EventNames event_names;
    if (version < 3.0) {
        bool scaled = !header.scale_factors.empty();
        // Starts at segment 1 because the header's own factors were tested just above, and stops
        // at the first segment that has any.
        for (std::size_t k = 1; k < timeline->segment_count() && !scaled; ++k) {
            scaled = !timeline->segment(k).second->scale_factors.empty();
        }
        if (scaled) {
            std::size_t count = header.scale_factors.size();
            for (const auto& e : epochs) {
                if (e.flag < 2 || e.flag > 5) continue;
                for (const auto& r : e.special_records) {
                    // Counts entries for the error message. A record starting with a space is left
                    // out, and the empty test has to precede r[0].
                    if (!r.empty() && r[0] != ' ' && event_record_label(r) == "SYS / SCALE FACTOR") ++count;
                }
            }
            return std::unexpected(ScaleFactorsInVersionTwo{count});
        }
        event_names = rinex2_event_names(*this);
        // When events declare type names too, the names must fit all the stated lists together,
        // and each stated system's union in the header must equal the one re-read from names and
        // events. Without such events the header alone settles the names.
        if (!event_names.empty()) {
            auto stated = rinex2_stated_lists_from(*this, header.declared_obs_codes);
            if (!stated) return std::unexpected(stated.error());
            auto n = rinex2_names_for(*this, *stated);
            if (!n) return std::unexpected(n.error());
            for (const auto& [system, codes] : header.obs_codes) {
                if (!stated->contains(system)) continue;
                if (rinex2_union_read(*this, system, *n, event_names) != codes) {
                    return std::unexpected(CodeListsNotUnion{system});
                }
            }
            names = std::move(*n);
        } else {
            auto n = rinex2_names(*this);
            if (!n) return std::unexpected(n.error());
            names = std::move(*n);
        }
        // Both branches above have either filled names or returned, so dereferencing it is valid
        // here. Several systems may be unstated; the error names the first.
        if (auto unstated = rinex2_unstated_systems(*this, *names); !unstated.empty()) {
            return std::unexpected(CodeListNotStated{unstated.front()});
        }
        if (auto r = check_rinex2_declared(*this, *names); !r) return std::unexpected(r.error());
    } else {
        // Merges the lists of all segments, including segment 0, in timeline order and requires
        // the header's union lists to match, as values are indexed by them.
        CodeLists unions;
        for (std::size_t k = 0; k < timeline->segment_count(); ++k) {
            for (const auto& [system, codes] : timeline->segment(k).second->declared_obs_codes) {
                extend_code_union(unions[system], codes);
            }
        }
        if (unions != header.obs_codes) {
            // The maps are known to differ by now; these two loops find a system to name. The
            // first catches one that is missing or different in the header, the second one that no
            // segment declares.
            for (const auto& [system, codes] : unions) {
                auto it = header.obs_codes.find(system);
                if (it == header.obs_codes.end() || it->second != codes) {
                    return std::unexpected(CodeListsNotUnion{system});
                }
            }
            for (const auto& [system, codes] : header.obs_codes) {
                if (!unions.contains(system)) return std::unexpected(CodeListsNotUnion{system});
            }
        }
        if (auto r = check_counts_declared(*this); !r) return std::unexpected(r.error());
    }
    // Points into the local names, which therefore has to outlive layouts and the writing calls.
    // Null tells them the product is not version 2.
    const Names* v2 = names ? &*names : nullptr;
    EpochLayouts layouts(*this, *timeline, v2, event_names);
    // Must pass before write_body runs, so that no value with content is left without a column in
    // the list in force.
    if (auto r = check_values_declared(*this, epochs, layouts); !r) return std::unexpected(r.error());
    std::string text;
    write_header(*this, text, v2);
    write_body(epochs, text, layouts);
    if (auto r = check_reads_back(*this, text, v2); !r) return std::unexpected(r.error());
    return text;
}

}  // namespace veldrian_core::rinex_obs
