/*
 * Computes how far tides move a station, as an ECEF vector in metres. The combined entry point
 * settles the station position, checks the civil time, gets Sun and Moon vectors for the epoch and
 * adds up the enabled parts, stopping at the first error. The solid-earth part can also be called
 * directly with known Sun and Moon positions; it adds a closed-form response to the two bodies and
 * corrections summed from tables of tidal terms. Nothing is kept between calls.
 */
#include "tides/tides.hpp"

#include <cmath>

#include "astro/bodies/sun_moon.hpp"
#include "astro/frames/transforms.hpp"
#include "astro/math/elementary.hpp"
#include "astro/time/scales.hpp"
#include "tides/checks.hpp"
#include "tides/step2_tables.hpp"
#include "validate/civil.hpp"

namespace veldrian_core::tides {

namespace {

namespace m = astro::math;

constexpr double kRe = 6378136.6;
constexpr double kSunRatioRe = 2123575375849.7842;
constexpr double kMoonRatioRe = 78451.31680886785;
constexpr double kDegToRad = 0.017453292519943295;
constexpr double kArcsecToRad = 4.84813681109536e-6;

struct Geometry {
    double r, sin_phi, cos_phi, sin_lam, cos_lam, lam;
};

struct Body {
    Vec3 b;
    double r;
    double c;   // cosine of the station-body angle
    double f2;  // degree-2 scale
    double f3;  // degree-3 scale
};

Body body(const Vec3& x, const Geometry& g, const Vec3& b, double ratio_re) noexcept {
    Body out;
    out.b = b;
    out.r = std::sqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2]);
    out.c = (x[0] * b[0] + x[1] * b[1] + x[2] * b[2]) / g.r / out.r;
    // The scales are in metres and fall with the cube and the fourth power of distance, so the
    // body vector must be in metres like kRe. For a Moon at 384,400 km q is about 0.0166, f2 near
    // 0.358 m and f3 near 0.006 m.
    const double q = kRe / out.r;
    out.f2 = q * (q * (q * ratio_re));
    out.f3 = out.f2 * q;
    return out;
}

// Radial, north and east parts to ECEF.
void add_rne(Vec3& acc, const Geometry& g, double dr, double dn, double de) noexcept {
    // Adds to what acc holds, so callers start from a zeroed vector. At latitude 0 and longitude
    // 0, dr lands in x, de in y and dn in z.
    acc[0] += dr * g.cos_phi * g.cos_lam - de * g.sin_lam - dn * g.sin_phi * g.cos_lam;
    acc[1] += dr * g.cos_phi * g.sin_lam + de * g.cos_lam - dn * g.sin_phi * g.sin_lam;
    acc[2] += dr * g.sin_phi + dn * g.cos_phi;
}

// For a body at declination D and longitude L, d and e are sin D cos D times the sine and cosine
// of (lam - L), and s2 and c2 are cos² D times the sine and cosine of 2 (lam - L). The first pair
// drives the diurnal corrections, the second the semidiurnal ones.
struct BandTerms {
    double d, e, s2, c2;
};

BandTerms band_terms(const Body& body, const Geometry& g) noexcept {
    const double r2 = body.r * body.r;
    const double bx = body.b[0], by = body.b[1], bz = body.b[2];
    const double sin2l = 2.0 * g.sin_lam * g.cos_lam;
    const double cos2l = g.cos_lam * g.cos_lam - g.sin_lam * g.sin_lam;
    return BandTerms{
        bz * (bx * g.sin_lam - by * g.cos_lam) / r2,
        bz * (bx * g.cos_lam + by * g.sin_lam) / r2,
        ((bx * bx - by * by) * sin2l - 2.0 * bx * by * cos2l) / r2,
        ((bx * bx - by * by) * cos2l + 2.0 * bx * by * sin2l) / r2,
    };
}

}  // namespace

