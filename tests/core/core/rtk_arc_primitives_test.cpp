// Arc preprocessing primitives: ambiguity tokens, reference selection, the
// elevation mask, cycle-slip policies, re-acquisition ids, Hatch smoothing
// and the carrier-scale derivation.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "estimation/substrate/frames.hpp"
#include "rtk/cycle_slip.hpp"
#include "rtk/double_difference.hpp"
#include "rtk_filter/arc/scale.hpp"
#include "rtk_synthetic.hpp"

namespace rtk = veldrian_core::rtk;
namespace arc = veldrian_core::rtk_filter::arc;
using rtk::Vec3;
using rtk_synthetic::kBase;

namespace {

// The tests below index these nodes up to all[9], so the load has to yield at least ten of them.
std::vector<std::map<std::string, Vec3>> nodes() { return rtk_synthetic::load_nodes(12, 24); }

// Keeps the satellites in the order given and copies positions for those alone. A satellite that
// the node lacks makes at() throw, which fails the test at once instead of testing with a zero
// position.
rtk::BaselineReferenceEpoch ref_epoch(const std::map<std::string, Vec3>& node, const std::vector<std::string>& sats) {
    rtk::BaselineReferenceEpoch e;
    e.satellites = sats;
    for (const auto& s : sats) e.satellite_positions_m[s] = node.at(s);
    return e;
}

// Folds success into "ok", so that one table column can hold both accepted and refused cases. The
// chosen satellites are lost this way and need their own comparison.
std::string dd_debug(const std::expected<std::map<std::string, std::string>, rtk::DoubleDifferenceError>& r) {
    return r ? std::string("ok") : r.error().debug();
}

}  // namespace

TEST(RtkArcTokens, SingleAndDoubleDifferenceIds) {
    struct Case {
        const char* sat;
        const char* base;
        const char* rover;
        const char* sd;
    };
    // The rows give the rule: an id equal to the satellite's own counts as undecorated. If one
    // receiver's id is decorated, that id stands for the difference; if both carry the same id, it
    // is used once; if both differ from the satellite and from each other, the two are spelled out
    // after the satellite.
    const Case cases[] = {
        {"G05", "G05", "G05", "G05"},
        {"G05", "G05", "G05@rover#2", "G05@rover#2"},
        {"G05", "G05~ra1", "G05", "G05~ra1"},
        {"G05", "X", "X", "X"},
        {"G05", "G05@base#2", "G05~ra1", "G05:base=G05@base#2,rover=G05~ra1"},
    };
    for (const auto& c : cases) EXPECT_EQ(rtk::sd_ambiguity_token(c.sat, c.base, c.rover), c.sd) << c.sd;
    // With plain ids on both sides the reference is left out. As soon as either side is decorated,
    // the reference's id is appended: G05@rover#2 gains |ref=G19, and a plain G05 against G19~ra1
    // becomes G05|ref=G19~ra1.
    EXPECT_EQ(rtk::dd_ambiguity_token("G05", "G05", "G19", "G19"), "G05");
    EXPECT_EQ(rtk::dd_ambiguity_token("G05", "G05@rover#2", "G19", "G19"), "G05@rover#2|ref=G19");
    EXPECT_EQ(rtk::dd_ambiguity_token("G05", "G05", "G19~ra1", "G19"), "G05|ref=G19~ra1");
    EXPECT_EQ(rtk::constellation_key("G05"), "G");
    EXPECT_EQ(rtk::constellation_key(""), "");
    // The first byte is the start of a two-byte UTF-8 character, not an ASCII letter; the key is
    // empty rather than half a character.
    EXPECT_EQ(rtk::constellation_key("\xc3\xa9x"), "");
}

