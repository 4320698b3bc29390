// Emitter localisation internals that Python cannot reach directly: the
// closed-form building blocks, the residual model's Jacobian, the robust
// weights, the Jacobian diagnostics and the error texts.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "source_localization/source_localization.hpp"

namespace sl = veldrian_core::source_localization;
using sl::LossKind;
using sl::SourceLocalizationError;
using sl::SourceSolveMode;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Five sensors for at most four unknowns, three coordinates and an origin time. Only index 2
// carries its own speed; the others take the speed given to speeds_of.
std::vector<sl::Sensor> sensors3d() {
    return {{{0, 0, 0}, {}}, {{1000, 0, 0}, {}}, {{0, 1000, 0}, 1500.0}, {{0, 0, 1000}, {}}, {{700, 800, -300}, {}}};
}

// Dereferences the result without a check, so callers must pass sensors and a speed that
// sensor_speeds accepts.
std::vector<double> speeds_of(const std::vector<sl::Sensor>& sensors, double call_speed) {
    return *sl::sensor_speeds(sensors, call_speed);
}

// ---- Quadratic roots ------------------------------------------------------------

struct QuadraticCase {
    // Coefficients of a*x^2 + b*x + c = 0.
    double a, b, c;
    std::vector<double> roots;  // empty: refused
};

class QuadraticRoots : public ::testing::TestWithParam<QuadraticCase> {};

// Roots are compared position by position, so a row fixes their order as well as their values.
TEST_P(QuadraticRoots, RootsOrRefusal) {
    const QuadraticCase& q = GetParam();
    auto roots = sl::quadratic_roots(q.a, q.b, q.c);
    if (q.roots.empty()) {
        ASSERT_FALSE(roots);
        EXPECT_EQ(roots.error().kind, SourceLocalizationError::Kind::SingularInitializer);
        return;
    }
    ASSERT_TRUE(roots);
    ASSERT_EQ(roots->size(), q.roots.size());
    for (std::size_t i = 0; i < q.roots.size(); ++i) EXPECT_DOUBLE_EQ((*roots)[i], q.roots[i]);
}

// For 1, -3, 2 the discriminant is 9 - 8 = 1, giving (3 - 1) / 2 = 1 and then (3 + 1) / 2 = 2. The
// linear row yields the single root 4 / 2 = 2. In the clamped row the discriminant is about
// -4e-15; taken as 0, it gives -1 twice instead of a refusal.
INSTANTIATE_TEST_SUITE_P(
    Table, QuadraticRoots,
    ::testing::Values(QuadraticCase{1.0, -3.0, 2.0, {1.0, 2.0}},    // (-b - F) / 2a first
                      QuadraticCase{-1.0, 3.0, -2.0, {2.0, 1.0}},   // a < 0 flips the order
                      QuadraticCase{1e-16, 2.0, -4.0, {2.0}},       // leading term within tolerance: linear
                      QuadraticCase{0.0, 0.0, 1.0, {}},             // nothing left to solve
                      QuadraticCase{1.0, 2.0, 1.0 + 1e-15, {-1.0, -1.0}},  // slightly negative D clamped
                      QuadraticCase{1.0, 0.0, 1.0, {}},             // complex roots
                      QuadraticCase{kNaN, 1.0, 1.0, {}}, QuadraticCase{1.0, kInf, 1.0, {}},
                      QuadraticCase{1e200, 1e200, -1e200, {}}));    // discriminant overflows

// ---- Normal-equation least squares ------------------------------------------------

TEST(SourceLeastSquares, SolvesOverdeterminedSystem) {
    // The system is consistent, so the fit is exact: the normal matrix is {{2, 1}, {1, 2}} and the
    // right side {4, 5}, which gives x = (8 - 5) / 3 = 1 and y = (10 - 4) / 3 = 2.
    const sl::Rows rows = {{1, 0}, {0, 1}, {1, 1}};
    const std::vector<double> rhs = {1, 2, 3};
    auto x = sl::least_squares(rows, rhs);
    ASSERT_TRUE(x);
    EXPECT_NEAR((*x)[0], 1.0, 1e-14);
    EXPECT_NEAR((*x)[1], 2.0, 1e-14);
}

