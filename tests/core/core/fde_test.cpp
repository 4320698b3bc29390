// Fault detection and exclusion over designed solves, and range FDE over
// designed rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "quality/fde.hpp"
#include "quality/range_fde.hpp"

namespace q = veldrian_core::quality;
namespace spp = veldrian_core::spp;
using veldrian_core::id::GnssSatelliteId;

namespace {

// Tokens are parsed and dereferenced without a check, so each must be a valid satellite id such as
// G03. The common 2.2e7 has no effect on the outcome, because the fake solvers here read only the
// satellites and the size of a set.
std::vector<spp::Observation> observations(const std::vector<std::string>& tokens) {
    std::vector<spp::Observation> out;
    for (const auto& t : tokens) out.push_back({*GnssSatelliteId::parse(t), 2.2e7});
    return out;
}

// Compares by text token, so the fake solvers can name a satellite the way the tests list it.
bool holds(std::span<const spp::Observation> set, const std::string& token) {
    return std::any_of(set.begin(), set.end(), [&](const auto& o) { return o.satellite_id.token() == token; });
}

// Every satellite of the set is used with residual `fault_m` while the
// faulty one is in the set, 0.1 m otherwise.
q::FdeSolveFn designed(const std::string& faulty, double fault_m = 10.0) {
    // Captures by value, because the returned solver is called after this function's parameters
    // are gone and references to them would dangle.
    return [=](std::span<const spp::Observation> set) -> std::expected<spp::ReceiverSolution, q::FdeSolveFailure> {
        spp::ReceiverSolution s;
        // One value for the whole set makes the RMS equal to that value: 10 while the faulty
        // satellite is in, 0.1 once it is left out.
        const double r = holds(set, faulty) ? fault_m : 0.1;
        for (const auto& o : set) {
            s.used_sats.push_back(o.satellite_id);
            s.residuals_m.push_back(r);
            s.pseudorange_variances_m2.push_back(1.0);
        }
        return s;
    };
}

q::FdeOptions options(std::uint64_t max_exclusions = 1) {
    q::FdeOptions o;
    // With one system a solve has four unknowns, so seven satellites leave three degrees of
    // freedom and four leave none.
    o.raim.n_systems = 1;
    o.max_exclusions = max_exclusions;
    return o;
}

// Of the seven leave-one-out re-solves only the one without G03 falls from an RMS of 10 to 0.1;
// the other six still hold the fault. One exclusion settles the set, and the reported solution is
// that of the six satellites left.
TEST(Fde, OneFaultOfSevenIsExcluded) {
    auto result = q::fde_with(observations({"G01", "G02", "G03", "G04", "G05", "G06", "G07"}), designed("G03"),
                              options());
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->excluded, std::vector<std::string>{"G03"});
    EXPECT_FALSE(result->raim.fault_detected);
    EXPECT_EQ(result->solution.used_sats.size(), 6U);

    // G03 is absent from the start, so the first solve passes and the exclusion list has to stay
    // empty.
    auto clean = q::fde_with(observations({"G01", "G02", "G04", "G05", "G06"}), designed("G03"), options());
    ASSERT_TRUE(clean.has_value());
    EXPECT_TRUE(clean->excluded.empty());
}

// Every set of `faulty_size` observations is used with residual `fault_m`,
// every other set with `other_m`.
q::FdeSolveFn by_size(std::size_t faulty_size, double fault_m, double other_m) {
    // The size alone decides, not which satellite is missing, so all leave-one-out candidates of a
    // set look the same to the search.
    return [=](std::span<const spp::Observation> set) -> std::expected<spp::ReceiverSolution, q::FdeSolveFailure> {
        spp::ReceiverSolution s;
        const double r = set.size() == faulty_size ? fault_m : other_m;
        for (const auto& o : set) {
            s.used_sats.push_back(o.satellite_id);
            s.residuals_m.push_back(r);
            s.pseudorange_variances_m2.push_back(1.0);
        }
        return s;
    };
}

// Six residuals of 10 fail, and five of 3 with unit variances sum to 45 on one degree of freedom,
// which fails as well. C01 stands first in the input but last in satellite order, so its exclusion
// shows that the input position does not decide.
TEST(Fde, EqualRmsGoesToTheLaterSatelliteQzssBeforeBeidou) {
    // Every leave-one-out re-solve gives the same RMS and fails the test, so
    // that the order alone chooses and the budget then ends the loop.
    auto result = q::fde_with(observations({"C01", "J01", "G02", "E01", "G01", "G03"}), by_size(6, 10.0, 3.0),
                              options());
    ASSERT_FALSE(result.has_value());
    // The error holds a variant, and std::get throws if it holds another alternative, which fails
    // the test. The reference points into result, so result has to outlive it.
    const auto& held = std::get<std::shared_ptr<const q::FdeUnresolved>>(result.error().value);
    EXPECT_EQ(held->reason, q::FdeUnresolvedReason::ExclusionBudgetExhausted);
    EXPECT_EQ(held->excluded, std::vector<std::string>{"C01"});
}

