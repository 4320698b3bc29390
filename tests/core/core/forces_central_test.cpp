/*
 * Exercises the closed-form gravity models, their sum in a composite, the shared departure record
 * of a propagation context and the validators of the propagation records. Models take a state and
 * a context and return either an acceleration or an error, and the tests compare the error texts
 * literally. When several inputs are bad at once, the order of the checks decides which one is
 * named, so reordering a validator changes results here.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

#include "astro/forces/force_model.hpp"
#include "astro/propagator/context.hpp"
#include "validate/field_error.hpp"

namespace {

using namespace veldrian_core::astro;
using namespace veldrian_core::astro::forces;
using propagator::PropagationContext;

// The models under test are given a position only; velocity and epoch are fixed and finite.
CartesianState at(double x, double y, double z) { return CartesianState::make({x, y, z}, {0.0, 7.5, 0.0}, 0.0); }

J2Gravity earth_j2() { return J2Gravity(kEarthMuKm3S2, kEarthRadiusKm, kEarthJ2); }

// Takes all five coefficients J2 to J6 whatever the degrees are; `degrees` alone decides which of
// them contribute.
ZonalGravity earth_zonal(ZonalDegrees degrees) {
    return ZonalGravity(kEarthJ2, kEarthJ3, kEarthJ4, kEarthJ5, kEarthJ6, TideSystem::TideFree, kEarthMuKm3S2,
                        kEarthRadiusKm, degrees);
}

TEST(ZonalDegrees, ThroughSelectsALeadingRange) {
    // Index 0 stands for degree 2, so degree n is at index n - 2 and through(6) fills all five
    // places.
    EXPECT_EQ(ZonalDegrees::through(2)->enabled, (std::array<bool, 5>{true, false, false, false, false}));
    EXPECT_EQ(ZonalDegrees::through(6)->enabled, (std::array<bool, 5>{true, true, true, true, true}));
    for (std::uint8_t bad : {1, 7}) {
        EXPECT_EQ(ZonalDegrees::through(bad).error().display(), "Invalid input: zonal max_degree must be in 2..=6");
    }
}

TEST(CentralGravity, ZeroPositionFailsInEveryClosedFormModel) {
    const PropagationContext ctx;
    const TwoBodyGravity two_body(kEarthMuKm3S2);
    const auto j2 = earth_j2();
    const auto zonal = earth_zonal(*ZonalDegrees::through(6));
    for (const ForceModel* model : {static_cast<const ForceModel*>(&two_body), static_cast<const ForceModel*>(&j2),
                                    static_cast<const ForceModel*>(&zonal)}) {
        // 1e-200 is not zero, but its square underflows to zero, so the computed magnitude is zero
        // as well. Without the check the models would divide by it.
        for (double tiny : {0.0, 1e-200}) {
            auto r = model->acceleration(at(tiny, tiny, 0.0), ctx);
            ASSERT_FALSE(r.has_value());
            EXPECT_EQ(r.error().display(), "Numerical failure: Zero position magnitude");
        }
    }
}

TEST(CentralGravity, TwoBodyAndJ2Directions) {
    const PropagationContext ctx;
    auto a = TwoBodyGravity(kEarthMuKm3S2).acceleration(at(7000, 0, 0), ctx);
    // Doubles near 0.008 are about 1.7e-18 apart, so this tolerance in effect asks for the very
    // same value.
    EXPECT_NEAR((*a)[0], -kEarthMuKm3S2 / (7000.0 * 7000.0), 1e-18);
    // J2Gravity gives only the oblateness term, without the central pull. The equatorial bulge
    // draws inward over the equator and the term points outward over the pole, which is why the
    // two signs differ.
    auto eq = earth_j2().acceleration(at(7000, 0, 0), ctx);
    EXPECT_LT((*eq)[0], 0.0);
    EXPECT_EQ((*eq)[1], 0.0);
    auto pole = earth_j2().acceleration(at(0, 0, 7000), ctx);
    EXPECT_GT((*pole)[2], 0.0);
    EXPECT_EQ((*pole)[0], 0.0);
}

TEST(CentralGravity, ZonalDegreeTwoMatchesJ2AndHigherDegreesAdd) {
    const PropagationContext ctx;
    // Away from the axes and the equator, so all three components are non-zero and the relative
    // tolerance below has something to scale with.
    const auto state = at(5000, -3000, 4000);
    auto j2 = earth_j2().acceleration(state, ctx);
    auto z2 = earth_zonal(*ZonalDegrees::through(2)).acceleration(state, ctx);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR((*z2)[i], (*j2)[i], 1e-15 * std::fabs((*j2)[i]) + 1e-22);
    auto z6 = earth_zonal(*ZonalDegrees::through(6)).acceleration(state, ctx);
    EXPECT_NE((*z6)[2], (*z2)[2]);
    // A default ZonalDegrees enables nothing, and the model then returns an exact zero and no
    // error.
    ZonalDegrees none;
    EXPECT_EQ(*earth_zonal(none).acceleration(state, ctx), (Vec3{0, 0, 0}));
}

class Failing final : public ForceModel {
public:
    Acceleration acceleration(const CartesianState&, const PropagationContext&) const override {
        return std::unexpected(PropagationError::force_model_failure("boom"));
    }
};

TEST(CompositeForceModel, SumsInOrderAndStopsAtTheFirstError) {
    const PropagationContext ctx;
    CompositeForceModel empty;
    EXPECT_EQ(*empty.acceleration(at(7000, 0, 0), ctx), (Vec3{0, 0, 0}));

    std::vector<ForceModelHandle> two;
    two.push_back(std::make_unique<TwoBodyGravity>(kEarthMuKm3S2));
    two.push_back(std::make_unique<J2Gravity>(earth_j2()));
    CompositeForceModel sum(std::move(two));
    auto total = sum.acceleration(at(7000, 0, 0), ctx);
    auto a = TwoBodyGravity(kEarthMuKm3S2).acceleration(at(7000, 0, 0), ctx);
    auto b = earth_j2().acceleration(at(7000, 0, 0), ctx);
    // Exact equality fixes the sum to the order of the list, with no further term or rounding.
    EXPECT_EQ((*total)[0], (*a)[0] + (*b)[0]);

    std::vector<ForceModelHandle> failing;
    failing.push_back(std::make_unique<TwoBodyGravity>(kEarthMuKm3S2));
    // The failure comes second, after a valid term; the error must replace the partial sum and
    // keep its text.
    failing.push_back(std::make_unique<Failing>());
    EXPECT_EQ(CompositeForceModel(std::move(failing)).acceleration(at(7000, 0, 0), ctx).error().display(),
              "Force model failure: boom");
}

TEST(PropagationContext, FirstDepartureWinsAcrossCopiesAndThreads) {
    const PropagationContext ctx;
    EXPECT_EQ(ctx.departure_byte(), 0);
    // A copy shares the departure record with its source, so what the threads record through
    // `copy` is read back through `ctx`.
    const PropagationContext copy = ctx;
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&copy, i] {
            copy.record_departure(i % 2 ? time::DegradeReason::AfterCoverage : time::DegradeReason::BeforeCoverage);
        });
    }
    for (auto& t : threads) t.join();
    const auto first = ctx.departure_byte();
    // Which thread comes first is up to the scheduler, so both reasons are accepted. The joins
    // before the read make sure that all eight have finished.
    EXPECT_TRUE(first == 1 || first == 2);
    ctx.record_departure(first == 1 ? time::DegradeReason::AfterCoverage : time::DegradeReason::BeforeCoverage);
    EXPECT_EQ(ctx.departure_byte(), first);
    // The derived context has a record of its own, starting at zero, while `ctx` keeps its first
    // departure.
    EXPECT_EQ(ctx.with_fresh_departure_record().departure_byte(), 0);
}

TEST(PropagationRecords, OptionChecksInOrder) {
    integrators::IntegratorOptions o;
    EXPECT_TRUE(integrators::validate_adaptive_integrator_options(o).has_value());
    o.min_step = 0.0;
    // Both initial_step and min_step are bad here, and initial_step is named. Once it is mended,
    // min_step is reported next.
    o.initial_step = NAN;
    EXPECT_EQ(integrators::validate_step_options(o).error().display(), "Invalid input: initial_step not finite");
    o.initial_step = 1.0;
    EXPECT_EQ(integrators::validate_step_options(o).error().display(), "Invalid input: min_step not positive");
    o.min_step = 1.0;
    o.max_step = -1.0;
    EXPECT_EQ(integrators::validate_step_options(o).error().display(), "Invalid input: max_step not positive");
    o.max_step = 0.5;  // no ordering between min and max
    EXPECT_TRUE(integrators::validate_step_options(o).has_value());
    // The step sizes are valid by now, so the adaptive validator gets as far as the tolerances.
    o.rel_tol = 0.0;
    EXPECT_EQ(integrators::validate_adaptive_integrator_options(o).error().display(),
              "Invalid input: rel_tol not positive");
}

TEST(PropagationRecords, ResultAndErrorMapping) {
    integrators::PropagationResult r;
    r.points.resize(2);
    EXPECT_TRUE(propagator::validate_propagation_result(r).has_value());
    r.points[1].velocity_km_s[2] = INFINITY;
    EXPECT_EQ(propagator::validate_propagation_result(r).error().display(),
              "Numerical failure: points.velocity_km_s not finite");
    // points[1] still holds its infinity, yet the message names final_state: the final state is
    // checked before the points.
    r.final_state.epoch_tdb_seconds = NAN;
    EXPECT_EQ(propagator::validate_propagation_result(r).error().display(),
              "Numerical failure: final_state.epoch_tdb_seconds not finite");
    using K = covariance::Covariance6Error;
    // A covariance failure is mapped to a numerical failure, while a field error below is mapped
    // to invalid input.
    EXPECT_EQ(propagator::map_covariance6_error(K::NotFactorizable).display(),
              "Numerical failure: covariance not factorizable");
    EXPECT_EQ(propagator::map_covariance6_error(K::InvalidInterpolationParameter).display(),
              "Numerical failure: covariance invalid interpolation parameter");
    EXPECT_EQ(propagator::map_field_error(veldrian_core::validate::FieldError::negative("mass")).display(),
              "Invalid input: mass negative");
}

}  // namespace
