/*
 * Evaluates gravity as a point mass, as a J2 term and as a selectable set of zonal terms, and sums
 * any list of force models. The J2 and zonal models return only their perturbation, so a full
 * field needs TwoBodyGravity beside them in a CompositeForceModel. Each gravity model refuses a
 * zero position before dividing by the radius.
 */
#include "astro/forces/force_model.hpp"

#include <cmath>

namespace veldrian_core::astro::forces {

namespace {

PropagationError zero_position() { return PropagationError::numerical_failure("Zero position magnitude"); }

double squared_norm(const Vec3& r) noexcept { return r[0] * r[0] + r[1] * r[1] + r[2] * r[2]; }

// Repeated multiplication; the largest exponent used here is 9, from r to the n + 3 at degree 6.
double int_pow(double base, int n) noexcept {
    double out = 1.0;
    for (int i = 0; i < n; ++i) out *= base;
    return out;
}

// P_n(s) and P'_n(s) for n = 2..6.
void legendre(int n, double s, double& p, double& dp) noexcept {
    const double s2 = s * s;
    // Degree 6 is the default branch, so n must already be within 2..6, as the loop in
    // ZonalGravity ensures.
    switch (n) {
        case 2: p = (3 * s2 - 1) / 2; dp = 3 * s; break;
        case 3: p = (5 * s2 * s - 3 * s) / 2; dp = (15 * s2 - 3) / 2; break;
        case 4: p = (35 * s2 * s2 - 30 * s2 + 3) / 8; dp = (35 * s2 * s - 15 * s) / 2; break;
        case 5:
            p = (63 * s2 * s2 * s - 70 * s2 * s + 15 * s) / 8;
            dp = (315 * s2 * s2 - 210 * s2 + 15) / 8;
            break;
        default:
            p = (231 * s2 * s2 * s2 - 315 * s2 * s2 + 105 * s2 - 5) / 16;
            dp = (693 * s2 * s2 * s - 630 * s2 * s + 105 * s) / 8;
            break;
    }
}

}  // namespace

Acceleration TwoBodyGravity::acceleration(const CartesianState& state, const PropagationContext&) const {
    const Vec3& r = state.position_km;
    const double r2 = squared_norm(r);
    if (r2 == 0.0) return std::unexpected(zero_position());
    // Dividing by the cube of the radius lets k scale the raw position instead of a unit vector.
    const double k = -mu_km3_s2 / (r2 * std::sqrt(r2));
    return Vec3{k * r[0], k * r[1], k * r[2]};
}

Acceleration J2Gravity::acceleration(const CartesianState& state, const PropagationContext&) const {
    const auto [x, y, z] = state.position_km;
    const double r2 = squared_norm(state.position_km);
    if (r2 == 0.0) return std::unexpected(zero_position());
    const double r = std::sqrt(r2);
    const double ratio = reference_radius_km / r;
    const double f = ratio * ratio * (1.5 * j2 * (mu_km3_s2 / r2));
    // q runs from 0 at the equator to 5 at the poles. The pull is therefore f inward at the
    // equator and 2f outward at a pole.
    const double q = 5.0 * z * z / r2;
    return Vec3{(x / r) * f * (q - 1.0), (y / r) * f * (q - 1.0), (z / r) * f * (q - 3.0)};
}

Acceleration CompositeForceModel::acceleration(const CartesianState& state, const PropagationContext& context) const {
    Vec3 sum{};
    for (const auto& model : models) {
        auto a = model->acceleration(state, context);
        // The first failing model ends the sum and its error is returned; the partial sum is
        // dropped. An empty list yields zero.
        if (!a) return a;
        sum[0] += (*a)[0];
        sum[1] += (*a)[1];
        sum[2] += (*a)[2];
    }
    return sum;
}

std::expected<ZonalDegrees, PropagationError> ZonalDegrees::through(std::uint8_t max_degree) {
    if (max_degree < 2 || max_degree > 6) {
        return std::unexpected(PropagationError::invalid_input("zonal max_degree must be in 2..=6"));
    }
    ZonalDegrees out;
    // Slot n - 2 stands for degree n, so a maximum of 4 sets slots 0 to 2.
    for (int n = 2; n <= max_degree; ++n) out.enabled[n - 2] = true;
    return out;
}

const char* tide_system_debug_name(TideSystem system) noexcept {
    switch (system) {
        case TideSystem::TideFree: return "TideFree";
        case TideSystem::ZeroTide: return "ZeroTide";
        case TideSystem::MeanTide: return "MeanTide";
    }
    // Reached only for a value outside the enumerators, such as one made by a cast.
    return "TideFree";
}

Acceleration ZonalGravity::acceleration(const CartesianState& state, const PropagationContext&) const {
    const auto [x, y, z] = state.position_km;
    const double r2 = squared_norm(state.position_km);
    if (r2 == 0.0) return std::unexpected(zero_position());
    const double r = std::sqrt(r2);
    const double s = z / r;
    // Ordered to share the n - 2 index with degrees.enabled.
    const double j[5] = {j2, j3, j4, j5, j6};
    Vec3 a{};
    for (int n = 2; n <= 6; ++n) {
        if (!degrees.enabled[n - 2]) continue;
        const double k = mu_km3_s2 * j[n - 2] * int_pow(reference_radius_km, n);
        double p = 0.0, dp = 0.0;
        legendre(n, s, p, dp);
        const double rn3 = int_pow(r, n + 3);
        // x and y share this factor because a zonal field is symmetric about z. At the equator
        // with n = 2, s is 0 and p is -0.5, so the term is -1.5, matching J2Gravity.
        const double term = s * dp + (n + 1) * p;
        a[0] += x * k / rn3 * term;
        a[1] += y * k / rn3 * term;
        a[2] += k / int_pow(r, n + 2) * ((n + 1) * s * p - (1.0 - s * s) * dp);
    }
    return a;
}

}  // namespace veldrian_core::astro::forces
