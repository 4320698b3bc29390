// Precise orbit interpolation: node selection and gap rules, Neville
// evaluation against an analytic orbit, clock spline arcs, node epochs of
// instants and the ephemeris variance.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "astro/time/exact_epoch.hpp"
#include "sp3/interp/clock_arcs.hpp"
#include "sp3/interp/exact_point.hpp"
#include "sp3/interp/neville.hpp"
#include "sp3/interp/series.hpp"

namespace {

using veldrian_core::astro::time::exact::ExactEpoch;
using veldrian_core::astro::time::exact::ExactEpochQuery;
using veldrian_core::astro::time::model::Instant;
using veldrian_core::astro::time::model::JulianDateSplit;
using veldrian_core::astro::time::model::Nanos;
using veldrian_core::error::Error;
using veldrian_core::id::GnssSatelliteId;
using veldrian_core::sp3::Sp3AccuracyValue;
using namespace veldrian_core::sp3::interp;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

// The text must be a valid identifier, because the parse result is dereferenced without a check.
GnssSatelliteId sat(const char* t) { return *GnssSatelliteId::parse(t); }

// Takes the double at its exact binary value, so exact(0.1) is the double nearest to a tenth and
// not the decimal tenth. Tests that need the decimal value build it with from_j2000_seconds or
// from_shortest_decimal.
ExactEpochQuery exact(double t) { return *ExactEpoch::from_binary_j2000_seconds(t); }

// Nodes are computed as start + step * i instead of by repeated addition, so rounding does not
// pile up along the series. The last node is start + step * (n - 1): grid(0, 900, 30) ends at
// 26100, not 27000.
std::vector<double> grid(double start, double step, int n) {
    std::vector<double> t;
    for (int i = 0; i < n; ++i) t.push_back(start + step * i);
    return t;
}

// A GPS-like circular orbit, inertial, seen from the rotating Earth: the
// interpolation's node rotation must undo the Earth's turn between nodes.
struct CircularOrbit {
    // Lengths are in kilometres here and in Nodes, while the interpolator returns metres. The
    // phase is the angle along the orbit at t = 0, and the period of 43082 s is about half a day.
    double radius_km = 26560.0;
    double rate_rad_s = 2.0 * M_PI / 43082.0;
    double inclination_rad = 55.0 * M_PI / 180.0;
    double phase_rad = 0.3;

