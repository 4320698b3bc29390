// Station series refusals that the Python positions cannot reach (their
// conversion already refuses out-of-range angles), and the trajectory
// fit's block-aware backend, which must give the bits of the dense portable
// backend: its decompositions skip the zero blocks of the Jacobian, its
// products skip their zero terms, and a whole solve must not notice.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "astro/math/portable.hpp"
#include "geodetic_time_series/trajectory.hpp"
#include "kestrum/model.hpp"
#include "kestrum/numerics.hpp"

namespace gts = veldrian_core::geodetic_time_series;
namespace portable = veldrian_core::astro::math::portable;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Folding success into the word "accepted" lets one comparison cover both outcomes, and error() is
// never read from a result that holds a value.
std::string refusal(const gts::SeriesResult<std::vector<gts::PreparedSample>>& r) {
    return r ? std::string("accepted") : r.error().display();
}

TEST(GeodeticSeries, ReferenceIsCheckedBeforeAnySample) {
    // The NaN epoch stays in the series through the next three checks. Since each message names
    // the reference, the sample cannot have been looked at first.
    const gts::PositionSample bad_epoch{kNaN, {0, 0, 0}, std::nullopt};
    // Reference angles are radians: 1.6 is just above pi/2, about 1.5708, so the latitude is out
    // of range.
    gts::PositionSeries series{gts::SeriesFrame::ecef({1.6, 0.0, 0.0}), {bad_epoch}};
    EXPECT_EQ(refusal(gts::prepare_samples(series)),
              "invalid geodetic time-series input reference: latitude out of range");
    // -3.2 lies just below -pi, about -3.1416.
    series.frame.reference = {0.0, -3.2, 0.0};
    EXPECT_EQ(refusal(gts::prepare_samples(series)),
              "invalid geodetic time-series input reference: longitude out of range");
    series.frame.reference = {0.0, 0.0, kNaN};
    EXPECT_EQ(refusal(gts::prepare_samples(series)), "invalid geodetic time-series input reference: not finite");
    // The reference still holds its NaN height, yet the message is about the sample count, so an
    // empty series is refused before the reference is checked.
    series.samples.clear();
    EXPECT_EQ(refusal(gts::prepare_samples(series)), "geodetic time series has 0 samples; need at least 1");
}

TEST(GeodeticSeries, SampleRefusalsInOrder) {
    // The NaN sits on the diagonal, in the middle entry, and everything else in the sample is
    // valid.
    gts::Mat3 nan_cov{{{1, 0, 0}, {0, kNaN, 0}, {0, 0, 1}}};
    gts::PositionSeries series{gts::SeriesFrame::enu(), {{2020.0, {0, 0, 0}, nan_cov}}};
    EXPECT_EQ(refusal(gts::prepare_samples(series)), "invalid geodetic time-series input covariance_m2: not finite");
    // The covariance is still bad at this point. The message now names the position, which shows
    // that the position is checked before the covariance.
    series.samples[0].position_m[1] = kNaN;
    EXPECT_EQ(refusal(gts::prepare_samples(series)), "invalid geodetic time-series input position_m: not finite");
}

TEST(GeodeticSeries, EcefCovarianceIsRotated) {
    // About (0, 0): east is Y, north Z, up X.
    const gts::Mat3 c{{{9.0, 0, 0}, {0, 4.0, 0}, {0, 0, 1.0}}};
    // The sample is placed one metre from this origin along X, which is straight up at latitude
    // and longitude zero, so its east part must be 0 and its up part 1.
    const auto origin = *veldrian_core::frame::geodetic_to_itrf({0.0, 0.0, 0.0});
    const gts::PositionSeries series{gts::SeriesFrame::ecef({0.0, 0.0, 0.0}),
                                     {{2020.0, {origin[0] + 1.0, origin[1], origin[2]}, c}}};
    const auto prepared = gts::prepare_samples(series);
    ASSERT_TRUE(prepared);
    const auto& p = prepared->front();
    // At this reference the rotation only swaps axes, so exact comparison holds: the X, Y, Z
    // variances 9, 4, 1 come out as east 4, north 1, up 9.
    EXPECT_EQ((*p.covariance)[0][0], 4.0);
    EXPECT_EQ((*p.covariance)[1][1], 1.0);
    EXPECT_EQ((*p.covariance)[2][2], 9.0);
    EXPECT_EQ(p.enu[0], 0.0);
    EXPECT_EQ(p.enu[2], 1.0);
}

