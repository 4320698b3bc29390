// What travels with every propagation call: the record of the first UT1
// departure, shared between copies of the context and readable from any
// thread, and the optional Earth orientation of the Earth-fixed forces.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>

#include "astro/covariance/covariance6.hpp"
#include "astro/frames/orientation.hpp"
#include "astro/integrators/records.hpp"
#include "astro/propagation_error.hpp"
#include "astro/time/degrade_reason.hpp"

namespace veldrian_core::validate {
struct FieldError;
}

namespace veldrian_core::astro::propagator {

using error::PropagationError;
using frames::orientation::EarthOrientationProvider;

class PropagationContext {
public:
    // A fresh departure record and no orientation provider.
    PropagationContext();
    explicit PropagationContext(std::shared_ptr<const EarthOrientationProvider> provider);

    // A copy with a new record holding 0 and the same (shared) provider.
    PropagationContext with_fresh_departure_record() const;

    const EarthOrientationProvider* orientation_provider() const noexcept { return provider_.get(); }
    const std::shared_ptr<const EarthOrientationProvider>& provider_handle() const noexcept { return provider_; }

    // 0 none, 1 before the UT1 table's coverage, 2 after it.
    std::uint8_t departure_byte() const noexcept { return departure_->load(std::memory_order_acquire); }
    std::optional<time::DegradeReason> departure() const noexcept;
    // Raises the record from 0 only: the first departure of a run wins.
    void record_departure(time::DegradeReason reason) const noexcept;

private:
    std::shared_ptr<std::atomic<std::uint8_t>> departure_;
    std::shared_ptr<const EarthOrientationProvider> provider_;
};

// "{field} {reason}" as an invalid-input error.
PropagationError map_field_error(const validate::FieldError& error);
// "covariance {reason}" as a numerical failure.
PropagationError map_covariance6_error(covariance::Covariance6Error kind);
// The final state, then every point, must be finite.
std::expected<integrators::PropagationResult, PropagationError> validate_propagation_result(
    integrators::PropagationResult result);

}  // namespace veldrian_core::astro::propagator
