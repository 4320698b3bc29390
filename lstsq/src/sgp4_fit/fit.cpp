/*
 * Fits an SGP4 element set to timed TEME positions, and to velocities if asked, by nonlinear least
 * squares. The input is validated first, because later steps index samples and read optional
 * velocities without checking again. A state near the fit epoch becomes a chart of six numbers,
 * plus a scaled drag term when that is fitted, and is refined through SGP4 to start the solver.
 * The solver then calls the residual method at its trial points, and a trial that cannot be
 * evaluated yields a penalty and raises a flag. The final point is evaluated once more before it
 * is turned into elements, TLE lines, an OMM record and statistics.
 */
#include "sgp4_fit/fit.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "astro/anomaly/anomaly.hpp"
#include "astro/elements/elements.hpp"
#include "astro/time/civil.hpp"
#include "interrupt/interrupt.hpp"
#include "kestrum/numerics.hpp"

namespace veldrian_core::astro::sgp4::fit {

namespace {

constexpr double kMuWgs72 = 398600.8;  // km^3/s^2
constexpr double kTwoPi = 6.283185307179586;
constexpr double kPi = 3.141592653589793;
constexpr double kDeg = 180.0 / kPi;
// Stands in for every residual of a trial that SGP4 cannot evaluate. It is finite, so the solver
// sees a very high cost rather than a NaN: ten position-only samples give 30 entries and a sum of
// squares of 3e13.
constexpr double kPenalty = 1.0e6;
// Three positions give 9 residuals, enough for the 7 parameters of a fit with drag. Two would give
// 6, and the solver refuses fewer residuals than parameters.
constexpr std::size_t kNeeded = 3;

// Seconds from b to a, the parts differenced apart so that neither sum
// loses the fraction's digits.
double dt_s(double a_whole, double a_fraction, double b_whole, double b_fraction) {
    // Near day 2460000 neighbouring doubles lie about 40 microseconds apart, which is what adding
    // whole and fraction first would cost. For (2460000.5, 0.75) and (2460000.5, 0.25) the parts
    // give 0 + 0.5 days, or 43200 s.
    return ((a_whole - b_whole) + (a_fraction - b_fraction)) * 86400.0;
}
double dt_s(const JulianDate& a, const JulianDate& b) { return dt_s(a.whole, a.fraction, b.whole, b.fraction); }

// x reduced into [0, period): the remainder keeps the dividend's sign.
double reduce(double x, double period) {
    // For x = -30 and a period of 360, fmod gives -30 and the added period makes it 330.
    double r = std::fmod(x, period);
    if (r < 0.0) r += period;
    return r;
}

bool finite3(const Vec3& v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

std::size_t parameter_count(bool fit_bstar) { return fit_bstar ? 7 : 6; }

// Checks one sample alone and against the one before it; the first sample has no predecessor and
// passes null. The finite tests come first so that the later comparisons never see a NaN epoch or
// position.
std::optional<TleFitError> check_sample(const FitSample& s, const FitSample* previous, std::size_t index) {
    if (!std::isfinite(s.epoch.whole)) return TleFitError::invalid_input("epoch.whole", "must be finite");
    if (!std::isfinite(s.epoch.fraction)) return TleFitError::invalid_input("epoch.fraction", "must be finite");
    if (s.epoch.fraction < 0.0 || s.epoch.fraction >= 1.0) {
        return TleFitError::invalid_input("epoch.fraction", "must be in [0, 1)");
    }
    // Equal epochs are refused as well as falling ones. Strict order keeps the time step in
    // seed_velocity above zero and lets resolve_epoch take the first and last samples as the ends
    // of the arc.
    if (previous != nullptr && !(dt_s(s.epoch, previous->epoch) > 0.0)) {
        return TleFitError::epochs_not_increasing(index);
    }
    const Vec3& r = s.position_teme_km;
    if (!finite3(r)) return TleFitError::invalid_input("position_teme_km", "must be finite");
    if (r[0] * r[0] + r[1] * r[1] + r[2] * r[2] == 0.0) {
        return TleFitError::invalid_input("position_teme_km", "magnitude must be positive");
    }
    if (s.velocity_teme_km_s && !finite3(*s.velocity_teme_km_s)) {
        return TleFitError::invalid_input("velocity_teme_km_s", "must be finite");
    }
    return std::nullopt;
}

std::optional<TleFitError> check_positive(const char* name, double value) {
    if (!std::isfinite(value)) return TleFitError::invalid_input(name, "must be finite");
    if (value <= 0.0) return TleFitError::invalid_input(name, "must be > 0");
    return std::nullopt;
}

// Validation of everything but the epoch selector, in the documented order.
std::optional<TleFitError> validate(std::span<const FitSample> samples, const FitConfig& config) {
    // Has to precede everything else: resolve_epoch takes the front and back sample, and
    // seed_velocity needs a neighbour.
    if (samples.size() < kNeeded) return TleFitError::arc_too_short(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (auto e = check_sample(samples[i], i == 0 ? nullptr : &samples[i - 1], i)) return e;
    }
    if (config.use_velocity) {
        // Velocities on no sample are accepted even when they were asked for, and fit_tle then
        // falls back to positions alone. Velocities on 4 of 5 samples are refused, since the
        // residual code reads them from each sample without a test. With use_velocity off, a
        // mixture is allowed.
        const auto with = std::count_if(samples.begin(), samples.end(),
                                        [](const FitSample& s) { return s.velocity_teme_km_s.has_value(); });
        if (with != 0 && static_cast<std::size_t>(with) != samples.size()) {
            return TleFitError::of(TleFitError::Kind::MixedVelocityPresence);
        }
    }
    if (config.weights) {
        if (config.weights->size() != samples.size()) {
            return TleFitError::invalid_input("weights", "length must match samples");
        }
        for (const double w : *config.weights) {
            if (auto e = check_positive("weights", w)) return e;
        }
    }
    if (config.velocity_weight_s) {
        if (auto e = check_positive("velocity_weight_s", *config.velocity_weight_s)) return e;
    }
    if (!std::isfinite(config.bstar_seed)) return TleFitError::invalid_input("bstar_seed", "must be finite");
    if (config.ftol) {
        if (auto e = check_positive("ftol", *config.ftol)) return e;
    }
    if (config.xtol) {
        if (auto e = check_positive("xtol", *config.xtol)) return e;
    }
    if (config.gtol) {
        if (auto e = check_positive("gtol", *config.gtol)) return e;
    }
    if (auto e = check_positive("f_scale", config.f_scale)) return e;
    if (config.max_nfev && *config.max_nfev == 0) return TleFitError::invalid_input("max_nfev", "must be positive");
    const TleMetadata& m = config.metadata;
    // Only encodability matters here and the encoded text is dropped; build_fit encodes the number
    // again. Testing it now avoids running a whole solve whose result could not be written as a
    // TLE.
    if (!tle::encode_catalog_number(m.catalog_number)) {
        return TleFitError::invalid_input("metadata.catalog_number",
                                          "must fit the five-character TLE catalog field (Alpha-5, at most 339999)");
    }
    if (m.classification != "U" && m.classification != "C" && m.classification != "S") {
        return TleFitError::invalid_input("metadata.classification", "must be U, C, or S");
    }
    // Keeps the later narrowing to 32 bits in build_fit free of loss.
    if (m.rev_at_epoch < std::numeric_limits<std::int32_t>::min() ||
        m.rev_at_epoch > std::numeric_limits<std::int32_t>::max()) {
        return TleFitError::invalid_input("metadata.rev_at_epoch", "must fit i32");
    }
    if (config.x_scale && config.x_scale->kind == kestrum::trf::XScale::Kind::Array) {
        const std::vector<double>& v = config.x_scale->values;
        // A scale sequence needs one entry for each solved parameter, so its length is 6, or 7
        // when drag is fitted.
        const std::size_t n = parameter_count(config.fit_bstar);
        if (v.size() != n) return TleFitError::invalid_input("x_scale", "length must match parameter count");
        for (const double s : v) {
            if (auto e = check_positive("x_scale", s)) return e;
        }
    }
    return std::nullopt;
}

// Prefers the sample's own velocity, even when velocities are not being fitted. Otherwise it
// divides a position difference by time, taking the neighbours on both sides inside the arc and
// one side at its ends: with last = 4, seed 2 uses samples 1 and 3, seed 0 uses 0 and 1, and seed
// 4 uses 3 and 4.
Vec3 seed_velocity(std::span<const FitSample> samples, std::size_t seed) {
    if (samples[seed].velocity_teme_km_s) return *samples[seed].velocity_teme_km_s;
    const std::size_t last = samples.size() - 1;
    const std::size_t a = seed == 0 ? 0 : (seed == last ? last - 1 : seed - 1);
    const std::size_t b = seed == 0 ? 1 : (seed == last ? last : seed + 1);
    const double dt = dt_s(samples[b].epoch, samples[a].epoch);
    Vec3 v{};
    for (int k = 0; k < 3; ++k) v[k] = (samples[b].position_teme_km[k] - samples[a].position_teme_km[k]) / dt;
    return v;
}

// The chart of the SGP4 state at the fit epoch of chart x, or nothing.
std::optional<std::array<double, 6>> evaluate_chart(std::span<const double> x, const FitConfig& config,
                                                    const ResolvedEpoch& epoch) {
    // Treats x as mean elements, runs SGP4 at the elements' own epoch and converts the resulting
    // position and velocity back to a chart. The difference between output and input is what
    // refine_seed corrects for. A failure at any stage gives nothing.
    const auto elements = chart_to_elements(x, config.fit_bstar, config.metadata.catalog_number, epoch.whole,
                                            epoch.fraction, config.bstar_seed);
    if (!elements) return std::nullopt;
    auto sat = Satellite::from_elements_with_opsmode(*elements, config.opsmode);
    if (!sat) return std::nullopt;
    auto p = sat->propagate_jd(epoch.whole, epoch.fraction);
    if (!p) return std::nullopt;
    const Vec3 r{p->position_km[0], p->position_km[1], p->position_km[2]};
    const Vec3 v{p->velocity_km_s[0], p->velocity_km_s[1], p->velocity_km_s[2]};
    auto c = chart_from_state(r, v);
    if (!c) return std::nullopt;
    return *c;
}

// Five components are plain differences, but the sixth is an angle and has to take the short way
// round, in (-pi, pi]. With target 0.1 and c 6.2 the plain difference is -6.1; adding pi gives
// -2.958, adding a full turn 3.325, and subtracting pi 0.183. Without this, a seed near the wrap
// would be moved by almost a whole revolution.
std::array<double, 6> correction(const std::array<double, 6>& target, const std::array<double, 6>& c) {
    std::array<double, 6> d{};
    for (int k = 0; k < 5; ++k) d[k] = target[k] - c[k];
    double w = std::fmod(target[5] - c[5] + kPi, kTwoPi);
    if (w <= 0.0) w += kTwoPi;
    d[5] = w - kPi;
    return d;
}

// Mixes rev/day, pure numbers and radians without weights, so the value serves only to compare one
// correction with another.
double norm6(const std::array<double, 6>& d) {
    double s = 0.0;
    for (const double v : d) s += v * v;
    return std::sqrt(s);
}

// At most two fixed-point corrections of the osculating seed through SGP4,
// so the solver starts near the mean elements. Returns the passes applied.
std::size_t refine_seed(std::vector<double>& x, const std::array<double, 6>& target, const FitConfig& config,
                        const ResolvedEpoch& epoch) {
    // Each pass adds target minus SGP4's answer to x: if the target mean motion is 15.50 and SGP4
    // returns 15.48, x[0] rises by 0.02. A candidate is written to x only after chart_to_elements
    // accepts it, so a failed pass leaves the last usable seed in place.
    const auto c = evaluate_chart(x, config, epoch);
    if (!c) return 0;
    const auto delta = correction(target, *c);
    std::vector<double> x1 = x;
    // Only the six orbital components move; a seventh drag component keeps its seed value.
    for (int k = 0; k < 6; ++k) x1[k] += delta[k];
    if (!chart_to_elements(x1, config.fit_bstar, config.metadata.catalog_number, epoch.whole, epoch.fraction,
                           config.bstar_seed)) {
        return 0;
    }
    // The first correction is kept from here on, even if SGP4 then fails at the new point; the
    // count returned in that case is 1.
    x = x1;
    const auto c1 = evaluate_chart(x1, config, epoch);
    if (!c1) return 1;
    const auto delta2 = correction(target, *c1);
    // A second correction larger than the first means the iteration is moving away from the
    // target, so the result of the first pass stands.
    if (norm6(delta2) > norm6(delta)) return 1;
    std::vector<double> x2 = x1;
    for (int k = 0; k < 6; ++k) x2[k] += delta2[k];
    if (!chart_to_elements(x2, config.fit_bstar, config.metadata.catalog_number, epoch.whole, epoch.fraction,
                           config.bstar_seed)) {
        return 1;
    }
    x = x2;
    return 2;
}

// A whole part on neither 0h nor 12h moved to the midnight-based pair
// (whole ending in .5, fraction in [0, 1)) part by part; the half-day shift
// alone would move such an epoch to the wrong time of day.
JulianDate midnight_pair(double w, double f) {
    // Sorts the whole part into three cases: at midnight (.5), at noon (.0), or anywhere else. The
    // tolerance also accepts a fraction just under 1, which is a whole number missed by rounding.
    const double frac_w = std::fabs(w - std::trunc(w));
    if (std::fabs(frac_w - 0.5) < 1e-9) return {w, f};
    if (frac_w < 1e-9 || frac_w > 1.0 - 1e-9) {
        // Half a day moves between the parts while the sum stays the same. (2460000.0, 0.75)
        // becomes (2460000.5, 0.25), and (2460000.0, 0.25) becomes (2459999.5, 0.75); the branch
        // keeps the fraction in [0, 1).
        if (f >= 0.5) return {w + 0.5, f - 0.5};
        return {w - 0.5, f + 0.5};
    }
    // For (2460000.3, 0.4) the preceding midnight is 2459999.5 and the fraction becomes 0.8 + 0.4
    // = 1.2. The floor then carries one day, giving (2460000.5, 0.2).
    const double w0 = std::floor(w - 0.5) + 0.5;
    double f0 = (w - w0) + f;
    double whole = w0;
    const double days = std::floor(f0);
    whole += days;
    f0 -= days;
    return {whole, f0};
}

// The day count starts at 1, so 0h on January 1 is day 1 and not day 0.
struct TleEpoch {
    std::int32_t year = 0;
    double day_of_year = 0.0;
};

TleEpoch tle_epoch(double whole, double fraction) {
    const JulianDate pair = midnight_pair(whole, fraction);
    const double w = pair.whole;
    const double f = pair.fraction;
    // The whole part ends in .5 here, so adding 0.5 gives the integer number of the civil day:
    // 2460000.5 becomes 2460001, which is 25 February 2023. Rounding, not truncating, absorbs the
    // small tolerance that midnight_pair lets through.
    const time::civil::CivilDate date =
        time::civil::civil_date_from_day_number(static_cast<std::int64_t>(std::round(w + 0.5)));
    const std::int64_t year = date.year;
    const std::int64_t month = date.month;
    const std::int64_t day = date.day;
    // The time of day is split into whole hours, whole minutes and remaining seconds, so that the
    // large part can be held as an exact integer and only the small remainder carries fractional
    // digits.
    const double s = f * 86400.0;
    const double hours = std::floor(s / 3600.0);
    const double minutes = std::floor((s - 3600.0 * hours) / 60.0);
    const double rest = s - 3600.0 * hours - 60.0 * minutes;
    static constexpr int kCumulative[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // The table holds the days before each month in a common year, and the leap day counts only
    // after February. 1 March 2024 gives 59 + 1 + 1 = 61.
    const std::int64_t ordinal = kCumulative[month - 1] + day + ((leap && month > 2) ? 1 : 0);
    const std::int64_t whole_seconds = ordinal * 86400 + static_cast<std::int64_t>(3600.0 * hours + 60.0 * minutes);
    return {static_cast<std::int32_t>(year), time::civil::days_from_seconds(whole_seconds, rest)};
}

// Holds unweighted sums over the samples; build_fit divides by the sample count and takes the
// roots.
struct PositionStats {
    double sum_sq = 0.0;
    double max = 0.0;
    Vec3 axes_sq{};
    double velocity_sq = 0.0;
};

// Measures a finished record against the samples without the fit's weights or penalty, so the
// results are plain km and km/s. Unlike the residual method, it returns the error if a sample
// cannot be propagated.
std::expected<PositionStats, Error> residual_stats(const ElsetRec& record, std::span<const FitSample> samples,
                                                   bool use_velocity) {
    PositionStats out;
    for (const FitSample& s : samples) {
        if (!std::isfinite(s.epoch.whole) || !std::isfinite(s.epoch.fraction)) {
            return std::unexpected(Error::invalid_input("julian_date", Sgp4InputErrorKind::NotFinite));
        }
        // SGP4 takes minutes from the record's own epoch. For a record read back from TLE text
        // that is the epoch as written there, so its rounding shows in the statistics too.
        const double t = dt_s(s.epoch.whole, s.epoch.fraction, record.jdsatepoch, record.jdsatepoch_fraction) / 60.0;
        // Each sample starts from a fresh copy, so nothing the propagator may write into its
        // record carries over to the next sample.
        ElsetRec copy = record;
        auto p = propagate_satrec(copy, t);
        if (!p) return std::unexpected(p.error());
        double d2 = 0.0;
        for (int k = 0; k < 3; ++k) {
            const double d = p->position_km[k] - s.position_teme_km[k];
            out.axes_sq[k] += d * d;
            d2 += d * d;
        }
        out.sum_sq += d2;
        // The maximum is of the distance, not of one axis: errors of 3, 4 and 0 km count as 5 km.
        out.max = std::max(out.max, std::sqrt(d2));
        if (use_velocity) {
            for (int k = 0; k < 3; ++k) {
                const double dv = p->velocity_km_s[k] - (*s.velocity_teme_km_s)[k];
                out.velocity_sq += dv * dv;
            }
        }
    }
    return out;
}

// Builds the output from the solver's final point. The record made from the full-precision
// elements gives the main statistics, and the one parsed back from the encoded lines shows what
// the TLE's limited digits cost. An error at any step ends the build, and no partial result is
// returned.
std::expected<TleFit, TleFitError> build_fit(const Sgp4FitProblem& problem, const FitConfig& config,
                                             const kestrum::trf::TrfResult& result, std::size_t passes) {
    const auto elements = chart_to_elements(result.x, problem.fit_bstar, problem.catalog_number, problem.epoch_whole,
                                            problem.epoch_fraction, problem.bstar_seed);
    if (!elements) return std::unexpected(TleFitError::of(TleFitError::Kind::SolutionInfeasible));
    auto record = init_satrec_from_elements(*elements, config.opsmode);
    if (!record) return std::unexpected(TleFitError::final_elements(record.error()));

    const TleEpoch epoch = tle_epoch(elements->epoch.whole, elements->epoch.fraction);
    auto catalog = tle::encode_catalog_number(problem.catalog_number);
    if (!catalog) return std::unexpected(TleFitError::tle_encode(catalog.error()));
    tle::TleElements tle;
    tle.catalog_number = *catalog;
    tle.classification = config.metadata.classification;
    tle.international_designator = config.metadata.international_designator;
    tle.ephemeris_type = 0;
    tle.elset_number = static_cast<std::int32_t>(config.metadata.element_set_number);
    tle.rev_number = static_cast<std::int32_t>(config.metadata.rev_at_epoch);
    tle.epoch_year = epoch.year;
    tle.epoch_day_of_year = epoch.day_of_year;
    tle.bstar = elements->bstar;
    tle.inclination_deg = elements->inclination_deg;
    tle.raan_deg = elements->right_ascension_deg;
    tle.eccentricity = elements->eccentricity;
    tle.arg_perigee_deg = elements->argument_of_perigee_deg;
    tle.mean_anomaly_deg = elements->mean_anomaly_deg;
    tle.mean_motion = elements->mean_motion_rev_per_day;
    auto lines = tle::encode(tle);
    if (!lines) return std::unexpected(TleFitError::tle_encode(lines.error()));
    // Reading the lines back also proves that they parse and initialise SGP4 before they are
    // handed out.
    auto reread = Satellite::from_tle_with_opsmode(lines->first, lines->second, config.opsmode);
    if (!reread) return std::unexpected(TleFitError::final_elements(reread.error()));

    const double count = static_cast<double>(problem.samples.size());
    auto fitted = residual_stats(*record, problem.samples, problem.use_velocity);
    if (!fitted) return std::unexpected(TleFitError::final_elements(fitted.error()));
    // Velocities are left out because only the position sum of this record is used.
    auto quantised = residual_stats(reread->record(), problem.samples, false);
    if (!quantised) return std::unexpected(TleFitError::final_elements(quantised.error()));

    FitStatistics stats;
    // Divides by the number of samples, not of coordinates, so the squares of the three axis
    // values add up to the square of the total position RMS.
    for (int k = 0; k < 3; ++k) stats.rms_position_axes_km[k] = std::sqrt(fitted->axes_sq[k] / count);
    stats.rms_position_km = std::sqrt(fitted->sum_sq / count);
    stats.max_position_km = fitted->max;
    if (problem.use_velocity) stats.rms_velocity_km_s = std::sqrt(fitted->velocity_sq / count);
    stats.tle_rms_position_km = std::sqrt(quantised->sum_sq / count);
    stats.cost = result.cost;
    stats.optimality = result.optimality;
    stats.nfev = result.nfev;
    stats.njev = result.njev;
    stats.status = result.status;
    stats.seed_refine_passes = passes;
    stats.bstar_observable = bstar_observable(result, problem.fit_bstar);

    TleFit fit;
    fit.elements = *elements;
    fit.omm = omm_from_fit(*elements, config.metadata);
    fit.stats = stats;
    // The lines can be moved out because their last reader, the parse above, is done.
    fit.line1 = std::move(lines->first);
    fit.line2 = std::move(lines->second);
    return fit;
}

}  // namespace

// ---- errors

TleFitError TleFitError::of(Kind kind) {
    // The named constructors below start from this one and fill the fields that belong to their
    // kind; the rest keep their defaults. A kind without details of its own, such as
    // EpochOutsideArc, is made by calling this directly.
    TleFitError e;
    e.kind = kind;
    return e;
}
TleFitError TleFitError::arc_too_short(std::size_t samples) {
    TleFitError e = of(Kind::ArcTooShort);
    e.samples = samples;
    e.needed = kNeeded;
    return e;
}
TleFitError TleFitError::invalid_input(const char* field, const char* reason) {
    TleFitError e = of(Kind::InvalidInput);
    e.field = field;
    e.reason = reason;
    return e;
}
TleFitError TleFitError::epochs_not_increasing(std::size_t index) {
    TleFitError e = of(Kind::EpochsNotIncreasing);
    e.index = index;
    return e;
}
TleFitError TleFitError::near_retrograde(double inclination_deg) {
    TleFitError e = of(Kind::InclinationNearRetrograde);
    e.inclination_deg = inclination_deg;
    return e;
}
TleFitError TleFitError::seed_propagation(std::size_t index, Error error) {
    TleFitError e = of(Kind::SeedPropagation);
    e.index = index;
    e.sgp4 = std::move(error);
    return e;
}
TleFitError TleFitError::solver(kestrum::trf::TrfError error) {
    TleFitError e = of(Kind::Solver);
    e.trf = std::move(error);
    return e;
}
TleFitError TleFitError::did_not_converge(TleFit fit) {
    TleFitError e = of(Kind::DidNotConverge);
    // The complete fit travels inside the error, so a caller can still use the best point found.
    e.fit.emplace(std::move(fit));
    return e;
}
TleFitError TleFitError::final_elements(Error error) {
    TleFitError e = of(Kind::FinalElements);
    e.sgp4 = std::move(error);
    return e;
}
TleFitError TleFitError::tle_encode(tle::TleError error) {
    TleFitError e = of(Kind::TleEncode);
    e.tle = std::move(error);
    return e;
}

std::string TleFitError::display() const {
    // Prints the fields that belong to the kind and appends the nested SGP4, solver or TLE error's
    // own text where there is one.
    switch (kind) {
        case Kind::ArcTooShort: return fmt::format("fit arc has {} samples; need at least {}", samples, needed);
        case Kind::InvalidInput: return fmt::format("fit input invalid: {}: {}", field, reason);
        case Kind::EpochsNotIncreasing:
            return fmt::format("sample epochs must be strictly increasing (violation at index {})", index);
        case Kind::EpochOutsideArc: return "requested epoch lies outside the sample arc";
        case Kind::MixedVelocityPresence: return "velocities must be present on every sample or on none";
        case Kind::NotElliptical: return "target arc is not elliptical (ecc >= 1 at the seed epoch)";
        case Kind::InclinationNearRetrograde:
            return fmt::format("seed inclination {} deg is too close to retrograde-equatorial", inclination_deg);
        case Kind::SeedPropagation:
            return fmt::format("seed elements cannot propagate the arc at sample {}: {}", index, sgp4.display());
        case Kind::Solver: return "solver error: " + trf.text();
        case Kind::SolutionInfeasible: return "solver stopped at an infeasible point";
        case Kind::DidNotConverge:
            return "evaluation budget exhausted before convergence (best-effort result attached)";
        case Kind::FinalElements: return "fitted elements failed final validation: " + sgp4.display();
        case Kind::TleEncode: return "fitted TLE failed encoding: " + tle.display();
    }
    return {};
}

// ---- pieces

std::size_t nearest_sample(std::span<const FitSample> samples, double whole, double fraction) {
    // Scans all samples and replaces the best only on a strictly smaller distance, so of two
    // samples 30 s either side of the instant the earlier one wins. An empty span would give index
    // 0, which callers must not use.
    std::size_t best = 0;
    double best_dt = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double d = std::fabs(dt_s(samples[i].epoch.whole, samples[i].epoch.fraction, whole, fraction));
        if (d < best_dt) {
            best = i;
            best_dt = d;
        }
    }
    return best;
}

// Returns the fit epoch with the index of the sample that seeds the solver. Every choice but an
// explicit Julian date lands on a sample, so epoch and seed time then agree. It relies on a
// non-empty arc in time order.
std::expected<ResolvedEpoch, TleFitError> resolve_epoch(std::span<const FitSample> samples, const FitEpoch& epoch) {
    const auto at = [&](std::size_t i) { return ResolvedEpoch{samples[i].epoch.whole, samples[i].epoch.fraction, i}; };
    switch (epoch.kind) {
        case FitEpoch::Kind::First: return at(0);
        case FitEpoch::Kind::Last: return at(samples.size() - 1);
        case FitEpoch::Kind::Sample:
            if (epoch.index >= samples.size()) {
                return std::unexpected(TleFitError::invalid_input("epoch", "sample index out of bounds"));
            }
            return at(epoch.index);
        case FitEpoch::Kind::Midpoint: {
            const JulianDate& first = samples.front().epoch;
            // Half the arc is added to the first epoch's fraction and whole days are carried. From
            // (2460000.5, 0.75) to (2460001.5, 0.25) the half span is 0.25 day, the sum is 1.0,
            // and the midpoint becomes (2460001.5, 0.0). The sample nearest to it is used, not the
            // midpoint itself.
            const double d = dt_s(samples.back().epoch, first) * 0.5 / 86400.0;
            const double m = first.fraction + d;
            const double fm = std::floor(m);
            return at(nearest_sample(samples, first.whole + fm, m - fm));
        }
        case FitEpoch::Kind::Jd: {
            if (!std::isfinite(epoch.whole)) {
                return std::unexpected(TleFitError::invalid_input("epoch.whole", "must be finite"));
            }
            if (!std::isfinite(epoch.fraction)) {
                return std::unexpected(TleFitError::invalid_input("epoch.fraction", "must be finite"));
            }
            if (epoch.fraction < 0.0 || epoch.fraction >= 1.0) {
                return std::unexpected(TleFitError::invalid_input("epoch.fraction", "must be in [0, 1)"));
            }
            const JulianDate& first = samples.front().epoch;
            const JulianDate& last = samples.back().epoch;
            // Both ends of the arc are allowed; only an epoch strictly before the first or after
            // the last sample is refused.
            if (dt_s(epoch.whole, epoch.fraction, first.whole, first.fraction) < 0.0 ||
                dt_s(last.whole, last.fraction, epoch.whole, epoch.fraction) < 0.0) {
                return std::unexpected(TleFitError::of(TleFitError::Kind::EpochOutsideArc));
            }
            // The requested instant is kept exactly. The nearest sample only supplies the seed
            // state, and fit_tle moves that state's mean longitude across the gap.
            return ResolvedEpoch{epoch.whole, epoch.fraction, nearest_sample(samples, epoch.whole, epoch.fraction)};
        }
    }
    return at(0);
}

// Converts a state to mean motion in rev/day, e cos and e sin of the longitude of perigee,
// tan(i/2) sin and cos of the node, and mean longitude. These stay defined for circular and
// equatorial orbits, where perigee or node has no direction. Unbound or non-finite orbits are
// reported as not elliptical.
std::expected<std::array<double, 6>, TleFitError> chart_from_state(const Vec3& position_km, const Vec3& velocity_km_s) {
    const auto not_elliptical = std::unexpected(TleFitError::of(TleFitError::Kind::NotElliptical));
    const auto coe = elements::rv2coe(position_km, velocity_km_s, kMuWgs72);
    if (!coe) return not_elliptical;
    const double a = coe->a;
    const double e = coe->ecc;
    if (!std::isfinite(e) || e < 0.0 || e >= 1.0 || !std::isfinite(a) || a <= 0.0) return not_elliptical;
    double anomaly = coe->nu;
    double argp = coe->argp;
    double raan = coe->raan;
    // For degenerate orbits the undefined angles are set to zero and their share goes into one
    // that exists, such as the argument of latitude for a circular inclined orbit. The chart uses
    // sums of these angles, so the mean longitude is not lost.
    switch (coe->orbit_type) {
        case elements::OrbitType::EllipticalInclined: break;
        case elements::OrbitType::EllipticalEquatorial:
            argp = coe->lonper;
            raan = 0.0;
            break;
        case elements::OrbitType::CircularInclined:
            anomaly = coe->arglat;
            argp = 0.0;
            break;
        case elements::OrbitType::CircularEquatorial:
            anomaly = coe->truelon;
            argp = 0.0;
            raan = 0.0;
            break;
    }
    if (!std::isfinite(anomaly) || !std::isfinite(argp) || !std::isfinite(raan) || !std::isfinite(coe->incl)) {
        return not_elliptical;
    }
    const auto ecc_anomaly = anomaly::true_to_eccentric(anomaly, e);
    if (!ecc_anomaly || !std::isfinite(*ecc_anomaly)) return not_elliptical;
    double big_e = *ecc_anomaly;
    double mean = 0.0;
    if (e <= 0.99999999) {
        big_e = reduce(big_e, kTwoPi);
        // Kepler's equation: with e = 0.1 and an eccentric anomaly of pi/2, the mean anomaly is
        // 1.5708 - 0.1 = 1.4708.
        mean = reduce(big_e - e * std::sin(big_e), kTwoPi);
    } else {
        mean = big_e + big_e * big_e * big_e / 3.0;
    }
    const double lonper = argp + raan;
    const double t = std::tan(coe->incl / 2.0);
    // The root gives rad/s, and the factors turn it into rev/day: a = 7000 km gives about 14.82.
    return std::array<double, 6>{std::sqrt(kMuWgs72 / (a * a * a)) * 86400.0 / kTwoPi,
                                 e * std::cos(lonper),
                                 e * std::sin(lonper),
                                 t * std::sin(raan),
                                 t * std::cos(raan),
                                 reduce(lonper + mean, kTwoPi)};
}

// Inverts chart_from_state and serves as the single test of whether a point is feasible: the seed,
// its refinements, the solver's trials and the final solution all pass through it. Nothing is
// returned for a wrong length, a non-finite value, a mean motion not above zero or an eccentricity
// of 0.999 or more.
std::optional<ElementSet> chart_to_elements(std::span<const double> x, bool fit_bstar, std::uint32_t catalog_number,
                                            double epoch_whole, double epoch_fraction, double bstar_seed) {
    if (x.size() != parameter_count(fit_bstar)) return std::nullopt;
    for (const double v : x) {
        if (!std::isfinite(v)) return std::nullopt;
    }
    const double n = x[0];
    const double e = std::hypot(x[1], x[2]);
    if (!(n > 0.0) || !(e < 0.999)) return std::nullopt;
    // The solver works with drag in units of 1e-4, so x[6] = 0.5 means 5e-5. Without a drag
    // parameter the seed value is used unchanged.
    const double bstar = fit_bstar ? 1e-4 * x[6] : bstar_seed;
    if (!std::isfinite(bstar)) return std::nullopt;
    // When both components are zero, atan2 returns 0, so a circular or equatorial orbit gets a
    // definite angle instead of a failure.
    const double lonper = std::atan2(x[2], x[1]);
    const double raan = std::atan2(x[3], x[4]);
    ElementSet out;
    out.epoch = {epoch_whole, epoch_fraction};
    out.bstar = bstar;
    out.mean_motion_dot = 0.0;
    out.mean_motion_double_dot = 0.0;
    out.catalog_number = catalog_number;
    out.eccentricity = e;
    // Undoes tan(i/2): a node vector of length 1 gives 90 degrees.
    out.inclination_deg = 2.0 * std::atan(std::hypot(x[3], x[4])) * kDeg;
    out.right_ascension_deg = reduce(raan * kDeg, 360.0);
    // A perigee longitude of 10 and a node of 350 degrees differ by -340, which reduces to 20. The
    // solver may also let x[5] run past a full turn, and the same reduction brings the mean
    // anomaly back into range.
    out.argument_of_perigee_deg = reduce((lonper - raan) * kDeg, 360.0);
    out.mean_anomaly_deg = reduce((x[5] - lonper) * kDeg, 360.0);
    out.mean_motion_rev_per_day = n;
    return out;
}

// Tells whether the data constrain drag, by comparing the length of the last Jacobian column with
// the longest column. A fit without a drag parameter is never observable, and neither is a
// Jacobian that is empty or not a whole number of rows.
bool bstar_observable(const kestrum::trf::TrfResult& result, bool fit_bstar) {
    if (!fit_bstar) return false;
    const std::size_t n = result.x.size();
    const std::size_t total = result.jac.size();
    if (n == 0 || total == 0 || total % n != 0) return false;
    std::vector<double> sq(n, 0.0);
    // The Jacobian is stored row by row, so the index modulo n is the column.
    for (std::size_t i = 0; i < total; ++i) sq[i % n] += result.jac[i] * result.jac[i];
    double max = 0.0;
    for (double& s : sq) {
        s = std::sqrt(s);
        max = std::max(max, s);
    }
    // The first test avoids dividing by zero when all columns vanish. With a longest column of 2e4
    // and a drag column of 0.1 the ratio is 5e-6, below the limit, and drag counts as
    // unobservable.
    return max > 0.0 && sq[n - 1] / max >= 1e-5;
}

namespace {

// Rewrites a TLE-style designator with a four-digit year: 98067A becomes 1998-067A. Two-digit
// years below 57 belong to the 2000s. Text that does not start with five digits passes through
// trimmed, and blank text gives no identifier.
std::optional<std::string> object_id(std::string_view designator) {
    const auto is_space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (!designator.empty() && is_space(designator.front())) designator.remove_prefix(1);
    while (!designator.empty() && is_space(designator.back())) designator.remove_suffix(1);
    if (designator.empty()) return std::nullopt;
    const bool digits =
        designator.size() >= 5 && std::all_of(designator.begin(), designator.begin() + 5,
                                              [](char c) { return c >= '0' && c <= '9'; });
    if (!digits) return std::string(designator);
    const int v = (designator[0] - '0') * 10 + (designator[1] - '0');
    return fmt::format("{:04}-{}{}", v < 57 ? 2000 + v : 1900 + v, designator.substr(2, 3), designator.substr(5));
}

}  // namespace

omm::Omm omm_from_fit(const ElementSet& elements, const TleMetadata& metadata) {
    omm::Omm o;
    o.ccsds_omm_vers = "3.0";
    o.object_name = metadata.object_name;
    o.object_id = object_id(metadata.international_designator);
    o.center_name = "EARTH";
    o.ref_frame = "TEME";
    o.time_system = "UTC";
    o.mean_element_theory = "SGP4";
    // The civil epoch of the midnight-based pair; the exact pair rides along.
    const JulianDate civil = midnight_pair(elements.epoch.whole, elements.epoch.fraction);
    o.epoch = omm::OmmEpoch::from_sgp4_julian_date(civil.whole, civil.fraction);
    // The pair used by the fit is stored unshifted, so a reader of the record can start SGP4 from
    // the very same two doubles.
    o.exact_sgp4_epoch = std::pair{elements.epoch.whole, elements.epoch.fraction};
    o.mean_motion = elements.mean_motion_rev_per_day;
    o.eccentricity = elements.eccentricity;
    o.inclination_deg = elements.inclination_deg;
    o.ra_of_asc_node_deg = elements.right_ascension_deg;
    o.arg_of_pericenter_deg = elements.argument_of_perigee_deg;
    o.mean_anomaly_deg = elements.mean_anomaly_deg;
    o.ephemeris_type = 0;
    o.classification_type = metadata.classification;
    o.norad_cat_id = metadata.catalog_number;
    o.element_set_no = static_cast<std::int32_t>(metadata.element_set_number);
    o.rev_at_epoch = metadata.rev_at_epoch;
    o.bstar = elements.bstar;
    o.mean_motion_dot = 0.0;
    o.mean_motion_ddot = 0.0;
    o.quantize_tle_derived_fields = false;
    return o;
}

// Gives three weighted position differences per sample, followed by three velocity differences
// when those are fitted. The method is const yet records in the failed flag whether this latest
// call had to use the penalty.
void Sgp4FitProblem::residual(std::span<const double> x, std::vector<double>& out) const {
    // Also between the columns of a finite-difference Jacobian, each a pass
    // over every sample.
    interrupt::poll();
    out.clear();
    const std::size_t per = use_velocity ? 6 : 3;
    const auto penalty = [&] {
        // Replaces whatever was already appended, so a failure at the last sample still gives a
        // vector of the full length, as the solver expects the same count at each call.
        out.assign(per * samples.size(), kPenalty);
        failed = true;
    };
    const auto elements = chart_to_elements(x, fit_bstar, catalog_number, epoch_whole, epoch_fraction, bstar_seed);
    if (!elements) return penalty();
    const auto record = init_satrec_from_elements(*elements, opsmode);
    if (!record) return penalty();
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const FitSample& s = samples[i];
        const double t =
            dt_s(s.epoch.whole, s.epoch.fraction, record->jdsatepoch, record->jdsatepoch_fraction) / 60.0;
        if (!std::isfinite(s.epoch.whole) || !std::isfinite(s.epoch.fraction) || !std::isfinite(t)) return penalty();
        ElsetRec copy = *record;
        const auto p = propagate_satrec(copy, t);
        if (!p) return penalty();
        // The weight multiplies the residual before squaring, so under the linear loss a weight of
        // 2 makes a sample count four times in the cost.
        const double w = weights[i];
        for (int k = 0; k < 3; ++k) out.push_back(w * (p->position_km[k] - s.position_teme_km[k]));
        if (use_velocity) {
            // The velocity weight is in seconds and turns km/s into km, which lets both kinds of
            // residual share one sum of squares.
            const double wv = w * velocity_weight_s;
            for (int k = 0; k < 3; ++k) out.push_back((p->velocity_km_s[k] - (*s.velocity_teme_km_s)[k]) * wv);
        }
    }
    failed = false;
}

// ---- the fit

std::expected<TleFit, TleFitError> fit_tle(std::span<const FitSample> samples, const FitConfig& config) {
    // Runs the whole fit, and the order matters: validation protects the indexing below, the seed
    // is proven over the arc before the solver starts, and the solution is evaluated again before
    // it is packaged.
    if (auto e = validate(samples, config)) return std::unexpected(std::move(*e));
    const auto epoch = resolve_epoch(samples, config.epoch);
    if (!epoch) return std::unexpected(epoch.error());
    const bool use_velocity =
        config.use_velocity && std::any_of(samples.begin(), samples.end(),
                                           [](const FitSample& s) { return s.velocity_teme_km_s.has_value(); });

    const FitSample& seed = samples[epoch->seed_index];
    const auto c0 = chart_from_state(seed.position_teme_km, seed_velocity(samples, epoch->seed_index));
    if (!c0) return std::unexpected(c0.error());
    std::array<double, 6> target = *c0;
    // Carries the seed's mean longitude from the sample time to the fit epoch at its mean motion:
    // 15 rev/day over 60 s adds about 0.0654 rad. The other five components are taken as constant.
    // If the epoch is the sample's own, the shift is zero.
    target[5] = reduce((*c0)[5] + ((*c0)[0] * kTwoPi / 86400.0) *
                                      dt_s(epoch->whole, epoch->fraction, seed.epoch.whole, seed.epoch.fraction),
                       kTwoPi);
    const double seed_incl = 2.0 * std::atan(std::hypot((*c0)[3], (*c0)[4])) * kDeg;
    // The chart's tan(i/2) grows without bound towards 180 degrees; at 179.5 it is already about
    // 229.
    if (seed_incl >= 179.5) return std::unexpected(TleFitError::near_retrograde(seed_incl));
    std::vector<double> x(target.begin(), target.end());
    // The inverse of the scaling in chart_to_elements, so the seed drag survives the round trip.
    if (config.fit_bstar) x.push_back(config.bstar_seed / 1e-4);
    const std::size_t passes = refine_seed(x, target, config, *epoch);

    const auto seed_elements = chart_to_elements(x, config.fit_bstar, config.metadata.catalog_number, epoch->whole,
                                                 epoch->fraction, config.bstar_seed);
    if (!seed_elements) return std::unexpected(TleFitError::of(TleFitError::Kind::NotElliptical));
    auto seed_sat = Satellite::from_elements_with_opsmode(*seed_elements, config.opsmode);
    if (!seed_sat) return std::unexpected(TleFitError::seed_propagation(0, seed_sat.error()));
    // Propagates the seed to every sample, so that a bad seed is reported with the sample's index
    // instead of leaving the solver to start on a flat penalty.
    for (std::size_t i = 0; i < samples.size(); ++i) {
        auto p = seed_sat->propagate_jd(samples[i].epoch.whole, samples[i].epoch.fraction);
        if (!p) return std::unexpected(TleFitError::seed_propagation(i, p.error()));
    }

    Sgp4FitProblem problem;
    problem.weights = config.weights.value_or(std::vector<double>(samples.size(), 1.0));
    problem.samples = samples;
    problem.epoch_whole = epoch->whole;
    problem.epoch_fraction = epoch->fraction;
    problem.bstar_seed = config.bstar_seed;
    // The default is the inverse of the mean motion in rad/s, taken from the refined seed. At 15
    // rev/day that is about 917 s, so an error of 0.001 km/s weighs as much as 0.917 km. The
    // feasibility check above has already ensured that x[0] is positive.
    problem.velocity_weight_s = config.velocity_weight_s.value_or(1.0 / (x[0] * kTwoPi / 86400.0));
    problem.catalog_number = config.metadata.catalog_number;
    problem.opsmode = config.opsmode;
    problem.fit_bstar = config.fit_bstar;
    problem.use_velocity = use_velocity;

    kestrum::trf::TrfOptions options;
    options.max_nfev = config.max_nfev;
    // Scaling by Jacobian column norms is the default here, unlike in the solver's own options,
    // because the parameters have different units and sizes.
    options.x_scale = config.x_scale.value_or(kestrum::trf::XScale::jac());
    options.ftol = config.ftol.value_or(1e-8);
    options.xtol = config.xtol.value_or(1e-8);
    options.gtol = config.gtol.value_or(1e-10);
    options.f_scale = config.f_scale;
    options.loss = config.loss;
    const kestrum::trf::NativeThinSvd numerics;
    auto result = kestrum::model::solve_model_with(problem, x, numerics, options);
    if (!result) return std::unexpected(TleFitError::solver(std::move(result.error())));

    std::vector<double> scratch;
    scratch.reserve((use_velocity ? 6 : 3) * samples.size());
    // The flag describes the last point evaluated, which need not be the accepted solution: it may
    // be a rejected step or a finite-difference probe. Evaluating the solution itself makes the
    // flag refer to it.
    problem.residual(result->x, scratch);
    if (problem.failed) return std::unexpected(TleFitError::of(TleFitError::Kind::SolutionInfeasible));

    auto fit = build_fit(problem, config, *result, passes);
    if (!fit) return std::unexpected(std::move(fit.error()));
    // Status 0 means that the evaluation budget ran out. The test comes after build_fit because
    // the error carries the finished fit; the other statuses return it as a success.
    if (fit->stats.status == 0) return std::unexpected(TleFitError::did_not_converge(std::move(*fit)));
    return fit;
}

}  // namespace veldrian_core::astro::sgp4::fit
