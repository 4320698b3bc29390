/*
 * Computes ionospheric delay from three broadcast coefficients in two independent ways. The
 * compact path multiplies a few closed-form factors into a vertical content and tilts it by
 * elevation. The full path fixes the time-dependent part once in a NequickModel, then integrates
 * electron density along the ray: each sample point gets a Profile, whose layers give the density
 * at that height, and adaptive quadrature sums the samples. The model has to be built before the
 * ray is set up, and the ray geometry completed before integration starts. The only state shared
 * between calls is a table of logarithms, filled on first use.
 */
#include "ionex/nequick_g.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <string>
#include <utility>

#include "astro/math/elementary.hpp"
#include "astro/math/special.hpp"
#include "ionex/nequick_g_data.hpp"

namespace veldrian_core::ionex {

namespace m = astro::math;

namespace {

constexpr double kDegToRad = 0.017453292519943295;
constexpr double kRadToDeg = 57.29577951308232;
constexpr double kPi = 3.141592653589793;
constexpr double kHalfPi = 1.5707963267948966;
constexpr double kEarthRadiusKm = 6371.2;
// Metres of delay times hertz squared per TEC unit: at 1.57542 GHz one unit gives about 0.162 m.
constexpr double kTecToDelay = 4.03e17;

std::unexpected<error::Error> refuse(const char* field, const char* reason) {
    return std::unexpected(error::Error::invalid_input(std::string(field) + " " + reason));
}

}  // namespace

// ---------------------------------------------------------------- compact

double galileo_nequick_g_native_unchecked(const NequickGCoefficients& c, const NequickGNativeInput& in) noexcept {
    const double phi = in.lat_deg * kDegToRad;
    const double lambda = in.lon_deg * kDegToRad;
    // Geomagnetic pole at 80.37 N, 72.62 W.
    constexpr double pole_lat = 1.4027211198278426;
    // The western pole longitude is stored positive, which is why it is added to lambda below
    // instead of subtracted.
    constexpr double pole_lon = 1.2674581027982823;
    const double sin_phi = m::sin(phi);
    const double cos_phi = m::cos(phi);
    const double phi_m =
        m::asin(sin_phi * m::sin(pole_lat) + cos_phi * m::cos(pole_lat) * m::cos(lambda + pole_lon));
    // Dipole field relation: the tangent of the dip is twice the tangent of the geomagnetic
    // latitude.
    const double dip = m::atan(2.0 * m::tan(phi_m));
    // Modified dip. The floor under cos_phi keeps the quotient finite at the geographic poles.
    const double mu = m::atan(m::tan(dip) / std::sqrt(std::max(cos_phi, 1e-12)));
    const double mu_d = mu * kRadToDeg;

    // Level used when all three coefficients are zero. It equals the formula below at az = 63.7,
    // since 63.7 * 0.135 + 2.5 = 11.0995, and 63.7 is also the fallback in NequickModel::build.
    double x = 11.0995;
    if (!(c.ai0 == 0.0 && c.ai1 == 0.0 && c.ai2 == 0.0)) {
        double az = c.ai0 + mu_d * c.ai1 + mu_d * (mu_d * c.ai2);
        // Clamping az to 0..400 holds x between 2.5 and 56.5.
        if (az < 0.0) az = 0.0;
        if (az > 400.0) az = 400.0;
        x = az * 0.135 + 2.5;
    }
    // Local time in hours. fmod keeps the sign of its argument, hence the correction: longitude
    // -120 at 3600 s gives -8 + 1 = -7, which becomes 17.
    double lt = std::fmod(in.lon_deg / 15.0 + in.t_gal_s / 3600.0, 24.0);
    if (lt < 0.0) lt += 24.0;
    // Daily cycle with its maximum of 1.0 at 14 h local time and its minimum of 0.35 twelve hours
    // later.
    const double diurnal = std::max(m::cos((lt - 14.0) * 0.2617993877991494) * 0.5 + 0.5, 0.0) * 0.65 + 0.35;
    // Yearly cycle of 8 percent either way, largest at day 172.
    const double seasonal = m::cos((in.day_of_year - 172.0) * 0.017202423838958484) * 0.08 + 1.0;
    const double q = mu_d / 22.0;
    // Bell curve around the magnetic equator: 1.35 at zero modified dip, about 1.13 at 22 degrees
    // either side.
    const double latitude = m::exp(-(q * q)) * 0.35 + 1.0;
    const double vertical = latitude * (seasonal * (x * diurnal));
    // Elevations below 0.1 degree are treated as 0.1, where the obliquity factor below reaches
    // about 2.8; at the zenith it is practically 1.
    const double e = std::max(in.el_deg, 0.1) * kDegToRad;
    const double rho = m::cos(e) * 0.9340272687289254;
    const double obliquity = 1.0 / std::sqrt(std::max(1.0 - rho * rho, 1e-12));
    const double f = in.frequency_hz;
    return (kTecToDelay / (f * f)) * (std::max(vertical, 0.0) * obliquity);
}

std::expected<double, error::Error> galileo_nequick_g_native(const NequickGCoefficients& c,
                                                             const NequickGNativeInput& in) {
    constexpr const char* kNotFinite = "not finite";
    constexpr const char* kOutOfRange = "out of range";
    if (!std::isfinite(c.ai0)) return refuse("ai0", kNotFinite);
    if (!std::isfinite(c.ai1)) return refuse("ai1", kNotFinite);
    if (!std::isfinite(c.ai2)) return refuse("ai2", kNotFinite);
    if (!std::isfinite(in.lat_deg)) return refuse("lat_deg", kNotFinite);
    if (std::fabs(in.lat_deg) > 90.0) return refuse("lat_deg", kOutOfRange);
    if (!std::isfinite(in.lon_deg)) return refuse("lon_deg", kNotFinite);
    if (std::fabs(in.lon_deg) > 180.0) return refuse("lon_deg", kOutOfRange);
    if (!std::isfinite(in.el_deg)) return refuse("el_deg", kNotFinite);
    if (in.el_deg < 0.0 || in.el_deg > 90.0) return refuse("el_deg", kOutOfRange);
    if (!std::isfinite(in.t_gal_s)) return refuse("t_gal_s", kNotFinite);
    if (in.t_gal_s < 0.0 || in.t_gal_s >= 86400.0) return refuse("t_gal_s", kOutOfRange);
    if (!std::isfinite(in.day_of_year)) return refuse("day_of_year", kNotFinite);
    // The upper limit leaves room for a fraction of day 366 in a leap year: 366.9 passes, 367.0
    // does not.
    if (in.day_of_year < 1.0 || in.day_of_year >= 367.0) return refuse("day_of_year", kOutOfRange);
    if (!std::isfinite(in.frequency_hz)) return refuse("frequency_hz", kNotFinite);
    if (!(in.frequency_hz > 0.0)) return refuse("frequency_hz", "not positive");
    const double delay = galileo_nequick_g_native_unchecked(c, in);
    // Catches overflow from finite inputs, such as a frequency so small that its square underflows
    // to zero.
    if (!std::isfinite(delay)) return refuse("ionosphere_delay_m", kNotFinite);
    return delay;
}

// ------------------------------------------------------------------- full

namespace nequick_g {

namespace data = nequick_g_data;

namespace {

// Rounded values of exp(80) and exp(-80). They keep quotients such as the one in join finite,
// where an infinite exponential would give NaN. top_side compares against kExpHigh exactly, so it
// must return unchanged from clipped_exp.
constexpr double kExpHigh = 5.5406e34;
constexpr double kExpLow = 1.8049e-35;

// exp with the model's fixed values beyond +-80.
double clipped_exp(double x) noexcept {
    if (x > 80.0) return kExpHigh;
    if (x < -80.0) return kExpLow;
    return m::exp(x);
}

// Smooth switch between two values: well above x = 0 the result is a, well below it b, and at x =
// 0 their mean. A larger k narrows the transition. With a = 10, b = 2 and x = 0, e is 1 and the
// result is 6.
double join(double a, double b, double k, double x) noexcept {
    const double e = clipped_exp(k * x);
    return (a * e + b) / (e + 1.0);
}

// Epstein layer A e / (1 + e)^2 with e = exp((h - hm) / B).
double epstein(double a, double hm, double b, double h) noexcept {
    // At h = hm the exponential is 1 and the layer peaks at a / 4. Peak densities are therefore
    // multiplied by 4 wherever an amplitude is formed.
    const double e = clipped_exp((h - hm) / b);
    const double d = 1.0 + e;
    return a * e / (d * d);
}

// The F2 layer's Epstein term: its bottom-side thickness applies below the
// peak only.
double epstein_f2(double a, double hm, double b, double h) noexcept {
    // Above the peak the exponent is held at 0, so the term stays at a / 4 instead of falling off.
    const double e = clipped_exp(h < hm ? (h - hm) / b : 0.0);
    const double d = 1.0 + e;
    return a * e / (d * d);
}

// ---- the profile's logarithm
//
// The profile takes its logarithms from portable_log, whose quad-double
// series costs tens of microseconds a call: at three per integration point
// that would dominate the whole ray. `profile_log` gives the same bits: it
// evaluates the logarithm in double-double arithmetic (error far below
// 2^-90 relative) and returns the rounded result only when that result
// lies well clear of a rounding boundary, where both computations must round
// to the same double; otherwise, and for every argument outside the positive
// normal range, it defers to portable_log itself.

struct Dd {
    // A number held as the unevaluated sum hi + lo, with lo too small to change hi once
    // normalised. The helpers below rely on strict IEEE evaluation order; algebraic reassociation
    // by the compiler would cancel the error terms to zero.
    double hi = 0.0;
    double lo = 0.0;
};

// Sum plus its exact rounding error, whichever operand is larger: 1 and 2^-60 give hi = 1, lo =
// 2^-60.
Dd two_sum(double a, double b) noexcept {
    const double s = a + b;
    const double bb = s - a;
    return {s, (a - (s - bb)) + (b - bb)};
}

// Cheaper form that needs |a| >= |b|, or a equal to zero; otherwise lo may not be the exact error.
Dd quick_two_sum(double a, double b) noexcept {
    const double s = a + b;
    return {s, b - (s - a)};
}

// Dekker's exact product (no fused multiply-add).
Dd two_prod(double a, double b) noexcept {
    // Multiplying by this constant splits a 53-bit significand into two short halves, whose
    // partial products are exact in double. The rounding error of p can then be recovered term by
    // term, in the order written.
    constexpr double kSplit = 134217729.0;  // 2^27 + 1
    const double p = a * b;
    const double ta = kSplit * a;
    const double ah = ta - (ta - a);
    const double al = a - ah;
    const double tb = kSplit * b;
    const double bh = tb - (tb - b);
    const double bl = b - bh;
    return {p, ((ah * bh - p) + ah * bl + al * bh) + al * bl};
}

// Adds high and low parts separately, then renormalises twice so that neither low-order error is
// lost.
Dd dd_add(Dd a, Dd b) noexcept {
    Dd s = two_sum(a.hi, b.hi);
    const Dd t = two_sum(a.lo, b.lo);
    s.lo += t.hi;
    s = quick_two_sum(s.hi, s.lo);
    s.lo += t.lo;
    return quick_two_sum(s.hi, s.lo);
}

Dd dd_mul(Dd a, Dd b) noexcept {
    Dd p = two_prod(a.hi, b.hi);
    // The product of the two low parts is left out, being below the precision the pair can hold.
    p.lo += a.hi * b.lo + a.lo * b.hi;
    return quick_two_sum(p.hi, p.lo);
}

// Long division with three quotient digits. Each digit is estimated from the high parts, and its
// product with b is subtracted in double-double before the next is taken.
Dd dd_div(Dd a, Dd b) noexcept {
    const double q1 = a.hi / b.hi;
    Dd r = dd_add(a, dd_mul(b, Dd{-q1, 0.0}));
    const double q2 = r.hi / b.hi;
    r = dd_add(r, dd_mul(b, Dd{-q2, 0.0}));
    const double q3 = r.hi / b.hi;
    return dd_add(quick_two_sum(q1, q2), Dd{q3, 0.0});
}

// 1 / (2n + 1) for n = 0..kSeriesTerms-1 as double-doubles.
constexpr int kSeriesTerms = 23;

Dd odd_reciprocal(int n) noexcept { return dd_div(Dd{1.0, 0.0}, Dd{2.0 * n + 1.0, 0.0}); }

// ln m = 2 atanh(s) with s = (m - c) / (m + c) plus ln c, the series in s^2
// summed from `terms` odd reciprocals.
Dd atanh_series(const Dd* odd, int terms, Dd s) noexcept {
    // Horner evaluation in s^2 from the highest term down. The final doubling is exact, so the
    // pair needs no renormalising.
    const Dd s2 = dd_mul(s, s);
    Dd t = odd[terms - 1];
    for (int n = terms - 2; n >= 0; --n) t = dd_add(dd_mul(t, s2), odd[n]);
    Dd r = dd_mul(s, t);
    r.hi *= 2.0;
    r.lo *= 2.0;
    return r;
}

// The mantissa is reduced to within 1/256 of a node j / 128 (j = 91..181)
// whose logarithm is tabulated, so that eight terms of the series suffice
// (|s| < 0.0028, s^16 / 17 below 2^-110).
constexpr int kTableTerms = 8;
// One entry of margin on each side of the nodes that profile_log can select.
constexpr int kFirstNode = 90;
constexpr int kLastNode = 182;

// Constants for profile_log. ln_node is indexed by j itself, so entries below kFirstNode stay zero
// and are not read.
struct LogTables {
    Dd odd[kSeriesTerms];
    Dd ln_node[kLastNode + 1];
    LogTables() noexcept {
        // The reciprocals come first because each node logarithm is summed from them. Nodes lie
        // far from 1, with |s| up to about 0.174, so they need all 23 terms rather than the eight
        // used per call.
        for (int n = 0; n < kSeriesTerms; ++n) odd[n] = odd_reciprocal(n);
        for (int j = kFirstNode; j <= kLastNode; ++j) {
            const double c = j / 128.0;  // exact
            const Dd s = dd_div(Dd{c - 1.0, 0.0}, two_sum(c, 1.0));
            ln_node[j] = atanh_series(odd, kSeriesTerms, s);
        }
    }
};

}  // namespace

// Writes x as mant * 2^k and adds k ln 2, the logarithm of the nearest node and a short series for
// the remainder. For x = 10, mant is 1.25, k is 3 and j is 160; the node is exactly 1.25, so the
// series adds nothing and the result is 3 ln 2 + ln 1.25.
double profile_log(double x) noexcept {
    using astro::math::special::portable_log;
    // The negated comparison also catches NaN. An argument of 1 is sent away too, because its
    // logarithm is zero and the relative rounding test below has no meaning there.
    if (!(x > 0.0) || !std::isfinite(x) || x < 0x1p-1022 || x == 1.0) return portable_log(x);
    // Built once, on the first call that gets here; the language makes this initialisation
    // thread-safe.
    static const LogTables tables;
    int k = 0;
    double mant = std::frexp(x, &k);  // [0.5, 1)
    mant *= 2.0;
    k -= 1;
    // Centres the mantissa on 1. An x of 0.99 first becomes 1.98 with k = -1, then 0.99 with k =
    // 0, which avoids cancelling ln 1.98 against ln 2.
    if (mant > 1.4142135623730951) {
        mant *= 0.5;
        k += 1;
    }
    // Near 1 the node is 1 itself, so no cancellation against a tabulated
    // logarithm occurs there.
    const int j = static_cast<int>(mant * 128.0 + 0.5);
    const double c = j / 128.0;
    // two_sum keeps both the difference and the sum exact before the division.
    const Dd s = dd_div(two_sum(mant, -c), two_sum(mant, c));
    Dd r = atanh_series(tables.odd, kTableTerms, s);
    if (j != 128) r = dd_add(tables.ln_node[j], r);
    if (k != 0) {
        // ln 2 as a double-double; k times its high part is formed exactly, and the low part adds
        // the correction.
        constexpr Dd kLn2{0x1.62e42fefa39efp-1, 0x1.abc9e3b39803fp-56};
        const double kd = static_cast<double>(k);
        Dd kl = two_prod(kd, kLn2.hi);
        kl.lo += kd * kLn2.lo;
        r = dd_add(quick_two_sum(kl.hi, kl.lo), r);
    }
    // Trust the rounding only well away from a midpoint and off powers of two.
    int e = 0;
    const double frac = std::frexp(r.hi, &e);
    // At a power of two the spacing of doubles differs on the two sides, so a single half_ulp
    // would not describe both.
    if (std::fabs(frac) == 0.5) return portable_log(x);
    // With r.hi = frac * 2^e and frac in [0.5, 1), one ulp is 2^(e-53). For r.hi between 2 and 4,
    // e is 2 and half an ulp is 2^-52.
    const double half_ulp = std::ldexp(1.0, e - 54);
    const double margin = std::fabs(r.hi) * 0x1p-90;
    // A low part close to half an ulp means the true value sits near a midpoint, where the small
    // remaining error could change the rounding.
    if (std::fabs(r.lo) >= half_ulp - margin) return portable_log(x);
    return r.hi;
}

namespace {

// Cubic through four equally spaced values at x = -3, -1, 1 and 3. The interval of interest is the
// middle one: x = -1 returns z2 and x = 1 returns z3, up to rounding.
double interpolate4(double z1, double z2, double z3, double z4, double x) noexcept {
    const double g1 = z3 + z2;
    const double g2 = z3 - z2;
    const double g3 = z4 + z1;
    const double g4 = (z4 - z1) / 3.0;
    const double a0 = 9.0 * g1 - g3;
    const double a1 = 9.0 * g2 - g4;
    const double a2 = g3 - g1;
    const double a3 = g4 - g2;
    return (a0 + x * (a1 + x * (a2 + x * a3))) * 0.0625;
}

// Number of powers of sin(modip) per longitude harmonic, starting with harmonic 0. Harmonic 0
// takes one coefficient per power and the others a cosine and sine pair: 12 + 2 * 32 = 76 for the
// first list, 7 + 2 * 21 = 49 for the second.
constexpr int kF2Orders[] = {12, 12, 9, 5, 2, 1, 1, 1, 1};
constexpr int kFm3Orders[] = {7, 8, 6, 3, 2, 1, 1};
// Indexed by month - 1: -1 from November to February, 1 from May to August, 0 between.
constexpr int kSeasonSign[12] = {-1, -1, 0, 0, 1, 1, 1, 1, 0, 0, -1, -1};

}  // namespace

// Fills degrees, radians, sines and cosines together so that they agree. profile_at reads all of
// these forms, and code that fills a Point by hand has to set each one.
Point Point::from_degrees(double lon_deg, double lat_deg) noexcept {
    Point p;
    p.lon_deg = lon_deg;
    p.lon_rad = lon_deg * kDegToRad;
    p.sin_lon = m::sin(p.lon_rad);
    p.cos_lon = m::cos(p.lon_rad);
    p.lat_deg = lat_deg;
    p.lat_rad = lat_deg * kDegToRad;
    p.sin_lat = m::sin(p.lat_rad);
    p.cos_lat = m::cos(p.lat_rad);
    return p;
}

double modip_degree(double lon_deg, double lat_deg) noexcept {
    // The poles return early, which keeps the row index f at 35 or less and the highest row read,
    // f + 3, at 38.
    if (lat_deg <= -90.0) return -90.0;
    if (lat_deg >= 90.0) return 90.0;
    // Columns are 10 degrees apart from -180 and wrap after 36: longitude 190 gives a = 37 and
    // column 1, the same as -170.
    const double a = (lon_deg + 180.0) / 10.0;
    const double g = std::floor(a);
    double turns = std::fmod(g, 36.0);
    if (turns < 0.0) turns += 36.0;
    const int c = static_cast<int>(turns);
    const double x_lon = 2.0 * (a - g) - 1.0;
    const double e = (lat_deg + 90.0) / 5.0;
    // The small offset puts a latitude on a grid line at the top of the cell below. Latitude 0
    // gives e = 18, f = 17 and x_lat = 1, which makes the interpolation return row f + 2 = 19.
    double f_floor = std::floor(e - 1e-6);
    if (f_floor < 0.0) f_floor = 0.0;
    const int f = static_cast<int>(f_floor);
    const double x_lat = 2.0 * (e - f_floor) - 1.0;
    const bool on_column = std::fabs(a - g) < 5e-11;
    const bool on_row = e - f_floor < 5e-11;
    // The grid carries a border, so grid node (f, c) is stored at [f + 1][c + 1] and the
    // four-point stencil can start one node earlier.
    const auto& grid = data::MODIP_GRID;
    if (on_column && on_row) return grid[f + 1][c + 1];
    auto column = [&](int j) {
        return interpolate4(grid[f][j], grid[f + 1][j], grid[f + 2][j], grid[f + 3][j], x_lat);
    };
    if (on_row) {
        return interpolate4(grid[f + 1][c], grid[f + 1][c + 1], grid[f + 1][c + 2], grid[f + 1][c + 3], x_lon);
    }
    if (on_column) return column(c + 1);
    // Interpolates along latitude in four neighbouring columns, then once across them.
    return interpolate4(column(c), column(c + 1), column(c + 2), column(c + 3), x_lon);
}

double legendre_expansion(const double* coefficients, std::size_t count, const int* order_list,
                          std::size_t orders, const double* sin_mu_powers, const double* sin_k_lon,
                          const double* cos_k_lon, double cos_lat) noexcept {
    // i walks the coefficients once through both loops, so their order has to match order_list. It
    // is compared with count before each read, which ends the sum early if the list is short.
    std::size_t i = 0;
    double value = 0.0;
    const int q0 = order_list[0];
    for (int n = 0; n < q0 && i < count; ++n, ++i) value += coefficients[i] * sin_mu_powers[n];
    double cos_lat_k = 1.0;
    for (std::size_t k = 1; k < orders; ++k) {
        // Harmonic k carries cos(latitude) to the power k, built up one factor per pass. The sine
        // and cosine arrays hold harmonic k at index k - 1.
        cos_lat_k *= cos_lat;
        const double c = cos_k_lon[k - 1];
        const double s = sin_k_lon[k - 1];
        for (int n = 0; n < order_list[k] && i + 1 < count; ++n, i += 2) {
            value += sin_mu_powers[n] * cos_lat_k * (coefficients[i] * c + coefficients[i + 1] * s);
        }
    }
    return value;
}

// Does the work that depends only on time and solar activity, so that profile_at is left with the
// geographic part. mu is the modified dip at the station, and the resulting az holds for the whole
// ray.
NequickModel NequickModel::build(const NequickGCoefficients& c, double mu, double utc_hours,
                                 std::uint8_t month) noexcept {
    NequickModel model;
    model.utc_hours = utc_hours;
    model.month = month;
    if (std::fabs(c.ai0) < 1e-7 && std::fabs(c.ai1) < 1e-7 && std::fabs(c.ai2) < 1e-7) {
        model.az = 63.7;
    } else {
        double az = c.ai0 + c.ai1 * mu + mu * (c.ai2 * mu);
        if (az < 0.0) az = 0.0;
        if (az > 400.0) az = 400.0;
        model.az = az;
    }
    // Equivalent sunspot number: practically 0 at az = 63.7 and about 329 at az = 400. With az at
    // least 0 the radicand stays above 95000, so the root is real.
    model.r12 = std::sqrt((model.az - 63.7) * 1123.6 + 167273.0) - 408.99;

    // Day of year approximated by the middle of the month: January counts as day 15.5 and June as
    // day 168, plus an offset for the hour.
    const double t = (18.0 - utc_hours) / 24.0 + (30.5 * month - 15.0);
    const double a = (0.9856 * t - 3.289) * kDegToRad;
    const double lambda_s =
        m::sin(2.0 * a) * 0.00034906585039886593 + ((a + 4.932893878081654) + m::sin(a) * 0.03344050846821135);
    model.sin_declination = 0.39782 * m::sin(lambda_s);
    model.cos_declination = std::sqrt(1.0 - model.sin_declination * model.sin_declination);

    const double angle = (15.0 * utc_hours - 180.0) * kDegToRad;
    // Indexed by harmonic number, so entry 0 is left unset and must not be read. Higher harmonics
    // come from the angle addition formulas instead of further sine calls.
    double sin_k[7];
    double cos_k[7];
    sin_k[1] = m::sin(angle);
    cos_k[1] = m::cos(angle);
    cos_k[2] = cos_k[1] * cos_k[1] - sin_k[1] * sin_k[1];
    sin_k[2] = 2.0 * sin_k[1] * cos_k[1];
    for (int k = 3; k <= 6; ++k) {
        sin_k[k] = sin_k[1] * cos_k[k - 1] + cos_k[1] * sin_k[k - 1];
        cos_k[k] = cos_k[1] * cos_k[k - 1] - sin_k[1] * sin_k[k - 1];
    }
    const double w = model.r12 / 100.0;
    const int mi = month - 1;
    auto evaluate = [&](const double* low, const double* high, int harmonics) {
        double cj[13];
        // Linear in w between the low and high activity tables: r12 = 50 averages them, and r12 =
        // 150 extrapolates to -0.5 * low + 1.5 * high. Thirteen entries hold one constant and six
        // sine and cosine pairs, the largest case used.
        for (int j = 0; j <= 2 * harmonics; ++j) cj[j] = (1.0 - w) * low[j] + w * high[j];
        double value = cj[0];
        for (int k = 1; k <= harmonics; ++k) value += cj[2 * k - 1] * sin_k[k] + cj[2 * k] * cos_k[k];
        return value;
    };
    for (std::size_t row = 0; row < kF2Coefficients; ++row) {
        model.f2[row] = evaluate(data::CCIR_F2[mi][0][row], data::CCIR_F2[mi][1][row], 6);
    }
    for (std::size_t row = 0; row < kFm3Coefficients; ++row) {
        model.fm3[row] = evaluate(data::CCIR_FM3[mi][0][row], data::CCIR_FM3[mi][1][row], 4);
    }
    return model;
}

// Builds the vertical density profile over one point: critical frequencies first, then peak
// heights, layer thicknesses, amplitudes and the topside scale. The order matters, since each step
// reads results of the ones before it.
Profile NequickModel::profile_at(const Point& point) const noexcept {
    Profile p;
    const double mu = modip_degree(point.lon_deg, point.lat_deg);
    double lt = point.lon_deg / 15.0 + utc_hours;
    if (lt < 0.0) {
        lt += 24.0;
    } else if (lt >= 24.0) {
        lt -= 24.0;
    }

    // Solar zenith angle and its effective value near the terminator.
    const double cos_chi = point.sin_lat * sin_declination +
                           point.cos_lat * cos_declination * m::cos((12.0 - lt) * kPi / 12.0);
    const double chi = m::atan2(std::sqrt(1.0 - cos_chi * cos_chi), cos_chi) * kRadToDeg;
    const double p_arg = 20.0 - 0.2 * chi;
    // The two fixed values are 0.24 times the ones clipped_exp returns beyond its limits.
    const double p_exp = p_arg > 80.0 ? 1.329744e34 : (p_arg < -80.0 ? 4.33176e-36 : 0.24 * m::exp(p_arg));
    const double e_chi = clipped_exp(12.0 * (chi - 86.23292796211615));
    // By day this is chi itself; past about 86.2 degrees it bends to a value just under 90. At chi
    // = 100, p_exp is 0.24 and chi_eff is 89.76. Its cosine therefore stays positive for the
    // logarithm below.
    const double chi_eff = (chi + (90.0 - p_exp) * e_chi) / (e_chi + 1.0);

    const double ee = clipped_exp(0.3 * point.lat_deg);
    // The quotient runs from -1 in the far south through 0 at the equator to 1 in the far north,
    // which reverses the season between hemispheres.
    const double season = kSeasonSign[month - 1] * (ee - 1.0) / (ee + 1.0);
    // Raises the cosine to the power 0.3.
    const double c_exp = clipped_exp(0.3 * profile_log(m::cos(chi_eff * kDegToRad)));
    const double fo_e_core = std::sqrt(std::sqrt(az)) * (1.112 - 0.019 * season) * c_exp;
    // The added 0.49 keeps the E layer's critical frequency at 0.7 or more, including at night.
    const double fo_e = std::sqrt(fo_e_core * fo_e_core + 0.49);

    // Map values at the point.
    double powers[12];
    const double s = m::sin(mu * kDegToRad);
    powers[0] = 1.0;
    powers[1] = s;
    // Twelve powers cover the longest entry in the order lists. Tiny ones are set to zero so that
    // later products do not run into denormals.
    for (int n = 2; n < 12; ++n) {
        powers[n] = powers[n - 1] * s;
        if (std::fabs(powers[n]) <= 1e-30) powers[n] = 0.0;
    }
    // Unlike the arrays in build, index k here holds harmonic k + 1, as legendre_expansion
    // expects.
    double sin_k[8];
    double cos_k[8];
    sin_k[0] = point.sin_lon;
    cos_k[0] = point.cos_lon;
    double k_lon = point.lon_rad;
    for (int k = 1; k < 8; ++k) {
        k_lon += point.lon_rad;
        sin_k[k] = m::sin(k_lon);
        cos_k[k] = m::cos(k_lon);
    }
    const double fo_f2 = legendre_expansion(f2, kF2Coefficients, kF2Orders, std::size(kF2Orders), powers, sin_k,
                                            cos_k, point.cos_lat);
    double m3000 = legendre_expansion(fm3, kFm3Coefficients, kFm3Orders, std::size(kFm3Orders), powers, sin_k,
                                      cos_k, point.cos_lat);
    // Holds 1.2967 * m2 - 1 above zero in the peak height formula.
    if (m3000 < 1.0) m3000 = 1.0;

    // The F1 layer exists only when fo_e exceeds about 2, at 1.4 times fo_e. The next steps remove
    // it if it falls below fo_e and scale it by 0.85 if it comes above 0.85 * fo_f2. With fo_e = 3
    // it is 4.2 for fo_f2 = 8, but 3.57 for fo_f2 = 4.
    double fo_f1 = join(1.4 * fo_e, 0.0, 1000.0, fo_e - 2.0);
    fo_f1 = fo_f1 / (1.0 + clipped_exp(1000.0 * (fo_e - fo_f1)));
    const double e_f1 = clipped_exp(60.0 * (0.85 * fo_f2 - fo_f1));
    fo_f1 = (0.85 * fo_f1 + fo_f1 * e_f1) / (e_f1 + 1.0);
    if (fo_f1 < 1e-6) fo_f1 = 0.0;

    // Peak densities in units of 1e11 electrons per cubic metre: a critical frequency of 10 gives
    // 12.4.
    const double nm_e = fo_e * (fo_e * 0.124);
    const double nm_f2 = fo_f2 * (fo_f2 * 0.124);
    const double nm_f1 = fo_f1 * (fo_f1 * 0.124);

    double delta_m = -0.012;
    if (fo_e >= 1e-30) {
        const double r = fo_f2 / fo_e;
        // join stops the frequency ratio from dropping noticeably below 1.75, which keeps the
        // denominator near 0.535 or larger.
        delta_m += 0.253 / (join(r, 1.75, 20.0, r - 1.75) - 1.215);
    }
    const double m2 = m3000 * m3000;
    p.hm_f2 = m3000 * 1490.0 * std::sqrt((0.0196 * m2 + 1.0) / (1.2967 * m2 - 1.0)) / (m3000 + delta_m) - 176.0;
    p.hm_e = 120.0;
    p.hm_f1 = (p.hm_f2 + 120.0) * 0.5;
    // Each layer has its own thickness above and below its peak. The lower limit of 7 stops the E
    // layer from collapsing when the F1 peak comes close to 120 km.
    p.b1_top = 0.3 * (p.hm_f2 - p.hm_f1);
    p.b1_bot = 0.5 * (p.hm_f1 - 120.0);
    p.be_top = std::max(p.b1_bot, 7.0);
    p.be_bot = 5.0;
    p.b2_bot = 0.385 * nm_f2 /
               (0.01 * clipped_exp(0.857 * profile_log(fo_f2 * fo_f2) - 3.467 + 2.02 * profile_log(m3000)));

    p.a1 = 4.0 * nm_f2;
    // The F2 layer's share at the E peak, times 4 to match amplitudes. Subtracting it makes the
    // sum of layers, not the E layer alone, meet nm_e.
    const double f2_at_e = 4.0 * epstein_f2(p.a1, p.hm_f2, p.b2_bot, 120.0);
    double a3a = 4.0 * nm_e - f2_at_e;
    double a2a = 0.0;
    if (fo_f1 >= 0.5) {
        const double be = p.hm_f1 < 120.0 ? p.be_bot : p.be_top;
        const double b1 = p.hm_f1 > 120.0 ? p.b1_bot : p.b1_top;
        const double f2_at_f1 = 4.0 * epstein_f2(p.a1, p.hm_f2, p.b2_bot, p.hm_f1);
        // The E and F1 layers overlap, so each amplitude depends on the other. Five alternating
        // passes settle them, with no convergence test; changing the count changes the results.
        for (int i = 0; i < 5; ++i) {
            a2a = 4.0 * nm_f1 - f2_at_f1 - 4.0 * epstein(a3a, 120.0, be, p.hm_f1);
            // Keeps the F1 amplitude from sinking much below 0.8 * nm_f1 when its neighbours
            // already supply the density.
            a2a = join(a2a, 0.8 * nm_f1, 1.0, a2a - 0.8 * nm_f1);
            a3a = 4.0 * nm_e - f2_at_e - 4.0 * epstein(a2a, p.hm_f1, b1, 120.0);
        }
    }
    p.a2 = a2a;
    p.a3 = join(a3a, 0.05, 60.0, a3a - 0.005);

    double k;
    // The topside shape factor follows one formula from April to September and another for the
    // rest of the year.
    if (month >= 4 && month <= 9) {
        k = 6.705 - 0.014 * r12 - 0.008 * p.hm_f2;
    } else {
        const double ratio = p.hm_f2 / p.b2_bot;
        k = -7.77 + 0.097 * (ratio * ratio) + 0.153 * nm_f2;
    }
    // These two joins confine k softly to about 2 to 8.
    k = join(k, 2.0, 1.0, k - 2.0);
    k = join(8.0, k, 1.0, k - 8.0);
    const double h_a = k * p.b2_bot;
    const double x = (h_a - 150.0) / 100.0;
    // Topside scale: an h_a of 150 makes x zero and h0 = 150 / 1.424472, about 105.3 km.
    p.h0 = h_a / ((0.041163 * x - 0.183981) * x + 1.424472);
    return p;
}

double bottom_side(const Profile& p, double h) noexcept {
    // Below 100 km the layers are evaluated at 100 km, and the tail at the end of the function
    // carries the density downward from there.
    const double hh = std::max(h, 100.0);
    const double alpha2 = (hh - p.hm_f2) / p.b2_bot;
    // Grows to exp(10) at the F2 peak, where it drives the other layers' arguments far out and
    // removes them. With peaks at 300 and 210 km, alpha1 at 300 km is 90 / 27 * 22026, far past
    // the cut-off of 25, and the F2 term alone gives nm_f2.
    const double fade = m::exp(10.0 / (std::fabs(hh - p.hm_f2) + 1.0));
    const double b1 = h > p.hm_f1 ? p.b1_top : p.b1_bot;
    const double be = h > 120.0 ? p.be_top : p.be_bot;
    const double alpha1 = (hh - p.hm_f1) / b1 * fade;
    const double alpha3 = (hh - 120.0) / be * fade;

    // One exponential per layer; a term beyond |alpha| = 25 is dropped.
    double s[3] = {0.0, 0.0, 0.0};
    double ex[3] = {0.0, 0.0, 0.0};
    const double amplitude[3] = {p.a1, p.a2, p.a3};
    const double alpha[3] = {alpha2, alpha1, alpha3};
    for (int i = 0; i < 3; ++i) {
        if (std::fabs(alpha[i]) <= 25.0) {
            ex[i] = m::exp(alpha[i]);
            const double d = 1.0 + ex[i];
            s[i] = amplitude[i] * ex[i] / (d * d);
        }
    }
    if (h >= 100.0) return (s[0] + s[1] + s[2]) * 1e11;

    const double thickness[3] = {p.b2_bot, b1, be};
    double ds = 0.0;
    for (int i = 0; i < 3; ++i) {
        // Derivative of each Epstein layer with respect to height, using the same cut-off as the
        // sum so that dropped terms stay out of both.
        if (std::fabs(alpha[i]) <= 25.0) ds += s[i] * ((1.0 - ex[i]) / (1.0 + ex[i]) / thickness[i]);
    }
    const double sum = s[0] + s[1] + s[2];
    // Matches the tail to the logarithmic slope at 100 km over a 10 km scale. At h = 100, z is 0
    // and q is 1, so the exponent vanishes and the density joins without a jump.
    const double bc = 1.0 - 10.0 * ds / sum;
    const double z = (h - 100.0) / 10.0;
    // The limits are swapped relative to clipped_exp because the exponent is -z.
    const double q = z < -80.0 ? kExpHigh : (z > 80.0 ? kExpLow : m::exp(-z));
    return sum * clipped_exp(1.0 - (bc * z + q)) * 1e11;
}

double top_side(const Profile& p, double h) noexcept {
    const double dh = h - p.hm_f2;
    const double g = dh * 0.125;
    // The scale grows with distance from the peak, starting at h0, so the density falls more
    // slowly higher up.
    const double z = dh / (p.h0 * (g * 100.0 / (g + p.h0 * 100.0) + 1.0));
    const double e = clipped_exp(z);
    // Taking the peak from bottom_side makes the two halves agree at hm_f2: there e is 1 and 4 *
    // peak / 4 is the peak.
    const double peak = bottom_side(p, p.hm_f2);
    // For such large e the 1 in the denominator no longer matters, and the quotient reduces to 1 /
    // e.
    if (e == kExpHigh || e > 1e11) return 4.0 * peak / e;
    const double d = e + 1.0;
    return 4.0 * peak * e / (d * d);
}

double electron_density(const Profile& p, double h) noexcept {
    return h <= p.hm_f2 ? bottom_side(p, h) : top_side(p, h);
}

namespace {

// Standard 15-point Kronrod nodes (non-negative half) and weights, with the
// 7-point Gauss weights of the odd-position nodes.
constexpr double kXk[8] = {0.991455371120812639206854697526329, 0.949107912342758524526189684047851,
                           0.864864423359769072789712788640926, 0.741531185599394439863864773280788,
                           0.586087235467691130294144845693013, 0.405845151377397166906606412076961,
                           0.207784955007898467600689403773245, 0.0};
constexpr double kWk[8] = {0.022935322010529224963732008058970, 0.063092092629978553290700663189204,
                           0.104790010322250183839876322541518, 0.140653259715525918745189590510238,
                           0.169004726639267902826583426598550, 0.190350578064785409913256402421014,
                           0.204432940075298892414161999234649, 0.209482141084727828012999174891714};
constexpr double kWg[4] = {0.129484966168869693270611432679082, 0.279705391489276667901467771423780,
                           0.381830050505118944950369775488975, 0.417959183673469387755102040816327};

// Bounds the bisection; at this depth integrate accepts its current estimate even if the tolerance
// is not met.
constexpr int kMaxDepth = 50;

// The ray and the model that the quadrature evaluates the density along.
struct Integrator {
    // Borrowed, so the model must outlive the integrator. It is read only for slanted rays.
    const NequickModel* model = nullptr;
    bool vertical = false;
    Profile vertical_profile;  // the profile above the station, vertical rays only
    // Perigee radius in km: the ray's closest distance to the Earth's centre. The fields after it
    // give the perigee's position and the azimuth there towards the satellite.
    double rp = 0.0;
    double lat_p_deg = 0.0;
    double lat_p_rad = 0.0;
    double sin_lat_p = 0.0;
    double cos_lat_p = 1.0;
    double lon_p_deg = 0.0;
    double lon_p_rad = 0.0;
    double sin_lon_p = 0.0;
    double cos_lon_p = 1.0;
    double sin_az_p = 0.0;
    double cos_az_p = 1.0;

