/*
 * Evaluates chi-square, Fisher F and Student t tail probabilities and inverts them to quantiles.
 * Everything rests on log_gamma: chi2_cdf uses it to scale an incomplete gamma series or fraction,
 * and incomplete_beta to scale the fraction behind the F and t tails. The inverses call those
 * forward functions repeatedly, chi2_inv and f_upper_quantile by bisection and student_t_two_sided
 * by bracketed Newton steps. No state is kept between calls.
 */
#include "quality/chi_square.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "astro/math/elementary.hpp"

namespace veldrian_core::quality {

namespace {

namespace m = astro::math;

constexpr double kLnPi = 1.1447298858494002;
constexpr double kPi = 3.141592653589793;
constexpr double kHalfLnTwoPi = 0.9189385332046727;
constexpr int kMaxTerms = 1000;
constexpr double kTolerance = 1e-15;
// Stands in for a vanishing denominator in the continued fractions, which would otherwise divide
// by zero.
constexpr double kFloor = 1e-300;
constexpr int kBisectionSteps = 120;

}  // namespace

double log_gamma(double x) {
    // One reflection is enough: x = 0.25 goes on to 0.75, which takes the direct path.
    if (x < 0.5) return kLnPi - m::log(m::sin(kPi * x)) - log_gamma(1.0 - x);
    const double y = x - 1.0;
    const double t = y + 7.5;
    double series = 0.9999999999998099;
    series = series + 676.5203681218851 / (y + 1.0);
    series = series - 1259.1392167224028 / (y + 2.0);
    series = series + 771.3234287776531 / (y + 3.0);
    series = series - 176.6150291621406 / (y + 4.0);
    series = series + 12.507343278686905 / (y + 5.0);
    series = series - 0.13857109526572012 / (y + 6.0);
    series = series + 9.984369578019572e-6 / (y + 7.0);
    series = series + 1.5056327351493116e-7 / (y + 8.0);
    // Staying in logarithms keeps large arguments finite; Gamma(172) itself already overflows a
    // double.
    return kHalfLnTwoPi + (y + 0.5) * m::log(t) - t + m::log(series);
}

double chi2_cdf(double x, double dof) {
    const double s = dof / 2.0;
    const double z = x / 2.0;
    // Must come before the logarithm of z below.
    if (z <= 0.0) return 0.0;
    const double prefactor_log = s * m::log(z) - z - log_gamma(s);
    // The series converges fast for small z, the continued fraction for large z. With x = 2 and
    // dof = 2, s = z = 1: the terms 1, 1/2, 1/6, ... sum to e - 1, and the prefactor 1/e gives
    // 0.632.
    if (z < s + 1.0) {
        double term = 1.0 / s;
        double sum = term;
        for (int n = 1; n <= kMaxTerms; ++n) {
            term = term * z / (s + n);
            sum = sum + term;
            if (std::fabs(term) < std::fabs(sum) * kTolerance) break;
        }
        return sum * m::exp(prefactor_log);
    }
    // Modified Lentz evaluation of the continued fraction of the upper tail.
    double b = z + 1.0 - s;
    double c = 1.0 / kFloor;
    double d = std::fabs(b) < kFloor ? 1.0 / kFloor : 1.0 / b;
    double h = d;
    for (int i = 1; i <= kMaxTerms; ++i) {
        const double a = -i * (i - s);
        b = b + 2.0;
        const double den = a * d + b;
        d = std::fabs(den) < kFloor ? 1.0 / kFloor : 1.0 / den;
        c = b + a / c;
        if (std::fabs(c) < kFloor) c = kFloor;
        h = h * d * c;
        if (std::fabs(d * c - 1.0) < kTolerance) break;
    }
    // The fraction yields the upper tail, hence the complement. With x = 6 and dof = 2, h is 1/3
    // and the prefactor 3e^-3, giving 1 - e^-3 = 0.950.
    return 1.0 - h * m::exp(prefactor_log);
}

namespace {

// I_x(a, b) by the modified Lentz continued fraction, on the side of the
// symmetry x <-> 1 - x where it converges fast.
double incomplete_beta(double a, double b, double x) {
    // Written as negations so that a NaN x also returns here. Past both guards x lies strictly
    // inside (0, 1), which the two logarithms in `front` need.
    if (!(x > 0.0)) return 0.0;
    if (!(x < 1.0)) return 1.0;
    if (x > (a + 1.0) / (a + b + 2.0)) return 1.0 - incomplete_beta(b, a, 1.0 - x);
    const double front =
        m::exp(log_gamma(a + b) - log_gamma(a) - log_gamma(b) + a * m::log(x) + b * m::log(1.0 - x)) / a;
    double c = 1.0;
    double d = 1.0 - (a + b) * x / (a + 1.0);
    d = std::fabs(d) < kFloor ? 1.0 / kFloor : 1.0 / d;
    double h = d;
    for (int i = 1; i <= kMaxTerms; ++i) {
        // Even and odd coefficients alternate, so each i advances the fraction twice before
        // convergence is tested. For a = b = 1 and x = 0.25, front is 0.1875 and h is 4/3, giving
        // 0.25.
        for (int odd = 0; odd < 2; ++odd) {
            const double k = i;
            const double num = odd == 0 ? k * (b - k) * x / ((a + 2.0 * k - 1.0) * (a + 2.0 * k))
                                        : -(a + k) * (a + b + k) * x / ((a + 2.0 * k) * (a + 2.0 * k + 1.0));
            d = 1.0 + num * d;
            d = std::fabs(d) < kFloor ? 1.0 / kFloor : 1.0 / d;
            c = 1.0 + num / c;
            if (std::fabs(c) < kFloor) c = kFloor;
            h = h * d * c;
        }
        if (std::fabs(d * c - 1.0) < kTolerance) break;
    }
    return front * h;
}

}  // namespace

double f_upper_tail(double f, double numerator_dof, double denominator_dof) {
    // A NaN argument fails its comparison as well and gives 1.
    if (!(f > 0.0) || !(numerator_dof > 0.0) || !(denominator_dof > 0.0)) return 1.0;
    if (!std::isfinite(f)) return 0.0;
    return incomplete_beta(denominator_dof / 2.0, numerator_dof / 2.0,
                           denominator_dof / (denominator_dof + numerator_dof * f));
}

double f_upper_quantile(double alpha, double numerator_dof, double denominator_dof) {
    if (!(alpha > 0.0) || !(numerator_dof > 0.0) || !(denominator_dof > 0.0)) {
        return std::numeric_limits<double>::infinity();
    }
    if (!(alpha < 1.0)) return 0.0;
    // The tail is I_x(d / 2, n / 2) at x = d / (d + n f), rising in x on
    // (0, 1): bisection there needs no bracket found first, whatever f is.
    const double n = numerator_dof;
    const double d = denominator_dof;
    double lo = 0.0;
    double hi = 1.0;
    for (int step = 0; step < kBisectionSteps; ++step) {
        // The conditional selects lo or hi itself, and the assignment moves that end. A tail below
        // alpha means x is too small, so lo rises.
        const double x = 0.5 * (lo + hi);
        (incomplete_beta(d / 2.0, n / 2.0, x) < alpha ? lo : hi) = x;
    }
    const double x = 0.5 * (lo + hi);
    // Inverts x = d / (d + n f). For n = d = 2 and alpha = 0.25, x is 0.25 and f is 3. x is at
    // least 2^-121, so it is never zero here.
    return d * (1.0 - x) / (n * x);
}

double student_t_two_sided(double dof, double alpha) {
    if (!(dof > 0.0) || !(alpha > 0.0) || !std::isfinite(dof)) return std::numeric_limits<double>::infinity();
    if (!(alpha < 1.0)) return 0.0;
    // P(|T| > t) = I_{dof / (dof + t^2)}(dof / 2, 1 / 2), falling in t, and
    // convex: after one step Newton's climb to the root from below, never
    // overshooting, and the bracket catches any step rounding throws out.
    // Screens ask for a new fractional dof at every epoch: bisection's
    // hundred tail evaluations were most of their cost.
    const auto tail = [&](double t) { return incomplete_beta(dof / 2.0, 0.5, dof / (dof + t * t)); };
    const double log_density_scale =
        log_gamma((dof + 1.0) / 2.0) - log_gamma(dof / 2.0) - 0.5 * m::log(dof * kPi) + m::log(2.0);
    // The derivative of the two-sided tail: minus twice the density, the factor 2 being the log(2)
    // in the scale.
    const auto tail_slope = [&](double t) {
        return -m::exp(log_density_scale - (dof + 1.0) / 2.0 * m::log1p(t * t / dof));
    };
    // The start: the normal quantile (Abramowitz and Stegun 26.2.23, to
    // 5e-4) carried to the t by the Cornish-Fisher series in 1 / dof.
    const double p = std::min(alpha / 2.0, 0.5);
    const double w = std::sqrt(-2.0 * m::log(p));
    const double z = w - (2.515517 + w * (0.802853 + w * 0.010328)) /
                             (1.0 + w * (1.432788 + w * (0.189269 + w * 0.001308)));
    const double z2 = z * z;
    double t = z + z * (z2 + 1.0) / (4.0 * dof) + z * ((5.0 * z2 + 16.0) * z2 + 3.0) / (96.0 * dof * dof) +
               z * (((3.0 * z2 + 19.0) * z2 + 17.0) * z2 - 15.0) / (384.0 * dof * dof * dof);
    // For a small dof the series can turn negative or overflow; any positive finite start will do,
    // since the bracket guides the search.
    if (!(t > 0.0) || !std::isfinite(t)) t = 1.0;
    double lo = 0.0;
    double hi = std::numeric_limits<double>::infinity();
    for (int step = 0; step < kBisectionSteps; ++step) {
        const double f = tail(t) - alpha;
        if (f > 0.0) {
            lo = t;
        } else {
            hi = t;
        }
        // The finiteness test on hi is essential: with hi infinite, both sides of the width
        // comparison are infinite and the loop would stop at once.
        if (f == 0.0 || (std::isfinite(hi) && hi - lo <= 4.0 * std::numeric_limits<double>::epsilon() * hi)) break;
        const double slope = tail_slope(t);
        // If the density underflows to a zero slope, next becomes lo, fails the strict bracket
        // test below and is replaced by a midpoint or a doubling.
        double next = slope < 0.0 ? t - f / slope : lo;
        if (!(next > lo && next < hi)) next = std::isfinite(hi) ? (lo + hi) / 2.0 : 2.0 * std::max(lo, 1.0);
        if (next > 1e300) return std::numeric_limits<double>::infinity();
        if (std::fabs(next - t) <= 2.0 * std::numeric_limits<double>::epsilon() * next) {
            t = next;
            break;
        }
        t = next;
    }
    return t;
}

std::expected<double, QualityError> chi2_inv(std::uint64_t dof, double p) {
    // p is checked before dof, so a call with both wrong reports InvalidProbability.
    if (!std::isfinite(p) || !(p > 0.0) || !(p < 1.0)) return std::unexpected(QualityError::InvalidProbability);
    if (dof == 0) return std::unexpected(QualityError::InvalidDof);
    const double k = static_cast<double>(dof);
    // Starts ten standard deviations above the mean: for dof = 2, 2 + 10 * 2 = 22. Only a p very
    // close to 1 needs the doubling.
    double hi = std::max(10.0 * std::sqrt(2.0 * k) + k, 1.0);
    while (chi2_cdf(hi, k) < p) {
        hi = hi * 2.0;
        // The distribution cannot be evaluated far enough out to reach p.
        if (!std::isfinite(hi)) return std::unexpected(QualityError::InvalidDof);
    }
    double lo = 0.0;
    for (int step = 0; step < kBisectionSteps; ++step) {
        const double mid = (lo + hi) / 2.0;
        // Keeps chi2_cdf(lo) < p <= chi2_cdf(hi) at every step.
        if (p > chi2_cdf(mid, k)) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    return (lo + hi) / 2.0;
}

}  // namespace veldrian_core::quality
