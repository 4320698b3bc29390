// The parts of the PPP float solve: records and texts, boundary and output
// checks, clock interpolation (on the real GRGS clock series), the model's
// interpolations, the clock-reduced normal equations, the temporal
// correlation summary and the range-rate prediction.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "ppp/checks.hpp"
#include "ppp/model.hpp"
#include "ppp/normal.hpp"
#include "ppp/rows.hpp"
#include "ppp/temporal.hpp"
#include "ppp/velocity.hpp"
#include "ppp_corrections/ppp_corrections.hpp"
#include "ppp_synthetic.hpp"
#include "fixtures.hpp"

namespace ppp = veldrian_core::ppp;
using ppp::AmbiguityId;
using ppp::FloatSolveError;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Folds a check's result into one string, "ok" or the error text. A single EXPECT_EQ then covers
// both outcomes, and a failing test prints the message that came back instead of a bare false.
std::string refusal(const std::expected<void, FloatSolveError>& r) { return r ? "ok" : r.error().message(); }

// Starts from the synthetic epoch at second 0 and replaces just its civil time, with hour and
// minute zero. The numeric receive time keeps the synthetic value, so the two need not agree: use
// this for boundary checks, not for the model. Month and day are narrowed to 8 bits, while the
// year stays signed and wide enough for -1 and 10000.
ppp::FloatEpoch epoch(std::int32_t year, int month, int day, double second = 0.0) {
    ppp::FloatEpoch e = ppp_synthetic::epoch_at(0.0);
    e.civil = {year, static_cast<std::uint8_t>(month), static_cast<std::uint8_t>(day), 0, 0, second};
    return e;
}

ppp::FloatSolveConfig config() { return ppp_synthetic::base_config(); }

// Spreads a whole configuration over the arguments of the shared check and returns its answer as
// text. The tests below can so take a sound configuration, spoil one setting and compare the
// message.
std::string common(const ppp::FloatSolveConfig& c) {
    return refusal(ppp::validate_common_config(c.tropo, c.corrections, c.options, c.elevation_cutoff_deg,
                                               c.weights.code, c.weights.phase));
}

// A solution that passes every check.
ppp::FloatSolution sound_solution() {
    ppp::FloatSolution s;
    s.position_m = ppp_synthetic::kSlac;
    for (int i = 0; i < 3; ++i) {
        s.formal_position_covariance_ecef_m2[i][i] = 1e-4;
        s.formal_position_covariance_enu_m2[i][i] = 1e-4;
        s.temporal_position_covariance_ecef_m2[i][i] = 1e-4;
        s.temporal_position_covariance_enu_m2[i][i] = 1e-4;
    }
    // Two clocks go with two solved epochs. The index list skips 1 so that it fits an input of
    // three epochs whose middle one has no observations, as SolutionChecks builds it.
    s.epoch_clocks_m = {1.0, 2.0};
    s.solved_epoch_indices = {0, 2};
    return s;
}

ppp::FixedSolveConfig fixed_config() {
    ppp::FixedSolveConfig c;
    c.weights = {1.0, 100.0, false};
    return c;
}

// Runs the boundary check of the fixed solve on a float solution. What that check finds wrong in
// the float solution comes back wrapped, which is why the texts expected from here begin with "PPP
// float prerequisite failed:" and those from validate_float_solution_output do not.
std::string fixed_refusal(const std::vector<ppp::FloatEpoch>& epochs, const ppp::FloatSolution& s) {
    auto r = ppp::validate_fixed_solve_boundary(epochs, s, fixed_config());
    return r ? "ok" : r.error().message();
}

// The G08 series of grg21553.clk as (GPS seconds, bias) samples.
std::vector<ppp::ClockSample> g08_series() {
    // If the file cannot be opened the loop below never runs and the series comes back empty. The
    // size assertion in InterpolationOnTheGrgSeries turns that into a clear failure.
    std::ifstream in(veldrian_test::fixtures_dir().string() + "/clock/grg21553.clk");
    std::vector<ppp::ClockSample> out;
    std::string line;
    while (std::getline(in, line)) {
        // rfind with start position 0 can match at the beginning of the line and nowhere else, so
        // this is a starts-with test that does not search the rest of the line.
        if (line.rfind("AS G08", 0) != 0) continue;
        // Skipping six characters drops "AS G08" and leaves the stream at the year. The integer n
        // before the bias is read just to get past it.
        std::istringstream f(line.substr(6));
        int y, mo, d, h, mi, n;
        double s, bias;
        f >> y >> mo >> d >> h >> mi >> s >> n >> bias;
        // The base is the time from J2000 to the start of the file's day: (59332 - 51544.5) days
        // of 86400 s give 672840000 s. The date fields are read but do not enter the sum, so the
        // result holds for records of that one day.
        const double j2000 = 672840000.0 + h * 3600.0 + mi * 60.0 + s;
        // Stored on the GPS scale, while the tests ask in J2000 seconds and pass the same constant
        // to interpolate_clock as the offset. Adding and subtracting it has to return the exact
        // value, because samples are looked up with ==.
        out.push_back({j2000 + ppp::kGpsSecondsAtJ2000, bias});
    }
    return out;
}

// J2000 seconds of a time of day, on the same base as g08_series. Both must change together if
// another clock file is used, or the lookups by exact time find nothing.
double at(int h, int m, int s = 0) { return 672840000.0 + h * 3600.0 + m * 60.0 + s; }

}  // namespace

// ---- records and texts -----------------------------------------------------

TEST(PppTypes, ErrorTextsAndKinds) {
    // The satellite text is passed through as given: "G7" is not padded to "G07".
    EXPECT_EQ(FloatSolveError::missing_clock("G7").message(),
              "missing PPP ephemeris for satellite G7: satellite clock is unavailable");
    EXPECT_EQ(FloatSolveError::missing_correction("G07", ppp::MissingCorrection::Kind::ReceiverAntennaPcv, "L1")
                  .message(),
              "missing PPP correction for satellite G07: receiver antenna PCV L1");
    // The reason inside the error picks the wording, here "follows the UT1 table coverage" for
    // AfterCoverage, while kind_name depends on the kind of error and not on the reason it
    // carries.
    const FloatSolveError ut1{ppp::float_error::Ut1OutsideCoverage{veldrian_core::astro::time::DegradeReason::AfterCoverage}};
    EXPECT_EQ(ut1.message(), "the ephemeris source refused a PPP satellite state: instant follows the UT1 table coverage");
    EXPECT_EQ(ut1.kind_name(), "ut1_outside_coverage");
    // The three numbers are, in order, observations left out, retained and required. Distinct
    // values make a swap of two of them show in the text.
    const FloatSolveError ssr{ppp::float_error::InsufficientObservationsAfterSsrBiasExclusion{3, 5, 7}};
    EXPECT_EQ(ssr.message(), "PPP SSR bias exclusion left out 3 observations and retained 5; at least 7 are required");
    // A float error inside a fixed error keeps its full text behind the prefix, but kind_name
    // names the outer layer: it answers "float", not the kind of the error within.
    const ppp::FixedSolveError fixed{ppp::fixed_error::Float{
        FloatSolveError::invalid_input("ppp float_solution position_m", "not finite")}};
    EXPECT_EQ(fixed.message(), "PPP float prerequisite failed: invalid PPP input ppp float_solution position_m: not finite");
    EXPECT_EQ(fixed.kind_name(), "float");
    EXPECT_EQ(ppp::FixedSolveError{ppp::fixed_error::MissingFixedAmbiguity{AmbiguityId("a")}}.message(),
              "missing fixed PPP ambiguity a");
    EXPECT_EQ(ppp::float_status_label(ppp::FloatStatus::MaxIterations), "max_iterations");
}

