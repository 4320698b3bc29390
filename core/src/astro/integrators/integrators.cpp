/*
 * Carries a position and velocity state from its start epoch to t_end, forward or backward, with
 * either a fixed-step fourth-order Runge-Kutta method or an adaptive Dormand-Prince 5(4) pair.
 * Both check options, then epochs, answer a zero span without evaluating the dynamics, and pass a
 * finished result through validate_propagation_result. In between they work on a flat six-vector
 * and turn it back into a CartesianState for each derivative call. Steps carry the sign of the
 * direction of travel, so lengths are compared through std::abs. A failed derivative ends the run
 * with its error and no partial result.
 */
#include "astro/integrators/integrators.hpp"

#include <algorithm>
#include <cmath>

#include "astro/integrators/dp54_tableau.hpp"
#include "interrupt/interrupt.hpp"
#include "validate/field_error.hpp"

namespace veldrian_core::astro::integrators {

namespace {

using validate::FieldError;

// Shares its component order with to_vector and to_point: position in 0 to 2, velocity in 3 to 5.
// Change all of them together, along with the norm3 offsets.
CartesianState to_state(double t, const State6& y) noexcept {
    return CartesianState{t, {y[0], y[1], y[2]}, {y[3], y[4], y[5]}};
}

State6 to_vector(const CartesianState& s) noexcept {
    return {s.position_km[0], s.position_km[1], s.position_km[2],
            s.velocity_km_s[0], s.velocity_km_s[1], s.velocity_km_s[2]};
}

PropagationPoint to_point(double t, const State6& y) noexcept {
    return PropagationPoint{t, {y[0], y[1], y[2]}, {y[3], y[4], y[5]}};
}

// Offset 0 gives the length of the position part, offset 3 that of the velocity part.
double norm3(const State6& v, int offset) noexcept {
    return std::sqrt(v[offset] * v[offset] + v[offset + 1] * v[offset + 1] + v[offset + 2] * v[offset + 2]);
}

// Limits the size but keeps the sign, so a backward step stays backward: -50 with a max_step of 20
// becomes -20.
double clamp_magnitude(double h, double max_step) noexcept { return std::clamp(h, -max_step, max_step); }

// Steps between stop polls (interrupt/interrupt.hpp): a two-body step costs
// about 0.1 us, a full Earth field a hundred or more, and a poll reads the
// clock. Each integration also polls as it starts, so a run of many short
// ones (an ephemeris, a covariance's transition matrices) polls once each.
constexpr std::uint64_t kStepsPerPoll = 64;

// The checks both integrators make after their option checks.
std::expected<void, PropagationError> check_epochs(const CartesianState& initial, double t_end) {
    // The start epoch is tested first, so it is the one reported when both are non-finite.
    if (!std::isfinite(initial.epoch_tdb_seconds)) {
        return std::unexpected(propagator::map_field_error(FieldError::non_finite("initial.epoch_tdb_seconds")));
    }
    if (!std::isfinite(t_end)) {
        return std::unexpected(propagator::map_field_error(FieldError::non_finite("t_end_seconds")));
    }
    return {};
}

// With t_end at the start epoch nothing is evaluated.
PropagationResult zero_span_result(const CartesianState& initial, const IntegratorOptions& options, bool adaptive) {
    PropagationResult result;
    const PropagationPoint p{initial.epoch_tdb_seconds, initial.position_km, initial.velocity_km_s};
    result.points.push_back(p);
    // Without step recording a caller gets a start and an end point, as from a normal run; here
    // the two are equal. With recording the single start point stands alone, since no step was
    // taken.
    if (!options.record_steps) result.points.push_back(p);
    // Present but empty, so a recorded adaptive run has the container even with no segments in it.
    if (adaptive && options.record_steps) result.dense_segments.emplace();
    result.final_state = p;
    return result;
}

}  // namespace

Derivative OrbitalDynamics::derivative(const CartesianState& state, const PropagationContext& context) const {
    auto a = force_->acceleration(state, context);
    if (!a) return std::unexpected(std::move(a.error()));
    // The derivative of position is the state's own velocity; only the acceleration comes from the
    // force model.
    return State6{state.velocity_km_s[0], state.velocity_km_s[1], state.velocity_km_s[2], (*a)[0], (*a)[1], (*a)[2]};
}

double PIController::next_step(double h, double err) const noexcept {
    // A vanishing error would make 1/err huge or infinite, so growth goes straight to its cap.
    if (err <= 1e-15) return h * max_factor;
    // An error of 1 yields the safety factor itself. With order 4, an error of 32 gives 32^(-1/5)
    // = 0.5 times safety, before the clamp.
    const double factor = std::clamp(safety * std::pow(1.0 / err, 1.0 / (order + 1.0)), min_factor, max_factor);
    return h * factor;
}

IntegrationResult RK4::integrate(const CartesianState& initial, const DynamicsModel& dynamics,
                                 const PropagationContext& context, const IntegratorOptions& options, double t_end) {
    if (auto r = validate_step_options(options); !r) return std::unexpected(std::move(r.error()));
    if (auto r = check_epochs(initial, t_end); !r) return std::unexpected(std::move(r.error()));
    const double t0 = initial.epoch_tdb_seconds;
    // Tested before the step budget, so a zero span succeeds even when max_steps is 0.
    if (t_end == t0) return propagator::validate_propagation_result(zero_span_result(initial, options, false));
    if (options.max_steps == 0) return std::unexpected(PropagationError::step_limit());

    PropagationResult result;
    result.points.push_back(PropagationPoint{t0, initial.position_km, initial.velocity_km_s});
    const double span = std::abs(t_end - t0);
    const double direction = t_end > t0 ? 1.0 : -1.0;
    double h = direction * std::min(options.initial_step, span);
    double t = t0;
    State6 y = to_vector(initial);
    std::uint32_t steps = 0;
    auto f = [&](double tt, const State6& yy) { return dynamics.derivative(to_state(tt, yy), context); };
    interrupt::poll();
    while (true) {
        if (steps >= options.max_steps) return std::unexpected(PropagationError::step_limit());
        bool last = false;
        // Shortens only a step that would overshoot: a span of 100 with h = 30 goes to 30, 60, 90,
        // then takes h = 10. A step landing exactly on the end keeps its length and leaves through
        // the span test below.
        if (std::abs(t + h - t0) > span) {
            h = t_end - t;
            last = true;
        }
        State6 yt;
        auto k1 = f(t, y);
        if (!k1) return std::unexpected(std::move(k1.error()));
        for (int i = 0; i < 6; ++i) yt[i] = y[i] + h / 2.0 * (*k1)[i];
        auto k2 = f(t + h / 2.0, yt);
        if (!k2) return std::unexpected(std::move(k2.error()));
        for (int i = 0; i < 6; ++i) yt[i] = y[i] + h / 2.0 * (*k2)[i];
        auto k3 = f(t + h / 2.0, yt);
        if (!k3) return std::unexpected(std::move(k3.error()));
        for (int i = 0; i < 6; ++i) yt[i] = y[i] + h * (*k3)[i];
        auto k4 = f(t + h, yt);
        if (!k4) return std::unexpected(std::move(k4.error()));
        // y changes only here, after all four stages have been evaluated from the old value.
        for (int i = 0; i < 6; ++i) y[i] += h / 6.0 * ((*k1)[i] + 2.0 * (*k2)[i] + 2.0 * (*k3)[i] + (*k4)[i]);
        // The shortened last step lands on t_end itself, not on a rounded sum.
        t = last ? t_end : t + h;
        ++steps;
        if (options.record_steps) result.points.push_back(to_point(t, y));
        // Leaving before the budget test lets a run that needs exactly max_steps steps succeed.
        if (std::abs(t - t0) >= span) break;
        if (steps % kStepsPerPoll == 0) interrupt::poll();
    }
    if (!options.record_steps) result.points.push_back(to_point(t, y));
    result.final_state = to_point(t, y);
    result.steps_accepted = steps;
    result.evaluations = 4 * steps;
    return propagator::validate_propagation_result(std::move(result));
}

IntegrationResult DP54::integrate(const CartesianState& initial, const DynamicsModel& dynamics,
                                  const PropagationContext& context, const IntegratorOptions& options, double t_end) {
    if (auto r = validate_adaptive_integrator_options(options); !r) return std::unexpected(std::move(r.error()));
    if (auto r = check_epochs(initial, t_end); !r) return std::unexpected(std::move(r.error()));
    const double t0 = initial.epoch_tdb_seconds;
    if (t_end == t0) return propagator::validate_propagation_result(zero_span_result(initial, options, true));

    const DP54Tableau tab = kDP54Tableau;
    const PIController controller;
    PropagationResult result;
    result.points.push_back(PropagationPoint{t0, initial.position_km, initial.velocity_km_s});
    if (options.record_steps) result.dense_segments.emplace();
    const double span = std::abs(t_end - t0);
    const double direction = t_end > t0 ? 1.0 : -1.0;
    double h = clamp_magnitude(direction * std::min(options.initial_step, span), options.max_step);
    double t = t0;
    State6 y = to_vector(initial);
    std::array<State6, 7> k{};
    auto f = [&](double tt, const State6& yy) { return dynamics.derivative(to_state(tt, yy), context); };
    // Only the first step needs this evaluation. Later attempts find k[0] already filled, which is
    // why the count starts at 1 and grows by 6 per attempt: two attempts make 13.
    auto k1 = f(t, y);
    if (!k1) return std::unexpected(std::move(k1.error()));
    k[0] = *k1;
    std::uint32_t accepted = 0;
    std::uint32_t rejected = 0;
    std::uint32_t evaluations = 1;
    while (std::abs(t - t0) < span) {
        // Rejected attempts use up the budget too. The sum is widened first so that two 32-bit
        // counts cannot wrap. At zero attempts the poll below fires, which covers the start of the
        // run.
        const std::uint64_t attempts = static_cast<std::uint64_t>(accepted) + rejected;
        if (attempts >= options.max_steps) return std::unexpected(PropagationError::step_limit());
        if (attempts % kStepsPerPoll == 0) interrupt::poll();
        // Kept apart from h because the last attempt may be shortened; the controller then scales
        // the step really taken.
        double step = h;
        bool last = false;
        if (std::abs(t + h - t0) > span) {
            step = t_end - t;
            last = true;
        }
        State6 y5{};
        for (int s = 1; s < 7; ++s) {
            State6 ys;
            for (int i = 0; i < 6; ++i) {
                double acc = 0.0;
                // Each stage uses only the slopes before it, so k[s] can be filled in order.
                for (int j = 0; j < s; ++j) acc += tab.a[s][j] * k[j][i];
                ys[i] = y[i] + step * acc;
            }
            // The seventh stage's row is the fifth-order weights: its argument is y5.
            if (s == 6) y5 = ys;
            auto ks = f(t + tab.c[s] * step, ys);
            if (!ks) return std::unexpected(std::move(ks.error()));
            k[s] = *ks;
        }
        State6 e{};
        for (int i = 0; i < 6; ++i) {
            double acc = 0.0;
            // The difference between the two weight sets gives the error estimate without further
            // evaluations.
            for (int j = 0; j < 7; ++j) acc += (tab.b[j] - tab.bstar[j]) * k[j][i];
            e[i] = step * acc;
        }
        // With abs_tol 1e-9, rel_tol 1e-12 and a radius of 7000 km the scale is 8e-9, so a
        // position error of 4e-9 scores 0.5 and passes. Position and velocity are scaled
        // separately, and the worse one decides.
        const double pos_scale = options.abs_tol + options.rel_tol * std::max(norm3(y, 0), norm3(y5, 0));
        const double vel_scale = options.abs_tol + options.rel_tol * std::max(norm3(y, 3), norm3(y5, 3));
        const double pos_err = norm3(e, 0) / pos_scale;
        const double vel_err = norm3(e, 3) / vel_scale;
        // std::max would drop a NaN in its second argument.
        const double err = std::isnan(pos_err) || std::isnan(vel_err) ? std::nan("") : std::max(pos_err, vel_err);
        evaluations += 6;
        // A NaN compares false here and so falls through to the rejection branch.
        if (err <= 1.0) {
            const double t_next = last ? t_end : t + step;
            if (options.record_steps) {
                // The segment must be filled before t, y and k[0] are overwritten, as it describes
                // the step from its old start.
                DenseSegment seg;
                seg.k = k;
                seg.start_epoch = t;
                seg.h = step;
                seg.start = to_point(t, y);
                seg.end_epoch = t_next;
                seg.end_state = y5;
                result.dense_segments->push_back(seg);
                result.points.push_back(to_point(t_next, y5));
            }
            t = t_next;
            y = y5;
            // The seventh stage was evaluated at y5, the new state, so its slope serves as the
            // next step's first. After a rejection t and y are unchanged and k[0] remains valid.
            k[0] = k[6];
            ++accepted;
            h = clamp_magnitude(controller.next_step(step, err), options.max_step);
        } else {
            // A non-finite norm (a stage went non-finite) is a rejection at the
            // smallest factor, so a hopeless step ends on the step floor
            // instead of exhausting the budget.
            const double next = std::isnan(err) ? step * controller.min_factor : controller.next_step(step, err);
            h = clamp_magnitude(next, options.max_step);
            // The floor is tested only after a rejection, so a short closing step that meets the
            // tolerance is accepted whatever its length.
            if (std::abs(h) < options.min_step) return std::unexpected(PropagationError::numerical_failure("Step size too small"));
            ++rejected;
        }
    }
    if (!options.record_steps) result.points.push_back(to_point(t, y));
    result.final_state = to_point(t, y);
    result.steps_accepted = accepted;
    result.steps_rejected = rejected;
    result.evaluations = evaluations;
    return propagator::validate_propagation_result(std::move(result));
}

// Runs the integration on a derived context and reads the departure back from that one once the
// run is over. It is passed on to the caller's context even when the integration fails, while only
// a successful result carries it as ut1_degradation.
IntegrationResult with_ut1_departure_record(const PropagationContext& context,
                                            const std::function<IntegrationResult(const PropagationContext&)>& integrate) {
    const PropagationContext fresh = context.with_fresh_departure_record();
    auto result = integrate(fresh);
    const auto departure = fresh.departure();
    if (departure) context.record_departure(*departure);
    if (result) result->ut1_degradation = departure;
    return result;
}

}  // namespace veldrian_core::astro::integrators
