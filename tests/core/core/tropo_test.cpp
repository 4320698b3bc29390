/*
 * Tests for the tropospheric delay code, running from zenith delays through mapping factors to the
 * slant delay that combines them. The checked functions return an expected value, and table-driven
 * rows compare the exact error text, so both the wording and the order of the checks are fixed
 * here. Several rows carry more than one bad field to show which one is reported first. Numeric
 * checks use exact equality where two calls must follow the same arithmetic, and a tolerance where
 * a physical size or rounding is involved. A shared receiver, weather record and epoch supply
 * valid inputs for the arguments a case is not testing.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "tropo/saastamoinen.hpp"
#include "tropo/tropo.hpp"

namespace tr = veldrian_core::tropo;
namespace sa = veldrian_core::tropo::saastamoinen;
using veldrian_core::astro::time::TimeScale;
using veldrian_core::astro::time::model::Instant;
using veldrian_core::astro::time::model::JulianDateSplit;
using veldrian_core::astro::time::model::Nanos;
using veldrian_core::frame::Wgs84Geodetic;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// The double nearest to pi/2. Its sine rounds to exactly 1.0, which the exact zenith comparisons
// below rely on.
constexpr double kHalfPi = 1.5707963267948966;
constexpr double kDeg = 0.017453292519943295;

const Wgs84Geodetic kRx{0.8, 0.2, 350.0};
const tr::Met kMet{1005.0, 290.0, 0.6};
// Midnight plus a quarter day, so 06:00. The Niell comparison below depends on this fraction.
const Instant kEpoch{JulianDateSplit{2460310.5, 0.25}, TimeScale::Utc};

// Turns a result into comparable text. A success becomes "value", so a row that unexpectedly
// passes shows up as a plain mismatch and error() is not read from a result that holds a value.
template <typename T>
std::string refusal(const std::expected<T, veldrian_core::error::Error>& r) {
    return r ? std::string("value") : r.error().display();
}

// Lets table rows hand in non-finite or out-of-range date parts directly.
Instant split(double whole, double fraction) { return Instant{JulianDateSplit{whole, fraction}, TimeScale::Utc}; }

}  // namespace

TEST(Met, ChecksAndStandardAtmosphere) {
    struct Row {
        double p, t, rh;
        const char* text;
    };
    // Checks go pressure, temperature, humidity, with finiteness tested before sign or range. The
    // first row is NaN throughout and must name pressure. The upper humidity bound is inclusive:
    // 1.0000001 is refused here and 1.0 is accepted after the loop.
    const std::vector<Row> rows = {
        {kNaN, kNaN, kNaN, "invalid input: pressure_hpa not finite"},
        {0.0, kNaN, 0.5, "invalid input: pressure_hpa not positive"},
        {1000.0, kInf, 0.5, "invalid input: temperature_k not finite"},
        {1000.0, -1.0, 0.5, "invalid input: temperature_k not positive"},
        {1000.0, 280.0, kNaN, "invalid input: relative_humidity not finite"},
        {1000.0, 280.0, 1.0000001, "invalid input: relative_humidity out of range"},
        {1000.0, 280.0, -0.1, "invalid input: relative_humidity out of range"},
    };
    for (const auto& row : rows) EXPECT_EQ(refusal(tr::Met::make(row.p, row.t, row.rh)), row.text);
    EXPECT_TRUE(tr::Met::make(1000.0, 280.0, 1.0));

    EXPECT_EQ(*tr::Met::standard(0.0, 0.5), (tr::Met{1013.25, 288.16, 0.5}));
    // Heights below zero are treated as zero, so -250 m gives exactly the sea-level record.
    EXPECT_EQ(*tr::Met::standard(-250.0, 0.5), *tr::Met::standard(0.0, 0.5));
    EXPECT_NEAR(tr::Met::standard(5000.0, 0.0)->pressure_hpa, 540.2, 0.5);
    // Both arguments are bad; height has to be reported before humidity.
    EXPECT_EQ(refusal(tr::Met::standard(kNaN, kNaN)), "invalid input: height_m not finite");
    EXPECT_EQ(refusal(tr::Met::standard(0.0, 1.0000001)), "invalid input: relative_humidity out of range");
    // Above about 44 km the standard pressure is not a number.
    EXPECT_EQ(refusal(tr::Met::standard(50000.0, 0.5)), "invalid input: pressure_hpa not finite");
}

TEST(TropoZenith, DelaysClampAndProfile) {
    const tr::ZenithWetModel saast{tr::ZenithWetModel::Saastamoinen{}};
    // The familiar sea-level figures: about 2.3 m dry at standard pressure.
    const auto sea = *tr::tropo_zenith(saast, {45.0 * kDeg, 0.0, 0.0}, tr::Met{1013.25, 288.15, 0.5});
    EXPECT_NEAR(sea.zenith_dry_m, 2.3069, 1e-3);
    EXPECT_GT(sea.zenith_wet_m, 0.05);
    EXPECT_LT(sea.zenith_wet_m, 0.2);
    // Heights above 10 km compute the dry delay as at 10 km, without error.
    const auto high = *tr::tropo_zenith(saast, {0.8, 0.0, 12000.0}, kMet);
    // The reference height is exactly 10 km, and the comparison is exact because both calls must
    // evaluate the dry delay at the same height.
    const auto top = *tr::tropo_zenith(saast, {0.8, 0.0, 10000.0}, kMet);
    EXPECT_EQ(high.zenith_dry_m, top.zenith_dry_m);

    // Equal clamp bounds force every receiver height to 500 m, so 0 m and 3000 m must agree. The
    // decay is then exp(-500/2000) = exp(-0.25), giving 0.25 * 0.7788, about 0.195 m.
    tr::zwd::ZwdProfile flat{{500.0, 500.0}, 0.25, 2000.0};
    const tr::ZenithWetModel profile{tr::ZenithWetModel::Profile{flat}};
    const double at_0 = tr::tropo_zenith(profile, {0.8, 0.0, 0.0}, kMet)->zenith_wet_m;
    EXPECT_EQ(at_0, tr::tropo_zenith(profile, {0.8, 0.0, 3000.0}, kMet)->zenith_wet_m);
    EXPECT_DOUBLE_EQ(at_0, 0.25 * std::exp(-0.25));
    // A sea-level delay of zero is valid and yields zero; only negative values are refused.
    flat.sea_level_zenith_wet_delay_m = 0.0;
    EXPECT_EQ(tr::tropo_zenith(tr::ZenithWetModel{tr::ZenithWetModel::Profile{flat}}, kRx, kMet)->zenith_wet_m, 0.0);

    struct Row {
        Wgs84Geodetic rx;
        tr::Met met;
        tr::zwd::ZwdProfile profile;
        const char* text;
    };
    const tr::zwd::ZwdProfile ok{{-100.0, 3000.0}, 0.2, 2000.0};
    // The order is receiver, then weather, then profile. Latitude -1.6 lies just past -pi/2 and is
    // named before the equally bad longitude 9.0, while 3.15 is just past pi. Clamp bounds of 10
    // and 0 are refused as inverted before the NaN delay beside them is looked at, and a negative
    // delay is named before a NaN scale height.
    const std::vector<Row> rows = {
        {{kNaN, kNaN, kNaN}, {kNaN, 1, 1}, ok, "invalid input: receiver.lat_rad not finite"},
        {{0.1, kNaN, kNaN}, kMet, ok, "invalid input: receiver.lon_rad not finite"},
        {{0.1, 0.1, kInf}, kMet, ok, "invalid input: receiver.height_m not finite"},
        {{-1.6, 9.0, 0.0}, kMet, ok, "invalid input: receiver.lat_rad out of range"},
        {{0.1, 3.15, 0.0}, kMet, ok, "invalid input: receiver.lon_rad out of range"},
        {kRx, {-5.0, 280.0, 0.5}, {{kNaN, 0}, 0, 0}, "invalid input: pressure_hpa not positive"},
        {kRx, kMet, {{kNaN, kNaN}, 0.2, 1.0}, "invalid input: profile.altitude_clamp.min_m not finite"},
        {kRx, kMet, {{0.0, kInf}, 0.2, 1.0}, "invalid input: profile.altitude_clamp.max_m not finite"},
        {kRx, kMet, {{10.0, 0.0}, kNaN, 1.0}, "invalid input: profile.altitude_clamp out of range"},
        {kRx, kMet, {{0.0, 10.0}, kNaN, 1.0}, "invalid input: profile.sea_level_zenith_wet_delay_m not finite"},
        {kRx, kMet, {{0.0, 10.0}, -0.1, kNaN}, "invalid input: profile.sea_level_zenith_wet_delay_m negative"},
        {kRx, kMet, {{0.0, 10.0}, 0.1, kNaN}, "invalid input: profile.wet_scale_height_m not finite"},
        {kRx, kMet, {{0.0, 10.0}, 0.1, 0.0}, "invalid input: profile.wet_scale_height_m not positive"},
    };
    for (const auto& row : rows) {
        const tr::ZenithWetModel model{tr::ZenithWetModel::Profile{row.profile}};
        EXPECT_EQ(refusal(tr::tropo_zenith(model, row.rx, row.met)), row.text);
    }
}

TEST(Niell, CoefficientRowsAndSeasons) {
    // Below 15 degrees the 15 degree averages apply at any season.
    EXPECT_EQ(sa::niell_mapping(0.2, 10.0 * kDeg, 100.0, 20.0), sa::niell_mapping(0.2, 14.9 * kDeg, 100.0, 200.0));
    // From 75 degrees on (also beyond 90, which is not checked here) the last row.
    EXPECT_EQ(sa::niell_mapping(0.2, 80.0 * kDeg, 100.0, 100.0), sa::niell_mapping(0.2, 95.0 * kDeg, 100.0, 100.0));
    // Unlike the band below 15 degrees, the last row keeps its seasonal term, so changing only the
    // day changes the result.
    EXPECT_NE(sa::niell_mapping(0.2, 80.0 * kDeg, 100.0, 100.0), sa::niell_mapping(0.2, 80.0 * kDeg, 100.0, 10.0));
    // The southern hemisphere is half a year out of phase.
    EXPECT_EQ(sa::niell_mapping(0.2, -45.0 * kDeg, 0.0, 28.0), sa::niell_mapping(0.2, 45.0 * kDeg, 0.0, 210.625));
    // Interpolation between rows is continuous at a row latitude.
    const auto at_30 = sa::niell_mapping(0.2, 30.0 * kDeg, 0.0, 50.0);
    // The nearest double below 30 approaches the row from the lower interval. The tolerance leaves
    // room for rounding but would expose a jump between the intervals.
    const auto below_30 = sa::niell_mapping(0.2, std::nextafter(30.0, 0.0) * kDeg, 0.0, 50.0);
    EXPECT_NEAR(at_30.first, below_30.first, 1e-12);
    // The wet factor has no height term; at the zenith both factors are 1.
    EXPECT_EQ(sa::niell_mapping(0.3, 0.7, 0.0, 90.0).second, sa::niell_mapping(0.3, 0.7, 4000.0, 90.0).second);
    EXPECT_EQ(sa::niell_mapping(kHalfPi, 0.7, 0.0, 90.0), std::make_pair(1.0, 1.0));
    // Low elevations map to large factors of the expected size.
    const auto [dry5, wet5] = sa::niell_mapping(5.0 * kDeg, 0.7, 0.0, 90.0);
    // A flat atmosphere would give 1 / sin(5 degrees), about 11.47. Both expected factors are
    // smaller, as they should be for a curved one.
    EXPECT_NEAR(dry5, 10.15, 0.1);
    EXPECT_NEAR(wet5, 10.6, 0.2);
}

TEST(TropoMapping, RefusalsAndVmf1) {
    const tr::TropoMapping niell{tr::TropoMapping::Niell{}};
    const tr::TropoMapping vmf{tr::TropoMapping::Vmf1{0.00121, 0.00058}};
    struct Row {
        tr::TropoMapping mapping;
        Wgs84Geodetic rx;
        Instant epoch;
        double el;
        const char* text;
    };
    auto v = [](double ah, double aw) { return tr::TropoMapping{tr::TropoMapping::Vmf1{ah, aw}}; };
    // Model coefficients are checked first, then elevation, receiver and epoch. With a NaN
    // latitude, elevation 0.05 is still the error reported, and a height of 12000 m is named
    // before a NaN date. The date range applies to the sum of both parts: 1721424.0 + 0.9 is
    // refused, while 1721425.0 passes below.
    const std::vector<Row> rows = {
        {v(kNaN, kNaN), {kNaN, 0, 0}, kEpoch, kNaN, "invalid input: mapping.vmf1.ah not finite"},
        {v(0.0, kNaN), kRx, kEpoch, 0.5, "invalid input: mapping.vmf1.ah not positive"},
        {v(0.001, kInf), kRx, kEpoch, 0.5, "invalid input: mapping.vmf1.aw not finite"},
        {v(0.001, -1.0), kRx, kEpoch, 0.5, "invalid input: mapping.vmf1.aw not positive"},
        {niell, {kNaN, 0, 0}, kEpoch, kNaN, "invalid input: elevation_rad not finite"},
        {niell, {kNaN, 0, 0}, kEpoch, 0.05, "invalid input: elevation_rad below mapping validity"},
        {niell, kRx, kEpoch, 1.6, "invalid input: elevation_rad above mapping validity"},
        {niell, {kNaN, 0, 0}, kEpoch, 0.5, "invalid input: receiver.lat_rad not finite"},
        {niell, {0.1, 0.1, 12000.0}, split(kNaN, 0), 0.5, "invalid input: receiver.height_m outside mapping validity"},
        {niell, {0.1, 0.1, -101.0}, kEpoch, 0.5, "invalid input: receiver.height_m outside mapping validity"},
        {niell, kRx, split(kNaN, 0.0), 0.5, "invalid input: epoch.jd_whole not finite"},
        {niell, kRx, split(2e6, kNaN), 0.5, "invalid input: epoch.fraction not finite"},
        {niell, kRx, split(2e6, 1.5), 0.5, "invalid input: epoch.fraction out of range"},
        {niell, kRx, split(1721424.0, 0.9), 0.5, "invalid input: epoch.julian_date out of range"},
        {niell, kRx, split(5373485.0, 0.5), 0.5, "invalid input: epoch.julian_date out of range"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(refusal(tr::tropo_mapping(row.mapping, row.rx, row.epoch, row.el)), row.text);
    }
    EXPECT_TRUE(tr::tropo_mapping(niell, kRx, split(1721425.0, 0.0), 0.5));
    // A fraction of -1.0 is still in range, whereas 1.5 is refused above.
    EXPECT_TRUE(tr::tropo_mapping(niell, kRx, split(2460001.0, -1.0), 0.5));
    // The split-date limits do not stop a nanosecond count: 2^90 ns, roughly 39 billion years, is
    // accepted. The cast must come before the shift, because shifting a 64-bit integer by 90 is
    // undefined.
    EXPECT_TRUE(tr::tropo_mapping(niell, kRx, Instant{Nanos{static_cast<__int128>(1) << 90}, TimeScale::Tt}, 0.5));
    // Three degrees in radians is accepted; the refused 0.05 is about 2.86 degrees.
    EXPECT_TRUE(tr::tropo_mapping(niell, kRx, kEpoch, 0.05235987755982989));

    // Niell from the epoch's day of year.
    const auto factors = *tr::tropo_mapping(niell, kRx, kEpoch, 0.3);
    // The first day of the year counts as 1, so a quarter day into it is 1.25 and not 0.25.
    const auto direct = sa::niell_mapping(0.3, kRx.lat_rad, kRx.height_m, 1.25);  // 2024-01-01 06:00
    EXPECT_EQ(factors.mapping_dry, direct.first);
    EXPECT_EQ(factors.mapping_wet, direct.second);
    // VMF1 is 1 at the zenith for both parts (the stored wet constant is
    // exactly the continued fraction at sin = 1).
    const auto zenith = *tr::tropo_mapping(vmf, kRx, kEpoch, kHalfPi);
    EXPECT_EQ(zenith.mapping_dry, 1.0);
    EXPECT_EQ(zenith.mapping_wet, 1.0);
    const auto low = *tr::tropo_mapping(vmf, kRx, kEpoch, 5.0 * kDeg);
    const auto low_south = *tr::tropo_mapping(vmf, {-kRx.lat_rad, 0.0, 0.0}, kEpoch, 5.0 * kDeg);
    EXPECT_NEAR(low.mapping_dry, 10.1, 0.2);
    EXPECT_NE(low.mapping_dry, low_south.mapping_dry);
    // Latitude sign, longitude and height all differ between the two receivers, yet the wet factor
    // must stay bit-identical; only the dry one reacts to the receiver.
    EXPECT_EQ(low.mapping_wet, low_south.mapping_wet);
}

TEST(TropoSlant, ZeroBandsClampAndRefusals) {
    const double s = *tr::tropo_slant(kRx, kMet, kEpoch, 0.4);
    const auto zen = *tr::tropo_zenith(tr::ZenithWetModel{tr::ZenithWetModel::Saastamoinen{}}, kRx, kMet);
    const auto map = *tr::tropo_mapping(tr::TropoMapping{tr::TropoMapping::Niell{}}, kRx, kEpoch, 0.4);
    // The default slant is the Saastamoinen zenith delay mapped by Niell. Equality is exact, so
    // regrouping the products or the sum in the implementation could break this through rounding
    // alone.
    EXPECT_EQ(s, zen.zenith_dry_m * map.mapping_dry + zen.zenith_wet_m * map.mapping_wet);
    // Cases that tropo_mapping refuses are handled differently here. A negative elevation or a
    // height of 12000 m gives zero, elevation 2.0 is clamped to the zenith, and 0.05 is computed
    // although it is below the mapping limit.
    EXPECT_EQ(*tr::tropo_slant(kRx, kMet, kEpoch, -0.1), 0.0);
    EXPECT_EQ(*tr::tropo_slant({0.8, 0.2, 12000.0}, kMet, kEpoch, 0.4), 0.0);
    EXPECT_EQ(*tr::tropo_slant(kRx, kMet, kEpoch, 2.0), *tr::tropo_slant(kRx, kMet, kEpoch, kHalfPi));
    EXPECT_TRUE(tr::tropo_slant(kRx, kMet, kEpoch, 0.05));
    EXPECT_EQ(refusal(tr::tropo_slant(kRx, kMet, kEpoch, kNaN)), "invalid input: elevation_rad not finite");
    EXPECT_EQ(refusal(tr::tropo_slant({0.1, kNaN, 0.0}, kMet, kEpoch, 0.4)),
              "invalid input: receiver.lon_rad not finite");
    // This record is built directly and not through Met::make, so the refusal shows that
    // tropo_slant validates the weather itself.
    EXPECT_EQ(refusal(tr::tropo_slant(kRx, tr::Met{1000.0, 0.0, 0.5}, kEpoch, 0.4)),
              "invalid input: temperature_k not positive");
    EXPECT_EQ(refusal(tr::tropo_slant(kRx, kMet, split(1e6, 0.0), 0.4)),
              "invalid input: epoch.julian_date out of range");

    // The unchecked forms: the zero bands, and any mapping.
    EXPECT_EQ(tr::tropo_slant_unchecked({0.8, 0.2, -100.5}, kMet, kEpoch, 0.4), 0.0);
    const tr::TropoMapping vmf{tr::TropoMapping::Vmf1{0.00121, 0.00058}};
    const auto vf = tr::tropo_mapping_unchecked(vmf, kRx, kEpoch, 0.4);
    EXPECT_EQ(tr::tropo_slant_with_mapping_unchecked(vmf, kRx, kMet, kEpoch, 0.4),
              zen.zenith_dry_m * vf.mapping_dry + zen.zenith_wet_m * vf.mapping_wet);
    // The zero band includes the horizon itself, so elevation 0.0 returns zero without dividing by
    // a vanishing sine.
    EXPECT_EQ(tr::tropo_slant_with_mapping_unchecked(vmf, kRx, kMet, kEpoch, 0.0), 0.0);
}

// This form returns a plain number and signals out-of-band input with zero. Height -50 m is
// evaluated as sea level, while -150 m, 10001 m and elevation 0 all give zero.
TEST(RtklibTropmodel, BandsAndForm) {
    const double at_0 = sa::rtklib_tropmodel_m({0.6, 0.0, 0.0}, 0.5, 0.7);
    EXPECT_EQ(sa::rtklib_tropmodel_m({0.6, 0.0, -50.0}, 0.5, 0.7), at_0);
    EXPECT_EQ(sa::rtklib_tropmodel_m({0.6, 0.0, -150.0}, 0.5, 0.7), 0.0);
    EXPECT_EQ(sa::rtklib_tropmodel_m({0.6, 0.0, 10001.0}, 0.5, 0.7), 0.0);
    EXPECT_EQ(sa::rtklib_tropmodel_m({0.6, 0.0, 0.0}, 0.0, 0.7), 0.0);
    // 1 / cos z mapping of the standard-atmosphere zenith delays.
    const double zenith = sa::rtklib_tropmodel_m({0.6, 0.0, 0.0}, kHalfPi, 0.7);
    EXPECT_NEAR(zenith, 2.4, 0.1);
    // The zenith angle is pi/2 minus elevation, so 1 / cos z equals 1 / sin(0.5), about 2.086,
    // turning some 2.4 m into 5.0 m. The small tolerance covers rounding between the two forms.
    EXPECT_NEAR(sa::rtklib_tropmodel_m({0.6, 0.0, 0.0}, 0.5, 0.7), zenith / std::sin(0.5), 1e-9);
}
