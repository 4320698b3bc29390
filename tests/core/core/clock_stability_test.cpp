// Clock stability internals that Python cannot reach directly: the points
// of phase preparation, and power-law identification on hand-made curves.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "clock_stability/allan.hpp"
#include "clock_stability/power_law.hpp"

namespace {

namespace cs = veldrian_core::clock_stability;
using Point = std::optional<cs::PhasePoint>;

// Stands in for an option that is neither finite nor positive. A test written as tau <= 0 is false
// for NaN, so only a check that also asks for finiteness refuses it.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Flattens the prepared phase into a vector, so that one comparison covers the number of points,
// the positions of the holes, the values and the segment numbers.
std::vector<Point> points(const cs::PreparedPhase& p) {
    std::vector<Point> out;
    for (std::size_t i = 0; i < p.size(); ++i) out.push_back(p.at(i));
    return out;
}

TEST(PreparePhase, SegmentsFollowRunsOfPresentSamples) {
    // The flags mark sample 1 as absent, so its 0.0 is only a placeholder and must come back as
    // nullopt, not as a phase of zero. Sample 0 forms segment 1; samples 2 and 3 are adjacent and
    // share segment 2.
    const auto gapped = cs::AllanSeries::phase_seconds_with_gaps({1.0, 0.0, 2.0, 3.0}, {1, 0, 1, 1});
    auto omit = cs::prepare_phase(gapped, cs::GapPolicy::OmitTerms, 1.0);
    ASSERT_TRUE(omit);
    EXPECT_EQ(points(*omit), (std::vector<Point>{cs::PhasePoint{1.0, 1}, std::nullopt, cs::PhasePoint{2.0, 2},
                                                 cs::PhasePoint{3.0, 2}}));
    // Reject fails on the same series and reports the zero-based index of the hole.
    auto reject = cs::prepare_phase(gapped, cs::GapPolicy::Reject, 1.0);
    ASSERT_FALSE(reject);
    EXPECT_EQ(reject.error().kind, cs::AllanError::Kind::MissingSample);
    EXPECT_EQ(reject.error().index, 1u);

    // Flags that are all set count as no gap, so even Reject accepts the series, and the single
    // run is still segment 1.
    const auto full = cs::AllanSeries::phase_seconds_with_gaps({4.0, 5.0}, {1, 1});
    EXPECT_EQ(points(*cs::prepare_phase(full, cs::GapPolicy::Reject, 1.0)),
              (std::vector<Point>{cs::PhasePoint{4.0, 1}, cs::PhasePoint{5.0, 1}}));
    // A series built without flags carries segment 0 instead of 1, under OmitTerms too.
    EXPECT_EQ(points(*cs::prepare_phase(cs::AllanSeries::phase_seconds({4.0}), cs::GapPolicy::OmitTerms, 1.0)),
              (std::vector<Point>{cs::PhasePoint{4.0, 0}}));
}

TEST(PreparePhase, FrequencyRunsIntegrateFromZero) {
    // These values are exact in binary and so is their sum 0.75, which lets the test compare the
    // integrated phase with ==.
    const double y0 = 0.25, y1 = 0.5, y3 = 2.0;
    const auto gapped = cs::AllanSeries::fractional_frequency_with_gaps({y0, y1, 0.0, y3}, {1, 1, 0, 1});
    auto p = cs::prepare_phase(gapped, cs::GapPolicy::OmitTerms, 1.0);
    ASSERT_TRUE(p);
    // Four frequency samples give five phase points, since a sample spans the interval between two
    // points. The hole is sample 2, between points 2 and 3; both touch a present sample, so no
    // point is missing. The phase restarts at 0.0 and the segment goes from 1 to 2, because the
    // phase gained across the hole is unknown.
    EXPECT_EQ(points(*p), (std::vector<Point>{cs::PhasePoint{0.0, 1}, cs::PhasePoint{y0, 1},
                                              cs::PhasePoint{y0 + y1, 1}, cs::PhasePoint{0.0, 2},
                                              cs::PhasePoint{y3, 2}}));
    // The last argument is the sampling interval that scales the integration: 3.0 * 0.5 gives the
    // phase step 1.5.
    auto one = cs::prepare_phase(cs::AllanSeries::fractional_frequency({3.0}), cs::GapPolicy::Reject, 0.5);
    EXPECT_EQ(points(*one), (std::vector<Point>{cs::PhasePoint{0.0, 0}, cs::PhasePoint{1.5, 0}}));

    // A leading hole: the first run starts at the first present sample.
    const auto late = cs::AllanSeries::fractional_frequency_with_gaps({0.0, 1.0}, {0, 1});
    // Point 0 touches only the absent sample 0 and is therefore missing, while point 1 opens
    // segment 1 at zero.
    EXPECT_EQ(points(*cs::prepare_phase(late, cs::GapPolicy::OmitTerms, 1.0)),
              (std::vector<Point>{std::nullopt, cs::PhasePoint{0.0, 1}, cs::PhasePoint{1.0, 1}}));
    // With nothing present, OmitTerms still succeeds and keeps the length of samples plus one: two
    // samples, three missing points.
    const auto none = cs::AllanSeries::fractional_frequency_with_gaps({0.0, 0.0}, {0, 0});
    EXPECT_EQ(points(*cs::prepare_phase(none, cs::GapPolicy::OmitTerms, 1.0)),
              (std::vector<Point>{std::nullopt, std::nullopt, std::nullopt}));
}

// ------------------------------------------------------------------ power law

cs::AllanResult curve(std::vector<double> tau, std::vector<double> deviation) {
    // Any positive count passes validation, and 10 is used throughout. The vector is sized here
    // because tau is moved from in the return statement.
    std::vector<std::uint64_t> n(tau.size(), 10);
    return {std::move(tau), std::move(deviation), std::move(n)};
}

// sigma = c tau^slope on the given taus.
cs::AllanResult power_curve(const std::vector<double>& tau, double slope, double c = 1e-11) {
    // On log-log axes these points lie on a straight line, so an octave's slope is the given
    // exponent. With slope -0.5 and the default c, tau = 4 gives 1e-11 * 0.5 = 5e-12.
    std::vector<double> d;
    for (const double t : tau) d.push_back(c * std::pow(t, slope));
    return curve(tau, d);
}

// Neighbours are exactly one octave apart, so the five taus make four octaves with a point at both
// ends.
const std::vector<double> kDoubling = {1, 2, 4, 8, 16};

// Runs a fit that is expected to succeed. The check is EXPECT because the ASSERT macros need a
// function returning void; after a failure the caller goes on with a default-constructed fit.
cs::PowerLawNoiseFit fit(const cs::AllanResult& adev, const cs::AllanResult& mdev, cs::PowerLawNoiseOptions o = {}) {
    auto f = cs::fit_power_law_noise(adev, mdev, o);
    EXPECT_TRUE(f) << (f ? "" : f.error().display());
    return f ? *f : cs::PowerLawNoiseFit{};
}

TEST(PowerLaw, ValidationOrderAndTexts) {
    const cs::AllanResult ok = power_curve(kDoubling, -0.5);
    struct Case {
        cs::PowerLawNoiseOptions options;
        cs::AllanResult adev;
        cs::AllanResult mdev;
        const char* text;
    };
    // Breaks two options at once. The table expects the message on min_points_per_octave, which
    // fixes that it is checked before slope_tolerance.
    cs::PowerLawNoiseOptions one{.min_points_per_octave = 1, .slope_tolerance = 0.0};
    cs::PowerLawNoiseOptions zero_slope{.slope_tolerance = 0.0};
    // Negative zero compares equal to zero and so counts as nonnegative, whereas the tiny -1e-300
    // below must be refused.
    cs::PowerLawNoiseOptions neg_zero_scatter{.scatter_tolerance = -0.0};
    cs::PowerLawNoiseOptions neg_scatter{.scatter_tolerance = -1e-300};
    cs::PowerLawNoiseOptions tau{.basic_tau_s = kNaN};
    cs::PowerLawNoiseOptions bandwidth{.measurement_bandwidth_hz = 0.0};
    // Five taus with four counts. The table passes it as MDEV next to an empty ADEV curve, so the
    // empty curve has to pass validation for this message to appear.
    cs::AllanResult short_n = ok;
    short_n.n.pop_back();
    // Some rows hold more than one fault to pin the order of the checks: taus {1, 0} are also not
    // increasing, yet the message is about positive values.
    const std::vector<Case> cases = {
        {one, ok, ok, "invalid power-law option min_points_per_octave: must be at least 2"},
        {zero_slope, ok, ok, "invalid power-law option slope_tolerance: must be finite and positive"},
        {neg_scatter, ok, ok, "invalid power-law option scatter_tolerance: must be finite and nonnegative"},
        {tau, ok, ok, "invalid power-law option basic_tau_s: must be finite and positive"},
        {bandwidth, ok, ok, "invalid power-law option measurement_bandwidth_hz: must be finite and positive"},
        {{}, curve({}, {}), short_n, "invalid MDEV curve: tau, deviation, and term-count lengths must match"},
        {{}, curve({1, 0}, {1, 1}), ok, "invalid ADEV curve: tau values must be finite and positive"},
        {{}, curve({2, 1}, {1, 1}), ok, "invalid ADEV curve: tau values must be strictly increasing"},
        {{}, ok, curve({1, 2}, {1, -1}), "invalid MDEV curve: deviations must be finite and nonnegative"},
        {{}, ok, cs::AllanResult{{1}, {1}, {0}}, "invalid MDEV curve: term counts must be positive"},
    };
    for (const Case& c : cases) {
        auto f = cs::fit_power_law_noise(c.adev, c.mdev, c.options);
        // ASSERT ends the test here, since the next line reads error(), which needs a failed
        // result.
        ASSERT_FALSE(f) << c.text;
        EXPECT_EQ(f.error().display(), c.text);
    }
    EXPECT_TRUE(cs::fit_power_law_noise(ok, ok, neg_zero_scatter));
}

TEST(PowerLaw, EmptyCurves) {
    // Empty curves are valid input. The coefficients come back as NaN, which keeps "not estimated"
    // apart from a fitted zero.
    const auto empty = fit(curve({}, {}), curve({}, {}));
    EXPECT_TRUE(empty.octaves.empty());
    EXPECT_TRUE(empty.regions.empty());
    for (const double c : empty.coefficients) EXPECT_TRUE(std::isnan(c));

    // Without MDEV a phase-noise octave cannot be told apart.
    const auto phase_only = fit(power_curve(kDoubling, -1.0), curve({}, {}));
    // An ADEV slope of -1 fits both flicker PM and white PM; only the MDEV slope, -1 or -1.5,
    // separates them. The octaves are still reported, but flagged.
    ASSERT_EQ(phase_only.octaves.size(), 4u);
    for (const auto& o : phase_only.octaves) {
        EXPECT_EQ(o.dominance.kind, cs::PowerLawOctaveDominance::Kind::Flagged);
        EXPECT_EQ(o.dominance.flag, cs::PowerLawOctaveFlag::MissingModifiedAllan);
        EXPECT_FALSE(o.mdev_slope);
    }
}

TEST(PowerLaw, OctaveWalk) {
    const auto doubling = fit(power_curve(kDoubling, -0.5), power_curve(kDoubling, -0.5));
    ASSERT_EQ(doubling.octaves.size(), 4u);
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(doubling.octaves[k].tau_start_s, kDoubling[k]);
        EXPECT_EQ(doubling.octaves[k].tau_end_s, kDoubling[k + 1]);
        // Both ends belong to the octave, so neighbouring octaves share a point. Two points give a
        // single adjacent slope, hence a scatter of exactly zero.
        EXPECT_EQ(doubling.octaves[k].point_count, 2u);
        EXPECT_EQ(doubling.octaves[k].slope_scatter, std::optional<double>(0.0));
    }
    ASSERT_EQ(doubling.regions.size(), 1u);
    EXPECT_EQ(doubling.regions[0].octave_count, 4u);
    // Shared end points count once in a region: four octaves of two points, less three shared
    // ones, leave 5.
    EXPECT_EQ(doubling.regions[0].point_count, 5u);