    // Places the satellite in its orbital plane, tilts that plane about the x axis by the
    // inclination, then turns the result into the Earth-fixed frame. The two frames coincide at t
    // = 0.
    std::array<double, 3> ecef_km(double t) const {
        // The angles are taken in long double because t is large. At 2.592e8 s the Earth angle is
        // about 1.9e4 rad, where doubles are 3.6e-12 rad apart, or roughly 0.1 mm at this radius.
        // Where long double is wider, that noise stays out of the reference positions.
        const long double u = phase_rad + rate_rad_s * static_cast<long double>(t);
        const long double xi = radius_km * std::cos(u);
        const long double yi = radius_km * std::sin(u) * std::cos(static_cast<long double>(inclination_rad));
        const long double zi = radius_km * std::sin(u) * std::sin(static_cast<long double>(inclination_rad));
        // The rotation rate must be the interpolator's own constant. With any other value the turn
        // applied here would not be the turn undone there, and the difference would show up as
        // interpolation error.
        const long double th = kPreciseEarthRotationRateRadS * static_cast<long double>(t);
        return {static_cast<double>(std::cos(th) * xi + std::sin(th) * yi),
                static_cast<double>(-std::sin(th) * xi + std::cos(th) * yi), static_cast<double>(zi)};
    }
};

// Parallel arrays: index k refers to the same node in all four. Epochs are J2000 seconds and
// coordinates are kilometres, the form the interpolation functions take.
struct Nodes {
    std::vector<double> t, x, y, z;
};

Nodes sample_orbit(const CircularOrbit& orbit, const std::vector<double>& epochs) {
    Nodes n;
    n.t = epochs;
    for (double t : epochs) {
        const auto p = orbit.ecef_km(t);
        n.x.push_back(p[0]);
        n.y.push_back(p[1]);
        n.z.push_back(p[2]);
    }
    return n;
}

// The units differ on purpose: p is an interpolated position in metres, q_km an orbit or node
// position in kilometres. Passing two metre positions requires dividing the second by 1000 first.
double distance_m(const std::array<double, 3>& p, const std::array<double, 3>& q_km) {
    const double dx = p[0] - q_km[0] * 1000.0;
    const double dy = p[1] - q_km[1] * 1000.0;
    const double dz = p[2] - q_km[2] * 1000.0;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Splits the query into whole seconds and a fraction, as the interpolator expects: 5555.25 becomes
// 5555 and 0.25. The final 1.5 is the gap factor, so with 900 s nodes a step above 1350 s counts
// as a gap.
std::expected<std::array<double, 3>, Error> at(const Nodes& n, double t) {
    const double w = std::floor(t);
    return interpolate_precise_position(sat("G01"), n.t, n.x, n.y, n.z, w, t - w, 1.5);
}

// ------------------------------------------------------------ accuracy

TEST(PreciseNeville, AnalyticOrbitAtFifteenMinuteNodes) {
    const CircularOrbit orbit;
    // 97 nodes of 900 s span exactly one day, both ends included, starting 3000 days after J2000
    // so that the epochs are realistically large.
    const Nodes n = sample_orbit(orbit, grid(86400.0 * 3000, 900.0, 97));
    double worst_mid = 0.0;
    double worst_node = 0.0;
    // Nodes 5 to 90 leave at least five nodes on either side of each query, so the larger errors
    // of lopsided windows near the series ends do not enter the worst case.
    for (int k = 5; k < 91; ++k) {
        const double node = n.t[k];
        auto p = at(n, node);
        ASSERT_TRUE(p) << p.error().display();
        worst_node = std::max(worst_node, distance_m(*p, orbit.ecef_km(node)));
        for (double frac : {0.25, 0.5, 0.7331}) {
            const double t = node + 900.0 * frac;
            auto q = at(n, t);
            ASSERT_TRUE(q);
            worst_mid = std::max(worst_mid, distance_m(*q, orbit.ecef_km(t)));
        }
    }
    // At a node the time difference is zero, so its rotation is the identity and Neville's scheme
    // returns the stored value up to rounding. Between nodes the limit is looser because the
    // eleven-node polynomial only approximates the curve.
    EXPECT_LT(worst_node, 1e-7);
    EXPECT_LT(worst_mid, 1e-3);
    // Without the node rotation the Earth's turn alone would leave metres.
    EXPECT_GT(worst_mid, 0.0);
}

// The evaluation is the rotation of each window node by the Earth's turn
// between node and query, then Neville's scheme per axis, bit for bit.
TEST(PreciseNeville, EvaluationIsTheScalarDefinition) {
    const CircularOrbit orbit;
    const Nodes n = sample_orbit(orbit, grid(6.0e8, 900.0, 30));
    // The queries cover a window held at the series start, a hit on node 10, an ordinary interval
    // with an inexact fraction, and the last interval, where the window is held at the end.
    for (double t : {6.0e8 + 100.25, 6.0e8 + 9000.0, 6.0e8 + 13333.3, 6.0e8 + 26000.0}) {
        const double w = std::floor(t);
        const double f = t - w;
        const auto range = select_position_nodes(n.t.size(), n.t, t, 1.5);
        ASSERT_TRUE(range);
        std::vector<double> dt, xr, yr, zr;
        for (std::size_t k = range->start; k < range->end; ++k) {
            // The grouping matters for the bitwise comparison. Node minus whole seconds is a
            // difference of whole numbers and exact, so rounding can enter only when the fraction
            // is taken off. Nodes before the query get a negative value.
            dt.push_back((n.t[k] - w) - f);
            // An earlier node has a negative angle, which turns its Earth-fixed coordinates into
            // the frame of the query time. The turn is about the z axis, so z is copied unchanged.
            const double th = kPreciseEarthRotationRateRadS * dt.back();
            xr.push_back(n.x[k] * std::cos(th) - n.y[k] * std::sin(th));
            yr.push_back(n.x[k] * std::sin(th) + n.y[k] * std::cos(th));
            zr.push_back(n.z[k]);
        }
        // The abscissae are already relative to the query, so the polynomial is evaluated at zero.
        // Scaling from kilometres to metres comes last, since scaling the nodes first could round
        // differently.
        const std::array<double, 3> expected{neville(dt, xr) * 1000.0, neville(dt, yr) * 1000.0,
                                             neville(dt, zr) * 1000.0};
        auto p = interpolate_precise_position(sat("G01"), n.t, n.x, n.y, n.z, w, f, 1.5);
        ASSERT_TRUE(p);
        EXPECT_EQ(*p, expected) << t;
    }
}

// The two entry points must agree bit for bit when the query is a double. The times include the
// first node (1000), an inner node (9100) and the last node (36100), where the choice of window is
// most delicate.
TEST(PreciseNeville, ExactQueryAgreesWithDoubleQuery) {
    const CircularOrbit orbit;
    const Nodes n = sample_orbit(orbit, grid(1000.0, 900.0, 40));
    for (double t : {1000.0, 5555.25, 9100.0, 20000.125, 36100.0}) {
        auto d = at(n, t);
        auto e = interpolate_precise_position_at_epoch_query(sat("G01"), n.t, n.x, n.y, n.z, 1.5, exact(t));
        ASSERT_TRUE(d && e);
        EXPECT_EQ(*d, *e) << t;
    }
}

// A fractional query keeps its fraction: splitting it off the whole seconds
// keeps micro-second offsets from being rounded away at large epochs.
TEST(PreciseNeville, FractionKeepsItsPrecision) {
    const CircularOrbit orbit;
    const Nodes n = sample_orbit(orbit, grid(7.0e8, 900.0, 30));
    const double whole = 7.0e8 + 9000.0;
    // 1e-8 s is below the resolution of a double at this epoch (1.2e-7 s).
    ASSERT_EQ(whole + 1e-8, whole);
    // The fraction travels separately, so it is subtracted from node differences of at most some
    // thousands of seconds, where 1e-8 is well within a double's resolution.
    auto a = interpolate_precise_position(sat("G01"), n.t, n.x, n.y, n.z, whole, 1e-8, 1.5);
    auto b = interpolate_precise_position(sat("G01"), n.t, n.x, n.y, n.z, whole, 0.0, 1.5);
    ASSERT_TRUE(a && b);
    // A few km/s for 1e-8 s: tens of micrometres.
    const double moved = distance_m(*a, {(*b)[0] / 1000, (*b)[1] / 1000, (*b)[2] / 1000});
    // The inertial speed is 26560 km times 1.458e-4 rad/s, about 3.9 km/s, which gives 3.9e-5 m in
    // 1e-8 s. The Earth's turn changes the speed in the rotating frame, but the shift stays
    // between these bounds.
    EXPECT_GT(moved, 1e-5);
    EXPECT_LT(moved, 1e-4);
}

// Evaluation is at abscissa zero, so the expected result is the constant term of the polynomial.
// Five nodes fix a polynomial up to degree four, hence the cubic comes back up to rounding.
TEST(PreciseNeville, NevilleReproducesPolynomials) {
    std::vector<double> x{-3.0, -1.0, 0.5, 2.0, 4.0};
    std::vector<double> v;
    for (double a : x) v.push_back(2.0 - a + 0.5 * a * a * a);  // value at 0 is 2
    EXPECT_NEAR(neville(x, v), 2.0, 1e-12);
    const std::vector<double> one{7.0};
    // A single value is returned as it is, even though x still holds five abscissae.
    EXPECT_EQ(neville(x, one), 7.0);
}

// ------------------------------------------------------------ selection

TEST(PreciseSelection, CoverageAndGapRules) {
    const auto regular = grid(0.0, 900.0, 30);
    // 900-s segments with a 3600-s gap between nodes 14 (12600) and 15 (16200).
    std::vector<double> gapped = grid(0.0, 900.0, 15);
    for (double t : grid(16200.0, 900.0, 15)) gapped.push_back(t);
    std::vector<double> gap1350 = grid(0.0, 900.0, 15);
    // This step of 1350 s is exactly 1.5 times the nominal 900 s and must not count as a gap, so
    // the limit is inclusive. The series below exceeds it by one second.
    for (double t : grid(12600.0 + 1350.0, 900.0, 15)) gap1350.push_back(t);
    std::vector<double> gap1351 = grid(0.0, 900.0, 15);
    for (double t : grid(12600.0 + 1351.0, 900.0, 15)) gap1351.push_back(t);
    const std::vector<double> ten = grid(0.0, 900.0, 10);
    const std::vector<double> single{100.0};

    using K = NodeRefusal::Kind;
    // Exactly one of range and refusal is set in each case: the check loop branches on range and
    // dereferences refusal when range is empty.
    struct Case {
        const char* name;
        const std::vector<double>* nodes;
        double q;
        std::optional<NodeRange> range;
        std::optional<NodeRefusal> refusal;
    };
    const double last = regular.back();
    // Ranges are half open and eleven nodes wide, starting five before the last node strictly
    // before the query. For 9000 (node 10) that node is 9, giving {4, 15}. Near a segment end the
    // window shifts inward: last - 100 would give {23, 34} and becomes {19, 30}. A segment serves
    // queries up to one spacing outside it, inclusive. In the 1351 case, 13051 is within reach of
    // both segments, 451 s after node 14 and 900 s before node 15, and the later segment is
    // expected.
    const Case cases[] = {
        {"single node", &single, 100.0, {}, NodeRefusal{K::OutOfRange, 0}},
        {"one spacing after last", &regular, last + 900.0, NodeRange{19, 30}, {}},
        {"beyond one spacing", &regular, last + 900.001, {}, NodeRefusal{K::OutOfRange, 0}},
        {"one spacing before first", &regular, -900.0, NodeRange{0, 11}, {}},
        {"before first beyond", &regular, -900.5, {}, NodeRefusal{K::OutOfRange, 0}},
        {"1350 is no gap", &gap1350, 13050.0, NodeRange{9, 20}, {}},
        {"1351 is a gap", &gap1351, 13051.0, NodeRange{15, 26}, {}},
        {"gap near edge from before", &gapped, 12600.0 + 900.0, NodeRange{4, 15}, {}},
        {"gap near far edge", &gapped, 16200.0 - 899.0, NodeRange{15, 26}, {}},
        {"gap middle", &gapped, 14400.0, {}, NodeRefusal{K::OutOfRange, 0}},
        {"ten-node segment", &ten, 4000.0, {}, NodeRefusal{K::InsufficientNodes, 10}},
        {"query at node anchors before", &regular, 9000.0, NodeRange{4, 15}, {}},
        {"just before node", &regular, 8999.5, NodeRange{4, 15}, {}},
        {"first node anchors at 0", &regular, 0.0, NodeRange{0, 11}, {}},
        {"window shifted at the end", &regular, last - 100.0, NodeRange{19, 30}, {}},
        {"window stays before gap", &gapped, 12600.0, NodeRange{4, 15}, {}},
    };
    for (const Case& c : cases) {
        const std::size_t n = c.nodes->size();
        auto got = select_position_nodes(n, *c.nodes, c.q, 1.5);
        auto got_exact = select_position_nodes_at_epoch_query(n, *c.nodes, exact(c.q), 1.5);
        // The facts are computed once per series and passed to the known variants. They must come
        // from the same nodes and count as the call that uses them.
        const PositionNodeFacts facts = PositionNodeFacts::of(n, *c.nodes);
        auto got_known = select_position_nodes_known(n, *c.nodes, facts, c.q, 1.5);
        auto got_known_exact = select_position_nodes_at_epoch_query_known(n, *c.nodes, facts, exact(c.q), 1.5);
        if (c.range) {
            ASSERT_TRUE(got) << c.name;
            EXPECT_EQ(*got, *c.range) << c.name;
        } else {
            ASSERT_FALSE(got) << c.name;
            EXPECT_EQ(got.error(), *c.refusal) << c.name;
        }
        // Whole results are compared, so on a refusal the kind and the node count must agree as
        // well, not just the absence of a range.
        EXPECT_EQ(got_exact, got) << c.name;
        EXPECT_EQ(got_known, got) << c.name;
        EXPECT_EQ(got_known_exact, got) << c.name;
    }
}

// One rotation memo shared by the satellites of an epoch (and carried on to
// later epochs) must give every position and refusal the plain evaluation
// gives, whether or not the series share node epochs.
TEST(PreciseNeville, SharedRotationMemoIsThePlainEvaluation) {
    std::vector<Nodes> series;
    for (int k = 0; k < 6; ++k) {
        CircularOrbit orbit;
        orbit.phase_rad = 0.4 * k;
        // Series 4 is shifted by half a step, so it shares no node epoch with the 900 s series.
        // Series 5 has 300 s steps, meets them at every third node, and ends early enough that
        // later queries are refused for it.
        std::vector<double> epochs = grid(6.0e8 + (k == 4 ? 450.0 : 0.0), k == 5 ? 300.0 : 900.0, 40);
        // Removing nodes 20 to 23 leaves a step of 4500 s from 17100 to 21600. The query at 18000
        // is still served, exactly one spacing past node 19, while the one at 20250.125 falls
        // inside the gap and is refused.
        if (k == 3) epochs.erase(epochs.begin() + 20, epochs.begin() + 24);  // a gap
        series.push_back(sample_orbit(orbit, epochs));
    }
    // Comparing bit patterns is stricter than comparing doubles: 0.0 and -0.0 would count as
    // different. A refusal maps to zeros, which is why presence is compared separately before this
    // is used.
    auto bits = [](const std::expected<std::array<double, 3>, Error>& r) {
        std::array<std::uint64_t, 3> b{};
        if (r) {
            for (int i = 0; i < 3; ++i) b[i] = std::bit_cast<std::uint64_t>((*r)[i]);
        }
        return b;
    };
    // Declared outside both loops, so entries left by one satellite or query time are present for
    // the next. Reusing a rotation for the wrong time difference would show up as changed bits.
    NodeRotationMemo memo;
    // The first time appears twice so that the second pass meets a memo already filled for that
    // same query. The time 5000 s before the start is refused for all series, and the last one
    // lies a microsecond inside the coverage edge of the plain 900 s series.
    for (double q : {6.0e8 + 4000.25, 6.0e8 + 4000.25, 6.0e8 + 18000.0, 6.0e8 + 20250.125, 6.0e8 - 5000.0,
                     6.0e8 + 36000.0 - 1e-6}) {
        for (const Nodes& n : series) {
            const PositionNodeFacts facts = PositionNodeFacts::of(n.t.size(), n.t);
            const double w = std::floor(q);
            const auto plain = interpolate_precise_position_known(sat("G01"), n.t, n.x, n.y, n.z, facts, w, q - w, 1.5);
            const auto shared =
                interpolate_precise_position_known(sat("G01"), n.t, n.x, n.y, n.z, facts, w, q - w, 1.5, memo);
            ASSERT_EQ(plain.has_value(), shared.has_value()) << q;
            if (plain) {
                EXPECT_EQ(bits(plain), bits(shared)) << q;
            } else {
                EXPECT_EQ(plain.error(), shared.error()) << q;
            }
        }
    }
}

// The bisecting selection of cached series must pick exactly the nodes the
// scanning selection picks, gaps, segment ends and node hits included.
TEST(PreciseSelection, BisectionMatchesScanOnIrregularSeries) {
    // The fixed seed makes a failure repeatable. The trial number and query are printed to find
    // the series again.
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (int trial = 0; trial < 40; ++trial) {
        std::vector<double> t{0.0};
        // Gives 5 to 64 nodes, so some series have fewer than the eleven a window needs and the
        // refusal counts are compared too.
        const int n = 5 + static_cast<int>(u(rng) * 60);
        for (int i = 1; i < n; ++i) {
            const double r = u(rng);
            // About one step in ten is stretched to between 1800 and 4500 s, always a multiple of
            // 900.
            t.push_back(t.back() + (r < 0.1 ? 900.0 * (2 + static_cast<int>(u(rng) * 4)) : 900.0));
        }
        // The factor runs from 1.2 to 2.2, so with 900 s spacing a doubled step of 1800 s is a gap
        // in some trials and ordinary in others.
        const double factor = 1.2 + u(rng);
        const PositionNodeFacts facts = PositionNodeFacts::of(t.size(), t);
        for (int k = 0; k < 80; ++k) {
            // Queries reach 1000 s beyond either end, just past the 900 s that coverage allows, so
            // both sides of that edge are tried.
            double q = -1000.0 + u(rng) * (t.back() + 2000.0);
            // Every fourth query lands exactly on a node, where a wrong strict or non-strict
            // comparison in the bisection would pick the neighbouring node.
            if (k % 4 == 0) q = t[static_cast<std::size_t>(u(rng) * t.size())];
            ASSERT_EQ(select_position_nodes_known(t.size(), t, facts, q, factor),
                      select_position_nodes(t.size(), t, q, factor))
                << trial << " " << q;
            ASSERT_EQ(select_position_nodes_at_epoch_query_known(t.size(), t, facts, exact(q), factor),
                      select_position_nodes_at_epoch_query(t.size(), t, exact(q), factor))
                << trial << " " << q;
        }
    }
}

TEST(PreciseSelection, ExactComparisonSeesBelowDoublePrecision) {
    // Nodes far from J2000: 1e-9 s after the coverage edge is out of range
    // although the double query rounds onto the edge.
    const auto t = grid(6.0e8, 900.0, 20);
    // Coverage includes the edge itself, so the double query is accepted below. The exact query
    // differs from it by 1e-9 s, while doubles here are 1.2e-7 s apart.
    const double edge = t.back() + 900.0;
    auto q = exact(edge).checked_add_binary_seconds(1e-9);
    ASSERT_TRUE(q);
    EXPECT_EQ(q->j2000_seconds(), edge);
    EXPECT_TRUE(select_position_nodes(t.size(), t, q->j2000_seconds(), 1.5));
    auto r = select_position_nodes_at_epoch_query(t.size(), t, *q, 1.5);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, NodeRefusal::Kind::OutOfRange);
}

// The double-precision shortcut of exact comparisons decides only what the
// rounding cannot change: every sign and difference equals the exact one,
// near-ties and queries finer than a double included.
TEST(PreciseSelection, ExactShortcutEqualsExactArithmetic) {
    using veldrian_core::astro::time::exact::ExactSeconds;
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    // 900.1, -0.3 and 1e-9 have no exact binary form, so their decimal and double values differ
    // slightly and produce the near-ties this test is after.
    const double offsets[] = {0.0, 900.0, -900.0, 900.1, -0.3, 1e-9};
    const double nudges[] = {0.0, 1e-9, -1e-9, 1e-15, -3e-7, 0.25};
    for (int trial = 0; trial < 300; ++trial) {
        // Nodes are whole seconds, with a half second added in every third trial. Both forms are
        // exact doubles at this size.
        const double node = std::round(6.0e8 + 1e6 * u(rng)) + (trial % 3 == 0 ? 0.5 : 0.0);
        for (double offset : offsets) {
            for (double nudge : nudges) {
                // The sum is rounded to a double, so query minus node can miss the offset by up to
                // half a double step. With whole offsets such as 900 it is exact, and a zero nudge
                // then gives a true tie with sign 0.
                const auto base = exact(node + offset);
                const auto q = base.checked_add_binary_seconds(nudge);
                ASSERT_TRUE(q);
                const ExactQueryPoint point(*q);
                const auto reference = q->compare_interval_binary_j2000_seconds(node, offset);
                // The offset is read as the decimal it is written as, so 900.1 means exactly that
                // and not its nearest double.
                const auto exact_offset = *ExactSeconds::from_shortest_decimal(offset);
                const auto sign = point.sign_minus(node, offset, exact_offset);
                ASSERT_TRUE(reference && sign);
                // Reduces the reference ordering to -1, 0 or 1, so that a tie has to be reported
                // as a tie and not as either side.
                EXPECT_EQ(*sign, *reference < 0 ? -1 : (*reference > 0 ? 1 : 0)) << node << " " << offset << " " << nudge;
                EXPECT_EQ(point.seconds_since(node), q->seconds_since_query(exact(node))) << node << " " << nudge;
            }
        }
    }
    // Nodes far from a query finer than a double: approx - node is not exact.
    const auto fine = exact(6.0e8 + 0.5).checked_add_binary_seconds(1e-9);
    ASSERT_TRUE(fine);
    const ExactQueryPoint far(*fine);
    for (double node : {0.1, 1.0e3 + 0.3, -7.0e8 + 0.1, 3.0e8 + 1e-7, 1.2e9 + 0.7}) {
        EXPECT_EQ(far.seconds_since(node), fine->seconds_since_query(exact(node))) << node;
    }
    // Queries whose part beyond the rounded double is not itself a double: a
    // decimal tenth, and a binary remainder wider than 53 bits.
    const auto decimal = ExactEpochQuery(*ExactEpoch::from_j2000_seconds(6.0e8 + 0.1)).checked_add_binary_seconds(1e-9);
    const auto wide = fine->checked_add_binary_seconds(std::ldexp(1.0, -80));
    ASSERT_TRUE(decimal && wide);
    for (const auto& q : {*decimal, *wide}) {
        const ExactQueryPoint point(q);
        for (double node : {6.0e8 - 900.0, 6.0e8 + 0.1, 6.0e8 + 1800.5, 1.0e3}) {
            EXPECT_EQ(point.seconds_since(node), q.seconds_since_query(exact(node))) << node;
        }
    }
    // NaN has no order, so the answer is absent. A sign of 0 would read as a tie.
    EXPECT_EQ(ExactQueryPoint(exact(1.0)).sign_minus(kNan), std::nullopt);
}

// Unlike the selectors, the window function shrinks to the nodes there are: eight nodes give {0,
// 8} although a full window has eleven. Callers that need a full window must check the count
// themselves.
TEST(PreciseSelection, WindowNeverRefuses) {
    const auto t = grid(0.0, 900.0, 8);
    // The count argument decides, not the vector's size: with a count of zero the window is empty
    // although t holds eight nodes.
    EXPECT_EQ(neville_window(0, t, 900.0, 1.5, 10.0), (NodeRange{0, 0}));
    EXPECT_EQ(neville_window(t.size(), t, 900.0, 1.5, 3000.0), (NodeRange{0, 8}));
    EXPECT_EQ(neville_window_at_epoch_query(t.size(), exact(3000.0), t, 900.0, 1.5), (NodeRange{0, 8}));
    // Compares query minus node with an offset: 10 - 4 equals 6. A NaN node yields no ordering at
    // all.
    EXPECT_EQ(query_minus_node_cmp(exact(10.0), 4.0, 6.0), std::strong_ordering::equal);
    EXPECT_EQ(query_minus_node_cmp(exact(10.0), kNan, 6.0), std::nullopt);
}

TEST(PreciseSelection, InterpolationRefusals) {
    const CircularOrbit orbit;
    Nodes n = sample_orbit(orbit, grid(0.0, 900.0, 20));
    const auto g = sat("G05");
    struct Case {
        const char* name;
        Nodes nodes;
        double q;
        Error error;
    };
    // Each bad series is a copy of the good one with a single defect, so the error can be traced
    // to that defect. Both a repeated and a NaN epoch break strict increase, since comparisons
    // with NaN are false.
    Nodes repeated = n;
    repeated.t[7] = repeated.t[6];
    Nodes with_nan = n;
    with_nan.t[3] = kNan;
    // Ten nodes are one short of a window. The query is inside the coverage, so the error is about
    // the count and carries both numbers, 10 found and 11 needed.
    Nodes short_segment = sample_orbit(orbit, grid(0.0, 900.0, 10));
    const Case cases[] = {
        {"nan query", n, kNan, Error::invalid_input("query_j2000_s not finite")},
        {"infinite query", n, kInf, Error::invalid_input("query_j2000_s not finite")},
        {"no nodes", Nodes{}, 10.0, veldrian_core::error::UnknownSatellite{g}},
        {"repeated epoch", repeated, 4000.0,
         Error::invalid_input("SP3 interpolation epochs must be strictly increasing")},
        {"nan epoch", with_nan, 4000.0, Error::invalid_input("SP3 interpolation epochs must be strictly increasing")},
        {"outside", n, -2000.0, veldrian_core::error::EpochOutOfRange{}},
        {"short segment", short_segment, 4000.0, veldrian_core::error::InsufficientPreciseNodes{g, 10, 11}},
    };
    for (const Case& c : cases) {
        // A non-finite query is passed whole with a zero fraction. Splitting infinity would
        // compute infinity minus infinity and put a NaN in the fraction as well.
        const double w = std::isfinite(c.q) ? std::floor(c.q) : c.q;
        auto r = interpolate_precise_position(g, c.nodes.t, c.nodes.x, c.nodes.y, c.nodes.z, w,
                                              std::isfinite(c.q) ? c.q - w : 0.0, 1.5);
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error(), c.error) << c.name << ": " << r.error().display();
    }
    EXPECT_EQ(Error(veldrian_core::error::InsufficientPreciseNodes{g, 10, 11}).display(),
              "G05: 10 precise orbit nodes serve the query, 11 are needed");
}

