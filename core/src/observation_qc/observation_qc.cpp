/*
 * Walks the epoch records once, collecting counts, per-slot signal values, epoch times,
 * dual-frequency pairs and multipath samples into local maps and vectors, then turns these into
 * the report. Steps that need the whole file come after the walk: interval choice, gaps, clock
 * jumps, slip detection and multipath arcs. The vectors of times, pairs and samples get one entry
 * per observation epoch and share that index, which is how detected slips and gaps find their
 * place among the samples. Ordered maps keep the rows sorted by system or satellite.
 */
#include "observation_qc/observation_qc.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "interrupt/interrupt.hpp"
#include "observation_qc/cycle_slips.hpp"
#include "observation_qc/gaps.hpp"
#include "observation_qc/multipath.hpp"
#include "rinex_common/intervals.hpp"
#include "rinex_qc/obs_lint.hpp"

namespace veldrian_core::observation_qc {

namespace {

using astro::time::TimeScale;
using rinex_obs::ObsEpoch;
using rinex_obs::ObsValue;

bool positive_finite(double x) { return std::isfinite(x) && x > 0.0; }

// Running totals of one system. The satellite set, the epoch count and the epoch list grow only
// where some satellite of the system has a value, while expected_observations also grows for
// satellites whose slots are all blank.
struct SystemObservationAccum {
    std::set<GnssSatelliteId> satellites;
    std::uint64_t epochs_with_observations = 0;
    std::uint64_t value_observations = 0;
    std::uint64_t expected_observations = 0;
    // The system's own epochs with the nominal interval in effect at each. Gaps are judged on this
    // list, so a system can show a gap while the other systems keep the file as a whole
    // continuous.
    std::vector<GapInputEpoch> epochs;
};

struct SatelliteAccum {
    std::uint64_t epochs_with_observations = 0;
    std::uint64_t value_observations = 0;
};

struct SignalAccum {
    std::vector<double> snr_values;
    std::uint64_t value_observations = 0;
    // Bucket 0 takes both a stated 0 and a value without an indicator; bucket 9 takes 9 and
    // anything above it.
    std::array<std::uint64_t, 10> ssi_counts{};

    // The slot must hold a value, since an S-code value is dereferenced unchecked; the walk skips
    // blank slots before it gets here. Example: an indicator of 5 raises ssi_counts[5], and one of
    // 12 raises ssi_counts[9].
    void add(const ObsValue& slot, bool snr) {
        ++value_observations;
        ++ssi_counts[slot.ssi ? std::min<std::size_t>(*slot.ssi, 9) : 0];
        if (snr) snr_values.push_back(*slot.value);
    }
};

// Signal accumulators of one satellite or system, by slot of the file's
// union code list; slots repeating a code share the first one's accumulator.
struct SlotAccums {
    std::vector<SignalAccum> slots;
    // Tells a slot that received a value from one that merely exists, because all slots are
    // allocated together on first use.
    std::vector<bool> used;
};

// What the union list of one system means per slot: the accumulator slot of
// its code, and whether the code is a signal strength.
struct UnionLayout {
    // Borrowed from the header's code map, so the parsed file must outlive the layout and its
    // lists must stay unchanged.
    const std::vector<std::string>* codes = nullptr;
    std::vector<std::size_t> canonical;
    std::vector<bool> snr;
};

// Each slot maps to the first slot with the same code. For the list C1C, S1C, C1C, canonical
// becomes 0, 1, 0 and snr becomes false, true, false, so values from slots 0 and 2 end up in one
// accumulator.
UnionLayout union_layout(const std::vector<std::string>& codes) {
    UnionLayout layout;
    layout.codes = &codes;
    layout.canonical.resize(codes.size());
    layout.snr.resize(codes.size());
    for (std::size_t j = 0; j < codes.size(); ++j) {
        const auto first = std::find(codes.begin(), codes.end(), codes[j]);
        layout.canonical[j] = static_cast<std::size_t>(first - codes.begin());
        layout.snr[j] = !codes[j].empty() && codes[j][0] == 'S';
    }
    return layout;
}

// Sizes the accumulators on the first value, so a satellite or system without any value in the
// listed slots keeps empty vectors and yields no signal rows.
void add_slot(SlotAccums& acc, const UnionLayout& layout, std::size_t j, const ObsValue& slot) {
    if (acc.slots.empty()) {
        acc.slots.resize(layout.codes->size());
        acc.used.resize(layout.codes->size());
    }
    const std::size_t c = layout.canonical[j];
    acc.slots[c].add(slot, layout.snr[j]);
    acc.used[c] = true;
}

// (code, accumulator) of the used slots, ascending by code.
std::vector<std::pair<const std::string*, const SignalAccum*>> by_code(const SlotAccums& acc,
                                                                       const UnionLayout& layout) {
    // Holds pointers into the layout's code list and into acc, valid only while both stay in
    // place. Repeated codes were merged into one slot, so no two entries compare equal in the
    // sort.
    std::vector<std::pair<const std::string*, const SignalAccum*>> out;
    for (std::size_t c = 0; c < acc.slots.size(); ++c) {
        if (acc.used[c]) out.emplace_back(&(*layout.codes)[c], &acc.slots[c]);
    }
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return *a.first < *b.first; });
    return out;
}

