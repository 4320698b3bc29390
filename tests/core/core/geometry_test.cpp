// Visibility, passes and DOP over a real SP3 product, and the sample grid
// with its bound.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <set>
#include <vector>

#include "compression.hpp"
#include "error.hpp"
#include "fixtures.hpp"
#include "geometry/geometry.hpp"
#include "sp3/interp/precise_source.hpp"
#include "sp3/sp3.hpp"

namespace geo = veldrian_core::geometry;
using veldrian_core::id::GnssSatelliteId;
using veldrian_core::id::GnssSystem;

namespace {

TEST(SampleGrid, InclusiveWindowAndItsBound) {
    // The step does not divide the window, so the end is added as a sample of its own: 90 is
    // followed by 100, not by 120.
    auto grid = geo::sample_times(0.0, 100.0, 30);
    ASSERT_TRUE(grid.has_value());
    const std::vector<std::pair<std::uint64_t, double>> expected = {{0, 0.0}, {1, 30.0}, {2, 60.0}, {3, 90.0},
                                                                    {4, 100.0}};
    EXPECT_EQ(*grid, expected);
    // Here the last step lands on the end, giving 0, 30, 60 and 90, and the end is not added a
    // second time.
    EXPECT_EQ(geo::sample_times(0.0, 90.0, 30)->size(), 4U);
    // A window that ends before it starts is not an error; it just has no samples.
    EXPECT_TRUE(geo::sample_times(10.0, 0.0, 30)->empty());
    EXPECT_EQ(geo::sample_times(0.0, 1.0, 0).error().display(), "invalid DOP input step_seconds: not positive");
    EXPECT_EQ(geo::sample_times(std::nan(""), 1.0, 1).error().display(),
              "invalid DOP input window_j2000_s.0: not finite");
    // A window of 10^12 samples is refused before any is made; 10^6 is kept.
    EXPECT_EQ(geo::sample_times(0.0, 1e12, 1).error().display(), "invalid DOP input step_seconds: too many samples");
    // Both ends count, so 0 to 999,999 in steps of 1 is exactly 1,000,000 samples. One second more
    // makes 1,000,001 and is refused.
    EXPECT_EQ(geo::sample_times(0.0, 999'999.0, 1)->size(), 1'000'000U);
    EXPECT_FALSE(geo::sample_times(0.0, 1'000'000.0, 1).has_value());
}

// The parsed product is static because the test framework makes a new fixture object for each
// test. It is read once before the first of them, and the tests then share it.
class RealProduct : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        auto bytes = veldrian::read_maybe_gzip(veldrian_test::sp3_fixtures() / "grg21553.sp3");
        ASSERT_TRUE(bytes.has_value());
        auto parsed = veldrian_core::sp3::Sp3::parse(std::span<const std::uint8_t>(*bytes));
        ASSERT_TRUE(parsed.has_value());
        product_ = new veldrian_core::sp3::Sp3(std::move(*parsed));
    }
    static veldrian_core::sp3::Sp3* product_;
    // Receiver position in metres, in the Earth-fixed frame.
    static constexpr geo::Vec3 kSlac = {-2703115.2660, -4291768.3440, 3854247.9550};
    // 2021-04-28 19:00:00 as J2000 seconds of the product's scale.
    static constexpr double kEpoch = 672908400.0;
};
veldrian_core::sp3::Sp3* RealProduct::product_ = nullptr;

TEST_F(RealProduct, VisibleSatellitesAndTheMask) {
    const veldrian_core::sp3::interp::Sp3Source source(*product_);
    const auto& sats = product_->header().satellites;
    // The options hold a system filter and a mask in degrees; an empty filter lets every system
    // through.
    auto rows = geo::visible(source, sats, kSlac, {std::nullopt, 10.0}, kEpoch);
    ASSERT_TRUE(rows.has_value());
    ASSERT_GE(rows->size(), 4U);
    // Rows run from the highest satellite to the lowest. The next check relies on this when it
    // takes the last row as the lowest.
    for (std::size_t k = 1; k < rows->size(); ++k) EXPECT_GE((*rows)[k - 1].elevation_deg, (*rows)[k].elevation_deg);
    // A mask equal to a satellite's elevation keeps it.
    const auto lowest = rows->back();
    // Passing the exact elevation back as the mask tells "at or above" from "above": under a
    // strict comparison this satellite would vanish from the end of the list.
    auto at_mask = geo::visible(source, sats, kSlac, {std::nullopt, lowest.elevation_deg}, kEpoch);
    EXPECT_EQ(at_mask->back().satellite, lowest.satellite);
    EXPECT_EQ(geo::visible(source, sats, kSlac, {std::nullopt, 91.0}, kEpoch).error().display(),
              "invalid DOP input elevation_mask_deg: out of range");
    auto gps = geo::visible(source, sats, kSlac, {std::set<GnssSystem>{GnssSystem::Gps}, 10.0}, kEpoch);
    for (const auto& v : *gps) EXPECT_EQ(v.satellite.system, GnssSystem::Gps);
}

TEST_F(RealProduct, DopAtAnEpochAndOverAWindow) {
    const veldrian_core::sp3::interp::Sp3Source source(*product_);
    const auto& sats = product_->header().satellites;
    geo::DopOptions options;
    // No satellite subset is given here, so the whole product list is a candidate. The same
    // argument restricts the choice further down.
    auto at = geo::dop_at_epoch(source, sats, std::nullopt, kSlac, options, kEpoch);
    ASSERT_TRUE(at.has_value());
    EXPECT_GT(at->dop.pdop, 0.5);
    EXPECT_LT(at->dop.pdop, 5.0);
    // A fix solves for three coordinates and a clock, so three satellites give too few equations
    // and the geometry is rank deficient.
    const std::vector<GnssSatelliteId> three(at->satellites.begin(), at->satellites.begin() + 3);
    EXPECT_EQ(geo::dop_at_epoch(source, sats, three, kSlac, options, kEpoch).error().kind,
              veldrian_core::dop::DopError::Kind::RankDeficient);
    // Samples fall at 0, 600, 1200 and 1800 seconds after the start, both ends included, hence
    // four results.
    auto series = geo::dop_series(source, sats, std::nullopt, kSlac, options, 600, kEpoch, kEpoch + 1800.0);
    ASSERT_TRUE(series.has_value());
    EXPECT_EQ(series->size(), 4U);
    // A single epoch reports the three-satellite case as an error, but the series leaves such
    // epochs out and still succeeds, here with nothing in it.
    EXPECT_TRUE(geo::dop_series(source, sats, three, kSlac, options, 600, kEpoch, kEpoch + 1800.0)->empty());
    EXPECT_EQ(geo::dop_at_epoch(source, sats, std::nullopt, {std::nan(""), 0.0, 0.0}, options, kEpoch)
                  .error()
                  .display(),
              "invalid DOP input receiver_ecef_m: not finite");
}

TEST_F(RealProduct, PassesSplitAtTheMask) {
    const veldrian_core::sp3::interp::Sp3Source source(*product_);
    const auto& sats = product_->header().satellites;
    // A full day centred on the epoch, sampled every 300 seconds. The step indices below count
    // these samples.
    auto passes = geo::passes(source, sats, kSlac, 300, {std::nullopt, 10.0}, kEpoch - 43200.0, kEpoch + 43200.0);
    ASSERT_TRUE(passes.has_value());
    ASSERT_FALSE(passes->empty());
    for (std::size_t k = 1; k < passes->size(); ++k) {
        // Passes are ordered by rise. Equal indices are allowed, as two satellites can come up
        // within the same step.
        EXPECT_LE((*passes)[k - 1].rise_step_index, (*passes)[k].rise_step_index);
    }
    for (const auto& p : *passes) {
        // Equality is allowed here as well, since a short pass may have its rise, peak and set on
        // one sample.
        EXPECT_LE(p.rise_step_index, p.peak_step_index);
        EXPECT_LE(p.peak_step_index, p.set_step_index);
        EXPECT_GE(p.peak_elevation_deg, 10.0);
    }
}

}  // namespace
