/*
 * Evaluates a natural logarithm as a series in four-double arithmetic and inverts the
 * complementary error function on top of it. Sums and products of two doubles yield a rounded
 * result plus its rounding error, and a four-level accumulator gathers both into a Quad. The
 * inverse makes a first estimate, which needs the logarithm only in the tails, then corrects it
 * against math::erfc and math::exp. The error terms depend on the operations running in the
 * written order.
 */
#include "astro/math/special.hpp"

#include <bit>
#include <cmath>
#include <cstdint>

#include "astro/math/elementary.hpp"

namespace veldrian_core::astro::math::special {

namespace {

struct Sum {
    double s;
    double e;
};

// Gives the rounded sum and the error of that rounding, whichever operand is larger. Algebraically
// the error expression is zero, so letting a compiler reassociate it would wipe the result out.
Sum two_sum(double a, double b) {
    const double s = a + b;
    const double bb = s - a;
    return {s, (a - (s - bb)) + (b - bb)};
}

struct Split {
    double hi;
    double lo;
};

// Cuts a into two halves short enough that the product of any two halves is exact; the multiplier
// is 2^27 + 1.
Split split(double a) {
    const double t = 134217729.0 * a;
    const double hi = t - (t - a);
    return {hi, a - hi};
}

Sum two_prod(double a, double b) {
    const double p = a * b;
    const Split x = split(a);
    const Split y = split(b);
    const double e = (((x.hi * y.hi - p) + x.hi * y.lo) + x.lo * y.hi) + x.lo * y.lo;
    return {p, e};
}

// Four accumulation levels: a term added at level L passes its rounding
// error on to level L+1; the last level drops its errors.
struct Cascade {
    std::array<double, 4> acc{};

    // Adding 1 and then 2^-60 leaves 1 in level 0, because the sum rounds back to 1, and hands
    // 2^-60 down to level 1.
    void add(double term, int level = 0) {
        if (level == 3) {
            acc[3] = acc[3] + term;
            return;
        }
        const Sum r = two_sum(acc[level], term);
        acc[level] = r.s;
        add(r.e, level + 1);
    }
};

}  // namespace

Quad Quad::mul(const Quad& a, const Quad& b) {
    Cascade k;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            const Sum p = two_prod(a.c[i], b.c[j]);
            k.add(p.s);
            k.add(p.e);
        }
    }
    return Quad{k.acc};
}

Quad Quad::scale(const Quad& a, double y) {
    Cascade k;
    for (int j = 0; j < 4; ++j) {
        const Sum p = two_prod(y, a.c[j]);
        k.add(p.s);
        k.add(p.e);
    }
    return Quad{k.acc};
}

Quad operator+(const Quad& a, const Quad& b) {
    Cascade k;
    k.acc = a.c;
    for (double t : b.c) k.add(t);
    return Quad{k.acc};
}

double portable_log(double x) {
    if (!std::isfinite(x) || x <= 0.0) return math::log(x);
    if (x == 1.0) return 0.0;
    std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
    int k = 0;
    if ((bits >> 52) == 0) {  // subnormal (the sign bit is clear here)
        bits = std::bit_cast<std::uint64_t>(x * 0x1p54);
        // 1077 is the exponent bias 1023 plus the 54 of the scaling: 2^-1074 becomes 2^-1020 with
        // exponent field 3, and 3 - 1077 gives k = -1074.
        k = static_cast<int>(bits >> 52) - 1077;
    } else {
        k = static_cast<int>(bits >> 52) - 1023;
    }
    const double m = std::bit_cast<double>((bits & 0x000fffffffffffffULL) | 0x3ff0000000000000ULL);
    // With x = m * 2^k and m in [1, 2), ln m = 2(s + s^3/3 + s^5/5 + ...), where s is at most 1/3.
    // For x = 10, k is 3, m is 1.25 and s is 1/9.
    const double s = (m + (-1.0)) / (m + 1.0);
    const double big_s = s * s;

    constexpr double kTiny = 0x1p-112;
    const Quad sq{{big_s, 0.0, 0.0, 0.0}};
    Quad power = Quad::mul(Quad{{s, 0.0, 0.0, 0.0}}, sq);
    Quad term = Quad::scale(power, 0.3333333333333333);
    Quad sum = Quad{{s, 0.0, 0.0, 0.0}} + term;
    if (!(std::fabs(term.c[0]) < kTiny)) {
        // s^2 is at most 1/9, so the terms shrink about ninefold each time and the break comes
        // long before the cap, near denominator 67 at the latest.
        for (int denom = 5; denom <= 601; denom += 2) {
            power = Quad::mul(power, sq);
            term = Quad::scale(power, 1.0 / static_cast<double>(denom));
            sum = sum + term;
            if (std::fabs(term.c[0]) < kTiny) break;
        }
    }
    const Quad lnm = Quad::scale(sum, 2.0);
    const Quad ln2{{0x1.62e42fee00000p-1, 0x1.a39ef35793c76p-33, 0x1.cc01f97b57a08p-87, -0x1.979b31ace93a5p-141}};
    const Quad kln2 = Quad::scale(ln2, static_cast<double>(k));
    const Quad r = lnm + kln2;
    return ((r.c[0] + r.c[1]) + r.c[2]) + r.c[3];
}