TEST(RtkArcReferences, AutomaticPicksTheHighestMeanElevation) {
    const auto all = nodes();
    const std::vector<std::string> sats = {"G06", "G13", "G14", "G17", "G19", "G24", "G28"};
    std::vector<rtk::BaselineReferenceEpoch> epochs;
    for (const auto& n : all) epochs.push_back(ref_epoch(n, sats));
    auto r = rtk::baseline_reference_satellites(kBase, epochs, rtk::reference_selection::Automatic{});
    ASSERT_TRUE(r) << r.error().debug();
    EXPECT_EQ(*r, (std::map<std::string, std::string>{{"G", "G19"}}));
    // The mean elevations seen from the base, in degrees.
    const std::map<std::string, double> expected = {{"G19", 79.5}, {"G17", 52.8}, {"G24", 45.0}, {"G28", 41.6},
                                                    {"G06", 39.9}, {"G14", 31.3}, {"G13", 22.4}};
    // The score function takes pointers, so epochs must not grow while this view is in use; the
    // later changes are made on a copy.
    std::vector<const rtk::BaselineReferenceEpoch*> view;
    for (const auto& e : epochs) view.push_back(&e);
    for (const auto& [sat, deg] : expected) {
        auto score = rtk::average_elevation_score(kBase, view, sat);
        ASSERT_TRUE(score);
        // The scores are in radians, hence the division by pi/180. The tolerance of 0.05 matches
        // expected values rounded to one decimal.
        EXPECT_NEAR(*score / 0.017453292519943295, deg, 0.05) << sat;
    }
    // Equal scores go to the smaller token.
    auto twin = epochs;
    // G90 borrows G19's position in each epoch, which makes the two means identical and leaves the
    // decision to the tie rule.
    for (auto& e : twin) {
        e.satellites.push_back("G90");
        e.satellite_positions_m["G90"] = e.satellite_positions_m.at("G19");
    }
    EXPECT_EQ(rtk::baseline_reference_satellites(kBase, twin, rtk::reference_selection::Automatic{})->at("G"), "G19");
    // G01 sits at the same position too, so three satellites now tie and the smallest token
    // changes from G19 to G01.
    for (auto& e : twin) {
        e.satellites.insert(e.satellites.begin(), "G01");
        e.satellite_positions_m["G01"] = e.satellite_positions_m.at("G19");
    }
    EXPECT_EQ(rtk::baseline_reference_satellites(kBase, twin, rtk::reference_selection::Automatic{})->at("G"), "G01");
}

// A candidate has to be present in each epoch that has its constellation at all; epochs 0 and 4 to
// 6, which have no E satellite, must not rule E17 out.
TEST(RtkArcReferences, CommonSetsIgnoreEpochsWithoutTheConstellation) {
    const auto all = nodes();
    std::vector<rtk::BaselineReferenceEpoch> epochs;
    // E-satellites (positions borrowed from GPS) in epochs 1-3 and 7-9 only;
    // E19 misses epoch 8, so E17 is the one E candidate.
    for (std::size_t i = 0; i < 10; ++i) {
        auto e = ref_epoch(all[i], {"G06", "G19"});
        const bool galileo = (i >= 1 && i <= 3) || (i >= 7 && i <= 9);
        if (galileo) {
            e.satellites.insert(e.satellites.begin(), "E17");
            e.satellite_positions_m["E17"] = all[i].at("G17");
            // E19 has G19's position and would beat E17 on elevation, about 79.5 against 52.8
            // degrees. Its absence at epoch 8 is what leaves E17 as the choice.
            if (i != 8) {
                e.satellites.insert(e.satellites.begin() + 1, "E19");
                e.satellite_positions_m["E19"] = all[i].at("G19");
            }
        }
        epochs.push_back(std::move(e));
    }
    auto r = rtk::baseline_reference_satellites(kBase, epochs, rtk::reference_selection::Automatic{});
    ASSERT_TRUE(r) << r.error().debug();
    EXPECT_EQ(*r, (std::map<std::string, std::string>{{"E", "E17"}, {"G", "G19"}}));
    // With E17 missing at epoch 2 too, no E satellite is present throughout.
    std::erase(epochs[2].satellites, "E17");
    // The erase above took E17 from the satellite list but left its position in the map, so
    // presence is judged by the list. The G satellites are still complete, yet one constellation
    // without a candidate fails the whole selection.
    EXPECT_EQ(dd_debug(rtk::baseline_reference_satellites(kBase, epochs, rtk::reference_selection::Automatic{})),
              "NoCommonReferenceSatellite(\"E\")");
}

