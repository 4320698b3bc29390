/*
 * Solves for the velocities that join two positions in a given flight time, by Battin's method.
 * battin checks the input and reduces it to the scalars in Geometry, one of two iterations turns
 * these into a conic, and hodograph turns the conic back into velocities at both ends. The
 * iterations do not see the vectors: the direction of travel reaches them through the transfer
 * angle, and hodograph picks the orbit normal. The finite check at the end of battin also catches
 * a NaN that the standard iteration lets through.
 */
#include "astro/lambert/lambert.hpp"

#include <cmath>

#include "astro/math/elementary.hpp"
#include "astro/math/vec3.hpp"

namespace veldrian_core::astro::lambert {

namespace m = veldrian_core::astro::math;
using math::vec3::all_finite;
using math::vec3::cross;
using math::vec3::dot;
using math::vec3::norm;

namespace {

constexpr double kEps = 1e-10;
constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
// 8 mu, as the mass term of the iteration has always been written.
constexpr double kEightMu = 3188803.532;
constexpr int kHighEnergyEvaluations = 20;
constexpr int kStandardEvaluations = 30;

std::unexpected<LambertError> fail(LambertError::Kind kind) noexcept { return std::unexpected(LambertError{kind}); }

// Battin's continued fraction xi(x), evaluated from the innermost level out.
double xi_of(double x) noexcept {
    // Entry i is n^2 / (4 n^2 - 1) with n = i + 4, which allows a value to be checked: 16/63 for n
    // = 4, 484/1935 for n = 22.
    static constexpr double c[19] = {16.0 / 63.0,    25.0 / 99.0,    36.0 / 143.0,   49.0 / 195.0,  64.0 / 255.0,
                                     81.0 / 323.0,   100.0 / 399.0,  121.0 / 483.0,  144.0 / 575.0, 169.0 / 675.0,
                                     196.0 / 783.0,  225.0 / 899.0,  256.0 / 1023.0, 289.0 / 1155.0,
                                     324.0 / 1295.0, 361.0 / 1443.0, 400.0 / 1599.0, 441.0 / 1763.0,
                                     484.0 / 1935.0};  // c3 .. c21
    const double root = 1.0 + std::sqrt(1.0 + x);
    // At x = 0 eta is 0, t ends as 5 and the result is 16 / 3.2 = 5.
    const double eta = x / (root * root);
    double t = 1.0 + c[18] * eta;
    for (int i = 17; i >= 0; --i) t = 1.0 + c[i] * eta / t;
    t = 5.0 + eta + (9.0 / 7.0) * eta / t;
    return 8.0 * root / (3.0 + 1.0 / t);
}

// Battin's continued fraction K(u), evaluated from the innermost level out.
double k_of(double u) noexcept {
    static constexpr double d[21] = {1.0 / 3.0,       4.0 / 27.0,      8.0 / 27.0,     2.0 / 9.0,      22.0 / 81.0,
                                     208.0 / 891.0,   340.0 / 1287.0,  418.0 / 1755.0, 598.0 / 2295.0, 700.0 / 2907.0,
                                     928.0 / 3591.0,  1054.0 / 4347.0, 1330.0 / 5175.0, 1480.0 / 6075.0,
                                     1804.0 / 7047.0, 1978.0 / 8091.0, 2350.0 / 9207.0, 2548.0 / 10395.0,
                                     2968.0 / 11655.0, 3190.0 / 12987.0, 3658.0 / 14391.0};  // d1 .. d21
    double t = 1.0 + d[20] * u;
    // Stops at index 1 because the leading 1/3 is applied once, at the return; K(0) is therefore
    // 1/3.
    for (int i = 19; i >= 1; --i) t = 1.0 + d[i] * u / t;
    return d[0] / t;
}

// Lengths are in km and dnu is in radians. The last three have no dimension: lambda lies between
// -1 and 1 and is negative past half a turn, big_l is positive, and mass carries the square of the
// flight time.
struct Geometry {
    double magr1;
    double magr2;
    double dnu;
    double s;
    double lambda;
    double big_l;
    double mass;
};

struct Conic {
    double p;
    double ecc;
};

// Successive substitution: the current x sets h1 and h2, these set a cubic in y, and its root
// gives the next x. battin calls it only with nrev above 0.
std::expected<Conic, LambertError> high_energy_conic(const Geometry& g, std::int32_t nrev) noexcept {
    const double lam = g.lambda;
    const double L = g.big_l;
    double x = 10.0;
    // Just above zero rather than zero, because q divides by sqrt(x).
    double xn = 1e-20;
    int evaluations = 0;
    // The negated test keeps looping on a NaN, which therefore ends as NotConverged. The count is
    // checked before an evaluation, so settling on the twentieth still succeeds.
    while (!(std::fabs(xn - x) < kEps)) {
        if (evaluations == kHighEnergyEvaluations) return fail(LambertError::Kind::NotConverged);
        x = xn;
        const double sx = std::sqrt(x);
        const double t = 1.0 / (2.0 * (L - x * x));
        const double q = (nrev * kPi / 2.0 + m::atan(sx)) / sx;
        const double h1 = t * (L + x) * (1.0 + 2.0 * x + L);
        const double h2 = t * g.mass * sx * ((L - x * x) * q - (L + x));
        const double base = sx * (1.0 + h1);
        const double b = 6.75 * h2 / (base * base * base);
        double f = 0.0;
        // Two forms of the same root: the cosine where sqrt(b) would not be real, the cube root
        // otherwise. They meet at b = 0, where both give f = 2 and y = sx * (1 + h1).
        if (b < 0.0) {
            f = 2.0 * m::cos(m::acos(std::sqrt(b + 1.0)) / 3.0);
        } else {
            const double a = m::pow(std::sqrt(b) + std::sqrt(b + 1.0), 1.0 / 3.0);
            f = a + 1.0 / a;
        }
        const double y = (2.0 / 3.0) * sx * (1.0 + h1) * (std::sqrt(b + 1.0) / f + 1.0);
        const double w = g.mass / (y * y) - (1.0 + L);
        // The smaller root of x^2 - w x + L = 0. Without a real root this is NaN, and the loop
        // runs out.
        xn = (w - std::sqrt(w * w - 4.0 * L)) / 2.0;
        ++evaluations;
    }
    x = xn;
    const double opl = 1.0 + lam;
    const double a = g.s * opl * opl * (1.0 + x) * (L + x) / (8.0 * x);
    const double sh = m::sin(g.dnu / 2.0);
    const double p = 2.0 * g.magr1 * g.magr2 * (1.0 + x) * sh * sh / (g.s * opl * opl * (L + x));
    // p / a is 1 - ecc^2; the absolute value keeps rounding near a circular orbit from producing
    // NaN.
    return Conic{p, std::sqrt(std::fabs(1.0 - p / a))};
}

std::expected<Conic, LambertError> standard_conic(const Geometry& g, std::int32_t nrev) noexcept {
    const double lam = g.lambda;
    const double L = g.big_l;
    double xn = nrev > 0 ? 1.0 + 4.0 * L : L;
    double x = 10.0;
    double y = 0.0;
    int evaluations = 0;
    // A NaN ends this loop and also passes the test after it, since comparisons with NaN are
    // false. y is then NaN as well, so p and the velocities are too, and battin reports NonFinite.
    while (std::fabs(xn - x) >= kEps && evaluations < kStandardEvaluations) {
        x = xn;
        double h1 = 0.0;
        double h2 = 0.0;
        if (nrev > 0) {
            const double sx = std::sqrt(x);
            const double t = 1.0 / ((1.0 + 2.0 * x + L) * 4.0 * x * x);
            const double q = (nrev * kPi / 2.0 + m::atan(sx)) / sx;
            h1 = t * (L + x) * (L + x) * (3.0 * (1.0 + x) * (1.0 + x) * q - (3.0 + 5.0 * x));
            h2 = t * g.mass * ((x * x - x * (1.0 + L) - 3.0 * L) * q + (3.0 * L + x));
        } else {
            const double xi = xi_of(x);
            const double d = 1.0 / ((1.0 + 2.0 * x + L) * (4.0 * x + xi * (3.0 + x)));
            h1 = (L + x) * (L + x) * (1.0 + 3.0 * x + xi) * d;
            h2 = g.mass * (x - L + xi) * d;
        }
        const double oph1 = 1.0 + h1;
        // Solves y^3 - (1 + h1) y^2 - h2 = 0 by way of k_of. With h2 = 0, b and u are 0 and y is
        // (1 + h1) / 3 * 3 = 1 + h1.
        const double b = 6.75 * h2 / (oph1 * oph1 * oph1);
        const double sb = std::sqrt(1.0 + b);
        const double u = b / (2.0 * (1.0 + sb));
        const double k = k_of(u);
        y = (oph1 / 3.0) * (2.0 + sb / (1.0 + 2.0 * u * k * k));
        const double half = (1.0 - L) / 2.0;
        // The larger root of (L + x)(1 + x) = mass / y^2, arranged so that both terms under the
        // square root are non-negative.
        xn = std::sqrt(half * half + g.mass / (y * y)) - (1.0 + L) / 2.0;
        ++evaluations;
    }
    if (std::fabs(xn - x) >= kEps) return fail(LambertError::Kind::NotConverged);
    const double opl = 1.0 + lam;
    const double sh = m::sin(g.dnu / 2.0);
    const double sh2 = sh * sh;
    const double p = 2.0 * g.magr1 * g.magr2 * y * y * (1.0 + x) * (1.0 + x) * sh2 / (g.mass * g.s * opl * opl);
    const double ratio = g.magr2 / g.magr1;
    const double qr = ratio - 1.0;
    // With L positive, x above 0 makes lx smaller than 1 in size and the orbit an ellipse; x = 0
    // gives lx = 1 and a parabola, and x between -L and 0 a hyperbola.
    const double lx = (L - x) / (L + x);
    const double ecc = std::sqrt((qr * qr + 4.0 * ratio * sh2 * lx * lx) / (qr * qr + 4.0 * ratio * sh2));
    return Conic{p, ecc};
}

}  // namespace

std::string LambertError::display() const {
    switch (kind) {
        case Kind::NotConverged: return "Lambert solver did not converge";
        case Kind::NearZeroPosition: return "position vector has near-zero magnitude";
        case Kind::NonPositiveTimeOfFlight: return "time of flight must be strictly positive";
        case Kind::DegenerateTransferPlane: return "transfer-plane geometry is degenerate";
        case Kind::NonFinite: return "non-finite value encountered";
    }
    return "Lambert solver failed";
}

std::expected<TransferVelocities, LambertError> finite_or_err(const TransferVelocities& v) noexcept {
    if (!all_finite(v.v1_km_s) || !all_finite(v.v2_km_s)) return fail(LambertError::Kind::NonFinite);
    return v;
}

TransferVelocities hodograph(const Vec3& r1, const Vec3& r2, const Vec3& v1, double p, double ecc, double dnu,
                             double dtsec) noexcept {
    const double magr1 = norm(r1);
    const double magr2 = norm(r2);
    const double sdnu = m::sin(dnu);
    const double cdnu = m::cos(dnu);
    // By the conic equation a is mu e cos(nu) / p at the first position and g the size of mu e
    // sin(nu) / p. x is g with a sign, positive when the departure is outbound.
    const double a = kMu * (1.0 / magr1 - 1.0 / p);
    const double me = kMu * ecc / p;
    const double b = me * me - a * a;
    // Rounding can take b slightly below 0 at an apsis, where its exact value is 0.
    const double g = b <= 0.0 ? 0.0 : std::sqrt(b);
    double x = -g;
    Vec3 n{};
    if (std::fabs(sdnu) < kEps) {
        // r1 x r2 gives no usable direction here, so v1 supplies the plane; battin has already
        // refused a vanishing r1 x v1.
        const Vec3 h = cross(r1, v1);
        const double magh = norm(h);
        n = {h[0] / magh, h[1] / magh, h[2] / magh};
        if (ecc < 1.0) {
            const double one_e2 = 1.0 - ecc * ecc;
            const double period = kTwoPi * std::sqrt(p * p * p / (kMu * one_e2 * one_e2 * one_e2));
            // At half a turn both signs of x fit r2, so time decides: an outbound departure passes
            // the far apsis and takes more than half a period. Open orbits keep -g, as they can
            // only pass the near one.
            if (std::fmod(dtsec, period) > period / 2.0) x = g;
        }
    } else {
        // Predictions of mu / magr2 for x = +g and x = -g; the closer one fixes the sign.
        const double ya = kMu / p - g * sdnu + a * cdnu;
        const double yb = kMu / p + g * sdnu + a * cdnu;
        if (std::fabs(kMu / magr2 - ya) < std::fabs(kMu / magr2 - yb)) x = g;
        const Vec3 c = cross(r1, r2);
        const double magc = norm(c);
        n = {c[0] / magc, c[1] / magc, c[2] / magc};
        // Past half a turn r1 x r2 points against the orbital motion.
        if (std::fmod(dnu, kTwoPi) > kPi) n = {-n[0], -n[1], -n[2]};
    }
    const double root_mu_p = std::sqrt(kMu * p);
    const Vec3 nr1 = cross(n, r1);
    const Vec3 nr2 = cross(n, r2);
    const double k1 = root_mu_p / magr1;
    const double x1 = x / kMu;
    // The radial term turned through dnu, from the first position to the second.
    const double x2 = (x * cdnu + a * sdnu) / kMu;
    const double k2 = root_mu_p / magr2;
    TransferVelocities out;
    for (int i = 0; i < 3; ++i) {
        out.v1_km_s[i] = k1 * (x1 * r1[i] + nr1[i] / magr1);
        out.v2_km_s[i] = k2 * (nr2[i] / magr2 + x2 * r2[i]);
    }
    return out;
}

std::expected<TransferVelocities, LambertError> battin(const Vec3& r1, const Vec3& r2, const Vec3& v1, bool long_way,
                                                       bool high_energy, std::int32_t nrev, double dtsec) noexcept {
    if (!all_finite(r1) || !all_finite(r2) || !all_finite(v1)) return fail(LambertError::Kind::NonFinite);
    const double magr1 = norm(r1);
    const double magr2 = norm(r2);
    if (!std::isfinite(magr1) || !std::isfinite(magr2)) return fail(LambertError::Kind::NonFinite);
    if (magr1 < kEps || magr2 < kEps) return fail(LambertError::Kind::NearZeroPosition);
    if (!(std::isfinite(dtsec) && dtsec > 0.0)) return fail(LambertError::Kind::NonPositiveTimeOfFlight);
    const double magc = norm(cross(r1, r2));
    if (!std::isfinite(magc)) return fail(LambertError::Kind::NonFinite);

    const double cos_dnu = dot(r1, r2) / (magr1 * magr2);
    double sin_dnu = magc / (magr1 * magr2);
    if (long_way) sin_dnu = -sin_dnu;
    // The cross product gives only a non-negative sine, so long_way supplies the sign: 90 degrees
    // becomes -90 and then 270.
    double dnu = m::atan2(sin_dnu, cos_dnu);
    if (dnu < 0.0) dnu += kTwoPi;

    if (std::fabs(m::sin(dnu)) < kEps) {
        const double magh = norm(cross(r1, v1));
        // Of the two collinear cases only half a turn is accepted, and only if v1 can define the
        // plane that hodograph needs.
        if (!(cos_dnu < 0.0 && std::isfinite(magh) && magh >= kEps)) {
            return fail(LambertError::Kind::DegenerateTransferPlane);
        }
    }

    Geometry g{};
    g.magr1 = magr1;
    g.magr2 = magr2;
    g.dnu = dnu;
    const double chord = std::sqrt(magr1 * magr1 + magr2 * magr2 - 2.0 * magr1 * magr2 * cos_dnu);
    g.s = (magr1 + magr2 + chord) / 2.0;
    // For equal radii 90 degrees apart s is 1.7071 r, lambda 0.4142 and big_l 0.1716. The long
    // way, 270 degrees, turns lambda to -0.4142 and big_l to 5.828.
    g.lambda = std::sqrt(magr1 * magr2) * m::cos(dnu / 2.0) / g.s;
    const double ratio = (1.0 - g.lambda) / (1.0 + g.lambda);
    g.big_l = ratio * ratio;
    const double opl = 1.0 + g.lambda;
    const double opl2 = opl * opl;
    g.mass = kEightMu * dtsec * dtsec / (g.s * g.s * g.s * opl2 * opl2 * opl2);

    // high_energy has no effect without full revolutions.
    auto conic = (nrev > 0 && high_energy) ? high_energy_conic(g, nrev) : standard_conic(g, nrev);
    if (!conic) return std::unexpected(conic.error());
    return finite_or_err(hodograph(r1, r2, v1, conic->p, conic->ecc, dnu, dtsec));
}

}  // namespace veldrian_core::astro::lambert
