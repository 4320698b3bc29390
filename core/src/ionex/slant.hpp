// Slant ionospheric group delay from an IONEX vertical-TEC product under the
// single-layer model: the line of sight pierces a shell, the pierce point's
// VTEC is interpolated bilinearly in space and linearly in time between the
// bracketing maps (no map rotation), 1/cos(z') maps it to the slant and the
// first-order dispersion constant turns TEC units into metres.
//
// Three policies decide what happens outside the product (coverage), at grid
// nodes that are not available (missing nodes) and with products that
// declare another mapping function than COSZ (mapping); every success says
// whether it was held, degraded or computed with an assumed mapping.
//
// Every function borrows the product read-only and keeps nothing, so one
// product may be queried from any number of threads at once.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "astro/frames/frame.hpp"
#include "astro/time/model.hpp"
#include "error/error.hpp"
#include "ionex/grid.hpp"
#include "ionex/refusals.hpp"

namespace veldrian_core::ionex {

enum class IonexCoveragePolicy : std::uint8_t { Strict = 0, Hold = 1 };
enum class IonexMissingNodePolicy : std::uint8_t { Strict = 0, Renormalize = 1 };
enum class IonexMappingPolicy : std::uint8_t { Declared = 0, SingleLayer = 1 };

struct IonexSlantPolicy {
    IonexCoveragePolicy coverage = IonexCoveragePolicy::Strict;
    IonexMissingNodePolicy missing_nodes = IonexMissingNodePolicy::Strict;
    IonexMappingPolicy mapping = IonexMappingPolicy::SingleLayer;
    friend bool operator==(const IonexSlantPolicy&, const IonexSlantPolicy&) = default;
};

// The declaration the single-layer factor overrode; a COSZ product never
// yields one.
enum class IonexAssumedMapping : std::uint8_t { NoMapping = 0, QFactor = 1, Other = 2, Absent = 3 };

struct IonexSlantRequest {
    astro::time::model::Instant epoch;
    frame::Wgs84Geodetic receiver;  // the height is checked, not used
    double elevation_rad = 0.0;
    double azimuth_rad = 0.0;
    double frequency_hz = 0.0;
};

// The product-wide part of an evaluation.
struct SlantShell {
    double height_km = 0.0;
    std::optional<IonexAssumedMapping> assumed_mapping;
    friend bool operator==(const SlantShell&, const SlantShell&) = default;
};

struct IonexSlantDelayEvaluation {
    double delay_m = 0.0;
    std::optional<IonexCoverageError> held;
    std::optional<IonexNodeGap> degraded;
    std::optional<IonexAssumedMapping> assumed_mapping;

    bool is_valid() const { return !held && !degraded; }
    bool is_nominal() const { return is_valid() && !assumed_mapping; }
    friend bool operator==(const IonexSlantDelayEvaluation&, const IonexSlantDelayEvaluation&) = default;
};

using SlantResult = std::expected<IonexSlantDelayEvaluation, error::Error>;

namespace slant {

struct PiercePoint {
    double sin_zp = 0.0;  // R/(R+H)·cos E, not clamped
    double psi_rad = 0.0;
    double lat_deg = 0.0;
    double lon_deg = 0.0;  // not reduced to a range
};

// `radius` and `height` in one unit. The SBAS grid calls this with its own
// shell.
PiercePoint pierce_point(double lat_rad, double lon_rad, double azimuth_rad, double elevation_rad, double radius,
                         double height) noexcept;

// One map interpolated at a point. Corners: 0 = (lat, lon), 1 = (lat, next),
// 2 = (lat+1, lon), 3 = (lat+1, next).
struct MapSample {
    bool complete = false;
    double value = 0.0;
    double weight_sum = 0.0;
    bool renormalisable = false;
    double renormalised_value = 0.0;
    double v = 0.0;  // longitude fraction
    double c = 0.0;  // latitude fraction
    std::size_t lat_index = 0;
    std::size_t lon_index = 0;
    std::size_t lon_index_next = 0;
    std::array<bool, 4> missing{};
};

// `values` and `present` are one map, row-major over the nodes.
MapSample bilinear_vtec(std::span<const double> values, std::span<const std::uint8_t> present,
                        std::span<const double> lat_nodes_deg, std::span<const double> lon_nodes_deg, double dlat_deg,
                        double dlon_deg, double lat_deg, double lon_deg) noexcept;

struct PlacedLongitude {
    double lon_deg = 0.0;
    bool covered = false;
};

// The pierce longitude in the grid's frame: wrapped onto a circular grid,
// or moved to the nearest end (along the circle) of a regional one.
PlacedLongitude place_longitude(std::span<const double> lon_nodes_deg, double dlon_deg, double lon_deg) noexcept;

}  // namespace slant

// Success, or InvalidInput "{field} {reason}" for the first failing check:
// receiver, elevation in [0, pi/2], finite azimuth, positive frequency.
std::expected<void, error::Error> validate_ionex_slant_inputs(const frame::Wgs84Geodetic& receiver,
                                                              double elevation_rad, double azimuth_rad,
                                                              double frequency_hz);

// The shell height and mapping decision of a product.
std::expected<SlantShell, IonexSlantRefusal> slant_shell_height(const grid::Ionex& ionex, IonexMappingPolicy mapping);

// No input checks, no finiteness check of the delay.
SlantResult ionex_slant_delay_unchecked_with_policy(const grid::Ionex& ionex, const IonexSlantRequest& request,
                                                    const std::expected<SlantShell, IonexSlantRefusal>& shell,
                                                    const IonexSlantPolicy& policy);

SlantResult ionex_slant_delay_with_policy(const grid::Ionex& ionex, const frame::Wgs84Geodetic& receiver,
                                          const astro::time::model::Instant& epoch, const IonexSlantPolicy& policy,
                                          double elevation_rad, double azimuth_rad, double frequency_hz);

// The delay alone under the default policy, whatever the status.
std::expected<double, error::Error> ionex_slant_delay(const grid::Ionex& ionex, const frame::Wgs84Geodetic& receiver,
                                                      const astro::time::model::Instant& epoch, double elevation_rad,
                                                      double azimuth_rad, double frequency_hz);

// One result per request, in request order; each equals the single query's.
std::vector<SlantResult> ionex_slant_delay_results(const grid::Ionex& ionex, std::span<const IonexSlantRequest> requests,
                                                   const IonexSlantPolicy& policy);

}  // namespace veldrian_core::ionex
