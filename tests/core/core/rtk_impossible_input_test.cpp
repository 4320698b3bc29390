// The edges of what the RTK solvers refuse as impossible: the receiver band,
// the satellite floor above it, values and time tags that are not numbers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "rtk_filter/arc/arc.hpp"
#include "rtk_filter/impossible_input.hpp"
#include "rtk_synthetic.hpp"

namespace rf = veldrian_core::rtk_filter;
namespace arc = rf::arc;
using rf::Vec3;

namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

// The exact epochs of four satellites over nodes 12 to 15, tagged with `times`.
std::vector<arc::RtkArcEpoch> tagged(const std::vector<std::optional<double>>& times) {
    const auto nodes = rtk_synthetic::load_nodes(12, 12 + times.size());
    const Vec3 rover{rtk_synthetic::kBase[0] + rtk_synthetic::kBaseline[0],
                     rtk_synthetic::kBase[1] + rtk_synthetic::kBaseline[1],
                     rtk_synthetic::kBase[2] + rtk_synthetic::kBaseline[2]};
    std::vector<arc::RtkArcEpoch> out;
    for (std::size_t i = 0; i < times.size(); ++i) {
        arc::RtkArcEpoch e;
        for (const char* s : {"G06", "G13", "G19", "G24"}) {
            const auto& pos = nodes[i].at(s);
            e.base.push_back({s, s, rtk_synthetic::range(pos, rtk_synthetic::kBase), 0.0, std::nullopt});
            e.rover.push_back({s, s, rtk_synthetic::range(pos, rover), 0.0, std::nullopt});
            e.satellite_positions_m[s] = pos;
        }
        e.prediction_time_s = times[i];
        out.push_back(std::move(e));
    }
    return out;
}

}  // namespace

TEST(RtkImpossibleInput, ReceiverBandAndSatelliteFloor) {
    const struct {
        double radius_m;
        bool receiver_refused;
        bool satellite_refused;
    } cases[] = {
        {0.0, true, true},
        {6344751.9, true, true},
        {6344752.0, false, true},
        {8378137.0, false, true},
        {8378137.1, true, false},
        {2.656e7, true, false},
    };
    for (const auto& c : cases) {
        const Vec3 p{0.0, 0.0, c.radius_m};
        EXPECT_EQ(rf::implausible_receiver(p), c.receiver_refused) << c.radius_m;
        auto epochs = tagged({std::nullopt});
        epochs[0].satellite_positions_m["G13"] = p;
        EXPECT_EQ(rf::impossible_arc_input(epochs).has_value(), c.satellite_refused) << c.radius_m;
    }
    // A base that is not a number is the solvers' own check to name; a value
    // of an epoch is refused where it stands, the lists before the positions.
    EXPECT_FALSE(rf::implausible_receiver({kNan, 0.0, 0.0}));
    auto epochs = tagged({std::nullopt});
    epochs[0].rover[1].code_m = kNan;
    epochs[0].satellite_positions_m["G13"] = {kNan, 0.0, 0.0};
    const auto code = rf::impossible_arc_input(epochs);
    ASSERT_TRUE(code);
    EXPECT_EQ(code->message(), "impossible RTK input at epoch 0, satellite G13, rover.code_m: not finite");
    epochs[0].rover[1].code_m = 2.2e7;
    const auto position = rf::impossible_arc_input(epochs);
    ASSERT_TRUE(position);
    EXPECT_EQ(position->message(), "impossible RTK input at epoch 0, satellite G13, satellite_positions_m: not finite");
}

TEST(RtkImpossibleInput, TimesThatAreNotNumbersAreRefusedAndAbsentOnesDoNotBreakTheOrder) {
    EXPECT_FALSE(rf::impossible_arc_input(tagged({0.0, std::nullopt, 300.0})));
    const auto nan = rf::impossible_arc_input(tagged({0.0, kNan, 300.0, std::nullopt}));
    ASSERT_TRUE(nan);
    EXPECT_EQ(nan->message(), "impossible RTK input at epoch 1, prediction_time_s: not finite");
    const auto backwards = rf::impossible_arc_input(tagged({300.0, std::nullopt, 0.0}));
    ASSERT_TRUE(backwards);
    EXPECT_EQ(backwards->message(), "impossible RTK input at epoch 2, prediction_time_s: not after the previous epoch");
}
