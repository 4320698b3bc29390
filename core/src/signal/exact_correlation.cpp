#include "signal/exact_correlation.hpp"

#include <bit>

#include "interrupt/freed_aside.hpp"
#include "interrupt/paced.hpp"

namespace veldrian_core::signal::detail {

namespace {

using u64 = std::uint64_t;
using u128 = unsigned __int128;

// Arithmetic modulo p = 2^64 - 2^32 + 1 on canonical residues (< p). With
// 2^64 = 2^32 - 1 and 2^96 = -1 (mod p), a 128-bit product reduces with
// shifts, adds and one 32 x 32-bit multiply.
constexpr u64 kP = 0xFFFF'FFFF'0000'0001ULL;
constexpr u64 kEpsilon = 0xFFFF'FFFFULL;  // 2^64 mod p

// Written with masks and selects rather than branches: the carries of
// the transform's residues are random.
u64 add(u64 a, u64 b) {
    const u64 s = a + b;
    // Past 2^64 or at least p, the sum less p (2^64 - p = epsilon).
    const u64 over = u64{0} - static_cast<u64>((s < a) | (s >= kP));
    return s - (kP & over);
}

u64 sub(u64 a, u64 b) { return a < b ? a - b + kP : a - b; }

u64 mul(u64 a, u64 b) {
    const u128 x = static_cast<u128>(a) * b;
    const auto lo = static_cast<u64>(x);
    const auto hi = static_cast<u64>(x >> 64);
    const u64 hi_hi = hi >> 32;
    const u64 hi_lo = hi & kEpsilon;
    const u64 t0 = (lo - hi_hi) - (kEpsilon & (u64{0} - static_cast<u64>(lo < hi_hi)));
    const u64 t1 = hi_lo * kEpsilon;
    u64 r = t0 + t1;
    r += kEpsilon & (u64{0} - static_cast<u64>(r < t1));
    return r >= kP ? r - kP : r;
}

u64 power(u64 base, u64 exponent) {
    u64 out = 1;
    while (exponent != 0) {
        if ((exponent & 1) != 0) out = mul(out, base);
        base = mul(base, base);
        exponent >>= 1;
    }
    return out;
}

// 7 generates the multiplicative group, so 7^((p - 1) / m) is a primitive
// m-th root of unity for every power of two m up to 2^32.
constexpr u64 kGenerator = 7;

u64 residue(std::int8_t v) { return v < 0 ? kP - static_cast<u64>(-static_cast<int>(v)) : static_cast<u64>(v); }

// |value| < p / 2: the integer the residue stands for.
std::int64_t signed_value(u64 r) { return static_cast<std::int64_t>(r > kP / 2 ? r - kP : r); }

// Butterflies between polls: a few milliseconds.
constexpr std::size_t kButterfliesPerPoll = std::size_t{1} << 18;

// Twiddles of every stage of a length-m transform: roots[h + j] is w^j for
// the primitive (2h)-th root w, j < h, for each power of two h < m.
std::vector<u64> stage_roots(std::size_t m) {
    std::vector<u64> roots(m);
    if (m < 2) return roots;
    const std::size_t top = m / 2;
    const u64 w = power(kGenerator, (kP - 1) / m);
    u64 t = 1;
    for (std::size_t j = 0; j < top; ++j) {
        roots[top + j] = t;
        t = mul(t, w);
    }
    for (std::size_t h = top / 2; h >= 1; h /= 2) {
        for (std::size_t j = 0; j < h; ++j) roots[h + j] = roots[2 * h + 2 * j];
    }
    return roots;
}

// Decimation in frequency: natural order in, bit-reversed order out.
void forward(std::vector<u64>& x, const std::vector<u64>& roots, interrupt::Paced& paced) {
    const std::size_t m = x.size();
    for (std::size_t h = m / 2; h >= 1; h /= 2) {
        const u64* w = roots.data() + h;
        for (std::size_t start = 0; start < m; start += 2 * h) {
            u64* lo = x.data() + start;
            u64* hi = lo + h;
            for (std::size_t j = 0; j < h; ++j) {
                const u64 u = lo[j];
                const u64 v = hi[j];
                lo[j] = add(u, v);
                hi[j] = mul(sub(u, v), w[j]);
            }
            paced.done(h);
        }
    }
}

// Decimation in time with the inverse roots: bit-reversed order in,
// natural order out, the whole times m. The inverse of w^j is
// w^(2h - j) = -w^(h - j), w^h being -1.
void inverse(std::vector<u64>& x, const std::vector<u64>& roots, interrupt::Paced& paced) {
    const std::size_t m = x.size();
    for (std::size_t h = 1; h < m; h *= 2) {
        const u64* w = roots.data() + h;
        for (std::size_t start = 0; start < m; start += 2 * h) {
            u64* lo = x.data() + start;
            u64* hi = lo + h;
            {
                const u64 u = lo[0];
                const u64 v = hi[0];
                lo[0] = add(u, v);
                hi[0] = sub(u, v);
            }
            for (std::size_t j = 1; j < h; ++j) {
                const u64 u = lo[j];
                const u64 v = mul(hi[j], kP - w[h - j]);
                lo[j] = add(u, v);
                hi[j] = sub(u, v);
            }
            paced.done(h);
        }
    }
}

}  // namespace

std::optional<std::vector<std::int64_t>> exact_circular_correlation(std::span<const std::int8_t> a,
                                                                     std::span<const std::int8_t> b) {
    const std::size_t n = a.size();
    if (b.size() != n || n > max_exact_correlation_length) return std::nullopt;
    if (n == 0) return std::vector<std::int64_t>{};
    interrupt::Paced paced(kButterfliesPerPoll);
    // A cyclic convolution of length m >= 2n - 1 of a reversed (a'[-i mod m]
    // = a[i]) and b gives x[l] = sum a[i] b[i + l] over i + l < n, and
    // x[m - n + l] the sum over i + l >= n: the two halves of lag l.
    const std::size_t m = std::bit_ceil(2 * n - 1);
    // Freed on a thread of their own should Ctrl-C abandon the work: a
    // long code's take a while to give back.
    std::vector<u64> roots;
    std::vector<u64> x;
    std::vector<u64> y;
    const interrupt::FreedAsideIfAbandoned roots_aside(roots);
    const interrupt::FreedAsideIfAbandoned x_aside(x);
    const interrupt::FreedAsideIfAbandoned y_aside(y);
    roots = stage_roots(m);
    x.assign(m, 0);
    y.assign(m, 0);
    x[0] = residue(a[0]);
    for (std::size_t i = 1; i < n; ++i) x[m - i] = residue(a[i]);
    for (std::size_t i = 0; i < n; ++i) y[i] = residue(b[i]);
    forward(x, roots, paced);
    forward(y, roots, paced);
    // m divides p - 1, so m * ((p - 1) / m) = -1 and 1/m = p - (p - 1)/m.
    const u64 inverse_m = kP - (kP - 1) / m;
    for (std::size_t k = 0; k < m; ++k) x[k] = mul(mul(x[k], y[k]), inverse_m);
    paced.done(m);
    y = {};
    inverse(x, roots, paced);
    std::vector<std::int64_t> out(n);
    out[0] = signed_value(x[0]);
    for (std::size_t l = 1; l < n; ++l) out[l] = signed_value(add(x[l], x[m - n + l]));
    return out;
}

}  // namespace veldrian_core::signal::detail
