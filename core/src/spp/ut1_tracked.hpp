// A source wrapper that remembers the first UT1-coverage refusal and the
// first UT1 departure seen while a solve ran, and otherwise answers exactly
// as the wrapped source does. One wrapper per solve, one thread. The same
// watch over an observable-prediction source, and over an SP3 product read
// through both interfaces, come after it.
#pragma once

#include "observables/ephemeris_source.hpp"
#include "positioning/rinex_spp_assembly_source.hpp"
#include "sp3/interp/precise_source.hpp"
#include "spp/ephemeris_source.hpp"

namespace veldrian_core::spp::source {

// The first UT1-coverage refusal and the first UT1 departure of a run.
// Written while its owners are held for reading: one thread only.
class Ut1Record {
public:
    // Both getters return references to the live fields: one taken before the solve shows what was
    // noted later, and one copied early does not.
    const std::optional<DegradeReason>& refusal() const noexcept { return refusal_; }
    const std::optional<DegradeReason>& degradation() const noexcept { return degradation_; }
    // Only an error carrying a UT1-coverage refusal is recorded.
    void note_refusal(const error::Error& e) const {
        if (const auto* refused = e.get_if<error::Ut1OutsideCoverage>()) {
            // The first reason is kept: if one satellite is refused and then another for a
            // different reason, the record still holds the first.
            if (!refusal_) refusal_ = refused->reason;
        }
    }
    // An empty reason means the answer reported no departure, and it leaves the record alone.
    void note_degradation(const std::optional<DegradeReason>& reason) const {
        if (reason && !degradation_) degradation_ = reason;
    }

private:
    // Mutable because the source interfaces ask through const methods and the notes are taken
    // there. Nothing guards these writes, hence the single thread.
    mutable std::optional<DegradeReason> refusal_;
    mutable std::optional<DegradeReason> degradation_;
};

// Watches an EphemerisSource. Answers that can carry an error or a departure pass through the
// private record() before they are returned; the rest have no such channel and are forwarded as
// they come. The record is never cleared, so a second solve through the same wrapper would still
// show the first one's notes.
class Ut1Tracked : public EphemerisSource {
public:
    // Only the address is kept, so the wrapped source must outlive the wrapper.
    explicit Ut1Tracked(const EphemerisSource& inner) : inner_(&inner) {}

    // Empty until some answer has been refused for UT1 coverage, so it tells a caller whose solve
    // failed whether coverage played a part.
    const std::optional<DegradeReason>& refusal() const noexcept { return record_.refusal(); }
    const std::optional<DegradeReason>& degradation() const noexcept { return record_.degradation(); }
    // Hands out the record itself so that another wrapper can write into it; Sp3Ut1Tracked gives
    // its address to its observable half. The private template of the same name, which takes an
    // answer, is a different function.
    const Ut1Record& record() const noexcept { return record_; }

