// Dual-frequency arc primitives: dual cycle-slip preparation, wide-lane
// estimation, the ionosphere-free baseline setup, wide-lane fixing of an arc
// and the ionosphere-free arc merge.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "rtk/dual_cycle_slip.hpp"
#include "rtk/iono_free_baseline.hpp"
#include "rtk/wide_lane.hpp"
#include "rtk_filter/arc/iono_free_arc.hpp"
#include "rtk_synthetic.hpp"

namespace rtk = veldrian_core::rtk;
namespace arc = veldrian_core::rtk_filter::arc;
namespace cp = veldrian_core::carrier_phase;
using rtk::Vec3;

namespace {

// The two carriers are 347.82 MHz apart, so one wide-lane cycle is c / (f1 - f2), about 0.862 m;
// the metre-to-cycle figures in these tests rest on that length.
constexpr double kF1 = 1575.42e6;
constexpr double kF2 = 1227.6e6;
const double kNan = std::nan("");

// With zero codes and no second phase the Melbourne-Wubbena value of a
// receiver is exactly its first phase, in wide-lane cycles.
rtk::DualReceiverObservation receiver(double wide_lane_cycles, const std::string& id = "", double f1 = kF1) {
    // The initialiser is positional: id, the two codes in metres, the two phases in cycles, then
    // the two frequencies. Swapping a code with a phase would still compile.
    return {id, 0.0, 0.0, wide_lane_cycles, 0.0, f1, kF2};
}

// The base phase is zero, so beside a reference built with 0.0 the double difference is dd_cycles
// itself: (2.5 - 0) - (0 - 0) = 2.5. The tests can therefore state means directly and compare them
// exactly.
rtk::DualSatelliteObservation sat(const std::string& id, double dd_cycles) {
    return {id, receiver(0.0, id), receiver(dd_cycles, id)};
}

// A success reads as "ok", so a refusal test that compares this text also fails when the call
// unexpectedly succeeds.
std::string wl_debug(const std::expected<rtk::WideLaneCycles, rtk::WideLaneError>& r) {
    return r ? std::string("ok") : r.error().debug();
}

// With skip set, an ambiguity that has fewer than min_epochs is dropped from the result instead of
// failing the call.
rtk::RtkWideLaneOptions options(std::size_t min_epochs, double tolerance, bool skip = false) {
    return {min_epochs, tolerance, skip};
}

}  // namespace

TEST(RtkWideLane, MeansRoundHalfAwayFromZero) {
    // Both epochs are identical, so the scatter is zero and rounding alone is under test. 2.5 goes
    // to 3 and -2.5 to -3, each 0.5 from its mean, which a tolerance of 0.5 still accepts.
    const std::vector<rtk::DualEpoch> epochs{{sat("G01", 0.0), sat("G02", 2.5), sat("G03", -2.5)},
                                             {sat("G01", 0.0), sat("G02", 2.5), sat("G03", -2.5)}};
    const auto r = rtk::estimate_wide_lane_ambiguities(epochs, "G01", options(1, 0.5));
    ASSERT_TRUE(r) << wl_debug(r);
    EXPECT_EQ(*r, (rtk::WideLaneCycles{{"G02", 3}, {"G03", -3}}));
    // 2.49 rounds to 2 and lies 0.49 away, beyond 0.4. A lone epoch inside the tolerance is
    // quietly left out, but this one is an error, so a missing scatter does not hide a mean that
    // is off.
    const auto tight = rtk::estimate_wide_lane_ambiguities({{sat("G01", 0.0), sat("G02", 2.49)}}, "G01", options(1, 0.4));
    ASSERT_FALSE(tight);
    EXPECT_EQ(tight.error(), (rtk::WideLaneError{rtk::wl_error::WideLaneNotInteger{"G02", 2.49, 2}}));
    EXPECT_EQ(tight.error().debug(), "WideLaneNotInteger { ambiguity_id: \"G02\", mean_cycles: 2.49, fixed_cycles: 2 }");
}

// A mean inside the tolerance is still left out while its scatter leaves the
// integer in doubt; the arc's pooled scatter counts for an ambiguity seen
// once, and a single epoch of a single-epoch arc shows no scatter at all.
TEST(RtkWideLane, UnsureMeansAreLeftOut) {
    // G02 averages (2.0 + 2.45 + 1.75 + 2.2) / 4 = 2.1, just 0.1 from an integer, yet its values
    // spread by about 0.3. G03 stays within 0.02 of 1. G04 is seen once, 0.2 from 4, and so has no
    // scatter of its own.
    const std::vector<rtk::DualEpoch> epochs{{sat("G01", 0.0), sat("G02", 2.0), sat("G03", 1.0)},
                                             {sat("G01", 0.0), sat("G02", 2.45), sat("G03", 1.02)},
                                             {sat("G01", 0.0), sat("G02", 1.75), sat("G03", 0.98)},
                                             {sat("G01", 0.0), sat("G02", 2.2), sat("G03", 1.0), sat("G04", 4.2)}};
    const auto r = rtk::estimate_wide_lane_ambiguities(epochs, "G01", options(1, 0.45));
    ASSERT_TRUE(r) << wl_debug(r);
    EXPECT_EQ(*r, (rtk::WideLaneCycles{{"G03", 1}}));
    // The means left out are handed back rounded, for another read to judge.
    rtk::WideLaneCycles unsure;
    // The fourth argument, empty here, names tracks that were cut short; the last is an optional
    // output. G03 was fixed, so it does not appear among the unsure ones.
    ASSERT_TRUE(rtk::estimate_wide_lane_ambiguities(epochs, "G01", options(1, 0.45), {}, &unsure));
    EXPECT_EQ(unsure, (rtk::WideLaneCycles{{"G02", 2}, {"G04", 4}}));
    // The mean is exactly 2 and still not fixed, because one epoch gives nothing to judge it by.
    // The call succeeds with an empty map rather than failing.
    const auto single = rtk::estimate_wide_lane_ambiguities({{sat("G01", 0.0), sat("G02", 2.0)}}, "G01", options(1, 0.45));
    ASSERT_TRUE(single) << wl_debug(single);
    EXPECT_TRUE(single->empty());
}

