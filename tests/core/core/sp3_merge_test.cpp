// Building blocks of the SP3 merge: agreement cliques, combination, dispersion and
// accuracy groups, provenance transitions, report aggregates, decimal years
// and frame reconciliation of an in-memory product.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "astro/frames/frame_catalog.hpp"
#include "astro/time/model.hpp"
#include "sp3/combine/consensus.hpp"
#include "sp3/combine/frame_reconciliation.hpp"
#include "sp3/combine/merge.hpp"
#include "sp3/combine/merge_provenance.hpp"
#include "sp3/combine/merge_report.hpp"
#include "sp3/sp3.hpp"
#include "sp3/writer.hpp"

namespace {

namespace combine = veldrian_core::sp3::combine;
namespace fc = veldrian_core::frame_catalog;
using combine::AgreementGraph;
using combine::CellSelection;
using combine::Clique;
using veldrian_core::astro::time::TimeScale;
using veldrian_core::astro::time::model::Instant;
using veldrian_core::astro::time::model::JulianDateSplit;
using veldrian_core::id::GnssSatelliteId;
using veldrian_core::id::GnssSystem;

// Checks the merge one step at a time against results worked out by hand, then runs the whole
// merge on small products. Clique search, axis combination, accuracy grouping, provenance and
// report tests feed plain values straight to the combine functions. Frame and driver tests first
// build products in memory through Sp3::from_parts, so no SP3 text is parsed here. Tests share no
// mutable state, but some steps carry state within a test: the accuracy group table grows from
// call to call, and the provenance accumulator compares a cell with the one recorded before it.
// Most doubles are compared exactly, so expected values repeat the arithmetic they check.
AgreementGraph clocks(std::vector<double> values, double tol) { return AgreementGraph::of_clocks(values, tol); }

TEST(Sp3MergeClique, LargestAndContaining) {
    // Cliques are lists of source indices in ascending order. `largest` is searched over the whole
    // graph, while `containing` is the largest clique that must include vertex `p`, even when a
    // bigger one exists elsewhere.
    struct Case {
        std::vector<double> values;
        double tol;
        Clique largest;
        std::size_t p;
        Clique containing;
    };
    // A NaN clock agrees with no other source, since comparisons on NaN are false. In the last row
    // source 0 therefore stands alone, and asking for a clique around it gives just {0}.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Agreement is pairwise and not transitive. For 0.0, 0.4, 0.8 at tolerance 0.5 the neighbours
    // differ by 0.4 and agree, but the ends differ by 0.8. The three never form one clique, and
    // {0, 1} and {1, 2} tie.
    const Case cases[] = {
        {{0.0, 0.4}, 0.5, {0, 1}, 1, {0, 1}},
        {{0.0, 0.6}, 0.5, {0}, 1, {1}},
        {{0.0, 0.5}, 0.5, {0, 1}, 0, {0, 1}},           // equal to the tolerance agrees
        {{0.0, 0.4, 0.8}, 0.5, {0, 1}, 2, {1, 2}},      // ties go to the smaller list
        {{0.0, 10.0, 10.2, 0.3}, 0.5, {0, 3}, 1, {1, 2}},  // two disjoint pairs
        {{0.0, 1.0, 2.0}, 0.5, {0}, 2, {2}},
        {{nan, 0.0, 0.1}, 0.5, {1, 2}, 0, {0}},
    };
    for (const Case& c : cases) {
        const AgreementGraph g = clocks(c.values, c.tol);
        EXPECT_EQ(combine::largest_clique(g), c.largest);
        EXPECT_EQ(combine::largest_within_containing(g, g.size(), c.p), c.containing);
    }
    // With no edges each vertex is a clique of one, and the tie goes to the lowest index.
    EXPECT_EQ(combine::greedy_largest_clique(clocks({0.0, 1.0, 2.0}, 0.5), 3), (Clique{0}));
}

TEST(Sp3MergeClique, GreedyBeyondThirtyTwo) {
    // The clique {4, 5, 6, 7} with one lower-index blocker per member
    // (vertex k agrees only with 4 + k): every greedy pass takes the blocker
    // first and stops at two, so only the exact search finds four.
    for (const std::size_t n : {32u, 33u}) {
        // Vertices 8 and up get no edges. They only raise the vertex count, so the two graphs hold
        // the same cliques and differ in size alone.
        AgreementGraph g(n);
        for (std::size_t i = 4; i < 8; ++i) {
            // Gives each clique member its blocker: edges 0-4, 1-5, 2-6 and 3-7.
            g.connect(i - 4, i);
            for (std::size_t j = i + 1; j < 8; ++j) g.connect(i, j);
        }
        // From seed 4 the pass takes vertex 0 first, as the lowest neighbour. Vertices 5, 6 and 7
        // agree with 4 but not with 0, so it ends at {0, 4}. The other seeds end in pairs such as
        // {1, 5}, which lose the tie to the smaller list.
        EXPECT_EQ(combine::greedy_largest_clique(g, n), (Clique{0, 4}));
        // Pins the switch in largest_clique: 32 vertices still get the exact search, 33 get the
        // greedy one. Moving that limit changes which sources a large merge selects.
        const Clique want = n == 32 ? Clique{4, 5, 6, 7} : Clique{0, 4};
        EXPECT_EQ(combine::largest_clique(g), want);
    }
}

TEST(Sp3MergeClique, GreedySkipsOnlyPassesThatCannotWin) {
    // Every seed's pass offered in turn, as the search is defined; the
    // search itself skips seeds whose neighbourhood cannot beat the best.
    const auto every_pass = [](const AgreementGraph& g) {
        // Starts empty, so the first pass offered always replaces it. After that a pass wins by
        // being longer, or by being the smaller list at equal length.
        Clique best;
        for (std::size_t s = 0; s < g.size(); ++s) {
            combine::update_best_clique(combine::greedy_clique_from_seed(g, g.size(), s), best);
        }
        return best;
    };
    // Seed 1 finds [1, 3, 6]; seed 4 has as many in its neighbourhood, is
    // outside that clique, and finds the smaller list [0, 4, 5].
    AgreementGraph tie(7);
    // Seed 0 does not find [0, 4, 5] itself: it takes 3 first, and neither 4 nor 5 agrees with 3,
    // which leaves [0, 3]. Seed 4 can only equal the best size of three, so a skip rule that drops
    // seeds which merely tie would return [1, 3, 6].
    for (const auto& [i, j] : {std::pair{0, 3}, {0, 4}, {0, 5}, {1, 3}, {1, 6}, {2, 3}, {2, 6}, {3, 6}, {4, 5}}) {
        tie.connect(i, j);
    }
    EXPECT_EQ(combine::greedy_largest_clique(tie, 7), (Clique{0, 4, 5}));
    // All agreeing: the first pass takes everyone.
    const AgreementGraph all = clocks(std::vector<double>(100, 1.0), 0.5);
    Clique everyone(100);
    for (std::size_t i = 0; i < everyone.size(); ++i) everyone[i] = i;
    EXPECT_EQ(combine::greedy_largest_clique(all, 100), everyone);
    // Graphs of every density.
    std::uint32_t state = 12345;
    // The generator starts from a fixed state and wraps modulo 2^32, which is defined for unsigned
    // arithmetic. Each run draws the same graphs, so a reported trial number can be reproduced.
    // Adding or reordering draws changes every graph after that point.
    const auto next = [&] { return state = state * 1664525u + 1013904223u; };
    for (int trial = 0; trial < 3000; ++trial) {
        // Gives 3 to 40 vertices, on both sides of 32.
        const std::size_t n = 3 + next() % 38;
        const std::uint32_t density = next() % 1000;
        AgreementGraph g(n);
        for (std::size_t i = 0; i < n; ++i) {
            for (std::size_t j = i + 1; j < n; ++j) {
                // The draw lies in 0 to 999, so density 0 connects nothing and density 999 leaves
                // out about one pair in a thousand.
                if (next() % 1000 < density) g.connect(i, j);
            }
        }
        ASSERT_EQ(combine::greedy_largest_clique(g, n), every_pass(g)) << "trial " << trial;
    }
}

TEST(Sp3MergeCombination, MeanMedianDispersion) {
    using P = std::pair<std::size_t, double>;
    const std::vector<P> a{{0, 1.0}, {1, 2.0}, {2, 4.0}};
    EXPECT_EQ(combine::combine_axis(a, combine::Sp3MergeCombine::Mean), 7.0 / 3.0);
    // The median goes by value and not by source index: 3, 1, 2 sorts to 1, 2, 3 and gives 2. The
    // even case below averages the middle pair of 1, 2, 3, 4 to 2.5.
    EXPECT_EQ(combine::combine_axis(std::vector<P>{{0, 3.0}, {1, 1.0}, {2, 2.0}}, combine::Sp3MergeCombine::Median), 2.0);
    EXPECT_EQ(combine::combine_axis(std::vector<P>{{0, 1.0}, {1, 2.0}, {2, 4.0}, {3, 3.0}},
                                    combine::Sp3MergeCombine::Median),
              2.5);
    // Adding two of these overflows to infinity, so the midpoint of an even count cannot be formed
    // as a plain sum halved.
    const double big = std::numeric_limits<double>::max();
    EXPECT_EQ(combine::combine_axis(std::vector<P>{{0, big}, {1, big}}, combine::Sp3MergeCombine::Median), big);
    EXPECT_EQ(combine::combine_axis(std::vector<P>{{0, -0.0}}, combine::Sp3MergeCombine::Mean), -0.0);
    // Copies of one value combine to it exactly, where their sum divided by
    // their count would miss it.
    const double x = -14889160.728999998;
    for (const std::size_t copies : {3, 7, 10, 300}) {
        const std::vector<P> same(copies, P{0, x});
        for (const auto rule : {combine::Sp3MergeCombine::Mean, combine::Sp3MergeCombine::Median}) {
            // Bit patterns are compared, which is stricter than ==: the combined value must be the
            // very double that went in.
            EXPECT_EQ(std::bit_cast<std::uint64_t>(combine::combine_axis(same, rule)), std::bit_cast<std::uint64_t>(x))
                << copies;
        }
    }
    // Negative zero is the neutral start for a sum: -0.0 + x is x for every x, while starting from
    // 0.0 would turn a sum of negative zeros positive.
    double sum = -0.0;
    for (int i = 0; i < 3; ++i) sum += x;
    ASSERT_NE(sum / 3.0, x);  // the round-off the rule avoids

    const std::vector<std::array<double, 3>> members{{0.3, 0.0, 0.0}, {0.0, 0.4, 0.0}};
    // Each member counts by its 3D distance from the centre, here 0.3 and 0.4. The maximum is 0.4,
    // and the rms is sqrt((0.09 + 0.16) / 2), about 0.354.
    const combine::Dispersion d = combine::position_dispersion(members, {0.0, 0.0, 0.0});
    EXPECT_EQ(d.max, 0.4);
    EXPECT_EQ(d.rms, std::sqrt((0.3 * 0.3 + 0.4 * 0.4) / 2.0));
    // Clock deviations count by magnitude, so -3e-9 is the largest.
    const combine::Dispersion c = combine::clock_dispersion(std::vector<double>{1e-9, -3e-9}, 0.0);
    EXPECT_EQ(c.max, 3e-9);
}

TEST(Sp3MergeCombination, AccuracyGroups) {
    using veldrian_core::sp3::Sp3AccuracyBase;
    using veldrian_core::sp3::Sp3AccuracyCodeGroup;
    // Table of distinct base pairs, filled by the calls below. A call reuses a pair already
    // present or appends a new one, and the codes it returns point into the table by index, so the
    // order of calls decides the indices.
    std::vector<Sp3AccuracyBase> groups;
    const Sp3AccuracyCodeGroup codes({std::int16_t{3}, std::int16_t{4}, std::int16_t{5}}, std::int16_t{100}, 0);
    const combine::AccuracySide pos{codes, {1.25, 1.025}};
    const combine::AccuracySide clk_a{codes, {1.25, 1.025}};
    // Differs from clk_a only in the clock base. A group pairs the position side's first base with
    // the clock side's second, so the calls below yield (1.25, 1.025) at index 0 and (1.25, 1.5)
    // at index 1.
    const combine::AccuracySide clk_b{codes, {1.25, 1.5}};
    const auto first = combine::combine_selected_accuracy_groups(pos, clk_a, groups);
    const auto second = combine::combine_selected_accuracy_groups(pos, clk_b, groups);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(groups.size(), 2u);
    EXPECT_EQ(first->p->base_index(), 0u);
    EXPECT_EQ(second->p->base_index(), 1u);
    // A combined position with a single-source clock: clock code only.
    const auto clock_only = combine::combine_selected_accuracy_groups(std::nullopt, clk_a, groups);
    ASSERT_TRUE(clock_only && clock_only->p);
    EXPECT_FALSE(clock_only->p->axis_exponents()[0].has_value());
    EXPECT_EQ(clock_only->p->clock_exponent(), std::int16_t{100});
    EXPECT_FALSE(clock_only->v.has_value());
    EXPECT_EQ(groups.size(), 3u);  // (absent, 1.025) is a group of its own
    // Zero bases of both signs are different groups.
    std::vector<Sp3AccuracyBase> zeros;
    // 0.0 == -0.0 holds for doubles, so grouping by plain equality would fold these two calls into
    // one entry.
    combine::combine_selected_accuracy_groups(combine::AccuracySide{codes, {0.0, {}}}, std::nullopt, zeros);
    combine::combine_selected_accuracy_groups(combine::AccuracySide{codes, {-0.0, {}}}, std::nullopt, zeros);
    EXPECT_EQ(zeros.size(), 2u);
    // With neither side selected there are no codes to return, and the result is empty.
    EXPECT_FALSE(combine::combine_selected_accuracy_groups(std::nullopt, std::nullopt, zeros));
}

// The fraction is in days: 0.01 puts an epoch 864 s after midnight.
Instant epoch(double fraction) { return Instant{JulianDateSplit{2460310.5, fraction}, TimeScale::Gpst}; }

TEST(Sp3MergeProvenance, Transitions) {
    const GnssSatelliteId g01{GnssSystem::Gps, 1};
    using R = combine::TransitionReason;
    // One recorded cell and the transition it should cause. `candidates` are the sources that
    // offered the cell. `from` and `to` are empty where that side has no single selected source,
    // either before the first cell or for a combined value.
    struct Step {
        std::optional<CellSelection> position;
        std::vector<std::size_t> candidates;
        std::optional<R> reason;  // none: no transition
        std::optional<std::size_t> from;
        std::optional<std::size_t> to;
    };
    // Source `s` is selected by precedence from the agreeing members `m`. A candidate that is not
    // in `m` was left out of the agreement.
    const auto prec = [](std::size_t s, std::vector<std::size_t> m) { return CellSelection::precedence(s, m); };
    const auto comb = CellSelection::combined(combine::Sp3MergeCombine::Mean, {0, 1});
    // Each row is judged against the one before. Row 4 leaves source 1 for 0 while 1 is still a
    // candidate but no longer a member: an outlier rejection. Row 5 leaves 0 because only 1 is
    // offered: sole availability. Row 6 keeps source 1 but changes the kind of selection, which
    // alone counts as a consensus change. The first selection reports sole availability even with
    // two candidates.
    const std::vector<Step> steps{
        {prec(0, {0, 1}), {0, 1}, R::SoleAvailability, std::nullopt, 0},
        {prec(0, {0, 1}), {0, 1}, std::nullopt, {}, {}},
        {prec(1, {0, 1}), {0, 1}, R::Precedence, 0, 1},
        {prec(0, {0}), {0, 1}, R::OutlierRejection, 1, 0},
        {prec(1, {1}), {1}, R::SoleAvailability, 0, 1},
        {CellSelection::single_source(1), {1}, R::ConsensusChange, 1, 1},
        {comb, {0, 1}, R::ConsensusChange, 1, std::nullopt},
        {comb, {0, 1}, std::nullopt, {}, {}},
        {prec(0, {0, 1}), {0, 1}, R::ConsensusChange, std::nullopt, 0},
    };
    // Three sources, of which source 2 is never a candidate. Its coverage must still be listed,
    // with all cells absent and no first epoch.
    combine::ProvenanceAccumulator acc(combine::Sp3ProvenanceMode::Full, 3);
    for (std::size_t i = 0; i < steps.size(); ++i) {
        // Cells must go in by ascending epoch, since a transition is found by comparison with the
        // satellite's previous cell.
        acc.record_cell(epoch(0.01 * static_cast<double>(i)), g01, steps[i].position, std::nullopt,
                        steps[i].candidates);
    }
    // finish is called on an rvalue, so the accumulator is given up here and must not be used
    // afterwards.
    const combine::MergeProvenance p = std::move(acc).finish();
    std::vector<combine::PrecedenceTransition> want;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (steps[i].reason) {
            want.push_back({epoch(0.01 * static_cast<double>(i)), steps[i].from, steps[i].to, g01, *steps[i].reason});
        }
    }
    EXPECT_EQ(p.transitions, want);
    // Full mode keeps each cell, including the two that cause no transition.
    EXPECT_EQ(p.cells.size(), steps.size());
    ASSERT_EQ(p.coverage.size(), 3u);
    EXPECT_EQ(p.coverage[2].cells_contributed, 0u);
    EXPECT_EQ(p.coverage[2].cells_absent, steps.size());
    EXPECT_FALSE(p.coverage[2].first_epoch.has_value());
    // Selected counts skip combined positions: 7 single-valued cells.
    EXPECT_EQ(p.coverage[0].cells_selected + p.coverage[1].cells_selected, 7u);
}

