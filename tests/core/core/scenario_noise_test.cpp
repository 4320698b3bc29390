/*
 * Holds the scenario's random streams, clock synthesis, thermal noise and multipath against values
 * computed separately. Reference replays the generator and the Gaussian method from the same
 * starting state, so a test can predict the exact draws that the library consumes. The order and
 * number of draws matter as much as their values: one extra or missing draw shifts every later
 * number in a stream. Statistical checks with wide margins cover the scaling, and multipath is
 * compared with its cosine formula.
 */
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <utility>

#include "scenario/noise.hpp"

namespace sc = veldrian_core::scenario;
using veldrian_core::id::GnssSatelliteId;
using veldrian_core::id::GnssSystem;

namespace {

// An independent SplitMix64 and polar Gaussian, written from the published
// algorithm, to hold the library's streams against.
struct Reference {
    std::uint64_t state;
    // The polar method yields two normals at a time. The second waits here and is handed out
    // before the generator is touched again.
    bool has_spare = false;
    double spare = 0.0;

    std::uint64_t next() {
        // The state advances before it is mixed, and the unsigned sum wraps modulo 2^64 by design.
        // Mixing first would turn a zero state into a zero output.
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // The top 52 bits fill the fraction of a double whose exponent is that of 1.0, giving a value
    // in [1, 2). Subtracting 1.0 leaves a uniform number in [0, 1).
    std::uint64_t next_bits() { return (next() >> 12) | 0x3FF0000000000000ULL; }
    double normal() {
        if (has_spare) {
            has_spare = false;
            return spare;
        }
        while (true) {
            // Two separate statements fix which draw becomes x and which y. Inside one expression
            // the order of evaluation could differ.
            const double a = std::bit_cast<double>(next_bits()) - 1.0;
            const double b = std::bit_cast<double>(next_bits()) - 1.0;
            const double x = 2.0 * a - 1.0;
            const double y = 2.0 * b - 1.0;
            const double r = x * x + y * y;
            // Points outside the unit circle are dropped, and so is the origin, where the
            // logarithm and the division fail. A rejection uses up two outputs, so both generators
            // must reject the same points to stay in step.
            if (r <= 0.0 || r >= 1.0) continue;
            const double f = std::sqrt(-2.0 * std::log(r) / r);
            spare = f * y;
            has_spare = true;
            return f * x;
        }
    }
};

sc::ScenarioClockModel clock_model(double bias, double drift, std::array<double, 5> q, bool enabled = true) {
    return sc::ScenarioClockModel{enabled, bias, drift, q};
}

}  // namespace

TEST(ScenarioNoise, SplitMix64FromZeroGivesThePublishedSequence) {
    auto stream = sc::NoiseStream::seeded(0);
    EXPECT_EQ(stream.next_u64(), 0xE220A8397B1DCDAFULL);
    EXPECT_EQ(stream.next_u64(), 0x6E789E6AA1B965F4ULL);
    EXPECT_EQ(stream.next_u64(), 0x06C45D188009454FULL);
}

TEST(ScenarioNoise, StreamsAreKeyedByPurposeAndSatellite) {
    // Seed 0: the first output of a generator whose state is the key.
    EXPECT_EQ(sc::thermal_stream_state(0), sc::NoiseStream::seeded(0x0B5EA11DF00D0001ULL).next_u64());
    EXPECT_EQ(sc::receiver_clock_stream_state(0), sc::NoiseStream::seeded(0x0B5EA11DF00D0002ULL).next_u64());
    const GnssSatelliteId g07{GnssSystem::Gps, 7};
    // The key is the seed XORed with a word for the purpose and one for the satellite. The
    // stream's state is the first output generated from that key, not the key itself.
    EXPECT_EQ(sc::satellite_clock_stream_state(42, g07),
              sc::NoiseStream::seeded(42ULL ^ 0x0B5EA11DF00D0003ULL ^ 0x4707ULL).next_u64());
    const GnssSatelliteId g05{GnssSystem::Gps, 5};
    const GnssSatelliteId e05{GnssSystem::Galileo, 5};
    // Equal numbers in different systems must not share a stream, or their clocks would wander
    // together.
    EXPECT_NE(sc::satellite_clock_stream_state(9, g05), sc::satellite_clock_stream_state(9, e05));
    EXPECT_EQ(sc::satellite_clock_stream_state(9, e05), sc::satellite_clock_stream_state(9, e05));
}

TEST(ScenarioNoise, NormalsMatchAnIndependentPolarModel) {
    for (const std::uint64_t seed : {0ULL, 1ULL, 0xFFFFFFFFFFFFFFFFULL}) {
        const std::uint64_t state = sc::thermal_stream_state(seed);
        auto stream = sc::NoiseStream::seeded(state);
        Reference reference{state};
        double sum = 0.0;
        double squares = 0.0;
        constexpr int kDraws = 20000;
        for (int i = 0; i < kDraws; ++i) {
            const double v = stream.next_normal();
            // Comparing bits is stricter than comparing values: it also tells 0.0 from -0.0.
            ASSERT_EQ(std::bit_cast<std::uint64_t>(v), std::bit_cast<std::uint64_t>(reference.normal())) << i;
            sum += v;
            squares += v * v;
        }
        // With 20000 draws the mean scatters by about 0.007 and the mean square by about 0.01, so
        // these limits lie around four standard deviations out.
        EXPECT_NEAR(sum / kDraws, 0.0, 0.03);
        EXPECT_NEAR(squares / kDraws, 1.0, 0.04);
    }
}

TEST(ScenarioNoise, DisabledClockIsZeroAndAQuietClockIsItsLine) {
    // Bias, drift and noise are all non-zero here, so a zero result can come from the disabled
    // flag alone.
    sc::ClockSynth off(clock_model(1e-3, 1e-9, {1, 1, 1, 1, 1}, false), 5);
    for (const double t : {0.0, 30.0, 60.0}) EXPECT_EQ(off.sample(t), std::make_pair(0.0, 0.0));
    sc::ClockSynth quiet(clock_model(1e-3, 1e-9, {0, 0, 0, 0, 0}), 5);
    // The repeated 60.0 and the step back to 45.0 show that a clock without noise depends on the
    // time asked for, not on earlier samples.
    for (const double t : {0.0, 30.0, 60.0, 60.0, 45.0}) {
        EXPECT_EQ(quiet.sample(t), std::make_pair(t * 1e-9 + 1e-3, 1e-9));
    }
}

TEST(ScenarioNoise, ClockDrawsInTheFixedOrder) {
    // q1 = 0 still draws the frequency offset at construction, leaving the
    // pair's spare for the first random-walk step.
    const std::uint64_t state = 77;
    const double q0 = 4e-20;
    const double bias = 2e-6;
    const double drift = 3e-11;
    sc::ClockSynth clock(clock_model(bias, drift, {q0, 0, 0, 0, 0}), state);
    Reference reference{state};
    // Both normals come from one polar pair: the constructor takes the first and the step to t =
    // 10 takes the second.
    const double offset_draw = reference.normal();
    const double walk_draw = reference.normal();
    const double freq_offset = 0.0 * offset_draw;
    EXPECT_EQ(clock.sample(0.0), std::make_pair(bias, drift + freq_offset));
    // The walk's variance grows with elapsed time: 10 * 4e-20 = 4e-19, a standard deviation of
    // about 6.3e-10.
    const double walk = 0.0 + std::sqrt(10.0 * q0) * walk_draw;
    const auto [offset, rate] = clock.sample(10.0);
    EXPECT_EQ(rate, (drift + freq_offset) + walk);
    // The brackets repeat the order of the additions. Regrouping them could change the last bit
    // and break the exact comparison.
    EXPECT_EQ(offset, (10.0 * walk + 0.0) + (10.0 * freq_offset + (10.0 * drift + bias)));
}

TEST(ScenarioNoise, WhitePhaseScalesWithTheSampleSpacing) {
    const double q3 = 1e-18;
    // At 30 s the variance is q3 / 30. At 0.5 s it is q3 and not 2 * q3, so the divisor does not
    // fall below one second.
    for (const auto& [spacing, sigma] : {std::pair{30.0, std::sqrt(q3 / 30.0)}, std::pair{0.5, std::sqrt(q3)}}) {
        sc::ClockSynth clock(clock_model(0, 0, {0, 0, 0, q3, 0}), 11);
        double squares = 0.0;
        constexpr int kSamples = 20000;
        for (int i = 0; i < kSamples; ++i) {
            const auto [offset, rate] = clock.sample(spacing * i);
            EXPECT_EQ(rate, 0.0);
            squares += offset * offset;
        }
        EXPECT_NEAR(std::sqrt(squares / kSamples) / sigma, 1.0, 0.03);
    }
}

TEST(ScenarioNoise, ThermalDrawsOnlyWhatIsSwitchedOn) {
    const std::uint64_t state = sc::thermal_stream_state(3);
    auto stream = sc::NoiseStream::seeded(state);
    const sc::ScenarioThermalNoise off{false, 1.0, 1.0, 1.0};
    EXPECT_EQ(sc::thermal_noise_m(off, stream), 0.0);
    EXPECT_EQ(sc::thermal_phase_noise_m(off, stream), 0.0);
    EXPECT_EQ(sc::thermal_doppler_noise_hz(off, stream), 0.0);
    // Switched-off noise must leave the stream untouched, not draw and discard.
    EXPECT_EQ(stream.state(), state);
    const sc::ScenarioThermalNoise phase_only{true, 0.0, 0.003, 0.0};
    Reference reference{state};
    EXPECT_EQ(sc::thermal_noise_m(phase_only, stream), 0.0);
    // This is the reference's first normal, which proves that the zero code sigma before it drew
    // nothing.
    EXPECT_EQ(sc::thermal_phase_noise_m(phase_only, stream), 0.003 * reference.normal());
    EXPECT_EQ(sc::thermal_doppler_noise_hz(phase_only, stream), 0.0);
    const sc::ScenarioThermalNoise all{true, 0.3, 0.003, 0.05};
    // The code noise now takes the spare left by the phase draw, and the Doppler noise starts a
    // new pair. All three kinds share one stream, so the order of the calls decides who gets which
    // number.
    EXPECT_EQ(sc::thermal_noise_m(all, stream), 0.3 * reference.normal());
    EXPECT_EQ(sc::thermal_doppler_noise_hz(all, stream), 0.05 * reference.normal());
}

TEST(ScenarioNoise, SpecularMultipath) {
    const double l1 = 1575.42e6;
    EXPECT_EQ(sc::multipath_m({true, 0.0, 2.0, 0.3}, 0.5, l1), 0.0);
    EXPECT_EQ(sc::multipath_m({false, 0.5, 2.0, 0.3}, 0.5, l1), 0.0);
    // With zero in the third field the path term vanishes, so elevation has no effect and just the
    // fixed phase is left: 0.3 * cos(0).
    EXPECT_EQ(sc::multipath_m({true, 0.3, 0.0, 0.0}, 1.2, l1), 0.3);
    EXPECT_EQ(sc::multipath_m({true, 0.3, 0.0, 0.7}, 0.2, l1), 0.3 * std::cos(0.7));
    const double wavelength = 299792458.0 / l1;
    // The reflected path is longer by 2 * 1.5 * sin(0.4), about 1.168 m or 6.14 wavelengths, and
    // that becomes phase at 2 pi per wavelength.
    const double expected = 0.5 * std::cos(0.1 + 4.0 * M_PI * 1.5 * std::sin(0.4) / wavelength);
    EXPECT_NEAR(sc::multipath_m({true, 0.5, 1.5, 0.1}, 0.4, l1), expected, 1e-12);
}
