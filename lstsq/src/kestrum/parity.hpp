#pragma once

// Native kernels whose floating-point order reproduces what NumPy and its
// BLAS do, so that a solve on the default backend follows the same
// arithmetic as the reference implementation. Every kernel fixes the order of
// its operations; none may be reassociated.

#include <cstddef>
#include <span>
#include <vector>

namespace kestrum::parity {

// Kernel A: sequential sum of x_i * y_i from +0.0, each product rounded.
double dot(std::span<const double> x, std::span<const double> y);

// Kernel B: g = J^T f for row-major m x n J, fused multiply-adds in two
// interleaved accumulators over blocks of four rows.
std::vector<double> gradient(std::span<const double> j, std::span<const double> f, std::size_t m, std::size_t n);

// Kernel C: y = a^T x for row-major rows x cols a, sequential per output.
std::vector<double> transposed_product(std::span<const double> a, std::size_t rows, std::size_t cols,
                                       std::span<const double> x);

// Kernel D: y = a x, sequential per row.
std::vector<double> product(std::span<const double> a, std::size_t rows, std::size_t cols,
                            std::span<const double> x);

// The sum NumPy forms for a float64 array: eight-way unrolled partial sums
// in blocks of up to 128, split recursively above that.
double pairwise_sum(std::span<const double> a);

}  // namespace kestrum::parity
