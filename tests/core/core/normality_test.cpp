#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "quality/normality.hpp"

namespace nm = veldrian_core::quality::normality;
using Kind = nm::NormalityError::Kind;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

nm::NormalityError too_small(std::size_t need, std::size_t got) { return {Kind::TooSmall, need, got}; }
nm::NormalityError err(Kind kind) { return {kind, 0, 0}; }

}  // namespace

TEST(NormalityError, Texts) {
    EXPECT_EQ(too_small(1, 0).message(), "residual set too small: need at least 1 values, got 0");
    EXPECT_EQ((nm::NormalityError{Kind::NonFinite}).message(), "residual set has a non-finite value");
    EXPECT_EQ((nm::NormalityError{Kind::ZeroVariance}).message(), "residual set has zero variance");
    EXPECT_EQ((nm::NormalityError{Kind::ZeroRange}).message(), "residual set has zero range");
}

TEST(Moments, MomentsEqualTheSeparateOperationsBitForBit) {
    const std::vector<double> x = {0.3, -1.7, 2.9, 0.01, 5.5, -0.25, 1.125, 3.3};
    for (bool fisher : {true, false}) {
        for (bool bias : {true, false}) {
            const auto m = nm::moments(x, fisher, bias);
            ASSERT_TRUE(m);
            EXPECT_EQ(m->skewness, *nm::skewness(x, bias));
            EXPECT_EQ(m->kurtosis_excess, *nm::kurtosis(x, fisher, bias));
        }
    }
    const auto fisher = *nm::kurtosis(x, true, true);
    const auto pearson = *nm::kurtosis(x, false, true);
    EXPECT_EQ(fisher, pearson - 3.0);
}

TEST(Moments, ErrorOrderTable) {
    struct Case {
        const char* name;
        std::vector<double> x;
        bool bias;
        std::optional<nm::NormalityError> skew;  // none: the skewness succeeds
        nm::NormalityError kurt;
        nm::NormalityError moments;
    };
    const Case cases[] = {
        {"empty", {}, true, too_small(1, 0), too_small(1, 0), too_small(1, 0)},
        {"NaN", {1.0, kNaN}, true, err(Kind::NonFinite), {Kind::NonFinite}, {Kind::NonFinite}},
        {"constant before small count", {2.0, 2.0}, false, err(Kind::ZeroVariance), {Kind::ZeroVariance},
         {Kind::ZeroVariance}},
        {"two values corrected", {1.0, 2.0}, false, too_small(3, 2), too_small(4, 2), too_small(3, 2)},
        {"three values corrected", {1.0, 2.0, 4.0}, false, std::nullopt, too_small(4, 3), too_small(4, 3)},
    };
    for (const auto& c : cases) {
        auto s = nm::skewness(c.x, c.bias);
        if (!c.skew) {
            EXPECT_TRUE(s) << c.name;
        } else {
            ASSERT_FALSE(s) << c.name;
            EXPECT_EQ(s.error(), *c.skew) << c.name;
        }
        auto k = nm::kurtosis(c.x, true, c.bias);
        ASSERT_FALSE(k) << c.name;
        EXPECT_EQ(k.error(), c.kurt) << c.name;
        auto m = nm::moments(c.x, true, c.bias);
        ASSERT_FALSE(m) << c.name;
        EXPECT_EQ(m.error(), c.moments) << c.name;
    }
}

TEST(Moments, SumsThatWouldOverflowOrVanishAreTakenScaled) {
    // The ratios do not change with the scale of the values; only the
    // variance of the values as given can have no double.
    const std::vector<double> unit = {-1.0, 1.0, 1.0, 0.25};
    for (double scale : {0x1p700, 0x1p-1060}) {
        std::vector<double> x;
        for (double v : unit) x.push_back(v * scale);
        EXPECT_NEAR(*nm::skewness(x, false), *nm::skewness(unit, false), 1e-12) << scale;
        EXPECT_NEAR(*nm::kurtosis(x, true, true), *nm::kurtosis(unit, true, true), 1e-12) << scale;
        EXPECT_NEAR(nm::jarque_bera(x)->statistic, nm::jarque_bera(unit)->statistic, 1e-12) << scale;
    }
    EXPECT_EQ(nm::moments(std::vector<double>{-1e200, 1e200, 0.0}, true, true).error(),
              (nm::NormalityError{Kind::NonFinite}));
}

