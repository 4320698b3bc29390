// The multi-epoch static solve: exact pseudoranges of a real orbit product
// solve to their receiver and clocks, the structured Jacobian matches the
// dense one to the bit, and fake sources reach every failure path.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <numbers>
#include <set>
#include <vector>

#include "compression.hpp"
#include "error.hpp"
#include "estimation/substrate/frames.hpp"
#include "fake_sky.hpp"
#include "fixtures.hpp"
#include "sp3/interp/precise_source.hpp"
#include "sp3/sp3.hpp"
#include "spp/solve.hpp"
#include "spp/ut1_tracked.hpp"
#include "static_positioning/static.hpp"

namespace {

using namespace veldrian_core;
using id::GnssSatelliteId;
using static_positioning::StaticEpoch;
using static_positioning::StaticSolveError;
using static_positioning::StaticSolveOptions;
namespace se = static_positioning::static_error;
using Vec3 = std::array<double, 3>;
using astro::time::DegradeReason;
using spp::source::PositionClockOutcome;

// The parse result is dereferenced unchecked, so tokens must be valid satellite names.
GnssSatelliteId sat(const char* token) { return *GnssSatelliteId::parse(token); }

// Compares representations, not values: unlike ==, it tells +0.0 from -0.0 and accepts two
// identical NaNs.
bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Pseudoranges the model maps back to `receiver` with the receiver clock
// `clock_m`: the transmit time depends on the pseudorange, so the model is
// applied until the range is its own image.
StaticEpoch exact_epoch(const spp::source::EphemerisSource& source, double t, double second_of_day,
                        const Vec3& receiver, double clock_m, const std::vector<const char*>& tokens) {
    StaticEpoch e;
    e.t_rx_j2000_s = t;
    e.t_rx_second_of_day_s = second_of_day;
    e.day_of_year = 118.0;
    // These inputs repeat the time and day fields of the epoch. If the two drifted apart, the
    // solver would model different ranges from the ones built here and the ranges would no longer
    // be exact.
    spp::SolveInputs in;
    in.t_rx_j2000_s = t;
    in.t_rx_second_of_day_s = second_of_day;
    in.day_of_year = 118.0;
    // The context stores the addresses of source and in, so both must stay alive through the loop.
    const spp::SatModelContext context{&source, &in, nullptr, nullptr,
                                       spp::RecipeBytes::from_word(spp::kReferenceRecipe), {}};
    for (const char* token : tokens) {
        double p = 2.2e7;
        // A range error p changes the transmit time by p / c, and a satellite moving at about 4
        // km/s turns that into a range change of roughly 1.3e-5 p. A first guess wrong by 4e6 m is
        // thus off by about 50 m after one pass and under a millimetre after two, so eight passes
        // are ample.
        for (int k = 0; k < 8; ++k) {
            // A new memo for each pass keeps placements looked up for the previous pseudorange out
            // of the next one.
            spp::RtklibPlacementQueryMemo memo(astro::time::exact::ExactEpoch::from_binary_j2000_seconds(t));
            const auto m = spp::sat_model_checked_with_memos(context, sat(token), receiver, spp::IonosphereChoice{},
                                                             &memo, nullptr, clock_m, p);
            // When the model returns no SatModel, p keeps its last value and the observation is
            // still added. The input can therefore contain a satellite that the solver goes on to
            // reject.
            if (const auto* ok = std::get_if<spp::SatModel>(&m)) p = ok->modelled_pseudorange_m;
        }
        e.observations.push_back({sat(token), p});
    }
    return e;
}

// ------------------------------------------------------------ real product

class StaticReal : public ::testing::Test {
protected:
    // The product is parsed once and shared by the tests of this suite, which read it through an
    // Sp3Source and do not change it.
    static void SetUpTestSuite() {
        auto bytes = veldrian::read_maybe_gzip(veldrian_test::sp3_fixtures() / "grg21553.sp3");
        ASSERT_TRUE(bytes.has_value());
        auto parsed = sp3::Sp3::parse(std::span<const std::uint8_t>(*bytes));
        ASSERT_TRUE(parsed.has_value());
        product_ = new sp3::Sp3(std::move(*parsed));
    }
    static sp3::Sp3* product_;
    static constexpr Vec3 kSlac = {-2703115.2660, -4291768.3440, 3854247.9550};
    static constexpr double kEpoch = 672908400.0;  // 2021-04-28 19:00:00
    // Receiver clocks in metres, one per epoch and deliberately unequal, so a clock assigned to
    // the wrong epoch is noticed. For example, -120.5 m is about -402 ns.
    static constexpr double kClocks[3] = {35.25, -120.5, 7.0};

