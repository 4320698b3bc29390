/*
 * Checks the track matrix kernels and the history types built for smoothing, mostly by what they
 * refuse. Tables of named closures run one call apiece, outcome() reduces the result to a text,
 * and a loop compares it with the expected wording. The history tests feed whole epoch lists to
 * create(), then drive the builder through a prediction and update sequence in which refused calls
 * must leave its state alone. That last test depends on the order of its statements, because they
 * all share one builder.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "estimation/track/kernels.hpp"
#include "estimation/track/rts.hpp"

namespace tk = veldrian_core::estimation::track;
using tk::Matrix;
using tk::Vector;

namespace {

constexpr double kInf = INFINITY;
constexpr double kNaN = NAN;

// The display text of a refusal, or "ok".
template <typename T>
std::string outcome(const tk::TrackResult<T>& result) {
    // Drops the value, so results of different types fit one table of strings.
    return result ? std::string("ok") : result.error().display();
}

// Holds a std::function and not a function pointer, because the closures capture local operands by
// reference. Those operands have to live until the loop has run the table.
struct RefusalCase {
    const char* name;
    std::function<std::string()> run;
    const char* expected;
};

}  // namespace

TEST(TrackKernels, RefusalsNameTheOffendingOperand) {
    // Serves as the valid operand, so that the other argument is the one refused.
    const Matrix i2 = {{1, 0}, {0, 1}};
    // The expected names show which operand is blamed and which check comes first. A product names
    // matrix_a, matrix_b or matrix_product; the last is used when finite inputs overflow, as 1e308
    // times 10 does. The first row sets the expected width, so flattening an empty row followed by
    // a row of one reports expected 0, got 1. The matrix with 1 on the diagonal and 2 beside it
    // has eigenvalues 3 and -1, hence not semidefinite. A NaN is reported as not finite before
    // definiteness is judged.
    const std::vector<RefusalCase> cases = {
        {"add of no rows", [&] { return outcome(tk::matrix_add({}, i2)); },
         "invalid track input matrix_add: must not be empty"},
        {"add of 2 and 3 rows", [&] { return outcome(tk::matrix_add(i2, {{1, 0}, {0, 1}, {0, 0}})); },
         "invalid track dimension matrix_add: expected 2, got 3"},
        {"sub of a ragged second operand", [&] { return outcome(tk::matrix_sub(i2, {{1, 0}, {0}})); },
         "invalid track dimension matrix_sub: expected 2, got 1"},
        {"sub of a NaN entry", [&] { return outcome(tk::matrix_sub(i2, {{1, 0}, {0, kNaN}})); },
         "invalid track input matrix_sub: not finite"},
        {"matmul 2x3 by 2x2", [&] { return outcome(tk::matmul({{1, 2, 3}, {4, 5, 6}}, i2)); },
         "invalid track dimension matrix_b: expected 3, got 2"},
        {"matmul of an empty first row", [&] { return outcome(tk::matmul({{}}, i2)); },
         "invalid track input matrix: must not be empty"},
        {"matmul of a ragged first operand", [&] { return outcome(tk::matmul({{1, 2}, {3}}, i2)); },
         "invalid track dimension matrix_a: expected 2, got 1"},
        {"matmul of an infinite operand", [&] { return outcome(tk::matmul({{1, kInf}, {0, 1}}, i2)); },
         "invalid track input matrix_a: not finite"},
        {"matmul overflowing", [&] { return outcome(tk::matmul({{1e308, 1e308}}, {{10}, {10}})); },
         "invalid track input matrix_product: not finite"},
        {"matvec of an empty vector", [&] { return outcome(tk::matvec(i2, {})); },
         "invalid track input vector: must not be empty"},
        {"matvec of a short row", [&] { return outcome(tk::matvec({{1, 2}, {3}}, {1, 1})); },
         "invalid track dimension matrix: expected 2, got 1"},
        {"matvec of a NaN vector entry", [&] { return outcome(tk::matvec(i2, {1, kNaN})); },
         "invalid track input vector: not finite"},
        {"matvec overflowing", [&] { return outcome(tk::matvec({{1e308, 1e308}}, {10, 10})); },
         "invalid track input matrix_vector_product: not finite"},
        {"transpose of no rows", [&] { return outcome(tk::transpose({})); },
         "invalid track input matrix: must not be empty"},
        {"flatten of a ragged matrix", [&] { return outcome(tk::flatten({{}, {1}})); },
         "invalid track dimension matrix: expected 0, got 1"},
        {"covariance not semidefinite", [&] { return outcome(tk::validate_covariance_matrix({{1, 2}, {2, 1}}, 2, "covariance")); },
         "track covariance covariance is not positive semidefinite"},
        {"covariance of the wrong size", [&] { return outcome(tk::validate_covariance_matrix(i2, 3, "covariance")); },
         "invalid track dimension covariance: expected 3, got 2"},
        {"covariance with a NaN", [&] { return outcome(tk::validate_covariance_matrix({{1, 0}, {0, kNaN}}, 2, "p")); },
         "invalid track input p: not finite"},
        {"semidefinite but singular", [&] { return outcome(tk::validate_spd_matrix({{1, 0}, {0, 0}}, 2, "s")); },
         "track covariance s is not positive definite"},
        {"positive-definite check of 0 by 0", [&] { return outcome(tk::validate_spd_matrix({}, 0, "s")); },
         "invalid track input matrix: must not be empty"},
        {"scalar NIS of a zero variance", [&] { return outcome(tk::nis_from_innovation({2}, {{0}})); },
         "invalid track input innovation_covariance: must be positive"},
        {"scalar NIS of an infinite variance", [&] { return outcome(tk::nis_from_innovation({2}, {{kInf}})); },
         "invalid track input innovation_covariance: not finite"},
        {"NIS against a singular matrix", [&] { return outcome(tk::nis_from_innovation({1, 1}, {{1, 1}, {1, 1}})); },
         "track covariance innovation_covariance is not positive definite"},
        {"gain of no rows", [&] { return outcome(tk::gain_from_cross({}, {{2}})); },
         "invalid track input cross_covariance: must not be empty"},
        {"gain of a wide row", [&] { return outcome(tk::gain_from_cross({{1, 2}}, {{2}})); },
         "invalid track dimension cross_covariance: expected 1, got 2"},
        {"gain against a singular matrix", [&] { return outcome(tk::gain_from_cross({{1, 2}}, {{1, 0}, {0, 0}})); },
         "track covariance innovation_covariance is not positive definite"},
    };
    // EXPECT is used so that one wrong text does not hide the cases after it.
    for (const auto& c : cases) {
        EXPECT_EQ(c.run(), c.expected) << c.name;
    }
}

TEST(TrackKernels, Values) {
    // Sums are not checked: the next validation refuses the infinity.
    const auto sum = tk::matrix_add({{1e308}}, {{1e308}});
    ASSERT_TRUE(sum);
    // 1e308 twice is 2e308, above the largest double of about 1.8e308.
    EXPECT_TRUE(std::isinf((*sum)[0][0]));

    // Starts asymmetric on purpose: the upper 5 has to be replaced by the lower 3, which shows the
    // direction of the copy.
    Matrix m = {{1, 5}, {3, 4}};
    tk::copy_lower_to_upper(m);
    EXPECT_EQ(m, (Matrix{{1, 3}, {3, 4}}));

    // First row: 1 + 3 = 4 and 2 + 3 = 5. Second row: 4 + 6 = 10 and 5 + 6 = 11. The numbers are
    // small integers, so exact comparison is fine.
    EXPECT_EQ(*tk::matmul({{1, 2, 3}, {4, 5, 6}}, {{1, 0}, {0, 1}, {1, 1}}), (Matrix{{4, 5}, {10, 11}}));
    // 1 - 2 and 3 - 4 both give -1.
    EXPECT_EQ(*tk::matvec({{1, 2}, {3, 4}}, {1, -1}), (Vector{-1, -1}));
    EXPECT_EQ(*tk::transpose({{1, 2, 3}}), (Matrix{{1}, {2}, {3}}));
    // Rows follow one another, so the order is row-major.
    EXPECT_EQ(*tk::flatten({{1, 2}, {3, 4}}), (Vector{1, 2, 3, 4}));

    // An empty covariance of size 0 passes here, while the positive-definite check in the table
    // above refuses the same matrix.
    EXPECT_TRUE(tk::validate_covariance_matrix({}, 0, "empty"));
    // Scalar case: the innovation squared over its variance, 4 / 4 = 1.
    EXPECT_EQ(*tk::nis_from_innovation({2}, {{4}}), 1.0);
    // With the identity as covariance this is the plain sum of squares, 1 + 4 = 5.
    EXPECT_EQ(*tk::nis_from_innovation({1, 2}, {{1, 0}, {0, 1}}), 5.0);
    // Scalar case: the entries are divided by the variance 2.
    EXPECT_EQ(*tk::gain_from_cross({{2}, {4}}, {{2}}), (Matrix{{1}, {2}}));
    // Row i of the gain solves S y = c_i: with S = diag(4, 16) the rows scale.
    EXPECT_EQ(*tk::gain_from_cross({{4, 16}, {8, 32}}, {{4, 0}, {0, 16}}), (Matrix{{1, 1}, {2, 2}}));
}

// Pins the wording of the error factories themselves. In dimension_mismatch the expected size
// comes before the actual one, so swapping the arguments would still compile but would change the
// text.
TEST(TrackKernels, ErrorTexts) {
    EXPECT_EQ(tk::TrackError::dimension_mismatch("x", 3, 2).display(), "invalid track dimension x: expected 3, got 2");
    EXPECT_EQ(tk::TrackError::not_positive_semidefinite("p").display(), "track covariance p is not positive semidefinite");
    EXPECT_EQ(tk::TrackError::not_positive_definite("s").display(), "track covariance s is not positive definite");
    EXPECT_EQ(tk::TrackError::invalid_input("f", "r").display(), "invalid track input f: r");
}

namespace {

// Makes a state with two zero vectors of length n and an identity matrix of size 2n by 2n. The
// result is dereferenced at once, so the arguments have to stay ones that create() accepts. The
// vectors are the same for every time, so states differ only in time, size and frame.
tk::TrackState state_at(double t_s, std::size_t n = 1,
                        tk::TrackCoordinateFrame frame = tk::TrackCoordinateFrame::Ecef) {
    Matrix p(2 * n, Vector(2 * n, 0.0));
    // For n = 2 this fills the diagonal of a 4 by 4 matrix; the rest stays zero.
    for (std::size_t i = 0; i < 2 * n; ++i) p[i][i] = 1.0;
    return *tk::TrackState::create(frame, t_s, Vector(n, 0.0), Vector(n, 0.0), p);
}

// Fits n = 1, where the full state has two components: it adds the second to the first and keeps
// the second.
const Matrix kF1 = {{1, 1}, {0, 1}};

}  // namespace

// Histories made directly (not through a builder) are checked as a whole.
TEST(TrackRtsHistory, CreateRefusals) {
    using E = tk::TrackRtsEpoch;
    // A valid opening epoch: two states at time 0, no transition, and its own time 0. Cases with a
    // second epoch reuse it, so the fault can only lie in the later one.
    const auto first = E{state_at(0), state_at(0), std::nullopt, 0};
    // An equal time already counts as not increasing. The -0.0 case compares equal to 0.0 under
    // ordinary floating-point comparison, so the refusal shows that epoch times are matched more
    // strictly than that. The last entry is valid and guards against a check that refuses
    // everything.
    const std::vector<RefusalCase> cases = {
        {"no epochs", [&] { return outcome(tk::TrackRtsHistory::create({})); },
         "invalid track input history: must not be empty"},
        {"first with a transition", [&] { return outcome(tk::TrackRtsHistory::create({E{state_at(0), state_at(0), kF1, 0}})); },
         "invalid track input transition_from_previous: first epoch must not have a transition"},
        {"later without a transition",
         [&] { return outcome(tk::TrackRtsHistory::create({first, E{state_at(1), state_at(1), std::nullopt, 1}})); },
         "invalid track input transition_from_previous: missing transition"},
        {"epochs not increasing",
         [&] { return outcome(tk::TrackRtsHistory::create({first, E{state_at(0), state_at(0), kF1, 0}})); },
         "invalid track input history: epochs must be increasing"},
        {"state epochs differ", [&] { return outcome(tk::TrackRtsHistory::create({E{state_at(0), state_at(1), std::nullopt, 0}})); },
         "invalid track input t_s: state epochs must match"},
        {"negative zero is another epoch",
         [&] { return outcome(tk::TrackRtsHistory::create({E{state_at(0), state_at(0), std::nullopt, -0.0}})); },
         "invalid track input t_s: state epochs must match"},
        {"predicted and updated frames differ",
         [&] {
             // Both states carry the same time, so the frame is the only difference left between
             // them.
             return outcome(tk::TrackRtsHistory::create(
                 {E{state_at(0), state_at(0, 1, tk::TrackCoordinateFrame::Enu), std::nullopt, 0}}));
         },
         "invalid track input frame: predicted and updated frames differ"},
        {"frames differ across epochs",
         [&] {
             // The same state is used twice, so the epoch agrees with itself and only the
             // comparison with the first epoch can fail.
             const auto enu = state_at(1, 1, tk::TrackCoordinateFrame::Enu);
             return outcome(tk::TrackRtsHistory::create({first, E{enu, enu, kF1, 1}}));
         },
         "invalid track input frame: history frames differ"},
        {"dimensions differ across epochs",
         [&] {
             // Two states of n = 2 after an epoch of n = 1. The message reports n, so 1 and 2, and
             // not the full sizes 2 and 4.
             const auto wide = state_at(1, 2);
             // Has the right size for the wide states, so the transition check cannot be what
             // refuses this epoch.
             const Matrix f4 = {{1, 0, 1, 0}, {0, 1, 0, 1}, {0, 0, 1, 0}, {0, 0, 0, 1}};
             return outcome(tk::TrackRtsHistory::create({first, E{wide, wide, f4, 1}}));
         },
         "invalid track dimension dimension: expected 1, got 2"},
        {"transition of the wrong size",
         [&] { return outcome(tk::TrackRtsHistory::create({first, E{state_at(1), state_at(1), Matrix{{1}}, 1}})); },
         "invalid track dimension transition: expected 2, got 1"},
        {"transition with a NaN",
         [&] { return outcome(tk::TrackRtsHistory::create({first, E{state_at(1), state_at(1), Matrix{{1, kNaN}, {0, 1}}, 1}})); },
         "invalid track input transition: not finite"},
        {"a valid pair", [&] { return outcome(tk::TrackRtsHistory::create({first, E{state_at(1), state_at(1), kF1, 1}})); },
         "ok"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.run(), c.expected) << c.name;
    }
}

TEST(TrackRtsHistoryBuilder, RecordRefusalsLeaveTheBuilderUnchanged) {
    // Shared by the whole test; the statements below build on one another and cannot be reordered.
    tk::TrackRtsHistoryBuilder builder;
    // The first update needs no prediction before it, unlike the later ones.
    ASSERT_TRUE(builder.record_update(state_at(0), state_at(0)));
    // An update with no interval open.
    EXPECT_EQ(outcome(builder.record_update(state_at(1), state_at(1))),
              "invalid track input transition: missing propagated interval");
    // Opens the interval that the next refused calls must leave in place.
    ASSERT_TRUE(builder.record_prediction(state_at(1), kF1));
    // The interval to time 1 is still open; this refused prediction must not replace it.
    EXPECT_EQ(outcome(builder.record_prediction(state_at(2), Matrix{{1}})),
              "invalid track dimension transition: expected 2, got 1");
    // The pending prediction is at time 1, so an update at time 2 does not close it.
    EXPECT_EQ(outcome(builder.record_update(state_at(2), state_at(2))),
              "invalid track input predicted: does not match pending prediction");
    // The time agrees now but the size does not, which gives a different message.
    EXPECT_EQ(outcome(builder.record_update(state_at(1, 2), state_at(1, 2))),
              "invalid track input predicted: does not match pending state");
    // Four refusals so far, and still only the first epoch is recorded.
    EXPECT_EQ(builder.epochs().size(), 1u);
    EXPECT_TRUE(builder.has_pending_transition());
    // Accepted only because the pending prediction for time 1 survived the refused calls
    // unchanged.
    ASSERT_TRUE(builder.record_update(state_at(1), state_at(1)));
    EXPECT_FALSE(builder.has_pending_transition());
    // A recorded prediction at the last epoch's own time closes an epoch
    // that is not later than it.
    ASSERT_TRUE(builder.record_prediction(state_at(1), kF1));
    // record_prediction accepted the equal time, so the order of epochs is enforced when the
    // update arrives.
    EXPECT_EQ(outcome(builder.record_update(state_at(1), state_at(1))),
              "invalid track input history: epochs must be increasing");
    EXPECT_EQ(builder.epochs().size(), 2u);
    // The refused update left its interval open, and finish() reports that. It is called on a
    // copy, so the builder itself is not used up.
    EXPECT_EQ(outcome(tk::TrackRtsHistoryBuilder(builder).finish()),
              "invalid track input transition: unclosed propagated interval");
}
