// Static RTK baselines on exact double differences built from a real GRGS
// orbit (grg21553.sp3, 19:00 to 19:55 GPST), the base at the approximate
// position of SLAC.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "estimation/strategies/estimate.hpp"
#include "estimation/substrate/frames.hpp"
#include "error.hpp"
#include "rtk_filter/fixed.hpp"
#include "rtk_filter/float.hpp"
#include "rtk_fixed_request.hpp"
#include "rtk_synthetic.hpp"

namespace rtk = veldrian_core::rtk_filter;
namespace fb = veldrian_core::rtk_filter::float_baseline;
namespace fx = veldrian_core::rtk_filter::fixed;
namespace st = veldrian_core::estimation::strategies;
using rtk::AmbiguityId;
using rtk::Vec3;

namespace {

constexpr double kL1 = 299792458.0 / 1575.42e6;
const Vec3 kBase{-2703115.2660, -4291768.3440, 3854247.9550};
// The true rover minus base vector, about 2.8 km long. Solves are compared with it component by
// component, so changing it moves every rover range and needs no change to the expected integers.
const Vec3 kBaseline{1523.25, -2211.75, 845.5};
// The one reference satellite of every epoch. It must stay out of kSats, and its id is part of
// expected texts such as shared|ref=G19.
const char* kReference = "G19";
// The order matters. It becomes the nonref order and the id order, so residual index 7, the first
// missing column G06 and the subsets kept by resize all depend on it. It is ascending because the
// fixed solve returns its ambiguities sorted and the tests compare them by position.
const std::vector<std::string> kSats = {"G06", "G13", "G14", "G17", "G24", "G28"};

std::vector<std::map<std::string, Vec3>> load_nodes() { return rtk_synthetic::load_nodes(12, 24); }

using rtk_synthetic::range;

// Integer cycles of each satellite at each receiver (G14 shares G13's, so
// that the two can share one ambiguity column consistently).
std::int64_t cycles(const std::string& sat, bool rover) {
    // G14 takes 13 in place of its own number, so G13 and G14 get equal integers at both
    // receivers. Other names are parsed after the letter: G06 gives 6.
    const int prn = sat == "G14" ? 13 : std::stoi(sat.substr(1));
    // Rover and base use different slopes, so the difference between receivers still depends on
    // the satellite: 1200 + 26 * prn. With equal slopes every double difference would be zero and
    // a wrong fix to zero would pass.
    return rover ? 1000 + 37 * prn : -200 + 11 * prn;
}

// Builds one satellite's noise-free pair of code and phase at both receivers. The phase is the
// code plus whole cycles in metres, so differencing leaves an ambiguity that is an exact multiple
// of kL1.
rtk::model::SatMeas meas(const std::string& sat, const Vec3& pos, const Vec3& rover) {
    rtk::model::SatMeas m;
    m.sat = sat;
    // The ambiguity id equals the satellite name here, and the ids in make_arc match it. Tests
    // that need shared or split ambiguities overwrite this field afterwards.
    m.sd_ambiguity_id.assign(sat);
    m.base_code_m = range(pos, kBase);
    m.rover_code_m = range(pos, rover);
    m.base_phase_m = m.base_code_m + kL1 * static_cast<double>(cycles(sat, false));
    m.rover_phase_m = m.rover_code_m + kL1 * static_cast<double>(cycles(sat, true));
    // One satellite position serves both receivers and the general field, the same position the
    // ranges above were computed from. A different one in any field would put a geometry error
    // into data meant to be exact.
    m.base_tx_pos = m.rover_tx_pos = m.pos = pos;
    return m;
}

// The integer a correct solve must find: rover minus base, then satellite minus reference. For G24
// that is (1888 - 64) - (1703 - 9) = 1824 - 1694 = 130. In general it is 26 * (prn - 19), so G06
// gives -338, and G13 and G14 both give -156.
std::int64_t dd_cycles(const std::string& sat) {
    return (cycles(sat, true) - cycles(sat, false)) - (cycles(kReference, true) - cycles(kReference, false));
}

using Arc = rtk_synthetic::FixedArc;

// Builds the exact arc that the tests copy and then disturb. Each node becomes one epoch with one
// reference and the six kSats entries, followed by the per-ambiguity tables. Each call returns a
// fresh arc, so a blunder put into one does not reach another test.
Arc make_arc() {
    Arc arc;
    const Vec3 rover{kBase[0] + kBaseline[0], kBase[1] + kBaseline[1], kBase[2] + kBaseline[2]};
    for (const auto& node : load_nodes()) {
        rtk::model::Epoch e;
        e.troposphere_removed = true;  // exact ranges: no troposphere between the receivers
        // The map lookup with at throws if the orbit data lacks a satellite, so an incomplete node
        // stops the test instead of giving a zero position.
        e.references.push_back(meas(kReference, node.at(kReference), rover));
        for (const auto& sat : kSats) e.nonref.push_back(meas(sat, node.at(sat), rover));
        arc.epochs.push_back(std::move(e));
    }
    // Ids are listed once per satellite, not per epoch, since each ambiguity holds over the whole
    // arc. The zero offset makes the ambiguity in metres exactly kL1 times the integer.
    for (const auto& sat : kSats) {
        AmbiguityId id(sat);
        arc.ids.push_back(id);
        arc.satellites[id] = sat;
        arc.wavelengths[id] = kL1;
        arc.offsets[id] = 0.0;
    }
    return arc;
}


}  // namespace

