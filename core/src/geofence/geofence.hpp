// Polygon fences on the WGS84 ellipsoid whose edges are geodesics:
// construction (which side is the interior), containment, the signed
// distance to the boundary, crossings along a track, and containment and
// crossing probabilities under a horizontal position uncertainty. Every
// distance, azimuth and probe point comes from the geodesic problems;
// heights are carried but never used.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "astro/frames/frame.hpp"
#include "error_metrics/error_metrics.hpp"
#include "geodesic/geodesic.hpp"

namespace veldrian_core::geofence {

using frame::Wgs84Geodetic;
using Mat3 = error_metrics::Mat3;

struct GeofenceError {
    enum class Kind : std::uint8_t {
        TooFewVertices = 0,
        InvalidInput = 1,           // field, reason
        Geodesic = 2,               // field, reason of the geodesic error
        CovarianceRotation = 3,
        UncertaintyValidation = 4,  // validation
    };

    Kind kind = Kind::TooFewVertices;
    const char* field = "";
    const char* reason = "";
    error_metrics::ErrorMetricsError validation;

    static GeofenceError too_few_vertices() { return {}; }
    static GeofenceError invalid(const char* field, const char* reason) {
        return {Kind::InvalidInput, field, reason, {}};
    }
    static GeofenceError geodesic(const geodesic::GeodesicError& e) { return {Kind::Geodesic, e.field, e.reason, {}}; }
    static GeofenceError covariance_rotation() { return {Kind::CovarianceRotation, "", "", {}}; }
    static GeofenceError uncertainty_validation(const error_metrics::ErrorMetricsError& e) {
        return {Kind::UncertaintyValidation, "", "", e};
    }

    // "geofence needs at least three vertices", "invalid geofence input
    // {field}: {reason}", "invalid geodesic input {field}: {reason}",
    // "covariance rotation failed", "uncertainty validation failed".
    std::string display() const;
    friend bool operator==(const GeofenceError& a, const GeofenceError& b) noexcept {
        return a.kind == b.kind && std::string_view(a.field) == b.field && std::string_view(a.reason) == b.reason &&
               a.validation == b.validation;
    }
};

struct FenceEdge {
    Wgs84Geodetic start;         // the edge's first vertex
    double length_m = 0.0;       // geodesic length
    double azimuth_deg = 0.0;    // forward azimuth at the start, (-180, 180]
};

// The vertices projected about vertex 0 (azimuthal equidistant), kept only
// for fences whose edges and vertices lie within 50 km of it.
struct PlanarCache {
    Wgs84Geodetic origin;
    std::vector<std::array<double, 2>> local;  // (east_m, north_m) per vertex
};

struct BoundaryDistance {
    // Unit vector in local east/north: towards the boundary from the
    // position, or the edge's left normal for a position on the boundary.
    double normal_east = 0.0;
    double normal_north = 0.0;
    double signed_distance_m = 0.0;  // > 0 inside, < 0 outside, 0 on the boundary
};

enum class CrossingKind : std::uint8_t { Entered = 0, Left = 1 };

struct CrossingEvent {
    std::size_t sample_index = 0;
    double inside_probability = 0.0;
    CrossingKind kind = CrossingKind::Entered;

    friend bool operator==(const CrossingEvent&, const CrossingEvent&) = default;
};

class Fence {
public:
    // The vertices in order, open or closed (a last vertex within 1e-4 m of
    // the first is dropped), in either orientation.
    static std::expected<Fence, GeofenceError> build(std::span<const Wgs84Geodetic> vertices);

    const std::vector<Wgs84Geodetic>& vertices() const noexcept { return vertices_; }
    const std::vector<FenceEdge>& edges() const noexcept { return edges_; }
    const std::optional<PlanarCache>& planar() const noexcept { return planar_; }
    // The sign of the azimuth winding sum at interior points.
    double interior_sign() const noexcept { return interior_sign_; }

    std::expected<BoundaryDistance, GeofenceError> boundary_distance_geodesic(double lat_rad,
                                                                              double lon_rad) const;
    // Within 50 km of vertex 0 of a fence that has a planar cache.
    bool planar_fast_path_applies(const Wgs84Geodetic& position) const noexcept;

private:
    Fence() = default;

