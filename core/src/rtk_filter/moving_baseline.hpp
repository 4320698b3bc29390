// Baselines whose base moves: every epoch carries its own base position and
// is solved on its own, a one-epoch float solve followed by the integer-fixed
// re-solve, optionally starting each epoch from the previous epoch's answer.
#pragma once

#include <array>
#include <cstddef>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "rtk_filter/fixed.hpp"

namespace veldrian_core::rtk_filter::moving_baseline {

using fixed::FixedBaselineSolution;
using fixed::FixedSolveError;
using fixed::RtkFixedOptions;
using float_baseline::FloatBaselineSolution;
using float_baseline::FloatSolveError;
using float_baseline::RtkFloatOptions;

struct MovingBaselineEpoch {
    model::Epoch epoch;
    std::vector<AmbiguityId> ambiguity_ids;
    std::map<AmbiguityId, std::string> ambiguity_satellites;
    std::map<AmbiguityId, double> wavelengths_m;
    std::map<AmbiguityId, double> offsets_m;
    std::vector<std::string> float_only_systems;
    Vec3 base_position_m{};
    friend bool operator==(const MovingBaselineEpoch&, const MovingBaselineEpoch&) = default;
};

struct MovingBaselineConfig {
    RtkFloatOptions float_options;
    Vec3 initial_baseline_m{};
    RtkFixedOptions fixed_options;
    model::RtkMeasurementModel model;
    bool warm_start = true;
};

// The reported baseline is the fixed re-solve's only when the integers were
// accepted; an epoch whose search failed the ratio test reports the float
// baseline (the re-solve on the rejected integers stays in `fixed`).
struct MovingBaselineEpochSolution {
    FixedBaselineSolution fixed;
    FloatBaselineSolution float_solution;
    Vec3 base_position_m{};
    Vec3 baseline_m{};
    double baseline_length_m = 0.0;
    // The covariance of `baseline_m` (square metres): the fixed re-solve's
    // where the integers were accepted, the float's otherwise. None where
    // the baseline is the screen's own estimate with no solve behind it
    // (a code the geometry could not do without left the float singular):
    // zeros there would claim a baseline known exactly.
    std::optional<std::array<std::array<double, 3>, 3>> baseline_covariance_m2;
    search::IntegerStatus integer_status = search::IntegerStatus::NotFixed;
    // Satellites whose code the epoch left out as false (named by the
    // screen, or by the code check where it alone explains the others).
    std::vector<std::string> code_outliers;
    // The epoch's codes agree with one another within their stated sigmas,
    // as given or once the codes named above are out. False where they do
    // not and no single code explains why, and where no code is spare to
    // judge the others by: the baseline then rests on codes nothing vouches
    // for, and it seeds no later epoch. Agreement is all it says, not that a
    // false code would have shown: a code the geometry leans on shows the
    // others little of its error, and with few spare codes (five or six
    // satellites) such a code can agree with them while the baseline lies
    // tens of metres off.
    bool code_check_passed = false;
    friend bool operator==(const MovingBaselineEpochSolution&, const MovingBaselineEpochSolution&) = default;
};

namespace moving_error {
struct Float {
    FloatSolveError error;
    friend bool operator==(const Float&, const Float&) = default;
};
struct Fixed {
    FixedSolveError error;
    friend bool operator==(const Fixed&, const Fixed&) = default;
};
}  // namespace moving_error

struct MovingBaselineError {
    std::variant<moving_error::Float, moving_error::Fixed> value;
    std::string message() const;
    friend bool operator==(const MovingBaselineError&, const MovingBaselineError&) = default;
};

struct MovingBaselineSequenceError {
    MovingBaselineError error;
    std::size_t epoch_index = 0;
    std::string message() const;
    friend bool operator==(const MovingBaselineSequenceError&, const MovingBaselineSequenceError&) = default;
};

using ReceiverAntennaPair = std::pair<antenna::ReceiverAntennaCalibration, antenna::ReceiverAntennaCalibration>;

std::expected<MovingBaselineEpochSolution, MovingBaselineError> solve_moving_baseline_epoch(
    const MovingBaselineEpoch& epoch, const Vec3& initial_baseline_m, const model::RtkMeasurementModel& model,
    const RtkFloatOptions& float_options, const RtkFixedOptions& fixed_options,
    const ReceiverAntennaPair* receiver_antenna, float_baseline::FloatSolveScratch* scratch = nullptr);

std::expected<std::vector<MovingBaselineEpochSolution>, MovingBaselineSequenceError> solve_moving_baseline(
    std::span<const MovingBaselineEpoch> epochs, const MovingBaselineConfig& configuration,
    const ReceiverAntennaPair* receiver_antenna);
// The same over epochs the caller holds elsewhere (borrowed, not copied).
std::expected<std::vector<MovingBaselineEpochSolution>, MovingBaselineSequenceError> solve_moving_baseline_borrowed(
    std::span<const MovingBaselineEpoch* const> epochs, const MovingBaselineConfig& configuration,
    const ReceiverAntennaPair* receiver_antenna);

}  // namespace veldrian_core::rtk_filter::moving_baseline
