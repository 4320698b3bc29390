// Dilution of precision from receiver-to-satellite geometry, the local
// East-North-Up rotations that DOP and covariance reporting share, the
// cofactor of general weighted design rows, and confidence ellipses of 2x2
// covariance blocks.
//
// Every operation validates in a fixed order and reports the first failure
// only. The four-parameter path runs on fixed-size matrices and allocates
// nothing; it runs once per solve and per exclusion candidate.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "astro/frames/frame.hpp"
#include "id/id.hpp"
#include "integrity/integrity.hpp"

namespace veldrian_core::dop {

using Vec3 = std::array<double, 3>;
using Mat3 = std::array<std::array<double, 3>, 3>;
using frame::Wgs84Geodetic;
using id::GnssSystem;
using integrity::ErrorEllipse;

// Receiver-to-satellite unit vector, Earth-fixed. Its design row is [-u, 1].
struct LineOfSight {
    Vec3 unit_ecef{};
    friend bool operator==(const LineOfSight&, const LineOfSight&) = default;
};

// How the local vertical is chosen for the horizontal/vertical split.
enum class EnuConvention : std::uint8_t {
    GeodeticNormal = 0,    // the ellipsoid normal; the default
    GeocentricRadial = 1,  // the geocentric radius through the receiver
};

struct Dop {
    double gdop = 0.0;
    double pdop = 0.0;
    double hdop = 0.0;
    double vdop = 0.0;
    double tdop = 0.0;  // clock index 0
    // One entry per receiver clock in clock-index order; empty for the
    // single-clock operations.
    std::vector<std::pair<GnssSystem, double>> system_tdops;

    friend bool operator==(const Dop&, const Dop&) = default;
};

struct DesignGeometryCofactor {
    std::vector<std::vector<double>> cofactor;  // (d+1) x (d+1), clock last
    Mat3 position_cofactor{};                   // d x d block, zero-padded to 3x3
    Mat3 position_rotated{};                    // R * position_cofactor * R^T

    friend bool operator==(const DesignGeometryCofactor&, const DesignGeometryCofactor&) = default;
};

struct DopError {
    enum class Kind : std::uint8_t {
        InvalidInput = 0,    // `field` and `reason`
        RankDeficient = 1,   // fewer rows than parameters
        SingularGeometry = 2,
    };

    Kind kind = Kind::InvalidInput;
    std::string_view field;
    std::string_view reason;

    static DopError invalid(std::string_view field, std::string_view reason) {
        return {Kind::InvalidInput, field, reason};
    }
    static DopError rank_deficient() { return {Kind::RankDeficient, {}, {}}; }
    static DopError singular() { return {Kind::SingularGeometry, {}, {}}; }

    // "invalid DOP input {field}: {reason}" and the two fixed texts.
    std::string display() const;
    friend bool operator==(const DopError&, const DopError&) = default;
};

// Rows East, North, Up of the ellipsoid normal at the given angles; no
// validation.
Mat3 ecef_to_enu_rotation(double lat_rad, double lon_rad);
// The geodetic-normal form performs no validation (callers check the
// receiver first); the geocentric form fails when the receiver has no
// Earth-fixed position or sits at the centre.
std::expected<Mat3, DopError> enu_rotation(const Wgs84Geodetic& receiver, EnuConvention convention);
// R * M * R^T.
Mat3 rotate3(const Mat3& m, const Mat3& r);
// ("<field>", "not finite") when any element is not finite.
std::expected<void, DopError> validate_matrix3(const Mat3& m, std::string_view field);

// The Earth-fixed unit vector at the given azimuth and elevation (degrees),
// as computed (not renormalised).
std::expected<Vec3, DopError> line_of_sight_from_az_el_deg(const Wgs84Geodetic& receiver, double azimuth_deg,
                                                           double elevation_deg);

// Weights are inverse-variance weights of the rows; zero is allowed and the
// row still counts towards the rank.
std::expected<Dop, DopError> dop(std::span<const LineOfSight> los, std::span<const double> weights,
                                 const Wgs84Geodetic& receiver);
std::expected<Dop, DopError> dop_with_convention(std::span<const LineOfSight> los, std::span<const double> weights,
                                                 const Wgs84Geodetic& receiver, EnuConvention convention);
// One receiver clock per clock index; `systems[k]` names clock k.
std::expected<Dop, DopError> dop_multi(std::span<const LineOfSight> los, std::span<const std::size_t> clock_index,
                                       std::span<const GnssSystem> systems, std::size_t n_clocks,
                                       std::span<const double> weights, const Wgs84Geodetic& receiver);

// Rows of d position partials followed by one clock partial, d = 2 or 3.
std::expected<DesignGeometryCofactor, DopError> geometry_cofactor_from_design_rows(
    std::span<const std::vector<double>> rows, std::span<const double> weights, std::size_t position_dimension,
    const Mat3& position_rotation);
std::expected<Dop, DopError> dop_from_design_rows(std::span<const std::vector<double>> rows,
                                                  std::span<const double> weights, std::size_t position_dimension,
                                                  const Mat3& position_rotation);

// Symmetry and definiteness of the covariance are not checked.
std::expected<Mat3, DopError> rotate_covariance_ecef_to_enu_m2(const Mat3& covariance_ecef_m2,
                                                               const Wgs84Geodetic& receiver);

// The ellipse at `confidence` in [0, 1), scaled by the two-degree-of-freedom
// chi-square quantile -2 ln(1 - confidence).
std::expected<ErrorEllipse, DopError> error_ellipse_2x2(const integrity::Mat2& covariance, double confidence);

}  // namespace veldrian_core::dop
