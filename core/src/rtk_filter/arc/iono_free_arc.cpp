#include "rtk_filter/arc/iono_free_arc.hpp"
#include "interrupt/interrupt.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <span>
#include <set>
#include <tuple>
#include <utility>

#include "rtk/cycle_slip.hpp"
#include "rtk_filter/arc/preprocess.hpp"
#include "rtk_filter/arc/solve.hpp"
#include "rtk_filter/fixed.hpp"

namespace veldrian_core::rtk_filter::arc {

namespace {

namespace e = iono_free_arc_error;

std::unexpected<RtkIonosphereFreeArcError> no_epochs() {
    return std::unexpected(RtkIonosphereFreeArcError{e::IonosphereFree{{rtk::if_error::NoEpochs{}}}});
}

PositionMap restricted(const PositionMap& map, const std::set<std::string>& satellites) {
    PositionMap out;
    for (const auto& s : satellites) {
        if (const auto it = map.find(s); it != map.end()) out.emplace_hint(out.end(), s, it->second);
    }
    return out;
}

const std::string* first_id(const std::vector<rtk::IonosphereFreeObservation>& list, std::string_view satellite) {
    for (const auto& o : list) {
        if (o.satellite_id == satellite) return &o.ambiguity_id;
    }
    return nullptr;
}

// How often each satellite of one receiver has come back after an epoch
// without it, or after a gap of the data under the id it had before it,
// counted as the arc solvers' cycle-slip step counts it: over the epochs in
// their order, each list taken in satellite order.
class ReturnCount {
public:
    std::vector<std::size_t> next(const std::vector<rtk::IonosphereFreeObservation>& list, bool after_gap) {
        std::vector<std::size_t> order(list.size());
        std::iota(order.begin(), order.end(), std::size_t{0});
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return list[a].satellite_id < list[b].satellite_id; });
        std::vector<std::size_t> out(list.size());
        current_.clear();
        for (const auto k : order) {
            const auto& satellite = list[k].satellite_id;
            const auto [it, first_seen] = counts_.try_emplace(satellite, 0);
            const auto before = std::lower_bound(previous_.begin(), previous_.end(), satellite,
                                                 [](const auto& p, const std::string& s) { return p.first < s; });
            const bool held = before != previous_.end() && before->first == satellite;
            if (!first_seen && (!held || (after_gap && before->second == list[k].ambiguity_id))) ++it->second;
            out[k] = it->second;
            current_.emplace_back(satellite, list[k].ambiguity_id);
        }
        previous_.swap(current_);
        return out;
    }

private:
    std::vector<std::pair<std::string, std::string>> previous_, current_;  // satellite, id as it came
    std::map<std::string, std::size_t, std::less<>> counts_;
};

// The id that the solvers' step leaves as it is after `count` returns. Their
// step would put "~ra{count}" in place of a trailing return number, and so
// could give a piece the name of another; the piece's own id stays in front.
std::string numbered_return(const std::string& id, std::size_t count) {
    if (count == 0 || rtk::reacquired_ambiguity_id_core(id, count) == id) return id;
    return id + "~ra" + std::to_string(count);
}

// The wavelength and offset key of every non-reference pair of one merged
// epoch, by base observation; empty where the pair has none. A constellation
// whose reference ids were qualified carries the key as the ids themselves.
std::vector<std::string> pair_keys(const MergedIonosphereFreeEpoch& merged,
                                   const std::map<std::string, std::string>& references,
                                   const std::map<std::string, std::string>& reference_sds) {
    std::map<std::string_view, const std::string*> rover_ids;
    for (const auto& o : merged.rover) rover_ids.try_emplace(o.satellite_id, &o.ambiguity_id);
    std::vector<std::string> keys(merged.base.size());
    for (std::size_t k = 0; k < merged.base.size(); ++k) {
        const auto& o = merged.base[k];
        const auto system = rtk::constellation_key(o.satellite_id);
        const auto reference = references.find(system);
        const auto reference_sd = reference_sds.find(system);
        const auto rover = rover_ids.find(o.satellite_id);
        if (reference == references.end() || reference_sd == reference_sds.end() || rover == rover_ids.end() ||
            o.satellite_id == reference->second) {
            continue;
        }
        const auto sd = rtk::sd_ambiguity_token(o.satellite_id, o.ambiguity_id, *rover->second);
        keys[k] = reference_sd->second == reference->second
                      ? rtk::dd_ambiguity_token(o.satellite_id, sd, reference_sd->second, reference->second)
                      : sd;
    }
    return keys;
}

