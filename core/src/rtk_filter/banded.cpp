/*
 * Holds a symmetric matrix as the lower rows of a variable-width band with a dense border, and
 * eliminates its unknowns one by one from either end. factor() runs the forward elimination over
 * the band and solve_from() then reuses the stored multipliers, so reset(), add(), factor() and
 * solve() have to come in that order. condition_blocks() instead works on copies: a backward sweep
 * leaves one Snapshot per block, and a forward sweep adds each to its own rows to form a small
 * dense system for dense_marginal(). plan_blocks() supplies the blocks it expects. DesignSpectrum
 * stands apart: it rotates design rows into a triangular factor and gets both extremes from
 * largest_eigenvalue().
 */
#include "rtk_filter/banded.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "interrupt/interrupt.hpp"

namespace veldrian_core::rtk_filter::banded {

namespace {

// NaN fails the first comparison and infinity the second, so a pivot that passes can be divided
// by.
bool usable_pivot(double d) { return d > kPivotFloor && std::isfinite(d); }

// The largest eigenvalue of diag(d) + U U^T, U given as rows of three. Above
// max(d) the matrix I - sum u u^T / (lambda - d) decreases in lambda and is
// singular exactly at the eigenvalues, so the largest is the least lambda at
// which it is positive definite. It lies within a factor of four of
// max(d) + trace(U U^T), so bisection reaches it to the last bit in some
// sixty steps.
double largest_eigenvalue(std::span<const double> d, std::span<const double> u) {
    double floor = 0.0;
    for (const double v : d) floor = std::max(floor, v);
    double trace = 0.0;
    for (const double v : u) trace += v * v;
    // Written as a negated test so that a NaN trace also leaves here. With no rank-three term the
    // matrix is diagonal and its largest entry is the answer.
    if (!(trace > 0.0)) return floor;
    const auto definite = [&](double lambda) {
        double s[6] = {};  // 00 01 02 11 12 22
        for (std::size_t i = 0; i < d.size(); ++i) {
            const double* r = &u[3 * i];
            // Positive, because each lambda tried lies strictly above `lo`, which starts at max(d)
            // and only rises.
            const double w = 1.0 / (lambda - d[i]);
            s[0] += w * r[0] * r[0];
            s[1] += w * r[0] * r[1];
            s[2] += w * r[0] * r[2];
            s[3] += w * r[1] * r[1];
            s[4] += w * r[1] * r[2];
            s[5] += w * r[2] * r[2];
        }
        // An LDL^T factorization of I - S written out: the matrix is positive definite exactly
        // when the three pivots a00, a11 and a22 are positive. A NaN pivot counts as not definite.
        const double a00 = 1.0 - s[0];
        if (!(a00 > 0.0)) return false;
        const double l10 = -s[1] / a00, l20 = -s[2] / a00;
        const double a11 = (1.0 - s[3]) - l10 * l10 * a00;
        if (!(a11 > 0.0)) return false;
        const double l21 = ((-s[4]) - l20 * l10 * a00) / a11;
        const double a22 = (1.0 - s[5]) - l20 * l20 * a00 - l21 * l21 * a11;
        return a22 > 0.0;
    };
    double lo = floor;
    // Adding U U^T cannot raise the largest eigenvalue by more than its trace. With d = {3} and
    // the one row u = (1, 0, 0) the bracket is 3 to 4; at 3.5 the weight is 2, a00 is -1, and `lo`
    // moves up towards the true value 4.
    double hi = floor + trace;
    for (int step = 0; step < 4096; ++step) {
        const double mid = lo + 0.5 * (hi - lo);
        // Once `lo` and `hi` are neighbouring doubles the midpoint rounds onto one of them and the
        // search ends. An infinite `hi` also stops here at once.
        if (!(mid > lo && mid < hi)) break;
        (definite(mid) ? hi : lo) = mid;
    }
    return hi;
}

}  // namespace

void BorderedBand::reset(std::span<const std::size_t> first, std::size_t border) {
    const std::size_t n = first.size();
    first_.assign(first.begin(), first.end());
    border_ = border;
    offset_.resize(n + 1);
    offset_[0] = 0;
    // Rows are packed end to end, each from its first column through its diagonal. first = {0, 0,
    // 1} gives offsets 0, 1, 3, 5 and last = {1, 2, 2}.
    for (std::size_t i = 0; i < n; ++i) offset_[i + 1] = offset_[i] + (i - first_[i] + 1);
    last_.resize(n);
    // The counter never moves back, which is right only while `first` does not decrease. Since
    // first[i] <= i, it has passed row i by the time last_[i] is set, so last_[i] is at least i.
    std::size_t reached = 0;  // rows starting at or before i
    for (std::size_t i = 0; i < n; ++i) {
        while (reached < n && first_[reached] <= i) ++reached;
        last_[i] = reached - 1;
    }
    band_.assign(offset_[n], 0.0);
    edge_.assign(n * border, 0.0);
    corner_.assign(border * border, 0.0);
}

bool BorderedBand::add(std::size_t u, std::size_t v, double value) {
    // Only the lower triangle of the band is stored, so the larger index becomes the row. Border
    // unknowns are numbered after the band, hence `u` is the border one in a mixed pair.
    if (u < v) std::swap(u, v);
    const std::size_t n = band();
    if (u < n) {
        // Refused before anything is written, so the matrix is unchanged on false.
        if (v < first_[u]) return false;
        at(u, v) += value;
    } else if (v < n) {
        edge(v, u - n) += value;
    } else {
        corner(u - n, v - n) += value;
        // The corner is stored in full, unlike the band, so its mirror is written too; a diagonal
        // entry must be added just once.
        if (u != v) corner(v - n, u - n) += value;
    }
    return true;
}

// Expects `e` as it stood before any division by the pivot, since the division by `d` happens
// here. factor() therefore scales its edge row only after this has run.
void BorderedBand::eliminate_from_corner(const double* e, double d, std::span<double> rhs, double rhs_pivot) {
    const std::size_t n = band();
    const std::size_t t = border_;
    // Each product once for both mirrors: the border's Schur complement is
    // factored by a Cholesky that refuses a matrix that is not symmetric to
    // within rounding of its own size, and the values eliminated from it
    // are many orders larger than what remains.
    for (std::size_t a = 0; a < t; ++a) {
        const double f = e[a] / d;
        if (f == 0.0) continue;
        for (std::size_t b = 0; b <= a; ++b) {
            const double v = f * e[b];
            corner_[a * t + b] -= v;
            if (b != a) corner_[b * t + a] -= v;
        }
        // An empty `rhs` means that the matrix alone is being reduced.
        if (!rhs.empty()) rhs[n + a] -= f * rhs_pivot;
    }
}

void BorderedBand::eliminate_forward(std::size_t i, std::span<double> rhs) {
    const std::size_t t = border_;
    const double d = at(i, i);
    // Because `first` never decreases, the rows coupled to column i are the consecutive ones i + 1
    // to last(i).
    const std::size_t w = last_[i] - i;
    column_.resize(w);
    // Row lengths differ, so a column is scattered through the packed storage. The copy gives the
    // inner loop contiguous values, and factor() reads it again after the call to form the
    // multipliers.
    for (std::size_t k = 0; k < w; ++k) column_[k] = at(i + 1 + k, i);
    const double* e_i = &edge_[i * t];
    for (std::size_t k = 0; k < w; ++k) {
        if (column_[k] == 0.0) continue;
        const std::size_t l = i + 1 + k;
        // With pivot 4, column entry 2 and a diagonal of 5 below it, f is 0.5 and the diagonal
        // becomes 5 - 0.5 * 2 = 4.
        const double f = column_[k] / d;
        double* row = &at(l, i + 1);
        // Covers columns i + 1 to l of row l, its diagonal included. Column i itself is left as it
        // was.
        for (std::size_t q = 0; q <= k; ++q) row[q] -= f * column_[q];
        double* e_l = &edge_[l * t];
        for (std::size_t c = 0; c < t; ++c) e_l[c] -= f * e_i[c];
        if (!rhs.empty()) rhs[l] -= f * rhs[i];
    }
    eliminate_from_corner(e_i, d, rhs, rhs.empty() ? 0.0 : rhs[i]);
}

void BorderedBand::eliminate_backward(std::size_t j, std::span<double> rhs) {
    const std::size_t t = border_;
    const double d = at(j, j);
    const std::size_t f0 = first_[j];
    // Row j already holds its couplings to earlier unknowns side by side, so nothing needs
    // gathering here.
    const double* row_j = &at(j, f0);
    const double* e_j = &edge_[j * t];
    for (std::size_t i = f0; i < j; ++i) {
        const double a = row_j[i - f0];
        if (a == 0.0) continue;
        const double f = a / d;
        // Row i starts no later than row j, so column f0 lies inside its envelope. The same rule
        // confines the fill of this elimination to entries already stored.
        double* row_i = &at(i, f0);
        for (std::size_t l = 0; l <= i - f0; ++l) row_i[l] -= f * row_j[l];
        double* e_i = &edge_[i * t];
        for (std::size_t c = 0; c < t; ++c) e_i[c] -= f * e_j[c];
        if (!rhs.empty()) rhs[i] -= f * rhs[j];
    }
    eliminate_from_corner(e_j, d, rhs, rhs.empty() ? 0.0 : rhs[j]);
}

// Leaves an LDL^T factorization in place: pivots on the diagonal, multipliers below it and in the
// edge, and the border's Schur complement in the corner. On false the earlier pivots have already
// been eliminated, so the matrix has to be filled again before further use.
bool BorderedBand::factor() {
    const std::size_t n = band();
    const std::size_t t = border_;
    for (std::size_t i = 0; i < n; ++i) {
        if ((i & 1023) == 0) interrupt::poll();
        // Taken by value before the elimination; the diagonal entry keeps this value and serves
        // solve_from() as D.
        const double d = at(i, i);
        if (!usable_pivot(d)) return false;
        eliminate_forward(i, {});
        // The gathered column becomes the multipliers.
        for (std::size_t k = 0; k < column_.size(); ++k) at(i + 1 + k, i) = column_[k] / d;
        // The edge row becomes multipliers like the column, only now that the corner has been
        // updated from the unscaled values.
        for (std::size_t c = 0; c < t; ++c) edge_[i * t + c] /= d;
    }
    // The border's Schur complement is factored with each solve: it is a few
    // unknowns wide.
    const std::vector<double> zero(t, 0.0);
    // The zero right-hand side merely asks whether the corner can be factored, so that factor()
    // reports a singular border and not just a singular band.
    return t == 0 || astro::math::linear::solve_flat_normal_square_root_into(corner_, zero, border_solve_);
}

void BorderedBand::solve_from(std::span<double> x, std::size_t from) {
    const std::size_t n = band();
    const std::size_t t = border_;
    // Forward substitution with the unit lower factor, which also carries each band value into the
    // border's right-hand side. Entries before `from` have to be zero, for they are not pushed
    // down.
    for (std::size_t i = from; i < n; ++i) {
        const double xi = x[i];
        // A zero entry changes nothing below it, which saves most work when the right-hand side is
        // a unit vector.
        if (xi == 0.0) continue;
        for (std::size_t l = i + 1; l <= last_[i]; ++l) x[l] -= at(l, i) * xi;
        const double* e_i = &edge_[i * t];
        for (std::size_t c = 0; c < t; ++c) x[n + c] -= e_i[c] * xi;
    }
    if (t > 0) {
        const auto border = x.subspan(n, t);
        if (const auto solved = astro::math::linear::solve_flat_normal_square_root_into(corner_, border, border_solve_)) {
            std::copy(solved->begin(), solved->end(), border.begin());
        } else {
            // Failure is reported through the values: the back substitution multiplies these NaNs
            // into each band entry, so the whole of x turns NaN.
            std::fill(border.begin(), border.end(), std::numeric_limits<double>::quiet_NaN());
        }
    }
    // Runs upwards so that each x[l] used is final, and divides by D in the same pass. For the
    // band matrix {4, 2; 2, 5} and x = {8, 10}, the forward pass gives {8, 6}, then x[1] = 6 / 4 =
    // 1.5 and x[0] = 8 / 4 - 0.5 * 1.5 = 1.25.
    for (std::size_t i = n; i-- > 0;) {
        double s = x[i] / at(i, i);
        for (std::size_t l = i + 1; l <= last_[i]; ++l) s -= at(l, i) * x[l];
        const double* e_i = &edge_[i * t];
        for (std::size_t c = 0; c < t; ++c) s -= e_i[c] * x[n + c];
        x[i] = s;
    }
}

void BorderedBand::solve(std::span<double> x) { solve_from(x, 0); }

std::vector<Block> plan_blocks(const BorderedBand& information, std::span<const unsigned char> flagged,
                               std::size_t most) {
    const std::size_t n = information.band();
    std::vector<Block> out;
    std::vector<std::size_t> positions;
    for (std::size_t a = 0; a < n;) {
        // A run ends where the next row starts at its own column.
        std::size_t b = a + 1;
        while (b < n && information.first(b) < b) ++b;
        positions.clear();
        for (std::size_t i = a; i < b; ++i) {
            if (flagged[i]) positions.push_back(i);
        }
        const std::size_t count = positions.size();
        // The count divided by `most`, rounded up, and at least one so that a run without flagged
        // positions still yields a block.
        const std::size_t parts = std::max<std::size_t>(1, (count + most - 1) / std::max<std::size_t>(most, 1));
        std::size_t start = a;
        std::size_t taken = 0;
        for (std::size_t part = 0; part + 1 < parts; ++part) {
            // The remainder goes one each to the leading parts. Seven flagged positions with
            // `most` = 3 make three parts of 3, 2 and 2.
            taken += count / parts + (part < count % parts ? 1 : 0);
            // Cuts right after a part's last flagged position; unflagged positions that follow
            // belong to the next part, and those at the end of the run to the last one.
            const std::size_t cut = positions[taken - 1] + 1;
            out.push_back({start, cut});
            start = cut;
        }
        out.push_back({start, b});
        a = b;
    }
    return out;
}

namespace {

// What the backward sweep changed by the time every band unknown from `end`
// on was eliminated: the rows from `begin` (the first any of them reached)
// to `end`, the border and the right-hand side, as differences.
struct Snapshot {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::vector<double> band;  // rows begin..end, columns begin..row, packed
    std::vector<double> edge;
    std::vector<double> corner;
    std::vector<double> rhs;  // rows begin..end, then border

