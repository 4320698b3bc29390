// Diagnostics of a source-sensor geometry: how much each sensor drives a
// solution (leave-one-out re-solves), and, for a proposed source position
// without any arrival times, the timing DOP and the timing Cramer-Rao bound.
#include <cmath>
#include <limits>

#include "source_localization/source_localization.hpp"

namespace veldrian_core::source_localization {

namespace {

// Identity: DOP values refer to the caller's own axes.
constexpr dop::Mat3 kIdentity = {{{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}}};

// The reference index once sensor `held_out` is removed; the first
// remaining sensor takes over from a held-out reference.
SourceSolveMode reduced_mode(SourceSolveMode mode, std::size_t held_out) {
    // Arrival-time mode solves for the origin time itself and uses no reference, so removing a
    // sensor changes nothing here.
    if (mode.kind == SourceSolveMode::Kind::Toa) return mode;
    const std::size_t ref = mode.reference_sensor;
    // Indices above the removed sensor move down by one. With reference 2, removing sensor 0 makes
    // it 1, removing sensor 3 leaves it at 2, and removing sensor 2 itself selects index 0 of the
    // shortened list.
    if (held_out == ref) return SourceSolveMode::tdoa(0);
    if (held_out < ref) return SourceSolveMode::tdoa(ref - 1);
    return mode;
}

// One design row per sensor, each `dimension` + 1 long with the origin-time column last, and one
// weight per row.
struct GeometryRows {
    Rows rows;
    std::vector<double> weights;
    std::size_t dimension = 0;
};

// Validation has to run first: it gives every sensor the same number of coordinates as the source
// and yields one speed per sensor, which the row builder then indexes without checks. Unit weights
// keep timing sigma out of the result, so a caller that needs it scales afterwards.
Result<GeometryRows> unit_weight_rows(std::span<const Sensor> sensors, std::span<const double> source_position_m,
                                      double propagation_speed_m_s) {
    auto geometry = resolve_geometry_inputs(sensors, source_position_m, propagation_speed_m_s);
    if (!geometry) return std::unexpected(geometry.error());
    auto rows = source_toa_design_rows(sensors, geometry->speeds, source_position_m);
    if (!rows) return std::unexpected(rows.error());
    std::vector<double> weights(rows->size(), 1.0);
    return GeometryRows{std::move(*rows), std::move(weights), geometry->dimension};
}

}  // namespace

// The residual enters only as a square, so its sign does not matter. For a residual of three
// scales z is 9, and the weights are 1 for Linear, 0.316 for SoftL1, 0.333 for Huber, 0.1 for
// Cauchy and 0.012 for Arctan.
double loss_weight(LossKind loss, double residual_s, double f_scale_s) {
    const double u = residual_s / f_scale_s;
    const double z = u * u;
    switch (loss) {
        case LossKind::Linear:
            // The scale has no effect on this branch, which is why request validation checks
            // f_scale_s only for the other losses.
            return 1.0;
        case LossKind::SoftL1:
            return 1.0 / std::sqrt(z + 1.0);
        case LossKind::Huber:
            // Both branches give 1 at z = 1, so the weight has no jump where the tail begins.
            return z <= 1.0 ? 1.0 : 1.0 / std::sqrt(z);
        case LossKind::Cauchy:
            return 1.0 / (z + 1.0);
        case LossKind::Arctan:
            return 1.0 / (z * z + 1.0);
    }
    return 1.0;
}

// Runs one complete locate per sensor on the list without that sensor, then compares the result
// with the full solution. With the minimum of d + 1 sensors every reduced request has too few, so
// the leave-one-out fields stay absent and the score rests on the full solution's residual alone.
std::vector<SourceSensorInfluence> compute_influence(const SourceSolution& solution, std::span<const Sensor> sensors,
                                                     std::span<const double> arrival_times_s,
                                                     const SourceLocateOptions& options, double propagation_speed_m_s) {
    auto speeds = sensor_speeds(sensors, propagation_speed_m_s);
    if (!speeds) return {};
    const std::span<const double> p = solution.position_m;
    // The estimate uses the same loss and scale as the solve, so an absent origin time is filled
    // in just as the solver does for time differences.
    const double origin = solution.origin_time_s
                              ? *solution.origin_time_s
                              : estimate_origin_time_for_loss_s(sensors, arrival_times_s, *speeds, p,
                                                                options.f_scale_s, options.loss);
    const std::vector<double> residuals = toa_residuals(sensors, *speeds, arrival_times_s, p, origin);
    // The floor is the smallest positive normal double, which keeps the score's divisor above
    // zero.
    const double sigma = std::max(options.timing_sigma_s, std::numeric_limits<double>::min());

    const std::size_t n = sensors.size();
    std::vector<SourceSensorInfluence> out;
    out.reserve(n);
    std::vector<Sensor> reduced_sensors;
    std::vector<double> reduced_times;
    reduced_sensors.reserve(n);
    reduced_times.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        reduced_sensors.clear();
        reduced_times.clear();
        // The remaining sensors keep their order. reduced_mode depends on this when it shifts the
        // reference index.
        for (std::size_t j = 0; j < n; ++j) {
            if (j == i) continue;
            reduced_sensors.push_back(sensors[j]);
            reduced_times.push_back(arrival_times_s[j]);
        }
        SourceLocateOptions reduced = options;
        reduced.mode = reduced_mode(options.mode, i);

        SourceSensorInfluence entry;
        entry.sensor_index = i;
        entry.residual_s = residuals[i];
        // Passing false stops the inner solve from computing influence itself, which would
        // otherwise recurse through ever smaller sensor lists.
        auto held_out = locate_source_inner(reduced_sensors, reduced_times, reduced, false, propagation_speed_m_s);
        if (held_out && held_out->origin_time_s) {
            const double t_prime = *held_out->origin_time_s;
            const std::span<const double> p_prime = held_out->position_m;
            // The prediction for sensor i comes from a solution that never used its arrival time,
            // so a bad reading cannot pull the fit towards itself. The speed is looked up by the
            // index in the full list, not the reduced one.
            entry.leave_one_out_residual_s =
                (t_prime + sensor_range_m(sensors[i], p_prime) / (*speeds)[i]) - arrival_times_s[i];
            double sum = 0.0;
            for (std::size_t k = 0; k < p.size() && k < p_prime.size(); ++k) {
                const double diff = p_prime[k] - p[k];
                sum = sum + diff * diff;
            }
            entry.position_delta_m = std::sqrt(sum);
            entry.origin_time_delta_s = std::abs(origin - t_prime);
        }
        // This weight is taken at the arrival-time residual of the full solution, in
        // time-difference mode too, where the solver's own rows are differences against the
        // reference.
        entry.loss_weight = loss_weight(options.loss, residuals[i], options.f_scale_s);
        const double held_out_abs = entry.leave_one_out_residual_s ? std::abs(*entry.leave_one_out_residual_s)
                                                                   : std::abs(residuals[i]);
        // fmax ignores a NaN operand.
        entry.score = std::fmax(held_out_abs, std::abs(residuals[i])) / sigma;
        out.push_back(entry);
    }
    return out;
}

