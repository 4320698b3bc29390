// The value the sequential RTK filter carries from epoch to epoch: the
// rover-minus-base baseline and the single-difference carrier ambiguities
// (metres), the information matrix of both (baseline columns first, then the
// ambiguities in the order they entered), the reference ambiguity of every
// satellite system, and the double differences held as integers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <expected>

#include "rtk_filter/model.hpp"
#include "rtk_filter/serial.hpp"
#include "rtk_filter/variance_components.hpp"
#include "validate/field_error.hpp"

namespace veldrian_core::rtk_filter::state {

enum class FilterStateErrorKind : std::uint8_t {
    Length,
    NonFinite,
    NotPositive,
    NotSymmetric,
    NotPositiveSemidefinite,
    DimensionOverflow,
};

// "length", "non_finite", ..., "dimension_overflow".
std::string_view filter_state_error_kind_text(FilterStateErrorKind kind);

struct FilterStateValidationError {
    std::string_view field;  // static text
    FilterStateErrorKind kind = FilterStateErrorKind::NonFinite;
    std::size_t expected = 0;  // Length only
    std::size_t actual = 0;    // Length only
    std::string message() const;
    friend bool operator==(const FilterStateValidationError&, const FilterStateValidationError&) = default;
};

struct FilterState {
    std::uint16_t version = 3;
    Vec3 baseline_m{};
    std::vector<std::string> sd_ambiguity_ids;
    std::vector<double> sd_ambiguities_m;
    std::vector<double> information;  // n x n row-major, n = 3 + ambiguities
    double ambiguity_prior_sigma_m = 0.0;
    std::map<std::string, std::string> references;  // system letter -> reference ambiguity id
    std::map<std::string, std::int64_t> fixed_cycles;
    std::map<std::string, double> fixed_m;
    std::size_t epoch_count = 0;
    // The overall model test of the arc so far: the float updates' weighted
    // squared residuals and their redundancy, summed over the epochs.
    double model_chi_square = 0.0;
    double model_redundancy = 0.0;
    // The serial correlation of the float updates' code residuals.
    fix_validation::SerialCorrelation serial;
    // The float updates' code and phase residuals, each kind apart.
    fix_validation::VarianceComponents components;
    // The weight every epoch's pin of a reference added to its diagonal, by
    // single-difference id: what leaves the information when the
    // constellation's reference moves to another satellite.
    std::map<std::string, double> pins;
    // Pieces of a phase that unflagged jumps put off every whole number of
    // cycles from the whole piece they came from: the jumps' sum, in cycles,
    // and its variance. Their ambiguities are no integers and are never
    // fixed; a later jump may make a piece whole again.
    struct FractionalPiece {
        double cycles = 0.0;
        double variance_cycles2 = 0.0;
        friend bool operator==(const FractionalPiece&, const FractionalPiece&) = default;
    };
    std::map<std::string, FractionalPiece> fractional_pieces;
    // The held solution's weighted squared residuals and their degrees of
    // freedom, each kind apart, summed over the epochs the same held set has
    // held (`held_set` names it): each epoch alone may leave a wrong set
    // unchallenged, the epochs together do not.
    struct HeldEvidence {
        std::uint64_t held_set = 0;
        std::size_t epochs = 0;
        double code_chi_square = 0.0, code_dof = 0.0;
        double phase_chi_square = 0.0, phase_dof = 0.0;
        friend bool operator==(const HeldEvidence&, const HeldEvidence&) = default;
    };
    HeldEvidence held_evidence;
    // What the held integers' phases showed of the atmosphere between the
    // receivers over the epochs they were held: their squares weighted by
    // the atmosphere and noise the rows allow, the degrees of freedom the
    // baseline left them, and the time they span. It outlives holds that
    // slips or a new datum end, and goes with holds a test finds wrong.
    struct HeldAtmosphere {
        double weighted = 0.0;
        double degrees = 0.0;
        std::size_t epochs = 0;
        double span_s = 0.0;
        friend bool operator==(const HeldAtmosphere&, const HeldAtmosphere&) = default;
    };
    HeldAtmosphere held_atmosphere;
    // The phases carried now went through an epoch whose phases could not
    // check one another: a slip there passed unseen into the float.
    bool phases_unchecked = false;
    // The last search without holds refused integers the float ranked
    // first because the float lies off them, or they put the baseline
    // outside the float's region: the float is bent.
    bool float_off_integers = false;
    // The pieces (satellite, id) of the last full set searched without holds
    // and refused, and whether its float lay off its best integers (bent)
    // rather than the ratio test alone refusing it.
    std::vector<std::pair<std::string, std::string>> refused_set;
    bool refused_set_bent = false;
    // The integers of a first fix too weakly checked to report, for the next
    // epoch to find again.
    std::map<std::string, std::int64_t> pending_first_fix;
    // The satellites whose phase the last epoch's screen set aside as an
    // outlier of its own.
    std::vector<std::string> phase_outliers;
    // The phase residuals of the last screened epoch at its solution, by
    // double difference and reference satellite, and the count of the epoch
    // they are for (the next one): a misfit the epoch before already showed
    // built up over the epochs, no jump at this one made it.
    std::map<std::string, double> last_phase_residuals_m;
    std::size_t last_phase_residuals_for = 0;
    // The change of each carried phase's residual since the epoch before,
    // less what the baseline's move takes up, over the stated noise of both
    // epochs: weighted squares and their redundancy, summed over the arc.
    // The atmosphere that inflates the phases' own residuals on a long
    // baseline is not in them.
    double phase_change_chi_square = 0.0;
    double phase_change_redundancy = 0.0;
    // The line of sight of each carried piece's satellite at its first
    // phase row (of a reference's piece, the reference's), by piece. A float
    // ambiguity averages the atmosphere over the turn of its own track,
    // which the epoch's rows alone cannot show: they hold one epoch of it.
    std::map<std::string, std::array<double, 3>> first_line_of_sight;
    // The line of sight of each satellite at the first phase row of its
    // unbroken track, by satellite, whatever pieces and references the
    // track went through: a baseline held still averages the delays over
    // the turn of the satellites' tracks, which a new piece does not undo.
    std::map<std::string, std::array<double, 3>> first_sight;

