/*
 * Converts orbits between classical elements, the two equinoctial sets and position/velocity
 * vectors. On the way out, checked_classical validates the input and reduces each orbit type to
 * the same three angles, which coe2eq and coe2mee then combine into longitudes and vector
 * components. On the way back, both sets are first brought to one Recovered record, from which
 * recovered_to_classical picks the orbit type and fills the angles that type defines. State
 * vectors take no direct route: they pass through classical elements in both directions. Failures
 * travel as return values and the first one ends the conversion.
 */
#include "astro/equinoctial/equinoctial.hpp"

#include <cmath>
#include <limits>

#include "astro/math/elementary.hpp"
#include "astro/math/vec3.hpp"

namespace veldrian_core::astro::equinoctial {

namespace m = veldrian_core::astro::math;
using elements::ElementsError;
using elements::kPi;
using elements::kSmall;
using elements::kTwoPi;
using elements::OrbitType;
using elements::wrap_two_pi;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

using Error = EquinoctialError;

std::unexpected<Error> non_finite(const char* field) noexcept {
    return std::unexpected(Error::from(ElementsError::non_finite(field)));
}

std::unexpected<Error> fail(Error::Kind kind) noexcept { return std::unexpected(Error::of(kind)); }

std::unexpected<Error> non_positive_p() noexcept {
    return std::unexpected(Error::from(ElementsError::of(ElementsError::Kind::NonPositiveSemiLatusRectum)));
}

double factor(RetrogradeFactor r) noexcept { return r == RetrogradeFactor::Retrograde ? -1.0 : 1.0; }

// Prograde scales by tan(incl/2), which grows without bound at pi; Retrograde scales by its
// reciprocal, which does so at 0. Each factor therefore excludes just one pole and accepts the
// other.
bool at_singular_pole(RetrogradeFactor r, double incl) noexcept {
    return r == RetrogradeFactor::Prograde ? std::fabs(incl - kPi) < kSmall : std::fabs(incl) < kSmall;
}

// The band covers both sides of 1, because 1 - ecc * ecc is too close to zero there to relate a
// and p.
bool near_parabolic(double ecc) noexcept { return std::fabs(ecc - 1.0) < kSmall; }

// Gives the length of the node vector whose direction is raan. An inclination of 60 degrees gives
// 0.577 for Prograde and 1.732 for Retrograde; 90 degrees gives 1 for both.
std::expected<double, Error> inclination_scale(RetrogradeFactor r, double incl) noexcept {
    if (at_singular_pole(r, incl)) return fail(Error::Kind::SingularInclination);
    const double t = m::tan(incl / 2.0);
    const double s = r == RetrogradeFactor::Prograde ? t : 1.0 / t;
    if (!std::isfinite(s)) return fail(Error::Kind::SingularInclination);
    return s;
}

// Inverse of inclination_scale. Only the length of (x, y) matters, so the callers may pass the
// sine and cosine components in either order.
std::expected<double, Error> recover_inclination(RetrogradeFactor r, double x, double y) noexcept {
    const double s = m::hypot(x, y);
    if (!std::isfinite(s)) return fail(Error::Kind::SingularInclination);
    // Outside this band the cosine sits so close to 1 or -1 that acos loses the angle. With s =
    // 1e-9, s * s vanishes when added to 1 and acos would give 0, while 2 * atan(s) keeps 2e-9.
    const bool cosine_band = s >= 1e-4 && s <= 10000.0;
    double incl = 0.0;
    if (r == RetrogradeFactor::Prograde) {
        if (cosine_band) {
            // Half-angle identity for cos(incl) with s = tan(incl/2): s = 1 gives 0, which is 90
            // degrees.
            const double c = (1.0 - s * s) / (1.0 + s * s);
            incl = m::acos(math::vec3::clamp_unit(c));
        } else {
            incl = 2.0 * m::atan(s);
        }
    } else {
        if (cosine_band) {
            // Here s is the cotangent of the half angle, so the numerator changes sign: s = 1.732
            // gives (3 - 1) / (3 + 1) = 0.5, which is 60 degrees.
            const double c = (s * s - 1.0) / (s * s + 1.0);
            incl = m::acos(math::vec3::clamp_unit(c));
        } else {
            incl = kPi - 2.0 * m::atan(s);
        }
    }
    // A large but finite s can still land within kSmall of the excluded pole. Refusing it here
    // keeps the inverse to the same inclinations that the forward conversions accept.
    if (at_singular_pole(r, incl)) return fail(Error::Kind::SingularInclination);
    return incl;
}

// One shape for all orbit types: an angle the type does not define is 0, and the angle that
// replaces it is folded into one of the others, so argp + nu and the longitudes built from it stay
// right.
struct Angles {
    double raan;
    double argp;
    double nu;
};

// Only the fields that belong to the orbit type are read and checked. The rest may be NaN, which
// is how recovered_to_classical leaves them.
std::expected<Angles, Error> resolve_classical_angles(const ClassicalElements& el) noexcept {
    switch (el.orbit_type) {
        case OrbitType::EllipticalInclined:
            if (!std::isfinite(el.raan)) return non_finite("raan");
            if (!std::isfinite(el.argp)) return non_finite("argp");
            if (!std::isfinite(el.nu)) return non_finite("nu");
            return Angles{el.raan, el.argp, el.nu};
        case OrbitType::EllipticalEquatorial: {
            if (!std::isfinite(el.lonper)) return non_finite("lonper");
            if (!std::isfinite(el.nu)) return non_finite("nu");
            double lonper = wrap_two_pi(el.lonper);
            // An equatorial orbit past 90 degrees stores this angle in the opposite sense, so it
            // is mirrored: 30 degrees becomes 330. recovered_to_classical applies the same mirror
            // on the way back, and the two must change together.
            if (el.incl > kPi / 2.0) lonper = wrap_two_pi(kTwoPi - lonper);
            return Angles{0.0, lonper, el.nu};
        }
        case OrbitType::CircularInclined:
            if (!std::isfinite(el.raan)) return non_finite("raan");
            if (!std::isfinite(el.arglat)) return non_finite("arglat");
            // A circular orbit has no perigee, so the angle from the node takes the place of nu
            // and argp is 0.
            return Angles{el.raan, 0.0, el.arglat};
        case OrbitType::CircularEquatorial: {
            if (!std::isfinite(el.truelon)) return non_finite("truelon");
            double truelon = wrap_two_pi(el.truelon);
            if (el.incl > kPi / 2.0) truelon = wrap_two_pi(kTwoPi - truelon);
            return Angles{0.0, 0.0, truelon};
        }
    }
    // Reached only when orbit_type matches none of the cases above.
    return non_finite("raan");
}

// The checks every conversion out of classical elements starts with.
std::expected<Angles, Error> checked_classical(const ClassicalElements& el, RetrogradeFactor r,
                                               bool refuse_parabola) noexcept {
    // Finiteness is tested before the sign because NaN <= 0.0 is false, so a NaN would pass the
    // second test.
    if (!std::isfinite(el.p)) return non_finite("p");
    if (el.p <= 0.0) return non_positive_p();
    if (!std::isfinite(el.ecc)) return non_finite("ecc");
    if (!std::isfinite(el.incl)) return non_finite("incl");
    if (refuse_parabola && near_parabolic(el.ecc)) return fail(Error::Kind::ParabolicNotRepresentable);
    // Near a parabola the semi-major axis has no finite value, so a is required to be finite only
    // away from it.
    if (!near_parabolic(el.ecc) && !std::isfinite(el.a)) return non_finite("a");
    if (at_singular_pole(r, el.incl)) return fail(Error::Kind::SingularInclination);
    return resolve_classical_angles(el);
}

// Longitude of perigee argp + I raan, in (-pi, pi].
double longitude_of_perigee(const Angles& angles, RetrogradeFactor r) noexcept {
    // Adding pi before the wrap and taking it off afterwards centres the range on zero. With argp
    // 200, raan 100 and Prograde, 300 + 180 = 480 wraps to 120 and ends as -60 degrees.
    double w = wrap_two_pi(angles.argp + factor(r) * angles.raan + kPi) - kPi;
    // The lower end is folded onto pi so that the same direction has a single value.
    if (w <= -kPi) w = kPi;
    return w;
}

// Meeting point of the two inverse conversions. It carries both nu and truelon because a circular
// orbit is described by the longitude, and its angles may be unwrapped: recovered_to_classical
// wraps them.
struct Recovered {
    double p;
    double a;
    double ecc;
    double incl;
    double raan;
    double lonper;  // w
    double nu;
    double truelon;
    RetrogradeFactor retrograde;
};

// Classifies the orbit by the kSmall thresholds, then undoes the sums that built the longitudes.
ClassicalElements recovered_to_classical(const Recovered& set) noexcept {
    const bool equatorial = set.incl < kSmall || std::fabs(set.incl - kPi) < kSmall;
    const bool circular = set.ecc < kSmall;
    ClassicalElements out;
    out.p = set.p;
    out.a = set.a;
    out.ecc = set.ecc;
    out.incl = set.incl;
    // All six angles start as NaN, so those the chosen type does not define stay visibly unset
    // instead of reading as a plausible 0.
    out.raan = kNaN;
    out.argp = kNaN;
    out.nu = kNaN;
    out.arglat = kNaN;
    out.truelon = kNaN;
    out.lonper = kNaN;
    // Inclination and eccentricity are snapped to their exact limits, so the numbers agree with
    // the orbit type chosen below.
    if (equatorial) out.incl = set.incl > kPi / 2.0 ? kPi : 0.0;
    if (circular) {
        out.ecc = 0.0;
        // With ecc set to 0, p = a * (1 - ecc * ecc) holds only if p equals a.
        if (std::isfinite(set.a)) out.p = set.a;
    }
    const double node = wrap_two_pi(set.raan);
    // The stored longitude is argp plus the signed node, so taking this term off gives argp back.
    // A longitude of -60 degrees with a Prograde node at 100 gives -160, which wraps to 200.
    const double node_term = factor(set.retrograde) * node;
    const bool retrograde_orbit = out.incl > kPi / 2.0;
    if (!circular && !equatorial) {
        out.orbit_type = OrbitType::EllipticalInclined;
        out.raan = node;
        out.argp = wrap_two_pi(set.lonper - node_term);
        out.nu = wrap_two_pi(set.nu);
    } else if (!circular) {
        out.orbit_type = OrbitType::EllipticalEquatorial;
        out.nu = wrap_two_pi(set.nu);
        out.lonper = wrap_two_pi(set.lonper);
        if (retrograde_orbit) out.lonper = wrap_two_pi(kTwoPi - out.lonper);
    } else if (!equatorial) {
        out.orbit_type = OrbitType::CircularInclined;
        out.raan = node;
        // The true longitude is nu + argp + the signed node; without the node, the angle from the
        // node to the satellite remains.
        out.arglat = wrap_two_pi(wrap_two_pi(set.truelon) - node_term);
    } else {
        out.orbit_type = OrbitType::CircularEquatorial;
        out.truelon = wrap_two_pi(set.truelon);
        if (retrograde_orbit) out.truelon = wrap_two_pi(kTwoPi - out.truelon);
    }
    return out;
}

// Eccentricity and inclination come from the lengths of the (h, k) and (p, q) vectors, perigee
// longitude and node from their directions. The anomaly has to be solved for, since the set stores
// a mean longitude.
std::expected<Recovered, Error> recover_equinoctial(const EquinoctialElements& eq) noexcept {
    if (!std::isfinite(eq.a)) return non_finite("a");
    if (!std::isfinite(eq.h)) return non_finite("h");
    if (!std::isfinite(eq.k)) return non_finite("k");
    if (!std::isfinite(eq.p)) return non_finite("p");
    if (!std::isfinite(eq.q)) return non_finite("q");
    if (!std::isfinite(eq.lambda)) return non_finite("lambda");
    const double ecc = m::hypot(eq.h, eq.k);
    if (near_parabolic(ecc)) return fail(Error::Kind::ParabolicNotRepresentable);
    // h is the sine component and k the cosine component; swapping them would mirror the perigee
    // direction.
    const double w = m::atan2(eq.h, eq.k);
    auto incl = recover_inclination(eq.retrograde, eq.p, eq.q);
    if (!incl) return std::unexpected(incl.error());
    const double raan = m::atan2(eq.p, eq.q);
    // The mean longitude less the perigee longitude is the mean anomaly.
    auto nu = anomaly::mean_to_true(eq.lambda - w, ecc);
    if (!nu) return std::unexpected(Error::from(nu.error()));
    const double p = eq.a * (1.0 - ecc * ecc);
    if (!std::isfinite(p)) return non_finite("p");
    // This also ties the sign of a to the conic: a = -10000 with ecc = 1.5 gives p = 12500,
    // whereas a positive a with that eccentricity gives a negative p and is refused.
    if (p <= 0.0) return non_positive_p();
    return Recovered{p, eq.a, ecc, *incl, raan, w, *nu, wrap_two_pi(w + *nu), eq.retrograde};
}

// Counterpart of recover_equinoctial that needs no anomaly solver, since l already contains the
// true anomaly, and that accepts parabolas because p is given directly.
std::expected<Recovered, Error> recover_modified_equinoctial(const ModifiedEquinoctialElements& mee) noexcept {
    if (!std::isfinite(mee.p)) return non_finite("p");
    if (mee.p <= 0.0) return non_positive_p();
    if (!std::isfinite(mee.f)) return non_finite("f");
    if (!std::isfinite(mee.g)) return non_finite("g");
    if (!std::isfinite(mee.h)) return non_finite("h");
    if (!std::isfinite(mee.k)) return non_finite("k");
    if (!std::isfinite(mee.l)) return non_finite("l");
    const double ecc = m::hypot(mee.f, mee.g);
    const double w = m::atan2(mee.g, mee.f);
    auto incl = recover_inclination(mee.retrograde, mee.h, mee.k);
    if (!incl) return std::unexpected(incl.error());
    // The node components are ordered the other way round from the equinoctial set: h holds the
    // cosine and k the sine.
    const double raan = m::atan2(mee.k, mee.h);
    // Infinity marks the parabola. Otherwise the sign follows the conic: p = 12500 with ecc = 1.5
    // gives a = -10000.
    const double a = near_parabolic(ecc) ? kInf : mee.p / (1.0 - ecc * ecc);
    if (!std::isfinite(a) && !near_parabolic(ecc)) return non_finite("a");
    return Recovered{mee.p, a, ecc, *incl, raan, w, mee.l - w, wrap_two_pi(mee.l), mee.retrograde};
}

}  // namespace

