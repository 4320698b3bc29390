// The answers every precise ephemeris source gives from its interpolated
// states: the SP3 product, the precise ephemeris interpolant and the
// sample-built source differ only in where their fitted series live and
// which gap factor they carry, and the mapped store reads its states from
// store bytes, so the interface operations are written once here.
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

// The observable-source operations over a source's interpolated states:
// a source gives its states and the rest is written once here.
class PreciseStateSource : public observables::ObservableEphemerisSource {
public:
    // Interpolated state (position m, clock s when available).
    virtual std::expected<Sp3State, error::Error> position_at_j2000_seconds(GnssSatelliteId satellite,
                                                                            double t) const = 0;
    virtual std::expected<Sp3State, error::Error> position_at_epoch_query(GnssSatelliteId satellite,
                                                                          const ExactEpochQuery& query) const = 0;
    // Position (m) 0.001 s after t, or after the query.
    virtual std::expected<std::array<double, 3>, error::Error> position_after_ephpos_step(GnssSatelliteId satellite,
                                                                                         double t) const = 0;
    virtual std::expected<std::array<double, 3>, error::Error> position_after_ephpos_step_at_epoch_query(
        GnssSatelliteId satellite, const ExactEpochQuery& query) const = 0;

    observables::ObservableStateResult observable_state_at_j2000_s(GnssSatelliteId satellite,
                                                                   double t) const override;
    bool clock_includes_relativity() const override { return false; }
    ClockRelativity clock_relativity_s(GnssSatelliteId satellite, double t) const override;
};

// The same plus the positioning solvers' interface; the ephemeris variance
// is the source's accuracy variance at the state epoch.
class PreciseStateEphemerisSource : public PreciseStateSource, public spp::source::EphemerisSource {
public:
    // The ephemeris variance (m^2) at the query.
    virtual double accuracy_variance_at_epoch_query(GnssSatelliteId satellite, const ExactEpochQuery& query) const = 0;

    ClockRelativity clock_relativity_s(GnssSatelliteId satellite, double t) const override {
        return PreciseStateSource::clock_relativity_s(satellite, t);
    }
    std::optional<double> single_frequency_group_delay_s(GnssSatelliteId, double) const override {
        return std::nullopt;
    }

    std::optional<spp::source::PositionClock> position_clock_at_j2000_s(GnssSatelliteId satellite,
                                                                        double t) const override;
    spp::source::PositionClockOutcome try_position_clock_group_delay_selected_at_exact_epoch(
        GnssSatelliteId satellite, const ExactEpoch& epoch, double select_j2000_s) const override;
    spp::source::TransmitClockOutcome try_transmit_epoch_clock_at_exact_epoch(GnssSatelliteId satellite,
                                                                              const ExactEpoch& epoch,
                                                                              double select_j2000_s) const override;
    // The selection epoch is not used: a precise source holds one record
    // per satellite.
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

// States from fitted per-satellite series over a satellite lookup.
template <typename Base>
class FittedSeriesSource : public Base {
public:
    // The satellite's fitted series; an empty one when it is not held.
    virtual const FittedPreciseSatSeries& series_for(GnssSatelliteId satellite) const = 0;
    virtual double gap_threshold_factor() const = 0;

    std::expected<Sp3State, error::Error> position_at_j2000_seconds(GnssSatelliteId satellite,
                                                                    double t) const override {
        return series_for(satellite).state(satellite, t, gap_threshold_factor());
    }
    std::expected<Sp3State, error::Error> position_at_epoch_query(GnssSatelliteId satellite,
                                                                  const ExactEpochQuery& query) const override {
        return series_for(satellite).state(satellite, query, gap_threshold_factor());
    }
    std::expected<std::array<double, 3>, error::Error> position_after_ephpos_step(GnssSatelliteId satellite,
                                                                                 double t) const override {
        return series_for(satellite).position_after_step(satellite, t, gap_threshold_factor());
    }
    std::expected<std::array<double, 3>, error::Error> position_after_ephpos_step_at_epoch_query(
        GnssSatelliteId satellite, const ExactEpochQuery& query) const override {
        return series_for(satellite).position_after_step(satellite, query, gap_threshold_factor());
    }
};

// Position, clock and relativity queries and the observable-source
// operations over a satellite lookup.
class PreciseObservableSource : public FittedSeriesSource<PreciseStateSource> {};

// The same plus the positioning solvers' interface.
class PreciseEphemerisSource : public FittedSeriesSource<PreciseStateEphemerisSource> {
public:
    double accuracy_variance_at_epoch_query(GnssSatelliteId satellite, const ExactEpochQuery& query) const override {
        return series_for(satellite).variance_m2(query, gap_threshold_factor());
    }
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
    // From the product's first epoch to its last.
    std::optional<spp::source::CoverageSpan> coverage_j2000_s() const override;
    double gap_threshold_factor() const override;

private:
    std::shared_ptr<const Sp3> owner_;
    const Sp3* product_;
};

}  // namespace veldrian_core::sp3::interp