    std::vector<StaticEpoch> epochs(const spp::source::EphemerisSource& source) const {
        const std::vector<const char*> seven = {"G06", "G13", "G14", "G17", "G19", "G24", "G28"};
        std::vector<const char*> first = seven;
        // G02 joins the first epoch alone, giving 8, 7 and 7 observations. It is the satellite
        // that the selection rejects for low elevation.
        first.push_back("G02");
        std::vector<StaticEpoch> out;
        for (int i = 0; i < 3; ++i) {
            // J2000 time and second of day advance by the same 300 s. They describe one instant
            // and must stay in step.
            out.push_back(exact_epoch(source, kEpoch + 300.0 * i, 68400.0 + 300.0 * i, kSlac, kClocks[i],
                                      i == 0 ? first : seven));
        }
        return out;
    }
};
sp3::Sp3* StaticReal::product_ = nullptr;

TEST_F(StaticReal, ExactRangesSolveToTheReceiverAndItsClocks) {
    const sp3::interp::Sp3Source source(*product_);
    const auto input = epochs(source);
    StaticSolveOptions options;
    options.with_geodetic = true;
    const auto solved = static_positioning::solve_static(source, input, options);
    ASSERT_TRUE(solved.has_value()) << solved.error().message();
    const auto& s = *solved;
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(s.position[k], kSlac[k], 5e-3);
    ASSERT_EQ(s.per_epoch_clock.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(s.per_epoch_clock[i].epoch_index, i);
        EXPECT_EQ(s.per_epoch_clock[i].system, id::GnssSystem::Gps);
        // Solved clocks are in seconds, so the metre values are divided by the speed of light. The
        // 2e-11 s tolerance is about 6 mm.
        EXPECT_NEAR(s.per_epoch_clock[i].clock_s, kClocks[i] / 299792458.0, 2e-11);
    }
    // Three epochs of seven used satellites give 21 rows; the rejected G02 leaves no residual.
    EXPECT_EQ(s.residuals.size(), 21u);
    // Three coordinates plus one clock per epoch make 6 parameters, which leaves 21 - 6 = 15
    // redundant measurements.
    EXPECT_EQ(s.metadata.n_parameters, 6u);
    EXPECT_EQ(s.metadata.redundancy, 15);
    EXPECT_TRUE(s.metadata.converged);
    EXPECT_EQ(s.geometry_quality.tier, quality::ObservabilityTier::Nominal);
    EXPECT_EQ(s.geometry_quality.rank, 6u);
    ASSERT_TRUE(s.geodetic.has_value());
    // There is one rejection list per epoch, even for epochs that may have nothing to report.
    ASSERT_EQ(s.rejected_sats.size(), 3u);
    ASSERT_EQ(s.rejected_sats[0].size(), 1u);
    EXPECT_EQ(s.rejected_sats[0][0].satellite, sat("G02"));
    EXPECT_EQ(s.rejected_sats[0][0].reason, spp::RejectionReason::LowElevation);
    EXPECT_LT(s.residual_rms_m(), 1e-3);
    // The ECEF block is the state covariance's corner.
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) EXPECT_EQ(s.covariance.position_ecef_m2[i][j], s.covariance.state_m2[i][j]);
    }

    ASSERT_EQ(s.per_epoch_influence.size(), 3u);
    // These counts come from the input, so epoch 0 reports 8 although just 7 of its rows reached
    // the solve.
    const std::uint64_t counts[] = {8, 7, 7};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(s.per_epoch_influence[i].measurement_count, counts[i]);
        EXPECT_EQ(s.per_epoch_influence[i].result.status, static_positioning::StaticInfluenceStatus::Solved);
        // With exact ranges, leaving out an epoch should barely move the position, so the shift
        // stays under 1 cm.
        EXPECT_LT(*s.per_epoch_influence[i].result.position_shift_m, 1e-2);
    }
    // Satellites are listed once each in ascending order, and G02 has no entry because none of its
    // rows were used.
    ASSERT_EQ(s.per_satellite_batch_influence.size(), 7u);
    for (std::size_t i = 1; i < 7; ++i) {
        EXPECT_LT(s.per_satellite_batch_influence[i - 1].satellite, s.per_satellite_batch_influence[i].satellite);
    }
    for (const auto& b : s.per_satellite_batch_influence) {
        // Each remaining satellite is seen in all three epochs, so removing it drops three rows at
        // a time.
        EXPECT_EQ(b.measurement_count, 3u);
        EXPECT_EQ(b.result.status, static_positioning::StaticInfluenceStatus::Solved);
    }
    ASSERT_EQ(s.per_satellite_influence.size(), 21u);
    for (std::size_t i = 0; i < 21; ++i) {
        // Influence entries run parallel to the residuals, so index i refers to the same row in
        // both lists.
        EXPECT_EQ(s.per_satellite_influence[i].satellite, s.residuals[i].satellite);
        EXPECT_EQ(s.per_satellite_influence[i].result.status, static_positioning::StaticInfluenceStatus::Solved);
        // Without a robust configuration no row is down-weighted, so the ratio is exactly 1.
        EXPECT_EQ(s.per_satellite_influence[i].robust_weight_ratio, 1.0);
    }
}

