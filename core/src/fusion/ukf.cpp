/*
 * Corrects an error-state estimate from the spread of mapped sigma points, so the measurement
 * needs no derivative. Both front ends check their inputs, then pass through the same path: a
 * square root of the covariance becomes a SigmaSet, the measurement function turns that into a
 * MeasurementPrediction, and the update forms the gain, the error estimate and the posterior
 * covariance. With a gate configured, the update first runs on every row, because screening needs
 * the full innovation covariance, and then again on the accepted rows. Failures come back as error
 * values, and the filter state is written only as the last step of an applied correction.
 */
#include "fusion/ukf.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace veldrian_core::fusion::ukf {

namespace {

namespace pt = astro::math::portable;
using state::check_rows;
using state::FusionError;
using state::fusion_dimension;
using state::fusion_invalid;
using state::fusion_nominal;

// Both values derive from alpha, kappa and n, with s = lambda + n = alpha^2 (n + kappa). s sets
// the spread of the points as sqrt(s) and divides the weights, so it has to be positive.
struct Scalars {
    double lambda;
    double s;
};

// With the default options and n = 15, lambda = 0.25 * 15 - 15 = -11.25 and s = 3.75. A negative
// lambda is therefore ordinary; only s is constrained.
Scalars scalars(const UnscentedTransformOptions& t, std::size_t n) {
    const double dn = static_cast<double>(n);
    const double lambda = t.alpha * t.alpha * (t.kappa + dn) - dn;
    return {lambda, lambda + dn};
}

// Steps 2-5 of the option checks: the transform parameters alone.
FusionResult<void> check_transform(const UnscentedTransformOptions& t, std::size_t n) {
    // Each finiteness test precedes its range test, so a NaN or infinity is reported as a
    // non-finite value and not as a parameter out of range.
    if (!std::isfinite(t.alpha)) return fusion_nominal();
    if (!(t.alpha > 0.0)) return fusion_invalid("ukf_alpha", "must be positive");
    if (!std::isfinite(t.beta)) return fusion_nominal();
    if (t.beta < 0.0) return fusion_invalid("ukf_beta", "must be non-negative");
    if (!std::isfinite(t.kappa)) return fusion_nominal();
    // alpha and kappa can each be finite and still give no usable scale: kappa = -n makes s zero,
    // and a smaller kappa makes it negative. Either would break the square root and the divisions
    // in sigma_points_impl.
    const double s = scalars(t, n).s;
    if (!std::isfinite(s) || !(s > 0.0)) return fusion_invalid("ukf_scale", "must be positive");
    return {};
}

// The square root S (S S^T = P) of a covariance already shown positive
// semidefinite: the Cholesky factor, or V diag(sqrt(max(mu, 0))) when the
// factorisation fails.
FusionResult<Matrix> covariance_square_root(const Matrix& p, std::size_t n) {
    // The Cholesky factor is the usual route. A singular covariance, such as one with a state of
    // zero variance, can defeat it although it is a legitimate input, and the eigenvalue route
    // then takes over.
    if (auto l = state::cholesky_lower(p)) return std::move(*l);
    const auto eig = pt::symmetric_eigen_dynamic(state::dmatrix_from_rows(p));
    pt::Matrix d(n, n);
    for (std::size_t k = 0; k < n; ++k) {
        const double mu = eig.values[k];
        // Rounding can push a zero eigenvalue slightly below zero, so a negative value within the
        // tolerance is treated as zero below. Anything beyond it means the matrix is truly
        // indefinite and has no real root.
        if (mu < 0.0 && mu < -state::covariance_eigenvalue_tolerance(p, eig.vectors, k)) {
            return std::unexpected(FusionError::non_positive_semidefinite("covariance"));
        }
        d(k, k) = mu >= 0.0 ? std::sqrt(mu) : 0.0;
    }
    // Multiplying by the diagonal d scales column k of the eigenvectors by sqrt(mu_k). The result
    // is not triangular, which does no harm because the sigma points only need its columns.
    const pt::Matrix root = pt::product(eig.vectors, d);
    Matrix out(n, Vector(n));
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) out[i][j] = root(i, j);
    }
    return out;
}

