/*
 * Matches two SP3 products' epochs by tick, takes the median of their satellites' clock
 * differences as each shared epoch's offset, and subtracts those offsets to move one product onto
 * the other's clock datum. Offsets are other minus reference in seconds, while raw values beside
 * them are in microseconds, so each shift is applied in both units. The estimated list becomes a
 * tick-keyed map for lookups, which the aligner reads only at exact ticks and clock_offset_at also
 * interpolates. The last function uses those lookups to decide whether a merged clock still equals
 * a source's clock bit for bit, so that the source's microsecond value can be kept.
 */
#include "sp3/combine/clock_datum.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "astro/math/robust.hpp"
#include "interrupt/interrupt.hpp"
#include "sp3/sp3.hpp"

namespace veldrian_core::sp3::combine {

namespace {

// The state's clock when it carries one, else the clock-only record's.
std::optional<double> clock_at(const Sp3& product, std::size_t epoch, id::GnssSatelliteId satellite) {
    if (epoch < product.states().size()) {
        if (const Sp3State* s = product.states()[epoch].find(satellite); s && s->clock_s) return *s->clock_s;
    }
    // Reached also when the state exists but holds no clock, so a clock record can still supply
    // one. Each list is bounds-checked on its own, since either may be shorter than the epoch
    // index.
    if (epoch < product.clock_records().size()) {
        if (const Sp3ClockRecord* r = product.clock_records()[epoch].find(satellite)) return r->clock_s;
    }
    return std::nullopt;
}

std::vector<id::GnssSatelliteId> satellites_at(const Sp3& product, std::size_t epoch) {
    std::vector<id::GnssSatelliteId> out;
    if (epoch < product.states().size()) {
        const auto& keys = product.states()[epoch].satellites();
        out.insert(out.end(), keys.begin(), keys.end());
    }
    if (epoch < product.clock_records().size()) {
        const auto& keys = product.clock_records()[epoch].satellites();
        out.insert(out.end(), keys.begin(), keys.end());
    }
    // std::unique drops only adjacent repeats, so the sort must come first. A satellite listed
    // both as a state and as a clock record would otherwise enter the median twice and count twice
    // towards the minimum.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

}  // namespace

TickEpochMap tick_epoch_map(std::span<const std::optional<Tick>> ticks) {
    TickEpochMap map;
    for (std::size_t i = 0; i < ticks.size(); ++i) {
        interrupt::poll_at_line(i);
        if (ticks[i]) map[*ticks[i]] = i;
    }
    return map;
}

OffsetMap offset_map(const OffsetList& offsets) {
    OffsetMap map;
    for (const auto& [tick, offset] : offsets) map[tick] = offset.offset_s;
    return map;
}

OffsetList clock_offsets_by_tick(const Sp3& reference, std::span<const std::optional<Tick>> reference_ticks,
                                 const Sp3& other, std::span<const std::optional<Tick>> other_ticks,
                                 std::size_t min_common) {
    const TickEpochMap other_epochs = tick_epoch_map(other_ticks);
    // A min_common of 0 is raised to 1, so an epoch with no usable difference is skipped instead
    // of reaching the median.
    const std::size_t minimum = std::max<std::size_t>(min_common, 1);
    OffsetList out;
    const std::size_t count = std::min(reference.epochs().size(), reference_ticks.size());
    std::vector<double> differences;
    for (std::size_t j = 0; j < count; ++j) {
        interrupt::poll_at_line(j);
        if (!reference_ticks[j] || other_epochs.empty()) continue;
        // Only an identical tick pairs two epochs; a near miss is not matched. The index found
        // belongs to the other product, so j and s usually must not be interchanged.
        const auto found = other_epochs.find(*reference_ticks[j]);
        if (found == other_epochs.end()) continue;
        const std::size_t s = found->second;
        differences.clear();
        for (const id::GnssSatelliteId satellite : satellites_at(reference, j)) {
            const auto ref_clock = clock_at(reference, j, satellite);
            const auto other_clock = clock_at(other, s, satellite);
            if (!ref_clock || !other_clock) continue;
            const double d = *other_clock - *ref_clock;
            // An infinite or NaN difference is dropped before the count is compared with the
            // minimum. A NaN would also break the ordering that the median's sort depends on.
            if (std::isfinite(d)) differences.push_back(d);
        }
        if (differences.size() < minimum) continue;
        const std::size_t used = differences.size();
        // The median keeps one deviating satellite from moving the offset much: differences of 3,
        // 3 and 90 ns give 3 ns, where a mean would give 32 ns.
        if (const auto median = astro::math::robust::median_sorting_in_place(differences)) {
            out.emplace_back(*reference_ticks[j], ClockReferenceOffset{reference.epochs()[j], *median, used});
        }
    }
    return out;
}

std::vector<ClockReferenceOffset> clock_reference_offset(const Sp3& reference, const Sp3& other,
                                                         std::size_t min_common) {
    const auto ref_ticks = grid::product_ticks(reference);
    const auto other_ticks = grid::product_ticks(other);
    std::vector<ClockReferenceOffset> out;
    for (auto& [tick, offset] : clock_offsets_by_tick(reference, ref_ticks, other, other_ticks, min_common)) {
        out.push_back(std::move(offset));
    }
    return out;
}

// Subtracting the offset undoes the difference it measured: with a reference clock of 10 us and
// another of 13 us, d is 3 us and the aligned clock is 10 us. Lookups here are exact, so an epoch
// between two estimated ticks is not interpolated.
Sp3 align_clock_reference(const Sp3& reference, const Sp3& other, std::size_t min_common) {
    const auto ref_ticks = grid::product_ticks(reference);
    const auto other_ticks = grid::product_ticks(other);
    const OffsetMap offsets = offset_map(clock_offsets_by_tick(reference, ref_ticks, other, other_ticks, min_common));
    Sp3Parts parts = other.parts();
    parts.interpolation_options = other.interpolation_options();
    for (std::size_t i = 0; i < other_ticks.size(); ++i) {
        interrupt::poll_at_line(i);
        if (!other_ticks[i]) continue;
        const auto found = offsets.find(*other_ticks[i]);
        if (found == offsets.end()) continue;
        const double d = found->second;
        if (i < parts.states.size()) {
            auto& states = parts.states[i];
            // The satellite list is copied before the loop asks the same container for mutable
            // access. Each key comes from that container, so the result of find_mut is
            // dereferenced without a null check.
            for (const id::GnssSatelliteId satellite : std::vector(states.satellites())) {
                Sp3State* s = states.find_mut(satellite);
                if (s->clock_s) *s->clock_s -= d;
            }
        }
        if (i < parts.raw_nodes.size()) {
            auto& nodes = parts.raw_nodes[i];
            for (const id::GnssSatelliteId satellite : std::vector(nodes.satellites())) {
                RawNode* n = nodes.find_mut(satellite);
                // Raw nodes hold microseconds, so an offset of 2e-6 s takes 2 us off. The node is
                // rebuilt with its coordinates and clock event carried over, and a node without a
                // clock is left as it is.
                if (const auto us = n->clock_us()) *n = RawNode(*us - d * 1e6, n->x_km, n->y_km, n->z_km, n->clock_event);
            }
        }
        if (i < parts.clock_records.size()) {
            auto& records = parts.clock_records[i];
            for (const id::GnssSatelliteId satellite : std::vector(records.satellites())) {
                Sp3ClockRecord* r = records.find_mut(satellite);
                // The record states its clock in both units, and both must shift together to keep
                // describing the same value.
                r->clock_s -= d;
                r->clock_us -= d * 1e6;
            }
        }
    }
    return Sp3::from_parts(std::move(parts));
}

std::optional<double> clock_offset_at(const OffsetMap& offsets, Tick tick) {
    // upper_bound gives the first entry past the tick, so an exact match can only be the entry
    // just before it.
    const auto after = offsets.upper_bound(tick);
    if (after != offsets.begin()) {
        const auto at = std::prev(after);
        if (at->first == tick) return at->second;
    }
    // Both neighbours are required here. With offsets of 2 us at tick 10 and 4 us at tick 20, tick
    // 15 has ratio 0.5 and gives 3 us, while ticks 5 and 25 give nothing.
    if (after == offsets.end() || after == offsets.begin()) return std::nullopt;
    const auto before = std::prev(after);
    const double ratio = static_cast<double>(tick - before->first) / static_cast<double>(after->first - before->first);
    return before->second + (after->second - before->second) * ratio;
}

std::optional<SourceRawClock> source_clock_raw_at(const Sp3& source, std::size_t epoch_index,
                                                  id::GnssSatelliteId satellite) {
    // A clock record takes precedence over the state here, while clock_at asks the state first.
    // From a record both units are returned together.
    if (epoch_index < source.clock_records().size()) {
        if (const Sp3ClockRecord* r = source.clock_records()[epoch_index].find(satellite)) {
            return SourceRawClock{r->clock_s, r->clock_us};
        }
    }
    if (epoch_index < source.states().size()) {
        if (const Sp3State* s = source.states()[epoch_index].find(satellite)) {
            // A state without a clock ends the lookup with no value. A state with a clock but no
            // raw node still answers, with raw_us left empty.
            if (!s->clock_s) return std::nullopt;
            std::optional<double> raw;
            if (epoch_index < source.raw_nodes().size()) {
                if (const RawNode* n = source.raw_nodes()[epoch_index].find(satellite)) raw = n->clock_us();
            }
            return SourceRawClock{*s->clock_s, raw};
        }
    }
    return std::nullopt;
}

PreservedRawClock preserved_source_raw_clock_us(std::span<const Sp3* const> sources,
                                                std::span<const TickEpochMap> tick_epochs, Tick tick,
                                                id::GnssSatelliteId satellite, double merged_clock_s,
                                                const std::optional<CellSelection>& selection,
                                                std::span<const OffsetMap> merge_offsets) {
    // Comparing bits is stricter than ==: +0.0 and -0.0 differ, so a value passes only when it is
    // the very same double.
    const auto same_bits = [](double a, double b) {
        return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
    };
    // Source 0 defines the datum; another source is on it only where its
    // offset is exactly +0.0.
    const auto on_datum = [&](std::size_t s) {
        if (s == 0) return true;
        if (s >= merge_offsets.size()) return false;
        const auto offset = clock_offset_at(merge_offsets[s], tick);
        return offset && same_bits(*offset, 0.0);
    };
    const auto raw_of = [&](std::size_t s) -> std::optional<SourceRawClock> {
        if (s >= sources.size() || s >= tick_epochs.size()) return std::nullopt;
        const auto found = tick_epochs[s].find(tick);
        if (found == tick_epochs[s].end()) return std::nullopt;
        auto raw = source_clock_raw_at(*sources[s], found->second, satellite);
        // The microsecond value is usable only while the merged clock in seconds is exactly the
        // source's own. Any adjustment during the merge breaks the match and the raw value is
        // refused.
        if (!raw || !same_bits(raw->clock_s, merged_clock_s)) return std::nullopt;
        return raw;
    };
    if (!selection) return {};
    // For a single source or a precedence choice, the selected source alone decides. The result
    // can be preserved with an empty raw_us, which differs from the not-preserved default.
    if (selection->kind != CellSelection::Kind::Combined) {
        const std::size_t s = selection->selected_source;
        if (!on_datum(s)) return {};
        const auto raw = raw_of(s);
        if (!raw) return {};
        return PreservedRawClock{true, raw->raw_us};
    }
    if (selection->members.empty()) return {};
    std::optional<double> value;
    // A combined clock needs all its members on the datum, equal to the merged clock, and stating
    // bit-identical microsecond values. One member without a raw value is enough to refuse, unlike
    // in the branch above.
    for (const std::size_t m : selection->members) {
        if (!on_datum(m)) return {};
        const auto raw = raw_of(m);
        if (!raw || !raw->raw_us) return {};
        if (value && !same_bits(*value, *raw->raw_us)) return {};
        value = raw->raw_us;
    }
    return PreservedRawClock{true, value};
}

}  // namespace veldrian_core::sp3::combine
