// The tests an integer fix must pass before any RTK solver reports it, shared
// by the batch solvers and the sequential filter so that FIXED means the same
// everywhere. The ratio test only ranks candidates against each other; these
// ask whether the data can pin the integers at all (success rate), whether
// the fixed solution agrees with the float one (float region) and whether it
// still explains the observations (residuals). Every test believes the
// stated sigmas only as far as the float's own residuals confirm them: an
// optimistic model is scaled up by the float's variance factor first, and a
// float averaged over epochs whose errors persist from one to the next is
// given the precision of the independent epochs it really holds.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "rtk_filter/rows.hpp"
#include "rtk_filter/serial.hpp"
#include "rtk_filter/variance_components.hpp"

namespace veldrian_core::rtk_filter::fix_validation {

// Confidence of every chi-square gate and the least bootstrapped success rate.
inline constexpr double kConfidence = 0.999;

// The kConfidence quantile of chi-square with `dof` degrees of freedom
// (infinite for none); past 127 degrees by the Wilson-Hilferty cube, within
// 1e-4 of the exact quantile there.
double chi_square_gate(std::size_t dof);
// The (1 - kConfidence) quantile, 0 with no degrees of freedom.
double chi_square_floor(std::size_t dof);

// Weighted squared double-difference residuals of the code rows and of the
// phase rows, each block of rows sharing an epoch, a reference and a kind
// weighted by its full covariance (own variances on the diagonal plus the
// reference's variance in every entry), in one pass. The residual of a row is
// its prefit less the design times (x - x_rows); an empty `x` takes the
// prefits as they are.
struct ChiSquare {
    double value = 0.0;
    std::size_t rows = 0;
};
struct DdChiSquares {
    ChiSquare code;
    ChiSquare phase;
    double phase_sum_squares_m2 = 0.0;  // unweighted
    double total() const { return code.value + phase.value; }
    double phase_rms_m() const;
};
// The quadratic form g^T P g over g's non-zero entries: design rows have a
// handful.
double sparse_quadratic(std::span<const double> covariance, std::span<const double> g, std::size_t n);

// One block's residuals `y` weighed by the inverse of its covariance
// diag(d) + c 11^T: y^T D^-1 y - (1^T D^-1 y)^2 / (1/c + 1^T D^-1 1), with
// d_j = `variance_m2(j)` for each member row j and c the reference's.
template <class RowVariance>
double dd_block_quadratic(std::span<const double> y, std::span<const std::size_t> members, double c,
                          RowVariance&& variance_m2) {
    double yy = 0.0, y1 = 0.0, ones = 0.0;
    for (const std::size_t j : members) {
        const double d = variance_m2(j);
        yy += y[j] * y[j] / d;
        y1 += y[j] / d;
        ones += 1.0 / d;
    }
    return c > 0.0 ? yy - y1 * y1 / (1.0 / c + ones) : yy;
}

// Rows of one epoch, reference and kind form a block whose covariance is
// diag(d) + c 11^T. The row builder emits an epoch's rows together, so a
// block ends with its epoch. Calls visit(first row, members) once a block,
// the members being the rows not left out of the epoch.
template <class Visit>
void for_each_dd_block(std::span<const rows::DdRowScratch> rows, std::vector<unsigned char>& done,
                       std::vector<std::size_t>& members, Visit&& visit) {
    done.assign(rows.size(), 0);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (done[i]) continue;
        members.clear();
        for (std::size_t j = i; j < rows.size(); ++j) {
            if (rows[j].epoch_index != rows[i].epoch_index) break;
            if (done[j] || rows[j].phase != rows[i].phase ||
                rows[j].reference_satellite_id != rows[i].reference_satellite_id) {
                continue;
            }
            done[j] = 1;
            if (!rows[j].excluded) members.push_back(j);
        }
        visit(rows[i], std::span<const std::size_t>(members));
    }
}

struct ResidualScratch {
    std::vector<double> residuals;
    std::vector<unsigned char> done;
    std::vector<std::size_t> members;
};
DdChiSquares dd_chi_squares(std::span<const rows::DdRowScratch> rows, std::span<const double> x_rows,
                            std::span<const double> x, ResidualScratch& scratch);

// The redundancy of the code rows and of the phase rows of a solution whose
// covariance (n x n row-major, the inverse of its whole information, prior
// included) is `covariance`: each block's rows less the trace of its weight
// times the block's share of the fitted values' covariance. The two sum to
// the solution's whole redundancy less the prior's share.
struct KindRedundancy {
    double code = 0.0;
    double phase = 0.0;
};
KindRedundancy dd_redundancies(std::span<const rows::DdRowScratch> rows, std::span<const double> covariance,
                               std::vector<double>& scratch);

