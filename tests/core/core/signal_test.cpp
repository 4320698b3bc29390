/*
 * Checks GPS C/A code generation, replica sampling, chip and sample correlation, acquisition and
 * two link formulas. Codes are compared with a table of leading chips and then serve as the
 * reference for the replica tests; replicas in turn act as noiseless received samples for
 * correlation and acquisition. Many inputs break several rules at once, so they fix the order in
 * which checks run as well as their wording. Numeric limits are probed with values whose sums,
 * squares or indices leave the range of double or int64.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <set>

#include "signal/signal.hpp"

namespace sig = veldrian_core::signal;

namespace {

// First ten chips of each PRN as the published octal table gives them
// (1 = logical one, leading bit first).
constexpr int first_ten_octal[32] = {01440, 01620, 01710, 01744, 01133, 01455, 01131, 01454, 01626, 01504, 01642,
                                     01750, 01764, 01772, 01775, 01776, 01156, 01467, 01633, 01715, 01746, 01763,
                                     01063, 01706, 01743, 01761, 01770, 01774, 01127, 01453, 01625, 01712};

void expect_invalid(const sig::SignalError& e, std::string_view field, std::string_view reason) {
    EXPECT_EQ(e.kind, sig::SignalError::Kind::invalid_input);
    EXPECT_EQ(e.field, field);
    EXPECT_EQ(e.reason, reason);
}

}  // namespace

TEST(CaCode, MatchesPublishedFirstChipsAndBalance) {
    for (std::int64_t prn = 1; prn <= 32; ++prn) {
        auto code = sig::ca_code(prn);
        ASSERT_TRUE(code) << prn;
        ASSERT_EQ(code->size(), 1023u);
        int bits = 0;
        // A chip of -1 stands for logical one, and the first chip ends up in the highest of ten
        // bits. PRN 1 starts -1 -1 1 1 -1 1 1 1 1 1, which packs to 1100100000, octal 1440.
        for (int k = 0; k < 10; ++k) bits = (bits << 1) | ((*code)[k] == -1 ? 1 : 0);
        EXPECT_EQ(bits, first_ten_octal[prn - 1]) << prn;
        // The sum of -1 means 512 chips of -1 and 511 of +1.
        EXPECT_EQ(std::accumulate(code->begin(), code->end(), 0), -1) << prn;
        auto ac = sig::autocorrelation(*code);
        EXPECT_EQ(ac[0], 1023);
        // Off the peak, the autocorrelation of these codes takes just three values, the same three
        // the cross-correlation test below expects.
        for (std::size_t l = 1; l < ac.size(); ++l) EXPECT_TRUE(ac[l] == -65 || ac[l] == -1 || ac[l] == 63);
    }
}

TEST(CaCode, RefusesUnsupportedPrns) {
    for (std::int64_t prn : {0, 33, -1}) {
        auto code = sig::ca_code(prn);
        ASSERT_FALSE(code);
        EXPECT_EQ(code.error().kind, sig::SignalError::Kind::unsupported_prn);
        EXPECT_EQ(code.error().prn, prn);
    }
    EXPECT_EQ(sig::ca_code(-1).error().message(), "unsupported GPS C/A PRN -1");
    EXPECT_EQ(sig::ca_chip(33, 0).error().message(), "unsupported GPS C/A PRN 33");
}

TEST(CaChip, WrapsTheIndex) {
    auto code = *sig::ca_code(5);
    EXPECT_EQ(*sig::ca_chip(5, 1023), code[0]);
    EXPECT_EQ(*sig::ca_chip(5, -1), code[1022]);
    // The remainder of a negative number is negative in C++, hence the added 1023. As 2^10 leaves
    // remainder 1, 2^63 leaves 8, so the minimum maps to 1023 - 8 = 1015.
    EXPECT_EQ(*sig::ca_chip(5, std::numeric_limits<std::int64_t>::min()),
              code[static_cast<std::size_t>(((std::numeric_limits<std::int64_t>::min() % 1023) + 1023) % 1023)]);
}

TEST(Replica, SamplesTheCode) {
    auto code = *sig::ca_code(3);
    // The default options give 2046 samples at two per chip, so each chip appears twice in a row.
    auto two = *sig::replica(3, {});
    ASSERT_EQ(two.size(), 2046u);
    for (std::size_t j = 0; j < 1023; ++j) {
        EXPECT_EQ(two[2 * j], code[j]);
        EXPECT_EQ(two[2 * j + 1], code[j]);
    }
    // Phase -0.5 has to round down to chip -1, which wraps to 1022; truncating toward zero would
    // select chip 0.
    EXPECT_EQ((*sig::replica(3, {2046000.0, 4, -0.5, 0.0}))[0], code[1022]);
    // 1023.25 chips is one whole code plus 0.25, so both phases must give the same samples.
    EXPECT_EQ(*sig::replica(3, {2046000.0, 100, 1023.25, 0.0}), *sig::replica(3, {2046000.0, 100, 0.25, 0.0}));
    EXPECT_TRUE(sig::replica(3, {2046000.0, 0, 0.0, 0.0})->empty());
    // A NaN phase is refused by replica but saturates to index 0 in the sampler.
    EXPECT_EQ(sig::sample_code(code, 1, 1.0, std::nan(""), 0.0)[0], code[0]);
    // 1e300 does not fit int64 and saturates to 2^63 - 1, whose remainder by 1023 is 7, so chip 7
    // is expected.
    EXPECT_EQ(sig::sample_code(code, 1, 1.0, 1e300, 0.0)[0],
              code[static_cast<std::size_t>(std::numeric_limits<std::int64_t>::max() % 1023)]);
}

TEST(Replica, ChecksOptionsBeforeThePrn) {
    const double inf = std::numeric_limits<double>::infinity();
    // PRN 99 is unsupported in every call here, yet the option error is the one reported; the PRN
    // is refused only once the options pass.
    expect_invalid(sig::replica(99, {0.0, 1, 0.0, 0.0}).error(), "sample_rate_hz", "not positive");
    expect_invalid(sig::replica(99, {-1.0, 1, 0.0, 0.0}).error(), "sample_rate_hz", "not positive");
    expect_invalid(sig::replica(99, {inf, 1, 0.0, 0.0}).error(), "sample_rate_hz", "not finite");
    expect_invalid(sig::replica(99, {1.0, 1, inf, 0.0}).error(), "code_phase_chips", "not finite");
    expect_invalid(sig::replica(99, {1.0, 1, 0.0, std::nan("")}).error(), "code_doppler_hz", "not finite");
    EXPECT_EQ(sig::replica(99, {}).error().kind, sig::SignalError::Kind::unsupported_prn);
}

TEST(ChipCorrelation, LagsLengthsAndCrossValues) {
    auto a = *sig::ca_code(1);
    auto b = *sig::ca_code(2);
    EXPECT_EQ(*sig::correlation_at(a, a, 0), 1023);
    EXPECT_EQ(*sig::correlation_at(a, b, 1023), *sig::correlation_at(a, b, 0));
    EXPECT_EQ(*sig::correlation_at(a, b, -1), *sig::correlation_at(a, b, 1022));
    // Empty codes give 0 whatever the lag, so the lag must not be reduced by a zero length.
    EXPECT_EQ(*sig::correlation_at({}, {}, 77), 0);
    const auto big = std::numeric_limits<std::int64_t>::max();
    // With two chips the largest index plus lag is 1 + (2^63 - 1), which overflows int64. With one
    // chip it is 0 + (2^63 - 1), which fits, so the next call succeeds.
    expect_invalid(sig::correlation_at({1, 1}, {1, -1}, big).error(), "lag", "out of range");
    EXPECT_EQ(*sig::correlation_at({1}, {-1}, big), -1);
    expect_invalid(sig::correlation_at({1}, {1, 1}, 0).error(), "code_lengths", "length mismatch");
    expect_invalid(sig::cross_correlation({1, -1}, {1}).error(), "code_lengths", "length mismatch");
    auto cc = *sig::cross_correlation(a, b);
    EXPECT_EQ(std::set<std::int32_t>(cc.begin(), cc.end()), (std::set<std::int32_t>{-65, -1, 63}));
    // Lag 5 must mean the same shift direction in the full correlation as in the single-lag
    // function.
    EXPECT_EQ(cc[5], *sig::correlation_at(a, b, 5));
    EXPECT_TRUE(sig::autocorrelation({}).empty());
}

TEST(CorrelateAgainst, UsesTheShorterInputAndWipesTheCarrier) {
    std::vector<sig::IqSample> s(10);
    for (std::size_t k = 0; k < 10; ++k) s[k] = {double(k + 1), -double(k)};
    // Four chips against ten samples use the first four samples. Doppler is zero, so nothing
    // rotates: I = 1 - 2 + 3 + 4 = 6 and Q = 0 + 1 - 2 - 3 = -4.
    auto r = *sig::correlate_against(s, {1, -1, 1, 1}, 1000.0, 0.0);
    EXPECT_EQ(r.first, 1.0 - 2.0 + 3.0 + 4.0);
    EXPECT_EQ(r.second, 0.0 + 1.0 - 2.0 - 3.0);
    EXPECT_EQ(sig::correlate_against({}, {1}, 1.0, 0.0).error().kind, sig::SignalError::Kind::empty_samples);
    // This call also has an empty code and a zero rate, so it shows that samples are checked
    // first; the next two calls show the code is checked before the rate.
    expect_invalid(sig::correlate_against({{std::nan(""), 0.0}}, {}, 0.0, 0.0).error(), "samples", "not finite");
    expect_invalid(sig::correlate_against(s, {}, 0.0, 0.0).error(), "code", "empty");
    expect_invalid(sig::correlate_against(s, {1}, 0.0, 0.0).error(), "sample_rate_hz", "not positive");
    expect_invalid(sig::correlate_against(s, {1}, 1.0, INFINITY).error(), "doppler_hz", "not finite");
    // Both samples are finite, but their sum of 2e308 is beyond the largest double, so the result
    // is refused rather than returned as infinity.
    expect_invalid(sig::correlate_against({{1e308, 0.0}, {1e308, 0.0}}, {1, 1}, 1.0, 0.0).error(), "correlation_i",
                   "not finite");
}

TEST(Correlate, NoiselessReplicaAndRefusals) {
    auto rep = *sig::replica(9, {2046000.0, 2046, 3.0, 0.0});
    std::vector<sig::IqSample> s(rep.size());
    for (std::size_t k = 0; k < rep.size(); ++k) s[k] = {double(rep[k]), 0.0};
    auto r = *sig::correlate(s, 9, {2046000.0, 0.0, 3.0, 0.0});
    EXPECT_EQ(r.i, 2046.0);
    EXPECT_EQ(r.q, 0.0);
    EXPECT_EQ(r.power, 2046.0 * 2046.0);
    expect_invalid(sig::correlate(s, 99, {0.0, 0.0, 0.0, 0.0}).error(), "sample_rate_hz", "not positive");
    expect_invalid(sig::correlate(s, 99, {1.0, 0.0, NAN, 0.0}).error(), "code_phase_chips", "not finite");
    expect_invalid(sig::correlate(s, 99, {1.0, 0.0, 0.0, NAN}).error(), "code_doppler_hz", "not finite");
    EXPECT_EQ(sig::correlate(s, 99, {}).error().kind, sig::SignalError::Kind::unsupported_prn);
    // The sum stays finite at magnitude 2e200, but its square does not, so the refusal names the
    // power.
    std::vector<sig::IqSample> huge(2, {1e200, 0.0});
    expect_invalid(sig::correlate(huge, 1, {}).error(), "correlation_power", "not finite");
}

namespace {

// Builds a noiseless PRN 7 signal that starts 10.5 chips into the code on a 1000 Hz carrier. At
// 2.046 MHz, 2046 samples last 1 ms, which is one code period and one carrier cycle.
std::vector<sig::IqSample> prn7_example(std::size_t n) {
    auto rep = *sig::replica(7, {2046000.0, n, 10.5, 0.0});
    std::vector<sig::IqSample> s(n);
    for (std::size_t k = 0; k < n; ++k) {
        const double phi = 6.283185307179586 * 1000.0 * double(k) / 2046000.0;
        s[k] = {rep[k] * std::cos(phi), rep[k] * std::sin(phi)};
    }
    return s;
}

}  // namespace

TEST(Acquire, FindsTheSignal) {
    auto s = prn7_example(2046);
    auto r = *sig::acquire(s, 7, {});
    // Bins are half a chip apart, so 10.5 chips is bin 21, and 1000 Hz is on the Doppler grid;
    // both come back without interpolation error.
    EXPECT_EQ(r.code_phase_chips, 10.5);
    EXPECT_EQ(r.doppler_hz, 1000.0);
    EXPECT_NEAR(r.peak_power, 2046.0 * 2046.0, 1e-6);
    EXPECT_NEAR(r.metric, 1232.7, 0.05);
    EXPECT_EQ(r.metric, r.peak_metric);
    EXPECT_EQ(r.grid.doppler_hz.size(), 11u);
    EXPECT_EQ(r.grid.code_phase_bins, 2046u);
    EXPECT_EQ(r.grid.samples_per_chip, 2.0);
    // Samples beyond one code period are ignored.
    auto longer = s;
    longer.push_back({5.0, -5.0});
    auto r2 = *sig::acquire(longer, 7, {});
    EXPECT_EQ(r2.metric, r.metric);
    EXPECT_EQ(r2.peak_power, r.peak_power);
    // Without room to keep the powers, the noise floor recomputes them bit for bit.
    auto recomputed = *sig::detail::acquire_within(s, 7, {}, 0);
    EXPECT_EQ(recomputed.metric, r.metric);
    EXPECT_EQ(recomputed.peak_power, r.peak_power);
    EXPECT_EQ(recomputed.code_phase_chips, r.code_phase_chips);
}

TEST(Acquire, ZerosTiesAndSmallGrids) {
    std::vector<sig::IqSample> zeros(2046);
    auto r = *sig::acquire(zeros, 1, {});
    // Every cell ties at zero power and the first one wins: the lowest Doppler and phase 0. The
    // metric is 0 rather than 0 / 0.
    EXPECT_EQ(r.doppler_hz, -2500.0);
    EXPECT_EQ(r.code_phase_chips, 0.0);
    EXPECT_EQ(r.peak_power, 0.0);
    EXPECT_EQ(r.metric, 0.0);
    // P = 3 with one bin: every cell is the peak or its neighbour.
    std::vector<sig::IqSample> three{{1.0, 0.0}, {0.0, 0.0}, {0.0, 0.0}};
    // 3069 Hz gives 3 samples in the 1 ms code period. No cell is left to estimate the noise from,
    // so the metric falls back to 0.
    auto small = *sig::acquire(three, 1, {3069.0, 0.0, 0.0, 1.0});
    EXPECT_EQ(small.grid.code_phase_bins, 3u);
    EXPECT_EQ(small.metric, 0.0);
    auto g = *sig::acquire(zeros, 1, {2046000.0, 0.0, 1000.0, 400.0});
    // The grid stops at the last step not above the maximum: 1200 would pass 1000, and 1000 itself
    // is not added.
    EXPECT_EQ(g.grid.doppler_hz, (std::vector<double>{0.0, 400.0, 800.0}));
    // A span of 4095 in steps of 1 makes 4096 bins, the largest count accepted; one more is
    // refused. In the last call the span itself, 2e308, overflows a double.
    EXPECT_EQ(sig::acquire(three, 1, {3069.0, 0.0, 4095.0, 1.0})->grid.doppler_hz.size(), 4096u);
    expect_invalid(sig::acquire(three, 1, {3069.0, 0.0, 4096.0, 1.0}).error(), "doppler_grid", "out of range");
    expect_invalid(sig::acquire(three, 1, {3069.0, -1e308, 1e308, 1.0}).error(), "doppler_grid", "out of range");
}

TEST(Acquire, RefusalOrder) {
    std::vector<sig::IqSample> s(2046);
    // The calls run from the first check to the last. This one also has a NaN rate, a zero step
    // and PRN 0, yet the empty input is what gets reported.
    EXPECT_EQ(sig::acquire({}, 0, {NAN, 0, 0, 0}).error().kind, sig::SignalError::Kind::empty_samples);
    expect_invalid(sig::acquire({{NAN, 0.0}}, 0, {}).error(), "samples", "not finite");
    expect_invalid(sig::acquire(s, 0, {NAN, 0, 0, 1}).error(), "sample_rate_hz", "not finite");
    expect_invalid(sig::acquire(s, 0, {-1.0, 0, 0, 1}).error(), "sample_rate_hz", "not positive");
    expect_invalid(sig::acquire(s, 0, {1.0, NAN, 0, 1}).error(), "doppler_min_hz", "not finite");
    expect_invalid(sig::acquire(s, 0, {1.0, 0, INFINITY, 1}).error(), "doppler_max_hz", "not finite");
    expect_invalid(sig::acquire(s, 0, {1.0, 0, 0, NAN}).error(), "doppler_step_hz", "not finite");
    expect_invalid(sig::acquire(s, 0, {1.0, 0, 0, 0}).error(), "doppler_step_hz", "not positive");
    expect_invalid(sig::acquire(s, 0, {1.0, 1, 0, 1}).error(), "doppler_max_hz", "out of range");
    // 499 Hz gives 0.499 samples per 1 ms code period, too few for even one code phase bin.
    expect_invalid(sig::acquire(s, 0, {499.0, 0, 0, 1}).error(), "sample_rate_hz", "out of range");
    std::vector<sig::IqSample> short_s(2045);
    // One sample short of a full code period is refused before the PRN is looked at.
    EXPECT_EQ(sig::acquire(short_s, 0, {}).error().kind, sig::SignalError::Kind::too_short);
    EXPECT_EQ(sig::acquire(s, 0, {}).error().kind, sig::SignalError::Kind::unsupported_prn);
    expect_invalid(sig::acquire(std::vector<sig::IqSample>(2046, {1e200, 1e200}), 1, {}).error(),
                   "code phase powers", "not finite");
}

TEST(LinkFormulas, SnrAndCoherentLoss) {
    // 10 log10(0.001) is -30, so 45 dB-Hz over 1 ms gives 15 dB.
    EXPECT_NEAR(*sig::snr_post_db(45.0, 0.001), 15.0, 1e-12);
    // At zero frequency error sin(x) / x would be 0 / 0; the limit 1 is returned.
    EXPECT_EQ(*sig::coherent_loss(0.0, 0.02), 1.0);
    EXPECT_EQ(*sig::coherent_loss_db(0.0, 0.02), 0.0);
    // x is pi * 500 * 0.001 = pi / 2, so the loss is (2 / pi)^2 = 0.405284735, about -3.92 dB.
    const double x = 3.141592653589793 / 2.0;
    EXPECT_DOUBLE_EQ(*sig::coherent_loss(500.0, 0.001), (std::sin(x) / x) * (std::sin(x) / x));
    EXPECT_NEAR(*sig::coherent_loss_db(500.0, 0.001), 10.0 * std::log10(0.405284735), 1e-6);
    expect_invalid(sig::snr_post_db(NAN, 1.0).error(), "cn0_dbhz", "not finite");
    expect_invalid(sig::snr_post_db(1.0, 0.0).error(), "integration_time_s", "not positive");
    expect_invalid(sig::snr_post_db(1.0, INFINITY).error(), "integration_time_s", "not finite");
    expect_invalid(sig::coherent_loss(NAN, 1.0).error(), "freq_error_hz", "not finite");
    expect_invalid(sig::coherent_loss(1e308, 1e308).error(), "coherent_loss", "not finite");
    // A loss that underflows to zero has no decibel value.
    expect_invalid(sig::coherent_loss_db(1e200, 1.0).error(), "coherent_loss_db", "out of range");
}
