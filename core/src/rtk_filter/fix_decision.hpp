// Whether an RTK solver reports searched integers as FIXED: the one rule
// every solver asks (the batch solvers and the one calls through the fixed
// solve, the long arc by its blocks, the sequential filter epoch by epoch),
// so that FIXED means the same everywhere and the rule reads in one place.
//
// The ratio test ranks the best integers against the runner-up. Past it the
// rule asks, in this order:
//   1. the model: the float's residuals must leave every integer within half
//      a cycle and be finite;
//   2. whether the data pin the integers: either the bootstrapped success
//      rate under the float's covariance as the residuals widen it (scale,
//      persistence, unmodelled atmosphere) reaches kConfidence, or the data
//      themselves single the integers out: in the metric the residuals
//      allow, the runner-up of the set trails the best by a score gap no
//      search over that many sets would find by chance at kConfidence;
//   3. the solution held on them: it lies within the float's region, its
//      code and phase residuals are what the float's own leave, it rests on
//      kLeastFixedAmbiguities integers at least, and its position is sure to
//      kFixedRadiusM.
// What a session holds enters through the residuals: the independent epochs
// (count over the persistence of their errors) set the metric of step 2,
// the geometry the session turned through shrinks the float's covariance,
// and the float's own code and phase fit is the measure of step 3. Nothing
// in the rule is set for a window of a given length.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include <utility>
#include <vector>

#include "rtk_filter/fix_validation.hpp"
#include "rtk_filter/search.hpp"

