// Elementwise updates of short rows, two lanes at a time. Each lane is the
// very product and sum of the scalar loop (the build never contracts a
// multiply-add), so the results are the scalar loop's bits; only the loop
// overhead is halved, which is most of the cost at the sizes of an
// ambiguity or state covariance.
#pragma once

#include <cstddef>

namespace veldrian_core::astro::math::lanes {

using Pair = double __attribute__((vector_size(16)));

inline Pair load_pair(const double* p) noexcept {
    Pair v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}

inline void store_pair(double* p, Pair v) noexcept { __builtin_memcpy(p, &v, sizeof v); }

// y[i] = y[i] - f * x[i] for i < count; y and x do not overlap.
inline void subtract_scaled(double* __restrict y, const double* __restrict x, double f, std::size_t count) noexcept {
    const Pair ff = {f, f};
    std::size_t i = 0;
    for (; i + 2 <= count; i += 2) store_pair(y + i, load_pair(y + i) - ff * load_pair(x + i));
    if (i < count) y[i] = y[i] - f * x[i];
}

// y[i] = y[i] + f * x[i] for i < count; y and x do not overlap.
inline void add_scaled(double* __restrict y, const double* __restrict x, double f, std::size_t count) noexcept {
    const Pair ff = {f, f};
    std::size_t i = 0;
    for (; i + 2 <= count; i += 2) store_pair(y + i, load_pair(y + i) + ff * load_pair(x + i));
    if (i < count) y[i] = y[i] + f * x[i];
}

// y[i] = x[i] / d for i < count (y may be x).
inline void divide(double* y, const double* x, double d, std::size_t count) noexcept {
    const Pair dd = {d, d};
    std::size_t i = 0;
    for (; i + 2 <= count; i += 2) store_pair(y + i, load_pair(x + i) / dd);
    if (i < count) y[i] = x[i] / d;
}

// y[i] = (x[i] - s[i]) / d for i < count; y overlaps neither x nor s.
inline void difference_divide(double* __restrict y, const double* __restrict x, const double* __restrict s,
                              double d, std::size_t count) noexcept {
    const Pair dd = {d, d};
    std::size_t i = 0;
    for (; i + 2 <= count; i += 2) store_pair(y + i, (load_pair(x + i) - load_pair(s + i)) / dd);
    if (i < count) y[i] = (x[i] - s[i]) / d;
}

// Whether every value is finite, without a branch per value: x - x is +0
// for a finite x and NaN otherwise, and a NaN stays in the running sum.
inline bool all_finite(const double* x, std::size_t count) noexcept {
    Pair acc = {0.0, 0.0};
    std::size_t i = 0;
    for (; i + 2 <= count; i += 2) {
        const Pair v = load_pair(x + i);
        acc = acc + (v - v);
    }
    double total = acc[0] + acc[1];
    if (i < count) total = total + (x[i] - x[i]);
    return total == 0.0;
}

// Exchanges x[i] and y[i] for i < count; x and y do not overlap.
inline void swap_ranges(double* __restrict x, double* __restrict y, std::size_t count) noexcept {
    std::size_t i = 0;
    for (; i + 2 <= count; i += 2) {
        const Pair a = load_pair(x + i);
        store_pair(x + i, load_pair(y + i));
        store_pair(y + i, a);
    }
    if (i < count) {
        const double a = x[i];
        x[i] = y[i];
        y[i] = a;
    }
}

}  // namespace veldrian_core::astro::math::lanes
