// The sequential and static RTK arc solvers on exact arcs built from a real
// GRGS orbit (grg21553.sp3, 19:00 to 19:55 GPST) seen from SLAC and a rover
// 2.7 km away: fixing, preprocessing, reference bookkeeping and refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "rtk_filter/arc/iono_free_arc.hpp"
#include "rtk_filter/arc/solve.hpp"
#include "rtk_filter/arc/static_arc.hpp"
#include "rtk_filter/fix_validation.hpp"
#include "rtk_synthetic.hpp"

namespace arc = veldrian_core::rtk_filter::arc;
namespace rtk_filter = veldrian_core::rtk_filter;
using rtk_filter::Vec3;
using rtk_synthetic::cycles;
using rtk_synthetic::kBase;
using rtk_synthetic::kBaseline;
using rtk_synthetic::kL1;
using rtk_synthetic::range;

namespace {

const std::vector<std::string> kSats = {"G06", "G13", "G14", "G17", "G19", "G24", "G28"};
const Vec3 kRover{kBase[0] + kBaseline[0], kBase[1] + kBaseline[1], kBase[2] + kBaseline[2]};

arc::RtkArcObservation observation(const std::string& sat, const Vec3& pos, bool rover) {
    const double code = range(pos, rover ? kRover : kBase);
    return {sat, sat, code, code + kL1 * static_cast<double>(cycles(sat, rover)), std::nullopt};
}

std::vector<arc::RtkArcEpoch> exact_arc(const std::vector<std::string>& sats = kSats) {
    std::vector<arc::RtkArcEpoch> epochs;
    for (const auto& node : rtk_synthetic::load_nodes(12, 24)) {
        arc::RtkArcEpoch e;
        e.troposphere_removed = true;  // exact ranges: no troposphere between the receivers
        for (const auto& sat : sats) {
            e.base.push_back(observation(sat, node.at(sat), false));
            e.rover.push_back(observation(sat, node.at(sat), true));
            e.satellite_positions_m[sat] = node.at(sat);
        }
        epochs.push_back(std::move(e));
    }
    return epochs;
}

arc::RtkArcConfig config() {
    arc::RtkArcConfig c;
    c.base = kBase;
    c.model = {0.3, 0.003, rtk_filter::model::StochasticModel::Rtklib, false};
    for (const auto& sat : kSats) {
        c.wavelengths_m[sat] = kL1;
        c.offsets_m[sat] = 0.0;
    }
    c.baseline_prior_sigma_m = 1.0e4;
    c.ambiguity_prior_sigma_m = 30.0;
    return c;
}

// A slip of `jump` cycles on the rover's carrier of `sat` from `at` on,
// flagged by lli 1.
void slip(std::vector<arc::RtkArcEpoch>& epochs, const std::string& sat, std::size_t at, int jump) {
    for (std::size_t i = at; i < epochs.size(); ++i) {
        for (auto& o : epochs[i].rover) {
            if (o.satellite_id != sat) continue;
            o.phase_m += kL1 * jump;
            if (i == at) o.lli = 1;
        }
    }
}

double error_m(const Vec3& baseline) { return range(baseline, kBaseline); }

std::string failure(const std::vector<arc::RtkArcEpoch>& epochs, const arc::RtkArcConfig& c) {
    auto r = arc::solve_rtk_arc(epochs, c);
    return r ? std::string("ok") : std::string(r.error().kind_name()) + ": " + r.error().message();
}

}  // namespace

