/*
 * Runs the predict and update cycle of a linear Kalman filter whose current estimate is one
 * immutable TrackState, replaced whole. Const members such as `prediction` and
 * `update_from_innovation` compute a full result against `state_`, and the public forms assign
 * `state_` only once that result exists, which is how a failed call changes nothing. Position
 * fixes and full-state fixes share the same path: `innovation_of` checks the observation and forms
 * the innovation, then `update_from_innovation` turns it into a gain and a posterior. New
 * covariances are made symmetric and tested before `state_from_vector` wraps them, because that
 * last step does not test them again.
 */
#include "estimation/track/filter.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace veldrian_core::estimation::track {

namespace {

constexpr const char* kNotFinite = "not finite";

// True for an empty vector, so a caller that needs at least one component has to test for that
// separately, as `check_kinematics` does.
bool all_finite(const Vector& v) {
    return std::all_of(v.begin(), v.end(), [](double x) { return std::isfinite(x); });
}

// The position and velocity checks shared by states and configurations.
TrackResult<void> check_kinematics(const Vector& position, const Vector& velocity, const char* position_name,
                                   const char* velocity_name) {
    // The position comes first because its length is the reference for the velocity: three
    // positions with two velocities give a mismatch on the velocity, expected 3 and actual 2.
    if (position.empty()) return invalid_input(position_name, "dimension must be positive");
    if (!all_finite(position)) return invalid_input(position_name, kNotFinite);
    if (velocity.size() != position.size()) {
        return dimension_mismatch(velocity_name, position.size(), velocity.size());
    }
    if (!all_finite(velocity)) return invalid_input(velocity_name, kNotFinite);
    return {};
}

TrackResult<void> check_spectral_density(double q) {
    constexpr const char* kField = "acceleration_variance_spectral_density_m2_s3";
    // Finiteness has to be tested on its own: a NaN compares false with 0.0 and would pass the
    // sign test below. Zero is accepted and makes the process noise vanish, so a prediction then
    // only carries the old covariance forward.
    if (!std::isfinite(q)) return invalid_input(kField, kNotFinite);
    if (q < 0.0) return invalid_input(kField, "must be non-negative");
    return {};
}

TrackResult<void> check_config(const TrackFilterConfig& c) {
    if (!std::isfinite(c.initial_t_s)) return invalid_input("initial_t_s", kNotFinite);
    // The kinematics are checked ahead of the covariance because the position length fixes the
    // size expected there: a position of 3 values needs a 6 by 6 matrix.
    if (auto ok = check_kinematics(c.initial_position_m, c.initial_velocity_m_s, "initial_position_m",
                                   "initial_velocity_m_s");
        !ok) {
        return ok;
    }
    if (auto ok = validate_covariance_matrix(c.initial_covariance, 2 * c.initial_position_m.size(),
                                             "initial_covariance");
        !ok) {
        return ok;
    }
    return check_spectral_density(c.acceleration_variance_spectral_density_m2_s3);
}

// x split into its first n values and the rest.
std::pair<Vector, Vector> split_state(const Vector& x, std::size_t n) {
    // Needs `n` no larger than the length of `x`; the filter passes a vector of 2n values, so both
    // halves have n.
    return {Vector(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(n)),
            Vector(x.begin() + static_cast<std::ptrdiff_t>(n), x.end())};
}

// Frame and dimension come from `like`, while the epoch, values and covariance are new. The
// covariance is not tested on this path, so a caller must have validated it at size 2n just
// before. The values and the epoch are still checked for finiteness by `assemble`.
TrackResult<TrackState> state_from_vector(const TrackState& like, double t_s, const Vector& x, Matrix covariance) {
    auto [position, velocity] = split_state(x, like.dimension());
    return TrackState::assemble(like.frame(), t_s, std::move(position), std::move(velocity), std::move(covariance));
}

// An observation against the filter: its length and finiteness, its
// covariance, then the innovation and its covariance.
TrackResult<TrackInnovation> innovation_of(const Vector& z, const Matrix& r, const Vector& predicted,
                                           const Matrix& predicted_covariance, const char* z_name,
                                           const char* r_name) {
    // The predicted observation sets the expected size: n for a position fix, 2n for a full-state
    // fix.
    const std::size_t m = predicted.size();
    if (z.size() != m) return dimension_mismatch(z_name, m, z.size());
    if (!all_finite(z)) return invalid_input(z_name, kNotFinite);
    if (auto ok = validate_covariance_matrix(r, m, r_name); !ok) return std::unexpected(ok.error());
    Vector nu(m);
    for (std::size_t i = 0; i < m; ++i) nu[i] = z[i] - predicted[i];
    // S is the predicted covariance plus the observation covariance. On one axis, a predicted
    // variance of 4 and an observation variance of 1 give S = 5, and an innovation of 2 then has a
    // normalised square of 4 / 5 = 0.8.
    auto s = matrix_add(predicted_covariance, r);
    if (!s) return std::unexpected(s.error());
    // The observation covariance alone need only pass the semidefinite test; it is the sum that
    // must be positive definite, since both the normalised square and the gain solve against it.
    // `update_from_innovation` relies on this test and does not repeat it.
    if (auto ok = validate_spd_matrix(*s, m, "innovation_covariance"); !ok) return std::unexpected(ok.error());
    const auto nis = nis_from_innovation(nu, *s);
    if (!nis) return std::unexpected(nis.error());
    return TrackInnovation{std::move(nu), std::move(*s), *nis};
}

}  // namespace

