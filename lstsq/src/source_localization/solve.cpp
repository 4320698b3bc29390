// The trust-region solve of a localisation request and the geometry and
// covariance read from the solver's final Jacobian.
#include <cmath>
#include <limits>

#include "astro/math/least_squares.hpp"
#include "astro/math/portable.hpp"
#include "kestrum/model.hpp"
#include "kestrum/numerics.hpp"
#include "source_localization/source_localization.hpp"

namespace veldrian_core::source_localization {

namespace {

namespace portable = astro::math::portable;

SourceLocalizationError singular_geometry() { return SourceLocalizationError::from_geometry(dop::DopError::singular()); }

// Takes m residual rows and n state entries. The tier depends on redundancy first, and on
// conditioning and GDOP only when there are rows to spare.
quality::GeometryQuality geometry_quality(std::size_t m, std::size_t n, const JacobianDiagnostics& diag, double gdop) {
    quality::GeometryQuality q;
    q.rank = diag.rank;
    q.condition_number = diag.condition_number;
    q.gdop = gdop;
    // The counts are made signed before subtracting, so fewer rows than unknowns would give a
    // negative number rather than a huge one. Four sensors in 2-D arrival-time mode give 4 - 3 =
    // 1.
    q.redundancy = static_cast<std::int32_t>(static_cast<std::int64_t>(m) - static_cast<std::int64_t>(n));
    // With no spare row the residuals cannot test the fit, so the two flags set below keep their
    // defaults.
    if (q.redundancy == 0) {
        q.tier = quality::ObservabilityTier::ZeroRedundancy;
        return q;
    }
    q.covariance_validated = true;
    q.raim_checkable = true;
    // The limits are written as negated passes so that a NaN condition number or GDOP counts as
    // weak, which a plain greater-than test would miss.
    const bool weak = !(std::isfinite(q.condition_number) && q.condition_number <= 1e8) ||
                      !(std::isfinite(gdop) && gdop <= 10.0);
    q.tier = weak ? quality::ObservabilityTier::Weak : quality::ObservabilityTier::Nominal;
    return q;
}

}  // namespace

// Builds the inverse of J^T J as V S^-2 V^T, without forming the product J^T J, which would square
// the condition number. It succeeds only for full column rank and finite entries.
Result<JacobianDiagnostics> jacobian_svd_diagnostics(std::span<const double> jacobian, std::size_t m, std::size_t n) {
    if (m == 0 || n == 0 || jacobian.size() != m * n) return std::unexpected(singular_geometry());
    portable::Matrix a(m, n);
    for (std::size_t i = 0; i < m; ++i) {
        for (std::size_t j = 0; j < n; ++j) a(i, j) = jacobian[i * n + j];
    }
    auto svd = portable::svd_right(a);
    if (!svd) return std::unexpected(singular_geometry());
    const auto [rank, condition] = astro::math::least_squares::singular_value_diagnostics(svd->s, m, n);
    double s_max = 0.0;
    for (double s : svd->s) {
        if (s > s_max) s_max = s;
    }
    // Singular values at or below this are treated as zero. With a largest value of 1 and a 4 x 3
    // matrix the limit is 4 * 2^-52, about 8.9e-16.
    const double tau = (s_max * static_cast<double>(m > n ? m : n)) * 0x1p-52;
    JacobianDiagnostics out;
    out.cofactor.assign(n, std::vector<double>(n, 0.0));
    for (std::size_t i = 0; i < n; ++i) {
        // Only the upper triangle is summed and then mirrored, so the cofactor is exactly
        // symmetric.
        for (std::size_t j = i; j < n; ++j) {
            double sum = 0.0;
            for (std::size_t k = 0; k < svd->s.size(); ++k) {
                const double s = svd->s[k];
                // The negated comparison also drops a NaN singular value.
                if (!(s > tau)) continue;
                sum = sum + ((1.0 / (s * s)) * svd->v(i, k)) * svd->v(j, k);
            }
            if (!std::isfinite(sum)) return std::unexpected(singular_geometry());
            out.cofactor[i][j] = sum;
            out.cofactor[j][i] = sum;
        }
    }
    // A sum that skipped a direction would understate the uncertainty along it, so a
    // rank-deficient cofactor is never returned.
    if (rank < n) return std::unexpected(singular_geometry());
    out.rank = rank;
    out.condition_number = condition;
    return out;
}

// Shared by the solve and the Cramer-Rao bound. The position must occupy the first `dimension`
// state entries, with the origin time, if present, right after them.
SourceCovariance covariance_from_state_cofactor(const Rows& cofactor, std::size_t dimension, bool has_origin_time,
                                                double timing_sigma_s) {
    const double variance = timing_sigma_s * timing_sigma_s;
    SourceCovariance out;
    out.state.reserve(cofactor.size());
    for (const std::vector<double>& row : cofactor) {
        std::vector<double> scaled(row.size());
        for (std::size_t j = 0; j < row.size(); ++j) scaled[j] = row[j] * variance;
        out.state.push_back(std::move(scaled));
    }
    // The position block is copied from the already scaled state, so the variance is applied once.
    for (std::size_t i = 0; i < dimension && i < out.state.size(); ++i) {
        const std::vector<double>& row = out.state[i];
        out.position_m2.emplace_back(row.begin(), row.begin() + static_cast<std::ptrdiff_t>(std::min(dimension, row.size())));
    }
    if (has_origin_time && dimension < out.state.size() && dimension < out.state[dimension].size()) {
        out.origin_time_s2 = out.state[dimension][dimension];
    }
    out.timing_sigma_s = timing_sigma_s;
    return out;
}

Result<SourceSolution> locate_source_with(std::span<const Sensor> sensors, std::span<const double> arrival_times_s,
                                          const SourceLocateOptions& options, double propagation_speed_m_s) {
    return locate_source_inner(sensors, arrival_times_s, options, options.include_influence, propagation_speed_m_s);
}

// Validates, seeds, solves, then reads geometry and covariance from the final Jacobian. A failure
// at any stage returns at once, so a singular final geometry yields an error even though the
// solver converged.
Result<SourceSolution> locate_source_inner(std::span<const Sensor> sensors, std::span<const double> arrival_times_s,
                                           const SourceLocateOptions& options, bool include_influence,
                                           double propagation_speed_m_s) {
    auto inputs = resolve_locate_inputs(sensors, arrival_times_s, options, propagation_speed_m_s);
    if (!inputs) return std::unexpected(inputs.error());
    auto seed = closed_form_initial_guess_resolved(sensors, arrival_times_s, *inputs, propagation_speed_m_s);
    if (!seed) return std::unexpected(seed.error());
    const bool toa = inputs->mode.kind == SourceSolveMode::Kind::Toa;
    const std::size_t d = inputs->dimension;

    std::vector<double> x0 = seed->position_m;
    if (toa) {
        // Arrival-time mode has the origin time as an unknown, so a seed without one cannot start
        // the solve.
        if (!seed->origin_time_s) return std::unexpected(SourceLocalizationError::singular());
        // It must go last, since SourceProblem reads it at index d.
        x0.push_back(*seed->origin_time_s);
    }

    // The problem keeps views into `inputs`, which therefore has to stay alive and unchanged until
    // the solver returns.
    const SourceProblem problem(sensors, arrival_times_s, inputs->speeds, inputs->mode, d);
    kestrum::trf::TrfOptions trf;
    if (options.max_nfev) trf.max_nfev = static_cast<std::size_t>(*options.max_nfev);
    // Position columns are of the order of one over the speed while the origin-time column is 1.
    // At 340 m/s that is about 0.003 against 1, so scaling by the Jacobian keeps metres and
    // seconds comparable.
    trf.x_scale = kestrum::trf::XScale::jac();
    trf.ftol = options.ftol.value_or(1e-8);
    trf.xtol = options.xtol.value_or(1e-8);
    trf.gtol = options.gtol.value_or(1e-10);
    trf.f_scale = options.f_scale_s;
    trf.loss = options.loss;
    const portable::PortableNumerics numerics;
    auto solved = kestrum::model::solve_model_with(problem, x0, numerics, trf);
    if (!solved) return std::unexpected(SourceLocalizationError::from_solver(std::move(solved.error())));
    if (solved->status <= 0) return std::unexpected(SourceLocalizationError::not_converged(solved->status));

    SourceSolution out;
    out.position_m.assign(solved->x.begin(), solved->x.begin() + static_cast<std::ptrdiff_t>(d));
    // A time-difference state holds no origin time, so it is recovered afterwards from the solved
    // position.
    out.origin_time_s = toa ? solved->x[d]
                            : estimate_origin_time_for_loss_s(sensors, arrival_times_s, inputs->speeds, out.position_m,
                                                              options.f_scale_s, options.loss);
    const std::size_t m = solved->fun.size();
    const std::size_t n = solved->x.size();
    out.residuals.reserve(m);
    const std::size_t ref = inputs->mode.reference_sensor;
    for (std::size_t k = 0; k < m; ++k) {
        SourceResidual row;
        row.residual_s = solved->fun[k];
        if (toa) {
            row.sensor_index = k;
        } else {
            // Undoes the gap left by the skipped reference: with reference 1 and four sensors,
            // rows 0, 1 and 2 belong to sensors 0, 2 and 3.
            row.sensor_index = k < ref ? k : k + 1;
            row.reference_sensor_index = ref;
        }
        out.residuals.push_back(row);
    }
    out.cost = solved->cost;
    out.optimality = solved->optimality;
    out.nfev = solved->nfev;
    out.njev = solved->njev;
    out.status = solved->status;
    out.initial_guess = std::move(*seed);

    auto diag = jacobian_svd_diagnostics(solved->jac, m, n);
    if (!diag) return std::unexpected(diag.error());
    // Negative zero is the exact identity of floating-point addition, so the start value cannot
    // alter even the sign of a zero sum.
    double trace = -0.0;
    for (std::size_t i = 0; i < n; ++i) trace = trace + diag->cofactor[i][i];
    // An unusable trace becomes infinity, which fails the GDOP limit and marks redundant geometry
    // as weak.
    const double gdop = std::isfinite(trace) && trace >= 0.0 ? std::sqrt(trace) : std::numeric_limits<double>::infinity();
    out.geometry_quality = geometry_quality(m, n, *diag, gdop);
    // Only arrival-time mode has an origin-time variance to report; in the other mode that field
    // stays absent.
    out.covariance = covariance_from_state_cofactor(diag->cofactor, d, toa, options.timing_sigma_s);
    // This comes after the position and origin time are set, because the influence pass reads both
    // from `out`. It adds one further solve per sensor.
    if (include_influence) {
        out.per_sensor_influence = compute_influence(out, sensors, arrival_times_s, options, propagation_speed_m_s);
    }
    return out;
}

}  // namespace veldrian_core::source_localization