TEST(PreciseSelection, OverflowIsAnErrorNotAPosition) {
    Nodes n;
    n.t = grid(0.0, 900.0, 12);
    for (std::size_t i = 0; i < n.t.size(); ++i) {
        // Each coordinate is finite but close to the largest double, about 1.8e308. With
        // alternating signs, neighbouring values differ by 3.4e308, which overflows during
        // interpolation. The failure thus arises in the arithmetic and not in the input values.
        const double big = (i % 2 ? -1.0 : 1.0) * 1.7e308;
        n.x.push_back(big);
        n.y.push_back(big);
        n.z.push_back(big);
    }
    auto r = interpolate_precise_position(sat("G02"), n.t, n.x, n.y, n.z, 4000.0, 0.5, 1.5);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), Error::invalid_input("G02: non-finite interpolated position at query 4000.5: the selected "
                                              "nodes are not distinct at its precision, or the coordinates overflow"));
}

// ------------------------------------------------------------ clock arcs

std::vector<ClockNode> clock_nodes(const std::vector<double>& t, auto value, std::vector<int> events = {}) {
    std::vector<ClockNode> out;
    // Clock values are in microseconds, while interpolated clocks come out in seconds, hence the
    // factor 1e-6 in the expectations.
    for (std::size_t i = 0; i < t.size(); ++i) out.push_back({t[i], value(t[i]), 0});
    // Events are given as node indices and must be smaller than t.size().
    for (int e : events) out[static_cast<std::size_t>(e)].event = 1;
    return out;
}

