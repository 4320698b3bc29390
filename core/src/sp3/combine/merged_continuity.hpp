// Continuity verification of a merged product: the continuity check run on
// the merged product, each defect attributed to the contributors written to
// the cells it rests on, and per evaluation window the violations its
// interpolations rest on.
//
// A merged epoch is named by its tick throughout: the cells' selections are
// keyed by (satellite, tick), and the check, the cells and the interpolation
// nodes all read an epoch's J2000 seconds from its tick by one conversion,
// so that several cells within one second stay apart and a cell's epoch
// equals a node epoch bit for bit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "id/id.hpp"
#include "sp3/combine/cell_selection.hpp"
#include "sp3/continuity/continuity.hpp"
#include "sp3/continuity/nodes.hpp"
#include "sp3/epoch_grid.hpp"

namespace veldrian_core::sp3 {
class Sp3;
}

namespace veldrian_core::sp3::combine {

enum class MergeContinuityCellRole : std::uint8_t { HeldOut = 0, InterpolationNode = 1, PairEnd = 2, RepeatedEpoch = 3 };
// "held_out", "interpolation_node", "pair_end", "repeated_epoch".
std::string_view cell_role_text(MergeContinuityCellRole role);

struct MergeContinuityCell {
    double epoch_j2000_s = 0.0;
    MergeContinuityCellRole role = MergeContinuityCellRole::PairEnd;
    std::optional<CellSelection> selection;  // absent when none was recorded
    friend bool operator==(const MergeContinuityCell&, const MergeContinuityCell&) = default;
};

struct MergeContinuityViolation {
    continuity::ContinuityDefect defect;
    std::vector<std::size_t> from_sources;  // written to the earlier record of the pair
    std::vector<std::size_t> to_sources;    // written to the later record
    std::vector<MergeContinuityCell> cells;  // ascending by epoch
    std::vector<std::size_t> sources;        // ascending, each once
    bool crosses_contributors = false;
    friend bool operator==(const MergeContinuityViolation&, const MergeContinuityViolation&) = default;
};

// How each written cell was chosen: its position selection, or its clock
// selection for a clock-only cell.
using ContinuitySelections = std::map<std::pair<id::GnssSatelliteId, grid::Tick>, CellSelection>;

struct MergeContinuityReport {
    continuity::ContinuityReport report;
    std::vector<MergeContinuityViolation> violations;  // one per defect, in order
    continuity::InterpolationNodes nodes;

    std::vector<const MergeContinuityViolation*> splices() const;
    std::vector<const MergeContinuityViolation*> violations_influencing(const continuity::EpochWindow& window) const;
    std::vector<const MergeContinuityViolation*> splices_influencing(const continuity::EpochWindow& window) const;
    continuity::ContinuityVerdict verdict_for_window(const continuity::EpochWindow& window) const;
};

// The records a defect rests on, with their roles, in the defect's order.
std::vector<std::pair<double, MergeContinuityCellRole>> defect_cells(const continuity::ContinuityDefect& defect);

// J2000 seconds of a tick: floor(t / 1e8) + remainder / 1e8.
double tick_j2000_seconds(grid::Tick tick);

// `ticks` are the merged epochs' ticks, index-aligned with its epochs.
// Options are already valid; this never fails.
MergeContinuityReport verify_merged_continuity(const Sp3& merged, std::span<const grid::Tick> ticks,
                                               const continuity::ContinuityOptions& options,
                                               const ContinuitySelections& selections);

}  // namespace veldrian_core::sp3::combine