    // Asks the try form instead of the source's own plain form, because an empty optional could
    // not say that UT1 coverage was the cause. After noting, an error and a none both become
    // nullopt.
    std::optional<PositionClock> position_clock_at_j2000_s(GnssSatelliteId satellite, double t) const override {
        auto answer = record(inner_->try_position_clock_at_j2000_s(satellite, t));
        if (!answer || !*answer) return std::nullopt;
        return PositionClock{(*answer)->position_ecef_m, (*answer)->clock_s};
    }
    PositionClockOutcome try_position_clock_group_delay_selected_at_exact_epoch(GnssSatelliteId satellite,
                                                                                const ExactEpoch& epoch,
                                                                                double select_j2000_s) const override {
        // The note is taken before the caller sees the answer, so it stays even if the caller
        // drops the satellite and goes on.
        return record(inner_->try_position_clock_group_delay_selected_at_exact_epoch(satellite, epoch, select_j2000_s));
    }
    TransmitClockOutcome try_transmit_epoch_clock_at_exact_epoch(GnssSatelliteId satellite, const ExactEpoch& epoch,
                                                                 double select_j2000_s) const override {
        // Clock answers are watched like states: record() needs only a ut1_degraded field in the
        // value.
        return record(inner_->try_transmit_epoch_clock_at_exact_epoch(satellite, epoch, select_j2000_s));
    }
    PositionClockOutcome try_position_clock_group_delay_selected_at_epoch_query(
        GnssSatelliteId satellite, const ExactEpochQuery& epoch, const ExactEpochQuery& select) const override {
        // The query forms are forwarded as queries, not turned into seconds, so the wrapped source
        // sees the exact epochs the caller gave.
        return record(inner_->try_position_clock_group_delay_selected_at_epoch_query(satellite, epoch, select));
    }
    TransmitClockOutcome try_transmit_epoch_clock_at_epoch_query(GnssSatelliteId satellite,
                                                                 const ExactEpochQuery& epoch,
                                                                 const ExactEpochQuery& select) const override {
        return record(inner_->try_transmit_epoch_clock_at_epoch_query(satellite, epoch, select));
    }
    std::optional<double> single_frequency_group_delay_s(GnssSatelliteId satellite, double t) const override {
        // A bare optional carries neither an error nor a departure, so there is nothing to note.
        return inner_->single_frequency_group_delay_s(satellite, t);
    }
    ClockRelativity clock_relativity_s(GnssSatelliteId satellite, double t) const override {
        // The relativity answers, here and in the two methods below, go back unexamined and leave
        // no trace in the record.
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
        // Derived from the try form for the same reason as position_clock_at_j2000_s, this time
        // keeping the group delay.
        auto answer = record(inner_->try_position_clock_group_delay_at_j2000_s(satellite, t));
        if (!answer || !*answer) return std::nullopt;
        // The first star opens the outcome and the second the optional; the line above has ruled
        // out both empty cases.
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
        // The selection epoch travels separately from t and must not be swapped with it: both are
        // plain doubles, so the compiler would not object.
        return record(inner_->try_position_clock_group_delay_selected_at_j2000_s(satellite, t, select));
    }
    TransmitClockOutcome try_transmit_epoch_clock_s(GnssSatelliteId satellite, double t,
                                                    double select) const override {
        return record(inner_->try_transmit_epoch_clock_s(satellite, t, select));
    }
    // The caller gets the wrapped source's own object, so questions put to it do not pass through
    // this record.
    const SsrCorrectionSource* ssr_correction_source() const override { return inner_->ssr_correction_source(); }
    // Both variance questions return a plain number and are forwarded without a note.
    double ephemeris_variance_m2(GnssSatelliteId satellite, double t) const override {
        return inner_->ephemeris_variance_m2(satellite, t);
    }
    double ephemeris_variance_at_epoch_query(GnssSatelliteId satellite, const ExactEpochQuery& epoch,
                                             const ExactEpochQuery& select) const override {
        return inner_->ephemeris_variance_at_epoch_query(satellite, epoch, select);
    }

private:
    // Handles three cases: an error may hold a refusal, a value may hold a departure, and a none
    // holds neither. The outcome is taken by value and returned as it came, so watching does not
    // alter what the solver sees.
    template <typename Outcome>
    Outcome record(Outcome answer) const {
        if (!answer) {
            record_.note_refusal(answer.error());
        } else if (*answer) {
            // Reached only when the inner optional holds a value; dereferencing a none here would
            // be undefined.
            record_.note_degradation((*answer)->ut1_degraded);
        }
        return answer;
    }

    const EphemerisSource* inner_;
    // Needs no mutable of its own, since the note methods of Ut1Record are const.
    Ut1Record record_;
};

// The same watch over an observable-prediction source. Its state, clock and
// velocity answers are values or errors, never nothing; an error carrying a
// UT1-coverage refusal is recorded whichever way the source wrapped it.
class ObservableUt1Tracked final : public observables::ObservableEphemerisSource {
public:
    // Records into its own record, or into `shared` when given (which must
    // outlive the wrapper).
    explicit ObservableUt1Tracked(const observables::ObservableEphemerisSource& inner,
                                  const Ut1Record* shared = nullptr)
        : inner_(&inner), record_(shared ? shared : &own_) {}
    // A copy would take over the record_ pointer, which may aim at the first object's own_; its
    // notes would land there and dangle once that object was gone.
    ObservableUt1Tracked(const ObservableUt1Tracked&) = delete;
    ObservableUt1Tracked& operator=(const ObservableUt1Tracked&) = delete;

    // With a shared record these also report what its other writers noted, not just what passed
    // through this wrapper.
    const std::optional<DegradeReason>& refusal() const noexcept { return record_->refusal(); }
    const std::optional<DegradeReason>& degradation() const noexcept { return record_->degradation(); }

