/*
 * Turns Sun and Moon positions or polar motion into small changes of normalized gravity
 * coefficients, and these into an inertial acceleration. Both acceleration methods take the same
 * path: orientation at the epoch, position into the Earth-fixed frame, coefficient rows,
 * evaluate_corrections, then rotation back with the same orientation. For the body tides,
 * corrections_for_orientation gathers the positions and the step-2 sums, and corrections adds them
 * onto rows that start at zero. The first failure ends the computation. The result is the tidal
 * part alone, so it has to be summed with a main gravity field.
 */
#include "astro/forces/tides.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "astro/bodies/sun_moon.hpp"
#include "astro/forces/solid_tide_tables.hpp"
#include "astro/frames/nutation.hpp"
#include "astro/frames/transforms.hpp"
#include "astro/math/elementary.hpp"

namespace veldrian_core::astro::forces {

namespace {

namespace em = veldrian_core::astro::math;
using frames::FrameTransformError;
using frames::orientation::EarthOrientation;

// Both tide models share these texts, so an orientation failure in the pole tide also reads "solid
// Earth tide"; only the rotation prefixes tell the two apart.
constexpr OrientationTexts kTideTexts{"solid Earth tide geopotential forces require a body-fixed frame provider",
                                      "solid Earth tide body-fixed frame evaluation failed"};

// Anelastic Love numbers (IERS Conventions (2010) Table 6.3).
constexpr double kK2Real[3] = {0.3019, 0.2983, 0.30102};
constexpr double kK2Imag[3] = {0.0, -0.00144, -0.0013};
constexpr double kK3[4] = {0.093, 0.093, 0.093, 0.094};
// Response of the degree-4 coefficients to the degree-2 tide, indexed by order like the tables
// above.
constexpr double kK2Plus[3] = {-0.00089, -0.0008, -0.00057};

// Position of (n, m) in TideCorrections, which must match the degree list in
// zero_tide_corrections: (3,2) gives 3 + 2 = 5 and (4,1) gives 7 + 1 = 8. Any n other than 2 or 3
// is taken as 4, and m is not checked.
constexpr std::size_t row_index(int n, int m) noexcept {
    return n == 2 ? static_cast<std::size_t>(m) : n == 3 ? static_cast<std::size_t>(3 + m) : static_cast<std::size_t>(7 + m);
}

// The finite test comes first so that NaN and both infinities are reported as not finite; zero and
// negative values get the second text.
std::expected<void, PropagationError> finite_positive(const char* field, double v) {
    if (!std::isfinite(v)) return std::unexpected(PropagationError::invalid_input(std::string(field) + " must be finite"));
    if (!(v > 0.0)) return std::unexpected(PropagationError::invalid_input(std::string(field) + " must be positive"));
    return {};
}

// Permanent tide in C(2,0) that a main field of the given system already contains. corrections
// subtracts it, because the step-1 terms include the permanent part too and it would otherwise
// count twice.
double permanent_tide_offset(TideSystem system) noexcept {
    switch (system) {
        case TideSystem::TideFree: return 0.0;
        case TideSystem::ZeroTide: return -4.20067548472e-09;
        case TideSystem::MeanTide: return -1.8114804284719998e-08;
    }
    return 0.0;
}

// One correction term: the direct product when every stage is a normal
// number, else the same product formed from mantissas and exponents.
double tide_term(double gm, double mu, double q, int n, double legendre, double divisor, double love) noexcept {
    // The value is gm/mu * q^(n+1) * legendre / divisor * love, with divisor 2n + 1. For a Moon on
    // the equator at 384400 km, q is about 0.01659 and the (2,0) term is 0.0123 * 4.568e-6 *
    // -1.118 / 5 * 0.3019, about -3.79e-9.
    const double g = gm / mu;
    double qp = 1.0;
    for (int i = 0; i <= n; ++i) qp *= q;
    const double f = g * qp;
    const double a = f * legendre / divisor;
    const double v = a * love;
    // isnormal also rejects zero, so ordinary zero terms, such as the sine part of order 0, take
    // the scaled route as well and come back as a signed zero.
    if (std::isnormal(g) && std::isnormal(qp) && std::isnormal(f) && std::isnormal(legendre) && std::isnormal(a) &&
        std::isnormal(love) && std::isnormal(v)) {
        return v;
    }
    const double factors[3] = {legendre, 1.0 / divisor, love};
    return scaled_body_product(0, n + 1, factors, 3, gm, mu, q);
}

// Builds a temporary field from the rows on each call, since the rows change with the epoch. The
// TideFree tag is fixed because the model's own tide system has been dealt with in corrections.
std::expected<Vec3, PropagationError> evaluate_corrections(std::span<const SphericalHarmonicCoefficient> rows,
                                                           std::uint16_t L, std::uint16_t M, double mu, double radius,
                                                           const Vec3& fixed) {
    const auto field = SphericalHarmonicGravity::from_normalized_coefficients(L, M, rows, TideSystem::TideFree, mu,
                                                                              radius);
    if (!field) return std::unexpected(field.error());
    return field->body_fixed_acceleration_km_s2(fixed);
}

}  // namespace

TideCorrections zero_tide_corrections() noexcept {
    TideCorrections rows{};
    const int degrees[10][2] = {{2, 0}, {2, 1}, {2, 2}, {3, 0}, {3, 1}, {3, 2}, {3, 3}, {4, 0}, {4, 1}, {4, 2}};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        rows[i] = {0.0, 0.0, static_cast<std::uint16_t>(degrees[i][0]), static_cast<std::uint16_t>(degrees[i][1])};
    }
    return rows;
}

