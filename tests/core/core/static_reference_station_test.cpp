// The reference-station survey's steps that Python cannot steer: epoch
// pairing by the bits of the seconds, the residual summaries, the choice
// between modes with a non-finite baseline, the position covariance, and a
// UT1 record that overrules a mode over the real SLAC files.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "compression.hpp"
#include "error.hpp"
#include "fixtures.hpp"
#include "spp/ut1_tracked.hpp"
#include "static_reference_station/survey.hpp"

namespace {

using namespace veldrian_core;
using namespace veldrian_core::static_reference_station;
using astro::time::DegradeReason;
using positioning::RinexSppEpochInputs;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr Vec3 kSlac{-2703115.2660, -4291768.3440, 3854247.9550};

// Every epoch shares one date, hour and minute, so pairing can differ only by the seconds. The
// receive time is a free tag that tells which of several equal epochs a pair holds.
RinexSppEpochInputs epoch_at(double second, double t_rx) {
    RinexSppEpochInputs e;
    e.epoch = {2021, 4, 28, 19, 0, second};
    e.inputs.t_rx_j2000_s = t_rx;
    return e;
}

TEST(StaticReferenceStation, PairsEpochsBySecondsBitsLaterRoverWins) {
    // The next double above 30 is 30 + 2^-48, about 3.6e-15 s later; a pairing with any practical
    // tolerance would accept it.
    const double a_bit_more = std::nextafter(30.0, 31.0);
    const std::vector<RinexSppEpochInputs> rover{epoch_at(0.0, 1.0), epoch_at(30.0, 2.0), epoch_at(30.0, 3.0),
                                                 epoch_at(60.0, 4.0)};
    const std::vector<RinexSppEpochInputs> reference{epoch_at(-0.0, 10.0), epoch_at(30.0, 11.0),
                                                     epoch_at(a_bit_more, 12.0), epoch_at(30.0, 13.0),
                                                     epoch_at(90.0, 14.0)};
    // Pairs follow the reference list. Its two epochs at 30 s (tags 11 and 13) each find a
    // partner, while 90 s has none in the rover list.
    const auto pairs = matched_code_epochs(reference, rover);
    ASSERT_EQ(pairs.size(), 2u);  // -0.0 is not 0.0, 30 plus a bit is not 30
    EXPECT_EQ(pairs[0].first->inputs.t_rx_j2000_s, 11.0);
    EXPECT_EQ(pairs[1].first->inputs.t_rx_j2000_s, 13.0);
    // Tags 2 and 3 both sit at 30 s in the rover list; the later entry wins and both pairs share
    // it.
    EXPECT_EQ(pairs[0].second->inputs.t_rx_j2000_s, 3.0);
    EXPECT_EQ(pairs[1].second, pairs[0].second);
}

rtk_filter::float_baseline::FloatResidual row(const char* sat, std::uint64_t epoch, double code, double phase) {
    rtk_filter::float_baseline::FloatResidual r;
    r.satellite_id = sat;
    r.epoch_index = epoch;
    r.code_m = code;
    r.phase_m = phase;
    return r;
}

TEST(StaticReferenceStation, CarrierDiagnosticsGroupByEpochInByteOrder) {
    // The rows are out of epoch order and G07 appears twice in epoch 1, so the result needs
    // grouping, sorting and the removal of repeated names.
    const std::vector rows{row("G24", 3, 3.0, 0.0), row("G07", 1, 1.0, 0.5), row("G10", 1, -1.0, 0.5),
                           row("E11", 3, 4.0, 0.0), row("G07", 1, 2.0, 0.0)};
    const auto d = carrier_diagnostics(StaticReferenceMode::CarrierFloat, rows);
    ASSERT_EQ(d.size(), 2u);  // epochs 0 and 2 have no rows
    EXPECT_EQ(d[0].epoch_index, 1u);
    EXPECT_EQ(d[0].used_satellites, (std::vector<std::string>{"G07", "G10"}));
    // Each row counts, even a satellite's second one: code squares 1 + 1 + 4 = 6 over 3 rows,
    // phase squares 0.25 + 0.25 + 0 = 0.5 over 3. The combined value pools both kinds, 6.5 over 6
    // numbers, rather than averaging the two RMS values.
    EXPECT_DOUBLE_EQ(*d[0].code_residual_rms_m, std::sqrt(6.0 / 3.0));
    EXPECT_DOUBLE_EQ(*d[0].phase_residual_rms_m, std::sqrt(0.5 / 3.0));
    EXPECT_DOUBLE_EQ(*d[0].residual_rms_m, std::sqrt(6.5 / 6.0));
    EXPECT_EQ(d[1].used_satellites, (std::vector<std::string>{"E11", "G24"}));
    EXPECT_EQ(d[1].mode, StaticReferenceMode::CarrierFloat);
    EXPECT_EQ(d[1].rejected_satellite_count, 0u);
}

TEST(StaticReferenceStation, CodeDiagnosticsKeepEpochsWithoutResiduals) {
    static_positioning::StaticSolution s;
    const auto g = [](const char* t) { return *id::GnssSatelliteId::parse(t); };
    s.used_sats = {{g("G07"), g("G10")}, {}};
    // Two epochs have used lists but only the first has a rejected list; the absent entry must
    // count as zero rejections for epoch 1.
    s.rejected_sats = {{spp::RejectedSat{}}};
    // Both residuals belong to epoch 0: (9 + 16) / 2 = 12.5 under the root.
    s.residuals = {{0, 3.0}, {0, 4.0}};
    const auto d = code_static_diagnostics(s);
    ASSERT_EQ(d.size(), 2u);
    EXPECT_DOUBLE_EQ(*d[0].residual_rms_m, std::sqrt(12.5));
    EXPECT_EQ(d[0].code_residual_rms_m, d[0].residual_rms_m);
    EXPECT_FALSE(d[0].phase_residual_rms_m);
    EXPECT_EQ(d[0].rejected_satellite_count, 1u);
    EXPECT_EQ(d[0].used_satellites, (std::vector<std::string>{"G07", "G10"}));
    // No residuals gives an empty optional, not an RMS of zero, which would read as a perfect fit.
    EXPECT_FALSE(d[1].residual_rms_m || d[1].code_residual_rms_m);
    EXPECT_EQ(d[1].rejected_satellite_count, 0u);
    EXPECT_EQ(d[1].epoch_index, 1u);
}

// The position lies (1, 2, 2) m from kSlac whatever baseline is passed, so a test can make the two
// disagree. A NaN component also makes baseline_m NaN.
StaticReferenceCarrierSolution carrier_with(IntegerStatus status, Vec3 baseline) {
    StaticReferenceCarrierSolution c;
    c.integer_status = status;
    c.position_m = {kSlac[0] + 1.0, kSlac[1] + 2.0, kSlac[2] + 2.0};
    c.baseline_vector_m = baseline;
    c.baseline_m = std::sqrt(baseline[0] * baseline[0] + baseline[1] * baseline[1] + baseline[2] * baseline[2]);
    return c;
}

TEST(StaticReferenceStation, SelectionPrefersFixedThenCodeThenFloat) {
    StaticReferenceCodeSolution code;
    code.position_m = kSlac;
    const auto fixed = carrier_with(IntegerStatus::Fixed, {1.0, 2.0, 2.0});
    const auto floating = carrier_with(IntegerStatus::NotFixed, {1.0, 2.0, 2.0});
    EXPECT_EQ(select_solution(kSlac, code, fixed, {})->mode, StaticReferenceMode::CarrierFixed);
    // A float carrier solution loses to the code solution yet stays attached to the result, where
    // a caller can still read it.
    const auto with_float = select_solution(kSlac, code, floating, {});
    EXPECT_EQ(with_float->mode, StaticReferenceMode::CodeDgnss);
    EXPECT_EQ(with_float->fix_status, StaticReferenceMode::CodeDgnss);
    ASSERT_TRUE(with_float->carrier_solution);
    EXPECT_EQ(select_solution(kSlac, std::nullopt, floating, {})->mode, StaticReferenceMode::CarrierFloat);

    // A non-finite baseline is recomputed from the positions; the mode
    // solution keeps its own.
    const auto broken = select_solution(kSlac, std::nullopt, carrier_with(IntegerStatus::Fixed, {kNaN, 2.0, 2.0}), {});
    ASSERT_TRUE(broken);
    // Exact equality holds because adding 1 or 2 m leaves each coordinate in its power-of-two
    // range, so neither the sum nor the difference with kSlac rounds.
    EXPECT_EQ(broken->baseline_vector_m, (Vec3{1.0, 2.0, 2.0}));
    EXPECT_DOUBLE_EQ(broken->baseline_m, 3.0);
    EXPECT_TRUE(std::isnan(broken->carrier_solution->baseline_vector_m[0]));
}

TEST(StaticReferenceStation, AllModesFailedNamesEveryReport) {
    StaticReferenceModeReport code;
    code.mode = StaticReferenceMode::CodeDgnss;
    code.error = StaticReferenceModeError(mode_error::NoMatchedCodeEpochs{});
    StaticReferenceModeReport carrier;
    carrier.mode = StaticReferenceMode::CarrierFixed;
    // Reports appear in the order given. The carrier report has no error set, so its text falls
    // back to a bare "failed" after the mode name.
    const auto r = select_solution(kSlac, std::nullopt, std::nullopt, {code, carrier});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(),
              "all static reference-station modes failed; code-DGNSS: no matched epochs; carrier-fixed: failed");
}

