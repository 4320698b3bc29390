/*
 * Estimates code multipath per satellite and per system from paired dual-frequency observations.
 * One pass over the file builds three parallel lists, with one entry per observation epoch:
 * detector input, epoch times and multipath samples. The first two yield the slips and gaps that,
 * along with missing samples, cut each satellite's samples into arcs. Each arc is reduced to
 * deviations from a moving mean, which removes the unknown constant offset of the carrier phase.
 * The lists are matched by position alone, so an epoch left out of one would shift every later
 * boundary.
 */
#include "observation_qc/multipath.hpp"

#include <cmath>
#include <deque>
#include <map>
#include <tuple>

#include "rinex_common/intervals.hpp"
#include "interrupt/interrupt.hpp"

namespace veldrian_core::observation_qc {

namespace {

constexpr double kSpeedOfLight_m_s = 299792458.0;
constexpr std::size_t kWindow = 50;

bool positive_finite(double x) { return std::isfinite(x) && x > 0.0; }

struct SatelliteMultipathState {
    std::vector<double> mp1_arc;
    std::vector<double> mp2_arc;
    MovingAverageAccum mp1;
    MovingAverageAccum mp2;

    // Folds both arcs into the running totals and empties them. Calling it with empty arcs changes
    // nothing, so overlapping reasons to close an arc do no harm.
    void close_arc() {
        mp1.add_arc(mp1_arc);
        mp2.add_arc(mp2_arc);
        mp1_arc.clear();
        mp2_arc.clear();
    }
};

struct SystemMultipathAccum {
    std::uint64_t n = 0;
    double rms_sum = 0.0;
    std::uint64_t contributors = 0;  // satellites whose RMS is in rms_sum
};

std::optional<MpStats> stats_of(const MovingAverageAccum& acc) {
    if (acc.count == 0) return std::nullopt;
    return MpStats{acc.count, std::sqrt(acc.sum_sq / static_cast<double>(acc.count))};
}

void add_to_system(SystemMultipathAccum& sys, const MovingAverageAccum& acc, const std::optional<MpStats>& stats) {
    if (acc.count > 0) sys.n += acc.count;
    // A lone sample is its own mean and always has an RMS of 0, which would pull the system mean
    // down; it still counts in n. The test also ensures that stats holds a value.
    if (acc.count > 1) {
        sys.rms_sum += stats->rms_m;
        ++sys.contributors;
    }
}

// The mean of the RMS values of the satellites with more than one sample:
// a satellite seen in few epochs must not count as a fraction of a satellite
// and push the system figure above every satellite's own.
std::optional<MpStats> system_stats(const SystemMultipathAccum& sys) {
    if (sys.n == 0) return std::nullopt;
    const double rms = sys.contributors == 0 ? 0.0 : sys.rms_sum / static_cast<double>(sys.contributors);
    return MpStats{sys.n, rms};
}

}  // namespace

// Each value is compared with the mean of itself and up to 49 values before it in the same arc.
// For 10 then 12 the means are 10 and 11, the deviations 0 and 1, so count grows by 2 and sum_sq
// by 1, an RMS of about 0.71.
void MovingAverageAccum::add_arc(std::span<const double> values) {
    std::deque<double> window;
    for (const double v : values) {
        window.push_back(v);
        if (window.size() > kWindow) window.pop_front();
        // Summed afresh for each value, so rounding errors do not build up along a long arc as
        // they would in a running total.
        double sum = 0.0;
        for (const double w : window) sum += w;
        const double m = sum / static_cast<double>(window.size());
        ++count;
        sum_sq += (v - m) * (v - m);
    }
}

std::optional<MultipathSample> multipath_sample(const SignalPairing::Paired& paired, GnssSatelliteId satellite) {
    const ppp::DualFrequencyObservation& o = paired.first;
    const double f1 = o.f1_hz;
    const double f2 = o.f2_hz;
    if (!positive_finite(f1) || !positive_finite(f2) || !std::isfinite(o.phi1_cycles) || !std::isfinite(o.phi2_cycles)) {
        return std::nullopt;
    }
    const double l1 = o.phi1_cycles * kSpeedOfLight_m_s / f1;
    const double l2 = o.phi2_cycles * kSpeedOfLight_m_s / f2;
    if (!std::isfinite(l1) || !std::isfinite(l2)) return std::nullopt;
    const double d = f1 * f1 - f2 * f2;
    // Range and first-order ionospheric delay cancel, leaving multipath, noise and a constant from
    // the phase ambiguities. With f1 = 2 and f2 = 1, a delay of 3 m on the first band is 12 m on
    // the second: code minus phase is 6 m, l1 - l2 is 9 m, and 2/3 of 9 removes the 6. For mp2,
    // 8/3 of 9 removes 24.
    const double mp1 = paired.ranked_p1_m - l1 - (2.0 * f2 * f2 / d) * (l1 - l2);
    const double mp2 = paired.ranked_p2_m - l2 - (2.0 * f1 * f1 / d) * (l1 - l2);
    // Also catches equal frequencies, where d is 0 and the quotients turn infinite or NaN.
    if (!std::isfinite(mp1) || !std::isfinite(mp2)) return std::nullopt;
    return MultipathSample{satellite, mp1, mp2};
}

SlipBoundaries slip_boundaries(const std::vector<ppp::DualFrequencyEpoch>& epochs,
                               const ppp::CycleSlipFlagOptions& settings) {
    SlipBoundaries out;
    auto flags = ppp::detect_cycle_slips(epochs, settings);
    // If the detector refuses the input the set stays empty, and arcs end only at gaps and missing
    // samples.
    if (!flags) return out;
    for (std::size_t k = 0; k < flags->size(); ++k) {
        interrupt::poll();
        for (const auto& o : (*flags)[k].observations) {
            if (o.slip) out.emplace(k, o.satellite);
        }
    }
    return out;
}

// Returns the position of the epoch that ends each gap, which is where a new arc starts. Gaps
// carry times rather than positions, so each end time is looked up again; where a time repeats,
// its first position is used.
std::set<std::size_t> gap_start_epoch_indices(std::span<const GapInputEpoch> epochs) {
    std::vector<ObsEpochTime> times;
    times.reserve(epochs.size());
    for (const auto& e : epochs) times.push_back(e.first);
    // No override is passed on: arcs are cut by the header intervals, or else the file's dominant
    // spacing, whatever interval the caller chose for the report.
    const NominalIntervalRule rule{std::nullopt, rinex_common::dominant_obs_interval_s(times)};
    const auto gaps = detect_gaps(ObservationQcOptions{std::nullopt, 1.5, 0.0005}, epochs, rule);
    std::set<std::size_t> out;
    if (gaps.empty()) return out;

    // First epoch of each time, compared field by field (a NaN second
    // equals nothing, and -0 equals 0).
    using Key = std::tuple<std::int32_t, std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t, double>;
    auto key = [](const ObsEpochTime& t) { return Key{t.year, t.month, t.day, t.hour, t.minute, t.second}; };
    std::map<Key, std::size_t> first_at;
    for (std::size_t k = 0; k < times.size(); ++k) {
        // A NaN key would break the ordering that std::map relies on.
        if (!std::isnan(times[k].second)) first_at.emplace(key(times[k]), k);
    }
    for (const auto& gap : gaps) {
        if (std::isnan(gap.end_epoch.second)) continue;
        if (auto it = first_at.find(key(gap.end_epoch)); it != first_at.end()) out.insert(it->second);
    }
    return out;
}

MultipathReport multipath_from_samples(const std::vector<std::vector<MultipathSample>>& samples,
                                       const std::set<std::size_t>& gap_boundaries, const SlipBoundaries& slips) {
    std::map<GnssSatelliteId, SatelliteMultipathState> states;
    auto close_all = [&] {
        for (auto& [sat, state] : states) state.close_arc();
    };
    for (std::size_t k = 0; k < samples.size(); ++k) {
        interrupt::poll();
        if (gap_boundaries.contains(k)) close_all();
        const auto& epoch = samples[k];
        // Satellites without a sample here end their arc: both lists are
        // in ascending satellite order, so one merge walk finds them.
        auto s = epoch.begin();
        // The walk never steps back, so samples out of satellite order would close arcs that are
        // still running. With states 1, 3 and 5 and samples 1 and 5, only 3 is closed.
        for (auto& [sat, state] : states) {
            while (s != epoch.end() && s->satellite < sat) ++s;
            if (s == epoch.end() || s->satellite != sat) state.close_arc();
        }
        for (const MultipathSample& sample : epoch) {
            SatelliteMultipathState& state = states[sample.satellite];
            // Closed before the push, so the sample at the slip opens the new arc. The token must
            // have the same form as the one the detector reports.
            if (!slips.empty() && slips.contains({k, sample.satellite.token()})) state.close_arc();
            state.mp1_arc.push_back(sample.mp1_m);
            state.mp2_arc.push_back(sample.mp2_m);
        }
    }
    // Arcs still open at the end of the file reach the totals only through this call.
    close_all();

    MultipathReport report;
    std::map<GnssSystem, std::pair<SystemMultipathAccum, SystemMultipathAccum>> systems;
    for (const auto& [sat, state] : states) {
        auto mp1 = stats_of(state.mp1);
        auto mp2 = stats_of(state.mp2);
        if (!mp1 && !mp2) continue;
        auto& [s1, s2] = systems[sat.system];
        add_to_system(s1, state.mp1, mp1);
        add_to_system(s2, state.mp2, mp2);
        report.satellites.push_back({sat, mp1, mp2});
    }
    for (const auto& [system, acc] : systems) {
        report.systems.push_back({system, system_stats(acc.first), system_stats(acc.second)});
    }
    return report;
}

MultipathReport multipath_stats(const RinexObs& obs, const ppp::CycleSlipFlagOptions& settings) {
    const auto [timeline, unread] = header_timeline_or_file(obs);
    // The pairing keeps a pointer to the timeline, so the timeline must outlive it.
    const SignalPairing pairing(timeline);
    std::vector<ppp::DualFrequencyEpoch> dual;
    std::vector<GapInputEpoch> times;
    std::vector<std::vector<MultipathSample>> samples;
    for (std::size_t i = 0; i < obs.epochs.size(); ++i) {
        interrupt::poll();
        const rinex_obs::ObsEpoch& e = obs.epochs[i];
        if (!is_observation_epoch(e)) continue;
        // Headers are looked up by i, which counts every record, whereas the three lists are
        // indexed by observation epoch only.
        times.emplace_back(*e.epoch, nominal_interval_s(timeline.at(i)));
        ppp::DualFrequencyEpoch epoch = dual_frequency_epoch_at(*e.epoch);
        std::vector<MultipathSample> row;
        for (const auto& [satellite, values] : e.sats) {
            auto paired = pairing.pair(i, satellite, values);
            if (!paired) continue;
            // Must come before the move below, which gives up paired->first. An observation that
            // yields no sample still goes to the slip detector.
            if (auto sample = multipath_sample(*paired, satellite)) row.push_back(*sample);
            epoch.observations.push_back(std::move(paired->first));
        }
        dual.push_back(std::move(epoch));
        samples.push_back(std::move(row));
    }
    return multipath_from_samples(samples, gap_start_epoch_indices(times), slip_boundaries(dual, settings));
}

}  // namespace veldrian_core::observation_qc