TEST(PreciseClockArcs, EventsSplitArcs) {
    const auto t = grid(0.0, 30.0, 10);
    auto linear = [](double s) { return 5.0 + 0.01 * s; };
    struct Case {
        std::vector<int> events;
        std::vector<std::size_t> arc_sizes;
    };
    // A node with an event starts a new arc and belongs to it: events at 2 and 6 cut ten nodes
    // into 0-1, 2-5 and 6-9. An event on the first node has nothing before it to cut off and
    // creates no empty arc.
    const Case cases[] = {
        {{2, 6}, {2, 4, 4}},
        {{0}, {10}},
        {{9}, {9, 1}},
        {{}, {10}},
    };
    for (const Case& c : cases) {
        const auto arcs = fit_clock_spline_arcs(clock_nodes(t, linear, c.events));
        std::vector<std::size_t> sizes;
        for (const auto& a : arcs) sizes.push_back(a.node_count());
        EXPECT_EQ(sizes, c.arc_sizes);
    }
    EXPECT_TRUE(fit_clock_spline_arcs({}).empty());

    // An event on the last node: no clock at that node, extrapolation after it.
    const auto arcs = fit_clock_spline_arcs(clock_nodes(t, linear, {9}));
    EXPECT_EQ(interpolate_fitted_clock(arcs, 270.0), std::nullopt);
    EXPECT_EQ(interpolate_fitted_clock_at_epoch_query(arcs, exact(270.0)), std::nullopt);
    // The lone node at 270 forms an arc without an interval and cannot be evaluated. The nine-node
    // arc therefore answers at 280, though its last node, 240, is farther away.
    ASSERT_TRUE(interpolate_fitted_clock(arcs, 280.0));
    EXPECT_NEAR(*interpolate_fitted_clock(arcs, 280.0), linear(280.0) * 1e-6, 1e-18);
}

