/*
 * Builds, prints and compares the errors returned by the PPP correction build. Each static builder
 * fills only the members its variant uses and leaves the rest at their defaults; the variant then
 * decides what display() prints and what operator== compares. The builders, has_epoch_index(),
 * display() and operator== must therefore agree on what each variant carries, and a new variant
 * has to be taught to all of them.
 */
#include <string_view>

#include "ppp_corrections/ppp_corrections.hpp"

namespace veldrian_core::ppp_corrections {

namespace {

using Variant = PppCorrectionsError::Variant;

// A variant naming only a field and the reason it was refused.
PppCorrectionsError field_error(Variant variant, const char* field, const char* reason) {
    // Only the two pointers are stored, so the texts must outlive the error and its copies, as
    // string literals do. epoch_index stays 0 here, which for these variants means "no epoch", not
    // the first one.
    PppCorrectionsError e;
    e.variant = variant;
    e.field = field;
    e.reason = reason;
    return e;
}

// A variant naming a refused field of one satellite at one epoch.
PppCorrectionsError satellite_field_error(Variant variant, GnssSatelliteId satellite, std::size_t epoch_index,
                                          const char* field, const char* reason) {
    PppCorrectionsError e = field_error(variant, field, reason);
    e.satellite = satellite;
    e.epoch_index = epoch_index;
    return e;
}

}  // namespace

PppCorrectionsError PppCorrectionsError::invalid_input(const char* field, const char* reason) {
    return field_error(Variant::InvalidInput, field, reason);
}

PppCorrectionsError PppCorrectionsError::invalid_epoch(std::size_t epoch_index,
                                                       const astro::time::eop::CoverageError& error) {
    PppCorrectionsError e;
    e.variant = Variant::InvalidEpoch;
    e.epoch_index = epoch_index;
    e.time_scale = error;
    return e;
}

// The caller picks the variant, and it has to be SolidEarthTide, PoleTide or OceanLoading.
// display() and operator== read `tide` for those three alone, so under another tag the tide error
// would be neither printed nor compared.
PppCorrectionsError PppCorrectionsError::tide_failure(Variant variant, std::size_t epoch_index,
                                                      const tides::TideError& error) {
    PppCorrectionsError e;
    e.variant = variant;
    e.epoch_index = epoch_index;
    e.tide = error;
    return e;
}

PppCorrectionsError PppCorrectionsError::windup_frequencies(GnssSatelliteId satellite, std::size_t epoch_index,
                                                            const char* field, const char* reason) {
    return satellite_field_error(Variant::WindupFrequencies, satellite, epoch_index, field, reason);
}

PppCorrectionsError PppCorrectionsError::satellite_antenna_frequencies(const char* field, const char* reason) {
    return field_error(Variant::SatelliteAntennaFrequencies, field, reason);
}

PppCorrectionsError PppCorrectionsError::code_bias(bias::BiasError error) {
    PppCorrectionsError e;
    e.variant = Variant::CodeBias;
    // The parameter is already this function's own value, so its contents can be moved into the
    // result instead of copied a second time.
    e.bias = std::move(error);
    return e;
}

PppCorrectionsError PppCorrectionsError::code_bias_observable(GnssSatelliteId satellite, std::size_t epoch_index,
                                                              const char* field, const char* reason) {
    return satellite_field_error(Variant::CodeBiasObservable, satellite, epoch_index, field, reason);
}

// Tells a stored epoch 0 from the default 0 of a variant without an epoch; ask this before using
// epoch_index.
bool PppCorrectionsError::has_epoch_index() const noexcept {
    switch (variant) {
        case Variant::InvalidInput:
        case Variant::SatelliteAntennaFrequencies:
        case Variant::CodeBias: return false;
        // A variant not listed above counts as naming an epoch, so a new one without an epoch
        // needs its own case.
        default: return true;
    }
}

std::string PppCorrectionsError::display() const {
    const std::string at = std::to_string(epoch_index);
    switch (variant) {
        case Variant::InvalidInput:
            // The std::string comes first because a literal plus a const char* would add two
            // pointers, which does not compile. Field "x" with reason "negative" gives "invalid
            // PPP correction input x: negative".
            return std::string("invalid PPP correction input ") + field + ": " + reason;
        case Variant::InvalidEpoch:
            return "invalid PPP correction epoch at epoch " + at + ": " + time_scale.display();
        case Variant::SolidEarthTide:
            return "solid Earth tide correction failed at epoch " + at + ": " + tide.display();
        case Variant::PoleTide:
            return "solid Earth pole tide correction failed at epoch " + at + ": " + tide.display();
        case Variant::OceanLoading:
            return "ocean tide loading correction failed at epoch " + at + ": " + tide.display();
        case Variant::WindupFrequencies:
            return "invalid phase wind-up carrier frequencies at epoch " + at + " for " + satellite.token() + ": " +
                   field + " " + reason;
        case Variant::SatelliteAntennaFrequencies:
            return std::string("invalid satellite antenna carrier frequencies: ") + field + " " + reason;
        case Variant::CodeBias:
            return "code-bias correction failed: " + bias.message();
        case Variant::CodeBiasObservable:
            return "invalid code-bias observable at epoch " + at + " for " + satellite.token() + ": " + field + " " +
                   reason;
    }
    // Reached only when the tag holds a value outside the enumerators. Without a default case,
    // compilers can still warn when a new variant has no text.
    return {};
}

// Compares the tag and then just the members that variant uses, so leftovers in unused members
// cannot make two equal errors differ.
bool operator==(const PppCorrectionsError& a, const PppCorrectionsError& b) {
    using V = PppCorrectionsError::Variant;
    if (a.variant != b.variant) return false;
    switch (a.variant) {
        case V::InvalidInput:
        case V::SatelliteAntennaFrequencies:
            // The views compare characters, where == on the raw pointers would compare addresses
            // and could separate equal texts. Neither pointer may be null.
            return std::string_view(a.field) == b.field && std::string_view(a.reason) == b.reason;
        case V::InvalidEpoch: return a.epoch_index == b.epoch_index && a.time_scale == b.time_scale;
        case V::SolidEarthTide:
        case V::PoleTide:
        case V::OceanLoading: return a.epoch_index == b.epoch_index && a.tide == b.tide;
        case V::WindupFrequencies:
        case V::CodeBiasObservable:
            return a.epoch_index == b.epoch_index && a.satellite == b.satellite &&
                   std::string_view(a.field) == b.field && std::string_view(a.reason) == b.reason;
        case V::CodeBias: return a.bias == b.bias;
    }
    return false;
}

const char* observables_input_reason(validate::FieldErrorKind reason) noexcept {
    using K = validate::FieldErrorKind;
    switch (reason) {
        case K::NonFinite: return "not finite";
        case K::NotPositive: return "not positive";
        case K::Negative: return "negative";
        case K::OutOfRange: return "out of range";
        case K::Missing: return "missing";
        case K::FloatParse: return "invalid float";
        case K::IntParse: return "invalid integer";
        case K::InvalidCivilDate: return "invalid civil date";
        case K::InvalidCivilTime: return "invalid civil time";
    }
    // Gives a kind outside the enumerators the same word as OutOfRange, so the result is never
    // null and can be stored as a reason.
    return "out of range";
}

}  // namespace veldrian_core::ppp_corrections