    const auto decade = fit(power_curve({1, 10, 100}, -0.5), power_curve({1, 10, 100}, -0.5));
    // The next tau is ten times larger and outside the octave, so each octave holds only its
    // starting point and no slope can be formed. The last tau starts an octave too, as no earlier
    // octave reached it.
    ASSERT_EQ(decade.octaves.size(), 3u);
    for (const auto& o : decade.octaves) {
        EXPECT_EQ(o.point_count, 1u);
        EXPECT_EQ(o.dominance.flag, cs::PowerLawOctaveFlag::UnderSampled);
        EXPECT_FALSE(o.adev_slope || o.mdev_slope || o.slope_scatter);
    }

    const auto three = fit(power_curve(kDoubling, -0.5), power_curve(kDoubling, -0.5), {.min_points_per_octave = 3});
    ASSERT_EQ(three.octaves.size(), 5u);
    // Octaves with too few points move the walk on by one point, so all five taus start an octave.
    // The first four still count the point at twice their start, but report an end equal to the
    // start.
    const std::vector<std::uint64_t> counts = {2, 2, 2, 2, 1};
    for (std::size_t k = 0; k < 5; ++k) {
        EXPECT_EQ(three.octaves[k].point_count, counts[k]);
        EXPECT_EQ(three.octaves[k].tau_start_s, three.octaves[k].tau_end_s);
        EXPECT_EQ(three.octaves[k].dominance.flag, cs::PowerLawOctaveFlag::UnderSampled);
    }
}