TEST(PreciseClockArcs, ReproducesLinearParabolicAndCubicData) {
    // Uneven spacing, the last two intervals differing.
    const std::vector<double> t{0.0, 30.0, 90.0, 100.0, 160.0, 170.0, 300.0};
    auto linear = [](double s) { return -2.0 + 0.003 * s; };
    auto cubic = [](double s) { return 1.0 + 0.01 * s - 2e-4 * s * s + 1e-6 * s * s * s; };
    auto parabola = [](double s) { return 3.0 - 0.02 * s + 1e-4 * s * s; };
    // Series of two to seven nodes are tried because short ones leave fewer conditions for a cubic
    // spline. Straight-line data must survive at each size, also 50 s past the end.
    for (std::size_t n = 2; n <= t.size(); ++n) {
        const std::vector<double> sub(t.begin(), t.begin() + static_cast<long>(n));
        const auto arcs = fit_clock_spline_arcs(clock_nodes(sub, linear));
        for (double q : {5.0, 95.0, sub.back() - 1.0, sub.back() + 50.0}) {
            EXPECT_NEAR(*interpolate_fitted_clock(arcs, q), linear(q) * 1e-6, 1e-17) << n << " " << q;
        }
    }
    // Three nodes determine one parabola, so parabolic data must come back between them.
    const std::vector<double> three{0.0, 40.0, 100.0};
    const auto parc = fit_clock_spline_arcs(clock_nodes(three, parabola));
    EXPECT_NEAR(*interpolate_fitted_clock(parc, 70.0), parabola(70.0) * 1e-6, 1e-17);
    // Recovering a cubic also tests the end conditions. A natural spline, with zero curvature at
    // both ends, could not reproduce this data.
    const auto carc = fit_clock_spline_arcs(clock_nodes(t, cubic));
    for (double q : {12.0, 95.0, 165.0, 250.0}) {
        EXPECT_NEAR(*interpolate_fitted_clock(carc, q), cubic(q) * 1e-6, 1e-15) << q;
        EXPECT_EQ(interpolate_fitted_clock_at_epoch_query(carc, exact(q)), interpolate_fitted_clock(carc, q));
    }
    // A long interval after two short ones makes the band elimination swap
    // rows; cubic data must still come back.
    auto small_cubic = [](double s) { return 2.0 + 0.5 * s - 0.01 * s * s + 1e-4 * s * s * s; };
    const std::vector<double> swapping{0.0, 1.0, 2.0, 102.0, 103.0, 104.0};
    const auto sarc = fit_clock_spline_arcs(clock_nodes(swapping, small_cubic));
    // One query falls in each of the five intervals, including the 100 s one.
    for (double q : {0.5, 1.5, 50.0, 102.5, 103.7}) {
        EXPECT_NEAR(*interpolate_fitted_clock(sarc, q), small_cubic(q) * 1e-6, 1e-14) << q;
    }
}

