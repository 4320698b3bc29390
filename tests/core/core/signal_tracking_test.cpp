/*
 * Checks the thermal noise jitter of a delay lock loop, its lower bound, and the loss of
 * carrier-to-noise ratio under interference. One reference set of options feeds the jitter and
 * bound tests, and the refusal test copies it with a single field changed, so each error can be
 * traced to that field. The jitter functions take a coherent or non-coherent mode; the bound takes
 * neither a mode nor any notice of the correlator spacing.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "signal/analysis/tracking.hpp"

namespace sa = veldrian_core::signal::analysis;
using sa::SignalModulation;

namespace {

void expect_invalid(const sa::SignalAnalysisError& e, std::string_view field, std::string_view reason) {
    EXPECT_EQ(e.kind, sa::SignalAnalysisError::Kind::invalid_input);
    EXPECT_EQ(e.field, field);
    EXPECT_EQ(e.reason, reason);
}

const sa::DllTrackingOptions reference{45.0, 1.0, 0.02, 1.0, 24e6};

}  // namespace

TEST(DllJitter, ReferenceFigures) {
    const auto bpsk = SignalModulation::bpsk1();
    auto coherent = *sa::dll_thermal_noise_jitter(bpsk, reference, sa::DllProcessing::coherent);
    EXPECT_NEAR(coherent.chips, 0.00400729, 5e-9);
    // One chip at 1.023 MHz is about 293.05 m, so 0.00400729 chips is 1.17435 m.
    EXPECT_NEAR(coherent.meters, 1.17435, 5e-6);
    EXPECT_EQ(coherent.squaring_loss, 1.0);
    EXPECT_EQ(coherent.chips, coherent.seconds * 1023000.0);
    auto non_coherent = *sa::dll_thermal_noise_jitter(bpsk, reference, sa::DllProcessing::non_coherent);
    // The squaring loss multiplies the variance, so the jitter grows by its square root: 1.17435 *
    // sqrt(1.003149) = 1.1762 m.
    EXPECT_NEAR(non_coherent.squaring_loss, 1.003149, 5e-7);
    EXPECT_NEAR(non_coherent.meters, 1.17619, 5e-6);
    auto bound = *sa::dll_lower_bound(bpsk, reference);
    EXPECT_NEAR(bound.chips, 0.000811392, 5e-10);
    EXPECT_NEAR(bound.meters, 0.237780, 5e-7);
    EXPECT_EQ(bound.squaring_loss, 1.0);
    auto any_spacing = reference;
    // The bound does not depend on the spacing, so even NaN there must neither be refused nor
    // change the result. The jitter functions do check it, as the next test shows with 0.
    any_spacing.correlator_spacing_chips = NAN;
    EXPECT_EQ(sa::dll_lower_bound(bpsk, any_spacing)->seconds, bound.seconds);
}

TEST(DllJitter, RefusalsInOrder) {
    const auto bpsk = SignalModulation::bpsk1();
    // Returns a copy of the reference options after applying the change; the reference itself
    // stays as it is.
    auto with = [](auto change) {
        auto o = reference;
        change(o);
        return o;
    };
    const auto coherent = sa::DllProcessing::coherent;
    // The loop factor is 1 - 0.5 * 100 * 0.02 = 0, so the variance would vanish although both
    // inputs are valid on their own.
    expect_invalid(sa::dll_thermal_noise_jitter(bpsk, with([](auto& o) { o.loop_bandwidth_hz = 100.0; }), coherent)
                       .error(),
                   "loop_bandwidth_hz", "loop factor not positive");
    // 4000 dB-Hz is 10^400, which overflows, so the error names the converted cn0_hz. In the next
    // call 10^-400 underflows to zero and the error names the input in decibels.
    expect_invalid(sa::dll_lower_bound(bpsk, with([](auto& o) { o.cn0_db_hz = 4000.0; })).error(), "cn0_hz",
                   "not finite");
    expect_invalid(sa::dll_lower_bound(bpsk, with([](auto& o) { o.cn0_db_hz = -4000.0; })).error(), "cn0_db_hz",
                   "out of range");
    expect_invalid(sa::dll_lower_bound(bpsk, with([](auto& o) { o.cn0_db_hz = NAN; })).error(), "cn0_db_hz",
                   "not finite");
    expect_invalid(sa::dll_lower_bound(bpsk, with([](auto& o) { o.integration_time_s = 0.0; })).error(),
                   "integration_time_s", "not positive");
    expect_invalid(sa::dll_lower_bound(bpsk, with([](auto& o) { o.receiver_bandwidth_hz = 0.0; })).error(),
                   "receiver_bandwidth_hz", "not positive");
    expect_invalid(
        sa::dll_thermal_noise_jitter(bpsk, with([](auto& o) { o.correlator_spacing_chips = 0.0; }), coherent).error(),
        "correlator_spacing_chips", "not positive");
    expect_invalid(
        sa::dll_thermal_noise_jitter(bpsk, with([](auto& o) { o.receiver_bandwidth_hz = INFINITY; }), coherent)
            .error(),
        "receiver_bandwidth_hz", "not finite");
    SignalModulation empty(sa::Composite{}, "empty");
    EXPECT_EQ(sa::dll_lower_bound(empty, reference).error().kind, sa::SignalAnalysisError::Kind::empty_composite);
}

TEST(EffectiveCn0, InterferenceDegradesTheRatio) {
    const auto bpsk = SignalModulation::bpsk1();
    auto none = *sa::effective_cn0_degradation(bpsk, {}, 45.0, 24e6);
    EXPECT_NEAR(none.degradation_db, 0.0, 1e-12);
    // The interferer is 1000 times the carrier power and shares its spectrum. 45 dB-Hz falls to 10
    // log10(1451.59) = 31.6184, a loss of 13.3816 dB.
    auto one = *sa::effective_cn0_degradation(bpsk, {{bpsk, 1000.0}}, 45.0, 24e6);
    EXPECT_NEAR(one.effective_cn0_hz, 1451.59, 0.005);
    EXPECT_NEAR(one.effective_cn0_db_hz, 31.6184, 5e-5);
    EXPECT_NEAR(one.degradation_db, 13.3816, 5e-5);
    // The first interferer is valid, so this shows that the check goes on past the first entry.
    expect_invalid(sa::effective_cn0_degradation(bpsk, {{bpsk, 1.0}, {bpsk, -1.0}}, 45.0, 24e6).error(),
                   "interference_power_ratio_to_carrier", "negative");
    expect_invalid(sa::effective_cn0_degradation(bpsk, {{bpsk, NAN}}, 45.0, 24e6).error(),
                   "interference_power_ratio_to_carrier", "not finite");
    expect_invalid(sa::effective_cn0_degradation(bpsk, {}, 45.0, -1.0).error(), "receiver_bandwidth_hz",
                   "not positive");
    SignalModulation empty(sa::Composite{}, "empty");
    // An empty composite is reported here as zero in-band power on the bandwidth field, not with
    // the empty_composite kind the jitter bound uses.
    expect_invalid(sa::effective_cn0_degradation(empty, {}, 45.0, 1e6).error(), "receiver_bandwidth_hz",
                   "zero in-band power");
    expect_invalid(sa::hz_to_db_hz(0.0).error(), "cn0_hz", "not positive");
    expect_invalid(sa::positive("x", NAN).error(), "x", "not finite");
}
