/*
 * Checks the numbers of one epoch before a solve and turns solver errors into text. The validators
 * run in a fixed order and stop at the first failure, which they return as an InvalidInput with
 * the field's name and a kind. The message methods visit the stored variant, and nested errors add
 * their own text. Nothing here keeps state between calls.
 */
#include "spp/inputs.hpp"

#include <cmath>
#include <fmt/format.h>

#include "spp/coverage.hpp"



namespace veldrian_core::spp {

namespace {

using Kind = SppInputErrorKind;

std::unexpected<SppError> fail(std::string_view field, Kind kind) {
    return std::unexpected(SppError::invalid(field, kind));
}

// An empty span passes, since there is no value to refuse.
bool all_finite(std::span<const double> values) {
    for (double v : values) {
        if (!std::isfinite(v)) return false;
    }
    return true;
}

// Finite, then strictly positive.
std::expected<void, SppError> finite_positive(double value, std::string_view field) {
    if (!std::isfinite(value)) return fail(field, Kind::NotFinite);
    // Zero and negative values share one kind. The finiteness test has to come first, or NaN would
    // be reported here as not positive.
    if (!(value > 0.0)) return fail(field, Kind::NotPositive);
    return {};
}

}  // namespace

std::string_view spp_input_error_kind_text(SppInputErrorKind kind) {
    switch (kind) {
        case Kind::NotFinite: return "not finite";
        case Kind::NotPositive: return "not positive";
        case Kind::Negative: return "negative";
        case Kind::OutOfRange: return "out of range";
        case Kind::Missing: return "missing";
        case Kind::InvalidFloat: return "invalid float";
        case Kind::InvalidInteger: return "invalid integer";
        case Kind::InvalidCivilDate: return "invalid civil date";
        case Kind::InvalidCivilTime: return "invalid civil time";
    }
    // Reached just for a value that matches no enumerator, such as one cast from an integer. The
    // switch has no default, so a compiler can warn when a new enumerator lacks a text.
    return "out of range";
}

std::string SppError::message() const {
    using namespace spp_error;
    return std::visit(
        [](const auto& e) -> std::string {
            using T = std::decay_t<decltype(e)>;
            // The chain is resolved at compile time, and the last else serves SourceRefused. A new
            // alternative without its own branch lands there and fails to compile unless it has a
            // fitting reason member.
            if constexpr (std::is_same_v<T, InvalidInput>) {
                return fmt::format("invalid SPP input {}: {}", e.field, spp_input_error_kind_text(e.kind));
            } else if constexpr (std::is_same_v<T, TooFewSatellites>) {
                return fmt::format("only {} usable satellites; need at least {} (3 position + 1 clock per GNSS)",
                                   e.usable, e.required);
            } else if constexpr (std::is_same_v<T, DegenerateGeometry>) {
                return fmt::format("degenerate geometry: {}", e.error.message());
            } else if constexpr (std::is_same_v<T, DuplicateObservation>) {
                return fmt::format("satellite {} observed more than once", e.satellite.token());
            } else if constexpr (std::is_same_v<T, EphemerisLost>) {
                return fmt::format("satellite {} lost ephemeris during the solve", e.satellite.token());
            } else if constexpr (std::is_same_v<T, SelectionUnsettled>) {
                return fmt::format("the satellite selection did not settle in {} passes", e.passes);
            } else if constexpr (std::is_same_v<T, NotCovered>) {
                return "no ephemeris covers the epoch " + coverage::instant_text(e.epoch_j2000_s) +
                       ": the ephemeris spans " +
                       coverage::span_text({e.first_j2000_s, e.last_j2000_s});
            } else {
                return fmt::format("the ephemeris source refused a satellite state: {}",
                                   astro::time::degrade_reason_text(e.reason));
            }
        },
        value);
}

std::string SolvePolicyError::message() const {
    using namespace solve_policy_error;
    return std::visit(
        [](const auto& e) -> std::string {
            using T = std::decay_t<decltype(e)>;
            // Here the last else reads no member of the case, so a new alternative without its own
            // branch would compile and report the coarse search text.
            if constexpr (std::is_same_v<T, Solve>) {
                return "SPP solve failed: " + e.error.message();
            } else if constexpr (std::is_same_v<T, Validation>) {
                return "SPP validation failed: " + e.error.display();
            } else {
                return "coarse search found no converged SPP solution";
            }
        },
        value);
}

// Tests finiteness alone: coefficients of either sign and of whatever size pass, all zeros
// included. The caller supplies the field name, so one check serves both coefficient sets.
std::expected<void, SppError> validate_klobuchar(std::span<const double, 8> coefficients, std::string_view field) {
    if (!all_finite(coefficients)) return fail(field, Kind::NotFinite);
    return {};
}

std::expected<void, SppError> validate_met(const SurfaceMet& met) {
    if (auto r = finite_positive(met.pressure_hpa, "met.pressure_hpa"); !r) return r;
    if (auto r = finite_positive(met.temperature_k, "met.temperature_k"); !r) return r;
    if (!std::isfinite(met.relative_humidity)) return fail("met.relative_humidity", Kind::NotFinite);
    // Humidity is a fraction with both ends allowed: 0.5 passes, while 50 meant as a percentage is
    // out of range.
    if (!(met.relative_humidity >= 0.0 && met.relative_humidity <= 1.0)) {
        return fail("met.relative_humidity", Kind::OutOfRange);
    }
    return {};
}

// The order of the checks decides which error is returned when several inputs are bad. The number
// of observations and repeated satellites are not looked at, so an empty list passes.
std::expected<void, SppError> validate_solve_inputs(const SolveInputs& inputs) {
    if (!std::isfinite(inputs.t_rx_j2000_s)) return fail("t_rx_j2000_s", Kind::NotFinite);
    if (!std::isfinite(inputs.t_rx_second_of_day_s)) return fail("t_rx_second_of_day_s", Kind::NotFinite);
    // Half open: 0 and 86399.9 pass, 86400 is refused because it belongs to the next day.
    if (!(inputs.t_rx_second_of_day_s >= 0.0 && inputs.t_rx_second_of_day_s < 86400.0)) {
        return fail("t_rx_second_of_day_s", Kind::OutOfRange);
    }
    if (!std::isfinite(inputs.day_of_year)) return fail("day_of_year", Kind::NotFinite);
    // Days count from 1 and may carry a fraction. The upper bound of 367 admits the whole last day
    // of a leap year, such as 366.75.
    if (!(inputs.day_of_year >= 1.0 && inputs.day_of_year < 367.0)) return fail("day_of_year", Kind::OutOfRange);
    if (!all_finite(inputs.initial_guess)) return fail("initial_guess", Kind::NotFinite);
    if (auto r = validate_klobuchar(inputs.klobuchar, "klobuchar"); !r) return r;
    if (inputs.beidou_klobuchar) {
        if (auto r = validate_klobuchar(*inputs.beidou_klobuchar, "beidou_klobuchar"); !r) return r;
    }
    if (inputs.galileo_nequick && !all_finite(*inputs.galileo_nequick)) {
        return fail("galileo_nequick", Kind::NotFinite);
    }
    // The weather values are checked just when the chosen model is SaastamoinenNiell and the
    // troposphere correction is on. Under other settings even a NaN pressure passes.
    if (inputs.corrections.troposphere && inputs.troposphere_model == TroposphereModel::SaastamoinenNiell) {
        if (auto r = validate_met(inputs.met); !r) return r;
    }
    for (const auto& obs : inputs.observations) {
        // The error names the field but not the satellite, so every bad pseudorange reads the
        // same.
        if (auto r = finite_positive(obs.pseudorange_m, "observation.pseudorange_m"); !r) return r;
    }
    if (inputs.robust) {
        const auto& robust = *inputs.robust;
        // The count is unsigned, so zero is the one value that is not positive.
        if (robust.max_outer == 0) return fail("robust.max_outer", Kind::NotPositive);
        if (auto r = finite_positive(robust.huber_k, "robust.huber_k"); !r) return r;
        if (auto r = finite_positive(robust.scale_floor_m, "robust.scale_floor_m"); !r) return r;
        if (auto r = finite_positive(robust.outer_tol_m, "robust.outer_tol_m"); !r) return r;
    }
    return {};
}

SppError map_input_error(const validate::FieldError& error) {
    using validate::FieldErrorKind;
    // This starting value stands when the kind matches no case below, so an unlisted kind is
    // reported as out of range.
    Kind kind = Kind::OutOfRange;
    switch (error.kind) {
        case FieldErrorKind::Missing: kind = Kind::Missing; break;
        case FieldErrorKind::NonFinite: kind = Kind::NotFinite; break;
        case FieldErrorKind::NotPositive: kind = Kind::NotPositive; break;
        case FieldErrorKind::Negative: kind = Kind::Negative; break;
        case FieldErrorKind::OutOfRange: kind = Kind::OutOfRange; break;
        case FieldErrorKind::FloatParse: kind = Kind::InvalidFloat; break;
        case FieldErrorKind::IntParse: kind = Kind::InvalidInteger; break;
        case FieldErrorKind::InvalidCivilDate: kind = Kind::InvalidCivilDate; break;
        case FieldErrorKind::InvalidCivilTime: kind = Kind::InvalidCivilTime; break;
    }
    return SppError::invalid(error.field, kind);
}

double residual_rms(std::span<const double> residuals) {
    // Without this an empty span would divide zero by zero and give NaN.
    if (residuals.empty()) return 0.0;
    double sum = 0.0;
    for (double r : residuals) sum = sum + r * r;
    // For residuals 3 and 4 the sum is 25, the mean 12.5 and the result about 3.54. The divisor is
    // the plain count, not the count less the unknowns.
    return std::sqrt(sum / static_cast<double>(residuals.size()));
}

}  // namespace veldrian_core::spp