    observables::ObservableStateResult observable_state_at_j2000_s(GnssSatelliteId satellite,
                                                                   double t) const override;
    std::expected<observables::ObservableStateRemark, observables::ObservablesError> try_observable_state_at_j2000_s(
        GnssSatelliteId satellite, double t) const override;
    // This and the next three methods forward without noting: none of their return types is an
    // answer that record() could read.
    const observables::SsrCorrections* ssr_corrections() const override { return inner_->ssr_corrections(); }
    bool clock_includes_relativity() const override { return inner_->clock_includes_relativity(); }
    std::optional<double> single_frequency_group_delay_s(GnssSatelliteId satellite, double t) const override {
        return inner_->single_frequency_group_delay_s(satellite, t);
    }
    ClockRelativity clock_relativity_s(GnssSatelliteId satellite, double t) const override {
        return inner_->clock_relativity_s(satellite, t);
    }
    std::expected<observables::ObservableStateGroupDelay, observables::ObservablesError>
    observable_state_group_delay_at_j2000_s(GnssSatelliteId satellite, double t) const override;
    std::expected<observables::ObservableStateGroupDelayRemark, observables::ObservablesError>
    try_observable_state_group_delay_at_j2000_s(GnssSatelliteId satellite, double t) const override;
    std::expected<observables::ObservableStateGroupDelayRemark, observables::ObservablesError>
    try_observable_state_group_delay_selected_at_j2000_s(GnssSatelliteId satellite, double t,
                                                         double selection_j2000_s) const override;
    // An error is noted as for the states; a departure is noted only if the velocity value has a
    // ut1_degraded field.
    observables::VelocityResult velocity_selected_at_j2000_s(GnssSatelliteId satellite, double t,
                                                             double selection_j2000_s) const override;
    std::expected<observables::ObservableTransmitClock, observables::ObservablesError>
    try_observable_transmit_epoch_clock_s(GnssSatelliteId satellite, double t,
                                          double t_select) const override;
    observables::VelocityResult velocity_at_j2000_s(GnssSatelliteId satellite, double t) const override;
    // Element by element through the recording, never through the wrapped
    // source's own batches.
    std::expected<observables::ObservableStateBatch, observables::ObservablesError> observable_states_at_j2000_s(
        std::span<const GnssSatelliteId> satellites, std::span<const double> epochs_j2000_s) const override;
    observables::ObservableStateBatch observable_states_at_shared_j2000_s(std::span<const GnssSatelliteId> satellites,
                                                                          double t) const override;

private:
    // Defined in the .cpp beside its callers, so it cannot be used from other translation units.
    // Unlike the record() of Ut1Tracked, it returns a reference to its argument.
    template <typename Answer>
    const Answer& record(const Answer& answer) const;

