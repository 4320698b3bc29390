#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "astro/math/special.hpp"

namespace sp = veldrian_core::astro::math::special;

TEST(ErfcInv, RangeAndSymmetry) {
    EXPECT_EQ(*sp::erfc_inv_raw(1.0), 0.0);
    // p = 1 - x/2 rounds to 1 below x = 2^-53: no result.
    EXPECT_FALSE(sp::erfc_inv_raw(1e-300));
    EXPECT_NEAR(*sp::erfc_inv_raw(1e-15), 5.675846347467647, 1e-12);
    for (double x : {0.0, 2.0, -0.5, 2.5, std::numeric_limits<double>::quiet_NaN(),
                     std::numeric_limits<double>::infinity()}) {
        EXPECT_FALSE(sp::erfc_inv_raw(x)) << x;
    }
    // Both tails and the central region (p = 0.02425 and 0.97575 at x =
    // 1.9515 and 0.0485); 2 - x is exact enough here for the symmetry to hold.
    for (double x : {0.01, 0.0485, 0.3, 0.9, 1.2, 1.7, 1.9515, 1.99}) {
        auto lo = sp::erfc_inv_raw(x);
        auto hi = sp::erfc_inv_raw(2.0 - x);
        ASSERT_TRUE(lo && hi) << x;
        EXPECT_NEAR(*lo, -*hi, 1e-13 * std::fabs(*lo) + 1e-15) << x;
    }
    // erfc(erfc^-1(x)) returns x, deep into the lower tail.
    for (double x : {1e-15, 1e-10, 1e-5, 0.01, 0.3, 1.2, 1.99}) {
        EXPECT_NEAR(std::erfc(*sp::erfc_inv_raw(x)), x, 1e-12 * x) << x;
    }
}

TEST(ErfcInv, ReferenceQuantiles) {
    struct Case {
        double x;
        double z;
    };
    // erfc^-1 values of the protection-level probabilities.
    const Case cases[] = {
        {0.05, 1.3859038243496782}, {1e-7, 3.7665625815708380}, {0.5, 0.47693627620446987}};
    for (const auto& c : cases) EXPECT_NEAR(*sp::erfc_inv_raw(c.x), c.z, 2e-15 * c.z) << c.x;
}

TEST(PortableLog, SpecialValuesAndAccuracy) {
    EXPECT_EQ(sp::portable_log(1.0), 0.0);
    EXPECT_FALSE(std::signbit(sp::portable_log(1.0)));
    EXPECT_EQ(sp::portable_log(0.0), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(sp::portable_log(-0.0), -std::numeric_limits<double>::infinity());
    EXPECT_TRUE(std::isnan(sp::portable_log(-1.0)));
    EXPECT_TRUE(std::isnan(sp::portable_log(std::numeric_limits<double>::quiet_NaN())));
    EXPECT_EQ(sp::portable_log(std::numeric_limits<double>::infinity()), std::numeric_limits<double>::infinity());
    EXPECT_EQ(sp::portable_log(2.0), 0.6931471805599453);
    EXPECT_NEAR(sp::portable_log(std::numeric_limits<double>::denorm_min()), -744.4400719213812, 1e-12);
    // Within an ulp or two of the true logarithm wherever the reduced
    // argument does not cancel against k*ln2.
    for (double x : {0.5, 1.5, 1.9999999, 3.0, 10.0, 1e-5, 123456.789, 1e300, 1e-310, 1.000000001}) {
        EXPECT_NEAR(sp::portable_log(x), std::log(x), 2.0 * std::fabs(std::log(x)) * 0x1p-52) << x;
    }
    // Just below 1 the double-precision s and S of the reduction limit the
    // result to about 1e-8 relative: the value is the atanh series of that
    // s, not the correctly rounded logarithm.
    EXPECT_NEAR(sp::portable_log(0.999999999), std::log(0.999999999), 1e-7 * 1e-9);
}

TEST(Quad, ProductsCarryTheRoundingErrors) {
    // (1 + 2^-30)^2 = 1 + 2^-29 + 2^-60: the last term survives in the tail.
    const sp::Quad a{{1.0, 0x1p-30, 0.0, 0.0}};
    const sp::Quad sq = sp::Quad::mul(a, a);
    EXPECT_EQ(sq.c[0], 1.0 + 0x1p-29);
    EXPECT_EQ(sq.c[1], 0x1p-60);
    // 0.1 * 3 as a quad-double: the exact product's error term is kept.
    const sp::Quad t = sp::Quad::scale(sp::Quad{{0.1, 0.0, 0.0, 0.0}}, 3.0);
    EXPECT_EQ(t.c[0], 0.1 * 3.0);
    EXPECT_EQ(t.c[1], std::fma(0.1, 3.0, -(0.1 * 3.0)));
    const sp::Quad s = sp::Quad{{1.0, 0.0, 0.0, 0.0}} + sp::Quad{{0x1p-60, 0.0, 0.0, 0.0}};
    EXPECT_EQ(s.c[0], 1.0);
    EXPECT_EQ(s.c[1], 0x1p-60);
}
