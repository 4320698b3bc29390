/*
 * Repairs parsed RINEX observation and navigation data, and logs each change it makes as a
 * `RepairAction` with an identifier. The text entry points decode or parse first, refuse input
 * they could only repair by losing records the caller has not agreed to drop, then hand over to
 * `repair_obs` or `repair_nav`. Observation passes run in a fixed order on a copy: the epochs are
 * ordered, merged and thinned first, because the header passes derive times and counts from
 * whatever epochs remain. Navigation records are rebuilt into a new list without identical copies
 * and then optionally sorted. Both paths end by linting the result into `remaining`, so those
 * findings describe the repaired data and not the input.
 */
#include "rinex_qc/repair.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fmt/format.h>
#include <tuple>
#include <unordered_map>

#include "crinex/decode.hpp"
#include "error/text_forms.hpp"
#include "format/cut_input.hpp"
#include "interrupt/freed_aside.hpp"
#include "interrupt/interrupt.hpp"
#include "rinex_common/intervals.hpp"
#include "rinex_nav/body.hpp"
#include "rinex_nav/frames.hpp"
#include "rinex_nav/header.hpp"
#include "rinex_obs/events.hpp"
#include "rinex_qc/nav_lint.hpp"
#include "rinex_qc/obs_lint.hpp"
#include "validate/numbers.hpp"
#include "algorithm/stable.hpp"

namespace veldrian_core::rinex_qc {

namespace {

using rinex_nav::BroadcastRecord;
using rinex_obs::ObsEpoch;
using rinex_obs::RinexObs;

// Turns seconds into a whole number of 1e-7 s steps so that times compare exactly: 30.0 becomes
// 300000000. Values too large for the cast saturate instead of overflowing. NaN gets INT64_MIN to
// itself, which is why the negative limit is INT64_MIN + 1; as an integer it also equals itself,
// so sorting by the key stays well defined.
std::int64_t rounded_tenth_micro(double second) {
    const double r = std::round(second * 10'000'000.0);
    if (!(r == r)) return INT64_MIN;
    if (r >= 9.2e18) return INT64_MAX;
    if (r <= -9.2e18) return INT64_MIN + 1;
    return static_cast<std::int64_t>(r);
}

using TimeKey = std::tuple<std::int32_t, std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t, std::int64_t>;

// Tuples compare from the year down to the rounded seconds, which gives chronological order
// without any calendar arithmetic.
TimeKey time_key(const ObsEpochTime& t) {
    return {t.year, t.month, t.day, t.hour, t.minute, rounded_tenth_micro(t.second)};
}

bool same_time(const ObsEpochTime& a, const ObsEpochTime& b) { return time_key(a) == time_key(b); }

// A true result also guarantees that `epoch` holds a value, so callers dereference it without a
// further test.
bool is_observation_epoch(const ObsEpoch& e) { return e.epoch.has_value() && e.flag <= 1; }

// One epoch with a flag above 1 leaves the whole body as it stands, since sorting could move
// observations across an event that applies from its place in the file onwards.
void order_and_merge(RinexObs& obs, std::vector<RepairAction>& actions) {
    if (std::any_of(obs.epochs.begin(), obs.epochs.end(), [](const ObsEpoch& e) { return e.flag > 1; })) return;
    struct Key {
        std::optional<TimeKey> time;
        std::uint32_t picoseconds = 0;
        bool operator<(const Key& o) const {
            // Epochs without a time sort ahead of timed ones; picoseconds decide only between
            // equal times, with a missing value counting as 0.
            if (time.has_value() != o.time.has_value()) return !time.has_value();
            if (time && *time != *o.time) return *time < *o.time;
            return picoseconds < o.picoseconds;
        }
        bool operator==(const Key&) const = default;
    };
    const auto key_of = [](const ObsEpoch& e) {
        return Key{e.epoch ? std::optional<TimeKey>(time_key(*e.epoch)) : std::nullopt, e.epoch_picoseconds.value_or(0)};
    };
    std::vector<std::size_t> order(obs.epochs.size());
    std::vector<Key> keys;
    keys.reserve(obs.epochs.size());
    for (std::size_t i = 0; i < obs.epochs.size(); ++i) {
        interrupt::poll();
        order[i] = i;
        keys.push_back(key_of(obs.epochs[i]));
    }
    // Indices are sorted, not the epochs themselves. Stability matters: among equal keys the epoch
    // that came first in the file stays first, and the merge below lets that one win.
    veldrian_core::algorithm::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });

