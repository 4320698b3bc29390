/*
 * Runs the solve on a selected SP3 product first and turns to the broadcast source when the
 * selection fails or when an inexact product does not solve. Both routes call the same solve with
 * the same inputs, so they differ just in the ephemeris source. Success is wrapped with its
 * provenance and failure with the route that failed, so a caller can tell the routes apart in
 * either outcome.
 */
#include "spp/fallback.hpp"

#include <utility>

#include "spp/policy_solve.hpp"

namespace veldrian_core::spp::fallback {

const SppError& FallbackError::spp_error() const {
    // Both alternatives have a member named error, so one generic lambda serves them. The explicit
    // return type keeps it a reference into this object, valid no longer than the object itself.
    return std::visit([](const auto& e) -> const SppError& { return e.error; }, value);
}

std::string FallbackError::display() const {
    const char* prefix = std::holds_alternative<fallback_error::Precise>(value) ? "precise SPP solve failed: "
                                                                                : "broadcast-fallback SPP solve failed: ";
    return prefix + spp_error().message();
}

std::expected<SourcedSolution, FallbackError> broadcast_fix(const source::EphemerisSource& broadcast,
                                                            const SolveInputs& inputs, bool with_geodetic,
                                                            BroadcastReason reason) {
    // The guarded solve: validation, the UT1-tracked solve under the
    // reference recipe, a recorded refusal overriding the outcome.
    auto solved = solve(broadcast, inputs, with_geodetic);
    // The reason is dropped here: the error tells of the broadcast solve, not of why it was tried.
    if (!solved) return std::unexpected(FallbackError{fallback_error::Broadcast{std::move(solved.error())}});
    return SourcedSolution{std::move(*solved), provenance::Broadcast{std::move(reason)}};
}

std::expected<SourcedSolution, FallbackError> solve_with_fallback(std::span<const sp3::Sp3* const> products,
                                                                  const source::EphemerisSource& broadcast,
                                                                  const SolveInputs& inputs, bool with_geodetic,
                                                                  double max_staleness_s) {
    const double t = inputs.t_rx_j2000_s;
    auto selected = staleness::select_sp3_over_range(products, t, t, max_staleness_s);
    if (!selected) {
        return broadcast_fix(broadcast, inputs, with_geodetic,
                             broadcast_reason::PreciseUnavailable{std::move(selected.error())});
    }
    const staleness::StalenessMetadata metadata = selected->metadata();
    auto solved = solve(*selected, inputs, with_geodetic);
    if (solved) return SourcedSolution{std::move(*solved), provenance::Precise{metadata}};
    // An exact product ends with its own error. Other kinds go on to broadcast, with the precise
    // error moved into the reason.
    if (metadata.kind == staleness::DegradationKind::Exact) {
        return std::unexpected(FallbackError{fallback_error::Precise{std::move(solved.error())}});
    }
    return broadcast_fix(broadcast, inputs, with_geodetic,
                         broadcast_reason::PreciseDegradedUnusable{std::move(solved.error()), metadata});
}

std::expected<ReceiverSolution, SppError> solve_broadcast(const rinex_nav::store::BroadcastStore& broadcast,
                                                          const SolveInputs& inputs, bool with_geodetic) {
    return solve(broadcast, inputs, with_geodetic);
}

}  // namespace veldrian_core::spp::fallback