TEST(RtkBaseline, AllSatellitesStayAboveTwelveDegrees) {
    const auto arc = make_arc();
    ASSERT_EQ(arc.epochs.size(), 12u);
    for (const auto& e : arc.epochs) {
        // The reference is checked along with the others, because it enters every double
        // difference.
        for (const auto* list : {&e.references, &e.nonref}) {
            for (const auto& m : *list) {
                // Element 1 of the result is the elevation in radians as seen from the base,
                // converted to degrees for the comparison below.
                const double el = veldrian_core::estimation::substrate::frames::satazel(kBase, m.pos)[1];
                EXPECT_GT(el * 180.0 / std::numbers::pi, 12.0) << m.sat;
            }
        }
    }
}

TEST(RtkBaseline, FloatSolveRecoversBaselineAndAmbiguities) {
    const auto arc = make_arc();
    auto sol = fb::solve_float_baseline(arc.epochs, kBase, arc.ids, Vec3{0, 0, 0}, arc.model, {}, nullptr);
    // The fatal form stops the test before the result is dereferenced. The streamed error text is
    // evaluated only when the assertion fails, so error() is not read on a successful result.
    ASSERT_TRUE(sol) << sol.error().message();
    // 12 epochs times 6 satellites times 2 rows, one code and one phase, give 144.
    EXPECT_EQ(sol->n_observations, 144u);
    EXPECT_TRUE(sol->converged);
    EXPECT_FALSE(sol->iteration_limit_reached);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(sol->baseline_m[k], kBaseline[k], 1e-4);
    ASSERT_EQ(sol->ambiguities_m.size(), kSats.size());
    for (std::size_t i = 0; i < kSats.size(); ++i) {
        EXPECT_EQ(sol->ambiguities_m[i].first.text, kSats[i]);
        // The float solve is not told that ambiguities are integers. It reaches kL1 times the
        // integer because the data hold no noise; for G24 that is 130 * 0.1903, about 24.74 m.
        EXPECT_NEAR(sol->ambiguities_m[i].second, kL1 * static_cast<double>(dd_cycles(kSats[i])), 1e-4) << kSats[i];
    }
    // Nine unknowns: three baseline components and six ambiguities. The redundancy is the 144 rows
    // less these nine, 135.
    EXPECT_EQ(sol->geometry_quality.rank, 9u);
    EXPECT_EQ(sol->geometry_quality.redundancy, 144 - 9);
    EXPECT_TRUE(sol->geometry_quality.covariance_validated);
    // One residual per satellite and epoch, in epoch then nonref order.
    ASSERT_EQ(sol->residuals.size(), 72u);
    // Six residuals per epoch put index 7 at epoch 7 / 6 = 1 and satellite 7 % 6 = 1, the second
    // of kSats, G13.
    EXPECT_EQ(sol->residuals[7].epoch_index, 1u);
    EXPECT_EQ(sol->residuals[7].satellite_id, "G13");
    EXPECT_EQ(sol->residuals[7].reference_satellite_id, "G19");
    EXPECT_LT(sol->phase_rms_m, 1e-6);
    // The information matrix is the inverse of the covariance.
    const std::size_t n = kSats.size();
    // Multiplies the two row-major n by n matrices and expects the identity. This checks that they
    // share one ambiguity order and one unit, which a look at either matrix alone would not show.
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) {
            double s = 0.0;
            for (std::size_t k = 0; k < n; ++k) s += sol->ambiguity_covariance[i * n + k] * sol->ambiguity_information[k * n + j];
            EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-6);
        }
    }
}

