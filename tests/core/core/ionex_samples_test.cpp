// Re-dating IONEX products by whole days, sample epochs in other scales, and
// the writer's refusals that only the core can reach.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <variant>

#include "astro/time/model.hpp"
#include "error/error.hpp"
#include "ionex/grid.hpp"
#include "ionex/ionex.hpp"
#include "ionex/samples.hpp"

namespace {

using veldrian_core::astro::time::TimeScale;
using veldrian_core::astro::time::model::Instant;
using veldrian_core::astro::time::model::Nanos;
using veldrian_core::ionex::grid::Ionex;
using veldrian_core::ionex::grid::IonexCube;
using veldrian_core::ionex::grid::IonexParts;
namespace ionex = veldrian_core::ionex;

IonexParts small_parts(std::vector<Instant> epochs) {
    IonexParts p;
    // Latitudes run from north to south, so the step below has to be negative.
    p.lat_nodes_deg = {87.5, 85.0};
    p.lon_nodes_deg = {-180.0, -175.0};
    p.dlat_deg = -2.5;
    p.dlon_deg = 5.0;
    p.shell_height_km = 450.0;
    p.base_radius_km = 6371.0;
    p.tec_maps = IonexCube(epochs.size(), 2, 2);
    // Only cell (0, 1) of each map is filled, with 1.5, 2.5 and so on; the other three stay
    // absent. The loop and the cube size read epochs, so both must come before the move.
    for (std::size_t m = 0; m < epochs.size(); ++m) p.tec_maps.set(m, 0, 1, 1.5 + static_cast<double>(m));
    p.map_epochs = std::move(epochs);
    return p;
}

Ionex product(std::vector<Instant> epochs) { return *Ionex::from_parts(small_parts(std::move(epochs))); }

std::string text_of(const veldrian_core::error::Error& e) { return e.display(); }

TEST(IonexShiftDays, MovesEveryEpochByWholeDaysAndKeepsValues) {
    const Ionex p = product({ionex::ionex_epoch_from_j2000_seconds(0), ionex::ionex_epoch_from_j2000_seconds(7200)});
    const auto shifted = p.with_map_epochs_shifted_days(1);
    ASSERT_TRUE(shifted);
    // 0 + 86400 and 7200 + 86400.
    EXPECT_EQ(shifted->map_epochs_s(), (std::vector<std::int64_t>{86400, 93600}));
    EXPECT_EQ(shifted->map_epochs()[1], ionex::ionex_epoch_from_j2000_seconds(93600));
    EXPECT_EQ(shifted->tec_maps(), p.tec_maps());
    EXPECT_EQ(shifted->header(), p.header());
    // Shifting back must give a product equal in every part, which holds only because the starting
    // epochs already have the form that the shift writes.
    const auto back = shifted->with_map_epochs_shifted_days(-1);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, p);
}

TEST(IonexShiftDays, ZeroReexpressesAsUtcSplitDates) {
    // These epochs carry nanosecond counts instead of split dates. Instants compare by
    // representation, so the same moment is unequal before and after the zero-day shift.
    const Ionex p = product({Instant{Nanos{0}, TimeScale::Utc}, Instant{Nanos{7200'000'000'000}, TimeScale::Utc}});
    const auto same = p.with_map_epochs_shifted_days(0);
    ASSERT_TRUE(same);
    EXPECT_EQ(same->map_epochs()[1], ionex::ionex_epoch_from_j2000_seconds(7200));
    EXPECT_NE(p.map_epochs()[1], same->map_epochs()[1]);
}

TEST(IonexShiftDays, OverflowRefusals) {
    const Ionex p = product({ionex::ionex_epoch_from_j2000_seconds(0)});
    // One day more than fits: the product with 86400 already leaves the 64-bit range, before any
    // epoch is touched.
    const auto days = p.with_map_epochs_shifted_days(std::numeric_limits<std::int64_t>::max() / 86400 + 1);
    ASSERT_FALSE(days);
    EXPECT_EQ(text_of(days.error()), "invalid input: IONEX diurnal-shift day count overflows seconds");
    // Here the day count is harmless, 86400 s, and the sum with an epoch 10 s below the limit is
    // what overflows. The two refusals have separate texts.
    const Ionex late = product({ionex::ionex_epoch_from_j2000_seconds(std::numeric_limits<std::int64_t>::max() - 10)});
    const auto epoch = late.with_map_epochs_shifted_days(1);
    ASSERT_FALSE(epoch);
    EXPECT_EQ(text_of(epoch.error()), "invalid input: IONEX diurnal-shifted map epoch overflows");
}

TEST(IonexSamples, GpsEpochBecomesTheUtcInstantOfTheSameMoment) {
    // Samples taken from a valid product supply a consistent grid, so that only the epoch differs.
    auto grid = product({ionex::ionex_epoch_from_j2000_seconds(0)}).tec_grid_samples();
    // 2017: GPS is 18 s ahead of UTC.
    const std::int64_t utc_s = 536500800;
    // 536500800 s is 6209.5 days after noon on 1 January 2000, the midnight that opens 2017. The
    // GPS count reads 536500818 there, and the conversion must take the 18 s off again.
    grid.map_epochs = {Instant{Nanos{static_cast<__int128>(utc_s + 18) * 1'000'000'000}, TimeScale::Gpst}};
    const auto p = Ionex::from_samples(grid);
    ASSERT_TRUE(p) << p.error().display();
    EXPECT_EQ(p->map_epochs()[0], ionex::ionex_epoch_from_j2000_seconds(utc_s));
}

TEST(IonexWriter, RefusalsOnlyTheCoreReaches) {
    // All values zero leave the exponent unconstrained; 10^400 is no power.
    IonexParts zeros = small_parts({ionex::ionex_epoch_from_j2000_seconds(0)});
    // A fresh cube drops the 1.5 that small_parts stored. All four cells are then set, since an
    // absent cell would not be a zero value.
    zeros.tec_maps = IonexCube(1, 2, 2);
    for (std::size_t r = 0; r < 2; ++r) {
        for (std::size_t c = 0; c < 2; ++c) zeros.tec_maps.set(0, r, c, 0.0);
    }
    zeros.exponent = 400;
    // Building accepts the exponent; the refusal comes from the writer alone.
    const auto text = Ionex::from_parts(zeros)->to_ionex_string();
    ASSERT_FALSE(text);
    EXPECT_EQ(text_of(text.error()), "invalid input: IONEX value 0 is not a whole number of 10^400 units");
    // A year beyond I6.
    const auto far = product({ionex::ionex_epoch_from_j2000_seconds(40'000'000'000'000)}).to_ionex_string();
    // 4e13 s is about 1.27 million years, so the year needs seven digits.
    ASSERT_FALSE(far);
    EXPECT_TRUE(std::holds_alternative<veldrian_core::error::IonexEpoch>(far.error().variant()));
    // An exponent beyond I6 falls back to -1 as the preferred one.
    IonexParts big = small_parts({ionex::ionex_epoch_from_j2000_seconds(0)});
    big.exponent = 1000000;
    const auto written = Ionex::from_parts(big)->to_ionex_string();
    ASSERT_TRUE(written);
    // The header line is left out when the exponent is -1, the default of the format. The stored
    // 1.5 is a whole 15 units of 0.1.
    EXPECT_EQ(written->find("EXPONENT"), std::string::npos);
}

}  // namespace
