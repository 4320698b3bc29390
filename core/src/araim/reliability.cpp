/*
 * Computes how well each range in a least-squares design is checked by the others, and how large
 * an error could go unnoticed. reliability_design takes ready-made rows, while reliability_araim
 * builds them from a geometry and an error model. Both then obtain lambda0, invert the weighted
 * normal matrix into a covariance, and hand everything to report_over, which differs between them
 * only in the callback for external reliability. Sigmas have to be validated before
 * design_covariance and redundancy_number, which divide by them unchecked.
 */
#include "araim/reliability.hpp"

#include <cmath>

#include "araim/mhss.hpp"
#include "astro/math/special.hpp"

namespace veldrian_core::araim {

namespace {

namespace linear = astro::math::linear;
using astro::math::special::erfc_inv_raw;

constexpr double kSqrt2 = 1.4142135623730951;
// How far below zero rounding may push a redundancy number before it counts as a failure.
constexpr double kRedundancyRoundoff = 1e-10;

bool finite_positive(double v) { return std::isfinite(v) && v > 0.0; }
bool probability_ok(double p) { return std::isfinite(p) && p >= 0.0 && p < 1.0; }

// Lets reliability_araim report failures of the shared steps in its own error type. Probability
// and option errors become InvalidAllocation, weight errors InvalidIsm, and design or singularity
// errors InsufficientGeometry.
AraimError to_araim(QualityError e) {
    switch (e) {
        case QualityError::InvalidProbability:
        case QualityError::InvalidReliabilityParameter: return AraimError::of(AraimError::Kind::InvalidAllocation);
        case QualityError::InvalidWeight: return AraimError::of(AraimError::Kind::InvalidIsm);
        case QualityError::InvalidDesign:
        case QualityError::SingularGeometry: return AraimError::of(AraimError::Kind::InsufficientGeometry);
        default: return AraimError::of(AraimError::Kind::NumericalFailure);
    }
}

// The per-row figures and the summary over a design whose covariance is
// known. `external` gives a checkable row's external reliability, if any.
template <typename External>
std::expected<ReliabilityReport, QualityError> report_over(std::span<const RangeReliabilityRow> rows,
                                                           std::size_t n_params, const linear::RowMatrix& q,
                                                           double lambda0, double min_redundancy,
                                                           External&& external) {
    ReliabilityReport report;
    ReliabilitySummary& s = report.summary;
    s.n_obs = rows.size();
    s.n_params = n_params;
    // The sizes are unsigned, so a plain subtraction would wrap if there were fewer rows than
    // parameters.
    s.dof = rows.size() > n_params ? rows.size() - n_params : 0;
    s.lambda0 = lambda0;
    report.per_observation.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const RangeReliabilityRow& row = rows[i];
        // One failing row abandons the whole report; no partial result is returned.
        const auto r = redundancy_number(row, q);
        if (!r) return std::unexpected(r.error());
        ObservationReliability obs;
        obs.id = row.id;
        obs.redundancy = *r;
        // reliability_lambda0 insists on a positive min_redundancy, so a row that passes this test
        // has a nonzero redundancy and can be divided by below.
        obs.uncheckable = *r < min_redundancy;
        // In exact arithmetic the redundancy numbers add up to the degrees of freedom, which makes
        // this sum a useful check against dof.
        s.sum_redundancy = s.sum_redundancy + *r;
        // The first row has to seed the minimum, because the default value of 0.0 could never be
        // undercut. Uncheckable rows take part, and on a tie the earlier row stays.
        if (i == 0 || *r < s.min_redundancy.second) s.min_redundancy = {row.id, *r};
        if (obs.uncheckable) {
            ++s.n_uncheckable;
        } else {
            // With lambda0 = 17.07, redundancy 0.5 and sigma 2 m, the detectable bias is
            // sqrt(34.14) * 2, about 11.7 m, and the bias-to-noise ratio is sqrt(17.07), about
            // 4.13. Both grow without bound as redundancy approaches zero.
            const double mdb = std::sqrt(lambda0 / *r) * row.sigma_m;
            obs.mdb_m = mdb;
            obs.bias_to_noise = std::sqrt(lambda0 * (1.0 - *r) / *r);
            obs.external_enu_m = external(i, row, mdb);
            // Only checkable rows reach this point, so the maximum stays empty when there are
            // none.
            if (!s.max_mdb_m || mdb > s.max_mdb_m->second) s.max_mdb_m = std::pair{row.id, mdb};
        }
        report.per_observation.push_back(std::move(obs));
    }
    return report;
}

}  // namespace