TEST(PowerLaw, SlopeClassification) {
    struct Case {
        double adev_slope;
        double mdev_slope;
        double tolerance;
        cs::PowerLawOctaveDominance expected;
    };
    using D = cs::PowerLawOctaveDominance;
    using T = cs::PowerLawNoiseType;
    // Rows give the ADEV slope, the MDEV slope, the tolerance and the verdict. A phase type needs
    // both curves to agree, as the last row shows.
    const std::vector<Case> cases = {
        {0.5, 0.5, 0.125, D::dominant(T::RandomWalkFm)},
        {0.0, 0.0, 0.125, D::dominant(T::FlickerFm)},
        {-0.5, -0.5, 0.125, D::dominant(T::WhiteFm)},
        {-1.0, -1.0, 0.125, D::dominant(T::FlickerPm)},
        {-1.0, -1.5, 0.125, D::dominant(T::WhitePm)},
        // Phase comes first: -0.72 is 0.28 from -1 though nearer -0.5.
        {-0.72, -1.5, 0.3, D::dominant(T::WhitePm)},
        // Ties go to the earlier FM type.
        {0.25, 0.25, 0.25, D::dominant(T::RandomWalkFm)},
        {-0.25, -0.25, 0.25, D::dominant(T::FlickerFm)},
        {-0.5, 0.0, 0.125, D::ambiguous()},   // MDEV disagrees
        {0.25, 0.25, 0.125, D::ambiguous()},  // nothing within tolerance
        {-1.0, -0.5, 0.125, D::ambiguous()},  // phase on ADEV, FM on MDEV
    };
    for (const Case& c : cases) {
        const auto f = fit(power_curve({1, 2}, c.adev_slope), power_curve({1, 2}, c.mdev_slope),
                           {.slope_tolerance = c.tolerance});
        ASSERT_EQ(f.octaves.size(), 1u);
        const auto& d = f.octaves[0].dominance;
        EXPECT_EQ(d.kind, c.expected.kind) << c.adev_slope << " " << c.mdev_slope;
        // An ambiguous verdict is judged by its kind alone; noise_type is compared only where a
        // type was chosen.
        if (d.kind == D::Kind::Dominant) {
            EXPECT_EQ(d.noise_type, c.expected.noise_type) << c.adev_slope;
        }
    }
}

