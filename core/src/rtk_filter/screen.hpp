// Screening one epoch's observations against what the rest of the solution
// says of them. A code ten kilometres long or a phase that jumps a hundred
// cycles without a flag would otherwise enter the state for good: the float
// drifts metres off and every later integer search starts from it. Each
// satellite's code and each satellite's phase is one hypothesis (for a
// reference satellite, the same error in every double difference of its
// constellation); the statistic of each is its least-squares estimate
// over its own standard deviation (the w-test), judged against the
// variance the residuals of the arc and of this epoch show without it, so
// that neither a caller's optimistic sigmas nor the outlier itself sets the
// yardstick.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "rtk_filter/rows.hpp"
#include "rtk_filter/variance_components.hpp"

namespace veldrian_core::rtk_filter::screen {

// The chance each test gives a good observation of being called bad. A
// phase called slipped costs its ambiguity, so its test is the stricter.
inline constexpr double kCodeFalseAlarm = 1e-4;
inline constexpr double kPhaseFalseAlarm = 1e-5;
// The standard normal's two-sided quantiles at those rates.
inline constexpr double kCodeNormalCritical = 3.890591886413094;
inline constexpr double kPhaseNormalCritical = 4.417173413469023;
// A phase error under a quarter of a cycle is no slip: multipath reaches a
// quarter of a cycle at the most, and a slip is a whole or a half cycle.
inline constexpr double kLeastSlipCycles = 0.25;
// Receivers slip by half cycles (a tracking loop that locks before it knows
// the sign of the data bits): a jump that far from whole is taken for one.
// Other fractions are transient errors more often than lasting ones, and
// the phases after them show which.
inline constexpr double kLeastHalfCycle = 0.4;
// The two-sided normal quantile at the fix tests' confidence: a jump this
// many standard deviations off the nearest whole number of cycles is none.
inline constexpr double kWholeJumpSigmas = 3.2905267314918945;
// The least variance factor the yardstick takes, against the stated model.
inline constexpr double kLeastVarianceFactor = fix_validation::VarianceComponents::kLeastFactor;
// Two statistics this correlated cannot tell their observations apart.
inline constexpr double kConfounded = 0.9;

struct Suspect {
    std::string satellite;
    std::string reference;  // the reference of the rows that carry it
    bool phase = false;
    // A phase off by a quarter of a cycle or more slipped; less is an
    // outlier of its epoch.
    bool slip = false;
    bool is_reference = false;
    double statistic = 0.0;  // the test statistic over its critical value
    double size_m = 0.0;     // the error's estimate
    double size_sigma_m = 0.0;  // ... and its standard deviation
    // The size is this observation's own: the data tell it from every other
    // (a suspect they cannot tell from another has no size of its own).
    bool determined = true;
};

// Several observations of one epoch may be false at once: two phases that
// slip together, two codes far off. Tested one at a time, each hides the
// others (its misfit inflates the epoch's variance, and a baseline free to
// move takes up part of every one), and the worst single statistic can
// even name a good observation. The screen therefore asks for the fewest
// observations, at most this many, whose removal leaves every other
// observation and the epoch as a whole in agreement with the arc.
inline constexpr std::size_t kMostAtOnce = 3;
// The chance the overall test of an epoch gives good data of failing.
inline constexpr double kOverallFalseAlarm = 1e-4;

struct Screening {
    std::vector<Suspect> suspects;
    // No kMostAtOnce observations explain what the epoch's data disagree
    // on: `suspects` then holds the single worst alone, when one fails.
    bool unexplained = false;
    // ... and the codes pass: what is left unexplained is the phases'.
    bool phases_unexplained = false;
    // ... and no observation fails alone: the epoch misfits as a whole.
    // The satellites whose phase could then still hide half a cycle of its
    // own, the rest taking it up, and whether a reference's could.
    bool none_alone = false;
    std::vector<std::string> hiding;
    bool reference_hiding = false;
    // ... though the worst phase alone leaves every other observation and
    // the epoch in agreement: it is unexplained only for the few phases
    // that would be left to check one another.
    bool wants_redundancy = false;
    // The solution without the suspects' errors, when they have sizes: where
    // a piece that slipped stood before the jump.
    std::vector<double> adapted;
    // The suspect is one error so large that it was taken out before any
    // other was judged.
    bool gross = false;
    // When the epoch passes: the satellites whose phase could have slipped
    // a whole cycle and still passed, the rest of the solution taking it up.
    std::vector<std::string> blind;
    // ... and those besides that could have slipped half a cycle and still
    // stand a slip's size off: where a half cycle another phase's named slip
    // took up in part would hide.
    std::vector<std::string> half_blind;
    // ... and every one whose half cycle the rest could not tell from its
    // noise, whatever its size now; and whether a reference's could not be.
    std::vector<std::string> half_unseen;
    bool reference_half_unseen = false;
    // Whether or not the epoch passes: the phases whose error, were it theirs
    // alone, would be a half cycle.
    std::vector<std::string> half_sized;
    // How many phase errors the suspects stand for: a phase named with the
    // companions the data cannot tell it from is one error, however many
    // go with it.
    std::size_t phase_errors = 0;
    // Of a group named for one phase error (phases the data cannot tell
    // apart), the one whose jump alone is a whole or a half cycle, no other
    // member's near a half: the suspect the sizes single out, which the
    // caller may take alone where the held integers confirm it; and the
    // solution without its error alone.
    std::optional<std::size_t> sized;
    std::vector<double> sized_adapted;
};

// What the arc so far and this epoch say of each kind's variance, in the
// units the epoch's rows are weighted in.
struct Yardstick {
    fix_validation::VarianceComponents history;
    double phase_ratio = 1.0;  // the epoch's phase variances over the stated ones
    // The phase redundancy a set of phases taken out together must leave:
    // the float's ambiguities are known to centimetres, and a set is a
    // guess where a slip of a cycle still fits the few phases left. Held
    // integers pin them to the phases' millimetres, where one degree of
    // freedom left already tells a slip from noise.
    double least_phase_redundancy_left = 2.0;
    // ... and a single phase, whose companions already stand in for what
    // the data cannot tell it from.
    double least_phase_redundancy_left_alone = 0.5;
    // Phases judged against held integers slip by whole cycles: a set of
    // several whose phases would have jumped by fractions explains the data
    // only by accident of geometry. (One phase alone may be off by any
    // amount; the single test already weighs it.)
    bool whole_slips = false;
    // The baseline's process noise of this epoch, per component (m^2), and
    // the baseline's rows of the information the epoch was solved from
    // (3 x n, row-major): the motion the screen must let pass.
    double process_noise_m2 = 0.0;
    std::span<const double> prior_baseline_rows;
    // An epoch with no arc before it is judged against the stated sigmas as
    // known (the arc filter, whose first epoch seeds every ambiguity it
    // carries on), or by its own degrees of freedom (a pass that judges
    // each epoch alone).
    bool stated_known_when_new = true;
    // The arc's codes so far, this epoch's included, hold fewer than two
    // independent epochs: at 1 Hz a code's multipath lasts tens of
    // seconds, and the epochs after the first repeat its errors rather
    // than check the stated sigmas. Their residuals may then widen the
    // stated code sigma, as the first epoch's may, never narrow it. Only
    // where the stated sigmas are known when new, and against a float.
    bool codes_unchecked = false;
};

struct ScreenScratch {
    // The last call's redundancy of each kind, for the caller that goes on
    // with the same rows and covariance.
    double code_redundancy = 0.0, phase_redundancy = 0.0;
    std::vector<double> residuals, weighted, sum_h, designs;
    std::vector<std::pair<std::size_t, double>> entries;
    std::vector<unsigned char> done;
    std::vector<std::size_t> members;
    // The joint tests: each pooled hypothesis's P g, its share of every
    // row's residual, and every hypothesis's covariance with it.
    std::vector<double> pool_pg, pool_rows, pool_cov, adapted;
    // P B^T and each row's share of a motion along each baseline axis.
    std::vector<double> drift_gain, drift_rows;
};

// The observations of the epoch's rows (built about `x_rows`, solved at
// `x`, `covariance` the inverse of the whole information) that the data
// reject: the fewest whose removal leaves the rest passing, each with every
// observation of its kind the data cannot tell it from; none when the
// epoch passes as it is. `wavelengths_m` gives each double difference's
// cycle, by the single-difference id of its satellite (a phase without one
// is tested as if its cycle were a metre).
Screening suspects(std::span<const rows::DdRowScratch> rows, std::span<const double> x_rows,
                   std::span<const double> x, std::span<const double> covariance, const Yardstick& yardstick,
                   const std::map<AmbiguityId, double>& wavelengths_m, ScreenScratch& scratch);

// What a baseline that moved by the process noise adds, in expectation, to
// the epoch's squared residuals of each kind and to its model sum (the
// residuals and the move away from the prior together), in the units the
// rows are weighted in. `covariance` is the inverse of the whole
// information, `prior_baseline_rows` the prior information's baseline rows
// (3 x n). All zero without process noise.
struct MotionShare {
    double code = 0.0, phase = 0.0, total = 0.0;
};
MotionShare motion_share(std::span<const rows::DdRowScratch> rows, std::span<const double> covariance,
                         std::span<const double> prior_baseline_rows, double process_noise_m2, ScreenScratch& s);

// The id a phase that slipped continues under: "~cs1" added to the id, or
// its count raised when it already has one.
std::string slipped_id(std::string_view id);

}  // namespace veldrian_core::rtk_filter::screen
