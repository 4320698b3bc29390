/*
 * Geodesics are solved on an auxiliary sphere: latitudes become reduced latitudes, and series in a
 * small parameter eps turn arc length into metres and spherical longitude into ellipsoidal
 * longitude. GeodesicLine::start computes what depends on the start alone and position adds the
 * distance, so geodesic_direct is those two calls in order. geodesic_inverse flips its points into
 * one canonical configuration, tries special and short lines first, and otherwise repeats
 * hybrid_solution_from_pair until the longitude error vanishes, then undoes the flips. Inside,
 * angles mostly travel as sine and cosine pairs, and the constant tables are the only shared data.
 */
#include "geodesic/geodesic.hpp"

#include <algorithm>
#include <cmath>

namespace veldrian_core::geodesic {

namespace {

// WGS84.
constexpr double kA = 6378137.0;
constexpr double kF = 1.0 / 298.257223563;
constexpr double kF1 = 1.0 - kF;
constexpr double kB = kA * kF1;
// Squared first eccentricity, squared second eccentricity and third flattening, all derived from
// kF so that the constants cannot disagree with each other.
constexpr double kE2 = kF * (2.0 - kF);
constexpr double kEp2 = kE2 / (kF1 * kF1);
constexpr double kN = kF / (2.0 - kF);

// Stands in for zero where a direction or divisor must survive. Its square, 2^-1022, is the
// smallest normal double, so squaring it does not underflow.
constexpr double kTiny = 0x1p-511;
constexpr double kEps = 0x1p-52;
constexpr double kPi = 3.141592653589793;
constexpr double kDegree = 0.017453292519943295;
constexpr double kRadToDeg = 57.29577951308232;
constexpr double kSqrtHalf = 0.7071067811865476;
constexpr double kCos30 = 0.8660254037844386;
// Below this sin(sigma12) a short line needs no iteration (about 0.23 m).
constexpr double kVeryShort = 3.6424611488788524e-8;

constexpr int kOrder = 6;

// Horner evaluation of p[0] x^n + ... + p[n].
constexpr double polyval(int n, const double* p, double x) noexcept {
    // Reads n + 1 coefficients, highest power first; a negative n yields 0 without touching the
    // table. For n = 2 and p = {3, -1, -2} the result is (3x - 1)x - 2.
    double y = n < 0 ? 0.0 : *p;
    while (n-- > 0) y = y * x + *++p;
    return y;
}

// Sixth-order coefficient tables, integer numerators then the denominator.
// C[l] / eps^l is a polynomial in eps^2 of order (6 - l) / 2.
constexpr double kC1Table[] = {
    -1, 6, -16, 32,     // C1[1]
    -9, 64, -128, 2048,  // C1[2]
    9, -16, 768,         // C1[3]
    3, -5, 512,          // C1[4]
    -7, 1280,            // C1[5]
    -7, 2048,            // C1[6]
};
constexpr double kC1pTable[] = {
    205, -432, 768, 1536,      // C1'[1]
    4005, -4736, 3840, 12288,  // C1'[2]
    -225, 116, 384,            // C1'[3]
    -7173, 2695, 7680,         // C1'[4]
    3467, 7680,                // C1'[5]
    38081, 61440,              // C1'[6]
};
constexpr double kC2Table[] = {
    1, 2, 16, 32,     // C2[1]
    35, 64, 384, 2048,  // C2[2]
    15, 80, 768,      // C2[3]
    7, 35, 512,       // C2[4]
    63, 1280,         // C2[5]
    77, 2048,         // C2[6]
};
// A3: the coefficient of eps^j (j = 5 down to 0) as a polynomial in n.
constexpr double kA3Table[] = {
    -3, 128,         // eps^5
    -2, -3, 64,      // eps^4
    -1, -3, -1, 16,  // eps^3
    3, -1, -2, 8,    // eps^2
    1, -1, 2,        // eps^1
    1, 1,            // eps^0
};
// C3[l]: the coefficients of eps^5 down to eps^l as polynomials in n.
constexpr double kC3Table[] = {
    3, 128,  2, 5, 128,  -1, 3, 3, 64,  -1, 0, 1, 8,  -1, 1, 4,  // C3[1]
    5, 256,  1, 3, 128,  -3, -2, 3, 64,  1, -3, 2, 32,           // C3[2]
    7, 512,  -10, 9, 384,  5, -9, 5, 192,                        // C3[3]
    7, 512,  -14, 7, 512,                                        // C3[4]
    21, 2560,                                                    // C3[5]
};

// The A3 and C3 coefficients for the WGS84 third flattening, evaluated once
// (at compile time).
struct ThirdFlatteningCoefficients {
    std::array<double, 6> a3{};   // eps^5 .. eps^0
    std::array<double, 15> c3{};  // per C3[l], eps^5 .. eps^l
};

constexpr ThirdFlatteningCoefficients third_flattening_coefficients() {
    ThirdFlatteningCoefficients out;
    int o = 0;
    int k = 0;
    for (int j = kOrder - 1; j >= 0; --j) {
        // Each run in the table holds m + 1 numerators and one denominator, hence the advance by m
        // + 2. For j = 5, m is 0 and the value is -3/128; for j = 4, m is 1 and it is (-2n -
        // 3)/64. The loop order must match the table order.
        const int m = std::min(kOrder - j - 1, j);
        out.a3[k++] = polyval(m, kA3Table + o, kN) / kA3Table[o + m + 1];
        o += m + 2;
    }
    o = 0;
    k = 0;
    for (int l = 1; l < kOrder; ++l) {
        for (int j = kOrder - 1; j >= l; --j) {
            const int m = std::min(kOrder - j - 1, j);
            out.c3[k++] = polyval(m, kC3Table + o, kN) / kC3Table[o + m + 1];
            o += m + 2;
        }
    }
    return out;
}

constexpr ThirdFlatteningCoefficients kNCoefficients = third_flattening_coefficients();

// Six coefficients c[1..6] of one table at eps (c[0] unused).
std::array<double, 7> coefficient_series(const double* table, double eps) noexcept {
    std::array<double, 7> c{};
    const double eps2 = eps * eps;
    double d = eps;
    int o = 0;
    for (int l = 1; l <= kOrder; ++l) {
        // For l = 1 in kC1Table m is 2, giving eps * (-eps^4 + 6 eps^2 - 16) / 32; for l = 5 m is
        // 0, giving -7 eps^5 / 1280. The offset o relies on the runs being stored in order of l.
        const int m = (kOrder - l) / 2;
        c[l] = d * polyval(m, table + o, eps2) / table[o + m + 1];
        o += m + 2;
        d *= eps;
    }
    return c;
}

// Returns A1 - 1 rather than A1, because the small difference would lose its low bits next to 1.
// The inverse problem needs it in this form when it subtracts a2m1 from it.
double a1m1(double eps) noexcept {
    const double eps2 = eps * eps;
    const double t = eps2 * (eps2 * (eps2 + 4.0) + 64.0) / 256.0;
    return (eps + t) / (1.0 - eps);
}

double a2m1(double eps) noexcept {
    const double eps2 = eps * eps;
    const double t = eps2 * (eps2 * (-11.0 * eps2 - 28.0) - 192.0) / 256.0;
    return (t - eps) / (1.0 + eps);
}

double a3_of(double eps) noexcept { return polyval(kOrder - 1, kNCoefficients.a3.data(), eps); }

std::array<double, 6> c3_of(double eps) noexcept {
    std::array<double, 6> c{};
    double mult = 1.0;
    int o = 0;
    for (int l = 1; l < kOrder; ++l) {
        // C3[l] is eps^l times a polynomial of degree 5 - l, so the runs in the flat array have
        // lengths 5, 4, 3, 2 and 1. For l = 2 the run starts at o = 5. Entry c[0] stays unused.
        const int m = kOrder - l - 1;
        mult *= eps;
        c[l] = mult * polyval(m, kNCoefficients.c3.data() + o, eps);
        o += m + 1;
    }
    return c;
}

// Equals (r - 1) / (r + 1) with r = sqrt(1 + k2), rearranged so that nothing is subtracted and
// small k2 keeps full precision. A line along the equator has calp0 = 0 and so eps = 0.
double eps_of_calp0(double calp0) noexcept {
    const double k2 = kEp2 * calp0 * calp0;
    return k2 / (2.0 * (1.0 + std::sqrt(1.0 + k2)) + k2);
}

// sum_{l=1..n} c[l] sin(2 l sigma) by Clenshaw's recurrence.
double sin_series(double ssig, double csig, const double* c, int n) noexcept {
    // This is 2 cos(2 sigma), factored to avoid subtracting two squares.
    const double ar = 2.0 * (csig - ssig) * (csig + ssig);
    const double* p = c + n + 1;
    // The loop takes coefficients in pairs, so an odd n uses up the top one first. The pointer
    // starts one past c[n] and stops at c[1], which is why c[0] is never read.
    double y0 = (n & 1) ? *--p : 0.0;
    double y1 = 0.0;
    for (int k = n / 2; k > 0; --k) {
        y1 = ar * y0 - y1 + *--p;
        y0 = ar * y1 - y0 + *--p;
    }
    return 2.0 * ssig * csig * y0;
}

// sqrt(x^2 + y^2) directly while the squares can neither overflow nor lose
// precision to underflow; the library's hypot (which scales) outside that
// range. The direct form is several times faster and this is the hot path.
double hypot2(double x, double y) noexcept {
    const double m = std::max(std::fabs(x), std::fabs(y));
    if (m > 0x1p-450 && m < 0x1p+450) return std::sqrt(x * x + y * y);
    return std::hypot(x, y);
}

// The sine s and cosine c of one angle; the default is the angle zero.
struct Pair {
    double s = 0.0;
    double c = 1.0;
};

// The sine-like part comes first and the cosine-like part second. A zero vector has no direction
// and is given the angle zero instead of a division by zero.
Pair normalize_pair(double x, double y, double* norm = nullptr) noexcept {
    const double r = hypot2(x, y);
    if (norm != nullptr) *norm = r;
    if (r == 0.0) return {0.0, 1.0};
    return {x / r, y / r};
}

// Small angles are rounded onto a coarser grid so that tiny values behave
// as their nearest representable neighbours of 1/16.
double round_angle(double x) noexcept {
    constexpr double z = 1.0 / 16.0;
    double y = std::fabs(x);
    // The subtraction rounds y to the spacing of doubles near 1/16, so an angle such as 1e-20
    // becomes exactly zero. Simplifying the expression algebraically would remove the effect.
    if (y < z) y = (y - z) + z;
    return std::copysign(y, x);
}

Pair sincos_deg(double x) noexcept {
    // The reduction is done in degrees, where fmod is exact, so multiples of 90 give exact zeros
    // and ones. For x = 270, q is 3 and t is 0, and the result is sine -1 and cosine 0.
    const double r = std::fmod(x, 360.0);
    const double q = std::round(r / 90.0);
    const double t = r - 90.0 * q;
    double s;
    double c;
    if (std::fabs(t) == 45.0) {
        s = std::copysign(kSqrtHalf, t);
        c = kSqrtHalf;
    } else if (std::fabs(t) == 30.0) {
        s = std::copysign(0.5, t);
        c = kCos30;
    } else {
        s = std::sin(t * kDegree);
        c = std::cos(t * kDegree);
    }
    // The remainder of a negative q is negative in C++, so it is shifted before the switch. For x
    // = -90, q is -1 and the quadrant becomes 3.
    const int quadrant = ((static_cast<int>(q) % 4) + 4) % 4;
    switch (quadrant) {
        case 0: return {s, c};
        case 1: return {c, -s};
        case 2: return {-s, -c};
        default: return {-c, s};
    }
}

// Maps to (-180, 180]: 190 gives fmod 10 and then -170, while 540 gives 0, then -180, which is
// returned as 180.
double wrap_deg(double d) noexcept {
    double w = std::fmod(d + 180.0, 360.0);
    if (w < 0.0) w += 360.0;
    w -= 180.0;
    return w == -180.0 ? 180.0 : w;
}

// Values already in range pass through untouched, since adding and subtracting 180 would cost a
// small angle its low bits.
double wrap_if_outside(double d) noexcept { return (d > -180.0 && d <= 180.0) ? d : wrap_deg(d); }

// Sine and cosine of the reduced latitude, plus dn = sqrt(1 + e'^2 sin^2 beta), which the reduced
// length in the inverse problem needs.
struct ReducedPoint {
    double sbet = 0.0;
    double cbet = 1.0;
    double dn = 1.0;
};

ReducedPoint reduced_point_deg(double lat_deg) noexcept {
    const Pair phi = sincos_deg(round_angle(lat_deg));
    const Pair beta = normalize_pair(kF1 * phi.s, phi.c);
    ReducedPoint p;
    p.sbet = beta.s;
    // At a pole the cosine is exactly zero. The floor keeps azimuths there defined and later
    // divisions by cbet2 finite.
    p.cbet = std::max(std::fabs(beta.c), kTiny);
    p.dn = std::sqrt(1.0 + kEp2 * p.sbet * p.sbet);
    return p;
}

// One trial start azimuth of the inverse problem.
struct HybridSolution {
    double v = 0.0;  // longitude error, radians
    double s12 = 0.0;
    double salp1 = 0.0;
    double calp1 = 1.0;
    double salp2 = 0.0;
    double calp2 = 1.0;
    // Derivative of v with respect to the start azimuth in radians; the Newton step divides by it.
    double dv = 0.0;
};

// Follows the geodesic that leaves p1 at the trial azimuth until it reaches the latitude of p2,
// and reports in v how far its longitude overshoots the wanted one. It expects the canonical
// configuration, with p1 on or south of the equator and at least as far from it as p2.
HybridSolution hybrid_solution_from_pair(const ReducedPoint& p1, const ReducedPoint& p2, double salp1, double calp1,
                                         double slam12, double clam12) noexcept {
    const double sbet1 = p1.sbet;
    const double cbet1 = p1.cbet;
    const double sbet2 = p2.sbet;
    const double cbet2 = p2.cbet;
    // An equatorial start heading due east has both parts of sigma1 equal to zero. The tiny
    // negative cosine settles sigma1 at pi instead of the zero that normalize_pair would fall back
    // to.
    if (sbet1 == 0.0 && calp1 == 0.0) calp1 = -kTiny;
    const Pair alp1 = normalize_pair(salp1, calp1);
    HybridSolution out;
    out.salp1 = alp1.s;
    out.calp1 = alp1.c;

    // Clairaut's relation: sin(alpha) cos(beta) keeps this value along the whole geodesic. It
    // fixes the azimuth at p2 below.
    const double salp0 = alp1.s * cbet1;
    const double calp0 = hypot2(alp1.c, alp1.s * sbet1);

    const Pair sig1 = normalize_pair(sbet1, alp1.c * cbet1);
    const double somg1 = salp0 * sbet1;
    const double comg1 = alp1.c * cbet1;

    // With equal cosines the sine is copied, so a multiplication and division cannot disturb its
    // last bits.
    out.salp2 = cbet2 != cbet1 ? salp0 / cbet2 : alp1.s;
    if (cbet2 == cbet1 && std::fabs(sbet2) == -sbet1) {
        out.calp2 = std::fabs(alp1.c);
    } else {
        // Both forms equal cbet2^2 - cbet1^2. Poleward of 45 degrees the cosines are the smaller
        // numbers and give the more accurate difference; elsewhere the sines do. Rounding can push
        // the sum below zero, hence the clamp before the root.
        const double d = cbet1 < -sbet1 ? (cbet2 - cbet1) * (cbet1 + cbet2) : (sbet1 - sbet2) * (sbet1 + sbet2);
        const double t = alp1.c * cbet1;
        out.calp2 = std::sqrt(std::max(t * t + d, 0.0)) / cbet2;
    }

    const Pair sig2 = normalize_pair(sbet2, out.calp2 * cbet2);
    const double somg2 = salp0 * sbet2;
    const double comg2 = out.calp2 * cbet2;

    // The +0.0 keeps a vanishing sine positive, so sigma12 stays in [0, pi].
    const double sig12 =
        std::atan2(std::max(sig1.c * sig2.s - sig1.s * sig2.c, 0.0) + 0.0, sig1.c * sig2.c + sig1.s * sig2.s);
    const double somg12 = std::max(comg1 * somg2 - somg1 * comg2, 0.0);
    const double comg12 = somg1 * somg2 + comg1 * comg2;
    // Spherical longitude difference minus the wanted longitude, formed in a single atan2 so that
    // two nearly equal angles are never subtracted.
    const double eta = std::atan2(somg12 * clam12 - comg12 * slam12, comg12 * clam12 + somg12 * slam12);

    const double calp0_series = std::sqrt(std::max(1.0 - salp0 * salp0, 0.0));
    const double eps3 = eps_of_calp0(calp0_series);
    const std::array<double, 6> c3 = c3_of(eps3);
    const double b32 = sin_series(sig2.s, sig2.c, c3.data(), kOrder - 1);
    const double b31 = sin_series(sig1.s, sig1.c, c3.data(), kOrder - 1);
    // The second term converts spherical to ellipsoidal longitude. A positive v therefore means
    // the trial line went too far east.
    out.v = eta - kF * a3_of(eps3) * salp0 * (sig12 + b32 - b31);

    const double eps = eps_of_calp0(calp0);
    const double a1_m1 = a1m1(eps);
    const double a2_m1 = a2m1(eps);
    const double a1 = 1.0 + a1_m1;
    const double a2 = 1.0 + a2_m1;
    const std::array<double, 7> c1 = coefficient_series(kC1Table, eps);
    const std::array<double, 7> c2 = coefficient_series(kC2Table, eps);
    const double b1 = sin_series(sig2.s, sig2.c, c1.data(), kOrder) - sin_series(sig1.s, sig1.c, c1.data(), kOrder);
    const double b2 = sin_series(sig2.s, sig2.c, c2.data(), kOrder) - sin_series(sig1.s, sig1.c, c2.data(), kOrder);
    out.s12 = kB * a1 * (sig12 + b1);

    if (out.calp2 != 0.0) {
        // A1 - A2 is taken from the two reduced values, which keeps the bits that subtracting two
        // numbers near 1 would lose.
        const double j12 = sig12 * (a1_m1 - a2_m1) + (a1 * b1 - a2 * b2);
        const double m12 = p2.dn * (sig1.c * sig2.s) - p1.dn * (sig1.s * sig2.c) - sig1.c * sig2.c * j12;
        // m12 is the reduced length divided by the polar radius; kF1 rescales it to the equatorial
        // radius as the longitude derivative requires.
        out.dv = m12 * kF1 / (cbet2 * out.calp2);
    } else {
        // When the line arrives heading due east the quotient above would divide by zero, so its
        // limit is used. It is positive for a p1 south of the equator.
        out.dv = -2.0 * kF1 * p1.dn / sbet1;
    }
    return out;
}

// The start azimuth of the iteration; `astroid` tells whether it came from
// the astroid equation of nearly antipodal points.
Pair astroid_start(double x, double y) noexcept {
    if (y == 0.0) return normalize_pair(-x, -std::sqrt(std::max(1.0 - x * x, 0.0)));
    // Falls steadily as m grows above zero, so it has one positive root, which is what the
    // bisection needs. With x = 0 and y = -0.5 the root is 0.5 and the returned direction has
    // cosine -1, due south.
    auto excess = [&](double m) { return y * y / (m * m) + (x / (m + 1.0)) * (x / (m + 1.0)) - 1.0; };
    double h = 1.0;
    if ((x / 2.0) * (x / 2.0) + y * y - 1.0 > 0.0) {
        while (excess(h) > 0.0) h *= 2.0;
    }
    double lo = 0.0;
    double hi = h;
    // A fixed 80 halvings shrink the bracket by 2^80, so no tolerance is needed.
    for (int i = 0; i < 80; ++i) {
        const double m = (lo + hi) / 2.0;
        if (excess(m) > 0.0) {
            lo = m;
        } else {
            hi = m;
        }
    }
    const double k = (lo + hi) / 2.0;
    return normalize_pair(-x / (1.0 + k), y / k);
}

// GeodesicError stores only the pointers, so field must outlive the error; callers here pass
// string literals.
GeodesicError finite_error(const char* field) { return {field, "must be finite"}; }
GeodesicError range_error(const char* field) { return {field, "must be in [-90, 90] degrees"}; }

std::expected<void, GeodesicError> check_latitude(double lat_deg, const char* field) noexcept {
    // Must come before the range test, because a NaN compares false with 90 and would pass it.
    if (!std::isfinite(lat_deg)) return std::unexpected(finite_error(field));
    if (std::fabs(lat_deg) > 90.0) return std::unexpected(range_error(field));
    return {};
}

std::expected<void, GeodesicError> check_finite(double value, const char* field) noexcept {
    if (!std::isfinite(value)) return std::unexpected(finite_error(field));
    return {};
}

}  // namespace

std::string GeodesicError::display() const {
    return std::string("invalid geodesic input ") + field + ": " + reason;
}

double atan2_deg(double y, double x) noexcept {
    double d;
    // The angle is measured from the nearest axis and combined with an exact multiple of 90, so
    // axis directions come out exact: y = 1, x = 0 gives 90 - 0.
    if (std::fabs(y) > std::fabs(x)) {
        d = y >= 0.0 ? 90.0 - std::atan2(x, y) * kRadToDeg : -90.0 + std::atan2(x, -y) * kRadToDeg;
    } else if (std::signbit(x)) {
        d = std::copysign(180.0, y) - std::atan2(y, -x) * kRadToDeg;
    } else {
        d = std::atan2(y, x) * kRadToDeg;
    }
    return wrap_deg(d);
}

std::expected<GeodesicLine, GeodesicError> GeodesicLine::start(double lat1_deg, double lon1_deg,
                                                               double azi1_deg) noexcept {
    if (auto ok = check_latitude(lat1_deg, "lat1_deg"); !ok) return std::unexpected(ok.error());
    if (auto ok = check_finite(lon1_deg, "lon1_deg"); !ok) return std::unexpected(ok.error());
    if (auto ok = check_finite(azi1_deg, "azi1_deg"); !ok) return std::unexpected(ok.error());

    GeodesicLine line;
    line.lon1_deg_ = wrap_if_outside(lon1_deg);

    const Pair phi1 = sincos_deg(round_angle(lat1_deg));
    Pair beta1 = normalize_pair(kF1 * phi1.s, phi1.c);
    beta1.c = std::max(std::fabs(beta1.c), kTiny);
    const Pair alp1 = sincos_deg(round_angle(azi1_deg));

    const Pair alp0 = normalize_pair(alp1.s * beta1.c, hypot2(alp1.c, alp1.s * beta1.s));
    line.salp0_ = alp0.s;
    line.calp0_ = alp0.c;

    // Starting on the equator due east or west makes both parts zero; the 1 places sigma1 at 0.
    const double c = (beta1.s == 0.0 && alp1.c == 0.0) ? 1.0 : beta1.c * alp1.c;
    const Pair sig1 = normalize_pair(beta1.s, c);
    line.ssig1_ = sig1.s;
    line.csig1_ = sig1.c;
    // This pair is not normalised, which is enough because position only uses it inside atan2.
    line.somg1_ = alp0.s * sig1.s;
    line.comg1_ = sig1.c;

    const double calp0_series = std::sqrt(std::max(1.0 - alp0.s * alp0.s, 0.0));
    const double eps = eps_of_calp0(calp0_series);
    const std::array<double, 7> c1 = coefficient_series(kC1Table, eps);
    line.c1p_ = coefficient_series(kC1pTable, eps);
    line.a1_ = 1.0 + a1m1(eps);
    line.a3_ = a3_of(eps);
    line.c3_ = c3_of(eps);

    line.b11_ = sin_series(sig1.s, sig1.c, c1.data(), kOrder);
    const double sb = std::sin(line.b11_);
    const double cb = std::cos(line.b11_);
    // Sine and cosine of tau1 = sigma1 + B11 by the addition formulas; tau grows in proportion to
    // distance.
    line.stau1_ = sig1.s * cb + sig1.c * sb;
    line.ctau1_ = sig1.c * cb - sig1.s * sb;
    line.b31_ = sin_series(sig1.s, sig1.c, line.c3_.data(), kOrder - 1);
    return line;
}

std::expected<DirectSolution, GeodesicError> GeodesicLine::position(double s12_m) const noexcept {
    if (auto ok = check_finite(s12_m, "s12_m"); !ok) return std::unexpected(ok.error());

    const double tau12 = s12_m / (kB * a1_);
    const double stau12 = std::sin(tau12);
    const double ctau12 = std::cos(tau12);
    const double stau2 = stau1_ * ctau12 + ctau1_ * stau12;
    const double ctau2 = ctau1_ * ctau12 - stau1_ * stau12;
    // The reverted series C1' turns tau back into sigma directly, so the direct problem needs no
    // iteration.
    const double sig12 = tau12 + b11_ + sin_series(stau2, ctau2, c1p_.data(), kOrder);

    const double ssig12 = std::sin(sig12);
    const double csig12 = std::cos(sig12);
    const double ssig2 = ssig1_ * csig12 + csig1_ * ssig12;
    const double csig2 = csig1_ * csig12 - ssig1_ * ssig12;

    const double sbet2 = calp0_ * ssig2;
    const double cbet2 = hypot2(salp0_, calp0_ * csig2);

    DirectSolution out;
    out.lat2_deg = std::atan2(sbet2, kF1 * cbet2) * kRadToDeg;
    out.azi2_deg = wrap_deg(std::atan2(salp0_, calp0_ * csig2) * kRadToDeg);

    const double somg2 = salp0_ * ssig2;
    const double comg2 = csig2;
    const double omg12 = std::atan2(somg2 * comg1_ - comg2 * somg1_, comg2 * comg1_ + somg2 * somg1_);
    const double b32 = sin_series(ssig2, csig2, c3_.data(), kOrder - 1);
    // omg12 has lost any whole turns, which is harmless since the longitude is wrapped at the end.
    // sig12 must keep them, because this correction accumulates with every turn.
    const double lam12 = omg12 - kF * a3_ * salp0_ * (sig12 + b32 - b31_);
    const double lon12 = lam12 / kDegree;
    out.lon2_deg = wrap_if_outside(lon12 + lon1_deg_);
    return out;
}

std::expected<DirectSolution, GeodesicError> geodesic_direct(double lat1_deg, double lon1_deg, double azi1_deg,
                                                             double s12_m) noexcept {
    auto line = GeodesicLine::start(lat1_deg, lon1_deg, azi1_deg);
    if (!line) return std::unexpected(line.error());
    return line->position(s12_m);
}

std::expected<InverseSolution, GeodesicError> geodesic_inverse(double lat1_deg, double lon1_deg, double lat2_deg,
                                                               double lon2_deg) noexcept {
    if (auto ok = check_latitude(lat1_deg, "lat1_deg"); !ok) return std::unexpected(ok.error());
    if (auto ok = check_finite(lon1_deg, "lon1_deg"); !ok) return std::unexpected(ok.error());
    if (auto ok = check_latitude(lat2_deg, "lat2_deg"); !ok) return std::unexpected(ok.error());
    if (auto ok = check_finite(lon2_deg, "lon2_deg"); !ok) return std::unexpected(ok.error());

    // Takes the short way round: from 170 to -170 gives -160, then 200, then 20 degrees east.
    double w = std::fmod(lon2_deg - lon1_deg + 180.0, 360.0);
    if (w < 0.0) w += 360.0;
    w -= 180.0;
    // The half-turn is set to kPi itself, so the later test lam == kPi is an exact match.
    double lam = w == -180.0 ? kPi : w * kDegree;

    // Canonical configuration: point 1 on or south of the equator with the
    // larger |latitude|, and a non-negative longitude difference.
    double lonsign = lam < 0.0 ? -1.0 : 1.0;
    // Latitudes 10 and -40 are swapped to -40 and 10; latitudes 50 and 20 are not swapped but
    // mirrored to -50 and -20. A swap reverses the direction of travel, so lonsign flips with it.
    const bool swapped = std::fabs(lat1_deg) < std::fabs(lat2_deg);
    if (swapped) lonsign = -lonsign;
    const double phi_a = swapped ? lat2_deg : lat1_deg;
    const double phi_b = swapped ? lat1_deg : lat2_deg;
    const double latsign = phi_a > 0.0 ? -1.0 : 1.0;
    const ReducedPoint p1 = reduced_point_deg(phi_a * latsign);
    const ReducedPoint p2 = reduced_point_deg(phi_b * latsign);
    lam = std::fabs(lam);

    const double sbet1 = p1.sbet;
    const double cbet1 = p1.cbet;
    const double sbet2 = p2.sbet;
    const double cbet2 = p2.cbet;
    const double slam = std::sin(lam);
    const double clam = std::cos(lam);

    HybridSolution sol;
    bool solved = false;
    if (lam == 0.0) {
        // On one meridian the line runs due north from p1, and a single evaluation is the answer.
        // Coincident points give a distance of zero.
        sol = hybrid_solution_from_pair(p1, p2, 0.0, 1.0, 0.0, 1.0);
        solved = true;
    } else if (lam == kPi) {
        // Opposite meridians are joined over the pole nearer to p1. The same rounded sine and
        // cosine serve as azimuth and as longitude.
        const double sp = std::sin(kPi);
        const double cp = std::cos(kPi);
        sol = hybrid_solution_from_pair(p1, p2, sp, cp, sp, cp);
        solved = true;
    } else if (sbet1 == 0.0 && sbet2 == 0.0 && lam <= kF1 * kPi) {
        // The equator is the shortest path only up to (1 - f) pi, about 179.4 degrees; beyond that
        // the line leaves it and the iteration is needed. One degree gives about 111319.5 m.
        sol.s12 = kA * lam;
        sol.salp1 = sol.salp2 = 1.0;
        sol.calp1 = sol.calp2 = 0.0;
        solved = true;
    } else if (lam > kPi - 0.05 && sbet2 == -sbet1) {
        const HybridSolution trial =
            hybrid_solution_from_pair(p1, p2, std::sin(kPi / 2.0), std::cos(kPi / 2.0), slam, clam);
        // A due-east start is accepted only if it really meets the longitude; otherwise the trial
        // is dropped.
        if (std::fabs(trial.v) <= 1e-12) {
            sol = trial;
            solved = true;
        }
    }

    const double sbet12 = sbet2 * cbet1 - cbet2 * sbet1;
    const double cbet12 = sbet1 * sbet2 + cbet1 * cbet2;
    const double sbet12a = sbet2 * cbet1 + cbet2 * sbet1;

    if (!solved && cbet2 * lam < 0.5 && cbet12 >= 0.0 && sbet12 < 0.5) {
        const double sum_s = sbet1 + sbet2;
        const double sum_c = cbet1 + cbet2;
        // Squared sine of the mean reduced latitude, where the ellipsoid is replaced by a locally
        // fitting sphere.
        const double m2 = sum_s * sum_s / (sum_s * sum_s + sum_c * sum_c);
        const double dnm = std::sqrt(1.0 + kEp2 * m2);
        const double omg = lam / (kF1 * dnm);
        const double somg = std::sin(omg);
        const double comg = std::cos(omg);
        const double somg2 = somg * somg;
        const double salp1 = cbet2 * somg;
        // 1 - cos(omg) is written as somg2 / (1 + comg), which avoids cancellation for small
        // angles.
        const double calp1 = comg >= 0.0 ? sbet12 + cbet2 * sbet1 * somg2 / (1.0 + comg)
                                         : sbet12a - cbet2 * sbet1 * somg2 / (1.0 - comg);
        const double ssig12 = hypot2(salp1, calp1);
        if (ssig12 < kVeryShort) {
            const Pair alp1 = normalize_pair(salp1, calp1);
            const Pair alp2 = normalize_pair(
                cbet1 * somg, sbet12 - cbet1 * sbet2 * (comg >= 0.0 ? somg2 / (1.0 + comg) : 1.0 - comg));
            const double sig12 = std::atan2(ssig12, sbet1 * sbet2 + cbet1 * cbet2 * comg);
            sol.salp1 = alp1.s;
            sol.calp1 = alp1.c;
            sol.salp2 = alp2.s;
            sol.calp2 = alp2.c;
            sol.s12 = dnm * sig12 * kB;
            solved = true;
        }
    }

    if (!solved) {
        Pair cur;
        bool astroid = false;
        bool started = false;
        if (lam >= kPi - 0.05) {
            // Uses the line leaving p1 due east, whose cos(alpha0) is |sbet1|, to scale the region
            // around the antipode.
            const double eps = eps_of_calp0(std::sqrt(std::max(1.0 - cbet1 * cbet1, 0.0)));
            const double lamscale = kF * kPi * cbet1 * a3_of(eps);
            const double betscale = lamscale * cbet1;
            if (lamscale > 0.0 && betscale > 0.0) {
                const double y = std::atan2(sbet12a, cbet2 * cbet1 - sbet2 * sbet1) / betscale;
                const double x = (lam - kPi) / lamscale;
                if (y >= -5.0 && x >= -5.0 && x <= 0.0 && y <= 0.0) {
                    cur = astroid_start(x, y);
                    astroid = true;
                    started = true;
                }
            }
        }
        if (!started) {
            const double c = (cbet1 + cbet2) / 2.0;
            const double omg = lam / std::sqrt(1.0 - kE2 * c * c);
            cur = normalize_pair(cbet2 * std::sin(omg), sbet2 * cbet1 - sbet1 * cbet2 * std::cos(omg));
            // The search assumes an azimuth strictly between 0 and pi, but omg can slightly exceed
            // pi and turn the sine negative.
            if (cur.s <= 0.0) cur = {kTiny, std::copysign(1.0, cur.c)};
        }

        // The bracket runs from almost due north, where the longitude falls short, to almost due
        // south, where it overshoots.
        Pair lo{kTiny, 1.0};
        Pair hi{kTiny, -1.0};
        bool tripn = false;
        for (int pass = 0; pass < 100; ++pass) {
            sol = hybrid_solution_from_pair(p1, p2, cur.s, cur.c, slam, clam);
            cur = {sol.salp1, sol.calp1};
            const double v = sol.v;
            const double dv = sol.dv;
            // After a step from an already tiny error the looser bound applies, since rounding may
            // prevent a better one. From an astroid start a small v is not enough while the Newton
            // step is still large.
            if (std::fabs(v) < (tripn ? 8.0 * kEps : kEps) &&
                !(astroid && dv > 0.0 && std::fabs(v / dv) > 8.0 * kEps)) {
                break;
            }
            if (v > 0.0) hi = cur;
            if (v < 0.0) lo = cur;
            // Newton is used only early, with a positive slope and a step below half a turn;
            // otherwise the bracket is halved, which bounds bad steps.
            if (pass < 20 && dv > 0.0 && std::fabs(v / dv) < kPi) {
                const double delta = -v / dv;
                const double sd = std::sin(delta);
                const double cd = std::cos(delta);
                const double s = cur.s * cd + cur.c * sd;
                if (s > 0.0) {
                    cur = normalize_pair(s, cur.c * cd - cur.s * sd);
                    tripn = std::fabs(v) <= 16.0 * kEps;
                    continue;
                }
            }
            // The midpoint of the two directions; for the initial bracket it normalises to due
            // east.
            const Pair mean{(lo.s + hi.s) / 2.0, (lo.c + hi.c) / 2.0};
            if (mean.s == cur.s && mean.c == cur.c) break;
            cur = normalize_pair(mean.s, mean.c);
            tripn = false;
        }
    }

    InverseSolution out;
    out.s12_m = std::fabs(sol.s12);
    if (!swapped) {
        out.azi1_deg = atan2_deg(lonsign * sol.salp1, latsign * sol.calp1);
        out.azi2_deg = atan2_deg(lonsign * sol.salp2, latsign * sol.calp2);
    } else {
        // A swapped line is walked backwards, so the end azimuths trade places and both components
        // change sign. From latitude 0 to 10 on one meridian, lonsign and latsign are both -1 and
        // azi1 comes out as 0, due north.
        out.azi1_deg = atan2_deg(-lonsign * sol.salp2, -latsign * sol.calp2);
        out.azi2_deg = atan2_deg(-lonsign * sol.salp1, -latsign * sol.calp1);
    }
    return out;
}

}  // namespace veldrian_core::geodesic
