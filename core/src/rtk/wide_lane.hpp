// Double-difference wide-lane integers of one constellation over a whole
// dual-frequency arc, from the mean Melbourne-Wubbena combination, and the
// dual-frequency baseline records shared with the ionosphere-free setup.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "carrier_phase/carrier_phase.hpp"

namespace veldrian_core::rtk {

struct DualReceiverObservation {
    std::string ambiguity_id;
    double p1_m = 0.0;
    double p2_m = 0.0;
    double phi1_cycles = 0.0;
    double phi2_cycles = 0.0;
    double f1_hz = 0.0;
    double f2_hz = 0.0;
    friend bool operator==(const DualReceiverObservation&, const DualReceiverObservation&) = default;
};

struct DualSatelliteObservation {
    std::string satellite_id;
    DualReceiverObservation base;
    DualReceiverObservation rover;
    friend bool operator==(const DualSatelliteObservation&, const DualSatelliteObservation&) = default;
};

using DualEpoch = std::vector<DualSatelliteObservation>;

struct RtkWideLaneOptions {
    std::size_t min_epochs = 1;
    double tolerance_cycles = 0.25;
    bool skip_short_fragments = false;
    friend bool operator==(const RtkWideLaneOptions&, const RtkWideLaneOptions&) = default;
};

using WideLaneCycles = std::map<std::string, std::int64_t>;

struct DualSingleDifference {
    std::string satellite_id;
    std::string ambiguity_id;
    double wide_lane_cycles = 0.0;  // rover minus base
};

namespace wl_error {
struct InvalidInput {
    std::string_view field;   // static text
    std::string_view reason;  // static text
    friend bool operator==(const InvalidInput&, const InvalidInput&) = default;
};
struct ReferenceSatelliteMissing {
    std::string satellite_id;
    friend bool operator==(const ReferenceSatelliteMissing&, const ReferenceSatelliteMissing&) = default;
};
struct WideLaneFailed {
    std::string satellite_id;
    carrier_phase::CarrierPhaseError reason = carrier_phase::CarrierPhaseError::InvalidObservation;
    friend bool operator==(const WideLaneFailed&, const WideLaneFailed&) = default;
};
struct TooFewWideLaneEpochs {
    std::string ambiguity_id;
    std::size_t count = 0;
    std::size_t minimum = 0;
    friend bool operator==(const TooFewWideLaneEpochs&, const TooFewWideLaneEpochs&) = default;
};
struct WideLaneNotInteger {
    std::string ambiguity_id;
    double mean_cycles = 0.0;
    std::int64_t fixed_cycles = 0;
    friend bool operator==(const WideLaneNotInteger&, const WideLaneNotInteger&) = default;
};
}  // namespace wl_error

// No message of its own: the wide-lane arc error embeds its debug form.
struct WideLaneError {
    std::variant<wl_error::InvalidInput, wl_error::ReferenceSatelliteMissing, wl_error::WideLaneFailed,
                 wl_error::TooFewWideLaneEpochs, wl_error::WideLaneNotInteger>
        value;
    std::string debug() const;
    friend bool operator==(const WideLaneError&, const WideLaneError&) = default;
};

// "EqualFrequencies", "InvalidFrequency", "InvalidObservation", "InvalidThreshold"
std::string_view carrier_phase_error_debug_name(carrier_phase::CarrierPhaseError error);

// `continuing`: single-difference ids tracked on beyond these epochs (the
// caller took a stretch of a longer arc). An ambiguity of such a track seen
// in fewer than `min_epochs` epochs here was cut short by the caller's
// stretch, not by the data, and is left out whatever skip_short_fragments says.
// `unsure`, when given, receives the rounding of each mean that lies within
// the tolerance but is not known well enough to be taken on its own.
std::expected<WideLaneCycles, WideLaneError> estimate_wide_lane_ambiguities(
    const std::vector<DualEpoch>& epochs, std::string_view reference, const RtkWideLaneOptions& options,
    const std::set<std::string, std::less<>>& continuing = {}, WideLaneCycles* unsure = nullptr);

std::expected<DualSingleDifference, WideLaneError> dual_single_difference(const DualSatelliteObservation& observation);

}  // namespace veldrian_core::rtk
