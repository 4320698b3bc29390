/*
 * Compares the protection levels for a small symmetric sky with values from a separately inverted
 * normal matrix, so a mistake in axes, weighting or multipliers shows up as a mismatch. The same
 * geometry feeds both sides, and one equal sigma per satellite reduces each level to multiplier
 * times sigma times the root of a cofactor. The other tests cover refused inputs, duplicate
 * satellite rows, the separate parts of the error budget, and building a model from an empty
 * correction store.
 */
#include "sbas_pl/sbas_pl.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace {

using namespace veldrian_core::sbas_pl;
namespace ar = veldrian_core::araim;
using veldrian_core::id::GnssSatelliteId;
using veldrian_core::id::GnssSystem;

GnssSatelliteId gps(unsigned n) { return {GnssSystem::Gps, static_cast<std::uint8_t>(n)}; }

// At latitude 0, longitude 0: east is +y, north +z, up +x.
ar::AraimRow row(unsigned prn, double el_deg, double az_deg) {
    const double el = el_deg * M_PI / 180.0;
    const double az = az_deg * M_PI / 180.0;
    // The local axes line up with ECEF here, so up, east and north go straight into x, y and z.
    // Row 3 of the sky, at elevation 30 and azimuth 90, becomes (0.5, 0.866, 0).
    return {{std::sin(el), std::cos(el) * std::sin(az), std::cos(el) * std::cos(az)}, el, gps(prn), GnssSystem::Gps};
}

ar::AraimGeometry sky() {
    ar::AraimGeometry g;
    // One satellite at the zenith and four spread evenly at 30 degrees cancel the horizontal cross
    // terms. The east and north cofactors are then 1 / (2 * 0.75) = 0.667, and the up cofactor is
    // 5 / (2 * 5 - 3 * 3) = 5.
    g.rows = {row(1, 90, 0), row(2, 30, 0), row(3, 30, 90), row(4, 30, 180), row(5, 30, 270)};
    g.receiver = {0.0, 0.0, 0.0};
    g.clock_systems = {GnssSystem::Gps};
    return g;
}

// (H^T H)^-1 of the rows [-u_ecef, 1], by Gauss-Jordan; returns the diagonal.
std::array<double, 4> cofactor_diagonal(const ar::AraimGeometry& g) {
    double a[4][8] = {};
    for (const auto& r : g.rows) {
        const double h[4] = {-r.line_of_sight_ecef[0], -r.line_of_sight_ecef[1], -r.line_of_sight_ecef[2], 1.0};
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) a[i][j] += h[i] * h[j];
    }
    for (int i = 0; i < 4; ++i) a[i][4 + i] = 1.0;
    for (int c = 0; c < 4; ++c) {
        // The pivot is saved because the loop below overwrites a[c][c]. Rows are not swapped, so
        // the geometry must give non-zero pivots, as sky() does.
        const double p = a[c][c];
        for (int j = 0; j < 8; ++j) a[c][j] /= p;
        for (int i = 0; i < 4; ++i) {
            if (i == c) continue;
            const double f = a[i][c];
            for (int j = 0; j < 8; ++j) a[i][j] -= f * a[c][j];
        }
    }
    return {a[0][4], a[1][5], a[2][6], a[3][7]};
}

SbasErrorModel equal_sigmas(double sigma) {
    std::vector<SbasSisError> rows;
    // The PRNs must cover those in sky(). With the other three terms zero, the root sum square is
    // just sigma.
    for (unsigned prn = 1; prn <= 5; ++prn) rows.push_back({sigma, 0.0, 0.0, 0.0, gps(prn)});
    return SbasErrorModel(rows);
}

TEST(SbasPl, DesignedSkyMatchesTheCofactors) {
    const auto g = sky();
    const auto q = cofactor_diagonal(g);  // x = up, y = east, z = north
    ASSERT_NEAR(q[1], q[2], 1e-12);        // isotropic horizontally
    const double sigma = 1.7;
    // For sigma 1.7 the levels come to about 8.33 m horizontally and 20.26 m vertically.
    const auto p = sbas_protection_levels(g, equal_sigmas(sigma), 6.0, 5.33);
    ASSERT_TRUE(p);
    EXPECT_NEAR(p->hpl_m, 6.0 * sigma * std::sqrt(q[1]), 1e-9);
    EXPECT_NEAR(p->vpl_m, 5.33 * sigma * std::sqrt(q[0]), 1e-9);
    EXPECT_NEAR(p->d_east_m, p->d_north_m, 1e-9);
    EXPECT_NEAR(p->d_en_m2, 0.0, 1e-9);
    EXPECT_NEAR(p->d_major_m, p->d_east_m, 1e-9);
}

