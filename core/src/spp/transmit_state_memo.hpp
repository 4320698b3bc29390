// Transmit-time answers memoised for one solve: every selection pass,
// settle check and least-squares evaluation asks the same satellites at
// the same transmit epochs while the receiver state repeats, so each
// satellite keeps its six most recently used keys.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "spp/ephemeris_source.hpp"

namespace veldrian_core::spp::source {

// Evaluation and selection epochs, as J2000 seconds (compared by bits) or as
// exact queries; a key of one form never matches the other.
struct MemoKey {
    struct J2000 {
        double t = 0.0;
        double select = 0.0;
    };
    struct Query {
        ExactEpochQuery t;
        ExactEpochQuery select;
    };
    std::variant<J2000, Query> value;
    bool matches(const MemoKey& other) const;
};

struct MemoRelativity {
    std::array<double, 3> position_ecef_m{};
    ClockRelativity answer;
};

struct MemoEntry {
    std::optional<double> ephemeris_variance_m2;
    std::optional<MemoRelativity> relativity;
    // Outer: asked or not; inner: the answer (a state or none).
    std::optional<std::optional<PositionClockResult>> state;
    std::optional<std::optional<TransmitEpochClock>> transmit_clock;
    MemoKey key;
};

struct SatelliteMemo {
    std::array<std::optional<MemoEntry>, 6> slots;
    std::array<std::uint8_t, 6> order{0, 1, 2, 3, 4, 5};  // most recently used first
    std::uint8_t len = 0;
    GnssSatelliteId satellite;
};

class TransmitStateMemo final : public EphemerisSource {
public:
    explicit TransmitStateMemo(const EphemerisSource& inner, std::size_t reserve = 0) : inner_(&inner) {
        satellites_.reserve(reserve);
    }

    const std::vector<SatelliteMemo>& satellites() const noexcept { return satellites_; }

    std::optional<PositionClock> position_clock_at_j2000_s(GnssSatelliteId satellite, double t) const override {
        return inner_->position_clock_at_j2000_s(satellite, t);
    }
    PositionClockOutcome try_position_clock_group_delay_selected_at_exact_epoch(GnssSatelliteId satellite,
                                                                                const ExactEpoch& epoch,
                                                                                double select) const override {
        return inner_->try_position_clock_group_delay_selected_at_exact_epoch(satellite, epoch, select);
    }
    TransmitClockOutcome try_transmit_epoch_clock_at_exact_epoch(GnssSatelliteId satellite, const ExactEpoch& epoch,
                                                                 double select) const override {
        return inner_->try_transmit_epoch_clock_at_exact_epoch(satellite, epoch, select);
    }
    PositionClockOutcome try_position_clock_group_delay_selected_at_epoch_query(
        GnssSatelliteId satellite, const ExactEpochQuery& epoch, const ExactEpochQuery& select) const override;
    TransmitClockOutcome try_transmit_epoch_clock_at_epoch_query(GnssSatelliteId satellite,
                                                                 const ExactEpochQuery& epoch,
                                                                 const ExactEpochQuery& select) const override;
    std::optional<double> single_frequency_group_delay_s(GnssSatelliteId satellite, double t) const override {
        return inner_->single_frequency_group_delay_s(satellite, t);
    }
    ClockRelativity clock_relativity_s(GnssSatelliteId satellite, double t) const override {
        return inner_->clock_relativity_s(satellite, t);
    }
    ClockRelativity clock_relativity_for_state_s(GnssSatelliteId satellite, double t,
                                                 const std::array<double, 3>& position) const override;
    ClockRelativity clock_relativity_for_state_at_epoch_query(GnssSatelliteId satellite,
                                                              const ExactEpochQuery& epoch,
                                                              const std::array<double, 3>& position) const override;
    std::optional<PositionClockGroupDelay> position_clock_group_delay_at_j2000_s(GnssSatelliteId satellite,
                                                                                 double t) const override;
    PositionClockOutcome try_position_clock_at_j2000_s(GnssSatelliteId satellite, double t) const override {
        return inner_->try_position_clock_at_j2000_s(satellite, t);
    }
    PositionClockOutcome try_position_clock_group_delay_at_j2000_s(GnssSatelliteId satellite,
                                                                   double t) const override;
    PositionClockOutcome try_position_clock_group_delay_selected_at_j2000_s(GnssSatelliteId satellite, double t,
                                                                            double select) const override;
    TransmitClockOutcome try_transmit_epoch_clock_s(GnssSatelliteId satellite, double t,
                                                    double select) const override;
    const SsrCorrectionSource* ssr_correction_source() const override { return inner_->ssr_correction_source(); }
    double ephemeris_variance_m2(GnssSatelliteId satellite, double t) const override {
        return inner_->ephemeris_variance_m2(satellite, t);
    }
    double ephemeris_variance_at_epoch_query(GnssSatelliteId satellite, const ExactEpochQuery& epoch,
                                             const ExactEpochQuery& select) const override;

private:
    // Probes compare a request with stored keys without copying the request.
    struct J2000Probe {
        double t;
        double select;
    };
    struct QueryProbe {
        const ExactEpochQuery& t;
        const ExactEpochQuery& select;
    };
    template <typename Probe>
    MemoEntry& entry(GnssSatelliteId satellite, const Probe& probe) const;
    template <typename Probe, typename Field, typename Ask>
    auto memoised(GnssSatelliteId satellite, const Probe& probe, Field field, Ask ask) const;
    template <typename Probe>
    ClockRelativity relativity(GnssSatelliteId satellite, const Probe& probe, const std::array<double, 3>& position,
                               auto ask) const;

    const EphemerisSource* inner_;
    // One solve, one thread: changed while callers hold the memo for reading.
    mutable std::vector<SatelliteMemo> satellites_;
    mutable std::size_t last_ = 0;  // the satellite asked last
    // Counts every change of the memo's entries, satellites and order: an
    // entry found before a call into the wrapped source is still the one a
    // look-up would find, at the front, while the count holds.
    mutable std::uint64_t layout_ = 0;
    mutable bool borrowed_ = false;
};

}  // namespace veldrian_core::spp::source