// Leaving a piece out opens absences that the wide-lane arc did not have:
// the arc solvers' cycle-slip step, which gives a satellite back after an
// absence a new ambiguity, would renumber the pieces after it, and the
// tables would no longer name them. The returns are numbered here over the
// arc's own epochs, and the tables follow the new ids, so that every id the
// solvers see is one the tables give a wavelength and an offset.
void number_returns(std::map<std::size_t, MergedIonosphereFreeEpoch>& merged, const rtk::ReferenceSchedule& schedule,
                    std::span<const RtkDualFrequencyArcEpoch> inputs, RtkIonosphereFreeArcSolution& out) {
    ReturnCount base_count, rover_count;
    GapWatch gaps;
    std::set<std::pair<std::string, std::string>> renamed;
    bool any = false;
    for (auto& [index, epoch] : merged) {
        interrupt::poll();
        const auto references = rtk::references_at(schedule, index);
        std::map<std::string, std::string> reference_sds;
        for (const auto& [system, reference] : references) {
            const auto* base_ref = first_id(epoch.base, reference);
            const auto* rover_ref = first_id(epoch.rover, reference);
            if (base_ref != nullptr && rover_ref != nullptr) {
                reference_sds.emplace(system, rtk::sd_ambiguity_token(reference, *base_ref, *rover_ref));
            }
        }
        const auto before = pair_keys(epoch, references, reference_sds);
        const bool after_gap = index < inputs.size() && gaps.after_gap(inputs[index]);
        const auto base_returns = base_count.next(epoch.base, after_gap);
        const auto rover_returns = rover_count.next(epoch.rover, after_gap);
        bool changed = false;
        for (std::size_t k = 0; k < epoch.base.size(); ++k) {
            auto id = numbered_return(epoch.base[k].ambiguity_id, base_returns[k]);
            changed = changed || id != epoch.base[k].ambiguity_id;
            epoch.base[k].ambiguity_id = std::move(id);
        }
        for (std::size_t k = 0; k < epoch.rover.size(); ++k) {
            auto id = numbered_return(epoch.rover[k].ambiguity_id, rover_returns[k]);
            changed = changed || id != epoch.rover[k].ambiguity_id;
            epoch.rover[k].ambiguity_id = std::move(id);
        }
        any = any || changed;
        const auto after = changed ? pair_keys(epoch, references, reference_sds) : before;
        for (std::size_t k = 0; k < before.size(); ++k) {
            if (!before[k].empty()) renamed.emplace(before[k], after[k]);
        }
    }
    if (!any) return;
    std::map<std::string, double> wavelengths, offsets;
    for (const auto& [from, to] : renamed) {
        if (const auto it = out.wavelengths_m.find(from); it != out.wavelengths_m.end()) {
            wavelengths.emplace(to, it->second);
        }
        if (const auto it = out.offsets_m.find(from); it != out.offsets_m.end()) offsets.emplace(to, it->second);
    }
    out.wavelengths_m = std::move(wavelengths);
    out.offsets_m = std::move(offsets);
}

}  // namespace

std::string_view RtkIonosphereFreeArcError::kind_name() const {
    static constexpr std::string_view kNames[] = {"empty_epochs", "reference", "ionosphere_free", "impossible_input"};
    return kNames[value.index()];
}

std::string RtkIonosphereFreeArcError::message() const {
    if (const auto* v = std::get_if<e::Reference>(&value)) {
        return "RTK ionosphere-free reference failed: " + v->error.debug();
    }
    if (const auto* v = std::get_if<e::IonosphereFree>(&value)) {
        return "RTK ionosphere-free setup failed: " + v->error.debug();
    }
    if (const auto* v = std::get_if<ImpossibleInput>(&value)) return v->message();
    return "RTK ionosphere-free arc requires at least one epoch";
}