TEST(SbasPl, Refusals) {
    const auto g = sky();
    const auto model = equal_sigmas(1.0);
    EXPECT_EQ(sbas_protection_levels(g, model, 0.0, 5.33).error().display(),
              "invalid SBAS protection-level error model");
    EXPECT_EQ(sbas_protection_levels(g, model, 6.0, std::nan("")).error().kind, SbasPlError::Kind::InvalidErrorModel);
    ar::AraimGeometry empty = g;
    empty.rows.clear();
    EXPECT_EQ(sbas_protection_levels(empty, model, 6.0, 5.33).error().display(),
              "insufficient SBAS protection-level geometry");
    // A model that lacks a satellite of the geometry is refused; the satellite is not silently
    // dropped from the solution.
    const SbasErrorModel missing({{1.0, 0.0, 0.0, 0.0, gps(1)}});
    EXPECT_EQ(sbas_protection_levels(g, missing, 6.0, 5.33).error().kind, SbasPlError::Kind::InvalidErrorModel);
    ar::AraimGeometry no_clock = g;
    no_clock.clock_systems.clear();
    EXPECT_FALSE(sbas_protection_levels(no_clock, model, 6.0, 5.33));
    const SbasPlError ut1{SbasPlError::Kind::Ut1OutsideCoverage, veldrian_core::astro::time::DegradeReason::AfterCoverage};
    EXPECT_EQ(ut1.display(), "SBAS protection-level satellite position refused: instant follows the UT1 table coverage");
    EXPECT_EQ(from_araim(ar::AraimError::of(ar::AraimError::Kind::Unmonitorable)).kind,
              SbasPlError::Kind::NumericalFailure);
}

TEST(SbasPl, FirstRowOfASatelliteWins) {
    std::vector<SbasSisError> rows = equal_sigmas(1.0).rows();
    // The 3-4-5 row goes in ahead of the existing row for the same satellite, whose sigma is 1, so
    // a result of 5 proves that the earlier one is used.
    rows.insert(rows.begin(), SbasSisError{3.0, 4.0, 0.0, 0.0, gps(1)});
    const SbasErrorModel model(rows);
    EXPECT_EQ(*model.sigma_int_m(sky().rows[0]), 5.0);
    EXPECT_EQ(*model.sigma_acc_m(sky().rows[0]), 5.0);
}

TEST(SbasPl, BudgetsAndModels) {
    EXPECT_EQ((SbasSisError{3.0, 4.0, 0.0, 0.0, gps(5)}).sigma_m(), 5.0);
    EXPECT_EQ((SbasSisError{3.0, 4.0, 0.0, 0.0, gps(5)}).variance_m2(), 25.0);
    EXPECT_EQ((SbasSisError{0.0, 0.0, 0.0, 0.0, gps(5)}).sigma_m(), std::nullopt);
    // The sign is checked before squaring: -1 and 4 would otherwise give a plausible variance of
    // 17.
    EXPECT_EQ((SbasSisError{-1.0, 4.0, 0.0, 0.0, gps(5)}).variance_m2(), std::nullopt);
    // At 90 degrees elevation the decay term is exp(-90 / 10), which leaves about 0.13 m to
    // combine with the 0.36 m term.
    const double zenith = 0.13 + 0.53 * std::exp(-9.0);
    EXPECT_DOUBLE_EQ(*AirborneModel{}.sigma_air_m(M_PI / 2), std::sqrt(0.36 * 0.36 + zenith * zenith));
    EXPECT_EQ(AirborneModel{-1.0}.sigma_air_m(0.5), std::nullopt);
    EXPECT_EQ(AirborneModel{}.sigma_air_m(std::nan("")), std::nullopt);
    EXPECT_NEAR(tropo_sigma_m(M_PI / 2), 0.12, 1e-15);
    EXPECT_TRUE(DegradationParams{}.is_valid());
    EXPECT_FALSE((DegradationParams{0.0}).is_valid());
    EXPECT_TRUE((DegradationParams{1.0, -0.0}).is_valid());
    EXPECT_FALSE((DegradationParams{1.0, 0.0, 0.0, 0.0, 0.0, INFINITY}).is_valid());
}

TEST(SbasPl, FromStoreRefusesWhatCannotBeBudgeted) {
    // The store stays empty, so even a valid GEO and time are refused in the last check; the first
    // two fail on a GPS id given as the GEO and on a NaN time.
    veldrian_core::sbas::store::SbasCorrectionStore store;
    const auto g = sky();
    const GnssSatelliteId geo{GnssSystem::Sbas, 31};
    EXPECT_EQ(SbasErrorModel::from_store(store, gps(5), g, {}, {}, 0.0).error().kind,
              SbasPlError::Kind::InvalidErrorModel);
    EXPECT_EQ(SbasErrorModel::from_store(store, geo, g, {}, {}, std::nan("")).error().kind,
              SbasPlError::Kind::InvalidErrorModel);
    // No grid for the GEO.
    EXPECT_EQ(SbasErrorModel::from_store(store, geo, g, {}, {}, 0.0).error().kind,
              SbasPlError::Kind::InvalidErrorModel);
}

}  // namespace