TEST(RtkBaseline, ValidatedFixedSolveFixesEveryAmbiguity) {
    const auto arc = make_arc();
    auto sol = fx::solve_fixed_baseline_validated(rtk_synthetic::validated_request(arc));
    ASSERT_TRUE(sol) << sol.error().message();
    const auto& fixed = sol->fixed;
    EXPECT_EQ(fixed.search.status, rtk::search::IntegerStatus::Fixed);
    EXPECT_EQ(fixed.search.method, "lambda");
    EXPECT_EQ(fixed.search.candidates, 2u);
    // Nothing is left as a float because all six ambiguities are held at integers. The count below
    // confirms that none was dropped instead.
    EXPECT_TRUE(fixed.float_ambiguities_m.empty());
    ASSERT_EQ(fixed.fixed_cycles.size(), kSats.size());
    for (std::size_t i = 0; i < kSats.size(); ++i) {
        EXPECT_EQ(fixed.fixed_cycles[i].first.text, kSats[i]);  // ascending
        EXPECT_EQ(fixed.fixed_cycles[i].second, dd_cycles(kSats[i])) << kSats[i];
        // The metres are expected to be the integer times the wavelength, plus a zero offset, so
        // the comparison allows only a few units in the last place and not a solver tolerance.
        EXPECT_DOUBLE_EQ(fixed.fixed_ambiguities_m[i].second, kL1 * static_cast<double>(dd_cycles(kSats[i])));
    }
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(fixed.baseline_m[k], kBaseline[k], 1e-4);
    EXPECT_TRUE(fixed.converged);
    EXPECT_EQ(fixed.n_observations, 144u);
    // No residual check was requested, so the result carries none. The exclusion test sets
    // threshold_sigma and expects this field to be filled.
    EXPECT_FALSE(sol->residual_validation);
    EXPECT_EQ(sol->ambiguity_ids, arc.ids);
}

TEST(RtkBaseline, TheSequentialScreenLeavesACodeBlunderOut) {
    auto arc = make_arc();
    // A 5 m code blunder on G24 at one epoch.
    for (auto& m : arc.epochs[4].nonref) {
        // Only the rover code moves. The phase keeps its integer, which is why the screen must
        // report a code outlier and no phase slip.
        if (m.sat == "G24") m.rover_code_m += 5.0;
    }
    auto sol = fx::solve_fixed_baseline_validated(rtk_synthetic::validated_request(arc));
    ASSERT_TRUE(sol) << sol.error().message();
    // The epoch index is zero-based, matching epochs[4] above. Comparing the whole list also
    // proves that no other satellite was blamed for the blunder.
    const std::vector<std::pair<std::size_t, std::string>> outliers = {{4, "G24"}};
    EXPECT_EQ(sol->screen.code_outliers, outliers);
    EXPECT_TRUE(sol->screen.phase_slips.empty());
    EXPECT_EQ(sol->fixed.search.status, rtk::search::IntegerStatus::Fixed);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(sol->fixed.baseline_m[k], kBaseline[k], 1e-4);
}

