// PPP normal equations with the receiver clocks reduced out: every row
// touches at most one epoch clock, so each epoch's clock is eliminated
// through its diagonal, its right-hand side and its cross row, the reduced
// system is solved and the clocks computed back. The same reduced matrix
// gives the formal position and gradient covariances, scaled by the
// posterior variance factor.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "astro/math/linear.hpp"
#include "ppp/rows.hpp"
#include "ppp/types.hpp"

namespace veldrian_core::ppp {

using astro::math::linear::RowMatrix;
using astro::math::linear::Vector;

// Column counts: position (3), one clock per epoch, then the rest.
struct ColumnLayout {
    std::size_t epochs = 0;
    std::size_t ztd = 0;        // 0 or 1
    std::size_t gradients = 0;  // 0 or 2
    std::size_t ionosphere = 0;
    std::size_t ambiguities = 0;

    std::size_t rest() const { return ztd + gradients + ionosphere + ambiguities; }
    std::size_t full() const { return 3 + epochs + rest(); }
    std::size_t reduced() const { return 3 + rest(); }
};

struct ReducedRow {
    Vector values;                                     // weighted, without clocks
    std::optional<std::pair<std::size_t, double>> clock;  // (epoch, weighted coefficient)
};

// None for a row of the wrong length, a non-finite value, residual or
// weight, or two non-zero clock coefficients.
std::optional<ReducedRow> weighted_reduced_row(const ResidualRow& row, const ColumnLayout& layout);

struct ReducedNormal {
    RowMatrix matrix;  // v x v
    Vector rhs;        // v
};
// Every operation over rows takes them dense or by their non-zero entries,
// with the same sums in the same order.
std::optional<ReducedNormal> reduced_normal_equations(std::span<const ResidualRow> rows, const ColumnLayout& layout);
std::optional<ReducedNormal> reduced_normal_equations(std::span<const SparseRow> rows, const ColumnLayout& layout);
std::optional<Vector> recover_clock_states(std::span<const ResidualRow> rows, const ColumnLayout& layout,
                                           std::span<const double> reduced_solution);
std::optional<Vector> recover_clock_states(std::span<const SparseRow> rows, const ColumnLayout& layout,
                                           std::span<const double> reduced_solution);
// The full state correction, clocks included, in column order.
std::expected<Vector, FloatSolveError> solve_normal_equations(std::span<const ResidualRow> rows,
                                                              const ColumnLayout& layout);
std::expected<Vector, FloatSolveError> solve_normal_equations(std::span<const SparseRow> rows,
                                                              const ColumnLayout& layout);

struct PositionCovariance {
    Mat3 ecef_m2{};
    Mat3 enu_m2{};
    Mat3 formal_ecef_m2{};
    Mat3 formal_enu_m2{};
    std::optional<Mat2> gradient_m2;
    std::optional<Mat2> formal_gradient_m2;
    double posterior_variance_factor = 0.0;
    double scale_factor = 0.0;
};
std::expected<PositionCovariance, FloatSolveError> ppp_position_covariance(std::span<const ResidualRow> rows,
                                                                           const ColumnLayout& layout,
                                                                           const Vec3& position_ecef_m);
std::expected<PositionCovariance, FloatSolveError> ppp_position_covariance(std::span<const SparseRow> rows,
                                                                           const ColumnLayout& layout,
                                                                           const Vec3& position_ecef_m);

std::optional<RowMatrix> covariance_block_from_normal(const RowMatrix& normal, std::size_t start, std::size_t size);
std::expected<double, FloatSolveError> posterior_variance_factor(std::span<const ResidualRow> rows,
                                                                 const ColumnLayout& layout);
std::expected<double, FloatSolveError> posterior_variance_factor(std::span<const SparseRow> rows,
                                                                 const ColumnLayout& layout);
std::pair<Mat3, Mat3> scale_position_covariance(const Mat3& ecef, const Mat3& enu, double factor);
void symmetrize_square(RowMatrix& matrix);
RowMatrix submatrix(const RowMatrix& rows, std::pair<std::size_t, std::size_t> row_range,
                    std::pair<std::size_t, std::size_t> column_range);
RowMatrix indexed_submatrix(const RowMatrix& rows, std::span<const std::size_t> row_indices,
                            std::span<const std::size_t> column_indices);

}  // namespace veldrian_core::ppp
