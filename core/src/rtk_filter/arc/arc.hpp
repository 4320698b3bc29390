// The records of one base/rover arc for the arc solvers: raw single-frequency
// observations of both receivers, arc epochs with the satellite positions
// the double differences need, the typed configuration, the solutions and
// the error of the sequential solver.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "astro/time/exact_epoch.hpp"
#include "quality/geometry_quality.hpp"
#include "rtk/cycle_slip.hpp"
#include "rtk/double_difference.hpp"
#include "rtk_filter/float.hpp"
#include "rtk_filter/impossible_input.hpp"
#include "rtk_filter/model.hpp"
#include "rtk_filter/reference_change.hpp"
#include "rtk_filter/search.hpp"
#include "rtk_filter/state.hpp"
#include "rtk_filter/update.hpp"

namespace veldrian_core::rtk_filter::arc {

using PositionMap = std::map<std::string, Vec3>;

struct RtkArcObservation {
    std::string satellite_id;
    std::string ambiguity_id;
    double code_m = 0.0;
    double phase_m = 0.0;
    std::optional<std::int64_t> lli;
    friend bool operator==(const RtkArcObservation&, const RtkArcObservation&) = default;
};

struct RtkArcEpoch {
    std::vector<RtkArcObservation> base;
    std::vector<RtkArcObservation> rover;
    PositionMap satellite_positions_m;
    PositionMap base_satellite_positions_m;   // empty: the shared map serves
    PositionMap rover_satellite_positions_m;  // empty: the shared map serves
    std::optional<Vec3> velocity_mps;
    std::optional<double> prediction_time_s;
    std::optional<astro::time::exact::ExactEpoch> prediction_epoch;  // preferred over the seconds
    // The codes and phases carry no troposphere between the receivers: each
    // receiver's was taken off (the ionosphere-free arc does when asked), or
    // the data have none.
    bool troposphere_removed = false;
    friend bool operator==(const RtkArcEpoch&, const RtkArcEpoch&) = default;
};

struct RtkArcPreprocessing {
    // A loss of lock the observations flag (lli bit 0) starts a new
    // ambiguity unless the caller says otherwise: an ambiguity carried across
    // a slip pulls the float baseline metres off. Absent: no cycle-slip step.
    std::optional<rtk::CycleSlipPolicy> cycle_slip = rtk::CycleSlipPolicy::SplitArc;
    std::optional<std::size_t> hatch_window_cap;
    std::optional<double> elevation_mask_deg;
    bool any() const { return cycle_slip || hatch_window_cap || elevation_mask_deg; }
    friend bool operator==(const RtkArcPreprocessing&, const RtkArcPreprocessing&) = default;
};

struct RtkArcConfig {
    Vec3 base{};
    model::RtkMeasurementModel model;
    std::map<std::string, double> wavelengths_m;
    std::map<std::string, double> offsets_m;
    double baseline_prior_sigma_m = 0.0;
    double ambiguity_prior_sigma_m = 0.0;
    Vec3 initial_baseline_m{};
    update::UpdateOpts update_options;
    rtk::BaselineReferenceSelection reference;
    RtkArcPreprocessing preprocessing;
    // Take the troposphere off each receiver at its own position (the rover
    // at `initial_baseline_m`, or where the arc's codes put it), in every
    // epoch that does not already say it is gone. Off unless asked, as for
    // the ionosphere-free arc; the RINEX calls ask.
    bool apply_troposphere = false;
};

struct RtkArcEpochSolution {
    Vec3 float_baseline_m{};
    // The covariance of `float_baseline_m`, m^2: the filter's own at this
    // epoch, and what the atmosphere between the receivers leaves in it,
    // which no residual shows. Absent where the epoch's information could
    // not be inverted, and where its update failed.
    std::optional<std::array<std::array<double, 3>, 3>> float_baseline_covariance_m2;
    Vec3 reported_baseline_m{};
    std::vector<std::pair<std::string, double>> sd_ambiguities_m;
    std::vector<std::string> fixed_ids;
    std::vector<std::string> newly_fixed;
    std::vector<std::string> fixed_double_difference_ids;
    bool integer_fixed = false;
    double integer_ratio = 0.0;
    std::optional<search::IntegerSearchMeta> search;
    std::vector<float_baseline::FloatResidual> residuals;
    quality::GeometryQuality geometry_quality;
    std::vector<std::string> used_satellite_ids;
    // The satellites whose code or phase the screen left out of this epoch,
    // and those whose phase it found slipped (a new ambiguity from here on).
    std::vector<std::string> code_outliers;
    std::vector<std::string> phase_outliers;
    std::vector<std::string> phase_slips;
    friend bool operator==(const RtkArcEpochSolution&, const RtkArcEpochSolution&) = default;
};

using rtk_filter::ReferenceChange;

struct RtkArcSolution {
    std::vector<RtkArcEpochSolution> epochs;
    state::FilterState final_state;
    std::map<std::string, std::string> references;  // at the first epoch
    std::vector<ReferenceChange> reference_changes;  // in epoch order
    std::vector<std::string> dropped_sats;
    std::vector<rtk::CycleSlipSplitArc> split_cycle_slip_arcs;
    std::vector<std::string> elevation_masked_sats;
    std::vector<double> measurement_covariance;  // empty when the final information is singular
    friend bool operator==(const RtkArcSolution&, const RtkArcSolution&) = default;
};

namespace arc_error {
struct EmptyEpochs {
    friend bool operator==(const EmptyEpochs&, const EmptyEpochs&) = default;
};
struct TooFewSatellites {
    std::size_t count = 0;
    std::size_t minimum = 0;
    friend bool operator==(const TooFewSatellites&, const TooFewSatellites&) = default;
};
struct Reference {
    rtk::DoubleDifferenceError error;
    friend bool operator==(const Reference&, const Reference&) = default;
};
struct FilterState {
    state::FilterStateValidationError error;
    friend bool operator==(const FilterState&, const FilterState&) = default;
};
struct Update {
    std::size_t epoch_index = 0;
    update::UpdateError cause;
    friend bool operator==(const Update&, const Update&) = default;
};
struct InvalidEpochTime {
    std::size_t epoch_index = 0;
    friend bool operator==(const InvalidEpochTime&, const InvalidEpochTime&) = default;
};
struct MissingPosition {
    std::size_t epoch_index = 0;
    std::string satellite_id;
    friend bool operator==(const MissingPosition&, const MissingPosition&) = default;
};
struct CycleSlipPrep {
    rtk::CycleSlipPrepError error;
    friend bool operator==(const CycleSlipPrep&, const CycleSlipPrep&) = default;
};
struct CodeSmoothing {
    rtk::CodeSmoothingError error;
    friend bool operator==(const CodeSmoothing&, const CodeSmoothing&) = default;
};
struct ElevationMask {
    rtk::DoubleDifferenceError error;
    friend bool operator==(const ElevationMask&, const ElevationMask&) = default;
};
// An ambiguity of the arc the configured tables give no carrier, found
// before the first epoch rather than by the update that first needs it.
using update::update_error::MissingOffset;
using update::update_error::MissingWavelength;
}  // namespace arc_error

struct RtkArcError {
    std::variant<arc_error::EmptyEpochs, arc_error::TooFewSatellites, arc_error::Reference, arc_error::FilterState,
                 arc_error::Update, arc_error::InvalidEpochTime, arc_error::MissingPosition, arc_error::CycleSlipPrep,
                 arc_error::CodeSmoothing, arc_error::ElevationMask, ImpossibleInput, arc_error::MissingWavelength,
                 arc_error::MissingOffset>
        value;
    // "empty_epochs", "too_few_satellites", ..., "elevation_mask", "impossible_input", "missing_wavelength",
    // "missing_offset"
    std::string_view kind_name() const;
    std::string message() const;
    friend bool operator==(const RtkArcError&, const RtkArcError&) = default;
};

}  // namespace veldrian_core::rtk_filter::arc
