// The RTK measurement records: one satellite seen by base and rover, one
// epoch, the stochastic model, and the reason words of every RTK input
// refusal. Positions are Earth-fixed metres; code and phase are metres.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ambiguity/ambiguity.hpp"
#include "validate/field_error.hpp"

namespace veldrian_core::rtk_filter {

using Vec3 = std::array<double, 3>;
using ambiguity::AmbiguityId;

// "not finite", "not positive", ... in this order.
enum class RtkInputErrorKind : std::uint8_t {
    NotFinite = 0,
    NotPositive = 1,
    Negative = 2,
    OutOfRange = 3,
    Missing = 4,
    InvalidFloat = 5,
    InvalidInteger = 6,
    InvalidCivilDate = 7,
    InvalidCivilTime = 8,
};

std::string_view rtk_input_error_text(RtkInputErrorKind kind);
RtkInputErrorKind rtk_input_error_kind(validate::FieldErrorKind kind);

namespace model {

struct SatMeas {
    std::string sat;  // token; its first character names the constellation
    AmbiguityId sd_ambiguity_id;
    double base_code_m = 0.0;
    double base_phase_m = 0.0;
    double rover_code_m = 0.0;
    double rover_phase_m = 0.0;
    Vec3 base_tx_pos{};   // satellite at transmission, seen from the base
    Vec3 rover_tx_pos{};  // ... seen from the rover
    Vec3 pos{};           // for elevation, weighting and antenna corrections
    // The screen found this epoch's code of the satellite false: its rows
    // stay (the pairing of code and phase rows holds) but weigh nothing.
    bool code_excluded = false;
    // ... by enough that the satellite, placed at the time the code implies,
    // stands where the signal was not sent from.
    bool code_displaced = false;
    // ... and its phase, off by less than a slip would be: the ambiguity
    // carries on, the epoch's phase weighs nothing.
    bool phase_excluded = false;
    friend bool operator==(const SatMeas&, const SatMeas&) = default;
};

struct Epoch {
    std::vector<SatMeas> references;  // one reference per constellation
    std::vector<SatMeas> nonref;
    double dt_s = 0.0;
    std::optional<Vec3> velocity_mps;
    bool troposphere_removed = false;  // as RtkArcEpoch's
    friend bool operator==(const Epoch&, const Epoch&) = default;
};

enum class StochasticModel : std::uint8_t {
    Simple = 0,                  // constant
    SimpleElevationWeighted = 1,
    Rtklib = 2,
};

struct RtkMeasurementModel {
    double code_sigma_m = 0.0;   // undifferenced, one receiver
    double phase_sigma_m = 0.0;
    StochasticModel stochastic = StochasticModel::Simple;
    bool sagnac = false;
    friend bool operator==(const RtkMeasurementModel&, const RtkMeasurementModel&) = default;
};

// The most a phase may be trusted beyond the code of the same signal: a
// receiver tracks its carrier at best a few hundred times better than its
// code, and multipath and the atmosphere leave a few millimetres of every
// double-differenced phase whatever the tracking. A float that trusts the
// phases more than they deserve pins the integers along directions the
// phases cannot really hold, and its gates then single out wrong integers
// with every confidence.
inline constexpr double kLeastCodeOverPhase = 100.0;

// The model every solver weighs with: the stated one, its phase variance
// times `phase_ratio` (what the residuals show of the phase against the
// code, never below one) and its phase no tighter than the code allows.
RtkMeasurementModel weighed_model(const RtkMeasurementModel& stated, double phase_ratio = 1.0);

}  // namespace model

}  // namespace veldrian_core::rtk_filter
