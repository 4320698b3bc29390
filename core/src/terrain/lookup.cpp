#include "terrain/lookup.hpp"

#include <bit>
#include <cmath>
#include <limits>
#include <optional>

namespace veldrian_core::terrain {

namespace {

using u128 = unsigned __int128;

// |x| * n = whole + rem / 2^shift exactly, or `tiny` when the shift needed is
// beyond 128 bits (the product then lies far below one posting).
struct ExactProduct {
    u128 whole = 0;
    u128 rem = 0;
    int shift = 0;
    bool tiny = false;
};

ExactProduct exact_product(std::uint64_t n, double x) {
    ExactProduct out;
    // |x| = mantissa * 2^e from the bits, subnormals included.
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(x) & 0x7FFFFFFFFFFFFFFFull;
    const int biased = static_cast<int>(bits >> 52);
    const std::uint64_t fraction_bits = bits & 0xFFFFFFFFFFFFFull;
    const std::uint64_t mantissa = biased == 0 ? fraction_bits : (fraction_bits | (1ull << 52));
    const int e = (biased == 0 ? 1 : biased) - 1075;
    const u128 product = static_cast<u128>(mantissa) * n;  // below 2^117
    if (e >= 0) {
        // Offsets inside a tile are far below 2^53; a product past 2^128
        // would be a caller's fault and saturates.
        out.whole = e < 11 ? (product << e) : ~u128{0};
        return out;
    }
    const int shift = -e;
    if (shift >= 128) {
        out.tiny = true;
        return out;
    }
    out.shift = shift;
    out.whole = product >> shift;
    out.rem = product & ((u128{1} << shift) - 1);
    return out;
}

// rem / 2^shift rounded once: the conversion rounds, the power of two is
// exact (shift < 128 keeps it normal).
double scaled(u128 rem, int shift) {
    const double power = std::bit_cast<double>(static_cast<std::uint64_t>(1023 - shift) << 52);
    return static_cast<double>(rem) * power;
}

std::int64_t to_index(u128 value) {
    constexpr u128 kMax = static_cast<u128>(std::numeric_limits<std::int64_t>::max());
    return value > kMax ? std::numeric_limits<std::int64_t>::max() : static_cast<std::int64_t>(value);
}

std::int32_t saturate_floor(double v) {
    const double f = std::floor(v);
    if (f >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    if (f <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(f);
}

}  // namespace

std::expected<void, error::Error> validate_lookup_coordinates(double longitude, double latitude) {
    if (!std::isfinite(longitude)) return std::unexpected(error::Error::invalid_input("longitude_deg must be finite"));
    if (!std::isfinite(latitude)) return std::unexpected(error::Error::invalid_input("latitude_deg must be finite"));
    if (std::fabs(longitude) > 180.0) {
        return std::unexpected(error::Error::invalid_input("longitude_deg must be within [-180, 180]"));
    }
    if (std::fabs(latitude) > 90.0) {
        return std::unexpected(error::Error::invalid_input("latitude_deg must be within [-90, 90]"));
    }
    return {};
}

std::vector<TerrainTileId> terrain_grid_candidates(double longitude, double latitude) {
    const std::int32_t la = saturate_floor(latitude);
    const std::int32_t lo = saturate_floor(longitude);
    const bool lat_edge = std::floor(latitude) == latitude;
    const bool lon_edge = std::floor(longitude) == longitude;
    std::vector<TerrainTileId> out;
    out.reserve(4);
    out.push_back({la, lo});
    if (lat_edge) out.push_back({la - 1, lo});
    if (lon_edge) out.push_back({la, lo - 1});
    if (lat_edge && lon_edge) out.push_back({la - 1, lo - 1});
    return out;
}

CellFraction scaled_cell_fraction(std::uint64_t n, double x) {
    if (x == 0.0) return {};
    const ExactProduct p = exact_product(n, x);
    const bool negative = x < 0.0;
    if (p.tiny) {
        const double tiny = std::fabs(x) * static_cast<double>(n);
        return negative ? CellFraction{-1, 1.0 - tiny, 0} : CellFraction{0, tiny, 0};
    }
    // Nearest of |P| with ties to even.
    u128 nearest = p.whole;
    if (p.shift > 0) {
        const u128 half = u128{1} << (p.shift - 1);
        if (p.rem > half || (p.rem == half && (p.whole & 1) != 0)) ++nearest;
    }
    if (!negative) return {to_index(p.whole), scaled(p.rem, p.shift), to_index(nearest)};
    if (p.rem == 0) return {-to_index(p.whole), 0.0, -to_index(nearest)};
    const u128 complement = (u128{1} << p.shift) - p.rem;
    return {-to_index(p.whole) - 1, scaled(complement, p.shift), -to_index(nearest)};
}

namespace {

// |x| * n as p + err, p the rounded product and err its exact error, when
// both are normal numbers; the shortcut of the exact products above for the
// offsets inside a tile.
bool split_product(std::uint64_t n, double x, double& p, double& err) {
    if (!(x >= 0x1p-60 && x < 0x1p40) || n >= (std::uint64_t{1} << 53)) return false;
    const double scale = static_cast<double>(n);
    p = x * scale;
    if (n >= (std::uint64_t{1} << 26)) {
        err = std::fma(x, scale, -p);
        return true;
    }
    // Dekker's product with x split in two halves of 26 bits: each partial
    // product with an n of at most 26 bits is exact, and so is the error.
    const double split = 134217729.0 * x;
    const double high = split - (split - x);
    const double low = x - high;
    err = (high * scale - p) + low * scale;
    return true;
}

}  // namespace

InTileFraction in_tile_cell_fraction(std::uint64_t n, double c, double o) {
    const double d = c - o;
    const double e = (o + 1.0) - c;
    // The floor of p + err and the fraction above it, each rounded once as
    // the exact forms below round them.
    double p = 0.0;
    double err = 0.0;
    if (d <= e && split_product(n, d, p, err)) {
        const double whole = static_cast<double>(static_cast<std::int64_t>(p));  // p >= 0
        if (p != whole) return {static_cast<std::int64_t>(whole), (p - whole) + err};
        if (err < 0.0) return {static_cast<std::int64_t>(whole) - 1, 1.0 + err};
        return {static_cast<std::int64_t>(whole), err};
    }
    if (d > e && split_product(n, e, p, err) && p >= 1.0) {
        const std::int64_t count = static_cast<std::int64_t>(n);
        const double whole = static_cast<double>(static_cast<std::int64_t>(p));  // p >= 0
        const std::int64_t s = static_cast<std::int64_t>(whole);
        // 1 - (p - whole) is exact for p >= 1.
        if (p != whole) return {count - s - 1, (1.0 - (p - whole)) - err};
        if (err == 0.0) return {count - s, 0.0};
        if (err < 0.0) return {count - s, -err};
        return {count - s - 1, 1.0 - err};
    }
    if (d <= e) {
        const CellFraction f = scaled_cell_fraction(n, d);
        return {f.floor_index, f.fraction};
    }
    const ExactProduct q = exact_product(n, e);
    const std::int64_t count = static_cast<std::int64_t>(n);
    if (e == 0.0) return {count, 0.0};
    if (q.tiny) return {count - 1, 1.0 - std::fabs(e) * static_cast<double>(n)};
    const std::int64_t s = to_index(q.whole);
    if (q.rem == 0) return {count - s, 0.0};
    const u128 complement = (u128{1} << q.shift) - q.rem;
    return {count - s - 1, scaled(complement, q.shift)};
}

std::vector<TerrainTileId> edge_neighbour_grids(TerrainTileId id, std::size_t lon_count, std::size_t lat_count,
                                                std::size_t i, std::size_t j) {
    std::vector<std::int32_t> rows{id.lat_index};
    if (j == 0) {
        rows.push_back(id.lat_index - 1);
    } else if (j + 1 == lat_count) {
        rows.push_back(id.lat_index + 1);
    }
    std::vector<std::int32_t> columns{id.lon_index};
    if (i == 0) {
        columns.push_back(id.lon_index - 1);
    } else if (i + 1 == lon_count) {
        columns.push_back(id.lon_index + 1);
    }
    std::vector<TerrainTileId> out;
    for (std::int32_t row : rows) {
        for (std::int32_t column : columns) {
            if (row == id.lat_index && column == id.lon_index) continue;
            out.push_back({row, column});
        }
    }
    return out;
}

std::optional<std::size_t> coincident_index(std::int64_t offset, std::size_t count, std::size_t neighbour_count,
                                            std::size_t index) {
    if (count < 2 || neighbour_count < 2) return std::nullopt;
    const __int128 own = static_cast<__int128>(count - 1);
    const __int128 other = static_cast<__int128>(neighbour_count - 1);
    const __int128 numerator = (static_cast<__int128>(offset) * own + static_cast<__int128>(index)) * other;
    if (numerator % own != 0) return std::nullopt;
    const __int128 result = numerator / own;
    if (result < 0 || result > other) return std::nullopt;
    return static_cast<std::size_t>(result);
}

}  // namespace veldrian_core::terrain
