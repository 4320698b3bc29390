#include "rtk_filter/arc/iono_free_arc.hpp"
#include "interrupt/interrupt.hpp"

#include <algorithm>
#include <set>
#include <utility>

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

std::expected<RtkIonosphereFreeArcSolution, RtkIonosphereFreeArcError> prepare_ionosphere_free_rtk_arc(
    const std::vector<RtkDualFrequencyArcEpoch>& epochs, const WideLaneCycles& wide_lane_cycles,
    const RtkIonosphereFreeArcConfig& config) {
    if (epochs.empty()) return std::unexpected(RtkIonosphereFreeArcError{e::EmptyEpochs{}});
    if (auto found = impossible_dual_arc_input(epochs)) {
        return std::unexpected(RtkIonosphereFreeArcError{std::move(*found)});
    }
    auto references = dual_arc_references(config.base, epochs, config.reference);
    if (!references) return std::unexpected(RtkIonosphereFreeArcError{e::Reference{std::move(references.error())}});
    if (references->empty()) return no_epochs();
    RtkIonosphereFreeArcSolution out;
    std::map<std::size_t, MergedIonosphereFreeEpoch> merged;
    for (const auto& [system, reference] : *references) {
        std::vector<rtk::DualIonosphereFreeSetupEpoch> setup;
        std::vector<std::size_t> input_index;
        for (std::size_t i = 0; i < epochs.size(); ++i) {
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
            one.jd_whole = epoch.jd_whole;
            one.jd_fraction = epoch.jd_fraction;
            setup.push_back(std::move(one));
            input_index.push_back(i);
        }
        auto result = rtk::prepare_ionosphere_free_baseline_epochs(config.base, config.initial_baseline_m, setup,
                                                                   reference, wide_lane_cycles,
                                                                   config.apply_troposphere);
        if (!result) return std::unexpected(RtkIonosphereFreeArcError{e::IonosphereFree{std::move(result.error())}});
        for (auto& baseline_epoch : result->epochs) {
            auto& target = merged[input_index[baseline_epoch.epoch_index]];
            for (auto& s : baseline_epoch.satellites) target.satellites.push_back(std::move(s));
            for (auto& o : baseline_epoch.base) target.base.push_back(std::move(o));
            for (auto& o : baseline_epoch.rover) target.rover.push_back(std::move(o));
        }
        for (auto& [id, value] : result->wavelengths_m) out.wavelengths_m.insert_or_assign(id, value);
        for (auto& [id, value] : result->offsets_m) out.offsets_m.insert_or_assign(id, value);
        out.noise_factor = std::max(out.noise_factor, result->noise_factor);
    }
    if (merged.empty()) return no_epochs();
    out.epochs.reserve(merged.size());
    for (auto& [index, epoch] : merged) {
        interrupt::poll();
        qualify_reference_dependent_ambiguities(epoch, *references);
        out.epochs.push_back(ionosphere_free_arc_epoch(epochs[index], epoch, config.apply_troposphere));
    }
    out.references = std::move(*references);
    return out;
}

}  // namespace veldrian_core::rtk_filter::arc
