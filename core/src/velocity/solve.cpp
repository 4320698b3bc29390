/*
 * Estimates receiver velocity and clock drift from range-rate or Doppler observations by linear
 * least squares with equal weights. Both entry points run check_inputs, then build_rows, then
 * solve_rows, and stop at the first error. build_rows reduces each observation to four
 * coefficients and one measured value in m/s, and solve_rows fits the four unknowns and derives
 * residuals and covariance. Satellites without usable geometry are dropped along the way, so the
 * solution lists those it really used. The two entry points differ in whether satellites are
 * placed by prediction or by their pseudoranges.
 */
#include "velocity/solve.hpp"

#include <cmath>
#include <set>

#include "astro/math/linear.hpp"
#include "observables/predict.hpp"

namespace veldrian_core::velocity {

namespace {

bool finite3(const Vec3& v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

std::unexpected<VelocityError> fail(VelocityError::Variant v) { return std::unexpected(VelocityError{std::move(v)}); }

std::unexpected<VelocityError> bad_row() { return fail(velocity_error::InvalidInput{"velocity row", "out of range"}); }
std::unexpected<VelocityError> bad_solution() {
    return fail(velocity_error::InvalidInput{"velocity solution", "out of range"});
}

// Returns nothing when the input is usable. The checks run in a fixed order, so a list holding
// both a duplicate and a non-finite value reports the duplicate.
std::optional<VelocityError> check_inputs(const std::vector<VelocityObservation>& observations, const Vec3& receiver,
                                          double t_rx) {
    if (observations.empty()) return VelocityError{velocity_error::NoObservations{}};
    if (!finite3(receiver) || !std::isfinite(t_rx)) return VelocityError{velocity_error::InvalidReceiverState{}};
    std::set<GnssSatelliteId> seen;
    for (const auto& o : observations) {
        // A repeated satellite would raise the row count without adding a new direction, so it
        // could satisfy the minimum of four while the geometry stays deficient.
        if (!seen.insert(o.satellite).second) return VelocityError{velocity_error::DuplicateObservation{o.satellite}};
    }
    // The carrier frequency is not looked at here; build_rows checks it, and then just for Doppler
    // input.
    for (const auto& o : observations) {
        if (!std::isfinite(o.value) || !std::isfinite(o.sat_clock_drift_s_s)) {
            return VelocityError{velocity_error::InvalidObservation{o.satellite}};
        }
    }
    return std::nullopt;
}

}  // namespace

std::string_view VelocityError::kind() const {
    // Indexed by the variant's active alternative, so these names must stay in the same order as
    // the alternatives.
    static constexpr std::string_view kKinds[] = {
        "no_observations",   "too_few_satellites", "singular_geometry",   "duplicate_observation",
        "invalid_carrier",   "invalid_input",      "invalid_observation", "invalid_receiver_state",
    };
    return kKinds[value.index()];
}

std::string VelocityError::message() const {
    using namespace velocity_error;
    // The last branch takes whatever type the others do not name. A new error type needs its own
    // branch, or it would be reported as an invalid receiver state.
    return std::visit(
        [](const auto& e) -> std::string {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, NoObservations>) return "no observations";
            else if constexpr (std::is_same_v<T, TooFewSatellites>)
                return "too few satellites: " + std::to_string(e.used) + ", required " + std::to_string(e.required);
            else if constexpr (std::is_same_v<T, SingularGeometry>) return "singular geometry";
            else if constexpr (std::is_same_v<T, DuplicateObservation>)
                return "duplicate observation for " + e.satellite.token();
            else if constexpr (std::is_same_v<T, InvalidCarrier>) return "invalid carrier for " + e.satellite.token();
            else if constexpr (std::is_same_v<T, InvalidInput>)
                return "invalid velocity input " + std::string(e.field) + ": " + std::string(e.reason);
            else if constexpr (std::is_same_v<T, InvalidObservation>)
                return "invalid observation for " + e.satellite.token();
            else return "invalid receiver state";
        },
        value);
}

namespace {

// What one satellite contributes to its row: e is the unit line of sight, w the part of the range
// rate that does not depend on the unknowns, and h the coefficients of the three velocity
// components and the clock term.
struct RowGeometry {
    Vec3 e{};
    double w = 0.0;
    std::array<double, 4> h{};
};

// The satellite at the transmit epoch its pseudorange implies; none drops
// the observation.
std::optional<RowGeometry> placed_geometry(const observables::ObservableEphemerisSource& source,
                                           GnssSatelliteId satellite, double pseudorange_m, const Vec3& receiver,
                                           bool sagnac, double t_rx) {
    // The transmit epoch comes first because both the position and the velocity below are taken
    // for it. A failure in any of the three lookups drops the satellite without ending the solve.
    auto t_tx = observables::pseudorange_transmit_epoch_j2000_s(source, satellite, t_rx, pseudorange_m);
    if (!t_tx) return std::nullopt;
    auto placed = observables::pseudorange_placed_state(source, satellite, receiver, sagnac, t_rx, *t_tx);
    if (!placed) return std::nullopt;
    auto v = observables::satellite_velocity_selected(source, satellite, *t_tx, t_rx);
    if (!v) return std::nullopt;
    const Vec3& e = placed->los_unit;
    RowGeometry g;
    g.e = e;
    // Projects the satellite velocity onto the line of sight. The receiver's own motion enters
    // with the opposite sign through h.
    g.w = (*v)[0] * e[0] + (*v)[1] * e[1] + (*v)[2] * e[2];
    if (sagnac) {
        const Vec3& s = placed->position_ecef_m;
        // This and the next lines are the time derivative of k * (sx * ry - sy * rx), with k =
        // kOmegaOverC_per_m, s the satellite and r the receiver. The satellite velocity part is
        // known and joins w; the receiver velocity part multiplies unknowns and goes into h. The z
        // axis has no such term.
        g.w += kOmegaOverC_per_m * ((*v)[0] * receiver[1] - (*v)[1] * receiver[0]);
        g.h = {-e[0] - kOmegaOverC_per_m * s[1], -e[1] + kOmegaOverC_per_m * s[0], -e[2], 1.0};
    } else {
        // The final 1.0 makes the fourth unknown a clock drift in m/s, the same unit as the
        // velocities, until solve_rows converts it.
        g.h = {-e[0], -e[1], -e[2], 1.0};
    }
    return g;
}

}  // namespace

// A non-null pseudorange map selects placed_geometry; null selects the prediction model.
// Satellites without geometry are skipped, whereas bad numbers end the whole build with an error.
// The result may hold fewer than four rows, or none; solve_rows tests for that.
std::expected<std::vector<VelocityRow>, VelocityError> build_rows(
    const observables::ObservableEphemerisSource& source, const std::vector<VelocityObservation>& observations,
    const Vec3& receiver, const VelocitySolveOptions& options, const PseudorangeMap* pseudoranges, double t_rx) {
    std::vector<VelocityRow> rows;
    rows.reserve(observations.size());
    // The receiver frame is the same for every satellite.
    const auto frame = pseudoranges ? std::expected<observables::ReceiverFrame, observables::ObservablesError>()
                                    : observables::topocentric_receiver(receiver);
    const observables::ObservableOptions predict_options{1575.42e6, options.light_time, options.sagnac};
    for (const auto& o : observations) {
        double observed = o.value;
        if (options.observable == VelocityObservable::Doppler) {
            // This runs before the geometry lookup, so a bad carrier fails the solve even for a
            // satellite that would have been skipped.
            if (!std::isfinite(o.carrier_hz) || !(o.carrier_hz > 0.0)) {
                return fail(velocity_error::InvalidCarrier{o.satellite});
            }
            if (!std::isfinite(o.value)) return fail(velocity_error::InvalidObservation{o.satellite});
            // A positive Doppler shift means a shrinking range, hence the minus sign: +1000 Hz on
            // a 1.5e9 Hz carrier becomes about -199.9 m/s.
            observed = (o.value * (-kSpeedOfLight_m_s)) / o.carrier_hz;
            // Finite inputs can still overflow here, for instance with a very small carrier.
            if (!std::isfinite(observed)) return fail(velocity_error::InvalidObservation{o.satellite});
        }
        std::optional<RowGeometry> g;
        if (pseudoranges) {
            const auto found = pseudoranges->find(o.satellite);
            // An observation without a pseudorange is left out, not treated as an error.
            if (found == pseudoranges->end()) continue;
            g = placed_geometry(source, o.satellite, found->second, receiver, options.sagnac, t_rx);
        } else {
            auto predicted =
                observables::predict_core_with_frame(source, o.satellite, frame, receiver, predict_options, t_rx);
            if (predicted) {
                const Vec3 e = predicted->first.los_unit;
                // The predicted range rate takes the place of w, so both paths feed the same row
                // formula below.
                g = RowGeometry{e, predicted->first.range_rate_m_s, {-e[0], -e[1], -e[2], 1.0}};
            }
        }
        if (!g) continue;
        if (!finite3(g->e) || !std::isfinite(g->w)) return bad_row();
        // The model is observed = w - e.v + c * receiver drift - c * satellite drift, without the
        // Sagnac part of h. Moving the known terms to the left gives y = h.x, which is why w is
        // subtracted and the satellite drift added.
        const double y = (observed - g->w) + o.sat_clock_drift_s_s * kSpeedOfLight_m_s;
        if (!std::isfinite(y)) return bad_row();
        rows.push_back(VelocityRow{g->h, y, o.satellite});
    }
    return rows;
}

std::expected<VelocitySolution, VelocityError> solve_rows(const std::vector<VelocityRow>& rows) {
    // Four unknowns need at least four rows. Enough rows can still be singular, which the
    // inversion reports separately.
    if (rows.size() < 4) return fail(velocity_error::TooFewSatellites{rows.size(), 4});
    astro::math::linear::Mat4 n{};
    std::array<double, 4> b{};
    for (const auto& r : rows) {
        for (std::size_t i = 0; i < 4; ++i) {
            // Accumulates the normal equations, n as the sum of h * h^T and b as the sum of h * y,
            // so memory for the fit does not grow with the number of rows.
            for (std::size_t j = 0; j < 4; ++j) n[i][j] += r.h[i] * r.h[j];
            b[i] += r.h[i] * r.y;
        }
    }
    auto q = astro::math::linear::invert_4x4_cofactor(n);
    if (!q) return fail(velocity_error::SingularGeometry{});
    std::array<double, 4> x{};
    for (std::size_t i = 0; i < 4; ++i) {
        double s = 0.0;
        for (std::size_t j = 0; j < 4; ++j) s += (*q)[i][j] * b[j];
        x[i] = s;
    }
    // Stops before residuals and covariance are built from an unusable solution.
    for (double v : x) {
        if (!std::isfinite(v)) return bad_solution();
    }
    VelocitySolution out;
    out.residuals.reserve(rows.size());
    out.used_sats.reserve(rows.size());
    for (const auto& r : rows) {
        const double fit = x[0] * r.h[0] + x[1] * r.h[1] + x[2] * r.h[2] + x[3] * r.h[3];
        // Residuals are measured minus fitted, in m/s and in row order, matching used_sats entry
        // for entry. With exactly four rows the fit is exact, so they show rounding and say
        // nothing about quality.
        out.residuals.emplace_back(r.satellite, r.y - fit);
        out.used_sats.push_back(r.satellite);
    }
    out.velocity_m_s = {x[0], x[1], x[2]};
    // Converts the clock term from m/s to seconds per second; 3 m/s is about 1e-8.
    out.clock_drift_s_s = x[3] / kSpeedOfLight_m_s;
    out.speed_m_s = std::sqrt((x[0] * x[0] + x[1] * x[1]) + x[2] * x[2]);
    for (std::size_t i = 0; i < 4; ++i) {
        // The inverse normal matrix is stored row by row as it is, which is the covariance for
        // unit variance in y. It is not scaled by the residuals.
        for (std::size_t j = 0; j < 4; ++j) out.covariance[i * 4 + j] = (*q)[i][j];
    }
    // The clock unknown changed unit, so its covariances must follow. Entries 12 to 14 and 3, 7,
    // 11 pair it with a velocity and are scaled once; entry 15 pairs it with itself and is scaled
    // twice.
    for (std::size_t k = 0; k < 3; ++k) {
        out.covariance[3 * 4 + k] *= kInverseC_s_m;
        out.covariance[k * 4 + 3] *= kInverseC_s_m;
    }
    out.covariance[15] = out.covariance[15] * kInverseC_s_m * kInverseC_s_m;
    // The components of x are known to be finite, but their squares can still overflow in the
    // speed, and residuals or covariances can as well, so the derived results are tested again.
    bool finite = std::isfinite(out.speed_m_s) && std::isfinite(out.clock_drift_s_s);
    for (double c : out.covariance) finite = finite && std::isfinite(c);
    for (const auto& [sat, r] : out.residuals) finite = finite && std::isfinite(r);
    if (!finite) return bad_solution();
    return out;
}

std::expected<VelocitySolution, VelocityError> solve(const observables::ObservableEphemerisSource& source,
                                                     const std::vector<VelocityObservation>& observations,
                                                     const Vec3& receiver, const VelocitySolveOptions& options,
                                                     double t_rx) {
    // Must come first: build_rows does not test for duplicates or for a non-finite receiver state
    // itself.
    if (auto bad = check_inputs(observations, receiver, t_rx)) return std::unexpected(std::move(*bad));
    auto rows = build_rows(source, observations, receiver, options, nullptr, t_rx);
    if (!rows) return std::unexpected(std::move(rows.error()));
    return solve_rows(*rows);
}

std::expected<VelocitySolution, VelocityError> solve_placed(const observables::ObservableEphemerisSource& source,
                                                            const std::vector<VelocityObservation>& observations,
                                                            const Vec3& receiver, const VelocitySolveOptions& options,
                                                            const PseudorangeMap& pseudoranges, double t_rx) {
    if (auto bad = check_inputs(observations, receiver, t_rx)) return std::unexpected(std::move(*bad));
    // With light_time off the map is passed as null, so the pseudoranges are ignored and the
    // result is the one solve gives.
    auto rows = build_rows(source, observations, receiver, options, options.light_time ? &pseudoranges : nullptr, t_rx);
    if (!rows) return std::unexpected(std::move(rows.error()));
    return solve_rows(*rows);
}

}  // namespace veldrian_core::velocity
