/*
 * Turns interpolated satellite states into the answers that the observable and positioning
 * interfaces expect. State queries go through the virtual position functions, which the
 * fitted-series template answers by picking a satellite's series with series_for. The small
 * helpers then sort the result into error, no clock, or value. Relativity terms need a second
 * position one short step later, and are unavailable when that step fails. At the end, Sp3Source
 * plugs a product into this path by supplying its series, gap factor and time span.
 */
#include "sp3/interp/precise_source.hpp"

#include "sp3/epoch_span.hpp"

#include "sp3/sp3.hpp"

namespace veldrian_core::sp3::interp {

namespace {

using spp::source::PositionClock;
using spp::source::PositionClockOutcome;
using spp::source::PositionClockResult;
using spp::source::TransmitClockOutcome;
using spp::source::TransmitEpochClock;

// Three outcomes stay apart here: a failed state is an error, a state without a clock is a
// successful but empty optional, and only a state with a clock gives a value. Callers must check
// both layers before reading.
PositionClockOutcome position_clock_outcome(std::expected<Sp3State, error::Error> state) {
    if (!state) return std::unexpected(std::move(state.error()));
    if (!state->clock_s) return std::optional<PositionClockResult>();
    return std::optional<PositionClockResult>(
        PositionClockResult{state->position_m, *state->clock_s, std::nullopt, std::nullopt});
}

TransmitClockOutcome transmit_clock_outcome(std::expected<Sp3State, error::Error> state) {
    if (!state) return std::unexpected(std::move(state.error()));
    if (!state->clock_s) return std::optional<TransmitEpochClock>();
    return std::optional<TransmitEpochClock>(TransmitEpochClock{*state->clock_s, std::nullopt});
}

// The position r comes from the caller and is not interpolated again, so it must belong to the
// same satellite and epoch as the stepped position; otherwise their difference is no velocity.
ClockRelativity term_or_unavailable(const std::array<double, 3>& r,
                                    const std::expected<std::array<double, 3>, error::Error>& stepped) {
    if (!stepped) return ClockRelativity::unavailable();
    return ClockRelativity::term(relativity_term_s(r, *stepped));
}

}  // namespace

// ---------------------------------------------------- observable answers

observables::ObservableStateResult PreciseStateSource::observable_state_at_j2000_s(GnssSatelliteId satellite,
                                                                                   double t) const {
    auto state = position_at_j2000_seconds(satellite, t);
    if (!state) {
        return std::unexpected(
            observables::ObservablesError{observables::observables_error::Ephemeris{std::move(state.error())}});
    }
    // A missing clock is passed on as an empty clock_s and is not an error here, so the position
    // stays usable without it.
    return observables::ObservableState{state->position_m, state->clock_s};
}

ClockRelativity PreciseStateSource::clock_relativity_s(GnssSatelliteId satellite, double t) const {
    const auto state = position_at_j2000_seconds(satellite, t);
    // Checked before the stepped position is asked for, so a satellite without a clock costs one
    // interpolation instead of two.
    if (!state || !state->clock_s) return ClockRelativity::unavailable();
    return peph2pos_clock_relativity(state, position_after_ephpos_step(satellite, t));
}

// ----------------------------------------------------- ephemeris answers

std::optional<PositionClock> PreciseStateEphemerisSource::position_clock_at_j2000_s(GnssSatelliteId satellite,
                                                                                    double t) const {
    const auto state = position_at_j2000_seconds(satellite, t);
    // This answer has no error channel: a failed interpolation and a state without a clock both
    // come back as nullopt.
    if (!state || !state->clock_s) return std::nullopt;
    return PositionClock{state->position_m, *state->clock_s};
}

PositionClockOutcome PreciseStateEphemerisSource::try_position_clock_group_delay_selected_at_exact_epoch(
    GnssSatelliteId satellite, const ExactEpoch& epoch, double) const {
    // Wrapping the exact epoch in a query sends it down the same path as the epoch-query overload,
    // so both give the same answer for the same epoch.
    return position_clock_outcome(position_at_epoch_query(satellite, ExactEpochQuery(epoch)));
}

TransmitClockOutcome PreciseStateEphemerisSource::try_transmit_epoch_clock_at_exact_epoch(
    GnssSatelliteId satellite, const ExactEpoch& epoch, double) const {
    return transmit_clock_outcome(position_at_epoch_query(satellite, ExactEpochQuery(epoch)));
}

PositionClockOutcome PreciseStateEphemerisSource::try_position_clock_group_delay_selected_at_epoch_query(
    GnssSatelliteId satellite, const ExactEpochQuery& epoch, const ExactEpochQuery&) const {
    return position_clock_outcome(position_at_epoch_query(satellite, epoch));
}

TransmitClockOutcome PreciseStateEphemerisSource::try_transmit_epoch_clock_at_epoch_query(
    GnssSatelliteId satellite, const ExactEpochQuery& epoch, const ExactEpochQuery&) const {
    return transmit_clock_outcome(position_at_epoch_query(satellite, epoch));
}

ClockRelativity PreciseStateEphemerisSource::clock_relativity_for_state_s(GnssSatelliteId satellite, double t,
                                                                          const std::array<double, 3>& r) const {
    // Unlike clock_relativity_s, this does not look for a clock: the caller already has a state,
    // and only the stepped position can make the term unavailable.
    return term_or_unavailable(r, position_after_ephpos_step(satellite, t));
}

ClockRelativity PreciseStateEphemerisSource::clock_relativity_for_state_at_epoch_query(
    GnssSatelliteId satellite, const ExactEpochQuery& epoch, const std::array<double, 3>& r) const {
    return term_or_unavailable(r, position_after_ephpos_step_at_epoch_query(satellite, epoch));
}

double PreciseStateEphemerisSource::ephemeris_variance_m2(GnssSatelliteId satellite, double t) const {
    const auto query = ExactEpoch::from_binary_j2000_seconds(t);
    if (!query) return 0.0;
    return accuracy_variance_at_epoch_query(satellite, *query);
}

double PreciseStateEphemerisSource::ephemeris_variance_at_epoch_query(GnssSatelliteId satellite,
                                                                      const ExactEpochQuery& epoch,
                                                                      const ExactEpochQuery&) const {
    return accuracy_variance_at_epoch_query(satellite, epoch);
}

// ------------------------------------------------------------ Sp3Source

const FittedPreciseSatSeries& Sp3Source::series_for(GnssSatelliteId satellite) const {
    // The reference points into storage reached through the product, so a borrowed product must
    // outlive this source and the references taken from it.
    return product_->precise_series(satellite);
}

double Sp3Source::gap_threshold_factor() const { return product_->gap_threshold_factor(); }

std::optional<spp::source::CoverageSpan> Sp3Source::coverage_j2000_s() const {
    // A product that yields no epoch span has no coverage, which is reported as nullopt rather
    // than as a zero-length span.
    const auto span = epoch_span_j2000_seconds(*product_);
    if (!span) return std::nullopt;
    return spp::source::CoverageSpan{span->first, span->second};
}

}  // namespace veldrian_core::sp3::interp