// Gives TAI minus UTC: 0 before 1960, a base plus a daily drift through 1971, whole seconds from
// 1972 on. Months after the last row keep its 37 s, so a new leap second needs a new row.
double detail::step2_tai_minus_utc_s(std::int32_t year, std::int32_t month, std::int32_t mjd, double fhr) noexcept {
    struct Drift {
        std::int32_t from;  // 12 * year + month
        double base, mjd0, rate;
    };
    static constexpr Drift kDrift[] = {
        {12 * 1960 + 1, 1.417818, 37300.0, 0.001296}, {12 * 1961 + 1, 1.422818, 37300.0, 0.001296},
        {12 * 1961 + 8, 1.372818, 37300.0, 0.001296}, {12 * 1962 + 1, 1.845858, 37665.0, 0.0011232},
        {12 * 1963 + 11, 1.945858, 37665.0, 0.0011232}, {12 * 1964 + 1, 3.24013, 38761.0, 0.001296},
        {12 * 1964 + 4, 3.34013, 38761.0, 0.001296},  {12 * 1964 + 9, 3.44013, 38761.0, 0.001296},
        {12 * 1965 + 1, 3.54013, 38761.0, 0.001296},  {12 * 1965 + 3, 3.64013, 38761.0, 0.001296},
        {12 * 1965 + 7, 3.74013, 38761.0, 0.001296},  {12 * 1965 + 9, 3.84013, 38761.0, 0.001296},
        {12 * 1966 + 1, 4.31317, 39126.0, 0.002592},  {12 * 1968 + 2, 4.21317, 39126.0, 0.002592},
    };
    struct Step {
        std::int32_t from;
        double value;
    };
    static constexpr Step kSteps[] = {
        {12 * 1972 + 1, 10.0}, {12 * 1972 + 7, 11.0}, {12 * 1973 + 1, 12.0}, {12 * 1974 + 1, 13.0},
        {12 * 1975 + 1, 14.0}, {12 * 1976 + 1, 15.0}, {12 * 1977 + 1, 16.0}, {12 * 1978 + 1, 17.0},
        {12 * 1979 + 1, 18.0}, {12 * 1980 + 1, 19.0}, {12 * 1981 + 7, 20.0}, {12 * 1982 + 7, 21.0},
        {12 * 1983 + 7, 22.0}, {12 * 1985 + 7, 23.0}, {12 * 1988 + 1, 24.0}, {12 * 1990 + 1, 25.0},
        {12 * 1991 + 1, 26.0}, {12 * 1992 + 7, 27.0}, {12 * 1993 + 7, 28.0}, {12 * 1994 + 7, 29.0},
        {12 * 1996 + 1, 30.0}, {12 * 1997 + 7, 31.0}, {12 * 1999 + 1, 32.0}, {12 * 2006 + 1, 33.0},
        {12 * 2009 + 1, 34.0}, {12 * 2012 + 7, 35.0}, {12 * 2015 + 7, 36.0}, {12 * 2017 + 1, 37.0},
    };
    // Year and month become one month count, so rows compare as integers: June 1972 is 23670 and
    // still gets 10 s, July is 23671 and gets 11 s.
    const std::int32_t index = 12 * year + month;
    if (index < kDrift[0].from) return 0.0;
    if (index < kSteps[0].from) {
        const Drift* row = &kDrift[0];
        // The last row that has begun wins, which needs the rows in ascending order.
        for (const Drift& d : kDrift) {
            if (index >= d.from) row = &d;
        }
        // On 1 January 1968 at 0 h, MJD 39856, the 1966 row gives 4.31317 + 0.002592 * 730 =
        // 6.20533 s.
        return row->base + row->rate * (static_cast<double>(mjd) + fhr / 24.0 - row->mjd0);
    }
    double value = kSteps[0].value;
    for (const Step& s : kSteps) {
        if (index >= s.from) value = s.value;
    }
    return value;
}

namespace {

// fmod keeps the sign, so -370 becomes -10 and not 350; that is enough for angles that end in a
// sine or cosine.
double reduce360(double v) noexcept { return std::fmod(v, 360.0); }

}  // namespace

