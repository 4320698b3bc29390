// Why a propagation failed. The texts are part of the behaviour: Python
// shows them as exception messages.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "astro/time/degrade_reason.hpp"

namespace veldrian_core::astro::error {

// Carries a failed propagation as a kind plus its payload and turns it into the message text. The
// factories pair a kind with the one field it uses, text or reason, and leave the rest at its
// default; display() then reads only the field that belongs to the kind, so a new kind needs a
// factory and a case there.
struct PropagationError {
    enum class Kind : std::uint8_t {
        InvalidInput = 0,
        NumericalFailure = 1,
        StepLimit = 2,
        EventFailure = 3,
        ForceModelFailure = 4,
        Ut1OutsideTable = 5,
    };

    Kind kind = Kind::InvalidInput;
    std::string text;  // the payload of the text variants
    // Read only for Ut1OutsideTable. The other factories leave this default in place, so the
    // defaulted equality, which compares it whatever the kind, sees equal values.
    time::DegradeReason reason = time::DegradeReason::BeforeCoverage;  // Ut1OutsideTable

    static PropagationError invalid_input(std::string t) { return {Kind::InvalidInput, std::move(t)}; }
    static PropagationError numerical_failure(std::string t) { return {Kind::NumericalFailure, std::move(t)}; }
    static PropagationError step_limit() { return {Kind::StepLimit, {}}; }
    static PropagationError event_failure(std::string t) { return {Kind::EventFailure, std::move(t)}; }
    static PropagationError force_model_failure(std::string t) { return {Kind::ForceModelFailure, std::move(t)}; }
    static PropagationError ut1_outside_table(time::DegradeReason r) { return {Kind::Ut1OutsideTable, {}, r}; }

    std::string display() const {
        switch (kind) {
            case Kind::InvalidInput: return "Invalid input: " + text;
            case Kind::NumericalFailure: return "Numerical failure: " + text;
            case Kind::StepLimit: return "Maximum number of steps exceeded";
            case Kind::EventFailure: return "Event failure: " + text;
            case Kind::ForceModelFailure: return "Force model failure: " + text;
            case Kind::Ut1OutsideTable:
                return "Force model reads UT1 outside the table: " + std::string(time::degrade_reason_text(reason));
        }
        // Reached only when kind holds a value outside the enumerators, for instance one cast from
        // an integer.
        return {};
    }

    friend bool operator==(const PropagationError&, const PropagationError&) = default;
};

}  // namespace veldrian_core::astro::error
