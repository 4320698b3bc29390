// An exponential zenith-wet-delay profile: a sea-level delay decaying with
// height, the receiver height clamped to a band first.
#pragma once

#include <expected>

#include "error/error.hpp"

namespace veldrian_core::tropo::zwd {

struct AltitudeClamp {
    double min_m = 0.0;
    double max_m = 0.0;
};

struct ZwdProfile {
    AltitudeClamp altitude_clamp;
    double sea_level_zenith_wet_delay_m = 0.0;
    double wet_scale_height_m = 1.0;
};

// Both clamp bounds finite and ordered, the delay finite and not negative,
// the scale height finite and positive; the first failure wins.
std::expected<void, error::Error> validate_profile(const ZwdProfile& profile);

// The wet zenith delay at a height (already clamped to [-100, 10000] m by
// the caller); no checks.
double zenith_wet_delay_m(const ZwdProfile& profile, double height_m) noexcept;

}  // namespace veldrian_core::tropo::zwd
