/*
 * Checks how much of the Sun the Earth hides from a satellite, with the Sun placed along +x so
 * that shadow lies towards -x. Each position is tested as a fraction and as a status, which must
 * agree. Further tests compare the spherical and oblate Earth models and the errors for unusable
 * vectors.
 */
#include <gtest/gtest.h>

#include <limits>

#include "astro/events/eclipse.hpp"

namespace ec = veldrian_core::astro::events::eclipse;
using ec::EclipseError;
using ec::EclipseStatus;
using ec::EarthShadowModel;

namespace {
constexpr double kAu = 149597870.7;
}

TEST(EarthShadow, FractionsAndStatus) {
    struct Case {
        ec::Vec3 sat;
        double fraction;
        EclipseStatus status;
    };
    const ec::Vec3 sun = {kAu, 0.0, 0.0};
    // A fraction of -1 is a marker for "strictly between 0 and 1". At 7000 km behind the Earth the
    // umbra's radius is about 6346 km and the penumbra's about 6411 km, so 6375 km falls between
    // them.
    const Case cases[] = {
        {{0.0, 7000.0, 0.0}, 0.0, EclipseStatus::Sunlit},      // terminator plane: sunlit
        {{7000.0, 0.0, 0.0}, 0.0, EclipseStatus::Sunlit},      // day side
        {{-7000.0, 0.0, 0.0}, 1.0, EclipseStatus::Umbra},      // behind the Earth
        {{-7000.0, 6375.0, 0.0}, -1.0, EclipseStatus::Penumbra},  // at the shadow edge
        {{-7000.0, 9000.0, 0.0}, 0.0, EclipseStatus::Sunlit},  // beside the shadow
    };
    for (const Case& c : cases) {
        const auto f = ec::shadow_fraction(c.sat, sun);
        ASSERT_TRUE(f.has_value());
        if (c.fraction >= 0.0) EXPECT_EQ(*f, c.fraction);
        else EXPECT_TRUE(*f > 0.0 && *f < 1.0) << *f;
        EXPECT_EQ(*ec::status(c.sat, sun), c.status);
    }
    // Past the umbra's apex (about 1.38e6 km): (r_p - d) / r_p, 1 only on the axis.
    EXPECT_EQ(*ec::shadow_fraction({-2.0e6, 0.0, 0.0}, sun), 1.0);
    // Here the penumbra's radius is roughly 15760 km, so 1000 km off the axis gives about 0.94.
    const auto far = ec::shadow_fraction({-2.0e6, 1000.0, 0.0}, sun);
    EXPECT_GT(*far, 0.9);
    EXPECT_LT(*far, 1.0);
    EXPECT_EQ(*ec::status({-2.0e6, 1000.0, 0.0}, sun), EclipseStatus::Penumbra);
}

TEST(EarthShadow, OblateModelStretchesOnlyThePolarAxis) {
    const ec::Vec3 sun = {kAu, 0.0, 0.0};
    const ec::Vec3 equatorial = {-7000.0, 6380.0, 0.0};
    // With z = 0 the polar stretch has nothing to act on, so the results match exactly.
    EXPECT_EQ(*ec::shadow_fraction_with_model(equatorial, sun, EarthShadowModel::Wgs84Oblate),
              *ec::shadow_fraction(equatorial, sun));
    const ec::Vec3 polar = {-7000.0, 0.0, 6370.0};
    EXPECT_NE(*ec::shadow_fraction_with_model(polar, sun, EarthShadowModel::Wgs84Oblate),
              *ec::shadow_fraction(polar, sun));
    EXPECT_EQ(*ec::shadow_fraction_with_model(polar, sun, EarthShadowModel::Spherical),
              *ec::shadow_fraction(polar, sun));
}

TEST(EarthShadow, InputRefusals) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        ec::Vec3 sat, sun;
        EclipseError error;
    };
    // The first case has two bad vectors and reports the satellite, which is therefore checked
    // first. In the third, the components are finite but their squares overflow.
    const Case cases[] = {
        {{0.0, 0.0, 0.0}, {nan, 0.0, 0.0}, {"sat_pos", "zero vector"}},
        {{7000.0, 0.0, 0.0}, {1.0, nan, 0.0}, {"sun_pos", "not finite"}},
        {{1e200, 1e200, 0.0}, {1.0, 0.0, 0.0}, {"sat_pos", "out of range"}},
        {{7000.0, 0.0, 0.0}, {0.0, 0.0, 0.0}, {"sun_pos", "zero vector"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ec::shadow_fraction(c.sat, c.sun).error(), c.error);
        EXPECT_EQ(ec::status(c.sat, c.sun).error(), c.error);
    }
    EXPECT_EQ(EclipseError({"sun_pos", "zero vector"}).display(), "invalid eclipse input sun_pos: zero vector");
}
