/*
 * Checks the navigation state and the matrix helpers beneath it: validation, repair, and
 * conversion of attitude to quaternions and angles. Most tests start from the identity or a
 * rotation about z and disturb single entries, so the expected error or value follows from that
 * change. Inputs with several faults at once fix the order in which checks run. Failures are
 * compared by field name and reason, so both are part of the tested contract.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "inertial/state.hpp"
#include "inertial_test_support.hpp"

namespace in = veldrian_core::inertial;
namespace st = veldrian_core::inertial::state;
using in::InertialError;
using in::Mat3;
using in::Vec3;

using namespace inertial_test;

namespace {

// Used as the starting point for the altered matrices; tests copy it before changing entries.
const Mat3 kIdentity = st::mat3_identity();

// The first column is (cos a, sin a, 0): the x axis turned by a towards y.
Mat3 rotation_z(double a) {
    return Mat3{{{std::cos(a), -std::sin(a), 0.0}, {std::sin(a), std::cos(a), 0.0}, {0.0, 0.0, 1.0}}};
}

}  // namespace

TEST(InertialError, DisplayAndKindLabels) {
    // The display text is built from the field and the reason, so callers can tell inputs apart by
    // it; the other kinds carry a fixed sentence.
    const InertialError invalid = InertialError::invalid_input("increment.dt_s", "must be positive");
    EXPECT_EQ(invalid.display(), "invalid inertial input increment.dt_s: must be positive");
    EXPECT_EQ(invalid.kind_label(), "invalid_input");
    EXPECT_EQ(InertialError::non_monotonic_sample().display(), "IMU sample time must be strictly increasing");
    EXPECT_EQ(InertialError::non_monotonic_sample().kind_label(), "non_monotonic_sample");
    EXPECT_EQ(InertialError::singular_calibration().display(), "IMU calibration matrix is singular");
    EXPECT_EQ(InertialError::singular_calibration().kind_label(), "singular_calibration");
    EXPECT_EQ(InertialError::degenerate_attitude().display(), "attitude matrix is degenerate");
    EXPECT_EQ(InertialError::degenerate_attitude().kind_label(), "degenerate_attitude");
}

TEST(NavState, ValidationReportsTheFirstFailingField) {
    const Vec3 p{6378137.0, 0.0, 0.0};
    auto ok = st::NavState::make(10.0, p, {1.0, 2.0, 3.0}, kIdentity);
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->accel_bias_mps2, (Vec3{0, 0, 0}));
    // NaN time wins over every later failure.
    Mat3 bad = kIdentity;
    bad[0][0] = kNan;
    // Each call below mends the field just reported and leaves the later ones bad, which walks
    // through the order time, position, velocity, attitude.
    expect_invalid(st::NavState::make(kNan, {kNan, 0, 0}, {kNan, 0, 0}, bad).error(), "t_j2000_s", "must be finite");
    expect_invalid(st::NavState::make(0, {kNan, 0, 0}, {kNan, 0, 0}, bad).error(), "position_ecef_m",
                   "must be finite");
    expect_invalid(st::NavState::make(0, p, {0, INFINITY, 0}, bad).error(), "velocity_ecef_mps", "must be finite");
    expect_invalid(st::NavState::make(0, p, {}, bad).error(), "attitude_body_to_ecef", "must be finite");
    // With both biases bad, the accelerometer bias is the one named.
    expect_invalid(ok->with_biases({kNan, 0, 0}, {kNan, 0, 0}).error(), "accel_bias_mps2", "must be finite");
    expect_invalid(ok->with_biases({}, {0, 0, -INFINITY}).error(), "gyro_bias_rps", "must be finite");
    auto biased = ok->with_biases({0.1, 0.2, 0.3}, {1e-4, 0, 0});
    ASSERT_TRUE(biased);
    EXPECT_EQ(biased->gyro_bias_rps[0], 1e-4);
    // Setting biases must carry the rest of the state over unchanged.
    EXPECT_EQ(biased->position_ecef_m, p);
}

TEST(ValidateDcmOrthonormal, ToleranceAndHandedness) {
    EXPECT_TRUE(st::validate_dcm_orthonormal(kIdentity, "m"));
    EXPECT_TRUE(st::validate_dcm_orthonormal(rotation_z(0.7), "m"));
    Mat3 reflected = kIdentity;
    reflected[0][2] = 0.0;
    // The columns stay unit length and perpendicular, so an orthonormality test alone would accept
    // this mirror; only the determinant of -1 gives it away.
    reflected[2][2] = -1.0;
    expect_invalid(st::validate_dcm_orthonormal(reflected, "imu_to_body_dcm").error(), "imu_to_body_dcm",
                   "matrix is not a right-handed rotation");
    Mat3 stretched = kIdentity;
    // 1.000001 squared is 1.000002 and is refused, while 1.0000004 squared is 1.0000008 and
    // passes, so the tolerance lies between 8e-7 and 2e-6.
    stretched[1][1] = 1.000001;  // column norm squared off by about 2e-6
    expect_invalid(st::validate_dcm_orthonormal(stretched, "attitude_body_to_ecef").error(), "attitude_body_to_ecef",
                   "matrix is not orthonormal");
    Mat3 slightly = kIdentity;
    slightly[1][1] = 1.0000004;  // about 8e-7, inside the tolerance
    EXPECT_TRUE(st::validate_dcm_orthonormal(slightly, "m"));
    Mat3 nan = kIdentity;
    // Comparisons with NaN are false, so finiteness needs its own check ahead of the tolerance
    // tests.
    nan[2][1] = kNan;
    expect_invalid(st::validate_dcm_orthonormal(nan, "m").error(), "m", "must be finite");
}

TEST(ReorthonormalizeDcm, KeepsFirstColumnAndRefusesDegenerateInput) {
    Mat3 skewed = rotation_z(0.3);
    // The second and third columns are disturbed and the first is left alone, since the repair
    // takes the first as its reference.
    skewed[0][1] += 1e-3;
    skewed[2][2] = 1.01;
    const auto r = st::reorthonormalize_dcm(skewed);
    ASSERT_TRUE(r);
    EXPECT_TRUE(st::validate_dcm_orthonormal(*r, "r"));
    const double n0 = std::hypot(skewed[0][0], skewed[1][0], skewed[2][0]);
    // The first column is only scaled to unit length; its direction must not move. The others are
    // rebuilt around it.
    for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ((*r)[i][0], skewed[i][0] / n0);
    for (int i = 0; i < 3; ++i) {
        // The 2e-3 bound leaves room for the 1e-3 skew that was put in.
        for (int j = 0; j < 3; ++j) EXPECT_NEAR((*r)[i][j], rotation_z(0.3)[i][j], 2e-3);
    }

    Mat3 zero_first = kIdentity;
    // A first column of length zero cannot be normalized.
    zero_first[0][0] = 0.0;
    EXPECT_EQ(st::reorthonormalize_dcm(zero_first).error(), InertialError::degenerate_attitude());
    Mat3 parallel = kIdentity;
    // The second column now equals the first, so nothing remains of it once its part along the
    // first is removed.
    parallel[0][1] = 1.0;
    parallel[1][1] = 0.0;
    EXPECT_EQ(st::reorthonormalize_dcm(parallel).error(), InertialError::degenerate_attitude());
    Mat3 nan = kIdentity;
    nan[0][0] = kNan;
    expect_invalid(st::reorthonormalize_dcm(nan).error(), "dcm", "must be finite");
}

// Quaternions here have the scalar first: the identity is {1, 0, 0, 0}.
struct QuaternionCase {
    const char* name;
    Mat3 dcm;
    in::Quaternion expected;
};

TEST(DcmToQuaternion, EachShepperdBranch) {
    const double h = std::sqrt(0.5);
    // The half turns have a trace of -1, which makes the scalar part zero, so a formula dividing
    // by it would fail. Each needs the branch of its own largest diagonal entry. The quarter turn
    // has trace 1 and scalar sqrt(1 + 1) / 2 = 0.7071. The signs are fixed too, although a negated
    // quaternion is the same rotation.
    const QuaternionCase cases[] = {
        {"identity", kIdentity, {1, 0, 0, 0}},
        {"x 180", Mat3{{{1, 0, 0}, {0, -1, 0}, {0, 0, -1}}}, {0, 1, 0, 0}},
        {"y 180", Mat3{{{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}}}, {0, 0, 1, 0}},
        {"z 180", Mat3{{{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}}}, {0, 0, 0, 1}},
        {"z 90", rotation_z(std::numbers::pi / 2), {h, 0, 0, h}},
    };
    for (const auto& c : cases) {
        const auto q = st::dcm_to_quaternion(c.dcm);
        ASSERT_TRUE(q) << c.name;
        for (int k = 0; k < 4; ++k) EXPECT_NEAR((*q)[k], c.expected[k], 1e-15) << c.name << " " << k;
    }
    Mat3 nan = kIdentity;
    nan[1][2] = kNan;
    expect_invalid(st::dcm_to_quaternion(nan).error(), "dcm", "must be finite");
    Mat3 zero{};
    EXPECT_EQ(st::dcm_to_quaternion(zero).error(), InertialError::degenerate_attitude());
}

TEST(YawPitchRoll, FreeFunctionDoesNotClampButTheStateDoes) {
    EXPECT_EQ(st::attitude_yaw_pitch_roll_rad(kIdentity), (Vec3{0, 0, 0}));
    // Angles come in the order yaw, pitch, roll.
    const auto yaw = st::attitude_yaw_pitch_roll_rad(rotation_z(0.25));
    EXPECT_NEAR(yaw[0], 0.25, 1e-15);
    EXPECT_EQ(yaw[1], 0.0);

    // Pitch -pi/2 rotation, then C20 pushed just beyond 1 within the
    // orthonormality tolerance.
    Mat3 c{{{0, 0, 1}, {0, 1, 0}, {-1.0000004, 0, 0}}};
    // A bare arcsine of 1.0000004 would be NaN; both the free function here and the state below
    // must give exactly pi/2.
    EXPECT_EQ(st::attitude_yaw_pitch_roll_rad(c)[1], std::numbers::pi / 2);
    // The stretched column has squared length 1.0000008, so validation accepts the matrix.
    const auto state = st::NavState::make(0.0, {6378137.0, 0, 0}, {}, c);
    ASSERT_TRUE(state) << state.error().display();
    EXPECT_EQ(state->attitude_yaw_pitch_roll_rad()[1], std::numbers::pi / 2);
    const auto q = state->attitude_quaternion_body_to_ecef();
    ASSERT_TRUE(q);
    EXPECT_NEAR((*q)[0], std::sqrt(0.5), 1e-6);
}

TEST(Mat3Mul, RowTimesColumnInOrder) {
    const Mat3 a{{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}};
    const Mat3 b{{{1, 0, 2}, {0, 1, 0}, {3, 0, 1}}};
    // The top left entry is 1*1 + 2*0 + 3*3 = 10; with the factors swapped it would be 15.
    EXPECT_EQ(st::mat3_mul(a, b), (Mat3{{{10, 2, 5}, {22, 5, 14}, {34, 8, 23}}}));
    EXPECT_EQ(st::mat3_mul(kIdentity, a), a);
}
