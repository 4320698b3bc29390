/*
 * Converts intervals and epochs to whole ticks and finds the step that a product's epochs share.
 * The two interval functions run the same search: round to a tick count, then accept the one
 * candidate that divides back to the given value. product_grid takes ticks such as product_ticks
 * returns, whose indices match the product's epochs, and reports the unusable ones by index.
 */
#include "sp3/epoch_grid.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "interrupt/interrupt.hpp"
#include "sp3/restate.hpp"
#include "sp3/sp3.hpp"

namespace veldrian_core::sp3::grid {

namespace {

// 2^53 - 1: from here on an f64 no longer tells neighbouring integers apart.
constexpr double kMaxExactInteger = 9007199254740991.0;
// 100000 s, the format's exclusive bound on an epoch interval.
constexpr Tick kIntervalLimitTicks = 10000000000000;

}  // namespace

std::optional<Tick> interval_ticks(double seconds) {
    if (!std::isfinite(seconds) || !(seconds > 0.0)) return std::nullopt;
    const double h = std::round(seconds * 1e8);
    // Must precede the cast: below this bound hi + 1 still converts to double exactly.
    if (h >= kMaxExactInteger) return std::nullopt;
    const auto hi = static_cast<std::int64_t>(h);
    std::optional<Tick> found;
    int matches = 0;
    // The product may round to a neighbouring count, so both neighbours are tried. Starting at 1
    // or later rules out zero ticks: 1e-9 s rounds to 0, only k = 1 is tried, and nothing matches.
    for (std::int64_t k = std::max<std::int64_t>(hi - 1, 1); k <= hi + 1; ++k) {
        if (static_cast<double>(k) / 1e8 == seconds) {
            found = k;
            ++matches;
        }
    }
    // At large values, neighbouring counts can divide to the same double, so two matches name no
    // single tick count.
    if (matches != 1) return std::nullopt;
    return found;
}

std::expected<Tick, Sp3EpochIntervalError> checked_merge_epoch_interval_ticks(const char* field, double seconds) {
    auto refuse = [&](Sp3EpochIntervalRejection reason) {
        return std::unexpected(Sp3EpochIntervalError{field, seconds, reason});
    };
    if (!std::isfinite(seconds)) return refuse(Sp3EpochIntervalRejection::NotFinite);
    if (!(seconds > 0.0)) return refuse(Sp3EpochIntervalRejection::NotPositive);
    const double h = std::round(seconds * 1e8);
    if (h >= kMaxExactInteger) return refuse(Sp3EpochIntervalRejection::BeyondTickResolution);
    const auto hi = static_cast<std::int64_t>(h);
    std::int64_t found = 0;
    int matches = 0;
    for (std::int64_t k = std::max<std::int64_t>(hi - 1, 1); k <= hi + 1; ++k) {
        if (static_cast<double>(k) / 1e8 == seconds) {
            found = k;
            ++matches;
        }
    }
    if (matches >= 2) return refuse(Sp3EpochIntervalRejection::BeyondTickResolution);
    if (matches == 0) return refuse(Sp3EpochIntervalRejection::NotWholeTicks);
    // Checked last, on the exact count, so 100000 s itself is refused here. A value like 1e8 s has
    // already been refused for resolution.
    if (found >= kIntervalLimitTicks) return refuse(Sp3EpochIntervalRejection::OutsideSpecificationRange);
    return static_cast<Tick>(found);
}

std::vector<std::optional<Tick>> product_ticks(const Sp3& product) {
    std::vector<std::optional<Tick>> out;
    out.reserve(product.epochs().size());
    for (const auto& epoch : product.epochs()) {
        interrupt::poll_at_line(out.size());
        out.push_back(write::epoch_tick(epoch, product.header().time_system));
    }
    return out;
}

Sp3EpochGrid product_grid(std::span<const std::optional<Tick>> ticks, double declared_interval_s) {
    Sp3EpochGrid grid;
    grid.declared_ticks = interval_ticks(declared_interval_s);
    std::optional<Tick> last;
    std::optional<Tick> first_step;
    bool steps_equal = true;
    bool steps_multiples = grid.declared_ticks.has_value();
    for (std::size_t i = 0; i < ticks.size(); ++i) {
        if (!ticks[i]) {
            grid.unplaced.push_back(i);
            continue;
        }
        const Tick tick = *ticks[i];
        if (!last) {
            last = tick;
            continue;
        }
        // Repeated ticks count as out of order too. last stays at the latest tick: after 0, 900,
        // 600 the next epoch is measured from 900.
        if (tick <= *last) {
            grid.out_of_order.push_back(i);
            continue;
        }
        const Tick step = tick - *last;
        if (!first_step) {
            first_step = step;
        } else if (step != *first_step) {
            steps_equal = false;
        }
        // The first failure is final. Declared ticks are positive whenever present, so the
        // remainder is defined.
        if (steps_multiples && step % *grid.declared_ticks != 0) steps_multiples = false;
        last = tick;
    }
    // Order of preference: any out-of-order epoch means no grid; with fewer than two placed epochs
    // the header interval stands in; equal steps win over the header. Steps of 900 s and 1800 s
    // fall back to a declared 900 s, and if they do not fit it, the step stays absent.
    if (!grid.out_of_order.empty()) {
        grid.step_ticks = std::nullopt;
    } else if (!first_step) {
        grid.step_ticks = grid.declared_ticks;
    } else if (steps_equal) {
        grid.step_ticks = first_step;
    } else if (steps_multiples) {
        grid.step_ticks = grid.declared_ticks;
    }
    return grid;
}

}  // namespace veldrian_core::sp3::grid