    std::vector<ObsEpoch> merged;
    merged.reserve(obs.epochs.size());
    std::vector<std::size_t> merged_from;  // the key index of each kept epoch
    std::vector<std::string> discarded;
    for (std::size_t i : order) {
        interrupt::poll();
        const ObsEpoch& e = obs.epochs[i];
        // Two epochs that both lack a time have equal keys if their picoseconds match, so presence
        // is tested on both sides to keep them apart. The flag is not part of the key; a merged
        // epoch keeps the flag of its first member.
        if (!merged.empty() && e.epoch && merged.back().epoch && keys[merged_from.back()] == keys[i]) {
            ObsEpoch& last = merged.back();
            for (const auto& [sat, values] : e.sats) {
                // `try_emplace` leaves an existing row alone. If the first epoch holds G01 and G02
                // and its duplicate G02 and G03, the result has G01, G02 and G03, and the second
                // G02 row is listed as discarded.
                if (!last.sats.try_emplace(sat, values).second) discarded.push_back(sat.token());
            }
            last.declared_record_count = last.sats.size();
            continue;
        }
        merged.push_back(e);
        merged_from.push_back(i);
    }
    // Comparing with the input means that a body already in order and free of duplicates logs no
    // action.
    if (merged != obs.epochs) {
        std::string list;
        for (std::size_t k = 0; k < discarded.size(); ++k) list += (k ? "," : "") + discarded[k];
        actions.push_back({"sorted epochs and merged duplicate epochs, discarded duplicate satellite rows [" + list + "]",
                           "A3"});
        obs.epochs = std::move(merged);
    }
}

// Removes satellites with no value present at any position; a satellite with an empty value list
// goes too, because `none_of` is true for an empty range. The epoch itself stays even if it loses
// all its satellites.
void drop_empty_records(RinexObs& obs, std::vector<RepairAction>& actions) {
    std::size_t removed = 0;
    for (auto& e : obs.epochs) {
        interrupt::poll();
        const std::size_t before = e.sats.size();
        std::erase_if(e.sats, [](const auto& entry) {
            return std::none_of(entry.second.begin(), entry.second.end(), [](const auto& v) { return v.value.has_value(); });
        });
        // The declared count is rewritten only where rows went, so other epochs keep the count
        // they came with.
        if (e.sats.size() != before) {
            removed += before - e.sats.size();
            e.declared_record_count = e.sats.size();
        }
    }
    if (removed > 0) actions.push_back({fmt::format("dropped {} empty satellite records", removed), "A7"});
}

// Takes the first and last observation epochs in stored order, not the smallest and largest times,
// so it must run after `order_and_merge`. The pointers stay valid because only the header changes
// here.
void first_and_last(RinexObs& obs, const RepairOptions& options, std::vector<RepairAction>& actions) {
    const ObsEpoch* first = nullptr;
    const ObsEpoch* last = nullptr;
    for (const auto& e : obs.epochs) {
        interrupt::poll();
        if (!is_observation_epoch(e)) continue;
        if (first == nullptr) first = &e;
        last = &e;
    }
    if (first == nullptr) return;
    auto& h = obs.header;
    // The scale comes from the first-observation record if there is one, then from the last, and
    // falls back to GPS time.
    const TimeScale scale = h.time_of_first_obs  ? h.time_of_first_obs->second
                            : h.time_of_last_obs ? h.time_of_last_obs->second
                                                 : TimeScale::Gpst;
    // An absent first time is filled in without any option. The last time differs: it is written
    // when the option asks for it, or when a declared one disagrees with the body in time or
    // scale.
    if (!h.time_of_first_obs || !same_time(h.time_of_first_obs->first, *first->epoch)) {
        h.time_of_first_obs = rinex_obs::ObsTime{*first->epoch, scale};
        actions.push_back({"recomputed TIME OF FIRST OBS", "A4"});
    }
    const bool last_wrong = h.time_of_last_obs && (!same_time(h.time_of_last_obs->first, *last->epoch) ||
                                                   h.time_of_last_obs->second != scale);
    if (options.set_time_of_last_obs || last_wrong) {
        h.time_of_last_obs = rinex_obs::ObsTime{*last->epoch, scale};
        actions.push_back({"recomputed TIME OF LAST OBS", "A4"});
    }
}