    static std::expected<FilterState, FilterStateValidationError> create(std::map<std::string, std::string> references,
                                                                        const Vec3& baseline_m,
                                                                        double baseline_prior_sigma_m,
                                                                        double ambiguity_prior_sigma_m);
    friend bool operator==(const FilterState&, const FilterState&) = default;
};

// Enters the ambiguity with its prior if the id is new; a known id keeps its
// estimate and information.
void ensure_ambiguity(FilterState& state, std::string_view id, double initial_m);

// Whether the piece `id` holds its constellation's datum.
bool holds_datum(const FilterState& state, std::string_view id);

// Whether the piece `id` is one of the refused set's record.
bool in_refused_set(const FilterState& state, std::string_view id);

// Value of a minus value of b; none when either id is absent.
std::optional<double> dd_ambiguity_m(const FilterState& state, std::string_view id_a, std::string_view id_b);

// The checks the epoch update runs first, in order.
std::optional<FilterStateValidationError> validate_for_update(const FilterState& state);

// Symmetry and positive semidefiniteness of an n x n row-major matrix, within
// max(1e-6 * max(1, largest |entry|), 0.25).
std::optional<FilterStateValidationError> validate_information_matrix(std::span<const double> values, std::size_t n);

// Jacobi eigenvalue iteration on the symmetric n x n row-major matrix `a`,
// in place: at most max(16 n^2, 32) rotations, each on the first largest
// off-diagonal element of the upper triangle, stopping once that element is
// at most `tolerance` or exactly zero. The eigenvalues are left on the
// diagonal.
void jacobi_diagonalize(std::span<double> a, std::size_t n, double tolerance);
// One rotation that zeroes the off-diagonal pair (p, q), p < q.
void jacobi_rotate(std::span<double> a, std::size_t n, std::size_t p, std::size_t q);

// Only the not-finite and not-positive kinds reach the filter.
FilterStateValidationError map_state_field_error(const validate::FieldError& error);

}  // namespace veldrian_core::rtk_filter::state
