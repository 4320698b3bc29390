// IONEX slant delay: small built products for the shell, the longitude
// placement, coverage, node gaps and batches, and the real rapid product.
#include "error.hpp"
#include "compression.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "astro/time/model.hpp"
#include "fixtures.hpp"
#include "ionex/grid.hpp"
#include "ionex/ionex.hpp"
#include "ionex/slant.hpp"

namespace {

namespace ionex = veldrian_core::ionex;
namespace ce = veldrian_core::error;
namespace slant = veldrian_core::ionex::slant;
using veldrian_core::astro::time::TimeScale;
using veldrian_core::astro::time::model::Instant;
using veldrian_core::astro::time::model::JulianDateSplit;
using veldrian_core::frame::Wgs84Geodetic;
using ionex::IonexCoverageError;
using ionex::IonexCoveragePolicy;
using ionex::IonexMissingNodePolicy;
using ionex::IonexMappingPolicy;
using ionex::IonexSlantPolicy;
using ionex::grid::Ionex;
using ionex::grid::IonexCube;
using ionex::grid::IonexParts;
using MF = ionex::header::IonexMappingFunction;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kDeg = 0.017453292519943295;
constexpr double kHalfPi = 1.5707963267948966;
constexpr double kL1 = 1575420000.0;
// Metres of delay for one TEC unit at kL1: 40.3 · 1e16 / f², about 0.162 m. Multiplying a cell
// value by it gives the expected zenith delay.
constexpr double kScale = 4.03e17 / (kL1 * kL1);

// Nodes lat1, lat1 + dlat, ... and lon1, lon1 + dlon, ...; maps at 0, 3600,
// ... s; cell value 10·(map+1) + row + column/10 unless `value` says
// otherwise (NaN leaves the cell absent).
struct Grid {
    // The defaults span latitudes 10 to -10 and longitudes 0 to 40, with maps at 0 and 3600 s.
    // Tests choose points inside or outside these bounds.
    double lat1 = 10.0, dlat = -5.0;
    std::size_t rows = 5;
    double lon1 = 0.0, dlon = 10.0;
    std::size_t cols = 5;
    std::size_t maps = 2;
    std::function<double(std::size_t, std::size_t, std::size_t)> value;
    // The cosine mapping is the one declaration that the Declared policy accepts; an empty
    // optional stands for a product that declares none.
    std::optional<MF> mapping = MF{MF::Kind::CosZ, {}};
    double shell_km = 450.0;
    std::vector<double> heights;  // one value per cell of every HEIGHT map, NaN absent; empty: none
};

Ionex build(const Grid& g) {
    IonexParts p;
    p.header = ionex::header::IonexHeader::with_mapping(MF{});
    // Set after the header is made, because g.mapping may be empty and that absence has to reach
    // the product.
    p.header.mapping_declaration = g.mapping;
    for (std::size_t i = 0; i < g.rows; ++i) p.lat_nodes_deg.push_back(g.lat1 + g.dlat * static_cast<double>(i));
    for (std::size_t j = 0; j < g.cols; ++j) p.lon_nodes_deg.push_back(g.lon1 + g.dlon * static_cast<double>(j));
    p.dlat_deg = g.dlat;
    p.dlon_deg = g.dlon;
    p.shell_height_km = g.shell_km;
    p.base_radius_km = 6371.0;
    p.tec_maps = IonexCube(g.maps, g.rows, g.cols);
    for (std::size_t m = 0; m < g.maps; ++m) {
        p.map_epochs.push_back(ionex::ionex_epoch_from_j2000_seconds(static_cast<std::int64_t>(3600 * m)));
        for (std::size_t i = 0; i < g.rows; ++i) {
            for (std::size_t j = 0; j < g.cols; ++j) {
                // By default the node at latitude 0, longitude 20 (row 2, column 2) holds 12.2 in
                // the first map and 22.2 in the second. Several expected delays below rest on
                // these two numbers.
                const double v = g.value ? g.value(m, i, j)
                                         : 10.0 * static_cast<double>(m + 1) + static_cast<double>(i) +
                                               static_cast<double>(j) / 10.0;
                if (!std::isnan(v)) p.tec_maps.set(m, i, j, v);
            }
        }
    }
    if (!g.heights.empty()) {
        p.height_maps = IonexCube(g.maps, g.rows, g.cols);
        // Runs through the flat list by map, then row, then column, and advances for absent cells
        // too. The list therefore needs maps · rows · cols entries.
        std::size_t k = 0;
        for (std::size_t m = 0; m < g.maps; ++m)
            for (std::size_t i = 0; i < g.rows; ++i)
                for (std::size_t j = 0; j < g.cols; ++j, ++k)
                    if (!std::isnan(g.heights[k])) p.height_maps.set(m, i, j, g.heights[k]);
    }
    auto built = Ionex::from_parts(std::move(p));
    EXPECT_TRUE(built.has_value()) << (built ? "" : built.error().display());
    return std::move(*built);
}

Instant utc(std::int64_t s) { return ionex::ionex_epoch_from_j2000_seconds(s); }
// Takes nanoseconds, for epochs that fall between whole seconds.
Instant utc_ns(__int128 ns) { return Instant{veldrian_core::astro::time::model::Nanos{ns}, TimeScale::Utc}; }

// Looks straight up, so the pierce point is the receiver itself and the mapping factor is 1. The
// delay is then the interpolated vertical value times kScale, with no slant geometry to account
// for.
ionex::SlantResult zenith(const Ionex& p, double lat_deg, double lon_deg, const Instant& epoch,
                          IonexSlantPolicy policy = {}) {
    return ionex::ionex_slant_delay_with_policy(p, Wgs84Geodetic{lat_deg * kDeg, lon_deg * kDeg, 0.0}, epoch, policy,
                                                kHalfPi, 0.0, kL1);
}

IonexSlantPolicy hold() { return {IonexCoveragePolicy::Hold, IonexMissingNodePolicy::Strict, IonexMappingPolicy::SingleLayer}; }
// Coverage can be chosen apart from the gap handling, so a query can be held in time and still run
// into missing nodes.
IonexSlantPolicy renormalize(IonexCoveragePolicy c = IonexCoveragePolicy::Strict) {
    return {c, IonexMissingNodePolicy::Renormalize, IonexMappingPolicy::SingleLayer};
}

// ---------------------------------------------------------------- shell

TEST(IonexSlantShell, HeightMapsAndMappingDeclarations) {
    Grid g;
    g.heights.assign(2 * 25, 50.0);
    auto shell = ionex::slant_shell_height(build(g), IonexMappingPolicy::Declared);
    ASSERT_TRUE(shell);
    // A height map holds offsets from the header's shell height: 450 + 50. A uniform map is
    // accepted because it still describes a single shell.
    EXPECT_EQ(shell->height_km, 500.0);
    EXPECT_FALSE(shell->assumed_mapping);

    // Flat index 38. The refusal counts maps from 1 but rows and columns from 0, hence 2, 2, 3.
    g.heights[25 + 2 * 5 + 3] = 60.0;  // map 2, row 2, column 3
    auto varying = ionex::slant_shell_height(build(g), IonexMappingPolicy::SingleLayer);
    ASSERT_FALSE(varying);
    EXPECT_EQ(varying.error(), ionex::IonexSlantRefusal::varying_heights(2, 2, 3));

    // The deviating 60 is still in the list, yet the absent cell is reported, because the scan
    // meets it first.
    g.heights[1] = NAN;  // the first map's second cell, seen first
    EXPECT_EQ(ionex::slant_shell_height(build(g), IonexMappingPolicy::SingleLayer).error(),
              ionex::IonexSlantRefusal::height_not_available(1, 0, 1));

    Grid no_heights;
    EXPECT_EQ(ionex::slant_shell_height(build(no_heights), IonexMappingPolicy::SingleLayer)->height_km, 450.0);

    // `assumed` names the declaration that the single-layer mapping had to stand in for, and is
    // empty where the product declares that mapping itself.
    struct Case {
        std::optional<MF> declared;
        std::optional<ionex::IonexAssumedMapping> assumed;
    };
    const Case cases[] = {
        {MF{MF::Kind::CosZ, {}}, std::nullopt},
        {MF{MF::Kind::QFactor, {}}, ionex::IonexAssumedMapping::QFactor},
        {MF{MF::Kind::NoMapping, {}}, ionex::IonexAssumedMapping::NoMapping},
        {MF{MF::Kind::Other, "MSLM"}, ionex::IonexAssumedMapping::Other},
        {std::nullopt, ionex::IonexAssumedMapping::Absent},
    };
    for (const Case& c : cases) {
        Grid m;
        m.mapping = c.declared;
        const Ionex p = build(m);
        // SingleLayer works for every declaration and records the assumption it made. Declared
        // refuses in exactly those cases where an assumption would be needed.
        auto single = ionex::slant_shell_height(p, IonexMappingPolicy::SingleLayer);
        ASSERT_TRUE(single);
        EXPECT_EQ(single->assumed_mapping, c.assumed);
        auto declared = ionex::slant_shell_height(p, IonexMappingPolicy::Declared);
        EXPECT_EQ(declared.has_value(), !c.assumed);
        if (c.assumed) {
            EXPECT_EQ(declared.error(), ionex::IonexSlantRefusal::mapping_function(c.declared));
        }
        // The same refusal must come out of the full delay computation, wrapped in the library's
        // general error type.
        auto r = zenith(p, 0.0, 20.0, utc(0), {IonexCoveragePolicy::Strict, IonexMissingNodePolicy::Strict,
                                                IonexMappingPolicy::Declared});
        EXPECT_EQ(r.has_value(), !c.assumed);
        if (!r) {
            EXPECT_TRUE(r.error().get_if<ce::IonexSlantUnavailable>());
        }
    }
}

// ---------------------------------------------------------------- geometry

TEST(IonexSlantGeometry, LongitudePlacement) {
    // `k` is the longitude asked for and `placed` the one used on the node axis. `covered` is
    // false when the point lay outside and was moved to the nearer end.
    struct Case {
        std::vector<double> nodes;
        double dlon, k, placed;
        bool covered;
    };
    const std::vector<double> regional{0.0, 10.0, 20.0, 30.0, 40.0};
    // The first axis has 73 nodes and repeats the meridian at both ends; the second has 72 and
    // stops at 175, leaving the last cell to be closed by wrapping round. That is why 180 stays
    // 180 on the first and becomes -180 on the second.
    std::vector<double> full, closing;
    for (int i = 0; i <= 72; ++i) full.push_back(-180.0 + 5.0 * i);
    for (int i = 0; i < 72; ++i) closing.push_back(-180.0 + 5.0 * i);
    const Case cases[] = {
        {regional, 10.0, 350.0, 0.0, false},   // 10 degrees across the meridian, not 310 back
        {regional, 10.0, -10.0, 0.0, false},
        {regional, 10.0, 45.0, 40.0, false},
        {regional, 10.0, 200.0, 40.0, false},  // equally far from both ends: the upper one
        {regional, 10.0, 400.0, 40.0, true},
        {regional, 10.0, 25.0, 25.0, true},
        {full, 5.0, 185.0, -175.0, true},
        {full, 5.0, 180.0, 180.0, true},
        {full, 5.0, -540.0, -180.0, true},
        {closing, 5.0, 177.5, 177.5, true},
        {closing, 5.0, 180.0, -180.0, true},
        {closing, 5.0, -181.0, 179.0, true},
        {regional, 10.0, NAN, NAN, true},
    };
    for (const Case& c : cases) {
        const auto p = slant::place_longitude(c.nodes, c.dlon, c.k);
        // NaN never equals itself, so it needs its own check. It passes through placement and
        // still counts as covered.
        if (std::isnan(c.placed)) {
            EXPECT_TRUE(std::isnan(p.lon_deg));
        } else {
            EXPECT_EQ(p.lon_deg, c.placed) << c.k;
        }
        EXPECT_EQ(p.covered, c.covered) << c.k;
    }
}

TEST(IonexSlantGeometry, HugeUncheckedLongitudesStillPlace) {
    std::vector<double> closing;
    for (int i = 0; i < 72; ++i) closing.push_back(-180.0 + 5.0 * i);
    // Taking 360 from 1e300 leaves it unchanged, so a placement that subtracted one turn at a time
    // would never finish. The result must still fall in the half-open range from -180 to 180.
    for (double k : {1e300, -1e300, 1e17, -4.5e15}) {
        const auto p = slant::place_longitude(closing, 5.0, k);
        EXPECT_TRUE(p.covered);
        EXPECT_GE(p.lon_deg, -180.0);
        EXPECT_LT(p.lon_deg, 180.0);
    }
    const std::vector<double> lat{10.0, 0.0};
    const std::vector<double> values(2 * 72, 1.0);
    const std::vector<std::uint8_t> present(2 * 72, 1);
    // Every node is present and equal, so this shows only that such a longitude still leads to
    // valid node indices.
    const auto s = slant::bilinear_vtec(values, present, lat, closing, -10.0, 5.0, 5.0, 1e300);
    EXPECT_TRUE(s.complete);
}

TEST(IonexSlantGeometry, ClosingCellInterpolatesAcrossTheFirstMeridian) {
    Grid g;
    g.lon1 = -180.0;
    g.dlon = 5.0;
    g.cols = 72;
    const Ionex p = build(g);
    const auto& tec = p.tec_maps();
    // The cube stores map after map, so the first map_size() entries are the first map.
    const auto values = tec.values().subspan(0, tec.map_size());
    const auto present = tec.present().subspan(0, tec.map_size());
    const auto s = slant::bilinear_vtec(values, present, p.lat_nodes_deg(), p.lon_nodes_deg(), p.dlat_deg(),
                                        p.dlon_deg(), 10.0, 177.5);
    EXPECT_TRUE(s.complete);
    // 177.5 lies halfway between the last node, 175, and the first, -180, so the next column wraps
    // from 71 to 0. Latitude 10 is exactly row 0, which leaves row 1 without weight: 0.5 · 17.1 +
    // 0.5 · 10 = 13.55.
    EXPECT_EQ(s.lon_index, 71u);
    EXPECT_EQ(s.lon_index_next, 0u);
    EXPECT_EQ(s.v, 0.5);
    EXPECT_EQ(s.value, 0.5 * *tec.cell(0, 0, 71) + 0.5 * *tec.cell(0, 0, 0));
}

TEST(IonexSlantGeometry, PiercePoint) {
    // Zenith: the pierce point is the receiver.
    const auto z = slant::pierce_point(0.7, -2.0, 1.0, kHalfPi, 6371.0, 450.0);
    EXPECT_NEAR(z.lat_deg, 0.7 / kDeg, 1e-12);
    EXPECT_NEAR(z.lon_deg, -2.0 / kDeg, 1e-12);
    // Looking north from the equator at 30 degrees: ψ = 60° − asin(R/(R+H)·cos 30°).
    const auto n = slant::pierce_point(0.0, 0.0, 0.0, 30.0 * kDeg, 6371.0, 350.0);
    // 6371/6721 · cos 30° is about 0.8209, whose arcsine is 55.2 degrees, so the pierce point lies
    // some 4.8 degrees north of the receiver.
    const double s = 6371.0 / 6721.0 * std::cos(30.0 * kDeg);
    EXPECT_DOUBLE_EQ(n.sin_zp, s);
    EXPECT_NEAR(n.lat_deg, (60.0 * kDeg - std::asin(s)) / kDeg, 1e-12);
    EXPECT_EQ(n.lon_deg, 0.0);
    // At the pole the longitude stays the receiver's.
    const auto pole = slant::pierce_point(kHalfPi, 1.0, 0.0, kHalfPi, 6371.0, 450.0);
    // East and west have no meaning at the pole, where the cosine of the latitude vanishes; the
    // longitude must not pick up noise from that.
    EXPECT_EQ(pole.lon_deg, 1.0 * 57.29577951308232);
}

// ---------------------------------------------------------------- coverage

TEST(IonexSlantCoverage, EpochsAndEdges) {
    const Ionex p = build(Grid{});
    // The epoch of the last map still belongs to the covered span.
    const auto last = zenith(p, 0.0, 20.0, utc(3600));
    ASSERT_TRUE(last);
    EXPECT_TRUE(last->is_nominal());

    const auto after = zenith(p, 0.0, 20.0, utc(3601));
    ASSERT_FALSE(after);
    EXPECT_EQ(after.error(), ce::Error(ce::IonexOutOfCoverage{IonexCoverageError::EpochAfterLastMap}));
    EXPECT_EQ(after.error().display(), "IONEX out of coverage: epoch follows last map");
    const auto held = zenith(p, 0.0, 20.0, utc(3601), hold());
    ASSERT_TRUE(held);
    // Holding evaluates the last map itself, so the delay matches to the last bit, and the result
    // records which miss was bridged.
    EXPECT_EQ(held->delay_m, last->delay_m);
    EXPECT_EQ(held->held, IonexCoverageError::EpochAfterLastMap);

    // Half a second too late is refused as well: the fraction must not be cut off, which would
    // turn the epoch into 3600 s.
    const auto half = zenith(p, 0.0, 20.0, utc_ns(3600'500'000'000));
    EXPECT_EQ(half.error(), ce::Error(ce::IonexOutOfCoverage{IonexCoverageError::EpochAfterLastMap}));

    // Before the first map and off the grid: the epoch miss comes first.
    EXPECT_EQ(zenith(p, 60.0, 20.0, utc(-1)).error(),
              ce::Error(ce::IonexOutOfCoverage{IonexCoverageError::EpochBeforeFirstMap}));
    EXPECT_EQ(zenith(p, 60.0, 20.0, utc(10)).error(),
              ce::Error(ce::IonexOutOfCoverage{IonexCoverageError::LatitudeOutOfRange}));
    EXPECT_EQ(zenith(p, 0.0, 60.0, utc(10)).error(),
              ce::Error(ce::IonexOutOfCoverage{IonexCoverageError::LongitudeOutOfRange}));
    // Held at the nearest row: the value of the 10-degree row.
    const auto north = zenith(p, 60.0, 20.0, utc(0), hold());
    const auto edge = zenith(p, 10.0, 20.0, utc(0));
    ASSERT_TRUE(north && edge);
    EXPECT_EQ(north->held, IonexCoverageError::LatitudeOutOfRange);
    EXPECT_NEAR(north->delay_m, 10.2 * kScale, 1e-12);
    EXPECT_NEAR(edge->delay_m, 10.2 * kScale, 1e-12);
    // Halfway in time: the mean of both maps.
    EXPECT_NEAR(zenith(p, 0.0, 20.0, utc(1800))->delay_m, 0.5 * (12.2 + 22.2) * kScale, 1e-12);
}

TEST(IonexSlantCoverage, SingleMapProduct) {
    Grid g;
    g.maps = 1;
    const Ionex p = build(g);
    const auto on = zenith(p, 0.0, 20.0, utc(0));
    ASSERT_TRUE(on);
    EXPECT_EQ(zenith(p, 0.0, 20.0, utc_ns(500'000'000)).error(),
              ce::Error(ce::IonexOutOfCoverage{IonexCoverageError::EpochAfterLastMap}));
    // With one map, holding works in both directions: a day before, a second after and a day after
    // all give that map's value.
    for (std::int64_t s : {-86400, 1, 86400}) {
        const auto h = zenith(p, 0.0, 20.0, utc(s), hold());
        ASSERT_TRUE(h);
        EXPECT_EQ(h->delay_m, on->delay_m);
    }
}

// ---------------------------------------------------------------- node gaps

TEST(IonexSlantNodes, GapsStrictAndRenormalised) {
    // Map 1 lacks node (1, 1); map 2 lacks the whole cell rows 2-3,
    // columns 2-3.
    Grid g;
    // Each map is constant, 10 or 20, so a renormalised delay tells directly which map it came
    // from.
    g.value = [](std::size_t m, std::size_t i, std::size_t j) {
        if (m == 0 && i == 1 && j == 1) return kNaN;
        if (m == 1 && (i == 2 || i == 3) && (j == 2 || j == 3)) return kNaN;
        return 10.0 * static_cast<double>(m + 1);
    };
    const Ionex p = build(g);

    // On a map's epoch the other map's nodes do not count.
    EXPECT_TRUE(zenith(p, 7.5, 5.0, utc(3600)));
    // This point is the middle of the cell that the second map lacks altogether, while 7.5, 5 is
    // the middle of the cell with the one absent corner.
    EXPECT_TRUE(zenith(p, -2.5, 25.0, utc(0)));

    const auto strict = zenith(p, 7.5, 5.0, utc(0));
    ASSERT_FALSE(strict);
    const auto* gap = strict.error().get_if<ce::IonexNodesNotAvailable>();
    ASSERT_TRUE(gap);
    // At the first map's epoch the second map has no weight, so only the earlier side can report a
    // gap.
    ASSERT_TRUE(gap->gap->earlier);
    EXPECT_FALSE(gap->gap->later);
    // Maps are numbered from 1, node indices from 0.
    EXPECT_EQ(gap->gap->earlier->map_number, 1u);
    EXPECT_EQ(gap->gap->earlier->lat_index, 0u);
    EXPECT_EQ(gap->gap->earlier->lon_index, 0u);
    EXPECT_EQ(gap->gap->earlier->lon_index_next, 1u);
    // The corners are listed row by row: the node itself, its neighbour in the next column, then
    // the same pair in the next row. Only the last, (1, 1), is absent.
    EXPECT_EQ(gap->gap->earlier->missing, (std::array<bool, 4>{false, false, false, true}));
    EXPECT_EQ(strict.error().display(), "IONEX nodes not available: map 1 cell [0][0] missing [1][1]");

    const auto mean = zenith(p, 7.5, 5.0, utc(0), renormalize());
    ASSERT_TRUE(mean);
    // The three remaining corners all hold 10, and dividing by their weight of 0.75 restores that
    // value.
    EXPECT_NEAR(mean->delay_m, 10.0 * kScale, 1e-12);
    // The delay is usable but carries the same gap that the strict query reported as its error,
    // and so does not count as valid.
    EXPECT_EQ(mean->degraded, *gap->gap);
    EXPECT_FALSE(mean->is_valid());

    // Between the maps: map 2's cell is wholly missing, map 1 alone gives
    // the value.
    const auto between = zenith(p, -2.5, 25.0, utc(1800), renormalize());
    ASSERT_TRUE(between);
    // Mixing both maps would have given 15.
    EXPECT_NEAR(between->delay_m, 10.0 * kScale, 1e-12);
    EXPECT_TRUE(between->degraded->later);
    // On map 2's epoch nothing is usable.
    const auto none = zenith(p, -2.5, 25.0, utc(3600), renormalize());
    // All the weight in time sits on the second map here, and none of its four corners exists, so
    // there is nothing to renormalise.
    ASSERT_FALSE(none);
    EXPECT_TRUE(none.error().get_if<ce::IonexNodesNotAvailable>());
    // Coverage refusal before the gap.
    EXPECT_TRUE(zenith(p, -2.5, 25.0, utc(3601), renormalize()).error().get_if<ce::IonexOutOfCoverage>());
    // Holding moves the epoch back to 3600 s, where the same empty cell waits. Curing the coverage
    // miss does not cure the gap.
    const auto held_gap = zenith(p, -2.5, 25.0, utc(3601), renormalize(IonexCoveragePolicy::Hold));
    EXPECT_TRUE(held_gap.error().get_if<ce::IonexNodesNotAvailable>());
}

TEST(IonexSlantNodes, NodeWithZeroWeightMakesNoGap) {
    Grid g;
    g.value = [](std::size_t, std::size_t i, std::size_t j) { return (i == 3 || j == 3) ? kNaN : 5.0; };
    const Ionex p = build(g);
    const auto& tec = p.tec_maps();
    const auto s = slant::bilinear_vtec(tec.values().subspan(0, 25), tec.present().subspan(0, 25), p.lat_nodes_deg(),
                                        p.lon_nodes_deg(), p.dlat_deg(), p.dlon_deg(), 0.0, 20.0);
    // The point is exactly node (2, 2). The absent neighbours in row 3 and column 3 have zero
    // weight and must not count as missing.
    EXPECT_TRUE(s.complete);
    EXPECT_EQ(s.value, 5.0);
    const auto off = slant::bilinear_vtec(tec.values().subspan(0, 25), tec.present().subspan(0, 25),
                                          p.lat_nodes_deg(), p.lon_nodes_deg(), p.dlat_deg(), p.dlon_deg(), 0.0, 25.0);
    EXPECT_FALSE(off.complete);
    // Halfway towards column 3, its node in row 2 now carries weight and is missing; the absent
    // nodes of row 3 still carry none.
    EXPECT_EQ(off.missing, (std::array<bool, 4>{false, true, false, false}));
    EXPECT_EQ(off.weight_sum, 0.5);
    // The remaining half of the weight contributes 2.5, and 2.5 / 0.5 is 5 again.
    EXPECT_EQ(off.renormalised_value, 5.0);
}

// ---------------------------------------------------------------- input

TEST(IonexSlantInput, ChecksInOrder) {
    const Ionex p = build(Grid{});
    struct Case {
        Wgs84Geodetic receiver;
        double el, az, f;
        const char* text;
    };
    // Several rows break more than one rule, and the text shows which is checked first. With 1.6
    // and 4.0 both angles are out of range and the latitude is named; a NaN elevation is reported
    // ahead of a zero frequency.
    const Case cases[] = {
        {{NAN, NAN, NAN}, NAN, NAN, NAN, "receiver.lat_rad not finite"},
        {{0.0, INFINITY, NAN}, 1.0, 0.0, kL1, "receiver.lon_rad not finite"},
        {{0.0, 0.0, NAN}, 1.0, 0.0, kL1, "receiver.height_m not finite"},
        {{1.6, 4.0, 0.0}, 1.0, 0.0, kL1, "receiver.lat_rad out of range"},
        {{0.0, 3.2, 0.0}, 1.0, 0.0, kL1, "receiver.lon_rad out of range"},
        {{0.0, 0.0, 0.0}, NAN, NAN, 0.0, "elevation_rad not finite"},
        {{0.0, 0.0, 0.0}, -0.01, 0.0, kL1, "elevation_rad out of range"},
        {{0.0, 0.0, 0.0}, 1.6, 0.0, kL1, "elevation_rad out of range"},
        {{0.0, 0.0, 0.0}, 1.0, INFINITY, 0.0, "azimuth_rad not finite"},
        {{0.0, 0.0, 0.0}, 1.0, 0.0, NAN, "frequency_hz not finite"},
        {{0.0, 0.0, 0.0}, 1.0, 0.0, 0.0, "frequency_hz not positive"},
    };
    for (const Case& c : cases) {
        const auto r = ionex::ionex_slant_delay_with_policy(p, c.receiver, utc(0), {}, c.el, c.az, c.f);
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error(), ce::Error::invalid_input(c.text));
    }
    // Any finite azimuth passes.
    EXPECT_TRUE(ionex::ionex_slant_delay_with_policy(p, {0.0, 0.35, 0.0}, utc(0), {}, 1.0, 40.0, kL1));
    // s = 1 on a zero-height shell.
    Grid flat;
    // Without shell height the radius ratio is 1, and at zero elevation so is the cosine. The
    // mapping 1/sqrt(1 - s²) then divides by zero, and the delay is refused instead of returned as
    // infinite.
    flat.shell_km = 0.0;
    EXPECT_EQ(ionex::ionex_slant_delay(build(flat), {0.0, 0.35, 0.0}, utc(0), 0.0, 0.0, kL1).error(),
              ce::Error::invalid_input("ionosphere_delay_m not finite"));
    // A TDB instant has no exact UTC second.
    const Instant tdb{JulianDateSplit{2451545.0, 0.0}, TimeScale::Tdb};
    EXPECT_EQ(zenith(p, 0.0, 20.0, tdb).error(),
              ce::Error(ce::IonexEpoch{ionex::IonexEpochError::with_scale(
                  ionex::IonexEpochError::Kind::NoExactUtcOffset, TimeScale::Tdb)}));
}

// ---------------------------------------------------------------- batch

TEST(IonexSlantBatch, EntriesEqualSingleQueries) {
    Grid g;
    // Chosen so that the Declared policy in the loop below has something to refuse.
    g.mapping = MF{MF::Kind::QFactor, {}};
    const Ionex p = build(g);
    // A plain query, one with a zero frequency, one after the last map at 3600 s, and one with a
    // fractional second, a negative azimuth and another frequency. A bad entry must not spoil its
    // neighbours.
    const std::vector<ionex::IonexSlantRequest> requests{
        {utc(100), {0.0, 0.35, 0.0}, 0.8, 2.0, kL1},
        {utc(100), {0.0, 0.35, 0.0}, 0.8, 2.0, 0.0},
        {utc(5000), {0.0, 0.35, 0.0}, 0.8, 2.0, kL1},
        {utc_ns(1'234'567'890'123), {-0.05, 0.2, 0.0}, 1.2, -7.0, 1227600000.0},
    };
    for (const IonexSlantPolicy& policy :
         {IonexSlantPolicy{}, hold(), IonexSlantPolicy{IonexCoveragePolicy::Strict, IonexMissingNodePolicy::Strict,
                                                       IonexMappingPolicy::Declared}}) {
        const auto results = ionex::ionex_slant_delay_results(p, requests, policy);
        ASSERT_EQ(results.size(), requests.size());
        for (std::size_t k = 0; k < requests.size(); ++k) {
            const auto& r = requests[k];
            // Compares values and errors alike, so a refused entry must fail just as the single
            // call does.
            EXPECT_EQ(results[k], ionex::ionex_slant_delay_with_policy(p, r.receiver, r.epoch, policy, r.elevation_rad,
                                                                       r.azimuth_rad, r.frequency_hz));
        }
        // Holds for all three policies, so the input check comes before the mapping refusal that
        // Declared would otherwise give.
        EXPECT_EQ(results[1].error(), ce::Error::invalid_input("frequency_hz not positive"));
    }
    EXPECT_TRUE(ionex::ionex_slant_delay_results(p, {}, {}).empty());
}

// ---------------------------------------------------------------- real product

TEST(IonexSlantProduct, RapidProductZenithOnNodes) {
    auto bytes = veldrian::read_maybe_gzip(veldrian_test::fixtures_dir() / "ionex" / "igrg3380.10i");
    ASSERT_TRUE(bytes);
    auto p = Ionex::parse(*bytes);
    ASSERT_TRUE(p);
    const auto& s = p->map_epochs_s();
    // Lat 37.5 is an exact node after the pierce-point round trip.
    const std::size_t row = static_cast<std::size_t>((37.5 - p->lat_nodes_deg()[0]) / p->dlat_deg());
    // First, middle and last map; at the last one there is no later map to interpolate towards.
    for (std::size_t map : {std::size_t{0}, std::size_t{5}, s.size() - 1}) {
        const auto r = zenith(*p, 37.5, 0.0, utc(s[map]));
        ASSERT_TRUE(r);
        // Longitude 0 is column 36 on an axis that starts at -180 with steps of 5 degrees. On a
        // node and on a map epoch the delay is just that cell times kScale.
        EXPECT_NEAR(r->delay_m, *p->tec_maps().cell(map, row, 36) * kScale, 1e-12);
    }
    EXPECT_TRUE(zenith(*p, 37.5, 0.0, utc(s.back() + 1)).error().get_if<ce::IonexOutOfCoverage>());
    EXPECT_EQ(zenith(*p, 37.5, 0.0, utc(s.back() + 1), hold())->delay_m, zenith(*p, 37.5, 0.0, utc(s.back()))->delay_m);
}

}  // namespace