// The overall model test of a float solution: its weighted squared residuals
// against their redundancy. `scale` is the a-posteriori variance factor when
// the test rejects the stated model at kConfidence, 1 otherwise (never less).
// `gross` marks phase residuals of half a cycle or more, where no integer can
// be told from its neighbours.
struct ModelTest {
    double variance_factor = 1.0;
    double scale = 1.0;
    // The variance factor of the whole float (for the filter, of the arc so
    // far) and how much the serial correlation of its epochs widens the
    // covariance (1 when they are independent).
    double float_variance_factor = 1.0;
    double correlation = 1.0;
    // The correlation an error persisting as long as the prior assumes
    // would give these epochs.
    double prior_correlation = 1.0;
    bool gross = false;
    // What the float's own covariance is multiplied by before a gate reads
    // it: the stated covariance scaled by the residuals' own variance and
    // their correlation, never less than the model test's scale. A stated
    // model more pessimistic than the residuals already holds room for the
    // correlation, and is given no more.
    double covariance_scale() const { return std::max(scale, float_variance_factor * persistence()); }
    // The correlation a float's covariance is widened by: the residuals'
    // own, moved towards the prior's as far as they show the errors
    // persisting at all. A float takes up part of what persists, so
    // residuals that show some persistence show less of it than there is;
    // residuals that stay independent, as receiver noise alone leaves
    // them, are taken at their word.
    double persistence() const {
        const double own = std::isfinite(correlation) ? std::max(correlation, 1.0) : 1.0;
        const double prior = std::isfinite(prior_correlation) ? std::max(prior_correlation, 1.0) : 1.0;
        if (!(prior > own)) return own;
        return own + (prior - own) * std::clamp((own - 1.0) / (prior - 1.0), 0.0, 1.0);
    }
    // The largest variance factor the residuals so far leave at kConfidence
    // (infinite with no redundancy): a few residuals cannot show a model
    // several times optimistic, and a test that reads the data rather than
    // the model must allow for it.
    double variance_bound = std::numeric_limits<double>::infinity();
    // The scale of that test: the bound, widened by the correlation, below
    // the stated model as well as above it. Sigmas stated too large would
    // otherwise hold back integers the data already single out, and a test
    // that reads the data must not depend on how generously the caller
    // stated the noise. Residuals a million times below the stated
    // variance only come from one receiver's observations on both sides,
    // where any small scale serves and zero would leave no metric.
    static constexpr double kLeastDataScale = 1e-6;
    double data_scale() const { return std::max(kLeastDataScale, variance_bound * correlation); }
    // The largest variance factor the residuals leave at kConfidence once
    // `correlation` of them weigh like one (correlated_variance_bound);
    // infinite when too few are left to say.
    double correlated_bound = std::numeric_limits<double>::infinity();
    // The same bound from the float's code residuals alone, where the
    // solver keeps them apart (infinite where it does not). Over minutes the
    // codes alone place the float's baseline, and through it its
    // ambiguities: the phases only tie the epochs together, and fitted to a
    // millimetre they pull the bound of all rows below what the codes show.
    double code_correlated_bound = std::numeric_limits<double>::infinity();
    // The test as a fix on `differences` double differences reads it: with
    // few of them, the largest variance factor the residuals leave is
    // counted at the independent epochs they hold, not at their rows. The
    // float takes a persistent error into its integers and leaves small
    // residuals behind; few differences leave the data's score test nothing
    // else to see it by.
    ModelTest with_few_differences(std::size_t differences) const;
    // The test as a search beside holds that pin the baseline reads it: the
    // held phases place the baseline there, and each new ambiguity is
    // placed by its own phases against it, so the persistence the code
    // residuals show (`correlation`, and the prior's) is not in its
    // covariance. Read with it, the six phases a u-blox rover restarted
    // beside three holds (GLW -> M8P B, kinematic at 5 s) stayed float for
    // 80 s at success rates of 0.40-0.88 under a covariance 64 times its
    // own, where at the residuals' own variance they were 1.0000 from the
    // first epoch.
    ModelTest beside_pinning_holds() const;
};
ModelTest model_test(double chi_square, double redundancy, double phase_rms_m, double shortest_wavelength_m);
// The largest variance factor residuals correlated from epoch to epoch leave
// at kConfidence: `correlation` of them weigh like one, so their squared
// sum over `correlation` has a `correlation`-th of their redundancy's
// degrees of freedom (infinite when less than one is left). A float that
// takes up a persistent error leaves small residuals that prove nothing.
double correlated_variance_bound(double chi_square, double redundancy, double correlation);
struct ChiSquareSum {
    double value = 0.0;
    double redundancy = 0.0;
};