// The first float, under the wide baseline prior, neither promises the right
// integers often enough by the model nor ranks them far enough ahead of the
// runner-up by the data; the second epoch's exact data do.
TEST(RtkArcSolve, ExactArcFixesOnceTheFloatIsPreciseEnough) {
    const auto epochs = exact_arc();
    auto solved = arc::solve_rtk_arc(epochs, config());
    ASSERT_TRUE(solved) << solved.error().message();
    EXPECT_EQ(solved->references, (std::map<std::string, std::string>{{"G", "G19"}}));
    ASSERT_EQ(solved->epochs.size(), 12u);
    const auto fixed = std::find_if(solved->epochs.begin(), solved->epochs.end(),
                                    [](const auto& e) { return e.integer_fixed; });
    ASSERT_NE(fixed, solved->epochs.end());
    EXPECT_EQ(fixed - solved->epochs.begin(), 1);
    const auto& first = *fixed;
    EXPECT_TRUE(first.integer_fixed);
    ASSERT_TRUE(first.search);
    EXPECT_EQ(first.newly_fixed, (std::vector<std::string>{"G06", "G13", "G14", "G17", "G24", "G28"}));
    EXPECT_EQ(first.fixed_double_difference_ids, first.newly_fixed);
    EXPECT_EQ(first.used_satellite_ids, kSats);
    for (const auto& e : solved->epochs) EXPECT_LT(error_m(e.reported_baseline_m), 1e-4);
    // Every ambiguity is in the state from the start, in (satellite, id) order.
    const auto& state = solved->final_state;
    EXPECT_EQ(state.sd_ambiguity_ids, kSats);
    EXPECT_EQ(state.epoch_count, 12u);
    EXPECT_EQ(first.sd_ambiguities_m.size(), kSats.size());
    EXPECT_EQ(solved->measurement_covariance.size(), 100u);
    EXPECT_TRUE(solved->dropped_sats.empty());
    EXPECT_TRUE(solved->split_cycle_slip_arcs.empty());
    EXPECT_TRUE(solved->elevation_masked_sats.empty());
    EXPECT_GT(solved->measurement_covariance[0], 0.0);
}

// Where the rover stands for its troposphere when no baseline is given: a
// kilometre of false code at one epoch, which moves that epoch's solution by
// hundreds of metres, leaves the arc's place where it was.
TEST(RtkArcCodeBaseline, AFalseCodeAtOneEpochIsOutvoted) {
    const std::map<std::string, std::string> references{{"G", "G19"}};
    auto epochs = exact_arc();
    const auto clean = arc::code_baseline_m(epochs, references, kBase);
    ASSERT_TRUE(clean);
    EXPECT_LT(error_m(*clean), 0.05);
    for (auto& o : epochs[5].rover) {
        if (o.satellite_id == "G13") o.code_m += 1000.0;
    }
    const auto faulted = arc::code_baseline_m(epochs, references, kBase);
    ASSERT_TRUE(faulted);
    EXPECT_LT(error_m(*faulted), 0.05);
    // Three satellites place nothing.
    EXPECT_FALSE(arc::code_baseline_m(exact_arc({"G06", "G19", "G24"}), references, kBase));
}

// An arc whose reference sets half-way: the first half holds too few
// satellites beside it to place the rover, the second lacks it. Read
// against the first reference alone, no epoch places anything.
TEST(RtkArcCodeBaseline, EachEpochIsReadAgainstTheReferenceItHolds) {
    const std::map<std::string, std::string> references{{"G", "G19"}};
    auto epochs = exact_arc();
    const auto keep = [](arc::RtkArcEpoch& e, auto&& kept) {
        for (auto* list : {&e.base, &e.rover}) std::erase_if(*list, [&](const auto& o) { return !kept(o.satellite_id); });
    };
    for (std::size_t i = 0; i < epochs.size(); ++i) {
        if (i < 6) {
            keep(epochs[i], [](const std::string& s) { return s == "G19" || s == "G06" || s == "G13"; });
        } else {
            keep(epochs[i], [](const std::string& s) { return s != "G19"; });
        }
    }
    EXPECT_FALSE(arc::code_baseline_m(epochs, references, kBase));
    const auto placed = arc::code_baseline_m(epochs, references, kBase, {{6, "G", "G24"}});
    ASSERT_TRUE(placed);
    EXPECT_LT(error_m(*placed), 0.05);
}

