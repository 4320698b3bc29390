/*
 * Validates WGS84 positions and converts them to and from Cartesian metres. The ellipsoid
 * mathematics is delegated to the transforms module, which takes degrees and kilometres, so each
 * converter scales its units on the way in and out. Both converters check their results after
 * scaling, and a failure from either layer comes back as the same field-and-reason error.
 */
#include "astro/frames/frame.hpp"

#include "astro/frames/transforms.hpp"
#include "astro/math/elementary.hpp"

namespace veldrian_core::frame {

namespace tf = veldrian_core::astro::frames::transforms;

namespace {

constexpr const char* kFinite = "must be finite";
constexpr double kHalfPi = 1.5707963267948966;
constexpr double kPi = 3.141592653589793;

std::unexpected<FrameValueError> fail(const char* field, const char* reason) noexcept {
    return std::unexpected(FrameValueError{field, reason});
}

}  // namespace

std::string FrameValueError::display() const {
    return std::string("invalid frame value ") + field + ": " + reason;
}

std::expected<Wgs84Geodetic, FrameValueError> Wgs84Geodetic::try_from(double lat, double lon, double h) noexcept {
    // Finiteness must be tested first: a NaN compares false with everything, so the range tests
    // further down would let it through.
    if (!std::isfinite(lat)) return fail("lat_rad", kFinite);
    if (!std::isfinite(lon)) return fail("lon_rad", kFinite);
    if (!std::isfinite(h)) return fail("height_m", kFinite);
    // The limits are inclusive, so both poles pass, and the meridian at 180 degrees has two
    // accepted longitudes, -pi and pi, which compare unequal.
    if (std::fabs(lat) > kHalfPi) return fail("lat_rad", "must be in [-pi/2, pi/2]");
    if (std::fabs(lon) > kPi) return fail("lon_rad", "must be in [-pi, pi]");
    return Wgs84Geodetic{lat, lon, h};
}

std::expected<std::array<double, 3>, FrameValueError> geodetic_to_itrf(const Wgs84Geodetic& g) noexcept {
    auto km = tf::geodetic_to_itrs(g.lat_rad * tf::kRadToDeg, g.lon_rad * tf::kRadToDeg, g.height_m / 1000.0);
    if (!km) return fail(km.error().field, km.error().reason);
    const std::array<double, 3> out = {(*km)[0] * 1000.0, (*km)[1] * 1000.0, (*km)[2] * 1000.0};
    // Scaling can overflow a finite result: 1e306 km would become 1e309 m, beyond the range of a
    // double.
    if (!std::isfinite(out[0])) return fail("x_m", kFinite);
    if (!std::isfinite(out[1])) return fail("y_m", kFinite);
    if (!std::isfinite(out[2])) return fail("z_m", kFinite);
    return out;
}

std::expected<Wgs84Geodetic, FrameValueError> itrf_to_geodetic(const std::array<double, 3>& p) noexcept {
    auto g = tf::itrs_to_geodetic_compute(p[0] / 1000.0, p[1] / 1000.0, p[2] / 1000.0);
    if (!g) return fail(g.error().field, g.error().reason);
    const Wgs84Geodetic out{g->latitude_deg * tf::kDegToRad, g->longitude_deg * tf::kDegToRad,
                            g->altitude_km * 1000.0};
    if (!std::isfinite(out.lat_rad)) return fail("lat_rad", kFinite);
    if (!std::isfinite(out.lon_rad)) return fail("lon_rad", kFinite);
    if (!std::isfinite(out.height_m)) return fail("height_m", kFinite);
    // The same limits as in try_from, applied after the conversion to radians, so a returned
    // position would also pass there.
    if (std::fabs(out.lat_rad) > kHalfPi) return fail("lat_rad", "must be in [-pi/2, pi/2]");
    if (std::fabs(out.lon_rad) > kPi) return fail("lon_rad", "must be in [-pi, pi]");
    return out;
}

}  // namespace veldrian_core::frame