std::string_view retrograde_label(RetrogradeFactor factor) noexcept {
    return factor == RetrogradeFactor::Retrograde ? "retrograde" : "prograde";
}

EquinoctialError EquinoctialError::of(Kind kind) noexcept {
    EquinoctialError e;
    e.kind = kind;
    return e;
}

// Only the inner error that kind selects is filled. The other keeps its default, and display does
// not read it.
EquinoctialError EquinoctialError::from(elements::ElementsError inner) noexcept {
    EquinoctialError e;
    e.kind = Kind::Elements;
    e.elements = inner;
    return e;
}

EquinoctialError EquinoctialError::from(anomaly::AnomalyError inner) noexcept {
    EquinoctialError e;
    e.kind = Kind::Anomaly;
    e.anomaly = inner;
    return e;
}

std::string EquinoctialError::display() const {
    switch (kind) {
        case Kind::Elements: return elements.display();
        case Kind::Anomaly: return anomaly.display();
        case Kind::SingularInclination: return "inclination at the singular pole for the selected retrograde factor";
        case Kind::ParabolicNotRepresentable:
            return "parabolic orbit is not representable in the equinoctial set; use MEE";
    }
    return "invalid equinoctial input";
}

// Parabolas are refused up front, since the set stores a and a mean longitude. An error from the
// anomaly conversion is wrapped, not replaced.
std::expected<EquinoctialElements, EquinoctialError> coe2eq(const ClassicalElements& el,
                                                            RetrogradeFactor r) noexcept {
    auto angles = checked_classical(el, r, true);
    if (!angles) return std::unexpected(angles.error());
    const double w = longitude_of_perigee(*angles, r);
    auto mean = anomaly::true_to_mean(angles->nu, el.ecc);
    if (!mean) return std::unexpected(Error::from(mean.error()));
    double lambda = w + *mean;
    // Only a closed orbit repeats, so only there can whole turns be dropped. A hyperbolic mean
    // anomaly of 10 rad is a different point from 10 - 2 pi, and wrapping it would move the
    // satellite.
    if (el.ecc < 1.0) lambda = wrap_two_pi(lambda);
    auto s = inclination_scale(r, el.incl);
    if (!s) return std::unexpected(s.error());
    return EquinoctialElements{el.a,
                               el.ecc * m::sin(w),
                               el.ecc * m::cos(w),
                               *s * m::sin(angles->raan),
                               *s * m::cos(angles->raan),
                               lambda,
                               r};
}

