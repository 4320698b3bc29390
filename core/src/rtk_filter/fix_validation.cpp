/*
 * Statistical tests that decide whether a float solution can be believed and whether the integers
 * fixed from it may stand. Double-difference rows are reduced to chi-squares and redundancies for
 * each kind, model_test turns those into a variance scale, and the fixed solution's residuals are
 * judged after division by it. SerialCorrelation is fed epoch by epoch, in time order, and says
 * how many independent epochs an arc is worth. UnmodelledAtmosphere supplies the delay errors that
 * widen covariances and limits, while AtmosphereEvidence measures from the residuals how much of
 * that prior is really present. The gates return an empty optional to pass and a readable reason
 * to refuse.
 */
#include "rtk_filter/fix_validation.hpp"
#include "rtk_filter/fix_decision.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "astro/math/linear.hpp"
#include "astro/math/symmetric_eigen.hpp"
#include "ils/ils.hpp"
#include "astro/frames/frame.hpp"
#include "quality/chi_square.hpp"
#include "tropo/saastamoinen.hpp"

namespace veldrian_core::rtk_filter::fix_validation {

namespace {

// The quantile is a root search over the distribution function, several
// times the cost of the rest of an epoch's gates; it depends on the degrees
// of freedom only, so each is searched once. Threads racing on an empty slot
// store the same value.
struct QuantileCache {
    // The slot index is the number of degrees of freedom itself, so 1 to 127 are cached; slot 0 is
    // not read because zero returns earlier.
    static constexpr std::size_t kCached = 128;
    std::array<std::atomic<double>, kCached> slots;
    QuantileCache() {
        // A chi-square quantile cannot be negative, so -1 marks a slot not searched yet, while a
        // stored 0 counts as a result.
        for (auto& slot : slots) slot.store(-1.0, std::memory_order_relaxed);
    }
};

// `z` is the standard normal's quantile at `p`, for the Wilson-Hilferty
// form past the cached degrees of freedom.
double chi_square_quantile(QuantileCache& cache, std::size_t dof, double p, double z) {
    // With nothing to test, an upper gate becomes infinite and passes every finite value. A floor
    // becomes zero, so whoever divides by it has to check it first.
    if (dof == 0) return p > 0.5 ? std::numeric_limits<double>::infinity() : 0.0;
    if (dof >= QuantileCache::kCached) {
        const double k = static_cast<double>(dof);
        // For example, k = 128 and z = 3.0902 give 1 - 1/576 + 3.0902/24 = 1.1270, whose cube
        // times 128 is a gate of about 183.2.
        const double c = 1.0 - 2.0 / (9.0 * k) + z * std::sqrt(2.0 / (9.0 * k));
        return k * c * c * c;
    }
    double value = cache.slots[dof].load(std::memory_order_relaxed);
    if (value < 0.0) {
        const auto q = quality::chi2_inv(dof, p);
        // A failed search is stored like a result, as the same infinity or zero that no degrees of
        // freedom give, so it is not repeated every epoch.
        value = q ? *q : (p > 0.5 ? std::numeric_limits<double>::infinity() : 0.0);
        cache.slots[dof].store(value, std::memory_order_relaxed);
    }
    return value;
}

// The kConfidence quantile of the standard normal.
constexpr double kNormalQuantile = 3.090232306167813;

// Carries the residual from the linearization point x_rows to the state x without rebuilding the
// row: a prefit of 0.5 m, a coefficient of 1 and a state moved by 0.2 m leave 0.3 m. An empty x
// asks for the prefit itself.
double residual_at(const rows::DdRowScratch& row, std::span<const double> x_rows, std::span<const double> x) {
    double r = row.prefit_m;
    if (x.empty()) return r;
    const auto& h = row.design;
    for (std::size_t k = 0; k < h.size() && k < x.size() && k < x_rows.size(); ++k) {
        // Skipping zero coefficients saves time and also keeps a non-finite state the row does not
        // depend on from turning the residual into NaN.
        if (h[k] != 0.0) r -= h[k] * (x[k] - x_rows[k]);
    }
    return r;
}

}  // namespace

double chi_square_gate(std::size_t dof) {
    // Slots are keyed by degrees of freedom and not by probability, so a cache can serve one
    // probability alone. Sharing this one with chi_square_floor would hand out whichever quantile
    // was searched first.
    static QuantileCache cache;
    return chi_square_quantile(cache, dof, kConfidence, kNormalQuantile);
}

double chi_square_floor(std::size_t dof) {
    static QuantileCache cache;
    return chi_square_quantile(cache, dof, 1.0 - kConfidence, -kNormalQuantile);
}

// Computes g^T P g, visiting only the nonzero entries of g, which pays because a row touches few
// states. The covariance is row-major, n by n, and g must hold at least n entries; neither is
// checked here.
double sparse_quadratic(std::span<const double> covariance, std::span<const double> g, std::size_t n) {
    double q = 0.0;
    for (std::size_t a = 0; a < n; ++a) {
        if (g[a] == 0.0) continue;
        double row = 0.0;
        for (std::size_t b = 0; b < n; ++b) {
            if (g[b] != 0.0) row += covariance[a * n + b] * g[b];
        }
        q += g[a] * row;
    }
    return q;
}

// A block's inverse quadratic form is y^T D^-1 y - (1^T D^-1 y)^2 /
// (1/c + 1^T D^-1 1).
DdChiSquares dd_chi_squares(std::span<const rows::DdRowScratch> rows, std::span<const double> x_rows,
                            std::span<const double> x, ResidualScratch& scratch) {
    auto& residuals = scratch.residuals;
    // The residuals stay in the scratch in row order, where the block quadratic below reads them
    // by row index.
    residuals.resize(rows.size());
    DdChiSquares out;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        residuals[i] = residual_at(rows[i], x_rows, x);
        // This sum is deliberately unweighted: phase_rms_m needs metres to compare with a
        // wavelength, which the weighted chi-square cannot give.
        if (rows[i].phase) out.phase_sum_squares_m2 += residuals[i] * residuals[i];
    }
    for_each_dd_block(rows, scratch.done, scratch.members,
                      [&](const rows::DdRowScratch& first, std::span<const std::size_t> members) {
                          // The kind and the reference variance are read from the block's first
                          // row, so all members of a block must share both.
                          ChiSquare& sum = first.phase ? out.phase : out.code;
                          sum.rows += members.size();
                          sum.value += dd_block_quadratic(residuals, members, first.reference_variance_m2,
                                                          [&](std::size_t j) { return rows[j].variance_m2; });
                      });
    return out;
}