TEST(SourceLeastSquares, RefusesDegenerateSystems) {
    const std::vector<double> two = {1, 2};
    const std::vector<double> three = {1, 2, 3};
    const sl::Rows cases[] = {
        {},                        // no rows
        {{1, 0}},                  // fewer rows than unknowns (with rhs of one value below)
        {{}, {}},                  // empty rows
        {{1, 0}, {1}},             // ragged
        {{1, 0}, {2, 0}, {3, 0}},  // zero column: not positive definite
    };
    EXPECT_FALSE(sl::least_squares(cases[0], {}));
    EXPECT_FALSE(sl::least_squares(cases[1], std::vector<double>{1}));
    EXPECT_FALSE(sl::least_squares(cases[2], two));
    EXPECT_FALSE(sl::least_squares(cases[3], two));
    // The normal matrix here is {{14, 0}, {0, 0}}, so the second unknown is undetermined although
    // there are enough rows.
    EXPECT_FALSE(sl::least_squares(cases[4], three));
    EXPECT_FALSE(sl::least_squares({{1, 0}, {0, 1}}, three));  // rhs length differs
}

// ---- Residual model -------------------------------------------------------------

struct ModeCase {
    SourceSolveMode mode;
    // Needs one entry per state variable, since the test indexes it up to state_length(): three
    // coordinates, followed by the origin time for TOA. TDOA states have no origin time.
    std::vector<double> x;
};

class SourceJacobian : public ::testing::TestWithParam<ModeCase> {};

