/*
 * Turns a TDB second count into the Earth's orientation, and Earth-fixed states into inertial
 * ones. The provider splits the count into a civil date, has TimeScales built from it and passes
 * the result on with its polar motion and UT1 policy. The factory then builds the rotation, its
 * transpose and the spin vector from the same polar motion, and the state conversion relies on
 * these three agreeing.
 */
#include "astro/frames/orientation.hpp"

#include "astro/math/integer.hpp"

#include <cstdint>

#include "astro/frames/transforms.hpp"
#include "astro/math/elementary.hpp"

namespace veldrian_core::astro::frames::orientation {

namespace tf = transforms;

namespace {

using astro::math::floor_div;

}  // namespace

std::expected<Validated<EarthOrientation>, FrameTransformError> EarthOrientation::from_time_scales_with_validity(
    const TimeScales& scales, bool permissive, double xp_rad, double yp_rad) noexcept {
    if (!permissive && scales.ut1_status) {
        return std::unexpected(FrameTransformError::ut1_outside_coverage(*scales.ut1_status));
    }
    // The matrix builder refuses a set ut1_status even in permissive mode, so it gets a copy with
    // the status cleared; the caller's scales stay as they were.
    TimeScales cleared = scales;
    cleared.ut1_status.reset();
    auto m = tf::gcrs_to_itrs_matrix_with_polar_motion(cleared, xp_rad, yp_rad);
    if (!m) return std::unexpected(m.error());
    auto w = tf::polar_motion_matrix(xp_rad, yp_rad);
    if (!w) return std::unexpected(w.error());
    // The spin lies along z before polar motion, so the polar motion matrix alone carries it into
    // ITRS. With xp = yp = 0 it stays (0, 0, 7.2921151467e-5).
    auto omega = tf::mat3_vec3_mul(*w, {0.0, 0.0, kEarthRotationRateRadS});
    if (!omega) return std::unexpected(omega.error());
    EarthOrientation out;
    out.xp_rad = xp_rad;
    out.yp_rad = yp_rad;
    out.gcrs_to_itrs = *m;
    out.itrs_to_gcrs = tf::transpose(*m);
    out.earth_rotation_itrs_rad_s = *omega;
    out.time_scales = scales;
    return Validated<EarthOrientation>{out, scales.ut1_status};
}

std::expected<InertialState, FrameTransformError> EarthOrientation::itrf_to_gcrf_state_km(
    const Vec3& p, const Vec3& v) const noexcept {
    for (double c : p)
        if (!std::isfinite(c))
            return std::unexpected(FrameTransformError::invalid_input("position_itrf_km", kComponentsMustBeFinite));
    for (double c : v)
        if (!std::isfinite(c))
            return std::unexpected(FrameTransformError::invalid_input("velocity_itrf_km_s", kComponentsMustBeFinite));
    auto r = tf::mat3_vec3_mul(itrs_to_gcrs, p);
    if (!r) return std::unexpected(r.error());
    const Vec3& w = earth_rotation_itrs_rad_s;
    // Adds w x p while everything is still in ITRS; rotating first would mix frames. A point at
    // rest at p = (6378, 0, 0) km gains about 0.465 km/s along y.
    const Vec3 inertial_in_itrs = {v[0] + (w[1] * p[2] - w[2] * p[1]), v[1] + (w[2] * p[0] - w[0] * p[2]),
                                   v[2] + (w[0] * p[1] - w[1] * p[0])};
    auto vel = tf::mat3_vec3_mul(itrs_to_gcrs, inertial_in_itrs);
    if (!vel) return std::unexpected(vel.error());
    return InertialState{*r, *vel};
}

std::expected<EarthOrientation, FrameTransformError> TdbEarthOrientationProvider::orientation_at_tdb_seconds(
    double s) const {
    constexpr const char* kField = "epoch_j2000_s";
    if (!std::isfinite(s)) return std::unexpected(FrameTransformError::invalid_input(kField, kMustBeFinite));
    // Floor, not truncation, keeps the fraction non-negative: s = -0.5 gives e = -1 and ends as
    // 11:59:59.5 on 2000-01-01.
    const double e = std::floor(s);
    // 2^63 itself does not fit a signed 64-bit count, so it is refused with
    // everything beyond it.
    if (std::fabs(e) >= 9223372036854775808.0) {
        return std::unexpected(FrameTransformError::invalid_input(kField, "whole seconds are out of range"));
    }
    const auto whole = static_cast<std::int64_t>(e);
    // Seconds from 2000-01-01 00:00:00 split into day and second of day
    // without forming e + 43200, which could overflow near the limits.
    std::int64_t d = floor_div(whole, 86400);
    std::int64_t q = whole - 86400 * d + 43200;
    if (q >= 86400) {
        q -= 86400;
        d += 1;
    }
    // Integer Gregorian calendar conversion from a shifted day number. For d = 0: n = 68, i = 99,
    // j = 11, which gives day 1, month 1, year 2000.
    const std::int64_t l0 = d + 2520114;
    const std::int64_t n = floor_div(4 * l0, 146097);
    std::int64_t l = l0 - floor_div(146097 * n + 3, 4);
    const std::int64_t i = floor_div(4000 * (l + 1), 1461001);
    l = l - floor_div(1461 * i, 4) + 31;
    const std::int64_t j = floor_div(80 * l, 2447);
    const std::int64_t day = l - floor_div(2447 * j, 80);
    const std::int64_t month = j + 2 - 12 * floor_div(j, 11);
    const std::int64_t year = 100 * (n - 49) + i + floor_div(j, 11);
    const std::int64_t hour = q / 3600;
    const std::int64_t minute = (q % 3600) / 60;
    const double second = (s - e) + static_cast<double>(q % 60);
    // An accepted second count can reach years far beyond 32 bits, so the range is tested before
    // the narrowing casts.
    if (year < INT32_MIN || year > INT32_MAX) {
        return std::unexpected(FrameTransformError::invalid_input(kField, "time-scale conversion failed"));
    }
    auto scales = TimeScales::from_scale(time::TimeScale::Tdb, static_cast<std::int32_t>(year),
                                         static_cast<std::int32_t>(month), static_cast<std::int32_t>(day),
                                         static_cast<std::int32_t>(hour), static_cast<std::int32_t>(minute), second);
    if (!scales) {
        return std::unexpected(FrameTransformError::invalid_input(kField, "time-scale conversion failed"));
    }
    auto out = EarthOrientation::from_time_scales_with_validity(*scales, ut1_validity_ == ValidityMode::Permissive,
                                                                xp_rad_, yp_rad_);
    if (!out) return std::unexpected(out.error());
    // The separate degradation is dropped here, but the value's time_scales still carries
    // ut1_status.
    return out->value;
}

}  // namespace veldrian_core::astro::frames::orientation
