/*
 * Fits a linear correction to weighted range residuals and, while a chi-square test of the fit
 * fails, removes one row at a time. raim_fde_design checks the input, solves over all rows and
 * then loops: test the fit, let best_range_exclusion try every single removal, adopt the chosen
 * one and test again. The rows themselves are never changed; a list of active row indices shrinks
 * instead, and the helpers read the rows through it. Every successful way out passes through
 * finish_range_fde, including those where a fault remains.
 */
#include "quality/range_fde.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "astro/math/linear.hpp"
#include "quality/chi_square.hpp"

namespace veldrian_core::quality {

namespace {

namespace linear = astro::math::linear;

bool finite_positive(double x) { return std::isfinite(x) && x > 0.0; }

// r - h.dx over the shorter of the row and the correction.
double post_fit(const RangeFdeRow& row, const std::vector<double>& dx) {
    const std::size_t m = std::min(row.design_row.size(), dx.size());
    double hdx = 0.0;
    for (std::size_t k = 0; k < m; ++k) hdx += row.design_row[k] * dx[k];
    return row.residual_m - hdx;
}

// Sums over the active rows only, so excluded rows do not affect the test. A residual of 4 with
// weight 0.25 adds 4.
double statistic(std::span<const RangeFdeRow> rows, std::span<const std::size_t> active, const WlsFit& fit) {
    double t = 0.0;
    for (const std::size_t i : active) {
        const double e = post_fit(rows[i], fit.dx);
        t += rows[i].weight * e * e;
    }
    return t;
}

// Reports on every row in input order, not just the active ones. An excluded row's residual is
// measured against the final fit, which did not use it. The fit must not be moved from until the
// loop is done, since post_fit reads its dx.
RangeFdeResult finish_range_fde(std::span<const RangeFdeRow> rows, std::span<const std::size_t> active,
                                std::vector<std::string> excluded, WlsFit fit, RangeChiSquareTest test,
                                std::uint64_t iterations) {
    RangeFdeResult out;
    out.global_test = test;
    out.diagnostics.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const double e = post_fit(rows[i], fit.dx);
        const bool is_active = std::find(active.begin(), active.end(), i) != active.end();
        out.diagnostics.push_back({rows[i].id, e, e * std::sqrt(rows[i].weight), !is_active});
    }
    out.state_correction = std::move(fit.dx);
    out.state_covariance = std::move(fit.covariance);
    out.excluded = std::move(excluded);
    out.iterations = iterations;
    return out;
}

}  // namespace

std::expected<WlsFit, QualityError> solve_range_wls(std::span<const RangeFdeRow> rows,
                                                    std::span<const std::size_t> active, std::size_t n) {
    std::vector<linear::WeightedRow> weighted;
    weighted.reserve(active.size());
    for (const std::size_t i : active) {
        // The square root of the weight is handed over, not the weight itself: a weight of 4 goes
        // in as 2. Weights must therefore be positive, which raim_fde_design checks beforehand.
        weighted.push_back({rows[i].design_row, rows[i].residual_m, std::sqrt(rows[i].weight)});
    }
    const auto normal = linear::normal_equations_weighted(weighted, n);
    if (!normal) return std::unexpected(QualityError::InvalidDesign);
    auto q = linear::invert_symmetric_pd(normal->matrix);
    if (!q) return std::unexpected(QualityError::SingularGeometry);
    WlsFit fit;
    fit.dx.assign(n, 0.0);
    for (std::size_t r = 0; r < n; ++r) {
        double s = 0.0;
        // The correction is the inverse normal matrix times the right-hand side; the same inverse
        // is then returned as the covariance.
        for (std::size_t c = 0; c < n; ++c) s += (*q)[r][c] * normal->rhs[c];
        fit.dx[r] = s;
    }
    fit.covariance = std::move(*q);
    return fit;
}

// Refits from scratch with each active row left out in turn and lets ExclusionChoice judge the
// candidates. The first member of chosen is a position in active, not an index into rows.
RangeExclusion best_range_exclusion(std::span<const RangeFdeRow> rows, std::span<const std::size_t> active,
                                    std::size_t n, double rms_limit_m, std::uint64_t min_active,
                                    std::optional<double> candidate_threshold, double separation) {
    ExclusionChoice choice(rms_limit_m, separation);
    RangeExclusion out;
    std::vector<std::size_t> candidate;
    for (std::size_t p = 0; p < active.size(); ++p) {
        candidate.assign(active.begin(), active.end());
        candidate.erase(candidate.begin() + static_cast<std::ptrdiff_t>(p));
        auto fit = solve_range_wls(rows, candidate, n);
        // A removal that leaves the geometry unsolvable is passed over and never offered.
        if (!fit) continue;
        double sum = 0.0;
        for (const std::size_t i : candidate) {
            const double e = post_fit(rows[i], fit->dx);
            sum += e * e;
        }
        // This RMS is unweighted and in metres, unlike the statistic below: residuals of 3 and 4
        // give about 3.54.
        const double rms = candidate.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(candidate.size()));
        const double t = statistic(rows, candidate, *fit);
        const bool passes = !candidate_threshold || t <= *candidate_threshold;
        // Each accepted offer replaces the candidate stored before it, so the last one accepted
        // remains. The verdict is read only once all have been offered.
        if (choice.offer(rms, candidate.size() >= min_active, passes, t)) out.chosen.emplace(p, std::move(*fit));
    }
    out.verdict = choice.verdict();
    return out;
}