std::expected<EarthOrientation, PropagationError> tide_orientation_at_state(const PropagationContext& context,
                                                                           double epoch_tdb_seconds) {
    return orientation_at_state(context, epoch_tdb_seconds, kTideTexts);
}

// Keeps the running product as mantissa * 2^e and joins the two only at the end. The sign is
// tracked apart from the magnitude, so a zero factor does not lose it.
double scaled_body_product(int exponent, int power, const double* factors, std::size_t count, double numerator,
                           double denominator, double base) noexcept {
    bool negative = false;
    bool zero = false;
    double mantissa = 1.0;
    long long e = exponent;
    auto take = [&](double v, int times) {
        // Only an odd power of a negative value flips the sign; signbit catches negative zero,
        // which the comparison misses.
        if (v < 0.0 || (v == 0.0 && std::signbit(v))) negative ^= (times % 2) == 1;
        if (v == 0.0) {
            zero = true;
            return;
        }
        int ex = 0;
        const double m = std::frexp(std::fabs(v), &ex);
        for (int i = 0; i < times; ++i) {
            mantissa *= m;
            int renorm = 0;
            // Renormalizing after every multiplication keeps the mantissa in [0.5, 1). For base 8
            // = 0.5 * 2^4 and power 3, the mantissa ends at 0.5 with e = -2 + 12 = 10, which is
            // 512.
            mantissa = std::frexp(mantissa, &renorm);
            e += renorm;
        }
        e += static_cast<long long>(ex) * times;
    };
    for (std::size_t i = 0; i < count; ++i) take(factors[i], 1);
    take(numerator, 1);
    take(base, power);
    if (denominator == 0.0) return negative ? -INFINITY : INFINITY;
    if (denominator < 0.0) negative = !negative;
    int de = 0;
    const double dm = std::frexp(std::fabs(denominator), &de);
    // Checked only after the denominator's sign has been applied, so that the zero carries the
    // sign of the whole quotient.
    if (zero) return negative ? -0.0 : 0.0;
    mantissa /= dm;
    e -= de;
    // Doubles span roughly 2^-1074 to 2^1024, so the clamp changes no representable result; it
    // makes the cast to int fit and lets ldexp give zero or infinity.
    const long long clamped = std::clamp<long long>(e, -4000, 4000);
    const double out = std::ldexp(mantissa, static_cast<int>(clamped));
    return negative ? -out : out;
}

