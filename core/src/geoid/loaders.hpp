// Geoid grid files handed over whole as text or bytes: the whitespace text
// grid, the EGM96 15-arc-minute WW15MGH.DAC, PROJ's egm96_15.gtx and the
// EGM2008 interpolation rasters, whole or cut to a window. Each loader
// checks length and framing before it allocates, allocates the samples once
// at their final size, and reports every refusal as a GeoidError.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>

#include "geoid/geoid_error.hpp"
#include "geoid/grid.hpp"

namespace veldrian_core::geoid {

// A six-token header "lat_min lon_min dlat dlon n_lat n_lon", then the
// samples in metres; "#" starts a comment to the end of its line.
std::expected<GeoidGrid, GeoidError> from_text(std::string_view text);

// 721 rows of 1440 big-endian int16 centimetres, north row first.
std::expected<GeoidGrid, GeoidError> from_egm96_dac(std::span<const std::uint8_t> bytes);
// The length refusal of `from_egm96_dac`, for readers that know a file's
// length before they read it.
std::expected<void, GeoidError> check_egm96_dac_length(std::size_t length);

inline constexpr std::size_t kEgm96DacBytes = 2'076'480;
inline constexpr std::size_t kProjEgm96GtxBytes = 4'153'000;

// A 40-byte big-endian header, then float32 rows from the south.
std::expected<GeoidGrid, GeoidError> from_proj_egm96_gtx(std::span<const std::uint8_t> bytes);

enum class Egm2008GridSpacing : std::uint8_t {
    OneMinute = 0,
    TwoPointFiveMinute = 1,
};

double spacing_degrees(Egm2008GridSpacing spacing) noexcept;
double spacing_arc_minutes(Egm2008GridSpacing spacing) noexcept;
// Rows and columns of the whole globe at that spacing.
std::array<std::size_t, 2> global_dimensions(Egm2008GridSpacing spacing) noexcept;

// The part of a raster that a buffer holds.
struct Egm2008RasterWindow {
    Egm2008GridSpacing spacing = Egm2008GridSpacing::OneMinute;
    double lat_min_deg = 0.0;
    double lon_min_deg = 0.0;
    std::size_t n_lat = 0;
    std::size_t n_lon = 0;

    static std::expected<Egm2008RasterWindow, GeoidError> make(Egm2008GridSpacing spacing, double lat_min_deg,
                                                               double lon_min_deg, std::size_t n_lat,
                                                               std::size_t n_lon);
    static Egm2008RasterWindow global(Egm2008GridSpacing spacing);

    friend bool operator==(const Egm2008RasterWindow&, const Egm2008RasterWindow&) = default;
};

// The window's rows as unformatted sequential records, north row first, in
// one byte order (little- or big-endian) found from the first marker.
std::expected<GeoidGrid, GeoidError> from_egm2008_raster_window(std::span<const std::uint8_t> bytes,
                                                                const Egm2008RasterWindow& window);
std::expected<GeoidGrid, GeoidError> from_egm2008_raster(std::span<const std::uint8_t> bytes,
                                                         Egm2008GridSpacing spacing);

}  // namespace veldrian_core::geoid
