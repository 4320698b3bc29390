/*
 * Checks an exponential wet-delay profile and evaluates it at a height; validate_profile must have
 * accepted the profile before zenith_wet_delay_m uses it.
 */
#include "tropo/zwd.hpp"

#include <cmath>
#include <string>

#include "astro/math/elementary.hpp"

namespace veldrian_core::tropo::zwd {

namespace {

std::unexpected<error::Error> refuse(const char* field, const char* reason) {
    return std::unexpected(error::Error::invalid_input(std::string(field) + " " + reason));
}

}  // namespace

std::expected<void, error::Error> validate_profile(const ZwdProfile& p) {
    if (!std::isfinite(p.altitude_clamp.min_m)) return refuse("profile.altitude_clamp.min_m", "not finite");
    if (!std::isfinite(p.altitude_clamp.max_m)) return refuse("profile.altitude_clamp.max_m", "not finite");
    // Equal bounds are allowed and pin every height to that one value.
    if (!(p.altitude_clamp.min_m <= p.altitude_clamp.max_m)) return refuse("profile.altitude_clamp", "out of range");
    if (!std::isfinite(p.sea_level_zenith_wet_delay_m)) {
        return refuse("profile.sea_level_zenith_wet_delay_m", "not finite");
    }
    if (p.sea_level_zenith_wet_delay_m < 0.0) return refuse("profile.sea_level_zenith_wet_delay_m", "negative");
    if (!std::isfinite(p.wet_scale_height_m)) return refuse("profile.wet_scale_height_m", "not finite");
    // The scale height is a divisor, and a negative one would make the delay grow with height.
    if (!(p.wet_scale_height_m > 0.0)) return refuse("profile.wet_scale_height_m", "not positive");
    return {};
}

double zenith_wet_delay_m(const ZwdProfile& p, double height_m) noexcept {
    double h = height_m;
    if (h < p.altitude_clamp.min_m) {
        h = p.altitude_clamp.min_m;
    } else if (h > p.altitude_clamp.max_m) {
        h = p.altitude_clamp.max_m;
    }
    // With 0.2 m at sea level and a scale height of 2000 m, a height of 2000 m gives 0.2 / e,
    // about 0.0736 m. Heights below zero give more than the sea-level delay.
    return p.sea_level_zenith_wet_delay_m * astro::math::exp(-h / p.wet_scale_height_m);
}

}  // namespace veldrian_core::tropo::zwd