// Adds to the rows instead of setting them, so call it once per body on rows in the row_index
// layout. The body position must be Earth-fixed and in the same length unit as the radius.
std::expected<void, PropagationError> add_body_tide_coefficients(TideCorrections& rows, const Vec3& body,
                                                                 double mu_earth_km3_s2, double reference_radius_km,
                                                                 double gm_body_km3_s2) {
    if (!std::isfinite(body[0]) || !std::isfinite(body[1]) || !std::isfinite(body[2])) {
        return std::unexpected(PropagationError::invalid_input("body position components must be finite"));
    }
    // Dividing by the largest component keeps the squares below from overflowing or vanishing; r
    // then lies between 1 and sqrt(3), and the true distance is k * r.
    const double k = std::max({std::fabs(body[0]), std::fabs(body[1]), std::fabs(body[2])});
    if (k == 0.0) {
        return std::unexpected(PropagationError::numerical_failure("zero tide-raising body position magnitude"));
    }
    const double x = body[0] / k, y = body[1] / k, z = body[2] / k;
    const double rho = std::sqrt(x * x + y * y);
    const double r = std::sqrt(x * x + y * y + z * z);
    const double sphi = z / r;
    const double cphi = rho / r;
    // On the polar axis the longitude is undefined, so zero is used; this also avoids 0/0.
    const double cl = rho == 0.0 ? 1.0 : x / rho;
    const double sl = rho == 0.0 ? 0.0 : y / rho;
    const double cosm[4] = {1.0, cl, cl * cl - sl * sl, 0.0};
    const double sinm[4] = {0.0, sl, 2.0 * sl * cl, 0.0};
    // Angle addition gives the third multiple of the longitude, and the zeros in slot 3 above are
    // only placeholders. With cl = 0.6 and sl = 0.8 the double angle is (-0.28, 0.96) and the
    // triple (-0.936, 0.352).
    const double c3 = cosm[2] * cl - sinm[2] * sl;
    const double s3 = sinm[2] * cl + cosm[2] * sl;
    const double cos_m[4] = {cosm[0], cosm[1], cosm[2], c3};
    const double sin_m[4] = {sinm[0], sinm[1], sinm[2], s3};
    double q = reference_radius_km / k / r;
    if (!std::isfinite(q)) q = reference_radius_km / (k * r);

    const double s = sphi, c = cphi;
    // Normalized Legendre functions of the body's latitude, by order; on the equator p2 is about
    // (-1.118, 0, 1.936).
    const double p2[3] = {(std::sqrt(5.0) / 2.0) * (3.0 * s * s - 1.0), std::sqrt(15.0) * s * c,
                          (std::sqrt(15.0) / 2.0) * c * c};
    const double p3[4] = {(std::sqrt(7.0) / 2.0) * (5.0 * s * s * s - 3.0 * s),
                          (std::sqrt(42.0) / 4.0) * c * (5.0 * s * s - 1.0), (std::sqrt(105.0) / 2.0) * s * c * c,
                          (std::sqrt(70.0) / 4.0) * c * c * c};
    const double gm = gm_body_km3_s2, mu = mu_earth_km3_s2;
    for (int m = 0; m <= 2; ++m) {
        const double kr = kK2Real[m], ki = kK2Imag[m];
        auto& r2 = rows[row_index(2, m)];
        // The Love number is complex, kr + i*ki, applied to C - iS; hence ki enters C with a plus
        // and S with a minus.
        r2.c += tide_term(gm, mu, q, 2, p2[m], 5.0, kr * cos_m[m] + ki * sin_m[m]);
        r2.s += tide_term(gm, mu, q, 2, p2[m], 5.0, kr * sin_m[m] - ki * cos_m[m]);
        auto& r4 = rows[row_index(4, m)];
        // The degree-4 rows are driven by the degree-2 tide, so q's power, p2 and the divisor 5
        // stay those of degree 2.
        r4.c += tide_term(gm, mu, q, 2, p2[m], 5.0, kK2Plus[m] * cos_m[m]);
        r4.s += tide_term(gm, mu, q, 2, p2[m], 5.0, kK2Plus[m] * sin_m[m]);
    }
    for (int m = 0; m <= 3; ++m) {
        auto& r3 = rows[row_index(3, m)];
        r3.c += tide_term(gm, mu, q, 3, p3[m], 7.0, kK3[m] * cos_m[m]);
        r3.s += tide_term(gm, mu, q, 3, p3[m], 7.0, kK3[m] * sin_m[m]);
    }
    return {};
}

std::expected<TideCorrections, PropagationError> SolidEarthTideGravity::corrections(
    const Vec3& sun_itrs_km, const Vec3& moon_itrs_km, const std::optional<Step2Pairs>& step2) const {
    if (auto r = finite_positive("mu_earth_km3_s2", mu_earth_km3_s2); !r) return std::unexpected(r.error());
    if (auto r = finite_positive("reference_radius_km", reference_radius_km); !r) return std::unexpected(r.error());
    if (auto r = finite_positive("gm_sun_km3_s2", gm_sun_km3_s2); !r) return std::unexpected(r.error());
    if (auto r = finite_positive("gm_moon_km3_s2", gm_moon_km3_s2); !r) return std::unexpected(r.error());
    TideCorrections rows = zero_tide_corrections();
    if (auto r = add_body_tide_coefficients(rows, sun_itrs_km, mu_earth_km3_s2, reference_radius_km, gm_sun_km3_s2);
        !r) {
        return std::unexpected(r.error());
    }
    if (auto r = add_body_tide_coefficients(rows, moon_itrs_km, mu_earth_km3_s2, reference_radius_km, gm_moon_km3_s2);
        !r) {
        return std::unexpected(r.error());
    }
    if (step2) {
        for (std::size_t m = 0; m < 3; ++m) {
            // The degree-2 rows come first in the layout, so m serves as the row index here.
            rows[m].c += (*step2)[m].first;
            rows[m].s += (*step2)[m].second;
        }
    }
    // The offsets are zero or negative, so this raises C(2,0), by about 4.2e-9 for ZeroTide. It
    // applies once, after both bodies have been added.
    rows[0].c -= permanent_tide_offset(tide_system);
    for (const auto& row : rows) {
        if (!std::isfinite(row.c) || !std::isfinite(row.s)) {
            return std::unexpected(PropagationError::numerical_failure("solid Earth tide coefficient is not representable"));
        }
    }
    return rows;
}