// G04 jumps by a million cycles halfway: its own mean is unsure, but the
// arc's scatter that an ambiguity seen once (G05) is judged by stays that
// of the others.
TEST(RtkWideLane, OneWildAmbiguityLeavesTheArcsScatterAlone) {
    // G04 averages (3 + 3 + 1000003 + 1000003) / 4 = 500003, a whole number, so the tolerance
    // alone would let it through and its scatter has to stop it. G05 has the same lone 4.2 that
    // was left out in the test above, but the other satellites here stay within 0.05 of their
    // means, so it is fixed to 4.
    const std::vector<rtk::DualEpoch> epochs{
        {sat("G01", 0.0), sat("G02", 2.0), sat("G03", 1.0), sat("G04", 3.0)},
        {sat("G01", 0.0), sat("G02", 2.05), sat("G03", 1.02), sat("G04", 3.0)},
        {sat("G01", 0.0), sat("G02", 1.95), sat("G03", 0.98), sat("G04", 1.0e6 + 3.0)},
        {sat("G01", 0.0), sat("G02", 2.0), sat("G03", 1.0), sat("G04", 1.0e6 + 3.0), sat("G05", 4.2)}};
    const auto r = rtk::estimate_wide_lane_ambiguities(epochs, "G01", options(1, 0.45));
    ASSERT_TRUE(r) << wl_debug(r);
    EXPECT_EQ(*r, (rtk::WideLaneCycles{{"G02", 2}, {"G03", 1}, {"G05", 4}}));
}

TEST(RtkWideLane, Refusals) {
    // Each malformed case below changes one value in its own copy of this arc, so the error text
    // can be traced to that one change.
    const std::vector<rtk::DualEpoch> three(3, rtk::DualEpoch{sat("G01", 0.0), sat("G02", 1.0)});
    EXPECT_EQ(wl_debug(rtk::estimate_wide_lane_ambiguities(three, "G01", options(5, 0.25))),
              "TooFewWideLaneEpochs { ambiguity_id: \"G02\", count: 3, minimum: 5 }");
    // The same short track that was refused above now yields success with nothing fixed.
    const auto skipped = rtk::estimate_wide_lane_ambiguities(three, "G01", options(5, 0.25, true));
    ASSERT_TRUE(skipped);
    EXPECT_TRUE(skipped->empty());
    // A track the caller's stretch cut short sits out under strictness too;
    // another track that goes on elsewhere leaves the short one refused.
    const auto cut = rtk::estimate_wide_lane_ambiguities(three, "G01", options(5, 0.25), {"G02"});
    ASSERT_TRUE(cut) << wl_debug(cut);
    EXPECT_TRUE(cut->empty());
    // G02 is not among the named tracks, so the strict minimum still applies to it.
    EXPECT_EQ(wl_debug(rtk::estimate_wide_lane_ambiguities(three, "G01", options(5, 0.25), {"G03", "G01"})),
              "TooFewWideLaneEpochs { ambiguity_id: \"G02\", count: 3, minimum: 5 }");
    // A minimum of zero is rejected as input before any track is counted.
    EXPECT_EQ(wl_debug(rtk::estimate_wide_lane_ambiguities(three, "G01", options(0, 0.25))),
              "InvalidInput { field: \"rtk wide lane min_epochs\", reason: \"not positive\" }");
    EXPECT_EQ(wl_debug(rtk::estimate_wide_lane_ambiguities(three, "G01", options(1, kNan))),
              "InvalidInput { field: \"rtk wide lane tolerance_cycles\", reason: \"not finite\" }");

    auto last_missing = three;
    // The first two epochs would satisfy a minimum of 1, yet the loss of the reference in one
    // epoch refuses the whole arc instead of skipping that epoch.
    last_missing.back() = {sat("G02", 1.0)};
    EXPECT_EQ(wl_debug(rtk::estimate_wide_lane_ambiguities(last_missing, "G01", options(1, 0.25))),
              "ReferenceSatelliteMissing(\"G01\")");

    auto close = three;
    // Half a hertz of separation counts as equal frequencies. The wide-lane wavelength divides by
    // f1 - f2, so such a gap would stretch it to about 6e8 m.
    close[1][1].rover.f1_hz = kF2 + 0.5;
    EXPECT_EQ(wl_debug(rtk::estimate_wide_lane_ambiguities(close, "G01", options(1, 0.25))),
              "WideLaneFailed { satellite_id: \"G02\", reason: EqualFrequencies }");

    auto huge = three;
    // 1e20 is beyond a signed 64-bit integer, whose limit is about 9.2e18, so the value must be
    // refused before it is rounded to whole cycles.
    huge[0][1].rover.phi1_cycles = 1e20;
    EXPECT_EQ(wl_debug(rtk::estimate_wide_lane_ambiguities(huge, "G01", options(1, 0.25))),
              "InvalidInput { field: \"rtk wide lane double difference cycles\", reason: \"out of range\" }");

    auto bad = three;
    // The bad value sits in the last epoch, on the base side and on the second code, none of which
    // the other cases touch.
    bad[2][1].base.p2_m = kNan;
    EXPECT_EQ(wl_debug(rtk::estimate_wide_lane_ambiguities(bad, "G01", options(1, 0.25))),
              "InvalidInput { field: \"rtk wide lane p2_m\", reason: \"not finite\" }");
}

