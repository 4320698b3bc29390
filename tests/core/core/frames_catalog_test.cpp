/*
 * Checks the catalog of Helmert transforms between terrestrial frames, and the conversions built
 * on it. A catalog row holds parameters at a reference epoch and their yearly rates; parameters_at
 * moves them to an epoch, and transform chains rows, inverting those that are stored the other way
 * round. Results are compared with a hand-written forward step and with round trips. Comments in
 * the tests count rows from one, while the code indexes them from zero, so row 4 is catalog()[3].
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "astro/frames/frame_catalog.hpp"

namespace fc = veldrian_core::frame_catalog;
using fc::FrameCatalogError;
using fc::TerrestrialFrame;
using fc::Vec3;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// Metres from the Earth's centre, about 6366 km in all, so that small rotations show at the size
// they have on the ground.
const Vec3 kStation = {4027894.006, 307045.600, 4919474.910};

TEST(FrameCatalog, EntriesOnlyInPublishedDirections) {
    // A row of -1 means that the catalog has no direct entry for the pair, not that no conversion
    // exists: a reversed pair or an identity has none either.
    struct Case { TerrestrialFrame from, to; int row; };
    const Case cases[] = {
        {TerrestrialFrame::ITRF2020, TerrestrialFrame::ITRF2014, 0},
        {TerrestrialFrame::ITRF2020, TerrestrialFrame::ITRF2008, 1},
        {TerrestrialFrame::ITRF2014, TerrestrialFrame::ITRF2008, 2},
        {TerrestrialFrame::ITRF2020, TerrestrialFrame::ETRF2020, 3},
        {TerrestrialFrame::ITRF2014, TerrestrialFrame::ITRF2020, -1},
        {TerrestrialFrame::ITRF2020, TerrestrialFrame::ITRF2020, -1},
        {TerrestrialFrame::ETRF2020, TerrestrialFrame::ITRF2008, -1},
    };
    for (const Case& c : cases) {
        const fc::HelmertTransform* e = fc::catalog_entry(c.from, c.to);
        if (c.row < 0) {
            EXPECT_EQ(e, nullptr);
        } else {
            // Compares addresses, so catalog_entry must return a pointer into the catalog itself
            // and not to a copy.
            EXPECT_EQ(e, &fc::catalog()[c.row]);
        }
    }
}

TEST(FrameCatalog, ParametersAtEpochs) {
    const auto& row1 = fc::catalog()[0];
    // At the reference epoch the elapsed time is zero, so the stored parameters come back
    // unchanged.
    EXPECT_EQ(*row1.parameters_at(2015.0), row1.parameters);
    const fc::HelmertParameters p = *row1.parameters_at(2020.0);
    EXPECT_NEAR(p.translation_mm[0], -1.4, 1e-15);
    EXPECT_NEAR(p.translation_mm[1], -1.4, 1e-15);
    EXPECT_NEAR(p.translation_mm[2], 2.4, 1e-15);
    EXPECT_EQ(p.scale_ppb, -0.42);
    // Row 4 has its reference epoch in 1989, so 2025 gives 36 years of rates: 0.086 * 36 = 3.096
    // and -0.753 * 36 = -27.108.
    const fc::HelmertParameters r = *fc::catalog()[3].parameters_at(2025.0);
    EXPECT_NEAR(r.rotation_mas[0], 3.096, 1e-12);
    EXPECT_NEAR(r.rotation_mas[1], 18.684, 1e-12);
    EXPECT_NEAR(r.rotation_mas[2], -27.108, 1e-12);
    EXPECT_EQ(row1.parameters_at(kNaN).error().display(), "invalid frame catalog epoch_year: must be finite");
}

TEST(FrameCatalog, ParametersAtRefusesDamagedEntry) {
    // Works on a copy, so the damage does not reach the shared catalog.
    fc::HelmertTransform bad = fc::catalog()[2];
    bad.rates.scale_ppb_per_year = kInf;
    EXPECT_EQ(bad.parameters_at(2020.0).error(), FrameCatalogError::invalid_input("scale_ppb_per_year"));
    bad = fc::catalog()[2];
    bad.rates.translation_mm_per_year[1] = 1e300;  // finite, but overflows at a distant epoch
    EXPECT_TRUE(bad.parameters_at(2020.0).has_value());
    // The results are checked too, not only the stored fields: 1e300 times some 1e10 years is
    // beyond the range of a double, while the few years to 2020 keep it finite.
    EXPECT_EQ(bad.parameters_at(1e10).error(), FrameCatalogError::invalid_input("translation_mm[1]"));
    bad = fc::catalog()[2];
    bad.reference_epoch_year = kNaN;
    EXPECT_EQ(bad.parameters_at(2020.0).error(), FrameCatalogError::invalid_input("reference_epoch_year"));
}

TEST(FrameCatalog, IdentityReturnsInputsBitForBit) {
    const Vec3 v = {0.01, -0.02, 0.003};
    // Between equal frames no parameters are evaluated, so even an epoch of 1e300 cannot overflow
    // or change a bit. A NaN epoch is refused all the same.
    for (double epoch : {-1e300, 2020.0, 1e300}) {
        auto s = fc::transform(kStation, v, TerrestrialFrame::ITRF2008, TerrestrialFrame::ITRF2008, epoch);
        ASSERT_TRUE(s.has_value());
        EXPECT_EQ(s->position_m, kStation);
        EXPECT_EQ(s->velocity_m_per_year, v);
    }
    EXPECT_EQ(fc::transform(kStation, std::nullopt, TerrestrialFrame::ITRF2008, TerrestrialFrame::ITRF2008, kNaN).error(),
              FrameCatalogError::invalid_input("epoch_year"));
}

TEST(FrameCatalog, InputChecksComeBeforeThePathSearch) {
    EXPECT_EQ(fc::transform({1, 2, kNaN}, std::nullopt, TerrestrialFrame::ITRF2020, TerrestrialFrame::ETRF2020, 2020)
                  .error(),
              FrameCatalogError::invalid_input("z_m"));
    // The frames are equal, yet the infinite velocity is refused, so the inputs are checked before
    // the identity shortcut.
    EXPECT_EQ(fc::transform(kStation, Vec3{kInf, 0, 0}, TerrestrialFrame::ITRF2020, TerrestrialFrame::ITRF2020, 2020)
                  .error(),
              FrameCatalogError::invalid_input("vx_m_per_year"));
}

// Chains: compare against composing the published steps by hand.
Vec3 forward(const fc::HelmertTransform& e, const Vec3& x, double epoch) {
    const fc::HelmertParameters p = *e.parameters_at(epoch);
    // Radians in a milliarcsecond, pi / 648,000,000.
    const double k = 4.8481368110953594e-9;
    const double d = p.scale_ppb * 1e-9 + 1.0;
    const double rx = p.rotation_mas[0] * k, ry = p.rotation_mas[1] * k, rz = p.rotation_mas[2] * k;
    return {p.translation_mm[0] * 0.001 + d * x[0] - rz * x[1] + ry * x[2],
            p.translation_mm[1] * 0.001 + rz * x[0] + d * x[1] - rx * x[2],
            p.translation_mm[2] * 0.001 - ry * x[0] + rx * x[1] + d * x[2]};
}

TEST(FrameCatalog, ChainsFollowTheBreadthFirstTable) {
    const auto cat = fc::catalog();
    const double epoch = 2022.5;
    // ETRF2020 -> ITRF2008 is row 4 inverted, then row 2: undoing it with
    // row 2 inverted and row 4 forward must give back the start.
    auto s = fc::transform(kStation, std::nullopt, TerrestrialFrame::ETRF2020, TerrestrialFrame::ITRF2008, epoch);
    ASSERT_TRUE(s.has_value());
    // Goes back only as far as ITRF2020, so that the remaining row 4 step can be done by
    // `forward`, independently of transform.
    auto back = fc::transform(s->position_m, std::nullopt, TerrestrialFrame::ITRF2008, TerrestrialFrame::ITRF2020,
                              epoch);
    const Vec3 etrf = forward(cat[3], back->position_m, epoch);
    // Doubles of this size are about 1e-9 m apart, so 1e-8 leaves room for the rounding of a few
    // steps.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(etrf[i], kStation[i], 1e-8);

    // ITRF2008 -> ITRF2014 is one inverted step of row 3.
    auto t = fc::transform(kStation, std::nullopt, TerrestrialFrame::ITRF2008, TerrestrialFrame::ITRF2014, epoch);
    const Vec3 again = forward(cat[2], t->position_m, epoch);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(again[i], kStation[i], 1e-8);

    // ITRF2014 -> ETRF2020 is row 1 inverted, then row 4.
    auto u = fc::transform(kStation, std::nullopt, TerrestrialFrame::ITRF2014, TerrestrialFrame::ETRF2020, epoch);
    // Takes the inverted step alone. The forward step from there must then equal the whole chain
    // exactly, which shows that the chain passes through ITRF2020.
    auto via = fc::transform(kStation, std::nullopt, TerrestrialFrame::ITRF2014, TerrestrialFrame::ITRF2020, epoch);
    const Vec3 expected = forward(cat[3], via->position_m, epoch);
    EXPECT_EQ(u->position_m, expected);
}

TEST(FrameCatalog, RoundTripAndVelocityChange) {
    const Vec3 v = {-0.0138, 0.0178, 0.0105};
    auto there = fc::transform(kStation, v, TerrestrialFrame::ITRF2020, TerrestrialFrame::ETRF2020, 2024.0);
    ASSERT_TRUE(there.has_value());
    // The velocity has to make the trip back as well, since the inverse step must take out the
    // rotation rate that the forward step added.
    auto home = fc::transform(there->position_m, there->velocity_m_per_year, TerrestrialFrame::ETRF2020,
                              TerrestrialFrame::ITRF2020, 2024.0);
    ASSERT_TRUE(home.has_value());
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(home->position_m[i], kStation[i], 1e-9);
        EXPECT_NEAR((*home->velocity_m_per_year)[i], v[i], 1e-12);
    }
    // Row 4 has only rotation rates: the velocity changes by Rdot x X.
    const double k = 4.8481368110953594e-9;
    const double rx = 0.086 * k, ry = 0.519 * k, rz = -0.753 * k;
    const Vec3& x = kStation;
    // The cross product of the rotation rate and the position. The first component is about 0.0124
    // + 0.0011 = 0.0135 metres per year.
    const Vec3 rdot_x = {-rz * x[1] + ry * x[2], rz * x[0] - rx * x[2], -ry * x[0] + rx * x[1]};
    for (int i = 0; i < 3; ++i) EXPECT_NEAR((*there->velocity_m_per_year)[i] - v[i], rdot_x[i], 1e-15);
    // Makes sure that the comparison above is not met by values close to zero.
    EXPECT_GT(std::fabs(rdot_x[0]), 0.005);  // centimetres per year at the surface
    // Without an input velocity none is made up, although the rates of the row are known.
    auto none = fc::transform(kStation, std::nullopt, TerrestrialFrame::ITRF2020, TerrestrialFrame::ETRF2020, 2024.0);
    EXPECT_FALSE(none->velocity_m_per_year.has_value());
}

TEST(FrameCatalog, PropagationAndTransformFromEpoch) {
    EXPECT_EQ(*fc::propagate_position(kStation, {0.5, 0.5, 0.5}, 2010.0, 2010.0), kStation);
    // Ten years at 0.01 give 1.1, compared to within a few units in the last place because 0.01
    // and 1.1 are not exact in binary.
    const Vec3 moved = *fc::propagate_position({1.0, 2.0, 3.0}, {0.01, 0.0, 0.0}, 2000.0, 2010.0);
    EXPECT_DOUBLE_EQ(moved[0], 1.1);
    EXPECT_EQ(moved[1], 2.0);
    EXPECT_EQ(fc::propagate_position(kStation, {0, 0, 0}, 2000.0, kInf).error(), FrameCatalogError::invalid_input("epoch_year"));
    // All the inputs are finite, but 1e308 + 1e308 * 10 overflows, so the error names the
    // resulting coordinate and not the velocity.
    EXPECT_EQ(fc::propagate_position({1e308, 0, 0}, {1e308, 0, 0}, 0.0, 10.0).error(),
              FrameCatalogError::invalid_input("x_m"));

    const Vec3 v = {0.01, 0.02, -0.01};
    // The first epoch is that of the position, the second that of the result. The point is moved
    // in its source frame first and converted at the second epoch, and the result must equal these
    // two steps exactly.
    auto direct = fc::transform_from_epoch(kStation, v, TerrestrialFrame::ITRF2014, TerrestrialFrame::ITRF2008,
                                           2005.0, 2012.0);
    ASSERT_TRUE(direct.has_value());
    const Vec3 p2012 = *fc::propagate_position(kStation, v, 2005.0, 2012.0);
    auto composed = fc::transform(p2012, v, TerrestrialFrame::ITRF2014, TerrestrialFrame::ITRF2008, 2012.0);
    EXPECT_EQ(*direct, *composed);
    ASSERT_TRUE(direct->velocity_m_per_year.has_value());
}

TEST(FrameCatalog, ErrorTexts) {
    EXPECT_EQ(FrameCatalogError::invalid_input("x_m").display(), "invalid frame catalog x_m: must be finite");
    EXPECT_EQ(FrameCatalogError::no_path(TerrestrialFrame::ITRF2014, TerrestrialFrame::ETRF2020).display(),
              "no terrestrial frame catalog path from ITRF2014 to ETRF2020");
    // A whole year is printed without decimals, while 2015.25 keeps its fraction.
    EXPECT_EQ(FrameCatalogError::singular_transform(TerrestrialFrame::ITRF2020, TerrestrialFrame::ITRF2014, 2015.0)
                  .display(),
              "singular terrestrial frame transform from ITRF2020 to ITRF2014 at epoch 2015");
    EXPECT_EQ(FrameCatalogError::singular_transform(TerrestrialFrame::ITRF2020, TerrestrialFrame::ITRF2014, 2015.25)
                  .display(),
              "singular terrestrial frame transform from ITRF2020 to ITRF2014 at epoch 2015.25");
}

}  // namespace
