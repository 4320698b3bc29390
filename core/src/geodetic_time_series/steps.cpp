// Step candidates: at every sample, the medians of the detrended positions
// in the half-windows just before and just after it, and their difference
// normalised by the robust spread of both windows.
//
// Both half-windows slide forward with the candidate, so each keeps its
// values sorted (IEEE total order, as a full sort would leave them) and
// changes by a few insertions and removals per step. Medians are then read
// off directly, and the spread's two medians are selected from the
// deviations, which come in a few already ascending runs: the same
// elements a sort would pick, in a logarithmic number of probes. A long
// series with wide windows still takes seconds (each step moves a window's
// worth of sorted values), so a stop is polled for at every candidate.
#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "geodetic_time_series/geodetic_time_series.hpp"
#include "geodetic_time_series/series_internal.hpp"
#include "algorithm/stable.hpp"
#include "interrupt/interrupt.hpp"

namespace veldrian_core::geodetic_time_series {

namespace {

using Err = GeodeticTimeSeriesError;

class SortedWindow {
public:
    void insert(double v) { values_.insert(std::upper_bound(values_.begin(), values_.end(), v, total_less), v); }
    void erase(double v) { values_.erase(std::lower_bound(values_.begin(), values_.end(), v, total_less)); }
    const std::vector<double>& values() const { return values_; }

private:
    std::vector<double> values_;
};

// The robust median of already sorted values.
double sorted_median(const std::vector<double>& v) {
    const std::size_t n = v.size();
    if (n % 2 == 1) return v[n / 2];
    const double lo = v[n / 2 - 1];
    const double hi = v[n / 2];
    const double sum = lo + hi;
    return std::isfinite(sum) ? sum * 0.5 : lo * 0.5 + hi * 0.5;
}

// Order statistics of the union of N ascending runs, read through
// `value(run, i)` (the i-th value of a run, ascending), without merging.
template <std::size_t N, typename Value>
class RunSelect {
public:
    RunSelect(std::array<std::size_t, N> lengths, Value value) : length_(lengths), value_(value) {}

    // The value of rank k (from 0), then each call of next() gives the
    // following rank. Every step drops, from the run whose probe is least,
    // a prefix of max(1, k / active) values: at most k values of the union
    // lie below that probe, so none of them is the wanted one.
    double select(std::size_t k) {
        for (;;) {
            if (k == 0) return next();
            std::size_t active = 0;
            for (std::size_t r = 0; r < N; ++r) active += start_[r] < length_[r] ? 1 : 0;
            const std::size_t step = std::max<std::size_t>(1, k / active);
            std::size_t best = N;
            std::size_t best_take = 0;
            double best_value = 0.0;
            for (std::size_t r = 0; r < N; ++r) {
                if (start_[r] == length_[r]) continue;
                const std::size_t take = std::min(step, length_[r] - start_[r]);
                const double v = value_(r, start_[r] + take - 1);
                if (best == N || total_less(v, best_value)) {
                    best = r;
                    best_take = take;
                    best_value = v;
                }
            }
            start_[best] += best_take;
            k -= best_take;
        }
    }

