/*
 * Checks the median and the scale built on it, mostly through tables of inputs with exact expected
 * results. Both return either a value or an error naming the argument and the reason, so the tests
 * dereference on success and compare error() on failure. The scale takes a median of the values,
 * then one of their absolute deviations, so a failure in either step reaches the caller.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "astro/math/robust.hpp"

namespace rb = veldrian_core::astro::math::robust;

TEST(Median, Table) {
    struct Case {
        std::vector<double> values;
        double median;
    };
    // The pairs near 1.6e308 would overflow if added before halving, so the midpoint must be
    // formed another way.
    const Case cases[] = {
        {{3, 1, 2}, 2.0}, {{1, 2, 3, 4}, 2.5}, {{}, 0.0}, {{1.5e308, 1.7e308}, 1.6e308}, {{-1.5e308, -1.7e308}, -1.6e308}};
    for (const auto& c : cases) EXPECT_EQ(*rb::median(c.values), c.median);
    const std::vector<double> nan = {1.0, std::numeric_limits<double>::quiet_NaN()};
    EXPECT_EQ(rb::median(nan).error(), (rb::RobustInputError{"values", "not finite"}));
    const std::vector<double> inf = {std::numeric_limits<double>::infinity()};
    EXPECT_FALSE(rb::median(inf));
}

TEST(Median, SortsByTotalOrder) {
    std::vector<double> v = {+0.0, -0.0, 1.0};
    const double m = *rb::median_sorting_in_place(v);
    EXPECT_EQ(m, 0.0);
    EXPECT_FALSE(std::signbit(m));
    EXPECT_TRUE(std::signbit(v[0]));  // -0.0 sorted before +0.0
    std::vector<double> zeros = {+0.0, -0.0};
    EXPECT_EQ(*rb::median_sorting_in_place(zeros), 0.0);
    EXPECT_TRUE(std::signbit(zeros[0]));
    std::vector<double> empty;
    // Unlike median, which gives 0.0 for no values, the in-place form fails on an empty vector.
    EXPECT_FALSE(rb::median_sorting_in_place(empty));
    const std::vector<double> input = {5.0, 1.0, 3.0};
    (void)rb::median(input);
    EXPECT_EQ(input, (std::vector<double>{5.0, 1.0, 3.0}));  // caller's data untouched
}

TEST(MadScale, Table) {
    struct Case {
        std::vector<double> values;
        double floor;
        double scale;
    };
    // For 1, 2, 3, 4, 100 the median is 3 and the deviations are 2, 1, 0, 1, 97, whose median is
    // 1. Times 1.4826 that beats a floor of 0.01 but not 5.0.
    const Case cases[] = {
        {{1, 1, 1, 1}, 0.01, 0.01},      // zero MAD: the floor
        {{1, 2, 3, 4, 100}, 0.01, 1.4826},
        {{1, 2, 3, 4, 100}, 5.0, 5.0},
        {{}, 0.5, 0.5},
    };
    for (const auto& c : cases) EXPECT_EQ(*rb::mad_scale(c.values, c.floor), c.scale);

    const std::vector<double> v = {1.0, 2.0};
    struct Bad {
        double floor;
        rb::RobustInputError error;
    };
    const Bad bad[] = {{0.0, {"scale_floor", "not positive"}},
                       {-1.0, {"scale_floor", "not positive"}},
                       {std::numeric_limits<double>::quiet_NaN(), {"scale_floor", "not finite"}},
                       {std::numeric_limits<double>::infinity(), {"scale_floor", "not finite"}}};
    for (const auto& b : bad) EXPECT_EQ(rb::mad_scale(v, b.floor).error(), b.error);
    // A deviation that overflows fails in the second median.
    const std::vector<double> wide = {-1.7e308, 1.7e308, 1.7e308};
    // The median is 1.7e308, so the deviation of the first value is 3.4e308, which becomes
    // infinity.
    EXPECT_EQ(rb::mad_scale(wide, 1.0).error(), (rb::RobustInputError{"values", "not finite"}));
}