// A block's weight is D^-1 - u u^T / (1/c + 1^T u) with u = D^-1 1, so the
// trace of the weight times H P H^T is sum h_i^T P h_i / d_i less
// (sum u_i h_i)^T P (sum u_i h_i) / (1/c + 1^T u).
KindRedundancy dd_redundancies(std::span<const rows::DdRowScratch> rows, std::span<const double> covariance,
                               std::vector<double>& scratch) {
    KindRedundancy out;
    if (rows.empty()) return out;
    const std::size_t n = rows.front().design.size();
    // A covariance that does not match the design width yields zero redundancy, which model_test
    // takes as nothing to test.
    if (covariance.size() != n * n) return out;
    std::vector<unsigned char> done;
    std::vector<std::size_t> block;
    scratch.resize(n);
    for_each_dd_block(rows, done, block, [&](const rows::DdRowScratch& first, std::span<const std::size_t> members) {
        // The buffer gathers sum u_i h_i for one block and is reused, so it has to be cleared
        // before the next.
        std::fill(scratch.begin(), scratch.end(), 0.0);
        double own = 0.0, ones = 0.0;
        for (const std::size_t j : members) {
            const double d = rows[j].variance_m2;
            const auto& h = rows[j].design;
            own += sparse_quadratic(covariance, h, n) / d;
            ones += 1.0 / d;
            for (std::size_t a = 0; a < n && a < h.size(); ++a) scratch[a] += h[a] / d;
        }
        const double c = first.reference_variance_m2;
        // A reference without variance couples no rows. The correction then tends to zero, and the
        // branch avoids dividing by c.
        const double shared = c > 0.0 ? sparse_quadratic(covariance, scratch, n) / (1.0 / c + ones) : 0.0;
        // Redundancy is the row count less what the state absorbed: 4 members with own = 2.0 and
        // shared = 0.5 leave 2.5. A non-finite result adds nothing, so one bad block does not
        // spoil the total.
        const double r = static_cast<double>(members.size()) - (own - shared);
        (first.phase ? out.phase : out.code) += std::isfinite(r) ? r : 0.0;
    });
    return out;
}

double DdChiSquares::phase_rms_m() const {
    return phase.rows == 0 ? 0.0 : std::sqrt(phase_sum_squares_m2 / static_cast<double>(phase.rows));
}

// Takes chi-square and redundancy of the float. With 40 over 10.6, the factor is 3.77 and the
// tests use 10 degrees of freedom: 40 exceeds the gate of 29.6, so the scale becomes 3.77, and the
// bound is 40 / 1.48 = 27.
ModelTest model_test(double chi_square, double redundancy, double phase_rms, double shortest_wavelength_m) {
    ModelTest out;
    // Half a cycle: past it the nearest integer is as likely a neighbour.
    out.gross = !std::isfinite(phase_rms) ||
                (std::isfinite(shortest_wavelength_m) && phase_rms >= 0.5 * shortest_wavelength_m);
    if (!std::isfinite(chi_square)) {
        // The infinite scale is the signal model_gate looks for when it refuses residuals that are
        // not finite.
        out.variance_factor = out.scale = std::numeric_limits<double>::infinity();
        return out;
    }
    // Written as a negation so that a NaN redundancy also leaves here, with the factor, bound and
    // scale at their defaults.
    if (!(redundancy >= 1.0)) return out;
    out.variance_factor = chi_square / redundancy;
    const auto dof = static_cast<std::size_t>(std::floor(redundancy));
    if (const double low = chi_square_floor(dof); low > 0.0) out.variance_bound = chi_square / low;
    // The scale is raised only once the chi-square fails its gate, and not below one here, so
    // ordinary scatter does not rescale the later tests.
    if (chi_square > chi_square_gate(dof)) out.scale = std::max(1.0, out.variance_factor);
    return out;
}

ModelTest ModelTest::with_few_differences(std::size_t differences) const {
    ModelTest out = *this;
    // The larger bound is taken, so few differences can loosen the bound but not tighten it.
    if (differences <= kFewDifferences) out.variance_bound = std::max(variance_bound, correlated_bound);
    return out;
}

ModelTest ModelTest::beside_pinning_holds() const {
    ModelTest out = *this;
    out.correlation = 1.0;
    out.prior_correlation = 1.0;
    return out;
}

// Correlated residuals count as fewer independent ones, so both the chi-square and its redundancy
// shrink by the factor. For 40 over 20, a correlation of 2 gives 40 / 2 / 1.48 = 13.5, against 40
// / 5.92 = 6.8 for independent residuals.
double correlated_variance_bound(double chi_square, double redundancy, double correlation) {
    const double c = std::isfinite(correlation) ? std::max(correlation, 1.0) : 1.0;
    const auto dof = static_cast<std::size_t>(std::floor(std::max(redundancy, 0.0) / c));
    const double low = chi_square_floor(dof);
    // Less than one independent degree of freedom makes the floor zero: the data then bound
    // nothing, which infinity expresses.
    if (!(low > 0.0) || !std::isfinite(chi_square)) return std::numeric_limits<double>::infinity();
    return chi_square / c / low;
}

