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
// The least variance factor the yardstick takes, against the stated model.
inline constexpr double kLeastVarianceFactor = 1e-6;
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
};

// What the arc so far and this epoch say of each kind's variance, in the
// units the epoch's rows are weighted in.
struct Yardstick {
    fix_validation::VarianceComponents history;
    double phase_ratio = 1.0;  // the epoch's phase variances over the stated ones
};

struct ScreenScratch {
    // The last call's redundancy of each kind, for the caller that goes on
    // with the same rows and covariance.
    double code_redundancy = 0.0, phase_redundancy = 0.0;
    std::vector<double> residuals, weighted, sum_h, designs;
    std::vector<std::pair<std::size_t, double>> entries;
    std::vector<unsigned char> done;
    std::vector<std::size_t> members;
};

// The worst observation of the epoch's rows (built about `x_rows`, solved
// at `x`, `covariance` the inverse of the whole information) that fails its
// test, with every observation of its kind the data cannot tell it from;
// empty when every one passes. `wavelengths_m` gives each double
// difference's cycle, by the single-difference id of its satellite (a phase
// without one is tested as if its cycle were a metre).
std::vector<Suspect> suspects(std::span<const rows::DdRowScratch> rows, std::span<const double> x_rows,
                              std::span<const double> x, std::span<const double> covariance,
                              const Yardstick& yardstick, const std::map<AmbiguityId, double>& wavelengths_m,
                              ScreenScratch& scratch);

// The id a phase that slipped continues under: "~cs1" added to the id, or
// its count raised when it already has one.
std::string slipped_id(std::string_view id);
// The id a slipped piece came from: `id` less its "~cs<n>" marks.
std::string_view unslipped_id(std::string_view id);

}  // namespace veldrian_core::rtk_filter::screen
