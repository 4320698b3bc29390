/*
 * Estimates the chance that two objects collide at a close approach, from their states,
 * covariances and combined radius. collision_probability checks the inputs, builds a frame from
 * the relative motion, adds the covariances, projects the sum onto the plane across the relative
 * velocity and turns it to its principal axes. One of three integrators then finds the Gaussian
 * mass over the disc of that radius, or over a square of equal area. Functions ending in
 * _unchecked leave the finiteness tests to their callers, and each integrator first calls
 * degenerate, which deals with sigmas too small to divide by.
 */
#include "astro/conjunction/conjunction.hpp"

#include <cmath>
#include <string_view>

#include <fmt/format.h>

#include "astro/math/elementary.hpp"
#include "astro/math/vec3.hpp"

namespace veldrian_core::astro::conjunction {

namespace {

namespace em = veldrian_core::astro::math;

// These limits keep speed, miss distance and sigma from being used as divisors when they are close
// to zero.
constexpr double kMinSpeed = 1e-12;
constexpr double kMinMiss = 1e-12;
constexpr double kMinSigma = 1e-12;
constexpr double kSymmetryTol = 1e-12;
// The tolerances are negative so that a singular matrix whose minor rounds to slightly below zero
// still passes.
constexpr double kMinorTol = -1e-12;
constexpr double kDiagonalTol = -1e-15;
constexpr double kSqrt2 = 1.4142135623730951;
constexpr double kSqrt2Pi = 2.5066282746310002;
constexpr double kHalfSqrtPi = 0.8862269254527579;
constexpr double kSectorAngle = 0.15707963267948966;  // 2 pi / 40
constexpr double kTwoPi = 6.283185307179586;
constexpr int kRings = 20;
constexpr int kSectors = 40;
constexpr int kSimpsonIntervals = 200;

using math::vec3::cross;
using math::vec3::dot;
using math::vec3::norm;
constexpr auto finite3 = &math::vec3::all_finite;
Vec3 scaled(const Vec3& a, double s) { return {a[0] / s, a[1] / s, a[2] / s}; }

// a' C b, summed over i then j.
double bilinear(const Vec3& a, const Mat3& c, const Vec3& b) {
    double s = 0.0;
    for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t j = 0; j < 3; ++j) s += a[i] * c[i][j] * b[j];
    }
    return s;
}

bool all_finite(const Mat3& c) {
    for (const auto& row : c) {
        if (!finite3(row)) return false;
    }
    return true;
}

// The share of a one-dimensional Gaussian (mean m, sigma s) inside [-h, h].
double interval_mass(double half_width, double mean, double sigma) {
    // The normal distribution function at t is half of 1 + erf(t / sqrt 2), so the difference of
    // two such values leaves half the difference of the erfs.
    const double scale = kSqrt2 * sigma;
    return 0.5 * (em::erf((half_width - mean) / scale) - em::erf((-half_width - mean) / scale));
}

// The limit of the disc integral when an axis is known exactly: the mass of
// the other axis's Gaussian on the chord the exact coordinate cuts from the
// disc; both exact, whether the miss point lies strictly inside.
double degenerate_limit(double sx, double sz, double mx, double mz, double r) {
    const bool x_exact = !(sx > kMinSigma);
    const bool z_exact = !(sz > kMinSigma);
    if (x_exact && z_exact) return mx * mx + mz * mz < r * r ? 1.0 : 0.0;
    const double exact_miss = z_exact ? mz : mx;
    // An exact coordinate at or beyond the radius gives no chord. Otherwise, with r = 0.01 and a
    // miss of 0.006, the chord reaches 0.008 to either side.
    if (!(std::fabs(exact_miss) < r)) return 0.0;
    const double chord = std::sqrt(r * r - exact_miss * exact_miss);
    return z_exact ? interval_mass(chord, mx, sx) : interval_mass(chord, mz, sz);
}

