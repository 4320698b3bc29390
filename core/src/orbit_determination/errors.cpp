/*
 * Turns fit options into a configured state propagator, and builds and prints the errors of orbit
 * fitting. An OrbitFitError is one flat struct for all kinds: each factory fills just the fields
 * its kind uses, and display picks the message by kind and reads those same fields. A change to
 * what a factory stores therefore needs the matching case in display changed with it.
 */
#include "orbit_determination/orbit_fit.hpp"

namespace veldrian_core::orbit_determination {

namespace {

const char* mode_debug(ValidityMode mode) noexcept {
    return mode == ValidityMode::Strict ? "Strict" : "Permissive";
}

}  // namespace

// Each call builds a new propagator, so arcs can start from different initial states without
// touching the options. Settings not assigned here keep the propagator's own defaults.
astro::propagator::StatePropagator OrbitFitOptions::propagator(const CartesianState& initial) const {
    astro::propagator::StatePropagator p;
    p.initial = initial;
    p.force = force_model;
    p.options.abs_tol = abs_tol;
    p.options.rel_tol = rel_tol;
    p.options.min_step = min_step_s;
    p.options.max_step = max_step_s;
    p.options.initial_step = initial_step_s;
    p.options.max_steps = max_steps;
    p.options.record_steps = false;
    p.integrator = integrator;
    p.drag = drag;
    p.space_weather = space_weather_table;
    return p;
}

const char* ut1_provider_role_debug(Ut1ProviderRole role) noexcept {
    return role == Ut1ProviderRole::Orientation ? "Orientation" : "Propagation";
}

// text carries the option's name and reason what is wrong with it: "min_ledger_samples" and "not
// positive" print as "invalid orbit-fit min_ledger_samples: not positive". No satellite is set,
// since the fault lies in the call as a whole.
OrbitFitError OrbitFitError::invalid_option(std::string field, std::string reason) {
    OrbitFitError e;
    e.kind = Kind::InvalidOption;
    e.text = std::move(field);
    e.reason = std::move(reason);
    return e;
}

// count is what the arc had and required the minimum. Both are plain sizes, so swapped arguments
// would compile and print a reversed message: 2 and 4 must read "has 2 samples; need at least 4".
OrbitFitError OrbitFitError::too_few_samples(std::size_t count, std::size_t required, GnssSatelliteId satellite) {
    OrbitFitError e = make(Kind::TooFewSamples, satellite);
    e.count = count;
    e.required = required;
    return e;
}

OrbitFitError OrbitFitError::invalid_epoch(std::string message, GnssSatelliteId satellite) {
    OrbitFitError e = make(Kind::InvalidEpoch, satellite);
    e.text = std::move(message);
    return e;
}

// The reason goes into text, not into the reason field, because display reads text for this kind.
OrbitFitError OrbitFitError::invalid_observation(std::string reason, GnssSatelliteId satellite) {
    OrbitFitError e = make(Kind::InvalidObservation, satellite);
    e.text = std::move(reason);
    return e;
}

OrbitFitError OrbitFitError::frame_failed(FrameTransformError error, GnssSatelliteId satellite) {
    OrbitFitError e = make(Kind::FrameTransformFailed, satellite);
    e.frame = error;
    return e;
}

OrbitFitError OrbitFitError::propagation_failed(PropagationError error, GnssSatelliteId satellite) {
    OrbitFitError e = make(Kind::PropagationFailed, satellite);
    e.propagation = std::move(error);
    return e;
}

OrbitFitError OrbitFitError::least_squares_failed(astro::math::least_squares::SolveError error,
                                                  GnssSatelliteId satellite) {
    OrbitFitError e = make(Kind::LeastSquaresFailed, satellite);
    e.solve = error;
    return e;
}

// Applies to the whole run and names no satellite, as the departure is judged after all arcs are
// done.
OrbitFitError OrbitFitError::ut1_outside(DegradeReason reason) {
    OrbitFitError e;
    e.kind = Kind::Ut1OutsideCoverage;
    e.ut1_reason = reason;
    return e;
}

// mode is the one the caller asked for, provider_mode the one the provider has. They share a type,
// so the compiler will not catch them being exchanged.
OrbitFitError OrbitFitError::mode_mismatch(ValidityMode mode, Ut1ProviderRole role, ValidityMode provider_mode) {
    OrbitFitError e;
    e.kind = Kind::Ut1ModeMismatch;
    e.mode = mode;
    e.role = role;
    e.provider_mode = provider_mode;
    return e;
}

// Only the fields that belong to kind are meaningful; the others still hold their defaults. The
// satellite prefix is built up front, though kinds that concern the whole run leave it out.
std::string OrbitFitError::display() const {
    const std::string sat = "satellite " + satellite.token();
    switch (kind) {
        case Kind::RtnFrameFailed: return sat + " RTN frame failed: " + rtn.debug();
        case Kind::NoSatellites: return "no satellites selected for precise-orbit fitting";
        case Kind::InvalidOption: return "invalid orbit-fit " + text + ": " + reason;
        case Kind::TooFewSamples:
            return sat + " has " + std::to_string(count) + " samples; need at least " + std::to_string(required);
        case Kind::NonIncreasingEpochs: return sat + " sample epochs are not strictly increasing";
        case Kind::MixedTimeScales: return "precise-orbit fit samples carry mixed time scales";
        case Kind::InvalidEpoch: return sat + " has an invalid epoch: " + text;
        case Kind::InvalidObservation: return sat + " has an invalid observation: " + text;
        case Kind::FrameTransformFailed: return sat + " frame transform failed: " + frame.display();
        case Kind::PropagationFailed: return sat + " propagation failed: " + propagation.display();
        case Kind::LeastSquaresFailed: return sat + " least-squares failed: " + solve.message();
        case Kind::RankDeficientGeometry: return sat + " has rank-deficient fit geometry";
        case Kind::NotConverged:
            return sat + " fit did not converge after " + std::to_string(iterations) + " iterations";
        case Kind::Ut1OutsideCoverage:
            return "orbit fit reads UT1 outside the table: " + std::string(astro::time::degrade_reason_text(ut1_reason));
        case Kind::Ut1ModeMismatch:
            // The std::string wrapper is needed: two C strings cannot be joined with +.
            return std::string("orbit fit UT1 mode ") + mode_debug(mode) + " differs from the " +
                   ut1_provider_role_debug(role) + " provider's " + mode_debug(provider_mode);
    }
    // Reached only when kind matches no case. The switch has no default, so a new kind without its
    // own case prints as an empty message.
    return {};
}

}  // namespace veldrian_core::orbit_determination