// Pass `p_known_psd` as true only when the caller has already shown `p` positive semidefinite; the
// shape and the transform options are checked either way.
FusionResult<SigmaSet> sigma_points_impl(const Matrix& p, std::size_t n, const UnscentedTransformOptions& t,
                                         bool p_known_psd) {
    if (auto ok = check_transform(t, n); !ok) return std::unexpected(ok.error());
    if (p.size() != n) return fusion_dimension(n, p.size(), "covariance");
    if (auto ok = check_rows(p, n, "covariance"); !ok) return std::unexpected(ok.error());
    if (!p_known_psd) {
        if (auto ok = state::require_positive_semidefinite(p, "covariance"); !ok) return std::unexpected(ok.error());
    }
    const auto root = covariance_square_root(p, n);
    if (!root) return std::unexpected(root.error());
    const auto [lambda, s] = scalars(t, n);
    const double gamma = std::sqrt(s);
    SigmaSet set;
    // Point 0 stays at zero, points 1 to n are the positive offsets and points n + 1 to 2n their
    // mirror images. For n = 2, points 1 and 3 form one pair and points 2 and 4 the other.
    set.points.assign(2 * n + 1, Vector(n, 0.0));
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t a = 0; a < n; ++a) {
            // Index i picks a column of the root, not a row: the outer products of the columns are
            // what add up to the covariance.
            const double v = gamma * (*root)[a][i];
            set.points[1 + i][a] = v;
            set.points[1 + n + i][a] = -v;
        }
    }
    // The 2n outer weights are equal, and each +/- pair contributes 2 * (0.5 / s) * gamma^2 = 1
    // times its column's outer product, which is why the weighted spread of the points reproduces
    // the covariance.
    const double w = 0.5 / s;
    set.mean_weights.assign(2 * n + 1, w);
    set.covariance_weights.assign(2 * n + 1, w);
    // The mean weights sum to (lambda + 2n * 0.5) / s = 1. With the defaults and n = 15, the
    // centre weight is -11.25 / 3.75 = -3 and the thirty others add 4.
    set.mean_weights[0] = lambda / s;
    // The centre covariance weight differs from the mean weight by 1 - alpha^2 + beta. In the same
    // example it is 0.75 + 2 - 3 = -0.25, so it can be negative too.
    set.covariance_weights[0] = ((1.0 - t.alpha * t.alpha) + t.beta) + lambda / s;
    return set;
}

// Steps 3-5 of the front ends: the full update, then screening and the
// update of the accepted rows when a gate is configured.
FusionResult<InternalUkfReport> update_with_gate(const Matrix& p, std::size_t n, const Vector& innovation,
                                                 const Matrix& r, const MeasurementPrediction& prediction,
                                                 const UkfUpdateOptions& options) {
    // This pass must succeed even when a gate is set, since its innovation covariance is what the
    // rows are screened against. An error here ends the call before any row can be rejected.
    auto full = predicted_update(p, n, innovation, r, prediction, std::nullopt);
    if (!full) return full;
    if (!options.innovation_gate) return full;
    const InnovationGate& gate = *options.innovation_gate;
    auto screened = screen_rows(innovation, prediction.mean, full->innovation_covariance, gate.min_rows,
                                gate.threshold_sigma);
    if (!screened) return std::unexpected(screened.error());
    const InnovationGateReport& report = screened->report;
    // Too few rows survived, so the result is a zero correction with a zero gain and the
    // covariance `p` unchanged, marked as not applied. The innovation covariance and the
    // normalized innovation squared still describe all rows, including the rejected ones.
    if (report.coasted) {
        const auto residual = innovation_residual(innovation, prediction.mean);
        if (!residual) return std::unexpected(residual.error());
        const auto nis = ekf::normalized_innovation_squared(full->innovation_covariance, *residual);
        if (!nis) return std::unexpected(nis.error());
        const std::size_t m = innovation.size();
        return InternalUkfReport{Vector(n, 0.0), Matrix(n, Vector(m, 0.0)), std::move(full->innovation_covariance),
                                 *nis, p, report.accepted_rows, report.rejected_rows, false, report};
    }
    // The second pass starts again from the prior `p` and the same prediction, not from the full
    // update's posterior, so the rejected rows leave no trace in the estimate.
    auto subset = predicted_update(p, n, innovation, r, prediction, screened->accepted);
    if (!subset) return subset;
    // predicted_update counts just the rows it was given and reports none rejected, so the counts
    // of the screening replace its own.
    subset->accepted_rows = report.accepted_rows;
    subset->rejected_rows = report.rejected_rows;
    subset->innovation_gate = report;
    return subset;
}

}  // namespace