TEST(PreciseClockArcs, ArcChoiceAndUnits) {
    // Arcs [0, 60] and [120, 180] (event at 120).
    const std::vector<double> t{0.0, 30.0, 60.0, 120.0, 150.0, 180.0};
    auto before = [](double s) { return s < 100 ? 1.0 + 0.1 * s : 50.0 + 0.1 * s; };
    const auto arcs = fit_clock_spline_arcs(clock_nodes(t, before, {3}));
    ASSERT_EQ(arcs.size(), 2u);
    EXPECT_NEAR(*interpolate_fitted_clock(arcs, 80.0), before(80.0) * 1e-6, 1e-15);     // nearer the first
    EXPECT_NEAR(*interpolate_fitted_clock(arcs, 100.0), (50.0 + 10.0) * 1e-6, 1e-15);   // nearer the second
    EXPECT_NEAR(*interpolate_fitted_clock(arcs, 90.0), (1.0 + 9.0) * 1e-6, 1e-15);      // tie: earlier arc
    EXPECT_EQ(interpolate_fitted_clock_at_epoch_query(arcs, exact(90.0)), interpolate_fitted_clock(arcs, 90.0));
    // Extrapolation has no time limit here: a full day past the last node, the final arc still
    // continues its line.
    EXPECT_NEAR(*interpolate_fitted_clock(arcs, 180.0 + 86400.0), (50.0 + 0.1 * (180.0 + 86400.0)) * 1e-6, 1e-12);
    // A NaN query gives a present value that is NaN, not an empty result, so callers cannot rely
    // on the optional to catch it.
    EXPECT_TRUE(std::isnan(*interpolate_fitted_clock(arcs, kNan)));

    const std::vector<ClockNode> one{{0.0, 123.456789, 0}, {30.0, 123.456789, 0}};
    EXPECT_DOUBLE_EQ(*interpolate_fitted_clock(fit_clock_spline_arcs(one), 0.0), 1.23456789e-4);
    // A single node has no interval to evaluate, so there is no clock even at its own epoch.
    const std::vector<ClockNode> lonely{{0.0, 1.0, 0}};
    EXPECT_EQ(interpolate_fitted_clock(fit_clock_spline_arcs(lonely), 0.0), std::nullopt);
}