TEST(PppTypes, DebugForms) {
    // The reason is set here and stays set when the kind changes below. The second expectation
    // therefore shows that the debug form prints a reason with the UT1 kind and leaves a stale one
    // out for IncompatibleIod.
    ppp::SsrIfCombinationStatus status{ppp::SsrIfCombinationStatusKind::Ut1OutsideCoverage,
                                       veldrian_core::astro::time::DegradeReason::BeforeCoverage};
    EXPECT_EQ(status.debug(), "Ut1OutsideCoverage(BeforeCoverage)");
    status.kind = ppp::SsrIfCombinationStatusKind::IncompatibleIod;
    EXPECT_EQ(status.debug(), "IncompatibleIod");
    EXPECT_EQ(ppp::SsrTransmitTimeFailure{ppp::transmit_failure::TransmitTimeUnavailable{}}.debug(),
              "TransmitTimeUnavailable");
    // Just the status is searched for in the text, so the form of the record's other fields can
    // change without breaking this test.
    const ppp::SsrTransmitTimeFailure bias{
        ppp::transmit_failure::BiasRecord{12.5, {}, veldrian_core::ssr::SsrBiasStatus::Expired}};
    EXPECT_NE(bias.debug().find("status: Expired"), std::string::npos);
}

TEST(PppTypes, VmfSiteSeries) {
    std::vector<ppp::VmfSample> eight;
    // Eight samples are the most a series may hold. They run from 59332.0 to 59333.75 in quarter
    // days.
    for (int i = 0; i < 8; ++i) eight.push_back({59332.0 + 0.25 * i, 0.0012 + 1e-5 * i, 0.0005});
    EXPECT_TRUE(ppp::VmfSiteSeries::make(eight));
    auto nine = eight;
    // The ninth sample continues the quarter-day spacing with positive coefficients, so the length
    // is the one thing left to refuse.
    nine.push_back({59334.0, 0.0012, 0.0005});
    EXPECT_EQ(ppp::VmfSiteSeries::make(nine).error().display(), "invalid input: vmf site series length 9 exceeds 8");
    EXPECT_EQ(ppp::VmfSiteSeries::make({}).error().display(), "invalid input: vmf site series empty");
    // The same time twice is enough for a refusal, since the times must rise strictly. The
    // coefficients are all positive, so they cannot be the cause.
    const std::vector<ppp::VmfSample> same{{1.0, 1.0, 1.0}, {1.0, 1.0, 1.0}};
    EXPECT_EQ(ppp::VmfSiteSeries::make(same).error().display(),
              "invalid input: vmf site series mjd not strictly increasing");
    const std::vector<ppp::VmfSample> zero{{1.0, 1.0, 0.0}};
    EXPECT_EQ(ppp::VmfSiteSeries::make(zero).error().display(),
              "invalid input: vmf site sample a-coefficient not positive");

    // A lone sample has no neighbour to set a spacing. Its values are returned unchanged a quarter
    // day away, at 100.25, and nothing is returned just past that, at 100.2501.
    const std::vector<ppp::VmfSample> one{{100.0, 2.0, 4.0}};
    auto single = *ppp::VmfSiteSeries::make(one);
    EXPECT_EQ(single.interpolate_checked(100.25), (std::pair{2.0, 4.0}));
    EXPECT_FALSE(single.interpolate_checked(100.2501));

    // Halfway between the samples, at 100.25, the values are 2 + 0.5 * (3 - 2) = 2.5 and 4 + 0.5 *
    // (6 - 4) = 5. Outside the span the nearest end sample is held, not extrapolated, for as far
    // as one spacing of 0.5 day: 101.0 still gives the last sample, and 101.0001 gives nothing.
    const std::vector<ppp::VmfSample> two{{100.0, 2.0, 4.0}, {100.5, 3.0, 6.0}};
    auto series = *ppp::VmfSiteSeries::make(two);
    EXPECT_EQ(series.interpolate_checked(100.5), (std::pair{3.0, 6.0}));
    EXPECT_EQ(series.interpolate_checked(100.25), (std::pair{2.5, 5.0}));
    EXPECT_EQ(series.interpolate_checked(101.0), (std::pair{3.0, 6.0}));
    EXPECT_FALSE(series.interpolate_checked(101.0001));
    EXPECT_EQ(series.interpolate_checked(99.5), (std::pair{2.0, 4.0}));
}

TEST(PppTypes, LookupFromCorrectionTables) {
    veldrian_core::ppp_corrections::PppCorrections tables;
    const auto g07 = *veldrian_core::id::GnssSatelliteId::parse("G07");
    // Two tide rows for epoch 0: the lookup is keyed by epoch, and the later row replaces the
    // earlier one, leaving one entry with {4, 5, 6}.
    tables.tide = {{0, {1.0, 2.0, 3.0}}, {0, {4.0, 5.0, 6.0}}};
    tables.windup_m = {{g07, 3, 0.1}};
    // Even with all six flags set, the SSR code bias and the phase bias stay off and their tables
    // stay empty. Those parts do not come from these tables.
    auto lookup = ppp::PppCorrectionLookup::from_parts(tables, true, true, true, true, true, true);
    ASSERT_EQ(lookup.tide.size(), 1u);
    EXPECT_EQ(lookup.tide.at(0), (ppp::Vec3{4.0, 5.0, 6.0}));
    EXPECT_EQ(lookup.windup_m.at({g07, 3}), 0.1);
    EXPECT_FALSE(lookup.ssr_code_bias_enabled);
    EXPECT_FALSE(lookup.phase_bias_enabled);
    EXPECT_TRUE(lookup.ssr_code_bias_m.empty() && lookup.ssr_code_bias_records.empty());
    EXPECT_FALSE(lookup.ssr_application_report);
    EXPECT_TRUE(lookup.code_bias_enabled);

    veldrian_core::ppp_corrections::PppCorrectionsOptions options;
    // A correction is enabled by its option and not by having data: the tables still hold a tide
    // row, yet tide_enabled comes out false. For the pole tide the presence of an options record
    // is enough, even a default one.
    options.phase_windup = true;
    options.pole_tide = veldrian_core::ppp_corrections::PoleTideOptions{};
    auto from_options = ppp::PppCorrectionLookup::from_options(tables, options);
    EXPECT_TRUE(from_options.windup_enabled && from_options.pole_tide_enabled);
    EXPECT_FALSE(from_options.tide_enabled || from_options.ocean_loading_enabled || from_options.code_bias_enabled);
}

// ---- boundary checks -------------------------------------------------------