TEST(RtkArcReferences, ExplicitChoicesAndRefusals) {
    const auto all = nodes();
    std::vector<rtk::BaselineReferenceEpoch> gps, mixed;
    for (std::size_t i = 0; i < 3; ++i) {
        gps.push_back(ref_epoch(all[i], {"G06", "G17", "G19"}));
        // Copied before G06 is taken out of gps[1] below, so the mixed epochs keep G06 throughout.
        auto m = gps.back();
        m.satellites.insert(m.satellites.begin(), "E17");
        m.satellite_positions_m["E17"] = all[i].at("G24");
        mixed.push_back(std::move(m));
    }
    gps[1].satellites = {"G17", "G19"};  // G06 is not present throughout
    using rtk::reference_selection::PerSystem;
    using rtk::reference_selection::Satellite;
    struct Case {
        const std::vector<rtk::BaselineReferenceEpoch>* epochs;
        rtk::BaselineReferenceSelection selection;
        const char* expected;
    };
    // A single satellite is accepted where one constellation is present. PerSystem has to name a
    // satellite for each constellation in the data; the entry for R, which the data lack, does no
    // harm. With an empty PerSystem both E and G are missing, and E is the one reported.
    const Case cases[] = {
        {&gps, Satellite{"G17"}, "ok"},
        {&gps, Satellite{"G06"}, "ReferenceSatelliteMissing(\"G06\")"},
        {&mixed, Satellite{"G17"}, "ReferenceSatelliteSingleSystem(\"G17\")"},
        {&mixed, PerSystem{{{"G", "G17"}, {"E", "E17"}, {"R", "R01"}}}, "ok"},
        {&mixed, PerSystem{{{"G", "G17"}}}, "ReferenceSatelliteMissingSystem(\"E\")"},
        {&mixed, PerSystem{}, "ReferenceSatelliteMissingSystem(\"E\")"},
        {&mixed, PerSystem{{{"G", "G28"}, {"E", "E17"}}}, "ReferenceSatelliteMissing(\"G28\")"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dd_debug(rtk::baseline_reference_satellites(kBase, *c.epochs, c.selection)), c.expected)
            << c.expected;
    }
    // The table saw just "ok" for this selection; here the unused R entry is shown to be left out
    // of the result.
    EXPECT_EQ(*rtk::baseline_reference_satellites(kBase, mixed, PerSystem{{{"G", "G17"}, {"E", "E17"}, {"R", "R01"}}}),
              (std::map<std::string, std::string>{{"E", "E17"}, {"G", "G17"}}));
    // Without epochs there is no constellation that needs a reference, so an empty PerSystem
    // succeeds with an empty result.
    EXPECT_TRUE(rtk::baseline_reference_satellites(kBase, {}, PerSystem{})->empty());
    // A single satellite needs exactly one constellation, and no epochs means none, so the same
    // empty input is refused here.
    EXPECT_EQ(dd_debug(rtk::baseline_reference_satellites(kBase, {}, Satellite{"G01"})),
              "ReferenceSatelliteSingleSystem(\"G01\")");
    // The up-front position check runs whatever the selection.
    auto missing = mixed;
    // G06 stays in the satellite list and is not one of the chosen references; its missing
    // position is refused all the same.
    missing[2].satellite_positions_m.erase("G06");
    EXPECT_EQ(dd_debug(rtk::baseline_reference_satellites(kBase, missing, PerSystem{{{"G", "G17"}, {"E", "E17"}}})),
              "MissingSatellitePosition(\"G06\")");
}

TEST(RtkArcReferences, GeometryRefusals) {
    const auto all = nodes();
    auto epoch = ref_epoch(all[0], {"G06", "G19"});
    const double nan = std::nan("");
    struct Case {
        Vec3 base;
        Vec3 g06;
        const char* expected;
    };
    // The finite inputs fail in the arithmetic: 1e200 squared is beyond the range of a double, and
    // two components of 1.7e308 give a range of about 2.4e308, above the limit near 1.8e308. A
    // base at the origin has no up direction, and a satellite at the base gives a line of sight of
    // zero length.
    const Case cases[] = {
        {{nan, 0.0, 0.0}, all[0].at("G06"), "InvalidInput { field: \"rtk base position_m\", reason: \"not finite\" }"},
        {{1e200, 1e200, 0.0}, all[0].at("G06"),
         "InvalidInput { field: \"rtk base position_m\", reason: \"out of range\" }"},
        {{0.0, 0.0, 0.0}, all[0].at("G06"),
         "InvalidInput { field: \"rtk base position_m\", reason: \"degenerate geometry\" }"},
        {kBase, {nan, 0.0, 0.0}, "InvalidInput { field: \"rtk satellite position_m\", reason: \"not finite\" }"},
        {kBase, kBase, "InvalidInput { field: \"rtk line of sight_m\", reason: \"degenerate geometry\" }"},
        {kBase, {1.7e308, 1.7e308, 0.0}, "InvalidInput { field: \"rtk line of sight range_m\", reason: \"out of range\" }"},
    };
    for (const auto& c : cases) {
        // A fresh copy for each row, so a bad G06 does not carry over; G19 stays valid throughout.
        auto e = epoch;
        e.satellite_positions_m["G06"] = c.g06;
        EXPECT_EQ(dd_debug(rtk::baseline_reference_satellites(c.base, {e}, rtk::reference_selection::Automatic{})),
                  c.expected);
    }
}

