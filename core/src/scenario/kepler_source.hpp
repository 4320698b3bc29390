// Synthetic satellites on fixed two-body orbits with linear clocks, behind
// both ephemeris-source interfaces, so that a simulation drives them exactly
// as it drives a loaded product. Pure and immutable: no randomness, no
// failure other than an unlisted satellite.
#pragma once

#include <array>
#include <expected>
#include <optional>
#include <utility>
#include <vector>

#include "observables/ephemeris_source.hpp"
#include "scenario/model.hpp"
#include "spp/ephemeris_source.hpp"

namespace veldrian_core::scenario {

inline constexpr double kKeplerGm_m3_s2 = 3.986004418e14;
inline constexpr double kEarthRotation_rad_s = 7.2921151467e-5;

// Clock offset (s) and Earth-fixed position (m) of one orbit at `t_j2000_s`.
std::pair<double, std::array<double, 3>> propagate_kepler(const SyntheticKeplerOrbit& orbit, double t_j2000_s);

class SyntheticKeplerSource final : public spp::source::EphemerisSource,
                                    public observables::ObservableEphemerisSource {
public:
    // The orbits sorted by satellite (stably: of repeated satellites the
    // first given answers), each checked as validation checks it.
    static std::expected<SyntheticKeplerSource, ScenarioError> make(std::vector<SyntheticKeplerOrbit> orbits);

    // Clock (s) and Earth-fixed position (m), or none for an unlisted satellite.
    std::optional<std::pair<double, std::array<double, 3>>> state_at_j2000_s(GnssSatelliteId satellite,
                                                                             double t_j2000_s) const;

    const std::vector<SyntheticKeplerOrbit>& orbits() const noexcept { return orbits_; }

    // The positioning interface.
    std::optional<spp::source::PositionClock> position_clock_at_j2000_s(GnssSatelliteId satellite,
                                                                        double t) const override;
    // No relativistic term: the clock is the whole clock.
    sp3::interp::ClockRelativity clock_relativity_s(GnssSatelliteId satellite, double t) const override;
    std::optional<double> single_frequency_group_delay_s(GnssSatelliteId, double) const override {
        return std::nullopt;
    }

    // The observable interface.
    observables::ObservableStateResult observable_state_at_j2000_s(GnssSatelliteId satellite,
                                                                   double t) const override;
    bool clock_includes_relativity() const override { return false; }

private:
    explicit SyntheticKeplerSource(std::vector<SyntheticKeplerOrbit> orbits) : orbits_(std::move(orbits)) {}
    std::vector<SyntheticKeplerOrbit> orbits_;
};

}  // namespace veldrian_core::scenario
