// The receiver's truth at one receive time (antenna position, velocity and
// clock, as published beside the observables) and the calendar and weather
// context the satellite model needs at that time.
#pragma once

#include <array>
#include <expected>

#include "scenario/model.hpp"
#include "scenario/noise.hpp"

namespace veldrian_core::scenario {

struct SyntheticReceiverTruth {
    double t_rx_j2000_s = 0.0;
    std::array<double, 3> position_ecef_m{};
    std::array<double, 3> velocity_ecef_m_s{};
    double clock_m = 0.0;
    double clock_rate_m_s = 0.0;
    friend bool operator==(const SyntheticReceiverTruth&, const SyntheticReceiverTruth&) = default;
};

struct EpochContext {
    double second_of_day_s = 0.0;
    double day_of_year = 0.0;  // 1.0 at 00:00 of 1 January
    std::array<double, 4> klobuchar_alpha{};
    std::array<double, 4> klobuchar_beta{};
    double pressure_hpa = 1013.25;
    double temperature_k = 288.15;
    double relative_humidity = 0.5;
    bool klobuchar_enabled = false;
    bool troposphere_enabled = false;

    // For a GPS-time receive time in J2000 seconds; cannot fail.
    static EpochContext make(const Scenario& scenario, double t_j2000_s);
};

// Earth-fixed metres of a scenario position, through the frame service's
// geodetic conversion; FrameConversion when it fails or gives a non-finite
// coordinate.
std::expected<std::array<double, 3>, ScenarioError> scenario_position_ecef_m(const ScenarioGeodeticPosition& p);

// The truth state at `t_j2000_s` of a validated scenario. Samples the
// receiver clock exactly once, after the position work succeeded.
//
// Outside the waypoints the antenna holds still: past the last waypoint at
// the last position, before the first at the first, with zero velocity in
// both cases (motion the positions lack would otherwise reach the Doppler).
std::expected<SyntheticReceiverTruth, ScenarioError> receiver_state(const Scenario& scenario,
                                                                    ClockSynth& receiver_clock, double t_j2000_s);

// An Earth-fixed position back in geodetic form (for the IONEX delay).
std::expected<Wgs84Geodetic, ScenarioError> receiver_geodetic(const std::array<double, 3>& position_ecef_m);

}  // namespace veldrian_core::scenario
