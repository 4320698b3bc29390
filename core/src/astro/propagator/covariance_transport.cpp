/*
 * Carries a 6x6 covariance along an orbit, leg by leg, and looks it up between the resulting
 * nodes. propagate_covariance checks its input, turns an RTN covariance into inertial axes, and
 * for each new epoch gets a transition matrix and a state from the StatePropagator;
 * transport_covariance then maps the covariance over that leg and adds the noise. State and
 * covariance at the end of one leg start the next, so both must advance together. The first
 * failure ends the call without partial results. covariance_at later works on the stored nodes
 * alone.
 */
#include "astro/propagator/covariance_transport.hpp"

#include <cmath>
#include <string>

#include "astro/covariance/interpolate.hpp"
#include "astro/covariance/rtn.hpp"

namespace veldrian_core::astro::propagator {

namespace {

using covariance::Matrix3;

const char* rtn_reason(const covariance::RtnFrameError& e) {
    switch (e.kind) {
        case covariance::RtnFrameError::Kind::ZeroPosition: return "zero position vector";
        case covariance::RtnFrameError::Kind::ParallelPositionVelocity: return "position and velocity are parallel";
        case covariance::RtnFrameError::Kind::InvalidInput: break;
    }
    return "invalid input";
}

// Position fixes the radial axis and velocity the orbital plane, so a zero position or parallel
// vectors leave the axes undefined and count as invalid input.
std::expected<Matrix3, PropagationError> rtn_rotation(const std::array<double, 3>& r, const std::array<double, 3>& v) {
    auto m = covariance::rtn_to_eci_rotation(r, v);
    if (!m) return std::unexpected(PropagationError::invalid_input(std::string("covariance frame ") + rtn_reason(m.error())));
    return *m;
}

// For a rotation the transpose is the inverse, so this turns the RTN-to-ECI matrix into ECI-to-RTN
// for output.
Matrix3 transpose3(const Matrix3& m) {
    Matrix3 t{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) t[i][j] = m[j][i];
    return t;
}

std::expected<Covariance6, PropagationError> checked(const Matrix6& m) {
    auto c = Covariance6::try_from_matrix(m);
    if (!c) return std::unexpected(map_covariance6_error(c.error()));
    return *c;
}

// The continuous white-noise acceleration block per RTN axis.
Matrix6 noise_rtn(const ProcessNoise& q, double dt) {
    const double qs[3] = {q.q_radial_km2_s3, q.q_transverse_km2_s3, q.q_normal_km2_s3};
    // Each axis couples only its own position k and velocity k + 3. The absolute value keeps the
    // diagonal non-negative when a leg runs backwards in time. With q = 3 and dt = 2 the block is
    // 3 * 8 / 3 = 8 for position, 3 * 4 / 2 = 6 for the cross terms and 3 * 2 = 6 for velocity;
    // its determinant 8 * 6 - 6 * 6 = 12 is positive.
    const double adt = std::abs(dt);
    Matrix6 m{};
    for (int k = 0; k < 3; ++k) {
        m[k][k] = qs[k] * adt * adt * adt / 3.0;
        m[k][k + 3] = qs[k] * dt * dt / 2.0;
        m[k + 3][k] = qs[k] * dt * dt / 2.0;
        m[k + 3][k + 3] = qs[k] * adt;
    }
    return m;
}

}  // namespace

std::expected<void, PropagationError> validate_process_noise(const std::optional<ProcessNoise>& process_noise) {
    if (!process_noise) return {};
    const std::pair<const char*, double> fields[] = {{"q_radial_km2_s3", process_noise->q_radial_km2_s3},
                                                     {"q_transverse_km2_s3", process_noise->q_transverse_km2_s3},
                                                     {"q_normal_km2_s3", process_noise->q_normal_km2_s3}};
    for (const auto& [name, value] : fields) {
        // Finiteness comes first because NaN < 0.0 is false and a NaN would pass the sign test.
        if (!std::isfinite(value)) return std::unexpected(PropagationError::invalid_input(std::string(name) + " not finite"));
        if (value < 0.0) return std::unexpected(PropagationError::invalid_input(std::string(name) + " negative"));
    }
    return {};
}

std::expected<Covariance6, PropagationError> covariance_rtn_to_eci_for_propagation(
    const Covariance6& covariance, const std::array<double, 3>& position_km,
    const std::array<double, 3>& velocity_km_s) {
    auto r = rtn_rotation(position_km, velocity_km_s);
    if (!r) return std::unexpected(std::move(r.error()));
    auto out = covariance::covariance_congruence6_checked(covariance, *r);
    if (!out) return std::unexpected(map_covariance6_error(out.error()));
    return *out;
}

// Each step maps the last covariance in the list, so the steps must be in path order, and out[i +
// 1] belongs to the end of steps[i]. With no steps the result is just `initial`.
std::expected<std::vector<Covariance6>, PropagationError> transport_covariance(
    const Covariance6& initial, std::span<const TransportStep> steps, const std::optional<ProcessNoise>& process_noise) {
    if (auto r = validate_process_noise(process_noise); !r) return std::unexpected(r.error());
    std::vector<Covariance6> out{initial};
    out.reserve(steps.size() + 1);
    for (const TransportStep& step : steps) {
        for (const auto& row : step.phi)
            for (double x : row)
                if (!std::isfinite(x)) {
                    return std::unexpected(PropagationError::numerical_failure("state_transition_matrix not finite"));
                }
        if (!std::isfinite(step.dt_seconds)) return std::unexpected(PropagationError::invalid_input("dt_seconds not finite"));
        auto mapped = covariance::propagate_with_stm(out.back(), step.phi);
        if (!mapped) return std::unexpected(map_covariance6_error(mapped.error()));
        Matrix6 p = mapped->matrix();
        // Densities that are all zero count as no noise. The reference state is then not read, so
        // one with undefined RTN axes does not fail the step.
        const bool noisy = process_noise && (process_noise->q_radial_km2_s3 != 0.0 ||
                                             process_noise->q_transverse_km2_s3 != 0.0 ||
                                             process_noise->q_normal_km2_s3 != 0.0);
        if (noisy) {
            auto q = checked(noise_rtn(*process_noise, step.dt_seconds));
            if (!q) return std::unexpected(std::move(q.error()));
            auto q_eci = covariance_rtn_to_eci_for_propagation(*q, step.reference.position_km,
                                                               step.reference.velocity_km_s);
            if (!q_eci) return std::unexpected(std::move(q_eci.error()));
            Matrix6 sum{};
            for (int i = 0; i < 6; ++i)
                for (int j = 0; j < 6; ++j) sum[i][j] = p[i][j] + q_eci->matrix()[i][j];
            // Averages mirrored entries so that rounding cannot leave p asymmetric: 1.0 and 1.2
            // both become 1.1. Reading `sum` while writing `p` keeps an averaged entry from
            // feeding into its mirror.
            for (int i = 0; i < 6; ++i)
                for (int j = 0; j < 6; ++j) p[i][j] = (sum[i][j] + sum[j][i]) / 2.0;
        }
        auto next = checked(p);
        if (!next) return std::unexpected(std::move(next.error()));
        out.push_back(*next);
    }
    return out;
}

std::expected<CovarianceEphemeris, PropagationError> propagate_covariance(const StatePropagator& propagator,
                                                                          const LabeledCovariance6& initial_covariance,
                                                                          std::span<const double> epochs_tdb_seconds,
                                                                          const CovarianceOptions& options) {
    const CartesianState& initial = propagator.initial;
    if (auto r = check_finite3(initial.position_km, "initial.position_km"); !r) return std::unexpected(r.error());
    if (auto r = check_finite3(initial.velocity_km_s, "initial.velocity_km_s"); !r) return std::unexpected(r.error());
    if (auto r = check_finite(initial.epoch_tdb_seconds, "initial.epoch_tdb_seconds"); !r) return std::unexpected(r.error());
    // The first difference that is not zero fixes the direction, measured from the initial epoch;
    // repeated epochs have d = 0 and are allowed. From an initial epoch of 0, {0, 60, 60, 120}
    // passes, while {60, 30} fails at 30 because its sign is -1 against +1.
    double previous = initial.epoch_tdb_seconds;
    double direction = 0.0;
    for (double t : epochs_tdb_seconds) {
        if (auto r = check_finite(t, "epochs_tdb_seconds"); !r) return std::unexpected(r.error());
        const double d = t - previous;
        if (d != 0.0) {
            const double sign = d > 0.0 ? 1.0 : -1.0;
            if (direction == 0.0) direction = sign;
            if (sign != direction) {
                return std::unexpected(PropagationError::invalid_input("epochs_tdb_seconds direction reversal"));
            }
        }
        previous = t;
    }
    if (auto r = validate_process_noise(options.process_noise); !r) return std::unexpected(r.error());
    auto model = propagator.build_force();
    if (!model) return std::unexpected(std::move(model.error()));
    const PropagationContext context = context_for(propagator.force, PropagationContext());

    Covariance6 p = initial_covariance.covariance;
    // The labelled axes are those at the initial state, so the rotation uses the initial position
    // and velocity, before anything moves.
    if (initial_covariance.frame == CovarianceFrame::Rtn) {
        auto eci = covariance_rtn_to_eci_for_propagation(p, initial.position_km, initial.velocity_km_s);
        if (!eci) return std::unexpected(std::move(eci.error()));
        p = *eci;
    }
    auto to_state = [](const PropagationResult& r) {
        return CartesianState{r.final_state.epoch_tdb_seconds, r.final_state.position_km, r.final_state.velocity_km_s};
    };
    CovarianceEphemeris out;
    out.nodes.reserve(epochs_tdb_seconds.size());
    CartesianState current = initial;
    for (double target : epochs_tdb_seconds) {
        const double start = current.epoch_tdb_seconds;
        // An epoch equal to the current one needs no leg and yields a node with the state and
        // covariance already held.
        if (target != start) {
            CartesianState reference = current;
            const double mid = (target + start) / 2.0;
            // The noise axes are taken at the middle of the leg, at 30 s for a leg from 0 to 60 s,
            // because RTN turns along the orbit. If the epochs are so close that the mean rounds
            // to the start, the start state serves instead.
            if (options.process_noise && mid != start) {
                auto r = propagator.run(current, **model, context, mid);
                if (!r) return std::unexpected(std::move(r.error()));
                reference = to_state(*r);
            }
            // Must come before `current` moves, as the matrix is linearised about the orbit from
            // the start of the leg.
            auto phi = propagator.state_transition_matrix_between(current, **model, context, target);
            if (!phi) return std::unexpected(std::move(phi.error()));
            auto leg = propagator.run(current, **model, context, target);
            if (!leg) return std::unexpected(std::move(leg.error()));
            current = to_state(*leg);
            const TransportStep step{*phi, target - start, reference};
            auto moved = transport_covariance(p, std::span(&step, 1), options.process_noise);
            if (!moved) return std::unexpected(std::move(moved.error()));
            p = (*moved)[1];
        }
        Matrix6 shown = p.matrix();
        // Only the copy for the node is rotated, with axes from the state at this epoch; p itself
        // stays inertial for the next leg.
        if (options.output_frame == CovarianceFrame::Rtn) {
            auto r = rtn_rotation(current.position_km, current.velocity_km_s);
            if (!r) return std::unexpected(std::move(r.error()));
            auto rtn = covariance::covariance_congruence6_checked(p, transpose3(*r));
            if (!rtn) return std::unexpected(map_covariance6_error(rtn.error()));
            shown = rtn->matrix();
        }
        out.nodes.push_back(CovarianceNode{target, current.position_km, current.velocity_km_s, shown, options.output_frame});
    }
    return out;
}

std::expected<Covariance6, PropagationError> CovarianceEphemeris::covariance_at(double epoch_tdb_seconds) const {
    if (!std::isfinite(epoch_tdb_seconds)) return std::unexpected(PropagationError::invalid_input("epoch_tdb_seconds not finite"));
    if (nodes.empty()) return std::unexpected(PropagationError::invalid_input("covariance ephemeris is empty"));
    // RTN axes differ from node to node, so a single such node rejects the query, even one that
    // hits a node exactly.
    for (const auto& n : nodes) {
        if (n.frame != CovarianceFrame::Inertial) {
            return std::unexpected(PropagationError::invalid_input(
                "covariance_at requires inertial covariance nodes; request the epoch as a propagation node for RTN "
                "output"));
        }
    }
    for (const auto& n : nodes)
        if (n.epoch_tdb_seconds == epoch_tdb_seconds) return checked(n.covariance);
    for (std::size_t i = 0; i + 1 < nodes.size(); ++i) {
        const double c = nodes[i].epoch_tdb_seconds;
        const double e = nodes[i + 1].epoch_tdb_seconds;
        // Repeated epochs would make e - c zero in the division below.
        if (c == e) continue;
        // min and max allow nodes that run backwards in time, and the fraction still goes from c
        // to e: with c = 100, e = 40 and a query at 85 it is -15 / -60 = 0.25.
        if (epoch_tdb_seconds >= std::min(c, e) && epoch_tdb_seconds <= std::max(c, e)) {
            auto a = checked(nodes[i].covariance);
            if (!a) return a;
            auto b = checked(nodes[i + 1].covariance);
            if (!b) return b;
            auto out = covariance::interpolate_covariance_psd(*a, *b, (epoch_tdb_seconds - c) / (e - c));
            if (!out) return std::unexpected(map_covariance6_error(out.error()));
            return *out;
        }
    }
    return std::unexpected(PropagationError::invalid_input("epoch_tdb_seconds outside covariance ephemeris span"));
}

}  // namespace veldrian_core::astro::propagator