TEST(RtkArcSolve, ElevationMaskAndSlipPolicies) {
    auto c = config();
    c.preprocessing.elevation_mask_deg = 20.0;
    auto masked = arc::solve_rtk_arc(exact_arc(), c);
    ASSERT_TRUE(masked) << masked.error().message();
    EXPECT_EQ(masked->elevation_masked_sats, std::vector<std::string>{"G13"});
    for (std::size_t i = 0; i < 12; ++i) {
        const auto& used = masked->epochs[i].used_satellite_ids;
        EXPECT_EQ(std::find(used.begin(), used.end(), "G13") != used.end(), i < 7) << i;
        EXPECT_LT(error_m(masked->epochs[i].reported_baseline_m), 1e-4);
    }

    auto slipped = exact_arc();
    slip(slipped, "G14", 5, 7);
    c = config();
    c.preprocessing.cycle_slip = veldrian_core::rtk::CycleSlipPolicy::Error;
    EXPECT_EQ(failure(slipped, c),
              "cycle_slip_prep: RTK arc cycle-slip preprocessing failed: CycleSlipDetected { receiver: Rover, "
              "satellite_id: \"G14\", epoch_index: 5, reasons: [Lli] }");

    c.preprocessing.cycle_slip = veldrian_core::rtk::CycleSlipPolicy::DropSatellite;
    auto dropped = arc::solve_rtk_arc(slipped, c);
    ASSERT_TRUE(dropped) << dropped.error().message();
    EXPECT_EQ(dropped->dropped_sats, std::vector<std::string>{"G14"});
    EXPECT_EQ(dropped->final_state.sd_ambiguity_ids.size(), 6u);
    EXPECT_LT(error_m(dropped->epochs.back().reported_baseline_m), 1e-4);

    c.preprocessing.cycle_slip = veldrian_core::rtk::CycleSlipPolicy::SplitArc;
    auto split = arc::solve_rtk_arc(slipped, c);
    ASSERT_TRUE(split) << split.error().message();
    const std::vector<veldrian_core::rtk::CycleSlipSplitArc> arcs = {
        {"G14", "G14@rover#1", 0, 4, 5, veldrian_core::rtk::CycleSlipReceiver::Rover},
        {"G14", "G14@rover#2", 5, 11, 7, veldrian_core::rtk::CycleSlipReceiver::Rover},
    };
    EXPECT_EQ(split->split_cycle_slip_arcs, arcs);
    // The piece before the slip ended with its last epoch and left the state.
    EXPECT_EQ(split->final_state.sd_ambiguity_ids,
              (std::vector<std::string>{"G06", "G13", "G14@rover#2", "G17", "G19", "G24", "G28"}));
    // The new piece is fixed at its second epoch, the first that checks it.
    EXPECT_TRUE(split->epochs[5].newly_fixed.empty());
    EXPECT_EQ(split->epochs[6].newly_fixed, std::vector<std::string>{"G14@rover#2"});
    EXPECT_EQ(split->epochs[6].fixed_double_difference_ids, std::vector<std::string>{"G14@rover#2|ref=G19"});
    for (const auto& e : split->epochs) EXPECT_LT(error_m(e.reported_baseline_m), 1e-4);
    // A configuration that says nothing splits too.
    auto by_default = arc::solve_rtk_arc(slipped, config());
    ASSERT_TRUE(by_default) << by_default.error().message();
    EXPECT_EQ(by_default->split_cycle_slip_arcs, arcs);
}

