/*
 * Exercises the SGP4 fit on small inputs made in memory. The residual test feeds the four samples
 * of arc(), one minute apart on a circular 7000 km orbit, to a single problem object twice, first
 * with usable and then with unusable parameters. The other tests call the chart conversion, the
 * observability check and the error texts directly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "sgp4_fit/fit.hpp"

namespace fit = veldrian_core::astro::sgp4::fit;

namespace {

std::vector<fit::FitSample> arc() {
    std::vector<fit::FitSample> out;
    for (int j = 0; j < 4; ++j) {
        fit::FitSample s;
        s.epoch = {2460000.5, 0.25 + j * 60.0 / 86400.0};
        const double u = j * 60.0 * 0.001078;
        s.position_teme_km = {7000.0 * std::cos(u), 7000.0 * std::sin(u), 0.0};
        out.push_back(s);
    }
    return out;
}

}  // namespace

TEST(Sgp4Fit, ResidualKeepsItsLengthOnThePenaltyPath) {
    const auto samples = arc();
    fit::Sgp4FitProblem problem;
    problem.samples = samples;
    problem.weights.assign(samples.size(), 1.0);
    problem.epoch_whole = 2460000.5;
    problem.epoch_fraction = 0.25;
    problem.fit_bstar = false;
    std::vector<double> out;
    // Room for 4 samples times 3 position components. With the capacity there beforehand, an
    // unchanged data pointer after both calls shows that neither one reallocated or swapped the
    // buffer.
    out.reserve(12);
    const double* storage = out.data();
    problem.residual(std::vector<double>{14.8, 0.0, 0.0, 0.0, 0.0, 0.0}, out);
    EXPECT_FALSE(problem.failed);
    ASSERT_EQ(out.size(), 12u);
    // e >= 0.999 has no element set.
    problem.residual(std::vector<double>{14.8, 0.9995, 0.0, 0.0, 0.0, 0.0}, out);
    EXPECT_TRUE(problem.failed);
    ASSERT_EQ(out.size(), 12u);
    EXPECT_EQ(out[0], 1.0e6);
    EXPECT_EQ(out.data(), storage);
}

TEST(Sgp4Fit, ChartToElementsRefusals) {
    const std::vector<double> good{15.0, 0.001, 0.0, 0.1, 0.2, 1.0};
    EXPECT_TRUE(fit::chart_to_elements(good, false, 1, 2460000.5, 0.0, 0.0).has_value());
    // Six parameters suit a fit without B*; with the flag set, the same vector is refused.
    EXPECT_FALSE(fit::chart_to_elements(good, true, 1, 2460000.5, 0.0, 0.0).has_value());  // length
    std::vector<double> bad = good;
    bad[0] = 0.0;
    EXPECT_FALSE(fit::chart_to_elements(bad, false, 1, 2460000.5, 0.0, 0.0).has_value());
    bad = good;
    bad[3] = NAN;
    EXPECT_FALSE(fit::chart_to_elements(bad, false, 1, 2460000.5, 0.0, 0.0).has_value());
    EXPECT_FALSE(fit::chart_to_elements(good, false, 1, 2460000.5, 0.0, INFINITY).has_value());
    const auto e = fit::chart_to_elements(good, false, 7, 2460000.5, 0.0, 2e-4);
    EXPECT_EQ(e->bstar, 2e-4);
    EXPECT_EQ(e->catalog_number, 7u);
    EXPECT_EQ(e->mean_motion_dot, 0.0);
    EXPECT_FALSE(e->sgp4_epoch_days.has_value());
    // The two middle parameters have length tan(i/2): hypot(0.1, 0.2) = 0.2236 gives about 25.2
    // degrees.
    EXPECT_NEAR(e->inclination_deg, 2.0 * std::atan(std::hypot(0.1, 0.2)) * 180.0 / M_PI, 1e-12);
}

TEST(Sgp4Fit, BstarObservabilityFromJacobianColumns) {
    kestrum::trf::TrfResult r;
    r.x.assign(7, 0.0);
    r.jac.assign(14, 1.0);
    EXPECT_FALSE(fit::bstar_observable(r, false));
    EXPECT_TRUE(fit::bstar_observable(r, true));
    // The 14 entries are two rows of seven, so indices 6 and 13 form the last column. It becomes
    // tiny beside the columns of ones.
    r.jac[6] = 0.0;
    r.jac[13] = 1e-6;
    EXPECT_FALSE(fit::bstar_observable(r, true));
    // Thirteen entries no longer fill two rows of seven.
    r.jac.resize(13);
    EXPECT_FALSE(fit::bstar_observable(r, true));
}

TEST(Sgp4Fit, ErrorTexts) {
    EXPECT_EQ(fit::TleFitError::arc_too_short(2).display(), "fit arc has 2 samples; need at least 3");
    EXPECT_EQ(fit::TleFitError::near_retrograde(179.5).display(),
              "seed inclination 179.5 deg is too close to retrograde-equatorial");
    EXPECT_EQ(fit::TleFitError::solver(kestrum::trf::TrfError::lengths(kestrum::trf::TrfError::Kind::XScaleLength, 6, 7))
                  .display(),
              "solver error: x_scale has length 7, expected 6");
}
