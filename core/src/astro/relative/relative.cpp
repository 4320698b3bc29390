/*
 * Moves a deputy's state between inertial axes and the chief's turning local frame, and steps such
 * a local state through time with the closed-form Clohessy-Wiltshire matrix. The public functions
 * check their input in a fixed order, then lean on the helpers of the unnamed namespace for the
 * arithmetic. A typical path takes a mean motion from the chief, forms the relative state,
 * propagates it and converts it back, for which the caller supplies the chief at the new epoch.
 * Nothing is kept between calls, and a refusal comes back as an RtnFrameError naming the quantity
 * at fault.
 */
#include "astro/relative/relative.hpp"

#include <cmath>

#include "astro/elements/elements.hpp"
#include "astro/math/elementary.hpp"
#include "astro/math/vec3.hpp"
#include "validate/numbers.hpp"

namespace veldrian_core::astro::relative {

namespace {

namespace el = veldrian_core::astro::elements;
namespace em = veldrian_core::astro::math;
using covariance::Vec3;

constexpr const char* kFiniteReason = "components must be finite";
constexpr const char* kFinitePositive = "must be finite and positive";

constexpr auto finite3 = &math::vec3::all_finite;

// Needs n above zero, since several entries divide by it. At t = 0, s is 0 and c is 1, which
// leaves the identity. Half a revolution on (n t = pi, c = -1), a deputy that started at rest 1 km
// above the chief has x = 4 + 3 = 7 km and y = -6 pi, about -18.85 km: the secular n t term makes
// it drift behind. Cross-track motion is a plain oscillation, uncoupled from the other two axes.
Matrix6 cw_matrix(double n, double t) {
    const double s = em::sin(n * t);
    const double c = em::cos(n * t);
    const double one_c = 1.0 - c;
    Matrix6 m{};
    m[0] = {4.0 - 3.0 * c, 0.0, 0.0, s / n, 2.0 * one_c / n, 0.0};
    m[1] = {6.0 * (s - n * t), 1.0, 0.0, -2.0 * one_c / n, (4.0 * s - 3.0 * n * t) / n, 0.0};
    m[2] = {0.0, 0.0, c, 0.0, 0.0, s / n};
    m[3] = {3.0 * n * s, 0.0, 0.0, c, 2.0 * s, 0.0};
    m[4] = {-6.0 * n * one_c, 0.0, 0.0, -2.0 * s, 4.0 * c - 3.0, 0.0};
    m[5] = {0.0, 0.0, -n * s, 0.0, 0.0, c};
    return m;
}

std::unexpected<RtnFrameError> n_error() { return std::unexpected(RtnFrameError::invalid("n", kFinitePositive)); }
std::unexpected<RtnFrameError> dt_error() { return std::unexpected(RtnFrameError::invalid("dt", "must be finite")); }

// Zero and negative dt pass: the first gives the identity matrix, the second steps backwards. With
// both arguments bad, "n" is the one reported.
std::expected<void, RtnFrameError> check_cw_inputs(double n, double dt) {
    if (!(std::isfinite(n) && n > 0.0)) return n_error();
    if (!std::isfinite(dt)) return dt_error();
    return {};
}

// The matrix of inputs that passed check_cw_inputs. They can still carry the
// angle n dt or an entry past the doubles; that is refused as a non-finite
// argument is, after every input check. The angle belongs to dt, the rate
// rows scale with n alone and the position rows with dt.
std::expected<Matrix6, RtnFrameError> checked_cw_matrix(double n, double dt) {
    if (validate::overflowed(n * dt)) return dt_error();
    const Matrix6 m = cw_matrix(n, dt);
    // Rate rows go first, so "n" is named when both halves overflow. With n = 1e308 and dt =
    // 1e-308 the angle is a harmless 1, yet 3 n s exceeds the largest double and "n" is refused.
    for (std::size_t i = 3; i < 6; ++i) {
        if (validate::overflowed(m[i])) return n_error();
    }
    for (std::size_t i = 0; i < 3; ++i) {
        if (validate::overflowed(m[i])) return dt_error();
    }
    return m;
}

// Inertial components from local ones: M u.
Vec3 to_inertial(const Matrix3& m, const Vec3& u) {
    Vec3 out{};
    for (std::size_t i = 0; i < 3; ++i) out[i] = m[i][0] * u[0] + m[i][1] * u[1] + m[i][2] * u[2];
    return out;
}

// Local components from inertial ones: M^T u.
Vec3 to_local(const Matrix3& m, const Vec3& u) {
    Vec3 out{};
    // The swapped indices apply the transpose, which undoes to_inertial because the columns R, T
    // and N are orthonormal.
    for (std::size_t i = 0; i < 3; ++i) out[i] = m[0][i] * u[0] + m[1][i] * u[1] + m[2][i] * u[2];
    return out;
}

// The rate at which the chief's local frame turns about its normal.
double frame_rate(const CartesianState& chief) {
    const Vec3& r = chief.position_km;
    const Vec3& v = chief.velocity_km_s;
    const double r_norm = math::vec3::norm(r);
    // Angular momentum over r squared, in rad/s. For r = 7000 km and a perpendicular 7.5 km/s this
    // is 52500 / 4.9e7, about 0.00107. A zero position would divide by zero; both callers build
    // the rotation from the same chief first and stop if that fails.
    return math::vec3::norm(math::vec3::cross(r, v)) / (r_norm * r_norm);
}

// Translates the element converter's failures into this module's error type, so callers of
// mean_motion_from_state handle a single one.
RtnFrameError from_elements_error(const el::ElementsError& e) {
    using Kind = el::ElementsError::Kind;
    switch (e.kind) {
        case Kind::NonFinite: {
            // Comparing as a string_view tests the characters, not a pointer. The short names "r"
            // and "v" become the words callers of this module know.
            const std::string_view field = e.field;
            if (field == "r") return RtnFrameError::invalid("position", kFiniteReason);
            if (field == "v") return RtnFrameError::invalid("velocity", kFiniteReason);
            return RtnFrameError::invalid(e.field, "not finite");
        }
        case Kind::NonPositiveMu: return RtnFrameError::invalid("mu", "must be positive");
        case Kind::DegeneratePosition:
        case Kind::DegenerateAngularMomentum: return RtnFrameError::invalid("state", "degenerate orbit geometry");
        case Kind::NonPositiveSemiLatusRectum: return RtnFrameError::invalid("semi_latus_rectum", "must be positive");
    }
    // Reached only by a kind without a case above, so the function still returns an error for it.
    return RtnFrameError::invalid("state", "degenerate orbit geometry");
}

// For a = 7000 km, a cubed is 3.43e11 and n comes to about 0.001078 rad/s, a period near 5828 s.
// An axis so small that its cube underflows to zero makes the quotient infinite, which is refused
// here. Callers have already ensured a is finite and positive.
std::expected<double, RtnFrameError> mean_motion_of_axis(double a) {
    const double n = std::sqrt(kMuKm3S2 / (a * (a * a)));
    if (!std::isfinite(n)) return std::unexpected(RtnFrameError::invalid("mean_motion", "not finite"));
    return n;
}

}  // namespace

std::expected<Matrix6, RtnFrameError> cw_stm(double n_rad_s, double dt_s) {
    if (auto ok = check_cw_inputs(n_rad_s, dt_s); !ok) return std::unexpected(ok.error());
    return checked_cw_matrix(n_rad_s, dt_s);
}

std::expected<CartesianState, RtnFrameError> cw_propagate(const CartesianState& relative, double n_rad_s,
                                                          double dt_s) {
    if (auto ok = check_cw_inputs(n_rad_s, dt_s); !ok) return std::unexpected(ok.error());
    if (!finite3(relative.position_km)) return std::unexpected(RtnFrameError::invalid("rel.position", kFiniteReason));
    if (!finite3(relative.velocity_km_s)) {
        return std::unexpected(RtnFrameError::invalid("rel.velocity", kFiniteReason));
    }
    // Two finite times can still add up to infinity, so the sum is tested and not just its parts.
    const double epoch = relative.epoch_tdb_seconds + dt_s;
    if (!std::isfinite(epoch)) {
        return std::unexpected(RtnFrameError::invalid("epoch_tdb_seconds", "rel epoch plus dt must be finite"));
    }
    const auto phi = checked_cw_matrix(n_rad_s, dt_s);
    if (!phi) return std::unexpected(phi.error());
    const std::array<double, 6> x{relative.position_km[0],   relative.position_km[1],   relative.position_km[2],
                                  relative.velocity_km_s[0], relative.velocity_km_s[1], relative.velocity_km_s[2]};
    std::array<double, 6> y{};
    for (std::size_t i = 0; i < 6; ++i) {
        double s = 0.0;
        // Row i of the matrix times the state; y is separate from x because each row needs the
        // untouched input.
        for (std::size_t k = 0; k < 6; ++k) s += (*phi)[i][k] * x[k];
        y[i] = s;
    }
    return CartesianState::make({y[0], y[1], y[2]}, {y[3], y[4], y[5]}, epoch);
}

// Takes both states as simultaneous: their epochs are not compared, and the chief's is not used.
std::expected<CartesianState, RtnFrameError> relative_state(const CartesianState& chief,
                                                            const CartesianState& deputy) {
    auto m = covariance::rtn_to_eci_rotation(chief.position_km, chief.velocity_km_s);
    if (!m) return std::unexpected(m.error());
    if (!finite3(deputy.position_km)) return std::unexpected(RtnFrameError::invalid("deputy.position", kFiniteReason));
    if (!finite3(deputy.velocity_km_s)) {
        return std::unexpected(RtnFrameError::invalid("deputy.velocity", kFiniteReason));
    }
    const Vec3 dr{deputy.position_km[0] - chief.position_km[0], deputy.position_km[1] - chief.position_km[1],
                  deputy.position_km[2] - chief.position_km[2]};
    const Vec3 rho = to_local(*m, dr);
    // Finite positions can differ by more than a double holds, as 1e308 and -1e308 do, so the
    // result gets its own check under its own name.
    if (!finite3(rho)) return std::unexpected(RtnFrameError::invalid("relative.position", kFiniteReason));
    const double w = frame_rate(chief);
    const Vec3 dv{deputy.velocity_km_s[0] - chief.velocity_km_s[0], deputy.velocity_km_s[1] - chief.velocity_km_s[1],
                  deputy.velocity_km_s[2] - chief.velocity_km_s[2]};
    const Vec3 dv_local = to_local(*m, dv);
    // Subtracts w x rho, with the turn w along N, to get the velocity seen by an observer rotating
    // with the frame. A deputy 2 km ahead with the chief's own inertial velocity, at w = 0.001,
    // appears to move radially at +0.002 km/s.
    const Vec3 rho_dot{dv_local[0] + w * rho[1], dv_local[1] - w * rho[0], dv_local[2]};
    if (!finite3(rho_dot)) return std::unexpected(RtnFrameError::invalid("relative.velocity", kFiniteReason));
    return CartesianState::make(rho, rho_dot, deputy.epoch_tdb_seconds);
}

// Undoes relative_state step by step, and must be given the same chief to do so. A sign changed in
// one has to change in the other.
std::expected<CartesianState, RtnFrameError> absolute_from_relative(const CartesianState& chief,
                                                                    const CartesianState& relative) {
    auto m = covariance::rtn_to_eci_rotation(chief.position_km, chief.velocity_km_s);
    if (!m) return std::unexpected(m.error());
    const Vec3& rho = relative.position_km;
    const Vec3& rho_dot = relative.velocity_km_s;
    if (!finite3(rho)) return std::unexpected(RtnFrameError::invalid("rel.position", kFiniteReason));
    if (!finite3(rho_dot)) return std::unexpected(RtnFrameError::invalid("rel.velocity", kFiniteReason));
    const Vec3 dr = to_inertial(*m, rho);
    const Vec3 r{chief.position_km[0] + dr[0], chief.position_km[1] + dr[1], chief.position_km[2] + dr[2]};
    if (!finite3(r)) return std::unexpected(RtnFrameError::invalid("deputy.position", kFiniteReason));
    const double w = frame_rate(chief);
    // The frame's turn is added back while the vector is still in local axes, before the rotation.
    // Continuing the case of 2 km ahead at +0.002 km/s radially, 0.002 - 0.001 * 2 = 0 restores
    // the chief's inertial velocity.
    const Vec3 dv = to_inertial(*m, Vec3{rho_dot[0] - w * rho[1], rho_dot[1] + w * rho[0], rho_dot[2]});
    const Vec3 v{chief.velocity_km_s[0] + dv[0], chief.velocity_km_s[1] + dv[1], chief.velocity_km_s[2] + dv[2]};
    if (!finite3(v)) return std::unexpected(RtnFrameError::invalid("deputy.velocity", kFiniteReason));
    return CartesianState::make(r, v, chief.epoch_tdb_seconds);
}

std::expected<double, RtnFrameError> mean_motion_from_state(const CartesianState& chief) {
    auto coe = el::rv2coe(chief.position_km, chief.velocity_km_s, kMuKm3S2);
    if (!coe) return std::unexpected(from_elements_error(coe.error()));
    const double a = coe->a;
    // Hyperbolic orbits have a negative semi-major axis and no mean motion of this form. The
    // negated test also turns away NaN.
    if (!(std::isfinite(a) && a > 0.0)) {
        return std::unexpected(
            RtnFrameError::invalid("semi_major_axis", "orbit is not elliptical (a must be finite and positive)"));
    }
    return mean_motion_of_axis(a);
}

// The radius is measured from the Earth's centre, not as a height above the surface.
std::expected<double, RtnFrameError> mean_motion_circular(double radius_km) {
    if (!(std::isfinite(radius_km) && radius_km > 0.0)) {
        return std::unexpected(RtnFrameError::invalid("radius_km", kFinitePositive));
    }
    return mean_motion_of_axis(radius_km);
}

// The three names below forward here, so they cannot drift apart. The state conversions above call
// the covariance builder directly, so a change made only here would not reach them.
std::expected<Matrix3, RtnFrameError> rtn_to_inertial_rotation(const CartesianState& chief) {
    return covariance::rtn_to_eci_rotation(chief.position_km, chief.velocity_km_s);
}
std::expected<Matrix3, RtnFrameError> ric_to_inertial_rotation(const CartesianState& chief) {
    return rtn_to_inertial_rotation(chief);
}
std::expected<Matrix3, RtnFrameError> rsw_to_inertial_rotation(const CartesianState& chief) {
    return rtn_to_inertial_rotation(chief);
}
std::expected<Matrix3, RtnFrameError> lvlh_to_inertial_rotation(const CartesianState& chief) {
    return rtn_to_inertial_rotation(chief);
}

}  // namespace veldrian_core::astro::relative