// A NaN anywhere in the sigmas gives 0; an axis at or below the threshold
// gives the exact limit.
bool degenerate(double sx, double sz, double mx, double mz, double r, double& out) {
    // Tested first because a comparison with NaN is false, so a NaN sigma would otherwise be taken
    // for an exact axis.
    if (std::isnan(sx) || std::isnan(sz)) {
        out = 0.0;
        return true;
    }
    if (sx > kMinSigma && sz > kMinSigma) return false;
    out = degenerate_limit(sx, sz, mx, mz, r);
    return true;
}

}  // namespace

std::string_view pc_method_label(PcMethod method) {
    switch (method) {
        case PcMethod::FosterEqualArea: return "foster_equal_area";
        case PcMethod::FosterNumerical: return "foster_numerical";
        case PcMethod::Alfano2005: return "alfano_2005";
    }
    return "foster_equal_area";
}

std::string ConjunctionError::message() const {
    switch (kind) {
        case Kind::NonFinite: return fmt::format("{} must be finite", field);
        case Kind::NotPositive: return fmt::format("{} must be positive", field);
        case Kind::UndefinedEncounterFrame: return "encounter frame is undefined";
        case Kind::ProbabilityOutOfRange: break;
    }
    return fmt::format(
        "{} collision probability is outside [0, 1]: its grid cannot resolve sigma_z_km {} against "
        "hard_body_radius_km {}",
        field, sigma_km, radius_km);
}

bool operator==(const ConjunctionError& a, const ConjunctionError& b) {
    return a.kind == b.kind && std::string_view(a.field) == b.field && a.sigma_km == b.sigma_km &&
           a.radius_km == b.radius_km;
}

std::optional<EncounterFrame> encounter_frame_unchecked(const Vec3& r1, const Vec3& v1, const Vec3& r2,
                                                        const Vec3& v2) {
    EncounterFrame f;
    f.relative_velocity_km_s = {v2[0] - v1[0], v2[1] - v1[1], v2[2] - v1[2]};
    f.relative_speed_km_s = norm(f.relative_velocity_km_s);
    // Without relative motion there is no direction for y_hat. A NaN speed passes this test, so
    // callers run validate_encounter_frame on the result.
    if (f.relative_speed_km_s < kMinSpeed) return std::nullopt;
    f.y_hat = scaled(f.relative_velocity_km_s, f.relative_speed_km_s);
    f.relative_position_km = {r2[0] - r1[0], r2[1] - r1[1], r2[2] - r1[2]};
    // Removes the part of the separation that lies along the relative velocity. For a relative
    // position (3, 5, 4) and y_hat (0, 1, 0), along is 5, p is (3, 0, 4), the miss is 5 and x_hat
    // is (0.6, 0, 0.8).
    const double along = dot(f.relative_position_km, f.y_hat);
    const Vec3 p{f.relative_position_km[0] - along * f.y_hat[0], f.relative_position_km[1] - along * f.y_hat[1],
                 f.relative_position_km[2] - along * f.y_hat[2]};
    f.miss_km = norm(p);
    if (f.miss_km >= kMinMiss) {
        f.x_hat = scaled(p, f.miss_km);
    } else {
        // With almost no miss, p has no usable direction, so any unit vector across y_hat will do.
        // The axis e is chosen away from y_hat: if the x part is 0.9 or more, the y part is at
        // most about 0.44, so the cross product cannot vanish.
        const Vec3 e = std::fabs(f.y_hat[0]) < 0.9 ? Vec3{1.0, 0.0, 0.0} : Vec3{0.0, 1.0, 0.0};
        const Vec3 c = cross(f.y_hat, e);
        f.x_hat = scaled(c, norm(c));
    }
    f.z_hat = cross(f.y_hat, f.x_hat);
    return f;
}

