/*
 * Turns three positions or three sightings into an orbit state, returning each failure as an
 * IodError kind and keeping nothing between calls. gibbs and hgibbs share their entry checks,
 * magnitudes before plane, and the finite check on the way out. gauss_angles builds a polynomial
 * in the middle radius, hands it to halley_iteration, recovers the slant ranges from the root and
 * ends in gibbs, whose errors it returns unchanged. Positions are in km, while the polynomial is
 * solved in Earth radii and a matching time unit.
 */
#include "astro/iod/iod.hpp"

#include <cmath>

#include "astro/math/elementary.hpp"
#include "astro/math/vec3.hpp"
#include "astro/math/linear.hpp"

namespace veldrian_core::astro::iod {

namespace m = veldrian_core::astro::math;
using math::vec3::all_finite;
using math::vec3::clamp_unit;
using math::vec3::cross;
using math::vec3::dot;
using math::vec3::norm;

namespace {

constexpr double kEps = 1e-10;
constexpr double kGibbsFloor = 1e-6;
constexpr double kCoplanarLimit = 0.08726646259971647;  // 5 degrees
constexpr double kEarthRadius = 6378.1363;               // km, the canonical distance unit
// The derived values here hang together: the time unit is sqrt(kEarthRadius^3 / kMu), which makes
// mu equal to 1, and the reciprocal and kRootStart follow from the radius. A change to
// kEarthRadius or kMu has to be carried through them.
constexpr double kInvEarthRadius = 0.0001567856114959475;
constexpr double kTimeUnit = 806.8109913067327;          // s
constexpr double kTimeUnitSquared = 650943.9756933528;   // s^2
constexpr double kRootStart = 3.13571222991895;          // 20000 km in Earth radii
constexpr double kMaxRangeKm = 50000.0;

using Kind = IodError::Kind;

std::unexpected<IodError> fail(Kind kind) noexcept { return std::unexpected(IodError{kind}); }

struct Magnitudes {
    double r1;
    double r2;
    double r3;
};

std::expected<Magnitudes, IodError> checked_magnitudes(const Vec3& r1, const Vec3& r2, const Vec3& r3) noexcept {
    if (!all_finite(r1) || !all_finite(r2) || !all_finite(r3)) return fail(Kind::NonFiniteValue);
    const Magnitudes mag{norm(r1), norm(r2), norm(r3)};
    // Components near the top of the double range are finite while their norm is not, so the norms
    // need their own test before they serve as divisors.
    if (!std::isfinite(mag.r1) || !std::isfinite(mag.r2) || !std::isfinite(mag.r3)) return fail(Kind::NonFiniteValue);
    if (mag.r1 < kEps || mag.r2 < kEps || mag.r3 < kEps) return fail(Kind::ZeroVector);
    return mag;
}

// r2 x r3 must span a plane, and r1 must lie within 5 degrees of it.
struct PlaneTest {
    // r2 x r3, not normalised; gibbs uses it again as one of its three cross products.
    Vec3 p;
    double copa;
};

std::expected<PlaneTest, IodError> plane_test(const Vec3& r1, const Vec3& r2, const Vec3& r3,
                                              const Magnitudes& mag) noexcept {
    const Vec3 p = cross(r2, r3);
    const double magp = norm(p);
    if (!std::isfinite(magp)) return fail(Kind::NonFiniteValue);
    if (magp < kEps) return fail(Kind::CollinearVectors);
    // The cosine between r1 and the plane normal is the sine of the angle of r1 out of the plane,
    // hence the asin below. In the plane it is 0; a value of 0.1 gives 0.1002 rad, above the
    // 0.0873 limit, and is refused. The clamp keeps rounding past 1 from turning the asin into
    // NaN.
    const double c = (p[0] / magp) * (r1[0] / mag.r1) + (p[1] / magp) * (r1[1] / mag.r1) +
                     (p[2] / magp) * (r1[2] / mag.r1);
    const double copa = m::asin(clamp_unit(c));
    if (std::fabs(copa) > kCoplanarLimit) return fail(Kind::NotCoplanar);
    return PlaneTest{p, copa};
}

// The result lies between 0 and pi and has no sign, so it does not tell the direction of motion.
double angle(const Vec3& a, const Vec3& b, double maga, double magb) noexcept {
    return m::acos(clamp_unit(dot(a, b) / (maga * magb)));
}

std::expected<ThreePositionVelocity, IodError> finite_result(const ThreePositionVelocity& out) noexcept {
    // Finite inputs can still overflow in the products that lead here, so the outputs are tested
    // too.
    if (!all_finite(out.v2_km_s) || !std::isfinite(out.theta12_rad) || !std::isfinite(out.theta23_rad) ||
        !std::isfinite(out.copa_rad)) {
        return fail(Kind::NonFiniteValue);
    }
    return out;
}

double determinant(const Mat3& a) noexcept {
    auto minor = [&](int r1, int r2, int c1, int c2) { return a[r1][c1] * a[r2][c2] - a[r2][c1] * a[r1][c2]; };
    return (a[0][0] * minor(1, 2, 1, 2) - a[0][1] * minor(1, 2, 0, 2)) + a[0][2] * minor(1, 2, 0, 1);
}

}  // namespace

std::string IodError::display() const {
    switch (kind) {
        case Kind::DeterminantTooSmall: return "line-of-sight determinant too small";
        case Kind::OrbitNotPossible: return "orbit determination not possible from the given geometry";
        case Kind::ZeroVector: return "position vector has near-zero magnitude";
        case Kind::CollinearVectors: return "position vectors are collinear";
        case Kind::NotCoplanar: return "position vectors are not coplanar";
        case Kind::InvalidTimeGeometry: return "observation times are equal or near-equal";
        case Kind::NoPositiveRoot: return "no positive real root for the slant-range polynomial";
        case Kind::RootSolveFailed: return "slant-range root solver did not converge";
        case Kind::NonFiniteValue: return "non-finite value encountered";
    }
    // Reached only by a value outside the enum, since the switch covers every enumerator.
    return "orbit determination failed";
}

std::string_view IodError::kind_text() const noexcept {
    switch (kind) {
        case Kind::DeterminantTooSmall: return "determinant_too_small";
        case Kind::OrbitNotPossible: return "orbit_not_possible";
        case Kind::ZeroVector: return "zero_vector";
        case Kind::CollinearVectors: return "collinear_vectors";
        case Kind::NotCoplanar: return "not_coplanar";
        case Kind::InvalidTimeGeometry: return "invalid_time_geometry";
        case Kind::NoPositiveRoot: return "no_positive_root";
        case Kind::RootSolveFailed: return "root_solve_failed";
        case Kind::NonFiniteValue: return "non_finite_value";
    }
    return "non_finite_value";
}

Vec3 los(double a, double d) noexcept {
    const double cd = m::cos(d);
    return {cd * m::cos(a), cd * m::sin(a), m::sin(d)};
}

Mat3 mat3_mat3(const Mat3& a, const Mat3& b) noexcept {
    Mat3 out{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) out[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
    }
    return out;
}

std::expected<ThreePositionVelocity, IodError> gibbs(const Vec3& r1, const Vec3& r2, const Vec3& r3) noexcept {
    auto mag = checked_magnitudes(r1, r2, r3);
    if (!mag) return std::unexpected(mag.error());
    auto plane = plane_test(r1, r2, r3, *mag);
    if (!plane) return std::unexpected(plane.error());
    const Vec3& p = plane->p;
    // Taking the cross products in cyclic order makes their sum d equal to (r2 - r1) x (r3 - r1),
    // whose length is twice the area of the triangle between the three position tips.
    const Vec3 q = cross(r3, r1);
    const Vec3 w = cross(r1, r2);
    Vec3 d{};
    Vec3 n{};
    for (int i = 0; i < 3; ++i) {
        d[i] = p[i] + q[i] + w[i];
        n[i] = mag->r1 * p[i] + mag->r2 * q[i] + mag->r3 * w[i];
    }
    const double magd = norm(d);
    const double magn = norm(n);
    if (!std::isfinite(magd) || !std::isfinite(magn)) return fail(Kind::NonFiniteValue);
    // d vanishes when two positions coincide or the three tips fall on one line, and the velocity
    // scale l divides by both magnitudes.
    if (magd < kGibbsFloor || magn < kGibbsFloor) return fail(Kind::OrbitNotPossible);

    ThreePositionVelocity out;
    out.theta12_rad = angle(r1, r2, mag->r1, mag->r2);
    out.theta23_rad = angle(r2, r3, mag->r2, mag->r3);
    out.copa_rad = plane->copa;
    const double l = std::sqrt(kMu / (magd * magn));
    const Vec3 b = cross(d, r2);
    for (int i = 0; i < 3; ++i) {
        // s is zero when the three radii are equal. Only the d x r2 term is left then, and the
        // speed reduces to sqrt(kMu / r): 7.546 km/s on a circular orbit at 7000 km.
        const double s = (mag->r1 - mag->r2) * r3[i] + (mag->r3 - mag->r1) * r2[i] + (mag->r2 - mag->r3) * r1[i];
        out.v2_km_s[i] = (l / mag->r2) * b[i] + l * s;
    }
    return finite_result(out);
}

std::expected<ThreePositionVelocity, IodError> hgibbs(const Vec3& r1, const Vec3& r2, const Vec3& r3, double jd1,
                                                      double jd2, double jd3) noexcept {
    if (!std::isfinite(jd1) || !std::isfinite(jd2) || !std::isfinite(jd3)) return fail(Kind::NonFiniteValue);
    auto mag = checked_magnitudes(r1, r2, r3);
    if (!mag) return std::unexpected(mag.error());
    const double dt32 = (jd3 - jd2) * 86400.0;
    const double dt21 = (jd2 - jd1) * 86400.0;
    const double dt31 = (jd3 - jd1) * 86400.0;
    // Each of the three spans is a divisor in the weights below.
    if (std::fabs(dt32) < kEps || std::fabs(dt21) < kEps || std::fabs(dt31) < kEps) {
        return fail(Kind::InvalidTimeGeometry);
    }
    auto plane = plane_test(r1, r2, r3, *mag);
    if (!plane) return std::unexpected(plane.error());

    ThreePositionVelocity out;
    out.theta12_rad = angle(r1, r2, mag->r1, mag->r2);
    out.theta23_rad = angle(r2, r3, mag->r2, mag->r3);
    out.copa_rad = plane->copa;
    // Each weight joins a finite-difference part with a gravity correction in mu / r^3. With
    // sightings 60 s apart the middle weight is zero and the difference part of t1 is -60 / (60 *
    // 120) = -1/120 per second, that of t3 +1/120: a plain central difference.
    const double t1 = -dt32 * (1.0 / (dt21 * dt31) + kMu / (12.0 * mag->r1 * mag->r1 * mag->r1));
    const double t2 = (dt32 - dt21) * (1.0 / (dt21 * dt32) + kMu / (12.0 * mag->r2 * mag->r2 * mag->r2));
    const double t3 = dt21 * (1.0 / (dt32 * dt31) + kMu / (12.0 * mag->r3 * mag->r3 * mag->r3));
    for (int i = 0; i < 3; ++i) out.v2_km_s[i] = t1 * r1[i] + t2 * r2[i] + t3 * r3[i];
    return finite_result(out);
}

std::optional<double> halley_iteration(double a, double b, double c) noexcept {
    auto terms = [&](double x, double& f, double& fp, double& fpp) {
        const double x2 = x * x;
        const double x3 = x2 * x;
        const double x4 = x2 * x2;
        const double x5 = x4 * x;
        const double x6 = x3 * x3;
        f = x6 * x2 + a * x6 + b * x3 + c;
        fp = 8.0 * x6 * x + 6.0 * a * x5 + 3.0 * b * x2;
        fpp = 56.0 * x6 + 30.0 * a * x4 + 6.0 * b * x;
    };
    double x = kRootStart;
    // Far from the start value, so that the loop runs at least once.
    double x_prev = 100.0;
    constexpr int kSteps = 15;
    // A step below 8e-5 Earth radii, about 0.5 km, ends the loop. Near a simple root the error
    // shrinks cubically, so the iterate is then much closer than that.
    for (int step = 0; step < kSteps && !(std::fabs(x_prev - x) < 8e-5); ++step) {
        double f = 0.0;
        double fp = 0.0;
        double fpp = 0.0;
        terms(x, f, fp, fpp);
        // Halley's denominator; near zero it would throw the next iterate far away, so the search
        // gives up instead.
        const double h = 2.0 * fp * fp - f * fpp;
        if (std::fabs(h) < kEps) return std::nullopt;
        const double next = x - 2.0 * f * fp / h;
        if (!std::isfinite(next)) return std::nullopt;
        x_prev = x;
        x = next;
    }
    // The loop also ends when its 15 steps run out, so the test is repeated to tell that case from
    // convergence.
    if (!(std::fabs(x_prev - x) < 8e-5) || !std::isfinite(x)) return std::nullopt;
    const double x2 = x * x;
    const double x3 = x2 * x;
    const double x6 = x3 * x3;
    const double x8 = x6 * x2;
    const double f = x8 + a * x6 + b * x3 + c;
    const double scale = std::fabs(x8) + std::fabs(a * x6) + std::fabs(b * x3) + std::fabs(c);
    // A small step alone does not prove a root. The residual is weighed against the size of the
    // terms that cancel in it: terms adding up to 5000 allow at most 5e-6. A negative root can
    // pass here; gauss_angles tests the sign.
    if (!std::isfinite(f) || !std::isfinite(scale) || !(std::fabs(f) <= 1e-9 * scale)) return std::nullopt;
    return x;
}

std::expected<StateAtMiddle, IodError> gauss_angles(const Vec3& decl, const Vec3& rtasc, const Vec3& jd,
                                                    const Vec3& jdf, const Mat3& rseci) noexcept {
    if (!all_finite(decl) || !all_finite(rtasc) || !all_finite(jd) || !all_finite(jdf) || !all_finite(rseci[0]) ||
        !all_finite(rseci[1]) || !all_finite(rseci[2])) {
        return fail(Kind::NonFiniteValue);
    }
    // Whole days and fractions are differenced apart before they are added. A single Julian date
    // near 2.45 million days resolves only about 40 microseconds, and the fractions keep the finer
    // digits.
    double tau1 = ((jd[0] - jd[1]) + (jdf[0] - jdf[1])) * 86400.0;
    double tau3 = ((jd[2] - jd[1]) + (jdf[2] - jdf[1])) * 86400.0;
    if (std::fabs(tau1) < kEps || std::fabs(tau3) < kEps || std::fabs(tau3 - tau1) < kEps) {
        return fail(Kind::InvalidTimeGeometry);
    }

    const Vec3 l1 = los(rtasc[0], decl[0]);
    const Vec3 l2 = los(rtasc[1], decl[1]);
    const Vec3 l3 = los(rtasc[2], decl[2]);
    Mat3 lmat{};
    // The lines of sight form the columns, so the determinant is near zero when the three lie
    // close to one plane and the ranges cannot be separated.
    for (int i = 0; i < 3; ++i) lmat[i] = {l1[i], l2[i], l3[i]};
    if (std::fabs(determinant(lmat)) < kEps) return fail(Kind::DeterminantTooSmall);
    const auto inverse = math::linear::invert_3x3_adjugate(lmat);
    if (!inverse) return fail(Kind::DeterminantTooSmall);

    // Scaled only after the tests above, which compare seconds.
    tau1 /= kTimeUnit;
    tau3 /= kTimeUnit;
    Mat3 sites_km{};
    Mat3 sites_er{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            // rseci holds one observer per row, and the products with the inverse need one per
            // column.
            sites_km[i][j] = rseci[j][i];
            sites_er[i][j] = rseci[j][i] * kInvEarthRadius;
        }
    }
    const Mat3 lc = mat3_mat3(*inverse, sites_er);