TEST(PppChecks, EpochCivilTime) {
    // The Gregorian rule for century years: 1900 is not divisible by 400 and has no 29 February,
    // while 2000 is and has one.
    EXPECT_EQ(refusal(ppp::validate_epoch(epoch(1900, 2, 29))), "invalid PPP input civil datetime: invalid civil date");
    EXPECT_EQ(refusal(ppp::validate_epoch(epoch(2000, 2, 29))), "ok");
    // Second 60 is refused, so an epoch inside a leap second cannot be given in civil time.
    EXPECT_EQ(refusal(ppp::validate_epoch(epoch(2000, 1, 1, 60.0))),
              "invalid PPP input civil datetime: invalid civil time");
    // Finiteness is checked before the date.
    EXPECT_EQ(refusal(ppp::validate_epoch(epoch(2000, 13, 1, kNaN))), "invalid PPP input civil datetime: not finite");
    EXPECT_EQ(refusal(ppp::validate_epoch(epoch(10000, 1, 1))), "invalid PPP input civil datetime: invalid civil date");
    EXPECT_EQ(refusal(ppp::validate_epoch(epoch(-1, 1, 1))), "invalid PPP input civil datetime: invalid civil date");
    auto e = epoch(2000, 1, 1);
    ppp::FloatObservation o;
    // The code is finite, so the infinite phase is what the check must find, and the message has
    // to name that field.
    o.code_m = 2e7;
    o.phase_m = kInf;
    e.observations.push_back(o);
    EXPECT_EQ(refusal(ppp::validate_epoch(e)), "invalid PPP input ppp observation phase_m: not finite");
}

TEST(PppChecks, OptionsAndConfiguration) {
    auto c = config();
    // The cap itself is allowed: 10000 passes and 10001 does not. Zero gets a message of its own,
    // as no iteration at all is a different mistake from too many.
    c.options.max_iterations = 10000;
    EXPECT_EQ(common(c), "ok");
    c.options.max_iterations = 10001;
    EXPECT_EQ(common(c), "invalid PPP solve option max_iterations: exceeds the PPP iteration cap");
    c.options.max_iterations = 0;
    EXPECT_EQ(common(c), "invalid PPP solve option max_iterations: must be positive");
    c = config();
    // Zero and infinity fail for different reasons and give different texts. The same field is
    // used for both, so the value alone selects the message.
    c.options.clock_tolerance_m = 0.0;
    EXPECT_EQ(common(c), "invalid PPP solve option clock_tolerance_m: must be positive");
    c.options.clock_tolerance_m = kInf;
    EXPECT_EQ(common(c), "invalid PPP solve option clock_tolerance_m: must be finite");

    c = config();
    // The lower bound is inclusive. At -90 degrees no satellite can lie under the cutoff, so this
    // value in effect switches it off.
    c.elevation_cutoff_deg = -90.0;
    EXPECT_EQ(common(c), "ok");
    c.elevation_cutoff_deg = -90.5;
    EXPECT_EQ(common(c), "invalid PPP input elevation_cutoff_deg: out of range");

    c = config();
    // The weather values are checked when the troposphere model is on and not before: the same NaN
    // pressure passes here and is refused as soon as enabled is set below.
    c.tropo.enabled = false;
    c.tropo.pressure_hpa = kNaN;
    EXPECT_EQ(common(c), "ok");
    c.tropo.enabled = true;
    EXPECT_EQ(common(c), "invalid PPP input ppp tropo pressure_hpa: not finite");

    c = config();
    // A weight must be strictly positive. Zero is refused, so it cannot be used to switch the
    // phase off.
    c.weights.phase = 0.0;
    EXPECT_EQ(common(c), "invalid PPP input ppp measurement weight phase: not positive");
}

TEST(PppChecks, RangeCorrections) {
    auto c = config();
    // Both frequencies are equal on purpose. The ionosphere-free combination divides by f1^2 -
    // f2^2, which would be zero here, so the pair must differ.
    ppp::ReceiverAntennaOptions antenna{"L1", 1575.42e6, "L2", 1575.42e6, {}};
    c.corrections.receiver_antenna = antenna;
    EXPECT_EQ(common(c), "invalid PPP input ppp receiver antenna frequency pair: must differ");
    antenna.freq2_hz = 1227.6e6;
    // A zenith angle of 180 degrees is the last one accepted. The half degree added further down
    // is the one change that leads to the refusal.
    antenna.frequencies.push_back({"L1", {0.0, 0.0, 0.1}, {{180.0, 0.0, std::nullopt}}});
    c.corrections.receiver_antenna = antenna;
    EXPECT_EQ(common(c), "ok");
    antenna.frequencies[0].pcv_samples[0].zenith_deg = 180.5;
    c.corrections.receiver_antenna = antenna;
    EXPECT_EQ(common(c), "invalid PPP input ppp receiver antenna pcv zenith_deg: out of range");

    c = config();
    ppp::SatelliteClockCorrections clocks;
    // Two clock samples at the same time would leave a zero time step to divide by. The check
    // reports the repeated time as "out of range", the wording it shares with other range errors.
    clocks.series[*veldrian_core::id::GnssSatelliteId::parse("G01")] = {{100.0, 0.0}, {100.0, 0.0}};
    c.corrections.satellite_clock = clocks;
    EXPECT_EQ(common(c), "invalid PPP input ppp satellite clock epoch_s: out of range");

    c = config();
    // Table entries are checked along with the rest of the configuration, so one value that is not
    // finite refuses the whole solve at the boundary, before any model is evaluated.
    c.corrections.ppp.windup_m[{*veldrian_core::id::GnssSatelliteId::parse("G01"), 0}] = kNaN;
    EXPECT_EQ(common(c), "invalid PPP input ppp correction windup_m: not finite");
}