TEST(PowerLaw, ScatterAndDegenerateOctaves) {
    // Three points in one octave: adjacent slopes 0 and -1 scatter widely.
    const auto bent = fit(curve({1, 1.5, 2}, {1.0, 1.0, 1.0 / 1.3333333333333333}), curve({}, {}));
    // The ends alone give a slope of log(0.75) / log(2), about -0.415, which is not far from white
    // FM at -0.5. The scatter is what exposes the bend.
    ASSERT_EQ(bent.octaves.size(), 1u);
    ASSERT_TRUE(bent.octaves[0].slope_scatter);
    EXPECT_GT(*bent.octaves[0].slope_scatter, 0.125);
    EXPECT_EQ(bent.octaves[0].dominance.kind, cs::PowerLawOctaveDominance::Kind::Ambiguous);

    // A zero deviation is valid input but has no logarithm. The point at tau = 2 belongs to both
    // octaves, so both are flagged.
    const auto zero = fit(curve({1, 2, 4}, {1e-11, 0.0, 1e-11}), curve({}, {}));
    ASSERT_EQ(zero.octaves.size(), 2u);
    for (const auto& o : zero.octaves) {
        EXPECT_EQ(o.dominance.flag, cs::PowerLawOctaveFlag::DegenerateDeviation);
        EXPECT_FALSE(o.adev_slope || o.slope_scatter);
    }
    // White FM without enough MDEV points inside is still white FM.
    const auto lone = fit(power_curve({1, 2}, -0.5), power_curve({1}, -0.5));
    EXPECT_EQ(lone.octaves[0].dominance.noise_type, cs::PowerLawNoiseType::WhiteFm);
}

