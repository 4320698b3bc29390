/*
 * Checks the broadcast ionosphere delay models: Klobuchar, a compact NeQuick G formula and the
 * full NeQuick G integration along a ray. The refusal tables start from a valid input, break one
 * or two fields and compare the error text; where two fields are broken, the expected message
 * shows which check runs first. The numeric tests isolate one factor through a ratio or a geometry
 * that makes the others cancel, and demand exact equality where two entry points must do the same
 * arithmetic. The shared coefficient sets and default inputs feed many tests, so changing one of
 * them moves several expectations.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "astro/math/special.hpp"
#include "ionex/klobuchar.hpp"
#include "ionex/nequick_g.hpp"
#include "ionex/nequick_g_data.hpp"

namespace io = veldrian_core::ionex;
namespace nq = veldrian_core::ionex::nequick_g;
using veldrian_core::astro::time::model::Instant;
using veldrian_core::astro::time::model::JulianDateSplit;
using veldrian_core::astro::time::model::Nanos;
using veldrian_core::frame::Wgs84Geodetic;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// The nearest double to pi/2. Multiplied by 57.29577951308232 it has to give exactly 90 degrees,
// because one test compares the radian and degree entries bit for bit.
constexpr double kHalfPi = 1.5707963267948966;

const io::KlobucharCoefficients kKlob{{1.1176e-8, -7.4506e-9, -5.9605e-8, 1.1921e-7},
                                      {1.1674e5, -2.2938e5, 0.0, 1.9661e5}};

// Turns a result into text so that a table row can compare it directly. A call that unexpectedly
// succeeds gives "value", which matches no refusal message and so shows up as an ordinary
// mismatch.
std::string refusal(const std::expected<double, veldrian_core::error::Error>& r) {
    return r ? std::string("value") : r.error().display();
}

// Arguments that pass every check of the native entry, in degrees, seconds of day and hertz. A
// test changes the fields it is about and leaves the rest valid, so a refusal can be traced to the
// edit.
struct NativeArgs {
    io::KlobucharCoefficients c = kKlob;
    double lat = 40.0, lon = -100.0, az = 210.0, el = 20.0, t = 50700.0, f = 1.57542e9;
};

// Dereferences the result without testing it, so the arguments must be ones the model accepts. The
// delay is for the frequency in a.f, which is L1 only while that field keeps its default.
double native_l1(const NativeArgs& a) {
    return *io::klobuchar_native(a.c, a.lat, a.lon, a.az, a.el, a.t, a.f);
}

}  // namespace

// Pins the order of the checks: alpha, beta, latitude, longitude, azimuth, elevation, time,
// frequency, and last the computed delay. Finiteness and range are checked field by field, so a
// latitude of 90.5 is reported before a longitude that is not a number. Element 0 of a coefficient
// array is named without brackets and the later ones with them. In the last row the frequency is
// positive and passes, but 1.57542e9 / 1e-300 exceeds the largest double, so it is the result that
// is refused.
TEST(Klobuchar, NativeRefusalsInOrder) {
    struct Row {
        std::function<void(NativeArgs&)> edit;
        const char* text;
    };
    const std::vector<Row> rows = {
        {[](NativeArgs& a) { a.c.alpha[0] = kNaN; a.lat = kNaN; }, "invalid input: alpha not finite"},
        {[](NativeArgs& a) { a.c.alpha[2] = kInf; a.c.beta[0] = kNaN; }, "invalid input: alpha[] not finite"},
        {[](NativeArgs& a) { a.c.beta[0] = kNaN; }, "invalid input: beta not finite"},
        {[](NativeArgs& a) { a.c.beta[3] = kNaN; a.lat = kNaN; }, "invalid input: beta[] not finite"},
        {[](NativeArgs& a) { a.lat = kNaN; }, "invalid input: lat_deg not finite"},
        {[](NativeArgs& a) { a.lat = 90.5; a.lon = kNaN; }, "invalid input: lat_deg out of range"},
        {[](NativeArgs& a) { a.lon = kNaN; }, "invalid input: lon_deg not finite"},
        {[](NativeArgs& a) { a.lon = -180.01; }, "invalid input: lon_deg out of range"},
        {[](NativeArgs& a) { a.az = kInf; a.el = -1.0; }, "invalid input: az_deg not finite"},
        {[](NativeArgs& a) { a.el = kNaN; }, "invalid input: el_deg not finite"},
        {[](NativeArgs& a) { a.el = -0.001; }, "invalid input: el_deg out of range"},
        {[](NativeArgs& a) { a.el = 90.001; }, "invalid input: el_deg out of range"},
        {[](NativeArgs& a) { a.t = kNaN; }, "invalid input: t_gps_s not finite"},
        {[](NativeArgs& a) { a.t = 86400.0; }, "invalid input: t_gps_s out of range"},
        {[](NativeArgs& a) { a.t = -1e-9; }, "invalid input: t_gps_s out of range"},
        {[](NativeArgs& a) { a.f = kNaN; }, "invalid input: frequency_hz not finite"},
        {[](NativeArgs& a) { a.f = 0.0; }, "invalid input: frequency_hz not positive"},
        {[](NativeArgs& a) { a.f = 1e-300; }, "invalid input: ionosphere_delay_m not finite"},
    };
    for (const auto& row : rows) {
        // Built afresh for each row, so that one row's broken field cannot cause the next row's
        // refusal.
        NativeArgs a;
        row.edit(a);
        EXPECT_EQ(refusal(io::klobuchar_native(a.c, a.lat, a.lon, a.az, a.el, a.t, a.f)), row.text);
    }
}

TEST(Klobuchar, NightTermAndFloors) {
    NativeArgs a;
    a.c.alpha = {0.0, 0.0, 0.0, 0.0};
    // With no amplitude only the 5 ns term remains, at any local time.
    for (double t : {0.0, 30000.0, 50400.0, 86399.999}) {
        a.t = t;
        // Same inputs as the native call below. The components expose the obliquity factor, from
        // which the expected delay is rebuilt.
        const auto k = io::klobuchar_l1_components(a.c.alpha, a.c.beta, a.lat, a.lon, a.az, a.el, t);
        EXPECT_EQ(k.amplitude_s, 0.0);
        // Exact equality also fixes the order of the products: obliquity times 5e-9 first, then
        // the speed of light. Regrouping them could change the last bit.
        EXPECT_EQ(native_l1(a), k.obliquity * 5e-9 * 299792458.0);
    }
    // All-zero beta gives a computed period of 0, which the model must raise to the 72000 s floor;
    // the period divides the time from the peak, so it may not reach zero.
    const auto zero_beta = io::klobuchar_l1_components(kKlob.alpha, {0, 0, 0, 0}, 10.0, 10.0, 0.0, 30.0, 1000.0);
    EXPECT_EQ(zero_beta.period_s, 72000.0);
    // A high latitude is clamped to 0.416 semicircles before the pierce longitude.
    const auto polar = io::klobuchar_l1_components(kKlob.alpha, kKlob.beta, 80.0, 0.0, 0.0, 60.0, 0.0);
    EXPECT_EQ(polar.phi_i, 0.416);
    // Elevation 0 gives the largest obliquity factor.
    const auto horizon = io::klobuchar_l1_components(kKlob.alpha, kKlob.beta, 0.0, 0.0, 0.0, 0.0, 0.0);
    // The factor is 1 + 16 (0.53 - E)^3 with E in semicircles. At E = 0 that is 1 + 16 * 0.148877
    // = 3.382032. The comparison allows a few units in the last place, since the cube may be
    // multiplied in another order.
    EXPECT_DOUBLE_EQ(horizon.obliquity, 1.0 + 16.0 * 0.53 * 0.53 * 0.53);
}

TEST(Klobuchar, PeakAtFourteenHoursLocalAndWraps) {
    // Receiver on the prime meridian looking straight up: the pierce point is
    // the receiver, so local time equals the given second of day.
    const auto peak = io::klobuchar_l1_components(kKlob.alpha, kKlob.beta, 0.0, 0.0, 0.0, 90.0, 50400.0);
    EXPECT_EQ(peak.phase, 0.0);
    // At phase 0 the cosine is 1, so the whole amplitude is added to the 5 ns night term.
    EXPECT_EQ(peak.l1_delay_s, peak.obliquity * (peak.amplitude_s + 5e-9));
    // 179 degrees east adds 179 / 180 * 43200 = 42960 s. 86000 + 42960 = 128960 runs past the end
    // of the day and must come back as 42560 s.
    const auto east = io::klobuchar_l1_components(kKlob.alpha, kKlob.beta, 0.0, 179.0, 0.0, 90.0, 86000.0);
    EXPECT_GE(east.local_time_s, 0.0);
    EXPECT_LT(east.local_time_s, 86400.0);
    EXPECT_NEAR(east.local_time_s, 86000.0 + 179.0 / 180.0 * 43200.0 - 86400.0, 1e-6);
    // The opposite wrap: 100 - 42960 = -42860 s is negative and must come back as 43540 s.
    const auto west = io::klobuchar_l1_components(kKlob.alpha, kKlob.beta, 0.0, -179.0, 0.0, 90.0, 100.0);
    EXPECT_NEAR(west.local_time_s, 100.0 - 179.0 / 180.0 * 43200.0 + 86400.0, 1e-6);
    NativeArgs a;
    // The last millisecond of the day is still valid input; the refusal table shows that 86400
    // itself is not.
    a.t = 86399.999;
    EXPECT_TRUE(io::klobuchar_native(a.c, a.lat, a.lon, a.az, a.el, a.t, a.f));
}

TEST(Klobuchar, FrequencyScalingIsTheSquaredRatio) {
    NativeArgs a;
    const double l1 = native_l1(a);
    a.f = 1.2276e9;
    // The ratio is 154 / 120 = 1.28333 and its square about 1.6469. Written as ratio * ratio *
    // delay because the exact comparison depends on this grouping. The reference l1 was taken
    // before the frequency was changed.
    EXPECT_EQ(native_l1(a), (1.57542e9 / 1.2276e9) * (1.57542e9 / 1.2276e9) * l1);
    EXPECT_GT(native_l1(a), l1);
}

// The radian entry must convert and then run the same arithmetic as the native one, hence the
// exact comparisons. The receiver height of 120 m has no counterpart in the native call and must
// not affect the delay.
TEST(Klobuchar, InstantEntriesUseTheSecondOfDayAndDegrees) {
    const Wgs84Geodetic receiver{0.7, -1.7, 120.0};
    // J2000 lies at noon: 0 ns gives second of day 43200.
    const Instant nanos{Nanos{0}, veldrian_core::astro::time::TimeScale::Gpst};
    // Elevation comes before azimuth here, while the native entry takes azimuth before elevation.
    // Swapping the two would still give a plausible number, so the test uses different values for
    // them.
    const auto via_instant = io::klobuchar(kKlob, receiver, nanos, kHalfPi, 0.3, 1.57542e9);
    const auto direct = io::klobuchar_native(kKlob, 0.7 * 57.29577951308232, -1.7 * 57.29577951308232,
                                             0.3 * 57.29577951308232, 90.0, 43200.0, 1.57542e9);
    ASSERT_TRUE(via_instant);
    EXPECT_EQ(*via_instant, *direct);
    // Julian date 2451545.0 is noon, so a fraction of 0.25 day means 18:00, second of day 64800. A
    // conversion that took the whole part for midnight would give 21600.
    const Instant split{JulianDateSplit{2451545.0, 0.25}, veldrian_core::astro::time::TimeScale::Gpst};
    const auto six_pm = io::klobuchar(kKlob, receiver, split, 0.5, 0.3, 1.57542e9);
    const auto six_pm_native = io::klobuchar_native(kKlob, 0.7 * 57.29577951308232, -1.7 * 57.29577951308232,
                                                    0.3 * 57.29577951308232, 0.5 * 57.29577951308232, 64800.0,
                                                    1.57542e9);
    EXPECT_EQ(*six_pm, *six_pm_native);
    // The dispatcher with a Klobuchar model is the same computation.
    const io::BroadcastIonoModel model{io::BroadcastIonoModel::Klobuchar{kKlob}};
    EXPECT_EQ(*io::ionosphere_delay(receiver, split, model, 0.5, 0.3, 1.57542e9), *six_pm);
}

// The dispatcher's own checks come before the choice of model, so both models must give the same
// message for the same row. Unlike the native entry, it tests all three receiver components for
// finiteness before any range: a latitude of 0.1 with an infinite longitude and a height that is
// not a number names the longitude. Elevation, azimuth, epoch and frequency follow in that order.
TEST(Klobuchar, DispatcherRefusalsInOrder) {
    const io::BroadcastIonoModel klob{io::BroadcastIonoModel::Klobuchar{kKlob}};
    const io::BroadcastIonoModel galileo{io::BroadcastIonoModel::NequickG{{80.0, 0.3, 0.002}}};
    struct Row {
        Wgs84Geodetic receiver;
        Instant epoch;
        double el, az, f;
        const char* text;
    };
    const Instant ok{JulianDateSplit{2460000.5, 0.3}, veldrian_core::astro::time::TimeScale::Gpst};
    // Builds an epoch from any pair, including values that are not finite, so the refusal has to
    // come from the delay call and not from constructing the instant.
    auto split = [](double w, double f) {
        return Instant{JulianDateSplit{w, f}, veldrian_core::astro::time::TimeScale::Gpst};
    };
    const std::vector<Row> rows = {
        {{kNaN, kNaN, kNaN}, ok, 0.5, 0.1, 1e9, "invalid input: receiver.lat_rad not finite"},
        {{0.1, kInf, kNaN}, ok, 0.5, 0.1, 1e9, "invalid input: receiver.lon_rad not finite"},
        {{0.1, 0.1, kNaN}, ok, 0.5, 0.1, 1e9, "invalid input: receiver.height_m not finite"},
        {{1.6, 4.0, 0.0}, ok, 0.5, 0.1, 1e9, "invalid input: receiver.lat_rad out of range"},
        {{0.1, -3.2, 0.0}, ok, 0.5, 0.1, 1e9, "invalid input: receiver.lon_rad out of range"},
        {{0.1, 0.1, 0.0}, ok, kNaN, kNaN, 1e9, "invalid input: elevation_rad not finite"},
        {{0.1, 0.1, 0.0}, ok, -0.01, 0.1, 1e9, "invalid input: elevation_rad out of range"},
        {{0.1, 0.1, 0.0}, ok, 1.6, 0.1, 1e9, "invalid input: elevation_rad out of range"},
        {{0.1, 0.1, 0.0}, ok, 0.5, kNaN, 0.0, "invalid input: azimuth_rad not finite"},
        {{0.1, 0.1, 0.0}, split(kNaN, kNaN), 0.5, 0.1, 1e9, "invalid input: epoch.jd_whole not finite"},
        {{0.1, 0.1, 0.0}, split(2e6, kInf), 0.5, 0.1, 1e9, "invalid input: epoch.fraction not finite"},
        {{0.1, 0.1, 0.0}, split(2e6, -1.5), 0.5, 0.1, 1e9, "invalid input: epoch.fraction out of range"},
        {{0.1, 0.1, 0.0}, ok, 0.5, 0.1, kNaN, "invalid input: frequency_hz not finite"},
        {{0.1, 0.1, 0.0}, ok, 0.5, 0.1, 0.0, "invalid input: frequency_hz not positive"},
    };
    for (const auto& model : {klob, galileo}) {
        for (const auto& row : rows) {
            EXPECT_EQ(refusal(io::ionosphere_delay(row.receiver, row.epoch, model, row.el, row.az, row.f)), row.text);
        }
    }
    // A fraction of exactly -1 and an instant held as nanoseconds pass.
    const Wgs84Geodetic rx{0.1, 0.1, 0.0};
    // The fraction may be negative: 2460001.0 with -1.0 is a valid way to write 2460000.0. The
    // table shows that -1.5 is refused.
    EXPECT_TRUE(io::ionosphere_delay(rx, split(2460001.0, -1.0), galileo, 0.5, 0.1, 1e9));
    // The cast makes the product a 128-bit one before it is stored as nanoseconds: 800000000 s is
    // 8e17 ns.
    const Instant nanos{Nanos{static_cast<__int128>(800000000) * 1000000000}, veldrian_core::astro::time::TimeScale::Gst};
    EXPECT_TRUE(io::ionosphere_delay(rx, nanos, galileo, 0.5, 0.1, 1e9));
    EXPECT_TRUE(io::ionosphere_delay(rx, nanos, klob, 0.5, 0.1, 1e9));
}

// ------------------------------------------------------------- compact

namespace {

// The high solar activity set, equal to the first coefficients in the benchmark table below.
const io::NequickGCoefficients kAi{236.831641, -0.39362878, 0.00402826613};

// Returned by value so each caller edits its own copy. Each field lies inside its accepted range,
// which leaves a row's edit as the cause of its refusal.
io::NequickGNativeInput compact_input() { return {45.0, 10.0, 30.0, 43200.0, 100.0, 1575.42e6}; }

}  // namespace

// The checks run from the coefficients to latitude, longitude, elevation, time, day and frequency,
// and end with the computed delay. A frequency of 1e-300 is positive and passes its own check; the
// delay then overflows and is refused instead of being returned as infinity.
TEST(NequickCompact, RefusalsInOrder) {
    struct Row {
        std::function<void(io::NequickGCoefficients&, io::NequickGNativeInput&)> edit;
        const char* text;
    };
    using C = io::NequickGCoefficients;
    using I = io::NequickGNativeInput;
    const std::vector<Row> rows = {
        {[](C& c, I& i) { c.ai0 = kNaN; i.lat_deg = kNaN; }, "invalid input: ai0 not finite"},
        {[](C& c, I&) { c.ai1 = kInf; c.ai2 = kNaN; }, "invalid input: ai1 not finite"},
        {[](C& c, I&) { c.ai2 = kNaN; }, "invalid input: ai2 not finite"},
        {[](C&, I& i) { i.lat_deg = kNaN; }, "invalid input: lat_deg not finite"},
        {[](C&, I& i) { i.lat_deg = -90.5; }, "invalid input: lat_deg out of range"},
        {[](C&, I& i) { i.lon_deg = kNaN; }, "invalid input: lon_deg not finite"},
        {[](C&, I& i) { i.lon_deg = 181.0; }, "invalid input: lon_deg out of range"},
        {[](C&, I& i) { i.el_deg = kNaN; }, "invalid input: el_deg not finite"},
        {[](C&, I& i) { i.el_deg = 91.0; }, "invalid input: el_deg out of range"},
        {[](C&, I& i) { i.t_gal_s = kInf; }, "invalid input: t_gal_s not finite"},
        {[](C&, I& i) { i.t_gal_s = 86400.0; }, "invalid input: t_gal_s out of range"},
        {[](C&, I& i) { i.day_of_year = kNaN; }, "invalid input: day_of_year not finite"},
        {[](C&, I& i) { i.day_of_year = 367.0; }, "invalid input: day_of_year out of range"},
        {[](C&, I& i) { i.day_of_year = 0.999; }, "invalid input: day_of_year out of range"},
        {[](C&, I& i) { i.frequency_hz = kNaN; }, "invalid input: frequency_hz not finite"},
        {[](C&, I& i) { i.frequency_hz = -1.0; }, "invalid input: frequency_hz not positive"},
        {[](C&, I& i) { i.frequency_hz = 1e-300; }, "invalid input: ionosphere_delay_m not finite"},
    };
    for (const auto& row : rows) {
        C c = kAi;
        I i = compact_input();
        row.edit(c, i);
        EXPECT_EQ(refusal(io::galileo_nequick_g_native(c, i)), row.text);
    }
    auto in = compact_input();
    // The day may carry a fraction, so the upper bound is an open one at 367: 366.9 is still
    // within the last day of a leap year, while 367.0 is refused.
    in.day_of_year = 366.9;
    EXPECT_TRUE(io::galileo_nequick_g_native(kAi, in));
}

TEST(NequickCompact, FactorsAndLevels) {
    auto in = compact_input();
    // Zero coefficients use the fixed level; a tiny non-zero ai0 does not.
    const double zero = io::galileo_nequick_g_native_unchecked({0, 0, 0}, in);
    const double tiny = io::galileo_nequick_g_native_unchecked({1e-9, 0, 0}, in);
    // Both calls share geometry, time and frequency, so those factors cancel and the ratio of the
    // two ionisation levels remains: 11.0995 / 2.5 = 4.4398. The special level therefore applies
    // to coefficients that are exactly zero, not to small ones.
    EXPECT_NEAR(zero / tiny, 11.0995 / (1e-9 * 0.135 + 2.5), 1e-12);
    // Below 0.1 degrees of elevation the mapping is held at 0.1 degrees.
    in.el_deg = 0.0;
    const double at_zero = io::galileo_nequick_g_native_unchecked(kAi, in);
    in.el_deg = 0.1;
    EXPECT_EQ(at_zero, io::galileo_nequick_g_native_unchecked(kAi, in));
    // Diurnal factor: 1 at 14:00 local, 0.35 at 02:00 (longitude 0).
    in = compact_input();
    // Longitude 0 makes local time equal to the time given, so the hours below can be read
    // directly.
    in.lon_deg = 0.0;
    in.t_gal_s = 14 * 3600.0;
    const double day = io::galileo_nequick_g_native_unchecked(kAi, in);
    in.t_gal_s = 2 * 3600.0;
    EXPECT_NEAR(io::galileo_nequick_g_native_unchecked(kAi, in) / day, 0.35, 1e-12);
    // Seasonal factor peaks at day 172 with 1.08.
    in.t_gal_s = 14 * 3600.0;
    in.day_of_year = 172.0;
    const double summer = io::galileo_nequick_g_native_unchecked(kAi, in);
    // A quarter of a year after the peak, day 263.3125, the seasonal cosine is zero and the factor
    // is 1, which leaves 1.08 as the ratio.
    in.day_of_year = 172.0 + 365.25 / 4.0;
    EXPECT_NEAR(summer / io::galileo_nequick_g_native_unchecked(kAi, in), 1.08, 1e-12);
}

// ---------------------------------------------------------------- full

TEST(NequickProfile, ModifiedDipGrid) {
    // Longitude is the first argument and latitude the second. At the poles, and for a latitude
    // beyond them such as 95, the dip is fixed at plus or minus 90 with no interpolation.
    EXPECT_EQ(nq::modip_degree(10.0, 90.0), 90.0);
    EXPECT_EQ(nq::modip_degree(10.0, 95.0), 90.0);
    EXPECT_EQ(nq::modip_degree(10.0, -90.0), -90.0);
    // The same meridian written in two ways must give identical bits, so the longitude has to be
    // reduced to one turn before any interpolation weight is formed. Latitudes such as -3.3 and
    // 41.7 fall between grid nodes and do use the weights.
    for (double lat : {-60.0, -3.3, 0.0, 41.7}) {
        EXPECT_EQ(nq::modip_degree(0.0, lat), nq::modip_degree(360.0, lat));
        EXPECT_EQ(nq::modip_degree(0.0, lat), nq::modip_degree(720.0, lat));
        EXPECT_EQ(nq::modip_degree(-350.0, lat), nq::modip_degree(10.0, lat));
        EXPECT_EQ(nq::modip_degree(-180.0, lat), nq::modip_degree(180.0, lat));
    }
    // Grid nodes are returned as published; high latitudes have a high dip.
    EXPECT_NEAR(nq::modip_degree(10.0, 5.0), veldrian_core::ionex::nequick_g_data::MODIP_GRID[20][20], 1e-12);
    EXPECT_GT(nq::modip_degree(0.0, 70.0), 60.0);
    EXPECT_LT(nq::modip_degree(0.0, -70.0), -60.0);
}

TEST(NequickProfile, LogarithmIsCorrectlyRounded) {
    // Checked against the extended-precision logarithm rounded to double,
    // wherever that reference is itself clear of a rounding boundary.
    if (std::numeric_limits<long double>::digits < 64) GTEST_SKIP() << "no extended precision here";
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    int compared = 0;
    for (int i = 0; i < 20000; ++i) {
        double x = 0.0;
        // Spreads the arguments evenly over four regimes. The last draws a mantissa from 0.5 to 1
        // and an exponent from -1000 to 999, which covers most of the range of a double.
        switch (i % 4) {
            // The small offset keeps the argument above zero, since the generator can return 0 and
            // the logarithm would then be infinite.
            case 0: x = u(rng) + 1e-300; break;                       // cos of the zenith angle
            case 1: x = 1.0 + 500.0 * u(rng); break;                  // foF2 squared, M(3000)F2
            case 2: x = 1.0 + 1e-7 * (u(rng) - 0.5); break;           // next to 1
            default: x = std::ldexp(0.5 + 0.5 * u(rng), static_cast<int>(rng() % 2000) - 1000);
        }
        const long double ref = logl(static_cast<long double>(x));
        const double rounded = static_cast<double>(ref);
        const long double err = std::fabs(ref - static_cast<long double>(rounded));
        const long double half_ulp = std::fabs(static_cast<long double>(std::nextafter(rounded, 0.0)) - rounded) / 2;
        // err says how far the reference lies from the chosen double and half_ulp how far away the
        // rounding boundary is. If the gap between them is smaller than about three units of the
        // reference's own precision, its error could put the true value on the other side, so the
        // sample proves nothing and is left out.
        if (half_ulp - err < std::fabs(ref) * 3e-19L) continue;
        ++compared;
        EXPECT_EQ(nq::profile_log(x), rounded) << std::hexfloat << x;
    }
    // Ensures that the skips above stay rare; without it the test would pass even if nearly every
    // sample had been left out.
    EXPECT_GT(compared, 19000);
    // Exact cases and the special values of the portable logarithm.
    EXPECT_EQ(nq::profile_log(std::ldexp(1.0, 40)), veldrian_core::astro::math::special::portable_log(std::ldexp(1.0, 40)));
    EXPECT_EQ(nq::profile_log(1.0), 0.0);
    // A value that is not a number compares unequal to itself, so this case needs isnan and cannot
    // use EXPECT_EQ.
    EXPECT_TRUE(std::isnan(nq::profile_log(-1.0)));
    EXPECT_EQ(nq::profile_log(0.0), -kInf);
}

TEST(NequickProfile, DensityBranchesJoin) {
    const auto model = nq::NequickModel::build(kAi, 30.0, 12.0, 4);
    const auto p = model.profile_at(nq::Point::from_degrees(10.0, 40.0));
    EXPECT_GT(p.hm_f2, 200.0);
    EXPECT_LT(p.hm_f2, 500.0);
    // The Chapman-type decay below 100 km meets the layer sum at 100 km.
    EXPECT_NEAR(nq::bottom_side(p, 100.0 - 1e-9), nq::bottom_side(p, 100.0), 1e-6 * nq::bottom_side(p, 100.0));
    EXPECT_LT(nq::bottom_side(p, 80.0), nq::bottom_side(p, 100.0));
    // The topside starts from the peak and decays; far above it is 4 N / 5.5406e34.
    const double peak = nq::bottom_side(p, p.hm_f2);
    EXPECT_NEAR(nq::top_side(p, p.hm_f2 + 1e-9), peak, 1e-6 * peak);
    EXPECT_LT(nq::top_side(p, 1000.0), nq::top_side(p, 600.0));
    EXPECT_EQ(nq::top_side(p, 1e7), 4.0 * peak / 5.5406e34);
}

namespace {

// One row of the benchmark table: coefficients, month, universal time in hours, then station and
// satellite as longitude, latitude and height in metres, and the expected content. Station
// longitudes run up to 360 while satellite longitudes may be negative; both forms must be
// accepted.
struct BenchmarkCase {
    double ai0, ai1, ai2;
    int month;
    double ut, lon1, lat1, h1, lon2, lat2, h2, stec;
};

// Published reference cases of the Galileo NeQuick G algorithm (high, medium
// and low solar activity, four months; the last two are limb rays crossing
// their perigee).
const BenchmarkCase kBenchmark[] = {
    {236.831641, -0.39362878, 0.00402826613, 4, 0, 297.66, 82.49, 78.11, 8.23, 54.29, 20281546.18, 20.40224},
    {236.831641, -0.39362878, 0.00402826613, 4, 0, 297.66, 82.49, 78.11, -158.03, 24.05, 20275295.43, 53.44495},
    {236.831641, -0.39362878, 0.00402826613, 4, 4, 297.66, 82.49, 78.11, -85.72, 53.69, 20544786.65, 18.77379},
    {236.831641, -0.39362878, 0.00402826613, 4, 0, 297.66, 82.49, 78.11, -30.86, 41.04, 19953770.93, 25.90520},
    {236.831641, -0.39362878, 0.00402826613, 7, 0, 307.19, 5.25, -25.76, -99.26, 34.47, 20275286.46, 109.52673},
    {121.129893, 0.351254133, 0.0134635348, 4, 0, 40.19, -3.00, -23.32, 76.65, -41.43, 20157673.93, 18.26001},
    {121.129893, 0.351254133, 0.0134635348, 4, 0, 40.19, -3.00, -23.32, -13.11, -4.67, 20194168.22, 35.83117},
    {121.129893, 0.351254133, 0.0134635348, 9, 4, 115.89, -31.80, 12.78, 107.19, -10.65, 19943685.24, 38.30557},
    {2.580271, 0.127628236, 0.0252748384, 4, 0, 141.13, 39.14, 117.00, 165.14, -13.93, 20181976.50, 36.44498},
    {2.580271, 0.127628236, 0.0252748384, 4, 12, 204.54, 19.80, 3754.69, -146.53, 22.03, 20069033.97, 0.63909},
    {2.580271, 0.127628236, 0.0252748384, 1, 0, 141.13, 39.14, 117.00, 165.14, -13.93, 20181976.50, 30.31351},
    {236.831641, -0.39362878, 0.00402826613, 3, 12, -20.0, 0.0, 700000.0, 20.0, 0.0, 700000.0, 903.55482},
    {236.831641, -0.39362878, 0.00402826613, 3, 12, -24.75, 0.0, 700000.0, 24.75, 0.0, 700000.0, 590.61818},
};

}  // namespace

TEST(NequickFull, PublishedBenchmarkCases) {
    for (const auto& b : kBenchmark) {
        // The order is time, then longitude before latitude for both ends, with the month last.
        // The cast is needed because braces do not allow an int variable to narrow to eight bits.
        const nq::NequickGInput in{b.ut, b.lon1, b.lat1, b.h1, b.lon2, b.lat2, b.h2,
                                   static_cast<std::uint8_t>(b.month)};
        const auto stec = nq::nequick_g_stec_tecu({b.ai0, b.ai1, b.ai2}, in);
        // Stops the test before a failed result is dereferenced, and prints the refusal.
        ASSERT_TRUE(stec) << stec.error().display();
        EXPECT_NEAR(*stec, b.stec, 1e-3) << b.lon2 << " " << b.lat2;
    }
}

// Here every number is tested for finiteness before any range, so a height that is not a number
// wins over month 13. Among the ranges the month comes first, then the time, then the station and
// satellite latitudes. In the through-the-Earth row the satellite sits at the antipode of the
// station, 45 N 10 E against 45 S 190 E, so the ray passes through the centre.
TEST(NequickFull, RefusalsInOrder) {
    const nq::NequickGInput good{12.0, 10.0, 45.0, 100.0, 20.0, 30.0, 20200000.0, 6};
    struct Row {
        std::function<void(io::NequickGCoefficients&, nq::NequickGInput&)> edit;
        const char* text;
    };
    using C = io::NequickGCoefficients;
    using I = nq::NequickGInput;
    const std::vector<Row> rows = {
        {[](C& c, I& i) { c.ai0 = kNaN; i.month = 0; }, "invalid input: ai0 not finite"},
        {[](C& c, I&) { c.ai1 = kNaN; }, "invalid input: ai1 not finite"},
        {[](C& c, I&) { c.ai2 = kInf; }, "invalid input: ai2 not finite"},
        {[](C&, I& i) { i.utc_hours = kNaN; i.station_lon_deg = kNaN; }, "invalid input: utc_hours not finite"},
        {[](C&, I& i) { i.station_lon_deg = kNaN; }, "invalid input: station_lon_deg not finite"},
        {[](C&, I& i) { i.station_lat_deg = kNaN; }, "invalid input: station_lat_deg not finite"},
        {[](C&, I& i) { i.station_height_m = kInf; }, "invalid input: station_height_m not finite"},
        {[](C&, I& i) { i.satellite_lon_deg = kNaN; }, "invalid input: satellite_lon_deg not finite"},
        {[](C&, I& i) { i.satellite_lat_deg = kNaN; }, "invalid input: satellite_lat_deg not finite"},
        {[](C&, I& i) { i.satellite_height_m = kNaN; i.month = 13; }, "invalid input: satellite_height_m not finite"},
        {[](C&, I& i) { i.month = 0; i.utc_hours = 25.0; }, "invalid input: month out of range"},
        {[](C&, I& i) { i.month = 13; }, "invalid input: month out of range"},
        {[](C&, I& i) { i.utc_hours = -0.1; i.station_lat_deg = 91.0; }, "invalid input: utc_hours out of range"},
        {[](C&, I& i) { i.station_lat_deg = 91.0; }, "invalid input: station_lat_deg out of range"},
        {[](C&, I& i) { i.satellite_lat_deg = -91.0; }, "invalid input: satellite_lat_deg out of range"},
        // A satellite far below the station's horizon seen through the Earth.
        {[](C&, I& i) { i.satellite_lat_deg = -45.0; i.satellite_lon_deg = 190.0; },
         "invalid input: nequick_g_ray line of sight below the surface"},
        // An infinite ray end is refused at once.
        {[](C&, I& i) { i.satellite_height_m = 1e300; }, "invalid input: nequick_g_stec_tecu not finite"},
    };
    for (const auto& row : rows) {
        C c = kAi;
        I i = good;
        row.edit(c, i);
        EXPECT_EQ(refusal(nq::nequick_g_stec_tecu(c, i)), row.text);
    }
    I noon = good;
    // 24.0 hours is accepted as the end of the day, unlike the compact model, whose seconds of day
    // stop short of 86400.
    noon.utc_hours = 24.0;
    EXPECT_TRUE(nq::nequick_g_stec_tecu(kAi, noon));
    // A value that is not a number also gets the "not positive" text here, whereas the other
    // entries report it as not finite.
    for (double f : {0.0, kNaN, -1.0}) {
        I bad = good;
        bad.month = 0;  // the frequency is checked before anything else
        EXPECT_EQ(refusal(nq::nequick_g_delay_m(kAi, bad, f)), "invalid input: frequency_hz not positive");
    }
    const double stec = *nq::nequick_g_stec_tecu(kAi, good);
    // 4.03e17 is 40.3 times the 1e16 electrons per square metre in one TECU. At this frequency a
    // TECU delays the signal by about 0.162 m.
    EXPECT_EQ(*nq::nequick_g_delay_m(kAi, good, 1575.42e6), 4.03e17 / (1575.42e6 * 1575.42e6) * stec);
    // The square of 1e-150 is 1e-300, still a valid double, but 4.03e17 divided by it overflows.
    // The content itself is fine, so the message names the delay.
    EXPECT_EQ(refusal(nq::nequick_g_delay_m(kAi, good, 1e-150)), "invalid input: nequick_g_delay_m not finite");
}

TEST(NequickFull, EdgeRays) {
    const nq::NequickGInput zenith{12.0, 10.0, 45.0, 100.0, 10.0, 45.0, 20200000.0, 6};
    const double vertical = *nq::nequick_g_stec_tecu(kAi, zenith);
    EXPECT_GT(vertical, 1.0);
    // Just beyond the 1e-5 degree vertical test the slant ray gives nearly
    // the same content.
    nq::NequickGInput off = zenith;
    off.satellite_lat_deg += 2e-5;
    EXPECT_NEAR(*nq::nequick_g_stec_tecu(kAi, off), vertical, 1e-3 * vertical);
    // The same longitude written another turn round is the same ray.
    off = zenith;
    // Satellite at 370 degrees and station at -350: the ends are two turns apart as written and
    // must still be recognised as one vertical.
    off.satellite_lon_deg += 360.0;
    off.station_lon_deg -= 360.0;
    EXPECT_EQ(*nq::nequick_g_stec_tecu(kAi, off), vertical);
    // A station below the ellipsoid integrates from height 0.
    nq::NequickGInput low = zenith;
    low.station_height_m = -300.0;
    nq::NequickGInput sea = zenith;
    sea.station_height_m = 0.0;
    EXPECT_EQ(*nq::nequick_g_stec_tecu(kAi, low), *nq::nequick_g_stec_tecu(kAi, sea));
    // Slightly off the zenith, with a perigee within 0.1 km of the Earth's
    // centre: integrated as the vertical above the station.
    nq::NequickGInput near_zenith = zenith;
    // The offset is above the 1e-5 degree test, yet the line passes only about 15 m from the
    // Earth's centre: 6371 km times a zenith angle of about 2.3e-6 rad. Exact equality shows that
    // the vertical integration was used.
    near_zenith.satellite_lat_deg += 1e-4;
    EXPECT_EQ(*nq::nequick_g_stec_tecu(kAi, near_zenith), vertical);
    // A satellite below an elevated station (occultation geometry): the
    // content between them is positive, and equal whichever end is which.
    const nq::NequickGInput down{12.0, 0.0, 0.0, 2000000.0, 15.0, 0.0, 1500000.0, 6};
    const nq::NequickGInput up{12.0, 15.0, 0.0, 1500000.0, 0.0, 0.0, 2000000.0, 6};
    const double d = *nq::nequick_g_stec_tecu(kAi, down);
    const double u = *nq::nequick_g_stec_tecu(kAi, up);
    EXPECT_GT(d, 0.0);
    // The integration starts from the other end, so the two results are not bit-identical; one per
    // cent allows for that.
    EXPECT_NEAR(d, u, 1e-2 * u);
}