TEST(RtkBaseline, ResidualScreenExcludesAnOutlyingSatellite) {
    auto arc = make_arc();
    // Codes off by metres on every satellite, G24's the most: noise to the
    // screen, which finds no one of them standing out, but above the stated
    // 0.3 m the residual check holds them to.
    const std::map<std::string, double> biases = {{"G06", 0.6}, {"G13", -0.5}, {"G14", 0.4},
                                                  {"G17", -0.6}, {"G24", 4.0}, {"G28", 0.5}};
    // The offsets are the same at each epoch and touch only the codes. Phases stay exact, so the
    // true integers are still those of dd_cycles. A satellite missing from the table would throw.
    for (auto& epoch : arc.epochs) {
        for (auto& m : epoch.nonref) m.rover_code_m += biases.at(m.sat);
    }
    auto request = rtk_synthetic::validated_request(arc);
    // A positive threshold turns the residual check on. The exclusion limit is left as the request
    // set it, and the refusal text below shows that no exclusion was tried.
    request.residual_validation.threshold_sigma = 4.0;

    // Without exclusions left the screen's refusal answers with the float.
    auto refused = fx::solve_fixed_baseline_validated(request);
    ASSERT_TRUE(refused) << refused.error().message();
    EXPECT_TRUE(refused->screen.phase_slips.empty() && refused->screen.code_outliers.empty());
    // A failed residual check is a successful call with an unfixed status, not an error. Callers
    // have to look at the status before they use the fixed part.
    EXPECT_EQ(refused->fixed.search.status, rtk::search::IntegerStatus::NotFixed);
    const auto& reason = refused->fixed.search.rejection;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The two searches below pin the satellite and the exclusion count, leaving the rest of the
    // wording free.
    EXPECT_EQ(reason.rfind("fixed RTK residual validation failed on ", 0), 0u) << reason;
    EXPECT_NE(reason.find(" code residual for satellite G24 "), std::string::npos) << reason;
    EXPECT_NE(reason.find("; 0 exclusions were already tried"), std::string::npos) << reason;
    ASSERT_TRUE(refused->residual_validation);
    EXPECT_TRUE(refused->residual_validation->excluded_satellites.empty());
    // Exact equality is intended: after the refusal the reported baseline must be the float
    // solution itself, not a value recomputed close to it.
    EXPECT_EQ(fx::reported_baseline_m(*refused), refused->float_solution.baseline_m);

    // The same request is solved again with one exclusion allowed, so any change in the outcome
    // comes from this setting alone.
    request.residual_validation.max_exclusions = 1;
    auto sol = fx::solve_fixed_baseline_validated(request);
    ASSERT_TRUE(sol) << sol.error().message();
    ASSERT_TRUE(sol->residual_validation);
    const auto excluded = sol->residual_validation->excluded_satellites;
    // Fatal because excluded[0] is read below and would be out of range on an empty list.
    ASSERT_EQ(excluded, std::vector<std::string>{"G24"});
    // The excluded satellite's ambiguity is gone; the rest are ordered by satellite.
    EXPECT_EQ(sol->ambiguity_ids.size(), kSats.size() - 1);
    for (const auto& id : sol->ambiguity_ids) EXPECT_NE(id.text, excluded[0]);
    EXPECT_TRUE(std::is_sorted(sol->ambiguity_ids.begin(), sol->ambiguity_ids.end()));
    // Dropping G24 removes its code and phase rows at all 12 epochs, 24 rows, and leaves 120.
    EXPECT_EQ(sol->fixed.n_observations, 144u - 24u);
    // With G24 left out every integer the search holds is the true one,
    // whichever subset it held and whether or not a later gate lets it answer.
    ASSERT_FALSE(sol->fixed.fixed_cycles.empty());
    for (const auto& [id, cycles] : sol->fixed.fixed_cycles) EXPECT_EQ(cycles, dd_cycles(id.text)) << id.text;
}

