// The answers every precise ephemeris source gives from fitted per-satellite
// series: the SP3 product, the precise ephemeris interpolant and the
// sample-built source differ only in where their series live and which gap
// factor they carry, so the interface operations are written once here.
#pragma once

#include <array>
#include <expected>
#include <memory>

#include "error/error.hpp"
#include "observables/ephemeris_source.hpp"
#include "sp3/interp/series.hpp"
#include "spp/ephemeris_source.hpp"

namespace veldrian_core::sp3 {
class Sp3;
}

namespace veldrian_core::sp3::interp {

using astro::time::exact::ExactEpoch;

// Position, clock and relativity queries and the observable-source
// operations over a satellite lookup.
class PreciseObservableSource : public observables::ObservableEphemerisSource {
public:
    // The satellite's fitted series; an empty one when it is not held.
    virtual const FittedPreciseSatSeries& series_for(GnssSatelliteId satellite) const = 0;
    virtual double gap_threshold_factor() const = 0;

    // Interpolated state (position m, clock s when available).
    std::expected<Sp3State, error::Error> position_at_j2000_seconds(GnssSatelliteId satellite, double t) const;
    std::expected<Sp3State, error::Error> position_at_epoch_query(GnssSatelliteId satellite,
                                                                  const ExactEpochQuery& query) const;
    // Position (m) 0.001 s after t, or after the query.
    std::expected<std::array<double, 3>, error::Error> position_after_ephpos_step(GnssSatelliteId satellite,
                                                                                 double t) const;
    std::expected<std::array<double, 3>, error::Error> position_after_ephpos_step_at_epoch_query(
        GnssSatelliteId satellite, const ExactEpochQuery& query) const;

    observables::ObservableStateResult observable_state_at_j2000_s(GnssSatelliteId satellite,
                                                                   double t) const override;
    bool clock_includes_relativity() const override { return false; }
    ClockRelativity clock_relativity_s(GnssSatelliteId satellite, double t) const override;
};

// The same plus the positioning solvers' interface.
class PreciseEphemerisSource : public PreciseObservableSource, public spp::source::EphemerisSource {
public:
    ClockRelativity clock_relativity_s(GnssSatelliteId satellite, double t) const override {
        return PreciseObservableSource::clock_relativity_s(satellite, t);
    }
    std::optional<double> single_frequency_group_delay_s(GnssSatelliteId, double) const override {
        return std::nullopt;
    }

    std::optional<spp::source::PositionClock> position_clock_at_j2000_s(GnssSatelliteId satellite,
                                                                        double t) const override;
    spp::source::PositionClockOutcome try_position_clock_group_delay_selected_at_exact_epoch(
        GnssSatelliteId satellite, const ExactEpoch& epoch) const override;
    spp::source::TransmitClockOutcome try_transmit_epoch_clock_at_exact_epoch(GnssSatelliteId satellite,
                                                                              const ExactEpoch& epoch) const override;
    spp::source::PositionClockOutcome try_position_clock_group_delay_selected_at_epoch_query(
        GnssSatelliteId satellite, const ExactEpochQuery& epoch, const ExactEpochQuery& selection_epoch) const override;
    spp::source::TransmitClockOutcome try_transmit_epoch_clock_at_epoch_query(
        GnssSatelliteId satellite, const ExactEpochQuery& epoch, const ExactEpochQuery& selection_epoch) const override;
    ClockRelativity clock_relativity_for_state_s(GnssSatelliteId satellite, double t,
                                                 const std::array<double, 3>& position_ecef_m) const override;
    ClockRelativity clock_relativity_for_state_at_epoch_query(
        GnssSatelliteId satellite, const ExactEpochQuery& epoch,
        const std::array<double, 3>& position_ecef_m) const override;
    // t taken at its exact binary value; 0 when it is not finite.
    double ephemeris_variance_m2(GnssSatelliteId satellite, double t) const override;
    double ephemeris_variance_at_epoch_query(GnssSatelliteId satellite, const ExactEpochQuery& epoch,
                                             const ExactEpochQuery& selection_epoch) const override;
};

// An SP3 product as an ephemeris source: answers from the product's own
// cached series with the product's gap factor. Borrows the product, or
// shares ownership of it.
class Sp3Source final : public PreciseEphemerisSource {
public:
    explicit Sp3Source(const Sp3& product) : product_(&product) {}
    explicit Sp3Source(std::shared_ptr<const Sp3> product) : owner_(std::move(product)), product_(owner_.get()) {}

    const Sp3& product() const noexcept { return *product_; }
    const FittedPreciseSatSeries& series_for(GnssSatelliteId satellite) const override;
    double gap_threshold_factor() const override;

private:
    std::shared_ptr<const Sp3> owner_;
    const Sp3* product_;
};

}  // namespace veldrian_core::sp3::interp
