// The static RTK baseline with integer ambiguities: a float solve, a screen
// of its residuals that can exclude a satellite and start again, the integer
// search with optional partial fixing, and an iterative re-solve with the
// chosen integers held.
//
// `solve_fixed_baseline_validated` hands the request to the estimation
// dispatcher as the RTK validated-fixed strategy, whose arm is
// `run_validated_fixed`; `solve_fixed_baseline_with_normal` is the fixed
// step on its own.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "estimation/strategies/recipe.hpp"
#include "rtk_filter/fix_validation.hpp"
#include "rtk_filter/fixed_error.hpp"
#include "rtk_filter/float.hpp"
#include "rtk_filter/search.hpp"

namespace veldrian_core::rtk_filter::fixed {

using float_baseline::FloatBaselineSolution;
using float_baseline::FloatResidual;
using float_baseline::RtkFloatOptions;
using model::Epoch;

struct RtkFixedOptions {
    double position_tol_m = 0.0001;
    double ambiguity_tol_m = 0.0001;
    std::uint64_t max_iterations = 10;
    double ratio_threshold = 3.0;
    // On by default, as in the sequential filter: one ambiguity the data
    // cannot pin (a short or low track) must not hold back the rest.
    bool partial_ambiguity_resolution = true;
    std::uint64_t partial_min_ambiguities = 1;
    // Off where a caller reads the integers alone and never the position
    // they fix (the wide lanes the geometry confirms): the position's
    // precision then promises nothing to anyone.
    bool fixed_position_gate = true;
    // One sigma, metres, of how far in height the float's code rows may place
    // the rover from where its phases do, whatever the session's length: a
    // bias along the base's up moves every double difference as the height
    // does, so no residual shows it (the narrow-lane arc, whose code rows are
    // wide-lane phases: UnmodelledAtmosphere::with_float_height_sigma). It
    // widens the float region and the float's stated covariance only.
    double float_height_sigma_m = 0.0;
    friend bool operator==(const RtkFixedOptions&, const RtkFixedOptions&) = default;
};

struct RtkResidualValidationOptions {
    std::optional<double> threshold_sigma;  // absent: no screen
    std::uint64_t max_exclusions = 0;
    friend bool operator==(const RtkResidualValidationOptions&, const RtkResidualValidationOptions&) = default;
};

struct ResidualValidationMeta {
    std::vector<std::string> excluded_satellites;  // ascending, distinct
    std::vector<ResidualValidationOutlier> outliers;  // in exclusion order
    double threshold_sigma = 0.0;
    std::uint64_t max_exclusions = 0;
    friend bool operator==(const ResidualValidationMeta&, const ResidualValidationMeta&) = default;
};

struct FixedBaselineSolution {
    search::IntegerSearchMeta search;
    std::vector<std::pair<AmbiguityId, double>> float_ambiguities_m;  // the free ones, in free order
    std::vector<std::pair<AmbiguityId, std::int64_t>> fixed_cycles;   // ascending
    std::vector<std::pair<AmbiguityId, double>> fixed_ambiguities_m;  // ascending
    std::vector<FloatResidual> residuals;
    Vec3 baseline_m{};
    std::array<std::array<double, 3>, 3> baseline_covariance{};
    std::uint64_t iterations = 0;
    double code_rms_m = 0.0;
    double phase_rms_m = 0.0;
    double weighted_rms_m = 0.0;
    std::uint64_t n_observations = 0;
    bool converged = false;
    bool iteration_limit_reached = false;
    friend bool operator==(const FixedBaselineSolution&, const FixedBaselineSolution&) = default;
};

// What the sequential screen left out of a batch, as (epoch index,
// satellite): codes and phases that weigh nothing, phases that start a new
// ambiguity.
struct ScreenRecord {
    std::vector<std::pair<std::size_t, std::string>> code_outliers;
    std::vector<std::pair<std::size_t, std::string>> phase_outliers;
    std::vector<std::pair<std::size_t, std::string>> phase_slips;
    friend bool operator==(const ScreenRecord&, const ScreenRecord&) = default;
};

struct ValidatedFixedBaselineSolution {
    FixedBaselineSolution fixed;
    FloatBaselineSolution float_solution;  // of the last attempt
    std::vector<AmbiguityId> ambiguity_ids;
    std::map<AmbiguityId, std::string> ambiguity_satellites;
    std::optional<ResidualValidationMeta> residual_validation;  // exactly when a threshold is set
    ScreenRecord screen;
    // Every reference row after the first of its constellation, where it
    // begins (the reference is read from the epochs' rows).
    std::vector<ReferenceChange> reference_changes;
    friend bool operator==(const ValidatedFixedBaselineSolution&, const ValidatedFixedBaselineSolution&) = default;
};

// The baseline a validated solve answers with and its covariance: the fixed
// re-solve's when the integers passed the ratio test, otherwise the float
// solve's (a re-solve held on rejected integers is no answer).
const Vec3& reported_baseline_m(const ValidatedFixedBaselineSolution& solution);
const std::array<std::array<double, 3>, 3>& reported_baseline_covariance(
    const ValidatedFixedBaselineSolution& solution);

// The request of the validated solve; everything is borrowed for the call.
struct ValidatedFixedRequest {
    std::span<const Epoch> epochs;
    std::span<const AmbiguityId> ambiguity_ids;
    const std::map<AmbiguityId, std::string>* ambiguity_satellites = nullptr;
    const std::map<AmbiguityId, double>* wavelengths_m = nullptr;
    const std::map<AmbiguityId, double>* offsets_m = nullptr;
    model::RtkMeasurementModel model;
    Vec3 base{};
    RtkFloatOptions float_options;
    RtkFixedOptions fixed_options;
    std::span<const std::string> float_only_systems;
    Vec3 initial_baseline_m{};
    RtkResidualValidationOptions residual_validation;
    const std::pair<antenna::ReceiverAntennaCalibration, antenna::ReceiverAntennaCalibration>* receiver_antenna =
        nullptr;
};

// The per-ambiguity tables of the fixed step.
struct FixedContext {
    std::span<const AmbiguityId> ambiguity_ids;
    const std::map<AmbiguityId, std::string>* ambiguity_satellites = nullptr;
    const std::map<AmbiguityId, double>* wavelengths_m = nullptr;
    const std::map<AmbiguityId, double>* offsets_m = nullptr;
    std::span<const std::string> float_only_systems;
};

// What the fixed step takes of the float solution: its ambiguities start the
// search, the rest validates a fix.
struct FloatPrior {
    std::span<const std::pair<AmbiguityId, double>> ambiguities_m;
    std::span<const float_baseline::FloatResidual> residuals;
    std::span<const double> ambiguity_covariance;  // n x n row-major
    Vec3 baseline_m{};
    std::array<std::array<double, 3>, 3> baseline_covariance{};
    double chi_square = 0.0;
    double redundancy = 0.0;
    double code_chi_square = 0.0;
    std::size_t code_rows = 0;
    double phase_rms_m = 0.0;
    double serial_variance_factor = 1.0;
    double prior_serial_variance_factor = 1.0;
};
FloatPrior float_prior(const FloatBaselineSolution& solution);

// The tests of a fix, in the order they run. The float's model test as they
// read it, for integers whose shortest wavelength is given:
double shortest_wavelength_m(std::span<const std::pair<AmbiguityId, std::int64_t>> fixed_cycles,
                             const std::map<AmbiguityId, double>& wavelengths_m);
fix_validation::ModelTest fix_model_test(const FloatPrior& prior, double shortest_wavelength_m);
// On the solution with the integers held: the float region, the residuals
// at the fixed solution, the count of integers and the fixed position.
std::optional<std::string> held_solution_gate(const FixedBaselineSolution& out, const FloatPrior& prior,
                                              const fix_validation::DdChiSquares& residuals,
                                              const fix_validation::ModelTest& model,
                                              const fix_validation::UnmodelledAtmosphere& atmosphere,
                                              std::optional<fix_validation::ChiSquare> float_phase = std::nullopt,
                                              double phase_atmosphere_chi_square = 0.0,
                                              double phase_atmosphere_raised = 0.0,
                                              bool position_gate = true,
                                              std::optional<std::array<std::array<double, 3>, 3>> code_information =
                                                  std::nullopt);

// The float answer states the covariance the decision read it by: the
// stated one, scaled by what the residuals and the persistence of their
// errors show (the codes' own where they show more,
// float_agreement::baseline_scale), never below the stated; a float of a
// few hundred epochs at 1 Hz holds the information of a few, and said it
// held them all. Beside that noise it states what the atmosphere between
// the receivers leaves in any float and no residual shows, which hours do
// not average away (on the 51 km pair and its simulated likes 4-5 cm after
// 12 or 24 hours, where the stated covariance shrank to 1-2 mm):
// UnmodelledAtmosphere::float_position_covariance_m2 (each coordinate, and
// the height where the rows keep the wet troposphere; `troposphere_removed`
// as the epochs say). The decision reads the same delays in its own way
// (the searched covariance, the float region, the fixed position's
// allowance).
// `float_height_sigma_m` as RtkFixedOptions::float_height_sigma_m. Given
// the epochs it was solved from, it states also what its satellites' young
// tracks have not averaged of the delays (float_agreement::
// still_float_atmosphere): a batch of minutes 51 km out lay 0.2-0.55 m off
// at up to 1.41 times its three sigmas without it; and what the delays'
// drift along the tracks moves it by, through the batch's own weights.
struct FloatEpochs {
    const rows::RowContext* context = nullptr;
    std::span<const Epoch> epochs;
    std::span<const AmbiguityId> ids;
    const std::map<AmbiguityId, double>* wavelengths_m = nullptr;  // every id L1's where absent
};
void state_float_covariance(FloatBaselineSolution& solution, const Vec3& base_m, bool troposphere_removed,
                            double float_height_sigma_m = 0.0, const FloatEpochs& solved_from = {});
// Whether every epoch had its troposphere taken off (none is left out
// otherwise).
bool troposphere_removed(std::span<const Epoch> epochs);

// A row-builder refusal as the fixed step reports it.
FixedSolveError fixed_error_from_rows(rows::DdRowError error);
// The search's tables and options from the fixed step's (`exhaustive`: the
// exhaustive subsets after the greedy ones); the caller gives the ids, the
// floats and their covariance.
search::FixedSearchInputs search_inputs(const FixedContext& context, const RtkFixedOptions& options, bool exhaustive);

// The numerical policy of the RTK reference strategy (H2 and C4 of its
// recipe); every RTK fixed solve runs the first-tie normal solver under it.
struct FixedPolicy {
    std::uint16_t h2 = 0;
    std::uint8_t c4 = 0;
};

std::expected<ValidatedFixedBaselineSolution, ValidatedFixedSolveError> solve_fixed_baseline_validated(
    const ValidatedFixedRequest& request);

// The arm the dispatcher runs for the request.
std::expected<ValidatedFixedBaselineSolution, ValidatedFixedSolveError> run_validated_fixed(
    const estimation::strategies::StrategyRecipe& recipe, const estimation::strategies::CompactRecipe& compact,
    const ValidatedFixedRequest& request);

std::expected<FixedBaselineSolution, FixedSolveError> solve_fixed_baseline_with_normal(
    const rows::RowContext& row_context, std::span<const Epoch> epochs, const FixedContext& context,
    const FloatPrior& prior, const RtkFixedOptions& options, const FixedPolicy& policy,
    float_baseline::FloatSolveScratch* scratch = nullptr);

struct AmbiguityIndex {
    std::vector<AmbiguityId> ids;  // by satellite text, then id
    std::map<AmbiguityId, std::string> satellites;
};
std::expected<AmbiguityIndex, ValidatedFixedSolveError> baseline_ambiguity_index_core(std::span<const Epoch> epochs);

std::optional<ResidualValidationMeta> residual_validation_meta_core(
    const RtkResidualValidationOptions& options, std::span<const ResidualValidationOutlier> outliers);

void drop_baseline_satellite_core(std::vector<Epoch>& epochs, std::string_view satellite);

using float_baseline::distinguish_reference_spans;
using float_baseline::ReferenceSpans;

// The fixed option checks in order (fields "rtk.fixed.*").
std::optional<FixedSolveError> check_fixed_options(const RtkFixedOptions& options);

// offset + wavelength * integer of every fixed id, ascending.
std::expected<std::vector<std::pair<AmbiguityId, double>>, FixedSolveError> fixed_ambiguities_m(
    const std::map<AmbiguityId, std::int64_t>& fixed, const FixedContext& context);

// The ids, in order, that are not fixed.
std::vector<AmbiguityId> free_ambiguity_ids(std::span<const AmbiguityId> ids,
                                            const std::map<AmbiguityId, std::int64_t>& fixed);

}  // namespace veldrian_core::rtk_filter::fixed
