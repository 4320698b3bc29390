/*
 * Converts between mean, eccentric and true anomaly, and advances orbital elements in time by
 * going true to eccentric to mean, adding the elapsed motion, and coming back through the Kepler
 * solver. The eccentricity alone selects one of three bands, and each conversion derives the band
 * afresh, so both halves of a chain agree on what the middle value means. Inputs are checked
 * before any formula runs, and failures travel back as error values. Angles are in radians, and no
 * state is kept between calls.
 */
#include "astro/anomaly/anomaly.hpp"

#include <cmath>

#include "astro/math/elementary.hpp"
#include "error/text_forms.hpp"

namespace veldrian_core::astro::anomaly {

namespace m = veldrian_core::astro::math;
using elements::kPi;
using elements::kSmall;
using elements::kTwoPi;
using elements::OrbitType;
using elements::wrap_two_pi;

namespace {

enum class Band : std::uint8_t { Elliptic, Parabolic, Hyperbolic };

// The eccentricity must already be known to be finite: NaN fails both comparisons and would come
// out as Hyperbolic. A value of exactly 1 is Parabolic.
Band band_of(double ecc) noexcept {
    if (ecc <= kEllipticMax) return Band::Elliptic;
    if (ecc < kHyperbolicMin) return Band::Parabolic;
    return Band::Hyperbolic;
}

// 2^-52: below it the Halley denominator is no better than rounding noise.
constexpr double kHalleyFloor = 2.220446049250313e-16;

std::expected<void, AnomalyError> check_inputs(double anomaly, const char* anomaly_field, double ecc) noexcept {
    if (!std::isfinite(anomaly)) return std::unexpected(AnomalyError::non_finite(anomaly_field));
    // The finite test has to precede the sign test, because NaN < 0 is false and would slip
    // through.
    if (!std::isfinite(ecc)) return std::unexpected(AnomalyError::non_finite("ecc"));
    if (ecc < 0.0) return std::unexpected(AnomalyError::of(AnomalyError::Kind::NegativeEccentricity));
    return {};
}

// Halley's method with a Newton fallback on f(x) = 0 from `x`, at most
// kMaxIterations residual evaluations. `eval` gives f, f' and f''.
template <typename Eval>
std::expected<KeplerSolution, AnomalyError> iterate(double x, double tol, Eval eval) noexcept {
    // The loop has no bound of its own; it ends through the returns on convergence or at the
    // limit. The count includes the evaluation that succeeds, so a start that is already good
    // enough reports 1, as happens at eccentricity 0.
    for (std::uint32_t i = 1;; ++i) {
        double f = 0.0;
        double fp = 0.0;
        double fpp = 0.0;
        eval(x, f, fp, fpp);
        if (std::fabs(f) <= tol) return KeplerSolution{x, i};
        const double d = 2.0 * fp * fp - f * fpp;
        // Halley's step uses the curvature; when its denominator is tiny or not finite, the plain
        // Newton step f / fp is taken. With f = 0.1, fp = 0.5 and fpp = 0.4, d is 0.46 and the
        // step 0.217, against 0.2 for Newton.
        const double step = (std::isfinite(d) && std::fabs(d) > kHalleyFloor) ? 2.0 * f * fp / d : f / fp;
        // Tested after the convergence check and before x moves, so the last evaluation can still
        // succeed and the reported residual belongs to it.
        if (i == kMaxIterations) {
            AnomalyError e = AnomalyError::of(AnomalyError::Kind::NotConverged);
            e.iterations = kMaxIterations;
            e.residual = f;
            return std::unexpected(e);
        }
        x -= step;
    }
}

// The angle reduced into (-pi, pi].
double centred(double nu) noexcept {
    // 3*pi/2 becomes pi/2 after the shift and wrap, then -pi/2. An input of pi lands on the open
    // end -pi, which the next line moves to pi.
    double nc = wrap_two_pi(nu + kPi) - kPi;
    if (nc <= -kPi) nc = kPi;
    return nc;
}

// A converted anomaly, or the refusal the second half of a chained
// conversion gives the same quantity: a finite input can still leave the
// doubles (an eccentricity near the largest double squares to infinity).
std::expected<double, AnomalyError> finite_anomaly(double value, const char* field) noexcept {
    if (!std::isfinite(value)) return std::unexpected(AnomalyError::non_finite(field));
    return value;
}

AnomalyError beyond(double nu, double limit) noexcept {
    AnomalyError e = AnomalyError::of(AnomalyError::Kind::BeyondAsymptote);
    e.true_anomaly = nu;
    e.limit = limit;
    return e;
}

// Does no checking: callers pass a finite x, a valid eccentricity and the band that belongs to it.
// The elliptic case wraps its result as well as its input, while the open bands must keep the full
// value.
double mean_of(double x, double ecc, Band band) noexcept {
    switch (band) {
        case Band::Elliptic: {
            const double ew = wrap_two_pi(x);
            return wrap_two_pi(ew - ecc * m::sin(ew));
        }
        case Band::Parabolic: return x + x * x * x / 3.0;
        case Band::Hyperbolic: return ecc * m::sinh(x) - x;
    }
    return x;
}

}  // namespace

AnomalyError AnomalyError::non_finite(const char* field) noexcept {
    AnomalyError e;
    e.kind = Kind::NonFinite;
    e.field = field;
    return e;
}

AnomalyError AnomalyError::inconsistent(const char* field) noexcept {
    AnomalyError e;
    e.kind = Kind::InconsistentElement;
    e.field = field;
    return e;
}

// Sets the kind alone; callers that need numbers in the message fill in those fields afterwards.
AnomalyError AnomalyError::of(Kind kind) noexcept {
    AnomalyError e;
    e.kind = kind;
    return e;
}

// Each kind reads only the fields its creator sets. The text after the switch is reached only by a
// kind outside the enum.
std::string AnomalyError::display() const {
    using error::display_f64;
    switch (kind) {
        case Kind::NonFinite: return std::string("non-finite input ") + field;
        case Kind::NegativeEccentricity: return "eccentricity must be non-negative";
        case Kind::NonPositiveMu: return "mu must be positive";
        case Kind::NonPositiveSemiLatusRectum: return "semi-latus rectum must be positive";
        case Kind::BeyondAsymptote:
            return "true anomaly " + display_f64(true_anomaly) + " is beyond the open-orbit asymptote " +
                   display_f64(limit);
        case Kind::InconsistentElement: return std::string("inconsistent element ") + field;
        case Kind::NotConverged:
            return "Kepler solve did not converge in " + std::to_string(iterations) + " iters (residual " +
                   display_f64(residual) + ")";
    }
    return "invalid anomaly input";
}

// Solves for the band's own eccentric value: by iteration for ellipse and hyperbola, in closed
// form for the parabola. It is the inverse of mean_of.
std::expected<KeplerSolution, AnomalyError> solve_kepler(double mean_anomaly, double ecc) noexcept {
    if (auto ok = check_inputs(mean_anomaly, "mean_anom", ecc); !ok) return std::unexpected(ok.error());
    switch (band_of(ecc)) {
        case Band::Elliptic: {
            const double mw = wrap_two_pi(mean_anomaly);
            // The slope 1 - ecc*cos(E) nearly vanishes around E = 0 when the eccentricity
            // approaches 1, and a start there could throw the iteration far off. Pi is used
            // instead, where the slope has its largest value, 1 + ecc.
            const double start = ecc < 0.8 ? mw + ecc * m::sin(mw) : kPi;
            const double tol = 1e-14 * std::fabs(mw) + 1e-12;
            auto solved = iterate(start, tol, [&](double e_anom, double& f, double& fp, double& fpp) {
                const double s = m::sin(e_anom);
                f = e_anom - ecc * s - mw;
                fp = 1.0 - ecc * m::cos(e_anom);
                fpp = ecc * s;
            });
            // The iteration may stop slightly below 0 or at a full turn, so the root is brought
            // back into range; a failed solve passes through untouched.
            if (solved) solved->anomaly = wrap_two_pi(solved->anomaly);
            return solved;
        }
        case Band::Parabolic: {
            // Exact root of D + D^3/3 = M. For M = 4/3 the argument is 2, asinh(2)/3 is 0.4812,
            // its sinh is 0.5 and D is 1, which mean_of turns back into 4/3.
            const double d = 2.0 * m::sinh(m::asinh(1.5 * mean_anomaly) / 3.0);
            // A finite mean anomaly near the largest double overflows when multiplied by 1.5.
            if (!std::isfinite(d)) return std::unexpected(AnomalyError::non_finite("ecc_anom"));
            return KeplerSolution{d, 0};
        }
        case Band::Hyperbolic: {
            // The relative part matters for large values, since a hyperbolic mean anomaly is
            // unbounded: at 1e6 the tolerance is about 1e-8, where rounding in the terms could
            // keep a fixed 1e-12 out of reach.
            const double tol = 1e-14 * std::fabs(mean_anomaly) + 1e-12;
            // The start solves ecc*sinh(H) = M, the equation without its linear term. The scaled
            // sinh serves both the residual and the second derivative.
            return iterate(m::asinh(mean_anomaly / ecc), tol, [&](double h, double& f, double& fp, double& fpp) {
                const double sh = ecc * m::sinh(h);
                f = sh - h - mean_anomaly;
                fp = ecc * m::cosh(h) - 1.0;
                fpp = sh;
            });
        }
    }
    return std::unexpected(AnomalyError::non_finite("ecc"));
}

std::expected<double, AnomalyError> mean_to_eccentric(double mean_anomaly, double ecc) noexcept {
    auto solved = solve_kepler(mean_anomaly, ecc);
    if (!solved) return std::unexpected(solved.error());
    return solved->anomaly;
}

std::expected<double, AnomalyError> eccentric_to_mean(double x, double ecc) noexcept {
    if (auto ok = check_inputs(x, "ecc_anom", ecc); !ok) return std::unexpected(ok.error());
    // The final check is needed because a finite hyperbolic anomaly such as 800 already overflows
    // in sinh.
    return finite_anomaly(mean_of(x, ecc, band_of(ecc)), "mean_anom");
}

std::expected<double, AnomalyError> eccentric_to_true(double x, double ecc) noexcept {
    if (auto ok = check_inputs(x, "ecc_anom", ecc); !ok) return std::unexpected(ok.error());
    double nu = 0.0;
    switch (band_of(ecc)) {
        case Band::Elliptic: {
            const double ew = wrap_two_pi(x);
            // Both arguments lack the common positive divisor 1 - ecc*cos(E), which does not
            // affect the angle. For ecc = 0.5 and E = 90 degrees they are 0.866 and -0.5, giving
            // 120. The product (1 - ecc)(1 + ecc) keeps digits that 1 - ecc*ecc would lose near 1.
            nu = m::atan2(std::sqrt((1.0 - ecc) * (1.0 + ecc)) * m::sin(ew), m::cos(ew) - ecc);
            break;
        }
        case Band::Parabolic: nu = 2.0 * m::atan(x); break;
        case Band::Hyperbolic:
            nu = m::atan2(std::sqrt((ecc - 1.0) * (ecc + 1.0)) * m::sinh(x), ecc - m::cosh(x));
            break;
    }
    // All three bands are wrapped here, so a negative parabolic or hyperbolic anomaly yields a
    // true anomaly above pi; true_to_eccentric undoes this with centred.
    return finite_anomaly(wrap_two_pi(nu), "true_anom");
}

std::expected<double, AnomalyError> true_to_eccentric(double nu, double ecc) noexcept {
    if (auto ok = check_inputs(nu, "true_anom", ecc); !ok) return std::unexpected(ok.error());
    switch (band_of(ecc)) {
        case Band::Elliptic: {
            const double nw = wrap_two_pi(nu);
            // s and c are proportional to the sine and cosine of E/2, and the double-angle forms
            // below recover E without a tangent that grows without bound at nu = pi. For ecc = 0.5
            // and nu = 120 degrees both are 0.6124, so the arguments are 0.75 and 0, giving E = 90
            // degrees.
            const double s = std::sqrt(1.0 - ecc) * m::sin(nw / 2.0);
            const double c = std::sqrt(1.0 + ecc) * m::cos(nw / 2.0);
            return finite_anomaly(wrap_two_pi(m::atan2(2.0 * s * c, c * c - s * s)), "ecc_anom");
        }
        case Band::Parabolic: {
            const double nc = centred(nu);
            // Half of pi is the pole of the tangent below, so a parabola has no anomaly there. The
            // error carries nu as given, not its centred form.
            if (std::fabs(nc) >= kPi) return std::unexpected(beyond(nu, kPi));
            return finite_anomaly(m::tan(nc / 2.0), "ecc_anom");
        }
        case Band::Hyperbolic: {
            // The asymptote is where 1 + ecc*cos(nu) reaches zero: 120 degrees for ecc = 2.
            // Refusing angles at or past it keeps the divisor of the asinh argument from vanishing
            // or changing sign.
            const double limit = m::acos(-1.0 / ecc);
            const double nc = centred(nu);
            if (std::fabs(nc) >= limit) return std::unexpected(beyond(nu, limit));
            return finite_anomaly(
                m::asinh(std::sqrt((ecc - 1.0) * (ecc + 1.0)) * m::sin(nc) / (1.0 + ecc * m::cos(nc))), "ecc_anom");
        }
    }
    return std::unexpected(AnomalyError::non_finite("ecc"));
}

std::expected<double, AnomalyError> mean_to_true(double mean_anomaly, double ecc) noexcept {
    auto x = mean_to_eccentric(mean_anomaly, ecc);
    if (!x) return x;
    return eccentric_to_true(*x, ecc);
}

std::expected<double, AnomalyError> true_to_mean(double nu, double ecc) noexcept {
    auto x = true_to_eccentric(nu, ecc);
    if (!x) return x;
    return eccentric_to_mean(*x, ecc);
}

// Checks only the angles the given orbit type uses, so the unused ones may hold NaN. It tests
// neither ecc nor incl for being finite; propagate_kepler does that before calling.
std::expected<void, AnomalyError> validate_orbit_type_fields(const ClassicalElements& el) noexcept {
    struct Field {
        double value;
        const char* name;
    };
    Field fields[3] = {};
    std::size_t count = 0;
    bool want_circular = false;
    bool want_equatorial = false;
    switch (el.orbit_type) {
        case OrbitType::EllipticalInclined:
            fields[0] = {el.raan, "raan"};
            fields[1] = {el.argp, "argp"};
            fields[2] = {el.nu, "nu"};
            count = 3;
            break;
        case OrbitType::EllipticalEquatorial:
            fields[0] = {el.lonper, "lonper"};
            fields[1] = {el.nu, "nu"};
            count = 2;
            want_equatorial = true;
            break;
        case OrbitType::CircularInclined:
            fields[0] = {el.raan, "raan"};
            fields[1] = {el.arglat, "arglat"};
            count = 2;
            want_circular = true;
            break;
        case OrbitType::CircularEquatorial:
            fields[0] = {el.truelon, "truelon"};
            count = 1;
            want_circular = true;
            want_equatorial = true;
            break;
    }
    // Runs before the shape checks and in table order, so with several bad angles the first listed
    // is the one reported.
    for (std::size_t i = 0; i < count; ++i) {
        if (!std::isfinite(fields[i].value)) return std::unexpected(AnomalyError::non_finite(fields[i].name));
    }
    // The declared type must match the numbers, since propagate_kepler picks the angle to advance
    // from the type alone.
    const bool circular = el.ecc < kSmall;
    if (circular != want_circular) return std::unexpected(AnomalyError::inconsistent("ecc"));
    // Inclinations near 0 and near pi both lie in the equatorial plane, so the nearer of the two
    // distances counts.
    const bool equatorial = std::fmin(el.incl, std::fabs(el.incl - kPi)) < kSmall;
    if (equatorial != want_equatorial) return std::unexpected(AnomalyError::inconsistent("incl"));
    return {};
}

// A negative dt is accepted and moves the body backwards. Each input is tested for being finite
// before its sign or size is used, and the first failure decides the error.
std::expected<ClassicalElements, AnomalyError> propagate_kepler(const ClassicalElements& el, double mu,
                                                                double dt) noexcept {
    using K = AnomalyError::Kind;
    if (!std::isfinite(mu)) return std::unexpected(AnomalyError::non_finite("mu"));
    if (mu <= 0.0) return std::unexpected(AnomalyError::of(K::NonPositiveMu));
    if (!std::isfinite(dt)) return std::unexpected(AnomalyError::non_finite("dt"));
    if (!std::isfinite(el.ecc)) return std::unexpected(AnomalyError::non_finite("ecc"));
    if (el.ecc < 0.0) return std::unexpected(AnomalyError::of(K::NegativeEccentricity));
    if (!std::isfinite(el.p)) return std::unexpected(AnomalyError::non_finite("p"));
    if (el.p <= 0.0) return std::unexpected(AnomalyError::of(K::NonPositiveSemiLatusRectum));
    if (!std::isfinite(el.incl)) return std::unexpected(AnomalyError::non_finite("incl"));

    const Band band = band_of(el.ecc);
    // The sign of a has to fit the band, positive for an ellipse and negative for a hyperbola. A
    // parabola skips both tests, so its a may be infinite or NaN; its motion is computed from p.
    if (band == Band::Elliptic && !(std::isfinite(el.a) && el.a > 0.0)) {
        return std::unexpected(AnomalyError::inconsistent("a"));
    }
    if (band == Band::Hyperbolic && !(std::isfinite(el.a) && el.a < 0.0)) {
        return std::unexpected(AnomalyError::inconsistent("a"));
    }
    if (auto ok = validate_orbit_type_fields(el); !ok) return std::unexpected(ok.error());

    // Mean motion in radians per second for lengths in km. An ellipse with a = 7000 and mu =
    // 398600 gives about 0.001078, a period near 5828 s. The hyperbola negates a to keep the root
    // real, and the factor 2 for the parabola belongs to the scaling D + D^3/3 used in mean_of.
    double n = 0.0;
    switch (band) {
        case Band::Elliptic: n = std::sqrt(mu / (el.a * el.a * el.a)); break;
        case Band::Hyperbolic: n = std::sqrt(mu / ((-el.a) * (-el.a) * (-el.a))); break;
        case Band::Parabolic: n = 2.0 * std::sqrt(mu / (el.p * el.p * el.p)); break;
    }

    ClassicalElements out = el;
    switch (el.orbit_type) {
        case OrbitType::EllipticalInclined:
        case OrbitType::EllipticalEquatorial: {
            auto x = true_to_eccentric(el.nu, el.ecc);
            if (!x) return std::unexpected(x.error());
            if (!std::isfinite(*x)) return std::unexpected(AnomalyError::non_finite("ecc_anom"));
            double mean = mean_of(*x, el.ecc, band) + n * dt;
            // Only the ellipse is periodic; wrapping the mean anomaly of an open orbit would put
            // the body somewhere else.
            if (band == Band::Elliptic) mean = wrap_two_pi(mean);
            auto solved = solve_kepler(mean, el.ecc);
            if (!solved) return std::unexpected(solved.error());
            auto nu = eccentric_to_true(solved->anomaly, el.ecc);
            if (!nu) return std::unexpected(nu.error());
            out.nu = *nu;
            break;
        }
        // With the eccentricity below kSmall the angle is advanced at the constant rate n, with no
        // Kepler solve. The copied nu stays as it came in, as it does for the circular equatorial
        // case.
        case OrbitType::CircularInclined: out.arglat = wrap_two_pi(el.arglat + n * dt); break;
        case OrbitType::CircularEquatorial: out.truelon = wrap_two_pi(el.truelon + n * dt); break;
    }
    return out;
}

}  // namespace veldrian_core::astro::anomaly
