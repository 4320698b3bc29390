/*
 * Classifies stretches of an ADEV curve by their log-log slope and fits a noise coefficient to
 * each process found. fit_power_law_noise validates the options and both curves, then walk_octaves
 * cuts the ADEV taus into octaves and classify_octave judges each one, calling on MDEV where the
 * ADEV slope alone cannot decide. build_regions merges neighbouring octaves of the same type, and
 * fit_coefficient_for_ranges runs first per region and then per type over all of its regions. The
 * internal steps index without bounds checks and rely on the validation having run first. No state
 * outlives a call.
 */
#include "clock_stability/power_law.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "estimation/primitives/primitives.hpp"

namespace veldrian_core::clock_stability {

namespace {

constexpr double kEpsilon = 2.220446049250313e-16;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The relative guard of 32 machine epsilons around a span of taus.
double guard(double a, double b) { return 32.0 * kEpsilon * std::max({std::fabs(a), std::fabs(b), 1.0}); }

// Both ends are inclusive and widened by the guard, so a tau that differs from an octave edge only
// by rounding still counts. The floor of 1.0 inside the guard makes the margin absolute for spans
// below one second.
bool in_span(double tau, double a, double b) {
    const double e = guard(a, b);
    return a <= tau + e && tau <= b + e;
}

// A classification: a noise type index 0..4, the ADEV "phase" class, or none.
constexpr int kNone = -1;
// Kept outside 0..4 so that it can never be cast to a noise type: an ADEV slope near -1 fits both
// phase processes.
constexpr int kPhase = 5;

// Both tables are indexed by PowerLawNoiseType and must keep its order. They differ only in the
// last entry, which is what lets MDEV separate the two phase types.
constexpr double kAdevSlopes[] = {0.5, 0.0, -0.5, -1.0, -1.0};
constexpr double kMdevSlopes[] = {0.5, 0.0, -0.5, -1.0, -1.5};

// The nearest of the first `count` targets; a later one wins only when
// strictly nearer, and the first distance is +inf for a non-finite slope.
std::pair<int, double> nearest(double slope, const double* targets, int count) {
    int best = 0;
    double best_distance = std::isfinite(slope) ? std::fabs(slope - targets[0]) : kInf;
    for (int i = 1; i < count; ++i) {
        const double d = std::fabs(slope - targets[i]);
        if (d < best_distance) {
            best = i;
            best_distance = d;
        }
    }
    return {best, best_distance};
}

// The phase slope is tested first, and only the three FM targets go to nearest(), because entries
// 3 and 4 of the table are equal and a search would always settle on 3. With a tolerance of 0.125,
// -0.45 gives class 2, -1.1 gives kPhase and -0.75 gives kNone.
int adev_class(double slope, double tol) {
    if (std::fabs(slope + 1.0) <= tol) return kPhase;
    const auto [best, distance] = nearest(slope, kAdevSlopes, 3);
    return distance <= tol ? best : kNone;
}

int mdev_class(double slope, double tol) {
    const auto [best, distance] = nearest(slope, kMdevSlopes, 5);
    return distance <= tol ? best : kNone;
}

// Fewer than two slopes have no spread, so an octave of two points reports 0.0 and passes any
// permitted scatter tolerance.
std::optional<double> scatter(const std::vector<double>& slopes) {
    if (slopes.size() < 2) return 0.0;
    auto spread = estimation::primitives::mad_spread(slopes, 0.0);
    if (!spread) return std::nullopt;
    return *spread;
}

// A missing value does not exceed anything, so an octave is not turned ambiguous merely because no
// scatter could be computed.
bool exceeds(const std::optional<double>& value, double tolerance) { return value && *value > tolerance; }

// Reports the first fault found. The length check must come first, since the loop indexes all
// three vectors by the tau count. An empty curve passes. The error keeps the name pointer itself,
// so callers must pass a string that outlives it, such as a literal.
std::optional<PowerLawNoiseError> validate_power_law_curve(const char* name, const AllanResult& curve) {
    auto fail = [&](const char* reason) {
        return PowerLawNoiseError{PowerLawNoiseError::Kind::InvalidCurve, name, reason};
    };
    if (curve.tau_s.size() != curve.deviation.size() || curve.tau_s.size() != curve.n.size()) {
        return fail("tau, deviation, and term-count lengths must match");
    }
    for (std::size_t i = 0; i < curve.tau_s.size(); ++i) {
        const double tau = curve.tau_s[i];
        if (!(std::isfinite(tau) && tau > 0.0)) return fail("tau values must be finite and positive");
        // Strict increase also rejects duplicate taus, which would give a zero log distance
        // between neighbours.
        if (i > 0 && !(tau > curve.tau_s[i - 1])) return fail("tau values must be strictly increasing");
        const double deviation = curve.deviation[i];
        if (!(std::isfinite(deviation) && deviation >= 0.0)) return fail("deviations must be finite and nonnegative");
        if (curve.n[i] == 0) return fail("term counts must be positive");
    }
    return std::nullopt;
}

std::optional<PowerLawNoiseError> validate_options(const PowerLawNoiseOptions& o) {
    auto fail = [](const char* field, const char* reason) {
        return PowerLawNoiseError{PowerLawNoiseError::Kind::InvalidOption, field, reason};
    };
    // A slope needs two points, and walk_octaves depends on this minimum to move forward after
    // each classified octave.
    if (o.min_points_per_octave < 2) return fail("min_points_per_octave", "must be at least 2");
    if (!(std::isfinite(o.slope_tolerance) && o.slope_tolerance > 0.0)) {
        return fail("slope_tolerance", "must be finite and positive");
    }
    if (!(std::isfinite(o.scatter_tolerance) && o.scatter_tolerance >= 0.0)) {
        return fail("scatter_tolerance", "must be finite and nonnegative");
    }
    if (!(std::isfinite(o.basic_tau_s) && o.basic_tau_s > 0.0)) return fail("basic_tau_s", "must be finite and positive");
    if (!(std::isfinite(o.measurement_bandwidth_hz) && o.measurement_bandwidth_hz > 0.0)) {
        return fail("measurement_bandwidth_hz", "must be finite and positive");
    }
    return std::nullopt;
}

// The variance that a unit coefficient would produce at tau: Allan variance for the FM types,
// modified Allan variance for the PM types. The powers of tau are 1, 0, -1, -2 and -3, twice the
// slopes in kMdevSlopes. For WhiteFm at tau 2 the result is 0.25. Only WhitePm depends on the
// basic tau and the bandwidth.
double model_basis(PowerLawNoiseType type, double tau, double basic_tau_s, double bandwidth_hz) {
    switch (type) {
        case PowerLawNoiseType::RandomWalkFm: return 6.579736267392906 * tau;
        case PowerLawNoiseType::FlickerFm: return 1.3862943611198906;
        case PowerLawNoiseType::WhiteFm: return 0.5 / tau;
        case PowerLawNoiseType::FlickerPm: return 6.7480217354256995 / (78.95683520871486 * (tau * tau));
        case PowerLawNoiseType::WhitePm:
            return basic_tau_s * 3.0 * bandwidth_hz / (39.47841760435743 * (tau * tau * tau));
    }
    return kNaN;
}

// Relies on the two PM types being numbered 3 and 4, after the FM types.
bool uses_mdev(PowerLawNoiseType type) { return static_cast<int>(type) >= 3; }

PowerLawOctave classify_octave(const AllanResult& adev, const AllanResult& mdev, std::size_t j, std::size_t e,
                               const PowerLawNoiseOptions& options) {
    PowerLawOctave octave;
    octave.tau_start_s = adev.tau_s[j];
    octave.tau_end_s = adev.tau_s[e];
    octave.point_count = e - j + 1;
    const double tol = options.slope_tolerance;
    octave.adev_slope = log_log_slope_for_curve(adev, j, e);
    // A zero deviation inside the octave has no logarithm, so no slope exists and MDEV is not
    // consulted.
    if (!octave.adev_slope) {
        octave.dominance = PowerLawOctaveDominance::flagged(PowerLawOctaveFlag::DegenerateDeviation);
        return octave;
    }
    const std::vector<double> adjacent = adjacent_log_log_slopes(adev, j, e);
    octave.slope_scatter = scatter(adjacent);
    const int c = adev_class(*octave.adev_slope, tol);
    // The fitted slope can hide a bend: adjacent slopes of 0 and -1 may average to -0.5 and look
    // like white FM. Each adjacent slope must therefore fall in the same class as the whole
    // octave.
    bool adev_consistent = true;
    for (const double s : adjacent) adev_consistent = adev_consistent && adev_class(s, tol) == c;

    // The MDEV curve may have a different tau grid, so its points are matched by tau range and not
    // by the indices j and e.
    const std::vector<std::size_t> window = curve_indices_in_range(mdev.tau_s, adev.tau_s[j], adev.tau_s[e]);
    int m = kNone;
    bool mdev_consistent = true;
    std::optional<double> mdev_scatter;
    // The minimum is at least 2 after validation, so front() and back() exist whenever this branch
    // is taken.
    if (window.size() >= options.min_points_per_octave) {
        octave.mdev_slope = log_log_slope_for_curve(mdev, window.front(), window.back());
    }
    if (octave.mdev_slope) {
        m = mdev_class(*octave.mdev_slope, tol);
        const std::vector<double> mdev_adjacent = adjacent_log_log_slopes(mdev, window.front(), window.back());
        for (const double s : mdev_adjacent) {
            const auto [best, distance] = nearest(s, kMdevSlopes, 5);
            mdev_consistent = mdev_consistent && best == m && distance <= tol;
        }
        mdev_scatter = scatter(mdev_adjacent);
    }

    const bool mdev_available = octave.mdev_slope.has_value();
    // The order of these branches matters. Unsteady ADEV slopes make the octave ambiguous before
    // any MDEV result is considered, so MissingModifiedAllan is reported only for an octave that
    // otherwise looks like clean phase noise.
    if (!adev_consistent || exceeds(octave.slope_scatter, options.scatter_tolerance)) {
        octave.dominance = PowerLawOctaveDominance::ambiguous();
    } else if (c >= 0 && c <= 2) {
        // FM types have equal slopes in both tables, so the class indices can be compared
        // directly. MDEV may veto the ADEV result here, but its absence does not.
        octave.dominance = !mdev_available || m == c
                               ? PowerLawOctaveDominance::dominant(static_cast<PowerLawNoiseType>(c))
                               : PowerLawOctaveDominance::ambiguous();
    } else if (c == kNone) {
        octave.dominance = PowerLawOctaveDominance::ambiguous();
    } else if (!mdev_available) {
        // ADEV alone cannot tell flicker PM from white PM, so without an MDEV slope there is no
        // type to name.
        octave.dominance = PowerLawOctaveDominance::flagged(PowerLawOctaveFlag::MissingModifiedAllan);
    } else if (!mdev_consistent || exceeds(mdev_scatter, options.scatter_tolerance)) {
        octave.dominance = PowerLawOctaveDominance::ambiguous();
    } else if (m == 3 || m == 4) {
        // ADEV said phase and MDEV picks which: with a tolerance of 0.125, an MDEV slope of -1.1
        // gives FlickerPm and -1.45 gives WhitePm.
        octave.dominance = PowerLawOctaveDominance::dominant(static_cast<PowerLawNoiseType>(m));
    } else {
        octave.dominance = PowerLawOctaveDominance::ambiguous();
    }
    return octave;
}

// Taus 1, 2, 4, 8 with a minimum of 2 points give the octaves 1-2, 2-4 and 4-8. Neighbours share
// their edge point, so the intervals between points are covered without gaps.
std::vector<PowerLawOctave> walk_octaves(const AllanResult& adev, const AllanResult& mdev,
                                         const PowerLawNoiseOptions& options) {
    std::vector<PowerLawOctave> octaves;
    const std::size_t n = adev.tau_s.size();
    std::size_t j = 0;
    while (j < n) {
        const double doubled = 2.0 * adev.tau_s[j];
        // The margin keeps a point at twice the starting tau inside the octave when rounding puts
        // it slightly above the double.
        const double limit = doubled + 32.0 * kEpsilon * std::max(std::fabs(doubled), 1.0);
        std::size_t e = j;
        while (e + 1 < n && adev.tau_s[e + 1] <= limit) ++e;
        const std::size_t count = e - j + 1;
        if (count < options.min_points_per_octave) {
            PowerLawOctave octave;
            // An under-sampled start is recorded as a single tau, and the walk then moves on by
            // one point, so a denser stretch further along can still be classified.
            octave.tau_start_s = adev.tau_s[j];
            octave.tau_end_s = adev.tau_s[j];
            octave.point_count = count;
            octave.dominance = PowerLawOctaveDominance::flagged(PowerLawOctaveFlag::UnderSampled);
            octaves.push_back(octave);
            ++j;
            continue;
        }
        octaves.push_back(classify_octave(adev, mdev, j, e, options));
        // Stops once the last point has been used; continuing from it would add a spurious
        // under-sampled octave holding that point alone.
        if (e >= n - 1) break;
        j = e;
    }
    return octaves;
}

// Any octave that is not dominant ends the open region, so two runs of the same type with an
// ambiguous octave between them stay separate.
std::vector<PowerLawNoiseRegion> build_regions(const std::vector<PowerLawOctave>& octaves) {
    std::vector<PowerLawNoiseRegion> regions;
    std::optional<PowerLawNoiseRegion> open;
    auto close = [&] {
        if (open) regions.push_back(*open);
        open.reset();
    };
    for (const PowerLawOctave& octave : octaves) {
        if (octave.dominance.kind != PowerLawOctaveDominance::Kind::Dominant) {
            close();
            continue;
        }
        const PowerLawNoiseType t = octave.dominance.noise_type;
        // A dominant FM octave has its ADEV slope, a dominant PM one its MDEV slope.
        const double s = uses_mdev(t) ? *octave.mdev_slope : *octave.adev_slope;
        if (open && open->noise_type == t) {
            const double k = static_cast<double>(open->octave_count);
            // Running mean in which each octave weighs the same, whatever its point count: a mean
            // of -0.5 over one octave joined by a slope of -0.4 becomes -0.45.
            open->mean_slope = (open->mean_slope * k + s) / (k + 1.0);
            open->octave_count += 1;
            open->tau_end_s = octave.tau_end_s;
        } else {
            close();
            // The point count of 0 and the NaN coefficient are placeholders that
            // fit_power_law_noise fills in afterwards.
            open = PowerLawNoiseRegion{t, octave.tau_start_s, octave.tau_end_s, 1, 0, s, kNaN};
        }
    }
    // Stores a region that runs up to the last octave.
    close();
    return regions;
}

}  // namespace

std::string_view noise_type_label(PowerLawNoiseType type) {
    constexpr std::string_view kLabels[] = {"random_walk_fm", "flicker_fm", "white_fm", "flicker_pm", "white_pm"};
    return kLabels[static_cast<std::size_t>(type)];
}

double adev_power_law_slope(PowerLawNoiseType type) { return kAdevSlopes[static_cast<std::size_t>(type)]; }
double mdev_power_law_slope(PowerLawNoiseType type) { return kMdevSlopes[static_cast<std::size_t>(type)]; }
// Twice the ADEV slope, as variance is the square of deviation. Both PM types give -2 here, unlike
// the MDEV-based model_basis, where WhitePm falls as the cube of tau.
int allan_variance_tau_exponent(PowerLawNoiseType type) {
    constexpr int kExponents[] = {1, 0, -1, -2, -2};
    return kExponents[static_cast<std::size_t>(type)];
}

std::string_view octave_flag_label(PowerLawOctaveFlag flag) {
    constexpr std::string_view kLabels[] = {"under_sampled", "degenerate_deviation", "missing_modified_allan"};
    return kLabels[static_cast<std::size_t>(flag)];
}

std::string_view PowerLawOctaveDominance::kind_label() const {
    constexpr std::string_view kLabels[] = {"dominant", "ambiguous", "flagged"};
    return kLabels[static_cast<std::size_t>(kind)];
}

std::string PowerLawNoiseError::display() const {
    if (kind == Kind::InvalidOption) return fmt::format("invalid power-law option {}: {}", subject, reason);
    return fmt::format("invalid {} curve: {}", subject, reason);
}

// Ordinary least-squares slope of log deviation against log tau over the inclusive index range,
// which must lie within the curve. Deviations 1, 0.5, 0.25 at taus 1, 2, 4 give -1. Centring on
// the means removes the intercept.
std::optional<double> log_log_slope_for_curve(const AllanResult& curve, std::size_t first, std::size_t last) {
    if (last <= first) return std::nullopt;
    for (std::size_t i = first; i <= last; ++i) {
        if (!(curve.deviation[i] > 0.0)) return std::nullopt;
    }
    const double count = static_cast<double>(last - first + 1);
    double sx = 0.0;
    double sy = 0.0;
    for (std::size_t i = first; i <= last; ++i) {
        sx += std::log(curve.tau_s[i]);
        sy += std::log(curve.deviation[i]);
    }
    const double mx = sx / count;
    const double my = sy / count;
    double sxx = 0.0;
    double sxy = 0.0;
    for (std::size_t i = first; i <= last; ++i) {
        const double dx = std::log(curve.tau_s[i]) - mx;
        const double dy = std::log(curve.deviation[i]) - my;
        sxx += dx * dx;
        sxy += dx * dy;
    }
    if (!(sxx > 0.0)) return std::nullopt;
    return sxy / sxx;
}

// Yields up to last - first slopes. Pairs with a zero deviation or no log distance are skipped, so
// positions in the result need not line up with curve indices.
std::vector<double> adjacent_log_log_slopes(const AllanResult& curve, std::size_t first, std::size_t last) {
    std::vector<double> slopes;
    for (std::size_t i = first + 1; i <= last; ++i) {
        const double a = curve.deviation[i - 1];
        const double b = curve.deviation[i];
        const double dx = std::log(curve.tau_s[i]) - std::log(curve.tau_s[i - 1]);
        if (a > 0.0 && b > 0.0 && dx > 0.0) slopes.push_back((std::log(b) - std::log(a)) / dx);
    }
    return slopes;
}

std::vector<std::size_t> curve_indices_in_range(const std::vector<double>& tau_s, double tau_start, double tau_end) {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < tau_s.size(); ++i) {
        if (in_span(tau_s[i], tau_start, tau_end)) out.push_back(i);
    }
    return out;
}

