// A source wrapper that remembers the first UT1-coverage refusal and the
// first UT1 departure seen while a solve ran, and otherwise answers exactly
// as the wrapped source does. One wrapper per solve, one thread.
#pragma once

#include "spp/ephemeris_source.hpp"

namespace veldrian_core::spp::source {

class Ut1Tracked final : public EphemerisSource {
public:
    explicit Ut1Tracked(const EphemerisSource& inner) : inner_(&inner) {}

    const std::optional<DegradeReason>& refusal() const noexcept { return refusal_; }
    const std::optional<DegradeReason>& degradation() const noexcept { return degradation_; }

    std::optional<PositionClock> position_clock_at_j2000_s(GnssSatelliteId satellite, double t) const override {
        auto answer = record(inner_->try_position_clock_at_j2000_s(satellite, t));
        if (!answer || !*answer) return std::nullopt;
        return PositionClock{(*answer)->position_ecef_m, (*answer)->clock_s};
    }
    PositionClockOutcome try_position_clock_group_delay_selected_at_exact_epoch(GnssSatelliteId satellite,
                                                                                const ExactEpoch& epoch,
                                                                                double select_j2000_s) const override {
        return record(inner_->try_position_clock_group_delay_selected_at_exact_epoch(satellite, epoch, select_j2000_s));
    }
    TransmitClockOutcome try_transmit_epoch_clock_at_exact_epoch(GnssSatelliteId satellite, const ExactEpoch& epoch,
                                                                 double select_j2000_s) const override {
        return record(inner_->try_transmit_epoch_clock_at_exact_epoch(satellite, epoch, select_j2000_s));
    }
    PositionClockOutcome try_position_clock_group_delay_selected_at_epoch_query(
        GnssSatelliteId satellite, const ExactEpochQuery& epoch, const ExactEpochQuery& select) const override {
        return record(inner_->try_position_clock_group_delay_selected_at_epoch_query(satellite, epoch, select));
    }
    TransmitClockOutcome try_transmit_epoch_clock_at_epoch_query(GnssSatelliteId satellite,
                                                                 const ExactEpochQuery& epoch,
                                                                 const ExactEpochQuery& select) const override {
        return record(inner_->try_transmit_epoch_clock_at_epoch_query(satellite, epoch, select));
    }
    std::optional<double> single_frequency_group_delay_s(GnssSatelliteId satellite, double t) const override {
        return inner_->single_frequency_group_delay_s(satellite, t);
    }
    ClockRelativity clock_relativity_s(GnssSatelliteId satellite, double t) const override {
        return inner_->clock_relativity_s(satellite, t);
    }
    ClockRelativity clock_relativity_for_state_s(GnssSatelliteId satellite, double t,
                                                 const std::array<double, 3>& position) const override {
        return inner_->clock_relativity_for_state_s(satellite, t, position);
    }
    ClockRelativity clock_relativity_for_state_at_epoch_query(GnssSatelliteId satellite,
                                                              const ExactEpochQuery& epoch,
                                                              const std::array<double, 3>& position) const override {
        return inner_->clock_relativity_for_state_at_epoch_query(satellite, epoch, position);
    }
    std::optional<PositionClockGroupDelay> position_clock_group_delay_at_j2000_s(GnssSatelliteId satellite,
                                                                                 double t) const override {
        auto answer = record(inner_->try_position_clock_group_delay_at_j2000_s(satellite, t));
        if (!answer || !*answer) return std::nullopt;
        const auto& s = **answer;
        return PositionClockGroupDelay{s.position_ecef_m, s.clock_s, s.group_delay_s};
    }
    PositionClockOutcome try_position_clock_at_j2000_s(GnssSatelliteId satellite, double t) const override {
        return record(inner_->try_position_clock_at_j2000_s(satellite, t));
    }
    PositionClockOutcome try_position_clock_group_delay_at_j2000_s(GnssSatelliteId satellite,
                                                                   double t) const override {
        return record(inner_->try_position_clock_group_delay_at_j2000_s(satellite, t));
    }
    PositionClockOutcome try_position_clock_group_delay_selected_at_j2000_s(GnssSatelliteId satellite, double t,
                                                                            double select) const override {
        return record(inner_->try_position_clock_group_delay_selected_at_j2000_s(satellite, t, select));
    }
    TransmitClockOutcome try_transmit_epoch_clock_s(GnssSatelliteId satellite, double t,
                                                    double select) const override {
        return record(inner_->try_transmit_epoch_clock_s(satellite, t, select));
    }
    const SsrCorrectionSource* ssr_correction_source() const override { return inner_->ssr_correction_source(); }
    double ephemeris_variance_m2(GnssSatelliteId satellite, double t) const override {
        return inner_->ephemeris_variance_m2(satellite, t);
    }
    double ephemeris_variance_at_epoch_query(GnssSatelliteId satellite, const ExactEpochQuery& epoch,
                                             const ExactEpochQuery& select) const override {
        return inner_->ephemeris_variance_at_epoch_query(satellite, epoch, select);
    }

private:
    template <typename Outcome>
    Outcome record(Outcome answer) const {
        if (!answer) {
            if (const auto* refused = answer.error().template get_if<error::Ut1OutsideCoverage>()) {
                if (!refusal_) refusal_ = refused->reason;
            }
        } else if (*answer && (*answer)->ut1_degraded && !degradation_) {
            degradation_ = (*answer)->ut1_degraded;
        }
        return answer;
    }

    const EphemerisSource* inner_;
    // Written while callers hold the wrapper for reading: one thread only.
    mutable std::optional<DegradeReason> refusal_;
    mutable std::optional<DegradeReason> degradation_;
};

}  // namespace veldrian_core::spp::source
