/*
 * Predicts what a receiver antenna should measure from each satellite, and builds the matching
 * design rows and measurement covariance. The nominal state is first carried over the lever arm to
 * the antenna, and each satellite is evaluated once into a TightSatellite by one of two paths,
 * emission epoch or receive epoch. The predictions then combine those stored satellites with an
 * antenna state and receiver clock, without asking the ephemeris source again. Satellite failures
 * travel as ObservablesError and become FusionError through map_observables_error. Satellites,
 * observations and predictions are tied together by order alone, so that order must be kept
 * throughout.
 */
#include "fusion/tight_model.hpp"

#include <cmath>

#include "inertial/state.hpp"
#include "observables/predict.hpp"
#include "fusion/clock_source.hpp"
#include "ppp/velocity.hpp"
#include "spp/sat_model.hpp"
#include "spp/ut1_tracked.hpp"

namespace veldrian_core::fusion::tight {

namespace {

namespace obs = observables;
using inertial::state::mat3_mul;
using inertial::state::mat3_vec;
using obs::ObservablesError;
using state::FusionError;
using state::fusion_invalid;
using state::fusion_nominal;

Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// The result points into e, so it is valid only while e lives. It is null for every error other
// than an ephemeris error that wraps a UT1 coverage refusal.
const astro::time::DegradeReason* ut1_refusal(const ObservablesError& e) {
    if (const auto* eph = std::get_if<obs::observables_error::Ephemeris>(&e.value)) {
        if (const auto* refused = eph->error.get_if<error::Ut1OutsideCoverage>()) return &refused->reason;
    }
    return nullptr;
}

ObservablesError no_ephemeris() { return ObservablesError{obs::observables_error::NoEphemeris{}}; }

// The code through the single-point satellite model over the adapter: the
// emission epoch from the pseudorange corrected by the satellite clock read
// there, position, clock and group delay at that epoch, the relativistic
// term when the source gives one. The model runs with the Sagnac range term
// (the position stays unrotated); without `sagnac` that term is taken off
// again, so no Earth-rotation treatment remains.
ObservablesResult light_time_code(const obs::ObservableEphemerisSource& source, id::GnssSatelliteId sat,
                                  const Vec3& antenna, bool sagnac, double t_rx, double pseudorange_m) {
    const ObservableClockSource adapter(source);
    const spp::source::Ut1Tracked tracked(adapter);
    spp::SolveInputs inputs;
    inputs.t_rx_j2000_s = t_rx;
    // Both media corrections are off because the caller's modelled delays are added later in
    // tight_predictions_from; enabling them here could count them twice.
    inputs.corrections.ionosphere = false;
    inputs.corrections.troposphere = false;
    const spp::SatModelContext context{&tracked, &inputs, nullptr, nullptr, spp::RecipeBytes{1, 0, 0}, {}};
    const auto evaluated = spp::sat_model_checked_with_memos(context, sat, antenna, spp::IonosphereChoice{}, nullptr,
                                                             nullptr, 0.0, pseudorange_m);
    // The refusal is read before the model result, so that missing UT1 coverage keeps its reason
    // and is not reduced to a plain missing ephemeris.
    if (tracked.refusal()) {
        return std::unexpected(ObservablesError{obs::observables_error::Ephemeris{
            error::Error(error::Ut1OutsideCoverage{*tracked.refusal()})}});
    }
    const auto* model = std::get_if<spp::SatModel>(&evaluated);
    if (!model) return std::unexpected(no_ephemeris());
    TightSatellite out;
    out.code_position_ecef_m = model->satellite_position_m;
    // Clock as a range: 1e-4 s becomes 29979.2458 m, which the code prediction later subtracts.
    out.code_clock_m = kSpeedOfLightMps * model->satellite_clock_s;
    out.code_sagnac = sagnac;
    return out;
}

// The range rate's satellite: unrotated, at the emission epoch the
// pseudorange implies, with its velocity.
std::expected<void, ObservablesError> light_time_rate(const obs::ObservableEphemerisSource& source,
                                                      id::GnssSatelliteId sat, const Vec3& antenna, bool sagnac,
                                                      double t_rx, double pseudorange_m, TightSatellite& out) {
    // The epoch comes from the measured pseudorange, so it has to be solved first and then passed
    // to the state lookup. Nothing is written to out until both steps have succeeded.
    const auto te = obs::pseudorange_transmit_epoch_j2000_s(source, sat, t_rx, pseudorange_m);
    if (!te) return std::unexpected(te.error());
    const auto s = obs::pseudorange_transmit_satellite_state(source, sat, antenna, sagnac, t_rx, *te);
    if (!s) return std::unexpected(s.error());
    out.rate_position_ecef_m = s->sat_pos_ecef_m;
    out.rate_velocity_ecef_mps = s->sat_velocity_m_s;
    return {};
}

// The satellite at the receive epoch, travel time zero.
ObservablesResult receive_epoch_satellite(const obs::ObservableEphemerisSource& source, id::GnssSatelliteId sat,
                                          const Vec3& antenna, bool sagnac, double t_rx) {
    const auto s = obs::transmit_time_satellite_state(source, sat, antenna, false, sagnac, t_rx);
    if (!s) return std::unexpected(s.error());
    // A state without a clock cannot predict a code, so it is refused even though its position is
    // usable.
    if (!s->sat_clock_s) return std::unexpected(no_ephemeris());
    double clock_s = *s->sat_clock_s;
    const double t_tx = s->transmit_time_j2000_s;
    const auto relativity = source.clock_relativity_s(sat, t_tx);
    // Unavailable is a failure, whereas a kind that is neither Unavailable nor Term leaves the
    // clock as it is. With a clock of 1e-4 s, a term of 2e-8 s and a group delay of 5e-9 s, the
    // result is 1.00015e-4 s, or about 29983.74 m.
    if (relativity.kind == sp3::interp::ClockRelativity::Kind::Unavailable) return std::unexpected(no_ephemeris());
    if (relativity.kind == sp3::interp::ClockRelativity::Kind::Term) clock_s = clock_s + relativity.term_s;
    if (const auto gd = source.single_frequency_group_delay_s(sat, t_tx)) clock_s = clock_s - *gd;
    TightSatellite out;
    out.code_position_ecef_m = s->sat_pos_ecef_m;
    out.code_clock_m = kSpeedOfLightMps * clock_s;
    // Keeps tight_code_prediction from adding the Sagnac range term to a receive-epoch satellite.
    out.code_sagnac = false;
    out.rate_position_ecef_m = s->sat_pos_ecef_m;
    out.rate_velocity_ecef_mps = s->sat_velocity_m_s;
    return out;
}

}  // namespace

// Here l is the lever arm and w the body rate, both in body axes, and m turns IMU axes into body
// axes. For l = (1, 0, 0) m and w = (0, 0, 0.1) rad/s, w x l is (0, 0.1, 0) m/s before the
// attitude rotates it into ECEF.
AntennaKinematics antenna_kinematics(const state::NavState& nominal, const Vec3& l, const Vec3& w, const Mat3& m) {
    const Mat3& c = nominal.attitude_body_to_ecef;
    const Vec3 arm = mat3_vec(c, l);
    const Vec3 arm_velocity = mat3_vec(c, cross(w, l));
    // The matrix form of the cross product: skew_l times x equals l x x.
    const Mat3 skew_l{{{0.0, -l[2], l[1]}, {l[2], 0.0, -l[0]}, {-l[1], l[0], 0.0}}};
    AntennaKinematics k;
    for (std::size_t i = 0; i < 3; ++i) {
        k.antenna_position_ecef_m[i] = nominal.position_ecef_m[i] + arm[i];
        k.antenna_velocity_ecef_mps[i] = nominal.velocity_ecef_mps[i] + arm_velocity[i];
    }
    k.lever_arm_ecef_m = arm;
    k.lever_arm_velocity_ecef_mps = arm_velocity;
    k.antenna_velocity_gyro_jacobian = mat3_mul(mat3_mul(c, skew_l), m);
    return k;
}

ObservablesResult tight_satellite(const obs::ObservableEphemerisSource& source, const TightGnssObservation& o,
                                  const Vec3& antenna, bool light_time, bool sagnac, double t_rx) {
    if (!light_time) return receive_epoch_satellite(source, o.satellite_id, antenna, sagnac, t_rx);
    auto out = light_time_code(source, o.satellite_id, antenna, sagnac, t_rx, o.pseudorange_m);
    // The rate lookup is skipped when no range rate was measured, which leaves the rate fields
    // empty on this path.
    if (!out || !o.range_rate) return out;
    if (auto ok = light_time_rate(source, o.satellite_id, antenna, sagnac, t_rx, o.pseudorange_m, *out); !ok) {
        return std::unexpected(ok.error());
    }
    return out;
}

std::expected<TightSatelliteCodePrediction, ObservablesError> tight_code_prediction(const TightSatellite& s,
                                                                                    const Vec3& rx) {
    const Vec3& p = s.code_position_ecef_m;
    const Vec3 d{p[0] - rx[0], p[1] - rx[1], p[2] - rx[2]};
    const double r2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    const double rho = std::sqrt(r2);
    const Vec3 u{d[0] / rho, d[1] / rho, d[2] / rho};
    // The division above may already have produced NaN when the antenna and satellite coincide;
    // this test catches that before u is used. The negated comparison also refuses a NaN r2.
    if (!(r2 > 0.0) || !std::isfinite(rho) || !inertial::all_finite(u)) {
        return std::unexpected(ObservablesError{
            obs::observables_error::InvalidInput{"receiver_ecef_m", validate::FieldErrorKind::OutOfRange}});
    }
    double range = rho;
    // The term is signed. With the antenna at (6378137, 0, 0) m and the satellite at (0, 26560000,
    // 0) m it is about -41.2 m: the satellite lies to the east, and Earth's rotation carries the
    // antenna towards it.
    if (s.code_sagnac) range = rho + kSagnacRateFactor * (rx[1] * p[0] - rx[0] * p[1]);
    return TightSatelliteCodePrediction{range - s.code_clock_m, u};
}

FusionResult<std::pair<Vec3, double>> tight_range_rate_prediction(const TightSatellite& s,
                                                                  const TightGnssObservation& o,
                                                                  const AntennaKinematics& a, double drift,
                                                                  bool sagnac) {
    // Both optionals and o.range_rate are read without a test. Call this only for an observation
    // with a range rate, using the satellite that tight_satellite evaluated for that same
    // observation.
    const Vec3& ps = *s.rate_position_ecef_m;
    const Vec3& vs = *s.rate_velocity_ecef_mps;
    const auto rate = ppp::predict_range_rate_m_s(ppp::KinematicPoint{ps, vs, o.range_rate->satellite_clock_drift_m_s},
                                                  ppp::KinematicPoint{a.antenna_position_ecef_m,
                                                                      a.antenna_velocity_ecef_mps, drift});
    if (!rate) return fusion_invalid("range_rate", "line of sight must be nonzero");
    double predicted = rate->range_rate_m_s;
    if (sagnac) {
        const Vec3& pa = a.antenna_position_ecef_m;
        const Vec3& va = a.antenna_velocity_ecef_mps;
        // The time derivative of the Sagnac range term in tight_code_prediction by the product
        // rule, so both satellite and antenna velocity contribute. Keep the two expressions in
        // step.
        predicted += kSagnacRateFactor * (pa[1] * vs[0] + ps[0] * va[1] - pa[0] * vs[1] - ps[1] * va[0]);
    }
    return std::pair{rate->line_of_sight, predicted};
}

FusionError map_observables_error(const ObservablesError& e) {
    namespace oe = obs::observables_error;
    if (std::holds_alternative<oe::InvalidInput>(e.value)) {
        return FusionError::invalid_input("observable_state", "must be finite and in range");
    }
    if (std::holds_alternative<oe::NoEphemeris>(e.value)) {
        return FusionError::invalid_input("ephemeris", "no usable satellite state");
    }
    // Must come before the general ephemeris case below: a UT1 refusal is itself an Ephemeris
    // error and would lose its reason there.
    if (const auto* reason = ut1_refusal(e)) return FusionError::ut1_outside_coverage(*reason);
    if (std::holds_alternative<oe::Ephemeris>(e.value)) {
        return FusionError::invalid_input("ephemeris", "satellite state failed");
    }
    return FusionError::invalid_input("media", "correction failed");
}

// Columns 0 to 2 hold position and 6 to 8 attitude. Moving the antenna one metre along u shortens
// the range by one metre, yet the row holds +u, so position errors carry the opposite sign to the
// clock error with its +1. Carrier phase has the same geometry and clock dependence.
Vector pseudorange_design_row(std::size_t length, std::size_t clock_column, const Vec3& u, const Vec3& l) {
    Vector row(length, 0.0);
    const Vec3 lu = cross(l, u);
    for (std::size_t i = 0; i < 3; ++i) {
        row[i] = u[i];
        // From u . (psi x l) = psi . (l x u) for a small rotation psi. With l = (0, 0, 1) and u =
        // (1, 0, 0) the result is (0, 1, 0): turning about y swings the arm towards the satellite.
        row[6 + i] = lu[i];
    }
    row[clock_column] = 1.0;
    return row;
}

// Columns 3 to 5 hold velocity, 6 to 8 attitude and 12 to 14 the gyro terms, so length must be at
// least 15 and drift_column must lie within it.
Vector range_rate_design_row(std::size_t length, std::size_t drift_column, const Vec3& u, const Vec3& v,
                             const Mat3& j) {
    Vector row(length, 0.0);
    const Vec3 vu = cross(v, u);
    for (std::size_t k = 0; k < 3; ++k) {
        row[3 + k] = u[k];
        row[6 + k] = vu[k];
        // The lever arm velocity C (w x l) equals -C [l x] w, which gives the minus sign; j
        // already contains C [l x] M, and u is dotted with its column k.
        row[12 + k] = -(u[0] * j[0][k] + u[1] * j[1][k] + u[2] * j[2][k]);
    }
    row[drift_column] = 1.0;
    return row;
}

// Takes variances, not sigmas, in the same order as the predictions: {4, 0.25} gives a 2 x 2
// matrix with those on the diagonal. Zero is refused as well as negative values.
FusionResult<Matrix> diagonal_covariance(const Vector& variances) {
    if (variances.empty()) return fusion_invalid("measurement_covariance", "must not be empty");
    const std::size_t m = variances.size();
    Matrix r(m, Vector(m, 0.0));
    for (std::size_t i = 0; i < m; ++i) {
        if (!std::isfinite(variances[i])) return fusion_nominal();
        if (!(variances[i] > 0.0)) return fusion_invalid("measurement_variance", "must be positive");
        r[i][i] = variances[i];
    }
    return r;
}

// Needs at least as many observations as satellites, with sats[i] evaluated from observations[i].
// The output has no gaps for absent measurements, so rows and variances must be built with the
// same presence tests.
FusionResult<Vector> tight_predictions_from(const TightGnssEpoch& epoch, const std::vector<TightSatellite>& sats,
                                            const AntennaKinematics& a, double b, double d, bool sagnac) {
    Vector out;
    out.reserve(3 * sats.size());
    for (std::size_t i = 0; i < sats.size(); ++i) {
        const auto& o = epoch.observations[i];
        const auto code = tight_code_prediction(sats[i], a.antenna_position_ecef_m);
        if (!code) return std::unexpected(map_observables_error(code.error()));
        out.push_back(b + code->predicted_code_m + o.ionosphere_delay_m + o.troposphere_delay_m);
        if (o.carrier_phase) {
            // The ionosphere delays the code but advances the phase, hence the minus sign. With b
            // = 100, code 20000000, ionosphere 5, troposphere 3 and ambiguity 0.2, all in metres,
            // the code entry is 20000108 and the carrier entry 20000098.2.
            out.push_back(b + code->predicted_code_m - o.ionosphere_delay_m + o.troposphere_delay_m +
                          o.carrier_phase->float_ambiguity_m);
        }
        if (o.range_rate) {
            const auto rate = tight_range_rate_prediction(sats[i], o, a, d, sagnac);
            if (!rate) return std::unexpected(rate.error());
            out.push_back(rate->second);
        }
    }
    // One check at the end covers non-finite clock, delay, ambiguity and rate inputs, since each
    // would show up in an entry.
    if (!state::all_finite(out)) return fusion_nominal();
    return out;
}

}  // namespace veldrian_core::fusion::tight