std::optional<double> erfc_inv_raw(double x) {
    constexpr double a1 = -39.69683028665376, a2 = 220.9460984245205, a3 = -275.9285104469687,
                     a4 = 138.357751867269, a5 = -30.66479806614716, a6 = 2.506628277459239;
    constexpr double b1 = -54.47609879822406, b2 = 161.5858368580409, b3 = -155.6989798598866,
                     b4 = 66.80131188771972, b5 = -13.28068155288572;
    constexpr double c1 = -0.007784894002430293, c2 = -0.3223964580411365, c3 = -2.400758277161838,
                     c4 = -2.549732539343734, c5 = 4.374664141464968, c6 = 2.938163982698783;
    constexpr double d1 = 0.007784695709041462, d2 = 0.3224671290700398, d3 = 2.445134137142996,
                     d4 = 3.754408661907416;
    constexpr double kInvSqrt2 = 0.7071067811865476;
    constexpr double kInvSqrt2Pi = 0.3989422804014327;

    const double c = x * 0.5;
    const double p = 1.0 - c;
    if (!std::isfinite(p) || p < 0.0) return std::nullopt;
    // Refuses x <= 0, and also a positive x so small that 1 - x/2 rounds to 1.
    if (!(p < 1.0)) return std::nullopt;

    auto tail_num = [&](double q) { return ((((c1 * q + c2) * q + c3) * q + c4) * q + c5) * q + c6; };
    auto tail_den = [&](double q) { return ((((d1 * q + d2) * q + d3) * q + d4) * q) + 1.0; };
    double z = 0.0;
    if (p < 0.02425) {
        const double q = std::sqrt(portable_log(p) * (-2.0));
        z = tail_num(q) / tail_den(q);
    } else if (p <= 0.97575) {
        const double q = p + (-0.5);
        const double r = q * q;
        z = (q * (((((a1 * r + a2) * r + a3) * r + a4) * r + a5) * r + a6)) /
            ((((((b1 * r + b2) * r + b3) * r + b4) * r + b5) * r) + 1.0);
    } else {
        // The upper tail mirrors the lower one: the same fit at 1 - p, with the sign turned.
        const double q = std::sqrt(portable_log(1.0 - p) * (-2.0));
        z = (-tail_num(q)) / tail_den(q);
    }
    for (int step = 0; step < 2; ++step) {
        const double e = math::erfc(z * kInvSqrt2);
        const double phi = math::exp(z * (z * (-0.5))) * kInvSqrt2Pi;
        // A density that underflowed to zero cannot be divided by, so the estimate reached so far
        // stands.
        if (phi == 0.0 || !std::isfinite(phi)) break;
        // u is the Newton step for erfc(z/sqrt 2)/2 = c. Comparing with c rather than p avoids the
        // digits that 1 - c loses for small x.
        const double u = (e * 0.5 - c) / phi;
        const double h = 1.0 - (z * 0.5) * u;
        if (std::isfinite(h) && h != 0.0) {
            z = z + u / h;
        } else {
            z = z + u;
        }
    }
    // x = 2 gets this far with p = 0: the infinite logarithm turns z into NaN, which is refused
    // here.
    if (!std::isfinite(z)) return std::nullopt;
    return z * kInvSqrt2;
}

}  // namespace veldrian_core::astro::math::special
