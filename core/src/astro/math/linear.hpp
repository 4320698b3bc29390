#pragma once

// Small dense kernels with a fixed order of floating-point operations.
//
// Every kernel here is reproducible to the last bit: the pivot rule, the
// order of every sum and the start value of every accumulator are part of the
// contract, and no product is fused with the following addition. Twin
// kernels that differ only in the pivot tie rule ("first" keeps the lowest
// row among equal magnitudes, "last" takes the highest) or in the sign of a
// sum's starting zero are distinct operations; each caller uses the one it
// was validated against.
//
// Failures are reported as "no result" (an empty optional, or false for the
// flat kernels): the callers attach their own error.

#include <array>
#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace veldrian_core::astro::math::linear {

using Vector = std::vector<double>;
using RowMatrix = std::vector<std::vector<double>>;
using Mat3 = std::array<std::array<double, 3>, 3>;
using Mat4 = std::array<std::array<double, 4>, 4>;

// Work space of the flat first-tie kernels; only grown, contents unspecified.
struct FlatLinearScratch {
    std::vector<double> augmented;
    std::vector<double> solution;
    std::vector<std::size_t> pivots;
    std::vector<double> identity;  // an inverse before its columns are put back
    std::vector<double> sums;
    std::vector<std::size_t> order;
    std::vector<std::size_t> unit_rows;
};

// Work space of `solve_flat_normal_first_tie_into`.
struct FlatNormalSolveScratch {
    std::vector<double> matrix;
    std::vector<double> rhs;
    std::vector<double> solution;
};

// Work space of `solve_flat_normal_square_root_into`.
struct FlatCholeskySolveScratch {
    std::vector<double> factor;
    std::vector<double> forward;
    std::vector<double> solution;
};

std::optional<Vector> solve_linear_first_tie(const RowMatrix& a, const Vector& b);
std::optional<Vector> solve_linear_last_tie(RowMatrix a, Vector b);
std::optional<RowMatrix> solve_matrix_last_tie(const RowMatrix& a, const RowMatrix& b);
std::optional<RowMatrix> invert_matrix_first_tie(const RowMatrix& a);
std::optional<RowMatrix> invert_matrix_last_tie(const RowMatrix& a);
std::optional<RowMatrix> invert_symmetric_pd(const RowMatrix& a);
// invert_symmetric_pd on a row-major n x n matrix, into `out` (n x n, row
// major); false where invert_symmetric_pd gives nothing.
bool invert_symmetric_pd_into(std::span<const double> a, std::size_t n, std::span<double> out);
std::optional<Mat3> invert_3x3_adjugate(const Mat3& a);
std::optional<Mat4> invert_4x4_cofactor(const Mat4& a);

// Eliminates the n x (n+1) row-major augmented matrix in place (also on
// failure) and writes the n solution values.
bool solve_augmented_flat_first_tie_in_place(std::span<double> augmented, std::size_t n,
                                             std::span<double> solution);
bool invert_flat_first_tie_into(std::span<const double> a, std::size_t n, std::vector<double>& out,
                                FlatLinearScratch& scratch);
bool solve_matrix_flat_first_tie_into(std::span<const double> a, std::size_t n,
                                      std::span<const double> b, std::size_t m,
                                      std::vector<double>& out, FlatLinearScratch& scratch);
// The returned view points into `scratch.solution` and is valid until the
// scratch is used again.
std::optional<std::span<const double>> solve_flat_normal_first_tie_into(
    std::span<const double> n_matrix, std::span<const double> b, FlatNormalSolveScratch& scratch);
std::optional<std::span<const double>> solve_flat_normal_square_root_into(
    std::span<const double> n_matrix, std::span<const double> b, FlatCholeskySolveScratch& scratch);
// The same solve for each row of `rhs_rows` (rows of n values, row-major)
// with one factorisation; row i of `out` (the same size) equals the single
// solve of row i. False when the matrix cannot be factored or any row has
// no finite solution.
bool solve_flat_normal_square_root_rows_into(std::span<const double> n_matrix, std::size_t n,
                                             std::span<const double> rhs_rows, std::span<double> out,
                                             FlatCholeskySolveScratch& scratch);

std::optional<RowMatrix> matmul(const RowMatrix& a, const RowMatrix& b);
std::optional<RowMatrix> matrix_sub(const RowMatrix& a, const RowMatrix& b);
std::optional<RowMatrix> transpose(const RowMatrix& m);

// ---- Normal equations ----------------------------------------------------

// One design row entering the normal equations as s*a with residual r*s;
// s is the square root of the row's weight.
struct WeightedRow {
    std::span<const double> row;
    double residual = 0.0;
    double scale = 1.0;
};

struct NormalEquations {
    RowMatrix matrix;
    Vector rhs;
};

std::optional<NormalEquations> normal_equations_weighted(std::span<const WeightedRow> rows,
                                                         std::size_t n);

struct NormalInputError {
    std::string_view field;
    std::string_view reason;
    friend bool operator==(const NormalInputError&, const NormalInputError&) = default;
};

std::expected<Mat4, NormalInputError> normal_matrix_4_weighted_column_outer(
    std::span<const std::array<double, 4>> rows, std::span<const double> weights);

}  // namespace veldrian_core::astro::math::linear
