// Seeded IMU simulation with known truth: exact body increments from a
// trajectory (the strapdown mechanization inverted), corrupted by the error
// processes of an ImuSpec and the simulation options. Equal inputs and seed
// give the same samples bit for bit.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "inertial/config.hpp"
#include "inertial/imu.hpp"
#include "inertial/state.hpp"

namespace veldrian_core::inertial::sim {

using imu::CorrectedImuIncrement;
using imu::ImuBias;
using imu::ImuSample;
using state::NavState;

struct ImuRateRandomWalk {
    double accel_mps2_sqrt_s = 0.0;
    double gyro_rps_sqrt_s = 0.0;

    // Each density finite and not negative, accelerometer first.
    InertialResult<void> validate() const;
    friend bool operator==(const ImuRateRandomWalk&, const ImuRateRandomWalk&) = default;
};

enum class ImuSimulationOutput : std::uint8_t { Rate = 0, Increment = 1 };

struct ImuSimulationOptions {
    std::uint64_t seed = 0;
    ImuSimulationOutput output = ImuSimulationOutput::Increment;
    ImuBias initial_bias{};
    imu::ImuCalibration calibration{};
    std::optional<ImuRateRandomWalk> rate_random_walk;

    InertialResult<void> validate() const;
    friend bool operator==(const ImuSimulationOptions&, const ImuSimulationOptions&) = default;
};

// SplitMix64 with Marsaglia's polar method; the second variate of each
// accepted pair is cached for the next call.
struct NormalGenerator {
    std::uint64_t state = 0;
    double cached = 0.0;
    bool has_cached = false;

    double next_standard_normal();
};

struct SimulatedImuSequence {
    std::vector<ImuSample> samples;
    std::vector<ImuBias> bias_history;
    std::vector<ImuBias> rate_random_walk_history;
};

class ImuSimulator {
public:
    static InertialResult<ImuSimulator> make(const config::ImuSpec& spec, const ImuSimulationOptions& options);

    InertialResult<ImuSample> sample_increment(const CorrectedImuIncrement& truth);

    const ImuBias& bias() const { return bias_; }
    const ImuBias& rate_random_walk_state() const { return rate_random_walk_state_; }
    const NormalGenerator& generator() const { return generator_; }

private:
    ImuSimulator() = default;

    config::ImuSpec spec_{};
    std::optional<ImuRateRandomWalk> rate_random_walk_;
    imu::ImuCalibration calibration_{};
    ImuSimulationOutput output_ = ImuSimulationOutput::Increment;
    NormalGenerator generator_{};
    ImuBias bias_{};
    ImuBias rate_random_walk_state_{};
};

// sigma times the next standard normal variate; 0 without a draw for sigma 0.
double noise_scalar(NormalGenerator& generator, double sigma);
InertialResult<double> propagate_gauss_markov_axis(NormalGenerator& generator, double bias, double instability,
                                                   double dt_s, double tau_s);

InertialResult<Vec3> delta_theta_from_attitude_change(const Mat3& start, const Mat3& end, double dt_s);
InertialResult<CorrectedImuIncrement> true_imu_increment_between(const NavState& start, const NavState& end);

InertialResult<SimulatedImuSequence> simulate_imu_samples(const std::vector<NavState>& trajectory,
                                                          const config::ImuSpec& spec,
                                                          const ImuSimulationOptions& options);
InertialResult<SimulatedImuSequence> simulate_imu_samples_from_increments(
    const std::vector<CorrectedImuIncrement>& truth_increments, const config::ImuSpec& spec,
    const ImuSimulationOptions& options);

}  // namespace veldrian_core::inertial::sim
