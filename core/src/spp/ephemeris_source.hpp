// The ephemeris-source interface of the positioning solvers: satellite
// position and clock at an epoch, clock-only answers at a transmit epoch,
// relativistic clock terms and ephemeris variances. Precise products,
// precise interpolants, broadcast stores and corrected broadcast ephemerides
// implement it; the solvers only read through it. Implementations are
// immutable, so one source may serve many threads at once.
#pragma once

#include <array>
#include <expected>
#include <optional>

#include "astro/time/degrade_reason.hpp"
#include "astro/time/exact_epoch.hpp"
#include "error/error.hpp"
#include "id/id.hpp"
#include "sp3/interp/clock_relativity.hpp"
#include "spp/coverage_span.hpp"
#include "spp/ssr_correction_source.hpp"

namespace veldrian_core::spp::source {

using astro::time::DegradeReason;
using astro::time::exact::ExactEpoch;
using astro::time::exact::ExactEpochQuery;
using id::GnssSatelliteId;
using sp3::interp::ClockRelativity;


struct PositionClock {
    std::array<double, 3> position_ecef_m{};
    double clock_s = 0.0;
    friend bool operator==(const PositionClock&, const PositionClock&) = default;
};

struct PositionClockGroupDelay {
    std::array<double, 3> position_ecef_m{};
    double clock_s = 0.0;
    std::optional<double> group_delay_s;
    friend bool operator==(const PositionClockGroupDelay&, const PositionClockGroupDelay&) = default;
};

// A state with an optional group delay and an optional UT1-coverage remark.
struct PositionClockResult {
    std::array<double, 3> position_ecef_m{};
    double clock_s = 0.0;
    std::optional<double> group_delay_s;
    std::optional<DegradeReason> ut1_degraded;
    friend bool operator==(const PositionClockResult&, const PositionClockResult&) = default;
};

struct TransmitEpochClock {
    double clock_s = 0.0;
    std::optional<DegradeReason> ut1_degraded;
    friend bool operator==(const TransmitEpochClock&, const TransmitEpochClock&) = default;
};

// A state, nothing (no state to give, not an error), or a core error.
using PositionClockOutcome = std::expected<std::optional<PositionClockResult>, error::Error>;
// A clock, no clock, or a core error.
using TransmitClockOutcome = std::expected<std::optional<TransmitEpochClock>, error::Error>;

class EphemerisSource {
public:
    virtual ~EphemerisSource() = default;

    // The span the source answers over; none where it cannot tell (then no
    // epoch is judged uncovered) or holds nothing.
    virtual std::optional<CoverageSpan> coverage_j2000_s() const { return std::nullopt; }