TEST_F(StaticReal, StructuredJacobianMatchesTheDenseFormToTheBit) {
    const sp3::interp::Sp3Source source(*product_);
    const auto input = epochs(source);
    // Both modes are compared because robust reweighting repeats the solve with changed weights,
    // and a difference in the last bit could grow from one pass to the next.
    for (const bool robust : {false, true}) {
        StaticSolveOptions options;
        if (robust) options.robust = spp::RobustConfig{1.345, 1e-3, 5, 1e-4};
        // The last argument picks the dense Jacobian when true; everything else is identical
        // between the two calls.
        const auto fast = static_positioning::solve_static_core(source, input, options, spp::kReferenceRecipe, false);
        const auto dense = static_positioning::solve_static_core(source, input, options, spp::kReferenceRecipe, true);
        ASSERT_TRUE(fast.has_value() && dense.has_value());
        for (int k = 0; k < 3; ++k) EXPECT_TRUE(same_bits(fast->position[k], dense->position[k]));
        for (std::size_t i = 0; i < fast->per_epoch_clock.size(); ++i) {
            EXPECT_TRUE(same_bits(fast->per_epoch_clock[i].clock_s, dense->per_epoch_clock[i].clock_s));
        }
        for (std::size_t i = 0; i < fast->covariance.state_m2.size(); ++i) {
            for (std::size_t j = 0; j < fast->covariance.state_m2.size(); ++j) {
                EXPECT_TRUE(same_bits(fast->covariance.state_m2[i][j], dense->covariance.state_m2[i][j]));
            }
        }
        // Equal iteration counts show that both forms took the same path, not merely that they
        // ended in the same place.
        EXPECT_EQ(fast->metadata.iterations, dense->metadata.iterations);
    }
}

