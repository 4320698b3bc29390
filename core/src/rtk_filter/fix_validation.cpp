#include "rtk_filter/fix_validation.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "astro/math/linear.hpp"
#include "ils/ils.hpp"
#include "quality/chi_square.hpp"

namespace veldrian_core::rtk_filter::fix_validation {

namespace {

double chi_square_gate_uncached(std::size_t dof) {
    if (dof == 0) return std::numeric_limits<double>::infinity();
    const auto q = quality::chi2_inv(dof, kConfidence);
    return q ? *q : std::numeric_limits<double>::infinity();
}

double residual_at(const rows::DdRowScratch& row, std::span<const double> x_rows, std::span<const double> x) {
    double r = row.prefit_m;
    if (x.empty()) return r;
    const auto& h = row.design;
    for (std::size_t k = 0; k < h.size() && k < x.size() && k < x_rows.size(); ++k) {
        if (h[k] != 0.0) r -= h[k] * (x[k] - x_rows[k]);
    }
    return r;
}

}  // namespace

// The quantile is a root search over the distribution function, several
// times the cost of the rest of an epoch's gates; it depends on the degrees
// of freedom only, so each is searched once. Threads racing on an empty slot
// store the same value.
double chi_square_gate(std::size_t dof) {
    static constexpr std::size_t kCached = 128;
    static struct Cache {
        std::array<std::atomic<double>, kCached> slots;
        Cache() {
            for (auto& slot : slots) slot.store(-1.0, std::memory_order_relaxed);
        }
    } cache;
    if (dof >= kCached) {
        // The 0.999 quantile of the standard normal.
        constexpr double z = 3.090232306167813;
        const double k = static_cast<double>(dof);
        const double c = 1.0 - 2.0 / (9.0 * k) + z * std::sqrt(2.0 / (9.0 * k));
        return k * c * c * c;
    }
    double gate = cache.slots[dof].load(std::memory_order_relaxed);
    if (gate < 0.0) {
        gate = chi_square_gate_uncached(dof);
        cache.slots[dof].store(gate, std::memory_order_relaxed);
    }
    return gate;
}

// Rows of one epoch, reference and kind form a block whose covariance is
// diag(d) + c 11^T; its inverse quadratic form is y^T D^-1 y - (1^T D^-1 y)^2
// / (1/c + 1^T D^-1 1). The row builder emits an epoch's rows together, so a
// block ends with its epoch.
DdChiSquares dd_chi_squares(std::span<const rows::DdRowScratch> rows, std::span<const double> x_rows,
                            std::span<const double> x, ResidualScratch& scratch) {
    auto& residuals = scratch.residuals;
    auto& done = scratch.done;
    residuals.resize(rows.size());
    done.assign(rows.size(), 0);
    DdChiSquares out;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        residuals[i] = residual_at(rows[i], x_rows, x);
        if (rows[i].phase) out.phase_sum_squares_m2 += residuals[i] * residuals[i];
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (done[i]) continue;
        const bool phase = rows[i].phase;
        ChiSquare& sum = phase ? out.phase : out.code;
        double yy = 0.0, y1 = 0.0, ones = 0.0;
        const double c = rows[i].reference_variance_m2;
        for (std::size_t j = i; j < rows.size(); ++j) {
            if (rows[j].epoch_index != rows[i].epoch_index) break;
            if (done[j] || rows[j].phase != phase || rows[j].reference_satellite_id != rows[i].reference_satellite_id) {
                continue;
            }
            done[j] = 1;
            const double d = rows[j].variance_m2;
            yy += residuals[j] * residuals[j] / d;
            y1 += residuals[j] / d;
            ones += 1.0 / d;
            ++sum.rows;
        }
        sum.value += c > 0.0 ? yy - y1 * y1 / (1.0 / c + ones) : yy;
    }
    return out;
}

double DdChiSquares::phase_rms_m() const {
    return phase.rows == 0 ? 0.0 : std::sqrt(phase_sum_squares_m2 / static_cast<double>(phase.rows));
}