// Tracks are kept sorted by key and merged with this epoch's sorted samples. A track without a
// sample now is dropped, so the stored values of a track always come from consecutive calls and a
// lag counts epochs without gaps. The caller's samples are reordered in place.
void SerialCorrelation::add_epoch(std::span<SerialSample> samples, double step_s) {
    // The first epoch has no predecessor, and a step that is unknown or not positive is left out,
    // so the mean step rests on the timed steps alone.
    if (epochs > 0 && std::isfinite(step_s) && step_s > 0.0) {
        elapsed_s += step_s;
        ++timed_steps;
    }
    std::sort(samples.begin(), samples.end(),
              [](const SerialSample& a, const SerialSample& b) { return a.key < b.key; });
    std::vector<Track> next;
    next.reserve(samples.size());
    auto previous = tracks.begin();
    for (const auto& sample : samples) {
        while (previous != tracks.end() && previous->key < sample.key) ++previous;
        Track track;
        if (previous != tracks.end() && previous->key == sample.key) {
            track = std::move(*previous);
        } else {
            track.key.assign(sample.key);
        }
        const double v = sample.normalized;
        if (!std::isfinite(v)) continue;  // the track ends here
        for (std::size_t i = 0; i < kLags; ++i) {
            const std::size_t lag = std::size_t{1} << i;
            if (lag > track.count) break;
            // The present sample has index count, so with count = 5 and lag = 4 the earlier value
            // is sample 1. This read must come before the store below, because a lag equal to the
            // history falls in the very slot about to be overwritten.
            const double u = track.ring[(track.count - lag) % kHistory];
            products[i] += u * v;
            // The mean of both squares is at least |u v|, which keeps the ratio of products to
            // squares within -1 and 1 even when the two ends of the pairs differ in size.
            squares[i] += 0.5 * (u * u + v * v);
            pairs[i] += 1.0;
        }
        track.ring[track.count % kHistory] = v;
        ++track.count;
        next.push_back(std::move(track));
    }
    // Pushed in the order of the sorted samples, the new tracks are sorted already, as the next
    // call's merge requires.
    tracks = std::move(next);
    ++epochs;
}

// Gives the correlation at lags 1, 2, 4 and so on, shrunk towards an exponential prior when the
// time step is known. The values lie in 0 to 1 and do not increase.
std::array<double, SerialCorrelation::kLags> SerialCorrelation::dyadic() const {
    std::array<double, kLags> r{};
    double ceiling = 1.0;
    const double step_s = timed_steps > 0 ? elapsed_s / static_cast<double>(timed_steps) : 0.0;
    for (std::size_t i = 0; i < kLags; ++i) {
        const double prior =
            step_s > 0.0 ? std::exp(-static_cast<double>(std::size_t{1} << i) * step_s / kPriorCorrelationTimeS) : 0.0;
        // A lag no pair has reached yet keeps the decay of the octave below
        // (as an AR(1) process would: each octave squares the last ratio).
        double value = 0.0;
        if (squares[i] > 0.0) {
            // The prior's pairs weigh as much as the arc's average pair.
            const double weight = kPriorPairs * (step_s > 0.0 && pairs[i] > 0.0 ? squares[i] / pairs[i] : 0.0);
            // This acts as if kPriorPairs further pairs had shown the prior's correlation: a short
            // arc stays near the prior and a long one follows its own data. Without a known step
            // the weight is zero and the plain ratio remains.
            value = (products[i] + weight * prior) / (squares[i] + weight);
        } else if (step_s > 0.0) {
            value = prior;
        } else if (i == 1) {
            value = r[0] * r[0];
        } else if (i >= 2 && r[i - 2] > 0.0) {
            // For example, 0.9 at lag 1 and 0.81 at lag 2 have the ratio 0.9, so lag 4 becomes
            // 0.81 * 0.81 = 0.6561, which is 0.9 to the fourth power.
            const double ratio = r[i - 1] / r[i - 2];
            value = r[i - 1] * ratio * ratio;
        }
        if (!std::isfinite(value)) value = 0.0;
        // The ceiling is the previous value, so noise at a long lag cannot raise the correlation
        // again. variance_factor_over relies on this for decay ratios of at most one.
        r[i] = std::clamp(value, 0.0, ceiling);
        ceiling = r[i];
    }
    return r;
}

double SerialCorrelation::variance_factor() const { return variance_factor_over(epochs); }

// Forms 1 + 2 sum (1 - k/n) r_k, the variance of a mean of n correlated epochs relative to
// independent ones. Two epochs with r_1 = 0.5 give 1 + 2 * 0.5 * 0.5 = 1.5, so they are worth 2 /
// 1.5 = 1.33 epochs.
double SerialCorrelation::variance_factor_over(std::size_t count) const {
    if (count < 2) return 1.0;
    const auto r = dyadic();
    const double n = static_cast<double>(count);
    const std::size_t last = std::min<std::size_t>(count - 1, kHistory);
    // Lags up to the history: geometric between neighbouring dyadic lags,
    // one ratio per octave (the factor is formed every epoch).
    double sum = 0.0;
    for (std::size_t i = 0; i < kLags; ++i) {
        const std::size_t a = std::size_t{1} << i;
        if (a > last) break;
        const double ratio =
            i + 1 < kLags && r[i] > 0.0 ? std::pow(r[i + 1] / r[i], 1.0 / static_cast<double>(a)) : 1.0;
        // Each octave restarts from its own dyadic value, so rounding does not build up. With 0.81
        // at lag 2 and 0.6561 at lag 4 the ratio is 0.9 and lag 3 gets 0.729.
        double rk = r[i];
        for (std::size_t k = a; k < 2 * a && k <= last; ++k, rk *= ratio) {
            sum += (1.0 - static_cast<double>(k) / n) * rk;
        }
    }
    // Past the history the last octave's decay goes on.
    if (count - 1 > kHistory && r[kLags - 1] > 0.0) {
        const double h = static_cast<double>(kHistory);
        // The last two dyadic lags lie half the history apart, hence the exponent. The divisor is
        // positive here, since the sequence does not increase and its last value is above zero.
        const double d = std::min(1.0, std::pow(r[kLags - 1] / r[kLags - 2], 1.0 / (h / 2.0)));
        const double m = n - 1.0 - h;  // lags h+1 .. n-1
        double geometric, weighted;    // sum d^j, sum j d^j over j = 1..m
        // The closed forms divide by 1 - d and its square, which lose all digits as d nears one;
        // the plain sums for d = 1 are used there.
        if (d > 1.0 - 1e-9) {
            geometric = m;
            weighted = m * (m + 1.0) / 2.0;
        } else {
            const double dm = std::pow(d, m);
            // With d = 0.5 and m = 2 this gives 0.5 + 0.25 = 0.75, and the weighted sum gives 0.5
            // + 2 * 0.25 = 1.
            geometric = d * (1.0 - dm) / (1.0 - d);
            weighted = d * (1.0 - (m + 1.0) * dm + m * dm * d) / ((1.0 - d) * (1.0 - d));
        }
        // Lag h + j carries the weight 1 - (h + j)/n, split here into (1 - h/n) - j/n so that the
        // two sums above suffice.
        sum += r[kLags - 1] * ((1.0 - h / n) * geometric - weighted / n);
    }
    const double factor = 1.0 + 2.0 * sum;
    // A factor of n means the whole arc is worth a single epoch, the most cautious answer, and it
    // also stands in for a result that is not finite.
    return std::isfinite(factor) ? std::clamp(factor, 1.0, n) : n;
}

