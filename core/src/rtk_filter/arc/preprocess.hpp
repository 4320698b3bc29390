// Optional preprocessing of an arc (cycle slips, Hatch smoothing, elevation
// mask, always in this order) and the normalised view of an epoch that the
// arc solvers work from: the satellites both receivers observe with every
// position they need, paired.
#pragma once

#include <cmath>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "rtk_filter/arc/arc.hpp"

namespace veldrian_core::rtk_filter::arc {

struct PreprocessedArc {
    std::vector<RtkArcEpoch> epochs;
    // The caller's epochs when no preprocessing ran (then `epochs` is empty).
    const std::vector<RtkArcEpoch>* borrowed = nullptr;
    const std::vector<RtkArcEpoch>& arc_epochs() const { return borrowed ? *borrowed : epochs; }
    std::vector<std::string> dropped_sats;
    std::vector<rtk::CycleSlipSplitArc> split_cycle_slip_arcs;
    std::vector<std::string> elevation_masked_sats;
};

std::expected<PreprocessedArc, RtkArcError> preprocess_arc(const std::vector<RtkArcEpoch>& epochs,
                                                           const RtkArcConfig& config);

// Takes the troposphere off each receiver at its own position, in the
// epochs that do not already say it is gone (see rtk_filter/troposphere.hpp).
void take_off_troposphere(std::vector<RtkArcEpoch>& epochs, const Vec3& base_m, const Vec3& initial_baseline_m);

rtk::CodeSmoothingObservation to_code_smoothing_obs(const RtkArcObservation& observation);
RtkArcObservation from_code_smoothing_obs(const rtk::CodeSmoothingObservation& observation);
rtk::CodeSmoothingEpoch to_code_smoothing_epoch(const RtkArcEpoch& epoch);
// Replaces the observation lists epoch by epoch (the shorter list decides
// the count); positions, velocity and times stay.
void apply_prepared_observations(std::vector<RtkArcEpoch>& epochs, const std::vector<rtk::CodeSmoothingEpoch>& prepared);
RtkArcEpoch thin_epoch_to_kept(const RtkArcEpoch& epoch, const std::vector<std::string>& kept);

using ObservationPair = std::pair<const RtkArcObservation*, const RtkArcObservation*>;  // base, rover

// Borrows the epoch it was made from.
// The last epoch that carried a time, and the step from it to an epoch;
// none when nothing is comparable.
struct TimedEpoch {
    std::optional<double> seconds;
    std::optional<astro::time::exact::ExactEpoch> exact;
};
std::optional<double> time_step(const RtkArcEpoch& epoch, const std::optional<TimedEpoch>& last);

// Whether each epoch, taken in order, follows the last one with a time by
// more than rtk::kTrackGapS: the arc solvers' cycle-slip step gives every
// satellite there a new ambiguity, and a builder that names the ids the
// solvers will see asks the same. Epochs of any arc type with the
// prediction time and epoch of RtkArcEpoch.
class GapWatch {
public:
    template <class Epoch>
    bool after_gap(const Epoch& epoch) {
        std::optional<double> step;
        if (last_ && epoch.prediction_epoch && last_->exact) {
            step = epoch.prediction_epoch->seconds_since(*last_->exact);
        } else if (last_ && epoch.prediction_time_s && last_->seconds) {
            step = *epoch.prediction_time_s - *last_->seconds;
        }
        if (epoch.prediction_time_s || epoch.prediction_epoch) {
            last_ = TimedEpoch{epoch.prediction_time_s, epoch.prediction_epoch};
        }
        return step && std::fabs(*step) > rtk::kTrackGapS;
    }

private:
    std::optional<TimedEpoch> last_;
};

struct NormalizedEpoch {
    std::optional<Vec3> velocity_mps;
    std::vector<std::string> satellites;  // ascending
    const PositionMap* satellite_positions_m = nullptr;
    const PositionMap* base_positions_m = nullptr;
    const PositionMap* rover_positions_m = nullptr;
    std::map<std::string, ObservationPair> pairs;
    bool troposphere_removed = false;
};

NormalizedEpoch normalize_epoch(const RtkArcEpoch& epoch);
std::vector<std::string> arc_satellites(const std::vector<NormalizedEpoch>& epochs);
rtk::BaselineReferenceEpoch reference_epoch_terms(const NormalizedEpoch& epoch);

}  // namespace veldrian_core::rtk_filter::arc