    std::size_t row_offset(std::size_t i) const {
        // Row k of a packed lower triangle follows 1 + 2 + ... + k entries, so the third row
        // starts at 3.
        const std::size_t k = i - begin;
        return k * (k + 1) / 2;
    }
    double band_at(std::size_t i, std::size_t l) const {
        // Zero outside the stored corner of the band, where the sweep changed nothing. The caller
        // keeps l <= i < end.
        return i >= begin && l >= begin ? band[row_offset(i) + (l - begin)] : 0.0;
    }
};

// Differences are kept, not values, because they are added to a forward sweep that started from
// the same original; whole values would count that original twice.
Snapshot take_snapshot(const BorderedBand& now, const BorderedBand& original, std::span<const double> rhs,
                       std::span<const double> rhs0, std::size_t end) {
    const std::size_t n = now.band();
    const std::size_t t = now.border();
    Snapshot s;
    s.end = end;
    // No later row starts before row `end` does, so its first column bounds everything the sweep
    // reached. At end = n nothing has been eliminated yet and the band part is empty.
    s.begin = end < n ? now.first(end) : end;
    const std::size_t w = end - s.begin;
    s.band.resize(w * (w + 1) / 2);
    s.edge.resize(w * t);
    s.rhs.resize(w + t);
    for (std::size_t i = s.begin; i < end; ++i) {
        double* row = &s.band[s.row_offset(i)];
        for (std::size_t l = s.begin; l <= i; ++l) row[l - s.begin] = now.at(i, l) - original.at(i, l);
        for (std::size_t c = 0; c < t; ++c) s.edge[(i - s.begin) * t + c] = now.edge(i, c) - original.edge(i, c);
        s.rhs[i - s.begin] = rhs[i] - rhs0[i];
    }
    s.corner.resize(t * t);
    for (std::size_t a = 0; a < t; ++a) {
        for (std::size_t b = 0; b < t; ++b) s.corner[a * t + b] = now.corner(a, b) - original.corner(a, b);
        s.rhs[w + a] = rhs[n + a] - rhs0[n + a];
    }
    return s;
}

// The marginal of `keep` (indices into the dense symmetric system m, r of
// size d) with the rest eliminated: mean and covariance. False when not
// positive definite.
struct DenseMarginal {
    std::vector<double> mean;
    std::vector<double> covariance;
    // Scratch kept with the result so that successive calls can reuse it.
    astro::math::linear::FlatCholeskySolveScratch solve;
};
// The results follow the order of `keep`. For m = {4, 2; 2, 2}, r = {3, 2} and the first unknown
// kept, S = 4 - 2 * 2 / 2 = 2 and the reduced right-hand side is 3 - 2 * 2 / 2 = 1, giving
// covariance 0.5 and mean 0.5.
bool dense_marginal(const std::vector<double>& m, const std::vector<double>& r, std::size_t d,
                    std::span<const std::size_t> keep, DenseMarginal& out) {
    namespace linear = astro::math::linear;
    std::vector<unsigned char> kept(d, 0);
    for (const std::size_t k : keep) kept[k] = 1;
    std::vector<std::size_t> drop;
    for (std::size_t i = 0; i < d; ++i) {
        if (!kept[i]) drop.push_back(i);
    }
    const std::size_t k = keep.size();
    const std::size_t e = drop.size();
    // S = M_kk - M_ke M_ee^-1 M_ek and r_k - M_ke M_ee^-1 r_e, the columns
    // of M_ek and r_e solved as rows.
    std::vector<double> s(k * k), rs(k);
    for (std::size_t a = 0; a < k; ++a) {
        for (std::size_t b = 0; b < k; ++b) s[a * k + b] = m[keep[a] * d + keep[b]];
        rs[a] = r[keep[a]];
    }
    if (e > 0) {
        // One row per kept unknown and a last one for the right-hand side, all solved against a
        // single factorization.
        std::vector<double> ee(e * e), rows((k + 1) * e), solved((k + 1) * e);
        for (std::size_t a = 0; a < e; ++a) {
            for (std::size_t b = 0; b < e; ++b) ee[a * e + b] = m[drop[a] * d + drop[b]];
            for (std::size_t b = 0; b < k; ++b) rows[b * e + a] = m[drop[a] * d + keep[b]];
            rows[k * e + a] = r[drop[a]];
        }
        if (!linear::solve_flat_normal_square_root_rows_into(ee, e, rows, solved, out.solve)) return false;
        for (std::size_t a = 0; a < k; ++a) {
            for (std::size_t x = 0; x < e; ++x) {
                const double coupling = rows[a * e + x];
                for (std::size_t b = 0; b < k; ++b) s[a * k + b] -= coupling * solved[b * e + x];
                rs[a] -= coupling * solved[k * e + x];
            }
        }
        for (std::size_t a = 0; a < k; ++a) {
            // Rounding can make the two halves of S differ slightly; averaging them restores the
            // exact symmetry the Cholesky solve below looks for.
            for (std::size_t b = 0; b < a; ++b) s[a * k + b] = s[b * k + a] = 0.5 * (s[a * k + b] + s[b * k + a]);
        }
    }
    std::vector<double> rows(k * (k + 1), 0.0), solved(k * (k + 1));
    // Solving against the identity yields the inverse of S, which is the covariance. The extra
    // last row yields the mean from the same factorization.
    for (std::size_t a = 0; a < k; ++a) rows[a * k + a] = 1.0;
    std::copy(rs.begin(), rs.end(), rows.begin() + static_cast<std::ptrdiff_t>(k * k));
    if (!linear::solve_flat_normal_square_root_rows_into(s, k, rows, solved, out.solve)) return false;
    out.covariance.assign(solved.begin(), solved.begin() + static_cast<std::ptrdiff_t>(k * k));
    out.mean.assign(solved.begin() + static_cast<std::ptrdiff_t>(k * k), solved.end());
    return true;
}

}  // namespace

// The blocks have to follow one another from the start of the band without gaps, as plan_blocks()
// makes them: the forward sweep removes only positions inside blocks, and a skipped one would stay
// coupled to later rows.
bool condition_blocks(const BorderedBand& information, std::span<const Block> blocks,
                      std::span<const unsigned char> flagged, std::span<const std::vector<std::size_t>> border_blocks,
                      const BlockVisit& visit) {
    const BorderedBand& j0 = information;
    const std::size_t n = j0.band();
    const std::size_t t = j0.border();
    std::vector<unsigned char> border_held(t, 0);
    // Starts at zero because the unknowns are increments from the solution; it becomes non-zero
    // only through the border values held below.
    std::vector<double> rhs0(n + t, 0.0);
    DenseMarginal marginal;
    std::vector<std::size_t> unknowns;

    if (!border_blocks.empty()) {
        // The border's marginal: every band unknown eliminated.
        BorderedBand swept = j0;
        for (std::size_t j = n; j-- > 0;) {
            if ((j & 1023) == 0) interrupt::poll();
            if (!usable_pivot(swept.at(j, j))) return false;
            swept.eliminate_backward(j, {});
        }
        std::vector<double> m(t * t), r(t, 0.0);
        for (std::size_t a = 0; a < t; ++a) {
            for (std::size_t b = 0; b < t; ++b) m[a * t + b] = swept.corner(a, b);
        }
        for (const auto& group : border_blocks) {
            // The unheld border as a dense system, the group kept.
            std::vector<std::size_t> active, keep;
            for (std::size_t a = 0; a < t; ++a) {
                if (!border_held[a]) active.push_back(a);
            }
            const std::size_t d = active.size();
            std::vector<double> md(d * d), rd(d);
            for (std::size_t a = 0; a < d; ++a) {
                for (std::size_t b = 0; b < d; ++b) md[a * d + b] = m[active[a] * t + active[b]];
                rd[a] = r[active[a]];
            }
            unknowns.clear();
            for (const std::size_t g : group) {
                const auto at = std::find(active.begin(), active.end(), g);
                // An index that an earlier group has already held is no longer active and is left
                // out of this group.
                if (at == active.end()) continue;
                keep.push_back(static_cast<std::size_t>(at - active.begin()));
                unknowns.push_back(n + g);
            }
            if (keep.empty()) continue;
            if (!dense_marginal(md, rd, d, keep, marginal)) return false;
            const auto held = visit({unknowns, marginal.mean, marginal.covariance});
            for (std::size_t x = 0; x < unknowns.size(); ++x) {
                // A vector shorter than the marginal leaves the remaining unknowns free, just as
                // NaN does.
                if (x >= held.size() || std::isnan(held[x])) continue;
                const std::size_t g = unknowns[x] - n;
                const double delta = held[x];
                border_held[g] = 1;
                for (std::size_t a = 0; a < t; ++a) {
                    // Each hold is booked twice: in `r` on the marginal matrix, so that the next
                    // border group is conditioned on it, and in rhs0 on the original matrix, for
                    // the band. A coefficient of 3 with the value held at 0.5 moves its row by
                    // -1.5.
                    r[a] -= m[a * t + g] * delta;
                    rhs0[n + a] -= j0.corner(a, g) * delta;
                }
                for (std::size_t i = 0; i < n; ++i) rhs0[i] -= j0.edge(i, g) * delta;
            }
        }
    }

    // The band: where each block's later unknowns stop touching the rows
    // the earlier sweep reached.
    const std::size_t count = blocks.size();
    std::vector<std::size_t> until(count);
    for (std::size_t k = 0; k < count; ++k) {
        const auto& b = blocks[k];
        // For a block 10 to 20 whose preceding row 9 couples down to row 24, the limit is 25.
        // Pivots from there on share no entry with those before the block, so the changes made by
        // the two sweeps simply add.
        until[k] = std::max(b.end, b.begin > 0 ? j0.last(b.begin - 1) + 1 : b.end);
    }
    std::vector<Snapshot> snapshots(count);
    {
        BorderedBand back = j0;
        std::vector<double> rhs = rhs0;
        std::vector<std::size_t> order(count);
        for (std::size_t k = 0; k < count; ++k) order[k] = k;
        // The sweep runs from the end of the band down, so the snapshots fall due from the largest
        // limit to the smallest.
        std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return until[a] > until[b]; });
        std::size_t next = 0;
        // Here j is the number of band unknowns still present. Starting at n serves blocks that
        // reach the end of the band before anything is eliminated, and the inner loop handles
        // several blocks with the same limit.
        for (std::size_t j = n + 1; j-- > 0;) {
            while (next < count && until[order[next]] == j) {
                snapshots[order[next]] = take_snapshot(back, j0, rhs, rhs0, j);
                ++next;
            }
            if (j == 0) break;
            if (((j - 1) & 1023) == 0) interrupt::poll();
            if (!usable_pivot(back.at(j - 1, j - 1))) return false;
            back.eliminate_backward(j - 1, rhs);
        }
    }

    // The second sweep starts afresh from the original matrix and from the right-hand side that
    // already contains the border's holds.
    BorderedBand forward = j0;
    std::vector<double> rhs = rhs0;
    std::vector<std::size_t> active;
    for (std::size_t c = 0; c < t; ++c) {
        if (!border_held[c]) active.push_back(c);
    }
    std::vector<double> m, r;
    std::vector<std::size_t> keep;
    for (std::size_t k = 0; k < count; ++k) {
        interrupt::poll();
        const auto [s, e] = blocks[k];
        const std::size_t p = until[k];
        const Snapshot& snap = snapshots[k];
        keep.clear();
        unknowns.clear();
        for (std::size_t i = s; i < e; ++i) {
            if (flagged[i]) {
                keep.push_back(i - s);
                unknowns.push_back(i);
            }
        }
        std::vector<double> held;
        if (!keep.empty()) {
            // The dense system spans the block and the later rows, up to the limit, that earlier
            // eliminations may have altered. The backward sweep has not removed those, so
            // dense_marginal() does.
            const std::size_t rows = p - s;
            const std::size_t d = rows + active.size();
            m.assign(d * d, 0.0);
            r.assign(d, 0.0);
            for (std::size_t i = s; i < p; ++i) {
                const std::size_t x = i - s;
                for (std::size_t l = std::max(j0.first(i), s); l <= i; ++l) {
                    const double v = forward.at(i, l) + snap.band_at(i, l);
                    m[x * d + (l - s)] = m[(l - s) * d + x] = v;
                }
                // Rows before the snapshot's first have no stored difference, and indexing it for
                // them would wrap below zero.
                const bool swept = i >= snap.begin;
                for (std::size_t a = 0; a < active.size(); ++a) {
                    const std::size_t c = active[a];
                    const double v = forward.edge(i, c) + (swept ? snap.edge[(i - snap.begin) * t + c] : 0.0);
                    m[x * d + rows + a] = m[(rows + a) * d + x] = v;
                }
                r[x] = rhs[i] + (swept ? snap.rhs[i - snap.begin] : 0.0);
            }
            const std::size_t w = snap.end - snap.begin;
            for (std::size_t a = 0; a < active.size(); ++a) {
                for (std::size_t b = 0; b < active.size(); ++b) {
                    m[(rows + a) * d + rows + b] =
                        forward.corner(active[a], active[b]) + snap.corner[active[a] * t + active[b]];
                }
                r[rows + a] = rhs[n + active[a]] + snap.rhs[w + active[a]];
            }
            if (!dense_marginal(m, r, d, keep, marginal)) return false;
            held = visit({unknowns, marginal.mean, marginal.covariance});
        }
        // The block leaves the system: held values move the right-hand
        // side, free ones are eliminated.
        std::size_t next = 0;
        // Ascending order matters: each step reads column i as the eliminations before it left it.
        // `unknowns` ascends as well, so one cursor is enough to match it.
        for (std::size_t i = s; i < e; ++i) {
            double value = std::numeric_limits<double>::quiet_NaN();
            if (next < unknowns.size() && unknowns[next] == i) {
                if (next < held.size()) value = held[next];
                ++next;
            }
            if (!std::isnan(value)) {
                // A held unknown becomes a constant, so its column times the value moves to the
                // right-hand side. Its row is never read again, as later steps touch only rows
                // after it.
                for (std::size_t l = i + 1; l <= j0.last(i); ++l) rhs[l] -= forward.at(l, i) * value;
                for (std::size_t c = 0; c < t; ++c) rhs[n + c] -= forward.edge(i, c) * value;
            } else {
                if (!usable_pivot(forward.at(i, i))) return false;
                forward.eliminate_forward(i, rhs);
            }
        }
    }
    return true;
}