// Each case spoils a good request and compares the whole message, so the texts are part of the
// contract. The lambdas capture nothing, which lets them convert to the plain function pointer in
// Case.
TEST(RtkBaseline, ValidatedOptionChecksAndCountingComeFirst) {
    const auto arc = make_arc();
    struct Case {
        const char* text;
        void (*edit)(fx::ValidatedFixedRequest&);
    };
    const Case cases[] = {
        {"fixed RTK solve failed: invalid RTK fixed input rtk.residual_threshold_sigma: not positive",
         [](fx::ValidatedFixedRequest& r) {
             // Two settings are spoiled at once. The expected text names the residual threshold,
             // which shows that it is checked before the iteration limit set on the next line.
             r.residual_validation.threshold_sigma = 0.0;
             r.float_options.max_iterations = 0;
         }},
        {"fixed RTK solve failed: invalid RTK fixed input rtk.float.position_tol_m: not finite",
         [](fx::ValidatedFixedRequest& r) { r.float_options.position_tol_m = NAN; }},
        {"fixed RTK solve failed: invalid RTK fixed input rtk.float.max_iterations: not positive",
         [](fx::ValidatedFixedRequest& r) { r.float_options.max_iterations = 0; }},
        {"fixed RTK solve failed: invalid RTK fixed input rtk.fixed.ratio_threshold: not positive",
         [](fx::ValidatedFixedRequest& r) { r.fixed_options.ratio_threshold = 0.0; }},
        {"fixed RTK solve failed: invalid RTK fixed input rtk.fixed.partial_min_ambiguities: not positive",
         [](fx::ValidatedFixedRequest& r) {
             // Partial resolution is switched on together with the zero minimum, so the check is
             // exercised with the option in use.
             r.fixed_options.partial_ambiguity_resolution = true;
             r.fixed_options.partial_min_ambiguities = 0;
         }},
        {"fixed RTK system is underdetermined: 0 rows for 9 unknowns",
         [](fx::ValidatedFixedRequest& r) { r.epochs = {}; }},
    };
    for (const auto& c : cases) {
        // A new request for each case keeps one edit from leaking into the next.
        auto request = rtk_synthetic::validated_request(arc);
        c.edit(request);
        auto sol = fx::solve_fixed_baseline_validated(request);
        ASSERT_FALSE(sol) << c.text;
        EXPECT_EQ(sol.error().message(), c.text);
    }
    // Two satellites in one epoch with six ids: 4 rows for 9 unknowns.
    auto small = make_arc();
    small.epochs.resize(1);
    // Rows are counted from the data, 2 satellites times 2 rows, but unknowns from the ids listed,
    // which are still six. The shortage is therefore 4 against 9.
    small.epochs[0].nonref.resize(2);
    auto sol = fx::solve_fixed_baseline_validated(rtk_synthetic::validated_request(small));
    ASSERT_FALSE(sol);
    EXPECT_EQ(sol.error().message(), "fixed RTK system is underdetermined: 4 rows for 9 unknowns");
}

TEST(RtkBaseline, DuplicateIdAfterAnExclusion) {
    auto arc = make_arc();
    // Two satellites sharing one single-difference id give the same
    // double-difference id once the index is rebuilt from the epochs.
    for (auto& e : arc.epochs) {
        for (auto& m : e.nonref) {
            if (m.sat == "G13" || m.sat == "G14") m.sd_ambiguity_id.assign("shared");
        }
    }
    // The index is built from the epochs alone. The id gains the reference here because shared
    // differs from the satellite name, whereas G28 below keeps its plain form.
    auto index = fx::baseline_ambiguity_index_core(arc.epochs);
    ASSERT_FALSE(index);
    EXPECT_EQ(index.error().message(), "duplicate RTK ambiguity id shared|ref=G19 for satellites G13 and G14");

    auto clean = fx::baseline_ambiguity_index_core(make_arc().epochs);
    ASSERT_TRUE(clean);
    EXPECT_EQ(clean->ids.size(), kSats.size());
    EXPECT_EQ(clean->satellites.at(AmbiguityId("G28")), "G28");

    auto lonely = make_arc();
    // Only the satellite name changes. The epoch's sole reference is G19, so a satellite of
    // constellation E has nothing to be differenced against.
    lonely.epochs[0].nonref[0].sat = "E11";
    auto missing = fx::baseline_ambiguity_index_core(lonely.epochs);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(),
              "fixed RTK solve failed: RTK float prerequisite failed: missing RTK reference satellite for "
              "constellation E");
}