std::expected<RangeFdeResult, QualityError> raim_fde_design(std::span<const RangeFdeRow> rows,
                                                            const RangeFdeOptions& options) {
    if (!std::isfinite(options.p_fa) || !(options.p_fa > 0.0) || !(options.p_fa < 1.0)) {
        return std::unexpected(QualityError::InvalidProbability);
    }
    // Written as a negation so that NaN is refused too; an infinite limit is let through.
    if (!(options.max_exclusion_rms_m > 0.0)) return std::unexpected(QualityError::InvalidParameter);
    if (rows.empty()) return std::unexpected(QualityError::InvalidDesign);
    const std::size_t n = rows[0].design_row.size();
    if (n < 1 || n > rows.size()) return std::unexpected(QualityError::InvalidDesign);
    for (const RangeFdeRow& row : rows) {
        if (row.design_row.size() != n) return std::unexpected(QualityError::InvalidDesign);
        for (const double h : row.design_row) {
            if (!std::isfinite(h)) return std::unexpected(QualityError::InvalidDesign);
        }
        if (!std::isfinite(row.residual_m)) return std::unexpected(QualityError::InvalidResiduals);
        if (!finite_positive(row.weight)) return std::unexpected(QualityError::InvalidWeight);
    }

    std::vector<std::size_t> active(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) active[i] = i;
    auto fitted = solve_range_wls(rows, active, n);
    if (!fitted) return std::unexpected(fitted.error());
    WlsFit fit = std::move(*fitted);
    // The number of rows that must remain after an exclusion, held at the maximum instead of
    // wrapping. Four unknowns with a redundancy of 1 require 5.
    const std::uint64_t min_active =
        n > std::numeric_limits<std::uint64_t>::max() - options.min_redundancy
            ? std::numeric_limits<std::uint64_t>::max()
            : static_cast<std::uint64_t>(n) + options.min_redundancy;
    // A tiny p_fa such as 1e-20 is valid, yet 1 - p_fa rounds to 1. That is refused only inside
    // the loop, once a quantile is needed, so a fit without redundancy still returns.
    const double q = 1.0 - options.p_fa;
    const bool q_valid = q > 0.0 && q < 1.0;

    std::vector<std::string> excluded;
    std::uint64_t iterations = 0;
    // Each pass either returns or removes one row, so dof falls by one every time and the loop
    // must end.
    while (true) {
        RangeChiSquareTest test;
        test.weighted_sum_squares = statistic(rows, active, fit);
        test.dof = static_cast<std::int64_t>(active.size()) - static_cast<std::int64_t>(n);
        if (test.dof < 1) return finish_range_fde(rows, active, std::move(excluded), std::move(fit), test, iterations);
        if (!q_valid) return std::unexpected(QualityError::InvalidProbability);
        auto threshold = chi2_inv(static_cast<std::uint64_t>(test.dof), q);
        if (!threshold) return std::unexpected(threshold.error());
        test.threshold = *threshold;
        test.testable = true;
        test.fault_detected = test.weighted_sum_squares > *threshold;
        // With max_exclusions at 0 a fault is reported without any search for its cause.
        if (!test.fault_detected || iterations >= options.max_exclusions) {
            return finish_range_fde(rows, active, std::move(excluded), std::move(fit), test, iterations);
        }
        std::optional<double> candidate_threshold;
        // Candidates have one row fewer, so they are tested at dof - 1: six rows and four unknowns
        // give 2 here and 1 for them. From dof 1 nothing would be left to test, and the threshold
        // stays empty.
        if (test.dof > 1) {
            auto t = chi2_inv(static_cast<std::uint64_t>(test.dof - 1), q);
            if (!t) return std::unexpected(t.error());
            candidate_threshold = *t;
        }
        const auto separation = chi2_inv(1, q);
        if (!separation) return std::unexpected(separation.error());
        auto best = best_range_exclusion(rows, active, n, options.max_exclusion_rms_m, min_active,
                                         candidate_threshold, *separation);
        // An ambiguous choice leaves the fault reported, as no choice does.
        if (best.verdict != ExclusionVerdict::Accepted) {
            return finish_range_fde(rows, active, std::move(excluded), std::move(fit), test, iterations);
        }
        // The id has to be read before the erase, which shifts the positions. With active {0, 1,
        // 3} and position 2, row 3 is the one dropped.
        excluded.push_back(rows[active[best.chosen->first]].id);
        active.erase(active.begin() + static_cast<std::ptrdiff_t>(best.chosen->first));
        // The winning candidate was already solved over exactly the rows that remain, so its fit
        // is taken over without another solve.
        fit = std::move(best.chosen->second);
        ++iterations;
    }
}

}  // namespace veldrian_core::quality