// Accepts parabolas, because p and the true longitude stay finite where a does not.
std::expected<ModifiedEquinoctialElements, EquinoctialError> coe2mee(const ClassicalElements& el,
                                                                     RetrogradeFactor r) noexcept {
    auto angles = checked_classical(el, r, false);
    if (!angles) return std::unexpected(angles.error());
    const double w = longitude_of_perigee(*angles, r);
    // This is a geometric angle, so it can be wrapped for open orbits too, unlike the mean
    // longitude in coe2eq.
    const double l = wrap_two_pi(angles->nu + w);
    auto s = inclination_scale(r, el.incl);
    if (!s) return std::unexpected(s.error());
    return ModifiedEquinoctialElements{el.p,
                                       el.ecc * m::cos(w),
                                       el.ecc * m::sin(w),
                                       *s * m::cos(angles->raan),
                                       *s * m::sin(angles->raan),
                                       l,
                                       r};
}

std::expected<ClassicalElements, EquinoctialError> eq2coe(const EquinoctialElements& eq) noexcept {
    auto set = recover_equinoctial(eq);
    if (!set) return std::unexpected(set.error());
    return recovered_to_classical(*set);
}

std::expected<ClassicalElements, EquinoctialError> mee2coe(const ModifiedEquinoctialElements& mee) noexcept {
    auto set = recover_modified_equinoctial(mee);
    if (!set) return std::unexpected(set.error());
    return recovered_to_classical(*set);
}

