/*
 * Validates inertial navigation states and their direction-cosine matrices, converts attitudes to
 * quaternions or angles, and turns inertial errors into text. Building a state or replacing its
 * biases fills a copy and then validates all of it, so the caller gets either a state that passed
 * or the first error found. Validation tolerates a slightly imperfect attitude and leaves it as
 * given, while the quaternion conversion rebuilds an orthonormal frame for its own use. The
 * functions share no mutable state and need no order of calls.
 */
#include "inertial/state.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "astro/math/elementary.hpp"

namespace veldrian_core::inertial {

bool all_finite(const Mat3& m) {
    return std::all_of(m.begin(), m.end(), [](const auto& row) {
        return std::isfinite(row[0]) && std::isfinite(row[1]) && std::isfinite(row[2]);
    });
}

std::string InertialError::display() const {
    switch (kind) {
        case Kind::InvalidInput: return fmt::format("invalid inertial input {}: {}", field, reason);
        case Kind::NonMonotonicSample: return "IMU sample time must be strictly increasing";
        case Kind::SingularCalibration: return "IMU calibration matrix is singular";
        case Kind::DegenerateAttitude: return "attitude matrix is degenerate";
    }
    // Reached only when kind holds a value that is not an enumerator, since each enumerator
    // returns above.
    return {};
}

std::string_view InertialError::kind_label() const {
    switch (kind) {
        case Kind::InvalidInput: return "invalid_input";
        case Kind::NonMonotonicSample: return "non_monotonic_sample";
        case Kind::SingularCalibration: return "singular_calibration";
        case Kind::DegenerateAttitude: return "degenerate_attitude";
    }
    return {};
}

}  // namespace veldrian_core::inertial

