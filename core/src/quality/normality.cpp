#include "quality/normality.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "astro/math/elementary.hpp"
#include "interrupt/freed_aside.hpp"
#include "interrupt/interrupt.hpp"
#include "interrupt/paced.hpp"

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

// Every pass over the values runs in blocks with a poll of the caller's
// interrupt check before each (interrupt/interrupt.hpp): hundreds of
// millions of residuals take seconds, and a block takes a few tens of
// microseconds, so the polls cost nothing beside it. The blocks keep the
// order of every sum.
constexpr std::size_t kValuesPerPoll = std::size_t{1} << 16;

// `pass(lo, hi)` over [begin, end) in blocks, polling before each. A pass
// that sums doubles is kept out of line and sums in locals: no register
// keeps a double across the poll's call, and the sums inlined would stay in
// memory for the whole loop.
template <typename Pass>
void in_blocks(std::size_t begin, std::size_t end, Pass&& pass) {
    while (begin < end) {
        interrupt::poll();
        const std::size_t hi = end - begin > kValuesPerPoll ? begin + kValuesPerPoll : end;
        pass(begin, hi);
        begin = hi;
    }
}

// The ascending order of a comparison sort, polling every few million
// comparisons: a sort of tens of millions of keys takes seconds. A sort
// left by the poll's exception leaves its keys permuted, which is all the
// callers (and the abandoned work) need.
struct PollingLess {
    std::size_t* compared;
    bool operator()(std::uint64_t a, std::uint64_t b) const {
        if ((++*compared & ((std::size_t{1} << 22) - 1)) == 0) interrupt::poll();
        return a < b;
    }
};

void polling_sort(std::uint64_t* begin, std::uint64_t* end) {
    if (static_cast<std::size_t>(end - begin) < kValuesPerPoll) {
        std::sort(begin, end);
        return;
    }
    std::size_t compared = 0;
    std::sort(begin, end, PollingLess{&compared});
}

