// The broadcast source of SBAS corrections: states and velocities of the
// broadcast record a correction names by its issue of data, beside the
// positioning interface every ephemeris source offers.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "spp/ephemeris_source.hpp"

namespace veldrian_core::sbas::source {

using spp::source::ExactEpochQuery;
using spp::source::GnssSatelliteId;
using spp::source::PositionClock;
using spp::source::PositionClockGroupDelay;
using Velocity = std::array<double, 3>;

class IssueAwareBroadcast : public spp::source::EphemerisSource {
public:
    // 1-8, in slot order. Each answers nothing when no record matches.
    virtual std::optional<PositionClock> state_by_iode_at(GnssSatelliteId satellite, std::uint8_t iode,
                                                          double t) const = 0;
    virtual std::optional<PositionClockGroupDelay> state_group_delay_by_iode_at(GnssSatelliteId satellite,
                                                                                std::uint8_t iode, double t) const = 0;
    virtual std::optional<Velocity> velocity_by_iode_at(GnssSatelliteId satellite, std::uint8_t iode,
                                                        double t) const = 0;
    virtual std::optional<Velocity> broadcast_velocity_at(GnssSatelliteId satellite, double t) const = 0;
    virtual std::optional<PositionClockGroupDelay> state_group_delay_by_iode_selected_at(
        GnssSatelliteId satellite, std::uint8_t iode, double t_eval, double t_select) const = 0;
    virtual std::optional<PositionClockGroupDelay> state_group_delay_by_iode_selected_at_epoch_query(
        GnssSatelliteId satellite, std::uint8_t iode, const ExactEpochQuery& eval,
        const ExactEpochQuery& selection) const = 0;
    virtual std::optional<Velocity> velocity_by_iode_selected_at(GnssSatelliteId satellite, std::uint8_t iode,
                                                                 double t_eval, double t_select) const = 0;
    virtual std::optional<Velocity> broadcast_velocity_selected_at(GnssSatelliteId satellite, double t_eval,
                                                                   double t_select) const = 0;
};

}  // namespace veldrian_core::sbas::source