// A flagged slip on the reference hands the datum to a satellite the state
// carries: the held integers are expressed against it and stay fixed, and
// only the old reference's new piece is searched, from its second epoch.
TEST(RtkArcSolve, ASplitReferenceHandsTheDatumToACarriedSatelliteAndKeepsTheFixes) {
    auto slipped = exact_arc();
    slip(slipped, "G19", 5, -3);
    auto c = config();
    c.preprocessing.cycle_slip = veldrian_core::rtk::CycleSlipPolicy::SplitArc;
    auto split = arc::solve_rtk_arc(slipped, c);
    ASSERT_TRUE(split) << split.error().message();
    EXPECT_EQ(split->references, (std::map<std::string, std::string>{{"G", "G19@rover#1"}}));
    EXPECT_EQ(split->final_state.references, (std::map<std::string, std::string>{{"G", "G06"}}));
    EXPECT_TRUE(split->epochs[5].integer_fixed);
    EXPECT_TRUE(split->epochs[5].newly_fixed.empty());
    const auto& checked = split->epochs[6];
    EXPECT_EQ(checked.newly_fixed, std::vector<std::string>{"G19@rover#2"});
    EXPECT_EQ(checked.fixed_double_difference_ids, std::vector<std::string>{"G19@rover#2|ref=G06"});
    for (const auto& e : split->epochs) EXPECT_LT(error_m(e.reported_baseline_m), 1e-4);
}

TEST(RtkArcSolve, LateAmbiguitiesKeepTheirPlaceInTheState) {
    auto epochs = exact_arc();
    // G13 is seen only at the last epoch.
    for (std::size_t i = 0; i + 1 < epochs.size(); ++i) {
        std::erase_if(epochs[i].rover, [](const auto& o) { return o.satellite_id == "G13"; });
    }
    auto solved = arc::solve_rtk_arc(epochs, config());
    ASSERT_TRUE(solved) << solved.error().message();
    EXPECT_EQ(solved->final_state.sd_ambiguity_ids[1], "G13");
    EXPECT_EQ(solved->measurement_covariance.size(), 100u);
    EXPECT_EQ(solved->epochs[3].used_satellite_ids.size(), 6u);
    EXPECT_EQ(solved->references.at("G"), "G19");
    EXPECT_LT(error_m(solved->epochs.back().reported_baseline_m), 1e-4);
}