bool all_finite(std::span<const double> v) {
    for (std::size_t lo = 0; lo < v.size(); lo += kValuesPerPoll) {
        interrupt::poll();
        for (double x : v.subspan(lo, std::min(kValuesPerPoll, v.size() - lo))) {
            if (!std::isfinite(x)) return false;
        }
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
    double mean;  // of the values as given
    double s2;    // central sums of the values times 2^shift
    double s3;
    double s4;
    int shift;
};

// One pass for the mean, one for the central sums; each sum runs left to
// right from 0.0, so accumulating the three together changes no bit.
Central central_sums_shifted(std::span<const double> v, int shift) {
    const auto scaled = [shift](double x) { return shift == 0 ? x : std::ldexp(x, shift); };
    double total = 0.0;
    in_blocks(0, v.size(), [&](std::size_t lo, std::size_t hi) __attribute__((noinline)) {
        double t = total;
        for (std::size_t i = lo; i < hi; ++i) t = t + scaled(v[i]);
        total = t;
    });
    const double n = static_cast<double>(v.size());
    const double mean = total / n;
    double s2 = 0.0;
    double s3 = 0.0;
    double s4 = 0.0;
    in_blocks(0, v.size(), [&](std::size_t lo, std::size_t hi) __attribute__((noinline)) {
        double a2 = s2;
        double a3 = s3;
        double a4 = s4;
        for (std::size_t i = lo; i < hi; ++i) {
            const double d = scaled(v[i]) - mean;
            const double dd = d * d;
            a2 = a2 + dd;
            a3 = a3 + d * dd;
            a4 = a4 + dd * dd;
        }
        s2 = a2;
        s3 = a3;
        s4 = a4;
    });
    return {1.0 / n, std::ldexp(mean, -shift), s2, s3, s4, shift};
}

// Fourth powers of finite values can leave the doubles, or sink below the
// normal ones, long before the ratios that make the skewness and kurtosis
// do. Such a set is summed again scaled by a power of two, which the ratios
// cancel exactly; every other set is summed as given, bit for bit.
Central central_sums(std::span<const double> v) {
    const Central c = central_sums_shifted(v, 0);
    if (std::isfinite(c.mean) && std::isfinite(c.s4) && c.s4 >= std::numeric_limits<double>::min()) return c;
    double largest = 0.0;
    in_blocks(0, v.size(), [&](std::size_t lo, std::size_t hi) {
        for (std::size_t i = lo; i < hi; ++i) largest = std::max(largest, std::fabs(v[i]));
    });
    if (largest == 0.0) return c;
    int exponent = 0;
    std::frexp(largest, &exponent);
    return central_sums_shifted(v, -exponent);
}

// The population variance of the values as given; it may overflow where the
// ratios built from the scaled sums do not.
double variance_of(const Central& c) { return std::ldexp(c.inv_n * c.s2, -2 * c.shift); }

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
// Written with masks rather than branches: the signs of residuals are random.
std::uint64_t total_order_key(double x) {
    const auto u = std::bit_cast<std::uint64_t>(x);
    const std::uint64_t flip = (std::uint64_t{0} - (u >> 63)) | 0x8000000000000000ULL;
    return u ^ flip;  // negative: ~u; positive: u with the top bit set
}

double from_total_order_key(std::uint64_t k) {
    const std::uint64_t flip = ((k >> 63) - 1) | 0x8000000000000000ULL;
    return std::bit_cast<double>(k ^ flip);  // top bit set: clear it; else ~k
}

// Per-thread work space of Shapiro-Wilk, kept between calls so that large
// residual sets do not map, fault in and release fresh pages on every call.
// Larger sets than kKeepLimit values use storage of their own, freed on
// return.
constexpr std::size_t kKeepLimit = std::size_t{1} << 20;

// Radix sort layout: 11-bit digits (counting tables small enough to stay in
// cache), at most three of them, taken from the highest bits that vary.
constexpr int kDigitBits = 11;
constexpr int kMaxDigits = 3;
constexpr std::size_t kBuckets = std::size_t{1} << kDigitBits;
constexpr std::uint64_t kDigitMask = kBuckets - 1;
// The lowest sorted bit when the keys differ in their top bit (residuals of
// both signs): the counts for that layout are gathered by the finiteness scan.
constexpr int kFullSpanLow = 64 - kDigitBits * kMaxDigits;

// Key storage left unfilled: every key is written before it is read, in
// the polled passes, and zeroing hundreds of megabytes first would be a
// second's work that no poll interrupts.
struct KeyArray {
    std::unique_ptr<std::uint64_t[]> keys;
    std::size_t size = 0;

    std::uint64_t* data() const { return keys.get(); }
    void hold(std::size_t count) {
        if (size >= count) return;
        keys.reset();
        size = 0;
        keys = std::make_unique_for_overwrite<std::uint64_t[]>(count);
        size = count;
    }
};

struct KeyBuffers {
    KeyArray keys;
    KeyArray spare;
    std::vector<std::uint32_t> counts;  // kMaxDigits tables of kBuckets
};

// Below this size a comparison sort is quicker than clearing the tables.
constexpr std::size_t kRadixMinimum = 2048;

void count_digits(const std::uint64_t* keys, std::size_t n, int low, std::uint32_t* counts) {
    in_blocks(0, n, [&](std::size_t lo, std::size_t hi) {
        for (std::size_t i = lo; i < hi; ++i) {
            const std::uint64_t k = keys[i] >> low;
            ++counts[k & kDigitMask];
            ++counts[kBuckets + ((k >> kDigitBits) & kDigitMask)];
            ++counts[2 * kBuckets + ((k >> (2 * kDigitBits)) & kDigitMask)];
        }
    });
}

// Orders each run of keys that agree above bit `low` by the full key. The
// runs are contiguous and in order already, so an insertion pass suffices
// and costs one comparison per key when the runs are short; should it move
// keys too often (long runs of keys that share their high bits), every run
// is instead sorted by comparison.
void finish_runs(std::uint64_t* keys, std::size_t n, int low) {
    std::size_t budget = 16 * n;
    for (std::size_t block = 1; block < n; block += kValuesPerPoll) {
        interrupt::poll();
        const std::size_t block_end = std::min(n, block + kValuesPerPoll);
        for (std::size_t i = block; i < block_end; ++i) {
            const std::uint64_t k = keys[i];
            if (k >= keys[i - 1]) continue;
            std::size_t j = i;
            while (j > 0 && keys[j - 1] > k) {
                keys[j] = keys[j - 1];
                --j;
            }
            keys[j] = k;
            const std::size_t moved = i - j;
            if (moved > budget) {
                // Keys [0, i] are in order; sort every run of the rest.
                interrupt::Paced paced(kValuesPerPoll);
                std::size_t start = i + 1;
                while (start < n) {
                    const std::uint64_t prefix = keys[start] >> low;
                    std::size_t end = start + 1;
                    while (end < n && (keys[end] >> low) == prefix) ++end;
                    polling_sort(keys + start, keys + end);
                    paced.done(end - start);
                    start = end;
                }
                // The run containing key i may continue past it.
                std::size_t lo = i;
                while (lo > 0 && (keys[lo - 1] >> low) == (keys[i] >> low)) --lo;
                std::size_t hi = i + 1;
                while (hi < n && (keys[hi] >> low) == (keys[i] >> low)) ++hi;
                polling_sort(keys + lo, keys + hi);
                return;
            }
            budget -= moved;
        }
    }
}

// Ascending sort of the total-order keys of the n values; returns the array
// that holds the sorted keys (buf.keys or buf.spare). Equal keys are
// identical bit patterns, so any correct sort of the keys equals a stable
// sort of the values. `diff` is the OR of every key XOR the first one (the
// bits that vary) and buf.counts holds the digit counts for the
// kFullSpanLow layout; the keys themselves are not stored yet.
//
// Least-significant-digit radix sort on the highest 33 bits that vary (the
// bits every key shares are skipped), then one pass that orders the keys
// that agree on those bits. The first digit pass reads the values and
// makes their keys on the way. Random residuals rarely agree on 33 leading
// varying bits, so the last pass mostly compares neighbours.
std::uint64_t* radix_sort_keys(std::span<const double> values, KeyBuffers& buf, std::uint64_t diff) {
    const std::size_t n = values.size();
    std::uint64_t* keys = buf.keys.data();
    std::uint64_t* spare = buf.spare.data();
    auto store_keys = [&] {
        in_blocks(0, n, [&](std::size_t lo, std::size_t hi) {
            for (std::size_t i = lo; i < hi; ++i) keys[i] = total_order_key(values[i]);
        });
    };
    if (diff == 0) {  // all equal
        store_keys();
        return keys;
    }
    const int top = 64 - std::countl_zero(diff);  // bits [0, top) vary
    const int low = top > kDigitBits * kMaxDigits ? top - kDigitBits * kMaxDigits : 0;
    const int digits = (top - low + kDigitBits - 1) / kDigitBits;
    std::uint32_t* counts = buf.counts.data();
    std::uint64_t* src = nullptr;  // nullptr: the keys are still to be made from the values
    if (low != kFullSpanLow) {
        store_keys();
        std::fill(buf.counts.begin(), buf.counts.end(), 0U);
        count_digits(keys, n, low, counts);
        src = keys;
    }
    for (int d = 0; d < digits; ++d) {
        std::uint32_t* c = counts + d * kBuckets;
        const int shift = low + kDigitBits * d;
        const std::uint64_t k0 = src != nullptr ? src[0] : total_order_key(values[0]);
        if (c[(k0 >> shift) & kDigitMask] == n) {  // one digit value: nothing moves
            if (src == nullptr) {
                store_keys();
                src = keys;
            }
            continue;
        }
        std::uint32_t sum = 0;
        for (std::size_t b = 0; b < kBuckets; ++b) {
            const std::uint32_t t = c[b];
            c[b] = sum;
            sum += t;
        }
        std::uint64_t* dst = src == spare ? keys : spare;
        if (src == nullptr) {
            in_blocks(0, n, [&, c, dst, shift](std::size_t lo, std::size_t hi) {
                for (std::size_t i = lo; i < hi; ++i) {
                    const std::uint64_t k = total_order_key(values[i]);
                    dst[c[(k >> shift) & kDigitMask]++] = k;
                }
            });
        } else {
            in_blocks(0, n, [&, c, dst, shift, src](std::size_t lo, std::size_t hi) {
                for (std::size_t i = lo; i < hi; ++i) {
                    const std::uint64_t k = src[i];
                    dst[c[(k >> shift) & kDigitMask]++] = k;
                }
            });
        }
        src = dst;
    }
    if (low > 0) finish_runs(src, n, low);
    return src;
}

// The coefficients a_1..a_h (one-based) depend on the sample size alone;
// the last size seen on each thread is kept, so repeated tests of equally
// sized residual sets skip the h quantile evaluations.
struct SwilkCoefficients {
    std::size_t count = 0;
    std::vector<double> a;  // a_1..a_h, one-based
    double sa_mean = 0.0;   // (sum of the signed coefficients s_k) / n
    double ssa = 0.0;       // sum of (s_k - sa_mean)^2 over k = 1..n
};

// The signed coefficient sums depend on the sample size alone as well, so
// they are kept with the coefficients; they are summed in k order exactly
// as the statistic's own passes would.
void signed_sums(SwilkCoefficients& c) {
    const std::size_t count = c.count;
    const std::vector<double>& a = c.a;
    const std::size_t h = count / 2;
    const bool odd = (count % 2) != 0;
    // The descending runs over j = h..1 visit k = h + 1 - j ascending.
    double sa = 0.0;
    in_blocks(1, h + 1, [&](std::size_t lo, std::size_t hi) {
        for (std::size_t k = lo; k < hi; ++k) sa = sa + (-a[k]);
    });
    if (odd) sa = sa + 0.0;
    in_blocks(1, h + 1, [&](std::size_t lo, std::size_t hi) {
        for (std::size_t k = lo; k < hi; ++k) sa = sa + a[h + 1 - k];
    });
    const double sa_mean = sa / static_cast<double>(count);
    double ssa = 0.0;
    in_blocks(1, h + 1, [&](std::size_t lo, std::size_t hi) {
        for (std::size_t k = lo; k < hi; ++k) {
            const double alpha = -a[k] - sa_mean;
            ssa = ssa + alpha * alpha;
        }
    });
    if (odd) {
        const double alpha = 0.0 - sa_mean;
        ssa = ssa + alpha * alpha;
    }
    in_blocks(1, h + 1, [&](std::size_t lo, std::size_t hi) {
        for (std::size_t k = lo; k < hi; ++k) {
            const double alpha = a[h + 1 - k] - sa_mean;
            ssa = ssa + alpha * alpha;
        }
    });
    c.sa_mean = sa_mean;
    c.ssa = ssa;
}

const SwilkCoefficients& swilk_coefficients(std::size_t count) {
    thread_local SwilkCoefficients cache;
    if (cache.count == count) return cache;
    // Until they are all made, the kept coefficients are of no size: a poll
    // may abandon the work half way.
    cache.count = 0;
    std::vector<double>& a = cache.a;
    const double n = static_cast<double>(count);
    const std::size_t h = count / 2;
    // Each coefficient is appended as it is made, in the polled passes:
    // zeroing the array first would be unpolled work for tens of millions.
    a.clear();
    a.reserve(h + 1);
    a.push_back(0.0);
    if (count == 3) {
        a.push_back(0.7071067811865476);
    } else {
        // m_i reuses the coefficient array, then is overwritten in place.
        auto& mi = a;
        const double denom = n + 0.25;
        double sum_sq = 0.0;
        in_blocks(1, h + 1, [&](std::size_t lo, std::size_t hi) {
            for (std::size_t i = lo; i < hi; ++i) {
                const double q = normal_quantile_as111((static_cast<double>(i) - 0.375) / denom);
                mi.push_back(q);
                sum_sq = sum_sq + q * q;
            }
        });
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
        in_blocks(first, h + 1, [&](std::size_t lo, std::size_t hi) {
            for (std::size_t i = lo; i < hi; ++i) a[i] = -mi[i] / fac;
        });
    }

    cache.count = count;
    signed_sums(cache);
    return cache;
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
    out.mean = c.mean;
    out.variance = variance_of(c);
    if (!std::isfinite(out.variance)) return non_finite();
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
    const double n = static_cast<double>(count);

    // Sorted total-order keys of the values, in reused per-thread storage.
    thread_local KeyBuffers kept;
    KeyBuffers own;
    // Hundreds of megabytes take a while to give back: not the caller's
    // while after Ctrl-C.
    const interrupt::FreedAsideIfAbandoned aside(own);
    KeyBuffers& buf = count <= kKeepLimit ? kept : own;
    buf.keys.hold(count);
    buf.spare.hold(count);
    // One pass looks for a non-finite value (an exponent field of all ones:
    // adding one unit to it carries into the top bit exactly then) and, for
    // the radix sort, gathers the bits that vary and the digit counts.
    constexpr std::uint64_t kExp = 0x7ff0000000000000ULL;
    constexpr std::uint64_t kOne = 0x0010000000000000ULL;
    std::uint64_t bad = 0;
    std::uint64_t* sorted = nullptr;
    if (count >= kRadixMinimum && count <= 0xffffffffULL) {
        buf.counts.assign(kMaxDigits * kBuckets, 0U);
        std::uint32_t* counts = buf.counts.data();
        const std::uint64_t first = total_order_key(values[0]);
        std::uint64_t diff = 0;
        in_blocks(0, count, [&](std::size_t lo, std::size_t hi) {
            std::uint64_t b = bad;
            std::uint64_t d = diff;
            for (std::size_t i = lo; i < hi; ++i) {
                const std::uint64_t u = std::bit_cast<std::uint64_t>(values[i]);
                b |= (u & kExp) + kOne;
                const std::uint64_t k = total_order_key(values[i]);
                d |= k ^ first;
                const std::uint64_t high = k >> kFullSpanLow;
                ++counts[high & kDigitMask];
                ++counts[kBuckets + ((high >> kDigitBits) & kDigitMask)];
                ++counts[2 * kBuckets + ((high >> (2 * kDigitBits)) & kDigitMask)];
            }
            bad = b;
            diff = d;
        });
        if ((bad >> 63) != 0) return non_finite();
        sorted = radix_sort_keys(values, buf, diff);
    } else {
        std::uint64_t* keys = buf.keys.data();
        in_blocks(0, count, [&](std::size_t lo, std::size_t hi) {
            std::uint64_t b = bad;
            for (std::size_t i = lo; i < hi; ++i) {
                const std::uint64_t u = std::bit_cast<std::uint64_t>(values[i]);
                b |= (u & kExp) + kOne;
                keys[i] = total_order_key(values[i]);
            }
            bad = b;
        });
        if ((bad >> 63) != 0) return non_finite();
        polling_sort(keys, keys + count);
        sorted = keys;
    }

    const SwilkCoefficients& coef = swilk_coefficients(count);
    const std::vector<double>& a = coef.a;

    // y_k = sorted value - centre, the centre being the unsorted middle value.
    const double centre = values[count / 2];
    const double range = (from_total_order_key(sorted[count - 1]) - centre) - (from_total_order_key(sorted[0]) - centre);
    if (!(range > 0.0)) return zero_range();
    if (std::isinf(range)) {
        // Finite values of both signs near the largest double: W does not
        // change with the scale, and halving them brings the range back.
        std::vector<double> halved;
        const interrupt::FreedAsideIfAbandoned halved_aside(halved);
        halved.reserve(count);
        in_blocks(0, count, [&](std::size_t lo, std::size_t hi) {
            for (std::size_t i = lo; i < hi; ++i) halved.push_back(values[i] * 0.5);
        });
        return shapiro_wilk(halved);
    }

    // First pass: the scaled values y_k / range (written over the keys, the
    // second pass reads them) and their sum in k order. The signed
    // coefficients' sums come with the coefficients.
    std::uint64_t* scaled = sorted;  // bit patterns of the scaled doubles
    double sx = 0.0;
    // Blocks of an even size keep the pairs.
    static_assert(kValuesPerPoll % 2 == 0);
    in_blocks(0, count, [&](std::size_t lo, std::size_t hi) __attribute__((noinline)) {
        double s = sx;
        std::size_t k = lo;
        for (; k + 2 <= hi; k += 2) {
            const double y0 = (from_total_order_key(sorted[k]) - centre) / range;
            const double y1 = (from_total_order_key(sorted[k + 1]) - centre) / range;
            scaled[k] = std::bit_cast<std::uint64_t>(y0);
            scaled[k + 1] = std::bit_cast<std::uint64_t>(y1);
            s = s + y0;
            s = s + y1;
        }
        if (k < hi) {
            const double y0 = (from_total_order_key(sorted[k]) - centre) / range;
            scaled[k] = std::bit_cast<std::uint64_t>(y0);
            s = s + y0;
        }
        sx = s;
    });
    const double sa_mean = coef.sa_mean;
    const double sx_mean = sx / n;
    const double ssa = coef.ssa;
    // Second pass, k = 1..n: alpha_k = s_k - sa/n with s_k = -a_k below the
    // middle, 0 at the middle of odd n, +a_(n+1-k) above it.
    double sax = 0.0;
    double ssx = 0.0;
    const std::size_t h = count / 2;
    in_blocks(1, h + 1, [&](std::size_t lo, std::size_t hi) __attribute__((noinline)) {
        double ax = sax;
        double xx = ssx;
        for (std::size_t k = lo; k < hi; ++k) {
            const double alpha = -a[k] - sa_mean;
            const double xi = std::bit_cast<double>(scaled[k - 1]) - sx_mean;
            ax = ax + alpha * xi;
            xx = xx + xi * xi;
        }
        sax = ax;
        ssx = xx;
    });
    if (count % 2 != 0) {
        const double alpha = 0.0 - sa_mean;
        const double xi = std::bit_cast<double>(scaled[h]) - sx_mean;
        sax = sax + alpha * xi;
        ssx = ssx + xi * xi;
    }
    in_blocks(count - h + 1, count + 1, [&](std::size_t lo, std::size_t hi) __attribute__((noinline)) {
        double ax = sax;
        double xx = ssx;
        for (std::size_t k = lo; k < hi; ++k) {
            const double alpha = a[count + 1 - k] - sa_mean;
            const double xi = std::bit_cast<double>(scaled[k - 1]) - sx_mean;
            ax = ax + alpha * xi;
            xx = xx + xi * xi;
        }
        sax = ax;
        ssx = xx;
    });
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