    double next() {
        std::size_t best = N;
        double best_value = 0.0;
        for (std::size_t r = 0; r < N; ++r) {
            if (start_[r] == length_[r]) continue;
            const double v = value_(r, start_[r]);
            if (best == N || total_less(v, best_value)) {
                best = r;
                best_value = v;
            }
        }
        ++start_[best];
        return best_value;
    }

private:
    std::array<std::size_t, N> length_;
    std::array<std::size_t, N> start_{};
    Value value_;
};

// The median as the spread routine forms it from its middle element(s).
template <std::size_t N, typename Value>
double runs_median(std::size_t n, RunSelect<N, Value> runs) {
    if (n % 2 == 1) return runs.select(n / 2);
    const double lower = runs.select(n / 2 - 1);
    return (lower + runs.next()) * 0.5;
}

struct ComponentScore {
    double offset = 0.0;
    double term = 0.0;
};

// The offset of one component and its score term, or the refusal of a
// non-finite deviation.
SeriesResult<ComponentScore> step_score(const std::vector<double>& before, const std::vector<double>& after) {
    const double mb = sorted_median(before);
    const double ma = sorted_median(after);
    const double edges[4] = {before.front() - mb, before.back() - mb, after.front() - ma, after.back() - ma};
    for (double e : edges) {
        if (!std::isfinite(e)) return std::unexpected(values_not_finite());
    }
    const std::size_t n = before.size() + after.size();
    // Centre: the median of the deviations b - mb followed by a - ma, both
    // runs already ascending.
    auto deviation = [&](std::size_t run, std::size_t i) { return run == 0 ? before[i] - mb : after[i] - ma; };
    const double centre = runs_median(n, RunSelect<2, decltype(deviation)>({before.size(), after.size()}, deviation));
    // |d - centre| ascends from the centre outwards: down from the split
    // point and up from it, in each run.
    auto split = [&](const std::vector<double>& v, double m) {
        return static_cast<std::size_t>(
            std::partition_point(v.begin(), v.end(), [&](double x) { return (x - m) - centre < 0.0; }) - v.begin());
    };
    const std::size_t splits[2] = {split(before, mb), split(after, ma)};
    auto absolute = [&](std::size_t run, std::size_t i) {
        const std::size_t side = run / 2;
        const std::size_t at = run % 2 == 0 ? splits[side] - 1 - i : splits[side] + i;
        return std::fabs(deviation(side, at) - centre);
    };
    const std::array<std::size_t, 4> lengths{splits[0], before.size() - splits[0], splits[1], after.size() - splits[1]};
    const double mad = runs_median(n, RunSelect<4, decltype(absolute)>(lengths, absolute));
    const double s = std::max(0.0, estimation::primitives::kMadGaussianConsistency * mad);
    const double offset = ma - mb;
    double term = 0.0;
    if (s != 0.0) {
        const double q = std::fabs(offset) / s;
        term = q * q;
    } else if (std::fabs(offset) > 1e-12) {
        term = std::numeric_limits<double>::infinity();
    }
    return ComponentScore{offset, term};
}

SeriesResult<void> check_step_options(const StepDetectionOptions& o) {
    if (auto ok = check_midas_options(o.midas); !ok) return ok;
    auto positive = [](double v, const char* field) -> SeriesResult<void> {
        if (!std::isfinite(v)) return std::unexpected(Err::invalid(field, "not finite"));
        if (!(v > 0.0)) return std::unexpected(Err::invalid(field, "must be positive"));
        return {};
    };
    auto non_negative = [](double v, const char* field) -> SeriesResult<void> {
        if (!std::isfinite(v)) return std::unexpected(Err::invalid(field, "not finite"));
        if (v < 0.0) return std::unexpected(Err::invalid(field, "must be non-negative"));
        return {};
    };
    if (auto ok = positive(o.window_years, "window_years"); !ok) return ok;
    if (auto ok = positive(o.score_threshold, "score_threshold"); !ok) return ok;
    if (auto ok = non_negative(o.min_offset_m, "min_offset_m"); !ok) return ok;
    if (auto ok = non_negative(o.min_separation_years, "min_separation_years"); !ok) return ok;
    if (o.min_samples_each_side < 1) return std::unexpected(Err::invalid("min_samples_each_side", "must be positive"));
    return {};
}

}  // namespace

SeriesResult<std::vector<StepCandidate>> detect_steps(const PositionSeries& series,
                                                      const StepDetectionOptions& options) {
    if (auto ok = check_step_options(options); !ok) return std::unexpected(ok.error());
    auto prepared_or = prepare_samples(series);
    if (!prepared_or) return std::unexpected(prepared_or.error());
    const std::vector<PreparedSample>& prepared = *prepared_or;
    const std::size_t n = prepared.size();
    const std::uint64_t m = options.min_samples_each_side;
    const std::uint64_t required = m > std::numeric_limits<std::uint64_t>::max() / 2
                                       ? std::numeric_limits<std::uint64_t>::max()
                                       : 2 * m;
    if (n < required) return std::unexpected(Err::insufficient_samples(n, required));
    auto velocity = velocity_midas(series, options.midas);
    if (!velocity) return std::unexpected(velocity.error());

    const double t0 = prepared.front().epoch;
    std::vector<Vec3> r(n);
    // Samples up to index i with a non-finite detrended value, for a
    // window's refusal in constant time.
    std::vector<std::size_t> bad_before(n + 1, 0);
    for (std::size_t i = 0; i < n; ++i) {
        bool bad = false;
        for (std::size_t c = 0; c < 3; ++c) {
            r[i][c] = prepared[i].enu[c] - velocity->rate_enu_m_per_yr[c] * (prepared[i].epoch - t0);
            bad = bad || !std::isfinite(r[i][c]);
        }
        bad_before[i + 1] = bad_before[i] + (bad ? 1 : 0);
    }

    const double w = options.window_years;
    auto within = [&](std::size_t k, std::size_t i) { return std::fabs(prepared[k].epoch - prepared[i].epoch) <= w; };
    std::array<SortedWindow, 3> before;
    std::array<SortedWindow, 3> after;
    std::size_t before_lo = 0;  // before window: [before_lo, i)
    std::size_t after_end = 0;  // after window: [i, after_end)
    const std::size_t first = static_cast<std::size_t>(m);
    const std::size_t last = n - static_cast<std::size_t>(m);
    std::vector<StepCandidate> accepted;
    for (std::size_t i = first; i <= last; ++i) {
        interrupt::poll();
        if (i == first) {
            while (before_lo < i && !within(before_lo, i)) ++before_lo;
            for (std::size_t k = before_lo; k < i; ++k) {
                for (std::size_t c = 0; c < 3; ++c) before[c].insert(r[k][c]);
            }
            after_end = i;
        } else {
            for (std::size_t c = 0; c < 3; ++c) {
                before[c].insert(r[i - 1][c]);
                after[c].erase(r[i - 1][c]);
            }
            while (before_lo < i && !within(before_lo, i)) {
                for (std::size_t c = 0; c < 3; ++c) before[c].erase(r[before_lo][c]);
                ++before_lo;
            }
        }
        after_end = std::max(after_end, i);
        while (after_end < n && within(after_end, i)) {
            // The first window fills one value at a time: seconds for a
            // window of a year of five-minute samples.
            interrupt::poll();
            for (std::size_t c = 0; c < 3; ++c) after[c].insert(r[after_end][c]);
            ++after_end;
        }
        const std::size_t nb = i - before_lo;
        const std::size_t na = after_end - i;
        if (nb < m || na < m) continue;
        if (bad_before[after_end] != bad_before[before_lo]) return std::unexpected(values_not_finite());
        StepCandidate cand;
        double sum = 0.0;
        for (std::size_t c = 0; c < 3; ++c) {
            auto score = step_score(before[c].values(), after[c].values());
            if (!score) return std::unexpected(score.error());
            cand.offset_enu_m[c] = score->offset;
            sum = sum + score->term;
        }
        cand.score = std::sqrt(sum);
        const Vec3& o = cand.offset_enu_m;
        const double length = std::sqrt(o[0] * o[0] + o[1] * o[1] + o[2] * o[2]);
        if (!(cand.score >= options.score_threshold && length >= options.min_offset_m)) continue;
        cand.epoch_year = prepared[i].epoch;
        cand.before_count = nb;
        cand.after_count = na;
        accepted.push_back(cand);
    }

    veldrian_core::algorithm::stable_sort(accepted.begin(), accepted.end(), [](const StepCandidate& a, const StepCandidate& b) {
        return total_order_key(a.score) > total_order_key(b.score);
    });
    // A candidate must be at least the separation away from every kept one;
    // the nearest kept epochs on either side decide that.
    std::set<double> kept_epochs;
    std::vector<StepCandidate> kept;
    const double sep = options.min_separation_years;
    for (const StepCandidate& c : accepted) {
        auto above = kept_epochs.lower_bound(c.epoch_year);
        bool clear = true;
        if (above != kept_epochs.end() && !(std::fabs(c.epoch_year - *above) >= sep)) clear = false;
        if (clear && above != kept_epochs.begin() && !(std::fabs(c.epoch_year - *std::prev(above)) >= sep)) {
            clear = false;
        }
        if (!clear) continue;
        kept_epochs.insert(c.epoch_year);
        kept.push_back(c);
    }
    veldrian_core::algorithm::stable_sort(kept.begin(), kept.end(), [](const StepCandidate& a, const StepCandidate& b) {
        return total_less(a.epoch_year, b.epoch_year);
    });
    return kept;
}

}  // namespace veldrian_core::geodetic_time_series
