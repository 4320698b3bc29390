// The collision probability at closest approach from each object's 6x6
// covariance at its own element-set epoch: the covariance and the SGP4
// epoch state are turned from TEME into GCRS, carried numerically to the
// approach, and the position block enters the probability.
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "astro/propagator/covariance_transport.hpp"
#include "astro/tca/tca.hpp"

namespace veldrian_core::astro::tca {

// What every propagation of one call shares: the settings without the two
// initial covariances.
struct TcaPropagationSettings {
    std::optional<propagator::ProcessNoise> process_noise;
    propagator::ForceModelKind force_model;
    // Tolerances, step sizes and the step budget of one propagation.
    propagator::IntegratorOptions options;
    double hard_body_radius_km = 0.0;
    propagator::IntegratorKind integrator = propagator::IntegratorKind::DP54;
    PcMethod method = PcMethod::FosterEqualArea;
};

// The covariances are TEME, km and km/s, at each object's element-set epoch.
struct TcaPropagatedCovarianceOptions {
    TcaPropagationSettings settings;
    covariance::Covariance6 primary_covariance0;
    covariance::Covariance6 secondary_covariance0;
};

// The GCRS position covariance (km^2) of `object` at the approach (whole,
// fraction), carried from its element-set epoch.
std::expected<Mat3, TcaError> propagate_position_covariance_to_tca(const sgp4::ElsetRec& record, TcaObject object,
                                                                   const covariance::Covariance6& covariance0,
                                                                   const TcaPropagationSettings& settings,
                                                                   double tca_whole, double tca_fraction);

// Candidate checks first, then the primary's propagation, then the
// secondary's.
std::expected<TcaConjunction, TcaError> tca_collision_probability_with_propagated_covariance(
    const Satellite& primary, const Satellite& secondary, const TcaCandidate& candidate,
    const TcaPropagatedCovarianceOptions& options);

std::expected<std::vector<TcaConjunction>, TcaError> find_tca_conjunctions_with_propagated_covariance(
    const Satellite& primary, const Satellite& secondary, const TcaPropagatedCovarianceOptions& options,
    JulianDate window_start, JulianDate window_end, double coarse_step_seconds, double time_tolerance_seconds);
std::expected<std::vector<TcaConjunction>, TcaError> find_tca_conjunctions_with_propagated_covariance_from_tles(
    TcaTle primary, TcaTle secondary, const TcaPropagatedCovarianceOptions& options, JulianDate window_start,
    JulianDate window_end, double coarse_step_seconds, double time_tolerance_seconds);

// Every hit is evaluated afresh: the primary is propagated again for each.
std::expected<std::vector<TcaScreeningConjunctionHit>, TcaError> screening_hits_to_propagated_covariance_conjunctions(
    const Satellite& primary, const covariance::Covariance6& primary_covariance0,
    std::span<const Satellite> secondaries, std::span<const TcaTleWithCovariance> secondary_entries,
    std::span<const TcaScreeningHit> hits, const TcaPropagationSettings& settings);

std::expected<std::vector<TcaScreeningConjunctionHit>, TcaError>
screen_tca_conjunctions_with_propagated_covariance_from_tle_catalog(
    const TcaTleWithCovariance& primary, std::span<const TcaTleWithCovariance> secondaries, JulianDate window_start,
    JulianDate window_end, const TcaPropagationSettings& settings, bool parallel, double miss_distance_threshold_km,
    double coarse_step_seconds, double time_tolerance_seconds);
std::expected<std::vector<TcaScreeningConjunctionHit>, TcaError>
screen_tca_conjunctions_with_propagated_covariance_from_tle_catalog_serial(
    const TcaTleWithCovariance& primary, std::span<const TcaTleWithCovariance> secondaries, JulianDate window_start,
    JulianDate window_end, const TcaPropagationSettings& settings, double miss_distance_threshold_km,
    double coarse_step_seconds, double time_tolerance_seconds);

}  // namespace veldrian_core::astro::tca
