/*
 * Checks two integer least-squares searches against known answers and against each other. Float
 * values and their covariance go in; out comes either a result with the fixed integers, the two
 * lowest scores, their ratio and an accept flag, or an error whose exact text is part of the
 * contract. The box search counts through the integers around each rounded float, so it serves as
 * the independent answer for the LAMBDA search. Many comparisons are exact or bit for bit, so
 * reordering floating-point operations in the library can fail them. The last test covers matrix
 * inversion in the same strict way.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "astro/math/linear.hpp"
#include "ils/ils.hpp"

namespace ils = veldrian_core::ils;
namespace lin = veldrian_core::astro::math::linear;

namespace {

// Rounding each float on its own gives {5, 3, 3}, but the correlated covariance makes {5, 3, 4}
// the better vector. A search that merely rounds therefore fails on this data.
const std::vector<double> kFloat3 = {5.45, 3.10, 2.97};
const ils::Rows kCov3 = {{6.290, 5.978, 0.544}, {5.978, 6.292, 2.340}, {0.544, 2.340, 6.288}};

// With no correlation the score splits into one term per axis, squared distance over variance, so
// expected results can be worked out by hand.
ils::Rows diag(std::vector<double> d) {
    ils::Rows q(d.size(), std::vector<double>(d.size(), 0.0));
    for (std::size_t i = 0; i < d.size(); ++i) q[i][i] = d[i];
    return q;
}

// Forms A times its transpose, divided by n, from normal draws. The draws come from the caller's
// generator in row order, so adding or moving a draw changes the matrices of all later trials
// under the same seed.
ils::Rows random_pd(std::mt19937_64& g, std::size_t n) {
    std::normal_distribution<double> N;
    ils::Rows a(n, std::vector<double>(n)), q(n, std::vector<double>(n));
    for (auto& r : a)
        for (auto& v : r) v = N(g);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) {
            double s = 0.0;
            for (std::size_t k = 0; k < n; ++k) s += a[i][k] * a[j][k];
            // The product alone is only semidefinite and may come out nearly singular, above all
            // for n = 1 with a draw close to zero. Adding 0.02 on the diagonal lifts every
            // eigenvalue by that amount.
            q[i][j] = s / static_cast<double>(n) + (i == j ? 0.02 : 0.0);
        }
    // Exactly symmetric, as a covariance from a solver would be.
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < i; ++j) q[i][j] = q[j][i];
    return q;
}

}  // namespace

TEST(Ils, ThreeAmbiguityExampleBothSearches) {
    auto lambda = ils::lambda_ils_search(kFloat3, kCov3, 3.0);
    ASSERT_TRUE(lambda) << lambda.error().message();
    EXPECT_EQ(lambda->fixed, (std::vector<std::int64_t>{5, 3, 4}));
    EXPECT_NEAR(lambda->best_score, 0.2183311, 1e-7);
    ASSERT_TRUE(lambda->second_best_score);
    EXPECT_NEAR(*lambda->second_best_score, 0.3072726, 1e-7);
    // The ratio is second score over best score: 0.3072726 / 0.2183311 is about 1.407. That is
    // below the threshold of 3, so the integers are returned but not accepted as fixed.
    EXPECT_NEAR(lambda->ratio, 1.40736973501676, 1e-13);
    EXPECT_FALSE(lambda->fixed_status);
    EXPECT_EQ(lambda->candidates_evaluated, 2u);
    // The runner-up is [6, 4, 4]: its score is the reported second score.
    EXPECT_DOUBLE_EQ(ils::quadratic_score(kFloat3, std::vector<std::int64_t>{6, 4, 4}, lambda->covariance_inverse),
                     *lambda->second_best_score);

    // Radius 1 around the rounded {5, 3, 3} gives three integers per axis, hence 3 * 3 * 3 = 27
    // candidates. The box spans 4 to 6, 2 to 4 and 2 to 4, so it holds both {5, 3, 4} and the
    // runner-up {6, 4, 4}; otherwise the second scores could not agree.
    auto box = ils::bounded_ils_search(kFloat3, kCov3, 1, 100000, 3.0);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->candidates_evaluated, 27u);
    EXPECT_EQ(box->fixed, lambda->fixed);
    // Compared without a tolerance: both searches have to score a candidate with the same
    // arithmetic on the same inverse.
    EXPECT_EQ(box->best_score, lambda->best_score);
    EXPECT_EQ(box->second_best_score, lambda->second_best_score);
    EXPECT_EQ(box->covariance_inverse, lambda->covariance_inverse);
}

// Some cases carry more than one fault, and the message shows which check comes first. A NaN float
// with a threshold of -1 must report the NaN, and the covariance holding infinity is also
// asymmetric yet must be reported as not finite. The singular case has eigenvalues 2 and 0, so it
// passes the positivity check and gets a different error later.
TEST(Ils, InputChecksInOrder) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        std::vector<double> a;
        ils::Rows q;
        double threshold;
        std::string message;
    };
    const Case cases[] = {
        {"empty", {}, {{1.0}}, 3.0, "integer least-squares input dimensions are invalid: 0 ambiguities, 0 covariance rows"},
        {"row count", {1.0, 2.0}, diag({1, 1, 1}), 3.0,
         "integer least-squares input dimensions are invalid: 2 ambiguities, 3 covariance rows"},
        {"row length", {1.0, 2.0, 3.0}, {{1, 0}, {0, 1}, {0, 0}}, 3.0,
         "integer least-squares input dimensions are invalid: 3 ambiguities, 2 covariance rows"},
        {"nan float before bad threshold", {nan, 1.0}, diag({1, 1}), -1.0, "integer least-squares inputs contain NaN or infinity"},
        {"inf covariance", {1.0, 1.0}, {{1.0, INFINITY}, {0.0, 1.0}}, 3.0,
         "integer least-squares inputs contain NaN or infinity"},
        {"asymmetric", {1.0, 1.0}, {{2.0, 0.5}, {0.4, 2.0}}, 3.0, "invalid integer least-squares input ils covariance: not positive"},
        {"indefinite", {1.0, 1.0}, {{1.0, 2.0}, {2.0, 1.0}}, 3.0, "invalid integer least-squares input ils covariance: not positive"},
        {"threshold nan", {1.0}, diag({1}), nan, "invalid integer least-squares input ils ratio_threshold: not finite"},
        {"threshold negative", {1.0}, diag({1}), -1.0, "invalid integer least-squares input ils ratio_threshold: negative"},
        {"too large", {1e19}, diag({1}), 3.0, "invalid integer least-squares input ils float_cycles: outside integer search range"},
        {"psd singular", {0.2, 0.3}, {{1.0, 1.0}, {1.0, 1.0}}, 3.0, "integer least-squares covariance is singular"},
    };
    for (const auto& c : cases) {
        const auto a_before = c.a;
        const auto q_before = c.q;
        auto r = ils::lambda_ils_search(c.a, c.q, c.threshold);
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error().message(), c.message) << c.name;
        EXPECT_EQ(c.q, q_before);
        // Converting the name to a string makes this a comparison of text; two char pointers would
        // be compared by address.
        if (std::string(c.name) != "too large") {
            // The box search shares every check except the rounding of the
            // LAMBDA search (its box centre has its own range check).
            auto b = ils::bounded_ils_search(c.a, c.q, 1, 100000, c.threshold);
            ASSERT_FALSE(b) << c.name;
            EXPECT_EQ(b.error().message(), c.message) << c.name;
        }
    }
    // 1e19 lies beyond the largest signed 64-bit integer, about 9.22e18, so it has no integer to
    // centre a box on.
    auto big = ils::bounded_ils_search(std::vector<double>{1e19}, diag({1}), 1, 100000, 3.0);
    ASSERT_FALSE(big);
    EXPECT_EQ(big.error(), ils::IlsError::invalid_input("ils float_cycles", "outside integer search range"));
}

TEST(Ils, DiagonalCovarianceAndHalfIntegerTies) {
    // The best score is 0.04/0.01 + 0.09/0.02 + 0.01/0.03, about 8.83. The cheapest change moves
    // the second axis from -4 to -3 and adds 20, so a runner-up exists and two candidates suffice.
    auto r = ils::lambda_ils_search(std::vector<double>{1.2, -3.7, 0.1}, diag({0.01, 0.02, 0.03}), 3.0);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->fixed, (std::vector<std::int64_t>{1, -4, 0}));
    EXPECT_TRUE(r->second_best_score);
    EXPECT_EQ(r->candidates_evaluated, 2u);

    // k + 0.5: k and k + 1 score the same; the smaller vector wins.
    for (auto search : {0, 1}) {
        // Both 2 and 3 lie 0.5 away and score 0.25 / 0.1 = 2.5, which makes the ratio 1. The box
        // is centred on 3, because halves round away from zero, so 2 has to win by the tie rule
        // and not by being the centre.
        auto t = search == 0 ? ils::lambda_ils_search(std::vector<double>{2.5}, diag({0.1}), 0.0)
                             : ils::bounded_ils_search(std::vector<double>{2.5}, diag({0.1}), 1, 10, 0.0);
        ASSERT_TRUE(t);
        EXPECT_EQ(t->fixed, (std::vector<std::int64_t>{2})) << search;
        EXPECT_EQ(t->best_score, *t->second_best_score);
        EXPECT_EQ(t->ratio, 1.0);
        EXPECT_TRUE(t->fixed_status);  // threshold 0 accepts every ratio that is a number
    }
}

TEST(Ils, ZeroBestScoreGivesLargestRatio) {
    // Integral floats match their own integers exactly, so the best score is 0 and the ratio would
    // divide by zero. The largest finite double stands in for infinity, which still passes a
    // threshold as high as 1e300.
    auto r = ils::lambda_ils_search(std::vector<double>{3.0, -2.0}, diag({0.5, 0.5}), 1e300);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->best_score, 0.0);
    EXPECT_EQ(r->ratio, std::numeric_limits<double>::max());
    EXPECT_TRUE(r->fixed_status);
}

TEST(Ils, BoundedBoxSizeAndRadiusEdges) {
    const auto q = diag({0.1, 0.1, 0.1});
    const std::vector<double> a = {0.2, 0.3, -0.1};
    // The full box would hold 27 candidates, but the count grows axis by axis as 3, 9, 27 and
    // stops at the first product over the limit. The error therefore reports 9.
    auto five = ils::bounded_ils_search(a, q, 1, 5, 3.0);
    ASSERT_FALSE(five);
    EXPECT_EQ(five.error(), ils::IlsError::too_many_candidates(9, 5));
    EXPECT_EQ(five.error().message(), "integer least-squares search evaluated 9 candidates, exceeding limit 5");

    // Radius 0 leaves just the rounded vector, so there is no runner-up and the ratio is reported
    // as 0. Threshold 0 accepts that because 0 is not below 0, while even 1e-9 refuses it.
    auto zero = ils::bounded_ils_search(a, q, 0, 5, 0.0);
    ASSERT_TRUE(zero);
    EXPECT_EQ(zero->candidates_evaluated, 1u);
    EXPECT_FALSE(zero->second_best_score);
    EXPECT_EQ(zero->ratio, 0.0);
    EXPECT_TRUE(zero->fixed_status);
    EXPECT_FALSE(ils::bounded_ils_search(a, q, 0, 5, 1e-9)->fixed_status);

    // A negative radius describes an empty box. It is reported as finding no candidates, not as
    // invalid input.
    auto negative = ils::bounded_ils_search(a, q, -1, 5, 3.0);
    ASSERT_FALSE(negative);
    EXPECT_EQ(negative.error().message(), "integer least-squares search found no candidates after 0 evaluations");

    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    // At radius 2^62 an axis has 2^63 + 1 integers, which no longer fits a signed 64-bit value.
    // The count is then reported as kMax and the search is refused, even though the limit is kMax
    // as well.
    for (std::int64_t radius : {std::int64_t{1} << 62, std::numeric_limits<std::int64_t>::max()}) {
        auto huge = ils::bounded_ils_search(std::vector<double>{0.0}, diag({1.0}), radius, kMax, 3.0);
        ASSERT_FALSE(huge);
        EXPECT_EQ(huge.error(), ils::IlsError::too_many_candidates(kMax, kMax));
    }
    // (2^41 + 1)^2 overflows before the limit is compared.
    auto overflow = ils::bounded_ils_search(std::vector<double>{0.0, 0.0}, diag({1.0, 1.0}), std::int64_t{1} << 40, kMax, 3.0);
    ASSERT_FALSE(overflow);
    EXPECT_EQ(overflow.error().evaluated, kMax);
    // A huge box near the end of the integer range is refused by its
    // centre's range check, before anything per integer exists.
    auto edge = ils::bounded_ils_search(std::vector<double>{9.2233720368547e18}, diag({1.0}), std::int64_t{1} << 40, kMax, 3.0);
    ASSERT_FALSE(edge);
    EXPECT_EQ(edge.error(), ils::IlsError::invalid_input("ils float_cycles", "outside integer search range"));
}

TEST(Ils, BoxCentresHalfAwayFromZero) {
    for (auto [x, centre] : {std::pair{2.5, 3}, std::pair{-2.5, -3}}) {
        auto axis = ils::IntegersNear::make(x, 1);
        ASSERT_TRUE(axis);
        std::vector<std::int64_t> seen;
        // A successful call to next writes k, so k needs no starting value; false ends the loop
        // before the body reads it.
        for (std::int64_t k; axis->next(k);) seen.push_back(k);
        ASSERT_EQ(seen.size(), 3u);
        EXPECT_EQ(*std::min_element(seen.begin(), seen.end()), centre - 1);
        EXPECT_EQ(*std::max_element(seen.begin(), seen.end()), centre + 1);
    }
}

TEST(Ils, AxisOrderMatchesSortedList) {
    // The generated order is the stable sort of the materialised list by
    // distance (integer as a double minus the value), smaller first on ties,
    // also where doubles are coarser than the integers.
    const double values[] = {0.0, 0.3, -0.3, 2.5, -2.5, 7.49, 1e-20, 4503599627370497.0, 1e17, -1e17 + 32.0,
                             9.2233720368547e18, -9.2233720368547e18};
    // For 0.3 with radius 1 the order is 0, 1, -1, at distances 0.3, 0.7 and 1.3. Around 1e17
    // neighbouring doubles are 16 apart, so several integers convert to the same double, tie on
    // distance and must come out in ascending order.
    for (double x : values) {
        for (std::int64_t radius : {0, 1, 2, 5, 40}) {
            auto axis = ils::IntegersNear::make(x, radius);
            ASSERT_TRUE(axis) << x;
            const auto c = static_cast<std::int64_t>(std::round(x));
            std::vector<std::int64_t> expected;
            // The largest radius here is 40, far less than the room the extreme values leave below
            // the 64-bit limits, so neither bound overflows.
            for (std::int64_t k = c - radius; k <= c + radius; ++k) expected.push_back(k);
            std::stable_sort(expected.begin(), expected.end(), [x](std::int64_t a, std::int64_t b) {
                const double da = std::fabs(static_cast<double>(a) - x);
                const double db = std::fabs(static_cast<double>(b) - x);
                return da < db || (da == db && a < b);
            });
            std::vector<std::int64_t> got;
            // The second pass checks that reset restarts an exhausted axis and yields the same
            // sequence again.
            for (int pass = 0; pass < 2; ++pass) {
                got.clear();
                for (std::int64_t k; axis->next(k);) got.push_back(k);
                EXPECT_EQ(got, expected) << x << " radius " << radius << " pass " << pass;
                axis->reset();
            }
        }
    }
}

TEST(Ils, LambdaAgreesWithCoveringBoxOnRandomCovariances) {
    std::mt19937_64 g(20260514);
    std::uniform_real_distribution<double> U(-20.0, 20.0);
    int compared = 0;
    for (int trial = 0; trial < 200; ++trial) {
        // Sizes 1 to 8 take turns, 25 trials each. The matrix is drawn before the floats, and both
        // come from the one generator.
        const std::size_t n = 1 + static_cast<std::size_t>(trial % 8);
        const auto q = random_pd(g, n);
        std::vector<double> a(n);
        for (auto& v : a) v = U(g);
        auto lambda = ils::lambda_ils_search(a, q, 3.0);
        ASSERT_TRUE(lambda) << trial << ": " << lambda.error().message();
        // A box covering both LAMBDA candidates around the rounded values.
        std::int64_t radius = 1;
        for (std::size_t i = 0; i < n; ++i) {
            radius = std::max<std::int64_t>(radius, std::llabs(lambda->fixed[i] - static_cast<std::int64_t>(std::round(a[i]))));
        }
        // The radius is now at least 2, so an axis has five or more integers. Seven axes give at
        // least 5^7 = 78,125 candidates and can fit under the limit of 200,000; eight give at
        // least 390,625 and cannot.
        radius += 1;
        auto box = ils::bounded_ils_search(a, q, radius, 200000, 3.0);
        // A box over the limit is the one failure allowed here; anything else means the two
        // searches disagree about valid input.
        if (!box) {
            ASSERT_EQ(box.error().kind, ils::IlsErrorKind::TooManyCandidates);
            continue;  // box too large for this geometry
        }
        ++compared;
        EXPECT_EQ(box->fixed, lambda->fixed) << trial;
        EXPECT_EQ(box->best_score, lambda->best_score) << trial;
        // LAMBDA's runner-up is the best of all other integers; the box's can
        // only be that one or a worse one it holds instead.
        ASSERT_TRUE(box->second_best_score);
        EXPECT_GE(*box->second_best_score, *lambda->second_best_score) << trial;
    }
    // Skipped trials prove nothing about agreement, so this keeps the test from passing when too
    // few boxes were really searched.
    EXPECT_GT(compared, 100);
}

// The flat search keeps its work space between calls: reused across sizes,
// refusals and successes, it gives the very bits of the search of the rows,
// which starts afresh.
TEST(Ils, FlatSearchWithReusedWorkSpaceMatchesRows) {
    std::mt19937_64 g(29106);
    std::normal_distribution<double> N;
    ils::LambdaScratch scratch;
    // The sizes jump both down and up, so a small problem meets leftovers of a larger one and a
    // large problem has to grow the buffers.
    const std::size_t sizes[] = {12, 3, 1, 24, 7, 12, 2, 18};
    for (int round = 0; round < 6; ++round) {
        for (const std::size_t n : sizes) {
            ils::Rows q = random_pd(g, n);
            // A relative change of 1e-14 in one of two mirrored entries reveals whether both entry
            // points read the same one. The test doesn't fix whether such a matrix is accepted,
            // only that both decide alike.
            if (round % 3 == 1 && n > 1) q[1][0] += 1e-14 * q[1][0];  // mirrored entries differ a little
            // A negative diagonal entry rules out positive definiteness, so the call fails and the
            // next size has to work with the scratch left by a failed call.
            if (round % 3 == 2 && n > 2) q[2][2] = -q[2][2];          // refused
            std::vector<double> a(n);
            for (double& v : a) v = 6.0 * N(g);
            std::vector<double> flat;
            // Rows are laid end to end, so entry (i, j) sits at i * n + j, the index used in the
            // comparisons below.
            for (const auto& row : q) flat.insert(flat.end(), row.begin(), row.end());
            const auto rows = ils::lambda_ils_search(a, q, 2.0);
            const auto reused = ils::lambda_ils_search_flat(a, flat, n, 2.0, scratch);
            SCOPED_TRACE(testing::Message() << "n=" << n << " round " << round);
            ASSERT_EQ(rows.has_value(), reused.has_value());
            if (!rows) {
                EXPECT_EQ(rows.error(), reused.error());
                continue;
            }
            EXPECT_EQ(rows->fixed, reused->fixed);
            // Comparing bit patterns is stricter than ==, which would treat 0.0 and -0.0 as equal.
            EXPECT_EQ(std::bit_cast<std::uint64_t>(rows->ratio), std::bit_cast<std::uint64_t>(reused->ratio));
            EXPECT_EQ(std::bit_cast<std::uint64_t>(rows->best_score), std::bit_cast<std::uint64_t>(reused->best_score));
            ASSERT_TRUE(reused->second_best_score);
            EXPECT_EQ(std::bit_cast<std::uint64_t>(*rows->second_best_score),
                      std::bit_cast<std::uint64_t>(*reused->second_best_score));
            ASSERT_EQ(reused->covariance_inverse.size(), n * n);
            for (std::size_t i = 0; i < n; ++i) {
                for (std::size_t j = 0; j < n; ++j) {
                    EXPECT_EQ(std::bit_cast<std::uint64_t>(rows->covariance[i][j]),
                              std::bit_cast<std::uint64_t>(reused->covariance[i * n + j]));
                    EXPECT_EQ(std::bit_cast<std::uint64_t>(rows->covariance_inverse[i][j]),
                              std::bit_cast<std::uint64_t>(reused->covariance_inverse[i * n + j]));
                }
            }
        }
    }
    // Nine entries do fit the stated size of 3, but there are only two floats. The mismatch must
    // be reported before the zero matrix is judged as a covariance.
    std::vector<double> three(9, 0.0);
    EXPECT_EQ(ils::lambda_ils_search_flat(std::vector<double>{1.0, 2.0}, three, 3, 3.0, scratch).error(),
              ils::IlsError::invalid_dimensions(2, 3));
}

// Solving against the unit vector e_j gives column j of the inverse. Bit equality demands that the
// inversion picks the same pivots and does the same operations in the same order as the separate
// solves.
TEST(LinearInverse, FactorOnceMatchesOneSolvePerColumn) {
    std::mt19937_64 g(11);
    std::normal_distribution<double> N;
    for (std::size_t n : {1u, 2u, 3u, 5u, 9u, 16u}) {
        for (int trial = 0; trial < 20; ++trial) {
            lin::RowMatrix a(n, std::vector<double>(n));
            for (auto& r : a)
                for (auto& v : r) v = N(g);
            // For n = 1 a zero here would make the matrix singular, hence the size condition.
            if (n > 1 && trial % 3 == 0) a[0][0] = 0.0;  // forces a row exchange at the first step
            auto inv = lin::invert_matrix_first_tie(a);
            ASSERT_TRUE(inv);
            for (std::size_t j = 0; j < n; ++j) {
                std::vector<double> e(n, 0.0);
                e[j] = 1.0;
                auto x = lin::solve_linear_first_tie(a, e);
                ASSERT_TRUE(x);
                for (std::size_t i = 0; i < n; ++i) {
                    EXPECT_EQ(std::bit_cast<std::uint64_t>((*inv)[i][j]), std::bit_cast<std::uint64_t>((*x)[i]));
                }
            }
        }
    }
    // The second row is twice the first, so no inverse exists. The next call passes rows of
    // unequal length, which must also be refused.
    EXPECT_FALSE(lin::invert_matrix_first_tie({{1.0, 2.0}, {2.0, 4.0}}));
    EXPECT_FALSE(lin::invert_matrix_first_tie({{1.0, 2.0}, {2.0}}));
}