TEST(RtkWideLane, RenamedSegmentsAverageSeparately) {
    std::vector<rtk::DualEpoch> epochs;
    for (int i = 0; i < 4; ++i) {
        // Two epochs at 1 and two at 8 would average 4.5 if they were pooled under the satellite's
        // name. Kept apart by ambiguity id, each segment has exactly the two epochs the minimum
        // asks for and no scatter.
        auto s = sat("G02", i < 2 ? 1.0 : 8.0);
        s.rover.ambiguity_id = i < 2 ? "G02@rover#1" : "G02@rover#2";
        epochs.push_back({sat("G01", 0.0), s});
    }
    const auto r = rtk::estimate_wide_lane_ambiguities(epochs, "G01", options(2, 0.25));
    ASSERT_TRUE(r) << wl_debug(r);
    // A renamed track is keyed with its reference as a suffix, although G01 itself was not
    // renamed; tracks with plain ids keep the bare satellite id as key.
    EXPECT_EQ(*r, (rtk::WideLaneCycles{{"G02@rover#1|ref=G01", 1}, {"G02@rover#2|ref=G01", 8}}));
}

namespace {

rtk::DualCycleSlipObservation slip_obs(const std::string& s, double phi1, std::optional<std::int64_t> lli = {}) {
    // Codes and second phase are constant, so the slip combinations stay flat from epoch to epoch
    // unless a test alters phi1 or sets a loss-of-lock flag. The satellite id doubles as the
    // initial ambiguity id.
    return {lli, std::nullopt, s, s, 2.0e7, 2.0e7, phi1, 0.0, kF1, kF2};
}

std::vector<rtk::DualCycleSlipEpoch> slip_arc(std::size_t n) {
    std::vector<rtk::DualCycleSlipEpoch> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        out[i].gap_time_s = 30.0 * static_cast<double>(i);
        // Keys are compared as text. Starting at 100 keeps them three digits long, so text order
        // matches index order; plain indices would put "10" before "9".
        out[i].epoch_sort_key = std::to_string(100 + i);
        out[i].base = {slip_obs("G01", 0.0), slip_obs("G02", 0.0)};
        out[i].rover = {slip_obs("G01", 0.0), slip_obs("G02", 0.0)};
    }
    return out;
}

std::string prep_debug(const std::expected<rtk::DualCycleSlipPrepResult, rtk::CycleSlipPrepError>& r) {
    return r ? std::string("ok") : r.error().debug();
}

}  // namespace