    // 1. Position and clock, or nothing (failures included). The only
    // operation every implementation supplies.
    virtual std::optional<PositionClock> position_clock_at_j2000_s(GnssSatelliteId satellite, double t) const = 0;
    // 2, 3. At an exact epoch, with the selection epoch in J2000 seconds.
    virtual PositionClockOutcome try_position_clock_group_delay_selected_at_exact_epoch(
        GnssSatelliteId satellite, const ExactEpoch& epoch, double select_j2000_s) const {
        if (const auto select = ExactEpoch::from_binary_j2000_seconds(select_j2000_s)) {
            return try_position_clock_group_delay_selected_at_epoch_query(satellite, ExactEpochQuery(epoch), *select);
        }
        return try_position_clock_group_delay_selected_at_j2000_s(satellite, epoch.j2000_seconds(), select_j2000_s);
    }
    virtual TransmitClockOutcome try_transmit_epoch_clock_at_exact_epoch(GnssSatelliteId satellite,
                                                                         const ExactEpoch& epoch,
                                                                         double select_j2000_s) const {
        if (const auto select = ExactEpoch::from_binary_j2000_seconds(select_j2000_s)) {
            return try_transmit_epoch_clock_at_epoch_query(satellite, ExactEpochQuery(epoch), *select);
        }
        return try_transmit_epoch_clock_s(satellite, epoch.j2000_seconds(), select_j2000_s);
    }
    // 4, 5. At an epoch query, with the query that selects the record.
    virtual PositionClockOutcome try_position_clock_group_delay_selected_at_epoch_query(
        GnssSatelliteId satellite, const ExactEpochQuery& epoch, const ExactEpochQuery& selection_epoch) const {
        return try_position_clock_group_delay_selected_at_j2000_s(satellite, epoch.j2000_seconds(),
                                                                 selection_epoch.j2000_seconds());
    }
    virtual TransmitClockOutcome try_transmit_epoch_clock_at_epoch_query(
        GnssSatelliteId satellite, const ExactEpochQuery& epoch, const ExactEpochQuery& selection_epoch) const {
        return try_transmit_epoch_clock_s(satellite, epoch.j2000_seconds(), selection_epoch.j2000_seconds());
    }
    // 6. A broadcast group delay; none by default.
    virtual std::optional<double> single_frequency_group_delay_s(GnssSatelliteId, double) const {
        return std::nullopt;
    }
    // 7. The source's own relativistic term; none (no Term) by default.
    virtual ClockRelativity clock_relativity_s(GnssSatelliteId, double) const {
        return ClockRelativity::unavailable();
    }
    // 8, 9. For the position the caller uses: Unavailable refuses the
    // satellite, NotApplicable means no separate term.
    virtual ClockRelativity clock_relativity_for_state_s(GnssSatelliteId satellite, double t,
                                                         const std::array<double, 3>&) const {
        const auto own = clock_relativity_s(satellite, t);
        return own.kind == ClockRelativity::Kind::Term ? own : ClockRelativity::not_applicable();
    }
    virtual ClockRelativity clock_relativity_for_state_at_epoch_query(
        GnssSatelliteId satellite, const ExactEpochQuery& epoch,
        const std::array<double, 3>& position_ecef_m) const {
        return clock_relativity_for_state_s(satellite, epoch.j2000_seconds(), position_ecef_m);
    }
    // 10-14. Built on operations 1 and 6 by default: no UT1 remark, never an
    // error; the selection epoch unused.
    virtual std::optional<PositionClockGroupDelay> position_clock_group_delay_at_j2000_s(GnssSatelliteId satellite,
                                                                                         double t) const {
        const auto pc = position_clock_at_j2000_s(satellite, t);
        if (!pc) return std::nullopt;
        return PositionClockGroupDelay{pc->position_ecef_m, pc->clock_s, single_frequency_group_delay_s(satellite, t)};
    }
    virtual PositionClockOutcome try_position_clock_at_j2000_s(GnssSatelliteId satellite, double t) const {
        return from_position_clock(position_clock_at_j2000_s(satellite, t));
    }
    virtual PositionClockOutcome try_position_clock_group_delay_at_j2000_s(GnssSatelliteId satellite,
                                                                           double t) const {
        return from_position_clock(position_clock_at_j2000_s(satellite, t));
    }
    virtual PositionClockOutcome try_position_clock_group_delay_selected_at_j2000_s(GnssSatelliteId satellite,
                                                                                    double t, double) const {
        return from_position_clock(position_clock_at_j2000_s(satellite, t));
    }
    virtual TransmitClockOutcome try_transmit_epoch_clock_s(GnssSatelliteId satellite, double t, double) const {
        const auto pc = position_clock_at_j2000_s(satellite, t);
        if (!pc) return std::optional<TransmitEpochClock>();
        return std::optional<TransmitEpochClock>(TransmitEpochClock{pc->clock_s, std::nullopt});
    }
    // 15. The corrections this source applies; none by default.
    virtual const SsrCorrectionSource* ssr_correction_source() const { return nullptr; }
    // 16, 17. Ephemeris variance (square metres); never fails.
    virtual double ephemeris_variance_m2(GnssSatelliteId, double) const { return 0.0; }
    virtual double ephemeris_variance_at_epoch_query(GnssSatelliteId satellite, const ExactEpochQuery& epoch,
                                                     const ExactEpochQuery&) const {
        return ephemeris_variance_m2(satellite, epoch.j2000_seconds());
    }

protected:
    static PositionClockOutcome from_position_clock(const std::optional<PositionClock>& pc) {
        if (!pc) return std::optional<PositionClockResult>();
        return std::optional<PositionClockResult>(
            PositionClockResult{pc->position_ecef_m, pc->clock_s, std::nullopt, std::nullopt});
    }
};

}  // namespace veldrian_core::spp::source
