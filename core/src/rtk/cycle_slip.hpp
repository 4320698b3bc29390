// Single-frequency arc preparation: loss-of-lock events of both receivers
// under an error, drop-satellite or split-arc policy, renamed ambiguity ids of
// satellites that come back after an absence, and Hatch code smoothing keyed
// by ambiguity id (so every renamed segment starts a fresh window).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "carrier_phase/carrier_phase.hpp"

namespace veldrian_core::rtk {

using carrier_phase::SlipReason;

struct CodeSmoothingObservation {
    std::optional<std::int64_t> lli;  // bit 0: loss of lock since the previous epoch
    std::string satellite_id;
    std::string ambiguity_id;
    double code_m = 0.0;
    double phase_m = 0.0;
    friend bool operator==(const CodeSmoothingObservation&, const CodeSmoothingObservation&) = default;
};

struct CodeSmoothingEpoch {
    std::vector<CodeSmoothingObservation> base;
    std::vector<CodeSmoothingObservation> rover;
    friend bool operator==(const CodeSmoothingEpoch&, const CodeSmoothingEpoch&) = default;
};

enum class CycleSlipReceiver : std::uint8_t { Base = 0, Rover = 1 };
// "base", "rover"
std::string_view cycle_slip_receiver_text(CycleSlipReceiver receiver);

struct CycleSlipEvent {
    std::string satellite_id;
    std::vector<SlipReason> reasons;
    std::size_t epoch_index = 0;
    CycleSlipReceiver receiver = CycleSlipReceiver::Base;
    friend bool operator==(const CycleSlipEvent&, const CycleSlipEvent&) = default;
};

struct CycleSlipSplitArc {
    std::string satellite_id;
    std::string ambiguity_id;
    std::size_t start_epoch_index = 0;
    std::size_t end_epoch_index = 0;
    std::size_t n_epochs = 0;
    CycleSlipReceiver receiver = CycleSlipReceiver::Base;
    friend bool operator==(const CycleSlipSplitArc&, const CycleSlipSplitArc&) = default;
};

struct CycleSlipPrepResult {
    std::vector<CodeSmoothingEpoch> epochs;
    std::vector<CycleSlipSplitArc> split_cycle_slip_arcs;
    std::vector<std::string> dropped_sats;
    friend bool operator==(const CycleSlipPrepResult&, const CycleSlipPrepResult&) = default;
};

enum class CycleSlipPolicy : std::uint8_t { Error = 0, DropSatellite = 1, SplitArc = 2 };
// "error", "drop_satellite", "split_arc"
std::string_view cycle_slip_policy_text(CycleSlipPolicy policy);
// The exact, case-sensitive inverse.
std::optional<CycleSlipPolicy> cycle_slip_policy_from_text(std::string_view text);

struct CodeSmoothingState {
    double smoothed_code_m = 0.0;
    double last_phase_m = 0.0;
    std::size_t window_len = 0;
    friend bool operator==(const CodeSmoothingState&, const CodeSmoothingState&) = default;
};

namespace slip_error {
struct InvalidInput {
    std::string_view field;   // static text
    std::string_view reason;  // static text
    friend bool operator==(const InvalidInput&, const InvalidInput&) = default;
};
struct CycleSlipDetected {
    CycleSlipReceiver receiver = CycleSlipReceiver::Base;
    std::string satellite_id;
    std::size_t epoch_index = 0;
    std::vector<SlipReason> reasons;
    friend bool operator==(const CycleSlipDetected&, const CycleSlipDetected&) = default;
};
}  // namespace slip_error

// No message of its own: arc errors embed its debug form.
struct CycleSlipPrepError {
    std::variant<slip_error::InvalidInput, slip_error::CycleSlipDetected> value;
    std::string debug() const;
    friend bool operator==(const CycleSlipPrepError&, const CycleSlipPrepError&) = default;
};

// The single refusal: a window cap of zero.
struct CodeSmoothingError {
    enum class Kind : std::uint8_t { InvalidWindowCap = 0 } kind = Kind::InvalidWindowCap;
    std::string debug() const { return "InvalidWindowCap"; }
    friend bool operator==(const CodeSmoothingError&, const CodeSmoothingError&) = default;
};

// "Lli", "DataGap", "GeometryFree", "MelbourneWubbena"
std::string_view slip_reason_debug_name(SlipReason reason);

// Longer than this between two epochs, every phase is taken as lost between
// them, flagged or not: receivers restart their phase counts over such gaps
// (windows of a day's data joined into one arc), and no test across the gap
// can tell a slip from the ionosphere's change. The dual-frequency
// detector's gap, for the same reason.
inline constexpr double kTrackGapS = carrier_phase::CycleSlipOptions{}.min_arc_gap_s;

// `after_gap`, where given, marks by epoch index the epochs that follow such
// a gap: every satellite seen before continues there as reacquired.
std::expected<CycleSlipPrepResult, CycleSlipPrepError> prepare_cycle_slip_baseline_epochs(
    const std::vector<CodeSmoothingEpoch>& epochs, CycleSlipPolicy policy,
    std::span<const std::uint8_t> after_gap = {});

// A loss of lock flagged on a satellite this receiver has not observed
// before in the arc is no slip: there is no phase before it to have slipped
// from. `seen` holds the satellites observed so far and grows with the epoch.
void cycle_slip_events_for_receiver(CycleSlipReceiver receiver, std::size_t epoch_index,
                                    const std::vector<CodeSmoothingObservation>& observations,
                                    std::set<std::string, std::less<>>& seen, std::vector<CycleSlipEvent>& events);

using ReceiverSatellite = std::pair<CycleSlipReceiver, std::string>;
using ReceiverSatelliteEpoch = std::tuple<CycleSlipReceiver, std::string, std::size_t>;
using ReceiverSatelliteId = std::tuple<CycleSlipReceiver, std::string, std::string>;

void split_receiver_cycle_slip_arcs(CycleSlipReceiver receiver, std::size_t epoch_index,
                                    std::vector<CodeSmoothingObservation>& observations,
                                    const std::set<ReceiverSatellite>& event_pairs,
                                    const std::set<ReceiverSatelliteEpoch>& events,
                                    std::map<ReceiverSatellite, std::size_t>& segments,
                                    std::map<ReceiverSatellite, std::string>& last_ids);

void split_metadata_entries(CycleSlipReceiver receiver, std::size_t epoch_index,
                            const std::vector<CodeSmoothingObservation>& observations,
                            const std::set<ReceiverSatellite>& event_pairs,
                            std::map<ReceiverSatelliteId, std::vector<std::size_t>>& entries);

void segment_receiver_reacquisitions(std::vector<CodeSmoothingEpoch>& epochs, CycleSlipReceiver receiver);

std::string reacquired_ambiguity_id_core(std::string_view id, std::size_t count);

// Hatch filter over one receiver; `window_cap` is at least 1.
void smooth_receiver_code_epochs(std::vector<CodeSmoothingEpoch>& epochs, CycleSlipReceiver receiver,
                                 std::size_t window_cap);

}  // namespace veldrian_core::rtk
