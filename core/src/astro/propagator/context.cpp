/*
 * Records the first time a propagation leaves the coverage, and turns lower-level failures into
 * PropagationError. The record is one atomic byte behind a shared pointer: 0 for none, 1 for
 * before coverage, 2 for after; record_departure writes it and departure() decodes it. The mappers
 * word field and covariance errors, and validate_propagation_result passes a result on only when
 * its states are finite.
 */
#include "astro/propagator/context.hpp"

#include <cmath>
#include <string>

#include "validate/field_error.hpp"

namespace veldrian_core::astro::propagator {

PropagationContext::PropagationContext() : departure_(std::make_shared<std::atomic<std::uint8_t>>(0)) {}

PropagationContext::PropagationContext(std::shared_ptr<const EarthOrientationProvider> provider)
    : departure_(std::make_shared<std::atomic<std::uint8_t>>(0)), provider_(std::move(provider)) {}

// The new context shares the provider but starts its own byte at 0, so a departure recorded in one
// does not show in the other.
PropagationContext PropagationContext::with_fresh_departure_record() const { return PropagationContext(provider_); }

std::optional<time::DegradeReason> PropagationContext::departure() const noexcept {
    switch (departure_byte()) {
        case 1: return time::DegradeReason::BeforeCoverage;
        case 2: return time::DegradeReason::AfterCoverage;
        default: return std::nullopt;
    }
}

void PropagationContext::record_departure(time::DegradeReason reason) const noexcept {
    std::uint8_t expected = 0;
    const std::uint8_t value = reason == time::DegradeReason::BeforeCoverage ? 1 : 2;
    // Only a byte still at 0 is replaced, so the first reason stays: once BeforeCoverage has
    // stored 1, a later AfterCoverage finds 1 and changes nothing. Of several threads racing here,
    // one wins.
    departure_->compare_exchange_strong(expected, value, std::memory_order_acq_rel, std::memory_order_acquire);
}

PropagationError map_field_error(const validate::FieldError& error) {
    std::string text(error.field_name());
    text += ' ';
    text += error.reason_phrase();
    return PropagationError::invalid_input(std::move(text));
}

PropagationError map_covariance6_error(covariance::Covariance6Error kind) {
    using K = covariance::Covariance6Error;
    const char* reason = "not finite";
    switch (kind) {
        case K::NonFinite: reason = "not finite"; break;
        case K::Asymmetric: reason = "not symmetric"; break;
        case K::NotPositiveSemidefinite: reason = "not positive semidefinite"; break;
        case K::NotFactorizable: reason = "not factorizable"; break;
        case K::InvalidInterpolationParameter: reason = "invalid interpolation parameter"; break;
    }
    return PropagationError::numerical_failure(std::string("covariance ") + reason);
}

namespace {

bool all_finite(const std::array<double, 3>& v) {
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

std::optional<PropagationError> point_fault(const integrators::PropagationPoint& p, const char* epoch,
                                            const char* position, const char* velocity) {
    auto fail = [](const char* field) {
        return PropagationError::numerical_failure(std::string(field) + " not finite");
    };
    // The first bad field is the one named: a point with NaN in both position and velocity gives
    // "points.position_km not finite".
    if (!std::isfinite(p.epoch_tdb_seconds)) return fail(epoch);
    if (!all_finite(p.position_km)) return fail(position);
    if (!all_finite(p.velocity_km_s)) return fail(velocity);
    return std::nullopt;
}

}  // namespace

std::expected<integrators::PropagationResult, PropagationError> validate_propagation_result(
    integrators::PropagationResult result) {
    if (auto e = point_fault(result.final_state, "final_state.epoch_tdb_seconds", "final_state.position_km",
                             "final_state.velocity_km_s")) {
        return std::unexpected(*e);
    }
    // Reached only with a finite final state. One bad point rejects the whole result, and the
    // message does not tell which point it was.
    for (const auto& p : result.points) {
        if (auto e = point_fault(p, "points.epoch_tdb_seconds", "points.position_km", "points.velocity_km_s")) {
            return std::unexpected(*e);
        }
    }
    return result;
}

}  // namespace veldrian_core::astro::propagator