TEST(Sp3MergeProvenance, CombinedPositionSelectsNothing) {
    combine::ProvenanceAccumulator acc(combine::Sp3ProvenanceMode::Summary, 2);
    // The position is combined while the clock comes from source 1 alone. The selected count
    // follows the position only, so the clock choice adds nothing, yet source 1 still counts as a
    // contributor.
    acc.record_cell(epoch(0.0), {GnssSystem::Gps, 1}, CellSelection::combined(combine::Sp3MergeCombine::Median, {0, 1}),
                    CellSelection::single_source(1), {0, 1});
    const auto p = std::move(acc).finish();
    EXPECT_TRUE(p.cells.empty());
    EXPECT_EQ(p.coverage[0].cells_selected + p.coverage[1].cells_selected, 0u);
    EXPECT_EQ(p.coverage[1].cells_contributed, 1u);
}

TEST(Sp3MergeReport, PooledAggregates) {
    combine::MergeReport r;
    const GnssSatelliteId g01{GnssSystem::Gps, 1};
    // After the satellite come position rms and maximum, clock rms and maximum, then the number of
    // position members and of clock members. The member counts are the weights when records are
    // pooled.
    r.agreement.push_back({epoch(0.0), g01, 1.0, 1.5, std::nullopt, std::nullopt, 2, 0});
    r.agreement.push_back({epoch(0.0), {GnssSystem::Gps, 2}, 2.0, 2.5, 1e-9, 2e-9, 3, 2});
    // One member has nothing to agree with. Its zero spreads are present but must stay out of the
    // pool, or they would pull the rms down; epoch 0.5 therefore reports no satellites and no
    // values.
    r.agreement.push_back({epoch(0.5), g01, 0.0, 0.0, 0.0, 0.0, 1, 1});
    const auto epochs = combine::per_epoch_agreement(r);
    ASSERT_EQ(epochs.size(), 2u);
    EXPECT_EQ(epochs[0].satellites, 2u);
    // Squares are pooled by member count: 2 members at 1.0 and 3 at 2.0 give sqrt(14 / 5), about
    // 1.673, where a plain average of the two would give 1.5.
    EXPECT_EQ(*epochs[0].position_rms_m, std::sqrt((2.0 * 1.0 + 3.0 * 4.0) / 5.0));
    EXPECT_EQ(*epochs[0].position_max_m, 2.5);
    EXPECT_EQ(epochs[1].satellites, 0u);
    EXPECT_FALSE(epochs[1].position_rms_m.has_value());
    EXPECT_FALSE(epochs[1].clock_max_s.has_value());
    EXPECT_EQ(*combine::position_agreement_max_m(r), 2.5);
    EXPECT_EQ(*combine::clock_agreement_rms_s(r), 1e-9);
    // An empty report has no cells to divide by, so the fraction is absent and not zero.
    EXPECT_FALSE(combine::single_source_fraction(combine::MergeReport{}).has_value());
}