// Does nothing unless the option asks or the header already declares a satellite number or
// per-satellite counts. Once either is declared, both are rewritten together so that they agree,
// and the action is logged even if the numbers come out the same.
void obs_counts(RinexObs& obs, const RepairOptions& options, std::vector<RepairAction>& actions) {
    auto& h = obs.header;
    if (!options.set_obs_counts && !h.n_satellites && h.prn_obs_counts.empty()) return;
    const auto counts = body_obs_counts(obs);
    h.n_satellites = counts.size();
    h.prn_obs_counts.clear();
    for (const auto& [sat, list] : counts) {
        // Each count is wrapped in an optional that is present, so a zero is stated as zero and
        // not left blank.
        std::vector<std::optional<std::size_t>> declared(list.begin(), list.end());
        h.prn_obs_counts.emplace(sat, std::move(declared));
    }
    actions.push_back({"recomputed observation count headers", "A5"});
}

// Event epochs themselves are kept; only their special records are thinned out, and the declared
// count follows what is left. Epochs with flag 0 or 1 are passed over.
void drop_unsupported_material(RinexObs& obs, std::vector<RepairAction>& actions) {
    std::size_t removed = 0;
    for (auto& e : obs.epochs) {
        interrupt::poll();
        if (e.flag <= 1 || e.special_records.empty()) continue;
        const std::size_t before = e.special_records.size();
        // For flags 2 to 5 a record survives if it takes effect under the header's version; above
        // 5 none is kept.
        if (e.flag <= 5) {
            std::erase_if(e.special_records, [&](const std::string& r) {
                return !rinex_obs::event_record_takes_effect(r, obs.header.version);
            });
        } else {
            e.special_records.clear();
        }
        removed += before - e.special_records.size();
        e.declared_record_count = e.special_records.size();
    }
    if (removed > 0) actions.push_back({fmt::format("dropped {} event special records", removed), "OBS-B11"});
    auto& labels = obs.header.unretained_header_labels;
    if (!labels.empty()) {
        actions.push_back({fmt::format("dropped {} unretained header records", labels.size()), "OBS-H90"});
        labels.clear();
    }
}

bool recordable(double v) { return validate::representable_in_fixed_field(true, 10, 3, v); }

// The cadence is inferred from the epochs ahead of the first event that declares its own INTERVAL,
// because the header value stops applying there. Without such an event, `limit` stays at the end
// of the body.
void set_interval(RinexObs& obs, std::vector<RepairAction>& actions) {
    std::size_t limit = obs.epochs.size();
    for (std::size_t i = 0; i < obs.epochs.size(); ++i) {
        interrupt::poll();
        const auto& e = obs.epochs[i];
        if (e.flag >= 2 && e.flag <= 5 &&
            rinex_obs::event_declares_label(e.special_records, "INTERVAL", obs.header.version)) {
            limit = i;
            break;
        }
    }
    std::vector<ObsEpochTime> times;
    for (std::size_t i = 0; i < limit; ++i) {
        interrupt::poll();
        if (is_observation_epoch(obs.epochs[i])) times.push_back(*obs.epochs[i].epoch);
    }
    const auto d = rinex_common::dominant_obs_interval_s(times);
    auto& v = obs.header.interval_s;
    const auto usable = [](double x) { return std::isfinite(x) && x > 0.0; };
    // A header value within 1e-6 s of the inferred cadence is left alone: 30.0 against 30.0000005
    // differs by 5e-7 and stays. An absent, non-positive, non-finite or unrecordable one is
    // replaced.
    if (d && std::isfinite(*d) && recordable(*d)) {
        if (!v || !usable(*v) || !recordable(*v) || std::fabs(*v - *d) > 1e-6) {
            v = *d;
            actions.push_back({fmt::format("set INTERVAL to {:.3f} seconds", *d), "A6"});
        }
        return;
    }
    // With no recordable cadence nothing is invented: an absent value stays absent, and a declared
    // one is removed only if it is unusable or does not fit its field. Usability is tested first
    // so that the message names the right reason.
    if (!v) return;
    if (!usable(*v)) {
        v.reset();
        actions.push_back({"removed unusable INTERVAL because no recordable cadence could be inferred", "A6"});
    } else if (!recordable(*v)) {
        v.reset();
        actions.push_back(
            {"removed INTERVAL because its F10.3 field cannot record it and no recordable cadence could be inferred",
             "A6"});
    }
}

// The records the scope tally counts as out of scope: other constellations,
// and in RINEX 4 the GPS messages other than LNAV.
bool counted_out_of_scope(const BroadcastRecord& r) {
    const auto s = r.satellite.system;
    if (s != GnssSystem::Gps && s != GnssSystem::Galileo && s != GnssSystem::BeiDou) return true;
    // The message type matters only for GPS here; Galileo and BeiDou records stay in scope.
    return r.message == rinex_nav::NavMessage::GpsCnav || r.message == rinex_nav::NavMessage::GpsCnav2;
}

}  // namespace

