// Which of a product's epochs carry a position and which a clock, per
// satellite, as runs of epochs (spans) and the stretches between them
// (gaps), with the grid the epochs lie on. Coverage states which records
// exist, not where an interpolation is served: gaps are breaks in the
// records or in the product's own epoch list, with no gap threshold.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "astro/time/model.hpp"
#include "id/id.hpp"

namespace veldrian_core::sp3 {
class Sp3;
}

namespace veldrian_core::sp3::coverage {

// The grid a product's epochs lie on, in seconds.
struct Sp3EpochGrid {
    std::optional<double> interval_s;  // the grid step; absent when the epochs lie on no grid
    bool agrees_with_header = false;   // the header's declared interval is that step
    std::vector<std::size_t> out_of_order;  // ascending epoch indices
    std::vector<std::size_t> unplaced;      // ascending epoch indices
    friend bool operator==(const Sp3EpochGrid&, const Sp3EpochGrid&) = default;
};

// A run of product epochs carrying a channel, inclusive.
struct Sp3CoverageSpan {
    std::size_t first_index = 0;
    std::size_t last_index = 0;
    astro::time::model::Instant first_epoch;
    astro::time::model::Instant last_epoch;

    std::size_t epochs() const { return last_index - first_index + 1; }
    friend bool operator==(const Sp3CoverageSpan&, const Sp3CoverageSpan&) = default;
};

// A stretch without the channel. `missing_epochs` is 0 when the gap is only
// a break in the product's own epoch list (a hole in time between two
// listed epochs).
struct Sp3CoverageGap {
    std::optional<std::size_t> after_index;   // absent when the gap opens the product
    std::optional<std::size_t> before_index;  // absent when the gap closes the product
    std::size_t missing_epochs = 0;
    friend bool operator==(const Sp3CoverageGap&, const Sp3CoverageGap&) = default;
};

struct Sp3ChannelCoverage {
    std::size_t epochs = 0;  // product epochs at which the channel is present
    std::vector<Sp3CoverageSpan> spans;
    std::vector<Sp3CoverageGap> gaps;

    // The first span's first epoch and the last span's last epoch.
    std::optional<astro::time::model::Instant> first_epoch() const;
    std::optional<astro::time::model::Instant> last_epoch() const;
    // Present somewhere and never interrupted.
    bool is_complete() const { return epochs != 0 && gaps.empty(); }
    friend bool operator==(const Sp3ChannelCoverage&, const Sp3ChannelCoverage&) = default;
};

struct Sp3SatelliteCoverage {
    id::GnssSatelliteId satellite{};
    bool declared = false;  // the header's satellite list holds it
    Sp3ChannelCoverage positions;
    Sp3ChannelCoverage clocks;
    friend bool operator==(const Sp3SatelliteCoverage&, const Sp3SatelliteCoverage&) = default;
};

struct Sp3Coverage {
    Sp3EpochGrid grid;
    std::vector<Sp3SatelliteCoverage> satellites;  // ascending, each once
    friend bool operator==(const Sp3Coverage&, const Sp3Coverage&) = default;
};

// The coverage of one channel. `present` has one entry per covered epoch,
// `breaks` one per consecutive pair of them (entry j - 1 for the pair
// j - 1, j); `epochs` supplies the span instants and must be at least as
// long as `present`.
Sp3ChannelCoverage channel_coverage(const std::vector<astro::time::model::Instant>& epochs,
                                    const std::vector<bool>& present, const std::vector<bool>& breaks);

// Every satellite the header declares or any record carries. Never fails.
Sp3Coverage satellite_coverage(const Sp3& product);

}  // namespace veldrian_core::sp3::coverage
