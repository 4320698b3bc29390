/*
 * Integrates a low orbit with the fixed-step RK4 and the adaptive DP54 and checks end states, step
 * counters, recorded points and error texts. A force model is wrapped in OrbitalDynamics and
 * passed to integrate with a start state, a context, options and an end time. Plain two-body
 * gravity gives a closed orbit as reference, while Probe counts force calls and injects faults.
 * Separate tests cover the DP54 coefficients, the step-size controller and the record of
 * departures kept by the context.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "astro/forces/force_model.hpp"
#include "astro/integrators/dp54_tableau.hpp"
#include "astro/integrators/integrators.hpp"
#include "fixtures.hpp"

namespace {

using namespace veldrian_core::astro;
using namespace veldrian_core::astro::integrators;
using forces::Acceleration;
using forces::TwoBodyGravity;

// The speed of about 7.57 km/s is at right angles to the radius and slightly above circular speed,
// so the orbit is a mild ellipse starting at perigee. The epoch is 0, so an end time is also the
// length of the span.
const CartesianState kLeo = CartesianState::make({7000.0, 0.0, 0.0}, {0.0, 7.5, 1.0}, 0.0);

// The vis-viva relation gives the semi-major axis, about 7038 km for kLeo, and Kepler's third law
// turns it into the period. This holds for bound orbits only; at escape speed or above there is no
// period.
double kepler_period(const CartesianState& s) {
    const double r = std::hypot(s.position_km[0], s.position_km[1], s.position_km[2]);
    const double v2 = s.velocity_km_s[0] * s.velocity_km_s[0] + s.velocity_km_s[1] * s.velocity_km_s[1] +
                      s.velocity_km_s[2] * s.velocity_km_s[2];
    const double a = 1.0 / (2.0 / r - v2 / forces::kEarthMuKm3S2);
    return 2.0 * std::numbers::pi * std::sqrt(a * a * a / forces::kEarthMuKm3S2);
}

double distance(const PropagationPoint& p, const CartesianState& s) {
    return std::hypot(p.position_km[0] - s.position_km[0], p.position_km[1] - s.position_km[1],
                      p.position_km[2] - s.position_km[2]);
}

// A force that counts evaluations and can poison one of them.
class Probe final : public forces::ForceModel {
public:
    // Mutable because acceleration is const in the interface, yet every call has to be counted.
    mutable int calls = 0;
    // Compared after the counter is raised, so it counts from one: a value of 3 spoils the third
    // call and all later ones. The default leaves the force intact.
    int nan_from = std::numeric_limits<int>::max();
    bool depart = false;
    Acceleration acceleration(const CartesianState& s, const propagator::PropagationContext& ctx) const override {
        ++calls;
        if (depart) ctx.record_departure(veldrian_core::astro::time::DegradeReason::AfterCoverage);
        if (calls >= nan_from) return forces::Vec3{std::nan(""), 0.0, 0.0};
        return TwoBodyGravity(forces::kEarthMuKm3S2).acceleration(s, ctx);
    }
};

TEST(DP54Tableau, DoublesAreTheNearestToThePublishedRationals) {
    std::ifstream in(veldrian_test::fixtures_dir().string() + "/../data/dormand_prince_1980_rk54_7m.csv");
    ASSERT_TRUE(in);
    std::string line;
    // Drops the header line, so the row count at the end covers data rows only.
    std::getline(in, line);
    int rows = 0;
    while (std::getline(in, line)) {
        std::stringstream ss(line);
        std::string q, row, col, value;
        std::getline(ss, q, ',');
        std::getline(ss, row, ',');
        std::getline(ss, col, ',');
        std::getline(ss, value, ',');
        const auto slash = value.find('/');
        // A value without a slash makes find return npos, so substr takes the whole text and the
        // denominator becomes 1.
        const double num = std::stod(value.substr(0, slash));
        const double den = slash == std::string::npos ? 1.0 : std::stod(value.substr(slash + 1));
        const double expected = num / den;  // both integral and exact: one rounding
        double got = 0.0;
        // Row and column numbers in the file start at one, the tableau arrays at zero.
        if (q == "c") got = kDP54Tableau.c[std::stoi(row) - 1];
        if (q == "a") got = kDP54Tableau.a[std::stoi(row) - 1][std::stoi(col) - 1];
        if (q == "b") got = kDP54Tableau.b[std::stoi(col) - 1];
        if (q == "bstar") got = kDP54Tableau.bstar[std::stoi(col) - 1];
        EXPECT_EQ(got, expected) << line;
        ++rows;
    }
    // Without this count a shortened or empty file would pass, since the loop would simply compare
    // less.
    EXPECT_EQ(rows, 42);
}

TEST(PIController, NextStepFollowsTheClampedPowerLaw) {
    // Zero error hits the upper clamp, 6 * 60 = 360, and a huge error the lower one, 0.33 * 60 =
    // 19.8. An error of exactly 1 leaves the safety factor, 0.9 * 60 = 54. The sign of the step
    // survives, which backward integration needs.
    const PIController c;
    EXPECT_DOUBLE_EQ(c.next_step(60.0, 0.0), 360.0);
    EXPECT_DOUBLE_EQ(c.next_step(60.0, 1e6), 19.8);
    EXPECT_DOUBLE_EQ(c.next_step(60.0, 1.0), 54.0);
    EXPECT_DOUBLE_EQ(c.next_step(-60.0, 1.0), -54.0);
}

TEST(RK4, FixedStepsLandOnTheEnd) {
    const TwoBodyGravity force(forces::kEarthMuKm3S2);
    const OrbitalDynamics dynamics(force);
    IntegratorOptions o;
    // Steps of 3 reach 9, and the last one is cut to 1 to land on 10. Four steps with four force
    // evaluations each make 16.
    o.initial_step = 3.0;
    o.record_steps = true;
    auto r = RK4::integrate(kLeo, dynamics, {}, o, 10.0);
    ASSERT_TRUE(r) << r.error().display();
    std::vector<double> epochs;
    for (const auto& p : r->points) epochs.push_back(p.epoch_tdb_seconds);
    EXPECT_EQ(epochs, (std::vector<double>{0.0, 3.0, 6.0, 9.0, 10.0}));
    EXPECT_EQ(r->steps_accepted, 4u);
    EXPECT_EQ(r->evaluations, 16u);
    EXPECT_FALSE(r->dense_segments);

    o.record_steps = false;
    // The step is longer than the span and points the other way. The integrator must take its
    // direction from the end time and shorten the step to a single one of -10.
    o.initial_step = 100.0;
    auto one = RK4::integrate(kLeo, dynamics, {}, o, -10.0);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->steps_accepted, 1u);
    EXPECT_EQ(one->points.size(), 2u);
    EXPECT_EQ(one->final_state.epoch_tdb_seconds, -10.0);
}

TEST(RK4, FiveSecondStepsCloseAKeplerOrbit) {
    const TwoBodyGravity force(forces::kEarthMuKm3S2);
    const OrbitalDynamics dynamics(force);
    IntegratorOptions o;
    o.initial_step = 5.0;
    const double period = kepler_period(kLeo);
    EXPECT_NEAR(period, 5875.98, 0.01);
    // After one full period the exact orbit is back at its start, so the remaining distance is the
    // integration error in km. The narrow band pins that error: an unexpectedly small value fails
    // too.
    auto r = RK4::integrate(kLeo, dynamics, {}, o, period);
    ASSERT_TRUE(r);
    EXPECT_NEAR(distance(r->final_state, kLeo), 8.4e-7, 0.3e-7);
}

TEST(DP54, DefaultOptionsCloseAKeplerOrbitWithTheKnownCounters) {
    const TwoBodyGravity force(forces::kEarthMuKm3S2);
    const OrbitalDynamics dynamics(force);
    auto r = DP54::integrate(kLeo, dynamics, {}, IntegratorOptions{}, kepler_period(kLeo));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->steps_accepted, 420u);
    EXPECT_EQ(r->steps_rejected, 2u);
    // There were 420 + 2 = 422 attempted steps. Six evaluations each plus one at the start give
    // 422 * 6 + 1 = 2533, because the first stage of a step reuses a derivative already computed.
    EXPECT_EQ(r->evaluations, 2533u);
    EXPECT_NEAR(distance(r->final_state, kLeo), 7.4e-8, 0.3e-8);
    EXPECT_EQ(r->final_state.epoch_tdb_seconds, kepler_period(kLeo));
    EXPECT_EQ(r->points.size(), 2u);
    EXPECT_FALSE(r->dense_segments);
}

TEST(DP54, RecordedStepsGiveOnePointAndSegmentPerAcceptedStep) {
    const TwoBodyGravity force(forces::kEarthMuKm3S2);
    const OrbitalDynamics dynamics(force);
    IntegratorOptions o;
    o.record_steps = true;
    auto r = DP54::integrate(kLeo, dynamics, {}, o, -1000.0);
    ASSERT_TRUE(r);
    // The start state is recorded as well, hence one point more than steps. Each segment spans one
    // step, and its h is negative when time runs backward.
    EXPECT_EQ(r->points.size(), r->steps_accepted + 1u);
    ASSERT_TRUE(r->dense_segments);
    EXPECT_EQ(r->dense_segments->size(), r->steps_accepted);
    EXPECT_LT(r->dense_segments->front().h, 0.0);
    EXPECT_EQ(r->dense_segments->back().end_epoch, -1000.0);
    EXPECT_EQ(r->points.back().epoch_tdb_seconds, -1000.0);
}

TEST(Integrators, ZeroSpanEvaluatesNothing) {
    Probe probe;
    const OrbitalDynamics dynamics(probe);
    for (bool record : {false, true}) {
        IntegratorOptions o;
        o.record_steps = record;
        auto a = DP54::integrate(kLeo, dynamics, {}, o, 0.0);
        auto b = RK4::integrate(kLeo, dynamics, {}, o, 0.0);
        ASSERT_TRUE(a && b);
        // Without recording, the points are the start and the end, even when both are the same
        // state. With recording there is one point per step after the start, and here no step is
        // taken.
        EXPECT_EQ(a->points.size(), record ? 1u : 2u);
        EXPECT_EQ(b->points.size(), record ? 1u : 2u);
        EXPECT_EQ(a->dense_segments.has_value(), record);
        if (record) {
            EXPECT_TRUE(a->dense_segments->empty());
        }
        EXPECT_EQ(a->evaluations + b->evaluations, 0u);
    }
    EXPECT_EQ(probe.calls, 0);
}

TEST(Integrators, StepBudgetAndEntryChecks) {
    const TwoBodyGravity force(forces::kEarthMuKm3S2);
    const OrbitalDynamics dynamics(force);
    IntegratorOptions o;
    o.initial_step = 60.0;
    // RK4 needs two steps of 60 to cover 120, so a budget of 1 must fail just as 0 does. DP54
    // starts with 60 out of 6000 and cannot finish in one step either.
    for (std::uint32_t budget : {0u, 1u}) {
        o.max_steps = budget;
        EXPECT_EQ(RK4::integrate(kLeo, dynamics, {}, o, 120.0).error().display(), "Maximum number of steps exceeded");
        EXPECT_EQ(DP54::integrate(kLeo, dynamics, {}, o, 6000.0).error().display(),
                  "Maximum number of steps exceeded");
    }
    // Restores the default step budget, which the loop above had left at 1.
    o = IntegratorOptions{};
    CartesianState bad = kLeo;
    bad.epoch_tdb_seconds = std::nan("");
    EXPECT_EQ(DP54::integrate(bad, dynamics, {}, o, 10.0).error().display(),
              "Invalid input: initial.epoch_tdb_seconds not finite");
    EXPECT_EQ(RK4::integrate(kLeo, dynamics, {}, o, INFINITY).error().display(),
              "Invalid input: t_end_seconds not finite");
    o.abs_tol = 0.0;
    EXPECT_EQ(DP54::integrate(kLeo, dynamics, {}, o, 10.0).error().display(), "Invalid input: abs_tol not positive");
    EXPECT_TRUE(RK4::integrate(kLeo, dynamics, {}, o, 10.0));  // tolerances play no part
}

TEST(DP54, NonFiniteStageEndsOnTheStepFloor) {
    Probe probe;
    // The third evaluation falls inside the first DP54 step, so no step can ever produce a finite
    // error estimate. Each retry shrinks the step until the floor ends the run with an error; the
    // bound on calls shows that this happens within a limited number of retries.
    probe.nan_from = 3;
    const OrbitalDynamics dynamics(probe);
    auto r = DP54::integrate(kLeo, dynamics, {}, IntegratorOptions{}, 600.0);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), "Numerical failure: Step size too small");
    EXPECT_LT(probe.calls, 6 * 40);
}

TEST(DepartureRecord, ReportsAndRaisesTheCallersRecord) {
    Probe probe;
    probe.depart = true;
    const OrbitalDynamics dynamics(probe);
    const propagator::PropagationContext ctx;
    // The callback gets a fresh context with an empty record, so what it reports belongs to this
    // run alone. Afterwards the departure appears in the result and is also passed on to the
    // caller's ctx, which the callback never touched.
    auto r = with_ut1_departure_record(ctx, [&](const propagator::PropagationContext& fresh) {
        EXPECT_EQ(fresh.departure_byte(), 0);
        return DP54::integrate(kLeo, dynamics, fresh, IntegratorOptions{}, 60.0);
    });
    ASSERT_TRUE(r);
    EXPECT_EQ(r->ut1_degradation, veldrian_core::astro::time::DegradeReason::AfterCoverage);
    EXPECT_EQ(ctx.departure_byte(), 2);
    ctx.record_departure(veldrian_core::astro::time::DegradeReason::BeforeCoverage);  // first wins
    EXPECT_EQ(ctx.departure_byte(), 2);
}

}  // namespace
