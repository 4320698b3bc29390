// Line-of-sight range rate, Doppler ratio and carrier Doppler shift between a
// satellite, given by its GCRS state, and a fixed ground station. The
// geometry is done in the Earth-fixed frame, where the station is at rest.
#pragma once

#include <array>
#include <expected>
#include <string>
#include <utility>

#include "astro/frames/errors.hpp"
#include "astro/time/scales.hpp"

namespace veldrian_core::astro::doppler {

using Vec3 = std::array<double, 3>;

inline constexpr double kEarthRotationRadS = 7.292115e-5;
inline constexpr double kSpeedOfLightKmS = 299792.458;

struct DopplerShift {
    double range_rate_km_s = 0.0;  // positive when the satellite recedes
    double doppler_hz = 0.0;
    double doppler_ratio = 0.0;  // positive when the satellite approaches

    friend bool operator==(const DopplerShift&, const DopplerShift&) = default;
};

// The frame layer refused the instant or a vector.
struct DopplerError {
    frames::FrameTransformError frame;

    // "doppler frame transform failed: {frame error}"
    std::string display() const;
    friend bool operator==(const DopplerError&, const DopplerError&) = default;
};

// (range rate km/s, Doppler ratio). A station at the satellite's position
// gives non-finite values; nothing refuses it.
std::expected<std::pair<double, double>, DopplerError> range_rate_and_ratio(
    const Vec3& position_km, const Vec3& velocity_km_s, const time::scales::TimeScales& time_scales,
    double station_lat_deg, double station_lon_deg, double station_alt_km) noexcept;

std::expected<DopplerShift, DopplerError> doppler_shift(const Vec3& position_km, const Vec3& velocity_km_s,
                                                        const time::scales::TimeScales& time_scales,
                                                        double station_lat_deg, double station_lon_deg,
                                                        double station_alt_km, double frequency_hz) noexcept;

}  // namespace veldrian_core::astro::doppler