    // Borrowed like the shared record: the wrapped source must stay alive as long as this object.
    const observables::ObservableEphemerisSource* inner_;
    // Stays empty when a shared record was given; readers should use refusal() and degradation(),
    // which follow record_.
    Ut1Record own_;
    // Never null: the constructor falls back to own_. A pointer to const is enough, as the
    // record's notes are taken by const methods.
    const Ut1Record* record_;
};

namespace detail {
// Built before the wrapper's bases so that they can borrow it.
struct Sp3SourceHolder {
    // C++ builds bases in the order they are listed and members only after all bases. As a plain
    // member of Sp3Ut1Tracked the source would not yet exist when the Ut1Tracked base was built,
    // so this holder must stay first in that list.
    explicit Sp3SourceHolder(const sp3::Sp3& product) : sp3_source(product) {}
    sp3::interp::Sp3Source sp3_source;
};
}  // namespace detail

// An SP3 product watched through both source interfaces, with one record,
// and read by the RINEX single-point assembly. SP3 answers need no UT1, so
// over a product the record stays empty; the wrapper exists so that solvers
// taking any of the interfaces can be handed the product. A product carries
// no broadcast side information: the assembly gets none and its ionosphere
// is left as it was.
class Sp3Ut1Tracked final : private detail::Sp3SourceHolder,
                            public Ut1Tracked,
                            public observables::ObservableEphemerisSource,
                            public positioning::RinexSppAssemblySource {
public:
    // The record lives in the Ut1Tracked base, which is complete by the time observable_ is built,
    // so its address can be passed on here. Both halves read the one sp3_source and write the one
    // record. Since observable_ cannot be copied, neither can this class, which keeps these
    // internal pointers valid.
    explicit Sp3Ut1Tracked(const sp3::Sp3& product)
        : detail::Sp3SourceHolder(product), Ut1Tracked(sp3_source), observable_(sp3_source, &record()) {}

    // Both interfaces ask these; both forward unchanged.
    std::optional<double> single_frequency_group_delay_s(GnssSatelliteId satellite, double t) const override {
        // One override settles the question for both bases, which each declare it; without it a
        // call by name on this class would be ambiguous. Skipping the wrappers loses nothing, as
        // both would only forward.
        return sp3_source.single_frequency_group_delay_s(satellite, t);
    }
    ClockRelativity clock_relativity_s(GnssSatelliteId satellite, double t) const override {
        return sp3_source.clock_relativity_s(satellite, t);
    }

    observables::ObservableStateResult observable_state_at_j2000_s(GnssSatelliteId satellite,
                                                                   double t) const override {
        // The observable questions from here on go to observable_, not straight to sp3_source, so
        // that they take the same noting path as with any other source.
        return observable_.observable_state_at_j2000_s(satellite, t);
    }
    std::expected<observables::ObservableStateRemark, observables::ObservablesError> try_observable_state_at_j2000_s(
        GnssSatelliteId satellite, double t) const override {
        return observable_.try_observable_state_at_j2000_s(satellite, t);
    }
    // Passes through observable_ to whatever the SP3 source itself reports; nothing is noted on
    // the way.
    const observables::SsrCorrections* ssr_corrections() const override { return observable_.ssr_corrections(); }
    bool clock_includes_relativity() const override { return observable_.clock_includes_relativity(); }
    std::expected<observables::ObservableStateGroupDelay, observables::ObservablesError>
    observable_state_group_delay_at_j2000_s(GnssSatelliteId satellite, double t) const override {
        return observable_.observable_state_group_delay_at_j2000_s(satellite, t);
    }
    std::expected<observables::ObservableStateGroupDelayRemark, observables::ObservablesError>
    try_observable_state_group_delay_at_j2000_s(GnssSatelliteId satellite, double t) const override {
        return observable_.try_observable_state_group_delay_at_j2000_s(satellite, t);
    }
    std::expected<observables::ObservableStateGroupDelayRemark, observables::ObservablesError>
    try_observable_state_group_delay_selected_at_j2000_s(GnssSatelliteId satellite, double t,
                                                         double selection_j2000_s) const override {
        // The evaluation epoch comes before the selection epoch, in the same order as in the
        // wrapped interface.
        return observable_.try_observable_state_group_delay_selected_at_j2000_s(satellite, t, selection_j2000_s);
    }
    observables::VelocityResult velocity_selected_at_j2000_s(GnssSatelliteId satellite, double t,
                                                             double selection_j2000_s) const override {
        return observable_.velocity_selected_at_j2000_s(satellite, t, selection_j2000_s);
    }
    std::expected<observables::ObservableTransmitClock, observables::ObservablesError>
    try_observable_transmit_epoch_clock_s(GnssSatelliteId satellite, double t,
                                          double t_select) const override {
        return observable_.try_observable_transmit_epoch_clock_s(satellite, t, t_select);
    }
    observables::VelocityResult velocity_at_j2000_s(GnssSatelliteId satellite, double t) const override {
        return observable_.velocity_at_j2000_s(satellite, t);
    }
    std::expected<observables::ObservableStateBatch, observables::ObservablesError> observable_states_at_j2000_s(
        std::span<const GnssSatelliteId> satellites, std::span<const double> epochs_j2000_s) const override {
        // observable_ splits the batch into single questions, so the SP3 source's own batch
        // methods are not used.
        return observable_.observable_states_at_j2000_s(satellites, epochs_j2000_s);
    }
    observables::ObservableStateBatch observable_states_at_shared_j2000_s(std::span<const GnssSatelliteId> satellites,
                                                                          double t) const override {
        return observable_.observable_states_at_shared_j2000_s(satellites, t);
    }

    // The epoch is left unnamed because the same empty value is returned for every time.
    positioning::RinexSppIonosphere rinex_spp_ionosphere_at(double) const override { return {}; }
    positioning::RinexSppBroadcastCorrections rinex_spp_broadcast_corrections() const override { return {}; }

private:
    // Points at sp3_source and at the record, both inside this object. As a member it is destroyed
    // before the bases that hold them, so its pointers stay valid for its whole life.
    ObservableUt1Tracked observable_;
};

}  // namespace veldrian_core::spp::source
