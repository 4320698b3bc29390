// Moving-baseline RTK on exact single epochs built from a real GRGS orbit
// (grg21553.sp3); the base drifts from epoch to epoch, the baseline stays.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "rtk_filter/moving_baseline.hpp"
#include "rtk_synthetic.hpp"

namespace rtk = veldrian_core::rtk_filter;
namespace mb = veldrian_core::rtk_filter::moving_baseline;
using rtk::AmbiguityId;
using rtk::Vec3;

namespace {

using rtk_synthetic::kBase;
using rtk_synthetic::kBaseline;
using rtk_synthetic::kL1;
using rtk_synthetic::meas;
const char* kReference = "G19";
const std::vector<std::string> kSats = {"G06", "G13", "G17", "G24", "G28"};

std::vector<std::map<std::string, Vec3>> load_nodes() { return rtk_synthetic::load_nodes(12, 18); }

// One epoch per orbit node; the base moves 40 m east-ish per epoch.
std::vector<mb::MovingBaselineEpoch> make_epochs(double offset_m) {
    std::vector<mb::MovingBaselineEpoch> out;
    const auto nodes = load_nodes();
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        mb::MovingBaselineEpoch e;
        e.epoch.troposphere_removed = true;  // exact ranges: no troposphere between the receivers
        e.base_position_m = {kBase[0] + 40.0 * static_cast<double>(i), kBase[1] - 25.0 * static_cast<double>(i), kBase[2]};
        const Vec3 rover{e.base_position_m[0] + kBaseline[0], e.base_position_m[1] + kBaseline[1],
                         e.base_position_m[2] + kBaseline[2]};
        e.epoch.references.push_back(meas(kReference, nodes[i].at(kReference), e.base_position_m, rover));
        for (const auto& sat : kSats) e.epoch.nonref.push_back(meas(sat, nodes[i].at(sat), e.base_position_m, rover));
        for (const auto& sat : kSats) {
            AmbiguityId id(sat);
            e.ambiguity_ids.push_back(id);
            e.ambiguity_satellites[id] = sat;
            e.wavelengths_m[id] = kL1;
            e.offsets_m[id] = offset_m;
        }
        out.push_back(std::move(e));
    }
    return out;
}

mb::MovingBaselineConfig config(bool warm_start) {
    mb::MovingBaselineConfig c;
    // One epoch of six satellites pins its integers only with centimetre codes; at
    // 0.3 m its success rate refuses every fix.
    c.model = rtk::model::RtkMeasurementModel{0.01, 0.003, rtk::model::StochasticModel::Rtklib, false};
    c.warm_start = warm_start;
    return c;
}

double length(const Vec3& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

}  // namespace

TEST(RtkMovingBaseline, EveryExactEpochIsFixedOnTheTrueBaseline) {
    const auto epochs = make_epochs(0.0);
    for (bool warm : {true, false}) {
        auto sol = mb::solve_moving_baseline(epochs, config(warm), nullptr);
        ASSERT_TRUE(sol) << sol.error().message();
        ASSERT_EQ(sol->size(), epochs.size());
        for (std::size_t i = 0; i < epochs.size(); ++i) {
            const auto& s = (*sol)[i];
            EXPECT_EQ(s.integer_status, rtk::search::IntegerStatus::Fixed) << i << s.fixed.search.rejection;
            EXPECT_EQ(s.base_position_m, epochs[i].base_position_m);
            EXPECT_EQ(s.baseline_m, s.fixed.baseline_m);
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(s.baseline_m[k], kBaseline[k], 1e-4) << i;
            EXPECT_DOUBLE_EQ(s.baseline_length_m, length(s.baseline_m));
            EXPECT_EQ(s.float_solution.n_observations, 2 * kSats.size());
        }
    }
}

TEST(RtkMovingBaseline, WarmStartSeedsTheNextEpochWithThePreviousBaseline) {
    const auto epochs = make_epochs(0.0);
    auto c = config(true);
    c.initial_baseline_m = {1000.0, -1500.0, 500.0};
    auto seq = mb::solve_moving_baseline(epochs, c, nullptr);
    ASSERT_TRUE(seq) << seq.error().message();
    auto first = mb::solve_moving_baseline_epoch(epochs[0], c.initial_baseline_m, c.model, c.float_options,
                                                 c.fixed_options, nullptr);
    auto second = mb::solve_moving_baseline_epoch(epochs[1], (*seq)[0].baseline_m, c.model, c.float_options,
                                                  c.fixed_options, nullptr);
    ASSERT_TRUE(first && second);
    EXPECT_EQ((*seq)[0], *first);
    EXPECT_EQ((*seq)[1], *second);
    // Cold: every epoch from the initial baseline, independent of order.
    c.warm_start = false;
    auto cold = mb::solve_moving_baseline(epochs, c, nullptr);
    std::vector<mb::MovingBaselineEpoch> reversed(epochs.rbegin(), epochs.rend());
    auto cold_reversed = mb::solve_moving_baseline(reversed, c, nullptr);
    ASSERT_TRUE(cold && cold_reversed);
    for (std::size_t i = 0; i < epochs.size(); ++i) EXPECT_EQ((*cold)[i], (*cold_reversed)[epochs.size() - 1 - i]);
}