TEST(RtkArcElevationMask, KeepsAtTheMaskAndRefusesBeyondNinety) {
    const auto all = nodes();
    std::vector<rtk::ElevationMaskEpoch> epochs;
    for (const auto& n : all) epochs.push_back({{"G13", n.at("G13")}, {"G19", n.at("G19")}});
    auto masked = rtk::apply_elevation_mask(kBase, epochs, 20.0);
    ASSERT_TRUE(masked);
    // G13 falls under the mask at several epochs but is listed once.
    EXPECT_EQ(masked->masked, std::vector<std::string>{"G13"});
    for (std::size_t i = 0; i < epochs.size(); ++i) {
        // The mask works epoch by epoch: G13 remains in epochs 0 to 6, where it is high enough,
        // and goes from epoch 7 on. G19 stays throughout.
        EXPECT_EQ(masked->epochs[i].size(), i >= 7 ? 1u : 2u) << i;
    }
    // 90 is accepted (only the zenith survives), a hair more is refused.
    auto ninety = rtk::apply_elevation_mask(kBase, epochs, 90.0);
    ASSERT_TRUE(ninety);
    EXPECT_EQ(ninety->masked, (std::vector<std::string>{"G13", "G19"}));
    for (const double bad : {90.0000001, -90.0000001}) {
        auto r = rtk::apply_elevation_mask(kBase, epochs, bad);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().debug(), "InvalidInput { field: \"rtk elevation mask_deg\", reason: \"out of range\" }");
    }
    // NaN has its own reason, "not finite", and is not reported as out of range.
    auto nan_mask = rtk::apply_elevation_mask(kBase, epochs, std::nan(""));
    ASSERT_FALSE(nan_mask);
    EXPECT_EQ(nan_mask.error().debug(), "InvalidInput { field: \"rtk elevation mask_deg\", reason: \"not finite\" }");

    // A satellite exactly at the mask stays.
    const Vec3 g13 = all[0].at("G13");
    const double elevation = veldrian_core::estimation::substrate::frames::satazel(kBase, g13)[1];
    constexpr double k = 0.017453292519943295;
    double mask = elevation / k;
    // Dividing by k and multiplying again can miss the elevation by a rounding step. The loop
    // moves the mask to the neighbouring double, up or down, until the product hits the elevation
    // exactly; the ASSERT after it stops the test if eight steps were not enough.
    for (int step = 0; step < 8 && mask * k != elevation; ++step) {
        mask = std::nextafter(mask, mask * k < elevation ? 90.0 : 0.0);
    }
    ASSERT_EQ(mask * k, elevation);
    // The pair of checks sets the boundary: equality keeps the satellite, and the next double
    // above the mask drops it.
    EXPECT_EQ(rtk::apply_elevation_mask(kBase, {{{"G13", g13}}}, mask)->epochs[0], std::vector<std::string>{"G13"});
    EXPECT_EQ(rtk::apply_elevation_mask(kBase, {{{"G13", g13}}}, std::nextafter(mask, 90.0))->masked,
              std::vector<std::string>{"G13"});

    // A negative mask keeps satellites below the horizon down to that angle.
    const Vec3 g19 = all[0].at("G19");
    // G19 mirrored through the base: 2 * base - satellite reverses the line of sight, which turns
    // its high elevation into an equally large negative one.
    const Vec3 below{2 * kBase[0] - g19[0], 2 * kBase[1] - g19[1], 2 * kBase[2] - g19[2]};
    const double depth = veldrian_core::estimation::substrate::frames::satazel(kBase, below)[1] / k;
    EXPECT_LT(depth, -70.0);
    // Half a degree on either side of the true depth is far more than rounding could cause, so no
    // exact search is needed here.
    EXPECT_TRUE(rtk::apply_elevation_mask(kBase, {{{"X01", below}}}, depth - 0.5)->masked.empty());
    EXPECT_EQ(rtk::apply_elevation_mask(kBase, {{{"X01", below}}}, depth + 0.5)->masked, std::vector<std::string>{"X01"});
}