TEST(Fde, AnExclusionAnotherReSolveExplainsAsWellIsNotTaken) {
    // Leaving out G03 or G05 clears the residuals alike: equal statistics,
    // well within the one-degree-of-freedom margin.
    auto either = [](std::span<const spp::Observation> set)
        -> std::expected<spp::ReceiverSolution, q::FdeSolveFailure> {
        spp::ReceiverSolution s;
        // The large residual needs both satellites present: leaving out G03 or G05 gives 0.1,
        // while leaving out G01 keeps 10.
        const double r = holds(set, "G03") && holds(set, "G05") ? 10.0 : 0.1;
        for (const auto& o : set) {
            s.used_sats.push_back(o.satellite_id);
            s.residuals_m.push_back(r);
            s.pseudorange_variances_m2.push_back(1.0);
        }
        return s;
    };
    const auto seven = observations({"G01", "G02", "G03", "G04", "G05", "G06", "G07"});
    // A budget of two leaves room for an exclusion, so a stop here comes from the ambiguity and
    // not from the budget.
    auto result = q::fde_with(seven, either, options(2));
    ASSERT_FALSE(result.has_value());
    const auto& held = std::get<std::shared_ptr<const q::FdeUnresolved>>(result.error().value);
    EXPECT_EQ(held->reason, q::FdeUnresolvedReason::AmbiguousExclusion);
    EXPECT_EQ(q::fde_unresolved_reason_text(held->reason), "ambiguous_exclusion");
    EXPECT_TRUE(held->excluded.empty());
    EXPECT_TRUE(held->raim.fault_detected);
    // Nothing was excluded, so the record carries the solution of the full set of seven.
    EXPECT_EQ(held->solution.used_sats.size(), 7U);

    // Every re-solve of five satellites passes without redundancy to show
    // otherwise: none is alone.
    auto untestable = options();
    // Two systems make five unknowns: six satellites keep one degree of freedom and show the
    // fault, five keep none, so no re-solve can be told from another.
    untestable.raim.n_systems = 2;
    auto six = q::fde_with(observations({"G01", "G02", "G03", "G04", "G05", "G06"}), by_size(6, 10.0, 0.1),
                           untestable);
    ASSERT_FALSE(six.has_value());
    EXPECT_EQ(std::get<std::shared_ptr<const q::FdeUnresolved>>(six.error().value)->reason,
              q::FdeUnresolvedReason::AmbiguousExclusion);

    // A failed full set that either exclusion cures keeps its failure.
    auto unsettled = [&](std::span<const spp::Observation> set)
        -> std::expected<spp::ReceiverSolution, q::FdeSolveFailure> {
        // Only the full set fails outright. The six-satellite re-solves go to `either`, where two
        // of them pass equally well, so the caller gets the solver's own error back and not an
        // FdeUnresolved record.
        if (set.size() == 7) {
            return std::unexpected(q::FdeSolveFailure{spp::SppError(spp::spp_error::SelectionUnsettled{8})});
        }
        return either(set);
    };
    auto rescued = q::fde_with(seven, unsettled, options());
    ASSERT_FALSE(rescued.has_value());
    EXPECT_TRUE(std::get<spp::SppError>(rescued.error().value).get_if<spp::spp_error::SelectionUnsettled>());
}

TEST(Fde, UnresolvedOutcomes) {
    // With a budget of zero the fault is still detected and reported, but no satellite may be
    // taken out.
    auto budget = q::fde_with(observations({"G01", "G02", "G03", "G04", "G05", "G06"}), designed("G03"), options(0));
    ASSERT_FALSE(budget.has_value());
    const auto& held = std::get<std::shared_ptr<const q::FdeUnresolved>>(budget.error().value);
    EXPECT_EQ(held->reason, q::FdeUnresolvedReason::ExclusionBudgetExhausted);
    EXPECT_TRUE(held->excluded.empty());
    EXPECT_TRUE(held->raim.fault_detected);

    // Five satellites: every re-solve uses four, which is never accepted.
    auto four = q::fde_with(observations({"G01", "G02", "G03", "G04", "G05"}), designed("G03"), options());
    ASSERT_FALSE(four.has_value());
    EXPECT_EQ(std::get<std::shared_ptr<const q::FdeUnresolved>>(four.error().value)->reason,
              q::FdeUnresolvedReason::NoAdmissibleExclusion);

    auto bad = options();
    // A NaN limit makes every ordered comparison with an RMS false, so it is refused as a bad
    // option. The fake solver returns no errors, so the QualityError can only come from fde_with.
    bad.max_exclusion_rms_m = std::nan("");
    auto refused = q::fde_with(observations({"G01"}), designed("G03"), bad);
    EXPECT_EQ(std::get<q::QualityError>(refused.error().value), q::QualityError::InvalidParameter);
}