// Exact phases over an hour of a real orbit, codes that leave every mean
// of the combination in doubt: each rover code but the reference's off by
// 0.3 of a wide-lane cycle either way, epoch by epoch, and by a quarter of
// one throughout; on G24 by 0.55 of one, so that its mean rounds to the
// integer above its own.
// The geometry fixes every wide lane; it takes those the means round to
// and leaves G24's out.
TEST(RtkWideLaneArc, MeansInDoubtAreTakenWhereTheGeometryAgrees) {
    const std::vector<std::string> sats = {"G06", "G13", "G14", "G17", "G19", "G24", "G28"};
    // About 0.862 m, used below to turn a wanted shift in cycles into metres of code.
    const double wide_m = cp::kSpeedOfLight_m_s / (kF1 - kF2);
    const double l1 = cp::kSpeedOfLight_m_s / kF1, l2 = cp::kSpeedOfLight_m_s / kF2;
    const Vec3 rover{rtk_synthetic::kBase[0] + rtk_synthetic::kBaseline[0],
                     rtk_synthetic::kBase[1] + rtk_synthetic::kBaseline[1],
                     rtk_synthetic::kBase[2] + rtk_synthetic::kBaseline[2]};
    // The second carrier's integer is the first's minus the satellite number times 5 at the rover
    // or 2 at the base. The wide-lane integer N1 - N2 is then 5p or 2p, and 3p between receivers.
    // Against G19 that makes 3(p - 19): -39 for G06 and 27 for G28.
    const auto n2 = [](const std::string& sat, bool at_rover) {
        return rtk_synthetic::cycles(sat, at_rover) - std::stoi(sat.substr(1)) * (at_rover ? 5 : 2);
    };
    std::vector<arc::RtkDualFrequencyArcEpoch> epochs;
    std::size_t i = 0;
    for (const auto& node : rtk_synthetic::load_nodes(12, 24)) {
        arc::RtkDualFrequencyArcEpoch e;
        for (std::size_t k = 0; k < sats.size(); ++k) {
            const auto& sat = sats[k];
            const auto side = [&](const Vec3& at, bool at_rover) {
                const double rho = rtk_synthetic::range(node.at(sat), at);
                double shift = 0.0;
                // Neighbouring epochs take opposite signs of 0.3, which largely cancel in the mean
                // but keep the scatter high. What remains is about -0.25, which still rounds to
                // the true integer, or 0.55 for G24, which rounds one too high.
                if (at_rover) shift = ((i + k) % 2 == 0 ? 0.3 : -0.3) + (sat == "G24" ? 0.55 : -0.25);
                // G19 is the reference, and its code error would enter all the double differences
                // at once, so it is kept exact.
                if (at_rover && sat == "G19") shift = 0.0;
                // A code shift of c metres moves the combination by -c / wide_m cycles.
                const double code = rho - shift * wide_m;
                // Each phase is the range in its own wavelength plus a whole number, with no delay
                // or noise, so the geometry can tell a right integer from a wrong one.
                return arc::RtkDualFrequencyObservation{sat, code, code,
                    rho / l1 + static_cast<double>(rtk_synthetic::cycles(sat, at_rover)),
                    rho / l2 + static_cast<double>(n2(sat, at_rover)), kF1, kF2, std::nullopt, std::nullopt};
            };
            e.observations.push_back({sat, side(rtk_synthetic::kBase, false), side(rover, true)});
            // Both receivers' ranges were computed from this same node position, so the one entry
            // per satellite is consistent with base and rover alike.
            e.satellite_positions_m[sat] = node.at(sat);
        }
        e.prediction_time_s = 300.0 * static_cast<double>(i);  // the product's five-minute nodes
        e.troposphere_removed = true;  // exact ranges
        epochs.push_back(std::move(e));
        ++i;
    }
    arc::RtkWideLaneArcConfig config;
    config.base = rtk_synthetic::kBase;
    // No mean is further than 0.5 from its nearest integer, so this tolerance refuses nothing.
    // G24, 0.45 below the wrong integer, has to be dropped on other grounds.
    config.options = options(2, 0.5);
    config.reference = rtk::reference_selection::Satellite{"G19"};
    const auto solved = arc::fix_wide_lane_rtk_arc(epochs, config);
    ASSERT_TRUE(solved) << solved.error().message();
    rtk::WideLaneCycles expected;
    const auto wide = [&](const std::string& sat) {
        return (rtk_synthetic::cycles(sat, true) - n2(sat, true)) - (rtk_synthetic::cycles(sat, false) - n2(sat, false));
    };
    // G24 is left out on purpose: the arc must still succeed, with neither its true integer nor
    // the rounded one in the result.
    for (const auto& sat : {"G06", "G13", "G14", "G17", "G28"}) expected[sat] = wide(sat) - wide("G19");
    EXPECT_EQ(solved->wide_lane_cycles, expected);
}

TEST(RtkDualCycleSlip, ThresholdsAndObservationsRefusedInOrder) {
    auto epochs = slip_arc(2);
    // This bad code stays in place through the first three calls. The first two report a threshold
    // instead, which shows that thresholds are checked before observations.
    epochs[0].base[0].p1_m = kNan;
    const auto policy = rtk::CycleSlipPolicy::Error;
    EXPECT_EQ(prep_debug(rtk::prepare_dual_cycle_slip_baseline_epochs(epochs, policy, {0.0, 4.0, 300.0})),
              "InvalidInput { field: \"rtk cycle slip gf_threshold_m\", reason: \"not positive\" }");
    EXPECT_EQ(prep_debug(rtk::prepare_dual_cycle_slip_baseline_epochs(epochs, policy, {0.05, kNan, 300.0})),
              "InvalidInput { field: \"rtk cycle slip mw_threshold_cycles\", reason: \"not finite\" }");
    EXPECT_EQ(prep_debug(rtk::prepare_dual_cycle_slip_baseline_epochs(epochs, policy, {})),
              "InvalidInput { field: \"rtk cycle slip p1_m\", reason: \"not finite\" }");
    epochs = slip_arc(2);
    // Half a hertz apart is treated as degenerate here too, as in the wide-lane estimate, but it
    // is reported as invalid input on the frequency pair.
    epochs[1].rover[1].f2_hz = kF1 - 0.5;
    EXPECT_EQ(prep_debug(rtk::prepare_dual_cycle_slip_baseline_epochs(epochs, policy, {})),
              "InvalidInput { field: \"rtk cycle slip frequencies_hz\", reason: \"degenerate frequencies\" }");
    epochs = slip_arc(2);
    epochs[1].gap_time_s = kNan;
    EXPECT_EQ(prep_debug(rtk::prepare_dual_cycle_slip_baseline_epochs(epochs, policy, {})),
              "InvalidInput { field: \"rtk cycle slip gap_time_s\", reason: \"not finite\" }");
}