namespace {

// The satellite's name also serves as the ambiguity id, the undecorated state from which the
// preparation starts. The phase runs 10 m ahead of the code, so the two change together.
rtk::CodeSmoothingObservation obs(const char* sat, double code, std::optional<std::int64_t> lli = std::nullopt) {
    return {lli, sat, sat, code, code + 10.0};
}

// Satellites observed by both receivers at every epoch, with LLI flags per
// (epoch, receiver, satellite).
std::vector<rtk::CodeSmoothingEpoch> arc_of(std::size_t n, const std::vector<const char*>& sats,
                                            const std::map<std::tuple<std::size_t, int, std::string>, std::int64_t>& lli) {
    std::vector<rtk::CodeSmoothingEpoch> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        // Reverse order: the primitives sort what they rewrite.
        for (auto it = sats.rbegin(); it != sats.rend(); ++it) {
            // Receiver 0 is the base and 1 the rover, in the flag keys as well. An observation
            // without an entry keeps an empty lli, which differs from a flag of zero.
            for (int r = 0; r < 2; ++r) {
                auto o = obs(*it, 100.0 + static_cast<double>(i));
                if (auto f = lli.find({i, r, *it}); f != lli.end()) o.lli = f->second;
                (r == 0 ? out[i].base : out[i].rover).push_back(o);
            }
        }
    }
    return out;
}

// Keeps the list's order, so comparing its result with a sorted list checks the sorting too.
std::vector<std::string> ids(const std::vector<rtk::CodeSmoothingObservation>& list) {
    std::vector<std::string> out;
    for (const auto& o : list) out.push_back(o.ambiguity_id);
    return out;
}

}  // namespace

TEST(RtkArcCycleSlips, PoliciesOnARoverSlip) {
    using rtk::CycleSlipPolicy;
    // Two flags, of which one counts: the base's G05 at epoch 3 must leave no trace in any of the
    // three results below.
    const auto epochs = arc_of(10, {"G05", "G14"}, {{{5, 1, "G14"}, 1}, {{3, 0, "G05"}, 2}});
    // lli 2 (bit 0 clear) is no slip; the rover's lli 1 at epoch 5 is.
    auto error = rtk::prepare_cycle_slip_baseline_epochs(epochs, CycleSlipPolicy::Error);
    ASSERT_FALSE(error);
    EXPECT_EQ(error.error().debug(),
              "CycleSlipDetected { receiver: Rover, satellite_id: \"G14\", epoch_index: 5, reasons: [Lli] }");

    auto dropped = rtk::prepare_cycle_slip_baseline_epochs(epochs, CycleSlipPolicy::DropSatellite);
    ASSERT_TRUE(dropped);
    EXPECT_EQ(dropped->dropped_sats, std::vector<std::string>{"G14"});
    EXPECT_TRUE(dropped->split_cycle_slip_arcs.empty());
    // The rover alone slipped, and at epoch 5, but G14 disappears from both receivers and from the
    // epochs before the slip as well.
    for (const auto& e : dropped->epochs) {
        EXPECT_EQ(ids(e.base), std::vector<std::string>{"G05"});
        EXPECT_EQ(ids(e.rover), std::vector<std::string>{"G05"});
    }

    auto split = rtk::prepare_cycle_slip_baseline_epochs(epochs, CycleSlipPolicy::SplitArc);
    ASSERT_TRUE(split);
    EXPECT_TRUE(split->dropped_sats.empty());
    // The split renames the rover's id alone and keeps the observations. The new arc includes the
    // slip epoch itself: epoch 4 still has #1, epoch 5 already has #2.
    for (std::size_t i = 0; i < 10; ++i) {
        EXPECT_EQ(ids(split->epochs[i].base), (std::vector<std::string>{"G05", "G14"}));
        const std::string g14 = i < 5 ? "G14@rover#1" : "G14@rover#2";
        EXPECT_EQ(ids(split->epochs[i].rover), (std::vector<std::string>{"G05", g14}));
    }
    // The two arcs cover epochs 0 to 4 and 5 to 9, both ends included, without a gap or an
    // overlap.
    const std::vector<rtk::CycleSlipSplitArc> arcs = {
        {"G14", "G14@rover#1", 0, 4, 5, rtk::CycleSlipReceiver::Rover},
        {"G14", "G14@rover#2", 5, 9, 5, rtk::CycleSlipReceiver::Rover},
    };
    EXPECT_EQ(split->split_cycle_slip_arcs, arcs);

    // lli 3 has bit 0 set, but at a satellite's first observation there is
    // no phase before it to have slipped from: no policy sees a slip there.
    for (const auto policy : {CycleSlipPolicy::Error, CycleSlipPolicy::DropSatellite, CycleSlipPolicy::SplitArc}) {
        auto first = rtk::prepare_cycle_slip_baseline_epochs(arc_of(2, {"G05"}, {{{0, 0, "G05"}, 3}}), policy);
        ASSERT_TRUE(first);
        EXPECT_TRUE(first->dropped_sats.empty());
        EXPECT_TRUE(first->split_cycle_slip_arcs.empty());
        EXPECT_EQ(ids(first->epochs[0].base), std::vector<std::string>{"G05"});
        EXPECT_EQ(ids(first->epochs[1].base), std::vector<std::string>{"G05"});
    }
    // A flag at the next epoch is a slip.
    auto later = rtk::prepare_cycle_slip_baseline_epochs(arc_of(2, {"G05"}, {{{1, 0, "G05"}, 1}}),
                                                         CycleSlipPolicy::SplitArc);
    ASSERT_TRUE(later);
    // The receiver's name is part of the new id, here base instead of rover, so slips on the two
    // receivers cannot produce the same id.
    EXPECT_EQ(ids(later->epochs[1].base), std::vector<std::string>{"G05@base#2"});
}

