// The slant-range root finder of angles-only orbit determination.
#include <gtest/gtest.h>

#include <cmath>

#include "astro/iod/iod.hpp"

namespace {

namespace iod = veldrian_core::astro::iod;

TEST(IodRoot, FindsTheRootNearTheStart) {
    // x^8 - 3.2^8 has its positive root at 3.2 Earth radii.
    const auto root = iod::halley_iteration(0.0, 0.0, -std::pow(3.2, 8));
    ASSERT_TRUE(root.has_value());
    EXPECT_NEAR(*root, 3.2, 1e-12);
    // A root far beyond the 50000 km limit is still a root here; the caller refuses it.
    const auto far = iod::halley_iteration(0.0, 0.0, -1e8);
    ASSERT_TRUE(far.has_value());
    EXPECT_NEAR(*far, 10.0, 1e-10);
}

TEST(IodRoot, FailsWhenFifteenStepsDoNotSettle) {
    // x^8 = 0: Halley creeps towards the eightfold root at zero.
    EXPECT_FALSE(iod::halley_iteration(0.0, 0.0, 0.0).has_value());
    EXPECT_FALSE(iod::halley_iteration(std::nan(""), 0.0, 0.0).has_value());
}

TEST(IodRoot, LineOfSightAndProduct) {
    const iod::Vec3 l = iod::los(M_PI / 2, 0.0);
    EXPECT_NEAR(l[0], 0.0, 1e-16);
    EXPECT_DOUBLE_EQ(l[1], 1.0);
    EXPECT_DOUBLE_EQ(iod::los(0.3, M_PI / 2)[2], 1.0);
    const iod::Mat3 a{{{1, 2, 3}, {4, 5, 6}, {7, 8, 10}}};
    const iod::Mat3 b{{{0, 1, 0}, {1, 0, 0}, {0, 0, 1}}};
    const iod::Mat3 ab = iod::mat3_mat3(a, b);
    EXPECT_EQ(ab[0][0], 2.0);
    EXPECT_EQ(ab[0][1], 1.0);
    EXPECT_EQ(ab[2][2], 10.0);
}

}  // namespace