// alpha is two-sided and goes into the inverse erfc as it is; beta is one-sided and is doubled
// first. For alpha 0.001 and beta 0.2 the quantiles are about 3.291 and 0.842, so delta0 is about
// 4.132 and lambda0 about 17.07.
std::expected<WtestNoncentrality, QualityError> wtest_noncentrality_components(double alpha, double beta) {
    if (!probability_ok(alpha)) return std::unexpected(QualityError::InvalidProbability);
    if (!probability_ok(beta)) return std::unexpected(QualityError::InvalidReliabilityParameter);
    const auto za = erfc_inv_raw(alpha);
    if (!za) return std::unexpected(QualityError::InvalidProbability);
    const auto zb = erfc_inv_raw(2.0 * beta);
    if (!zb) return std::unexpected(QualityError::InvalidReliabilityParameter);
    const double delta0 = kSqrt2 * *za + kSqrt2 * *zb;
    const double lambda0 = delta0 * delta0;
    // Rejects a zero noncentrality, as well as an infinite one from an unbounded quantile.
    if (!finite_positive(lambda0)) return std::unexpected(QualityError::InvalidReliabilityParameter);
    return WtestNoncentrality{delta0, lambda0};
}

// An override replaces only the computed value: alpha, beta and min_redundancy must still be
// valid.
std::expected<double, QualityError> reliability_lambda0(const ReliabilityOptions& options) {
    if (!probability_ok(options.alpha)) return std::unexpected(QualityError::InvalidProbability);
    if (!probability_ok(options.beta)) return std::unexpected(QualityError::InvalidReliabilityParameter);
    if (options.lambda0_override) {
        if (!finite_positive(*options.lambda0_override) || !finite_positive(options.min_redundancy)) {
            return std::unexpected(QualityError::InvalidReliabilityParameter);
        }
        return *options.lambda0_override;
    }
    if (!finite_positive(options.min_redundancy)) return std::unexpected(QualityError::InvalidReliabilityParameter);
    const auto w = wtest_noncentrality_components(options.alpha, options.beta);
    if (!w) return std::unexpected(w.error());
    return w->lambda0;
}

// Inverts the normal matrix of the rows. The result matches redundancy_number only if that is
// called with the same sigmas, since it divides by sigma_m squared again.
std::expected<linear::RowMatrix, QualityError> design_covariance(std::span<const RangeReliabilityRow> rows,
                                                                 std::size_t n_params) {
    std::vector<linear::WeightedRow> weighted;
    weighted.reserve(rows.size());
    for (const auto& r : rows) weighted.push_back({r.design_row, 0.0, 1.0 / r.sigma_m});
    const auto normal = linear::normal_equations_weighted(weighted, n_params);
    if (!normal) return std::unexpected(QualityError::InvalidDesign);
    auto q = linear::invert_symmetric_pd(normal->matrix);
    if (!q) return std::unexpected(QualityError::SingularGeometry);
    return std::move(*q);
}

// Evaluates 1 - a Q a^T / sigma^2 for a single row a. The value is the share of an error in this
// range that shows up in its own residual: 0 means it is absorbed by the solution, 1 that it is
// fully visible.
std::expected<double, QualityError> redundancy_number(const RangeReliabilityRow& row, const linear::RowMatrix& q) {
    const auto& a = row.design_row;
    if (q.size() != a.size()) return std::unexpected(QualityError::InvalidDesign);
    double aqa = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        double qa = 0.0;
        for (std::size_t j = 0; j < a.size(); ++j) qa = qa + q[i][j] * a[j];
        aqa = aqa + a[i] * qa;
    }
    const double ratio = aqa / (row.sigma_m * row.sigma_m);
    // Catches NaN and infinity here, before the comparisons below, which a NaN would fail.
    if (!std::isfinite(ratio)) return std::unexpected(QualityError::SingularGeometry);
    const double r = 1.0 - ratio;
    if (r >= 0.0) return std::min(r, 1.0);
    // A value of -3e-11 is taken as rounding and becomes 0, while -1e-6 points to an unreliable
    // inverse and is reported as singular.
    if (-r <= kRedundancyRoundoff) return 0.0;
    return std::unexpected(QualityError::SingularGeometry);
}

