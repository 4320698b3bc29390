// Validation of localisation requests, the residual model and the two
// residual helpers shared by the seed, the solve and the influence.
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "source_localization/source_localization.hpp"
#include "validate/numbers.hpp"

namespace veldrian_core::source_localization {

namespace {

// These texts have static storage, which matters because an error keeps only a view of its reason.
constexpr std::string_view kMustBeFinite = "must be finite";
constexpr std::string_view kMustBePositive = "must be > 0";
// Used both for a list with the wrong number of entries and for a position with the wrong number
// of coordinates.
constexpr std::string_view kMatchSensors = "length must match sensors";

// ("<field>", "must be finite") or ("<field>", "must be > 0").
std::optional<SourceLocalizationError> check_positive(std::string_view field, double value) {
    // Finiteness is tested first, so NaN and both infinities report this reason; only finite
    // values reach the sign test.
    if (!std::isfinite(value)) return SourceLocalizationError::invalid(field, kMustBeFinite);
    if (!(value > 0.0)) return SourceLocalizationError::invalid(field, kMustBePositive);
    return std::nullopt;
}

// An empty span counts as finite, which lets a request without a source position pass the same
// check.
bool all_finite(std::span<const double> values) {
    for (double v : values) {
        if (!std::isfinite(v)) return false;
    }
    return true;
}

// The per-sensor gradient of range over speed: zero when the range is not
// a positive normal number (a source on top of a sensor).
void range_gradient(const Sensor& sensor, std::span<const double> p, double speed, double* out, std::size_t d) {
    // The solver's full state may be passed as `p`; cutting it to d entries keeps a trailing
    // origin time out of the range.
    const double r = sensor_range_m(sensor, p.first(d));
    // Zero, subnormal, infinite and NaN ranges all fail isnormal. Zeros keep the Jacobian finite
    // there, so the solver can go on from such a point.
    if (!std::isnormal(r) || r < 0.0) {
        for (std::size_t k = 0; k < d; ++k) out[k] = 0.0;
        return;
    }
    for (std::size_t k = 0; k < d; ++k) out[k] = ((p[k] - sensor.position_m[k]) / r) / speed;
}

}  // namespace

std::optional<SourceLocalizationError> check_timing_sigma(double timing_sigma_s) {
    if (auto e = check_positive("timing_sigma_s", timing_sigma_s)) return e;
    // The covariance scales with the square, which a finite sigma can still
    // carry past the doubles.
    if (validate::overflowed(timing_sigma_s * timing_sigma_s)) {
        // A sigma of 1e200 is itself finite, but its square would be 1e400, beyond the largest
        // double of about 1.8e308.
        return SourceLocalizationError::invalid("timing_sigma_s", kMustBeFinite);
    }
    return std::nullopt;
}

// Both arguments are stored as views, so they must refer to text that outlives the error. The
// callers here pass string literals or the constants above.
SourceLocalizationError SourceLocalizationError::invalid(std::string_view field, std::string_view reason) {
    SourceLocalizationError e;
    e.kind = Kind::InvalidInput;
    e.field = field;
    e.reason = reason;
    return e;
}

// `required` is the spatial dimension plus one, as worked out in resolve_locate_inputs.
SourceLocalizationError SourceLocalizationError::too_few(std::size_t sensors, std::size_t required) {
    SourceLocalizationError e;
    e.kind = Kind::TooFewSensors;
    e.sensors = sensors;
    e.required = required;
    return e;
}

SourceLocalizationError SourceLocalizationError::singular() {
    SourceLocalizationError e;
    e.kind = Kind::SingularInitializer;
    return e;
}

SourceLocalizationError SourceLocalizationError::from_geometry(dop::DopError error) {
    SourceLocalizationError e;
    e.kind = Kind::Geometry;
    e.geometry = error;
    return e;
}

SourceLocalizationError SourceLocalizationError::from_solver(kestrum::trf::TrfError error) {
    SourceLocalizationError e;
    e.kind = Kind::Solver;
    e.solver = std::move(error);
    return e;
}

// The solve reports a status of zero or below through this error; positive values count as
// converged.
SourceLocalizationError SourceLocalizationError::not_converged(std::int32_t status) {
    SourceLocalizationError e;
    e.kind = Kind::NotConverged;
    e.status = status;
    return e;
}

// Each branch reads only the members that the matching factory function fills in; the others still
// hold their defaults.
std::string SourceLocalizationError::display() const {
    switch (kind) {
        case Kind::InvalidInput:
            return fmt::format("invalid source localization input {}: {}", field, reason);
        case Kind::TooFewSensors:
            return fmt::format("source localization has {} sensors; need at least {}", sensors, required);
        case Kind::SingularInitializer:
            return "closed-form source initializer is singular";
        case Kind::Geometry:
            return fmt::format("source geometry failed: {}", geometry.display());
        case Kind::Solver:
            return fmt::format("source solver failed: {}", solver.text());
        case Kind::NotConverged:
            return fmt::format("source solver did not converge, status {}", status);
    }
    return {};
}

// The shorter of the two lengths decides how many coordinates count, so callers must pass the
// position alone, without an origin time behind it.
double sensor_range_m(const Sensor& sensor, std::span<const double> position) {
    double sum = 0.0;
    for (std::size_t k = 0; k < position.size() && k < sensor.position_m.size(); ++k) {
        const double diff = position[k] - sensor.position_m[k];
        sum = sum + diff * diff;
    }
    return std::sqrt(sum);
}

// The output follows sensor order, so speeds[i] belongs to sensors[i] everywhere else. The
// call-level speed must be valid even when every sensor carries its own.
Result<std::vector<double>> sensor_speeds(std::span<const Sensor> sensors, double propagation_speed_m_s) {
    if (auto e = check_positive("propagation_speed_m_s", propagation_speed_m_s)) return std::unexpected(*e);
    std::vector<double> speeds;
    speeds.reserve(sensors.size());
    for (const Sensor& s : sensors) {
        if (s.propagation_speed_m_s) {
            if (auto e = check_positive("sensor.propagation_speed_m_s", *s.propagation_speed_m_s)) {
                return std::unexpected(*e);
            }
            speeds.push_back(*s.propagation_speed_m_s);
        } else {
            speeds.push_back(propagation_speed_m_s);
        }
    }
    return speeds;
}

// The first sensor fixes the dimension, and the other sensors and any source position must agree
// with it. The checks run in a fixed order and the first failure is returned, so reordering them
// changes which error a caller sees.
Result<GeometryInputs> resolve_geometry_inputs(std::span<const Sensor> sensors, std::span<const double> source_position_m,
                                               double propagation_speed_m_s) {
    using E = SourceLocalizationError;
    // This must come before the dimension is read, because front() on an empty span is undefined.
    if (sensors.empty()) return std::unexpected(E::invalid("sensors", "must not be empty"));
    if (auto e = check_positive("propagation_speed_m_s", propagation_speed_m_s)) return std::unexpected(*e);
    const std::size_t d = sensors.front().position_m.size();
    if (d != 2 && d != 3) return std::unexpected(E::invalid("position_m", "length must be 2 or 3"));
    // An empty position is let through because locating a source starts without one.
    if (!source_position_m.empty() && source_position_m.size() != d) {
        return std::unexpected(E::invalid("source_position_m", kMatchSensors));
    }
    for (const Sensor& s : sensors) {
        if (s.position_m.size() != d) return std::unexpected(E::invalid("position_m", kMatchSensors));
        if (!all_finite(s.position_m)) return std::unexpected(E::invalid("position_m", kMustBeFinite));
        // Checking the speed inside the loop reports it ahead of a later sensor's bad coordinates
        // and ahead of a bad source position.
        if (s.propagation_speed_m_s) {
            if (auto e = check_positive("sensor.propagation_speed_m_s", *s.propagation_speed_m_s)) {
                return std::unexpected(*e);
            }
        }
    }
    if (!all_finite(source_position_m)) return std::unexpected(E::invalid("source_position_m", kMustBeFinite));
    auto speeds = sensor_speeds(sensors, propagation_speed_m_s);
    if (!speeds) return std::unexpected(speeds.error());
    return GeometryInputs{std::move(*speeds), d};
}

// Gathers the preconditions of the seed and the solve, so that SourceProblem can index sensors,
// times and speeds without checks of its own.
Result<ResolvedLocateInputs> resolve_locate_inputs(std::span<const Sensor> sensors,
                                                   std::span<const double> arrival_times_s,
                                                   const SourceLocateOptions& options, double propagation_speed_m_s) {
    using E = SourceLocalizationError;
    // The lengths must agree because later loops run over the sensors and index the arrival times
    // with the same counter.
    if (arrival_times_s.size() != sensors.size()) return std::unexpected(E::invalid("arrival_times_s", kMatchSensors));
    if (!all_finite(arrival_times_s)) return std::unexpected(E::invalid("arrival_times_s", kMustBeFinite));
    if (auto e = check_timing_sigma(options.timing_sigma_s)) return std::unexpected(*e);
    // Linear loss gives every residual weight 1 whatever the scale, so an unusable scale is
    // accepted there.
    if (options.loss != LossKind::Linear) {
        if (auto e = check_positive("f_scale_s", options.f_scale_s)) return std::unexpected(*e);
    }
    const std::pair<std::string_view, const std::optional<double>*> tolerances[] = {
        {"ftol", &options.ftol}, {"xtol", &options.xtol}, {"gtol", &options.gtol}};
    // Unset tolerances are skipped here and get their defaults in the solve.
    for (const auto& [name, value] : tolerances) {
        if (*value) {
            if (auto e = check_positive(name, **value)) return std::unexpected(*e);
        }
    }
    if (options.max_nfev && *options.max_nfev == 0) return std::unexpected(E::invalid("max_nfev", "must be positive"));
    auto geometry = resolve_geometry_inputs(sensors, {}, propagation_speed_m_s);
    if (!geometry) return std::unexpected(geometry.error());
    const std::size_t n_sensors = sensors.size();
    // This check precedes the sensor count, so an out-of-range reference is reported even when
    // there are also too few sensors.
    if (options.mode.kind == SourceSolveMode::Kind::Tdoa && options.mode.reference_sensor >= n_sensors) {
        return std::unexpected(E::invalid("reference_sensor", "out of range"));
    }
    // Both modes need d + 1 sensors. In 2-D, three sensors give three rows for three unknowns in
    // arrival-time mode, and two differences for two unknowns in time-difference mode, so either
    // way the minimum leaves no redundancy.
    if (n_sensors < geometry->dimension + 1) return std::unexpected(E::too_few(n_sensors, geometry->dimension + 1));
    return ResolvedLocateInputs{options.mode, std::move(geometry->speeds), geometry->dimension};
}

// Nothing is validated here: the reference must be in range and all three spans must have one
// entry per sensor.
SourceProblem::SourceProblem(std::span<const Sensor> sensors, std::span<const double> arrival_times_s,
                             std::span<const double> speeds, SourceSolveMode mode, std::size_t dimension)
    : sensors_(sensors), arrival_times_s_(arrival_times_s), speeds_(speeds), mode_(mode), dimension_(dimension) {}

// The reference has no row of its own, since its difference with itself would be zero at every
// position. The subtraction relies on at least one sensor being present.
std::size_t SourceProblem::residual_count() const {
    return mode_.kind == SourceSolveMode::Kind::Toa ? sensors_.size() : sensors_.size() - 1;
}

// The origin time cancels in the differences, so that mode solves for the position alone.
std::size_t SourceProblem::state_length() const {
    return mode_.kind == SourceSolveMode::Kind::Toa ? dimension_ + 1 : dimension_;
}

// Both callbacks write into the solver's own vectors, which keep their
// capacity between calls: after the first evaluation nothing is allocated.
void SourceProblem::residual(std::span<const double> x, std::vector<double>& out) const {
    // Only the first d entries are coordinates; in arrival-time mode the next one is the origin
    // time and must not enter the range.
    const std::size_t d = dimension_;
    const std::span<const double> p = x.first(d);
    out.resize(residual_count());
    if (mode_.kind == SourceSolveMode::Kind::Toa) {
        const double t0 = x[d];
        for (std::size_t i = 0; i < sensors_.size(); ++i) {
            out[i] = (t0 + sensor_range_m(sensors_[i], p) / speeds_[i]) - arrival_times_s_[i];
        }
        return;
    }
    const std::size_t ref = mode_.reference_sensor;
    // All rows share the reference delay, so it is computed once per evaluation.
    const double ref_delay = sensor_range_m(sensors_[ref], p) / speeds_[ref];
    std::size_t row = 0;
    for (std::size_t i = 0; i < sensors_.size(); ++i) {
        if (i == ref) continue;
        const double delay = sensor_range_m(sensors_[i], p) / speeds_[i];
        // Subtracting the reference on both sides removes the unknown origin time. Delays of 5 s
        // and 3 s with arrivals at 12 s and 10 s give (5 - 3) - (12 - 10) = 0, whatever the moment
        // of emission. `row` advances only for written rows, so the output has no gap at the
        // reference.
        out[row++] = (delay - ref_delay) - (arrival_times_s_[i] - arrival_times_s_[ref]);
    }
}

// Rows and columns must follow the order used by residual(): sensors in list order with the
// reference skipped, coordinates first and the origin time last.
void SourceProblem::jacobian(std::span<const double> x, std::span<const double>, std::vector<double>& out) const {
    const std::size_t d = dimension_;
    const std::size_t n = state_length();
    out.resize(residual_count() * n);
    if (mode_.kind == SourceSolveMode::Kind::Toa) {
        for (std::size_t i = 0; i < sensors_.size(); ++i) {
            double* row = out.data() + i * n;
            range_gradient(sensors_[i], x, speeds_[i], row, d);
            // The predicted arrival moves one for one with the origin time.
            row[d] = 1.0;
        }
        return;
    }
    const std::size_t ref = mode_.reference_sensor;
    // Three slots cover both permitted dimensions; in 2-D the last one is unused.
    double g_ref[3] = {0.0, 0.0, 0.0};
    range_gradient(sensors_[ref], x, speeds_[ref], g_ref, d);
    std::size_t r = 0;
    for (std::size_t i = 0; i < sensors_.size(); ++i) {
        if (i == ref) continue;
        double* row = out.data() + (r++) * n;
        range_gradient(sensors_[i], x, speeds_[i], row, d);
        // Each residual is a sensor's delay less the reference's, so its derivative is the
        // difference of the two gradients.
        for (std::size_t k = 0; k < d; ++k) row[k] = row[k] - g_ref[k];
    }
}

// Gives one residual per sensor whatever the solve mode, the reference included. That lets the
// influence code treat all sensors alike after a time-difference solve.
std::vector<double> toa_residuals(std::span<const Sensor> sensors, std::span<const double> speeds,
                                  std::span<const double> arrival_times_s, std::span<const double> position,
                                  double origin_time_s) {
    std::vector<double> out(sensors.size());
    for (std::size_t i = 0; i < sensors.size(); ++i) {
        out[i] = (origin_time_s + sensor_range_m(sensors[i], position) / speeds[i]) - arrival_times_s[i];
    }
    return out;
}

namespace {

struct ImpliedOriginTimes {
    std::vector<double> times_s;
    double mean_s;
};

// Each sensor's arrival time less the travel time from `position`, and
// their mean. Times near the largest double can overflow the sum where
// their mean does not; the mean is then summed in parts.
ImpliedOriginTimes implied_origin_times(std::span<const Sensor> sensors, std::span<const double> arrival_times_s,
                                        std::span<const double> speeds, std::span<const double> position) {
    const std::size_t count = sensors.size();
    const double n = static_cast<double>(count);
    // The mean starts at zero because the fallback below accumulates straight into it.
    ImpliedOriginTimes out{std::vector<double>(count), 0.0};
    double sum = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        out.times_s[i] = arrival_times_s[i] - sensor_range_m(sensors[i], position) / speeds[i];
        sum = sum + out.times_s[i];
    }
    if (std::isfinite(sum)) {
        out.mean_s = sum / n;
    } else {
        // Dividing first keeps the partial sums in range: two times of 1.2e308 overflow when
        // added, while their halves add up to 1.2e308. If one of the times is itself infinite or
        // NaN, the mean stays non-finite.
        for (double t : out.times_s) out.mean_s = out.mean_s + t / n;
    }
    return out;
}

}  // namespace