// The normalized code residuals of the rows (one epoch's, or a batch whose
// rows come epoch by epoch), added epoch by epoch. `residuals` runs parallel
// to `rows`; empty, the prefits are the residuals.
struct SerialScratch {
    std::vector<std::string> keys;
    std::vector<SerialSample> samples;
};
// `step_s`: the time since the epoch before the first of `rows` (none when
// unknown); `epoch_steps_s`, when given, the time since the epoch before
// each, by the rows' epoch index.
void add_code_residuals(SerialCorrelation& serial, std::span<const rows::DdRowScratch> rows,
                        std::span<const double> residuals, SerialScratch& scratch, double step_s = 0.0,
                        std::span<const double> epoch_steps_s = {});
// The time since the epoch before each of a batch's epochs (0 when unknown).
std::vector<double> epoch_steps_s(std::span<const model::Epoch> epochs);

// The reason of a fix the ratio test refused.
std::string ratio_reason(double ratio, double threshold);

// Each gate answers nothing when it passes and the reason when it fails.
std::optional<std::string> model_gate(const ModelTest& model);
// The double-difference rows model neither atmosphere between the two
// receivers. The ionosphere's structure makes each satellite's single
// difference a delay that grows with the baseline and with the slant of the
// path: travelling disturbances of about 0.2 TEC units over wavelengths of
// some 200 km, a quiet mid-latitude day's, have an rms gradient of
// pi * 0.2 / 200 TECU per km, half a millimetre of L1 delay per kilometre.
// The troposphere adds what the standard atmosphere puts between the two
// receivers' heights along each path, unless the observations had it taken
// off. Both change over tens of minutes, so the float ambiguities absorb
// them whole and no float residual can show them; until the geometry turns,
// the float's integers are only as certain as the phases' agreement with
// each other, which cannot be better than these delays.
inline constexpr double kIonosphereGradient = 0.5e-6;
// How many times over a zenith delay common to one site's paths goes into
// its height with satellites down to 10-15 degrees: the height takes up
// the delay's growth toward the horizon (1 / sin e) less what the common
// clock of the differences takes.
inline constexpr double kTroposphereHeightGain = 3.0;
class UnmodelledAtmosphere {
public:
    UnmodelledAtmosphere(const std::array<double, 3>& base_m, const std::array<double, 3>& baseline_m,
                         bool troposphere_removed);
    // The single-difference delay's sigma, metres, of a satellite at this
    // elevation on a phase of this wavelength. The ionosphere's goes with
    // the wavelength squared (exactly so on one carrier, and more than the
    // wide lane or the ionosphere-free combination hold) and with the slant
    // through a shell at 350 km; the troposphere's with 1 / sin e.
    double sigma_m(double elevation_sine, double wavelength_m) const;
    // What the ionosphere between the receivers leaves in a position on
    // right integers at kConfidence, metres: the double difference of two
    // delays at the zenith on L1, over the three coordinates. No integer
    // takes it off, so a fix promises kFixedRadiusM beside it, the two
    // independent (at 51 km, where kinematic epochs on right integers lay 4
    // to 12 cm from the truth, some 0.15 m, and the promise 0.18 m; at the
    // few kilometres of most pairs a centimetre, which moves the promise by
    // half a millimetre). The troposphere a caller can take off is not
    // allowed for.
    double fixed_position_allowance_m() const;
    // The same atmosphere with every delay's sigma times `share` (0 to 1)
    // on top of its amplitude: what held phases showed of it where they
    // could.
    UnmodelledAtmosphere scaled(double share) const;
    // The variance, m^2, the atmosphere leaves in each coordinate of a
    // float position however long its session: the same double difference
    // of two zenith delays on L1, spread over the three coordinates. A
    // float's residuals cannot show it, and hours of epochs do not average
    // it: over a day the gradients of the ionosphere and the wet
    // troposphere between two receivers keep a part of one sign.
    double float_position_variance_m2() const;  // at the amplitude
    // What the troposphere the rows keep leaves in a float position, m^2,
    // in the base's up: where the caller took off the standard atmosphere
    // dry, the wet part of it between the two receivers' heights, which no
    // row models (511 m of height put 22 mm of zenith delay between the 51
    // km pair's receivers, against 25 mm of the ionosphere's at its prior).
    // A delay common to every path from one site goes into that site's
    // height, kTroposphereHeightGain times over, and shows in no residual
    // (the 51 km pair's float of 04:48 lay 83 mm off in height), so neither the
    // amplitude nor a held share scales it. Nothing where the rows keep the
    // whole troposphere: `sigma_m` carries it path by path there.
    std::array<std::array<double, 3>, 3> troposphere_height_covariance_m2() const;
    // Both: the float position's covariance the atmosphere leaves.
    std::array<std::array<double, 3>, 3> float_position_covariance_m2() const;
    // The same delays at `amplitude` times their size (at most 1): what the
    // session's own residuals leave of them (AtmosphereEvidence).
    UnmodelledAtmosphere with_amplitude(double amplitude) const;
    // The same delays as the float ambiguities of a baseline free to move
    // hold them: each epoch's rows place that baseline, so its ambiguities
    // stand where the phases sit against the codes, and the ionosphere,
    // which delays the codes as much as it advances the phases, is in them
    // twice (a car 10 km out held right integers whose floats lay 0.10-0.22
    // cycle off, twice the double-differenced delay of their tracks). The
    // troposphere, the same on both, keeps its size.
    UnmodelledAtmosphere between_codes_and_phases() const;
    // The same paths with the ionosphere alone: the troposphere between the
    // receivers' heights, the same on every path at its elevation, goes into
    // the height, which the long run's part already states.
    UnmodelledAtmosphere ionosphere_alone() const;
    double amplitude() const { return amplitude_; }
    // The same, with the float's height apart from where the phases put it
    // by `sigma_m` (one sigma, the base's up) in float_position_covariance_m2:
    // a bias common to the float's code rows that moves them as the height
    // does (RtkFixedOptions::float_height_sigma_m). Like the troposphere's
    // height it shows in no residual, so the amplitude does not scale it.
    UnmodelledAtmosphere with_float_height_sigma(double sigma_m) const;

private:
    double baseline_length_m_ = 0.0;
    double zenith_troposphere_m_ = 0.0;  // rover's standard zenith delay less the base's
    double wet_left_zenith_m_ = 0.0;     // the same of the wet part, where the dry one came off
    std::array<double, 3> up_{};         // the base's up
    double amplitude_ = 1.0;
    double float_height_sigma_m_ = 0.0;
    double ionosphere_times_ = 1.0;
};