std::expected<ReliabilityReport, QualityError> reliability_design(std::span<const RangeReliabilityRow> rows,
                                                                  const ReliabilityOptions& options) {
    if (rows.empty()) return std::unexpected(QualityError::InvalidDesign);
    const std::size_t n_params = rows[0].design_row.size();
    // As many rows as parameters is allowed. Nothing is then left over for checking, so the
    // redundancies come out at about zero and the rows are flagged uncheckable under the default
    // threshold.
    if (n_params == 0 || n_params > rows.size()) return std::unexpected(QualityError::InvalidDesign);
    for (const auto& r : rows) {
        if (r.design_row.size() != n_params) return std::unexpected(QualityError::InvalidDesign);
        for (double v : r.design_row) {
            if (!std::isfinite(v)) return std::unexpected(QualityError::InvalidDesign);
        }
        // The weight is tested as well as sigma, because squaring can leave the range of a double:
        // a sigma of 1e-200 gives an infinite weight and 1e200 a weight of zero.
        const double w = 1.0 / (r.sigma_m * r.sigma_m);
        if (!finite_positive(r.sigma_m) || !std::isfinite(w) || w == 0.0) {
            return std::unexpected(QualityError::InvalidWeight);
        }
    }
    const auto lambda0 = reliability_lambda0(options);
    if (!lambda0) return std::unexpected(lambda0.error());
    const auto q = design_covariance(rows, n_params);
    if (!q) return std::unexpected(q.error());
    return report_over(rows, n_params, *q, *lambda0, options.min_redundancy,
                       [&](std::size_t, const RangeReliabilityRow& row,
                           double mdb) -> std::optional<std::array<double, 3>> {
                           // The result uses the first three parameters, so callers who want a
                           // position shift must put the position columns first. With fewer
                           // columns, indexing q below would run out of range.
                           if (n_params < 3) return std::nullopt;
                           // (MDB / sigma^2) Q a, first three components.
                           const double scale = mdb / (row.sigma_m * row.sigma_m);
                           std::array<double, 3> out{};
                           for (std::size_t i = 0; i < 3; ++i) {
                               double qa = 0.0;
                               for (std::size_t j = 0; j < n_params; ++j) qa = qa + (*q)[i][j] * row.design_row[j];
                               out[i] = scale * qa;
                           }
                           return out;
                       });
}

std::expected<ReliabilityReport, AraimError> reliability_araim(const AraimGeometry& geometry,
                                                               const ProtectionModel& model,
                                                               const ReliabilityOptions& options) {
    const std::size_t n_clock = geometry.clock_systems.size();
    // Three position unknowns plus one clock per system: two clock systems need at least five
    // rows.
    if (n_clock == 0 || geometry.rows.size() < 3 + n_clock) {
        return std::unexpected(AraimError::of(AraimError::Kind::InsufficientGeometry));
    }
    std::vector<RangeReliabilityRow> rows;
    std::vector<double> weights;
    rows.reserve(geometry.rows.size());
    weights.reserve(geometry.rows.size());
    for (const AraimRow& row : geometry.rows) {
        const auto s_int = model.sigma_int_m(row);
        if (!s_int) return std::unexpected(s_int.error());
        const auto s_acc = model.sigma_acc_m(row);
        if (!s_acc) return std::unexpected(s_acc.error());
        // Both sigmas must be usable for a row to be accepted, though only s_int goes into the
        // weights.
        if (!finite_positive(*s_int) || !finite_positive(*s_acc)) {
            return std::unexpected(AraimError::of(AraimError::Kind::InvalidIsm));
        }
        auto design = design_row(geometry.clock_systems, row);
        if (!design) return std::unexpected(design.error());
        // rows and weights are filled in step with geometry.rows, so index i means the same
        // satellite in the callback that reads the gain matrix.
        rows.push_back({row.satellite_id.token(), std::move(*design), *s_int});
        weights.push_back(1.0 / (*s_int * *s_int));
    }
    const auto lambda0 = reliability_lambda0(options);
    if (!lambda0) return std::unexpected(to_araim(lambda0.error()));
    // Uses the same 1 / s_int^2 weights as the covariance below, so the gains and the redundancies
    // describe one and the same solution.
    const auto gain = gain_matrix_enu_for_clock_systems(geometry, weights, geometry.clock_systems);
    if (!gain) return std::unexpected(gain.error());
    const std::size_t n_params = 3 + n_clock;
    const auto q = design_covariance(rows, n_params);
    if (!q) return std::unexpected(to_araim(q.error()));
    auto report = report_over(rows, n_params, *q, *lambda0, options.min_redundancy,
                              [&](std::size_t i, const RangeReliabilityRow&,
                                  double mdb) -> std::optional<std::array<double, 3>> {
                                  // A gain entry is the shift in one coordinate per metre of error
                                  // in range i, so multiplying by the detectable bias gives the
                                  // largest shift that could pass unnoticed.
                                  return std::array<double, 3>{mdb * gain->east[i], mdb * gain->north[i],
                                                               mdb * gain->up[i]};
                              });
    if (!report) return std::unexpected(to_araim(report.error()));
    return std::move(*report);
}

}  // namespace veldrian_core::araim
