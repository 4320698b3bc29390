/*
 * Turns vectors and angles into planning quantities by closed formulas, with no state kept between
 * calls. Each public function checks its inputs first and returns the first fault as an error
 * naming the input, so the trigonometry runs on finite numbers. The two point functions share one
 * last step, which reads latitude and longitude off body-fixed axes. Angles come in and go out in
 * degrees and are radians only in between.
 */
#include "astro/observation/observation.hpp"

#include <algorithm>
#include <cmath>

#include "astro/math/elementary.hpp"
#include "validate/numbers.hpp"

namespace veldrian_core::astro::observation {

namespace {

namespace m = veldrian_core::astro::math;

constexpr double kDegToRad = 0.017453292519943295;
constexpr double kRadToDeg = 57.29577951308232;
constexpr double kQuarterTurn = 1.5707963267948966;
constexpr double kPi = 3.141592653589793;

// The error keeps the two pointers, not copies of the text, so pass string literals or other text
// that outlives the error.
std::unexpected<ObservationError> fail(const char* field, const char* reason) {
    return std::unexpected(ObservationError{field, reason});
}

bool finite3(double x, double y, double z) { return std::isfinite(x) && std::isfinite(y) && std::isfinite(z); }

// Latitude uses atan2 against the equatorial distance rather than asin(z/r), so no division by the
// length is needed and the vector may have any unit.
SurfacePoint point_of(double x, double y, double z) {
    return SurfacePoint{m::atan2(z, std::sqrt(x * x + y * y)) * kRadToDeg, m::atan2(y, x) * kRadToDeg};
}

}  // namespace

std::string ObservationError::display() const {
    return std::string("invalid observation input ") + field + ": " + reason;
}

std::expected<SurfacePoint, ObservationError> sub_solar_point(const std::array<double, 3>& s) {
    if (!finite3(s[0], s[1], s[2])) return fail("sun_ecef", "not finite");
    if (s[0] * s[0] + s[1] * s[1] == 0.0 && s[2] == 0.0) return fail("sun_ecef", "zero vector");
    return point_of(s[0], s[1], s[2]);
}

std::expected<SurfacePoint, ObservationError> sub_observer_point(const std::array<double, 3>& v, double pole_ra_deg,
                                                                 double pole_dec_deg, double prime_meridian_deg) {
    const char* field = "observer_from_body";
    if (!finite3(v[0], v[1], v[2])) return fail(field, "not finite");
    if (v[0] * v[0] + v[1] * v[1] + v[2] * v[2] == 0.0) return fail(field, "zero vector");
    if (!std::isfinite(pole_ra_deg)) return fail("pole_ra_deg", "not finite");
    if (!std::isfinite(pole_dec_deg)) return fail("pole_dec_deg", "not finite");
    if (!std::isfinite(prime_meridian_deg)) return fail("prime_meridian_deg", "not finite");
    // Three rotations carry the vector to body axes. The first, about z by the pole's right
    // ascension plus 90 degrees, puts x on the line where the body's equator crosses the ICRF
    // equator. With pole (0, 90) and meridian 0, an observer on +x gives t = 0 and g = -1, hence
    // longitude -90.
    const double a = pole_ra_deg * kDegToRad + kQuarterTurn;
    const double t = v[0] * m::cos(a) + v[1] * m::sin(a);
    const double g = v[1] * m::cos(a) - v[0] * m::sin(a);
    // The second rotation tilts about that line by 90 degrees minus the pole's declination,
    // bringing z onto the pole.
    const double d = kQuarterTurn - pole_dec_deg * kDegToRad;
    const double zb = v[2] * m::cos(d) - g * m::sin(d);
    const double yb1 = v[2] * m::sin(d) + g * m::cos(d);
    // The third turns about the pole by the prime meridian angle, so longitude counts from the
    // meridian.
    const double w = prime_meridian_deg * kDegToRad;
    const double xb = t * m::cos(w) + yb1 * m::sin(w);
    const double yb = yb1 * m::cos(w) - t * m::sin(w);
    // Finite inputs can still overflow or cancel in the rotations, so the result is tested again.
    if (!finite3(xb, yb, zb)) return fail(field, "not finite");
    if (zb == 0.0 && xb * xb + yb * yb == 0.0) return fail(field, "zero vector");
    return point_of(xb, yb, zb);
}

std::expected<double, ObservationError> parallactic_angle_deg(double phi_deg, double h_deg, double dec_deg) {
    if (!std::isfinite(phi_deg)) return fail("observer_latitude_deg", "not finite");
    if (!std::isfinite(h_deg)) return fail("hour_angle_deg", "not finite");
    if (!std::isfinite(dec_deg)) return fail("declination_deg", "not finite");
    const double phi = phi_deg * kDegToRad;
    const double h = h_deg * kDegToRad;
    const double dec = dec_deg * kDegToRad;
    // The usual form divided through by cos(latitude), which leaves the quadrant alone for
    // latitudes within 90 degrees. On the meridian, latitude 40 and declination 10 give 0;
    // swapped, the second argument turns negative and the angle is 180.
    return m::atan2(m::sin(h), m::tan(phi) * m::cos(dec) - m::sin(dec) * m::cos(h)) * kRadToDeg;
}

std::expected<double, ObservationError> terminator_latitude_deg(const SurfacePoint& sub_solar, double longitude_deg) {
    if (!std::isfinite(sub_solar.latitude_deg)) return fail("sub_solar.latitude_deg", "not finite");
    if (!std::isfinite(sub_solar.longitude_deg)) return fail("sub_solar.longitude_deg", "not finite");
    if (!std::isfinite(longitude_deg)) return fail("longitude_deg", "not finite");
    const double c = m::cos((longitude_deg - sub_solar.longitude_deg) * kDegToRad);
    // A quarter turn from the sub-solar meridian the terminator crosses the equator. Answering
    // here also avoids 0/0 when the sub-solar latitude is zero.
    if (std::fabs(c) < 1e-9) return 0.0;
    return m::atan(-c / m::tan(sub_solar.latitude_deg * kDegToRad)) * kRadToDeg;
}

std::expected<double, ObservationError> satellite_visual_magnitude(double range_km, double phase_angle_deg,
                                                                   double standard_magnitude,
                                                                   double reference_range_km) {
    if (!std::isfinite(range_km)) return fail("range_km", "not finite");
    if (!(range_km > 0.0)) return fail("range_km", "not positive");
    if (!std::isfinite(reference_range_km)) return fail("reference_range_km", "not finite");
    if (!(reference_range_km > 0.0)) return fail("reference_range_km", "not positive");
    // The range in reference ranges can leave the doubles either way; it is
    // refused as a range that is not finite, or not positive, would be.
    const double ratio = range_km / reference_range_km;
    if (validate::overflowed(ratio)) return fail("range_km", "not finite");
    if (!(ratio > 0.0)) return fail("range_km", "not positive");
    if (!std::isfinite(standard_magnitude)) return fail("standard_magnitude", "not finite");
    if (!std::isfinite(phase_angle_deg)) return fail("phase_angle_deg", "not finite");
    const double b = std::clamp(phase_angle_deg, 0.0, 180.0) * kDegToRad;
    // The phase factor is 1 at phase 0, so the standard magnitude is the fully lit one at the
    // reference range. At 90 degrees it is 1/pi, adding about 1.24; twice the reference range adds
    // about 1.51.
    const double f = ((kPi - b) * m::cos(b) + m::sin(b)) / kPi;
    return (standard_magnitude + 5.0 * std::log10(ratio)) + (-2.5 * std::log10(f));
}

}  // namespace veldrian_core::astro::observation