std::vector<double> epoch_steps_s(std::span<const model::Epoch> epochs) {
    // Indexed by epoch position, the way add_code_residuals looks steps up through a row's
    // epoch_index.
    std::vector<double> out(epochs.size());
    for (std::size_t i = 0; i < epochs.size(); ++i) out[i] = epochs[i].dt_s;
    return out;
}

namespace {

// The variance factor of `count` epochs `step_s` apart whose errors decay
// over SerialCorrelation::kPriorCorrelationTimeS.
double prior_factor(std::size_t count, double step_s) {
    if (count < 2 || !(step_s > 0.0)) return 1.0;
    const double rho = std::exp(-step_s / SerialCorrelation::kPriorCorrelationTimeS);
    const double n = static_cast<double>(count);
    double sum = 0.0;
    double rk = rho;
    // The terms only decay, so the sum stops once they are negligible instead of walking a long
    // arc to its end. Two epochs one correlation time apart give 1 + 2 * 0.5 * 0.368 = 1.368.
    for (std::size_t k = 1; k < count && rk > 1e-9; ++k, rk *= rho) sum += (1.0 - static_cast<double>(k) / n) * rk;
    return 1.0 + 2.0 * sum;
}

}  // namespace

double SerialCorrelation::prior_variance_factor_over(std::size_t count) const {
    return prior_factor(count, timed_steps > 0 ? elapsed_s / static_cast<double>(timed_steps) : 0.0);
}

// Predicts what the arc will be worth once one more epoch is in, without adding it. Before any
// step has been timed, the prior with the given step fills both correlation fields; ModelTest
// serves here just to combine them through persistence().
double SerialCorrelation::independent_epochs_with_next(double step_s) const {
    const std::size_t count = epochs + 1;
    ModelTest arc;
    arc.correlation = timed_steps == 0 ? prior_factor(count, step_s) : variance_factor_over(count);
    arc.prior_correlation = timed_steps == 0 ? arc.correlation : prior_variance_factor_over(count);
    return static_cast<double>(count) / arc.persistence();
}

void add_code_residuals(SerialCorrelation& serial, std::span<const rows::DdRowScratch> rows,
                        std::span<const double> residuals, SerialScratch& scratch, double step_s,
                        std::span<const double> epoch_steps_s) {
    auto& keys = scratch.keys;
    auto& samples = scratch.samples;
    std::size_t begin = 0;
    // An epoch is a run of neighbouring rows with equal epoch_index, so the rows must come grouped
    // by epoch and in time order. A split epoch would be added twice.
    while (begin < rows.size()) {
        std::size_t end = begin;
        while (end < rows.size() && rows[end].epoch_index == rows[begin].epoch_index) ++end;
        // Keys first, views after: the views must not see the keys move.
        std::size_t used = 0;
        for (std::size_t i = begin; i < end; ++i) {
            if (rows[i].phase) continue;
            // The key strings are reused across epochs, and the pool grows only when an epoch has
            // more code rows than any before it.
            if (keys.size() <= used) keys.emplace_back();
            auto& key = keys[used++];
            key.assign(rows[i].satellite_id);
            // The separator keeps pairs of identifiers apart that would join to the same text.
            // With the reference in the key, a change of reference starts a new track.
            key.push_back('\x1f');
            key.append(rows[i].reference_satellite_id);
        }
        samples.clear();
        // This pass must skip the same rows as the one that built the keys, or samples would be
        // paired with the wrong key.
        std::size_t k = 0;
        for (std::size_t i = begin; i < end; ++i) {
            const auto& row = rows[i];
            if (row.phase) continue;
            // An empty span selects the prefit residuals; otherwise the residuals are indexed like
            // the rows, phase rows included.
            const double residual = residuals.empty() ? row.prefit_m : residuals[i];
            const double variance = row.variance_m2 + row.reference_variance_m2;
            samples.push_back({keys[k++], variance > 0.0 ? residual / std::sqrt(variance) : 0.0});
        }
        const std::size_t epoch = rows[begin].epoch_index;
        // step_s covers just the first epoch of this batch when the table has no entry for it;
        // later ones get zero, which add_epoch leaves untimed. An epoch with phases alone is still
        // added, and its empty sample list ends all tracks.
        serial.add_epoch(samples, epoch < epoch_steps_s.size() ? epoch_steps_s[epoch] : (begin == 0 ? step_s : 0.0));
        begin = end;
    }
}

std::string ratio_reason(double ratio, double threshold) {
    return fmt::format("ratio test: {:.4g} below {:.4g}", ratio, threshold);
}

std::optional<std::string> model_gate(const ModelTest& model) {
    if (model.gross) return std::string("model test: the float's phase residuals reach half a cycle");
    if (!std::isfinite(model.scale)) return std::string("model test: the float's residuals are not finite");
    return std::nullopt;
}