TEST(PppChecks, SolutionChecks) {
    // Three epochs with observations in the first and last, matching the solved indices {0, 2} of
    // sound_solution. The empty middle epoch is needed further down, where a removal names it.
    const std::vector<ppp::FloatEpoch> epochs = [] {
        std::vector<ppp::FloatEpoch> e(3, epoch(2021, 4, 28));
        ppp::FloatObservation o;
        o.code_m = 2e7;
        o.ambiguity_id = AmbiguityId("G07");
        e[0].observations.push_back(o);
        e[2].observations.push_back(o);
        return e;
    }();
    auto s = sound_solution();
    EXPECT_EQ(fixed_refusal(epochs, s), "ok");
    // The second argument is the number of epoch clocks expected. The solution holds two, so 2
    // passes and 3 is reported as a length mismatch.
    EXPECT_EQ(refusal(ppp::validate_float_solution_output(s, 2)), "ok");
    EXPECT_EQ(refusal(ppp::validate_float_solution_output(s, 3)), "invalid PPP clock vector length: expected 3, got 2");

    // A repeated index, a descending pair and an index past the end, since three epochs allow 0 to
    // 2. Each list keeps two entries so that its length still matches the two clocks and the order
    // or range is what gets refused.
    for (const std::vector<std::uint64_t>& bad : {std::vector<std::uint64_t>{0, 0}, {1, 0}, {0, 3}}) {
        auto t = s;
        t.solved_epoch_indices = bad;
        EXPECT_EQ(fixed_refusal(epochs, t),
                  "PPP float prerequisite failed: invalid PPP input ppp solution solved_epoch_indices: must be "
                  "ascending distinct input epoch indices");
    }

    auto t = s;
    t.position_m[1] = kNaN;
    EXPECT_EQ(fixed_refusal(epochs, t),
              "PPP float prerequisite failed: invalid PPP input ppp float_solution position_m: not finite");

    t = s;
    // The formal covariance comes from the geometry alone, so a zero variance there cannot be
    // right. The scaled one can be zero, because it shrinks to nothing with a perfect fit, as
    // PosteriorVarianceAndCovariance shows.
    t.formal_position_covariance_enu_m2[2][2] = 0.0;
    EXPECT_EQ(refusal(ppp::validate_float_solution_output(t, 2)),
              "invalid PPP input ppp float_solution formal_position_covariance: not positive");
    t = s;  // the scaled covariance may be zero
    EXPECT_EQ(refusal(ppp::validate_float_solution_output(t, 2)), "ok");
    // One off-diagonal element is set and its mirror [1][0] is not, so the matrix is no longer
    // symmetric. A difference of 2e-10 is refused and 0.5e-10 is let through as rounding; the
    // tolerance lies between them.
    t.position_covariance_enu_m2[0][1] = 2e-10;
    EXPECT_EQ(refusal(ppp::validate_float_solution_output(t, 2)),
              "invalid PPP input ppp float_solution position_covariance: enu_m2");
    t.position_covariance_enu_m2[0][1] = 0.5e-10;
    EXPECT_EQ(refusal(ppp::validate_float_solution_output(t, 2)), "ok");

    t = s;
    // Both gradients and one covariance are set, and the group still counts as incomplete. Code
    // that fills in gradients has to supply every member of the group or none.
    t.tropo_gradient_north_m = 0.0;
    t.tropo_gradient_east_m = 0.0;
    t.tropo_gradient_covariance_m2 = ppp::Mat2{{{1.0, 0.0}, {0.0, 1.0}}};
    EXPECT_EQ(refusal(ppp::validate_float_solution_output(t, 2)),
              "invalid PPP input ppp float_solution tropo gradients: must be all present or all absent");

    t = s;
    // The limit of 0.99 is inclusive and equals the cap that the estimator applies, see
    // CapsTheCorrelation, so a capped estimate still passes this check.
    t.temporal_correlation.lag1_autocorrelation = 0.99;
    EXPECT_EQ(refusal(ppp::validate_float_solution_output(t, 2)), "ok");
    t.temporal_correlation.lag1_autocorrelation = 0.991;
    EXPECT_EQ(refusal(ppp::validate_float_solution_output(t, 2)),
              "invalid PPP input ppp float_solution temporal_correlation: lag1_autocorrelation");
    t = s;
    // The inflation factor cannot be below 1. The estimator reports exactly 1 when it finds no
    // correlation, which is the smallest value accepted.
    t.temporal_correlation.variance_inflation_factor = 0.999;
    EXPECT_EQ(refusal(ppp::validate_float_solution_output(t, 2)),
              "invalid PPP input ppp float_solution temporal_correlation: variance_inflation_factor");

    t = s;
    // Epoch 1 exists and G07 occurs in other epochs, but epoch 1 has no observation of it. Epoch
    // and ambiguity must match as a pair, as they do for epoch 2 below.
    t.residual_screen_removals = {{1, AmbiguityId("G07")}};
    EXPECT_EQ(fixed_refusal(epochs, t),
              "PPP float prerequisite failed: invalid PPP input ppp float_solution residual_screen_removals: must "
              "name observations of the input epochs");
    t.residual_screen_removals = {{2, AmbiguityId("G07")}};
    EXPECT_EQ(fixed_refusal(epochs, t), "ok");
}

TEST(PppChecks, RmsStateAndShortfall) {
    // No residuals give 0 and not the NaN of a division 0 / 0.
    EXPECT_EQ(ppp::weighted_rms({}), 0.0);
    // Code and phase count as two samples of one observation: with unit weights, (3^2 + 4^2) / 2 =
    // 12.5 under the root.
    const std::vector<ppp::FloatResidual> one{{0, "G01", AmbiguityId("G01"), 3.0, 4.0, 1.0, 1.0}};
    EXPECT_EQ(ppp::weighted_rms(one), std::sqrt(12.5));

    ppp::FloatSolution s = sound_solution();
    ppp::FloatState fallback;
    // The sound solution has neither a zenith delay nor ionosphere terms, so these two must come
    // from the fallback state. The clocks are in the solution and are taken from there.
    fallback.ztd_m = 0.5;
    fallback.residual_ionosphere_m[AmbiguityId("a")] = 1.0;
    auto state = ppp::state_from_solution(s, fallback);
    EXPECT_EQ(state.ztd_m, 0.5);
    EXPECT_EQ(state.residual_ionosphere_m, fallback.residual_ionosphere_m);
    EXPECT_EQ(state.clocks_m, s.epoch_clocks_m);

    // Three satellites give a shortfall however many observations they have.
    std::vector<ppp::FloatEpoch> epochs(20, epoch(2021, 4, 28));
    // Twenty epochs of three satellites make 60 observations, far more than the 14 that the
    // unknowns call for. The shortfall is reported all the same, so its two numbers do not by
    // themselves explain the refusal.
    for (auto& e : epochs) {
        for (const char* sat : {"G01", "G02", "G03"}) {
            ppp::FloatObservation o;
            o.satellite = *veldrian_core::id::GnssSatelliteId::parse(sat);
            o.ambiguity_id = AmbiguityId(sat);
            e.observations.push_back(o);
        }
    }
    ppp::TroposphereOptions tropo;
    auto shortfall = ppp::observation_shortfall(epochs, tropo, false);
    ASSERT_TRUE(shortfall);
    EXPECT_EQ(shortfall->first, 60u);
    EXPECT_EQ(shortfall->second, 14u);  // (3 + 20 + 3 + 1) / 2 rounded up
}

namespace {

// The context holds pointers into the configuration, not copies. The configuration must outlive
// it, so never pass a temporary, and a later change to the configuration is seen through an
// existing context. EnabledCorrectionWithoutEntryIsMissing depends on that.
ppp::ModelContext model_context(const ppp::FloatSolveConfig& c) {
    return {&ppp_synthetic::grg_source(), &c.tropo, &c.weights, &c.corrections, false, {}, nullptr};
}

// An observation with just a satellite and a code range; phase and ambiguity id keep their
// defaults. The tests that use it compare two models of this same observation or look for a
// refusal, so the residuals themselves need not be small.
ppp::FloatObservation g19() {
    ppp::FloatObservation o;
    o.satellite_id = "G19";
    o.satellite = *veldrian_core::id::GnssSatelliteId::parse("G19");
    o.code_m = 2.1e7;
    return o;
}

}  // namespace

TEST(PppRows, UnplacedObservations) {
    std::vector<ppp::FloatEpoch> epochs(2, epoch(2021, 4, 28));
    ppp::FloatObservation o;
    o.satellite_id = "G01";
    // Both signed zeros count as "no code", because -0.0 == 0.0. NaN compares unequal to zero, so
    // it is kept and must be caught by a check for finite values instead.
    for (double code : {-0.0, kNaN, 2e7, 0.0}) {
        o.code_m = code;
        epochs[0].observations.push_back(o);
    }
    // The second epoch gets one observation with a zero code and nothing else, so the filter
    // empties it.
    epochs[1].observations.push_back(epochs[0].observations[0]);
    // The 5 is added to the position in the list, so the left-out records name epochs 5 and 6. Two
    // come from the first epoch and one from the second.
    auto filtered = ppp::leave_out_unplaced_observations(epochs, 5);
    ASSERT_EQ(filtered.left_out.size(), 3u);
    EXPECT_EQ(filtered.left_out[0].epoch_index, 5u);
    EXPECT_EQ(filtered.left_out[2].epoch_index, 6u);
    // The filter keeps an emptied epoch in its place, so positions still match the input. Removing
    // it is a separate step, drop_empty_epochs, whose input_indices count from 0 in the list it
    // was given and know nothing of the offset 5.
    ASSERT_EQ(filtered.epochs.size(), 2u);
    ASSERT_EQ(filtered.epochs[0].observations.size(), 2u);
    EXPECT_TRUE(std::isnan(filtered.epochs[0].observations[0].code_m));
    EXPECT_TRUE(filtered.epochs[1].observations.empty());
    auto kept = ppp::drop_empty_epochs(filtered.epochs);
    EXPECT_EQ(kept.input_indices, std::vector<std::uint64_t>{0});
}