TEST(GeodeticSeries, NetworkOriginAndStationReferences) {
    const gts::NetworkFrame bad{{0.0, 3.5, 0.0}, false};
    // With no stations at all, the refusal is still about the origin, so the frame is checked
    // before the station list. The longitude 3.5 is beyond pi.
    EXPECT_EQ(gts::network_field({}, bad).error().display(),
              "invalid geodetic time-series input frame.origin: longitude out of range");
    const gts::NetworkFrame good{{0.0, 0.0, 0.0}, false};
    // The origin is valid now, so the refusal must come from the station, whose latitude of 2.0
    // exceeds pi/2.
    std::vector<gts::NetworkStation> stations{{"A", {2.0, 0.0, 0.0}, {}}};
    EXPECT_EQ(gts::network_field(stations, good).error().display(),
              "invalid geodetic time-series input station.reference: latitude out of range");
    stations[0].reference = {0.0, 0.0, kNaN};
    EXPECT_EQ(gts::network_field(stations, good).error().display(),
              "invalid geodetic time-series input station.reference: not finite");
}

void expect_same_bits(const std::vector<double>& a, const std::vector<double>& b) {
    // A failed ASSERT leaves only this helper, not the calling test. It is here to keep the loop
    // from indexing past the end of the shorter vector.
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(std::bit_cast<std::uint64_t>(a[i]), std::bit_cast<std::uint64_t>(b[i])) << "at " << i;
    }
}

// Equal values, a zero of either sign matching a zero.
void expect_same_values(const std::vector<double>& a, const std::vector<double>& b) {
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a[i], b[i]) << "at " << i;
}

// Row-major 3n x 3p: component c of sample i in row 3i + c, its terms in
// columns cp .. cp + p - 1, zero elsewhere.
std::vector<double> interleaved(std::size_t n, std::size_t p, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-2.0, 2.0);
    // The matrix starts as all zeros and only the block terms are filled in. For n = 40 and p = 5
    // it is 120 by 15, with 600 of its 1800 entries drawn.
    std::vector<double> a(3 * n * 3 * p, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t c = 0; c < 3; ++c) {
            // With p = 2, sample 1 and component 1 give row 4 and first column 2, so the flat
            // index is 4 * 6 + 2 = 26.
            for (std::size_t j = 0; j < p; ++j) a[(3 * i + c) * 3 * p + c * p + j] = u(rng);
        }
    }
    return a;
}

// Copies through the element operator, so the matrix type decides its own storage order and the
// caller needs to know only the row-major input.
portable::Matrix column_major(const std::vector<double>& a, std::size_t rows, std::size_t cols) {
    portable::Matrix m(rows, cols);
    for (std::size_t i = 0; i < rows; ++i) {
        for (std::size_t j = 0; j < cols; ++j) m(i, j) = a[i * cols + j];
    }
    return m;
}

TEST(InterleavedSvd, MatchesTheDenseDecomposition) {
    const std::size_t n = 40;
    const std::size_t p = 5;
    const auto a = interleaved(n, p, 3);
    const auto dense = portable::thin_svd(a, 3 * n, 3 * p);
    const auto blocks = portable::thin_svd_interleaved(a, 3 * n, 3 * p, 3);
    ASSERT_TRUE(dense && blocks);
    expect_same_bits(dense->s, blocks->s);
    expect_same_bits(dense->vt, blocks->vt);
    // U is compared by value and not by bits, because a zero in it may carry a different sign when
    // the zero blocks are skipped. The singular values and V have no such allowance.
    expect_same_values(dense->u, blocks->u);

    // The routines that return only the right side take the matrix type instead of a flat vector,
    // so each call gets its own fresh copy.
    const auto right_dense = portable::svd_right(column_major(a, 3 * n, 3 * p));
    const auto right_blocks = portable::svd_right_interleaved(column_major(a, 3 * n, 3 * p), 3);
    ASSERT_TRUE(right_dense && right_blocks);
    expect_same_bits(right_dense->s, right_blocks->s);
    expect_same_bits(right_dense->v.data, right_blocks->v.data);
}

TEST(InterleavedSvd, FallsBackToDenseWithoutTheStructure) {
    auto a = interleaved(10, 2, 5);
    // The index is row 1, column 0. Row 1 is component 1, whose terms belong in columns 2 and 3,
    // so this one entry breaks the pattern. The result must then match the dense one in every bit,
    // U included.
    a[1 * 6 + 0] = 0.5;  // row 1 belongs to the second block
    const auto dense = portable::thin_svd(a, 30, 6);
    const auto blocks = portable::thin_svd_interleaved(a, 30, 6, 3);
    ASSERT_TRUE(dense && blocks);
    expect_same_bits(dense->s, blocks->s);
    expect_same_bits(dense->u, blocks->u);
    expect_same_bits(dense->vt, blocks->vt);

    // A zero column needs the dense completion of U.
    auto z = interleaved(10, 2, 6);
    // Column 1 is cleared in all 30 rows. The block pattern still holds, but the rank drops, and
    // the U column that goes with a zero singular value cannot be had by dividing by that value.
    for (std::size_t i = 0; i < 30; ++i) z[i * 6 + 1] = 0.0;
    const auto zd = portable::thin_svd(z, 30, 6);
    const auto zb = portable::thin_svd_interleaved(z, 30, 6, 3);
    ASSERT_TRUE(zd && zb);
    expect_same_bits(zd->u, zb->u);
}