void qualify_reference_dependent_ambiguities(MergedIonosphereFreeEpoch& merged,
                                             const std::map<std::string, std::string>& references) {
    for (const auto& [system, reference] : references) {
        const auto* base_ref = first_id(merged.base, reference);
        const auto* rover_ref = first_id(merged.rover, reference);
        if (base_ref == nullptr || rover_ref == nullptr) continue;
        const auto ref_sd = rtk::sd_ambiguity_token(reference, *base_ref, *rover_ref);
        if (ref_sd == reference) continue;
        std::map<std::string_view, const std::string*> rover_ids;
        for (const auto& o : merged.rover) rover_ids.insert_or_assign(o.satellite_id, &o.ambiguity_id);
        std::map<std::string, std::string> replacement;
        for (const auto& o : merged.base) {
            if (o.satellite_id == reference || rtk::constellation_key(o.satellite_id) != system) continue;
            const auto r = rover_ids.find(o.satellite_id);
            if (r == rover_ids.end()) continue;
            const auto sd = rtk::sd_ambiguity_token(o.satellite_id, o.ambiguity_id, *r->second);
            replacement.insert_or_assign(o.satellite_id, rtk::dd_ambiguity_token(o.satellite_id, sd, ref_sd, reference));
        }
        for (auto* list : {&merged.base, &merged.rover}) {
            for (auto& o : *list) {
                if (const auto it = replacement.find(o.satellite_id); it != replacement.end()) o.ambiguity_id = it->second;
            }
        }
    }
}

RtkArcEpoch ionosphere_free_arc_epoch(const RtkDualFrequencyArcEpoch& input, const MergedIonosphereFreeEpoch& merged,
                                      bool troposphere_removed) {
    const std::set<std::string> satellites(merged.satellites.begin(), merged.satellites.end());
    RtkArcEpoch out;
    const auto convert = [](const std::vector<rtk::IonosphereFreeObservation>& list) {
        std::vector<RtkArcObservation> observations;
        observations.reserve(list.size());
        for (const auto& o : list) observations.push_back({o.satellite_id, o.ambiguity_id, o.code_m, o.phase_m, std::nullopt});
        return observations;
    };
    out.base = convert(merged.base);
    out.rover = convert(merged.rover);
    out.satellite_positions_m = restricted(input.satellite_positions_m, satellites);
    out.base_satellite_positions_m = restricted(input.base_satellite_positions_m, satellites);
    out.rover_satellite_positions_m = restricted(input.rover_satellite_positions_m, satellites);
    out.velocity_mps = input.velocity_mps;
    out.prediction_time_s = input.prediction_time_s;
    out.prediction_epoch = input.prediction_epoch;
    out.troposphere_removed = troposphere_removed || input.troposphere_removed;
    return out;
}

