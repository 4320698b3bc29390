// The wide-lane-fixed chain over an exact GPS L1/L2 arc: static and
// sequential final stages, the metadata and the stage refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rtk_filter/arc/wide_lane_fixed.hpp"
#include "rtk_synthetic.hpp"

namespace rtk = veldrian_core::rtk;
namespace arc = veldrian_core::rtk_filter::arc;
using rtk_synthetic::kBase;
using rtk_synthetic::kBaseline;
using veldrian_core::rtk_filter::Vec3;

namespace {

constexpr double kC = 299792458.0;
constexpr double kF1 = 1575.42e6;
constexpr double kF2 = 1227.6e6;
const std::vector<std::string> kSats{"G06", "G13", "G14", "G17", "G19", "G24", "G28"};

// Builds a noise-free arc: code and phase both come from the true range between a node's satellite
// position and the receiver, with whole-cycle ambiguities added to the phases. The solver can
// therefore recover kBaseline almost exactly, which is what makes the tight error limits below
// usable.
std::vector<arc::RtkDualFrequencyArcEpoch> dual_arc(const std::vector<std::string>& sats = kSats) {
    const Vec3 rover{kBase[0] + kBaseline[0], kBase[1] + kBaseline[1], kBase[2] + kBaseline[2]};
    std::vector<arc::RtkDualFrequencyArcEpoch> out;
    for (const auto& node : rtk_synthetic::load_nodes(12, 24)) {
        arc::RtkDualFrequencyArcEpoch e;
        // Each epoch gets the same Julian date, so epochs differ in satellite geometry but not in
        // time.
        e.jd_whole = 2459332.5;
        e.jd_fraction = 0.8;
        for (const auto& s : sats) {
            const auto side = [&](const Vec3& at, bool is_rover) {
                const double rho = rtk_synthetic::range(node.at(s), at);
                const auto n1 = static_cast<double>(rtk_synthetic::cycles(s, is_rover));
                // This sets the wide-lane integer n1 - n2 to 2 at the base and 3 + number % 5 at
                // the rover. For G06 the rover value is 4 and the rover-minus-base difference 2;
                // for G19 they are 7 and 5, so G06 against G19 gives -3. Keep these whole numbers,
                // or wide-lane fixing has no exact integer to find.
                const double n2 = n1 - (is_rover ? 3.0 + std::stoi(s.substr(1)) % 5 : 2.0);
                return arc::RtkDualFrequencyObservation{s, rho, rho, rho * kF1 / kC + n1, rho * kF2 / kC + n2,
                                                        kF1, kF2, std::nullopt, std::nullopt};
            };
            e.observations.push_back({s, side(kBase, false), side(rover, true)});
            e.satellite_positions_m[s] = node.at(s);
        }
        out.push_back(std::move(e));
    }
    return out;
}

arc::RtkArcConfig final_arc() {
    arc::RtkArcConfig c;
    c.base = kBase;
    c.model = {0.3, 0.003, veldrian_core::rtk_filter::model::StochasticModel::Rtklib, false};
    c.baseline_prior_sigma_m = 1.0e4;
    c.ambiguity_prior_sigma_m = 30.0;
    // Ignored: the chain puts its own tables and reference in place.
    c.wavelengths_m = {{"G06", 1.0}};
    // G06 differs from the G19 that the static test expects, so a chain that kept this setting
    // would fail there.
    c.reference = rtk::reference_selection::Satellite{"G06"};
    return c;
}

// Wraps either final stage in the same front end. Both earlier stages take kBase, the position the
// synthetic base observations were made from.
arc::RtkWideLaneFixedArcConfig chain(arc::RtkWideLaneFixedSolve solve) {
    arc::RtkWideLaneFixedArcConfig c;
    c.wide_lane.base = kBase;
    c.wide_lane.options = {1, 0.25, false};
    c.ionosphere_free.base = kBase;
    c.solve = std::move(solve);
    return c;
}

// Reuses the point-to-point range as the length of the difference between two baseline vectors.
double error_m(const Vec3& b) {
    return rtk_synthetic::range(b, kBaseline);
}

}  // namespace

