// The normal matrix of a long static arc. Two ambiguities share an entry only
// while both are observed, so ordered by the epoch each begins they form a
// band: every row reaches back only to the ambiguities still in view when it
// began. The baseline meets every ambiguity, and so does an ambiguity seen
// from the first epoch to the last (a geostationary satellite's); those few
// unknowns border the band as dense rows. Work and storage grow with the
// band's length times its width squared, not with the cube of its length.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <vector>

#include "astro/math/linear.hpp"

namespace veldrian_core::rtk_filter::banded {

// A pivot at or below this (or not finite) makes the matrix singular, as in
// the dense first-tie elimination.
inline constexpr double kPivotFloor = 1e-12;

// Unknowns are numbered band first (0 .. band-1), then border.
class BorderedBand {
public:
    // `first[i]` is the first column of band row i (at most i); no row may
    // start before the row above it. Every value is set to zero.
    void reset(std::span<const std::size_t> first, std::size_t border);
    std::size_t band() const { return first_.size(); }
    std::size_t border() const { return border_; }
    std::size_t unknowns() const { return first_.size() + border_; }
    std::size_t first(std::size_t i) const { return first_[i]; }
    // The last row whose envelope reaches column i (at least i).
    std::size_t last(std::size_t i) const { return last_[i]; }

    double& at(std::size_t i, std::size_t j) { return band_[offset_[i] + (j - first_[i])]; }  // first(i) <= j <= i
    double at(std::size_t i, std::size_t j) const { return band_[offset_[i] + (j - first_[i])]; }
    double& edge(std::size_t i, std::size_t c) { return edge_[i * border_ + c]; }  // band row i, border column c
    double edge(std::size_t i, std::size_t c) const { return edge_[i * border_ + c]; }
    double& corner(std::size_t a, std::size_t b) { return corner_[a * border_ + b]; }  // kept symmetric
    double corner(std::size_t a, std::size_t b) const { return corner_[a * border_ + b]; }
    // Adds to entry (u, v) of the whole matrix and to its mirror. False when
    // the entry lies outside the envelope.
    bool add(std::size_t u, std::size_t v, double value);

    // In place: the band eliminated row by row, then the border's Schur
    // complement factored. False on a pivot at or below kPivotFloor.
    bool factor();
    // After factor(): x (band, then border) becomes the solution of the
    // system whose right-hand side it held.
    void solve(std::span<double> x);
    // The same with a right-hand side that is zero before `from` (a unit
    // vector's): the work skips the rows above it.
    void solve_from(std::span<double> x, std::size_t from);

    // One band unknown eliminated by its pivot, leaving the Schur complement
    // of the others: the rows after it (forward) or before it (backward) and
    // the border are updated, as is `rhs` (may be empty). The pivot must be
    // positive.
    void eliminate_forward(std::size_t i, std::span<double> rhs);
    void eliminate_backward(std::size_t j, std::span<double> rhs);

private:
    // The border's share of one elimination, `e` the pivot row's edge.
    void eliminate_from_corner(const double* e, double d, std::span<double> rhs, double rhs_pivot);
    std::vector<std::size_t> first_, last_, offset_;
    std::size_t border_ = 0;
    std::vector<double> band_, edge_, corner_;
    std::vector<double> column_;  // gathered column of the pivot
    astro::math::linear::FlatCholeskySolveScratch border_solve_;
};

// A run of band positions searched together.
struct Block {
    std::size_t begin = 0;
    std::size_t end = 0;
};
// Blocks covering the band in order, each holding at most `most` of the
// flagged positions: cut where no row spans the cut, and where a run between
// such cuts holds more, into parts of as nearly equal a count as can be.
std::vector<Block> plan_blocks(const BorderedBand& information, std::span<const unsigned char> flagged,
                               std::size_t most);

// The conditional distribution of one block: its flagged unknowns given the
// values held before it, with everything else (the later band, the unheld
// earlier band, the unheld border) marginalised. Means are increments from
// the solution the information matrix belongs to.
struct BlockMarginal {
    std::span<const std::size_t> unknowns;  // band positions, or n + border index
    std::span<const double> mean;
    std::span<const double> covariance;  // row-major
};
// Returns, per unknown of the marginal, the increment it is held at, or NaN
// to leave it free.
using BlockVisit = std::function<std::vector<double>(const BlockMarginal&)>;
// Sequential conditioning over an information matrix: the groups of border
// unknowns in `border_blocks` (border indices) first, on the border's
// marginal, then the band blocks in order, each on its flagged positions.
// One backward sweep carries what the later band tells every block; one
// forward sweep carries the earlier blocks' holds and eliminations; each
// block then costs a dense solve of its own rows and those the two sweeps
// leave coupled to them. False when a marginal is not positive definite.
bool condition_blocks(const BorderedBand& information, std::span<const Block> blocks,
                      std::span<const unsigned char> flagged, std::span<const std::vector<std::size_t>> border_blocks,
                      const BlockVisit& visit);

// The largest and smallest singular values of a double-difference design,
// gathered row by row without storing it: each row holds the three baseline
// coefficients and, on a phase row, one ambiguity coefficient. The rows are
// rotated (Givens) into an upper-triangular factor with the same singular
// values: one row per ambiguity (its own coefficient and three on the
// baseline) and a 3 x 3 triangle on the baseline. Both extremes then come
// from a diagonal matrix plus a rank-three term, whose largest eigenvalue is
// the root of a 3 x 3 secular equation; the smallest singular value is
// taken as the inverse of the largest of the factor's inverse, which the
// triangle gives as accurately as the factor itself.
class DesignSpectrum {
public:
    explicit DesignSpectrum(std::size_t ambiguities);
    // `ambiguity` < ambiguities with its coefficient, or none (a code row).
    void add(const double* baseline, std::size_t ambiguity, double coefficient);
    void add(const double* baseline);
    struct Extremes {
        double largest = 0.0;
        double smallest = 0.0;  // 0 for a rank-deficient design
    };
    Extremes extremes() const;

private:
    void rotate_into_triangle(double* row);
    std::vector<double> diagonal_;  // per ambiguity
    std::vector<double> coupling_;  // per ambiguity, three baseline values
    double triangle_[9] = {};       // row-major upper
};

}  // namespace veldrian_core::rtk_filter::banded