// The analytic Jacobian against central differences of the residuals, with
// one sensor at its own speed.
TEST_P(SourceJacobian, MatchesCentralDifferences) {
    const auto sensors = sensors3d();
    const auto speeds = speeds_of(sensors, 343.0);
    const std::vector<double> times = {3.1, 5.0, 3.4, 4.2, 3.9};
    const ModeCase& c = GetParam();
    const sl::SourceProblem problem(sensors, times, speeds, c.mode, 3);
    std::vector<double> jac;
    problem.jacobian(c.x, {}, jac);
    const std::size_t m = problem.residual_count();
    const std::size_t n = problem.state_length();
    ASSERT_EQ(jac.size(), m * n);
    for (std::size_t k = 0; k < n; ++k) {
        std::vector<double> up = c.x;
        std::vector<double> down = c.x;
        // Columns 0 to 2 are coordinates and column 3 is the origin time, so they get different
        // steps. A central difference has an error that shrinks with h squared, while too small a
        // step loses digits when the two residuals are subtracted.
        const double h = k < 3 ? 1e-3 : 1e-6;
        up[k] += h;
        down[k] -= h;
        std::vector<double> fu;
        std::vector<double> fd;
        problem.residual(up, fu);
        problem.residual(down, fd);
        ASSERT_EQ(fu.size(), m);
        for (std::size_t i = 0; i < m; ++i) {
            // The Jacobian is stored row by row, one row per residual, so row i and column k lie
            // at i * n + k.
            EXPECT_NEAR(jac[i * n + k], (fu[i] - fd[i]) / (2 * h), 1e-9) << "row " << i << " column " << k;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, SourceJacobian,
                         ::testing::Values(ModeCase{SourceSolveMode::toa(), {310, -220, 150, 2.5}},
                                           ModeCase{SourceSolveMode::tdoa(2), {310, -220, 150}},
                                           ModeCase{SourceSolveMode::tdoa(0), {-40, 900, 20}}));

// The source sits exactly on sensor 1, where the distance is 0 and the direction to the sensor is
// undefined. Dividing by that distance would put NaN in the row; the model has to give zeros
// there.
TEST(SourceProblem, SourceOnASensorHasZeroGradientRow) {
    const auto sensors = sensors3d();
    const auto speeds = speeds_of(sensors, 343.0);
    const std::vector<double> times(5, 1.0);
    const sl::SourceProblem problem(sensors, times, speeds, SourceSolveMode::toa(), 3);
    std::vector<double> jac;
    problem.jacobian(std::vector<double>{1000, 0, 0, 0.0}, {}, jac);
    // A row has four columns, so row 1 starts at index 4 and its origin time derivative is at
    // index 7. That derivative stays 1 because the origin time adds directly to the predicted
    // arrival.
    for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(jac[4 + k], 0.0);
    EXPECT_EQ(jac[4 + 3], 1.0);
    for (double v : jac) EXPECT_TRUE(std::isfinite(v));
}

TEST(SourceProblem, ResidualsUseEachSensorsOwnSpeed) {
    const auto sensors = sensors3d();
    const auto speeds = speeds_of(sensors, 343.0);
    EXPECT_EQ(speeds[2], 1500.0);
    EXPECT_EQ(speeds[0], 343.0);
    const std::vector<double> p = {0, 0, 0};
    const std::vector<double> times = {0, 0, 0, 0, 0};
    // With all measured times at 0 the residual is the predicted arrival itself, origin time plus
    // distance over speed. Sensor 2 gives 1 + 1000 / 1500, about 1.667, and sensor 1 gives 1 +
    // 1000 / 343, about 3.915.
    const auto r = sl::toa_residuals(sensors, speeds, times, p, 1.0);
    EXPECT_DOUBLE_EQ(r[2], 1.0 + 1000.0 / 1500.0);
    EXPECT_DOUBLE_EQ(r[1], 1.0 + 1000.0 / 343.0);
}

// ---- Robust weights and the origin time -------------------------------------------

struct WeightCase {
    LossKind loss;
    double residual, f_scale, weight;
};

class SourceLossWeight : public ::testing::TestWithParam<WeightCase> {};

// The weight multiplies a squared residual in a reweighted fit: 1 keeps it in full, and smaller
// values reduce its pull.
TEST_P(SourceLossWeight, FirstDerivativeOfTheLoss) {
    const WeightCase& c = GetParam();
    EXPECT_DOUBLE_EQ(sl::loss_weight(c.loss, c.residual, c.f_scale), c.weight);
}

// With z = (residual / f_scale)^2, Huber gives 1 up to and including the scale and f_scale /
// |residual| beyond it, so 2.0 gives 0.5. Soft L1 gives 1 / sqrt(1 + z), Cauchy 1 / (1 + z) and
// Arctan 1 / (1 + z^2): Cauchy has z = 4 and weight 0.2, Arctan has z = 4 and weight 1 / 17. The
// linear loss ignores the scale, even a negative one.
INSTANTIATE_TEST_SUITE_P(Table, SourceLossWeight,
                         ::testing::Values(WeightCase{LossKind::Linear, 5.0, -1.0, 1.0},
                                           WeightCase{LossKind::Huber, 2.0, 1.0, 0.5},
                                           WeightCase{LossKind::Huber, -0.5, 1.0, 1.0},
                                           WeightCase{LossKind::Huber, 1.0, 1.0, 1.0},
                                           WeightCase{LossKind::SoftL1, 3.0, 1.0, 1.0 / std::sqrt(10.0)},
                                           WeightCase{LossKind::Cauchy, 4.0, 2.0, 0.2},
                                           WeightCase{LossKind::Arctan, 2.0, 1.0, 1.0 / 17.0}));

TEST(SourceOriginTime, RobustEstimateDownweightsAnOutlier) {
    const std::vector<sl::Sensor> sensors = {{{0, 0}, {}}, {{10, 0}, {}}, {{0, 10}, {}}, {{-10, 0}, {}}};
    const std::vector<double> speeds(4, 1.0);
    const std::vector<double> p = {0, 0};
    // Implied origin times 0, 0.2, 0.4 and 10 (the outlier).
    const std::vector<double> times = {0.0, 10.2, 10.4, 20.0};
    // An implied time is the arrival minus distance over speed, for example 10.2 - 10 / 1 = 0.2.
    // The mean is 2.65, pulled up by the outlier.
    const double mean = (0.0 + 0.2 + 0.4 + 10.0) / 4.0;
    EXPECT_NEAR(sl::estimate_origin_time_for_loss_s(sensors, times, speeds, p, 1.0, LossKind::Linear), mean, 1e-12);
    const double huber = sl::estimate_origin_time_for_loss_s(sensors, times, speeds, p, 1.0, LossKind::Huber);
    // One reweighting step around the mean: weights 1/|mean - tau_i|.
    double w_sum = 0.0;
    double wt_sum = 0.0;
    for (double tau : {0.0, 0.2, 0.4, 10.0}) {
        // Every deviation from the mean is larger than the scale of 1, the smallest being 2.25, so
        // the Huber weight is 1 / deviation for all four. The outlier gets 1 / 7.35, about 0.136,
        // and the estimate falls from 2.65 to about 1.19.
        const double w = 1.0 / std::abs(mean - tau);
        w_sum += w;
        wt_sum += w * tau;
    }
    EXPECT_NEAR(huber, wt_sum / w_sum, 1e-12);
    EXPECT_LT(huber, mean);
    // Every implied time within the scale of the mean: the plain mean.
    EXPECT_NEAR(sl::estimate_origin_time_for_loss_s(sensors, times, speeds, p, 100.0, LossKind::Huber), mean, 1e-12);
    // No sensors means no implied times to average, which is reported as NaN, not as zero.
    EXPECT_TRUE(std::isnan(sl::estimate_origin_time_for_loss_s({}, {}, {}, p, 1.0, LossKind::Linear)));
}

// ---- Jacobian diagnostics and covariance -------------------------------------------

TEST(SourceJacobianDiagnostics, CofactorOfTheSquare) {
    // Unit vectors from the four sensors of a square to its centre, speed 1.
    const std::vector<double> jac = {-1, 0, 1, 1, 0, 1, 0, -1, 1, 0, 1, 1};
    auto d = sl::jacobian_svd_diagnostics(jac, 4, 3);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->rank, 3u);
    EXPECT_NEAR(d->condition_number, std::sqrt(2.0), 1e-14);
    // The columns are orthogonal with squared lengths 2, 2 and 4, so the cofactor, the inverse of
    // J^T J, is diagonal with 1/2, 1/2 and 1/4. The singular values are sqrt(2), sqrt(2) and 2,
    // and their extreme ratio is the condition number sqrt(2).
    const double expected[3] = {0.5, 0.5, 0.25};
    for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t j = 0; j < 3; ++j) EXPECT_NEAR(d->cofactor[i][j], i == j ? expected[i] : 0.0, 1e-15);
    }
}

