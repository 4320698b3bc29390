// The raw per-satellite observations of a tight update and the tight
// coupling options, each with its validation.
#pragma once

#include <optional>
#include <vector>

#include "fusion/ekf.hpp"
#include "fusion/state.hpp"
#include "id/id.hpp"

namespace veldrian_core::fusion::tight {

using state::FusionResult;
using state::Vec3;

struct TightRangeRateObservation {
    double measured_range_rate_m_s = 0.0;
    double sigma_m_s = 0.0;
    // A velocity rather than seconds per second: a satellite clock gaining 1e-9 s/s is about 0.3
    // m/s here.
    double satellite_clock_drift_m_s = 0.0;
    friend bool operator==(const TightRangeRateObservation&, const TightRangeRateObservation&) = default;
};

struct TightCarrierPhaseObservation {
    double phase_range_m = 0.0;
    double sigma_m = 0.0;
    // In metres, not cycles, because it is added directly to the predicted carrier range.
    double float_ambiguity_m = 0.0;
    friend bool operator==(const TightCarrierPhaseObservation&, const TightCarrierPhaseObservation&) = default;
};

struct TightGnssObservation {
    id::GnssSatelliteId satellite_id{};
    double pseudorange_m = 0.0;
    double pseudorange_sigma_m = 0.0;
    // Presence decides how many predictions the observation yields: one for the code alone, up to
    // three with both optionals, in the order code, carrier, range rate.
    std::optional<TightRangeRateObservation> range_rate;
    std::optional<TightCarrierPhaseObservation> carrier_phase;
    double ionosphere_delay_m = 0.0;   // already modelled by the caller
    double troposphere_delay_m = 0.0;  // already modelled by the caller

    FusionResult<void> validate() const;
    friend bool operator==(const TightGnssObservation&, const TightGnssObservation&) = default;
};

struct TightGnssEpoch {
    double t_j2000_s = 0.0;
    // The order matters: evaluated satellites are matched to observations by index, so reordering
    // this list afterwards would pair them wrongly.
    std::vector<TightGnssObservation> observations;

    static FusionResult<TightGnssEpoch> make(double t_j2000_s, std::vector<TightGnssObservation> observations);
    FusionResult<void> validate() const;
    friend bool operator==(const TightGnssEpoch&, const TightGnssEpoch&) = default;
};

struct TightCouplingConfig {
    // From the nominal position to the antenna in body axes; the attitude rotates it into ECEF.
    Vec3 lever_arm_body_m{};
    bool light_time = true;
    bool sagnac = true;
    // A variance, not a sigma: 1.0e12 m2 is one sigma of 1000 km, and the drift default of 1.0e6
    // is one sigma of 1000 m/s.
    double initial_clock_bias_variance_m2 = 1.0e12;
    double initial_clock_drift_variance_m2_s2 = 1.0e6;
    double clock_bias_random_walk_m2_s = 1.0;
    double clock_drift_random_walk_m2_s3 = 1.0e-2;
    ekf::EkfUpdateOptions update_options;

    FusionResult<void> validate() const;
    friend bool operator==(const TightCouplingConfig&, const TightCouplingConfig&) = default;
};

}  // namespace veldrian_core::fusion::tight
