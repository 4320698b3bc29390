/*
 * Checks solid Earth tide and pole tide corrections to the geopotential, first as coefficients and
 * then as accelerations. Sun and Moon positions yield ten rows of c and s corrections, which the
 * tests compare with closed forms, between permanent tide conventions and at extreme scales. The
 * acceleration path also needs a propagation context holding an Earth orientation provider, and
 * its validity mode decides whether epochs outside the UT1 table are refused.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "astro/forces/tides.hpp"

namespace {

using namespace veldrian_core::astro;
using namespace veldrian_core::astro::forces;
using frames::orientation::TdbEarthOrientationProvider;
using time::eop::ValidityMode;

// The distances are about 1.38e8 km and 3.74e5 km, close to the real ones, and no component is
// zero, so the terms do not vanish by symmetry.
const Vec3 kSun{1.0e8, -9.0e7, 3.0e7};
const Vec3 kMoon{2.0e5, 3.0e5, -1.0e5};

SolidEarthTideGravity tide(TideSystem system, bool step2 = false) {
    return SolidEarthTideGravity(kTideMuEarthKm3S2, kTideRadiusKm, kGmSunKm3S2, kGmMoonKm3S2, system, step2);
}

TEST(SolidEarthTide, PermanentTideOffsetsByConvention) {
    const auto free = tide(TideSystem::TideFree).corrections(kSun, kMoon, std::nullopt);
    const auto zero = tide(TideSystem::ZeroTide).corrections(kSun, kMoon, std::nullopt);
    const auto mean = tide(TideSystem::MeanTide).corrections(kSun, kMoon, std::nullopt);
    ASSERT_TRUE(free && zero && mean);
    // The conventions differ only in the constant part of the (2,0) row. Zero-tide adds 0.3019 *
    // 1.39141288e-8 = 4.20067548e-9; mean-tide adds a further 1.39141288e-8, which makes
    // 1.81148043e-8.
    EXPECT_NEAR((*zero)[0].c - (*free)[0].c, 4.20067548472e-09, 1e-20);
    EXPECT_NEAR((*mean)[0].c - (*free)[0].c, 1.8114804284719998e-08, 1e-20);
    for (std::size_t i = 1; i < 10; ++i) EXPECT_EQ((*zero)[i], (*free)[i]);
    // Step-2 pairs land on (2,0), (2,1), (2,2) only.
    const Step2Pairs pairs{{{1e-12, 0.0}, {2e-12, 3e-12}, {4e-12, 5e-12}}};
    const auto with = tide(TideSystem::TideFree).corrections(kSun, kMoon, pairs);
    EXPECT_EQ((*with)[1].s, (*free)[1].s + 3e-12);
    EXPECT_EQ((*with)[2].c, (*free)[2].c + 4e-12);
    // Row 3 is the first beyond degree 2, so the step-2 pairs must leave it as it was.
    EXPECT_EQ((*with)[3], (*free)[3]);
}

TEST(SolidEarthTide, StepOneMatchesTheClosedForm) {
    // A body on the x axis: only order-0 and the even cos terms of order 2.
    TideCorrections rows = zero_tide_corrections();
    ASSERT_TRUE(add_body_tide_coefficients(rows, {384400.0, 0.0, 0.0}, kTideMuEarthKm3S2, kTideRadiusKm, kGmMoonKm3S2));
    const double g = kGmMoonKm3S2 / kTideMuEarthKm3S2;
    const double q = kTideRadiusKm / 384400.0;
    // These are the normalised Legendre functions at latitude zero. The order-1 function is zero
    // there, which is why rows[1].c is compared with 0 exactly.
    const double p20 = -std::sqrt(5.0) / 2.0, p22 = std::sqrt(15.0) / 2.0;
    EXPECT_NEAR(rows[0].c, 0.3019 / 5.0 * g * q * q * q * p20, 1e-22);
    EXPECT_NEAR(rows[2].c, 0.30102 / 5.0 * g * q * q * q * p22, 1e-22);
    EXPECT_NEAR(rows[2].s, 0.0013 / 5.0 * g * q * q * q * p22, 1e-24);  // -kI cos(0)
    EXPECT_EQ(rows[1].c, 0.0);
    // The last row belongs to degree 4 but is raised by the degree-2 tide, so it carries the same
    // cubed radius ratio and p22.
    EXPECT_NEAR(rows[9].c, -0.00057 / 5.0 * g * q * q * q * p22, 1e-24);
}

TEST(SolidEarthTide, RepresentableResultsSurviveOverflowingIntermediates) {
    // Degree-2 terms scale with gm / r^3: a huge mass far away equals a unit
    // mass nearer, although (R/r)^3 underflows on its own.
    TideCorrections big = zero_tide_corrections(), small = zero_tide_corrections();
    // The distances are 1e110 and 1e10, so gm / r^3 is 1e300 / 1e330 = 1e-30 in both cases, while
    // 1e-330 alone is below the smallest double.
    ASSERT_TRUE(add_body_tide_coefficients(big, {6.0e109, 8.0e109, 0.0}, 1.0, 1.0, 1.0e300));
    ASSERT_TRUE(add_body_tide_coefficients(small, {6.0e9, 8.0e9, 0.0}, 1.0, 1.0, 1.0));
    // Rows 3 to 6 are left out because degree-3 terms scale with gm / r^4, which differs between
    // the two bodies.
    for (std::size_t i : {0u, 1u, 2u, 7u, 8u, 9u}) {
        EXPECT_NEAR(big[i].c, small[i].c, 1e-13 * std::fabs(small[i].c)) << i;
        EXPECT_NEAR(big[i].s, small[i].s, 1e-13 * std::fabs(small[i].s)) << i;
    }
    // Guards against both sides having underflowed to zero, which would satisfy the loop above.
    EXPECT_NE(big[0].c, 0.0);
    // A value outside the double range is refused at the end.
    const SolidEarthTideGravity heavy(1.0, 1.0, 1.0e300, 1.0, TideSystem::TideFree, false);
    EXPECT_EQ(heavy.corrections({1e-100, 0.0, 0.0}, kMoon, std::nullopt).error().display(),
              "Numerical failure: solid Earth tide coefficient is not representable");

    const double factors[2] = {-3.0, 0.5};
    // The expected value is -3 * 0.5 * (1e300 / 1e-10) * (1e-200)^2 = -1.5e-90, although 1e310 and
    // 1e-400 are each outside the double range.
    EXPECT_DOUBLE_EQ(scaled_body_product(0, 2, factors, 2, 1e300, 1e-10, 1e-200), -1.5e-90);
    // A zero factor must keep the sign of the product. -0.0 compares equal to 0.0, so the sign bit
    // is tested instead.
    EXPECT_TRUE(std::signbit(scaled_body_product(0, 1, factors, 2, 0.0, 1.0, 2.0)));
}

TEST(SolidEarthTide, FieldAndBodyChecks) {
    TideCorrections rows = zero_tide_corrections();
    EXPECT_EQ(add_body_tide_coefficients(rows, {NAN, 0.0, 0.0}, 1.0, 1.0, 1.0).error().display(),
              "Invalid input: body position components must be finite");
    EXPECT_EQ(add_body_tide_coefficients(rows, {0.0, 0.0, 0.0}, 1.0, 1.0, 1.0).error().display(),
              "Numerical failure: zero tide-raising body position magnitude");
    SolidEarthTideGravity bad = tide(TideSystem::TideFree);
    bad.gm_moon_km3_s2 = 0.0;
    EXPECT_EQ(bad.corrections(kSun, kMoon, std::nullopt).error().display(),
              "Invalid input: gm_moon_km3_s2 must be positive");
    // gm_moon_km3_s2 is still 0 from above, so this also shows that the radius is checked before
    // it.
    bad.reference_radius_km = NAN;
    EXPECT_EQ(bad.corrections(kSun, kMoon, std::nullopt).error().display(),
              "Invalid input: reference_radius_km must be finite");
}

TEST(SolidEarthTide, AccelerationThroughTheProvider) {
    // A default context has no provider, and both tide models must refuse it with the same
    // message.
    const PropagationContext none;
    const auto state = CartesianState::make({6778.0, 0.0, 1000.0}, {0.0, 7.5, 0.0}, 757382400.0);
    const char* missing = "Invalid input: solid Earth tide geopotential forces require a body-fixed frame provider";
    EXPECT_EQ(tide(TideSystem::TideFree).acceleration(state, none).error().display(), missing);
    EXPECT_EQ(SolidEarthPoleTideGravity(kTideMuEarthKm3S2, kTideRadiusKm).acceleration(state, none).error().display(),
              missing);

    const PropagationContext ctx(std::make_shared<TdbEarthOrientationProvider>(1e-6, 2e-6, ValidityMode::Strict));
    const auto step1 = tide(TideSystem::TideFree).acceleration(state, ctx);
    const auto step2 = tide(TideSystem::TideFree, true).acceleration(state, ctx);
    ASSERT_TRUE(step1 && step2);
    const double norm = std::hypot((*step1)[0], (*step1)[1], (*step1)[2]);
    EXPECT_GT(norm, 1e-11);
    EXPECT_LT(norm, 1e-8);
    const double diff = std::hypot((*step2)[0] - (*step1)[0], (*step2)[1] - (*step1)[1], (*step2)[2] - (*step1)[2]);
    // Step 2 must have an effect, but as a refinement it stays below 5 percent of step 1.
    EXPECT_GT(diff, 0.0);
    EXPECT_LT(diff, 0.05 * norm);

    const auto pole = SolidEarthPoleTideGravity(kTideMuEarthKm3S2, kTideRadiusKm).acceleration(state, ctx);
    ASSERT_TRUE(pole.has_value());
    // The pole tide lies below the lower limit set for the solid tide above.
    EXPECT_LT(std::hypot((*pole)[0], (*pole)[1], (*pole)[2]), 1e-11);

    // Strict refusal outside the UT1 table; permissive evaluation records it.
    const auto late = CartesianState::make(state.position_km, state.velocity_km_s, 3.0e9);
    EXPECT_EQ(tide(TideSystem::TideFree, true).acceleration(late, ctx).error().kind,
              PropagationError::Kind::Ut1OutsideTable);
    const PropagationContext permissive(
        std::make_shared<TdbEarthOrientationProvider>(0.0, 0.0, ValidityMode::Permissive));
    EXPECT_TRUE(tide(TideSystem::TideFree, true).acceleration(late, permissive).has_value());
    EXPECT_EQ(permissive.departure_byte(), 2);
}

TEST(PoleTide, MeanPoleModelSwitchesAfter2010) {
    const SolidEarthPoleTideGravity pole(kTideMuEarthKm3S2, kTideRadiusKm);
    time::scales::TimeScales ts;
    // Sets the shared ts as a side effect, so the error check after the two calls runs at the
    // later epoch. Polar motion is zero, which leaves only the mean pole in the result.
    auto correction_at = [&](double year) {
        ts.jd_tt = 2451545.0 + (year - 2000.0) * 365.25;
        return *pole.coefficient_correction(ts, 0.0, 0.0);
    };
    auto expected_c21 = [](double xbar, double ybar) {
        // The mean pole is in milliarcseconds, hence the division by 1000. With zero polar motion,
        // m1 = 0 - xbar and m2 = -(0 - ybar).
        const double m1 = -xbar / 1000.0, m2 = ybar / 1000.0;
        return -1.333e-9 * (m1 + 0.0115 * m2);
    };
    const double d = 10.0;
    const double cubic_x = 55.974 + d * (1.8243 + d * (0.18413 + d * 0.007024));
    const double cubic_y = 346.346 + d * (1.7896 + d * (-0.10729 + d * -0.000908));
    // 2010.0 itself still uses the cubic. There both models give x = 99.654, but y is 352.605
    // against 352.604, which moves c by about 1.5e-17, far more than the tolerance, so the wrong
    // branch would fail.
    EXPECT_NEAR(correction_at(2010.0).c, expected_c21(cubic_x, cubic_y), 1e-22);
    const double later = 2010.0 + 1e-9;
    const double dl = later - 2000.0;
    EXPECT_NEAR(correction_at(later).c, expected_c21(23.513 + 7.6141 * dl, 358.891 - 0.6287 * dl), 1e-20);
    EXPECT_EQ(pole.coefficient_correction(ts, NAN, 0.0).error().display(),
              "Invalid input: polar motion components must be finite");
    ts.jd_tt = NAN;
    EXPECT_EQ(pole.coefficient_correction(ts, 0.0, 0.0).error().display(),
              "Invalid input: time_scales.jd_tt must be finite");
}

}  // namespace