UnmodelledAtmosphere::UnmodelledAtmosphere(const std::array<double, 3>& base_m,
                                           const std::array<double, 3>& baseline_m, bool troposphere_removed) {
    baseline_length_m_ = std::hypot(baseline_m[0], baseline_m[1], baseline_m[2]);
    // A zero length switches off the ionospheric term, which grows in proportion to the baseline.
    if (!std::isfinite(baseline_length_m_)) baseline_length_m_ = 0.0;
    const std::array<double, 3> rover{base_m[0] + baseline_m[0], base_m[1] + baseline_m[1],
                                      base_m[2] + baseline_m[2]};
    const auto base = frame::itrf_to_geodetic(base_m);
    const auto far = frame::itrf_to_geodetic(rover);
    if (!base || !far) return;
    const double cl = std::cos(base->lat_rad);
    // The unit vector of the ellipsoid's normal at the base, along which the height errors below
    // are laid.
    up_ = {cl * std::cos(base->lon_rad), cl * std::sin(base->lon_rad), std::sin(base->lat_rad)};
    // The humidity of the standard atmosphere the positioning models take.
    constexpr double kRelativeHumidity = 0.7;
    const auto b = tropo::saastamoinen::rtklib_zenith_terms(*base, kRelativeHumidity);
    const auto r = tropo::saastamoinen::rtklib_zenith_terms(*far, kRelativeHumidity);
    if (!b.height_in_range || !r.height_in_range) return;
    if (troposphere_removed) {
        // The troposphere taken off is the standard atmosphere's dry one.
        const double wet = r.wet_m - b.wet_m;
        if (!std::isfinite(wet)) return;
        // This remainder goes into the height covariance and not into sigma_m, which reads the
        // zenith difference set on the other path.
        wet_left_zenith_m_ = wet;
        return;
    }
    const double zenith = (r.hydrostatic_m - b.hydrostatic_m) + (r.wet_m - b.wet_m);
    zenith_troposphere_m_ = std::isfinite(zenith) ? zenith : 0.0;
}

// The standard deviation of one path's delay: an ionospheric part growing with the baseline and a
// tropospheric part, added as independent errors.
double UnmodelledAtmosphere::sigma_m(double elevation_sine, double wavelength_m) const {
    constexpr double kEarthRadiusM = 6371.0e3;
    constexpr double kShellHeightM = 350.0e3;
    // No path is lower than the row builder's floor of the sine.
    const double s = std::clamp(elevation_sine, 0.05, 1.0);
    const double x = kEarthRadiusM / (kEarthRadiusM + kShellHeightM);
    // The ionospheric delay grows with the square of the wavelength, so the gradient, stated for
    // L1, is rescaled to this signal.
    const double scale = (wavelength_m / kL1WavelengthM) * (wavelength_m / kL1WavelengthM);
    const double ionosphere =
        ionosphere_times_ * kIonosphereGradient * scale * baseline_length_m_ / std::sqrt(1.0 - x * x * (1.0 - s * s));
    const double sigma = amplitude_ * std::hypot(ionosphere, zenith_troposphere_m_ / s);
    return std::isfinite(sigma) ? sigma : 0.0;
}

double UnmodelledAtmosphere::float_position_variance_m2() const {
    const double delay_m = kIonosphereGradient * baseline_length_m_;
    // One axis gets a third of 2 delay^2, so the three axes together have a standard deviation of
    // sqrt(2) times the delay.
    const double variance = amplitude_ * amplitude_ * 2.0 * delay_m * delay_m / 3.0;
    return std::isfinite(variance) ? variance : 0.0;
}

std::array<std::array<double, 3>, 3> UnmodelledAtmosphere::troposphere_height_covariance_m2() const {
    std::array<std::array<double, 3>, 3> out{};
    const double sigma = kTroposphereHeightGain * wet_left_zenith_m_;
    for (std::size_t i = 0; i < 3; ++i) {
        // The outer product puts the whole variance along the vertical, leaving horizontal
        // directions untouched and the axes fully correlated.
        for (std::size_t j = 0; j < 3; ++j) out[i][j] = sigma * sigma * up_[i] * up_[j];
    }
    return out;
}

std::array<std::array<double, 3>, 3> UnmodelledAtmosphere::float_position_covariance_m2() const {
    // The three sources are taken as independent, so their covariances add: the wet delay along
    // the vertical, the ionosphere equal on all axes, and a separately supplied height error.
    auto out = troposphere_height_covariance_m2();
    const double each = float_position_variance_m2();
    for (std::size_t i = 0; i < 3; ++i) out[i][i] += each;
    if (float_height_sigma_m_ > 0.0) {
        const double h2 = float_height_sigma_m_ * float_height_sigma_m_;
        for (std::size_t i = 0; i < 3; ++i) {
            for (std::size_t j = 0; j < 3; ++j) out[i][j] += h2 * up_[i] * up_[j];
        }
    }
    return out;
}

UnmodelledAtmosphere UnmodelledAtmosphere::with_float_height_sigma(double sigma_m) const {
    UnmodelledAtmosphere out = *this;
    out.float_height_sigma_m_ = std::isfinite(sigma_m) && sigma_m > 0.0 ? sigma_m : 0.0;
    return out;
}

UnmodelledAtmosphere UnmodelledAtmosphere::with_amplitude(double amplitude) const {
    UnmodelledAtmosphere out = *this;
    // Replaces the amplitude, whereas scaled multiplies the one already held. A value that is not
    // finite leaves it as it was.
    if (std::isfinite(amplitude)) out.amplitude_ = std::clamp(amplitude, 0.0, 1.0);
    return out;
}

UnmodelledAtmosphere UnmodelledAtmosphere::between_codes_and_phases() const {
    UnmodelledAtmosphere out = *this;
    // The ionosphere delays codes and advances phases by the same amount, so the difference of the
    // two holds it twice.
    out.ionosphere_times_ = 2.0;
    return out;
}

