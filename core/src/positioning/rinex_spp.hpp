// Single-point inputs from a RINEX observation file: one solve input per
// usable epoch (a pseudorange per satellite by a signal policy, the initial
// guess from the options or the header, the receive time from the epoch
// line in GPS time, broadcast ionosphere and GLONASS channels from the
// source), and the serial solve of all of them.
#pragma once

#include <array>
#include <cstddef>
#include <expected>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "error/error.hpp"
#include "positioning/rinex_spp_assembly_source.hpp"
#include "rinex_nav/store/store.hpp"
#include "rinex_obs/model.hpp"
#include "rinex_obs/queries.hpp"
#include "sp3/interp/precise_source.hpp"
#include "sp3/sp3.hpp"
#include "spp/ephemeris_source.hpp"
#include "spp/inputs.hpp"
#include "spp/solution.hpp"

namespace veldrian_core::positioning {

struct RinexSppOptions {
    rinex_obs::SignalPolicy signal_policy;
    spp::Corrections corrections{true, true};
    std::optional<std::array<double, 4>> initial_guess;
    std::optional<std::set<id::GnssSatelliteId>> satellites;
    spp::SurfaceMet met;
    std::optional<spp::RobustConfig> robust;
    spp::QzssClock qzss_clock = spp::QzssClock::Gps;
    spp::TroposphereModel troposphere_model = spp::TroposphereModel::Rtklib;
};

namespace rinex_spp_error {
struct MissingInitialGuess {
    bool operator==(const MissingInitialGuess&) const = default;
};
struct Observation {
    error::Error error;
    bool operator==(const Observation&) const = default;
};
// Not one observation epoch lies within the ephemeris span.
struct NotCovered {
    spp::source::CoverageSpan ephemeris;
    spp::source::CoverageSpan observations;
    bool operator==(const NotCovered&) const = default;
};
}  // namespace rinex_spp_error

struct RinexSppError {
    std::variant<rinex_spp_error::MissingInitialGuess, rinex_spp_error::Observation, rinex_spp_error::NotCovered>
        value;

    // "RINEX SPP assembly needs APPROX POSITION XYZ or an initial guess",
    // "RINEX SPP observation assembly failed: {core error}", or "the
    // ephemeris does not cover the observations: ..." with both spans.
    std::string display() const;
    friend bool operator==(const RinexSppError&, const RinexSppError&) = default;
};

struct RinexSppEpochInputs {
    spp::SolveInputs inputs;
    std::size_t epoch_index = 0;
    rinex_obs::ObsEpochTime epoch;  // as the file states it
    // The epoch line in GPS time, from which the receive time was formed.
    rinex_obs::ObsEpochTime gps_epoch;
};

struct RinexSppEpochSolution {
    std::expected<spp::ReceiverSolution, spp::SolvePolicyError> result;
    std::size_t epoch_index = 0;
    rinex_obs::ObsEpochTime epoch;
};

// The defaults of the file: its version's signal policy, both corrections,
// standard atmosphere, nothing else.
std::expected<RinexSppOptions, RinexSppError> default_options_for(const rinex_obs::RinexObs& obs);
RinexSppOptions with_satellites(RinexSppOptions options, std::set<id::GnssSatelliteId> satellites);

// An SP3 product answering as itself, with an optional broadcast store
// beside it for the ionosphere coefficients and GLONASS channels.
class RinexSppSource final : public spp::source::EphemerisSource, public RinexSppAssemblySource {
    using GnssSatelliteId = id::GnssSatelliteId;

public:
    RinexSppSource(const sp3::Sp3& product, const rinex_nav::store::BroadcastStore* broadcast)
        : product_(product), broadcast_(broadcast) {}