TEST(RtkArcCycleSlips, NonFiniteValuesAndReacquisitions) {
    auto epochs = arc_of(2, {"G05"}, {});
    // The policy is Error, but no slip is reported: the NaN phase is refused as invalid input.
    epochs[1].rover[0].phase_m = std::nan("");
    auto bad = rtk::prepare_cycle_slip_baseline_epochs(epochs, rtk::CycleSlipPolicy::Error);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().debug(), "InvalidInput { field: \"rtk cycle slip phase_m\", reason: \"not finite\" }");
    // The NaN from above is still there. With two bad values, the earlier one, the base code at
    // epoch 0, is the one named.
    epochs[0].base[0].code_m = INFINITY;
    EXPECT_EQ(rtk::prepare_cycle_slip_baseline_epochs(epochs, rtk::CycleSlipPolicy::Error).error().debug(),
              "InvalidInput { field: \"rtk cycle slip code_m\", reason: \"not finite\" }");

    // G05 is absent at epochs 3 and 7: its ids carry ~ra1, then ~ra2.
    auto gaps = arc_of(10, {"G05", "G06"}, {});
    // Taken from both receivers, so the satellite is absent from the whole epoch and not just from
    // one side of the difference.
    for (const std::size_t i : {3u, 7u}) {
        std::erase_if(gaps[i].base, [](const auto& o) { return o.satellite_id == "G05"; });
        std::erase_if(gaps[i].rover, [](const auto& o) { return o.satellite_id == "G05"; });
    }
    // Coming back after an absence is no cycle slip: even the Error policy accepts it and lists no
    // split arc.
    auto prepared = rtk::prepare_cycle_slip_baseline_epochs(gaps, rtk::CycleSlipPolicy::Error);
    ASSERT_TRUE(prepared);
    EXPECT_TRUE(prepared->split_cycle_slip_arcs.empty());
    for (std::size_t i = 0; i < 10; ++i) {
        const auto& e = prepared->epochs[i];
        EXPECT_EQ(e.base.back().satellite_id, "G06");  // sorted
        if (i == 3 || i == 7) continue;
        // The counter goes up at each return: epochs 0 to 2 have the plain id, 4 to 6 have ~ra1,
        // and 8 and 9 have ~ra2. It replaces the old suffix instead of adding to it.
        const std::string expected = i < 3 ? "G05" : i < 7 ? "G05~ra1" : "G05~ra2";
        EXPECT_EQ(e.base.front().ambiguity_id, expected) << i;
        EXPECT_EQ(e.rover.front().ambiguity_id, expected) << i;
    }
    // A trailing ~ra followed by digits is a counter and is replaced. In ~rax and in a bare ~ra
    // there is no number, so they count as part of the id and the new suffix goes behind them. A
    // split suffix such as @rover#2 is also kept.
    EXPECT_EQ(rtk::reacquired_ambiguity_id_core("G05~ra1", 2), "G05~ra2");
    EXPECT_EQ(rtk::reacquired_ambiguity_id_core("G05~rax", 2), "G05~rax~ra2");
    EXPECT_EQ(rtk::reacquired_ambiguity_id_core("G05~ra", 1), "G05~ra~ra1");
    EXPECT_EQ(rtk::reacquired_ambiguity_id_core("G05@rover#2", 3), "G05@rover#2~ra3");
}

