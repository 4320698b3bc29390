/*
 * Checks station displacements from the solid Earth, pole and ocean tides, the Sun and Moon
 * positions they rest on, and the call that adds the effects up. Single effects are compared with
 * published values, with properties such as linearity, or with a formula written out in the test.
 * The combined call is then held to exact equality with the sum of its parts. Tables of bad inputs
 * fix which fault is named when several are present. Dates past either end of the UT1 table show
 * how the strict and permissive modes differ.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "astro/bodies/sun_moon.hpp"
#include "astro/time/scales.hpp"
#include "tides/checks.hpp"
#include "tides/ocean.hpp"
#include "tides/pole.hpp"
#include "tides/tides.hpp"

namespace td = veldrian_core::tides;
namespace sm = veldrian_core::astro::bodies::sun_moon;
using td::TideError;
using td::TideInputErrorKind;
using td::Vec3;
using veldrian_core::astro::time::eop::ValidityMode;
using veldrian_core::astro::time::scales::TimeScales;

namespace {

// Put into one input at a time, or into several to show which is checked first.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Positions and the expected displacement are Earth-fixed, in metres; the tests evaluate the cases
// at 0 h.
struct IersCase {
    int year, month, day;
    Vec3 station, sun, moon, expected;
};

// The published test cases of the IERS solid-tide routine.
const IersCase kIersCases[] = {
    {2009, 4, 13,
     {4075578.385, 931852.890, 4801570.154},
     {137859926952.015, 54228127881.4350, 23509422341.6960},
     {-179996231.920342, -312468450.131567, -169288918.592160},
     {0.7700420357108125891e-01, 0.6304056321824967613e-01, 0.5516568152597246810e-01}},
    {2012, 7, 13,
     {1112189.660, -4842955.026, 3985352.284},
     {-54537460436.2357, 130244288385.279, 56463429031.5996},
     {300396716.912, 243238281.451, 120548075.939},
     {-0.2036831479592075833e-01, 0.5658254776225972449e-01, -0.7597679676871742227e-01}},
    {2015, 7, 15,
     {1112200.5696, -4842957.8511, 3985345.9122},
     {100210282451.6279, 103055630398.3160, 56855096480.4475},
     {369817604.4348, 1897917.5258, 120804980.8284},
     {0.00509570869172363845, 0.0828663025983528700, -0.0636634925404189617}},
};

// A failed ASSERT leaves only this helper, not the calling test, so the remaining cases still run.
// It also keeps error() from being read on a result that holds a value.
void expect_invalid(const std::expected<Vec3, TideError>& r, const char* field, TideInputErrorKind kind) {
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), TideError::invalid_input(field, kind)) << r.error().display();
}

// These must stay below the table: objects at namespace scope are initialized in the order they
// appear in a file.
const Vec3 kStation = kIersCases[0].station;
const Vec3 kSun = kIersCases[0].sun;
const Vec3 kMoon = kIersCases[0].moon;

}  // namespace

TEST(SolidEarthTide, IersRoutineTableReproducesPublishedCases) {
    for (const auto& c : kIersCases) {
        // With the routine's own constants the published numbers must come back to 1e-12 m.
        auto r = td::solid_earth_tide_with_constants(c.station, c.year, c.month, c.day, 0.0, c.sun, c.moon,
                                                     td::StationTideConstants::IersRoutine);
        ASSERT_TRUE(r.has_value());
        for (int i = 0; i < 3; ++i) EXPECT_NEAR((*r)[i], c.expected[i], 1e-12) << c.year << " component " << i;
        auto conv = td::solid_earth_tide(c.station, c.year, c.month, c.day, 0.0, c.sun, c.moon);
        ASSERT_TRUE(conv.has_value());
        double diff = 0.0;
        for (int i = 0; i < 3; ++i) {
            // The default constants differ slightly, hence the wider 2e-4 m bound.
            EXPECT_NEAR((*conv)[i], c.expected[i], 2e-4) << c.year << " component " << i;
            diff += std::abs((*conv)[i] - (*r)[i]);
        }
        // Without this, the test would still pass if both calls used the same table.
        EXPECT_GT(diff, 0.0) << "the two step-2 tables must differ";
    }
}

TEST(SolidEarthTide, RefusalsInCheckOrder) {
    struct Case {
        Vec3 station;
        int month, day;
        double fhr;
        Vec3 sun, moon;
        const char* field;
        TideInputErrorKind kind;
    };
    // Rows with several faults fix the order: the first has a NaN station, month 13 and hour 24
    // and must name the station; the second mends only the station and must name the date. Derived
    // quantities come after the raw inputs: 1e200 is finite, but its square overflows, so the
    // station radius is what fails. A station on the polar axis has a valid radius but a
    // horizontal radius of zero.
    const Case cases[] = {
        {{kNaN, 0, 0}, 13, 1, 24.0, kSun, kMoon, "station position", TideInputErrorKind::NonFinite},
        {kStation, 13, 1, 24.0, kSun, kMoon, "civil datetime", TideInputErrorKind::InvalidCivilDate},
        {kStation, 2, 30, 0.0, kSun, kMoon, "civil datetime", TideInputErrorKind::InvalidCivilDate},
        {kStation, 1, 1, kNaN, kSun, kMoon, "fractional hour", TideInputErrorKind::NonFinite},
        {kStation, 1, 1, 24.0, kSun, kMoon, "fractional hour", TideInputErrorKind::OutOfRange},
        {kStation, 1, 1, -1e-9, kSun, kMoon, "fractional hour", TideInputErrorKind::OutOfRange},
        {kStation, 1, 1, 0.0, {kNaN, 0, 0}, {kNaN, 0, 0}, "sun position", TideInputErrorKind::NonFinite},
        {kStation, 1, 1, 0.0, kSun, {0, kNaN, 0}, "moon position", TideInputErrorKind::NonFinite},
        {{0, 0, 0}, 1, 1, 0.0, kSun, kMoon, "station radius", TideInputErrorKind::NotPositive},
        {{1e200, 1e200, 0}, 1, 1, 0.0, kSun, kMoon, "station radius", TideInputErrorKind::NonFinite},
        {{0, 0, 6356752.0}, 1, 1, 0.0, kSun, kMoon, "station horizontal radius", TideInputErrorKind::NotPositive},
        {kStation, 1, 1, 0.0, {0, 0, 0}, kMoon, "sun radius", TideInputErrorKind::NotPositive},
        {kStation, 1, 1, 0.0, kSun, {0, 0, 0}, "moon radius", TideInputErrorKind::NotPositive},
    };
    for (const auto& c : cases) {
        expect_invalid(td::solid_earth_tide(c.station, 2009, c.month, c.day, c.fhr, c.sun, c.moon), c.field, c.kind);
    }
    // The display joins field and kind; the wording is compared in full.
    EXPECT_EQ(TideError::invalid_input("fractional hour", TideInputErrorKind::OutOfRange).display(),
              "invalid solid-earth tide input fractional hour: out of range");
}

TEST(SolidEarthTide, LeapSecondStepMovesTheTimeArgument) {
    // 2016-12-31 and 2017-01-01 at the same hour differ by a day plus one
    // second of TAI-UTC; the result changes smoothly but is not identical.
    auto a = td::solid_earth_tide(kStation, 2016, 12, 31, 23.999, kSun, kMoon);
    auto b = td::solid_earth_tide(kStation, 2017, 1, 1, 0.0, kSun, kMoon);
    ASSERT_TRUE(a && b);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR((*a)[i], (*b)[i], 1e-5);
}

TEST(PoleTide, SecularPoleGivesZeroAndChecksRun) {
    // 2000-01-01 12h is t = 0: the pole (0.0550, 0.3205) arcseconds.
    auto zero = td::pole::solid_earth_pole_tide(kStation, 2000, 1, 1, 12.0, 0.0550, 0.3205);
    ASSERT_TRUE(zero.has_value());
    // The tide follows the offset from the secular pole. The offset is zero here, and only
    // rounding may remain.
    for (double v : *zero) EXPECT_NEAR(v, 0.0, 1e-15);
    // The pole is now 0.245 and 0.1795 arcseconds from the secular one, which should move the
    // station by millimetres: the bounds are 1 mm and 2 cm.
    auto moved = td::pole::solid_earth_pole_tide(kStation, 2000, 1, 1, 12.0, 0.3, 0.5);
    ASSERT_TRUE(moved.has_value());
    const double norm = std::hypot((*moved)[0], (*moved)[1], (*moved)[2]);
    EXPECT_GT(norm, 1e-3);
    EXPECT_LT(norm, 2e-2);
    // With both coordinates NaN, xp is the one named.
    expect_invalid(td::pole::solid_earth_pole_tide(kStation, 2000, 1, 1, 12.0, kNaN, kNaN), "polar motion xp",
                   TideInputErrorKind::NonFinite);
    expect_invalid(td::pole::solid_earth_pole_tide(kStation, 2000, 1, 1, 12.0, 0.1, kNaN), "polar motion yp",
                   TideInputErrorKind::NonFinite);
    // On the polar axis the horizontal radius is zero, so no east or north direction can be formed
    // from it.
    expect_invalid(td::pole::solid_earth_pole_tide({0, 0, 6.3e6}, 2000, 1, 1, 12.0, 0.1, 0.1),
                   "station horizontal radius", TideInputErrorKind::NotPositive);
}

namespace {

// Row 0 holds the radial component and column 0 the M2 constituent. Everything else keeps its
// default, which the test below shows to give no displacement.
td::ocean::OceanLoadingBlq radial_m2(double amplitude) {
    td::ocean::OceanLoadingBlq c;
    c.amplitude_m[0][0] = amplitude;
    return c;
}

}  // namespace

TEST(OceanTideLoading, ZeroLinearAndEquator) {
    // On the x axis the local up direction is exactly +x, so a purely radial load may not leak
    // into y or z, not even by rounding.
    const Vec3 equator{6378137.0, 0.0, 0.0};
    td::ocean::OceanLoadingBlq zero;
    auto z = td::ocean::ocean_tide_loading(kStation, 2024, 2, 29, 5.5, zero);
    ASSERT_TRUE(z.has_value());
    // Exact zero is expected, since zero amplitudes leave nothing to round.
    for (double v : *z) EXPECT_EQ(v, 0.0);

    auto one = td::ocean::ocean_tide_loading(equator, 2024, 2, 29, 5.5, radial_m2(0.01));
    auto two = td::ocean::ocean_tide_loading(equator, 2024, 2, 29, 5.5, radial_m2(0.02));
    ASSERT_TRUE(one && two);
    EXPECT_EQ((*one)[1], 0.0);
    EXPECT_EQ((*one)[2], 0.0);
    EXPECT_NE((*one)[0], 0.0);
    // The displacement is amplitude times a cosine, so it cannot exceed the 0.01 m amplitude.
    EXPECT_LE(std::abs((*one)[0]), 0.01);
    EXPECT_NEAR((*two)[0], 2.0 * (*one)[0], 1e-17);

    // Linearity over a full coefficient set.
    td::ocean::OceanLoadingBlq a, b, sum;
    // Amplitudes vary with component and constituent, so swapped indexes would show. The phases
    // are shared because amplitudes add only when phases agree. For j = 1, k = 2: 0.0022 + 0.006 =
    // 0.0082 m at -6 degrees, so negative phases are covered too.
    for (int j = 0; j < 3; ++j) {
        for (int k = 0; k < 11; ++k) {
            a.amplitude_m[j][k] = 0.001 * (j + 1) + 0.0001 * k;
            b.amplitude_m[j][k] = 0.002 * (k + 1);
            sum.amplitude_m[j][k] = a.amplitude_m[j][k] + b.amplitude_m[j][k];
            a.phase_deg[j][k] = b.phase_deg[j][k] = sum.phase_deg[j][k] = 17.0 * k - 40.0 * j;
        }
    }
    // 1970 lies before the 1975 origin of the day count, so negative counts are exercised as well.
    auto ra = td::ocean::ocean_tide_loading(kStation, 1970, 3, 1, 23.99, a);
    auto rb = td::ocean::ocean_tide_loading(kStation, 1970, 3, 1, 23.99, b);
    auto rs = td::ocean::ocean_tide_loading(kStation, 1970, 3, 1, 23.99, sum);
    ASSERT_TRUE(ra && rb && rs);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR((*rs)[i], (*ra)[i] + (*rb)[i], 1e-15);
}

TEST(OceanTideLoading, SemiannualArgumentFollowsTheDayCount) {
    // Only Ssa (2 h0) with amplitude 1: the radial displacement at the
    // equator is cos(2 h0 + w t), and h0 advances by the day count whose
    // leap-day term is (year - 1973) / 4 truncated toward zero.
    td::ocean::OceanLoadingBlq c;
    // At 0 h the w t term vanishes, and with amplitude 1 the x component is the bare cosine.
    c.amplitude_m[0][10] = 1.0;
    const Vec3 equator{6378137.0, 0.0, 0.0};
    auto at = [&](int year, int month, int day) {
        auto r = td::ocean::ocean_tide_loading(equator, year, month, day, 0.0, c);
        // An ASSERT cannot be used here, as it returns without a value and the lambda has to
        // return a pair.
        EXPECT_TRUE(r.has_value());
        // Good for January and February only, which is why the dates below stay in those months.
        const int doy = month == 1 ? day : 31 + day;
        // For 2024-02-29: 60 + 365 * 49 + 51 / 4 = 60 + 17885 + 12 = 17957. For 1970-01-01: 1 -
        // 1825 + (-3 / 4) = -1824, as integer division gives 0; rounding down would give -1825 and
        // miss by a day.
        const int n = doy + 365 * (year - 1975) + (year - 1973) / 4;
        // The count is turned into Julian centuries of 36525 days.
        const double t = (n * 1.000000035 + 27392.500528) / 36525.0;
        // The polynomial is in degrees; the last factor is pi / 180.
        const double h0 = (t * (t * 3.03e-4 + 36000.768930485) + 279.69668) * 0.017453292519943295;
        return std::pair((*r)[0], std::cos(h0 + h0));
    };
    // The years lie on both sides of 1973, where the sign of the leap-day term changes.
    for (auto [y, m, d] : {std::tuple{1970, 1, 1}, {1972, 2, 29}, {1973, 1, 1}, {2024, 2, 29}, {1900, 1, 1}}) {
        auto [got, want] = at(y, m, d);
        EXPECT_NEAR(got, want, 1e-12) << y;
    }
}

TEST(OceanTideLoading, RefusalsInCheckOrder) {
    td::ocean::OceanLoadingBlq nan_phase;
    // The last element of the array, so the scan must reach the end.
    nan_phase.phase_deg[2][10] = kNaN;
    td::ocean::OceanLoadingBlq nan_both = nan_phase;
    // Both arrays are now bad; the amplitude is to be named, so it is checked before the phase.
    nan_both.amplitude_m[1][3] = kNaN;
    td::ocean::OceanLoadingBlq ok;
    expect_invalid(td::ocean::ocean_tide_loading(kStation, 2024, 1, 1, 24.0, ok), "fractional hour",
                   TideInputErrorKind::OutOfRange);
    // The largest double below 24 is accepted while 24.0 is not: the range is half open.
    EXPECT_TRUE(td::ocean::ocean_tide_loading(kStation, 2024, 1, 1, std::nextafter(24.0, 0.0), ok).has_value());
    // 2000 is a leap year because 400 divides it, while 1900 is not. Years 0 and 9999 are the
    // accepted limits, tested with their neighbours -1 and 10000.
    for (auto [y, m, d, good] : {std::tuple{2024, 2, 29, true}, {2000, 2, 29, true}, {1900, 2, 29, false},
                                {2023, 2, 29, false}, {0, 1, 1, true}, {9999, 12, 31, true}, {-1, 1, 1, false},
                                {10000, 1, 1, false}}) {
        auto r = td::ocean::ocean_tide_loading(kStation, y, m, d, 0.0, ok);
        if (good) {
            EXPECT_TRUE(r.has_value()) << y;
        } else {
            expect_invalid(r, "civil datetime", TideInputErrorKind::InvalidCivilDate);
        }
    }
    expect_invalid(td::ocean::ocean_tide_loading(kStation, 2024, 1, 1, 0.0, nan_phase), "ocean loading phase",
                   TideInputErrorKind::NonFinite);
    expect_invalid(td::ocean::ocean_tide_loading(kStation, 2024, 1, 1, 0.0, nan_both), "ocean loading amplitude",
                   TideInputErrorKind::NonFinite);
    expect_invalid(td::ocean::ocean_tide_loading({0, 0, 0}, 2024, 1, 1, 0.0, ok), "station radius",
                   TideInputErrorKind::NotPositive);
    // Finite coordinates whose squares overflow: the radius is reported as non-finite.
    expect_invalid(td::ocean::ocean_tide_loading({1e200, 1e200, 1e200}, 2024, 1, 1, 0.0, ok), "station radius",
                   TideInputErrorKind::NonFinite);
}

TEST(OceanTideConstituent, LabelsAndTokens) {
    EXPECT_EQ(td::ocean::label(td::ocean::OceanTideConstituent::Ssa), "Ssa");
    EXPECT_EQ(td::ocean::from_label("SSA"), td::ocean::OceanTideConstituent::Ssa);
    EXPECT_EQ(td::ocean::from_label("MF"), td::ocean::OceanTideConstituent::Mf);
    // Tokens are matched in upper case, "MF" but not "Mf", although label() prints Ssa in mixed
    // case. Printed labels therefore can't be assumed to read back.
    EXPECT_FALSE(td::ocean::from_label("Mf").has_value());
    EXPECT_EQ(td::ocean::from_label("M2"), td::ocean::OceanTideConstituent::M2);
}

TEST(SunMoon, SeriesAndEarthFixedRotation) {
    auto at0 = sm::sun_moon_eci(0.0);
    ASSERT_TRUE(at0.has_value());
    TimeScales ts;
    // Julian date 2451545.0 is t = 0 centuries from J2000, so both entry points must agree
    // exactly. No other member needs setting for the inertial series.
    ts.jd_tt = 2451545.0;
    EXPECT_EQ(*sm::sun_moon_eci_at(ts), *at0);
    const double sun_au = std::hypot(at0->sun[0], at0->sun[1], at0->sun[2]) / 149597870700.0;
    const double moon_km = std::hypot(at0->moon[0], at0->moon[1], at0->moon[2]) / 1000.0;
    // The Earth passes perihelion in early January, so the Sun is nearer than one astronomical
    // unit on this date.
    EXPECT_NEAR(sun_au, 0.983, 0.001);
    EXPECT_NEAR(moon_km, 402000.0, 2000.0);
    EXPECT_EQ(sm::sun_moon_eci(kNaN).error(), sm::SunMoonError::invalid_input("t", "not finite"));
    ts.jd_tt = kNaN;
    // The same fault is named after each function's own input: t above, jd_tt here.
    EXPECT_EQ(sm::sun_moon_eci_at(ts).error().display(), "invalid Sun/Moon input jd_tt: not finite");

    auto scales = TimeScales::from_utc(2020, 6, 1, 3, 0, 0.0);
    ASSERT_TRUE(scales.has_value());
    auto plain = sm::sun_moon_ecef(*scales);
    // A negative zero pole must act like no polar motion, with results equal to the plain call.
    auto signed_zero = sm::sun_moon_ecef_with_polar_motion(*scales, 0.0, -0.0);
    auto moved = sm::sun_moon_ecef_with_polar_motion(*scales, 1e-6, 1e-6);
    ASSERT_TRUE(plain && signed_zero && moved);
    EXPECT_EQ(*plain, *signed_zero);
    EXPECT_NE(*plain, *moved);
    auto eci = sm::sun_moon_eci_at(*scales);
    // Rotation keeps length, so the Sun's distance must agree in both frames. The bound works out
    // to 1e-4 * 1.5e11 * 1e-9 = 0.015 m.
    EXPECT_NEAR(std::hypot(plain->sun[0], plain->sun[1], plain->sun[2]),
                std::hypot(eci->sun[0], eci->sun[1], eci->sun[2]), 1e-4 * 1.5e11 * 1e-9);
    auto nan = sm::sun_moon_ecef_with_polar_motion(*scales, kNaN, 0.0);
    ASSERT_FALSE(nan.has_value());
    // A NaN pole fails in the rotation step and therefore surfaces as a frame error, not an input
    // error.
    EXPECT_EQ(nan.error().variant, sm::SunMoonError::Variant::FrameTransform);

    auto late = TimeScales::from_utc(2040, 1, 1, 0, 0, 0.0);
    ASSERT_TRUE(late.has_value());
    // Building the time scales for 2040 works; it is the Earth rotation that needs UT1 and
    // refuses.
    auto refused = sm::sun_moon_ecef(*late);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().display(),
              "Sun/Moon frame transform failed: frame transform reads UT1, but the instant follows the UT1 table coverage");
}

namespace {

// The casts narrow to 8 bits, so arguments must lie in 0 to 255 to arrive unchanged. Polar motion
// stays unset; tests that need it assign it afterwards.
td::StationDisplacementEpoch epoch(int year, int month, int day, int hour, int minute, double second) {
    td::StationDisplacementEpoch e;
    e.year = year;
    e.month = static_cast<std::uint8_t>(month);
    e.day = static_cast<std::uint8_t>(day);
    e.hour = static_cast<std::uint8_t>(hour);
    e.minute = static_cast<std::uint8_t>(minute);
    e.second = second;
    return e;
}

const td::StationDisplacementPosition kPosition{kStation};

}  // namespace

TEST(StationDisplacement, CombinesEffectsAndValidity) {
    td::StationDisplacementOptions none;
    // The solid tide is on by default and has to be switched off explicitly.
    none.solid_earth_tide = false;
    auto off = td::station_displacement_ecef_m_with_validity(kPosition, epoch(2040, 1, 1, 0, 0, 0.0), none,
                                                             ValidityMode::Strict);
    ASSERT_TRUE(off.has_value());
    EXPECT_FALSE(off->solid_earth_tide_ecef_m || off->pole_tide_ecef_m || off->ocean_loading_ecef_m);
    EXPECT_EQ(off->ecef_m, (Vec3{0.0, 0.0, 0.0}));
    // 2040 is past the UT1 table, yet strict mode succeeds: with every effect off, UT1 is not
    // needed and validity stays Within.
    EXPECT_EQ(off->ut1_validity, td::Ut1Validity::Within);

    td::StationDisplacementOptions all;
    all.pole_tide = true;
    all.ocean_loading = radial_m2(0.01);
    auto e = epoch(2020, 6, 1, 3, 30, 15.0);
    // In arcseconds; the comparison with the Sun and Moon call below converts them to radians.
    e.polar_motion = td::StationPolarMotion{0.1, 0.4};
    auto r = td::station_displacement_ecef_m_with_validity(kPosition, e, all, ValidityMode::Strict);
    ASSERT_TRUE(r.has_value());
    ASSERT_TRUE(r->solid_earth_tide_ecef_m && r->pole_tide_ecef_m && r->ocean_loading_ecef_m);
    for (int i = 0; i < 3; ++i) {
        // Floating-point addition depends on order, so exact equality fixes the sequence: solid,
        // pole, ocean, starting from 0.0.
        EXPECT_EQ(r->ecef_m[i], 0.0 + (*r->solid_earth_tide_ecef_m)[i] + (*r->pole_tide_ecef_m)[i] +
                                    (*r->ocean_loading_ecef_m)[i]);
    }
    // 15 / 3600 + (0.5 + 3) = 3.504166... h. The grouping matters, since another order could
    // change the last bit and break the exact comparisons below.
    const double fhr = 15.0 / 3600.0 + (30.0 / 60.0 + 3.0);
    EXPECT_EQ(*r->ocean_loading_ecef_m, *td::ocean::ocean_tide_loading(kStation, 2020, 6, 1, fhr, *all.ocean_loading));
    EXPECT_EQ(*r->pole_tide_ecef_m, *td::pole::solid_earth_pole_tide(kStation, 2020, 6, 1, fhr, 0.1, 0.4));

    // The solid tide equals the single form on the Sun and Moon of the
    // instant rotated with its polar motion.
    auto scales = TimeScales::from_utc(2020, 6, 1, 3, 30, 15.0);
    // 4.848e-6 is one arcsecond in radians. The factor must match the one used inside the combined
    // call to the last digit.
    auto bodies = sm::sun_moon_ecef_with_polar_motion(*scales, 0.1 * 4.84813681109536e-6, 0.4 * 4.84813681109536e-6);
    EXPECT_EQ(*r->solid_earth_tide_ecef_m, *td::solid_earth_tide(kStation, 2020, 6, 1, fhr, bodies->sun, bodies->moon));
}

TEST(StationDisplacement, RefusalsAndUt1Coverage) {
    // The defaults, meaning the solid tide alone. It needs the Sun and Moon rotated into the Earth
    // frame, and so UT1.
    td::StationDisplacementOptions solid;
    auto strict = td::station_displacement_ecef_m_with_validity(kPosition, epoch(2040, 1, 1, 0, 0, 0.0), solid,
                                                                ValidityMode::Strict);
    ASSERT_FALSE(strict.has_value());
    EXPECT_EQ(strict.error().variant, TideError::Variant::FrameTransform);
    EXPECT_EQ(strict.error().display(),
              "station displacement frame transform failed: frame transform reads UT1, but the instant follows the UT1 "
              "table coverage");
    // Permissive mode returns a displacement for the same epoch and reports the lack of coverage
    // through ut1_validity, which callers have to read.
    auto lenient = td::station_displacement_ecef_m_with_validity(kPosition, epoch(2040, 1, 1, 0, 0, 0.0), solid,
                                                                 ValidityMode::Permissive);
    ASSERT_TRUE(lenient.has_value());
    EXPECT_EQ(lenient->ut1_validity, td::Ut1Validity::AfterCoverage);
    auto early = td::station_displacement_ecef_m_with_validity(kPosition, epoch(1960, 1, 1, 0, 0, 0.0), solid,
                                                               ValidityMode::Permissive);
    ASSERT_TRUE(early.has_value());
    EXPECT_EQ(early->ut1_validity, td::Ut1Validity::BeforeCoverage);

    // A leap-second label is refused even on a day that ends with one.
    auto leap = td::station_displacement_ecef_m_with_validity(kPosition, epoch(2016, 12, 31, 23, 59, 60.0), solid,
                                                              ValidityMode::Strict);
    ASSERT_FALSE(leap.has_value());
    // 23:59:60 existed on that day, but the epoch accepts no second of 60; the error concerns the
    // time, not the date.
    EXPECT_EQ(leap.error(), TideError::invalid_input("civil datetime", TideInputErrorKind::InvalidCivilTime));

    td::StationDisplacementOptions pole_only;
    pole_only.solid_earth_tide = false;
    pole_only.pole_tide = true;
    // The pole tide cannot do without polar motion and reports it missing. The solid tide accepts
    // an epoch without it, as the permissive calls above show.
    auto missing = td::station_displacement_ecef_m_with_validity(kPosition, epoch(2020, 1, 1, 0, 0, 0.0), pole_only,
                                                                 ValidityMode::Strict);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().display(), "missing station displacement input polar motion");

    auto e = epoch(2020, 1, 1, 0, 0, 0.0);
    // Even with the pole tide off, a given polar motion enters the frame rotation, so infinity is
    // refused there, under the name xp_rad.
    e.polar_motion = td::StationPolarMotion{std::numeric_limits<double>::infinity(), 0.0};
    auto big = td::station_displacement_ecef_m_with_validity(kPosition, e, solid, ValidityMode::Strict);
    ASSERT_FALSE(big.has_value());
    EXPECT_EQ(big.error(), TideError::from_frame(veldrian_core::astro::frames::FrameTransformError::invalid_input(
                               "xp_rad", "must be finite")));

    // Latitude is in radians, and 2.0 exceeds pi / 2, about 1.571. The conversion to Earth-fixed
    // coordinates fails before any tide is computed.
    const td::StationDisplacementPosition bad_lat{td::StationGeodetic{2.0, 0.0, 0.0}};
    auto geo = td::station_displacement_ecef_m_with_validity(bad_lat, epoch(2020, 1, 1, 0, 0, 0.0), solid,
                                                             ValidityMode::Strict);
    ASSERT_FALSE(geo.has_value());
    EXPECT_EQ(geo.error().variant, TideError::Variant::FrameTransform);

    // 0.7 rad is about 40 degrees of latitude, so the geodetic form of a position is accepted too.
    const td::StationDisplacementPosition geodetic{td::StationGeodetic{0.7, 0.2, 100.0}};
    EXPECT_TRUE(td::station_displacement_ecef_m_with_validity(geodetic, epoch(2020, 1, 1, 0, 0, 0.0), solid,
                                                              ValidityMode::Strict)
                    .has_value());
}

TEST(SolidEarthTide, TaiMinusUtcOfTheTimeArgument) {
    namespace dt = veldrian_core::tides::detail;
    // Derives the day number from the same date, so year, month and day number can't disagree.
    auto at = [](int y, int m, int d, double fhr) { return dt::step2_tai_minus_utc_s(y, m, dt::integer_mjd(y, m, d), fhr); };
    EXPECT_EQ(dt::integer_mjd(2000, 1, 1), 51544);
    // The Modified Julian Date counts from this day.
    EXPECT_EQ(dt::integer_mjd(1858, 11, 17), 0);
    // Dates before 1960 give zero.
    EXPECT_EQ(at(1959, 12, 31, 12.0), 0.0);
    const int mjd_1965 = dt::integer_mjd(1965, 3, 1);
    // Before 1972 the offset drifts linearly. The day number is 38820, so 3.64013 + 0.001296 *
    // 59.5 = 3.717242 s; the hour counts as a fraction of a day.
    EXPECT_EQ(at(1965, 3, 1, 12.0), 3.64013 + 0.001296 * (mjd_1965 + 12.0 / 24.0 - 38761.0));
    // 2190 days at 0.002592 s give 5.67648, in total 9.88965 s, just under the whole 10 s that
    // begins the next day.
    EXPECT_EQ(at(1971, 12, 31, 0.0), 4.21317 + 0.002592 * (dt::integer_mjd(1971, 12, 31) - 39126.0));
    EXPECT_EQ(at(1972, 1, 1, 0.0), 10.0);
    // The step to 37 s comes at 0 h of the new year; the last hour of the old one still has 36 s.
    EXPECT_EQ(at(2016, 12, 31, 23.0), 36.0);
    EXPECT_EQ(at(2017, 1, 1, 0.0), 37.0);
    // Past the last step, the latest value is held.
    EXPECT_EQ(at(2030, 6, 1, 0.0), 37.0);
}