    std::optional<spp::source::PositionClock> position_clock_at_j2000_s(GnssSatelliteId satellite,
                                                                        double t) const override {
        return product_.position_clock_at_j2000_s(satellite, t);
    }
    spp::source::PositionClockOutcome try_position_clock_group_delay_selected_at_exact_epoch(
        GnssSatelliteId satellite, const spp::source::ExactEpoch& epoch, double select_j2000_s) const override {
        return product_.try_position_clock_group_delay_selected_at_exact_epoch(satellite, epoch, select_j2000_s);
    }
    spp::source::TransmitClockOutcome try_transmit_epoch_clock_at_exact_epoch(GnssSatelliteId satellite,
                                                                              const spp::source::ExactEpoch& epoch,
                                                                              double select_j2000_s) const override {
        return product_.try_transmit_epoch_clock_at_exact_epoch(satellite, epoch, select_j2000_s);
    }
    spp::source::PositionClockOutcome try_position_clock_group_delay_selected_at_epoch_query(
        GnssSatelliteId satellite, const spp::source::ExactEpochQuery& epoch,
        const spp::source::ExactEpochQuery& selection) const override {
        return product_.try_position_clock_group_delay_selected_at_epoch_query(satellite, epoch, selection);
    }
    spp::source::TransmitClockOutcome try_transmit_epoch_clock_at_epoch_query(
        GnssSatelliteId satellite, const spp::source::ExactEpochQuery& epoch,
        const spp::source::ExactEpochQuery& selection) const override {
        return product_.try_transmit_epoch_clock_at_epoch_query(satellite, epoch, selection);
    }
    spp::source::ClockRelativity clock_relativity_s(GnssSatelliteId satellite, double t) const override {
        return product_.clock_relativity_s(satellite, t);
    }
    std::optional<spp::source::CoverageSpan> coverage_j2000_s() const override { return product_.coverage_j2000_s(); }
    spp::source::ClockRelativity clock_relativity_for_state_s(GnssSatelliteId satellite, double t,
                                                              const std::array<double, 3>& position) const override {
        return product_.clock_relativity_for_state_s(satellite, t, position);
    }
    spp::source::ClockRelativity clock_relativity_for_state_at_epoch_query(
        GnssSatelliteId satellite, const spp::source::ExactEpochQuery& epoch,
        const std::array<double, 3>& position) const override {
        return product_.clock_relativity_for_state_at_epoch_query(satellite, epoch, position);
    }
    double ephemeris_variance_m2(GnssSatelliteId satellite, double t) const override {
        return product_.ephemeris_variance_m2(satellite, t);
    }
    double ephemeris_variance_at_epoch_query(GnssSatelliteId satellite, const spp::source::ExactEpochQuery& epoch,
                                             const spp::source::ExactEpochQuery& selection) const override {
        return product_.ephemeris_variance_at_epoch_query(satellite, epoch, selection);
    }

    RinexSppIonosphere rinex_spp_ionosphere_at(double t) const override;
    RinexSppBroadcastCorrections rinex_spp_broadcast_corrections() const override;

private:
    sp3::interp::Sp3Source product_;
    const rinex_nav::store::BroadcastStore* broadcast_;
};

std::expected<std::vector<RinexSppEpochInputs>, RinexSppError> spp_inputs_from_rinex_obs(
    const rinex_obs::RinexObs& obs, const RinexSppAssemblySource& source, const RinexSppOptions& options);

// The inputs with the exact receive epoch of the GPS-time epoch line; none
// when that civil time is not an exact epoch.
std::optional<spp::ExactSolveInputs> exact_solve_inputs(const RinexSppEpochInputs& epoch);

// Assembles, then solves every epoch in order; a failed epoch keeps its
// error in its own result, and an epoch outside the ephemeris span is
// refused as not covered. Where no epoch lies in that span the whole run is
// refused, naming both spans.
std::expected<std::vector<RinexSppEpochSolution>, RinexSppError> solve_spp_from_rinex_obs_exact_with_policy(
    const spp::source::EphemerisSource& ephemeris, const RinexSppAssemblySource& assembly,
    const rinex_obs::RinexObs& obs, const RinexSppOptions& options, bool with_geodetic,
    const spp::SolvePolicy& policy);

}  // namespace veldrian_core::positioning
