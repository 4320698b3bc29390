// Element checks that Python cannot reach: non-finite state vectors (the
// binding refuses them first) and element records whose orbit type
// disagrees with their shape (rv2coe never builds one).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "astro/anomaly/anomaly.hpp"
#include "astro/elements/elements.hpp"

namespace {

namespace el = veldrian_core::astro::elements;
namespace an = veldrian_core::astro::anomaly;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kMu = 398600.4418;

TEST(TwoBodyElements, NonFiniteStateVectors) {
    auto r = el::rv2coe({kNaN, 0.0, 0.0}, {0.0, 7.5, 0.0}, kMu);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().display(), "non-finite input r");
    // The third argument is NaN here as well, yet the refusal must name v: the velocity is checked
    // ahead of it.
    auto v = el::rv2coe({7000.0, 0.0, 0.0}, {0.0, INFINITY, 0.0}, kNaN);
    ASSERT_FALSE(v.has_value());
    EXPECT_EQ(v.error().display(), "non-finite input v");
}

// Builds through from_six and then overwrites orbit_type, so the declared type can contradict ecc
// and incl. The three special angles get finite values, which leaves the shape as the only thing
// validate_orbit_type_fields can refuse until a test spoils a field.
el::ClassicalElements typed(el::OrbitType type, double ecc, double incl) {
    el::ClassicalElements e = el::ClassicalElements::from_six(7000.0, ecc, incl, 1.0, 2.0, 0.5);
    e.orbit_type = type;
    e.lonper = 0.3;
    e.arglat = 0.4;
    e.truelon = 0.6;
    return e;
}

struct ShapeCase {
    el::OrbitType type;
    double ecc;
    double incl;
    const char* message;  // nullptr: accepted
};

class OrbitTypeShape : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(OrbitTypeShape, EccentricityBeforeInclination) {
    const ShapeCase& c = GetParam();
    auto out = an::validate_orbit_type_fields(typed(c.type, c.ecc, c.incl));
    if (c.message == nullptr) {
        EXPECT_TRUE(out.has_value());
    } else {
        ASSERT_FALSE(out.has_value());
        EXPECT_EQ(out.error().display(), c.message);
    }
}

using T = el::OrbitType;
// The near-zero rows bracket the tolerances. An ecc of 1e-9 is too round for an elliptical type
// while 1e-8 is accepted, and an incl of 5e-9 still counts as equatorial. An incl of M_PI is
// equatorial too, being a retrograde orbit in the same plane.
INSTANTIATE_TEST_SUITE_P(
    Cases, OrbitTypeShape,
    ::testing::Values(ShapeCase{T::EllipticalEquatorial, 0.1, 0.0, nullptr},
                      ShapeCase{T::EllipticalEquatorial, 0.1, M_PI, nullptr},
                      ShapeCase{T::EllipticalEquatorial, 0.1, 0.2, "inconsistent element incl"},
                      ShapeCase{T::EllipticalEquatorial, 1e-9, 0.2, "inconsistent element ecc"},
                      ShapeCase{T::CircularInclined, 0.0, 0.2, nullptr},
                      ShapeCase{T::CircularInclined, 0.0, 0.0, "inconsistent element incl"},
                      ShapeCase{T::CircularEquatorial, 0.0, 5e-9, nullptr},
                      ShapeCase{T::CircularEquatorial, 0.01, 0.3, "inconsistent element ecc"},
                      ShapeCase{T::CircularEquatorial, 0.0, 0.3, "inconsistent element incl"},
                      ShapeCase{T::EllipticalInclined, 1e-8, 0.3, nullptr}));

TEST(TwoBodyElements, FieldsCheckedPerOrbitType) {
    el::ClassicalElements e = typed(T::CircularEquatorial, 0.0, 0.0);
    e.truelon = kNaN;
    e.raan = kNaN;  // not read for this type
    EXPECT_EQ(an::validate_orbit_type_fields(e).error().display(), "non-finite input truelon");
    e = typed(T::EllipticalEquatorial, 0.1, 0.0);
    // Both fields are NaN, so the expected message also fixes the order: lonper is reported before
    // nu. coe2rv below must hand back that same refusal.
    e.lonper = kNaN;
    e.nu = kNaN;
    EXPECT_EQ(an::validate_orbit_type_fields(e).error().display(), "non-finite input lonper");
    auto rv = el::coe2rv(e, kMu);
    ASSERT_FALSE(rv.has_value());
    EXPECT_EQ(rv.error().display(), "non-finite input lonper");
}

TEST(TwoBodyElements, WrapStaysBelowOneTurn) {
    // Adding a full turn to -1e-20 rounds to exactly kTwoPi, because the step between doubles near
    // 6.28 is about 9e-16. The result has to fold to 0.0 to stay below one turn.
    EXPECT_EQ(el::wrap_two_pi(-1e-20), 0.0);
    EXPECT_EQ(el::wrap_two_pi(-0.5), el::kTwoPi - 0.5);
    EXPECT_EQ(el::wrap_two_pi(el::kTwoPi), 0.0);
    EXPECT_EQ(el::wrap_two_pi(7.0), 7.0 - el::kTwoPi);
}

}  // namespace