// A finished piece leaves the filter, marginalised: every later float and the
// covariance of what stays must be those of a filter that carries every piece
// of the arc from its first epoch to its last; the records list a piece while
// it is in view and not after. Noisy data, so that its coupling to the
// baseline shows.
TEST(RtkArcSolve, FinishedPiecesLeaveWithoutChangingTheEstimates) {
    auto epochs = exact_arc();
    for (std::size_t i = 0; i < epochs.size(); ++i) {
        for (std::size_t k = 0; k < epochs[i].rover.size(); ++k) {
            const double t = static_cast<double>(i), s = static_cast<double>(k);
            epochs[i].rover[k].code_m += 0.4 * std::sin(1.7 * t + 2.3 * s);
            epochs[i].rover[k].phase_m += 0.004 * std::cos(0.9 * t + 1.3 * s);
        }
    }
    slip(epochs, "G14", 5, 3);
    slip(epochs, "G24", 8, -2);
    auto c = config();
    c.preprocessing.cycle_slip = veldrian_core::rtk::CycleSlipPolicy::SplitArc;
    c.update_options.ratio_threshold = 1e9;  // floats only: a hold keeps its piece in the filter
    auto solved = arc::solve_rtk_arc(epochs, c);
    ASSERT_TRUE(solved) << solved.error().message();

    // The same arc through a filter that registers every piece up front.
    auto prepared = arc::prepared_arc(epochs, c);
    ASSERT_TRUE(prepared);
    auto normalized = arc::normalized_arc(prepared->arc_epochs());
    ASSERT_TRUE(normalized);
    auto references = arc::arc_references(*normalized, c);
    ASSERT_TRUE(references);
    std::set<std::string> reference_set;
    for (const auto& entry : *references) reference_set.insert(entry.second);
    auto created = rtk_filter::state::FilterState::create(arc::reference_sd_ids(*normalized, *references),
                                                          c.initial_baseline_m, c.baseline_prior_sigma_m,
                                                          c.ambiguity_prior_sigma_m);
    ASSERT_TRUE(created);
    auto state = std::move(*created);
    // Every id with its first seed, in (satellite, id) order.
    std::map<std::pair<std::string, std::string>, double> seeds;
    for (const auto& e : *normalized) {
        for (const auto& [satellite, pair] : e.pairs) {
            const auto& [base, rover] = pair;
            seeds.try_emplace({satellite, veldrian_core::rtk::sd_ambiguity_token(satellite, base->ambiguity_id,
                                                                                  rover->ambiguity_id)},
                              (rover->phase_m - base->phase_m) - (rover->code_m - base->code_m));
        }
    }
    for (const auto& [key, seed] : seeds) rtk_filter::state::ensure_ambiguity(state, key.second, seed);
    const auto is_finished = [](const std::string& id) { return id == "G14@rover#1" || id == "G24@rover#1"; };
    std::vector<std::string> in_view;
    for (const auto& id : state.sd_ambiguity_ids) {
        if (!is_finished(id)) in_view.push_back(id);
    }
    ASSERT_EQ(in_view, solved->final_state.sd_ambiguity_ids);
    const auto wavelengths = arc::derived_scales(*normalized, c.wavelengths_m);
    const auto offsets = arc::derived_scales(*normalized, c.offsets_m);
    rtk_filter::update::RtkFilterScratch scratch;
    for (std::size_t i = 0; i < normalized->size(); ++i) {
        const auto& normal = (*normalized)[i];
        auto epoch = arc::build_epoch(i, normal, *references, reference_set, normal.velocity_mps, 0.0);
        ASSERT_TRUE(epoch);
        rtk_filter::update::conform_references(
            state, *epoch, [](const rtk_filter::model::SatMeas&) { return 0.0; }, wavelengths, offsets);
        auto updated = rtk_filter::update::update_epoch_with_scratch(std::move(state), *epoch, c.base, c.model,
                                                                     wavelengths, offsets, c.update_options, scratch);
        ASSERT_TRUE(updated) << updated.error().message();
        state = std::move(updated->state);
        const auto& got = solved->epochs[i];
        for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(got.float_baseline_m[k], state.baseline_m[k], 1e-9) << i;
        const bool listed = std::any_of(got.sd_ambiguities_m.begin(), got.sd_ambiguities_m.end(),
                                        [](const auto& entry) { return entry.first == "G14@rover#1"; });
        EXPECT_EQ(listed, i <= 4) << i;
    }
    const auto carried = arc::final_state_covariance(state);
    // The information's inverse: the solution's stated covariance adds the
    // atmosphere of a baseline held still to its baseline block.
    const auto kept = arc::final_state_covariance(solved->final_state);
    const std::size_t n = 3 + in_view.size();
    const std::size_t full = 3 + state.sd_ambiguity_ids.size();
    ASSERT_EQ(kept.size(), n * n);
    // Rows of the kept covariance in the carried one's order.
    std::vector<std::size_t> row = {0, 1, 2};
    for (std::size_t k = 0; k < state.sd_ambiguity_ids.size(); ++k) {
        if (!is_finished(state.sd_ambiguity_ids[k])) row.push_back(3 + k);
    }
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) {
            const double want = carried[row[i] * full + row[j]];
            EXPECT_NEAR(kept[i * n + j], want, 1e-9 * (1.0 + std::abs(want))) << i << "," << j;
        }
    }
}

