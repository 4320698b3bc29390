// The one geoid model of the module: a regular latitude/longitude grid of
// undulation samples N (metres of the geoid above the WGS84 ellipsoid) with
// bilinear interpolation, and the height conversions h = H + N through it.
//
// Samples are row-major from the south: row i, column j is element
// i * n_lon + j, at latitude lat_min + i * dlat and longitude
// lon_min + j * dlon. A grid is immutable once built and may be queried
// from any number of threads.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <vector>

#include "geoid/geoid_error.hpp"

namespace veldrian_core::geoid {

// A position as (latitude, longitude), in the unit the operation names.
using LatLon = std::array<double, 2>;

// How the PROJ-compatible lookup rounds its weighted sum.
enum class ProjVgridshiftArithmetic : std::uint8_t {
    SeparateMultiplyAdd = 0,  // every product and sum rounded on its own
    FusedMultiplyAdd = 1,     // the three accumulation steps fused
};

// Refusal of the PROJ-compatible lookup; `coordinate` is "latitude" or
// "longitude".
struct ProjVgridshiftError {
    enum class Kind : std::uint8_t { NonFiniteCoordinate, CoordinateOutsideGrid };
    Kind kind = Kind::NonFiniteCoordinate;
    std::string_view coordinate;

    std::string display() const;
    friend bool operator==(const ProjVgridshiftError&, const ProjVgridshiftError&) = default;
};

class GeoidGrid {
public:
    // Checks, in order: both counts at least 1, the sample count equal to
    // their product, lat_min and lon_min finite, dlat and dlon finite and
    // positive, every sample finite.
    static std::expected<GeoidGrid, GeoidError> make(double lat_min, double lon_min, double dlat, double dlon,
                                                     std::size_t n_lat, std::size_t n_lon,
                                                     std::vector<double> values_m);

    // The checks of `make` but the last, on the shape alone: loaders that
    // test every sample while they decode it run these first and then
    // build the grid without a second pass over the samples.
    static std::expected<void, GeoidError> check_shape(double lat_min, double lon_min, double dlat, double dlon,
                                                       std::size_t n_lat, std::size_t n_lon, std::size_t samples);
    // Builds a grid whose shape passed `check_shape` and whose samples are
    // all finite.
    static GeoidGrid from_checked(double lat_min, double lon_min, double dlat, double dlon, std::size_t n_lat,
                                  std::size_t n_lon, std::vector<double> values_m);

    double lat_min() const noexcept { return lat_min_; }
    double lon_min() const noexcept { return lon_min_; }
    double dlat() const noexcept { return dlat_; }
    double dlon() const noexcept { return dlon_; }
    std::size_t n_lat() const noexcept { return n_lat_; }
    std::size_t n_lon() const noexcept { return n_lon_; }
    std::span<const double> values_m() const noexcept { return values_; }

    // Bilinear undulation in metres; positions outside the grid take the
    // edge values, longitudes wrap on grids that close around the globe.
    // Never fails; a NaN position gives NaN where that coordinate is used.
    double undulation_deg(double lat_deg, double lon_deg) const noexcept;
    double undulation_rad(double lat_rad, double lon_rad) const noexcept;

    std::vector<double> undulations_deg(std::span<const LatLon> points_deg) const;
    std::vector<double> undulations_rad(std::span<const LatLon> points_rad) const;
    // The same into a buffer of the same length as the points.
    void undulations_deg_into(std::span<const LatLon> points_deg, std::span<double> out) const noexcept;
    void undulations_rad_into(std::span<const LatLon> points_rad, std::span<double> out) const noexcept;

    // Height first, then the position: h = H + N and H = h - N.
    double ellipsoidal_height_deg(double orthometric_height_m, double lat_deg, double lon_deg) const noexcept;
    double orthometric_height_deg(double ellipsoidal_height_m, double lat_deg, double lon_deg) const noexcept;
    double ellipsoidal_height_rad(double orthometric_height_m, double lat_rad, double lon_rad) const noexcept;
    double orthometric_height_rad(double ellipsoidal_height_m, double lat_rad, double lon_rad) const noexcept;

    // The vertical-grid interpolation of PROJ 9.3.0 operation for operation,
    // in radians; refuses positions that are not finite or lie outside the
    // grid instead of clamping them.
    std::expected<double, ProjVgridshiftError> undulation_proj_rad(ProjVgridshiftArithmetic arithmetic,
                                                                   double lat_rad, double lon_rad) const noexcept;

private:
    GeoidGrid(double lat_min, double lon_min, double dlat, double dlon, std::size_t n_lat, std::size_t n_lon,
              std::vector<double> values_m);

    // The bilinear lookup in degrees, inlined into the batch loops.
    double lookup(double lat, double lon) const noexcept;

    double lat_min_;
    double lon_min_;
    double dlat_;
    double dlon_;
    std::size_t n_lat_;
    std::size_t n_lon_;
    std::vector<double> values_;
    // Derived once from the fields above.
    double lat_max_;
    bool wraps_;        // closes around the globe in longitude
    double period_;     // its period in degrees when it does
};

// Degrees per radian, the factor of every radian entry point.
inline constexpr double kDegPerRad = 57.29577951308232;

}  // namespace veldrian_core::geoid
