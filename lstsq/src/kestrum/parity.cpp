/*
 * Sums, dot products and matrix-vector products over row-major arrays, written as plain loops so
 * that the source fixes each rounding step. The functions share no state and hand back fresh
 * values. Dimensions are not checked: the loops run on the sizes passed in, or on the first
 * operand's length in the dot product, so callers must supply spans at least that long.
 */
#include "parity.hpp"

#include <cmath>

namespace kestrum::parity {

double dot(std::span<const double> x, std::span<const double> y) {
    double acc = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double p = x[i] * y[i];
        acc = acc + p;
    }
    return acc;
}

std::vector<double> gradient(std::span<const double> j, std::span<const double> f, std::size_t m, std::size_t n) {
    std::vector<double> g(n, 0.0);
    for (std::size_t c = 0; c < n; ++c) {
        double acc = 0.0;
        std::size_t i = 0;
        if (m >= 4) {
            // With m = 6, a takes rows 0 and 2, b takes rows 1 and 3, and rows 4 and 5 are then
            // fused one by one onto a + b.
            double a = 0.0;
            double b = 0.0;
            for (; i + 4 <= m; i += 4) {
                a = std::fma(j[i * n + c], f[i], a);
                a = std::fma(j[(i + 2) * n + c], f[i + 2], a);
                b = std::fma(j[(i + 1) * n + c], f[i + 1], b);
                b = std::fma(j[(i + 3) * n + c], f[i + 3], b);
            }
            acc = a + b;
        }
        for (; i < m; ++i) acc = std::fma(j[i * n + c], f[i], acc);
        g[c] = acc;
    }
    return g;
}

std::vector<double> transposed_product(std::span<const double> a, std::size_t rows, std::size_t cols,
                                       std::span<const double> x) {
    std::vector<double> y(cols, 0.0);
    for (std::size_t c = 0; c < cols; ++c) {
        double acc = 0.0;
        for (std::size_t i = 0; i < rows; ++i) {
            const double p = a[i * cols + c] * x[i];
            acc = acc + p;
        }
        y[c] = acc;
    }
    return y;
}

std::vector<double> product(std::span<const double> a, std::size_t rows, std::size_t cols,
                            std::span<const double> x) {
    std::vector<double> y(rows, 0.0);
    for (std::size_t i = 0; i < rows; ++i) {
        double acc = 0.0;
        for (std::size_t c = 0; c < cols; ++c) {
            const double p = a[i * cols + c] * x[c];
            acc = acc + p;
        }
        y[i] = acc;
    }
    return y;
}

double pairwise_sum(std::span<const double> a) {
    const std::size_t n = a.size();
    if (n < 8) {
        double s = 0.0;
        for (double v : a) s = s + v;
        return s;
    }
    if (n <= 128) {
        double r[8];
        for (std::size_t k = 0; k < 8; ++k) r[k] = a[k];
        // For n = 20, whole is 16: the eight lanes cover indices 0 to 15 and the last four values
        // join the combined sum in order.
        const std::size_t whole = n - (n % 8);
        for (std::size_t i = 8; i < whole; i += 8) {
            for (std::size_t k = 0; k < 8; ++k) r[k] = r[k] + a[i + k];
        }
        double s = ((r[0] + r[1]) + (r[2] + r[3])) + ((r[4] + r[5]) + (r[6] + r[7]));
        for (std::size_t i = whole; i < n; ++i) s = s + a[i];
        return s;
    }
    // The split is rounded down to a multiple of eight: n = 300 gives 150, then 144, leaving 156
    // for the right half, which splits again.
    std::size_t h = n / 2;
    h -= h % 8;
    return pairwise_sum(a.subspan(0, h)) + pairwise_sum(a.subspan(h));
}

}  // namespace kestrum::parity
