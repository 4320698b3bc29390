/*
 * Exercises the frame transforms end to end: celestial to Earth-fixed and back, TEME, topocentric,
 * geodetic, and the provider that builds an orientation from a TDB epoch. Most time-dependent
 * tests start from covered, an instant with usable UT1, or after_table, one past the UT1 table.
 * Transforms that need the Earth's rotation angle refuse the second, and with_ut1_validity,
 * Ut1Gate and the provider decide whether that refusal stands or becomes a reported degradation.
 * Boolean arguments select between two computing paths that must agree closely, and exact
 * comparisons mark results that have to match bit for bit.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "astro/frames/frame.hpp"
#include "astro/frames/orientation.hpp"
#include "astro/frames/transforms.hpp"

namespace fr = veldrian_core::astro::frames;
namespace tf = veldrian_core::astro::frames::transforms;
namespace ori = veldrian_core::astro::frames::orientation;
namespace frame = veldrian_core::frame;
using fr::FrameTransformError;
using fr::Mat3;
using fr::Vec3;
using veldrian_core::astro::time::DegradeReason;
using veldrian_core::astro::time::eop::ValidityMode;
using veldrian_core::astro::time::scales::TimeScales;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Checks its own premise: if the UT1 table did not reach this date, the tests built on it would
// fail for a reason unrelated to what they examine.
TimeScales covered() {
    auto ts = TimeScales::from_utc(2020, 6, 1, 12, 0, 0.0);
    EXPECT_TRUE(ts.has_value());
    EXPECT_FALSE(ts->ut1_status.has_value());
    return *ts;
}

// Building time scales beyond the UT1 table still succeeds; only ut1_status marks the result as
// extrapolated.
TimeScales after_table() {
    auto ts = TimeScales::from_utc(2150, 1, 1, 0, 0, 0.0);
    EXPECT_TRUE(ts.has_value());
    EXPECT_EQ(ts->ut1_status, DegradeReason::AfterCoverage);
    return *ts;
}

double norm(const Vec3& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

TEST(FramesTransforms, UnderExtrapolatedUt1OnlyTheRotatingTransformsRefuse) {
    const TimeScales ts = after_table();
    const auto ut1 = FrameTransformError::ut1_outside_coverage(DegradeReason::AfterCoverage);
    // TEME and true-of-date axes differ from GCRS by precession, nutation and the equation of the
    // equinoxes, none of which needs UT1. The Earth-fixed transforms below need the rotation angle
    // and so refuse.
    EXPECT_TRUE(tf::teme_to_gcrs_compute({{7000.0, 0.0, 0.0}, {0.0, 7.5, 0.0}}, ts, true).has_value());
    EXPECT_TRUE(tf::gcrs_to_true_of_date_matrix(ts).has_value());
    EXPECT_EQ(tf::gcrs_to_itrs_compute(ts, true, 7000.0, 0.0, 0.0).error(), ut1);
    EXPECT_EQ(tf::itrs_to_gcrs_compute(ts, 7000.0, 0.0, 0.0).error(), ut1);
    EXPECT_EQ(tf::gcrs_to_itrs_matrix(ts).error(), ut1);
    EXPECT_EQ(tf::mean_of_date_to_itrs_matrix(ts).error(), ut1);
    EXPECT_EQ(tf::itrs_to_gcrs_matrix_with_polar_motion(ts, 1e-6, 1e-6).error(), ut1);
}

TEST(FramesTransforms, InputRefusalsNameTheField) {
    const TimeScales ts = covered();
    EXPECT_EQ(tf::gcrs_to_itrs_compute(ts, true, kNaN, 0, 0).error(),
              FrameTransformError::invalid_input("gcrs_position_km", "components must be finite"));
    EXPECT_EQ(tf::itrs_to_gcrs_compute(ts, 0, kInf, 0).error(),
              FrameTransformError::invalid_input("itrs_position_km", "components must be finite"));
    // The position is valid and only the velocity is bad, so the two vectors must be checked and
    // named separately.
    EXPECT_EQ(tf::teme_to_gcrs_compute({{0, 0, 0}, {kNaN, 0, 0}}, ts, false).error(),
              FrameTransformError::invalid_input("velocity_km_s", "components must be finite"));
    // Both operands contain NaN; the matrix is checked first and is the one named.
    EXPECT_EQ(tf::mat3_vec3_mul(Mat3{{{kNaN, 0, 0}, {0, 1, 0}, {0, 0, 1}}}, {kNaN, 0, 0}).error(),
              FrameTransformError::invalid_input("matrix", "components must be finite"));
    EXPECT_EQ(tf::polar_motion_matrix(0.0, kNaN).error(), FrameTransformError::invalid_input("yp_rad", "must be finite"));
    EXPECT_EQ(tf::gcrs_to_itrs_matrix_with_polar_motion(ts, kNaN, 0.0).error(),
              FrameTransformError::invalid_input("xp_rad", "must be finite"));
}

TEST(FramesTransforms, ItrsRoundTripAndTranspose) {
    const TimeScales ts = covered();
    const Vec3 r = {-2000.5, 6500.25, 1234.0};
    auto itrs = tf::gcrs_to_itrs_compute(ts, false, r[0], r[1], r[2]);
    ASSERT_TRUE(itrs.has_value());
    auto back = tf::itrs_to_gcrs_compute(ts, (*itrs)[0], (*itrs)[1], (*itrs)[2]);
    ASSERT_TRUE(back.has_value());
    for (int i = 0; i < 3; ++i) EXPECT_NEAR((*back)[i], r[i], 1e-10);  // 0.1 um on 7000 km
    auto m = tf::gcrs_to_itrs_matrix(ts);
    auto mt = tf::itrs_to_gcrs_matrix(ts);
    ASSERT_TRUE(m && mt);
    // The inverse of a rotation is its transpose. Exact equality means the reverse matrix must be
    // the transposed elements, not a separate computation that rounds differently.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_EQ((*m)[i][j], (*mt)[j][i]);
}

TEST(FramesTransforms, TemeParityAndDirectPathsAgree) {
    const TimeScales ts = covered();
    const tf::TemeState s{{6524.834, 6862.875, 6448.296}, {4.901327, 5.533756, -1.976341}};
    // The last argument chooses the computing path. The two may round differently, but only within
    // 1e-8 km (10 micrometres) in position and 1e-11 km/s in velocity.
    auto a = tf::teme_to_gcrs_compute(s, ts, true);
    auto b = tf::teme_to_gcrs_compute(s, ts, false);
    ASSERT_TRUE(a && b);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(a->gcrs_position_km[i], b->gcrs_position_km[i], 1e-8);
        EXPECT_NEAR(a->gcrs_velocity_km_s[i], b->gcrs_velocity_km_s[i], 1e-11);
    }
    // A rotation: lengths are kept and no frame-rotation term is added.
    EXPECT_NEAR(norm(a->gcrs_position_km), norm(s.position_km), 1e-8);
    EXPECT_NEAR(norm(a->gcrs_velocity_km_s), norm(s.velocity_km_s), 1e-12);
}

TEST(FramesTransforms, PolarMotionShortcutAndSecondRow) {
    const Mat3 m = *tf::gcrs_to_itrs_matrix(covered());
    auto same = tf::apply_polar_motion_to_itrs_matrix(m, 0.0, 0.0);
    ASSERT_TRUE(same.has_value());
    // Zero pole offsets must hand back the input unchanged; even a multiplication by a
    // near-identity matrix could alter last digits.
    EXPECT_EQ(*same, m);
    auto moved = tf::apply_polar_motion_to_itrs_matrix(m, 1e-6, 0.0);
    ASSERT_TRUE(moved.has_value());
    // With yp at zero, the xp rotation mixes only the first and third rows, so the middle row
    // stays bit-identical. An offset of 1e-6 rad moves a point on the surface by about 6 m.
    EXPECT_EQ((*moved)[1], m[1]);
    EXPECT_NE((*moved)[0], m[0]);
    auto w = tf::polar_motion_matrix(0.0, 0.0);
    EXPECT_EQ(*w, (Mat3{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}));
}

TEST(FramesTopocentric, ZenithNadirAndObserverChecks) {
    const tf::GeodeticObserver obs{45.0, 10.0, 0.2};
    const Vec3 site = *tf::geodetic_to_itrs(45.0, 10.0, 0.2);
    // Raising the altitude at fixed latitude and longitude moves along the ellipsoid normal, so
    // the point is straight overhead and exactly the altitude difference, 500 km, away.
    const Vec3 above = *tf::geodetic_to_itrs(45.0, 10.0, 500.2);
    auto look = tf::itrs_to_topocentric(above, obs);
    ASSERT_TRUE(look.has_value());
    // Azimuth has no meaning at the zenith; the function settles on exactly zero instead of the
    // direction of a rounding residue.
    EXPECT_EQ(look->azimuth_deg, 0.0);
    EXPECT_NEAR(look->elevation_deg, 90.0, 1e-6);
    EXPECT_NEAR(look->range_km, 500.0, 1e-9);
    // Target and observer coincide, so the range is zero and there is no direction. All inputs are
    // finite, hence the error names the topocentric result and not an argument.
    EXPECT_EQ(tf::itrs_to_topocentric(site, obs).error(),
              FrameTransformError::invalid_input("topocentric", "components must be finite"));
    // The limits are inclusive: latitude 90 and longitude -180 are accepted, while 90.000001 is
    // refused.
    EXPECT_TRUE(tf::itrs_to_topocentric(above, {90.0, -180.0, 0.0}).has_value());
    EXPECT_EQ(tf::itrs_to_topocentric(above, {90.000001, 0.0, 0.0}).error(),
              FrameTransformError::invalid_input("latitude_deg", "must be in [-90, 90]"));
    EXPECT_EQ(tf::itrs_to_topocentric(above, {0.0, 180.5, 0.0}).error(),
              FrameTransformError::invalid_input("longitude_deg", "must be in [-180, 180]"));
}

TEST(FramesTopocentric, ParityAndDirectPathsAgreeBelowZenith) {
    const TimeScales ts = covered();
    const tf::GeodeticObserver obs{-33.9, 18.4, 0.05};
    const Vec3 sat_gcrs = {15000.0, -12000.0, -18000.0};
    auto a = tf::gcrs_to_topocentric_compute(sat_gcrs, obs, ts, true);
    auto b = tf::gcrs_to_topocentric_compute(sat_gcrs, obs, ts, false);
    ASSERT_TRUE(a && b);
    // The azimuths are compared as plain numbers. A new case pointing almost due north could give
    // 359.999 on one path and 0.001 on the other, and would need a wrapped difference.
    EXPECT_NEAR(a->azimuth_deg, b->azimuth_deg, 1e-9);
    EXPECT_NEAR(a->elevation_deg, b->elevation_deg, 1e-9);
    EXPECT_NEAR(a->range_km, b->range_km, 1e-7);
}

TEST(FramesUt1Policy, WithUt1ValidityAndGate) {
    const TimeScales degraded = after_table();
    int calls = 0;
    // The callback itself refuses any set status. A permissive run can therefore succeed only if
    // with_ut1_validity hands it time scales whose status has been cleared.
    auto op = [&](const TimeScales& ts) -> std::expected<double, FrameTransformError> {
        ++calls;
        return tf::greenwich_mean_sidereal_time_radians(ts);  // refuses a status that was not cleared
    };
    auto strict = tf::with_ut1_validity(degraded, ValidityMode::Strict, op);
    ASSERT_FALSE(strict.has_value());
    EXPECT_EQ(strict.error(), FrameTransformError::ut1_outside_coverage(DegradeReason::AfterCoverage));
    // Strict mode refuses before the callback runs, so no work is done and no side effects occur.
    EXPECT_EQ(calls, 0);
    auto permissive = tf::with_ut1_validity(degraded, ValidityMode::Permissive, op);
    ASSERT_TRUE(permissive.has_value());
    // The clearing is not silent: the reason travels beside the value, so a caller can tell a
    // degraded result from a good one.
    EXPECT_EQ(permissive->degraded, DegradeReason::AfterCoverage);
    EXPECT_EQ(calls, 1);
    for (ValidityMode mode : {ValidityMode::Strict, ValidityMode::Permissive}) {
        auto ok = tf::with_ut1_validity(covered(), mode, op);
        ASSERT_TRUE(ok.has_value());
        EXPECT_FALSE(ok->degraded.has_value());
    }

    // The gate separates collecting from deciding: record notes the status of an instant, and
    // finish turns a computed value into a result or a refusal.
    tf::Ut1Gate gate{ValidityMode::Strict, std::nullopt, std::nullopt};
    gate.record(std::nullopt);
    EXPECT_TRUE(gate.finish(1).has_value());
    // The same gate passed a moment ago; one degraded instant recorded since then is enough to
    // make strict mode refuse.
    gate.record(DegradeReason::BeforeCoverage);
    EXPECT_EQ(gate.finish(1).error(), FrameTransformError::ut1_outside_coverage(DegradeReason::BeforeCoverage));
    tf::Ut1Gate lenient{ValidityMode::Permissive, std::nullopt, std::nullopt};
    lenient.record(DegradeReason::AfterCoverage);
    auto kept = lenient.finish(7);
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->value, 7);
    EXPECT_EQ(kept->degraded, DegradeReason::AfterCoverage);
}

// ---- geodetic -------------------------------------------------------------

TEST(FramesGeodetic, ForwardEdgeValues) {
    // At latitude and longitude zero the sines and cosines are exact, so x must equal the WGS84
    // equatorial radius in kilometres without tolerance.
    EXPECT_EQ(*tf::geodetic_to_itrs(0, 0, 0), (Vec3{6378.137, 0.0, 0.0}));
    const Vec3 pole = *tf::geodetic_to_itrs(90, 0, 0);
    EXPECT_NEAR(pole[2], 6356.752314245179, 1e-9);
    // A double cannot hold pi/2 exactly, so the cosine of 90 degrees comes out near 6e-17 and x
    // near 4e-13 km, hence a tolerance.
    EXPECT_NEAR(pole[0], 0.0, 1e-9);
    EXPECT_TRUE(tf::geodetic_to_itrs(-90, 180, 0).has_value());
    EXPECT_TRUE(tf::geodetic_to_itrs(90, -180, 0).has_value());
}

// A forward conversion that must fail, with the field and reason expected. The reason tells a
// non-finite value from one outside its range.
struct ForwardRefusal {
    double lat, lon, alt;
    const char* field;
    const char* reason;
};

class FramesGeodeticRefusal : public ::testing::TestWithParam<ForwardRefusal> {};

TEST_P(FramesGeodeticRefusal, NamesFieldAndReason) {
    const auto& c = GetParam();
    auto r = tf::geodetic_to_itrs(c.lat, c.lon, c.alt);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), FrameTransformError::invalid_input(c.field, c.reason));
}

// The all-NaN row shows that latitude is checked first. The infinite longitude must report "must
// be finite", so finiteness is tested before the range.
INSTANTIATE_TEST_SUITE_P(
    Inputs, FramesGeodeticRefusal,
    ::testing::Values(ForwardRefusal{kNaN, kNaN, kNaN, "latitude_deg", "must be finite"},
                      ForwardRefusal{90.0000001, 0, 0, "latitude_deg", "must be in [-90, 90]"},
                      ForwardRefusal{0, kInf, 0, "longitude_deg", "must be finite"},
                      ForwardRefusal{0, -180.5, 0, "longitude_deg", "must be in [-180, 180]"},
                      ForwardRefusal{0, 0, kNaN, "altitude_km", "must be finite"}));

TEST(FramesGeodetic, InverseEdgeValues) {
    auto east = tf::itrs_to_geodetic_compute(6378.137, 0, 0);
    ASSERT_TRUE(east.has_value());
    EXPECT_EQ(east->latitude_deg, 0.0);
    EXPECT_EQ(east->longitude_deg, 0.0);
    EXPECT_NEAR(east->altitude_km, 0.0, 1e-9);
    auto west = tf::itrs_to_geodetic_compute(-6378.137, 0, 0);
    // std::atan2 with y = 0 and negative x gives +180 degrees, but this function reports that
    // meridian as -180.
    EXPECT_EQ(west->longitude_deg, -180.0);
    auto origin = tf::itrs_to_geodetic_compute(0, 0, 0);
    ASSERT_TRUE(origin.has_value());
    EXPECT_EQ(origin->latitude_deg, 0.0);
    EXPECT_EQ(origin->longitude_deg, 0.0);
    // The Earth's centre has no unique geodetic position. The result is treated as a point on the
    // equator one equatorial radius down.
    EXPECT_NEAR(origin->altitude_km, -6378.137, 1e-9);
    EXPECT_EQ(tf::itrs_to_geodetic_compute(0, kNaN, 0).error(),
              FrameTransformError::invalid_input("itrs_position_km", "components must be finite"));
}

TEST(FramesGeodetic, RowsMatchSingleRowsAndReportFirstFailure) {
    // Seven rows: one group of four interleaved rows and three single ones.
    std::vector<Vec3> rows = {{6378.137, 0, 0},     {-6378.137, 0, 0}, {1000.0, -2000.0, 6000.0}, {0, 0, 0},
                              {4000.0, 4000.0, -3000.0}, {1e-3, 1e-3, 6356.75}, {42164.0, 10.0, 5.0}};
    std::vector<tf::GeodeticDeg> out(rows.size());
    // The caller provides an output of the same length as the input. The return value holds a
    // failure, so an empty optional means success.
    EXPECT_FALSE(tf::itrs_to_geodetic_rows(rows, out).has_value());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto one = *tf::itrs_to_geodetic_compute(rows[i][0], rows[i][1], rows[i][2]);
        // Equality is exact on purpose: a row must give the same bits whether it goes through the
        // group of four or alone.
        EXPECT_EQ(out[i].latitude_deg, one.latitude_deg) << i;
        EXPECT_EQ(out[i].longitude_deg, one.longitude_deg) << i;
        EXPECT_EQ(out[i].altitude_km, one.altitude_km) << i;
    }
    // Row 5 is in the single-row tail and row 2 in the group of four. The lower index must be
    // reported, whatever order the bad values were written in.
    rows[5][1] = kNaN;
    rows[2][0] = kInf;
    auto failure = tf::itrs_to_geodetic_rows(rows, out);
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->index, 2u);
    EXPECT_EQ(failure->error, FrameTransformError::invalid_input("itrs_position_km", "components must be finite"));
}

TEST(FramesGeodetic, ClosedFormPoleBranchAndOrigin) {
    // Unlike itrs_to_geodetic_compute, this function takes and returns metres.
    auto pole = tf::geodetic_from_ecef_proj(0, 0, 6356752.314245179);
    ASSERT_TRUE(pole.has_value());
    EXPECT_EQ(pole->latitude_deg, 90.0);
    EXPECT_EQ(pole->longitude_deg, 0.0);
    EXPECT_NEAR(pole->height_m, 0.0, 1e-8);
    auto origin = tf::geodetic_from_ecef_proj(0, 0, 0);
    ASSERT_TRUE(origin.has_value());
    EXPECT_EQ(origin->longitude_deg, 0.0);
    // On the rotation axis the pole branch applies even at the centre, giving latitude 90 and
    // minus the polar radius. The other inverse gives latitude 0 and minus the equatorial radius
    // for the same point.
    EXPECT_EQ(origin->latitude_deg, 90.0);
    EXPECT_NEAR(origin->height_m, -6356752.314245179, 1e-8);
    auto south = tf::geodetic_from_ecef_proj(0, 0, -6356852.0);
    EXPECT_EQ(south->latitude_deg, -90.0);
    // 6356852.0 minus the polar radius 6356752.314245179 leaves 99.685754821 m.
    EXPECT_NEAR(south->height_m, 99.685754821, 1e-6);
    EXPECT_EQ(tf::geodetic_from_ecef_proj(kInf, 0, 0).error(),
              FrameTransformError::invalid_input("ecef_m", "components must be finite"));
}

TEST(FramesGeodetic, ClosedFormHeightContinuousAcrossTheNearPoleSwitch) {
    // Points at a fixed height whose cos(latitude) lies on either side of
    // 1e-6 take the two height formulas; both must give the same height (the
    // geocentric-radius form is itself good to a few micrometres there).
    for (double cos_lat : {0.9e-6, 1.1e-6}) {
        // The two points lie roughly 5.8 m and 7.0 m from the axis, still far enough for the 30
        // degree longitude to be recovered.
        const double lat = std::acos(cos_lat) * 180.0 / M_PI;
        const Vec3 km = *tf::geodetic_to_itrs(lat, 30.0, 0.1);
        auto g = tf::geodetic_from_ecef_proj(km[0] * 1000, km[1] * 1000, km[2] * 1000);
        ASSERT_TRUE(g.has_value());
        EXPECT_NEAR(g->height_m, 100.0, 1e-5) << cos_lat;
        EXPECT_NEAR(g->longitude_deg, 30.0, 1e-6);
    }
}

TEST(FramesGeodetic, Wgs84PairAndTryFrom) {
    // This pair works in radians and metres, whereas geodetic_to_itrs takes degrees and
    // kilometres.
    const frame::Wgs84Geodetic g{0.7, -1.2, 250.0};
    auto xyz = frame::geodetic_to_itrf(g);
    ASSERT_TRUE(xyz.has_value());
    auto back = frame::itrf_to_geodetic(*xyz);
    ASSERT_TRUE(back.has_value());
    EXPECT_NEAR(back->lat_rad, g.lat_rad, 1e-9);
    EXPECT_NEAR(back->lon_rad, g.lon_rad, 1e-15);
    EXPECT_NEAR(back->height_m, g.height_m, 1e-3);
    // Brace initialisation does not go through try_from, so the bad latitude is caught only during
    // conversion. 2.0 rad is about 114.6 degrees, and the error names the degree field although
    // the input was in radians.
    EXPECT_EQ(frame::geodetic_to_itrf({2.0, 0.0, 0.0}).error(), (frame::FrameValueError{"latitude_deg", "must be in [-90, 90]"}));
    EXPECT_EQ(frame::Wgs84Geodetic::try_from(1.6, 0, 0).error().display(),
              "invalid frame value lat_rad: must be in [-pi/2, pi/2]");
    // The longitude 4.0 is also out of range, but the latitude is checked first.
    EXPECT_EQ(frame::Wgs84Geodetic::try_from(kNaN, 4.0, 0).error(), (frame::FrameValueError{"lat_rad", "must be finite"}));
    EXPECT_EQ(frame::Wgs84Geodetic::try_from(0, 4.0, 0).error(), (frame::FrameValueError{"lon_rad", "must be in [-pi, pi]"}));
}

// ---- orientation provider ---------------------------------------------------

TEST(FramesOrientation, EpochRefusals) {
    const ori::TdbEarthOrientationProvider p(0.0, 0.0, ValidityMode::Strict);
    EXPECT_EQ(p.orientation_at_tdb_seconds(kNaN).error(), FrameTransformError::invalid_input("epoch_j2000_s", "must be finite"));
    // 1e20 exceeds the signed 64-bit limit of about 9.22e18, so the count of whole seconds is
    // refused before any calendar work. The 9.2e18 case below stays within that limit and fails
    // one stage later.
    EXPECT_EQ(p.orientation_at_tdb_seconds(1e20).error(),
              FrameTransformError::invalid_input("epoch_j2000_s", "whole seconds are out of range"));
    EXPECT_EQ(p.orientation_at_tdb_seconds(-1e20).error(),
              FrameTransformError::invalid_input("epoch_j2000_s", "whole seconds are out of range"));
    // Representable, but centuries beyond the civil calendar of the time scales.
    EXPECT_EQ(p.orientation_at_tdb_seconds(9.2e18).error(),
              FrameTransformError::invalid_input("epoch_j2000_s", "time-scale conversion failed"));
}

TEST(FramesOrientation, CivilInstantsOfTheEpochCount) {
    // s = 0 is 12:00 TDB; -43200 and -43200.5 fall on either side of midnight.
    const ori::TdbEarthOrientationProvider p(0.0, 0.0, ValidityMode::Strict);
    struct Case { double s; int y, mo, d, h, mi; double sec; };
    // The half-second case needs rounding down: -43200.5 splits into -43201 whole seconds and a
    // fraction of 0.5, giving 23:59:59.5 the day before. Truncating toward zero would leave a
    // negative fraction.
    for (const Case& c : {Case{0.0, 2000, 1, 1, 12, 0, 0.0}, Case{-43200.0, 2000, 1, 1, 0, 0, 0.0},
                          Case{-43200.5, 1999, 12, 31, 23, 59, 59.5}}) {
        auto o = p.orientation_at_tdb_seconds(c.s);
        ASSERT_TRUE(o.has_value()) << c.s;
        auto expected = TimeScales::from_scale(veldrian_core::astro::time::TimeScale::Tdb, c.y, c.mo, c.d, c.h, c.mi, c.sec);
        ASSERT_TRUE(expected.has_value());
        EXPECT_EQ(o->time_scales.jd_tdb, expected->jd_tdb) << c.s;
        // The whole day is compared as well, because the same full date could be split
        // differently.
        EXPECT_EQ(o->time_scales.jd_whole, expected->jd_whole) << c.s;
    }
}

TEST(FramesOrientation, PolicyAndRotation) {
    // 150 Julian years after J2000, about 4.73e9 s, falls around the year 2150, past the UT1
    // table.
    const double after_s = 150.0 * 365.25 * 86400.0;
    const ori::TdbEarthOrientationProvider strict(0.0, 0.0, ValidityMode::Strict);
    EXPECT_EQ(strict.orientation_at_tdb_seconds(after_s).error(),
              FrameTransformError::ut1_outside_coverage(DegradeReason::AfterCoverage));
    const ori::TdbEarthOrientationProvider lenient(0.0, 0.0, ValidityMode::Permissive);
    auto o = lenient.orientation_at_tdb_seconds(after_s);
    ASSERT_TRUE(o.has_value());
    // The permissive provider keeps the degradation visible in the time scales it returns.
    EXPECT_EQ(o->time_scales.ut1_status, DegradeReason::AfterCoverage);
    EXPECT_EQ(o->earth_rotation_itrs_rad_s, (Vec3{0.0, 0.0, 7.2921151467e-5}));
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_EQ(o->itrs_to_gcrs[i][j], o->gcrs_to_itrs[j][i]);

    auto axis = o->itrf_to_gcrf_state_km({0.0, 0.0, 6357.0}, {0.0, 0.0, 0.0});
    ASSERT_TRUE(axis.has_value());
    // The velocity added for a fixed point is the cross product of the rotation vector and its
    // position, which vanishes on the axis. On the equator below it is rate times radius, about
    // 0.465 km/s.
    EXPECT_EQ(norm(axis->velocity_km_s), 0.0);
    auto equator = o->itrf_to_gcrf_state_km({6378.0, 0.0, 0.0}, {0.0, 0.0, 0.0});
    ASSERT_TRUE(equator.has_value());
    EXPECT_NEAR(norm(equator->velocity_km_s), 7.2921151467e-5 * 6378.0, 1e-15);
    EXPECT_EQ(o->itrf_to_gcrf_state_km({kNaN, 0, 0}, {kNaN, 0, 0}).error(),
              FrameTransformError::invalid_input("position_itrf_km", "components must be finite"));

    const ori::TdbEarthOrientationProvider tilted(1e-6, 2e-6, ValidityMode::Strict);
    // 6.4e8 s is about 20.3 years after J2000, inside the UT1 coverage, so strict mode accepts it.
    auto t = tilted.orientation_at_tdb_seconds(6.4e8);
    ASSERT_TRUE(t.has_value());
    EXPECT_NE(t->earth_rotation_itrs_rad_s[0], 0.0);
    // Pole offsets tilt the rotation vector away from the Earth-fixed z axis, giving x a component
    // of about 7e-11 rad/s, but its length must stay the nominal rate.
    EXPECT_NEAR(norm(t->earth_rotation_itrs_rad_s), 7.2921151467e-5, 1e-18);
}

}  // namespace
