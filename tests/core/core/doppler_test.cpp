#include <gtest/gtest.h>

#include <cmath>

#include "astro/doppler/doppler.hpp"
#include "astro/frames/transforms.hpp"
#include "astro/time/scales.hpp"

namespace dp = veldrian_core::astro::doppler;
namespace tf = veldrian_core::astro::frames::transforms;
using veldrian_core::astro::time::scales::TimeScales;

namespace {

TimeScales scales_2021() { return *TimeScales::from_utc(2021, 4, 28, 19, 0, 0.0); }

// A GCRS position straight above the station at (lat, lon) and the unit
// vector pointing away from the station, both rotated back from ITRS.
struct Overhead {
    dp::Vec3 position_km;
    dp::Vec3 outward;
};

Overhead overhead(const TimeScales& ts, double lat_deg, double lon_deg, double height_km) {
    const auto station = *tf::geodetic_to_itrs(lat_deg, lon_deg, 0.0);
    const auto above = *tf::geodetic_to_itrs(lat_deg, lon_deg, height_km);
    const dp::Vec3 d = {above[0] - station[0], above[1] - station[1], above[2] - station[2]};
    const double n = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    const auto back = *tf::itrs_to_gcrs_matrix(ts);
    return {*tf::mat3_vec3_mul(back, above), *tf::mat3_vec3_mul(back, {d[0] / n, d[1] / n, d[2] / n})};
}

}  // namespace

TEST(Doppler, RecedingSatelliteHasPositiveRangeRateAndNegativeShift) {
    const TimeScales ts = scales_2021();
    // Over the pole the co-rotation term is along the line of sight's normal,
    // so a pure outward velocity is the whole range rate.
    const Overhead o = overhead(ts, 90.0, 0.0, 20000.0);
    const dp::Vec3 v = {3.0 * o.outward[0], 3.0 * o.outward[1], 3.0 * o.outward[2]};
    const auto s = dp::doppler_shift(o.position_km, v, ts, 90.0, 0.0, 0.0, 1575.42e6);
    ASSERT_TRUE(s.has_value());
    EXPECT_NEAR(s->range_rate_km_s, 3.0, 1e-9);
    EXPECT_EQ(s->doppler_ratio, s->range_rate_km_s / -dp::kSpeedOfLightKmS);
    EXPECT_EQ(s->doppler_hz, 1575.42e6 * s->doppler_ratio);
    EXPECT_LT(s->doppler_hz, 0.0);

    const auto rr = dp::range_rate_and_ratio(o.position_km, v, ts, 90.0, 0.0, 0.0);
    ASSERT_TRUE(rr.has_value());
    EXPECT_EQ(rr->first, s->range_rate_km_s);
    EXPECT_EQ(rr->second, s->doppler_ratio);
}

TEST(Doppler, ZeroInertialVelocityStillSeesEarthRotation) {
    const TimeScales ts = scales_2021();
    // Seen from a station off the sub-satellite point, a satellite at rest in
    // GCRS moves at -omega x r in the Earth-fixed frame.
    const Overhead o = overhead(ts, 10.0, 20.0, 20000.0);
    const auto s = dp::doppler_shift(o.position_km, {0.0, 0.0, 0.0}, ts, 10.0, 50.0, 0.0, 0.0);
    ASSERT_TRUE(s.has_value());
    EXPECT_GT(std::fabs(s->range_rate_km_s), 0.1);
    EXPECT_EQ(s->doppler_hz, 0.0);
    EXPECT_EQ(s->doppler_ratio, s->range_rate_km_s / -dp::kSpeedOfLightKmS);
}

TEST(Doppler, FrameFailures) {
    // Far beyond the embedded UT1 table: the strict frame layer refuses it.
    const TimeScales late = *TimeScales::from_utc(2200, 1, 1, 0, 0, 0.0);
    const auto e = dp::range_rate_and_ratio({7000.0, 0.0, 0.0}, {0.0, 7.5, 0.0}, late, 0.0, 0.0, 0.0);
    ASSERT_FALSE(e.has_value());
    EXPECT_EQ(e.error().display().rfind("doppler frame transform failed: frame transform reads UT1", 0), 0u)
        << e.error().display();

    const TimeScales ts = scales_2021();
    const auto bad_station = dp::doppler_shift({7000.0, 0.0, 0.0}, {0.0, 7.5, 0.0}, ts, 91.0, 0.0, 0.0, 1.0);
    ASSERT_FALSE(bad_station.has_value());
    EXPECT_EQ(bad_station.error().display().rfind("doppler frame transform failed: invalid frame transform", 0), 0u)
        << bad_station.error().display();
}