    // The meaning of s depends on the ray: height in km when vertical, otherwise signed distance
    // in km from the perigee, positive towards the satellite.
    double density(double s) const noexcept {
        if (vertical) return electron_density(vertical_profile, s);
        // The angle chi at the Earth's centre between perigee and sample has tangent s / rp, so a
        // negative s lands on the opposite side of the perigee.
        const double t = s / rp;
        const double cos_chi = 1.0 / std::sqrt(t * t + 1.0);
        const double radius = std::sqrt(s * s + rp * rp);
        const double sin_chi = t * cos_chi;
        const double sin_lat = sin_lat_p * cos_chi + cos_az_p * (cos_lat_p * sin_chi);
        const double cos_lat = std::sqrt(1.0 - sin_lat * sin_lat);
        const double h = radius < kEarthRadiusKm ? 0.0 : radius - kEarthRadiusKm;
        const double lat = m::atan2(sin_lat, cos_lat);
        const double lon =
            m::atan2(cos_lat_p * (sin_az_p * sin_chi), cos_chi - sin_lat_p * sin_lat) + lon_p_rad;
        Point point;
        point.lat_rad = lat;
        point.lat_deg = lat * kRadToDeg;
        point.sin_lat = sin_lat;
        point.cos_lat = cos_lat;
        point.lon_rad = lon;
        point.lon_deg = lon * kRadToDeg;
        point.sin_lon = m::sin(lon);
        point.cos_lon = m::cos(lon);
        // Every slanted sample builds a whole profile, which makes the number of samples the main
        // cost of a ray.
        return electron_density(model->profile_at(point), h);
    }