// The orbit type is decided by rv2coe, and coe2eq then reads the angles of that type. With
// kilometres and kilometres per second, mu must be in km^3/s^2.
std::expected<EquinoctialElements, EquinoctialError> rv2eq(const Vec3& r_km, const Vec3& v_km_s,
                                                           RetrogradeFactor r, double mu) noexcept {
    auto coe = elements::rv2coe(r_km, v_km_s, mu);
    if (!coe) return std::unexpected(Error::from(coe.error()));
    return coe2eq(*coe, r);
}

std::expected<StateVectors, EquinoctialError> eq2rv(const EquinoctialElements& eq, double mu) noexcept {
    auto coe = eq2coe(eq);
    // eq2coe already returns this module's error type, so its error passes unchanged; the one from
    // coe2rv has to be wrapped.
    if (!coe) return std::unexpected(coe.error());
    auto rv = elements::coe2rv(*coe, mu);
    if (!rv) return std::unexpected(Error::from(rv.error()));
    return *rv;
}

std::expected<ModifiedEquinoctialElements, EquinoctialError> rv2mee(const Vec3& r_km, const Vec3& v_km_s,
                                                                    RetrogradeFactor r, double mu) noexcept {
    auto coe = elements::rv2coe(r_km, v_km_s, mu);
    if (!coe) return std::unexpected(Error::from(coe.error()));
    return coe2mee(*coe, r);
}

// A parabola gets as far as coe2rv here, with an infinite a and a finite p.
std::expected<StateVectors, EquinoctialError> mee2rv(const ModifiedEquinoctialElements& mee, double mu) noexcept {
    auto coe = mee2coe(mee);
    if (!coe) return std::unexpected(coe.error());
    auto rv = elements::coe2rv(*coe, mu);
    if (!rv) return std::unexpected(Error::from(rv.error()));
    return *rv;
}

}  // namespace veldrian_core::astro::equinoctial
