#include "quality/normality.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "astro/math/elementary.hpp"

namespace veldrian_core::quality::normality {

namespace m = veldrian_core::astro::math;

namespace {

using Err = std::unexpected<NormalityError>;

Err too_small(std::size_t need, std::size_t got) {
    return Err(NormalityError{NormalityError::Kind::TooSmall, need, got});
}
Err non_finite() { return Err(NormalityError{NormalityError::Kind::NonFinite, 0, 0}); }
Err zero_variance() { return Err(NormalityError{NormalityError::Kind::ZeroVariance, 0, 0}); }
Err zero_range() { return Err(NormalityError{NormalityError::Kind::ZeroRange, 0, 0}); }

bool all_finite(std::span<const double> v) {
    for (double x : v) {
        if (!std::isfinite(x)) return false;
    }
    return true;
}

// Count first, then finiteness: the checks every moment-based operation opens with.
std::expected<void, NormalityError> input_checks(std::span<const double> v) {
    if (v.empty()) return too_small(1, 0);
    if (!all_finite(v)) return non_finite();
    return {};
}

struct Central {
    double inv_n;
    double s2;
    double s3;
    double s4;
};

// One pass for the mean, one for the central sums; each sum runs left to
// right from 0.0, so accumulating the three together changes no bit.
Central central_sums(std::span<const double> v) {
    double total = 0.0;
    for (double x : v) total = total + x;
    const double n = static_cast<double>(v.size());
    const double mean = total / n;
    double s2 = 0.0;
    double s3 = 0.0;
    double s4 = 0.0;
    for (double x : v) {
        const double d = x - mean;
        const double dd = d * d;
        s2 = s2 + dd;
        s3 = s3 + d * dd;
        s4 = s4 + dd * dd;
    }
    return {1.0 / n, s2, s3, s4};
}

double mean_of(std::span<const double> v) {
    double total = 0.0;
    for (double x : v) total = total + x;
    return total / static_cast<double>(v.size());
}

std::expected<double, NormalityError> skewness_from(std::size_t count, const Central& c, bool bias) {
    const double m2 = c.inv_n * c.s2;
    const double m3 = c.inv_n * c.s3;
    if (!(m2 > 0.0)) return zero_variance();
    const double g1 = m3 / m::pow(m2, 1.5);
    if (bias) return g1;
    if (count < 3) return too_small(3, count);
    const double n = static_cast<double>(count);
    return std::sqrt((n - 1.0) * n) / (n - 2.0) * g1;
}

std::expected<double, NormalityError> kurtosis_from(std::size_t count, const Central& c, bool fisher, bool bias) {
    const double m2 = c.inv_n * c.s2;
    const double m4 = c.inv_n * c.s4;
    if (!(m2 > 0.0)) return zero_variance();
    double b2 = m4 / (m2 * m2);
    if (!bias) {
        if (count < 4) return too_small(4, count);
        const double n = static_cast<double>(count);
        b2 = (1.0 / (n - 2.0)) / (n - 3.0) * ((n * n - 1.0) * b2 - 3.0 * (n - 1.0) * (n - 1.0)) + 3.0;
    }
    return fisher ? b2 - 3.0 : b2;
}

// Normal quantile by algorithm AS 111.
double normal_quantile_as111(double p) {
    const double q = p - 0.5;
    if (std::fabs(q) <= 0.42) {
        const double r = q * q;
        return q * (((-25.44106049637 * r + 41.39119773534) * r + -18.61500062529) * r + 2.50662823884) /
               ((((3.13082909833 * r + -21.06224101826) * r + 23.08336743743) * r + -8.4735109309) * r + 1.0);
    }
    const double r = q > 0.0 ? 1.0 - p : p;
    if (!(r > 0.0)) return 0.0;
    const double s = std::sqrt(-m::log(r));
    double value = (((2.32121276858 * s + 4.85014127135) * s + -2.29796479134) * s + -2.78718931138) /
                   ((1.63706781897 * s + 3.54388924762) * s + 1.0);
    if (q < 0.0) value = -value;
    return value;
}

// Unsigned key whose order is the IEEE total order of the doubles (-0.0
// before +0.0). Equal keys are identical bit patterns, so any sort of the
// keys equals a stable sort of the values.
std::uint64_t total_order_key(double x) {
    const auto u = std::bit_cast<std::uint64_t>(x);
    return (u >> 63) != 0 ? ~u : u | 0x8000000000000000ULL;
}

double from_total_order_key(std::uint64_t k) {
    return std::bit_cast<double>((k >> 63) != 0 ? k & 0x7fffffffffffffffULL : ~k);
}

// Ascending total-order sort of `values` into `out` (same length): a
// least-significant-digit radix sort on 11-bit digits (six passes, small
// enough counting tables to stay in cache) that skips digits all keys share. Large residual sets are sorted several times faster than by
// comparison.
// Below this size a comparison sort is quicker than clearing the tables.
constexpr std::size_t kRadixMinimum = 2048;

void sort_total_order(std::span<const double> values, std::span<double> out) {
    const std::size_t n = values.size();
    if (n < kRadixMinimum || n > 0xffffffffULL) {
        std::vector<std::uint64_t> keys(n);
        for (std::size_t i = 0; i < n; ++i) keys[i] = total_order_key(values[i]);
        std::sort(keys.begin(), keys.end());
        for (std::size_t i = 0; i < n; ++i) out[i] = from_total_order_key(keys[i]);
        return;
    }
    constexpr int kBits = 11;
    constexpr int kDigits = 6;
    constexpr std::size_t kBuckets = std::size_t{1} << kBits;
    constexpr std::uint64_t kMask = kBuckets - 1;
    std::vector<std::uint64_t> keys(n);
    std::vector<std::uint64_t> spare(n);
    std::vector<std::uint32_t> counts(kDigits * kBuckets, 0);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t k = total_order_key(values[i]);
        keys[i] = k;
        for (int d = 0; d < kDigits; ++d) ++counts[d * kBuckets + ((k >> (kBits * d)) & kMask)];
    }
    std::uint64_t* src = keys.data();
    std::uint64_t* dst = spare.data();
    for (int d = 0; d < kDigits; ++d) {
        std::uint32_t* c = counts.data() + d * kBuckets;
        const int shift = kBits * d;
        if (c[(src[0] >> shift) & kMask] == n) continue;  // one digit value: nothing moves
        std::uint32_t sum = 0;
        for (std::size_t b = 0; b < kBuckets; ++b) {
            const std::uint32_t t = c[b];
            c[b] = sum;
            sum += t;
        }
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint64_t k = src[i];
            dst[c[(k >> shift) & kMask]++] = k;
        }
        std::swap(src, dst);
    }
    for (std::size_t i = 0; i < n; ++i) out[i] = from_total_order_key(src[i]);
}

