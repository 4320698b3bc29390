/*
 * Supplies the remainder helpers used by the angle code, the precession matrix and the mean
 * obliquity. Both models evaluate polynomials in Julian centuries of TDB from J2000, in
 * arcseconds, and scale them to radians. The checked matrix function wraps the unchecked one and
 * tests both its input and its result.
 */
#include "astro/frames/precession.hpp"

#include "astro/math/elementary.hpp"

namespace veldrian_core::astro::frames {

// fmod is exact, so a dividend already smaller than the divisor comes back
// unchanged; skipping the library call there gives the same bits faster.
double rem(double x, double y) noexcept { return std::fabs(x) < y ? x : std::fmod(x, y); }

double frac(double x) noexcept { return rem(x, 1.0); }

// A negative remainder is lifted by one period: wrap(-1, 24) gives 23, where rem gives -1.
double wrap(double x, double y) noexcept {
    const double r = rem(x, y);
    return r < 0.0 ? r + y : r;
}

}  // namespace veldrian_core::astro::frames

namespace veldrian_core::astro::frames::precession {

namespace m = veldrian_core::astro::math;

namespace {

bool all_finite(const Mat3& a) noexcept {
    for (const auto& row : a)
        for (double v : row)
            if (!std::isfinite(v)) return false;
    return true;
}

}  // namespace

Mat3 compute_skyfield_precession_matrix_unchecked(double jd_tdb) noexcept {
    const double t = (jd_tdb - kJ2000Jd) / kDaysPerCentury;
    // epsilon_0 = 84381.406 arcsec.
    const double eps0 = 0.4090926006005829;
    const double sa = m::sin(eps0);
    const double ca = m::cos(eps0);

    // The factor is negative here and for omegaa but not for chia, so sb and sc already hold the
    // sines of negated angles. The matrix terms below depend on these signs.
    const double psia =
        (((((-0.0000000951 * t + 0.000132851) * t - 0.00114045) * t - 1.0790069) * t + 5038.481507) * t) *
        -kArcsecondRad;
    const double sb = m::sin(psia);
    const double cb = m::cos(psia);

    const double omegaa =
        (((((0.0000003337 * t - 0.000000467) * t - 0.00772503) * t + 0.0512623) * t - 0.025754) * t + 84381.406) *
        -kArcsecondRad;
    const double sc = m::sin(omegaa);
    const double cc = m::cos(omegaa);

    const double chia =
        (((((-0.0000000560 * t + 0.000170663) * t - 0.00121197) * t - 2.3814292) * t + 10.556403) * t) *
        kArcsecondRad;
    const double sd = m::sin(chia);
    const double cd = m::cos(chia);

    // At t = 0, sb and sd vanish, sc = -sa and cc = ca, so the product reduces to the identity.
    Mat3 p{};
    p[0][0] = cd * cb - sb * sd * cc;
    p[0][1] = cd * sb * ca + sd * cc * cb * ca - sa * sd * sc;
    p[0][2] = cd * sb * sa + sd * cc * cb * sa + ca * sd * sc;
    p[1][0] = -sd * cb - sb * cd * cc;
    p[1][1] = -sd * sb * ca + cd * cc * cb * ca - sa * cd * sc;
    p[1][2] = -sd * sb * sa + cd * cc * cb * sa + ca * cd * sc;
    p[2][0] = sb * sc;
    p[2][1] = -sc * cb * ca - sa * cc;
    p[2][2] = -sc * cb * sa + cc * ca;
    return p;
}

std::expected<Mat3, PrecessionError> compute_skyfield_precession_matrix(double jd_tdb) noexcept {
    if (!std::isfinite(jd_tdb)) return std::unexpected(PrecessionError{"jd_tdb", kMustBeFinite});
    Mat3 p = compute_skyfield_precession_matrix_unchecked(jd_tdb);
    // A huge but finite date can overflow the fifth-degree polynomials, so the finished matrix
    // needs its own test.
    if (!all_finite(p)) return std::unexpected(PrecessionError{"precession_matrix", kComponentsMustBeFinite});
    return p;
}

double mean_obliquity_radians(double jd_tdb) noexcept {
    const double t = (jd_tdb - kJ2000Jd) / kDaysPerCentury;
    return (((((-0.0000000434 * t - 0.000000576) * t + 0.0020034) * t - 0.0001831) * t - 46.836769) * t +
            84381.406) *
           kArcsecondRad;
}

}  // namespace veldrian_core::astro::frames::precession
