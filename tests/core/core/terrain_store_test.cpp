/*
 * Exercises the terrain store's binary layout, its reader and its builder by making stores in
 * memory or in temporary directories and comparing exact bytes, heights and error texts. Synthetic
 * 2x2 tiles go through build_store to test layout rules, while one DTED fixture supplies a real
 * payload for lookups and file handling. Offsets written as bare numbers follow one layout: a
 * 64-byte header, 80-byte index records, zero padding, then the payloads, the first on a 4096-byte
 * boundary.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

#include <fmt/format.h>

#include "fixtures.hpp"
#include "terrain_store/builder.hpp"
#include "terrain_store/mmap_terrain.hpp"

namespace {

namespace ts = veldrian_core::terrain_store;
namespace fs = std::filesystem;
namespace err = veldrian_core::error;

fs::path dted_fixture() { return veldrian_test::fixtures_dir() / "dted" / "n00_e006_3arc_v2.dt1"; }

// The tile id is latitude first and must match the origin stored in the file, or the builder
// refuses the list. A refusal is recorded as a test failure and yields an empty vector, so the
// caller gets a value either way.
std::vector<std::uint8_t> fixture_store() {
    const ts::DtedTileListEntry entries[] = {{dted_fixture(), {0, 6}}};
    auto bytes = ts::dted_tile_list_to_mmap_store(entries);
    EXPECT_TRUE(bytes.has_value()) << (bytes ? "" : bytes.error().display());
    return bytes.value_or(std::vector<std::uint8_t>{});
}

// Two postings per axis put one on each edge of the one-degree cell, so the payload is 2 * 2 * 2 =
// 8 bytes, the length the offset and length tests count on.
ts::PendingTile small_tile(std::int32_t lat, std::int32_t lon, std::int16_t fill = 10) {
    ts::PendingTile t;
    t.lat_index = lat;
    t.lon_index = lon;
    t.lon_count = 2;
    t.lat_count = 2;
    t.min_latitude_deg = lat;
    t.min_longitude_deg = lon;
    t.max_latitude_deg = lat + 1.0;
    t.max_longitude_deg = lon + 1.0;
    for (int k = 0; k < 4; ++k) {
        // Postings are stored low byte first: a fill of 10 gives 0A 00.
        t.payload.push_back(static_cast<std::uint8_t>(fill));
        t.payload.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(fill) >> 8));
    }
    return t;
}

// Meant for tile sets the builder accepts, since value() is taken unchecked; tests that expect a
// refusal call build_store directly.
std::vector<std::uint8_t> built(std::vector<ts::PendingTile> tiles) { return ts::build_store(std::move(tiles)).value(); }

std::string parse_failure(const std::vector<std::uint8_t>& bytes) {
    auto store = ts::MmapTerrain::from_vec(bytes);
    return store ? std::string("accepted") : store.error().display();
}

// Owns a new directory and deletes it with its contents at scope end. The process id keeps
// parallel runs apart, the counter keeps directories within one process apart. Removal deletes
// symlinks without following them, so the fixture behind a link survives.
struct TempDir {
    fs::path path;
    TempDir() {
        path = fs::temp_directory_path() / ("terrain_store_test." + std::to_string(::getpid()) + "." +
                                            std::to_string(counter()++));
        fs::create_directories(path);
    }
    ~TempDir() { fs::remove_all(path); }
    static int& counter() { static int c = 0; return c; }
};

void write_file(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

// Empty input returns the FNV-1a offset basis untouched; one byte adds one round of xor and
// multiplication by the FNV prime.
TEST(TerrainStoreFormat, ChecksumIsFnv1a64) {
    EXPECT_EQ(ts::terrain_store_checksum64({}), 0xcbf29ce484222325ULL);
    const std::uint8_t a[] = {'a'};
    EXPECT_EQ(ts::terrain_store_checksum64(a), 0xaf63dc4c8601ec8cULL);
}

TEST(TerrainStoreFormat, OffsetsFollowTileCountAndPayloads) {
    const auto empty = built({});
    ASSERT_EQ(empty.size(), 4096u);
    EXPECT_EQ(std::memcmp(empty.data(), "TMMAP001", 8), 0);
    // Header bytes 24 to 31 hold the data offset and bytes 32 to 39 the total length; with no
    // payload the two agree.
    EXPECT_EQ(ts::load_le(empty.data() + 24, 8), 4096u);
    EXPECT_EQ(ts::load_le(empty.data() + 32, 8), 4096u);
    EXPECT_EQ(built({small_tile(0, 0)}).size(), 4104u);

    // The counts sit around page boundaries. 50 records end at 64 + 50 * 80 = 4064 and fit below
    // 4096, 51 end at 4144 and push the data to 8192, and 204 end at exactly 16384, which must not
    // be rounded up another step.
    const std::pair<int, std::uint64_t> cases[] = {{50, 4096}, {51, 8192}, {204, 16384}};
    for (const auto& [n, data_offset] : cases) {
        std::vector<ts::PendingTile> tiles;
        // Gives each tile its own id, up to (2,3) for k = 203, since duplicates are refused.
        for (int k = 0; k < n; ++k) tiles.push_back(small_tile(k / 100, k % 100));
        const auto bytes = built(std::move(tiles));
        EXPECT_EQ(ts::load_le(bytes.data() + 24, 8), data_offset) << n;
        EXPECT_TRUE(ts::MmapTerrain::from_vec(bytes).has_value()) << n;
    }
    // No multiple of 4096 at or above the largest 64-bit value fits the type, so rounding up must
    // report an error instead of wrapping to 0.
    EXPECT_EQ(ts::align_up(std::numeric_limits<std::uint64_t>::max()).error().display(),
              "terrain store parse error: aligned offset overflows usize");
}

TEST(TerrainStoreFormat, LayoutSortsAndRefusesDuplicates) {
    EXPECT_EQ(built({small_tile(1, 0), small_tile(0, 5)}), built({small_tile(0, 5), small_tile(1, 0)}));
    // The two (3,4) tiles are neither adjacent nor equal, with fills 10 and 7, so the refusal has
    // to come from the id alone.
    EXPECT_EQ(ts::build_store({small_tile(3, 4), small_tile(1, 0), small_tile(3, 4, 7)}).error().display(),
              "duplicate terrain tile (3,4)");
    auto bad = small_tile(0, 0);
    bad.payload.pop_back();
    EXPECT_EQ(ts::build_store({bad}).error().display(),
              "terrain store parse error: tile (0,0) data length must be 8, got 7");
}

TEST(TerrainStoreReader, FixtureStoreFromTileList) {
    const auto bytes = fixture_store();
    // 4096 + 1201 * 1201 * 2 = 2888898: one page for header and index, then two bytes per posting
    // with no padding at the end.
    ASSERT_EQ(bytes.size(), 2888898u);
    EXPECT_EQ(ts::terrain_store_checksum64(bytes), 0x18d20e97efbcf1e6ULL);
    auto store = ts::MmapTerrain::from_vec(bytes);
    ASSERT_TRUE(store.has_value());
    ASSERT_EQ(store->tile_count(), 1u);
    const ts::MmapTile& tile = store->tiles()[0];
    EXPECT_EQ(tile.data_offset, 4096u);
    EXPECT_EQ(tile.data_len, 2884802u);
    // Covers the payload alone, as kept in the index record; the digest above covers the complete
    // store.
    EXPECT_EQ(tile.checksum64, 0xe1c8f102230c283bULL);
    std::size_t nulls = 0;
    for (std::uint64_t k = 0; k < tile.data_len; k += 2) {
        // The cast turns the two loaded bytes back into a signed posting before the comparison.
        nulls += static_cast<std::int16_t>(ts::load_le(bytes.data() + tile.data_offset + k, 2)) == ts::kNullPosting;
    }
    EXPECT_EQ(nulls, 4072u);
    EXPECT_EQ(store->to_bytes(), bytes);
    EXPECT_EQ(store->checksum64(), 0x18d20e97efbcf1e6ULL);

    // Arguments are longitude first, the reverse of a tile id: (7.5, 0.5) below looks for tile
    // (0,7).
    EXPECT_DOUBLE_EQ(store->height_m(6.5, 0.25).value(), 277.0);
    const auto missing = store->height_m(7.5, 0.5);
    ASSERT_FALSE(missing.has_value());
    const auto* m = missing.error().get_if<err::MissingTerrainTile>();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->lat_index, 0);
    EXPECT_EQ(m->lon_index, 7);
    // Puts a missing tile between two equal points and ends on two tile corners, so the outcome of
    // one point must not carry over to the next.
    const std::pair<double, double> points[] = {{6.5, 0.25}, {7.5, 0.5}, {6.5, 0.25}, {6.0, 1.0}, {7.0, 0.0}};
    const auto batch = store->height_batch(points, ts::DtedInterpolation::Bilinear);
    for (std::size_t k = 0; k < std::size(points); ++k) {
        const auto single = store->height_m(points[k].first, points[k].second);
        EXPECT_EQ(batch[k].has_value(), single.has_value()) << k;
        if (single) {
            EXPECT_EQ(*batch[k], *single) << k;
        }
    }
}

TEST(TerrainStoreReader, NullPostingsAreRefusedOrBorrowedFromNeighbours) {
    auto nulls = small_tile(0, 0, ts::kNullPosting);
    auto east = small_tile(0, 1, 42);
    auto store = ts::MmapTerrain::from_vec(built({nulls, east})).value();
    // The postings on the western edge are null and no other tile in the store holds them, so this
    // is an unknown elevation, not a missing tile.
    const auto bilinear = store.height_m(0.5, 0.5);
    ASSERT_FALSE(bilinear.has_value());
    EXPECT_NE(bilinear.error().get_if<err::UnknownTerrainElevation>(), nullptr);
    // The shared edge posting is held by the eastern tile.
    EXPECT_EQ(store.height_m_with_options(ts::DtedInterpolation::NearestPosting, 1.0, 0.0).value(), 42.0);
}

TEST(TerrainStoreReader, RefusesDeparturesFromTheLayout) {
    const auto valid = built({small_tile(0, 0), small_tile(0, 1)});
    const std::uint64_t length = valid.size();
    // Applies one edit to a copy of the valid store, so cases do not affect each other. Where an
    // edit would trip an earlier check, it also repairs that field to reach the intended one.
    auto with = [&](auto edit) {
        auto bytes = valid;
        edit(bytes);
        return parse_failure(bytes);
    };
    auto patch_f64 = [](std::vector<std::uint8_t>& b, std::size_t at, double v) {
        ts::store_le(b.data() + at, std::bit_cast<std::uint64_t>(v), 8);
    };
    EXPECT_EQ(parse_failure(std::vector<std::uint8_t>(63, 0)),
              "terrain store parse error: store has 63 bytes but needs at least 64");
    EXPECT_EQ(with([](auto& b) { b[0] = 'X'; }), "terrain store parse error: missing terrain store magic");
    EXPECT_EQ(with([](auto& b) { b[8] = 2; }), "terrain store version 2 is not supported");
    EXPECT_EQ(with([](auto& b) { b[11] = 1; }), "terrain store parse error: header reserved byte must be zero-filled");
    EXPECT_EQ(with([](auto& b) { b[63] = 1; }), "terrain store parse error: header reserved bytes must be zero-filled");
    EXPECT_EQ(with([](auto& b) { b[10] = 2; }), "terrain store vertical datum tag 2 is not supported");
    // The buffer is longer than the header says. The next case raises the length at byte 32 as
    // well and so gets past this check to the one for trailing bytes.
    EXPECT_EQ(with([](auto& b) { b.push_back(0); }),
              fmt::format("terrain store parse error: header total length {} does not match {}", length, length + 1));
    EXPECT_EQ(with([&](auto& b) {
                  b.push_back(0);
                  ts::store_le(b.data() + 32, length + 1, 8);
              }),
              fmt::format("terrain store parse error: store has trailing bytes: expected length {}, got {}", length,
                          length + 1));
    EXPECT_EQ(with([](auto& b) { b[16] = 65; }), "terrain store parse error: index offset must be 64, got 65");
    EXPECT_EQ(with([](auto& b) { ts::store_le(b.data() + 12, 0xFFFFFFFFu, 4); }),
              "terrain store parse error: tile index extends past store length");
    // The offset 4096 is stored as 00 10, so a low byte of 1 makes it 4097.
    EXPECT_EQ(with([](auto& b) { b[24] = 1; }), "terrain store parse error: data offset must be 4096, got 4097");
    // Two records end at 64 + 2 * 80 = 224, so byte 4000 lies in the gap before the payloads.
    EXPECT_EQ(with([](auto& b) { b[4000] = 1; }), "terrain store parse error: index padding must be zero-filled");
    // Records swapped, each keeping the payload offset of its position.
    EXPECT_EQ(with([](auto& b) {
                  std::swap_ranges(b.begin() + 64, b.begin() + 144, b.begin() + 144);
                  // Puts bytes 16 to 23 of each record, the payload offset, back in place. Both
                  // payloads are equal, so lengths and checksums still match and only the id order
                  // is wrong.
                  std::swap_ranges(b.begin() + 80, b.begin() + 88, b.begin() + 160);
              }),
              "terrain store parse error: tile index records are not strictly sorted");
    EXPECT_EQ(with([](auto& b) { b[64] = 90; }), "terrain tile id (90,0) is outside the coordinate domain");
    EXPECT_EQ(with([](auto& b) { b[72] = 1; }),
              "terrain store parse error: tile (0,0) has invalid dimensions lon_count=1 lat_count=2");
    EXPECT_EQ(with([](auto& b) { b[88] = 9; }), "terrain store parse error: tile (0,0) data length must be 8, got 9");
    // The first payload occupies 4096 to 4103, so this flips one of its bits while the record
    // keeps the old checksum at 64 + 32 = 96.
    EXPECT_EQ(with([](auto& b) { b[4100] ^= 1; }),
              "terrain tile (0,0) checksum expected 0x" +
                  fmt::format("{:x}", ts::load_le(valid.data() + 96, 8)) + " but found 0x" +
                  fmt::format("{:x}", [&] {
                      auto c = valid;
                      c[4100] ^= 1;
                      return ts::terrain_store_checksum64(std::span(c).subspan(4096, 8));
                  }()));
    // Tile (0,0) ends at latitude 1.0; 2.0 is finite but not an edge of it.
    EXPECT_EQ(with([&](auto& b) { patch_f64(b, 64 + 56, 2.0); }),
              "terrain tile (0,0) max_latitude_deg is not an edge of that one-degree tile");
    EXPECT_EQ(with([&](auto& b) { patch_f64(b, 64 + 48, std::nan("")); }),
              "terrain store parse error: tile (0,0) min_longitude_deg is not finite");
    // Each record has a datum tag of its own at byte 72, besides the header's at byte 10.
    EXPECT_EQ(with([](auto& b) { b[64 + 72] = 3; }), "terrain store vertical datum tag 3 is not supported");
    EXPECT_EQ(with([](auto& b) { b[64 + 79] = 1; }),
              "terrain store parse error: tile index reserved bytes must be zero-filled");
    EXPECT_EQ(with([](auto& b) { b[4200] = 1; }), "terrain store parse error: tile padding must be zero-filled");

    auto cut = built({});
    // Cuts an empty store inside its padding, which runs from 64 to 4096. The stored length is
    // lowered too, or the length check would refuse the store first.
    cut.resize(2000);
    ts::store_le(cut.data() + 32, 2000, 8);
    EXPECT_EQ(parse_failure(cut), "terrain store parse error: index padding range is out of bounds");
}

TEST(TerrainStoreReader, ProvenanceAndVerification) {
    TempDir dir;
    auto bytes = fixture_store();
    const std::uint64_t good = ts::terrain_store_checksum64(bytes);
    const fs::path path = dir.path / "store.tmmap";
    write_file(path, bytes);

    // The digest is wrong on purpose, yet opening succeeds and checksum64() reports it: an
    // attested digest is taken on the caller's word until verify() compares it.
    auto attested = ts::MmapTerrain::from_path_attested(path, good ^ 1).value();
    EXPECT_EQ(attested.digest_provenance(), ts::DigestProvenance::Attested);
    EXPECT_EQ(attested.checksum64(), good ^ 1);
    EXPECT_EQ(attested.verify().error().display(),
              fmt::format("attested terrain store checksum expected 0x{:x} but found 0x{:x}", good ^ 1, good));
    // A failed verify() leaves the provenance as it was; the matching digest below moves it to
    // Verified.
    EXPECT_EQ(attested.digest_provenance(), ts::DigestProvenance::Attested);
    auto right = ts::MmapTerrain::from_path_attested(path, good).value();
    ASSERT_TRUE(right.verify().has_value());
    EXPECT_EQ(right.digest_provenance(), ts::DigestProvenance::Verified);
    EXPECT_EQ(right.checksum64(), good);

    // Byte 5096 lies in the payload, so the checksum in the tile's record no longer holds. The
    // file is rewritten in place, and the stores opened from it above are not read after this.
    bytes[4096 + 1000] ^= 0x40;
    write_file(path, bytes);
    EXPECT_TRUE(std::holds_alternative<ts::store_error::Checksum>(ts::MmapTerrain::from_vec(bytes).error().value));
    EXPECT_TRUE(std::holds_alternative<ts::store_error::Checksum>(ts::MmapTerrain::from_path(path).error().value));
    // Opening with an attested digest lets the damaged payload through; verify() then reports it.
    auto corrupt = ts::MmapTerrain::from_path_attested(path, 0).value();
    EXPECT_TRUE(std::holds_alternative<ts::store_error::Checksum>(corrupt.verify().error().value));
    // Serialising again records the payload's own checksum.
    EXPECT_TRUE(ts::MmapTerrain::from_vec(corrupt.to_bytes()).has_value());

    EXPECT_TRUE(std::holds_alternative<ts::store_error::Io>(
        ts::MmapTerrain::from_path(dir.path / "absent.tmmap").error().value));
}

TEST(TerrainStoreBuilder, TreeWalk) {
    TempDir dir;
    // The fixture's ".dt1" name is not collected.
    EXPECT_EQ(ts::dted_tree_to_mmap_store(dted_fixture().parent_path()).value(), built({}));

    fs::create_directories(dir.path / "tree" / "sub");
    fs::create_symlink(dted_fixture(), dir.path / "tree" / "sub" / "n00_e006_1arc_v3.dt2");
    // Points back at an ancestor. Following it would meet tile (0,6) again and be refused as a
    // duplicate, or never end.
    fs::create_directory_symlink(dir.path / "tree", dir.path / "tree" / "sub" / "loop");
    // The upper-case extension is not collected either, or this second link to the same tile would
    // be a duplicate.
    fs::create_symlink(dted_fixture(), dir.path / "tree" / "upper.DT2");
    EXPECT_EQ(ts::dted_tree_to_mmap_store(dir.path / "tree").value(), fixture_store());

    // The link's name holds no coordinates, so the id in the error comes from the file's contents.
    fs::create_symlink(dted_fixture(), dir.path / "tree" / "again.dt2");
    EXPECT_EQ(ts::dted_tree_to_mmap_store(dir.path / "tree").error().display(), "duplicate terrain tile (0,6)");
    fs::remove(dir.path / "tree" / "again.dt2");

    // A broken link fails the whole walk, even though its name lacks the .dt2 ending.
    fs::create_symlink(dir.path / "nowhere", dir.path / "tree" / "sub" / "dangling");
    EXPECT_TRUE(std::holds_alternative<ts::store_error::Io>(ts::dted_tree_to_mmap_store(dir.path / "tree").error().value));
}

TEST(TerrainStoreBuilder, TileListChecksTileIds) {
    const ts::DtedTileListEntry wrong[] = {{dted_fixture(), {1, 6}}};
    const auto e = ts::dted_tile_list_to_mmap_store(wrong).error();
    EXPECT_EQ(e.display(), dted_fixture().string() + " tile id expected (1,6) but DTED origin is (0,6)");
    // An absent tile file gives a Tile error, whereas a failing tree walk or output path gives Io.
    const ts::DtedTileListEntry missing[] = {{"/nonexistent/x.dt2", {0, 6}}};
    EXPECT_TRUE(std::holds_alternative<ts::store_error::Tile>(ts::dted_tile_list_to_mmap_store(missing).error().value));
    EXPECT_EQ(ts::dted_tile_list_to_mmap_store({}).value(), built({}));
}

TEST(TerrainStoreBuilder, WriteReplacesTheFileAndKeepsMappedStoresAlive) {
    TempDir dir;
    const fs::path out = dir.path / "store.tmmap";
    const ts::DtedTileListEntry entries[] = {{dted_fixture(), {0, 6}}};
    ASSERT_TRUE(ts::write_dted_tile_list_to_mmap_store(entries, out).has_value());
    // Stays open across the rewrites below. The writer therefore has to put a new file in place of
    // the old one: truncating it would leave most of this mapping without backing.
    auto live = ts::MmapTerrain::from_path(out).value();
    // Rewriting with the empty store must not disturb the mapped old file.
    ASSERT_TRUE(ts::write_dted_tree_to_mmap_store(dir.path / "no_tiles_here", out).error().display().size() > 0);
    fs::create_directory(dir.path / "empty");
    ASSERT_TRUE(ts::write_dted_tree_to_mmap_store(dir.path / "empty", out).has_value());
    EXPECT_EQ(fs::file_size(out), 4096u);
    EXPECT_DOUBLE_EQ(live.height_m(6.5, 0.25).value(), 277.0);

    // A failed write leaves the target and the directory as they were.
    fs::create_directory(dir.path / "occupied");
    // A directory occupies the target path, so the store cannot be put in place; the error must
    // name that target, not a temporary file.
    const auto failed = ts::write_dted_tile_list_to_mmap_store(entries, dir.path / "occupied");
    ASSERT_FALSE(failed.has_value());
    const auto* io = std::get_if<ts::store_error::Io>(&failed.error().value);
    ASSERT_NE(io, nullptr);
    EXPECT_EQ(io->path, (dir.path / "occupied").string());
    EXPECT_TRUE(fs::is_directory(dir.path / "occupied"));
    std::size_t entries_left = std::distance(fs::directory_iterator(dir.path), fs::directory_iterator());
    EXPECT_EQ(entries_left, 3u);  // store.tmmap, empty, occupied: no temporary left
    const auto absent_dir = ts::write_dted_tile_list_to_mmap_store(entries, dir.path / "no" / "store.tmmap");
    ASSERT_FALSE(absent_dir.has_value());
    EXPECT_EQ(std::get<ts::store_error::Io>(absent_dir.error().value).path, (dir.path / "no" / "store.tmmap").string());
}

TEST(TerrainStoreReader, RowsIntoMatchSinglePointLookups) {
    auto store = ts::MmapTerrain::from_vec(fixture_store()).value();
    std::vector<double> points;
    std::uint64_t state = 12345;
    auto next = [&] {
        // A linear congruential step that wraps modulo 2^64; the fixed seed gives the same points
        // in each run.
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        // Keeps the top 53 bits and divides by 2^53, which gives an exact double in [0, 1).
        return static_cast<double>(state >> 11) / 9007199254740992.0;
    };
    for (int k = 0; k < 4000; ++k) {
        // Random positions, posting nodes and their neighbours, tile edges,
        // positions outside the tile and invalid ones.
        double lon = 6.0 + next();
        double lat = next();
        if (k % 5 == 1) lon = 6.0 + std::floor(next() * 1201.0) / 1200.0;
        // One representable step above a node; for node 1200 that is just over 1.0 and so outside
        // the tile.
        if (k % 5 == 2) lat = std::nextafter(std::floor(next() * 1201.0) / 1200.0, 2.0);
        // Later lines override earlier ones: k = 31 matches the node, 7.0 and 7.5 rules and ends
        // with longitude 7.5.
        if (k % 7 == 3) lon = 7.0;
        if (k % 11 == 4) lat = 1.0;
        if (k % 13 == 5) lon = 7.5;
        if (k % 17 == 6) lat = std::nan("");
        points.push_back(lon);
        points.push_back(lat);
    }
    for (const auto interpolation : {ts::DtedInterpolation::Bilinear, ts::DtedInterpolation::NearestPosting}) {
        std::vector<double> out(points.size() / 2, -1.0);
        std::vector<std::size_t> refused;
        // Rows are pairs in one flat array, 2 doubles from row to row and 1 from longitude to
        // latitude. The callback returns true to go on, so it collects the refusals of the whole
        // run.
        store.height_rows_into({points.data(), 2, 1, out.size()}, interpolation, out.data(),
                               [&](std::size_t row, err::Error) {
                                   refused.push_back(row);
                                   return true;
                               });
        std::size_t next_refused = 0;
        for (std::size_t r = 0; r < out.size(); ++r) {
            const auto single = store.height_m_with_options(interpolation, points[2 * r], points[2 * r + 1]);
            if (single) {
                // Compares bit patterns, so even a rounding difference or a changed sign of zero
                // fails.
                EXPECT_EQ(std::bit_cast<std::uint64_t>(out[r]), std::bit_cast<std::uint64_t>(*single)) << r;
            } else {
                ASSERT_LT(next_refused, refused.size());
                // Refusals must arrive in ascending row order, one for each row the single lookup
                // refuses; the check after the loop catches surplus ones.
                EXPECT_EQ(refused[next_refused++], r);
            }
        }
        EXPECT_EQ(next_refused, refused.size());
    }
}
