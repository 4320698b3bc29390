#include "astro/elements/elements.hpp"

#include <cmath>
#include <limits>

#include "astro/math/elementary.hpp"
#include "astro/math/vec3.hpp"

namespace veldrian_core::astro::elements {

namespace m = veldrian_core::astro::math;
using math::vec3::all_finite;
using math::vec3::clamp_unit;
using math::vec3::cross;
using math::vec3::dot;
using math::vec3::norm;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

}  // namespace

double wrap_two_pi(double x) noexcept {
    double r = std::fmod(x, kTwoPi);
    if (r < 0.0) r += kTwoPi;
    // A tiny negative remainder lifted by one turn rounds to 2*pi itself,
    // which lies outside the range and names the same direction as 0.
    if (r == kTwoPi) r = 0.0;
    return r;
}

std::string_view orbit_type_label(OrbitType type) noexcept {
    switch (type) {
        case OrbitType::EllipticalInclined: return "elliptical_inclined";
        case OrbitType::EllipticalEquatorial: return "elliptical_equatorial";
        case OrbitType::CircularInclined: return "circular_inclined";
        case OrbitType::CircularEquatorial: return "circular_equatorial";
    }
    return "elliptical_inclined";
}

ClassicalElements ClassicalElements::from_six(double p, double ecc, double incl, double raan, double argp,
                                              double nu) noexcept {
    ClassicalElements e;
    e.p = p;
    e.a = std::fabs(ecc - 1.0) < kSmall ? kInf : p / (1.0 - ecc * ecc);
    e.ecc = ecc;
    e.incl = incl;
    e.raan = raan;
    e.argp = argp;
    e.nu = nu;
    e.arglat = kNaN;
    e.truelon = kNaN;
    e.lonper = kNaN;
    e.orbit_type = OrbitType::EllipticalInclined;
    return e;
}

std::string ElementsError::display() const {
    switch (kind) {
        case Kind::NonFinite: return std::string("non-finite input ") + field;
        case Kind::NonPositiveMu: return "mu must be positive";
        case Kind::DegeneratePosition: return "position vector has near-zero magnitude";
        case Kind::DegenerateAngularMomentum: return "angular momentum is near zero (degenerate orbit)";
        case Kind::NonPositiveSemiLatusRectum: return "semi-latus rectum must be positive";
    }
    return "invalid elements";
}

double angle_between(const Vec3& a, const Vec3& b) noexcept {
    return m::acos(clamp_unit(dot(a, b) / (norm(a) * norm(b))));
}

std::expected<ClassicalElements, ElementsError> rv2coe(const Vec3& r, const Vec3& v, double mu) noexcept {
    using K = ElementsError::Kind;
    if (!all_finite(r)) return std::unexpected(ElementsError::non_finite("r"));
    if (!all_finite(v)) return std::unexpected(ElementsError::non_finite("v"));
    if (!std::isfinite(mu)) return std::unexpected(ElementsError::non_finite("mu"));
    if (mu <= 0.0) return std::unexpected(ElementsError::of(K::NonPositiveMu));

    const double magr = norm(r);
    if (magr < kSmall) return std::unexpected(ElementsError::of(K::DegeneratePosition));
    const Vec3 h = cross(r, v);
    const double magh = norm(h);
    if (magh < kSmall) return std::unexpected(ElementsError::of(K::DegenerateAngularMomentum));

    const Vec3 n{-h[1], h[0], 0.0};
    const double magn = norm(n);
    const double v2 = dot(v, v);
    const double rdotv = dot(r, v);
    const double c1 = v2 - mu / magr;
    const Vec3 e{(c1 * r[0] - rdotv * v[0]) / mu, (c1 * r[1] - rdotv * v[1]) / mu, (c1 * r[2] - rdotv * v[2]) / mu};
    const double ecc = norm(e);
    const double incl = m::acos(clamp_unit(h[2] / magh));
    const double energy = v2 / 2.0 - mu / magr;

    ClassicalElements out;
    out.a = std::fabs(energy) > kSmall ? -mu / (2.0 * energy) : kInf;
    out.p = magh * magh / mu;

    const bool equatorial = incl < kSmall || std::fabs(incl - kPi) < kSmall;
    const bool circular = ecc < kSmall;
    if (circular) {
        out.orbit_type = equatorial ? OrbitType::CircularEquatorial : OrbitType::CircularInclined;
    } else {
        out.orbit_type = equatorial ? OrbitType::EllipticalEquatorial : OrbitType::EllipticalInclined;
    }
    out.ecc = circular ? 0.0 : ecc;
    const bool retrograde = incl > kPi / 2.0;

    // Each angle is measured from 0 to pi and taken the other way round the
    // circle when its test says the point lies on the far side.
    auto turned = [](double angle, bool far_side) { return far_side ? kTwoPi - angle : angle; };
    const OrbitType type = out.orbit_type;
    out.raan = magn > kSmall ? turned(m::acos(clamp_unit(n[0] / magn)), n[1] < 0.0) : kNaN;
    out.argp = type == OrbitType::EllipticalInclined ? turned(angle_between(n, e), e[2] < 0.0) : kNaN;
    out.nu = ecc > kSmall ? turned(angle_between(e, r), rdotv < 0.0) : kNaN;
    out.arglat = type == OrbitType::CircularInclined ? turned(angle_between(n, r), r[2] < 0.0) : kNaN;
    // The equatorial angles are counted clockwise on a retrograde orbit.
    out.lonper = type == OrbitType::EllipticalEquatorial
                     ? wrap_two_pi(turned(turned(m::acos(clamp_unit(e[0] / ecc)), e[1] < 0.0), retrograde))
                     : kNaN;
    out.truelon = type == OrbitType::CircularEquatorial
                      ? wrap_two_pi(turned(turned(m::acos(clamp_unit(r[0] / magr)), r[1] < 0.0), retrograde))
                      : kNaN;
    out.incl = equatorial ? (retrograde ? kPi : 0.0) : incl;
    return out;
}

