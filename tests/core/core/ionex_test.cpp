// IONEX epochs, the product validation and the reader: real products read
// in place, and small generated texts for the rules around them.
#include "error.hpp"
#include "compression.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "astro/time/model.hpp"
#include "fixtures.hpp"
#include "ionex/grid.hpp"
#include "ionex/ionex.hpp"

namespace {

using veldrian_core::astro::time::TimeScale;
using veldrian_core::astro::time::model::Instant;
using veldrian_core::astro::time::model::JulianDateSplit;
using veldrian_core::astro::time::model::Nanos;
using veldrian_core::ionex::IonexEpochError;
using veldrian_core::ionex::grid::Ionex;
using veldrian_core::ionex::grid::IonexCube;
using veldrian_core::ionex::grid::IonexParts;
using veldrian_core::ionex::header::IonexMappingFunction;
using veldrian_core::ionex::header::IonexWarning;
namespace ionex = veldrian_core::ionex;
using Kind = IonexEpochError::Kind;

// Builds an instant from a Julian date given as a whole part and a day fraction. UTC is the
// default scale, so a test names a scale only where the conversion between scales matters.
Instant split(double w, double f, TimeScale scale = TimeScale::Utc) { return Instant{JulianDateSplit{w, f}, scale}; }
// Builds an instant from integer nanoseconds counted from J2000 on the given scale's own axis.
// Unlike a split date it carries no rounding, so tests that need an exact second or an exact half
// second use it.
Instant nanos(__int128 n, TimeScale scale) { return Instant{Nanos{n}, scale}; }

// Nanoseconds in one second. The 128-bit type makes each product with it a 128-bit one, which the
// out-of-range case needs because its second count already fills 64 bits.
constexpr __int128 kNs = 1'000'000'000;
// 2017-01-01 00:00:00 UTC on the J2000 axis.
constexpr std::int64_t k2017 = (57754LL * 86400 - 4453444800LL);

// J2000 starts at noon, so Julian date 2451545.0 is second 0 and the midnight before it is -43200.
// Only whole seconds get an answer: 1e-7 day is 0.00864 s and gives nullopt, as do 1.5 s and NaN.
// The scale plays no part here, so -2 s in TT stays -2.
TEST(IonexEpochs, ExactSecondOfSplitDatesAndNanos) {
    EXPECT_EQ(ionex::exact_j2000_second(split(2451545.0, 0.5)), 43200);
    EXPECT_EQ(ionex::exact_j2000_second(split(2451545.0, 0.0)), 0);
    EXPECT_EQ(ionex::exact_j2000_second(split(2451544.5, 0.0)), -43200);
    EXPECT_EQ(ionex::exact_j2000_second(split(2451545.0, 1.0 / 86400.0)), 1);
    EXPECT_EQ(ionex::exact_j2000_second(split(2451545.0, 0.3)), 25920);  // the double nearest 25920 s
    EXPECT_EQ(ionex::exact_j2000_second(split(2451545.0, 1e-7)), std::nullopt);
    EXPECT_EQ(ionex::exact_j2000_second(nanos(1'500'000'000, TimeScale::Utc)), std::nullopt);
    EXPECT_EQ(ionex::exact_j2000_second(nanos(-2 * kNs, TimeScale::Tt)), -2);
    EXPECT_EQ(ionex::exact_j2000_second(split(std::numeric_limits<double>::quiet_NaN(), 0.0)), std::nullopt);
}

TEST(IonexEpochs, FromWholeSecondsRoundTrips) {
    const Instant e = ionex::ionex_epoch_from_j2000_seconds(-1);
    // A negative second borrows from the day before: -1 becomes day 2451544 plus 86399/86400, so
    // the day fraction stays non-negative.
    EXPECT_EQ(e, split(2451544.0, 86399.0 / 86400.0));
    // Covers both sides of zero, the last second before a midnight (43199), a recent date and one
    // far in the past. The day fraction is a rounded double, so this also checks that the way back
    // recovers the exact integer.
    for (std::int64_t s : {std::int64_t{-1}, std::int64_t{0}, std::int64_t{43199}, k2017, std::int64_t{-5'000'000'000}}) {
        EXPECT_EQ(ionex::exact_j2000_second(ionex::ionex_epoch_from_j2000_seconds(s)), s) << s;
    }
}

// At the start of 2017 TAI - UTC went from 36 to 37 s. TAI reading b + 35 less 36 is the last
// ordinary second of 2016, and b + 37 less 37 is midnight. The reading between them, b + 36, is
// the inserted second 23:59:60, which has no number of its own on this axis, so it is an error and
// is not folded into a neighbour.
TEST(IonexEpochs, LeapSecondWalk) {
    const __int128 b = static_cast<__int128>(k2017) * kNs;
    EXPECT_EQ(ionex::utc_j2000_second(nanos(b + 36 * kNs, TimeScale::Tai)).error(),
              IonexEpochError::with_scale(Kind::InsertedLeapSecond, TimeScale::Tai));
    EXPECT_EQ(ionex::utc_j2000_second(nanos(b + 37 * kNs, TimeScale::Tai)), k2017);
    EXPECT_EQ(ionex::utc_j2000_second(nanos(b + 35 * kNs, TimeScale::Tai)), k2017 - 1);
    // 900,000,000 s before J2000 falls in 1971, when TAI - UTC still changed by fractions of a
    // second, so no whole UTC second can be given.
    const auto early = ionex::utc_j2000_second(nanos(-900'000'000 * kNs, TimeScale::Tai));
    ASSERT_FALSE(early);
    EXPECT_EQ(early.error().kind, Kind::BeforeIntegerLeapSeconds);
    EXPECT_EQ(early.error().display(), "IONEX map epoch in TAI is before 1972, where TAI - UTC is not whole seconds");
}

// With TAI - UTC at 37 s, GPST (19 s behind TAI) gives 37 - 19 = 18, and BDT (33 s behind TAI)
// gives 37 - 33 = 4. GLONASST runs three hours ahead of UTC, hence 10800. TT is 32.184 s ahead of
// TAI, so a whole TT second can never land on a whole UTC second.
TEST(IonexEpochs, ScalesToWholeUtcSeconds) {
    const std::int64_t s = k2017 + 1000;
    EXPECT_EQ(ionex::utc_j2000_second(nanos(static_cast<__int128>(s) * kNs, TimeScale::Gpst)), s - 18);
    EXPECT_EQ(ionex::utc_j2000_second(nanos(static_cast<__int128>(s) * kNs, TimeScale::Bdt)), s - 4);
    EXPECT_EQ(ionex::utc_j2000_second(nanos(static_cast<__int128>(s) * kNs, TimeScale::Glonasst)), s - 10800);
    EXPECT_EQ(ionex::utc_j2000_second(nanos(static_cast<__int128>(s) * kNs, TimeScale::Tt)).error().kind,
              Kind::FractionalUtcSecond);
    EXPECT_EQ(ionex::utc_j2000_second(nanos(0, TimeScale::Tdb)).error(),
              IonexEpochError::with_scale(Kind::NoExactUtcOffset, TimeScale::Tdb));
    // Both TDB rules are broken here, and the whole-second error is the one returned. Wholeness is
    // therefore judged before the scale; a whole TDB second, as above, gets as far as the missing
    // exact offset.
    EXPECT_EQ(ionex::utc_j2000_second(split(2451545.0, 1e-7, TimeScale::Tdb)).error(),
              IonexEpochError::with_scale(Kind::NotWholeSecond, TimeScale::Tdb));
    EXPECT_EQ(ionex::utc_j2000_second(split(2451545.0, 1e-7)).error().kind, Kind::NotWholeSecond);
    // Four times the largest 64-bit second still fits in 128-bit nanoseconds, so the instant
    // itself is valid and only its conversion to a 64-bit second fails.
    const __int128 huge = static_cast<__int128>(std::numeric_limits<std::int64_t>::max()) * kNs * 4;
    EXPECT_EQ(ionex::utc_j2000_second(nanos(huge, TimeScale::Glonasst)).error().kind, Kind::OutOfRange);
}

// A query time may fall between seconds, so TT, refused as a map epoch, is accepted here. The
// second is rounded down and the fraction is what remains above it.
TEST(IonexEpochs, QueryTimeKeepsTheFraction) {
    const auto half = ionex::utc_query_time(nanos(static_cast<__int128>(k2017) * kNs + kNs / 2, TimeScale::Utc));
    ASSERT_TRUE(half);
    EXPECT_EQ(half->second, k2017);
    EXPECT_EQ(half->fraction, 0.5);
    const auto tt = ionex::utc_query_time(nanos(static_cast<__int128>(k2017 + 1000) * kNs, TimeScale::Tt));
    ASSERT_TRUE(tt);
    // TT is 32.184 + 37 = 69.184 s ahead of UTC, so 1000 becomes 930.816: second 930, which is
    // 1000 - 70, and fraction 0.816.
    EXPECT_EQ(tt->second, k2017 + 1000 - 70);
    EXPECT_NEAR(tt->fraction, 0.816, 1e-12);
    const auto jd = ionex::utc_query_time(split(2451545.0, 0.25 + 0.5 / 86400.0));
    ASSERT_TRUE(jd);
    EXPECT_EQ(jd->second, 21600);
    // The tolerance is wide because half a second stored as part of a day fraction is rounded; the
    // nanosecond instant above is exact and is compared with plain equality.
    EXPECT_NEAR(jd->fraction, 0.5, 1e-6);
    EXPECT_EQ(ionex::utc_query_time(split(std::numeric_limits<double>::infinity(), 0.0)).error().kind, Kind::OutOfRange);
}

// Codes are trimmed and then matched by exact case. An unknown code is kept as Other with its text
// unchanged, so "cosz" does not become CosZ, while a blank field means no declaration at all.
TEST(IonexHeader, MappingCodes) {
    using K = IonexMappingFunction::Kind;
    EXPECT_EQ(IonexMappingFunction::from_code("  COSZ  ")->kind, K::CosZ);
    EXPECT_EQ(IonexMappingFunction::from_code("NONE")->kind, K::NoMapping);
    EXPECT_EQ(IonexMappingFunction::from_code("QFAC")->kind, K::QFactor);
    const auto lower = IonexMappingFunction::from_code("cosz");
    ASSERT_TRUE(lower);
    EXPECT_EQ(lower->kind, K::Other);
    EXPECT_EQ(lower->code(), "cosz");
    EXPECT_EQ(IonexMappingFunction::from_code("   "), std::nullopt);
}

// A valid 2 x 3 grid of two maps, for breaking one piece at a time.
IonexParts good_parts() {
    IonexParts p;
    p.lat_nodes_deg = {87.5, 85.0};
    p.lon_nodes_deg = {-180.0, -175.0, -170.0};
    p.dlat_deg = -2.5;
    p.dlon_deg = 5.0;
    p.shell_height_km = 450.0;
    p.base_radius_km = 6371.0;
    p.map_epochs = {ionex::ionex_epoch_from_j2000_seconds(0), ionex::ionex_epoch_from_j2000_seconds(3600)};
    p.tec_maps = IonexCube(2, 2, 3);
    for (std::size_t m = 0; m < 2; ++m)
        for (std::size_t i = 0; i < 2; ++i)
            for (std::size_t j = 0; j < 3; ++j) p.tec_maps.set(m, i, j, 1.0 + static_cast<double>(m + i + j));
    return p;
}

// One way to break the good parts and the refusal it must cause. The mutators are lambdas without
// captures, which is what lets them convert to a plain function pointer. The message leaves out
// the "parse error: " prefix, which the loop adds.
struct PartsCase {
    const char* name;
    void (*mutate)(IonexParts&);
    const char* message;
};

TEST(IonexFromParts, RefusalsInOrder) {
    // Some rows break several rules at once to pin which one is reported. The 1 by 5 grid also has
    // a NaN step, yet the node count wins. In the TEC value row both [1][1] and [0][2] of the
    // second map are bad, and the scan by latitude and then longitude meets [0][2] first. Messages
    // number maps from 1 but nodes, bands and values from 0, so epoch index 1 is reported as map
    // epoch 2.
    const PartsCase cases[] = {
        {"no maps", [](IonexParts& p) { p.tec_maps = IonexCube(); }, "IONEX has no TEC maps"},
        {"one map no epoch", [](IonexParts& p) { p.tec_maps = IonexCube(1, 2, 3); p.map_epochs.clear(); },
         "IONEX has 1 TEC maps but 0 map epochs"},
        {"1 by 5", [](IonexParts& p) { p.lat_nodes_deg = {1.0}; p.lon_nodes_deg = {1, 2, 3, 4, 5}; p.dlat_deg = NAN; },
         "IONEX grid has fewer than 2 nodes on an axis (got 1 lat, 5 lon)"},
        {"lat step 400", [](IonexParts& p) { p.dlat_deg = 400.0; }, "IONEX IONEX latitude step is out of range"},
        {"lon step nan", [](IonexParts& p) { p.dlon_deg = NAN; }, "IONEX IONEX longitude step is not a finite number"},
        {"zero step", [](IonexParts& p) { p.dlon_deg = 0.0; }, "IONEX grid step is zero"},
        {"shell", [](IonexParts& p) { p.shell_height_km = INFINITY; }, "IONEX IONEX shell height is not a finite number"},
        {"radius", [](IonexParts& p) { p.base_radius_km = NAN; }, "IONEX IONEX base radius is not a finite number"},
        {"version", [](IonexParts& p) { p.header.version = NAN; }, "IONEX IONEX version is not a finite number"},
        {"cutoff", [](IonexParts& p) { p.header.elevation_cutoff_deg = NAN; },
         "IONEX IONEX elevation cutoff is not a finite number"},
        {"lat node", [](IonexParts& p) { p.lat_nodes_deg[1] = 400.0; },
         "IONEX latitude node 1 invalid: parse error: IONEX IONEX grid axis[] is out of range"},
        {"lon node 0", [](IonexParts& p) { p.lon_nodes_deg[0] = NAN; },
         "IONEX longitude node 0 invalid: parse error: IONEX IONEX grid axis is not a finite number"},
        {"order", [](IonexParts& p) { p.dlat_deg = 2.5; },
         "IONEX latitude nodes are not strictly monotonic in the direction of their step"},
        {"epoch", [](IonexParts& p) { p.map_epochs[1] = Instant{JulianDateSplit{2451545.0, 1e-7}, TimeScale::Utc}; },
         "IONEX map epoch 2 cannot be projected onto J2000 seconds"},
        {"equal epochs", [](IonexParts& p) { p.map_epochs[1] = p.map_epochs[0]; },
         "IONEX map epochs must be strictly increasing"},
        {"tec shape", [](IonexParts& p) { p.tec_maps = IonexCube(2, 3, 3); },
         "IONEX TEC map 1 has 3 latitude bands, expected 2"},
        {"tec value", [](IonexParts& p) { p.tec_maps.set(1, 1, 1, INFINITY); p.tec_maps.set(1, 0, 2, NAN); },
         "IONEX TEC map 2 value [0][2] invalid: IONEX grid value is not a finite number"},
        {"rms count", [](IonexParts& p) { p.rms_maps = IonexCube(1, 2, 3); },
         "IONEX RMS map count does not match TEC map count"},
        {"height cols", [](IonexParts& p) { p.height_maps = IonexCube(2, 2, 4); },
         "IONEX height map 1 latitude band 0 has 4 values, expected 3"},
    };
    for (const auto& c : cases) {
        // Built anew for every row, so one mutation cannot leak into the next and the parts can be
        // moved away below.
        IonexParts parts = good_parts();
        c.mutate(parts);
        const auto product = Ionex::from_parts(std::move(parts));
        ASSERT_FALSE(product) << c.name;
        EXPECT_EQ(product.error().display(), std::string("parse error: ") + c.message) << c.name;
    }
}

TEST(IonexFromParts, AcceptsAndCopiesDeeply) {
    IonexParts parts = good_parts();
    parts.dlat_deg = -2.5;
    parts.rms_maps = IonexCube(2, 2, 3);
    // An empty cell is allowed and means that the node has no value; NaN and infinity are refused
    // instead.
    parts.tec_maps.set(1, 0, 0, std::nullopt);
    auto product = Ionex::from_parts(parts);
    ASSERT_TRUE(product) << product.error().display();
    EXPECT_EQ(product->map_epochs_s(), (std::vector<std::int64_t>{0, 3600}));
    const Ionex copy = *product;
    EXPECT_EQ(copy, *product);
    // Equal contents at different addresses show that a copy owns its own cells and does not share
    // storage with its source.
    EXPECT_NE(copy.tec_maps().values().data(), product->tec_maps().values().data());
    EXPECT_EQ(copy.tec_maps().cell(1, 0, 0), std::nullopt);
    // Map 1, latitude 0, longitude 1 was filled with 1 + 1 + 0 + 1 = 3, so emptying the cell
    // beside it has not shifted the others.
    EXPECT_EQ(copy.tec_maps().cell(1, 0, 1), 3.0);
}

// Reads a product whether or not it is gzipped. A file that cannot be read gives an empty string
// and no failure of its own, so the caller has to notice.
std::string fixture_text(const char* name) {
    auto bytes = veldrian::read_maybe_gzip(veldrian_test::fixtures_dir() / "ionex" / name);
    if (!bytes) return {};
    return std::string(bytes->begin(), bytes->end());
}

TEST(IonexReader, IgsRapidProducts) {
    for (const char* name : {"igrg3380.10i", "igrg2680.20i"}) {
        const std::string text = fixture_text(name);
        ASSERT_FALSE(text.empty()) << name;
        const auto parsed = Ionex::parse_str_with_warnings(text);
        ASSERT_TRUE(parsed) << name << ": " << parsed.error().display();
        const Ionex& p = parsed->first;
        EXPECT_EQ(p.tec_maps().maps(), 13u);
        EXPECT_EQ(p.rms_maps().maps(), 13u);
        EXPECT_TRUE(p.height_maps().empty());
        // 71 latitudes at a step of -2.5 degrees span 70 * 2.5 = 175 degrees, because both end
        // nodes are counted.
        EXPECT_EQ(p.lat_nodes_deg().size(), 71u);
        EXPECT_EQ(p.lon_nodes_deg().size(), 73u);
        // Values are stored as integers in units of ten to this power, so -1 means tenths of a TEC
        // unit.
        EXPECT_EQ(p.exponent(), -1);
        EXPECT_EQ(p.skipped_records(), 1u);
        EXPECT_EQ(p.dlat_deg(), -2.5);
        EXPECT_EQ(p.map_epochs_s()[1] - p.map_epochs_s()[0], 7200);
        // A missing END OF FILE record does not refuse the product; it comes back as a warning
        // beside it. Only the start of the text is compared because the line number at its end
        // depends on the file.
        ASSERT_EQ(parsed->second.size(), 1u) << name;
        EXPECT_TRUE(parsed->second[0].display().starts_with("IONEX has no END OF FILE record; the text ends at line "))
            << parsed->second[0].display();
    }
    const auto p = Ionex::parse_str(fixture_text("igrg3380.10i"));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->header().program, "tecrms2ionex_2.awk");
    // The date overflows into the run-by columns: the fixed fields cut it.
    EXPECT_EQ(p->header().run_by, "GRL/UWM            1");
    EXPECT_EQ(p->header().date, "2/05/10 2312UT");
    EXPECT_EQ(p->header().interval_s, 7200u);
    EXPECT_EQ(p->header().maps_in_file, 13u);
    // Noon of that day is 3990 days after J2000, or 344736000 s; taking off half a day gives
    // midnight.
    EXPECT_EQ(p->map_epochs_s().front(), 344736000 - 43200);  // 2010-12-04 00:00:00
}

TEST(IonexReader, CodeProductsWithoutRms) {
    for (const char* name : {"CKMG0080.09I.gz", "CKMG0020.22I.gz"}) {
        const auto p = Ionex::parse_str(fixture_text(name));
        ASSERT_TRUE(p) << name << ": " << p.error().display();
        EXPECT_TRUE(p->rms_maps().empty()) << name;
        EXPECT_EQ(p->shell_height_km(), 350.0) << name;
        // A declared NONE is kept as a declaration, distinct from a header that has no mapping
        // record.
        ASSERT_TRUE(p->header().mapping_declaration);
        EXPECT_EQ(p->header().mapping_declaration->code(), "NONE");
    }
}

TEST(IonexReader, NotUtf8) {
    const std::uint8_t bytes[] = {'1', 0xFF, '\n'};
    const auto p = Ionex::parse(bytes);
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error().display(), "parse error: IONEX line 1 is not UTF-8 text: invalid utf-8 sequence of 1 bytes from index 1");
}

TEST(IonexReader, HugeDeclaredGridIsNotAllocated) {
    // About 1 KB declaring 10,000 x 10,000 nodes: refused for want of values,
    // without ever holding a 10^8-cell map.
    std::string text =
        "     1.0            IONOSPHERE MAPS     GPS                 IONEX VERSION / TYPE\n"
        "  6371.0                                                    BASE RADIUS\n"
        "   450.0 450.0   0.0                                        HGT1 / HGT2 / DHGT\n"
        "0 312.453125 0.03125                                        LAT1 / LAT2 / DLAT\n"
        "0 312.453125 0.03125                                        LON1 / LON2 / DLON\n"
        "                                                            END OF HEADER\n"
        "     1                                                      START OF TEC MAP\n"
        "  2024     1     1     0     0     0                        EPOCH OF CURRENT MAP\n";
    // Five short bands of four values each, at longitudes 0 to 0.09375. The label has to start at
    // column 61, which the padding to 60 characters ensures.
    for (int band = 0; band < 5; ++band) {
        char line[128];
        std::snprintf(line, sizeof line, "%-60sLAT/LON1/LON2/DLON/H\n",
                      (std::to_string(band * 0.03125) + " 0 0.09375 0.03125 450").c_str());
        text += line;
        text += "    1    2    3    4\n";
    }
    text += "     1                                                      END OF TEC MAP\n";
    ASSERT_LT(text.size(), 1500u);
    const auto p = Ionex::parse_str(text);
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error().display(), "parse error: IONEX TEC map 1 gives no value for latitude 0 longitude 0.125 "
              "(END OF TEC MAP at line 19)");
}

}  // namespace
