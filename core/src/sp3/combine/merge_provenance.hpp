// What a merge keeps of how each written cell was arrived at: one record per
// accepted cell (full mode only), each change of the source supplying a
// satellite, and what every input contributed over the whole product.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "astro/time/model.hpp"
#include "id/id.hpp"
#include "sp3/combine/cell_selection.hpp"
#include "sp3/combine/options.hpp"

namespace veldrian_core::sp3::combine {

using astro::time::model::Instant;

struct CellProvenance {
    Instant epoch;
    id::GnssSatelliteId satellite{};
    std::optional<CellSelection> position;  // absent for a clock-only cell
    std::optional<CellSelection> clock;     // absent when the cell carries no clock
    friend bool operator==(const CellProvenance&, const CellProvenance&) = default;
};

enum class TransitionReason : std::uint8_t {
    SoleAvailability = 0,
    Precedence = 1,
    OutlierRejection = 2,
    ConsensusChange = 3,
};
// "sole_availability", "precedence", "outlier_rejection", "consensus_change".
std::string_view transition_reason_label(TransitionReason reason);

struct PrecedenceTransition {
    Instant epoch;
    std::optional<std::size_t> from_source;  // absent at the first cell or after a combined value
    std::optional<std::size_t> to_source;    // absent when the new value is combined
    id::GnssSatelliteId satellite{};
    TransitionReason reason = TransitionReason::SoleAvailability;
    friend bool operator==(const PrecedenceTransition&, const PrecedenceTransition&) = default;
};

struct ContributorCoverage {
    std::size_t source = 0;
    std::optional<Instant> first_epoch;
    std::optional<Instant> last_epoch;
    std::size_t cells_contributed = 0;
    std::size_t cells_selected = 0;
    std::size_t cells_absent = 0;
    friend bool operator==(const ContributorCoverage&, const ContributorCoverage&) = default;
};

struct MergeProvenance {
    Sp3ProvenanceMode mode = Sp3ProvenanceMode::Summary;
    std::vector<CellProvenance> cells;  // empty under SUMMARY
    std::vector<ContributorCoverage> coverage;
    std::vector<PrecedenceTransition> transitions;
};

// The members of a combined selection, else the one selected source.
std::vector<std::size_t> written_sources(const CellSelection& selection);

// Held by cell emission for one merge, only when provenance was asked for.
class ProvenanceAccumulator {
public:
    ProvenanceAccumulator(Sp3ProvenanceMode mode, std::size_t sources);

    // One accepted cell, in output order. `candidates`: the sources of all
    // position candidates of a cell with a position, else of all clock
    // candidates; ascending.
    void record_cell(const Instant& epoch, id::GnssSatelliteId satellite, const std::optional<CellSelection>& position,
                     const std::optional<CellSelection>& clock, const std::vector<std::size_t>& candidates);

    MergeProvenance finish() &&;

private:
    struct SourceCounters {
        std::size_t contributed = 0;
        std::size_t selected = 0;
        std::optional<Instant> first;
        std::optional<Instant> last;
    };
    Sp3ProvenanceMode mode_;
    std::size_t accepted_ = 0;
    std::vector<SourceCounters> counters_;
    std::map<id::GnssSatelliteId, CellSelection> last_supply_;
    std::vector<CellProvenance> cells_;
    std::vector<PrecedenceTransition> transitions_;
};

}  // namespace veldrian_core::sp3::combine
