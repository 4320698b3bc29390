#pragma once

// Matrix arithmetic whose results are the same bits on every platform.
//
// `Portable` wraps one double and offers only plain IEEE operations (never
// fused), so every product, decomposition and solve written on it is one
// fixed sequence of double operations: no tuned platform kernel takes part.
// Matrices are stored column by column (entry (i, j) of an r-row matrix at
// j*r + i), for both the portable and the double forms.

#include <array>
#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace veldrian_core::astro::math::portable {

struct Portable {
    double value = 0.0;

    constexpr Portable() = default;
    constexpr explicit Portable(double v) : value(v) {}

    friend constexpr Portable operator+(Portable a, Portable b) { return Portable(a.value + b.value); }
    friend constexpr Portable operator-(Portable a, Portable b) { return Portable(a.value - b.value); }
    friend constexpr Portable operator*(Portable a, Portable b) { return Portable(a.value * b.value); }
    friend constexpr Portable operator/(Portable a, Portable b) { return Portable(a.value / b.value); }
    friend constexpr Portable operator-(Portable a) { return Portable(-a.value); }
    friend constexpr bool operator==(Portable a, Portable b) { return a.value == b.value; }
    friend constexpr auto operator<=>(Portable a, Portable b) { return a.value <=> b.value; }
};

Portable abs(Portable x);
Portable sqrt(Portable x);
Portable hypot(Portable a, Portable b);

// The scalar's machine epsilon, 2^-52.
inline constexpr double kEpsilon = 0x1p-52;

// A dense matrix stored column by column.
template <typename T>
struct ColMatrix {
    std::size_t rows = 0;
    std::size_t cols = 0;
    std::vector<T> data;

    ColMatrix() = default;
    ColMatrix(std::size_t r, std::size_t c) : rows(r), cols(c), data(r * c) {}

    T& operator()(std::size_t i, std::size_t j) { return data[j * rows + i]; }
    const T& operator()(std::size_t i, std::size_t j) const { return data[j * rows + i]; }
};

using Matrix = ColMatrix<double>;
using PortableMatrix = ColMatrix<Portable>;

PortableMatrix matrix_from_f64(const Matrix& m);
Matrix matrix_to_f64(const PortableMatrix& m);

// Each entry is ((A[i][0]B[0][j] + A[i][1]B[1][j]) + ...) strictly in
// increasing t; inner dimensions must match (checked by the callers).
PortableMatrix product_portable(const PortableMatrix& a, const PortableMatrix& b);
Matrix product(const Matrix& a, const Matrix& b);
// A^T * B without forming the transpose; the same bits as `product` of the
// explicit transpose.
Matrix product_transposed(const Matrix& a, const Matrix& b);
std::vector<Portable> product_vector_portable(const PortableMatrix& a, std::span<const Portable> x);
std::vector<double> product_vector(const Matrix& a, std::span<const double> x);
// A^T * x without forming the transpose; the same bits as `product_vector`.
std::vector<double> product_vector_transposed(const Matrix& a, std::span<const double> x);

using Fixed6 = std::array<double, 36>;  // column by column
Fixed6 product_fixed(const Fixed6& a, const Fixed6& b);

// Singular values only, in decreasing order.
std::vector<Portable> svd(const Matrix& m);

struct ThinSvd {
    std::vector<double> u;   // m x k, row-major
    std::vector<double> s;   // k, decreasing, non-negative
    std::vector<double> vt;  // k x n, row-major
};

// Thin decomposition of the m x n row-major data, k = min(m, n).
std::expected<ThinSvd, std::string> thin_svd(std::span<const double> data, std::size_t m,
                                             std::size_t n);

// Right singular vectors as the columns of v (n x n) with the singular
// values, decreasing; used where U is not needed.
struct RightSvd {
    std::vector<double> s;
    Matrix v;
};
std::optional<RightSvd> svd_right(const Matrix& a);

// The same decompositions of a matrix made of `groups` interleaved blocks:
// the columns of block g (the g-th run of n / groups columns) are zero
// outside the rows r with r % groups == g. Columns of different blocks are
// exactly orthogonal, so the Jacobi iteration never rotates them together,
// and each block is decomposed alone over its own rows: the values of the
// dense forms (a zero outside the blocks may differ in sign) for a fraction
// of the work. A matrix without that structure, or a thin decomposition
// with a zero singular value, is decomposed densely.
std::expected<ThinSvd, std::string> thin_svd_interleaved(std::span<const double> data, std::size_t m,
                                                         std::size_t n, std::size_t groups);
std::optional<RightSvd> svd_right_interleaved(const Matrix& a, std::size_t groups);

template <typename T>
struct Eigen {
    ColMatrix<T> vectors;  // one eigenvector per column
    std::vector<T> values;
};

// Cyclic Jacobi; the eigenpairs are left in the order the sweeps produce.
Eigen<double> symmetric_eigen_dynamic(const Matrix& m);
Eigen<Portable> symmetric_eigen6(const PortableMatrix& m);

// LU with partial pivoting on the portable scalar (the first largest
// magnitude is the pivot); nothing when a pivot is exactly zero.
std::optional<std::vector<double>> lu_solve(const Matrix& a, std::span<const double> b);

}  // namespace veldrian_core::astro::math::portable