TEST(RtkArcSolve, Refusals) {
    const auto epochs = exact_arc();
    struct Case {
        const char* name;
        std::vector<arc::RtkArcEpoch> epochs;
        arc::RtkArcConfig config;
        std::string expected;
    };
    std::vector<Case> cases;
    cases.push_back({"empty", {}, config(), "empty_epochs: RTK arc requires at least one epoch"});
    cases.push_back({"two satellites", exact_arc({"G06", "G19"}), config(),
                     "too_few_satellites: RTK arc has 2 common satellites; need at least 4"});
    auto c = config();
    c.reference = veldrian_core::rtk::reference_selection::Satellite{"G99"};
    cases.push_back({"reference", epochs, c,
                     "reference: RTK reference selection failed: ReferenceSatelliteMissing(\"G99\")"});
    c = config();
    c.baseline_prior_sigma_m = 0.0;
    cases.push_back({"prior", epochs, c, "filter_state: invalid filter state state.baseline_prior_sigma_m: not positive"});
    c = config();
    c.update_options.hold_sigma_m = -1.0;
    cases.push_back({"update option", epochs, c,
                     "update: RTK arc update failed at epoch 0: invalid RTK update input rtk.update.hold_sigma_m: "
                     "not positive"});
    c = config();
    c.wavelengths_m.erase("G24");
    cases.push_back({"wavelength", epochs, c,
                     "missing_wavelength: missing RTK wavelength for ambiguity G24"});
    c = config();
    c.update_options.dynamics = rtk_filter::update::Dynamics::VelocityPropagated;
    cases.push_back({"no times", epochs, c, "invalid_epoch_time: RTK arc epoch 1 has no comparable time"});
    c = config();
    c.preprocessing.hatch_window_cap = 0;
    cases.push_back({"cap", epochs, c, "code_smoothing: RTK arc code-smoothing preprocessing failed: InvalidWindowCap"});
    c = config();
    c.preprocessing.elevation_mask_deg = 90.0000001;
    cases.push_back({"mask", epochs, c,
                     "elevation_mask: RTK arc elevation-mask preprocessing failed: InvalidInput { field: \"rtk "
                     "elevation mask_deg\", reason: \"out of range\" }"});
    c = config();
    c.preprocessing.elevation_mask_deg = 90.0;
    cases.push_back({"all masked", epochs, c, "too_few_satellites: RTK arc has 0 common satellites; need at least 4"});
    c = config();
    c.base = {0.0, 0.0, 0.0};
    cases.push_back({"base at origin", epochs, c,
                     "reference: RTK reference selection failed: InvalidInput { field: \"rtk base position_m\", "
                     "reason: \"degenerate geometry\" }"});
    auto nan_code = epochs;
    nan_code[2].rover[0].code_m = std::nan("");
    c = config();
    c.preprocessing.cycle_slip = veldrian_core::rtk::CycleSlipPolicy::SplitArc;
    cases.push_back({"nan code", nan_code, c,
                     "impossible_input: impossible RTK input at epoch 2, satellite G06, rover.code_m: not finite"});
    for (const auto& k : cases) EXPECT_EQ(failure(k.epochs, k.config), k.expected) << k.name;
}

TEST(RtkArcSolve, TimesAndCovariance) {
    auto c = config();
    c.update_options.dynamics = rtk_filter::update::Dynamics::VelocityPropagated;
    auto timed = exact_arc();
    for (std::size_t i = 0; i < timed.size(); ++i) {
        timed[i].velocity_mps = Vec3{0.0, 0.0, 0.0};
        if (i != 4) timed[i].prediction_time_s = 300.0 * static_cast<double>(i);
    }
    // Epoch 4 has no time: under velocity propagation it fails, under a
    // constant position it steps by zero.
    EXPECT_EQ(failure(timed, c), "invalid_epoch_time: RTK arc epoch 4 has no comparable time");
    c.update_options.dynamics = rtk_filter::update::Dynamics::ConstantPosition;
    EXPECT_EQ(failure(timed, c), "ok");
    c.update_options.dynamics = rtk_filter::update::Dynamics::VelocityPropagated;
    // An epoch with only an exact epoch compares with the last epoch that
    // carried one, and the next epoch with seconds has no comparable time
    // (the last timed epoch has none).
    timed[3].prediction_epoch = veldrian_core::astro::time::exact::ExactEpoch::from_parts(900, 0);
    timed[4].prediction_epoch = veldrian_core::astro::time::exact::ExactEpoch::from_parts(1200, 0);
    EXPECT_EQ(failure(timed, c), "invalid_epoch_time: RTK arc epoch 5 has no comparable time");
    timed[4].prediction_time_s = 1200.0;
    EXPECT_EQ(failure(timed, c), "ok");

    // A singular final information gives no covariance, and no failure.
    auto state = *rtk_filter::state::FilterState::create({{"G", "G19"}}, {0.0, 0.0, 0.0}, 1.0, 1.0);
    rtk_filter::state::ensure_ambiguity(state, "G19", 0.0);
    EXPECT_EQ(arc::final_state_covariance(state).size(), 16u);
    state.information[15] = 0.0;
    EXPECT_TRUE(arc::final_state_covariance(state).empty());
}