// Callable only on an rvalue because it moves the vectors and matrices out; the report must not be
// read afterwards. The posterior covariance is not carried over, so a caller that needs it must
// take it first.
EkfCorrectionReport InternalUkfReport::into_public_report() && {
    return EkfCorrectionReport{std::move(dx), std::move(kalman_gain), std::move(innovation_covariance),
                               normalized_innovation_squared, accepted_rows, rejected_rows, applied,
                               std::move(innovation_gate)};
}

// The dimension matters here because the scale s depends on it: the same options can pass for one
// n and fail for another when kappa is negative.
FusionResult<void> UkfUpdateOptions::validate_for_dimension(std::size_t n) const {
    if (n == 0) return fusion_invalid("dimension", "must be positive");
    if (auto ok = check_transform(transform, n); !ok) return ok;
    if (innovation_gate) return ekf::validate_threshold_sigma(innovation_gate->threshold_sigma);
    return {};
}

FusionResult<SigmaSet> sigma_points(const Matrix& covariance, std::size_t n, const UnscentedTransformOptions& t) {
    return sigma_points_impl(covariance, n, t, false);
}

// Two passes are needed: the weighted mean has to be complete before deviations from it can enter
// the cross covariance. The first failure of `h` ends the work and is returned as it is.
FusionResult<MeasurementPrediction> measurement_statistics(const SigmaSet& sigma, std::size_t m,
                                                           const MeasurementFunction& h) {
    MeasurementPrediction out;
    out.sigma_measurements.reserve(sigma.points.size());
    for (const auto& point : sigma.points) {
        auto z = h(point);
        if (!z) return std::unexpected(z.error());
        // A consistent row length keeps the indexing in the sums below within bounds, and the
        // finiteness test stops one bad value from spreading into every statistic.
        if (z->size() != m) return fusion_dimension(m, z->size(), "ukf_measurement");
        if (!state::all_finite(*z)) return fusion_nominal();
        out.sigma_measurements.push_back(std::move(*z));
    }
    out.mean.assign(m, 0.0);
    for (std::size_t i = 0; i < sigma.points.size(); ++i) {
        for (std::size_t b = 0; b < m; ++b) out.mean[b] += sigma.mean_weights[i] * out.sigma_measurements[i][b];
    }
    const std::size_t n = sigma.points.empty() ? 0 : sigma.points.front().size();
    out.cross_covariance.assign(n, Vector(m, 0.0));
    Vector deviation(m);
    for (std::size_t i = 0; i < sigma.points.size(); ++i) {
        const double w = sigma.covariance_weights[i];
        for (std::size_t b = 0; b < m; ++b) deviation[b] = out.sigma_measurements[i][b] - out.mean[b];
        for (std::size_t a = 0; a < n; ++a) {
            // The points are symmetric about zero, so their own mean is zero and the state
            // deviation is the point itself; only the measurement side needs its mean subtracted.
            const double wx = w * sigma.points[i][a];
            for (std::size_t b = 0; b < m; ++b) out.cross_covariance[a][b] += wx * deviation[b];
        }
    }
    // The weights travel with the prediction so that predicted_update can sum the innovation
    // covariance for any subset of rows without the sigma points.
    out.covariance_weights = sigma.covariance_weights;
    return out;
}

FusionResult<Vector> select_vector(const Vector& values, const std::vector<std::size_t>& indices) {
    Vector out;
    out.reserve(indices.size());
    for (std::size_t index : indices) {
        if (index >= values.size()) return fusion_dimension(values.size(), index, "selected_measurement");
        out.push_back(values[index]);
    }
    return out;
}

FusionResult<Vector> innovation_residual(const Vector& innovation, const Vector& mean) {
    if (innovation.size() != mean.size()) return fusion_dimension(innovation.size(), mean.size(), "innovation_mean");
    Vector out(innovation.size());
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = innovation[i] - mean[i];
    return out;
}

