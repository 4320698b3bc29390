/*
 * Computes where a target appears from a ground site, as equatorial, horizontal and ecliptic
 * coordinates plus hour angle. Targets backed by a kernel or a barycentric state go through a full
 * chain: site state, light time, solar deflection, aberration, then rotation to the equator of
 * date and to the horizon. The Sun and Moon kinds take a reduced path built on the analytic series
 * and nutation. Two further entry points give geocentric vectors in metres, one by each method.
 * Errors travel as expected values, and the first failing step ends the computation without a
 * partial result.
 */
#include "astro/bodies/observe.hpp"

#include <algorithm>
#include <cmath>

#include "astro/frames/nutation.hpp"
#include "astro/math/elementary.hpp"

namespace veldrian_core::astro::bodies::observe {

namespace {

namespace m = veldrian_core::astro::math;
namespace tf = frames::transforms;
using Mat3 = std::array<std::array<double, 3>, 3>;
using Result = std::expected<Observation, ObserveError>;

constexpr double kC = 299792.458;                     // km/s
constexpr double kEarthRotation = 7.2921151467e-5;    // rad/s
constexpr double kArcsecToRad = 4.84813681109536e-06;
constexpr double kJ2000 = 2451545.0;
// At the speed of light this is about 0.3 m of path, which bounds the leftover light-time change
// when the iteration stops early.
constexpr double kLightTimeTolerance = 1e-9;  // s

// Merges several lambdas into one visitor for std::visit. An error alternative that none of the
// lambdas accepts stops the build, so a new one needs its own text in display.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};

std::unexpected<ObserveError> non_finite() { return std::unexpected(ObserveError(ObserveNonFinite{})); }
std::unexpected<ObserveError> degenerate() { return std::unexpected(ObserveError(ObserveDegenerate{})); }
std::unexpected<ObserveError> frame_error(const FrameTransformError& e) { return std::unexpected(ObserveError(e)); }
std::unexpected<ObserveError> frame_input(const char* field, const char* reason) {
    return frame_error(FrameTransformError::invalid_input(field, reason));
}

bool finite(const Vec3& v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }
double dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3 add(const Vec3& a, const Vec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Vec3 sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3 scale(const Vec3& a, double k) { return {a[0] * k, a[1] * k, a[2] * k}; }
Vec3 divide(const Vec3& a, double k) { return {a[0] / k, a[1] / k, a[2] / k}; }

double degrees(double rad) { return rad * tf::kRadToDeg; }

// std::fmod keeps the sign of its first argument, so -30 stays -30 and needs the added turn to
// become 330.
double wrap_360(double deg) {
    double r = std::fmod(deg, 360.0);
    if (r < 0.0) r += 360.0;
    return r;
}

// Finite components can still overflow when squared, so the length is tested as well as the input.
// A zero squared length is reported as degenerate, which lets callers divide by the result.
std::expected<double, ObserveError> norm_checked(const Vec3& v) {
    if (!finite(v)) return non_finite();
    const double squared = dot(v, v);
    const double n = std::sqrt(squared);
    if (!std::isfinite(n)) return non_finite();
    if (squared == 0.0) return degenerate();
    return n;
}

// A unit vector of a vector whose squared length must be positive.
std::expected<Vec3, ObserveError> unit(const Vec3& v) {
    const double squared = dot(v, v);
    // Written as a negated comparison so that a NaN squared length is refused too; squared <= 0.0
    // would let it through to the division.
    if (!(squared > 0.0)) return degenerate();
    return divide(v, std::sqrt(squared));
}

// Expects a unit vector; the distance is passed through untouched. Rounding can leave u[2]
// slightly beyond 1, where the arcsine has no real value, hence the clamp. Fifteen degrees of
// right ascension make one hour.
Equatorial equatorial_from_unit(const Vec3& u, double distance) {
    Equatorial e;
    e.right_ascension_deg = wrap_360(degrees(m::atan2(u[1], u[0])));
    e.right_ascension_hours = e.right_ascension_deg / 15.0;
    e.declination_deg = degrees(m::asin(std::clamp(u[2], -1.0, 1.0)));
    e.distance_km = distance;
    return e;
}

// Without refraction settings the elevation comes back unchanged and unchecked, so a caller must
// have tested it already or go through apply_refraction.
std::expected<double, ObserveError> refracted(double h, const std::optional<Refraction>& refraction) {
    if (!refraction) return h;
    const double p = refraction->pressure_mbar;
    const double t = refraction->temperature_c;
    if (!std::isfinite(p) || !std::isfinite(t)) return non_finite();
    // Outside this band the elevation is left as it is, which also keeps the inner divisor h +
    // 5.11 well above zero. The formula yields arcminutes, hence the division by 60. At h = 0,
    // 1010 mbar and 10 C both weather factors are 1, the tangent is taken of about 2.016 degrees,
    // and r is about 29 arcminutes, lifting the body by about 0.48 degrees.
    if (h >= -1.0 && h <= 89.9) {
        const double r = (p / 1010.0) * (283.0 / (273.0 + t)) * 1.02 / m::tan((h + 10.3 / (h + 5.11)) * tf::kDegToRad);
        h = h + r / 60.0;
    }
    // Finite settings can still give a non-finite result: a temperature of -273 makes the divisor
    // 273 + t zero.
    if (!std::isfinite(h)) return non_finite();
    return h;
}

std::expected<double, ObserveError> apply_refraction(double h, const std::optional<Refraction>& refraction) {
    if (!std::isfinite(h)) return non_finite();
    return refracted(h, refraction);
}

bool refraction_finite(const ObserveOptions& options) {
    return !options.refraction ||
           (std::isfinite(options.refraction->pressure_mbar) && std::isfinite(options.refraction->temperature_c));
}

// The polynomial is in arcseconds, with t in Julian centuries of 36525 days from J2000. At t = 0
// it gives 84381.406 arcseconds, about 23.44 degrees or 0.40909 rad.
double mean_obliquity_rad(double jd_tdb) {
    const double t = (jd_tdb - kJ2000) / 36525.0;
    return (84381.406 - 46.836769 * t - 0.0001831 * t * t + 0.0020034 * t * t * t - 0.000000576 * t * t * t * t -
            0.0000000434 * t * t * t * t * t) *
           kArcsecToRad;
}

// The right ascension must be the true-of-date one, because it is measured against apparent
// sidereal time. East longitude adds to the angle, and positive results lie west of the meridian.
std::expected<double, ObserveError> hour_angle(const TimeScales& ts, double longitude_deg, double ra_deg) {
    const auto gast = tf::greenwich_apparent_sidereal_time_radians(ts);
    if (!gast) return frame_error(gast.error());
    // Adding 180 before the wrap and removing it afterwards centres the range on zero. With
    // longitude 10, sidereal angle 350 and right ascension 20 the sum is 520, the remainder 160
    // and the result -20.
    double h = std::fmod(longitude_deg + degrees(*gast) - ra_deg + 180.0, 360.0);
    if (h < 0.0) h += 360.0;
    h -= 180.0;
    // A remainder of 0 would come out as -180; moving it to 180 gives that direction a single
    // value.
    if (h <= -180.0) h += 360.0;
    return h;
}

// Rotates about the x axis, the true equinox, by the true obliquity, meaning the mean value plus
// the nutation in obliquity. w must already be a unit vector of the true equator and equinox, so
// the nutation in longitude is contained in it; dpsi_rad is only checked for finiteness here and
// not applied again.
std::expected<Ecliptic, ObserveError> ecliptic_from_true_equatorial(const Vec3& w, double jd_tt, double jd_tdb,
                                                                    double distance) {
    if (!std::isfinite(jd_tdb) || !std::isfinite(jd_tt)) return non_finite();
    const double eps_a = mean_obliquity_rad(jd_tdb);
    const frames::nutation::NutationAngles nut = frames::nutation::skyfield_iau2000a_radians_unchecked(jd_tt);
    const double eps = eps_a + nut.deps_rad;
    if (!std::isfinite(eps_a) || !std::isfinite(nut.dpsi_rad) || !std::isfinite(nut.deps_rad) || !std::isfinite(eps)) {
        return non_finite();
    }
    const double ce = m::cos(eps);
    const double se = m::sin(eps);
    Ecliptic out;
    out.longitude_deg = wrap_360(degrees(m::atan2(ce * w[1] + se * w[2], w[0])));
    out.latitude_deg = degrees(m::asin(std::clamp(ce * w[2] - se * w[1], -1.0, 1.0)));
    out.distance_km = distance;
    return out;
}

// A barycentric state (km, km/s, frame 1) from the kernel, checked finite.
std::expected<std::pair<Vec3, Vec3>, ObserveError> kernel_state(const spk::Spk& kernel, std::int32_t body,
                                                                double et) {
    // Using centre 0 for each body gives Earth, Sun and target a common origin, so their positions
    // can be subtracted directly.
    auto s = kernel.spk_state_in_frame(body, 0, et, 1);
    if (!s) return std::unexpected(ObserveError(std::move(s.error())));
    if (!finite(s->position) || !finite(s->velocity)) return non_finite();
    return std::pair{s->position, s->velocity};
}

// The fields belong to one sample: position is the target at emission_et, and difference and
// distance run from the observer to that position. The deflection step relies on this when it
// reads the Sun at the same instant.
struct LightTime {
    Vec3 position{};  // target at emission
    Vec3 difference{};
    double distance = 0.0;
    double emission_et = 0.0;
};

// Light time by at most three retarded evaluations of `position_at`.
template <typename PositionAt>
std::expected<LightTime, ObserveError> solve_light_time(PositionAt&& position_at, const Vec3& observer, double et) {
    struct Sample {
        Vec3 p, d;
        double rho, tau;
    };
    // Measures the target at time t against the fixed reception position of the observer. Zero
    // distance has no direction, so it is refused here, before a later step divides by it.
    auto sample = [&](double t) -> std::expected<Sample, ObserveError> {
        auto p = position_at(t);
        if (!p) return std::unexpected(std::move(p.error()));
        const Vec3 d = sub(*p, observer);
        if (!finite(d)) return non_finite();
        const double rho = std::sqrt(dot(d, d));
        if (!std::isfinite(rho)) return non_finite();
        if (rho == 0.0) return degenerate();
        return Sample{*p, d, rho, rho / kC};
    };
    // The first sample ignores light time; each later one steps back from et by the previous
    // delay, not from the previous sample time. For a target 1 au away receding at 30 km/s, the
    // first delay is about 499 s, and successive delays differ by about 0.05 s, 5e-6 s and 5e-10
    // s, so the third retarded sample is the one returned.
    auto s0 = sample(et);
    if (!s0) return std::unexpected(std::move(s0.error()));
    auto s1 = sample(et - s0->tau);
    if (!s1) return std::unexpected(std::move(s1.error()));
    if (std::fabs(s1->tau - s0->tau) < kLightTimeTolerance) return LightTime{s1->p, s1->d, s1->rho, et - s0->tau};
    auto s2 = sample(et - s1->tau);
    if (!s2) return std::unexpected(std::move(s2.error()));
    if (std::fabs(s2->tau - s1->tau) < kLightTimeTolerance) return LightTime{s2->p, s2->d, s2->rho, et - s1->tau};
    auto s3 = sample(et - s2->tau);
    if (!s3) return std::unexpected(std::move(s3.error()));
    // The last sample is accepted without a tolerance test, so the work stays bounded for a fast
    // target. The emission time is the one the sample was taken at, not one recomputed from its
    // own delay.
    return LightTime{s3->p, s3->d, s3->rho, et - s2->tau};
}

std::expected<LightTime, ObserveError> solve_spk_light_time(const spk::Spk& kernel, std::int32_t naif_id,
                                                            const Vec3& observer, double et) {
    return solve_light_time(
        [&](double t) -> std::expected<Vec3, ObserveError> {
            auto s = kernel_state(kernel, naif_id, t);
            if (!s) return std::unexpected(std::move(s.error()));
            return s->first;
        },
        observer, et);
}

// The given state holds at reception time et and is carried backwards in a straight line at
// constant velocity. A delay of 500 s at 10 km/s puts the target 5000 km back along its path.
std::expected<LightTime, ObserveError> solve_state_light_time(const Target& target, const Vec3& observer, double et) {
    if (!finite(target.position_km) || !finite(target.velocity_km_s)) return non_finite();
    return solve_light_time(
        [&](double t) -> std::expected<Vec3, ObserveError> {
            const double tau = et - t;
            const Vec3 p = sub(target.position_km, scale(target.velocity_km_s, tau));
            if (!finite(p)) return non_finite();
            return p;
        },
        observer, et);
}

// Bends the direction u by the Sun's gravity. e runs from the Sun to the observer and q from the
// Sun to the target, with the Sun taken at the emission time. Either one having zero length is
// degenerate, so the Sun itself must not be passed as target.
std::expected<Vec3, ObserveError> apply_solar_deflection(const spk::Spk& kernel, const Vec3& observer,
                                                         const Vec3& target, const Vec3& u, double emission_et) {
    auto sun = kernel_state(kernel, 10, emission_et);
    if (!sun) return std::unexpected(std::move(sun.error()));
    const Vec3 e = sub(observer, sun->first);
    const Vec3 q = sub(target, sun->first);
    const double ee = dot(e, e);
    const double qq = dot(q, q);
    if (!(ee > 0.0) || !(qq > 0.0)) return degenerate();
    const double e_len = std::sqrt(ee);
    if (!finite(e) || !std::isfinite(e_len)) return non_finite();
    const Vec3 e_hat = divide(e, e_len);
    const Vec3 q_hat = divide(q, std::sqrt(qq));
    // The second constant is kC squared, in km^2/s^2. The ratio of the two constants is about
    // 2.953 km, so at 1 au g1 is about 1.97e-8.
    const double g1 = 265424880083.87875 / (e_len * 89875517873.68175);
    // When the target is directly behind the Sun, q_hat and e_hat are opposite and the sum reaches
    // 0. The floor keeps k finite, at most about 0.02 for an observer at 1 au.
    const double g2 = std::fmax(1.0 + dot(q_hat, e_hat), 1e-6);
    const double k = g1 / g2;
    const double qu = dot(q_hat, u);
    const double eu = dot(e_hat, u);
    const Vec3 bent = add(u, scale(sub(scale(e_hat, qu), scale(q_hat, eu)), k));
    return unit(bent);
}

// Applies the relativistic formula for an observer moving at velocity in km/s; the factor is 1 /
// kC, so beta is a fraction of light speed. At 30 km/s across the line of sight, beta is about
// 1e-4 and the direction shifts by about 20.6 arcseconds towards the motion.
std::expected<Vec3, ObserveError> apply_aberration(const Vec3& u, const Vec3& velocity) {
    const Vec3 beta = scale(velocity, 3.3356409519815205e-6);
    const double bb = dot(beta, beta);
    // The square root of 1 - bb below needs a speed under that of light. The negated form also
    // refuses NaN.
    if (!finite(beta) || !std::isfinite(bb) || !(bb < 1.0)) return non_finite();
    const double s = dot(beta, u);
    if (!std::isfinite(1.0 + s) || 1.0 + s == 0.0) return degenerate();
    const double gamma_inv = std::sqrt(1.0 - bb);
    const double f = 1.0 + s / (1.0 + gamma_inv);
    const Vec3 p = divide(add(scale(u, gamma_inv), scale(beta, f)), 1.0 + s);
    return unit(p);
}

// Places the target at distance rho along u from the site, giving a geocentric vector that can be
// rotated to the Earth-fixed frame, where the topocentric step takes the site away again.
// observer_gcrs must therefore come from the same time scales and polar motion as the matrix
// chosen here, or the two site positions would not cancel. The returned distance is rho itself.
std::expected<Horizontal, ObserveError> apparent_horizontal(const GeodeticObserver& observer, const TimeScales& ts,
                                                            const Vec3& observer_gcrs, const Vec3& u,
                                                            const ObserveOptions& options, double rho) {
    const Vec3 apparent = add(observer_gcrs, scale(u, rho));
    if (!finite(apparent)) return non_finite();
    const auto matrix = options.polar_motion ? tf::gcrs_to_itrs_matrix_with_polar_motion(
                                                  ts, options.polar_motion->xp_rad, options.polar_motion->yp_rad)
                                            : tf::gcrs_to_itrs_matrix(ts);
    if (!matrix) return frame_error(matrix.error());
    const Vec3 itrs = tf::mat3_vec3_mul_unchecked(*matrix, apparent);
    if (!finite(itrs)) return frame_input("target_itrs_km", "components must be finite");
    if (!std::isfinite(observer.latitude_deg)) return frame_input("latitude_deg", "must be finite");
    if (std::fabs(observer.latitude_deg) > 90.0) return frame_input("latitude_deg", "must be in [-90, 90]");
    if (!std::isfinite(observer.longitude_deg)) return frame_input("longitude_deg", "must be finite");
    if (std::fabs(observer.longitude_deg) > 180.0) return frame_input("longitude_deg", "must be in [-180, 180]");
    if (!std::isfinite(observer.altitude_km)) return frame_input("altitude_km", "must be finite");
    const tf::LookAngles look = tf::itrs_to_topocentric_unchecked(itrs, observer);
    if (!std::isfinite(look.azimuth_deg) || !std::isfinite(look.elevation_deg) || !std::isfinite(look.range_km)) {
        return frame_input("topocentric", "components must be finite");
    }
    const auto elevation = refracted(look.elevation_deg, options.refraction);
    if (!elevation) return std::unexpected(std::move(elevation.error()));
    return Horizontal{look.azimuth_deg, *elevation, rho};
}

Result observe_full_chain(const GeodeticObserver& observer, const TimeScales& ts, const Target& target,
                          const ObserveOptions& options) {
    // Tested before any transform or kernel read, so bad weather values fail early and even when
    // the elevation would fall outside the refraction band.
    if (!refraction_finite(options)) return non_finite();
    const double et = (ts.jd_tdb - kJ2000) * 86400.0;
    if (!std::isfinite(et)) return non_finite();
    const auto itrs = tf::geodetic_to_itrs(observer.latitude_deg, observer.longitude_deg, observer.altitude_km);
    if (!itrs) return frame_error(itrs.error());
    const auto& [x, y, z] = *itrs;
    const auto pm = options.polar_motion;
    const auto gcrs = pm ? tf::itrs_to_gcrs_compute_with_polar_motion(ts, x, y, z, pm->xp_rad, pm->yp_rad)
                         : tf::itrs_to_gcrs_compute(ts, x, y, z);
    if (!gcrs) return frame_error(gcrs.error());
    const auto to_gcrs =
        pm ? tf::itrs_to_gcrs_matrix_with_polar_motion(ts, pm->xp_rad, pm->yp_rad) : tf::itrs_to_gcrs_matrix(ts);
    if (!to_gcrs) return frame_error(to_gcrs.error());
    // The site's velocity from Earth's spin is the cross product of the rotation vector and the
    // position, hence (-wy, wx, 0). On the equator this is about 0.465 km/s. It is built in
    // Earth-fixed axes and then rotated, so it can be added to Earth's kernel velocity.
    const Vec3 velocity_gcrs =
        tf::mat3_vec3_mul_unchecked(*to_gcrs, Vec3{-kEarthRotation * y, kEarthRotation * x, 0.0});
    if (!finite(velocity_gcrs)) return non_finite();

    // A barycentric-state target needs a kernel as well, because Earth's state and, with
    // deflection on, the Sun's are read from it. The pointer must not be null on this path.
    const spk::Spk& kernel = *target.kernel;
    const auto earth = kernel_state(kernel, 399, et);
    if (!earth) return std::unexpected(earth.error());
    const Vec3 observer_position = add(earth->first, *gcrs);
    const Vec3 observer_velocity = add(earth->second, velocity_gcrs);

    const auto light = target.kind == Target::Kind::Spk
                           ? solve_spk_light_time(kernel, target.naif_id, observer_position, et)
                           : solve_state_light_time(target, observer_position, et);
    if (!light) return std::unexpected(light.error());
    const double rho = light->distance;
    auto u = unit(light->difference);
    if (!u) return std::unexpected(u.error());

    Observation out;
    // Recorded before deflection and aberration, since u is overwritten by both. Those steps
    // change only the direction; rho stays the light-time distance in the equatorial, horizontal
    // and ecliptic results.
    out.astrometric = equatorial_from_unit(*u, rho);
    // For the Sun the vector from the Sun to the target would be zero and the deflection step
    // would report degenerate geometry, so body 10 is left out.
    if (options.deflection && !(target.kind == Target::Kind::Spk && target.naif_id == 10)) {
        u = apply_solar_deflection(kernel, observer_position, light->position, *u, light->emission_et);
        if (!u) return std::unexpected(u.error());
    }
    // Aberration comes after deflection: the bending is worked out between barycentric positions,
    // and only then is the direction moved into the frame of the moving observer.
    if (options.aberration) {
        u = apply_aberration(*u, observer_velocity);
        if (!u) return std::unexpected(u.error());
    }
    out.apparent_icrs = equatorial_from_unit(*u, rho);

    const auto true_of_date = tf::gcrs_to_true_of_date_matrix(ts);
    if (!true_of_date) return frame_error(true_of_date.error());
    const auto w = unit(tf::mat3_vec3_mul_unchecked(*true_of_date, *u));
    if (!w) return std::unexpected(w.error());
    out.apparent = equatorial_from_unit(*w, rho);

    // Takes u, still on the inertial axes, and not w, because the rotation to the Earth-fixed
    // frame is applied to it inside.
    const auto horizontal = apparent_horizontal(observer, ts, *gcrs, *u, options, rho);
    if (!horizontal) return std::unexpected(horizontal.error());
    out.horizontal = *horizontal;
    const auto ha = hour_angle(ts, observer.longitude_deg, out.apparent.right_ascension_deg);
    if (!ha) return std::unexpected(ha.error());
    out.hour_angle_deg = *ha;
    out.hour_angle_hours = *ha / 15.0;
    const auto ecliptic = ecliptic_from_true_equatorial(*w, ts.jd_tt, ts.jd_tdb, rho);
    if (!ecliptic) return std::unexpected(ecliptic.error());
    out.ecliptic = *ecliptic;
    out.reduced = false;
    return out;
}

// The mean-of-date series vector of the body (metres), then its nutation to
// the true equator and equinox of date.
struct SeriesPlace {
    Vec3 mean_m{};
    Vec3 true_m{};
};

// Applies the nutation matrix, built from mean obliquity, true obliquity and nutation in
// longitude, to the series vector. The product is not checked here, so callers test true_m before
// they use it.
std::expected<SeriesPlace, ObserveError> series_place(bool sun, const TimeScales& ts) {
    const auto series = sun_moon::sun_moon_eci_at(ts);
    if (!series) return std::unexpected(ObserveError(series.error()));
    SeriesPlace out;
    out.mean_m = sun ? series->sun : series->moon;
    if (!std::isfinite(ts.jd_tdb)) return non_finite();
    const double eps_a = mean_obliquity_rad(ts.jd_tdb);
    const frames::nutation::NutationAngles nut = frames::nutation::skyfield_iau2000a_radians_unchecked(ts.jd_tt);
    if (!std::isfinite(eps_a) || !std::isfinite(nut.dpsi_rad) || !std::isfinite(nut.deps_rad)) return non_finite();
    const auto n = frames::nutation::build_skyfield_nutation_matrix(eps_a, eps_a + nut.deps_rad, nut.dpsi_rad);
    if (!n) return non_finite();
    out.true_m = tf::mat3_vec3_mul_unchecked(*n, out.mean_m);
    return out;
}

// Of the options only refraction is read; light time, deflection and aberration are not applied as
// separate steps, and the result is marked reduced. The equatorial and ecliptic distances are
// lengths of the geocentric vectors, while the horizontal one is the range from the site, so for
// the Moon they can differ by thousands of kilometres.
Result observe_reduced_sun_moon(const GeodeticObserver& observer, const TimeScales& ts, bool sun,
                                const ObserveOptions& options) {
    if (!refraction_finite(options)) return non_finite();
    const auto series = sun_moon::sun_moon_eci_at(ts);
    if (!series) return std::unexpected(ObserveError(series.error()));
    const Vec3 mean_km = divide(sun ? series->sun : series->moon, 1000.0);
    const auto mean_norm = norm_checked(mean_km);
    if (!mean_norm) return std::unexpected(mean_norm.error());
    Observation out;
    out.astrometric = equatorial_from_unit(divide(mean_km, *mean_norm), *mean_norm);
    // With no further corrections to the direction, the mean-of-date place fills both fields.
    out.apparent_icrs = out.astrometric;

    const auto place = series_place(sun, ts);
    if (!place) return std::unexpected(place.error());
    const Vec3 true_km = divide(place->true_m, 1000.0);
    // A NaN vector stops here as degenerate; an infinite one passes and is refused by norm_checked
    // as non-finite.
    if (!(dot(true_km, true_km) > 0.0)) return degenerate();
    const auto true_norm = norm_checked(true_km);
    if (!true_norm) return std::unexpected(true_norm.error());
    const Vec3 w = divide(true_km, *true_norm);
    out.apparent = equatorial_from_unit(w, *true_norm);

    const auto ecef = sun_moon::sun_moon_ecef_with_polar_motion(ts, 0.0, 0.0);
    if (!ecef) return std::unexpected(ObserveError(ecef.error()));
    const auto look = tf::itrs_to_topocentric(divide(sun ? ecef->sun : ecef->moon, 1000.0), observer);
    if (!look) return frame_error(look.error());
    const auto elevation = apply_refraction(look->elevation_deg, options.refraction);
    if (!elevation) return std::unexpected(elevation.error());
    out.horizontal = Horizontal{look->azimuth_deg, *elevation, look->range_km};

    const auto ha = hour_angle(ts, observer.longitude_deg, out.apparent.right_ascension_deg);
    if (!ha) return std::unexpected(ha.error());
    out.hour_angle_deg = *ha;
    out.hour_angle_hours = *ha / 15.0;
    const auto ecliptic = ecliptic_from_true_equatorial(w, ts.jd_tt, ts.jd_tdb, *true_norm);
    if (!ecliptic) return std::unexpected(ecliptic.error());
    out.ecliptic = *ecliptic;
    out.reduced = true;
    return out;
}

}  // namespace

std::string ObserveError::display() const {
    return std::visit(Overloaded{
                          [](const spk::SpkError& e) { return "SPK state failed: " + e.display(); },
                          [](const FrameTransformError& e) { return "frame transform failed: " + e.display(); },
                          [](const sun_moon::SunMoonError& e) { return "Sun/Moon ephemeris failed: " + e.display(); },
                          [](const angles::AngleError& e) { return "angle geometry failed: " + e.display(); },
                          [](ObserveNonFinite) { return std::string("non-finite observation input or intermediate"); },
                          [](ObserveDegenerate) { return std::string("degenerate observation geometry"); },
                      },
                      value);
}

// Applies no UT1 policy, so the caller answers for the validity of ts. The Sun and Moon kinds
// never touch target.kernel; the two others share the full chain.
Result observe_with_time_scales(const GeodeticObserver& observer, const TimeScales& ts, const Target& target,
                                const ObserveOptions& options) {
    switch (target.kind) {
        case Target::Kind::Sun: return observe_reduced_sun_moon(observer, ts, true, options);
        case Target::Kind::Moon: return observe_reduced_sun_moon(observer, ts, false, options);
        case Target::Kind::Spk:
        case Target::Kind::BarycentricState: break;
    }
    return observe_full_chain(observer, ts, target, options);
}

Result observe(const GeodeticObserver& observer, passes::UtcInstant epoch, const Target& target,
               const ObserveOptions& options) {
    const auto ts = epoch.time_scales();
    if (!ts) return frame_input("civil datetime", "invalid civil date");
    // Strict mode decides whether the epoch's UT1 is acceptable. The callback has to use the
    // scales it is handed, not the outer ts, for that decision to take effect.
    auto validated = tf::with_ut1_validity(*ts, time::eop::ValidityMode::Strict, [&](const TimeScales& cleared) {
        return observe_with_time_scales(observer, cleared, target, options);
    });
    if (!validated) return std::unexpected(std::move(validated.error()));
    return std::move(validated->value);
}

Result observe_spk_body(const GeodeticObserver& observer, passes::UtcInstant epoch, const spk::Spk& kernel,
                        std::int32_t naif_id) {
    return observe(observer, epoch, Target::spk(kernel, naif_id), ObserveOptions{});
}

// Runs the full chain with the observer at Earth's centre, so Earth's own kernel velocity drives
// the aberration and no site rotation is added. Deflection is skipped only for body 10, and
// aberration is applied in each case.
std::expected<Vec3, ObserveError> apparent_geocentric_spk_true_of_date_m(std::int32_t naif_id, const TimeScales& ts,
                                                                         const spk::Spk& kernel) {
    const double et = (ts.jd_tdb - kJ2000) * 86400.0;
    if (!std::isfinite(et)) return non_finite();
    const auto earth = kernel_state(kernel, 399, et);
    if (!earth) return std::unexpected(earth.error());
    const auto light = solve_spk_light_time(kernel, naif_id, earth->first, et);
    if (!light) return std::unexpected(light.error());
    auto u = unit(light->difference);
    if (!u) return std::unexpected(u.error());
    if (naif_id != 10) {
        u = apply_solar_deflection(kernel, earth->first, light->position, *u, light->emission_et);
        if (!u) return std::unexpected(u.error());
    }
    u = apply_aberration(*u, earth->second);
    if (!u) return std::unexpected(u.error());
    const auto matrix = tf::gcrs_to_true_of_date_matrix(ts);
    if (!matrix) return frame_error(matrix.error());
    // The corrected unit direction is stretched back to the light-time distance in km before
    // rotation; the conversion to metres comes last.
    const Vec3 out = tf::mat3_vec3_mul_unchecked(*matrix, scale(*u, light->distance));
    if (!finite(out)) return non_finite();
    return scale(out, 1000.0);
}

// Only 10, the Sun, and 301, the Moon, are accepted; another id is degenerate. The series is
// evaluated before the id is tested, so a series error wins when both apply.
std::expected<Vec3, ObserveError> apparent_geocentric_analytic_true_of_date_m(std::int32_t naif_id,
                                                                              const TimeScales& ts) {
    const auto series = sun_moon::sun_moon_eci_at(ts);
    if (!series) return std::unexpected(ObserveError(series.error()));
    if (naif_id != 10 && naif_id != 301) return degenerate();
    const auto place = series_place(naif_id == 10, ts);
    if (!place) return std::unexpected(place.error());
    if (!finite(place->true_m)) return non_finite();
    return place->true_m;
}

}  // namespace veldrian_core::astro::bodies::observe
