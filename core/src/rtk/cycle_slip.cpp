#include "rtk/cycle_slip.hpp"

#include <algorithm>
#include <cmath>

#include "error/text_forms.hpp"

namespace veldrian_core::rtk {

namespace {

void sort_by_satellite(std::vector<CodeSmoothingObservation>& observations) {
    std::stable_sort(observations.begin(), observations.end(),
                     [](const auto& a, const auto& b) { return a.satellite_id < b.satellite_id; });
}

// Indices of the observations in satellite order, the list left as it is.
std::vector<std::size_t> satellite_order(const std::vector<CodeSmoothingObservation>& observations) {
    std::vector<std::size_t> order(observations.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return observations[a].satellite_id < observations[b].satellite_id;
    });
    return order;
}

bool lost_lock(const CodeSmoothingObservation& o) { return o.lli && (*o.lli & 1) != 0; }

std::vector<CodeSmoothingObservation>& receiver_list(CodeSmoothingEpoch& epoch, CycleSlipReceiver receiver) {
    return receiver == CycleSlipReceiver::Base ? epoch.base : epoch.rover;
}

std::unexpected<CycleSlipPrepError> invalid(std::string_view field) {
    return std::unexpected(CycleSlipPrepError{slip_error::InvalidInput{field, "not finite"}});
}

}  // namespace

std::string_view cycle_slip_receiver_text(CycleSlipReceiver receiver) {
    return receiver == CycleSlipReceiver::Base ? "base" : "rover";
}

std::string_view cycle_slip_policy_text(CycleSlipPolicy policy) {
    switch (policy) {
        case CycleSlipPolicy::Error: return "error";
        case CycleSlipPolicy::DropSatellite: return "drop_satellite";
        case CycleSlipPolicy::SplitArc: return "split_arc";
    }
    return "error";
}

std::optional<CycleSlipPolicy> cycle_slip_policy_from_text(std::string_view text) {
    for (auto p : {CycleSlipPolicy::Error, CycleSlipPolicy::DropSatellite, CycleSlipPolicy::SplitArc}) {
        if (cycle_slip_policy_text(p) == text) return p;
    }
    return std::nullopt;
}

std::string_view slip_reason_debug_name(SlipReason reason) {
    switch (reason) {
        case SlipReason::Lli: return "Lli";
        case SlipReason::DataGap: return "DataGap";
        case SlipReason::GeometryFree: return "GeometryFree";
        case SlipReason::MelbourneWubbena: return "MelbourneWubbena";
    }
    return "Lli";
}

std::string CycleSlipPrepError::debug() const {
    if (const auto* v = std::get_if<slip_error::InvalidInput>(&value)) {
        return "InvalidInput { field: " + error::debug_str(v->field) + ", reason: " + error::debug_str(v->reason) +
               " }";
    }
    const auto& d = std::get<slip_error::CycleSlipDetected>(value);
    std::string reasons = "[";
    for (std::size_t i = 0; i < d.reasons.size(); ++i) {
        if (i > 0) reasons += ", ";
        reasons += slip_reason_debug_name(d.reasons[i]);
    }
    reasons += "]";
    return std::string("CycleSlipDetected { receiver: ") +
           (d.receiver == CycleSlipReceiver::Base ? "Base" : "Rover") +
           ", satellite_id: " + error::debug_str(d.satellite_id) + ", epoch_index: " + std::to_string(d.epoch_index) +
           ", reasons: " + reasons + " }";
}

void cycle_slip_events_for_receiver(CycleSlipReceiver receiver, std::size_t epoch_index,
                                    const std::vector<CodeSmoothingObservation>& observations,
                                    std::vector<CycleSlipEvent>& events) {
    for (const std::size_t i : satellite_order(observations)) {
        const auto& o = observations[i];
        if (lost_lock(o)) events.push_back({o.satellite_id, {SlipReason::Lli}, epoch_index, receiver});
    }
}

