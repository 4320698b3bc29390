// What happens after slip detection, shared by the single- and the
// dual-frequency arc preparation: the error, drop-satellite and split-arc
// policies and the renaming of reacquired ambiguities. Generic over the
// epoch record, which holds `base` and `rover` lists of observations with
// `satellite_id` and `ambiguity_id`.
#pragma once

#include <algorithm>
#include <cstddef>
#include <expected>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "rtk/cycle_slip.hpp"
#include "algorithm/stable.hpp"
#include "interrupt/polled_copy.hpp"

namespace veldrian_core::rtk::slip_policy {

template <typename Obs>
void sort_by_satellite(std::vector<Obs>& observations) {
    veldrian_core::algorithm::stable_sort(observations.begin(), observations.end(),
                     [](const auto& a, const auto& b) { return a.satellite_id < b.satellite_id; });
}

// Indices of the observations in satellite order, the list left as it is.
template <typename Obs>
std::vector<std::size_t> satellite_order(const std::vector<Obs>& observations) {
    std::vector<std::size_t> order(observations.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    veldrian_core::algorithm::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return observations[a].satellite_id < observations[b].satellite_id;
    });
    return order;
}

template <typename Epoch>
auto& receiver_list(Epoch& epoch, CycleSlipReceiver receiver) {
    return receiver == CycleSlipReceiver::Base ? epoch.base : epoch.rover;
}