TEST_F(StaticReal, CountsOfMeasurementsAgainstParameters) {
    const sp3::interp::Sp3Source source(*product_);
    const StaticSolveOptions options;
    // Four satellites fix four parameters exactly; three cannot.
    const auto four = exact_epoch(source, kEpoch, 68400.0, kSlac, 0.0, {"G06", "G13", "G17", "G24"});
    const auto solved = static_positioning::solve_static(source, {four}, options);
    ASSERT_TRUE(solved.has_value()) << solved.error().message();
    // Three coordinates and one clock use up all four rows, so a solution exists but no
    // measurement is left over to check it.
    EXPECT_EQ(solved->metadata.redundancy, 0);
    EXPECT_EQ(solved->geometry_quality.tier, quality::ObservabilityTier::ZeroRedundancy);
    EXPECT_FALSE(solved->geometry_quality.raim_checkable);
    ASSERT_EQ(solved->per_epoch_influence.size(), 1u);
    // Leaving out the single epoch leaves nothing to solve with. That is recorded as a status on
    // the influence entry and does not fail the call.
    EXPECT_EQ(solved->per_epoch_influence[0].result.status,
              static_positioning::StaticInfluenceStatus::TooFewMeasurements);
    // With no leave-one-out solution there is no shift, so the field stays empty and does not read
    // as zero.
    EXPECT_FALSE(solved->per_epoch_influence[0].result.position_shift_m.has_value());

    const auto three = exact_epoch(source, kEpoch, 68400.0, kSlac, 0.0, {"G06", "G13", "G17"});
    const auto refused = static_positioning::solve_static(source, {three}, options);
    ASSERT_FALSE(refused.has_value());
    // The first number is the usable measurement count and the second the parameters to be solved.
    EXPECT_EQ(refused.error(), StaticSolveError(se::TooFewMeasurements{3, 4}));
    EXPECT_EQ(refused.error().message(), "only 3 usable static measurements; need at least 4");
}

// ------------------------------------------------------------ fake sources

constexpr Vec3 kTruth{-2703115.0, -4291768.0, 3854248.0};
constexpr double kT = 672908400.0;

// Azimuth and elevation are as seen from kTruth, in degrees, and r is the distance in metres.
Vec3 place(double az_deg, double el_deg, double r = 2.2e7) {
    return veldrian_test::place_in_sky(kTruth, az_deg, el_deg, r);
}

// Fixed satellites with zero clocks. `answer` decides, from a satellite's
// count of state questions, whether it is declined or refused.
class FakeSource : public spp::source::EphemerisSource {
public:
    std::map<GnssSatelliteId, Vec3> positions;
    std::function<int(GnssSatelliteId, int)> answer;  // 0 answer, 1 decline, 2 UT1 refusal
    // The query methods are const, so the counters must be mutable. The count is kept per
    // satellite and does not separate epochs or calls.
    mutable std::map<GnssSatelliteId, int> asked;
    mutable int total = 0;

    std::optional<spp::source::PositionClock> position_clock_at_j2000_s(GnssSatelliteId s, double) const override {
        const auto it = positions.find(s);
        if (it == positions.end()) return std::nullopt;
        return spp::source::PositionClock{it->second, 0.0};
    }
    // Only this query counts questions and consults answer. The other overrides go straight to the
    // fixed positions.
    PositionClockOutcome try_position_clock_group_delay_selected_at_j2000_s(GnssSatelliteId s, double t,
                                                                            double) const override {
        // The count is raised before it is passed on, so a satellite's first question is number 1.
        const int n = ++asked[s];
        ++total;
        // An unset function means that each question is answered normally.
        const int verdict = answer ? answer(s, n) : 0;
        // A refusal is an error outcome, whereas a decline is a successful outcome holding no
        // state. The solver treats the two differently: a decline concerns one satellite, a
        // refusal ends the call.
        if (verdict == 2) return std::unexpected(error::Error(error::Ut1OutsideCoverage{DegradeReason::AfterCoverage}));
        if (verdict == 1) return std::optional<spp::source::PositionClockResult>();
        return from_position_clock(position_clock_at_j2000_s(s, t));
    }
    PositionClockOutcome try_position_clock_at_j2000_s(GnssSatelliteId s, double t) const override {
        return from_position_clock(position_clock_at_j2000_s(s, t));
    }
    PositionClockOutcome try_position_clock_group_delay_at_j2000_s(GnssSatelliteId s, double t) const override {
        return try_position_clock_at_j2000_s(s, t);
    }
};

// Seven satellites spread in azimuth, with elevations from 20 to 75 degrees, so the geometry is
// strong.
FakeSource constellation() {
    FakeSource source;
    const std::pair<const char*, std::array<double, 2>> layout[] = {
        {"G01", {0.0, 60.0}},  {"G02", {90.0, 35.0}},  {"G03", {180.0, 45.0}}, {"G04", {270.0, 30.0}},
        {"G05", {45.0, 20.0}}, {"G06", {225.0, 75.0}}, {"G08", {315.0, 50.0}},
    };
    for (const auto& [token, ae] : layout) source.positions[sat(token)] = place(ae[0], ae[1]);
    return source;
}

