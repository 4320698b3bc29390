/*
 * Advances an ECEF navigation state by one corrected increment. mechanize_ecef computes the end
 * attitude and a mid-interval attitude from the start attitude, uses the second to turn the
 * velocity increment into ECEF, adds gravity and Coriolis terms, and then integrates position.
 * StrapdownMechanizer keeps a state and an error model between samples: propagate passes the held
 * time to the correction and the corrected increment to mechanize_ecef. Samples must therefore
 * arrive in increasing time order.
 */
#include "inertial/mechanization.hpp"

#include <cmath>

#include "astro/math/elementary.hpp"
#include "inertial/frames.hpp"

namespace veldrian_core::inertial::mechanization {

namespace {

namespace em = astro::math;
using namespace reason;
using state::mat3_mul;
using state::mat3_vec;

constexpr double kOmega = kEarthRotationRateRps;

// First-order Earth rotation over an angle a = omega * dt.
Mat3 earth_rotation(double a) { return Mat3{{{1.0, a, 0.0}, {-a, 1.0, 0.0}, {0.0, 0.0, 1.0}}}; }

// I + a K + b K^2, K the cross-product matrix of v.
Mat3 rodrigues_matrix(const Vec3& v, double a, double b) {
    // K times u equals the cross product v x u. The sum below is a rotation only when a and b fit
    // the length of v.
    const Mat3 k{{{0.0, -v[2], v[1]}, {v[2], 0.0, -v[0]}, {-v[1], v[0], 0.0}}};
    const Mat3 k2 = mat3_mul(k, k);
    Mat3 out{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) out[i][j] = (i == j ? 1.0 : 0.0) + a * k[i][j] + b * k2[i][j];
    }
    return out;
}

// The rotation by |th| about th / |th| for a finite vector whose squared
// length overflows. Half of it always has a finite length h, and the angle
// 2h enters only through sin(2h) = 2 sin h cos h and 1 - cos(2h) = 2 sin^2 h.
Mat3 rotation_about_long_vector(const Vec3& th) {
    const Vec3 half{th[0] * 0.5, th[1] * 0.5, th[2] * 0.5};
    // Three components at the largest double have a length 1.73 times that value, which overflows;
    // halved first, the length is 0.87 times it and fits.
    const double h = std::hypot(half[0], half[1], half[2]);
    const Vec3 n{half[0] / h, half[1] / h, half[2] / h};
    const double s = em::sin(h);
    const double a = 2.0 * s * em::cos(h);
    const double b = 2.0 * s * s;
    return rodrigues_matrix(n, a, b);
}

}  // namespace

InertialResult<void> validate_increment(const CorrectedImuIncrement& inc) {
    if (!std::isfinite(inc.t_j2000_s)) return inertial_invalid("increment.t_j2000_s", kMustBeFinite);
    if (!all_finite(inc.delta_velocity_mps)) return inertial_invalid("increment.delta_velocity_mps", kMustBeFinite);
    if (!all_finite(inc.delta_theta_rad)) return inertial_invalid("increment.delta_theta_rad", kMustBeFinite);
    if (!std::isfinite(inc.dt_s)) return inertial_invalid("increment.dt_s", kMustBeFinite);
    if (!(inc.dt_s > 0.0)) return inertial_invalid("increment.dt_s", kMustBePositive);
    return {};
}

InertialResult<Mat3> rodrigues_delta_dcm(const Vec3& th) {
    if (!all_finite(th)) return inertial_invalid("delta_theta_rad", kMustBeFinite);
    const double t2 = th[0] * th[0] + th[1] * th[1] + th[2] * th[2];
    // Components beyond about 1.3e154 are finite but their squares are not, and an infinite t
    // would spoil the sine and cosine below.
    if (std::isinf(t2)) return rotation_about_long_vector(th);
    const double t = std::sqrt(t2);
    double a = 0.0;
    double b = 0.0;
    // A zero rotation would give 0/0 in the other branch. The series gives a = 1 and b = 0.5, and
    // with K zero the result is exactly the identity.
    if (t < 1e-8) {
        const double t4 = t2 * t2;
        a = 1.0 - t2 / 6.0 + t4 / 120.0;
        b = 0.5 - t2 / 24.0 + t4 / 720.0;
    } else {
        a = em::sin(t) / t;
        b = (1.0 - em::cos(t)) / t2;
    }
    return rodrigues_matrix(th, a, b);
}

