// Accuracy figures of a position covariance: the horizontal one-sigma
// ellipse, per-axis sigmas, DRMS, MRSE, and the radii of the centred circle,
// interval and sphere that hold a given probability of a zero-mean Gaussian
// error with that covariance (CEP, R95, R99, VEP, SEP).
//
// The radii are found by integrating the Gaussian numerically and bisecting,
// so they are exact to the bisection's resolution; the classical
// rule-of-thumb value is returned beside each with a flag saying whether it
// lies inside its stated validity range. Geofencing and event code call
// these per epoch, so every table the quadratures need is built once per
// process.
//
// Covariances are 3x3 row-major in square metres; ENU order is East, North,
// Up. All operations are pure functions.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>

#include "astro/frames/frame.hpp"
#include "dop/dop.hpp"
#include "precise_positioning/kinematic.hpp"

namespace veldrian_core::error_metrics {

using Mat3 = std::array<std::array<double, 3>, 3>;

struct ErrorMetricsError {
    enum class Kind : std::uint8_t {
        Rotation = 0,  // `rotation` holds the refusal of the ENU rotation
        NonFiniteCovariance = 1,
        NotPositiveSemidefinite = 2,
        InvalidProbability = 3,
    };

    Kind kind = Kind::NonFiniteCovariance;
    dop::DopError rotation;

    static ErrorMetricsError of(Kind kind) { return {kind, {}}; }
    static ErrorMetricsError from_rotation(const dop::DopError& e) { return {Kind::Rotation, e}; }

    // "ECEF to ENU rotation failed: {rotation}", "covariance contains
    // non-finite values", "covariance is not positive semidefinite",
    // "probability must be in the open interval (0, 1)".
    std::string display() const;
    friend bool operator==(const ErrorMetricsError&, const ErrorMetricsError&) = default;
};

struct PercentileRadius {
    double probability = 0.0;
    double radius_m = 0.0;
    // The classical approximation at probability 0.5; the radius itself at
    // any other probability.
    double approx_m = 0.0;
    // The approximation's stated ratio range holds (false away from 0.5).
    bool approx_valid = false;

    friend bool operator==(const PercentileRadius&, const PercentileRadius&) = default;
};

// The one-sigma ellipse of the East-North block.
struct HorizontalEllipse {
    double semi_major_m = 0.0;
    double semi_minor_m = 0.0;
    // From East towards North; 0 for an isotropic block.
    double orientation_rad = 0.0;

    friend bool operator==(const HorizontalEllipse&, const HorizontalEllipse&) = default;
};

struct PositionErrorMetrics {
    HorizontalEllipse ellipse;
    double sigma_e_m = 0.0;
    double sigma_n_m = 0.0;
    double sigma_u_m = 0.0;
    double drms_m = 0.0;
    double two_drms_m = 0.0;
    double vep_m = 0.0;   // 0.67449 sigma_u
    double mrse_m = 0.0;  // sqrt of the sum of the clamped 3x3 eigenvalues
    PercentileRadius cep;  // horizontal, 0.5
    PercentileRadius r95;  // horizontal, 0.95
    PercentileRadius r99;  // horizontal, 0.99
    PercentileRadius sep;  // spherical, 0.5

    friend bool operator==(const PositionErrorMetrics&, const PositionErrorMetrics&) = default;
};

// One covariance in both frames; nothing ties the two together.
struct PositionCovariance {
    Mat3 ecef_m2{};
    Mat3 enu_m2{};

    friend bool operator==(const PositionCovariance&, const PositionCovariance&) = default;
};

// Finite; diagonal not below -1e-15; symmetric within 1e-12 * max(1, max
// |C_ij|); smallest eigenvalue not below -1e-12.
std::expected<Mat3, ErrorMetricsError> validate_enu_covariance(const Mat3& covariance_enu_m2);

// Closed form on the symmetrised matrix, descending. Refuses (only with
// NotPositiveSemidefinite) a smallest eigenvalue below -1e-12 or any
// eigenvalue that is not finite.
std::expected<std::array<double, 3>, ErrorMetricsError> eigenvalues_symmetric_3x3(const Mat3& matrix);

std::expected<HorizontalEllipse, ErrorMetricsError> error_ellipse_from_enu_m2(const Mat3& covariance_enu_m2);

// The probability must lie in [0, 1); 0 gives radius 0.
std::expected<PercentileRadius, ErrorMetricsError> horizontal_radius_at(const Mat3& covariance_enu_m2,
                                                                        double probability);
// lambda1 >= lambda2 in square metres.
std::expected<PercentileRadius, ErrorMetricsError> horizontal_radius_from_eigenvalues(double lambda1_m2,
                                                                                      double lambda2_m2,
                                                                                      double probability);
std::expected<double, ErrorMetricsError> vertical_radius_at(double sigma_u_m2, double probability);
std::expected<PercentileRadius, ErrorMetricsError> spherical_radius_at(const Mat3& covariance_enu_m2,
                                                                       double probability);
// Eigenvalues in descending order, square metres.
std::expected<PercentileRadius, ErrorMetricsError> spherical_radius_from_eigenvalues(
    const std::array<double, 3>& eigenvalues_m2, double probability);

std::expected<PositionErrorMetrics, ErrorMetricsError> metrics_from_enu_covariance_m2(const Mat3& covariance_enu_m2);
std::expected<PositionErrorMetrics, ErrorMetricsError> metrics_from_ecef_covariance_m2(
    const Mat3& covariance_ecef_m2, const frame::Wgs84Geodetic& receiver);
// Reads only the ENU part.
std::expected<PositionErrorMetrics, ErrorMetricsError> metrics_from_position_covariance(
    const PositionCovariance& covariance);
std::expected<PositionErrorMetrics, ErrorMetricsError> metrics_from_kinematic_solution(
    const precise_positioning::KinematicEpochSolution& solution);

}  // namespace veldrian_core::error_metrics