// The epochs of one call share their solve buffers; an epoch after a larger
// one must come out exactly as from fresh buffers.
TEST(RtkMovingBaseline, SharedBuffersGiveTheResultsOfFreshOnes) {
    auto epochs = make_epochs(0.0);
    for (std::size_t i = 1; i < epochs.size(); i += 2) {
        auto& e = epochs[i];
        const AmbiguityId dropped(e.epoch.nonref.back().sat);
        e.epoch.nonref.pop_back();
        e.ambiguity_ids.pop_back();
        e.ambiguity_satellites.erase(dropped);
        e.wavelengths_m.erase(dropped);
        e.offsets_m.erase(dropped);
    }
    const auto c = config(false);
    auto seq = mb::solve_moving_baseline(epochs, c, nullptr);
    ASSERT_TRUE(seq) << seq.error().message();
    for (std::size_t i = 0; i < epochs.size(); ++i) {
        auto fresh = mb::solve_moving_baseline_epoch(epochs[i], c.initial_baseline_m, c.model, c.float_options,
                                                     c.fixed_options, nullptr);
        ASSERT_TRUE(fresh) << i;
        EXPECT_EQ((*seq)[i], *fresh) << i;
        EXPECT_EQ((*seq)[i].float_solution.n_observations, 2 * (kSats.size() - i % 2)) << i;
    }
}

TEST(RtkMovingBaseline, RejectedIntegersReportTheFloatBaseline) {
    // Half a wavelength of offset puts every float ambiguity midway between
    // two integers: the ratio is near 1 and the search is rejected.
    const auto epochs = make_epochs(0.5 * kL1);
    auto sol = mb::solve_moving_baseline(epochs, config(true), nullptr);
    ASSERT_TRUE(sol) << sol.error().message();
    for (const auto& s : *sol) {
        EXPECT_EQ(s.integer_status, rtk::search::IntegerStatus::NotFixed);
        ASSERT_TRUE(s.fixed.search.ratio);
        EXPECT_LT(*s.fixed.search.ratio, 1.5);
        EXPECT_EQ(s.baseline_m, s.float_solution.baseline_m);
        EXPECT_DOUBLE_EQ(s.baseline_length_m, length(s.float_solution.baseline_m));
        EXPECT_NE(s.baseline_m, s.fixed.baseline_m);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(s.baseline_m[k], kBaseline[k], 1e-4);
    }
}

TEST(RtkMovingBaseline, FailureNamesTheEpochAndDiscardsEarlierSolutions) {
    auto epochs = make_epochs(0.0);
    // Two satellites left at the third epoch: the float geometry is singular.
    epochs[2].epoch.nonref.resize(1);
    epochs[2].ambiguity_ids.resize(1);
    auto sol = mb::solve_moving_baseline(epochs, config(true), nullptr);
    ASSERT_FALSE(sol);
    EXPECT_EQ(sol.error().epoch_index, 2u);
    ASSERT_TRUE(std::holds_alternative<mb::moving_error::Float>(sol.error().error.value));
    EXPECT_EQ(sol.error().message(),
              "moving-baseline solve failed at epoch 2: moving-baseline float solve failed: "
              "RTK float geometry is singular");
    EXPECT_TRUE(mb::solve_moving_baseline({}, config(true), nullptr)->empty());
}

TEST(RtkMovingBaseline, FixedFailureIsWrapped) {
    auto epochs = make_epochs(0.0);
    epochs[0].wavelengths_m.erase(AmbiguityId(kSats[0]));
    auto sol = mb::solve_moving_baseline(epochs, config(true), nullptr);
    ASSERT_FALSE(sol);
    EXPECT_EQ(sol.error().epoch_index, 0u);
    ASSERT_TRUE(std::holds_alternative<mb::moving_error::Fixed>(sol.error().error.value));
    EXPECT_EQ(sol.error().message().rfind("moving-baseline solve failed at epoch 0: moving-baseline fixed solve failed: ", 0),
              0u);
}

// A code kilometres off puts its satellite where the signal was not sent
// from: the screen takes that satellite's phase out with the code, and the
// phases left may then all start anew. One epoch's phases are free anyway;
// the epoch still loses that code and no other, for every size of error
// down to the smallest the epoch shows. Before, a code 1 km or more off was
// named nowhere and the float took the whole error.
TEST(RtkMovingBaseline, ACodeOffByAnySizeLeavesItsEpochAlone) {
    for (const double error_m : {20.0, 1000.0, 3174.0, 1.0e4, 1.0e5}) {
        auto epochs = make_epochs(0.0);
        epochs[2].epoch.nonref[1].rover_code_m += error_m;
        auto sol = mb::solve_moving_baseline(epochs, config(true), nullptr);
        ASSERT_TRUE(sol) << error_m << " m: " << sol.error().message();
        for (std::size_t i = 0; i < epochs.size(); ++i) {
            const auto& s = (*sol)[i];
            EXPECT_EQ(s.code_outliers, i == 2 ? std::vector<std::string>{kSats[1]} : std::vector<std::string>{})
                << error_m << " m, epoch " << i;
            EXPECT_TRUE(s.code_check_passed) << error_m << " m, epoch " << i;
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(s.baseline_m[k], kBaseline[k], 1e-3) << error_m << " m, epoch " << i;
        }
    }
}