std::vector<StaticEpoch> fake_epochs(const FakeSource& source, int n) {
    std::vector<StaticEpoch> out;
    for (int i = 0; i < n; ++i) {
        // The clock is 10 m times the epoch index, so the first epoch has a zero clock and the
        // second has 10 m. Building the ranges may question the source too, which is why tests
        // that script answers clear the counters afterwards.
        out.push_back(exact_epoch(source, kT + 30.0 * i, 43200.0 + 30.0 * i, kTruth, 10.0 * i,
                                  {"G01", "G02", "G03", "G04", "G05", "G06", "G08"}));
    }
    return out;
}

TEST(StaticFake, SolvesTheFakeConstellation) {
    FakeSource source = constellation();
    const auto input = fake_epochs(source, 2);
    const auto solved = static_positioning::solve_static_without_influence(source, input, StaticSolveOptions{});
    ASSERT_TRUE(solved.has_value()) << solved.error().message();
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(solved->position[k], kTruth[k], 1e-3);
    // This entry point skips the leave-one-out solves, so the influence lists remain empty.
    EXPECT_TRUE(solved->per_epoch_influence.empty() && solved->per_satellite_influence.empty());
}

TEST(StaticFake, ASatelliteLostInsideTheSolveIsEphemerisLost) {
    FakeSource source = constellation();
    const auto input = fake_epochs(source, 2);
    // Selected on its first question, declined from then on.
    source.asked.clear();
    // The count spans both epochs, so G03 gets one answer in the whole call. Epoch 0 asks first
    // and selects it, then cannot get its state again while solving.
    source.answer = [](GnssSatelliteId s, int n) { return s == sat("G03") && n > 1 ? 1 : 0; };
    const auto solved = static_positioning::solve_static(source, input, StaticSolveOptions{});
    ASSERT_FALSE(solved.has_value());
    // A satellite that was selected and then lost fails the solve, naming its epoch and satellite;
    // it is not dropped quietly.
    EXPECT_EQ(solved.error(), StaticSolveError(se::EphemerisLost{0, sat("G03")}));
    EXPECT_EQ(solved.error().message(), "static epoch 0 satellite G03 lost ephemeris during the solve");
}

TEST(StaticFake, GridCoverageLostInsideTheSolveReselects) {
    FakeSource source = constellation();
    auto input = fake_epochs(source, 2);
    // Both epochs hold the same grid, so they draw on one shared budget.
    auto grid = std::make_shared<veldrian_test::FakeGrid>();
    for (auto& e : input) {
        e.corrections.ionosphere = true;
        e.sbas_iono_grid = grid;
    }
    // Whenever the grid gives out, the solve either loses the satellite
    // before any step was accepted or reselects from the last accepted step,
    // whose selection finds no covered satellite at all.
    int reselected = 0;
    // Sweeping the budget makes the grid give out at many different points of the solve. The range
    // starts at 14, the number of observations in the two epochs.
    for (int budget = 14; budget < 200; ++budget) {
        // The grid is reused between rounds, so its budget has to be set again before each solve.
        grid->budget = budget;
        const auto solved = static_positioning::solve_static_without_influence(source, input, StaticSolveOptions{});
        // A budget large enough for the whole solve succeeds, and that outcome is allowed.
        if (solved) continue;
        const auto& e = solved.error();
        // With no satellite left there are no epoch clocks to estimate, so just the 3 coordinates
        // are needed, compared with 4 when one epoch has measurements.
        if (e == StaticSolveError(se::TooFewMeasurements{0, 3})) {
            ++reselected;
        } else {
            EXPECT_NE(e.get_if<se::EphemerisLost>(), nullptr) << e.message();
        }
    }
    // Without this check the loop could pass with the reselection path never reached.
    EXPECT_GT(reselected, 0);
}

