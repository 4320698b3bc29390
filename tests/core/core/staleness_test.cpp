// Product selection under a staleness cap: the check order, the tie-breaks
// of the exact pass, the nearest-prior SP3 product, the whole-day IONEX
// shift, and the selection as an ephemeris source.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "astro/time/model.hpp"
#include "fixtures.hpp"
#include "ionex/grid.hpp"
#include "ionex/ionex.hpp"
#include "sp3/interp/precise_source.hpp"
#include "sp3/sp3.hpp"
#include "staleness/selection.hpp"

namespace {

namespace st = veldrian_core::staleness;
namespace ionex = veldrian_core::ionex;
using veldrian_core::astro::time::TimeScale;
using veldrian_core::astro::time::model::Instant;
using veldrian_core::astro::time::model::Nanos;
using veldrian_core::ionex::grid::Ionex;
using veldrian_core::ionex::grid::IonexCube;
using veldrian_core::ionex::grid::IonexParts;
using veldrian_core::sp3::Sp3;
using veldrian_core::sp3::Sp3Parts;

// Three days of 86400 s.
constexpr double kCap = 259200.0;

// A product that is nothing but its epoch list, on whole seconds.
Sp3 sp3_with_epochs(const std::vector<double>& seconds) {
    Sp3Parts parts;
    for (double s : seconds) {
        // The two epoch lists must stay parallel, one Instant for each number of seconds. The cast
        // drops fractions, which is why the inputs have to be whole seconds, and the 128-bit
        // product leaves room for large values.
        parts.epochs.push_back(Instant{Nanos{static_cast<__int128>(s) * 1'000'000'000}, TimeScale::Gpst});
        parts.epochs_j2000_seconds.push_back(s);
    }
    return Sp3::from_parts(std::move(parts));
}

// The pointers refer to the caller's elements, so the vector must outlive the selection and must
// not grow in the meantime. The tests also rely on these addresses to tell which product was
// chosen.
std::vector<const Sp3*> ptrs(const std::vector<Sp3>& products) {
    std::vector<const Sp3*> out;
    for (const Sp3& p : products) out.push_back(&p);
    return out;
}

// Builds the smallest useful grid, two latitudes by two longitudes, because selection is tested on
// the map epochs. The cube must have one layer per epoch, and the latitude step is negative
// because the nodes run from 87.5 down to 85.
Ionex ionex_with_epochs(const std::vector<std::int64_t>& seconds) {
    IonexParts p;
    p.lat_nodes_deg = {87.5, 85.0};
    p.lon_nodes_deg = {-180.0, -175.0};
    p.dlat_deg = -2.5;
    p.dlon_deg = 5.0;
    p.shell_height_km = 450.0;
    p.base_radius_km = 6371.0;
    p.tec_maps = IonexCube(seconds.size(), 2, 2);
    for (std::int64_t s : seconds) p.map_epochs.push_back(ionex::ionex_epoch_from_j2000_seconds(s));
    return *Ionex::from_parts(std::move(p));
}

std::vector<const Ionex*> ptrs(const std::vector<Ionex>& products) {
    std::vector<const Ionex*> out;
    for (const Ionex& p : products) out.push_back(&p);
    return out;
}

Instant utc(std::int64_t s) { return ionex::ionex_epoch_from_j2000_seconds(s); }

// The upper end is included when it falls on a step. A full day therefore gives 13 maps, from
// midnight to midnight.
std::vector<std::int64_t> every_two_hours(std::int64_t from, std::int64_t to) {
    std::vector<std::int64_t> out;
    for (std::int64_t s = from; s <= to; s += 7200) out.push_back(s);
    return out;
}

// Gives a printable text in both cases, so a test can compare or print the outcome without first
// checking whether there is an error to read.
template <typename T>
std::string error_text(const T& result) {
    return result ? std::string("(selected)") : result.error().display();
}

Sp3 load_fixture(const char* name) {
    std::ifstream in(veldrian_test::sp3_fixtures() / name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    auto p = Sp3::parse(ss.str());
    EXPECT_TRUE(p) << name;
    return *p;
}

// ---------------------------------------------------------------- SP3

TEST(SelectSp3, ChecksRunInOrder) {
    const std::vector<Sp3> none;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The policy comes before the empty set.
    auto r = st::select_sp3_over_range(ptrs(none), 0.0, 0.0, nan);
    EXPECT_EQ(r.error().kind_name(), "invalid_policy");
    EXPECT_EQ(r.error().display(), "staleness cap NaN s is not a finite, non-negative number of seconds");
    r = st::select_sp3_over_range(ptrs(none), 0.0, 0.0, -1.0);
    EXPECT_EQ(r.error().display(), "staleness cap -1 s is not a finite, non-negative number of seconds");
    // Negative zero is not below zero, so the cap is valid and the check moves on to the empty
    // set.
    r = st::select_sp3_over_range(ptrs(none), 0.0, 0.0, -0.0);
    EXPECT_EQ(r.error().kind_name(), "empty_product_set");
    EXPECT_EQ(r.error().display(), "product set is empty");

    const std::vector<Sp3> one{sp3_with_epochs({0, 300})};
    r = st::select_sp3_over_range(ptrs(one), 200.0, 100.0, kCap);
    EXPECT_EQ(r.error().display(), "invalid epoch range [200, 100]");
    // A NaN start must fail as a range error. A plain test for start > end would let it through,
    // since comparisons with NaN are false.
    r = st::select_sp3_over_range(ptrs(one), nan, 100.0, kCap);
    EXPECT_EQ(r.error().kind_name(), "invalid_range");

    // An epoch-less product anywhere fails the call, even after a cover.
    const std::vector<Sp3> with_empty{sp3_with_epochs({0, 300}), sp3_with_epochs({})};
    // The first product covers [100, 200] on its own, yet the empty second one must still make the
    // call fail.
    r = st::select_sp3_over_range(ptrs(with_empty), 100.0, 200.0, kCap);
    EXPECT_EQ(r.error().display(), "invalid product in set: SP3 product has no epochs");
}

// The chosen value is an index into the spans, which the test turns into products in the same
// order.
struct CoverCase {
    std::vector<std::vector<double>> spans;
    std::size_t chosen;
};

class SelectSp3Cover : public ::testing::TestWithParam<CoverCase> {};

TEST_P(SelectSp3Cover, TieBreaks) {
    std::vector<Sp3> products;
    for (const auto& s : GetParam().spans) products.push_back(sp3_with_epochs(s));
    const auto r = st::select_sp3_over_range(ptrs(products), 100.0, 200.0, kCap);
    ASSERT_TRUE(r) << error_text(r);
    // The address is compared because two products can have identical epochs, as in the case of
    // the full tie.
    EXPECT_EQ(&r->product(), &products[GetParam().chosen]);
    // An exact result reports the end of the request as both requested and source epoch, with zero
    // staleness, even though the chosen product may run on past it.
    EXPECT_EQ(r->metadata(), (st::StalenessMetadata{200.0, 200.0, 0.0, 0.0, st::DegradationKind::Exact}));
}

// The last case touches both limits: [100, 200] covers the request because the ends count as
// inside, while the product ending at 90 does not cover it.
INSTANTIATE_TEST_SUITE_P(Spans, SelectSp3Cover,
                         ::testing::Values(CoverCase{{{0, 300}, {50, 250}}, 1},   // later first epoch
                                           CoverCase{{{50, 250}, {50, 220}}, 1},  // earlier last epoch
                                           CoverCase{{{50, 250}, {50, 250}}, 0},  // full tie: first listed
                                           CoverCase{{{100, 200}, {0, 90}}, 0}));

TEST(SelectSp3, NearestPriorWithinTheCap) {
    const std::vector<Sp3> products{sp3_with_epochs({0, 600}), sp3_with_epochs({100, 900})};
    // Neither product reaches 1000. The last epochs 600 and 900 would be 400 s and 100 s stale, so
    // the second is nearer although it is listed later.
    auto r = st::select_sp3_over_range(ptrs(products), 1000.0, 1000.0, kCap);
    ASSERT_TRUE(r) << error_text(r);
    EXPECT_EQ(&r->product(), &products[1]);
    EXPECT_EQ(r->metadata(),
              (st::StalenessMetadata{1000.0, 900.0, 100.0, 100.0 / 86400.0, st::DegradationKind::NearestPrior}));

    // Staleness equal to the cap passes; a second more does not.
    r = st::select_sp3_over_range(ptrs(products), 1000.0, 1000.0, 100.0);
    EXPECT_TRUE(r);
    r = st::select_sp3_over_range(ptrs(products), 1000.0, 1000.0, 99.0);
    EXPECT_EQ(r.error().display(),
              "nearest product (epoch 900 J2000 s) is 100 s stale for requested epoch 1000 J2000 s, over the 99 s cap");
    // A cap of zero takes only exact results.
    r = st::select_sp3_over_range(ptrs(products), 1000.0, 1000.0, 0.0);
    EXPECT_EQ(r.error().kind_name(), "beyond_staleness_cap");

    // Ties on the last epoch go to the first listed; a product starting
    // after the request is never a candidate.
    const std::vector<Sp3> ties{sp3_with_epochs({0, 900}), sp3_with_epochs({50, 900}), sp3_with_epochs({965, 990})};
    // The third product ends at 990 and would be 10 s stale, but it starts at 965, after the start
    // of the request at 960. Staleness is measured from the end of the request: 1000 - 900 = 100.
    r = st::select_sp3_over_range(ptrs(ties), 960.0, 1000.0, kCap);
    ASSERT_TRUE(r);
    EXPECT_EQ(&r->product(), &ties[0]);
    EXPECT_EQ(r->metadata().staleness_s, 100.0);

    const std::vector<Sp3> later{sp3_with_epochs({1100, 2000})};
    r = st::select_sp3_over_range(ptrs(later), 1000.0, 1000.0, kCap);
    EXPECT_EQ(r.error().display(), "no product at or before requested epoch 1000 J2000 s");
}

TEST(Sp3Selection, AnswersAsTheProductDoes) {
    const Sp3 day1 = load_fixture("igs15904.sp3");
    const Sp3 day2 = load_fixture("igs15905.sp3");
    const std::vector<const Sp3*> set{&day1, &day2};
    const double last = day1.epochs_j2000_seconds().back();
    // The request falls 300 s past the last epoch of the first day and before the second file
    // begins. Neither product covers it, so the first day serves as the nearest prior one.
    const auto sel = st::select_sp3_over_range(set, last + 300.0, last + 300.0, 3600.0);
    ASSERT_TRUE(sel) << error_text(sel);
    EXPECT_EQ(&sel->product(), &day1);
    EXPECT_EQ(sel->metadata().kind, st::DegradationKind::NearestPrior);
    EXPECT_EQ(sel->metadata().staleness_s, 300.0);
    const std::vector<const Sp3*> only_day1{&day1};
    // One second over the cap of 3600 s is enough for a refusal.
    const auto beyond = st::select_sp3_over_range(only_day1, last + 3601.0, last + 3601.0, 3600.0);
    ASSERT_FALSE(beyond);
    EXPECT_EQ(beyond.error().kind_name(), "beyond_staleness_cap");

    const veldrian_core::sp3::interp::Sp3Source direct(day1);
    // The selection is used through the general ephemeris interface, which must give the same
    // answers as a source built directly on the chosen product.
    const veldrian_core::spp::source::EphemerisSource& via = *sel;
    const auto g05 = *veldrian_core::id::GnssSatelliteId::parse("G05");
    // The times lie well inside the product, just before its last epoch and after it, so the
    // selection must also agree with the product on how it answers beyond its end.
    for (double t : {last - 4000.0, last - 10.0, last + 300.0}) {
        EXPECT_EQ(via.position_clock_at_j2000_s(g05, t), direct.position_clock_at_j2000_s(g05, t));
        EXPECT_EQ(via.try_position_clock_group_delay_selected_at_j2000_s(g05, t, t),
                  direct.try_position_clock_group_delay_selected_at_j2000_s(g05, t, t));
        EXPECT_EQ(via.ephemeris_variance_m2(g05, t), direct.ephemeris_variance_m2(g05, t));
        EXPECT_EQ(via.clock_relativity_s(g05, t), direct.clock_relativity_s(g05, t));
    }
    // A precise orbit product brings neither a group delay nor SSR corrections, so the selection
    // reports both as absent.
    EXPECT_EQ(via.single_frequency_group_delay_s(g05, last), std::nullopt);
    EXPECT_EQ(via.ssr_correction_source(), nullptr);
}

// ---------------------------------------------------------------- IONEX

// Maps every two hours over day D (J2000 second 0 is noon, so take a
// midnight: -43200).
constexpr std::int64_t kDay0 = -43200;

TEST(SelectIonex, ChecksRunInOrder) {
    const std::vector<Ionex> none;
    const std::vector<Ionex> one{ionex_with_epochs({0, 7200})};
    const Instant far{Nanos{static_cast<__int128>(1) << 100}, TimeScale::Tai};
    // An infinite cap is refused because it is not finite. The empty set and the unusable start
    // are also present, so this result shows that the policy is checked first.
    auto r = st::select_ionex_over_range(ptrs(none), far, utc(0), std::numeric_limits<double>::infinity());
    EXPECT_EQ(r.error().kind_name(), "invalid_policy");
    // With a valid cap the empty set is reported, still ahead of the start, which lies far beyond
    // 64-bit seconds.
    r = st::select_ionex_over_range(ptrs(none), far, utc(0), kCap);
    EXPECT_EQ(r.error().kind_name(), "empty_product_set");
    // The conversion of the start comes before the range check.
    r = st::select_ionex_over_range(ptrs(one), far, utc(0), kCap);
    ASSERT_EQ(r.error().kind_name(), "ionex_epoch");
    // Reading the inner error by its type also checks that the selection error holds that
    // alternative, and the text must pass through unchanged.
    const auto& epoch = std::get<st::selection_error::IonexEpoch>(r.error().value).error;
    EXPECT_EQ(epoch.kind, ionex::IonexEpochError::Kind::OutOfRange);
    EXPECT_EQ(r.error().display(), epoch.display());
    r = st::select_ionex_over_range(ptrs(one), utc(7200), utc(0), kCap);
    EXPECT_EQ(r.error().display(), "invalid epoch range [7200, 0]");
}

TEST(SelectIonex, ExactAtAMapEpoch) {
    const std::vector<Ionex> products{ionex_with_epochs(every_two_hours(kDay0, kDay0 + 86400))};
    const auto r = st::select_ionex_over_range(ptrs(products), utc(kDay0 + 7200), utc(kDay0 + 7200), kCap);
    ASSERT_TRUE(r) << error_text(r);
    EXPECT_EQ(&r->product(), &products[0]);
    // An exact selection refers to the caller's product and owns nothing, so that product must
    // stay alive as long as the selection is used.
    EXPECT_EQ(r->owned(), nullptr);
    EXPECT_EQ(r->metadata().kind, st::DegradationKind::Exact);
    EXPECT_EQ(r->metadata().requested_epoch_j2000_s, static_cast<double>(kDay0 + 7200));
}

TEST(SelectIonex, DiurnalShiftOfThePreviousDay) {
    const std::vector<Ionex> products{ionex_with_epochs(every_two_hours(kDay0, kDay0 + 86400))};
    // Noon of the following day is 12 hours after the last map. That gap is rounded up to one
    // whole day, so the source epoch is noon of the day the maps cover.
    const std::int64_t noon_next = kDay0 + 86400 + 43200;
    auto r = st::select_ionex_over_range(ptrs(products), utc(noon_next), utc(noon_next), kCap);
    ASSERT_TRUE(r) << error_text(r);
    EXPECT_EQ(r->metadata(), (st::StalenessMetadata{static_cast<double>(noon_next), static_cast<double>(noon_next - 86400),
                                                    86400.0, 1.0, st::DegradationKind::DiurnalShift}));
    // The shifted maps exist in no input product, so the selection has to own them. The input
    // itself stays as it was and is shifted again below for comparison.
    ASSERT_NE(r->owned(), nullptr);
    EXPECT_EQ(r->product().map_epochs_s().front(), kDay0 + 86400);
    EXPECT_EQ(r->product(), *products[0].with_map_epochs_shifted_days(1));

    // Four days on, the shift exceeds the default cap.
    const std::int64_t noon_fourth = kDay0 + 4 * 86400 + 43200;
    // The gap from the last map is 3.5 days and rounds up to 4, or 345600 s. The cap is compared
    // with this rounded shift, which is more than 259200 s.
    r = st::select_ionex_over_range(ptrs(products), utc(noon_fourth), utc(noon_fourth), kCap);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind_name(), "beyond_staleness_cap");
    const auto& beyond = std::get<st::selection_error::BeyondStalenessCap>(r.error().value);
    EXPECT_EQ(beyond.staleness_s, 345600.0);
    EXPECT_EQ(beyond.source_epoch_j2000_s, static_cast<double>(noon_fourth - 345600));
}

TEST(SelectIonex, ShortPriorProductIsSkipped) {
    // 06:00 to 18:00 of the previous day cannot cover 03:00 after one day.
    const std::vector<Ionex> products{ionex_with_epochs(every_two_hours(kDay0 + 21600, kDay0 + 64800))};
    // The gap from 18:00 to 03:00 is 9 hours, so the shift is one day. The moved maps then start
    // at 06:00, three hours too late, and the failure has nothing to do with the cap.
    const std::int64_t three = kDay0 + 86400 + 10800;
    const auto r = st::select_ionex_over_range(ptrs(products), utc(three), utc(three), kCap);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(),
              "invalid product in set: no prior IONEX product covers requested range [" + std::to_string(three) + ", " +
                  std::to_string(three) + "] J2000 s after a whole-day diurnal shift");
}

TEST(SelectIonex, FractionalEndsUseFloorAndCeiling) {
    const std::vector<Ionex> products{ionex_with_epochs({0, 7200})};
    // [0.5, 7199.5]: floor 0, ceiling 7200 -> covered.
    const Instant start{Nanos{500'000'000}, TimeScale::Utc};
    const Instant end{Nanos{7'199'500'000'000}, TimeScale::Utc};
    auto r = st::select_ionex_over_range(ptrs(products), start, end, kCap);
    ASSERT_TRUE(r) << error_text(r);
    // Rounding serves the coverage test. The metadata keeps the requested end with its fraction.
    EXPECT_EQ(r->metadata().requested_epoch_j2000_s, 7199.5);
    // Ending half a second after the last map: not covered, and the product
    // ends before the start's ceiling only when the start is past it.
    const Instant late{Nanos{7'200'500'000'000}, TimeScale::Utc};
    // The product ends at 7200, after the request starts at 0, so it is not a prior product that
    // could be shifted, and there is no other candidate.
    r = st::select_ionex_over_range(ptrs(products), utc(0), late, kCap);
    EXPECT_EQ(r.error().kind_name(), "no_prior_product");
    // The ends are swapped to show that the range error also prints the unrounded times.
    r = st::select_ionex_over_range(ptrs(products), end, start, kCap);
    EXPECT_EQ(r.error().display(), "invalid epoch range [7199.5, 0.5]");
}

TEST(SelectIonex, EqualEndsTryTheLongerProductFirst) {
    const std::vector<Ionex> products{ionex_with_epochs(every_two_hours(kDay0 + 43200, kDay0 + 86400)),
                                      ionex_with_epochs(every_two_hours(kDay0, kDay0 + 86400))};
    // One hour into the next day both products need a shift of one day. The first would then begin
    // at 12:00 and miss the request, while the second begins at midnight and covers it.
    const std::int64_t t = kDay0 + 86400 + 3600;
    const auto r = st::select_ionex_over_range(ptrs(products), utc(t), utc(t), kCap);
    ASSERT_TRUE(r) << error_text(r);
    EXPECT_EQ(r->product(), *products[1].with_map_epochs_shifted_days(1));
}

TEST(SelectIonex, EpochsNearTheIntegerLimitsOverflowWithTheirContext) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    // The largest finite double passes the policy check, unlike infinity, and takes the cap out of
    // play so that the integer limits decide.
    const double no_cap = std::numeric_limits<double>::max();
    // The gap from a product at the bottom to a request at the top.
    const std::vector<Ionex> bottom{ionex_with_epochs({kMin + 10, kMin + 20})};
    // The request is near the highest 64-bit value and the product near the lowest, so their
    // difference does not fit in 64 bits.
    auto r = st::select_ionex_over_range(ptrs(bottom), utc(kMax - 10), utc(kMax - 10), no_cap);
    EXPECT_EQ(error_text(r), "epoch arithmetic overflow: end - hi");
    // A product near the top whose shifted maps would pass the limit.
    const std::vector<Ionex> top{ionex_with_epochs({kMax - 200000, kMax - 199000})};
    // The gap of 198000 s rounds up to 3 days, or 259200 s. Added to a last epoch of kMax -
    // 199000, that passes the limit, although the gap itself could be computed.
    r = st::select_ionex_over_range(ptrs(top), utc(kMax - 1000), utc(kMax - 1000), no_cap);
    EXPECT_EQ(error_text(r), "epoch arithmetic overflow: epoch + staleness");
    // The first overflow is reported only when no later candidate serves.
    const std::vector<Ionex> both{ionex_with_epochs({kMin + 10, kMin + 20}),
                                  ionex_with_epochs(every_two_hours(kMax - 86400 * 3, kMax - 86400 * 2))};
    // The second product ends 82800 s before the request, so one day is enough. Its moved maps
    // reach kMax - 86400 without overflow and cover the request, and the failure of the first
    // product is dropped.
    r = st::select_ionex_over_range(ptrs(both), utc(kMax - 86400 - 3600), utc(kMax - 86400 - 3600), no_cap);
    EXPECT_TRUE(r) << error_text(r);
    // The ceiling of a fractional last second.
    const Instant fractional{Nanos{static_cast<__int128>(kMax) * 1'000'000'000 + 500'000'000}, TimeScale::Utc};
    // Half a second past the highest whole second has no ceiling in 64 bits. The error names this
    // step and not the later gap, which would overflow too.
    r = st::select_ionex_over_range(ptrs(bottom), fractional, fractional, no_cap);
    EXPECT_EQ(error_text(r), "epoch arithmetic overflow: ceil of a fractional epoch");
}

}  // namespace