// The fraction is elapsed days over the length of that year. 2 July 2020 follows 183 whole days of
// a 366-day year, which gives 2020.5. Noon on 31 December 2021 follows 364.5 of 365 days and stays
// below 2022.
TEST(Sp3MergeFrames, DecimalYear) {
    // 2020-07-02 00:00 and 2021-12-31 12:00 (UTC Julian dates).
    EXPECT_EQ(combine::decimal_year(Instant{JulianDateSplit{2459032.5, 0.0}, TimeScale::Utc}), 2020.0 + 183.0 / 366.0);
    EXPECT_EQ(combine::decimal_year(Instant{JulianDateSplit{2459579.5, 0.5}, TimeScale::Utc}), 2021.0 + 364.5 / 365.0);
}

// Builds a product with G01 at a single epoch. The label is stored as given, with any blanks
// around it, and the velocity is optional.
veldrian_core::sp3::Sp3 product(const char* label, bool velocity) {
    using namespace veldrian_core::sp3;
    Sp3Parts parts;
    parts.header.coordinate_system = label;
    parts.epochs = {Instant{JulianDateSplit{2459032.5, 0.0}, TimeScale::Gpst}};
    // The same instant as the Julian date above: 7487.5 days after J2000, times 86400 s.
    parts.epochs_j2000_seconds = {646920000.0};
    SatelliteMap<Sp3State> states;
    Sp3State s;
    s.position_m = {1.5e7, -2.1e7, 3.0e5};
    if (velocity) s.velocity_m_s = std::array<double, 3>{100.0, 200.0, -300.0};
    states.insert_or_assign({GnssSystem::Gps, 1}, s);
    parts.states = {states};
    SatelliteMap<RawNode> nodes;
    // The raw node states the same position in kilometres, so it must change together with
    // position_m. The empty first argument means no clock.
    nodes.insert_or_assign({GnssSystem::Gps, 1}, RawNode(std::nullopt, 1.5e4, -2.1e4, 3.0e2, false));
    parts.raw_nodes = {nodes};
    parts.clock_records.resize(1);
    parts.record_accuracy_codes.resize(1);
    return Sp3::from_parts(std::move(parts));
}