// Each row is the derivative of a predicted arrival time: the unit vector from sensor to source
// over the speed, then 1 for the origin time. A source at (3, 4), a sensor at the origin and speed
// 2 give range 5 and the row (0.3, 0.4, 1).
Result<Rows> source_toa_design_rows(std::span<const Sensor> sensors, std::span<const double> speeds,
                                    std::span<const double> source_position_m) {
    const std::size_t d = source_position_m.size();
    Rows rows;
    rows.reserve(sensors.size());
    for (std::size_t i = 0; i < sensors.size(); ++i) {
        const std::vector<double>& s = sensors[i].position_m;
        double sq = 0.0;
        for (std::size_t k = 0; k < d && k < s.size(); ++k) {
            const double diff = source_position_m[k] - s[k];
            sq = sq + diff * diff;
        }
        // At zero range the direction is undefined and the division below would give NaN, so the
        // request is refused. The solver's own gradient returns zeros in this case instead.
        if (sq == 0.0) return std::unexpected(SourceLocalizationError::invalid("source_position_m", "coincident with a sensor"));
        const double range = std::sqrt(sq);
        // Filling with ones sets the origin-time column; the loop below overwrites only the first
        // d entries.
        std::vector<double> row(d + 1, 1.0);
        for (std::size_t k = 0; k < d; ++k) row[k] = ((source_position_m[k] - s[k]) / range) / speeds[i];
        rows.push_back(std::move(row));
    }
    return rows;
}

// Depends on geometry and speeds alone, so no timing sigma is asked for.
Result<dop::Dop> source_dop(std::span<const Sensor> sensors, std::span<const double> source_position_m,
                            double propagation_speed_m_s) {
    auto g = unit_weight_rows(sensors, source_position_m, propagation_speed_m_s);
    if (!g) return std::unexpected(g.error());
    auto dop = dop::dop_from_design_rows(g->rows, g->weights, g->dimension, kIdentity);
    if (!dop) return std::unexpected(SourceLocalizationError::from_geometry(dop.error()));
    return std::move(*dop);
}

// Scales the unit-weight cofactor by the square of the timing sigma. That is the bound for
// independent arrival times sharing this sigma, with the origin time estimated along with the
// position.
Result<SourceCrlb> source_crlb(std::span<const Sensor> sensors, std::span<const double> source_position_m,
                               double propagation_speed_m_s, double timing_sigma_s) {
    using E = SourceLocalizationError;
    if (auto e = check_timing_sigma(timing_sigma_s)) return std::unexpected(*e);
    auto g = unit_weight_rows(sensors, source_position_m, propagation_speed_m_s);
    if (!g) return std::unexpected(g.error());
    auto cofactor = dop::geometry_cofactor_from_design_rows(g->rows, g->weights, g->dimension, kIdentity);
    if (!cofactor) return std::unexpected(E::from_geometry(cofactor.error()));
    // The DOP is built from the same rows and weights as the cofactor, so both parts of the result
    // describe one geometry.
    auto dop = dop::dop_from_design_rows(g->rows, g->weights, g->dimension, kIdentity);
    if (!dop) return std::unexpected(E::from_geometry(dop.error()));
    // The flag is true because the design rows always carry the origin-time column.
    return SourceCrlb{covariance_from_state_cofactor(cofactor->cofactor, g->dimension, true, timing_sigma_s),
                      std::move(*dop)};
}

}  // namespace veldrian_core::source_localization
