/*
 * Puts evenly spaced samples into phase bins of a repeat period and works with what a bin shares
 * between passes. The filter runs in time order and subtracts from a sample a template built from
 * earlier samples of its bin; the strength scan groups the whole series first and measures how
 * much spread the bin templates remove. Both call bin_count, which refuses unusable counts, before
 * phase_bin. A period can come from repeat_period, a fixed figure per constellation, or from
 * orbit_repeat_lag, which reads a broadcast record. Bad input comes back as a SiderealFilterError,
 * while whatever an interrupt poll throws passes through.
 */
#include "sidereal/sidereal.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <new>
#include <utility>

#include <fmt/format.h>

#include "astro/math/robust.hpp"
#include "estimation/primitives/primitives.hpp"
#include "interrupt/interrupt.hpp"
#include "interrupt/paced.hpp"
#include "rinex_nav/store/store.hpp"
#include "algorithm/stable.hpp"

namespace veldrian_core::sidereal {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// The limits are doubles because they are compared with doubles before a cast: converting a
// floating value that the integer type cannot hold is undefined.
constexpr double kTwoTo64 = 18446744073709551616.0;
constexpr double kTwoTo127 = 170141183460469231731687303715884105728.0;
// 86164.0905 s, or 23 h 56 min 4.0905 s, in nanoseconds.
constexpr __int128 kSiderealDayNs = 86'164'090'500'000;
// Samples read (a sample and its bin's history, or a bin's members) between
// polls: a few milliseconds of the slowest template, and nothing beside
// the plainest.
constexpr std::size_t kValuesPerPoll = 1 << 16;
// Bins filled between polls: a period of years at one second has arrays of
// gigabytes, seconds of filling.
constexpr std::size_t kBinsPerPoll = 1 << 20;

SiderealFilterError invalid(const char* field, const char* reason) { return SiderealFilterError::invalid(field, reason); }

// Keeps the primitive's own field and reason, so the caller sees the name of the primitive's
// argument and not of an option here.
SiderealFilterError from_primitive(const estimation::primitives::PrimitiveError& e) {
    return invalid(e.field, e.reason);
}

// ceil(P / h) as a bin count, or nothing when it is not a count of 1 to 2^64.
std::optional<std::uint64_t> bin_count(double period_s, double interval_s) {
    // Rounding up gives a period that is no multiple of the interval a shorter last bin: 100 s at
    // 30 s is 3.33, so 4 bins, the last covering 90 to 100 s.
    const double l = std::ceil(period_s / interval_s);
    // Written as a negation so that a NaN quotient is refused too.
    if (!(l >= 1.0 && l <= kTwoTo64)) return std::nullopt;
    // A quotient of exactly 2^64 is one more than the type holds, so it becomes the largest value
    // instead of being cast.
    if (l >= kTwoTo64) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(l);
}

// The phase bin of sample k: min(L - 1, floor(phi / h)) with
// phi = fmod(k h, P), the product formed in f64. fmod is exact, so a
// phase already below P is its own remainder.
std::uint64_t phase_bin(std::size_t k, double h, double period_s, std::uint64_t bins) {
    // With h = 30 and P = 100, samples 0 to 3 fall into bins 0 to 3, sample 4 (120 s, phase 20) is
    // back in bin 0, and the second pass ends with sample 6 in bin 2. A pass can therefore leave
    // the short last bin empty.
    const double t = static_cast<double>(k) * h;
    double phase = t < period_s ? t : std::fmod(t, period_s);
    if (phase < 0.0) phase += std::fabs(period_s);
    const double b = std::floor(phase / h);
    const double last = static_cast<double>(bins - 1);
    // The division can round a phase just under P up to L, one past the end; such a phase belongs
    // to the last bin. With a single bin, last is 0 and every sample lands here.
    if (!(b < last)) return bins - 1;
    return static_cast<std::uint64_t>(b);
}

// Reduces a bin's history to one value. The history must be ordered oldest first and hold at least
// one value: the mean divides by its size and the moving average starts from its front.
SiderealResult<double> template_of(const std::vector<double>& history, const SiderealTemplateMethod& method) {
    switch (method.kind) {
        case SiderealTemplateMethod::Kind::Mean: {
            double sum = 0.0;
            for (const double x : history) sum += x;
            return sum / static_cast<double>(history.size());
        }
        case SiderealTemplateMethod::Kind::RobustMad: return robust_mad_template(history);
        case SiderealTemplateMethod::Kind::Ewma: {
            // The oldest value seeds the average and later ones pull it by alpha. With alpha 0.25
            // the history 4, 8, 0 gives 4, then 5, then 3.75, so reversing the order would change
            // the result.
            double t = history.front();
            for (std::size_t j = 1; j < history.size(); ++j) {
                if (!std::isfinite(t)) return std::unexpected(invalid("previous", "not finite"));
                if (!std::isfinite(history[j])) return std::unexpected(invalid("sample", "not finite"));
                t = t + method.alpha * (history[j] - t);
            }
            return t;
        }
    }
    // Reached only when kind holds a value outside the enumeration.
    return kNaN;
}

// Orders (bin, sample) pairs by bin, samples ascending within a bin. The
// samples of each pass through the period already come in rising bins, so
// the passes are merged pairwise: n log(passes), no storage per bin.
void group_by_bin(std::vector<std::pair<std::uint64_t, std::size_t>>& order) {
    // Holds the start of each rising run and, last, the end of the array. Bins 0 1 2 3 0 1 2 0
    // give 0, 4, 7, 8; an empty order gives 0, 0 and nothing is merged.
    std::vector<std::size_t> bounds{0};
    for (std::size_t k = 1; k < order.size(); ++k) {
        if (order[k].first < order[k - 1].first) bounds.push_back(k);
    }
    bounds.push_back(order.size());
    std::vector<std::size_t> merged;
    // Each round merges neighbouring runs and about halves their number. Bounds 0, 4, 7, 8 become
    // 0, 7, 8 and then 0, 8, which ends the loop.
    while (bounds.size() > 2) {
        merged.assign(1, 0);
        std::size_t i = 0;
        for (; i + 2 < bounds.size(); i += 2) {
            veldrian_core::algorithm::stable_merge(order.begin() + static_cast<std::ptrdiff_t>(bounds[i]),
                               order.begin() + static_cast<std::ptrdiff_t>(bounds[i + 1]),
                               order.begin() + static_cast<std::ptrdiff_t>(bounds[i + 2]));
            merged.push_back(bounds[i + 2]);
        }
        // With an odd number of runs the last has no partner; its end is carried over so that the
        // next round still covers the whole array.
        if (i + 1 < bounds.size() && merged.back() != bounds.back()) merged.push_back(bounds.back());
        bounds.swap(merged);
    }
}

// Builds an array of equal values in blocks with a poll before each, since one constructor call
// for the full size could not be interrupted.
template <typename T>
std::vector<T> per_bin(std::uint64_t bins, T value) {
    // Beyond what a vector can hold is the same as memory that cannot be had.
    if (bins > std::vector<T>().max_size()) throw std::bad_alloc();
    std::vector<T> out;
    // Reserving everything first makes a shortage of memory show before any filling, and keeps the
    // later inserts from reallocating.
    out.reserve(static_cast<std::size_t>(bins));
    while (out.size() < bins) {
        interrupt::poll();
        out.insert(out.end(), std::min(kBinsPerPoll, static_cast<std::size_t>(bins) - out.size()), value);
    }
    return out;
}

// Four arrays of one length, indexed by phase bin, about 25 bytes a bin together. newest holds the
// index of the bin's latest sample, or the caller's mark for no sample yet.
struct Bins {
    std::vector<double> template_values;
    std::vector<std::uint64_t> coverage;
    std::vector<std::uint8_t> under_covered;
    std::vector<std::uint64_t> newest;
};

// The per-bin arrays, or nothing when memory cannot hold them: the bin count
// follows the period, so a period that long is refused as the period it is.
std::optional<Bins> per_bin_arrays(std::uint64_t bins, std::uint64_t none) {
    // Only a failed allocation turns into nothing; arrays already built are released on the way
    // out, and an exception from a poll leaves the function.
    try {
        return Bins{per_bin<double>(bins, kNaN), per_bin<std::uint64_t>(bins, 0), per_bin<std::uint8_t>(bins, 0),
                    per_bin<std::uint64_t>(bins, none)};
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

}  // namespace

std::string_view SiderealTemplateMethod::label() const {
    switch (kind) {
        case Kind::Mean: return "mean";
        case Kind::RobustMad: return "robust_mad";
        case Kind::Ewma: return "ewma";
    }
    return "mean";
}

// Reads only the members that go with the kind: field and reason, the satellite, or the system.
// The others still hold their defaults.
std::string SiderealFilterError::display() const {
    switch (kind) {
        case Kind::InvalidOption: return fmt::format("invalid sidereal filter {}: {}", field, reason);
        case Kind::MissingBroadcastRecord:
            return fmt::format("no broadcast record for {} at requested epoch", satellite.token());
        case Kind::UnsupportedConstellation:
            return fmt::format("unsupported orbit repeat constellation {}", id::system_display_name(system));
    }
    return {};
}

// Constellations without a case of their own get one sidereal day. Galileo's ten days come to
// 861,640.905 s.
Duration repeat_period(id::GnssSystem system) {
    switch (system) {
        case id::GnssSystem::Glonass: return Duration::from_nanoseconds(8 * kSiderealDayNs);
        case id::GnssSystem::Galileo: return Duration::from_nanoseconds(10 * kSiderealDayNs);
        case id::GnssSystem::BeiDou: return Duration::from_nanoseconds(7 * kSiderealDayNs);
        default: return Duration::from_nanoseconds(kSiderealDayNs);
    }
}

// Each intermediate value is checked before the next step uses it, so the error names the first
// quantity that went wrong, from the epoch through the record's elements to the lag.
SiderealResult<Duration> orbit_repeat_lag(const rinex_nav::store::BroadcastStore& store,
                                          id::GnssSatelliteId satellite, double near_epoch_j2000_s) {
    using id::GnssSystem;
    if (!std::isfinite(near_epoch_j2000_s)) return std::unexpected(invalid("near_epoch_j2000_s", "must be finite"));
    const GnssSystem system = satellite.system;
    // Refused before the store is asked, so these systems report the constellation and not a
    // missing record. repeat_period still answers for them.
    if (system == GnssSystem::Glonass || system == GnssSystem::Navic || system == GnssSystem::Sbas) {
        SiderealFilterError e{SiderealFilterError::Kind::UnsupportedConstellation};
        e.system = system;
        return std::unexpected(e);
    }
    // BeiDou records are stamped in BDT, 14 s behind GPS time.
    const double epoch = system == GnssSystem::BeiDou ? near_epoch_j2000_s - 14.0 : near_epoch_j2000_s;
    const auto* record = store.select(satellite, epoch);
    if (record == nullptr) {
        SiderealFilterError e{SiderealFilterError::Kind::MissingBroadcastRecord};
        e.satellite = satellite;
        return std::unexpected(e);
    }
    const double sqrt_a = record->elements.sqrt_a;
    const double delta_n = record->elements.delta_n;
    if (!std::isfinite(sqrt_a)) return std::unexpected(invalid("record.elements.sqrt_a", "must be finite"));
    if (!(sqrt_a > 0.0)) return std::unexpected(invalid("record.elements.sqrt_a", "must be positive"));
    if (!std::isfinite(delta_n)) return std::unexpected(invalid("record.elements.delta_n", "must be finite"));
    // The gravitational constant in m^3/s^2 that goes with the constellation's broadcast elements;
    // mixing them would shift the mean motion slightly.
    const double gm = (system == GnssSystem::Galileo || system == GnssSystem::BeiDou) ? 3.986004418e14 : 3.986005e14;
    const double a = sqrt_a * sqrt_a;
    // Kepler's third law plus the broadcast correction, in rad/s. A sqrt_a of 5153.6 with no
    // correction gives about 1.4586e-4, and so a lag of about 86,154 s, some ten seconds short of
    // a sidereal day.
    const double n = delta_n + std::sqrt(gm / (a * a * a));
    if (!std::isfinite(n)) return std::unexpected(invalid("record.mean_motion", "must be finite"));
    // A negative delta_n larger than the Keplerian term would otherwise give a negative lag.
    if (!(n > 0.0)) return std::unexpected(invalid("record.mean_motion", "must be positive"));
    // The numerator is 4 pi, the angle of two revolutions.
    const double lag = 12.566370614359172 / n;
    if (!std::isfinite(lag)) return std::unexpected(invalid("orbit_repeat_lag", "must be finite"));
    if (!(lag > 0.0)) return std::unexpected(invalid("orbit_repeat_lag", "must be positive"));
    const double ns = lag * 1e9;
    // Has to precede the cast, which is undefined beyond the 128-bit range. The cast then drops
    // any fraction of a nanosecond.
    if (!(ns < kTwoTo127)) return std::unexpected(invalid("orbit_repeat_lag", "out of range"));
    return Duration::from_nanoseconds(static_cast<__int128>(ns));
}

// Finds the median and spread first, then averages what lies close to the median. For 1, 2, 3, 4,
// 100 the median is 3; a spread of 1.5 makes the band 3 plus or minus 4.5, so 100 drops out and
// the result is 2.5.
SiderealResult<double> robust_mad_template(std::span<const double> values) {
    // The median sorts its argument, so it works on a copy and the caller's values keep their
    // order.
    std::vector<double> sorted(values.begin(), values.end());
    const auto median = astro::math::robust::median_sorting_in_place(sorted);
    if (!median) return std::unexpected(invalid("values", "must not be empty"));
    const auto spread = estimation::primitives::mad_spread(values, 0.0);
    if (!spread) return std::unexpected(from_primitive(spread.error()));
    const double m = *median;
    const double s = *spread;
    // The spread is zero when more than half of the values are equal, as in 5, 5, 5, 9, where the
    // result is 5.
    if (s == 0.0) return m;
    double sum = 0.0;
    std::size_t count = 0;
    for (const double v : values) {
        if (std::fabs(v - m) <= 3.0 * s) {
            sum += v;
            ++count;
        }
    }
    return count == 0 ? m : sum / static_cast<double>(count);
}

// Works in one forward pass. With two bins, two prior periods, a minimum coverage of one and the
// mean, the series 4, 0, 6, 0, 8 gives bin 0 the values 4, 6, 8: the first stays 4, the second
// loses 4 and becomes 2, the third loses the mean 5 and becomes 3.
SiderealResult<SiderealFilterOutput> sidereal_filter(std::span<const double> values, Duration period,
                                                     const SiderealFilterOptions& options) {
    for (const double v : values) {
        if (!std::isfinite(v)) return std::unexpected(invalid("series", "must be finite"));
    }
    if (options.prior_periods == 0) return std::unexpected(invalid("options.prior_periods", "must be positive"));
    if (options.min_coverage == 0) return std::unexpected(invalid("options.min_coverage", "must be positive"));
    const SiderealTemplateMethod& method = options.template_method;
    // alpha is checked only for the method that reads it.
    if (method.kind == SiderealTemplateMethod::Kind::Ewma) {
        if (!std::isfinite(method.alpha)) {
            return std::unexpected(invalid("options.template_method.alpha", "must be finite"));
        }
        if (!(method.alpha >= 0.0 && method.alpha <= 1.0)) {
            return std::unexpected(invalid("options.template_method.alpha", "must be in [0, 1]"));
        }
    }
    if (!period.is_positive()) return std::unexpected(invalid("period", "must be positive"));
    const double p = period.seconds();
    if (!std::isfinite(p)) return std::unexpected(invalid("period", "must be finite"));
    if (!options.sample_interval.is_positive()) {
        return std::unexpected(invalid("options.sample_interval", "must be positive"));
    }
    const double h = options.sample_interval.seconds();
    if (!std::isfinite(h)) return std::unexpected(invalid("options.sample_interval", "must be finite"));
    const auto bins = bin_count(p, h);
    if (!bins) return std::unexpected(invalid("period", "phase-bin count is out of range"));

    // Marks the end of a chain; it is larger than any sample index.
    constexpr std::uint64_t kNone = ~std::uint64_t{0};
    std::optional<Bins> arrays = per_bin_arrays(*bins, kNone);
    if (!arrays) return std::unexpected(invalid("period", "phase bins do not fit in memory"));
    SiderealFilterOutput out;
    out.template_values = std::move(arrays->template_values);
    out.coverage = std::move(arrays->coverage);
    out.under_covered = std::move(arrays->under_covered);
    // The newest sample of each bin, and for every sample the previous one
    // of its bin: each bin's history is a chain through the samples.
    std::vector<std::uint64_t> newest = std::move(arrays->newest);
    std::vector<std::uint64_t> previous(values.size(), kNone);
    out.filtered.resize(values.size());
    std::vector<double> history;
    interrupt::Paced paced(kValuesPerPoll);
    for (std::size_t i = 0; i < values.size(); ++i) {
        const double v = values[i];
        const std::uint64_t b = phase_bin(i, h, p, *bins);
        const std::uint64_t head = newest[b];
        // The number of earlier samples to use, capped at prior_periods. Coverage is 0 both before
        // and after a bin's first sample, so head is what tells the two apart: with a cap of 3,
        // successive samples see 0, 1, 2, 3, 3.
        const std::uint64_t k = head == kNone ? 0 : std::min(out.coverage[b] + 1, options.prior_periods);
        out.coverage[b] = k;
        out.under_covered[b] = k < options.min_coverage ? 1 : 0;
        // A sample with too little history passes unchanged and the bin's template stays NaN. When
        // min_coverage exceeds prior_periods, k cannot reach it and this branch takes every
        // sample.
        if (k < options.min_coverage) {
            out.filtered[i] = v;
        } else {
            paced.done(static_cast<std::size_t>(k));
            history.resize(static_cast<std::size_t>(k));
            std::uint64_t node = head;
            // The chain runs from newest to oldest, so the history is filled from its end and
            // comes out oldest first, as the moving average needs. k never exceeds the chain's
            // length, so no end mark is used as an index.
            for (std::size_t j = history.size(); j-- > 0;) {
                history[j] = values[node];
                node = previous[node];
            }
            auto t = template_of(history, method);
            if (!t) return std::unexpected(t.error());
            out.template_values[b] = *t;
            out.filtered[i] = v - *t;
        }
        // The sample joins its bin only after it has been corrected, so it never contributes to
        // its own template.
        previous[i] = head;
        newest[b] = i;
        paced.done(1);
    }
    return out;
}

// Strength is 1 - (r / m)^2, where m is the spread of the series and r the spread left after each
// bin's template is removed. The first invalid candidate ends the scan with an error and no
// partial list.
SiderealResult<std::vector<std::pair<Duration, double>>> periodicity_strength_with_sample_interval(
    std::span<const double> series, std::span<const Duration> candidate_periods, Duration sample_interval) {
    auto too_short = [] { return invalid("series", "must contain at least two samples"); };
    if (series.empty()) return std::unexpected(too_short());
    for (const double v : series) {
        if (!std::isfinite(v)) return std::unexpected(invalid("series", "must be finite"));
    }
    if (series.size() < 2) return std::unexpected(too_short());
    if (!sample_interval.is_positive()) return std::unexpected(invalid("sample_interval", "must be positive"));
    const double h = sample_interval.seconds();
    if (!std::isfinite(h)) return std::unexpected(invalid("sample_interval", "must be finite"));
    const auto total = estimation::primitives::mad_spread(series, 0.0);
    if (!total) return std::unexpected(from_primitive(total.error()));
    const double m = *total;

    std::vector<std::pair<Duration, double>> out;
    out.reserve(candidate_periods.size());
    // Samples ordered by (bin, index): each bin's samples are one run, so
    // memory follows the series whatever the bin count.
    std::vector<std::pair<std::uint64_t, std::size_t>> order;
    std::vector<double> members;
    std::vector<double> residuals;
    for (const Duration& period : candidate_periods) {
        interrupt::poll();
        if (!period.is_positive()) return std::unexpected(invalid("candidate_periods", "must be positive"));
        const double p = period.seconds();
        if (!std::isfinite(p)) return std::unexpected(invalid("candidate_periods", "must be finite"));
        const auto bins = bin_count(p, h);
        if (!bins) return std::unexpected(invalid("period", "phase-bin count is out of range"));
        // A series without spread has nothing to explain and would make the ratio divide by zero.
        // The test follows the period checks, so a bad candidate is still refused.
        if (m == 0.0) {
            out.emplace_back(period, 0.0);
            continue;
        }
        const std::size_t n = series.size();
        order.resize(n);
        for (std::size_t k = 0; k < n; ++k) order[k] = {phase_bin(k, h, p, *bins), k};
        group_by_bin(order);
        // Starts afresh for each candidate; samples that get no template keep their raw value and
        // still count in the remaining spread.
        residuals.assign(series.begin(), series.end());
        bool any_template = false;
        interrupt::Paced paced(kValuesPerPoll);
        for (std::size_t start = 0; start < n;) {
            std::size_t end = start + 1;
            while (end < n && order[end].first == order[start].first) ++end;
            paced.done(end - start);
            // A lone sample would be its own template and leave a residual of zero, which would
            // make long periods look perfectly repeating.
            if (end - start >= 2) {
                members.clear();
                for (std::size_t q = start; q < end; ++q) members.push_back(series[order[q].second]);
                auto t = robust_mad_template(members);
                if (!t) return std::unexpected(t.error());
                any_template = true;
                // A sum that overflowed would turn the bin's residuals infinite, so its samples
                // stay as they were.
                if (std::isfinite(*t)) {
                    for (std::size_t q = start; q < end; ++q) residuals[order[q].second] = series[order[q].second] - *t;
                }
            }
            start = end;
        }
        // Happens when no bin is visited twice, for example with ten samples at 1 s and a period
        // of 10 s or more.
        if (!any_template) {
            out.emplace_back(period, 0.0);
            continue;
        }
        const auto r = estimation::primitives::mad_spread(residuals, 0.0);
        if (!r) return std::unexpected(from_primitive(r.error()));
        const double ratio = *r / m;
        // Spreads of 2 before and 1 after give 0.75. Templates can also increase the spread, which
        // the clamp reports as 0.
        out.emplace_back(period, std::clamp(1.0 - ratio * ratio, 0.0, 1.0));
    }
    return out;
}

// Takes the samples to be one second apart.
SiderealResult<std::vector<std::pair<Duration, double>>> periodicity_strength(
    std::span<const double> series, std::span<const Duration> candidate_periods) {
    return periodicity_strength_with_sample_interval(series, candidate_periods,
                                                     Duration::from_nanoseconds(1'000'000'000));
}

}  // namespace veldrian_core::sidereal