TEST(Sp3MergeFrames, HelmertKeepsVelocities) {
    for (const bool velocity : {true, false}) {
        std::vector<veldrian_core::sp3::Sp3> sources{product("IGS20", velocity), product(" IGS14 ", velocity)};
        combine::Sp3FrameReconciliationOptions options;
        options.helmert = true;
        const auto records = combine::reconcile_frames(sources, "IGS20", options);
        ASSERT_TRUE(records.has_value());
        // Only the IGS14 product is moved. The one already in the target frame leaves no record.
        ASSERT_EQ(records->size(), 1u);
        const auto& r = records->front();
        // The catalog holds this pair from ITRF2020 to ITRF2014, so moving IGS14 data to IGS20
        // applies the entry inverted.
        EXPECT_TRUE(r.catalog_inverse);
        EXPECT_EQ(r.catalog_source_frame, fc::TerrestrialFrame::ITRF2020);
        EXPECT_EQ(r.source_label, "IGS14");
        EXPECT_EQ(r.records_affected, 1u);
        const GnssSatelliteId g01{GnssSystem::Gps, 1};
        const auto* moved = sources[1].states()[0].find(g01);
        const double year = combine::decimal_year(sources[1].epochs()[0]);
        std::optional<fc::Vec3> v;
        // The state holds metres per second and the transform is given metres per year, hence the
        // factor 365.25 * 86400 = 31557600.
        if (velocity) v = fc::Vec3{100.0 * 31557600.0, 200.0 * 31557600.0, -300.0 * 31557600.0};
        const auto want = fc::transform({1.5e7, -2.1e7, 3.0e5}, v, fc::TerrestrialFrame::ITRF2014,
                                        fc::TerrestrialFrame::ITRF2020, year);
        ASSERT_TRUE(want.has_value());
        // Moved positions are stated at what their record columns hold.
        for (std::size_t i = 0; i < 3; ++i) {
            const auto stated = veldrian_core::sp3::write::state_in_column(want->position_m[i], 1000.0);
            ASSERT_TRUE(stated.has_value());
            EXPECT_EQ(moved->position_m[i], stated->value) << i;
            // The column holds kilometres to six decimals, so its last digit is 1 mm and rounding
            // moves a value by at most half of that. The 1e-8 allows for floating-point error.
            EXPECT_LE(std::fabs(moved->position_m[i] - want->position_m[i]), 0.0005 + 1e-8) << i;
            if (i == 0) {
                EXPECT_EQ(sources[1].raw_nodes()[0].find(g01)->x_km, stated->column);
            }
        }
        EXPECT_EQ(moved->velocity_m_s.has_value(), velocity);
        EXPECT_EQ(sources[1].header().coordinate_system, "IGS20");
    }
    std::vector<veldrian_core::sp3::Sp3> unknown{product("IGS20", false), product("ITRF2005", false)};
    combine::Sp3FrameReconciliationOptions options;
    options.helmert = true;
    const auto refused = combine::reconcile_frames(unknown, "IGS20", options);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().display(),
              "invalid input: merge inputs have mismatched coordinate systems (\"IGS20\" vs \"ITRF2005\"); source "
              "label \"ITRF2005\" is not a known ITRF/IGS realization");
}