TEST(RtkDualCycleSlip, BaseEventsComeFirstAndKeysOrderTheArc) {
    auto epochs = slip_arc(10);
    // The rover slips at epoch 1 and the base at epoch 8. The Error policy reports a single event,
    // and it is the base's, so receiver order outranks time.
    epochs[1].rover[1].lli1 = 1;
    epochs[8].base[1].lli1 = 1;
    EXPECT_EQ(prep_debug(rtk::prepare_dual_cycle_slip_baseline_epochs(epochs, rtk::CycleSlipPolicy::Error, {})),
              "CycleSlipDetected { receiver: Base, satellite_id: \"G02\", epoch_index: 8, reasons: [Lli] }");

    // Epoch 0 holds the latest key: its carrier jump is seen at the end of
    // the arc, and the event still names input position 0.
    epochs = slip_arc(4);
    epochs[0].epoch_sort_key = "999";
    // 50 cycles of the first carrier is about 9.5 m in the geometry-free combination and 50 cycles
    // in the wide lane, so both detectors fire. Taken in input order, the jump would show at epoch
    // 1, where the phase falls back to 0.
    epochs[0].rover[1].phi1_cycles = 50.0;
    EXPECT_EQ(prep_debug(rtk::prepare_dual_cycle_slip_baseline_epochs(epochs, rtk::CycleSlipPolicy::Error, {})),
              "CycleSlipDetected { receiver: Rover, satellite_id: \"G02\", epoch_index: 0, reasons: [GeometryFree, "
              "MelbourneWubbena] }");
}

TEST(RtkDualCycleSlip, SplitsAtBothReceiversCountIndependently) {
    // Six epochs with a base slip at 2 and a rover slip at 4: the base segments cover epochs 0-1
    // and 2-5, the rover segments 0-3 and 4-5. The flagged epoch opens the new segment.
    auto epochs = slip_arc(6);
    epochs[2].base[1].lli1 = 1;
    epochs[4].rover[1].lli1 = 1;
    const auto r = rtk::prepare_dual_cycle_slip_baseline_epochs(epochs, rtk::CycleSlipPolicy::SplitArc, {});
    ASSERT_TRUE(r) << prep_debug(r);
    EXPECT_EQ(r->epochs[1].base[1].ambiguity_id, "G02@base#1");
    EXPECT_EQ(r->epochs[2].base[1].ambiguity_id, "G02@base#2");
    EXPECT_EQ(r->epochs[3].rover[1].ambiguity_id, "G02@rover#1");
    EXPECT_EQ(r->epochs[5].rover[1].ambiguity_id, "G02@rover#2");
    // Two segments for each receiver, base first. G01 did not slip, so it adds no entry.
    ASSERT_EQ(r->split_cycle_slip_arcs.size(), 4U);
    // The numbers are first epoch, last epoch inclusive, and epoch count: 2 to 5 is four epochs.
    EXPECT_EQ(r->split_cycle_slip_arcs[1], (rtk::CycleSlipSplitArc{"G02", "G02@base#2", 2, 5, 4, rtk::CycleSlipReceiver::Base}));
    EXPECT_EQ(r->split_cycle_slip_arcs[2], (rtk::CycleSlipSplitArc{"G02", "G02@rover#1", 0, 3, 4, rtk::CycleSlipReceiver::Rover}));
    // Satellites without a slip come through unchanged, with no "#1" added to their ids.
    EXPECT_EQ(r->epochs[0].base[0], epochs[0].base[0]);
}

namespace {

// A satellite straight above a receiver on the equator at longitude 180.
const Vec3 kEquatorBase{-6378137.0, 0.0, 0.0};

rtk::DualIonosphereFreeSetupEpoch if_epoch(const Vec3& base, double fraction = 0.5) {
    rtk::DualIonosphereFreeSetupEpoch e;
    e.jd_whole = 2459332.5;
    e.jd_fraction = fraction;
    // Scaling the receiver's own position keeps the satellite on the line from the Earth's centre
    // through the receiver, which on the equator is the vertical.
    const Vec3 above{base[0] * 4.0, base[1] * 4.0, base[2] * 4.0};
    // From the equator base this is about 12756 km up and 10000 km sideways, an elevation near 52
    // degrees, so G02 is in view but not overhead.
    const Vec3 aside{base[0] * 3.0, 1.0e7, base[2] * 3.0};
    for (const auto& [id, pos] : {std::pair{std::string("G01"), above}, std::pair{std::string("G02"), aside}}) {
        rtk::DualSatelliteObservation o{id, {id, 2.0e7, 2.0e7, 1.0e8, 0.8e8, kF1, kF2}, {id, 2.0e7, 2.0e7, 1.0e8, 0.8e8, kF1, kF2}};
        e.observations.push_back(o);
        e.base_satellite_positions_m[id] = pos;
        e.rover_satellite_positions_m[id] = pos;
    }
    return e;
}

using IfResult = std::expected<rtk::IonosphereFreeBaselineSetup, rtk::IonosphereFreeBaselineError>;

IfResult prepare(const Vec3& base, const std::vector<rtk::DualIonosphereFreeSetupEpoch>& epochs, bool tropo,
                 const Vec3& baseline = {0.0, 0.0, 0.0}) {
    // G01 is the reference and G02 carries a wide-lane integer of 5, the factor behind the
    // expected offset.
    return rtk::prepare_ionosphere_free_baseline_epochs(base, baseline, epochs, "G01", {{"G02", 5}}, tropo);
}

std::string if_debug(const IfResult& r) { return r ? std::string("ok") : r.error().debug(); }

// The code delay the troposphere took off the reference at the base.
double reference_tropo(const IfResult& plain, const IfResult& wet) {
    // The reference is the first base entry, and G01 stands at the zenith, so this difference is
    // the zenith delay in metres.
    return plain->epochs[0].base[0].code_m - wet->epochs[0].base[0].code_m;
}

}  // namespace