TEST(JarqueBera, ErrorsAndClosedFormPValue) {
    EXPECT_EQ(nm::jarque_bera(std::vector<double>{}).error(), too_small(1, 0));
    EXPECT_EQ(nm::jarque_bera(std::vector<double>{1.0}).error(), too_small(2, 1));
    EXPECT_EQ(nm::jarque_bera(std::vector<double>{kNaN}).error(), (nm::NormalityError{Kind::NonFinite}));
    EXPECT_EQ(nm::jarque_bera(std::vector<double>{3.0, 3.0, 3.0}).error(), (nm::NormalityError{Kind::ZeroVariance}));
    const auto t = *nm::jarque_bera(std::vector<double>{1, 2, 3, 4, 5});
    EXPECT_NEAR(t.statistic, 0.3520833333333333, 1e-15);
    EXPECT_EQ(t.p_value, std::exp(t.statistic * -0.5));
}

TEST(ShapiroWilk, ErrorOrder) {
    struct Case {
        std::vector<double> x;
        nm::NormalityError error;
    };
    const Case cases[] = {
        {{}, too_small(3, 0)},
        {{kNaN, 1.0}, too_small(3, 2)},  // size is reported before finiteness
        {{1.0, kNaN, 2.0}, {Kind::NonFinite}},
        {{4.0, 4.0, 4.0, 4.0}, {Kind::ZeroRange}},
    };
    for (const auto& c : cases) EXPECT_EQ(nm::shapiro_wilk(c.x).error(), c.error);
}

TEST(ShapiroWilk, ReferenceValues) {
    struct Case {
        std::vector<double> x;
        double w;
        double p;
    };
    const Case cases[] = {
        {{1, 2, 3, 4, 5}, 0.986762155211559, 0.9671739349736983},
        {{2, 1, 3, 4, 10}, 0.8357883166461942, 0.1536125843526801},
        {{1, 2, 4}, 27.0 / 28.0, 0.6368868450289692},
        {{1, 2, 3}, 1.0, 1.0},
    };
    for (const auto& c : cases) {
        const auto t = *nm::shapiro_wilk(c.x);
        EXPECT_NEAR(t.statistic, c.w, 1e-15);
        EXPECT_NEAR(t.p_value, c.p, 1e-12);
    }
    // The result depends only on the data, not on its order... up to the
    // shift by the unsorted middle value, which may change the last bits.
    const auto a = *nm::shapiro_wilk(std::vector<double>{5, 1, 4, 2, 3, 9});
    const auto b = *nm::shapiro_wilk(std::vector<double>{1, 2, 3, 4, 5, 9});
    EXPECT_NEAR(a.statistic, b.statistic, 1e-15);
}

TEST(ShapiroWilk, AlternatingSizesGiveTheSameResults) {
    // Coefficients are reused between calls of equal size; a different size
    // in between must not leave stale ones behind.
    std::vector<double> big(5000);
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = std::sin(0.37 * static_cast<double>(i)) * (1.0 + i % 7);
    const std::vector<double> small = {0.3, -1.7, 2.9, 0.01, 5.5, -0.25, 1.125};
    const auto first_big = *nm::shapiro_wilk(big);
    const auto first_small = *nm::shapiro_wilk(small);
    const auto again_big = *nm::shapiro_wilk(big);
    const auto again_small = *nm::shapiro_wilk(small);
    EXPECT_EQ(first_big.statistic, again_big.statistic);
    EXPECT_EQ(first_big.p_value, again_big.p_value);
    EXPECT_EQ(first_small.statistic, again_small.statistic);
    EXPECT_EQ(first_small.p_value, again_small.p_value);
    // The radix path (large sets) and the comparison path agree on order:
    // the sorted set gives the same statistic as its shuffled original up
    // to the shift's last bits.
    std::vector<double> sorted = big;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_NEAR(nm::shapiro_wilk(sorted)->statistic, first_big.statistic, 1e-13);
}