// A product of G01 at the given seconds after 2024-01-01 00:00 GPST.
veldrian_core::sp3::Sp3 timeline(std::vector<double> seconds) {
    using namespace veldrian_core::sp3;
    Sp3Parts parts;
    parts.header.coordinate_system = "IGS20";
    parts.header.epoch_interval_s = 300.0;
    parts.header.satellites = {{GnssSystem::Gps, 1}};
    parts.header.satellite_accuracy_codes = {7};
    for (const double s : seconds) {
        // Carries the offset as a fraction of a day, which is fine enough to keep a few
        // nanoseconds.
        parts.epochs.push_back(Instant{JulianDateSplit{2460310.5, s / 86400.0}, TimeScale::Gpst});
        parts.epochs_j2000_seconds.push_back(757339200.0 + s);
        SatelliteMap<Sp3State> states;
        Sp3State state;
        // x grows by one metre per second of offset, so states of different epochs can be told
        // apart. The raw node below follows in kilometres, and its 10 microseconds are the 1e-5 s
        // set here.
        state.position_m = {1.5e7 + s, -2.1e7, 3.0e5};
        state.clock_s = 1e-5;
        states.insert_or_assign({GnssSystem::Gps, 1}, state);
        parts.states.push_back(states);
        SatelliteMap<RawNode> nodes;
        nodes.insert_or_assign({GnssSystem::Gps, 1}, RawNode(10.0, 1.5e4 + s / 1000.0, -2.1e4, 3.0e2, false));
        parts.raw_nodes.push_back(nodes);
    }
    parts.clock_records.resize(seconds.size());
    parts.record_accuracy_codes.resize(seconds.size());
    return Sp3::from_parts(std::move(parts));
}

