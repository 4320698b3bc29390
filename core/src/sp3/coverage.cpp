/*
 * Builds per-satellite coverage from a product's records. satellite_coverage collects the
 * satellites, derives from the epoch ticks which neighbouring epochs are not contiguous, and marks
 * for each satellite where a position and a clock exist. channel_coverage then turns each set of
 * marks into spans and gaps. The same break list serves every satellite and both channels, so a
 * hole in the epoch list splits them all alike.
 */
#include "sp3/coverage.hpp"

#include <algorithm>

#include "interrupt/interrupt.hpp"
#include "sp3/epoch_grid.hpp"
#include "sp3/sp3.hpp"

namespace veldrian_core::sp3::coverage {

using astro::time::model::Instant;

std::optional<Instant> Sp3ChannelCoverage::first_epoch() const {
    if (spans.empty()) return std::nullopt;
    return spans.front().first_epoch;
}

std::optional<Instant> Sp3ChannelCoverage::last_epoch() const {
    if (spans.empty()) return std::nullopt;
    return spans.back().last_epoch;
}

// One pass closes spans, then the gaps are read off between them. With present 1,1,0,1,1 and a
// break between epochs 3 and 4, the spans are 0-1, 3-3 and 4-4, and the gaps between them miss 1
// and 0 epochs.
Sp3ChannelCoverage channel_coverage(const std::vector<Instant>& epochs, const std::vector<bool>& present,
                                    const std::vector<bool>& breaks) {
    Sp3ChannelCoverage out;
    const std::size_t n = present.size();
    if (n == 0) return out;

    auto close = [&](std::size_t first, std::size_t last) {
        out.spans.push_back(Sp3CoverageSpan{first, last, epochs[first], epochs[last]});
    };
    bool inside = false;
    std::size_t begin = 0;
    for (std::size_t j = 0; j < n; ++j) {
        if (present[j]) ++out.epochs;
        if (!inside) {
            if (present[j]) {
                inside = true;
                begin = j;
            }
        } else if (present[j]) {
            // Both epochs carry the channel but are not contiguous, so the old span ends at j - 1
            // and a new one opens at j at once.
            if (breaks[j - 1]) {
                close(begin, j - 1);
                begin = j;
            }
        } else {
            close(begin, j - 1);
            inside = false;
        }
    }
    // A span still open at the end has no absent epoch to close it.
    if (inside) close(begin, n - 1);

    // Nothing present: one gap with neither neighbour covers all n epochs. The front() and back()
    // calls below rely on this return.
    if (out.spans.empty()) {
        out.gaps.push_back(Sp3CoverageGap{std::nullopt, std::nullopt, n});
        return out;
    }
    const auto& first = out.spans.front();
    if (first.first_index > 0) out.gaps.push_back(Sp3CoverageGap{std::nullopt, first.first_index, first.first_index});
    for (std::size_t k = 1; k < out.spans.size(); ++k) {
        const auto& earlier = out.spans[k - 1];
        const auto& later = out.spans[k];
        out.gaps.push_back(
            Sp3CoverageGap{earlier.last_index, later.first_index, later.first_index - earlier.last_index - 1});
    }
    const auto& last = out.spans.back();
    if (last.last_index < n - 1) {
        out.gaps.push_back(Sp3CoverageGap{last.last_index, std::nullopt, n - 1 - last.last_index});
    }
    return out;
}

Sp3Coverage satellite_coverage(const Sp3& product) {
    const auto& epochs = product.epochs();
    const auto& states = product.states();
    const auto& clock_only = product.clock_records();
    const auto& declared = product.header().satellites;
    // Epochs and states are indexed together, so only their common length is covered.
    const std::size_t n = std::min(epochs.size(), states.size());

    // Starting from the header list keeps a declared satellite without records in the result,
    // where both its channels are one full gap.
    std::vector<id::GnssSatelliteId> satellites(declared.begin(), declared.end());
    for (std::size_t i = 0; i < n; ++i) {
        interrupt::poll_at_line(i);
        const auto& listed = states[i].satellites();
        satellites.insert(satellites.end(), listed.begin(), listed.end());
        if (i < clock_only.size()) {
            const auto& clocks = clock_only[i].satellites();
            satellites.insert(satellites.end(), clocks.begin(), clocks.end());
        }
    }
    // unique drops only adjacent repeats, so the sort must come first; it also gives the ascending
    // order of the result.
    std::sort(satellites.begin(), satellites.end());
    satellites.erase(std::unique(satellites.begin(), satellites.end()), satellites.end());

    const auto ticks = grid::product_ticks(product);
    const grid::Sp3EpochGrid facts =
        grid::product_grid(std::span(ticks).first(n), product.header().epoch_interval_s);

    // A run breaks where either epoch has no exact tick, where time does not
    // advance, or where the epoch list skips over grid steps.
    std::vector<bool> breaks(n > 0 ? n - 1 : 0, false);
    for (std::size_t j = 1; j < n; ++j) {
        const auto& a = ticks[j - 1];
        const auto& b = ticks[j];
        // Order matters: the ticks are dereferenced only after both are known to exist. On a 900 s
        // grid a pair 1800 s apart breaks; without a grid step, only a missing or non-advancing
        // tick does.
        breaks[j - 1] = !a || !b || *a >= *b || (facts.step_ticks && *b - *a > *facts.step_ticks);
    }

    Sp3Coverage out;
    out.satellites.reserve(satellites.size());
    // Reused between satellites; the loop over i overwrites every entry before it is read.
    std::vector<bool> positions(n);
    std::vector<bool> clocks(n);
    for (const auto satellite : satellites) {
        for (std::size_t i = 0; i < n; ++i) {
            interrupt::poll_at_line(i);
            const Sp3State* state = states[i].find(satellite);
            positions[i] = state != nullptr;
            // A clock counts whether it sits in the position state or in a separate clock-only
            // record.
            clocks[i] = (state != nullptr && state->clock_s.has_value()) ||
                        (i < clock_only.size() && clock_only[i].contains(satellite));
        }
        Sp3SatelliteCoverage entry;
        entry.satellite = satellite;
        entry.declared = std::find(declared.begin(), declared.end(), satellite) != declared.end();
        entry.positions = channel_coverage(epochs, positions, breaks);
        entry.clocks = channel_coverage(epochs, clocks, breaks);
        out.satellites.push_back(std::move(entry));
    }

    if (facts.step_ticks) out.grid.interval_s = static_cast<double>(*facts.step_ticks) / 1e8;
    // Both steps must exist, so two absent ones do not count as agreement.
    out.grid.agrees_with_header =
        facts.step_ticks && facts.declared_ticks && *facts.step_ticks == *facts.declared_ticks;
    out.grid.out_of_order = facts.out_of_order;
    out.grid.unplaced = facts.unplaced;
    return out;
}

}  // namespace veldrian_core::sp3::coverage
