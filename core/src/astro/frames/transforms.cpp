/*
 * Converts positions, states and matrices between TEME, GCRS, ITRS, geodetic and topocentric
 * coordinates. Most rotations start from one chain of frame bias, precession and nutation, which
 * is then turned by sidereal time and, on request, by polar motion. Checked functions validate
 * their input, run an unchecked core and test the result for overflow or NaN; the unchecked cores
 * let bad values flow through. Kilometres are the usual unit, with astronomical units inside some
 * branches and metres in the closed-form geodetic inverse. The order of multiplications and
 * additions is part of the result, since regrouping them changes the last bits.
 */
#include "astro/frames/transforms.hpp"

#include "astro/math/elementary.hpp"
#include "astro/math/mat3.hpp"

namespace veldrian_core::astro::frames::transforms {

namespace m = veldrian_core::astro::math;
using nutation::NutationAngles;

namespace {

bool finite3(const Vec3& v) noexcept {
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

bool finite_mat(const Mat3& a) noexcept {
    return finite3(a[0]) && finite3(a[1]) && finite3(a[2]);
}

std::unexpected<FrameTransformError> invalid(const char* field, const char* reason) noexcept {
    return std::unexpected(FrameTransformError::invalid_input(field, reason));
}

// The seven fields in their fixed order; the first non-finite one is named.
std::optional<FrameTransformError> time_check(const TimeScales& ts) noexcept {
    // Tests finiteness alone and ignores ut1_status, so functions that call just this check accept
    // an extrapolated UT1.
    const std::pair<const char*, double> fields[] = {
        {"jd_whole", ts.jd_whole}, {"ut1_fraction", ts.ut1_fraction}, {"tt_fraction", ts.tt_fraction},
        {"tdb_fraction", ts.tdb_fraction}, {"jd_ut1", ts.jd_ut1}, {"jd_tt", ts.jd_tt},
        {"jd_tdb", ts.jd_tdb},
    };
    for (const auto& [name, value] : fields) {
        if (!std::isfinite(value)) return FrameTransformError::invalid_input(name, kMustBeFinite);
    }
    return std::nullopt;
}

// Finiteness is reported before coverage. Any set ut1_status is a refusal here, so a caller that
// tolerates extrapolation has to clear it beforehand, as EarthOrientation does.
std::optional<FrameTransformError> time_and_ut1_check(const TimeScales& ts) noexcept {
    if (auto e = time_check(ts)) return e;
    if (ts.ut1_status) return FrameTransformError::ut1_outside_coverage(*ts.ut1_status);
    return std::nullopt;
}

std::optional<FrameTransformError> polar_check(double xp, double yp) noexcept {
    if (!std::isfinite(xp)) return FrameTransformError::invalid_input("xp_rad", kMustBeFinite);
    if (!std::isfinite(yp)) return FrameTransformError::invalid_input("yp_rad", kMustBeFinite);
    return std::nullopt;
}

// The limits themselves are accepted, so both poles and longitudes of -180 and 180 pass. Altitude
// has no range limit and may be negative.
std::optional<FrameTransformError> observer_check(const GeodeticObserver& o) noexcept {
    if (!std::isfinite(o.latitude_deg)) return FrameTransformError::invalid_input("latitude_deg", kMustBeFinite);
    if (!(std::fabs(o.latitude_deg) <= 90.0))
        return FrameTransformError::invalid_input("latitude_deg", "must be in [-90, 90]");
    if (!std::isfinite(o.longitude_deg)) return FrameTransformError::invalid_input("longitude_deg", kMustBeFinite);
    if (!(std::fabs(o.longitude_deg) <= 180.0))
        return FrameTransformError::invalid_input("longitude_deg", "must be in [-180, 180]");
    if (!std::isfinite(o.altitude_km)) return FrameTransformError::invalid_input("altitude_km", kMustBeFinite);
    return std::nullopt;
}

// The pieces of the celestial-to-terrestrial chain at one instant.
struct Chain {
    // Stays zero after chain_parts; build_chain fills it in.
    Mat3 c{};  // GCRS to true of date
    NutationAngles nut;
    // Kept beside the nutation angles because gast_hours needs the same obliquity that built the
    // nutation matrix.
    double mean_obliquity = 0.0;
    Mat3 n{};
};

// The GCRS-to-true-of-date product: the compensated form (three factors in
// one pass) for the Earth-fixed chain, the pairwise form for TEME.
Mat3 chain_product(const Chain& ch, const Mat3& p, bool compensated) noexcept {
    // The factors act from right to left: bias first, then precession, then nutation. The two
    // forms round differently, so switching a caller from one to the other changes its last bits.
    return compensated ? m::mat3::inline_mxmxm(ch.n, p, precession::kFrameBias)
                       : m::mat3::inline_rxr(m::mat3::inline_rxr(ch.n, p), precession::kFrameBias);
}

// Everything but the product; `p` receives the precession matrix.
Chain chain_parts(const TimeScales& ts, Mat3& p) noexcept {
    Chain out;
    // The nutation series takes TT, while obliquity and precession take TDB. The true obliquity is
    // the mean value plus deps_rad, so the obliquity has to be known before the nutation matrix is
    // built.
    out.nut = nutation::skyfield_iau2000a_radians_unchecked(ts.jd_tt);
    out.mean_obliquity = precession::mean_obliquity_radians(ts.jd_tdb);
    out.n = nutation::nutation_matrix_unchecked(out.mean_obliquity, out.mean_obliquity + out.nut.deps_rad,
                                                out.nut.dpsi_rad);
    p = precession::compute_skyfield_precession_matrix_unchecked(ts.jd_tdb);
    return out;
}

Chain build_chain(const TimeScales& ts, bool compensated) noexcept {
    // The precession matrix is scratch space here. Callers that need a different product, or two
    // of them, call chain_parts and keep it.
    Mat3 p{};
    Chain out = chain_parts(ts, p);
    out.c = chain_product(out, p, compensated);
    return out;
}

// R3(angle) * a.
Mat3 rotate_z(double angle_rad, const Mat3& a) noexcept {
    // Turns the axes, not the vector: at 90 degrees the new first row is the old second row, and
    // the new second row is minus the old first.
    const double c = m::cos(angle_rad);
    const double s = m::sin(angle_rad);
    Mat3 out{};
    for (int j = 0; j < 3; ++j) {
        out[0][j] = c * a[0][j] + s * a[1][j];
        out[1][j] = -s * a[0][j] + c * a[1][j];
        out[2][j] = a[2][j];
    }
    return out;
}

// 6 hours become a quarter turn, pi/2.
double hours_to_radians(double hours) noexcept { return hours / 24.0 * kTwoPi; }

Vec3 transpose_mul(const Mat3& a, const Vec3& v) noexcept {
    Vec3 out{};
    for (int i = 0; i < 3; ++i) out[i] = ((0.0 + a[0][i] * v[0]) + a[1][i] * v[1]) + a[2][i] * v[2];
    return out;
}

// TEME to GCRS: the transpose of the true-of-date product turned by the
// difference between the 1982 sidereal angle and GAST.
Mat3 teme_rotation(const TimeScales& ts, const Mat3& C, double gast) noexcept;

}  // namespace

// ---- sidereal time -------------------------------------------------------

double earth_rotation_angle_turns(const TimeScales& ts) noexcept {
    // Works in turns. The one whole turn per day enters through the day fractions alone, and the
    // small excess rate multiplies the day count, so a large count costs fewer digits. With
    // jd_whole = 2451545 and ut1_fraction = 0 the result is 0.779057273264.
    const double theta = 0.779057273264 + 0.00273781191135448 * ((ts.jd_whole - kJ2000Jd) + ts.ut1_fraction);
    return wrap(ts.ut1_fraction + (frac(ts.jd_whole) + frac(theta)), 1.0);
}

double gmst_hours(const TimeScales& ts) noexcept {
    // The polynomial uses TDB centuries, whereas the rotation angle it is added to uses UT1.
    const double t = ((ts.jd_whole - kJ2000Jd) + ts.tdb_fraction) / kDaysPerCentury;
    const double s =
        (((((-0.0000000368 * t - 0.000029956) * t - 0.00000044) * t + 1.3915817) * t + 4612.156534) * t) + 0.014506;
    // s is in arcseconds, and 54000 arcseconds make one hour (1296000 / 24). At J2000 with zero
    // fractions the sum is about 18.697375 hours.
    return wrap(earth_rotation_angle_turns(ts) * 24.0 + s / 54000.0, 24.0);
}

// Takes the nutation and obliquity from the caller, so the long series isn't evaluated again. The
// correction is in radians, hence the division by a turn before scaling to hours. A sum just past
// 24 wraps round: 24.0002 becomes 0.0002.
double gast_hours(const TimeScales& ts, double dpsi_rad, double mean_obliquity_rad) noexcept {
    const double ee = nutation::skyfield_equation_of_the_equinoxes_complimentary_terms_unchecked(ts.jd_tt);
    return wrap(gmst_hours(ts) + ((ee + dpsi_rad * m::cos(mean_obliquity_rad)) / kTwoPi) * 24.0, 24.0);
}

double theta_1982_radians(const TimeScales& ts) noexcept {
    const double t = ((ts.jd_whole - kJ2000Jd) + ts.ut1_fraction) / kDaysPerCentury;
    // Seconds of time, with the whole turns per day left out of the linear term; the day fractions
    // on the next line supply them. At t = 0, 67310.54841 / 86400 is about 0.779057 turns.
    const double g = ((-0.0000062 * t + 0.093104) * t + 8640184.812866) * t + 67310.54841;
    double theta = frac((frac(ts.jd_whole) + ts.ut1_fraction) + frac(g / 86400.0)) * kTwoPi;
    // frac keeps the sign of its argument, so dates before J2000 can give a negative angle, which
    // is moved up by one turn.
    if (theta < 0.0) theta += kTwoPi;
    return theta;
}

std::expected<double, FrameTransformError> greenwich_mean_sidereal_time_radians(const TimeScales& ts) noexcept {
    // Refuses an extrapolated UT1, because the angle follows UT1 directly.
    if (auto e = time_and_ut1_check(ts)) return std::unexpected(*e);
    const double v = hours_to_radians(gmst_hours(ts));
    if (!std::isfinite(v)) return invalid("gmst_radians", kMustBeFinite);
    return v;
}

std::expected<double, FrameTransformError> greenwich_apparent_sidereal_time_radians(const TimeScales& ts) noexcept {
    if (auto e = time_and_ut1_check(ts)) return std::unexpected(*e);
    // Needs the full nutation series but no matrix, so the angles are computed directly rather
    // than through build_chain.
    const NutationAngles nut = nutation::skyfield_iau2000a_radians_unchecked(ts.jd_tt);
    const double eps = precession::mean_obliquity_radians(ts.jd_tdb);
    const double v = hours_to_radians(gast_hours(ts, nut.dpsi_rad, eps));
    if (!std::isfinite(v)) return invalid("gast_radians", kMustBeFinite);
    return v;
}

// ---- matrices and products ----------------------------------------------

Vec3 mat3_vec3_mul_unchecked(const Mat3& a, const Vec3& v) noexcept {
    // Sums strictly from left to right, starting at 0.0 so that negative zeros don't survive.
    // Regrouping the terms would change the rounding.
    Vec3 out{};
    for (int i = 0; i < 3; ++i) out[i] = ((0.0 + a[i][0] * v[0]) + a[i][1] * v[1]) + a[i][2] * v[2];
    return out;
}

// Three different field names tell the caller whether the matrix, the vector or their product
// failed; finite inputs can still overflow in the product.
std::expected<Vec3, FrameTransformError> mat3_vec3_mul(const Mat3& a, const Vec3& v) noexcept {
    if (!finite_mat(a)) return invalid("matrix", kComponentsMustBeFinite);
    if (!finite3(v)) return invalid("vector", kComponentsMustBeFinite);
    const Vec3 out = mat3_vec3_mul_unchecked(a, v);
    if (!finite3(out)) return invalid("matrix_vector_product", kComponentsMustBeFinite);
    return out;
}

// This is the inverse only when the matrix is a rotation.
Mat3 transpose(const Mat3& a) noexcept {
    Mat3 out{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) out[i][j] = a[j][i];
    return out;
}

// Checks the times for finiteness but not UT1 coverage, so a set ut1_status doesn't stop the
// conversion. The flag picks both the form of the matrix product and the arithmetic that applies
// it.
std::expected<GcrsState, FrameTransformError> teme_to_gcrs_compute(const TemeState& state, const TimeScales& ts,
                                                                   bool skyfield_compat) noexcept {
    if (auto e = time_check(ts)) return std::unexpected(*e);
    if (!finite3(state.position_km)) return invalid("position_km", kComponentsMustBeFinite);
    if (!finite3(state.velocity_km_s)) return invalid("velocity_km_s", kComponentsMustBeFinite);

    const Chain ch = build_chain(ts, skyfield_compat);
    const Mat3 r = teme_rotation(ts, ch.c, gast_hours(ts, ch.nut.dpsi_rad, ch.mean_obliquity));

    GcrsState out;
    if (skyfield_compat) {
        const Vec3& p = state.position_km;
        const Vec3& v = state.velocity_km_s;
        // In this mode positions are rotated in astronomical units and velocities in astronomical
        // units per day, then scaled back. The detour alters rounding, not the geometry.
        const Vec3 pa = {p[0] / kAstronomicalUnitKm, p[1] / kAstronomicalUnitKm, p[2] / kAstronomicalUnitKm};
        const Vec3 va = {v[0] / kAstronomicalUnitKm * kSecondsPerDay, v[1] / kAstronomicalUnitKm * kSecondsPerDay,
                         v[2] / kAstronomicalUnitKm * kSecondsPerDay};
        for (int i = 0; i < 3; ++i) {
            // x is multiplied first, then y and z are added with one rounding each; plain products
            // and sums would give other last bits. Velocity gets the same rotation as position,
            // with no term for a turning frame.
            const double pr = std::fma(r[i][2], pa[2], std::fma(r[i][1], pa[1], pa[0] * r[i][0]));
            const double vr = std::fma(r[i][2], va[2], std::fma(r[i][1], va[1], va[0] * r[i][0]));
            out.gcrs_position_km[i] = pr * kAstronomicalUnitKm;
            out.gcrs_velocity_km_s[i] = vr * kAstronomicalUnitKm / kSecondsPerDay;
        }
    } else {
        out.gcrs_position_km = mat3_vec3_mul_unchecked(r, state.position_km);
        out.gcrs_velocity_km_s = mat3_vec3_mul_unchecked(r, state.velocity_km_s);
    }
    if (!finite3(out.gcrs_position_km)) return invalid("gcrs_position_km", kComponentsMustBeFinite);
    if (!finite3(out.gcrs_velocity_km_s)) return invalid("gcrs_velocity_km_s", kComponentsMustBeFinite);
    return out;
}

namespace {

Mat3 teme_rotation(const TimeScales& ts, const Mat3& C, double gast) noexcept {
    // Both angles lie within about one turn, so the difference may be negative. That doesn't
    // matter, as just its sine and cosine are used.
    const double alpha = theta_1982_radians(ts) - (gast / 24.0) * kTwoPi;
    const double c = m::cos(alpha);
    const double s = m::sin(alpha);
    Mat3 r{};
    for (int i = 0; i < 3; ++i) {
        // Reading C as [row][i] is what transposes it. With alpha = 0 the result is exactly the
        // transpose of C; otherwise the first two columns are mixed and the third is left alone.
        r[i][0] = C[0][i] * c - C[1][i] * s;
        r[i][1] = C[0][i] * s + C[1][i] * c;
        r[i][2] = C[2][i];
    }
    return r;
}

}  // namespace

// Checks nothing, so the caller has to vet the time scales. Without frame_bias the result leads to
// the mean J2000 frame instead of GCRS; with it, the matrix matches the one teme_to_gcrs_compute
// uses when its flag is false.
Mat3 build_teme_to_gcrs_matrix(const TimeScales& ts, bool frame_bias) noexcept {
    Mat3 p{};
    const Chain ch = chain_parts(ts, p);
    const Mat3 c = frame_bias ? chain_product(ch, p, false) : m::mat3::inline_rxr(ch.n, p);
    return teme_rotation(ts, c, gast_hours(ts, ch.nut.dpsi_rad, ch.mean_obliquity));
}

// Evaluates the nutation series once for both matrices. Each keeps the product form of its
// stand-alone counterpart, pairwise for TEME and compensated for the Earth-fixed one, so sharing
// the work doesn't change the numbers. UT1 coverage is left for teme_to_topocentric_compute to
// check.
TemeTopocentricRotations teme_topocentric_rotations_unchecked(const TimeScales& ts) noexcept {
    Mat3 p{};
    const Chain ch = chain_parts(ts, p);
    const double gast = gast_hours(ts, ch.nut.dpsi_rad, ch.mean_obliquity);
    TemeTopocentricRotations out;
    out.teme_to_gcrs = teme_rotation(ts, chain_product(ch, p, false), gast);
    out.gcrs_to_itrs = rotate_z(hours_to_radians(gast), chain_product(ch, p, true));
    return out;
}

// The rotations must have been built from the same ts; nothing here can detect a mismatch. The
// order of the checks decides which error is reported when several inputs are bad.
std::expected<LookAngles, FrameTransformError> teme_to_topocentric_compute(
    const TemeState& state, const GeodeticObserver& observer, const TimeScales& ts,
    const TemeTopocentricRotations& rotations) noexcept {
    if (auto e = time_check(ts)) return std::unexpected(*e);
    if (!finite3(state.position_km)) return invalid("position_km", kComponentsMustBeFinite);
    if (!finite3(state.velocity_km_s)) return invalid("velocity_km_s", kComponentsMustBeFinite);
    const Vec3 gcrs = mat3_vec3_mul_unchecked(rotations.teme_to_gcrs, state.position_km);
    if (!finite3(gcrs)) return invalid("gcrs_position_km", kComponentsMustBeFinite);
    // The angles don't depend on velocity; it is rotated just so that an overflow is reported as
    // it would be by a full state conversion.
    if (!finite3(mat3_vec3_mul_unchecked(rotations.teme_to_gcrs, state.velocity_km_s)))
        return invalid("gcrs_velocity_km_s", kComponentsMustBeFinite);
    if (auto e = observer_check(observer)) return std::unexpected(*e);
    // The times already passed above, so only the UT1 coverage can fail at this point. It comes
    // last, after the state and observer errors.
    if (auto e = time_and_ut1_check(ts)) return std::unexpected(*e);
    const LookAngles out =
        itrs_to_topocentric_unchecked(mat3_vec3_mul_unchecked(rotations.gcrs_to_itrs, gcrs), observer);
    if (!std::isfinite(out.azimuth_deg) || !std::isfinite(out.elevation_deg) || !std::isfinite(out.range_km))
        return invalid("topocentric", kComponentsMustBeFinite);
    return out;
}

Mat3 gcrs_to_itrs_matrix_unchecked(const TimeScales& ts) noexcept {
    // Uses the compensated product, and GAST is formed from the chain's own nutation and
    // obliquity, so all factors belong to one instant.
    const Chain ch = build_chain(ts, true);
    const double gast = gast_hours(ts, ch.nut.dpsi_rad, ch.mean_obliquity);
    return rotate_z(hours_to_radians(gast), ch.c);
}

std::expected<Mat3, FrameTransformError> gcrs_to_itrs_matrix(const TimeScales& ts) noexcept {
    if (auto e = time_and_ut1_check(ts)) return std::unexpected(*e);
    const Mat3 out = gcrs_to_itrs_matrix_unchecked(ts);
    if (!finite_mat(out)) return invalid("gcrs_to_itrs_matrix", kComponentsMustBeFinite);
    return out;
}

std::expected<Mat3, FrameTransformError> itrs_to_gcrs_matrix(const TimeScales& ts) noexcept {
    if (auto e = time_and_ut1_check(ts)) return std::unexpected(*e);
    // The matrix is a rotation, so its transpose serves as the inverse.
    const Mat3 out = transpose(gcrs_to_itrs_matrix_unchecked(ts));
    if (!finite_mat(out)) return invalid("itrs_to_gcrs_matrix", kComponentsMustBeFinite);
    return out;
}

// The matrix is the same in both modes. The flag merely routes the position through astronomical
// units and back, which affects rounding.
Vec3 gcrs_to_itrs_compute_unchecked(const TimeScales& ts, bool skyfield_compat, double x, double y,
                                    double z) noexcept {
    const Mat3 mm = gcrs_to_itrs_matrix_unchecked(ts);
    if (!skyfield_compat) return mat3_vec3_mul_unchecked(mm, {x, y, z});
    const Vec3 au = mat3_vec3_mul_unchecked(
        mm, {x / kAstronomicalUnitKm, y / kAstronomicalUnitKm, z / kAstronomicalUnitKm});
    return {au[0] * kAstronomicalUnitKm, au[1] * kAstronomicalUnitKm, au[2] * kAstronomicalUnitKm};
}

std::expected<Vec3, FrameTransformError> gcrs_to_itrs_compute(const TimeScales& ts, bool skyfield_compat, double x,
                                                              double y, double z) noexcept {
    // The position is tested before the times, so it is the one named when both are bad.
    if (!finite3({x, y, z})) return invalid("gcrs_position_km", kComponentsMustBeFinite);
    if (auto e = time_and_ut1_check(ts)) return std::unexpected(*e);
    const Vec3 out = gcrs_to_itrs_compute_unchecked(ts, skyfield_compat, x, y, z);
    if (!finite3(out)) return invalid("itrs_position_km", kComponentsMustBeFinite);
    return out;
}

std::expected<Vec3, FrameTransformError> itrs_to_gcrs_compute(const TimeScales& ts, double x, double y,
                                                              double z) noexcept {
    if (!finite3({x, y, z})) return invalid("itrs_position_km", kComponentsMustBeFinite);
    if (auto e = time_and_ut1_check(ts)) return std::unexpected(*e);
    // Multiplies by the transpose in place instead of building an inverse matrix.
    const Vec3 out = transpose_mul(gcrs_to_itrs_matrix_unchecked(ts), {x, y, z});
    if (!finite3(out)) return invalid("gcrs_position_km", kComponentsMustBeFinite);
    return out;
}

std::expected<Mat3, FrameTransformError> polar_motion_matrix(double xp, double yp) noexcept {
    if (auto e = polar_check(xp, yp)) return std::unexpected(*e);
    // Exact zeros return a true identity and skip the trigonometry.
    if (xp == 0.0 && yp == 0.0) return Mat3{{{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}}};
    const double cx = m::cos(xp);
    const double sx = m::sin(xp);
    const double cy = m::cos(yp);
    const double sy = m::sin(yp);
    // Carries Earth-fixed axes without polar motion into ITRS. With yp = 0 and xp = 1e-6 the z
    // axis maps to about (1e-6, 0, 1), a shift of some 6 m at the Earth's surface.
    const Mat3 w = {{{cx, sx * sy, sx * cy}, {0.0, cy, -sy}, {-sx, cx * sy, cx * cy}}};
    if (!finite_mat(w)) return invalid("polar_motion_matrix", kComponentsMustBeFinite);
    return w;
}

std::expected<Mat3, FrameTransformError> apply_polar_motion_to_itrs_matrix(const Mat3& a, double xp,
                                                                           double yp) noexcept {
    if (auto e = polar_check(xp, yp)) return std::unexpected(*e);
    // Without polar motion the matrix comes back bit for bit, where multiplying by an identity
    // would rely on the product's rounding.
    if (xp == 0.0 && yp == 0.0) return a;
    auto w = polar_motion_matrix(xp, yp);
    if (!w) return std::unexpected(w.error());
    // Polar motion goes on the left because it acts after the rotation into Earth-fixed axes.
    return m::mat3::inline_rxr(*w, a);
}

std::expected<Mat3, FrameTransformError> gcrs_to_itrs_matrix_with_polar_motion(const TimeScales& ts, double xp,
                                                                               double yp) noexcept {
    // Both checks run before the matrix is built, so bad input doesn't cost an evaluation of the
    // nutation series.
    if (auto e = time_and_ut1_check(ts)) return std::unexpected(*e);
    if (auto e = polar_check(xp, yp)) return std::unexpected(*e);
    auto out = apply_polar_motion_to_itrs_matrix(gcrs_to_itrs_matrix_unchecked(ts), xp, yp);
    if (!out) return out;
    if (!finite_mat(*out)) return invalid("gcrs_to_itrs_matrix", kComponentsMustBeFinite);
    return out;
}

std::expected<Mat3, FrameTransformError> itrs_to_gcrs_matrix_with_polar_motion(const TimeScales& ts, double xp,
                                                                               double yp) noexcept {
    if (auto e = time_and_ut1_check(ts)) return std::unexpected(*e);
    if (auto e = polar_check(xp, yp)) return std::unexpected(*e);
    auto out = apply_polar_motion_to_itrs_matrix(gcrs_to_itrs_matrix_unchecked(ts), xp, yp);
    if (!out) return out;
    // Transposed after polar motion is included, so the inverse undoes polar motion first and the
    // Earth's rotation second.
    const Mat3 t = transpose(*out);
    if (!finite_mat(t)) return invalid("itrs_to_gcrs_matrix", kComponentsMustBeFinite);
    return t;
}

std::expected<Vec3, FrameTransformError> itrs_to_gcrs_compute_with_polar_motion(const TimeScales& ts, double x,
                                                                                double y, double z, double xp,
                                                                                double yp) noexcept {
    if (!finite3({x, y, z})) return invalid("itrs_position_km", kComponentsMustBeFinite);
    if (auto e = time_and_ut1_check(ts)) return std::unexpected(*e);
    if (auto e = polar_check(xp, yp)) return std::unexpected(*e);
    // Holds the complete GCRS-to-ITRS matrix with polar motion, not just the polar motion factor,
    // so one transposed product leads straight to GCRS.
    auto w = apply_polar_motion_to_itrs_matrix(gcrs_to_itrs_matrix_unchecked(ts), xp, yp);
    if (!w) return std::unexpected(w.error());
    const Vec3 out = transpose_mul(*w, {x, y, z});
    if (!finite3(out)) return invalid("gcrs_position_km", kComponentsMustBeFinite);
    return out;
}

std::expected<Mat3, FrameTransformError> gcrs_to_true_of_date_matrix(const TimeScales& ts) noexcept {
    // UT1 plays no part in this product, so an extrapolated UT1 is accepted, though its fields
    // still have to be finite.
    if (auto e = time_check(ts)) return std::unexpected(*e);
    const Mat3 c = build_chain(ts, true).c;
    if (!finite_mat(c)) return invalid("gcrs_to_true_of_date_matrix", kComponentsMustBeFinite);
    return c;
}

// Leaves out precession and bias, so the input vector must already refer to the mean equator and
// equinox of date. The same eps feeds the nutation matrix and GAST.
Mat3 mean_of_date_to_itrs_matrix_unchecked(const TimeScales& ts) noexcept {
    const NutationAngles nut = nutation::skyfield_iau2000a_radians_unchecked(ts.jd_tt);
    const double eps = precession::mean_obliquity_radians(ts.jd_tdb);
    const Mat3 n = nutation::nutation_matrix_unchecked(eps, eps + nut.deps_rad, nut.dpsi_rad);
    return rotate_z(hours_to_radians(gast_hours(ts, nut.dpsi_rad, eps)), n);
}

std::expected<Mat3, FrameTransformError> mean_of_date_to_itrs_matrix(const TimeScales& ts) noexcept {
    if (auto e = time_and_ut1_check(ts)) return std::unexpected(*e);
    const Mat3 out = mean_of_date_to_itrs_matrix_unchecked(ts);
    if (!finite_mat(out)) return invalid("mean_of_date_to_itrs_matrix", kComponentsMustBeFinite);
    return out;
}

std::expected<Mat3, FrameTransformError> mean_of_date_to_itrs_matrix_with_polar_motion(const TimeScales& ts,
                                                                                       double xp,
                                                                                       double yp) noexcept {
    if (auto e = time_and_ut1_check(ts)) return std::unexpected(*e);
    if (auto e = polar_check(xp, yp)) return std::unexpected(*e);
    // Polar motion is applied last, on top of the sidereal rotation, as in the GCRS version.
    auto out = apply_polar_motion_to_itrs_matrix(mean_of_date_to_itrs_matrix_unchecked(ts), xp, yp);
    if (!out) return out;
    if (!finite_mat(*out)) return invalid("mean_of_date_to_itrs_matrix", kComponentsMustBeFinite);
    return out;
}

// ---- topocentric look angles --------------------------------------------

LookAngles itrs_to_topocentric_unchecked(const Vec3& target, const GeodeticObserver& o) noexcept {
    const double phi = o.latitude_deg * kDegToRad;
    const double lam = o.longitude_deg * kDegToRad;
    const double sp = m::sin(phi);
    const double cp = m::cos(phi);
    const double sl = m::sin(lam);
    const double cl = m::cos(lam);
    // Radius of curvature in the prime vertical: the equatorial radius at latitude 0, growing
    // towards the poles. The observer's z below needs it scaled by one minus the squared
    // eccentricity, because the ellipsoid is flattened.
    const double n = kWgs84AKm / std::sqrt(sp * (sp * -kWgs84E2) + 1.0);
    const double h = o.altitude_km;
    const Vec3 obs = {cl * ((h + n) * cp), sl * ((h + n) * cp), sp * (h + n * kWgs84OneMinusE2)};
    const double dx = target[0] - obs[0];
    const double dy = target[1] - obs[1];
    const double dz = target[2] - obs[2];
    // Projects the line of sight onto the observer's local axes. Up follows the ellipsoid normal,
    // not the direction from the Earth's centre.
    const double up = sp * dz + ((cp * sl) * dy + ((cp * cl) * dx + 0.0));
    const double east = cl * dy - sl * dx;
    const double north = cp * dz - cl * sp * dx - sl * sp * dy;
    const double hh = east * east + north * north;
    const double range = std::sqrt(up * up + hh);
    LookAngles out;
    out.range_km = range;
    // A target exactly at the observer makes this 0 / 0. The checked callers turn the resulting
    // NaN into an error.
    out.elevation_deg = m::asin(up / range) * kRadToDeg;
    // When the horizontal distance is under a millionth of the range, about 1 m at 1000 km, the
    // azimuth is mostly rounding noise and is set to 0.
    if (hh < range * (range * 1e-12)) {
        out.azimuth_deg = 0.0;
    } else {
        double az = m::atan2(east, north) * kRadToDeg;
        // Azimuth runs from north through east, so due west comes out of atan2 as -90 and becomes
        // 270.
        if (az < 0.0) az += 360.0;
        out.azimuth_deg = az;
    }
    return out;
}

std::expected<LookAngles, FrameTransformError> itrs_to_topocentric(const Vec3& target,
                                                                   const GeodeticObserver& o) noexcept {
    if (!finite3(target)) return invalid("target_itrs_km", kComponentsMustBeFinite);
    if (auto e = observer_check(o)) return std::unexpected(*e);
    const LookAngles out = itrs_to_topocentric_unchecked(target, o);
    if (!std::isfinite(out.azimuth_deg) || !std::isfinite(out.elevation_deg) || !std::isfinite(out.range_km))
        return invalid("topocentric", kComponentsMustBeFinite);
    return out;
}

std::expected<LookAngles, FrameTransformError> gcrs_to_topocentric_compute(const Vec3& sat,
                                                                           const GeodeticObserver& o,
                                                                           const TimeScales& ts,
                                                                           bool skyfield_compat) noexcept {
    if (!finite3(sat)) return invalid("sat_gcrs_km", kComponentsMustBeFinite);
    if (auto e = observer_check(o)) return std::unexpected(*e);
    if (auto e = time_and_ut1_check(ts)) return std::unexpected(*e);
    const Mat3 mm = gcrs_to_itrs_matrix_unchecked(ts);
    LookAngles out;
    if (!skyfield_compat) {
        // This branch moves the satellite into ITRS; the other one moves the observer into GCRS
        // and takes the difference there.
        out = itrs_to_topocentric_unchecked(mat3_vec3_mul_unchecked(mm, sat), o);
    } else {
        const double phi = o.latitude_deg * kTwoPi / 360.0;
        const double lam = o.longitude_deg * kTwoPi / 360.0;
        const double h = o.altitude_km / kAstronomicalUnitKm;
        const double sp = m::sin(phi);
        const double cp = m::cos(phi);
        const double sl = m::sin(lam);
        const double cl = m::cos(lam);
        // The curvature radius in units of the equatorial radius. It equals the form in
        // itrs_to_topocentric_unchecked, since cp * cp + sp * sp = 1, but it rounds differently.
        const double w = 1.0 / std::sqrt(cp * cp + kWgs84OneMinusE2 * (sp * sp));
        const double rho = cp * (h + w * kEarthRadiusAu);
        const Vec3 obs = {cl * rho, sl * rho, sp * (h + (w * kWgs84OneMinusE2) * kEarthRadiusAu)};
        const Vec3 obs_gcrs = transpose_mul(mm, obs);
        const Vec3 d = {sat[0] / kAstronomicalUnitKm - obs_gcrs[0], sat[1] / kAstronomicalUnitKm - obs_gcrs[1],
                        sat[2] / kAstronomicalUnitKm - obs_gcrs[2]};
        // Carries a local axis given in ITRS into GCRS and projects the line of sight onto it, so
        // both vectors share one frame.
        auto carried_dot = [&](const Vec3& row) {
            const Vec3 g = transpose_mul(mm, row);
            return g[0] * d[0] + g[1] * d[1] + g[2] * d[2];
        };
        const double up = carried_dot({cp * cl, cp * sl, sp});
        const double north = carried_dot({-sp * cl, -sp * sl, cp});
        const double east = carried_dot({-sl, cl, 0.0});
        // Elevation comes from atan2 rather than asin, so no division by the range is needed. This
        // branch has no special azimuth for a target overhead.
        const double el = m::atan2(up, std::sqrt(north * north + east * east));
        double az = m::atan2(east, north);
        az = wrap(az, kTwoPi);
        out.elevation_deg = el * 360.0 / kTwoPi;
        out.azimuth_deg = az * 360.0 / kTwoPi;
        out.range_km = std::sqrt(up * up + north * north + east * east) * kAstronomicalUnitKm;
    }
    if (!std::isfinite(out.azimuth_deg) || !std::isfinite(out.elevation_deg) || !std::isfinite(out.range_km))
        return invalid("topocentric", kComponentsMustBeFinite);
    return out;
}

// ---- geodetic conversions -----------------------------------------------

std::expected<Vec3, FrameTransformError> geodetic_to_itrs(double latitude_deg, double longitude_deg,
                                                          double altitude_km) noexcept {
    // Each coordinate is tested for finiteness before its range, so NaN gets the finiteness
    // message and not the range one.
    if (!std::isfinite(latitude_deg)) return invalid("latitude_deg", kMustBeFinite);
    if (latitude_deg > 90.0 || latitude_deg < -90.0) return invalid("latitude_deg", "must be in [-90, 90]");
    if (!std::isfinite(longitude_deg)) return invalid("longitude_deg", kMustBeFinite);
    if (longitude_deg > 180.0 || longitude_deg < -180.0) return invalid("longitude_deg", "must be in [-180, 180]");
    if (!std::isfinite(altitude_km)) return invalid("altitude_km", kMustBeFinite);
    const double phi = latitude_deg * kDegToRad;
    const double lam = longitude_deg * kDegToRad;
    const double sp = m::sin(phi);
    const double cp = m::cos(phi);
    const double n = kWgs84AKm / std::sqrt(sp * (sp * -kWgs84E2) + 1.0);
    // Same ellipsoid formula as the observer position in itrs_to_topocentric_unchecked. At
    // latitude 90 and altitude 0 the z value is the polar radius, about 6356.752 km.
    const Vec3 out = {m::cos(lam) * (cp * (altitude_km + n)), m::sin(lam) * (cp * (altitude_km + n)),
                      sp * (altitude_km + n * kWgs84OneMinusE2)};
    if (!finite3(out)) return invalid("itrs_position_km", kComponentsMustBeFinite);
    return out;
}

namespace {

// The three-pass inverse for L independent rows in lockstep; each row sees
// exactly the operations of the single-row form.
template <std::size_t L>
void geodetic_lanes(const Vec3* in, GeodeticDeg* out) noexcept {
    double x[L], y[L], z[L], lam[L], r[L], phi[L], c[L], zp[L];
    for (std::size_t l = 0; l < L; ++l) {
        x[l] = in[l][0] / kAstronomicalUnitKm;
        y[l] = in[l][1] / kAstronomicalUnitKm;
        z[l] = in[l][2] / kAstronomicalUnitKm;
        lam[l] = m::atan2(y[l], x[l]);
        r[l] = std::sqrt(x[l] * x[l] + y[l] * y[l]);
        // The geocentric latitude is the starting guess; the passes below move it towards the
        // geodetic one.
        phi[l] = m::atan2(z[l], r[l]);
        zp[l] = z[l];
        c[l] = 0.0;
    }
    // Three fixed passes: enough for sub-millimetre heights near the surface,
    // and the fixed count keeps the numbers independent of any tolerance.
    for (int k = 0; k < 3; ++k) {
        for (std::size_t l = 0; l < L; ++l) {
            const double s = m::sin(phi[l]);
            c[l] = kEarthRadiusAu / std::sqrt(1.0 - s * (s * kWgs84E2));
            // Shifts z by the offset at which the ellipsoid normal meets the spin axis, so the
            // angle from that point is the geodetic latitude. The new latitude feeds the next
            // pass.
            zp[l] = z[l] + (s * kWgs84E2) * c[l];
            phi[l] = m::atan2(zp[l], r[l]);
        }
    }
    for (std::size_t l = 0; l < L; ++l) {
        // Distance along the normal minus the curvature radius. It avoids dividing by the cosine
        // of the latitude, so it also works at the poles. On the equator at 7000 km from the
        // centre it gives 621.863 km.
        const double height = (std::sqrt(r[l] * r[l] + zp[l] * zp[l]) - c[l]) * kAstronomicalUnitKm;
        // Brings longitude into the range from -180 up to but not including 180, so a point on the
        // antimeridian that atan2 puts at +180 is returned as -180.
        const double lon = wrap(lam[l] - kPi, kTwoPi) - kPi;
        out[l] = GeodeticDeg{phi[l] * 360.0 / kTwoPi, lon * 360.0 / kTwoPi, height};
    }
}

std::optional<FrameTransformError> geodetic_row_failure(const Vec3& in, const GeodeticDeg& out) noexcept {
    // The input is tested first, so a NaN coordinate is blamed on the position and not on the
    // result it spoiled.
    if (!finite3(in)) return FrameTransformError::invalid_input("itrs_position_km", kComponentsMustBeFinite);
    if (!std::isfinite(out.latitude_deg) || !std::isfinite(out.longitude_deg) || !std::isfinite(out.altitude_km))
        return FrameTransformError::invalid_input("geodetic", kComponentsMustBeFinite);
    return std::nullopt;
}

}  // namespace

std::expected<GeodeticDeg, FrameTransformError> itrs_to_geodetic_compute(double x_km, double y_km,
                                                                         double z_km) noexcept {
    const Vec3 in = {x_km, y_km, z_km};
    if (!finite3(in)) return invalid("itrs_position_km", kComponentsMustBeFinite);
    GeodeticDeg out;
    // Runs the batch template with one lane, so a single point and a row of a batch follow the
    // same steps.
    geodetic_lanes<1>(&in, &out);
    if (auto e = geodetic_row_failure(in, out)) return std::unexpected(*e);
    return out;
}

std::optional<RowFailure> itrs_to_geodetic_rows(std::span<const Vec3> in, std::span<GeodeticDeg> out) noexcept {
    constexpr std::size_t kLanes = 4;
    // The shorter span sets the count; surplus elements on either side aren't touched.
    const std::size_t n = in.size() < out.size() ? in.size() : out.size();
    std::size_t i = 0;
    // With n = 10, two blocks of four cover rows 0 to 7 and the single-lane loop takes rows 8 and
    // 9.
    for (; i + kLanes <= n; i += kLanes) geodetic_lanes<kLanes>(&in[i], &out[i]);
    for (; i < n; ++i) geodetic_lanes<1>(&in[i], &out[i]);
    // Checked after all rows are written, so on failure the output is filled in both before and
    // after the reported row. The lowest failing index is returned.
    for (std::size_t j = 0; j < n; ++j) {
        if (auto e = geodetic_row_failure(in[j], out[j])) return RowFailure{j, *e};
    }
    return std::nullopt;
}

std::expected<ProjGeodetic, FrameTransformError> geodetic_from_ecef_proj(double x, double y, double z) noexcept {
    // Metres, unlike the kilometres used elsewhere here. a and b are the ellipsoid's semi-axes, a2
    // and b2 their squares, e2a the squared first eccentricity times a, and ep2b the squared
    // second eccentricity times b.
    constexpr double a = 6378137.0;
    constexpr double b = 6356752.314245179;
    constexpr double ep2b = 42841.311513313565;
    constexpr double e2a = 42697.67270717997;
    constexpr double a2 = 40680631590769.0;
    constexpr double b2 = 40408299984661.445;
    if (!finite3({x, y, z})) return invalid("ecef_m", kComponentsMustBeFinite);
    const double p = m::hypot(x, y);
    // u / v is the tangent of the reduced latitude. Sine and cosine come from normalising the
    // pair, so no angle is needed; at the Earth's centre both are 0 and the defaults stand.
    const double u = z * a;
    const double v = p * b;
    const double cb = m::hypot(u, v);
    double sin_b = 0.0;
    double cos_b = 1.0;
    if (cb != 0.0) {
        sin_b = u / cb;
        cos_b = v / cb;
    }
    // Bowring's closed form: e / g is the tangent of the geodetic latitude, found without
    // iteration. On the equator at p = 6378137, e is 0 and g about 6335439, giving latitude 0 and
    // height 0.
    const double e = z + sin_b * (sin_b * (sin_b * ep2b));
    const double g = p - cos_b * (cos_b * (cos_b * e2a));
    const double d = m::hypot(e, g);
    double cos_phi = 1.0;
    double sin_phi = 0.0;
    if (d != 0.0) {
        cos_phi = g / d;
        sin_phi = e / d;
    }
    // Isn't wrapped as in geodetic_lanes, so a point on the negative x axis with y = +0 gives 180
    // here and -180 there.
    const double lon = m::atan2(y, x);
    double lat = 0.0;
    double height = 0.0;
    bool pole = false;
    // On the spin axis, or very close to the centre, g is no longer positive and the quotient
    // loses its meaning. The sign of z picks the pole, and z = 0 counts as north.
    if (g <= 0.0) {
        lat = z >= 0.0 ? 90.0 : -90.0;
        cos_phi = 0.0;
        sin_phi = z >= 0.0 ? 1.0 : -1.0;
        pole = true;
    } else {
        lat = m::atan(e / g) * kRadToDeg;
        // Dividing p by a tiny cosine would magnify its rounding error, so nearer to the pole the
        // height comes from z instead; the computed latitude is kept.
        if (cos_phi >= 1e-6) {
            height = p / cos_phi + (-a) / std::sqrt(sin_phi * (sin_phi * -kWgs84E2) + 1.0);
        } else {
            pole = true;
        }
    }
    if (pole) {
        const double ac = a * cos_phi;
        const double bs = b * sin_phi;
        // Distance from the centre to the ellipsoid at this latitude. At the pole it reduces to b2
        // / b = b, so the height is |z| - b.
        const double r = m::hypot(std::fabs(a2 * cos_phi), std::fabs(b2 * sin_phi)) /
                         m::hypot(std::fabs(ac), std::fabs(bs));
        height = std::fabs(z) - r;
    }
    ProjGeodetic out{lon * kRadToDeg, lat, height};
    if (!std::isfinite(out.longitude_deg) || !std::isfinite(out.latitude_deg) || !std::isfinite(out.height_m))
        return invalid("geodetic_proj", kComponentsMustBeFinite);
    return out;
}

}  // namespace veldrian_core::astro::frames::transforms
