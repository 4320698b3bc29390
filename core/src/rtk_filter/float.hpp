// The static batch float baseline: one rover-minus-base baseline and one
// real-valued double-difference ambiguity (metres) per listed id, from all
// epochs at once, by Gauss-Newton on the double-difference code and phase
// rows, each block of rows sharing a reference weighted with its full
// correlated covariance.
//
// `solve_float_baseline` hands the request to the estimation dispatcher
// under the RTK reference strategy, whose RTK-float arm runs `run_float`.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "astro/math/linear.hpp"
#include "estimation/substrate/normal.hpp"
#include "quality/geometry_quality.hpp"
#include "rtk_filter/impossible_input.hpp"
#include "rtk_filter/reference_change.hpp"
#include "rtk_filter/rows.hpp"

namespace veldrian_core::rtk_filter::float_baseline {

using rows::RowContext;

struct RtkFloatOptions {
    double position_tol_m = 0.0001;
    double ambiguity_tol_m = 0.0001;
    std::uint64_t max_iterations = 10;
    friend bool operator==(const RtkFloatOptions&, const RtkFloatOptions&) = default;
};

struct FloatResidual {
    std::string satellite_id;
    std::string reference_satellite_id;
    AmbiguityId ambiguity_id;  // double difference
    std::uint64_t epoch_index = 0;
    double code_m = 0.0;
    double phase_m = 0.0;
    double code_sigma_m = 0.0;
    double phase_sigma_m = 0.0;
    double code_normalized = 0.0;
    double phase_normalized = 0.0;
    friend bool operator==(const FloatResidual&, const FloatResidual&) = default;
};

struct FloatBaselineSolution {
    std::vector<std::pair<AmbiguityId, double>> ambiguities_m;  // in the order of the ids
    std::vector<double> ambiguity_covariance;                   // n x n row-major
    std::vector<double> ambiguity_information;                  // its inverse
    std::vector<FloatResidual> residuals;
    quality::GeometryQuality geometry_quality;
    Vec3 baseline_m{};
    std::array<std::array<double, 3>, 3> baseline_covariance{};
    std::uint64_t iterations = 0;
    double code_rms_m = 0.0;
    double phase_rms_m = 0.0;
    double weighted_rms_m = 0.0;
    // Weighted squared residuals in the double-difference covariance and
    // their redundancy (rows less unknowns): the overall model test.
    double chi_square = 0.0;
    double redundancy = 0.0;
    // The code rows' part of chi_square, and how many they are: where the
    // codes persist over the whole window the codes alone place the
    // baseline, and their own fit, not the one the phases dilute, says how
    // well.
    double code_chi_square = 0.0;
    std::size_t code_rows = 0;
    // How much the epochs' serially correlated code errors widen the
    // covariance above (1 when they are independent).
    double serial_variance_factor = 1.0;
    // ... and what an error persisting as the prior assumes would give them.
    double prior_serial_variance_factor = 1.0;
    std::uint64_t n_observations = 0;
    // Every reference row after the first of its constellation, where it
    // begins (the reference is read from the epochs' rows).
    std::vector<ReferenceChange> reference_changes;
    bool converged = false;
    bool iteration_limit_reached = false;
    friend bool operator==(const FloatBaselineSolution&, const FloatBaselineSolution&) = default;
};

namespace float_error {
struct MissingSystemReference {
    std::string system;
    friend bool operator==(const MissingSystemReference&, const MissingSystemReference&) = default;
};
struct MissingAmbiguityColumn {
    AmbiguityId ambiguity_id;
    friend bool operator==(const MissingAmbiguityColumn&, const MissingAmbiguityColumn&) = default;
};
struct InvalidInput {
    std::string_view field;
    RtkInputErrorKind kind = RtkInputErrorKind::NotFinite;
    friend bool operator==(const InvalidInput&, const InvalidInput&) = default;
};
struct SingularGeometry {
    friend bool operator==(const SingularGeometry&, const SingularGeometry&) = default;
};
struct IncompleteResidualPair {
    friend bool operator==(const IncompleteResidualPair&, const IncompleteResidualPair&) = default;
};
struct ReceiverAntenna {
    antenna::ReceiverAntennaError error;
    friend bool operator==(const ReceiverAntenna&, const ReceiverAntenna&) = default;
};
}  // namespace float_error

struct FloatSolveError {
    std::variant<float_error::MissingSystemReference, float_error::MissingAmbiguityColumn, float_error::InvalidInput,
                 float_error::SingularGeometry, float_error::IncompleteResidualPair, float_error::ReceiverAntenna,
                 ImpossibleInput>
        value;
    // "missing_system_reference", "missing_ambiguity_column", "invalid_input",
    // "singular_geometry", "incomplete_residual_pair", "receiver_antenna",
    // "impossible_input"
    std::string_view kind_name() const;
    std::string message() const;
    static FloatSolveError from_rows(rows::DdRowError error);
    friend bool operator==(const FloatSolveError&, const FloatSolveError&) = default;
};

// Every buffer of one solve, reused across its iterations.
struct FloatSolveScratch {
    rows::EpochRowsScratch epoch_rows;
    std::vector<rows::DdRowScratch> rows;  // collected over the epochs
    std::size_t rows_used = 0;
    std::vector<std::size_t> order;
    std::vector<std::size_t> members;
    std::vector<double> normal;
    std::vector<double> rhs;
    estimation::substrate::normal::BlockFoldScratch fold;
    astro::math::linear::FlatNormalSolveScratch solve;
    astro::math::linear::FlatLinearScratch linear;
    std::vector<double> n_bb, n_ba, n_aa, x, reduced, covariance, information, state_covariance;

