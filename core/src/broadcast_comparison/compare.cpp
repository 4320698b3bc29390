/*
 * Differences broadcast satellite states against precise ones for each satellite and epoch, and
 * reduces the differences to RMS and largest-magnitude figures. A window call first lays out its
 * epochs on both time axes, then runs the same comparison that a caller with ready-made epochs
 * uses. The comparison validates its inputs, fills one list of differences per satellite, and only
 * then takes the clock median of each epoch, because that median needs the clocks of all
 * satellites at once. Pairs that lack a broadcast state, a precise position or a velocity are
 * counted as missing and do not fail the call.
 */
#include "broadcast_comparison/compare.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "astro/math/robust.hpp"
#include "algorithm/stable.hpp"
#include "interrupt/interrupt.hpp"

namespace veldrian_core::broadcast_comparison {

namespace {

using Vec3 = std::array<double, 3>;

constexpr double kSpeedOfLight = 299792458.0;

std::unexpected<error::Error> refuse(const std::string& field, const char* reason) {
    return std::unexpected(error::Error::invalid_input(field + " " + reason));
}

double dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
Vec3 unit_or_zero(const Vec3& v) {
    const double n2 = dot(v, v);
    // The negated test also catches a NaN length, so a degenerate vector becomes a zero axis
    // instead of being divided by zero.
    if (!(n2 > 0.0)) return {0.0, 0.0, 0.0};
    const double n = std::sqrt(n2);
    return {v[0] / n, v[1] / n, v[2] / n};
}

astro::time::model::Instant instant(const JulianDateSplit& jd, astro::time::TimeScale scale) {
    return astro::time::model::Instant{jd, scale};
}

// Running sum of squares and largest magnitude of one component. The sign of a value is lost in
// both results.
struct Accumulator {
    double sum_sq = 0.0;
    std::optional<double> max;
    std::uint64_t n = 0;
    void add(double v) {
        sum_sq += v * v;
        const double a = std::fabs(v);
        // A NaN is kept as the maximum only until a number arrives, and never displaces one: NaN,
        // 2, -3 ends with 3. The sum of squares has no such rule, so a single NaN makes the RMS
        // NaN.
        if (!max || (!std::isnan(a) && (std::isnan(*max) || a > *max))) max = a;
        ++n;
    }
    std::optional<double> rms() const {
        // With no values the result is empty, not 0/0; this happens when no difference in the set
        // carries a clock.
        if (n == 0) return std::nullopt;
        return std::sqrt(sum_sq / static_cast<double>(n));
    }
};

// The refusal of more satellite-epoch pairs than kMaxComparisons.
std::optional<error::Error> refuse_comparisons(std::uint64_t satellites, std::uint64_t epochs) {
    std::uint64_t pairs = 0;
    // The builtin returns true when the product does not fit 64 bits, so a wrapped product cannot
    // slip under the limit. The limit itself is allowed: 32 satellites over 312,500 epochs make
    // exactly 10,000,000 pairs and pass.
    if (!__builtin_mul_overflow(satellites, epochs, &pairs) && pairs <= kMaxComparisons) return std::nullopt;
    return error::Error::invalid_input("satellites: " + std::to_string(satellites) + " satellites over " +
                                       std::to_string(epochs) + " epochs exceed the limit of " +
                                       std::to_string(kMaxComparisons) + " comparisons");
}

// "G07": the text order of satellites.
std::string token(GnssSatelliteId s) { return s.token(); }

}  // namespace

std::expected<void, error::Error> validate_split(const char* field, double jd_whole, double fraction) {
    if (!std::isfinite(jd_whole) || !std::isfinite(fraction)) return refuse(field, "not finite");
    // Negative fractions are accepted, since the window code produces them for instants just
    // before a whole day.
    if (std::fabs(fraction) > 1.0) return refuse(field, "fraction out of range");
    return {};
}

// The vector is taken by value, so the in-place sort reorders this copy and not the caller's data.
std::optional<double> median(std::vector<double> values) { return astro::math::robust::median_sorting_in_place(values); }

// Each RMS divides by the number of values that component received. Clocks are optional, so with
// 10 differences of which 7 have clocks, count is 10 but the clock RMS is over 7.
CompareStats aggregate(std::span<const Diff* const> diffs) {
    CompareStats s;
    if (diffs.empty()) return s;
    s.count = diffs.size();
    Accumulator orbit, radial, along, cross_acc, clock, datum;
    for (const Diff* d : diffs) {
        orbit.add(d->orbit_3d_m);
        radial.add(d->radial_m);
        along.add(d->along_m);
        cross_acc.add(d->cross_m);
        if (d->clock_m) clock.add(*d->clock_m);
        if (d->clock_datum_removed_m) datum.add(*d->clock_datum_removed_m);
    }
    s.orbit_3d_rms_m = orbit.rms();
    s.orbit_3d_max_m = orbit.max;
    s.radial_rms_m = radial.rms();
    s.radial_max_m = radial.max;
    s.along_rms_m = along.rms();
    s.along_max_m = along.max;
    s.cross_rms_m = cross_acc.rms();
    s.cross_max_m = cross_acc.max;
    s.clock_rms_m = clock.rms();
    s.clock_max_m = clock.max;
    s.clock_datum_removed_rms_m = datum.rms();
    s.clock_datum_removed_max_m = datum.max;
    return s;
}

// The value h must be the offset in seconds between the precise instant and its plus and minus
// neighbours; nothing here checks it against the split dates. All epochs are validated before the
// first lookup, so one bad epoch refuses the whole call.
std::expected<CompareReport, error::Error> compare(const rinex_nav::store::BroadcastStore& store, const sp3::Sp3& sp3,
                                                   std::span<const GnssSatelliteId> satellites,
                                                   std::span<const EpochInputs> epochs, double h) {
    if (!std::isfinite(h)) return refuse("velocity_half_s", "not finite");
    if (!(h > 0.0)) return refuse("velocity_half_s", "not positive");
    for (const EpochInputs& e : epochs) {
        if (!std::isfinite(e.broadcast_t_j2000_s)) return refuse("epochs.broadcast_t_j2000_s", "not finite");
        if (auto r = validate_split("precise", e.precise.jd_whole, e.precise.fraction); !r) {
            return std::unexpected(r.error());
        }
        if (auto r = validate_split("precise_plus", e.precise_plus.jd_whole, e.precise_plus.fraction); !r) {
            return std::unexpected(r.error());
        }
        if (auto r = validate_split("precise_minus", e.precise_minus.jd_whole, e.precise_minus.fraction); !r) {
            return std::unexpected(r.error());
        }
    }
    // Counted before any work: the differences of every pair are held until
    // the statistics are taken.
    if (auto refused = refuse_comparisons(satellites.size(), epochs.size())) return std::unexpected(*refused);
    const auto scale = sp3.header().time_scale;
    std::vector<std::vector<Diff>> work(satellites.size());
    std::vector<std::uint64_t> missing(satellites.size(), 0);
    for (std::size_t s = 0; s < satellites.size(); ++s) {
        const GnssSatelliteId sat = satellites[s];
        work[s].reserve(epochs.size());
        for (std::size_t k = 0; k < epochs.size(); ++k) {
            interrupt::poll();
            const EpochInputs& e = epochs[k];
            const auto b = store.state_with_group_delay_selected(sat, e.broadcast_t_j2000_s, e.broadcast_t_j2000_s);
            if (!b) {
                // Each rejecting branch counts the pair and continues, so a pair is counted
                // missing at most once and leaves no difference behind.
                ++missing[s];
                continue;
            }
            const auto p = sp3.position(sat, instant(e.precise, scale));
            if (!p) {
                ++missing[s];
                continue;
            }
            bool has_clock = p->clock_s.has_value();
            double precise_clock_s = p->clock_s.value_or(0.0);
            if (has_clock) {
                const auto rel = sp3.clock_relativity_at(sat, instant(e.precise, scale));
                using Kind = sp3::interp::ClockRelativity::Kind;
                // A relativity term is added to the precise clock. If the term is unavailable, the
                // clock alone is dropped and the orbit difference is still made.
                if (rel.kind == Kind::Term) {
                    precise_clock_s += rel.term_s;
                } else if (rel.kind == Kind::Unavailable) {
                    has_clock = false;
                }
            }
            const auto plus = sp3.position(sat, instant(e.precise_plus, scale));
            const auto minus = sp3.position(sat, instant(e.precise_minus, scale));
            const Vec3& P = p->position_m;
            Vec3 v{};
            // Central difference when both neighbours exist, otherwise a one-sided one, as at the
            // ends of the product. With h = 0.5, neighbours 3000 m apart give 3000 m/s. With
            // neither neighbour there is no direction of motion and so no frame.
            if (plus && minus) {
                for (int i = 0; i < 3; ++i) v[i] = (plus->position_m[i] - minus->position_m[i]) / (2.0 * h);
            } else if (plus) {
                for (int i = 0; i < 3; ++i) v[i] = (plus->position_m[i] - P[i]) / h;
            } else if (minus) {
                for (int i = 0; i < 3; ++i) v[i] = (P[i] - minus->position_m[i]) / h;
            } else {
                ++missing[s];
                continue;
            }
            const Vec3 r = unit_or_zero(P);
            // Cross-track is the normal of position and velocity, and along-track completes the
            // right-handed triad. Only directions enter, so the length of v has no effect. If P
            // and v are parallel, both axes are zero and so are the two components.
            const Vec3 c = unit_or_zero(cross(P, v));
            const Vec3 a = cross(c, r);
            const Vec3& B = b->position_ecef_m;
            // Broadcast minus precise: a positive radial value puts the broadcast position farther
            // out.
            const Vec3 d{B[0] - P[0], B[1] - P[1], B[2] - P[2]};
            Diff diff;
            diff.epoch_index = k;
            diff.radial_m = dot(d, r);
            diff.along_m = dot(d, a);
            diff.cross_m = dot(d, c);
            diff.orbit_3d_m = std::sqrt(dot(d, d));
            // Seconds become metres; one nanosecond is about 0.3 m.
            if (has_clock) diff.clock_m = (b->clock_s - precise_clock_s) * kSpeedOfLight;
            work[s].push_back(diff);
        }
    }
    // The clock datum of each epoch: the median over every satellite.
    std::vector<std::vector<double>> clocks(epochs.size());
    for (const auto& list : work) {
        for (const Diff& d : list) {
            // Grouped by the stored epoch index, because missing pairs make a list's positions
            // differ from epoch numbers.
            if (d.clock_m) clocks[d.epoch_index].push_back(*d.clock_m);
        }
    }
    std::vector<std::optional<double>> datum(epochs.size());
    for (std::size_t k = 0; k < epochs.size(); ++k) datum[k] = astro::math::robust::median_sorting_in_place(clocks[k]);
    for (auto& list : work) {
        for (Diff& d : list) {
            // Clocks of 5.0, 5.2 and 5.9 m have the median 5.2 and become -0.2, 0 and 0.7. A lone
            // satellite at an epoch always gets 0.
            if (d.clock_m && datum[d.epoch_index]) d.clock_datum_removed_m = *d.clock_m - *datum[d.epoch_index];
        }
    }
    CompareReport report;
    // These pointers refer into the work lists, which must not grow or be reordered until the
    // statistics are done.
    std::vector<const Diff*> all;
    for (const auto& list : work) {
        for (const Diff& d : list) all.push_back(&d);
    }
    report.overall = aggregate(all);
    for (std::size_t s = 0; s < satellites.size(); ++s) {
        std::vector<const Diff*> mine;
        mine.reserve(work[s].size());
        for (const Diff& d : work[s]) mine.push_back(&d);
        // Every requested satellite gets an entry in request order, with a count of 0 if all its
        // pairs were missing. A satellite listed twice is compared twice and weighs twice in the
        // overall figures.
        report.per_satellite.emplace_back(satellites[s], aggregate(mine));
        if (missing[s] > 0) report.missing.emplace_back(satellites[s], missing[s]);
    }
    veldrian_core::algorithm::stable_sort(report.missing.begin(), report.missing.end(), [](const auto& x, const auto& y) {
        const std::string a = token(x.first);
        const std::string b = token(y.first);
        if (a != b) return a < b;
        return x.second < y.second;
    });
    return report;
}

// Samples run from t0 in whole steps, and t1 is appended when the grid does not land on it: 0 to
// 100 by 30 gives 0, 30, 60, 90, 100. A window that ends before it starts gives no epochs.
std::expected<std::vector<EpochInputs>, error::Error> compare_window_epochs(const CompareWindow& w) {
    const auto [t0, t1] = w.broadcast_window_j2000_s;
    if (!std::isfinite(t0)) return refuse("window.broadcast_window_j2000_s.0", "not finite");
    if (!std::isfinite(t1)) return refuse("window.broadcast_window_j2000_s.1", "not finite");
    if (!std::isfinite(w.step_s)) return refuse("window.step_s", "not finite");
    if (!(w.step_s > 0.0)) return refuse("window.step_s", "not positive");
    if (!std::isfinite(w.velocity_half_s)) return refuse("window.velocity_half_s", "not finite");
    if (!(w.velocity_half_s > 0.0)) return refuse("window.velocity_half_s", "not positive");
    if (!std::isfinite(w.precise_start.jd_whole)) return refuse("window.precise_start.jd_whole", "not finite");
    if (!std::isfinite(w.precise_start.fraction)) return refuse("window.precise_start.fraction", "not finite");
    std::vector<double> grid;
    if (t1 >= t0) {
        // Counted before anything is built: a step tiny against the window
        // would otherwise ask for billions of epochs.
        const double span_steps = std::floor((t1 - t0) / w.step_s);
        // Negated so that a NaN quotient is refused too; the conversion to an integer below needs
        // a value in range.
        if (!(span_steps < static_cast<double>(kMaxWindowEpochs))) return refuse("window.step_s", "out of range");
        const auto n = static_cast<std::uint64_t>(span_steps);
        grid.reserve(n + 2);
        for (std::uint64_t i = 0;; ++i) {
            // Multiplied from the index instead of summed, so rounding does not build up along the
            // window.
            const double t = t0 + static_cast<double>(i) * w.step_s;
            if (!(t <= t1)) break;
            grid.push_back(t);
        }
        if (grid.empty() || grid.back() < t1) grid.push_back(t1);
        // The appended end sample can push a grid that passed the first check one over the limit.
        if (grid.size() > kMaxWindowEpochs) return refuse("window.step_s", "out of range");
    }
    const double f0 = w.precise_start.fraction;
    const double W = w.precise_start.jd_whole;
    const double h = w.velocity_half_s;
    // Whole days move into the Julian day and the rest keeps its sign with a magnitude below 1, as
    // validate_split requires: 1.25 becomes W + 1 and 0.25, while -0.25 stays W and -0.25.
    const auto split = [&](double c) { return JulianDateSplit{W + std::trunc(c), c - std::trunc(c)}; };
    std::vector<EpochInputs> out;
    out.reserve(grid.size());
    for (const double t : grid) {
        EpochInputs e;
        e.broadcast_t_j2000_s = t;
        // The same elapsed seconds drive both axes, so precise_start has to denote the instant of
        // t0.
        e.precise = split(f0 + (t - t0) / 86400.0);
        e.precise_plus = split(f0 + (h + (t - t0)) / 86400.0);
        e.precise_minus = split(f0 + (t - t0 - h) / 86400.0);
        out.push_back(e);
    }
    return out;
}

std::expected<CompareReport, error::Error> compare_window(const rinex_nav::store::BroadcastStore& store,
                                                          const sp3::Sp3& sp3,
                                                          std::span<const GnssSatelliteId> satellites,
                                                          const CompareWindow& window) {
    // The pairs of a window are refused before its epochs are built; the
    // count here is the grid's without the snapped last sample, which the
    // comparison itself counts.
    const auto [t0, t1] = window.broadcast_window_j2000_s;
    const double span_steps = std::floor((t1 - t0) / window.step_s);
    // The window is not validated yet. A NaN or infinite quotient fails these tests and falls
    // through to the epoch builder.
    if (!satellites.empty() && span_steps >= 0.0 && span_steps < static_cast<double>(kMaxWindowEpochs)) {
        const auto grid_epochs = static_cast<std::uint64_t>(span_steps) + 1;
        if (auto refused = refuse_comparisons(satellites.size(), grid_epochs)) return std::unexpected(*refused);
    }
    auto epochs = compare_window_epochs(window);
    if (!epochs) return std::unexpected(epochs.error());
    return compare(store, sp3, satellites, *epochs, window.velocity_half_s);
}

}  // namespace veldrian_core::broadcast_comparison
