// A broadcast ephemeris corrected by one SBAS GEO's messages: GPS states
// from the broadcast record the long-term correction names by IODE, plus the
// fast and long-term terms; the GEO's own state from its navigation
// message. The source borrows the broadcast store and the correction store
// and keeps no state of its own, so messages ingested later change later
// answers. An unavailable satellite is an empty answer, never an error.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "observables/ephemeris_source.hpp"
#include "sbas/source.hpp"
#include "sbas/store/store.hpp"
#include "spp/ephemeris_source.hpp"

namespace veldrian_core::sbas::source {

using spp::source::ExactEpoch;

enum class SbasSolveMode : std::uint8_t {
    // Satellites without usable corrections keep their broadcast state; the
    // GEO may range on its navigation message alone.
    MixedAugmentation = 0,
    // Only corrected satellites; the GEO also needs its own fast correction.
    SbasOnly = 1,
};

// "mixed_augmentation" or "sbas_only".
const char* solve_mode_label(SbasSolveMode mode);

// The URA sigma (m) of a GEO navigation message squared; 6144^2 from
// index 15 on.
double geo_ura_variance_m2(std::uint8_t ura);

class SbasCorrectedEphemeris final : public spp::source::EphemerisSource,
                                     public observables::ObservableEphemerisSource {
public:
    SbasCorrectedEphemeris(const IssueAwareBroadcast& broadcast, const store::SbasCorrectionStore& store,
                           GnssSatelliteId geo, SbasSolveMode mode)
        : broadcast_(broadcast), store_(store), geo_(geo), mode_(mode) {}

    GnssSatelliteId geo() const { return geo_; }
    SbasSolveMode mode() const { return mode_; }

    std::optional<PositionClockGroupDelay> corrected_state_with_group_delay_selected(GnssSatelliteId satellite,
                                                                                     double t,
                                                                                     double t_select) const;
    std::optional<PositionClockGroupDelay> corrected_state_with_group_delay_selected_at_epoch_query(
        GnssSatelliteId satellite, const ExactEpochQuery& epoch, const ExactEpochQuery& selection) const;
    // (prc + rrc (query - t_of)) / c of a fast correction fresh at the query.
    std::optional<double> fast_clock_delta_at_epoch_query(GnssSatelliteId satellite,
                                                          const ExactEpochQuery& epoch) const;
    observables::VelocityResult corrected_velocity(GnssSatelliteId satellite, double t, double t_select) const;
    double state_variance_m2(GnssSatelliteId satellite, double t, double t_select) const;
    double state_variance_at_epoch_query(GnssSatelliteId satellite, const ExactEpochQuery& epoch,
                                         const ExactEpochQuery& selection) const;
    const store::SbasIonoGrid* iono_grid() const { return store_.iono_grid(geo_); }

    // ------------------------------------------------------------ EphemerisSource
    std::optional<PositionClock> position_clock_at_j2000_s(GnssSatelliteId satellite, double t) const override;
    spp::source::PositionClockOutcome try_position_clock_group_delay_selected_at_exact_epoch(
        GnssSatelliteId satellite, const ExactEpoch& epoch, double select_j2000_s) const override;
    spp::source::TransmitClockOutcome try_transmit_epoch_clock_at_exact_epoch(GnssSatelliteId satellite,
                                                                              const ExactEpoch& epoch,
                                                                              double select_j2000_s) const override;
    spp::source::PositionClockOutcome try_position_clock_group_delay_selected_at_epoch_query(
        GnssSatelliteId satellite, const ExactEpochQuery& epoch, const ExactEpochQuery& selection) const override;
    spp::source::TransmitClockOutcome try_transmit_epoch_clock_at_epoch_query(
        GnssSatelliteId satellite, const ExactEpochQuery& epoch, const ExactEpochQuery& selection) const override;
    // Also the observable interface's group delay.
    std::optional<double> single_frequency_group_delay_s(GnssSatelliteId satellite, double t) const override;
    spp::source::PositionClockOutcome try_position_clock_group_delay_selected_at_j2000_s(
        GnssSatelliteId satellite, double t, double t_select) const override;
    spp::source::TransmitClockOutcome try_transmit_epoch_clock_s(GnssSatelliteId satellite, double t,
                                                                 double t_select) const override;
    double ephemeris_variance_m2(GnssSatelliteId satellite, double t) const override {
        return state_variance_m2(satellite, t, t);
    }
    double ephemeris_variance_at_epoch_query(GnssSatelliteId satellite, const ExactEpochQuery& epoch,
                                             const ExactEpochQuery& selection) const override {
        return state_variance_at_epoch_query(satellite, epoch, selection);
    }
    // No relativistic term of its own, in both interfaces.
    spp::source::ClockRelativity clock_relativity_s(GnssSatelliteId, double) const override {
        return spp::source::ClockRelativity::unavailable();
    }

    // ------------------------------------------------------------ ObservableEphemerisSource
    observables::ObservableStateResult observable_state_at_j2000_s(GnssSatelliteId satellite,
                                                                   double t) const override;
    // Broadcast clocks, corrected or not, carry the relativistic term.
    bool clock_includes_relativity() const override { return true; }
    std::expected<observables::ObservableStateGroupDelayRemark, observables::ObservablesError>
    try_observable_state_group_delay_selected_at_j2000_s(GnssSatelliteId satellite, double t,
                                                         double t_select) const override;
    observables::VelocityResult velocity_selected_at_j2000_s(GnssSatelliteId satellite, double t,
                                                             double t_select) const override {
        return corrected_velocity(satellite, t, t_select);
    }
    observables::VelocityResult velocity_at_j2000_s(GnssSatelliteId satellite, double t) const override {
        return corrected_velocity(satellite, t, t);
    }
    std::expected<observables::ObservableTransmitClock, observables::ObservablesError>
    try_observable_transmit_epoch_clock_s(GnssSatelliteId satellite, double t, double t_select) const override;

private:
    const store::GeoPartition* partition() const { return store_.partition(geo_); }
    bool unavailable_at(const store::GeoPartition* p, GnssSatelliteId satellite, double t) const;
    bool unavailable_at_epoch_query(const store::GeoPartition* p, GnssSatelliteId satellite,
                                    const ExactEpochQuery& epoch) const;
    bool fresh(double stamp, double t) const;
    const store::Timed<store::SbasLongTermCorrection>* fresh_long_term(GnssSatelliteId satellite, double t) const;
    const store::Timed<store::SbasLongTermCorrection>* fresh_long_term_at_epoch_query(
        GnssSatelliteId satellite, const ExactEpochQuery& epoch) const;
    const store::Timed<store::SbasGeoState>* fresh_geo_nav(double t) const;
    const store::Timed<store::SbasGeoState>* fresh_geo_nav_at_epoch_query(const ExactEpochQuery& epoch) const;

    const IssueAwareBroadcast& broadcast_;
    const store::SbasCorrectionStore& store_;
    GnssSatelliteId geo_;
    SbasSolveMode mode_;
};

}  // namespace veldrian_core::sbas::source