std::expected<void, ConjunctionError> validate_encounter_frame(const EncounterFrame& f) {
    if (!finite3(f.x_hat)) return std::unexpected(ConjunctionError::non_finite("frame.x_hat"));
    if (!finite3(f.y_hat)) return std::unexpected(ConjunctionError::non_finite("frame.y_hat"));
    if (!finite3(f.z_hat)) return std::unexpected(ConjunctionError::non_finite("frame.z_hat"));
    if (!finite3(f.relative_position_km)) {
        return std::unexpected(ConjunctionError::non_finite("frame.relative_position_km"));
    }
    if (!finite3(f.relative_velocity_km_s)) {
        return std::unexpected(ConjunctionError::non_finite("frame.relative_velocity_km_s"));
    }
    if (!std::isfinite(f.miss_km)) return std::unexpected(ConjunctionError::non_finite("frame.miss_km"));
    if (!std::isfinite(f.relative_speed_km_s)) {
        return std::unexpected(ConjunctionError::non_finite("frame.relative_speed_km_s"));
    }
    return {};
}

std::expected<EncounterFrame, ConjunctionError> encounter_frame(const Vec3& r1, const Vec3& v1, const Vec3& r2,
                                                                const Vec3& v2) {
    if (!finite3(r1)) return std::unexpected(ConjunctionError::non_finite("object1.position_km"));
    if (!finite3(v1)) return std::unexpected(ConjunctionError::non_finite("object1.velocity_km_s"));
    if (!finite3(r2)) return std::unexpected(ConjunctionError::non_finite("object2.position_km"));
    if (!finite3(v2)) return std::unexpected(ConjunctionError::non_finite("object2.velocity_km_s"));
    auto frame = encounter_frame_unchecked(r1, v1, r2, v2);
    if (!frame) return std::unexpected(ConjunctionError::undefined_frame());
    // Finite inputs can still overflow in the differences or the norm, so the finished frame is
    // checked as well.
    if (auto ok = validate_encounter_frame(*frame); !ok) return std::unexpected(ok.error());
    return *frame;
}

// Index 0 stands for x_hat and index 1 for z_hat, so y_hat, the direction of relative motion,
// drops out.
Mat2 encounter_plane_covariance_unchecked(const EncounterFrame& f, const Mat3& c) {
    return Mat2{{{bilinear(f.x_hat, c, f.x_hat), bilinear(f.x_hat, c, f.z_hat)},
                 {bilinear(f.z_hat, c, f.x_hat), bilinear(f.z_hat, c, f.z_hat)}}};
}

std::expected<Mat2, ConjunctionError> encounter_plane_covariance(const EncounterFrame& frame, const Mat3& covariance) {
    if (auto ok = validate_encounter_frame(frame); !ok) return std::unexpected(ok.error());
    if (auto ok = validate_covariance(covariance, "covariance_km2"); !ok) return std::unexpected(ok.error());
    const Mat2 out = encounter_plane_covariance_unchecked(frame, covariance);
    for (const auto& row : out) {
        if (!std::isfinite(row[0]) || !std::isfinite(row[1])) {
            return std::unexpected(ConjunctionError::non_finite("encounter_plane_covariance"));
        }
    }
    return out;
}

bool covariance_is_symmetric(const Mat3& c) {
    // The tolerance is absolute, not scaled to the entries. A NaN makes a comparison false and so
    // counts as not symmetric.
    return std::fabs(c[0][1] - c[1][0]) < kSymmetryTol && std::fabs(c[0][2] - c[2][0]) < kSymmetryTol &&
           std::fabs(c[1][2] - c[2][1]) < kSymmetryTol;
}

