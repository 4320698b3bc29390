// Dual-frequency combinations and the pairing of two bands of code.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "combinations/iono_free.hpp"
#include "combinations/paired.hpp"

namespace cb = veldrian_core::combinations;
using veldrian_core::id::GnssSystem;
using veldrian_core::frequencies::CarrierBand;

namespace {

// Carrier frequencies in hertz; the expected factors below are worked out for this pair.
constexpr double kL1 = 1575.42e6;
constexpr double kL2 = 1227.60e6;
const double kNan = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Folds success and failure into one string, so a table row can expect "ok" or an error kind in
// the same column.
std::string kind_of(const std::expected<double, cb::IonosphereFreeError>& r) {
    return r ? "ok" : std::string(r.error().kind());
}

struct PairCase {
    double f1, f2;
    const char* gamma_kind;
};

// Two equal but negative frequencies report the invalid value, not the equality. The squares
// matter too: 1e200 squared overflows to infinity, while 1e-170 and 2e-170 both square to zero and
// count as equal although they differ.
TEST(IonosphereFree, FrequencyChecksComeBeforeEquality) {
    const PairCase cases[] = {
        {kL1, kL1, "equal_frequencies"},   {0.0, kL2, "invalid_frequency"},
        {-1.0, -1.0, "invalid_frequency"}, {kNan, kL2, "invalid_frequency"},
        {kL1, kInf, "invalid_frequency"},  {1e200, 1e199, "invalid_frequency"},  // squares overflow
        {1e-170, 2e-170, "equal_frequencies"},                                   // squares underflow alike
        {kL1, kL2, "ok"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kind_of(cb::gamma(c.f1, c.f2)), c.gamma_kind) << c.f1 << " " << c.f2;
    }
    // gamma is f1² / (f1² - f2²), here about 2.48195e18 / 0.97495e18 = 2.5457. The noise factor is
    // sqrt(gamma² + (gamma - 1)²), about sqrt(6.481 + 2.389) = 2.978.
    EXPECT_NEAR(*cb::gamma(kL1, kL2), 2.5457, 5e-5);
    EXPECT_NEAR(*cb::noise_amplification(kL1, kL2), 2.978, 5e-4);
    // Equal ranges would combine to themselves in exact arithmetic; the expected value is one
    // double step below 2e7, so this pins the order of the floating-point operations.
    EXPECT_EQ(*cb::ionosphere_free(20000000.0, 20000000.0, kL1, kL2), 19999999.999999996);
    EXPECT_EQ(kind_of(cb::ionosphere_free(kNan, 1.0, kL1, kL2)), "invalid_observation");
    EXPECT_EQ(kind_of(cb::ionosphere_free(1.0, 2.0, 1.0, 1.0)), "equal_frequencies");
    // Both inputs are finite, but 1e308 times a gamma of about 2.5 exceeds the double range.
    EXPECT_EQ(kind_of(cb::ionosphere_free(1e308, -1e308, kL1, kL2)), "invalid_observation");
    EXPECT_EQ(*cb::ionosphere_free_phase_cycles(0.0, 0.0, kL1, kL2), 0.0);
    const double c = 299792458.0;
    // Exact equality holds because each phase is first turned into metres by its wavelength c / f.
    EXPECT_EQ(*cb::ionosphere_free_phase_cycles(1e8, 7.9e7, kL1, kL2),
              *cb::ionosphere_free(1e8 * (c / kL1), 7.9e7 * (c / kL2), kL1, kL2));
    // At 1 Hz the wavelength is about 3e8 m, so 1e300 cycles overflow when converted to metres.
    EXPECT_EQ(kind_of(cb::ionosphere_free_phase_cycles(1e300, 0.0, 1.0, 2.0)), "invalid_observation");
}

TEST(IonosphereFree, BandsPairsAndTheirTexts) {
    EXPECT_FALSE(cb::carrier_frequency_hz(GnssSystem::Glonass, CarrierBand::G1));
    EXPECT_FALSE(cb::carrier_frequency_hz(GnssSystem::Gps, CarrierBand::E1));
    EXPECT_FALSE(cb::carrier_frequency_hz(GnssSystem::Navic, CarrierBand::L1));
    EXPECT_EQ(cb::carrier_frequency_hz(GnssSystem::Qzss, CarrierBand::L5), 1176.45e6);
    EXPECT_FALSE(cb::default_pair(GnssSystem::Qzss));
    EXPECT_EQ(cb::default_pair(GnssSystem::BeiDou), (cb::CarrierPair{CarrierBand::B1I, CarrierBand::B3I}));
    EXPECT_EQ(*cb::frequency_hz("E", "e5a"), 1176.45e6);
    // The constellation is looked up before the band: X fails on the letter, whereas R is known
    // and fails on l1.
    EXPECT_EQ(cb::frequency_hz("X", "l1").error().message(), "unknown ionosphere-free constellation X");
    EXPECT_EQ(cb::frequency_hz("R", "l1").error().message(), "unknown carrier band l1 for constellation R");
    EXPECT_EQ(cb::frequency_hz("G", "l5").error().kind(), "unknown_band");
}

using Band = std::vector<std::pair<std::string, double>>;
using Reason = cb::PseudorangeDropReason;

TEST(PairedPseudoranges, CombinesAndDropsInKeyOrder) {
    // Keys are unsorted on purpose, since the result must come out in key order. G03 is repeated
    // with the same value and still counts as a duplicate, even though band 2 lacks it as well.
    const Band b1 = {{"G03", 2e7}, {"G01", 2.1e7}, {"E11x", 0.0}, {"G03", 2e7}, {"C10", 2.2e7}, {"R05", 2e7}};
    const Band b2 = {{"E11", 2e7}, {"G01", 2.1e7 + 3.0}, {"C10", 2.2e7 + 2.0}, {"R05", 2e7}, {"", 1.0}};
    // The first C entry names a band that does not fit; neither the valid second entry nor the
    // default BeiDou pair rescues C10.
    const std::vector<cb::PairOverride> overrides = {{"C", "b1i", "l5"}, {"C", "b1i", "b3i"}};
    auto r = cb::ionosphere_free_pseudoranges(b1, b2, overrides);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->combined.size(), 1u);
    EXPECT_EQ(r->combined[0].first, "G01");
    EXPECT_EQ(r->combined[0].second, *cb::ionosphere_free(2.1e7, 2.1e7 + 3.0, kL1, kL2));
    const std::vector<std::pair<std::string, Reason>> drops = {
        {"", Reason::MissingBand1},       {"C10", Reason::UnknownSystem}, {"E11", Reason::MissingBand1},
        {"E11x", Reason::MissingBand2},   {"G03", Reason::DuplicateObservation}, {"R05", Reason::UnknownSystem},
    };
    EXPECT_EQ(r->drops, drops);
}

