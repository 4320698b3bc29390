// Ionosphere-free baseline epochs of one constellation whose wide-lane
// integers are fixed: per receiver one code and one phase value per
// satellite in metres, optionally less the slant troposphere at that
// receiver, with the narrow-lane wavelength and the wide-lane offset of
// every double-difference ambiguity.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "combinations/iono_free.hpp"
#include "error/error.hpp"
#include "rtk/cycle_slip.hpp"
#include "rtk/wide_lane.hpp"
#include "tropo/tropo.hpp"

namespace veldrian_core::rtk {

using Vec3 = std::array<double, 3>;

struct DualIonosphereFreeSetupEpoch {
    std::vector<DualSatelliteObservation> observations;
    double jd_whole = 0.0;
    double jd_fraction = 0.0;
    std::map<std::string, Vec3> base_satellite_positions_m;
    std::map<std::string, Vec3> rover_satellite_positions_m;
};

struct DualIonosphereFreeReceiverObservation {
    DualReceiverObservation observation;
    double tropo_m = 0.0;
};

struct DualIonosphereFreeSatelliteObservation {
    std::string satellite_id;
    DualIonosphereFreeReceiverObservation base;
    DualIonosphereFreeReceiverObservation rover;
};

using DualIonosphereFreeEpoch = std::vector<DualIonosphereFreeSatelliteObservation>;

struct IonosphereFreeObservation {
    std::string satellite_id;
    std::string ambiguity_id;
    double code_m = 0.0;
    double phase_m = 0.0;
    friend bool operator==(const IonosphereFreeObservation&, const IonosphereFreeObservation&) = default;
};

struct IonosphereFreeBaselineEpoch {
    std::vector<std::string> satellites;  // the reference first, then ascending
    std::vector<IonosphereFreeObservation> base;
    std::vector<IonosphereFreeObservation> rover;
    std::size_t epoch_index = 0;
};

struct IonosphereFreeBaselineSetup {
    std::vector<IonosphereFreeBaselineEpoch> epochs;
    std::map<std::string, double> wavelengths_m;
    std::map<std::string, double> offsets_m;
    // How much noisier the combination is than one carrier (or one code) of
    // equal noise on both frequencies; the largest over the ambiguities.
    double noise_factor = 1.0;
    // Set by the narrow-lane setup, whose code rows are the wide-lane phases
    // less their fixed integers: their noise over one carrier's phase.
    std::optional<double> code_noise_over_phase;
};

// Which pair of combinations the setup forms once the wide lanes are fixed.
// The ionosphere-free phase and code take the ionosphere off at the price of
// three times each carrier's noise, and leave the narrow-lane integer to the
// codes: over a minute their noise hides it. Where the receivers are close
// enough for the ionosphere to cancel, the narrow-lane phase (integer
// 2 N1 - Nw at twice the narrow-lane wavelength) with the wide-lane phase
// less its integer as the code row pins it at once: that code is a range of
// a few centimetres' noise.
enum class DualCombination : std::uint8_t { IonosphereFree, NarrowLane };

namespace if_error {
struct InvalidInput {
    std::string_view field;   // static text
    std::string_view reason;  // static text
    friend bool operator==(const InvalidInput&, const InvalidInput&) = default;
};
struct NoEpochs {
    friend bool operator==(const NoEpochs&, const NoEpochs&) = default;
};
struct InconsistentFrequencies {
    std::string ambiguity_id;
    friend bool operator==(const InconsistentFrequencies&, const InconsistentFrequencies&) = default;
};
struct NarrowLaneFailed {
    combinations::IonosphereFreeError error;
    friend bool operator==(const NarrowLaneFailed&, const NarrowLaneFailed&) = default;
};
struct IonosphereFreeFailed {
    std::string satellite_id;
    combinations::IonosphereFreeError reason;
    friend bool operator==(const IonosphereFreeFailed&, const IonosphereFreeFailed&) = default;
};
}  // namespace if_error

// No message of its own: the ionosphere-free arc error embeds its debug form.
struct IonosphereFreeBaselineError {
    std::variant<if_error::InvalidInput, if_error::NoEpochs, if_error::InconsistentFrequencies,
                 if_error::NarrowLaneFailed, if_error::IonosphereFreeFailed>
        value;
    std::string debug() const;
    friend bool operator==(const IonosphereFreeBaselineError&, const IonosphereFreeBaselineError&) = default;
};

// `EqualFrequencies`, `UnknownSystem('X')`, `UnknownBand { band: "l9", system: 'G' }`, ...
std::string ionosphere_free_error_debug(const combinations::IonosphereFreeError& error);

// A receiver seen by the troposphere model.
struct TropoReceiver {
    Vec3 position_m{};
    double lat_rad = 0.0;
    double lon_rad = 0.0;
    double height_m = 0.0;
    std::expected<tropo::Met, error::Error> met = tropo::Met{};
};

// A receiver's place as the troposphere model takes it (heights below the
// ellipsoid as 0, the standard atmosphere there); none where the position
// has no geodetic place.
std::optional<TropoReceiver> tropo_receiver_at(const Vec3& position_m);

struct TropoContext {
    TropoReceiver base;
    TropoReceiver rover;
};

std::expected<IonosphereFreeBaselineSetup, IonosphereFreeBaselineError> prepare_ionosphere_free_baseline_epochs(
    const Vec3& base_m, const Vec3& initial_baseline_m, const std::vector<DualIonosphereFreeSetupEpoch>& epochs,
    std::string_view reference, const WideLaneCycles& wide_lane_cycles, bool apply_troposphere,
    DualCombination combination = DualCombination::IonosphereFree);

std::expected<DualIonosphereFreeEpoch, IonosphereFreeBaselineError> dual_setup_ionosphere_free_epoch(
    const std::optional<TropoContext>& context, const DualIonosphereFreeSetupEpoch& epoch);

std::expected<double, IonosphereFreeBaselineError> dual_slant_tropo_m(const std::optional<TropoContext>& context,
                                                                      CycleSlipReceiver receiver,
                                                                      const Vec3* satellite_m, double jd_whole,
                                                                      double jd_fraction);

std::expected<IonosphereFreeBaselineSetup, IonosphereFreeBaselineError> build_ionosphere_free_baseline_epochs(
    const std::vector<DualIonosphereFreeEpoch>& epochs, std::string_view reference,
    const WideLaneCycles& wide_lane_cycles, DualCombination combination = DualCombination::IonosphereFree);

std::expected<std::vector<IonosphereFreeObservation>, IonosphereFreeBaselineError> dual_ionosphere_free_observations(
    const DualIonosphereFreeEpoch& epoch, const std::vector<std::string>& keep, CycleSlipReceiver receiver);

std::string single_difference_if_ambiguity_id(std::string_view satellite, std::string_view base_id,
                                              std::string_view rover_id);
// (satellite, single-difference id) of the first observation of `satellite`.
std::optional<std::pair<std::string, std::string>> dual_if_single_difference_ambiguity(
    const DualIonosphereFreeEpoch& epoch, std::string_view satellite);
std::optional<std::string> dual_if_wide_lane_ambiguity_id(
    const DualIonosphereFreeEpoch& epoch, std::string_view satellite,
    const std::pair<std::string, std::string>& reference_single_difference);

IonosphereFreeBaselineError map_ionosphere_free_setup_tropo_error(const error::Error& error);

}  // namespace veldrian_core::rtk
