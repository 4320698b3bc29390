// Continuity checks of SP3 samples, the stencil rule and window node
// selection against literal statements of their definitions, the clock
// offset at a tick, and the bounded JSON reader.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "astro/math/elementary.hpp"
#include "format/json.hpp"
#include "sp3/combine/clock_datum.hpp"
#include "sp3/continuity/continuity.hpp"
#include "sp3/continuity/nodes.hpp"

namespace {

namespace cont = veldrian_core::sp3::continuity;
namespace combine = veldrian_core::sp3::combine;
namespace json = veldrian_core::format::json;
using veldrian_core::astro::time::TimeScale;
using veldrian_core::astro::time::model::Instant;
using veldrian_core::astro::time::model::Nanos;
using veldrian_core::id::GnssSatelliteId;
using veldrian_core::id::GnssSystem;
using veldrian_core::sp3::samples::PreciseEphemerisSample;

const GnssSatelliteId kG01{GnssSystem::Gps, 1};
const GnssSatelliteId kE11{GnssSystem::Galileo, 11};

// Takes whole nanoseconds from J2000 on the GPS time scale, so 300 * 10^9 is reported back as
// second 300.0.
Instant at_ns(__int128 ns) { return Instant{Nanos{ns}, TimeScale::Gpst}; }

// A smooth circular orbit in the earth-fixed frame, radius 26 600 km.
std::array<double, 3> orbit_m(double t) {
    // An angular rate of 1.4e-4 rad/s at this radius gives about 3.7 km/s, and the smooth curve
    // lets interpolation predict a held-out point closely.
    const double w = 1.4e-4;
    return {2.66e7 * veldrian_core::astro::math::cos(w * t), 2.66e7 * veldrian_core::astro::math::sin(w * t),
            1.0e6 * veldrian_core::astro::math::sin(0.5 * w * t)};
}

PreciseEphemerisSample sample_at(GnssSatelliteId sat, double t_s, std::array<double, 3> p) {
    // Rounding to the nearest nanosecond keeps epochs exact where t_s * 1e9 is not a whole number
    // in double, and it preserves fractions such as 0.5 s.
    return PreciseEphemerisSample{sat, at_ns(static_cast<__int128>(std::llround(t_s * 1e9))), p, std::nullopt, false};
}

std::vector<PreciseEphemerisSample> series(GnssSatelliteId sat, int n, double step_s, double start_s = 0.0) {
    std::vector<PreciseEphemerisSample> out;
    for (int k = 0; k < n; ++k) {
        const double t = start_s + k * step_s;
        out.push_back(sample_at(sat, t, orbit_m(t)));
    }
    return out;
}

const cont::ContinuityOptions kMeo = cont::ContinuityOptions::for_orbit_class(cont::OrbitClass::MeoGnss);

// Keeps the order of the report, so comparing the result with a list also checks how defects are
// sorted.
std::vector<cont::DefectKind> kinds(const cont::ContinuityReport& r) {
    std::vector<cont::DefectKind> out;
    for (const auto& d : r.defects) out.push_back(d.kind);
    return out;
}

TEST(Sp3Continuity, CleanSeriesCountsEveryInteriorSampleOnce) {
    // 21 samples: parity 0 predicts the 10 odd ones from 11 nodes; parity 1
    // has only 10 nodes, so its 9 held-out samples are skipped.
    const auto report = cont::check_validated_continuity(series(kG01, 21, 300.0), kMeo);
    EXPECT_TRUE(report.attested());
    // Twenty-one samples have 20 neighbouring pairs. The odd samples 1 to 19 all lie between the
    // even nodes 0 and 20; in the other split the even samples 2 to 18 lie between the odd nodes,
    // which makes the 9 skipped ones.
    EXPECT_EQ(report.pairs_checked, 20u);
    EXPECT_EQ(report.residuals_checked, 10u);
    EXPECT_EQ(report.residuals_skipped, 9u);
}

TEST(Sp3Continuity, ScreeningCases) {
    using K = cont::DefectKind;
    struct Case {
        const char* name;
        std::vector<PreciseEphemerisSample> samples;
        std::vector<K> expected;
        std::size_t pairs;
        std::size_t skipped;
    };
    const auto p = orbit_m(0.0);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Samples that share an epoch are all left out of the later checks. In the second row both
    // samples at 900 s drop out, so the one at 0 s is left alone and no pair is formed. A
    // non-finite sample also drops out, and its neighbours at 0 and 600 s then form the one pair.
    const std::vector<Case> cases = {
        {"two at one epoch", {sample_at(kG01, 0, p), sample_at(kG01, 0, p)}, {K::DuplicateEpoch}, 0, 0},
        {"duplicate then lone",
         {sample_at(kG01, 0, p), sample_at(kG01, 900, p), sample_at(kG01, 900, p)},
         {K::DuplicateEpoch, K::SingleSampleSeries},
         0,
         0},
        {"two usable", {sample_at(kG01, 0, orbit_m(0)), sample_at(kG01, 300, orbit_m(300))}, {}, 1, 2},
        {"non-finite position kept out",
         {sample_at(kG01, 0, orbit_m(0)), sample_at(kG01, 300, {nan, 0, 0}), sample_at(kG01, 600, orbit_m(600))},
         {K::UnusableSample},
         1,
         2},
        {"empty", {}, {}, 0, 0},
    };
    for (const Case& c : cases) {
        const auto report = cont::check_validated_continuity(c.samples, kMeo);
        EXPECT_EQ(kinds(report), c.expected) << c.name;
        EXPECT_EQ(report.pairs_checked, c.pairs) << c.name;
        EXPECT_EQ(report.residuals_skipped, c.skipped) << c.name;
    }
}

TEST(Sp3Continuity, UnusableSampleKeepsItsIndexAndEpoch) {
    auto s = series(kG01, 3, 300.0);
    // Inserting E11 at the front moves the G01 samples to indices 1 to 3, so s[2] is the G01
    // sample at 300 s. The reported index must refer to this input list, not to a position within
    // the satellite's own series.
    s.insert(s.begin(), sample_at(kE11, 0, orbit_m(0)));
    s[2].position_ecef_m[1] = std::numeric_limits<double>::infinity();
    const auto report = cont::check_validated_continuity(s, kMeo);
    ASSERT_EQ(report.defects.size(), 2u);  // E11 alone, then G01's unusable sample
    // The unusable sample is expected first although E11 comes first in the input. G01 still has
    // two usable samples, so only E11 counts as a single-sample series.
    EXPECT_EQ(report.defects[0].kind, cont::DefectKind::UnusableSample);
    EXPECT_EQ(report.defects[0].sample_index, 2u);
    EXPECT_EQ(report.defects[0].epoch_j2000_s, 300.0);
    EXPECT_EQ(report.defects[0].reason, cont::UnusableSampleReason::NonFinitePosition);
    EXPECT_EQ(report.defects[1].satellite, kE11);
    EXPECT_EQ(report.defects[1].kind, cont::DefectKind::SingleSampleSeries);
}

TEST(Sp3Continuity, SubSecondSamplesStayDistinct) {
    // Samples 0.5 s apart are distinct epochs: no duplicate, one pair each.
    const auto report = cont::check_validated_continuity(series(kG01, 25, 0.5, 100.0), kMeo);
    EXPECT_TRUE(report.attested());
    EXPECT_EQ(report.pairs_checked, 24u);
    // Twenty-five samples split into 13 and 12 nodes, both enough for an 11-node stencil, so some
    // residuals must be checked.
    EXPECT_GT(report.residuals_checked, 0u);
}

TEST(Sp3Continuity, SpeedGateBoundIsInclusive) {
    const double bound = 1000.0;
    // 300 s apart and 300 km apart along x: exactly 1000 m/s.
    const std::vector<PreciseEphemerisSample> s = {sample_at(kG01, 0, {0, 0, 0}), sample_at(kG01, 300, {3e5, 0, 0})};
    cont::ContinuityOptions at_bound{std::nullopt, cont::SpeedGate::bound(bound), 1.5};
    EXPECT_TRUE(cont::check_validated_continuity(s, at_bound).attested());
    // The largest double below 1000 moves the bound by the smallest possible step, so a comparison
    // that also refused equality would already fail in the first half of the test.
    cont::ContinuityOptions below{std::nullopt, cont::SpeedGate::bound(std::nextafter(bound, 0.0)), 1.5};
    const auto report = cont::check_validated_continuity(s, below);
    ASSERT_EQ(report.defects.size(), 1u);
    EXPECT_EQ(report.defects[0].kind, cont::DefectKind::SpeedBound);
    EXPECT_EQ(report.defects[0].implied_speed_m_s, 1000.0);
}

TEST(Sp3Continuity, SpliceIsFoundByHoldOutAndOrderedByEpoch) {
    auto s = series(kG01, 41, 300.0);
    // Five metres over 300 s changes the implied speed by less than 0.02 m/s. Sample 20 is even:
    // it disturbs the predictions of odd samples when it is a node, and it is itself held out, at
    // 20 * 300 = 6000 s, when the odd samples are the nodes.
    s[20].position_ecef_m[0] += 5.0;  // a 5 m step the speed gate cannot see
    const auto report = cont::check_validated_continuity(s, kMeo);
    ASSERT_FALSE(report.defects.empty());
    double last = -std::numeric_limits<double>::infinity();
    bool held_out_sample = false;
    for (const auto& d : report.defects) {
        EXPECT_EQ(d.kind, cont::DefectKind::HoldOutResidual);
        // Sort epochs may repeat but never go back; starting at minus infinity lets the first
        // defect pass.
        EXPECT_GE(d.sort_epoch(), last);
        last = d.sort_epoch();
        EXPECT_EQ(d.node_epochs_j2000_s.size(), 11u);
        held_out_sample = held_out_sample || d.epoch_j2000_s == 6000.0;
    }
    EXPECT_TRUE(held_out_sample);
}

TEST(Sp3Continuity, OptionsRefusals) {
    EXPECT_FALSE(cont::ContinuityOptions::make(cont::SpeedGate::bound(-1.0), -1.0).has_value());
    // Both arguments are invalid, and the speed bound has to be the one reported.
    const auto first = cont::ContinuityOptions::make(cont::SpeedGate::bound(-1.0), -1.0).error();
    EXPECT_STREQ(first.field, "speed_bound");
    const auto nan = cont::ContinuityOptions::make(cont::SpeedGate::disabled(), std::nan("")).error();
    EXPECT_EQ(nan.display(), "continuity residual_tolerance_m NaN is refused: it is not finite");
    // Negative zero is not less than zero, so both limits accept it, and zero itself is a valid
    // limit.
    EXPECT_TRUE(cont::ContinuityOptions::make(cont::SpeedGate::bound(-0.0), -0.0).has_value());
}

TEST(Sp3Continuity, VerdictReachIsInclusive) {
    cont::ContinuityReport report;
    cont::ContinuityDefect dup;
    dup.kind = cont::DefectKind::DuplicateEpoch;
    // The window ends at 1000 and a stencil reaches 100 further, so a defect at exactly 1100 still
    // influences the window, while the next double above it does not.
    dup.epoch_j2000_s = 1000.0 + 100.0;
    dup.occurrences = 2;
    report.defects.push_back(dup);
    const cont::StencilExtent extent{100.0, 100.0};
    const auto window = *cont::EpochWindow::make(0.0, 1000.0);
    EXPECT_FALSE(report.verdict_for_window(window, extent).accepted());
    report.defects[0].epoch_j2000_s = std::nextafter(1100.0, 2000.0);
    EXPECT_TRUE(report.verdict_for_window(window, extent).accepted());
    cont::ContinuityDefect lone;
    // This defect is given no epoch, so it cannot be placed outside the window and counts against
    // it. The duplicate beyond reach stays in all_defects but is not among the influencing ones.
    lone.kind = cont::DefectKind::SingleSampleSeries;
    report.defects.push_back(lone);
    const auto verdict = report.verdict_for_window(window, extent);
    EXPECT_FALSE(verdict.accepted());
    EXPECT_EQ(verdict.influencing_defects.size(), 1u);
    EXPECT_EQ(verdict.all_defects.size(), 2u);
    EXPECT_FALSE(cont::EpochWindow::make(2.0, 1.0).has_value());
    EXPECT_FALSE(cont::EpochWindow::make(0.0, INFINITY).has_value());
}

// ------------------------------------------------------------ stencil rule

// The rule as stated: linear scans, no precomputation.
std::optional<std::size_t> literal_stencil(const std::vector<double>& e, double f, double t) {
    // Expects ascending nodes e and returns the index of the first of 11 nodes to use for time t,
    // or nothing. h is the smallest positive step, and a step longer than f * h is a gap that no
    // stencil may cross.
    const std::size_t m = e.size();
    double h = INFINITY;
    for (std::size_t i = 1; i < m; ++i) {
        if (e[i] - e[i - 1] > 0 && e[i] - e[i - 1] < h) h = e[i] - e[i - 1];
    }
    // With fewer than two distinct nodes h stays infinite. Leaving here also guarantees that e[0]
    // and e[m - 1] exist below.
    if (!std::isfinite(h)) return std::nullopt;
    // A time up to one step h outside the first or last node is still served.
    if (t < e[0] - h || t > e[m - 1] + h) return std::nullopt;
    std::size_t j = 1;
    while (j < m && !(e[j] > t)) ++j;
    // Inside a gap the time must be within h of one edge. For a gap from 3900 to 6900 with h =
    // 300, times strictly between 4200 and 6600 get no stencil.
    if (j < m && t < e[j] - h && e[j] - e[j - 1] > f * h && t > e[j - 1] + h) return std::nullopt;
    std::size_t u = 1;
    while (u < m && !(e[u] >= t)) ++u;
    std::size_t anchor = m - 1;
    // Normally the anchor is the node before t. Near the far edge of a gap it is the node after t,
    // so that the stencil comes from the arc t is close to: in the gap above, 6700 anchors at 6900
    // but 4100 anchors at 3900.
    if (u < m) anchor = (e[u] - e[u - 1] > f * h && t >= e[u] - h) ? u : u - 1;
    std::size_t s = anchor;
    while (s > 0 && e[s] - e[s - 1] <= f * h) --s;
    std::size_t g = anchor + 1;
    while (g < m && e[g] - e[g - 1] <= f * h) ++g;
    // s and g bound the gap-free arc around the anchor, with g one past its last node. An arc of
    // fewer than 11 nodes serves no time at all.
    if (g - s < 11) return std::nullopt;
    // Centres the stencil on the anchor, then shifts it to fit the arc. For an arc of nodes 0 to
    // 13 and anchor 13, start is first 8, but 8 + 11 passes g = 14, so it becomes 3. The length
    // check above keeps g - 11 from falling before s.
    std::size_t start = std::max(anchor >= 5 ? anchor - 5 : 0, s);
    if (start + 11 > g) start = g - 11;
    return start;
}

// The probe definition of the window selection, literally.
std::vector<double> literal_selected(const std::vector<double>& e, double f, double from, double through) {
    double h = INFINITY;
    for (std::size_t i = 1; i < e.size(); ++i) {
        if (e[i] - e[i - 1] > 0 && e[i] - e[i - 1] < h) h = e[i] - e[i - 1];
    }
    // The stencil can change only at a node or at one step h from it. Probing those times, the
    // window ends and one point between each pair of neighbours therefore reaches every stencil
    // used anywhere in the window.
    std::vector<double> probes{from, through};
    if (std::isfinite(h)) {
        for (const double x : e) {
            for (const double p : {x - h, x, x + h}) {
                if (p > from && p < through) probes.push_back(p);
            }
        }
    }
    // Sorting must come first: unique removes just adjacent repeats, and the midpoints below need
    // neighbours in time order.
    std::sort(probes.begin(), probes.end());
    probes.erase(std::unique(probes.begin(), probes.end()), probes.end());
    // The count is fixed before the loop because the loop appends to the same vector. A zero-width
    // window is left with one probe and gets no midpoints.
    const std::size_t n = probes.size();
    for (std::size_t i = 1; i < n; ++i) probes.push_back(probes[i - 1] + (probes[i] - probes[i - 1]) * 0.5);
    // The set merges overlapping stencils and gives the indices back in ascending order.
    std::set<std::size_t> chosen;
    for (const double p : probes) {
        if (const auto start = literal_stencil(e, f, p)) {
            for (std::size_t k = *start; k < *start + 11; ++k) chosen.insert(k);
        }
    }
    std::vector<double> out;
    for (const std::size_t k : chosen) out.push_back(e[k]);
    return out;
}

std::vector<std::vector<double>> node_layouts() {
    std::vector<std::vector<double>> layouts;
    std::vector<double> uniform, gapped, short_arc, uneven;
    for (int k = 0; k < 30; ++k) uniform.push_back(900.0 * k);
    for (int k = 0; k < 14; ++k) gapped.push_back(300.0 * k);
    for (int k = 0; k < 14; ++k) gapped.push_back(300.0 * 13 + 3000.0 + 300.0 * k);
    for (int k = 0; k < 8; ++k) short_arc.push_back(30.0 * k);
    for (int k = 0; k < 15; ++k) short_arc.push_back(30.0 * 7 + 60.0 + 30.0 * k);  // a 60 s step splits the arcs
    // The steps repeat as 137.5, 100 and 62.5 s. With a factor of 1.5 the limit is 93.75 s, so
    // only the 62.5 s steps join nodes, no arc reaches 11 nodes, and both implementations must
    // find no stencil.
    for (int k = 0; k < 25; ++k) uneven.push_back(100.0 * k + (k % 3 == 0 ? 0.0 : 37.5));
    layouts = {uniform, gapped, short_arc, uneven, {5.0}, {}};
    return layouts;
}

TEST(Sp3InterpolationNodes, StencilMatchesLiteralRule) {
    for (const auto& e : node_layouts()) {
        // An empty layout has no front() or back() to build the time range from.
        if (e.empty()) continue;
        const cont::NodeArcs arcs(e, 1.5);
        const double lo = e.front() - 1000.0;
        const double hi = e.back() + 1000.0;
        // The step of 7.3 s lands mostly between nodes and runs 1000 s past both ends; exact node
        // times, where inclusive comparisons matter, are tested separately below.
        for (double t = lo; t <= hi; t += 7.3) {
            EXPECT_EQ(arcs.stencil_start(e, t), literal_stencil(e, 1.5, t)) << "t=" << t << " n=" << e.size();
        }
        for (const double x : e) {
            EXPECT_EQ(arcs.stencil_start(e, x), literal_stencil(e, 1.5, x));
        }
    }
}

TEST(Sp3InterpolationNodes, WindowSelectionMatchesProbeDefinition) {
    for (const auto& e : node_layouts()) {
        cont::InterpolationNodes nodes({{kG01, e}}, 1.5);
        // The empty layout gets an arbitrary range, so the selection still runs once per width and
        // must return nothing.
        const double lo = e.empty() ? 0.0 : e.front() - 2000.0;
        const double hi = e.empty() ? 100.0 : e.back() + 2000.0;
        for (double from = lo; from <= hi; from += 611.0) {
            for (const double width : {0.0, 120.0, 1800.0, 7200.0}) {
                EXPECT_EQ(nodes.selected_nodes(kG01, from, from + width), literal_selected(e, 1.5, from, from + width))
                    << "from=" << from << " width=" << width << " n=" << e.size();
            }
        }
    }
    cont::InterpolationNodes nodes({{kG01, node_layouts()[0]}}, 1.5);
    // A satellite without nodes gives an empty selection, not an error.
    EXPECT_TRUE(nodes.selected_nodes(kE11, 0.0, 1e6).empty());
}

TEST(Sp3InterpolationNodes, WindowInsideGapSelectsNothing) {
    const auto gapped = node_layouts()[1];
    cont::InterpolationNodes nodes({{kG01, gapped}}, 1.5);
    const double gap_start = gapped[13];
    // The gap runs from 3900 to 6900 s with h = 300, so the window 4300 to 6400 lies wholly in the
    // part without stencils. Starting at 4100 instead is within one step of the first arc and
    // selects nodes.
    EXPECT_TRUE(nodes.selected_nodes(kG01, gap_start + 400.0, gap_start + 2500.0).empty());
    EXPECT_FALSE(nodes.selected_nodes(kG01, gap_start + 200.0, gap_start + 2500.0).empty());
}

// ------------------------------------------------------------ clock offsets

TEST(Sp3ClockDatum, OffsetAtTickInterpolatesNeverExtrapolates) {
    const combine::OffsetMap offsets{{100, 0.0}, {300, 2e-9}};
    // Both end ticks belong to the range, and tick 200 lies halfway, giving 1e-9. One tick
    // outside, or an empty map, gives no offset.
    EXPECT_EQ(combine::clock_offset_at(offsets, 100), 0.0);
    EXPECT_EQ(combine::clock_offset_at(offsets, 200), 1e-9);
    EXPECT_FALSE(combine::clock_offset_at(offsets, 99).has_value());
    EXPECT_FALSE(combine::clock_offset_at(offsets, 301).has_value());
    EXPECT_FALSE(combine::clock_offset_at({}, 100).has_value());
}

// ------------------------------------------------------------ JSON reader

TEST(JsonReader, NestingIsBoundedWithAPosition) {
    const std::string deep = "{\"x\":" + std::string(100000, '[') + std::string(100000, ']') + "}";
    const auto parsed = json::parse(deep);
    ASSERT_FALSE(parsed.has_value());
    // The prefix takes 5 characters, so column 132 is the 127th bracket. Together with the
    // enclosing object that is the 128th level, and the parser stops there instead of recursing
    // 100000 levels deep.
    EXPECT_EQ(parsed.error().message, "recursion limit exceeded at line 1 column 132");
    const std::string fine = std::string(100, '[') + std::string(100, ']');
    EXPECT_TRUE(json::parse(fine).has_value());
}

TEST(JsonReader, MembersKeepOrderAndRepeats) {
    const auto v = json::parse("{\"b\": 1, \"a\": [true, null], \"b\": \"x\"}");
    ASSERT_TRUE(v.has_value());
    // Members are kept as a list, so the second "b" neither replaces the first nor moves it, and
    // writing the value back reproduces the input without its spaces.
    ASSERT_EQ(v->keys.size(), 3u);
    EXPECT_EQ(v->keys[0].first, "b");
    EXPECT_EQ(v->keys[2].first, "b");
    EXPECT_EQ(json::compact(*v), "{\"b\":1,\"a\":[true,null],\"b\":\"x\"}");
    // The column counts from 1 and points at the offending character: the closing bracket after
    // the comma here, and the second number in the next case.
    EXPECT_EQ(json::parse("[1,]").error().message, "trailing comma at line 1 column 4");
    EXPECT_EQ(json::parse("1 2").error().message, "trailing characters at line 1 column 3");
}

}  // namespace