bool covariance_is_positive_semidefinite(const Mat3& c) {
    if (!covariance_is_symmetric(c)) return false;
    // All seven principal minors are tested, because the leading ones alone do not prove
    // semidefiniteness: the diagonal 0, 0, -1 has leading minors of zero and is caught only by its
    // last entry. The negated comparisons also refuse a NaN produced by overflow.
    if (!(c[1][1] * c[2][2] - c[1][2] * c[1][2] >= kMinorTol)) return false;
    if (!(c[0][0] >= kDiagonalTol && c[1][1] >= kDiagonalTol && c[2][2] >= kDiagonalTol)) return false;
    if (!(c[0][0] * c[1][1] - c[0][1] * c[0][1] >= kMinorTol)) return false;
    if (!(c[0][0] * c[2][2] - c[0][2] * c[0][2] >= kMinorTol)) return false;
    const double det = c[0][0] * (c[1][1] * c[2][2] - c[1][2] * c[2][1]) -
                       c[0][1] * (c[1][0] * c[2][2] - c[2][0] * c[1][2]) +
                       c[0][2] * (c[1][0] * c[2][1] - c[2][0] * c[1][1]);
    return det >= kMinorTol;
}

std::expected<void, ConjunctionError> validate_covariance(const Mat3& covariance, const char* field) {
    if (!all_finite(covariance)) return std::unexpected(ConjunctionError::non_finite(field));
    if (!covariance_is_positive_semidefinite(covariance)) return std::unexpected(ConjunctionError::not_positive(field));
    return {};
}

Mat3 add_cov(const Mat3& a, const Mat3& b) {
    Mat3 out{};
    for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t j = 0; j < 3; ++j) out[i][j] = a[i][j] + b[i][j];
    }
    return out;
}

PrincipalComponents principal_components(const Mat2& m, double miss_km) {
    const double a = m[0][0];
    const double b = m[0][1];
    const double c = m[1][0];
    const double d = m[1][1];
    const double mean = (a + d) / 2.0;
    // Half the trace plus and minus the root gives the eigenvalues. For a = 4, d = 1 and no cross
    // terms, mean is 2.5, disc 2.25 and root 1.5, so they are 4 and 1 and the sigmas 2 and 1.
    // Rounding can push disc just below zero, hence the clamp.
    const double disc = (a + d) * (a + d) / 4.0 + b * c - a * d;
    const double root = std::sqrt(disc > 0.0 ? disc : 0.0);
    const double l1 = mean + root;
    const double l2 = mean - root;
    auto normalised = [](double x, double z) -> std::array<double, 2> {
        const double len = std::sqrt(x * x + z * z);
        if (!(len > 1e-30)) return {1.0, 0.0};
        return {x / len, z / len};
    };
    std::array<double, 2> u{};
    if (std::fabs(b) > 1e-30) {
        u = normalised(l1 - d, c);
    } else if (std::fabs(c) > 1e-30) {
        u = normalised(c, l1 - a);
    } else {
        // With no cross terms the axes are already principal, and the larger diagonal entry picks
        // the major one.
        u = a >= d ? std::array<double, 2>{1.0, 0.0} : std::array<double, 2>{0.0, 1.0};
    }
    const double theta = em::atan2(u[1], u[0]);
    PrincipalComponents p;
    p.sigma_x_km = std::sqrt(l1 > 0.0 ? l1 : 0.0);
    p.sigma_z_km = std::sqrt(l2 > 0.0 ? l2 : 0.0);
    // The miss vector lies along the frame's x axis, so its parts on the major axis (cos, sin) and
    // the minor axis (-sin, cos) are miss times cos and minus miss times sin. With a = 1, d = 4
    // and no cross terms, theta is a quarter turn and the whole miss falls on z.
    p.miss_x_km = miss_km * em::cos(theta);
    p.miss_z_km = -miss_km * em::sin(theta);
    return p;
}

double foster_equal_area(double sx, double sz, double mx, double mz, double r) {
    double limit = 0.0;
    if (degenerate(sx, sz, mx, mz, r, limit)) return limit;
    // Half the side of a square with the disc's area: for r = 0.02, h is about 0.01772 and (2h)^2
    // equals pi r^2. Over a square the integral splits into a product of two erf differences, each
    // twice a probability, hence the factor 0.25.
    const double h = r * kHalfSqrtPi;
    const double ex = em::erf((mx + h) / (kSqrt2 * sx)) - em::erf((mx - h) / (kSqrt2 * sx));
    const double ez = em::erf((mz + h) / (kSqrt2 * sz)) - em::erf((mz - h) / (kSqrt2 * sz));
    return 0.25 * ex * ez;
}