TEST(RtkArcCycleSlips, EveryPhaseStartsAgainAfterAGapOfTheData) {
    // G05 and G07 at every epoch, unflagged, G06 from epoch 4 on, which
    // follows a gap. Under every policy G05 carries a new ambiguity from
    // there on, G06 first seen there starts plainly, and G07, whose id the
    // arc already changed there, keeps the id it came with.
    auto epochs = arc_of(8, {"G05", "G06", "G07"}, {});
    for (std::size_t i = 0; i < 8; ++i) {
        for (auto* list : {&epochs[i].base, &epochs[i].rover}) {
            if (i < 4) std::erase_if(*list, [](const auto& o) { return o.satellite_id == "G06"; });
            for (auto& o : *list) {
                // The new id starts exactly at the epoch after the gap. Adding ~ra1 on top would
                // mark the same break twice.
                if (i >= 4 && o.satellite_id == "G07") o.ambiguity_id = "G07~freq2";
            }
        }
    }
    // One entry per epoch; the nonzero one marks the first epoch after the gap. No epoch is
    // missing from the list itself, so the ids alone could not show the gap.
    std::vector<std::uint8_t> after_gap(8, 0);
    after_gap[4] = 1;
    using rtk::CycleSlipPolicy;
    for (const auto policy : {CycleSlipPolicy::Error, CycleSlipPolicy::DropSatellite, CycleSlipPolicy::SplitArc}) {
        auto prepared = rtk::prepare_cycle_slip_baseline_epochs(epochs, policy, after_gap);
        ASSERT_TRUE(prepared);
        for (std::size_t i = 0; i < 8; ++i) {
            // G05 gets ~ra1 although it is observed in all eight epochs, which sets this case
            // apart from a satellite that was absent. The suffix stays to the end.
            const auto expected = i < 4 ? std::vector<std::string>{"G05", "G07"}
                                        : std::vector<std::string>{"G05~ra1", "G06", "G07~freq2"};
            EXPECT_EQ(ids(prepared->epochs[i].base), expected) << i;
            EXPECT_EQ(ids(prepared->epochs[i].rover), expected) << i;
        }
        // Without the gap the same arc keeps its one ambiguity.
        auto plain = rtk::prepare_cycle_slip_baseline_epochs(epochs, policy);
        ASSERT_TRUE(plain);
        EXPECT_EQ(ids(plain->epochs[7].base), (std::vector<std::string>{"G05", "G06", "G07~freq2"}));
    }
}

TEST(RtkArcCycleSlips, HatchSmoothing) {
    std::vector<rtk::CodeSmoothingEpoch> epochs(4);
    const double codes[] = {100.0, 104.0, 97.0, 101.0};
    const double phases[] = {0.0, 1.0, 2.0, 3.0};
    for (std::size_t i = 0; i < 4; ++i) epochs[i].rover.push_back({std::nullopt, "G05", "G05", codes[i], phases[i]});
    auto raw = epochs;
    // With a window of 1 the raw code has the full weight, so the codes have to come back bit for
    // bit.
    rtk::smooth_receiver_code_epochs(raw, rtk::CycleSlipReceiver::Rover, 1);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(raw[i].rover[0].code_m, codes[i]);

    auto smoothed = epochs;
    smoothed[3].rover[0].lli = 1;  // resets the window
    rtk::smooth_receiver_code_epochs(smoothed, rtk::CycleSlipReceiver::Rover, 100);
    // Follows the filter by hand: at count n the result is code / n plus (n - 1) / n times the
    // last result advanced by the phase change, here 1 m. That gives 100, then 52 + 50.5 = 102.5,
    // then about 32.33 + 69 = 101.33. The comparison is exact, so rearranging these expressions
    // can break it in the last bit.
    double s = 100.0;
    EXPECT_EQ(smoothed[0].rover[0].code_m, s);
    s = 104.0 / 2.0 + (1.0 / 2.0) * (s + 1.0);
    EXPECT_EQ(smoothed[1].rover[0].code_m, s);
    s = 97.0 / 3.0 + (2.0 / 3.0) * (s + 1.0);
    EXPECT_EQ(smoothed[2].rover[0].code_m, s);
    // The flagged epoch starts over with its raw code. Had the window gone on, the value would be
    // 101 / 4 + (3 / 4) * 102.33, or about 102.
    EXPECT_EQ(smoothed[3].rover[0].code_m, 101.0);
    EXPECT_EQ(smoothed[0].base.size(), 0u);
}