TEST(Fde, UnsettledFullSetIsSearchedFromSixObservations) {
    auto unsettled = [](std::span<const spp::Observation> set)
        -> std::expected<spp::ReceiverSolution, q::FdeSolveFailure> {
        // The failure follows G03: a set that holds it has no solution at all, so the search
        // cannot start from the residuals of the full set.
        if (holds(set, "G03")) return std::unexpected(q::FdeSolveFailure{spp::SppError(spp::spp_error::SelectionUnsettled{8})});
        spp::ReceiverSolution s;
        for (const auto& o : set) {
            s.used_sats.push_back(o.satellite_id);
            s.residuals_m.push_back(0.1);
            s.pseudorange_variances_m2.push_back(1.0);
        }
        return s;
    };
    // Leaving G03 out of five would solve, but with four satellites and nothing to test the
    // result, so the original failure is returned.
    auto five = q::fde_with(observations({"G01", "G02", "G03", "G04", "G05"}), unsettled, options());
    ASSERT_FALSE(five.has_value());
    EXPECT_TRUE(std::get<spp::SppError>(five.error().value).get_if<spp::spp_error::SelectionUnsettled>());
    // From six, only the re-solve without G03 succeeds. It has five satellites and one degree of
    // freedom, and no rival makes the choice ambiguous.
    auto six = q::fde_with(observations({"G01", "G02", "G03", "G04", "G05", "G06"}), unsettled, options());
    ASSERT_TRUE(six.has_value());
    EXPECT_EQ(six->excluded, std::vector<std::string>{"G03"});
    // Too few satellites is never rescued.
    auto few = [](std::span<const spp::Observation>) -> std::expected<spp::ReceiverSolution, q::FdeSolveFailure> {
        return std::unexpected(q::FdeSolveFailure{spp::SppError(spp::spp_error::TooFewSatellites{3, 4})});
    };
    auto refused = q::fde_with(observations({"G01", "G02", "G03", "G04", "G05", "G06"}), few, options());
    EXPECT_TRUE(std::get<spp::SppError>(refused.error().value).get_if<spp::spp_error::TooFewSatellites>());
}

// The RMS is the root of (9 + 16 + 0) / 3. These squares add up exactly in any order, so the test
// can ask for equality. An empty set gives zero and not a division by zero, and J01 sorts before
// C01 although its letter comes later.
TEST(Fde, RmsInSatelliteOrder) {
    const std::vector<std::string> sats = {"C01", "G02", "J01"};
    const std::vector<double> residuals = {3.0, 4.0, 0.0};
    EXPECT_EQ(q::rtklib_order_rms_m(sats, residuals), std::sqrt(25.0 / 3.0));
    EXPECT_EQ(q::rtklib_order_rms_m({}, {}), 0.0);
    EXPECT_TRUE(q::fde_satellite_less(*GnssSatelliteId::parse("J01"), *GnssSatelliteId::parse("C01")));
}

TEST(RangeFde, DesignedRows) {
    std::vector<q::RangeFdeRow> rows;
    const double res[] = {0.1, 0.0, -0.1, 50.0, 0.05, 0.0};
    // Each row observes a quadratic in i, so there are three states and six rows leave three
    // degrees of freedom. Only r3, with 50 against at most 0.1 elsewhere, does not fit.
    for (int i = 0; i < 6; ++i) rows.push_back({"r" + std::to_string(i), {1.0, double(i), double(i * i)}, res[i], 1.0});
    auto result = q::raim_fde_design(rows, {});
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->excluded, std::vector<std::string>{"r3"});
    EXPECT_TRUE(result->diagnostics[3].excluded);
    EXPECT_FALSE(result->global_test.fault_detected);

    // Five rows have a redundancy of two, and dropping r3 would leave one, below the minimum asked
    // for. The fault therefore stays flagged with nothing excluded.
    auto blocked = q::raim_fde_design(std::span(rows).first(5), {.min_redundancy = 2});
    ASSERT_TRUE(blocked.has_value());
    EXPECT_TRUE(blocked->excluded.empty());
    EXPECT_TRUE(blocked->global_test.fault_detected);

    // Four rows of three states: each three-row re-solve fits exactly, with
    // nothing left to check which row the fault is on.
    auto any_three = q::raim_fde_design(std::span(rows).first(4), {.min_redundancy = 0});
    ASSERT_TRUE(any_three.has_value());
    EXPECT_TRUE(any_three->excluded.empty());
    EXPECT_TRUE(any_three->global_test.fault_detected);

    // Three rows for three states fit exactly: there is no redundancy to test, yet the state
    // correction is still computed.
    auto square = q::raim_fde_design(std::span(rows).first(3), {});
    ASSERT_TRUE(square.has_value());
    EXPECT_FALSE(square->global_test.testable);
    EXPECT_EQ(square->state_correction.size(), 3U);
    // The probability is checked even where the set is too small for it to be used.
    EXPECT_EQ(q::raim_fde_design(std::span(rows).first(3), {.p_fa = 1.0}).error(), q::QualityError::InvalidProbability);
}

}  // namespace
