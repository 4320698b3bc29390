// The randomness of a simulation and the error terms built on it: SplitMix64
// streams derived from the scenario's seed with a fixed key per purpose,
// Gaussian values by the polar method with one held spare, the clock
// synthesiser of the receiver and of every satellite, thermal noise and the
// specular multipath term. The order of draws is part of the result: the
// streams are consumed sequentially.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "scenario/model.hpp"

namespace veldrian_core::scenario {

inline constexpr double kSpeedOfLight_m_s = 299792458.0;

inline constexpr std::uint64_t kThermalStreamKey = 0x0B5EA11DF00D0001ULL;
inline constexpr std::uint64_t kReceiverClockStreamKey = 0x0B5EA11DF00D0002ULL;
inline constexpr std::uint64_t kSatelliteClockStreamKey = 0x0B5EA11DF00D0003ULL;

// The SplitMix64 output function.
std::uint64_t splitmix64_mix(std::uint64_t z) noexcept;

class NoiseStream {
public:
    // A stream continuing from `state` (no spare held).
    static NoiseStream seeded(std::uint64_t state) noexcept { return NoiseStream(state); }

    std::uint64_t next_u64() noexcept;
    // In [0, 1), 52 random bits.
    double next_uniform() noexcept;
    // Standard normal; every second value is the spare of the last pair.
    double next_normal() noexcept;

    std::uint64_t state() const noexcept { return state_; }

private:
    explicit NoiseStream(std::uint64_t state) noexcept : state_(state) {}
    std::uint64_t state_ = 0;
    bool has_spare_ = false;
    double spare_ = 0.0;
};

// Initial states of the three kinds of stream: the first SplitMix64 output
// of the seed XOR the stream's key.
std::uint64_t stream_state(std::uint64_t seed, std::uint64_t key) noexcept;
std::uint64_t thermal_stream_state(std::uint64_t seed) noexcept;
std::uint64_t receiver_clock_stream_state(std::uint64_t seed) noexcept;
// Keyed by (RINEX letter << 8) | number: G05 and E05 differ.
std::uint64_t satellite_clock_stream_state(std::uint64_t seed, GnssSatelliteId satellite) noexcept;

// One synthetic clock: a power-law noise model over a bias and a drift.
class ClockSynth {
public:
    // Draws the constant frequency offset now when the model is enabled.
    ClockSynth(const ScenarioClockModel& model, std::uint64_t initial_state) noexcept;

    // At `t_s` seconds after the first epoch: (offset s, rate s/s). A
    // disabled model gives (0, 0) and draws nothing.
    std::pair<double, double> sample(double t_s) noexcept;

private:
    NoiseStream noise_;
    std::optional<double> last_t_;
    ScenarioClockModel model_;
    double phase_s_ = 0.0;
    double freq_walk_ = 0.0;
    double freq_offset_ = 0.0;
};

// One draw each from the shared thermal stream, or 0 without drawing when
// the model is off or the sigma is not positive.
double thermal_noise_m(const ScenarioThermalNoise& thermal, NoiseStream& stream) noexcept;
double thermal_phase_noise_m(const ScenarioThermalNoise& thermal, NoiseStream& stream) noexcept;
double thermal_doppler_noise_hz(const ScenarioThermalNoise& thermal, NoiseStream& stream) noexcept;

// amplitude × cos(phase + 4π h sin(elevation) / λ), or 0 when disabled or
// of zero amplitude. Code only.
double multipath_m(const ScenarioSpecularMultipath& multipath, double elevation_rad, double carrier_hz) noexcept;

}  // namespace veldrian_core::scenario
