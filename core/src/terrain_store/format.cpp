/*
 * Lays out pending tiles as one store and supplies the checksum and alignment that the reader uses
 * as well. build_store works in two passes: it sorts the tiles, fixes each offset and checks each
 * length first, and only then allocates and writes the bytes. The reader recomputes the same
 * offsets and refuses others, so a change to order, padding or field positions here needs the same
 * change in parse_store.
 */
#include "terrain_store/format.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include <fmt/format.h>

#include "hash/fnv1a.hpp"
#include "algorithm/stable.hpp"
#include "interrupt/interrupt.hpp"

namespace veldrian_core::terrain_store {

std::uint64_t terrain_store_checksum64(std::span<const std::uint8_t> bytes) {
    // A store of many full-size tiles is hundreds of megabytes, a second or
    // more to hash: the caller's check runs between slices of a few
    // milliseconds each.
    constexpr std::size_t kBytesPerPoll = std::size_t{1} << 22;
    // The hash state carries over from slice to slice, so the slice size changes how often the
    // check runs but not the digest.
    hash::Fnv1a64 h;
    for (std::size_t at = 0; at < bytes.size(); at += kBytesPerPoll) {
        interrupt::poll();
        h.update(bytes.subspan(at, std::min(kBytesPerPoll, bytes.size() - at)));
    }
    return h.digest();
}

std::expected<std::uint64_t, TerrainStoreError> align_up(std::uint64_t offset) {
    const std::uint64_t rem = offset % kAlignment;
    if (rem == 0) return offset;
    // For 144, rem is 144 and add is 3952, giving 4096; 4096 itself has no remainder and was
    // returned above.
    const std::uint64_t add = kAlignment - rem;
    if (offset > std::numeric_limits<std::uint64_t>::max() - add) {
        return std::unexpected(parse_error("aligned offset overflows usize"));
    }
    return offset + add;
}

std::expected<std::vector<std::uint8_t>, TerrainStoreError> build_store(std::vector<PendingTile> pending) {
    // By latitude index, then longitude index, so (-1, 5) comes before (0, -3). parse_store
    // demands this order, and it puts equal ids side by side for the duplicate check below.
    veldrian_core::algorithm::stable_sort(pending.begin(), pending.end(), [](const PendingTile& a, const PendingTile& b) {
        return a.lat_index != b.lat_index ? a.lat_index < b.lat_index : a.lon_index < b.lon_index;
    });
    for (std::size_t k = 1; k < pending.size(); ++k) {
        if (pending[k].lat_index == pending[k - 1].lat_index && pending[k].lon_index == pending[k - 1].lon_index) {
            return std::unexpected(
                TerrainStoreError{store_error::DuplicateTile{pending[k].lat_index, pending[k].lon_index}});
        }
    }
    const std::uint64_t n = pending.size();
    // Even a store without tiles is padded to the first boundary: the header's 64 bytes round up
    // to 4096, which is then the whole store.
    auto data_offset = align_up(kHeaderBytes + kIndexRecordBytes * n);
    if (!data_offset) return std::unexpected(data_offset.error());
    std::vector<std::uint64_t> offsets;
    offsets.reserve(pending.size());
    std::uint64_t cursor = *data_offset;
    for (const PendingTile& tile : pending) {
        // Two tiles of 121 x 121 postings hold 29282 bytes each. The index ends at 224, so the
        // first starts at 4096 and ends at 33378; the second starts at 36864 and ends at 66146,
        // the store's length, with no padding after it.
        auto offset = align_up(cursor);
        if (!offset) return std::unexpected(offset.error());
        if (tile.payload.size() > std::numeric_limits<std::uint64_t>::max() - *offset) {
            return std::unexpected(parse_error("store length overflows usize"));
        }
        offsets.push_back(*offset);
        cursor = *offset + tile.payload.size();
    }
    // The header keeps the count in four bytes, so a larger one would be cut short.
    if (n >= (std::uint64_t{1} << 32)) return std::unexpected(parse_error("tile count exceeds u32"));
    for (const PendingTile& tile : pending) {
        const std::uint64_t product = std::uint64_t{tile.lon_count} * tile.lat_count;
        // Two 32-bit counts multiply without overflow in 64 bits, but the doubling for two-byte
        // postings might not fit.
        if (product > std::numeric_limits<std::uint64_t>::max() / 2) {
            return std::unexpected(parse_error(
                fmt::format("tile ({},{}) data length overflows usize", tile.lat_index, tile.lon_index)));
        }
        if (tile.payload.size() != 2 * product) {
            return std::unexpected(parse_error(fmt::format("tile ({},{}) data length must be {}, got {}",
                                                           tile.lat_index, tile.lon_index, 2 * product,
                                                           tile.payload.size())));
        }
    }
    // Room is reserved, not zeroed: zeroing hundreds of megabytes at once
    // takes a second or more on a loaded machine with no chance to stop.
    // The bytes are laid down tile by tile instead, the caller's check
    // (Ctrl-C in Python) between tiles.
    std::vector<std::uint8_t> out;
    out.reserve(cursor);
    // Zeros cover the header, the index and its padding at once; reserved bytes are not written
    // again, and the reader insists that they are zero.
    out.resize(*data_offset, 0);
    std::memcpy(out.data(), kMagic, 8);
    store_le(out.data() + 8, kFormatVersion, 2);
    out[10] = kVerticalDatumEgm96;
    store_le(out.data() + 12, n, 4);
    store_le(out.data() + 16, kHeaderBytes, 8);
    store_le(out.data() + 24, *data_offset, 8);
    store_le(out.data() + 32, cursor, 8);
    for (std::size_t k = 0; k < pending.size(); ++k) {
        // A full-size tile takes tens of milliseconds to hash and copy.
        interrupt::poll();
        const PendingTile& tile = pending[k];
        // `out` never grows past the room reserved: this record stays put.
        std::uint8_t* r = out.data() + kHeaderBytes + kIndexRecordBytes * k;
        // Through uint32_t a negative index keeps its two's complement bits: -1 is stored as four
        // 0xFF bytes, and the reader's cast brings it back.
        store_le(r + 0, static_cast<std::uint32_t>(tile.lat_index), 4);
        store_le(r + 4, static_cast<std::uint32_t>(tile.lon_index), 4);
        store_le(r + 8, tile.lon_count, 4);
        store_le(r + 12, tile.lat_count, 4);
        store_le(r + 16, offsets[k], 8);
        store_le(r + 24, tile.payload.size(), 8);
        // The reader compares this with terrain_store_checksum64 over the same payload, so both
        // must compute the same hash.
        store_le(r + 32, hash::fnv1a64(tile.payload), 8);
        store_le(r + 40, std::bit_cast<std::uint64_t>(tile.min_latitude_deg), 8);
        store_le(r + 48, std::bit_cast<std::uint64_t>(tile.min_longitude_deg), 8);
        store_le(r + 56, std::bit_cast<std::uint64_t>(tile.max_latitude_deg), 8);
        store_le(r + 64, std::bit_cast<std::uint64_t>(tile.max_longitude_deg), 8);
        r[72] = kVerticalDatumEgm96;
        // Fills the gap after the previous tile with zeros; for the first tile the size is already
        // right.
        out.resize(offsets[k], 0);
        out.insert(out.end(), tile.payload.begin(), tile.payload.end());
    }
    out.resize(cursor, 0);
    return out;
}

}  // namespace veldrian_core::terrain_store
