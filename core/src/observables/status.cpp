/*
 * Sorts refusals into gaps and errors, and fills the emission batch, which is stored as six
 * parallel columns. Each push appends one entry to all six, so an index means the same row in each
 * of them; leaving one out would shift the later rows of that column. Gap and error rows carry the
 * refusal in the results column, while valid and below-cutoff rows leave it empty.
 */
#include "observables/status.hpp"

#include <utility>
#include <variant>

namespace veldrian_core::observables {

// Ephemeris kinds not listed here, and the other alternatives, fall through to false and so count
// as errors.
bool is_gap(const ObservablesError& error) {
    if (std::holds_alternative<observables_error::NoEphemeris>(error.value)) return true;
    if (const auto* eph = std::get_if<observables_error::Ephemeris>(&error.value)) {
        return eph->error.get_if<error::UnknownSatellite>() != nullptr ||
               eph->error.get_if<error::EpochOutOfRange>() != nullptr ||
               eph->error.get_if<error::InsufficientPreciseNodes>() != nullptr;
    }
    return false;
}

ObservableStateElementStatus element_status(const ObservableStateBatch& batch, std::size_t i) {
    const ObservablesError* error = batch.error(i);
    if (error == nullptr) return ObservableStateElementStatus::Valid;
    return is_gap(*error) ? ObservableStateElementStatus::Gap : ObservableStateElementStatus::Error;
}

ObservablesError map_input_error(const validate::FieldError& error) {
    // The kinds of the two vocabularies are the same nine in the same order.
    return ObservablesError{observables_error::InvalidInput{error.field ? error.field : "", error.kind}};
}

EmissionMediaBatch EmissionMediaBatch::with_capacity(std::size_t n) {
    EmissionMediaBatch b;
    b.positions_.reserve(n);
    b.clocks_.reserve(n);
    b.ionosphere_.reserve(n);
    b.troposphere_.reserve(n);
    b.statuses_.reserve(n);
    b.results_.reserve(n);
    return b;
}

// A partial state may itself lack a clock, so an error row can have a position and an empty clock.
void EmissionMediaBatch::push_error(std::optional<Partial> partial, ObservablesError error) {
    if (partial) {
        positions_.emplace_back(partial->position_ecef_m);
        clocks_.push_back(partial->clock_s);
    } else {
        positions_.emplace_back();
        clocks_.emplace_back();
    }
    ionosphere_.emplace_back();
    troposphere_.emplace_back();
    statuses_.push_back(EmissionMediaStatus::Error);
    results_.emplace_back(std::move(error));
}

// The troposphere delay comes first here; both are doubles, so swapped arguments would still
// compile.
void EmissionMediaBatch::push_valid(const Partial& state, double troposphere_m, double ionosphere_m) {
    positions_.emplace_back(state.position_ecef_m);
    clocks_.push_back(state.clock_s);
    ionosphere_.emplace_back(ionosphere_m);
    troposphere_.emplace_back(troposphere_m);
    statuses_.push_back(EmissionMediaStatus::Valid);
    results_.emplace_back();
}

void EmissionMediaBatch::push_gap(ObservablesError error) {
    positions_.emplace_back();
    clocks_.emplace_back();
    ionosphere_.emplace_back();
    troposphere_.emplace_back();
    statuses_.push_back(EmissionMediaStatus::Gap);
    results_.emplace_back(std::move(error));
}

// The result is empty as in a valid row, so the status must be read to learn why the delays are
// missing.
void EmissionMediaBatch::push_below_cutoff(const Partial& state) {
    positions_.emplace_back(state.position_ecef_m);
    clocks_.push_back(state.clock_s);
    ionosphere_.emplace_back();
    troposphere_.emplace_back();
    statuses_.push_back(EmissionMediaStatus::BelowElevationCutoff);
    results_.emplace_back();
}

}  // namespace veldrian_core::observables
