/*
 * Undoes the sensor errors on one raw sample and returns a velocity and angle increment, or an
 * error that names the bad input. correct_sample checks the model, the time tags and the sample's
 * fields, turns an increment into mean rates, and sends both sample kinds through correct_rates,
 * which solves each triad and multiplies back by dt. The order of the checks decides which error
 * is reported when several inputs are bad. No state is kept between calls: the caller supplies the
 * previous time.
 */
#include "inertial/imu.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "validate/numbers.hpp"

namespace veldrian_core::inertial::imu {

namespace {

using namespace reason;

// The calibration matrices hold only the departure from the identity, so an all-zero matrix leaves
// a vector unchanged.
Mat3 plus_identity(const Mat3& m) {
    Mat3 a = m;
    a[0][0] += 1.0;
    a[1][1] += 1.0;
    a[2][2] += 1.0;
    return a;
}

// The determinant of I + M, not of M, is what counts. A diagonal entry of -1 in an otherwise zero
// row empties that row of I + M, so the determinant is 0 and the matrix is refused. The test is
// for exact zero, with no margin around it.
bool invertible(const Mat3& m) {
    const double det = state::mat3_determinant(plus_identity(m));
    return std::isfinite(det) && det != 0.0;
}

Vec3 scaled(const Vec3& v, double s) { return {v[0] * s, v[1] * s, v[2] * s}; }

InertialResult<void> check_model(const ImuErrorModel& model) {
    if (auto ok = model.bias.validate(); !ok) return ok;
    return model.calibration.validate();
}

// `step_field` names the input that sets dt: a finite one that carries the
// increments past the doubles is refused as a non-finite one is.
InertialResult<CorrectedImuIncrement> correct_rates(const ImuErrorModel& model, double t, const Vec3& f,
                                                    const Vec3& w, double dt, const char* step_field) {
    const auto fc = correct_rate_vector(f, model.bias.accel_mps2, model.calibration.accel_scale_misalignment);
    if (!fc) return std::unexpected(fc.error());
    const auto wc = correct_rate_vector(w, model.bias.gyro_rps, model.calibration.gyro_scale_misalignment);
    if (!wc) return std::unexpected(wc.error());
    CorrectedImuIncrement out{t, scaled(*fc, dt), scaled(*wc, dt), dt};
    // Finite rates can still overflow when multiplied by dt: 1e300 over 1e10 s would be 1e310,
    // past the largest double of about 1.8e308.
    if (validate::overflowed(out.delta_velocity_mps) || validate::overflowed(out.delta_theta_rad)) {
        return inertial_invalid(step_field, kMustBeFinite);
    }
    return out;
}

}  // namespace

InertialResult<void> ImuBias::validate() const {
    if (!all_finite(accel_mps2)) return inertial_invalid("accel_mps2", kMustBeFinite);
    if (!all_finite(gyro_rps)) return inertial_invalid("gyro_rps", kMustBeFinite);
    return {};
}

InertialResult<ImuCalibration> ImuCalibration::from_scale_ppm(const Vec3& accel_scale_ppm,
                                                              const Vec3& gyro_scale_ppm) {
    if (!all_finite(accel_scale_ppm)) return inertial_invalid("accel_scale_ppm", kMustBeFinite);
    if (!all_finite(gyro_scale_ppm)) return inertial_invalid("gyro_scale_ppm", kMustBeFinite);
    ImuCalibration c;
    for (int i = 0; i < 3; ++i) {
        // 250 ppm becomes 2.5e-4, so that axis reads 1.00025 times the true value. The
        // off-diagonal terms stay zero.
        c.accel_scale_misalignment[i][i] = accel_scale_ppm[i] * 1e-6;
        c.gyro_scale_misalignment[i][i] = gyro_scale_ppm[i] * 1e-6;
    }
    return c;
}

InertialResult<void> ImuCalibration::validate() const {
    if (!all_finite(accel_scale_misalignment)) return inertial_invalid("accel_scale_misalignment", kMustBeFinite);
    if (!all_finite(gyro_scale_misalignment)) return inertial_invalid("gyro_scale_misalignment", kMustBeFinite);
    // Finite entries do not guarantee a finite determinant, so an overflowing product is also
    // reported here as singular.
    if (!invertible(accel_scale_misalignment) || !invertible(gyro_scale_misalignment)) {
        return std::unexpected(InertialError::singular_calibration());
    }
    return {};
}

InertialResult<Vec3> correct_rate_vector(const Vec3& measured, const Vec3& bias, const Mat3& matrix) {
    const Mat3 a = plus_identity(matrix);
    const double det = state::mat3_determinant(a);
    // Repeats the test made by validate because this function can be called directly with a matrix
    // that never went through it.
    if (!std::isfinite(det) || det == 0.0) return std::unexpected(InertialError::singular_calibration());
    // Transposed cofactors of I + M; dividing by the determinant gives the inverse. With M =
    // diag(0.25, 0, 0) the determinant is 1.25 and the adjugate diag(1, 1.25, 1.25), so the
    // inverse is diag(0.8, 1, 1).
    const Mat3 adj{{{a[1][1] * a[2][2] - a[1][2] * a[2][1], a[0][2] * a[2][1] - a[0][1] * a[2][2],
                     a[0][1] * a[1][2] - a[0][2] * a[1][1]},
                    {a[1][2] * a[2][0] - a[1][0] * a[2][2], a[0][0] * a[2][2] - a[0][2] * a[2][0],
                     a[0][2] * a[1][0] - a[0][0] * a[1][2]},
                    {a[1][0] * a[2][1] - a[1][1] * a[2][0], a[0][1] * a[2][0] - a[0][0] * a[2][1],
                     a[0][0] * a[1][1] - a[0][1] * a[1][0]}}};
    // The model adds the bias after the matrix has acted, so it has to come off before the inverse
    // is applied.
    const Vec3 d{measured[0] - bias[0], measured[1] - bias[1], measured[2] - bias[2]};
    return scaled(state::mat3_vec(adj, d), 1.0 / det);
}

Vec3 apply_calibration_error_vector(const Vec3& vector, const Mat3& matrix) {
    return state::mat3_vec(plus_identity(matrix), vector);
}

double time_step_tolerance_s(double dt_s, double tag_a, double tag_b) {
    const double base = std::max(std::fabs(dt_s) * 1e-12, 1e-12);
    const double larger = std::max(std::fabs(tag_a), std::fabs(tag_b));
    const double spacing = std::nextafter(larger, std::numeric_limits<double>::infinity()) - larger;
    // For dt = 0.01 the base is 1e-12, while tags near 7.6e8 widen the result to about 2.4e-7. An
    // infinite tag or one at the largest double gives no finite spacing, and the base alone is
    // used.
    return std::isfinite(spacing) ? std::max(base, 2.0 * spacing) : base;
}

InertialResult<CorrectedImuIncrement> ImuErrorModel::correct_sample(const ImuSample& sample,
                                                                    double previous_t) const {
    if (!std::isfinite(previous_t)) return inertial_invalid("previous_t_j2000_s", kMustBeFinite);
    const double t = sample.t_j2000_s();
    if (!std::isfinite(t)) return inertial_invalid("t_j2000_s", kMustBeFinite);
    if (auto ok = check_model(*this); !ok) return std::unexpected(ok.error());
    const double gap = t - previous_t;
    // Two finite tags of opposite sign can be far enough apart for their difference to overflow.
    if (validate::overflowed(gap)) return inertial_invalid("previous_t_j2000_s", kMustBeFinite);
    if (!(gap > 0.0)) return std::unexpected(InertialError::non_monotonic_sample());
    if (const auto* inc = sample.as_increment()) {
        if (!all_finite(inc->delta_velocity_mps)) return inertial_invalid("delta_velocity_mps", kMustBeFinite);
        if (!all_finite(inc->delta_theta_rad)) return inertial_invalid("delta_theta_rad", kMustBeFinite);
        if (!std::isfinite(inc->dt_s)) return inertial_invalid("dt_s", kMustBeFinite);
        if (!(inc->dt_s > 0.0)) return inertial_invalid("dt_s", kMustBePositive);
        // An increment states its own interval, so a lost sample shows up here: dt_s = 0.01 with a
        // gap of 0.02 is refused.
        if (std::fabs(gap - inc->dt_s) > time_step_tolerance_s(inc->dt_s, t, previous_t)) {
            return inertial_invalid("dt_s", "must match sample time step");
        }
        // Bias is a rate, so the increments are divided by dt before it is subtracted. The stated
        // dt is used rather than the gap, which carries the rounding of the two tags.
        const double inv = 1.0 / inc->dt_s;
        return correct_rates(*this, t, scaled(inc->delta_velocity_mps, inv), scaled(inc->delta_theta_rad, inv),
                             inc->dt_s, "dt_s");
    }
    const auto& rate = *sample.as_rate();
    if (!all_finite(rate.specific_force_mps2)) return inertial_invalid("specific_force_mps2", kMustBeFinite);
    if (!all_finite(rate.angular_rate_rps)) return inertial_invalid("angular_rate_rps", kMustBeFinite);
    // A rate sample has no interval of its own, so the gap serves as dt, and a late sample is held
    // for longer.
    return correct_rates(*this, t, rate.specific_force_mps2, rate.angular_rate_rps, gap, "previous_t_j2000_s");
}

}  // namespace veldrian_core::inertial::imu
