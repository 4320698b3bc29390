// Whether integers, new or held, agree with the float they came from: the
// float region of the baseline, the misclosure of the float ambiguities
// from their integers, the held solution's residuals and the evidence of the
// epochs a set has held. Each reads the float's covariance, and the float's
// covariance says what independent epochs would know. Real errors are not
// independent: code multipath persists for minutes, so many epochs weigh
// like a few, and a static site repeats its multipath every sidereal day, so
// some error never averages away at all. Read as stated, a float of days
// claims a tenth of a millimetre while it stays a centimetre off, and every
// right integer set looks wrong. These tests therefore read the float's
// covariance widened as the residuals' correlation in time asks, at the
// bound the data leave, and add a floor under the baseline that no number of
// epochs lowers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "astro/math/linear.hpp"
#include "rtk_filter/fix_validation.hpp"
#include "rtk_filter/rows.hpp"
#include "rtk_filter/state.hpp"

namespace veldrian_core::rtk_filter::float_agreement {

// The baseline error, metres per axis, that no averaging removes: what a
// day's repeating multipath, the antennas' phase centres and the atmosphere
// between two receivers leave in a static float of any length. Below a few
// hours of data the float's own covariance is far wider and this changes
// nothing.
inline constexpr double kFloorM = 0.005;
// The most independent epochs a sum of residuals may count: past them a
// persistent error the size of the floor, a few per cent of the noise,
// would grow into a rejection of any integer set held long enough.
inline constexpr double kMostIndependentEpochs = 400.0;

// What the float's stated covariance is multiplied by before these tests
// read it: the model test's scale, or, where the residuals' correlation in
// time reaches kPersistentCorrelation, the largest variance factor they
// leave at kConfidence once that correlation has cut their degrees of
// freedom, times the correlation; the codes' own bound
// (ModelTest::code_correlated_bound) where it is the larger.
inline constexpr double kPersistentCorrelation = 2.0;
double covariance_scale(const fix_validation::ModelTest& model);

// What the float's baseline covariance is multiplied by: covariance_scale,
// or the largest variance factor the float's own code residuals
// (`float_code`, its code rows' chi-square and count) leave at kConfidence,
// times the persistence, where that is larger. Where the codes' errors
// persist over the whole window, as a minute of 1 Hz multipath does, the
// float's baseline is the codes' alone; the variance factor of every row
// mixes in phases that the float ambiguities fit to a millimetre and so
// says the codes are better than they are. Scaled by the larger factor of
// the two, the covariance bounds the baseline's whichever kind places it.
double baseline_scale(const fix_validation::ModelTest& model, const fix_validation::ChiSquare& float_code);

// The floor's covariance of k differences, cycles squared, k x k row-major:
// the float ambiguities move with the float baseline as their covariance
// with it says (`cross` is k x 3, cycles by metres; `baseline` the 3 x 3
// block, metres squared), so the floor under the baseline reaches them as
// G F G^T with G = cross baseline^-1. Empty when the baseline block is
// singular.
std::vector<double> floor_cycles(std::span<const double> cross, const std::array<std::array<double, 3>, 3>& baseline);

// A float that lies far from every integer vector, in the metric the gates
// read, carries an error no integer absorbs (a phase bias, an unflagged slip
// of part of a cycle): the best integers are then only the least wrong, and
// the ratio test, which compares candidates with each other, cannot say so.
// `covariance_cycles` is the float's, k x k; `floor` (empty, or from
// floor_cycles) is added after the scale.
std::optional<std::string> misclosure_gate(std::span<const double> covariance_cycles,
                                           std::span<const fix_validation::SearchedDifference> differences,
                                           const fix_validation::UnmodelledAtmosphere& atmosphere,
                                           const fix_validation::ModelTest& model,
                                           const fix_validation::SearchScores& scores,
                                           std::span<const double> floor = {});
std::optional<std::string> float_region_gate(const std::array<std::array<double, 3>, 3>& float_covariance,
                                             const std::array<double, 3>& float_baseline_m,
                                             const std::array<double, 3>& fixed_baseline_m,
                                             const fix_validation::ModelTest& model);

// A float's region widened by what the atmosphere between the receivers
// leaves in each coordinate of it (`atmosphere_m2`,
// UnmodelledAtmosphere::float_position_variance_m2): the region's scale
// reads the residuals, which that share escapes, so it is added at its own
// size.
std::array<std::array<double, 3>, 3> atmosphere_region(std::array<std::array<double, 3>, 3> float_covariance,
                                                       const std::array<std::array<double, 3>, 3>& atmosphere_m2,
                                                       const fix_validation::ModelTest& model);
std::array<std::array<double, 3>, 3> atmosphere_region(std::array<std::array<double, 3>, 3> float_covariance,
                                                       double atmosphere_m2, const fix_validation::ModelTest& model);

// What the atmosphere leaves in a position a single epoch's phases set: a
// moving baseline takes its position from each epoch's phases on
// ambiguities it already knows, so each double difference's delay
// (`atmosphere`'s sigma at its satellites' elevations, the reference's
// shared by every row that names it) goes into the position through the
// epoch's geometry whole, where an arc of hours averages it down. The
// covariance of the baseline the phase rows of `rows` would give with the
// delays as their only error; zeros when they do not fix a position.
// `kept`, where given, scales each row's delay and its reference's (one
// pair per row of `rows`) by what their tracks have not averaged of them.
std::array<std::array<double, 3>, 3> epoch_atmosphere_covariance(
    std::span<const rows::DdRowScratch> rows, const fix_validation::UnmodelledAtmosphere& atmosphere,
    const std::map<AmbiguityId, double>& wavelengths_m, std::span<const std::array<double, 2>> kept = {});

// What the atmosphere leaves in the float of a baseline held still: what
// any float of it keeps however long the arc, and, until its satellites'
// lines of sight have turned far enough to tell the baseline from the
// delays, what a float on the geometry of `rows` (the last epoch's) keeps
// of the ionosphere, each satellite's delay scaled by the share its track
// keeps, as the float ambiguities' widening scales it, from the line of
// sight it began along (`track_began`, by satellite; a satellite it does
// not hold keeps its delay whole). The troposphere between the receivers'
// heights, where the rows keep it, goes into the height as a float of
// hours keeps it.
std::array<std::array<double, 3>, 3> still_float_atmosphere(std::span<const rows::DdRowScratch> rows,
                                                            const fix_validation::UnmodelledAtmosphere& atmosphere,
                                                            const std::map<AmbiguityId, double>& wavelengths_m,
                                                            const std::map<std::string, Vec3>& track_began);

// The block of a flat n x n covariance that the baseline's three columns
// form, and the k x 3 covariance of the double differences (column pairs
// `columns`, divided by their wavelengths) with the baseline.
std::array<std::array<double, 3>, 3> baseline_block(std::span<const double> covariance, std::size_t n);
// A float baseline's covariance as it is stated: scaled up by `scale` where
// the residuals show the stated sigmas optimistic (never down, and not by a
// scale that is not finite), with the atmosphere between the receivers,
// which no residual shows, added.
void state_baseline_covariance(std::array<std::array<double, 3>, 3>& covariance, double scale,
                               const std::array<std::array<double, 3>, 3>& atmosphere_m2);
struct DifferenceColumns {
    std::size_t j = 0, r = 0;
    double wavelength_m = 1.0;
};
std::vector<double> cross_with_baseline(std::span<const double> covariance, std::size_t n,
                                        std::span<const DifferenceColumns> columns);

// The k x k covariance, cycles squared, of the double differences `columns`
// name in a flat n x n covariance.
std::vector<double> difference_covariance(std::span<const DifferenceColumns> columns,
                                          std::span<const double> covariance, std::size_t n);

// Pieces a restart took out of the epoch, beside a set whose integers were
// found: the least misfit of whole numbers for the pieces once the set's
// integers are given, in the metric of their float conditioned on the set.
// `columns` and `cycles` list the set's m differences first (their cycles
// less the found integers), then the pieces'; `covariance` is the float's,
// n x n. The whole numbers tried lie within one of the rounded conditional
// float, so the pieces should be few. Infinite when the covariance of the
// differences cannot be inverted.
double conditional_misfit(std::span<const DifferenceColumns> columns, std::span<const double> cycles, std::size_t m,
                          std::span<const double> covariance, std::size_t n,
                          astro::math::linear::FlatLinearScratch& linear);

// A solution on integers (`held_x`, with information `held_normal`) against
// the float (`float_x`, covariance `covariance`, its rows built about
// `float_x_rows`): inside the float's region (`region`, widened by the
// atmosphere's `atmosphere_m2`, m^2, as atmosphere_region), and explaining the
// epoch's code and phase. `judged`, when given, receives the residuals as
// judged.
struct JudgeScratch {
    std::vector<double> covariance, redundancy;
    astro::math::linear::FlatLinearScratch linear;
    fix_validation::ResidualScratch residuals;
};
std::optional<std::string> held_solution_reason(std::span<const rows::DdRowScratch> rows,
                                                std::span<const double> float_x, std::span<const double> float_x_rows,
                                                std::span<const double> held_x, std::span<const double> held_normal,
                                                std::span<const double> covariance,
                                                const fix_validation::ModelTest& model, bool region,
                                                const std::array<std::array<double, 3>, 3>& atmosphere_m2,
                                                JudgeScratch& scratch, fix_validation::DdChiSquares* judged = nullptr,
                                                bool* apart_from_float = nullptr);

// The held phases' weighted squared residuals (`residuals`, one per row)
// with the atmosphere between the receivers in their covariance beside the
// rows' noise: on right integers each held phase keeps the delay no integer
// takes off, and it persists over the minutes a held set is summed over, so
// that weighed against the noise alone a right set held long enough fails.
// NaN where the residuals do not match the rows.
double held_phase_chi_square(std::span<const rows::DdRowScratch> rows, std::span<const double> residuals,
                             const fix_validation::UnmodelledAtmosphere& atmosphere,
                             const std::map<AmbiguityId, double>& wavelengths_m,
                             fix_validation::ResidualScratch& scratch);

// The epoch's held residuals joined to those of the epochs before it that
// held the same set (`evidence`, restarted when `held_set` names another
// set), and the sum judged as one test.
std::optional<std::string> held_evidence_reason(state::FilterState::HeldEvidence& evidence, std::uint64_t held_set,
                                                const fix_validation::DdChiSquares& epoch,
                                                const fix_validation::ModelTest& model);

// One held double difference: its columns in the float, its float cycles,
// its integer and its searched difference.
struct HeldDifference {
    DifferenceColumns columns;
    double cycles = 0.0;
    std::int64_t integer = 0;
    fix_validation::SearchedDifference difference;
};
// The float against the held integers, with everything the arc has observed
// since they were fixed: the float carries every epoch and no hold, so a set
// that each epoch alone leaves unchallenged (a slip the baseline took up, a
// few decimetres one epoch's codes cannot show) drifts out of its gate as
// the evidence gathers. `covariance` is the float's, n x n.
std::optional<std::string> held_misclosure_reason(std::span<const HeldDifference> held,
                                                  std::span<const double> covariance, std::size_t n,
                                                  const fix_validation::UnmodelledAtmosphere& atmosphere,
                                                  const fix_validation::ModelTest& model);

}  // namespace veldrian_core::rtk_filter::float_agreement