TEST(RtkBaseline, DuplicateIdFoundWhenTheIdsAreRebuilt) {
    auto arc = make_arc();
    // G13 and G14 share one column; the caller lists it once.
    for (auto& e : arc.epochs) {
        for (auto& m : e.nonref) {
            if (m.sat == "G13" || m.sat == "G14") m.sd_ambiguity_id.assign("shared");
        }
    }
    // A code blunder on G24 makes the screen exclude it and rebuild the ids.
    for (auto& m : arc.epochs[4].nonref) {
        if (m.sat == "G24") m.rover_code_m += 5.0;
    }
    // Replaces the six ids by five, still ascending, with one shared column for G13 and G14. That
    // column can fit both because their double differences are equal, -156 cycles.
    arc.ids = {AmbiguityId("G06"), AmbiguityId("G17"), AmbiguityId("G24"), AmbiguityId("G28"),
               AmbiguityId("shared|ref=G19")};
    // The shared id is new to the tables from make_arc, so its wavelength and offset have to be
    // supplied before the request is built.
    for (const auto& id : arc.ids) {
        arc.wavelengths[id] = kL1;
        arc.offsets[id] = 0.0;
    }
    auto request = rtk_synthetic::validated_request(arc);
    auto first_pass = fx::solve_fixed_baseline_validated(request);
    ASSERT_TRUE(first_pass) << first_pass.error().message();  // without a screen the caller's ids serve
    // Exclusion needs both settings: the threshold to find an outlying satellite and the limit to
    // permit its removal. The solve then rebuilds the ids, and the clash that the caller's list
    // avoided becomes an error.
    request.residual_validation.threshold_sigma = 4.0;
    request.residual_validation.max_exclusions = 1;
    auto sol = fx::solve_fixed_baseline_validated(request);
    ASSERT_FALSE(sol);
    EXPECT_EQ(sol.error().message(), "duplicate RTK ambiguity id shared|ref=G19 for satellites G13 and G14");
}

TEST(RtkBaseline, ZeroRedundancyTier) {
    auto arc = make_arc();
    arc.epochs.resize(1);
    // Three satellites in one epoch give 6 rows for 3 + 3 unknowns, exactly determined. The ids
    // must shrink with them, since a column that no row touches makes the geometry singular.
    arc.epochs[0].nonref.resize(3);
    arc.ids.resize(3);
    auto sol = fb::solve_float_baseline(arc.epochs, kBase, arc.ids, Vec3{0, 0, 0}, arc.model, {}, nullptr);
    ASSERT_TRUE(sol) << sol.error().message();
    EXPECT_EQ(sol->n_observations, 6u);
    EXPECT_EQ(sol->geometry_quality.tier, veldrian_core::quality::ObservabilityTier::ZeroRedundancy);
    // The solve succeeds, but with no spare rows the residuals say nothing about the errors. The
    // covariance is therefore not marked validated, and no fault check is possible.
    EXPECT_FALSE(sol->geometry_quality.covariance_validated);
    EXPECT_FALSE(sol->geometry_quality.raim_checkable);
    EXPECT_EQ(sol->geometry_quality.redundancy, 0);
}