    std::vector<Wgs84Geodetic> vertices_;
    std::vector<FenceEdge> edges_;
    std::optional<PlanarCache> planar_;
    double interior_sign_ = 1.0;
};

std::expected<double, GeofenceError> distance_to_boundary(const Wgs84Geodetic& position, const Fence& fence);
// Inside, or within 1e-4 m of the boundary on either side.
std::expected<bool, GeofenceError> containment(const Wgs84Geodetic& position, const Fence& fence);
// One event per change of containment between consecutive positions.
std::expected<std::vector<CrossingEvent>, GeofenceError> crossing(std::span<const Wgs84Geodetic> positions,
                                                                  const Fence& fence);

// ---- building blocks shared with the probabilities ----

// (s12_m, azi1_deg, azi2_deg) from a to b.
std::expected<geodesic::InverseSolution, GeofenceError> inverse_points(const Wgs84Geodetic& a,
                                                                       const Wgs84Geodetic& b);
// (east_m, north_m) of `point` in the azimuthal equidistant projection about
// `origin`.
std::expected<std::array<double, 2>, GeofenceError> project_from(const Wgs84Geodetic& origin,
                                                                 const Wgs84Geodetic& point);
// The azimuth winding sum of the polygon seen from the position, radians;
// 2 pi at once for a position within 1e-4 m of a vertex.
std::expected<double, GeofenceError> winding_sum(std::span<const Wgs84Geodetic> vertices, double lat_rad,
                                                 double lon_rad);

// ---- probabilities ----

// A horizontal position uncertainty. Radius kinds are checked when a
// probability is computed, not when they are made.
struct PositionUncertainty {
    enum class Kind : std::uint8_t {
        EnuCovariance = 0,
        EcefCovariance = 1,
        PositionCovariance = 2,
        HorizontalRadius = 3,
        CepRadius = 4,
    };

    Kind kind = Kind::EnuCovariance;
    Mat3 covariance_m2{};                                 // kinds 0 and 1
    error_metrics::PositionCovariance position_covariance;  // kind 2
    double probability = 0.0;                             // kind 3
    double radius_m = 0.0;                                // kinds 3 and 4

    static PositionUncertainty enu_covariance_m2(const Mat3& covariance);
    static PositionUncertainty ecef_covariance_m2(const Mat3& covariance);
    static PositionUncertainty from_position_covariance(const error_metrics::PositionCovariance& covariance);
    static PositionUncertainty horizontal_radius(double probability, double radius_m);
    static PositionUncertainty cep_radius_m(double radius_m);

    // "enu_covariance_m2", "ecef_covariance_m2", "position_covariance",
    // "horizontal_radius", "cep_radius_m".
    std::string_view label() const noexcept;
    friend bool operator==(const PositionUncertainty&, const PositionUncertainty&) = default;
};

struct PositionEstimate {
    Wgs84Geodetic position;
    PositionUncertainty uncertainty;
};

enum class ProbabilityMethod : std::uint8_t { BoundaryNormal = 0, PlanarQuadrature = 1 };

std::expected<double, GeofenceError> containment_probability_with_options(const Wgs84Geodetic& position,
                                                                          const PositionUncertainty& uncertainty,
                                                                          const Fence& fence,
                                                                          ProbabilityMethod method);
std::expected<double, GeofenceError> containment_probability(const Wgs84Geodetic& position,
                                                             const PositionUncertainty& uncertainty,
                                                             const Fence& fence);

// Events with hysteresis: both confidences must lie in (0.5, 1), checked
// even for an empty track.
std::expected<std::vector<CrossingEvent>, GeofenceError> crossing_probability_with_options(
    std::span<const PositionEstimate> estimates, const Fence& fence, ProbabilityMethod method,
    double enter_confidence, double leave_confidence);
std::expected<std::vector<CrossingEvent>, GeofenceError> crossing_probability(
    std::span<const PositionEstimate> estimates, const Fence& fence, double enter_confidence,
    double leave_confidence);

// The hysteresis confidence check on its own: ("enter_confidence" or
// "leave_confidence", "must be in (0.5, 1)").
std::expected<void, GeofenceError> validate_confidences(double enter_confidence, double leave_confidence);

// Sorted ascending (IEEE total order), keeping a value only when it lies
// more than 1e-9 above the last kept one.
std::vector<double> sort_dedup(std::vector<double> values);

}  // namespace veldrian_core::geofence
