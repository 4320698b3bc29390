/*
 * Predicts what a static receiver observes of a satellite: range, range rate, Doppler, look angles
 * and the satellite's state at transmission. The transmit epoch is either iterated from the
 * receive epoch through the light time, or handed in by a caller who may have derived it from a
 * pseudorange. Both routes then fetch a state, form the line of sight, check its length and, where
 * angles are wanted, project it on a receiver frame that a batch can share. The first failing step
 * ends a prediction, so the order of steps decides which error is reported.
 */
#include "observables/predict.hpp"

#include <cmath>
#include <limits>

#include "astro/frames/transforms.hpp"
#include "astro/math/elementary.hpp"
#include "interrupt/interrupt.hpp"
#include "observables/placed_geometry.hpp"
#include "parallel/worker_pool.hpp"

namespace veldrian_core::observables {

namespace {

namespace em = astro::math;
using validate::FieldErrorKind;

constexpr double kPi = 3.141592653589793;

std::unexpected<ObservablesError> invalid(const char* field, FieldErrorKind kind) {
    return std::unexpected(ObservablesError{observables_error::InvalidInput{field, kind}});
}

bool finite3(const Vec3& v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

// Turns a non-finite position or clock from the source into an error here, so the callers can
// compute with the state directly. A missing clock is not an error and stays empty.
std::expected<ObservableState, ObservablesError> validated_state(const ObservableEphemerisSource& source,
                                                                 GnssSatelliteId satellite, double t) {
    auto state = source.observable_state_at_j2000_s(satellite, t);
    if (!state) return state;
    if (!finite3(state->position_ecef_m)) return invalid("observable state position_ecef_m", FieldErrorKind::NonFinite);
    if (state->clock_s && !std::isfinite(*state->clock_s)) {
        return invalid("observable state clock_s", FieldErrorKind::NonFinite);
    }
    return state;
}

// The vector seen in the frame of an epoch `tau` seconds later (the Earth
// having turned by omega * tau).
Vec3 rotate_by_earth(const Vec3& v, double tau) {
    // With the Earth's rate of about 7.29e-5 rad/s, a travel time of 0.07 s gives some 5.1e-6 rad,
    // which moves a satellite 26,600 km from the axis by about 136 m.
    const double theta = kEarthRotation_rad_s * tau;
    const double c = em::cos(theta);
    const double s = em::sin(theta);
    // A rotation of the axes by +theta: a point on the x axis gains a negative y. The z component
    // lies along the spin axis and does not change.
    return {v[0] * c + v[1] * s, v[1] * c - v[0] * s, v[2]};
}

// Callers divide by the returned range, so zero must not get through. Finiteness is tested first:
// a NaN or overflowing difference is reported as NonFinite, and NotPositive is left for coincident
// points.
std::expected<double, ObservablesError> checked_range(const Vec3& d) {
    const double rho2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    const double rho = std::sqrt(rho2);
    if (!std::isfinite(rho)) return invalid("geometric_range_m", FieldErrorKind::NonFinite);
    if (!(rho2 > 0.0)) return invalid("geometric_range_m", FieldErrorKind::NotPositive);
    return rho;
}

Vec3 minus(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }

std::expected<Vec3, ObservablesError> transported(const Vec3& position, bool sagnac, double tau) {
    if (!sagnac) return position;
    Vec3 p = rotate_by_earth(position, tau);
    // The rotation copies z unchanged from a position already found finite, so x and y are the
    // components that a bad angle can spoil.
    if (!std::isfinite(p[0]) || !std::isfinite(p[1])) {
        return invalid("satellite position_ecef_m", FieldErrorKind::NonFinite);
    }
    return p;
}

std::expected<Vec3, ObservablesError> difference_velocity(const ObservableEphemerisSource& source,
                                                          GnssSatelliteId satellite, double t,
                                                          std::optional<double> t_select) {
    // With a selection epoch, both samples are asked for under that same epoch, so a source that
    // picks its record by it uses one record for both. Two different records would put the jump
    // between them into the velocity. This branch repeats the checks of validated_state because
    // the selected query returns another type.
    auto state_at = [&](double te) -> std::expected<Vec3, ObservablesError> {
        if (t_select) {
            auto s = source.try_observable_state_group_delay_selected_at_j2000_s(satellite, te, *t_select);
            if (!s) return std::unexpected(std::move(s.error()));
            if (!finite3(s->state.position_ecef_m)) {
                return invalid("observable state position_ecef_m", FieldErrorKind::NonFinite);
            }
            if (s->state.clock_s && !std::isfinite(*s->state.clock_s)) {
                return invalid("observable state clock_s", FieldErrorKind::NonFinite);
            }
            return s->state.position_ecef_m;
        }
        auto s = validated_state(source, satellite, te);
        if (!s) return std::unexpected(std::move(s.error()));
        return s->position_ecef_m;
    };
    // The source has to answer half a second on both sides of t. If either sample fails, its error
    // is returned; there is no one-sided fallback at the edge of the coverage.
    auto ahead = state_at(t + 0.5);
    if (!ahead) return ahead;
    auto behind = state_at(t - 0.5);
    if (!behind) return behind;
    // A central difference over one second is already metres per second.
    Vec3 v = minus(*ahead, *behind);
    if (!finite3(v)) return invalid("satellite velocity_m_s", FieldErrorKind::NonFinite);
    return v;
}

std::expected<Vec3, ObservablesError> accepted_velocity(VelocityResult result, const ObservableEphemerisSource& source,
                                                        GnssSatelliteId satellite, double t,
                                                        std::optional<double> t_select) {
    // An error from the source is passed on and not papered over by differencing. Differencing is
    // kept for the case where the source succeeds but reports that it has no velocity.
    if (!result) return std::unexpected(std::move(result.error()));
    if (!*result) return difference_velocity(source, satellite, t, t_select);
    if (!finite3(**result)) return invalid("satellite velocity_m_s", FieldErrorKind::NonFinite);
    return **result;
}

std::expected<std::pair<PredictedObservables, TopocentricGeometry>, ObservablesError> predict_after_checks(
    const ObservableEphemerisSource& source, GnssSatelliteId satellite,
    const std::expected<ReceiverFrame, ObservablesError>& frame, const Vec3& receiver, const ObservableOptions& options,
    double t_rx) {
    // Expects a request that has passed check_request. The light-time iteration starts from a
    // travel time of zero, that is, from the satellite's position at the receive epoch.
    auto tx = solve_transmit_time_from(source, satellite, receiver, options.light_time, options.sagnac, t_rx, 0.0);
    if (!tx) return std::unexpected(std::move(tx.error()));
    // Points from the receiver to the satellite. The transported position is used so that, with
    // the Sagnac option on, both ends are in the Earth-fixed axes of the receive epoch.
    const Vec3 d = minus(tx->transported_position_ecef_m, receiver);
    auto rho = checked_range(d);
    if (!rho) return std::unexpected(std::move(rho.error()));
    auto v = satellite_velocity(source, satellite, tx->transmit_time_j2000_s);
    if (!v) return std::unexpected(std::move(v.error()));
    // The velocity comes in the axes of the transmit epoch and needs the same turn as the
    // position, or the projection on the line of sight would mix two frames. Without light time
    // the travel time is 0 and the turn changes nothing.
    const Vec3 vr = options.sagnac ? rotate_by_earth(*v, tx->travel_time_s) : *v;
    if (!finite3(vr)) return invalid("satellite velocity_m_s", FieldErrorKind::NonFinite);
    const Vec3 u = {d[0] / *rho, d[1] / *rho, d[2] / *rho};
    // Positive when the satellite recedes. The receiver is fixed to the Earth, so it adds no
    // velocity of its own in these axes.
    const double rate = (u[0] * vr[0] + u[1] * vr[1]) + u[2] * vr[2];
    if (!std::isfinite(rate)) return invalid("range_rate_m_s", FieldErrorKind::NonFinite);
    // The minus sign makes a growing range lower the received frequency: 500 m/s at 1575.42 MHz
    // gives about -2627.5 Hz.
    const double doppler = (options.carrier_hz * rate) / (-kSpeedOfLight_m_s);
    if (!std::isfinite(doppler)) return invalid("doppler_hz", FieldErrorKind::NonFinite);
    // The frame's failure is looked at this late so that ephemeris, range and velocity errors of
    // the same request come first. The error is copied, not moved, because other rows of a batch
    // may share the frame.
    if (!frame) return std::unexpected(frame.error());
    auto angles = topocentric_with_receiver(*frame, d, *rho);
    if (!angles) return std::unexpected(std::move(angles.error()));
    PredictedObservables p;
    p.sat_clock_s = tx->sat_clock_s;
    p.geometric_range_m = *rho;
    p.range_rate_m_s = rate;
    p.doppler_hz = doppler;
    p.elevation_deg = angles->elevation_deg;
    p.azimuth_deg = angles->azimuth_deg;
    p.transmit_offset_us = tx->transmit_offset_us;
    p.transmit_time_j2000_s = tx->transmit_time_j2000_s;
    p.los_unit = u;
    // Position and velocity are both reported after the turn, in the same axes as the unit vector,
    // so a caller can combine the three directly.
    p.sat_pos_ecef_m = tx->transported_position_ecef_m;
    p.sat_velocity_m_s = vr;
    return std::pair{p, *angles};
}

std::expected<void, ObservablesError> check_request(const Vec3& receiver, double t_rx, const ObservableOptions& options) {
    if (!finite3(receiver)) return invalid("receiver_ecef_m", FieldErrorKind::NonFinite);
    if (!std::isfinite(t_rx)) return invalid("t_rx_j2000_s", FieldErrorKind::NonFinite);
    // Finiteness is tested before the sign, so a NaN or infinite carrier is reported as NonFinite,
    // while zero and negative finite values give NotPositive.
    if (!std::isfinite(options.carrier_hz)) return invalid("options.carrier_hz", FieldErrorKind::NonFinite);
    if (!(options.carrier_hz > 0.0)) return invalid("options.carrier_hz", FieldErrorKind::NotPositive);
    return {};
}

// The receiver frames of a batch, formed once per run of equal receivers.
std::vector<std::expected<ReceiverFrame, ObservablesError>> batch_frames(std::span<const PredictionRequest> requests,
                                                                         std::vector<std::size_t>& frame_of) {
    std::vector<std::expected<ReceiverFrame, ObservablesError>> frames;
    frame_of.resize(requests.size());
    for (std::size_t i = 0; i < requests.size(); ++i) {
        // Compares with the previous request alone: receivers A, A, B, A give three frames and the
        // indices 0, 0, 1, 2. Sorting requests by receiver therefore saves work. A receiver with a
        // NaN coordinate differs even from itself and opens a new entry.
        if (i == 0 || requests[i].receiver_ecef_m != requests[i - 1].receiver_ecef_m) {
            frames.push_back(topocentric_receiver(requests[i].receiver_ecef_m));
        }
        // The first request has pushed a frame, so the size is at least 1 here and the subtraction
        // cannot wrap.
        frame_of[i] = frames.size() - 1;
    }
    return frames;
}

PredictResult predict_with_frame(const ObservableEphemerisSource& source, const PredictionRequest& r,
                                 const std::expected<ReceiverFrame, ObservablesError>& frame,
                                 const ObservableOptions& options) {
    // The row's own values are checked before its frame is read. A non-finite receiver is thus
    // reported as NonFinite, not as the OutOfRange that a failed frame carries.
    auto ok = check_request(r.receiver_ecef_m, r.t_rx_j2000_s, options);
    if (!ok) return std::unexpected(std::move(ok.error()));
    auto out = predict_after_checks(source, r.satellite, frame, r.receiver_ecef_m, options, r.t_rx_j2000_s);
    if (!out) return std::unexpected(std::move(out.error()));
    return out->first;
}

}  // namespace

// Halves round away from zero: 2.5 gives 3 and -2.5 gives -3. NaN becomes 0 and values outside the
// 64-bit range saturate, since converting them directly would be undefined behaviour.
std::int64_t round_half_away_i64(double value) {
    if (std::isnan(value)) return 0;
    const double r = std::round(value);
    // The bound is 2^63, which a double holds exactly, while the largest 64-bit integer is not
    // representable. The lower test is strict because -2^63 itself is a valid result.
    if (r >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
    if (r < -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(r);
}

std::expected<ReceiverFrame, ObservablesError> topocentric_receiver(const Vec3& receiver_ecef_m) {
    // The geocentre has no local horizon: any latitude would be invented.
    if (receiver_ecef_m[0] == 0.0 && receiver_ecef_m[1] == 0.0 && receiver_ecef_m[2] == 0.0) {
        return invalid("receiver_ecef_m", FieldErrorKind::OutOfRange);
    }
    // The conversion works in kilometres and degrees, hence the scaling on the way in and out; the
    // frame keeps metres and radians.
    auto geo = astro::frames::transforms::itrs_to_geodetic_compute(receiver_ecef_m[0] / 1000.0, receiver_ecef_m[1] / 1000.0,
                                                       receiver_ecef_m[2] / 1000.0);
    if (!geo) return invalid("receiver_ecef_m", FieldErrorKind::OutOfRange);
    const double lat = geo->latitude_deg * kPi / 180.0;
    const double lon = geo->longitude_deg * kPi / 180.0;
    const double h = geo->altitude_km * 1000.0;
    // Rejects a conversion result that is not a real place on the globe. The exact limits of
    // latitude and longitude are allowed, so the poles and the date line pass.
    if (!std::isfinite(lat) || !std::isfinite(lon) || std::fabs(lon) > kPi || !std::isfinite(h) ||
        std::fabs(lat) > kPi / 2.0) {
        return invalid("receiver_ecef_m", FieldErrorKind::OutOfRange);
    }
    ReceiverFrame f;
    f.position_ecef_m = receiver_ecef_m;
    f.lat_rad = lat;
    f.lon_rad = lon;
    f.height_m = h;
    // The sines and cosines are stored so that the rows sharing this receiver do not compute them
    // again.
    f.sin_lat = em::sin(lat);
    f.cos_lat = em::cos(lat);
    f.sin_lon = em::sin(lon);
    f.cos_lon = em::cos(lon);
    return f;
}

std::expected<TopocentricGeometry, ObservablesError> topocentric_with_receiver(const ReceiverFrame& f, const Vec3& d,
                                                                               double rho) {
    // Projects the line of sight on the local east, north and up axes. At latitude 0 and longitude
    // 0 these reduce to the y, z and x components of d. The result relies on rho being the length
    // of d.
    const double e = -d[0] * f.sin_lon + d[1] * f.cos_lon;
    const double n = -d[0] * f.sin_lat * f.cos_lon - d[1] * f.sin_lat * f.sin_lon + d[2] * f.cos_lat;
    const double up = d[0] * f.cos_lat * f.cos_lon + d[1] * f.cos_lat * f.sin_lon + d[2] * f.sin_lat;
    TopocentricGeometry g;
    g.lat_rad = f.lat_rad;
    g.lon_rad = f.lon_rad;
    g.height_m = f.height_m;
    // When the horizontal part is under a millionth of the range, the satellite is practically at
    // the zenith or nadir and its azimuth would be rounding noise, so it is set to 0. At a range
    // of 20,000 km the limit is 20 m.
    if (e * e + n * n < rho * rho * 1e-12) {
        g.azimuth_rad = 0.0;
        g.azimuth_deg = 0.0;
    } else {
        // With east as the first argument the angle runs clockwise from north: due east gives 90
        // degrees, and due west gives -90, which the wrap below turns into 270.
        const double a = em::atan2(e, n);
        g.azimuth_rad = a < 0.0 ? a + 2.0 * kPi : a;
        const double deg = a * 180.0 / kPi;
        g.azimuth_deg = deg < 0.0 ? deg + 360.0 : deg;
    }
    double s = up / rho;
    // Rounding can push the ratio slightly beyond 1 for a satellite overhead, outside the domain
    // of the arcsine. A NaN passes both comparisons unchanged and is left to the finiteness checks
    // below.
    if (s > 1.0) s = 1.0;
    if (s < -1.0) s = -1.0;
    g.elevation_rad = em::asin(s);
    g.elevation_deg = g.elevation_rad * 180.0 / kPi;
    if (!std::isfinite(g.elevation_rad)) return invalid("elevation_rad", FieldErrorKind::NonFinite);
    if (!std::isfinite(g.elevation_deg)) return invalid("elevation_deg", FieldErrorKind::NonFinite);
    if (!std::isfinite(g.azimuth_rad)) return invalid("azimuth_rad", FieldErrorKind::NonFinite);
    if (!std::isfinite(g.azimuth_deg)) return invalid("azimuth_deg", FieldErrorKind::NonFinite);
    return g;
}

std::expected<TransmitSolution, ObservablesError> solve_transmit_time_from(const ObservableEphemerisSource& source,
                                                                          GnssSatelliteId satellite,
                                                                          const Vec3& r, bool light_time,
                                                                          bool sagnac, double t_rx, double tau0) {
    // Without light time the satellite is taken at the receive epoch. Travel time and offset are
    // zero, and both positions are the same even when the Sagnac option is on, as there is no
    // travel time to rotate over.
    if (!light_time) {
        auto s = validated_state(source, satellite, t_rx);
        if (!s) return std::unexpected(std::move(s.error()));
        return TransmitSolution{s->clock_s, s->position_ecef_m, 0.0, 0, t_rx, s->position_ecef_m};
    }
    // The caller's first guess of the travel time. The passes below refine it, each using the
    // previous value for both the epoch and the Earth's turn.
    double tau = tau0;
    // A fixed three passes: the cost of a prediction does not depend on the
    // geometry, and the light time has settled to well below a picosecond.
    for (int k = 0; k < 3; ++k) {
        // Every pass queries the source, so it has to answer at the intermediate epochs too; with
        // a guess of 0 the first of them is the receive epoch itself.
        auto s = validated_state(source, satellite, t_rx - tau);
        if (!s) return std::unexpected(std::move(s.error()));
        auto p = transported(s->position_ecef_m, sagnac, tau);
        if (!p) return std::unexpected(std::move(p.error()));
        auto rho = checked_range(minus(*p, r));
        if (!rho) return std::unexpected(std::move(rho.error()));
        // The new travel time for the next pass: a range of 21,000 km gives about 0.07005 s.
        tau = *rho / kSpeedOfLight_m_s;
    }
    const double t_tx = t_rx - tau;
    if (!std::isfinite(t_tx)) return invalid("transmit_time_j2000_s", FieldErrorKind::NonFinite);
    // The last pass used the previous travel time, so the state is fetched once more. Clock and
    // position then belong to the very epoch that is returned.
    auto s = validated_state(source, satellite, t_tx);
    if (!s) return std::unexpected(std::move(s.error()));
    auto p = transported(s->position_ecef_m, sagnac, tau);
    if (!p) return std::unexpected(std::move(p.error()));
    // Holds the position twice: as emitted, in the axes of the transmit epoch, and transported to
    // those of the receive epoch. The offset is the travel time in whole microseconds, so
    // 0.0700484 s gives 70048.
    return TransmitSolution{s->clock_s, s->position_ecef_m, tau, round_half_away_i64(tau * 1e6), t_tx, *p};
}

std::expected<Vec3, ObservablesError> satellite_velocity(const ObservableEphemerisSource& source,
                                                         GnssSatelliteId satellite, double t) {
    // Without a selection epoch, a source lacking velocities is differenced through its plain
    // state query.
    return accepted_velocity(source.velocity_at_j2000_s(satellite, t), source, satellite, t, std::nullopt);
}

std::expected<Vec3, ObservablesError> satellite_velocity_selected(const ObservableEphemerisSource& source,
                                                                  GnssSatelliteId satellite, double t,
                                                                  double t_select) {
    // The selection epoch goes to the velocity query and also to the differencing fallback, so
    // both ways work under the same choice of record.
    return accepted_velocity(source.velocity_selected_at_j2000_s(satellite, t, t_select), source, satellite, t,
                             t_select);
}

std::expected<std::pair<PredictedObservables, TopocentricGeometry>, ObservablesError> predict_core_with_frame(
    const ObservableEphemerisSource& source, GnssSatelliteId satellite,
    const std::expected<ReceiverFrame, ObservablesError>& frame, const Vec3& receiver, const ObservableOptions& options,
    double t_rx) {
    // The frame must have been formed from this same receiver. The range is computed from the
    // receiver and the angles from the frame, and the two are not compared.
    auto ok = check_request(receiver, t_rx, options);
    if (!ok) return std::unexpected(std::move(ok.error()));
    return predict_after_checks(source, satellite, frame, receiver, options, t_rx);
}

std::expected<std::pair<PredictedObservables, TopocentricGeometry>, ObservablesError> predict_core(
    const ObservableEphemerisSource& source, GnssSatelliteId satellite, const Vec3& receiver,
    const ObservableOptions& options, double t_rx) {
    auto ok = check_request(receiver, t_rx, options);
    if (!ok) return std::unexpected(std::move(ok.error()));
    // A receiver without a usable frame, such as the geocentre, still runs the ephemeris steps
    // first; its frame error shows when those succeed.
    return predict_after_checks(source, satellite, topocentric_receiver(receiver), receiver, options, t_rx);
}

PredictResult predict(const ObservableEphemerisSource& source, GnssSatelliteId satellite, const Vec3& receiver,
                      const ObservableOptions& options, double t_rx) {
    // Same computation and errors as predict_core, with the radian angles and receiver coordinates
    // dropped.
    auto out = predict_core(source, satellite, receiver, options, t_rx);
    if (!out) return std::unexpected(std::move(out.error()));
    return out->first;
}

std::vector<PredictResult> predict_batch(const ObservableEphemerisSource& source,
                                         std::span<const PredictionRequest> requests,
                                         const ObservableOptions& options) {
    std::vector<std::size_t> frame_of;
    // Frames are formed up front and looked up by index. A receiver whose frame failed does not
    // stop the batch: the failure ends up in the results of its own rows.
    const auto frames = batch_frames(requests, frame_of);
    std::vector<PredictResult> out;
    out.reserve(requests.size());
    for (std::size_t i = 0; i < requests.size(); ++i) {
        interrupt::poll();
        out.push_back(predict_with_frame(source, requests[i], frames[frame_of[i]], options));
    }
    return out;
}

std::vector<PredictResult> predict_batch_parallel(const ObservableEphemerisSource& source,
                                                  std::span<const PredictionRequest> requests,
                                                  const ObservableOptions& options) {
    std::vector<std::size_t> frame_of;
    // The frames are complete before the workers start and are read-only from then on, so they
    // need no lock. The source is queried from several threads at once, which its interface
    // requires it to allow.
    const auto frames = batch_frames(requests, frame_of);
    return parallel::ordered_map(requests.size(), [&](std::size_t i) {
        interrupt::poll();
        return predict_with_frame(source, requests[i], frames[frame_of[i]], options);
    });
}

std::expected<void, ObservablesError> predict_ranges(const ObservableEphemerisSource& source,
                                                     std::span<const RangePredictionRequest> requests,
                                                     const ObservableOptions& options,
                                                     std::span<RangePredictionRow> out) {
    // Both spans must have the same length; otherwise nothing is written.
    if (out.size() != requests.size()) return invalid("out", FieldErrorKind::OutOfRange);
    for (std::size_t i = 0; i < requests.size(); ++i) {
        interrupt::poll();
        const auto& r = requests[i];
        // Unlike predict_batch, the first failing row ends the call. Rows before it have been
        // written, that row and the later ones keep their old contents, and the error does not say
        // which row failed. The carrier is not read here, so its value does not matter.
        if (!finite3(r.receiver_ecef_m)) return invalid("receiver_ecef_m", FieldErrorKind::NonFinite);
        if (!std::isfinite(r.t_rx_j2000_s)) return invalid("t_rx_j2000_s", FieldErrorKind::NonFinite);
        auto tx = solve_transmit_time_from(source, r.satellite, r.receiver_ecef_m, options.light_time, options.sagnac,
                                           r.t_rx_j2000_s, 0.0);
        if (!tx) return std::unexpected(std::move(tx.error()));
        // The solution does not carry the range for its final epoch, so it is computed here from
        // the transported position.
        auto rho = checked_range(minus(tx->transported_position_ecef_m, r.receiver_ecef_m));
        if (!rho) return std::unexpected(std::move(rho.error()));
        out[i] = RangePredictionRow{tx->sat_clock_s, *rho, tx->transmit_time_j2000_s, tx->transported_position_ecef_m};
    }
    return {};
}

std::expected<TransmitSatelliteState, ObservablesError> transmit_time_satellite_state(
    const ObservableEphemerisSource& source, GnssSatelliteId satellite, const Vec3& receiver, bool light_time,
    bool sagnac, double t_rx) {
    // Needs neither a carrier nor a local horizon, so even the geocentre is accepted as a
    // receiver.
    if (!finite3(receiver)) return invalid("receiver_ecef_m", FieldErrorKind::NonFinite);
    if (!std::isfinite(t_rx)) return invalid("t_rx_j2000_s", FieldErrorKind::NonFinite);
    auto tx = solve_transmit_time_from(source, satellite, receiver, light_time, sagnac, t_rx, 0.0);
    if (!tx) return std::unexpected(std::move(tx.error()));
    const Vec3 d = minus(tx->transported_position_ecef_m, receiver);
    auto rho = checked_range(d);
    if (!rho) return std::unexpected(std::move(rho.error()));
    auto v = satellite_velocity(source, satellite, tx->transmit_time_j2000_s);
    if (!v) return std::unexpected(std::move(v.error()));
    // Turned like the position, so that the returned velocity, unit vector and transported
    // position share one set of axes.
    const Vec3 vr = sagnac ? rotate_by_earth(*v, tx->travel_time_s) : *v;
    if (!finite3(vr)) return invalid("satellite velocity_m_s", FieldErrorKind::NonFinite);
    return TransmitSatelliteState{tx->sat_clock_s,
                                  tx->travel_time_s,
                                  tx->transmit_offset_us,
                                  tx->transmit_time_j2000_s,
                                  tx->emission_position_ecef_m,
                                  tx->transported_position_ecef_m,
                                  vr,
                                  *rho,
                                  {d[0] / *rho, d[1] / *rho, d[2] / *rho}};
}

std::expected<double, ObservablesError> pseudorange_transmit_epoch_j2000_s(const ObservableEphemerisSource& source,
                                                                         GnssSatelliteId satellite, double t_rx,
                                                                         double pseudorange_m) {
    if (!std::isfinite(t_rx)) return invalid("t_rx_j2000_s", FieldErrorKind::NonFinite);
    if (!std::isfinite(pseudorange_m)) return invalid("pseudorange_m", FieldErrorKind::NonFinite);
    if (!(pseudorange_m > 0.0)) return invalid("pseudorange_m", FieldErrorKind::NotPositive);
    // Receive epoch minus the pseudorange over the speed of light: 22,000 km puts it about 0.07338
    // s earlier. This still contains the satellite's clock offset, which is removed below.
    const double t_sv = t_rx + pseudorange_m / (-kSpeedOfLight_m_s);
    // The clock is read once at the uncorrected epoch, without iterating. The receive epoch is
    // passed as the selection epoch.
    auto clock = source.try_observable_transmit_epoch_clock_s(satellite, t_sv, t_rx);
    if (!clock) return std::unexpected(std::move(clock.error()));
    // Without a clock the offset cannot be removed, so the satellite counts as having no
    // ephemeris. Returning the uncorrected epoch would hide the missing term.
    if (!clock->clock_s) return std::unexpected(ObservablesError{observables_error::NoEphemeris{}});
    if (!std::isfinite(*clock->clock_s)) return invalid("transmit epoch clock_s", FieldErrorKind::NonFinite);
    // A positive offset means that the satellite's clock runs ahead: with 0.0001 s, the signal
    // left 100 microseconds earlier than the clock showed.
    const double t_tx = t_sv - *clock->clock_s;
    if (!std::isfinite(t_tx)) return invalid("transmit_time_j2000_s", FieldErrorKind::NonFinite);
    return t_tx;
}

namespace {

// The placement of a state already fetched for the transmit epoch; the
// receiver and both epochs were checked before the state was asked for.
std::expected<PlacedState, ObservablesError> placed_from_state(const ObservableStateGroupDelayRemark& state,
                                                               const Vec3& receiver, bool sagnac, double t_rx,
                                                               double t_tx) {
    const Vec3& p = state.state.position_ecef_m;
    if (!finite3(p)) return invalid("observable state position_ecef_m", FieldErrorKind::NonFinite);
    if (state.state.clock_s && !std::isfinite(*state.state.clock_s)) {
        return invalid("observable state clock_s", FieldErrorKind::NonFinite);
    }
    // Formed from the emission position without turning it. The Earth's rotation enters through
    // the range alone, so direction and angles do not depend on the Sagnac option.
    const Vec3 d = minus(p, receiver);
    auto rho = checked_range(d);
    if (!rho) return std::unexpected(std::move(rho.error()));
    double range = *rho;
    // Adds the first-order effect of the rotation to the range. For a receiver on the x axis at
    // 6,378 km and a satellite with y = 20,000 km the term is about -31 m: the receiver moves
    // east, towards the satellite.
    if (sagnac) {
        // The receiver turns with the Earth while the signal travels.
        range = *rho + kEarthRotation_rad_s * (receiver[1] * p[0] - receiver[0] * p[1]) / kSpeedOfLight_m_s;
        if (!std::isfinite(range)) return invalid("geometric_range_m", FieldErrorKind::NonFinite);
    }
    // The travel time is the difference of the two given epochs, not the range over the speed of
    // light. The unit vector is divided by the uncorrected length, because that is the length of
    // d.
    return PlacedState{state.state.clock_s, p, t_rx - t_tx, d, *rho, range, {d[0] / *rho, d[1] / *rho, d[2] / *rho}};
}

// Run before the source is queried or a given state is looked at, so bad arguments are reported
// ahead of ephemeris errors.
std::expected<void, ObservablesError> check_placement(const Vec3& receiver, double t_rx, double t_tx) {
    if (!finite3(receiver)) return invalid("receiver_ecef_m", FieldErrorKind::NonFinite);
    if (!std::isfinite(t_rx)) return invalid("t_rx_j2000_s", FieldErrorKind::NonFinite);
    if (!std::isfinite(t_tx)) return invalid("transmit_time_j2000_s", FieldErrorKind::NonFinite);
    return {};
}

std::expected<PseudorangeTransmitGeometry, ObservablesError> geometry_from_placed(
    const PlacedState& placed, const std::expected<ReceiverFrame, ObservablesError>& frame, double t_tx) {
    if (!frame) return std::unexpected(frame.error());
    // Takes the uncorrected range, which matches the length of the line of sight. The corrected
    // one would distort the sine of the elevation.
    auto angles = topocentric_with_receiver(*frame, placed.line_of_sight_m, placed.geometric_range_m);
    if (!angles) return std::unexpected(std::move(angles.error()));
    // The range handed out is the one with the Sagnac term when that option is on.
    return PseudorangeTransmitGeometry{placed.sat_clock_s,
                                       placed.travel_time_s,
                                       round_half_away_i64(placed.travel_time_s * 1e6),
                                       t_tx,
                                       placed.position_ecef_m,
                                       placed.range_m,
                                       placed.los_unit,
                                       angles->elevation_deg,
                                       angles->azimuth_deg};
}

}  // namespace

std::expected<PlacedState, ObservablesError> pseudorange_placed_state(const ObservableEphemerisSource& source,
                                                                     GnssSatelliteId satellite, const Vec3& receiver,
                                                                     bool sagnac, double t_rx, double t_tx) {
    if (auto ok = check_placement(receiver, t_rx, t_tx); !ok) return std::unexpected(std::move(ok.error()));
    // The state is evaluated at the transmit epoch but selected at the receive epoch; swapping the
    // last two arguments would compile and give another satellite position.
    auto state = source.try_observable_state_group_delay_selected_at_j2000_s(satellite, t_tx, t_rx);
    if (!state) return std::unexpected(std::move(state.error()));
    return placed_from_state(*state, receiver, sagnac, t_rx, t_tx);
}

std::expected<PseudorangeTransmitGeometry, ObservablesError> pseudorange_transmit_geometry(
    const ObservableEphemerisSource& source, GnssSatelliteId satellite, const Vec3& receiver, bool sagnac, double t_rx,
    double t_tx) {
    auto placed = pseudorange_placed_state(source, satellite, receiver, sagnac, t_rx, t_tx);
    if (!placed) return std::unexpected(std::move(placed.error()));
    // The frame is formed after the placement has succeeded, so a receiver without a horizon is
    // reported after any ephemeris or range error.
    return geometry_from_placed(*placed, topocentric_receiver(receiver), t_tx);
}

std::expected<PseudorangeTransmitGeometry, ObservablesError> pseudorange_transmit_geometry_with_state(
    const std::expected<ObservableStateGroupDelayRemark, ObservablesError>& state,
    const std::expected<ReceiverFrame, ObservablesError>& frame, const Vec3& receiver, bool sagnac, double t_rx,
    double t_tx) {
    if (auto ok = check_placement(receiver, t_rx, t_tx); !ok) return std::unexpected(std::move(ok.error()));
    // Tested after the arguments, just where the querying form would meet a source failure. Both
    // inputs are const and their errors are copied, so a caller can reuse one state for many
    // receivers.
    if (!state) return std::unexpected(state.error());
    auto placed = placed_from_state(*state, receiver, sagnac, t_rx, t_tx);
    if (!placed) return std::unexpected(std::move(placed.error()));
    return geometry_from_placed(*placed, frame, t_tx);
}

std::expected<TransmitSatelliteState, ObservablesError> pseudorange_transmit_satellite_state(
    const ObservableEphemerisSource& source, GnssSatelliteId satellite, const Vec3& receiver, bool sagnac, double t_rx,
    double t_tx) {
    auto placed = pseudorange_placed_state(source, satellite, receiver, sagnac, t_rx, t_tx);
    if (!placed) return std::unexpected(std::move(placed.error()));
    // Uses the same selection epoch as the position, so that both are requested under the same
    // choice of record.
    auto v = satellite_velocity_selected(source, satellite, t_tx, t_rx);
    if (!v) return std::unexpected(std::move(v.error()));
    // Emission and transported position are the same here, and the velocity is not turned either,
    // because the rotation is already in the range. This differs from
    // transmit_time_satellite_state, which turns both when the Sagnac option is on.
    return TransmitSatelliteState{placed->sat_clock_s,
                                  placed->travel_time_s,
                                  round_half_away_i64(placed->travel_time_s * 1e6),
                                  t_tx,
                                  placed->position_ecef_m,
                                  placed->position_ecef_m,
                                  *v,
                                  placed->range_m,
                                  placed->los_unit};
}

}  // namespace veldrian_core::observables