// Returns all ten buckets as soon as one is non-zero, and nothing when no value was added.
std::optional<SsiHistogram> histogram_of(const SignalAccum& acc) {
    for (const std::uint64_t c : acc.ssi_counts) {
        if (c != 0) return SsiHistogram{acc.ssi_counts};
    }
    return std::nullopt;
}

std::optional<SnrStats> snr_of(const SignalAccum& acc) {
    if (acc.snr_values.empty()) return std::nullopt;
    return snr_stats(acc.snr_values);
}

// A time stated in the header wins over the observed one. An observed time carries no time scale,
// and neither does a stated one whose scale has no label.
std::optional<ObservationQcTime> header_time(const std::optional<rinex_obs::ObsTime>& stated,
                                             const ObsEpochTime* observed) {
    if (stated) {
        const auto label = rinex_common::time_system_label(stated->second);
        return ObservationQcTime{stated->first, label ? std::optional<std::string>(*label) : std::nullopt};
    }
    if (observed != nullptr) return ObservationQcTime{*observed, std::nullopt};
    return std::nullopt;
}

ObservationQcHeader report_header(const ObsHeader& h, const std::vector<ObsEpochTime>& times) {
    ObservationQcHeader out;
    out.marker_name = h.marker_name;
    out.marker_number = h.marker_number;
    out.marker_type = h.marker_type;
    if (h.receiver) out.receiver = ObservationQcReceiver{h.receiver->number, h.receiver->receiver_type, h.receiver->version};
    if (h.antenna) out.antenna = ObservationQcAntenna{h.antenna->number, h.antenna->antenna_type};
    out.approx_position_m = h.approx_position_m;
    out.antenna_delta_hen_m = h.antenna_delta_hen_m;
    // With no observation epochs the observed time is passed as null, so front and back are never
    // taken from an empty vector and an unstated time stays absent.
    out.time_of_first_obs = header_time(h.time_of_first_obs, times.empty() ? nullptr : &times.front());
    out.time_of_last_obs = header_time(h.time_of_last_obs, times.empty() ? nullptr : &times.back());
    if (!times.empty()) {
        const double d = rinex_common::obs_epoch_interval_s(times.back(), times.front());
        // The span runs from the first to the last observation epoch in file order, whatever the
        // header states. A negative or non-finite span, as from epochs out of order, leaves the
        // duration unset; zero is kept.
        if (std::isfinite(d) && !(d < 0.0)) out.duration_s = d;
    }
    return out;
}

// Sticks at the largest 64-bit value on overflow, so the missing-epoch total cannot wrap round to
// a small number.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    std::uint64_t r = 0;
    return __builtin_add_overflow(a, b, &r) ? std::numeric_limits<std::uint64_t>::max() : r;
}

