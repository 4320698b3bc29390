/*
 * Holds the precession, nutation and sidereal-time models to known values and checks how they
 * refuse bad input. The checked functions return either a value or an error naming the field and
 * the reason, while those ending in _unchecked return the bare result, which suits the comparisons
 * with reference numbers. The sidereal tests fill a TimeScales by hand instead of converting a
 * calendar date, so single fields can be set or poisoned. Two refusals are ordered there:
 * non-finite time fields come first, then a UT1 status that is set.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "astro/frames/iau2000a.hpp"
#include "astro/frames/nutation.hpp"
#include "astro/frames/precession.hpp"
#include "astro/frames/transforms.hpp"

namespace fr = veldrian_core::astro::frames;
namespace nut = veldrian_core::astro::frames::nutation;
namespace pre = veldrian_core::astro::frames::precession;
namespace tf = veldrian_core::astro::frames::transforms;
namespace tables = veldrian_core::astro::data::iau2000a;
using veldrian_core::astro::time::DegradeReason;
using veldrian_core::astro::time::scales::TimeScales;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Puts the whole day and the three full Julian dates on one instant, so TT, UT1 and TDB coincide.
// The fractions and ut1_status keep their defaults, and GmstAtJ2000 relies on that default status
// not being a refusal.
TimeScales j2000_scales() {
    TimeScales ts;
    ts.jd_whole = 2451545.0;
    ts.jd_ut1 = ts.jd_tt = ts.jd_tdb = 2451545.0;
    return ts;
}

// The last rows pin the generated tables to the published term order.
TEST(FramesTables, LastRowsMatchThePublishedSeries) {
    // Rows count from 0, so index 677 is the 678th row. The five multipliers are copied into a
    // std::array because comparing the raw pointer would compare addresses.
    const auto* ls = tables::NALS_T[677];
    EXPECT_EQ((std::array{ls[0], ls[1], ls[2], ls[3], ls[4]}), (std::array{2, 0, 2, 4, 1}));
    EXPECT_EQ(tables::LUNISOLAR_LONGITUDE_COEFFICIENTS[677][0], -3.0);
    EXPECT_EQ(tables::LUNISOLAR_OBLIQUITY_COEFFICIENTS[677][0], 2.0);
    // A second-column value from an early row also pins the column order, which the first-column
    // checks above cannot do.
    EXPECT_EQ(tables::LUNISOLAR_LONGITUDE_COEFFICIENTS[1][1], -1675.0);
    EXPECT_EQ(tables::NAPL_T[686][2], 2);
    EXPECT_EQ(tables::NAPL_T[686][9], -2);
    EXPECT_EQ(tables::NUTATION_COEFFICIENTS_OBLIQUITY[686][1], -1.0);
    EXPECT_EQ(tables::NUTATION_COEFFICIENTS_LONGITUDE[1][1], -117.0);
    // This column must be zero in each row, so a table shifted by one column fails here. ASSERT
    // stops at the first bad row instead of printing hundreds of failures.
    for (std::size_t i = 0; i < tables::kPlanetaryTerms; ++i) ASSERT_EQ(tables::NAPL_T[i][1], 0) << i;
    EXPECT_EQ(tables::EE_COMPLEMENTARY_MULTIPLIERS[23][13], -1);
    EXPECT_EQ(tables::EE_COMPLEMENTARY_SINE_ARCSEC[15], -0.24e-6);
    EXPECT_EQ(tables::EE_COMPLEMENTARY_COSINE_ARCSEC[32], 0.0);
}

TEST(FramesPrecession, IdentityAtJ2000) {
    // 2451545.0 is J2000 itself, so the elapsed time is zero and no precession has built up. The
    // 1e-15 tolerance is about four and a half double epsilons, room for rounding only.
    const fr::Mat3 p = pre::compute_skyfield_precession_matrix_unchecked(2451545.0);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(p[i][j], i == j ? 1.0 : 0.0, 1e-15) << i << j;
}

TEST(FramesPrecession, RefusesNonFiniteDate) {
    for (double jd : {kNaN, kInf, -kInf}) {
        auto r = pre::compute_skyfield_precession_matrix(jd);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().display(), "invalid precession jd_tdb: must be finite");
    }
}

TEST(FramesNutation, J2000AnglesLongitudeFirst) {
    auto r = nut::skyfield_iau2000a_radians(2451545.0);
    ASSERT_TRUE(r.has_value());
    // Swapping the two angles would shift each by about 4e-5 rad, thousands of times the
    // tolerance, so this also fixes which one is the longitude term.
    EXPECT_NEAR(r->dpsi_rad, -6.7544e-5, 5e-9);
    EXPECT_NEAR(r->deps_rad, -2.7971e-5, 5e-9);
    auto bad = nut::skyfield_iau2000a_radians(kNaN);
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error(), (fr::NutationError{"jd_tt", "must be finite"}));
}

// Reference values from ERFA (nut00a, eect00) at TT = TDB Julian dates from
// 1975 to 2050. The series and term tables are the same; the differences
// are the argument polynomials and the summation order, well under 1e-12 rad.
struct ReferenceCase {
    // One row of reference data: the date in TT, then the three expected values in radians.
    double jd_tt, dpsi, deps, eect;
};

class FramesNutationReference : public ::testing::TestWithParam<ReferenceCase> {};

TEST_P(FramesNutationReference, AgreesWithErfa) {
    const auto& c = GetParam();
    const nut::NutationAngles n = nut::skyfield_iau2000a_radians_unchecked(c.jd_tt);
    EXPECT_NEAR(n.dpsi_rad, c.dpsi, 1e-12);
    EXPECT_NEAR(n.deps_rad, c.deps, 1e-12);
    // The complementary terms are near 1e-8 rad, far smaller than the nutation angles, so the
    // tolerance is tighter as well; 1e-14 still checks about six digits.
    EXPECT_NEAR(nut::skyfield_equation_of_the_equinoxes_complimentary_terms_unchecked(c.jd_tt), c.eect, 1e-14);
}

// The dates are 1 January of 1975, 2000 (at noon), 2010, 2025 and 2050, so the time argument is
// tried as negative, zero and positive.
INSTANTIATE_TEST_SUITE_P(
    Epochs, FramesNutationReference,
    ::testing::Values(ReferenceCase{2442413.5, 8.16421183424453e-05, -1.847741921948168e-05, -1.1682359019595605e-08},
                      ReferenceCase{2451545.0, -6.754422426417298e-05, -2.7970831192374137e-05, 1.021330096302465e-08},
                      ReferenceCase{2455197.5, 7.974535555994138e-05, 1.3691287048269026e-05, -1.2124071015602543e-08},
                      ReferenceCase{2460676.5, 9.569537765417277e-07, 4.1227898432897594e-05, 3.051847355292328e-10},
                      ReferenceCase{2469807.5, 7.355346965280617e-05, -2.5839215834704744e-05,
                                    -1.0544657953267447e-08}));

// Three angles for the matrix builder and the field its error must name.
struct MatrixInputCase {
    double mean, true_obl, psi;
    const char* field;
};

class FramesNutationMatrixInput : public ::testing::TestWithParam<MatrixInputCase> {};

TEST_P(FramesNutationMatrixInput, NamesFirstNonFiniteInput) {
    const auto& c = GetParam();
    auto r = nut::build_skyfield_nutation_matrix(c.mean, c.true_obl, c.psi);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), (fr::NutationError{c.field, "must be finite"}));
}

// Each case makes one more leading argument valid: with all three NaN the mean obliquity is named,
// and psi is named only once both obliquities are finite.
INSTANTIATE_TEST_SUITE_P(Order, FramesNutationMatrixInput,
                         ::testing::Values(MatrixInputCase{kNaN, kNaN, kNaN, "mean_obliquity_radians"},
                                           MatrixInputCase{0.4, kInf, kNaN, "true_obliquity_radians"},
                                           MatrixInputCase{0.4, 0.4, kNaN, "psi_radians"}));

TEST(FramesNutation, MatrixIsOrthonormal) {
    auto n = nut::build_skyfield_nutation_matrix(0.409, 0.40903, -6.75e-5);
    ASSERT_TRUE(n.has_value());
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            // Sums row i times row j. Unit-length, mutually perpendicular rows give 1 when i
            // equals j and 0 otherwise.
            double dot = 0.0;
            for (int k = 0; k < 3; ++k) dot += (*n)[i][k] * (*n)[j][k];
            EXPECT_NEAR(dot, i == j ? 1.0 : 0.0, 1e-15);
        }
    }
}

TEST(FramesNutation, ComplementaryTermsAreTiny) {
    // At t = 0 the single t^1 term vanishes; the rest are tens of nanoradians.
    const double ee0 = nut::skyfield_equation_of_the_equinoxes_complimentary_terms_unchecked(2451545.0);
    // The lower bound catches a function that returns zero; the J2000 reference value, about
    // 1.02e-8, lies between both limits.
    EXPECT_GT(std::fabs(ee0), 1e-9);
    EXPECT_LT(std::fabs(ee0), 5e-8);
    const double ee = nut::skyfield_equation_of_the_equinoxes_complimentary_terms_unchecked(2460000.5);
    EXPECT_LT(std::fabs(ee), 5e-8);
}

TEST(FramesNutation, SolidTideArguments) {
    auto r = nut::iers_2010_solid_tide_arguments(0.0);
    ASSERT_TRUE(r.has_value());
    // At t = 0 only the constant terms of the polynomials remain, here in arcseconds. The
    // comparison is exact, so reordering the library's arithmetic may break it by one last digit.
    const double expected[5] = {485868.249036, 1287104.793048, 335779.526232, 1072260.703692, 450160.398036};
    for (int i = 0; i < 5; ++i) EXPECT_EQ((*r)[i], expected[i] * fr::kArcsecondRad) << i;
    auto bad = nut::iers_2010_solid_tide_arguments(kInf);
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().display(), "invalid nutation t: must be finite");
}

TEST(FramesSidereal, GmstAtJ2000) {
    EXPECT_DOUBLE_EQ(tf::gmst_hours(j2000_scales()), 18.697374826965632);
    auto r = tf::greenwich_mean_sidereal_time_radians(j2000_scales());
    ASSERT_TRUE(r.has_value());
    EXPECT_NEAR(*r, 4.89496128315083, 1e-14);
}

TEST(FramesSidereal, AnglesStayInRangeBeforeJ2000AndWithNegativeFraction) {
    // Before J2000 the unreduced sidereal angle can be negative: 2451544.0 with its -0.49 fraction
    // is 1.49 days early. std::fmod keeps the sign of its dividend, so a bare fmod would fail the
    // lower bound.
    for (double whole : {2415020.0, 2451544.0, 2299160.0}) {
        TimeScales ts;
        ts.jd_whole = whole;
        ts.ut1_fraction = -0.49;
        ts.tt_fraction = ts.tdb_fraction = -0.4899;
        // The full dates must agree with whole plus fraction, since the functions may read either
        // form. TT is 0.0001 day, or 8.64 s, ahead of UT1.
        ts.jd_ut1 = whole - 0.49;
        ts.jd_tt = ts.jd_tdb = whole - 0.4899;
        for (auto r : {tf::greenwich_mean_sidereal_time_radians(ts), tf::greenwich_apparent_sidereal_time_radians(ts)}) {
            ASSERT_TRUE(r.has_value());
            EXPECT_GE(*r, 0.0);
            EXPECT_LT(*r, 2.0 * M_PI);
        }
    }
}

TEST(FramesSidereal, RefusesExtrapolatedUt1WhateverThePolicy) {
    TimeScales ts = j2000_scales();
    // Only the status changes and the numbers stay finite, so the refusal can come from nothing
    // else. These functions take no validity mode that could relax it.
    ts.ut1_status = DegradeReason::AfterCoverage;
    for (auto r : {tf::greenwich_mean_sidereal_time_radians(ts), tf::greenwich_apparent_sidereal_time_radians(ts)}) {
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error(), fr::FrameTransformError::ut1_outside_coverage(DegradeReason::AfterCoverage));
        EXPECT_EQ(r.error().display(), "frame transform reads UT1, but the instant follows the UT1 table coverage");
    }
    // Clearing the status on the same numbers makes the mean angle available again.
    ts.ut1_status.reset();
    EXPECT_TRUE(tf::greenwich_mean_sidereal_time_radians(ts).has_value());
}

TEST(FramesSidereal, TimeFieldsCheckedInOrder) {
    // Each case poisons one field and every later one; the first is named.
    const char* names[] = {"jd_whole", "ut1_fraction", "tt_fraction", "tdb_fraction", "jd_ut1", "jd_tt", "jd_tdb"};
    for (int k = 0; k < 7; ++k) {
        TimeScales ts = j2000_scales();
        // These pointers must follow the order of names, and they are rebuilt on each pass because
        // ts is a new local. With k = 4, jd_ut1, jd_tt and jd_tdb are NaN and "jd_ut1" is
        // expected.
        double* fields[] = {&ts.jd_whole, &ts.ut1_fraction, &ts.tt_fraction, &ts.tdb_fraction,
                            &ts.jd_ut1,   &ts.jd_tt,        &ts.jd_tdb};
        for (int j = k; j < 7; ++j) *fields[j] = kNaN;
        ts.ut1_status = DegradeReason::BeforeCoverage;  // the time check comes first
        auto r = tf::greenwich_apparent_sidereal_time_radians(ts);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error(), fr::FrameTransformError::invalid_input(names[k], "must be finite")) << k;
    }
}

}  // namespace