TEST(PreciseClockArcs, CubicIsSummedFromTheValueUp) {
    // The cubic at tau is ((c3 + c2 tau) + c1 tau^2) + c0 tau tau^2, in that
    // order, then scaled to seconds; another order gives other bits.
    ClockSplineArc arc;
    // Two epochs make one interval, so each coefficient array holds one entry. c3 is the constant
    // term and c0 the cubic one, and tau counts from the interval's left node, here 0.
    arc.epochs_j2000_s = {0.0, 30.0};
    arc.c0 = {1.1e-5};
    arc.c1 = {-3.3e-3};
    arc.c2 = {0.7};
    arc.c3 = {123.456789};
    const std::vector<ClockSplineArc> arcs{arc};
    for (double t : {0.1, 0.7, 1.7, 6.6, 7.1, 25.3}) {
        const double tau2 = t * t;
        // The sum is spelled out term by term because the test demands identical bits. The last
        // product runs left to right, (c0 * t) * tau2, and regrouping it could change the final
        // digit.
        double v = 0.0;
        v += arc.c3[0];
        v += arc.c2[0] * t;
        v += arc.c1[0] * tau2;
        v += arc.c0[0] * t * tau2;
        EXPECT_EQ(interpolate_fitted_clock(arcs, t), v * 1e-6) << t;
        EXPECT_EQ(interpolate_fitted_clock_at_epoch_query(arcs, exact(t)), v * 1e-6) << t;
    }
}

// ------------------------------------------------------- node epochs

TEST(PreciseNodeEpochs, WholeSecondsSnapFractionsAreKept) {
    using veldrian_core::astro::time::TimeScale;
    struct Case {
        const char* name;
        Instant instant;
        double node;
    };
    // The wide type is needed for the products below: 700000000 times 1000000000 is 7e17, which
    // would overflow if both factors were int.
    const __int128 s = 700000000;
    // Only times very close to a whole second are snapped; 0.4 s and 0.6 s past stay as they are
    // instead of being rounded. Julian date 2451545.0 is the J2000 origin and so maps to 0.
    const Case cases[] = {
        {"1 ns below a second", {Nanos{s * 1000000000 - 1}, TimeScale::Gpst}, 700000000.0},
        {"0.4 s past", {Nanos{s * 1000000000 + 400000000}, TimeScale::Gpst}, 700000000.4},
        {"0.6 s past", {Nanos{s * 1000000000 + 600000000}, TimeScale::Gpst}, 700000000.6},
        {"negative whole", {Nanos{-1000000000}, TimeScale::Gpst}, -1.0},
        {"julian noon", {JulianDateSplit{2451545.0, 0.0}, TimeScale::Gpst}, 0.0},
        {"julian fraction near a second", {JulianDateSplit{2451545.0, 1.0 / 86400.0}, TimeScale::Gpst}, 1.0},
        {"julian half second", {JulianDateSplit{2451545.0, 0.5 / 86400.0}, TimeScale::Gpst}, 0.5 / 86400.0 * 86400.0},
    };
    for (const Case& c : cases) EXPECT_EQ(precise_node_j2000_seconds_from_instant(c.instant), c.node) << c.name;
    // This conversion keeps the fraction and the sign: -1500000000 ns is -1.5 s.
    EXPECT_EQ(instant_to_j2000_seconds({Nanos{-1500000000}, TimeScale::Gpst}), -1.5);
}

// ------------------------------------------------------------ variance