TEST(RtkIonosphereFreeBaseline, CombinationsAndNarrowLaneTables) {
    const auto r = prepare(kEquatorBase, {if_epoch(kEquatorBase)}, false);
    ASSERT_TRUE(r) << if_debug(r);
    ASSERT_EQ(r->epochs.size(), 1U);
    EXPECT_EQ(r->epochs[0].satellites, (std::vector<std::string>{"G01", "G02"}));
    // The ionosphere-free weights, about 2.546 and -1.546, add up to 1, so two equal codes combine
    // to the same value.
    EXPECT_DOUBLE_EQ(r->epochs[0].base[0].code_m, 2.0e7);
    const auto nl = veldrian_core::combinations::ionosphere_free_phase_cycles(1.0e8, 0.8e8, kF1, kF2);
    EXPECT_EQ(r->epochs[0].rover[1].phase_m, *nl);
    // The narrow-lane wavelength c / (f1 + f2): 299792458 / 2803.02e6 = 0.10695 m.
    EXPECT_NEAR(r->wavelengths_m.at("G02"), 0.10695, 5e-6);
    // One wide-lane cycle shifts the ionosphere-free phase by c * f2 / (f1^2 - f2^2) = 0.37748 m,
    // so five make about 1.887 m.
    EXPECT_NEAR(r->offsets_m.at("G02"), 5 * 0.37748, 5e-5);
    // No wide-lane integer: nothing to keep.
    EXPECT_EQ(if_debug(rtk::prepare_ionosphere_free_baseline_epochs(kEquatorBase, {}, {if_epoch(kEquatorBase)}, "G01",
                                                                    {}, false)),
              "NoEpochs");
}

TEST(RtkIonosphereFreeBaseline, GeometryAndEpochChecks) {
    // The Earth's centre has no latitude or longitude. It is refused even though the troposphere
    // is switched off here.
    EXPECT_EQ(if_debug(prepare({0.0, 0.0, 0.0}, {if_epoch(kEquatorBase)}, false)),
              "InvalidInput { field: \"rtk tropo base position_m\", reason: \"degenerate geometry\" }");
    // The upper bound of the day fraction is inclusive: 1.0 passes and the next call, just above
    // it, does not.
    EXPECT_EQ(if_debug(prepare(kEquatorBase, {if_epoch(kEquatorBase, 1.0)}, true)), "ok");
    EXPECT_EQ(if_debug(prepare(kEquatorBase, {if_epoch(kEquatorBase, 1.0000001)}, true)),
              "InvalidInput { field: \"rtk if setup jd_fraction\", reason: \"out of range\" }");
    auto missing = if_epoch(kEquatorBase);
    missing.rover_satellite_positions_m.erase("G02");
    // Satellite positions serve the troposphere correction, so a missing rover position matters
    // when that is on and is ignored when it is off.
    EXPECT_EQ(if_debug(prepare(kEquatorBase, {missing}, false)), "ok");
    EXPECT_EQ(if_debug(prepare(kEquatorBase, {missing}, true)),
              "InvalidInput { field: \"rtk tropo rover satellite position_m\", reason: \"missing\" }");
    auto off = if_epoch(kEquatorBase);
    // Doubles near 1.6e9 are about 2.4e-7 apart, so this tiny change is really stored. It alters
    // the reference G01, while the error names G02, the satellite paired with it.
    off.observations[0].rover.f1_hz += 1e-5;
    EXPECT_EQ(if_debug(prepare(kEquatorBase, {off}, false)), "InconsistentFrequencies(\"G02\")");
}

