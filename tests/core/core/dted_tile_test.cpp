// DTED tiles: the header field parsers, the posting rule, record checks on
// generated tiles, the real 3-arc-second fixture and the exact cell
// arithmetic of the lookup.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fixtures.hpp"
#include "terrain/dted_tile.hpp"
#include "terrain/lookup.hpp"

namespace {

namespace tr = veldrian_core::terrain;
namespace te = tr::dted_tile_error;

std::string variant(const tr::DtedTileError& e) { return std::string(e.variant_name()); }

// A tile with counts, intervals and datum as given; `value(i, j)` gives each
// posting word.
std::vector<std::uint8_t> tile_bytes(std::size_t lon_count, std::size_t lat_count, std::string lon_interval = "    ",
                                     std::string lat_interval = "    ", std::string datum = "WGS84",
                                     std::string lon_origin = "0060000E", std::string lat_origin = "0000000N") {
    // The fields add up to 4 + 8 + 8 + 4 + 4 + 19 = 47 bytes, so the two posting counts land at
    // offset 47.
    std::string uhl = "UHL1" + lon_origin + lat_origin + lon_interval + lat_interval + std::string(19, ' ');
    char counts[16];
    // Each count must fit four digits: a larger one would widen the field and shift whatever
    // follows it.
    std::snprintf(counts, sizeof counts, "%04zu%04zu", lon_count, lat_count);
    uhl += counts;
    uhl += std::string(80 - uhl.size(), ' ');
    std::string dsi(648, ' ');
    // The datum sits at offset 144 of the 648-byte block. Replacing as many characters as are
    // written keeps the block's length unchanged.
    dsi.replace(144, datum.size(), datum);
    std::vector<std::uint8_t> out(uhl.begin(), uhl.end());
    out.insert(out.end(), dsi.begin(), dsi.end());
    // 80 + 648 = 728 bytes are filled so far; the rest of the 3428-byte header stays blank.
    out.resize(tr::kDtedHeaderBytes, ' ');
    for (std::size_t i = 0; i < lon_count; ++i) {
        // Eight bytes precede the postings: the sentinel 0xAA, three bytes left at zero, the
        // longitude count and the latitude count, both counts high byte first.
        std::vector<std::uint8_t> record = {0xAA, 0, 0, 0, static_cast<std::uint8_t>(i >> 8),
                                            static_cast<std::uint8_t>(i & 0xFF), 0, 0};
        for (std::size_t j = 0; j < lat_count; ++j) {
            // The word encodes its own place while there are at most 100 rows: record 3, row 4
            // holds 304, so a mixed-up index shows in the value.
            const std::uint16_t word = static_cast<std::uint16_t>(100 * i + j);
            record.push_back(static_cast<std::uint8_t>(word >> 8));
            record.push_back(static_cast<std::uint8_t>(word & 0xFF));
        }
        // The checksum is the plain sum of all earlier record bytes, stored high byte first.
        // Record 0 of a 2 by 2 tile sums to 170 + 1 = 171, stored as 00 00 00 AB.
        std::uint32_t sum = 0;
        for (std::uint8_t b : record) sum += b;
        for (int k = 3; k >= 0; --k) record.push_back(static_cast<std::uint8_t>(sum >> (8 * k)));
        out.insert(out.end(), record.begin(), record.end());
    }
    return out;
}

// Rewrites the checksum of record `i` after an edit.
void reseal(std::vector<std::uint8_t>& bytes, std::size_t i, std::size_t record_len) {
    // `record_len` must be 12 + 2 * lat_count, the length `tile_bytes` writes. Resealing lets a
    // test reach the check it aims at, because the checksum no longer explains the failure.
    std::uint8_t* record = bytes.data() + tr::kDtedHeaderBytes + i * record_len;
    std::uint32_t sum = 0;
    for (std::size_t k = 0; k < record_len - 4; ++k) sum += record[k];
    for (int k = 0; k < 4; ++k) record[record_len - 4 + k] = static_cast<std::uint8_t>(sum >> (8 * (3 - k)));
}

std::expected<tr::DtedTile, tr::DtedTileError> read(std::vector<std::uint8_t> bytes) {
    // The size is read before the move: argument evaluation order is not fixed, so calling
    // `size()` inside the call could see an emptied vector.
    const std::size_t size = bytes.size();
    return tr::DtedTile::from_bytes(std::move(bytes), "t.dt2", size);
}

// A case with `value` set must parse to exactly that number. Otherwise `error` names the expected
// variant and the parse must fail.
struct OriginCase {
    const char* field;
    bool latitude;
    std::optional<double> value;
    const char* error;
};

TEST(DtedTile, OriginFields) {
    // Fields read as degrees, minutes, seconds and hemisphere. 180 W and 90 S are accepted but 180
    // E and 90 N are not, as a one-degree tile starting there would run past the limit. 30 minutes
    // is a valid angle off the whole degree, while 60 minutes is out of range. "10000.0N" gives 1
    // degree because the decimal seconds take four characters, leaving one for degrees.
    const OriginCase cases[] = {
        {"0800000W", false, -80.0, nullptr},
        {"1800000W", false, -180.0, nullptr},
        {"1800000E", false, std::nullopt, "CoordinateOutOfRange"},
        {"0800000w", false, std::nullopt, "InvalidHemisphere"},
        {"0800000N", false, std::nullopt, "WrongHemisphere"},
        {"0803000W", false, std::nullopt, "OriginNotWholeDegree"},
        {"0806000W", false, std::nullopt, "CoordinateOutOfRange"},
        {"080000 W", false, std::nullopt, "InvalidField"},
        {"0890000N", true, 89.0, nullptr},
        {"0900000N", true, std::nullopt, "CoordinateOutOfRange"},
        {"0900000S", true, -90.0, nullptr},
        {"10000.0N", true, 1.0, nullptr},
        {"", true, std::nullopt, "EmptyCoordinate"},
    };
    for (const auto& c : cases) {
        auto r = tr::parse_origin(c.field, c.latitude);
        if (c.value) {
            ASSERT_TRUE(r) << c.field;
            EXPECT_EQ(*r, *c.value) << c.field;
        } else {
            ASSERT_FALSE(r) << c.field;
            EXPECT_EQ(variant(r.error()), c.error) << c.field;
        }
    }
    auto bad = tr::parse_origin("080000 W", false);
    EXPECT_EQ(bad.error().display(), "invalid DTED coordinate");
    auto wrong = tr::parse_origin("0800000N", false);
    EXPECT_EQ(wrong.error().display(), "DTED longitude of origin has hemisphere N, expected E or W");
    // The byte 0xFF cannot occur in UTF-8, so this reports an encoding error and not the invalid
    // field that a stray space gives.
    auto encoding = tr::parse_origin("080000\xff" "W", false);
    EXPECT_EQ(variant(encoding.error()), "InvalidEncoding");
}

TEST(DtedTile, CountAndIntervalFields) {
    // A leading plus sign is accepted, but a space between digits is not. Four blanks count as an
    // empty string.
    EXPECT_EQ(*tr::parse_ascii_usize("3601"), 3601u);
    EXPECT_EQ(*tr::parse_ascii_usize("+601"), 601u);
    EXPECT_EQ(tr::parse_ascii_usize("36 1").error().display(), "invalid digit found in string");
    EXPECT_EQ(tr::parse_ascii_usize("    ").error().display(), "cannot parse integer from empty string");
    // A blank interval is not checked against the count, so even 17 postings pass.
    EXPECT_TRUE(tr::validate_interval("    ", "latitude data interval", 17));
    // The interval is in tenths of an arc second, and one degree is 36000 of them. 10 * (3601 - 1)
    // and 60 * (601 - 1) both give 36000, whereas 10 * (1201 - 1) gives 12000 and is refused.
    EXPECT_TRUE(tr::validate_interval(" 10 ", "latitude data interval", 3601));
    EXPECT_TRUE(tr::validate_interval("0010", "latitude data interval", 3601));
    EXPECT_TRUE(tr::validate_interval("0060", "latitude data interval", 601));
    EXPECT_EQ(tr::validate_interval("0010", "latitude data interval", 1201).error().display(),
              "DTED latitude data interval of 10 tenths of an arc second over 1201 postings does not span one degree");
    EXPECT_EQ(tr::validate_interval("001O", "latitude data interval", 3601).error().display(),
              "invalid DTED latitude data interval \"001O\"");
}

TEST(DtedTile, DatumFields) {
    using K = tr::DtedHorizontalDatum::Kind;
    // Matching ignores letter case, and blanks or NUL bytes both mean that no datum is stated.
    // Other text is kept as it stands, including the trailing space of "WGS8 ".
    EXPECT_EQ(tr::dted_datum_from_dsi_field("WGS84").kind, K::Wgs84);
    EXPECT_EQ(tr::dted_datum_from_dsi_field("wgs84").kind, K::Wgs84);
    EXPECT_EQ(tr::dted_datum_from_dsi_field("WGS72").kind, K::Wgs72);
    EXPECT_EQ(tr::dted_datum_from_dsi_field("     ").kind, K::Unstated);
    EXPECT_EQ(tr::dted_datum_from_dsi_field(std::string(5, '\0')).kind, K::Unstated);
    const auto other = tr::dted_datum_from_dsi_field("WGS8 ");
    EXPECT_EQ(other.kind, K::Other);
    EXPECT_EQ(other.other, "WGS8 ");
    EXPECT_EQ(tr::dted_datum_from_dsi_field("NAD27").display(), "\"NAD27\"");
}

TEST(DtedTile, PostingWords) {
    // Words with the top bit set are read as sign and magnitude down to -16000, and as two's
    // complement beyond that. 0xBE80 has magnitude 0x3E80 = 16000 and gives -16000. 0xBE81 would
    // have magnitude 16001, so it is read as 48769 - 65536 = -16767.
    const std::pair<std::uint16_t, int> words[] = {{0x7FFF, 32767}, {0x8000, 0},      {0x8001, -1},
                                                   {0xBE80, -16000}, {0xBE81, -16767}, {0xFFFE, -2}};
    for (auto [word, value] : words) EXPECT_EQ(*tr::decode_dted_word(word), value) << word;
    // 0xFFFF marks a posting without data and yields no value, neither -1 nor -32767.
    EXPECT_FALSE(tr::decode_dted_word(0xFFFF));
}

TEST(DtedTile, HeaderRefusals) {
    auto tiny = tile_bytes(2, 2);
    // Only the header remains. Two records of 12 + 2 * 2 = 16 bytes are still due, hence 3428 + 32
    // = 3460 in the message.
    tiny.resize(tr::kDtedHeaderBytes);
    auto truncated = read(tiny);
    ASSERT_FALSE(truncated);
    EXPECT_EQ(truncated.error().display(), "t.dt2 has 3428 bytes but expected at least 3460");
    auto short_file = tile_bytes(2, 2);
    short_file.resize(100);
    EXPECT_EQ(variant(read(short_file).error()), "TooShort");
    auto no_uhl = tile_bytes(2, 2);
    no_uhl[0] = 'X';
    EXPECT_EQ(variant(read(no_uhl).error()), "MissingUhl1");
    EXPECT_EQ(read(tile_bytes(1, 5)).error().display(),
              "t.dt2 has invalid DTED dimensions lon_count=1 lat_count=5; both must be at least 2");
    // Three postings at 10 tenths of an arc second span only 20 of the 36000 tenths in a degree.
    EXPECT_EQ(variant(read(tile_bytes(3, 3, "0010")).error()), "IntervalCountMismatch");
    // Bytes past the last record are allowed.
    auto longer = tile_bytes(3, 4);
    longer.push_back(0);
    EXPECT_TRUE(read(longer));
}

TEST(DtedTile, DamagedRecordsFailOnlyTheirPostings) {
    auto bytes = tile_bytes(4, 5);
    // Eight bytes before the postings, two per posting and four of checksum: 22 bytes here.
    const std::size_t record_len = 12 + 2 * 5;
    bytes[tr::kDtedHeaderBytes + 1 * record_len] = 0xAB;             // sentinel of record 1
    bytes[tr::kDtedHeaderBytes + 2 * record_len + record_len - 1]++;  // checksum of record 2
    bytes[tr::kDtedHeaderBytes + 3 * record_len + 7] = 1;              // partial profile in record 3
    reseal(bytes, 3, record_len);
    // Reading succeeds despite three damaged records, because record faults surface only when a
    // posting is asked for.
    auto tile = read(bytes);
    ASSERT_TRUE(tile);
    EXPECT_EQ(*tile->posting(0, 3), 3);
    // This record was not resealed, so its checksum is wrong too; the sentinel error takes
    // precedence.
    EXPECT_EQ(variant(tile->posting(1, 0).error()), "MissingDataSentinel");
    EXPECT_EQ(variant(tile->posting(2, 0).error()), "Checksum");
    EXPECT_EQ(variant(tile->posting(3, 0).error()), "UnsupportedPartialProfile");
    auto swapped = tile_bytes(3, 5);
    // The stored longitude count must equal the record's own index, which catches records that are
    // out of order.
    swapped[tr::kDtedHeaderBytes + 2 * record_len + 5] = 1;  // record 2 declares longitude count 1
    reseal(swapped, 2, record_len);
    EXPECT_EQ(read(swapped)->posting(2, 0).error().display(), "DTED block 2 declares longitude count 1");
    EXPECT_EQ(variant(tile->posting(4, 0).error()), "PostingIndexOutOfBounds");
    EXPECT_EQ(variant(tile->posting(0, 5).error()), "PostingIndexOutOfBounds");
    // A record that checked clean once stays readable, and a damaged one
    // keeps failing.
    EXPECT_EQ(*tile->posting(0, 4), 4);
    EXPECT_EQ(variant(tile->posting(2, 1).error()), "Checksum");
    // Decoding the whole tile fails if one record does, and reports record 1 ahead of the damaged
    // records 2 and 3.
    EXPECT_EQ(variant(tile->decoded_postings_lon_major().error()), "MissingDataSentinel");
}

TEST(DtedTile, ChecksumCountsHighBytesAsUnsigned) {
    auto bytes = tile_bytes(2, 2);
    // The record now sums to 170 + 255 + 1 = 426, or 0x01AA. Adding the bytes as signed values
    // would give another sum and a checksum failure.
    bytes[tr::kDtedHeaderBytes + 8] = 0xFF;  // posting (0, 0) becomes 0xFF00: two's complement -256
    reseal(bytes, 0, 16);
    auto tile = read(bytes);
    EXPECT_EQ(*tile->posting(0, 0), -256);
}

TEST(DtedTile, RealThreeArcSecondTile) {
    auto tile = tr::DtedTile::from_path(veldrian_test::fixtures_dir() / "dted" / "n00_e006_3arc_v2.dt1");
    ASSERT_TRUE(tile);
    EXPECT_EQ(tile->origin_longitude(), 6.0);
    EXPECT_EQ(tile->origin_latitude(), 0.0);
    // 1201 postings bound 1200 intervals of 3 arc seconds, with both edges of the degree included.
    EXPECT_EQ(tile->lon_count(), 1201u);
    EXPECT_EQ(tile->lat_count(), 1201u);
    EXPECT_EQ(tile->horizontal_datum().kind, tr::DtedHorizontalDatum::Kind::Wgs84);
    auto all = tile->decoded_postings_lon_major();
    ASSERT_TRUE(all);
    std::size_t nulls = 0;
    // Postings without data come back as empty optionals, so they are counted here and not
    // reported as errors.
    for (const auto& v : *all) nulls += v ? 0 : 1;
    EXPECT_EQ(nulls, 4072u);
    EXPECT_EQ(*tile->posting(670, 56), -4);
    EXPECT_EQ(*tile->posting(676, 65), -7);
    EXPECT_EQ(*tile->posting(650, 323), 1979);
    EXPECT_EQ(*tile->posting(600, 300), 277);
    // Halfway between latitude postings 112 and 113: the even one.
    EXPECT_EQ(*tile->get_elevation(6.0 + 700.0 / 1200.0, 0.09375), 108);
    // Longitude 5.5 lies west of the tile's origin at 6, and the lookup refuses it instead of
    // clamping to the edge.
    auto outside = tile->get_elevation(5.5, 0.5);
    EXPECT_EQ(outside.error().display(), "point (5.5,0.5) is outside DTED tile (6,0)");
}

TEST(TerrainLookup, ScaledCellFraction) {
    auto half = tr::scaled_cell_fraction(4, 0.125);  // 0.5 of a posting: ties to even
    EXPECT_EQ(half.floor_index, 0);
    EXPECT_EQ(half.fraction, 0.5);
    EXPECT_EQ(half.nearest_index, 0);
    // 4 * 0.375 = 1.5 is a tie as well, and this time the even neighbour is the upper one.
    EXPECT_EQ(tr::scaled_cell_fraction(4, 0.375).nearest_index, 2);
    // 0.1 is a little above one tenth, so 0.1 * 10 is just above 1 exactly.
    auto tenth = tr::scaled_cell_fraction(10, 0.1);
    // Plain double arithmetic would round 0.1 * 10 to exactly 1 and lose an excess of about
    // 5.6e-17, so a positive fraction shows that the product is kept exact.
    EXPECT_EQ(tenth.floor_index, 1);
    EXPECT_GT(tenth.fraction, 0.0);
    EXPECT_LT(tenth.fraction, 1e-15);
    // -0.5 floors to -1, not 0, which leaves the fraction in the range from 0 up to 1.
    auto negative = tr::scaled_cell_fraction(4, -0.125);
    EXPECT_EQ(negative.floor_index, -1);
    EXPECT_EQ(negative.fraction, 0.5);
    auto zero = tr::scaled_cell_fraction(4, -0.0);
    EXPECT_EQ(zero.floor_index, 0);
    EXPECT_EQ(zero.fraction, 0.0);
    auto tiny = tr::scaled_cell_fraction(1200, 1e-300);
    EXPECT_EQ(tiny.floor_index, 0);
    EXPECT_GT(tiny.fraction, 0.0);
}

TEST(TerrainLookup, InTileFractionFromTheNearerEdge) {
    // The far edge is the last posting itself, index 1200 with fraction 0, and not the start of a
    // cell beyond the tile.
    auto far = tr::in_tile_cell_fraction(1200, 7.0, 6.0);
    EXPECT_EQ(far.floor_index, 1200);
    EXPECT_EQ(far.fraction, 0.0);
    auto near_far = tr::in_tile_cell_fraction(1200, 7.0 - 1.0 / 2400.0, 6.0);
    EXPECT_EQ(near_far.floor_index, 1199);
    EXPECT_NEAR(near_far.fraction, 0.5, 1e-9);
    auto start = tr::in_tile_cell_fraction(1200, 6.0, 6.0);
    EXPECT_EQ(start.floor_index, 0);
    EXPECT_EQ(start.fraction, 0.0);
}

TEST(TerrainLookup, CandidatesAndNeighbours) {
    using Id = tr::TerrainTileId;
    // Ids are latitude then longitude of the south-west corner, although the call takes longitude
    // first. Latitude 40 lies on a shared edge, so the tiles at 40 and 39 both qualify; on a
    // corner, four do.
    EXPECT_EQ(tr::terrain_grid_candidates(-80.5, 40.0), (std::vector<Id>{{40, -81}, {39, -81}}));
    EXPECT_EQ(tr::terrain_grid_candidates(-80.0, 40.0), (std::vector<Id>{{40, -80}, {39, -80}, {40, -81}, {39, -81}}));
    EXPECT_EQ(tr::edge_neighbour_grids({5, 6}, 11, 11, 5, 5).size(), 0u);
    // The last posting on both axes is the north-east corner, shared with the tiles to the north,
    // to the east and diagonally between them.
    EXPECT_EQ(tr::edge_neighbour_grids({5, 6}, 11, 11, 10, 10), (std::vector<Id>{{5, 7}, {6, 6}, {6, 7}}));
    EXPECT_EQ(*tr::coincident_index(-1, 11, 11, 10), 0u);   // east edge to the west column of the next tile
    EXPECT_EQ(*tr::coincident_index(-1, 11, 6, 10), 0u);
    // Grids of different density meet only at some postings: index 4 of 0..10 maps to 4 * 5 / 10 =
    // 2, while index 3 maps to 1.5 and has no partner.
    EXPECT_EQ(*tr::coincident_index(0, 11, 6, 4), 2u);
    EXPECT_FALSE(tr::coincident_index(0, 11, 6, 3));       // no coincident posting
}

}  // namespace