// Four different causes share one text: a zero second column, three values where 2 x 2 needs four,
// no rows, and a NaN entry.
TEST(SourceJacobianDiagnostics, RefusesUnusableJacobians) {
    const std::string singular = "source geometry failed: singular or ill-conditioned geometry: no finite DOP";
    const std::vector<double> rank_deficient = {1, 0, 1, 0, 1, 0};
    const std::vector<double> short_jac = {1, 0, 0};
    const std::vector<double> non_finite = {1, 0, kNaN, 1};
    EXPECT_EQ(sl::jacobian_svd_diagnostics(rank_deficient, 3, 2).error().display(), singular);
    EXPECT_EQ(sl::jacobian_svd_diagnostics(short_jac, 2, 2).error().display(), singular);
    EXPECT_EQ(sl::jacobian_svd_diagnostics({}, 0, 2).error().display(), singular);
    EXPECT_EQ(sl::jacobian_svd_diagnostics(non_finite, 2, 2).error().display(), singular);
}

TEST(SourceCovariance, ScalesTheCofactorAndSplitsItsBlocks) {
    const sl::Rows q = {{1, 2, 3}, {2, 5, 6}, {3, 6, 9}};
    // The cofactor is scaled by sigma squared, here 0.25. With two coordinates and a time, the
    // leading 2 x 2 block is the position covariance and the last diagonal entry, 9 * 0.25 = 2.25,
    // is the origin time variance. These values are exact in binary, so plain equality works.
    const auto toa = sl::covariance_from_state_cofactor(q, 2, true, 0.5);
    EXPECT_EQ(toa.state, (sl::Rows{{0.25, 0.5, 0.75}, {0.5, 1.25, 1.5}, {0.75, 1.5, 2.25}}));
    EXPECT_EQ(toa.position_m2, (sl::Rows{{0.25, 0.5}, {0.5, 1.25}}));
    EXPECT_EQ(toa.origin_time_s2, 2.25);
    EXPECT_EQ(toa.timing_sigma_s, 0.5);
    // Without an origin time the whole 3 x 3 matrix belongs to the position, and the time variance
    // must be absent, not zero.
    const auto tdoa = sl::covariance_from_state_cofactor(q, 3, false, 1.0);
    EXPECT_EQ(tdoa.position_m2, q);
    EXPECT_FALSE(tdoa.origin_time_s2);
}

// ---- Error texts --------------------------------------------------------------------

TEST(SourceLocalizationErrorText, EveryVariant) {
    using E = SourceLocalizationError;
    EXPECT_EQ(E::invalid("sensor.propagation_speed_m_s", "must be > 0").display(),
              "invalid source localization input sensor.propagation_speed_m_s: must be > 0");
    EXPECT_EQ(E::too_few(3, 4).display(), "source localization has 3 sensors; need at least 4");
    EXPECT_EQ(E::singular().display(), "closed-form source initializer is singular");
    // A wrapped error keeps its own text after the stage prefix, so these strings also depend on
    // the wording of the geometry and solver errors.
    EXPECT_EQ(E::from_geometry(veldrian_core::dop::DopError::invalid("rows", "empty")).display(),
              "source geometry failed: invalid DOP input rows: empty");
    EXPECT_EQ(E::from_solver(kestrum::trf::TrfError::of(kestrum::trf::TrfError::Kind::NonFiniteX0)).display(),
              "source solver failed: x0 contains a non-finite (NaN/Inf) entry");
    EXPECT_EQ(E::not_converged(0).display(), "source solver did not converge, status 0");
}

}  // namespace