// One searched double difference as the atmosphere term sees it.
struct SearchedDifference {
    double wavelength_m = 0.0;
    double elevation_sine = 1.0;
    double reference_elevation_sine = 1.0;
    std::string_view reference{};  // differences sharing a reference share its delay
    // How far the satellite's own line of sight turned between the first
    // and the last phase row of its piece, and its reference's between the
    // first and the last row it was the reference of (0 where the rows hold
    // one epoch of it or none). Each single difference's delay is averaged
    // over its own track, as its ambiguity takes it up: a turn of the
    // difference's line of sight would make the atmosphere the gates allow
    // depend on which satellite is the reference.
    double turn_rad = 0.0;
    double reference_turn_rad = 0.0;
};
// The delays change with the disturbances that carry them, whose periods
// run from ten minutes to an hour. A float ambiguity takes up the delay's
// mean over its own track, and a track that turned through n spans over
// which a delay holds averages n / 2 independent delays. The turn, not the
// time, is what the rows keep, and the delay's path moves through the
// disturbances as its line of sight turns.
// The span on a double difference's line of sight (the baseline's part of
// its design), which the atmosphere's evidence of a track reads: some nine
// minutes, a difference's line of sight turning some 0.011 rad a minute
// (1.1 to 1.6 times its satellite's own by pair, 1.4 the median, over the
// tracks of the pairs at hand).
inline constexpr double kAtmosphereTurnRad = 0.1;
// The wavelength the ionosphere's gradient is stated at (GPS L1), m.
inline constexpr double kL1WavelengthM = 299792458.0 / 1575.42e6;
// The same nine minutes on one satellite's own line of sight, which its
// single difference's delay follows: from the ground a GPS satellite's
// line of sight turns some 0.008 rad a minute (0.0078 to 0.0082 over the
// tracks of hours on the 51 km pair and on GSI). Turns of satellites, not
// of differences, are what the kept shares of a searched set are read
// from: a difference's turn is as much its reference's as its own.
inline constexpr double kSatelliteTurnRad = 0.07;
// The share of a delay's variance a float ambiguity keeps after its track
// turned `turn_rad`: 1 up to two spans of `span_rad`, then their count's
// inverse.
double atmosphere_kept_share(double turn_rad, double span_rad = kAtmosphereTurnRad);
// How large the atmosphere's delays really are, from a float's own phase
// residuals. A float ambiguity takes up the mean of the delay over its
// track, so a track that turned through many spans of kAtmosphereTurnRad
// leaves the rest of the delay in its residuals, while a track of minutes
// leaves none of it there. The prior (kIonosphereGradient, a quiet day's
// gradient taken at its large end, and the standard atmosphere's height
// term) is meant to bound the delays of any session: on the 51 km pair
// the residuals of tracks of hours put them at a third to a half of it,
// and at the prior's size the integers a float had pinned in fact were
// held back. The residuals' slow part over the prior's share of each
// turned track, taken at the largest value its independent spans leave at
// kConfidence, is the amplitude; without such tracks it is the prior's.
// Epoch-to-epoch steps of each track measure its phase noise, which the
// slow part excludes, so stated phase sigmas do not enter.
class AtmosphereEvidence {
public:
    explicit AtmosphereEvidence(std::size_t tracks) : tracks_(tracks) {}
    // A phase row of `track` (its carrier's `wavelength_m`) and its residual
    // at the float solution, rows epoch by epoch.
    void add(std::size_t track, const rows::DdRowScratch& row, double residual_m, double wavelength_m,
             const UnmodelledAtmosphere& prior);
    // `turns_rad` parallel to the tracks: how far each one's line of sight
    // turned. The amplitude, kLeastAmplitude up to 1.
    double amplitude(std::span<const double> turns_rad) const;
    // The same track's residual at the fixed solution (rows epoch by
    // epoch, as for `add`): what holding the integers raised on it.
    void add_fixed(std::size_t track, const rows::DdRowScratch& row, double residual_m);
    // What the delays put in a fixed solution's phase chi-square (stated
    // units) on right integers: what each track's float ambiguity took up,
    // which no integer takes. The amplitude is read from the part of a
    // delay that changes along its track; the part that holds over it (a
    // gradient of one sign for hours) went whole into the float ambiguity
    // and shows in no float residual, so only the prior bounds it: each
    // track is allowed up to the prior's delay variance over its rows (on
    // the 51 km pair and the simulated 50 km pair, right integers over
    // sessions of 9 to 24 hours raised the fixed phases two to five times
    // beyond the share of kAtmosphereTurnRad spans at the amplitude, and
    // most of it on tracks too short to turn). A track is allowed no more
    // than holding the integers raised its own rows (`add_fixed`; nothing
    // without them), so none lends its allowance to another: a wrong
    // integer misfits its own track by a cycle, several times the prior's
    // delay even at the lowest elevations of 51 km. Until some track turned
    // kLeastSpans the session allows nothing: over minutes a wrong set that
    // moves the baseline along what the geometry cannot yet see misfits
    // each track a little, within its delay.
    double kept_chi_square(std::span<const double> turns_rad) const;
    // What holding the integers raised the tracks' rows by, in the same
    // units and over the same tracks (0 where kept_chi_square allows
    // nothing): the measure the allowance is a share of.
    double raised_chi_square(std::span<const double> turns_rad) const;
    // A track's residuals say nothing of the atmosphere until it keeps at
    // most half of its delay's variance (a turn of four spans).
    static constexpr double kLeastSpans = 4.0;
    // Delays a tenth of the prior's variance still leave a few millimetres
    // at 51 km; the evidence is not taken below that.
    static constexpr double kLeastAmplitude = 0.3;

private:
    struct Track {
        double residual2_m2 = 0.0;  // squared residuals
        double prior2_m2 = 0.0;     // the prior's double-difference delay variance, summed over the rows
        double step2_m2 = 0.0;      // squared steps between consecutive epochs
        double prior_chi = 0.0;     // the prior's delay variance over each row's stated variance, summed
        double float_chi = 0.0;     // squared residuals over their stated variance, at the float
        double fixed_chi = 0.0;     // the same at the fixed solution
        double last_m = 0.0;
        std::size_t last_epoch = 0;
        std::size_t rows = 0;
        std::size_t steps = 0;
    };
    std::vector<Track> tracks_;
};

