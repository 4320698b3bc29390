// A dual-frequency arc with fixed wide-lane integers turned into an ordinary
// RTK arc on the ionosphere-free combination, with the wavelength and offset
// tables under which the arc solvers fix the narrow-lane integers.
#pragma once

#include <cstddef>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "rtk/iono_free_baseline.hpp"
#include "rtk_filter/arc/dual.hpp"

namespace veldrian_core::rtk_filter::arc {

struct RtkIonosphereFreeArcConfig {
    Vec3 base{};
    Vec3 initial_baseline_m{};
    rtk::BaselineReferenceSelection reference;
    bool apply_troposphere = false;
    rtk::DualCombination combination = rtk::DualCombination::IonosphereFree;
    friend bool operator==(const RtkIonosphereFreeArcConfig&, const RtkIonosphereFreeArcConfig&) = default;
};

struct RtkIonosphereFreeArcSolution {
    std::vector<RtkArcEpoch> epochs;
    std::map<std::string, std::string> references;  // at the first epoch
    // Each later reference, by satellite, from the index in `epochs` it serves.
    std::vector<ReferenceChange> reference_changes;
    std::map<std::string, double> wavelengths_m;
    std::map<std::string, double> offsets_m;
    // The combination's noise over one carrier's: the arc's measurement
    // model is the per-carrier model scaled by it.
    double noise_factor = 1.0;
    // Under the narrow-lane combination, the code rows' noise over one
    // carrier's phase: they are wide-lane phases, not codes.
    std::optional<double> code_noise_over_phase;
    // Satellite observations of the input (one a satellite and epoch, both
    // receivers together) that take part but that `epochs` do not carry for
    // want of a fixed wide lane: a piece whose double difference has no
    // integer, and a reference's own where nothing beside it has one.
    std::size_t observations_left_out = 0;
    friend bool operator==(const RtkIonosphereFreeArcSolution&, const RtkIonosphereFreeArcSolution&) = default;
};

struct MergedIonosphereFreeEpoch {
    std::vector<std::string> satellites;
    std::vector<rtk::IonosphereFreeObservation> base;
    std::vector<rtk::IonosphereFreeObservation> rover;
};

namespace iono_free_arc_error {
struct EmptyEpochs {
    friend bool operator==(const EmptyEpochs&, const EmptyEpochs&) = default;
};
struct Reference {
    rtk::DoubleDifferenceError error;
    friend bool operator==(const Reference&, const Reference&) = default;
};
struct IonosphereFree {
    rtk::IonosphereFreeBaselineError error;
    friend bool operator==(const IonosphereFree&, const IonosphereFree&) = default;
};
}  // namespace iono_free_arc_error

struct RtkIonosphereFreeArcError {
    std::variant<iono_free_arc_error::EmptyEpochs, iono_free_arc_error::Reference, iono_free_arc_error::IonosphereFree,
                 ImpossibleInput>
        value;
    // "empty_epochs", "reference", "ionosphere_free", "impossible_input"
    std::string_view kind_name() const;
    std::string message() const;
    friend bool operator==(const RtkIonosphereFreeArcError&, const RtkIonosphereFreeArcError&) = default;
};

// With `apply_troposphere` set and `initial_baseline_m` left at zero, the
// rover's troposphere is taken at the place the arc's own codes give it
// (`code_baseline_m`); where they place it nowhere, its epochs say the
// troposphere was not removed.
std::expected<RtkIonosphereFreeArcSolution, RtkIonosphereFreeArcError> prepare_ionosphere_free_rtk_arc(
    const std::vector<RtkDualFrequencyArcEpoch>& epochs, const WideLaneCycles& wide_lane_cycles,
    const RtkIonosphereFreeArcConfig& config);

// The rover-minus-base baseline the codes of an arc give, to metres: the
// component-wise median of single-epoch code solutions over epochs spread
// across the arc, so that an epoch with a false code does not move it;
// none when no epoch has four satellites. Every epoch must hold the
// reference of each constellation it observes: `references` at the first
// epoch, then each of `changes` from the epoch it serves.
std::optional<Vec3> code_baseline_m(const std::vector<RtkArcEpoch>& epochs,
                                    const std::map<std::string, std::string>& references, const Vec3& base_m,
                                    const std::vector<ReferenceChange>& changes = {});

RtkArcEpoch ionosphere_free_arc_epoch(const RtkDualFrequencyArcEpoch& input, const MergedIonosphereFreeEpoch& merged);

void qualify_reference_dependent_ambiguities(MergedIonosphereFreeEpoch& merged,
                                             const std::map<std::string, std::string>& references);

}  // namespace veldrian_core::rtk_filter::arc
