// Clock datums of SP3 products: each analysis centre states its satellite
// clocks against its own reference clock, so two products' clocks differ at
// one epoch by a common offset. Offsets are estimated epoch by epoch from the
// satellites both products hold, answered at any tick of a merge (exactly or
// between estimated ticks, never beyond them), and used to re-express one
// product in another's datum.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "astro/time/model.hpp"
#include "id/id.hpp"
#include "sp3/combine/cell_selection.hpp"
#include "sp3/epoch_grid.hpp"

namespace veldrian_core::sp3 {
class Sp3;
}

namespace veldrian_core::sp3::combine {

using grid::Tick;

struct ClockReferenceOffset {
    astro::time::model::Instant epoch;  // the reference product's epoch
    double offset_s = 0.0;              // median of (other - reference)
    std::size_t satellites = 0;         // differences in the median
    friend bool operator==(const ClockReferenceOffset&, const ClockReferenceOffset&) = default;
};

using OffsetList = std::vector<std::pair<Tick, ClockReferenceOffset>>;
using OffsetMap = std::map<Tick, double>;
using TickEpochMap = std::map<Tick, std::size_t>;

// Offsets at every reference epoch whose tick `other` also has and where at
// least max(min_common, 1) satellites give finite clock differences.
OffsetList clock_offsets_by_tick(const Sp3& reference, std::span<const std::optional<Tick>> reference_ticks,
                                 const Sp3& other, std::span<const std::optional<Tick>> other_ticks,
                                 std::size_t min_common);
std::vector<ClockReferenceOffset> clock_reference_offset(const Sp3& reference, const Sp3& other,
                                                         std::size_t min_common);
// A copy of `other` with its clocks in `reference`'s datum at every epoch
// whose offset was estimated; other epochs are copied unchanged.
Sp3 align_clock_reference(const Sp3& reference, const Sp3& other, std::size_t min_common);

// Later pairs win a shared tick.
OffsetMap offset_map(const OffsetList& offsets);
// Later epochs win a shared tick; epochs without a tick are left out.
TickEpochMap tick_epoch_map(std::span<const std::optional<Tick>> ticks);

// Exact, or linear between the nearest estimated ticks; never extrapolated.
std::optional<double> clock_offset_at(const OffsetMap& offsets, Tick tick);

struct SourceRawClock {
    double clock_s = 0.0;
    std::optional<double> raw_us;
};
std::optional<SourceRawClock> source_clock_raw_at(const Sp3& source, std::size_t epoch_index,
                                                  id::GnssSatelliteId satellite);

// Whether a merged clock may carry a source's microsecond value as read.
struct PreservedRawClock {
    bool preserved = false;
    std::optional<double> raw_us;  // when preserved: absent if the source stated none
};
PreservedRawClock preserved_source_raw_clock_us(std::span<const Sp3* const> sources,
                                                std::span<const TickEpochMap> tick_epochs, Tick tick,
                                                id::GnssSatelliteId satellite, double merged_clock_s,
                                                const std::optional<CellSelection>& selection,
                                                std::span<const OffsetMap> merge_offsets);

}  // namespace veldrian_core::sp3::combine