double foster_numerical(double sx, double sz, double mx, double mz, double r) {
    double limit = 0.0;
    if (degenerate(sx, sz, mx, mz, r, limit)) return limit;
    // The sector angles are the same for every ring.
    std::array<double, kSectors> cos_t{};
    std::array<double, kSectors> sin_t{};
    for (int j = 0; j < kSectors; ++j) {
        // Samples sit at the middle of each sector, and below at the middle of each ring: with r =
        // 0.02 the rings are 0.001 wide and rho runs from 0.0005 to 0.0195.
        const double theta = kSectorAngle * (j + 0.5);
        cos_t[j] = em::cos(theta);
        sin_t[j] = em::sin(theta);
    }
    const double dr = r / kRings;
    const double two_sx2 = 2.0 * sx * sx;
    const double two_sz2 = 2.0 * sz * sz;
    const double norm_factor = kTwoPi * sx * sz;
    double sum = 0.0;
    for (int i = 0; i < kRings; ++i) {
        const double rho = dr * (i + 0.5);
        for (int j = 0; j < kSectors; ++j) {
            const double dx = rho * cos_t[j] - mx;
            const double dz = rho * sin_t[j] - mz;
            const double f = em::exp(-(dx * dx / two_sx2 + dz * dz / two_sz2)) / norm_factor;
            // The factor rho turns the polar step into an area, rho dr dtheta; without it the
            // inner rings would weigh too much.
            sum += dr * (rho * f) * kSectorAngle;
        }
    }
    return sum;
}

double alfano_2005(double sx, double sz, double mx, double mz, double r) {
    double limit = 0.0;
    if (degenerate(sx, sz, mx, mz, r, limit)) return limit;
    const double dx = 2.0 * r / kSimpsonIntervals;
    const double scale_z = kSqrt2 * sz;
    const double two_sx2 = 2.0 * sx * sx;
    double sum = 0.0;
    for (int i = 0; i <= kSimpsonIntervals; ++i) {
        const double x = dx * i - r;
        const double chord2 = r * r - x * x;
        // The chord has no length at the two ends, and rounding may make its square negative,
        // which sqrt could not take.
        if (chord2 <= 0.0) continue;
        const double s = std::sqrt(chord2);
        // The erf difference is the integral over z along the chord at x, up to a constant factor,
        // so only x is left to sum.
        const double value = em::exp(-(x - mx) * (x - mx) / two_sx2) *
                             (em::erf((s - mz) / scale_z) - em::erf((-s - mz) / scale_z));
        const double weight = (i == 0 || i == kSimpsonIntervals) ? 1.0 : (i % 2 == 1 ? 4.0 : 2.0);
        sum += weight * value;
    }
    // Joins three constants left out of the loop: the density factor 1 / (sx sqrt(2 pi)), the half
    // that belongs to the erf difference, and Simpson's dx / 3.
    return (1.0 / (2.0 * sx * kSqrt2Pi)) * (dx / 3.0) * sum;
}

