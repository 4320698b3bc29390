/*
 * Turns satellites with 6x6 epoch covariances into collision probabilities, in layers that build
 * on one another. The lowest carries one object's covariance to one approach. The next does so for
 * both objects and hands the two position blocks to tca_collision_probability. The outer ones
 * repeat that for the approaches found in a window or for the hits of a catalogue screening.
 * Failures travel as std::expected values, and the first one ends the call and drops the results
 * gathered until then. No state is kept between calls.
 */
#include "astro/tca/propagated.hpp"

#include <cmath>
#include <string>
#include <utility>

#include "astro/covariance/checks.hpp"
#include "interrupt/interrupt.hpp"

namespace veldrian_core::astro::tca {

namespace {

namespace prop = propagator;
using covariance::Covariance6;
using covariance::Covariance6Error;

constexpr double kSecondsPerDay = 86400.0;

// Gives the text that ends up inside a TcaError message. The switch has no default label, so a
// compiler that warns about unhandled enumerators can point at a new one; the final return only
// serves a value outside the listed cases.
const char* covariance6_reason(Covariance6Error error) noexcept {
    switch (error) {
        case Covariance6Error::NonFinite: return "not finite";
        case Covariance6Error::Asymmetric: return "not symmetric";
        case Covariance6Error::NotPositiveSemidefinite: return "not positive semidefinite";
        case Covariance6Error::NotFactorizable: return "not factorizable";
        case Covariance6Error::InvalidInterpolationParameter: return "invalid interpolation parameter";
    }
    return "not finite";
}

// Takes a bare pointer so that the raw arrays of an SGP4 prediction can be passed directly; v must
// point at three or more doubles.
Vec3 rotate(const Mat3& m, const double* v) noexcept {
    Vec3 out{};
    for (int i = 0; i < 3; ++i) out[i] = m[i][0] * v[0] + m[i][1] * v[1] + m[i][2] * v[2];
    return out;
}

prop::StatePropagator propagator_for(const TcaPropagationSettings& s, const prop::CartesianState& initial) {
    prop::StatePropagator p;
    p.initial = initial;
    p.force = s.force_model;
    p.options = s.options;
    p.integrator = s.integrator;
    return p;
}

}  // namespace

// Works in two stages: state and covariance are first turned from TEME to GCRS at the element-set
// epoch, then integrated together over dt seconds. Both must be turned at the same instant and
// with the same rotation, or the covariance would no longer describe the state it travels with. A
// date before the epoch gives a negative dt, which is passed on as it is.
std::expected<Mat3, TcaError> propagate_position_covariance_to_tca(const sgp4::ElsetRec& record, TcaObject object,
                                                                   const Covariance6& covariance0,
                                                                   const TcaPropagationSettings& settings,
                                                                   double tca_whole, double tca_fraction) {
    if (!std::isfinite(tca_whole)) return std::unexpected(TcaError::invalid_input("tca_time.whole", "not finite"));
    if (!std::isfinite(tca_fraction)) return std::unexpected(TcaError::invalid_input("tca_time.fraction", "not finite"));
    const double epoch_whole = record.jdsatepoch;
    const double epoch_fraction = record.jdsatepoch_fraction;
    // Whole days and day fractions are subtracted separately, because adding them first would
    // round the fraction against a number in the millions. With equal whole parts and fractions
    // 0.75 and 0.25 this gives 0 + 0.5 * 86400 = 43200 s.
    const double dt = (tca_whole - epoch_whole) * kSecondsPerDay + (tca_fraction - epoch_fraction) * kSecondsPerDay;
    // Finite inputs can still overflow in the subtraction or the product, so the result needs its
    // own check.
    if (!std::isfinite(dt)) return std::unexpected(TcaError::invalid_input("tca_time", "not finite"));

    // Taken at the epoch, not at the approach, since that is where the input state and covariance
    // are given.
    auto transform = teme_to_gcrs_state_transform_at(epoch_whole, epoch_fraction);
    if (!transform) return std::unexpected(std::move(transform.error()));
    // The record is const, so SGP4 works on a copy. Zero time since epoch yields the state to
    // which covariance0 belongs.
    sgp4::ElsetRec copy = record;
    auto teme = sgp4::propagate_satrec(copy, 0.0);
    if (!teme) return std::unexpected(TcaError::propagation(object, std::move(teme.error())));

    // The map of a state (r, v) in blocks: R and zero in the upper row, the rate of R and R in the
    // lower one. The upper right block keeps the zero from the initializer, because the new
    // position does not depend on velocity. The rate block carries position uncertainty into
    // velocity uncertainty.
    covariance::Matrix6 t{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            t[i][j] = transform->rotation[i][j];
            t[i + 3][j] = transform->rotation_rate[i][j];
            t[i + 3][j + 3] = transform->rotation[i][j];
        }
    }
    auto p0 = covariance::propagate_with_stm(covariance0, t);
    if (!p0) {
        return std::unexpected(TcaError::covariance_propagation(
            object, std::string("initial TEME->GCRS covariance transform failed: ") + covariance6_reason(p0.error())));
    }
    // The same map as the matrix above, written out for the state: r becomes R r, and v becomes
    // the rate of R times r plus R v. A change to one of the two must be made to the other.
    const Vec3 r = rotate(transform->rotation, teme->position_km);
    const Vec3 rate_part = rotate(transform->rotation_rate, teme->position_km);
    const Vec3 turned = rotate(transform->rotation, teme->velocity_km_s);
    const Vec3 v = {rate_part[0] + turned[0], rate_part[1] + turned[1], rate_part[2] + turned[2]};

