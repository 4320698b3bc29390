/*
 * Estimates a satellite's position and velocity at its first epoch by least squares against a
 * series of Earth-fixed positions. Samples become observations holding each position in both ITRS
 * and GCRS, through fit_one_sample_arc, which goes straight on to the fit, or build_ecef_arc,
 * which only returns the list. validate_observations sorts and checks that list, and
 * fit_one_observation_arc relies on the order. The fit picks a seed, solves in scaled parameters,
 * classifies the geometry, then turns the solution into covariance, RTN residuals and RMS values.
 * Lengths are in kilometres up to the RTN rows and RMS figures, which are in metres.
 */
#include <algorithm>
#include <cmath>
#include <limits>

#include "astro/iod/iod.hpp"
#include "orbit_determination/orbit_fit.hpp"
#include "sp3/interp/eci_state.hpp"
#include "algorithm/stable.hpp"

namespace veldrian_core::orbit_determination {

namespace ls = astro::math::least_squares;
namespace tf = astro::frames::transforms;
using astro::time::model::JulianDateSplit;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kJ2000Jd = 2451545.0;
constexpr double kDay = 86400.0;

bool finite3(const Vec3& v) noexcept { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

// C++ division truncates toward zero, so the quotient is lowered by one when there is a remainder
// and the signs differ: -7 / 2 gives -3, corrected to -4. The divisor must not be zero.
std::int64_t floor_div(std::int64_t a, std::int64_t b) noexcept {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// Pins a value that does not fit at the nearest 32-bit limit. A plain cast would wrap a huge year
// into one that could look plausible.
std::int32_t saturate_i32(std::int64_t v) noexcept {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

// Notes the instant's UT1 status in the gate; under Strict an instant
// outside the table ends the arc.
std::expected<void, OrbitFitError> gate_ut1(Ut1Gate& gate, std::optional<DegradeReason> status,
                                            GnssSatelliteId satellite) {
    if (!status) return {};
    // Recorded before the mode is looked at, so the gate keeps the status even when Strict goes on
    // to fail the arc.
    gate.record(status);
    if (gate.mode == ValidityMode::Strict)
        return std::unexpected(OrbitFitError::frame_failed(FrameTransformError::ut1_outside_coverage(*status), satellite));
    return {};
}

std::expected<double, OrbitFitError> split_j2000_s(const PreciseEphemerisSample& sample, GnssSatelliteId satellite) {
    // get_if yields null when the epoch holds another representation, which becomes an error here
    // instead of an exception.
    const auto* jd = std::get_if<JulianDateSplit>(&sample.epoch.repr);
    if (jd == nullptr) return std::unexpected(OrbitFitError::invalid_epoch("epoch is not a split Julian date", satellite));
    // Taking the J2000 day off before scaling to seconds cancels the large part of the Julian date
    // early and keeps sub-second digits. With jd_whole 2451546.5 and fraction 0.25 this is 129600
    // + 21600 = 151200 s.
    const double j2000_s = (jd->jd_whole - kJ2000Jd) * kDay + jd->fraction * kDay;
    if (!std::isfinite(j2000_s))
        return std::unexpected(OrbitFitError::invalid_epoch("J2000 seconds are not finite", satellite));
    return j2000_s;
}

// The Earth-fixed-to-GCRS rotation of one observation, once per arc.
std::expected<Mat3, OrbitFitError> observation_gcrs_to_itrs(const OrbitObservation& obs, GnssSatelliteId satellite) {
    // The matrix returned takes GCRS vectors into ITRS, the direction the residuals need. A stored
    // orientation wins over the time scales, so the model is rotated with the same orientation the
    // observation was built from.
    if (obs.orientation) return obs.orientation->gcrs_to_itrs;
    auto m = tf::gcrs_to_itrs_matrix(obs.time_scales);
    if (!m) return std::unexpected(OrbitFitError::frame_failed(m.error(), satellite));
    return *m;
}

// Model position to ITRS through a prepared matrix, with the checks of the
// direct transform (it is that matrix times the vector), so the residuals
// are the same bits either way.
std::expected<Vec3, OrbitFitError> to_itrs(const Mat3& m, const Vec3& gcrs, bool cached, GnssSatelliteId satellite) {
    // The cached flag says whether the matrix came from a stored orientation. It selects the field
    // name in this error and whether the product is checked below.
    if (!finite3(gcrs))
        return std::unexpected(OrbitFitError::frame_failed(
            FrameTransformError::invalid_input(cached ? "position_gcrf_km" : "gcrs_position_km",
                                               astro::frames::kComponentsMustBeFinite),
            satellite));
    const Vec3 out = tf::mat3_vec3_mul_unchecked(m, gcrs);
    // Finite inputs can still overflow in the product. With a stored orientation the product is
    // returned as it is, and rtn_residual tests the difference formed from it before rotating
    // back.
    if (!cached && !finite3(out))
        return std::unexpected(OrbitFitError::frame_failed(
            FrameTransformError::invalid_input("itrs_position_km", astro::frames::kComponentsMustBeFinite), satellite));
    return out;
}

// Three parallel vectors: index i means the same observation in each. The solver evaluates
// residuals many times, and keeping the rotations here spares it from rebuilding them at each
// trial state.
struct PreparedArc {
    std::vector<OrbitObservation> observations;
    std::vector<Mat3> gcrs_to_itrs;
    std::vector<double> epochs;
};

// Copies the observations, so the arc does not depend on the caller's storage. One rotation that
// cannot be built fails the whole arc; skipping it would shift the indices of the vectors against
// each other.
std::expected<PreparedArc, OrbitFitError> prepare_arc(GnssSatelliteId satellite,
                                                      std::span<const OrbitObservation> observations) {
    PreparedArc arc;
    arc.observations.assign(observations.begin(), observations.end());
    arc.gcrs_to_itrs.reserve(observations.size());
    arc.epochs.reserve(observations.size());
    for (const auto& obs : observations) {
        auto m = observation_gcrs_to_itrs(obs, satellite);
        if (!m) return std::unexpected(std::move(m.error()));
        arc.gcrs_to_itrs.push_back(*m);
        arc.epochs.push_back(obs.epoch_j2000_s);
    }
    return arc;
}

// The layout is position x, y, z in km, then velocity x, y, z in km/s. Callers index six entries
// right after this check.
std::expected<void, OrbitFitError> check_params(std::span<const double> params, GnssSatelliteId satellite) {
    if (params.size() != 6)
        return std::unexpected(OrbitFitError::invalid_observation("state parameter length mismatch", satellite));
    for (double p : params)
        if (!std::isfinite(p))
            return std::unexpected(OrbitFitError::invalid_observation("state parameters must be finite", satellite));
    return {};
}

// Builds a propagator from the given state on each call, so trial states share nothing except the
// options and their context. A failure is wrapped together with the satellite it belongs to.
std::expected<std::vector<CartesianState>, OrbitFitError> propagate_epochs(GnssSatelliteId satellite,
                                                                           const CartesianState& state,
                                                                           std::span<const double> epochs,
                                                                           const OrbitFitOptions& options) {
    auto states = options.propagator(state).ephemeris_with_context(epochs, options.propagation_context);
    if (!states) return std::unexpected(OrbitFitError::propagation_failed(std::move(states.error()), satellite));
    return std::move(*states);
}

// Residuals (km, model minus observed, ITRS) written into `out`.
std::expected<void, OrbitFitError> residuals_into(GnssSatelliteId satellite, std::span<const double> params,
                                                  const PreparedArc& arc, const OrbitFitOptions& options,
                                                  std::span<double> out) {
    if (auto ok = check_params(params, satellite); !ok) return ok;
    // The parameters describe the state at the arc's first epoch, so the arc must hold at least
    // one observation: front() on an empty vector is undefined.
    const CartesianState state{arc.epochs.front(), {params[0], params[1], params[2]}, {params[3], params[4], params[5]}};
    auto states = propagate_epochs(satellite, state, arc.epochs, options);
    if (!states) return std::unexpected(std::move(states.error()));
    // Bounded by both lengths, so a shorter list of states is not read past its end.
    for (std::size_t i = 0; i < arc.observations.size() && i < states->size(); ++i) {
        const auto& obs = arc.observations[i];
        auto itrs = to_itrs(arc.gcrs_to_itrs[i], (*states)[i].position_km, obs.orientation.has_value(), satellite);
        if (!itrs) return std::unexpected(std::move(itrs.error()));
        // Observation i fills slots 3i to 3i + 2, so the third one (i = 2) writes 6, 7 and 8. The
        // output span must therefore hold three values per observation.
        for (int k = 0; k < 3; ++k) out[3 * i + k] = (*itrs)[k] - obs.position_itrs_km[k];
    }
    return {};
}

// Expects a Jacobian in physical units, with the solver's scaling already divided out; otherwise
// condition number and GDOP would describe the scaled problem and not match the limits in the
// options.
quality::GeometryQuality classify_fit_geometry(const ls::Matrix& j, const OrbitFitOptions& options) {
    const std::size_t rows = j.rows;
    std::vector<double> values;
    for (const auto& s : astro::math::portable::svd(j)) values.push_back(s.value);
    const auto [rank, condition] = ls::singular_value_diagnostics(values, rows, 6);
    // Stays infinite if no covariance can be formed, which fails the finite test below and rules
    // out the Nominal tier.
    double gdop = kInf;
    // A unit variance leaves the size of the residuals out, so the trace depends on the geometry
    // alone. It adds position and velocity terms together.
    if (auto cov = ls::normal_covariance(j, 1.0)) {
        double trace = 0.0;
        for (std::size_t i = 0; i < 6; ++i) trace += (*cov)(i, i);
        gdop = std::sqrt(trace);
    }
    quality::GeometryQuality q;
    q.rank = rank;
    q.condition_number = condition;
    q.gdop = gdop;
    // Rows beyond the six unknowns. Two observations give 6 - 6 = 0, three give 9 - 6 = 3.
    q.redundancy = static_cast<std::int32_t>(rows) - 6;
    if (rank < 6) {
        q.tier = quality::ObservabilityTier::RankDeficient;
    } else if (q.redundancy == 0) {
        q.tier = quality::ObservabilityTier::ZeroRedundancy;
    } else {
        // The limits must be finite too, so setting one to infinity does not switch its test off;
        // it makes the arc Weak.
        const bool nominal = std::isfinite(condition) && std::isfinite(gdop) &&
                             std::isfinite(options.max_condition_number) && std::isfinite(options.max_gdop) &&
                             condition <= options.max_condition_number && gdop <= options.max_gdop;
        q.tier = nominal ? quality::ObservabilityTier::Nominal : quality::ObservabilityTier::Weak;
        // Set for Weak as well as Nominal, since both flags follow from full rank and spare rows
        // and not from the thresholds.
        q.raim_checkable = true;
        q.covariance_validated = true;
    }
    return q;
}

// Herrick-Gibbs derives the velocity at the middle of three closely spaced positions, here the
// first three observations. The caller must ensure there are three. Times go in as days, hence the
// division by kDay.
std::optional<CartesianState> herrick_gibbs_seed(std::span<const OrbitObservation> obs, const OrbitFitOptions& options) {
    const auto hg = astro::iod::hgibbs(obs[0].position_gcrs_km, obs[1].position_gcrs_km, obs[2].position_gcrs_km,
                                       obs[0].epoch_j2000_s / kDay, obs[1].epoch_j2000_s / kDay,
                                       obs[2].epoch_j2000_s / kDay);
    if (!hg) return std::nullopt;
    const CartesianState middle{obs[1].epoch_j2000_s, obs[1].position_gcrs_km, hg->v2_km_s};
    // The velocity belongs to the second observation, but the fit solves for the state at the
    // first, so the orbit is propagated backward by one step.
    auto back = options.propagator(middle).propagate_to_with_context(options.propagation_context, obs[0].epoch_j2000_s);
    if (!back) return std::nullopt;
    const auto& f = back->final_state;
    return CartesianState{obs[0].epoch_j2000_s, f.position_km, f.velocity_km_s};
}

// Tries sources in order: the caller's seed, a velocity stored with the first observation,
// Herrick-Gibbs, then a two-point difference. A bad caller's seed is an error and does not fall
// through to the next source. Needs at least two observations in time order.
std::expected<CartesianState, OrbitFitError> seed_state(GnssSatelliteId satellite,
                                                        std::span<const OrbitObservation> obs,
                                                        const OrbitFitOptions& options,
                                                        const std::optional<CartesianState>& seed) {
    if (seed) {
        // The comparison is exact, because the seed is used unpropagated as the state at the first
        // epoch. A seed for a nearby time would start the solver from a displaced position.
        if (seed->epoch_tdb_seconds != obs[0].epoch_j2000_s)
            return std::unexpected(
                OrbitFitError::invalid_epoch("initial-state seed epoch must match the first sample", satellite));
        if (!finite3(seed->position_km) || !finite3(seed->velocity_km_s))
            return std::unexpected(
                OrbitFitError::invalid_observation("initial-state seed components must be finite", satellite));
        return *seed;
    }
    if (obs[0].velocity_gcrs_km_s) return CartesianState{obs[0].epoch_j2000_s, obs[0].position_gcrs_km, *obs[0].velocity_gcrs_km_s};
    if (obs.size() >= 3) {
        // Failure here is not an error, as the two-point estimate below can still supply a start.
        if (auto hg = herrick_gibbs_seed(obs, options)) return *hg;
    }
    const double dt = obs[1].epoch_j2000_s - obs[0].epoch_j2000_s;
    // Written as a negated condition so that NaN is rejected along with zero and negative steps,
    // before dt becomes a divisor.
    if (!(std::isfinite(dt) && dt > 0.0))
        return std::unexpected(OrbitFitError::make(OrbitFitError::Kind::NonIncreasingEpochs, satellite));
    Vec3 v;
    // Mean velocity along the chord: 75 km covered in 10 s gives 7.5 km/s. It ignores the
    // curvature of the orbit, but it is only a starting point for the solver.
    for (int k = 0; k < 3; ++k) v[k] = (obs[1].position_gcrs_km[k] - obs[0].position_gcrs_km[k]) / dt;
    return CartesianState{obs[0].epoch_j2000_s, obs[0].position_gcrs_km, v};
}

std::expected<RtnResidual, OrbitFitError> rtn_residual(GnssSatelliteId satellite, const CartesianState& model,
                                                       const OrbitObservation& obs, const Mat3& gcrs_to_itrs) {
    // The radial, along-track and cross-track axes come from the model state, which has a velocity
    // at each epoch; an observation may lack one.
    auto rot = astro::covariance::rtn_to_eci_rotation(model.position_km, model.velocity_km_s);
    if (!rot) {
        OrbitFitError e = OrbitFitError::make(OrbitFitError::Kind::RtnFrameFailed, satellite);
        e.rtn = rot.error();
        return std::unexpected(e);
    }
    auto itrs = to_itrs(gcrs_to_itrs, model.position_km, obs.orientation.has_value(), satellite);
    if (!itrs) return std::unexpected(std::move(itrs.error()));
    Vec3 d;
    for (int k = 0; k < 3; ++k) d[k] = (*itrs)[k] - obs.position_itrs_km[k];
    Vec3 dg;
    // What is rotated back is the difference, not a position. That is valid because a rotation is
    // linear: rotating model minus observed equals subtracting the two rotated vectors.
    if (obs.orientation) {
        if (!finite3(d))
            return std::unexpected(OrbitFitError::frame_failed(
                FrameTransformError::invalid_input("position_itrf_km", astro::frames::kComponentsMustBeFinite),
                satellite));
        dg = tf::mat3_vec3_mul_unchecked(obs.orientation->itrs_to_gcrs, d);
    } else {
        auto g = tf::itrs_to_gcrs_compute(obs.time_scales, d[0], d[1], d[2]);
        if (!g) return std::unexpected(OrbitFitError::frame_failed(g.error(), satellite));
        dg = *g;
    }
    double proj[3];
    for (int axis = 0; axis < 3; ++axis) {
        // Each RTN axis is a column of the rotation, so the projection is a dot product with that
        // column, which applies the transpose. The factor converts km to m: 0.002 km along one
        // axis becomes 2 m.
        proj[axis] = 1000.0 * (dg[0] * (*rot)[0][axis] + dg[1] * (*rot)[1][axis] + dg[2] * (*rot)[2][axis]);
    }
    return RtnResidual{obs.epoch_j2000_s, proj[0], proj[1], proj[2], obs.time_scale, satellite};
}

// The checks every arc makes of a sample, in order: a finite position, a
// split-Julian-date epoch with finite J2000 seconds, resolvable time scales.
std::expected<std::pair<double, TimeScales>, OrbitFitError> sample_epoch(const PreciseEphemerisSample& sample,
                                                                         GnssSatelliteId satellite) {
    if (!finite3(sample.position_ecef_m))
        return std::unexpected(OrbitFitError::invalid_observation("position components must be finite", satellite));
    auto j2000_s = split_j2000_s(sample, satellite);
    if (!j2000_s) return std::unexpected(std::move(j2000_s.error()));
    // The seconds are still counted in the sample's own time scale, so that scale must go along
    // with them.
    auto ts = time_scales_from_instant(sample.epoch.scale, satellite, *j2000_s);
    if (!ts) return std::unexpected(std::move(ts.error()));
    return std::pair{*j2000_s, *ts};
}

}  // namespace

// Turns J2000 seconds into a calendar date and time of day with integer arithmetic, then lets
// TimeScales interpret them in the given scale. For 0 s the steps give day 0 and 43200 s of day,
// then n = 68, i = 99, j = 11, and finally 2000-01-01 12:00:00.
std::expected<TimeScales, OrbitFitError> time_scales_from_instant(TimeScale time_scale, GnssSatelliteId satellite,
                                                                  double j2000_s) {
    const double whole_f = std::floor(j2000_s);
    // Negated so that NaN fails as well. The bound is 2^63, beyond which the cast to a 64-bit
    // integer would be undefined.
    if (!(std::fabs(whole_f) <= 9.223372036854776e18))
        return std::unexpected(OrbitFitError::invalid_epoch("J2000 seconds are outside calendar range", satellite));
    // 2^63 itself does not fit; it is a day boundary far outside any table, so
    // clamping one second inward changes no outcome.
    const std::int64_t whole =
        whole_f >= 9.223372036854776e18 ? std::numeric_limits<std::int64_t>::max() - 86400 : static_cast<std::int64_t>(whole_f);
    // J2000 falls at noon, so half a day is added to make days start at midnight. The sum is taken
    // in 128 bits because it could pass the 64-bit limit for the largest accepted inputs.
    const __int128 s = static_cast<__int128>(whole) + 43200;
    // Rounds down for negative values too, keeping the second of day within 0 to 86399. An input
    // of -43201 gives s = -1, so d = -1 and sod = 86399, which is 23:59:59 on 31 December 1999.
    const std::int64_t d = static_cast<std::int64_t>(s >= 0 ? s / 86400 : -((-s + 86399) / 86400));
    const std::int64_t sod = static_cast<std::int64_t>(s - static_cast<__int128>(d) * 86400);
    std::int64_t l = d + 2451545 + 68569;
    const std::int64_t n = floor_div(4 * l, 146097);
    l = l - floor_div(146097 * n + 3, 4);
    const std::int64_t i = floor_div(4000 * (l + 1), 1461001);
    l = l - floor_div(1461 * i, 4) + 31;
    const std::int64_t j = floor_div(80 * l, 2447);
    const std::int64_t day = l - floor_div(2447 * j, 80);
    l = floor_div(j, 11);
    const std::int64_t month = j + 2 - 12 * l;
    const std::int64_t year = 100 * (n - 49) + i + l;
    // The fraction is measured from the floor, so it is not negative even before J2000: -0.25 has
    // the floor -1 and the fraction 0.75.
    const double second = static_cast<double>(sod % 60) + (j2000_s - whole_f);
    auto ts = TimeScales::from_scale(time_scale, saturate_i32(year), saturate_i32(month), saturate_i32(day),
                                     static_cast<std::int32_t>(sod / 3600), static_cast<std::int32_t>((sod % 3600) / 60),
                                     second);
    if (!ts) return std::unexpected(OrbitFitError::invalid_epoch(ts.error().display(), satellite));
    return *ts;
}

// Observations built here carry neither velocity nor orientation. The seed thus comes from the
// caller or from positions alone, and the rotations are worked out from the time scales.
std::expected<ArcFit, OrbitFitError> fit_one_sample_arc(std::span<const PreciseEphemerisSample> samples,
                                                        GnssSatelliteId satellite, const OrbitFitOptions& options,
                                                        const std::optional<CartesianState>& seed, Ut1Gate& gate) {
    std::vector<OrbitObservation> observations;
    for (const auto& sample : samples) {
        if (sample.satellite != satellite) continue;
        auto epoch = sample_epoch(sample, satellite);
        if (!epoch) return std::unexpected(std::move(epoch.error()));
        auto& [j2000_s, ts] = *epoch;
        if (auto ok = gate_ut1(gate, ts.ut1_status, satellite); !ok) return std::unexpected(std::move(ok.error()));
        // Must follow the gate, which reads this status; cleared any earlier, a degraded instant
        // would pass unrecorded.
        ts.ut1_status.reset();
        const Vec3 itrs{sample.position_ecef_m[0] / 1000.0, sample.position_ecef_m[1] / 1000.0,
                        sample.position_ecef_m[2] / 1000.0};
        auto gcrs = tf::itrs_to_gcrs_compute(ts, itrs[0], itrs[1], itrs[2]);
        if (!gcrs) return std::unexpected(OrbitFitError::frame_failed(gcrs.error(), satellite));
        observations.push_back(OrbitObservation{std::nullopt, ts, std::nullopt, j2000_s, itrs, *gcrs, sample.epoch.scale});
    }
    // Needed before the fit, which checks the count itself but takes time order and a common time
    // scale for granted.
    auto valid = validate_observations(satellite, std::move(observations));
    if (!valid) return std::unexpected(std::move(valid.error()));
    return fit_one_observation_arc(satellite, *valid, options, seed);
}

// Unlike fit_one_sample_arc, this stores one orientation per observation and expresses epochs in
// TDB. The result keeps the order of the samples and may be empty; counting and sorting are left
// to validate_observations.
std::expected<std::vector<OrbitObservation>, OrbitFitError> build_ecef_arc(
    std::span<const PreciseEphemerisSample> samples, std::span<const PreciseEphemerisStateSample> states,
    GnssSatelliteId satellite, const EarthOrientationProvider& provider, Ut1Gate& gate) {
    // Pointers into the caller's span, used only during this call. Filtering once avoids scanning
    // other satellites' states for each sample.
    std::vector<const PreciseEphemerisStateSample*> own_states;
    for (const auto& s : states)
        if (s.satellite == satellite) own_states.push_back(&s);
    std::vector<OrbitObservation> observations;
    for (const auto& sample : samples) {
        if (sample.satellite != satellite) continue;
        auto epoch = sample_epoch(sample, satellite);
        if (!epoch) return std::unexpected(std::move(epoch.error()));
        auto& [j2000_s, ts] = *epoch;
        const double tdb_s = (ts.jd_whole - kJ2000Jd) * kDay + ts.tdb_fraction * kDay;
        if (!std::isfinite(tdb_s))
            return std::unexpected(OrbitFitError::invalid_epoch("TDB J2000 seconds are not finite", satellite));
        auto orientation = provider.orientation_at_tdb_seconds(tdb_s);
        if (!orientation) return std::unexpected(OrbitFitError::frame_failed(orientation.error(), satellite));
        // The status comes from the provider's orientation and not from ts, because that
        // orientation is what rotates this sample.
        if (auto ok = gate_ut1(gate, orientation->time_scales.ut1_status, satellite); !ok)
            return std::unexpected(std::move(ok.error()));
        const Vec3 itrs{sample.position_ecef_m[0] / 1000.0, sample.position_ecef_m[1] / 1000.0,
                        sample.position_ecef_m[2] / 1000.0};
        if (!finite3(itrs))
            return std::unexpected(OrbitFitError::frame_failed(
                FrameTransformError::invalid_input("position_itrf_km", astro::frames::kComponentsMustBeFinite),
                satellite));
        auto gcrs = tf::mat3_vec3_mul(orientation->itrs_to_gcrs, itrs);
        if (!gcrs) return std::unexpected(OrbitFitError::frame_failed(gcrs.error(), satellite));
        std::optional<Vec3> velocity;
        // A velocity is attached only if a state has exactly the sample's epoch. The first match
        // in input order wins, and a sample without one simply keeps no velocity.
        for (const auto* st : own_states) {
            if (!(st->epoch == sample.epoch)) continue;
            if (!finite3(st->velocity_ecef_m_s))
                return std::unexpected(
                    OrbitFitError::invalid_observation("velocity components must be finite", satellite));
            PreciseEphemerisStateSample state;
            state.satellite = satellite;
            state.epoch = sample.epoch;
            // The sample's own position is used, not the one in the state record. Converting an
            // Earth-fixed velocity adds a rotation term that depends on position, so it has to
            // agree with the position being fitted.
            state.position_ecef_m = sample.position_ecef_m;
            state.velocity_ecef_m_s = st->velocity_ecef_m_s;
            auto eci = sp3::samples::sp3_ecef_state_to_eci(state, *orientation);
            if (!eci) return std::unexpected(OrbitFitError::frame_failed(eci.error(), satellite));
            velocity = eci->velocity_gcrf_km_s;
            break;
        }
        // The orientation is moved only now, after both the position and the velocity conversion
        // have read it.
        observations.push_back(
            OrbitObservation{velocity, ts, std::move(*orientation), tdb_s, itrs, *gcrs, TimeScale::Tdb});
    }
    return observations;
}

std::expected<std::vector<OrbitObservation>, OrbitFitError> validate_observations(
    GnssSatelliteId satellite, std::vector<OrbitObservation> observations) {
    if (observations.size() < 2)
        return std::unexpected(OrbitFitError::too_few_samples(observations.size(), 2, satellite));
    // strong_order ranks NaN as well, which keeps the comparator valid for sorting; a plain
    // less-than would break the ordering rules on NaN.
    veldrian_core::algorithm::stable_sort(observations.begin(), observations.end(), [](const OrbitObservation& a, const OrbitObservation& b) {
        return std::strong_order(a.epoch_j2000_s, b.epoch_j2000_s) < 0;
    });
    // Duplicate epochs are rejected, not merged. The negated test also catches a NaN epoch, which
    // sorts to one end and compares false with its neighbour.
    for (std::size_t i = 1; i < observations.size(); ++i)
        if (!(observations[i].epoch_j2000_s > observations[i - 1].epoch_j2000_s))
            return std::unexpected(OrbitFitError::make(OrbitFitError::Kind::NonIncreasingEpochs, satellite));
    for (const auto& obs : observations)
        if (obs.time_scale != observations.front().time_scale) {
            OrbitFitError e = OrbitFitError::make(OrbitFitError::Kind::MixedTimeScales, satellite);
            return std::unexpected(e);
        }
    return observations;
}

// States come back for the epochs in the order of the observations given.
std::expected<std::vector<CartesianState>, OrbitFitError> propagate_to_observations(
    GnssSatelliteId satellite, const CartesianState& state, std::span<const OrbitObservation> observations,
    const OrbitFitOptions& options) {
    std::vector<double> epochs;
    epochs.reserve(observations.size());
    for (const auto& obs : observations) epochs.push_back(obs.epoch_j2000_s);
    return propagate_epochs(satellite, state, epochs, options);
}

// Runs the same residual code as the solver, for one parameter set, but rebuilds the rotations on
// each call. Parameters are checked first so that bad ones fail before any rotation is computed.
// Needs at least one observation.
std::expected<std::vector<double>, OrbitFitError> residual_vector_for_params(
    GnssSatelliteId satellite, std::span<const double> params, std::span<const OrbitObservation> observations,
    const OrbitFitOptions& options) {
    if (auto ok = check_params(params, satellite); !ok) return std::unexpected(std::move(ok.error()));
    auto arc = prepare_arc(satellite, observations);
    if (!arc) return std::unexpected(std::move(arc.error()));
    std::vector<double> out(3 * observations.size());
    if (auto ok = residuals_into(satellite, params, *arc, options, out); !ok) return std::unexpected(std::move(ok.error()));
    return out;
}

// Expects observations already sorted by validate_observations, since the first one defines the
// epoch of the solved state.
std::expected<ArcFit, OrbitFitError> fit_one_observation_arc(GnssSatelliteId satellite,
                                                             std::span<const OrbitObservation> observations,
                                                             const OrbitFitOptions& options,
                                                             const std::optional<CartesianState>& seed_in) {
    if (observations.size() < 2)
        return std::unexpected(OrbitFitError::too_few_samples(observations.size(), 2, satellite));
    auto seed = seed_state(satellite, observations, options, seed_in);
    if (!seed) return std::unexpected(std::move(seed.error()));
    const auto norm3 = [](const Vec3& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); };
    // Position and velocity differ by orders of magnitude in these units, so each group is divided
    // by its seed norm, which brings the unknowns close to one. The floor of 1.0 prevents division
    // by zero or a tiny norm.
    const double sr = std::max(norm3(seed->position_km), 1.0);
    const double sv = std::max(norm3(seed->velocity_km_s), 1.0);
    const std::array<double, 6> scales{sr, sr, sr, sv, sv, sv};

    auto arc = prepare_arc(satellite, observations);
    if (!arc) return std::unexpected(std::move(arc.error()));
    const std::size_t n = observations.size();
    const std::size_t m = 3 * n;

    const std::array<double, 6> seed_params{seed->position_km[0],   seed->position_km[1],   seed->position_km[2],
                                            seed->velocity_km_s[0], seed->velocity_km_s[1], seed->velocity_km_s[2]};
    std::vector<double> seed_residual(m);
    // Evaluating the seed before the solver runs reports a seed that cannot be propagated with its
    // own error, and supplies the RMS from before the fit.
    if (auto ok = residuals_into(satellite, seed_params, *arc, options, seed_residual); !ok)
        return std::unexpected(std::move(ok.error()));
    double seed_sum = 0.0;
    for (double r : seed_residual) seed_sum += (1000.0 * r) * (1000.0 * r);

    // The solver's callback can return only numbers, so the real error is kept here while NaN
    // residuals tell the solver that the trial failed. It may stay filled after a fit that
    // recovers, so it is read only when the solve fails.
    std::optional<OrbitFitError> error_slot;
    const PreparedArc& prepared = *arc;
    auto residual_fn = [&](std::span<const double> x) -> std::vector<double> {
        std::array<double, 6> physical;
        for (std::size_t k = 0; k < 6; ++k) physical[k] = x[k] * scales[k];
        std::vector<double> out(m);
        if (auto ok = residuals_into(satellite, physical, prepared, options, out); !ok) {
            error_slot = std::move(ok.error());
            std::fill(out.begin(), out.end(), std::numeric_limits<double>::quiet_NaN());
        }
        return out;
    };
    std::vector<double> x0(6);
    for (std::size_t k = 0; k < 6; ++k) x0[k] = seed_params[k] / scales[k];
    const std::vector<double> weights(m, 1.0);
    // Lower bounds for the finite-difference steps, 1 m in position and 1 mm/s in velocity,
    // expressed in scaled units. With sr = 26560 the position step is about 3.8e-8.
    std::vector<double> min_steps{0.001 / sr, 0.001 / sr, 0.001 / sr, 1e-6 / sv, 1e-6 / sv, 1e-6 / sv};
    const auto problem =
        ls::LeastSquaresProblem::with_weights_and_fd_min_steps(residual_fn, std::move(x0), weights, std::move(min_steps));
    auto report = ls::solve_trf_with(problem, ls::LeastSquaresOptions{options.gtol, options.ftol, options.xtol, options.max_nfev},
                                     options.portable_arithmetic);
    if (!report) {
        // Tested ahead of the saved error, so a singular Jacobian is reported as a geometry
        // problem even if some trial state also failed.
        if (report.error().kind == ls::SolveError::Kind::SingularJacobian) {
            OrbitFitError e = OrbitFitError::make(OrbitFitError::Kind::RankDeficientGeometry, satellite);
            e.geometry = quality::GeometryQuality{0, kInf, kInf, static_cast<std::int32_t>(m) - 6,
                                                  quality::ObservabilityTier::RankDeficient, false, false};
            return std::unexpected(e);
        }
        // The stored cause says more than the solver's general failure, so it takes precedence.
        if (error_slot) return std::unexpected(std::move(*error_slot));
        return std::unexpected(OrbitFitError::least_squares_failed(report.error(), satellite));
    }
    if (report->status == 3) {
        OrbitFitError e = OrbitFitError::make(OrbitFitError::Kind::NotConverged, satellite);
        e.iterations = report->iterations;
        return std::unexpected(e);
    }
    ls::Matrix j = report->jacobian;
    // The solver differentiated with respect to x = p / scale. By the chain rule, dividing each
    // column by its scale gives derivatives per km and per km/s.
    for (std::size_t c = 0; c < j.cols && c < 6; ++c)
        for (std::size_t r = 0; r < j.rows; ++r) j(r, c) = j(r, c) / scales[c];
    const quality::GeometryQuality geometry = classify_fit_geometry(j, options);
    if (geometry.rank < 6) {
        OrbitFitError e = OrbitFitError::make(OrbitFitError::Kind::RankDeficientGeometry, satellite);
        e.geometry = geometry;
        return std::unexpected(e);
    }
    OrbitFitCovariance covariance;
    // With two observations there are six residuals for six unknowns, which leaves nothing to
    // estimate the noise from, so the matrix is not filled in.
    if (m > 6) {
        auto cov = ls::covariance_from_jacobian(j, report->cost);
        if (!cov) return std::unexpected(OrbitFitError::least_squares_failed(cov.error(), satellite));
        std::array<double, 36> rows{};
        // Stored row by row: row 2, column 3 lands at index 15.
        for (std::size_t r = 0; r < 6; ++r)
            for (std::size_t c = 0; c < 6; ++c) rows[r * 6 + c] = (*cov)(r, c);
        covariance.matrix = rows;
    }
    const auto& x = report->solution;
    const CartesianState initial{observations.front().epoch_j2000_s,
                                 {x[0] * sr, x[1] * sr, x[2] * sr},
                                 {x[3] * sv, x[4] * sv, x[5] * sv}};
    // Propagated once more from the solution because the RTN axes need the velocity at each epoch,
    // which the residual vector does not contain.
    auto states = propagate_epochs(satellite, initial, prepared.epochs, options);
    if (!states) return std::unexpected(std::move(states.error()));
    std::vector<RtnResidual> rows;
    rows.reserve(n);
    for (std::size_t i = 0; i < n && i < states->size(); ++i) {
        auto row = rtn_residual(satellite, (*states)[i], prepared.observations[i], prepared.gcrs_to_itrs[i]);
        if (!row) return std::unexpected(std::move(row.error()));
        rows.push_back(*row);
    }
    OrbitFitSolution solution;
    solution.initial_state = initial;
    solution.covariance = covariance;
    // Divided by the number of observations, not components, as in ledger_rms_3d_m, so both
    // figures compare directly. Seed misses of 3 m and 4 m give sqrt(25 / 2), about 3.54 m.
    solution.seed_rms_3d_m = std::sqrt(seed_sum / static_cast<double>(n));
    solution.fit_rms_3d_m = ledger_rms_3d_m(rows);
    solution.iterations = report->iterations;
    solution.geometry_quality = geometry;
    solution.satellite = satellite;
    return ArcFit{std::move(solution), std::move(rows)};
}

}  // namespace veldrian_core::orbit_determination
