// The loose GNSS fix that reaches the inertial filter and the option records
// of loose, stationary and non-holonomic updates, each with its validation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "fusion/ekf.hpp"
#include "fusion/state.hpp"

namespace veldrian_core::fusion::loose {

using state::FusionResult;
using state::Matrix;
using state::Vec3;

// The status selects which sigma multiplier of GnssFixStatusWeighting applies to the fix.
enum class GnssFixStatus : std::uint8_t { SINGLE = 0, FLOAT = 1, FIXED = 2 };

// A default-made fix does not pass validate, since it is marked as not valid and has no satellites
// or covariance. The two factories return only fixes that pass.
struct GnssFixMeasurement {
    double t_j2000_s = 0.0;
    Vec3 position_ecef_m{};
    // When empty, the fix corrects with three position rows; when set, with six rows, and the
    // covariance must match.
    std::optional<Vec3> velocity_ecef_mps;
    Matrix covariance;  // 3 by 3 (position), or 6 by 6 (position then velocity)
    std::uint32_t satellites_used = 0;
    bool solution_valid = false;
    GnssFixStatus fix_status = GnssFixStatus::SINGLE;

    // A valid SINGLE fix without velocity.
    static FusionResult<GnssFixMeasurement> position(double t_j2000_s, const Vec3& position_ecef_m,
                                                     const inertial::Mat3& position_covariance_m2,
                                                     std::uint32_t satellites_used);
    static FusionResult<GnssFixMeasurement> position_velocity(double t_j2000_s, const Vec3& position_ecef_m,
                                                              const Vec3& velocity_ecef_mps, Matrix covariance,
                                                              std::uint32_t satellites_used);
    FusionResult<void> validate() const;

    friend bool operator==(const GnssFixMeasurement&, const GnssFixMeasurement&) = default;
};

// The factors act on the standard deviation, so the covariance grows by their square: a multiplier
// of 3 makes it 9 times larger. The value 1 leaves the fix as it came.
struct GnssFixStatusWeighting {
    double single_sigma_multiplier = 1.0;
    double float_sigma_multiplier = 1.0;
    double fixed_sigma_multiplier = 1.0;
    friend bool operator==(const GnssFixStatusWeighting&, const GnssFixStatusWeighting&) = default;
};

// Limits on the normalized innovation of a row. Up to k0 the row keeps its variance, between k0
// and k1 the variance grows, and from k1 on it gets a large fixed factor.
struct IggIiiMeasurementReweighting {
    double k0_sigma = 2.0;
    double k1_sigma = 5.0;

    FusionResult<void> validate() const;
    friend bool operator==(const IggIiiMeasurementReweighting&, const IggIiiMeasurementReweighting&) = default;
};

// Controls the scaling of the predicted covariance. The scaling starts when the innovation is
// larger than the threshold allows, and is skipped when the gate probability marks it as an
// outlier.
struct YangPredictionAdaptiveFactor {
    double threshold = 1.0;
    double outlier_gate_probability = 0.99;
    friend bool operator==(const YangPredictionAdaptiveFactor&, const YangPredictionAdaptiveFactor&) = default;
};

// Zero limits ask for an exact match, and the zero window length must be replaced before the
// record validates.
struct StationaryDetectorConfig {
    std::uint32_t window_len = 0;
    double max_specific_force_norm_error_mps2 = 0.0;
    double max_body_rate_wrt_ecef_norm_rps = 0.0;
    friend bool operator==(const StationaryDetectorConfig&, const StationaryDetectorConfig&) = default;
};

// The default sigmas of zero do not validate, so a caller who turns this option on has to choose
// them.
struct StationaryUpdateConfig {
    StationaryDetectorConfig detector;
    double zero_velocity_sigma_mps = 0.0;
    double zero_angular_rate_sigma_rps = 0.0;

    FusionResult<void> validate() const;
    friend bool operator==(const StationaryUpdateConfig&, const StationaryUpdateConfig&) = default;
};

// The speed and rate limits decide whether the update runs at all; the sigmas set how strongly it
// pulls sideways and vertical velocity to zero.
struct NonHolonomicConstraintConfig {
    double lateral_velocity_sigma_mps = 0.0;
    double vertical_velocity_sigma_mps = 0.0;
    double min_speed_mps = 0.0;
    double max_body_rate_wrt_ecef_norm_rps = 0.0;

    FusionResult<void> validate() const;
    friend bool operator==(const NonHolonomicConstraintConfig&, const NonHolonomicConstraintConfig&) = default;
};

// Each optional record switches its feature on by being present. The stationary and non-holonomic
// updates share the gate in update_options but drop the reweighting and the adaptation.
struct LooseCouplingConfig {
    Vec3 lever_arm_body_m{};
    ekf::EkfUpdateOptions update_options;
    GnssFixStatusWeighting fix_status_weighting;
    std::optional<IggIiiMeasurementReweighting> measurement_reweighting;
    std::optional<YangPredictionAdaptiveFactor> prediction_adaptation;
    std::optional<StationaryUpdateConfig> stationary_updates;
    std::optional<NonHolonomicConstraintConfig> non_holonomic;

    FusionResult<void> validate() const;
    friend bool operator==(const LooseCouplingConfig&, const LooseCouplingConfig&) = default;
};

// Shared checks of the coupling records: a non-finite value is always the
// nominal-state error; otherwise the rule's own invalid input.
FusionResult<void> require_positive(double value, std::string_view field);
FusionResult<void> require_non_negative(double value, std::string_view field);
// Takes no field name, because its only error is the nominal-state one.
FusionResult<void> require_finite(const Vec3& value);

}  // namespace veldrian_core::fusion::loose