namespace veldrian_core::inertial::state {

namespace {

namespace em = astro::math;

// Largest accepted distance of a column dot product from its target of 1 or 0. It applies to
// squared lengths: a column of length 1.0000004 squares to about 1.0000008 and passes, while
// 1.000001 squares to about 1.000002 and fails.
constexpr double kOrthonormalTolerance = 1e-6;
// Once the columns are orthonormal within tolerance the determinant lies near +1 or -1, so this
// only has to separate the two signs.
constexpr double kRightHandedFloor = 0.5;

double dot_columns(const Mat3& m, int a, int b) {
    return m[0][a] * m[0][b] + m[1][a] * m[1][b] + m[2][a] * m[2][b];
}

double dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// v scaled to unit length; false when its squared norm is not positive.
bool normalize(Vec3& v) {
    const double n2 = dot(v, v);
    // Written as a negated comparison so that a NaN squared norm fails as well. A nonzero vector
    // so small that its squares underflow to zero is also refused.
    if (!(n2 > 0.0)) return false;
    const double inv = 1.0 / std::sqrt(n2);
    v = {v[0] * inv, v[1] * inv, v[2] * inv};
    return true;
}

}  // namespace

InertialResult<NavState> NavState::make(double t_j2000_s, const Vec3& position_ecef_m, const Vec3& velocity_ecef_mps,
                                        const Mat3& attitude_body_to_ecef) {
    NavState s{t_j2000_s, position_ecef_m, velocity_ecef_mps, attitude_body_to_ecef, {}, {}};
    if (auto ok = s.validate(); !ok) return std::unexpected(ok.error());
    return s;
}

InertialResult<NavState> NavState::with_biases(const Vec3& accel_bias_mps2, const Vec3& gyro_bias_rps) const {
    // Works on a copy, so a rejected bias leaves this state as it was.
    NavState s = *this;
    s.accel_bias_mps2 = accel_bias_mps2;
    s.gyro_bias_rps = gyro_bias_rps;
    if (auto ok = s.validate(); !ok) return std::unexpected(ok.error());
    return s;
}

InertialResult<void> NavState::validate() const {
    using reason::kMustBeFinite;
    if (!std::isfinite(t_j2000_s)) return inertial_invalid("t_j2000_s", kMustBeFinite);
    if (!all_finite(position_ecef_m)) return inertial_invalid("position_ecef_m", kMustBeFinite);
    if (!all_finite(velocity_ecef_mps)) return inertial_invalid("velocity_ecef_mps", kMustBeFinite);
    if (!all_finite(attitude_body_to_ecef)) return inertial_invalid("attitude_body_to_ecef", kMustBeFinite);
    if (!all_finite(accel_bias_mps2)) return inertial_invalid("accel_bias_mps2", kMustBeFinite);
    if (!all_finite(gyro_bias_rps)) return inertial_invalid("gyro_bias_rps", kMustBeFinite);
    return validate_dcm_orthonormal(attitude_body_to_ecef, "attitude_body_to_ecef");
}

Vec3 NavState::attitude_yaw_pitch_roll_rad() const { return state::attitude_yaw_pitch_roll_rad(attitude_body_to_ecef); }

InertialResult<Quaternion> NavState::attitude_quaternion_body_to_ecef() const {
    return dcm_to_quaternion(attitude_body_to_ecef);
}

InertialResult<void> validate_dcm_orthonormal(const Mat3& m, std::string_view field) {
    if (!all_finite(m)) return inertial_invalid(field, reason::kMustBeFinite);
    // The distinct entries of the symmetric product of the transpose with m, upper triangle row by
    // row. The flags below follow the same order, as they pick the target for each entry.
    const double products[6] = {dot_columns(m, 0, 0), dot_columns(m, 0, 1), dot_columns(m, 0, 2),
                                dot_columns(m, 1, 1), dot_columns(m, 1, 2), dot_columns(m, 2, 2)};
    const bool diagonal[6] = {true, false, false, true, false, true};
    for (int k = 0; k < 6; ++k) {
        const double target = diagonal[k] ? 1.0 : 0.0;
        if (std::fabs(products[k] - target) > kOrthonormalTolerance) {
            return inertial_invalid(field, "matrix is not orthonormal");
        }
    }
    // Unit, perpendicular columns can also form a reflection: diag(1, 1, -1) passes all the
    // products above but has determinant -1 and stops here.
    if (!(mat3_determinant(m) > kRightHandedFloor)) return inertial_invalid(field, "matrix is not a right-handed rotation");
    return {};
}

// Gram-Schmidt on the columns. The first keeps its direction, the second loses its part along the
// first, and the third is not used but rebuilt as their cross product. The result is therefore
// right-handed even for a mirrored input: diag(2, 3, -1) becomes the identity.
InertialResult<Mat3> reorthonormalize_dcm(const Mat3& m) {
    if (!all_finite(m)) return inertial_invalid("dcm", reason::kMustBeFinite);
    Vec3 x{m[0][0], m[1][0], m[2][0]};
    const Vec3 c1{m[0][1], m[1][1], m[2][1]};
    if (!normalize(x)) return std::unexpected(InertialError::degenerate_attitude());
    const double proj = dot(c1, x);
    Vec3 y{c1[0] - proj * x[0], c1[1] - proj * x[1], c1[2] - proj * x[2]};
    // A second column that is a multiple of the first cancels to zero here and leaves no plane to
    // build a frame from.
    if (!normalize(y)) return std::unexpected(InertialError::degenerate_attitude());
    Vec3 z = cross(x, y);
    if (!normalize(z)) return std::unexpected(InertialError::degenerate_attitude());
    // Taken again from the two finished axes, which removes the error the subtraction leaves when
    // the first two columns are nearly parallel.
    y = cross(z, x);
    if (!normalize(y)) return std::unexpected(InertialError::degenerate_attitude());
    return Mat3{{{x[0], y[0], z[0]}, {x[1], y[1], z[1]}, {x[2], y[2], z[2]}}};
}

InertialResult<Quaternion> dcm_to_quaternion(const Mat3& dcm) {
    if (!all_finite(dcm)) return inertial_invalid("dcm", reason::kMustBeFinite);
    const auto ortho = reorthonormalize_dcm(dcm);
    if (!ortho) return std::unexpected(ortho.error());
    const Mat3& r = *ortho;
    // Each branch divides by s, four times the component it reads from the diagonal. Testing the
    // trace and then the largest diagonal element keeps that component at about one half or more,
    // so no quotient is taken over a value near zero. For a half turn about x, diag(1, -1, -1),
    // the trace is -1, the second branch gives s = 4, and the result is (0, 1, 0, 0).
    const double trace = r[0][0] + r[1][1] + r[2][2];
    // The sign is not normalised: w is positive in the first branch but may be negative in the
    // others. As q and -q are the same rotation, comparing components alone can report a
    // difference that is not there.
    Quaternion q{};
    if (trace > 0.0) {
        const double s = 2.0 * std::sqrt(trace + 1.0);
        q = {s / 4.0, (r[2][1] - r[1][2]) / s, (r[0][2] - r[2][0]) / s, (r[1][0] - r[0][1]) / s};
    } else if (r[0][0] > r[1][1] && r[0][0] > r[2][2]) {
        const double s = 2.0 * std::sqrt(1.0 + r[0][0] - r[1][1] - r[2][2]);
        q = {(r[2][1] - r[1][2]) / s, s / 4.0, (r[0][1] + r[1][0]) / s, (r[0][2] + r[2][0]) / s};
    } else if (r[1][1] > r[2][2]) {
        const double s = 2.0 * std::sqrt(1.0 + r[1][1] - r[0][0] - r[2][2]);
        q = {(r[0][2] - r[2][0]) / s, (r[0][1] + r[1][0]) / s, s / 4.0, (r[1][2] + r[2][1]) / s};
    } else {
        const double s = 2.0 * std::sqrt(1.0 + r[2][2] - r[0][0] - r[1][1]);
        q = {(r[1][0] - r[0][1]) / s, (r[0][2] + r[2][0]) / s, (r[1][2] + r[2][1]) / s, s / 4.0};
    }
    constexpr std::string_view kFields[4] = {"quaternion.w", "quaternion.x", "quaternion.y", "quaternion.z"};
    for (int k = 0; k < 4; ++k) {
        if (!std::isfinite(q[k])) return inertial_invalid(kFields[k], reason::kMustBeFinite);
    }
    // Rounding can leave the norm slightly off one, so the result is scaled once more.
    const double n2 = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
    if (n2 == 0.0) return std::unexpected(InertialError::degenerate_attitude());
    const double n = std::sqrt(n2);
    return Quaternion{q[0] / n, q[1] / n, q[2] / n, q[3] / n};
}

Vec3 attitude_yaw_pitch_roll_rad(const Mat3& c) {
    // A matrix that is not quite a rotation can put the sine of the pitch
    // past one: the pitch is then the nearest one there is, not NaN.
    const double sin_pitch = std::clamp(-c[2][0], -1.0, 1.0);
    // Order is yaw, pitch, roll. A quarter turn about z has c[1][0] = 1 and c[0][0] = 0, which
    // gives a yaw of pi/2. At a pitch of plus or minus pi/2 the arguments of both arctangents
    // vanish, and yaw and roll are no longer determined separately.
    return {em::atan2(c[1][0], c[0][0]), em::asin(sin_pitch), em::atan2(c[2][1], c[2][2])};
}

// Applied to a column vector, the product acts with b first and then a.
Mat3 mat3_mul(const Mat3& a, const Mat3& b) {
    Mat3 out{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) out[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
    }
    return out;
}

Vec3 mat3_vec(const Mat3& m, const Vec3& v) {
    return {m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2], m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2],
            m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2]};
}

// For a rotation this is also the inverse, so it turns a body-to-ECEF matrix into ECEF-to-body.
Mat3 mat3_transpose(const Mat3& m) {
    return Mat3{{{m[0][0], m[1][0], m[2][0]}, {m[0][1], m[1][1], m[2][1]}, {m[0][2], m[1][2], m[2][2]}}};
}

double mat3_determinant(const Mat3& m) {
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

Mat3 mat3_identity() { return Mat3{{{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}}}; }

}  // namespace veldrian_core::inertial::state