TEST(PowerLaw, RegionsAndCoefficients) {
    // White FM, a flicker-FM octave, white FM again: the white-FM
    // coefficient is fitted over both of its regions together.
    const std::vector<double> taus = {1, 2, 4, 8, 16};
    const double c = 1e-11;
    // The slopes from octave to octave are -0.5, 0, -0.5, -0.5, which gives regions of one, one
    // and two octaves.
    const std::vector<double> adev = {c, c / std::sqrt(2.0), c / std::sqrt(2.0), c / 2.0, c / 2.0 / std::sqrt(2.0)};
    const auto f = fit(curve(taus, adev), curve({}, {}));
    ASSERT_EQ(f.regions.size(), 3u);
    EXPECT_EQ(f.regions[0].noise_type, cs::PowerLawNoiseType::WhiteFm);
    EXPECT_EQ(f.regions[1].noise_type, cs::PowerLawNoiseType::FlickerFm);
    EXPECT_EQ(f.regions[2].noise_type, cs::PowerLawNoiseType::WhiteFm);
    EXPECT_EQ(f.regions[2].octave_count, 2u);
    EXPECT_EQ(f.regions[2].point_count, 3u);
    // Least squares through the origin of sigma^2 on 1 / (2 tau).
    double sbb = 0.0, sbv = 0.0;
    // The two white-FM regions cover taus {1, 2} and {4, 8, 16}, so the sum runs over all five
    // points, although 2 and 4 also bound the flicker region.
    for (std::size_t i = 0; i < taus.size(); ++i) {
        const double b = 0.5 / taus[i];
        sbb += b * b;
        sbv += b * adev[i] * adev[i];
    }
    // Minimising the sum of (sigma^2 - h b)^2 gives h = sbv / sbb. Index 2 holds white FM.
    EXPECT_DOUBLE_EQ(f.coefficients[2], sbv / sbb);
    // Flicker FM: sigma^2 = h_-1 2 ln 2 on its two points.
    EXPECT_DOUBLE_EQ(f.coefficients[1], c * c / 2.0 / 1.3862943611198906);
    // There is only one flicker region, so its own coefficient equals the overall one.
    EXPECT_DOUBLE_EQ(f.regions[1].coefficient, f.coefficients[1]);
    EXPECT_TRUE(std::isnan(f.coefficients[0]));

    // A white-PM region so far out that its basis underflows has no coefficient.
    const std::vector<double> far = {1e120, 2e120};
    // The factor 1e100 keeps the deviations representable, about 1e-20 and 1e-80, so the slopes
    // can still be classified. The ADEV variance of white PM falls as tau^-2, about 1e-240 here,
    // and the square of that underflows to zero, leaving least squares nothing to divide by.
    const auto pm = fit(power_curve(far, -1.0, 1e100), power_curve(far, -1.5, 1e100));
    ASSERT_EQ(pm.regions.size(), 1u);
    EXPECT_EQ(pm.regions[0].noise_type, cs::PowerLawNoiseType::WhitePm);
    EXPECT_TRUE(std::isnan(pm.regions[0].coefficient));
    EXPECT_TRUE(std::isnan(pm.coefficients[4]));
}

}  // namespace
