// Input that no receiver or satellite can produce, refused before a solve
// rather than solved into a wrong answer: a value that is not a finite
// number, a pseudorange at or below zero, a satellite within reach of the
// ground, a receiver away from the Earth, a satellite twice in one epoch, an
// epoch time that does not come after the one before. Each refusal names
// the epoch, the satellite where there is one, and the field, before any
// preprocessing or reference choice sees the value and refuses it without
// saying where it was.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veldrian_core::rtk_filter {

namespace model {
struct Epoch;
}
namespace arc {
struct RtkArcEpoch;
struct RtkDualFrequencyArcEpoch;
}  // namespace arc

struct ImpossibleInput {
    std::size_t epoch_index = 0;
    std::optional<std::string> satellite_id;  // absent: the epoch as a whole
    std::string_view field;
    std::string_view reason;
    // "impossible RTK input at epoch 3, satellite G07, rover.code_m: not positive"
    std::string message() const;
    friend bool operator==(const ImpossibleInput&, const ImpossibleInput&) = default;
};

// A finite position outside the radii a receiver on or near the Earth has.
bool implausible_receiver(const std::array<double, 3>& position_m);

// The first impossible value, epoch by epoch; `epoch_index` is the index the
// refusal reports.
std::optional<ImpossibleInput> impossible_epoch_input(const model::Epoch& epoch, std::size_t epoch_index);
std::optional<ImpossibleInput> impossible_arc_input(const std::vector<arc::RtkArcEpoch>& epochs);
std::optional<ImpossibleInput> impossible_dual_arc_input(const std::vector<arc::RtkDualFrequencyArcEpoch>& epochs);

}  // namespace veldrian_core::rtk_filter