TEST(RtkIonosphereFreeBaseline, LongitudeAndHeightNormalised) {
    const auto plain = prepare(kEquatorBase, {if_epoch(kEquatorBase)}, false);
    const auto east = prepare(kEquatorBase, {if_epoch(kEquatorBase)}, true);
    // -0.0 compares equal to 0.0, but atan2 uses its sign and returns -180 instead of +180
    // degrees.
    const Vec3 west_base{-6378137.0, -0.0, 0.0};  // longitude -180 degrees, taken as +180
    const auto west = prepare(west_base, {if_epoch(kEquatorBase)}, true);
    ASSERT_TRUE(east && west) << if_debug(west);
    // A zenith delay at sea level is a little over 2 m, so the bound shows that the correction was
    // really applied and made the code shorter.
    EXPECT_GT(reference_tropo(plain, east), 2.0);
    EXPECT_EQ(reference_tropo(plain, east), reference_tropo(plain, west));

    // 50 m below the ellipsoid, straight under the same satellite: the
    // troposphere of height 0.
    const Vec3 below{-6378087.0, 0.0, 0.0};
    // The baseline of -50 m puts the rover back at x = -6378137, on the ellipsoid, so the base
    // alone is below it.
    const auto low = prepare(below, {if_epoch(kEquatorBase)}, true, {-50.0, 0.0, 0.0});
    ASSERT_TRUE(low) << if_debug(low);
    // The uncorrected run must use the same base and baseline, so that the difference holds
    // nothing but the troposphere.
    const auto low_plain = prepare(below, {if_epoch(kEquatorBase)}, false, {-50.0, 0.0, 0.0});
    EXPECT_DOUBLE_EQ(reference_tropo(low_plain, low), reference_tropo(plain, east));
}

namespace {

arc::RtkDualFrequencyObservation dual_obs(const std::string& id, double wl_cycles) {
    // The 2.0e7 m codes add the same offset to each receiver's combination. It cancels in the
    // double difference and leaves the difference of the wl_cycles values.
    return {id, 2.0e7, 2.0e7, wl_cycles, 0.0, kF1, kF2, std::nullopt, std::nullopt};
}

arc::RtkDualFrequencyArcEpoch dual_epoch(const std::map<std::string, double>& rover_cycles) {
    arc::RtkDualFrequencyArcEpoch e;
    e.jd_whole = 2459332.5;
    e.jd_fraction = 0.5;
    double x = 1.0e7;
    // The map iterates in key order, so observation indices follow the satellite names: with G01
    // and G02 present, observations[1] is G02. The tests that edit an observation by index depend
    // on this.
    for (const auto& [s, cycles] : rover_cycles) {
        e.observations.push_back({s, dual_obs(s, 0.0), dual_obs(s, cycles)});
        e.satellite_positions_m[s] = {-2.0e7, x, 1.0e7};
        // Each satellite is moved 1000 km along, so no two share a direction from the receiver.
        x += 1.0e6;
    }
    return e;
}

arc::RtkWideLaneArcConfig wl_config(const std::string& reference) {
    arc::RtkWideLaneArcConfig c;
    c.base = {-2703115.266, -4291768.344, 3854247.955};
    c.options = options(1, 0.25);
    c.reference = rtk::reference_selection::Satellite{reference};
    return c;
}

}  // namespace

TEST(RtkWideLaneArc, QualityTiers) {
    const auto once = arc::fix_wide_lane_rtk_arc({dual_epoch({{"G01", 0.0}, {"G02", 2.0}, {"G03", 1.0}})}, wl_config("G01"));
    ASSERT_TRUE(once) << once.error().message();
    EXPECT_EQ(once->geometry_quality.tier, veldrian_core::quality::ObservabilityTier::ZeroRedundancy);
    EXPECT_EQ(once->geometry_quality.redundancy, 0);
    EXPECT_FALSE(once->geometry_quality.covariance_validated);

    // With the reference alone there is no double difference to estimate, yet the arc succeeds and
    // reports the quality of an empty problem.
    const auto none = arc::fix_wide_lane_rtk_arc({dual_epoch({{"G01", 0.0}})}, wl_config("G01"));
    ASSERT_TRUE(none);
    EXPECT_EQ(none->geometry_quality, (veldrian_core::quality::GeometryQuality{
                                          0, 1.0, 0.0, 0, veldrian_core::quality::ObservabilityTier::ZeroRedundancy}));
}

TEST(RtkWideLaneArc, EpochsWithoutKeysSortByPaddedIndex) {
    std::vector<arc::RtkDualFrequencyArcEpoch> epochs(11, dual_epoch({{"G01", 0.0}, {"G02", 2.0}}));
    // A jump at index 10 but not at 9: index order, not text order of "10" and "9".
    for (std::size_t i = 10; i < epochs.size(); ++i) epochs[i].observations[1].rover.phi1_cycles = 9.0;
    auto config = wl_config("G01");
    // G02 steps from 2 to 9: 7 cycles in the wide lane and about 1.33 m in the geometry-free
    // combination, so both reasons are listed. The Error policy turns that into a failure of the
    // whole arc.
    config.cycle_slip = arc::RtkDualCycleSlipConfig{rtk::CycleSlipPolicy::Error, {}};
    const auto r = arc::fix_wide_lane_rtk_arc(epochs, config);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(),
              "RTK wide-lane cycle-slip prep failed: CycleSlipDetected { receiver: Rover, satellite_id: \"G02\", "
              "epoch_index: 10, reasons: [GeometryFree, MelbourneWubbena] }");
    // Twenty digits hold the largest 64-bit unsigned index, so the padded keys sort as text in
    // numeric order.
    EXPECT_EQ(arc::to_dual_cycle_slip_epoch(7, epochs[0]).epoch_sort_key, "00000000000000000007");
}

