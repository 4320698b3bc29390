/*
 * Turns a seed into repeatable noise: a mixed seed and key start a stream, its words become
 * uniforms, pairs of uniforms become normals, and the clock and thermal terms scale those. A
 * stream's position is its counter plus the held spare, so one draw more or less shifts what
 * follows. ClockSynth owns its stream and expects samples in time order, because its walks build
 * on the previous call. The thermal terms advance a stream the caller owns, while multipath draws
 * nothing.
 */
#include "scenario/noise.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

namespace veldrian_core::scenario {

namespace {

constexpr std::uint64_t kGolden = 0x9E3779B97F4A7C15ULL;
constexpr double kFourPi = 12.566370614359172;

double draw(bool enabled, double sigma, NoiseStream& stream) noexcept {
    // Written as a negated test so that a NaN sigma also gives 0.
    if (!enabled || !(sigma > 0.0)) return 0.0;
    return sigma * stream.next_normal();
}

}  // namespace

std::uint64_t splitmix64_mix(std::uint64_t z) noexcept {
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

std::uint64_t NoiseStream::next_u64() noexcept {
    state_ += kGolden;
    return splitmix64_mix(state_);
}

double NoiseStream::next_uniform() noexcept {
    // The top 52 bits become the mantissa of a double in [1, 2); subtracting 1 leaves 0 at the
    // lowest and 1 - 2^-52 at the highest.
    return std::bit_cast<double>((next_u64() >> 12) | 0x3FF0000000000000ULL) - 1.0;
}

double NoiseStream::next_normal() noexcept {
    if (has_spare_) {
        has_spare_ = false;
        return spare_;
    }
    double x = 0.0;
    double y = 0.0;
    double r = 0.0;
    do {
        const double ua = next_uniform();
        const double ub = next_uniform();
        x = (ua + ua) - 1.0;
        y = (ub + ub) - 1.0;
        // Points outside the unit circle are redrawn, as is r = 0, where the logarithm fails.
        // Uniforms 0.75 and 0.5 give x = 0.5, y = 0, r = 0.25, f about 3.33 and a result of about
        // 1.67.
        r = x * x + y * y;
    } while (!(r > 0.0 && r < 1.0));
    const double f = std::sqrt((-2.0 * std::log(r)) / r);
    spare_ = f * y;
    has_spare_ = true;
    return f * x;
}

std::uint64_t stream_state(std::uint64_t seed, std::uint64_t key) noexcept {
    return splitmix64_mix((seed ^ key) + kGolden);
}

std::uint64_t thermal_stream_state(std::uint64_t seed) noexcept { return stream_state(seed, kThermalStreamKey); }

std::uint64_t receiver_clock_stream_state(std::uint64_t seed) noexcept {
    return stream_state(seed, kReceiverClockStreamKey);
}

std::uint64_t satellite_clock_stream_state(std::uint64_t seed, GnssSatelliteId satellite) noexcept {
    const auto letter = static_cast<std::uint64_t>(static_cast<unsigned char>(id::system_letter(satellite.system)));
    // G05 becomes 0x4705 and E05 becomes 0x4505.
    return stream_state(seed, kSatelliteClockStreamKey ^ ((letter << 8) | satellite.prn));
}

ClockSynth::ClockSynth(const ScenarioClockModel& model, std::uint64_t initial_state) noexcept
    : noise_(NoiseStream::seeded(initial_state)), model_(model) {
    if (model_.enabled) freq_offset_ = std::sqrt(model_.power_law_coefficients[1]) * noise_.next_normal();
}

std::pair<double, double> ClockSynth::sample(double t) noexcept {
    if (!model_.enabled) return {0.0, 0.0};
    const auto& q = model_.power_law_coefficients;
    double dt = last_t_ ? t - *last_t_ : 0.0;
    // A step back in time counts as no step, which keeps negative values out of the square roots.
    if (dt < 0.0) dt = 0.0;
    last_t_ = t;
    double rate = (model_.drift_s_s + freq_offset_) + freq_walk_;
    if (dt > 0.0) {
        if (q[0] > 0.0) {
            freq_walk_ = freq_walk_ + std::sqrt(dt * q[0]) * noise_.next_normal();
            rate = (model_.drift_s_s + freq_offset_) + freq_walk_;
        }
        double w = 0.0;
        if (q[2] > 0.0) {
            w = std::sqrt(dt * q[2]) * noise_.next_normal();
            rate = rate + w / dt;
        }
        // Uses the frequency walk already advanced in this step, so this line must stay after the
        // q[0] block.
        phase_s_ = dt * freq_walk_ + (phase_s_ + w);
    }
    double white = 0.0;
    if (q[3] != 0.0 || q[4] != 0.0) {
        // The floor of one second avoids dividing by zero on the first sample, where dt is 0.
        const double d = std::max(dt, 1.0);
        // Both values are drawn even if one coefficient is zero, so the number of draws does not
        // depend on which is set.
        const double na = noise_.next_normal();
        const double nb = noise_.next_normal();
        white = std::sqrt(q[3] / d) * na + std::sqrt(q[4] / (d * d)) * nb;
    }
    const double offset = white + (phase_s_ + (t * freq_offset_ + (t * model_.drift_s_s + model_.bias_s)));
    return {offset, rate};
}

double thermal_noise_m(const ScenarioThermalNoise& thermal, NoiseStream& stream) noexcept {
    return draw(thermal.enabled, thermal.pseudorange_sigma_m, stream);
}

double thermal_phase_noise_m(const ScenarioThermalNoise& thermal, NoiseStream& stream) noexcept {
    return draw(thermal.enabled, thermal.carrier_phase_sigma_m, stream);
}

double thermal_doppler_noise_hz(const ScenarioThermalNoise& thermal, NoiseStream& stream) noexcept {
    return draw(thermal.enabled, thermal.doppler_sigma_hz, stream);
}

double multipath_m(const ScenarioSpecularMultipath& multipath, double elevation_rad, double carrier_hz) noexcept {
    if (!multipath.enabled || multipath.amplitude_m == 0.0) return 0.0;
    const double wavelength = kSpeedOfLight_m_s / carrier_hz;
    // The reflected path is longer by 2 h sin(elevation), and a wavelength is 2π of phase, hence
    // 4π.
    const double k = multipath.reflector_height_m * kFourPi;
    return multipath.amplitude_m * std::cos(multipath.phase_rad + (k * std::sin(elevation_rad)) / wavelength);
}

}  // namespace veldrian_core::scenario
