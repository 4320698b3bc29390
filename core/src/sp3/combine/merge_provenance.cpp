/*
 * Keeps a running account of which sources supplied the cells of a merge. Each record_cell call
 * updates per-source counters and compares the cell's supplier with the one last stored for that
 * satellite, adding a transition when it changed. Calls must follow output order, because the
 * first and last epochs and the transitions are taken from call order. finish moves the collected
 * lists out, so it ends the accumulator's use.
 */
#include "sp3/combine/merge_provenance.hpp"

#include <algorithm>

namespace veldrian_core::sp3::combine {

std::string_view transition_reason_label(TransitionReason reason) {
    switch (reason) {
        case TransitionReason::SoleAvailability: return "sole_availability";
        case TransitionReason::Precedence: return "precedence";
        case TransitionReason::OutlierRejection: return "outlier_rejection";
        case TransitionReason::ConsensusChange: return "consensus_change";
    }
    return "";
}

std::vector<std::size_t> written_sources(const CellSelection& selection) {
    if (selection.kind == CellSelection::Kind::Combined) return selection.members;
    return {selection.selected_source};
}

ProvenanceAccumulator::ProvenanceAccumulator(Sp3ProvenanceMode mode, std::size_t sources)
    : mode_(mode), counters_(sources) {}

void ProvenanceAccumulator::record_cell(const Instant& epoch, id::GnssSatelliteId satellite,
                                        const std::optional<CellSelection>& position,
                                        const std::optional<CellSelection>& clock,
                                        const std::vector<std::size_t>& candidates) {
    ++accepted_;
    std::vector<std::size_t> contributors;
    if (position) contributors = position->member_list();
    if (clock) {
        const auto more = clock->member_list();
        contributors.insert(contributors.end(), more.begin(), more.end());
    }
    // A source behind both position and clock is listed twice here. Sorting lets unique drop the
    // repeat, so a cell counts once per source: position {0, 2} and clock {2} give {0, 2}.
    std::sort(contributors.begin(), contributors.end());
    contributors.erase(std::unique(contributors.begin(), contributors.end()), contributors.end());
    for (const std::size_t s : contributors) {
        if (s >= counters_.size()) continue;
        SourceCounters& c = counters_[s];
        ++c.contributed;
        if (!c.first) c.first = epoch;
        c.last = epoch;
    }
    const auto single = [](const CellSelection& s) { return s.kind != CellSelection::Kind::Combined; };
    // The position decides which source is credited as selected; the clock counts only in a
    // clock-only cell. A combined value credits no source.
    if (position) {
        if (single(*position) && position->selected_source < counters_.size()) {
            ++counters_[position->selected_source].selected;
        }
    } else if (clock && single(*clock) && clock->selected_source < counters_.size()) {
        ++counters_[clock->selected_source].selected;
    }

    const std::optional<CellSelection>& supplying = position ? position : clock;
    if (supplying) {
        const CellSelection& h = *supplying;
        const std::optional<std::size_t> to =
            single(h) ? std::optional<std::size_t>(h.selected_source) : std::nullopt;
        const auto previous = last_supply_.find(satellite);
        if (previous == last_supply_.end()) {
            transitions_.push_back({epoch, std::nullopt, to, satellite, TransitionReason::SoleAvailability});
            last_supply_.emplace(satellite, h);
        } else {
            const CellSelection& p = previous->second;
            // Two combined values in a row log nothing, even when their members differ. The same
            // single source still counts as a change when its kind differs.
            const bool both_combined = !single(p) && !single(h);
            const bool unchanged =
                single(p) && single(h) && p.selected_source == h.selected_source && p.kind == h.kind;
            if (!both_combined && !unchanged) {
                TransitionReason reason;
                std::optional<std::size_t> from;
                if (!single(p)) {
                    reason = TransitionReason::ConsensusChange;
                } else {
                    const std::size_t q = p.selected_source;
                    from = q;
                    const auto members = h.member_list();
                    // Availability is tested before rejection, since a source without a candidate
                    // can be missing from the members too. If source 0 supplied before and the new
                    // members are {1, 2}, candidates {0, 1, 2} give OutlierRejection and
                    // candidates {1, 2} give SoleAvailability.
                    if (std::find(candidates.begin(), candidates.end(), q) == candidates.end()) {
                        reason = TransitionReason::SoleAvailability;
                    } else if (std::find(members.begin(), members.end(), q) == members.end()) {
                        reason = TransitionReason::OutlierRejection;
                    } else if (h.kind == p.kind) {
                        reason = TransitionReason::Precedence;
                    } else {
                        reason = TransitionReason::ConsensusChange;
                    }
                }
                transitions_.push_back({epoch, from, to, satellite, reason});
            }
            // p refers to this stored value, so it is overwritten only after the comparison.
            previous->second = h;
        }
    }
    if (mode_ == Sp3ProvenanceMode::Full) cells_.push_back({epoch, satellite, position, clock});
}

MergeProvenance ProvenanceAccumulator::finish() && {
    MergeProvenance out;
    out.mode = mode_;
    out.cells = std::move(cells_);
    out.transitions = std::move(transitions_);
    for (std::size_t s = 0; s < counters_.size(); ++s) {
        const SourceCounters& c = counters_[s];
        // The subtraction cannot wrap, as a source contributes at most once per accepted cell: 10
        // accepted and 7 contributed leave 3 absent.
        out.coverage.push_back({s, c.first, c.last, c.contributed, c.selected, accepted_ - c.contributed});
    }
    return out;
}

}  // namespace veldrian_core::sp3::combine
