/*
 * Rotates a position vector about the x axis by the true obliquity and reads longitude and
 * latitude off the rotated unit vector. The vector is checked before the time scales, so a bad
 * vector is the error reported when both are bad. TDB drives the mean obliquity and TT the
 * nutation.
 */
#include "astro/almanac/ecliptic.hpp"

#include <algorithm>
#include <cmath>

#include "astro/frames/nutation.hpp"
#include "astro/math/elementary.hpp"

namespace veldrian_core::astro::almanac::ecliptic {

namespace m = veldrian_core::astro::math;

std::expected<std::pair<double, double>, AlmanacError> geocentric_ecliptic(const std::array<double, 3>& p,
                                                                           const time::scales::TimeScales& ts) {
    const char* field = "pos_true_of_date_m";
    if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) {
        return std::unexpected(AlmanacError::invalid_input(field, "components must be finite"));
    }
    // Components too large to square give an infinite norm and are refused; ones so small that
    // every square underflows to zero count as degenerate.
    const double r2 = p[0] * p[0] + p[1] * p[1] + p[2] * p[2];
    const double r = std::sqrt(r2);
    if (!std::isfinite(r)) return std::unexpected(AlmanacError::invalid_input(field, "norm must be finite"));
    if (r2 == 0.0) return std::unexpected(AlmanacError::invalid_input(field, "degenerate"));

    if (!std::isfinite(ts.jd_tdb)) return std::unexpected(AlmanacFrameReduction{"obliquity"});
    const double t = (ts.jd_tdb - 2451545.0) / 36525.0;
    // Mean obliquity in arcseconds by Horner's rule, then radians: t = 0 gives 84381.406", about
    // 0.40909 rad or 23.44°.
    const double eps0 =
        (((((-4.34e-8 * t - 5.76e-7) * t + 0.0020034) * t - 0.0001831) * t - 46.836769) * t + 84381.406) *
        4.84813681109536e-6;
    if (!std::isfinite(eps0)) return std::unexpected(AlmanacFrameReduction{"obliquity"});
    if (!std::isfinite(ts.jd_tt)) return std::unexpected(AlmanacFrameReduction{"nutation"});
    // Only deps_rad enters the rotation, since the input already refers to the true equinox.
    const auto nut = frames::nutation::skyfield_iau2000a_radians_unchecked(ts.jd_tt);
    if (!std::isfinite(nut.dpsi_rad) || !std::isfinite(nut.deps_rad)) {
        return std::unexpected(AlmanacFrameReduction{"nutation"});
    }
    const double eps = eps0 + nut.deps_rad;
    if (!std::isfinite(eps)) return std::unexpected(AlmanacFrameReduction{"obliquity"});

    const double ux = p[0] / r;
    const double uy = p[1] / r;
    const double uz = p[2] / r;
    const double ce = m::cos(eps);
    const double se = m::sin(eps);
    // atan2 yields -180° to 180°, so -90° becomes 270°.
    double lon = std::fmod(m::atan2(ce * uy + se * uz, ux) * 57.29577951308232, 360.0);
    if (lon < 0.0) lon += 360.0;
    // Rounding can push the sine just past 1, where asin would return NaN.
    const double lat = m::asin(std::clamp(ce * uz - se * uy, -1.0, 1.0)) * 57.29577951308232;
    return std::pair{lon, lat};
}

}  // namespace veldrian_core::astro::almanac::ecliptic