UnmodelledAtmosphere UnmodelledAtmosphere::ionosphere_alone() const {
    UnmodelledAtmosphere out = *this;
    out.zenith_troposphere_m_ = 0.0;
    return out;
}

UnmodelledAtmosphere UnmodelledAtmosphere::scaled(double share) const {
    UnmodelledAtmosphere out = *this;
    if (std::isfinite(share)) out.amplitude_ = std::clamp(share, 0.0, 1.0) * amplitude_;
    return out;
}

// A row whose reference phase the screen left out carries its epoch's
// common unknown offset, which the solution leaves anywhere its block's
// covariance allows: its residual measures that offset, not the delay (on
// the 51 km pair over a day, every difference against a reference left out
// for six hours sat 6-7 cm off at the float, and the delays were read at
// twice their size). Such rows are no evidence either way.
namespace {
bool evidence_row(const rows::DdRowScratch& row, double residual_m) {
    return row.phase && !row.excluded && !row.reference_excluded && std::isfinite(residual_m);
}
}  // namespace

// Rows of a track must arrive in epoch order. The step is taken between directly neighbouring
// epochs, because over a gap the delay itself may have moved and would be read as noise.
void AtmosphereEvidence::add(std::size_t track, const rows::DdRowScratch& row, double residual_m, double wavelength_m,
                             const UnmodelledAtmosphere& prior) {
    if (track >= tracks_.size() || !evidence_row(row, residual_m)) return;
    auto& t = tracks_[track];
    if (t.rows > 0 && row.epoch_index == t.last_epoch + 1) {
        const double step = residual_m - t.last_m;
        t.step2_m2 += step * step;
        ++t.steps;
    }
    const double own = prior.sigma_m(row.elevation_sine, wavelength_m);
    const double ref = prior.sigma_m(row.reference_elevation_sine, wavelength_m);
    t.residual2_m2 += residual_m * residual_m;
    t.prior2_m2 += own * own + ref * ref;
    const double stated_m2 = row.variance_m2 + row.reference_variance_m2;
    if (stated_m2 > 0.0) {
        // Both sums are in units of the stated variance, so the prior's expectation can be
        // compared directly with the rise in chi-square that fixing causes.
        t.prior_chi += (own * own + ref * ref) / stated_m2;
        t.float_chi += residual_m * residual_m / stated_m2;
    }
    t.last_m = residual_m;
    t.last_epoch = row.epoch_index;
    ++t.rows;
}

// Expects the rows that add received: the difference of fixed_chi and float_chi has meaning only
// over the same rows.
void AtmosphereEvidence::add_fixed(std::size_t track, const rows::DdRowScratch& row, double residual_m) {
    if (track >= tracks_.size() || !evidence_row(row, residual_m)) return;
    const double stated_m2 = row.variance_m2 + row.reference_variance_m2;
    if (stated_m2 > 0.0) tracks_[track].fixed_chi += residual_m * residual_m / stated_m2;
}

namespace {

// The fixed solution's raise of each track's phase chi-square over its float's, summed over the
// tracks, each term passed through `take` (the track, its raise); zero unless some track turned
// far enough for the atmosphere to have been measured at all.
template <class Tracks, class Take>
double sum_of_raises(const Tracks& tracks, std::span<const double> turns_rad, Take take) {
    const std::size_t n = std::min(tracks.size(), turns_rad.size());
    const bool measured =
        std::any_of(turns_rad.begin(), turns_rad.begin() + static_cast<std::ptrdiff_t>(n),
                    [](double turn) { return turn / kAtmosphereTurnRad >= AtmosphereEvidence::kLeastSpans; });
    if (!measured) return 0.0;
    double out = 0.0;
    for (std::size_t a = 0; a < n; ++a) {
        // A track that the fixed solution fits better counts as zero, so it cannot offset another
        // track's rise.
        out += take(tracks[a], std::max(tracks[a].fixed_chi - tracks[a].float_chi, 0.0));
    }
    return std::isfinite(out) ? out : 0.0;
}

}  // namespace

double AtmosphereEvidence::kept_chi_square(std::span<const double> turns_rad) const {
    // Credits the atmosphere with no more than it was expected to cause: float 10, fixed 17 and
    // prior 4 give a rise of 7, of which 4 is kept.
    return sum_of_raises(tracks_, turns_rad, [](const auto& t, double raised) { return std::min(t.prior_chi, raised); });
}

double AtmosphereEvidence::raised_chi_square(std::span<const double> turns_rad) const {
    return sum_of_raises(tracks_, turns_rad, [](const auto&, double raised) { return raised; });
}

// Estimates which part of the prior delay the residuals show, as an upper bound. Evidence can
// lower the amplitude but not raise it above one, and too little evidence returns the full prior.
double AtmosphereEvidence::amplitude(std::span<const double> turns_rad) const {
    double held = 0.0, expected = 0.0, spans = 0.0;
    for (std::size_t a = 0; a < tracks_.size() && a < turns_rad.size(); ++a) {
        const auto& t = tracks_[a];
        const double turn_spans = turns_rad[a] / kAtmosphereTurnRad;
        if (!(turn_spans >= kLeastSpans) || t.steps == 0) continue;
        const double kept = atmosphere_kept_share(turns_rad[a]);
        // A step between epochs holds the noise of two and next to none
        // of a delay that holds for minutes.
        const double noise_m2 = t.step2_m2 / (2.0 * static_cast<double>(t.steps));
        // With the noise taken off, what is left is delay. It may fall below zero on a quiet
        // track, so the clamp is applied to the total and not here.
        held += t.residual2_m2 - static_cast<double>(t.rows) * noise_m2;
        // The residuals can only show the part of the delay that the float did not absorb, so the
        // expectation is reduced by the kept share.
        expected += (1.0 - kept) * t.prior2_m2;
        spans += turn_spans - 2.0;
    }
    if (!(expected > 0.0) || !(spans >= 1.0) || !std::isfinite(held)) return 1.0;
    const auto dof = static_cast<std::size_t>(spans);
    // Dividing by the low quantile makes this a bound and not a mean: with 8 degrees of freedom it
    // multiplies by 8 / 0.857 = 9.3, so the residuals must hold under about 11% of the expected
    // variance before the amplitude falls.
    const double bound = std::max(held, 0.0) / expected * static_cast<double>(dof) / chi_square_floor(dof);
    const double amplitude = std::sqrt(bound);
    return std::isfinite(amplitude) ? std::clamp(amplitude, kLeastAmplitude, 1.0) : 1.0;
}