namespace veldrian_core::rtk_filter::fix_decision {

namespace fv = fix_validation;

// The searched set as step 2 reads it. `covariance_cycles` is k x k
// row-major in the order of `differences`; `scores` are empty when the set
// is screened before its search (the success rate alone can then pass it).
// `sets_searched` is how many sets the search tried up to this one (1 for a
// full set): a set picked from many is as likely to have passed by chance as
// any of them. A subset is what is left once the differences the full set
// could not agree on are taken out, so the data's test of it must rest on
// more than the subset's own fit: on the geometry the session turned
// through. `turn_rad` is how far the set's geometry turned over the
// session's rows (set_turn_rad; none where the solver does not keep them).
struct SearchedSet {
    std::span<const double> covariance_cycles;
    std::span<const fv::SearchedDifference> differences;
    fv::SearchScores scores;
    std::uint64_t sets_searched = 1;
    bool subset = false;
    std::optional<double> turn_rad;
};

// Integers that are wrong along a direction the geometry does not yet see
// move the baseline and leave the phases fitted; as the satellites move,
// the same integers misfit the phases more and more, and the code over the
// same span averages its multipath down. A turn of 0.01 rad is what the
// differences of GPS satellites make in some three minutes. Windows of a minute or less turn a
// few milliradians, and there subsets the data's test passed lay 0.8-1.8 m
// off (the UPC pair's one-shot windows).
inline constexpr double kLeastTurnRad = 0.01;

// Steps 1 and 2 for the integers a search found: its searched set, the
// integers (`fixed_cycles` ascending), `differences` parallel to the
// searched ids, and how far the set's geometry turned where known.
std::optional<std::string> searched_integers_pinned(const search::IntegerSearchMeta& search,
                                                    std::span<const std::pair<AmbiguityId, std::int64_t>> fixed_cycles,
                                                    std::span<const fv::SearchedDifference> differences,
                                                    const fv::UnmodelledAtmosphere& atmosphere,
                                                    const fv::ModelTest& model, std::optional<double> turn_rad);

// The turn of a set from the line-of-sight difference (the baseline's part
// of a phase row's design) of each difference at its first and at its last
// row: the lower median of their angles. One wrong integer on a short track
// misfits phases the others pin; a wrong set that moves the baseline along
// a direction the geometry hides needs most of the set to turn before it
// shows. None for no differences.
using LineOfSightEnds = std::array<std::array<double, 3>, 2>;
std::optional<double> set_turn_rad(std::vector<LineOfSightEnds> ends);

// How far the geometry of `ids` (double-difference ambiguity ids) turned
// between each one's first and last phase row in `rows`; none when one of
// them has no row.
std::optional<double> set_turn_rad(std::span<const rows::DdRowScratch> rows, std::span<const AmbiguityId> ids);

// Each difference's first and last phase row with a line of sight, read
// once from `rows` (which it borrows), for callers that ask the turn of
// many sets of the same rows.
class LineOfSightSpans {
public:
    explicit LineOfSightSpans(std::span<const rows::DdRowScratch> rows);
    // set_turn_rad(rows, ids).
    std::optional<double> turn_rad(std::span<const AmbiguityId> ids) const;

private:
    struct Span {
        const rows::DdRowScratch* first = nullptr;
        const rows::DdRowScratch* last = nullptr;
    };
    std::unordered_map<std::string_view, Span> spans_;
};

// Steps 1 and 2: the reason the integers are not pinned, or nothing.
std::optional<std::string> integers_pinned(const SearchedSet& set, const fv::UnmodelledAtmosphere& atmosphere,
                                           const fv::ModelTest& model);

// The score gap step 2 needs of `k` searched differences picked among
// `sets_searched` sets: the best is wrong with probability at most
// 2 k m exp(-gap / 2), counting each of the 2k vectors one step either way
// along the decorrelated axes of each of the m sets as likely as the
// runner-up, held to kConfidence.
double needed_score_gap(std::size_t k, std::uint64_t sets_searched);

// The solution held on the integers as step 3 reads it.
struct HeldSolution {
    std::array<std::array<double, 3>, 3> float_covariance{};
    std::array<double, 3> float_baseline_m{};
    std::array<double, 3> fixed_baseline_m{};
    std::array<std::array<double, 3>, 3> fixed_covariance{};
    std::size_t fixed_ambiguities = 0;
    // Weighted squared residuals at the fixed solution, each kind counted at
    // the degrees of freedom it has there.
    fv::DdChiSquares residuals;
    // The float's own code residuals on the same rows, where the solver has
    // them: a code the stated sigma does not fit stays unfit on any
    // integers, and only what the integers add to it speaks against them.
    std::optional<fv::ChiSquare> float_code;
    // The same for the float's phase residuals: a phase the stated sigma
    // does not fit (the atmosphere a long float's ambiguities could not
    // take up, multipath) is read at its own fit, not at the code's and
    // phase's joint one, which the many well-fitted codes pull down.
    std::optional<fv::ChiSquare> float_phase;
    // What the atmosphere leaves that the float could not show: in each
    // coordinate of the float and in its height
    // (UnmodelledAtmosphere::float_position_covariance_m2), which widens its
    // region, and in the fixed phase chi-square on right
    // integers (AtmosphereEvidence::kept_chi_square), taken off it before
    // it is read.
    std::array<std::array<double, 3>, 3> float_atmosphere_m2{};
    double phase_atmosphere_chi_square = 0.0;
    // The tracks' raise that allowance was taken from
    // (AtmosphereEvidence::raised_chi_square). Both weigh each row by its
    // own variance, where the phase chi-square weighs an epoch's rows with
    // the covariance their shared reference puts between them, and the same
    // raise reads larger there (up to twice, for delays of one satellite
    // each). With the float's phase fit at hand, the allowance is taken as
    // its share of the raise in the chi-square's own metric; 0: as it is.
    double phase_atmosphere_raised = 0.0;
    // What the atmosphere between the receivers leaves in any position on
    // right integers (UnmodelledAtmosphere::fixed_position_allowance_m).
    double position_allowance_m = 0.0;
    // Whether the fixed position's precision is tested at all
    // (RtkFixedOptions::fixed_position_gate).
    bool position_gate = true;
    // What the fixed solution's code rows alone tell its baseline
    // (fv::add_code_baseline_information), and how many ambiguities it
    // still estimates: with them the fixed position reads each kind at its
    // own fit. Without the information, at the float's.
    std::optional<std::array<std::array<double, 3>, 3>> code_information;
    std::size_t free_ambiguities = 0;
};

// Step 3: the reason the held solution is refused, or nothing.
std::optional<std::string> held_solution(const HeldSolution& held, const fv::ModelTest& model);
// The covariance the fixed position's precision is tested at.
std::array<std::array<double, 3>, 3> fixed_position_covariance(const HeldSolution& held, const fv::ModelTest& model);

}  // namespace veldrian_core::rtk_filter::fix_decision
