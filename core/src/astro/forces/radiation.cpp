/*
 * Each model here turns a satellite state into one acceleration, starting from Sun and Moon
 * positions computed for the state's epoch; the relativity term is the exception and uses position
 * and velocity alone. The models keep no state between calls, so evaluation order does not matter.
 * Failures come back as PropagationError, with Sun/Moon and eclipse errors wrapped in a text
 * prefix. Radiation terms are worked out in m/s^2 and divided by 1000 at the end, while the
 * gravitational terms are in km/s^2 throughout.
 */
#include "astro/forces/radiation.hpp"

#include <cmath>
#include <limits>
#include <numbers>
#include <string>

#include "astro/bodies/sun_moon.hpp"
#include "astro/events/eclipse.hpp"

namespace veldrian_core::astro::forces {

namespace {

constexpr double kEarthRadiationRadiusKm = 6378.137;
// The square of the radius above, so the two constants must change together.
constexpr double kEarthRadiationRadius2Km2 = 40680631.59076899;
// Divided by a squared Sun distance in km^2, this gives the pressure in N/m^2, about 4.56e-6 at
// one astronomical unit.
constexpr double kSolarPressureAu2 = 102064052219.71184;  // N/m^2 km^2
constexpr double kJulianCenturySeconds = 3.15576e9;

double dot(const Vec3& a, const Vec3& b) noexcept { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3 cross(const Vec3& a, const Vec3& b) noexcept {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

struct SunMoonKm {
    Vec3 sun;
    Vec3 moon;
};

// The ephemeris takes Julian centuries since J2000 and its result is divided by 1000, so callers
// work purely in kilometres.
std::expected<SunMoonKm, PropagationError> sun_moon_km(double epoch_tdb_seconds) {
    auto v = bodies::sun_moon::sun_moon_eci(epoch_tdb_seconds / kJulianCenturySeconds);
    if (!v) return std::unexpected(PropagationError::force_model_failure("Sun/Moon: " + v.error().display()));
    SunMoonKm out;
    for (int i = 0; i < 3; ++i) {
        out.sun[i] = v->sun[i] / 1000.0;
        out.moon[i] = v->moon[i] / 1000.0;
    }
    return out;
}

}  // namespace

// The indirect term is the pull of the body on the Earth itself, subtracted because the frame's
// origin moves with the Earth. With gm 4902.8, a satellite at 7000 km and a body at 384400 km on
// the same axis, the two terms are about 3.44e-8 and 3.32e-8, which leaves 1.2e-9 km/s^2 towards
// the body.
std::expected<Vec3, PropagationError> third_body_acceleration(const Vec3& satellite_km, const Vec3& body_km,
                                                              double gm_km3_s2) {
    const double s2 = dot(body_km, body_km);
    if (s2 == 0.0) return std::unexpected(PropagationError::numerical_failure("Zero third-body position magnitude"));
    const Vec3 d{body_km[0] - satellite_km[0], body_km[1] - satellite_km[1], body_km[2] - satellite_km[2]};
    const double d2 = dot(d, d);
    if (d2 == 0.0) return std::unexpected(PropagationError::numerical_failure("Satellite coincident with third body"));
    const double d3 = d2 * std::sqrt(d2);
    const double s3 = s2 * std::sqrt(s2);
    return Vec3{gm_km3_s2 * (d[0] / d3 - body_km[0] / s3), gm_km3_s2 * (d[1] / d3 - body_km[1] / s3),
                gm_km3_s2 * (d[2] / d3 - body_km[2] / s3)};
}

// The ephemeris is evaluated before the include flags are read, so its failure is reported even
// with both bodies off; otherwise that case yields zero.
Acceleration ThirdBodyGravity::acceleration(const CartesianState& state, const PropagationContext&) const {
    auto bodies = sun_moon_km(state.epoch_tdb_seconds);
    if (!bodies) return std::unexpected(std::move(bodies.error()));
    Vec3 sum{};
    for (int b = 0; b < 2; ++b) {
        if (!(b == 0 ? include_sun : include_moon)) continue;
        auto a = third_body_acceleration(state.position_km, b == 0 ? bodies->sun : bodies->moon,
                                         b == 0 ? gm_sun_km3_s2 : gm_moon_km3_s2);
        if (!a) return a;
        for (int i = 0; i < 3; ++i) sum[i] += (*a)[i];
    }
    return sum;
}

Acceleration SchwarzschildRelativity::acceleration(const CartesianState& state, const PropagationContext&) const {
    // Infinity has to be handled before the finiteness check below, which would reject it. It also
    // returns before the position is looked at.
    if (c_km_s == std::numeric_limits<double>::infinity()) return Vec3{};
    // Written as a negated conjunction so that NaN is rejected too.
    if (!(std::isfinite(c_km_s) && c_km_s > 0.0)) {
        return std::unexpected(PropagationError::invalid_input("c_km_s must be finite and positive"));
    }
    const Vec3& r = state.position_km;
    const Vec3& v = state.velocity_km_s;
    const double r2 = dot(r, r);
    if (r2 == 0.0) return std::unexpected(PropagationError::numerical_failure("Zero position magnitude"));
    const double rn = std::sqrt(r2);
    const double scale = gm_km3_s2 / (c_km_s * c_km_s * r2 * rn);
    // On a circular orbit v^2 equals gm/r and r.v is zero, so this becomes 3 gm/r and the
    // correction points outward along r.
    const double radial = 4.0 * gm_km3_s2 / rn - dot(v, v);
    const double along = 4.0 * dot(r, v);
    return Vec3{scale * (radial * r[0] + along * v[0]), scale * (radial * r[1] + along * v[1]),
                scale * (radial * r[2] + along * v[2])};
}

std::expected<SolarRadiationPressure, PropagationError> SolarRadiationPressure::with_pressure(
    double cr, double area_to_mass_m2_kg, double pressure_n_m2, double au_km) {
    const std::pair<const char*, double> fields[] = {
        {"cr", cr}, {"area_to_mass_m2_kg", area_to_mass_m2_kg}, {"pressure_n_m2", pressure_n_m2}, {"au_km", au_km}};
    // The first field that fails ends the loop and is named in the error, so array order decides
    // which of several bad values is reported.
    for (const auto& [name, value] : fields) {
        if (!(std::isfinite(value) && value > 0.0)) {
            return std::unexpected(PropagationError::invalid_input(std::string(name) + " must be finite and positive"));
        }
    }
    SolarRadiationPressure out;
    out.cr = cr;
    out.area_to_mass_m2_kg = area_to_mass_m2_kg;
    out.pressure_n_m2 = pressure_n_m2;
    out.au_km = au_km;
    return out;
}

Acceleration SolarRadiationPressure::acceleration(const CartesianState& state, const PropagationContext&) const {
    auto bodies = sun_moon_km(state.epoch_tdb_seconds);
    if (!bodies) return std::unexpected(std::move(bodies.error()));
    const Vec3& r = state.position_km;
    const Vec3& s = bodies->sun;
    const Vec3 d{s[0] - r[0], s[1] - r[1], s[2] - r[2]};
    const double d2 = dot(d, d);
    if (d2 == 0.0) return std::unexpected(PropagationError::numerical_failure("Satellite coincident with Sun"));
    const double s2 = dot(s, s);
    if (s2 == 0.0) return std::unexpected(PropagationError::numerical_failure("Zero Sun position magnitude"));
    // The shadow fraction is the blocked share of sunlight: 0 leaves full pressure, 1 leaves none
    // and returns early with zero.
    auto shadow = events::eclipse::shadow_fraction(r, s);
    if (!shadow) return std::unexpected(PropagationError::force_model_failure("eclipse: " + shadow.error().display()));
    const double nu = 1.0 - *shadow;
    if (nu == 0.0) return Vec3{};
    const double dn = std::sqrt(d2);
    // The sign is negative because d points to the Sun and the push is away from it. Pressure
    // scales with the Earth-Sun distance s2, while d only supplies the direction. For cr 1.3, 0.02
    // m^2/kg and 4.56e-6 N/m^2 in full sun at one au, the size is about 1.19e-10 km/s^2.
    const double scale = -nu * cr * area_to_mass_m2_kg * pressure_n_m2 * (au_km * au_km / s2) / 1000.0;
    return Vec3{scale * d[0] / dn, scale * d[1] / dn, scale * d[2] / dn};
}

Vec3 element_acceleration(const EarthElement& element, const Vec3& sun_unit, double epoch_tdb_seconds, double flux,
                          double weight, double cr, double area_to_mass_m2_kg) noexcept {
    // The z component of a unit normal is the sine of its latitude, which feeds the degree 1 and 2
    // Legendre polynomials below.
    const double sin_phi = std::sin(std::asin(element.normal[2]));
    const double p1 = sin_phi;
    const double p2 = (3.0 * sin_phi * sin_phi - 1.0) / 2.0;
    // Shifts the day count from J2000 to Julian date 2444960.5, the zero phase of the yearly
    // cosine; epoch 0 gives 6584.5 days.
    const double days = epoch_tdb_seconds / 86400.0 + (2451545.0 - 2444960.5);
    const double cos_w = std::cos(2.0 * std::numbers::pi * days / 365.25);
    const double albedo = 0.34 + 0.1 * cos_w * p1 + 0.29 * p2;
    const double emissivity = 0.68 - 0.07 * cos_w * p1 - 0.18 * p2;
    // Reflection needs the Sun above the element's horizon, whereas thermal emission acts day and
    // night. At the equator p1 is 0 and p2 is -0.5, so albedo is 0.195 and emissivity 0.77: the
    // bracket is 0.3875 with the Sun overhead and 0.1925 in darkness.
    const double g = dot(element.normal, sun_unit);
    const double scalar =
        cr * area_to_mass_m2_kg * weight * flux * (emissivity / 4.0 + (g > 0.0 ? albedo * g : 0.0));
    return {element.direction[0] * scalar, element.direction[1] * scalar, element.direction[2] * scalar};
}

Acceleration EarthRadiationPressure::acceleration(const CartesianState& state, const PropagationContext&) const {
    auto bodies = sun_moon_km(state.epoch_tdb_seconds);
    if (!bodies) return std::unexpected(std::move(bodies.error()));
    auto not_finite = [](const char* field) {
        return std::unexpected(PropagationError::invalid_input(std::string(field) + " must be finite"));
    };
    if (!std::isfinite(state.epoch_tdb_seconds)) return not_finite("epoch_tdb_seconds");
    for (double x : state.position_km)
        if (!std::isfinite(x)) return not_finite("position_km");
    for (double x : state.velocity_km_s)
        if (!std::isfinite(x)) return not_finite("velocity_km_s");
    const Vec3& s = bodies->sun;
    for (double x : s)
        if (!std::isfinite(x)) return not_finite("sun_pos_km");
    const Vec3& r = state.position_km;
    const double rn = std::sqrt(dot(r, r));
    // Keeps the asin argument below 1 in the cap calculation.
    if (rn <= kEarthRadiationRadiusKm) {
        return std::unexpected(PropagationError::invalid_input("satellite radius must exceed Earth radius"));
    }
    const double s2 = dot(s, s);
    if (s2 == 0.0) return std::unexpected(PropagationError::numerical_failure("Zero Sun position magnitude"));
    const Vec3 u{r[0] / rn, r[1] / rn, r[2] / rn};
    // Switches to the x axis near the poles, where a cross product with z would shrink towards
    // zero and spoil the tangent basis.
    const Vec3 reference = std::abs(u[2]) < 0.9 ? Vec3{0.0, 0.0, 1.0} : Vec3{1.0, 0.0, 0.0};
    Vec3 e1 = cross(reference, u);
    const double e1n = std::sqrt(dot(e1, e1));
    if (e1n == 0.0) {
        return std::unexpected(PropagationError::numerical_failure("Cannot build Earth radiation tangent basis"));
    }
    for (double& x : e1) x /= e1n;
    const Vec3 e2 = cross(u, e1);
    const double sn = std::sqrt(s2);
    const Vec3 sun_unit{s[0] / sn, s[1] / sn, s[2] / sn};
    const double flux = kSolarPressureAu2 / s2;
    // The Earth's disc fills a solid angle of 2 pi cap. Splitting it into 19 equal parts and
    // dividing by pi gives the weight; at 7000 km cap is about 0.588 and the weight 0.062.
    const double cap = 1.0 - std::cos(std::asin(kEarthRadiationRadiusKm / rn));
    const double weight = 2.0 * cap / 19.0;

    // The central element lies straight below the satellite, so its normal and its direction to
    // the satellite are both u.
    Vec3 sum = element_acceleration({u, u}, sun_unit, state.epoch_tdb_seconds, flux, weight, cr, area_to_mass_m2_kg);
    int before = 1;
    for (const int count : {6, 12}) {
        const int after = before + count;
        // Rings are bounded by equal solid-angle counts and sampled at the mean cosine: 1 - 4
        // cap/19 for the ring of 6, 1 - 13 cap/19 for the ring of 12.
        const double cos_t = ((1.0 - cap * before / 19.0) + (1.0 - cap * after / 19.0)) / 2.0;
        const double sin_t = std::sqrt(1.0 - cos_t * cos_t);
        const double root = kEarthRadiationRadius2Km2 - rn * rn * sin_t * sin_t;
        if (root < 0.0) return std::unexpected(PropagationError::numerical_failure("Earth radiation ray misses Earth"));
        // The smaller root is the near intersection of the ray with the sphere, the side the
        // satellite can see.
        const double rho = rn * cos_t - std::sqrt(root);
        for (int k = 0; k < count; ++k) {
            // The half step centres each sample in its sector, so six elements sit at 30, 90, 150
            // degrees and so on.
            const double alpha = (k + 0.5) * 2.0 * std::numbers::pi / count;
            const double ca = std::cos(alpha);
            const double sa = std::sin(alpha);
            Vec3 d;
            for (int i = 0; i < 3; ++i) d[i] = sin_t * (ca * e1[i] + sa * e2[i]) - cos_t * u[i];
            EarthElement element;
            for (int i = 0; i < 3; ++i) {
                // The ray's end point lies on the sphere, so dividing by the radius already gives
                // a unit normal.
                element.normal[i] = (r[i] + rho * d[i]) / kEarthRadiationRadiusKm;
                element.direction[i] = -d[i];
            }
            const Vec3 a =
                element_acceleration(element, sun_unit, state.epoch_tdb_seconds, flux, weight, cr, area_to_mass_m2_kg);
            for (int i = 0; i < 3; ++i) sum[i] += a[i];
        }
        before = after;
    }
    return Vec3{sum[0] / 1000.0, sum[1] / 1000.0, sum[2] / 1000.0};
}

}  // namespace veldrian_core::astro::forces