TEST(RtkArcNormalize, PairsDuplicatesAndPositionMaps) {
    auto epoch = exact_arc().front();
    auto later = epoch.base[2];
    later.code_m += 5.0;
    epoch.base.push_back(later);
    epoch.rover_satellite_positions_m = epoch.satellite_positions_m;
    epoch.rover_satellite_positions_m.erase("G28");
    const auto n = arc::normalize_epoch(epoch);
    EXPECT_EQ(n.satellites, (std::vector<std::string>{"G06", "G13", "G14", "G17", "G19", "G24"}));
    EXPECT_EQ(n.pairs.at("G14").first->code_m, later.code_m);
    EXPECT_EQ(n.base_positions_m, &epoch.satellite_positions_m);
    EXPECT_EQ(n.rover_positions_m, &epoch.rover_satellite_positions_m);
    // Thinning keeps only the listed satellites, in every list and map.
    const auto thin = arc::thin_epoch_to_kept(epoch, {"G06", "G28"});
    EXPECT_EQ(thin.base.size(), 2u);
    EXPECT_EQ(thin.satellite_positions_m.size(), 2u);
    EXPECT_EQ(thin.rover_satellite_positions_m.size(), 1u);
}

TEST(RtkStaticArc, ExactArcFloatAndFixed) {
    arc::RtkStaticArcConfig c{config(), {}, {}, {}};
    auto solved = arc::solve_static_rtk_arc(exact_arc(), c);
    ASSERT_TRUE(solved) << solved.error().message();
    EXPECT_EQ(solved->references, (std::map<std::string, std::string>{{"G", "G19"}}));
    EXPECT_EQ(solved->ambiguity_ids, (std::vector<std::string>{"G06", "G13", "G14", "G17", "G24", "G28"}));
    EXPECT_EQ(solved->ambiguity_satellites.at("G13"), "G13");
    EXPECT_EQ(solved->fixed_solution.fixed.search.status, rtk_filter::search::IntegerStatus::Fixed);
    EXPECT_LT(error_m(solved->fixed_solution.fixed.baseline_m), 1e-4);
    EXPECT_LT(error_m(solved->float_solution.baseline_m), 1e-3);
    EXPECT_EQ(solved->geometry_quality, solved->float_solution.geometry_quality);
    EXPECT_TRUE(solved->dropped_sats.empty());

    // Split arcs give one batch ambiguity per segment.
    auto slipped = exact_arc();
    slip(slipped, "G14", 5, 7);
    c.arc.preprocessing.cycle_slip = veldrian_core::rtk::CycleSlipPolicy::SplitArc;
    auto split = arc::solve_static_rtk_arc(slipped, c);
    ASSERT_TRUE(split) << split.error().message();
    EXPECT_EQ(split->ambiguity_ids.size(), 7u);
    EXPECT_EQ(split->split_cycle_slip_arcs.size(), 2u);
    EXPECT_LT(error_m(split->fixed_solution.fixed.baseline_m), 1e-4);
}