// The input is left untouched. Unlike `repair_obs_text`, this never refuses: unretained header
// labels without `drop_unsupported` simply stay in the result.
ObsRepair repair_obs(const RinexObs& obs, const RepairOptions& options) {
    ObsRepair out;
    RinexObs& work = out.repaired;
    // Copied epoch by epoch: a day of 1 Hz records takes a second to copy.
    work.header = obs.header;
    work.epochs.reserve(obs.epochs.size());
    for (const ObsEpoch& e : obs.epochs) {
        interrupt::poll();
        work.epochs.push_back(e);
    }
    work.skipped_records = obs.skipped_records;
    work.diagnostics = obs.diagnostics;
    // Lines no epoch reads are not restated; each stretch is named, as it
    // may be an epoch whose marker does not read.
    for (const auto& skip : obs.diagnostics.skips) {
        if (skip.reason.kind() != format::SkipReasonKind::UnknownBlock || !skip.at.line) continue;
        out.actions.push_back({fmt::format("dropped lines outside any OBS epoch from line {}", *skip.at.line), "OBS-B04"});
    }
    order_and_merge(work, out.actions);
    // Runs ahead of the header passes so that the counts are taken from the rows that remain.
    if (options.drop_empty_records) drop_empty_records(work, out.actions);
    first_and_last(work, options, out.actions);
    obs_counts(work, options, out.actions);
    if (options.pgm_run_by_date && work.header.program_run_by_date != options.pgm_run_by_date) {
        work.header.program_run_by_date = options.pgm_run_by_date;
        out.actions.push_back({"set PGM / RUN BY / DATE", "A8"});
    }
    if (options.drop_unsupported) drop_unsupported_material(work, out.actions);
    if (options.set_interval) set_interval(work, out.actions);
    out.remaining.findings = obs_findings(work);
    return out;
}

// Fails if the text does not decode, does not parse, or has header records the model did not
// retain while `drop_unsupported` is off. In the last case a rewritten file would lack them, so
// the caller has to opt in.
std::expected<ObsRepair, error::Error> repair_obs_text(std::string_view text, const RepairOptions& options) {
    auto decoded = decode_if_crinex(text);
    if (!decoded) return std::unexpected(decoded.error());
    // A decoded stream is named at the stream's lines where the reader can.
    auto obs = decoded->second ? RinexObs::parse(decoded->first, crinex::kLinesBeforeRinexHeader,
                                                 format::last_line_number(text))
                               : RinexObs::parse(decoded->first);
    if (!obs) return std::unexpected(obs.error());
    if (!obs->header.unretained_header_labels.empty() && !options.drop_unsupported) {
        return std::unexpected(error::Error::invalid_input("RINEX OBS text repair would drop unretained header records"));
    }
    ObsRepair out = repair_obs(*obs, options);
    out.decoded_from_crinex = decoded->second;
    out.remaining.decoded_from_crinex = decoded->second;
    return out;
}

// Drops a record only if an equal one was already kept. Records that share a duplicate key but
// differ in content are all kept, since nothing here can tell which is right.
NavRepair repair_nav(const std::vector<BroadcastRecord>& records, const RepairOptions& options) {
    NavRepair out;
    struct KeyHash {
        // Multiplication binds tighter than `^`, so each step scales the hash and then mixes in
        // the next key field. The last shift folds high bits into the low ones.
        std::size_t operator()(const NavDuplicateKey& k) const noexcept {
            std::uint64_t h = (static_cast<std::uint64_t>(k.satellite.system) << 8) | k.satellite.prn;
            h = h * 0x100000001b3ull ^ static_cast<std::uint64_t>(k.message);
            h = h * 0x100000001b3ull ^ k.toc_week;
            h = h * 0x100000001b3ull ^ k.toc_bits;
            return static_cast<std::size_t>(h ^ (h >> 29));
        }
    };
    // Holds positions in `out.records` rather than pointers, which would dangle when `push_back`
    // reallocates.
    std::unordered_map<NavDuplicateKey, std::vector<std::size_t>, KeyHash> kept_under;
    std::size_t dropped = 0;
    for (const auto& r : records) {
        // Kept plus dropped is the number of inputs handled so far: with 5 kept and 2 dropped, the
        // eighth record is being examined.
        interrupt::poll_at_line(out.records.size() + dropped);
        auto& kept = kept_under[nav_duplicate_key(r)];
        const bool copy = std::any_of(kept.begin(), kept.end(), [&](std::size_t k) { return out.records[k] == r; });
        if (copy) {
            ++dropped;
            continue;
        }
        kept.push_back(out.records.size());
        out.records.push_back(r);
    }
    if (dropped > 0) out.actions.push_back({fmt::format("dropped {} identical duplicate NAV records", dropped), "A11"});
    if (options.sort_records) {
        // A copy is sorted so that the action is logged only if the order changed; records with
        // equal sort keys keep their file order.
        std::vector<BroadcastRecord> sorted = out.records;
        veldrian_core::algorithm::stable_sort(sorted.begin(), sorted.end(),
                         [](const auto& a, const auto& b) { return nav_sort_key(a) < nav_sort_key(b); });
        if (sorted != out.records) {
            out.records = std::move(sorted);
            out.actions.push_back({"sorted NAV records", "A12"});
        }
    }
    out.remaining.findings = nav_findings(out.records);
    return out;
}