std::vector<SystemObservationQc> finish_system_observation_qc(const std::map<GnssSystem, SystemObservationAccum>& accs,
                                                              const ObservationQcOptions& options,
                                                              const NominalIntervalRule& rule) {
    std::vector<SystemObservationQc> out;
    for (const auto& [system, acc] : accs) {
        SystemObservationQc row;
        row.system = system;
        row.satellites_seen = acc.satellites.size();
        row.epochs_with_observations = acc.epochs_with_observations;
        row.value_observations = acc.value_observations;
        row.expected_observations = acc.expected_observations;
        // Without expected values the ratio stays unset instead of dividing by zero. With 8
        // expected and 6 present it is 0.75.
        if (acc.expected_observations != 0) {
            row.completeness_ratio =
                static_cast<double>(acc.value_observations) / static_cast<double>(acc.expected_observations);
        }
        const auto gaps = detect_gaps(options, acc.epochs, rule);
        row.gap_count = gaps.size();
        // Each gap adds its nominal interval times its missing epochs: 3 missing at 30 s add 90 s.
        // With no gaps the sum stays at negative zero, which the comparison below turns into plain
        // 0.0 before it can be printed with a sign.
        double total = -0.0;
        for (const auto& g : gaps) total += g.nominal_interval_s * static_cast<double>(g.missing_epochs);
        row.total_gap_s = total == 0.0 ? 0.0 : total;
        out.push_back(row);
    }
    return out;
}

}  // namespace

// An empty list returns the default statistics. The deviation divides by n - 1 and stays unset for
// a single value. For 40, 42 and 44 the mean is 42, the squares sum to 8, and the deviation is the
// root of 8 / 2, which is 2.
SnrStats snr_stats(std::span<const double> values) {
    SnrStats s;
    if (values.empty()) return s;
    s.n = values.size();
    double sum = 0.0;
    for (const double v : values) sum += v;
    s.mean = sum / static_cast<double>(values.size());
    // fmin and fmax pass a NaN over in favour of the number.
    s.min = values.front();
    s.max = values.front();
    for (const double v : values.subspan(1)) {
        s.min = std::fmin(s.min, v);
        s.max = std::fmax(s.max, v);
    }
    if (values.size() > 1) {
        double sq = 0.0;
        for (const double v : values) sq += (v - s.mean) * (v - s.mean);
        s.std = std::sqrt(sq / static_cast<double>(values.size() - 1));
    }
    return s;
}

std::vector<ObservationQcFinding> observation_qc_findings(const RinexObs& obs) {
    std::vector<ObservationQcFinding> out;
    for (const auto& f : rinex_qc::obs_findings(obs)) {
        // Code and reference are copied into strings of their own, so the report does not depend
        // on the lifetime of the finding.
        out.push_back({std::string(f.code()), f.severity(), std::string(f.spec_ref())});
    }
    return out;
}

// Checks the options in a fixed order and returns the first error, so a bad gap factor hides a bad
// interval. The factor must be finite and strictly above 1; an interval override is checked only
// when given.
std::expected<ObservationQcReport, ObservationQcError> observation_qc_with_options(const RinexObs& obs,
                                                                                   const ObservationQcOptions& options) {
    if (!std::isfinite(options.gap_factor) || !(options.gap_factor > 1.0)) {
        return std::unexpected(ObservationQcError::InvalidGapFactor);
    }
    if (!positive_finite(options.clock_jump_threshold_s)) {
        return std::unexpected(ObservationQcError::InvalidClockJumpThreshold);
    }
    if (options.interval_override_s && !positive_finite(*options.interval_override_s)) {
        return std::unexpected(ObservationQcError::InvalidInterval);
    }
    return observation_qc_validated(obs, options);
}

