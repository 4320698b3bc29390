// The inertial navigation state carried by every inertial and fusion
// operation, the attitude helpers on direction-cosine matrices and the error
// of the whole inertial module.
//
// Matrices are three rows of three doubles (element [i][j] is row i, column
// j). A body-to-ECEF direction-cosine matrix maps body vectors into ECEF by
// left multiplication, so its columns are the body axes in ECEF.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "astro/math/mat3.hpp"

namespace veldrian_core::inertial {

using Vec3 = std::array<double, 3>;
using Mat3 = astro::math::mat3::Mat3;
// w, x, y, z (scalar first), unit norm.
using Quaternion = std::array<double, 4>;

struct InertialError {
    enum class Kind : std::uint8_t {
        InvalidInput = 0,
        NonMonotonicSample = 1,
        SingularCalibration = 2,
        DegenerateAttitude = 3,
    };

    Kind kind = Kind::InvalidInput;
    std::string_view field;   // InvalidInput only
    std::string_view reason;  // InvalidInput only

    static InertialError invalid_input(std::string_view field, std::string_view reason) {
        return InertialError{Kind::InvalidInput, field, reason};
    }
    static InertialError non_monotonic_sample() { return InertialError{Kind::NonMonotonicSample, {}, {}}; }
    static InertialError singular_calibration() { return InertialError{Kind::SingularCalibration, {}, {}}; }
    static InertialError degenerate_attitude() { return InertialError{Kind::DegenerateAttitude, {}, {}}; }

    std::string display() const;
    // The kind label the Python layer reports ("invalid_input", ...).
    std::string_view kind_label() const;

    friend bool operator==(const InertialError&, const InertialError&) = default;
};

template <typename T>
using InertialResult = std::expected<T, InertialError>;

inline std::unexpected<InertialError> inertial_invalid(std::string_view field, std::string_view reason) {
    return std::unexpected(InertialError::invalid_input(field, reason));
}

// The fixed reason phrases of InvalidInput.
namespace reason {
inline constexpr std::string_view kMustBeFinite = "must be finite";
inline constexpr std::string_view kMustBeNonNegative = "must be non-negative";
inline constexpr std::string_view kMustBePositive = "must be positive";
inline constexpr std::string_view kMustBePositiveOrInfinite = "must be positive or infinite";
}  // namespace reason

inline bool all_finite(const Vec3& v) {
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}
bool all_finite(const Mat3& m);

}  // namespace veldrian_core::inertial

namespace veldrian_core::inertial::state {

struct NavState {
    double t_j2000_s = 0.0;
    Vec3 position_ecef_m{};
    Vec3 velocity_ecef_mps{};
    Mat3 attitude_body_to_ecef{};
    Vec3 accel_bias_mps2{};
    Vec3 gyro_bias_rps{};

    // Both biases zero; validated.
    static InertialResult<NavState> make(double t_j2000_s, const Vec3& position_ecef_m,
                                         const Vec3& velocity_ecef_mps, const Mat3& attitude_body_to_ecef);
    // This state with both biases replaced, validated as a whole.
    InertialResult<NavState> with_biases(const Vec3& accel_bias_mps2, const Vec3& gyro_bias_rps) const;
    InertialResult<void> validate() const;

    // Yaw, pitch, roll of the attitude. Unlike the free function the arcsine
    // argument is clamped to [-1, 1]: a valid state may be off orthonormal by
    // up to 1e-6, and its pitch must still be a number.
    Vec3 attitude_yaw_pitch_roll_rad() const;
    InertialResult<Quaternion> attitude_quaternion_body_to_ecef() const;

    friend bool operator==(const NavState&, const NavState&) = default;
};

InertialResult<void> validate_dcm_orthonormal(const Mat3& dcm, std::string_view field);
InertialResult<Mat3> reorthonormalize_dcm(const Mat3& dcm);
InertialResult<Quaternion> dcm_to_quaternion(const Mat3& dcm);
// Z-Y-X angles of the matrix itself; pitch is NaN when |C20| > 1.
Vec3 attitude_yaw_pitch_roll_rad(const Mat3& dcm);
Mat3 mat3_mul(const Mat3& a, const Mat3& b);
// m * v, each element summed left to right.
Vec3 mat3_vec(const Mat3& m, const Vec3& v);
Mat3 mat3_transpose(const Mat3& m);
// First-row cofactor expansion.
double mat3_determinant(const Mat3& m);
Mat3 mat3_identity();

}  // namespace veldrian_core::inertial::state