// ---- clock interpolation ---------------------------------------------------

TEST(PppClock, InterpolationOnTheGrgSeries) {
    const auto series = g08_series();
    ASSERT_GE(series.size(), 40u);
    const double offset = ppp::kGpsSecondsAtJ2000;
    // The series stops at 18:10 and starts again at 19:55: no straight line
    // across the gap.
    EXPECT_FALSE(ppp::interpolate_clock(series, offset, at(19, 0)));
    EXPECT_FALSE(ppp::interpolate_clock(series, offset, at(19, 30)));
    // Looks a sample up by its exact time. A missing one gives NaN, which equals nothing, so a
    // wrong time in a test fails and cannot pass by accident.
    const auto sample = [&](double t) {
        for (const auto& s : series) {
            if (s.epoch_s - offset == t) return s.bias_s;
        }
        return kNaN;
    };
    // Written in the order a + (15 * (b - a)) / 30 on purpose: the results are compared with
    // EXPECT_EQ to the last bit, and another order of the same arithmetic could round differently.
    const auto midway = [&](double a, double b) { return sample(a) + ((15.0 * (sample(b) - sample(a))) / 30.0); };
    EXPECT_EQ(ppp::interpolate_clock(series, offset, at(18, 5, 15)), midway(at(18, 5), at(18, 5, 30)));
    EXPECT_EQ(ppp::interpolate_clock(series, offset, at(19, 56, 15)), midway(at(19, 56), at(19, 56, 30)));
    EXPECT_EQ(ppp::interpolate_clock(series, offset, at(18, 5)), sample(at(18, 5)));

    // One missing sample is bridged.
    auto holed = series;
    // Takes out the sample at 18:05, which leaves its neighbours 60 s apart in a 30 s series. A
    // step of twice the usual spacing is still interpolated, unlike the long break tested above.
    std::erase_if(holed, [&](const auto& s) { return s.epoch_s - offset == at(18, 5); });
    const double bridged = sample(at(18, 4, 30)) + ((30.0 * (sample(at(18, 5, 30)) - sample(at(18, 4, 30)))) / 60.0);
    EXPECT_EQ(ppp::interpolate_clock(holed, offset, at(18, 5)), bridged);
}

TEST(PppClock, ExtrapolationReachesOneSpacing) {
    // Spacing is 10 s and the slopes differ at the two ends. At 90 the first pair gives 1 - 10 *
    // 0.1 = 0, and at 130 the last pair gives 4 + 10 * 0.2 = 6. At 85, more than one spacing
    // before the first sample, there is no result.
    const std::vector<ppp::ClockSample> s{{100.0, 1.0}, {110.0, 2.0}, {120.0, 4.0}};
    EXPECT_EQ(ppp::interpolate_clock(s, 0.0, 110.0), 2.0);
    EXPECT_EQ(ppp::interpolate_clock(s, 0.0, 90.0), 0.0);
    EXPECT_FALSE(ppp::interpolate_clock(s, 0.0, 85.0));
    EXPECT_EQ(ppp::interpolate_clock(s, 0.0, 130.0), 6.0);
    EXPECT_FALSE(ppp::interpolate_clock(s, 0.0, kNaN));
    EXPECT_FALSE(ppp::interpolate_clock({}, 0.0, 100.0));
    // Two samples interpolate whatever their spacing.
    const std::vector<ppp::ClockSample> two{{0.0, 0.0}, {1000.0, 10.0}};
    EXPECT_EQ(ppp::interpolate_clock(two, 0.0, 500.0), 5.0);
}

TEST(PppClock, TheModelRefusesAClockInsideTheGap) {
    auto c = config();
    ppp::SatelliteClockCorrections table;
    const auto g08 = *veldrian_core::id::GnssSatelliteId::parse("G08");
    // With a table set, the model takes the clock from it. When interpolation gives nothing inside
    // the gap, the model returns a missing-clock error naming the satellite and does not turn to
    // the clock of the ephemeris source.
    table.series[g08] = g08_series();
    c.corrections.satellite_clock = table;
    const auto state = ppp_synthetic::truth(1);
    const auto context = model_context(c);
    ppp::FloatObservation o;
    o.satellite_id = "G08";
    o.ambiguity_id = AmbiguityId("G08");
    o.satellite = g08;
    o.code_m = 2.2e7;
    auto e = ppp_synthetic::epoch_at(1800.0);  // 19:30
    auto refused = ppp::undifferenced_model(context, e, 0, o, state, 0.0);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "missing PPP ephemeris for satellite G08: satellite clock is unavailable");
    e = ppp_synthetic::epoch_at(3360.0);  // 19:56
    EXPECT_TRUE(ppp::undifferenced_model(context, e, 0, o, state, 0.0));
}

// ---- model interpolations --------------------------------------------------

TEST(PppModel, SampleAndAzimuthInterpolation) {
    // The points are given in descending order, so the function has to sort them before it
    // interpolates. Outside the points it holds the end value and does not extend the line: 20
    // gives 1.0, and -5 in the line below gives 3.0.
    EXPECT_EQ(ppp::interpolate_samples({{10.0, 1.0}, {0.0, 0.0}}, 5.0), 0.5);
    EXPECT_EQ(ppp::interpolate_samples({{0.0, 0.0}, {10.0, 1.0}}, 20.0), 1.0);
    EXPECT_EQ(ppp::interpolate_samples({{0.0, 3.0}, {10.0, 1.0}}, -5.0), 3.0);
    // Equal abscissae keep their order: the later is the one at or below.
    EXPECT_EQ(ppp::interpolate_samples({{10.0, 0.0}, {5.0, 7.0}, {5.0, 9.0}, {0.0, 0.0}}, 5.0), 9.0);
    // Approached from below, the earlier of the two points at 5 is the neighbour above: halfway
    // from 0 to 7 is 3.5. With the later point it would be 4.5.
    EXPECT_EQ(ppp::interpolate_samples({{10.0, 0.0}, {5.0, 7.0}, {5.0, 9.0}, {0.0, 0.0}}, 2.5), 3.5);
    EXPECT_FALSE(ppp::interpolate_samples({}, 1.0));
    EXPECT_FALSE(ppp::interpolate_samples({{0.0, 0.0}}, kNaN));

    // A sample is zenith angle, variation and azimuth. With a single azimuth row there is nothing
    // to interpolate between, so that row serves all directions: 30 / 90 * 9 = 3.
    const std::vector<ppp::PcvSample> one_row{{0.0, 0.0, 45.0}, {90.0, 9.0, 45.0}};
    for (double az : {0.0, 45.0, 200.0}) EXPECT_EQ(ppp::pcv(one_row, 30.0, az), 3.0);
    // The rows at 350 and 10 degrees are neighbours across north, 20 degrees apart. Azimuth 5 lies
    // 15 degrees past the first, so 1 + (15 / 20) * 2 = 2.5, and azimuth 0 lies halfway at 2.0.
    const std::vector<ppp::PcvSample> wrap{{0.0, 1.0, 350.0}, {90.0, 1.0, 350.0}, {0.0, 3.0, 10.0}, {90.0, 3.0, 10.0}};
    EXPECT_DOUBLE_EQ(*ppp::pcv(wrap, 30.0, 5.0), 2.5);
    EXPECT_DOUBLE_EQ(*ppp::pcv(wrap, 30.0, 0.0), 2.0);
    // Samples without an azimuth are ignored beside azimuth rows.
    const std::vector<ppp::PcvSample> mixed{{0.0, 100.0, std::nullopt}, {0.0, 1.0, 90.0}};
    EXPECT_EQ(ppp::pcv(mixed, 0.0, 90.0), 1.0);
}

