// A precise state sample (Earth-fixed position and velocity) turned into an
// inertial state for orbit determination, with an Earth orientation the
// caller prepared for the sample's epoch.
#pragma once

#include <array>
#include <expected>

#include "astro/frames/errors.hpp"
#include "astro/frames/orientation.hpp"
#include "sp3/samples.hpp"

namespace veldrian_core::sp3::samples {

struct EciStateKm {
    double epoch_j2000_s = 0.0;
    std::array<double, 3> position_gcrf_km{};
    std::array<double, 3> velocity_gcrf_km_s{};
    friend bool operator==(const EciStateKm&, const EciStateKm&) = default;
};

// Checks, in order: position, velocity, clock, clock rate finite, epoch
// J2000 seconds finite; then the orientation's own transform.
std::expected<EciStateKm, astro::frames::FrameTransformError> sp3_ecef_state_to_eci(
    const PreciseEphemerisStateSample& sample, const astro::frames::orientation::EarthOrientation& orientation);

}  // namespace veldrian_core::sp3::samples