TEST(RtkArcScales, CarrierKeysAndDerivation) {
    // The carrier's name is what remains when the receiver pair, the split suffix and a numbered
    // ~ra are cut off. ~rax and ~freq1 are not such decorations and stay, so a second frequency's
    // id is not merged with the satellite's plain one.
    EXPECT_EQ(arc::carrier_ambiguity_id("G05:base=G05@base#2~ra1,rover=G05"), "G05");
    EXPECT_EQ(arc::carrier_ambiguity_id("G05@rover#2~ra3"), "G05");
    EXPECT_EQ(arc::carrier_ambiguity_id("G05~rax"), "G05~rax");
    EXPECT_EQ(arc::carrier_ambiguity_id("G05~freq1"), "G05~freq1");

    struct Case {
        arc::ScaleTable source;
        const char* id;
        std::optional<double> expected;
    };
    // Each row is tried with G05 as the satellite for the fallback, whatever its id says. In the
    // fourth row X has two differing qualified scales, so G05's 0.19 must not be used. For
    // A@base#2|ref=R the search goes from the exact key to A@base#2 and then to A|ref=R; an entry
    // for another reference, A|ref=Q, gives nothing.
    const Case cases[] = {
        // The satellite fallback serves every decorated id.
        {{{"G05", 0.19}}, "G05@rover#2~ra1", 0.19},
        {{{"G05", 0.19}}, "G05|ref=G19~ra1", 0.19},
        // Another key naming the carrier under a qualification stops the fallback.
        {{{"G05", 0.19}}, "X~ra1", 0.19},
        {{{"G05", 0.19}, {"X|ref=G19", 0.24}, {"X|ref=G24", 0.3}}, "X~ra1", std::nullopt},
        // Qualified entries agreeing, then disagreeing.
        {{{"X|ref=G19", 0.19}, {"X|ref=G24", 0.19}}, "X", 0.19},
        {{{"X|ref=G19", 0.19}, {"X|ref=G24", 0.24}, {"G05", 0.3}}, "X", std::nullopt},
        // Exact key, then base part, then a qualified lookup of the carrier.
        {{{"A@base#2|ref=R", 1.0}, {"A@base#2", 2.0}, {"A|ref=R", 3.0}}, "A@base#2|ref=R", 1.0},
        {{{"A@base#2", 2.0}, {"A|ref=R", 3.0}}, "A@base#2|ref=R", 2.0},
        {{{"A|ref=R", 3.0}}, "A@base#2|ref=R", 3.0},
        {{{"A|ref=Q", 3.0}}, "A@base#2|ref=R", std::nullopt},
        {{}, "G05", std::nullopt},
    };
    for (const auto& c : cases) {
        // A new target for each row, because an entry left from an earlier one would hide the
        // result.
        arc::DerivedScales target;
        arc::insert_derived_scale(target, c.source, c.id, "G05");
        const auto it = target.find(veldrian_core::ambiguity::AmbiguityId(c.id));
        // No scale found means no entry at all, so an absent key is read as nullopt and not as a
        // zero scale.
        const std::optional<double> got = it == target.end() ? std::nullopt : std::optional(it->second);
        EXPECT_EQ(got, c.expected) << c.id;
        // The derivation may add the requested id and nothing else, such as the carrier's name it
        // found on the way.
        EXPECT_LE(target.size(), 1u);
    }
    // An entry already present is never replaced.
    arc::DerivedScales target{{veldrian_core::ambiguity::AmbiguityId("G05"), 9.0}};
    arc::insert_derived_scale(target, {{"G05", 0.19}}, "G05", "G05");
    EXPECT_EQ(target.begin()->second, 9.0);
    // With a reference given, a qualified entry has to name that same reference: G19 matches, and
    // G24 finds nothing although X has a scale.
    EXPECT_EQ(arc::qualified_scale_value({{"X|ref=G19", 0.19}}, "X", std::string_view("G19")), 0.19);
    EXPECT_EQ(arc::qualified_scale_value({{"X|ref=G19", 0.19}}, "X", std::string_view("G24")), std::nullopt);
}
