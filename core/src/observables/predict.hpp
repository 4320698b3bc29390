// What a static receiver observes of one satellite: emission epoch by
// light time with Earth-rotation transport, range, range rate, Doppler and
// look angles, singly and in order-preserving batches.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "id/id.hpp"
#include "observables/ephemeris_source.hpp"
#include "observables/error.hpp"

namespace veldrian_core::observables {

inline constexpr double kSpeedOfLight_m_s = 299792458.0;
inline constexpr double kEarthRotation_rad_s = 7.2921151467e-5;

using Vec3 = std::array<double, 3>;

struct ObservableOptions {
    double carrier_hz = 1575.42e6;
    bool light_time = false;
    bool sagnac = true;
};

struct PredictedObservables {
    std::optional<double> sat_clock_s;
    double geometric_range_m = 0.0;
    double range_rate_m_s = 0.0;
    double doppler_hz = 0.0;
    double elevation_deg = 0.0;
    double azimuth_deg = 0.0;
    std::int64_t transmit_offset_us = 0;
    double transmit_time_j2000_s = 0.0;
    Vec3 los_unit{};
    Vec3 sat_pos_ecef_m{};
    Vec3 sat_velocity_m_s{};
    friend bool operator==(const PredictedObservables&, const PredictedObservables&) = default;
};

struct TopocentricGeometry {
    double lat_rad = 0.0;
    double lon_rad = 0.0;
    double height_m = 0.0;
    double elevation_rad = 0.0;
    double azimuth_rad = 0.0;
    double elevation_deg = 0.0;
    double azimuth_deg = 0.0;
};

// Derived once per receiver.
struct ReceiverFrame {
    Vec3 position_ecef_m{};
    double lat_rad = 0.0;
    double lon_rad = 0.0;
    double height_m = 0.0;
    double sin_lat = 0.0;
    double cos_lat = 0.0;
    double sin_lon = 0.0;
    double cos_lon = 0.0;
};

struct TransmitSolution {
    std::optional<double> sat_clock_s;
    Vec3 emission_position_ecef_m{};
    double travel_time_s = 0.0;
    std::int64_t transmit_offset_us = 0;
    double transmit_time_j2000_s = 0.0;
    Vec3 transported_position_ecef_m{};
};

struct TransmitSatelliteState {
    std::optional<double> sat_clock_s;
    double travel_time_s = 0.0;
    std::int64_t transmit_offset_us = 0;
    double transmit_time_j2000_s = 0.0;
    Vec3 emission_position_ecef_m{};
    Vec3 sat_pos_ecef_m{};
    Vec3 sat_velocity_m_s{};
    double range_m = 0.0;
    Vec3 los_unit{};
};

// A satellite placed at the transmit epoch a pseudorange implies.
struct PlacedState {
    std::optional<double> sat_clock_s;
    Vec3 position_ecef_m{};  // frame of the emission epoch
    double travel_time_s = 0.0;
    Vec3 line_of_sight_m{};  // satellite minus receiver
    double geometric_range_m = 0.0;
    double range_m = 0.0;  // with the Sagnac term when asked for
    Vec3 los_unit{};
};

struct PseudorangeTransmitGeometry {
    std::optional<double> sat_clock_s;
    double travel_time_s = 0.0;
    std::int64_t transmit_offset_us = 0;
    double transmit_time_j2000_s = 0.0;
    Vec3 position_ecef_m{};
    double range_m = 0.0;
    Vec3 los_unit{};
    double elevation_deg = 0.0;
    double azimuth_deg = 0.0;
};

struct PredictionRequest {
    GnssSatelliteId satellite;
    Vec3 receiver_ecef_m{};
    double t_rx_j2000_s = 0.0;
};
using RangePredictionRequest = PredictionRequest;

struct RangePredictionRow {
    std::optional<double> sat_clock_s;
    double geometric_range_m = 0.0;
    double transmit_time_j2000_s = 0.0;
    Vec3 sat_pos_ecef_m{};
    friend bool operator==(const RangePredictionRow&, const RangePredictionRow&) = default;
};

using PredictResult = std::expected<PredictedObservables, ObservablesError>;

// Rounded to nearest, halves away from zero, saturating at the 64-bit
// limits (NaN gives 0).
std::int64_t round_half_away_i64(double value);

std::expected<ReceiverFrame, ObservablesError> topocentric_receiver(const Vec3& receiver_ecef_m);
std::expected<TopocentricGeometry, ObservablesError> topocentric_with_receiver(const ReceiverFrame& frame,
                                                                               const Vec3& d, double range_m);

std::expected<TransmitSolution, ObservablesError> solve_transmit_time_from(const ObservableEphemerisSource& source,
                                                                          GnssSatelliteId satellite,
                                                                          const Vec3& receiver_ecef_m,
                                                                          bool light_time, bool sagnac,
                                                                          double t_rx_j2000_s, double tau0_s);

std::expected<Vec3, ObservablesError> satellite_velocity(const ObservableEphemerisSource& source,
                                                         GnssSatelliteId satellite, double t);
std::expected<Vec3, ObservablesError> satellite_velocity_selected(const ObservableEphemerisSource& source,
                                                                  GnssSatelliteId satellite, double t,
                                                                  double t_select);

std::expected<std::pair<PredictedObservables, TopocentricGeometry>, ObservablesError> predict_core(
    const ObservableEphemerisSource& source, GnssSatelliteId satellite, const Vec3& receiver_ecef_m,
    const ObservableOptions& options, double t_rx_j2000_s);
// The same with the receiver frame already formed (its failure is the
// caller's to report in the same place).
std::expected<std::pair<PredictedObservables, TopocentricGeometry>, ObservablesError> predict_core_with_frame(
    const ObservableEphemerisSource& source, GnssSatelliteId satellite,
    const std::expected<ReceiverFrame, ObservablesError>& frame, const Vec3& receiver_ecef_m,
    const ObservableOptions& options, double t_rx_j2000_s);

PredictResult predict(const ObservableEphemerisSource& source, GnssSatelliteId satellite, const Vec3& receiver_ecef_m,
                      const ObservableOptions& options, double t_rx_j2000_s);

std::vector<PredictResult> predict_batch(const ObservableEphemerisSource& source,
                                         std::span<const PredictionRequest> requests,
                                         const ObservableOptions& options);
// Bit-identical to predict_batch, on the worker pool.
std::vector<PredictResult> predict_batch_parallel(const ObservableEphemerisSource& source,
                                                  std::span<const PredictionRequest> requests,
                                                  const ObservableOptions& options);

// One row per request; stops at the first failing request (earlier rows
// written).
std::expected<void, ObservablesError> predict_ranges(const ObservableEphemerisSource& source,
                                                     std::span<const RangePredictionRequest> requests,
                                                     const ObservableOptions& options,
                                                     std::span<RangePredictionRow> out);

std::expected<TransmitSatelliteState, ObservablesError> transmit_time_satellite_state(
    const ObservableEphemerisSource& source, GnssSatelliteId satellite, const Vec3& receiver_ecef_m, bool light_time,
    bool sagnac, double t_rx_j2000_s);

// The epoch a pseudorange implies: receive epoch less the pseudorange's
// travel time and the satellite clock found there (one clock evaluation,
// record selected at the receive epoch).
std::expected<double, ObservablesError> pseudorange_transmit_epoch_j2000_s(const ObservableEphemerisSource& source,
                                                                         GnssSatelliteId satellite,
                                                                         double t_rx_j2000_s, double pseudorange_m);

std::expected<PlacedState, ObservablesError> pseudorange_placed_state(const ObservableEphemerisSource& source,
                                                                     GnssSatelliteId satellite,
                                                                     const Vec3& receiver_ecef_m, bool sagnac,
                                                                     double t_rx_j2000_s,
                                                                     double transmit_time_j2000_s);

std::expected<PseudorangeTransmitGeometry, ObservablesError> pseudorange_transmit_geometry(
    const ObservableEphemerisSource& source, GnssSatelliteId satellite, const Vec3& receiver_ecef_m, bool sagnac,
    double t_rx_j2000_s, double transmit_time_j2000_s);

// The placed state with the satellite velocity at the transmit epoch,
// unrotated; both position fields hold the placed position.
std::expected<TransmitSatelliteState, ObservablesError> pseudorange_transmit_satellite_state(
    const ObservableEphemerisSource& source, GnssSatelliteId satellite, const Vec3& receiver_ecef_m, bool sagnac,
    double t_rx_j2000_s, double transmit_time_j2000_s);

}  // namespace veldrian_core::observables
