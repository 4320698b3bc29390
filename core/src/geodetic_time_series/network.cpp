// A network motion field: each station's MIDAS velocity, found in its own
// local frame, rotated through the Earth-fixed frame into the local frame
// of one network origin, optionally less the network's mean motion.
#include <cmath>

#include "geodetic_time_series/geodetic_time_series.hpp"
#include "geodetic_time_series/series_internal.hpp"
#include "interrupt/interrupt.hpp"

namespace veldrian_core::geodetic_time_series {

// The field is all or nothing: the first station that fails a check or its velocity solution ends
// the call with that error, which does not carry the station's id.
SeriesResult<MotionField> network_field(std::span<const NetworkStation> stations, const NetworkFrame& frame) {
    using Err = GeodeticTimeSeriesError;
    if (auto ok = check_geodetic(frame.origin, "frame.origin"); !ok) return std::unexpected(ok.error());
    // This also keeps the division by the station count below defined.
    if (stations.empty()) return std::unexpected(Err::insufficient_samples(0, 1));
    const Mat3 origin_rotation = enu_rotation(frame.origin.lat_rad, frame.origin.lon_rad);
    MotionField out;
    out.frame = frame;
    out.stations.reserve(stations.size());
    for (const NetworkStation& station : stations) {
        interrupt::poll();
        if (auto ok = check_geodetic(station.reference, "station.reference"); !ok) return std::unexpected(ok.error());
        if (station.id.empty()) return std::unexpected(Err::invalid("station.id", "empty"));
        // Stations are solved with default options; the caller's `frame` does not influence them.
        auto v = velocity_midas(station.series, MidasOptions{});
        if (!v) return std::unexpected(v.error());
        const Mat3 station_rotation = enu_rotation(station.reference.lat_rad, station.reference.lon_rad);
        // The station rotation takes Earth-fixed vectors to local ones, so its transpose brings
        // the local rate back to the Earth-fixed frame before the origin's rotation is applied.
        const Vec3 rate_ecef = rotate_vector_transposed(station_rotation, v->rate_enu_m_per_yr);
        const Vec3 rate = rotate_vector(origin_rotation, rate_ecef);
        // R_s^T C R_s is the similarity transform by R_s^T.
        Mat3 station_transposed{};
        for (std::size_t i = 0; i < 3; ++i) {
            for (std::size_t j = 0; j < 3; ++j) station_transposed[i][j] = station_rotation[j][i];
        }
        const Mat3 c_ecef = rotate_covariance(station_transposed, v->covariance_enu_m2_per_yr2);
        // The covariance takes the same two rotations as the rate. The result generally has cross
        // terms, but only its diagonal is carried on, as sigmas.
        const Mat3 c_net = rotate_covariance(origin_rotation, c_ecef);
        StationMotion motion;
        motion.id = station.id;
        motion.rate_enu_m_per_yr = rate;
        // Both rates start equal; only `rate_enu_m_per_yr` changes if the common mode is removed.
        motion.raw_rate_enu_m_per_yr = rate;
        for (std::size_t c = 0; c < 3; ++c) {
            // max(NaN, 0) is 0: fmax ignores the NaN.
            motion.sigma_enu_m_per_yr[c] = std::sqrt(std::fmax(c_net[c][c], 0.0));
        }
        // The move must follow the last reads of `v` above. This copy of the velocity stays in the
        // station's own local frame.
        motion.local_velocity = std::move(*v);
        out.stations.push_back(std::move(motion));
    }
    // The mean needs all stations, so it runs after the loop. It is unweighted and taken from the
    // raw rates: east rates of 3 and 5 mm/yr have mean 4 and become -1 and +1. A lone station ends
    // at zero, and the sigmas are left as they were.
    if (frame.remove_common_mode) {
        const double inv = 1.0 / static_cast<double>(out.stations.size());
        Vec3 mean{};
        for (std::size_t c = 0; c < 3; ++c) {
            double sum = 0.0;
            for (const StationMotion& s : out.stations) sum = sum + s.raw_rate_enu_m_per_yr[c];
            mean[c] = sum * inv;
        }
        for (StationMotion& s : out.stations) {
            for (std::size_t c = 0; c < 3; ++c) s.rate_enu_m_per_yr[c] = s.raw_rate_enu_m_per_yr[c] - mean[c];
        }
        out.common_mode_enu_m_per_yr = mean;
    }
    return out;
}

}  // namespace veldrian_core::geodetic_time_series