namespace {

// `troposphere_removed`: what the epochs say of the troposphere the setup
// took off at the configured places.
std::expected<RtkIonosphereFreeArcSolution, RtkIonosphereFreeArcError> ionosphere_free_arc_at(
    const std::vector<RtkDualFrequencyArcEpoch>& epochs, const WideLaneCycles& wide_lane_cycles,
    const RtkIonosphereFreeArcConfig& config, bool troposphere_removed) {
    auto schedule = dual_arc_reference_schedule(config.base, epochs, config.reference);
    if (!schedule) return std::unexpected(RtkIonosphereFreeArcError{e::Reference{std::move(schedule.error())}});
    if (schedule->empty()) return no_epochs();
    RtkIonosphereFreeArcSolution out;
    std::map<std::size_t, MergedIonosphereFreeEpoch> merged;
    // Each span of a constellation's references is set up against its own.
    std::vector<std::tuple<std::string, std::string, std::size_t, std::size_t>> pieces;
    for (const auto& [system, spans] : *schedule) {
        const auto ranges = rtk::span_ranges(spans, epochs.size());
        for (std::size_t k = 0; k < spans.size(); ++k) {
            pieces.emplace_back(system, spans[k].satellite, ranges[k].first, ranges[k].second);
        }
    }
    bool yielded = false;  // a piece has given its noise factors
    for (const auto& [system, reference, first, end] : pieces) {
        std::vector<rtk::DualIonosphereFreeSetupEpoch> setup;
        std::vector<std::size_t> input_index;
        std::size_t taking_part = 0;
        for (std::size_t i = first; i < end; ++i) {
            interrupt::poll();
            const auto& epoch = epochs[i];
            rtk::DualIonosphereFreeSetupEpoch one;
            for (const auto& o : epoch.observations) {
                if (rtk::constellation_key(o.satellite_id) != system || !dual_satellite_available(epoch, o.satellite_id)) {
                    continue;
                }
                one.observations.push_back(to_dual_satellite_observation(o));
                const auto& shared = epoch.satellite_positions_m;
                const auto& base_map = epoch.base_satellite_positions_m.empty() ? shared : epoch.base_satellite_positions_m;
                const auto& rover_map =
                    epoch.rover_satellite_positions_m.empty() ? shared : epoch.rover_satellite_positions_m;
                one.base_satellite_positions_m.insert_or_assign(o.satellite_id, base_map.at(o.satellite_id));
                one.rover_satellite_positions_m.insert_or_assign(o.satellite_id, rover_map.at(o.satellite_id));
            }
            if (one.observations.empty()) continue;
            taking_part += one.observations.size();
            one.jd_whole = epoch.jd_whole;
            one.jd_fraction = epoch.jd_fraction;
            setup.push_back(std::move(one));
            input_index.push_back(i);
        }
        if (setup.empty()) continue;
        auto result = rtk::prepare_ionosphere_free_baseline_epochs(config.base, config.initial_baseline_m, setup,
                                                                   reference, wide_lane_cycles,
                                                                   config.apply_troposphere, config.combination);
        // A span with no fixed wide lane yields no epochs; the arc is refused
        // only where none of its spans yields any.
        if (!result && std::holds_alternative<rtk::if_error::NoEpochs>(result.error().value) &&
            schedule->at(system).size() > 1) {
            out.observations_left_out += taking_part;
            continue;
        }
        if (!result) return std::unexpected(RtkIonosphereFreeArcError{e::IonosphereFree{std::move(result.error())}});
        std::size_t carried = 0;
        for (auto& baseline_epoch : result->epochs) {
            carried += baseline_epoch.base.size();
            auto& target = merged[input_index[baseline_epoch.epoch_index]];
            for (auto& s : baseline_epoch.satellites) target.satellites.push_back(std::move(s));
            for (auto& o : baseline_epoch.base) target.base.push_back(std::move(o));
            for (auto& o : baseline_epoch.rover) target.rover.push_back(std::move(o));
        }
        for (auto& [id, value] : result->wavelengths_m) out.wavelengths_m.insert_or_assign(id, value);
        for (auto& [id, value] : result->offsets_m) out.offsets_m.insert_or_assign(id, value);
        out.noise_factor = yielded ? std::max(out.noise_factor, result->noise_factor) : result->noise_factor;
        if (result->code_noise_over_phase) {
            out.code_noise_over_phase = std::max(out.code_noise_over_phase.value_or(0.0), *result->code_noise_over_phase);
        }
        yielded = true;
        out.observations_left_out += taking_part - carried;
    }
    if (merged.empty()) return no_epochs();
    for (auto& [index, epoch] : merged) {
        interrupt::poll();
        qualify_reference_dependent_ambiguities(epoch, rtk::references_at(*schedule, index));
    }
    number_returns(merged, *schedule, epochs, out);
    out.epochs.reserve(merged.size());
    for (auto& [index, epoch] : merged) {
        interrupt::poll();
        out.epochs.push_back(ionosphere_free_arc_epoch(epochs[index], epoch, troposphere_removed));
    }
    // The references the epochs carry, as a span that yields nothing leaves them.
    out.references = rtk::references_at(*schedule, merged.begin()->first);
    auto held = out.references;
    std::size_t at = 0;
    for (const auto& [index, epoch] : merged) {
        for (auto& [system, reference] : rtk::references_at(*schedule, index)) {
            auto& last = held[system];
            if (last == reference) continue;
            last = reference;
            out.reference_changes.push_back({at, system, std::move(reference)});
        }
        ++at;
    }
    return out;
}

}  // namespace

