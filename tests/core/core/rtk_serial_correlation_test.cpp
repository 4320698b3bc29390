// How much a float averaged over correlated epochs really knows: the
// variance factor from the arc's own residuals against the variance of the
// mean of simulated series whose correlation is known.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "rtk_filter/serial.hpp"

namespace fv = veldrian_core::rtk_filter::fix_validation;

namespace {

// Six satellites, each an independent series of `epochs` samples: white noise
// of variance `white` plus a first-order Gauss-Markov part of variance
// `markov` and lag-one correlation `rho`.
fv::SerialCorrelation feed(std::size_t epochs, double white, double markov, double rho, unsigned seed) {
    std::mt19937_64 rng(seed);
    std::normal_distribution<double> unit(0.0, 1.0);
    const std::vector<std::string> keys = {"G01", "G02", "G03", "G04", "G05", "G06"};
    std::vector<double> state(keys.size());
    for (double& s : state) s = std::sqrt(markov) * unit(rng);
    fv::SerialCorrelation serial;
    std::vector<fv::SerialSample> samples(keys.size());
    for (std::size_t k = 0; k < epochs; ++k) {
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (k > 0) state[i] = rho * state[i] + std::sqrt(markov * (1.0 - rho * rho)) * unit(rng);
            // Reversed order each epoch: the samples are matched by key.
            const std::size_t j = keys.size() - 1 - i;
            samples[j] = {keys[i], (state[i] + std::sqrt(white) * unit(rng)) / std::sqrt(white + markov)};
        }
        serial.add_epoch(samples);
    }
    return serial;
}

// 1 + 2 sum_{k<n} (1 - k/n) r(k) for r(k) = w rho^k.
double expected_factor(std::size_t n, double w, double rho) {
    double sum = 0.0;
    for (std::size_t k = 1; k < n; ++k) sum += (1.0 - static_cast<double>(k) / n) * w * std::pow(rho, k);
    return 1.0 + 2.0 * sum;
}

}  // namespace

TEST(RtkSerialCorrelation, IndependentEpochsKeepTheStatedCovariance) {
    const auto serial = feed(300, 1.0, 0.0, 0.0, 1);
    EXPECT_NEAR(serial.variance_factor(), 1.0, 0.15);
}

// Markov processes alone, and hidden under white noise of the same size:
// lag one sees half the correlation there, and only the longer lags recover
// the factor (about 46 at 0.98 and 300 epochs, where the lag-one value alone
// would give 3). A long-run variance from six series of 300 epochs is good
// to within a factor of two.
TEST(RtkSerialCorrelation, TheFactorFollowsTheCorrelationAtEveryLag) {
    struct Case {
        double white, markov, rho;
    };
    for (const auto [white, markov, rho] : {Case{0.0, 1.0, 0.5}, Case{0.0, 1.0, 0.9}, Case{0.0, 1.0, 0.97},
                                            Case{1.0, 1.0, 0.9}, Case{1.0, 1.0, 0.98}}) {
        const auto serial = feed(300, white, markov, rho, 7);
        const double want = expected_factor(300, markov / (white + markov), rho);
        const double ratio = serial.variance_factor() / want;
        EXPECT_GT(ratio, 0.5) << white << " " << markov << " " << rho;
        EXPECT_LT(ratio, 1.5) << white << " " << markov << " " << rho;
    }
}

TEST(RtkSerialCorrelation, TheFactorStaysBetweenOneAndTheEpochCount) {
    fv::SerialCorrelation serial;
    EXPECT_EQ(serial.variance_factor(), 1.0);
    std::vector<fv::SerialSample> samples = {{"G01", 1.0}, {"G02", -1.0}};
    for (int k = 0; k < 5; ++k) serial.add_epoch(samples);
    // Identical epochs: every lag correlates fully, five epochs hold one.
    EXPECT_NEAR(serial.variance_factor(), 5.0, 1e-12);
    // Alternating signs would narrow the float; the factor never goes below 1.
    fv::SerialCorrelation alternating;
    for (int k = 0; k < 50; ++k) {
        std::vector<fv::SerialSample> s = {{"G01", k % 2 ? 1.0 : -1.0}};
        alternating.add_epoch(s);
    }
    EXPECT_EQ(alternating.variance_factor(), 1.0);
}

TEST(RtkSerialCorrelation, AGapEndsASatellitesTrack) {
    // G01 is the same at every epoch it is seen, but never two epochs in a
    // row: nothing pairs, so nothing correlates.
    fv::SerialCorrelation serial;
    for (int k = 0; k < 40; ++k) {
        std::vector<fv::SerialSample> s;
        if (k % 2 == 0) s.push_back({"G01", 1.0});
        s.push_back({"G02", k % 2 ? 1.0 : -1.0});
        serial.add_epoch(s);
    }
    EXPECT_EQ(serial.variance_factor(), 1.0);
}