// Least-squares fit through the origin of the squared deviations v to coefficient times basis b,
// which gives sum(b*v) / sum(b*b). For WhiteFm with v of 1 and 0.5 at taus 1 and 2, b is 0.5 and
// 0.25, so 0.625 / 0.3125 gives 2.
std::optional<double> fit_coefficient_for_ranges(PowerLawNoiseType type,
                                                 const std::vector<std::pair<double, double>>& ranges,
                                                 const AllanResult& adev, const AllanResult& mdev,
                                                 double basic_tau_s, double measurement_bandwidth_hz) {
    const AllanResult& curve = uses_mdev(type) ? mdev : adev;
    if (ranges.empty() || curve.tau_s.empty()) return std::nullopt;
    double sbb = 0.0;
    double sbv = 0.0;
    for (std::size_t i = 0; i < curve.tau_s.size(); ++i) {
        const double tau = curve.tau_s[i];
        bool taken = false;
        for (const auto& [lo, hi] : ranges) {
            if (in_span(tau, lo, hi)) {
                taken = true;
                // Stopping at the first match counts a point once even when it lies in several
                // ranges.
                break;
            }
        }
        if (!taken) continue;
        if (!(std::isfinite(tau) && tau > 0.0)) return std::nullopt;
        const double b = model_basis(type, tau, basic_tau_s, measurement_bandwidth_hz);
        if (!(std::isfinite(b) && b > 0.0)) return std::nullopt;
        const double v = curve.deviation[i] * curve.deviation[i];
        if (!std::isfinite(v)) return std::nullopt;
        sbb += b * b;
        sbv += b * v;
    }
    // Also covers the case where no curve point fell inside the ranges.
    if (!(sbb > 0.0)) return std::nullopt;
    return sbv / sbb;
}