double UnmodelledAtmosphere::fixed_position_allowance_m() const {
    // The gate for three axes is about 16.3, so this is roughly 4.03 * 1.41 = 5.7 times the
    // ionospheric delay over the baseline. The amplitude does not enter.
    const double allowance = std::sqrt(chi_square_gate(3)) * std::sqrt(2.0) * kIonosphereGradient * baseline_length_m_;
    return std::isfinite(allowance) ? allowance : 0.0;
}

// Gathers the geometry of one searched ambiguity, named by its double- or single-difference
// identifier. If no phase row carries it, only the wavelength is filled in.
SearchedDifference searched_difference(std::span<const rows::DdRowScratch> rows, std::string_view id, bool dd,
                                       double wavelength_m) {
    SearchedDifference out;
    out.wavelength_m = wavelength_m;
    const auto matches = [&](const rows::DdRowScratch& row) {
        return row.phase && (dd ? row.ambiguity_id.str() : row.sd_ambiguity_id.str()) == id;
    };
    const auto last = std::find_if(rows.rbegin(), rows.rend(), matches);
    if (last == rows.rend()) return out;
    // Elevations and the reference come from the latest row, so after a change of reference the
    // one now in use counts.
    out.elevation_sine = last->elevation_sine;
    out.reference_elevation_sine = last->reference_elevation_sine;
    out.reference = last->reference_satellite_id;
    const auto first = std::find_if(rows.begin(), rows.end(), matches);
    out.turn_rad = fix_decision::set_turn_rad({{first->line_of_sight, last->line_of_sight}}).value_or(0.0);
    const auto referred = [&](const rows::DdRowScratch& row) {
        return row.phase && row.reference_satellite_id == last->reference_satellite_id;
    };
    // The reference's turn is measured over all phase rows that refer to it, a track that can be
    // longer than this ambiguity's own. Both searches succeed because the row found above matches.
    const auto reference_first = std::find_if(rows.begin(), rows.end(), referred);
    const auto reference_last = std::find_if(rows.rbegin(), rows.rend(), referred);
    out.reference_turn_rad =
        fix_decision::set_turn_rad({{reference_first->reference_line_of_sight, reference_last->reference_line_of_sight}})
            .value_or(0.0);
    return out;
}

// The share of a delay's variance that averaging has not removed: 2 spans or fewer keep all of it,
// 8 spans keep 2/8 = 0.25. A zero span gives a quotient that is not finite and also keeps all.
double atmosphere_kept_share(double turn_rad, double span_rad) {
    const double spans = turn_rad / span_rad;
    return std::isfinite(spans) && spans > 2.0 ? 2.0 / spans : 1.0;
}

std::vector<double> widened_covariance(std::span<const double> covariance_cycles,
                                       std::span<const SearchedDifference> differences,
                                       const UnmodelledAtmosphere& atmosphere, double scale) {
    const std::size_t k = differences.size();
    // Each difference's own delay and its reference's, metres.
    std::vector<double> own(k), ref(k);
    // Each single difference keeps what its own track did not average of
    // its delay, by how far its own satellite's line of sight turned; the
    // reference's term, over the reference's track, is the one every
    // difference sharing it holds. The double differences' covariance is
    // then the single differences' through the shared reference, whichever
    // satellite that is.
    for (std::size_t a = 0; a < k; ++a) {
        // The kept share applies to variance, so its root applies to the standard deviation.
        const double kept = std::sqrt(atmosphere_kept_share(differences[a].turn_rad, kSatelliteTurnRad));
        const double reference_kept =
            std::sqrt(atmosphere_kept_share(differences[a].reference_turn_rad, kSatelliteTurnRad));
        own[a] = kept * atmosphere.sigma_m(differences[a].elevation_sine, differences[a].wavelength_m);
        ref[a] = reference_kept * atmosphere.sigma_m(differences[a].reference_elevation_sine, differences[a].wavelength_m);
    }
    std::vector<double> q(covariance_cycles.begin(), covariance_cycles.end());
    for (std::size_t a = 0; a < k; ++a) {
        const auto& da = differences[a];
        for (std::size_t b = 0; b < k; ++b) {
            const auto& db = differences[b];
            double v = a == b ? own[a] * own[a] : 0.0;
            // Differences with a common reference share its delay fully, hence the product off the
            // diagonal too. With 1 cm for each term and a wavelength of 0.19 m, the diagonal gains
            // 0.0055 and the off-diagonal 0.0028 cycles squared.
            if (da.reference == db.reference) v += ref[a] * ref[b];
            const double cycles = v / (da.wavelength_m * db.wavelength_m);
            // The scale corrects the stated covariance alone; the atmosphere is already in real
            // metres and must not be scaled again. The input has to be k by k in the order of the
            // differences.
            q[a * k + b] = q[a * k + b] * scale + (std::isfinite(cycles) ? cycles : 0.0);
        }
    }
    return q;
}