// The searched difference whose phase row is the last in `rows` with that
// double-difference id (`dd`) or non-reference single-difference id; a
// difference without a row is taken at the zenith.
SearchedDifference searched_difference(std::span<const rows::DdRowScratch> rows, std::string_view id, bool dd,
                                       double wavelength_m);

// The float cycles and the searched integers, in the order of the searched
// differences.
struct SearchScores {
    std::span<const double> float_cycles;
    std::span<const std::int64_t> fixed;
};
// The float's covariance of the searched differences, cycles squared, as a
// gate reads it: multiplied by `scale`, with the atmosphere's delays, which
// the residuals behind that scale cannot see, added after.
std::vector<double> widened_covariance(std::span<const double> covariance_cycles,
                                       std::span<const SearchedDifference> differences,
                                       const UnmodelledAtmosphere& atmosphere, double scale);
std::optional<std::string> residual_gate(const DdChiSquares& fixed, const ModelTest& model);
// A fix made without held integers, judged against the arc: the variance
// of its phase residuals over the variance the arc's float phase residuals
// show (`arc`, in the stated model's units; the epoch's rows weigh each
// phase `phase_ratio` times the stated variance), as Fisher's F at
// kConfidence on the arc's phase redundancy. Where few satellites are in
// view, sigmas stated wide let integers that put the baseline decimetres
// off pass every test against the stated model; the arc's residuals say
// how well the phases really fit. A float takes up part of each error that
// persists from epoch to epoch, so the arc's variance is widened by the
// model's persistence, and it is taken as no less than kLeastPhaseSigmaM
// against the stated undifferenced phase sigma, `stated_phase_sigma_m`.
std::optional<std::string> arc_phase_gate(const ChiSquare& fixed_phase, double phase_ratio,
                                          const VarianceComponents& arc, const ModelTest& model,
                                          double stated_phase_sigma_m);