    const double span = tau3 - tau1;
    // The series coefficients of the outer positions, c = a + au * u with u = mu / r^3. For
    // sightings at -T and +T the span is 2T, a1 and a3 are both 1/2, and a1u and a3u are both T^2
    // / 4.
    const double a1 = tau3 / span;
    const double a3 = -tau1 / span;
    const double a1u = tau3 * (span * span - tau3 * tau3) / (6.0 * span);
    const double a3u = -tau1 * (span * span - tau1 * tau1) / (6.0 * span);

    // The middle slant range as dl1 + dl2 / r^3, in Earth radii.
    const double dl1 = lc[1][0] * a1 - lc[1][1] + lc[1][2] * a3;
    const double dl2 = lc[1][0] * a1u + lc[1][2] * a3u;
    const Vec3 s2{rseci[1][0] * kInvEarthRadius, rseci[1][1] * kInvEarthRadius, rseci[1][2] * kInvEarthRadius};
    const double l2s2 = dot(l2, s2);
    // Putting that range into r^2 = rho^2 + 2 rho (l2 . s2) + s2 . s2 and multiplying by r^6 gives
    // the polynomial r^8 + pa r^6 + pb r^3 + pc.
    const double pa = -(dl1 * dl1 + 2.0 * dl1 * l2s2 + dot(s2, s2));
    const double pb = -2.0 * (l2s2 * dl2 + dl1 * dl2);
    const double pc = -dl2 * dl2;