std::optional<std::string> fixed_position_gate(const std::array<std::array<double, 3>, 3>& covariance, double factor,
                                               double allowance_m) {
    astro::math::portable::Matrix p(3, 3);
    bool finite = true;
    for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t j = 0; j < 3; ++j) {
            // Averaging with the transpose removes rounding asymmetry, since the eigenvalue
            // routine expects a symmetric matrix.
            p(i, j) = 0.5 * (covariance[i][j] + covariance[j][i]) * factor;
            finite = finite && std::isfinite(p(i, j));
        }
    }
    const double largest = finite ? astro::math::portable::symmetric_eigenvalues_tridiagonal(p).back()
                                  : std::numeric_limits<double>::infinity();
    // The radius follows the worst direction, whatever the axes: a largest variance of 1 cm
    // squared gives 4.03 cm.
    const double radius = std::sqrt(std::max(largest, 0.0) * chi_square_gate(3));
    const double limit = std::hypot(kFixedRadiusM, std::isfinite(allowance_m) ? allowance_m : 0.0);
    // A radius that is not finite fails this test and is refused.
    if (std::isfinite(radius) && radius <= limit) return std::nullopt;
    return fmt::format("fixed position: {:.3g} m at {} confidence, above {:.3g} m", radius, kConfidence, limit);
}

// A block's weight is D^-1 - u u^T / (1/c + 1^T u) with u = D^-1 1
// (dd_redundancies).
void add_code_baseline_information(std::array<std::array<double, 3>, 3>& information,
                                   std::span<const rows::DdRowScratch> rows) {
    // Adds to the caller's matrix, so information can be gathered over several calls. The first
    // three design columns are taken as the baseline.
    std::vector<unsigned char> done;
    std::vector<std::size_t> block;
    for_each_dd_block(rows, done, block, [&](const rows::DdRowScratch& first, std::span<const std::size_t> members) {
        if (first.phase || members.empty()) return;
        std::array<std::array<double, 3>, 3> own{};
        std::array<double, 3> shared{};
        double ones = 0.0;
        for (const std::size_t j : members) {
            const double d = rows[j].variance_m2;
            const auto& h = rows[j].design;
            if (!(d > 0.0) || h.size() < 3) continue;
            for (std::size_t a = 0; a < 3; ++a) {
                shared[a] += h[a] / d;
                for (std::size_t b = 0; b < 3; ++b) own[a][b] += h[a] * h[b] / d;
            }
            ones += 1.0 / d;
        }
        const double c = first.reference_variance_m2;
        const double over = c > 0.0 ? 1.0 / (1.0 / c + ones) : 0.0;
        for (std::size_t a = 0; a < 3; ++a) {
            for (std::size_t b = 0; b < 3; ++b) {
                // One row along x with d = 1 and c = 1 gives 1 - 1 * 1 / 2 = 0.5, the information
                // of a difference whose variance is d + c = 2.
                const double v = own[a][b] - shared[a] * shared[b] * over;
                if (std::isfinite(v)) information[a][b] += v;
            }
        }
    });
}

std::array<std::array<double, 3>, 3> covariance_by_kind(
    const std::array<std::array<double, 3>, 3>& covariance,
    const std::array<std::array<double, 3>, 3>& code_information, double code_scale, double phase_scale) {
    // Rescales the code and phase parts of the information N = P^-1 separately and carries them
    // through P N P. That reduces to phase_scale P + (code_scale - phase_scale) P Nc P, so the
    // phase information need not be known. With P = 0.5, Nc = 1 and scales of 4 and 1, the result
    // is 0.5 + 3 * 0.25 = 1.25.
    std::array<std::array<double, 3>, 3> cn{};
    for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t j = 0; j < 3; ++j) {
            for (std::size_t k = 0; k < 3; ++k) cn[i][j] += covariance[i][k] * code_information[k][j];
        }
    }
    std::array<std::array<double, 3>, 3> out{};
    for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t j = 0; j < 3; ++j) {
            double code = 0.0;
            for (std::size_t k = 0; k < 3; ++k) code += cn[i][k] * covariance[k][j];
            out[i][j] = phase_scale * covariance[i][j] + (code_scale - phase_scale) * code;
        }
    }
    return out;
}

std::optional<std::string> residual_gate(const DdChiSquares& fixed, const ModelTest& model) {
    for (const auto& [test, name] : {std::pair{&fixed.phase, "phase"}, std::pair{&fixed.code, "code"}}) {
        // model_gate has to refuse first: an infinite scale would turn any finite chi-square into
        // zero and let it pass.
        const double value = test->value / model.scale;
        const double gate = chi_square_gate(test->rows);
        if (!(std::isfinite(value) && value <= gate)) {
            return fmt::format("fixed residuals: {} chi-square {:.4g} above {:.4g}", name, value, gate);
        }
    }
    return std::nullopt;
}

// Compares the fixed phase variance with the one the arc itself has shown, as an F test. The arc's
// variance is an estimate too, so a short arc with few degrees of freedom tolerates a larger
// ratio.
std::optional<std::string> arc_phase_gate(const ChiSquare& fixed_phase, double phase_ratio,
                                          const VarianceComponents& arc, const ModelTest& model,
                                          double stated_phase_sigma_m) {
    const double dof = static_cast<double>(fixed_phase.rows);
    const double arc_dof = arc.phase_redundancy + VarianceComponents::kPriorRedundancy;
    const double least_sigma = kLeastPhaseSigmaM / stated_phase_sigma_m;
    // The floor keeps a very quiet arc from shrinking the scale so far that ordinary phase noise
    // would be refused.
    const double least = std::isfinite(least_sigma) ? std::max(least_sigma * least_sigma, ModelTest::kLeastDataScale)
                                                    : ModelTest::kLeastDataScale;
    const double scale = std::max(arc.phase_factor(), least) * model.persistence();
    const double ratio = fixed_phase.value * phase_ratio / scale / dof;
    // What no finite ratio measures is the residual gate's to refuse.
    if (!(dof >= 1.0) || !std::isfinite(ratio)) return std::nullopt;
    const double alpha = 1.0 - kConfidence;
    // The ratio passes while a value this large still has at least the probability 1 - kConfidence
    // of arising by chance.
    if (quality::f_upper_tail(ratio, dof, arc_dof) >= alpha) return std::nullopt;
    // The quantile, for the text alone: the tail already decided.
    return fmt::format("fixed residuals: phase variance {:.4g} times the arc's, above {:.4g}", ratio,
                       quality::f_upper_quantile(alpha, dof, arc_dof));
}

}  // namespace veldrian_core::rtk_filter::fix_validation