void split_receiver_cycle_slip_arcs(CycleSlipReceiver receiver, std::size_t epoch_index,
                                    std::vector<CodeSmoothingObservation>& observations,
                                    const std::set<ReceiverSatellite>& event_pairs,
                                    const std::set<ReceiverSatelliteEpoch>& events,
                                    std::map<ReceiverSatellite, std::size_t>& segments,
                                    std::map<ReceiverSatellite, std::string>& last_ids) {
    sort_by_satellite(observations);
    const std::string_view label = cycle_slip_receiver_text(receiver);
    for (auto& o : observations) {
        ReceiverSatellite pair{receiver, o.satellite_id};
        if (!event_pairs.contains(pair)) continue;
        const auto seg = segments.find(pair);
        std::size_t n = seg == segments.end() ? 1 : seg->second;
        const auto last = last_ids.find(pair);
        const bool renamed = last != last_ids.end() && last->second != o.ambiguity_id;
        if (renamed || events.contains({receiver, o.satellite_id, epoch_index})) ++n;
        std::string incoming = std::move(o.ambiguity_id);
        o.ambiguity_id = incoming + "@" + std::string(label) + "#" + std::to_string(n);
        segments[pair] = n;
        last_ids[std::move(pair)] = std::move(incoming);
    }
}

void split_metadata_entries(CycleSlipReceiver receiver, std::size_t epoch_index,
                            const std::vector<CodeSmoothingObservation>& observations,
                            const std::set<ReceiverSatellite>& event_pairs,
                            std::map<ReceiverSatelliteId, std::vector<std::size_t>>& entries) {
    for (const std::size_t i : satellite_order(observations)) {
        const auto& o = observations[i];
        if (!event_pairs.contains({receiver, o.satellite_id})) continue;
        entries[{receiver, o.satellite_id, o.ambiguity_id}].push_back(epoch_index);
    }
}

std::string reacquired_ambiguity_id_core(std::string_view id, std::size_t count) {
    std::string_view stem = id;
    const auto at = id.rfind("~ra");
    if (at != std::string_view::npos) {
        const std::string_view digits = id.substr(at + 3);
        if (!digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            stem = id.substr(0, at);
        }
    }
    return std::string(stem) + "~ra" + std::to_string(count);
}

void segment_receiver_reacquisitions(std::vector<CodeSmoothingEpoch>& epochs, CycleSlipReceiver receiver) {
    std::set<std::string> previous;
    std::map<std::string, std::size_t> counts;
    for (auto& epoch : epochs) {
        auto& list = receiver_list(epoch, receiver);
        sort_by_satellite(list);
        std::set<std::string> current;
        for (auto& o : list) {
            const auto it = counts.find(o.satellite_id);
            const bool reacquired = it != counts.end() && !previous.contains(o.satellite_id);
            const std::size_t count = (it == counts.end() ? 0 : it->second) + (reacquired ? 1 : 0);
            counts[o.satellite_id] = count;
            if (count > 0) o.ambiguity_id = reacquired_ambiguity_id_core(o.ambiguity_id, count);
            current.insert(o.satellite_id);
        }
        previous = std::move(current);
    }
}

void smooth_receiver_code_epochs(std::vector<CodeSmoothingEpoch>& epochs, CycleSlipReceiver receiver,
                                 std::size_t window_cap) {
    std::map<std::string, CodeSmoothingState> states;
    for (auto& epoch : epochs) {
        auto& list = receiver_list(epoch, receiver);
        sort_by_satellite(list);
        for (auto& o : list) {
            const double p = o.code_m;
            const double l = o.phase_m;
            const auto it = states.find(o.ambiguity_id);
            std::size_t n = 1;
            double s = p;
            if (it != states.end() && !lost_lock(o)) {
                n = std::min(window_cap, it->second.window_len + 1);
                const double nf = static_cast<double>(n);
                s = p / nf + ((nf - 1.0) / nf) * (it->second.smoothed_code_m + (l - it->second.last_phase_m));
            }
            o.code_m = s;
            states[o.ambiguity_id] = CodeSmoothingState{s, l, n};
        }
    }
}

