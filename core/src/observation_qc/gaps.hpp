// Data gaps between consecutive observation epochs, and whole-millisecond
// steps of the receiver clock once its steady drift is taken out.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "observation_qc/model.hpp"

namespace veldrian_core::observation_qc {

// An epoch time with the nominal interval of the header in effect at it.
using GapInputEpoch = std::pair<ObsEpochTime, std::optional<double>>;

// Where the nominal interval of a pair comes from when the later epoch's
// header states none: the override wins over everything, the fallback
// (the file's dominant spacing) serves last.
struct NominalIntervalRule {
    std::optional<double> override_s;
    std::optional<double> fallback_s;
};

struct ClockOffsetDelta {
    ObsEpochTime epoch;  // the later epoch
    std::size_t epoch_index = 0;
    double elapsed_s = 0.0;
    double offset_step_s = 0.0;
};

std::vector<ObservationDataGap> detect_gaps(const ObservationQcOptions& options, std::span<const GapInputEpoch> epochs,
                                            const NominalIntervalRule& rule);

std::vector<ClockJump> detect_clock_jumps(const RinexObs& obs, double clock_jump_threshold_s);

// Median rate of the steps below the threshold; candidate jumps never bias it.
std::optional<double> nominal_clock_drift_s_per_s(std::span<const ClockOffsetDelta> deltas,
                                                  double clock_jump_threshold_s);

}  // namespace veldrian_core::observation_qc