std::string_view track_frame_label(TrackCoordinateFrame frame) {
    switch (frame) {
        case TrackCoordinateFrame::Ecef: return "ecef";
        case TrackCoordinateFrame::Enu: return "enu";
        case TrackCoordinateFrame::CallerDefinedCartesian: return "caller_defined_cartesian";
    }
    // Reached only by a value outside the three enumerators, such as one cast from an integer.
    return "";
}

// ---------------------------------------------------------------- TrackState

TrackResult<TrackState> TrackState::assemble(TrackCoordinateFrame frame, double t_s, Vector position_m,
                                             Vector velocity_m_s, Matrix covariance) {
    if (!std::isfinite(t_s)) return invalid_input("t_s", kNotFinite);
    if (auto ok = check_kinematics(position_m, velocity_m_s, "position_m", "velocity_m_s"); !ok) {
        return std::unexpected(ok.error());
    }
    return TrackState(frame, t_s, std::move(position_m), std::move(velocity_m_s), std::move(covariance));
}

TrackResult<TrackState> TrackState::create(TrackCoordinateFrame frame, double t_s, Vector position_m,
                                           Vector velocity_m_s, Matrix covariance) {
    // The covariance is moved into the state first and tested there, which avoids a copy. The
    // unproven state stays local and is dropped if the test fails, and errors in the epoch or
    // kinematics are reported ahead of covariance errors.
    auto state = assemble(frame, t_s, std::move(position_m), std::move(velocity_m_s), std::move(covariance));
    if (!state) return state;
    if (auto ok = validate_covariance_matrix(state->covariance(), state->state_dimension(), "covariance"); !ok) {
        return std::unexpected(ok.error());
    }
    return state;
}

TrackResult<void> TrackState::validate() const {
    if (!std::isfinite(t_s_)) return invalid_input("t_s", kNotFinite);
    if (auto ok = check_kinematics(position_m(), velocity_m_s(), "position_m", "velocity_m_s"); !ok) return ok;
    return validate_covariance_matrix(covariance(), state_dimension(), "covariance");
}

// Position first, then velocity: the transition matrix in `prediction`, the covariance blocks and
// `split_state` all depend on this order.
Vector TrackState::state_vector() const {
    Vector x;
    x.reserve(state_dimension());
    x.insert(x.end(), position_m().begin(), position_m().end());
    x.insert(x.end(), velocity_m_s().begin(), velocity_m_s().end());
    return x;
}

Matrix TrackState::position_covariance_m2() const {
    const std::size_t n = dimension();
    Matrix block(n, Vector(n));
    for (std::size_t i = 0; i < n; ++i) {
        // Taking the first n entries of the first n rows leaves out the velocity block and the
        // position-velocity cross terms. The result is an independent copy.
        std::copy_n(covariance()[i].begin(), n, block[i].begin());
    }
    return block;
}

// ---------------------------------------------------------------- TrackFilterConfig

