// The downgrade to RINEX 2: the one place a product is changed to fit a
// file, with every change reported. The outer layer removes what version 2
// has no room for and splits the epochs at list events; downgrade_lists
// turns one stretch's per-constellation lists into one RINEX 2 type list.
#include <algorithm>
#include <charconv>
#include <cmath>

#include "frequencies/frequencies.hpp"
#include "interrupt/interrupt.hpp"
#include "rinex_obs/codes_v2.hpp"
#include "rinex_obs/events.hpp"
#include "rinex_obs/queries.hpp"
#include "rinex_obs/write.hpp"

namespace veldrian_core::rinex_obs::write {

namespace {

// Formats with `decimals` fixed decimals and reads the text back.
double through_text(double value, int decimals) {
    // The fixed form of the largest double has 309 digits before the point, so 400 characters
    // leave room for the sign, the point and the few decimals asked for here.
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    // Holds the input until parsing succeeds. 20.12349 with 3 decimals comes back as 20.123, the
    // number a reader of the written file would get.
    double out = value;
    std::from_chars(buf, r.ptr, out);
    return out;
}

std::set<GnssSystem> counted_systems(const RinexObs& p) {
    std::set<GnssSystem> out;
    for (const auto& [sat, counts] : p.header.prn_obs_counts) {
        if (!counts.empty()) out.insert(sat.system);
    }
    return out;
}

std::size_t list_length(const RinexObs& p, GnssSystem s) {
    const auto* codes = p.header.obs_codes_of(s);
    return codes ? codes->size() : 0;
}

std::optional<double> carrier(GnssSystem s, const std::string& code, double version) {
    return frequencies::rinex_observation_frequency_hz(s, code, version, std::int8_t{0});
}

// Refuses a rename that would shift a code to another carrier frequency. With entries, column p is
// compared with the source code it was taken from; without them, the two lists are compared place
// by place. A frequency unknown on either side passes.
Result<void> check_carriers(GnssSystem s, const std::vector<std::string>& list, double list_version,
                            const std::vector<std::string>& read, double version,
                            const std::vector<std::optional<std::size_t>>* entries) {
    if (entries) {
        for (std::size_t p = 0; p < entries->size() && p < read.size(); ++p) {
            // A column without a source code has nothing to compare against.
            if (!(*entries)[p] || *(*entries)[p] >= list.size()) continue;
            const std::string& code = list[*(*entries)[p]];
            auto a = carrier(s, code, list_version);
            auto b = carrier(s, read[p], version);
            if (a && b && *a != *b) return std::unexpected(ObservableNotRepresentable{s, code, version});
        }
        return {};
    }
    for (std::size_t i = 0; i < std::min(list.size(), read.size()); ++i) {
        auto a = carrier(s, list[i], list_version);
        auto b = carrier(s, read[i], version);
        if (a && b && *a != *b) return std::unexpected(ObservableNotRepresentable{s, list[i], version});
    }
    return {};
}

}  // namespace

// x is the source with its own lists and version, p the copy being changed and c the changes
// gathered so far. Steps 2 and 3 need the lists that step 1 fills in. Then either one name list
// reproduces the lists and the values stay in place, or the values move into a new column order.
Result<std::pair<RinexObs, Changes>> downgrade_lists(const RinexObs& x, RinexObs p, Changes c, double version) {
    const std::set<GnssSystem> observed = rinex2_observed_systems(x);
    const std::set<GnssSystem> counted = counted_systems(x);
    // Constellations whose list is derived here from the type names although no satellite of
    // theirs was observed; leave_implied receives them at the end.
    std::vector<GnssSystem> implied;
    // 1. RINEX 2 constellation and implied lists.
    if (x.header.version >= 3.0) {
        if (observed.size() == 1) {
            p.header.rinex2_system = *observed.begin();
        } else if (observed.size() > 1) {
            p.header.rinex2_system.reset();
        } else {
            std::optional<GnssSystem> first;
            // With nothing observed, the first listed constellation that has no counts is taken,
            // and a GPS pick is left unset.
            for (const auto& [s, codes] : x.header.obs_codes) {
                if (!counted.contains(s)) {
                    first = s;
                    break;
                }
            }
            if (first == GnssSystem::Gps) first.reset();
            p.header.rinex2_system = first;
        }
    } else {
        const GnssSystem f = rinex2_fallback_system(x.header);
        if (observed.empty() && f != GnssSystem::Gps) p.header.rinex2_system = f;
        if (!x.header.rinex2_types.empty()) {
            if (observed.empty()) {
                p.header.obs_codes[f] = rinex2_system_obs_codes(f, x.header.rinex2_types, x.header.version);
                implied.push_back(f);
            }
            std::set<GnssSystem> met = observed;
            for (GnssSystem s : counted) met.insert(s);
            for (GnssSystem u : met) {
                // A constellation that already has a list of its own keeps it.
                if (x.header.obs_codes.contains(u)) continue;
                p.header.obs_codes[u] = rinex2_system_obs_codes(u, x.header.rinex2_types, x.header.version);
                if (!observed.contains(u) && std::find(implied.begin(), implied.end(), u) == implied.end()) {
                    implied.push_back(u);
                }
            }
        }
    }
    // 2. Values against lists.
    for (std::size_t e = 0; e < p.epochs.size(); ++e) {
        interrupt::poll();
        for (const auto* map : {&p.epochs[e].sats, &p.epochs[e].cycle_slips}) {
            for (const auto& [sat, values] : *map) {
                const std::size_t n = list_length(p, sat.system);
                // Fewer values than codes are accepted; a fifth value under a list of four has no
                // code to be written under, so the downgrade stops.
                if (values.size() > n) return std::unexpected(ValuesWithoutCodes{e, sat, n, values.size()});
            }
        }
    }
    // 3. Counts against lists.
    for (const auto& [sat, counts] : p.header.prn_obs_counts) {
        const std::size_t n = list_length(p, sat.system);
        if (counts.size() > n) return std::unexpected(CountsWithoutCodes{sat, n, counts.size()});
    }
    // 4. Rounding to the three decimals of a version 2 field.
    for (std::size_t e = 0; e < p.epochs.size(); ++e) {
        interrupt::poll();
        for (int which = 0; which < 2; ++which) {
            auto& map = which == 0 ? p.epochs[e].sats : p.epochs[e].cycle_slips;
            for (auto& [sat, values] : map) {
                const auto* codes = p.header.obs_codes_of(sat.system);
                for (std::size_t i = 0; i < values.size(); ++i) {
                    auto& v = values[i].value;
                    if (!v || !std::isfinite(*v)) continue;
                    const double rounded = through_text(*v, 3);
                    // Zero and negative zero compare equal, so the sign is tested as well; a
                    // difference of sign alone is stored below without a reported change.
                    if (rounded == *v && std::signbit(rounded) == std::signbit(*v)) continue;
                    if (rounded == *v) {
                        *v = rounded;
                        continue;
                    }
                    std::string code = codes && i < codes->size() ? (*codes)[i] : std::string();
                    if (which == 0) {
                        c.emplace_back(ValueRounded{e, sat, std::move(code), *v, rounded});
                    } else {
                        c.emplace_back(CycleSlipRounded{e, sat, std::move(code), *v, rounded});
                    }
                    *v = rounded;
                }
            }
        }
    }
    // 5-6. A single name list that reads back every list unchanged.
    if (auto names = rinex2_names(p)) {
        // Runs before the carrier check so that lists dropped here are not tested.
        remove_unstated_lists(p, *names, c);
        for (const auto& [s, list] : p.header.obs_codes) {
            // The names may read back alike while a code's carrier differs between the two
            // versions, so frequencies are compared too.
            const auto read = rinex2_system_obs_codes(s, *names, version);
            if (auto r = check_carriers(s, list, x.header.version, read, version, nullptr); !r) {
                return std::unexpected(r.error());
            }
        }
        // The names are moved away here, so nothing after this line may use them.
        leave_implied(p, implied, std::move(*names));
        p.header.declared_obs_codes = rinex2_declared_after_downgrade(p);
        // The product is written once and the text thrown away, so a product the writer refuses is
        // returned as an error instead.
        if (auto text = p.to_rinex_string(); !text) return std::unexpected(text.error());
        return std::make_pair(std::move(p), std::move(c));
    }
    // 7. A column layout, reordered by the order search.
    Rinex2ObsLayout layout = rinex2_obs_columns(p);
    if (layout.names.size() > 999) return std::unexpected(TooManyObservationTypes{layout.names.size()});
    // order[q] is the old column that lands at place q. Names and each constellation's map go
    // through the same order or they would no longer match: order {2, 0, 1} turns names {A, B, C}
    // into {C, A, B}.
    const std::vector<std::size_t> order = search_observation_order(p, layout);
    {
        Names names(order.size());
        for (std::size_t q = 0; q < order.size(); ++q) names[q] = layout.names[order[q]];
        for (auto& [s, map] : layout.columns) {
            std::vector<std::optional<std::size_t>> m(order.size());
            for (std::size_t q = 0; q < order.size(); ++q) m[q] = order[q] < map.size() ? map[order[q]] : std::nullopt;
            map = std::move(m);
        }
        layout.names = std::move(names);
    }
    for (const auto& [s, entries] : layout.columns) {
        const auto* list = p.header.obs_codes_of(s);
        if (!list) {
            return std::unexpected(ReadBackMismatch{"the RINEX 2 column layout names a constellation without a list"});
        }
        for (const auto& e : entries) {
            // The loops below index the lists by these positions without testing them again.
            if (e && *e >= list->size()) {
                return std::unexpected(
                    ReadBackMismatch{"the RINEX 2 column layout carries a position outside its constellation's list"});
            }
        }
        const auto read = rinex2_system_obs_codes(s, layout.names, version);
        if (auto r = check_carriers(s, *list, x.header.version, read, version, &entries); !r) {
            return std::unexpected(r.error());
        }
    }
    CodeLists new_lists;
    for (const auto& [s, entries] : layout.columns) {
        const auto& list = *p.header.obs_codes_of(s);
        auto read = rinex2_system_obs_codes(s, layout.names, version);
        for (std::size_t q = 0; q < entries.size(); ++q) {
            if (entries[q]) {
                const std::size_t from = *entries[q];
                // A code can be both moved and renamed and then gets two entries: source position
                // 3 shown in column 1 under a new name yields CodeMoved 3 to 1 and a CodeRenamed.
                if (from != q) c.emplace_back(CodeMoved{s, read[q], from, q});
                if (list[from] != read[q]) c.emplace_back(CodeRenamed{s, list[from], read[q]});
            } else {
                c.emplace_back(CodeAdded{s, read[q]});
            }
        }
        new_lists[s] = std::move(read);
    }
    for (auto& e : p.epochs) {
        interrupt::poll();
        for (auto* map : {&e.sats, &e.cycle_slips}) {
            for (auto& [sat, values] : *map) {
                auto it = layout.columns.find(sat.system);
                if (it == layout.columns.end()) continue;
                // Built as a fresh vector, since moving in place would overwrite values still to
                // be read. Columns without a source, or whose source lies past the satellite's
                // stored values, stay blank.
                std::vector<ObsValue> moved(it->second.size());
                for (std::size_t q = 0; q < it->second.size(); ++q) {
                    if (it->second[q] && *it->second[q] < values.size()) moved[q] = std::move(values[*it->second[q]]);
                }
                values = std::move(moved);
            }
        }
    }
    for (auto& [sat, counts] : p.header.prn_obs_counts) {
        // An empty row stays empty; padding it would make its constellation look counted.
        if (counts.empty()) continue;
        auto it = layout.columns.find(sat.system);
        if (it == layout.columns.end()) continue;
        std::vector<std::optional<std::size_t>> moved(it->second.size());
        for (std::size_t q = 0; q < it->second.size(); ++q) {
            if (it->second[q] && *it->second[q] < counts.size()) moved[q] = counts[*it->second[q]];
        }
        counts = std::move(moved);
    }
    for (auto& [s, list] : new_lists) p.header.obs_codes[s] = std::move(list);
    Names names;
    // Asked again because the lists have changed: the reordered ones may now come from a plain
    // name list, and the layout's names serve otherwise. The assignment of new_lists therefore has
    // to come first.
    if (auto n = rinex2_names(p)) {
        names = std::move(*n);
    } else {
        names = layout.names;
    }
    remove_unstated_lists(p, names, c);
    leave_implied(p, implied, std::move(names));
    p.header.declared_obs_codes = rinex2_declared_after_downgrade(p);
    // The lists are measured again, since the earlier limit was applied to the layout's names and
    // not to the lists finally kept.
    std::size_t longest = 0;
    for (const auto& [s, list] : p.header.obs_codes) longest = std::max(longest, list.size());
    if (longest >= 1000) return std::unexpected(TooManyObservationTypes{longest});
    if (auto text = p.to_rinex_string(); !text) return std::unexpected(text.error());
    return std::make_pair(std::move(p), std::move(c));
}

}  // namespace veldrian_core::rinex_obs::write