double mean_implied_origin_time_s(std::span<const Sensor> sensors, std::span<const double> arrival_times_s,
                                  std::span<const double> speeds, std::span<const double> position) {
    return implied_origin_times(sensors, arrival_times_s, speeds, position).mean_s;
}

// Makes a single reweighting pass around the plain mean and does not iterate. Implied times 0, 0
// and 9 have mean 3; with Cauchy loss and scale 1 the weights are 0.1, 0.1 and 1/37, which moves
// the estimate to about 1.07, closer to the two that agree.
double estimate_origin_time_for_loss_s(std::span<const Sensor> sensors, std::span<const double> arrival_times_s,
                                       std::span<const double> speeds, std::span<const double> position,
                                       double f_scale_s, LossKind loss) {
    const std::size_t n = sensors.size();
    if (n == 0) return std::nan("");
    const ImpliedOriginTimes implied_times = implied_origin_times(sensors, arrival_times_s, speeds, position);
    const std::vector<double>& implied = implied_times.times_s;
    const double mean = implied_times.mean_s;
    // With equal weights the pass would only reproduce the mean.
    if (loss == LossKind::Linear) return mean;
    double w_sum = 0.0;
    double wt_sum = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        // The loss weight of the implied time's departure from the mean.
        const double w = loss_weight(loss, mean - implied[i], f_scale_s);
        w_sum = w_sum + w;
        wt_sum = wt_sum + w * implied[i];
    }
    // Weights that vanish or sums that are not finite would make the quotient meaningless, so the
    // plain mean is used instead.
    if (std::isfinite(w_sum) && w_sum > 0.0 && std::isfinite(wt_sum)) return wt_sum / w_sum;
    return mean;
}

}  // namespace veldrian_core::source_localization
