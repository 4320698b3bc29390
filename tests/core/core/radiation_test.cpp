/*
 * Checks third-body gravity, relativity, solar pressure and Earth radiation pressure against
 * hand-derived accelerations and exact error texts. Most cases build a model, pass it a Cartesian
 * state with a default PropagationContext, and either dereference the result for a km/s^2 vector
 * or read its error. Several failing cases carry more than one bad input, so the expected message
 * also fixes which check runs first. The solar pressure test takes its Sun direction from the same
 * epoch as its states, which keeps the lit and shadowed positions exactly on the Earth-Sun line.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "astro/bodies/sun_moon.hpp"
#include "astro/forces/radiation.hpp"
#include "astro/forces/tides.hpp"

namespace {

using namespace veldrian_core::astro;
using namespace veldrian_core::astro::forces;
using propagator::PropagationContext;

// Converts seconds to Julian centuries (36525 days of 86400 s make 3.15576e9 s) and metres to km.
// The epoch must be one the ephemeris accepts, because the result is dereferenced directly.
Vec3 sun_km(double epoch) {
    const auto v = bodies::sun_moon::sun_moon_eci(epoch / 3.15576e9);
    return {v->sun[0] / 1000.0, v->sun[1] / 1000.0, v->sun[2] / 1000.0};
}

double dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

TEST(ThirdBody, DirectMinusIndirectTermAndItsFailures) {
    auto a = third_body_acceleration({7000.0, 0.0, 0.0}, {0.0, 384400.0, 0.0}, 4902.8);
    ASSERT_TRUE(a);
    const double d = std::hypot(7000.0, 384400.0);
    // The third body lies on the y axis, so the indirect term has no x part and only the direct
    // pull toward the body remains here.
    EXPECT_DOUBLE_EQ((*a)[0], 4902.8 * (-7000.0 / (d * d * d)));
    EXPECT_DOUBLE_EQ((*a)[1], 4902.8 * (384400.0 / (d * d * d) - 1.0 / (384400.0 * 384400.0)));
    EXPECT_EQ(third_body_acceleration({1, 0, 0}, {0, 0, 0}, 1.0).error().display(),
              "Numerical failure: Zero third-body position magnitude");
    EXPECT_EQ(third_body_acceleration({1, 0, 0}, {1, 0, 0}, 1.0).error().display(),
              "Numerical failure: Satellite coincident with third body");
}

TEST(ThirdBody, SwitchesSelectTheBodies) {
    const auto s = CartesianState::make({7000.0, 100.0, 50.0}, {0, 7.5, 0}, 1e8);
    const PropagationContext ctx;
    const auto sun = *ThirdBodyGravity(kGmSunKm3S2, kGmMoonKm3S2, true, false).acceleration(s, ctx);
    const auto moon = *ThirdBodyGravity(kGmSunKm3S2, kGmMoonKm3S2, false, true).acceleration(s, ctx);
    const auto both = *ThirdBodyGravity(kGmSunKm3S2, kGmMoonKm3S2, true, true).acceleration(s, ctx);
    const auto none = *ThirdBodyGravity(kGmSunKm3S2, kGmMoonKm3S2, false, false).acceleration(s, ctx);
    // Exact equality holds only if the model adds the Sun first and the Moon second, starting from
    // zero; another order could round differently.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(both[i], 0.0 + sun[i] + moon[i]);
    EXPECT_EQ(none, (Vec3{0, 0, 0}));
    EXPECT_GT(std::abs(moon[0]), std::abs(sun[0]));  // the Moon's tide dominates
    auto bad = CartesianState::make({7000.0, 0, 0}, {0, 7.5, 0}, std::nan(""));
    // Both bodies are switched off, yet the NaN epoch still fails: the Sun/Moon lookup is not
    // skipped when its result would go unused.
    const auto failed = ThirdBodyGravity(kGmSunKm3S2, kGmMoonKm3S2, false, false).acceleration(bad, ctx);
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().display().starts_with("Force model failure: Sun/Moon: ")) << failed.error().display();
}

TEST(Relativity, SpeedOfLightSwitchAndFormula) {
    const PropagationContext ctx;
    const auto origin = CartesianState::make({0, 0, 0}, {0, 0, 0}, 0.0);
    // Infinite c turns the correction off before the position is looked at, so even the zero
    // radius that fails below gives a zero vector.
    EXPECT_EQ(*SchwarzschildRelativity(kEarthMuKm3S2, INFINITY).acceleration(origin, ctx), (Vec3{0, 0, 0}));
    // Negative infinity is refused although positive infinity is accepted. The state is still the
    // origin, so c must be checked before the radius.
    for (double c : {0.0, -1.0, std::nan(""), -std::numeric_limits<double>::infinity()}) {
        EXPECT_EQ(SchwarzschildRelativity(kEarthMuKm3S2, c).acceleration(origin, ctx).error().display(),
                  "Invalid input: c_km_s must be finite and positive");
    }
    EXPECT_EQ(SchwarzschildRelativity(kEarthMuKm3S2, kSpeedOfLightKmS).acceleration(origin, ctx).error().display(),
              "Numerical failure: Zero position magnitude");
    // Circular orbit: r.v = 0, a = mu/(c^2 r^3) (4 mu/r - v^2) r, outward, about 3e-12 km/s^2 in LEO.
    const double r = 7000.0;
    const double v = std::sqrt(kEarthMuKm3S2 / r);
    const auto a = *SchwarzschildRelativity(kEarthMuKm3S2, kSpeedOfLightKmS)
                        .acceleration(CartesianState::make({r, 0, 0}, {0, v, 0}, 0.0), ctx);
    // On a circular orbit mu/r equals v^2, so 4 mu/r - v^2 reduces to 3 v^2.
    const double expected = kEarthMuKm3S2 / (kSpeedOfLightKmS * kSpeedOfLightKmS * r * r * r) * (3.0 * v * v) * r;
    EXPECT_NEAR(a[0], expected, 1e-25);
    EXPECT_EQ(a[1], 0.0);
}

TEST(SolarRadiationPressure, ParametersAreCheckedInOrder) {
    EXPECT_EQ(SolarRadiationPressure::make(0.0, 0.01).error().display(), "Invalid input: cr must be finite and positive");
    EXPECT_EQ(SolarRadiationPressure::with_pressure(1.3, 0.01, 4.56e-6, -1.0).error().display(),
              "Invalid input: au_km must be finite and positive");
    // Area, pressure and distance are all bad here; the message names the area, the first of them
    // in parameter order.
    EXPECT_EQ(SolarRadiationPressure::with_pressure(1.3, NAN, 0.0, -1.0).error().display(),
              "Invalid input: area_to_mass_m2_kg must be finite and positive");
    const auto srp = SolarRadiationPressure::make(1.3, 0.01);
    ASSERT_TRUE(srp);
    EXPECT_EQ(srp->pressure_n_m2, 4.56e-6);
    EXPECT_EQ(srp->au_km, 149597870.7);
    EXPECT_TRUE(SolarRadiationPressure::make(5e-324, 5e-324));  // subnormal values pass
}

TEST(SolarRadiationPressure, PushesAwayFromTheSunAndVanishesInUmbra) {
    const double epoch = 3e8;
    const Vec3 s = sun_km(epoch);
    const double sn = std::sqrt(dot(s, s));
    const Vec3 u{s[0] / sn, s[1] / sn, s[2] / sn};
    const auto srp = *SolarRadiationPressure::make(1.3, 0.02);
    const PropagationContext ctx;
    const auto lit = *srp.acceleration(CartesianState::make({7000 * u[0], 7000 * u[1], 7000 * u[2]}, {0, 0, 0}, epoch), ctx);
    EXPECT_LT(dot(lit, u), 0.0);
    // The flux falls with the square of the Sun's distance.
    const double au = 149597870.7 / sn;
    // The expected flux uses the Sun's distance from Earth's centre. Using the satellite's own
    // distance, 7000 km shorter, would shift the result by about 1e-14, far beyond the tolerance.
    // Dividing by 1000 turns m/s^2 into km/s^2.
    EXPECT_NEAR(std::sqrt(dot(lit, lit)), 1.3 * 0.02 * 4.56e-6 * au * au / 1000.0, 1e-22);
    const auto dark = *srp.acceleration(CartesianState::make({-7000 * u[0], -7000 * u[1], -7000 * u[2]}, {0, 0, 0}, epoch), ctx);
    EXPECT_EQ(dark, (Vec3{0, 0, 0}));
}

TEST(EarthRadiationPressure, RadiusAndInputChecks) {
    const EarthRadiationPressure erp(1.0, 0.01);
    const PropagationContext ctx;
    // A radius equal to the Earth radius is refused too; the satellite must be strictly above it.
    EXPECT_EQ(erp.acceleration(CartesianState::make({6378.137, 0, 0}, {0, 7.5, 0}, 0.0), ctx).error().display(),
              "Invalid input: satellite radius must exceed Earth radius");
    EXPECT_EQ(erp.acceleration(CartesianState::make({7000, 0, 0}, {0, NAN, 0}, 0.0), ctx).error().display(),
              "Invalid input: velocity_km_s must be finite");
}

TEST(EarthRadiationPressure, PushesOutwardOnAnyAxis) {
    const EarthRadiationPressure erp(1.0, 0.01);
    const PropagationContext ctx;
    // On the z axis the tangent basis switches to the x reference axis.
    for (const Vec3& r : {Vec3{7000, 0, 0}, Vec3{0, 0, 7000}, Vec3{0, 0, -7000}}) {
        const auto a = erp.acceleration(CartesianState::make(r, {0, 7.5, 0}, 1e8), ctx);
        ASSERT_TRUE(a) << a.error().display();
        const double radial = dot(*a, r) / 7000.0;
        EXPECT_GT(radial, 0.0);
        EXPECT_LT(radial, 1e-9);  // a few 1e-11 km/s^2 for 0.01 m^2/kg
        // Sideways parts may tilt the push, but a radial share above 0.7 keeps it within about 46
        // degrees of straight up.
        EXPECT_GT(radial, 0.7 * std::sqrt(dot(*a, *a)));
    }
}

TEST(EarthRadiationPressure, ElementAccelerationSplitsEmissionAndReflection) {
    const EarthElement equator{{1, 0, 0}, {1, 0, 0}};
    // P1 = 0, P2 = -1/2: albedo 0.195, emissivity 0.77.
    const auto noon = element_acceleration(equator, {1, 0, 0}, 0.0, 2.0, 0.5, 1.0, 1.0);
    const auto night = element_acceleration(equator, {-1, 0, 0}, 0.0, 2.0, 0.5, 1.0, 1.0);
    // With the Sun behind the element, reflection drops out and emission alone is left: 0.77 / 4 =
    // 0.1925. The noon case adds the full albedo, giving 0.3875.
    EXPECT_NEAR(night[0], 0.77 / 4.0, 1e-15);
    EXPECT_NEAR(noon[0], 0.77 / 4.0 + 0.195, 1e-15);
}

}  // namespace
