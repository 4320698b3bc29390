// Rotation matrices between the celestial and terrestrial frames (TEME,
// GCRS, true and mean of date, ITRS), sidereal time, polar motion,
// topocentric look angles, WGS84 geodetic conversions, and the two ways
// callers thread the UT1 coverage policy through a computation.
//
// Positions are in kilometres, velocities in kilometres per second, observer
// and look angles in degrees, sidereal angles and polar motion in radians.
// Operations ending in `_unchecked` trust their input; the others validate
// and return a FrameTransformError.
#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <optional>
#include <type_traits>
#include <utility>

#include "astro/frames/errors.hpp"
#include "astro/frames/nutation.hpp"
#include "astro/frames/precession.hpp"
#include "astro/time/degrade_reason.hpp"
#include "astro/time/eop/coverage_error.hpp"
#include "astro/time/eop/validity_mode.hpp"
#include "astro/time/scales.hpp"

namespace veldrian_core::astro::frames::transforms {

using time::DegradeReason;
using time::eop::Validated;
using time::eop::ValidityMode;
using time::scales::TimeScales;

inline constexpr double kAstronomicalUnitKm = 149597870.7;
inline constexpr double kEarthRadiusAu = 4.26352124542639e-5;
inline constexpr double kSecondsPerDay = 86400.0;
inline constexpr double kWgs84AKm = 6378.137;
inline constexpr double kWgs84E2 = 0.0066943799901413165;
inline constexpr double kWgs84OneMinusE2 = 0.9933056200098587;
inline constexpr double kDegToRad = 0.017453292519943295;
inline constexpr double kRadToDeg = 57.29577951308232;

struct TemeState {
    Vec3 position_km{};
    Vec3 velocity_km_s{};
};

struct GcrsState {
    Vec3 gcrs_position_km{};
    Vec3 gcrs_velocity_km_s{};
};

// A geodetic observer on the WGS84 ellipsoid.
struct GeodeticObserver {
    double latitude_deg = 0.0;
    double longitude_deg = 0.0;
    double altitude_km = 0.0;
};

struct LookAngles {
    double azimuth_deg = 0.0;
    double elevation_deg = 0.0;
    double range_km = 0.0;
};

struct GeodeticDeg {
    double latitude_deg = 0.0;
    double longitude_deg = 0.0;
    double altitude_km = 0.0;
};

// The closed-form conversion's result: longitude first.
struct ProjGeodetic {
    double longitude_deg = 0.0;
    double latitude_deg = 0.0;
    double height_m = 0.0;
};

// ---- sidereal time -------------------------------------------------------

double earth_rotation_angle_turns(const TimeScales& ts) noexcept;
double gmst_hours(const TimeScales& ts) noexcept;
// GAST in hours from GMST, the nutation in longitude and the mean obliquity
// already evaluated for the same instant.
double gast_hours(const TimeScales& ts, double dpsi_rad, double mean_obliquity_rad) noexcept;
double theta_1982_radians(const TimeScales& ts) noexcept;

std::expected<double, FrameTransformError> greenwich_mean_sidereal_time_radians(const TimeScales& ts) noexcept;
std::expected<double, FrameTransformError> greenwich_apparent_sidereal_time_radians(const TimeScales& ts) noexcept;

// ---- matrices and products ----------------------------------------------

Vec3 mat3_vec3_mul_unchecked(const Mat3& m, const Vec3& v) noexcept;
std::expected<Vec3, FrameTransformError> mat3_vec3_mul(const Mat3& m, const Vec3& v) noexcept;
Mat3 transpose(const Mat3& m) noexcept;

std::expected<GcrsState, FrameTransformError> teme_to_gcrs_compute(const TemeState& state, const TimeScales& ts,
                                                                   bool skyfield_compat) noexcept;

// The TEME-to-GCRS rotation (row-major) at the instant of `ts`. With the
// frame bias it is the matrix of the direct path of `teme_to_gcrs_compute`;
// without it the celestial-to-true product is N·P alone, summed as that path
// sums its pairwise products.
Mat3 build_teme_to_gcrs_matrix(const TimeScales& ts, bool frame_bias) noexcept;

Mat3 gcrs_to_itrs_matrix_unchecked(const TimeScales& ts) noexcept;
std::expected<Mat3, FrameTransformError> gcrs_to_itrs_matrix(const TimeScales& ts) noexcept;
std::expected<Mat3, FrameTransformError> itrs_to_gcrs_matrix(const TimeScales& ts) noexcept;

Vec3 gcrs_to_itrs_compute_unchecked(const TimeScales& ts, bool skyfield_compat, double x, double y,
                                    double z) noexcept;
std::expected<Vec3, FrameTransformError> gcrs_to_itrs_compute(const TimeScales& ts, bool skyfield_compat,
                                                              double x, double y, double z) noexcept;
std::expected<Vec3, FrameTransformError> itrs_to_gcrs_compute(const TimeScales& ts, double x, double y,
                                                              double z) noexcept;

std::expected<Mat3, FrameTransformError> polar_motion_matrix(double xp_rad, double yp_rad) noexcept;
std::expected<Mat3, FrameTransformError> apply_polar_motion_to_itrs_matrix(const Mat3& m, double xp_rad,
                                                                           double yp_rad) noexcept;
std::expected<Mat3, FrameTransformError> gcrs_to_itrs_matrix_with_polar_motion(const TimeScales& ts, double xp_rad,
                                                                               double yp_rad) noexcept;
std::expected<Mat3, FrameTransformError> itrs_to_gcrs_matrix_with_polar_motion(const TimeScales& ts, double xp_rad,
                                                                               double yp_rad) noexcept;
std::expected<Vec3, FrameTransformError> itrs_to_gcrs_compute_with_polar_motion(const TimeScales& ts, double x,
                                                                                double y, double z, double xp_rad,
                                                                                double yp_rad) noexcept;

std::expected<Mat3, FrameTransformError> gcrs_to_true_of_date_matrix(const TimeScales& ts) noexcept;
Mat3 mean_of_date_to_itrs_matrix_unchecked(const TimeScales& ts) noexcept;
std::expected<Mat3, FrameTransformError> mean_of_date_to_itrs_matrix(const TimeScales& ts) noexcept;
std::expected<Mat3, FrameTransformError> mean_of_date_to_itrs_matrix_with_polar_motion(const TimeScales& ts,
                                                                                       double xp_rad,
                                                                                       double yp_rad) noexcept;

// ---- topocentric look angles --------------------------------------------

LookAngles itrs_to_topocentric_unchecked(const Vec3& target_itrs_km, const GeodeticObserver& observer) noexcept;
std::expected<LookAngles, FrameTransformError> itrs_to_topocentric(const Vec3& target_itrs_km,
                                                                   const GeodeticObserver& observer) noexcept;
std::expected<LookAngles, FrameTransformError> gcrs_to_topocentric_compute(const Vec3& sat_gcrs_km,
                                                                           const GeodeticObserver& observer,
                                                                           const TimeScales& ts,
                                                                           bool skyfield_compat) noexcept;

// The two rotations of a TEME-to-topocentric reduction at one instant, from
// one nutation evaluation: each is the matrix that `teme_to_gcrs_compute` and
// `gcrs_to_topocentric_compute` (both with skyfield_compat false) build
// themselves, so a batch may compute them once per instant and share them.
struct TemeTopocentricRotations {
    Mat3 teme_to_gcrs{};
    Mat3 gcrs_to_itrs{};
};
TemeTopocentricRotations teme_topocentric_rotations_unchecked(const TimeScales& ts) noexcept;

// `teme_to_gcrs_compute` followed by `gcrs_to_topocentric_compute` (both
// with skyfield_compat false) on rotations of the same instant: the same
// checks in the same order, the same bits.
std::expected<LookAngles, FrameTransformError> teme_to_topocentric_compute(
    const TemeState& state, const GeodeticObserver& observer, const TimeScales& ts,
    const TemeTopocentricRotations& rotations) noexcept;

// ---- geodetic conversions -----------------------------------------------

std::expected<Vec3, FrameTransformError> geodetic_to_itrs(double latitude_deg, double longitude_deg,
                                                          double altitude_km) noexcept;
std::expected<GeodeticDeg, FrameTransformError> itrs_to_geodetic_compute(double x_km, double y_km,
                                                                         double z_km) noexcept;
// `itrs_to_geodetic_compute` over many rows, with the same numbers row for
// row; rows are interleaved so that independent rows overlap in the
// processor. Writes every output row and returns the index and error of the
// first failing row, if any (a failed row's output is unspecified).
struct RowFailure {
    std::size_t index = 0;
    FrameTransformError error;
};
std::optional<RowFailure> itrs_to_geodetic_rows(std::span<const Vec3> position_km,
                                                std::span<GeodeticDeg> out) noexcept;

std::expected<ProjGeodetic, FrameTransformError> geodetic_from_ecef_proj(double x_m, double y_m,
                                                                         double z_m) noexcept;

// ---- UT1 coverage policy -------------------------------------------------

// Runs `op` on the instant under the caller's policy. Strict refuses an
// extrapolated UT1 without running `op`; otherwise `op` sees a copy whose
// status is cleared, and the reason travels back beside its value.
template <typename Op>
auto with_ut1_validity(const TimeScales& ts, ValidityMode mode, Op&& op)
    -> std::expected<Validated<typename std::invoke_result_t<Op, const TimeScales&>::value_type>,
                     typename std::invoke_result_t<Op, const TimeScales&>::error_type> {
    using Result = std::invoke_result_t<Op, const TimeScales&>;
    using Value = typename Result::value_type;
    using Error = typename Result::error_type;
    if (mode == ValidityMode::Strict && ts.ut1_status) {
        return std::unexpected(Error(FrameTransformError::ut1_outside_coverage(*ts.ut1_status)));
    }
    TimeScales cleared = ts;
    cleared.ut1_status.reset();
    Result r = std::forward<Op>(op)(static_cast<const TimeScales&>(cleared));
    if (!r) return std::unexpected(std::move(r.error()));
    return Validated<Value>{std::move(*r), ts.ut1_status};
}

// The UT1 policy state of a computation over many instants.
struct Ut1Gate {
    ValidityMode mode = ValidityMode::Strict;
    std::optional<DegradeReason> degradation;
    std::optional<DegradeReason> refusal;

    // Notes the status of one instant: the first extrapolated instant becomes
    // the refusal under Strict and the reported degradation under Permissive.
    void record(std::optional<DegradeReason> status) noexcept {
        if (!status) return;
        if (mode == ValidityMode::Strict) {
            if (!refusal) refusal = status;
        } else if (!degradation) {
            degradation = status;
        }
    }

    template <typename T>
    std::expected<Validated<T>, FrameTransformError> finish(T value) const {
        if (refusal) return std::unexpected(FrameTransformError::ut1_outside_coverage(*refusal));
        return Validated<T>{std::move(value), degradation};
    }
};

}  // namespace veldrian_core::astro::frames::transforms
