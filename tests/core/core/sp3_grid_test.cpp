// The 10-nanosecond epoch grid: whole ticks of an interval, merge-target
// interval refusals, epoch ticks of a product and the grid they lie on.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "sp3/epoch_grid.hpp"
#include "sp3/sp3.hpp"
#include "fixtures.hpp"

namespace {

namespace fs = std::filesystem;
using namespace veldrian_core;
using sp3::Sp3EpochIntervalRejection;
using sp3::grid::Tick;

// Ticks in one second: a tick is 10 ns, so 1 s is 100,000,000 ticks. Being an integer, it keeps
// expectations such as 30 * kSecond exact, with no rounding.
constexpr Tick kSecond = 100000000;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

fs::path fixtures() { return veldrian_test::sp3_fixtures(); }

// An unopened file and a text the parser refuses both come back as nullopt, so a failed assertion
// in a caller does not tell which of the two happened. Binary mode hands the parser the file's
// bytes without line-ending translation.
std::optional<sp3::Sp3> load_fixture(const std::string& name) {
    std::ifstream in(fixtures() / name, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto product = sp3::Sp3::parse(std::string_view(text));
    if (!product) return std::nullopt;
    // The dereferenced result is an lvalue, so without the move the whole product would be copied
    // into the returned optional.
    return std::move(*product);
}

// A product whose epochs are integer nanoseconds from J2000 in GPS time.
sp3::Sp3 product_with_nanos(const std::vector<__int128>& nanos, double interval_s) {
    sp3::Sp3Parts parts;
    parts.header.epoch_interval_s = interval_s;
    parts.header.time_system = sp3::Sp3TimeSystem::Gps;
    parts.header.time_scale = astro::time::TimeScale::Gpst;
    for (auto n : nanos) {
        parts.epochs.push_back(astro::time::model::Instant{astro::time::model::Nanos{n}, astro::time::TimeScale::Gpst});
    }
    return sp3::Sp3::from_parts(std::move(parts));
}

// A count is accepted only if dividing it by 1e8 gives back the very same double and no other
// count does. Near 80,000,000 s neighbouring doubles lie about 1.49e-8 s apart, wider than one
// tick, so two counts can share a double and neither is named. 0.5000000001 s would be
// 50,000,000.01 ticks and is refused as well.
TEST(Sp3Grid, IntervalTicksNamesOneWholeTickCountOrNothing) {
    struct Case {
        double seconds;
        std::optional<Tick> ticks;
    };
    const Case cases[] = {
        {900.0, 90000000000},
        {0.1, 10000000},  // not one tenth in binary, yet 1e7 / 1e8 is the same double
        {1e-8, 1},
        {5e-9, std::nullopt},  // rounds to one tick, but one tick is 1e-8 s
        {0.5000000001, std::nullopt},
        {99999.99999999, 9999999999999},
        {100000.0, 10000000000000},  // representable; only the merge target refuses it
        {80000000.00000001, std::nullopt},  // two neighbouring tick counts give this double
        {1e9, std::nullopt},                // beyond 2^53 - 1 ticks
        {0.0, std::nullopt},
        {-0.0, std::nullopt},
        {-30.0, std::nullopt},
        {5e-324, std::nullopt},
        {kInf, std::nullopt},
        {kNaN, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sp3::grid::interval_ticks(c.seconds), c.ticks) << c.seconds;
    }
}

// Several rows break more than one rule and so pin which reason is reported. Minus infinity is
// also negative but reads as NotFinite, and 1e9 s is also above the specification range but reads
// as BeyondTickResolution. Reordering the checks would change these answers.
TEST(Sp3Grid, MergeTargetIntervalRefusalsInOrder) {
    struct Case {
        double seconds;
        std::optional<Sp3EpochIntervalRejection> reason;
        // Compared only for accepted rows; the 0 in refused rows is filler.
        Tick ticks;
    };
    const Case cases[] = {
        {99999.99999999, std::nullopt, 9999999999999},
        {30.0, std::nullopt, 30 * kSecond},
        {100000.0, Sp3EpochIntervalRejection::OutsideSpecificationRange, 0},
        {-30.0, Sp3EpochIntervalRejection::NotPositive, 0},
        {-0.0, Sp3EpochIntervalRejection::NotPositive, 0},
        {kNaN, Sp3EpochIntervalRejection::NotFinite, 0},
        {-kInf, Sp3EpochIntervalRejection::NotFinite, 0},
        {1e9, Sp3EpochIntervalRejection::BeyondTickResolution, 0},
        {80000000.00000001, Sp3EpochIntervalRejection::BeyondTickResolution, 0},
        {0.5000000001, Sp3EpochIntervalRejection::NotWholeTicks, 0},
        {5e-9, Sp3EpochIntervalRejection::NotWholeTicks, 0},
    };
    for (const auto& c : cases) {
        const auto got = sp3::grid::checked_merge_epoch_interval_ticks("target_epoch_interval_s", c.seconds);
        if (!c.reason) {
            ASSERT_TRUE(got.has_value()) << c.seconds;
            EXPECT_EQ(*got, c.ticks);
            // An accepted interval carries no error, so the checks below must not run for it.
            continue;
        }
        ASSERT_FALSE(got.has_value()) << c.seconds;
        EXPECT_EQ(got.error().reason, *c.reason) << c.seconds;
        EXPECT_STREQ(got.error().field, "target_epoch_interval_s");
        // Comparing signs works where equality would not: NaN never equals itself, and -0.0 equals
        // 0.0, which would hide a lost sign.
        EXPECT_EQ(std::signbit(got.error().value), std::signbit(c.seconds));
    }
    const auto refused = sp3::grid::checked_merge_epoch_interval_ticks("target_epoch_interval_s", 0.5000000001);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().display(),
              "target_epoch_interval_s 0.5000000001 s is not an SP3 epoch interval: it is not a whole number of the "
              "10-nanosecond ticks an SP3 epoch states");
}

// Equal steps between placed epochs give the step themselves. Uneven steps fall back to the
// declared interval if each is a multiple of it: 0, 900, 2700 has steps of 900 and 1800 and gives
// 900, while 0, 600, 1500 has a step of 600 and gives none. With fewer than two placed epochs the
// declared interval stands, and a repeated or earlier epoch leaves no step at all.
TEST(Sp3Grid, ProductGridFromTicks) {
    using Ticks = std::vector<std::optional<Tick>>;
    auto s = [](std::int64_t seconds) { return std::optional<Tick>(seconds * kSecond); };
    struct Case {
        const char* name;
        Ticks ticks;
        double declared_s;
        std::optional<Tick> step;
        // Indices into ticks of epochs not later than the one before; for a repeated pair it is
        // the second one that is listed.
        std::vector<std::size_t> out_of_order;
        // Indices of epochs without a tick. They are passed over when steps are measured, so 0,
        // none, 1800 has the single step 1800 although 900 is declared.
        std::vector<std::size_t> unplaced;
    };
    const Case cases[] = {
        {"regular", {s(0), s(900), s(1800)}, 900.0, s(900), {}, {}},
        {"multiples of the declared interval", {s(0), s(900), s(2700)}, 900.0, s(900), {}, {}},
        {"uneven steps that are no multiples", {s(0), s(600), s(1500)}, 900.0, std::nullopt, {}, {}},
        {"uneven steps without a declared tick count", {s(0), s(900), s(2700)}, 0.5000000001, std::nullopt, {}, {}},
        {"equal steps win over the header", {s(0), s(1200), s(2400)}, 900.0, s(1200), {}, {}},
        {"repeated epoch", {s(0), s(900), s(900), s(1800)}, 900.0, std::nullopt, {2}, {}},
        {"earlier epoch", {s(900), s(0), s(1800)}, 900.0, std::nullopt, {1}, {}},
        {"one epoch", {s(0)}, 900.0, s(900), {}, {}},
        {"one epoch, declared interval not whole ticks", {s(0)}, kNaN, std::nullopt, {}, {}},
        {"every epoch unplaced", {std::nullopt, std::nullopt}, 900.0, s(900), {}, {0, 1}},
        {"no epochs", {}, 300.0, s(300), {}, {}},
        {"unplaced epoch between placed ones", {s(0), std::nullopt, s(1800)}, 900.0, s(1800), {}, {1}},
    };
    for (const auto& c : cases) {
        const auto grid = sp3::grid::product_grid(c.ticks, c.declared_s);
        EXPECT_EQ(grid.step_ticks, c.step) << c.name;
        // The declared count is reported even where no step is found, as in the repeated epoch
        // row.
        EXPECT_EQ(grid.declared_ticks, sp3::grid::interval_ticks(c.declared_s)) << c.name;
        EXPECT_EQ(grid.out_of_order, c.out_of_order) << c.name;
        EXPECT_EQ(grid.unplaced, c.unplaced) << c.name;
    }
}

// Each epoch keeps its position in the result, with an empty entry where no whole tick fits, so
// indices still match the product. Times before J2000 give negative ticks: -900,000,000,000 ns is
// -900 s.
TEST(Sp3Grid, ProductTicksOfIntegerInstants) {
    // 20 ns is two ticks; 15 ns lies between ticks and has none.
    const auto product = product_with_nanos({0, 20, 15, -900000000000}, 900.0);
    const auto ticks = sp3::grid::product_ticks(product);
    ASSERT_EQ(ticks.size(), 4u);
    EXPECT_EQ(ticks[0], std::optional<Tick>(0));
    EXPECT_EQ(ticks[1], std::optional<Tick>(2));
    EXPECT_EQ(ticks[2], std::nullopt);
    EXPECT_EQ(ticks[3], std::optional<Tick>(-900 * kSecond));
}

TEST(Sp3Grid, RealProductsLieOnTheirGrids) {
    struct Case {
        const char* file;
        std::size_t epochs;
        // Seconds from J2000, which falls at noon, so a midnight start ends in half a day:
        // 331214400 / 86400 = 3833.5.
        std::int64_t first_j2000_s;
        std::int64_t step_s;
    };
    const Case cases[] = {
        // 2010-07-01 00:00 GPS, 96 epochs at 15 min.
        {"igs15904.sp3", 96, 331214400, 900},
        // 2023-03-14 00:00 GPS, an excerpt of three 5-minute epochs.
        {"COD0OPSRAP_20230730000_01D_05M_ORB.SP3", 3, 732024000, 300},
        // 2020-05-17, an excerpt at 5 min with a header of 288.
        {"GFZ0MGXRAP_20201380000_01D_05M_ORB.SP3", 3, 642945600, 300},
    };
    for (const auto& c : cases) {
        auto product = load_fixture(c.file);
        ASSERT_TRUE(product.has_value()) << c.file;
        const auto ticks = sp3::grid::product_ticks(*product);
        ASSERT_EQ(ticks.size(), c.epochs) << c.file;
        ASSERT_TRUE(ticks[0].has_value()) << c.file;
        EXPECT_EQ(*ticks[0], static_cast<Tick>(c.first_j2000_s) * kSecond) << c.file;
        const auto grid = sp3::grid::product_grid(ticks, product->header().epoch_interval_s);
        EXPECT_EQ(grid.step_ticks, std::optional<Tick>(c.step_s * kSecond)) << c.file;
        // In these files the step measured from the epochs and the one stated in the header must
        // agree.
        EXPECT_EQ(grid.declared_ticks, grid.step_ticks) << c.file;
        EXPECT_TRUE(grid.out_of_order.empty()) << c.file;
        EXPECT_TRUE(grid.unplaced.empty()) << c.file;
    }
}

TEST(Sp3Grid, SingleEpochProductTakesTheDeclaredInterval) {
    // One epoch of a CODE product whose header declares 97 at 15 min.
    auto product = load_fixture("com19402.sp3");
    ASSERT_TRUE(product.has_value());
    const auto ticks = sp3::grid::product_ticks(*product);
    ASSERT_EQ(ticks.size(), 1u);
    const auto grid = sp3::grid::product_grid(ticks, product->header().epoch_interval_s);
    // A single epoch leaves no difference to measure, so these 900 s can only come from the
    // header's interval.
    EXPECT_EQ(grid.step_ticks, std::optional<Tick>(900 * kSecond));
    EXPECT_TRUE(grid.unplaced.empty());
}

}  // namespace