// Tests each row alone against its own predicted standard deviation; correlations between rows
// play no part. `pzz` has to be the full innovation covariance, measurement noise included.
FusionResult<ScreenedRows> screen_rows(const Vector& innovation, const Vector& mean, const Matrix& pzz,
                                       std::size_t min_rows, double threshold_sigma) {
    if (auto ok = ekf::validate_threshold_sigma(threshold_sigma); !ok) return std::unexpected(ok.error());
    const auto residual = innovation_residual(innovation, mean);
    if (!residual) return std::unexpected(residual.error());
    const std::size_t m = residual->size();
    // The diagonal must exist for every row before it is read.
    if (pzz.size() != m) return fusion_dimension(m, pzz.size(), "innovation_covariance");
    ScreenedRows out;
    InnovationGateReport& report = out.report;
    report.input_rows = m;
    report.threshold_sigma = threshold_sigma;
    report.min_rows = min_rows;
    for (std::size_t i = 0; i < m; ++i) {
        if (pzz[i].size() <= i) return fusion_dimension(m, pzz[i].size(), "innovation_covariance");
        const double s = pzz[i][i];
        if (!std::isfinite(s)) return fusion_nominal();
        if (!(s > 0.0)) return fusion_invalid("innovation_covariance_diagonal", "must be positive");
        // A residual of 6 with a variance of 4 gives 6 / 2 = 3 standard deviations. The comparison
        // below is inclusive, so a threshold of 3 accepts that row.
        const double z = std::fabs((*residual)[i] / std::sqrt(s));
        report.max_abs_normalized_innovation = std::max(report.max_abs_normalized_innovation.value_or(z), z);
        if (z <= threshold_sigma) {
            out.accepted.push_back(i);
        } else {
            report.max_rejected_abs_normalized_innovation =
                std::max(report.max_rejected_abs_normalized_innovation.value_or(z), z);
        }
    }
    report.accepted_rows = out.accepted.size();
    report.rejected_rows = m - out.accepted.size();
    // With `min_rows` at 4, three accepted rows coast and four do not.
    report.coasted = out.accepted.size() < min_rows;
    return out;
}

FusionResult<InternalUkfReport> predicted_update(const Matrix& p, std::size_t n, const Vector& innovation,
                                                 const Matrix& r, const MeasurementPrediction& prediction,
                                                 const std::optional<std::vector<std::size_t>>& selected_rows) {
    std::vector<std::size_t> selected;
    if (selected_rows) {
        selected = *selected_rows;
    } else {
        selected.resize(innovation.size());
        std::iota(selected.begin(), selected.end(), std::size_t{0});
    }
    const std::size_t k = selected.size();
    const auto nu = select_vector(innovation, selected);
    if (!nu) return std::unexpected(nu.error());
    const auto mean = select_vector(prediction.mean, selected);
    if (!mean) return std::unexpected(mean.error());
    Matrix pzz(k, Vector(k));
    for (std::size_t a = 0; a < k; ++a) {
        // A row index beyond `r` becomes an empty vector, which select_vector then refuses with a
        // dimension error instead of reading out of bounds.
        const auto row = select_vector(selected[a] < r.size() ? r[selected[a]] : Vector{}, selected);
        if (!row) return std::unexpected(row.error());
        pzz[a] = *row;
    }
    Matrix deviations;
    deviations.reserve(prediction.sigma_measurements.size());
    for (const auto& z : prediction.sigma_measurements) {
        auto zs = select_vector(z, selected);
        if (!zs) return std::unexpected(zs.error());
        // Deviations are taken from the weighted mean, not from the centre point's measurement;
        // the two differ when the measurement function is curved.
        for (std::size_t a = 0; a < k; ++a) (*zs)[a] -= (*mean)[a];
        deviations.push_back(std::move(*zs));
    }
    const Matrix& cross = prediction.cross_covariance;
    if (cross.empty()) return fusion_invalid("matrix", "must not be empty");
    if (auto ok = check_rows(cross, cross.front().size(), "matrix"); !ok) return std::unexpected(ok.error());
    Matrix pxz;
    pxz.reserve(cross.size());
    for (const auto& row : cross) {
        auto picked = select_vector(row, selected);
        if (!picked) return std::unexpected(picked.error());
        pxz.push_back(std::move(*picked));
    }
    const auto residual = innovation_residual(*nu, *mean);
    if (!residual) return std::unexpected(residual.error());
    // `pzz` already holds the selected part of R, so this adds the spread of the predicted
    // measurements to it. For a linear measurement H the total is H P H^T + R.
    for (std::size_t i = 0; i < deviations.size(); ++i) {
        const double w = prediction.covariance_weights[i];
        const Vector& d = deviations[i];
        for (std::size_t a = 0; a < k; ++a) {
            const double wa = w * d[a];
            for (std::size_t b = 0; b < k; ++b) pzz[a][b] += wa * d[b];
        }
    }
    state::symmetrize_in_place(pzz);
    if (auto ok = state::validate_covariance_matrix(pzz, k, "innovation_covariance"); !ok) {
        return std::unexpected(ok.error());
    }
    auto gain = ekf::kalman_gain_rows(pzz, pxz);
    if (!gain) return std::unexpected(gain.error());
    auto dx = state::matvec(*gain, *residual);
    if (!dx) return std::unexpected(dx.error());
    const auto nis = ekf::normalized_innovation_squared(pzz, *residual);
    if (!nis) return std::unexpected(nis.error());
    const auto kp = state::matmul(*gain, pzz);
    if (!kp) return std::unexpected(kp.error());
    const auto kt = state::transpose(*gain);
    if (!kt) return std::unexpected(kt.error());
    const auto kpkt = state::matmul(*kp, *kt);
    if (!kpkt) return std::unexpected(kpkt.error());
    // The posterior is P - K Pzz K^T. Subtracting nearly equal matrices can lose symmetry or leave
    // slightly negative eigenvalues, hence the two repairs that follow.
    auto posterior = state::matrix_sub(p, *kpkt);
    if (!posterior) return std::unexpected(posterior.error());
    state::symmetrize_in_place(*posterior);
    if (auto ok = state::reproject_covariance_psd(*posterior, "ukf_covariance"); !ok) {
        return std::unexpected(ok.error());
    }
    (void)n;
    return InternalUkfReport{std::move(*dx), std::move(*gain), std::move(pzz), *nis, std::move(*posterior), k, 0,
                             true, std::nullopt};
}

