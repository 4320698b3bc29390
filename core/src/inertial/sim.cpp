/*
 * Produces simulated raw IMU samples from a trajectory or from true increments. Neighbouring
 * trajectory states are turned into increments by solving the mechanization backwards; one
 * ImuSimulator then takes the increments in turn, advancing the bias, then the optional rate
 * random walk, then drawing white noise and applying the calibration matrix. Generator, bias and
 * walk carry over between samples, so the increments have to be processed in time order. The order
 * of random draws is part of the result: adding, skipping or moving one changes the samples that
 * follow for the same seed.
 */
#include "inertial/sim.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "astro/math/elementary.hpp"
#include "inertial/frames.hpp"
#include "interrupt/interrupt.hpp"
#include "inertial/mechanization.hpp"

namespace veldrian_core::inertial::sim {

namespace {

namespace em = astro::math;
using namespace reason;
using mechanization::kEarthRotationRateRps;
using state::mat3_mul;
using state::mat3_transpose;
using state::mat3_vec;

// The step between consecutive generator positions. It is odd, so repeated addition, wrapping at
// 64 bits, passes through every 64-bit value before one returns.
constexpr std::uint64_t kGolden = 0x9E3779B97F4A7C15ULL;
// How far rounding may carry a cosine or a squared axis component out of its range before the
// matrix is refused: about 3.6e-15, or 16 times the double epsilon.
constexpr double kUnitSlack = 0x1p-48;
// A relative limit of about 1.4e-14, which is roughly 9e-8 m for a coordinate of 6.4e6 m.
constexpr double kTrapezoidTolerance = 0x1p-46;

// Each xor-shift and each multiplication by an odd constant can be undone modulo 2^64, so
// different inputs give different outputs. The unsigned products are meant to wrap.
std::uint64_t splitmix_output(std::uint64_t z) {
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

// Keeps the top 52 bits, which a double holds exactly, so the result lies in [0, 1) and is at most
// 1 - 2^-52.
double unit_uniform(std::uint64_t z) { return static_cast<double>(z >> 12) * 0x1p-52; }

InertialResult<void> check_density(double v, std::string_view field) {
    if (!std::isfinite(v)) return inertial_invalid(field, kMustBeFinite);
    // Zero is accepted and switches the term off.
    if (v < 0.0) return inertial_invalid(field, kMustBeNonNegative);
    return {};
}

// ((I + M) v + a) + n + b, the terms added in this order.
Vec3 measured(const Vec3& truth, const Mat3& m, const Vec3& walk, const Vec3& noise, const Vec3& bias,
              double scale) {
    const Vec3 forward = imu::apply_calibration_error_vector(truth, m);
    Vec3 out{};
    // Bias and walk are rates, so scale brings them to the unit of truth: dt for increments, 1 for
    // rates. A bias of 0.02 m/s^2 over 0.01 s adds 2e-4 m/s. The noise already has the output
    // unit.
    for (int i = 0; i < 3; ++i) out[i] = forward[i] + walk[i] * scale + noise[i] + bias[i] * scale;
    return out;
}

}  // namespace

double NormalGenerator::next_standard_normal() {
    // The polar method yields two values at a time, and the second waits here for the next call.
    // The cache is thus part of the generator's position in its sequence, along with state.
    if (has_cached) {
        has_cached = false;
        return cached;
    }
    for (;;) {
        const double v1 = 2.0 * unit_uniform(splitmix_output(state + kGolden)) - 1.0;
        const double v2 = 2.0 * unit_uniform(splitmix_output(state + 2 * kGolden)) - 1.0;
        // Advances on rejected pairs too; otherwise the loop would try the same pair forever.
        state += 2 * kGolden;
        const double w = v1 * v1 + v2 * v2;
        // Keeps points inside the unit circle, about 79 percent of them, and leaves out w = 0,
        // where the logarithm and the division fail. For v1 = v2 = 0.5, w is 0.5 and f about
        // 1.665, so 0.833 is returned and 0.833 cached.
        if (w > 0.0 && w < 1.0) {
            const double f = std::sqrt(-2.0 * em::log(w) / w);
            cached = f * v2;
            has_cached = true;
            return f * v1;
        }
    }
}

double noise_scalar(NormalGenerator& generator, double sigma) {
    // Returns without a draw, so setting a sigma to zero also shifts which random values the later
    // terms receive.
    if (sigma == 0.0) return 0.0;
    return sigma * generator.next_standard_normal();
}

InertialResult<double> propagate_gauss_markov_axis(NormalGenerator& generator, double bias, double instability,
                                                   double dt_s, double tau_s) {
    const auto decay = config::gauss_markov_bias_decay(dt_s, tau_s);
    if (!decay) return std::unexpected(decay.error());
    const auto q = config::gauss_markov_bias_variance_increment(instability, dt_s, tau_s);
    if (!q) return std::unexpected(q.error());
    // Both coefficients are obtained before any draw, so an error leaves the generator untouched.
    // A zero variance makes the bias decay with no draw.
    if (*q == 0.0) return bias * *decay;
    return bias * *decay + std::sqrt(*q) * generator.next_standard_normal();
}

InertialResult<void> ImuRateRandomWalk::validate() const {
    if (auto ok = check_density(accel_mps2_sqrt_s, "accel_mps2_sqrt_s"); !ok) return ok;
    return check_density(gyro_rps_sqrt_s, "gyro_rps_sqrt_s");
}

InertialResult<void> ImuSimulationOptions::validate() const {
    if (auto ok = initial_bias.validate(); !ok) return ok;
    if (auto ok = calibration.validate(); !ok) return ok;
    if (rate_random_walk) return rate_random_walk->validate();
    return {};
}

InertialResult<ImuSimulator> ImuSimulator::make(const config::ImuSpec& spec, const ImuSimulationOptions& options) {
    if (auto ok = spec.validate(); !ok) return std::unexpected(ok.error());
    if (auto ok = options.validate(); !ok) return std::unexpected(ok.error());
    ImuSimulator sim;
    sim.spec_ = spec;
    sim.rate_random_walk_ = options.rate_random_walk;
    sim.calibration_ = options.calibration;
    sim.output_ = options.output;
    // The seed alone sets the starting point of the random sequence, so the same spec, options and
    // increments give the same samples again.
    sim.generator_.state = options.seed;
    sim.bias_ = options.initial_bias;
    return sim;
}

InertialResult<ImuSample> ImuSimulator::sample_increment(const CorrectedImuIncrement& truth) {
    // Comes before the first draw, so a refused increment does not disturb the random sequence or
    // the bias.
    if (auto ok = mechanization::validate_increment(truth); !ok) return std::unexpected(ok.error());
    const double dt = truth.dt_s;

    // The new bias is collected in a copy, and bias_ is replaced only after the three
    // accelerometer and three gyro axes have succeeded.
    ImuBias next = bias_;
    for (int i = 0; i < 3; ++i) {
        const auto b = propagate_gauss_markov_axis(generator_, bias_.accel_mps2[i], spec_.accel_bias_instab_mps2, dt,
                                                   spec_.accel_bias_tau_s);
        if (!b) return std::unexpected(b.error());
        next.accel_mps2[i] = *b;
    }
    for (int i = 0; i < 3; ++i) {
        const auto b = propagate_gauss_markov_axis(generator_, bias_.gyro_rps[i], spec_.gyro_bias_instab_rps, dt,
                                                   spec_.gyro_bias_tau_s);
        if (!b) return std::unexpected(b.error());
        next.gyro_rps[i] = *b;
    }
    bias_ = next;

    if (rate_random_walk_) {
        if (auto ok = rate_random_walk_->validate(); !ok) return std::unexpected(ok.error());
        // Variance adds up with time, hence the square root: four steps of 0.25 s spread the walk
        // as much as one step of 1 s. Unlike the bias, the walk has no decay.
        const double root_dt = std::sqrt(dt);
        const double sa = rate_random_walk_->accel_mps2_sqrt_s * root_dt;
        const double sg = rate_random_walk_->gyro_rps_sqrt_s * root_dt;
        for (int i = 0; i < 3; ++i) rate_random_walk_state_.accel_mps2[i] += noise_scalar(generator_, sa);
        for (int i = 0; i < 3; ++i) rate_random_walk_state_.gyro_rps[i] += noise_scalar(generator_, sg);
    }

    const bool increments = output_ == ImuSimulationOutput::Increment;
    const double root_dt = std::sqrt(dt);
    // Noise summed over the interval grows with sqrt(dt), while its mean over the interval shrinks
    // by the same factor. A density of 0.001 at dt = 0.01 gives 1e-4 for an increment and 0.01 for
    // a rate, which differ by exactly the factor dt.
    const double sigma_a = increments ? spec_.accel_vrw_mps_sqrt_s * root_dt : spec_.accel_vrw_mps_sqrt_s / root_dt;
    const double sigma_g = increments ? spec_.gyro_arw_rad_sqrt_s * root_dt : spec_.gyro_arw_rad_sqrt_s / root_dt;
    Vec3 noise_a{};
    Vec3 noise_g{};
    for (int i = 0; i < 3; ++i) noise_a[i] = noise_scalar(generator_, sigma_a);
    for (int i = 0; i < 3; ++i) noise_g[i] = noise_scalar(generator_, sigma_g);

    // Bias and walk have already been advanced, so the sample carries their values at the end of
    // the interval.
    const auto& walk = rate_random_walk_state_;
    if (increments) {
        return ImuSample::increment(
            truth.t_j2000_s,
            measured(truth.delta_velocity_mps, calibration_.accel_scale_misalignment, walk.accel_mps2, noise_a,
                     bias_.accel_mps2, dt),
            measured(truth.delta_theta_rad, calibration_.gyro_scale_misalignment, walk.gyro_rps, noise_g,
                     bias_.gyro_rps, dt),
            dt);
    }
    // A rate sample reports the mean over the interval. Bias and walk are then in the right unit
    // already, hence the scale of 1.0 below.
    const double inv = 1.0 / dt;
    const Vec3 f{truth.delta_velocity_mps[0] * inv, truth.delta_velocity_mps[1] * inv,
                 truth.delta_velocity_mps[2] * inv};
    const Vec3 w{truth.delta_theta_rad[0] * inv, truth.delta_theta_rad[1] * inv, truth.delta_theta_rad[2] * inv};
    return ImuSample::rate(
        truth.t_j2000_s,
        measured(f, calibration_.accel_scale_misalignment, walk.accel_mps2, noise_a, bias_.accel_mps2, 1.0),
        measured(w, calibration_.gyro_scale_misalignment, walk.gyro_rps, noise_g, bias_.gyro_rps, 1.0));
}

InertialResult<Vec3> delta_theta_from_attitude_change(const Mat3& start, const Mat3& end, double dt) {
    const double a = kEarthRotationRateRps * dt;
    // The first-order Earth matrix times its transpose is (1 + a^2) times the identity in x and y,
    // so its transpose is not its inverse. Dividing by this value gives the exact inverse.
    const double c = 1.0 + a * a;
    if (!std::isfinite(c)) return inertial_invalid("earth_rotation_denominator", kMustBeFinite);
    if (!(c > 0.0)) return inertial_invalid("earth_rotation_denominator", kMustBePositive);
    const Mat3 e_inv{{{1.0 / c, -a / c, 0.0}, {a / c, 1.0 / c, 0.0}, {0.0, 0.0, 1.0}}};
    // The mechanization forms end = E * start * D, so D = start^T * E^-1 * end is the body
    // rotation being sought.
    const auto ortho = state::reorthonormalize_dcm(mat3_mul(mat3_mul(mat3_transpose(start), e_inv), end));
    if (!ortho) return std::unexpected(ortho.error());
    const Mat3& r = *ortho;
    // The trace of a rotation is 1 + 2 cos(theta): a quarter turn has trace 1 and so cosine 0.
    double cos_theta = (r[0][0] + r[1][1] + r[2][2] - 1.0) / 2.0;
    if (!std::isfinite(cos_theta)) return inertial_invalid("rotation_cosine", kMustBeFinite);
    // Rounding can push the cosine just past 1, where acos is undefined. A small excess is
    // clamped; a larger one means the matrix is not a usable rotation.
    if (cos_theta > 1.0) {
        if (cos_theta - 1.0 > kUnitSlack) return std::unexpected(InertialError::degenerate_attitude());
        cos_theta = 1.0;
    } else if (cos_theta < -1.0) {
        if (-1.0 - cos_theta > kUnitSlack) return std::unexpected(InertialError::degenerate_attitude());
        cos_theta = -1.0;
    }
    const double theta = em::acos(cos_theta);
    // For tiny angles the sine equals the angle to double precision, so half of each off-diagonal
    // difference is already the component. This also avoids 0/0 in the general formula when there
    // is no rotation.
    if (theta < 1e-8) return Vec3{(r[2][1] - r[1][2]) / 2.0, (r[0][2] - r[2][0]) / 2.0, (r[1][0] - r[0][1]) / 2.0};
    // Near a half turn the sine goes to zero and the off-diagonal differences vanish, so the axis
    // is taken from the symmetric part. There (r_ii + 1) / 2 is the square of an axis component,
    // and r01 + r10 is 4xy.
    if (std::numbers::pi - theta < 1e-6) {
        double diag[3] = {(r[0][0] + 1.0) / 2.0, (r[1][1] + 1.0) / 2.0, (r[2][2] + 1.0) / 2.0};
        for (double& d : diag) {
            if (!std::isfinite(d)) return inertial_invalid("rotation_axis_component", kMustBeFinite);
            // A component that should be zero can come out slightly negative, which sqrt would
            // turn into NaN.
            if (d < 0.0) {
                if (-d > kUnitSlack) return std::unexpected(InertialError::degenerate_attitude());
                d = 0.0;
            }
        }
        const auto [xx, yy, zz] = diag;
        double x = 0.0;
        double y = 0.0;
        double z = 0.0;
        // Takes the root of the largest square and divides by it, so the divisor stays well away
        // from zero. For a half turn about z the squares are 0, 0, 1; the last branch gives z = 1
        // and x = y = 0, and the result is (0, 0, pi).
        if (xx >= yy && xx >= zz) {
            x = std::sqrt(xx);
            if (x == 0.0) return std::unexpected(InertialError::degenerate_attitude());
            y = (r[0][1] + r[1][0]) / (4.0 * x);
            z = (r[0][2] + r[2][0]) / (4.0 * x);
        } else if (yy >= zz) {
            y = std::sqrt(yy);
            if (y == 0.0) return std::unexpected(InertialError::degenerate_attitude());
            x = (r[0][1] + r[1][0]) / (4.0 * y);
            z = (r[1][2] + r[2][1]) / (4.0 * y);
        } else {
            z = std::sqrt(zz);
            if (z == 0.0) return std::unexpected(InertialError::degenerate_attitude());
            x = (r[0][2] + r[2][0]) / (4.0 * z);
            y = (r[1][2] + r[2][1]) / (4.0 * z);
        }
        return Vec3{theta * x, theta * y, theta * z};
    }
    // Each off-diagonal difference is 2 sin(theta) times an axis component. A quarter turn about z
    // has r10 - r01 = 2 and k = pi/4, which gives pi/2 on z.
    const double k = theta / (2.0 * em::sin(theta));
    return Vec3{k * (r[2][1] - r[1][2]), k * (r[0][2] - r[2][0]), k * (r[1][0] - r[0][1])};
}

InertialResult<CorrectedImuIncrement> true_imu_increment_between(const NavState& start, const NavState& end) {
    if (auto ok = start.validate(); !ok) return std::unexpected(ok.error());
    if (auto ok = end.validate(); !ok) return std::unexpected(ok.error());
    const double dt = end.t_j2000_s - start.t_j2000_s;
    if (!std::isfinite(dt)) return inertial_invalid("dt_s", kMustBeFinite);
    if (!(dt > 0.0)) return inertial_invalid("dt_s", kMustBePositive);
    const Vec3& p0 = start.position_ecef_m;
    const Vec3& v0 = start.velocity_ecef_mps;
    const Vec3& v1 = end.velocity_ecef_mps;
    for (int i = 0; i < 3; ++i) {
        // Mechanization moves position by the mean of the two velocities, so no increment could
        // reproduce an end position that breaks this rule. The comparison is relative, with a
        // floor of 1 m so that coordinates near zero are not held to an impossible limit.
        const double predicted = p0[i] + dt * (v0[i] + v1[i]) / 2.0;
        const double actual = end.position_ecef_m[i];
        const double scale = std::max({std::fabs(predicted), std::fabs(actual), 1.0});
        if (std::fabs(predicted - actual) > scale * kTrapezoidTolerance) {
            return inertial_invalid("end.position_ecef_m",
                                    "must match trapezoidal position implied by endpoint velocities");
        }
    }
    const auto dtheta = delta_theta_from_attitude_change(start.attitude_body_to_ecef, end.attitude_body_to_ecef, dt);
    if (!dtheta) return std::unexpected(dtheta.error());
    const auto c_mid = mechanization::mid_interval_dcm(start.attitude_body_to_ecef, *dtheta, dt);
    if (!c_mid) return std::unexpected(c_mid.error());
    // Gravity is taken at the start position and Coriolis at the start velocity, the same choices
    // mechanize_ecef makes; changing one side alone would stop the two from matching.
    const auto g = frames::gravity_ecef_mps2(p0);
    if (!g) return std::unexpected(g.error());
    const double w = kEarthRotationRateRps;
    const Vec3 coriolis{2.0 * w * v0[1], -2.0 * w * v0[0], 0.0};
    Vec3 dv_ecef{};
    // The velocity update solved for its specific-force part: what remains of the change once
    // gravity and Coriolis are removed. The transpose of the mid-interval attitude then brings it
    // back to body axes.
    for (int i = 0; i < 3; ++i) dv_ecef[i] = (v1[i] - v0[i]) - dt * ((*g)[i] + coriolis[i]);
    const CorrectedImuIncrement out{end.t_j2000_s, mat3_vec(mat3_transpose(*c_mid), dv_ecef), *dtheta, dt};
    if (auto ok = mechanization::validate_increment(out); !ok) return std::unexpected(ok.error());
    return out;
}

InertialResult<SimulatedImuSequence> simulate_imu_samples(const std::vector<NavState>& trajectory,
                                                          const config::ImuSpec& spec,
                                                          const ImuSimulationOptions& options) {
    if (trajectory.size() < 2) return inertial_invalid("trajectory", "must contain at least two states");
    // Checks the whole trajectory first, so a bad last state is refused before any increment is
    // computed.
    for (const auto& s : trajectory) {
        if (auto ok = s.validate(); !ok) return std::unexpected(ok.error());
    }
    std::vector<CorrectedImuIncrement> increments;
    increments.reserve(trajectory.size() - 1);
    // Each increment spans two neighbouring states, so n states give n - 1 increments.
    for (std::size_t i = 1; i < trajectory.size(); ++i) {
        interrupt::poll();
        auto inc = true_imu_increment_between(trajectory[i - 1], trajectory[i]);
        if (!inc) return std::unexpected(inc.error());
        increments.push_back(*inc);
    }
    return simulate_imu_samples_from_increments(increments, spec, options);
}

InertialResult<SimulatedImuSequence> simulate_imu_samples_from_increments(
    const std::vector<CorrectedImuIncrement>& truth, const config::ImuSpec& spec,
    const ImuSimulationOptions& options) {
    for (std::size_t i = 0; i < truth.size(); ++i) {
        const auto& inc = truth[i];
        if (auto ok = mechanization::validate_increment(inc); !ok) return std::unexpected(ok.error());
        const double start = inc.t_j2000_s - inc.dt_s;
        if (!std::isfinite(start)) return inertial_invalid("increment.start_t_j2000_s", kMustBeFinite);
        if (i > 0) {
            const double previous_end = truth[i - 1].t_j2000_s;
            // Increments ending at 10.00 and 10.02 with dt_s = 0.01 leave a hole from 10.01 back
            // to 10.00, and the sequence is refused. The tolerance covers only the rounding of the
            // tags. An empty list passes and yields empty histories.
            if (std::fabs(start - previous_end) > imu::time_step_tolerance_s(inc.dt_s, start, previous_end)) {
                return inertial_invalid("truth_increments", "must be contiguous in time");
            }
        }
    }
    // One simulator serves the whole sequence; a new one per increment would restart the seed and
    // the bias each time.
    auto simulator = ImuSimulator::make(spec, options);
    if (!simulator) return std::unexpected(simulator.error());
    SimulatedImuSequence out;
    out.samples.reserve(truth.size());
    out.bias_history.reserve(truth.size());
    out.rate_random_walk_history.reserve(truth.size());
    for (const auto& inc : truth) {
        // Hours of samples at 100 Hz take seconds.
        interrupt::poll();
        auto sample = simulator->sample_increment(inc);
        if (!sample) return std::unexpected(sample.error());
        out.samples.push_back(*sample);
        // Read after the sample is made, so entry i of both histories holds the values that went
        // into sample i.
        out.bias_history.push_back(simulator->bias());
        out.rate_random_walk_history.push_back(simulator->rate_random_walk_state());
    }
    return out;
}

}  // namespace veldrian_core::inertial::sim