namespace veldrian_core::rinex_obs {

using namespace write;

namespace {

// Depends on the order of the alternatives in the change variant: the first four count as list
// changes, so inserting or reordering alternatives changes what gets wrapped in InEventLists.
bool is_list_change(const ObsDowngradeChange& ch) {
    const auto i = ch.value.index();
    return i <= 3;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    // A final newline adds no empty entry, so two terminated lines give two entries; a blank line
    // in the middle is kept.
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

std::string timeline_failure_text(const error::Error& e) {
    if (const auto* parse = e.get_if<error::Parse>()) return parse->message;
    return e.display();
}

}  // namespace

// Works on a copy, and *this remains the source that lists, events and declared values are read
// from. Content version 2 cannot hold is removed first; then the epochs go through downgrade_lists
// in one pass, or stretch by stretch if events declare new lists. Epochs keep their number and
// order, so one index serves both products.
std::expected<std::pair<RinexObs, std::vector<ObsDowngradeChange>>, RinexObsWriteError> RinexObs::downgrade_to_rinex2(
    double version) const {
    // Phrased as a negation so that NaN is refused as well; 3.0 itself is outside the range.
    if (!(version >= 2.0 && version < 3.0)) return std::unexpected(NotVersionTwo{version});
    if (header.leap_seconds) {
        if (auto r = validate_leap_seconds(*header.leap_seconds, version); !r) return std::unexpected(r.error());
    }
    // Saved because work takes the target version below, while later choices depend on the version
    // the data came from.
    const double source_version = header.version;
    RinexObs work;
    work.header = header;
    // Copied epoch by epoch: a day of 1 Hz records takes a second to copy.
    work.epochs.reserve(epochs.size());
    for (const ObsEpoch& e : epochs) {
        interrupt::poll();
        work.epochs.push_back(e);
    }
    work.skipped_records = skipped_records;
    work.diagnostics = diagnostics;
    work.header.version = version;
    Changes changes;
    if (!work.header.scale_factors.empty()) {
        changes.emplace_back(ScaleFactorsRemoved{work.header.scale_factors.size()});
        work.header.scale_factors.clear();
    }
    if (source_version >= 4.0) {
        if (!work.header.phase_shifts.empty()) {
            std::string text;
            // The records are written out first so that the change can list their text after the
            // header field is cleared.
            for (const auto& s : work.header.phase_shifts) write_phase_shift(text, s);
            changes.emplace_back(DeprecatedRecordsRemoved{"SYS / PHASE SHIFT", std::nullopt, lines_of(text)});
            work.header.phase_shifts.clear();
        }
        if (work.header.glonass_cod_phs_bis) {
            std::string text;
            write_glonass_cod_phs_bis(text, *work.header.glonass_cod_phs_bis);
            changes.emplace_back(DeprecatedRecordsRemoved{"GLONASS COD/PHS/BIS", std::nullopt, lines_of(text)});
            work.header.glonass_cod_phs_bis.reset();
        }
        for (std::size_t i = 0; i < work.epochs.size(); ++i) {
            interrupt::poll();
            auto& e = work.epochs[i];
            if (e.flag < 2 || e.flag > 5) continue;
            for (std::string_view label : {"SYS / PHASE SHIFT", "GLONASS COD/PHS/BIS"}) {
                std::vector<std::string> matched, others;
                // The second label searches what the first left behind, so an epoch holding both
                // kinds gets two entries.
                for (auto& r : e.special_records) (event_record_label(r) == label ? matched : others).push_back(r);
                if (matched.empty()) continue;
                e.special_records = std::move(others);
                e.declared_record_count = e.special_records.size();
                changes.emplace_back(DeprecatedRecordsRemoved{std::string(label), i, std::move(matched)});
            }
        }
    }
    for (std::size_t i = 0; i < work.epochs.size(); ++i) {
        interrupt::poll();
        auto& e = work.epochs[i];
        if (e.epoch_picoseconds) {
            changes.emplace_back(EpochPicosecondsRemoved{i, *e.epoch_picoseconds});
            e.epoch_picoseconds.reset();
        }
        if (e.rcv_clock_offset_s && std::isfinite(*e.rcv_clock_offset_s)) {
            char buf[400];
            // Nine decimals match the offset field of write_epoch_v2. The rounded value is stored
            // now so that the product holds what its file will say, and an offset that survives
            // unchanged is not reported.
            auto r = std::to_chars(buf, buf + sizeof buf, *e.rcv_clock_offset_s, std::chars_format::fixed, 9);
            double parsed = *e.rcv_clock_offset_s;
            std::from_chars(buf, r.ptr, parsed);
            if (parsed != *e.rcv_clock_offset_s) {
                if (parsed == 0.0) parsed = 0.0;  // no negative zero
                changes.emplace_back(ClockOffsetRounded{i, *e.rcv_clock_offset_s, parsed});
                e.rcv_clock_offset_s = parsed;
            }
        }
    }
    // Taken from *this, since work already carries the target version and may have lost event
    // records.
    auto timeline = header_timeline();
    if (!timeline) return std::unexpected(EventRecordsUnreadable{timeline_failure_text(timeline.error())});
    const std::string_view list_label = source_version < 3.0 ? "# / TYPES OF OBSERV" : "SYS / # / OBS TYPES";
    std::vector<std::size_t> list_events;
    for (std::size_t i = 0; i < epochs.size(); ++i) {
        interrupt::poll();
        const auto& e = epochs[i];
        if (e.flag >= 2 && e.flag <= 5 && event_declares_label(e.special_records, list_label, source_version)) {
            list_events.push_back(i);
        }
    }
    if (list_events.empty()) {
        for (std::size_t i = 0; i < work.epochs.size(); ++i) {
            interrupt::poll();
            // Scale factor records inside events still have to go, even when no event changes the
            // lists.
            rewrite_event_records(i, work.epochs[i], nullptr, changes, source_version);
        }
        return downgrade_lists(*this, std::move(work), std::move(changes), version);
    }
    // Stretches of epochs, one per observation-type list.
    const EventNames source_events = rinex2_event_names(*this);
    {
        EpochLayouts layouts(*this, *timeline, nullptr, {});
        if (source_version < 3.0) {
            // Version 2 products check against the names in force.
            EpochLayouts v2(*this, *timeline, &header.rinex2_types, source_events);
            // This has to precede the split: rebuilding a stretch copies just the listed
            // positions, so a value without a declared code would vanish unreported.
            if (auto r = check_values_declared(*this, epochs, v2); !r) return std::unexpected(r.error());
        } else if (auto r = check_values_declared(*this, epochs, layouts); !r) {
            return std::unexpected(r.error());
        }
    }
    // List events at epochs 5 and 9 of 12 give the stretches [0, 5), [5, 9) and [9, 12). An event
    // at epoch 0 leaves stretch 0 empty, yet it is still laid out because its names become the
    // header's.
    std::vector<std::size_t> starts{0};
    for (std::size_t i : list_events) starts.push_back(i);
    // Each stretch's downgraded product is folded in as soon as it is made:
    // only its lists, its names and the values of its own epochs are kept, so
    // the copies never pile up with the number of list events.
    std::vector<CodeLists> stretch_lists;
    std::vector<Names> stretch_names;
    std::vector<std::pair<SatelliteValues, SatelliteValues>> downgraded(work.epochs.size());
    std::optional<GnssSystem> first_system;
    decltype(work.header.prn_obs_counts) first_counts;
    for (std::size_t k = 0; k < starts.size(); ++k) {
        const std::size_t begin = starts[k];
        const std::size_t end = k + 1 < starts.size() ? starts[k + 1] : work.epochs.size();
        const ObsHeader& governing = k == 0 ? header : timeline->at(begin);
        CodeLists lists = governing.declared_obs_codes;
        // Constellations known to the header but not declared in this stretch get an empty list;
        // declared ones are left untouched.
        for (const auto& [s, codes] : header.obs_codes) lists.try_emplace(s);
        RinexObs source;
        source.header = work.header;
        source.header.version = source_version;
        source.header.obs_codes = lists;
        source.header.declared_obs_codes = lists;
        source.header.rinex2_types = source_version < 3.0 ? governing.rinex2_types : Names{};
        // The counts are checked against a list, and just stretch 0's result supplies the header's
        // counts, so later stretches go without them.
        if (k >= 1) source.header.prn_obs_counts.clear();
        source.skipped_records = work.skipped_records;
        source.diagnostics = work.diagnostics;
        source.epochs.reserve(work.epochs.size());
        // Every epoch is copied, not just the stretch's own, so that epoch indexes in errors and
        // reported changes fit the whole product.
        for (std::size_t j = 0; j < work.epochs.size(); ++j) {
            interrupt::poll();
            ObsEpoch e = work.epochs[j];
            e.special_records.clear();
            e.declared_record_count = 0;
            for (auto* map : {&e.sats, &e.cycle_slips}) {
                for (auto& [sat, values] : *map) {
                    const auto it = lists.find(sat.system);
                    static const std::vector<std::string> none;
                    const auto& stretch_list = it == lists.end() ? none : it->second;
                    if (j < begin || j >= end) {
                        // Outside the stretch the satellites stay but their values are blanked, so
                        // they pass the length check and produce no rounding entries.
                        values.assign(stretch_list.size(), ObsValue{});
                        continue;
                    }
                    std::vector<std::string> union_list;
                    if (const auto* u = header.obs_codes_of(sat.system)) {
                        union_list = *u;
                    } else if (source_version < 3.0) {
                        union_list = rinex2_union_read(*this, sat.system, header.rinex2_types, source_events);
                    }
                    // Values arrive in union order and leave in the stretch's order: union {C1C,
                    // L1C, S1C} with stretch list {S1C, C1C} gives positions {2, 0}, so the third
                    // value comes first.
                    const auto positions = union_positions(stretch_list, union_list);
                    std::vector<ObsValue> rebuilt(stretch_list.size());
                    for (std::size_t q = 0; q < positions.size(); ++q) {
                        if (positions[q] && *positions[q] < values.size()) rebuilt[q] = values[*positions[q]];
                    }
                    values = std::move(rebuilt);
                }
            }
            source.epochs.push_back(std::move(e));
        }
        RinexObs product = source;
        product.header.version = version;
        auto done = downgrade_lists(source, std::move(product), {}, version);
        if (!done) return std::unexpected(done.error());
        for (auto& ch : done->second) {
            if (const auto* removed = std::get_if<CodeListRemoved>(&ch.value)) {
                // Such an empty list was put in by try_emplace above and was not declared for this
                // stretch, so its removal is not reported.
                if (removed->codes.empty() && !governing.declared_obs_codes.contains(removed->system)) continue;
            }
            // The code changes built in downgrade_lists name no epoch, so those of a later stretch
            // are wrapped with the epoch of the event that opened it; rounding entries already
            // hold their epoch index.
            if (k >= 1 && is_list_change(ch)) {
                changes.emplace_back(InEventLists{begin, NestedChange(std::move(ch))});
            } else {
                changes.push_back(std::move(ch));
            }
        }
        RinexObs& made = done->first;
        if (k == 0) {
            // Later stretches are cloned from the working header, so stretch 0's
            // header fields wait until every stretch is laid out.
            first_system = made.header.rinex2_system;
            first_counts = std::move(made.header.prn_obs_counts);
        }
        for (std::size_t j = begin; j < end; ++j) {
            interrupt::poll();
            downgraded[j] = {std::move(made.epochs[j].sats), std::move(made.epochs[j].cycle_slips)};
        }
        stretch_lists.push_back(std::move(made.header.obs_codes));
        stretch_names.push_back(std::move(made.header.rinex2_types));
    }
    if (stretch_lists.empty()) return std::unexpected(ReadBackMismatch{"a downgrade laid out no stretch of epochs"});
    work.header.rinex2_types = stretch_names[0];
    work.header.rinex2_system = first_system;
    work.header.prn_obs_counts = std::move(first_counts);
    CodeLists unions;
    for (const auto& lists : stretch_lists) {
        // Later stretches add to a constellation's union, so one header list covers the codes of
        // all stretches.
        for (const auto& [s, codes] : lists) extend_code_union(unions[s], codes);
    }
    for (std::size_t k = 0; k < starts.size(); ++k) {
        const std::size_t begin = starts[k];
        const std::size_t end = k + 1 < starts.size() ? starts[k + 1] : work.epochs.size();
        const CodeLists& lists = stretch_lists[k];
        for (std::size_t j = begin; j < end; ++j) {
            interrupt::poll();
            auto& target = work.epochs[j];
            // Moved out so that each epoch's downgraded values are freed once they are placed.
            auto from = std::move(downgraded[j]);
            for (int which = 0; which < 2; ++which) {
                const auto& src = which == 0 ? from.first : from.second;
                auto& dst = which == 0 ? target.sats : target.cycle_slips;
                for (const auto& [sat, values] : src) {
                    auto it = dst.find(sat);
                    if (it == dst.end()) continue;
                    const auto lit = lists.find(sat.system);
                    static const std::vector<std::string> none;
                    const auto& list = lit == lists.end() ? none : lit->second;
                    const auto& u = unions[sat.system];
                    // The reverse of the rebuild above: values {s, c} under list {S1C, C1C} return
                    // to {c, blank, s} in union {C1C, L1C, S1C}.
                    auto placed = values_in_union(values, union_positions(list, u), u.size());
                    if (!placed) return std::unexpected(ValuesWithoutCodes{j, sat, list.size(), values.size()});
                    it->second = std::move(*placed);
                }
            }
        }
    }
    work.header.obs_codes = unions;
    work.header.declared_obs_codes.clear();
    for (const auto& [s, codes] : unions) {
        // Declared lists come from stretch 0's names and can be shorter than the union, which also
        // holds codes that appear later.
        work.header.declared_obs_codes[s] = rinex2_system_obs_codes(s, work.header.rinex2_types, version);
    }
    for (std::size_t j = 0; j < work.epochs.size(); ++j) {
        interrupt::poll();
        std::optional<std::vector<std::string>> replacement;
        for (std::size_t k = 1; k < starts.size(); ++k) {
            if (starts[k] != j) continue;
            const Names& names = stretch_names[k];
            // Names unchanged from a version 2 source need no new lines, and without a replacement
            // rewrite_event_records keeps the original ones. A version 3 source is given new lines
            // at each list event.
            if (!(source_version < 3.0 && names == timeline->at(j).rinex2_types)) {
                replacement = obs_types_v2_lines(names);
            }
        }
        // The source version is passed because the stored records still carry the source's labels.
        rewrite_event_records(j, work.epochs[j], replacement ? &*replacement : nullptr, changes, source_version);
    }
    if (auto text = work.to_rinex_string(); !text) return std::unexpected(text.error());
    return std::make_pair(std::move(work), std::move(changes));
}

}  // namespace veldrian_core::rinex_obs