TEST(RtkBaseline, FloatRefusalsAndIterationCap) {
    const auto arc = make_arc();
    // Only the ids and the options vary between calls; the epochs and the base stay fixed, so each
    // refusal can be traced to one of the two.
    const auto solve = [&](std::span<const AmbiguityId> ids, fb::RtkFloatOptions options) {
        return fb::solve_float_baseline(arc.epochs, kBase, ids, Vec3{0, 0, 0}, arc.model, options, nullptr);
    };
    struct Case {
        fb::RtkFloatOptions options;
        const char* text;
    };
    const Case cases[] = {
        {{NAN, 1e-4, 10}, "invalid RTK float input rtk.float.position_tol_m: not finite"},
        {{0.0, 1e-4, 10}, "invalid RTK float input rtk.float.position_tol_m: not positive"},
        {{1e-4, -1.0, 10}, "invalid RTK float input rtk.float.ambiguity_tol_m: not positive"},
        {{1e-4, 1e-4, 0}, "invalid RTK float input rtk.float.max_iterations: not positive"},
    };
    for (const auto& c : cases) {
        auto sol = solve(arc.ids, c.options);
        ASSERT_FALSE(sol);
        EXPECT_EQ(sol.error().message(), c.text);
    }
    auto none = solve({}, {});
    ASSERT_FALSE(none);
    // With no columns at all, the first satellite of the first epoch is the one named.
    EXPECT_EQ(none.error().message(), "missing RTK ambiguity column G06");
    auto extra = arc.ids;
    // No epoch observes G99, so its column is all zeros and the normal matrix cannot be inverted.
    // The ids are a copy, which leaves the arc intact for the last solve.
    extra.emplace_back("G99");
    auto unused = solve(extra, {});
    ASSERT_FALSE(unused);
    EXPECT_EQ(unused.error().message(), "RTK float geometry is singular");

    // Reaching the limit is not an error: the solve returns its state after one iteration, and
    // callers must read the two flags to know that it did not converge.
    auto once = solve(arc.ids, {1e-4, 1e-4, 1});
    ASSERT_TRUE(once);
    EXPECT_EQ(once->iterations, 1u);
    EXPECT_FALSE(once->converged);
    EXPECT_TRUE(once->iteration_limit_reached);
}

// Four arcs of each satellite (a new ambiguity every three epochs) and a
// float prior that sits 0.49 cycles off every integer with no correlation:
// nearly every corner of the 24-dimensional box is as good as the best, so
// the integer search runs out of steps. The float stays valid; the fixed
// step frees every ambiguity and says why. A prior the search refuses
// outright is still an error.
TEST(RtkBaseline, AnIntegerSearchThatDoesNotConvergeLeavesTheAmbiguitiesFree) {
    auto arc = make_arc();
    for (std::size_t e = 0; e < arc.epochs.size(); ++e) {
        for (auto& m : arc.epochs[e].nonref) {
            // Integer division groups the epochs in threes: 0 to 2 keep the plain name, 3 to 5 get
            // #1, 6 to 8 #2 and 9 to 11 #3. Six satellites times four arcs give the 24 ids
            // asserted below.
            if (e >= 3) m.sd_ambiguity_id.assign(m.sat + "#" + std::to_string(e / 3));
        }
    }
    const auto index = fx::baseline_ambiguity_index_core(arc.epochs);
    ASSERT_TRUE(index);
    const std::size_t n = index->ids.size();
    ASSERT_EQ(n, 24u);
    std::map<AmbiguityId, double> wavelengths;
    std::map<AmbiguityId, double> offsets;
    std::vector<std::pair<AmbiguityId, double>> prior_m;
    std::vector<double> covariance(n * n, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        const auto& id = index->ids[i];
        wavelengths[id] = kL1;
        offsets[id] = 0.0;
        // The prior lies 0.49 cycles above the true integer, so the next integer up is 0.51 away.
        prior_m.emplace_back(id, kL1 * (static_cast<double>(dd_cycles(index->satellites.at(id))) + 0.49));
        // The variance is 0.1 cycles squared, written in metres squared. Taking the farther
        // integer in one dimension costs only (0.51^2 - 0.49^2) / 0.1 = 0.2 more, so the search
        // can discard few of the 2^24 corners early.
        covariance[i * n + i] = 0.1 * kL1 * kL1;
    }
    const rtk::rows::RowContext row_context{arc.model, kBase, nullptr};
    // The context holds pointers to the maps, so these must outlive every call to solve below.
    const fx::FixedContext context{index->ids, &index->satellites, &wavelengths, &offsets, {}};
    const auto solve = [&](std::span<const std::pair<AmbiguityId, double>> ambiguities) {
        // The prior is rebuilt on each call from the list passed in, with the same covariance and
        // baseline. The two calls below thus differ in one ambiguity value.
        fx::FloatPrior prior;
        prior.ambiguities_m = ambiguities;
        prior.ambiguity_covariance = covariance;
        prior.baseline_m = kBaseline;
        return fx::solve_fixed_baseline_with_normal(row_context, arc.epochs, context, prior, fx::RtkFixedOptions{},
                                                    fx::FixedPolicy{});
    };

    auto sol = solve(prior_m);
    ASSERT_TRUE(sol) << sol.error().message();
    EXPECT_EQ(sol->search.status, rtk::search::IntegerStatus::NotFixed);
    EXPECT_EQ(sol->search.rejection, "integer least-squares search did not converge");
    EXPECT_EQ(sol->search.candidates, 0u);
    EXPECT_FALSE(sol->search.ratio);
    EXPECT_TRUE(sol->fixed_cycles.empty());
    ASSERT_EQ(sol->float_ambiguities_m.size(), n);
    for (const auto& [id, metres] : sol->float_ambiguities_m) {
        // The freed ambiguities come out at the true values, not at the prior, which was 0.49 *
        // 0.1903, about 0.093 m, away. They are therefore estimated from the epochs.
        EXPECT_NEAR(metres, kL1 * static_cast<double>(dd_cycles(index->satellites.at(id))), 1e-4) << id.str();
    }
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(sol->baseline_m[k], kBaseline[k], 1e-4);
    EXPECT_TRUE(sol->converged);

    // One NaN among the 24 values makes the input invalid. Unlike the search that ran out of
    // steps, this ends in an error, of kind ils.
    prior_m[5].second = NAN;
    auto refused = solve(prior_m);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind_name(), "ils");
}