// The coefficients a_1..a_h (one-based) depend on the sample size alone;
// the last size seen on each thread is kept, so repeated tests of equally
// sized residual sets skip the h quantile evaluations.
const std::vector<double>& swilk_coefficients(std::size_t count) {
    thread_local std::size_t cached_count = 0;
    thread_local std::vector<double> a;
    if (cached_count == count) return a;
    const double n = static_cast<double>(count);
    const std::size_t h = count / 2;
    a.assign(h + 1, 0.0);
    if (count == 3) {
        a[1] = 0.7071067811865476;
    } else {
        // m_i reuses the coefficient array, then is overwritten in place.
        auto& mi = a;
        const double denom = n + 0.25;
        double sum_sq = 0.0;
        for (std::size_t i = 1; i <= h; ++i) {
            mi[i] = normal_quantile_as111((static_cast<double>(i) - 0.375) / denom);
            sum_sq = sum_sq + mi[i] * mi[i];
        }
        const double summ2 = sum_sq * 2.0;
        const double ssumm2 = std::sqrt(summ2);
        const double u = 1.0 / std::sqrt(n);
        const double m1 = mi[1];
        const double a1 = (u * (u * (u * (u * (u * (-2.706056) + 4.434685) - 2.07119) - 0.147981) + 0.221157) + 0.0) -
                          m1 / ssumm2;
        std::size_t first = 0;
        double fac = 0.0;
        if (count >= 6) {
            const double m2 = mi[2];
            const double a2 =
                (u * (u * (u * (u * (u * (-3.582633) + 5.682633) - 1.752461) - 0.293762) + 0.042981) + 0.0) -
                m2 / ssumm2;
            fac = std::sqrt(((summ2 - m1 * (m1 + m1)) - m2 * (m2 + m2)) / ((1.0 - a1 * (a1 + a1)) - a2 * (a2 + a2)));
            a[1] = a1;
            a[2] = a2;
            first = 3;
        } else {
            fac = std::sqrt((summ2 - m1 * (m1 + m1)) / (1.0 - a1 * (a1 + a1)));
            a[1] = a1;
            first = 2;
        }
        for (std::size_t i = first; i <= h; ++i) a[i] = -mi[i] / fac;
    }

    cached_count = count;
    return a;
}

}  // namespace

std::string NormalityError::message() const {
    switch (kind) {
        case Kind::NonFinite:
            return "residual set has a non-finite value";
        case Kind::TooSmall:
            return "residual set too small: need at least " + std::to_string(need) + " values, got " +
                   std::to_string(got);
        case Kind::ZeroVariance:
            return "residual set has zero variance";
        case Kind::ZeroRange:
            return "residual set has zero range";
    }
    return {};
}

std::expected<double, NormalityError> skewness(std::span<const double> values, bool bias) {
    if (auto ok = input_checks(values); !ok) return Err(ok.error());
    return skewness_from(values.size(), central_sums(values), bias);
}