std::expected<StateVectors, ElementsError> coe2rv(const ClassicalElements& el, double mu) noexcept {
    using K = ElementsError::Kind;
    if (!std::isfinite(mu)) return std::unexpected(ElementsError::non_finite("mu"));
    if (mu <= 0.0) return std::unexpected(ElementsError::of(K::NonPositiveMu));
    if (!std::isfinite(el.p)) return std::unexpected(ElementsError::non_finite("p"));
    if (el.p <= 0.0) return std::unexpected(ElementsError::of(K::NonPositiveSemiLatusRectum));
    if (!std::isfinite(el.ecc)) return std::unexpected(ElementsError::non_finite("ecc"));
    if (!std::isfinite(el.incl)) return std::unexpected(ElementsError::non_finite("incl"));

    struct Angle {
        double value;
        const char* name;
    };
    Angle raan{0.0, nullptr};
    Angle argp{0.0, nullptr};
    Angle nu{0.0, nullptr};
    switch (el.orbit_type) {
        case OrbitType::EllipticalInclined:
            raan = {el.raan, "raan"};
            argp = {el.argp, "argp"};
            nu = {el.nu, "nu"};
            break;
        case OrbitType::EllipticalEquatorial:
            argp = {el.lonper, "lonper"};
            nu = {el.nu, "nu"};
            break;
        case OrbitType::CircularInclined:
            raan = {el.raan, "raan"};
            nu = {el.arglat, "arglat"};
            break;
        case OrbitType::CircularEquatorial:
            nu = {el.truelon, "truelon"};
            break;
    }
    for (const Angle* angle : {&raan, &argp, &nu}) {
        if (angle->name != nullptr && !std::isfinite(angle->value)) {
            return std::unexpected(ElementsError::non_finite(angle->name));
        }
    }

    const double cnu = m::cos(nu.value);
    const double snu = m::sin(nu.value);
    const double r = el.p / (1.0 + el.ecc * cnu);
    const double rp0 = r * cnu;
    const double rp1 = r * snu;
    const double scale = std::sqrt(mu / el.p);
    const double vp0 = -scale * snu;
    const double vp1 = scale * (el.ecc + cnu);

    const double co = m::cos(raan.value);
    const double so = m::sin(raan.value);
    const double cw = m::cos(argp.value);
    const double sw = m::sin(argp.value);
    const double ci = m::cos(el.incl);
    const double si = m::sin(el.incl);
    const double r00 = co * cw - so * sw * ci;
    const double r01 = -co * sw - so * cw * ci;
    const double r10 = so * cw + co * sw * ci;
    const double r11 = co * cw * ci - so * sw;
    const double r20 = sw * si;
    const double r21 = cw * si;

    StateVectors out;
    out.position_km = {r00 * rp0 + r01 * rp1, r10 * rp0 + r11 * rp1, r20 * rp0 + r21 * rp1};
    out.velocity_km_s = {r00 * vp0 + r01 * vp1, r10 * vp0 + r11 * vp1, r20 * vp0 + r21 * vp1};
    return out;
}

}  // namespace veldrian_core::astro::elements
