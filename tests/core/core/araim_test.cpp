/*
 * Checks the integrity solver, its fault-mode enumeration, its protection-level equation and the
 * reliability figures against numbers that can be worked out by hand. The helpers build small
 * skies of unit line-of-sight rows with one-metre sigmas, so expected variances reduce to sums of
 * sines and cosines of elevation. These rows, with an integrity support model and an allocation of
 * risk, go either into enumerate_fault_modes alone or through the whole of araim, and some tests
 * compare the two. Refusals are checked by their error kind, including which check speaks first
 * when several inputs are bad.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "araim/fault_modes.hpp"
#include "araim/mhss.hpp"
#include "araim/protection.hpp"
#include "araim/reliability.hpp"
#include "astro/math/special.hpp"

namespace ar = veldrian_core::araim;
using ar::AraimError;
using Kind = ar::AraimError::Kind;
using veldrian_core::id::GnssSatelliteId;
using veldrian_core::id::GnssSystem;
using veldrian_core::quality::QualityError;

namespace {

constexpr double kDeg = 0.017453292519943295;

// At latitude 0, longitude 0 ECEF x is up, y east and z north.
ar::AraimRow sky_row(GnssSystem sys, unsigned prn, double el_deg, double az_deg) {
    // Azimuth counts from north towards east, so the components below are up, east and north. The
    // vector has unit length by construction, which araim insists on.
    const double el = el_deg * kDeg;
    const double az = az_deg * kDeg;
    ar::AraimRow r;
    r.line_of_sight_ecef = {std::sin(el), std::cos(el) * std::sin(az), std::cos(el) * std::cos(az)};
    r.elevation_rad = el;
    r.satellite_id = *GnssSatelliteId::make(sys, prn);
    r.system = sys;
    return r;
}

// The last two entries are the effective integrity and accuracy sigmas. Setting both to 1 makes
// every row weigh the same at any elevation, which is what lets the tests write variances in
// closed form. The nominal bias is 0, so no bias term enters the levels.
ar::SatelliteIsmModel unit_model(double p_sat) { return {1.0, 1.0, 0.0, p_sat, 1.0, 1.0}; }

// The second list holds models for single satellites; while it is empty, every GPS satellite takes
// the constellation's model.
ar::Ism gps_ism(double p_sat, double p_const) { return ar::Ism({{GnssSystem::Gps, p_const, unit_model(p_sat)}}, {}); }

// Each listed clock system adds one unknown to the three position unknowns, so the default needs
// at least four rows.
ar::AraimGeometry geometry(std::vector<ar::AraimRow> rows, std::vector<GnssSystem> clocks = {GnssSystem::Gps}) {
    ar::AraimGeometry g;
    g.rows = std::move(rows);
    g.clock_systems = std::move(clocks);
    return g;
}

// Zenith and three satellites at 30 degrees, 120 degrees apart.
std::vector<ar::AraimRow> four_sky() {
    return {sky_row(GnssSystem::Gps, 1, 90, 0), sky_row(GnssSystem::Gps, 2, 30, 0), sky_row(GnssSystem::Gps, 3, 30, 120),
            sky_row(GnssSystem::Gps, 4, 30, 240)};
}

// Three satellites at each of 30, 60 and 90 degrees (the 90 ones differ
// only in their identity).
std::vector<ar::AraimRow> nine_sky() {
    std::vector<ar::AraimRow> rows;
    unsigned prn = 1;
    for (double el : {30.0, 60.0, 90.0}) {
        // Adding the elevation to the azimuth turns the rings against each other: the 30 degree
        // ring sits at 30, 150 and 270, the 60 degree ring at 60, 180 and 300.
        for (double az : {0.0, 120.0, 240.0}) rows.push_back(sky_row(GnssSystem::Gps, prn++, el, az + el));
    }
    return rows;
}

// Solves Q(x) = p for the upper normal tail, using Q(x) = erfc(x / sqrt 2) / 2. For example, p =
// 0.025 gives about 1.96. The result is dereferenced unchecked, so p must lie strictly between 0
// and 1.
double upper_quantile(double p) { return std::sqrt(2.0) * *veldrian_core::astro::math::special::erfc_inv_raw(2.0 * p); }

}  // namespace

TEST(Araim, FaultFreeLevelsAreSigmaTimesNormalQuantiles) {
    auto alloc = ar::IntegrityAllocation::lpv_200();
    // Order 0 forms no satellite fault modes, and the zero priors leave no risk outside the model,
    // so the fault-free mode stands alone and gets the whole budget.
    alloc.max_fault_order = 0;
    const auto r = ar::araim(geometry(four_sky()), gps_ism(0.0, 0.0), alloc);
    ASSERT_TRUE(r.has_value());
    ASSERT_EQ(r->fault_modes.size(), 1u);
    EXPECT_EQ(r->p_unmonitored, 0.0);
    // Q_EE = Q_NN = 1 / (1.5 cos^2 30), Q_UU = n / (n sum s^2 - (sum s)^2).
    const double s_h = std::sqrt(1.0 / (1.5 * 0.75));
    // The sines are 1, 0.5, 0.5 and 0.5, so their sum is 2.5 and the sum of squares 1.75. That
    // gives sqrt(4 / 0.75), about 2.309 m.
    const double s_v = std::sqrt(4.0 / (4.0 * 1.75 - 2.5 * 2.5));
    EXPECT_NEAR(r->fault_modes[0].sigma_int_enu_m[2], s_v, 1e-12);
    // The horizontal budget is halved between east and north and halved again between the two
    // tails, hence the quarter. The vertical one below has a single axis and is only halved. Both
    // axes have the same level here, so combining them as a root sum of squares gives the factor
    // sqrt 2.
    const double l_h = s_h * upper_quantile(alloc.phmi_hor * 0.25);
    EXPECT_NEAR(r->hpl_m, std::sqrt(2.0) * l_h, 1e-9);
    EXPECT_NEAR(r->vpl_m, s_v * upper_quantile(alloc.phmi_vert / 2.0), 1e-9);
    EXPECT_NEAR(r->sigma_acc_v_m, s_v, 1e-12);
    EXPECT_NEAR(r->sigma_acc_h_m, std::sqrt(2.0) * s_h, 1e-12);
    // The effective monitor threshold is taken over fault modes, and there are none.
    EXPECT_EQ(r->emt_m, 0.0);
    EXPECT_TRUE(r->available && r->availability);
}

TEST(Araim, NineSatelliteLpv200Hypotheses) {
    const auto ism = gps_ism(1e-5, 1e-4);
    const auto alloc = ar::IntegrityAllocation::lpv_200();
    const auto g = geometry(nine_sky());
    const auto modes = ar::enumerate_fault_modes(g.rows, ism, alloc);
    ASSERT_TRUE(modes.has_value());
    ASSERT_EQ(modes->hypotheses.size(), 11u);  // fault-free, nine singles, the constellation
    // The 36 pairs stay unmonitored.
    EXPECT_NEAR(modes->p_unmonitored, 36e-10 + 9e-5 * 1e-4, 1e-12);
    // The fault-free prior is what remains after every other probability. The comparison is exact,
    // so the sum has to start from the unmonitored part and add the priors in list order; another
    // order could round differently.
    double p = modes->p_unmonitored;
    for (std::size_t i = 1; i < modes->hypotheses.size(); ++i) p += modes->hypotheses[i].prior;
    EXPECT_EQ(modes->hypotheses[0].prior, 1.0 - p);
    EXPECT_EQ(modes->hypotheses[10].excluded_constellation, GnssSystem::Gps);

    const auto r = ar::araim(g, ism, alloc);
    ASSERT_TRUE(r.has_value());
    // Sum s = 1.5 + 1.5 sqrt 3 + 3, sum s^2 = 6.
    const double sum_s = 4.5 + 1.5 * std::sqrt(3.0);
    // The sum of sines is about 7.098, so the variance is 9 / (54 - 50.383), and the sigma about
    // 1.577 m.
    EXPECT_NEAR(r->fault_modes[0].sigma_int_enu_m[2], std::sqrt(9.0 / (54.0 - sum_s * sum_s)), 1e-12);
    // The constellation mode removes every row: not monitorable, prior joins U.
    EXPECT_FALSE(r->fault_modes[10].monitorable);
    EXPECT_TRUE(std::isinf(r->fault_modes[10].threshold_enu_m[2]));
    // The lost prior of 1e-4 alone is about a thousand times the vertical budget of 9.8e-8, so no
    // finite level can meet it and both levels come out infinite.
    EXPECT_NEAR(r->p_unmonitored, modes->p_unmonitored + 1e-4, 1e-18);
    EXPECT_FALSE(r->available);
    EXPECT_TRUE(std::isinf(r->hpl_m) && std::isinf(r->vpl_m));
}

TEST(Araim, NineSatellitesWithoutConstellationFaultAreAvailable) {
    // With a zero constellation prior that hypothesis is not formed at all, which leaves the
    // fault-free mode and nine singles.
    const auto r = ar::araim(geometry(nine_sky()), gps_ism(1e-5, 0.0), ar::IntegrityAllocation::lpv_200());
    ASSERT_TRUE(r.has_value());
    ASSERT_EQ(r->fault_modes.size(), 10u);
    EXPECT_TRUE(r->available);
    // This is the level the fault-free mode would need if it had the whole vertical budget. The
    // nine fault modes also use up risk, so the solved level has to be larger.
    EXPECT_GT(r->vpl_m, r->fault_modes[0].sigma_int_enu_m[2] * upper_quantile(9.8e-8 / 2.0));
    // EMT: largest vertical threshold of the single faults (prior 1e-5 >= p_emt).
    double emt = 0.0;
    // Starts at 1 because entry 0 is the fault-free mode, which has no part in the maximum.
    for (std::size_t i = 1; i < r->fault_modes.size(); ++i) emt = std::max(emt, r->fault_modes[i].threshold_enu_m[2]);
    EXPECT_EQ(r->emt_m, emt);
    EXPECT_GT(emt, 0.0);
}

TEST(FaultModes, OrderThresholdAndTies) {
    // Threshold 0: every pair becomes a hypothesis; equal priors come out
    // in ascending order of their satellite lists.
    auto alloc = ar::IntegrityAllocation::lpv_200();
    alloc.p_threshold_unmonitored = 0.0;
    const auto rows = four_sky();
    const auto m = ar::enumerate_fault_modes(rows, gps_ism(1e-3, 0.0), alloc);
    ASSERT_TRUE(m.has_value());
    ASSERT_EQ(m->hypotheses.size(), 1u + 4u + 6u);
    // Entry 0 is fault-free and 1 to 4 are the singles with prior near 1e-3. The six pairs near
    // 1e-6 follow at 5 to 10, from satellites 1 and 2 to satellites 3 and 4.
    EXPECT_EQ(m->hypotheses[5].excluded, (std::vector<GnssSatelliteId>{rows[0].satellite_id, rows[1].satellite_id}));
    EXPECT_EQ(m->hypotheses[10].excluded, (std::vector<GnssSatelliteId>{rows[2].satellite_id, rows[3].satellite_id}));
    // Triples and the quadruple stay unmonitored.
    EXPECT_NEAR(m->p_unmonitored, 4e-9 + 1e-12, 1e-20);

    // Order 1: singles only, every pair unmonitored.
    alloc.max_fault_order = 1;
    const auto one = ar::enumerate_fault_modes(rows, gps_ism(1e-3, 0.0), alloc);
    ASSERT_TRUE(one.has_value());
    EXPECT_EQ(one->hypotheses.size(), 5u);
    // The six pairs at 1e-6 each move from the hypotheses to the unmonitored sum, on top of four
    // triples at 1e-9 and the quadruple at 1e-12.
    EXPECT_NEAR(one->p_unmonitored, 6e-6 + 4e-9 + 1e-12, 1e-18);

    // p_sat 0: no single and no combination.
    auto ism = gps_ism(1e-3, 0.0);
    // A satellite entry takes precedence over the constellation's model. With satellite 1 at zero
    // probability, three singles remain, and the three pairs among them.
    ism.satellites.push_back({rows[0].satellite_id, unit_model(0.0)});
    alloc.max_fault_order = 2;
    const auto zero = ar::enumerate_fault_modes(rows, ism, alloc);
    ASSERT_TRUE(zero.has_value());
    EXPECT_EQ(zero->hypotheses.size(), 1u + 3u + 3u);
}

TEST(FaultModes, CombinationCountIsBoundedBeforeForming) {
    // Counts combinations of two or more, since singles are handled apart: 36 pairs of nine, and 6
    // + 4 + 1 = 11 for four satellites when the order exceeds their number. A count too large for
    // 64 bits saturates at the maximum instead of wrapping to a small value that would pass the
    // bound.
    EXPECT_EQ(ar::fault_combination_count(9, 2), 36u);
    EXPECT_EQ(ar::fault_combination_count(4, 99), 11u);
    EXPECT_EQ(ar::fault_combination_count(200, 200), ~std::uint64_t{0});
    std::vector<ar::AraimRow> rows;
    for (unsigned i = 1; i <= 30; ++i) rows.push_back(sky_row(GnssSystem::Gps, i, 20.0 + 2 * i, 12.0 * i));
    auto alloc = ar::IntegrityAllocation::lpv_200();
    // Up to 15 out of 30 satellites is more than 600 million combinations. The refusal has to come
    // from the count, since forming them first would exhaust time and memory.
    alloc.max_fault_order = 15;
    const auto m = ar::enumerate_fault_modes(rows, gps_ism(1e-5, 0.0), alloc);
    ASSERT_FALSE(m.has_value());
    EXPECT_EQ(m.error().kind, Kind::InvalidAllocation);
    const auto r = ar::araim(geometry(rows), gps_ism(1e-5, 0.0), alloc);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, Kind::InvalidAllocation);
    alloc.max_fault_order = 4;  // 27405 + 4060 + 435 combinations
    EXPECT_TRUE(ar::enumerate_fault_modes(rows, gps_ism(1e-5, 0.0), alloc).has_value());
}

TEST(Ism, ValidationAndEffectiveModel) {
    const auto row = sky_row(GnssSystem::Gps, 1, 30, 0);
    struct Case {
        ar::Ism ism;
        bool valid;
    };
    // Only one of the two effective sigmas is given here, which validation refuses; the next model
    // differs just by having both and is accepted, even with equal values.
    ar::SatelliteIsmModel only_int{1.0, 0.5, 0.0, 1e-5, 2.0, std::nullopt};
    ar::SatelliteIsmModel equal_eff{1.0, 0.5, 0.0, 1e-5, 2.0, 2.0};
    // In order: no constellation at all, half a pair of effective sigmas, a complete model, a
    // constellation fault probability of 1, a satellite whose constellation has no entry, and the
    // same constellation twice.
    const std::vector<Case> cases = {
        {ar::Ism({}, {}), false},
        {ar::Ism({{GnssSystem::Gps, 0.0, only_int}}, {}), false},
        {ar::Ism({{GnssSystem::Gps, 0.0, equal_eff}}, {}), true},
        {ar::Ism({{GnssSystem::Gps, 1.0, equal_eff}}, {}), false},
        {ar::Ism({{GnssSystem::Gps, 0.0, equal_eff}}, {{*GnssSatelliteId::make(GnssSystem::Galileo, 1), equal_eff}}),
         false},
        {ar::Ism({{GnssSystem::Gps, 0.0, equal_eff}, {GnssSystem::Gps, 0.0, equal_eff}}, {}), false},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(cases[i].ism.validate().has_value(), cases[i].valid) << i;

    const ar::Ism plain({{GnssSystem::Gps, 0.0, {0.8, 0.5, 0.1, 1e-5, std::nullopt, std::nullopt}}}, {});
    const auto e = plain.effective_for(row);
    ASSERT_TRUE(e.has_value());
    // Without effective sigmas the model adds an elevation term to the square of each base sigma.
    // At 30 degrees sin^2 is 0.25, so the term is 0.09 + 0.36 = 0.45, giving sqrt(1.09) for
    // integrity and sqrt(0.70) for accuracy.
    const double term = 0.09 + 0.09 / 0.25;
    EXPECT_NEAR(e->sigma_int_m, std::sqrt(0.64 + term), 1e-14);
    EXPECT_NEAR(e->sigma_acc_m, std::sqrt(0.25 + term), 1e-14);
    EXPECT_EQ(e->b_nom_m, 0.1);
    auto flat = row;
    // The term divides by sin^2 of the elevation, so the horizon has no finite sigma. NaN needs
    // refusing as well, because a plain comparison with a limit may let it through.
    flat.elevation_rad = 0.0;
    EXPECT_EQ(plain.effective_for(flat).error().kind, Kind::InvalidIsm);
    flat.elevation_rad = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(plain.effective_for(flat).error().kind, Kind::InvalidIsm);
}

TEST(Araim, CheckOrderAndGeometryRules) {
    auto alloc = ar::IntegrityAllocation::lpv_200();
    const auto ism = gps_ism(1e-5, 0.0);
    auto three = four_sky();
    three.pop_back();
    // Rows, support model and allocation are all replaced here, yet the geometry error is the one
    // reported. Together with the two cases further down that pass an empty model, this pins the
    // order: geometry, then allocation, then support model.
    EXPECT_EQ(ar::araim(geometry(three), ar::Ism(), ar::IntegrityAllocation{}).error().kind, Kind::InsufficientGeometry);
    auto longer = four_sky();
    // Stretches the vector to length 1.002, which is beyond the tolerance for a unit line of
    // sight.
    for (double& v : longer[1].line_of_sight_ecef) v *= 1.002;
    EXPECT_EQ(ar::araim(geometry(longer), ism, alloc).error().kind, Kind::InsufficientGeometry);
    auto mismatched = four_sky();
    mismatched[0].system = GnssSystem::Galileo;
    EXPECT_EQ(ar::araim(geometry(mismatched), ism, alloc).error().kind, Kind::InsufficientGeometry);
    auto over = alloc;
    // Even a relative excess of 1e-12 over the total is refused, so the budget check leaves no
    // slack of that size.
    over.phmi_vert = over.phmi_total * (1.0 + 1e-12);
    over.phmi_hor = 0.0;
    EXPECT_EQ(ar::araim(geometry(four_sky()), ar::Ism(), over).error().kind, Kind::InvalidAllocation);
    EXPECT_EQ(ar::araim(geometry(four_sky()), ar::Ism(), alloc).error().kind, Kind::InvalidIsm);
    auto no_vert = alloc;
    // A zero budget would ask for a quantile at infinity; the kind is the one
    // solve_protection_level reports for a budget of 0.
    no_vert.phmi_vert = 0.0;
    EXPECT_EQ(ar::araim(geometry(nine_sky()), gps_ism(1e-7, 0.0), no_vert).error().kind, Kind::InvalidAllocation);
}

TEST(Araim, LostClockColumn) {
    // One Galileo satellite with its own clock: excluding it drops the
    // column and the subset stays solvable from the GPS rows.
    auto rows = nine_sky();
    // Position and two clocks make five unknowns. Without this row the Galileo clock column would
    // be all zero and the normal matrix singular, so the subset has to drop the column along with
    // the row.
    rows.push_back(sky_row(GnssSystem::Galileo, 1, 45, 77));
    const ar::Ism ism({{GnssSystem::Gps, 0.0, unit_model(1e-5)}, {GnssSystem::Galileo, 0.0, unit_model(1e-5)}}, {});
    const auto r = ar::araim(geometry(rows, {GnssSystem::Gps, GnssSystem::Galileo}), ism,
                             ar::IntegrityAllocation::lpv_200());
    ASSERT_TRUE(r.has_value());
    const auto& last = r->fault_modes.back();
    ASSERT_EQ(last.excluded, (std::vector<GnssSatelliteId>{rows.back().satellite_id}));
    EXPECT_TRUE(last.monitorable);
    // The Galileo row only fixes its clock: removing it leaves the position
    // solution unchanged.
    EXPECT_NEAR(last.threshold_enu_m[2], 0.0, 1e-9);
}

TEST(ProtectionLevel, SolverCases) {
    const ar::ProtectionEquationTerm ff{1.0, 1.0, 0.0, 0.0};
    // A term holds prior, sigma, bias and threshold, in that order. The level, about 0.00067, is
    // far below the tolerance of 0.01 and still has to be accurate to 1e-15, so a coarse tolerance
    // must not end the search early.
    auto z = ar::solve_protection_level({1.0, 1e-3, 0.0, 0.0}, std::vector<ar::ProtectionEquationTerm>{}, 0.5, 0.01);
    ASSERT_TRUE(z.has_value());
    EXPECT_NEAR(z->level_m, 1e-3 * upper_quantile(0.25), 1e-15);
    const std::vector<ar::ProtectionEquationTerm> t = {{1e-5, 2.0, 0.5, 3.0}};
    const auto l = ar::solve_protection_level(ff, t, 1e-7, 1e-4);
    ASSERT_TRUE(l.has_value());
    EXPECT_TRUE(l->converged);
    // Recomputes the risk independently: the fault-free term counts both tails, a fault term one
    // tail, moved outwards by bias plus threshold, 0.5 + 3 = 3.5, and scaled by its prior.
    const auto risk = [&](double x) {
        return std::erfc(x / std::sqrt(2.0)) + 1e-5 * 0.5 * std::erfc((x - 3.5) / 2.0 / std::sqrt(2.0));
    };
    // The two checks bracket the root from above: the returned level meets the budget, while a
    // level lower by the tolerance no longer does.
    EXPECT_GT(risk(l->level_m - 1e-4), 1e-7);
    EXPECT_LE(risk(l->level_m), 1e-7 * (1 + 1e-9));
    EXPECT_EQ(ar::solve_protection_level(ff, t, 0.0, 1e-4).error().kind, Kind::InvalidAllocation);
    EXPECT_EQ(ar::solve_protection_level(ff, std::vector<ar::ProtectionEquationTerm>{{1e-5, 0.0, 0.0, 0.0}}, 1e-7, 1e-4)
                  .error()
                  .kind,
              Kind::NumericalFailure);
    // No modes means nothing to test, so the factor is 0. With one mode, 0.05 over two tails gives
    // the quantile at 0.025.
    EXPECT_EQ(*ar::k_false_alert(0, true, 0.5), 0.0);
    EXPECT_NEAR(*ar::k_false_alert(1, true, 0.05), 1.959963984540054, 1e-12);
    EXPECT_EQ(ar::k_false_alert(3, false, 1.0).error().kind, Kind::InvalidAllocation);
}

TEST(Reliability, WtestConstants) {
    const auto w = ar::wtest_noncentrality_components(0.001, 0.2);
    ASSERT_TRUE(w.has_value());
    // delta0 is the quantile at alpha / 2 plus the quantile at beta, about 3.2905 + 0.8416, and
    // lambda0 is its square.
    EXPECT_NEAR(w->delta0, 4.13214796506484, 1e-13);
    EXPECT_NEAR(w->lambda0, 17.074646805189502, 1e-12);
    EXPECT_EQ(ar::wtest_noncentrality_components(0.0, 0.2).error(), QualityError::InvalidProbability);
    EXPECT_EQ(ar::wtest_noncentrality_components(0.001, 1.0).error(), QualityError::InvalidReliabilityParameter);
    ar::ReliabilityOptions o;
    // An override replaces the computed lambda0 but does not skip validation: a bad minimum
    // redundancy or alpha still fails.
    o.lambda0_override = 9.0;
    o.min_redundancy = 0.0;
    EXPECT_EQ(ar::reliability_lambda0(o).error(), QualityError::InvalidReliabilityParameter);
    o.min_redundancy = 0.1;
    EXPECT_EQ(*ar::reliability_lambda0(o), 9.0);
    o.alpha = 1.0;
    EXPECT_EQ(ar::reliability_lambda0(o).error(), QualityError::InvalidProbability);
}

TEST(Reliability, DesignFigures) {
    // Four rows, one parameter each of the mean: r = 1 - 1/4 for every row.
    std::vector<ar::RangeReliabilityRow> rows;
    for (int i = 0; i < 4; ++i) rows.push_back({"r" + std::to_string(i), {1.0}, 2.0});
    const auto rep = ar::reliability_design(rows, {});
    ASSERT_TRUE(rep.has_value());
    const double lambda0 = ar::wtest_noncentrality_components(0.001, 0.2)->lambda0;
    EXPECT_EQ(rep->summary.dof, 3u);
    for (const auto& o : rep->per_observation) {
        EXPECT_NEAR(o.redundancy, 0.75, 1e-15);
        // The smallest detectable bias is sigma * sqrt(lambda0 / r), here about 9.54. The
        // bias-to-noise ratio is sqrt(lambda0 * (1 - r) / r), and 0.25 / 0.75 gives the division
        // by 3.
        EXPECT_NEAR(*o.mdb_m, std::sqrt(lambda0 / 0.75) * 2.0, 1e-12);
        EXPECT_NEAR(*o.bias_to_noise, std::sqrt(lambda0 / 3.0), 1e-12);
        EXPECT_FALSE(o.external_enu_m.has_value());  // one parameter
    }
    // All four rows tie, and the first one is reported.
    EXPECT_EQ(rep->summary.min_redundancy.first, "r0");
    EXPECT_EQ(rep->summary.max_mdb_m->first, "r0");

    // As many parameters as rows: every r is 0 and uncheckable.
    const std::vector<ar::RangeReliabilityRow> square = {{"a", {1.0, 0.0}, 1.0}, {"b", {0.0, 1.0}, 1.0}};
    const auto sq = ar::reliability_design(square, {});
    ASSERT_TRUE(sq.has_value());
    EXPECT_EQ(sq->summary.n_uncheckable, 2u);
    EXPECT_FALSE(sq->summary.max_mdb_m.has_value());
    EXPECT_EQ(sq->summary.dof, 0u);

    EXPECT_EQ(ar::reliability_design(std::vector<ar::RangeReliabilityRow>{}, {}).error(), QualityError::InvalidDesign);
    const std::vector<ar::RangeReliabilityRow> zero_sigma = {{"a", {1.0}, 0.0}, {"b", {1.0}, 1.0}};
    EXPECT_EQ(ar::reliability_design(zero_sigma, {}).error(), QualityError::InvalidWeight);
}

TEST(Reliability, RedundancyRoundoff) {
    const veldrian_core::astro::math::linear::RowMatrix q = {{1.0}};
    // r is 1 - a^2 q / sigma^2, here about -5e-11, which counts as roundoff and becomes 0. The
    // next row gives about -1e-9, too far below zero to pass as roundoff.
    EXPECT_EQ(*ar::redundancy_number({"a", {1.0 + 2.5e-11}, 1.0}, q), 0.0);
    EXPECT_EQ(ar::redundancy_number({"a", {1.0 + 5e-10}, 1.0}, q).error(), QualityError::SingularGeometry);
}

TEST(Reliability, AraimGeometry) {
    const auto g = geometry(nine_sky());
    const auto ism = gps_ism(1e-5, 0.0);
    const auto rep = ar::reliability_araim(g, ism, {});
    ASSERT_TRUE(rep.has_value());
    EXPECT_EQ(rep->summary.n_params, 4u);
    EXPECT_EQ(rep->per_observation[0].id, "G01");
    ASSERT_TRUE(rep->per_observation[0].external_enu_m.has_value());
    ar::ReliabilityOptions bad;
    bad.beta = 1.0;
    // The same beta yields InvalidReliabilityParameter from wtest_noncentrality_components; this
    // entry point translates it into an AraimError kind.
    EXPECT_EQ(ar::reliability_araim(g, ism, bad).error().kind, Kind::InvalidAllocation);
    auto three = four_sky();
    three.pop_back();
    EXPECT_EQ(ar::reliability_araim(geometry(three), ism, {}).error().kind, Kind::InsufficientGeometry);

    // A model whose accuracy sigma is zero refuses the geometry.
    struct ZeroAcc final : ar::ProtectionModel {
        // The integrity sigma is valid, so the refusal can come only from the zero accuracy sigma.
        std::expected<double, AraimError> sigma_int_m(const ar::AraimRow&) const override { return 1.0; }
        std::expected<double, AraimError> sigma_acc_m(const ar::AraimRow&) const override { return 0.0; }
    };
    EXPECT_EQ(ar::reliability_araim(g, ZeroAcc{}, {}).error().kind, Kind::InvalidIsm);
}
