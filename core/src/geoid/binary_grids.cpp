// The byte loaders: WW15MGH.DAC, PROJ's egm96_15.gtx and the EGM2008
// rasters. Each tests length and framing first, then allocates the samples
// once at their final size and fills them in one pass.
#include <bit>
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "error/text_forms.hpp"
#include "geoid/centimetres.hpp"
#include "geoid/invariant.hpp"
#include "geoid/loaders.hpp"

namespace veldrian_core::geoid {

namespace {

std::unexpected<GeoidError> parse_error(std::string reason) {
    return std::unexpected(GeoidError::parse(std::move(reason)));
}

// The casts come before the shifts because a byte would otherwise be promoted to signed int, and
// shifting it by 24 could reach the sign bit.
std::uint32_t be32(const std::uint8_t* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

std::uint32_t le32(const std::uint8_t* p) {
    return (std::uint32_t(p[3]) << 24) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[1]) << 8) | p[0];
}

// The more significant word comes first in the file, so it is read from p and the lower one from p
// + 4.
std::uint64_t be64(const std::uint8_t* p) { return (std::uint64_t(be32(p)) << 32) | be32(p + 4); }

// At 0.25 degrees, 180 / 0.25 + 1 = 721 rows include both poles, while 360 / 0.25 = 1440 columns
// stop short of repeating the first meridian.
constexpr std::size_t kEgm96Rows = 721;
constexpr std::size_t kEgm96Columns = 1440;

}  // namespace

std::expected<void, GeoidError> check_egm96_dac_length(std::size_t length) {
    if (length != kEgm96DacBytes) {
        return parse_error(fmt::format("EGM96 WW15MGH.DAC must be {} bytes ({} x {} big-endian int16), got {}",
                                       kEgm96DacBytes, kEgm96Rows, kEgm96Columns, length));
    }
    return {};
}

std::expected<GeoidGrid, GeoidError> from_egm96_dac(std::span<const std::uint8_t> bytes) {
    if (auto ok = check_egm96_dac_length(bytes.size()); !ok) return std::unexpected(std::move(ok.error()));
    std::vector<double> values(kEgm96Rows * kEgm96Columns);
    // File rows run from the north pole southwards; the grid's from the south.
    for (std::size_t r = 0; r < kEgm96Rows; ++r) {
        // File row r lands in grid row 720 - r, so row 0, the north pole, fills the last one. The
        // factor 2 is the byte size of a sample. Every int16 decodes to a finite number, so this
        // loader needs no finiteness test.
        decode_centimetres_be(bytes.data() + r * kEgm96Columns * 2, kEgm96Columns,
                              values.data() + (kEgm96Rows - 1 - r) * kEgm96Columns);
    }
    return GeoidGrid::from_checked(-90.0, 0.0, 0.25, 0.25, kEgm96Rows, kEgm96Columns, std::move(values));
}

std::expected<GeoidGrid, GeoidError> from_proj_egm96_gtx(std::span<const std::uint8_t> bytes) {
    if (bytes.size() != kProjEgm96GtxBytes) {
        return parse_error(
            fmt::format("PROJ egm96_15.gtx must be {} bytes, got {}", kProjEgm96GtxBytes, bytes.size()));
    }
    const std::uint8_t* p = bytes.data();
    // The 40-byte header holds four doubles and two 32-bit integers, all big-endian. The doubles
    // stay as raw bits so that the comparison below is exact, and they are converted only for the
    // error text.
    const std::uint64_t south = be64(p);
    const std::uint64_t west = be64(p + 8);
    const std::uint64_t dlat = be64(p + 16);
    const std::uint64_t dlon = be64(p + 24);
    const auto rows = static_cast<std::int32_t>(be32(p + 32));
    const auto columns = static_cast<std::int32_t>(be32(p + 36));
    if (south != std::bit_cast<std::uint64_t>(-90.0) || west != std::bit_cast<std::uint64_t>(-180.0) ||
        dlat != std::bit_cast<std::uint64_t>(0.25) || dlon != std::bit_cast<std::uint64_t>(0.25) || rows != 721 ||
        columns != 1440) {
        return parse_error(fmt::format(
            "PROJ egm96_15.gtx header mismatch: south={}, west={}, dlat={}, dlon={}, rows={}, columns={}",
            error::display_f64(std::bit_cast<double>(south)), error::display_f64(std::bit_cast<double>(west)),
            error::display_f64(std::bit_cast<double>(dlat)), error::display_f64(std::bit_cast<double>(dlon)), rows,
            columns));
    }
    std::vector<double> values(kEgm96Rows * kEgm96Columns);
    const std::uint8_t* in = p + 40;
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Samples start at the south-west corner, as the grid does, so they are copied in file
        // order without reversing rows, and the index i reported for a bad value is both its file
        // and its grid position.
        const double v = std::bit_cast<float>(be32(in + 4 * i));
        if (!std::isfinite(v)) return std::unexpected(GeoidError::non_finite_value(i));
        values[i] = v;
    }
    return GeoidGrid::from_checked(-90.0, -180.0, 0.25, 0.25, kEgm96Rows, kEgm96Columns, std::move(values));
}