    // Time runs in seconds since the element-set epoch.
    const prop::StatePropagator propagator = propagator_for(settings, prop::CartesianState{0.0, r, v});
    prop::CovarianceOptions options;
    options.process_noise = settings.process_noise;
    // One epoch is requested, so the first node of the ephemeris is the one read below.
    const double epochs[1] = {dt};
    auto ephemeris = prop::propagate_covariance(propagator, {*p0, covariance::CovarianceFrame::Inertial}, epochs,
                                                options);
    if (!ephemeris) return std::unexpected(TcaError::covariance_propagation(object, ephemeris.error().display()));
    const auto& c = ephemeris->nodes.front().covariance;
    Mat3 out{};
    // Rows and columns 0 to 2 of the 6x6 matrix are position; the velocity and cross terms are
    // dropped here, after they have shaped the result during the propagation.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) out[i][j] = c[i][j];
    return out;
}

std::expected<TcaConjunction, TcaError> tca_collision_probability_with_propagated_covariance(
    const Satellite& primary, const Satellite& secondary, const TcaCandidate& candidate,
    const TcaPropagatedCovarianceOptions& options) {
    // Rejects a bad candidate before two costly integrations are started, and before its date is
    // used.
    if (auto checked = check_tca_candidate(candidate); !checked) return std::unexpected(std::move(checked.error()));
    const JulianDate at = candidate.tca_time;
    auto p1 = propagate_position_covariance_to_tca(primary.record(), TcaObject::Primary, options.primary_covariance0,
                                                   options.settings, at.whole, at.fraction);
    if (!p1) return std::unexpected(std::move(p1.error()));
    auto p2 = propagate_position_covariance_to_tca(secondary.record(), TcaObject::Secondary,
                                                   options.secondary_covariance0, options.settings, at.whole,
                                                   at.fraction);
    if (!p2) return std::unexpected(std::move(p2.error()));
    // The candidate supplies the encounter itself; the propagated matrices supply only the
    // uncertainty. The options are filled by position, so their order must follow the members of
    // TcaPcOptions.
    return tca_collision_probability(candidate,
                                     TcaPcOptions{options.settings.hard_body_radius_km, *p1, *p2, options.settings.method});
}

std::expected<std::vector<TcaConjunction>, TcaError> find_tca_conjunctions_with_propagated_covariance(
    const Satellite& primary, const Satellite& secondary, const TcaPropagatedCovarianceOptions& options,
    JulianDate window_start, JulianDate window_end, double coarse_step_seconds, double time_tolerance_seconds) {
    // An empty window or one without minima yields an empty list, and the covariances are then not
    // looked at, so a bad one goes unreported.
    auto candidates =
        find_tca_candidates(primary, secondary, window_start, window_end, coarse_step_seconds, time_tolerance_seconds);
    if (!candidates) return std::unexpected(std::move(candidates.error()));
    std::vector<TcaConjunction> out;
    out.reserve(candidates->size());
    for (const TcaCandidate& c : *candidates) {
        // Each approach integrates both covariances from their epochs: a
        // long window holds many, and a caller may stop between them.
        interrupt::poll();
        auto one = tca_collision_probability_with_propagated_covariance(primary, secondary, c, options);
        if (!one) return std::unexpected(std::move(one.error()));
        out.push_back(*one);
    }
    return out;
}