std::expected<TideCorrections, PropagationError> SolidEarthTideGravity::corrections_for_orientation(
    const EarthOrientation& orientation) const {
    // A permissive provider's departure is already recorded in the context;
    // the Sun, Moon and sidereal time use the extrapolated UT1 like the
    // rotation does.
    auto scales = orientation.time_scales;
    // Clears the status on a local copy; the caller's orientation keeps its own.
    scales.ut1_status.reset();
    const auto bodies = bodies::sun_moon::sun_moon_ecef_with_polar_motion(scales, orientation.xp_rad,
                                                                          orientation.yp_rad);
    if (!bodies) return std::unexpected(PropagationError::force_model_failure("Sun/Moon: " + bodies.error().display()));
    // Metres to kilometres, to match the radius. Without the division q would be 1000 times too
    // small and the degree-2 terms 1e9 times.
    const Vec3 sun{bodies->sun[0] / 1000.0, bodies->sun[1] / 1000.0, bodies->sun[2] / 1000.0};
    const Vec3 moon{bodies->moon[0] / 1000.0, bodies->moon[1] / 1000.0, bodies->moon[2] / 1000.0};

    std::optional<Step2Pairs> step2;
    if (frequency_dependent) {
        const auto gmst = frames::transforms::greenwich_mean_sidereal_time_radians(scales);
        if (!gmst) {
            // Kept apart from other failures so that the UT1 reason reaches the caller as a value
            // and not only as text.
            if (gmst.error().variant == FrameTransformError::Variant::Ut1OutsideCoverage) {
                return std::unexpected(PropagationError::ut1_outside_table(gmst.error().ut1_reason));
            }
            return std::unexpected(
                PropagationError::force_model_failure("solid Earth tide sidereal time: " + gmst.error().display()));
        }
        // Julian centuries of TT since J2000; taking the epoch from the whole day first keeps the
        // digits of the small fraction.
        const double t = (scales.jd_whole - 2451545.0 + scales.tt_fraction) / 36525.0;
        const auto args = frames::nutation::iers_2010_solid_tide_arguments(t);
        if (!args) {
            return std::unexpected(
                PropagationError::force_model_failure("solid Earth tide fundamental arguments: " + args.error().display()));
        }
        const auto [l, lp, f, d, om] = *args;
        const double theta = *gmst + std::numbers::pi;
        Step2Pairs pairs{};
        for (const auto& term : kSolidTideStep2Terms) {
            const auto& n = term.delaunay;
            const double tf =
                term.order * theta - (n[0] * l + n[1] * lp + n[2] * f + n[3] * d + n[4] * om);
            const double ct = em::cos(tf), st = em::sin(tf);
            const double ip = term.in_phase_1e12 * 1e-12, op = term.out_of_phase_1e12 * 1e-12;
            if (term.order == 0) {
                pairs[0].first += ip * ct - op * st;
            } else {
                // Order 0 changes only C(2,0). Every other order lands in (2,1), where C and S
                // swap sine and cosine; order-2 terms therefore do not belong in this table and
                // are formed below.
                pairs[1].first += ip * st + op * ct;
                pairs[1].second += ip * ct - op * st;
            }
        }
        const double n2 = 2.0 * theta - l - 2.0 * f - 2.0 * om;
        const double m2 = 2.0 * theta - 2.0 * f - 2.0 * om;
        // The two order-2 terms have in-phase amplitudes only, -0.3e-12 and -1.2e-12: C takes A *
        // cos and S takes -A * sin.
        pairs[2].first = -0.3e-12 * em::cos(n2) - 1.2e-12 * em::cos(m2);
        pairs[2].second = 0.3e-12 * em::sin(n2) + 1.2e-12 * em::sin(m2);
        step2 = pairs;
    }
    return corrections(sun, moon, step2);
}