std::expected<Vec3, TideError> solid_earth_tide(const Vec3& station_ecef_m, std::int32_t year, std::int32_t month,
                                                std::int32_t day, double fhr, const Vec3& sun_ecef_m,
                                                const Vec3& moon_ecef_m) noexcept {
    return solid_earth_tide_with_constants(station_ecef_m, year, month, day, fhr, sun_ecef_m, moon_ecef_m,
                                           StationTideConstants::Conventions);
}

std::expected<Vec3, TideError> solid_earth_tide_with_constants(const Vec3& x, std::int32_t year, std::int32_t month,
                                                               std::int32_t day, double fhr, const Vec3& sun,
                                                               const Vec3& moon,
                                                               StationTideConstants constants) noexcept {
    if (auto r = detail::check_station_finite(x); !r) return std::unexpected(r.error());
    if (auto r = detail::check_civil_date(year, month, day); !r) return std::unexpected(r.error());
    if (auto r = detail::check_fractional_hour(fhr); !r) return std::unexpected(r.error());
    // Finite checks come ahead of the radius checks, so a NaN or infinite component is reported as
    // such and never reaches them.
    for (double v : sun) {
        if (!std::isfinite(v)) return std::unexpected(TideError::invalid_input("sun position", TideInputErrorKind::NonFinite));
    }
    for (double v : moon) {
        if (!std::isfinite(v)) return std::unexpected(TideError::invalid_input("moon position", TideInputErrorKind::NonFinite));
    }
    if (auto r = detail::check_radius(x, "station radius"); !r) return std::unexpected(r.error());
    if (auto r = detail::check_horizontal_radius(x); !r) return std::unexpected(r.error());
    if (auto r = detail::check_radius(sun, "sun radius"); !r) return std::unexpected(r.error());
    if (auto r = detail::check_radius(moon, "moon radius"); !r) return std::unexpected(r.error());

    Geometry g;
    g.r = std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
    const double rho = std::sqrt(x[0] * x[0] + x[1] * x[1]);
    g.cos_phi = rho / g.r;
    g.sin_phi = x[2] / g.r;
    // These quotients equal x / rho and y / rho. On the rotation axis they would be 0 / 0, which
    // is why the horizontal radius is checked first.
    g.cos_lam = x[0] / g.cos_phi / g.r;
    g.sin_lam = x[1] / g.cos_phi / g.r;
    g.lam = m::atan2(x[1], x[0]);
    const Body bodies[2] = {body(x, g, sun, kSunRatioRe), body(x, g, moon, kMoonRatioRe)};

    // Step 1, in phase.
    Vec3 in_phase{0.0, 0.0, 0.0};
    {
        // u is (3 sin² phi - 1) / 2, written with the cosine. At the equator it is -0.5, so 2 *
        // h2_half is 0.6081 and l2 is 0.0846; at a pole it is 1, giving 0.6072 and 0.0849.
        const double u = 1.0 - 1.5 * g.cos_phi * g.cos_phi;
        const double h2_half = (0.6078 - 0.0006 * u) * 0.5;
        const double l2 = 0.0847 + 0.0002 * u;
        constexpr double kA3 = 2.5 * 0.292 - 7.5 * 0.015;
        for (const Body& b : bodies) {
            const double c = b.c;
            // The p factors act along the station's vertical, the x factors along the direction to
            // the body. With the body overhead, c = 1, the degree-2 pair adds up to 2 * h2_half, a
            // rise of about 0.61 times f2; with it on the horizon, c = 0, x2 vanishes and the
            // station sinks by half as much.
            const double p2 = 3.0 * (h2_half - l2) * c * c - h2_half;
            const double x2 = 3.0 * l2 * c;
            const double p3 = kA3 * c * c * c - 0.4155 * c;
            const double x3 = 0.0225 * (5.0 * c * c - 1.0);
            for (int i = 0; i < 3; ++i) {
                in_phase[i] += b.f2 * (x2 * b.b[i] / b.r + p2 * x[i] / g.r) + b.f3 * (x3 * b.b[i] / b.r + p3 * x[i] / g.r);
            }
        }
    }

    // Step 1 corrections: out-of-phase and latitude-dependent parts.
    const double sp = g.sin_phi, cp = g.cos_phi;
    const double cos2phi = cp * cp - sp * sp;
    double dr_od = 0, dn_od = 0, de_od = 0;  // out of phase, diurnal
    double dr_os = 0, dn_os = 0, de_os = 0;  // out of phase, semidiurnal
    double dn_ld = 0, de_ld = 0;             // latitude dependence, diurnal
    double dn_ls = 0, de_ls = 0;             // latitude dependence, semidiurnal
    // Sun and Moon are summed as plain radial, north and east numbers and rotated to ECEF once
    // afterwards, which works because the rotation is linear. The semidiurnal parts all carry cos
    // phi and so fade towards the poles.
    for (const Body& b : bodies) {
        const BandTerms t = band_terms(b, g);
        dr_od += 0.0075 * sp * cp * t.d * b.f2;
        dn_od += 0.0021 * cos2phi * t.d * b.f2;
        de_od += 0.0021 * sp * t.e * b.f2;
        dr_os += 0.00165 * cp * cp * t.s2 * b.f2;
        dn_os += -0.00105 * sp * cp * t.s2 * b.f2;
        de_os += 0.00105 * cp * t.c2 * b.f2;
        dn_ld += 3.0 * (-0.0012 * sp * sp) * t.e * b.f2;
        de_ld += 3.0 * (0.0012 * sp * cos2phi) * t.d * b.f2;
        dn_ls += 3.0 * (-0.0012 * sp * cp) * t.c2 * b.f2;
        de_ls += 3.0 * (-0.0012 * sp * sp * cp) * t.s2 * b.f2;
    }
    Vec3 out_diurnal{}, out_semi{}, lat_diurnal{}, lat_semi{};
    add_rne(out_diurnal, g, dr_od, dn_od, de_od);
    add_rne(out_semi, g, dr_os, dn_os, de_os);
    add_rne(lat_diurnal, g, 0.0, dn_ld, de_ld);
    add_rne(lat_semi, g, 0.0, dn_ls, de_ls);

    // Time arguments of step 2.
    const std::int32_t mjd = detail::integer_mjd(year, month, day);
    const double dtt = detail::step2_tai_minus_utc_s(year, month, mjd, fhr) + 32.184;
    // Julian centuries of TT from J2000, whose MJD is 51544.5. For 1 January 2017 at 0 h the day
    // part is 6209.5 / 36525, about 0.17, and the 69.184 s of dtt add only about 2e-8.
    const double t = (fhr / 24.0 + (static_cast<double>(mjd) - 51544.5)) / 36525.0 + dtt / (86400.0 * 36525.0);
    // s0 stays separate because tau subtracts it as it is, while s adds a further slow term, about
    // 0.24 degrees at t = 0.17. Moving that term into s0 would shift tau.
    const double s0 = 218.31664563 + t * (481267.88194 + t * (-0.0014663889 + t * 0.00000185139));
    const double tau =
        reduce360(fhr * 15.0 + 280.4606184 + t * (36000.7700536 + t * (0.00038793 + t * (-0.0000000258))) - s0);
    const double s = reduce360(s0 + t * (1.396971278 + t * (0.000308889 + t * (0.000000021 + t * 0.000000007))));
    const double h = reduce360(
        280.46645 + t * (36000.7697489 + t * (0.00030322222 + t * (0.00000002 + t * (-0.00000000654)))));
    const double p = reduce360(
        83.35324312 + t * (4069.01363525 + t * (-0.01032172222 + t * (-0.0000124991 + t * 0.00000005263))));
    const double n_prime = reduce360(
        234.95544499 + t * (1934.13626197 + t * (-0.00207561111 + t * (-0.00000213944 + t * 0.0000000165))));
    const double ps = reduce360(
        282.93734098 + t * (1.71945766667 + t * (0.00045688889 + t * (-0.00000001778 + t * (-0.00000000334)))));

    Vec3 step2_diurnal{0.0, 0.0, 0.0};
    const auto diurnal = constants == StationTideConstants::IersRoutine ? detail::step2_diurnal_routine()
                                                                         : detail::step2_diurnal_conventions();
    for (const detail::Step2Row& row : diurnal) {
        const auto& v = row.v;
        // tau has no column in the rows, as its multiplier is 1 for the whole diurnal band. The
        // longitude is added after the conversion because lam is already in radians.
        const double theta = (tau + v[0] * s + v[1] * h + v[2] * p + v[3] * n_prime + v[4] * ps) * kDegToRad + g.lam;
        const double st = m::sin(theta), ct = m::cos(theta);
        const double dr = 2.0 * sp * cp * (v[5] * st + v[6] * ct);
        const double dn = cos2phi * (v[7] * st + v[8] * ct);
        const double de = sp * (v[7] * ct - v[8] * st);
        add_rne(step2_diurnal, g, dr, dn, de);
    }
    Vec3 step2_long{0.0, 0.0, 0.0};
    for (const detail::Step2Row& row : detail::step2_long_period()) {
        const auto& v = row.v;
        // Long-period terms do not vary with longitude, so neither tau nor lam enters and there is
        // no east part. The radial factor below is 1 at a pole, -0.5 at the equator and zero near
        // 35.3 degrees.
        const double theta = (v[0] * s + v[1] * h + v[2] * p + v[3] * n_prime + v[4] * ps) * kDegToRad;
        const double st = m::sin(theta), ct = m::cos(theta);
        const double dr = ((3.0 * sp * sp - 1.0) / 2.0) * (v[5] * ct + v[6] * st);
        const double dn = 2.0 * sp * cp * (v[7] * ct + v[8] * st);
        add_rne(step2_long, g, dr, dn, 0.0);
    }

    Vec3 out{};
    // The table sums are in millimetres, the rest in metres. Changing the order of the additions
    // can change the last bits of the result.
    for (int i = 0; i < 3; ++i) {
        out[i] = lat_semi[i] + lat_diurnal[i] + out_semi[i] + in_phase[i] + out_diurnal[i] + step2_diurnal[i] / 1000.0 +
                 step2_long[i] / 1000.0;
    }
    return out;
}

