/*
 * Checks orbit propagation and the covariance transport built on it, using short two-body arcs
 * from a shared 7000 km start state. A configuration yields a propagator, the propagator builds
 * its force model, and run, ephemeris and the state transition matrix integrate with that model.
 * Covariance transport then takes the propagator and a labelled 6x6 matrix and returns one node
 * per requested epoch. Failures come back as values whose exact text is compared, so rewording a
 * message breaks these tests. Several cases pass more than one bad input at once, which pins the
 * order of the checks as well.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "astro/propagator/covariance_transport.hpp"
#include "astro/propagator/state_propagator.hpp"

namespace {

using namespace veldrian_core::astro;
using namespace veldrian_core::astro::propagator;
using covariance::Covariance6;

constexpr double kEpoch = 757382400.0;

// The speed is sqrt(7.5^2 + 1^2) = 7.566 km/s against a circular speed of sqrt(398600.4418 / 7000)
// = 7.546 km/s, so the orbit is bound and nearly circular. The force is the two-body default
// unless a test replaces it.
StatePropagator leo(double epoch = 0.0) {
    return PropagationConfig::make({7000.0, 0.0, 0.0}, {0.0, 7.5, 1.0}, epoch).propagator();
}

// Compares position alone, in km; velocity and epoch differences do not show up here.
double gap(const CartesianState& a, const CartesianState& b) {
    return std::hypot(a.position_km[0] - b.position_km[0], a.position_km[1] - b.position_km[1],
                      a.position_km[2] - b.position_km[2]);
}

// Indices 0 to 2 are position and 3 to 5 are velocity, with zero cross terms. The result of
// try_from_matrix is dereferenced unchecked, so callers must pass variances that it accepts.
Covariance6 diagonal(double pos_km2, double vel_km2_s2) {
    Matrix6 m{};
    for (int i = 0; i < 3; ++i) {
        m[i][i] = pos_km2;
        m[i + 3][i + 3] = vel_km2_s2;
    }
    return *Covariance6::try_from_matrix(m);
}

TEST(PropagationConfig, DefaultsAndForceSelection) {
    const auto c = PropagationConfig::make({7000.0, 0.0, 0.0}, {0.0, 7.5, 0.0}, 5.0);
    EXPECT_EQ(c.options, IntegratorOptions{});
    EXPECT_EQ(c.options.max_steps, 1000000u);
    EXPECT_EQ(c.integrator, IntegratorKind::DP54);
    auto p = c.propagator();
    EXPECT_EQ(p.force.variant, ForceModelKind::Variant::TwoBody);
    EXPECT_EQ(p.force.mu_km3_s2, 398600.4418);
    EXPECT_EQ(p.initial.epoch_tdb_seconds, 5.0);
    // The force is chosen when propagator() is called, not in make(), so fields changed on a copy
    // afterwards still take effect.
    auto j2 = c;
    j2.j2 = true;
    j2.mu_km3_s2 = 398600.0;
    EXPECT_EQ(j2.propagator().force.variant, ForceModelKind::Variant::TwoBodyJ2);
    EXPECT_EQ(j2.propagator().force.mu_km3_s2, 398600.0);
}

TEST(StatePropagator, ForceSelectionRefusals) {
    auto p = leo();
    ForceModelComponents both;
    both.zonal = ForceModelComponents::earth_zonal(*forces::ZonalDegrees::through(2), forces::TideSystem::TideFree);
    both.spherical_harmonics = *forces::SphericalHarmonicGravityConfig::earth(4, 4);
    p.force = ForceModelKind::composite(both);
    // The conflict between the two gravity selections surfaces when the force is built;
    // composite() itself accepts both.
    EXPECT_EQ(p.build_force().error().display(),
              "Invalid input: zonal and spherical harmonic gravity cannot both be selected");

    ForceModelComponents tide;
    tide.zonal = ForceModelComponents::earth_zonal(*forces::ZonalDegrees::through(3), forces::TideSystem::ZeroTide);
    tide.solid_earth_tide = ForceModelComponents::earth_solid_tide(forces::TideSystem::MeanTide);
    p.force = ForceModelKind::composite(tide);
    EXPECT_EQ(p.build_force().error().display(),
              "Invalid input: solid Earth tide is set for a MeanTide geopotential but the selected field is ZeroTide");
    // The field keeps its ZeroTide label, yet the build succeeds with a TideFree tide, because the
    // label stops mattering once the degree 2 term is off.
    tide.zonal->degrees.enabled[0] = false;  // without J2 the zonal field counts as tide-free
    tide.solid_earth_tide->tide_system = forces::TideSystem::TideFree;
    p.force = ForceModelKind::composite(tide);
    EXPECT_TRUE(p.build_force());

    const auto sourced = leo().with_space_weather(forces::SpaceWeatherSource::fixed_level({}));
    // The epoch list is empty, which would otherwise give an empty result, so the space weather
    // check must run before any epoch is looked at.
    EXPECT_EQ(sourced.ephemeris(std::vector<double>{}).error().display(),
              "Invalid input: space weather source without drag");

    // Each call breaks one bound: degree 1 is below 2, order 11 exceeds degree 10, and degree 37
    // exceeds the embedded table's 36.
    EXPECT_EQ(ForceModelKind::earth_phase_b(1, 0, std::nullopt).error().display(),
              "Invalid input: max_degree must be at least 2");
    EXPECT_EQ(ForceModelKind::earth_phase_b(10, 11, std::nullopt).error().display(),
              "Invalid input: max_order must not exceed max_degree");
    EXPECT_EQ(ForceModelKind::earth_phase_b(37, 0, std::nullopt).error().display(),
              "Invalid input: EGM96 embedded degree/order must not exceed 36");
}

TEST(StatePropagator, EarthOrientationIsAttachedOnlyWhenNeeded) {
    const PropagationContext bare;
    EXPECT_EQ(context_for(ForceModelKind::earth_phase_a(std::nullopt), bare).orientation_provider(), nullptr);
    // Order 0 leaves just zonal terms, which are symmetric about the polar axis, so Earth's
    // rotation angle is not needed. With order 8 the field depends on longitude and a provider is
    // attached.
    auto zonal_only = ForceModelKind::earth_phase_b(8, 0, std::nullopt);
    EXPECT_EQ(context_for(*zonal_only, bare).orientation_provider(), nullptr);
    const auto b = context_for(*ForceModelKind::earth_phase_b(8, 8, std::nullopt), bare);
    ASSERT_NE(b.orientation_provider(), nullptr);
    EXPECT_EQ(b.orientation_provider()->ut1_validity(), frames::orientation::ValidityMode::Strict);

    // Without the provider the selection fails on its first evaluation; with it, it runs.
    auto p = leo(kEpoch);
    p.force = *ForceModelKind::earth_phase_b(8, 8, std::nullopt);
    auto model = p.build_force();
    ASSERT_TRUE(model);
    // The first dereference unwraps the result and the second reaches the model. run() uses the
    // context exactly as given, so building this force succeeds and the missing provider shows up
    // during integration.
    EXPECT_EQ(p.run(p.initial, **model, bare, kEpoch + 60.0).error().display(),
              "Invalid input: non-zonal spherical-harmonic gravity requires a body-fixed frame provider");
    const std::vector<double> epochs{kEpoch + 60.0};
    // The caller supplies no provider here either, yet the same force runs, so ephemeris() must
    // obtain the orientation itself.
    EXPECT_TRUE(p.ephemeris(epochs));
}

TEST(StatePropagator, RunChecksItsInputsInOrder) {
    auto p = leo();
    auto model = p.build_force();
    CartesianState s = p.initial;
    s.velocity_km_s[1] = std::nan("");
    EXPECT_EQ(p.run(s, **model, {}, 60.0).error().display(), "Invalid input: initial.velocity_km_s not finite");
    s.position_km[0] = INFINITY;
    // The velocity is still NaN from the previous case, so this shows that position is checked
    // before velocity.
    EXPECT_EQ(p.run(s, **model, {}, 60.0).error().display(), "Invalid input: initial.position_km not finite");
    // Both halves of the state are still bad, so the end time is checked ahead of the state.
    EXPECT_EQ(p.run(s, **model, {}, NAN).error().display(), "Invalid input: t_end_tdb_seconds not finite");
    // Three options are made bad together. initial_step is reported first; once it is repaired,
    // min_step is reported while rel_tol is still zero.
    p.options.initial_step = 0.0;
    p.options.min_step = -1.0;
    p.options.rel_tol = 0.0;
    EXPECT_EQ(p.run(p.initial, **model, {}, 60.0).error().display(), "Invalid input: initial_step not positive");
    p.options.initial_step = 1.0;
    EXPECT_EQ(p.run(p.initial, **model, {}, 60.0).error().display(), "Invalid input: min_step not positive");
}

TEST(StatePropagator, EphemerisWalksLegByLeg) {
    const auto p = leo();
    // The list goes forward, back, forward again and then repeats an epoch, so reversals and
    // duplicates are both legal here, unlike in covariance transport.
    const std::vector<double> epochs{0.0, 600.0, 0.0, 600.0, 600.0};
    auto e = p.ephemeris(epochs);
    ASSERT_TRUE(e);
    ASSERT_EQ(e->size(), 5u);
    EXPECT_EQ((*e)[0], p.initial);
    // One leg out and one leg back return to the start within 1e-7 km, or 0.1 mm. Integration
    // error rules out exact equality.
    EXPECT_LT(gap((*e)[2], p.initial), 1e-7);
    EXPECT_LT(gap((*e)[1], (*e)[3]), 1e-7);
    // A repeated epoch is a zero-length leg, so the state must come through unchanged and exact
    // equality holds.
    EXPECT_EQ((*e)[3], (*e)[4]);
    EXPECT_EQ((*e)[2].epoch_tdb_seconds, 0.0);
    EXPECT_TRUE(p.ephemeris(std::vector<double>{})->empty());
    // One bad epoch fails the whole call, even though the epoch before it is usable.
    EXPECT_EQ(p.ephemeris(std::vector<double>{1.0, NAN}).error().display(),
              "Invalid input: epochs_tdb_seconds not finite");
}

TEST(StateTransitionMatrix, IdentityAtZeroSpanAndLinearisesNearby) {
    const auto p = leo();
    auto model = p.build_force();
    auto id = p.state_transition_matrix_between(p.initial, **model, {}, 0.0);
    ASSERT_TRUE(id);
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 6; ++j) EXPECT_EQ((*id)[i][j], i == j ? 1.0 : 0.0);
    EXPECT_EQ(p.state_transition_matrix_between(p.initial, **model, {}, INFINITY).error().display(),
              "Invalid input: t_end_tdb_seconds not finite");

    auto phi = p.state_transition_matrix_between(p.initial, **model, {}, 900.0);
    ASSERT_TRUE(phi);
    // Phi maps a small initial offset onto the final offset.
    CartesianState moved = p.initial;
    // Offsets are in km and km/s, at most 20 m and 2 cm/s. They are small enough that second-order
    // terms, roughly 0.02^2 / 7000 = 6e-8 km before growth, stay under the 1e-6 km tolerance
    // below.
    const double dx[6] = {0.01, -0.02, 0.005, 1e-5, 2e-5, -1e-5};
    for (int j = 0; j < 3; ++j) {
        moved.position_km[j] += dx[j];
        moved.velocity_km_s[j] += dx[j + 3];
    }
    const auto a = p.run(p.initial, **model, {}, 900.0)->final_state;
    const auto b = p.run(moved, **model, {}, 900.0)->final_state;
    for (int i = 0; i < 3; ++i) {
        double predicted = 0.0;
        // Row i of the matrix times the offset gives the first-order change in final position
        // component i, with columns 3 to 5 carrying the velocity part.
        for (int j = 0; j < 6; ++j) predicted += (*phi)[i][j] * dx[j];
        EXPECT_NEAR(b.position_km[i] - a.position_km[i], predicted, 1e-6);
    }
    // A Hamiltonian flow keeps phase volume.
    double m[6][6];
    // The elimination below overwrites its input, so it works on a copy.
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 6; ++j) m[i][j] = (*phi)[i][j];
    double det = 1.0;
    // Gaussian elimination with partial pivoting: the determinant is the product of the pivots,
    // with the sign flipped once per row swap. Choosing the largest entry matters because position
    // and velocity entries differ widely in scale.
    for (int c = 0; c < 6; ++c) {
        int piv = c;
        for (int r = c + 1; r < 6; ++r)
            if (std::abs(m[r][c]) > std::abs(m[piv][c])) piv = r;
        if (piv != c) {
            for (int k = 0; k < 6; ++k) std::swap(m[c][k], m[piv][k]);
            det = -det;
        }
        det *= m[c][c];
        for (int r = c + 1; r < 6; ++r) {
            const double f = m[r][c] / m[c][c];
            // Starting at column c is enough, since entries to the left are not read again.
            for (int k = c; k < 6; ++k) m[r][k] -= f * m[c][k];
        }
    }
    EXPECT_NEAR(det, 1.0, 1e-5);  // central-difference truncation
}

TEST(CovarianceTransport, EpochAndNoiseChecks) {
    const auto p = leo(100.0);
    const LabeledCovariance6 p0{diagonal(1.0, 1e-6), CovarianceFrame::Inertial};
    // The start is 100, so 160 goes forward and 130 then goes back. Transport needs epochs that
    // keep one direction.
    EXPECT_EQ(propagate_covariance(p, p0, std::vector<double>{160.0, 130.0}, {}).error().display(),
              "Invalid input: epochs_tdb_seconds direction reversal");
    EXPECT_EQ(propagate_covariance(p, p0, std::vector<double>{100.0, 130.0, 130.0, NAN}, {}).error().display(),
              "Invalid input: epochs_tdb_seconds not finite");
    CovarianceOptions noisy;
    noisy.process_noise = ProcessNoise{0.0, -1e-12, 0.0};
    EXPECT_EQ(propagate_covariance(p, p0, std::vector<double>{160.0}, noisy).error().display(),
              "Invalid input: q_transverse_km2_s3 negative");
    noisy.process_noise = ProcessNoise{NAN, 0.0, 0.0};
    EXPECT_EQ(validate_process_noise(noisy.process_noise).error().display(),
              "Invalid input: q_radial_km2_s3 not finite");
    EXPECT_TRUE(propagate_covariance(p, p0, std::vector<double>{}, {})->nodes.empty());
    // Both epochs lie before the start at 100 and keep descending, so this is one consistent
    // backward pass and not a reversal.
    EXPECT_TRUE(propagate_covariance(p, p0, std::vector<double>{40.0, -20.0}, {}));  // backwards

    // Position and velocity both point along x, so their cross product is zero and no orbit normal
    // exists to build the RTN axes from.
    auto parallel = PropagationConfig::make({7000.0, 0.0, 0.0}, {7.5, 0.0, 0.0}, 0.0).propagator();
    const LabeledCovariance6 rtn{diagonal(1.0, 1e-6), CovarianceFrame::Rtn};
    EXPECT_EQ(propagate_covariance(parallel, rtn, std::vector<double>{60.0}, {}).error().display(),
              "Invalid input: covariance frame position and velocity are parallel");
}

TEST(CovarianceTransport, ZeroNoiseIsPureStmTransportAndNoiseAddsVariance) {
    const auto p = leo();
    const LabeledCovariance6 p0{diagonal(0.01, 1e-8), CovarianceFrame::Inertial};
    const std::vector<double> epochs{0.0, 300.0, 600.0};
    auto quiet = propagate_covariance(p, p0, epochs, {});
    ASSERT_TRUE(quiet);
    ASSERT_EQ(quiet->nodes.size(), 3u);
    // The first epoch equals the start, so the node must hold the input matrix exactly, without
    // rounding from a transport step.
    EXPECT_EQ(quiet->nodes[0].covariance, p0.covariance.matrix());
    EXPECT_EQ(quiet->nodes[0].position_km, p.initial.position_km);

    CovarianceOptions zero;
    zero.process_noise = ProcessNoise{};
    auto zeroed = propagate_covariance(p, p0, epochs, zero);
    ASSERT_TRUE(zeroed);
    // Explicit zero noise must match absent noise exactly, so adding it may not disturb the result
    // even by rounding.
    for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(zeroed->nodes[k].covariance, quiet->nodes[k].covariance);

    CovarianceOptions noisy;
    noisy.process_noise = ProcessNoise{1e-12, 1e-12, 1e-12};
    auto noisy_e = propagate_covariance(p, p0, epochs, noisy);
    ASSERT_TRUE(noisy_e);
    for (int i = 0; i < 6; ++i) EXPECT_GT(noisy_e->nodes[2].covariance[i][i], quiet->nodes[2].covariance[i][i]);
    // 600 s of velocity noise alone: q dt per axis, spread over the inertial axes.
    const double added = noisy_e->nodes[2].covariance[3][3] + noisy_e->nodes[2].covariance[4][4] +
                         noisy_e->nodes[2].covariance[5][5] - quiet->nodes[2].covariance[3][3] -
                         quiet->nodes[2].covariance[4][4] - quiet->nodes[2].covariance[5][5];
    // Rotating the noise between frames keeps the trace, so the sum over three axes is 3 * 1e-12 *
    // 600 = 1.8e-9 km^2/s^2. The margin of 3e-11 leaves room for orbital dynamics acting on noise
    // added earlier.
    EXPECT_NEAR(added, 3.0 * 1e-12 * 600.0, 1e-12 * 600.0 * 0.05);
}

TEST(CovarianceTransport, RtnLabelsRoundTrip) {
    const auto p = leo();
    Matrix6 m = diagonal(1.0, 1e-6).matrix();
    m[0][0] = 4.0;  // radial variance larger
    const LabeledCovariance6 rtn{*Covariance6::try_from_matrix(m), CovarianceFrame::Rtn};
    CovarianceOptions out_rtn;
    out_rtn.output_frame = CovarianceFrame::Rtn;
    // The sole node is at the start epoch, so no dynamics act and the input should return through
    // the frame conversions, within rounding.
    auto e = propagate_covariance(p, rtn, std::vector<double>{0.0}, out_rtn);
    ASSERT_TRUE(e);
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 6; ++j) EXPECT_NEAR(e->nodes[0].covariance[i][j], m[i][j], 1e-12);
    EXPECT_EQ(e->nodes[0].frame, CovarianceFrame::Rtn);
    // The refusal applies even though 0.0 is exactly a node, so the frame label is checked before
    // a stored node is returned.
    EXPECT_EQ(e->covariance_at(0.0).error().display(),
              "Invalid input: covariance_at requires inertial covariance nodes; request the epoch as a propagation "
              "node for RTN output");
}

TEST(CovarianceEphemeris, CovarianceAtNodesBetweenAndOutside) {
    CovarianceEphemeris empty;
    EXPECT_EQ(empty.covariance_at(0.0).error().display(), "Invalid input: covariance ephemeris is empty");
    // The ephemeris is still empty, so the finite check on the epoch comes before the emptiness
    // check.
    EXPECT_EQ(empty.covariance_at(NAN).error().display(), "Invalid input: epoch_tdb_seconds not finite");
    const auto p = leo();
    auto e = propagate_covariance(p, {diagonal(0.01, 1e-8), CovarianceFrame::Inertial},
                                  std::vector<double>{60.0, 120.0}, {});
    ASSERT_TRUE(e);
    EXPECT_EQ(e->covariance_at(120.0)->matrix(), e->nodes[1].covariance);
    auto mid = e->covariance_at(90.0);
    ASSERT_TRUE(mid);
    const double lo = std::min(e->nodes[0].covariance[0][0], e->nodes[1].covariance[0][0]);
    const double hi = std::max(e->nodes[0].covariance[0][0], e->nodes[1].covariance[0][0]);
    // Halfway between nodes the variance should lie between the neighbouring values; the 0.1%
    // slack allows for interpolation that is not strictly monotone.
    EXPECT_GE(mid->matrix()[0][0], lo * 0.999);
    EXPECT_LE(mid->matrix()[0][0], hi * 1.001);
    EXPECT_EQ(e->covariance_at(121.0).error().display(),
              "Invalid input: epoch_tdb_seconds outside covariance ephemeris span");
    // The propagator starts at 0, but the span runs from the first node at 60 to the last at 120,
    // so 30 is refused.
    EXPECT_EQ(e->covariance_at(30.0).error().display(),
              "Invalid input: epoch_tdb_seconds outside covariance ephemeris span");
}

TEST(CovarianceTransport, StepChecks) {
    TransportStep step;
    // Only the diagonal is set, so the step relies on phi starting out as zeros to form an
    // identity.
    for (int i = 0; i < 6; ++i) step.phi[i][i] = 1.0;
    step.dt_seconds = NAN;
    const auto p0 = diagonal(1.0, 1e-6);
    EXPECT_EQ(transport_covariance(p0, std::span(&step, 1), std::nullopt).error().display(),
              "Invalid input: dt_seconds not finite");
    step.dt_seconds = 10.0;
    step.phi[2][3] = INFINITY;
    // A bad matrix is classed as a numerical failure, while a bad dt is classed as invalid input.
    EXPECT_EQ(transport_covariance(p0, std::span(&step, 1), std::nullopt).error().display(),
              "Numerical failure: state_transition_matrix not finite");
    step.phi[2][3] = 0.0;
    auto same = transport_covariance(p0, std::span(&step, 1), std::nullopt);
    ASSERT_TRUE(same);
    // The result holds the starting covariance followed by one entry per step, so one step gives
    // two entries.
    ASSERT_EQ(same->size(), 2u);
    EXPECT_EQ((*same)[1], p0);
}

}  // namespace
