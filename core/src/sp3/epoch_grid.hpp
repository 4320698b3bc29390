// The exact 10-nanosecond tick grid of SP3 epochs. An SP3 epoch or interval
// is a decimal text with eight decimals of a second, so every value a file
// can state exactly is a whole number of ticks. Epochs and intervals are
// compared as integer ticks, never as f64 seconds, so two of them agree
// exactly or not at all.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "sp3/epoch_interval_error.hpp"
#include "sp3/model.hpp"

namespace veldrian_core::sp3 {
class Sp3;
}

namespace veldrian_core::sp3::grid {

// 10 ns steps; epoch ticks count from J2000 (2000-01-01 12:00:00) in the
// product's own time scale.
using Tick = __int128;
inline constexpr Tick kTicksPerSecond = 100000000;

// The grid a product's epochs lie on, in ticks.
struct Sp3EpochGrid {
    std::optional<Tick> step_ticks;      // absent when the epochs lie on no grid
    std::optional<Tick> declared_ticks;  // the header interval, when it names whole ticks
    std::vector<std::size_t> out_of_order;  // tick not later than the last placed one
    std::vector<std::size_t> unplaced;      // no exact tick
    friend bool operator==(const Sp3EpochGrid&, const Sp3EpochGrid&) = default;
};

// The whole tick count an f64 interval names, or none: the value must be
// positive and finite and exactly one count k near value * 1e8 must give
// k / 1e8 == value.
std::optional<Tick> interval_ticks(double seconds);

// The same search with its reasons, for an interval a merge is asked to
// produce; intervals of 100000 s and more are refused as the format demands.
std::expected<Tick, Sp3EpochIntervalError> checked_merge_epoch_interval_ticks(const char* field, double seconds);

// One optional tick per epoch of the product, under its header time system:
// the tick of the writer's exact statement of the epoch (write::epoch_tick).
std::vector<std::optional<Tick>> product_ticks(const Sp3& product);

// The grid of the given epoch ticks against the declared interval.
Sp3EpochGrid product_grid(std::span<const std::optional<Tick>> ticks, double declared_interval_s);

}  // namespace veldrian_core::sp3::grid