InertialResult<Mat3> mid_interval_dcm(const Mat3& c, const Vec3& th, double dt) {
    const auto half = rodrigues_delta_dcm({th[0] / 2.0, th[1] / 2.0, th[2] / 2.0});
    if (!half) return std::unexpected(half.error());
    // Earth rotation acts on the ECEF side and multiplies from the left; the body rotation
    // multiplies from the right. The first-order Earth matrix stretches its x and y columns by
    // sqrt(1 + a^2), so the product has to be orthonormalized again.
    return state::reorthonormalize_dcm(mat3_mul(mat3_mul(earth_rotation(kOmega * dt / 2.0), c), *half));
}

InertialResult<NavState> mechanize_ecef(const NavState& s, const CorrectedImuIncrement& inc) {
    if (auto ok = s.validate(); !ok) return std::unexpected(ok.error());
    if (auto ok = validate_increment(inc); !ok) return std::unexpected(ok.error());
    if (inc.t_j2000_s <= s.t_j2000_s) return std::unexpected(InertialError::non_monotonic_sample());
    const double dt = inc.dt_s;
    const Mat3& c = s.attitude_body_to_ecef;
    const auto delta = rodrigues_delta_dcm(inc.delta_theta_rad);
    if (!delta) return std::unexpected(delta.error());
    const auto c_new = state::reorthonormalize_dcm(mat3_mul(mat3_mul(earth_rotation(kOmega * dt), c), *delta));
    if (!c_new) return std::unexpected(c_new.error());
    // The body turns while the velocity increment builds up, so that increment is rotated with the
    // half-way attitude rather than with either end.
    const auto c_mid = mid_interval_dcm(c, inc.delta_theta_rad, dt);
    if (!c_mid) return std::unexpected(c_mid.error());
    const auto g = frames::gravity_ecef_mps2(s.position_ecef_m);
    if (!g) return std::unexpected(g.error());
    const Vec3& p = s.position_ecef_m;
    const Vec3& v = s.velocity_ecef_mps;
    // This is -2 omega x v with omega along z. At 100 m/s along y the x term is about 0.0146
    // m/s^2. Gravity and this term both use the start of the interval.
    const Vec3 coriolis{2.0 * kOmega * v[1], -2.0 * kOmega * v[0], 0.0};
    const Vec3 dv = mat3_vec(*c_mid, inc.delta_velocity_mps);
    NavState next = s;
    next.t_j2000_s = inc.t_j2000_s;
    next.attitude_body_to_ecef = *c_new;
    for (int i = 0; i < 3; ++i) {
        next.velocity_ecef_mps[i] = v[i] + dv[i] + dt * ((*g)[i] + coriolis[i]);
        // Needs the velocity from the line above. With v = 10, a new velocity of 12 and dt = 0.5,
        // the position moves by 0.5 * 22 / 2 = 5.5.
        next.position_ecef_m[i] = p[i] + dt * (v[i] + next.velocity_ecef_mps[i]) / 2.0;
    }
    // The result passes the same check as the input, so a returned state can go straight into the
    // next step.
    if (auto ok = next.validate(); !ok) return std::unexpected(ok.error());
    return next;
}

InertialResult<StrapdownMechanizer> StrapdownMechanizer::make(const NavState& state) {
    // The constructor is private, so a mechanizer built here starts from a state that passed
    // validation. Its default model has zero bias and a zero calibration matrix.
    if (auto ok = state.validate(); !ok) return std::unexpected(ok.error());
    return StrapdownMechanizer(state);
}

InertialResult<StrapdownMechanizer> StrapdownMechanizer::with_imu_model(const imu::ImuErrorModel& model) const {
    if (auto ok = model.bias.validate(); !ok) return std::unexpected(ok.error());
    if (auto ok = model.calibration.validate(); !ok) return std::unexpected(ok.error());
    // Works on a copy: the mechanizer this is called on keeps its old model, and the new one
    // continues from the same state.
    StrapdownMechanizer out = *this;
    out.model_ = model;
    return out;
}

InertialResult<std::reference_wrapper<const NavState>> StrapdownMechanizer::propagate(const imu::ImuSample& sample) {
    const auto corrected = model_.correct_sample(sample, state_.t_j2000_s);
    if (!corrected) return std::unexpected(corrected.error());
    auto next = mechanize_ecef(state_, *corrected);
    if (!next) return std::unexpected(next.error());
    state_ = *next;
    // The reference points at the member, so the next successful call overwrites what it shows,
    // and it must not outlive the mechanizer.
    return std::cref(state_);
}

}  // namespace veldrian_core::inertial::mechanization