std::expected<PowerLawNoiseFit, PowerLawNoiseError> fit_power_law_noise(const AllanResult& adev,
                                                                        const AllanResult& mdev,
                                                                        const PowerLawNoiseOptions& options) {
    // Options are checked before either curve, and only the first error is returned.
    if (auto error = validate_options(options)) return std::unexpected(*error);
    if (auto error = validate_power_law_curve("ADEV", adev)) return std::unexpected(*error);
    if (auto error = validate_power_law_curve("MDEV", mdev)) return std::unexpected(*error);

    PowerLawNoiseFit fit;
    fit.octaves = walk_octaves(adev, mdev, options);
    fit.regions = build_regions(fit.octaves);
    for (PowerLawNoiseRegion& region : fit.regions) {
        const AllanResult& curve = uses_mdev(region.noise_type) ? mdev : adev;
        // Counts the points of the curve used for the fit, so a PM region counts MDEV points and
        // not those of the ADEV octaves that formed it.
        region.point_count = curve_indices_in_range(curve.tau_s, region.tau_start_s, region.tau_end_s).size();
        region.coefficient = fit_coefficient_for_ranges(region.noise_type, {{region.tau_start_s, region.tau_end_s}},
                                                        adev, mdev, options.basic_tau_s,
                                                        options.measurement_bandwidth_hz)
                                 .value_or(kNaN);
    }
    // Refits each type over the pooled points of all its regions, which is not the same as
    // averaging the region coefficients. A type without regions has no ranges and ends up as NaN.
    for (std::size_t t = 0; t < kPowerLawNoiseTypes; ++t) {
        std::vector<std::pair<double, double>> ranges;
        for (const PowerLawNoiseRegion& region : fit.regions) {
            if (static_cast<std::size_t>(region.noise_type) == t) ranges.emplace_back(region.tau_start_s, region.tau_end_s);
        }
        fit.coefficients[t] = fit_coefficient_for_ranges(static_cast<PowerLawNoiseType>(t), ranges, adev, mdev,
                                                         options.basic_tau_s, options.measurement_bandwidth_hz)
                                  .value_or(kNaN);
    }
    return fit;
}

}  // namespace veldrian_core::clock_stability