    std::span<const rows::DdRowScratch> collected() const { return {rows.data(), rows_used}; }
};

// The references the epochs' rows take, epoch after epoch, and where each
// takes over from the one before. The double differences against a new
// reference are other integers than those against the one before; rows
// whose ids are bare satellite tokens would name both alike ("G05" against
// either), so a later reference whose id is bare takes the epoch it serves
// from into its id where the ids its span forms repeat ids formed before it.
// A caller who named the later span's ids apart is served as it named them.
// `qualified` says whether any id changed.
struct ReferenceSpans {
    std::vector<ReferenceChange> changes;  // in epoch order
    bool qualified = false;
};
ReferenceSpans distinguish_reference_spans(std::vector<model::Epoch>& epochs);

// The ids to solve for once `distinguish_reference_spans` changed ids: the
// caller's, less those the epochs observed only before, then the new ones in
// the order the epochs first observe them.
std::vector<AmbiguityId> distinguished_ids(std::span<const AmbiguityId> ids, std::span<const model::Epoch> before,
                                           std::span<const model::Epoch> after);

// A base no receiver can occupy, or an epoch no receivers can observe.
std::optional<FloatSolveError> impossible_input_fault(const Vec3& base, std::span<const model::Epoch> epochs);

std::expected<FloatBaselineSolution, FloatSolveError> solve_float_baseline(
    std::span<const model::Epoch> epochs, const Vec3& base, std::span<const AmbiguityId> ambiguity_ids,
    const Vec3& initial_baseline_m, const model::RtkMeasurementModel& model, const RtkFloatOptions& options,
    const std::pair<antenna::ReceiverAntennaCalibration, antenna::ReceiverAntennaCalibration>* receiver_antenna,
    FloatSolveScratch* scratch = nullptr);

// Every value the scratch holds is rewritten before it is read, so a warm
// scratch gives the results of a fresh one.
std::expected<FloatBaselineSolution, FloatSolveError> run_float(const RowContext& context,
                                                                std::span<const model::Epoch> epochs,
                                                                std::span<const AmbiguityId> ambiguity_ids,
                                                                const Vec3& initial_baseline_m,
                                                                const RtkFloatOptions& options,
                                                                FloatSolveScratch& scratch);

// The options in order; the first failure.
std::optional<FloatSolveError> check_float_options(const RtkFloatOptions& options);

// Rows of every epoch at the state (baseline, then ambiguities), collected
// into the scratch.
std::expected<void, FloatSolveError> build_float_rows(const RowContext& context, std::span<const model::Epoch> epochs,
                                                      std::span<const AmbiguityId> ambiguity_ids,
                                                      std::span<const double> state, FloatSolveScratch& scratch);

// N and b of V unknowns from the collected rows, block by block.
bool float_normal_equations(std::size_t unknowns, FloatSolveScratch& scratch);

std::expected<FloatBaselineSolution, FloatSolveError> finalize_float_baseline(
    const RowContext& context, std::span<const model::Epoch> epochs, std::span<const AmbiguityId> ambiguity_ids,
    std::span<const double> state, std::uint64_t iterations, bool converged, FloatSolveScratch& scratch);

// One entry per code/phase pair; IncompleteResidualPair otherwise.
std::expected<std::vector<FloatResidual>, FloatSolveError> float_residuals(std::span<const rows::DdRowScratch> rows);

// sqrt of the mean squared code and phase residuals over the pairs, and of
// the mean of (prefit * weight)^2 over all rows.
struct ResidualRms {
    double code_m = 0.0;
    double phase_m = 0.0;
    double weighted_m = 0.0;
};
ResidualRms residual_rms(std::span<const FloatResidual> residuals, std::span<const rows::DdRowScratch> rows);

// The top-left 3 x 3 block of a V x V row-major matrix.
std::optional<std::array<std::array<double, 3>, 3>> baseline_covariance_from_state_covariance(
    std::span<const double> covariance, std::size_t unknowns);

// The geometry record of an m x V design and the inverse normal matrix Q;
// none when the design is rank deficient or has no positive singular value.
std::optional<quality::GeometryQuality> float_geometry_quality(std::span<const rows::DdRowScratch> rows,
                                                               std::size_t unknowns, std::span<const double> q);
// The same record from the design's largest and smallest singular values
// and the trace of Q.
std::optional<quality::GeometryQuality> geometry_quality_from_extremes(double largest, double smallest,
                                                                       std::size_t rows, std::size_t unknowns,
                                                                       double trace);

// Orders the collected rows by (epoch, code before phase, reference token)
// and folds each block of equal keys, its members ordered by satellite
// token. False when a block covariance cannot be inverted.
bool fold_dd_blocks(std::span<const rows::DdRowScratch> rows, std::size_t unknowns, std::vector<double>& normal,
                    std::vector<double>& rhs, std::vector<std::size_t>& order, std::vector<std::size_t>& members,
                    estimation::substrate::normal::BlockFoldScratch& fold);

// Copies a row into a reused slot (its texts and design keep their buffers).
void copy_row(rows::DdRowScratch& dst, const rows::DdRowScratch& src);

}  // namespace veldrian_core::rtk_filter::float_baseline