std::expected<CycleSlipPrepResult, CycleSlipPrepError> prepare_cycle_slip_baseline_epochs(
    const std::vector<CodeSmoothingEpoch>& epochs, CycleSlipPolicy policy) {
    for (const auto& epoch : epochs) {
        for (const auto* list : {&epoch.base, &epoch.rover}) {
            for (const auto& o : *list) {
                if (!std::isfinite(o.code_m)) return invalid("rtk cycle slip code_m");
                if (!std::isfinite(o.phase_m)) return invalid("rtk cycle slip phase_m");
            }
        }
    }
    std::vector<CycleSlipEvent> events;
    for (std::size_t i = 0; i < epochs.size(); ++i) {
        cycle_slip_events_for_receiver(CycleSlipReceiver::Base, i, epochs[i].base, events);
        cycle_slip_events_for_receiver(CycleSlipReceiver::Rover, i, epochs[i].rover, events);
    }
    CycleSlipPrepResult out;
    if (events.empty()) {
        out.epochs = epochs;
    } else if (policy == CycleSlipPolicy::Error) {
        auto& first = events.front();
        return std::unexpected(CycleSlipPrepError{slip_error::CycleSlipDetected{
            first.receiver, std::move(first.satellite_id), first.epoch_index, std::move(first.reasons)}});
    } else if (policy == CycleSlipPolicy::DropSatellite) {
        std::set<std::string> dropped;
        for (const auto& e : events) dropped.insert(e.satellite_id);
        out.epochs = epochs;
        const auto gone = [&](const CodeSmoothingObservation& o) { return dropped.contains(o.satellite_id); };
        for (auto& epoch : out.epochs) {
            std::erase_if(epoch.base, gone);
            std::erase_if(epoch.rover, gone);
        }
        out.dropped_sats.assign(dropped.begin(), dropped.end());
    } else {
        std::set<ReceiverSatellite> pairs;
        std::set<ReceiverSatelliteEpoch> keyed;
        for (const auto& e : events) {
            pairs.emplace(e.receiver, e.satellite_id);
            keyed.emplace(e.receiver, e.satellite_id, e.epoch_index);
        }
        out.epochs = epochs;
        std::map<ReceiverSatellite, std::size_t> segments;
        std::map<ReceiverSatellite, std::string> last_ids;
        for (std::size_t k = 0; k < out.epochs.size(); ++k) {
            split_receiver_cycle_slip_arcs(CycleSlipReceiver::Base, k, out.epochs[k].base, pairs, keyed, segments,
                                           last_ids);
            split_receiver_cycle_slip_arcs(CycleSlipReceiver::Rover, k, out.epochs[k].rover, pairs, keyed, segments,
                                           last_ids);
        }
        std::map<ReceiverSatelliteId, std::vector<std::size_t>> entries;
        for (std::size_t k = 0; k < out.epochs.size(); ++k) {
            split_metadata_entries(CycleSlipReceiver::Base, k, out.epochs[k].base, pairs, entries);
            split_metadata_entries(CycleSlipReceiver::Rover, k, out.epochs[k].rover, pairs, entries);
        }
        for (auto& [key, indices] : entries) {
            auto& [receiver, satellite, ambiguity] = key;
            out.split_cycle_slip_arcs.push_back(
                {satellite, ambiguity, indices.front(), indices.back(), indices.size(), receiver});
        }
    }
    segment_receiver_reacquisitions(out.epochs, CycleSlipReceiver::Base);
    segment_receiver_reacquisitions(out.epochs, CycleSlipReceiver::Rover);
    return out;
}

}  // namespace veldrian_core::rtk