// Every value other than OneMinute is treated as the 2.5-minute spacing, here and in the two
// functions below; a further spacing would have to be added to all three.
double spacing_degrees(Egm2008GridSpacing spacing) noexcept {
    return spacing == Egm2008GridSpacing::OneMinute ? 1.0 / 60.0 : 2.5 / 60.0;
}

double spacing_arc_minutes(Egm2008GridSpacing spacing) noexcept {
    return spacing == Egm2008GridSpacing::OneMinute ? 1.0 : 2.5;
}

std::array<std::size_t, 2> global_dimensions(Egm2008GridSpacing spacing) noexcept {
    // Rows count both poles and columns leave out the repeated meridian: 180 * 60 + 1 and 360 * 60
    // here, 180 * 24 + 1 and 360 * 24 below.
    if (spacing == Egm2008GridSpacing::OneMinute) return {10801, 21600};
    return {4321, 8640};
}

std::expected<Egm2008RasterWindow, GeoidError> Egm2008RasterWindow::make(Egm2008GridSpacing spacing,
                                                                         double lat_min_deg, double lon_min_deg,
                                                                         std::size_t n_lat, std::size_t n_lon) {
    // Zero sizes must be refused before anything else, because n_lat - 1 below is unsigned and
    // would wrap to a huge number.
    if (n_lat == 0 || n_lon == 0) return std::unexpected(GeoidError::invalid_dimensions(1, 0));
    if (!std::isfinite(lat_min_deg)) return std::unexpected(GeoidError::invalid_spacing("lat_min"));
    if (!std::isfinite(lon_min_deg)) return std::unexpected(GeoidError::invalid_spacing("lon_min"));
    const double s = spacing_degrees(spacing);
    // Latitude spans n_lat - 1 steps because both end rows are nodes, whereas the longitude span
    // below counts n_lon full steps, so a closed circle of 8640 columns measures exactly 360
    // degrees. The 1e-12 slack in both limits absorbs rounding in these products.
    const double lat_max = lat_min_deg + s * static_cast<double>(n_lat - 1);
    if (lat_min_deg < -90.000000000001 || lat_max > 90.000000000001) {
        return parse_error(fmt::format("EGM2008 latitude window [{}, {}] exceeds [-90, 90]",
                                       error::display_f64(lat_min_deg), error::display_f64(lat_max)));
    }
    const double span = s * static_cast<double>(n_lon);
    if (span > 360.000000000001) {
        return parse_error(fmt::format("EGM2008 longitude span {} exceeds 360 degrees", error::display_f64(span)));
    }
    return Egm2008RasterWindow{spacing, lat_min_deg, lon_min_deg, n_lat, n_lon};
}

Egm2008RasterWindow Egm2008RasterWindow::global(Egm2008GridSpacing spacing) {
    const auto [rows, columns] = global_dimensions(spacing);
    auto window = make(spacing, -90.0, 0.0, rows, columns);
    if (!window) broken_invariant("EGM2008 global raster dimensions are valid");
    return *window;
}

namespace {

// Appends a record's values widened to f64; returns the position of its
// first non-finite value, or n when all are finite.
template <std::uint32_t (*Read32)(const std::uint8_t*)>
std::size_t append_row(const std::uint8_t* in, std::size_t n, std::vector<double>& out) {
    std::size_t bad = n;
    for (std::size_t m = 0; m < n; ++m) {
        const double v = std::bit_cast<float>(Read32(in + 4 * m));
        if (!std::isfinite(v) && bad == n) bad = m;
        out.push_back(v);
    }
    return bad;
}

// The first record whose markers differ from the payload length, if any.
struct BadRecord {
    std::size_t record;
    std::uint32_t leading;
    std::uint32_t trailing;
};

}  // namespace