// The least undifferenced phase sigma the arc is taken to show there. The
// float takes up whatever persists, so phases without noise (a simulation,
// one receiver's observations on both sides) show only how the errors
// change from epoch to epoch: against that, the centimetres of troposphere
// two receivers kilometres apart see differently at low elevation, or a
// rounding, would refuse every integer, right or wrong. No receiver's
// carrier fits that well. In metres, so that phase sigmas stated wide keep
// the test's power against the residuals of wrong integers.
inline constexpr double kLeastPhaseSigmaM = 1e-4;

// The fewest ambiguities a fix may stand on: three to pin the baseline and
// two more to check it, as one check alone is satisfied by a wrong set that
// moves the baseline along the one direction it cannot see.
inline constexpr std::size_t kLeastFixedAmbiguities = 5;
// A fix on this many double differences or fewer leans on residuals the
// float has taken a persistent error into: their correlation from epoch to
// epoch is counted against the variance they show (`with_few_differences`).
inline constexpr std::size_t kFewDifferences = 6;
// How far a FIXED baseline may lie from the truth at kConfidence: a fix
// promises centimetres.
inline constexpr double kFixedRadiusM = 0.1;
// The baseline of a solution on integers, its covariance multiplied by
// `factor` (the residuals' variance factor), must lie within kFixedRadiusM
// beside `allowance_m` (UnmodelledAtmosphere::fixed_position_allowance_m),
// their root sum of squares, in every direction: the largest eigenvalue
// bounds them all.
std::optional<std::string> fixed_position_gate(const std::array<std::array<double, 3>, 3>& covariance, double factor,
                                               double allowance_m);

// What the code rows alone tell the baseline: their design's first three
// columns, each epoch's block read with the covariance its shared reference
// puts between its rows, added to `information` (3 x 3).
void add_code_baseline_information(std::array<std::array<double, 3>, 3>& information,
                                   std::span<const rows::DdRowScratch> rows);
// The covariance of a baseline on integers (`covariance`, C, stated) once
// its code rows are read at `code_scale` and its phase rows at
// `phase_scale`: s_p C + (s_c - s_p) C N_c C, N_c the codes' information.
// The code rows carry no ambiguity, so that is the baseline's block of the
// whole solution's. Held integers place the baseline by the phases, and the
// codes' scale reaches it only as far as their information does.
std::array<std::array<double, 3>, 3> covariance_by_kind(
    const std::array<std::array<double, 3>, 3>& covariance,
    const std::array<std::array<double, 3>, 3>& code_information, double code_scale, double phase_scale);

}  // namespace veldrian_core::rtk_filter::fix_validation
