/*
 * Checks how signal modulations are built, their power spectral density and the integrals taken
 * over a receiver band. Builders and calculations return either a value or an error, so valid
 * cases are dereferenced directly and refused ones go through expect_invalid, which compares kind,
 * field and reason. The last test drives the integrator with small lambdas, so that evaluations
 * can be counted and failures forced without a real signal.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "signal/analysis/modulation.hpp"

namespace sa = veldrian_core::signal::analysis;
using sa::SignalModulation;

namespace {

void expect_invalid(const sa::SignalAnalysisError& e, std::string_view field, std::string_view reason) {
    EXPECT_EQ(e.kind, sa::SignalAnalysisError::Kind::invalid_input);
    EXPECT_EQ(e.field, field);
    EXPECT_EQ(e.reason, reason);
}

// Works only for a single pulse; std::get throws for a composite. When m is a temporary, the
// result must be used within the same expression.
const std::vector<double>& chips(const SignalModulation& m) { return std::get<sa::Pulse>(m.kind()).chip_values; }

}  // namespace

TEST(SignalModulation, BuildsChipsAndRefusesBadOrders) {
    // The cosine form has 4m/n chips and the sine form 2m/n, hence four and two chips here. The
    // ratio must be a whole number: 0.5 and 1 give one chip, while 1 and 3 give 2/3 and are
    // refused.
    EXPECT_EQ(chips(*SignalModulation::boc_cosine(1, 1)), (std::vector<double>{1, -1, -1, 1}));
    EXPECT_EQ(chips(*SignalModulation::boc_sine(1, 1)), (std::vector<double>{1, -1}));
    EXPECT_EQ(chips(*SignalModulation::boc_sine(0.5, 1)), (std::vector<double>{1}));
    EXPECT_EQ(chips(*SignalModulation::boc_sine(2048, 1)).size(), 4096u);
    EXPECT_EQ(SignalModulation::boc_sine(10, 5)->label(), "BOC(m,n)");
    EXPECT_EQ(SignalModulation::bpsk(10)->code_rate_hz(), 10230000.0);
    expect_invalid(SignalModulation::boc_sine(1, 3).error(), "2m/n", "not an integer");
    // 2m/n would be 4097, just above the 4096 chips accepted before.
    expect_invalid(SignalModulation::boc_sine(2048.5, 1).error(), "2m/n", "out of range");
    // Both arguments are finite, but their ratio overflows, so the error names the ratio.
    expect_invalid(SignalModulation::boc_cosine(1e308, 1e-308).error(), "4m/n", "not finite");
    expect_invalid(SignalModulation::boc_sine(0, 1).error(), "m", "not positive");
    expect_invalid(SignalModulation::boc_sine(1, NAN).error(), "n", "not finite");
    expect_invalid(SignalModulation::bpsk(0).error(), "order", "not positive");
    expect_invalid(SignalModulation::bpsk(INFINITY).error(), "order", "not finite");
    EXPECT_EQ(sa::SignalAnalysisError::invalid("m", "not finite").message(),
              "invalid signal-analysis input m: not finite");
    EXPECT_EQ(sa::SignalAnalysisError::no_root(0.25, -1.0).message(),
              "no early-late discriminator root for delay 0.25 chips and phase sign -1");
}

TEST(SignalModulation, CodeRatesAndComposites) {
    EXPECT_EQ(*SignalModulation::mboc_6_1_1_over_11().code_rate_hz(), 1023000.0);
    EXPECT_EQ(*SignalModulation::tmboc_6_1_4_over_33().code_rate_hz(), 1023000.0);
    SignalModulation empty(sa::Composite{}, "empty");
    EXPECT_EQ(empty.code_rate_hz().error().kind, sa::SignalAnalysisError::Kind::empty_composite);
    // Without components there is no code rate to report, but the density is an empty sum and
    // simply zero.
    EXPECT_EQ(*empty.psd_hz(5.0), 0.0);
    std::vector<sa::WeightedComponent> parts;
    parts.push_back({SignalModulation::bpsk1(), 0.5});
    parts.push_back({*SignalModulation::bpsk(2), 0.5});
    SignalModulation mixed(sa::Composite{std::move(parts)}, "mixed");
    // The parts run at 1.023 and 2.046 MHz, so no single rate describes the composite.
    expect_invalid(mixed.code_rate_hz().error(), "code_rate_hz", "mixed component rates");
}

TEST(SignalModulation, PowerSpectralDensity) {
    EXPECT_EQ(*SignalModulation::bpsk1().psd_hz(0.0), 9.775171065493646e-7);
    // The +1 and -1 chips cancel at zero offset.
    EXPECT_EQ(*SignalModulation::boc_sine(1, 1)->psd_hz(0.0), 0.0);
    const auto mboc = SignalModulation::mboc_6_1_1_over_11();
    for (double f : {1.0, 1.5e6, 7.1e6}) {
        EXPECT_EQ(*mboc.psd_hz(f), *mboc.psd_hz(-f));
        // BPSK(1): sinc^2 at the chip rate.
        const double x = 3.141592653589793 * f / 1023000.0;
        EXPECT_NEAR(*SignalModulation::bpsk1().psd_hz(f), (std::sin(x) / x) * (std::sin(x) / x) / 1023000.0, 1e-19);
    }
    expect_invalid(mboc.psd_hz(INFINITY).error(), "offset_hz", "not finite");
}

TEST(BandIntegrals, ReferenceFigures) {
    const auto bpsk = SignalModulation::bpsk1();
    const auto boc11 = *SignalModulation::boc_sine(1, 1);
    EXPECT_NEAR(*sa::power_in_band(bpsk, 2046000.0), 0.902823, 5e-7);
    EXPECT_NEAR(*sa::power_in_band(bpsk, 24e6), 0.991478, 5e-7);
    EXPECT_NEAR(*sa::power_in_band(SignalModulation::mboc_6_1_1_over_11(), 24e6), 0.960469, 5e-7);
    EXPECT_EQ(*sa::fraction_power_in_band(bpsk, 24e6), *sa::power_in_band(bpsk, 24e6));
    EXPECT_NEAR(*sa::rms_bandwidth_hz(bpsk, 24e6), 1127563.0, 0.5);
    EXPECT_NEAR(*sa::spectral_separation_coefficient_hz(bpsk, bpsk, 24e6), 6.51677e-7, 5e-12);
    // The same quantity as above in decibels: 10 log10(6.51677e-7) is about -61.86.
    EXPECT_NEAR(*sa::spectral_separation_coefficient_db_hz(bpsk, bpsk, 24e6), -61.86, 0.005);
    EXPECT_NEAR(*sa::spectral_separation_coefficient_hz(boc11, bpsk, 24e6), 1.62917e-7, 5e-12);
    EXPECT_EQ(*sa::white_noise_spectral_separation_hz(bpsk, 24e6), *sa::power_in_band(bpsk, 24e6) / 24e6);
}

TEST(BandIntegrals, BandwidthLimitsAndIntegrandFailures) {
    const auto bpsk = SignalModulation::bpsk1();
    expect_invalid(sa::power_in_band(bpsk, 0.0).error(), "receiver_bandwidth_hz", "not positive");
    expect_invalid(sa::rms_bandwidth_hz(bpsk, NAN).error(), "receiver_bandwidth_hz", "not finite");
    SignalModulation empty(sa::Composite{}, "empty");
    // An empty composite has no power in the band, so there is nothing to normalise the bandwidth
    // by. In decibels, its zero coefficient has no logarithm.
    expect_invalid(sa::rms_bandwidth_hz(empty, 1e6).error(), "receiver_bandwidth_hz", "zero in-band power");
    expect_invalid(sa::spectral_separation_coefficient_db_hz(empty, bpsk, 1e6).error(),
                   "spectral_separation_coefficient_hz", "not positive");
    const double widest = 16760832000.0;
    int calls = 0;
    // The explicit return type is needed: without it the lambda would return a plain double
    // instead of a result.
    auto counting = [&](double) -> sa::AnalysisResult<double> {
        ++calls;
        return 1.0;
    };
    EXPECT_NEAR(*sa::integrate_symmetric(counting, widest), widest, widest * 1e-12);
    // The widest accepted band costs 2097152 evaluations; the band divided by 32768 is 511500 Hz.
    // One representable step wider is refused below.
    EXPECT_EQ(calls, 32768 * 64);
    expect_invalid(sa::integrate_symmetric(counting, std::nextafter(widest, INFINITY)).error(),
                   "receiver_bandwidth_hz", "too wide");
    expect_invalid(sa::integrate_symmetric(counting, -1.0).error(), "quadrature_interval", "out of range");
    calls = 0;
    // A zero width is valid, unlike a negative one, and returns without calling the integrand.
    EXPECT_EQ(*sa::integrate_symmetric(counting, 0.0), 0.0);
    EXPECT_EQ(calls, 0);
    // Each value is finite, but the integral over 1e6 Hz overflows, so the sum itself has to be
    // checked.
    auto huge = [](double) -> sa::AnalysisResult<double> { return 1e308; };
    expect_invalid(sa::integrate_symmetric(huge, 1e6).error(), "quadrature", "not finite");
    auto failing = [](double f) -> sa::AnalysisResult<double> {
        // The failing region lies inside the band, which reaches 500 kHz on each side. The
        // integrand's own error must come back unchanged.
        if (f > 1000.0) return std::unexpected(sa::SignalAnalysisError::invalid("psd_hz", "not finite"));
        return 1.0;
    };
    expect_invalid(sa::integrate_symmetric(failing, 1e6).error(), "psd_hz", "not finite");
}