std::expected<double, NormalityError> kurtosis(std::span<const double> values, bool fisher, bool bias) {
    if (auto ok = input_checks(values); !ok) return Err(ok.error());
    return kurtosis_from(values.size(), central_sums(values), fisher, bias);
}

std::expected<MomentStats, NormalityError> moments(std::span<const double> values, bool fisher, bool bias) {
    if (auto ok = input_checks(values); !ok) return Err(ok.error());
    const Central c = central_sums(values);
    MomentStats out;
    out.mean = mean_of(values);
    out.variance = c.inv_n * c.s2;
    auto skew = skewness_from(values.size(), c, bias);
    if (!skew) return Err(skew.error());
    auto kurt = kurtosis_from(values.size(), c, fisher, bias);
    if (!kurt) return Err(kurt.error());
    out.skewness = *skew;
    out.kurtosis_excess = *kurt;
    return out;
}

std::expected<NormalityTest, NormalityError> jarque_bera(std::span<const double> values) {
    if (auto ok = input_checks(values); !ok) return Err(ok.error());
    if (values.size() == 1) return too_small(2, 1);
    const Central c = central_sums(values);
    const double m2 = c.inv_n * c.s2;
    if (!(m2 > 0.0)) return zero_variance();
    const double s = (c.inv_n * c.s3) / m::pow(m2, 1.5);
    const double k = (c.inv_n * c.s4) / (m2 * m2) - 3.0;
    const double n = static_cast<double>(values.size());
    const double jb = (n / 6.0) * (k * k * 0.25 + s * s);
    return NormalityTest{jb, m::exp(jb * (-0.5))};
}

std::expected<NormalityTest, NormalityError> shapiro_wilk(std::span<const double> values) {
    const std::size_t count = values.size();
    if (count <= 2) return too_small(3, count);
    if (!all_finite(values)) return non_finite();
    const double n = static_cast<double>(count);

    // One-based: y[1..n] sorted and shifted by the unsorted middle value.
    std::vector<double> y(count + 1);
    sort_total_order(values, std::span<double>(y).subspan(1));
    {
        const double centre = values[count / 2];
        for (std::size_t i = 1; i <= count; ++i) y[i] = y[i] - centre;
    }

    const std::vector<double>& a = swilk_coefficients(count);

    const double range = y[count] - y[1];
    if (!(range > 0.0)) return zero_range();

    // s_k: -a_k below the middle, +a_mirror above it, 0 at the middle.
    auto signed_coeff = [&](std::size_t k) {
        const std::size_t j = count + 1 - k;
        if (k < j) return -a[k];
        if (k > j) return a[j];
        return 0.0;
    };
    double sa = 0.0;
    double sx = 0.0;
    for (std::size_t k = 1; k <= count; ++k) {
        sa = sa + signed_coeff(k);
        y[k] = y[k] / range;  // kept: the second pass reads the scaled value
        sx = sx + y[k];
    }
    const double sa_mean = sa / n;
    const double sx_mean = sx / n;
    double sax = 0.0;
    double ssx = 0.0;
    double ssa = 0.0;
    for (std::size_t k = 1; k <= count; ++k) {
        const double alpha = signed_coeff(k) - sa_mean;
        const double xi = y[k] - sx_mean;
        sax = sax + alpha * xi;
        ssx = ssx + xi * xi;
        ssa = ssa + alpha * alpha;
    }
    const double r = std::sqrt(ssa * ssx);
    const double w1 = (r - sax) * (sax + r) / (ssa * ssx);
    const double w = 1.0 - w1;

    double p = 0.0;
    if (count == 3) {
        p = (m::asin(std::sqrt(w)) - m::asin(0.8660254037844386)) * 1.909859317102744;
        p = std::clamp(p, 0.0, 1.0);
    } else if (w1 <= 0.0) {
        p = 1.0;
    } else {
        const double yl = m::log(w1);
        if (count >= 12) {
            const double l = m::log(n);
            const double mu = l * (l * (l * 0.0038915 - 0.083751) - 0.31082) - 1.5861;
            const double sigma = m::exp(l * (l * 0.0030302 - 0.082676) - 0.4803);
            p = (1.0 - m::erf(((yl - mu) / sigma) / 1.4142135623730951)) * 0.5;
        } else {
            const double gamma = n * 0.459 - 2.273;
            if (yl >= gamma) {
                p = 1e-19;
            } else {
                const double t = m::log(gamma - yl);
                const double mu = ((n * (-0.0006714) + 0.025054) * n - 0.39978) * n + 0.544;
                const double sigma = m::exp(((n * (-0.0020322) + 0.062767) * n - 0.77857) * n + 1.3822);
                p = (1.0 - m::erf(((-t - mu) / sigma) / 1.4142135623730951)) * 0.5;
            }
        }
    }
    return NormalityTest{w, p};
}

}  // namespace veldrian_core::quality::normality