TrackResult<TrackFilterConfig> TrackFilterConfig::from_position(TrackCoordinateFrame frame,
                                                                Vector initial_position_m,
                                                                const Matrix& position_covariance_m2,
                                                                double initial_t_s,
                                                                double initial_velocity_variance_m2_s2,
                                                                double acceleration_variance_spectral_density_m2_s3) {
    if (initial_position_m.empty()) return invalid_input("initial_position_m", "dimension must be positive");
    if (!all_finite(initial_position_m)) return invalid_input("initial_position_m", kNotFinite);
    // The size is saved here because the position vector is moved away before its last use below.
    const std::size_t n = initial_position_m.size();
    if (auto ok = validate_covariance_matrix(position_covariance_m2, n, "position_covariance_m2"); !ok) {
        return std::unexpected(ok.error());
    }
    if (!std::isfinite(initial_velocity_variance_m2_s2)) {
        return invalid_input("initial_velocity_variance_m2_s2", kNotFinite);
    }
    // Zero is allowed and states that the velocity is known to be exactly zero at the start.
    if (initial_velocity_variance_m2_s2 < 0.0) {
        return invalid_input("initial_velocity_variance_m2_s2", "must be non-negative");
    }
    // Only the position block and the velocity diagonal are filled. On one axis, a position
    // variance of 4 and a velocity variance of 9 give [[4, 0], [0, 9]]. The cross terms grow in
    // the first prediction: a step of 2 s turns this into [[40, 18], [18, 9]] before process
    // noise, and that correlation is what lets later position fixes correct the velocity.
    Matrix covariance(2 * n, Vector(2 * n, 0.0));
    for (std::size_t i = 0; i < n; ++i) {
        std::copy_n(position_covariance_m2[i].begin(), n, covariance[i].begin());
        covariance[n + i][n + i] = initial_velocity_variance_m2_s2;
    }
    return TrackFilterConfig{frame,
                             initial_t_s,
                             std::move(initial_position_m),
                             Vector(n, 0.0),
                             std::move(covariance),
                             acceleration_variance_spectral_density_m2_s3};
}

TrackResult<TrackFilterConfig> TrackFilterConfig::from_position_velocity(
    TrackCoordinateFrame frame, Vector initial_position_m, Vector initial_velocity_m_s, Matrix initial_covariance,
    double initial_t_s, double acceleration_variance_spectral_density_m2_s3) {
    TrackFilterConfig config{frame,
                             initial_t_s,
                             std::move(initial_position_m),
                             std::move(initial_velocity_m_s),
                             std::move(initial_covariance),
                             acceleration_variance_spectral_density_m2_s3};
    // Everything is checked here, including the epoch and the spectral density, which
    // `from_position` leaves until the filter is built.
    if (auto ok = check_config(config); !ok) return std::unexpected(ok.error());
    return config;
}

// ---------------------------------------------------------------- gates

TrackResult<double> track_gate_threshold(std::uint64_t dof, double confidence) {
    const auto threshold = primitives::nis_gate_threshold(dof, confidence);
    // The refusal keeps its field and reason but changes type, so callers of the track module
    // handle a single kind of error.
    if (!threshold) return invalid_input(threshold.error().field, threshold.error().reason);
    return *threshold;
}

TrackResult<primitives::NisGate> TrackInnovation::gate(double confidence) const {
    const std::uint64_t dof = innovation.size();
    const auto threshold = track_gate_threshold(dof, confidence);
    if (!threshold) return std::unexpected(threshold.error());
    // The limit itself counts as inside the gate. With two components and a confidence of 0.95 the
    // threshold is about 5.99, so a value of 5.0 passes and 6.5 does not.
    return primitives::NisGate{nis, *threshold, dof, nis <= *threshold};
}

// ---------------------------------------------------------------- TrackFilter

TrackResult<TrackFilter> TrackFilter::create(const TrackFilterConfig& config) {
    // The fields of a configuration are public and can be set or changed by hand, so the full
    // check runs here even for one made by `from_position_velocity`.
    if (auto ok = check_config(config); !ok) return std::unexpected(ok.error());
    // The covariance has just passed the same test at the same size.
    auto state = TrackState::assemble(config.frame, config.initial_t_s, config.initial_position_m,
                                      config.initial_velocity_m_s, config.initial_covariance);
    if (!state) return std::unexpected(state.error());
    return TrackFilter(std::move(*state), config.acceleration_variance_spectral_density_m2_s3);
}