DesignSpectrum::DesignSpectrum(std::size_t ambiguities) : diagonal_(ambiguities, 0.0), coupling_(3 * ambiguities, 0.0) {}

// Zeroes v from left to right against the diagonal of the triangle, using v as working space. A
// diagonal of 3 meeting v[k] = 4 gives r = 5, c = 0.6 and s = 0.8: the diagonal becomes 5 and v[k]
// becomes 0.
void DesignSpectrum::rotate_into_triangle(double* v) {
    for (std::size_t k = 0; k < 3; ++k) {
        if (v[k] == 0.0) continue;
        const double r = std::hypot(triangle_[4 * k], v[k]);
        const double c = triangle_[4 * k] / r;
        const double s = v[k] / r;
        for (std::size_t j = k; j < 3; ++j) {
            const double top = triangle_[3 * k + j];
            triangle_[3 * k + j] = c * top + s * v[j];
            v[j] = c * v[j] - s * top;
        }
    }
}

void DesignSpectrum::add(const double* baseline) {
    double row[3] = {baseline[0], baseline[1], baseline[2]};
    rotate_into_triangle(row);
}

void DesignSpectrum::add(const double* baseline, std::size_t ambiguity, double coefficient) {
    double row[3] = {baseline[0], baseline[1], baseline[2]};
    double& alpha = diagonal_[ambiguity];
    const double r = std::hypot(alpha, coefficient);
    // Both zero would divide by zero, and then there is nothing to rotate. On an ambiguity's first
    // row alpha is 0, so a coefficient of -2 gives c = 0 and s = -1: the coupling takes the
    // negated baseline and nothing is left for the triangle.
    if (r > 0.0) {
        const double c = alpha / r;
        const double s = coefficient / r;
        alpha = r;
        double* beta = &coupling_[3 * ambiguity];
        for (std::size_t k = 0; k < 3; ++k) {
            const double top = beta[k];
            beta[k] = c * top + s * row[k];
            row[k] = c * row[k] - s * top;
        }
    }
    // The row's ambiguity coefficient is now zero, so what remains concerns the baseline alone.
    rotate_into_triangle(row);
}

