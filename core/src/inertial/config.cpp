/*
 * Checks an IMU noise specification and evaluates the bias process it parameterises. The ImuSpec
 * members pass their own accelerometer or gyro fields to two free functions, which check their
 * arguments again, so validate need not have run first. A refusal comes back as a value naming the
 * offending field.
 */
#include "inertial/config.hpp"

#include <cmath>
#include <limits>

#include "astro/math/elementary.hpp"

namespace veldrian_core::inertial::config {

namespace {

using namespace reason;

constexpr double kInf = std::numeric_limits<double>::infinity();

InertialResult<void> check_non_negative(double v, std::string_view field) {
    if (!std::isfinite(v)) return inertial_invalid(field, kMustBeFinite);
    if (v < 0.0) return inertial_invalid(field, kMustBeNonNegative);
    return {};
}

// +inf passes; NaN and -inf are neither positive nor infinite in the
// accepted sense.
InertialResult<void> check_tau(double tau, std::string_view field) {
    // Must precede the finiteness test, which would refuse +inf too. After it, NaN and -inf get
    // one reason, zero and finite negatives another.
    if (tau == kInf) return {};
    if (!std::isfinite(tau)) return inertial_invalid(field, kMustBePositiveOrInfinite);
    if (!(tau > 0.0)) return inertial_invalid(field, kMustBePositive);
    return {};
}

}  // namespace

// Returns the first failure in declaration order and skips absent scale terms. A
// default-constructed spec is refused, since its zero correlation times are not positive.
InertialResult<void> ImuSpec::validate() const {
    if (auto ok = check_non_negative(accel_vrw_mps_sqrt_s, "accel_vrw_mps_sqrt_s"); !ok) return ok;
    if (auto ok = check_non_negative(gyro_arw_rad_sqrt_s, "gyro_arw_rad_sqrt_s"); !ok) return ok;
    if (auto ok = check_non_negative(accel_bias_instab_mps2, "accel_bias_instab_mps2"); !ok) return ok;
    if (auto ok = check_non_negative(gyro_bias_instab_rps, "gyro_bias_instab_rps"); !ok) return ok;
    if (auto ok = check_tau(accel_bias_tau_s, "accel_bias_tau_s"); !ok) return ok;
    if (auto ok = check_tau(gyro_bias_tau_s, "gyro_bias_tau_s"); !ok) return ok;
    if (accel_scale_instab_ppm) {
        if (auto ok = check_non_negative(*accel_scale_instab_ppm, "accel_scale_instab_ppm"); !ok) return ok;
    }
    if (gyro_scale_instab_ppm) {
        if (auto ok = check_non_negative(*gyro_scale_instab_ppm, "gyro_scale_instab_ppm"); !ok) return ok;
    }
    return {};
}

// Errors carry the free function's argument names, so a bad correlation time is reported as tau_s,
// not accel_bias_tau_s.
InertialResult<double> ImuSpec::accel_bias_decay(double dt_s) const {
    return gauss_markov_bias_decay(dt_s, accel_bias_tau_s);
}

InertialResult<double> ImuSpec::gyro_bias_decay(double dt_s) const {
    return gauss_markov_bias_decay(dt_s, gyro_bias_tau_s);
}

InertialResult<double> ImuSpec::accel_bias_variance_increment(double dt_s) const {
    return gauss_markov_bias_variance_increment(accel_bias_instab_mps2, dt_s, accel_bias_tau_s);
}

InertialResult<double> ImuSpec::gyro_bias_variance_increment(double dt_s) const {
    return gauss_markov_bias_variance_increment(gyro_bias_instab_rps, dt_s, gyro_bias_tau_s);
}

InertialResult<double> gauss_markov_bias_decay(double dt_s, double tau_s) {
    if (auto ok = check_non_negative(dt_s, "dt_s"); !ok) return std::unexpected(ok.error());
    if (tau_s == kInf) return 1.0;
    if (auto ok = check_tau(tau_s, "tau_s"); !ok) return std::unexpected(ok.error());
    // A zero step gives 1; a step equal to tau gives about 0.368.
    return astro::math::exp(-dt_s / tau_s);
}

InertialResult<double> gauss_markov_bias_variance_increment(double instability, double dt_s, double tau_s) {
    if (auto ok = check_non_negative(instability, "instability"); !ok) return std::unexpected(ok.error());
    if (auto ok = check_non_negative(dt_s, "dt_s"); !ok) return std::unexpected(ok.error());
    const double variance = instability * instability;
    // Needs its own branch: the formula below would give zero growth for an infinite tau.
    if (tau_s == kInf) return variance * dt_s;
    if (auto ok = check_tau(tau_s, "tau_s"); !ok) return std::unexpected(ok.error());
    // Pairs with the decay: squared decay times variance, plus this increment, gives variance
    // back, so the steady state holds for any step. With instability 2, dt 1 and tau 2 it is 4 *
    // (1 - exp(-1)), about 2.53.
    return variance * (1.0 - astro::math::exp(-2.0 * dt_s / tau_s));
}

}  // namespace veldrian_core::inertial::config
