/*
 * Checks validate_receiver_solution against accepted and refused solutions. A case pairs a view,
 * holding PDOP, position and residuals, with a policy that starts from the defaults in policy().
 * The refusal table goes through a single loop that compares the error kind and the full message.
 * Several rows carry more than one fault, so the expected message also pins the order of the
 * checks: policy options first, then PDOP, radius and finally residuals. The non-empty residual
 * lists are named locals that outlive the views built from them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "quality/solution_validation.hpp"

namespace q = veldrian_core::quality;
using Error = q::SolutionValidationError;
using Kind = Error::Kind;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The single-point defaults with a PDOP limit.
q::SolutionValidationPolicy policy(std::optional<double> max_pdop = 6.0) {
    // The braces fill the fields by position: PDOP limit, smallest radius, largest radius, then
    // residual RMS limit. Swapping two of the numbers would still compile.
    return {max_pdop, 6344752.0, 8378137.0, 10000.0};
}

}  // namespace

TEST(SolutionValidation, AcceptsAPlausibleSolution) {
    const std::vector<double> residuals = {1.5, -2.0, 0.25, 3.0};
    // The radius is about 6365 km, between the limits of 6344.752 and 8378.137 km, and the
    // residual RMS is sqrt(15.3125 / 4), about 1.96 m.
    const q::SolutionValidationView ok{2.5, {4027894.0, 307045.6, 4919474.9}, residuals};
    EXPECT_TRUE(q::validate_receiver_solution(ok, policy()));
    // No PDOP limit: any PDOP passes; no residuals: the RMS is 0.
    const q::SolutionValidationView no_residuals{99.0, {6378137.0, 0.0, 0.0}, {}};
    EXPECT_TRUE(q::validate_receiver_solution(no_residuals, policy(std::nullopt)));
    // The radius limits are inclusive.
    const q::SolutionValidationView at_min{1.0, {0.0, 0.0, -6344752.0}, {}};
    EXPECT_TRUE(q::validate_receiver_solution(at_min, policy()));
}

TEST(SolutionValidation, RefusalsInCheckOrderWithTheirTexts) {
    const std::vector<double> good = {1.0, -1.0};
    const std::vector<double> nan_residual = {1.0, kNaN};
    const std::vector<double> big = {30000.0, -10000.0};
    // Both values are finite, but 1e200 squared exceeds the range of double, so the RMS overflows
    // and the refusal is for invalid residuals, not for a large RMS.
    const std::vector<double> overflow = {1e200, 1e200};
    const q::SolutionValidationView ok{2.5, {6378137.0, 0.0, 0.0}, good};
    // Edits a fresh copy of the default policy, so a row changes just the fields it names.
    auto with_policy = [](auto edit) {
        auto p = policy();
        edit(p);
        return p;
    };
    struct Case {
        const char* name;
        q::SolutionValidationView solution;
        q::SolutionValidationPolicy policy;
        const char* kind;
        const char* text;
    };
    // An infinite option is reported as not finite even when it is also negative, and -0.0 counts
    // as not positive.
    const std::vector<Case> cases = {
        {"max_pdop nan before everything", {std::nullopt, {kNaN, 0, 0}, nan_residual},
         with_policy([](auto& p) {
             p.max_pdop = kNaN;
             p.min_plausible_radius_m = kNaN;
         }),
         "invalid_options", "invalid receiver validation option max_pdop: not finite"},
        {"max_pdop zero", ok, with_policy([](auto& p) { p.max_pdop = 0.0; }), "invalid_options",
         "invalid receiver validation option max_pdop: not positive"},
        {"min radius", ok, with_policy([](auto& p) { p.min_plausible_radius_m = -kInf; }), "invalid_options",
         "invalid receiver validation option min_plausible_radius_m: not finite"},
        {"max radius", ok, with_policy([](auto& p) { p.max_plausible_radius_m = -0.0; }), "invalid_options",
         "invalid receiver validation option max_plausible_radius_m: not positive"},
        {"equal radii", ok,
         with_policy([](auto& p) {
             // Equal radii are refused, so the limits must strictly increase; the NaN RMS limit
             // shows that this is checked before the RMS option.
             p.min_plausible_radius_m = 6378137.0;
             p.max_plausible_radius_m = 6378137.0;
             p.max_converged_residual_rms_m = kNaN;
         }),
         "invalid_options", "invalid receiver validation option plausible_radius_m: must be increasing"},
        {"rms limit", ok, with_policy([](auto& p) { p.max_converged_residual_rms_m = kInf; }), "invalid_options",
         "invalid receiver validation option max_converged_residual_rms_m: not finite"},
        {"no dop", {std::nullopt, {0, 0, 0}, nan_residual}, policy(), "degenerate_geometry_rank_deficient",
         "receiver geometry is rank deficient"},
        {"pdop", {12.5, {0, 0, 0}, nan_residual}, policy(), "degenerate_geometry_pdop",
         "receiver geometry PDOP 12.5 exceeds the configured limit"},
        {"radius too small", {2.5, {0, 0, 6000000.0}, nan_residual}, policy(), "implausible_position",
         "receiver geocentric radius 6000000 m is outside the plausible range"},
        {"radius too large", {2.5, {9000000.5, 0, 0}, good}, policy(), "implausible_position",
         "receiver geocentric radius 9000000.5 m is outside the plausible range"},
        {"nan position", {2.5, {kNaN, 0, 0}, good}, policy(), "implausible_position",
         "receiver geocentric radius NaN m is outside the plausible range"},
        {"nan residual", {2.5, {6378137.0, 0, 0}, nan_residual}, policy(), "invalid_residuals",
         "solution residuals must be finite"},
        {"rms overflows", {2.5, {6378137.0, 0, 0}, overflow}, policy(), "invalid_residuals",
         "solution residuals must be finite"},
        {"rms too large", {2.5, {6378137.0, 0, 0}, big}, policy(), "no_convergence",
         "solution residual RMS 22360.679774997898 m is implausibly large"},
    };
    for (const auto& c : cases) {
        const auto got = q::validate_receiver_solution(c.solution, c.policy);
        // The ASSERT ends the test at the first row that is accepted, because error() below needs
        // a refusal to read.
        ASSERT_FALSE(got) << c.name;
        EXPECT_EQ(got.error().kind_text(), c.kind) << c.name;
        EXPECT_EQ(got.error().display(), c.text) << c.name;
    }
}
