/*
 * Estimates the timing jitter of a delay lock loop and the loss of carrier-to-noise density caused
 * by interfering signals, both from spectral integrals over the receiver band. The two jitter
 * functions share one step that checks the loop options and converts them, then integrate the PSD
 * under different weights and turn a variance into a standard deviation. The degradation function
 * instead adds up noise-like shares in linear units and converts the total back to decibels. No
 * state is kept between calls, and the first bad input or non-finite result is returned as an
 * error naming its field.
 */
#include "signal/analysis/tracking.hpp"

#include <cmath>

#include "astro/math/elementary.hpp"

namespace veldrian_core::signal::analysis {

namespace {

namespace m = veldrian_core::astro::math;

constexpr double speed_of_light_m_s = 299792458.0;
// This is 4 times pi squared, that is (2 pi)^2, not the square of 4 pi.
constexpr double four_pi_squared = 39.47841760435743;
constexpr double pi = 3.141592653589793;
// Integrals of at most this magnitude count as zero before they are used as divisors.
constexpr double degenerate = 1e-300;

bool finite(double x) { return std::isfinite(x); }

SignalAnalysisError invalid(std::string_view f, std::string_view r) { return SignalAnalysisError::invalid(f, r); }

// Converts decibels to a linear ratio: 45 dB-Hz becomes 10^4.5, about 31623 Hz. A hugely negative
// input underflows to 0 and is refused, because callers divide by the result.
AnalysisResult<double> linear_cn0(double cn0_db_hz) {
    if (!finite(cn0_db_hz)) return std::unexpected(invalid("cn0_db_hz", "not finite"));
    const double c = m::pow(10.0, cn0_db_hz / 10.0);
    if (c <= 0.0) return std::unexpected(invalid("cn0_db_hz", "out of range"));
    if (!finite(c)) return std::unexpected(invalid("cn0_hz", "not finite"));
    return c;
}

struct Common {
    double code_rate_hz;
    double cn0_hz;
    double loop_factor;
};

// Loop checks and conversions common to both jitter formulas. Receiver bandwidth and correlator
// spacing are left to the callers, whose requirements differ.
AnalysisResult<Common> common_steps(const SignalModulation& modulation, const DllTrackingOptions& o) {
    auto rate = modulation.code_rate_hz();
    if (!rate) return std::unexpected(rate.error());
    auto c = linear_cn0(o.cn0_db_hz);
    if (!c) return std::unexpected(c.error());
    if (!finite(o.loop_bandwidth_hz)) return std::unexpected(invalid("loop_bandwidth_hz", "not finite"));
    if (o.loop_bandwidth_hz <= 0.0) return std::unexpected(invalid("loop_bandwidth_hz", "not positive"));
    if (!finite(o.integration_time_s)) return std::unexpected(invalid("integration_time_s", "not finite"));
    if (o.integration_time_s <= 0.0) return std::unexpected(invalid("integration_time_s", "not positive"));
    const double half = -0.5 * o.loop_bandwidth_hz;
    // The loop factor is B (1 - B T / 2). B = 1 Hz and T = 0.02 s give 0.99, while B T of 2 or
    // more makes it zero or negative, which would leave no positive variance, so it is refused
    // below.
    const double l = o.loop_bandwidth_hz * (half * o.integration_time_s + 1.0);
    if (l <= 0.0) return std::unexpected(invalid("loop_bandwidth_hz", "loop factor not positive"));
    if (!finite(l)) return std::unexpected(invalid("dll_loop_factor", "not finite"));
    return Common{*rate, *c, l};
}

// Band integral of S(f) times `weight(f)`; a value that is not finite is `field`'s error.
template <typename W>
AnalysisResult<double> weighted_integral(const SignalModulation& modulation, double b, std::string_view field,
                                         W&& weight) {
    // The rule covers only even integrands, so any new weight must be even in f. The ones in use
    // qualify: f squared, sine squared, cosine, cosine squared, and f times a sine, where two odd
    // factors cancel.
    return integrate_symmetric(
        [&](double f) -> AnalysisResult<double> {
            auto s = modulation.psd_hz(f);
            if (!s) return s;
            const double v = weight(f, *s);
            if (!finite(v)) return std::unexpected(invalid(field, "not finite"));
            return v;
        },
        b);
}

// Takes sigma in seconds. For 1e-9 s at 1.023 MHz the outputs are 1e-9 s, 0.001023 chips and about
// 0.2998 m.
DllJitter jitter_of(double sigma, double rate, double squaring_loss) {
    return {sigma, sigma * rate, sigma * speed_of_light_m_s, squaring_loss};
}

}  // namespace

AnalysisResult<double> positive(std::string_view field, double value) {
    if (!finite(value)) return std::unexpected(invalid(field, "not finite"));
    if (!(value > 0.0)) return std::unexpected(invalid(field, "not positive"));
    return value;
}

AnalysisResult<double> hz_to_db_hz(double value) {
    auto v = positive("cn0_hz", value);
    if (!v) return v;
    const double x = 10.0 * std::log10(value);
    if (!finite(x)) return std::unexpected(invalid("cn0_db_hz", "not finite"));
    return x;
}

// The variance is the loop factor over C/N0 times (2 pi)^2 times the second moment of the PSD.
// Correlator spacing does not enter, so it is not checked, and the squaring loss is reported as a
// neutral 1.
AnalysisResult<DllJitter> dll_lower_bound(const SignalModulation& modulation, const DllTrackingOptions& o) {
    auto common = common_steps(modulation, o);
    if (!common) return std::unexpected(common.error());
    if (auto ok = check_bandwidth(o.receiver_bandwidth_hz); !ok) return std::unexpected(ok.error());
    auto moment = weighted_integral(modulation, o.receiver_bandwidth_hz, "dll_lower_bound",
                                    [](double f, double s) { return (f * f) * s; });
    if (!moment) return std::unexpected(moment.error());
    // A band without spectral moment would put zero in the denominator.
    if (*moment <= 0.0) return std::unexpected(invalid("receiver_bandwidth_hz", "zero spectral moment"));
    const double denominator = (common->cn0_hz * four_pi_squared) * *moment;
    const double sigma = std::sqrt(common->loop_factor / denominator);
    if (!finite(sigma)) return std::unexpected(invalid("dll_lower_bound", "not finite"));
    return jitter_of(sigma, common->code_rate_hz, 1.0);
}

// Weights the noise by sin^2(pi f d) and the discriminator slope by f sin(pi f d), with d the
// spacing in seconds. As d shrinks, sin x tends to x, the d terms cancel and the coherent variance
// tends to that of dll_lower_bound.
AnalysisResult<DllJitter> dll_thermal_noise_jitter(const SignalModulation& modulation, const DllTrackingOptions& o,
                                                   DllProcessing processing) {
    auto common = common_steps(modulation, o);
    if (!common) return std::unexpected(common.error());
    if (!finite(o.correlator_spacing_chips))
        return std::unexpected(invalid("correlator_spacing_chips", "not finite"));
    if (o.correlator_spacing_chips <= 0.0) return std::unexpected(invalid("correlator_spacing_chips", "not positive"));
    auto b = positive("receiver_bandwidth_hz", o.receiver_bandwidth_hz);
    if (!b) return std::unexpected(b.error());
    const double d = o.correlator_spacing_chips / common->code_rate_hz;
    auto noise = weighted_integral(modulation, *b, "dll_noise_integral", [&](double f, double s) {
        const double sn = m::sin(d * (f * pi));
        return s * (sn * sn);
    });
    if (!noise) return std::unexpected(noise.error());
    auto disc = weighted_integral(modulation, *b, "dll_discriminator_integral",
                                  [&](double f, double s) { return (f * s) * m::sin(d * (f * pi)); });
    if (!disc) return std::unexpected(disc.error());
    // The magnitude is tested because a wide spacing can turn the sine, and so the integral,
    // negative. Such a value is accepted: it enters the variance twice, so its sign cancels.
    if (std::fabs(*disc) <= degenerate)
        return std::unexpected(invalid("correlator_spacing_chips", "degenerate discriminator"));
    const double c = common->cn0_hz;
    double v = (common->loop_factor * *noise) / (*disc * ((c * four_pi_squared) * *disc));
    double q = 1.0;
    // Non-coherent processing multiplies the variance by 1 + s2 / (C/N0 T s1^2). With both
    // integrals near 1, 31623 Hz and 0.02 s give about 1.0016, so the penalty grows as signal or
    // integration time falls. Other processing keeps the factor at 1.
    if (processing == DllProcessing::non_coherent) {
        auto t = positive("integration_time_s", o.integration_time_s);
        if (!t) return std::unexpected(t.error());
        auto s2 = weighted_integral(modulation, *b, "dll_squaring_loss", [&](double f, double s) {
            const double cs = m::cos(d * (f * pi));
            return s * (cs * cs);
        });
        if (!s2) return std::unexpected(s2.error());
        auto s1 = weighted_integral(modulation, *b, "dll_squaring_loss",
                                    [&](double f, double s) { return s * m::cos(d * (f * pi)); });
        if (!s1) return std::unexpected(s1.error());
        if (std::fabs(*s1) <= degenerate)
            return std::unexpected(invalid("correlator_spacing_chips", "degenerate discriminator"));
        q = *s2 / (*s1 * ((c * *t) * *s1)) + 1.0;
        if (!finite(q)) return std::unexpected(invalid("dll_squaring_loss", "not finite"));
        v = v * q;
    }
    const double sigma = std::sqrt(v);
    if (!finite(sigma)) return std::unexpected(invalid("dll_thermal_noise_jitter", "not finite"));
    return jitter_of(sigma, common->code_rate_hz, q);
}

// Works on inverse C/N0, where noise and interference add: each term contributes its power ratio
// times its separation coefficient over the desired in-band power. From 45 dB-Hz (3.162e-5), a
// ratio of 100 with a coefficient of 1e-7 and unit power adds 1e-5, leaving about 43.81 dB-Hz, a
// loss of 1.19 dB. Without interferers the loss is zero up to rounding.
AnalysisResult<Cn0Degradation> effective_cn0_degradation(const SignalModulation& desired,
                                                         const std::vector<InterferenceTerm>& interferences,
                                                         double cn0_db_hz, double receiver_bandwidth_hz) {
    auto c = linear_cn0(cn0_db_hz);
    if (!c) return std::unexpected(c.error());
    if (auto ok = check_bandwidth(receiver_bandwidth_hz); !ok) return std::unexpected(ok.error());
    auto p = power_in_band(desired, receiver_bandwidth_hz);
    if (!p) return std::unexpected(p.error());
    if (*p <= 0.0) return std::unexpected(invalid("receiver_bandwidth_hz", "zero in-band power"));
    double g = 1.0 / *c;
    for (const auto& term : interferences) {
        const double ratio = term.power_ratio_to_carrier;
        if (!finite(ratio)) return std::unexpected(invalid("interference_power_ratio_to_carrier", "not finite"));
        if (ratio < 0.0) return std::unexpected(invalid("interference_power_ratio_to_carrier", "negative"));
        // The coefficient is computed even for a ratio of 0, so a silent interferer can still fail
        // the call.
        auto kappa = spectral_separation_coefficient_hz(desired, term.modulation, receiver_bandwidth_hz);
        if (!kappa) return std::unexpected(kappa.error());
        const double share = (ratio * *kappa) / *p;
        g = g + share;
    }
    if (g <= 0.0) return std::unexpected(invalid("effective_cn0_hz", "not positive"));
    const double e = 1.0 / g;
    // Also catches an overflowed sum: an infinite g gives e = 0, which is refused as not positive,
    // and a NaN is refused as not finite.
    auto e_db = hz_to_db_hz(e);
    if (!e_db) return std::unexpected(e_db.error());
    return Cn0Degradation{e, *e_db, cn0_db_hz - *e_db};
}

}  // namespace veldrian_core::signal::analysis