// Computes x' = F x and P' = F P F' + Q for a step of `dt_s` and returns them with F and Q.
// `state_` is only read, so the caller decides whether to commit.
TrackResult<TrackPrediction> TrackFilter::prediction(double dt_s) const {
    if (!std::isfinite(dt_s)) return invalid_input("dt_s", kNotFinite);
    // A zero step is refused as well as a negative one, so a prediction cannot take the epoch
    // backwards.
    if (dt_s <= 0.0) return invalid_input("dt_s", "must be positive");
    const std::size_t n = dimension();
    const std::size_t dim = 2 * n;
    Matrix f(dim, Vector(dim, 0.0));
    Matrix q(dim, Vector(dim, 0.0));
    // These are q dt, q dt^2 and q dt^3, the terms of white acceleration noise integrated over the
    // step. With dt = 2 and q = 3 they are 6, 12 and 24, so each axis gets a position variance of
    // 24 / 3 = 8, a cross term of 12 / 2 = 6 and a velocity variance of 6.
    const double a = dt_s * q_;
    const double b = dt_s * a;
    const double c = dt_s * b;
    // Each axis links only its own position i and velocity n + i, so the motion model adds no
    // coupling between axes. Coupling already in the covariance is carried along by F P F'.
    for (std::size_t i = 0; i < n; ++i) {
        f[i][i] = 1.0;
        f[i][n + i] = dt_s;
        f[n + i][n + i] = 1.0;
        q[i][i] = c / 3.0;
        q[i][n + i] = b * 0.5;
        q[n + i][i] = b * 0.5;
        q[n + i][n + i] = a;
    }
    const auto x = matvec(f, state_.state_vector());
    if (!x) return std::unexpected(x.error());
    const auto fp = matmul(f, state_.covariance());
    if (!fp) return std::unexpected(fp.error());
    auto p = matmul_transposed(*fp, f);
    if (!p) return std::unexpected(p.error());
    // F P F' + Q: the sum of two entries does not depend on their order, and
    // F P F' is finite, so only Q can be refused, as the sum would refuse it.
    if (auto ok = matrix_add_into(q, *p); !ok) return std::unexpected(ok.error());
    // The two triangles come from different sums and can differ in their last bits. Mirroring one
    // of them makes the matrix exactly symmetric before it is tested and stored.
    copy_lower_to_upper(*p);
    if (auto ok = validate_covariance_matrix(*p, dim, "covariance"); !ok) return std::unexpected(ok.error());
    // The sum of two finite times can still overflow; the epoch check inside `assemble` then
    // refuses the prediction.
    auto next = state_from_vector(state_, state_.t_s() + dt_s, *x, std::move(*p));
    if (!next) return std::unexpected(next.error());
    return TrackPrediction{std::move(*next), std::move(f), std::move(q), dt_s};
}

TrackResult<TrackPrediction> TrackFilter::predict(double dt_s) {
    auto result = prediction(dt_s);
    // The commit comes last and happens only on success. The copy shares its values with the
    // returned result, so no matrix is duplicated.
    if (result) state_ = result->predicted;
    return result;
}

TrackResult<TrackInnovation> TrackFilter::state_innovation(const Vector& observation_state,
                                                           const Matrix& observation_covariance) const {
    // The whole state is observed, so the prediction is the state vector itself and its covariance
    // is the full 2n by 2n matrix.
    return innovation_of(observation_state, observation_covariance, state_.state_vector(), state_.covariance(),
                         "observation_state", "observation_covariance");
}

TrackResult<TrackInnovation> TrackFilter::position_innovation(const Vector& observation_position_m,
                                                              const Matrix& observation_covariance_m2) const {
    return innovation_of(observation_position_m, observation_covariance_m2, state_.position_m(),
                         state_.position_covariance_m2(), "observation_position_m", "observation_covariance_m2");
}

