/*
 * Passes each question to the wrapped observable source and notes, on the way back, the first
 * UT1-coverage refusal and the first UT1 departure. Single-satellite questions go through
 * record(), which reads the answer without changing it. The plain state questions are answered
 * from the try forms and then stripped of the remark, and the batches are built from the plain
 * state question, so their elements are noted as well.
 */
#include "spp/ut1_tracked.hpp"

#include <utility>

#include "interrupt/interrupt.hpp"

namespace veldrian_core::spp::source {

namespace {

namespace ob = observables;

// The core error an observable error carries, if any.
const error::Error* carried_error(const ob::ObservablesError& e) {
    // The returned pointer refers into e and is valid only as long as e is. Other alternatives
    // give null, and record() then notes nothing.
    if (const auto* eph = std::get_if<ob::observables_error::Ephemeris>(&e.value)) return &eph->error;
    if (const auto* media = std::get_if<ob::observables_error::Media>(&e.value)) return &media->error;
    return nullptr;
}

// Lets record() serve answer types without a ut1_degraded member; for those only errors are
// examined.
template <typename Value>
constexpr bool kCarriesDeparture = requires(const Value& v) { v.ut1_degraded; };

}  // namespace

// Returns its own argument by reference, often a temporary, so callers must copy the result within
// the same expression, as the ones below do by returning it or by initialising a local.
template <typename Answer>
const Answer& ObservableUt1Tracked::record(const Answer& answer) const {
    if (!answer) {
        if (const auto* e = carried_error(answer.error())) record_->note_refusal(*e);
    } else if constexpr (kCarriesDeparture<typename Answer::value_type>) {
        record_->note_degradation(answer->ut1_degraded);
    }
    return answer;
}

ob::ObservableStateResult ObservableUt1Tracked::observable_state_at_j2000_s(GnssSatelliteId satellite,
                                                                            double t) const {
    // The try form is asked because its answer carries the departure, which the plain result has
    // no room for.
    auto answer = record(inner_->try_observable_state_at_j2000_s(satellite, t));
    if (!answer) return std::unexpected(std::move(answer.error()));
    return answer->state;
}

std::expected<ob::ObservableStateRemark, ob::ObservablesError> ObservableUt1Tracked::try_observable_state_at_j2000_s(
    GnssSatelliteId satellite, double t) const {
    return record(inner_->try_observable_state_at_j2000_s(satellite, t));
}

std::expected<ob::ObservableStateGroupDelay, ob::ObservablesError>
ObservableUt1Tracked::observable_state_group_delay_at_j2000_s(GnssSatelliteId satellite, double t) const {
    // As with the plain state: note the remark first, then keep only the state and the group
    // delay.
    auto answer = record(inner_->try_observable_state_group_delay_at_j2000_s(satellite, t));
    if (!answer) return std::unexpected(std::move(answer.error()));
    return ob::ObservableStateGroupDelay{answer->state, answer->group_delay_s};
}

std::expected<ob::ObservableStateGroupDelayRemark, ob::ObservablesError>
ObservableUt1Tracked::try_observable_state_group_delay_at_j2000_s(GnssSatelliteId satellite, double t) const {
    return record(inner_->try_observable_state_group_delay_at_j2000_s(satellite, t));
}

std::expected<ob::ObservableStateGroupDelayRemark, ob::ObservablesError>
ObservableUt1Tracked::try_observable_state_group_delay_selected_at_j2000_s(GnssSatelliteId satellite, double t,
                                                                            double selection_j2000_s) const {
    return record(inner_->try_observable_state_group_delay_selected_at_j2000_s(satellite, t, selection_j2000_s));
}

ob::VelocityResult ObservableUt1Tracked::velocity_selected_at_j2000_s(GnssSatelliteId satellite, double t,
                                                                      double selection_j2000_s) const {
    return record(inner_->velocity_selected_at_j2000_s(satellite, t, selection_j2000_s));
}

std::expected<ob::ObservableTransmitClock, ob::ObservablesError>
ObservableUt1Tracked::try_observable_transmit_epoch_clock_s(GnssSatelliteId satellite, double t,
                                                            double t_select) const {
    return record(inner_->try_observable_transmit_epoch_clock_s(satellite, t, t_select));
}

ob::VelocityResult ObservableUt1Tracked::velocity_at_j2000_s(GnssSatelliteId satellite, double t) const {
    return record(inner_->velocity_at_j2000_s(satellite, t));
}

std::expected<ob::ObservableStateBatch, ob::ObservablesError> ObservableUt1Tracked::observable_states_at_j2000_s(
    std::span<const GnssSatelliteId> satellites, std::span<const double> epochs_j2000_s) const {
    // Checked before the loop, so mismatched spans ask the source nothing and leave the record as
    // it was.
    if (satellites.size() != epochs_j2000_s.size()) return std::unexpected(ob::batch_length_mismatch());
    auto batch = ob::ObservableStateBatch::with_capacity(satellites.size());
    for (std::size_t i = 0; i < satellites.size(); ++i) {
        // Polled before each element, so a long batch meets an interrupt check between satellites.
        interrupt::poll();
        // The result is pushed whether it is a state or an error; one failing satellite does not
        // end the batch.
        batch.push_state_result(observable_state_at_j2000_s(satellites[i], epochs_j2000_s[i]));
    }
    return batch;
}

ob::ObservableStateBatch ObservableUt1Tracked::observable_states_at_shared_j2000_s(
    std::span<const GnssSatelliteId> satellites, double t) const {
    // One epoch serves all satellites, so there are no lengths to compare and the batch is
    // returned without an error of its own.
    auto batch = ob::ObservableStateBatch::with_capacity(satellites.size());
    for (const GnssSatelliteId& s : satellites) batch.push_state_result(observable_state_at_j2000_s(s, t));
    return batch;
}

}  // namespace veldrian_core::spp::source
