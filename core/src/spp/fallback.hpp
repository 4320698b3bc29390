// One single-point epoch preferring precise orbits: the SP3 product the
// staleness-capped selection picks for the receive time, else a broadcast
// source in two named situations only. The result always says which source
// produced the fix and why; an exact precise product whose solve fails is a
// failure, never quietly replaced by a broadcast fix.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <variant>

#include "rinex_nav/store/store.hpp"
#include "sp3/sp3.hpp"
#include "spp/ephemeris_source.hpp"
#include "spp/inputs.hpp"
#include "spp/solution.hpp"
#include "staleness/selection.hpp"

namespace veldrian_core::spp::fallback {

namespace broadcast_reason {
// No precise product could be selected.
struct PreciseUnavailable {
    staleness::SelectionError selection;
    bool operator==(const PreciseUnavailable&) const = default;
};
// A stale product within the cap was selected and its solve failed.
struct PreciseDegradedUnusable {
    SppError error;
    staleness::StalenessMetadata staleness;
    bool operator==(const PreciseDegradedUnusable&) const = default;
};
}  // namespace broadcast_reason

using BroadcastReason = std::variant<broadcast_reason::PreciseUnavailable, broadcast_reason::PreciseDegradedUnusable>;

namespace provenance {
struct Precise {
    staleness::StalenessMetadata staleness;
    bool operator==(const Precise&) const = default;
};
struct Broadcast {
    BroadcastReason reason;
    bool operator==(const Broadcast&) const = default;
};
}  // namespace provenance

enum class FixSource : std::uint8_t { Precise = 0, Broadcast = 1 };

struct SourcedSolution {
    ReceiverSolution solution;
    std::variant<provenance::Precise, provenance::Broadcast> provenance;

    FixSource source() const { return provenance.index() == 0 ? FixSource::Precise : FixSource::Broadcast; }
};

namespace fallback_error {
struct Precise {
    SppError error;
    bool operator==(const Precise&) const = default;
};
struct Broadcast {
    SppError error;
    bool operator==(const Broadcast&) const = default;
};
}  // namespace fallback_error

struct FallbackError {
    std::variant<fallback_error::Precise, fallback_error::Broadcast> value;

    const SppError& spp_error() const;
    // "precise SPP solve failed: {}" or "broadcast-fallback SPP solve failed: {}".
    std::string display() const;
    friend bool operator==(const FallbackError&, const FallbackError&) = default;
};

// `products` in caller order; the selection covers [t, t] with t the
// inputs' receive time.
std::expected<SourcedSolution, FallbackError> solve_with_fallback(std::span<const sp3::Sp3* const> products,
                                                                  const source::EphemerisSource& broadcast,
                                                                  const SolveInputs& inputs, bool with_geodetic,
                                                                  double max_staleness_s);

std::expected<SourcedSolution, FallbackError> broadcast_fix(const source::EphemerisSource& broadcast,
                                                            const SolveInputs& inputs, bool with_geodetic,
                                                            BroadcastReason reason);

// The policy-free solve over the store, unchanged.
std::expected<ReceiverSolution, SppError> solve_broadcast(const rinex_nav::store::BroadcastStore& broadcast,
                                                          const SolveInputs& inputs, bool with_geodetic);

}  // namespace veldrian_core::spp::fallback