TEST(StaticReferenceStation, ModeErrorTexts) {
    const StaticReferenceModeError frame = mode_error::Frame{"covariance", "invalid DOP input x: not finite"};
    EXPECT_EQ(frame.message(), "covariance conversion failed: invalid DOP input x: not finite");
    EXPECT_EQ(frame.reason(), "invalid DOP input x: not finite");
    const StaticReferenceModeError sat = mode_error::InvalidCorrectedSatelliteId{"G7x"};
    EXPECT_EQ(sat.message(), "invalid corrected satellite id G7x");
    EXPECT_EQ(sat.kind_name(), "invalid_corrected_satellite_id");
    EXPECT_FALSE(sat.reason());
    const StaticReferenceModeError ut1 = mode_error::Ut1OutsideCoverage{DegradeReason::BeforeCoverage};
    EXPECT_EQ(ut1.message(), "the ephemeris source refused a satellite state: instant precedes the UT1 table coverage");
}

TEST(StaticReferenceStation, CovarianceRotatesAtThePosition) {
    const Mat3 c{{{4.0, 1.0, 0.5}, {1.0, 3.0, 0.2}, {0.5, 0.2, 2.0}}};
    const auto cov = covariance_from_ecef(kSlac, c);
    ASSERT_TRUE(cov);
    EXPECT_EQ(cov->position_ecef, c);
    // A rotation keeps the trace, so 4 + 3 + 2 = 9 must survive in the local axes whatever the
    // station's latitude and longitude.
    EXPECT_NEAR(cov->position_enu[0][0] + cov->position_enu[1][1] + cov->position_enu[2][2], 9.0, 1e-12);
    // The rotation needs the station's latitude and longitude, so a NaN position is reported under
    // the geodetic field even though the matrix is good.
    const auto bad = covariance_from_ecef({kNaN, 0.0, 0.0}, c);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().kind_name(), "frame");
    EXPECT_EQ(bad.error().get_if<mode_error::Frame>()->field, "geodetic");
    Mat3 nan_cov = c;
    nan_cov[1][1] = kNaN;
    const auto rotated = covariance_from_ecef(kSlac, nan_cov);
    ASSERT_FALSE(rotated);
    EXPECT_EQ(rotated.error().get_if<mode_error::Frame>()->field, "covariance");
}