TEST(RtkWideLaneFixedArc, StaticAndSequentialFinalStages) {
    const auto epochs = dual_arc();
    const auto solved = arc::solve_wide_lane_fixed_rtk_arc(epochs, chain(arc::wide_lane_fixed_solve::Static{{final_arc(), {}, {}, {}}}));
    ASSERT_TRUE(solved) << solved.error().message();
    const auto& s = std::get<arc::RtkWideLaneFixedStaticArcSolution>(*solved);
    EXPECT_LT(error_m(s.solution.fixed_solution.fixed.baseline_m), 1e-4);
    EXPECT_EQ(s.solution.references, (std::map<std::string, std::string>{{"G", "G19"}}));
    EXPECT_EQ(s.metadata.wide_lane_ambiguities_cycles, s.wide_lane.wide_lane_cycles);
    // Seven satellites with one as reference leave six double differences.
    EXPECT_EQ(s.metadata.wide_lane_ambiguities_cycles.size(), 6U);
    EXPECT_FALSE(s.metadata.sequential);
    EXPECT_TRUE(s.metadata.wide_lane_fixed);

    const auto sequential = arc::solve_wide_lane_fixed_rtk_arc(epochs, chain(arc::wide_lane_fixed_solve::Sequential{final_arc()}));
    ASSERT_TRUE(sequential) << sequential.error().message();
    const auto& q = std::get<arc::RtkWideLaneFixedSequentialArcSolution>(*sequential);
    EXPECT_TRUE(q.metadata.sequential);
    // The last epoch is checked because a sequential solution has by then taken in the whole arc.
    EXPECT_LT(error_m(q.solution.epochs.back().reported_baseline_m), 1e-3);
}

TEST(RtkWideLaneFixedArc, MetadataKeepsTheUsedSatellitesOnly) {
    arc::RtkWideLaneArcSolution wide;
    // G03 is missing from the used list below. The G04 entry goes too, although G04 is used,
    // because its longer key is not a plain satellite id; the dropped list passes through
    // unfiltered.
    wide.wide_lane_cycles = {{"G02", 1}, {"G03", 2}, {"G04@rover#1|ref=G01", 3}};
    wide.dropped_sats = {"G09"};
    const auto m = arc::wide_lane_fixed_metadata(wide, {"G01", "G02", "G04"}, true);
    EXPECT_EQ(m.wide_lane_ambiguities_cycles, (std::map<std::string, std::int64_t>{{"G02", 1}}));
    EXPECT_EQ(m.dropped_sats, wide.dropped_sats);
    EXPECT_TRUE(m.sequential && m.wide_lane_fixed);
}

TEST(RtkWideLaneFixedArc, Refusals) {
    const auto config = chain(arc::wide_lane_fixed_solve::Static{{final_arc(), {}, {}, {}}});
    auto mixed = dual_arc({"G06", "G13"});
    // One renamed observation in one epoch is enough for the whole arc to be refused.
    mixed[3].observations[1].satellite_id = "E13";
    const auto multi = arc::solve_wide_lane_fixed_rtk_arc(mixed, config);
    ASSERT_FALSE(multi);
    EXPECT_EQ(multi.error().kind_name(), "unsupported_multi_gnss");
    EXPECT_EQ(multi.error().message(), "wide-lane fixed RTK arc supports one constellation");

    // The error kind names the stage that refused: an empty arc already stops in the wide-lane
    // stage.
    const auto empty = arc::solve_wide_lane_fixed_rtk_arc({}, config);
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().kind_name(), "wide_lane");
    EXPECT_EQ(empty.error().message(), "RTK wide-lane arc requires at least one epoch");

    // Three satellites get through the wide-lane stage and are refused by the static stage, which
    // needs four.
    const auto few = arc::solve_wide_lane_fixed_rtk_arc(dual_arc({"G06", "G13", "G19"}), config);
    ASSERT_FALSE(few);
    EXPECT_EQ(few.error().kind_name(), "static");
    EXPECT_EQ(few.error().message(), "RTK arc has 3 common satellites; need at least 4");
}