TEST(PppModel, ATableWithoutTheSatelliteRefusesEvenWithAnEphemerisClock) {
    auto c = config();
    // A table without any series is still a table. Setting it hands the clock over to it
    // completely, so a satellite it does not list is refused although the ephemeris source is
    // there.
    c.corrections.satellite_clock = ppp::SatelliteClockCorrections{};
    const auto state = ppp_synthetic::truth(1);
    auto refused = ppp::undifferenced_model(model_context(c), ppp_synthetic::epoch_at(0.0), 0, g19(), state, 0.0);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "missing PPP ephemeris for satellite G19: satellite clock is unavailable");
}

TEST(PppModel, VmfMappingNeedsItsSeriesToCoverTheEpoch) {
    auto c = config();
    c.tropo.estimate_ztd = true;
    const auto state = ppp_synthetic::truth(1);
    // Evaluated before the VMF samples are set below, because their presence alone switches the
    // mapping; there is no separate flag for it.
    const auto niell = ppp::undifferenced_model(model_context(c), ppp_synthetic::epoch_at(0.0), 0, g19(), state, 0.0);
    // 2021-04-28 is MJD 59332.
    const std::vector<ppp::VmfSample> covering{{59332.0, 0.00121, 0.00056}, {59332.25, 0.00121, 0.00056},
                                               {59332.5, 0.00122, 0.00057}, {59332.75, 0.00122, 0.00057},
                                               {59333.0, 0.00122, 0.00057}};
    c.tropo.vmf1_samples = *ppp::VmfSiteSeries::make(covering);
    EXPECT_EQ(c.tropo.mapping_name(), "vmf1");
    const auto vmf = ppp::undifferenced_model(model_context(c), ppp_synthetic::epoch_at(0.0), 0, g19(), state, 0.0);
    ASSERT_TRUE(niell && vmf);
    // G19 is near the zenith: both mappings are close to 1 but not the same.
    EXPECT_NEAR(vmf->ztd_mapping, niell->ztd_mapping, 0.01);
    EXPECT_NE(vmf->ztd_mapping, niell->ztd_mapping);
    // This series ends hundreds of days before the epoch. Holding the end sample reaches no
    // further than one spacing, so nothing covers the epoch, and the model refuses instead of
    // going back to the other mapping without notice.
    const std::vector<ppp::VmfSample> earlier{{59000.0, 0.0012, 0.0005}, {59000.25, 0.0012, 0.0005}};
    c.tropo.vmf1_samples = *ppp::VmfSiteSeries::make(earlier);
    const auto refused = ppp::undifferenced_model(model_context(c), ppp_synthetic::epoch_at(0.0), 0, g19(), state, 0.0);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(),
              "invalid PPP input ppp tropo vmf epoch: epoch is outside the VMF site-coefficient series span");
}

TEST(PppModel, ReceiverAntennaOffsetsTheModelledRange) {
    auto c = config();
    const auto state = ppp_synthetic::truth(1);
    const auto bare = ppp::undifferenced_model(model_context(c), ppp_synthetic::epoch_at(0.0), 0, g19(), state, 0.0);
    ppp::ReceiverAntennaOptions antenna{"L1", 1575.42e6, "L2", 1227.60e6, {}};
    // The variation is zero from zenith to horizon, so any change in the range comes from the
    // offset alone.
    const std::vector<ppp::PcvSample> flat{{0.0, 0.0, std::nullopt}, {90.0, 0.0, std::nullopt}};
    // The options name two frequencies but calibrate one. The combination needs both, so the model
    // refuses and names the label it could not find.
    antenna.frequencies = {{"L1", {0.0, 0.0, 0.1}, flat}};
    c.corrections.receiver_antenna = antenna;
    auto missing = ppp::undifferenced_model(model_context(c), ppp_synthetic::epoch_at(0.0), 0, g19(), state, 0.0);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "missing PPP correction for satellite G19: receiver antenna frequency L2");
    // With equal offsets the ionosphere-free combination keeps them at full size, because its
    // factors sum to 1: about 2.546 * 0.1 - 1.546 * 0.1 = 0.1 m.
    antenna.frequencies.push_back({"L2", {0.0, 0.0, 0.1}, flat});
    c.corrections.receiver_antenna = antenna;
    const auto offset = ppp::undifferenced_model(model_context(c), ppp_synthetic::epoch_at(0.0), 0, g19(), state, 0.0);
    ASSERT_TRUE(bare && offset);
    // The same 10 cm up on both frequencies: the combination moves the
    // modelled range by 10 cm times the sine of the elevation (G19 near 85
    // degrees), shortening it.
    const double shift = offset->code_prefit_m - bare->code_prefit_m;
    // The prefit is observed minus modelled, so a shorter modelled range makes it larger and the
    // shift is positive, 0.1 * sin(85.3 deg) = 0.0997 m. Near the zenith the sine is so flat that
    // the tolerance of 2e-4 allows the elevation to be off by about a degree.
    EXPECT_NEAR(shift, 0.1 * std::sin(85.3 * 3.141592653589793 / 180.0), 2e-4);
    EXPECT_NEAR(offset->phase_prefit_m - bare->phase_prefit_m, shift, 1e-9);
}

// A variation of -d cos(zenith) is the pattern an offset of d up draws on
// the range (ANTEX: the offset shortens the range to the mean phase centre
// by its projection, the variation lengthens it), so the two calibrations
// model the same range; with the variation's sign turned they would stand
// 2d sin(elevation) apart.
TEST(PppModel, ReceiverAntennaVariationLengthensTheRangeAsTheOffsetShortensIt) {
    auto c = config();
    const auto state = ppp_synthetic::truth(1);
    ppp::ReceiverAntennaOptions offset{"L1", 1575.42e6, "L2", 1227.60e6, {}};
    const std::vector<ppp::PcvSample> flat{{0.0, 0.0, std::nullopt}, {90.0, 0.0, std::nullopt}};
    offset.frequencies = {{"L1", {0.0, 0.0, 0.1}, flat}, {"L2", {0.0, 0.0, 0.1}, flat}};
    std::vector<ppp::PcvSample> drawn;
    // Nineteen samples from 0 to 90 degrees. The variation is -0.1 m at the zenith and fades to
    // zero at the horizon, like the projection of a vertical offset.
    for (int z = 0; z <= 90; z += 5) drawn.push_back({double(z), -0.1 * std::cos(z * 3.141592653589793 / 180.0), std::nullopt});
    ppp::ReceiverAntennaOptions variation{"L1", 1575.42e6, "L2", 1227.60e6, {}};
    variation.frequencies = {{"L1", {0.0, 0.0, 0.0}, drawn}, {"L2", {0.0, 0.0, 0.0}, drawn}};
    c.corrections.receiver_antenna = offset;
    const auto by_offset = ppp::undifferenced_model(model_context(c), ppp_synthetic::epoch_at(0.0), 0, g19(), state, 0.0);
    c.corrections.receiver_antenna = variation;
    const auto by_variation =
        ppp::undifferenced_model(model_context(c), ppp_synthetic::epoch_at(0.0), 0, g19(), state, 0.0);
    ASSERT_TRUE(by_offset && by_variation);
    // Linear interpolation of the cosine over 5-degree steps: under 0.1 mm.
    EXPECT_NEAR(by_variation->code_prefit_m, by_offset->code_prefit_m, 1e-4);
    EXPECT_NEAR(by_variation->phase_prefit_m, by_offset->phase_prefit_m, 1e-4);
}