std::optional<Vec3> code_baseline_m(const std::vector<RtkArcEpoch>& epochs,
                                    const std::map<std::string, std::string>& references, const Vec3& base_m,
                                    const std::vector<ReferenceChange>& changes) {
    // Enough epochs that a stretch of false codes is outvoted, few enough
    // that an hour at 1 Hz costs no more than a window at 30 s.
    constexpr std::size_t kMostEpochs = 61;
    // Each epoch's phases carry an ambiguity of their own, so only the
    // relative weight of the code among the epoch's rows matters here.
    constexpr model::RtkMeasurementModel kModel{1.0, 0.01, model::StochasticModel::Simple, true};
    // An epoch read against a reference it does not hold gives nothing, so
    // past a change of reference each epoch takes its own.
    auto held = references;
    auto next_change = changes.begin();
    const std::size_t step = std::max<std::size_t>(1, (epochs.size() + kMostEpochs - 1) / kMostEpochs);
    std::array<std::vector<double>, 3> components;
    for (std::size_t i = 0; i < epochs.size(); i += step) {
        interrupt::poll();
        for (; next_change != changes.end() && next_change->epoch_index <= i; ++next_change) {
            held.insert_or_assign(next_change->system, next_change->reference);
        }
        std::set<std::string> reference_set;
        for (const auto& [system, satellite] : held) reference_set.insert(satellite);
        const auto normalized = normalize_epoch(epochs[i]);
        auto built = build_epoch(i, normalized, held, reference_set, std::nullopt, 0.0);
        if (!built || built->references.empty() || built->nonref.size() < 3) continue;
        const std::span<const model::Epoch> one(&*built, 1);
        const auto index = fixed::baseline_ambiguity_index_core(one);
        if (!index) continue;
        const auto solved = float_baseline::solve_float_baseline(one, base_m, index->ids, Vec3{}, kModel, {}, nullptr);
        if (!solved || !std::isfinite(solved->baseline_m[0]) || !std::isfinite(solved->baseline_m[1]) ||
            !std::isfinite(solved->baseline_m[2])) {
            continue;
        }
        for (std::size_t k = 0; k < 3; ++k) components[k].push_back(solved->baseline_m[k]);
    }
    if (components[0].empty()) return std::nullopt;
    Vec3 out{};
    for (std::size_t k = 0; k < 3; ++k) {
        auto& values = components[k];
        const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
        std::nth_element(values.begin(), middle, values.end());
        out[k] = *middle;
    }
    return out;
}

std::expected<RtkIonosphereFreeArcSolution, RtkIonosphereFreeArcError> prepare_ionosphere_free_rtk_arc(
    const std::vector<RtkDualFrequencyArcEpoch>& epochs, const WideLaneCycles& wide_lane_cycles,
    const RtkIonosphereFreeArcConfig& config) {
    if (epochs.empty()) return std::unexpected(RtkIonosphereFreeArcError{e::EmptyEpochs{}});
    if (auto found = impossible_dual_arc_input(epochs)) {
        return std::unexpected(RtkIonosphereFreeArcError{std::move(*found)});
    }
    if (!config.apply_troposphere || config.initial_baseline_m != Vec3{}) {
        return ionosphere_free_arc_at(epochs, wide_lane_cycles, config, config.apply_troposphere);
    }
    // No rover position given: a troposphere taken at the base for both
    // receivers cancels in every double difference, and over tens of
    // kilometres and hundreds of metres of height the part left in is what
    // decides the narrow-lane integers. The arc's own codes place the rover.
    RtkIonosphereFreeArcConfig bare = config;
    bare.apply_troposphere = false;
    std::optional<Vec3> placed;
    if (const auto first = ionosphere_free_arc_at(epochs, wide_lane_cycles, bare, false)) {
        placed = code_baseline_m(first->epochs, first->references, config.base, first->reference_changes);
    }
    // Unplaced, the run at the base still refuses what the caller's inputs
    // would have it refuse, and its epochs do not claim a troposphere taken off.
    RtkIonosphereFreeArcConfig at_rover = config;
    at_rover.initial_baseline_m = placed.value_or(Vec3{});
    return ionosphere_free_arc_at(epochs, wide_lane_cycles, at_rover, placed.has_value());
}

}  // namespace veldrian_core::rtk_filter::arc