ObservationQcReport observation_qc_validated(const RinexObs& obs, const ObservationQcOptions& options) {
    ObservationQcReport report;
    const auto [timeline, timeline_unread] = header_timeline_or_file(obs);
    const SignalPairing pairing(timeline);

    std::map<GnssSystem, UnionLayout> layouts;
    // Layouts follow the file-wide code lists, while the expected counts below use the codes
    // declared in the header in effect at the epoch.
    for (const auto& [system, codes] : obs.header.obs_codes) layouts.emplace(system, union_layout(codes));

    std::map<GnssSystem, SystemObservationAccum> systems;
    std::map<GnssSatelliteId, SatelliteAccum> satellites;
    std::map<GnssSatelliteId, SlotAccums> satellite_signals;
    std::map<GnssSystem, SlotAccums> system_signals;
    std::vector<ObsEpochTime> times;
    std::vector<GapInputEpoch> paired_times;
    std::vector<ppp::DualFrequencyEpoch> dual;
    std::vector<std::vector<MultipathSample>> mp_samples;
    std::map<GnssSystem, CycleSlipAccum> slip_accs;

    // Here i counts all epoch records and is what the timeline and the pairing are asked with. The
    // vectors filled below count observation epochs only: if record 1 is an event between two
    // observation epochs, record 2 lands at index 1.
    for (std::size_t i = 0; i < obs.epochs.size(); ++i) {
        interrupt::poll();
        const ObsEpoch& e = obs.epochs[i];
        // Event records are counted and left out of everything else. Flag 1 is not among them:
        // such an epoch is also counted as a power failure but still contributes its observations.
        if (e.flag >= 2 && e.flag <= 6) {
            ++report.event_records;
            continue;
        }
        // Later lines dereference the epoch time unchecked, so this test must let through only
        // records that have one.
        if (!is_observation_epoch(e)) continue;
        ++report.observation_epochs;
        if (e.flag == 1) ++report.power_failure_epochs;
        const ObsHeader& in_effect = timeline.at(i);
        const std::optional<double> nominal = nominal_interval_s(in_effect);
        times.push_back(*e.epoch);
        paired_times.emplace_back(*e.epoch, nominal);

        ppp::DualFrequencyEpoch dual_epoch = dual_frequency_epoch_at(*e.epoch);
        std::vector<MultipathSample> mp_row;
        std::set<GnssSystem> seen;
        for (const auto& [satellite, values] : e.sats) {
            std::uint64_t h = 0;
            for (const ObsValue& v : values) h += v.value ? 1 : 0;
            // The entry is made even if the satellite has no value, so a system with nothing but
            // blanks still gets a row with its expected count.
            SystemObservationAccum& sys = systems[satellite.system];
            sys.value_observations += h;
            auto declared = in_effect.declared_obs_codes.find(satellite.system);
            // If the header in effect declares no codes for the system, the slots present in the
            // record stand in for the expected number.
            sys.expected_observations +=
                declared != in_effect.declared_obs_codes.end() ? declared->second.size() : values.size();
            if (h > 0) {
                sys.satellites.insert(satellite);
                seen.insert(satellite.system);
                SatelliteAccum& sat = satellites[satellite];
                ++sat.epochs_with_observations;
                sat.value_observations += h;
                if (auto layout = layouts.find(satellite.system); layout != layouts.end()) {
                    // Record and code list may differ in length; only slots present in both can be
                    // tied to a code.
                    const std::size_t n = std::min(values.size(), layout->second.codes->size());
                    SlotAccums& sat_signals = satellite_signals[satellite];
                    SlotAccums& sys_signals = system_signals[satellite.system];
                    for (std::size_t j = 0; j < n; ++j) {
                        if (!values[j].value) continue;
                        add_slot(sat_signals, layout->second, j, values[j]);
                        add_slot(sys_signals, layout->second, j, values[j]);
                    }
                }
            }
            // Pairing is tried apart from the value count above. Each pair counts as a slip
            // observation, even when no multipath sample can be formed from it.
            if (auto paired = pairing.pair(i, satellite, values)) {
                ++slip_accs[satellite.system].observations;
                if (auto sample = multipath_sample(*paired, satellite)) mp_row.push_back(*sample);
                // The pair's first part is moved away here, so the multipath sample has to be
                // computed before this line.
                dual_epoch.observations.push_back(std::move(paired->first));
            }
        }
        // The set counts a system once per epoch, however many of its satellites have values.
        for (const GnssSystem system : seen) {
            SystemObservationAccum& sys = systems[system];
            ++sys.epochs_with_observations;
            sys.epochs.emplace_back(*e.epoch, nominal);
        }
        // Both rows are added even when empty. Skipping one would shift every later index and put
        // slips and gap boundaries on the wrong samples.
        dual.push_back(std::move(dual_epoch));
        mp_samples.push_back(std::move(mp_row));
    }
    report.total_epoch_records = obs.epochs.size();
    report.skipped_records = obs.skipped_records;

    for (std::size_t k = 1; k < times.size(); ++k) {
        // The negated test also catches repeated epochs and an interval that is not a number. The
        // note's index k counts observation epochs, not file records.
        if (!(rinex_common::obs_epoch_interval_s(times[k], times[k - 1]) > 0.0)) {
            report.notes.push_back({ObservationQcNote::Kind::NonMonotonicEpoch, k});
        }
    }

    // The reported interval comes from the override, then the file header, then the dominant
    // spacing of the epochs. The dominant value is computed in any case, since the gap rule below
    // takes it too.
    const std::optional<double> dominant = rinex_common::dominant_obs_interval_s(times);
    if (options.interval_override_s) {
        report.interval_s = options.interval_override_s;
        report.interval_source = IntervalSource::Override;
    } else if (auto stated = nominal_interval_s(obs.header)) {
        report.interval_s = stated;
        report.interval_source = IntervalSource::Header;
    } else if (dominant) {
        report.interval_s = dominant;
        report.interval_source = IntervalSource::Inferred;
    } else {
        report.interval_source = IntervalSource::Unresolved;
        report.notes.push_back({ObservationQcNote::Kind::IntervalUnresolved, 0});
    }
    if (timeline_unread) report.notes.push_back({ObservationQcNote::Kind::EventHeaderRecordsUnread, 0});

    const NominalIntervalRule rule{options.interval_override_s, dominant};
    report.data_gaps = detect_gaps(options, paired_times, rule);
    for (const auto& g : report.data_gaps) report.missing_epochs = saturating_add(report.missing_epochs, g.missing_epochs);
    report.clock_jumps = detect_clock_jumps(obs, options.clock_jump_threshold_s);

    // One detector run serves both the slip counts and the multipath arcs.
    const auto flags = ppp::detect_cycle_slips(dual, qc_cycle_slip_settings());
    SlipBoundaries slips;
    // If the detector gives no result, no slips are counted and the arcs break only for the other
    // reasons; the observation counts gathered in the walk still stand.
    if (flags) {
        for (std::size_t k = 0; k < flags->size(); ++k) {
            interrupt::poll();
            for (const auto& o : (*flags)[k].observations) {
                if (!o.slip) continue;
                if (auto system = token_system(o.satellite)) ++slip_accs[*system].slips;
                // The position k in the detector's output matches the index in mp_samples, as one
                // entry was passed in per observation epoch.
                slips.emplace(k, o.satellite);
            }
        }
    }
    report.cycle_slips = finish_cycle_slip_qc(slip_accs);
    report.multipath = multipath_from_samples(mp_samples, gap_start_epoch_indices(paired_times), slips);

    report.systems = finish_system_observation_qc(systems, options, rule);
    report.header = report_header(obs.header, times);
    for (const auto& [sat, acc] : satellites) {
        report.satellites.push_back({sat, acc.epochs_with_observations, acc.value_observations});
    }
    for (const auto& [sat, acc] : satellite_signals) {
        // The lookup cannot fail, because signal entries were made only for systems with a layout.
        for (const auto& [code, signal] : by_code(acc, layouts.at(sat.system))) {
            report.satellite_signals.push_back(
                {sat, *code, signal->value_observations, histogram_of(*signal), snr_of(*signal)});
        }
    }
    for (const auto& [system, acc] : system_signals) {
        for (const auto& [code, signal] : by_code(acc, layouts.at(system))) {
            report.system_signals.push_back(
                {system, *code, signal->value_observations, histogram_of(*signal), snr_of(*signal)});
        }
    }
    report.lint_findings = observation_qc_findings(obs);
    return report;
}

}  // namespace veldrian_core::observation_qc