TEST(PppModel, EnabledCorrectionWithoutEntryIsMissing) {
    auto c = config();
    // Enabled with no entry for epoch 0. The model must not treat the absent value as zero, since
    // that would leave the correction out without a word.
    c.corrections.ppp.tide_enabled = true;
    const auto state = ppp_synthetic::truth(1);
    const auto context = model_context(c);
    const auto o = g19();
    auto refused = ppp::undifferenced_model(context, ppp_synthetic::epoch_at(0.0), 0, o, state, 0.0);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "missing PPP correction for satellite G19: solid Earth tide correction");
    // An entry of zero is enough: what counts is that the epoch has one, not its size. The entry
    // goes into c after the context was built and is seen there because the context points to it.
    c.corrections.ppp.tide[0] = {0.0, 0.0, 0.0};
    auto model = ppp::undifferenced_model(context, ppp_synthetic::epoch_at(0.0), 0, o, state, 0.0);
    ASSERT_TRUE(model) << model.error().message();
    // One clock too few for the epoch position.
    auto short_clock = ppp::undifferenced_model(context, ppp_synthetic::epoch_at(0.0), 1, o, state, 0.0);
    // Epoch position 1 needs clocks 0 and 1, so two are expected, while the state was made for one
    // epoch.
    EXPECT_EQ(short_clock.error().message(), "invalid PPP clock vector length: expected 2, got 1");
}

// ---- normal equations ------------------------------------------------------

namespace {

ppp::ResidualRow row(std::vector<double> design, double y, double w = 1.0) { return {std::move(design), y, w}; }

// Three position unknowns and two epoch clocks.
std::vector<ppp::ResidualRow> small_rows() {
    // Columns are x, y, z, clock 0 and clock 1. Each row has a 1 in exactly one clock column,
    // which is what lets the clocks be eliminated epoch by epoch. The prefit 6.5 does not fit 1 +
    // 2 + 3, so the system has no exact solution and the comparison is a true least-squares one.
    return {row({1, 0, 0, 1, 0}, 1.0), row({0, 1, 0, 1, 0}, 2.0), row({0, 0, 1, 1, 0}, 3.0),
            row({1, 1, 1, 1, 0}, 6.5), row({1, 0, 0, 0, 1}, 1.0), row({0, 1, 0, 0, 1}, 2.0),
            row({0, 0, 1, 0, 1}, 3.0), row({1, -1, 1, 0, 1}, 2.0)};
}

}  // namespace

TEST(PppNormal, ClockReductionMatchesTheFullSolve) {
    // The first number is the count of epoch clocks. The zeros mean no further unknowns, so the
    // rows have 3 + 2 = 5 columns.
    const ppp::ColumnLayout layout{2, 0, 0, 0, 0};
    auto x = ppp::solve_normal_equations(small_rows(), layout);
    ASSERT_TRUE(x);
    // The full normal equations of the same rows, solved directly.
    veldrian_core::astro::math::linear::RowMatrix n(5, std::vector<double>(5, 0.0));
    std::vector<double> b(5, 0.0);
    for (const auto& r : small_rows()) {
        for (int i = 0; i < 5; ++i) {
            // The weight is left out of these sums, which is right just because row() gives these
            // rows the default weight of 1. Rows with other weights would need it here too.
            b[i] += r.design[i] * r.prefit_m;
            for (int j = 0; j < 5; ++j) n[i][j] += r.design[i] * r.design[j];
        }
    }
    auto direct = veldrian_core::astro::math::linear::solve_linear_last_tie(n, b);
    ASSERT_TRUE(direct);
    for (int i = 0; i < 5; ++i) EXPECT_NEAR((*x)[i], (*direct)[i], 1e-12);
}

TEST(PppNormal, Refusals) {
    // An epoch without rows has no clock to eliminate.
    EXPECT_FALSE(ppp::solve_normal_equations(small_rows(), ppp::ColumnLayout{3, 0, 0, 0, 0}));
    auto rows = small_rows();
    // Widens the rows to six columns for three clocks. The first row is then replaced by one that
    // carries clocks 0 and 1 together, so it belongs to no single epoch, and the last clock column
    // stays empty. The solve passes the failed reduction on as singular geometry.
    for (auto& r : rows) r.design.push_back(0.0);
    rows[0].design = {1, 0, 0, 1, 1, 0};
    EXPECT_FALSE(ppp::reduced_normal_equations(rows, ppp::ColumnLayout{3, 0, 0, 0, 0}));
    EXPECT_EQ(ppp::solve_normal_equations(rows, ppp::ColumnLayout{3, 0, 0, 0, 0}).error().message(),
              "PPP float geometry is singular");
}

TEST(PppNormal, PosteriorVarianceAndCovariance) {
    const ppp::ColumnLayout layout{2, 0, 0, 0, 0};
    auto rows = small_rows();
    // Five rows for five unknowns leave no redundancy, so there is nothing to estimate a variance
    // from and no factor is returned.
    rows.resize(5);
    EXPECT_FALSE(ppp::posterior_variance_factor(rows, layout));
    // One row more gives a redundancy of 1. The weight multiplies the prefit before squaring: 1 +
    // 4 + 9 + 42.25 + 1 + (0.5 * 2)^2 = 58.25, divided by 6 - 5. Weighting the square instead
    // would give 59.25.
    rows.push_back(row({0, 0, 0, 0, 1}, 2.0, 0.5));
    EXPECT_EQ(*ppp::posterior_variance_factor(rows, layout), 58.25);

    // A perfect fit: zero scaled covariances beside the formal ones.
    std::vector<ppp::ResidualRow> exact;
    for (const auto& r : small_rows()) exact.push_back(row(r.design, 0.0));
    auto cov = ppp::ppp_position_covariance(exact, layout, ppp_synthetic::kSlac);
    ASSERT_TRUE(cov);
    EXPECT_EQ(cov->posterior_variance_factor, 0.0);
    EXPECT_GT(cov->formal_ecef_m2[0][0], 0.0);
    EXPECT_EQ(cov->ecef_m2[0][0], 0.0);
    EXPECT_FALSE(cov->gradient_m2);
    // Turning a covariance from the earth-fixed to the local frame is a rotation, and a rotation
    // keeps the sum of the diagonal. This checks the rotation without repeating it.
    EXPECT_NEAR(cov->formal_enu_m2[0][0] + cov->formal_enu_m2[1][1] + cov->formal_enu_m2[2][2],
                cov->formal_ecef_m2[0][0] + cov->formal_ecef_m2[1][1] + cov->formal_ecef_m2[2][2], 1e-12);
}

