/*
 * Computes Earth-fixed positions and clock offsets from orbital elements and answers satellite
 * lookups with them. A source comes from make, which sorts and checks the orbits once; the lookups
 * then only read them. Both state interfaces go through state_at_j2000_s, which finds the orbit
 * and propagates it, and they differ in how they report an unlisted satellite: an empty optional
 * or a NoEphemeris error.
 */
#include "scenario/kepler_source.hpp"
#include "algorithm/stable.hpp"

#include <algorithm>
#include <cmath>

namespace veldrian_core::scenario {

std::pair<double, std::array<double, 3>> propagate_kepler(const SyntheticKeplerOrbit& o, double t) {
    const double dt = t - o.epoch_j2000_s;
    const double a = o.semi_major_axis_m;
    const double e = o.eccentricity;
    // Mean motion in rad/s by Kepler's third law: a semi-major axis of 26,560,000 m gives about
    // 1.459e-4, a period near 43,080 s.
    const double n = std::sqrt(kKeplerGm_m3_s2 / (a * a * a));
    const double m = o.mean_anomaly_rad + n * dt;
    // Newton's method solves ea - e * sin(ea) = m, starting from m. The divisor 1 - e * cos(ea)
    // stays positive because a checked orbit has e below 1.
    double ea = m;
    // A fixed count keeps every answer on the same bits, near-circular or not.
    for (int i = 0; i < 16; ++i) ea = ea - (ea - e * std::sin(ea) - m) / (1.0 - e * std::cos(ea));
    // Coordinates in the orbit plane with xp towards perigee: ea = 0 gives xp = a * (1 - e) and yp
    // = 0.
    const double xp = a * (std::cos(ea) - e);
    const double yp = a * std::sqrt(1.0 - e * e) * std::sin(ea);
    const double co = std::cos(o.raan_rad);
    const double so = std::sin(o.raan_rad);
    const double cw = std::cos(o.arg_perigee_rad);
    const double sw = std::sin(o.arg_perigee_rad);
    const double ci = std::cos(o.inclination_rad);
    const double si = std::sin(o.inclination_rad);
    const double x = xp * (co * cw - ci * so * sw) - yp * (co * sw + ci * so * cw);
    const double y = xp * (so * cw + ci * co * sw) + yp * (ci * co * cw - so * sw);
    const double z = xp * si * sw + yp * si * cw;
    // The angle counts from the orbit's own epoch, so at dt = 0 the Earth-fixed axes coincide with
    // those the node angle is measured in.
    const double theta = kEarthRotation_rad_s * dt;
    const double ct = std::cos(theta);
    const double st = std::sin(theta);
    return {o.clock_bias_s + dt * o.clock_drift_s_s, {ct * x + st * y, -st * x + ct * y, z}};
}

std::expected<SyntheticKeplerSource, ScenarioError> SyntheticKeplerSource::make(
    std::vector<SyntheticKeplerOrbit> orbits) {
    if (orbits.empty()) return std::unexpected(ScenarioError::invalid("satellites", "must not be empty"));
    veldrian_core::algorithm::stable_sort(orbits.begin(), orbits.end(),
                     [](const SyntheticKeplerOrbit& a, const SyntheticKeplerOrbit& b) {
                         return a.satellite_id < b.satellite_id;
                     });
    // The orbit rules of a description, met here in sorted order.
    for (const auto& orbit : orbits) {
        if (auto ok = check_kepler_orbit(orbit); !ok) return std::unexpected(std::move(ok.error()));
    }
    return SyntheticKeplerSource(std::move(orbits));
}

std::optional<std::pair<double, std::array<double, 3>>> SyntheticKeplerSource::state_at_j2000_s(
    GnssSatelliteId satellite, double t) const {
    // The first match wins, which is why make needs a stable sort when a satellite is repeated.
    for (const auto& orbit : orbits_) {
        if (orbit.satellite_id == satellite) return propagate_kepler(orbit, t);
    }
    return std::nullopt;
}

std::optional<spp::source::PositionClock> SyntheticKeplerSource::position_clock_at_j2000_s(GnssSatelliteId satellite,
                                                                                          double t) const {
    const auto state = state_at_j2000_s(satellite, t);
    if (!state) return std::nullopt;
    // The pair holds the clock first, while this type takes the position first.
    return spp::source::PositionClock{state->second, state->first};
}

sp3::interp::ClockRelativity SyntheticKeplerSource::clock_relativity_s(GnssSatelliteId, double) const {
    return sp3::interp::ClockRelativity::not_applicable();
}

observables::ObservableStateResult SyntheticKeplerSource::observable_state_at_j2000_s(GnssSatelliteId satellite,
                                                                                     double t) const {
    const auto state = state_at_j2000_s(satellite, t);
    if (!state) return std::unexpected(observables::ObservablesError{observables::observables_error::NoEphemeris{}});
    return observables::ObservableState{state->second, state->first};
}

}  // namespace veldrian_core::scenario
