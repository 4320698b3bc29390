/*
 * Runs the continuity check on a merged product and traces each defect back to the sources written
 * at the epochs it rests on. verify_merged_continuity builds the samples and, beside them, an
 * index from satellite and epoch seconds to ticks; violation_of then goes from a defect's epoch
 * through that index to the recorded selections. The report's window queries reuse the stored
 * violations and interpolation nodes to tell which defects touch a given window. Epochs are
 * matched by exact bits, so samples, index and nodes must share one conversion to seconds.
 */
#include "sp3/combine/merged_continuity.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "sp3/combine/merge_provenance.hpp"
#include "sp3/interp/series.hpp"
#include "sp3/sp3.hpp"
#include "algorithm/stable.hpp"

namespace veldrian_core::sp3::combine {

namespace {

using continuity::ContinuityDefect;
using continuity::DefectKind;
using grid::Tick;
using Role = MergeContinuityCellRole;

// Maps a double to an integer whose signed order is the numeric order. For negative values the
// shift yields a mask that flips all bits but the sign, because their raw bits grow with
// magnitude. The two zeros stay apart: -0.0 gives -1 and +0.0 gives 0.
std::int64_t total_key(double v) {
    const auto bits = std::bit_cast<std::int64_t>(v);
    return bits ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(bits >> 63) >> 1);
}

Tick floor_div(Tick a, Tick b) {
    Tick q = a / b;
    // Integer division truncates toward zero, so an inexact quotient of operands with opposite
    // signs is one too high: -1 / 4 is 0 and becomes -1.
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// Each satellite's written cells by epoch seconds; several ticks may share
// one value (a duplicate epoch), kept in tick order.
using CellIndex = std::map<id::GnssSatelliteId, std::map<std::int64_t, std::vector<Tick>>>;

const std::vector<Tick>* ticks_at(const CellIndex& index, id::GnssSatelliteId satellite, double epoch) {
    const auto sat = index.find(satellite);
    if (sat == index.end()) return nullptr;
    const auto found = sat->second.find(total_key(epoch));
    return found == sat->second.end() ? nullptr : &found->second;
}

std::optional<CellSelection> selection_at(const ContinuitySelections& selections, id::GnssSatelliteId satellite,
                                          Tick tick) {
    const auto found = selections.find({satellite, tick});
    if (found == selections.end()) return std::nullopt;
    return found->second;
}

MergeContinuityViolation violation_of(const ContinuityDefect& defect, const CellIndex& index,
                                      const ContinuitySelections& selections) {
    MergeContinuityViolation v;
    v.defect = defect;
    const id::GnssSatelliteId s = defect.satellite;
    // The records at one epoch: one for a series sample, several for a
    // repeated epoch.
    const auto selections_at = [&](double epoch) {
        std::vector<std::optional<CellSelection>> out;
        if (const auto* ticks = ticks_at(index, s, epoch)) {
            for (const Tick t : *ticks) out.push_back(selection_at(selections, s, t));
        }
        return out;
    };
    std::optional<std::pair<double, double>> pair;
    switch (defect.kind) {
        // Both ends name the same epoch; taking the front record for one and the back record for
        // the other below tells the two duplicates apart. Reading epoch_j2000_s here relies on the
        // check setting it for this kind.
        case DefectKind::DuplicateEpoch: pair = {*defect.epoch_j2000_s, *defect.epoch_j2000_s}; break;
        case DefectKind::SpeedBound: pair = {defect.from_j2000_s, defect.to_j2000_s}; break;
        case DefectKind::HoldOutResidual: pair = {defect.preceding_j2000_s, *defect.epoch_j2000_s}; break;
        default: break;
    }
    if (pair) {
        // The earlier record of the pair is the first cell at its epoch, the
        // later record the last at its own.
        const auto first = selections_at(pair->first);
        const auto second = selections_at(pair->second);
        if (!first.empty() && first.front()) v.from_sources = written_sources(*first.front());
        if (!second.empty() && second.back()) v.to_sources = written_sources(*second.back());
    }
    for (const auto& [epoch, role] : defect_cells(defect)) {
        auto found = selections_at(epoch);
        // An epoch with no indexed record still yields one cell, with an absent selection, so the
        // defect's epoch is not lost.
        if (found.empty()) found.emplace_back();
        for (auto& selection : found) v.cells.push_back({epoch, role, std::move(selection)});
    }
    // The held-out epoch is listed before its nodes and has to move in between them, since the
    // steps below compare neighbours. A stable sort keeps records of a repeated epoch in tick
    // order.
    veldrian_core::algorithm::stable_sort(v.cells.begin(), v.cells.end(), [](const MergeContinuityCell& a, const MergeContinuityCell& b) {
        return total_key(a.epoch_j2000_s) < total_key(b.epoch_j2000_s);
    });
    const std::vector<std::size_t>* previous = nullptr;
    std::vector<std::vector<std::size_t>> lists;
    for (const auto& cell : v.cells) {
        if (cell.selection) lists.push_back(written_sources(*cell.selection));
    }
    // Cells without a selection were left out, so the sources on either side of a gap are compared
    // directly. Lists {0}, {0}, {1} cross contributors, and so do {0}, {0, 1}. The lists are
    // complete before this loop, so previous stays valid.
    for (const auto& list : lists) {
        if (previous && *previous != list) v.crosses_contributors = true;
        previous = &list;
        v.sources.insert(v.sources.end(), list.begin(), list.end());
    }
    std::sort(v.sources.begin(), v.sources.end());
    v.sources.erase(std::unique(v.sources.begin(), v.sources.end()), v.sources.end());
    return v;
}

bool influences(const MergeContinuityViolation& v, const continuity::InterpolationNodes& nodes,
                const continuity::EpochWindow& window) {
    const DefectKind kind = v.defect.kind;
    // These two kinds count against every window, whichever nodes it selects.
    if (kind == DefectKind::SingleSampleSeries || kind == DefectKind::UnusableSample) return true;
    if (v.cells.empty()) return false;
    const std::vector<double> selected = nodes.selected_nodes(v.defect.satellite, window.from_j2000_s,
                                                              window.through_j2000_s);
    if (selected.empty()) return false;
    for (const auto& cell : v.cells) {
        // A node that only helped predict the held-out record is not itself the suspect one, so
        // sharing it with the window is not enough here.
        if (cell.role == Role::InterpolationNode) continue;
        const auto bits = std::bit_cast<std::uint64_t>(cell.epoch_j2000_s);
        for (const double e : selected) {
            if (std::bit_cast<std::uint64_t>(e) == bits) return true;
        }
    }
    for (std::size_t i = 1; i < v.cells.size(); ++i) {
        const auto& a = v.cells[i - 1];
        const auto& b = v.cells[i];
        if (!a.selection || !b.selection) continue;
        if (written_sources(*a.selection) == written_sources(*b.selection)) continue;
        // A change of sources matters once the window's nodes span both sides of it. With cells at
        // 900 s from {0} and 1800 s from {1}, nodes from 0 to 3600 s span the change, while nodes
        // starting at 2700 s do not.
        if (selected.front() <= a.epoch_j2000_s && selected.back() >= b.epoch_j2000_s) return true;
    }
    return false;
}

}  // namespace

std::string_view cell_role_text(MergeContinuityCellRole role) {
    switch (role) {
        case Role::HeldOut: return "held_out";
        case Role::InterpolationNode: return "interpolation_node";
        case Role::PairEnd: return "pair_end";
        case Role::RepeatedEpoch: return "repeated_epoch";
    }
    return "";
}

std::vector<std::pair<double, MergeContinuityCellRole>> defect_cells(const ContinuityDefect& d) {
    std::vector<std::pair<double, Role>> out;
    switch (d.kind) {
        case DefectKind::DuplicateEpoch: out.emplace_back(*d.epoch_j2000_s, Role::RepeatedEpoch); break;
        case DefectKind::SpeedBound:
            out.emplace_back(d.from_j2000_s, Role::PairEnd);
            out.emplace_back(d.to_j2000_s, Role::PairEnd);
            break;
        case DefectKind::HoldOutResidual:
            out.emplace_back(*d.epoch_j2000_s, Role::HeldOut);
            for (const double e : d.node_epochs_j2000_s) out.emplace_back(e, Role::InterpolationNode);
            break;
        // Other kinds name no cells, so their violations carry no sources and cannot cross
        // contributors.
        default: break;
    }
    return out;
}

double tick_j2000_seconds(Tick tick) {
    // Whole seconds and remainder are converted separately, because casting a tick count above
    // 2^53 to double could lose its last digits. Tick -50000000 splits into -1 s and 50000000
    // ticks, giving -0.5 s.
    const Tick whole = floor_div(tick, grid::kTicksPerSecond);
    const Tick rest = tick - whole * grid::kTicksPerSecond;
    return static_cast<double>(whole) + static_cast<double>(rest) / 1e8;
}

std::vector<const MergeContinuityViolation*> MergeContinuityReport::splices() const {
    std::vector<const MergeContinuityViolation*> out;
    for (const auto& v : violations) {
        // The pointers refer into this report's violations and last only as long as that vector is
        // left unchanged.
        if (v.crosses_contributors) out.push_back(&v);
    }
    return out;
}

std::vector<const MergeContinuityViolation*> MergeContinuityReport::violations_influencing(
    const continuity::EpochWindow& window) const {
    std::vector<const MergeContinuityViolation*> out;
    for (const auto& v : violations) {
        if (influences(v, nodes, window)) out.push_back(&v);
    }
    return out;
}

std::vector<const MergeContinuityViolation*> MergeContinuityReport::splices_influencing(
    const continuity::EpochWindow& window) const {
    std::vector<const MergeContinuityViolation*> out;
    for (const auto* v : violations_influencing(window)) {
        if (v->crosses_contributors) out.push_back(v);
    }
    return out;
}

continuity::ContinuityVerdict MergeContinuityReport::verdict_for_window(const continuity::EpochWindow& window) const {
    continuity::ContinuityVerdict verdict;
    const auto influencing = violations_influencing(window);
    for (const auto* v : influencing) {
        // This points at the violation's own copy of the defect, while all_defects points into
        // report.defects, so compare the two lists by value, not by address.
        verdict.influencing_defects.push_back(&v->defect);
        if (v->crosses_contributors) verdict.influencing_splices.push_back(v);
    }
    for (const auto& d : report.defects) verdict.all_defects.push_back(&d);
    verdict.all_splices = splices();
    // Only defects that touch the window lead to a refusal; the others are still listed in
    // all_defects.
    verdict.decision = influencing.empty() ? continuity::ContinuityVerdict::Decision::Accept
                                           : continuity::ContinuityVerdict::Decision::Refuse;
    return verdict;
}

MergeContinuityReport verify_merged_continuity(const Sp3& merged, std::span<const Tick> ticks,
                                               const continuity::ContinuityOptions& options,
                                               const ContinuitySelections& selections) {
    // Every epoch enters the check as the exact instant of its tick, whose
    // seconds are the merged product's own epoch seconds (and so its node
    // epochs): one conversion for defects, cells and nodes.
    std::vector<samples::PreciseEphemerisSample> samples;
    CellIndex index;
    const auto scale = merged.header().time_scale;
    const std::size_t n = std::min({merged.epochs().size(), merged.states().size(), ticks.size()});
    for (std::size_t i = 0; i < n; ++i) {
        // A tick is 10 ns, hence the factor to nanoseconds.
        astro::time::model::Instant epoch{astro::time::model::Nanos{ticks[i] * 10}, scale};
        const double seconds = interp::precise_node_j2000_seconds_from_instant(epoch);
        for (const auto& e : merged.states()[i]) {
            samples.push_back({e.satellite, epoch, e.value.position_m, e.value.clock_s, e.value.flags.clock_event});
            index[e.satellite][total_key(seconds)].push_back(ticks[i]);
        }
    }
    MergeContinuityReport out;
    out.report = continuity::check_validated_continuity(samples, options);
    out.violations.reserve(out.report.defects.size());
    // The index must be complete by now, since each defect is looked up in it.
    for (const auto& d : out.report.defects) out.violations.push_back(violation_of(d, index, selections));
    out.nodes = continuity::InterpolationNodes::for_sp3(merged);
    return out;
}

}  // namespace veldrian_core::sp3::combine
