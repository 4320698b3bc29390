/*
 * Turns the values of an RTK arc build into text: satellite ids, the list entries for carriers
 * without a frequency, and the builders' error as a stable kind name or a full sentence. The error
 * is a variant, and both of its text methods depend on which alternative is held.
 */
#include "rtk_filter/rinex_arc/records.hpp"

#include <fmt/format.h>

#include "error/text_forms.hpp"
#include "spp/coverage.hpp"

namespace veldrian_core::rtk_filter::rinex_arc {

namespace e = rinex_arc_error;

std::string satellite_text(GnssSystem system, unsigned number) {
    // The width of two is a minimum, so number 5 prints as 05 while 120 keeps its three digits.
    return fmt::format("{}{:02}", id::system_letter(system), number);
}

void UnresolvedSink::report(GnssSystem system, unsigned number, std::string_view observable_code) const {
    // The sink borrows the list, so `carriers` must be set and outlive it; repeated reports are
    // kept as separate entries.
    carriers->push_back({satellite_text(system, number), std::string(observable_code), epoch_index, receiver});
}

std::string_view RtkRinexArcError::kind_name() const {
    static constexpr std::string_view kNames[] = {"invalid_input",   "observation",      "ephemeris",
                                                  "no_signal_pairs", "no_usable_epochs", "ut1_outside_coverage"};
    // The names are picked by variant index, so their order must match the order of the
    // alternatives in the error's declaration.
    return kNames[value.index()];
}

std::string RtkRinexArcError::message() const {
    if (const auto* v = std::get_if<e::InvalidInput>(&value)) {
        return fmt::format("invalid RINEX RTK arc input {}: {}", v->field, v->reason);
    }
    if (const auto* v = std::get_if<e::Observation>(&value)) return v->error.display();
    if (const auto* v = std::get_if<e::Ephemeris>(&value)) {
        return fmt::format("RTK arc ephemeris lookup failed for {} at {} s: {}", v->satellite_id,
                           error::display_f64(v->epoch_j2000_s), v->reason);
    }
    if (std::holds_alternative<e::NoSignalPairs>(value)) return "RTK RINEX arc requires at least one signal pair";
    if (const auto* v = std::get_if<e::NoUsableEpochs>(&value)) {
        // The coverage case is tested first and wins if the offset is present too.
        if (v->not_covered) {
            return "RTK RINEX arc produced no usable epochs: " +
                   spp::coverage::not_covered_text(v->not_covered->first, v->not_covered->second);
        }
        if (!v->nearest_offset_s) return "RTK RINEX arc produced no usable epochs";
        return fmt::format(
            "RTK RINEX arc produced no usable epochs: the nearest base and rover epochs are {} s apart, beyond "
            "epoch_tolerance_s {}",
            error::display_f64(*v->nearest_offset_s), error::display_f64(v->epoch_tolerance_s));
    }
    // By now one alternative is left. One added later needs its own branch above, or std::get
    // throws here.
    return "the ephemeris source refused an RTK arc satellite position: " +
           std::string(astro::time::degrade_reason_text(std::get<e::Ut1OutsideCoverage>(value).reason));
}

}  // namespace veldrian_core::rtk_filter::rinex_arc