TEST(Sp3MergeDriver, EpochOffTheTickAxisIsDropped) {
    // 600 s plus 3 ns is no SP3 epoch statement.
    const std::vector<veldrian_core::sp3::Sp3> sources{timeline({0.0, 300.0, 600.000000003, 900.0})};
    const auto merged = combine::merge(sources, combine::MergeOptions{});
    ASSERT_TRUE(merged.has_value()) << merged.error().display();
    const auto& [product, report] = *merged;
    ASSERT_EQ(report.dropped_input_epochs.size(), 1u);
    // The index counts epochs of the input, not of the merged product.
    EXPECT_EQ(report.dropped_input_epochs[0].epoch_index, 2u);
    EXPECT_EQ(report.dropped_input_epochs[0].reason, combine::DroppedEpochReason::NotOnTickAxis);
    EXPECT_EQ(product.epochs_j2000_seconds(), (std::vector<double>{757339200.0, 757339500.0, 757340100.0}));
    // The dropped epoch leaves a 600 s gap between the last two epochs, but the nominal interval
    // stays at 300 s.
    EXPECT_EQ(product.header().epoch_interval_s, 300.0);
    EXPECT_EQ(product.header().satellite_accuracy_codes, (std::vector<std::uint16_t>{7}));
    // The raw clock digits of the one source come through.
    EXPECT_EQ(product.raw_nodes()[0].find({GnssSystem::Gps, 1})->clock_us(), 10.0);
    EXPECT_EQ(sources[0].epoch_count(), 4u);
}

TEST(Sp3MergeDriver, NonFinitePositionFailsTheMerge) {
    auto parts = timeline({0.0, 300.0}).parts();
    // Rebuilding from changed parts lets the NaN into a product. The merge has to catch it, and
    // index 1 is the y axis that the message names.
    parts.states[1].find_mut({GnssSystem::Gps, 1})->position_m[1] = std::numeric_limits<double>::quiet_NaN();
    const std::vector<veldrian_core::sp3::Sp3> sources{veldrian_core::sp3::Sp3::from_parts(parts)};
    const auto merged = combine::merge(sources, combine::MergeOptions{});
    // One bad coordinate refuses the whole merge; the epoch is not dropped the way an off-tick one
    // is.
    ASSERT_FALSE(merged.has_value());
    EXPECT_EQ(merged.error().display(), "invalid input: invalid frame value y_m: must be finite");
}

}  // namespace
