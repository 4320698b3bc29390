/*
 * Turns one Earth-fixed sample into an inertial position and velocity in kilometres. Inputs are
 * tested for finiteness first, and the first bad one ends the call with an error naming its field.
 * The given orientation then does the rotation, and its own failure is passed on unchanged.
 */
#include "sp3/interp/eci_state.hpp"

#include <cmath>

#include "sp3/interp/series.hpp"

namespace veldrian_core::sp3::samples {

namespace {

using astro::frames::FrameTransformError;

bool all_finite(const std::array<double, 3>& v) {
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

}  // namespace

std::expected<EciStateKm, FrameTransformError> sp3_ecef_state_to_eci(
    const PreciseEphemerisStateSample& sample, const astro::frames::orientation::EarthOrientation& orientation) {
    if (!all_finite(sample.position_ecef_m)) {
        return std::unexpected(FrameTransformError::invalid_input("position_ecef_m", "components must be finite"));
    }
    if (!all_finite(sample.velocity_ecef_m_s)) {
        return std::unexpected(FrameTransformError::invalid_input("velocity_ecef_m_s", "components must be finite"));
    }
    // An absent clock passes. A present one must be finite even though the clock does not enter
    // the result.
    if (sample.clock_s && !std::isfinite(*sample.clock_s)) {
        return std::unexpected(FrameTransformError::invalid_input("clock_s", "must be finite"));
    }
    if (sample.clock_rate_s_s && !std::isfinite(*sample.clock_rate_s_s)) {
        return std::unexpected(FrameTransformError::invalid_input("clock_rate_s_s", "must be finite"));
    }
    const double t = interp::instant_to_j2000_seconds(sample.epoch);
    if (!std::isfinite(t)) {
        return std::unexpected(FrameTransformError::invalid_input("epoch", "J2000 seconds must be finite"));
    }
    const std::array<double, 3> r{sample.position_ecef_m[0] / 1000.0, sample.position_ecef_m[1] / 1000.0,
                                  sample.position_ecef_m[2] / 1000.0};
    const std::array<double, 3> v{sample.velocity_ecef_m_s[0] / 1000.0, sample.velocity_ecef_m_s[1] / 1000.0,
                                  sample.velocity_ecef_m_s[2] / 1000.0};
    // Position goes in with velocity because the frames rotate against each other, so the inertial
    // velocity depends on both.
    auto state = orientation.itrf_to_gcrf_state_km(r, v);
    if (!state) return std::unexpected(state.error());
    return EciStateKm{t, state->position_km, state->velocity_km_s};
}

}  // namespace veldrian_core::sp3::samples
