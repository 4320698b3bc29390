// Input that no receiver or satellite can produce, refused before a solve
// rather than solved into a wrong answer: a value that is not a finite
// number, a pseudorange at or below zero or beyond any satellite, a satellite
// within reach of the ground, a receiver away from the Earth, a satellite
// twice in one epoch's list or position table (in any spelling: "G7" and
// "G07" name one satellite), a token that names no satellite, an epoch time
// that does not come after the one before.
// Each refusal names the epoch, the satellite where there is one, and the
// field, before any preprocessing or reference choice sees the value and
// refuses it without saying where it was. A carrier table's wavelength or
// offset is named by its key as the caller gave it, before the first epoch:
// the integer search would otherwise meet it epochs later as a covariance it
// cannot use, and a negative wavelength would be searched as if it were a
// carrier.
#pragma once

#include <array>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ambiguity/ambiguity.hpp"

namespace veldrian_core::rtk_filter {

namespace model {
struct Epoch;
}
namespace arc {
struct RtkArcEpoch;
struct RtkDualFrequencyArcEpoch;
}  // namespace arc

struct ImpossibleInput {
    std::optional<std::size_t> epoch_index;  // absent: a table of the whole solve
    std::optional<std::string> satellite_id;  // absent: the epoch as a whole
    std::optional<std::string> ambiguity_id;  // a carrier table's key
    std::string_view field;
    std::string_view reason;
    // "impossible RTK input at epoch 3, satellite G07, rover.code_m: not positive",
    // "impossible RTK input at ambiguity G07, wavelengths_m: not positive"
    std::string message() const;
    friend bool operator==(const ImpossibleInput&, const ImpossibleInput&) = default;
};

// A finite position outside the radii a receiver on or near the Earth has.
bool implausible_receiver(const std::array<double, 3>& position_m);

// The farthest a pseudorange can reach. No navigation satellite is more
// than some 45,300 km from the geocentre (the inclined geosynchronous orbits
// at apogee) and no receiver on or near the Earth more than 8,400 km, so no
// range exceeds 54,000 km; the bound leaves a receiver clock 0.15 s off
// room besides. Receivers without a range write a mark such as
// 999999999.999 or 9999999999.999 m instead, which lies beyond it.
inline constexpr double kFarthestCodeM = 1.0e8;
inline bool beyond_any_satellite(double code_m) { return code_m >= kFarthestCodeM; }

// The first impossible value, epoch by epoch; `epoch_index` is the index the
// refusal reports.
std::optional<ImpossibleInput> impossible_epoch_input(const model::Epoch& epoch, std::size_t epoch_index);
std::optional<ImpossibleInput> impossible_arc_input(const std::vector<arc::RtkArcEpoch>& epochs);
std::optional<ImpossibleInput> impossible_dual_arc_input(const std::vector<arc::RtkDualFrequencyArcEpoch>& epochs);

// The first entry of a caller's carrier tables that no carrier has: a
// wavelength that is not a finite positive length, then an offset that is
// not finite, each table in key order. `epoch_index` names the epoch whose
// own tables they are, where every epoch has its own.
std::optional<ImpossibleInput> impossible_carrier_scales(const std::map<std::string, double>& wavelengths_m,
                                                         const std::map<std::string, double>& offsets_m);
std::optional<ImpossibleInput> impossible_carrier_scales(
    const std::map<ambiguity::AmbiguityId, double>& wavelengths_m,
    const std::map<ambiguity::AmbiguityId, double>& offsets_m, std::optional<std::size_t> epoch_index);

}  // namespace veldrian_core::rtk_filter