TEST(StaticFake, AlternatingSelectionsNeverSettle) {
    FakeSource source = constellation();
    const auto input = fake_epochs(source, 1);
    // Present for a selection and its solve, absent from the next selection.
    source.asked.clear();
    // Questions 1 and 2 are answered and 3 is declined, then 4 and 5 are answered and 6 is
    // declined. The selected set therefore switches between having G05 and lacking it.
    source.answer = [](GnssSatelliteId s, int n) { return s == sat("G05") && n % 3 == 0 ? 1 : 0; };
    const auto solved = static_positioning::solve_static(source, input, StaticSolveOptions{});
    ASSERT_FALSE(solved.has_value());
    // The solver stops after a bounded number of selections and reports an error, so a set that
    // keeps changing cannot loop forever or pass as a solution.
    EXPECT_EQ(solved.error(), StaticSolveError(se::SelectionUnsettled{10}));
}

TEST(StaticFake, AUt1RefusalInALeaveOneOutSolveFailsTheCall) {
    FakeSource source = constellation();
    const auto input = fake_epochs(source, 2);
    ASSERT_TRUE(static_positioning::solve_static_without_influence(source, input, StaticSolveOptions{}).has_value());
    // The total also includes any questions asked while the ranges were built, so the threshold is
    // no lower than what one core solve needs.
    const int core_questions = source.total;
    source.total = 0;
    source.asked.clear();
    // The function is stored in source and captures source by reference, so it reads the live
    // total. A copy of source would still look at the original's counter.
    source.answer = [&source, core_questions](GnssSatelliteId, int) { return source.total > core_questions ? 2 : 0; };
    // The core solve stays within the threshold, which shows that the refusal below comes from the
    // extra leave-one-out solves.
    EXPECT_TRUE(static_positioning::solve_static_without_influence(source, input, StaticSolveOptions{}).has_value());
    // The previous solve used up part of the allowance, so the total starts again from zero.
    source.total = 0;
    const auto solved = static_positioning::solve_static(source, input, StaticSolveOptions{});
    ASSERT_FALSE(solved.has_value());
    // Too few measurements in a leave-one-out solve is merely noted as a status, but a UT1 refusal
    // there fails the entire call.
    EXPECT_EQ(solved.error(), StaticSolveError(se::Ut1OutsideCoverage{DegradeReason::AfterCoverage}));
    EXPECT_EQ(solved.error().message(),
              "the ephemeris source refused a satellite state: instant follows the UT1 table coverage");
}

TEST(StaticFake, OptionsAndEpochsAreCheckedInOrder) {
    FakeSource source = constellation();
    auto input = fake_epochs(source, 2);
    // The helper reads error() directly, so each case passed to it must be one that fails.
    const auto fails = [&](const std::vector<StaticEpoch>& epochs, const StaticSolveOptions& options) {
        return static_positioning::solve_static(source, epochs, options).error();
    };
    using K = spp::SppInputErrorKind;
    StaticSolveOptions bad;
    bad.initial_position_m[1] = NAN;
    // The epoch list is empty as well, so options are checked before the epochs.
    EXPECT_EQ(fails({}, bad), StaticSolveError(se::InvalidInput{"initial_position_m", K::NotFinite}));
    EXPECT_EQ(fails({}, StaticSolveOptions{}), StaticSolveError(se::EmptyEpochs{}));
    // The values are huber_k, scale_floor_m, max_outer and outer_tol_m, in that order. Each row
    // breaks one of them, and NaN is reported as not finite, not as not positive.
    const std::pair<spp::RobustConfig, se::InvalidInput> robust[] = {
        {{1.345, 1.0, 0, 1e-4}, {"robust.max_outer", K::NotPositive}},
        {{0.0, 1.0, 5, 1e-4}, {"robust.huber_k", K::NotPositive}},
        {{NAN, 1.0, 5, 1e-4}, {"robust.huber_k", K::NotFinite}},
        {{1.345, -1.0, 5, 1e-4}, {"robust.scale_floor_m", K::NotPositive}},
        {{1.345, 1.0, 5, NAN}, {"robust.outer_tol_m", K::NotFinite}},
        {{1.345, 1.0, 5, 0.0}, {"robust.outer_tol_m", K::NotPositive}},
    };
    for (const auto& [config, expected] : robust) {
        StaticSolveOptions o;
        o.robust = config;
        EXPECT_EQ(fails(input, o), StaticSolveError(expected));
    }
    auto weighted = input;
    // One weight for seven observations: the list must match the observations in length, and a
    // mismatch is reported as out of range.
    weighted[1].weights = std::vector<double>{1.0};
    EXPECT_EQ(fails(weighted, {}), StaticSolveError(se::InvalidInput{"epoch.weights", K::OutOfRange}));
    // The length is now right, so the value checks are reached; a zero weight is refused just like
    // a missing one.
    weighted[1].weights = std::vector<double>(7, 1.0);
    (*weighted[1].weights)[3] = 0.0;
    EXPECT_EQ(fails(weighted, {}), StaticSolveError(se::InvalidInput{"epoch.weights", K::NotPositive}));
    (*weighted[1].weights)[3] = INFINITY;
    EXPECT_EQ(fails(weighted, {}), StaticSolveError(se::InvalidInput{"epoch.weights", K::NotFinite}));
    auto doubled = input;
    doubled[1].observations.push_back(doubled[1].observations[4]);  // G05
    doubled[1].observations.push_back(doubled[1].observations[2]);  // G03
    // The repeated G05 comes earlier in the input, but G03 is reported, so the duplicate named is
    // the lowest satellite and not the first one met.
    EXPECT_EQ(fails(doubled, {}), StaticSolveError(se::DuplicateObservation{1, sat("G03")}));
    auto late = input;
    // Day 400 is caught by the single-epoch input check, and its error is wrapped with the index
    // of the epoch it came from.
    late[0].day_of_year = 400.0;
    const auto e = fails(late, {});
    ASSERT_NE(e.get_if<se::EpochInput>(), nullptr);
    EXPECT_EQ(e.message(), "invalid static epoch 0: invalid SPP input day_of_year: out of range");
}

