/*
 * Evaluates short trigonometric series for the Sun and Moon and turns them into vectors in metres.
 * Time enters as Julian centuries, given directly to sun_moon_eci or derived from a Julian date by
 * sun_moon_eci_at, and both send the result of sun_moon_eci_unchecked through check_components.
 * The Earth-fixed calls start from sun_moon_eci_at, multiply both vectors by one frame matrix and
 * check again. Failures travel as SunMoonError values, holding either a named bad input or a
 * wrapped frame error.
 */
#include "astro/bodies/sun_moon.hpp"

#include <cmath>
#include <cstddef>
#include <iterator>
#include <string_view>
#include <utility>

#include "astro/frames/transforms.hpp"
#include "astro/math/elementary.hpp"

namespace veldrian_core::astro::bodies::sun_moon {

namespace {

namespace m = astro::math;

constexpr double kArcsecToRad = 4.84813681109536e-06;
constexpr double kDegToRad = 0.017453292519943295;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kAuM = 149597870691.0;
constexpr double kMoonParallaxRadiusM = 6378137.0;
constexpr const char* kNotFinite = "not finite";
constexpr const char* kComponentNames[6] = {"sun[0]", "sun[1]", "sun[2]", "moon[0]", "moon[1]", "moon[2]"};

// Polynomial in arcseconds reduced into [0, 2pi).
double fundamental(double c0, double c1, double c2, double c3, double c4, double t, double t2, double t3,
                   double t4) noexcept {
    const double arcsec = c0 + c1 * t + c2 * t2 + c3 * t3 + c4 * t4;
    // fmod keeps the sign of its dividend, so a negative angle needs one turn added: -0.5 becomes
    // about 5.783. An infinite polynomial gives NaN here, which fails the comparison below and
    // reaches the caller unchanged.
    double r = std::fmod(arcsec * kArcsecToRad, kTwoPi);
    if (r < 0.0) r += kTwoPi;
    return r;
}

// Reports the first non-finite component by name, so the pointer list must keep the order of
// kComponentNames. A finite time can still fail here: at t = 1e100 the fourth power overflows to
// infinity and the Moon's arguments become NaN.
std::expected<SunMoonVectors, SunMoonError> check_components(const SunMoonVectors& v) noexcept {
    const double* values[6] = {&v.sun[0], &v.sun[1], &v.sun[2], &v.moon[0], &v.moon[1], &v.moon[2]};
    for (int i = 0; i < 6; ++i) {
        if (!std::isfinite(*values[i])) return std::unexpected(SunMoonError::invalid_input(kComponentNames[i], kNotFinite));
    }
    return v;
}

Vec3 rotate(const frames::Mat3& r, const Vec3& v) noexcept {
    Vec3 out{};
    // Starting from 0.0 makes a row whose three products are all -0.0 come out as +0.0.
    for (int i = 0; i < 3; ++i) out[i] = 0.0 + r[i][0] * v[0] + r[i][1] * v[1] + r[i][2] * v[2];
    return out;
}

}  // namespace

std::string SunMoonError::display() const {
    if (variant == Variant::FrameTransform) return "Sun/Moon frame transform failed: " + frame.display();
    return std::string("invalid Sun/Moon input ") + field + ": " + reason;
}

std::string SunMoonError::debug() const {
    if (variant == Variant::FrameTransform) return "FrameTransform(" + frame.debug() + ")";
    return std::string("InvalidInput { field: \"") + field + "\", reason: \"" + reason + "\" }";
}

// Compares the wording, not the pointers, so equal texts from different literals match; the
// pointers must not be null. For frame errors, field and reason are ignored.
bool operator==(const SunMoonError& a, const SunMoonError& b) noexcept {
    if (a.variant != b.variant) return false;
    if (a.variant == SunMoonError::Variant::FrameTransform) return a.frame == b.frame;
    return std::string_view(a.field) == b.field && std::string_view(a.reason) == b.reason;
}

SunMoonVectors sun_moon_eci_unchecked(double t) noexcept {
    const double t2 = t * t;
    const double t3 = t2 * t;
    const double t4 = t3 * t;
    const double l = fundamental(485868.249036, 1717915923.2178, 31.8792, 0.051635, -0.0002447, t, t2, t3, t4);
    const double lp = fundamental(1287104.793048, 129596581.0481, -0.5532, 0.000136, -0.00001149, t, t2, t3, t4);
    const double f = fundamental(335779.526232, 1739527262.8478, -12.7512, -0.001037, 0.00000417, t, t2, t3, t4);
    const double d = fundamental(1072260.703692, 1602961601.209, -6.3706, 0.006593, -0.00003169, t, t2, t3, t4);

    const double eps = (23.439291 - 0.0130042 * t) * kDegToRad;
    const double ce = m::cos(eps);
    const double se = m::sin(eps);

    SunMoonVectors out;
    // Sun: its own mean anomaly, doubled in degrees before conversion.
    const double m_deg = 357.5277233 + 35999.05034 * t;
    const double mr = m_deg * kDegToRad;
    const double m2r = (2.0 * m_deg) * kDegToRad;
    const double lambda =
        (280.46 + 36000.77 * t + 1.914666471 * m::sin(mr) + 0.019994643 * m::sin(m2r)) * kDegToRad;
    // At mr = 0 the factor is 1.000140612 - 0.016708617 - 0.000139589 = 0.983292406 astronomical
    // units, the near end of the range.
    const double r = (1.000140612 - 0.016708617 * m::cos(mr) - 0.000139589 * m::cos(m2r)) * kAuM;
    const double sl = m::sin(lambda);
    // Turns the ecliptic vector about the x axis by the obliquity. The Sun's ecliptic latitude is
    // taken as zero, so the latitude terms seen in the Moon's vector drop out.
    out.sun = {r * m::cos(lambda), r * ce * sl, r * se * sl};

    // Moon.
    const double d2 = 2.0 * d;
    const double l2 = 2.0 * l;
    const double f2 = 2.0 * f;
    const double lm = (218.32 + 481267.883 * t + 6.29 * m::sin(l) - 1.27 * m::sin(l - d2) + 0.66 * m::sin(d2) +
                       0.21 * m::sin(l2) - 0.19 * m::sin(lp) - 0.11 * m::sin(f2)) *
                      kDegToRad;
    const double bm =
        (5.13 * m::sin(f) + 0.28 * m::sin(f + l) - 0.28 * m::sin(f - l) - 0.17 * m::sin(f - d2)) * kDegToRad;
    const double pm = (0.9508 + 0.0518 * m::cos(l) + 0.0095 * m::cos(l - d2) + 0.0078 * m::cos(d2) +
                       0.0028 * m::cos(l2)) *
                      kDegToRad;
    // Distance is the radius over the sine of the parallax; the constant term alone, 0.9508
    // degrees, gives roughly 384,000 km.
    const double rm = kMoonParallaxRadiusM / m::sin(pm);
    const double cb = m::cos(bm);
    const double sb = m::sin(bm);
    const double slm = m::sin(lm);
    out.moon = {rm * cb * m::cos(lm), rm * (ce * cb * slm - se * sb), rm * (se * cb * slm + ce * sb)};
    return out;
}

std::expected<SunMoonVectors, SunMoonError> sun_moon_eci(double t) noexcept {
    if (!std::isfinite(t)) return std::unexpected(SunMoonError::invalid_input("t", kNotFinite));
    return check_components(sun_moon_eci_unchecked(t));
}

std::expected<SunMoonVectors, SunMoonError> sun_moon_eci_at(const time::scales::TimeScales& scales) noexcept {
    if (!std::isfinite(scales.jd_tt)) return std::unexpected(SunMoonError::invalid_input("jd_tt", kNotFinite));
    // Days since J2000 over the 36525 days of a Julian century: 2488070.0 gives exactly 1.0.
    return check_components(sun_moon_eci_unchecked((scales.jd_tt - 2451545.0) / 36525.0));
}

std::expected<SunMoonVectors, SunMoonError> sun_moon_ecef_with_polar_motion(const time::scales::TimeScales& scales,
                                                                            double xp_rad, double yp_rad) noexcept {
    auto eci = sun_moon_eci_at(scales);
    if (!eci) return std::unexpected(eci.error());
    namespace tr = frames::transforms;
    // Either sign of zero takes the first branch. A NaN angle compares unequal to zero and goes to
    // the polar motion call.
    auto matrix = (xp_rad == 0.0 && yp_rad == 0.0)
                      ? tr::mean_of_date_to_itrs_matrix(scales)
                      : tr::mean_of_date_to_itrs_matrix_with_polar_motion(scales, xp_rad, yp_rad);
    if (!matrix) return std::unexpected(SunMoonError::frame_transform(matrix.error()));
    // One matrix serves both bodies because they belong to the same instant. A name such as sun[0]
    // in an error from this check means the rotated vector.
    return check_components(SunMoonVectors{rotate(*matrix, eci->sun), rotate(*matrix, eci->moon)});
}

std::expected<SunMoonVectors, SunMoonError> sun_moon_ecef(const time::scales::TimeScales& scales) noexcept {
    return sun_moon_ecef_with_polar_motion(scales, 0.0, 0.0);
}

SunMoonError map_sun_moon_input(validate::FieldError error) noexcept {
    // Static texts, so the parse kinds' token is released with `error`.
    static constexpr const char* kReasons[] = {"missing",       "not finite",      "not positive",
                                               "negative",      "out of range",    "invalid float",
                                               "invalid integer", "invalid civil date", "invalid civil time"};
    // The numeric value of the kind picks the phrase, so kReasons must follow the order of that
    // enum; a value past the end becomes "invalid". The result keeps the field pointer itself, so
    // the name must outlive the error.
    const auto index = static_cast<std::size_t>(error.kind);
    return SunMoonError::invalid_input(error.field, index < std::size(kReasons) ? kReasons[index] : "invalid");
}

}  // namespace veldrian_core::astro::bodies::sun_moon