FusionResult<EkfCorrectionReport> ukf_correct_closed_loop(InsFilterState& target, const EkfCorrection& c,
                                                          const UkfUpdateOptions& options) {
    if (auto ok = target.validate(); !ok) return std::unexpected(ok.error());
    const std::size_t n = target.dimension();
    if (auto ok = c.validate_for_dimension(n); !ok) return std::unexpected(ok.error());
    if (auto ok = options.validate_for_dimension(n); !ok) return std::unexpected(ok.error());
    // The covariance, the innovation and R have passed these very checks
    // just above; repeating their decompositions could only agree.
    const Matrix& p = target.covariance;
    const auto sigma = sigma_points_impl(p, n, options.transform, true);
    if (!sigma) return std::unexpected(sigma.error());
    const Matrix& h = c.design;
    // The linear design goes through the same sigma point path as a nonlinear function. Mirrored
    // points cancel, so the predicted mean is zero up to rounding and the residual is in effect
    // the innovation itself.
    const auto prediction = measurement_statistics(*sigma, c.innovation.size(),
                                                   [&h](const Vector& x) { return state::matvec(h, x); });
    if (!prediction) return std::unexpected(prediction.error());
    auto report = update_with_gate(p, n, c.innovation, c.measurement_covariance, *prediction, options);
    if (!report) return std::unexpected(report.error());
    // A coasted update skips the installation, yet its report is still returned as a success;
    // callers tell the cases apart by `applied`.
    if (report->applied) {
        if (auto ok = ekf::install_closed_loop_correction(target, report->dx, report->posterior_covariance, true); !ok) {
            return std::unexpected(ok.error());
        }
    }
    return std::move(*report).into_public_report();
}

FusionResult<InternalUkfReport> ukf_measurement_update(const Matrix& p, std::size_t n, const Vector& innovation,
                                                       const Matrix& r, const UkfUpdateOptions& options,
                                                       const MeasurementFunction& h) {
    // These checks stand in for the validation of a filter state and correction, and they must
    // come before sigma_points_impl is told that `p` is known to be positive semidefinite.
    if (auto ok = check_rows(p, n, "covariance"); !ok) return std::unexpected(ok.error());
    if (auto ok = state::require_positive_semidefinite(p, "covariance"); !ok) return std::unexpected(ok.error());
    if (!state::all_finite(innovation)) return fusion_nominal();
    const std::size_t m = innovation.size();
    if (r.size() != m) return fusion_dimension(m, r.size(), "measurement_covariance");
    if (auto ok = check_rows(r, m, "measurement_covariance"); !ok) return std::unexpected(ok.error());
    if (auto ok = state::require_positive_semidefinite(r, "measurement_covariance"); !ok) {
        return std::unexpected(ok.error());
    }
    if (auto ok = options.validate_for_dimension(n); !ok) return std::unexpected(ok.error());
    const auto sigma = sigma_points_impl(p, n, options.transform, true);
    if (!sigma) return std::unexpected(sigma.error());
    const auto prediction = measurement_statistics(*sigma, m, h);
    if (!prediction) return std::unexpected(prediction.error());
    return update_with_gate(p, n, innovation, r, *prediction, options);
}

}  // namespace veldrian_core::fusion::ukf
