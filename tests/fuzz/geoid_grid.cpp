// Feeds bytes to the geoid grid loaders, the first byte choosing one: the
// text grid, WW15MGH.DAC, egm96_15.gtx, or an EGM2008 window shaped by the
// next bytes. Each must give a grid or a GeoidError; a grid must answer
// both lookups at non-finite positions, the poles and the seam without
// reading outside its samples.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <span>
#include <string_view>
#include <vector>

#include "geoid/loaders.hpp"

namespace {

namespace cg = veldrian_core::geoid;

// The rest of the input repeated to `size` bytes, after an optional fixed
// prefix, so that the exact-length loaders reach their decoding.
std::vector<std::uint8_t> tiled(std::span<const std::uint8_t> prefix, std::span<const std::uint8_t> rest,
                                std::size_t size) {
    std::vector<std::uint8_t> out(size, 0);
    std::copy_n(prefix.begin(), std::min(prefix.size(), size), out.begin());
    if (!rest.empty()) {
        for (std::size_t i = prefix.size(); i < size; ++i) out[i] = rest[(i - prefix.size()) % rest.size()];
    }
    return out;
}

void probe(const cg::GeoidGrid& grid) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    const double pi = 3.141592653589793;
    const double lats[] = {nan, inf, -inf, 90.0, -90.0, 0.0, 1e308, -1e308, grid.lat_min()};
    const double lons[] = {nan, inf, -inf, 180.0, -180.0, 359.999, 0.0, 1e308, grid.lon_min()};
    volatile double sink = 0.0;
    for (double lat : lats) {
        for (double lon : lons) {
            sink = grid.undulation_deg(lat, lon);
            sink = grid.undulation_rad(lat / 57.29577951308232, lon / 57.29577951308232);
            for (auto recipe : {cg::ProjVgridshiftArithmetic::SeparateMultiplyAdd,
                                cg::ProjVgridshiftArithmetic::FusedMultiplyAdd}) {
                auto value = grid.undulation_proj_rad(recipe, lat * pi / 180.0, lon * pi / 180.0);
                if (value) sink = *value;
                else (void)value.error().display();
            }
        }
    }
    (void)sink;
}

void check(const std::expected<cg::GeoidGrid, cg::GeoidError>& grid) {
    if (grid) probe(*grid);
    else (void)grid.error().debug();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::span<const std::uint8_t> rest(data + 1, size - 1);
    switch (data[0] % 4) {
        case 0:
            check(cg::from_text(std::string_view(reinterpret_cast<const char*>(rest.data()), rest.size())));
            break;
        case 1:
            check(cg::from_egm96_dac(data[0] & 0x80 ? rest : tiled({}, rest, cg::kEgm96DacBytes)));
            break;
        case 2: {
            // A valid header (unless the top bit asks for the input's own) so
            // that the sample checks are reached.
            static constexpr std::uint8_t kHeader[40] = {
                0xC0, 0x56, 0x80, 0, 0, 0, 0, 0, 0xC0, 0x66, 0x80, 0, 0, 0, 0, 0, 0x3F, 0xD0, 0, 0,
                0,    0,    0,    0, 0x3F, 0xD0, 0, 0, 0, 0, 0, 0, 0, 0, 0x02, 0xD1, 0, 0, 0x05, 0xA0};
            const std::span<const std::uint8_t> header = data[0] & 0x80 ? std::span<const std::uint8_t>() : kHeader;
            check(cg::from_proj_egm96_gtx(tiled(header, rest, cg::kProjEgm96GtxBytes)));
            break;
        }
        default: {
            if (rest.size() < 3) return 0;
            const auto spacing = rest[0] & 1 ? cg::Egm2008GridSpacing::TwoPointFiveMinute
                                             : cg::Egm2008GridSpacing::OneMinute;
            const std::size_t n_lat = rest[1] % 8;
            const std::size_t n_lon = rest[2] % 16;
            const double lat_min = -90.0 + (rest[0] >> 1);
            auto window = cg::Egm2008RasterWindow::make(spacing, lat_min, static_cast<double>(rest[0]) - 180.0, n_lat,
                                                        n_lon);
            if (!window) {
                (void)window.error().debug();
                return 0;
            }
            check(cg::from_egm2008_raster_window(rest.subspan(3), *window));
        }
    }
    return 0;
}
