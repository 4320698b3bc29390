/*
 * Answers the positioning interface's ephemeris queries from an observable-prediction source. Each
 * query is forwarded to the held source and its answer repacked; a state without a clock counts as
 * no state, because the positioning side needs both. The try_ methods return three outcomes: a
 * value, an empty optional, or a UT1-coverage error, while the plain methods reduce any failure to
 * an empty optional. The source and its corrections are held by pointer, not owned, so they must
 * outlive the adapter.
 */
#include "fusion/clock_source.hpp"

#include "ssr/correction_source.hpp"

namespace veldrian_core::fusion::tight {

namespace {

namespace obs = observables;
using src::PositionClockOutcome;
using src::PositionClockResult;
using src::TransmitClockOutcome;

// The refusal that survives the adapter: only a UT1-coverage one.
template <typename Outcome>
Outcome refused(const obs::ObservablesError& e) {
    // Two conditions must hold for the error to travel on: it wraps an ephemeris error, and that
    // error is UT1 outside coverage. Anything else falls through to a successful outcome holding
    // an empty optional.
    if (const auto* eph = std::get_if<obs::observables_error::Ephemeris>(&e.value)) {
        if (eph->error.get_if<error::Ut1OutsideCoverage>()) return std::unexpected(eph->error);
    }
    return typename Outcome::value_type();
}

// Serves both answer types, with and without a group delay. The error is examined first, then the
// missing clock, and only then is the clock dereferenced.
template <typename Answer>
PositionClockOutcome state_outcome(const Answer& a) {
    if (!a) return refused<PositionClockOutcome>(a.error());
    if (!a->state.clock_s) return std::optional<PositionClockResult>();
    std::optional<double> group_delay;
    // Compiled in only when the answer type has a group_delay_s member; for the plain state answer
    // the delay stays empty.
    if constexpr (requires { a->group_delay_s; }) group_delay = a->group_delay_s;
    return std::optional<PositionClockResult>(
        PositionClockResult{a->state.position_ecef_m, *a->state.clock_s, group_delay, a->ut1_degraded});
}

std::optional<src::SsrSizeRefusal> size_of(const std::optional<ssr::SsrCorrectionSize>& size) {
    // An empty size means there is no refusal to report, so it stays empty instead of becoming a
    // refusal of zero size.
    if (!size) return std::nullopt;
    return src::SsrSizeRefusal{size->orbit_m, size->clock_m};
}

}  // namespace

ObservableClockSource::ObservableClockSource(const obs::ObservableEphemerisSource& source) : source_(&source) {
    // Filled only when the source has corrections; this decides once, at construction, what
    // ssr_correction_source returns.
    if (const auto* corrections = source.ssr_corrections()) size_refusals_.emplace(*corrections);
}

std::optional<src::PositionClock> ObservableClockSource::position_clock_at_j2000_s(src::GnssSatelliteId sat,
                                                                                   double t) const {
    const auto s = source_->try_observable_state_at_j2000_s(sat, t);
    // This form has no place for an error, so a UT1-coverage refusal is dropped along with the
    // rest; callers that must report it use the try_ form.
    if (!s || !s->state.clock_s) return std::nullopt;
    return src::PositionClock{s->state.position_ecef_m, *s->state.clock_s};
}

std::optional<double> ObservableClockSource::single_frequency_group_delay_s(src::GnssSatelliteId sat,
                                                                            double t) const {
    return source_->single_frequency_group_delay_s(sat, t);
}

src::ClockRelativity ObservableClockSource::clock_relativity_s(src::GnssSatelliteId sat, double t) const {
    return source_->clock_relativity_s(sat, t);
}

std::optional<src::PositionClockGroupDelay> ObservableClockSource::position_clock_group_delay_at_j2000_s(
    src::GnssSatelliteId sat, double t) const {
    const auto s = source_->try_observable_state_group_delay_at_j2000_s(sat, t);
    if (!s || !s->state.clock_s) return std::nullopt;
    // The state and clock are required but the group delay is handed on as the source gave it.
    return src::PositionClockGroupDelay{s->state.position_ecef_m, *s->state.clock_s, s->group_delay_s};
}

PositionClockOutcome ObservableClockSource::try_position_clock_at_j2000_s(src::GnssSatelliteId sat, double t) const {
    return state_outcome(source_->try_observable_state_at_j2000_s(sat, t));
}

PositionClockOutcome ObservableClockSource::try_position_clock_group_delay_at_j2000_s(src::GnssSatelliteId sat,
                                                                                      double t) const {
    return state_outcome(source_->try_observable_state_group_delay_at_j2000_s(sat, t));
}

PositionClockOutcome ObservableClockSource::try_position_clock_group_delay_selected_at_j2000_s(
    src::GnssSatelliteId sat, double t, double select) const {
    return state_outcome(source_->try_observable_state_group_delay_selected_at_j2000_s(sat, t, select));
}

TransmitClockOutcome ObservableClockSource::try_transmit_epoch_clock_s(src::GnssSatelliteId sat, double t,
                                                                       double select) const {
    // This answer holds a clock without a position, so it cannot go through state_outcome; the
    // same order of error, missing clock, value is repeated here.
    const auto c = source_->try_observable_transmit_epoch_clock_s(sat, t, select);
    if (!c) return refused<TransmitClockOutcome>(c.error());
    if (!c->clock_s) return std::optional<src::TransmitEpochClock>();
    return std::optional<src::TransmitEpochClock>(src::TransmitEpochClock{*c->clock_s, c->ut1_degraded});
}

const src::SsrCorrectionSource* ObservableClockSource::ssr_correction_source() const {
    // The pointer leads into this object, so it is valid only while the adapter lives; null means
    // the source has no corrections.
    return size_refusals_ ? &*size_refusals_ : nullptr;
}

std::optional<src::SsrSizeRefusal> ObservableClockSource::SizeRefusals::correction_size_refusal(
    id::GnssSatelliteId sat, double t, double select) const {
    // The refusal decision is made by the corrections object; only its two sizes, orbit and clock
    // in metres, are carried across.
    return size_of(corrections_->correction_size_refusal(sat, t, select));
}

std::optional<src::SsrSizeRefusal> ObservableClockSource::SizeRefusals::correction_size_refusal_at_epoch_query(
    id::GnssSatelliteId sat, const src::ExactEpochQuery& query, const src::ExactEpochQuery& select) const {
    return size_of(corrections_->correction_size_refusal_at_epoch_query(sat, query, select));
}

}  // namespace veldrian_core::fusion::tight