// Builds weekly samples from 2010.0, so 200 of them span about 3.8 years. East has a trend and a
// yearly wave, north a trend and a half-yearly wave, up a trend and a 0.01 step after 2012.5.
std::vector<gts::PreparedSample> noisy_series(std::size_t n, bool outliers) {
    std::mt19937 rng(17);
    std::normal_distribution<double> noise(0.0, 0.002);
    std::vector<gts::PreparedSample> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = 2010.0 + static_cast<double>(i) / 52.0;
        out[i].epoch = t;
        const double dt = t - 2012.0;
        // The terms of a braced list are evaluated left to right, so the noise is drawn in the
        // order east, north, up and the series is the same on each run.
        out[i].enu = {0.01 * dt + 0.003 * std::sin(6.283185307179586 * dt) + noise(rng),
                      -0.02 * dt + 0.001 * std::cos(12.566370614359172 * dt) + noise(rng),
                      0.002 * dt + (t > 2012.5 ? 0.01 : 0.0) + noise(rng)};
        // Outliers hit the up component only, at samples 0, 37, 74 and so on, six of them in 200.
        // Each is 25 times the noise deviation.
        if (outliers && i % 37 == 0) out[i].enu[2] += 0.05;
        // One sample in three carries a covariance, with deviations of 2, 1 and 3 mm, so a single
        // solve mixes samples with and without one.
        if (i % 3 == 0) out[i].covariance = gts::Mat3{{{4e-6, 0, 0}, {0, 1e-6, 0}, {0, 0, 9e-6}}};
    }
    return out;
}

// The parameter is the loss. It also selects the data, since outliers are added for the losses
// other than the linear one.
class TrajectoryBackend : public ::testing::TestWithParam<kestrum::trf::LossKind> {};

TEST_P(TrajectoryBackend, SolvesWithTheBitsOfThePortableBackend) {
    const auto samples = noisy_series(200, GetParam() != kestrum::trf::LossKind::Linear);
    gts::TrajectoryModel model;
    // This offset epoch and the reference epoch 2012.0 below are the ones the series was built
    // with, so the model can follow the step in the data.
    model.offset_epochs_year = {2012.5};
    const auto terms = gts::trajectory_terms(model);
    const gts::TrajectoryProblem problem(samples, terms, 2012.0);
    const std::size_t cols = 3 * terms.size();
    // Starting from zero leaves the solver real work to do, since the series has trends, waves and
    // a step.
    const std::vector<double> x0(cols, 0.0);
    kestrum::trf::TrfOptions options;
    options.loss = GetParam();
    options.f_scale = 0.003;
    // This backend is given the problem size up front: 600 rows for 200 samples, and three columns
    // for each term. The portable backend takes no size.
    const gts::TrajectoryNumerics blocks(3 * samples.size(), cols);
    const portable::PortableNumerics dense;
    const auto a = kestrum::model::solve_model_with(problem, x0, blocks, options);
    const auto b = kestrum::model::solve_model_with(problem, x0, dense, options);
    ASSERT_TRUE(a && b);
    expect_same_bits(a->x, b->x);
    expect_same_bits(a->fun, b->fun);
    expect_same_bits(a->jac, b->jac);
    expect_same_bits(a->grad, b->grad);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(a->cost), std::bit_cast<std::uint64_t>(b->cost));
    // Equal evaluation counts and an equal status show that both runs stopped at the same point,
    // not merely at the same answer.
    EXPECT_EQ(a->nfev, b->nfev);
    EXPECT_EQ(a->njev, b->njev);
    EXPECT_EQ(a->status, b->status);
    // A solve that ended on its first evaluation would hardly use the decompositions, so more than
    // one is required.
    EXPECT_GT(a->nfev, 1u);
}

INSTANTIATE_TEST_SUITE_P(Losses, TrajectoryBackend,
                         ::testing::Values(kestrum::trf::LossKind::Linear, kestrum::trf::LossKind::SoftL1,
                                           kestrum::trf::LossKind::Huber, kestrum::trf::LossKind::Cauchy,
                                           kestrum::trf::LossKind::Arctan));

}  // namespace