TEST(StaticFake, RobustSolveWithOneOuterPassIsThePlainSolve) {
    FakeSource source = constellation();
    auto input = fake_epochs(source, 2);
    // Index 2 is G03, so 30 m is added to one of the fourteen ranges while the rest stay exact.
    input[1].observations[2].pseudorange_m += 30.0;  // an outlier
    const auto plain = static_positioning::solve_static_without_influence(source, input, {});
    StaticSolveOptions one;
    // With max_outer set to 1 there is no pass left for reweighting, so the result must equal the
    // plain solve exactly.
    one.robust = spp::RobustConfig{1.345, 0.01, 1, 1e-4};
    const auto same = static_positioning::solve_static_without_influence(source, input, one);
    ASSERT_TRUE(plain.has_value() && same.has_value());
    EXPECT_EQ(plain->position, same->position);
    // The counter covers reweighting passes and not the first solve, so it is 0 here and no robust
    // scale is available.
    EXPECT_EQ(same->metadata.outer_iterations, 0u);
    EXPECT_FALSE(same->metadata.final_robust_scale_m.has_value());

    StaticSolveOptions many;
    // Up to 20 passes and a tight 1e-6 m tolerance give the weights room to settle.
    many.robust = spp::RobustConfig{1.345, 0.01, 20, 1e-6};
    const auto robust = static_positioning::solve_static_without_influence(source, input, many);
    ASSERT_TRUE(robust.has_value()) << robust.error().message();
    EXPECT_GT(robust->metadata.outer_iterations, 0u);
    ASSERT_TRUE(robust->metadata.final_robust_scale_m.has_value());
    // The outlier row is down-weighted and the position moves toward the truth.
    double outlier_ratio = 1.0;
    // If the outlier row were missing from the residuals, the ratio would stay at 1.0 and the
    // check below would fail.
    for (const auto& r : robust->residuals) {
        if (r.epoch_index == 1 && r.satellite == sat("G03")) outlier_ratio = r.robust_weight_ratio;
    }
    EXPECT_LT(outlier_ratio, 0.2);
    const auto err = [](const Vec3& p) {
        return std::hypot(p[0] - kTruth[0], p[1] - kTruth[1], p[2] - kTruth[2]);
    };
    // The comparison is relative, since Huber weighting reduces an outlier's pull without removing
    // it, so an exact return to the truth is not expected.
    EXPECT_LT(err(robust->position), err(plain->position));
}

}  // namespace
