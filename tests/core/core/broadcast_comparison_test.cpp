// The comparison's own arithmetic: window grids, the clock datum and the
// statistics of a list of differences.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "broadcast_comparison/compare.hpp"

namespace {

namespace cmp = veldrian_core::broadcast_comparison;

// Dereferences the result unchecked, so it is only for windows that are accepted. Refused windows
// are tested through their error text instead.
std::vector<double> grid(double t0, double t1, double step) {
    cmp::CompareWindow w{{t0, t1}, {2451545.0, 0.0}, step, 15.0};
    const auto epochs = cmp::compare_window_epochs(w);
    std::vector<double> out;
    for (const auto& e : *epochs) out.push_back(e.broadcast_t_j2000_s);
    return out;
}

TEST(BroadcastComparison, WindowGridSnapsToTheEnd) {
    // The end is added when the step misses it, as 100 is after 90. In the next case 90 is already
    // on the grid and is not repeated.
    EXPECT_EQ(grid(0, 100, 30), (std::vector<double>{0, 30, 60, 90, 100}));
    EXPECT_EQ(grid(0, 90, 30), (std::vector<double>{0, 30, 60, 90}));
    // An end before the start gives an empty grid, not an error.
    EXPECT_TRUE(grid(0, -1, 30).empty());
    cmp::CompareWindow w{{0.0, 86400.0}, {2451545.0, 0.25}, 30.0, 15.0};
    const auto e = *cmp::compare_window_epochs(w);
    EXPECT_EQ(e[1].precise.jd_whole, 2451545.0);
    EXPECT_DOUBLE_EQ(e[1].precise.fraction, 0.25 + 30.0 / 86400.0);
    // The last window value, 15 s, is subtracted from the epoch: 30 - 15 leaves 15 s past the
    // start.
    EXPECT_DOUBLE_EQ(e[1].precise_minus.fraction, 0.25 + 15.0 / 86400.0);
    // One day after fraction 0.25 carries into the whole part of the date.
    EXPECT_EQ(e.back().precise.jd_whole, 2451546.0);
}

TEST(BroadcastComparison, WindowRefusals) {
    const auto refused = [](cmp::CompareWindow w) { return cmp::compare_window_epochs(w).error().display(); };
    EXPECT_EQ(refused({{0.0, 1e9}, {2451545.0, 0.0}, 1e-3, 1.0}), "invalid input: window.step_s out of range");
    EXPECT_EQ(refused({{0.0, 1.0}, {2451545.0, 0.0}, 0.0, 1.0}), "invalid input: window.step_s not positive");
    EXPECT_EQ(refused({{NAN, 1.0}, {2451545.0, 0.0}, 1.0, 1.0}),
              "invalid input: window.broadcast_window_j2000_s.0 not finite");
    EXPECT_EQ(refused({{0.0, 1.0}, {2451545.0, NAN}, 1.0, 1.0}),
              "invalid input: window.precise_start.fraction not finite");
    // The count decides, not the step alone.
    EXPECT_EQ(cmp::compare_window_epochs({{0.0, 200000.0}, {2451545.0, 0.0}, 0.01, 1.0}).error().display(),
              "invalid input: window.step_s out of range");
    // The same 0.01 s step passes here with about 99,900 steps but is refused above with 20
    // million.
    EXPECT_TRUE(cmp::compare_window_epochs({{0.0, 999.0}, {2451545.0, 0.0}, 0.01, 1.0}).has_value());
    EXPECT_EQ(refused({{0.0, 10000000.0}, {2451545.0, 0.0}, 1.0, 1.0}), "invalid input: window.step_s out of range");
}

TEST(BroadcastComparison, MedianAndAggregate) {
    // The input need not be sorted, and an even count averages the two middle values: 11 and 12
    // give 11.5.
    EXPECT_EQ(*cmp::median({30, 10, 11}), 11.0);
    EXPECT_EQ(*cmp::median({10, 11, 12, 30}), 11.5);
    EXPECT_FALSE(cmp::median({}).has_value());
    cmp::Diff a, b;
    a.radial_m = -3.0;
    b.radial_m = 2.0;
    a.orbit_3d_m = 5.0;
    b.orbit_3d_m = NAN;
    a.clock_m = 4.0;
    const cmp::Diff* list[] = {&a, &b};
    const auto s = cmp::aggregate(list);
    EXPECT_EQ(s.count, 2U);
    // The maximum is taken over magnitudes, so -3 gives 3, while the RMS below is the root of (9 +
    // 4) / 2.
    EXPECT_EQ(*s.radial_max_m, 3.0);
    EXPECT_DOUBLE_EQ(*s.radial_rms_m, std::sqrt(13.0 / 2.0));
    EXPECT_EQ(*s.orbit_3d_max_m, 5.0);  // a NaN never replaces a number
    // Only a has a clock value, so the mean is over one entry. Counting b as zero would give about
    // 2.83.
    EXPECT_EQ(*s.clock_rms_m, 4.0);
    // A quantity that no entry carries yields no statistic instead of zero, and so does an empty
    // list.
    EXPECT_FALSE(s.clock_datum_removed_rms_m.has_value());
    EXPECT_FALSE(cmp::aggregate({}).orbit_3d_rms_m.has_value());
}

}  // namespace
