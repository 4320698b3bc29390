/*
 * Fits position, velocity, optional seasonal terms and offsets to a three-component position
 * series by weighted least squares. The fit checks its input, lists the terms, seeds a straight
 * line and hands a problem object with matching numerics to the trust-region solver; the final
 * Jacobian then yields covariance and geometry quality. One layout binds all of it: with p terms,
 * sample i and component c own row 3i + c, and term t of component c owns column c·p + t. Changing
 * it in one place breaks the residual, Jacobian, matrix products and result unpacking together.
 */
#include "geodetic_time_series/trajectory.hpp"

#include <cmath>
#include <limits>
#include <utility>

#include "astro/math/elementary.hpp"
#include "astro/math/least_squares.hpp"
#include "astro/math/portable.hpp"
#include "kestrum/numerics.hpp"
#include "kestrum/trf.hpp"

namespace veldrian_core::geodetic_time_series {

namespace {

namespace portable = astro::math::portable;
namespace lsq = astro::math::least_squares;
using Err = GeodeticTimeSeriesError;
using kestrum::trf::Answer;
using kestrum::trf::BackendError;
using kestrum::trf::SvdOutput;

constexpr double kTwoPi = 6.283185307179586;
constexpr double kFourPi = 12.566370614359172;
constexpr double kSmallestNormal = 2.2250738585072014e-308;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr std::size_t kComponents = 3;

// Value of one term at `dt`, the sample epoch less the reference epoch. The sines and cosines
// complete one or two cycles per unit of `dt`, so epochs must be in years.
double basis(const TrajectoryTerm& term, double dt, double reference_epoch) {
    namespace m = astro::math;
    switch (term.kind) {
        case TrajectoryTermKind::Position: return 1.0;
        case TrajectoryTermKind::Velocity: return dt;
        case TrajectoryTermKind::AnnualSin: return m::sin(kTwoPi * dt);
        case TrajectoryTermKind::AnnualCos: return m::cos(kTwoPi * dt);
        case TrajectoryTermKind::SemiannualSin: return m::sin(kFourPi * dt);
        case TrajectoryTermKind::SemiannualCos: return m::cos(kFourPi * dt);
        case TrajectoryTermKind::Offset: {
            const double step = term.epoch_year - reference_epoch;
            // A step that takes half its height exactly at the offset epoch. With reference 2020.0
            // and offset 2021.5 the step is 1.5, so dt 1.0 gives 0, 1.5 gives 0.5 and 2.0 gives 1.
            // Exact comparison works because both sides subtract the same reference, so equal
            // epochs give equal differences.
            return dt > step ? 1.0 : (dt == step ? 0.5 : 0.0);
        }
    }
    return 0.0;
}

// Copies a row-major span, the order in which jacobian() writes, into the matrix type. The span
// must hold rows * cols values, as no length is checked here.
portable::Matrix column_major(std::span<const double> row_major, std::size_t rows, std::size_t cols) {
    portable::Matrix a(rows, cols);
    for (std::size_t i = 0; i < rows; ++i) {
        for (std::size_t j = 0; j < cols; ++j) a(i, j) = row_major[i * cols + j];
    }
    return a;
}

std::optional<portable::RightSvd> jacobian_svd(const portable::Matrix& j) {
    return portable::svd_right_interleaved(j, kComponents);
}

// Grades a design from its singular values. A missing decomposition is treated as an empty list of
// singular values and leaves GDOP infinite.
quality::GeometryQuality geometry_from_svd(const std::optional<portable::RightSvd>& svd, std::size_t rows,
                                           std::size_t cols) {
    quality::GeometryQuality q;
    const std::vector<double> none;
    const auto [rank, condition] = lsq::singular_value_diagnostics(svd ? svd->s : none, rows, cols);
    q.rank = rank;
    q.condition_number = condition;
    q.gdop = kInf;
    if (svd) {
        if (auto unit = lsq::normal_covariance_from_svd(*svd, rows, 1.0)) {
            double trace = 0.0;
            for (std::size_t i = 0; i < cols; ++i) trace = trace + (*unit)(i, i);
            // GDOP is the root of the trace of the unit-variance covariance: diagonal entries
            // 0.25, 0.25 and 0.5 sum to 1 and give 1. A negative or non-finite trace leaves it
            // infinite.
            if (std::isfinite(trace) && trace >= 0.0) q.gdop = std::sqrt(trace);
        }
    }
    // Subtracting as signed values lets a short design go negative instead of wrapping: 6 rows and
    // 9 columns give -3.
    q.redundancy = static_cast<std::int32_t>(static_cast<std::int64_t>(rows) - static_cast<std::int64_t>(cols));
    // Rank is tested before redundancy, so a square but singular design is reported as rank
    // deficient.
    if (rank < cols) {
        q.tier = quality::ObservabilityTier::RankDeficient;
    } else if (rows == cols) {
        q.tier = quality::ObservabilityTier::ZeroRedundancy;
    } else {
        q.covariance_validated = true;
        q.raim_checkable = true;
        // A NaN condition number fails the `>` test, so the finiteness test is what makes it weak.
        // Weak designs still keep both flags set above.
        const bool weak = condition > 1e8 || !std::isfinite(condition) || !std::isfinite(q.gdop) || q.gdop > 10.0;
        q.tier = weak ? quality::ObservabilityTier::Weak : quality::ObservabilityTier::Nominal;
    }
    return q;
}

// The scale must be finite for every loss but positive only for a non-linear one: -1 passes with
// the linear loss, NaN never does. An absent evaluation limit is accepted and gets its default in
// the fit, while an explicit zero is refused.
SeriesResult<void> check_fit_options(const TrajectoryFitOptions& o) {
    if (!std::isfinite(o.f_scale_m)) return std::unexpected(Err::invalid("f_scale_m", "not finite"));
    if (o.loss != LossKind::Linear && !(o.f_scale_m > 0.0)) {
        return std::unexpected(Err::invalid("f_scale_m", "must be positive"));
    }
    if (o.max_nfev && *o.max_nfev == 0) return std::unexpected(Err::invalid("max_nfev", "must be positive"));
    return {};
}

}  // namespace

std::expected<SvdOutput, BackendError> TrajectoryNumerics::svd(std::span<const double> a, std::size_t m,
                                                               std::size_t n) const {
    std::size_t len = 0;
    // The overflow test comes first so that a wrapped product cannot happen to match the span's
    // length. A 30 by 6 matrix needs exactly 180 values.
    if (__builtin_mul_overflow(m, n, &len) || len != a.size()) {
        return std::unexpected(BackendError::bad_dimensions(m, n, a.size()));
    }
    auto svd = portable::thin_svd_interleaved(a, m, n, kComponents);
    if (!svd) return std::unexpected(BackendError::failed(svd.error()));
    return SvdOutput{std::move(svd->u), std::move(svd->s), std::move(svd->vt)};
}

Answer<std::vector<double>> TrajectoryNumerics::fortran_matvec(std::span<const double> a, std::size_t rows,
                                                               std::size_t cols, std::span<const double> x,
                                                               bool transpose) const {
    // The loops below skip entries known to be zero, which holds only for this fit's Jacobian
    // layout. Other shapes, and square ones, get nullopt instead of a product.
    if (rows != rows_ || cols != cols_ || rows == cols || a.size() != rows * cols) return std::nullopt;
    const std::size_t p = cols / kComponents;
    if (transpose) {
        // J^T f as the native gradient forms it: two fused accumulators
        // over the even and the odd rows of whole blocks of four, their
        // sum, then the remaining rows.
        std::vector<double> g(cols, 0.0);
        // Largest multiple of four not above the row count: 30 rows give 28, leaving rows 28 and
        // 29 to the tail loop.
        const std::size_t whole = rows >= 4 ? rows - rows % 4 : 0;
        for (std::size_t c = 0; c < cols; ++c) {
            double acc = 0.0;
            // Column c is non-zero only in rows of its own component, so the walk starts at that
            // component and steps by three. With p = 2, column 3 belongs to component 1 and visits
            // rows 1, 4, 7 and so on, alternating between odd and even.
            std::size_t i = c / p;
            if (rows >= 4) {
                double even = 0.0;
                double odd = 0.0;
                for (; i < whole; i += kComponents) {
                    if (i % 2 == 0) {
                        even = std::fma(a[i * cols + c], x[i], even);
                    } else {
                        odd = std::fma(a[i * cols + c], x[i], odd);
                    }
                }
                acc = even + odd;
            }
            // Continues from the row where the block loop stopped; with fewer than four rows it
            // does all the work. The order of the fused additions fixes the last bits of the
            // result, so merging the two loops can change them.
            for (; i < rows; i += kComponents) acc = std::fma(a[i * cols + c], x[i], acc);
            g[c] = acc;
        }
        return g;
    }
    // J s as the native row products form it.
    std::vector<double> y(rows, 0.0);
    for (std::size_t i = 0; i < rows; ++i) {
        // Only the row's own component block is summed. With p = 2, row 7 has component 1 and uses
        // columns 2 and 3.
        const std::size_t begin = (i % kComponents) * p;
        double acc = 0.0;
        for (std::size_t c = begin; c < begin + p; ++c) {
            const double prod = a[i * cols + c] * x[c];
            acc = acc + prod;
        }
        y[i] = acc;
    }
    return y;
}

// This and the three functions below forward to the portable numerics, so an answer declined there
// is declined here too.
Answer<std::vector<double>> TrajectoryNumerics::power(std::span<const double> values, double exponent) const {
    return portable_.power(values, exponent);
}
Answer<double> TrajectoryNumerics::power_scalar(double base, double exponent) const {
    return portable_.power_scalar(base, exponent);
}
Answer<double> TrajectoryNumerics::log1p(double x) const { return portable_.log1p(x); }
Answer<double> TrajectoryNumerics::atan(double x) const { return portable_.atan(x); }

// All offsets share one label, so telling them apart needs the term's index or epoch. A value
// outside the enum falls back to "position".
std::string_view term_label(TrajectoryTermKind kind) {
    switch (kind) {
        case TrajectoryTermKind::Position: return "position";
        case TrajectoryTermKind::Velocity: return "velocity";
        case TrajectoryTermKind::AnnualSin: return "annual_sin";
        case TrajectoryTermKind::AnnualCos: return "annual_cos";
        case TrajectoryTermKind::SemiannualSin: return "semiannual_sin";
        case TrajectoryTermKind::SemiannualCos: return "semiannual_cos";
        case TrajectoryTermKind::Offset: return "offset";
    }
    return "position";
}

// The order built here is the column order within each component. Position and velocity must stay
// in slots 0 and 1, where the fit writes its starting line. With annual terms and two offsets p is
// 6, and the offsets take slots 4 and 5.
std::vector<TrajectoryTerm> trajectory_terms(const TrajectoryModel& model) {
    using K = TrajectoryTermKind;
    std::vector<TrajectoryTerm> terms{{K::Position, 0, 0.0}, {K::Velocity, 0, 0.0}};
    if (model.include_annual) {
        terms.push_back({K::AnnualSin, 0, 0.0});
        terms.push_back({K::AnnualCos, 0, 0.0});
    }
    if (model.include_semiannual) {
        terms.push_back({K::SemiannualSin, 0, 0.0});
        terms.push_back({K::SemiannualCos, 0, 0.0});
    }
    // Epochs are neither sorted nor merged. Two equal epochs give identical columns, and one
    // before the first sample repeats the position column; either way the terms cannot be
    // separated.
    for (std::size_t i = 0; i < model.offset_epochs_year.size(); ++i) {
        terms.push_back({K::Offset, i, model.offset_epochs_year[i]});
    }
    return terms;
}

TrajectoryProblem::TrajectoryProblem(std::span<const PreparedSample> prepared, std::vector<TrajectoryTerm> terms,
                                     double reference_epoch_year)
    : terms_(std::move(terms)) {
    const std::size_t n = prepared.size();
    // Read from the member, because the parameter has already been moved from.
    const std::size_t p = terms_.size();
    epochs_.resize(n);
    observed_.resize(kComponents * n);
    weights_.assign(kComponents * n, 1.0);
    // One row of p values per sample is enough, since the three components share the same basis
    // and differ only in weights and coefficients.
    basis_.resize(p * n);
    for (std::size_t i = 0; i < n; ++i) {
        const PreparedSample& s = prepared[i];
        epochs_[i] = s.epoch;
        const double dt = s.epoch - reference_epoch_year;
        for (std::size_t j = 0; j < p; ++j) basis_[i * p + j] = basis(terms_[j], dt, reference_epoch_year);
        for (std::size_t c = 0; c < kComponents; ++c) {
            observed_[i * kComponents + c] = s.enu[c];
            // Only the diagonal of the covariance is used. A missing, zero, negative or NaN
            // variance keeps the weight of 1; a variance of 0.000004 gives sigma 0.002 and weight
            // 500.
            if (s.covariance && (*s.covariance)[c][c] > 0.0) {
                weights_[i * kComponents + c] = 1.0 / std::sqrt((*s.covariance)[c][c]);
            }
        }
    }
}

void TrajectoryProblem::residual(std::span<const double> x, std::vector<double>& out) const {
    const std::size_t n = epochs_.size();
    const std::size_t p = terms_.size();
    out.resize(kComponents * n);
    for (std::size_t i = 0; i < n; ++i) {
        const double* b = basis_.data() + i * p;
        for (std::size_t c = 0; c < kComponents; ++c) {
            const double* coef = x.data() + c * p;
            double model = 0.0;
            for (std::size_t j = 0; j < p; ++j) model = model + coef[j] * b[j];
            const std::size_t k = i * kComponents + c;
            // Model minus observation, the sign that matches the positive basis values in
            // jacobian(). Model 0.012, observed 0.010 and weight 500 give 1.0.
            out[k] = (model - observed_[k]) * weights_[k];
        }
    }
}

// The model is linear in its coefficients, so the point and residual arguments are unused and the
// result is the same at every iteration.
void TrajectoryProblem::jacobian(std::span<const double>, std::span<const double>, std::vector<double>& out) const {
    const std::size_t n = epochs_.size();
    const std::size_t p = terms_.size();
    const std::size_t cols = kComponents * p;
    out.assign(kComponents * n * cols, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        const double* b = basis_.data() + i * p;
        for (std::size_t c = 0; c < kComponents; ++c) {
            const std::size_t row = i * kComponents + c;
            const double w = weights_[row];
            // Start of the component's own block in its row; the rest stays zero from the assign
            // above. With p = 2, sample 1 and component 2 write row 5, columns 4 and 5.
            double* dst = out.data() + row * cols + c * p;
            for (std::size_t j = 0; j < p; ++j) dst[j] = w * b[j];
        }
    }
}

// Grades a row-major Jacobian as the fit does, but a deficient rank comes back as a tier where the
// fit returns an error.
quality::GeometryQuality trajectory_geometry_quality(std::span<const double> jacobian, std::size_t rows,
                                                     std::size_t cols) {
    return geometry_from_svd(jacobian_svd(column_major(jacobian, rows, cols)), rows, cols);
}

// Checks run from options through samples and model to the sample count, and the first failure is
// returned before any solving starts.
SeriesResult<Trajectory> fit_trajectory(const PositionSeries& series, const TrajectoryModel& model,
                                        const TrajectoryFitOptions& options) {
    if (auto ok = check_fit_options(options); !ok) return std::unexpected(ok.error());
    auto prepared = prepare_samples(series);
    if (!prepared) return std::unexpected(prepared.error());
    if (model.reference_epoch_year && !std::isfinite(*model.reference_epoch_year)) {
        return std::unexpected(Err::invalid("reference_epoch_year", "not finite"));
    }
    for (double e : model.offset_epochs_year) {
        if (!std::isfinite(e)) return std::unexpected(Err::invalid("offset_epochs_year", "not finite"));
    }
    const std::size_t n = prepared->size();
    double t_ref = 0.0;
    if (model.reference_epoch_year) {
        t_ref = *model.reference_epoch_year;
    } else {
        double sum = 0.0;
        for (const PreparedSample& s : *prepared) sum = sum + s.epoch;
        // Without a given reference the mean sample epoch is used, which centres the velocity
        // column around zero.
        t_ref = sum / static_cast<double>(n);
    }
    std::vector<TrajectoryTerm> terms = trajectory_terms(model);
    const std::size_t p = terms.size();
    // Comparing n with p is the same as comparing rows with columns, both being three times
    // larger. As p is at least 2, first() and last samples below exist and are distinct.
    if (n < p) return std::unexpected(Err::insufficient_samples(n, p));

    // Straight line through the first and the last sample.
    std::vector<double> x0(kComponents * p, 0.0);
    const PreparedSample& first = prepared->front();
    const PreparedSample& last = prepared->back();
    for (std::size_t c = 0; c < kComponents; ++c) {
        // The floor keeps the divisor above zero when both epochs are equal. Going from 0.00 at
        // 2020.0 to 0.04 at 2022.0 gives slope 0.02, and a reference of 2021.0 starts the position
        // at 0.02. Seasonal and offset coefficients start at zero.
        const double slope = (last.enu[c] - first.enu[c]) / std::max(last.epoch - first.epoch, kSmallestNormal);
        x0[c * p] = first.enu[c] + (t_ref - first.epoch) * slope;
        x0[c * p + 1] = slope;
    }

    // Receives a copy of the terms, because the original list is still needed to unpack the
    // solution.
    const TrajectoryProblem problem(*prepared, terms, t_ref);
    const std::size_t rows = kComponents * n;
    const std::size_t cols = kComponents * p;
    kestrum::trf::TrfOptions trf;
    trf.ftol = 1e-8;
    trf.xtol = 1e-8;
    trf.gtol = 1e-10;
    trf.f_scale = options.f_scale_m;
    trf.loss = options.loss;
    // The default budget grows with the parameter count: two terms make 6 columns and allow 600
    // evaluations.
    trf.max_nfev = options.max_nfev ? static_cast<std::size_t>(*options.max_nfev) : 100 * cols;
    const TrajectoryNumerics numerics(rows, cols);
    auto solved = kestrum::model::solve_model_with(problem, x0, numerics, trf);
    if (!solved) return std::unexpected(Err::solver(solved.error().text()));
    // Only a positive status counts as converged, so a returned trajectory always carries one.
    if (solved->status <= 0) return std::unexpected(Err::not_converged(solved->status));

    // One decomposition of the final Jacobian serves the covariance and the
    // geometry diagnostics.
    if (rows <= cols) return std::unexpected(Err::rank_deficient());
    // Variance factor that scales the covariance: cost 12 with 30 rows and 6 columns gives 24 / 24
    // = 1. The check above keeps the unsigned difference from being zero or wrapping, and it means
    // exactly p samples pass the earlier count but end as rank deficient.
    const double s2 = (solved->cost + solved->cost) / static_cast<double>(rows - cols);
    if (!std::isfinite(s2)) return std::unexpected(Err::rank_deficient());
    const portable::Matrix j = column_major(solved->jac, rows, cols);
    const auto svd = jacobian_svd(j);
    if (!svd) return std::unexpected(Err::rank_deficient());
    auto covariance = lsq::normal_covariance_from_svd(*svd, rows, s2);
    if (!covariance) return std::unexpected(Err::rank_deficient());
    Trajectory out;
    out.geometry_quality = geometry_from_svd(svd, rows, cols);
    // Obtaining a covariance is not taken as proof of full rank; the singular values decide
    // separately.
    if (out.geometry_quality.tier == quality::ObservabilityTier::RankDeficient) {
        return std::unexpected(Err::rank_deficient());
    }

    const std::vector<double>& x = solved->x;
    for (std::size_t c = 0; c < kComponents; ++c) {
        TrajectoryComponent& comp = out.components[c];
        for (std::size_t t = 0; t < p; ++t) {
            const double v = x[c * p + t];
            switch (terms[t].kind) {
                case TrajectoryTermKind::Position: comp.position_m = v; break;
                case TrajectoryTermKind::Velocity: comp.velocity_m_per_yr = v; break;
                case TrajectoryTermKind::AnnualSin: comp.annual_sin_m = v; break;
                case TrajectoryTermKind::AnnualCos: comp.annual_cos_m = v; break;
                case TrajectoryTermKind::SemiannualSin: comp.semiannual_sin_m = v; break;
                case TrajectoryTermKind::SemiannualCos: comp.semiannual_cos_m = v; break;
                // Offsets are appended in term order, so entry k belongs to the model's k-th
                // offset epoch.
                case TrajectoryTermKind::Offset: comp.offsets_m.push_back(v); break;
            }
        }
    }
    const std::vector<double>& f = solved->fun;
    std::array<double, kComponents> sums{};
    std::array<std::size_t, kComponents> counts{};
    for (std::size_t k = 0; k < f.size(); ++k) {
        // Residuals are interleaved by component, so k % 3 selects the sum: index 7 adds to
        // component 1.
        sums[k % kComponents] = sums[k % kComponents] + f[k] * f[k];
        ++counts[k % kComponents];
    }
    for (std::size_t c = 0; c < kComponents; ++c) {
        out.residual_rms_enu_m[c] =
            counts[c] == 0 ? std::numeric_limits<double>::quiet_NaN() : std::sqrt(sums[c] / static_cast<double>(counts[c]));
    }
    out.parameter_covariance.assign(cols, std::vector<double>(cols));
    for (std::size_t i = 0; i < cols; ++i) {
        // Indices follow the parameter order: with two terms per component, entry [5][5] is the
        // variance of the third component's velocity.
        for (std::size_t c = 0; c < cols; ++c) out.parameter_covariance[i][c] = (*covariance)(i, c);
    }
    // Moved only now, since the unpacking loop above reads the list.
    out.terms = std::move(terms);
    out.reference_epoch_year = t_ref;
    out.nfev = solved->nfev;
    out.njev = solved->njev;
    out.cost = solved->cost;
    out.optimality = solved->optimality;
    out.status = solved->status;
    return out;
}

}  // namespace veldrian_core::geodetic_time_series
