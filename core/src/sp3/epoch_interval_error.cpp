/*
 * Gives the wording for a refused SP3 epoch interval and compares two such refusals. Each reason
 * has a sentence for display(), an enumerator name for debug() and a snake_case label, held in
 * three parallel switches. A new reason needs a case in all three.
 */
#include "sp3/epoch_interval_error.hpp"

#include <bit>

#include "error/text_forms.hpp"

namespace veldrian_core::sp3 {

std::string_view rejection_text(Sp3EpochIntervalRejection reason) {
    switch (reason) {
        case Sp3EpochIntervalRejection::NotFinite: return "it is not finite";
        case Sp3EpochIntervalRejection::NotPositive: return "it is not positive";
        case Sp3EpochIntervalRejection::NotWholeTicks:
            return "it is not a whole number of the 10-nanosecond ticks an SP3 epoch states";
        case Sp3EpochIntervalRejection::BeyondTickResolution:
            return "at this size f64 seconds do not name one whole number of 10-nanosecond ticks";
        case Sp3EpochIntervalRejection::OutsideSpecificationRange:
            return "it is outside the SP3 requirement that intervals be below 100000 s";
    }
    // Reached only for a value outside the listed enumerators, since each case returns; the same
    // holds in the two functions below.
    return "";
}

std::string_view rejection_debug_name(Sp3EpochIntervalRejection reason) {
    switch (reason) {
        case Sp3EpochIntervalRejection::NotFinite: return "NotFinite";
        case Sp3EpochIntervalRejection::NotPositive: return "NotPositive";
        case Sp3EpochIntervalRejection::NotWholeTicks: return "NotWholeTicks";
        case Sp3EpochIntervalRejection::BeyondTickResolution: return "BeyondTickResolution";
        case Sp3EpochIntervalRejection::OutsideSpecificationRange: return "OutsideSpecificationRange";
    }
    return "";
}

// Neither display() nor debug() uses these labels, so changing one leaves both messages as they
// are.
std::string_view rejection_label(Sp3EpochIntervalRejection reason) {
    switch (reason) {
        case Sp3EpochIntervalRejection::NotFinite: return "not_finite";
        case Sp3EpochIntervalRejection::NotPositive: return "not_positive";
        case Sp3EpochIntervalRejection::NotWholeTicks: return "not_whole_ticks";
        case Sp3EpochIntervalRejection::BeyondTickResolution: return "beyond_tick_resolution";
        case Sp3EpochIntervalRejection::OutsideSpecificationRange: return "outside_specification_range";
    }
    return "";
}

// field must point to a terminated string, as it is copied into a std::string. For a zero interval
// the message ends with "s is not an SP3 epoch interval: it is not positive".
std::string Sp3EpochIntervalError::display() const {
    return std::string(field) + " " + error::display_f64(value) + " s is not an SP3 epoch interval: " +
           std::string(rejection_text(reason));
}

std::string Sp3EpochIntervalError::debug() const {
    return "Sp3EpochIntervalError { field: " + error::debug_str(field) + ", value: " + error::debug_f64(value) +
           ", reason: " + std::string(rejection_debug_name(reason)) + " }";
}

// Comparing the bits lets a refusal that holds a NaN equal its own copy, which == on doubles would
// deny; it also keeps 0.0 and -0.0 apart. Field names match by content, wherever they are stored.
bool operator==(const Sp3EpochIntervalError& a, const Sp3EpochIntervalError& b) {
    return std::string_view(a.field) == b.field &&
           std::bit_cast<std::uint64_t>(a.value) == std::bit_cast<std::uint64_t>(b.value) && a.reason == b.reason;
}

}  // namespace veldrian_core::sp3
