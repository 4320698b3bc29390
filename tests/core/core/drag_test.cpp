/*
 * Checks drag by rebuilding the acceleration by hand from atmospheric density at the satellite's
 * geodetic position, then comparing with exact equality. A second test holds a fixed space-weather
 * source to the same result as plain drag parameters. It also covers position conversion at
 * distant epochs and the refusal of a NaN velocity.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "astro/atmosphere/nrlmsise00.hpp"
#include "astro/forces/drag.hpp"

namespace {

using namespace veldrian_core::astro;
using namespace veldrian_core::astro::forces;

TEST(Drag, EvaluatesTheModelAtTheCalendarFieldsOfTheEpoch) {
    // 2024-03-01T13:00:00.25 read as uniform days: day of year 61 (leap
    // year), 46800.25 s of the day.
    const double epoch = 762570000.25;
    // The epoch counts from 2000-01-01T12:00: 8826 days of 86400 s plus 3600.25 s gives
    // 762570000.25.
    const auto state = CartesianState::make({6778.0, 200.0, 300.0}, {-0.2, 7.6, 0.5}, epoch);
    const SpaceWeather weather{120.0, 130.0, 12.0};
    const auto a = drag_acceleration(weather, state, 0.02, 100.0);
    ASSERT_TRUE(a.has_value());

    const auto where = geodetic_from_validated_state(state);
    ASSERT_TRUE(where.has_value());
    atmosphere::NrlmsiseInput input;
    input.year = 2024;
    input.doy = 61;
    input.sec = 46800.25;
    input.alt = where->height_km;
    input.g_lat = where->latitude_deg;
    input.g_long = where->longitude_deg;
    input.f107 = 120.0;
    input.f107a = 130.0;
    input.ap = 12.0;
    const double rho = atmosphere::nrlmsise00_with_lst(input, std::nullopt)->d[5];
    const double w = 7.2921151467e-5;
    // Velocity relative to air turning with the Earth, v - w x r, in m/s; the z component has no
    // rotation term.
    const Vec3 v{(-0.2 + w * 200.0) * 1000.0, (7.6 - w * 6778.0) * 1000.0, 0.5 * 1000.0};
    const double speed = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // Equality is exact, so the grouping of these products matters; dividing by 1000 returns to
    // km.
    const double k = 0.02 * (-0.5 * rho) * speed;
    for (int i = 0; i < 3; ++i) EXPECT_EQ((*a)[i], v[i] * k / 1000.0) << i;
}

TEST(Drag, FixedSourceEqualsDragForceAndSiderealRotationKeepsHeight) {
    const auto params = DragParameters::from_bc_factor_m2_kg({}, 0.02, 100.0);
    const DragForce fixed(*params);
    const SourcedDragForce sourced(SpaceWeatherSource::fixed_level({}), 0.02, 100.0);
    const PropagationContext ctx;
    const auto state = CartesianState::make({6578.137, 0.0, 0.0}, {0.0, 7.78, 0.0}, 1234.5);
    EXPECT_EQ(*fixed.acceleration(state, ctx), *sourced.acceleration(state, ctx));
    // An equatorial orbit radius of 6378.137 + 200 km keeps its height whatever angle the epoch
    // gives.
    for (double epoch : {-3.0e10, 0.0, 43200.0, 3.0e10}) {
        const auto where = geodetic_from_validated_state(CartesianState::make({6578.137, 0.0, 0.0}, {}, epoch));
        ASSERT_TRUE(where.has_value());
        EXPECT_NEAR(where->height_km, 200.0, 1e-6);
        EXPECT_NEAR(where->latitude_deg, 0.0, 1e-9);
    }
    EXPECT_EQ(validate_drag_state(CartesianState::make({7000.0, 0.0, 0.0}, {NAN, 0.0, 0.0}, 0.0)).error().display(),
              "Invalid input: velocity_km_s not finite");
}

}  // namespace