    // Adaptive Gauss-Kronrod quadrature: 15 samples give the estimate k, seven of them give g, and
    // their difference serves as the error measure.
    double integrate(double a, double b, double tolerance, int depth) const noexcept {
        // An infinite end can only give a non-finite integral: stop here
        // instead of bisecting to the depth limit.
        if (!std::isfinite(a) || !std::isfinite(b)) return std::numeric_limits<double>::quiet_NaN();
        const double mid = (a + b) / 2.0;
        const double half = (b - a) / 2.0;
        double sum_k = 0.0;
        double sum_g = 0.0;
        for (int i = 0; i < 15; ++i) {
            // Nodes run from left to right, so the stored half is read forwards up to the centre
            // at i = 7 and backwards after it.
            const double x = i < 7 ? -kXk[i] : (i == 7 ? 0.0 : kXk[14 - i]);
            const double w_k = i < 8 ? kWk[i] : kWk[14 - i];
            const double y = density(mid + half * x);
            sum_k += w_k * y;
            // The Gauss nodes are those with odd i: 1, 3, 5 and 7 use weights 0 to 3, and 9, 11
            // and 13 use weights 2, 1 and 0.
            if (i % 2 == 1) {
                const int g = i < 8 ? (i - 1) / 2 : (13 - i) / 2;
                sum_g += kWg[g] * y;
            }
        }
        const double k = half * sum_k;
        const double g = half * sum_g;
        // A non-finite estimate stays non-finite however it is split.
        if (!std::isfinite(k) || !std::isfinite(g)) return std::numeric_limits<double>::quiet_NaN();
        // The tolerance serves first as a relative and then as an absolute limit. When both
        // estimates are zero the quotient is NaN and fails its test, and the absolute test ends
        // the recursion.
        if (std::fabs((k - g) / k) <= tolerance || depth >= kMaxDepth || std::fabs(k - g) <= tolerance) return k;
        return integrate(a, a + half, tolerance, depth + 1) + integrate(a + half, b, tolerance, depth + 1);
    }
};

// The segment between signed distances a and b along a descending ray (from
// the perigee towards the satellite), cut at the perigee and at the 1000 km
// and 2000 km heights on either side; pieces below 1000 km take the fine
// tolerance.
double integrate_descending(const Integrator& ray, double a, double b, double fine, double coarse) noexcept {
    // If the satellite comes before the perigee, a is larger than b; sorting them keeps the
    // content positive.
    const double lo = std::min(a, b);
    const double hi = std::max(a, b);
    const double rp2 = ray.rp * ray.rp;
    // Room for the worst case: two ends, two cuts for each of the two heights, and the perigee.
    double cuts[7];
    int n = 0;
    cuts[n++] = lo;
    auto add_pair = [&](double r2) {
        // A ray whose perigee lies on or above this shell does not cross it, so there is nothing
        // to cut.
        if (r2 <= rp2) return;
        const double d = std::sqrt(r2 - rp2);
        if (-d > lo && -d < hi) cuts[n++] = -d;
        if (d > lo && d < hi) cuts[n++] = d;
    };
    // Squared radii of the shells: (6371.2 + 2000)^2 here and (6371.2 + 1000)^2 next.
    add_pair(70076989.44);
    add_pair(54334589.44);
    if (lo < 0.0 && hi > 0.0) cuts[n++] = 0.0;
    cuts[n++] = hi;
    for (int i = 1; i < n; ++i) {
        for (int k = i; k > 0 && cuts[k] < cuts[k - 1]; --k) std::swap(cuts[k], cuts[k - 1]);
    }
    double sum = 0.0;
    for (int i = 0; i + 1 < n; ++i) {
        const double far = std::max(std::fabs(cuts[i]), std::fabs(cuts[i + 1]));
        // Judged by the piece's farther end. The small allowance absorbs rounding when a cut made
        // at the 1000 km shell is squared again.
        const bool low = far * far + rp2 <= 54334589.44 * (1.0 + 1e-12);
        sum += ray.integrate(cuts[i], cuts[i + 1], low ? fine : coarse, 0);
    }
    return sum;
}

double normalise_longitude(double lon_deg) noexcept {
    // Maps any finite longitude into one turn from 0: -90 becomes 270, and -400 goes through -40
    // to 320.
    double l = std::fmod(lon_deg + 360.0, 360.0);
    if (l < 0.0) l += 360.0;
    return l;
}

}  // namespace

std::expected<double, error::Error> nequick_g_stec_tecu(const NequickGCoefficients& c, const NequickGInput& in) {
    constexpr const char* kNotFinite = "not finite";
    constexpr const char* kOutOfRange = "out of range";
    if (!std::isfinite(c.ai0)) return refuse("ai0", kNotFinite);
    if (!std::isfinite(c.ai1)) return refuse("ai1", kNotFinite);
    if (!std::isfinite(c.ai2)) return refuse("ai2", kNotFinite);
    if (!std::isfinite(in.utc_hours)) return refuse("utc_hours", kNotFinite);
    if (!std::isfinite(in.station_lon_deg)) return refuse("station_lon_deg", kNotFinite);
    if (!std::isfinite(in.station_lat_deg)) return refuse("station_lat_deg", kNotFinite);
    if (!std::isfinite(in.station_height_m)) return refuse("station_height_m", kNotFinite);
    if (!std::isfinite(in.satellite_lon_deg)) return refuse("satellite_lon_deg", kNotFinite);
    if (!std::isfinite(in.satellite_lat_deg)) return refuse("satellite_lat_deg", kNotFinite);
    if (!std::isfinite(in.satellite_height_m)) return refuse("satellite_height_m", kNotFinite);
    if (in.month < 1 || in.month > 12) return refuse("month", kOutOfRange);
    if (in.utc_hours < 0.0 || in.utc_hours > 24.0) return refuse("utc_hours", kOutOfRange);
    if (std::fabs(in.station_lat_deg) > 90.0) return refuse("station_lat_deg", kOutOfRange);
    if (std::fabs(in.satellite_lat_deg) > 90.0) return refuse("satellite_lat_deg", kOutOfRange);

    const double lon1 = normalise_longitude(in.station_lon_deg);
    const double lon2 = normalise_longitude(in.satellite_lon_deg);
    const double lat1 = in.station_lat_deg;
    const double lat2 = in.satellite_lat_deg;
    const double h1 = in.station_height_m * 0.001;
    const double h2 = in.satellite_height_m * 0.001;
    const double r1 = h1 + kEarthRadiusKm;
    const double r2 = h2 + kEarthRadiusKm;

    // The activity level comes from the station's modified dip alone; the satellite's position
    // does not affect the model.
    const NequickModel model = NequickModel::build(c, modip_degree(lon1, lat1), in.utc_hours, in.month);
    Integrator ray;
    ray.model = &model;
    ray.vertical = std::fabs(lat2 - lat1) < 1e-5 && std::fabs(lon2 - lon1) < 1e-5;
    // A ray pointing below the station's horizon that stays above the
    // surface (a limb or occultation geometry) reaches its perigee ahead of
    // the station; whether the satellite lies beyond that perigee decides on
    // which side of it the station sits.
    bool descending = false;
    bool crosses_perigee = false;

    if (!ray.vertical) {
        const double phi1 = lat1 * kDegToRad;
        const double phi2 = lat2 * kDegToRad;
        const double lam1 = lon1 * kDegToRad;
        const double lam2 = lon2 * kDegToRad;
        const double dlam = lam2 - lam1;
        const double sin_phi1 = m::sin(phi1);
        const double cos_phi1 = m::cos(phi1);
        const double sin_phi2 = m::sin(phi2);
        const double cos_phi2 = m::cos(phi2);
        const double cos_delta = sin_phi1 * sin_phi2 + cos_phi1 * cos_phi2 * m::cos(dlam);
        const double sin_delta = std::sqrt(1.0 - cos_delta * cos_delta);
        // Zenith angle of the satellite at the station; above pi/2 the satellite is below the
        // horizon.
        const double zeta = m::atan2(sin_delta, cos_delta - r1 / r2);
        const double rp = r1 * m::sin(zeta);
        if (std::fabs(zeta) > kHalfPi && rp < kEarthRadiusKm) {
            return refuse("nequick_g_ray", "line of sight below the surface");
        }
        // A line passing this close to the Earth's centre is taken as vertical, since the slant
        // formulas divide by rp.
        if (rp < 0.1) {
            ray.vertical = true;
        } else {
            descending = std::fabs(zeta) > kHalfPi;
            // The perigee lies zeta - pi/2 ahead as seen from the Earth's centre, so the ray
            // passes it only if the satellite's central angle is larger.
            crosses_perigee = descending && m::atan2(sin_delta, cos_delta) > std::fabs(zeta) - kHalfPi;
            const double cos_sigma = (sin_phi2 - sin_phi1 * cos_delta) / sin_delta / cos_phi1;
            // Central angle from the perigee to the station. It is 30 degrees for a zenith angle
            // of 60, and negative when the perigee lies ahead.
            const double psi = kHalfPi - zeta;
            const double sin_psi = m::sin(psi);
            const double cos_psi = m::cos(psi);
            const double sin_lat_p = sin_phi1 * cos_psi - cos_sigma * (cos_phi1 * sin_psi);
            const double cos_lat_p = std::sqrt(1.0 - sin_lat_p * sin_lat_p);
            const double lat_p = m::atan2(sin_lat_p, cos_lat_p);
            const double lon_p =
                lam1 + m::atan2(-(cos_phi2 * m::sin(dlam) / sin_delta) * sin_psi / cos_lat_p,
                                (cos_psi - sin_phi1 * sin_lat_p) / cos_phi1 / cos_lat_p);
            ray.rp = rp;
            ray.lat_p_rad = lat_p;
            ray.lat_p_deg = lat_p * kRadToDeg;
            ray.sin_lat_p = sin_lat_p;
            ray.cos_lat_p = cos_lat_p;
            ray.lon_p_rad = lon_p;
            ray.lon_p_deg = lon_p * kRadToDeg;
            ray.sin_lon_p = m::sin(lon_p);
            ray.cos_lon_p = m::cos(lon_p);
            // At a pole the general azimuth formula would divide by a vanishing cosine. Each
            // direction from the north pole points south, hence -1, and the reverse holds at the
            // south pole.
            if (std::fabs(std::fabs(ray.lat_p_deg) - 90.0) < 1e-10) {
                ray.sin_az_p = 0.0;
                ray.cos_az_p = lat_p > 0.0 ? -1.0 : 1.0;
            } else {
                const double cos_psi2 =
                    sin_phi2 * sin_lat_p + cos_phi2 * cos_lat_p * m::cos(lam2 - lon_p);
                const double sin_psi2 = std::sqrt(1.0 - cos_psi2 * cos_psi2);
                ray.sin_az_p = cos_phi2 * m::sin(lam2 - lon_p) / sin_psi2;
                ray.cos_az_p = (sin_phi2 - sin_lat_p * cos_psi2) / (cos_lat_p * sin_psi2);
            }
        }
    }

    // Integration starts no lower than the surface, while r1 above keeps the station's actual
    // height for the ray geometry.
    const double h_start = std::max(h1, 0.0);
    double start;
    double end;
    double at_1000;
    double at_2000;
    if (ray.vertical) {
        // The profile above the station does not change with height.
        ray.vertical_profile = model.profile_at(Point::from_degrees(lon1, lat1));
        start = h_start;
        end = h2;
        at_1000 = 1000.0;
        at_2000 = 2000.0;
    } else {
        const double rp2 = ray.rp * ray.rp;
        const double r_start = h_start + kEarthRadiusKm;
        // Distances from the perigee by Pythagoras. The absolute value covers a station at the
        // perigee itself, where rounding can make the difference slightly negative.
        start = std::sqrt(std::fabs(r_start * r_start - rp2));
        end = std::sqrt(std::fabs(r2 * r2 - rp2));
        at_1000 = std::sqrt(std::fabs(54334589.44 - rp2));
        at_2000 = std::sqrt(std::fabs(70076989.44 - rp2));
    }

    constexpr double kFine = 0.001;
    constexpr double kCoarse = 0.01;
    double integral;
    if (descending) {
        // The azimuth at the perigee points to the satellite, so a station on the far side gets a
        // negative distance and one on the same side a positive distance.
        integral = integrate_descending(ray, crosses_perigee ? -start : start, end, kFine, kCoarse);
    } else if (h2 <= 1000.0) {
        // From here on height increases all along the ray, so it can be split at the fixed heights
        // of 1000 and 2000 km. Separate pieces let the dense lower part use the finer tolerance.
        integral = ray.integrate(start, end, kFine, 0);
    } else if (h2 <= 2000.0) {
        if (h_start >= 1000.0) {
            integral = ray.integrate(start, end, kFine, 0);
        } else {
            integral = ray.integrate(start, at_1000, kFine, 0);
            integral += ray.integrate(at_1000, end, kCoarse, 0);
        }
    } else if (h_start >= 2000.0) {
        integral = ray.integrate(start, end, kCoarse, 0);
    } else if (h_start >= 1000.0) {
        integral = ray.integrate(start, at_2000, kCoarse, 0);
        integral += ray.integrate(at_2000, end, kCoarse, 0);
    } else {
        integral = ray.integrate(start, at_1000, kFine, 0);
        integral += ray.integrate(at_1000, at_2000, kCoarse, 0);
        integral += ray.integrate(at_2000, end, kCoarse, 0);
    }
    // The integral is in electrons per cubic metre times km. One km is 1e3 m and one TEC unit 1e16
    // per square metre, hence 1e13: a density of 1e12 over 300 km gives 30 units.
    const double stec = integral / 1e13;
    if (!std::isfinite(stec)) return refuse("nequick_g_stec_tecu", kNotFinite);
    return stec;
}

std::expected<double, error::Error> nequick_g_delay_m(const NequickGCoefficients& c, const NequickGInput& in,
                                                      double frequency_hz) {
    // Checked before the costly integration. NaN and infinity are reported as "not positive" here,
    // too.
    if (!(std::isfinite(frequency_hz) && frequency_hz > 0.0)) return refuse("frequency_hz", "not positive");
    auto stec = nequick_g_stec_tecu(c, in);
    if (!stec) return std::unexpected(std::move(stec.error()));
    // Thirty units at 1.57542 GHz come to about 4.87 m.
    const double delay = kTecToDelay / (frequency_hz * frequency_hz) * *stec;
    if (!std::isfinite(delay)) return refuse("nequick_g_delay_m", "not finite");
    return delay;
}

}  // namespace nequick_g
}  // namespace veldrian_core::ionex