TEST(RtkWideLaneArc, SecondConstellationFailureDiscardsTheFirst) {
    const auto e = dual_epoch({{"E01", 0.0}, {"E02", 1.0}, {"G01", 0.0}, {"G02", 2.5}});
    auto later = e;
    // A second epoch half a minute later gives the means a scatter to be judged by; from one epoch
    // alone nothing would be fixed.
    later.jd_fraction += 30.0 / 86400.0;
    auto config = wl_config("G01");
    config.reference = rtk::reference_selection::PerSystem{{{"E", "E01"}, {"G", "G01"}}};
    config.options.tolerance_cycles = 0.25;
    // E02 sits exactly on 1, but G02 is 0.5 from 3 with a tolerance of 0.25. The error replaces
    // the whole result, so no partial map reaches the caller.
    const auto r = arc::fix_wide_lane_rtk_arc({e, later}, config);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(),
              "RTK wide-lane fixing failed: WideLaneNotInteger { ambiguity_id: \"G02\", mean_cycles: 2.5, fixed_cycles: 3 }");
    config.options.tolerance_cycles = 0.5;
    const auto both = arc::fix_wide_lane_rtk_arc({e, later}, config);
    ASSERT_TRUE(both) << both.error().message();
    EXPECT_EQ(both->wide_lane_cycles, (rtk::WideLaneCycles{{"E02", 1}, {"G02", 3}}));

    // One epoch is enough for the merge, since the wide-lane integers were already fixed over two.
    const auto merged = arc::prepare_ionosphere_free_rtk_arc({e}, both->wide_lane_cycles,
                                                             {config.base, {0.0, 0.0, 0.0}, config.reference, false});
    ASSERT_TRUE(merged) << merged.error().message();
    ASSERT_EQ(merged->epochs.size(), 1U);
    std::vector<std::string> order;
    for (const auto& o : merged->epochs[0].base) order.push_back(o.satellite_id);
    // The constellations are set up separately and merged into one epoch, ordered by satellite id
    // with each reference included.
    EXPECT_EQ(order, (std::vector<std::string>{"E01", "E02", "G01", "G02"}));
    EXPECT_FALSE(merged->epochs[0].rover[0].lli);
}

TEST(RtkIonosphereFreeArc, RenamedReferenceQualifiesItsConstellation) {
    arc::MergedIonosphereFreeEpoch merged;
    merged.satellites = {"G01", "G02", "G03"};
    merged.base = {{"G01", "G01", 0, 0}, {"G02", "G02", 0, 0}, {"G03", "G03", 0, 0}, {"E05", "E05", 0, 0}};
    // G01 is renamed at the rover alone, and G03 is absent there, so it forms no double
    // difference.
    merged.rover = {{"G01", "G01@rover#2", 0, 0}, {"G02", "G02", 0, 0}, {"E05", "E05", 0, 0}};
    arc::qualify_reference_dependent_ambiguities(merged, {{"E", "E05"}, {"G", "G01"}});
    EXPECT_EQ(merged.base[0].ambiguity_id, "G01");
    // A change of the reference's track changes what G02's double-differenced ambiguity means, so
    // its id takes the reference's new name at both receivers, even though the base's own G01 kept
    // its name.
    EXPECT_EQ(merged.base[1].ambiguity_id, "G02|ref=G01@rover#2");
    EXPECT_EQ(merged.rover[1].ambiguity_id, "G02|ref=G01@rover#2");
    EXPECT_EQ(merged.base[2].ambiguity_id, "G03");  // no rover observation
    // E05 is the reference of another constellation and was not renamed, so the change in G01 must
    // not reach it.
    EXPECT_EQ(merged.base[3].ambiguity_id, "E05");
    EXPECT_EQ(merged.rover[0].ambiguity_id, "G01@rover#2");
}

TEST(RtkIonosphereFreeArc, Refusals) {
    arc::RtkIonosphereFreeArcConfig config{{-2703115.266, -4291768.344, 3854247.955}, {}, {}, false};
    EXPECT_EQ(arc::prepare_ionosphere_free_rtk_arc({}, {}, config).error().message(),
              "RTK ionosphere-free arc requires at least one epoch");
    const auto e = dual_epoch({{"G01", 0.0}, {"G02", 2.0}});
    // Without wide-lane integers no satellite but the reference can be kept, so the setup ends up
    // with no epoch at all.
    EXPECT_EQ(arc::prepare_ionosphere_free_rtk_arc({e}, {}, config).error().message(),
              "RTK ionosphere-free setup failed: NoEpochs");
    // G09 is not observed. The wide-lane map is still empty, but the error kind is "reference", so
    // the reference is settled before the setup runs.
    config.reference = rtk::reference_selection::Satellite{"G09"};
    EXPECT_EQ(arc::prepare_ionosphere_free_rtk_arc({e}, {}, config).error().kind_name(), "reference");
}