// The factor K = [diag(alpha) B; 0 R] has K K^T = diag(alpha^2, 0) + [B; R]
// [B; R]^T, and K^-1 K^-T = diag(alpha^-2, 0) + [Y; -R^-1][Y; -R^-1]^T with
// Y = diag(alpha)^-1 B R^-1.
DesignSpectrum::Extremes DesignSpectrum::extremes() const {
    const std::size_t n = diagonal_.size();
    // The last three entries stay zero throughout: they belong to the triangle's rows, which have
    // no ambiguity column.
    std::vector<double> d(n + 3, 0.0);
    std::vector<double> u(3 * (n + 3), 0.0);
    for (std::size_t c = 0; c < n; ++c) {
        d[c] = diagonal_[c] * diagonal_[c];
        for (std::size_t k = 0; k < 3; ++k) u[3 * c + k] = coupling_[3 * c + k];
    }
    for (std::size_t k = 0; k < 9; ++k) u[3 * n + k] = triangle_[k];
    Extremes out;
    // The eigenvalues of K K^T are the squares of the singular values, hence the root.
    out.largest = std::sqrt(largest_eigenvalue(d, u));

    bool full = std::all_of(diagonal_.begin(), diagonal_.end(), [](double a) { return a != 0.0; });
    for (std::size_t k = 0; k < 3; ++k) full = full && triangle_[4 * k] != 0.0;
    // A zero on the diagonal makes the triangular factor singular, so `smallest` keeps its zero
    // and the divisions below are not reached.
    if (!full) return out;
    // R^-1, upper triangular.
    double inv[9] = {};
    for (std::size_t j = 0; j < 3; ++j) {
        inv[4 * j] = 1.0 / triangle_[4 * j];
        // Back substitution up each column. For the leading part {2, 1; 0, 4} the inverse has 0.5
        // and 0.25 on its diagonal and -(1 * 0.25) / 2 = -0.125 above.
        for (std::size_t i = j; i-- > 0;) {
            double s = 0.0;
            for (std::size_t k = i + 1; k <= j; ++k) s += triangle_[3 * i + k] * inv[3 * k + j];
            inv[3 * i + j] = -s / triangle_[4 * i];
        }
    }
    for (std::size_t c = 0; c < n; ++c) {
        d[c] = 1.0 / (diagonal_[c] * diagonal_[c]);
        const double* beta = &coupling_[3 * c];
        for (std::size_t j = 0; j < 3; ++j) {
            double s = 0.0;
            for (std::size_t k = 0; k <= j; ++k) s += beta[k] * inv[3 * k + j];
            u[3 * c + j] = s / diagonal_[c];
        }
    }
    // Stored without the minus sign of the formula: largest_eigenvalue() uses only products of two
    // entries of the same row, in which a row's sign cancels.
    for (std::size_t k = 0; k < 9; ++k) u[3 * n + k] = inv[k];
    out.smallest = 1.0 / std::sqrt(largest_eigenvalue(d, u));
    return out;
}

}  // namespace veldrian_core::rtk_filter::banded