    const auto root = halley_iteration(pa, pb, pc);
    if (!root) return fail(Kind::RootSolveFailed);
    const double r_km = *root * kEarthRadius;
    // The sign is tested on the root and the upper limit in km: 50000 km is a root of about 7.84.
    if (!(*root > 0.0) || r_km > kMaxRangeKm) return fail(Kind::NoPositiveRoot);

    // Back in canonical units, to match the coefficients a1u and a3u.
    const double u = (kMu / (r_km * r_km * r_km)) * kTimeUnitSquared;
    const double c1 = a1 + a1u * u;
    const double c3 = a3 + a3u * u;
    if (std::fabs(c1) < kEps || std::fabs(c3) < kEps) return fail(Kind::OrbitNotPossible);

    const Mat3 lk = mat3_mat3(*inverse, sites_km);
    // From c1 r1 - r2 + c3 r3 = 0 with each position written as site plus range times line of
    // sight. c1 and c3 are divisors, which is why they were tested above.
    const double rho1 = (-c1 * lk[0][0] + lk[0][1] - c3 * lk[0][2]) / c1;
    const double rho2 = -(-c1 * lk[1][0] + lk[1][1] - c3 * lk[1][2]);
    const double rho3 = (-c1 * lk[2][0] + lk[2][1] - c3 * lk[2][2]) / c3;
    Vec3 r1{};
    Vec3 r2{};
    Vec3 r3{};
    for (int i = 0; i < 3; ++i) {
        r1[i] = rseci[0][i] + rho1 * l1[i];
        r2[i] = rseci[1][i] + rho2 * l2[i];
        r3[i] = rseci[2][i] + rho3 * l3[i];
    }
    // gibbs applies its own checks to the rebuilt positions, so a plane or magnitude error can
    // also come from here.
    auto v = gibbs(r1, r2, r3);
    if (!v) return std::unexpected(v.error());
    StateAtMiddle out{r2, v->v2_km_s};
    if (!all_finite(out.r2_km)) return fail(Kind::NonFiniteValue);
    return out;
}

}  // namespace veldrian_core::astro::iod