TEST(PreciseVariance, AccuracyRules) {
    const auto t = grid(0.0, 900.0, 20);
    const auto k = [](double v) { return Sp3AccuracyValue::known(v); };
    const auto unk = Sp3AccuracyValue::unknown();
    // These are variances in square metres, not sigmas: the three axes add up to 0.01 + 0.02 +
    // 0.03 = 0.06.
    std::vector<std::array<Sp3AccuracyValue, 3>> acc(t.size(), {k(0.01), k(0.02), k(0.03)});
    std::vector<ClockNode> clocks;
    for (double e : t) clocks.push_back({e, 0.0, 0});
    // A variance of 0.01 is a sigma of 0.1 m. It grows by 0.03 m over the 30 s to the nearest
    // clock node, and 0.13 squared is 0.0169.
    std::vector<Sp3AccuracyValue> clock_acc(t.size(), k(0.01));

    // 30 s from the nearest clock node with sigma 0.1 m: (0.1 + 0.03)^2.
    EXPECT_NEAR(precise_accuracy_variance_m2(t, acc, clocks, clock_acc, 1.5, exact(930.0)), 0.06 + 0.0169, 1e-15);
    // 10 s beyond the last node: the position sigma grows by 2.5e-5 m.
    const double grown = std::pow(std::sqrt(0.06) + 2.5e-5, 2.0);
    EXPECT_NEAR(precise_accuracy_variance_m2(t, acc, {}, {}, 1.5, exact(t.back() + 10.0)), grown, 1e-15);

    std::vector<std::array<Sp3AccuracyValue, 3>> unknown(t.size(), {unk, unk, unk});
    std::vector<Sp3AccuracyValue> unknown_clock(t.size(), unk);
    // Unknown accuracies add nothing, and the growth beyond the last node is dropped with them:
    // the result is exactly zero although the query is 10 s outside.
    EXPECT_EQ(precise_accuracy_variance_m2(t, unknown, clocks, unknown_clock, 1.5, exact(t.back() + 10.0)), 0.0);

    auto zero = acc;
    // Zero, negative zero and unknown each contribute nothing. Just node 2 is changed, so the
    // result also reveals which node the query was anchored to.
    zero[2] = {k(0.0), k(-0.0), unk};
    EXPECT_EQ(precise_accuracy_variance_m2(t, zero, {}, {}, 1.5, exact(1900.0)), 0.0);
    auto overflow = acc;
    // The square would be 1e400, beyond the range of a double, and is held as an overflow kind.
    // The variance then becomes infinite, which marks the position as carrying no weight instead
    // of yielding NaN.
    overflow[2][1] = Sp3AccuracyValue::known(1e200).squared();
    EXPECT_EQ(overflow[2][1].kind(), Sp3AccuracyValue::Kind::Overflow);
    EXPECT_EQ(precise_accuracy_variance_m2(t, overflow, {}, {}, 1.5, exact(1900.0)), kInf);
    auto negative = acc;
    // A negative variance has no meaning and is answered with infinity, not subtracted from the
    // other axes.
    negative[2][0] = k(-1.0);
    EXPECT_EQ(precise_accuracy_variance_m2(t, negative, {}, {}, 1.5, exact(1900.0)), kInf);
    std::vector<Sp3AccuracyValue> too_large(t.size(), Sp3AccuracyValue::too_large());
    // An unusable clock accuracy alone makes the whole variance infinite, even with good position
    // accuracies.
    EXPECT_EQ(precise_accuracy_variance_m2(t, acc, clocks, too_large, 1.5, exact(1900.0)), kInf);
    // The anchor is the interval's left node: node 2 for a query in (1800, 2700].
    EXPECT_NEAR(precise_accuracy_variance_m2(t, zero, {}, {}, 1.5, exact(2700.0)), 0.0, 0.0);
    EXPECT_NEAR(precise_accuracy_variance_m2(t, zero, {}, {}, 1.5, exact(2700.5)), 0.06, 1e-15);
    // No nodes at all: nothing to say.
    EXPECT_EQ(precise_accuracy_variance_m2({}, {}, {}, {}, 1.5, exact(0.0)), 0.0);
}

TEST(PreciseRelativity, TermFromStateAndStep) {
    veldrian_core::sp3::Sp3State with_clock;
    with_clock.position_m = {2.0e7, 1.0e7, 5.0e6};
    with_clock.clock_s = 1e-4;
    // The stepped position is 0.001 s later, so the differences of 1, 2 and -3 m stand for
    // velocities of 1000, 2000 and -3000 m/s.
    const std::array<double, 3> stepped{2.0e7 + 1.0, 1.0e7 + 2.0, 5.0e6 - 3.0};
    // Position times velocity: 2e10 + 2e10 - 1.5e10 = 2.5e10 m²/s. Times -2 over the speed of
    // light squared, this gives about -5.6e-7 s.
    const double dot = (2.0e7 * 1000.0 + 1.0e7 * 2000.0) + 5.0e6 * -3000.0;
    const auto r = peph2pos_clock_relativity(with_clock, stepped);
    ASSERT_EQ(r.kind, ClockRelativity::Kind::Term);
    EXPECT_DOUBLE_EQ(r.term_s, -2.0 * dot / (299792458.0 * 299792458.0));
    auto no_clock = with_clock;
    no_clock.clock_s.reset();
    // Without a clock in the state, no term is given, even though both positions are available to
    // compute one.
    EXPECT_EQ(peph2pos_clock_relativity(no_clock, stepped), ClockRelativity::unavailable());
    // A failed step is folded into the same unavailable result, and its error is not passed on.
    EXPECT_EQ(peph2pos_clock_relativity(with_clock, std::unexpected(Error(veldrian_core::error::EpochOutOfRange{}))),
              ClockRelativity::unavailable());
    // The step is added to the fraction and carried into the whole seconds.
    EXPECT_EQ(split_after_ephpos_step(100.9995), (std::pair<double, double>{101.0, ((100.9995 - 100.0) + 0.001) - 1.0}));
}

}  // namespace
