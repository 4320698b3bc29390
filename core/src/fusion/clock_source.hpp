// The single-point satellite model reads its ephemerides through the
// positioning interface; a tight update holds an observable-prediction
// source. This adapter answers the first from the second for one light-time
// code prediction: every answer passes through, a UT1-coverage refusal stays
// a refusal (so the caller can report it), and any other refusal becomes
// "no state", which the model turns into an exclusion of the satellite.
#pragma once

#include <optional>

#include "observables/ephemeris_source.hpp"
#include "spp/ephemeris_source.hpp"

namespace veldrian_core::fusion::tight {

namespace src = spp::source;

class ObservableClockSource final : public src::EphemerisSource {
public:
    explicit ObservableClockSource(const observables::ObservableEphemerisSource& source);
    ObservableClockSource(const ObservableClockSource&) = delete;
    ObservableClockSource& operator=(const ObservableClockSource&) = delete;

    std::optional<src::PositionClock> position_clock_at_j2000_s(src::GnssSatelliteId satellite,
                                                                double t) const override;
    std::optional<double> single_frequency_group_delay_s(src::GnssSatelliteId satellite, double t) const override;
    src::ClockRelativity clock_relativity_s(src::GnssSatelliteId satellite, double t) const override;
    std::optional<src::PositionClockGroupDelay> position_clock_group_delay_at_j2000_s(src::GnssSatelliteId satellite,
                                                                                      double t) const override;
    src::PositionClockOutcome try_position_clock_at_j2000_s(src::GnssSatelliteId satellite, double t) const override;
    src::PositionClockOutcome try_position_clock_group_delay_at_j2000_s(src::GnssSatelliteId satellite,
                                                                        double t) const override;
    src::PositionClockOutcome try_position_clock_group_delay_selected_at_j2000_s(src::GnssSatelliteId satellite,
                                                                                 double t,
                                                                                 double select) const override;
    src::TransmitClockOutcome try_transmit_epoch_clock_s(src::GnssSatelliteId satellite, double t,
                                                         double select) const override;
    const src::SsrCorrectionSource* ssr_correction_source() const override;
    // The observable sources carry no ephemeris variance.
    double ephemeris_variance_m2(src::GnssSatelliteId, double) const override { return 0.0; }
    double ephemeris_variance_at_epoch_query(src::GnssSatelliteId, const src::ExactEpochQuery&,
                                             const src::ExactEpochQuery&) const override {
        return 0.0;
    }

private:
    // The size refusals of the source's state-space corrections, in the
    // positioning interface's terms.
    class SizeRefusals final : public src::SsrCorrectionSource {
    public:
        explicit SizeRefusals(const observables::SsrCorrections& corrections) : corrections_(&corrections) {}
        std::optional<src::SsrSizeRefusal> correction_size_refusal(id::GnssSatelliteId satellite, double t,
                                                                   double select) const override;
        std::optional<src::SsrSizeRefusal> correction_size_refusal_at_epoch_query(
            id::GnssSatelliteId satellite, const src::ExactEpochQuery& query,
            const src::ExactEpochQuery& select) const override;

    private:
        const observables::SsrCorrections* corrections_;
    };

    const observables::ObservableEphemerisSource* source_;
    std::optional<SizeRefusals> size_refusals_;
};

}  // namespace veldrian_core::fusion::tight
