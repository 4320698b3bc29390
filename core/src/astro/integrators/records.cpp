/*
 * Checks the step and tolerance options one field at a time, stopping at the first bad one and
 * reporting it by name. The adaptive check runs the step check first, so a bad step is reported
 * before a bad tolerance.
 */
#include "astro/integrators/records.hpp"

#include <cmath>

#include "astro/propagator/context.hpp"
#include "validate/field_error.hpp"

namespace veldrian_core::astro::integrators {

namespace {

using validate::FieldError;

std::expected<void, PropagationError> positive(const char* field, double value) {
    // Tested before the sign: an infinite value would pass the test below, and a NaN would be
    // reported as not positive.
    if (!std::isfinite(value)) return std::unexpected(propagator::map_field_error(FieldError::non_finite(field)));
    if (!(value > 0.0)) return std::unexpected(propagator::map_field_error(FieldError::not_positive(field)));
    return {};
}

}  // namespace

std::expected<void, PropagationError> validate_step_options(const IntegratorOptions& options) {
    if (auto r = positive("initial_step", options.initial_step); !r) return r;
    if (auto r = positive("min_step", options.min_step); !r) return r;
    return positive("max_step", options.max_step);
}

std::expected<void, PropagationError> validate_adaptive_integrator_options(const IntegratorOptions& options) {
    if (auto r = validate_step_options(options); !r) return r;
    if (auto r = positive("abs_tol", options.abs_tol); !r) return r;
    return positive("rel_tol", options.rel_tol);
}

}  // namespace veldrian_core::astro::integrators