// Forms the gain K = P H' S^-1, the state x + K nu and the covariance P - K H P. The innovation
// must have been formed from the current `state_`, with n components if `position_only` is set and
// 2n otherwise. On one axis, P = [[4, 2], [2, 3]] with S = 5 and an innovation of 5 gives K =
// [0.8, 0.4], so position moves by 4 and velocity by 2, and the new covariance is [[0.8, 0.4],
// [0.4, 2.2]].
TrackResult<TrackUpdate> TrackFilter::update_from_innovation(TrackInnovation innovation, bool position_only) const {
    const std::size_t n = dimension();
    const Matrix& p = state_.covariance();
    // With H = [I 0] the cross covariance P H' is the first n columns of P
    // and H P its first n rows; with H = I both are P.
    Matrix cross;
    // Both matrices stay empty for a full-state fix, where the references below bind to P directly
    // and nothing is copied.
    Matrix hp;
    if (position_only) {
        cross.reserve(p.size());
        for (const auto& row : p) cross.emplace_back(row.begin(), row.begin() + static_cast<std::ptrdiff_t>(n));
        hp.assign(p.begin(), p.begin() + static_cast<std::ptrdiff_t>(n));
    }
    const Matrix& c = position_only ? cross : p;
    const Matrix& h_p = position_only ? hp : p;
    // The innovation covariance passed its positive-definite test when the
    // innovation was formed.
    auto gain = gain_from_cross_validated(c, innovation.innovation_covariance);
    if (!gain) return std::unexpected(gain.error());
    const auto dx = matvec(*gain, innovation.innovation);
    if (!dx) return std::unexpected(dx.error());
    Vector x = state_.state_vector();
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = x[i] + (*dx)[i];
    const auto khp = matmul(*gain, h_p);
    if (!khp) return std::unexpected(khp.error());
    auto posterior = matrix_sub(p, *khp);
    if (!posterior) return std::unexpected(posterior.error());
    copy_lower_to_upper(*posterior);
    // Rounding in the subtraction can cost a nearly singular covariance its semidefiniteness. Such
    // an update is refused here, since `state_from_vector` would accept it.
    if (auto ok = validate_covariance_matrix(*posterior, 2 * n, "covariance"); !ok) {
        return std::unexpected(ok.error());
    }
    auto updated = state_from_vector(state_, state_.t_s(), x, std::move(*posterior));
    if (!updated) return std::unexpected(updated.error());
    // `state_` has not been changed yet, so the copy taken here is the state before the update.
    // The epoch is the same in both states.
    return TrackUpdate{state_, std::move(*updated), std::move(innovation), std::move(*gain)};
}

TrackResult<TrackUpdate> TrackFilter::position_update(const Vector& z, const Matrix& r) const {
    auto innovation = position_innovation(z, r);
    if (!innovation) return std::unexpected(innovation.error());
    return update_from_innovation(std::move(*innovation), true);
}

TrackResult<TrackUpdate> TrackFilter::update_state(const Vector& observation_state,
                                                   const Matrix& observation_covariance) {
    auto innovation = state_innovation(observation_state, observation_covariance);
    if (!innovation) return std::unexpected(innovation.error());
    auto result = update_from_innovation(std::move(*innovation), false);
    // Assigned only after the innovation, the gain and the posterior have all succeeded.
    if (result) state_ = result->updated;
    return result;
}

TrackResult<TrackUpdate> TrackFilter::update_position(const Vector& observation_position_m,
                                                      const Matrix& observation_covariance_m2) {
    auto result = position_update(observation_position_m, observation_covariance_m2);
    if (result) state_ = result->updated;
    return result;
}

TrackResult<TrackGatedUpdate> TrackFilter::gated_position_update(const Vector& z, const Matrix& r,
                                                                 double confidence) const {
    auto innovation = position_innovation(z, r);
    if (!innovation) return std::unexpected(innovation.error());
    const std::uint64_t dof = innovation->innovation.size();
    const auto threshold = track_gate_threshold(dof, confidence);
    // An unusable confidence is an error even for a fix that would have been rejected anyway; a
    // bad observation is reported ahead of it.
    if (!threshold) return std::unexpected(threshold.error());
    // Read out now because the innovation is moved into the update further down.
    const double nis = innovation->nis;
    const primitives::NisGate gate{nis, *threshold, dof, nis <= *threshold};
    // A fix outside the gate is a successful call, not an error: the result has the unchanged
    // state, no update, and the gate figures that explain the rejection.
    if (!gate.in_gate) return TrackGatedUpdate{state_, std::nullopt, gate};
    // The update would form the same innovation again from the same state
    // and observation; it continues from this one.
    auto update = update_from_innovation(std::move(*innovation), true);
    if (!update) return std::unexpected(update.error());
    // Copied before the update is moved into the result, which needs both.
    TrackState after = update->updated;
    return TrackGatedUpdate{std::move(after), std::move(*update), gate};
}

TrackResult<TrackGatedUpdate> TrackFilter::update_position_gated(const Vector& observation_position_m,
                                                                 const Matrix& observation_covariance_m2,
                                                                 double confidence) {
    auto result = gated_position_update(observation_position_m, observation_covariance_m2, confidence);
    // A rejected fix has no update and leaves `state_` alone, so callers must look at `update` or
    // `gate` to learn whether the fix was used.
    if (result && result->update) state_ = result->state;
    return result;
}

}  // namespace veldrian_core::estimation::track
