// Cell emission of an SP3 merge: the union epoch grid walked epoch by epoch
// and satellite by satellite, each (epoch, satellite) cell decided for its
// position and its clock by consensus or precedence, written into the merged
// product's per-epoch maps and accounted for in the report.
#pragma once

#include <cstddef>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "astro/time/model.hpp"
#include "error/error.hpp"
#include "id/id.hpp"
#include "sp3/combine/clock_datum.hpp"
#include "sp3/combine/merge_report.hpp"
#include "sp3/combine/options.hpp"
#include "sp3/model.hpp"

namespace veldrian_core::sp3 {
class Sp3;
}

namespace veldrian_core::sp3::combine {

// The prepared timing of a merge, built by the driver.
struct MergeTiming {
    grid::Tick interval_ticks = 0;
    std::vector<TickEpochMap> tick_index;              // per source: tick -> epoch index
    std::vector<std::optional<grid::Tick>> first_ticks;  // per source
    std::vector<OffsetMap> clock_offsets;              // per source, against source 0; empty for source 0
    std::vector<DroppedInputEpoch> dropped_input_epochs;
    std::map<grid::Tick, Instant> union_grid;  // the instant of the lowest-index source holding the tick
};

struct MergeCellOutput {
    std::vector<Instant> epochs;  // accepted epochs in grid order
    std::vector<grid::Tick> ticks;
    std::vector<SatelliteMap<Sp3State>> states;
    std::vector<SatelliteMap<Sp3ClockRecord>> clock_records;
    std::vector<SatelliteMap<Sp3RecordAccuracyCodes>> accuracy_codes;
    std::vector<Sp3AccuracyBase> accuracy_groups;
    std::vector<SatelliteMap<RawNode>> raw_nodes;
    // Per satellite with a written position: the one source that supplied
    // all of them, or none.
    std::map<id::GnssSatelliteId, std::optional<std::size_t>> sole_position_source;
    std::set<id::GnssSatelliteId> satellites;
    ContinuitySelections continuity_selections;  // only with verify_continuity
    MergeReport report;
};

// Options already validated. Fails only when a written position is not
// finite.
std::expected<MergeCellOutput, error::Error> emit_merge_cells(std::span<const Sp3> sources,
                                                              const MergeOptions& options, const MergeTiming& timing,
                                                              std::vector<Sp3FrameReconciliation> frame_reconciliations);

}  // namespace veldrian_core::sp3::combine