TEST(RtkStaticArc, RefusalsCarryTheWrappedMessage) {
    struct Case {
        const char* name;
        std::vector<arc::RtkArcEpoch> epochs;
        arc::RtkStaticArcConfig config;
        std::string expected;
    };
    std::vector<Case> cases;
    const arc::RtkStaticArcConfig plain{config(), {}, {}, {}};
    cases.push_back({"empty", {}, plain, "arc: RTK arc requires at least one epoch"});
    cases.push_back({"three", exact_arc({"G06", "G19", "G24"}), plain,
                     "arc: RTK arc has 3 common satellites; need at least 4"});
    cases.push_back({"four", exact_arc({"G06", "G17", "G19", "G24"}), plain, "ok"});
    auto c = plain;
    c.float_options.max_iterations = 0;
    cases.push_back({"float", exact_arc(), c, "float: invalid RTK float input rtk.float.max_iterations: not positive"});
    c = plain;
    c.arc.wavelengths_m.erase("G24");
    cases.push_back({"fixed", exact_arc(), c, "fixed: "});
    for (const auto& k : cases) {
        auto r = arc::solve_static_rtk_arc(k.epochs, k.config);
        const std::string got = r ? std::string("ok") : std::string(r.error().kind_name()) + ": " + r.error().message();
        if (k.expected == "fixed: ") {
            EXPECT_TRUE(got.starts_with("fixed: ") && got.find("G24") != std::string::npos) << got;
        } else {
            EXPECT_EQ(got, k.expected) << k.name;
        }
    }
}

TEST(RtkStaticArc, FloatSolutionIsTheBatchFloatSolve) {
    // With or without residual validation the solution's float part is the
    // batch float solve of the built epochs, stated as every float answer is
    // (its noise at the variance its codes show, which G13's persisting
    // error raises, and what the atmosphere between the receivers leaves in
    // any float).
    auto epochs = exact_arc();
    for (auto& e : epochs) e.rover[1].code_m += 0.4;  // G13's code off, so the screen has work
    for (const std::optional<double> threshold : {std::optional<double>{}, std::optional<double>{1.0e6}}) {
        arc::RtkStaticArcConfig c{config(), {}, {}, {}};
        c.residual_options.threshold_sigma = threshold;
        auto solved = arc::solve_static_rtk_arc(epochs, c);
        ASSERT_TRUE(solved) << solved.error().message();
        std::vector<rtk_filter::model::Epoch> batch;
        std::vector<arc::NormalizedEpoch> normalized;
        for (const auto& e : epochs) normalized.push_back(arc::normalize_epoch(e));
        const std::map<std::string, std::string> references{{"G", "G19"}};
        for (std::size_t i = 0; i < normalized.size(); ++i) {
            batch.push_back(*arc::build_epoch(i, normalized[i], references, {"G19"}, std::nullopt, 0.0));
        }
        std::vector<veldrian_core::ambiguity::AmbiguityId> ids;
        for (const auto& id : solved->ambiguity_ids) ids.emplace_back(id);
        auto alone = rtk_filter::float_baseline::solve_float_baseline(batch, kBase, ids, {0.0, 0.0, 0.0},
                                                                      c.arc.model, c.float_options, nullptr);
        ASSERT_TRUE(alone);
        const double atmosphere_m2 =
            rtk_filter::fix_validation::UnmodelledAtmosphere(kBase, alone->baseline_m, true)
                .float_position_variance_m2();
        EXPECT_GT(atmosphere_m2, 0.0);
        const auto noise = alone->baseline_covariance;
        // Stated from the epochs it was solved from, as the arc states it.
        const auto wavelengths = arc::derived_scales(normalized, c.arc.wavelengths_m);
        const rtk_filter::rows::RowContext context{rtk_filter::model::weighed_model(c.arc.model), kBase, nullptr};
        rtk_filter::fixed::state_float_covariance(*alone, kBase, rtk_filter::fixed::troposphere_removed(batch), 0.0,
                                                  {&context, batch, ids, &wavelengths});
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_GT(alone->baseline_covariance[i][i], noise[i][i] + atmosphere_m2) << "the codes' own variance";
        }
        EXPECT_TRUE(*alone == solved->float_solution);
    }
}
