/*
 * Checks a store's bytes strictly, then answers height queries straight from them through the tile
 * records it kept. A store comes in by open, from a vector or a mapped file, and parse_store must
 * accept it before a MmapTerrain exists; bilinear_in_place relies on that when it indexes payloads
 * without a bounds check. Single lookups search the candidate tiles, while batches go through
 * batch_point and carry a memo of a containing tile from point to point. Orthometric and
 * ellipsoidal results are built on the same plain height. With a claimed checksum, hashing is left
 * to check and verify.
 */
#include "terrain_store/mmap_terrain.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include <fmt/format.h>

#include "interrupt/interrupt.hpp"

namespace veldrian_core::terrain_store {

namespace {

using terrain::TerrainTileId;

std::unexpected<TerrainStoreError> fail(std::string reason) { return std::unexpected(parse_error(std::move(reason))); }

// Zero-filled range [start, end) of the store, named `what` in refusals.
std::expected<void, TerrainStoreError> ensure_zero(std::span<const std::uint8_t> bytes, std::uint64_t start,
                                                   std::uint64_t end, std::string_view what) {
    // Comes before the iterators are formed, since they may not leave the span. An empty range,
    // start equal to end, passes both this and the scan.
    if (start > end || end > bytes.size()) return fail(fmt::format("{} range is out of bounds", what));
    const auto first = bytes.begin() + static_cast<std::ptrdiff_t>(start);
    const auto last = bytes.begin() + static_cast<std::ptrdiff_t>(end);
    if (std::any_of(first, last, [](std::uint8_t b) { return b != 0; })) {
        return fail(fmt::format("{} must be zero-filled", what));
    }
    return {};
}

double load_f64(const std::uint8_t* p) { return std::bit_cast<double>(load_le(p, 8)); }

// Floors toward minus infinity, so -106.5 gives -107, the index of the tile's lower edge, where a
// plain cast would give -106. Values beyond the int32 range are held at its ends, because casting
// them would be undefined.
std::int32_t saturating_floor(double v) {
    const double f = std::floor(v);
    if (f >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    if (f <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(f);
}

std::string io_text(const std::filesystem::path& path) { return path.string(); }

// Puts a plain height into the orthometric type and passes an error on unchanged.
std::expected<OrthometricHeightM, error::Error> typed(std::expected<double, error::Error> height) {
    if (!height) return std::unexpected(std::move(height.error()));
    return OrthometricHeightM{*height};
}

}  // namespace

std::expected<ParsedStore, TerrainStoreError> parse_store(std::span<const std::uint8_t> bytes,
                                                          bool skip_tile_checksums) {
    const std::uint64_t size = bytes.size();
    // The fixed header reads below rely on these 64 bytes being there.
    if (size < kHeaderBytes) return fail(fmt::format("store has {} bytes but needs at least {}", size, kHeaderBytes));
    const std::uint8_t* h = bytes.data();
    if (std::memcmp(h, kMagic, 8) != 0) return fail("missing terrain store magic");
    const auto version = static_cast<std::uint16_t>(load_le(h + 8, 2));
    // Tested ahead of the other fields, so a store with another version number is reported as that
    // and not as a layout error.
    if (version != kFormatVersion) return std::unexpected(TerrainStoreError{store_error::UnsupportedVersion{version}});
    if (auto ok = ensure_zero(bytes, 11, 12, "header reserved byte"); !ok) return std::unexpected(ok.error());
    if (auto ok = ensure_zero(bytes, 40, 64, "header reserved bytes"); !ok) return std::unexpected(ok.error());
    if (h[10] != kVerticalDatumEgm96) return std::unexpected(TerrainStoreError{store_error::UnsupportedDatum{h[10]}});
    const std::uint64_t total = load_le(h + 32, 8);
    // A truncated or extended file is caught here, before the index is read.
    if (total != size) return fail(fmt::format("header total length {} does not match {}", total, size));
    const std::uint64_t index_offset = load_le(h + 16, 8);
    if (index_offset != kHeaderBytes) {
        return fail(fmt::format("index offset must be {}, got {}", kHeaderBytes, index_offset));
    }
    const std::uint64_t n = load_le(h + 12, 4);
    const std::uint64_t index_end = kHeaderBytes + kIndexRecordBytes * n;  // n < 2^32: no overflow
    // Bounds the tile count by the real size: a count of 1000 needs 80064 bytes. It also keeps the
    // reservations below in proportion to the input.
    if (size < index_end) return fail("tile index extends past store length");
    auto data_offset = align_up(index_end);
    if (!data_offset) return std::unexpected(data_offset.error());
    const std::uint64_t stated_data_offset = load_le(h + 24, 8);
    // The offset is recomputed from the tile count and must match; the parser goes on with its own
    // value, not the stated one.
    if (stated_data_offset != *data_offset) {
        return fail(fmt::format("data offset must be {}, got {}", *data_offset, stated_data_offset));
    }
    if (auto ok = ensure_zero(bytes, index_end, *data_offset, "index padding"); !ok) return std::unexpected(ok.error());

    // Sized only now that the index is known to lie inside the bytes.
    ParsedStore out;
    out.tiles.reserve(n);
    out.tile_ids.reserve(n);
    out.by_id.reserve(n);
    // End of the bytes accounted for so far. Each tile must begin at the next boundary after it,
    // which leaves no room for gaps or overlaps between payloads.
    std::uint64_t cursor = *data_offset;
    for (std::uint64_t k = 0; k < n; ++k) {
        const std::uint8_t* r = h + kHeaderBytes + kIndexRecordBytes * k;
        MmapTile t;
        t.lat_index = static_cast<std::int32_t>(static_cast<std::uint32_t>(load_le(r, 4)));
        t.lon_index = static_cast<std::int32_t>(static_cast<std::uint32_t>(load_le(r + 4, 4)));
        // An id is the south-west corner of a one-degree cell, so the last valid values are 89 and
        // 179, whose upper edges lie at 90 and 180.
        if (t.lat_index < -90 || t.lat_index > 89 || t.lon_index < -180 || t.lon_index > 179) {
            return std::unexpected(TerrainStoreError{store_error::TileIdOutOfRange{t.lat_index, t.lon_index}});
        }
        if (!out.tiles.empty()) {
            const MmapTile& prev = out.tiles.back();
            // Strictly greater also rules out duplicates, so each id added to by_id below is new.
            if (std::pair(t.lat_index, t.lon_index) <= std::pair(prev.lat_index, prev.lon_index)) {
                return fail("tile index records are not strictly sorted");
            }
        }
        t.lon_count = static_cast<std::uint32_t>(load_le(r + 8, 4));
        t.lat_count = static_cast<std::uint32_t>(load_le(r + 12, 4));
        // Interpolation divides an axis into count - 1 cells, so one posting would leave no cell
        // and a count of zero would wrap around.
        if (t.lon_count < 2 || t.lat_count < 2) {
            return fail(fmt::format("tile ({},{}) has invalid dimensions lon_count={} lat_count={}", t.lat_index,
                                    t.lon_index, t.lon_count, t.lat_count));
        }
        const std::uint64_t product = std::uint64_t{t.lon_count} * t.lat_count;
        // Below 2^63 the doubling to a byte length fits in 64 bits, so the comparison with
        // data_len is exact.
        if (product >= (std::uint64_t{1} << 63)) {
            return fail(fmt::format("tile ({},{}) data length overflows usize", t.lat_index, t.lon_index));
        }
        t.data_offset = load_le(r + 16, 8);
        t.data_len = load_le(r + 24, 8);
        t.checksum64 = load_le(r + 32, 8);
        if (t.data_len != 2 * product) {
            return fail(fmt::format("tile ({},{}) data length must be {}, got {}", t.lat_index, t.lon_index,
                                    2 * product, t.data_len));
        }
        auto expected_offset = align_up(cursor);
        if (!expected_offset) return std::unexpected(expected_offset.error());
        // The gap is scanned before the stated offset is compared. After a tile ending at 33378 it
        // covers 33378 up to 36864; if the store ends inside that gap, the range is refused as out
        // of bounds.
        if (auto ok = ensure_zero(bytes, cursor, *expected_offset, "tile padding"); !ok) {
            return std::unexpected(ok.error());
        }
        if (t.data_offset != *expected_offset) {
            return fail(fmt::format("tile ({},{}) data offset must be {}, got {}", t.lat_index, t.lon_index,
                                    *expected_offset, t.data_offset));
        }
        // Ensures that the sum below cannot wrap to a small value and slip past the size check.
        if (t.data_len > std::numeric_limits<std::uint64_t>::max() - t.data_offset) {
            return fail(fmt::format("tile ({},{}) data end overflows usize", t.lat_index, t.lon_index));
        }
        const std::uint64_t end = t.data_offset + t.data_len;
        if (end > size) return fail(fmt::format("tile ({},{}) data extends past store length", t.lat_index, t.lon_index));
        // The range was checked just above, as subspan requires. Hashing reads each payload in
        // full, the costly part of opening a large store, and is skipped when the caller brings a
        // checksum for the whole.
        if (!skip_tile_checksums) {
            const std::uint64_t found = terrain_store_checksum64(bytes.subspan(t.data_offset, t.data_len));
            if (found != t.checksum64) {
                return std::unexpected(
                    TerrainStoreError{store_error::Checksum{t.lat_index, t.lon_index, t.checksum64, found}});
            }
        }
        t.min_latitude_deg = load_f64(r + 40);
        t.min_longitude_deg = load_f64(r + 48);
        t.max_latitude_deg = load_f64(r + 56);
        t.max_longitude_deg = load_f64(r + 64);
        const std::pair<const char*, std::pair<double, double>> bounds[4] = {
            {"min_latitude_deg", {t.min_latitude_deg, double(t.lat_index)}},
            {"min_longitude_deg", {t.min_longitude_deg, double(t.lon_index)}},
            {"max_latitude_deg", {t.max_latitude_deg, double(t.lat_index) + 1.0}},
            {"max_longitude_deg", {t.max_longitude_deg, double(t.lon_index) + 1.0}},
        };
        // The finite test goes first, so a NaN or infinity gets its own message. The equality can
        // be exact because whole degrees are exact in a double: tile (36,-107) must state 36,
        // -107, 37 and -106. height_rows_into relies on these edges to recognise the memo's tile.
        for (const auto& [field, values] : bounds) {
            if (!std::isfinite(values.first)) {
                return fail(fmt::format("tile ({},{}) {} is not finite", t.lat_index, t.lon_index, field));
            }
            if (values.first != values.second) {
                return std::unexpected(
                    TerrainStoreError{store_error::TileBoundsMismatch{t.lat_index, t.lon_index, field}});
            }
        }
        if (r[72] != kVerticalDatumEgm96) return std::unexpected(TerrainStoreError{store_error::UnsupportedDatum{r[72]}});
        const std::uint64_t record_start = kHeaderBytes + kIndexRecordBytes * k;
        if (auto ok = ensure_zero(bytes, record_start + 73, record_start + 80, "tile index reserved bytes"); !ok) {
            return std::unexpected(ok.error());
        }
        const TerrainTileId id{t.lat_index, t.lon_index};
        // The map holds the position in tiles, so the size must be taken before the push below.
        out.by_id.emplace(id, out.tiles.size());
        out.tiles.push_back(t);
        out.tile_ids.push_back(id);
        cursor = end;
    }
    // With no tiles the cursor is still at the data offset, so an empty store must be exactly 4096
    // bytes long.
    if (cursor != size) return fail(fmt::format("store has trailing bytes: expected length {}, got {}", cursor, size));
    return out;
}

std::expected<MmapTerrain, TerrainStoreError> MmapTerrain::open(artifact_bytes::ArtifactBytes backing,
                                                                std::optional<std::uint64_t> claim) {
    // A claim skips the tile hashes but none of the structural checks, so offsets and lengths are
    // verified either way.
    auto parsed = parse_store(backing.bytes(), claim.has_value());
    if (!parsed) return std::unexpected(std::move(parsed.error()));
    // The parsed records hold offsets rather than pointers, so moving the backing after the parse
    // leaves them valid.
    return MmapTerrain(std::move(backing), std::move(*parsed), claim);
}

std::expected<MmapTerrain, TerrainStoreError> MmapTerrain::from_vec(std::vector<std::uint8_t> bytes) {
    return open(artifact_bytes::ArtifactBytes::owned(std::move(bytes)), std::nullopt);
}

namespace {
// Turns a failure to map the file into an Io error that carries the path.
std::expected<artifact_bytes::ArtifactBytes, TerrainStoreError> map_store(const std::filesystem::path& path) {
    auto mapped = artifact_bytes::map_file_read_only(path);
    if (!mapped) return std::unexpected(TerrainStoreError{store_error::Io{io_text(path), mapped.error().message()}});
    return std::move(*mapped);
}
}  // namespace

std::expected<MmapTerrain, TerrainStoreError> MmapTerrain::from_path(const std::filesystem::path& path) {
    auto mapped = map_store(path);
    if (!mapped) return std::unexpected(std::move(mapped.error()));
    return open(std::move(*mapped), std::nullopt);
}

// The claim is kept but not compared here; a wrong one shows up when check or verify runs.
std::expected<MmapTerrain, TerrainStoreError> MmapTerrain::from_path_attested(const std::filesystem::path& path,
                                                                              std::uint64_t claimed_checksum64) {
    auto mapped = map_store(path);
    if (!mapped) return std::unexpected(std::move(mapped.error()));
    return open(std::move(*mapped), claimed_checksum64);
}

std::expected<void, TerrainStoreError> MmapTerrain::check() const {
    // Parses the bytes again with the tile hashes switched on, whatever open skipped; the result
    // is used only for its error.
    auto parsed = parse_store(backing_.bytes(), false);
    if (!parsed) return std::unexpected(std::move(parsed.error()));
    // The tile hashes cover the payloads alone, while the claim is for the whole store, header,
    // index and padding included, so it needs a pass of its own.
    if (claim_) {
        const std::uint64_t found = terrain_store_checksum64(backing_.bytes());
        if (found != *claim_) {
            return std::unexpected(TerrainStoreError{store_error::AttestedChecksumMismatch{*claim_, found}});
        }
    }
    return {};
}

std::expected<void, TerrainStoreError> MmapTerrain::verify() {
    auto ok = check();
    // Marked only after a full check has succeeded; a failure returns the error and leaves the
    // mark as it was.
    if (ok) mark_verified();
    return ok;
}

// A claim is returned as it was given, without reading the store; otherwise each call hashes all
// the bytes again.
std::uint64_t MmapTerrain::checksum64() const { return claim_ ? *claim_ : terrain_store_checksum64(backing_.bytes()); }

// Rebuilds the store from its tiles by the same layout step that writes new ones. Payloads are
// copied, and their checksums are computed afresh rather than taken from the index.
std::vector<std::uint8_t> MmapTerrain::to_bytes() const {
    std::vector<PendingTile> pending;
    pending.reserve(parsed_.tiles.size());
    const auto bytes = backing_.bytes();
    for (const MmapTile& t : parsed_.tiles) {
        // A full-size tile takes milliseconds to copy.
        interrupt::poll();
        const auto payload = bytes.subspan(t.data_offset, t.data_len);
        pending.push_back(PendingTile{{payload.begin(), payload.end()},
                                      t.min_latitude_deg,
                                      t.min_longitude_deg,
                                      t.max_latitude_deg,
                                      t.max_longitude_deg,
                                      t.lat_index,
                                      t.lon_index,
                                      t.lon_count,
                                      t.lat_count});
    }
    // The reader accepted exactly what the layout step writes.
    return std::move(*build_store(std::move(pending)));
}

// Null when the store has no such tile. The pointer leads into parsed_.tiles and is good as long
// as that vector is left alone.
const MmapTile* MmapTerrain::find_tile(TerrainTileId id) const {
    const auto it = parsed_.by_id.find(id);
    return it == parsed_.by_id.end() ? nullptr : &parsed_.tiles[it->second];
}

std::expected<double, error::Error> MmapTerrain::height_m(double longitude, double latitude) const {
    return height_m_with_options(DtedInterpolation::Bilinear, longitude, latitude);
}

std::expected<double, error::Error> MmapTerrain::height_m_with_options(DtedInterpolation interpolation,
                                                                       double longitude, double latitude) const {
    // Done before the search, because the floors and cell fractions further down assume a usable
    // position. batch_point makes the same check for itself.
    if (auto ok = terrain::validate_lookup_coordinates(longitude, latitude); !ok) return std::unexpected(ok.error());
    return height_from_candidates(interpolation, longitude, latitude).height;
}

MmapTerrain::Search MmapTerrain::height_from_candidates(DtedInterpolation interpolation, double longitude,
                                                        double latitude) const {
    terrain::CandidateSearch search;
    // Without tiles the search is skipped, its height stays empty, and the position is refused
    // below.
    if (!parsed_.tiles.empty()) {
        // Returns nothing when the store lacks the tile or the tile does not contain the position;
        // otherwise it returns the tile's result, which may itself be an error.
        auto visit = [&](const TerrainTileId& id) -> std::optional<terrain::CandidateVisit> {
            const MmapTile* tile = find_tile(id);
            if (tile == nullptr) return std::nullopt;
            const MmapTileView v = view(*tile);
            if (!v.contains(longitude, latitude)) return std::nullopt;
            return terrain::CandidateVisit{true, terrain::height_from_tile(v, interpolation, longitude, latitude)};
        };
        auto neighbours = [&](const TerrainTileId& id, std::size_t i, std::size_t j) {
            return nearest_from_edge_neighbours(id, i, j);
        };
        search = terrain::search_candidates(interpolation, longitude, latitude, visit, neighbours);
    }
    // Unlike a DTED tree, a store refuses a position none of its tiles covers.
    if (!search.height) {
        // Names the tile by its floors, latitude first: longitude -106.5 and latitude 36.5 report
        // tile (36,-107).
        search.height = std::unexpected(
            error::Error(error::MissingTerrainTile{saturating_floor(latitude), saturating_floor(longitude)}));
    }
    // The containing tile travels with the height so that batch_point can keep it as its memo.
    return Search{std::move(*search.height), search.first_containing};
}

// Looks for a value for posting (i, j) of tile `id` in the neighbours that share it on an edge.
// The first one holding a non-null posting at the same place wins, so the order of
// edge_neighbour_grids decides; nothing is returned when none has one.
std::optional<double> MmapTerrain::nearest_from_edge_neighbours(TerrainTileId id, std::size_t i, std::size_t j) const {
    const MmapTile* own = find_tile(id);
    if (own == nullptr) return std::nullopt;
    const std::size_t lon_count = own->lon_count;
    const std::size_t lat_count = own->lat_count;
    for (const TerrainTileId& n : terrain::edge_neighbour_grids(id, lon_count, lat_count, i, j)) {
        const MmapTile* m = find_tile(n);
        if (m == nullptr) continue;
        // Neighbours may have other posting counts, so the index is carried over for each axis by
        // the tile offset and both counts. Where either axis has no coincident posting, the
        // neighbour is passed over.
        const auto mi = terrain::coincident_index(std::int64_t{id.lon_index} - n.lon_index, lon_count, m->lon_count, i);
        const auto mj = terrain::coincident_index(std::int64_t{id.lat_index} - n.lat_index, lat_count, m->lat_count, j);
        if (!mi || !mj) continue;
        if (auto value = view(*m).posting(*mi, *mj)) return static_cast<double>(*value);
    }
    return std::nullopt;
}

// Gives one point's height, trying the memo's tile before a full search. The memo belongs to the
// caller, starts empty and should be kept to one store, since it names a tile by id alone.
std::expected<double, error::Error> MmapTerrain::batch_point(DtedInterpolation interpolation, double longitude,
                                                             double latitude, std::optional<TerrainTileId>& memo) const {
    if (auto ok = terrain::validate_lookup_coordinates(longitude, latitude); !ok) return std::unexpected(ok.error());
    // Both floors must equal the memo's id. With memo (36,-107), longitude -106.5 and latitude
    // 36.2 qualify; longitude -106.0 floors to -106 and takes the full search, as a shared edge
    // may concern more than one tile.
    if (memo && !parsed_.tiles.empty() && memo->lat_index == saturating_floor(latitude) &&
        memo->lon_index == saturating_floor(longitude)) {
        if (const MmapTile* tile = find_tile(*memo)) {
            const MmapTileView v = view(*tile);
            if (v.contains(longitude, latitude)) {
                auto height = terrain::height_from_tile(v, interpolation, longitude, latitude);
                // An unknown elevation is not final here: the full search below can still consult
                // other tiles. Other errors are returned as they are.
                if (height || !height.error().get_if<error::UnknownTerrainElevation>()) return height;
            }
        }
    }
    Search search = height_from_candidates(interpolation, longitude, latitude);
    // Replaced after each full search, even by nothing, so a position outside the tiles clears the
    // memo.
    memo = search.first_containing;
    return std::move(search.height);
}

namespace {

// Rows between polls of the caller's interrupt check: the fast path looks a
// row up in tens of nanoseconds, the search of the tiles in microseconds.
constexpr std::size_t kRowsPerPoll = 4096;

// The bilinear evaluation of `terrain::height_from_tile` over a mapped tile,
// operation for operation, without building a result per posting; none when
// a weighted posting is null (the caller then takes the general path).
std::optional<double> bilinear_in_place(const MmapTile& t, const std::uint8_t* base, double longitude,
                                        double latitude) {
    // Takes the number of cells, one less than the postings: 121 postings make 120 cells.
    const terrain::InTileFraction x = terrain::in_tile_cell_fraction(t.lon_count - 1, longitude, t.min_longitude_deg);
    const terrain::InTileFraction y = terrain::in_tile_cell_fraction(t.lat_count - 1, latitude, t.min_latitude_deg);
    const std::size_t i = static_cast<std::size_t>(x.floor_index);
    const std::size_t j = static_cast<std::size_t>(y.floor_index);
    const double fx = x.fraction;
    const double fy = y.fraction;
    // In the order (i, j), (i, j+1), (i+1, j), (i+1, j+1), which `offsets` below must match. With
    // fx = 0.25 and fy = 0.5 the weights are 0.375, 0.375, 0.125 and 0.125, adding up to 1.
    const double weights[4] = {(1.0 - fx) * (1.0 - fy), (1.0 - fx) * fy, fx * (1.0 - fy), fx * fy};
    // Postings run along latitude within a longitude column, so a step in i skips lat_count
    // postings and a step in j skips one, at two bytes each.
    const std::uint8_t* cell = base + t.data_offset + 2 * (i * t.lat_count + j);
    const std::size_t offsets[4] = {0, 2, 2 * std::size_t{t.lat_count}, 2 * std::size_t{t.lat_count} + 2};
    double sum = 0.0;
    for (int k = 0; k < 4; ++k) {
        // A corner without weight is not read, so a null there does not send the point to the
        // general path. On a grid line, where fx or fy is 0, this drops at least two of the four
        // corners.
        if (weights[k] == 0.0) continue;
        const std::uint8_t* w = cell + offsets[k];
        // Assembled byte by byte, so neither the machine's byte order nor alignment matters. Bytes
        // 0x01 0x80 make 0x8001, which is -32767, the null posting.
        const auto value = static_cast<std::int16_t>(static_cast<std::uint16_t>(w[0] | (w[1] << 8)));
        if (value == kNullPosting) return std::nullopt;
        sum += weights[k] * static_cast<double>(value);
    }
    return sum;
}

}  // namespace

// Writes one height per row into `out`, which needs room for rows.rows values. A row without a
// height goes to `refused` with its error, and this loop leaves its place in `out` untouched.
void MmapTerrain::height_rows_into(const LonLatRows& rows, DtedInterpolation interpolation, double* out,
                                   const RefusedRow& refused) const {
    std::optional<TerrainTileId> memo;
    // The memo's tile, looked up once per full search rather than per point.
    const MmapTile* memo_tile = nullptr;
    const std::uint8_t* base = backing_.bytes().data();
    const bool bilinear = interpolation == DtedInterpolation::Bilinear;
    for (std::size_t r = 0; r < rows.rows; ++r) {
        // Row 0 polls as well, so even a short batch runs the check once.
        if (r % kRowsPerPoll == 0) interrupt::poll();
        const double longitude = rows.longitude(r);
        const double latitude = rows.latitude(r);
        // The batch memo path for a valid position inside the memo tile.
        // The tile's bounds are its whole-degree edges, so this is "the floors
        // of the position are the memo's id", the range check included.
        if (bilinear && memo_tile != nullptr && std::fabs(longitude) <= 180.0 && std::fabs(latitude) <= 90.0 &&
            latitude >= memo_tile->min_latitude_deg && latitude < memo_tile->max_latitude_deg &&
            longitude >= memo_tile->min_longitude_deg && longitude < memo_tile->max_longitude_deg) {
            // The upper edges are excluded above, so a point on them goes to the full search. A
            // NaN fails the comparisons and reaches the validation in batch_point, and a null
            // among the weighted corners also falls through to there.
            if (const std::optional<double> h = bilinear_in_place(*memo_tile, base, longitude, latitude)) {
                out[r] = *h;
                continue;
            }
        }
        auto height = batch_point(interpolation, longitude, latitude, memo);
        // batch_point may have changed or cleared the memo, so the pointer is renewed each time;
        // an old one would evaluate later rows against a tile that is no longer the memo's.
        memo_tile = memo ? find_tile(*memo) : nullptr;
        if (height) {
            out[r] = *height;
        } else if (!refused(r, std::move(height.error()))) {
            // A false answer from `refused` ends the batch, leaving the remaining rows unwritten;
            // a true one carries on with the next row.
            return;
        }
    }
}

std::expected<OrthometricHeightM, error::Error> MmapTerrain::orthometric_height_m(double longitude,
                                                                                double latitude) const {
    return orthometric_height_m_with_options(DtedInterpolation::Bilinear, longitude, latitude);
}

std::expected<OrthometricHeightM, error::Error> MmapTerrain::orthometric_height_m_with_options(
    DtedInterpolation interpolation, double longitude, double latitude) const {
    return typed(height_m_with_options(interpolation, longitude, latitude));
}

std::vector<std::expected<OrthometricHeightM, error::Error>> MmapTerrain::orthometric_height_batch(
    std::span<const std::pair<double, double>> points, DtedInterpolation interpolation) const {
    std::vector<std::expected<OrthometricHeightM, error::Error>> out;
    out.reserve(points.size());
    // One memo serves the whole batch, so points grouped by tile avoid most searches. Results keep
    // the order of the input, and a failed point holds its error without stopping the others.
    std::optional<TerrainTileId> memo;
    for (const auto& [longitude, latitude] : points) {
        out.push_back(typed(batch_point(interpolation, longitude, latitude, memo)));
    }
    return out;
}

std::expected<EllipsoidalHeightM, TerrainDatumError> MmapTerrain::ellipsoidal_height_m(double longitude,
                                                                                     double latitude) const {
    // The null tier selects the compiled one-degree geoid grid.
    return ellipsoidal_height_m_with_model(DtedInterpolation::Bilinear, nullptr, longitude, latitude);
}

std::expected<EllipsoidalHeightM, TerrainDatumError> MmapTerrain::ellipsoidal_height_m_with_options(
    DtedInterpolation interpolation, double longitude, double latitude) const {
    return ellipsoidal_height_m_with_model(interpolation, nullptr, longitude, latitude);
}

std::expected<EllipsoidalHeightM, TerrainDatumError> MmapTerrain::ellipsoidal_height_m_with_model(
    DtedInterpolation interpolation, TerrainGeoidTier tier, double longitude, double latitude) const {
    auto height = height_m_with_options(interpolation, longitude, latitude);
    // A failed terrain lookup is wrapped as the Terrain variant and the geoid is not consulted.
    if (!height) return std::unexpected(TerrainDatumError{datum_error::Terrain{std::move(height.error())}});
    // The argument order changes here: the datum functions take latitude first, the lookups
    // longitude first.
    return OrthometricHeightM{*height}.to_ellipsoidal_height_deg(tier, latitude, longitude);
}

std::vector<std::expected<double, error::Error>> MmapTerrain::height_batch(
    std::span<const std::pair<double, double>> points, DtedInterpolation interpolation) const {
    std::vector<std::expected<double, error::Error>> out;
    out.reserve(points.size());
    // Works like the orthometric batch but leaves the heights as plain doubles.
    std::optional<TerrainTileId> memo;
    for (const auto& [longitude, latitude] : points) out.push_back(batch_point(interpolation, longitude, latitude, memo));
    return out;
}

}  // namespace veldrian_core::terrain_store