std::expected<NavRepair, rinex_nav::NavParseError> repair_nav_text(std::string_view text,
                                                                   const RepairOptions& options) {
    // The scope check comes before the full read, so a text with out-of-scope records is refused
    // with its tallies even if it would also fail to parse.
    const auto tallies = nav_scope_tallies(text);
    if (!tallies.empty() && !options.drop_unsupported) {
        std::string rendered = "{";
        bool first = true;
        for (const auto& [cls, count] : tallies) {
            if (!first) rendered += ", ";
            first = false;
            rendered += error::debug_str(cls) + ": " + std::to_string(count);
        }
        rendered += "}";
        return std::unexpected(rinex_nav::NavParseError::unsupported_header(
            "RINEX NAV text repair would drop out-of-scope records: " + rendered));
    }
    // Read as the reader reads: a record stays with what it states, and a
    // field the reader reads through with a departure (a spare field in a
    // form it does not read, say) is kept as the reader keeps it.
    auto file = rinex_nav::read_nav_file(text);
    if (!file) return std::unexpected(file.error());
    const interrupt::FreedAsideIfAbandoned file_aside(*file);
    // A record that does not read at all is no record the repair could keep
    // or restate: it refuses the text rather than lose it without a word.
    if (auto e = file->first_error(rinex_nav::kKeplerianView, false)) return std::unexpected(std::move(*e));
    std::vector<BroadcastRecord> records;
    const interrupt::FreedAsideIfAbandoned records_aside(records);
    records.reserve(file->entries.size());
    for (std::size_t i = 0; i < file->entries.size(); ++i) {
        interrupt::poll_at_line(i);
        // Moves out the record alone. The entry's line details are still read further down, so
        // `file` has to outlive this loop.
        if (auto* r = std::get_if<BroadcastRecord>(&file->entries[i].item)) records.push_back(std::move(*r));
    }
    if (!tallies.empty()) {
        // Every record the tally counted goes, so that each action below
        // states what happened to the records.
        std::erase_if(records, counted_out_of_scope);
    }
    NavRepair out = repair_nav(records, options);
    for (const auto& [cls, count] : tallies) {
        out.actions.push_back({fmt::format("dropped {} out-of-scope NAV records in {}", count, cls), "NAV-B06"});
    }
    // Lines past a record's layout are read through, as the reader reads
    // them, and not restated; they may be a record whose satellite field
    // does not read, so each stretch is named.
    for (std::size_t i = 0; i < file->entries.size(); ++i) {
        interrupt::poll_at_line(i);
        const rinex_nav::NavEntry& e = file->entries[i];
        if (e.stray_line == 0) continue;
        std::size_t last = e.lines.size();
        while (last > 0 && rinex_nav::is_blank(e.lines[last - 1])) --last;
        out.actions.push_back(
            {fmt::format("dropped lines {}-{} outside any NAV record", e.stray_line, e.line + last - 1), "NAV-B01"});
    }
    // Neither header value can fail the repair: if it does not parse, its field stays empty. Leap
    // seconds need two tests, one for a successful parse and one for a value being there.
    if (auto iono = rinex_nav::parse_iono_corrections(text)) out.iono_corrections = std::move(*iono);
    if (auto leap = rinex_nav::parse_leap_seconds(text); leap && leap->has_value()) {
        out.leap_seconds = static_cast<double>(**leap);
    }
    return out;
}

}  // namespace veldrian_core::rinex_qc