TEST(RtkBaseline, DispatcherRefusesAForeignStrategy) {
    const auto arc = make_arc();
    st::EstimateRequest request{st::estimate_request::RtkFloat{arc.epochs, arc.ids, &arc.model, kBase, {}, {}, nullptr}};
    // The request is moved into the call, so the second call below builds its own. It carries the
    // same contents, which leaves the strategy as the only difference.
    auto out = st::estimate(std::move(request), st::kSppReference);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error(), (st::EstimateError{st::estimate_error::FamilyMismatch{0, 1}}));
    auto alt = st::estimate(
        st::EstimateRequest{st::estimate_request::RtkFloat{arc.epochs, arc.ids, &arc.model, kBase, {}, {}, nullptr}},
        st::StrategyId{3, 1});
    ASSERT_TRUE(alt);
    // The output is a variant, and the alternative it holds must match the kind of request.
    EXPECT_TRUE(std::holds_alternative<st::estimate_output::RtkFloat>(alt->value));
}

TEST(RtkBaseline, FacadeShowsTheRtkTextsAlone) {
    // The errors are built by hand, without a solve, so only the formatting is under test. The
    // display text is the inner message with no added prefix; the debug text further down wraps it
    // in the case name and the error kind.
    const veldrian::Error float_error{veldrian::error_case::RtkFloatSolve{{fb::float_error::SingularGeometry{}}}};
    EXPECT_EQ(float_error.display(), "RTK float geometry is singular");
    const veldrian::Error fixed_error{
        veldrian::error_case::RtkFixedSolve{{fx::validated_error::Underdetermined{4, 9}}}};
    EXPECT_EQ(fixed_error.display(), "fixed RTK system is underdetermined: 4 rows for 9 unknowns");
    EXPECT_EQ(fixed_error.debug(),
              "RtkFixedSolve(underdetermined(\"fixed RTK system is underdetermined: 4 rows for 9 unknowns\"))");
}