ModelTest model_test(double chi_square, double redundancy, double phase_rms, double shortest_wavelength_m) {
    ModelTest out;
    // Half a cycle: past it the nearest integer is as likely a neighbour.
    out.gross = !std::isfinite(phase_rms) ||
                (std::isfinite(shortest_wavelength_m) && phase_rms >= 0.5 * shortest_wavelength_m);
    if (!std::isfinite(chi_square)) {
        out.variance_factor = out.scale = std::numeric_limits<double>::infinity();
        return out;
    }
    if (!(redundancy >= 1.0)) return out;
    out.variance_factor = chi_square / redundancy;
    const auto dof = static_cast<std::size_t>(std::floor(redundancy));
    if (chi_square > chi_square_gate(dof)) out.scale = std::max(1.0, out.variance_factor);
    return out;
}

std::string ratio_reason(double ratio, double threshold) {
    return fmt::format("ratio test: {:.4g} below {:.4g}", ratio, threshold);
}

std::optional<std::string> model_gate(const ModelTest& model) {
    if (model.gross) return std::string("model test: the float's phase residuals reach half a cycle");
    if (!std::isfinite(model.scale)) return std::string("model test: the float's residuals are not finite");
    return std::nullopt;
}

std::optional<std::string> success_rate_gate(std::span<const double> covariance_cycles, std::size_t k,
                                             const ModelTest& model) {
    if (k == 0 || covariance_cycles.size() != k * k) return std::nullopt;
    std::vector<double> q(covariance_cycles.begin(), covariance_cycles.end());
    for (double& v : q) v *= model.scale;
    const double rate = ils::bootstrap_success_rate_flat(q, k);
    if (rate >= kConfidence) return std::nullopt;
    return fmt::format("success rate: {:.4g} below {}", rate, kConfidence);
}

std::optional<std::string> float_region_gate(const std::array<std::array<double, 3>, 3>& float_covariance,
                                             const std::array<double, 3>& float_baseline_m,
                                             const std::array<double, 3>& fixed_baseline_m, const ModelTest& model) {
    // A long static arc leaves sub-millimetre sigmas whose determinant
    // underflows any absolute floor: the test runs on the correlation matrix
    // and the difference in sigmas.
    astro::math::linear::Mat3 r{};
    std::array<double, 3> d{};
    double q = std::numeric_limits<double>::infinity();
    bool usable = true;
    for (std::size_t i = 0; i < 3; ++i) {
        const double sigma = std::sqrt(float_covariance[i][i] * model.scale);
        usable = usable && std::isfinite(sigma) && sigma > 0.0;
        d[i] = (fixed_baseline_m[i] - float_baseline_m[i]) / sigma;
    }
    if (usable) {
        for (std::size_t i = 0; i < 3; ++i) {
            for (std::size_t j = 0; j < 3; ++j) {
                r[i][j] = float_covariance[i][j] /
                          std::sqrt(float_covariance[i][i] * float_covariance[j][j]);
            }
        }
        if (const auto inverse = astro::math::linear::invert_3x3_adjugate(r)) {
            q = 0.0;
            for (std::size_t i = 0; i < 3; ++i) {
                for (std::size_t j = 0; j < 3; ++j) q += d[i] * (*inverse)[i][j] * d[j];
            }
        }
    }
    const double gate = chi_square_gate(3);
    if (std::isfinite(q) && q <= gate) return std::nullopt;
    return fmt::format("float region: the fixed baseline lies at chi-square {:.4g} from the float one, above {:.4g}", q,
                       gate);
}

std::optional<std::string> residual_gate(const DdChiSquares& fixed, const ModelTest& model) {
    for (const auto& [test, name] : {std::pair{&fixed.phase, "phase"}, std::pair{&fixed.code, "code"}}) {
        const double value = test->value / model.scale;
        const double gate = chi_square_gate(test->rows);
        if (!(std::isfinite(value) && value <= gate)) {
            return fmt::format("fixed residuals: {} chi-square {:.4g} above {:.4g}", name, value, gate);
        }
    }
    return std::nullopt;
}

}  // namespace veldrian_core::rtk_filter::fix_validation
