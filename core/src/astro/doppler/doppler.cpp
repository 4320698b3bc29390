#include "astro/doppler/doppler.hpp"

#include <cmath>

#include "astro/frames/transforms.hpp"

namespace veldrian_core::astro::doppler {

namespace tf = frames::transforms;

std::string DopplerError::display() const { return "doppler frame transform failed: " + frame.display(); }

std::expected<std::pair<double, double>, DopplerError> range_rate_and_ratio(
    const Vec3& position_km, const Vec3& velocity_km_s, const time::scales::TimeScales& time_scales,
    double station_lat_deg, double station_lon_deg, double station_alt_km) noexcept {
    const auto rotation = tf::gcrs_to_itrs_matrix(time_scales);
    if (!rotation) return std::unexpected(DopplerError{rotation.error()});
    const auto r = tf::mat3_vec3_mul(*rotation, position_km);
    if (!r) return std::unexpected(DopplerError{r.error()});
    const auto v = tf::mat3_vec3_mul(*rotation, velocity_km_s);
    if (!v) return std::unexpected(DopplerError{v.error()});
    const auto station = tf::geodetic_to_itrs(station_lat_deg, station_lon_deg, station_alt_km);
    if (!station) return std::unexpected(DopplerError{station.error()});

    const Vec3 d = {(*r)[0] - (*station)[0], (*r)[1] - (*station)[1], (*r)[2] - (*station)[2]};
    const double range = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    const Vec3 u = {d[0] / range, d[1] / range, d[2] / range};
    // The station co-rotates, so the satellite's velocity relative to it is
    // the rotated inertial velocity less omega x r.
    const Vec3 ve = {(*v)[0] + kEarthRotationRadS * (*r)[1], (*v)[1] - kEarthRotationRadS * (*r)[0], (*v)[2]};
    const double range_rate = ve[2] * u[2] + (ve[0] * u[0] + ve[1] * u[1]);
    return std::pair{range_rate, range_rate / -kSpeedOfLightKmS};
}

std::expected<DopplerShift, DopplerError> doppler_shift(const Vec3& position_km, const Vec3& velocity_km_s,
                                                        const time::scales::TimeScales& time_scales,
                                                        double station_lat_deg, double station_lon_deg,
                                                        double station_alt_km, double frequency_hz) noexcept {
    const auto rr = range_rate_and_ratio(position_km, velocity_km_s, time_scales, station_lat_deg, station_lon_deg,
                                         station_alt_km);
    if (!rr) return std::unexpected(rr.error());
    return DopplerShift{rr->first, frequency_hz * rr->second, rr->second};
}

}  // namespace veldrian_core::astro::doppler