TEST(PairedPseudoranges, OverridesAndWholeCallFailures) {
    const Band both = {{"G01", 2e7}, {"J01", 2e7}, {"R05", 2e7}, {"g02", 2e7}};
    // Returns -1 when the whole call fails, which keeps that apart from a successful call that
    // combined nothing.
    auto count = [&](std::vector<cb::PairOverride> o) {
        auto r = cb::ionosphere_free_pseudoranges(both, both, o);
        return r ? static_cast<int>(r->combined.size()) : -1;
    };
    EXPECT_EQ(count({}), 1);
    // The override gives J01 the pair it lacks by default; R05 stays dropped because l1 and l2 are
    // not bands of R.
    EXPECT_EQ(count({{"J", "l1", "l2"}, {"R", "l1", "l2"}}), 2);
    EXPECT_EQ(count({{"G", "l5", "l1"}}), 0);
    EXPECT_EQ(count({{"G", "e1", "l2"}}), 0);
    // An unknown band drops the satellites concerned, but a pair of equal frequencies fails the
    // whole call.
    EXPECT_EQ(count({{"G", "l1", "l1"}}), -1);
    EXPECT_EQ(cb::ionosphere_free_pseudoranges(both, both, std::vector<cb::PairOverride>{{"G", "l1", "l1"}})
                  .error()
                  .kind(),
              "equal_frequencies");
    // A non-finite value fails the call even when its key is never combined.
    const Band lone_nan = {{"E07", kNan}};
    EXPECT_EQ(cb::ionosphere_free_pseudoranges(both, lone_nan, {}).error().kind(), "invalid_observation");
    auto empty = cb::ionosphere_free_pseudoranges(Band{}, Band{}, {});
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->combined.empty() && empty->drops.empty());
}

}  // namespace
