/*
 * Reduces weighted residuals to one lag-1 autocorrelation and the variance inflation that follows
 * from it. Finite code and phase values are grouped into series by ambiguity and observable; each
 * series is sorted by epoch index, then cut into arcs of consecutive indices that add to shared
 * sums. The inflation comes from the clamped correlation and the lengths of the arcs that entered
 * those sums. The epoch list serves only to turn the decorrelation time from epochs into seconds.
 */
#include "ppp/temporal.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "astro/math/special.hpp"
#include "algorithm/stable.hpp"

namespace veldrian_core::ppp {

namespace {

enum class ObservableKind : std::uint8_t { Code = 0, Phase = 1 };

using Series = std::vector<std::pair<std::uint64_t, double>>;

// The mean receive-time step per epoch-index step, when the solved epochs
// are uniformly spaced.
std::optional<double> nominal_interval(std::span<const FloatEpoch> epochs, std::span<const std::uint64_t> map) {
    if (epochs.size() < 2 || map.size() != epochs.size()) return std::nullopt;
    std::vector<double> steps;
    steps.reserve(epochs.size() - 1);
    for (std::size_t k = 0; k + 1 < epochs.size(); ++k) {
        // The indices are unsigned, so a decreasing pair would wrap in the subtraction below and
        // an equal pair would divide by zero.
        if (!(map[k + 1] > map[k])) return std::nullopt;
        const double di = static_cast<double>(map[k + 1] - map[k]);
        const double dt = (epochs[k + 1].t_rx_j2000_s - epochs[k].t_rx_j2000_s) / di;
        if (!std::isfinite(dt) || !(dt > 0.0)) return std::nullopt;
        steps.push_back(dt);
    }
    double sum = -0.0;
    for (double dt : steps) sum += dt;
    const double mean = sum / static_cast<double>(steps.size());
    for (double dt : steps) {
        // Relative tolerance above a mean of 1 s, absolute below: a 30 s mean allows 3e-8 s. Steps
        // are per index, so epochs 4 and 6 taken 60 s apart still count as 30 s.
        if (std::fabs(dt - mean) > std::max(std::fabs(mean), 1.0) * 1e-9) return std::nullopt;
    }
    return mean;
}

}  // namespace

TemporalCorrelationSummary estimate_temporal_correlation(std::span<const FloatResidual> residuals,
                                                         std::span<const FloatEpoch> epochs,
                                                         std::span<const std::uint64_t> epoch_index_map) {
    const std::optional<double> interval = nominal_interval(epochs, epoch_index_map);

    std::map<std::pair<AmbiguityId, ObservableKind>, Series> series;
    std::uint64_t nominal = 0;
    for (const FloatResidual& r : residuals) {
        const double c = r.code_m * r.code_weight;
        if (std::isfinite(c)) {
            series[{r.ambiguity_id, ObservableKind::Code}].emplace_back(r.epoch_index, c);
            ++nominal;
        }
        const double p = r.phase_m * r.phase_weight;
        if (std::isfinite(p)) {
            series[{r.ambiguity_id, ObservableKind::Phase}].emplace_back(r.epoch_index, p);
            ++nominal;
        }
    }
    TemporalCorrelationSummary out;
    if (nominal == 0) return out;

    double s_ab = 0.0, s_aa = 0.0, s_bb = 0.0;
    std::vector<std::uint64_t> arc_lengths;
    // Adds one arc's lagged products about its own mean to the pooled sums. For 1, 1, -1, -1 the
    // mean is 0, ab is 1 and aa and bb are 3, so this arc alone would give rho = 1/3. Arcs that
    // are too short or constant add nothing, yet their samples stay in `nominal`.
    const auto take_arc = [&](std::span<const std::pair<std::uint64_t, double>> arc) {
        const std::size_t length = arc.size();
        if (length < 3) return;
        double sum = -0.0;
        for (const auto& [i, r] : arc) sum += r;
        const double m = sum / static_cast<double>(length);
        double ab = 0.0, aa = 0.0, bb = 0.0;
        for (std::size_t k = 0; k + 1 < length; ++k) {
            const double a = arc[k].second - m;
            const double b = arc[k + 1].second - m;
            ab += a * b;
            aa += a * a;
            bb += b * b;
        }
        if (!(aa > 0.0) || !(bb > 0.0)) return;
        s_ab += ab;
        s_aa += aa;
        s_bb += bb;
        arc_lengths.push_back(length);
    };
    for (auto& [key, values] : series) {
        veldrian_core::algorithm::stable_sort(values.begin(), values.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        std::size_t start = 0;
        for (std::size_t k = 1; k <= values.size(); ++k) {
            // Testing the end first keeps values[k] in range and closes the last arc. Indices 3,
            // 4, 5, 7, 8, 9 give two arcs of three; a repeated index also starts a new arc.
            if (k == values.size() || values[k].first != values[k - 1].first + 1) {
                take_arc(std::span(values).subspan(start, k - start));
                start = k;
            }
        }
    }

    double rho = 0.0;
    if (s_bb * s_aa > 0.0) {
        rho = s_ab / std::sqrt(s_bb * s_aa);
        if (rho < 0.0) rho = 0.0;
        // Staying below 1 keeps the logarithm below non-zero and the decorrelation time finite, at
        // about 99.5 epochs.
        if (rho > 0.99) rho = 0.99;
    }
    double inflation = 1.0;
    if (rho > 0.0 && !arc_lengths.empty()) {
        double total = -0.0;
        // Each arc counts n(1 + 2 sum (1 - k/n) rho^k). With n = 3 and rho = 0.5 the sum is 0.4167
        // and the arc counts 5.5; if those are all the samples, the inflation is 1.83 and the
        // effective count 1.64.
        for (std::uint64_t length : arc_lengths) {
            const double n = static_cast<double>(length);
            double sum = 0.0;
            double power = 1.0;
            for (std::uint64_t k = 1; k < length; ++k) {
                power *= rho;
                sum += (1.0 - static_cast<double>(k) / n) * power;
            }
            total += n * (1.0 + 2.0 * sum);
        }
        const double factor = total / static_cast<double>(nominal);
        // The divisor includes samples outside the used arcs, so the factor can drop below 1 (5.5
        // over 6 samples); the inflation then stays at 1.
        if (std::isfinite(factor) && factor >= 1.0) inflation = factor;
    }
    out.lag1_autocorrelation = rho;
    out.decorrelation_time_epochs = rho > 0.0 ? -1.0 / astro::math::special::portable_log(rho) : 0.0;
    if (interval) out.decorrelation_time_s = *interval * out.decorrelation_time_epochs;
    out.nominal_sample_count = nominal;
    out.effective_sample_count = static_cast<double>(nominal) / inflation;
    out.variance_inflation_factor = inflation;
    out.arcs_used = arc_lengths.size();
    return out;
}

}  // namespace veldrian_core::ppp
