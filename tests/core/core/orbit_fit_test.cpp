// Precise-orbit fits on a real SP3 product: the single-arc estimate and its
// geometry, the residual ledger, the UT1 policy of the entry points and the
// departure record the options carry across calls.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "astro/frames/transforms.hpp"
#include "fixtures.hpp"
#include "orbit_determination/orbit_fit.hpp"
#include "sp3/sp3.hpp"

namespace {

namespace od = veldrian_core::orbit_determination;
namespace tf = veldrian_core::astro::frames::transforms;
using veldrian_core::astro::frames::orientation::TdbEarthOrientationProvider;
using veldrian_core::astro::time::DegradeReason;
using veldrian_core::astro::time::TimeScale;
using veldrian_core::astro::time::eop::ValidityMode;
using veldrian_core::astro::time::model::JulianDateSplit;
using veldrian_core::id::GnssSatelliteId;
using veldrian_core::id::GnssSystem;
using veldrian_core::quality::ObservabilityTier;
using veldrian_core::sp3::Sp3;
using veldrian_core::sp3::samples::PreciseEphemerisSample;

// Parses the product once, on first use, and hands every test the same const object, so tests that
// need altered samples must work on copies.
const Sp3& igs15904() {
    static const Sp3 product = [] {
        std::ifstream in(veldrian_test::sp3_fixtures() / "igs15904.sp3", std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto parsed = Sp3::parse(std::string_view(text));
        EXPECT_TRUE(parsed.has_value());
        return *parsed;
    }();
    return product;
}

GnssSatelliteId sat(const char* token) { return *GnssSatelliteId::parse(token); }

// The first `count` samples of one satellite, days moved by `shift_days`.
std::vector<PreciseEphemerisSample> arc(const char* token, std::size_t count, double shift_days = 0.0) {
    std::vector<PreciseEphemerisSample> out;
    // Takes each sample by value because the epoch is edited below; a reference would have no
    // business changing the shared product's data.
    for (auto s : igs15904().precise_ephemeris_samples()) {
        if (s.satellite != sat(token) || out.size() == count) continue;
        // Moves whole days and leaves the fraction alone, so the time of day keeps its exact bits.
        // std::get throws if an epoch is not held as a split Julian date.
        std::get<JulianDateSplit>(s.epoch.repr).jd_whole += shift_days;
        out.push_back(s);
    }
    return out;
}

double norm(const std::array<double, 3>& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

TEST(OrbitFitOptions, DefaultsAndMessages) {
    const auto o = od::OrbitFitOptions::defaults();
    EXPECT_EQ(o.abs_tol, 1e-9);
    EXPECT_EQ(o.rel_tol, 1e-12);
    EXPECT_EQ(o.min_step_s, 1e-6);
    EXPECT_EQ(o.max_step_s, 3600.0);
    EXPECT_EQ(o.initial_step_s, 60.0);
    EXPECT_EQ(o.max_steps, 1000000u);
    EXPECT_EQ(o.max_nfev, 500u);
    EXPECT_EQ(o.gtol, 1e-12);
    EXPECT_EQ(o.max_condition_number, 1e8);
    EXPECT_EQ(o.max_gdop, 10.0);
    EXPECT_EQ(o.min_ledger_samples, 3u);
    EXPECT_TRUE(o.portable_arithmetic);
    EXPECT_FALSE(o.drag.has_value());
    EXPECT_FALSE(o.space_weather_table.has_value());
    // A fresh context has no departure recorded, which is what lets the later UT1 tests attribute
    // a recorded reason to their own runs.
    EXPECT_EQ(o.propagation_context.departure_byte(), 0);
    const auto& c = o.force_model.components;
    // Guards the dereference of two_body_mu_km3_s2 on the next line as well as checking that the
    // terms are enabled.
    ASSERT_TRUE(c.zonal && c.third_body && c.relativity && c.two_body_mu_km3_s2);
    EXPECT_EQ(*c.two_body_mu_km3_s2, 398600.4418);
    EXPECT_FALSE(c.solar_radiation_pressure || c.spherical_harmonics || c.solid_earth_tide || c.pole_tide);

    EXPECT_EQ(od::OrbitFitError::no_satellites().display(), "no satellites selected for precise-orbit fitting");
    EXPECT_EQ(od::OrbitFitError::invalid_option("min_ledger_samples", "not positive").display(),
              "invalid orbit-fit min_ledger_samples: not positive");
    EXPECT_EQ(od::OrbitFitError::mode_mismatch(ValidityMode::Strict, od::Ut1ProviderRole::Propagation,
                                               ValidityMode::Permissive)
                  .display(),
              "orbit fit UT1 mode Strict differs from the Propagation provider's Permissive");
    // The arguments run found, needed, satellite; swapping the two counts would still compile and
    // would produce a misleading message.
    EXPECT_EQ(od::OrbitFitError::too_few_samples(0, 2, sat("G07")).display(),
              "satellite G07 has 0 samples; need at least 2");
    // A default-constructed covariance holds no matrix, so callers have to ask is_unbounded()
    // before reading one.
    const od::OrbitFitCovariance none;
    EXPECT_TRUE(none.is_unbounded());
    EXPECT_STREQ(none.kind(), "unbounded");
}

TEST(OrbitFit, NineSampleArcIsNominal) {
    const auto samples = arc("G05", 9);
    auto report = od::fit_precise_ephemeris_sample_orbit(samples, sat("G05"), od::OrbitFitOptions::defaults());
    ASSERT_TRUE(report.has_value()) << report.error().display();
    ASSERT_EQ(report->fit_count(), 1u);
    const auto& fit = report->fits.at(sat("G05"));
    // The seed is about 80 m off and the fit brings that below 2 m, so this pair shows that the
    // solver really moved the state.
    EXPECT_NEAR(fit.fit_rms_3d_m, 1.70, 0.05);
    EXPECT_NEAR(fit.seed_rms_3d_m, 79.5, 1.0);
    // The first sample is at JD 2455378.5, and (2455378.5 - 2451545) * 86400 = 331214400. The
    // sample path therefore keeps the GPST seconds as they stand, although the field is named for
    // TDB; compare the batch test at the end, which starts 51.184 s later.
    EXPECT_EQ(fit.initial_state.epoch_tdb_seconds, 331214400.0);
    EXPECT_NEAR(norm(fit.initial_state.position_km), 26608.80, 0.01);
    EXPECT_NEAR(norm(fit.initial_state.velocity_km_s), 3.8670, 1e-4);
    const auto& g = fit.geometry_quality;
    EXPECT_EQ(g.rank, 6u);
    // Nine samples give 9 * 3 = 27 residuals, and six state parameters leave 27 - 6 = 21.
    EXPECT_EQ(g.redundancy, 21);
    EXPECT_EQ(g.tier, ObservabilityTier::Nominal);
    EXPECT_NEAR(g.condition_number, 1.05e4, 0.02e4);
    EXPECT_NEAR(g.gdop, 1.06, 0.02);
    EXPECT_TRUE(g.raim_checkable && g.covariance_validated);
    ASSERT_FALSE(fit.covariance.is_unbounded());
    // In a flat 6 x 6 matrix the diagonal sits at indices 0, 7, 14 up to 35, and a variance has to
    // be positive.
    for (int i = 0; i < 6; ++i) EXPECT_GT((*fit.covariance.matrix)[i * 7], 0.0);
    const auto& row = report->ledger.per_sat.at(sat("G05"));
    EXPECT_EQ(row.n, 9u);
    // The ledger and the fit summarise the same residuals, so their 3D figures have to agree
    // almost to rounding.
    EXPECT_NEAR(row.rms_3d_m, fit.fit_rms_3d_m, 1e-9);
    // Radial, along-track and cross-track are perpendicular axes, so splitting the error among
    // them must preserve the sum of squares.
    EXPECT_NEAR(row.rms_3d_m,
                std::sqrt(row.radial_rms_m * row.radial_rms_m + row.along_rms_m * row.along_rms_m +
                          row.cross_rms_m * row.cross_rms_m),
                1e-9);
    EXPECT_EQ(report->ledger.arc_span.time_scale, TimeScale::Gpst);
    // Nine epochs enclose eight intervals of 900 s, hence 7200 s.
    EXPECT_EQ(report->ledger.arc_span.duration_s, 7200.0);
}

// Two positions supply six numbers for six unknowns. The orbit can pass through both almost
// exactly, but nothing is left over to judge it by, so success here must come with an unbounded
// covariance and no validation flags.
TEST(OrbitFit, TwoSamplesHaveZeroRedundancy) {
    auto report = od::fit_precise_ephemeris_sample_orbit(arc("G05", 2), sat("G05"), od::OrbitFitOptions::defaults());
    ASSERT_TRUE(report.has_value()) << report.error().display();
    const auto& fit = report->fits.at(sat("G05"));
    EXPECT_EQ(fit.geometry_quality.tier, ObservabilityTier::ZeroRedundancy);
    EXPECT_FALSE(fit.geometry_quality.raim_checkable || fit.geometry_quality.covariance_validated);
    EXPECT_TRUE(fit.covariance.is_unbounded());
    // Converted to kilometres: the seed misses by some 162 km, yet the solver still closes to
    // under a millimetre.
    EXPECT_NEAR(fit.seed_rms_3d_m / 1000.0, 162.0, 1.0);
    EXPECT_LT(fit.fit_rms_3d_m, 1e-3);
    // Two samples fall below the default min_ledger_samples of 3. That marks the ledger row as
    // thin; it does not fail the fit.
    EXPECT_TRUE(report->ledger.per_sat.at(sat("G05")).low_sample_count);
}

// The residuals through the per-arc matrix are the bits of the direct
// transform of every propagated position.
TEST(OrbitFit, PreparedMatrixResidualsMatchDirectTransform) {
    const auto options = od::OrbitFitOptions::defaults();
    auto report = od::fit_precise_ephemeris_sample_orbit(arc("G02", 5), sat("G02"), options);
    ASSERT_TRUE(report.has_value());
    const auto& s = report->fits.at(sat("G02")).initial_state;
    // The parameter vector is position first, then velocity, taken from the fitted state itself so
    // that both computations below integrate the same trajectory.
    const std::array<double, 6> params{s.position_km[0],   s.position_km[1],   s.position_km[2],
                                       s.velocity_km_s[0], s.velocity_km_s[1], s.velocity_km_s[2]};
    // Rebuild the observations the way the sample arc does.
    std::vector<od::OrbitObservation> observations;
    for (const auto& sample : arc("G02", 5)) {
        const auto& jd = std::get<JulianDateSplit>(sample.epoch.repr);
        // Seconds since J2000, with the day and fraction parts scaled separately before they are
        // added. The final comparison is exact, so even a regrouping that changes the rounding
        // could matter.
        const double t = (jd.jd_whole - 2451545.0) * 86400.0 + jd.fraction * 86400.0;
        auto ts = od::time_scales_from_instant(TimeScale::Gpst, sat("G02"), t);
        ASSERT_TRUE(ts.has_value());
        // Samples carry metres while the fit works in kilometres.
        const std::array<double, 3> itrs{sample.position_ecef_m[0] / 1000.0, sample.position_ecef_m[1] / 1000.0,
                                         sample.position_ecef_m[2] / 1000.0};
        observations.push_back({std::nullopt, *ts, std::nullopt, t, itrs, {}, TimeScale::Gpst});
    }
    auto fast = od::residual_vector_for_params(sat("G02"), params, observations, options);
    ASSERT_TRUE(fast.has_value());
    auto states = od::propagate_to_observations(sat("G02"), s, observations, options);
    ASSERT_TRUE(states.has_value());
    for (std::size_t i = 0; i < observations.size(); ++i) {
        const auto& p = (*states)[i].position_km;
        auto direct = tf::gcrs_to_itrs_compute(observations[i].time_scales, false, p[0], p[1], p[2]);
        ASSERT_TRUE(direct.has_value());
        // Residuals are computed minus observed, in kilometres, with three consecutive entries per
        // observation: the y component of observation 2 is at index 3 * 2 + 1 = 7. Equality is
        // exact, so the prepared matrix may not round differently from the direct transform.
        for (int k = 0; k < 3; ++k) EXPECT_EQ((*fast)[3 * i + k], (*direct)[k] - observations[i].position_itrs_km[k]);
    }
}

TEST(OrbitFit, ArcRefusals) {
    const auto options = od::OrbitFitOptions::defaults();
    // Folds success and failure into one string, so each case below can be checked in a single
    // comparison; "ok" would show that a bad arc was accepted.
    auto run = [&](std::vector<PreciseEphemerisSample> samples) {
        auto r = od::fit_precise_ephemeris_sample_orbit(samples, sat("G05"), options);
        return r ? std::string("ok") : r.error().display();
    };
    auto bad = arc("G05", 4);
    bad[2].position_ecef_m[1] = NAN;
    EXPECT_EQ(run(bad), "satellite G05 has an invalid observation: position components must be finite");
    auto equal = arc("G05", 4);
    // Samples are put in time order before fitting, so mere disorder cannot cause this refusal. A
    // repeated epoch can, because two equal times remain neighbours after sorting.
    equal[3].epoch = equal[1].epoch;
    EXPECT_EQ(run(equal), "satellite G05 sample epochs are not strictly increasing");
    // Every sample belongs to G02, so none is left for the requested satellite and the count
    // reported is 0, not 4.
    EXPECT_EQ(run(arc("G02", 4)), "satellite G05 has 0 samples; need at least 2");
    auto nanos = arc("G05", 3);
    // Time zero is not the problem: the refusal is about the representation, since the arc reads
    // epochs only as split Julian dates.
    nanos[0].epoch.repr = veldrian_core::astro::time::model::Nanos{0};
    EXPECT_EQ(run(nanos), "satellite G05 has an invalid epoch: epoch is not a split Julian date");
    // Unordered samples fit as if sorted.
    auto forward = arc("G05", 5);
    auto reversed = std::vector<PreciseEphemerisSample>(forward.rbegin(), forward.rend());
    auto a = od::fit_precise_ephemeris_sample_orbit(forward, sat("G05"), options);
    auto b = od::fit_precise_ephemeris_sample_orbit(reversed, sat("G05"), options);
    ASSERT_TRUE(a && b);
    // Compared exactly, so the order in which samples arrive may not leak into any arithmetic of
    // the fit.
    EXPECT_EQ(a->fits.at(sat("G05")).initial_state, b->fits.at(sat("G05")).initial_state);
    // Zero ledger threshold comes before the empty selection.
    auto zero = options;
    zero.min_ledger_samples = 0;
    Sp3 const& product = igs15904();
    TdbEarthOrientationProvider strict(0, 0, ValidityMode::Strict);
    EXPECT_EQ(od::fit_sp3_ecef_precise_orbits(product, {}, strict, zero).error().display(),
              "invalid orbit-fit min_ledger_samples: not positive");
    // The same call with valid options now gets as far as the empty selection.
    EXPECT_EQ(od::fit_sp3_ecef_precise_orbits(product, {}, strict, options).error().display(),
              "no satellites selected for precise-orbit fitting");
}

TEST(OrbitFit, Ut1Validity) {
    const auto options = od::OrbitFitOptions::defaults();
    // Before the table (it starts 1973-01-02): the plain form refuses, the
    // permissive form fits and reports the departure.
    const auto early = arc("G05", 4, 2441652.5 - 2455378.5);
    // The shift is -13726 days, which puts the first sample on 1972-12-01, about a month before
    // the table begins.
    auto strict = od::fit_precise_ephemeris_sample_orbit(early, sat("G05"), options);
    ASSERT_FALSE(strict.has_value());
    EXPECT_EQ(strict.error().kind, od::OrbitFitError::Kind::FrameTransformFailed);
    auto permissive =
        od::fit_precise_ephemeris_sample_orbit_with_validity(early, sat("G05"), options, ValidityMode::Permissive);
    ASSERT_TRUE(permissive.has_value()) << permissive.error().display();
    // The second half of the returned pair carries the reason, so a permissive caller has to read
    // it to learn that UT1 was not taken from within the table.
    EXPECT_EQ(permissive->second, DegradeReason::BeforeCoverage);
    // Inside the table neither mode degrades.
    for (auto mode : {ValidityMode::Strict, ValidityMode::Permissive}) {
        auto r = od::fit_precise_ephemeris_sample_orbit_with_validity(arc("G05", 4), sat("G05"), options, mode);
        ASSERT_TRUE(r.has_value());
        EXPECT_FALSE(r->second.has_value());
    }
    // The form without a validity argument expects a strict provider. A permissive one is refused
    // up front, even though this arc lies inside the table and would never have needed it.
    TdbEarthOrientationProvider loose(0, 0, ValidityMode::Permissive);
    auto mismatch = od::fit_sp3_ecef_precise_orbit(igs15904(), sat("G05"), loose, options);
    ASSERT_FALSE(mismatch.has_value());
    EXPECT_EQ(mismatch.error().display(), "orbit fit UT1 mode Strict differs from the Orientation provider's Permissive");
}

// A propagation that reads UT1 past the table leaves its departure in the
// caller's record; a later run in the table still reports none of its own.
TEST(OrbitFit, DepartureRecordOutlivesTheCall) {
    auto options = od::OrbitFitOptions::defaults();
    // Replaces the default forces with a model whose propagation reads UT1 through the context, so
    // that the departure arises during integration and not only in the frame transforms.
    auto force = veldrian_core::astro::propagator::ForceModelKind::earth_phase_b(4, 4, std::nullopt);
    ASSERT_TRUE(force.has_value());
    options.force_model = *force;
    // The provider's mode has to match the mode passed to the fit below, since a propagation
    // provider that disagrees is a mode mismatch.
    options.propagation_context = veldrian_core::astro::propagator::PropagationContext(
        std::make_shared<TdbEarthOrientationProvider>(0, 0, ValidityMode::Permissive));
    // A shift of 7670 days, exactly 21 years, moves the arc to 2031-07-01.
    const auto late = arc("G05", 3, 2463048.5 - 2455378.5);
    auto first = od::fit_precise_ephemeris_sample_orbit_with_validity(late, sat("G05"), options, ValidityMode::Permissive);
    ASSERT_TRUE(first.has_value()) << first.error().display();
    EXPECT_EQ(first->second, DegradeReason::AfterCoverage);
    // The fit returns no options, so the reason must have travelled back through state held by the
    // context. Reusing one options object therefore carries the record along.
    EXPECT_EQ(options.propagation_context.departure(), DegradeReason::AfterCoverage);
    auto second =
        od::fit_precise_ephemeris_sample_orbit_with_validity(arc("G05", 3), sat("G05"), options, ValidityMode::Permissive);
    ASSERT_TRUE(second.has_value());
    // The two reports differ on purpose: the result describes this run alone, while the context's
    // record is not cleared by a run that stays within coverage.
    EXPECT_FALSE(second->second.has_value());
    EXPECT_EQ(options.propagation_context.departure(), DegradeReason::AfterCoverage);
}

TEST(OrbitFit, EcefBatchOrderAndLedger) {
    TdbEarthOrientationProvider strict(0, 0, ValidityMode::Strict);
    // Whole-day arcs of two satellites, selected out of order and one twice.
    const std::vector<GnssSatelliteId> picks{sat("G05"), sat("G02"), sat("G05")};
    auto report = od::fit_sp3_ecef_precise_orbits(igs15904(), picks, strict, od::OrbitFitOptions::defaults());
    ASSERT_TRUE(report.has_value()) << report.error().display();
    ASSERT_EQ(report->fit_count(), 2u);
    // Fits are keyed by satellite, so they come out in identifier order and the repeated G05 takes
    // one entry.
    EXPECT_EQ(report->fits.begin()->first, sat("G02"));
    // A whole day fits far worse than the two-hour arc above, about 80 m against 1.7 m, because
    // one state must serve all 96 epochs.
    EXPECT_NEAR(report->fits.at(sat("G05")).fit_rms_3d_m, 79.6, 2.0);
    EXPECT_NEAR(report->fits.at(sat("G02")).fit_rms_3d_m, 61.1, 2.0);
    // The ledger, unlike the fits, counts a satellite once per selection: G05 was picked twice, so
    // 2 * 96 = 192. With G02's 96 the constellation row reaches 288.
    EXPECT_EQ(report->ledger.per_sat.at(sat("G05")).n, 192u);
    EXPECT_EQ(report->ledger.per_constellation.at(GnssSystem::Gps).n, 288u);
    const auto& span = report->ledger.arc_span;
    EXPECT_EQ(span.time_scale, TimeScale::Tdb);
    // This path converts to TDB: 331214400 plus the 51.184 s between GPST and TT gives the start,
    // with TDB within a couple of milliseconds of TT.
    EXPECT_NEAR(span.start_j2000_s, 331214451.184, 1e-3);
    // The day's 96 epochs span 95 * 900 = 85500 s. The missing 28 microseconds are the drift of
    // TDB against TT over that day.
    EXPECT_NEAR(span.duration_s, 85500.0 - 28e-6, 2e-6);
    EXPECT_EQ(span.duration_s, span.end_j2000_s - span.start_j2000_s);
}

}  // namespace