std::expected<CollisionProbability, ConjunctionError> collision_probability(const ConjunctionState& o1,
                                                                            const ConjunctionState& o2,
                                                                            double radius, PcMethod method) {
    if (!finite3(o1.position_km)) return std::unexpected(ConjunctionError::non_finite("object1.position_km"));
    if (!finite3(o1.velocity_km_s)) return std::unexpected(ConjunctionError::non_finite("object1.velocity_km_s"));
    if (auto ok = validate_covariance(o1.covariance_km2, "object1.covariance_km2"); !ok) {
        return std::unexpected(ok.error());
    }
    if (!finite3(o2.position_km)) return std::unexpected(ConjunctionError::non_finite("object2.position_km"));
    if (!finite3(o2.velocity_km_s)) return std::unexpected(ConjunctionError::non_finite("object2.velocity_km_s"));
    if (auto ok = validate_covariance(o2.covariance_km2, "object2.covariance_km2"); !ok) {
        return std::unexpected(ok.error());
    }
    if (!std::isfinite(radius)) return std::unexpected(ConjunctionError::non_finite("hard_body_radius_km"));
    if (!(radius > 0.0)) return std::unexpected(ConjunctionError::not_positive("hard_body_radius_km"));
    auto frame = encounter_frame_unchecked(o1.position_km, o1.velocity_km_s, o2.position_km, o2.velocity_km_s);
    if (!frame) return std::unexpected(ConjunctionError::undefined_frame());
    if (auto ok = validate_encounter_frame(*frame); !ok) return std::unexpected(ok.error());
    const Mat3 combined = add_cov(o1.covariance_km2, o2.covariance_km2);
    // Each input passed alone, but the sum can overflow or gather two deviations within tolerance
    // into one beyond it.
    if (auto ok = validate_covariance(combined, "combined_covariance_km2"); !ok) return std::unexpected(ok.error());
    const Mat2 plane = encounter_plane_covariance_unchecked(*frame, combined);
    for (const auto& row : plane) {
        if (!std::isfinite(row[0]) || !std::isfinite(row[1])) {
            return std::unexpected(ConjunctionError::non_finite("encounter_plane_covariance"));
        }
    }
    const PrincipalComponents p = principal_components(plane, frame->miss_km);
    if (!std::isfinite(p.sigma_x_km)) return std::unexpected(ConjunctionError::non_finite("sigma_x_km"));
    if (!std::isfinite(p.sigma_z_km)) return std::unexpected(ConjunctionError::non_finite("sigma_z_km"));
    if (!std::isfinite(p.miss_x_km)) return std::unexpected(ConjunctionError::non_finite("miss_x_km"));
    if (!std::isfinite(p.miss_z_km)) return std::unexpected(ConjunctionError::non_finite("miss_z_km"));
    double pc = 0.0;
    switch (method) {
        case PcMethod::FosterEqualArea:
            pc = foster_equal_area(p.sigma_x_km, p.sigma_z_km, p.miss_x_km, p.miss_z_km, radius);
            break;
        case PcMethod::FosterNumerical:
            pc = foster_numerical(p.sigma_x_km, p.sigma_z_km, p.miss_x_km, p.miss_z_km, radius);
            break;
        case PcMethod::Alfano2005:
            pc = alfano_2005(p.sigma_x_km, p.sigma_z_km, p.miss_x_km, p.miss_z_km, radius);
            break;
    }
    // NaN must be caught before the range tests, which it would pass since its comparisons are
    // false.
    if (!std::isfinite(pc)) return std::unexpected(ConjunctionError::non_finite("collision probability"));
    if (pc < 0.0) pc = 0.0;
    // A grid far coarser than the covariance overshoots; a probability
    // above one is refused rather than reported.
    if (pc > 1.0) {
        // The label is a string literal, so data() is zero-terminated and stays valid after this
        // call. The sigma reported is the smaller of the two, the one a coarse grid fails to
        // resolve first.
        ConjunctionError e{ConjunctionError::Kind::ProbabilityOutOfRange, pc_method_label(method).data(),
                           p.sigma_z_km, radius};
        return std::unexpected(e);
    }
    return CollisionProbability{pc, frame->miss_km, frame->relative_speed_km_s, p.sigma_x_km, p.sigma_z_km};
}

ConjunctionError map_conjunction_field_error(const validate::FieldError& error) {
    switch (error.kind) {
        case validate::FieldErrorKind::NotPositive:
        case validate::FieldErrorKind::Negative:
        case validate::FieldErrorKind::OutOfRange: return ConjunctionError::not_positive(error.field);
        default: return ConjunctionError::non_finite(error.field);
    }
}

}  // namespace veldrian_core::astro::conjunction
