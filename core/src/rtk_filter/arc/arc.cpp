/*
 * Turns the sequential arc solver's error into text in two independent ways: a fixed name looked
 * up by the variant's index, and a sentence built by visiting the alternative it holds.
 */
#include "rtk_filter/arc/arc.hpp"

#include <fmt/format.h>

namespace veldrian_core::rtk_filter::arc {

namespace {

// Has one overload per alternative of `RtkArcError::value` and no catch-all, so an alternative
// added without its own overload stops `std::visit` from compiling.
struct MessageVisitor {
    std::string operator()(const arc_error::EmptyEpochs&) const { return "RTK arc requires at least one epoch"; }
    // With count 1 and minimum 2 this reads "RTK arc has 1 common satellites; need at least 2".
    std::string operator()(const arc_error::TooFewSatellites& v) const {
        return fmt::format("RTK arc has {} common satellites; need at least {}", v.count, v.minimum);
    }
    std::string operator()(const arc_error::Reference& v) const {
        return "RTK reference selection failed: " + v.error.debug();
    }
    // Passed on without a prefix, unlike `Update`, which puts the epoch index ahead of its cause.
    std::string operator()(const arc_error::FilterState& v) const { return v.error.message(); }
    std::string operator()(const arc_error::Update& v) const {
        return fmt::format("RTK arc update failed at epoch {}: {}", v.epoch_index, v.cause.message());
    }
    std::string operator()(const arc_error::InvalidEpochTime& v) const {
        return fmt::format("RTK arc epoch {} has no comparable time", v.epoch_index);
    }
    std::string operator()(const arc_error::MissingPosition& v) const {
        return fmt::format("RTK arc epoch {} is missing a position for {}", v.epoch_index, v.satellite_id);
    }
    std::string operator()(const arc_error::CycleSlipPrep& v) const {
        return "RTK arc cycle-slip preprocessing failed: " + v.error.debug();
    }
    std::string operator()(const arc_error::CodeSmoothing& v) const {
        return "RTK arc code-smoothing preprocessing failed: " + v.error.debug();
    }
    std::string operator()(const arc_error::ElevationMask& v) const {
        return "RTK arc elevation-mask preprocessing failed: " + v.error.debug();
    }
    std::string operator()(const ImpossibleInput& v) const { return v.message(); }
    // The update's own records, worded as the update words them.
    std::string operator()(const arc_error::MissingWavelength& v) const { return update::UpdateError{v}.message(); }
    std::string operator()(const arc_error::MissingOffset& v) const { return update::UpdateError{v}.message(); }
};

}  // namespace

// The view refers to a string literal, so it stays valid after the error is gone.
std::string_view RtkArcError::kind_name() const {
    static constexpr std::string_view kNames[] = {
        "empty_epochs",       "too_few_satellites", "reference",       "filter_state",   "update",
        "invalid_epoch_time", "missing_position",   "cycle_slip_prep", "code_smoothing", "elevation_mask",
        "impossible_input",   "missing_wavelength", "missing_offset"};
    // The names must keep the order of the variant's alternatives: `Update` is index 4 and gives
    // "update". The array takes its size from its list, so the compiler does not notice a missing
    // or swapped name.
    return kNames[value.index()];
}

std::string RtkArcError::message() const { return std::visit(MessageVisitor{}, value); }

}  // namespace veldrian_core::rtk_filter::arc