// ---- over the SLAC files

std::string read_fixture(const char* relative) {
    // A file that cannot be opened gives an empty string here, not an exception.
    std::ifstream in(veldrian_test::fixtures_dir() / relative, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The product through the usual wrapper, with a UT1 record of the test's
// choosing in place of the wrapper's own.
class RecordedSource final : public ModeSource {
public:
    RecordedSource(const sp3::Sp3& product, std::optional<DegradeReason> refusal,
                   std::optional<DegradeReason> degradation)
        : tracked_(product), refusal_(refusal), degradation_(degradation) {}
    const spp::source::EphemerisSource& ephemeris() const override { return tracked_; }
    const observables::ObservableEphemerisSource& observable() const override { return tracked_; }
    const positioning::RinexSppAssemblySource& assembly() const override { return tracked_; }
    // Both records are returned as given, whatever tracked_ itself has seen: a refusal discards
    // the mode's result, a degradation is passed on with it.
    std::optional<DegradeReason> ut1_refusal() const override { return refusal_; }
    std::optional<DegradeReason> ut1_degradation() const override { return degradation_; }

private:
    spp::source::Sp3Ut1Tracked tracked_;
    std::optional<DegradeReason> refusal_;
    std::optional<DegradeReason> degradation_;
};

class SlacSurvey : public ::testing::Test {
protected:
    // A fatal assertion here returns early and GoogleTest then skips the test body, so no test
    // dereferences an unset product_ or obs_.
    void SetUp() override {
        const auto bytes = veldrian::read_maybe_gzip(veldrian_test::sp3_fixtures() / "grg21553.sp3");
        ASSERT_TRUE(bytes);
        auto parsed = sp3::Sp3::parse(std::span<const std::uint8_t>(bytes->data(), bytes->size()));
        ASSERT_TRUE(parsed);
        product_ = std::make_unique<sp3::Sp3>(std::move(*parsed));
        auto obs = rinex_obs::RinexObs::parse(read_fixture("rinex-obs/slac1180.21o"));
        ASSERT_TRUE(obs);
        // Only the first four epochs are kept, which is where the counts of 4 in the tests below
        // come from.
        obs->epochs.resize(4);
        obs_ = std::make_unique<rinex_obs::RinexObs>(std::move(*obs));
        auto code = positioning::default_options_for(*obs_);
        ASSERT_TRUE(code);
        // Setting the code options is what enables the code mode; options left at their defaults
        // have no enabled mode.
        options_.code = *code;
    }
    // Sources of the given records, one per mode in turn.
    ModeSourceFactory sources(std::vector<std::pair<std::optional<DegradeReason>, std::optional<DegradeReason>>> r) {
        // The counter sits behind a shared_ptr because the lambda's call operator is const and
        // copies of the factory must go on counting together. Capturing this ties the factory to
        // the fixture's lifetime.
        return [this, r, k = std::make_shared<std::size_t>(0)]() -> std::unique_ptr<ModeSource> {
            // at() throws when a solve asks for more sources than there are records, so an extra
            // mode does not silently reuse one.
            const auto& [refusal, degradation] = r.at((*k)++);
            return std::make_unique<RecordedSource>(*product_, refusal, degradation);
        };
    }
    std::unique_ptr<sp3::Sp3> product_;
    std::unique_ptr<rinex_obs::RinexObs> obs_;
    StaticReferenceStationRinexOptions options_;
};

TEST_F(SlacSurvey, Ut1RefusalDiscardsASolvedMode) {
    // The same observations serve as reference and rover. This run shows that the data can be
    // solved, so the failure below comes from the record.
    const auto plain = solve_static_reference_station_rinex(*product_, *obs_, *obs_, kSlac, options_);
    ASSERT_TRUE(plain) << plain.error().message();
    EXPECT_EQ(plain->diagnostics.size(), 4u);
    EXPECT_FALSE(plain->ut1_degraded);

    // The record holds a different reason in each slot. The text "follows" matches AfterCoverage,
    // so the message is seen to come from the refusal and not from the degradation.
    const auto refused = solve_static_reference_station_rinex(
        sources({{DegradeReason::AfterCoverage, DegradeReason::BeforeCoverage}}), *obs_, *obs_, kSlac, options_);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(),
              "all static reference-station modes failed; code-DGNSS: the ephemeris source refused a satellite "
              "state: instant follows the UT1 table coverage");
}

TEST_F(SlacSurvey, DepartureReachesTheSelectedSolution) {
    const auto s = solve_static_reference_station_rinex(sources({{std::nullopt, DegradeReason::AfterCoverage}}),
                                                        *obs_, *obs_, kSlac, options_);
    ASSERT_TRUE(s) << s.error().message();
    // With no refusal the mode stands, and the degradation must show on the selected result as
    // well as on the code solution.
    EXPECT_EQ(s->ut1_degraded, DegradeReason::AfterCoverage);
    EXPECT_EQ(s->code_solution->ut1_degraded, DegradeReason::AfterCoverage);
    ASSERT_TRUE(s->code_solution->static_solution);
    EXPECT_EQ(s->code_solution->static_solution->used_sats.size(), 4u);
}

TEST_F(SlacSurvey, NonFiniteReferenceComesBeforeTheModeCheck) {
    StaticReferenceStationRinexOptions none;
    // Both faults are present, a NaN reference and no enabled mode, and the reference is the one
    // reported. The second call, with a finite reference, reaches the mode check.
    const auto r = solve_static_reference_station_rinex(*product_, *obs_, *obs_, {kNaN, kNaN, 0.0}, none);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "invalid static reference-station input reference_position_m: not finite");
    EXPECT_EQ(solve_static_reference_station_rinex(*product_, *obs_, *obs_, kSlac, none).error().message(),
              "static reference-station solve has no enabled modes");
}

}  // namespace
