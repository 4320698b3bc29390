/*
 * Turns the analytic Earth-fixed Sun and Moon vectors into azimuth, elevation and range for one
 * site, or into the lit part of the Moon's disc. An instant first passes a strict time-scale gate,
 * then the series gives both bodies in metres, which are scaled to kilometres before the frame or
 * angle code sees them. Each stage hands back an expected, and a failure ends the call, wrapped in
 * the shared error variant. No state is kept between calls.
 */
#include "astro/bodies/look_angles.hpp"

#include <cmath>

#include "astro/math/elementary.hpp"

namespace veldrian_core::astro::bodies::observe {

namespace {

namespace tf = frames::transforms;
using frames::FrameTransformError;

std::unexpected<BodyObservationError> frame_failure(const FrameTransformError& e) {
    return std::unexpected(BodyObservationError{e});
}
std::unexpected<BodyObservationError> frame_failure(const char* field, const char* reason) {
    return frame_failure(FrameTransformError::invalid_input(field, reason));
}

// A set ut1_status refuses the epoch even though the conversion itself succeeded, so the entry
// points that take an instant return an error there instead of angles. moon_illumination_at
// receives its scales directly and does not pass through here.
std::expected<time::scales::TimeScales, BodyObservationError> strict_time_scales(passes::UtcInstant epoch) {
    const auto ts = epoch.time_scales();
    if (!ts) return frame_failure("civil datetime", "invalid civil date");
    if (ts->ut1_status) return frame_failure(FrameTransformError::ut1_outside_coverage(*ts->ut1_status));
    return *ts;
}

// One ephemeris call yields both bodies and the flag picks one, with polar motion held at zero.
// The topocentric step is the unchecked variant, so the target and observer tests have to come
// before it. The ephemeris runs first, so its error outranks a bad latitude.
std::expected<BodyAzEl, BodyObservationError> look_angles(const tf::GeodeticObserver& observer,
                                                          passes::UtcInstant epoch, bool sun) {
    const auto ts = strict_time_scales(epoch);
    if (!ts) return std::unexpected(ts.error());
    const auto vectors = sun_moon::sun_moon_ecef_with_polar_motion(*ts, 0.0, 0.0);
    if (!vectors) return std::unexpected(BodyObservationError{vectors.error()});
    const auto& v = sun ? vectors->sun : vectors->moon;
    const Vec3 target{v[0] / 1000.0, v[1] / 1000.0, v[2] / 1000.0};
    if (!std::isfinite(target[0]) || !std::isfinite(target[1]) || !std::isfinite(target[2])) {
        return frame_failure("target_itrs_km", "components must be finite");
    }
    // NaN fails both range comparisons below and would slip through them, so finiteness needs its
    // own test. The limits themselves are accepted: -90 and 90 pass.
    if (!std::isfinite(observer.latitude_deg)) return frame_failure("latitude_deg", "must be finite");
    if (observer.latitude_deg < -90.0 || observer.latitude_deg > 90.0) {
        return frame_failure("latitude_deg", "must be in [-90, 90]");
    }
    if (!std::isfinite(observer.longitude_deg)) return frame_failure("longitude_deg", "must be finite");
    if (observer.longitude_deg < -180.0 || observer.longitude_deg > 180.0) {
        return frame_failure("longitude_deg", "must be in [-180, 180]");
    }
    if (!std::isfinite(observer.altitude_km)) return frame_failure("altitude_km", "must be finite");
    const auto look = tf::itrs_to_topocentric_unchecked(target, observer);
    if (!std::isfinite(look.azimuth_deg) || !std::isfinite(look.elevation_deg) || !std::isfinite(look.range_km)) {
        return frame_failure("topocentric", "components must be finite");
    }
    return BodyAzEl{look.azimuth_deg, look.elevation_deg, look.range_km};
}

}  // namespace

std::string BodyObservationError::display() const {
    struct Visitor {
        std::string operator()(const sun_moon::SunMoonError& e) const {
            return "Sun/Moon ephemeris failed: " + e.display();
        }
        std::string operator()(const FrameTransformError& e) const {
            return "topocentric reduction failed: " + e.display();
        }
        std::string operator()(const angles::AngleError& e) const {
            return "phase-angle geometry failed: " + e.display();
        }
    };
    return std::visit(Visitor{}, value);
}

std::expected<BodyAzEl, BodyObservationError> sun_az_el(const tf::GeodeticObserver& observer,
                                                        passes::UtcInstant epoch) {
    return look_angles(observer, epoch, true);
}

std::expected<BodyAzEl, BodyObservationError> moon_az_el(const tf::GeodeticObserver& observer,
                                                         passes::UtcInstant epoch) {
    return look_angles(observer, epoch, false);
}

std::expected<MoonIllumination, BodyObservationError> moon_illumination(const tf::GeodeticObserver& observer,
                                                                        passes::UtcInstant epoch) {
    const auto ts = strict_time_scales(epoch);
    if (!ts) return std::unexpected(ts.error());
    return moon_illumination_at(observer, *ts);
}

// Sun, Moon and site are all Earth-fixed and in kilometres, so they can go into one angle
// calculation. The site's coordinates are checked only through the error geodetic_to_itrs returns.
std::expected<MoonIllumination, BodyObservationError> moon_illumination_at(const tf::GeodeticObserver& observer,
                                                                           const time::scales::TimeScales& ts) {
    const auto vectors = sun_moon::sun_moon_ecef_with_polar_motion(ts, 0.0, 0.0);
    if (!vectors) return std::unexpected(BodyObservationError{vectors.error()});
    const Vec3 sun{vectors->sun[0] / 1000.0, vectors->sun[1] / 1000.0, vectors->sun[2] / 1000.0};
    const Vec3 moon{vectors->moon[0] / 1000.0, vectors->moon[1] / 1000.0, vectors->moon[2] / 1000.0};
    const auto site = tf::geodetic_to_itrs(observer.latitude_deg, observer.longitude_deg, observer.altitude_km);
    if (!site) return frame_failure(site.error());
    const auto phi = angles::phase_angle(moon, sun, *site);
    if (!phi) return std::unexpected(BodyObservationError{phi.error()});
    // Phase angle 0 gives (1 + 1) * 0.5 = 1, a full disc; 90 degrees gives 0.5 and 180 gives 0.
    // The factor converts degrees to radians for the cosine only; the angle is returned in
    // degrees.
    return MoonIllumination{(math::cos(*phi * 0.017453292519943295) + 1.0) * 0.5, *phi};
}

}  // namespace veldrian_core::astro::bodies::observe
