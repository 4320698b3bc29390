/*
 * Refuses bad numbers before they reach a PPP solve or leave it, and holds the small calculations
 * the solves share. The validators are built from a few scalar, vector, map and matrix checks in
 * the unnamed namespace, and the first refusal met is returned unchanged, so the order of the
 * checks decides which field gets reported. The boundary validators check epochs, then the
 * starting state or solution, then the configuration. Later steps lean on what they establish:
 * clock interpolation needs the ascending epochs that the range correction check enforces, and the
 * elevation mask ends by running the redundancy test on what it kept. No state is kept between
 * calls.
 */
#include "ppp/checks.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include "interrupt/interrupt.hpp"
#include "observables/predict.hpp"
#include "spp/coverage.hpp"

namespace veldrian_core::ppp {

namespace {

constexpr std::string_view kNotFinite = "not finite";
constexpr std::string_view kNotPositive = "not positive";
constexpr std::string_view kNegative = "negative";
constexpr std::string_view kOutOfRange = "out of range";

// Returns a bare std::unexpected and not a CheckResult, so the same helper also serves functions
// whose success value is a double or a vector of epochs.
std::unexpected<FloatSolveError> refuse(std::string_view field, std::string_view reason) {
    return std::unexpected(FloatSolveError::invalid_input(field, reason));
}

CheckResult finite(double v, std::string_view field) {
    if (!std::isfinite(v)) return refuse(field, kNotFinite);
    return {};
}

// Zero counts as a failure here, negative zero included. The finiteness test comes first, so NaN
// and infinity are reported as not finite and never as a sign problem.
CheckResult finite_positive(double v, std::string_view field) {
    if (!std::isfinite(v)) return refuse(field, kNotFinite);
    if (!(v > 0.0)) return refuse(field, kNotPositive);
    return {};
}

// Zero passes, and so does negative zero, because -0.0 < 0.0 is false.
CheckResult finite_not_negative(double v, std::string_view field) {
    if (!std::isfinite(v)) return refuse(field, kNotFinite);
    if (v < 0.0) return refuse(field, kNegative);
    return {};
}

CheckResult finite3(const Vec3& v, std::string_view field) {
    for (double x : v) {
        if (!std::isfinite(x)) return refuse(field, kNotFinite);
    }
    return {};
}

// Works on any map whose values are doubles; an empty map passes. The refusal carries the field
// label only, so the key of the offending entry is not reported.
template <typename Map>
CheckResult finite_values(const Map& map, std::string_view field) {
    for (const auto& [key, v] : map) {
        if (!std::isfinite(v)) return refuse(field, kNotFinite);
    }
    return {};
}

template <typename Map>
CheckResult finite_vectors(const Map& map, std::string_view field) {
    for (const auto& [key, v] : map) {
        if (auto r = finite3(v, field); !r) return r;
    }
    return {};
}

// Gregorian rule: 2024 and 2000 are leap years, 1900 is not.
bool leap_year(std::int32_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The month must already be within 1 to 12, since it indexes the table directly; validate_civil
// tests that range first.
int month_length(std::int32_t year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && leap_year(year) ? 29 : kDays[month - 1];
}

// Accepts years 0 to 9999 and real calendar days only: 2023-02-29 is refused, 2024-02-29 passes. A
// non-finite second is reported before any date error.
CheckResult validate_civil(const CivilTime& c) {
    constexpr std::string_view kField = "civil datetime";
    if (!std::isfinite(c.second)) return refuse(kField, kNotFinite);
    // The order of these tests matters: the month range is settled before month_length runs, and
    // short-circuiting keeps a month such as 13 from reading past its table.
    if (c.year < 0 || c.year > 9999 || c.month < 1 || c.month > 12 || c.day < 1 ||
        c.day > month_length(c.year, c.month)) {
        return refuse(kField, "invalid civil date");
    }
    // Seconds form a half-open range, so 59.999 passes and 60.0 is refused, which also rules out a
    // leap second written as 23:59:60.
    if (c.hour > 23 || c.minute > 59 || !(c.second >= 0.0) || !(c.second < 60.0)) {
        return refuse(kField, "invalid civil time");
    }
    return {};
}

// The tolerance is absolute for small entries and relative for large ones. Entries of magnitude 1
// or less may differ by 1e-10, while a pair near 2000 may differ by about 2e-7, which leaves room
// for rounding in the products that built the matrix.
bool symmetric_pair(double a, double b) {
    return std::fabs(a - b) <= 1e-10 * std::max({1.0, std::fabs(a), std::fabs(b)});
}

// A covariance diagonal: positive when strict, else not negative.
CheckResult check_diagonal(double v, std::string_view label, bool strict) {
    // Written as a negated comparison so that NaN fails too. The non-strict test below would let
    // NaN through, so callers run finite_matrix before this.
    if (strict && !(v > 0.0)) return refuse(label, kNotPositive);
    if (!strict && v < 0.0) return refuse(label, kNegative);
    return {};
}

template <std::size_t N>
CheckResult finite_matrix(const std::array<std::array<double, N>, N>& m, std::string_view label) {
    for (const auto& row : m) {
        for (double v : row) {
            if (!std::isfinite(v)) return refuse(label, kNotFinite);
        }
    }
    return {};
}

// The 2x2 counterpart of validate_covariance_matrix, with the fixed reason "symmetric" in place of
// a frame suffix. Finiteness of the whole matrix is settled first, because the later comparisons
// assume it.
CheckResult check_gradient_covariance(const Mat2& m, std::string_view label, bool strict) {
    if (auto r = finite_matrix(m, label); !r) return r;
    if (auto r = check_diagonal(m[0][0], label, strict); !r) return r;
    if (!symmetric_pair(m[0][1], m[1][0])) return refuse(label, "symmetric");
    return check_diagonal(m[1][1], label, strict);
}

// The solution checks shared by the float output and the fixed entry.
CheckResult check_solution_values(const FloatSolution& s) {
    if (auto r = finite3(s.position_m, "ppp float_solution position_m"); !r) return r;
    constexpr std::string_view kScaled = "ppp float_solution position_covariance";
    constexpr std::string_view kFormal = "ppp float_solution formal_position_covariance";
    // The scaled covariances may hold zeros on the diagonal; the formal ones below, and the
    // temporal ones further down, must be strictly positive there.
    if (auto r = validate_covariance_matrix(s.position_covariance_ecef_m2, kScaled, "ecef_m2", false); !r) return r;
    if (auto r = validate_covariance_matrix(s.position_covariance_enu_m2, kScaled, "enu_m2", false); !r) return r;
    if (auto r = validate_covariance_matrix(s.formal_position_covariance_ecef_m2, kFormal, "ecef_m2", true); !r) {
        return r;
    }
    if (auto r = validate_covariance_matrix(s.formal_position_covariance_enu_m2, kFormal, "enu_m2", true); !r) {
        return r;
    }
    if (auto r = finite_not_negative(s.posterior_variance_factor, "ppp float_solution posterior_variance_factor"); !r) {
        return r;
    }
    if (auto r = finite_not_negative(s.position_covariance_scale_factor,
                                     "ppp float_solution position_covariance_scale_factor");
        !r) {
        return r;
    }
    if (auto r = validate_position_covariance(s.temporal_position_covariance_ecef_m2,
                                              s.temporal_position_covariance_enu_m2);
        !r) {
        return r;
    }
    if (auto r = finite_not_negative(s.temporal_position_covariance_scale_factor,
                                     "ppp float_solution temporal_position_covariance_scale_factor");
        !r) {
        return r;
    }
    if (auto r = validate_temporal_correlation(s.temporal_correlation); !r) return r;
    for (double c : s.epoch_clocks_m) {
        if (auto r = finite(c, "ppp float_solution epoch_clocks_m"); !r) return r;
    }
    if (auto r = finite_values(s.ambiguities_m, "ppp float_solution ambiguities_m"); !r) return r;
    if (auto r = finite_values(s.residual_ionosphere_m, "ppp float_solution residual_ionosphere_m"); !r) return r;
    // A solution without a zenith delay estimate is valid; only a value that is present is
    // checked.
    if (s.ztd_residual_m) {
        if (auto r = finite(*s.ztd_residual_m, "ppp float_solution ztd_residual_m"); !r) return r;
    }
    if (auto r = validate_optional_tropo_gradient_solution(s); !r) return r;
    for (const FloatResidual& row : s.residuals_m) {
        // Residuals may have either sign, so finiteness is all that is asked of them; the RMS
        // values below must also not be negative.
        if (auto r = finite(row.code_m, "ppp float_solution residual code_m"); !r) return r;
        if (auto r = finite(row.phase_m, "ppp float_solution residual phase_m"); !r) return r;
        if (auto r = finite(row.code_weight, "ppp float_solution residual code_weight"); !r) return r;
        if (auto r = finite(row.phase_weight, "ppp float_solution residual phase_weight"); !r) return r;
    }
    if (auto r = finite_not_negative(s.code_rms_m, "ppp float_solution code_rms_m"); !r) return r;
    if (auto r = finite_not_negative(s.phase_rms_m, "ppp float_solution phase_rms_m"); !r) return r;
    return finite_not_negative(s.weighted_rms_m, "ppp float_solution weighted_rms_m");
}

// One observation holds both a code and a phase measurement, so this is half the number of
// measurement rows. observation_shortfall relies on that when it halves the unknowns.
std::uint64_t observation_count(std::span<const FloatEpoch> epochs) {
    std::uint64_t n = 0;
    for (const FloatEpoch& e : epochs) n += e.observations.size();
    return n;
}

}  // namespace

// Asks only that the observation values are finite. A zero or negative code range passes here and
// is refused by observation_transmit_epoch_j2000_s when the range is used.
CheckResult validate_epoch(const FloatEpoch& epoch) {
    if (auto r = validate_civil(epoch.civil); !r) return r;
    if (auto r = finite(epoch.jd_whole, "ppp epoch jd_whole"); !r) return r;
    if (auto r = finite(epoch.jd_fraction, "ppp epoch jd_fraction"); !r) return r;
    if (auto r = finite(epoch.t_rx_j2000_s, "ppp epoch t_rx_j2000_s"); !r) return r;
    for (const FloatObservation& o : epoch.observations) {
        if (auto r = finite(o.code_m, "ppp observation code_m"); !r) return r;
        if (auto r = finite(o.phase_m, "ppp observation phase_m"); !r) return r;
        if (auto r = finite(o.freq1_hz, "ppp observation freq1_hz"); !r) return r;
        if (auto r = finite(o.freq2_hz, "ppp observation freq2_hz"); !r) return r;
    }
    return {};
}

// Refusals are built with invalid_option and not through refuse, so a bad setting can be told
// apart from bad data.
CheckResult validate_float_solve_options(const FloatSolveOptions& o) {
    auto option = [](std::string_view field, std::string_view reason) {
        return std::unexpected(FloatSolveError::invalid_option(field, reason));
    };
    if (o.max_iterations == 0) return option("max_iterations", "must be positive");
    // The cap is inclusive: 10000 iterations pass, 10001 are refused.
    if (o.max_iterations > 10000) return option("max_iterations", "exceeds the PPP iteration cap");
    const std::pair<std::string_view, double> tolerances[] = {{"position_tolerance_m", o.position_tolerance_m},
                                                              {"clock_tolerance_m", o.clock_tolerance_m},
                                                              {"ambiguity_tolerance_m", o.ambiguity_tolerance_m},
                                                              {"ztd_tolerance_m", o.ztd_tolerance_m}};
    for (const auto& [name, v] : tolerances) {
        if (!std::isfinite(v)) return option(name, "must be finite");
        // A tolerance of zero is refused along with negative ones.
        if (!(v > 0.0)) return option(name, "must be positive");
    }
    return {};
}

// The receiver antenna and satellite clock parts are optional and skipped when absent; the lookup
// maps are always checked, and empty ones pass.
CheckResult validate_range_corrections(const RangeCorrections& c) {
    if (c.receiver_antenna) {
        const ReceiverAntennaOptions& a = *c.receiver_antenna;
        if (auto r = finite_positive(a.freq1_hz, "ppp receiver antenna freq1_hz"); !r) return r;
        if (auto r = finite_positive(a.freq2_hz, "ppp receiver antenna freq2_hz"); !r) return r;
        if (a.freq1_hz == a.freq2_hz) return refuse("ppp receiver antenna frequency pair", "must differ");
        for (const ReceiverAntennaFrequency& f : a.frequencies) {
            if (auto r = finite3(f.pco_m, "ppp receiver antenna pco_m"); !r) return r;
            for (const PcvSample& s : f.pcv_samples) {
                // A sample may come without an azimuth, so the angle is tested only when present.
                if (s.azimuth_deg) {
                    if (auto r = finite(*s.azimuth_deg, "ppp receiver antenna pcv azimuth_deg"); !r) return r;
                }
                constexpr std::string_view kZenith = "ppp receiver antenna pcv zenith_deg";
                if (auto r = finite(s.zenith_deg, kZenith); !r) return r;
                if (s.zenith_deg < 0.0 || s.zenith_deg > 180.0) return refuse(kZenith, kOutOfRange);
                if (auto r = finite(s.value_m, "ppp receiver antenna pcv value_m"); !r) return r;
            }
        }
    }
    if (c.satellite_clock) {
        constexpr std::string_view kEpoch = "ppp satellite clock epoch_s";
        for (const auto& [sat, series] : c.satellite_clock->series) {
            for (std::size_t i = 0; i < series.size(); ++i) {
                if (auto r = finite(series[i].epoch_s, kEpoch); !r) return r;
                // Epochs must rise strictly: 0, 30, 60 passes, while 0, 30, 30 is refused.
                // interpolate_clock walks the series in order and divides by the steps, so a
                // repeated or reversed epoch would give it a zero or negative step.
                if (i > 0 && !(series[i].epoch_s > series[i - 1].epoch_s)) return refuse(kEpoch, kOutOfRange);
            }
            // Runs after the whole series has passed the epoch loop, so a misplaced epoch is
            // reported ahead of a bad bias even when the bias comes earlier in the series. An
            // empty series passes both loops.
            for (const ClockSample& s : series) {
                if (auto r = finite(s.bias_s, "ppp satellite clock bias_s"); !r) return r;
            }
        }
    }
    const PppCorrectionLookup& p = c.ppp;
    if (auto r = finite_vectors(p.tide, "ppp correction tide vector_m"); !r) return r;
    if (auto r = finite_vectors(p.pole_tide, "ppp correction pole_tide vector_m"); !r) return r;
    if (auto r = finite_vectors(p.ocean_loading, "ppp correction ocean_loading vector_m"); !r) return r;
    if (auto r = finite_values(p.windup_m, "ppp correction windup_m"); !r) return r;
    if (auto r = finite_vectors(p.sat_pco_ecef, "ppp correction sat_pco_ecef"); !r) return r;
    if (auto r = finite_values(p.sat_pcv_m, "ppp correction sat_pcv_m"); !r) return r;
    if (auto r = finite_values(p.code_bias_m, "ppp correction code_bias_m"); !r) return r;
    if (auto r = finite_values(p.ssr_code_bias_m, "ppp correction ssr_code_bias_m"); !r) return r;
    return finite_values(p.phase_bias_m, "ppp correction phase_bias_m");
}

// The part of the configuration that float and fixed solves have in common, so both boundaries
// apply the same limits in the same order.
CheckResult validate_common_config(const TroposphereOptions& tropo, const RangeCorrections& corrections,
                                   const FloatSolveOptions& options, std::optional<double> elevation_cutoff_deg,
                                   double code_weight, double phase_weight) {
    if (auto r = finite_positive(code_weight, "ppp measurement weight code"); !r) return r;
    if (auto r = finite_positive(phase_weight, "ppp measurement weight phase"); !r) return r;
    // With the troposphere model off, its pressure, temperature and humidity are not looked at and
    // may hold anything. Humidity is a fraction from 0 to 1, so 50 for fifty percent is refused.
    if (tropo.enabled) {
        if (auto r = finite_positive(tropo.pressure_hpa, "ppp tropo pressure_hpa"); !r) return r;
        if (auto r = finite_positive(tropo.temperature_k, "ppp tropo temperature_k"); !r) return r;
        constexpr std::string_view kHumidity = "ppp tropo relative_humidity";
        if (auto r = finite(tropo.relative_humidity, kHumidity); !r) return r;
        if (tropo.relative_humidity < 0.0 || tropo.relative_humidity > 1.0) return refuse(kHumidity, kOutOfRange);
    }
    if (auto r = validate_range_corrections(corrections); !r) return r;
    if (elevation_cutoff_deg) {
        // Taking the magnitude lets one comparison cover both signs: cutoffs from -90 to 90
        // degrees pass. NaN and infinity survive fabs and are caught by the next line.
        const double magnitude = std::fabs(*elevation_cutoff_deg);
        if (!std::isfinite(magnitude)) return refuse("elevation_cutoff_deg", kNotFinite);
        if (magnitude > 90.0) return refuse("elevation_cutoff_deg", kOutOfRange);
    }
    return validate_float_solve_options(options);
}

// A single covered epoch is enough to pass, so an arc that only partly overlaps the source goes on
// to the solve, where an uncovered epoch can still fail by itself.
CheckResult validate_coverage(const observables::ObservableEphemerisSource& source, std::span<const FloatEpoch> epochs) {
    const auto covered = source.coverage_j2000_s();
    if (!covered) return {};
    std::vector<double> times;
    times.reserve(epochs.size());
    for (const FloatEpoch& e : epochs) {
        if (covered->contains(e.t_rx_j2000_s)) return {};
        // The times are gathered only for the error. The loop returns at the first covered epoch,
        // so reaching the end means the list holds every epoch of the arc.
        times.push_back(e.t_rx_j2000_s);
    }
    const auto observed = spp::coverage::span_of(times);
    // No span can be named when span_of yields none, and the check then passes.
    if (!observed) return {};
    return std::unexpected(FloatSolveError{float_error::NotCovered{*covered, *observed}});
}

CheckResult validate_float_solve_boundary(std::span<const FloatEpoch> epochs, const FloatState& state,
                                          const FloatSolveConfig& config) {
    for (const FloatEpoch& e : epochs) {
        if (auto r = validate_epoch(e); !r) return r;
    }
    // The state holds one receiver clock per epoch, matched by position. The error gives the
    // expected count first and the actual count second.
    if (state.clocks_m.size() != epochs.size()) {
        return std::unexpected(FloatSolveError::clock_count(epochs.size(), state.clocks_m.size()));
    }
    if (auto r = finite3(state.position_m, "ppp state position_m"); !r) return r;
    for (double c : state.clocks_m) {
        if (auto r = finite(c, "ppp state clocks_m"); !r) return r;
    }
    if (auto r = finite_values(state.ambiguities_m, "ppp state ambiguities_m"); !r) return r;
    if (auto r = finite_values(state.residual_ionosphere_m, "ppp state residual_ionosphere_m"); !r) return r;
    if (auto r = finite(state.ztd_m, "ppp state ztd_m"); !r) return r;
    if (auto r = finite(state.tropo_gradient_north_m, "ppp state tropo_gradient_north_m"); !r) return r;
    if (auto r = finite(state.tropo_gradient_east_m, "ppp state tropo_gradient_east_m"); !r) return r;
    return validate_common_config(config.tropo, config.corrections, config.options, config.elevation_cutoff_deg,
                                  config.weights.code, config.weights.phase);
}

std::expected<void, FixedSolveError> validate_fixed_solve_boundary(std::span<const FloatEpoch> epochs,
                                                                   const FloatSolution& s,
                                                                   const FixedSolveConfig& config) {
    // The checks run inside a lambda that returns the float error type, so the conversion to the
    // fixed error is written once, after it, and not at each return.
    const auto run = [&]() -> CheckResult {
        for (const FloatEpoch& e : epochs) {
            if (auto r = validate_epoch(e); !r) return r;
        }
        if (s.epoch_clocks_m.size() != s.solved_epoch_indices.size()) {
            return std::unexpected(FloatSolveError::clock_count(s.solved_epoch_indices.size(), s.epoch_clocks_m.size()));
        }
        const auto& idx = s.solved_epoch_indices;
        // adjacent_find looks for a neighbour pair that fails to rise, so 0, 2, 2 and 0, 3, 1 are
        // both caught, while an empty or single-entry list counts as ordered.
        bool ordered = std::adjacent_find(idx.begin(), idx.end(), [](auto a, auto b) { return a >= b; }) == idx.end();
        // Once the order is known to hold, the last index is the largest, so testing it alone
        // bounds them all. With 3 epochs, the indices 0, 2 pass and 0, 3 are refused.
        if (!ordered || (!idx.empty() && idx.back() >= epochs.size())) {
            return refuse("ppp solution solved_epoch_indices", "must be ascending distinct input epoch indices");
        }
        if (auto r = check_solution_values(s); !r) return r;
        // The options stored in the solution are checked as well as those of the new configuration
        // below; the two may differ.
        if (auto r = validate_float_solve_options(s.solve_options); !r) return r;
        for (const ScreenRemoval& removal : s.residual_screen_removals) {
            // The index bound must stay first: it guards the epochs[...] access in the second
            // operand. A removal has to match an ambiguity id in that very epoch, not just
            // somewhere in the arc.
            const bool named = removal.epoch_index < epochs.size() &&
                               std::ranges::any_of(epochs[removal.epoch_index].observations,
                                                   [&](const FloatObservation& o) {
                                                       return o.ambiguity_id == removal.ambiguity_id;
                                                   });
            if (!named) {
                return refuse("ppp float_solution residual_screen_removals",
                              "must name observations of the input epochs");
            }
        }
        if (auto r = validate_common_config(config.tropo, config.corrections, config.options,
                                            config.elevation_cutoff_deg, config.weights.code, config.weights.phase);
            !r) {
            return r;
        }
        const FixedAmbiguityOptions& a = config.ambiguity;
        if (auto r = finite_not_negative(a.ratio_threshold, "ppp fixed ambiguity ratio_threshold"); !r) return r;
        if (auto r = [&]() -> CheckResult {
                for (const auto& [id, w] : a.wavelengths_m) {
                    if (auto q = finite_positive(w, "ppp fixed ambiguity wavelength_m"); !q) return q;
                }
                return {};
            }();
            !r) {
            return r;
        }
        return finite_values(a.offsets_m, "ppp fixed ambiguity offset_m");
    };
    if (auto r = run(); !r) return std::unexpected(FixedSolveError{fixed_error::Float{std::move(r.error())}});
    return {};
}

// n is the number of solved epochs, and both per-epoch lists must have that length. A wrong number
// of indices is reported as a clock count error too. The order of the indices is not examined
// here, unlike at the fixed boundary.
CheckResult validate_float_solution_output(const FloatSolution& s, std::size_t n) {
    if (s.epoch_clocks_m.size() != n) return std::unexpected(FloatSolveError::clock_count(n, s.epoch_clocks_m.size()));
    if (s.solved_epoch_indices.size() != n) {
        return std::unexpected(FloatSolveError::clock_count(n, s.solved_epoch_indices.size()));
    }
    return check_solution_values(s);
}

// Walks the upper triangle row by row, testing each diagonal entry and then the pairs to its
// right. With several faults in one matrix, the first in that walk is reported, except that a
// non-finite entry anywhere takes precedence.
CheckResult validate_covariance_matrix(const Mat3& a, std::string_view label, std::string_view frame_suffix,
                                       bool strict) {
    if (auto r = finite_matrix(a, label); !r) return r;
    auto diagonal = [&](double v) { return check_diagonal(v, label, strict); };
    auto pair = [&](int i, int j) -> CheckResult {
        if (!symmetric_pair(a[i][j], a[j][i])) return refuse(label, frame_suffix);
        return {};
    };
    if (auto r = diagonal(a[0][0]); !r) return r;
    if (auto r = pair(0, 1); !r) return r;
    if (auto r = pair(0, 2); !r) return r;
    if (auto r = diagonal(a[1][1]); !r) return r;
    if (auto r = pair(1, 2); !r) return r;
    return diagonal(a[2][2]);
}

CheckResult validate_position_covariance(const Mat3& ecef, const Mat3& enu) {
    constexpr std::string_view kLabel = "ppp float_solution temporal_position_covariance";
    if (auto r = validate_covariance_matrix(ecef, kLabel, "ecef_m2", true); !r) return r;
    return validate_covariance_matrix(enu, kLabel, "enu_m2", true);
}

// All refusals share one label. A limit that relates to a particular member gives that member's
// name as the reason, while sign and finiteness failures give the general reason only.
CheckResult validate_temporal_correlation(const TemporalCorrelationSummary& t) {
    constexpr std::string_view kLabel = "ppp float_solution temporal_correlation";
    if (auto r = finite_not_negative(t.lag1_autocorrelation, kLabel); !r) return r;
    if (t.lag1_autocorrelation > 0.99) return refuse(kLabel, "lag1_autocorrelation");
    if (auto r = finite_not_negative(t.decorrelation_time_epochs, kLabel); !r) return r;
    if (t.decorrelation_time_s) {
        if (auto r = finite_not_negative(*t.decorrelation_time_s, kLabel); !r) return r;
    }
    if (auto r = finite_not_negative(t.effective_sample_count, kLabel); !r) return r;
    if (auto r = finite_not_negative(t.variance_inflation_factor, kLabel); !r) return r;
    if (t.variance_inflation_factor < 1.0) return refuse(kLabel, "variance_inflation_factor");
    // The effective count may not exceed the nominal one; the 1e-9 absorbs rounding. For 10
    // nominal samples, 10.0000000005 passes and 10.001 is refused.
    if (t.effective_sample_count > static_cast<double>(t.nominal_sample_count) + 1e-9) {
        return refuse(kLabel, "effective_sample_count");
    }
    return {};
}

CheckResult validate_optional_tropo_gradient_solution(const FloatSolution& s) {
    // The two gradients and their two covariances stand or fall together. Counting them lets the
    // code below the test dereference all four optionals without asking again.
    const int present = int(s.tropo_gradient_north_m.has_value()) + int(s.tropo_gradient_east_m.has_value()) +
                        int(s.tropo_gradient_covariance_m2.has_value()) +
                        int(s.formal_tropo_gradient_covariance_m2.has_value());
    if (present == 0) return {};
    if (present != 4) return refuse("ppp float_solution tropo gradients", "must be all present or all absent");
    if (auto r = finite(*s.tropo_gradient_north_m, "ppp float_solution tropo_gradient_north_m"); !r) return r;
    if (auto r = finite(*s.tropo_gradient_east_m, "ppp float_solution tropo_gradient_east_m"); !r) return r;
    if (auto r = check_gradient_covariance(*s.tropo_gradient_covariance_m2,
                                           "ppp float_solution tropo_gradient_covariance_m2", false);
        !r) {
        return r;
    }
    return check_gradient_covariance(*s.formal_tropo_gradient_covariance_m2,
                                     "ppp float_solution formal_tropo_gradient_covariance_m2", true);
}

// The code range is tested again here, this time for sign as well, because it is about to be
// turned into a travel time.
std::expected<double, FloatSolveError> observation_transmit_epoch_j2000_s(
    const observables::ObservableEphemerisSource& source, const FloatObservation& o,
    const SatelliteClockCorrections* satellite_clock, double t_rx) {
    constexpr std::string_view kCode = "ppp observation code_m";
    if (!std::isfinite(o.code_m)) return refuse(kCode, kNotFinite);
    if (!(o.code_m > 0.0)) return refuse(kCode, kNotPositive);
    // First estimate of the transmit time, still off by the satellite clock error. A code range of
    // 21,000,000 m is about 0.07005 s of travel, so reception at 1000 s gives t near 999.92995 s.
    const double t = t_rx - o.code_m / kSpeedOfLight_m_s;
    auto clock = source.try_observable_transmit_epoch_clock_s(o.satellite, t, t_rx);
    // A failed lookup ends the call even if a correction series exists. The series is consulted
    // only when the lookup succeeds but carries no clock.
    if (!clock) return std::unexpected(no_ephemeris(o.satellite_id, clock.error()));
    std::optional<double> bias = clock->clock_s;
    if (!bias) {
        if (satellite_clock) {
            auto it = satellite_clock->series.find(o.satellite);
            // The series epochs count GPS seconds while t counts from J2000, hence the offset. An
            // interpolation that yields nothing leaves bias empty and leads to the missing clock
            // error below.
            if (it != satellite_clock->series.end()) bias = interpolate_clock(it->second, kGpsSecondsAtJ2000, t);
        }
        if (!bias) return std::unexpected(FloatSolveError::missing_clock(o.satellite_id));
    }
    if (!std::isfinite(*bias)) return refuse("ppp transmit epoch clock_s", kNotFinite);
    // The range was formed with the satellite's own clock, so its bias is taken off. A clock
    // 0.0001 s ahead moves the example time from 999.92995 s to 999.92985 s.
    return t - *bias;
}

std::optional<double> interpolate_clock(std::span<const ClockSample> samples, double offset_s, double t) {
    const std::size_t n = samples.size();
    // NaN has to be turned away here: every comparison with it is false, so it would slip past
    // both range tests below.
    if (n == 0 || std::isnan(t)) return std::nullopt;
    auto time = [&](std::size_t i) { return samples[i].epoch_s - offset_s; };
    auto value = [&](std::size_t i) { return samples[i].bias_s; };
    const double t0 = time(0);
    if (t < t0) {
        // One sample gives no slope, so a single-entry series answers only at its exact epoch.
        if (n == 1) return std::nullopt;
        // Negative for an ascending series, which is why the reach test uses magnitudes. The value
        // difference is taken in the same order, so the signs cancel. With biases 1.0e-6 at 0 s
        // and 1.3e-6 at 30 s, t = -15 gives 0.85e-6, while t = -31 gives nothing.
        const double spacing = t0 - time(1);
        if (spacing == 0.0 || std::fabs(t - t0) > std::fabs(spacing)) return std::nullopt;
        return value(0) + (t - t0) * ((value(0) - value(1)) / spacing);
    }
    const double tn = time(n - 1);
    if (t > tn) {
        if (n == 1) return std::nullopt;
        // Mirrors the leading end with the last two samples: for a series ending at 30 s and 60 s,
        // t = 90 is still answered and t = 91 is not.
        const double spacing = tn - time(n - 2);
        if (spacing == 0.0 || std::fabs(t - tn) > std::fabs(spacing)) return std::nullopt;
        return value(n - 1) + (t - tn) * ((value(n - 1) - value(n - 2)) / spacing);
    }
    if (t == t0) return value(0);
    for (std::size_t b = 1; b < n; ++b) {
        const double tb = time(b);
        // An exact hit returns the sample itself before the gap test, so samples at the edges of a
        // gap stay usable.
        if (tb == t) return value(b);
        if (tb > t) {
            const std::size_t a = b - 1;
            const double ta = time(a);
            // A straight line across a gap in the series invents the clock:
            // the bracket may span at most twice the longer neighbouring step.
            double neighbour = 0.0;
            // A series of two samples has no neighbouring step to judge the bracket by, and the
            // line is then drawn whatever its length.
            bool has_neighbour = false;
            if (a > 0) {
                neighbour = ta - time(a - 1);
                has_neighbour = true;
            }
            if (b + 1 < n) {
                neighbour = std::max(neighbour, time(b + 1) - tb);
                has_neighbour = true;
            }
            // With epochs 0, 30, 60, 150, 180 the bracket from 60 to 150 spans 90 s against
            // neighbours of 30 s. That exceeds 60, so t = 100 gets no value.
            if (has_neighbour && tb - ta > 2.0 * neighbour) return std::nullopt;
            // Between 2.0e-6 at 30 s and 5.0e-6 at 60 s, t = 40 gives 2.0e-6 + 10 * 3.0e-6 / 30 =
            // 3.0e-6.
            return value(a) + ((t - ta) * (value(b) - value(a))) / (tb - ta);
        }
    }
    // An ascending series of finite epochs never gets here: t then lies between the first and last
    // epoch, and the loop finds its bracket.
    return std::nullopt;
}

FloatSolveError no_ephemeris(std::string_view satellite_id, const observables::ObservablesError& error) {
    using namespace observables::observables_error;
    const auto reason = [&](std::string text) {
        return FloatSolveError{float_error::NoEphemeris{
            std::string(satellite_id), {NoEphemerisReason::Kind::Reason, std::move(text)}}};
    };
    if (std::holds_alternative<NoEphemeris>(error.value)) {
        return {float_error::NoEphemeris{std::string(satellite_id), {NoEphemerisReason::Kind::NoEphemeris, {}}}};
    }
    if (std::holds_alternative<InvalidInput>(error.value)) return reason(error.display());
    // Whatever is not an Ephemeris is taken to be a Media error. A new alternative in the variant
    // needs its own branch above, or std::get throws std::bad_variant_access.
    const error::Error& core =
        std::holds_alternative<Ephemeris>(error.value) ? std::get<Ephemeris>(error.value).error
                                                       : std::get<Media>(error.value).error;
    // Missing UT1 coverage keeps its own error kind, and the satellite id is dropped; other core
    // errors are folded into the satellite's reason text.
    if (const auto* ut1 = core.get_if<error::Ut1OutsideCoverage>()) {
        return {float_error::Ut1OutsideCoverage{ut1->reason}};
    }
    return reason(core.display());
}

// Elevations are computed from the position in the given state, so the mask depends on how good
// that starting position is. Any observation whose transmit time or geometry fails ends the whole
// call; it is not merely dropped.
std::expected<std::vector<FloatEpoch>, FloatSolveError> apply_elevation_cutoff(
    const observables::ObservableEphemerisSource& source, std::span<const FloatEpoch> epochs,
    const FloatState& state, const TroposphereOptions& tropo, bool estimate_residual_ionosphere,
    const SatelliteClockCorrections* satellite_clock, double cutoff_deg) {
    std::vector<FloatEpoch> kept;
    kept.reserve(epochs.size());
    for (const FloatEpoch& epoch : epochs) {
        interrupt::poll();
        // Only the fields copied here reach the solve. A field added to FloatEpoch has to be
        // copied here too, or it is lost whenever a cutoff is applied.
        FloatEpoch out;
        out.civil = epoch.civil;
        out.jd_whole = epoch.jd_whole;
        out.jd_fraction = epoch.jd_fraction;
        out.t_rx_j2000_s = epoch.t_rx_j2000_s;
        for (const FloatObservation& o : epoch.observations) {
            auto t_tx = observation_transmit_epoch_j2000_s(source, o, satellite_clock, epoch.t_rx_j2000_s);
            if (!t_tx) return std::unexpected(std::move(t_tx.error()));
            auto geometry = observables::pseudorange_transmit_geometry(source, o.satellite, state.position_m, true,
                                                                       epoch.t_rx_j2000_s, *t_tx);
            if (!geometry) return std::unexpected(no_ephemeris(o.satellite_id, geometry.error()));
            if (!std::isfinite(geometry->elevation_deg)) return refuse("ppp predicted elevation_deg", kNotFinite);
            // An observation exactly at the cutoff is kept: with a cutoff of 10 degrees, 10.0
            // stays and 9.99 goes.
            if (cutoff_deg <= geometry->elevation_deg) out.observations.push_back(o);
        }
        // An epoch that lost all its observations is still kept, so the result has as many epochs
        // as the input and positions in it still match the state's clocks.
        kept.push_back(std::move(out));
    }
    // Tested on the masked epochs, since the mask may have removed too much for a solve.
    if (auto shortfall = observation_shortfall(kept, tropo, estimate_residual_ionosphere)) {
        return std::unexpected(FloatSolveError{float_error::InsufficientObservationsAfterElevationCutoff{
            cutoff_deg, shortfall->first, shortfall->second}});
    }
    return kept;
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> observation_shortfall(std::span<const FloatEpoch> epochs,
                                                                             const TroposphereOptions& tropo,
                                                                             bool estimate_residual_ionosphere) {
    std::uint64_t epochs_with_observations = 0;
    std::set<AmbiguityId> ids;
    std::set<GnssSatelliteId> satellites;
    for (const FloatEpoch& e : epochs) {
        // Epochs emptied by the mask add no clock unknown.
        if (!e.observations.empty()) ++epochs_with_observations;
        for (const FloatObservation& o : e.observations) {
            ids.insert(o.ambiguity_id);
            satellites.insert(o.satellite);
        }
    }
    const std::uint64_t available = observation_count(epochs);
    // Three position coordinates, one clock per epoch in use and one ambiguity per distinct id. An
    // id that changes for the same satellite therefore adds an unknown.
    std::uint64_t unknowns = 3 + epochs_with_observations + ids.size();
    if (estimate_residual_ionosphere) unknowns += ids.size();
    if (tropo.enabled && tropo.estimate_ztd) unknowns += 1;
    if (tropo.enabled && tropo.estimate_tropo_gradients) unknowns += 2;
    // Each observation supplies two rows, so half the unknowns, rounded up, are needed. One epoch
    // with 4 satellites has 3 + 1 + 4 = 8 unknowns and needs 4 observations, which it has;
    // estimating the zenith delay makes 9 unknowns, and the result is (4, 5).
    const std::uint64_t required = std::max<std::uint64_t>(4, (unknowns + 1) / 2);
    // Fewer than four satellites is a shortfall by itself, so available can exceed required in the
    // returned pair: 3 satellites over 10 epochs give (30, 8). Callers should go by the presence
    // of the pair, not compare its numbers.
    if (satellites.size() < 4 || available < required) return std::pair{available, required};
    return std::nullopt;
}

// The weights multiply the residuals before squaring, so they act as inverse standard deviations,
// not inverse variances. One row with code 2 m at weight 0.5 and phase 0.01 m at weight 100 gives
// sqrt((1 + 1) / 2) = 1. No rows give 0, which avoids dividing by zero.
double weighted_rms(std::span<const FloatResidual> rows) {
    if (rows.empty()) return 0.0;
    double sum = 0.0;
    for (const FloatResidual& r : rows) {
        const double c = r.code_m * r.code_weight;
        const double p = r.phase_m * r.phase_weight;
        sum += c * c;
        sum += p * p;
    }
    return std::sqrt(sum / static_cast<double>(2 * rows.size()));
}

FloatState state_from_solution(const FloatSolution& solution, const FloatState& fallback) {
    FloatState s;
    s.position_m = solution.position_m;
    // These are the clocks of the solved epochs only. The new state fits an arc of just those
    // epochs, since validate_float_solve_boundary demands one clock per epoch.
    s.clocks_m = solution.epoch_clocks_m;
    s.ambiguities_m = solution.ambiguities_m;
    // Quantities the solution did not estimate keep the fallback's value, so a fixed or modelled
    // delay is not reset to zero for the next solve.
    s.ztd_m = solution.ztd_residual_m.value_or(fallback.ztd_m);
    s.tropo_gradient_north_m = solution.tropo_gradient_north_m.value_or(fallback.tropo_gradient_north_m);
    s.tropo_gradient_east_m = solution.tropo_gradient_east_m.value_or(fallback.tropo_gradient_east_m);
    s.residual_ionosphere_m =
        solution.residual_ionosphere_m.empty() ? fallback.residual_ionosphere_m : solution.residual_ionosphere_m;
    return s;
}

}  // namespace veldrian_core::ppp
