/*
 * Checks the multipath error envelope of a code tracking loop and the correlation kernel of a
 * band-limited signal. Most envelope figures are for BPSK with one reflection at half the direct
 * amplitude, over a list of delays in chips. The tests also rebuild the running average from the
 * envelope's own entries, and confirm which option or delay a refusal names. The kernel test needs
 * the in-band power first, because the kernel is built with it as the divisor.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "signal/analysis/multipath.hpp"

namespace sa = veldrian_core::signal::analysis;
using sa::SignalModulation;

namespace {

// Compares kind, field and reason together, so a refusal raised by a different check fails the
// test.
void expect_invalid(const sa::SignalAnalysisError& e, std::string_view field, std::string_view reason) {
    EXPECT_EQ(e.kind, sa::SignalAnalysisError::Kind::invalid_input);
    EXPECT_EQ(e.field, field);
    EXPECT_EQ(e.reason, reason);
}

const sa::MultipathOptions reference{0.5, 1.0, 24e6};

}  // namespace

TEST(MultipathEnvelope, ReferenceFigures) {
    const auto bpsk = SignalModulation::bpsk1();
    auto env = *sa::multipath_error_envelope(bpsk, reference, {0.0, 0.25, 0.5, 1.0, 1.5});
    ASSERT_EQ(env.size(), 5u);
    EXPECT_LT(std::fabs(env[0].in_phase_s), 1e-20);
    EXPECT_LT(std::fabs(env[0].anti_phase_s), 1e-20);
    // Without band limiting, ratio 0.5 at 0.25 chip gives 0.5 * 0.25 / 1.5 = 0.08333 in phase and
    // -0.5 * 0.25 / 0.5 = -0.25 in anti-phase; the finite bandwidth shifts the second to -0.24615.
    EXPECT_NEAR(env[1].in_phase_chips, 0.08333, 5e-6);
    EXPECT_NEAR(env[1].anti_phase_chips, -0.24615, 5e-6);
    EXPECT_NEAR(env[3].in_phase_chips, 0.16666, 1e-5);
    EXPECT_NEAR(env[3].in_phase_m, 48.84, 0.005);
    EXPECT_NEAR(env[3].anti_phase_chips, -0.10027, 5e-6);
    // With a spacing of 1 chip, a reflection 1 + 1/2 = 1.5 chips late no longer overlaps the late
    // correlator, so only a small band-limiting residue remains.
    EXPECT_LT(std::fabs(env[4].in_phase_chips), 0.0013);
    EXPECT_LT(std::fabs(env[4].anti_phase_chips), 0.0013);
    EXPECT_EQ(env[1].delay_s, 0.25 / 1023000.0);
    EXPECT_EQ(env[1].in_phase_chips, 1023000.0 * env[1].in_phase_s);
    // Running average: trapezoids from the first delay, divided by the delay.
    auto q = [&](std::size_t i) { return std::max(std::fabs(env[i].in_phase_chips), std::fabs(env[i].anti_phase_chips)); };
    // At delay zero there is no width to average over and no divisor, so the entry is the envelope
    // value itself.
    EXPECT_EQ(env[0].running_average_chips, q(0));
    // The comparisons are for equality, so the order of operations here matters: width times half
    // the sum, added up, then divided by the delay.
    const double a1 = 0.25 * ((q(0) + q(1)) * 0.5);
    EXPECT_EQ(env[1].running_average_chips, a1 / 0.25);
    EXPECT_EQ(env[2].running_average_chips, (a1 + 0.25 * ((q(1) + q(2)) * 0.5)) / 0.5);
    EXPECT_EQ(env[2].running_average_s, env[2].running_average_chips / 1023000.0);
}

TEST(MultipathEnvelope, FirstDelayAboveZeroAndEqualDelays) {
    const auto bpsk = SignalModulation::bpsk1();
    auto env = *sa::multipath_error_envelope(bpsk, reference, {0.5, 0.5});
    // The area starts at the first delay, not at zero, so the first entry is 0 / 0.5 = 0. The
    // repeated delay is accepted because the list need only be non-decreasing.
    EXPECT_EQ(env[0].running_average_chips, 0.0);
    EXPECT_EQ(env[1].in_phase_s, env[0].in_phase_s);
    EXPECT_TRUE(sa::multipath_error_envelope(bpsk, {0.0, 1.0, 24e6}, {})->empty());
}

TEST(MultipathEnvelope, Refusals) {
    const auto bpsk = SignalModulation::bpsk1();
    // The delay list is empty in these calls, so the options are checked even when there is
    // nothing to compute. A ratio of 1 is refused, while 0 passes in the test above.
    expect_invalid(sa::multipath_error_envelope(bpsk, {1.0, 1.0, 24e6}, {}).error(), "multipath_to_direct_ratio",
                   "out of range");
    expect_invalid(sa::multipath_error_envelope(bpsk, {NAN, 1.0, 24e6}, {}).error(), "multipath_to_direct_ratio",
                   "not finite");
    expect_invalid(sa::multipath_error_envelope(bpsk, {0.5, 0.0, 24e6}, {}).error(), "correlator_spacing_chips",
                   "not positive");
    expect_invalid(sa::multipath_error_envelope(bpsk, {0.5, 1.0, 0.0}, {}).error(), "receiver_bandwidth_hz",
                   "not positive");
    expect_invalid(sa::multipath_error_envelope(bpsk, reference, {0.5, 0.25}).error(), "delay_chips",
                   "not non-decreasing");
    expect_invalid(sa::multipath_error_envelope(bpsk, reference, {-0.1}).error(), "delay_chips", "negative");
    expect_invalid(sa::multipath_error_envelope(bpsk, reference, {INFINITY}).error(), "delay_chips", "not finite");
    SignalModulation empty(sa::Composite{}, "empty");
    EXPECT_EQ(sa::multipath_error_envelope(empty, reference, {}).error().kind,
              sa::SignalAnalysisError::Kind::empty_composite);
}

TEST(CorrelationKernel, NormalisedAndEven) {
    const auto boc = *SignalModulation::boc_sine(1, 1);
    auto p = *sa::power_in_band(boc, 24e6);
    auto kernel = *sa::CorrelationKernel::build(boc, 24e6, p);
    EXPECT_NEAR(*kernel.autocorrelation(0.0), 1.0, 1e-14);
    // Evenness is tested for equality, without a tolerance, so both signs of the lag must round
    // alike.
    EXPECT_EQ(*kernel.autocorrelation(3e-7), *kernel.autocorrelation(-3e-7));
    // The cached nodes give the band rule's own integral at zero lag.
    EXPECT_EQ(*kernel.autocorrelation(0.0), p / p);
}