std::expected<GeoidGrid, GeoidError> from_egm2008_raster_window(std::span<const std::uint8_t> bytes,
                                                                const Egm2008RasterWindow& window) {
    const std::size_t n_lat = window.n_lat;
    const std::size_t n_lon = window.n_lon;
    std::size_t payload = 0;
    std::size_t record = 0;
    std::size_t total = 0;
    // Each row is stored as a 4-byte marker, n_lon floats and a second marker. For the global
    // 2.5-minute raster that is 34560 payload bytes, 34568 per record and 149368328 in total. The
    // checked arithmetic keeps an oversized window from wrapping to a small total that the length
    // test would accept.
    if (__builtin_mul_overflow(n_lon, std::size_t{4}, &payload)) return parse_error("EGM2008 row byte count overflows");
    if (__builtin_add_overflow(payload, std::size_t{8}, &record)) {
        return parse_error("EGM2008 record byte count overflows");
    }
    if (__builtin_mul_overflow(n_lat, record, &total)) return parse_error("EGM2008 raster byte count overflows");
    if (bytes.size() != total) {
        return parse_error(
            fmt::format("EGM2008 raster window must be {} bytes ({} x {} REAL*4 row records), got {}", total, n_lat,
                        n_lon, bytes.size()));
    }
    if (payload > 0xFFFF'FFFFu) return parse_error("EGM2008 row marker exceeds u32");
    // A window with zero rows has a total of zero and passes the length test with empty input, so
    // this stops the marker reads below from running past the end.
    if (bytes.size() < 4) return parse_error("EGM2008 raster is too short for a record marker");
    const auto marker = static_cast<std::uint32_t>(payload);
    const std::uint8_t* p = bytes.data();
    // The byte order is not declared anywhere; it is found by seeing which reading of the first
    // marker equals the payload length. A length whose bytes read the same both ways, such as 0 or
    // 0x04000004, cannot settle it and is refused.
    const bool little = le32(p) == marker;
    const bool big = be32(p) == marker;
    if (little && big) return parse_error("EGM2008 record marker has ambiguous byte order");
    if (!little && !big) return parse_error(fmt::format("EGM2008 first record marker does not match {}", marker));
    const auto read32 = little ? &le32 : &be32;

    // Framing first, before anything is allocated. A bad marker is still
    // reported after any non-finite value of the records before it, as a
    // record-by-record reading finds them.
    std::optional<BadRecord> bad;
    for (std::size_t k = 0; k < n_lat && !bad; ++k) {
        const std::uint8_t* r = p + k * record;
        const std::uint32_t leading = read32(r);
        const std::uint32_t trailing = read32(r + 4 + payload);
        if (leading != marker || trailing != marker) bad = BadRecord{k, leading, trailing};
    }
    if (bad) {
        for (std::size_t k = 0; k < bad->record; ++k) {
            const std::uint8_t* in = p + k * record + 4;
            for (std::size_t m = 0; m < n_lon; ++m) {
                if (!std::isfinite(std::bit_cast<float>(read32(in + 4 * m)))) {
                    // Records run from the north and grid rows from the south, so record k is row
                    // n_lat - 1 - k, and the reported index is a grid position.
                    return std::unexpected(GeoidError::non_finite_value((n_lat - 1 - k) * n_lon + m));
                }
            }
        }
        return parse_error(fmt::format("EGM2008 record {} marker mismatch: start {}, end {}, expected {}", bad->record,
                                       bad->leading, bad->trailing, marker));
    }

    // One pass in grid order (the records from the last), appending to a
    // single allocation: nothing is written twice. The refusal names the
    // first non-finite value in file order, which is the last record seen
    // to hold one.
    std::vector<double> values;
    values.reserve(n_lat * n_lon);
    std::optional<std::size_t> non_finite;
    for (std::size_t row = 0; row < n_lat; ++row) {
        const std::uint8_t* in = p + (n_lat - 1 - row) * record + 4;
        const std::size_t bad_m = little ? append_row<le32>(in, n_lon, values) : append_row<be32>(in, n_lon, values);
        // Later rows overwrite earlier finds on purpose. With three records and bad values in
        // records 0 and 2, row 0 reports record 2 first, then row 2 replaces it with record 0, the
        // earlier one in the file.
        if (bad_m < n_lon) non_finite = row * n_lon + bad_m;
    }
    if (non_finite) return std::unexpected(GeoidError::non_finite_value(*non_finite));
    const double s = spacing_degrees(window.spacing);
    return GeoidGrid::from_checked(window.lat_min_deg, window.lon_min_deg, s, s, n_lat, n_lon, std::move(values));
}

std::expected<GeoidGrid, GeoidError> from_egm2008_raster(std::span<const std::uint8_t> bytes,
                                                         Egm2008GridSpacing spacing) {
    return from_egm2008_raster_window(bytes, Egm2008RasterWindow::global(spacing));
}

}  // namespace veldrian_core::geoid