Acceleration SolidEarthTideGravity::acceleration(const CartesianState& state, const PropagationContext& context) const {
    const auto orientation = tide_orientation_at_state(context, state.epoch_tdb_seconds);
    if (!orientation) return std::unexpected(orientation.error());
    const auto fixed = rotate_checked(orientation->gcrs_to_itrs, state.position_km, "position_gcrf_km",
                                      "solid Earth tide body-fixed position rotation failed: ");
    if (!fixed) return fixed;
    const auto rows = corrections_for_orientation(*orientation);
    if (!rows) return std::unexpected(rows.error());
    // Degree 4 and order 3 cover all ten rows; there are none for (4,3) and (4,4).
    const auto a = evaluate_corrections(*rows, 4, 3, mu_earth_km3_s2, reference_radius_km, *fixed);
    if (!a) return a;
    // Only a force vector is turned between axes, so no Coriolis or centrifugal term is added.
    return rotate_checked(orientation->itrs_to_gcrs, *a, "position_itrf_km",
                          "solid Earth tide inertial acceleration rotation failed: ");
}

// Compares the observed pole with a mean pole that drifts with time, and scales the difference
// into C(2,1) and S(2,1). The polar motion comes in radians, the mean pole in milliarcseconds, and
// m1 and m2 are in arcseconds.
std::expected<SphericalHarmonicCoefficient, PropagationError> SolidEarthPoleTideGravity::coefficient_correction(
    const time::scales::TimeScales& time_scales, double xp_rad, double yp_rad) const {
    if (auto r = finite_positive("mu_earth_km3_s2", mu_earth_km3_s2); !r) return std::unexpected(r.error());
    if (auto r = finite_positive("reference_radius_km", reference_radius_km); !r) return std::unexpected(r.error());
    if (!std::isfinite(xp_rad) || !std::isfinite(yp_rad)) {
        return std::unexpected(PropagationError::invalid_input("polar motion components must be finite"));
    }
    if (!std::isfinite(time_scales.jd_tt)) {
        return std::unexpected(PropagationError::invalid_input("time_scales.jd_tt must be finite"));
    }
    const double t = (time_scales.jd_tt - 2451545.0) / 365.25 + 2000.0;
    const double d = t - 2000.0;
    double xbar = 0.0, ybar = 0.0;
    // Cubic up to 2010, linear after. The branches meet there: with d = 10 both give xbar =
    // 99.654, and ybar agrees to about 0.001.
    if (t <= 2010.0) {
        xbar = 55.974 + d * (1.8243 + d * (0.18413 + d * 0.007024));
        ybar = 346.346 + d * (1.7896 + d * (-0.10729 + d * -0.000908));
    } else {
        xbar = 23.513 + 7.6141 * d;
        ybar = 358.891 - 0.6287 * d;
    }
    constexpr double kRadPerArcsec = 4.84813681109536e-6;
    const double m1 = xp_rad / kRadPerArcsec - xbar / 1000.0;
    // m2 has the opposite sign to yp. At J2000 with zero polar motion, m1 = -0.055974 and m2 =
    // 0.346346, giving C about 6.93e-11 and S about -4.63e-10.
    const double m2 = -(yp_rad / kRadPerArcsec - ybar / 1000.0);
    return SphericalHarmonicCoefficient{-1.333e-9 * (m1 + 0.0115 * m2), -1.333e-9 * (m2 - 0.0115 * m1), 2, 1};
}

Acceleration SolidEarthPoleTideGravity::acceleration(const CartesianState& state,
                                                     const PropagationContext& context) const {
    const auto orientation = tide_orientation_at_state(context, state.epoch_tdb_seconds);
    if (!orientation) return std::unexpected(orientation.error());
    const auto fixed = rotate_checked(orientation->gcrs_to_itrs, state.position_km, "position_gcrf_km",
                                      "solid Earth pole tide body-fixed position rotation failed: ");
    if (!fixed) return fixed;
    const auto row = coefficient_correction(orientation->time_scales, orientation->xp_rad, orientation->yp_rad);
    if (!row) return std::unexpected(row.error());
    const SphericalHarmonicCoefficient rows[1] = {*row};
    // A single (2,1) row, so the field is cut at degree 2 and order 1.
    const auto a = evaluate_corrections(rows, 2, 1, mu_earth_km3_s2, reference_radius_km, *fixed);
    if (!a) return a;
    return rotate_checked(orientation->itrs_to_gcrs, *a, "position_itrf_km",
                          "solid Earth pole tide inertial acceleration rotation failed: ");
}

}  // namespace veldrian_core::astro::forces