// A failure in any enabled part fails the whole call, so no partial sum is returned. With each
// part switched off, a valid epoch gives a zero vector and three empty optionals.
std::expected<StationDisplacement, TideError> station_displacement_ecef_m_with_validity(
    const StationDisplacementPosition& position, const StationDisplacementEpoch& epoch,
    const StationDisplacementOptions& options, astro::time::eop::ValidityMode validity) noexcept {
    namespace tr = astro::frames::transforms;
    using astro::frames::FrameTransformError;

    Vec3 x{};
    if (const auto* ecef = std::get_if<Vec3>(&position.value)) {
        x = *ecef;
    } else {
        // The conversion takes degrees and kilometres, while the station comes in radians and
        // metres. A finite kilometre value can still overflow when multiplied by 1000, so each
        // component is checked afterwards.
        const auto& geo = std::get<StationGeodetic>(position.value);
        auto km = tr::geodetic_to_itrs(geo.lat_rad * 57.29577951308232, geo.lon_rad * 57.29577951308232,
                                       geo.height_m / 1000.0);
        if (!km) return std::unexpected(TideError::from_frame(km.error()));
        static constexpr const char* kFields[3] = {"x_m", "y_m", "z_m"};
        for (int i = 0; i < 3; ++i) {
            x[i] = (*km)[i] * 1000.0;
            if (!std::isfinite(x[i])) {
                return std::unexpected(TideError::from_frame(FrameTransformError::invalid_input(kFields[i], astro::frames::kMustBeFinite)));
            }
        }
    }

    // This function is noexcept, so an exception leaving it would end the program; one thrown
    // during validation is returned as an invalid civil time instead.
    try {
        auto checked = validate::civil_datetime_with_second_policy(epoch.year, epoch.month, epoch.day, epoch.hour,
                                                                   epoch.minute, epoch.second, true);
        if (!checked) return std::unexpected(invalid_tide_input(std::move(checked.error())));
    } catch (...) {
        return std::unexpected(TideError::invalid_input(validate::kCivilDatetimeField, TideInputErrorKind::InvalidCivilTime));
    }
    const double fhr = epoch.second / 3600.0 + (epoch.minute / 60.0 + epoch.hour);

    StationDisplacement out;
    Vec3 total{0.0, 0.0, 0.0};
    if (options.solid_earth_tide) {
        auto scales = astro::time::scales::TimeScales::from_utc(epoch.year, epoch.month, epoch.day, epoch.hour,
                                                                epoch.minute, epoch.second);
        if (!scales) {
            const auto& e = scales.error();
            // A refused input comes out as InvalidInput under its own field name, not as a
            // time-scale failure. The cast keeps the number, so both kind enums have to agree on
            // it.
            if (e.variant == astro::time::eop::CoverageError::Variant::InvalidInput) {
                return std::unexpected(TideError::invalid_input(e.field, static_cast<TideInputErrorKind>(e.kind)));
            }
            return std::unexpected(TideError::from_time_scale(e));
        }
        // One Sun and Moon rotation per epoch; a permissive policy lets it
        // read an extrapolated UT1 and the reason comes back beside it.
        auto bodies = tr::with_ut1_validity(
            *scales, validity,
            [&](const astro::time::scales::TimeScales& ts) -> std::expected<astro::bodies::sun_moon::SunMoonVectors, TideError> {
                double xp = 0.0, yp = 0.0;
                // Absent polar motion counts as zero here, whereas the pole tide below refuses it.
                if (epoch.polar_motion) {
                    xp = epoch.polar_motion->xp_arcsec * kArcsecToRad;
                    yp = epoch.polar_motion->yp_arcsec * kArcsecToRad;
                    if (!std::isfinite(xp)) {
                        return std::unexpected(TideError::from_frame(FrameTransformError::invalid_input("xp_rad", astro::frames::kMustBeFinite)));
                    }
                    if (!std::isfinite(yp)) {
                        return std::unexpected(TideError::from_frame(FrameTransformError::invalid_input("yp_rad", astro::frames::kMustBeFinite)));
                    }
                }
                auto sm = astro::bodies::sun_moon::sun_moon_ecef_with_polar_motion(ts, xp, yp);
                if (!sm) return std::unexpected(TideError::from_sun_moon(sm.error()));
                return *sm;
            });
        if (!bodies) return std::unexpected(bodies.error());
        // The reason is stored by number and StationDisplacement::degradation casts it back, so
        // the two enums must keep matching values. With the solid tide switched off the field
        // stays Within.
        if (bodies->degraded) out.ut1_validity = static_cast<Ut1Validity>(*bodies->degraded);
        auto solid = solid_earth_tide_with_constants(x, epoch.year, epoch.month, epoch.day, fhr, bodies->value.sun,
                                                     bodies->value.moon, options.solid_earth_tide_constants);
        if (!solid) return std::unexpected(solid.error());
        out.solid_earth_tide_ecef_m = *solid;
        // Adding 0.0 turns a negative zero into a positive one, just as adding onto the zeroed
        // total would.
        for (int i = 0; i < 3; ++i) total[i] = 0.0 + (*solid)[i];
    }
    if (options.pole_tide) {
        // The pole tide is driven by polar motion itself, so its absence is an error and not a
        // zero displacement.
        if (!epoch.polar_motion) return std::unexpected(TideError::missing_input("polar motion"));
        auto pole = pole::solid_earth_pole_tide(x, epoch.year, epoch.month, epoch.day, fhr,
                                                epoch.polar_motion->xp_arcsec, epoch.polar_motion->yp_arcsec);
        if (!pole) return std::unexpected(pole.error());
        out.pole_tide_ecef_m = *pole;
        for (int i = 0; i < 3; ++i) total[i] += (*pole)[i];
    }
    if (options.ocean_loading) {
        auto ocean = ocean::ocean_tide_loading(x, epoch.year, epoch.month, epoch.day, fhr, *options.ocean_loading);
        if (!ocean) return std::unexpected(ocean.error());
        out.ocean_loading_ecef_m = *ocean;
        for (int i = 0; i < 3; ++i) total[i] += (*ocean)[i];
    }
    out.ecef_m = total;
    return out;
}

}  // namespace veldrian_core::tides
