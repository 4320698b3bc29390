/*
 * Checks a normalized spherical-harmonic gravity field from its input to its acceleration. Rows
 * arrive as embedded text, as ad hoc ASCII tables or as coefficient lists, and end up in one
 * triangular array indexed by degree and order, which several tests read or overwrite directly.
 * Evaluation is then compared with independent results: a J2 model, a point beside the pole, a
 * field with zeroed coefficients and a numerically differentiated potential. The last test adds
 * the frame rotation, where the propagation context supplies the Earth orientation and records
 * departures from strict UT1 coverage. Failures are compared by their full display text, so
 * wording and check order are part of what is pinned.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "astro/forces/egm96_n36.hpp"
#include "astro/forces/spherical_harmonics.hpp"
#include "astro/frames/transforms.hpp"

namespace {

using namespace veldrian_core::astro;
using namespace veldrian_core::astro::forces;
using frames::orientation::TdbEarthOrientationProvider;
using time::eop::ValidityMode;

// Folds success and failure into one string, so a single equality covers both: "ok" means the
// field was built, and an unexpected error shows its text in the test output.
std::string error_of(const std::expected<SphericalHarmonicGravity, PropagationError>& r) {
    return r ? std::string("ok") : r.error().display();
}

// Parses a table with tide system, mu and radius fixed, leaving text and truncation to vary. The
// table need not be complete: one row is accepted even at the default 36 by 36 truncation.
std::expected<SphericalHarmonicGravity, PropagationError> read(std::string_view text, std::uint16_t L = 36,
                                                               std::uint16_t M = 36) {
    return SphericalHarmonicGravity::from_normalized_ascii_table(L, M, text, TideSystem::TideFree, kEarthMuKm3S2,
                                                                 kEarthRadiusKm);
}

// Skips the text parser, so NaN, infinite and duplicate entries reach the row checks directly.
// Each row is given as C, S, degree, order.
std::expected<SphericalHarmonicGravity, PropagationError> build(std::vector<SphericalHarmonicCoefficient> rows,
                                                                std::uint16_t L = 36, std::uint16_t M = 36) {
    return SphericalHarmonicGravity::from_normalized_coefficients(L, M, rows, TideSystem::TideFree, kEarthMuKm3S2,
                                                                  kEarthRadiusKm);
}

TEST(SphericalHarmonicConfig, EarthTruncationChecksInPrecedence) {
    EXPECT_EQ(SphericalHarmonicGravityConfig::earth(1, 0).error().display(),
              "Invalid input: max_degree must be at least 2");
    EXPECT_EQ(SphericalHarmonicGravityConfig::earth(2, 3).error().display(),
              "Invalid input: max_order must not exceed max_degree");
    EXPECT_EQ(SphericalHarmonicGravityConfig::earth(37, 0).error().display(),
              "Invalid input: EGM96 embedded degree/order must not exceed 36");
    // These inputs break two rules at once and so fix the order of the checks. Here 1 is below the
    // minimum degree and order 3 exceeds it; the degree minimum is reported.
    EXPECT_EQ(SphericalHarmonicGravityConfig::earth(1, 3).error().display(),
              "Invalid input: max_degree must be at least 2");
    // Degree 37 passes the embedded limit of 36 and order 38 exceeds the degree; the order rule is
    // reported first.
    EXPECT_EQ(SphericalHarmonicGravityConfig::earth(37, 38).error().display(),
              "Invalid input: max_order must not exceed max_degree");
    const auto config = SphericalHarmonicGravityConfig::earth(36, 36);
    ASSERT_TRUE(config.has_value());
    EXPECT_EQ(config->mu_km3_s2, 398600.4418);
}

TEST(SphericalHarmonicTable, EmbeddedEgm96ReadsItsSevenHundredRows) {
    const auto text = egm96_n36_text();
    // 56862 bytes are 702 lines of 81 bytes, newline included: two lines ahead of the data and 700
    // rows. The offset arithmetic further down depends on this fixed width.
    EXPECT_EQ(text.size(), 56862u);
    const auto field = SphericalHarmonicGravity::earth(*SphericalHarmonicGravityConfig::earth(36, 36));
    ASSERT_TRUE(field.has_value());
    // A triangle up to degree 36 has 37 * 38 / 2 = 703 slots. Slot n(n+1)/2 + m puts (2, 0) at 3,
    // so slots 0 to 2 belong to degrees 0 and 1, and 703 - 3 = 700 slots remain for the rows.
    EXPECT_EQ(field->coefficients.size(), 703u);
    EXPECT_EQ(field->coefficients[3][0], -0.484165371736E-03);  // (2, 0)
    EXPECT_TRUE(field->has_nonzonal);
    EXPECT_EQ(field->tide_system, TideSystem::TideFree);
    std::size_t nonzero = 0;
    for (std::size_t k = 3; k < field->coefficients.size(); ++k) nonzero += field->coefficients[k][0] != 0.0;
    EXPECT_EQ(nonzero, 700u);
    // An error in the third data row of the embedded layout reports line 5.
    std::string damaged(text);
    const std::size_t third = 2 * 81 + 2 * 81;
    damaged[third + 6] = 'x';
    EXPECT_EQ(error_of(read(damaged)), "Invalid input: coefficient table line 5: order");
}

TEST(SphericalHarmonicTable, KeysExponentsAndMissingTokens) {
    // The unkeyed row is the reference for the variants below. Its trailing "1 2" columns are
    // ignored, just as the word "extra" is. The variants also cover key case, plus signs, D
    // exponents, a CRLF ending and a last line without a newline.
    const auto plain = read("   2   0 -0.484165371736E-03  0.000000000000E+00 1 2\n");
    for (const char* keyed : {"gfc 2 0 -0.484165371736D-03 0\n", "GfC +2 +0 -0.484165371736d-03 0.0 extra\r\n",
                              "gcoef 2 0 -0.484165371736e-3 0"}) {
        const auto field = read(keyed);
        ASSERT_TRUE(field.has_value()) << keyed;
        EXPECT_EQ(field->coefficients, plain->coefficients) << keyed;
    }
    EXPECT_EQ(error_of(read("gfc\n")), "Invalid input: coefficient table line 1: missing degree");
    // Comment and blank lines are skipped but still counted, so the reported number is the line's
    // position in the text.
    EXPECT_EQ(error_of(read("# c\n\n  2\n")), "Invalid input: coefficient table line 3: missing order");
    EXPECT_EQ(error_of(read("2 0\n")), "Invalid input: coefficient table line 1: missing Cnm");
    EXPECT_EQ(error_of(read("2 0 1e-9")), "Invalid input: coefficient table line 1: missing Snm");
    // From here on the token is present but unreadable, and the message gives the bare field name
    // without "missing". The cases are a negative degree, a lone sign, 65536 (one past the 16-bit
    // maximum of 65535), trailing characters and a doubled sign.
    EXPECT_EQ(error_of(read("-2 0 1 0\n")), "Invalid input: coefficient table line 1: degree");
    EXPECT_EQ(error_of(read("2 + 1 0\n")), "Invalid input: coefficient table line 1: order");
    EXPECT_EQ(error_of(read("65536 0 1 0\n")), "Invalid input: coefficient table line 1: degree");
    EXPECT_EQ(error_of(read("2 0 1.0x 0\n")), "Invalid input: coefficient table line 1: Cnm");
    EXPECT_EQ(error_of(read("2 0 1 ++1\n")), "Invalid input: coefficient table line 1: Snm");
}

TEST(SphericalHarmonicTable, RowChecks) {
    EXPECT_EQ(error_of(build({{0.0, 0.0, 2, 3}}, 2, 0)), "Invalid input: coefficient order 3 exceeds degree 2");
    // A row beyond the truncation is dropped without error, but the finiteness check runs before
    // the drop, so the NaN at the same degree 40 still fails.
    EXPECT_EQ(error_of(build({{1e-9, 0.0, 40, 0}})), "ok");
    EXPECT_EQ(error_of(build({{NAN, 0.0, 40, 0}})), "Invalid input: coefficient.c must be finite");
    EXPECT_EQ(error_of(build({{0.0, INFINITY, 3, 1}})), "Invalid input: coefficient.s must be finite");
    EXPECT_EQ(error_of(build({{1e-9, 0.0, 2, 0}, {2e-9, 0.0, 2, 0}})),
              "Invalid input: duplicate spherical harmonic coefficient 2,0");
    // Duplicates are detected among kept rows; the same pair repeated at degree 40 passes because
    // both rows lie outside the truncation.
    EXPECT_EQ(error_of(build({{1e-9, 0.0, 40, 0}, {2e-9, 0.0, 40, 0}})), "ok");
    EXPECT_EQ(error_of(SphericalHarmonicGravity::from_normalized_coefficients(2, 0, {}, TideSystem::TideFree, NAN,
                                                                             kEarthRadiusKm)),
              "Invalid input: mu_km3_s2 must be finite");
    // Negative zero is finite, so it gets past that check and must be caught by the positivity
    // check.
    EXPECT_EQ(error_of(SphericalHarmonicGravity::from_normalized_coefficients(2, 0, {}, TideSystem::TideFree, 1.0,
                                                                             -0.0)),
              "Invalid input: reference_radius_km must be positive");
    EXPECT_EQ(error_of(build({}, 1, 0)), "Invalid input: max_degree must be at least 2");
    EXPECT_EQ(error_of(build({}, 2, 3)), "Invalid input: max_order must not exceed max_degree");
    // A row of degree 2 and order 3 fails whatever the truncation.
    EXPECT_EQ(error_of(read("2 3 0 0", 36, 0)), "Invalid input: coefficient order 3 exceeds degree 2");
}

TEST(SphericalHarmonicEvaluation, ZonalFieldMatchesJ2AndNeedsNoProvider) {
    // Full normalization scales the degree n zonal term by sqrt(2n + 1), which is sqrt(5) for n =
    // 2. Dividing by it, with the sign flipped, turns J2 into the normalized C20.
    const double c20 = -kEarthJ2 / std::sqrt(5.0);
    const auto field = build({{c20, 0.0, 2, 0}}, 2, 0);
    ASSERT_FALSE(field->has_nonzonal);
    // The context has no frame provider. A field without non-zonal terms must evaluate anyway; the
    // C21 term added below makes the same context an error.
    const PropagationContext ctx;
    const J2Gravity j2(kEarthMuKm3S2, kEarthRadiusKm, kEarthJ2);
    for (const Vec3& r : {Vec3{5000.0, -3000.0, 4000.0}, Vec3{7000.0, 0.0, 0.0}, Vec3{0.0, 0.0, -7000.0}}) {
        const auto state = CartesianState::make(r, {0.0, 0.0, 0.0}, 0.0);
        const auto a = field->acceleration(state, ctx);
        const auto b = j2.acceleration(state, ctx);
        ASSERT_TRUE(a.has_value());
        // The tolerance scales with the z component for all three axes. At the equatorial point z
        // vanishes, which leaves just the 1e-24 floor.
        for (int i = 0; i < 3; ++i) EXPECT_NEAR((*a)[i], (*b)[i], 1e-14 * std::fabs((*b)[2]) + 1e-24) << i;
    }
    const auto with_c21 = build({{c20, 0.0, 2, 0}, {1e-10, 0.0, 2, 1}}, 2, 1);
    ASSERT_TRUE(with_c21->has_nonzonal);
    EXPECT_EQ(with_c21->acceleration(CartesianState::make({7000.0, 0.0, 0.0}, {}, 0.0), ctx).error().display(),
              "Invalid input: non-zonal spherical-harmonic gravity requires a body-fixed frame provider");
}

TEST(SphericalHarmonicEvaluation, PoleClosedFormsAgreeWithANearbyPoint) {
    const auto field = SphericalHarmonicGravity::earth(*SphericalHarmonicGravityConfig::earth(36, 36));
    for (double z : {7000.0, -7000.0}) {
        const auto pole = field->body_fixed_acceleration_km_s2({0.0, 0.0, z});
        // Longitude is undefined on the axis, so the pole is compared with a point 1e-7 km (0.1
        // mm) off it, where the general formula applies. Both poles are tried because odd-degree
        // zonal terms change sign between them.
        const auto near = field->body_fixed_acceleration_km_s2({1e-7, 0.0, z});
        ASSERT_TRUE(pole.has_value() && near.has_value());
        for (int i = 0; i < 3; ++i) EXPECT_NEAR((*pole)[i], (*near)[i], 1e-15) << z << " " << i;
    }
    const auto zonal = SphericalHarmonicGravity::earth(*SphericalHarmonicGravityConfig::earth(8, 0));
    const auto a = zonal->body_fixed_acceleration_km_s2({0.0, 0.0, 7000.0});
    // Zonal terms are symmetric about the axis, so the transverse components at the pole must be
    // exactly zero, not merely small.
    EXPECT_EQ((*a)[0], 0.0);
    EXPECT_EQ((*a)[1], 0.0);
    EXPECT_NE((*a)[2], 0.0);
    EXPECT_EQ(field->body_fixed_acceleration_km_s2({0.0, 0.0, 0.0}).error().display(),
              "Numerical failure: zero position magnitude");
    EXPECT_EQ(field->body_fixed_acceleration_km_s2({NAN, 0.0, 0.0}).error().display(),
              "Invalid input: position_body_fixed_km components must be finite");
}

TEST(SphericalHarmonicEvaluation, TruncationEqualsZeroedCoefficients) {
    const auto truncated = SphericalHarmonicGravity::earth(*SphericalHarmonicGravityConfig::earth(12, 5));
    auto zeroed = *SphericalHarmonicGravity::earth(*SphericalHarmonicGravityConfig::earth(36, 36));
    for (std::size_t n = 0; n <= 36; ++n) {
        for (std::size_t m = 0; m <= n; ++m) {
            // Clears what the 12 by 5 field leaves out, using the triangular index: (12, 5) at 83
            // is kept, while (36, 36) at 702 is cleared. The evaluation still runs to degree 36,
            // so agreement shows that truncation drops terms without altering the others.
            if (n > 12 || m > 5) zeroed.coefficients[n * (n + 1) / 2 + m] = {0.0, 0.0};
        }
    }
    const Vec3 r{4000.0, -3000.0, 5000.0};
    const auto a = truncated->body_fixed_acceleration_km_s2(r);
    const auto b = zeroed.body_fixed_acceleration_km_s2(r);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR((*a)[i], (*b)[i], 1e-20);
}

TEST(SphericalHarmonicEvaluation, GradientOfThePotential) {
    // The acceleration is the gradient of the disturbing potential: compare
    // with central differences of the potential formed from the same
    // coefficients by an independent unnormalized recursion at degree 4.
    const auto field = SphericalHarmonicGravity::earth(*SphericalHarmonicGravityConfig::earth(4, 4));
    // Forms the disturbing potential at a body-fixed point. The sum starts at degree 2, so the
    // central mu / r term is absent, matching the acceleration under test.
    auto potential = [&](const Vec3& p) {
        const double r = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
        const double s = p[2] / r;
        const double lon = std::atan2(p[1], p[0]);
        double sum = 0.0;
        for (int n = 2; n <= 4; ++n) {
            for (int m = 0; m <= n; ++m) {
                // P_nm by the standard closed forms (no Condon-Shortley phase).
                const double c = std::sqrt(1.0 - s * s);
                double pnm = 0.0;
                if (n == 2) pnm = m == 0 ? 0.5 * (3 * s * s - 1) : m == 1 ? 3 * s * c : 3 * c * c;
                if (n == 3) {
                    pnm = m == 0   ? 0.5 * (5 * s * s * s - 3 * s)
                          : m == 1 ? 1.5 * (5 * s * s - 1) * c
                          : m == 2 ? 15 * s * c * c
                                   : 15 * c * c * c;
                }
                if (n == 4) {
                    pnm = m == 0   ? (35 * s * s * s * s - 30 * s * s + 3) / 8
                          : m == 1 ? 2.5 * (7 * s * s * s - 3 * s) * c
                          : m == 2 ? 7.5 * (7 * s * s - 1) * c * c
                          : m == 3 ? 105 * s * c * c * c
                                   : 105 * c * c * c * c;
                }
                double fact = 1.0;
                // Builds (n + m)! / (n - m)! as a product: for n = 2, m = 1 it is 2 * 3 = 6. For m
                // = 0 the loop does not run and the factor stays 1, so (2, 0) gets the norm
                // sqrt(5).
                for (int k = n - m + 1; k <= n + m; ++k) fact *= k;
                const double norm = std::sqrt((m == 0 ? 1.0 : 2.0) * (2 * n + 1) / fact);
                const auto& cs = field->coefficients[n * (n + 1) / 2 + m];
                sum += std::pow(kEarthRadiusKm / r, n) * norm * pnm * (cs[0] * std::cos(m * lon) + cs[1] * std::sin(m * lon));
            }
        }
        return kEarthMuKm3S2 / r * sum;
    };
    const Vec3 r{4000.0, -3000.0, 5000.0};
    const auto a = field->body_fixed_acceleration_km_s2(r);
    for (int i = 0; i < 3; ++i) {
        Vec3 hi = r, lo = r;
        hi[i] += 1e-2;
        lo[i] -= 1e-2;
        // Central difference over 20 m in total. Its error falls with the square of the step,
        // while a much smaller step would lose digits in the subtraction; the tolerance of 1e-6
        // relative allows for both.
        const double numeric = (potential(hi) - potential(lo)) / 2e-2;
        EXPECT_NEAR((*a)[i], numeric, 1e-6 * std::fabs(numeric) + 1e-15) << i;
    }
}

TEST(SphericalHarmonicEvaluation, RotatesThroughTheProvider) {
    const auto field = SphericalHarmonicGravity::earth(*SphericalHarmonicGravityConfig::earth(8, 8));
    const auto provider = std::make_shared<TdbEarthOrientationProvider>(0.0, 0.0, ValidityMode::Strict);
    const PropagationContext ctx(provider);
    const double epoch = 757382400.0;
    const auto state = CartesianState::make({5000.0, -3000.0, 4000.0}, {0.0, 0.0, 0.0}, epoch);
    const auto a = field->acceleration(state, ctx);
    ASSERT_TRUE(a.has_value());
    const auto o = provider->orientation_at_tdb_seconds(epoch);
    // Repeats the expected path by hand: rotate the position to the body-fixed frame, evaluate
    // there, rotate the acceleration back. The comparison is exact, so even a reordering of the
    // arithmetic that changes the rounding would fail.
    const auto fixed = frames::transforms::mat3_vec3_mul(o->gcrs_to_itrs, state.position_km);
    const auto want = frames::transforms::mat3_vec3_mul(o->itrs_to_gcrs, *field->body_fixed_acceleration_km_s2(*fixed));
    EXPECT_EQ(*a, *want);
    EXPECT_EQ(ctx.departure_byte(), 0);

    // Far outside the UT1 table: strict refuses, permissive records.
    const auto late = CartesianState::make(state.position_km, {}, 3.0e9);
    EXPECT_EQ(field->acceleration(late, ctx).error().kind, PropagationError::Kind::Ut1OutsideTable);
    // A separate context keeps the recorded departure apart from the strict one, whose byte was
    // checked to be 0.
    const PropagationContext permissive(
        std::make_shared<TdbEarthOrientationProvider>(0.0, 0.0, ValidityMode::Permissive));
    EXPECT_TRUE(field->acceleration(late, permissive).has_value());
    EXPECT_EQ(permissive.departure_byte(), 2);
    // The NaN position and the NaN epoch fail in different steps, and the message prefix tells
    // them apart: rotation of the position here, evaluation of the frame below.
    EXPECT_EQ(field->acceleration(CartesianState::make({NAN, 0.0, 0.0}, {}, epoch), ctx).error().display(),
              "Force model failure: body-fixed position rotation failed: invalid frame transform position_gcrf_km: "
              "components must be finite");
    EXPECT_EQ(field->acceleration(CartesianState::make(state.position_km, {}, NAN), ctx).error().display(),
              "Force model failure: body-fixed frame evaluation failed: invalid frame transform epoch_j2000_s: "
              "must be finite");
}

}  // namespace