template <typename Obs>
void split_receiver_arcs(CycleSlipReceiver receiver, std::size_t epoch_index, std::vector<Obs>& observations,
                         const std::set<ReceiverSatellite>& event_pairs, const std::set<ReceiverSatelliteEpoch>& events,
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

template <typename Obs>
void split_metadata(CycleSlipReceiver receiver, std::size_t epoch_index, const std::vector<Obs>& observations,
                    const std::set<ReceiverSatellite>& event_pairs,
                    std::map<ReceiverSatelliteId, std::vector<std::size_t>>& entries) {
    for (const std::size_t i : satellite_order(observations)) {
        const auto& o = observations[i];
        if (!event_pairs.contains({receiver, o.satellite_id})) continue;
        entries[{receiver, o.satellite_id, o.ambiguity_id}].push_back(epoch_index);
    }
}

// `after_gap[k]` set: epoch k follows a gap of the data, and a satellite
// seen before it is back after an absence unless its id already changed
// there (a slip split it, or the arc's builder parted its pieces).
template <typename Epoch>
void segment_reacquisitions(std::vector<Epoch>& epochs, CycleSlipReceiver receiver,
                            std::span<const std::uint8_t> after_gap = {}) {
    // The satellites of the epoch before with their ids as they came, in
    // order: each list is sorted by satellite before it is read, so no set
    // needs building per epoch.
    std::vector<std::pair<std::string, std::string>> previous, current;
    std::map<std::string, std::size_t, std::less<>> counts;
    for (std::size_t k = 0; k < epochs.size(); ++k) {
        interrupt::poll();
        auto& list = receiver_list(epochs[k], receiver);
        sort_by_satellite(list);
        const bool gap = k < after_gap.size() && after_gap[k];
        current.clear();
        for (auto& o : list) {
            const auto [it, first_seen] = counts.try_emplace(o.satellite_id, 0);
            const auto before = std::lower_bound(previous.begin(), previous.end(), o.satellite_id,
                                                 [](const auto& p, const std::string& s) { return p.first < s; });
            const bool held = before != previous.end() && before->first == o.satellite_id;
            if (!first_seen && (!held || (gap && before->second == o.ambiguity_id))) ++it->second;
            current.emplace_back(o.satellite_id, o.ambiguity_id);
            if (it->second > 0) o.ambiguity_id = reacquired_ambiguity_id_core(o.ambiguity_id, it->second);
        }
        previous.swap(current);
    }
}

template <typename Epoch>
struct Prepared {
    std::vector<Epoch> epochs;
    std::vector<CycleSlipSplitArc> split_cycle_slip_arcs;
    std::vector<std::string> dropped_sats;
};

// Each event's satellite continues as a new ambiguity from the event's
// epoch on, and the arcs so split are listed.
template <typename Epoch>
void split_arcs(Prepared<Epoch>& out, const std::vector<CycleSlipEvent>& events) {
    std::set<ReceiverSatellite> pairs;
    std::set<ReceiverSatelliteEpoch> keyed;
    for (const auto& e : events) {
        pairs.emplace(e.receiver, e.satellite_id);
        keyed.emplace(e.receiver, e.satellite_id, e.epoch_index);
    }
    std::map<ReceiverSatellite, std::size_t> segments;
    std::map<ReceiverSatellite, std::string> last_ids;
    for (std::size_t k = 0; k < out.epochs.size(); ++k) {
        interrupt::poll();
        split_receiver_arcs(CycleSlipReceiver::Base, k, out.epochs[k].base, pairs, keyed, segments, last_ids);
        split_receiver_arcs(CycleSlipReceiver::Rover, k, out.epochs[k].rover, pairs, keyed, segments, last_ids);
    }
    std::map<ReceiverSatelliteId, std::vector<std::size_t>> entries;
    for (std::size_t k = 0; k < out.epochs.size(); ++k) {
        interrupt::poll();
        split_metadata(CycleSlipReceiver::Base, k, out.epochs[k].base, pairs, entries);
        split_metadata(CycleSlipReceiver::Rover, k, out.epochs[k].rover, pairs, entries);
    }
    for (auto& [key, indices] : entries) {
        auto& [receiver, satellite, ambiguity] = key;
        out.split_cycle_slip_arcs.push_back(
            {satellite, ambiguity, indices.front(), indices.back(), indices.size(), receiver});
    }
}

// The epochs at which a receiver flags every satellite it tracks, two or
// more: the receiver reset its tracking (a restart, a clock step), and each
// phase runs on from there on a new ambiguity, as after a gap of the data.
// No satellite slipped there more than another, so none is to blame.
template <typename Epoch>
std::set<std::pair<CycleSlipReceiver, std::size_t>> receiver_resets(const std::vector<Epoch>& epochs,
                                                                    const std::vector<CycleSlipEvent>& events) {
    std::map<std::pair<CycleSlipReceiver, std::size_t>, std::set<std::string_view>> flagged;
    for (const auto& e : events) flagged[{e.receiver, e.epoch_index}].insert(e.satellite_id);
    std::set<std::pair<CycleSlipReceiver, std::size_t>> out;
    for (const auto& [at, satellites] : flagged) {
        if (at.second >= epochs.size() || satellites.size() < 2) continue;
        const auto& list = receiver_list(epochs[at.second], at.first);
        const bool every = std::all_of(list.begin(), list.end(),
                                       [&](const auto& o) { return satellites.contains(o.satellite_id); });
        if (every) out.insert(at);
    }
    return out;
}

// The policy applied to the detected events (base events before rover
// events), then the reacquisition renaming of both receivers. A satellite
// back after a gap of the data starts a new ambiguity under every policy
// that goes on: nothing says whether it slipped meanwhile (the step tests
// compare across the gap, where the ionosphere alone moves them). Its
// tracks either side of a gap are apart, so a slip drops the satellite
// from the track it slipped in, not from the windows of the session
// before and after. A receiver's reset of every satellite at once is no
// slip of any: it parts the tracks as a gap does.
template <typename Epoch>
std::expected<Prepared<Epoch>, CycleSlipPrepError> apply(const std::vector<Epoch>& epochs,
                                                         std::vector<CycleSlipEvent>& events, CycleSlipPolicy policy,
                                                         std::span<const std::uint8_t> after_gap = {}) {
    Prepared<Epoch> out;
    const interrupt::FreedAsideIfAbandoned aside(out);
    if (events.empty()) {
        out.epochs = interrupt::polled_copy(epochs);
    } else if (policy == CycleSlipPolicy::Error) {
        auto& first = events.front();
        return std::unexpected(CycleSlipPrepError{slip_error::CycleSlipDetected{
            first.receiver, std::move(first.satellite_id), first.epoch_index, std::move(first.reasons)}});
    } else if (policy == CycleSlipPolicy::DropSatellite) {
        const auto resets = receiver_resets(epochs, events);
        const auto after_gap = [&](const CycleSlipEvent& e) {
            return std::find(e.reasons.begin(), e.reasons.end(), SlipReason::DataGap) != e.reasons.end() ||
                   resets.contains({e.receiver, e.epoch_index});
        };
        std::map<std::string, std::vector<std::size_t>> backs;  // satellite -> epochs it is back after a gap
        std::vector<CycleSlipEvent> gaps;
        for (const auto& e : events) {
            if (!after_gap(e)) continue;
            backs[e.satellite_id].push_back(e.epoch_index);
            gaps.push_back(e);
        }
        for (auto& [satellite, at] : backs) {
            std::sort(at.begin(), at.end());
            at.erase(std::unique(at.begin(), at.end()), at.end());
        }
        // Per satellite, the [first, end) epochs of each track a slip drops.
        std::map<std::string, std::vector<std::pair<std::size_t, std::size_t>>, std::less<>> tracks;
        for (const auto& e : events) {
            if (after_gap(e)) continue;
            const auto found = backs.find(e.satellite_id);
            std::size_t first = 0;
            std::size_t end = epochs.size();
            if (found != backs.end()) {
                const auto next = std::upper_bound(found->second.begin(), found->second.end(), e.epoch_index);
                if (next != found->second.end()) end = *next;
                if (next != found->second.begin()) first = *std::prev(next);
            }
            tracks[e.satellite_id].emplace_back(first, end);
        }
        out.epochs = interrupt::polled_copy(epochs);
        for (std::size_t k = 0; k < out.epochs.size(); ++k) {
            interrupt::poll();
            const auto gone = [&](const auto& o) {
                const auto found = tracks.find(o.satellite_id);
                return found != tracks.end() && std::any_of(found->second.begin(), found->second.end(), [&](const auto& r) {
                           return r.first <= k && k < r.second;
                       });
            };
            std::erase_if(out.epochs[k].base, gone);
            std::erase_if(out.epochs[k].rover, gone);
        }
        for (const auto& [satellite, ranges] : tracks) out.dropped_sats.push_back(satellite);
        if (!gaps.empty()) split_arcs(out, gaps);
    } else {
        out.epochs = interrupt::polled_copy(epochs);
        split_arcs(out, events);
    }
    segment_reacquisitions(out.epochs, CycleSlipReceiver::Base, after_gap);
    segment_reacquisitions(out.epochs, CycleSlipReceiver::Rover, after_gap);
    return out;
}

}  // namespace veldrian_core::rtk::slip_policy