std::expected<std::vector<TcaConjunction>, TcaError> find_tca_conjunctions_with_propagated_covariance_from_tles(
    TcaTle primary, TcaTle secondary, const TcaPropagatedCovarianceOptions& options, JulianDate window_start,
    JulianDate window_end, double coarse_step_seconds, double time_tolerance_seconds) {
    auto p = tca_satellite(primary.line1, primary.line2, TcaObject::Primary);
    if (!p) return std::unexpected(std::move(p.error()));
    auto s = tca_satellite(secondary.line1, secondary.line2, TcaObject::Secondary);
    if (!s) return std::unexpected(std::move(s.error()));
    return find_tca_conjunctions_with_propagated_covariance(*p, *s, options, window_start, window_end,
                                                            coarse_step_seconds, time_tolerance_seconds);
}

// The two spans run in parallel: secondary_index selects the satellite from one and its covariance
// from the other, so entry i of both must be the same object and each index must lie below both
// sizes. Several hits may share an index when one secondary comes close more than once.
std::expected<std::vector<TcaScreeningConjunctionHit>, TcaError> screening_hits_to_propagated_covariance_conjunctions(
    const Satellite& primary, const Covariance6& primary_covariance0, std::span<const Satellite> secondaries,
    std::span<const TcaTleWithCovariance> secondary_entries, std::span<const TcaScreeningHit> hits,
    const TcaPropagationSettings& settings) {
    std::vector<TcaScreeningConjunctionHit> out;
    out.reserve(hits.size());
    for (const TcaScreeningHit& hit : hits) {
        interrupt::poll();
        const std::size_t i = hit.secondary_index;
        // Rebuilt for each hit because the secondary's covariance changes; settings and the
        // primary's covariance are copied in unchanged.
        const TcaPropagatedCovarianceOptions options{settings, primary_covariance0, secondary_entries[i].covariance0};
        auto one = tca_collision_probability_with_propagated_covariance(primary, secondaries[i], hit.candidate, options);
        if (!one) return std::unexpected(std::move(one.error()));
        out.push_back(TcaScreeningConjunctionHit{i, *one});
    }
    return out;
}

std::expected<std::vector<TcaScreeningConjunctionHit>, TcaError>
screen_tca_conjunctions_with_propagated_covariance_from_tle_catalog(
    const TcaTleWithCovariance& primary, std::span<const TcaTleWithCovariance> secondaries, JulianDate window_start,
    JulianDate window_end, const TcaPropagationSettings& settings, bool parallel, double miss_distance_threshold_km,
    double coarse_step_seconds, double time_tolerance_seconds) {
    // Element sets are parsed before the window is checked, so an unusable line is reported ahead
    // of a bad window or threshold.
    auto p = tca_satellite(primary.line1, primary.line2, TcaObject::Primary);
    if (!p) return std::unexpected(std::move(p.error()));
    // Yields one satellite per entry in the order of secondaries, which is what lets a hit's index
    // address both lists below.
    auto catalogue = satellites_from_tles_with_covariance(secondaries);
    if (!catalogue) return std::unexpected(std::move(catalogue.error()));
    // The parallel flag affects this search alone; the covariance stage that follows goes through
    // the hits one after another.
    auto hits = screen_tca_candidates_batched(*p, *catalogue, parallel, window_start, window_end,
                                              miss_distance_threshold_km, coarse_step_seconds, time_tolerance_seconds);
    if (!hits) return std::unexpected(std::move(hits.error()));
    return screening_hits_to_propagated_covariance_conjunctions(*p, primary.covariance0, *catalogue, secondaries, *hits,
                                                                settings);
}

std::expected<std::vector<TcaScreeningConjunctionHit>, TcaError>
screen_tca_conjunctions_with_propagated_covariance_from_tle_catalog_serial(
    const TcaTleWithCovariance& primary, std::span<const TcaTleWithCovariance> secondaries, JulianDate window_start,
    JulianDate window_end, const TcaPropagationSettings& settings, double miss_distance_threshold_km,
    double coarse_step_seconds, double time_tolerance_seconds) {
    return screen_tca_conjunctions_with_propagated_covariance_from_tle_catalog(
        primary, secondaries, window_start, window_end, settings, false, miss_distance_threshold_km,
        coarse_step_seconds, time_tolerance_seconds);
}

}  // namespace veldrian_core::astro::tca