TEST(PppNormal, CovarianceBlockIsTheInverseBlock) {
    const veldrian_core::astro::math::linear::RowMatrix n{{4, 1, 0}, {1, 3, 1}, {0, 1, 2}};
    auto inverse = veldrian_core::astro::math::linear::invert_matrix_last_tie(n);
    // Start 1 and size 2 select the lower right block of the inverse, which is not the inverse of
    // that block: its first element is 8 / 18 = 0.444, while inverting {{3, 1}, {1, 2}} alone
    // would give 0.4.
    auto block = ppp::covariance_block_from_normal(n, 1, 2);
    ASSERT_TRUE(inverse && block);
    for (int i = 0; i < 2; ++i) {
        for (int j = 0; j < 2; ++j) EXPECT_NEAR((*block)[i][j], (*inverse)[i + 1][j + 1], 1e-14);
    }
    // A block of two starting at 2 would run past the third row, and a block of size zero has no
    // content. Both return nothing.
    EXPECT_FALSE(ppp::covariance_block_from_normal(n, 2, 2));
    EXPECT_FALSE(ppp::covariance_block_from_normal(n, 0, 0));
}

// ---- temporal correlation --------------------------------------------------

namespace {

// Code residuals of one satellite and one ambiguity, at epoch indices first, first + step and so
// on. The phases are NaN so that they drop out and the code values alone decide the result.
std::vector<ppp::FloatResidual> series(const std::vector<double>& code, std::uint64_t first = 0, std::uint64_t step = 1) {
    std::vector<ppp::FloatResidual> out;
    for (std::size_t k = 0; k < code.size(); ++k) {
        out.push_back({first + k * step, "G01", AmbiguityId("G01"), code[k], kNaN, 1.0, 1.0});
    }
    return out;
}

std::vector<ppp::FloatEpoch> spaced(std::size_t n, double step) {
    std::vector<ppp::FloatEpoch> out;
    for (std::size_t k = 0; k < n; ++k) out.push_back(ppp_synthetic::epoch_at(step * static_cast<double>(k)));
    return out;
}

}  // namespace

TEST(PppTemporal, Summary) {
    // NaN phases are not counted; a smooth series is strongly correlated.
    const auto smooth = series({1.0, 2.0, 3.0, 4.0, 5.0, 4.0, 3.0, 2.0});
    // Gives the input index of each solved epoch. Here they are the same; further down a skipped
    // index shows why the spacing cannot be judged from receive times alone.
    const std::vector<std::uint64_t> map{0, 1, 2, 3, 4, 5, 6, 7};
    auto t = ppp::estimate_temporal_correlation(smooth, spaced(8, 30.0), map);
    EXPECT_EQ(t.nominal_sample_count, 8u);
    EXPECT_GT(t.lag1_autocorrelation, 0.0);
    EXPECT_GT(t.variance_inflation_factor, 1.0);
    EXPECT_EQ(t.arcs_used, 1u);
    ASSERT_TRUE(t.decorrelation_time_s);
    EXPECT_EQ(*t.decorrelation_time_s, 30.0 * t.decorrelation_time_epochs);
    EXPECT_DOUBLE_EQ(t.effective_sample_count, 8.0 / t.variance_inflation_factor);

    // Alternating residuals: negative raw correlation, reported as none.
    auto alternating = ppp::estimate_temporal_correlation(series({1, -1, 1, -1, 1, -1}), {}, {});
    EXPECT_EQ(alternating.lag1_autocorrelation, 0.0);
    EXPECT_EQ(alternating.variance_inflation_factor, 1.0);
    EXPECT_EQ(alternating.decorrelation_time_epochs, 0.0);
    // Without epochs there is no spacing in seconds, so the time is given in epochs and the value
    // in seconds is left empty.
    EXPECT_FALSE(alternating.decorrelation_time_s);

    // A jump of two epoch indices splits the arcs; two-sample arcs never count.
    auto split = ppp::estimate_temporal_correlation(series({1, 2, 3, 4}, 0, 2), {}, {});
    EXPECT_EQ(split.arcs_used, 0u);
    // The nominal count covers all finite residuals, including those in arcs too short to be used.
    EXPECT_EQ(split.nominal_sample_count, 4u);
    // A constant arc is not used.
    EXPECT_EQ(ppp::estimate_temporal_correlation(series({2, 2, 2, 2}), {}, {}).arcs_used, 0u);
    // Nothing at all.
    auto empty = ppp::estimate_temporal_correlation({}, {}, {});
    // With no data the factor is the neutral 1, so scaling a covariance by it changes nothing.
    EXPECT_EQ(empty.variance_inflation_factor, 1.0);
    EXPECT_EQ(empty.effective_sample_count, 0.0);

    // 30 s spacing with one index skipped is still uniform.
    auto epochs = spaced(3, 30.0);
    // The times become 0, 30 and 90 s with indices 0, 1 and 3. The last step is 60 s over two
    // indices, again 30 s per index.
    epochs[2].t_rx_j2000_s += 30.0;
    auto skipped = ppp::estimate_temporal_correlation(smooth, epochs, std::vector<std::uint64_t>{0, 1, 3});
    ASSERT_TRUE(skipped.decorrelation_time_s);
    EXPECT_EQ(*skipped.decorrelation_time_s, 30.0 * skipped.decorrelation_time_epochs);
    // Receive times that go back are not uniform.
    std::swap(epochs[0].t_rx_j2000_s, epochs[1].t_rx_j2000_s);
    EXPECT_FALSE(ppp::estimate_temporal_correlation(smooth, epochs, std::vector<std::uint64_t>{0, 1, 3})
                     .decorrelation_time_s);
}

TEST(PppTemporal, CapsTheCorrelation) {
    std::vector<double> ramp;
    // The length matters: the usual estimator gives a ramp of n samples about 1 - 3 / n, here
    // 0.9925 and just above the cap. A much shorter ramp would stay below it and not test the cap.
    for (int k = 0; k < 400; ++k) ramp.push_back(static_cast<double>(k));
    auto t = ppp::estimate_temporal_correlation(series(ramp), {}, {});
    EXPECT_EQ(t.lag1_autocorrelation, 0.99);
    // Agrees with -1 / ln(0.99) = 99.499. The cap keeps this finite, as the expression grows
    // without bound when the correlation nears 1.
    EXPECT_NEAR(t.decorrelation_time_epochs, 99.5, 0.01);
}

// ---- range rate ------------------------------------------------------------

TEST(PppVelocity, RangeRate) {
    // A point is position, velocity and clock rate in metres per second. The satellite moves at
    // right angles to the line of sight, so its 3000 m/s add nothing to the range rate.
    const ppp::KinematicPoint sat{{2.0e7, 0.0, 0.0}, {0.0, 3000.0, 10.0}, 0.5};
    const ppp::KinematicPoint rx{{6.4e6, 0.0, 0.0}, {-1.0, 0.0, 0.0}, 2.0};
    auto r = ppp::predict_range_rate_m_s(sat, rx);
    ASSERT_TRUE(r);
    EXPECT_NEAR(r->line_of_sight[0], 1.0, 1e-15);
    EXPECT_EQ(r->line_of_sight[1], 0.0);
    // The line of sight points from receiver to satellite along +x. The receiver backs away at 1
    // m/s, which lengthens the range by 1; its clock rate adds 2 and the satellite's takes off
    // 0.5, giving 2.5.
    EXPECT_NEAR(r->range_rate_m_s, 1.0 + 2.0 - 0.5, 1e-12);
    // The same point twice has zero range and so no direction, and nothing is returned instead of
    // a division by zero.
    EXPECT_FALSE(ppp::predict_range_rate_m_s(rx, rx));
    auto bad = sat;
    // A clock rate that is not finite is refused as a whole, so a NaN cannot travel on inside a
    // result that looks complete.
    bad.clock_rate_m_s = kNaN;
    EXPECT_FALSE(ppp::predict_range_rate_m_s(bad, rx));
}
